#include "AgeLegend.h"
#include "HostileTiles.h"
#include "MapWidget.h"
#include "NewProjectDialog.h"
#include "PickPanel.h"
#include "TilePalette.h"
#include "TileProviders.h"
#include "ViewerImages.h"
#include "RecordingSeam.h"
#include "StatusField.h"
#include "ViewerWindow.h"
#include "WorkerFixture.h"
#include "PoliteTimeShare.h"
#include "AreaDraw.h"

#include "app/MainWindow.h"
#include "tools/RefreshDialog.h"
#include "tools/RepairDialog.h"
#include "ui/ProjectHandOff.h"
#include "ui/UiSeam.h"
#include "platform/Convert.h"
#include "project/KeptSource.h"
#include "project/ProjectFile.h"
#include "tiles/TileGrid.h"
#include "settings/TileSourceList.h"
#include "area/AreaFile.h"
#include "area/TileCoverage.h"
#include "job/JobEstimate.h"
#include "project/NewJobFiles.h"
#include "project/ProjectSet.h"
#include "project/ProjectShape.h"
#include "project/JobNames.h"
#include "project/ListFile.h"
#include "facts/TileFactsStore.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <unistd.h>

using namespace quorvane;

namespace {

using Lines = std::vector<std::string>;
constexpr double kN13 = 8192;

// The viewer of a program folder of its own: the settings file naming the tile service,
// the blank picture beside it.
class Viewer {
public:
  Viewer(const std::string& serviceUrl, const std::string& defaultPath, const std::string& moreSettings = "") {
    std::filesystem::create_directories(program.path() + "ini");
    std::filesystem::create_directories(program.path() + "blankimg");
    WriteWholeFile(program.file("blankimg/blank.jpg"), BlankBytes());
    WriteWholeFile(program.file("ini/config.ini"),
                   "[IniParas]\r\nDefaultPath=" + defaultPath + "\r\nSV=" + serviceUrl +
                       "\r\nDefaultZoom=15\r\nDefaultThreadCount=2\r\n" + moreSettings);
    window = std::make_unique<ViewerWindow>(seam, program.path());
    window->resize(1100, 800);
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  MapScene& Scene() { return window->Scene(); }
  MapWidget& Map() { return *window->Map(); }
  // Until every tile of the view has come and no load is under way.
  void Settle() {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Scene().PendingLoads() == 0 && Scene().Frame().Loading == 0; }, 30000));
  }
  void SettleProject() {
    Settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Scene().TileStates()->ScanComplete(); }, 30000));
    QTest::qWait(1);
    window->Scene().onChanged();  // the status line as the next scan tick shows it
  }
  QImage Grab() { return Map().grab().toImage().convertToFormat(QImage::Format_RGB32); }
  QRect Tile(int z, int x, int y) { return Scene().View().TileRect({z, x, y}).toRect(); }
  std::string Status(QLabel* l) { return l->text().toStdString(); }
  // The status line's place under the cursor and the project's tile there, as one line.
  std::string CursorLine() {
    const std::string tile = Status(window->TileLabel());
    return Status(window->CursorLabel()) + (tile.empty() ? "" : "  " + tile);
  }
  // Until the area file being read has been read.
  void SettleImport() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Panel()->ImportPending(); }, 30000));
  }

  void Mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent e(type, at, Map().mapToGlobal(at), button, buttons, mods);
    QApplication::sendEvent(&Map(), &e);
  }
  void MoveTo(QPointF at) { Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
  void Drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, mods);
    Mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton, mods);
    Mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, mods);
    Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, mods);
  }
  void Wheel(QPointF at, int delta) {
    QWheelEvent e(at, Map().mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&Map(), &e);
  }
  void OpenProject(const std::string& path) {
    seam.fileAnswer = QString::fromStdString(path);
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
  }

  TempDir program;
  RecordingSeam seam;
  std::unique_ptr<ViewerWindow> window;
};

void StoreJpeg(WorkerFixture& fx, int x, int y, int z) {
  std::filesystem::create_directories(fx.served.path() + "tiles");
  WriteWholeFile(fx.served.file("tiles/" + TileKey({z, x, y}) + ".jpg"), JpegTile(x, y, z));
}

// A pixel of what a translucent fill over colour under gives.
QRgb Over(QRgb under, QColor fill) {
  QImage img(1, 1, QImage::Format_RGB32);
  img.setPixel(0, 0, under);
  QPainter p(&img);
  p.fillRect(0, 0, 1, 1, fill);
  p.end();
  return img.pixel(0, 0);
}

// A project of zoom 13 in folder: its project file and a tile folder holding files.
std::string WriteProject(const std::string& folder, const std::string& name, const TileRange& r,
                         const std::map<std::pair<int, int>, std::string>& files) {
  const std::string path = folder + name + ".vexa";
  WriteNewProjectFile(path, {"1", "2", "3", "0", "13", "1", folder, name + ".vexa"}, 13, r, 1);
  std::filesystem::create_directories(folder + name);
  for (const auto& [xy, bytes] : files)
    WriteWholeFile(TileFileName(folder + name + "/", xy.first, xy.second), bytes);
  return path;
}

TEST(ViewerWindow, MapShowsTheServicesTileAtItsPlaceAndReadsTheCursor) {
  WorkerFixture fx;
  for (int x = 6858; x <= 6863; ++x)
    for (int y = 4680; y <= 4686; ++y) StoreJpeg(fx, x, y, 13);
  fx.StartServer();
  Viewer v(fx.BaseUrl(), fx.save.path());
  // A quarter tile north of the tile's centre, so that its northern neighbour shows whole.
  v.Scene().CenterOn((6860 + 0.5) / kN13, (kN13 - 4683 - 0.75) / kN13, 13);
  v.Settle();
  EXPECT_EQ(v.Status(v.window->ZoomLabel()), " 縮放: 13 ");
  const QImage shot = v.Grab();
  // The tile, its eastern and its northern neighbour, each at its place, pixel for pixel.
  for (const auto& [x, y] : {std::pair{6860, 4683}, {6861, 4683}, {6860, 4684}}) {
    const QRect r = v.Tile(13, x, y);
    ASSERT_TRUE(shot.rect().contains(r)) << x << "_" << y;
    EXPECT_EQ(DifferentPixels(shot.copy(r), Decoded(JpegTile(x, y, 13))), 0) << x << "_" << y;
  }

  // The tile's north-west corner is longitude 121.46484375, latitude 25.00597265623918; its
  // south-east corner 121.5087890625, 24.96614015991297.
  const QPoint corner = v.Tile(13, 6860, 4683).topLeft();
  const struct {
    QPoint offset;
    std::string text;
  } cases[] = {
      {{0, 0}, "經度: 121.464844  緯度: 25.005973  X: 6860  Y: 4683  鍵: " + TileKey({13, 6860, 4683})},
      {{255, 255}, "經度: 121.508617  緯度: 24.966296  X: 6860  Y: 4683  鍵: " + TileKey({13, 6860, 4683})},
      {{256, 256}, "經度: 121.508789  緯度: 24.966140  X: 6861  Y: 4682  鍵: " + TileKey({13, 6861, 4682})},
      {{-1, -1}, "經度: 121.464672  緯度: 25.006128  X: 6859  Y: 4684  鍵: " + TileKey({13, 6859, 4684})},
  };
  for (const auto& c : cases) {
    v.MoveTo(corner + c.offset);
    EXPECT_EQ(v.CursorLine(), c.text);
  }
  EXPECT_EQ(TileKey({13, 6860, 4683}), "trstrtsrttrsqq");  // as the service names it
  EXPECT_EQ(v.Status(v.window->MessageLabel()), "");
  EXPECT_TRUE(v.seam.messages.empty());
}

TEST(ViewerWindow, ZoomingInShowsTheLowerZoomTileUntilItsOwnArrives) {
  WorkerFixture fx;
  StoreJpeg(fx, 6860, 4683, 13);
  std::string rules;
  for (int x = 13720; x <= 13721; ++x)
    for (int y = 9366; y <= 9367; ++y) {
      StoreJpeg(fx, x, y, 14);
      rules += TileKey({14, x, y}) + "$ delay=3000\n";  // the children come late
    }
  fx.StartServer(rules);
  Viewer v(fx.BaseUrl(), fx.save.path());
  v.Scene().CenterOn((6860 + 0.5) / kN13, (kN13 - 4683 - 0.5) / kN13, 13);
  v.Settle();
  const QPointF centre = QRectF(v.Tile(13, 6860, 4683)).center();
  const QImage parent = Decoded(JpegTile(6860, 4683, 13));

  v.Wheel(centre, 120);  // one step in, about the cursor
  EXPECT_EQ(v.Scene().View().Zoom(), 14);
  EXPECT_EQ(v.Status(v.window->ZoomLabel()), " 縮放: 14 ");
  // The point under the cursor stayed: it is the corner the four children share.
  EXPECT_EQ(QPointF(v.Tile(14, 13721, 9366).topLeft()), centre);
  // The north-west child shows the parent's north-west quarter, doubled.
  const QImage early = v.Grab().copy(v.Tile(14, 13720, 9367));
  QImage doubled(256, 256, QImage::Format_RGB32);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) doubled.setPixel(x, y, parent.pixel(x / 2, y / 2));
  EXPECT_EQ(DifferentPixels(early, doubled), 0);

  v.Settle();
  EXPECT_EQ(DifferentPixels(v.Grab().copy(v.Tile(14, 13720, 9367)),
                            Decoded(JpegTile(13720, 9367, 14))), 0);
}

TEST(ViewerWindow, DragKeysAndButtonsMoveAndZoomTheMap) {
  Viewer v("http://127.0.0.1:1/kh?t=", "/tmp");
  v.Scene().CenterOn(0.5, 0.5, 6);
  const auto origin = [&] {
    return QPoint(int(v.Scene().View().OriginX()), int(v.Scene().View().OriginY()));
  };
  const QPoint o = origin();
  v.Drag({300, 300}, {340, 270});  // the picture follows the pointer
  EXPECT_EQ(origin(), o - QPoint(40, -30));
  QTest::keyClick(&v.Map(), Qt::Key_Left);
  EXPECT_EQ(origin(), o - QPoint(40 + MapWidget::kKeyPanPixels, -30));
  QTest::keyClick(&v.Map(), Qt::Key_Plus);
  EXPECT_EQ(v.Scene().View().Zoom(), 7);
  v.window->ZoomOutAction()->trigger();
  v.window->ZoomOutAction()->trigger();
  EXPECT_EQ(v.Scene().View().Zoom(), 5);
  EXPECT_EQ(v.Status(v.window->ZoomLabel()), " 縮放: 5 ");
  v.Wheel({100, 100}, -240);
  EXPECT_EQ(v.Scene().View().Zoom(), 3);
  v.Wheel({100, 100}, 60);  // half a step does nothing yet ...
  EXPECT_EQ(v.Scene().View().Zoom(), 3);
  v.Wheel({100, 100}, 60);  // ... the other half does
  EXPECT_EQ(v.Scene().View().Zoom(), 4);
  v.window->ZoomInAction()->trigger();
  EXPECT_EQ(v.Scene().View().Zoom(), 5);
  // A service that is not there: tiles are missing, and no box came up.
  v.Settle();
  EXPECT_TRUE(v.seam.messages.empty());
  EXPECT_TRUE(v.seam.errors.empty());
}

