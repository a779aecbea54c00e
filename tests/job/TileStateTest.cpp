/*
 * Checks that ClassifyTile gives one state for each kind of directory entry, from a real tile to a
 * pipe, and that TileTally counts the states it is given. The classifier gets the blank picture's
 * bytes to compare against. It can also hand back the bytes it read, but only for Stored and
 * Blank.
 */
#include "TempDir.h"

#include "project/TileState.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvane;

namespace {

TEST(TileState, OneClassifierForEveryKindOfEntry) {
  TempDir dir;
  const std::string blank = "blank picture bytes";
  WriteWholeFile(dir.file("stored.jpg"), "a real tile, longer than the blank");
  // This file has exactly the blank's length but other bytes, so it must come out Stored: equal
  // size alone does not make a tile Blank.
  WriteWholeFile(dir.file("same-size.jpg"), "other picture bytes");  // the blank's size only
  WriteWholeFile(dir.file("blank.jpg"), blank);
  WriteWholeFile(dir.file("empty.jpg"), "");
  std::filesystem::create_directories(dir.file("folder.jpg"));
  mkfifo(dir.file("pipe.jpg").c_str(), 0600);
  {
    const int fd = open(dir.file("huge.jpg").c_str(), O_WRONLY | O_CREAT, 0600);
    // A 40 MiB file made by truncation takes no disk space, yet it is still expected to be classed
    // Damaged.
    ASSERT_EQ(ftruncate(fd, 40LL << 20), 0);  // sparse
    close(fd);
  }
  const struct {
    const char* name;
    TileState state;
  } cases[] = {
      {"stored.jpg", TileState::Stored}, {"same-size.jpg", TileState::Stored},
      {"blank.jpg", TileState::Blank},   {"empty.jpg", TileState::Empty},
      {"folder.jpg", TileState::Missing}, {"none.jpg", TileState::Missing},
      {"pipe.jpg", TileState::Damaged},  {"huge.jpg", TileState::Damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The states are compared through TileStateName so that a failure prints names, not numbers.
    EXPECT_STREQ(TileStateName(ClassifyTile(dir.file(c.name), blank)), TileStateName(c.state));
    // The out-buffer starts as "old" so the check below also proves it is cleared for every state
    // that keeps no bytes.
    std::string bytes = "old";
    EXPECT_EQ(ClassifyTile(dir.file(c.name), blank, &bytes), c.state);
    const bool kept = c.state == TileState::Stored || c.state == TileState::Blank;
    EXPECT_EQ(bytes, kept ? ReadWholeFile(dir.file(c.name)) : "");
  }
  // Without a blank picture nothing is blank.
  EXPECT_EQ(ClassifyTile(dir.file("blank.jpg"), ""), TileState::Stored);
}

}  // namespace

namespace {

TEST(TileTally, CountsEachStateAndItsSums) {
  TileTally t;
  const TileState states[] = {TileState::Stored, TileState::Stored, TileState::Blank,
                              TileState::Empty,  TileState::Damaged, TileState::Missing,
                              TileState::Unknown};
  // Seven adds go in, but the Unknown one is not counted. The later ten Missing bring Missing to
  // 11, and Total to 2+1+1+1+11 = 16.
  for (const TileState s : states) t.Add(s);
  t.Add(TileState::Missing, 10);
  EXPECT_EQ(t.Of(TileState::Stored), 2);
  EXPECT_EQ(t.Of(TileState::Missing), 11);
  EXPECT_EQ(t.Of(TileState::Unknown), 0);
  EXPECT_EQ(t.Total(), 16);
  EXPECT_EQ(t.Unreadable(), 2);
  EXPECT_EQ(t.Bad(), 14);
}

}  // namespace
