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

long long CoverageRowsToKeep(const AreaShape& shape, int zoom) {
  const long long last = (1LL << zoom) - 1;
  auto rowOf = [&](double lat) { return std::clamp<long long>(LatitudeToTileY(lat, zoom), 0, last); };
  // Rows where an edge that is not north-south passes, and those beside an edge's ends
  // (one more on each side for the rounding of the sweep's own edges).
  std::vector<std::pair<long long, long long>> spans;
  spans.reserve(size_t(shape.PointCount()) * 2);
  auto addRing = [&](const Ring& ring) {
    for (size_t i = 0; i < ring.size(); ++i) {
      const LonLat& a = ring[i];
      const LonLat& b = ring[(i + 1) % ring.size()];
      const long long ra = rowOf(a.Lat), rb = rowOf(b.Lat);
      if (a.Lon != b.Lon) {
        spans.push_back({std::min(ra, rb) - 1, std::max(ra, rb) + 1});
      } else {
        spans.push_back({ra - 1, ra + 1});
        spans.push_back({rb - 1, rb + 1});
      }
    }
  };
  for (const AreaPolygon& part : shape.Parts) {
    addRing(part.Outer);
    for (const Ring& hole : part.Holes) addRing(hole);
  }
  std::sort(spans.begin(), spans.end());
  long long rows = 0, reached = -2;
  for (const auto& [from, to] : spans) {
    const long long start = std::max(from, reached + 1);
    if (to >= start) rows += to - start + 1;
    reached = std::max(reached, to);
  }
  return rows;
}

Result<void> CheckCoverageRows(const AreaShape& shape, int zoom) {
  if (CoverageRowsToKeep(shape, zoom) <= kCoverageMaxRows) return {};
  return Problem{"範圍在縮放等級 " + std::to_string(zoom) + " 有太多列的圖磚各不相同 (斜邊跨過超過 " +
                 std::to_string(kCoverageMaxRows) + " 列), 請選較低的縮放等級或較小的範圍"};
}

