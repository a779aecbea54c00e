/*
 * Checks how a tile's zoom, column and row become a letter key that begins with "t" and has one
 * more letter per zoom level, and how such keys are read back, with zoom 30 the highest accepted.
 * It also checks how a tile's file name is built from a folder, a column and a row. The cases
 * cover out-of-grid indices that wrap around, zooms of zero or below that give only "t", and each
 * parent key being a prefix of its children's keys.
 */
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

TEST(TileKey, WorkedExamples) {
  const struct {
    int x, y, zoom;
    const char* key;
    const char* why;
  } cases[] = {
      {0, 0, 1, "tt", "south-west"},
      {0, 1, 1, "tq", "north-west"},
      {1, 1, 1, "tr", "north-east"},
      {1, 0, 1, "ts", "south-east"},
      {5, 3, 3, "tsqr", ""},
      {6860, 4683, 13, "trstrtsrttrsqq", "Taipei area"},
      {2, -1, 1, "tq", "outside the grid: index taken modulo 2^z, two's complement"},
      {7, 7, 0, "t", "zoom 0"},
      {7, 7, -3, "t", "negative zoom"},
      {0, 0, 19, "tttttttttttttttttttt", "zoom 19 has twenty letters"},
      {(1 << 25) - 1, (1 << 25) - 1, 25, "trrrrrrrrrrrrrrrrrrrrrrrrr", "zoom 25"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TileKey({c.zoom, c.x, c.y}), c.key) << c.x << "," << c.y << " z" << c.zoom << " " << c.why;
}

TEST(TileKey, ParentKeyIsAPrefix) {
  // Each zoom-4 key minus its last letter must equal the key of tile (x/2, y/2) at zoom 3. For
  // example, (5, 3) at zoom 4 has the parent (2, 1).
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 16; ++y) EXPECT_EQ(TileKey({4, x, y}).substr(0, 4), TileKey({3, x / 2, y / 2}));
}

TEST(TileNames, FileName) {
  EXPECT_EQ(TileFileName("/data/job/", 1234, 567), "/data/job/1234_567.jpg");
  EXPECT_EQ(TileFileName("/data/job/", 2, -1), "/data/job/2_-1.jpg");
  // No separator is inserted: a folder without its "/" gives a name beside it.
  EXPECT_EQ(TileFileName("/data/job", 0, 0), "/data/job0_0.jpg");
}

}  // namespace

namespace {

// This covers every tile of zooms 0 to 6, which is 1 + 4 + ... + 4096 = 5461 keys. ASSERT stops at
// the first one that fails, so a single bug does not flood the output.
TEST(TileKey, EveryKeyReadsBackAsItsTile) {
  for (int zoom = 0; zoom <= 6; ++zoom)
    for (int x = 0; x < (1 << zoom); ++x)
      for (int y = 0; y < (1 << zoom); ++y)
        ASSERT_EQ(ParseTileKey(TileKey({zoom, x, y})), (Tile{zoom, x, y})) << x << " " << y << " " << zoom;
  EXPECT_EQ(ParseTileKey("tsqr"), (Tile{3, 5, 3}));
  // Zoom 30 with the last row is the largest key read back here.
  EXPECT_EQ(ParseTileKey(TileKey({30, 0, (1 << 30) - 1})), (Tile{30, 0, (1 << 30) - 1}));
}

// These are rejected: an empty key, a key without the leading "t", a letter outside t, q, r and s,
// a trailing space, upper case, and 31 letters after "t" (zoom 31).
TEST(TileKey, AnythingElseIsNoKey) {
  for (const char* text : {"", "q", "tx", "tqrst ", "T", "tQ"})
    EXPECT_FALSE(ParseTileKey(text)) << text;
  const std::string zoom31 = "t" + std::string(31, 'q');
  EXPECT_FALSE(ParseTileKey(zoom31));
  // The NUL counts as a character of the view, so the key does not end there and is rejected.
  EXPECT_FALSE(ParseTileKey(std::string_view("t\0q", 3)));
  // The second argument caps the zoom. "tqrs" has zoom 3 and passes.
  EXPECT_TRUE(ParseTileKey("tqrs", 3));
  EXPECT_FALSE(ParseTileKey("tqrst", 3));  // above the caller's highest zoom
}

}  // namespace
