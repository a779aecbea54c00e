#pragma once
#include "upkeep/ProjectFactsScan.h"
#include "upkeep/ProjectRefresh.h"

#include <QtGlobal>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

// Said when a set's refresh ends early because its source refused or did not answer.
inline constexpr const char* kRefreshSetStopped =
    QT_TRANSLATE_NOOP("ProjectRuns", "圖源拒絕或沒有回應: 專案組的其餘專案沒有更新.");

// How one project of a refresh ended: its counts, or why it could not be refreshed.
struct RefreshEnded {
  std::string Path;
  std::optional<RefreshResult> Counts;
  std::string Problem;
};

// What a refresh of one project or of a set's projects did.
struct RefreshRun {
  RefreshResult Total;  // the projects' results added up (AddRun): the last one's end
  int Projects = 0;     // of the run
  int Refreshed = 0;    // ended with counts (whole, stopped or given up)
  std::vector<std::string> Problems;  // "PATH: why" of each project that could not be refreshed
  std::vector<RefreshEnded> Ended;    // each project reached, in order
  bool SetStopped = false;            // refused or unanswered with projects still to go
};

// How far a refresh is: the project under way, its tiles answered for, of those due.
using RefreshProgressFn = std::function<void(const std::string& path, long long done, long long asked)>;

// Refreshes projects in order (see RefreshProject), each with its own worker config. The
// projects are one set's or a single one: they share a source, so the run ends at the first
// project stopped, refused or left without answers (SetStopped when others were left: the
// caller says kRefreshSetStopped). report gets each project's block, preceded by its path when there are several;
// progress (may be empty) is told how far each is, from the calling thread.
RefreshRun RefreshProjects(const std::vector<std::pair<std::string, WorkerConfig>>& projects,
                           const RefreshOptions& options, const std::atomic<bool>* stop,
                           const ReportFn& report, const RefreshProgressFn& progress = {});

// What a tidy of projects did.
struct TidyRun {
  TidyResult Total;                   // the results added up (AddRun)
  std::vector<std::string> Problems;  // "PATH: why" of each project that could not be tidied
};

// Tidies the facts of each project in order (see TidyProjectFacts); one that cannot be tidied
// is passed over. report (may be empty) gets each project's path and then its lines; stop
// (may be nullptr) ends it early (Total.Tally.Stopped).
TidyRun TidyProjects(const std::vector<std::string>& projectPaths, const std::atomic<bool>* stop,
                     const ReportFn& report);

}  // namespace quorvane
