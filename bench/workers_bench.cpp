// Drives the download workers without a window, for bench/workers.sh.
//   qvbench_workers keys MINX MAXX MINY MAXY ZOOM         prints the keys in walk order
//   qvbench_workers run BASEURL MINX MAXX MINY MAXY ZOOM K SAVEPATH BASENAME
//                                                       prints "tiles SECONDS CPUSECONDS"
#include "tiles/TileGrid.h"
#include "HeadlessJob.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

using namespace quorvane;

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int Usage() {
  std::fprintf(stderr,
               "usage: qvbench_workers keys MINX MAXX MINY MAXY ZOOM\n"
               "       qvbench_workers run BASEURL MINX MAXX MINY MAXY ZOOM K SAVEPATH BASENAME\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "keys") {
    const int minX = atoi(argv[2]), maxX = atoi(argv[3]), minY = atoi(argv[4]),
              maxY = atoi(argv[5]), zoom = atoi(argv[6]);
    for (int x = minX; x <= maxX; ++x)
      for (int y = minY; y <= maxY; ++y)
        std::printf("%s %d %d\n", TileKey({zoom, x, y}).c_str(), x, y);
    return 0;
  }
  if (argc != 11 || std::string(argv[1]) != "run") return Usage();
  QCoreApplication app(argc, argv);
  AppSettings settings;
  settings.SV = argv[2];
  HeadlessJob job(settings);
  job.CountLinesOnly = true;
  HeadlessJob::Params p;
  p.Range = {atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6])};
  p.Zoom = atoi(argv[7]);
  p.ThreadCount = atoi(argv[8]);
  p.SavePath = argv[9];
  p.BaseName = argv[10];
  const double cpu0 = CpuSeconds();
  QElapsedTimer timer;
  timer.start();
  job.Run(p);
  const double seconds = double(timer.nsecsElapsed()) / 1e9;
  std::printf("%lld %.4f %.4f\n", job.LineCount() - p.ThreadCount, seconds, CpuSeconds() - cpu0);
  return 0;
}
