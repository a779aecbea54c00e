#pragma once
#include <QFrame>
#include <vector>

class QLabel;

namespace quorvane {

// The key of the age tints: a swatch and its text for each class, newest first, in the map's
// lower left corner (it follows the map's size).
class AgeLegend : public QFrame {
public:
  explicit AgeLegend(QWidget* map);

  struct Entry {
    QLabel* Swatch;
    QLabel* Text;
  };
  const std::vector<Entry>& Entries() const { return entries_; }

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  void Place();

  std::vector<Entry> entries_;
};

}  // namespace quorvane
