#include "area/TileCoverage.h"
#include "platform/Texts.h"

#include "tiles/TileGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane {

namespace {

// The shape's points are doubles; an edge keeps them so (40 bytes, a country's half a
// million edges in 20 MB) and the sweep computes on them in extended precision. X and Y are
// longitude and latitude on Web Mercator, the grid's easting and northing on another grid.
struct Edge {
  double X1, Y1, X2, Y2;
  int Part;
  double MinY() const { return std::min(Y1, Y2); }
  double MaxY() const { return std::max(Y1, Y2); }
};

double XOf(const LonLat& p) { return p.Lon; }
double YOf(const LonLat& p) { return p.Lat; }
double XOf(const GridPoint& p) { return p.X; }
double YOf(const GridPoint& p) { return p.Y; }

template <class Shape>
std::vector<Edge> EdgesOf(const Shape& shape) {
  std::vector<Edge> edges;
  edges.reserve(size_t(shape.PointCount()));
  auto addRing = [&](const auto& ring, int part) {
    for (size_t i = 0; i < ring.size(); ++i) {
      const auto& a = ring[i];
      const auto& b = ring[(i + 1) % ring.size()];
      edges.push_back({XOf(a), YOf(a), XOf(b), YOf(b), part});
    }
  };
  for (size_t p = 0; p < shape.Parts.size(); ++p) {
    addRing(shape.Parts[p].Outer, int(p));
    for (const auto& hole : shape.Parts[p].Holes) addRing(hole, int(p));
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.MinY() < b.MinY(); });
  return edges;
}

// Web Mercator's columns and rows, in its own extended-precision arithmetic.
struct MercatorAxes {
  int Zoom;
  long long MinX, MaxX, MinY, MaxY;
  // Beyond every latitude.
  long double Far = 1000.0L;
  explicit MercatorAxes(int zoom) : Zoom(zoom), MinX(0), MaxX((1LL << zoom) - 1), MinY(0), MaxY((1LL << zoom) - 1) {}
  long long Column(double lon) const { return LongitudeToTileX(lon, Zoom); }
  long long Row(double lat) const { return LatitudeToTileY(lat, Zoom); }
  // Tile edges as the grid gives them, rounded to double as the shape's points are, so a
  // point exactly on an edge is on it, in neither square.
  long double EdgeX(long long x) const { return (long double)double(TileXToLongitude(double(x), Zoom)); }
  long double EdgeY(long long y) const { return (long double)double(TileYToLatitude(double(y), Zoom)); }
};

// A level of any other grid: columns and rows evenly spaced in the grid's units from its
// matrix's corner, rows from the south, within the level's range; edges as TileBox gives them.
struct LinearAxes {
  double Left, Top, SpanX, SpanY;
  long long Height;
  long long MinX, MaxX, MinY, MaxY;
  long double Far = std::numeric_limits<long double>::infinity();
  LinearAxes(const TileMatrixSet& grid, int level) {
    const TileMatrix m = grid.Level(level);
    const TileRange r = grid.LevelRange(level);
    Left = m.Left;
    Top = m.Top;
    SpanX = m.TileSpanX();
    SpanY = m.TileSpanY();
    Height = m.MatrixHeight;
    MinX = r.MinX;
    MaxX = r.MaxX;
    MinY = r.MinY;
    MaxY = r.MaxY;
  }
  // A first guess the sweep corrects against the edges; kept within reach of long long.
  static long long Floor(double v) { return (long long)std::clamp(std::floor(v), -1e15, 1e15); }
  long long Column(double x) const { return Floor((x - Left) / SpanX); }
  long long Row(double y) const { return Floor((y - (Top - SpanY * double(Height))) / SpanY); }
  long double EdgeX(long long x) const { return (long double)(Left + SpanX * double(x)); }
  long double EdgeY(long long y) const { return (long double)(Top - SpanY * double(Height - y)); }
};

template <class Shape, class Axes>
long long RowsToKeep(const Shape& shape, const Axes& axes) {
  auto rowOf = [&](double y) { return std::clamp<long long>(axes.Row(y), axes.MinY, axes.MaxY); };
  // Rows where an edge that is not north-south passes, and those beside an edge's ends
  // (one more on each side for the rounding of the sweep's own edges).
  std::vector<std::pair<long long, long long>> spans;
  spans.reserve(size_t(shape.PointCount()) * 2);
  auto addRing = [&](const auto& ring) {
    for (size_t i = 0; i < ring.size(); ++i) {
      const auto& a = ring[i];
      const auto& b = ring[(i + 1) % ring.size()];
      const long long ra = rowOf(YOf(a)), rb = rowOf(YOf(b));
      if (XOf(a) != XOf(b)) {
        spans.push_back({std::min(ra, rb) - 1, std::max(ra, rb) + 1});
      } else {
        spans.push_back({ra - 1, ra + 1});
        spans.push_back({rb - 1, rb + 1});
      }
    }
  };
  for (const auto& part : shape.Parts) {
    addRing(part.Outer);
    for (const auto& hole : part.Holes) addRing(hole);
  }
  std::sort(spans.begin(), spans.end());
  long long rows = 0, reached = axes.MinY - 2;
  for (const auto& [from, to] : spans) {
    const long long start = std::max(from, reached + 1);
    if (to >= start) rows += to - start + 1;
    reached = std::max(reached, to);
  }
  return rows;
}

}  // namespace

long long GridShape::PointCount() const {
  long long n = 0;
  for (const GridPolygon& p : Parts) {
    n += (long long)p.Outer.size();
    for (const GridRing& h : p.Holes) n += (long long)h.size();
  }
  return n;
}

long long CoverageRowsToKeep(const AreaShape& shape, int zoom) { return RowsToKeep(shape, MercatorAxes(zoom)); }

