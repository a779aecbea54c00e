// A job's walk looks at each tile's file once before asking for it: a whole picture in place
// is passed as finished, with no request and no write; anything else is fetched.
#include "JobTestSupport.h"
#include "TempDir.h"
#include "TileArea.h"
#include "WorkerFixture.h"

#include "job/JobController.h"
#include "run/WorkerLines.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

using namespace quorvane;

namespace {

using namespace jobtest;
namespace fs = std::filesystem;

constexpr int kZoom = 9, kMinX = 100, kMaxX = 105, kMinY = 200, kMaxY = 204;  // 30 tiles

TEST(WholeOnDisk, AWalkAsksOnlyForTilesNotWholeOnDisk) {
  WorkerFixture fx;
  fx.StoreRange(kMinX, kMaxX, kMinY, kMaxY, kZoom);
  fx.StartServer();
  const std::string folder = fx.save.file("Seeded/");
  fs::create_directories(folder);
  const std::string whole = WorkerFixture::TileBytes(100, 200, kZoom);
  // What lies in a place before the job, and whether the job asks for it.
  const struct {
    int x, y;
    const char* what;
    std::string bytes;
    bool asked;
  } cases[] = {
      {100, 200, "the tile, whole", whole, false},
      {101, 203, "another whole picture: kept as it is", WorkerFixture::TileBytes(7, 7, kZoom), false},
      {102, 201, "a PNG, whole", std::string("\x89PNG\r\n\x1A\n", 8) + "body" + std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12), false},
      {103, 202, "cut short", whole.substr(0, whole.size() - 2), true},
      {104, 203, "empty", "", true},
      {105, 204, "the blank picture", BlankTileBytes(), true},
      {100, 204, "an HTML page", "<html><body>login</body></html>", true},
  };
  std::map<std::string, const char*> placed;  // key -> what
  for (const auto& c : cases) {
    const std::string path = TileFileName(folder, c.x, c.y);
    WriteWholeFile(path, c.bytes);
    placed[TileKey({kZoom, c.x, c.y})] = c.what;
  }
  std::map<std::string, ino_t> inodes;
  for (const auto& c : cases)
    if (!c.asked) inodes[c.what] = Inode(TileFileName(folder, c.x, c.y));

  AppSettings s;
  s.SV = fx.BaseUrl();
  RecordingView view;
  const TileArea a = AreaOfTiles(kMinX, kMaxX, kMinY, kMaxY, kZoom);
  view.fields = {a.Left, a.Right, a.Top, a.Bottom, std::to_string(kZoom), "3", fx.save.path(), "Seeded.vexa"};
  JobController c(s, view, 50);
  c.Press();
  ASSERT_TRUE(WaitUntil([&] { return c.state() == JobController::State::Idle; }, 60000));

  // Every place not whole before is asked once; the whole ones never.
  std::multiset<std::string> asked;
  for (const std::string& key : fx.RequestedKeys()) asked.insert(key);
  std::multiset<std::string> expected;
  for (int x = kMinX; x <= kMaxX; ++x)
    for (int y = kMinY; y <= kMaxY; ++y) expected.insert(TileKey({kZoom, x, y}));
  for (const auto& cs : cases)
    if (!cs.asked) expected.erase(TileKey({kZoom, cs.x, cs.y}));
  EXPECT_EQ(asked, expected);
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.what);
    const std::string path = TileFileName(folder, cs.x, cs.y);
    if (cs.asked) {
      EXPECT_EQ(ReadFileBytes(path), WorkerFixture::TileBytes(cs.x, cs.y, kZoom));
    } else {
      EXPECT_EQ(ReadFileBytes(path), cs.bytes);
      EXPECT_EQ(Inode(path), inodes[cs.what]);
    }
  }

  // Counted apart from the stored ones; the job's count and its end as ever.
  const RunTally& t = c.LastRun();
  EXPECT_EQ(t.Counts.AlreadyThere, 3);
  EXPECT_EQ(t.Counts.Stored, 27);
  EXPECT_EQ(t.Done, 30);
  EXPECT_EQ(c.TileCount(), 30);
  const std::string summary = RunSummaryLine(t);
  EXPECT_TRUE(summary == ("本次: 儲存 27 張, 已在磁碟上 3 張, 空圖像 0 張, 等待 0 次, 剩下 0 張")) << summary;
  const Lines log = SplitLines(ReadFileBytes(fx.save.file("Seeded_log.txt")));
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.ends_with("  ->已在磁碟上"); }), 3);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.ends_with("  ->ok!"); }), 27);
}

// A tile folder that the start itself makes has nothing to pass (it is not looked at): every
// tile is asked for once and stored, the log and the counts as ever.
TEST(WholeOnDisk, AJobInAFolderItMakesAsksForEveryTileOnce) {
  WorkerFixture fx;
  fx.StoreRange(kMinX, kMaxX, kMinY, kMaxY, kZoom);
  fx.StartServer();
  const std::string folder = fx.save.file("Fresh/");
  ASSERT_FALSE(fs::exists(folder));
  AppSettings s;
  s.SV = fx.BaseUrl();
  RecordingView view;
  const TileArea a = AreaOfTiles(kMinX, kMaxX, kMinY, kMaxY, kZoom);
  view.fields = {a.Left, a.Right, a.Top, a.Bottom, std::to_string(kZoom), "4", fx.save.path(), "Fresh.vexa"};
  JobController c(s, view, 50);
  c.Press();
  ASSERT_TRUE(WaitUntil([&] { return c.state() == JobController::State::Idle; }, 60000));

  std::multiset<std::string> asked, expected;
  for (const std::string& key : fx.RequestedKeys()) asked.insert(key);
  for (int x = kMinX; x <= kMaxX; ++x)
    for (int y = kMinY; y <= kMaxY; ++y) {
      expected.insert(TileKey({kZoom, x, y}));
      EXPECT_EQ(ReadFileBytes(TileFileName(folder, x, y)), WorkerFixture::TileBytes(x, y, kZoom)) << x << "-" << y;
    }
  EXPECT_EQ(asked, expected);
  const RunTally& t = c.LastRun();
  EXPECT_EQ(t.Counts.AlreadyThere, 0);
  EXPECT_EQ(t.Counts.Stored, 30);
  EXPECT_EQ(t.Done, 30);
  const Lines log = SplitLines(ReadFileBytes(fx.save.file("Fresh_log.txt")));
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.ends_with("  ->ok!"); }), 30);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.ends_with("  ->已在磁碟上"); }), 0);
}