TEST(ViewerWindow, ServiceTroubleShowsMissingTilesAndOneStatusLineNotABox) {
  std::unique_ptr<TileServerProcess> gone = std::make_unique<TileServerProcess>();
  const std::string downUrl = gone->baseUrl();
  gone->stop();
  const struct {
    const char* name;
    std::string rules;  // of a running service; none: the service is down
    bool down;
    std::string message;
  } cases[] = {
      {"down", "", true, "無法從圖塊伺服器取得圖塊: "},
      {"503", "* status=503\n", false, "無法從圖塊伺服器取得圖塊: 503 Service Unavailable"},
      {"403", "* status=403\n", false, "無法從圖塊伺服器取得圖塊: 403 Forbidden"},
      {"no such tiles", "", false, ""},  // 404: missing tiles, nothing wrong with the service
  };
  for (const auto& c : cases) {
    WorkerFixture fx;
    if (!c.down) fx.StartServer(c.rules);
    Viewer v(c.down ? downUrl : fx.BaseUrl(), fx.save.path());
    v.Scene().CenterOn(0.3, 0.4, 9);
    const QPoint inTile = v.Tile(9, int(0.3 * 512), 511 - int(0.4 * 512)).topLeft() + QPoint(64, 32);
    if (c.rules.find("status=503") != std::string::npos) {
      // "Come back later" slows the whole source and is asked again after its wait, so
      // the loads never all end: the line and the tile are what count.
      ASSERT_TRUE(QTest::qWaitFor([&] {
        return v.Status(v.window->MessageLabel()).starts_with(c.message) &&
               v.Grab().pixel(inTile) == palette::kMissing.rgb();
      }, 30000)) << v.Status(v.window->MessageLabel());
    } else {
      v.Settle();
    }
    EXPECT_TRUE(v.seam.messages.empty()) << c.name;
    EXPECT_TRUE(v.seam.errors.empty()) << c.name;
    const std::string line = v.Status(v.window->MessageLabel());
    EXPECT_EQ(line.substr(0, c.message.size()), c.message) << c.name;
    if (c.down) {
      EXPECT_GT(line.size(), c.message.size()) << "the client's own words follow";
    } else if (c.message.empty()) {
      EXPECT_EQ(line, "") << c.name;
    }
    const QImage shot = v.Grab();
    EXPECT_EQ(shot.pixel(inTile), palette::kMissing.rgb()) << c.name;
  }
}

TEST(ViewerWindow, ATemplateThatCannotWorkSaysWhyAndAsksNothing) {
  WorkerFixture fx;
  fx.StartServer();
  const std::string address = "http://127.0.0.1:" + std::to_string(fx.server->port()) + "/{z}/{x}.jpg";
  Viewer v(address, fx.save.path());
  v.Scene().CenterOn(0.3, 0.4, 9);
  v.Settle();
  EXPECT_TRUE(v.seam.messages.empty());
  EXPECT_EQ(v.Status(v.window->MessageLabel()),
            "無法從圖塊伺服器取得圖塊: 圖源地址無法區分圖塊 (需要 {z}, {x} 與 {y} 或 {-y}, 或 {q}, 或 {k}): " + address);
  EXPECT_TRUE(fx.server->requests().empty());
}

TEST(ViewerWindow, ProjectShowsEveryTileWithItsStateAndTheCounts) {
  TempDir save;
  const TileRange range{6860, 6862, 4683, 4684};
  const std::string blank = BlankBytes();
  const std::string path =
      WriteProject(save.path(), "Small", range,
                   {{{6860, 4684}, JpegTile(6860, 4684, 13)},
                    {{6861, 4684}, blank},
                    // 6862_4684 is missing
                    {{6860, 4683}, JpegTile(6860, 4683, 13)},
                    {{6861, 4683}, "no picture at all"},
                    {{6862, 4683}, JpegTile(6862, 4683, 13)}});
  Viewer v("http://127.0.0.1:1/kh?t=", save.path());
  v.OpenProject(path);
  EXPECT_EQ(v.seam.fileDialogTitle.toStdString(), "開啟工程檔案:");
  EXPECT_EQ(v.seam.fileDialogFilter.toStdString(), "VEXA 工程(*.vexa *.vexaset)");
  EXPECT_EQ(v.seam.fileDialogFolder.toStdString(), save.path());
  ASSERT_TRUE(v.Scene().HasProject());
  EXPECT_EQ(v.Scene().View().Zoom(), 13);  // the project's zoom, centred on its rectangle
  EXPECT_EQ(v.window->windowTitle().toStdString(), "衛星圖片檢視器 - " + path);
  v.SettleProject();
  EXPECT_TRUE(v.seam.messages.empty());
  EXPECT_EQ(v.Status(v.window->CountsLabel()), "已存: 4  空白: 1  缺少: 1  共: 6");
  EXPECT_EQ(v.Status(v.window->MessageLabel()), "損壞的圖塊: 1");

  QImage shot = v.Grab();
  const QPoint sample(64, 32);  // off the corrupt tile's cross
  for (const auto& [x, y] : {std::pair{6860, 4684}, {6860, 4683}, {6862, 4683}})
    EXPECT_EQ(DifferentPixels(shot.copy(v.Tile(13, x, y)), Decoded(JpegTile(x, y, 13))), 0) << x << "_" << y;
  EXPECT_EQ(DifferentPixels(shot.copy(v.Tile(13, 6861, 4684)), Decoded(blank)), 0);
  EXPECT_EQ(shot.pixel(v.Tile(13, 6862, 4684).topLeft() + sample), palette::kMissing.rgb());
  EXPECT_EQ(shot.pixel(v.Tile(13, 6861, 4683).topLeft() + sample), palette::kCorrupt.rgb());
  EXPECT_EQ(shot.pixel(v.Tile(13, 6861, 4683).center()), palette::kCorruptMark.rgb());
  const QRect all = v.Scene().View().RangeRect(13, range).toRect();
  EXPECT_EQ(shot.pixel(all.left() - 1, all.center().y()), palette::kOutline.rgb());
  EXPECT_EQ(shot.pixel(all.center().x(), all.top() - 20), palette::kBackground.rgb());

  // The state layer tints each tile with its state's colour.
  v.window->StateLayerAction()->trigger();
  shot = v.Grab();
  const auto tint = [](TileState s, int alpha) {
    QColor c(ProjectState::ColourOf(s));
    c.setAlpha(alpha);
    return c;
  };
  EXPECT_EQ(shot.pixel(v.Tile(13, 6862, 4684).topLeft() + sample),
            Over(palette::kMissing.rgb(), tint(TileState::Missing, 110)));
  EXPECT_EQ(shot.pixel(v.Tile(13, 6861, 4684).topLeft() + sample),
            Over(Decoded(blank).pixel(sample), tint(TileState::Blank, 110)));
  EXPECT_EQ(shot.pixel(v.Tile(13, 6860, 4683).topLeft() + sample),
            Over(Decoded(JpegTile(6860, 4683, 13)).pixel(sample), tint(TileState::Stored, 60)));

  v.MoveTo(v.Tile(13, 6862, 4684).center());
  const std::string cursor = v.CursorLine();
  EXPECT_EQ(cursor.substr(cursor.find("  圖塊: ")), "  圖塊: 6862_4684.jpg (缺少)");

  // Back to the service's map.
  v.window->MapModeAction()->trigger();
  EXPECT_FALSE(v.Scene().HasProject());
  EXPECT_EQ(v.Status(v.window->CountsLabel()), "");
  EXPECT_EQ(v.window->windowTitle().toStdString(), "衛星圖片檢視器");
}

// Pipes, a 3 GB file and pictures claiming huge sizes in the places of tiles: each shows as
// a corrupt tile and counts as stored, and nothing waits on the pipe.
TEST(ViewerWindow, HostileTileFilesShowAsCorruptAndNothingWaits) {
  TempDir save;
  const TileRange range{6860, 6862, 4683, 4684};
  const std::string path =
      WriteProject(save.path(), "Hostile", range, {{{6862, 4683}, JpegTile(6862, 4683, 13)}});
  const auto& kinds = HostileTiles();
  ASSERT_EQ(kinds.size(), 5u);
  std::vector<std::string> pipes;
  for (size_t i = 0; i < kinds.size(); ++i) {
    const std::string tile =
        TileFileName(save.file("Hostile/"), 6860 + int(i % 3), 4684 - int(i / 3));
    kinds[i].make(tile);
    if (std::string(kinds[i].name) == "a named pipe") pipes.push_back(tile);
  }
  Viewer v("http://127.0.0.1:1/kh?t=", save.path());
  // Should a loader ever wait on a pipe, the pipe is opened and closed before the viewer
  // goes, so that the test fails instead of hanging.
  struct Release {
    const std::vector<std::string>& pipes;
    ~Release() {
      for (int k = 0; k < 20; ++k)
        for (const std::string& p : pipes)
          if (const int fd = open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) close(fd);
    }
  } release{pipes};
  v.OpenProject(path);
  ASSERT_TRUE(v.Scene().HasProject());
  v.SettleProject();
  EXPECT_TRUE(v.seam.messages.empty());
  EXPECT_EQ(v.Status(v.window->CountsLabel()), "已存: 6  空白: 0  缺少: 0  共: 6");
  EXPECT_EQ(v.Status(v.window->MessageLabel()), "損壞的圖塊: 5");
  const QImage shot = v.Grab();
  for (size_t i = 0; i < kinds.size(); ++i) {
    const QRect r = v.Tile(13, 6860 + int(i % 3), 4684 - int(i / 3));
    EXPECT_EQ(shot.pixel(r.topLeft() + QPoint(64, 32)), palette::kCorrupt.rgb()) << kinds[i].name;
  }
  EXPECT_EQ(DifferentPixels(shot.copy(v.Tile(13, 6862, 4683)), Decoded(JpegTile(6862, 4683, 13))), 0);
}

TEST(ViewerWindow, LargeProjectZoomedOutShowsTilesScaledDownThenOnlyTheirStates) {
  TempDir save;
  const TileRange range{6800, 6899, 4650, 4709};  // 6000 tiles, one of them stored
  const std::string tile = JpegTile(6800, 4709, 13);
  const std::string path = WriteProject(save.path(), "Large", range, {{{6800, 4709}, tile}});
  Viewer v("http://127.0.0.1:1/kh?t=", save.path());
  v.OpenProject(path);
  ASSERT_TRUE(v.Scene().HasProject());
  v.SettleProject();
  EXPECT_EQ(v.Status(v.window->CountsLabel()), "已存: 1  空白: 0  缺少: 5999  共: 6000");

  // Two zooms out the tiles are put together at a quarter of their size.
  const QRectF nw = NormalizedRange({6800, 6800, 4709, 4709}, 13);
  v.Scene().CenterOn(nw.right(), nw.bottom(), 11);
  v.Settle();
  QImage shot = v.Grab();
  const QRect stored = v.Tile(13, 6800, 4709), missing = v.Tile(13, 6801, 4708);
  ASSERT_EQ(stored.size(), QSize(64, 64));
  EXPECT_EQ(shot.pixel(stored.topLeft() + QPoint(32, 32)), DecodeTile(tile, 64).pixel(32, 32));
  EXPECT_EQ(shot.pixel(stored.topLeft() + QPoint(50, 10)), DecodeTile(tile, 64).pixel(50, 10));
  EXPECT_EQ(shot.pixel(missing.topLeft() + QPoint(32, 32)), palette::kMissing.rgb());

  // Six zooms out the screen holds all 6000: their states only, nothing decoded.
  const QRectF whole = NormalizedRange(range, 13);
  v.Scene().CenterOn(whole.center().x(), whole.center().y(), 7);
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.Scene().PendingLoads() == 0; }, 30000));
  const long long loads = v.Scene().ProjectLoads();
  v.Scene().PanBy(-50, 30);
  v.Scene().ZoomStep(-1);
  EXPECT_EQ(v.Scene().PendingLoads(), 0u);
  v.Scene().ZoomStep(1);
  shot = v.Grab();
  EXPECT_EQ(v.Scene().ProjectLoads(), loads);
  const QRect s7 = v.Tile(13, 6800, 4709), m7 = v.Tile(13, 6850, 4680);
  ASSERT_EQ(s7.size(), QSize(4, 4));
  EXPECT_EQ(shot.pixel(s7.topLeft() + QPoint(2, 2)), ProjectState::ColourOf(TileState::Stored));
  EXPECT_EQ(shot.pixel(m7.topLeft() + QPoint(2, 2)), ProjectState::ColourOf(TileState::Missing));
}

