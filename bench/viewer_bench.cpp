// The tile viewer on a large project, on Qt's offscreen platform.
//   qvbench_viewer make FOLDER COLUMNS ROWS BLANK SAMPLE...
//       writes FOLDER/Million.vexa (zoom 15) and its tile folder: COLUMNS x ROWS tile files,
//       hard links to the samples, one in a hundred the blank picture, one in a hundred
//       missing.
//   qvbench_viewer view PROJECT PROGRAMFOLDER PAN_TILES
//       opens the project in the viewer window, waits for the first complete picture, then
//       pans diagonally at 60 steps a second until PAN_TILES distinct project tiles have
//       been on screen. Prints "name value" lines (times in seconds).
//   qvbench_viewer shot OUTDIR BASEURL WORKFOLDER
//       the screenshots of the manual: the map of the tile service at BASEURL with a
//       picked area (OUTDIR/viewer-map.png), the map at zoom 5 over East Asia
//       (viewer-eastasia.png) and at zoom 12 over Taipei (viewer-taipei.png), and a project of
//       tiles fetched from it, some blank and some missing, with the state layer on
//       (OUTDIR/viewer-project.png; at 1440x900 OUTDIR/viewer-project-large.png). The
//       window at its opening size, 1024x768.
#include "MapScene.h"
#include "MapWidget.h"
#include "PickPanel.h"
#include "StatusField.h"
#include "ViewerWindow.h"
#include "ui/UiSeam.h"
#include "platform/HttpClient.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "project/ProjectFile.h"
#include "tiles/TileAddress.h"
#include "tiles/TileGrid.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace quorvane;

