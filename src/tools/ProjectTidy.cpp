#include "tools/ProjectTidy.h"

#include "upkeep/ProjectRuns.h"

namespace quorvane {

std::string TidyProjectsText(const std::vector<std::string>& projectPaths, const std::atomic<bool>* stop) {
  const TidyRun run = TidyProjects(projectPaths, stop, nullptr);
  std::string text = TidySummaryLine(run.Total);
  for (const std::string& problem : run.Problems) text += "\n無法整理 " + problem;
  return text;
}

}  // namespace quorvane