TEST(ViewerWindow, BadProjectFilesGiveOneMessageAndLoseNothing) {
  TempDir save;
  const std::string good = WriteProject(save.path(), "Good", {10, 11, 20, 21}, {});
  Viewer v("http://127.0.0.1:1/kh?t=", save.path());
  v.OpenProject(good);
  ASSERT_TRUE(v.Scene().HasProject());
  const int zoom = v.Scene().View().Zoom();
  const auto ox = v.Scene().View().OriginX();
  v.Settle();

  const auto file = [&](const std::string& name, const std::string& text) {
    WriteWholeFile(save.file(name), text);
    return save.file(name);
  };
  std::filesystem::create_directories(save.file("folder.vexa"));
  const std::string head = "不是專案檔案:\n";
  const struct {
    std::string path, message;
  } cases[] = {
      {save.file("none.vexa"), "無法開啟專案檔案:\n" + save.file("none.vexa")},
      {save.file("folder.vexa"), "無法開啟專案檔案:\n" + save.file("folder.vexa")},
      {file("picture.vexa", JpegTile(1, 2, 3)),
       head + save.file("picture.vexa") + "\n檔案含有 NUL 字元."},
      {file("notes.vexa", "milk\r\n"), head + save.file("notes.vexa") + "\n找不到縮放層級 ([Zoom] Zoom)."},
      {file("noxy.vexa", "[Zoom]\r\nZoom=13\r\n[XY]\r\nMinX=1\r\nMaxX=2\r\nMaxY=3\r\n"),
       head + save.file("noxy.vexa") + "\n找不到圖塊範圍 ([XY] MinX, MinY, MaxX, MaxY)."},
      {file("zoom31.vexa", "[Zoom]\r\nZoom=31\r\n[XY]\r\nMinX=1\r\nMinY=1\r\nMaxX=2\r\nMaxY=3\r\n"),
       head + save.file("zoom31.vexa") + "\n縮放層級範圍 0 到 30."},
      {file("reversed.vexa", "[Zoom]\r\nZoom=5\r\n[XY]\r\nMinX=3\r\nMinY=1\r\nMaxX=2\r\nMaxY=3\r\n"),
       head + save.file("reversed.vexa") + "\n圖塊範圍不正確 (MinX 大於 MaxX 或 MinY 大於 MaxY)."},
  };
  for (const auto& c : cases) {
    v.seam.messages.clear();
    v.OpenProject(c.path);
    EXPECT_EQ(v.seam.messages, (Lines{c.message}));
    // The project that was open stays open, where it was.
    EXPECT_EQ(v.Scene().Project().Names.ProjectPath(), good);
    EXPECT_EQ(v.Scene().View().Zoom(), zoom);
    EXPECT_EQ(v.Scene().View().OriginX(), ox);
  }

  // Cancelling the dialog changes nothing either.
  v.seam.messages.clear();
  v.OpenProject("");
  EXPECT_TRUE(v.seam.messages.empty());
  EXPECT_EQ(v.Scene().Project().Names.ProjectPath(), good);

  // A project whose tile folder is gone opens, says so once, and shows every tile missing.
  const std::string orphan = WriteProject(save.path(), "Orphan", {10, 12, 20, 20}, {});
  std::filesystem::remove(save.file("Orphan"));
  v.OpenProject(orphan);
  EXPECT_EQ(v.seam.messages,
            (Lines{"專案的圖塊資料夾不存在:\n" + save.file("Orphan/") + "\n所有圖塊都顯示為缺少."}));
  EXPECT_EQ(v.Scene().Project().Names.ProjectPath(), orphan);
  v.SettleProject();
  EXPECT_EQ(v.Status(v.window->CountsLabel()), "已存: 0  空白: 0  缺少: 3  共: 3");
  EXPECT_EQ(v.Status(v.window->MessageLabel()), "圖塊資料夾不存在: " + save.file("Orphan/"));
  EXPECT_EQ(v.seam.messages.size(), 1u);
  EXPECT_EQ(v.Grab().pixel(v.Tile(13, 11, 20).topLeft() + QPoint(64, 32)), palette::kMissing.rgb());
}

std::string EstimateText(const JobEstimate& e) {
  std::string text;
  for (const std::string& line : EstimateLines(e)) text += (text.empty() ? "" : "\n") + line;
  return text;
}

TEST(ViewerWindow, PickedAreaSavedAsProjectIsTheMainWindowsNewJobAndDownloads) {
  WorkerFixture fx;
  for (int x = 6859; x <= 6863; ++x)
    for (int y = 4681; y <= 4685; ++y) StoreJpeg(fx, x, y, 13);
  fx.StartServer();
  Viewer v(fx.BaseUrl(), fx.save.path());
  v.Scene().CenterOn((6860 + 0.5) / kN13, (kN13 - 4683 - 0.5) / kN13, 13);
  v.Settle();

  // Shift and a drag pick a rectangle; the panel shows it and what it would take at the
  // chosen zoom (the settings' default, 15).
  const QPointF from = v.Tile(13, 6860, 4683).topLeft() + QPointF(40, 60);
  const QPointF to = from + QPointF(300, 150);
  v.Drag(from, to, Qt::ShiftModifier);
  const AreaTexts texts = CoordinateTexts(
      QRectF(v.Scene().View().Normalized(from), v.Scene().View().Normalized(to)));
  EXPECT_EQ(v.window->Panel()->PickTexts(), texts);
  EXPECT_EQ(v.window->Panel()->PickLeftField()->text().toStdString(), texts.Left);
  EXPECT_EQ(v.window->Panel()->PickRightField()->text().toStdString(), texts.Right);
  EXPECT_EQ(v.window->Panel()->PickTopField()->text().toStdString(), texts.Top);
  EXPECT_EQ(v.window->Panel()->PickBottomField()->text().toStdString(), texts.Bottom);
  EXPECT_EQ(v.window->Panel()->PickZoomBox()->value(), 15);
  ASSERT_TRUE(v.window->Panel()->PickEstimate());
  const AreaEstimate e = *v.window->Panel()->PickEstimate();
  // 40..340 and 60..210 pixels into a zoom-13 tile: columns 0..5 and rows 0..3 of its
  // zoom-15 quarters.
  EXPECT_EQ(e.Range.MinX, 4 * 6860);
  EXPECT_EQ(e.Range.Columns(), 6);
  EXPECT_EQ(e.Range.Rows(), 4);
  EXPECT_EQ(v.Status(v.window->Panel()->PickTilesLabel()), "24 (6 × 4)");
  // One size, the sample's, said as sampled once the service has answered; never a guess.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !v.window->Panel()->EstimatePending(); }, 20000));
  const JobEstimate& sampled = v.window->Panel()->ShownEstimate();
  EXPECT_EQ(sampled.Tiles, 24);
  EXPECT_TRUE(sampled.Measured());
  const std::string shown = v.Status(v.window->Panel()->EstimateLabel());
  EXPECT_EQ(shown, EstimateText(sampled));
  EXPECT_NE(shown.find("預估大小: " + SizeText((long long)sampled.Bytes) + " ("), std::string::npos) << shown;
  EXPECT_EQ(shown.find("預估大小"), shown.rfind("預估大小")) << shown;
  for (const QLabel* label : v.window->Panel()->findChildren<QLabel*>())
    EXPECT_EQ(label->text().indexOf(QString::fromUtf8("每張約")), -1) << label->text().toStdString();
  EXPECT_TRUE(v.window->Panel()->SaveAsButton()->isEnabled());
  fx.StoreRange(e.Range.MinX, e.Range.MaxX, e.Range.MinY, e.Range.MaxY, 15);

  // Save it with a thread count of its own.
  v.window->Panel()->SaveAsButton()->click();
  NewProjectDialog& d = *v.window->Panel()->SaveDialog();
  ASSERT_TRUE(d.isVisible());
  EXPECT_EQ(d.FolderField()->text().toStdString(), fx.save.path());
  EXPECT_EQ(d.ThreadsBox()->value(), 2);
  d.ProjectNameField()->setText("Picked");
  d.FolderField()->setText(QString::fromStdString(fx.save.file("viewer")));
  d.ThreadsBox()->setValue(3);
  d.SaveButton()->click();
  const std::string project = fx.save.file("viewer/Picked.vexa");
  EXPECT_EQ(v.seam.messages,
            (Lines{"已建立新專案:\n" + project + "\n按「開始下載」在主視窗開啟它, 再按「下載」即可下載."}));
  EXPECT_FALSE(d.isVisible());
  // 開始下載 for the project just saved, with no main window running: one is started with it.
  qputenv("QUORVANE_HANDOFF_SOCKET", QString::fromStdString(fx.save.file("hand-off")).toLocal8Bit());
  ASSERT_TRUE(v.window->DownloadAction()->isEnabled());
  v.window->DownloadAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !v.seam.started.empty(); }, 5000));
  EXPECT_EQ(v.seam.started, (Lines{v.program.file("quorvane") + " " + project}));
  const std::string savedProject = ReadWholeFile(project);
  // The project keeps the source the viewer shows: the one chosen now.
  const std::optional<KeptSource> kept = ReadProjectSource(project);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->Address, v.window->Settings().SV);

  // Saving again under that name keeps the project, and the dialog with what was typed.
  v.seam.messages.clear();
  v.window->Panel()->SaveAsButton()->click();
  d.SaveButton()->click();
  EXPECT_EQ(v.seam.messages, (Lines{"專案檔案已存在:\n" + project + "\n請換一個專案名稱."}));
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.ProjectNameField()->text(), "Picked");
  d.CancelButton()->click();
  EXPECT_EQ(ReadWholeFile(project), savedProject);

  // The main window, in the same program folder, given the same fields: the same files.
  // Its tile folder's place is taken, so its start stops right after writing them.
  RecordingSeam mainSeam;
  MainWindow form(mainSeam, v.program.path());
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  std::filesystem::create_directories(fx.save.file("main"));
  WriteWholeFile(fx.save.file("main/Picked"), "");
  form.leftLongitudeEdit()->setText(QString::fromStdString(texts.Left));
  form.rightLongitudeEdit()->setText(QString::fromStdString(texts.Right));
  form.topLatitudeEdit()->setText(QString::fromStdString(texts.Top));
  form.bottomLatitudeEdit()->setText(QString::fromStdString(texts.Bottom));
  form.zoomEdit()->setText("15");
  form.threadCountEdit()->setText("3");
  form.saveFolderEdit()->setText(QString::fromStdString(fx.save.file("main")));
  form.projectNameEdit()->setText("Picked");
  form.downloadButton()->click();
  ASSERT_EQ(mainSeam.messages.size(), 1u);  // the tile folder could not be made
  EXPECT_EQ(ReadWholeFile(fx.save.file("main/Picked.vexa")), savedProject);
  EXPECT_EQ(ReadWholeFile(fx.save.file("main/Picked_list.txt")),
            ReadWholeFile(fx.save.file("viewer/Picked_list.txt")));

  // With the main window running, 開始下載 hands it the viewer's project: its fields are the
  // project's and no other program starts. Download then fetches exactly its tiles, each
  // once.
  v.Settle();
  // The viewer's own sample for its estimate is no part of the download.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !v.window->Panel()->EstimatePending(); }, 30000));
  const size_t before = fx.RequestedKeys().size();
  mainSeam.messages.clear();
  HandOffListener handOff(HandOffSocketName(), [&form](const QString& path) {
    return form.TakeHandedProject(path.toStdString());
  });
  ASSERT_TRUE(handOff.Listening());
  v.seam.started.clear();
  v.window->DownloadAction()->trigger();
  const JobFields projectFields{texts.Left, texts.Right, texts.Top, texts.Bottom, "15", "3",
                                fx.save.file("viewer/"), "Picked.vexa"};
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Fields() == projectFields; }, 5000));
  EXPECT_TRUE(v.seam.started.empty());
  form.downloadButton()->click();
  EXPECT_TRUE(form.Controller().Resumed());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::count(mainSeam.messages.begin(), mainSeam.messages.end(), "下載完成!") == 1; },
      120000));
  const std::vector<std::string> keys = fx.RequestedKeys();
  const std::multiset<std::string> fetched(keys.begin() + long(before), keys.end());
  std::multiset<std::string> expected;
  for (int x = e.Range.MinX; x <= e.Range.MaxX; ++x)
    for (int y = e.Range.MinY; y <= e.Range.MaxY; ++y) {
      expected.insert(TileKey({15, x, y}));
      EXPECT_EQ(ReadWholeFile(TileFileName(fx.save.file("viewer/Picked/"), x, y)),
                WorkerFixture::TileBytes(x, y, 15));
    }
  EXPECT_EQ(fetched, expected);
}

}  // namespace