// Row by row, south to north, over the edges that pass through the row's band (not those
// only lying on its south or north line). A column's open square meets the shape's inside
// where an edge passes through it (the clipped edges' longitudes, strictly between the
// column's edges) or else lies wholly inside it (the polygon's inside stretches on the
// band's middle line, which no edge crosses there). A stretch of rows that only north-south
// edges cross, each reaching past the stretch, has the same runs all along: looked at once.
TileCoverage::TileCoverage(const AreaShape& shape, int zoom) : zoom_(zoom) {
  bandStart_.push_back(0);
  if (shape.Empty()) return;
  const AreaBox box = shape.Bounds();
  const long long last = (1LL << zoom) - 1;
  const int firstRow = int(std::clamp<long long>(LatitudeToTileY(box.South, zoom) - 1LL, 0, last));
  const int lastRow = int(std::clamp<long long>(LatitudeToTileY(box.North, zoom) + 1LL, 0, last));
  // Tile edges as the grid gives them, rounded to double as the shape's points are, so a
  // point exactly on an edge is on it, in neither square.
  auto edgeX = [&](long long x) { return (long double)double(TileXToLongitude(double(x), zoom)); };
  auto edgeY = [&](long long y) { return (long double)double(TileYToLatitude(double(y), zoom)); };
  // The first column whose open square lies east of lon's west side: x_c <= lon < x_c+1
  // (last + 1 past the grid); the last one west of it: x_c < lon <= x_c+1 (-1 before it).
  auto westColumn = [&](long double lon) {
    long long x = std::clamp<long long>(LongitudeToTileX(double(lon), zoom), 0, last);
    while (x > 0 && edgeX(x) > lon) --x;
    while (x <= last && edgeX(x + 1) <= lon) ++x;
    return x;
  };
  auto eastColumn = [&](long double lon) {
    long long x = std::clamp<long long>(LongitudeToTileX(double(lon), zoom), 0, last);
    while (x < last && edgeX(x + 1) < lon) ++x;
    while (x >= 0 && edgeX(x) >= lon) --x;
    return x;
  };
  // The last row whose north edge is at or below lat.
  auto rowBelow = [&](long double lat) {
    long long y = std::clamp<long long>(LatitudeToTileY(double(lat), zoom), 0, last);
    while (y >= 0 && edgeY(y + 1) > lat) --y;
    while (y < last && edgeY(y + 2) <= lat) ++y;
    return y;
  };

  const std::vector<Edge> edges = EdgesOf(shape);
  std::vector<const Edge*> active;
  size_t nextEdge = 0;
  std::vector<std::pair<long double, long double>> spans;
  std::vector<std::pair<int, long double>> crossings;
  std::vector<ColumnRun> row;
  minRow_ = 0;
  maxRow_ = -1;
  for (int y = firstRow; y <= lastRow; ++y) {
    const long double south = edgeY(y), north = edgeY(y + 1);
    while (nextEdge < edges.size() && edges[nextEdge].MinLat() < north) active.push_back(&edges[nextEdge++]);
    std::erase_if(active, [&](const Edge* e) { return e->MaxLat() <= south; });

    spans.clear();
    crossings.clear();
    const long double middle = (south + north) / 2;
    bool alike = true;  // only north-south edges, each through the whole band
    long double reach = nextEdge < edges.size() ? (long double)edges[nextEdge].MinLat() : 1000.0L;
    for (const Edge* e : active) {
      alike = alike && e->Lon1 == e->Lon2 && e->MinLat() <= south && e->MaxLat() >= north;
      reach = std::min<long double>(reach, e->MaxLat());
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
    for (const auto& [west, east] : spans) {
      const long long a = westColumn(west), b = eastColumn(east);
      if (a <= b) row.push_back({int(a), int(b)});
    }
    std::sort(row.begin(), row.end(), [](const ColumnRun& a, const ColumnRun& b) { return a.First < b.First; });
    std::vector<ColumnRun> merged;
    for (const ColumnRun& r : row) {
      if (!merged.empty() && r.First <= merged.back().Last + 1)
        merged.back().Last = std::max(merged.back().Last, r.Last);
      else
        merged.push_back(r);
    }
    // The rows after this one that are alike: up to the row below the next edge's start or
    // an edge's end.
    int until = y;
    if (alike) until = reach >= edgeY(last + 1) ? lastRow : int(std::clamp<long long>(rowBelow(reach), y, lastRow));

    if (merged.empty()) {
      if (maxRow_ >= minRow_ && bandRow_.back() <= maxRow_) {
        bandRow_.push_back(y);  // a stretch of empty rows, dropped again if nothing follows
        bandStart_.push_back((long long)runs_.size());
      }
      y = until;
      continue;
    }
    const bool sameAsLast = maxRow_ >= minRow_ && maxRow_ == y - 1 &&
                            std::equal(merged.begin(), merged.end(), BandRuns(bandRow_.size() - 1).begin(),
                                       BandRuns(bandRow_.size() - 1).end());
    if (!sameAsLast) {
      bandRow_.push_back(y);
      runs_.insert(runs_.end(), merged.begin(), merged.end());
      bandStart_.push_back((long long)runs_.size());
    }
    if (maxRow_ < minRow_) minRow_ = y;
    maxRow_ = until;
    long long width = 0;
    for (const ColumnRun& r : merged) width += (long long)r.Last - r.First + 1;
    count_ += width * ((long long)until - y + 1);
    y = until;
  }
  // A stretch of empty rows after the last row with tiles.
  if (!bandRow_.empty() && bandRow_.back() > maxRow_) {
    bandRow_.pop_back();
    bandStart_.pop_back();
  }
}

size_t TileCoverage::BandOf(int y) const {
  return size_t(std::upper_bound(bandRow_.begin(), bandRow_.end(), y) - bandRow_.begin()) - 1;
}

std::span<const ColumnRun> TileCoverage::BandRuns(size_t band) const {
  return {runs_.data() + bandStart_[band], runs_.data() + bandStart_[band + 1]};
}

int TileCoverage::SameRowsUntil(int y) const {
  if (y < minRow_ || y > maxRow_) return y;
  const size_t band = BandOf(y);
  return band + 1 < bandRow_.size() ? bandRow_[band + 1] - 1 : maxRow_;
}

std::vector<ColumnRun> TileCoverage::Row(int y) const {
  const std::span<const ColumnRun> runs = Runs(y);
  return {runs.begin(), runs.end()};
}

std::span<const ColumnRun> TileCoverage::Runs(int y) const {
  if (y < minRow_ || y > maxRow_) return {};
  return BandRuns(BandOf(y));
}

bool TileCoverage::Contains(const Tile& t) const {
  if (t.Zoom != zoom_) return false;
  const std::span<const ColumnRun> runs = Runs(t.Y);
  // The first run ending at or past the column.
  const auto run = std::lower_bound(runs.begin(), runs.end(), t.X, [](const ColumnRun& r, int x) { return r.Last < x; });
  return run != runs.end() && run->First <= t.X;
}

long long TileCoverage::CountInColumns(int minX, int maxX, int y) const {
  long long n = 0;
  for (const ColumnRun& r : Runs(y)) {
    const long long a = std::max(r.First, minX), b = std::min(r.Last, maxX);
    if (b >= a) n += b - a + 1;
  }
  return n;
}

long long TileCoverage::CountIn(const TileRange& range) const {
  long long n = 0;
  for (int y = std::max(range.MinY, minRow_); y <= std::min(range.MaxY, maxRow_);) {
    const int until = std::min(SameRowsUntil(y), std::min(range.MaxY, maxRow_));
    n += CountInColumns(range.MinX, range.MaxX, y) * ((long long)until - y + 1);
    y = until + 1;
  }
  return n;
}

}  // namespace quorvane
