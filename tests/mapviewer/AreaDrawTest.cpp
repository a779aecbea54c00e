#include "AreaDraw.h"
#include "AreaPick.h"
#include "ProjectState.h"
#include "TempDir.h"
#include "ViewerImages.h"
#include "area/AreaFile.h"
#include "area/TileCoverage.h"
#include "project/NewJobFiles.h"
#include "project/ProjectSet.h"
#include "project/ProjectShape.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace quorvane;

namespace {

constexpr double kN13 = 8192;

TEST(ViewerAreaDraw, NormalizedPlacesAndDegreesAreOneAnother) {
  for (const QPointF n : {QPointF(0.5, 0.5), QPointF(0.8374, 0.4371), QPointF(0.01, 0.93)}) {
    const QPointF back = NormalizedOf(LonLatOf(n));
    EXPECT_NEAR(back.x(), n.x(), 1e-12);
    EXPECT_NEAR(back.y(), n.y(), 1e-12);
  }
  EXPECT_NEAR(LonLatOf({0.5, 0.5}).Lon, 0, 1e-12);
  EXPECT_NEAR(LonLatOf({0.75, 0.5}).Lon, 90, 1e-12);
  EXPECT_NEAR(LonLatOf({0.5, 0.5}).Lat, 0, 1e-12);
  // A tile's corner is the grid's own.
  const LonLat corner = LonLatOf({6860 / kN13, (kN13 - 4683) / kN13});
  EXPECT_NEAR(corner.Lon, double(TileXToLongitude(6860, 13)), 1e-9);
  EXPECT_NEAR(corner.Lat, double(TileYToLatitude(4683, 13)), 1e-9);
}

TEST(ViewerAreaDraw, DraftTakesPointsBackAndClosesOnlyAsAPolygon) {
  PolygonDraft d;
  EXPECT_FALSE(d.Shape());
  d.Add({0.2, 0.3});
  d.Add({0.2, 0.3});  // a double click's second press: no second point
  d.Add({0.4, 0.3});
  EXPECT_EQ(d.Points().size(), 2u);
  EXPECT_FALSE(d.CanClose());
  d.Add({0.6, 0.3});  // on the line of the others: still no area
  EXPECT_FALSE(d.CanClose());
  d.RemoveLast();
  d.Add({0.3, 0.5});
  ASSERT_TRUE(d.CanClose());
  const std::optional<AreaShape> s = d.Shape();
  ASSERT_TRUE(s);
  ASSERT_EQ(s->Parts.size(), 1u);
  const Ring& r = s->Parts[0].Outer;
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0], LonLatOf({0.2, 0.3}));
  EXPECT_EQ(r[1], LonLatOf({0.4, 0.3}));
  EXPECT_EQ(r[2], LonLatOf({0.3, 0.5}));
  // Points put on the next copy of the world land on the first one's.
  PolygonDraft wrapped;
  wrapped.Add({1.2, 0.3});
  wrapped.Add({1.4, 0.3});
  EXPECT_EQ(wrapped.Points()[0], QPointF(0.2, 0.3));
  EXPECT_NEAR(wrapped.Points()[1].x(), 0.4, 1e-12);
}

TEST(ViewerAreaDraw, ShapeTextsHoldTheWholeShape) {
  const AreaShape s{{{{{121.4648441, 25.0}, {121.5527339, 25.0059721}, {121.5, 24.9661409}}, {}}}};
  const AreaTexts t = ShapeTexts(s);
  EXPECT_EQ(t, (AreaTexts{"121.464844", "121.552734", "25.005973", "24.966140"}));
  // Beyond the grid's rows the box ends at its edge.
  const AreaShape polar{{{{{10, 80}, {20, 89.5}, {30, 80}}, {}}}};
  EXPECT_EQ(ShapeTexts(polar).Top, "85.051128");
}

// A triangle over tiles 100..107 x 200..207 of zoom 13 (x from the west, y from the south).
AreaShape Triangle13() {
  const auto at = [](double x, double y) { return LonLatOf({x / kN13, (kN13 - y) / kN13}); };
  return AreaShape{{{{at(100.2, 200.2), at(107.8, 200.2), at(100.2, 207.8)}, {}}}};
}

