#include "area/AreaBuffer.h"
#include "platform/Texts.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvane {

namespace {

// A piece's reach from its centre: the projection's error across the line grows as
// (d/R)/sin(d/R) - 1, about 0.01 % at 100 km.
constexpr double kPieceMetres = 200000;
// Lines are cut into steps no longer than this (degrees) so any long straight stretch in
// lon/lat splits into pieces, and the grown outline's edges are kept short (at most 500 m,
// or a 64th of the buffer when that is longer: a circle's outline then has some 400 points
// whatever its size) so its straight lon/lat edges stay on the projected curve.
constexpr double kStepDegrees = 0.05;
double OutlineStepMetres(double metres) { return std::max(500.0, metres / 64); }

struct Xy {
  double X, Y;
};

OGRSpatialReference Wgs84() {
  OGRSpatialReference s;
  s.SetWellKnownGeogCS("WGS84");
  s.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return s;
}

// g (lon/lat) grown by metres in the projection centred at (lon, lat).
std::unique_ptr<OGRGeometry> GrowAround(const OGRGeometry& g, double lon, double lat, double metres) {
  OGRSpatialReference wgs84 = Wgs84(), local;
  local.SetAE(lat, lon, 0, 0);
  local.SetWellKnownGeogCS("WGS84");
  local.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> there(OGRCreateCoordinateTransformation(&wgs84, &local));
  std::unique_ptr<OGRCoordinateTransformation> back(OGRCreateCoordinateTransformation(&local, &wgs84));
  if (!there || !back) return nullptr;
  std::unique_ptr<OGRGeometry> copy(g.clone());
  if (copy->transform(there.get()) != OGRERR_NONE) return nullptr;
  std::unique_ptr<OGRGeometry> grown(copy->Buffer(metres, 16));
  if (!grown || grown->IsEmpty()) return nullptr;
  grown->segmentize(OutlineStepMetres(metres));
  if (grown->transform(back.get()) != OGRERR_NONE) return nullptr;
  return grown;
}

// Every line and ring of g as point lists (a polygon's rings are its edges).
void Lines(const OGRGeometry& g, std::vector<std::vector<Xy>>& lines, std::vector<Xy>& points) {
  switch (wkbFlatten(g.getGeometryType())) {
    case wkbPoint:
      if (!g.IsEmpty()) points.push_back({g.toPoint()->getX(), g.toPoint()->getY()});
      break;
    case wkbLineString:
    case wkbLinearRing: {
      const OGRSimpleCurve& c = *g.toSimpleCurve();
      std::vector<Xy> line;
      for (int i = 0; i < c.getNumPoints(); ++i) line.push_back({c.getX(i), c.getY(i)});
      if (line.size() == 1) points.push_back(line[0]);
      else if (line.size() > 1) lines.push_back(std::move(line));
      break;
    }
    case wkbPolygon:
      for (const OGRLinearRing* ring : *g.toPolygon()) Lines(*ring, lines, points);
      break;
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection:
      for (const OGRGeometry* part : *g.toGeometryCollection()) Lines(*part, lines, points);
      break;
    default:
      break;
  }
}

// The line with no step longer than kStepDegrees (straight in lon/lat, as drawn).
std::vector<Xy> Densified(const std::vector<Xy>& line) {
  std::vector<Xy> out{line.front()};
  for (size_t i = 1; i < line.size(); ++i) {
    const Xy a = line[i - 1], b = line[i];
    const int steps = std::max(1, int(std::ceil(std::hypot(b.X - a.X, b.Y - a.Y) / kStepDegrees)));
    for (int k = 1; k <= steps; ++k) out.push_back({a.X + (b.X - a.X) * k / steps, a.Y + (b.Y - a.Y) * k / steps});
  }
  return out;
}

bool Add(OGRGeometryCollection& all, std::unique_ptr<OGRGeometry> grown) {
  if (!grown) return false;
  if (wkbFlatten(grown->getGeometryType()) == wkbPolygon) return all.addGeometryDirectly(grown.release()) == OGRERR_NONE;
  for (const OGRGeometry* part : *grown->toGeometryCollection())
    if (wkbFlatten(part->getGeometryType()) == wkbPolygon) all.addGeometry(part);
  return true;
}

}  // namespace

