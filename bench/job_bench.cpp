// A whole job through the main window on Qt's offscreen platform (timer, log window, saves
// and all): presses Download and waits for "下載完成!".
//   qvbench_job BASEURL MINX MAXX MINY MAXY ZOOM THREADS WORKFOLDER
// Prints: tiles, seconds until the last worker ended, seconds until the finish, the longest
// gap between timer ticks, the CPU seconds of the window's thread and of the whole process
// from the press to the finish as "cpu window S process S", each log save as
// "save LINES SECONDS", then the bytes the process
// caused to be written to storage, its peak resident memory and the bytes it handed to
// write calls as "io BYTES peak KB calls BYTES".
#include "ProcFigure.h"
#include "TileArea.h"

#include "app/MainWindow.h"
#include "ui/UiSeam.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <time.h>

using namespace quorvane;

namespace {

class QuietSeam : public UiSeam {
public:
  std::vector<std::string> messages, errors;
  void ShowMessage(QWidget*, const QString& t) override { messages.push_back(t.toStdString()); }
  void ShowError(QWidget*, const QString& m) override { errors.push_back(m.toStdString()); }
};

// The controller's tick gaps (between the starts of two ticks) and its log saves.
class Measures : public JobObserver {
public:
  double longestTickGap = 0;
  std::vector<std::pair<long long, double>> saves;
  void JobStarted() override {
    saves.clear();
    longestTickGap = 0;
    sinceTick_.start();
  }
  void TickStarted() override {
    longestTickGap = std::max(longestTickGap, double(sinceTick_.restart()) / 1000);
  }
  void LogSaved(long long lines, double seconds) override { saves.emplace_back(lines, seconds); }

private:
  QElapsedTimer sinceTick_;
};


// CPU seconds of the calling thread, and of the whole process.
double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
double ProcessCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: qvbench_job BASEURL MINX MAXX MINY MAXY ZOOM THREADS WORKFOLDER\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvane");
  const int minX = std::atoi(argv[2]), maxX = std::atoi(argv[3]), minY = std::atoi(argv[4]),
            maxY = std::atoi(argv[5]), zoom = std::atoi(argv[6]);
  const std::string work = std::string(argv[8]) + "/";
  std::filesystem::create_directories(work + "program/ini");
  std::filesystem::create_directories(work + "save");
  std::ofstream(work + "program/ini/config.ini")
      << "[IniParas]\r\nDefaultPath=" << work << "save\r\nSV=" << argv[1] << "\r\n";

  QuietSeam seam;
  MainWindow mainWindow(seam, work + "program/");
  Measures measures;
  mainWindow.Controller().SetObserver(&measures);
  mainWindow.show();
  const TileArea a = AreaOfTiles(minX, maxX, minY, maxY, zoom);
  mainWindow.leftLongitudeEdit()->setText(QString::fromStdString(a.Left));
  mainWindow.rightLongitudeEdit()->setText(QString::fromStdString(a.Right));
  mainWindow.topLatitudeEdit()->setText(QString::fromStdString(a.Top));
  mainWindow.bottomLatitudeEdit()->setText(QString::fromStdString(a.Bottom));
  mainWindow.zoomEdit()->setText(QString::number(zoom));
  mainWindow.threadCountEdit()->setText(argv[7]);
  mainWindow.projectNameEdit()->setText("Bench");

  QElapsedTimer clock;
  double workersDone = -1;
  double windowCpu0 = 0, processCpu0 = 0;
  QTimer watch;
  watch.setInterval(2);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const double now = double(clock.nsecsElapsed()) / 1e9;
    JobController& c = mainWindow.Controller();
    if (workersDone < 0 && c.state() != JobController::State::Idle && c.Threads().RunningCount() == 0)
      workersDone = now;
    if (!seam.messages.empty()) app.quit();
  });
  QTimer::singleShot(0, [&] {
    clock.start();
    windowCpu0 = ThreadCpu();
    processCpu0 = ProcessCpu();
    watch.start();
    mainWindow.downloadButton()->click();
  });
  app.exec();
  const double finished = double(clock.nsecsElapsed()) / 1e9;
  const double windowCpu = ThreadCpu() - windowCpu0, processCpu = ProcessCpu() - processCpu0;
  if (seam.messages != std::vector<std::string>{"下載完成!"} || !seam.errors.empty()) {
    std::fprintf(stderr, "job did not finish cleanly: %s %s\n",
                 seam.messages.empty() ? "" : seam.messages[0].c_str(),
                 seam.errors.empty() ? "" : seam.errors[0].c_str());
    return 1;
  }
  const long long tiles = (long long)(maxX - minX + 1) * (maxY - minY + 1);
  std::printf("tiles %lld workers %.3f finish %.3f gap %.3f\n", tiles, workersDone, finished,
              measures.longestTickGap);
  std::printf("cpu window %.3f process %.3f\n", windowCpu, processCpu);
  for (const auto& s : measures.saves) std::printf("save %lld %.6f\n", s.first, s.second);
  // Every thread's writes count: the workers store the tiles.
  std::printf("io %lld peak %lld calls %lld\n", ProcFigure("/proc/self/io", "write_bytes"),
              ProcFigure("/proc/self/status", "VmHWM"), ProcFigure("/proc/self/io", "wchar"));
  std::fflush(stdout);
  _exit(0);
}
