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
  // Room for the ellipsis alone: the window never grows wider for a long text.
  QSize s = QLabel::minimumSizeHint();
  const QMargins m = contentsMargins();
  s.setWidth(fontMetrics().horizontalAdvance(QChar(0x2026)) + m.left() + m.right() + 2 * margin());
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
