// Projects in a grid that is not Web Mercator: a geographic grid (WorldCRS84Quad) and a UTM
// grid of 512-pixel tiles whose keys are those a sources list holds. The area stays in
// degrees; the tiles listed, asked for, stored, resumed and repaired are exactly those whose
// squares in the grid touch it (computed independently, GridProjects.h). A project whose grid
// keys are damaged is refused everywhere, and tiles are shared only between projects of the
// same grid.
#include "GridProjects.h"
#include "JobTestSupport.h"

#include "job/JobController.h"
#include "project/ProjectShape.h"
#include "project/ListFile.h"
#include "project/ProjectOpen.h"
#include "upkeep/ProjectRepair.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

using namespace jobtest;
using namespace gridtest;

void RunOnce(JobController& c) {
  c.Press();
  ASSERT_TRUE(WaitUntil([&] { return c.state() == JobController::State::Idle; }, 120000));
}

TEST(GridProject, NewRunResumeRepairFetchExactlyTheTilesTouchingTheAreaInTheGrid) {
  for (const GridCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const std::set<Place> expected = ExpectedTiles(c);
    ASSERT_FALSE(expected.empty());
    GridServer served(c, expected);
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
      EXPECT_EQ(ReadFileBytes(TileFileName(save.file("G/"), p.first, p.second)), GridServer::Picture(p.first, p.second));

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
  GridServer served(c, expected);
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
  GridServer served(c, expected);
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
