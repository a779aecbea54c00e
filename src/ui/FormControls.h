#pragma once
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace quorvane {

// Controls placed as a form places them: at a position and size inside their parent.
QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y);  // sized to its text
QLineEdit* MakeEdit(QWidget* parent, const QString& text, int x, int y, int w, int h = 21);
QPushButton* MakeButton(QWidget* parent, const QString& text, int x, int y, int w, int h);

// A form's controls that keep their places at the parent's first size and follow its growth:
// each moves and widens by shares of what the parent grew past that size, as a form's anchors
// do. Qt's layouts would place by their own margins and size hints; these places are known to
// the tests and the package check.
class Growth : public QObject {
public:
  // How much of the parent's growth a control takes: 0 stays, 1 follows all of it.
  struct Share {
    double X = 0, Y = 0, Width = 0, Height = 0;
  };
  // The parent's size now is the one its controls' places are given at.
  explicit Growth(QWidget* parent);
  // The control's geometry now is its place at that size.
  void Add(QWidget* control, Share share);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct Rule {
    QPointer<QWidget> Control;
    QRect Place;
    Share Taken;
  };
  void Place();
  QWidget* parent_;
  QSize base_;
  std::vector<Rule> rules_;
};

// The start of a text put into an edit stays in view (a long coordinate shows its leading
// digits, not its last ones); what is typed scrolls as usual.
void ShowStartOfSetText(QLineEdit* edit);

// The families that stand in for the form's fonts: "細明體" is the Ming font, "Tahoma" and
// "MS Sans Serif" the desktop's sans font.
QFont FormFont(const char* name, int pixels);
// A caption as stored ("結束&"): a trailing "&" marks no key and is not shown.
QString MenuText(const QString& caption);

}  // namespace quorvane
