#include "AreaDraw.h"
#include "MapScene.h"
#include "MapWidget.h"
#include "OtherGridFixture.h"
#include "StatusTexts.h"
#include "TempDir.h"
#include "TilePalette.h"
#include "ViewerImages.h"

#include "project/KeptSource.h"
#include "project/ProjectFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>

using namespace quorvane;

namespace {

QRgb Over(QRgb under, QColor fill) {
  QImage img(1, 1, QImage::Format_RGB32);
  img.setPixel(0, 0, under);
  QPainter p(&img);
  p.fillRect(0, 0, 1, 1, fill);
  p.end();
  return img.pixel(0, 0);
}

bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
         std::abs(qBlue(a) - qBlue(b)) <= 2;
}

// How far p lies from the polygon's edge, in pixels.
double EdgeDistance(const QPolygonF& poly, QPointF p) {
  double best = HUGE_VAL;
  for (int i = 0; i < poly.size(); ++i) {
    const QPointF a = poly[i], b = poly[(i + 1) % poly.size()];
    const QPointF ab = b - a;
    const double t =
        std::clamp(QPointF::dotProduct(p - a, ab) / QPointF::dotProduct(ab, ab), 0.0, 1.0);
    const QPointF d = p - (a + ab * t);
    best = std::min(best, std::hypot(d.x(), d.y()));
  }
  return best;
}

