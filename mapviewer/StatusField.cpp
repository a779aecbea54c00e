#include "StatusField.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace quorvane {

StatusField::StatusField(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QString StatusField::Shown() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width() - 2 * margin());
}

QSize StatusField::minimumSizeHint() const {
  // Room for the ellipsis alone, none without a text: the window never grows wider for a
  // long text, and an empty field takes no width from the others.
  QSize s = QLabel::minimumSizeHint();
  const QMargins m = contentsMargins();
  s.setWidth(text().isEmpty() ? 0
                              : fontMetrics().horizontalAdvance(QChar(0x2026)) + m.left() + m.right() + 2 * margin());
  return s;
}

QSize StatusField::sizeHint() const {
  QSize s = QLabel::sizeHint();
  if (text().isEmpty()) s.setWidth(0);
  return s;
}

bool StatusField::event(QEvent* e) {
  // The whole text, kept current however the text was set; an own tooltip wins.
  if (e->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    auto* help = static_cast<QHelpEvent*>(e);
    if (text().isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), text(), this);
    return true;
  }
  return QLabel::event(e);
}

void StatusField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  style()->drawItemText(&p, contentsRect().adjusted(margin(), margin(), -margin(), -margin()), alignment(),
                        palette(), isEnabled(), Shown(), foregroundRole());
}

}  // namespace quorvane
