// repair: each project's missing, empty, blank and damaged tiles fetched again.
#include "Commands.h"
#include "CliShared.h"

#include "project/KeptSource.h"
#include "upkeep/ProjectRepair.h"

#include <mutex>

namespace quorvane {

int RepairCommand(const CliOptions& o, const AppSettings& settings, CliIo& io) {
  int status = kExitComplete;
  for (const std::string& path : ProjectsOf(o.Projects, io, &status)) {
    if (io.stop.load()) return kExitInterrupted;
    io.out << path << "\n";
    std::mutex printing;
    // The project's own source, whatever is chosen now.
    const Result<RepairResult> repaired = RepairProject(path, ProjectWorkerConfig(path, settings), &io.stop, [&](const std::string& line) {
      std::lock_guard<std::mutex> lock(printing);
      io.out << line << "\n";
      io.out.flush();
    });
    int code = kExitComplete;
    if (!repaired) {
      io.err << path << ": " << repaired.error().Message << "\n";
      code = kExitError;
    } else {
      code = UpkeepStatus(path, repaired->Tally, io);
    }
    status = WorseStatus(status, code);
    if (code == kExitInterrupted) break;
  }
  return status;
}

}  // namespace quorvane
