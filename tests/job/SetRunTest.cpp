// A set's order and its one progress, which tiles the estimate samples, and the estimate's
// words.
#include "TempDir.h"

#include "job/JobEstimate.h"
#include "project/ProjectFile.h"
#include "project/ProjectSet.h"
#include "job/SetRun.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

TEST(SetRun, OneProgressOverTheProjectsInOrder) {
  SetRun run({{"a_z12.vexa", 10}, {"a_z13.vexa", 20}, {"a_z14.vexa", 5}});
  EXPECT_EQ(run.Total(), 35);
  const struct {
    size_t projectsEnded;
    long long left;  // of the current project
    long long done;
  } cases[] = {
      {0, 10, 0},   // nothing yet
      {0, 4, 6},    // inside the first
      {0, 0, 10},   // the first complete
      {1, 20, 10},  // the second starts: the first counts whole
      {1, 7, 23},
      {1, -3, 30},  // a count past the project's own is held to it
      {1, 99, 10},
      {2, 5, 30},
      {2, 0, 35},
      {3, 0, 35},  // finished
  };
  for (const auto& c : cases) {
    SetRun at = run;
    for (size_t i = 0; i < c.projectsEnded; ++i) at.Next();
    EXPECT_EQ(at.Current(), c.projectsEnded);
    EXPECT_EQ(at.Finished(), c.projectsEnded == 3);
    EXPECT_EQ(at.Done(c.left), c.done) << c.projectsEnded << " ended, " << c.left << " left";
  }
  SetRun done = run;
  for (int i = 0; i < 5; ++i) done.Next();
  EXPECT_EQ(done.Current(), 3u);
}

// The one go-on rule of the window's and the command line's set runs, and what the set's
// tally says when it ends.
TEST(SetRun, GoesOnAfterARunThatEndedByItselfOrAProjectWithNothingToFetch) {
  const auto ran = [](auto change) {
    MemberEnd end;
    end.Ran = true;
    end.Run.Workers = 2;
    change(end);
    return end;
  };
  const struct {
    const char* what;
    MemberEnd end;
    bool goesOn;
  } cases[] = {
      {"finished", ran([](MemberEnd&) {}), true},
      {"finished with failed tiles", ran([](MemberEnd& e) { e.Run.Failed = 3; e.Run.Left = 3; }), true},
      {"one of two workers refused", ran([](MemberEnd& e) { e.Run.Refused = 1; }), true},
      {"every worker refused", ran([](MemberEnd& e) { e.Run.Refused = 2; }), false},
      {"no answer", ran([](MemberEnd& e) { e.Run.NoAnswer = "圖源沒有回應"; }), false},
      {"stopped", ran([](MemberEnd& e) { e.Run.Stopped = true; }), false},
      {"end not saved", ran([](MemberEnd& e) { e.Saved = false; }), false},
      {"nothing to fetch", MemberEnd{false, true, true, {}}, true},
      {"start refused or declined", MemberEnd{false, false, true, {}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SetRun::GoesOn(c.end), c.goesOn) << c.what;
    SetRun run({{"a_z12.vexa", 10}, {"a_z13.vexa", 20}, {"a_z14.vexa", 5}});
    EXPECT_EQ(run.Ended(c.end), c.goesOn) << c.what;
    EXPECT_EQ(run.Current(), c.goesOn ? 1u : 0u) << c.what;
    EXPECT_EQ(run.AnyRun(), c.end.Ran) << c.what;
    // A run that ends the set leaves the projects after it whole; a start that went
    // nowhere counts nothing.
    const long long left = c.end.Run.Left + (c.end.Ran && !c.goesOn ? 25 : 0);
    EXPECT_EQ(run.Tally().Left, left) << c.what;
  }
}

TEST(SetRun, ItsTallyAddsTheRunsUpAndAStopBetweenProjectsLeavesTheRest) {
  SetRun run({{"a_z12.vexa", 10}, {"a_z13.vexa", 20}, {"a_z14.vexa", 5}});
  MemberEnd first;
  first.Ran = true;
  first.Run.Counts.Stored = 9;
  first.Run.Failed = 1;
  first.Run.Done = 10;
  ASSERT_TRUE(run.Ended(first));
  EXPECT_EQ(run.DoneBefore(), 10);
  ASSERT_TRUE(run.Ended(MemberEnd{false, true, true, {}}));  // the second had nothing left
  EXPECT_EQ(run.DoneBefore(), 30);
  SetRun stopped = run;
  stopped.StopBetween();  // the third, up next, has not started
  EXPECT_TRUE(stopped.Tally().Stopped);
  EXPECT_EQ(stopped.Tally().Left, 5);
  EXPECT_EQ(stopped.Tally().Counts.Stored, 9);
  EXPECT_EQ(stopped.Tally().Failed, 1);
  MemberEnd last;
  last.Ran = true;
  last.Run.Counts.Stored = 5;
  ASSERT_TRUE(run.Ended(last));
  EXPECT_TRUE(run.Finished());
  EXPECT_EQ(run.Tally().Counts.Stored, 14);
}

TEST(SetRun, OpensTheSetsProjectsWithTheirTileCountsOrSaysWhichCannotBe) {
  TempDir dir;
  WriteNewProjectFile(dir.file("T_z12.vexa"), {"121.5", "121.6", "25.1", "25", "12", "2", dir.path(), "T_z12"}, 12,
                      {3429, 3431, 2340, 2341}, 2);
  WriteNewProjectFile(dir.file("T_z13.vexa"), {"121.5", "121.6", "25.1", "25", "13", "2", dir.path(), "T_z13"}, 13,
                      {6858, 6861, 4681, 4683}, 2);
  ASSERT_TRUE(WriteProjectSet(dir.file("T.vexaset"), {"T_z12.vexa", "T_z13.vexa"}));
  const Result<SetRun> run = SetRun::Open(dir.file("T.vexaset"));
  ASSERT_TRUE(run) << run.error().Message;
  ASSERT_EQ(run->Members().size(), 2u);
  EXPECT_EQ(run->Members()[0].Path, dir.file("T_z12.vexa"));
  EXPECT_EQ(run->Members()[0].Tiles, 6);
  EXPECT_EQ(run->Members()[1].Tiles, 12);
  EXPECT_EQ(run->Total(), 18);

  WriteWholeFile(dir.file("T_z13.vexa"), "no project");
  const Result<SetRun> broken = SetRun::Open(dir.file("T.vexaset"));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().Message.starts_with(dir.file("T_z13.vexa") + ": ")) << broken.error().Message;
  EXPECT_FALSE(SetRun::Open(dir.file("none.vexaset")));
}

