#include "ui/FormControls.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quorvane {

QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y) {
  auto* l = new QLabel(text, parent);
  l->move(x, y);
  l->adjustSize();
  return l;
}

QLineEdit* MakeEdit(QWidget* parent, const QString& text, int x, int y, int w, int h) {
  auto* e = new QLineEdit(text, parent);
  e->setGeometry(x, y, w, h);
  return e;
}

QPushButton* MakeButton(QWidget* parent, const QString& text, int x, int y, int w, int h) {
  auto* b = new QPushButton(text, parent);
  b->setGeometry(x, y, w, h);
  return b;
}

QFont FormFont(const char* name, int pixels) {
  QFont f;
  if (QString::fromUtf8(name) == QString::fromUtf8("細明體"))
    f.setFamilies({"AR PL UMing TW", "AR PL UMing TW MBE", "AR PL UMing CN"});
  else
    f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  f.setPixelSize(pixels);
  return f;
}

QString MenuText(const QString& caption) {
  QString t = caption;
  if (t.endsWith('&') && !t.endsWith("&&")) t.chop(1);
  return t;
}

}  // namespace quorvane
