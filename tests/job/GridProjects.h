#pragma once
// Projects in grids that are not Web Mercator, for the job and command-line tests: a
// geographic grid (WorldCRS84Quad) and a UTM grid of 512-pixel tiles from the keys a sources
// list holds, small areas in each, the tiles touching an area computed independently (the
// rectangle's boundary sampled densely into the grid, each tile's corners carried back to
// degrees, against TileMatrixSet::TileBox), and nginx serving the grid's tiles.
#include "NginxProcess.h"
#include "TempDir.h"
#include "WholePictures.h"

#include "grid/GridKeys.h"
#include "grid/GridProjection.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "project/KeptSource.h"
#include "project/NewProjects.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace gridtest {

using namespace quorvane;
namespace fs = std::filesystem;

using Place = std::pair<int, int>;  // column, row from the south

// A UTM zone 51N grid of 512-pixel tiles, from the keys a sources list entry holds.
inline TileMatrixSet UtmGrid() {
  const std::map<std::string, std::string> keys{{"GridCrs", "EPSG:32651"},
                                                {"GridOrigin", "0,10000000"},
                                                {"GridResolutions", "1000,500,250,125"},
                                                {"GridTileSize", "512"},
                                                {"GridMatrixSizes", "2x20,4x40,8x80,16x160"}};
  Result<TileMatrixSet> grid = GridFromKeys([&](const std::string& key) -> std::optional<std::string> {
    const auto at = keys.find(key);
    return at == keys.end() ? std::nullopt : std::optional<std::string>(at->second);
  });
  EXPECT_TRUE(grid.has_value()) << grid.error().Message;
  return grid ? *grid : TileMatrixSet{};
}

inline TileMatrixSet Crs84Grid() { return *WellKnownGrid("WorldCRS84Quad"); }

struct GridCase {
  std::string Name;
  TileMatrixSet Grid;
  int Level;
  double West, South, East, North;
  bool Curved;  // the area's edges are curved in the grid: fewer tiles than its bounding range
};

inline std::vector<GridCase> Cases() {
  return {{"Crs84", Crs84Grid(), 5, 118.3, 20.2, 131.1, 33.9, false},
          {"Utm512", UtmGrid(), 3, 120.05, 20.0, 125.95, 27.0, true}};
}

inline std::string Text(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.9f", v);
  return b;
}

// The tile of the level whose box holds point (checked against TileBox), if any.
inline std::optional<Place> TileHolding(const TileMatrixSet& grid, int level, const GridPoint& p) {
  const TileMatrix m = grid.Level(level);
  const long long column = (long long)std::floor((p.X - m.Left) / m.TileSpanX());
  const long long fromTop = (long long)std::floor((m.Top - p.Y) / m.TileSpanY());
  if (column < 0 || column >= m.MatrixWidth || fromTop < 0 || fromTop >= m.MatrixHeight) return std::nullopt;
  const Place place{int(column), int(m.MatrixHeight - 1 - fromTop)};
  const GridBox box = grid.TileBox({level, place.first, place.second});
  EXPECT_TRUE(box.MinX <= p.X && p.X <= box.MaxX && box.MinY <= p.Y && p.Y <= box.MaxY);
  return place;
}

// The tiles whose squares share area with the degree rectangle: those a densely sampled
// boundary passes through, and those with a corner inside it.
inline std::set<Place> ExpectedTiles(const GridCase& c) {
  auto made = GridProjection::Make(c.Grid.Crs);
  EXPECT_TRUE(made.has_value());
  const GridProjection& projection = **made;
  std::set<Place> tiles;
  constexpr int kSamples = 4000;
  for (int i = 0; i <= kSamples; ++i) {
    const double t = double(i) / kSamples;
    const double lon = c.West + (c.East - c.West) * t, lat = c.South + (c.North - c.South) * t;
    for (const LonLatPoint& place : {LonLatPoint{lon, c.South}, LonLatPoint{lon, c.North}, LonLatPoint{c.West, lat},
                                     LonLatPoint{c.East, lat}}) {
      GridPoint p;
      EXPECT_TRUE(projection.ToGrid(place, p));
      if (const auto tile = TileHolding(c.Grid, c.Level, p)) tiles.insert(*tile);
    }
  }
  int minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
  for (const Place& t : tiles) {
    minX = std::min(minX, t.first);
    maxX = std::max(maxX, t.first);
    minY = std::min(minY, t.second);
    maxY = std::max(maxY, t.second);
  }
  for (int x = minX; x <= maxX; ++x)
    for (int y = minY; y <= maxY; ++y) {
      const GridBox b = c.Grid.TileBox({c.Level, x, y});
      for (const GridPoint& corner : {GridPoint{b.MinX, b.MinY}, GridPoint{b.MaxX, b.MinY}, GridPoint{b.MinX, b.MaxY},
                                      GridPoint{b.MaxX, b.MaxY}}) {
        LonLatPoint place;
        if (projection.ToLonLat(corner, place) && place.Lon > c.West && place.Lon < c.East && place.Lat > c.South &&
            place.Lat < c.North)
          tiles.insert({x, y});
      }
    }
  return tiles;
}

