// run: projects and sets downloaded one after another, the worst status of them all.
#include "Commands.h"
#include "platform/Texts.h"
#include "CliShared.h"
#include "CommandEstimate.h"
#include "ConsoleJob.h"

#include "job/JobController.h"
#include "project/NewJobFiles.h"
#include "project/ProjectOpen.h"
#include "project/ProjectSet.h"
#include "job/SetRun.h"
#include "platform/Paths.h"

#include <memory>

namespace quorvane {

namespace {

// Projects not run yet (no tile folder) whose tiles could exceed the free space are
// refused before the first of them starts, unless --force: kExitComplete to go on.
int NewTilesFit(const std::vector<std::string>& paths, const CliOptions& o, const AppSettings& settings, CliIo& io) {
  std::vector<std::string> fresh;
  for (const std::string& path : paths)
    if (OpenProject(path) && !DirectoryExists(ReadProjectInfo(path).Names.TileFolder())) fresh.push_back(path);
  if (fresh.empty() || o.Force) return kExitComplete;
  // A project that cannot be opened is refused with its reason when its turn comes.
  const Result<EstimateRequest> request = ProjectsEstimateRequest(fresh, settings);
  return request ? TilesFitOrForced(*request, false, io) : kExitComplete;
}

constexpr const char* kSetStopped = QT_TRANSLATE_NOOP("CliRun", "圖源拒絕或沒有回應: 專案組的其餘專案沒有下載.");

// A set's projects in order, one progress line for all of them; the worst status.
int RunSet(const std::string& path, const CliOptions& o, const AppSettings& settings, CliIo& io) {
  Result<SetRun> opened = SetRun::Open(path);
  if (!opened) {
    io.err << path << ": " << opened.error().Message << "\n";
    return kExitError;
  }
  SetRun& run = *opened;
  std::vector<std::string> paths;
  for (const SetMember& m : run.Members()) paths.push_back(m.Path);
  if (const int code = NewTilesFit(paths, o, settings, io); code != kExitComplete) return code;
  SetLine line{ExtractFileName(path), &run, 0};
  int status = kExitComplete;
  // The project whose run has started: the next one starts as soon as the workers of the
  // one before have all ended by themselves, while that one's end is written, so the
  // source is kept busy from one zoom to the next.
  std::unique_ptr<ProjectRun> current;
  for (; !run.Finished(); run.Next()) {
    if (!current) {
      if (io.stop.load()) return kExitInterrupted;
      current = std::make_unique<ProjectRun>(run.Members()[run.Current()].Path, settings, io, &line);
      current->Start();
    }
    current->AwaitWorkers();
    std::unique_ptr<ProjectRun> next;
    if (run.Current() + 1 < run.Members().size() && current->EndedCleanly() && !io.stop.load()) {
      next = std::make_unique<ProjectRun>(run.Members()[run.Current() + 1].Path, settings, io, &line);
      next->Hold();
      next->Start();
    }
    MemberEnd end;
    const int code = current->Conclude(&line.BlankBefore, &end);
    current = std::move(next);
    status = WorseStatus(status, code);
    // The next zoom asks the same source: refused (by any worker) or unanswered, it would
    // wait out the same. Besides, the window's rule: a run not saved, or a start refused,
    // ends the set.
    const bool sourceSaidNo =
        code == kExitRefused || (end.Ran && (end.Run.AllRefused() || !end.Run.NoAnswer.empty()));
    if (code == kExitInterrupted || sourceSaidNo || !SetRun::GoesOn(end)) {
      if (sourceSaidNo && run.Current() + 1 < run.Members().size()) io.err << Tr("CliRun", kSetStopped) << "\n";
      if (current) {
        // Started early, yet this one's end was not saved: the next one, already under way,
        // runs to its own end (stopping it would log a user's stop nobody made), and the
        // set ends after it.
        current->Release();
        status = WorseStatus(status, current->Conclude());
      }
      break;
    }
    if (current) current->Release();
  }
  return status;
}

}  // namespace

int RunCommand(const CliOptions& o, const AppSettings& settings, CliIo& io) {
  int status = kExitComplete;
  for (const std::string& path : o.Projects) {
    if (io.stop.load()) return kExitInterrupted;
    int code;
    if (IsSetFile(path)) {
      code = RunSet(path, o, settings, io);
    } else {
      code = NewTilesFit({path}, o, settings, io);
      if (code == kExitComplete) code = RunOneProject(path, settings, io);
    }
    status = WorseStatus(status, code);
    if (code == kExitInterrupted) break;
  }
  return status;
}

int RunExitStatus(const RunTally& t, bool interrupted, bool failed) {
  if (interrupted) return kExitInterrupted;
  if (failed || t.WorkerErrors > 0) return kExitError;
  if (t.Refused > 0) return kExitRefused;
  // Failed fetches of this run, whether or not a blank picture could be stored for them.
  if (t.Failed > 0 || t.Left > 0 || t.Counts.Unreached > 0) return kExitIncomplete;
  return kExitComplete;
}

}  // namespace quorvane
