#pragma once
#include <QWidget>

#include <functional>
#include <utility>

class QLineEdit;

namespace quorvane {

// Up and down arrows that step the whole number in an edit within min..max. The edit may
// show a number outside that range (a default of 22 in a 1..19 field); the arrows bring it
// back within the range on their first step. In the edit itself the arrow keys step by one,
// Page Up and Page Down by five, and the mouse wheel by one a notch; typing is as ever.
class UpDownArrows : public QWidget {
public:
  UpDownArrows(QLineEdit* edit, int min, int max, QWidget* parent);
  void Step(int delta);
  // Asked at every step for the range then (the zoom levels of the source chosen then);
  // none: min..max as made.
  std::function<std::pair<int, int>()> Limits;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QLineEdit* edit_;
  int min_, max_;
};

}  // namespace quorvane
