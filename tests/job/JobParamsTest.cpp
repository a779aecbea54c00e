/*
 * Tests PrepareJob, which turns a job's text fields into a PreparedJob, or into the first failing
 * check's message, and fills the save-path out-parameter along the way. The tests cover the order
 * of the checks and their messages, creating the folder and adding its trailing slash, the tile
 * range and the worker count it derives, and the zoom bounds. They also cover conversion errors,
 * the file names DeriveNames builds from folder and project, the list-file size text for the
 * largest grid, and the refusal of project names that would leave the folder.
 */
#include "TempDir.h"

#include "project/JobNames.h"
#include "job/JobController.h"
#include "project/JobParams.h"
#include "project/ListFile.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

using namespace quorvane;

namespace {

// Field order is left, right, top, bottom, zoom, threads, folder, project; the defaults describe a
// single point at zoom 13 with one thread, so each test changes only what it is testing.
JobFields Fields(const std::string& folder, std::string left = "121.5", std::string right = "121.5",
                 std::string top = "25", std::string bottom = "25") {
  return {left, right, top, bottom, "13", "1", folder, "Taipei"};
}

TEST(JobParams, ChecksRunInOrderAndTheFirstFailureIsTheMessage) {
  TempDir dir;
  // An empty message means the fields should be accepted. Each row passes the checks before the
  // one it trips: the second row has both right 200 and top 95 but reports only the right
  // longitude.
  const struct {
    const char *left, *right, *top, *bottom;
    const char* message;
  } cases[] = {
      {"190", "200", "25", "24", "左經度範圍 -180 到 180."},  // first failing check wins
      {"10", "200", "95", "24", "右經度範圍 -180 到 180."},
      {"10", "20", "95", "-95", "上緯度範圍 -90 到 90."},
      {"10", "20", "30", "-95", "下緯度範圍 -90 到 90."},
      {"10", "5", "30", "20", "左經度需要比右經度小!"},
      {"5", "10", "20", "30", "下緯度應該比上緯度小!"},
      {"nan", "10", "20", "10", "左經度範圍 -180 到 180."},  // NaN fails its range check
      {"5", "-NaN", "20", "10", "右經度範圍 -180 到 180."},
      {"5", "10", "inf", "10", "上緯度範圍 -90 到 90."},
      {"", "10", "20", "10", "經度或維度輸入失敗!"},  // no number at all
      {"5", "10", "20", "abc", "經度或維度輸入失敗!"},
      {"5", "10", " . ", "10", "經度或維度輸入失敗!"},
      {"180", "180", "-90", "-90", ""},  // bounds are allowed
      {"-180", "-180", "90", "90", ""},
      // The whole text is the number, blanks around it aside.
      {" 121.5 ", "121.5", "25e0", "\t25", ""},
      {"  121.5xyz", "121.5", "25e0", "25", "經度或維度輸入失敗!"},
      {"100,5", "121.5", "25", "24", "經度或維度輸入失敗!"},
      {"100", "121.5", "25", "24 N", "經度或維度輸入失敗!"},
      {"100", "121.5", "nan", "24", "上緯度範圍 -90 到 90."},
      {"100", "121.5", "nanny", "24", "經度或維度輸入失敗!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " " + c.right + " " + c.top + " " + c.bottom);
    std::string savePath;
    const Result<PreparedJob> p =
        PrepareJob(Fields(dir.path(), c.left, c.right, c.top, c.bottom), &savePath);
    // The message is read even on success and is expected empty there, so the message column alone
    // also decides whether a PreparedJob comes back.
    EXPECT_EQ(p.error().Message, c.message);
    EXPECT_EQ(p.has_value(), std::string(c.message).empty());
    // The out-parameter receives the folder whether the checks pass or fail.
    EXPECT_EQ(savePath, dir.path());
    if (p) {
      EXPECT_EQ(p->SavePath, dir.path());
    }
  }
}

TEST(JobParams, EmptyFolderIsReportedBeforeAnythingElse) {
  std::string savePath = "before";
  // Every coordinate here is bad too, yet the empty folder is reported first, and savePath is
  // overwritten with that empty folder.
  const Result<PreparedJob> p = PrepareJob(Fields("", "999", "x", "", ""), &savePath);
  EXPECT_EQ(p.error().Message, "請選取儲存圖像的路徑.");
  EXPECT_EQ(savePath, "");
}

TEST(JobParams, FolderIsCreatedOneLevelDeepAndGetsItsSlash) {
  TempDir dir;
  const std::string folder = dir.path() + "maps";
  std::string savePath;
  const Result<PreparedJob> made = PrepareJob(Fields(folder), &savePath);
  ASSERT_TRUE(made);
  // The slash is added only once the folder exists; in the failed case below, savePath keeps the
  // path as typed, without one.
  EXPECT_EQ(made->SavePath, folder + "/");
  EXPECT_EQ(savePath, folder + "/");
  EXPECT_TRUE(DirectoryExists(folder));

  const std::string deep = dir.path() + "no/such/parent";
  // The parent folders do not exist, so only a single missing level is made.
  const Result<PreparedJob> failed = PrepareJob(Fields(deep), &savePath);
  EXPECT_EQ(failed.error().Message, "建立目錄 " + deep + " 失敗.");
  EXPECT_EQ(savePath, deep);
  EXPECT_FALSE(DirectoryExists(deep));

  // A plain file already at that path counts as a failed creation too.
  const std::string file = dir.path() + "a-file";
  WriteWholeFile(file, "x");
  EXPECT_EQ(PrepareJob(Fields(file)).error().Message, "建立目錄 " + file + " 失敗.");
}

TEST(JobParams, TileRangeEdgesAndThreadCount) {
  TempDir dir;
  // At zoom 1 the world is 2 by 2 tiles, so the 64 requested workers are cut to the 4 tiles.
  JobFields world{"-180", "180", "85", "-85", "1", "64", dir.path(), "w"};
  const PreparedJob w = *PrepareJob(world);
  EXPECT_EQ(w.Range.MinX, 0);
  EXPECT_EQ(w.Range.MaxX, 1);
  EXPECT_EQ(w.Range.MinY, 0);
  EXPECT_EQ(w.Range.MaxY, 1);
  EXPECT_EQ(w.TileCount, 4);
  EXPECT_EQ(w.ThreadCount, 4);  // never more workers than tiles
  EXPECT_EQ(w.West, -180);
  EXPECT_EQ(w.East, 180);

  // A single point at zoom 13 is one tile, x 6860 and y 4683, so one worker.
  const PreparedJob point = *PrepareJob({"121.5", "121.5", "25", "25", "13", "64", dir.path(), "p"});
  EXPECT_EQ(point.Range.MinX, 6860);
  EXPECT_EQ(point.Range.MaxY, 4683);
  EXPECT_EQ(point.TileCount, 1);
  EXPECT_EQ(point.ThreadCount, 1);
}

// At zoom 19 the grid is 2^19 tiles a side, so 2^38 tiles for the world. The count is checked
// against 2^36 to show it does not wrap in 32 bits, and 8 workers stay 8.
TEST(JobParams, CountsBeyondThirtyTwoBitsKeepBetweenOneAndSixtyFourWorkers) {
  TempDir dir;
  // Zoom 19, the whole world: 2^38 tiles.
  const PreparedJob big = *PrepareJob({"-180", "179.9", "85", "-85", "19", "8", dir.path(), "b"});
  EXPECT_GT(big.TileCount, 1LL << 36);
  EXPECT_EQ(big.ThreadCount, 8);
  // A hand-edited thread count above the 64 slots, and one below 1.
  EXPECT_EQ(PrepareJob({"-180", "180", "85", "-85", "5", "100", dir.path(), "b"})->ThreadCount, 64);
  EXPECT_EQ(PrepareJob({"-180", "180", "85", "-85", "5", "0", dir.path(), "b"})->ThreadCount, 0);
  EXPECT_EQ(PrepareJob({"-180", "180", "85", "-85", "5", "-3", dir.path(), "b"})->ThreadCount, 0);
}

// These are thrown as EConvertError, not returned as a Result message, and the text quotes the
// offending input.
TEST(JobParams, ZoomOrThreadsThatAreNoNumberRaiseTheConversionError) {
  TempDir dir;
  JobFields f = Fields(dir.path());
  f.Zoom = "1x";
  try {
    (void)PrepareJob(f);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'1x' is not a valid integer value");
  }
  f.Zoom = "13";
  // An empty thread count is no number either, and throws.
  f.Threads = "";
  EXPECT_THROW(PrepareJob(f), EConvertError);
}

TEST(JobNames, DerivedFromFolderAndProjectName) {
  const struct {
    const char *project, *file, *base;
  } cases[] = {
      {"Taipei", "Taipei.vexa", "Taipei"},
      {"Taipei.vexa", "Taipei.vexa", "Taipei"},
      {"Taipei.VEXA", "Taipei.VEXA.vexa", "Taipei.VEXA"},  // case-sensitive
      {"", ".vexa", ""},
      {"a.b", "a.b.vexa", "a.b"},
  };
  for (const auto& c : cases) {
    // ".vexa" is stripped only in lower case, so "Taipei.VEXA" keeps it in its base name and gains
    // a second suffix. The log, list and tile-folder names are all built from that base.
    const JobNames n = DeriveNames("/maps/", c.project);
    EXPECT_EQ(n.ProjectFileName, c.file);
    EXPECT_EQ(n.BaseName, c.base);
    EXPECT_EQ(n.LogFileName, std::string(c.base) + "_log.txt");
    EXPECT_EQ(n.ProjectPath(), std::string("/maps/") + c.file);
    EXPECT_EQ(n.ListPath(), std::string("/maps/") + c.base + "_list.txt");
    EXPECT_EQ(n.TileFolder(), std::string("/maps/") + c.base + "/");
  }
}

}  // namespace

namespace {

TEST(JobParams, ZoomOutsideTheGridsLevelsIsRefusedAfterTheCoordinates) {
  TempDir dir;
  const struct {
    const char* zoom;
    const char* message;
  } cases[] = {
      {"0", ""}, {"1", ""}, {"30", ""},  // the whole world at zoom 0 is one tile
      {"31", "縮放層級範圍 0 到 30."},
      {"-1", "縮放層級範圍 0 到 30."},
      {"99", "縮放層級範圍 0 到 30."},
      {"2000000000", "縮放層級範圍 0 到 30."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    // The whole world is used, so every accepted zoom must give a non-empty tile range.
    JobFields f = Fields(dir.path(), "-180", "180", "85", "-85");
    f.Zoom = c.zoom;
    const Result<PreparedJob> p = PrepareJob(f);
    EXPECT_EQ(p.error().Message, c.message);
    if (p) {
      EXPECT_GE(p->Range.MaxX, p->Range.MinX);
      EXPECT_GE(p->Range.MaxY, p->Range.MinY);
    }
  }
  // A bad coordinate is still named first.
  JobFields f = Fields(dir.path(), "190");
  f.Zoom = "99";
  // The coordinates are checked before the zoom, so left 190 is reported although zoom 99 is out
  // of range as well.
  EXPECT_EQ(PrepareJob(f).error().Message, "左經度範圍 -180 到 180.");
}

}  // namespace

namespace {

// The question before a huge job tells the list file's size whole, even where it passes
// 64 bits (the whole grid of zoom 30), and the room check never sees a wrapped size.
TEST(JobParams, TheSizeQuestionOfTheWholeHighestZoomDoesNotWrap) {
  // 2^30 tiles a side gives 2^60 tiles, whose list size passes 64 bits. The question takes its
  // size from the long double TileListBytesExact, while TileListBytes stops at the largest
  // unsigned value, and the room check then throws.
  const int side = 1 << 30;
  const TileRange world{0, side - 1, 0, side - 1};
  EXPECT_EQ(HugeJobQuestion(world.Count(), TileListBytesExact(world)),
            "這個工作有 1152921504606846976 張圖像: 清單檔約 120869746757632.0 MB.\n"
            "確定要開始下載嗎?");
  EXPECT_EQ(TileListBytes(world), std::numeric_limits<unsigned long long>::max());
  TempDir dir;
  EXPECT_THROW(CheckRoomForTileList(dir.file("World_list.txt"), world), EInOutError);
  // Below 64 bits both tell the same exact size.
  const TileRange small{6860, 6861, 4683, 4683};
  EXPECT_EQ(TileListBytesExact(small), (long double)TileListBytes(small));
  // Two tiles are expected at 108 + 2*100 = 308 bytes.
  EXPECT_EQ(TileListBytes(small), 108u + 2 * 100u);
}

// A name that would put the project's files outside the chosen folder is refused, whoever
// starts the job (the window, the command line, the viewer's save).
TEST(JobParams, AProjectNameWithASlashOrTwoDotsIsRefused) {
  TempDir dir;
  // Any ".." is refused, not only a whole path part: "..vexa" and "x..y" fail as well.
  for (const std::string name : {"../escape", "a/b", "/abs", "..", "..vexa", "x..y", "sub/"}) {
    SCOPED_TRACE(name);
    JobFields f = Fields(dir.path(), "121.5", "121.5", "25", "25");
    f.Project = name;
    const Result<PreparedJob> p = PrepareJob(f);
    EXPECT_EQ(p.error().Message, std::string("專案名稱不可包含 \"/\" 或 \"..\": ") + name);
    EXPECT_FALSE(p.has_value());
  }
  // A leading dot, spaces, dots inside the name and an empty name all pass this check.
  for (const std::string name : {"Taipei", "Taipei.vexa", ".hidden", "台北 v1.2", ""}) {
    JobFields f = Fields(dir.path(), "121.5", "121.5", "25", "25");
    f.Project = name;
    EXPECT_EQ(PrepareJob(f).error().Message, "") << name;
  }
}

}  // namespace
