// A job whose area is a shape, driven as the window drives it, against the tile service:
// only the tiles touching the shape are listed, requested, counted, resumed, filled and
// repaired; the tiles of its bounding box outside it never are. A project whose shape file
// is gone or damaged is refused and nothing is fetched.
#include "JobTestSupport.h"
#include "TempDir.h"
#include "TileArea.h"
#include "TileServerProcess.h"

#include "area/AreaFile.h"
#include "area/TileCoverage.h"
#include "job/JobController.h"
#include "project/ListFile.h"
#include "project/NewJobFiles.h"
#include "project/ProjectFile.h"
#include "upkeep/ProjectRepair.h"
#include "project/ProjectShape.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"
#include "workers/WorkerConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

using namespace quorvane;

namespace {

using namespace jobtest;
namespace fs = std::filesystem;
using Place = std::pair<int, int>;

constexpr int kZoom = 7;
constexpr int kMinX = 20, kMaxX = 32, kMinY = 40, kMaxY = 52;

LonLat Centre(int x, int y) {
  return {double(TileXToLongitude(x + 0.5, kZoom)), double(TileYToLatitude(y + 0.5, kZoom))};
}

// A triangle with a hole, its corners on the centres of the box's corner tiles.
AreaShape Triangle() {
  AreaShape s;
  AreaPolygon p;
  p.Outer = {Centre(kMinX, kMinY), Centre(kMaxX, kMinY), Centre(kMinX, kMaxY)};
  p.Holes = {{Centre(22, 42), Centre(25, 42), Centre(25, 45), Centre(22, 45)}};
  s.Parts = {p};
  return s;
}

class ShapeView : public RecordingView {
public:
  std::shared_ptr<const AreaShape> shape;
  std::shared_ptr<const AreaShape> Shape() const override { return shape; }
};

struct ShapeJob {
  explicit ShapeJob(std::vector<std::string> serverArgs = {}) : server(std::move(serverArgs)) {
    s.SV = server.baseUrl();
    const TileArea a = AreaOfTiles(kMinX, kMaxX, kMinY, kMaxY, kZoom);
    view.fields = {a.Left, a.Right, a.Top, a.Bottom, std::to_string(kZoom), "3", save.path(), "Tri"};
    view.shape = std::make_shared<const AreaShape>(Triangle());
    const TileCoverage coverage(*view.shape, kZoom);
    for (int x = kMinX; x <= kMaxX; ++x)
      for (int y = kMinY; y <= kMaxY; ++y)
        (coverage.Contains({kZoom, x, y}) ? inside : outside).insert({x, y});
  }
  std::string Project() const { return save.file("Tri.vexa"); }
  std::string Tiles() const { return save.file("Tri/"); }
  std::set<Place> Asked(size_t from = 0) const {
    std::set<Place> asked;
    const auto requests = server.requests();
    for (size_t i = from; i < requests.size(); ++i)
      if (const auto t = ParseTileKey(requests[i].key)) asked.insert({t->X, t->Y});
    return asked;
  }
  std::set<Place> Stored() const {
    std::set<Place> stored;
    if (fs::exists(Tiles()))
      for (const auto& e : fs::directory_iterator(Tiles())) {
        int x = 0, y = 0;
        if (ParseTileFileName(e.path().filename().c_str(), x, y)) stored.insert({x, y});
      }
    return stored;
  }
  void RunOnce(JobController& c) {
    c.Press();
    ASSERT_TRUE(WaitUntil([&] { return c.state() == JobController::State::Idle; }, 120000));
  }