TEST(ViewerOtherGrid, AProjectOfAnotherGridShowsItsPicturesUnderItsStatesInsideItsTransformedTileOutlines) {
  const struct {
    const char* name;
    TileMatrixSet grid;
    int level, x, y;  // the project's south-west tile of two by two
    TileOnMap onMap;  // GDAL's account of a tile's corners
    int zoom;         // of the map, showing the tiles about 300 pixels wide
    bool turned;      // its tiles are not rectangles of the map
  } cases[] = {
      {"UTM zone 51N, 512 m tiles", UtmTestGrid(), kUtmTestLevel, 20, 100,
       [](int x, int y) { return UtmTileOnMap(x, y, 1); }, 16, true},
      {"WorldCRS84Quad level 10", *WellKnownGrid("WorldCRS84Quad"), 10, 300, 700,
       [](int x, int y) { return Crs84TileOnMap(10, x, y); }, 11, false},
  };
  for (const auto& c : cases) {
    OtherGridView v;
    ASSERT_FALSE(v.blank.empty());
    const int x0 = c.x, y0 = c.y;
    const std::map<std::pair<int, int>, TileState> states{{{x0, y0}, TileState::Stored},
                                                          {{x0 + 1, y0}, TileState::Blank},
                                                          {{x0, y0 + 1}, TileState::Missing},
                                                          {{x0 + 1, y0 + 1}, TileState::Stored}};
    const std::string path =
        WriteGridProject(v.dir.path(), c.grid, c.level, {x0, x0 + 1, y0, y0 + 1},
                         {{{x0, y0}, GridTilePicture(c.grid.Level(c.level).TileWidth, x0, y0)},
                          {{x0 + 1, y0}, v.blank},
                          {{x0 + 1, y0 + 1},
                           GridTilePicture(c.grid.Level(c.level).TileWidth, x0 + 1, y0 + 1)}},
                         c.onMap);

    // The map where the project lies, before the project is opened.
    const QPointF middle = (c.onMap(x0, y0 + 1)[0] + c.onMap(x0 + 1, y0)[2]) / 2;
    v.scene->CenterOn(middle.x(), middle.y(), c.zoom);
    v.Settle();
    const QImage before = v.Grab();

    const ViewGeometry keep = v.scene->View();
    const Result<std::string> opened = v.scene->OpenProject(path, &keep);
    ASSERT_TRUE(opened) << c.name << ": " << opened.error().Message;
    EXPECT_TRUE(v.scene->ProjectInOtherGrid()) << c.name;
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.scene->TileStates()->ScanComplete(); }, 30000));
    v.Settle();
    const QImage shot = v.Grab();
    ASSERT_EQ(shot.size(), before.size());
    // The project's pictures warped into the map's tiles, laid over the map.
    const SceneFrame frame = v.scene->Frame();
    ASSERT_FALSE(frame.Overlay.empty()) << c.name;
    const auto warped = [&](QPointF p) -> std::optional<QRgb> {
      for (const SceneFrame::Picture& pic : frame.Overlay)
        if (pic.Target.contains(p) && pic.Source.size() == pic.Target.size())
          return pic.Image.pixel(int(std::floor(p.x() - pic.Target.left())),
                                 int(std::floor(p.y() - pic.Target.top())));
      return std::nullopt;
    };

    std::map<std::pair<int, int>, QPolygonF> quads;
    QRectF all;
    for (const auto& [xy, state] : states) {
      quads[xy] = v.OnScreen(c.onMap(xy.first, xy.second));
      all = all.united(quads[xy].boundingRect());
    }
    ASSERT_TRUE(QRectF(shot.rect()).contains(all)) << c.name;
    // Every pixel well inside a stored tile's outline shows its picture under the stored
    // tint, inside the others the map under their state's tint; every pixel well outside
    // them all, the map as it was, also where turned tiles would lie were they not turned
    // (the corners of the rectangle round them).
    std::map<std::pair<int, int>, int> insideChecked;
    int outsideInBox = 0;
    for (int sy = int(all.top()); sy <= int(all.bottom()); sy += 3)
      for (int sx = int(all.left()); sx <= int(all.right()); sx += 3) {
        const QPointF p(sx + 0.5, sy + 0.5);
        std::optional<std::pair<int, int>> in;
        bool nearEdge = false;
        for (const auto& [xy, quad] : quads) {
          nearEdge = nearEdge || EdgeDistance(quad, p) < 4;
          if (quad.containsPoint(p, Qt::OddEvenFill)) in = xy;
        }
        if (nearEdge) continue;
        QRgb under = before.pixel(sx, sy);
        const QRgb now = shot.pixel(sx, sy);
        const std::optional<QRgb> picture = warped(p);
        if (in) {
          const TileState s = states.at(*in);
          if (s == TileState::Stored) {
            ASSERT_TRUE(picture && qAlpha(*picture) == 255) << c.name << " at " << sx << "," << sy;
            under = *picture;
          } else {
            // Nothing of a blank or missing tile is drawn.
            ASSERT_TRUE(!picture || qAlpha(*picture) == 0) << c.name << " at " << sx << "," << sy;
          }
          QColor tint(ProjectState::ColourOf(s));
          tint.setAlpha(s == TileState::Stored ? 60 : 110);
          ASSERT_TRUE(Near(now, Over(under, tint)))
              << c.name << " " << in->first << "_" << in->second << " at " << sx << "," << sy
              << ": " << std::hex << now << " over " << under;
          ++insideChecked[*in];
        } else {
          ASSERT_TRUE(!picture || qAlpha(*picture) == 0) << c.name << " at " << sx << "," << sy;
          ASSERT_TRUE(Near(now, under)) << c.name << " outside at " << sx << "," << sy << ": "
                                        << std::hex << now << " was " << under;
          ++outsideInBox;
        }
      }
    for (const auto& [xy, state] : states)
      EXPECT_GT(insideChecked[xy], 2000) << c.name << " " << xy.first << "_" << xy.second;
    // The turn leaves room enough round the tiles to tell.
    if (c.turned) {
      EXPECT_GT(outsideInBox, 50) << c.name;
    }

    // The status line names the project's tile under the cursor.
    for (const auto& [xy, state] : states) {
      const QPointF centre = quads[xy].boundingRect().center();
      const std::string text = CursorText(*v.scene, centre).toStdString();
      const std::string name = std::to_string(xy.first) + "_" + std::to_string(xy.second) + ".jpg";
      EXPECT_NE(text.find("圖塊: " + name), std::string::npos) << c.name << ": " << text;
    }
    const StateCounts counts = v.scene->TileStates()->Counts();
    EXPECT_EQ(counts.Tally.Stored, 2) << c.name;
    EXPECT_EQ(counts.Tally.Blank, 1) << c.name;
    EXPECT_EQ(counts.Tally.Missing, 1) << c.name;

    // Tinted by age instead: the files written just now (no tile database: their own times)
    // are of this week; the missing tile has none.
    v.scene->SetAgeLayer(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return v.scene->Ages()->Current() && v.scene->Ages()->Current()->Find(x0, y0); },
        30000));
    const SceneFrame aged = v.scene->Frame();
    std::map<std::pair<int, int>, QColor> fills;
    for (const auto& cell : aged.GridCells) fills[{cell.Tiles.MinX, cell.Tiles.MinY}] = cell.Fill;
    ASSERT_EQ(fills.size(), 4u) << c.name;
    for (const auto& [xy, state] : states)
      EXPECT_EQ(fills[xy], state == TileState::Missing ? QColor() : AgeTint(TileAge::Week))
          << c.name << " " << xy.first << "_" << xy.second;
  }
}

