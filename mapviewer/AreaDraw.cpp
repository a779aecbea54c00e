#include "AreaDraw.h"

#include "tiles/TileGrid.h"

#include <QString>
#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

std::string Degrees(double v) { return QString::number(v, 'f', 6).toStdString(); }
double Down(double v) { return std::floor(v * 1e6) / 1e6; }
double Up(double v) { return std::ceil(v * 1e6) / 1e6; }

// The grid's own limit: a latitude beyond it has no row.
double GridLatitude(double lat) {
  const double limit = std::floor(double(TileYToLatitude(1.0, 0)) * 1e6) / 1e6;
  return std::clamp(lat, -limit, limit);
}

}  // namespace

LonLat LonLatOf(QPointF n) {
  // At zoom 0 one tile spans the world, so the grid's inverse functions take normalized
  // coordinates directly.
  return {double(TileXToLongitude(n.x(), 0)), double(TileYToLatitude(1 - n.y(), 0))};
}

QPointF NormalizedOf(LonLat p) {
  const double x = (p.Lon + 180.0) / 360.0;
  const double lat = GridLatitude(p.Lat) * M_PI / 180.0;
  const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / M_PI) / 2.0;
  return {x, y};
}

void PolygonDraft::Add(QPointF n) {
  // One copy of the world: a polygon across 180° has no tiles the grid can list.
  if (points_.empty()) copy_ = std::floor(n.x());
  n.setX(n.x() - copy_);
  n.setX(std::clamp(n.x(), 0.0, 1.0));
  n.setY(std::clamp(n.y(), 0.0, 1.0));
  // A double click sends its first click once more: the same point twice is one point.
  if (!points_.empty() && points_.back() == n) return;
  points_.push_back(n);
}

void PolygonDraft::RemoveLast() {
  if (!points_.empty()) points_.pop_back();
}

bool PolygonDraft::CanClose() const {
  // Twice the area: zero when every point lies on one line.
  double twice = 0;
  for (size_t i = 0; i < points_.size(); ++i) {
    const QPointF& a = points_[i];
    const QPointF& b = points_[(i + 1) % points_.size()];
    twice += a.x() * b.y() - b.x() * a.y();
  }
  return points_.size() >= 3 && std::abs(twice) > 1e-18;
}

std::optional<AreaShape> PolygonDraft::Shape() const {
  if (!CanClose()) return std::nullopt;
  AreaPolygon polygon;
  for (const QPointF& p : points_) polygon.Outer.push_back(LonLatOf(p));
  return AreaShape{{polygon}};
}

std::vector<QPolygonF> NormalizedRings(const AreaShape& shape) {
  std::vector<QPolygonF> rings;
  const auto add = [&](const Ring& r) {
    QPolygonF p;
    p.reserve(qsizetype(r.size()));
    for (const LonLat& l : r) p << NormalizedOf(l);
    rings.push_back(std::move(p));
  };
  for (const AreaPolygon& polygon : shape.Parts) {
    add(polygon.Outer);
    for (const Ring& hole : polygon.Holes) add(hole);
  }
  return rings;
}

AreaTexts ShapeTexts(const AreaShape& shape) {
  const AreaBox b = shape.Bounds();
  const auto lon = [](double v) { return std::clamp(v, -180.0, 180.0); };
  return {Degrees(lon(Down(b.West))), Degrees(lon(Up(b.East))), Degrees(GridLatitude(Up(b.North))),
          Degrees(GridLatitude(Down(b.South)))};
}

}  // namespace quorvane
