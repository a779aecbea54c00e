/*
 * Creates form controls at fixed positions and keeps them anchored. Growth records each added
 * control's geometry at the parent's first size; its event filter sees every resize of the parent,
 * and each control is then re-placed by adding its shares of the growth. Helpers also keep the
 * start of set text in view, pick font families and drop a trailing menu ampersand.
 */
#include "ui/FormControls.h"

#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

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

// base_ is the parent's size at construction; all growth is measured from it.
Growth::Growth(QWidget* parent) : QObject(parent), parent_(parent), base_(parent->size()) {
  parent->installEventFilter(this);
}

void Growth::Add(QWidget* control, Share share) {
  // Placing at once covers a parent that has already grown before this control was added.
  rules_.push_back({control, control->geometry(), share});
  Place();
}

bool Growth::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent_ && event->type() == QEvent::Resize) Place();
  return QObject::eventFilter(watched, event);
}

void Growth::Place() {
  // Smaller than the first size only while a window is being made: the places as given.
  const int dx = std::max(0, parent_->width() - base_.width());
  const int dy = std::max(0, parent_->height() - base_.height());
  // Worked: a share of 0.5 and 101 pixels of growth gives 50, because the int cast truncates.
  const auto part = [](double share, int grown) { return int(share * grown); };
  for (const Rule& r : rules_) {
    // A QPointer becomes null once its control is deleted; such rules are skipped, not removed.
    if (!r.Control) continue;
    r.Control->setGeometry(r.Place.x() + part(r.Taken.X, dx), r.Place.y() + part(r.Taken.Y, dy),
                           r.Place.width() + part(r.Taken.Width, dx),
                           r.Place.height() + part(r.Taken.Height, dy));
  }
}

void ShowStartOfSetText(QLineEdit* edit) {
  // setText clears the modified flag and leaves the cursor at the end; typing sets the flag.
  QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] {
    if (!edit->isModified()) edit->setCursorPosition(0);
  });
}

QFont FormFont(const char* name, int pixels) {
  QFont f;
  // A name matching the one compared gets the listed families; any other name gets the system's
  // general font.
  if (QString::fromUtf8(name) == QString::fromUtf8("細明體"))
    f.setFamilies({"AR PL UMing TW", "AR PL UMing TW MBE", "AR PL UMing CN"});
  else
    f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  f.setPixelSize(pixels);
  return f;
}

QString MenuText(const QString& caption) {
  QString t = caption;
  // A caption ending in a single "&" loses it; one ending in "&&" keeps both.
  if (t.endsWith('&') && !t.endsWith("&&")) t.chop(1);
  return t;
}

}  // namespace quorvane
