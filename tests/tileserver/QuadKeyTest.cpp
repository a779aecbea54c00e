/*
 * Checks the tile key codec: a key is 't' followed by one letter per zoom level, where t, q, r and
 * s pick the south-west, north-west, north-east and south-east quarter. Known keys are checked in
 * both directions, every tile up to zoom 6 round-trips, and malformed keys are refused.
 */
#include "QuadKey.h"

#include <gtest/gtest.h>

using namespace quorvane;

using tileserver::MakeQuadKey;
using tileserver::ParseQuadKey;

namespace {

struct KeyCase {
  const char* key;
  Tile tile;
};

// Each letter after the leading 't' gives one column bit and one row bit, most significant first.
// For tsqr, the letters s, q, r give column bits 1,0,1 = 5 and row bits 0,1,1 = 3.
const KeyCase kKnownKeys[] = {
    {"t", {0, 0, 0}},
    {"tt", {1, 0, 0}},  // south-west
    {"tq", {1, 0, 1}},  // north-west: rows count northwards
    {"tr", {1, 1, 1}},  // north-east
    {"ts", {1, 1, 0}},  // south-east
    {"tsqr", {3, 5, 3}},
    {"trstrtsrttrsqq", {13, 6860, 4683}},
    {"trrrrrrrrrrrrrrrrrrrrrrrrr", {25, (1 << 25) - 1, (1 << 25) - 1}},
    {"tssssssssssssssssssssssssq", {25, (1 << 25) - 2, 1}},
};

}  // namespace

TEST(TileServerQuadKey, KnownKeysParseAndPrint) {
  for (const auto& c : kKnownKeys) {
    SCOPED_TRACE(c.key);
    auto tile = ParseQuadKey(c.key);
    ASSERT_TRUE(tile.has_value());
    EXPECT_EQ(*tile, c.tile);
    EXPECT_EQ(MakeQuadKey(c.tile), c.key);
  }
}

TEST(TileServerQuadKey, EveryTileUpToZoomSixRoundTrips) {
  for (int zoom = 0; zoom <= 6; ++zoom)
    for (int column = 0; column < (1 << zoom); ++column)
      for (int row = 0; row < (1 << zoom); ++row) {
        const Tile tile{zoom, column, row};
        const std::string key = MakeQuadKey(tile);
        // There is one letter per level plus the leading 't', so zoom 6 gives a 7-letter key.
        ASSERT_EQ(key.size(), static_cast<size_t>(zoom) + 1);
        ASSERT_EQ(ParseQuadKey(key), tile) << key;
      }
}

TEST(TileServerQuadKey, MalformedKeysAreRejected) {
  const std::string tooLong = "t" + std::string(26, 'q');
  const char* const bad[] = {"", "x", "q", "tqa", "T", "tQ", "qt", "t ", " t", "tq\n", "t0", "tt$"};
  for (const char* key : bad) EXPECT_FALSE(ParseQuadKey(key).has_value()) << "'" << key << "'";
  EXPECT_FALSE(ParseQuadKey(tooLong).has_value());
  EXPECT_FALSE(ParseQuadKey(std::string_view("t\0q", 3)).has_value());
  // A key of 26 letters (zoom 25) is the longest accepted; 27 letters is refused.
  EXPECT_TRUE(ParseQuadKey(tooLong.substr(0, 26)).has_value());
}
