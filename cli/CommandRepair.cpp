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
    const RepairResult r = repaired ? *repaired : RepairResult{};
    int code = kExitComplete;
    if (!repaired) {
      io.err << path << ": " << repaired.error().Message << "\n";
      code = kExitError;
    } else if (!r.NoAnswer.empty()) {
      io.err << path << ": " << r.NoAnswer << "\n";
      code = kExitError;
    } else if (r.Stopped) {
      code = kExitInterrupted;
    } else if (r.Refused) {
      code = kExitRefused;
    } else if (r.Failed > 0 || r.Left > 0) {
      code = kExitIncomplete;
    }
    status = WorseStatus(status, code);
    if (code == kExitInterrupted) break;
  }
  return status;
}

}  // namespace quorvane
