// How fetched tiles reach the tile folder: a user's read-only tile is left alone, a replaced
// tile keeps its mode, and nothing but tiles ever lies among them.
#include "EventWords.h"
#include "WorkerFixture.h"

#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"
#include "HeadlessJob.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvane;

namespace {

using Lines = std::vector<std::string>;

struct stat StatOf(const std::string& path) {
  // Zero-initialised, so a failed stat fails the test but hands back zeros rather than unset
  // fields.
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// Keeps the permission, set-id and sticky bits and drops the file-type bits.
mode_t ModeOf(const std::string& path) { return StatOf(path).st_mode & 07777; }

HeadlessJob::Params OneJob(const WorkerFixture& fx, TileRange r, int threads) {
  HeadlessJob::Params p;
  p.Range = r;
  p.Zoom = 13;
  p.ThreadCount = threads;
  p.SavePath = fx.save.path();
  p.BaseName = "job";
  // The job folder is made here because the tests write into it before the run.
  std::filesystem::create_directories(fx.save.path() + "job");
  return p;
}

AppSettings Direct(const WorkerFixture& fx) {
  AppSettings s;
  s.SV = fx.BaseUrl();
  s.SleepSeconds = 0;
  return s;
}

TEST(TileStore, AReadOnlyTileIsLeftAsItIsAndEndsTheWorker) {
  // 0444 and 0400 are both read-only to the owner.
  for (const mode_t mode : {mode_t(0444), mode_t(0400)}) {
    SCOPED_TRACE(mode);
    WorkerFixture fx;
    fx.StoreRange(10, 11, 20, 20, 13);
    fx.StartServer();
    auto p = OneJob(fx, {10, 11, 20, 20}, 1);
    const std::string folder = fx.save.path() + "job/";
    const std::string tile = TileFileName(folder, 10, 20);
    WriteWholeFile(tile, "the user's own tile");
    ASSERT_EQ(chmod(tile.c_str(), mode), 0);
    // The stat before the run is the baseline: inode, mode and owners must all come through
    // unchanged.
    const struct stat before = StatOf(tile);

    HeadlessJob job(Direct(fx));
    job.Run(p);

    // The worker reports that it cannot create the file and ends at once, so tile 11-20 is never
    // requested.
    EXPECT_EQ(job.Log(), (Lines{"Thread1 錯誤: Cannot create file " + tile + " (10-20.jpg)", "Thread1 完成."}));
    EXPECT_EQ(ReadWholeFile(tile), "the user's own tile");
    const struct stat after = StatOf(tile);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced by another file";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(fx.RequestedKeys(), Lines{TileKey({13, 10, 20})}) << "the worker went on";
    Lines names = FolderEntries(folder);
    // A .part entry may lie beside the tiles, but it must be empty.
    std::erase(names, ".part");
    EXPECT_EQ(names, Lines{"10_20.jpg"});
    EXPECT_TRUE(FolderEntries(folder + ".part").empty());
  }
}

TEST(TileStore, AReplacedTileKeepsItsModeAndANewOneFollowsTheUmask) {
  // umask can only be read by setting it, so it is set and at once restored; a new tile is then
  // expected at 0666 with the umask's bits cleared, for example 0644 under 022.
  const mode_t umaskNow = umask(022);
  umask(umaskNow);
  const struct {
    int mode;  // of the earlier tile; -1: none
    mode_t expected;
  } cases[] = {
      {0600, 0600}, {0640, 0640}, {0664, 0664}, {0604, 0604}, {-1, mode_t(0666 & ~umaskNow)},
  };
  WorkerFixture fx;
  for (int x = 0; x < int(std::size(cases)); ++x) fx.StoreTile(x, 0, 3);
  fx.StartServer();
  THttpClient client;
  for (int x = 0; x < int(std::size(cases)); ++x) {
    const auto& c = cases[x];
    SCOPED_TRACE(c.mode);
    // FetchTile is called directly here, so the tile lies in SavePath itself and not in a job
    // folder.
    const std::string tile = TileFileName(fx.save.path(), x, 0);
    if (c.mode >= 0) {
      WriteWholeFile(tile, "an earlier job's tile");
      ASSERT_EQ(chmod(tile.c_str(), mode_t(c.mode)), 0);
    }
    Lines lines;
    EXPECT_EQ(FetchTile(client, {{-1, x, 0}, fx.BaseUrl() + TileKey({3, x, 0}), TileKey({3, x, 0}), fx.save.path(), 1},
                        WordedAs([&](const std::string& l) { lines.push_back(l); })),
              FetchOutcome::Saved);
    EXPECT_EQ(ReadWholeFile(tile), WorkerFixture::TileBytes(x, 0, 3));
    EXPECT_EQ(ModeOf(tile), c.expected);
  }
}

TEST(TileStore, RootReplacingAnotherUsersTileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  WorkerFixture fx;
  fx.StoreTile(1, 1, 3);
  fx.StartServer();
  const std::string tile = TileFileName(fx.save.path(), 1, 1);
  WriteWholeFile(tile, "someone else's tile");
  // Gives the tile to other ids, which only root may do; the replacement must keep that owner,
  // that group and 0644.
  ASSERT_EQ(chown(tile.c_str(), 4321, 4322), 0);
  ASSERT_EQ(chmod(tile.c_str(), 0644), 0);
  THttpClient client;
  EXPECT_EQ(FetchTile(client, {{-1, 1, 1}, fx.BaseUrl() + TileKey({3, 1, 1}), TileKey({3, 1, 1}), fx.save.path(), 1},
                      EventFn{}),
            FetchOutcome::Saved);
  EXPECT_EQ(ReadWholeFile(tile), WorkerFixture::TileBytes(1, 1, 3));
  const struct stat st = StatOf(tile);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(TileStore, AJobLeavesNothingButTilesInTheTileFolder) {
  // Three columns of four rows: stored tiles, a missing one (404), a failing one (500) and
  // one an earlier job left, fetched by four workers.
  WorkerFixture fx;
  fx.StoreRange(10, 12, 20, 23, 13);
  // With its source removed, 11_21 is answered 404; the server is set to answer 12_22 with status
  // 500, and both still end as blank tiles.
  std::filesystem::remove(fx.served.file("tiles/" + TileKey({13, 11, 21}) + ".jpg"));
  fx.StartServer(TileKey({13, 12, 22}) + "$ status=500\n");
  auto p = OneJob(fx, {10, 12, 20, 23}, 4);
  const std::string folder = fx.save.path() + "job/";
  WriteWholeFile(TileFileName(folder, 10, 23), "an earlier job's tile");
  HeadlessJob job(Direct(fx));
  job.Run(p);
  EXPECT_EQ(job.RunningCount(), 0);
  // Every entry but .part must be a regular file named x_y.jpg, twelve in all for the 3 by 4
  // range, so no leftover from a failed or replaced fetch remains.
  const std::regex tileName("[0-9]+_[0-9]+\\.jpg");
  size_t tiles = 0;
  for (const auto& name : FolderEntries(folder)) {
    if (name == ".part") continue;
    EXPECT_TRUE(std::regex_match(name, tileName)) << name;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + name)) << name;
    ++tiles;
  }
  EXPECT_EQ(tiles, 12u);
  EXPECT_TRUE(FolderEntries(folder + ".part").empty());
  // The earlier job's tile has been replaced by the served one.
  EXPECT_EQ(ReadWholeFile(TileFileName(folder, 10, 23)), WorkerFixture::TileBytes(10, 23, 13));
  EXPECT_EQ(ReadWholeFile(TileFileName(folder, 11, 21)), BlankTileBytes());
  EXPECT_EQ(ReadWholeFile(TileFileName(folder, 12, 22)), BlankTileBytes());
}

}  // namespace