namespace {

// The grid's outermost zoom levels, which every program now opens: the one tile of zoom 0
// and a corner of zoom 30 show with their counts.
TEST(ViewerWindow, ProjectsAtTheGridsOutermostZoomsOpen) {
  TempDir save;
  const struct {
    int zoom;
    TileRange range;
    std::pair<int, int> stored;
  } cases[] = {
      {0, {0, 0, 0, 0}, {0, 0}},
      {30, {(1 << 30) - 3, (1 << 30) - 1, 5, 6}, {(1 << 30) - 2, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    const std::string name = "Z" + std::to_string(c.zoom);
    const std::string path = save.file(name + ".vexa");
    WriteNewProjectFile(path, {"1", "2", "3", "0", std::to_string(c.zoom), "1", save.path(), name + ".vexa"},
                        c.zoom, c.range, 1);
    std::filesystem::create_directories(save.file(name));
    WriteWholeFile(TileFileName(save.file(name + "/"), c.stored.first, c.stored.second),
                   JpegTile(0, 0, 1));
    Viewer v("http://127.0.0.1:1/kh?t=", save.path());
    v.OpenProject(path);
    ASSERT_TRUE(v.Scene().HasProject());
    v.SettleProject();
    EXPECT_TRUE(v.seam.messages.empty());
    const long long total = c.range.Count();
    EXPECT_EQ(v.Status(v.window->CountsLabel()),
              "已存: 1  空白: 0  缺少: " + std::to_string(total - 1) + "  共: " + std::to_string(total));
    EXPECT_FALSE(v.Grab().isNull());
  }
}

// The repair button of project mode fetches the tiles that are missing, blank or damaged;
// afterwards every tile shows as stored.
TEST(ViewerWindow, TheRepairButtonFillsTheProjectsBadTilesAndTheTintsTurnGreen) {
  WorkerFixture fx;
  const TileRange range{6860, 6862, 4683, 4684};
  for (int x = 6860; x <= 6862; ++x)
    for (int y = 4683; y <= 4684; ++y) StoreJpeg(fx, x, y, 13);
  fx.StartServer();
  TempDir save;
  const std::string cut = JpegTile(6862, 4683, 13).substr(0, 200);
  const std::string path =
      WriteProject(save.path(), "Mend", range,
                   {{{6860, 4684}, JpegTile(6860, 4684, 13)},
                    {{6861, 4684}, BlankBytes()},
                    // 6862_4684 is missing
                    {{6860, 4683}, JpegTile(6860, 4683, 13)},
                    {{6861, 4683}, "no picture at all"},
                    {{6862, 4683}, cut}});
  Viewer v(fx.BaseUrl(), save.path());
  EXPECT_FALSE(v.window->RepairAction()->isEnabled());  // map mode: nothing to repair
  v.OpenProject(path);
  v.SettleProject();
  EXPECT_EQ(v.Status(v.window->CountsLabel()), "已存: 4  空白: 1  缺少: 1  共: 6");
  ASSERT_TRUE(v.window->RepairAction()->isEnabled());

  v.window->RepairAction()->trigger();
  ASSERT_NE(v.window->Repair(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !v.window->Repair()->Running(); }, 60000));
  v.SettleProject();
  EXPECT_EQ(v.Status(v.window->CountsLabel()), "已存: 6  空白: 0  缺少: 0  共: 6");
  EXPECT_EQ(v.Status(v.window->MessageLabel()), "");
  // The map mode asked for the service's low zoom tiles before the project opened.
  std::multiset<std::string> asked;
  for (const std::string& key : fx.RequestedKeys())
    if (key.size() == 14) asked.insert(key);
  EXPECT_EQ(asked, (std::multiset<std::string>{TileKey({13, 6861, 4684}), TileKey({13, 6862, 4684}),
                                          TileKey({13, 6861, 4683}), TileKey({13, 6862, 4683})}));
  for (int x = 6860; x <= 6862; ++x)
    for (int y = 4683; y <= 4684; ++y)
      EXPECT_EQ(ReadWholeFile(TileFileName(save.file("Mend/"), x, y)), JpegTile(x, y, 13)) << x << "_" << y;

  v.window->StateLayerAction()->trigger();
  const QImage shot = v.Grab();
  QColor stored(ProjectState::ColourOf(TileState::Stored));
  stored.setAlpha(60);
  const QPoint sample(64, 32);
  for (const auto& [x, y] : {std::pair{6861, 4684}, {6862, 4684}, {6861, 4683}, {6862, 4683}})
    EXPECT_EQ(shot.pixel(v.Tile(13, x, y).topLeft() + sample),
              Over(Decoded(JpegTile(x, y, 13)).pixel(sample), stored))
        << x << "_" << y;
}

// 更新 of project mode asks the source again for the shown project's tiles; a tile the
// source now has another picture of is replaced, and the view shows the new one.
TEST(ViewerWindow, TheUpdateButtonRefreshesTheShownProjectAndTheViewShowsTheNewPictures) {
  WorkerFixture fx;
  const TileRange range{6860, 6862, 4683, 4684};
  std::map<std::pair<int, int>, std::string> files;
  for (int x = 6860; x <= 6862; ++x)
    for (int y = 4683; y <= 4684; ++y) {
      StoreJpeg(fx, x, y, 13);
      files[{x, y}] = JpegTile(x, y, 13);
    }
  // The source's newer picture of one tile.
  const std::string newer = JpegTile(6861, 4683, 14);
  WriteWholeFile(fx.served.file("tiles/" + TileKey({13, 6861, 4683}) + ".jpg"), newer);
  fx.StartServer();
  TempDir save;
  const std::string path = WriteProject(save.path(), "Renew", range, files);
  Viewer v(fx.BaseUrl(), save.path());
  EXPECT_EQ(v.window->UpdateAction()->text().toStdString(), "更新");
  EXPECT_FALSE(v.window->UpdateAction()->isEnabled());  // map mode: no project to refresh
  v.OpenProject(path);
  v.SettleProject();
  ASSERT_TRUE(v.window->UpdateAction()->isEnabled());
  const QPoint sample(64, 32);
  EXPECT_EQ(v.Grab().pixel(v.Tile(13, 6861, 4683).topLeft() + sample),
            Decoded(JpegTile(6861, 4683, 13)).pixel(sample));

  v.window->UpdateAction()->trigger();
  RefreshDialog* dialog = v.window->Update();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->Path(), path);
  QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, 60000));
  RefreshResult counts;
  counts.Tally.Counts.Unchanged = 5;
  counts.Tally.Counts.Changed = 1;
  EXPECT_EQ(dialog->resultLabel()->text().toStdString(), RefreshSummaryLine(counts));
  EXPECT_EQ(ReadWholeFile(TileFileName(save.file("Renew/"), 6861, 4683)), newer);
  dialog->close();
  v.SettleProject();
  EXPECT_EQ(v.Status(v.window->CountsLabel()), "已存: 6  空白: 0  缺少: 0  共: 6");
  const QImage shot = v.Grab();
  EXPECT_EQ(shot.pixel(v.Tile(13, 6861, 4683).topLeft() + sample), Decoded(newer).pixel(sample));
  EXPECT_EQ(shot.pixel(v.Tile(13, 6860, 4683).topLeft() + sample), Decoded(JpegTile(6860, 4683, 13)).pixel(sample));

  // Back to the map: nothing to refresh.
  v.window->MapModeAction()->trigger();
  EXPECT_FALSE(v.window->UpdateAction()->isEnabled());
}

// A set opened in the viewer is refreshed whole: every zoom's project, in its order.
TEST(ViewerWindow, TheUpdateButtonOfAnOpenedSetRefreshesTheSet) {
  TempDir save;
  const std::string z13 = WriteProject(save.path(), "Both_z13", {6860, 6861, 4683, 4683},
                                       {{{6860, 4683}, JpegTile(6860, 4683, 13)}});
  WriteNewProjectFile(save.file("Both_z12.vexa"), {"1", "2", "3", "0", "12", "1", save.path(), "Both_z12.vexa"}, 12,
                      {3430, 3430, 2341, 2341}, 1);
  ASSERT_TRUE(WriteProjectSet(save.file("Both.vexaset"), {"Both_z12.vexa", "Both_z13.vexa"}));
  Viewer v("http://127.0.0.1:1/kh?t=", save.path());
  v.OpenProject(save.file("Both.vexaset"));
  ASSERT_TRUE(v.Scene().HasProject());
  ASSERT_TRUE(v.window->UpdateAction()->isEnabled());
  v.window->UpdateAction()->trigger();
  ASSERT_NE(v.window->Update(), nullptr);
  EXPECT_EQ(v.window->Update()->Path(), save.file("Both.vexaset"));
  EXPECT_EQ(v.window->Update()->pathLabel()->text().toStdString(), "專案組: " + save.file("Both.vexaset"));
  v.window->Update()->close();

  // A project of its own afterwards is refreshed alone.
  v.OpenProject(z13);
  ASSERT_TRUE(v.Scene().HasProject());
  v.window->UpdateAction()->trigger();
  EXPECT_EQ(v.window->Update()->Path(), z13);
  v.window->Update()->close();
}

}  // namespace

namespace {

// A first start fits the whole world; closing keeps the view for the next start; east and
// west the map goes on across 180° with the grid's own tiles, and the cursor reads them.
TEST(ViewerWindow, OpensOnItsLastViewOrTheWholeWorldAndWrapsAcrossTheDateLine) {
  WorkerFixture fx;
  for (int y = 3; y <= 4; ++y)
    for (int x : {0, 7}) StoreJpeg(fx, x, y, 3);
  fx.StartServer();
  Viewer v(fx.BaseUrl(), fx.save.path());
  {
    const ViewGeometry& view = v.Scene().View();
    const int side = std::min(view.Size().width(), view.Size().height());
    EXPECT_LE(ViewGeometry::WorldPixels(view.Zoom()), side);
    EXPECT_GT(ViewGeometry::WorldPixels(view.Zoom() + 1), side);
    const QPointF centre = view.Normalized(QPointF(view.Size().width() / 2.0, view.Size().height() / 2.0));
    EXPECT_NEAR(centre.x(), 0.5, 0.01);
    EXPECT_NEAR(centre.y(), 0.5, 0.01);

    // Column 0 of zoom 3 at the middle: column 7, east of 180°, lies west of it, drawn with
    // its own picture, and the cursor there reads its place.
    v.Scene().CenterOn(0.5 / 8, (8 - 4 - 0.5) / 8.0, 3);
    v.Settle();
    const QImage shot = v.Grab();
    const QRect west = v.Tile(3, -1, 4);
    ASSERT_TRUE(shot.rect().contains(west));
    EXPECT_EQ(DifferentPixels(shot.copy(west), Decoded(JpegTile(7, 4, 3))), 0);
    EXPECT_EQ(DifferentPixels(shot.copy(v.Tile(3, 0, 4)), Decoded(JpegTile(0, 4, 3))), 0);
    v.MoveTo(west.topLeft() + QPoint(128, 128));
    EXPECT_TRUE(v.CursorLine().starts_with("經度: 157.500000  "))
        << v.CursorLine();
    EXPECT_NE(v.CursorLine().find("X: 7  Y: 4"), std::string::npos);

    // Taipei at zoom 12, then the window closes.
    v.Scene().CenterOn((3430 + 0.5) / 4096.0, (4096 - 2341 - 0.5) / 4096.0, 12);
    v.window->close();
    v.window.reset();
  }
  RecordingSeam seam;
  ViewerWindow again(seam, v.program.path());
  again.resize(1100, 800);
  again.show();
  const ViewGeometry& view = again.Scene().View();
  EXPECT_EQ(view.Zoom(), 12);
  const QPointF centre = view.Normalized(QPointF(view.Size().width() / 2.0, view.Size().height() / 2.0));
  EXPECT_NEAR(centre.x(), (3430 + 0.5) / 4096.0, 2.0 / ViewGeometry::WorldPixels(12));
  EXPECT_NEAR(centre.y(), (4096 - 2341 - 0.5) / 4096.0, 2.0 / ViewGeometry::WorldPixels(12));
}

}  // namespace

