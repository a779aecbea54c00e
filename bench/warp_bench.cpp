// Helpers of bench/warp.sh. Every project is of one grid: a quadtree of 256-pixel tiles in
// EPSG:3826 (TWD97 / TM2, Taiwan's national grid), level 10 a cell of 1.25 m.
//   qvbench_warp samples DIR N
//     N different 256-pixel JPEGs of made-up imagery (fields, grain, roads; quality 85) as
//     DIR/0.jpg .. DIR/N-1.jpg: sizes like aerial photographs', not a flat colour's
//   qvbench_warp project FOLDER NAME MINX MAXX MINY MAXY SAMPLES N
//     a project of that grid as a job of it leaves it (project file with the grid's keys,
//     tiles named x_y.jpg, rows from the south) on level 10, every tile a hard link to one
//     of the N samples
//   qvbench_warp worldfiles FOLDER NAME MINX MAXX MINY MAXY LIST
//     a world file beside every tile of that project, and the tiles' paths one a line in
//     LIST: what a GIS user prepares for gdalbuildvrt
//   qvbench_warp target FOLDER NAME MINX MAXX MINY MAXY
//     "ZOOM WEST SOUTH EAST NORTH CELL": the Web Mercator zoom the warp picks for the
//     project and the box of that zoom's tiles over it in metres, for gdalwarp -te and -tr
//   qvbench_warp warper FOLDER NAME MINX MAXX MINY MAXY COUNT
//     the warp alone, on one thread: COUNT Web Mercator tiles of that zoom from the middle
//     of the project, each source tile decoded once; milliseconds per decode and per warp
#include "grid/GridKeys.h"
#include "warp/GridWarper.h"
#include "grid/GridProjection.h"
#include "project/JobNames.h"
#include "platform/Paths.h"
#include "tiles/TileGrid.h"
#include "tiles/TileMatrixSet.h"
#include "warp/GdalSupport.h"
#include "warp/WarpLevels.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <cmath>
#include <cpl_conv.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gdal_priv.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quorvane;

namespace {

constexpr int kLevel = 10;
constexpr int kSide = 256;

TileMatrixSet BenchGrid() {
  TileMatrixSet g;
  g.Id = "Twd97Quad";
  g.Crs = "EPSG:3826";
  for (int i = 0; i <= 14; ++i) {
    TileMatrix m;
    m.Id = std::to_string(i);
    m.CellSize = std::ldexp(1280.0, -i);
    m.Left = 0;
    m.Top = 3000000;
    m.TileWidth = m.TileHeight = kSide;
    m.MatrixWidth = 2LL << i;
    m.MatrixHeight = 3LL << i;
    g.Levels.push_back(m);
  }
  const Result<TileMatrixSet> done = CompletedGrid(g);
  if (!done) {
    std::fprintf(stderr, "%s\n", done.error().Message.c_str());
    std::exit(1);
  }
  return *done;
}

TileRange RangeOf(char** a) {
  return {std::atoi(a[0]), std::atoi(a[1]), std::atoi(a[2]), std::atoi(a[3])};
}

JobNames NamesOf(const std::string& folder, const std::string& name) {
  return DeriveNames(IncludeTrailingPathDelimiter(folder), name);
}

// Deterministic noise: a hash of the lattice point, smoothly interpolated.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}
double Lattice(int x, int y, uint32_t seed) { return (Hash(x, y, seed) & 0xffff) / 65535.0; }
double Smooth(double x, double y, double period, uint32_t seed) {
  const double fx = x / period, fy = y / period;
  const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
  const double tx = fx - ix, ty = fy - iy;
  const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const double a = Lattice(ix, iy, seed), b = Lattice(ix + 1, iy, seed);
  const double c = Lattice(ix, iy + 1, seed), d = Lattice(ix + 1, iy + 1, seed);
  return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}
double Fractal(double x, double y, uint32_t seed) {
  double sum = 0, weight = 0, amp = 1;
  for (double period = 96; period >= 3; period /= 2, amp *= 0.6) {
    sum += amp * Smooth(x, y, period, seed + uint32_t(period));
    weight += amp;
  }
  return sum / weight;
}

// Made-up aerial imagery: land cover from broad noise, its texture from fine noise and a
// per-pixel grain, and a few straight roads.
std::vector<uint8_t> Imagery(uint32_t seed) {
  static const int palette[][3] = {{62, 92, 48},   {88, 112, 60},  {128, 132, 84},
                                   {150, 136, 104}, {110, 98, 80}, {170, 168, 160}};
  std::vector<uint8_t> rgb(size_t(kSide) * kSide * 3);
  struct Road {
    double nx, ny, c, half;
  };
  std::vector<Road> roads;
  for (uint32_t i = 0; i < 1 + Hash(seed, 7, 1) % 3; ++i) {
    const double angle = (Hash(seed, i, 2) % 3600) / 3600.0 * 3.14159265;
    roads.push_back({std::cos(angle), std::sin(angle), double(Hash(seed, i, 3) % 300) - 22,
                     1.5 + Hash(seed, i, 4) % 3});
  }
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const double cover = Fractal(x, y, seed);
      const double shade = Fractal(x + 512, y + 512, seed * 3 + 1);
      const int k = std::clamp(int(cover * 9) - 2, 0, 5);
      const double light = 0.7 + 0.6 * shade;
      const int grain = int(Hash(x, y, seed * 5 + 3) % 25) - 12;
      uint8_t* px = &rgb[(size_t(y) * kSide + x) * 3];
      bool road = false;
      for (const Road& r : roads) road |= std::abs(x * r.nx + y * r.ny - r.c) < r.half;
      for (int b = 0; b < 3; ++b)
        px[b] = uint8_t(std::clamp(road ? 196 + grain / 3 : int(palette[k][b] * light) + grain,
                                   0, 255));
    }
  return rgb;
}

