/*
 * Checks that FitToWebMercator places each tile matrix of a set at a zoom of the 256-pixel Web
 * Mercator grid. A fit gives the zoom range and a zoom-to-identifier record, and any set that
 * cannot be placed is refused with a specific message. IsWebMercator's accepted and refused system
 * names are checked too. M builds each matrix from a zoom, so every expected zoom follows from its
 * scale.
 */
#include "capabilities/ServiceDescription.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

constexpr double kZoom0 = 559082264.0287178, kCorner = 20037508.3427892;

// Halves the zoom-0 scale per level, so zoom 3 gives kZoom0 / 8, about 69885283.0. Tiles are
// square, and the top-left corner defaults to (-kCorner, kCorner).
TileMatrixInfo M(const std::string& id, int zoom, int size = 256, double left = -kCorner, double top = kCorner) {
  return {id, kZoom0 / double(1 << zoom), left, top, size, size};
}

TEST(MatrixSetFit, TheNamesOfWebMercator) {
  for (const char* yes : {"EPSG:3857", "urn:ogc:def:crs:EPSG::3857", "urn:ogc:def:crs:EPSG:6.18.3:3857",
                          "http://www.opengis.net/def/crs/EPSG/0/3857", "EPSG:900913", "epsg:102100",
                          "ESRI:102113", "EPSG:3785", "OSGEO:41001"})
    EXPECT_TRUE(IsWebMercator(yes)) << yes;
  // Near misses are refused: a longer number beginning with 3857, the bare number, and the empty
  // string.
  for (const char* no : {"EPSG:4326", "urn:ogc:def:crs:OGC:1.3:CRS84", "EPSG:38570", "EPSG:3395", "3857", "",
                         "CRS:84", "EPSG:32651"})
    EXPECT_FALSE(IsWebMercator(no)) << no;
}

TEST(MatrixSetFit, SetsThatDrawOurGridWithAnyNamesAndAnyFirstZoom) {
  const struct {
    TileMatrixSetInfo set;
    const char* ids;
    int minZoom, maxZoom;
  } cases[] = {
      {{"GoogleMapsCompatible", "urn:ogc:def:crs:EPSG:6.18.3:3857",
        {M("0", 0), M("1", 1), M("2", 2)}},
       "0=0,1=1,2=2", 0, 2},
      // Zero-padded names, first level 3, and a corner rounded to the centimetre.
      {{"GLOBAL_WEBMERCATOR", "EPSG:900913",
        {M("03", 3, 256, -20037508.34, 20037508.34), M("04", 4, 256, -20037508.34, 20037508.34)}},
       "3=03,4=04", 3, 4},
      // Listed out of order: the scales decide the zooms.
      {{"s", "EPSG:3857", {M("b", 2), M("a", 1)}}, "1=a,2=b", 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set.Id);
    const Result<MatrixSetFit> fit = FitToWebMercator(c.set);
    ASSERT_TRUE(fit) << fit.error().Message;
    // MatrixIdsText writes zoom=id pairs from the lowest zoom up. The third case shows this: b is
    // listed before a, yet the text reads "1=a,2=b".
    EXPECT_EQ(MatrixIdsText(fit->Ids), c.ids);
    EXPECT_EQ(fit->MinZoom, c.minZoom);
    EXPECT_EQ(fit->MaxZoom, c.maxZoom);
  }
}

// Each set is refused for one reason: another system, no matrices, 512-pixel tiles, a scale off
// the grid, a moved corner, two matrices at zoom 3, zooms 1 and 3 with 2 missing, or an identifier
// holding a comma, which the comma-joined id record could not keep apart.
TEST(MatrixSetFit, EverySetThatCannotSaysWhy) {
  // Starts as a zoom-2 matrix, then gets a scale that no zoom of M produces.
  TileMatrixInfo odd = M("x", 2);
  odd.ScaleDenominator = 100000;
  const struct {
    TileMatrixSetInfo set;
    const char* says;
  } cases[] = {
      {{"WGS84", "urn:ogc:def:crs:OGC:1.3:CRS84", {M("0", 0)}},
       "座標系統 urn:ogc:def:crs:OGC:1.3:CRS84 不是 Web 麥卡托 (EPSG:3857)"},
      {{"empty", "EPSG:3857", {}}, "沒有任何矩陣"},
      {{"big", "EPSG:3857", {M("0", 0, 512)}}, "矩陣 0 的圖塊是 512x512 像素, 不是 256x256"},
      {{"odd", "EPSG:3857", {M("1", 1), odd}}, "矩陣 x 的比例尺 1:100000 不是 Web 麥卡托的標準比例尺"},
      {{"moved", "EPSG:3857", {M("5", 5, 256, -20000000, 20037508.34)}},
       "矩陣 5 的左上角 (-20000000 20037508.34) 不是 Web 麥卡托格網的左上角"},
      {{"twice", "EPSG:3857", {M("a", 3), M("b", 3)}}, "矩陣 b 與 a 是同一個縮放層級"},
      {{"gap", "EPSG:3857", {M("a", 1), M("c", 3)}}, "縮放層級不連續 (1 到 3 之間缺少某些層級)"},
      {{"comma", "EPSG:3857", {M("a,b", 1)}}, "矩陣識別碼 \"a,b\" 無法記錄 (空白, 或含有逗號)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set.Id);
    const Result<MatrixSetFit> fit = FitToWebMercator(c.set);
    ASSERT_FALSE(fit);
    EXPECT_EQ(fit.error().Message, c.says);
  }
}

}  // namespace
