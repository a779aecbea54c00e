#include "area/TileCoverage.h"

#include "tiles/TileGrid.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// The shape's points are doubles; an edge keeps them so (40 bytes, a country's half a
// million edges in 20 MB) and the sweep computes on them in extended precision.
struct Edge {
  double Lon1, Lat1, Lon2, Lat2;
  int Part;
  double MinLat() const { return std::min(Lat1, Lat2); }
  double MaxLat() const { return std::max(Lat1, Lat2); }
};

std::vector<Edge> EdgesOf(const AreaShape& shape) {
  std::vector<Edge> edges;
  edges.reserve(size_t(shape.PointCount()));
  auto addRing = [&](const Ring& ring, int part) {
    for (size_t i = 0; i < ring.size(); ++i) {
      const LonLat& a = ring[i];
      const LonLat& b = ring[(i + 1) % ring.size()];
      edges.push_back({a.Lon, a.Lat, b.Lon, b.Lat, part});
    }
  };
  for (size_t p = 0; p < shape.Parts.size(); ++p) {
    addRing(shape.Parts[p].Outer, int(p));
    for (const Ring& hole : shape.Parts[p].Holes) addRing(hole, int(p));
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.MinLat() < b.MinLat(); });
  return edges;
}

}  // namespace

// Row by row, south to north, over the edges that reach the row's band. A column's
// vertical stretch through the band meets a polygon where it meets an edge within the band
// (the clipped edges' longitudes) or else lies wholly inside it (the polygon's inside
// stretches on the band's middle line, which no edge crosses there).
TileCoverage::TileCoverage(const AreaShape& shape, int zoom) : zoom_(zoom) {
  rowStart_.push_back(0);
  if (shape.Empty()) return;
  const AreaBox box = shape.Bounds();
  const long long last = (1LL << zoom) - 1;
  const int firstRow = int(std::clamp<long long>(LatitudeToTileY(box.South, zoom) - 1LL, 0, last));
  const int lastRow = int(std::clamp<long long>(LatitudeToTileY(box.North, zoom) + 1LL, 0, last));
  // Tile edges as the grid gives them, rounded to double as the shape's points are, so a
  // point exactly on an edge touches the squares on both sides.
  auto edgeX = [&](int x) { return (long double)double(TileXToLongitude(x, zoom)); };
  auto edgeY = [&](int y) { return (long double)double(TileYToLatitude(y, zoom)); };
  // The westmost column whose square reaches lon / the eastmost one starting at or before it.
  auto westColumn = [&](long double lon) {
    long long x = std::clamp<long long>(LongitudeToTileX(double(lon), zoom), 0, last);
    while (x > 0 && edgeX(int(x)) >= lon) --x;
    while (x < last && edgeX(int(x + 1)) < lon) ++x;
    return int(x);
  };
  auto eastColumn = [&](long double lon) {
    long long x = std::clamp<long long>(LongitudeToTileX(double(lon), zoom), 0, last);
    while (x < last && edgeX(int(x + 1)) <= lon) ++x;
    while (x > 0 && edgeX(int(x)) > lon) --x;
    return int(x);
  };

  const std::vector<Edge> edges = EdgesOf(shape);
  std::vector<const Edge*> active;
  size_t nextEdge = 0;
  std::vector<std::pair<long double, long double>> spans;
  std::vector<std::pair<int, long double>> crossings;
  std::vector<ColumnRun> row;
  base_ = firstRow;
  minRow_ = 0;
  maxRow_ = -1;
  for (int y = firstRow; y <= lastRow; ++y) {
    const long double south = edgeY(y), north = edgeY(y + 1);
    while (nextEdge < edges.size() && edges[nextEdge].MinLat() <= north) active.push_back(&edges[nextEdge++]);
    std::erase_if(active, [&](const Edge* e) { return e->MaxLat() < south; });

    spans.clear();
    crossings.clear();
    const long double middle = (south + north) / 2;
    for (const Edge* e : active) {
      if (e->Lat1 == e->Lat2) {
        spans.push_back({std::min<long double>(e->Lon1, e->Lon2), std::max<long double>(e->Lon1, e->Lon2)});
      } else {
        auto lonAt = [&](long double lat) {
          const long double t = std::clamp((lat - e->Lat1) / ((long double)e->Lat2 - e->Lat1), 0.0L, 1.0L);
          return e->Lon1 + t * ((long double)e->Lon2 - e->Lon1);
        };
        const long double a = lonAt(south), b = lonAt(north);
        spans.push_back({std::min(a, b), std::max(a, b)});
        if ((e->Lat1 <= middle) != (e->Lat2 <= middle)) crossings.push_back({e->Part, lonAt(middle)});
      }
    }
    std::sort(crossings.begin(), crossings.end());
    for (size_t i = 0; i + 1 < crossings.size(); i += 2)
      if (crossings[i].first == crossings[i + 1].first)
        spans.push_back({crossings[i].second, crossings[i + 1].second});
      else
        --i;  // an odd count in a part cannot be; skip one and resynchronise

    row.clear();
    for (const auto& [west, east] : spans) row.push_back({westColumn(west), eastColumn(east)});
    std::sort(row.begin(), row.end(), [](const ColumnRun& a, const ColumnRun& b) { return a.First < b.First; });
    const size_t start = runs_.size();
    for (const ColumnRun& r : row) {
      if (runs_.size() > start && r.First <= runs_.back().Last + 1)
        runs_.back().Last = std::max(runs_.back().Last, r.Last);
      else
        runs_.push_back(r);
    }
    rowStart_.push_back((long long)runs_.size());
    if (runs_.size() > start) {
      if (maxRow_ < minRow_) minRow_ = y;
      maxRow_ = y;
    }
    for (size_t i = start; i < runs_.size(); ++i) count_ += (long long)runs_[i].Last - runs_[i].First + 1;
  }
}
std::vector<ColumnRun> TileCoverage::Row(int y) const {
  if (y < minRow_ || y > maxRow_) return {};
  const size_t i = size_t(y - base_);
  return {runs_.begin() + rowStart_[i], runs_.begin() + rowStart_[i + 1]};
}