int Samples(char** a) {
  const std::string folder = IncludeTrailingPathDelimiter(a[0]);
  const int n = std::atoi(a[1]);
  CreateDir(folder);
  InitGdal();
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  GDALDriver* jpeg = GetGDALDriverManager()->GetDriverByName("JPEG");
  const ThreadGdalOption noAux("GDAL_PAM_ENABLED", "NO");
  for (int i = 0; i < n; ++i) {
    std::vector<uint8_t> rgb = Imagery(uint32_t(i) * 7 + 11);
    std::unique_ptr<GDALDataset> src(mem->Create("", kSide, kSide, 3, GDT_Byte, nullptr));
    int bands[3] = {1, 2, 3};
    if (src->RasterIO(GF_Write, 0, 0, kSide, kSide, rgb.data(), kSide, kSide, GDT_Byte, 3,
                      bands, 3, GSpacing(kSide) * 3, 1, nullptr) != CE_None)
      return 1;
    const char* const options[] = {"QUALITY=85", nullptr};
    const std::string path = folder + std::to_string(i) + ".jpg";
    GDALDataset* out = jpeg->CreateCopy(path.c_str(), src.get(), FALSE,
                                        const_cast<char**>(options), nullptr, nullptr);
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    GDALClose(out);
  }
  return 0;
}

// The degrees around the range, its edges followed (a projected grid's edges curve in
// degrees), as the project of a rectangle holds them.
std::string AreaAround(const TileMatrixSet& grid, const TileRange& r) {
  const GridBox sw = grid.TileBox({kLevel, r.MinX, r.MinY});
  const GridBox ne = grid.TileBox({kLevel, r.MaxX, r.MaxY});
  auto projection = GridProjection::Make(grid.Crs);
  if (!projection) return "";
  double west = 1e9, east = -1e9, south = 1e9, north = -1e9;
  for (int i = 0; i <= 32; ++i) {
    const double fx = sw.MinX + (ne.MaxX - sw.MinX) * i / 32;
    const double fy = sw.MinY + (ne.MaxY - sw.MinY) * i / 32;
    for (const GridPoint& g : {GridPoint{fx, sw.MinY}, GridPoint{fx, ne.MaxY},
                               GridPoint{sw.MinX, fy}, GridPoint{ne.MaxX, fy}}) {
      LonLatPoint p;
      if (!(*projection)->ToLonLat(g, p)) continue;
      west = std::min(west, p.Lon), east = std::max(east, p.Lon);
      south = std::min(south, p.Lat), north = std::max(north, p.Lat);
    }
  }
  char text[256];
  std::snprintf(text, sizeof text,
                "[AREA]\r\nLeftLongitude=%.9f\r\nRightLongitude=%.9f\r\nTopLatitude=%.9f\r\n"
                "BottomLatitude=%.9f\r\n",
                west, east, north, south);
  return text;
}