inline std::string Uri(const GridCase& c, const Place& p) {
  return "/" + std::to_string(c.Level) + "/" + std::to_string(p.first) + "/" +
         std::to_string(c.Grid.RowFromTop({c.Level, p.first, p.second})) + ".jpg";
}

// nginx serving a distinct picture for every tile around the area at /{z}/{x}/{row from top}.jpg.
class GridServer {
public:
  GridServer(const GridCase& c, const std::set<Place>& around) {
    Serve(c, around);
    nginx_ = std::make_unique<NginxProcess>(root_.path(), false, "  log_format uris '$request_uri';\n",
                                            "    access_log " + logs_.file("requests.log") + " uris;\n");
  }
  // The tiles around an area at another level too.
  void Serve(const GridCase& c, const std::set<Place>& around) {
    const TileRange all = c.Grid.LevelRange(c.Level);
    for (const Place& p : around)
      for (int x = p.first - 1; x <= p.first + 1; ++x)
        for (int y = p.second - 1; y <= p.second + 1; ++y) {
          if (x < all.MinX || x > all.MaxX || y < all.MinY || y > all.MaxY) continue;
          const std::string path = root_.path() + Uri(c, {x, y}).substr(1);
          fs::create_directories(fs::path(path).parent_path());
          WriteWholeFile(path, Picture(x, y));
        }
  }
  static std::string Picture(int x, int y) { return TaggedJpeg("grid tile " + std::to_string(x) + "_" + std::to_string(y)); }
  std::string Address() const { return nginx_->Url("/{z}/{x}/{y}.jpg"); }
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    if (!FileExists(logs_.file("requests.log"))) return out;
    std::istringstream lines(ReadFileBytes(logs_.file("requests.log")));
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
  }

private:
  TempDir root_, logs_;
  std::unique_ptr<NginxProcess> nginx_;
};

inline JobFields FieldsOf(const GridCase& c, const TempDir& save, const std::string& name) {
  return {Text(c.West), Text(c.East), Text(c.North), Text(c.South), std::to_string(c.Level), "3", save.path(), name};
}

// A new project in the case's grid, from a kept source of that grid, as new writes one.
inline void MakeProject(const GridCase& c, const JobFields& f, const std::string& address, const TileMatrixSet& grid,
                 const AppSettings& s) {
  const Result<PreparedJob> prep = PrepareJob(f, nullptr, nullptr, grid);
  ASSERT_TRUE(prep.has_value()) << prep.error().Message;
  KeptSource kept;
  kept.Address = address;
  kept.Grid = grid;
  const NewProjects made = NewProjectsOf(PlanSet(f, 0, 0), {*prep}, s);
  WriteNewProjects(made, &kept);
  (void)c;
}

inline std::set<Place> StoredTiles(const std::string& folder) {
  std::set<Place> stored;
  if (!fs::exists(folder)) return stored;
  for (const auto& e : fs::directory_iterator(folder)) {
    int x = 0, y = 0;
    if (ParseTileFileName(e.path().filename().c_str(), x, y)) stored.insert({x, y});
  }
  return stored;
}

inline std::set<std::string> UrisOf(const GridCase& c, const std::set<Place>& places) {
  std::set<std::string> uris;
  for (const Place& p : places) uris.insert(Uri(c, p));
  return uris;
}

inline std::string ListLine(const GridCase& c, const Place& p) {
  const GridBox b = c.Grid.TileBox({c.Level, p.first, p.second});
  char line[256];
  std::snprintf(line, sizeof line, "%d_%d.jpg: %20.14f %20.14f %20.14f %20.14f", p.first, p.second, b.MinX, b.MaxX,
                b.MaxY, b.MinY);
  return line;
}

inline std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFileBytes(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace gridtest
