/*
 * Runs TidyProjects, passing nullptr as its third argument, and builds text from the run: the
 * totals' summary line, then one translated line per problem.
 */
#include "tools/ProjectTidy.h"

#include "upkeep/ProjectRuns.h"
#include "platform/Texts.h"
#include "ui/QtText.h"

namespace quorvane {

std::string TidyProjectsText(const std::vector<std::string>& projectPaths, const std::atomic<bool>* stop) {
  const TidyRun run = TidyProjects(projectPaths, stop, nullptr);
  std::string text = TidySummaryLine(run.Total);
  for (const std::string& problem : run.Problems) text += "\n" + S(QTr("MainWindow", "無法整理 %1").arg(U(problem)));
  return text;
}

}  // namespace quorvane