namespace {

QElapsedTimer sinceStart;

class AnsweringSeam : public UiSeam {
public:
  QString file;
  std::vector<std::string> messages;
  QString ChooseOpenFile(QWidget*, const QString&, const QString&, const QString&) override {
    return file;
  }
  void ShowMessage(QWidget*, const QString& t) override { messages.push_back(t.toStdString()); }
  void ShowError(QWidget*, const QString& t) override { messages.push_back(t.toStdString()); }
};

int Make(const std::string& folder, int columns, int rows, const std::string& blank,
         const std::vector<std::string>& samples) {
  const int zoom = 15, minX = 27000, minY = 19000;
  const TileRange r{minX, minX + columns - 1, minY, minY + rows - 1};
  const std::string tiles = folder + "/Million/";
  std::filesystem::create_directories(tiles);
  WriteNewProjectFile(folder + "/Million.vexa",
                      {"1", "2", "3", "0", std::to_string(zoom), "8", folder + "/", "Million.vexa"},
                      zoom, r, 8);
  long long n = 0;
  for (int x = r.MinX; x <= r.MaxX; ++x)
    for (int y = r.MinY; y <= r.MaxY; ++y, ++n) {
      const long long k = (long long)(x - minX) * 7919 + (y - minY) * 104729;
      if (k % 100 == 17) continue;  // missing
      const std::string& from = k % 100 == 42 ? blank : samples[size_t(k % 1000) % samples.size()];
      if (link(from.c_str(), TileFileName(tiles, x, y).c_str()) != 0) {
        std::perror(TileFileName(tiles, x, y).c_str());
        return 1;
      }
    }
  std::printf("tiles %lld\n", n);
  return 0;
}

int View(int argc, char** argv) {
  const std::string project = argv[2], program = argv[3];
  const long long panTiles = std::atoll(argv[4]);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvane");
  AnsweringSeam seam;
  seam.file = QString::fromStdString(project);
  ViewerWindow window(seam, program);
  window.resize(1900, 1150);
  window.show();
  MapScene& scene = window.Scene();
  MapWidget& map = *window.Map();

  QElapsedTimer clock;
  double firstPicture = -1, scanDone = -1, panStart = -1, panEnd = -1, longestGap = 0,
         lastFrameAt = -1;
  long long framesAtPanStart = 0, frameTiles = 0, frameLoading = 0, steps = 0, stepsShown = 0;
  long long framesAtLastStep = 0;
  std::vector<bool> seen;
  long long seenCount = 0;
  const auto now = [&] { return double(clock.nsecsElapsed()) / 1e9; };

  QTimer pan;
  pan.setTimerType(Qt::PreciseTimer);
  pan.setInterval(16);
  QObject::connect(&pan, &QTimer::timeout, [&] {
    // A step counts once the map was painted after it; what that frame showed.
    if (steps > 0 && map.FramesPainted() > framesAtLastStep) {
      ++stepsShown;
      frameTiles += map.LastFrameTiles();
      frameLoading += map.LastFrameLoading();
    }
    framesAtLastStep = map.FramesPainted();
    const TileRange& r = scene.Project().Range;
    const int p = scene.Project().Zoom;
    const TileRange v = scene.View().VisibleTiles(p);
    for (int x = std::max(v.MinX, r.MinX); x <= std::min(v.MaxX, r.MaxX); ++x)
      for (int y = std::max(v.MinY, r.MinY); y <= std::min(v.MaxY, r.MaxY); ++y) {
        const size_t i = size_t(x - r.MinX) * size_t(r.Rows()) + size_t(y - r.MinY);
        if (!seen[i]) {
          seen[i] = true;
          ++seenCount;
        }
      }
    if (seenCount >= panTiles) {
      pan.stop();
      panEnd = now();
      return;
    }
    ++steps;
    scene.PanBy(-128, -128);  // east and south, across the project
  });

  QTimer watch;
  watch.setInterval(1);
  long long lastFrames = 0;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (map.FramesPainted() != lastFrames) {
      lastFrames = map.FramesPainted();
      const double t = now();
      if (panStart >= 0 && panEnd < 0 && lastFrameAt >= 0) longestGap = std::max(longestGap, t - lastFrameAt);
      lastFrameAt = t;
    }
    if (scanDone < 0 && scene.TileStates() && scene.TileStates()->ScanComplete()) scanDone = now();
    if (firstPicture < 0 && scene.HasProject() && scene.Frame().Loading == 0) {
      QImage picture(map.size(), QImage::Format_RGB32);
      map.render(&picture);  // the picture drawn
      firstPicture = now();
      // Start the pan at the project's north-west corner.
      const QRectF n = NormalizedRange(scene.Project().Range, scene.Project().Zoom);
      const QSizeF s = scene.View().Size();
      const double w = double(ViewGeometry::WorldPixels(scene.View().Zoom()));
      scene.CenterOn(n.left() + s.width() / 2 / w, n.top() + s.height() / 2 / w, scene.View().Zoom());
      seen.assign(size_t(scene.Project().Range.Count()), false);
      framesAtPanStart = map.FramesPainted();
      panStart = now();
      lastFrameAt = panStart;
      pan.start();
    }
    if (panEnd >= 0 && scanDone >= 0) app.quit();
  });

  QTimer::singleShot(200, [&] {
    clock.start();
    std::printf("window %d %d\n", map.width(), map.height());
    window.OpenProjectAction()->trigger();
    watch.start();
  });
  app.exec();

  const long long frames = map.FramesPainted() - framesAtPanStart;
  // The cost of one whole frame at the pan's end (its tiles all in memory): the headroom
  // above the pan's pace.
  QImage frame(map.size(), QImage::Format_RGB32);
  const long long before = map.FramesPainted();
  QElapsedTimer paint;
  paint.start();
  for (int i = 0; i < 200; ++i) map.render(&frame);
  if (map.FramesPainted() != before + 200) std::printf("message the repaints did not paint\n");
  std::printf("repaint_ms %.2f\n", paint.nsecsElapsed() / 1e6 / 200);
  const double panSeconds = panEnd - panStart;
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("first_picture %.3f\n", firstPicture);
  std::printf("first_picture_since_start %.3f\n", firstPicture + (sinceStart.nsecsElapsed() / 1e9 - now()));
  std::printf("scan_complete %.3f\n", scanDone);
  std::printf("counts %s\n", window.CountsLabel()->text().toStdString().c_str());
  std::printf("pan_tiles %lld\n", seenCount);
  std::printf("pan_steps %lld\n", steps);
  std::printf("pan_seconds %.3f\n", panSeconds);
  std::printf("pan_frames %lld\n", frames);
  std::printf("pan_steps_shown %lld\n", stepsShown);
  std::printf("pan_fps %.1f\n", stepsShown / panSeconds);
  std::printf("pan_frame_tiles %lld\n", frameTiles);
  std::printf("pan_frame_tiles_loading %lld\n", frameLoading);
  std::printf("pan_longest_gap %.3f\n", longestGap);
  std::printf("pan_tiles_shown_decoded %.3f\n", frameTiles ? 1.0 - double(frameLoading) / frameTiles : 0.0);
  std::printf("requests_dropped %zu\n", scene.DroppedRequests());
  std::printf("cache_mb %.1f\n", scene.Cache().Bytes() / 1048576.0);
  std::printf("peak_kb %ld\n", ru.ru_maxrss);
  for (const auto& m : seam.messages) std::printf("message %s\n", m.c_str());
  std::fflush(nullptr);
  _exit(0);
}

// The normalized world point of a longitude and latitude, to a pixel of zoom 19.
QPointF Normalized(double lon, double lat) {
  const double n = double(1 << 27);
  return {LongitudeToTileX(lon, 27) / n, (n - 1 - LatitudeToTileY(lat, 27)) / n};
}

bool Settled(ViewerWindow& w) {
  return w.Scene().PendingLoads() == 0 && w.Scene().Frame().Loading == 0 &&
         (!w.Scene().TileStates() || w.Scene().TileStates()->ScanComplete());
}

void HoverAt(ViewerWindow& w, QPointF at) {
  QMouseEvent e(QEvent::MouseMove, at, w.Map()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                Qt::NoModifier);
  QApplication::sendEvent(w.Map(), &e);
}

