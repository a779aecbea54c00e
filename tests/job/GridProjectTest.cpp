// Projects in a grid that is not Web Mercator: a geographic grid (WorldCRS84Quad) and a UTM
// grid of 512-pixel tiles whose keys are those a sources list holds. The area stays in
// degrees; the tiles listed, asked for, stored, resumed and repaired are exactly those whose
// squares in the grid touch it, computed here independently (the rectangle's boundary
// sampled densely into the grid, and each tile's corners carried back to degrees, against
// TileMatrixSet::TileBox). A project whose grid keys are damaged is refused everywhere, and
// tiles are shared only between projects of the same grid.
#include "JobTestSupport.h"
#include "NginxProcess.h"
#include "TempDir.h"
#include "WholePictures.h"

#include "grid/GridKeys.h"
#include "grid/GridProjection.h"
#include "job/JobController.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "project/GridTiles.h"
#include "project/KeptSource.h"
#include "project/ListFile.h"
#include "project/NewProjects.h"
#include "project/ProjectOpen.h"
#include "tiles/TileGrid.h"
#include "upkeep/ProjectRepair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

using namespace quorvane;

namespace {

using namespace jobtest;
namespace fs = std::filesystem;
using Place = std::pair<int, int>;  // column, row from the south

// A UTM zone 51N grid of 512-pixel tiles, from the keys a sources list entry holds.
TileMatrixSet UtmGrid() {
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

TileMatrixSet Crs84Grid() { return *WellKnownGrid("WorldCRS84Quad"); }

struct GridCase {
  std::string Name;
  TileMatrixSet Grid;
  int Level;
  double West, South, East, North;
  bool Curved;  // the area's edges are curved in the grid: fewer tiles than its bounding range
};

std::vector<GridCase> Cases() {
  return {{"Crs84", Crs84Grid(), 5, 118.3, 20.2, 131.1, 33.9, false},
          {"Utm512", UtmGrid(), 3, 120.05, 20.0, 125.95, 27.0, true}};
}

std::string Text(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.9f", v);
  return b;
}

// The tile of the level whose box holds point (checked against TileBox), if any.
std::optional<Place> TileHolding(const TileMatrixSet& grid, int level, const GridPoint& p) {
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
std::set<Place> ExpectedTiles(const GridCase& c) {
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

std::string Uri(const GridCase& c, const Place& p) {
  return "/" + std::to_string(c.Level) + "/" + std::to_string(p.first) + "/" +
         std::to_string(c.Grid.RowFromTop({c.Level, p.first, p.second})) + ".jpg";
}

// nginx serving a distinct picture for every tile around the area at /{z}/{x}/{row from top}.jpg.
class GridTiles {
public:
  GridTiles(const GridCase& c, const std::set<Place>& around) {
    const TileRange all = c.Grid.LevelRange(c.Level);
    for (const Place& p : around)
      for (int x = p.first - 1; x <= p.first + 1; ++x)
        for (int y = p.second - 1; y <= p.second + 1; ++y) {
          if (x < all.MinX || x > all.MaxX || y < all.MinY || y > all.MaxY) continue;
          const std::string path = root_.path() + Uri(c, {x, y}).substr(1);
          fs::create_directories(fs::path(path).parent_path());
          WriteWholeFile(path, Picture(x, y));
        }
    nginx_ = std::make_unique<NginxProcess>(root_.path(), false, "  log_format uris '$request_uri';\n",
                                            "    access_log " + logs_.file("requests.log") + " uris;\n");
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

JobFields FieldsOf(const GridCase& c, const TempDir& save, const std::string& name) {
  return {Text(c.West), Text(c.East), Text(c.North), Text(c.South), std::to_string(c.Level), "3", save.path(), name};
}

// A new project in the case's grid, from a kept source of that grid, as new writes one.
void MakeProject(const GridCase& c, const JobFields& f, const std::string& address, const TileMatrixSet& grid,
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

void RunOnce(JobController& c) {
  c.Press();
  ASSERT_TRUE(WaitUntil([&] { return c.state() == JobController::State::Idle; }, 120000));
}

std::set<Place> StoredTiles(const std::string& folder) {
  std::set<Place> stored;
  if (!fs::exists(folder)) return stored;
  for (const auto& e : fs::directory_iterator(folder)) {
    int x = 0, y = 0;
    if (ParseTileFileName(e.path().filename().c_str(), x, y)) stored.insert({x, y});
  }
  return stored;
}

std::set<std::string> UrisOf(const GridCase& c, const std::set<Place>& places) {
  std::set<std::string> uris;
  for (const Place& p : places) uris.insert(Uri(c, p));
  return uris;
}

std::string ListLine(const GridCase& c, const Place& p) {
  const GridBox b = c.Grid.TileBox({c.Level, p.first, p.second});
  char line[256];
  std::snprintf(line, sizeof line, "%d_%d.jpg: %20.14f %20.14f %20.14f %20.14f", p.first, p.second, b.MinX, b.MaxX,
                b.MaxY, b.MinY);
  return line;
}

std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFileBytes(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(GridProject, NewRunResumeRepairFetchExactlyTheTilesTouchingTheAreaInTheGrid) {
  for (const GridCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const std::set<Place> expected = ExpectedTiles(c);
    ASSERT_FALSE(expected.empty());
    GridTiles served(c, expected);
    TempDir save;
    AppSettings s;
    // The source chosen now is another one, of Web Mercator: the project keeps its own.
    s.SV = "http://127.0.0.1:9/{z}/{x}/{y}.png";
    const JobFields f = FieldsOf(c, save, "G.vexa");
    MakeProject(c, f, served.Address(), c.Grid, s);
    const std::string project = save.file("G.vexa");

    // The project file keeps the grid; its range is the tiles' bounding range.
    const Result<TileMatrixSet> kept = ReadProjectGrid(project);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, c.Grid);
    const Result<ProjectInfo> opened = OpenProject(project);
    ASSERT_TRUE(opened.has_value()) << opened.error().Message;
    EXPECT_EQ(opened->Range.MinX, expected.begin()->first);
    EXPECT_EQ(opened->Range.MaxX, expected.rbegin()->first);
    EXPECT_EQ(opened->Range.Count() > (long long)expected.size(), c.Curved);

    // The list: the expected tiles, each with its box in the grid's own units.
    const std::vector<std::string> list = FileLines(save.file("G_list.txt"));
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), kTileListHeader);
    std::set<std::string> wanted;
    for (const Place& p : expected) wanted.insert(ListLine(c, p));
    EXPECT_EQ(std::set<std::string>(list.begin() + 1, list.end()), wanted);
    EXPECT_EQ(list.size(), expected.size() + 1);

    // The log names the grid, once.
    const std::string log = ReadFileBytes(save.file("G_log.txt"));
    EXPECT_NE(log.find(GridLogLine(c.Grid) + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("格網: "), log.rfind("格網: "));

    // Download on the project goes on from its own source, in its grid.
    RecordingView view;
    view.fields = f;
    JobController job(s, view, 50);
    RunOnce(job);
    EXPECT_TRUE(job.Resumed());
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    const std::vector<std::string> asked = served.Requests();
    EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()), UrisOf(c, expected));
    EXPECT_EQ(asked.size(), expected.size());
    EXPECT_EQ(StoredTiles(save.file("G/")), expected);
    for (const Place& p : expected)
      EXPECT_EQ(ReadFileBytes(TileFileName(save.file("G/"), p.first, p.second)), GridTiles::Picture(p.first, p.second));

    // A repair fetches exactly the tiles gone, at their grid addresses.
    const std::set<Place> gone{*expected.begin(), *expected.rbegin()};
    for (const Place& p : gone) fs::remove(TileFileName(save.file("G/"), p.first, p.second));
    const Result<RepairResult> repaired = RepairProject(project, ProjectWorkerConfig(project, s), nullptr, {});
    ASSERT_TRUE(repaired.has_value()) << repaired.error().Message;
    EXPECT_EQ(repaired->Tally.Counts.Stored, (long long)gone.size());
    const std::vector<std::string> after = served.Requests();
    EXPECT_EQ(std::set<std::string>(after.begin() + long(asked.size()), after.end()), UrisOf(c, gone));
    EXPECT_EQ(StoredTiles(save.file("G/")), expected);
  }
}

TEST(GridProject, ALevelOutsideTheGridIsRefusedNamingItsLevels) {
  TempDir save;
  const GridCase utm = Cases()[1];
  struct Row {
    TileMatrixSet Grid;
    std::string Zoom;
    std::string Message;
  };
  const std::vector<Row> rows{{TileMatrixSet{}, "31", kZoomRangeMessage},
                              {utm.Grid, "4", "縮放層級範圍 0 到 3 (格網 " + GridLabel(utm.Grid) + ")."},
                              {utm.Grid, "-1", "縮放層級範圍 0 到 3 (格網 " + GridLabel(utm.Grid) + ")."},
                              {Crs84Grid(), "24", "縮放層級範圍 0 到 23 (格網 " + GridLabel(Crs84Grid()) + ")."}};
  for (const Row& r : rows) {
    JobFields f = FieldsOf(utm, save, "L.vexa");
    f.Zoom = r.Zoom;
    const Result<PreparedJob> prep = PrepareJob(f, nullptr, nullptr, r.Grid);
    ASSERT_FALSE(prep.has_value()) << r.Zoom;
    EXPECT_EQ(prep.error().Message, r.Message);
  }
  // The last level of each grid is one.
  for (const auto& [grid, zoom] : {std::pair{utm.Grid, "3"}, std::pair{Crs84Grid(), "23"}}) {
    JobFields f = FieldsOf(utm, save, "L.vexa");
    f.Zoom = zoom;
    EXPECT_TRUE(PrepareJob(f, nullptr, nullptr, grid).has_value()) << zoom;
  }
}

TEST(GridProject, AProjectWhoseGridKeysAreDamagedIsRefusedAndNothingIsFetched) {
  const GridCase c = Cases()[1];
  const std::set<Place> expected = ExpectedTiles(c);
  GridTiles served(c, expected);
  TempDir save;
  AppSettings s;
  s.SV = served.Address();
  const JobFields f = FieldsOf(c, save, "D.vexa");
  MakeProject(c, f, served.Address(), c.Grid, s);
  const std::string project = save.file("D.vexa");
  std::string text = ReadFileBytes(project);
  const size_t at = text.find("GridCrs=EPSG:32651");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, 18, "GridCrs=EPSG:99999999");
  WriteWholeFile(project, text);

  const auto refused = [&](const std::string& message) {
    return message.rfind(std::string(kGridRefused) + project + "\n", 0) == 0;
  };
  const Result<ProjectInfo> opened = OpenProject(project);
  ASSERT_FALSE(opened.has_value());
  EXPECT_TRUE(refused(opened.error().Message)) << opened.error().Message;
  const Result<RepairResult> repaired = RepairProject(project, ProjectWorkerConfig(project, s), nullptr, {});
  ASSERT_FALSE(repaired.has_value());
  EXPECT_TRUE(refused(repaired.error().Message)) << repaired.error().Message;
  RecordingView view;
  view.fields = f;
  JobController job(s, view, 50);
  const PressOutcome pressed = job.Press();
  EXPECT_EQ(pressed.What, PressOutcome::Kind::Refused);
  EXPECT_TRUE(refused(pressed.Message)) << pressed.Message;
  EXPECT_TRUE(served.Requests().empty());
  EXPECT_TRUE(StoredTiles(save.file("D/")).empty());
}

TEST(GridProject, TilesAreSharedOnlyBetweenProjectsOfTheSameGrid) {
  const GridCase c = Cases()[0];
  const std::set<Place> expected = ExpectedTiles(c);
  GridTiles served(c, expected);
  TempDir save;
  AppSettings s;
  s.SV = "http://127.0.0.1:9/{z}/{x}/{y}.png";
  // The same tiles' numbers and squares, but a grid of another system's name and axis order.
  TileMatrixSet other = c.Grid;
  other.Id = "";
  other.Crs = "EPSG:4326";
  other.NorthFirst = true;
  ASSERT_NE(other, c.Grid);
  const JobFields first = FieldsOf(c, save, "A.vexa");
  MakeProject(c, first, served.Address(), c.Grid, s);
  RecordingView view;
  view.fields = first;
  JobController job(s, view, 50);
  RunOnce(job);
  ASSERT_EQ(served.Requests().size(), expected.size());

  struct Row {
    std::string Name;
    TileMatrixSet Grid;
    size_t Asked;  // of the source
  };
  for (const Row& r : {Row{"Same.vexa", c.Grid, 0}, Row{"Other.vexa", other, expected.size()}}) {
    SCOPED_TRACE(r.Name);
    const size_t before = served.Requests().size();
    const JobFields f = FieldsOf(c, save, r.Name);
    MakeProject(c, f, served.Address(), r.Grid, s);
    view.fields = f;
    RunOnce(job);
    EXPECT_EQ(served.Requests().size() - before, r.Asked);
    EXPECT_EQ(StoredTiles(save.file(r.Name.substr(0, r.Name.size() - 5) + "/")), expected);
    EXPECT_EQ(job.LastRun().Counts.Stored, (long long)expected.size());
  }
}

}  // namespace
