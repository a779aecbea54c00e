/*
 * Paints a tile that has no picture in the palette's colours, so the map and the project
 * composites mark missing, failed and corrupt tiles alike.
 */
#include "TilePalette.h"

#include <QPainter>
#include <QPen>

namespace quorvane {

void PaintPlaceholder(QPainter& p, const QRectF& r, LoadStatus status) {
  switch (status) {
    case LoadStatus::Missing:
    case LoadStatus::Failed:
      p.fillRect(r, palette::kMissing);
      // Cells narrower than 8 pixels get the flat colour only.
      if (r.width() >= 8) {
        p.setPen(QPen(palette::kMissingLine, 1));
        p.setBrush(Qt::NoBrush);
        // The rectangle is inset by half a pixel so the 1-pixel frame falls on the cell's edge
        // pixels.
        p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
      }
      return;
    case LoadStatus::Corrupt:
      p.fillRect(r, palette::kCorrupt);
      if (r.width() >= 8) {
        // The cross stays inside its tile, whatever its line ends do.
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
        p.setPen(QPen(palette::kCorruptMark, r.width() >= 64 ? 3 : 1));
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomLeft());
        p.restore();
      }
      return;
    default:
      // Picture, Blank, Clear and any other status land here.
      p.fillRect(r, palette::kLoading);
  }
}

}  // namespace quorvane
