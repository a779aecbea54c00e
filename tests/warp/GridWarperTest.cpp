#include "grid/GridProjection.h"
#include "tiles/TileGrid.h"
#include "warp/GridWarper.h"
#include "warp/WarpLevels.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>

namespace quorvane {
namespace {

constexpr double kPi = 3.14159265358979323846;

TileMatrixSet Crs84() { return *WellKnownGrid("WorldCRS84Quad"); }

std::unique_ptr<GridProjection> ProjectionOf(const TileMatrixSet& grid) {
  auto p = GridProjection::Make(grid.Crs);
  EXPECT_TRUE(p) << p.error().Message;
  return std::move(*p);
}

// A tile of one colour, opaque.
SourcePicture Solid(int side, uint8_t r, uint8_t g, uint8_t b) {
  auto p = std::make_shared<PixelBuffer>(side, side);
  const Pixels v = p->View();
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      uint8_t* c = v.Rgb + y * v.RgbStride + 3 * x;
      c[0] = r, c[1] = g, c[2] = b;
      v.Alpha[y * v.AlphaStride + x] = 255;
    }
  return p;
}

// The pixel of a 256-pixel Web Mercator tile that holds a place.
std::pair<int, int> PixelOf(const Tile& t, double lon, double lat) {
  const double n = std::ldexp(1.0, t.Zoom);
  const double fx = (lon + 180) / 360 * n;
  const double my = std::log(std::tan(kPi / 4 + lat * kPi / 360));
  const double fyTop = (1 - my / kPi) / 2 * n;  // rows from the top
  const long long rowTop = (1LL << t.Zoom) - 1 - t.Y;
  return {int((fx - t.X) * 256), int((fyTop - double(rowTop)) * 256)};
}

struct Rgba {
  int R, G, B, A;
};
Rgba At(PixelBuffer& p, std::pair<int, int> xy) {
  const Pixels v = p.View();
  const uint8_t* c = v.Rgb + xy.second * v.RgbStride + 3 * xy.first;
  return {c[0], c[1], c[2], v.Alpha[xy.second * v.AlphaStride + xy.first]};
}

TEST(WarpLevels, DegreeLevelsMeetTheWebMercatorZoomOfTheirCell) {
  const TileMatrixSet grid = Crs84();
  auto projection = ProjectionOf(grid);
  // At the equator a cell of level k of CRS84 is the cell of Web Mercator zoom k + 1.
  for (int level : {0, 3, 10, 17})
    EXPECT_EQ(WebMercatorZoomFor(*projection, grid, level, {10, 0}), level + 1) << level;
  // Further north a degree of latitude stretches: the mean cell grows by sqrt(2) at 60
  // degrees, so the zoom at or finer than it stays the same.
  EXPECT_EQ(WebMercatorZoomFor(*projection, grid, 10, {10, 60}), 11);
  // And back: the coarsest level at or finer than the zoom's cell.
  EXPECT_EQ(GridLevelFor(*projection, grid, 11, {10, 0}), 10);
  EXPECT_EQ(GridLevelFor(*projection, grid, 0, {10, 0}), 0);   // all finer: the coarsest
  EXPECT_EQ(GridLevelFor(*projection, grid, 29, {10, 0}), grid.LevelCount() - 1);
  // Web Mercator is itself.
  EXPECT_EQ(WebMercatorZoomFor(*projection, TileMatrixSet{}, 7, {10, 0}), 7);
}

TEST(WarpLevels, WebMercatorRangeCoversTheGridRange) {
  const TileMatrixSet grid = Crs84();
  auto projection = ProjectionOf(grid);
  // The whole of level 2 is the whole of any zoom.
  const TileRange all = WebMercatorRangeOf(*projection, grid, 2, grid.LevelRange(2), 3);
  EXPECT_EQ(all.MinX, 0);
  EXPECT_EQ(all.MaxX, 7);
  EXPECT_EQ(all.MinY, 0);
  EXPECT_EQ(all.MaxY, 7);
  // One tile of level 2 (lon -90..-45, lat 0..45): zoom 3 columns of 45 degrees, rows from
  // the equator up to 45 degrees (rows 4 and 5 from the south).
  const TileRange one = WebMercatorRangeOf(*projection, grid, 2, {2, 2, 2, 2}, 3);
  EXPECT_EQ(one.MinX, 2);
  EXPECT_EQ(one.MaxX, 2);
  EXPECT_EQ(one.MinY, 4);
  EXPECT_EQ(one.MaxY, 5);
}

TEST(GridWarper, PlacesEachSourceTileWhereItLies) {
  const TileMatrixSet grid = Crs84();
  auto made = GridWarper::Make(grid);
  ASSERT_TRUE(made) << made.error().Message;
  GridWarper& warper = **made;
  // Level 2: 8 x 4 tiles of 45 degrees. Each tile its own colour.
  std::map<std::pair<long long, long long>, SourcePicture> tiles;
  for (long long x = 0; x < 8; ++x)
    for (long long y = 0; y < 4; ++y)
      tiles[{x, y}] = Solid(256, uint8_t(x * 30), uint8_t(y * 60), 7);
  int asked = 0;
  const auto tileAt = [&](long long x, long long y) {
    ++asked;
    return tiles.at({x, y});
  };
  // Web Mercator zoom 2, column 1 (lon -90..0), row 2 from the south (lat 0..66.5).
  const Tile target{2, 1, 2};
  PixelBuffer out;
  auto warped = warper.Warp(2, WebMercatorTileTarget(target), Resampling::Nearest, tileAt, out);
  ASSERT_TRUE(warped) << warped.error().Message;
  EXPECT_TRUE(warped->Any);
  EXPECT_TRUE(warped->Full);
  EXPECT_LE(asked, 16);
  const Rgba sw = At(out, PixelOf(target, -67.5, 22.5));  // tile (2, 2)
  EXPECT_EQ(sw.R, 60);
  EXPECT_EQ(sw.G, 120);
  EXPECT_EQ(sw.A, 255);
  const Rgba ne = At(out, PixelOf(target, -22.5, 55));  // tile (3, 3)
  EXPECT_EQ(ne.R, 90);
  EXPECT_EQ(ne.G, 180);

  // Without tile (3, 3) its part of the target is transparent white, the rest as before.
  tiles[{3, 3}] = nullptr;
  for (Resampling r : kAllResamplings) {
    warped = warper.Warp(2, WebMercatorTileTarget(target), r, tileAt, out);
    ASSERT_TRUE(warped) << ResamplingName(r);
    EXPECT_TRUE(warped->Any);
    EXPECT_FALSE(warped->Full);
    const Rgba hole = At(out, PixelOf(target, -22.5, 55));
    EXPECT_EQ(hole.A, 0) << ResamplingName(r);
    EXPECT_EQ(hole.R, 255) << ResamplingName(r);
    const Rgba kept = At(out, PixelOf(target, -67.5, 22.5));
    EXPECT_EQ(kept.R, 60) << ResamplingName(r);
    EXPECT_EQ(kept.A, 255) << ResamplingName(r);
  }
}

TEST(GridWarper, DegreeBoxesAndPlacesBeyondTheSources) {
  const TileMatrixSet grid = Crs84();
  auto made = GridWarper::Make(grid);
  ASSERT_TRUE(made);
  GridWarper& warper = **made;
  const auto red = Solid(256, 200, 0, 0);
  // Only the tile of lon 0..45, lat 45..90 at level 2 has a picture.
  const auto tileAt = [&](long long x, long long y) {
    return x == 4 && y == 3 ? red : SourcePicture{};
  };
  // The degree box of Web Mercator tile z2 (2, 2): lon 0..90, lat 0..66.5; its upper left
  // quarter in longitude north of 45 degrees is red, the rest clear.
  const Tile t{2, 2, 2};
  const WarpTarget box = DegreeBoxTarget(t);
  EXPECT_NEAR(box.West, 0, 1e-9);
  EXPECT_NEAR(box.East, 90, 1e-9);
  EXPECT_NEAR(box.North, 66.51326044311186, 1e-9);
  PixelBuffer out;
  auto warped = warper.Warp(2, box, Resampling::Bilinear, tileAt, out);
  ASSERT_TRUE(warped);
  EXPECT_TRUE(warped->Any);
  EXPECT_FALSE(warped->Full);
  const auto pixel = [&](double lon, double lat) {
    return std::pair<int, int>{int((lon - box.West) / (box.East - box.West) * 256),
                               int((box.North - lat) / (box.North - box.South) * 256)};
  };
  EXPECT_EQ(At(out, pixel(20, 60)).R, 200);
  EXPECT_EQ(At(out, pixel(20, 60)).A, 255);
  EXPECT_EQ(At(out, pixel(70, 60)).A, 0);
  EXPECT_EQ(At(out, pixel(20, 30)).A, 0);

  // A target with no source at all is clear and says so.
  warped = warper.Warp(2, WebMercatorTileTarget({2, 0, 0}), Resampling::Bilinear, tileAt, out);
  ASSERT_TRUE(warped);
  EXPECT_FALSE(warped->Any);
  EXPECT_EQ(At(out, {128, 128}).A, 0);
}

TEST(GridWarper, RefusesATargetThatWantsTooManyTiles) {
  const TileMatrixSet grid = Crs84();
  auto made = GridWarper::Make(grid);
  ASSERT_TRUE(made);
  // The whole world at zoom 0 from level 12 (8192 x 4096 tiles).
  int asked = 0;
  PixelBuffer out;
  auto warped = (*made)->Warp(12, WebMercatorTileTarget({0, 0, 0}), Resampling::Bilinear,
                              [&](long long, long long) {
                                ++asked;
                                return SourcePicture{};
                              },
                              out);
  EXPECT_FALSE(warped);
  EXPECT_EQ(asked, 0);
}

TEST(Resampling, NamesReadBack) {
  for (Resampling r : kAllResamplings) EXPECT_EQ(ParseResampling(ResamplingName(r)), r);
  EXPECT_EQ(ParseResampling("Cubic"), Resampling::Cubic);
  EXPECT_FALSE(ParseResampling("cubicspline"));
  EXPECT_FALSE(ParseResampling(""));
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// UTM 60 south around Fiji, 25.6 km tiles: columns 3-5 run across 180 degrees.
TileMatrixSet FijiUtm() {
  TileMatrixSet g;
  g.Id = "Fiji";
  g.Crs = "EPSG:32760";
  TileMatrix m;
  m.CellSize = 100;
  m.Left = 700000;
  m.Top = 8400000;
  m.MatrixWidth = 8;
  m.MatrixHeight = 16;
  g.Levels.push_back(m);
  return g;
}

TEST(WarpLevels, ARangeAcrossTheAntimeridianIsANarrowBoxPast180) {
  const TileMatrixSet grid = FijiUtm();
  auto projection = ProjectionOf(grid);
  const std::optional<DegreeBounds> across = DegreeBoundsOf(*projection, grid, 0, {3, 5, 4, 6});
  ASSERT_TRUE(across);
  EXPECT_TRUE(across->CrossesAntimeridian());
  EXPECT_LT(across->East - across->West, 2.0);
  EXPECT_GT(across->East, 180.0);
  // Its Web Mercator tiles cannot wrap: every column.
  const TileRange all = WebMercatorRangeOf(*projection, grid, 0, {3, 5, 4, 6}, 8);
  EXPECT_EQ(all.MinX, 0);
  EXPECT_EQ(all.MaxX, 255);
  // West of it, an ordinary box.
  const std::optional<DegreeBounds> west = DegreeBoundsOf(*projection, grid, 0, {0, 1, 4, 6});
  ASSERT_TRUE(west);
  EXPECT_FALSE(west->CrossesAntimeridian());
  EXPECT_GT(west->West, 178.0);
  EXPECT_LT(west->East, 180.0);
  const TileRange narrow = WebMercatorRangeOf(*projection, grid, 0, {0, 1, 4, 6}, 8);
  EXPECT_LE(narrow.Columns(), 2);
}

}  // namespace
}  // namespace quorvane