double RoughMetres(double lon1, double lat1, double lon2, double lat2) {
  constexpr double r = 6371008.8, rad = M_PI / 180;
  const double dLat = (lat2 - lat1) * rad, dLon = (lon2 - lon1) * rad;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
  return 2 * r * std::asin(std::min(1.0, std::sqrt(h)));
}

Result<std::unique_ptr<OGRGeometry>> BufferOnGround(const OGRGeometry& g, double metres) {
  const Problem cannot{Tr("AreaBuffer", "無法計算緩衝區")};
  std::vector<std::vector<Xy>> lines;
  std::vector<Xy> points;
  Lines(g, lines, points);
  // Along the straight lon/lat path the pieces follow, not the great circle.
  double length = 0;
  for (const std::vector<Xy>& line : lines)
    for (size_t i = 1; i < line.size(); ++i) {
      const Xy a = line[i - 1], b = line[i];
      const double steps = std::max(1.0, std::ceil(std::hypot(b.X - a.X, b.Y - a.Y) / kStepDegrees));
      const Xy mid{(a.X + b.X) / 2, (a.Y + b.Y) / 2};
      length += steps * RoughMetres(mid.X, mid.Y, mid.X + (b.X - a.X) / steps, mid.Y + (b.Y - a.Y) / steps);
    }
  if (length > kBufferMaxLineKm * 1000)
    return Problem{QTr("AreaBuffer", "要加緩衝區的線總長超過 %1 公里的上限").arg((long long)kBufferMaxLineKm).toStdString()};
  if ((long long)points.size() > kBufferMaxPoints)
    return Problem{QTr("AreaBuffer", "要加緩衝區的單獨點超過 %1 個的上限").arg(QString::number(kBufferMaxPoints)).toStdString()};
  OGRMultiPolygon all;
  // A polygon's inside stays; its edges grow outwards like any line.
  const OGRwkbGeometryType type = wkbFlatten(g.getGeometryType());
  if (type == wkbPolygon || type == wkbMultiPolygon || type == wkbGeometryCollection) {
    std::unique_ptr<OGRGeometry> copy(g.clone());
    Add(all, std::move(copy));
  }
  for (const Xy& p : points) {
    OGRPoint point(p.X, p.Y);
    if (!Add(all, GrowAround(point, p.X, p.Y, metres))) return cannot;
  }
  for (const std::vector<Xy>& raw : lines) {
    const std::vector<Xy> line = Densified(raw);
    for (size_t first = 0; first + 1 < line.size();) {
      // The piece runs from first while every point stays within half a piece of it.
      size_t last = first + 1;
      while (last + 1 < line.size() &&
             RoughMetres(line[first].X, line[first].Y, line[last + 1].X, line[last + 1].Y) < kPieceMetres / 2)
        ++last;
      OGRLineString piece;
      double west = line[first].X, east = west, south = line[first].Y, north = south;
      for (size_t i = first; i <= last; ++i) {
        piece.addPoint(line[i].X, line[i].Y);
        west = std::min(west, line[i].X), east = std::max(east, line[i].X);
        south = std::min(south, line[i].Y), north = std::max(north, line[i].Y);
      }
      if (!Add(all, GrowAround(piece, (west + east) / 2, (south + north) / 2, metres))) return cannot;
      first = last;
    }
  }
  if (all.IsEmpty()) return cannot;
  std::unique_ptr<OGRGeometry> joined(all.UnionCascaded());
  if (!joined) return cannot;
  return joined;
}

}  // namespace quorvane
