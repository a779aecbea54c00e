#include "tools/ProjectTidy.h"

namespace quorvane {

std::string TidyProjectsText(const std::vector<std::string>& projectPaths, const std::atomic<bool>* stop) {
  TidyResult total;
  std::string problems;
  for (const std::string& path : projectPaths) {
    if (stop && stop->load()) {
      total.Stopped = true;
      break;
    }
    Result<TidyResult> r = Problem{""};
    try {
      r = TidyProjectFacts(path, stop, nullptr);
    } catch (const std::exception& e) {
      r = Problem{e.what()};
    }
    if (!r) {
      problems += "\n無法整理 " + path + ": " + r.error().Message;
      continue;
    }
    total.Added += r->Added;
    total.Removed += r->Removed;
    total.Known += r->Known;
    total.Renewed += r->Renewed;
    total.Stopped = total.Stopped || r->Stopped;
  }
  return TidySummaryLine(total) + problems;
}

}  // namespace quorvane
