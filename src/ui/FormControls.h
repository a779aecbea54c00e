#pragma once
#include <QFont>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace quorvane {

// Controls placed as a form places them: at a position and size inside their parent.
QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y);  // sized to its text
QLineEdit* MakeEdit(QWidget* parent, const QString& text, int x, int y, int w, int h = 21);
QPushButton* MakeButton(QWidget* parent, const QString& text, int x, int y, int w, int h);

// The families that stand in for the form's fonts: "細明體" is the Ming font, "Tahoma" and
// "MS Sans Serif" the desktop's sans font.
QFont FormFont(const char* name, int pixels);
// A caption as stored ("結束&"): a trailing "&" marks no key and is not shown.
QString MenuText(const QString& caption);

}  // namespace quorvane
