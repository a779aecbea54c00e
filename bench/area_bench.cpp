// The tiles of a country's outline from the bundled map data (its most detailed layer,
// land3, every piece of the country one polygon of the shape), at one zoom, in a process of
// its own so its peak memory is this one computation's.
//   qvbench_area MAP.gpkg pick        prints "CID A3" of the largest country by ground area
//                                     and of the one with the most outline points
//   qvbench_area read FILE [LAYER]   prints the time ReadAreaFile takes on FILE (joining its
//                                     features into one valid shape) and the peak RSS
//   qvbench_area MAP.gpkg CID ZOOM    prints one line: points, tiles, rows, runs, seconds of
//                                     the coverage (wall and CPU), seconds of a walk over every tile row by
//                                     row, peak RSS (getrusage) in MB
//   qvbench_area MAP.gpkg grid A3 CRS LEFT TOP SIZE LEVEL
//                                     the same in a quad grid of CRS (256-pixel tiles, level 0 one
//                                     tile of SIZE units from LEFT, TOP): seconds of the rows check
//                                     and of the coverage (the shape moved and densified once
//                                     each), tiles, rows, runs, peak RSS, points once densified
//   qvbench_area tall ZOOM            a tall thin rectangle (10..10.001 E, 60 S..70 N) as a
//                                     GeoJSON area file: seconds to read it and choose its tiles,
//                                     tiles, runs kept, peak RSS; and the tiles --area's rectangle
//                                     arithmetic gives for the same box
//   qvbench_area slant ZOOM           a thin slanted triangle (10 E 60 S to 40 E 70 N) as a
//                                     GeoJSON area file: rows to keep apart, tiles chosen or the
//                                     refusal, seconds, peak RSS
//   qvbench_area zigzag METRES        a 40-point zigzag line as a GeoJSON area file with a buffer:
//                                     seconds, peak RSS, the shape's points or the refusal
#include "area/AreaFile.h"
#include "area/GridCoverage.h"
#include "area/TileCoverage.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

using namespace quorvane;

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Processor time: on a machine shared with builds the wall clock says more about them.
double Cpu() { return double(std::clock()) / CLOCKS_PER_SEC; }

double PeakMb() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return double(r.ru_maxrss) / 1024.0;
}

void AddPolygons(AreaShape& shape, const OGRGeometry& g) {
  if (wkbFlatten(g.getGeometryType()) == wkbPolygon) {
    const OGRPolygon& p = *g.toPolygon();
    AreaPolygon part;
    auto ring = [](const OGRLinearRing& r) {
      Ring out;
      for (int i = 0; i + 1 < r.getNumPoints(); ++i) out.push_back({r.getX(i), r.getY(i)});
      return out;
    };
    part.Outer = ring(*p.getExteriorRing());
    for (int i = 0; i < p.getNumInteriorRings(); ++i) part.Holes.push_back(ring(*p.getInteriorRing(i)));
    shape.Parts.push_back(std::move(part));
  } else if (wkbFlatten(g.getGeometryType()) == wkbMultiPolygon) {
    for (const OGRGeometry* part : *g.toGeometryCollection()) AddPolygons(shape, *part);
  }
}

