/*
 * Puts a column of two auto-repeating arrow buttons beside a line edit. The buttons, and the
 * edit's own arrow keys, Page keys and wheel, all go through Step. Step reads the edit's number,
 * clamps it to the current limits and writes the stepped value back.
 */
#include "ui/UpDownArrows.h"

#include "platform/Convert.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvane {

UpDownArrows::UpDownArrows(QLineEdit* edit, int min, int max, QWidget* parent)
    : QWidget(parent), edit_(edit), min_(min), max_(max) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Delta 1 makes the top, up-pointing button and -1 the bottom one; each lambda captures its own
  // delta, so a click or an auto-repeat steps by it.
  for (const int delta : {1, -1}) {
    auto* b = new QToolButton(this);
    b->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
    b->setAutoRepeat(true);
    // With no focus on the buttons, the keyboard focus stays in the edit after a click, so the
    // arrow and Page keys keep reaching the event filter.
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(b, &QToolButton::clicked, this, [this, delta] { Step(delta); });
    layout->addWidget(b);
  }
  edit_->installEventFilter(this);
}

bool UpDownArrows::eventFilter(QObject* watched, QEvent* event) {
  if (watched != edit_ || !isEnabled()) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const int delta = key == Qt::Key_Up ? 1 : key == Qt::Key_Down ? -1 : key == Qt::Key_PageUp ? 5
                      : key == Qt::Key_PageDown ? -5 : 0;
    if (delta != 0) {
      Step(delta);
      return true;
    }
  } else if (event->type() == QEvent::Wheel) {
    // One notch is 120 units of angleDelta, so a partial turn of 60 gives 0 notches and no step;
    // the wheel event is still swallowed either way.
    const int notches = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
    if (notches != 0) Step(notches);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void UpDownArrows::Step(int delta) {
  const auto [min, max] = Limits ? Limits() : std::pair{min_, max_};
  // Text that does not parse falls back to min, and a value outside the range is clamped before
  // the step: 22 in 1..19 becomes 19, so one step down gives 18.
  const int now = std::clamp(StrToIntDef(edit_->text().toStdString(), min), min, max);
  edit_->setText(QString::number(std::clamp(now + delta, min, max)));
}

}  // namespace quorvane
