/*
 * Builds a framed key for the map's age tints: a title row, then one swatch-and-text row for each
 * entry of kTileAges, in that array's order. The frame filters the map's events to stay in its
 * lower left corner whenever the map is resized, and starts hidden.
 */
#include "AgeLegend.h"
#include "platform/Texts.h"

#include "TileAges.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>

namespace quorvane {

AgeLegend::AgeLegend(QWidget* map) : QFrame(map) {
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(6, 4, 6, 4);
  grid->setVerticalSpacing(2);
  auto* title = new QLabel(QTr("AgeLegend", "下載時間"), this);
  grid->addWidget(title, 0, 0, 1, 2);
  for (const TileAge age : kTileAges) {
    auto* swatch = new QLabel(this);
    swatch->setFixedSize(14, 14);
    swatch->setAutoFillBackground(true);
    QPalette p = swatch->palette();
    p.setColor(QPalette::Window, AgeColour(age));
    swatch->setPalette(p);
    auto* text = new QLabel(QTr("TileAges", AgeName(age)), this);
    // Row 0 holds the title, so the first age goes in row 1.
    const int row = int(entries_.size()) + 1;
    grid->addWidget(swatch, row, 0);
    grid->addWidget(text, row, 1);
    entries_.push_back({swatch, text});
  }
  // The frame needs its final height before Place uses it.
  adjustSize();
  map->installEventFilter(this);
  Place();
  hide();
}

bool AgeLegend::eventFilter(QObject* watched, QEvent* e) {
  if (watched == parent() && e->type() == QEvent::Resize) Place();
  return QFrame::eventFilter(watched, e);
}

void AgeLegend::Place() {
  const auto* map = parentWidget();
  // Eight pixels in from the left and bottom edges: on a map 600 high, a legend 100 high sits at y
  // = 492.
  move(8, map->height() - height() - 8);
}

}  // namespace quorvane