// A set naming one project twice (its name again, or a link to it) would be estimated, run
// and refreshed twice: every program that reads the set refuses it, naming both places; a
// set of distinct projects, one of them a link to a project elsewhere, is read as ever.
TEST(ProjectSetRead, OneProjectListedTwiceIsRefused) {
  TempDir dir, elsewhere;
  const JobFields fields{"121.5", "121.6", "25.1", "25", "12", "2", dir.path(), "T_z12"};
  WriteNewProjectFile(dir.file("T_z12.vexa"), fields, 12, {3429, 3431, 2340, 2341}, 2);
  WriteNewProjectFile(dir.file("T_z13.vexa"), fields, 13, {6858, 6861, 4681, 4683}, 2);
  WriteNewProjectFile(elsewhere.file("O.vexa"), fields, 14, {13716, 13717, 9362, 9363}, 2);
  std::filesystem::create_symlink(dir.file("T_z12.vexa"), dir.file("Link.vexa"));
  std::filesystem::create_symlink(elsewhere.file("O.vexa"), dir.file("Other.vexa"));
  const struct {
    std::vector<std::string> names;
    int again, first;  // 1-based places of the repeat and of the first listing; 0: no repeat
  } cases[] = {
      {{"T_z12.vexa", "T_z13.vexa"}, 0, 0},
      {{"T_z12.vexa", "T_z12.vexa"}, 2, 1},
      {{"T_z13.vexa", "T_z12.vexa", "T_z13.vexa"}, 3, 1},
      {{"T_z12.vexa", "T_z13.vexa", "Link.vexa"}, 3, 1},
      {{"Link.vexa", "T_z12.vexa"}, 2, 1},
      {{"T_z12.vexa", "Other.vexa", "T_z13.vexa"}, 0, 0},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const std::string& n : c.names) label += n + " ";
    SCOPED_TRACE(label);
    ASSERT_TRUE(WriteProjectSet(dir.file("T.vexaset"), c.names));
    const Result<ProjectSet> set = ReadProjectSet(dir.file("T.vexaset"));
    const Result<SetRun> run = SetRun::Open(dir.file("T.vexaset"));
    if (c.again == 0) {
      ASSERT_TRUE(set) << set.error().Message;
      ASSERT_TRUE(run) << run.error().Message;
      EXPECT_EQ(set->ProjectPaths.size(), c.names.size());
      EXPECT_EQ(run->Members().size(), c.names.size());
      continue;
    }
    ASSERT_FALSE(set);
    ASSERT_FALSE(run);
    const std::string expected = "專案組 " + dir.file("T.vexaset") + " 的第 " + std::to_string(c.again) +
                                 " 個專案與第 " + std::to_string(c.first) + " 個是同一個專案: " +
                                 dir.file(c.names[size_t(c.again - 1)]);
    EXPECT_EQ(set.error().Message, expected);
    EXPECT_EQ(run.error().Message, expected);
  }
}

