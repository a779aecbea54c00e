#pragma once
#include "AreaPick.h"
#include "area/AreaShape.h"

#include <QPointF>
#include <QPolygonF>
#include <optional>
#include <vector>

namespace quorvane {

// A place of normalized world coordinates (0..1, y southwards) in degrees, and back.
LonLat LonLatOf(QPointF normalized);
QPointF NormalizedOf(LonLat p);

// A polygon being drawn on the map, point by point in normalized world coordinates. The
// points lie on the copy of the world the first one was put on, and are kept on the first
// copy.
class PolygonDraft {
public:
  void Add(QPointF normalized);
  void RemoveLast();
  void Clear() { points_.clear(); }
  // The copy of the world the points were put on (its left edge, in normalized x).
  double Copy() const { return copy_; }
  const std::vector<QPointF>& Points() const { return points_; }
  bool Empty() const { return points_.empty(); }
  // Three points that are not all on one line make a polygon.
  bool CanClose() const;
  // The polygon drawn, in degrees; nothing while it cannot close. The draft stays as it is.
  std::optional<AreaShape> Shape() const;

private:
  std::vector<QPointF> points_;
  double copy_ = 0;  // the world copy of the first point, as the map counts them
};

// The shape's rings in normalized world coordinates, for drawing.
std::vector<QPolygonF> NormalizedRings(const AreaShape& shape);

// The shape's bounding box as the four coordinate texts of a job, six places each, rounded
// outwards so that the box holds every point of the shape (and clamped to the grid).
AreaTexts ShapeTexts(const AreaShape& shape);

}  // namespace quorvane
