#include "MapScene.h"
#include "MapWidget.h"
#include "OtherGridFixture.h"
#include "StatusTexts.h"
#include "TempDir.h"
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
  return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
}

// How far p lies from the polygon's edge, in pixels.
double EdgeDistance(const QPolygonF& poly, QPointF p) {
  double best = HUGE_VAL;
  for (int i = 0; i < poly.size(); ++i) {
    const QPointF a = poly[i], b = poly[(i + 1) % poly.size()];
    const QPointF ab = b - a;
    const double t = std::clamp(QPointF::dotProduct(p - a, ab) / QPointF::dotProduct(ab, ab), 0.0, 1.0);
    const QPointF d = p - (a + ab * t);
    best = std::min(best, std::hypot(d.x(), d.y()));
  }
  return best;
}

// The map scene and its widget on Qt's offscreen platform, with a tile service that never
// answers a picture (a closed port): the map under a project is the same before and after.
struct OtherGridView {
  TempDir dir;
  std::string blank = BlankBytes();
  std::unique_ptr<MapScene> scene;
  std::unique_ptr<MapWidget> widget;

  OtherGridView() {
    WriteWholeFile(dir.file("blank.jpg"), blank);
    AppSettings settings;
    settings.SV = "http://127.0.0.1:9/{z}/{x}/{y}.png";
    scene = std::make_unique<MapScene>(settings, dir.file("blank.jpg"), MapScene::Options());
    widget = std::make_unique<MapWidget>(*scene);
    scene->onChanged = [this] { widget->update(); };
    widget->resize(900, 900);
    widget->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
  }
  ~OtherGridView() {
    scene->onChanged = nullptr;
    widget.reset();
    scene.reset();
  }
  void Settle() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene->PendingLoads() == 0 && scene->Frame().Loading == 0; }, 30000));
  }
  QImage Grab() { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  QPolygonF OnScreen(const std::vector<QPointF>& normalized) const {
    QPolygonF p;
    for (const QPointF& n : normalized) p << scene->View().ScreenOf(n);
    return p;
  }
};

// A project of the test grid's 1 m level, its tiles in folder P/.
std::string WriteUtmProject(const std::string& folder, const TileRange& r,
                            const std::map<std::pair<int, int>, std::string>& files) {
  KeptSource source;
  source.Address = "http://127.0.0.1:9/utm/{z}/{x}/{y}.jpg";
  source.Grid = UtmTestGrid();
  const std::string path = folder + "P.vexa";
  WriteNewProjectFile(path, {"120.4", "120.5", "48.3", "48.2", std::to_string(kUtmTestLevel), "1", folder, "P.vexa"},
                      kUtmTestLevel, r, 1, &source);
  std::filesystem::create_directories(folder + "P");
  for (const auto& [xy, bytes] : files) WriteWholeFile(TileFileName(folder + "P/", xy.first, xy.second), bytes);
  return path;
}

TEST(ViewerOtherGrid, AProjectOfAProjectedGridShowsItsStatesInsideItsTurnedTileOutlines) {
  OtherGridView v;
  ASSERT_FALSE(v.blank.empty());
  const TileRange range{20, 21, 100, 101};
  const std::map<std::pair<int, int>, TileState> states{{{20, 100}, TileState::Stored},
                                                        {{21, 100}, TileState::Blank},
                                                        {{20, 101}, TileState::Missing},
                                                        {{21, 101}, TileState::Stored}};
  const std::string path = WriteUtmProject(v.dir.path(), range,
                                           {{{20, 100}, JpegTile(20, 100, kUtmTestLevel)},
                                            {{21, 100}, v.blank},
                                            {{21, 101}, JpegTile(21, 101, kUtmTestLevel)}});

  // The map where the project lies, at the zoom its 512 m tiles show at about 300 pixels,
  // before the project is opened.
  const QPointF middle = (UtmTileOnMap(20, 101, 1)[0] + UtmTileOnMap(21, 100, 1)[2]) / 2;
  v.scene->CenterOn(middle.x(), middle.y(), 16);
  v.Settle();
  const QImage before = v.Grab();

  const ViewGeometry keep = v.scene->View();
  const Result<std::string> opened = v.scene->OpenProject(path, &keep);
  ASSERT_TRUE(opened) << opened.error().Message;
  EXPECT_TRUE(v.scene->ProjectInOtherGrid());
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.scene->TileStates()->ScanComplete(); }, 30000));
  v.Settle();
  const QImage shot = v.Grab();
  ASSERT_EQ(shot.size(), before.size());

  std::map<std::pair<int, int>, QPolygonF> quads;
  QRectF all;
  for (const auto& [xy, state] : states) {
    quads[xy] = v.OnScreen(UtmTileOnMap(xy.first, xy.second, 1));
    all = all.united(quads[xy].boundingRect());
  }
  ASSERT_TRUE(QRectF(shot.rect()).contains(all));
  // Every pixel well inside a tile's turned outline shows the map under its state's tint;
  // every pixel well outside them all, the map as it was, also where the tiles would lie
  // were they not turned (the corners of the rectangle round them).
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
      const QRgb under = before.pixel(sx, sy), now = shot.pixel(sx, sy);
      if (in) {
        const TileState s = states.at(*in);
        QColor tint(ProjectState::ColourOf(s));
        tint.setAlpha(s == TileState::Stored ? 60 : 110);
        ASSERT_TRUE(Near(now, Over(under, tint)))
            << in->first << "_" << in->second << " at " << sx << "," << sy << ": " << std::hex << now << " over " << under;
        ++insideChecked[*in];
      } else {
        ASSERT_TRUE(Near(now, under)) << "outside at " << sx << "," << sy << ": " << std::hex << now << " was " << under;
        ++outsideInBox;
      }
    }
  for (const auto& [xy, state] : states) EXPECT_GT(insideChecked[xy], 2000) << xy.first << "_" << xy.second;
  // The turn leaves room enough round the tiles to tell.
  EXPECT_GT(outsideInBox, 50);

  // The status line names the project's tile under the cursor.
  for (const auto& [xy, state] : states) {
    const QPointF centre = quads[xy].boundingRect().center();
    const std::string text = CursorText(*v.scene, centre).toStdString();
    const std::string name = std::to_string(xy.first) + "_" + std::to_string(xy.second) + ".jpg";
    EXPECT_NE(text.find("圖塊: " + name), std::string::npos) << text;
  }
  const StateCounts c = v.scene->TileStates()->Counts();
  EXPECT_EQ(c.Tally.Stored, 2);
  EXPECT_EQ(c.Tally.Blank, 1);
  EXPECT_EQ(c.Tally.Missing, 1);
}

}  // namespace
