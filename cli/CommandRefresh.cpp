// refresh: each project's stored tiles asked again of its source, with a progress line.
#include "Commands.h"
#include "platform/Texts.h"
#include "CliShared.h"

#include "job/JobProgress.h"
#include "project/KeptSource.h"
#include "upkeep/ProjectRefresh.h"
#include "upkeep/ProjectRuns.h"
#include "platform/Paths.h"

#include <QElapsedTimer>
#include <memory>
#include <mutex>

namespace quorvane {

namespace {

// "NAME: 更新 120/200 (60.0%), 35 張/秒": rewritten in place on a terminal, else a line every
// five seconds and the last one.
class RefreshProgressLine {
public:
  RefreshProgressLine(std::string name, CliIo& io) : name_(std::move(name)), io_(io) { clock_.start(); }
  void Show(long long done, long long asked) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = RefreshProgressText(name_, done, asked, double(clock_.nsecsElapsed()) / 1e9);
    if (io_.terminal) {
      io_.err << "\r\033[K" << text_;
      shown_ = true;
    } else if (clock_.elapsed() - lastPlain_ >= 5000) {
      lastPlain_ = clock_.elapsed();
      io_.err << text_ << "\n";
      printed_ = text_;
    }
    io_.err.flush();
  }
  // Before a line of the log is printed: the progress line is taken off a terminal.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shown_) io_.err << "\r\033[K";
    shown_ = false;
  }
  // The last figures stay.
  void End() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shown_) io_.err << "\n";
    else if (!io_.terminal && !text_.empty() && text_ != printed_) io_.err << text_ << "\n";
    shown_ = false;
    io_.err.flush();
  }

private:
  const std::string name_;
  CliIo& io_;
  std::mutex mutex_;
  QElapsedTimer clock_;
  qint64 lastPlain_ = 0;
  bool shown_ = false;
  std::string text_, printed_;
};

// The exit status of one project's refresh (its problem or no-answer message said).
int RefreshStatus(const RefreshEnded& e, CliIo& io) {
  if (!e.Counts) {
    io.err << e.Path << ": " << e.Problem << "\n";
    return kExitError;
  }
  return UpkeepStatus(e.Path, e.Counts->Tally, io);
}

}  // namespace

// Each project named, or each set's projects in order (a set ends where its source refused
// or never answered).
int RefreshCommand(const CliOptions& o, const AppSettings& settings, CliIo& io) {
  int status = kExitComplete;
  for (const std::string& named : o.Projects) {
    if (io.stop.load()) return kExitInterrupted;
    const std::vector<std::string> paths = ProjectsOf({named}, io, &status);
    if (paths.empty()) continue;
    // The project's own source, whatever is chosen now.
    std::vector<std::pair<std::string, WorkerConfig>> projects;
    for (const std::string& path : paths) projects.emplace_back(path, ProjectWorkerConfig(path, settings));
    RefreshOptions options;
    options.OlderThanSeconds = o.OlderThanSeconds;
    std::mutex printing;
    std::unique_ptr<RefreshProgressLine> progress;
    std::string progressOf;
    const ReportFn report = [&](const std::string& line) {
      std::lock_guard<std::mutex> lock(printing);
      if (progress) progress->Clear();
      io.out << line << "\n";
      io.out.flush();
    };
    // Called on this thread between a project's lines: a new project ends the last one's line.
    const RefreshProgressFn shown = [&](const std::string& path, long long done, long long asked) {
      if (path != progressOf) {
        if (progress) progress->End();
        progress = std::make_unique<RefreshProgressLine>(ExtractFileName(path), io);
        progressOf = path;
      }
      progress->Show(done, asked);
    };
    if (paths.size() == 1) {
      io.out << paths.front() << "\n";
      io.out.flush();
    }
    const RefreshRun run = RefreshProjects(projects, options, &io.stop, report, shown);
    if (progress) progress->End();
    for (const RefreshEnded& e : run.Ended) status = WorseStatus(status, RefreshStatus(e, io));
    if (run.SetStopped) io.err << Tr("ProjectRuns", kRefreshSetStopped) << "\n";
    if (run.Total.Tally.Stopped) return WorseStatus(status, kExitInterrupted);
  }
  return status;
}

}  // namespace quorvane