namespace {

TEST(ViewerWindow, TheStatusLineNamesTheSourceAndTheMapFollowsAnotherOneChosen) {
  WorkerFixture a, b;
  for (WorkerFixture* fx : {&a, &b}) {
    for (int x = 6859; x <= 6862; ++x)
      for (int y = 4681; y <= 4685; ++y) StoreJpeg(*fx, x, y, 13);
    fx->StartServer();
  }
  Viewer v(a.BaseUrl(), a.save.path());
  // Not in the sources list: its server.
  EXPECT_EQ(v.Status(v.window->SourceLabel()), "圖源: 127.0.0.1:" + std::to_string(a.server->port()));
  v.Scene().CenterOn((6860 + 0.5) / kN13, (kN13 - 4683 - 0.5) / kN13, 13);
  v.Settle();
  const size_t askedOfA = a.RequestedKeys().size();
  EXPECT_GT(askedOfA, 0u);
  EXPECT_TRUE(b.RequestedKeys().empty());

  // The main window chooses another source (a second later, so the file's time differs).
  QTest::qWait(1100);
  AppSettings main;
  main.SettingsPath = v.window->Settings().SettingsPath;
  LoadStartupSettings(main);
  NamedTileSource other;
  other.Name = "乙伺服器";
  other.Address = b.BaseUrl();
  other.MaxZoom = 12;
  WriteTileSources(TileSourcesPath(main.SettingsPath), {other});
  ChooseTileSource(main, other);
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.Status(v.window->SourceLabel()) == "圖源: 乙伺服器"; }, 5000))
      << v.Status(v.window->SourceLabel());
  v.Settle();
  // Zoom 13 is beyond its highest: no tile of it is asked, and the status line says why.
  for (const std::string& k : b.RequestedKeys()) EXPECT_LT(k.size(), TileKey({13, 0, 0}).size()) << k;
  EXPECT_EQ(v.Status(v.window->MessageLabel()), "此圖源的最大縮放層級是 12, 沒有縮放 13 的圖像.");
  v.Scene().CenterOn((6860 + 0.5) / kN13, (kN13 - 4683 - 0.5) / kN13, 12);
  v.Settle();
  EXPECT_GT(b.RequestedKeys().size(), 0u);
  EXPECT_EQ(a.RequestedKeys().size(), askedOfA) << "the old source was asked after the change";
}

// The 圖源 menu shows another source of the list in the viewer only: the settings keep theirs,
// and the status line names the source and whose pictures they are.
TEST(ViewerWindow, TheSourceMenuLooksAtAnotherSourceWithoutChoosingIt) {
  WorkerFixture a, b;
  for (WorkerFixture* fx : {&a, &b}) {
    for (int x = 6859; x <= 6862; ++x)
      for (int y = 4681; y <= 4685; ++y) StoreJpeg(*fx, x, y, 13);
    fx->StartServer();
  }
  Viewer v(a.BaseUrl(), a.save.path());
  NamedTileSource first, second;
  first.Name = "甲伺服器";
  first.Address = a.BaseUrl();
  first.Attribution = "© 甲測繪";
  second.Name = "乙伺服器";
  second.Address = b.BaseUrl();
  second.Bounds = "0,0,1,1";  // far from the map's Taipei
  WriteTileSources(TileSourcesPath(v.window->Settings().SettingsPath), {first, second});
  const auto names = [&] {
    std::vector<std::string> out;
    for (QAction* action : v.window->SourceMenu()->actions())
      if (!action->isSeparator()) out.push_back(action->text().toStdString() + (action->isChecked() ? " *" : ""));
    return out;
  };
  const std::vector<std::string> listed{"設定中選用的圖源 *", "甲伺服器", "乙伺服器"};
  ASSERT_TRUE(QTest::qWaitFor([&] { return names() == listed; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.Status(v.window->SourceLabel()) == "圖源: 甲伺服器 · © 甲測繪"; }, 5000))
      << v.Status(v.window->SourceLabel());

  v.window->SourceMenu()->actions().back()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.Status(v.window->SourceLabel()) == "圖源: 乙伺服器"; }, 5000))
      << v.Status(v.window->SourceLabel());
  EXPECT_EQ(names(), (std::vector<std::string>{"設定中選用的圖源", "甲伺服器", "乙伺服器 *"}));
  v.Scene().CenterOn((6860 + 0.5) / kN13, (kN13 - 4683 - 0.5) / kN13, 13);
  v.Settle();
  EXPECT_GT(b.RequestedKeys().size(), 0u);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return v.Status(v.window->MessageLabel()) == "地圖中央在此圖源的範圍 (0,0,1,1) 之外."; }, 5000))
      << v.Status(v.window->MessageLabel());
  // Looked at, not chosen: the settings and what a new project records stay as they were.
  EXPECT_EQ(v.window->Settings().SV, a.BaseUrl());
  AppSettings onDisk;
  onDisk.SettingsPath = v.window->Settings().SettingsPath;
  LoadStartupSettings(onDisk);
  EXPECT_EQ(onDisk.SV, a.BaseUrl());
  // An area picked on it is saved with it: the project fetches what was looked at.
  const QPointF from = v.Tile(13, 6860, 4683).topLeft() + QPointF(40, 60);
  v.Drag(from, from + QPointF(100, 80), Qt::ShiftModifier);
  ASSERT_TRUE(v.window->Panel()->PickEstimate());
  v.window->Panel()->SaveAsButton()->click();
  NewProjectDialog& d = *v.window->Panel()->SaveDialog();
  d.ProjectNameField()->setText("Looked");
  d.FolderField()->setText(QString::fromStdString(b.save.path()));
  d.SaveButton()->click();
  const std::string project = ReadWholeFile(b.save.file("Looked.vexa"));
  EXPECT_NE(project.find("Name=乙伺服器\r\nAddress=" + b.BaseUrl() + "\r\n"), std::string::npos) << project;

  v.window->SourceMenu()->actions().front()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.Status(v.window->SourceLabel()) == "圖源: 甲伺服器 · © 甲測繪"; }, 5000))
      << v.Status(v.window->SourceLabel());
  // A source that names no area has its pictures everywhere.
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.Status(v.window->MessageLabel()).empty(); }, 5000))
      << v.Status(v.window->MessageLabel());
}

TEST(ViewerWindow, ATileTheServiceAsksToWaitForIsAskedAgainAfterTheWait) {
  WorkerFixture fx;
  for (int x = 6859; x <= 6862; ++x)
    for (int y = 4681; y <= 4685; ++y) StoreJpeg(fx, x, y, 13);
  const std::string key = TileKey({13, 6860, 4683});
  fx.StartServer(key + "$ first=1 status=429 retry-after=1\n");
  const PoliteTimeShare share(0.05);  // the second's wait lasts 50 ms
  Viewer v(fx.BaseUrl(), fx.save.path());
  v.Scene().CenterOn((6860 + 0.5) / kN13, (kN13 - 4683 - 0.5) / kN13, 13);
  // Nothing moves the view: the viewer asks again by itself once the wait is over.
  const auto asked = [&] {
    const auto keys = fx.RequestedKeys();
    return std::count(keys.begin(), keys.end(), key);
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked() == 2; }, 10000)) << asked();
  v.Settle();
  const QImage shot = v.Grab();
  const QRect r = v.Tile(13, 6860, 4683);
  ASSERT_TRUE(shot.rect().contains(r));
  EXPECT_EQ(DifferentPixels(shot.copy(r), Decoded(JpegTile(6860, 4683, 13))), 0);
  EXPECT_EQ(asked(), 2);
  EXPECT_EQ(v.Status(v.window->MessageLabel()), "");
}

TEST(ViewerWindow, ATileRefusedFiveTimesInARowIsNotAskedAgainByItself) {
  WorkerFixture fx;
  for (int x = 6859; x <= 6862; ++x)
    for (int y = 4681; y <= 4685; ++y) StoreJpeg(fx, x, y, 13);
  const std::string key = TileKey({13, 6860, 4683});
  fx.StartServer(key + "$ status=429 retry-after=0\n");
  const PoliteTimeShare share(0.05);  // each second's wait lasts 50 ms
  Viewer v(fx.BaseUrl(), fx.save.path());
  v.Scene().CenterOn((6860 + 0.5) / kN13, (kN13 - 4683 - 0.5) / kN13, 13);
  const auto asked = [&] {
    const auto keys = fx.RequestedKeys();
    return std::count(keys.begin(), keys.end(), key);
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked() == 5; }, 20000)) << asked();
  // Ten times the longest wait the rules could have chosen (1.2 s of theirs).
  QTest::qWait(600);
  EXPECT_EQ(asked(), 5);
  v.Settle();
  const QPoint inTile = v.Tile(13, 6860, 4683).topLeft() + QPoint(64, 32);
  EXPECT_EQ(v.Grab().pixel(inTile), palette::kMissing.rgb());
}

// Where a test's pictures go to be looked at: QUORVANE_VIEWER_SHOTS names a folder.
void KeepShot(const QImage& shot, const std::string& name) {
  const QByteArray dir = qgetenv("QUORVANE_VIEWER_SHOTS");
  if (!dir.isEmpty()) shot.save(QString::fromLocal8Bit(dir) + "/" + QString::fromStdString(name) + ".png");
}

// Sets a file's modification time, in seconds since 1970.
void SetFileTime(const std::string& path, long long seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

void PutFacts(const std::string& path, const std::vector<TileFactsRow>& rows) {
  auto store = TileFactsStore::Open(path, TileFactsStore::Mode::ReadWrite);
  ASSERT_TRUE(store) << store.error().Message;
  (*store)->Put(rows);
}

std::string Minutes(long long seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds).toString("yyyy-MM-dd HH:mm").toStdString();
}

// What the status line says of the project's tile under the cursor, from its name on.
std::string TileStatus(const std::string& cursor) { return cursor.substr(cursor.find("  圖塊: ")); }