int Shot(int argc, char** argv) {
  const std::string out = argv[2], base = argv[3], work = std::string(argv[4]) + "/";
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvane");
  const std::string program = work + "program/";
  std::filesystem::create_directories(program + "ini");
  std::filesystem::create_directories(program + "blankimg");
  const std::string blank = ReadFileBytes(ProgramFolder() + "blankimg/blank.jpg");
  StoreFile(program + "blankimg/blank.jpg", blank, true);
  StoreFile(program + "ini/config.ini",
            "[IniParas]\r\nDefaultPath=" + work + "\r\nDefaultZoom=13\r\nSV=" + base + "\r\n", true);

  // A project of 6 x 4 tiles of zoom 11 over Taipei, three of them blank, three missing.
  const int zoom = 11;
  const TileRange r{1712, 1717, 1168, 1171};
  WriteNewProjectFile(work + "Taipei.vexa", {"121.0", "122.0", "25.3", "24.6", "11", "4", work, "Taipei.vexa"},
                      zoom, r, 4);
  std::filesystem::create_directories(work + "Taipei");
  THttpClient client;
  int i = 0;
  for (int x = r.MinX; x <= r.MaxX; ++x)
    for (int y = r.MinY; y <= r.MaxY; ++y, ++i) {
      const std::string file = TileFileName(work + "Taipei/", x, y);
      if (i == 5 || i == 14 || i == 15) continue;
      if (i == 8 || i == 9 || i == 19) {
        StoreFile(file, blank, true);
        continue;
      }
      std::string body;
      client.Get(TileUrl(base, {}, {zoom, x, y}), body);
      StoreFile(file, body, true);
    }

  AnsweringSeam seam;
  ViewerWindow w(seam, program);
  w.resize(1024, 768);  // the window's opening size
  w.show();
  if (!QTest::qWaitForWindowExposed(&w)) return 1;
  // The map: northern Taiwan, with the area of Taipei picked at zoom 13.
  const QPointF taiwan = Normalized(121.4, 24.6);
  w.Scene().CenterOn(taiwan.x(), taiwan.y(), 9);
  w.Panel()->SetPick(QRectF(Normalized(121.3, 25.25), Normalized(121.95, 24.85)));
  if (!QTest::qWaitFor([&] { return Settled(w); }, 60000)) return 1;
  HoverAt(w, w.Scene().View().ScreenOf(Normalized(121.0, 24.3)));
  QTest::qWait(50);
  w.grab().save(QString::fromStdString(out + "/viewer-map.png"));

  // The default map at zoom 5 over East Asia and at zoom 12 over Taipei.
  w.Panel()->SetPick(std::nullopt);
  const struct {
    double lon, lat;
    int zoom;
    const char* file;
  } views[] = {{121.0, 31.0, 5, "/viewer-eastasia.png"}, {121.53, 25.05, 12, "/viewer-taipei.png"}};
  for (const auto& v : views) {
    const QPointF at = Normalized(v.lon, v.lat);
    w.Scene().CenterOn(at.x(), at.y(), v.zoom);
    if (!QTest::qWaitFor([&] { return Settled(w); }, 60000)) return 1;
    HoverAt(w, w.Scene().View().ScreenOf(at));
    QTest::qWait(50);
    w.grab().save(QString::fromStdString(out + v.file));
  }

  // The project with its states.
  w.Panel()->SetPick(std::nullopt);
  seam.file = QString::fromStdString(work + "Taipei.vexa");
  w.OpenProjectAction()->trigger();
  w.StateLayerAction()->setChecked(true);
  w.FitAction()->trigger();
  if (!QTest::qWaitFor([&] { return Settled(w); }, 60000)) return 1;
  HoverAt(w, w.Scene().View().TileRect({zoom, 1714, 1169}).center());
  QTest::qWait(300);
  w.grab().save(QString::fromStdString(out + "/viewer-project.png"));
  // The same, larger: the map takes the room.
  w.resize(1440, 900);
  w.FitAction()->trigger();
  if (!QTest::qWaitFor([&] { return Settled(w); }, 60000)) return 1;
  HoverAt(w, w.Scene().View().TileRect({zoom, 1714, 1169}).center());
  QTest::qWait(300);
  w.grab().save(QString::fromStdString(out + "/viewer-project-large.png"));
  for (const auto& m : seam.messages) std::printf("message %s\n", m.c_str());
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  sinceStart.start();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc >= 7) {
    std::vector<std::string> samples(argv + 6, argv + argc);
    return Make(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5], samples);
  }
  if (mode == "view" && argc == 5) return View(argc, argv);
  if (mode == "shot" && argc == 5) return Shot(argc, argv);
  std::fprintf(stderr,
               "usage: qvbench_viewer make FOLDER COLUMNS ROWS BLANK SAMPLE...\n"
               "       qvbench_viewer view PROJECT PROGRAMFOLDER PAN_TILES\n"
               "       qvbench_viewer shot OUTDIR BASEURL WORKFOLDER\n");
  return 2;
}