PreparedJob RectangleJob(int zoom, TileRange range) {
  PreparedJob job;
  job.Zoom = zoom;
  job.Range = range;
  job.TileCount = range.Count();
  return job;
}

TEST(EstimateSample, SpreadOverEveryZoomByItsShareNeverTwiceNeverOutside) {
  const std::vector<PreparedJob> jobs = {RectangleJob(12, {10, 11, 20, 21}),    // 4 tiles
                                         RectangleJob(13, {20, 23, 40, 43}),    // 16
                                         RectangleJob(14, {40, 49, 80, 87})};   // 80
  const struct {
    int count;
    size_t expected;
    std::vector<size_t> perZoom;
  } cases[] = {
      {20, 20, {1, 3, 16}},
      {100, 100, {4, 16, 80}},  // every tile once
      {500, 100, {4, 16, 80}},  // never more than there are
      {1, 1, {0, 0, 1}},        // the middle of the whole
      {0, 0, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const std::vector<Tile> tiles = SampleTilesOf(jobs, c.count);
    EXPECT_EQ(tiles.size(), c.expected);
    EXPECT_EQ(std::set<Tile>(tiles.begin(), tiles.end()).size(), tiles.size());
    std::vector<size_t> perZoom(3);
    for (const Tile& t : tiles) {
      ASSERT_GE(t.Zoom, 12);
      ASSERT_LE(t.Zoom, 14);
      const TileRange& r = jobs[t.Zoom - 12].Range;
      EXPECT_TRUE(t.X >= r.MinX && t.X <= r.MaxX && t.Y >= r.MinY && t.Y <= r.MaxY) << t.X << "," << t.Y;
      ++perZoom[t.Zoom - 12];
    }
    EXPECT_EQ(perZoom, c.perZoom);
  }
  // Over the columns of the area, not down its first one.
  std::set<int> columns;
  for (const Tile& t : SampleTilesOf({jobs[2]}, 20)) columns.insert(t.X);
  EXPECT_EQ(columns.size(), 10u);
}

TEST(EstimateSample, OfAShapeOnlyItsTiles) {
  // A triangle: half of its bounding box's tiles are outside it.
  AreaShape shape;
  shape.Parts.push_back({{{121.0, 24.0}, {122.0, 24.0}, {121.0, 25.0}}, {}});
  const int zoom = 12;
  auto coverage = std::make_shared<const TileCoverage>(shape, zoom);
  PreparedJob job;
  job.Zoom = zoom;
  job.Range = {LongitudeToTileX(121.0, zoom), LongitudeToTileX(122.0, zoom), LatitudeToTileY(24.0, zoom),
               LatitudeToTileY(25.0, zoom)};
  job.Coverage = coverage;
  job.TileCount = coverage->CountIn(job.Range);
  ASSERT_LT(job.TileCount, job.Range.Count() * 3 / 4);
  for (const int count : {20, 1000000}) {
    const std::vector<Tile> tiles = SampleTilesOf({job}, count);
    EXPECT_EQ((long long)tiles.size(), std::min<long long>(count, job.TileCount));
    EXPECT_EQ(std::set<Tile>(tiles.begin(), tiles.end()).size(), tiles.size());
    for (const Tile& t : tiles) EXPECT_TRUE(coverage->Contains(t)) << t.X << "," << t.Y;
  }
}

TEST(EstimateWords, SayWhereTheBytesComeFromAndWhetherTheyFit) {
  JobEstimate sampled;
  sampled.Zooms = {{12, 6}, {13, 16}};
  sampled.Tiles = 22;
  sampled.Sampled = 20;
  sampled.BytesPerTile = 2048;
  sampled.Bytes = 22 * 2048;
  sampled.RequestsPerSecond = 2;
  sampled.SecondsAtRate = 11;
  sampled.SecondsMeasured = 3725;
  sampled.Threads = 4;
  sampled.FreeBytes = 1 << 20;
  EXPECT_EQ(EstimateLines(sampled),
            (std::vector<std::string>{"縮放 12: 6 張", "縮放 13: 16 張", "共 22 張",
                                      "預估大小: 44.0 KB (取樣 20 張, 平均每張 2.0 KB)",
                                      "依圖源的請求速率 (每秒 2 次): 約 0:00:11",
                                      "依取樣的速度 (4 個執行緒): 約 1:02:05", "儲存資料夾可用空間: 1.0 MB"}));
  JobEstimate blank = sampled;
  blank.Sampled = 0;
  blank.FromBlankSize = true;
  blank.BytesPerTile = 4283;
  blank.Bytes = 22 * 4283;
  blank.RequestsPerSecond = 0;
  blank.SecondsAtRate = -1;
  blank.SecondsMeasured = -1;
  blank.FreeBytes = 1000;
  EXPECT_TRUE(blank.ExceedsFreeSpace());
  EXPECT_EQ(EstimateLines(blank),
            (std::vector<std::string>{"縮放 12: 6 張", "縮放 13: 16 張", "共 22 張",
                                      "預估大小: 92.0 KB (圖源沒有回應圖像, 以空白圖像的大小 4.2 KB 計算)",
                                      "依圖源的請求速率: 圖源沒有限制速率", "依取樣的速度: 沒有取樣",
                                      "儲存資料夾可用空間: 1000 B", "預估大小超過儲存資料夾的可用空間!"}));
  blank.FreeBytes.reset();
  EXPECT_FALSE(blank.ExceedsFreeSpace());
  EXPECT_EQ(EstimateLines(blank).back(), "儲存資料夾可用空間: 不明");
  EXPECT_EQ(NoRoomText(blank, "/data/"), "磁碟空間不足: 預估需要 92.0 KB, /data/ 只剩 0 B 可用. 仍要開始請加上 --force.");
}

// Counted but not yet sampled: the counts and what the source's rate tells, the size said
// to be on its way, never a guessed one; the two parts make the whole.
TEST(EstimateWords, ACountAloneSaysItsSizeIsBeingSampled) {
  JobEstimate counted;
  counted.Zooms = {{12, 6}, {13, 16}};
  counted.Tiles = 22;
  counted.RequestsPerSecond = 2;
  counted.SecondsAtRate = 11;
  counted.Threads = 4;
  counted.FreeBytes = 1 << 20;
  EXPECT_FALSE(counted.Measured());
  EXPECT_EQ(CountLines(counted), (std::vector<std::string>{"縮放 12: 6 張", "縮放 13: 16 張", "共 22 張"}));
  EXPECT_EQ(SizeLines(counted),
            (std::vector<std::string>{"預估大小: 正在向圖源取樣...", "依圖源的請求速率 (每秒 2 次): 約 0:00:11",
                                      "依取樣的速度: 正在向圖源取樣...", "儲存資料夾可用空間: 1.0 MB"}));
  for (const JobEstimate& e : {counted, [&] {
         JobEstimate sampled = counted;
         sampled.Sampled = 3;
         sampled.BytesPerTile = 1000;
         sampled.Bytes = 22000;
         return sampled;
       }()}) {
    std::vector<std::string> both = CountLines(e);
    for (const std::string& line : SizeLines(e)) both.push_back(line);
    EXPECT_EQ(EstimateLines(e), both);
  }
}

TEST(EstimateWords, OnlyAJobThatCouldOutgrowTheDiskIsSampled) {
  JobEstimate e;
  e.Tiles = 100;
  EXPECT_FALSE(MayExceedFreeSpace(e));  // free space unknown: nothing to compare
  e.FreeBytes = 100 * (unsigned long long)kLargestTileBytes;
  EXPECT_FALSE(MayExceedFreeSpace(e));
  e.FreeBytes = *e.FreeBytes - 1;
  EXPECT_TRUE(MayExceedFreeSpace(e));
}

}  // namespace

// A path is put into a message as it is, even one that looks like a placeholder.
TEST(ProjectSetFile, AnInvalidNameIsSaidWithThePathAsItIs) {
  TempDir dir;
  const std::string folder = dir.file("a%1b%2/");
  std::filesystem::create_directories(folder);
  const std::string path = folder + "S.vexaset";
  std::ofstream(path) << "[SET]\nCount=1\nProject1=../x.vexa\n";
  const Result<ProjectSet> set = ReadProjectSet(path);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().Message, "專案組 " + path + " 的第 1 個專案名稱無效");
}