  TileServerProcess server;
  TempDir save;
  AppSettings s;
  ShapeView view;
  std::set<Place> inside, outside;
};

// The tiles a list file names, in its order.
std::vector<Place> Listed(const std::string& path) {
  std::vector<Place> listed;
  TStringList lines;
  lines.LoadFromFile(path);
  for (int i = 1; i < lines.Count(); ++i) {
    const std::string& line = lines.Lines[size_t(i)];
    int x = 0, y = 0;
    if (ParseTileFileName(line.substr(0, line.find(':')).c_str(), x, y)) listed.push_back({x, y});
  }
  return listed;
}

TEST(ShapeJob, FetchesListsAndCountsExactlyTheTilesTouchingTheShape) {
  ShapeJob j;
  ASSERT_GT(j.outside.size(), 40u) << "the box must hold tiles outside the shape";
  ASSERT_GT(j.inside.size(), 40u);
  JobController c(j.s, j.view, 50);
  j.RunOnce(c);
  EXPECT_EQ(j.view.messages, Lines{kJobDone});
  j.view.messages.clear();

  const long long inside = (long long)j.inside.size();
  EXPECT_EQ(j.Asked(), j.inside);
  EXPECT_EQ(j.server.requests().size(), j.inside.size()) << "a tile asked for twice";
  EXPECT_EQ(j.Stored(), j.inside);
  EXPECT_EQ(c.TileCount(), inside);
  EXPECT_EQ(c.LastRun().Counts.Stored, inside);
  EXPECT_EQ(c.LastRun().Done, inside);
  EXPECT_EQ(c.LastRun().Left, 0);
  EXPECT_EQ(c.CountText(), "總計圖片: " + std::to_string(inside));

  // The list holds the inside tiles in the walk's order, column by column from the south.
  std::vector<Place> walk;
  for (int x = kMinX; x <= kMaxX; ++x)
    for (int y = kMinY; y <= kMaxY; ++y)
      if (j.inside.count({x, y})) walk.push_back({x, y});
  EXPECT_EQ(Listed(j.save.file("Tri_list.txt")), walk);

  // The project names its shape, written beside it, which reads back to the same tiles.
  const std::string project = ReadFileBytes(j.Project());
  EXPECT_NE(project.find("\r\n[SHAPE]\r\nFile=Tri_area.geojson\r\n"), std::string::npos) << project;
  EXPECT_EQ(ProjectShapePath(j.Project()), j.save.file("Tri_area.geojson"));
  const auto again = LoadProjectCoverage(j.Project(), kZoom);
  ASSERT_TRUE(again.has_value()) << again.error().Message;
  EXPECT_EQ((*again)->CountIn({kMinX, kMaxX, kMinY, kMaxY}), inside);
  const std::string log = ReadFileBytes(j.save.file("Tri_log.txt"));
  EXPECT_NE(log.find("要下載的圖像總數: " + std::to_string(inside) + "\r\n"), std::string::npos);

  // Finished: Download again finds nothing to fetch, the outside tiles being none of it.
  const size_t before = j.server.requests().size();
  j.RunOnce(c);
  EXPECT_EQ(j.view.messages, Lines{kNothingToFetch});
  EXPECT_EQ(j.server.requests().size(), before);

  // Three inside tiles gone: the filling run fetches those three and nothing else.
  const std::vector<Place> gone(std::next(j.inside.begin(), 5), std::next(j.inside.begin(), 8));
  for (const Place& p : gone) fs::remove(TileFileName(j.Tiles(), p.first, p.second));
  j.RunOnce(c);
  EXPECT_TRUE(c.Filling());
  EXPECT_EQ(c.LastRun().Found, 3);
  EXPECT_EQ(j.Asked(before), std::set<Place>(gone.begin(), gone.end()));
  EXPECT_EQ(j.server.requests().size(), before + 3);

  // The repair: two more gone and a stray file outside; the look counts the inside tiles
  // only, fetches the two, and leaves the stray alone.
  const std::vector<Place> lost{*j.inside.begin(), *j.inside.rbegin()};
  for (const Place& p : lost) fs::remove(TileFileName(j.Tiles(), p.first, p.second));
  const Place stray = *j.outside.begin();
  WriteWholeFile(TileFileName(j.Tiles(), stray.first, stray.second), "");
  const size_t beforeRepair = j.server.requests().size();
  const Result<RepairResult> r = RepairProject(j.Project(), WorkerConfigOf(j.s), nullptr, {});
  ASSERT_TRUE(r.has_value()) << r.error().Message;
  EXPECT_EQ(r->Found.Tally.Total(), inside);
  EXPECT_EQ(r->Found.Tally.Missing, 2);
  EXPECT_EQ(r->Found.Tally.Empty, 0) << "the stray file outside was counted";
  EXPECT_EQ(r->Tally.Counts.Stored, 2);
  EXPECT_EQ(j.Asked(beforeRepair), std::set<Place>(lost.begin(), lost.end()));
  EXPECT_EQ(fs::file_size(TileFileName(j.Tiles(), stray.first, stray.second)), 0u);
  EXPECT_EQ(CountTileStates(j.Tiles(), {kMinX, kMaxX, kMinY, kMaxY}, "", nullptr, *again).Tally.Stored, inside);
}

TEST(ShapeJob, StoppedAndResumedFetchesTheRestAndNoOutsideTile) {
  TempDir rules;
  ShapeJob j({"--rules", TileServerProcess::writeRulesFile(rules.path(), "* delay=60\n")});
  JobController c(j.s, j.view, 50);
  c.Press();
  ASSERT_TRUE(WaitUntil([&] { return c.TilesDone() >= 12; }, 60000));
  c.Press();  // Stop
  ASSERT_TRUE(WaitUntil([&] { return c.state() == JobController::State::Idle; }, 60000));
  EXPECT_TRUE(c.LastRun().Stopped);
  const std::set<Place> first = j.Stored();
  const long long left = c.LastRun().Left;
  EXPECT_GT(left, 0);
  EXPECT_EQ((long long)first.size() + left, (long long)j.inside.size())
      << "what was left is the inside tiles not stored";
  const size_t asked = j.server.requests().size();

  // The view's shape is not the project's any more: the resume takes the project's own.
  j.view.shape = nullptr;
  j.RunOnce(c);
  EXPECT_TRUE(c.Resumed());
  EXPECT_FALSE(c.Filling());
  EXPECT_EQ(c.TileCount(), (long long)j.inside.size());
  EXPECT_EQ(c.LastRun().Left, 0);
  EXPECT_EQ(c.LastRun().Done, (long long)j.inside.size());
  EXPECT_EQ(j.Stored(), j.inside);
  EXPECT_EQ(j.Asked(), j.inside) << "a tile outside the shape was asked for";
  const std::set<Place> second = j.Asked(asked);
  for (const Place& p : first) EXPECT_EQ(second.count(p), 0u) << "stored tile " << p.first << "_" << p.second << " fetched again";
  EXPECT_EQ(c.LastRun().Counts.Stored, (long long)(j.inside.size() - first.size()));
  // Every worker is done by the saved positions: the next Download fills, it does not walk.
  const ResumeTable t = ReadResumePositions(j.Project(), 3);
  const auto coverage = LoadProjectCoverage(j.Project(), kZoom);
  ASSERT_TRUE(coverage.has_value());
  EXPECT_TRUE(AllWorkersDone(t, {kMinX, kMaxX, kMinY, kMaxY}, 3, coverage->get()));
  EXPECT_FALSE(AllWorkersDone(t, {kMinX, kMaxX, kMinY, kMaxY}, 3)) << "the rectangle's walk ends outside";
}

TEST(ShapeJob, AProjectWhoseShapeIsGoneOrDamagedIsRefusedAndNothingIsFetched) {
  ShapeJob j;
  {
    // Made, never run.
    const Result<PreparedJob> prep = PrepareJob(j.view.fields, nullptr, j.view.shape);
    ASSERT_TRUE(prep.has_value());
    WriteNewJobFiles(DeriveNames(prep->SavePath, "Tri"), j.view.fields, *prep);
  }
  const std::string area = j.save.file("Tri_area.geojson");
  const std::string kept = ReadFileBytes(area);
  const std::string projectBefore = ReadFileBytes(j.Project());
  const struct {
    const char* what;
    std::function<void()> damage;
    std::string says;
  } cases[] = {
      {"gone", [&] { fs::remove(area); }, "找不到範圍檔 " + area},
      {"damaged", [&] { WriteWholeFile(area, "{\"type\": \"FeatureCollection\", \"feat"); }, "無法讀取範圍檔 " + area},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    k.damage();
    j.view.messages.clear();
    JobController c(j.s, j.view, 50);
    j.RunOnce(c);
    ASSERT_EQ(j.view.messages.size(), 1u);
    EXPECT_EQ(j.view.messages[0].rfind(kShapeRefused + j.Project() + "\n", 0), 0u) << j.view.messages[0];
    EXPECT_NE(j.view.messages[0].find(k.says), std::string::npos) << j.view.messages[0];
    const Result<RepairResult> r = RepairProject(j.Project(), WorkerConfigOf(j.s), nullptr, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message.rfind(kShapeRefused, 0), 0u);
    EXPECT_TRUE(j.server.requests().empty());
    EXPECT_FALSE(fs::exists(j.Tiles()));
    EXPECT_EQ(ReadFileBytes(j.Project()), projectBefore);
  }
  // Put back, the project runs.
  WriteWholeFile(area, kept);
  JobController c(j.s, j.view, 50);
  j.RunOnce(c);
  EXPECT_EQ(j.Asked(), j.inside);
}

TEST(ShapeJob, AnotherThreadCountKeepsTheShapeAndWhatIsOnDisk) {
  ShapeJob j;
  JobController c(j.s, j.view, 50);
  j.RunOnce(c);
  const size_t before = j.server.requests().size();
  j.view.messages.clear();
  j.view.shape = nullptr;  // the project's own shape counts, not the view's
  j.view.fields.Threads = "5";
  j.RunOnce(c);
  EXPECT_EQ(j.view.questions.size(), 1u);
  const std::string project = ReadFileBytes(j.Project());
  EXPECT_NE(project.find("\r\nThreadCount=5\r\n"), std::string::npos);
  EXPECT_NE(project.find("\r\n[SHAPE]\r\nFile=Tri_area.geojson\r\n"), std::string::npos) << project;
  EXPECT_EQ(j.view.messages, Lines{kNothingToFetch});
  EXPECT_EQ(j.server.requests().size(), before);
  // Finished by the new count's positions: a tile gone is filled, nothing else walked.
  const Place gone = *std::next(j.inside.begin(), 11);
  fs::remove(TileFileName(j.Tiles(), gone.first, gone.second));
  j.RunOnce(c);
  EXPECT_TRUE(c.Filling());
  EXPECT_EQ(j.Asked(before), std::set<Place>{gone});
}

}  // namespace