int Project(char** a) {
  const JobNames names = NamesOf(a[0], a[1]);
  const TileRange r = RangeOf(a + 2);
  const std::string samples = IncludeTrailingPathDelimiter(a[6]);
  const int n = std::atoi(a[7]);
  const TileMatrixSet grid = BenchGrid();
  std::string text = "[Zoom]\r\nZoom=" + std::to_string(kLevel) + "\r\n[XY]\r\nMinX=" +
                     std::to_string(r.MinX) + "\r\nMinY=" + std::to_string(r.MinY) +
                     "\r\nMaxX=" + std::to_string(r.MaxX) + "\r\nMaxY=" +
                     std::to_string(r.MaxY) + "\r\n" + AreaAround(grid, r) +
                     "[SOURCE]\r\nAddress=http://127.0.0.1:9/{z}/{x}/{y}.jpg\r\nFormat=jpg\r\n";
  for (const auto& [key, value] : GridKeys(grid)) text += key + "=" + value + "\r\n";
  std::ofstream(names.ProjectPath(), std::ios::binary) << text;
  CreateDir(names.TileFolder());
  long long count = 0;
  for (int x = r.MinX; x <= r.MaxX; ++x)
    for (int y = r.MinY; y <= r.MaxY; ++y, ++count) {
      const std::string sample =
          samples + std::to_string(Hash(uint32_t(x), uint32_t(y), 9) % uint32_t(n)) + ".jpg";
      if (link(sample.c_str(), TileFileName(names.TileFolder(), x, y).c_str()) != 0) {
        std::perror("link");
        return 1;
      }
    }
  std::printf("%lld\n", count);
  return 0;
}

int WorldFiles(char** a) {
  const JobNames names = NamesOf(a[0], a[1]);
  const TileRange r = RangeOf(a + 2);
  const TileMatrixSet grid = BenchGrid();
  const double cell = grid.Level(kLevel).CellSize;
  std::ofstream list(a[6]);
  for (int x = r.MinX; x <= r.MaxX; ++x)
    for (int y = r.MinY; y <= r.MaxY; ++y) {
      const GridBox box = grid.TileBox({kLevel, x, y});
      const std::string tile = TileFileName(names.TileFolder(), x, y);
      // The world file names the middle of the top-left pixel.
      std::ofstream(tile.substr(0, tile.size() - 4) + ".jgw")
          << std::fixed << cell << "\n0\n0\n" << -cell << "\n" << box.MinX + cell / 2 << "\n"
          << box.MaxY - cell / 2 << "\n";
      list << tile << "\n";
    }
  return list.good() ? 0 : 1;
}

int Target(char** a) {
  const TileRange r = RangeOf(a + 2);
  const TileMatrixSet grid = BenchGrid();
  auto projection = GridProjection::Make(grid.Crs);
  if (!projection) return 1;
  const std::optional<LonLatPoint> middle = MiddleOf(**projection, grid, kLevel, r);
  if (!middle) return 1;
  const int zoom = WebMercatorZoomFor(**projection, grid, kLevel, *middle);
  const TileRange w = WebMercatorRangeOf(**projection, grid, kLevel, r, zoom);
  if (w.Count() <= 0) return 1;
  const WarpTarget sw = WebMercatorTileTarget({zoom, w.MinX, w.MinY});
  const WarpTarget ne = WebMercatorTileTarget({zoom, w.MaxX, w.MaxY});
  std::printf("%d %.10f %.10f %.10f %.10f %.12f\n", zoom, sw.West, sw.South, ne.East, ne.North,
              (sw.East - sw.West) / kWebTileSide);
  return 0;
}

