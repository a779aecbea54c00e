#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace quorvane;

namespace {

struct ToTileCase {
  double degrees;
  int zoom;
  int expected;
  const char* why;
};

TEST(TileGrid, LongitudeToTileX) {
  const ToTileCase cases[] = {
      {-180, 13, 0, "west edge of the grid"},
      {-90, 13, 2047, "boundary falls to the western column (plain double gives 2048)"},
      {0, 13, 4095, "the prime meridian belongs to the western column"},
      {45, 13, 5120, "these boundaries give the eastern column"},
      {90, 13, 6144, ""},
      {135, 13, 7168, ""},
      {121.5, 13, 6860, ""},
      {180, 13, 8191, "+180 is never 2^z"},
      {0, 1, 0, "longitude 0 at zoom 1"},
      {180, 1, 1, ""},
      {0, 2, 1, "2^(z-1) - 1 at every zoom"},
      {0, 19, 262143, ""},
      {0, 25, 16777215, ""},
      {180, 25, 33554431, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LongitudeToTileX(c.degrees, c.zoom), c.expected)
        << "longitude " << c.degrees << " zoom " << c.zoom << ": " << c.why;
}

TEST(TileGrid, LatitudeToTileY) {
  const ToTileCase cases[] = {
      {-85.0511287798, 13, 0, "southern Mercator limit"},
      {-45, 13, 2946, ""},
      {25, 13, 4683, ""},
      {45, 13, 5245, ""},
      {0, 13, 4095, "the equator gives the row south of it"},
      {1e-9, 13, 4096, "just north of the equator"},
      {0, 1, 0, ""},
      {0, 19, 262143, ""},
      {85.0511287798, 13, 8191, "northern row"},
      {85.05112877980659, 13, 8192, "at the limit the row is already one past the grid"},
      {89.999, 13, 19284, "no clamping above the limit"},
      {-90, 13, -53742, "tangent of 2^-64, not of 0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LatitudeToTileY(c.degrees, c.zoom), c.expected)
        << "latitude " << c.degrees << " zoom " << c.zoom << ": " << c.why;
}

TEST(TileGrid, LatitudeNinetyIsAboutSixPointFourGrids) {
  const int row = LatitudeToTileY(90, 13);
  EXPECT_GT(row, int(6.4 * 8192));
  EXPECT_LT(row, int(6.5 * 8192));
}

TEST(TileGrid, TileXToLongitudeIsExact) {
  const struct {
    double x;
    double expected;
  } cases[] = {{0, -180}, {1, -179.9560546875}, {4096, 0}, {6860, 121.46484375},
               {6861, 121.5087890625}, {8192, 180}};
  for (const auto& c : cases) EXPECT_EQ(double(TileXToLongitude(c.x, 13)), c.expected) << c.x;
}

std::string Fixed14(long double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%20.14f", double(v));
  return buf;
}

TEST(TileGrid, TileYToLatitudeAsWrittenToTheListFile) {
  const struct {
    double y;
    const char* expected;
  } cases[] = {
      {0, "  -85.05112877980659"},
      {8192, "   85.05112877980660"},
      {1, "  -85.04733631224822"},
      {4683, "   24.96614015991297"},
      {4684, "   25.00597265623918"},
      {4096, "    0.00000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(Fixed14(TileYToLatitude(c.y, 13)), c.expected) << c.y;
}

TEST(TileGrid, EquatorEdgeIsNotExactlyZero) {
  const double v = double(TileYToLatitude(4096, 13));
  EXPECT_NE(v, 0.0);
  EXPECT_LT(std::fabs(v), 1e-14);
  EXPECT_GT(std::fabs(v), 1e-16);
}

TEST(TileGrid, RoundTripsAreNotIdentities) {
  EXPECT_EQ(double(TileXToLongitude(4096, 13)), 0.0);
  EXPECT_EQ(LongitudeToTileX(0, 13), 4095);
  EXPECT_EQ(LatitudeToTileY(double(TileYToLatitude(4096, 13)), 13), 4095);
}

TEST(TileGrid, RowEdgesBracketTheirLatitude) {
  // Every row's south edge maps back into that row or the one below it (boundary rounding).
  for (int y = 1; y < 8192; y += 97) {
    const double south = double(TileYToLatitude(y, 13));
    const double north = double(TileYToLatitude(y + 1, 13));
    const int mid = LatitudeToTileY((south + north) / 2, 13);
    EXPECT_EQ(mid, y) << "row " << y;
  }
}

TEST(TileGrid, TileOfPlaceKeepsToTheGrid) {
  const struct {
    double longitude, latitude;
    int zoom;
    Tile tile;
  } cases[] = {
      {121.5, 25.0, 13, {13, LongitudeToTileX(121.5, 13), LatitudeToTileY(25.0, 13)}},
      {-180, 85.0, 13, {13, 0, 8178}},     // the west edge; 85° still lies on the grid
      {-180, 86.0, 13, {13, 0, 8191}},     // beyond the grid's north edge: its last row
      {180, 90, 13, {13, 8191, 8191}},     // the east edge and the pole: the last tile
      {-180, -90, 13, {13, 0, 0}},         // the south pole: the first row
      {179.99, -89.5, 1, {1, 1, 0}},
      {100, 90, 0, {0, 0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TileOfPlace(c.longitude, c.latitude, c.zoom), c.tile)
        << c.longitude << " " << c.latitude << " z" << c.zoom << ": want " << c.tile.X << "_" << c.tile.Y;
}

}  // namespace