// The tile folder is the same whatever the zoom or source: tiles a replaced project left
// are passed only when they are of the new job's zoom and source.
TEST(WholeOnDisk, TilesOfAReplacedProjectOfAnotherZoomOrSourceAreFetched) {
  const struct {
    const char* what;
    int zoom;
    bool otherSource;
    int maxX;             // the second job's east column
    bool projectRemoved;  // the old project file deleted by hand: only its facts tell
    bool passed;          // the first job's tiles passed
  } cases[] = {
      {"another zoom", kZoom + 1, false, kMaxX, false, false},
      // (A wider area: the same fields are the same project, run from its own source.)
      {"another source", kZoom, true, kMaxX + 1, false, false},
      {"another zoom, the project file gone", kZoom + 1, false, kMaxX, true, false},
      {"another source, the project file gone", kZoom, true, kMaxX + 1, true, false},
      {"the same zoom and source, a wider area", kZoom, false, kMaxX + 1, false, true},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.what);
    WorkerFixture fx;
    fx.StoreRange(kMinX, kMaxX + 1, kMinY, kMaxY, kZoom);
    fx.StoreRange(kMinX, kMaxX, kMinY, kMaxY, kZoom + 1);
    fx.StartServer();
    AppSettings s;
    s.SV = fx.BaseUrl();
    RecordingView view;
    const TileArea a = AreaOfTiles(kMinX, kMaxX, kMinY, kMaxY, kZoom);
    view.fields = {a.Left, a.Right, a.Top, a.Bottom, std::to_string(kZoom), "3", fx.save.path(), "Again.vexa"};
    {
      JobController first(s, view, 50);
      first.Press();
      ASSERT_TRUE(WaitUntil([&] { return first.state() == JobController::State::Idle; }, 60000));
      ASSERT_EQ(first.LastRun().Counts.Stored, 30);
    }
    const size_t askedBefore = fx.RequestedKeys().size();
    if (cs.projectRemoved) fs::remove(fx.save.file("Again.vexa"));

    if (cs.otherSource) {
      const std::string from = "v=20", to = "v=21";
      ASSERT_NE(s.SV.find(from), std::string::npos);
      s.SV.replace(s.SV.find(from), from.size(), to);
    }
    const TileArea b = AreaOfTiles(kMinX, cs.maxX, kMinY, kMaxY, cs.zoom);
    view.fields = {b.Left, b.Right, b.Top, b.Bottom, std::to_string(cs.zoom), "3", fx.save.path(), "Again.vexa"};
    JobController second(s, view, 50);
    second.Press();
    ASSERT_TRUE(WaitUntil([&] { return second.state() == JobController::State::Idle; }, 60000));

    const std::vector<std::string> all = fx.RequestedKeys();
    const std::multiset<std::string> asked(all.begin() + long(askedBefore), all.end());
    std::multiset<std::string> expected;
    for (int x = kMinX; x <= cs.maxX; ++x)
      for (int y = kMinY; y <= kMaxY; ++y)
        if (!cs.passed || x > kMaxX) expected.insert(TileKey({cs.zoom, x, y}));
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(second.LastRun().Counts.AlreadyThere, cs.passed ? 30 : 0);
    const std::string folder = fx.save.file("Again/");
    for (int x = kMinX; x <= cs.maxX; ++x)
      for (int y = kMinY; y <= kMaxY; ++y)
        EXPECT_EQ(ReadFileBytes(TileFileName(folder, x, y)), WorkerFixture::TileBytes(x, y, cs.zoom)) << x << "-" << y;
  }
}

// The line and the count of a tile passed because it was whole on disk.
TEST(WholeOnDisk, APassedTileHasItsOwnLineAndCount) {
  const WorkerEvent there{2, Tile{13, 5, 6}, "k", event::Stored{9, true, false, true}};
  EXPECT_EQ(WorkerEventLines(there), (Lines{"Thread2:seq=9, file=5-6.jpg  ->已在磁碟上"}));
  EXPECT_EQ(WorkerEventLines(there, kRepairLines), Lines{});
  RunTally t;
  CountEvent(t, there);
  CountEvent(t, WorkerEvent{1, Tile{13, 5, 7}, "k", event::Stored{3, true, false, false}});
  EXPECT_EQ(t.Counts.Stored, 1);
  EXPECT_EQ(t.Counts.AlreadyThere, 1);
  EXPECT_EQ(RunSummaryLine(t), "本次: 儲存 1 張, 已在磁碟上 1 張, 空圖像 0 張, 等待 0 次, 剩下 0 張");
  // Not a problem: the box at the end says only that the job is done.
  EXPECT_EQ(CompletionMessage(t), kJobDone);
}

}  // namespace
