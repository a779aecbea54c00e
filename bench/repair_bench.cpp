// Drives the repair of a project for bench/repair.sh.
//   qvbench_repair project FOLDER NAME MINX MAXX MINY MAXY ZOOM THREADS
//       writes the project file FOLDER/NAME.vexa for that range (its tiles are the script's)
//   qvbench_repair run SV PROJECT_FILE
//       repairs it; prints "SCAN_SECONDS FETCH_SECONDS FOUND STORED"
#include "project/ProjectFile.h"
#include "upkeep/ProjectRepair.h"
#include "settings/AppSettings.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace quorvane;

int main(int argc, char** argv) {
  if (argc == 10 && std::string(argv[1]) == "project") {
    const std::string folder = std::string(argv[2]) + "/", name = std::string(argv[3]) + ".vexa";
    const TileRange range{atoi(argv[4]), atoi(argv[5]), atoi(argv[6]), atoi(argv[7])};
    WriteNewProjectFile(folder + name, {"0", "1", "1", "0", argv[8], argv[9], folder, name},
                        atoi(argv[8]), range, atoi(argv[9]));
    return 0;
  }
  if (argc != 4 || std::string(argv[1]) != "run") {
    std::fprintf(stderr, "usage: qvbench_repair project FOLDER NAME MINX MAXX MINY MAXY ZOOM THREADS\n"
                         "       qvbench_repair run SV PROJECT_FILE\n");
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  AppSettings settings;
  settings.SV = argv[2];
  const auto start = Clock::now();
  Clock::time_point scanned = start;
  // The line with the findings ends the look at the folder; the fetches follow it.
  const Result<RepairResult> r = RepairProject(argv[3], WorkerConfigOf(settings), nullptr, [&](const std::string& line) {
    if (line.rfind("檢查了 ", 0) == 0) scanned = Clock::now();
  });
  const auto end = Clock::now();
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().Message.c_str());
    return 1;
  }
  std::printf("%.3f %.3f %lld %lld\n", std::chrono::duration<double>(scanned - start).count(),
              std::chrono::duration<double>(end - scanned).count(), r->Found.Tally.Bad(), r->Tally.Counts.Stored);
  return 0;
}
