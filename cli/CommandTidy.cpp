// tidy: each project's tile database brought in line with its tile folder, with no request.
#include "Commands.h"
#include "CliShared.h"

#include "upkeep/ProjectRuns.h"

namespace quorvane {

int TidyCommand(const CliOptions& o, CliIo& io) {
  int status = kExitComplete;
  const std::vector<std::string> paths = ProjectsOf(o.Projects, io, &status);
  const TidyRun run = TidyProjects(paths, &io.stop, [&](const std::string& line) {
    io.out << line << "\n";
    io.out.flush();
  });
  for (const std::string& problem : run.Problems) {
    io.err << problem << "\n";
    status = WorseStatus(status, kExitError);
  }
  if (run.Total.Tally.Stopped || io.stop.load()) return kExitInterrupted;
  return status;
}

}  // namespace quorvane
