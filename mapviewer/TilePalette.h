#pragma once
#include "TileCache.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace quorvane {

// How the map shows what is not a picture. Shared by the map and the scaled-down project
// tiles, so a missing tile looks the same at every zoom.
namespace palette {
inline const QColor kBackground(74, 84, 96);   // outside the world or the project
inline const QColor kLoading(226, 228, 230);   // still coming
inline const QColor kMissing(189, 189, 189);
inline const QColor kMissingLine(150, 150, 150);
inline const QColor kCorrupt(255, 235, 238);
inline const QColor kCorruptMark(198, 40, 40);
inline const QColor kOutline(255, 215, 0);
inline const QColor kPick(0, 176, 255);
inline const QColor kOutside(92, 107, 150);  // a shaped project's tiles off its shape
inline const QColor kDraft(255, 87, 34);     // a polygon still being drawn
inline const QColor kGridLine(33, 33, 33, 150);    // the tiles' edges of another grid
inline const QColor kNoticeBack(33, 33, 33, 200);  // behind what the map says over itself
inline const QColor kNoticeText(255, 255, 255);
// Tile ages, newest to oldest: far apart in hue, so that each stays apart over any picture.
inline const QColor kAgeWeek(0, 200, 83);
inline const QColor kAgeMonth(255, 214, 0);
inline const QColor kAgeYear(255, 109, 0);
inline const QColor kAgeOlder(170, 0, 255);
inline constexpr int kAgeTintAlpha = 110;
}  // namespace palette

// A tile without a picture: Missing and Failed as a grey tile with a frame, Corrupt as a
// pale tile crossed out in red, anything else as the loading colour.
void PaintPlaceholder(QPainter& p, const QRectF& r, LoadStatus status);

}  // namespace quorvane
