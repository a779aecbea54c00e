// Helpers of bench/combine.sh.
//   qvbench_combine project FOLDER NAME MINX MAXX MINY MAXY ZOOM SAMPLES
//     a project as a job leaves it (project file, list file, tiles named x_y.jpg), the tiles
//     hard links to SAMPLES/0.jpg .. SAMPLES/19.jpg in turn
//   qvbench_combine worldfiles TILEFOLDER MINX MAXX MINY MAXY ZOOM LIST
//     a world file beside every tile, and the tiles' paths one a line in LIST: what a GIS
//     user prepares for gdalbuildvrt
//   qvbench_combine pmtiles-stop PROJECT OUTPUT
//     PMTiles of the project's zoom alone, twice: whole, timing its directory step (from the
//     step's start to the end); then stopped a fifth into that step, timing from the
//     stop to the writer's return
#include "TileArea.h"
#include "combine/Combiner.h"
#include "combine/Georef.h"
#include "warp/GdalSupport.h"
#include "combine/Writers.h"
#include "project/JobParams.h"
#include "project/NewJobFiles.h"
#include "platform/Paths.h"
#include "tiles/TileGrid.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gdal.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace quorvane;

namespace {

int Project(char** a) {
  const std::string folder = a[0], name = a[1], samples = a[7];
  const TileRange r{std::atoi(a[2]), std::atoi(a[3]), std::atoi(a[4]), std::atoi(a[5])};
  const int zoom = std::atoi(a[6]);
  const TileArea area = AreaOfTiles(r.MinX, r.MaxX, r.MinY, r.MaxY, zoom);
  const JobFields fields{area.Left, area.Right, area.Top, area.Bottom, std::to_string(zoom),
                         "1", folder, name};
  const Result<PreparedJob> prep = PrepareJob(fields);
  if (!prep) {
    std::fprintf(stderr, "%s\n", prep.error().Message.c_str());
    return 1;
  }
  const JobNames names = DeriveNames(prep->SavePath, name);
  WriteNewJobFiles(names, fields, *prep);
  CreateDir(names.TileFolder());
  long long i = 0;
  for (int x = r.MinX; x <= r.MaxX; ++x)
    for (int y = r.MinY; y <= r.MaxY; ++y, ++i) {
      const std::string sample = samples + "/" + std::to_string(i % 20) + ".jpg";
      if (link(sample.c_str(), TileFileName(names.TileFolder(), x, y).c_str()) != 0) {
        std::perror("link");
        return 1;
      }
    }
  std::printf("%lld\n", i);
  return 0;
}

int WorldFiles(char** a) {
  const std::string folder = IncludeTrailingPathDelimiter(a[0]);
  const TileRange r{std::atoi(a[1]), std::atoi(a[2]), std::atoi(a[3]), std::atoi(a[4])};
  const int zoom = std::atoi(a[5]);
  FILE* list = std::fopen(a[6], "w");
  if (!list) return 1;
  InitGdal();
  for (int x = r.MinX; x <= r.MaxX; ++x)
    for (int y = r.MinY; y <= r.MaxY; ++y) {
      Frame f = FrameOf({x, x, y, y}, zoom, 256);
      const std::string tile = TileFileName(folder, x, y);
      if (!GDALWriteWorldFile(tile.c_str(), "jgw", f.Transform)) return 1;
      std::fprintf(list, "%s\n", tile.c_str());
    }
  return std::fclose(list) == 0 ? 0 : 1;
}

int PmtilesStop(char** a) {
  CombineRequest q;
  q.ProjectPath = a[0];
  q.OutputPath = a[1];
  q.Format = OutputFormat::Pmtiles;
  q.Replace = true;
  const Result<CheckedRequest> check = CheckRequest(q);
  if (!check) {
    std::fprintf(stderr, "%s\n", check.error().Message.c_str());
    return 1;
  }
  using Clock = std::chrono::steady_clock;
  double step = 0;
  long long tiles = 0;
  for (const bool stop : {false, true}) {
    std::atomic<bool> cancel{false};
    Clock::time_point stepStart{}, stoppedAt{};
    std::thread stopper;
    const WorkProgress progress(
        [&](double f) {
          if (f < kPmtilesDirectoryStep || stepStart != Clock::time_point{}) return;
          stepStart = Clock::now();
          if (stop)
            stopper = std::thread([&] {
              std::this_thread::sleep_for(std::chrono::duration<double>(step / 5));
              stoppedAt = Clock::now();
              cancel = true;
            });
        },
        cancel);
    const WriteJob job{check->Project, check->Range, check->Side, check->BlankBytes, 85,
                       check->Project.Zoom(), progress};
    const Result<WriteOutcome> written = WritePmtiles(job, q.OutputPath);
    const Clock::time_point end = Clock::now();
    if (stopper.joinable()) stopper.join();
    if (!written) {
      std::fprintf(stderr, "%s\n", written.error().Message.c_str());
      return 1;
    }
    if (!stop) {
      step = std::chrono::duration<double>(end - stepStart).count();
      tiles = written->Tiles;
      std::printf("PMTiles of %lld tiles: directory step and pictures %.2f s\n", tiles, step);
    } else {
      std::printf("stopped %.2f s into that step: %s %.3f s after the stop\n",
                  std::chrono::duration<double>(stoppedAt - stepStart).count(),
                  written->Status == WriteStatus::Cancelled ? "ended stopped" : "ended NOT stopped",
                  std::chrono::duration<double>(end - stoppedAt).count());
    }
  }
  unlink(q.OutputPath.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "project" && argc == 10) return Project(argv + 2);
  if (what == "worldfiles" && argc == 9) return WorldFiles(argv + 2);
  if (what == "pmtiles-stop" && argc == 4) return PmtilesStop(argv + 2);
  std::fprintf(stderr,
               "usage: qvbench_combine project FOLDER NAME MINX MAXX MINY MAXY ZOOM SAMPLES\n"
               "       qvbench_combine worldfiles TILEFOLDER MINX MAXX MINY MAXY ZOOM LIST\n"
               "       qvbench_combine pmtiles-stop PROJECT OUTPUT\n");
  return 2;
}