long long CoverageRowsToKeep(const GridShape& shape, const TileMatrixSet& grid, int level) {
  return RowsToKeep(shape, LinearAxes(grid, level));
}

Result<void> CheckCoverageRows(const AreaShape& shape, int zoom) {
  if (CoverageRowsToKeep(shape, zoom) <= kCoverageMaxRows) return {};
  return Problem{QTr("TileCoverage", "範圍在縮放等級 %1 有太多列的圖磚各不相同 (斜邊跨過超過 %2 列), 請選較低的縮放等級或較小的範圍")
                     .arg(QString::number(zoom), QString::number(kCoverageMaxRows))
                     .toStdString()};
}

TileCoverage::TileCoverage(const AreaShape& shape, int zoom) : zoom_(zoom) {
  bandStart_.push_back(0);
  if (shape.Empty()) return;
  const AreaBox box = shape.Bounds();
  Sweep(EdgesOf(shape), MercatorAxes(zoom), box.South, box.North);
}

TileCoverage::TileCoverage(const GridShape& shape, const TileMatrixSet& grid, int level) : zoom_(level) {
  bandStart_.push_back(0);
  if (shape.Empty()) return;
  double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
  for (const GridPolygon& p : shape.Parts)
    for (const GridPoint& at : p.Outer) {
      lowest = std::min(lowest, at.Y);
      highest = std::max(highest, at.Y);
    }
  const LinearAxes axes(grid, level);
  if (axes.MinX > axes.MaxX || axes.MinY > axes.MaxY) return;
  Sweep(EdgesOf(shape), axes, lowest, highest);
}

// Row by row, south to north, over the edges that pass through the row's band (not those
// only lying on its south or north line). A column's open square meets the shape's inside
// where an edge passes through it (the clipped edges' eastings, strictly between the
// column's edges) or else lies wholly inside it (the polygon's inside stretches on the
// band's middle line, which no edge crosses there). A stretch of rows that only north-south
// edges cross, each reaching past the stretch, has the same runs all along: looked at once.
// Rows and columns outside the axes' range are never looked at.
template <class Axes, class Edges>
void TileCoverage::Sweep(const Edges& edges, const Axes& axes, double lowest, double highest) {
  const int firstRow = int(std::clamp<long long>(axes.Row(lowest) - 1LL, axes.MinY, axes.MaxY));
  const int lastRow = int(std::clamp<long long>(axes.Row(highest) + 1LL, axes.MinY, axes.MaxY));
  auto edgeX = [&](long long x) { return axes.EdgeX(x); };
  auto edgeY = [&](long long y) { return axes.EdgeY(y); };
  // The first column whose open square lies east of x's west side: x_c <= x < x_c+1
  // (MaxX + 1 past the range); the last one west of it: x_c < x <= x_c+1 (MinX - 1 before it).
  auto westColumn = [&](long double at) {
    long long x = std::clamp<long long>(axes.Column(double(at)), axes.MinX, axes.MaxX);
    while (x > axes.MinX && edgeX(x) > at) --x;
    while (x <= axes.MaxX && edgeX(x + 1) <= at) ++x;
    return x;
  };
  auto eastColumn = [&](long double at) {
    long long x = std::clamp<long long>(axes.Column(double(at)), axes.MinX, axes.MaxX);
    while (x < axes.MaxX && edgeX(x + 1) < at) ++x;
    while (x >= axes.MinX && edgeX(x) >= at) --x;
    return x;
  };
  // The last row whose north edge is at or below y.
  auto rowBelow = [&](long double at) {
    long long y = std::clamp<long long>(axes.Row(double(at)), axes.MinY, axes.MaxY);
    while (y >= axes.MinY && edgeY(y + 1) > at) --y;
    while (y < axes.MaxY && edgeY(y + 2) <= at) ++y;
    return y;
  };

  std::vector<const Edge*> active;
  size_t nextEdge = 0;
  std::vector<std::pair<long double, long double>> spans;
  std::vector<std::pair<int, long double>> crossings;
  std::vector<ColumnRun> row;
  minRow_ = 0;
  maxRow_ = -1;
  for (int y = firstRow; y <= lastRow; ++y) {
    const long double south = edgeY(y), north = edgeY(y + 1);
    while (nextEdge < edges.size() && edges[nextEdge].MinY() < north) active.push_back(&edges[nextEdge++]);
    std::erase_if(active, [&](const Edge* e) { return e->MaxY() <= south; });

    spans.clear();
    crossings.clear();
    const long double middle = (south + north) / 2;
    bool alike = true;  // only north-south edges, each through the whole band
    long double reach = nextEdge < edges.size() ? (long double)edges[nextEdge].MinY() : axes.Far;
    for (const Edge* e : active) {
      alike = alike && e->X1 == e->X2 && e->MinY() <= south && e->MaxY() >= north;
      reach = std::min<long double>(reach, e->MaxY());
      if (e->Y1 == e->Y2) {
        spans.push_back({std::min<long double>(e->X1, e->X2), std::max<long double>(e->X1, e->X2)});
      } else {
        auto xAt = [&](long double at) {
          const long double t = std::clamp((at - e->Y1) / ((long double)e->Y2 - e->Y1), 0.0L, 1.0L);
          return e->X1 + t * ((long double)e->X2 - e->X1);
        };
        const long double a = xAt(south), b = xAt(north);
        spans.push_back({std::min(a, b), std::max(a, b)});
        if ((e->Y1 <= middle) != (e->Y2 <= middle)) crossings.push_back({e->Part, xAt(middle)});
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
    if (alike)
      until = reach >= edgeY(axes.MaxY + 1) ? lastRow : int(std::clamp<long long>(rowBelow(reach), y, lastRow));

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