TEST(ViewerWindow, AgesTintEachStoredTileByItsClassWithALegendAndTheStatusLineTellsTheFacts) {
  constexpr long long kDay = 24 * 60 * 60;
  const long long now = QDateTime::currentSecsSinceEpoch();
  TempDir save;
  const TileRange range{6860, 6862, 4683, 4684};
  std::map<std::pair<int, int>, std::string> files;
  for (int x = 6860; x <= 6862; ++x)
    for (int y = 4683; y <= 4684; ++y) files[{x, y}] = JpegTile(x, y, 13);
  files.erase({6862, 4683});  // gone since its facts were written
  const std::string path = WriteProject(save.path(), "Aged", range, files);
  const std::string facts = save.file("Aged.tiles.sqlite");
  const std::string hash(16, 'h');
  // A server's tag of any length and any text, markup included.
  const std::string longTag = "\"<b>" + std::string(60, 'e') + "\"";
  PutFacts(facts, {{6860, 4684, {"\"fresh\"", 0, now, 20480, hash}},
                   {6861, 4684, {"", now - 20 * kDay, now - 10 * kDay, 777, hash}},
                   {6862, 4684, {"\"old\"", 0, now - 100 * kDay, 3000, hash}},
                   {6860, 4683, {longTag, 0, now - 2 * 365 * kDay, 5000, hash}},
                   {6862, 4683, {"\"gone\"", 0, now, 100, hash}}});
  // No facts: its file's own time, 200 days ago.
  SetFileTime(TileFileName(save.path() + "Aged/", 6861, 4683), now - 200 * kDay);

  Viewer v("http://127.0.0.1:1/kh?t=", save.path());
  v.OpenProject(path);
  ASSERT_TRUE(v.Scene().HasProject());
  v.SettleProject();
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.Scene().Ages()->Current() && !v.Scene().Ages()->Reading(); }, 10000));
  const QPoint sample(64, 32);
  const auto at = [&](const QImage& shot, int x, int y) { return shot.pixel(v.Tile(13, x, y).topLeft() + sample); };
  const auto picture = [&](int x, int y) { return Decoded(JpegTile(x, y, 13)).pixel(sample); };

  // Without the mode: the pictures as they are, no legend.
  QImage shot = v.Grab();
  for (const auto& [xy, bytes] : files) EXPECT_EQ(at(shot, xy.first, xy.second), picture(xy.first, xy.second));
  EXPECT_FALSE(v.window->Legend()->isVisible());

  v.window->StateLayerAction()->trigger();
  v.window->AgeLayerAction()->trigger();
  EXPECT_FALSE(v.window->StateLayerAction()->isChecked());  // one tint at a time
  ASSERT_TRUE(v.Scene().AgeLayer());
  EXPECT_FALSE(v.Scene().StateLayer());
  shot = v.Grab();
  KeepShot(shot, "ages");
  const struct {
    int x, y;
    TileAge age;
  } tinted[] = {
      {6860, 4684, TileAge::Week}, {6861, 4684, TileAge::Month}, {6862, 4684, TileAge::Year},
      {6860, 4683, TileAge::Older}, {6861, 4683, TileAge::Year},  // by its file
  };
  for (const auto& t : tinted)
    EXPECT_EQ(at(shot, t.x, t.y), Over(picture(t.x, t.y), AgeTint(t.age))) << t.x << "_" << t.y;
  EXPECT_EQ(at(shot, 6862, 4683), palette::kMissing.rgb());  // nothing stored, nothing tinted
  std::set<QRgb> tints;
  for (const auto& t : tinted) tints.insert(Over(qRgb(128, 128, 128), AgeTint(t.age)));
  EXPECT_EQ(tints.size(), 4u);

  // The legend: the four classes, newest first, each with its colour.
  AgeLegend& legend = *v.window->Legend();
  EXPECT_TRUE(legend.isVisible());
  ASSERT_EQ(legend.Entries().size(), 4u);
  const char* names[] = {"一週內", "一個月內", "一年內", "更早"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(legend.Entries()[i].Text->text().toStdString(), names[i]);
    EXPECT_TRUE(legend.Entries()[i].Text->isVisible());
    EXPECT_EQ(legend.Entries()[i].Swatch->palette().color(QPalette::Window), AgeColour(kTileAges[i]));
    const QPoint swatch = legend.Entries()[i].Swatch->geometry().center() + legend.pos();
    EXPECT_EQ(shot.pixel(swatch), AgeColour(kTileAges[i]).rgb()) << names[i];
  }
  EXPECT_EQ(v.Status(v.window->MessageLabel()), "");

  // The status line under the cursor: the fetch date, ETag and size when known.
  const struct {
    int x, y;
    std::string said;
  } cursor[] = {
      {6860, 4684, "  圖塊: 6860_4684.jpg (已存)  下載時間 " + Minutes(now) + "  ETag \"fresh\"  大小 20.0 KB"},
      {6861, 4684, "  圖塊: 6861_4684.jpg (已存)  下載時間 " + Minutes(now - 10 * kDay) + "  大小 777 B"},
      {6861, 4683, "  圖塊: 6861_4683.jpg (已存)  檔案時間 " + Minutes(now - 200 * kDay) + "  大小 " +
                       SizeText((long long)files[{6861, 4683}].size())},
      {6862, 4683, "  圖塊: 6862_4683.jpg (缺少)"},
      {6860, 4683, "  圖塊: 6860_4683.jpg (已存)  下載時間 " + Minutes(now - 2 * 365 * kDay) + "  ETag " +
                       longTag.substr(0, 39) + "…  大小 4.9 KB"},
  };
  EXPECT_EQ(v.window->CursorLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(v.window->TileLabel()->textFormat(), Qt::PlainText);
  for (const auto& c : cursor) {
    v.MoveTo(v.Tile(13, c.x, c.y).center());
    EXPECT_EQ(TileStatus(v.CursorLine()), c.said);
  }

  // A refresh writes to the database while the viewer looks: the tint follows it.
  PutFacts(facts, {{6862, 4684, {"\"new\"", 0, now, 3100, hash}}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return at(v.Grab(), 6862, 4684) == Over(picture(6862, 4684), AgeTint(TileAge::Week)); }, 10000));
  v.MoveTo(v.Tile(13, 6862, 4684).center());
  EXPECT_EQ(TileStatus(v.CursorLine()),
            "  圖塊: 6862_4684.jpg (已存)  下載時間 " + Minutes(now) + "  ETag \"new\"  大小 3.0 KB");

  // Off again: no tint, no legend; back to the map: the mode has nothing to show.
  v.window->AgeLayerAction()->trigger();
  shot = v.Grab();
  for (const auto& [xy, bytes] : files) EXPECT_EQ(at(shot, xy.first, xy.second), picture(xy.first, xy.second));
  EXPECT_FALSE(legend.isVisible());
  v.window->AgeLayerAction()->trigger();
  v.window->MapModeAction()->trigger();
  EXPECT_FALSE(legend.isVisible());
  EXPECT_FALSE(v.window->AgeLayerAction()->isEnabled());
}

TEST(ViewerWindow, ADamagedTileDatabaseLeavesTheViewWorkingWithTheFilesTimes) {
  constexpr long long kDay = 24 * 60 * 60;
  const long long now = QDateTime::currentSecsSinceEpoch();
  TempDir save;
  const TileRange range{6860, 6861, 4684, 4684};
  const std::string path = WriteProject(save.path(), "Hurt", range,
                                        {{{6860, 4684}, JpegTile(6860, 4684, 13)}, {{6861, 4684}, JpegTile(6861, 4684, 13)}});
  SetFileTime(TileFileName(save.path() + "Hurt/", 6860, 4684), now - 40 * kDay);
  const std::string facts = save.file("Hurt.tiles.sqlite");
  const std::string garbage(8192, 'z');
  WriteWholeFile(facts, garbage);

  Viewer v("http://127.0.0.1:1/kh?t=", save.path());
  v.window->AgeLayerAction()->setChecked(true);  // chosen before any project: kept for the next
  v.OpenProject(path);
  ASSERT_TRUE(v.Scene().HasProject());
  v.SettleProject();
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.Scene().Ages()->Current() && !v.Scene().Ages()->Reading(); }, 10000));
  v.window->Scene().onChanged();
  EXPECT_TRUE(v.seam.messages.empty());
  EXPECT_TRUE(v.window->Legend()->isVisible());
  const QImage shot = v.Grab();
  const QPoint sample(64, 32);
  EXPECT_EQ(shot.pixel(v.Tile(13, 6860, 4684).topLeft() + sample),
            Over(Decoded(JpegTile(6860, 4684, 13)).pixel(sample), AgeTint(TileAge::Year)));
  EXPECT_EQ(shot.pixel(v.Tile(13, 6861, 4684).topLeft() + sample),
            Over(Decoded(JpegTile(6861, 4684, 13)).pixel(sample), AgeTint(TileAge::Week)));
  const std::string message = v.Status(v.window->MessageLabel());
  EXPECT_EQ(message.rfind("無法開啟圖塊資料庫 " + facts + ": ", 0), 0u) << message;
  EXPECT_EQ(message.substr(message.size() - std::string(" (以檔案時間著色)").size()), " (以檔案時間著色)");
  v.MoveTo(v.Tile(13, 6860, 4684).center());
  EXPECT_EQ(TileStatus(v.CursorLine()),
            "  圖塊: 6860_4684.jpg (已存)  檔案時間 " + Minutes(now - 40 * kDay) + "  大小 " +
                SizeText((long long)JpegTile(6860, 4684, 13).size()));
  EXPECT_EQ(ReadWholeFile(facts), garbage);  // the viewer only reads
}

long long CoverageTiles(const AreaShape& shape, int first, int last) {
  long long n = 0;
  for (int z = first; z <= last; ++z) n += TileCoverage(shape, z).Count();
  return n;
}

TEST(ViewerWindow, APolygonIsDrawnByClicksAndKeysAndEstimated) {
  Viewer v("http://127.0.0.1:1/kh?t=", "/tmp/");
  v.Scene().CenterOn((6860 + 0.5) / kN13, (kN13 - 4683 - 0.5) / kN13, 13);
  v.window->DrawAction()->trigger();
  ASSERT_TRUE(v.Map().DrawMode());
  const auto click = [&](QPointF at) {
    v.Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    v.Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  };
  const auto key = [&](Qt::Key k) { QTest::keyClick(&v.Map(), k); };
  const QPointF a(200, 150), b(600, 170), c(560, 520), wrong(300, 600), e(230, 480);
  const auto at = [&](QPointF p) { return LonLatOf(v.Scene().View().Normalized(p)); };

  // Two points and Escape: nothing drawn, nothing picked.
  click(a);
  click(b);
  EXPECT_EQ(v.Map().Draft().Points().size(), 2u);
  key(Qt::Key_Escape);
  EXPECT_TRUE(v.Map().Draft().Empty());
  EXPECT_FALSE(v.window->Panel()->PickShape());

  // Four points, the last taken back with Backspace, and a double click on the fourth.
  click(a);
  click(b);
  click(c);
  click(wrong);
  EXPECT_EQ(v.Map().Draft().Points().size(), 4u);
  key(Qt::Key_Backspace);
  EXPECT_EQ(v.Map().Draft().Points().size(), 3u);
  // The polygon drawn so far shows, filled, before it is closed.
  v.MoveTo(e);
  EXPECT_EQ(v.Scene().Frame().Draft.size(), 4);
  v.Mouse(QEvent::MouseButtonPress, e, Qt::LeftButton, Qt::LeftButton);
  v.Mouse(QEvent::MouseButtonRelease, e, Qt::LeftButton, Qt::NoButton);
  v.Mouse(QEvent::MouseButtonDblClick, e, Qt::LeftButton, Qt::LeftButton);
  v.Mouse(QEvent::MouseButtonRelease, e, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(v.Map().Draft().Empty());
  ASSERT_TRUE(v.window->Panel()->PickShape());
  const AreaShape& shape = *v.window->Panel()->PickShape();
  ASSERT_EQ(shape.Parts.size(), 1u);
  EXPECT_EQ(shape.Parts[0].Outer, (Ring{at(a), at(b), at(c), at(e)}));
  EXPECT_TRUE(shape.Parts[0].Holes.empty());
  EXPECT_EQ(v.Scene().View().Zoom(), 13);  // the double click zoomed nothing

  // The panel: the box around it, the tiles that touch it at zooms 15 and 16.
  EXPECT_EQ(v.window->Panel()->PickTexts(), ShapeTexts(shape));
  v.window->Panel()->PickZoomToBox()->setValue(16);
  ASSERT_TRUE(v.window->Panel()->PickEstimate());
  const long long tiles = CoverageTiles(shape, 15, 16);
  EXPECT_EQ(v.window->Panel()->PickEstimate()->Tiles, tiles);
  EXPECT_LT(tiles, v.window->Panel()->PickEstimate()->Jobs[0].Range.Count() +
                       v.window->Panel()->PickEstimate()->Jobs[1].Range.Count());
  EXPECT_EQ(v.Status(v.window->Panel()->PickTilesLabel()), std::to_string(tiles) + " (縮放 15 至 16)");
  EXPECT_EQ(v.window->Panel()->ShownEstimate().Tiles, tiles);
  // The counts at once; the size only when sampled, never guessed meanwhile.
  ASSERT_TRUE(v.window->Panel()->EstimatePending());
  const std::string counted = v.Status(v.window->Panel()->EstimateLabel());
  EXPECT_EQ(counted.rfind("縮放 15: " + std::to_string(TileCoverage(shape, 15).Count()) + " 張\n縮放 16: ", 0), 0u)
      << counted;
  EXPECT_NE(counted.find("\n共 " + std::to_string(tiles) + " 張\n預估大小: 正在向圖源取樣...\n"), std::string::npos)
      << counted;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !v.window->Panel()->EstimatePending(); }, 20000));
  EXPECT_EQ(v.window->Panel()->ShownEstimate().Tiles, tiles);
  EXPECT_TRUE(v.window->Panel()->ShownEstimate().Measured());
  ASSERT_EQ(v.window->Panel()->ShownEstimate().Zooms.size(), 2u);
  EXPECT_EQ(v.window->Panel()->ShownEstimate().Zooms[1].Tiles, TileCoverage(shape, 16).Count());
  EXPECT_EQ(v.Status(v.window->Panel()->EstimateLabel()), EstimateText(v.window->Panel()->ShownEstimate()));
  EXPECT_TRUE(v.window->Panel()->SaveAsButton()->isEnabled());

  // On the map: the polygon filled translucent over what lies under it, at this zoom and
  // after zooming out.
  for (int zoom : {13, 12}) {
    if (zoom == 12) v.Scene().ZoomStep(-1);
    v.Settle();
    const QImage shot = v.Grab();
    KeepShot(shot, "drawn-polygon-z" + std::to_string(zoom));
    const QPointF inside = v.Scene().View().ScreenOf(NormalizedOf(
        {(at(a).Lon + at(b).Lon + at(c).Lon) / 3, (at(a).Lat + at(b).Lat + at(c).Lat) / 3}));
    QColor fill = palette::kPick;
    fill.setAlpha(60);
    const QRgb under = palette::kMissing.rgb(), underLine = palette::kMissingLine.rgb();
    const QRgb got = shot.pixel(inside.toPoint());
    EXPECT_TRUE(got == Over(under, fill) || got == Over(underLine, fill)) << zoom << " " << std::hex << got;
    const QPointF outside = v.Scene().View().ScreenOf(NormalizedOf({at(b).Lon + 0.01, at(b).Lat + 0.01}));
    const QRgb plain = shot.pixel(outside.toPoint());
    EXPECT_TRUE(plain == under || plain == underLine) << zoom << " " << std::hex << plain;
  }

  // A rectangle picked with Shift replaces the shape; Escape clears the pick.
  v.Drag(QPointF(100, 100), QPointF(300, 300), Qt::ShiftModifier);
  EXPECT_FALSE(v.window->Panel()->PickShape());
  EXPECT_TRUE(v.Scene().Frame().Area.empty());
  key(Qt::Key_Escape);
  EXPECT_FALSE(v.window->Panel()->SaveAsButton()->isEnabled());
}