TEST(ViewerAreaDraw, ShapesEstimateCountsTheTilesTouchingItAtEveryZoom) {
  const auto shape = std::make_shared<const AreaShape>(Triangle13());
  const PickedArea area{ShapeTexts(*shape), shape};
  const Result<AreaEstimate> e = EstimateArea(area, 12, 14);
  ASSERT_TRUE(e) << e.error().Message;
  long long tiles = 0;
  ASSERT_EQ(e->Jobs.size(), 3u);
  for (int z = 12; z <= 14; ++z) {
    const TileCoverage c(*shape, z);
    EXPECT_EQ(e->Jobs[size_t(z - 12)].TileCount, c.Count()) << z;
    tiles += c.Count();
  }
  EXPECT_EQ(e->Tiles, tiles);
  // The triangle holds about half its box's tiles at zoom 13, not all of them.
  EXPECT_EQ(e->Jobs[1].Range.Count(), 64);
  EXPECT_LT(e->Jobs[1].TileCount, 45);
  EXPECT_GT(e->Jobs[1].TileCount, 32);
  // A rectangle over the same zooms counts its box.
  const Result<AreaEstimate> box = EstimateArea(PickedArea{area.Texts, nullptr}, 13, 13);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->Tiles, 64);
}

TEST(ViewerAreaDraw, SavingAZoomRangeWritesTheSetAndEachProjectWithItsShape) {
  TempDir dir;
  const auto shape = std::make_shared<const AreaShape>(Triangle13());
  const PickedArea area{ShapeTexts(*shape), shape};
  const Result<std::string> saved = SaveAreaAsProjects(area, 12, 14, 2, dir.file("out"), "Trail.vexa");
  ASSERT_TRUE(saved) << saved.error().Message;
  EXPECT_EQ(*saved, dir.file("out/Trail.vexaset"));
  const Result<ProjectSet> set = ReadProjectSet(*saved);
  ASSERT_TRUE(set) << set.error().Message;
  ASSERT_EQ(set->ProjectPaths.size(), 3u);
  for (int z = 12; z <= 14; ++z) {
    const std::string project = dir.file("out/Trail_z" + std::to_string(z) + ".vexa");
    EXPECT_EQ(set->ProjectPaths[size_t(z - 12)], project);
    const ProjectInfo info = ReadProjectInfo(project);
    EXPECT_EQ(info.Zoom, z);
    EXPECT_EQ(ProjectShapePath(project), dir.file("out/Trail_z" + std::to_string(z) + "_area.geojson"));
    const Result<std::shared_ptr<const TileCoverage>> c = LoadProjectCoverage(project, z);
    ASSERT_TRUE(c) << c.error().Message;
    ASSERT_TRUE(*c);
    EXPECT_EQ((*c)->Count(), TileCoverage(*shape, z).Count());
    EXPECT_EQ((*c)->CountIn(info.Range), (*c)->Count());  // the box holds the whole shape
  }
  // Saved again under the same name: refused, nothing replaced.
  const std::string before = ReadWholeFile(dir.file("out/Trail_z13.vexa"));
  const Result<std::string> again = SaveAreaAsProjects(area, 13, 15, 2, dir.file("out"), "Trail");
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().Message.find("Trail_z13.vexa"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/Trail_z15.vexa")));
  EXPECT_EQ(ReadWholeFile(dir.file("out/Trail_z13.vexa")), before);

  // One zoom is one project, without a set; a rectangle names no shape.
  const Result<std::string> one = SaveAreaAsProjects(PickedArea{area.Texts, nullptr}, 13, 13, 2,
                                                     dir.file("out"), "Box");
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, dir.file("out/Box.vexa"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/Box.vexaset")));
  EXPECT_EQ(ProjectShapePath(*one), "");
}

TEST(ViewerAreaDraw, AShapedProjectsTilesAreInsideOutsideOrMissing) {
  TempDir dir;
  const std::string folder = dir.file("P/");
  std::filesystem::create_directories(folder);
  const AreaShape shape = Triangle13();
  auto coverage = std::make_shared<const TileCoverage>(shape, 13);
  const TileRange range{100, 107, 200, 207};
  ASSERT_TRUE(coverage->Contains({13, 100, 200}));
  ASSERT_TRUE(coverage->Contains({13, 101, 201}));
  ASSERT_FALSE(coverage->Contains({13, 107, 207}));
  ASSERT_FALSE(coverage->Contains({13, 106, 206}));
  WriteWholeFile(folder + "100_200.jpg", JpegTile(100, 200, 13));
  WriteWholeFile(folder + "101_201.jpg", BlankBytes());
  // A file off the shape (left from another job) is none of the project's.
  WriteWholeFile(folder + "107_207.jpg", JpegTile(107, 207, 13));

  ProjectState s(folder, range, BlankBytes(), coverage);
  s.StartScan();
  s.WaitForScan();
  const struct {
    int x, y;
    bool outside;
    TileState state;
  } cases[] = {
      {100, 200, false, TileState::Stored}, {101, 201, false, TileState::Blank},
      {102, 200, false, TileState::Missing}, {100, 207, false, TileState::Missing},
      {107, 207, true, TileState::Unknown}, {106, 206, true, TileState::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.Outside(c.x, c.y), c.outside) << c.x << "_" << c.y;
    EXPECT_EQ(s.StateOf(c.x, c.y), c.state) << c.x << "_" << c.y;
  }
  const StateCounts counts = s.Counts();
  EXPECT_EQ(counts.Places, coverage->Count());
  EXPECT_EQ(counts.Tally.Stored, 1);
  EXPECT_EQ(counts.Tally.Blank, 1);
  EXPECT_EQ(counts.Tally.Missing, coverage->Count() - 2);
  // The overview: one pixel a tile, north up.
  const auto ov = s.Overview();
  ASSERT_FALSE(ov->Levels.empty());
  const QImage& img = ov->Levels[0].Image;
  ASSERT_EQ(img.size(), QSize(8, 8));
  const auto pixel = [&](int x, int y) { return img.pixel(x - 100, 207 - y); };
  EXPECT_EQ(pixel(100, 200), ProjectState::ColourOf(TileState::Stored));
  EXPECT_EQ(pixel(101, 201), ProjectState::ColourOf(TileState::Blank));
  EXPECT_EQ(pixel(102, 200), ProjectState::ColourOf(TileState::Missing));
  EXPECT_EQ(pixel(107, 207), ProjectState::OutsideColour());
  EXPECT_EQ(pixel(106, 206), ProjectState::OutsideColour());
  EXPECT_NE(ProjectState::OutsideColour(), ProjectState::ColourOf(TileState::Missing));
  // A coarser level mixing outside and missing tiles shows them missing.
  ASSERT_GE(ov->Levels.size(), 2u);
  EXPECT_EQ(ov->Levels[1].Image.pixel(1, 1), ProjectState::ColourOf(TileState::Missing));
  EXPECT_EQ(ov->Levels[1].Image.pixel(3, 0), ProjectState::OutsideColour());
}

TEST(ViewerAreaDraw, AHugeShapedRangeShowsItsOutsideInTheOverviewsBlocks) {
  // 5000 x 5000 tiles of zoom 14: too many for a state a tile, so the overview keeps blocks.
  TempDir dir;
  constexpr double kN14 = 16384;
  const auto at = [&](double x, double y) { return LonLatOf({x / kN14, (kN14 - y) / kN14}); };
  const AreaShape shape{{{{at(1000.5, 2000.5), at(5999.5, 2000.5), at(1000.5, 6999.5)}, {}}}};
  auto coverage = std::make_shared<const TileCoverage>(shape, 14);
  const TileRange range{1000, 5999, 2000, 6999};
  ProjectState s(dir.path(), range, "", coverage);
  ASSERT_FALSE(s.HasTileStates());
  s.StartScan();
  s.WaitForScan();
  const StateCounts c = s.Counts();
  EXPECT_EQ(c.Places, coverage->Count());
  EXPECT_LT(c.Places, range.Count() * 3 / 4);  // lon/lat edges bend on the grid
  EXPECT_EQ(c.Tally.Missing, c.Places);
  const QImage& img = s.Overview()->Levels.at(0).Image;
  // South-west inside and missing, north-east outside.
  EXPECT_EQ(img.pixel(0, img.height() - 1), ProjectState::ColourOf(TileState::Missing));
  EXPECT_EQ(img.pixel(img.width() - 1, 0), ProjectState::OutsideColour());
  EXPECT_EQ(img.pixel(img.width() / 4, img.height() * 3 / 4), ProjectState::ColourOf(TileState::Missing));
  EXPECT_EQ(img.pixel(img.width() * 3 / 4, img.height() / 4), ProjectState::OutsideColour());
}

}  // namespace
