#include "tiles/TileFileRead.h"

#include "HostileTiles.h"
#include "PeakMemory.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvane;

namespace {

using Clock = std::chrono::steady_clock;

// Every kind of name a tile folder may hold, read as a tile: what comes back, and that it
// comes back at once (a pipe is not waited for, a huge file not read).
TEST(TileFileRead, TellsEveryKindOfFileApartWithoutWaitingOrReading) {
  TempDir dir;
  const std::string tile = "a tile's bytes";
  WriteWholeFile(dir.file("tile.jpg"), tile);
  WriteWholeFile(dir.file("empty.jpg"), "");
  WriteWholeFile(dir.file("limit.jpg"), std::string(1000, 'x'));
  WriteWholeFile(dir.file("past.jpg"), std::string(1001, 'x'));
  MakeFifo(dir.file("pipe.jpg"));
  MakeSparseFile(dir.file("huge.jpg"), 3LL << 30);
  mkdir(dir.file("folder.jpg").c_str(), 0700);
  symlink(dir.file("pipe.jpg").c_str(), dir.file("link-to-pipe.jpg").c_str());
  symlink(dir.file("gone.jpg").c_str(), dir.file("dangling.jpg").c_str());
  symlink(dir.file("tile.jpg").c_str(), dir.file("link-to-tile.jpg").c_str());

  const struct {
    std::string path;
    size_t max;
    TileReadResult result;
    std::string bytes;
  } cases[] = {
      {dir.file("tile.jpg"), kMaxTileFileBytes, TileReadResult::Ok, tile},
      {dir.file("link-to-tile.jpg"), kMaxTileFileBytes, TileReadResult::Ok, tile},
      {dir.file("empty.jpg"), kMaxTileFileBytes, TileReadResult::Ok, ""},
      {dir.file("limit.jpg"), 1000, TileReadResult::Ok, std::string(1000, 'x')},
      {dir.file("past.jpg"), 1000, TileReadResult::TooLarge, ""},
      {dir.file("tile.jpg"), 0, TileReadResult::TooLarge, ""},
      {dir.file("none.jpg"), kMaxTileFileBytes, TileReadResult::Missing, ""},
      {dir.file("dangling.jpg"), kMaxTileFileBytes, TileReadResult::Missing, ""},
      {dir.file("none/1_2.jpg"), kMaxTileFileBytes, TileReadResult::Missing, ""},
      {dir.file("tile.jpg/1_2.jpg"), kMaxTileFileBytes, TileReadResult::Missing, ""},
      {dir.file("folder.jpg"), kMaxTileFileBytes, TileReadResult::Missing, ""},
      {dir.file("pipe.jpg"), kMaxTileFileBytes, TileReadResult::NotRegular, ""},
      {dir.file("link-to-pipe.jpg"), kMaxTileFileBytes, TileReadResult::NotRegular, ""},
      {"/dev/zero", kMaxTileFileBytes, TileReadResult::NotRegular, ""},
      {"/dev/null", kMaxTileFileBytes, TileReadResult::NotRegular, ""},
      {dir.file("huge.jpg"), kMaxTileFileBytes, TileReadResult::TooLarge, ""},
      // A regular file whose read fails (EIO: address 0 is not mapped), even to root.
      {"/proc/self/mem", kMaxTileFileBytes, TileReadResult::Unreadable, ""},
  };
  for (const auto& c : cases) {
    std::string bytes = "left over from before";
    TileReadResult got = TileReadResult::Unreadable;
    const auto t0 = Clock::now();
    const PeakGrowth growth = PeakResidentGrowth([&] { got = ReadTileFile(c.path, bytes, c.max); });
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_EQ(got, c.result) << c.path << ": " << TileReadResultName(got);
    EXPECT_EQ(bytes, c.bytes) << c.path;
    EXPECT_LT(seconds, 1.0) << c.path;
    EXPECT_LT(growth.kib, 4 * 1024) << c.path << " (" << growth.method << ")";
  }
}

// A file without read permission (to anyone but root): unreadable, not missing.
TEST(TileFileRead, AFileThatCannotBeOpenedIsUnreadable) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  WriteWholeFile(dir.file("locked.jpg"), "bytes");
  chmod(dir.file("locked.jpg").c_str(), 0);
  std::string bytes;
  EXPECT_EQ(ReadTileFile(dir.file("locked.jpg"), bytes), TileReadResult::Unreadable);
  EXPECT_EQ(bytes, "");
}

// A file that is larger than its size said when it was opened (a file growing meanwhile, or
// one of /proc, whose size is 0): read up to one byte past the limit and no further.
TEST(TileFileRead, AFileGrownPastTheLimitIsTooLarge) {
  struct stat st;
  ASSERT_EQ(stat("/proc/self/status", &st), 0);
  ASSERT_EQ(st.st_size, 0) << "the test needs a file that holds more than its size says";
  std::string bytes;
  EXPECT_EQ(ReadTileFile("/proc/self/status", bytes, 64), TileReadResult::TooLarge);
  EXPECT_EQ(bytes, "");
  ASSERT_EQ(ReadTileFile("/proc/self/status", bytes, 1 << 20), TileReadResult::Ok);
  EXPECT_GT(bytes.size(), 64u);
  EXPECT_EQ(bytes.rfind("Name:", 0), 0u);
}

// A file taken from a folder someone else fills: a symbolic link is never followed, and the
// file read is named by its device and inode, so a caller can tell it from one put there since.
TEST(TileFileRead, WithoutFollowingALinkOnlyTheNameItselfIsRead) {
  TempDir dir;
  WriteWholeFile(dir.file("tile.jpg"), "tile bytes");
  symlink(dir.file("tile.jpg").c_str(), dir.file("link.jpg").c_str());
  symlink(dir.file("none.jpg").c_str(), dir.file("dangling.jpg").c_str());
  link(dir.file("tile.jpg").c_str(), dir.file("hard.jpg").c_str());
  const struct {
    const char* name;
    ReadResult followed, notFollowed;
  } cases[] = {
      {"tile.jpg", ReadResult::Ok, ReadResult::Ok},
      {"hard.jpg", ReadResult::Ok, ReadResult::Ok},
      {"link.jpg", ReadResult::Ok, ReadResult::NotRegular},
      {"dangling.jpg", ReadResult::Missing, ReadResult::NotRegular},
      {"none.jpg", ReadResult::Missing, ReadResult::Missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    EXPECT_EQ(ReadRegularFile(dir.file(c.name), bytes), c.followed);
    FileIdentity read;
    EXPECT_EQ(ReadRegularFileNoFollow(dir.file(c.name), bytes, kMaxTileFileBytes, &read), c.notFollowed);
    EXPECT_EQ(bytes, c.notFollowed == ReadResult::Ok ? "tile bytes" : "");
    if (c.notFollowed == ReadResult::Ok) {
      EXPECT_EQ(IdentityOf(dir.file("tile.jpg")), read);
    }
  }
  EXPECT_NE(IdentityOf(dir.file("link.jpg")), IdentityOf(dir.file("tile.jpg"))) << "the link itself, not its target";
  EXPECT_EQ(IdentityOf(dir.file("none.jpg")), std::nullopt);
}

}  // namespace
