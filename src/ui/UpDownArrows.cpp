#include "ui/UpDownArrows.h"

#include "platform/Convert.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvane {

UpDownArrows::UpDownArrows(QLineEdit* edit, int min, int max, QWidget* parent)
    : QWidget(parent), edit_(edit), min_(min), max_(max) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (const int delta : {1, -1}) {
    auto* b = new QToolButton(this);
    b->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(b, &QToolButton::clicked, this, [this, delta] { Step(delta); });
    layout->addWidget(b);
  }
}

void UpDownArrows::Step(int delta) {
  const int now = std::clamp(StrToIntDef(edit_->text().toStdString(), min_), min_, max_);
  edit_->setText(QString::number(std::clamp(now + delta, min_, max_)));
}

}  // namespace quorvane