std::string Code(GDALDataset& ds, long long cid) {
  OGRLayer* countries = ds.GetLayerByName("countries");
  countries->SetAttributeFilter(("cid = " + std::to_string(cid)).c_str());
  for (auto& f : *countries) return f->GetFieldAsString("a3");
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qvbench_area MAP.gpkg pick | CID ZOOM\n");
    return 2;
  }
  if (std::string(argv[1]) == "read") {
    const double t0 = Now(), c0 = Cpu();
    AreaFileOptions options;
    if (argc > 3) options.Layer = argv[3];
    const Result<AreaShape> shape = ReadAreaFile(argv[2], options);
    const double t1 = Now(), c1 = Cpu();
    if (!shape) {
      std::fprintf(stderr, "%s\n", shape.error().Message.c_str());
      return 1;
    }
    // Then as a project reads its own copy back (one valid feature, kept as it is).
    const std::string copy = std::string(argv[2]) + ".copy.geojson";
    if (!SaveAreaGeoJson(copy, *shape)) return 1;
    const double t2 = Now(), c2 = Cpu();
    const Result<AreaShape> again = ReadAreaFile(copy);
    const double t3 = Now(), c3 = Cpu();
    std::remove(copy.c_str());
    if (!again || again->PointCount() != shape->PointCount()) return 1;
    std::printf("read %s: %zu parts, %lld points in %.2f s (CPU %.2f s); its saved copy read back in %.2f s "
                "(CPU %.2f s); peak RSS %.0f MB\n",
                argv[2], shape->Parts.size(), shape->PointCount(), t1 - t0, c1 - c0, t3 - t2, c3 - c2, PeakMb());
    return 0;
  }
  if (std::string(argv[1]) == "tall") {
    const int zoom = std::atoi(argv[2]);
    const std::string file = "/tmp/qvbench-tall-" + std::to_string(getpid()) + ".geojson";
    SaveFileAtomically(file, R"({"type":"Polygon","coordinates":[[[10,-60],[10.001,-60],[10.001,70],[10,70],[10,-60]]]})");
    const double t0 = Now(), c0 = Cpu();
    const Result<AreaShape> shape = ReadAreaFile(file);
    std::remove(file.c_str());
    if (!shape) {
      std::fprintf(stderr, "%s\n", shape.error().Message.c_str());
      return 1;
    }
    const TileCoverage coverage(*shape, zoom);
    const long long tiles = coverage.Count();
    const double t1 = Now(), c1 = Cpu();
    const long long rectangle = (long long)(LongitudeToTileX(10.001, zoom) - LongitudeToTileX(10, zoom) + 1) *
                                (LatitudeToTileY(70, zoom) - LatitudeToTileY(-60, zoom) + 1);
    std::printf("tall rectangle as an area file, zoom %d: %lld tiles (the --area rectangle: %lld) in %d rows, %lld runs "
                "kept; read and chosen in %.3f s (CPU %.3f s); peak RSS %.0f MB\n",
                zoom, tiles, rectangle, coverage.MaxRow() - coverage.MinRow() + 1, coverage.RunCount(), t1 - t0,
                c1 - c0, PeakMb());
    return 0;
  }
  if (std::string(argv[1]) == "slant") {
    const int zoom = std::atoi(argv[2]);
    const std::string file = "/tmp/qvbench-slant-" + std::to_string(getpid()) + ".geojson";
    SaveFileAtomically(file, R"({"type":"Polygon","coordinates":[[[10,-60],[10.001,-60],[40,70],[10,-60]]]})");
    const double t0 = Now(), c0 = Cpu();
    const Result<AreaShape> shape = ReadAreaFile(file);
    std::remove(file.c_str());
    if (!shape) {
      std::fprintf(stderr, "%s\n", shape.error().Message.c_str());
      return 1;
    }
    const long long rows = CoverageRowsToKeep(*shape, zoom);
    const Result<void> ok = CheckCoverageRows(*shape, zoom);
    std::string said = "refused: " + (ok ? std::string() : ok.error().Message);
    if (ok) {
      const TileCoverage coverage(*shape, zoom);
      said = std::to_string(coverage.Count()) + " tiles, " + std::to_string(coverage.RunCount()) + " runs kept";
    }
    const double t1 = Now(), c1 = Cpu();
    std::printf("thin slanted triangle as an area file, zoom %d: %lld rows to keep apart; %s; in %.3f s (CPU %.3f s); "
                "peak RSS %.0f MB\n",
                zoom, rows, said.c_str(), t1 - t0, c1 - c0, PeakMb());
    return 0;
  }
  if (std::string(argv[1]) == "zigzag") {
    const double metres = std::atof(argv[2]);
    const std::string file = "/tmp/qvbench-zigzag-" + std::to_string(getpid()) + ".geojson";
    std::string json = R"({"type":"LineString","coordinates":[)";
    for (int i = 0; i < 40; ++i)
      json += (i ? "," : "") + std::string("[") + std::to_string(10 + 0.5 * i) + "," + (i % 2 ? "42" : "40") + "]";
    json += "]}";
    SaveFileAtomically(file, json);
    const double t0 = Now(), c0 = Cpu();
    const Result<AreaShape> shape = ReadAreaFile(file, {.Layer = "", .BufferMetres = metres});
    const double t1 = Now(), c1 = Cpu();
    std::remove(file.c_str());
    std::printf("zigzag line of 40 points (%zu bytes), buffer %.0f m: %s in %.2f s (CPU %.2f s); peak RSS %.0f MB\n",
                json.size(), metres,
                shape ? (std::to_string(shape->PointCount()) + " points of outline").c_str()
                      : ("refused: " + shape.error().Message).c_str(),
                t1 - t0, c1 - c0, PeakMb());
    return shape ? 0 : 1;
  }
  GDALAllRegister();
  std::unique_ptr<GDALDataset> ds(GDALDataset::Open(argv[1], GDAL_OF_VECTOR));
  OGRLayer* land = ds ? ds->GetLayerByName("land3") : nullptr;
  if (!land) {
    std::fprintf(stderr, "no land3 layer in %s\n", argv[1]);
    return 1;
  }
  if (std::string(argv[2]) == "pick") {
    // Ground area: degrees squared times the cosine of the piece's middle latitude.
    std::map<long long, double> area;
    std::map<long long, long long> points;
    for (auto& f : *land) {
      const long long cid = f->GetFieldAsInteger64("cid");
      const OGRGeometry* g = f->GetGeometryRef();
      if (!g) continue;
      OGREnvelope e;
      g->getEnvelope(&e);
      area[cid] += OGR_G_Area(OGRGeometry::ToHandle(const_cast<OGRGeometry*>(g))) *
                   std::cos((e.MinY + e.MaxY) / 2 * M_PI / 180);
      AreaShape s;
      AddPolygons(s, *g);
      points[cid] += s.PointCount();
    }
    auto largest = [](const auto& m) {
      auto best = m.begin();
      for (auto i = m.begin(); i != m.end(); ++i)
        if (i->second > best->second) best = i;
      return best->first;
    };
    std::printf("%lld %s\n", largest(area), Code(*ds, largest(area)).c_str());
    std::printf("%lld %s\n", largest(points), Code(*ds, largest(points)).c_str());
    return 0;
  }
  if (std::string(argv[2]) == "grid" && argc > 8) {
    const std::string a3 = argv[3];
    TileMatrixSet grid;
    grid.Id = "bench";
    grid.Crs = argv[4];
    const double left = std::atof(argv[5]), top = std::atof(argv[6]), size = std::atof(argv[7]);
    const int level = std::atoi(argv[8]);
    for (int i = 0; i <= level; ++i) {
      TileMatrix m;
      m.CellSize = std::ldexp(size / 256, -i);
      m.Left = left;
      m.Top = top;
      m.MatrixWidth = m.MatrixHeight = 1LL << i;
      grid.Levels.push_back(m);
    }
    OGRLayer* countries = ds->GetLayerByName("countries");
    countries->SetAttributeFilter(("a3 = '" + a3 + "'").c_str());
    long long cid = -1;
    for (auto& f : *countries) cid = f->GetFieldAsInteger64("cid");
    AreaShape shape;
    land->SetAttributeFilter(("cid = " + std::to_string(cid)).c_str());
    for (auto& f : *land)
      if (const OGRGeometry* g = f->GetGeometryRef()) AddPolygons(shape, *g);
    ds.reset();
    if (shape.Empty()) {
      std::fprintf(stderr, "no country %s\n", a3.c_str());
      return 1;
    }
    const double before = PeakMb(), t0 = Now(), c0 = Cpu();
    const Result<void> rows = CheckCoverageRowsInGrid(shape, grid, level);
    const double t1 = Now(), c1 = Cpu();
    const Result<TileCoverage> coverage = CoverageInGrid(shape, grid, level);
    const double t2 = Now(), c2 = Cpu();
    const double peak = PeakMb();
    if (!rows || !coverage) {
      std::fprintf(stderr, "%s\n", (rows ? coverage.error() : rows.error()).Message.c_str());
      return 1;
    }
    long long walked = 0;
    for (int y = coverage->MinRow(); y <= coverage->MaxRow(); ++y)
      for (const ColumnRun& r : coverage->Runs(y)) walked += r.Last - r.First + 1;
    if (walked != coverage->Count()) {
      std::fprintf(stderr, "walked %lld tiles of %lld\n", walked, coverage->Count());
      return 1;
    }
    const Result<GridShape> inGrid = ShapeInGrid(shape, grid, grid.Levels[size_t(level)].CellSize / 8);
    std::printf("%s in %s level %d (cells of %.1f units): %zu parts, %lld points (%lld once densified); %lld tiles in "
                "%d rows, %lld runs; rows check %.2f s (CPU %.2f s), coverage %.2f s (CPU %.2f s); peak RSS %.0f MB "
                "(%.0f MB before)\n",
                a3.c_str(), grid.Crs.c_str(), level, grid.Levels[size_t(level)].CellSize, shape.Parts.size(),
                shape.PointCount(), inGrid ? inGrid->PointCount() : -1LL, coverage->Count(),
                coverage->MaxRow() - coverage->MinRow() + 1, coverage->RunCount(), t1 - t0, c1 - c0, t2 - t1, c2 - c1,
                peak, before);
    return 0;
  }
  const long long cid = std::atoll(argv[2]);
  const int zoom = argc > 3 ? std::atoi(argv[3]) : 14;
  AreaShape shape;
  land->SetAttributeFilter(("cid = " + std::to_string(cid)).c_str());
  for (auto& f : *land)
    if (const OGRGeometry* g = f->GetGeometryRef()) AddPolygons(shape, *g);
  ds.reset();
  const double before = PeakMb(), t0 = Now(), c0 = Cpu();
  const TileCoverage coverage(shape, zoom);
  const double t1 = Now(), c1 = Cpu();
  // Every tile once, row by row, as a job's walk would meet them.
  long long walked = 0, check = 0;
  for (int y = coverage.MinRow(); y <= coverage.MaxRow(); ++y)
    for (const ColumnRun& r : coverage.Runs(y))
      for (int x = r.First; x <= r.Last; ++x) {
        ++walked;
        check += x ^ y;
      }
  const double t2 = Now();
  if (walked != coverage.Count()) {
    std::fprintf(stderr, "walked %lld tiles of %lld\n", walked, coverage.Count());
    return 1;
  }
  std::printf("%s zoom %d: %zu parts, %lld points; %lld tiles in %d rows, %lld runs; coverage %.2f s (CPU %.2f s), walk %.2f s; "
              "peak RSS %.0f MB (%.0f MB before the coverage) (check %lld)\n",
              Code(*std::unique_ptr<GDALDataset>(GDALDataset::Open(argv[1], GDAL_OF_VECTOR)), cid).c_str(), zoom,
              shape.Parts.size(), shape.PointCount(), coverage.Count(), coverage.MaxRow() - coverage.MinRow() + 1,
              coverage.RunCount(), t1 - t0, c1 - c0, t2 - t1, PeakMb(), before, check % 10);
  return 0;
}
