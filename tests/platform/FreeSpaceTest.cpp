// The one reader of free space and its rule: files take whole blocks.
#include "platform/FreeSpace.h"

#include "SmallFileSystem.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// Every bit set: the largest unsigned long long, used to show sums clamp rather than wrap.
constexpr unsigned long long kMost = ~0ULL;

// Each file is rounded up to whole blocks and the sizes summed: 513 bytes at 512-byte blocks take
// 1024. The total stops at kMost, and a block size of 0 counts as 4096.
TEST(FreeSpace, FilesTakeWholeBlocksAndASumThatWouldWrapStaysAtTheLargest) {
  const struct {
    unsigned long long block;
    std::vector<unsigned long long> files;
    unsigned long long taken;
  } cases[] = {
      {4096, {}, 0},
      {4096, {0}, 0},
      {4096, {1}, 4096},
      {4096, {4096}, 4096},
      {4096, {4097}, 8192},
      {4096, {1, 1, 1}, 3 * 4096},
      {512, {513, 8 * 1024}, 1024 + 8 * 1024},
      {4096, {kMost}, kMost},
      {4096, {kMost / 2, kMost / 2}, kMost},
      {0, {1}, 4096},  // a file system that names no block size: the common page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.block) + " / " + std::to_string(c.files.size()) + " files");
    DiskRoom room;
    room.Block = c.block;
    EXPECT_EQ(room.Taken(c.files), c.taken);
  }
}

// Unset, the block size behaves as 4096 here: 8193 bytes take 12288, which fits only when 4096
// reclaimed bytes raise 8192 free to 12288. Free plus reclaimed must not wrap either.
TEST(FreeSpace, FilesFitWhenTheirBlocksDoWithWhatTheyReplaceGivenBack) {
  const struct {
    unsigned long long free;
    std::vector<unsigned long long> files;
    unsigned long long reclaimed;
    bool holds;
  } cases[] = {
      {8192, {8192}, 0, true},
      {8192, {4097}, 0, true},
      {8192, {8193}, 0, false},      // one byte more takes a block more
      {8192, {4096, 1, 1}, 0, false},
      {8192, {8193}, 4095, false},
      {8192, {8193}, 4096, true},    // a replaced file gives its bytes back
      {0, {0}, 0, true},
      {0, {1}, 0, false},
      {kMost - 10, {100}, 100, true},  // no sum wraps
      {100, {kMost}, kMost, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.free) + " free, " + std::to_string(c.reclaimed) + " back");
    DiskRoom room;
    room.Free = c.free;
    EXPECT_EQ(room.Holds(c.files, c.reclaimed), c.holds);
  }
}

TEST(FreeSpace, MegabytesAreShownRoundedUp) {
  // Rounded up to whole MiB: kMost, 2^64 - 1 bytes, gives 2^44.
  const std::pair<unsigned long long, std::string> cases[] = {
      {0, "0"}, {1, "1"}, {1 << 20, "1"}, {(1 << 20) + 1, "2"}, {5ULL << 30, "5120"}, {kMost, "17592186044416"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(RoomMegabytes(bytes), text) << bytes;
}

TEST(FreeSpace, TheRoomOfAFolderIsItsDisksFreeBlocks) {
  // A missing folder gives no room; an empty path measures the current folder.
  EXPECT_FALSE(DiskRoomOf("/no/such/folder/").has_value());
  EXPECT_TRUE(DiskRoomOf("").has_value());  // the current folder
  SmallFileSystem disk(256);
  if (!disk.Mounted()) GTEST_SKIP() << SmallFileSystem::SkipReason();
  const std::optional<DiskRoom> empty = DiskRoomOf(disk.path());
  ASSERT_TRUE(empty.has_value());
  // Free equals the file system's available bytes and is a whole number of blocks.
  EXPECT_EQ(empty->Free, std::filesystem::space(disk.path()).available);
  EXPECT_GT(empty->Free, 0u);
  EXPECT_EQ(empty->Free % empty->Block, 0u);
  // One byte takes a block.
  std::ofstream(disk.file("one")) << "1";
  // ReplacedBytes is a file's size, or 0 for a missing path or a folder.
  EXPECT_EQ(ReplacedBytes(disk.file("one")), 1u);
  EXPECT_EQ(ReplacedBytes(disk.file("none")), 0u);
  EXPECT_EQ(ReplacedBytes(disk.path()), 0u);  // a folder is no file to replace
  const std::optional<DiskRoom> one = DiskRoomOf(disk.path());
  ASSERT_TRUE(one.has_value());
  // A file of one byte costs a full block of free space.
  EXPECT_EQ(one->Free, empty->Free - empty->Block);
  EXPECT_TRUE(one->Holds({one->Free}));
  EXPECT_FALSE(one->Holds({one->Free + 1}));
  disk.Fill();
  const std::optional<DiskRoom> full = DiskRoomOf(disk.path());
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->Free, 0u);
  EXPECT_FALSE(full->Holds({1}));
}

}  // namespace
