/*
 * Refreshes a set's projects, or tidies a list of projects, one after another on the calling
 * thread, adding each result into Total with AddRun. A project that fails or throws becomes a
 * "PATH: why" entry in Problems, and the loop goes on to the next one. stop is read only before
 * each project; a project that ends stopped ends the loop after it is counted.
 */
#include "upkeep/ProjectRuns.h"

namespace quorvane {

RefreshRun RefreshProjects(const std::vector<std::pair<std::string, WorkerConfig>>& projects,
                           const RefreshOptions& options, const std::atomic<bool>* stop,
                           const ReportFn& report, const RefreshProgressFn& progress) {
  RefreshRun run;
  run.Projects = int(projects.size());
  const bool several = projects.size() > 1;
  for (size_t i = 0; i < projects.size(); ++i) {
    const auto& [path, config] = projects[i];
    // Checked only between projects: a stop raised during a project shows up as that project's
    // Tally.Stopped, and the loop breaks below.
    if (stop && stop->load()) {
      run.Total.Tally.Stopped = true;
      break;
    }
    if (several && report) report(path);
    RefreshOptions asked = options;
    if (progress)
      asked.Progress = [&progress, &path](long long done, long long due) { progress(path, done, due); };
    // r starts as a problem so it holds a value before the try; an exception from RefreshProject
    // becomes a problem with its text, and the project is passed over like any other that could
    // not be refreshed.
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
    AddRun(run.Total, *r);
    run.Ended.push_back({path, *r, ""});
    if (r->Tally.Stopped) break;
    // The projects of a set share one source: what refused or never answered this one would
    // only be waited out again for the rest.
    if (r->Tally.AllRefused() || !r->Tally.NoAnswer.empty()) {
      // With 3 projects refused at i = 1, 2 < 3 gives SetStopped true; refused at the last (i = 2)
      // gives false, since none were left.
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
      run.Total.Tally.Stopped = true;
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
    AddRun(run.Total, *r);
    if (r->Tally.Stopped) break;
  }
  return run;
}

}  // namespace quorvane