TEST(ViewerOtherGrid, ManyTilesInViewAreDrawnInBlocksOfTheStatesOverviewAndNoMore) {
  OtherGridView v;
  // The whole 1 m level, 200 x 200 tiles; its north-west 8 x 8 tiles stored but one blank.
  std::map<std::pair<int, int>, std::string> files;
  for (int x = 0; x < 8; ++x)
    for (int y = 192; y < 200; ++y)
      files[{x, y}] = x == 5 && y == 194 ? v.blank : JpegTile(x, y, kUtmTestLevel);
  const std::string path = WriteUtmProject(v.dir.path(), {0, 199, 0, 199}, files);
  ASSERT_TRUE(v.scene->OpenProject(path));
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.scene->TileStates()->ScanComplete(); }, 30000));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return v.scene->TileStates()->Overview()->Levels.size() > 1; }, 30000));
  // All 40,000 tiles in view, about 2.5 pixels each.
  v.scene->FitProject();
  const SceneFrame f = v.scene->Frame();
  ASSERT_FALSE(f.GridEdges.empty());
  EXPECT_LE(long(f.GridCells.size()), 2 * MapScene::kMaxGridCells);
  EXPECT_GE(f.GridCells.size(), 40000u / 64);
  const auto tint = [](TileState s) {
    QColor c(ProjectState::ColourOf(s));
    c.setAlpha(s == TileState::Stored ? 60 : 110);
    return c;
  };
  std::map<TileState, int> seen;
  for (const auto& c : f.GridCells) {
    bool known = false;
    for (const TileState s : {TileState::Stored, TileState::Blank, TileState::Missing})
      if (c.Fill == tint(s)) seen[s] += known = true;
    EXPECT_TRUE(known) << c.Fill.name().toStdString();
  }
  // The block with the blank tile shows it; no other block has one; the stored ones
  // outside it are whole blocks of stored tiles, the rest holes.
  EXPECT_EQ(seen[TileState::Blank], 1);
  EXPECT_GT(seen[TileState::Missing], 500);
  EXPECT_LT(seen[TileState::Stored], 64);
  // Nearer, tile by tile: each of the 64 stored or blank tiles its own.
  const QPointF corner = UtmTileOnMap(4, 195, 1)[0];  // the middle of the 8 x 8 tiles
  v.scene->CenterOn(corner.x(), corner.y(), 14);
  const SceneFrame near = v.scene->Frame();
  EXPECT_TRUE(near.GridLines);
  std::map<TileState, int> tiles;
  for (const auto& c : near.GridCells)
    for (const TileState s : {TileState::Stored, TileState::Blank}) tiles[s] += c.Fill == tint(s);
  EXPECT_EQ(tiles[TileState::Blank], 1);
  EXPECT_EQ(tiles[TileState::Stored], 63);
}

TEST(ViewerOtherGrid, AProjectWhoseGridCannotBeShownIsRefusedNeverDrawnAsWebMercator) {
  TileMatrixSet unknownCrs = UtmTestGrid();
  unknownCrs.Crs = "EPSG:999999";
  const struct {
    const char* name;
    TileMatrixSet grid;
    int level;
    const char* said;
  } cases[] = {
      {"a system PROJ does not know", unknownCrs, kUtmTestLevel, "EPSG:999999"},
      {"a level the grid does not have", UtmTestGrid(), kUtmTestLevel + 1, "0 到 11"},
  };
  for (const auto& c : cases) {
    OtherGridView v;
    // A project open before stays open.
    TempDir other;
    const std::string before = WriteUtmProject(other.path(), {20, 21, 100, 101}, {});
    ASSERT_TRUE(v.scene->OpenProject(before));
    const std::string path = WriteGridProject(v.dir.path(), c.grid, c.level, {0, 1, 0, 1}, {},
                                              [](int x, int y) { return UtmTileOnMap(x, y, 1); });
    const Result<std::string> opened = v.scene->OpenProject(path);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_NE(opened.error().Message.find(path), std::string::npos) << c.name;
    EXPECT_NE(opened.error().Message.find(c.said), std::string::npos)
        << c.name << ": " << opened.error().Message;
    ASSERT_TRUE(v.scene->HasProject()) << c.name;
    EXPECT_EQ(v.scene->Project().Names.ProjectPath(), before) << c.name;
    EXPECT_TRUE(v.scene->ProjectInOtherGrid()) << c.name;
  }
}

}  // namespace
