#include "FrameBuilder.h"

#include <gtest/gtest.h>

#include <optional>

using namespace quorvane;

namespace {

TEST(ViewerFrameBuilder, ATileNotThereYetShowsItsPartOfTheNearestLowerPicture) {
  // Zoom 3, a 256 x 256 view on tile (4, 3) exactly; its parent (2, 1) of zoom 2 is cached.
  ViewGeometry v;
  v.SetSize({256, 256});
  v.CenterOn(4.5 / 8, (8 - 3 - 0.5) / 8, 3);
  TileCache cache(size_t(64) << 20);
  QImage parent(256, 256, QImage::Format_RGB32);
  parent.fill(Qt::green);
  cache.Insert({0, 2, 2, 1}, {LoadStatus::Picture, parent, 0});
  const ShownTiles shown = TilesShown(v, nullptr);
  ASSERT_EQ(shown.Visible(v).Count(), 1);

  const SceneFrame f = FrameBuilder(v, cache).Build(shown, nullptr, {});
  EXPECT_EQ(f.Loading, 1);
  ASSERT_EQ(f.Images.size(), 1u);
  EXPECT_TRUE(f.Fills.empty());
  // Rows count northwards: row 3 is the northern child of row 1, the picture's top half;
  // column 4 its western one.
  EXPECT_EQ(f.Images[0].Source, QRectF(0, 0, 128, 128));
  EXPECT_EQ(f.Images[0].Target, v.TileRect({3, 4, 3}));
  EXPECT_FALSE(f.Clip || f.Outline || f.Pick);
}

TEST(ViewerFrameBuilder, EachTileIsItsPictureItsPlaceholderOrStillComing) {
  ViewGeometry v;
  v.SetSize({512, 256});
  v.CenterOn(5.0 / 8, (8 - 3 - 0.5) / 8, 3);  // tiles (4, 3) and (5, 3)
  const struct {
    const char* name;
    std::optional<LoadStatus> cached;
    int images, fills, loading;
    LoadStatus fill;
  } cases[] = {
      {"picture", LoadStatus::Picture, 1, 0, 0, LoadStatus::Missing},
      {"blank", LoadStatus::Blank, 1, 0, 0, LoadStatus::Missing},
      {"missing", LoadStatus::Missing, 0, 1, 0, LoadStatus::Missing},
      {"corrupt", LoadStatus::Corrupt, 0, 1, 0, LoadStatus::Corrupt},
      {"failed", LoadStatus::Failed, 0, 1, 0, LoadStatus::Failed},
      {"nothing yet", std::nullopt, 0, 1, 1, LoadStatus::Missing},
      // A warped tile with nothing under it: the background, neither missing nor coming.
      {"clear", LoadStatus::Clear, 0, 0, 0, LoadStatus::Missing},
  };
  for (const auto& c : cases) {
    TileCache cache(size_t(64) << 20);
    QImage img(256, 256, QImage::Format_RGB32);
    img.fill(Qt::blue);
    cache.Insert({0, 3, 5, 3}, {LoadStatus::Picture, img, 0});
    if (c.cached) {
      const bool picture = *c.cached == LoadStatus::Picture || *c.cached == LoadStatus::Blank;
      cache.Insert({0, 3, 4, 3}, {*c.cached, picture ? img : QImage(), 0});
    }
    const SceneFrame f = FrameBuilder(v, cache).Build(TilesShown(v, nullptr), nullptr, {});
    EXPECT_EQ(int(f.Images.size()), c.images + 1) << c.name;
    ASSERT_EQ(int(f.Fills.size()), c.fills) << c.name;
    EXPECT_EQ(f.Loading, c.loading) << c.name;
    if (c.fills) {
      EXPECT_EQ(f.Fills[0].Status, c.fill) << c.name;
      EXPECT_EQ(f.Fills[0].Loading, c.loading > 0) << c.name;
      EXPECT_EQ(f.Fills[0].Target, v.TileRect({3, 4, 3})) << c.name;
    }
  }
}

// Pictures laid over the map (a project of another grid warped): only pictures, a lower
// zoom's standing in while a tile comes, and never a placeholder over the map under them.
TEST(ViewerFrameBuilder, AnOverlayAddsOnlyPicturesOverTheMap) {
  ViewGeometry v;
  v.SetSize({256, 256});
  v.CenterOn(4.5 / 8, (8 - 3 - 0.5) / 8, 3);  // tile (4, 3) exactly
  constexpr uint32_t kWarped = 5;
  const struct {
    const char* name;
    std::optional<LoadStatus> cached;  // of the overlay's tile
    bool parent;                       // the overlay's tile of zoom 2 is there
    int overlay, loading;
    QRectF source;  // of the overlay's picture
  } cases[] = {
      {"picture", LoadStatus::Picture, false, 1, 0, QRectF(0, 0, 256, 256)},
      {"nothing yet, its parent there", std::nullopt, true, 1, 1, QRectF(0, 0, 128, 128)},
      {"nothing yet", std::nullopt, false, 0, 1, QRectF()},
      {"clear", LoadStatus::Clear, true, 0, 0, QRectF()},
      {"failed", LoadStatus::Failed, true, 0, 0, QRectF()},
      {"corrupt", LoadStatus::Corrupt, true, 0, 0, QRectF()},
  };
  for (const auto& c : cases) {
    TileCache cache(size_t(64) << 20);
    QImage map(256, 256, QImage::Format_RGB32);
    map.fill(Qt::blue);
    cache.Insert({0, 3, 4, 3}, {LoadStatus::Picture, map, 0});
    QImage warped(256, 256, QImage::Format_ARGB32_Premultiplied);
    warped.fill(Qt::transparent);
    if (c.cached)
      cache.Insert({kWarped, 3, 4, 3},
                   {*c.cached, *c.cached == LoadStatus::Picture ? warped : QImage(), 0});
    if (c.parent) cache.Insert({kWarped, 2, 2, 1}, {LoadStatus::Picture, warped, 0});
    FrameBuilder builder(v, cache);
    SceneFrame f = builder.Build(TilesShown(v, nullptr), nullptr, {});
    ShownTiles over;
    over.Source = kWarped;
    over.Zoom = 3;
    over.LowestStandIn = 0;
    builder.AddOverlay(f, over);
    ASSERT_EQ(f.Images.size(), 1u) << c.name;  // the map's own tile, as it was
    EXPECT_TRUE(f.Fills.empty()) << c.name;
    ASSERT_EQ(int(f.Overlay.size()), c.overlay) << c.name;
    EXPECT_EQ(f.Loading, c.loading) << c.name;
    if (c.overlay) {
      EXPECT_EQ(f.Overlay[0].Source, c.source) << c.name;
      EXPECT_EQ(f.Overlay[0].Target, v.TileRect({3, 4, 3})) << c.name;
    }
  }
}

}  // namespace