std::span<const ColumnRun> TileCoverage::Runs(int y) const {
  if (y < minRow_ || y > maxRow_) return {};
  const size_t i = size_t(y - base_);
  return {runs_.data() + rowStart_[i], runs_.data() + rowStart_[i + 1]};
}

bool TileCoverage::Contains(const Tile& t) const {
  if (t.Zoom != zoom_ || t.Y < minRow_ || t.Y > maxRow_) return false;
  const size_t i = size_t(t.Y - base_);
  const auto first = runs_.begin() + rowStart_[i], end = runs_.begin() + rowStart_[i + 1];
  // The first run ending at or past the column.
  const auto run = std::lower_bound(first, end, t.X, [](const ColumnRun& r, int x) { return r.Last < x; });
  return run != end && run->First <= t.X;
}

long long TileCoverage::CountInColumns(int minX, int maxX, int y) const {
  if (y < minRow_ || y > maxRow_) return 0;
  const size_t i = size_t(y - base_);
  long long n = 0;
  for (auto r = runs_.begin() + rowStart_[i]; r != runs_.begin() + rowStart_[i + 1]; ++r) {
    const long long a = std::max(r->First, minX), b = std::min(r->Last, maxX);
    if (b >= a) n += b - a + 1;
  }
  return n;
}

long long TileCoverage::CountIn(const TileRange& range) const {
  long long n = 0;
  for (int y = std::max(range.MinY, minRow_); y <= std::min(range.MaxY, maxRow_); ++y)
    n += CountInColumns(range.MinX, range.MaxX, y);
  return n;
}

}  // namespace quorvane
