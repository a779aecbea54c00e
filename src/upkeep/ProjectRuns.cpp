#include "upkeep/ProjectRuns.h"

namespace quorvane {

namespace {

void Add(RefreshResult& total, const RefreshResult& r) {
  total.Stored += r.Stored;
  total.Asked += r.Asked;
  total.Unchanged += r.Unchanged;
  total.Changed += r.Changed;
  total.Failed += r.Failed;
  total.Left += r.Left;
  total.Waits += r.Waits;
  total.Gathered += r.Gathered;
  total.Refused = total.Refused || r.Refused;
  total.Stopped = total.Stopped || r.Stopped;
  if (total.NoAnswer.empty()) total.NoAnswer = r.NoAnswer;
}

}  // namespace

RefreshRun RefreshProjects(const std::vector<std::pair<std::string, WorkerConfig>>& projects,
                           const RefreshOptions& options, const std::atomic<bool>* stop,
                           const ReportFn& report, const RefreshProgressFn& progress) {
  RefreshRun run;
  run.Projects = int(projects.size());
  const bool several = projects.size() > 1;
  for (size_t i = 0; i < projects.size(); ++i) {
    const auto& [path, config] = projects[i];
    if (stop && stop->load()) {
      run.Total.Stopped = true;
      break;
    }
    if (several && report) report(path);
    RefreshOptions asked = options;
    if (progress)
      asked.Progress = [&progress, &path](long long done, long long due) { progress(path, done, due); };
    Result<RefreshResult> r = Problem{""};
    try {
      r = RefreshProject(path, config, asked, stop, report);
    } catch (const std::exception& e) {
      r = Problem{e.what()};
    }
    if (!r) {
      run.Problems.push_back(path + ": " + r.error().Message);
      run.Ended.push_back({path, std::nullopt, r.error().Message});
      continue;
    }
    ++run.Refreshed;
    Add(run.Total, *r);
    run.Ended.push_back({path, *r, ""});
    if (r->Stopped) break;
    // The projects of a set share one source: what refused or never answered this one would
    // only be waited out again for the rest.
    if (r->Refused || !r->NoAnswer.empty()) {
      run.SetStopped = i + 1 < projects.size();
      break;
    }
  }
  return run;
}

TidyRun TidyProjects(const std::vector<std::string>& projectPaths, const std::atomic<bool>* stop,
                     const ReportFn& report) {
  TidyRun run;
  for (const std::string& path : projectPaths) {
    if (stop && stop->load()) {
      run.Total.Stopped = true;
      break;
    }
    if (report) report(path);
    Result<TidyResult> r = Problem{""};
    try {
      r = TidyProjectFacts(path, stop, report);
    } catch (const std::exception& e) {
      r = Problem{e.what()};
    }
    if (!r) {
      run.Problems.push_back(path + ": " + r.error().Message);
      continue;
    }
    run.Total.Added += r->Added;
    run.Total.Removed += r->Removed;
    run.Total.Known += r->Known;
    run.Total.Renewed += r->Renewed;
    run.Total.Stopped = run.Total.Stopped || r->Stopped;
    if (r->Stopped) break;
  }
  return run;
}

}  // namespace quorvane