TEST(ViewerWindow, AStarDrawnInStarOrderCountsAndSavesTheTilesItsSavedCopyHas) {
  TempDir dir;
  Viewer v("http://127.0.0.1:1/kh?t=", dir.path(),
           "SleepSeconds=3\r\n[Proxy]\r\nUseProxy=1\r\nProxyServer=127.0.0.1\r\nProxyPort=1\r\n"
           "ProxyUsername=who\r\nProxyPassword=secret\r\n");
  v.Scene().CenterOn((6860 + 0.5) / kN13, (kN13 - 4683 - 0.5) / kN13, 13);
  v.window->Panel()->PickZoomBox()->setValue(16);
  v.window->DrawAction()->trigger();
  const auto click = [&](QPointF at) {
    v.Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    v.Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  };
  // Each point two fifths of the way round from the one before: the edges cross, and the
  // pentagon in the middle is gone round twice.
  std::vector<QPointF> star;
  for (int k = 0; k < 5; ++k) {
    const double a = (90 + 144 * k) * M_PI / 180;
    star.emplace_back(450 + 250 * std::cos(a), 350 - 250 * std::sin(a));
  }
  for (const QPointF& p : star) click(p);
  v.Mouse(QEvent::MouseButtonDblClick, star.back(), Qt::LeftButton, Qt::LeftButton);
  v.Mouse(QEvent::MouseButtonRelease, star.back(), Qt::LeftButton, Qt::NoButton);
  ASSERT_TRUE(v.window->Panel()->PickShape());
  ASSERT_TRUE(v.window->Panel()->PickEstimate());
  const long long tiles = v.window->Panel()->PickEstimate()->Tiles;
  // The middle is inside.
  const LonLat middle = LonLatOf(v.Scene().View().Normalized(QPointF(450, 350)));
  const TileCoverage shown(*v.window->Panel()->PickShape(), 16);
  EXPECT_TRUE(shown.Contains(TileOfPlace(middle.Lon, middle.Lat, 16)));
  EXPECT_EQ(shown.Count(), tiles);
  EXPECT_EQ(v.Status(v.window->Panel()->PickTilesLabel()).substr(0, std::to_string(tiles).size() + 1),
            std::to_string(tiles) + " ");

  // The estimate asks as the saved project's workers will: proxy, pause, threads.
  const EstimateRequest& asked = v.window->Panel()->EstimateAsked();
  EXPECT_TRUE(asked.Proxy.UseProxy);
  EXPECT_EQ(asked.Proxy.ProxyServer, "127.0.0.1");
  EXPECT_EQ(asked.Proxy.ProxyPort, "1");
  EXPECT_EQ(asked.Proxy.ProxyUsername, "who");
  EXPECT_EQ(asked.Proxy.ProxyPassword, "secret");
  EXPECT_EQ(asked.SleepSeconds, 3);
  ASSERT_EQ(asked.Jobs.size(), 1u);
  EXPECT_EQ(asked.Jobs[0].ThreadCount, 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !v.window->Panel()->EstimatePending(); }, 30000));
  EXPECT_EQ(v.window->Panel()->ShownEstimate().Tiles, tiles);

  v.window->Panel()->SaveAsButton()->click();
  NewProjectDialog& d = *v.window->Panel()->SaveDialog();
  ASSERT_TRUE(d.isVisible());
  EXPECT_EQ(d.ThreadsBox()->value(), 2);  // what the estimate measured with
  d.ProjectNameField()->setText("Star");
  d.FolderField()->setText(QString::fromStdString(dir.file("out")));
  d.SaveButton()->click();
  const JobNames names = DeriveNames(dir.file("out") + "/", "Star.vexa");
  ASSERT_TRUE(std::filesystem::exists(names.ProjectPath())) << names.ProjectPath();
  const ProjectInfo info = ReadProjectInfo(names.ProjectPath());
  const auto coverage = LoadProjectCoverage(names.ProjectPath(), 16);
  ASSERT_TRUE(coverage && *coverage);
  const std::string list = ReadWholeFile(names.ListPath());
  const long long listed = std::count(list.begin(), list.end(), '\n') - 1;  // less the header
  ASSERT_EQ(list.rfind(kTileListHeader, 0), 0u);
  EXPECT_EQ(listed, (*coverage)->CountIn(info.Range));
  EXPECT_EQ(listed, tiles);
}

TEST(ViewerWindow, ADrawnShapeWithNoAreaIsRefusedAndNothingIsPicked) {
  Viewer v("http://127.0.0.1:1/kh?t=", "/tmp/");
  v.window->Panel()->SetPick(QRectF(0.5, 0.4, 0.01, 0.01));
  ASSERT_TRUE(v.window->Panel()->SaveAsButton()->isEnabled());
  // Out and back along one line: mending leaves nothing.
  AreaPolygon flat;
  flat.Outer = {{121.0, 25.0}, {121.2, 25.2}, {121.1, 25.1}, {121.3, 25.3}};
  v.window->Panel()->SetShape(AreaShape{{flat}});
  EXPECT_FALSE(v.window->Panel()->PickShape());
  EXPECT_FALSE(v.window->Panel()->SaveAsButton()->isEnabled());
  ASSERT_EQ(v.seam.messages.size(), 1u);
  EXPECT_EQ(v.seam.messages[0].rfind("這個多邊形", 0), 0u) << v.seam.messages[0];
  EXPECT_EQ(v.Status(v.window->Panel()->PickTilesLabel()), v.seam.messages[0]);
}

TEST(ViewerWindow, AnImportedTrackWithABufferIsShownEstimatedAndSavedAsASet) {
  TempDir dir;
  const std::string gpx = dir.file("trail.gpx");
  WriteWholeFile(gpx,
                 "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                 "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>trail</name><trkseg>"
                 "<trkpt lat=\"25.000\" lon=\"121.500\"/><trkpt lat=\"25.030\" lon=\"121.530\"/>"
                 "<trkpt lat=\"25.050\" lon=\"121.600\"/></trkseg></trk></gpx>\n");
  Viewer v("http://127.0.0.1:1/kh?t=", dir.path());
  v.window->Panel()->PickZoomBox()->setValue(12);
  v.window->Panel()->PickZoomToBox()->setValue(14);

  // A track without a buffer is no area: said once, nothing picked.
  v.seam.fileAnswer = QString::fromStdString(gpx);
  v.window->ImportAction()->trigger();
  v.SettleImport();
  ASSERT_EQ(v.seam.messages.size(), 1u);
  EXPECT_NE(v.seam.messages[0].find(gpx), std::string::npos);
  EXPECT_FALSE(v.window->Panel()->PickShape());
  EXPECT_FALSE(v.window->Panel()->SaveAsButton()->isEnabled());
  // The track and its points are two layers to choose from.
  ASSERT_TRUE(v.window->Panel()->LayerBox()->isEnabled());
  EXPECT_EQ(v.window->Panel()->LayerBox()->currentText().toStdString(), "tracks");
  EXPECT_EQ(v.window->Panel()->LayerBox()->currentIndex(), 0);
  EXPECT_GE(v.window->Panel()->LayerBox()->findText("track_points"), 0);

  // The buffer is said to grow polygons as well as lines and points.
  EXPECT_NE(v.window->Panel()->BufferBox()->toolTip().indexOf(QString::fromUtf8("多邊形也向外擴大")), -1);
  // Read off the window's thread: the panel says so and nothing can be saved meanwhile.
  v.window->Panel()->BufferBox()->setValue(2000);
  EXPECT_TRUE(v.window->Panel()->ImportPending());
  EXPECT_EQ(v.Status(v.window->Panel()->PickTilesLabel()), "正在讀取範圍檔...");
  EXPECT_FALSE(v.window->Panel()->SaveAsButton()->isEnabled());
  v.SettleImport();
  ASSERT_TRUE(v.window->Panel()->PickShape());
  const Result<AreaShape> expected = ReadAreaFile(gpx, {"tracks", 2000});
  ASSERT_TRUE(expected) << expected.error().Message;
  EXPECT_EQ(v.window->Panel()->PickShape()->PointCount(), expected->PointCount());
  const long long tiles = CoverageTiles(*expected, 12, 14);
  ASSERT_TRUE(v.window->Panel()->PickEstimate());
  EXPECT_EQ(v.window->Panel()->PickEstimate()->Tiles, tiles);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !v.window->Panel()->EstimatePending(); }, 20000));
  EXPECT_EQ(v.window->Panel()->ShownEstimate().Tiles, tiles);
  ASSERT_EQ(v.window->Panel()->ShownEstimate().Zooms.size(), 3u);
  for (int z = 12; z <= 14; ++z)
    EXPECT_EQ(v.window->Panel()->ShownEstimate().Zooms[size_t(z - 12)].Tiles, TileCoverage(*expected, z).Count());
  // The map moved to it and draws it.
  EXPECT_EQ(v.Scene().Frame().Area.size(), expected->Parts.size());
  const QPointF centre = v.Scene().View().Normalized(
      QPointF(v.Scene().View().Size().width() / 2.0, v.Scene().View().Size().height() / 2.0));
  EXPECT_NEAR(LonLatOf(centre).Lon, 121.55, 0.05);
  EXPECT_NEAR(LonLatOf(centre).Lat, 25.025, 0.05);
  // A wider buffer typed: one read when the typing ends, not one per digit; more tiles.
  QSpinBox* buffer = v.window->Panel()->BufferBox();
  buffer->setFocus();
  buffer->selectAll();
  const int reads = v.window->Panel()->ImportReads();
  QTest::keyClicks(buffer, "4000");
  EXPECT_EQ(v.window->Panel()->ImportReads(), reads);
  EXPECT_FALSE(v.window->Panel()->ImportPending());
  QTest::keyClick(buffer, Qt::Key_Return);
  EXPECT_EQ(v.window->Panel()->ImportReads(), reads + 1);
  v.SettleImport();
  EXPECT_EQ(buffer->value(), 4000);
  ASSERT_TRUE(v.window->Panel()->PickEstimate());
  EXPECT_GT(v.window->Panel()->PickEstimate()->Tiles, tiles);
  // A newer read wins over an older one still under way.
  v.window->Panel()->BufferBox()->setValue(8000);
  v.window->Panel()->BufferBox()->setValue(2000);
  v.SettleImport();
  QTest::qWait(200);  // the older read's answer, if it came late, changes nothing
  ASSERT_TRUE(v.window->Panel()->PickEstimate());
  EXPECT_EQ(v.window->Panel()->PickEstimate()->Tiles, tiles);
  EXPECT_EQ(v.window->Panel()->PickShape()->PointCount(), expected->PointCount());

  // Saved: a project per zoom with the shape, and the set listing them.
  v.window->Panel()->SaveAsButton()->click();
  NewProjectDialog& d = *v.window->Panel()->SaveDialog();
  ASSERT_TRUE(d.isVisible());
  d.ProjectNameField()->setText("Trail");
  d.FolderField()->setText(QString::fromStdString(dir.file("set")));
  d.SaveButton()->click();
  const std::string setPath = dir.file("set/Trail.vexaset");
  ASSERT_EQ(v.seam.messages.size(), 2u);
  EXPECT_EQ(v.seam.messages[1],
            "已建立新專案:\n" + setPath + "\n按「開始下載」在主視窗開啟它, 再按「下載」即可下載.");
  const Result<ProjectSet> set = ReadProjectSet(setPath);
  ASSERT_TRUE(set) << set.error().Message;
  ASSERT_EQ(set->ProjectPaths.size(), 3u);
  for (int z = 12; z <= 14; ++z) {
    const std::string project = set->ProjectPaths[size_t(z - 12)];
    EXPECT_EQ(project, dir.file("set/Trail_z" + std::to_string(z) + ".vexa"));
    const ProjectInfo info = ReadProjectInfo(project);
    EXPECT_EQ(info.Zoom, z);
    const auto coverage = LoadProjectCoverage(project, z);
    ASSERT_TRUE(coverage && *coverage);
    EXPECT_EQ((*coverage)->CountIn(info.Range), TileCoverage(*expected, z).Count());
  }
}

