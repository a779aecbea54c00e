#include "ViewGeometry.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvane;

namespace {

// A view of 800 x 600 at zoom 13 whose screen point (300, 200) is the north-west corner of
// tile 6860, 4683 (Taipei): the tile's west edge is longitude 121.46484375, its north edge
// latitude 25.00597265623918.
ViewGeometry TaipeiView() {
  ViewGeometry v;
  v.SetSize(QSize(800, 600));
  const double n = 8192;
  v.CenterOn(6860 / n, (n - 4684) / n, 13);
  v.PanBy(300 - 400, 200 - 300);
  return v;
}

TEST(ViewerGeometry, CursorPointsReadTheGridsEdgesAndTiles) {
  const ViewGeometry v = TaipeiView();
  ASSERT_EQ(v.TileRect({13, 6860, 4683}), QRectF(300, 200, 256, 256));
  const struct {
    QPointF at;
    double lon, lat;
    int x, y;
  } cases[] = {
      {{300, 200}, 121.46484375, 25.00597265623918, 6860, 4683},  // the corner itself
      {{299, 200}, double(TileXToLongitude(6860 - 1 / 256.0, 13)), 25.00597265623918, 6859, 4683},
      {{300, 199}, 121.46484375, double(TileYToLatitude(4684 + 1 / 256.0, 13)), 6860, 4684},
      {{428, 328}, double(TileXToLongitude(6860.5, 13)), double(TileYToLatitude(4683.5, 13)), 6860, 4683},
      {{556, 456}, 121.5087890625, 24.96614015991297, 6861, 4682},  // the south-east corner
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(v.LongitudeAt(c.at), c.lon, 1e-12) << c.at.x() << "," << c.at.y();
    EXPECT_NEAR(v.LatitudeAt(c.at), c.lat, 1e-12) << c.at.x() << "," << c.at.y();
    ASSERT_TRUE(v.TileAt(c.at));
    EXPECT_EQ(*v.TileAt(c.at), (Tile{13, c.x, c.y})) << c.at.x() << "," << c.at.y();
  }
}

TEST(ViewerGeometry, ZoomKeepsThePointUnderTheCursor) {
  const struct {
    int from, to;
    QPointF at;
  } cases[] = {
      {13, 14, {300, 200}}, {13, 12, {10, 590}}, {13, 19, {799, 0}}, {13, 5, {400, 300}},
      {13, 1, {123, 456}},  // clamped at the world's rim: only the zoom is checked
  };
  for (const auto& c : cases) {
    ViewGeometry v = TaipeiView();
    const QPointF before = v.Normalized(c.at);
    ASSERT_TRUE(v.ZoomAbout(c.at, c.to));
    EXPECT_EQ(v.Zoom(), c.to);
    if (c.to < 3) continue;
    const QPointF after = v.Normalized(c.at);
    const double pixel = 1.0 / double(ViewGeometry::WorldPixels(c.to));
    EXPECT_LE(std::abs(after.x() - before.x()), pixel) << c.to;
    EXPECT_LE(std::abs(after.y() - before.y()), pixel) << c.to;
  }
  ViewGeometry v = TaipeiView();
  EXPECT_TRUE(v.ZoomAbout({0, 0}, 25));  // beyond 19: clamped ...
  EXPECT_EQ(v.Zoom(), 19);               // ... to the top zoom, which then stays
  EXPECT_FALSE(v.ZoomAbout({0, 0}, 20));
  EXPECT_FALSE(v.ZoomAbout({0, 0}, 0) && v.Zoom() == 0);
  EXPECT_EQ(v.Zoom(), 1);
}

TEST(ViewerGeometry, VisibleTilesCoverTheScreenAndStopAtTheGrid) {
  const ViewGeometry v = TaipeiView();
  // Column 6860 starts at x 300, so 300 / 256 columns more lie west of it, and so on.
  const TileRange r = v.VisibleTiles(13);
  EXPECT_EQ(r.MinX, 6858);
  EXPECT_EQ(r.MaxX, 6861);
  EXPECT_EQ(r.MaxY, 4684);  // rows count northwards: the top of the screen is the highest row
  EXPECT_EQ(r.MinY, 4682);
  const TileRange m = v.VisibleTiles(13, 1);
  EXPECT_EQ(m.Count(), (r.Columns() + 2) * (r.Rows() + 2));
  // The same screen at the zoom above and below.
  EXPECT_EQ(v.VisibleTiles(14).MinX, 2 * 6858 + 1);
  EXPECT_EQ(v.VisibleTiles(12).MinX, 6858 / 2);
  // Every screen corner lies in a visible tile.
  for (const QPointF p : {QPointF(0, 0), QPointF(799, 0), QPointF(0, 599), QPointF(799, 599)}) {
    const Tile t = *v.TileAt(p);
    EXPECT_TRUE(t.X >= r.MinX && t.X <= r.MaxX && t.Y >= r.MinY && t.Y <= r.MaxY);
  }

  // Near the world's north-west corner the rows stop at the top one; the columns go on
  // west into the copy of the world beyond 180°.
  ViewGeometry corner;
  corner.SetSize(QSize(800, 600));
  corner.CenterOn(0, 0, 3);
  const TileRange c = corner.VisibleTiles(3, 1);
  EXPECT_EQ(c.MinX, -3);  // 400 pixels west of column 0 is column -2, and the margin
  EXPECT_EQ(c.MaxX, 2);
  EXPECT_EQ(c.MaxY, 7);
  EXPECT_FALSE(corner.TileAt({0, 0}));  // north of the world
  EXPECT_EQ(corner.OriginX(), -400);
  corner.PanBy(500, 500);
  EXPECT_EQ(corner.OriginY(), -300);  // the centre may reach the north rim, not beyond
  EXPECT_EQ(corner.OriginX(), 2048 - 900);  // 500 more westwards: the east end of the world
}

// East and west the world repeats: a point seen in the copy beyond 180° reads as the
// grid's own place, and panning round the world comes back to where it started.
TEST(ViewerGeometry, TheMapWrapsAcrossTheDateLine) {
  ViewGeometry v;
  v.SetSize(QSize(800, 600));
  const double n = 8192;
  // Tile 0 of zoom 13 at the screen's middle, so column 8191 (just east of 180°
  // westwards) lies left of it.
  v.CenterOn(0.5 / n, 0.5, 13);
  const QPointF west(v.Size().width() / 2.0 - 256, 300);
  ASSERT_TRUE(v.TileAt(west));
  EXPECT_EQ(v.TileAt(west)->X, 8191);
  EXPECT_NEAR(v.LongitudeAt(west), double(TileXToLongitude(8191.5, 13)), 1e-9);
  EXPECT_GT(v.LongitudeAt(west), 179.9);
  EXPECT_LT(v.Normalized(west).x(), 0);  // the copy west of the first
  const TileRange r = v.VisibleTiles(13);
  EXPECT_LT(r.MinX, 0);
  EXPECT_EQ(WrapColumn(r.MinX, 13), 8192 + r.MinX);
  EXPECT_EQ(WrapColumn(8192 + 5, 13), 5);
  EXPECT_EQ(WrapColumn(-1, 1), 1);

  // Round the whole world at zoom 3 (2048 pixels) in steps: the same origin again.
  ViewGeometry w;
  w.SetSize(QSize(800, 600));
  w.CenterOn(0.3, 0.5, 3);
  const int64_t x0 = w.OriginX();
  for (int i = 0; i < 8; ++i) w.PanBy(-256, 0);
  EXPECT_EQ(w.OriginX(), x0);
  w.PanBy(300, 0);
  EXPECT_EQ(w.OriginX(), x0 - 300);
  // The centre stays on the first copy whichever way one pans.
  for (int i = 0; i < 50; ++i) {
    w.PanBy(97, 0);
    const double centre = w.Normalized(QPointF(400, 300)).x();
    EXPECT_GE(centre, 0);
    EXPECT_LT(centre, 1);
  }
}

TEST(ViewerGeometry, FitShowsTheWholeRectangleAtTheLargestZoom) {
  ViewGeometry v;
  v.SetSize(QSize(800, 600));
  // 3 x 2 tiles of zoom 13 fit at zoom 13 (768 x 512); 24 x 2 need zoom 10 (768 x 64).
  const double n = 8192;
  v.Fit(QRectF(QPointF(6860 / n, 3507 / n), QPointF(6863 / n, 3509 / n)), 13);
  EXPECT_EQ(v.Zoom(), 13);
  v.Fit(QRectF(QPointF(6860 / n, 3507 / n), QPointF(6884 / n, 3509 / n)), 13);
  EXPECT_EQ(v.Zoom(), 10);
  const QRectF shown = v.RangeRect(13, {6860, 6883, 4683, 4684});
  EXPECT_TRUE(QRectF(0, 0, 800, 600).contains(shown));
}

}  // namespace