int Warper(char** a) {
  const JobNames names = NamesOf(a[0], a[1]);
  const TileRange r = RangeOf(a + 2);
  const long long count = std::atoll(a[6]);
  const TileMatrixSet grid = BenchGrid();
  auto projection = GridProjection::Make(grid.Crs);
  auto warper = GridWarper::Make(grid);
  if (!projection || !warper) return 1;
  const std::optional<LonLatPoint> middle = MiddleOf(**projection, grid, kLevel, r);
  if (!middle) return 1;
  const int zoom = WebMercatorZoomFor(**projection, grid, kLevel, *middle);
  const TileRange w = WebMercatorRangeOf(**projection, grid, kLevel, r, zoom);
  using Clock = std::chrono::steady_clock;
  double decodeSeconds = 0, warpSeconds = 0;
  long long decoded = 0, warped = 0;
  std::map<std::pair<long long, long long>, SourcePicture> cache;
  const SourceTileAt tileAt = [&](long long x, long long y) -> SourcePicture {
    if (x < r.MinX || x > r.MaxX || y < r.MinY || y > r.MaxY) return nullptr;
    auto [it, added] = cache.try_emplace({x, y});
    if (added) {
      std::ifstream in(TileFileName(names.TileFolder(), int(x), int(y)), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      const auto t0 = Clock::now();
      it->second = DecodeSourceTile(grid, kLevel, bytes);
      decodeSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
      ++decoded;
    }
    return it->second;
  };
  PixelBuffer out;
  uint64_t sum = 14695981039346656037ULL;  // of every pixel warped, to compare two builds
  const int midX = (w.MinX + w.MaxX) / 2, midY = (w.MinY + w.MaxY) / 2;
  const int side = int(std::ceil(std::sqrt(double(count))));
  for (int x = midX - side / 2; x < midX - side / 2 + side && warped < count; ++x)
    for (int y = midY - side / 2; y < midY - side / 2 + side && warped < count; ++y) {
      const WarpTarget t = WebMercatorTileTarget({zoom, x, y});
      // The tiles are decoded before the clock starts: the warp alone is timed.
      const TileRange need = (*warper)->SourceRange(kLevel, t);
      for (long long sy = need.MinY; sy <= need.MaxY; ++sy)
        for (long long sx = need.MinX; sx <= need.MaxX; ++sx) tileAt(sx, sy);
      const auto t0 = Clock::now();
      const Result<WarpOutcome> done =
          (*warper)->Warp(kLevel, t, Resampling::Bilinear, tileAt, out);
      warpSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
      if (!done) {
        std::fprintf(stderr, "%s\n", done.error().Message.c_str());
        return 1;
      }
      ++warped;
      const Pixels v = out.View();
      for (int row = 0; row < out.Height(); ++row)
        for (int i = 0; i < out.Width() * 3; ++i)
          sum = sum * 1099511628211ULL + v.Rgb[row * v.RgbStride + i] +
                (i % 3 == 0 ? v.Alpha[row * v.AlphaStride + i / 3] << 8 : 0);
    }
  std::printf("zoom %d: %lld source tiles decoded, %.2f ms each; %lld tiles warped, %.2f ms "
              "each; pixels %016llx\n",
              zoom, decoded, decodeSeconds * 1000 / std::max(1LL, decoded), warped,
              warpSeconds * 1000 / std::max(1LL, warped), (unsigned long long)sum);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "samples" && argc == 4) return Samples(argv + 2);
  if (what == "project" && argc == 10) return Project(argv + 2);
  if (what == "worldfiles" && argc == 9) return WorldFiles(argv + 2);
  if (what == "target" && argc == 8) return Target(argv + 2);
  if (what == "warper" && argc == 9) return Warper(argv + 2);
  std::fprintf(stderr,
               "usage: qvbench_warp samples DIR N\n"
               "       qvbench_warp project FOLDER NAME MINX MAXX MINY MAXY SAMPLES N\n"
               "       qvbench_warp worldfiles FOLDER NAME MINX MAXX MINY MAXY LIST\n"
               "       qvbench_warp target FOLDER NAME MINX MAXX MINY MAXY\n"
               "       qvbench_warp warper FOLDER NAME MINX MAXX MINY MAXY COUNT\n");
  return 2;
}