TEST(ViewerWindow, AGeoJsonPolygonWithAHoleIsImportedAsItIs) {
  TempDir dir;
  const std::string path = dir.file("park.geojson");
  WriteWholeFile(path, R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},
    "geometry":{"type":"Polygon","coordinates":[
      [[121.40,24.90],[121.70,24.90],[121.70,25.20],[121.40,25.20],[121.40,24.90]],
      [[121.50,25.00],[121.60,25.00],[121.60,25.10],[121.50,25.10],[121.50,25.00]]]}}]})");
  Viewer v("http://127.0.0.1:1/kh?t=", dir.path());
  v.window->Panel()->PickZoomBox()->setValue(14);
  v.window->Panel()->ImportAreaFile(QString::fromStdString(path));
  v.SettleImport();
  EXPECT_TRUE(v.seam.messages.empty());
  EXPECT_FALSE(v.window->Panel()->LayerBox()->isEnabled());
  ASSERT_TRUE(v.window->Panel()->PickShape());
  ASSERT_EQ(v.window->Panel()->PickShape()->Parts.size(), 1u);
  EXPECT_EQ(v.window->Panel()->PickShape()->Parts[0].Holes.size(), 1u);
  const TileCoverage c(*v.window->Panel()->PickShape(), 14);
  ASSERT_TRUE(v.window->Panel()->PickEstimate());
  EXPECT_EQ(v.window->Panel()->PickEstimate()->Tiles, c.Count());
  // The hole's tiles are not the area's: fewer than the box's.
  EXPECT_LT(c.Count(), v.window->Panel()->PickEstimate()->Range.Count());
  EXPECT_EQ(v.window->Panel()->PickTexts(), (AreaTexts{"121.400000", "121.700000", "25.200000", "24.900000"}));
  v.Settle();
  const QImage shot = v.Grab();
  KeepShot(shot, "imported-polygon-with-hole");
  // The hole is drawn open: its middle is not tinted, the ring around it is.
  const auto screen = [&](double lon, double lat) {
    return v.Scene().View().ScreenOf(NormalizedOf({lon, lat})).toPoint();
  };
  QColor fill = palette::kPick;
  fill.setAlpha(60);
  const QRgb hole = shot.pixel(screen(121.55, 25.05)), ring = shot.pixel(screen(121.45, 25.05));
  EXPECT_TRUE(hole == palette::kMissing.rgb() || hole == palette::kMissingLine.rgb()) << std::hex << hole;
  EXPECT_TRUE(ring == Over(palette::kMissing.rgb(), fill) || ring == Over(palette::kMissingLine.rgb(), fill))
      << std::hex << ring;
}

TEST(ViewerWindow, AShapedSetShowsItsProjectsTilesOutsideTintedAndCountsOnlyInside) {
  TempDir save;
  // A triangle over tiles 6858..6861 x 4682..4685 of zoom 13: the ten whose south-west
  // corners are at most three tiles from its corner.
  const auto at = [](double x, double y) { return LonLatOf({x / kN13, (kN13 - y) / kN13}); };
  const auto shape = std::make_shared<const AreaShape>(
      AreaShape{{{{at(6858.2, 4682.2), at(6861.8, 4682.2), at(6858.2, 4685.8)}, {}}}});
  const Result<std::string> setPath =
      SaveAreaAsProjects({ShapeTexts(*shape), shape}, 13, 14, 1, save.path(), "Tri");
  ASSERT_TRUE(setPath) << setPath.error().Message;
  const std::string folder = save.file("Tri_z13/");
  std::filesystem::create_directories(folder);
  WriteWholeFile(TileFileName(folder, 6858, 4682), JpegTile(6858, 4682, 13));
  WriteWholeFile(TileFileName(folder, 6859, 4683), JpegTile(6859, 4683, 13));
  // Left from something else, off the shape: not the project's, not counted.
  WriteWholeFile(TileFileName(folder, 6861, 4685), JpegTile(6861, 4685, 13));
  const TileCoverage c(*shape, 13);
  EXPECT_EQ(c.Count(), 10);
  ASSERT_FALSE(c.Contains({13, 6861, 4685}));
  ASSERT_FALSE(c.Contains({13, 6860, 4684}));
  ASSERT_TRUE(c.Contains({13, 6860, 4683}));

  Viewer v("http://127.0.0.1:1/kh?t=", save.path());
  v.window->resize(1500, 1300);  // the project's 4 x 4 tiles whole on the map
  v.OpenProject(*setPath);
  ASSERT_TRUE(v.Scene().HasProject());
  EXPECT_EQ(v.Scene().Project().Zoom, 13);
  EXPECT_TRUE(v.seam.messages.empty());
  v.SettleProject();
  EXPECT_EQ(v.Status(v.window->CountsLabel()),
            "已存: 2  空白: 0  缺少: " + std::to_string(c.Count() - 2) + "  共: " + std::to_string(c.Count()));
  QImage shot = v.Grab();
  KeepShot(shot, "shaped-project-z13");
  const QPoint sample(64, 32);
  for (const auto& [x, y] : {std::pair{6858, 4682}, {6859, 4683}})
    EXPECT_EQ(DifferentPixels(shot.copy(v.Tile(13, x, y)), Decoded(JpegTile(x, y, 13))), 0) << x << "_" << y;
  EXPECT_EQ(shot.pixel(v.Tile(13, 6860, 4683).topLeft() + sample), palette::kMissing.rgb());
  EXPECT_EQ(shot.pixel(v.Tile(13, 6861, 4685).topLeft() + sample), palette::kOutside.rgb());
  EXPECT_EQ(shot.pixel(v.Tile(13, 6860, 4684).topLeft() + sample), palette::kOutside.rgb());
  v.MoveTo(v.Tile(13, 6860, 4684).center());
  std::string cursor = v.CursorLine();
  EXPECT_EQ(cursor.substr(cursor.find("  圖塊: ")), "  圖塊: 6860_4684.jpg (範圍外)");
  v.MoveTo(v.Tile(13, 6860, 4683).center());
  cursor = v.CursorLine();
  EXPECT_EQ(cursor.substr(cursor.find("  圖塊: ")), "  圖塊: 6860_4683.jpg (缺少)");

  // The state layer tints the inside tiles only; the outside keeps its own colour.
  v.window->StateLayerAction()->trigger();
  shot = v.Grab();
  KeepShot(shot, "shaped-project-z13-states");
  EXPECT_EQ(shot.pixel(v.Tile(13, 6861, 4685).topLeft() + sample), palette::kOutside.rgb());
  QColor missing(ProjectState::ColourOf(TileState::Missing));
  missing.setAlpha(110);
  EXPECT_EQ(shot.pixel(v.Tile(13, 6860, 4683).topLeft() + sample), Over(palette::kMissing.rgb(), missing));

  // Zoomed out, the scaled-down tiles show the outside too.
  v.window->StateLayerAction()->trigger();
  v.Scene().ZoomStep(-1);
  v.Settle();
  shot = v.Grab();
  KeepShot(shot, "shaped-project-z12");
  // Zoom 12's tile 3430_2342 holds only tiles off the shape; 3429_2341 the stored two.
  EXPECT_EQ(shot.pixel(v.Tile(12, 3430, 2342).center()), palette::kOutside.rgb());
  const QRect stored = v.Tile(12, 3429, 2341);
  EXPECT_NE(shot.pixel(stored.topLeft() + QPoint(192, 64)), palette::kOutside.rgb());
  EXPECT_NE(shot.pixel(stored.topLeft() + QPoint(192, 64)), palette::kMissing.rgb());
  EXPECT_EQ(shot.pixel(stored.topLeft() + QPoint(64, 64)), palette::kMissing.rgb());

  // At the set's other zoom, its project there.
  v.Scene().ZoomStep(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.Scene().Project().Zoom == 14; }, 5000));
  EXPECT_EQ(v.Scene().View().Zoom(), 14);
  EXPECT_EQ(v.Scene().Project().Names.ProjectPath(), save.file("Tri_z14.vexa"));
  v.SettleProject();
  EXPECT_EQ(v.Status(v.window->CountsLabel()),
            "已存: 0  空白: 0  缺少: " + std::to_string(TileCoverage(*shape, 14).Count()) +
                "  共: " + std::to_string(TileCoverage(*shape, 14).Count()));
}

TEST(ViewerWindow, TheChosenSourceOfAnotherGridIsAskedForItsTilesAndSaysWhyWhenItCannot) {
  TempDir save;
  // The settings' source in WorldCRS84Quad behind a closed port: its tiles are asked for
  // (to be warped into the map's), each load fails, and the status line says why.
  Viewer v("http://127.0.0.1:1/crs84/{z}/{x}/{y}.png", save.path(), "Grid=WorldCRS84Quad\r\n");
  ASSERT_EQ(v.Scene().SourceGrid(), *WellKnownGrid("WorldCRS84Quad"));
  const QPointF taipei = NormalizedOf({121.5, 25.0});
  v.Scene().CenterOn(taipei.x(), taipei.y(), 7);
  v.Settle();
  const SceneFrame f = v.Scene().Frame();
  EXPECT_TRUE(f.Images.empty());
  ASSERT_FALSE(f.Fills.empty());
  for (const auto& fill : f.Fills) EXPECT_EQ(fill.Status, LoadStatus::Failed);
  // Its pictures stand for its tiles: no outlines, nothing said over the map.
  EXPECT_TRUE(f.GridCells.empty());
  EXPECT_EQ(f.Notice, "");
  v.window->Scene().onChanged();
  EXPECT_NE(v.Status(v.window->MessageLabel()).find("無法從圖塊伺服器取得圖塊"), std::string::npos)
      << v.Status(v.window->MessageLabel());

  // The settings' source back in Web Mercator (as the main window writes it): pictures asked
  // for again, nothing said.
  WriteWholeFile(v.program.file("ini/config.ini"),
                 "[IniParas]\r\nDefaultPath=" + save.path() +
                     "\r\nSV=http://127.0.0.1:1/wm/{z}/{x}/{y}.png\r\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.Scene().SourceGrid().IsWebMercator(); }, 10000));
  const SceneFrame back = v.Scene().Frame();
  EXPECT_TRUE(back.GridCells.empty() && back.Notice.empty());
  EXPECT_FALSE(back.Images.empty() && back.Fills.empty());
}

}  // namespace
