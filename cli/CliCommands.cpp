#include "CliCommands.h"
#include "CliSource.h"
#include "CliEstimate.h"
#include "CliArea.h"

#include "area/AreaFile.h"

#include "facts/TileFactsStore.h"
#include "job/JobController.h"
#include "project/JobLog.h"
#include "project/JobLogHeader.h"
#include "job/JobProgress.h"
#include "project/JobNames.h"
#include "project/JobParams.h"
#include "project/ListFile.h"
#include "project/NewJobFiles.h"
#include "project/ProjectFile.h"
#include "project/ProjectOpen.h"
#include "upkeep/ProjectFactsScan.h"
#include "upkeep/ProjectRefresh.h"
#include "upkeep/ProjectRuns.h"
#include "upkeep/ProjectRepair.h"
#include "project/ProjectShape.h"
#include "project/KeptSource.h"
#include "project/ProjectSet.h"
#include "job/SetRun.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "settings/TileSource.h"
#include "settings/TileSourceList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <sqlite3.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quorvane {

namespace {

// The settings of the command: the file given or the main window's, with the source picked
// by name in memory only.
std::optional<AppSettings> LoadSettings(const CliOptions& o, CliIo& io, int* code) {
  AppSettings s;
  s.SettingsPath = o.SettingsFile.empty() ? io.defaultSettingsPath() : o.SettingsFile;
  if (!o.SettingsFile.empty() && !FileExists(o.SettingsFile)) {
    io.err << "找不到設定檔: " << o.SettingsFile << "\n";
    *code = kExitError;
    return std::nullopt;
  }
  LoadStartupSettings(s);
  ReloadJobSettings(s);
  if (!o.SourceName.empty()) {
    const TileSourceListRead read = ReadTileSources(TileSourcesPath(s.SettingsPath));
    if (!read.Notice.empty()) io.err << read.Notice << "\n";
    // A usable source of that name before a damaged one.
    auto found = std::find_if(read.Sources.begin(), read.Sources.end(), [&](const NamedTileSource& n) {
      return n.Name == o.SourceName && n.Problem.empty();
    });
    if (found == read.Sources.end())
      found = std::find_if(read.Sources.begin(), read.Sources.end(),
                           [&](const NamedTileSource& n) { return n.Name == o.SourceName; });
    if (found == read.Sources.end()) {
      io.err << "找不到圖源: " << o.SourceName << "\n";
      *code = kExitUsage;
      return std::nullopt;
    }
    if (!found->Problem.empty()) {
      io.err << "圖源無法使用: " << found->Problem << "\n";
      *code = kExitError;
      return std::nullopt;
    }
    UseTileSource(s, *found);
  }
  return s;
}

// A new project file holds the fields and the empty progress keys of up to 64 workers: a
// few kilobytes at most.
constexpr unsigned long long kProjectFileBytes = 8 * 1024;

std::string ErrorText(const std::exception& e) {
  const auto* layer = dynamic_cast<const Exception*>(&e);
  return layer ? layer->Detailed() : std::string(e.what());
}

// --- new ---

// What the files of the planned projects take on disk, rounded up to whole blocks, less
// what the list files they replace give back.
struct Room {
  unsigned long long Needed = 0, Free = 0;
};
std::optional<Room> RoomFor(const std::string& folder, const std::vector<unsigned long long>& fileBytes,
                            unsigned long long reclaimed) {
  struct statvfs fs;
  if (statvfs(folder.c_str(), &fs) != 0) return std::nullopt;  // the writes will tell
  const unsigned long long block = fs.f_frsize > 0 ? fs.f_frsize : 4096;
  Room r;
  r.Free = (unsigned long long)fs.f_bavail * block + reclaimed;
  for (const unsigned long long bytes : fileBytes) {
    const unsigned long long blocks = bytes / block + (bytes % block != 0 ? 1 : 0);
    // A list of a huge area passes any disk: no sum may wrap.
    r.Needed = blocks > (~0ULL - r.Needed) / block ? ~0ULL : r.Needed + blocks * block;
  }
  return r;
}

std::string Megabytes(unsigned long long bytes) {
  return std::to_string(bytes / (1 << 20) + (bytes % (1 << 20) != 0 ? 1 : 0));
}

// Every zoom's names and the space for all of their files are checked before the first file
// is written, and a write that fails all the same takes back what this command wrote: a
// range is made whole or not at all.
int NewProjects(const CliOptions& o, const AppSettings& settings, CliIo& io) {
  const std::vector<std::string> zooms = *ZoomsOf(o.Zoom);
  struct Planned {
    JobFields fields;
    PreparedJob job;
    JobNames names;
    std::vector<std::string> log;
  };
  std::vector<Planned> planned;
  // The project keeps the source it is made with (given by --source or chosen now).
  const KeptSource source = ChosenProjectSource(settings);
  const TileSource tiles = TileSourceOf(settings);
  std::vector<unsigned long long> fileBytes;
  unsigned long long reclaimed = 0;
  const Result<CliArea> area = ReadCliArea(o);
  if (!area) {
    io.err << area.error().Message << "\n";
    return kExitError;
  }
  for (const std::string& zoom : zooms) {
    JobFields f{area->Left, area->Right, area->Top, area->Bottom, zoom, o.Threads, o.Folder,
                zooms.size() > 1 ? o.Name + "_z" + zoom : o.Name};
    // The window's checks and messages, in its order.
    const Result<PreparedJob> prep = PrepareJob(f, nullptr, area->Shape);
    if (!prep) {
      io.err << prep.error().Message << "\n";
      return kExitError;
    }
    // A source that cannot name tiles, or has none this deep, makes no project that could
    // never run.
    if (const auto problem = TileSourceProblem(tiles)) {
      io.err << *problem << "\n";
      return kExitError;
    }
    if (const auto problem = ZoomProblem(tiles, prep->Zoom)) {
      io.err << *problem << "\n";
      return kExitError;
    }
    const JobNames names = DeriveNames(prep->SavePath, f.Project);
    // What a killed write of this name's list left goes first, whatever is refused next: it
    // would only hold the room the checks below count.
    ClearKilledTileList(names.ListPath());
    // A job's progress is never thrown away from the command line.
    if (FileExists(names.ProjectPath())) {
      io.err << "專案已存在: " << names.ProjectPath() << "\n";
      return kExitError;
    }
    // The log starts as the window's Download starts it; the first run continues it.
    std::vector<std::string> log = NewProjectHeaderLines(settings, names, f, *prep);
    unsigned long long logBytes = 0;
    for (const std::string& line : log) logBytes += line.size() + 2;
    struct stat old;
    if (stat(names.ListPath().c_str(), &old) == 0 && S_ISREG(old.st_mode))
      reclaimed += (unsigned long long)old.st_size;
    fileBytes.insert(fileBytes.end(), {TileListBytes(prep->Range, prep->Coverage.get()), kProjectFileBytes, logBytes});
    if (area->Shape) fileBytes.push_back(AreaGeoJson(*area->Shape).size());
    planned.push_back({f, *prep, names, std::move(log)});
  }
  // A range is a set: its file beside the projects names them.
  const std::string setPath = zooms.size() > 1 ? planned.front().names.SavePath + o.Name + kSetExtension : "";
  if (!setPath.empty()) {
    if (FileExists(setPath)) {
      io.err << "專案組已存在: " << setPath << "\n";
      return kExitError;
    }
    fileBytes.push_back(ProjectSetText(std::vector<std::string>(zooms.size(), o.Name + "_z00.vexa")).size());
  }
  if (const auto room = RoomFor(planned.front().names.SavePath, fileBytes, reclaimed);
      room && room->Needed > room->Free) {
    io.err << "磁碟空間不足: " << planned.size() << " 個專案的檔案需要 " << Megabytes(room->Needed)
           << " MB, " << planned.front().names.SavePath << " 只剩 " << Megabytes(room->Free)
           << " MB 可用.\n";
    return kExitError;
  }
  {
    EstimateRequest request{tiles, {}, planned.front().names.SavePath, 20, ProxyOf(settings), settings.SleepSeconds, ""};
    for (const Planned& p : planned) request.Jobs.push_back(p.job);
    if (const int code = TilesFitOrForced(request, o.Force, io); code != kExitComplete) return code;
  }
  std::vector<std::string> written;
  try {
    for (const auto& [f, job, names, lines] : planned) {
      // Only what this command makes is taken back.
      for (const std::string& path : {names.ListPath(), names.ProjectPath(), names.LogPath(), names.AreaPath()})
        if (!FileExists(path)) written.push_back(path);
      WriteNewJobFiles(names, f, job, &source);
      SaveNewLog(names.LogPath(), lines);
    }
    // Last: a set file names only projects that are all there.
    if (!setPath.empty()) {
      std::vector<std::string> projectNames;
      for (const Planned& p : planned) projectNames.push_back(ExtractFileName(p.names.ProjectPath()));
      written.push_back(setPath);
      if (const Result<void> saved = WriteProjectSet(setPath, projectNames); !saved)
        throw EFCreateError(saved.error().Message);
    }
  } catch (...) {
    for (const std::string& path : written) unlink(path.c_str());
    throw;
  }
  for (const auto& [f, job, names, lines] : planned)
    io.out << names.ProjectPath() << ": " << job.TileCount << " 張圖像\n";
  if (!setPath.empty()) io.out << setPath << ": " << planned.size() << " 個專案\n";
  // Nobody to ask, as the window asks: said, and the projects stand.
  const PreparedJob& first = planned.front().job;
  if (const auto bounds = ChosenSourceBounds(settings); bounds && !RangeMeetsBounds(first.Range, first.Zoom, *bounds))
    io.err << "注意: 這個範圍在圖源的範圍 (" << BoundsText(*bounds) << ") 之外: 圖源在那裡可能沒有圖像.\n";
  return kExitComplete;
}

// --- run ---

class ConsoleJob : public JobView, public JobObserver {
public:
  ConsoleJob(const AppSettings& settings, JobFields fields, CliIo& io)
      : settings_(settings), fields_(std::move(fields)), io_(io), controller_(settings_, *this) {
    controller_.SetObserver(this);
  }

  // One Download press until the job has finished: the exit status of the project.
  int Run() {
    clock_.start();
    try {
      controller_.Press();
    } catch (const std::exception& e) {
      // What the window shows in its error box; workers already going still finish.
      Print(ErrorText(e));
      failed_ = true;
    }
    if (controller_.state() == JobController::State::Idle) return failed_ ? kExitError : kExitComplete;
    startDone_ = controller_.TilesDone();
    QEventLoop loop;
    loop_ = &loop;
    QTimer interrupts;
    interrupts.setInterval(100);
    QObject::connect(&interrupts, &QTimer::timeout, [this] {
      if (io_.stop.load() && !stopping_ &&
          controller_.state() == JobController::State::Running) {
        stopping_ = true;
        controller_.Press();  // Stop: the workers end, the finish saves and says so
      }
      // Nobody watches a window here: the job finishes as soon as its last worker has
      // ended rather than at the next second's tick (a script waits for it).
      if (controller_.state() != JobController::State::Idle && controller_.Threads().RunningCount() == 0)
        controller_.Tick();
    });
    interrupts.start();
    if (!done_) loop.exec();
    loop_ = nullptr;
    ShowProgress(true);
    const RunTally& t = controller_.LastRun();
    io_.out << RunSummaryLine(t) << "\n";
    return RunExitStatus(t, stopping_, failed_);
  }

  // JobView
  JobFields Fields() const override { return fields_; }
  void ShowEnd(const std::string& text) override {
    if (!saved_) {
      Print(text);
    } else if (controller_.LastRun().Filling && controller_.LastRun().NoAnswer.empty()) {
      // How many of the project's missing tiles this run fetched.
      Print(text.substr(text.find("\n\n") + 2));
    }
    // A source that did not answer: its stop message was printed when the log got it, as
    // every line that stops a run is.
    done_ = true;
    if (loop_) loop_->quit();
  }
  void ShowMessage(const std::string& text) override {
    if (text == kNothingToFetch) {
      Print(text);
      return;
    }
    // A check that refused the start: the window's box, here a line.
    Print(text);
    failed_ = true;
  }
  void ShowError(const std::string& message) override { Print("錯誤: " + message); }
  void StateChanged() override {}

  // Progress of a set: its name, its tiles all together, the blanks of its earlier projects.
  struct SetLine {
    std::string Name;
    const SetRun* Set = nullptr;
    long long BlankBefore = 0;
  };
  void ShowAsPartOf(const SetLine* set) { set_ = set; }
  long long BlankCount() const { return controller_.BlankCount(); }
  // The source gave no answer and the run stopped for it.
  bool SourceSilent() const { return !controller_.LastRun().NoAnswer.empty(); }

  // JobObserver
  void TickStarted() override { ShowProgress(false); }
  // What stops a worker is worth seeing at once; the rest is in the log file.
  void Alerted(const std::string& line) override { Print(line); }
  void WorkerFailed(int) override { failed_ = true; }
  void Finished(const RunTally& tally, bool saved) override {
    saved_ = saved;
    if (!saved || !tally.NoAnswer.empty()) failed_ = true;
  }

private:
  void Print(const std::string& line) {
    if (shown_) io_.err << "\r\033[K";
    io_.err << line << "\n";
    shown_ = false;
  }
  void ShowProgress(bool last) {
    const long long done = controller_.TilesDone();
    const double seconds = double(clock_.elapsed()) / 1000.0;
    const double measured = seconds > 0.5 ? double(done - startDone_) / seconds : 0;
    const double perSecond = ExpectedRate(measured, controller_.RunSourceUsed().RequestsPerSecond());
    const std::string text =
        set_ ? ProgressText(set_->Name, set_->Set->Done(controller_.TileCount() - done), set_->Set->Total(), perSecond,
                            set_->BlankBefore + controller_.BlankCount())
             : ProgressText(fields_.Project, done, controller_.TileCount(), perSecond, controller_.BlankCount());
    if (io_.terminal) {
      io_.err << "\r\033[K" << text;
      shown_ = true;
      if (last) {
        io_.err << "\n";
        shown_ = false;
      }
    } else if (last || clock_.elapsed() - lastPlain_ >= 5000) {
      lastPlain_ = clock_.elapsed();
      io_.err << text << "\n";
    }
    io_.err.flush();
  }

  AppSettings settings_;
  JobFields fields_;
  CliIo& io_;
  JobController controller_;
  QEventLoop* loop_ = nullptr;
  QElapsedTimer clock_;
  qint64 lastPlain_ = 0;
  long long startDone_ = 0;
  bool done_ = false, failed_ = false, saved_ = true, stopping_ = false, shown_ = false;
  const SetLine* set_ = nullptr;
};

// The worse of two statuses for a list of projects.
int Worse(int a, int b) {
  const auto rank = [](int c) {
    switch (c) {
      case kExitInterrupted: return 5;
      case kExitError: return 4;
      case kExitRefused: return 3;
      case kExitIncomplete: return 2;
      default: return c == kExitComplete ? 0 : 1;
    }
  };
  return rank(b) > rank(a) ? b : a;
}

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

int RunOneProject(const std::string& path, const AppSettings& settings, CliIo& io,
                  const ConsoleJob::SetLine* set = nullptr, long long* blanks = nullptr,
                  bool* sourceSilent = nullptr) {
  const Result<ProjectInfo> opening = OpenProject(path);
  if (!opening) {
    io.err << path << ": " << opening.error().Message << "\n";
    return kExitError;
  }
  io.out << path << "\n";
  io.out.flush();
  ConsoleJob job(settings, ReadProjectFields(path, settings.DefaultZoom, settings.DefaultThreadCount), io);
  job.ShowAsPartOf(set);
  int code;
  try {
    code = job.Run();
  } catch (const std::exception& e) {
    // What a step did not handle, as the window's error box would show it.
    io.err << ErrorText(e) << "\n";
    code = kExitError;
  }
  if (blanks) *blanks += job.BlankCount();
  if (sourceSilent) *sourceSilent = job.SourceSilent();
  return code;
}

constexpr const char* kSetStopped = "圖源拒絕或沒有回應: 專案組的其餘專案沒有下載.";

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
  ConsoleJob::SetLine line{ExtractFileName(path), &run, 0};
  int status = kExitComplete;
  for (; !run.Finished(); run.Next()) {
    if (io.stop.load()) return kExitInterrupted;
    bool silent = false;
    const int code = RunOneProject(run.Members()[run.Current()].Path, settings, io, &line, &line.BlankBefore, &silent);
    status = Worse(status, code);
    if (code == kExitInterrupted) break;
    // The next zoom asks the same source: refused or unanswered, it would wait out the same.
    if (code == kExitRefused || silent) {
      if (run.Current() + 1 < run.Members().size()) io.err << kSetStopped << "\n";
      break;
    }
  }
  return status;
}

int RunProjects(const CliOptions& o, const AppSettings& settings, CliIo& io) {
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
    status = Worse(status, code);
    if (code == kExitInterrupted) break;
  }
  return status;
}

// --- repair ---

// The projects named, a set's in its place in its order; a set that cannot be read is
// said and counts as an error.
std::vector<std::string> ProjectsOf(const std::vector<std::string>& paths, CliIo& io, int* status) {
  std::vector<std::string> projects;
  for (const std::string& path : paths) {
    if (!IsSetFile(path)) {
      projects.push_back(path);
      continue;
    }
    const Result<ProjectSet> set = ReadProjectSet(path);
    if (!set) {
      io.err << set.error().Message << "\n";
      *status = Worse(*status, kExitError);
      continue;
    }
    projects.insert(projects.end(), set->ProjectPaths.begin(), set->ProjectPaths.end());
  }
  return projects;
}

int RepairProjects(const CliOptions& o, const AppSettings& settings, CliIo& io) {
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
    status = Worse(status, code);
    if (code == kExitInterrupted) break;
  }
  return status;
}

// --- refresh ---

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
  const RefreshResult& r = *e.Counts;
  if (!r.NoAnswer.empty()) {
    io.err << e.Path << ": " << r.NoAnswer << "\n";
    return kExitError;
  }
  if (r.Stopped) return kExitInterrupted;
  if (r.Refused) return kExitRefused;
  if (r.Failed > 0 || r.Left > 0) return kExitIncomplete;
  return kExitComplete;
}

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
    for (const RefreshEnded& e : run.Ended) status = Worse(status, RefreshStatus(e, io));
    if (run.SetStopped) io.err << kRefreshSetStopped << "\n";
    if (run.Total.Stopped) return Worse(status, kExitInterrupted);
  }
  return status;
}

// --- tidy ---

int TidyCommand(const CliOptions& o, CliIo& io) {
  int status = kExitComplete;
  const std::vector<std::string> paths = ProjectsOf(o.Projects, io, &status);
  const TidyRun run = TidyProjects(paths, &io.stop, [&](const std::string& line) {
    io.out << line << "\n";
    io.out.flush();
  });
  for (const std::string& problem : run.Problems) {
    io.err << problem << "\n";
    status = Worse(status, kExitError);
  }
  if (run.Total.Stopped || io.stop.load()) return kExitInterrupted;
  return status;
}

// --- status ---

// What status says of one project: as JSON and as lines.
struct ProjectStatus {
  TileTally Tally;
  unsigned long long Bytes = 0;
  QJsonObject Json;
  std::string Text;
};

QJsonObject TallyJson(const TileTally& t) {
  return {{"total", double(t.Total())},  {"stored", double(t.Stored)},
          {"blank", double(t.Blank)},    {"empty", double(t.Empty)},
          {"damaged", double(t.Damaged)}, {"missing", double(t.Missing)}};
}

std::string TallyText(const TileTally& t) {
  return "圖塊: 共 " + std::to_string(t.Total()) + ", 已存 " + std::to_string(t.Stored) + ", 空圖像 " +
         std::to_string(t.Blank) + ", 空檔 " + std::to_string(t.Empty) + ", 損壞 " + std::to_string(t.Damaged) +
         ", 缺少 " + std::to_string(t.Missing) + "\n";
}

std::string BytesText(unsigned long long bytes) {
  return "磁碟大小: " + std::to_string(bytes) + " 位元組 (" + SizeText((long long)bytes) + ")\n";
}

// The rows of a project's tile database; none when it has none; or why it could not be read
// (another program holding it past the busy timeout is not the same as no database).
struct FactsLook {
  std::optional<long long> Rows;
  std::string Problem;
};

FactsLook LookAtFacts(const std::string& factsPath) {
  if (!FileExists(factsPath)) return {};
  const auto unreadable = [](const std::string& words) {
    const bool busy = words.find(sqlite3_errstr(SQLITE_BUSY)) != std::string::npos ||
                      words.find(sqlite3_errstr(SQLITE_LOCKED)) != std::string::npos;
    return FactsLook{std::nullopt, busy ? "資料庫正被其他程式使用, 請稍後再試 (" + words + ")" : words};
  };
  Result<std::unique_ptr<TileFactsStore>> store = TileFactsStore::Open(factsPath, TileFactsStore::Mode::ReadOnly);
  if (!store) return unreadable(store.error().Message);
  try {
    return {(*store)->Count(), {}};
  } catch (const Exception& e) {
    return unreadable(e.Message());
  }
}

std::string FactsText(const FactsLook& facts) {
  if (facts.Rows) return "圖塊資料: " + std::to_string(*facts.Rows) + " 張有記錄\n";
  if (!facts.Problem.empty()) return "圖塊資料: 無法讀取: " + facts.Problem + "\n";
  return "圖塊資料: 沒有 (quorvane-cli tidy 可從圖塊建立)\n";
}

// Nothing when the project cannot be opened (said on err, *code set) or Ctrl+C came.
std::optional<ProjectStatus> LookAtProject(const std::string& path, CliIo& io, int* code) {
  const Result<ProjectInfo> opening = OpenProject(path);
  if (!opening) {
    io.err << path << ": " << opening.error().Message << "\n";
    *code = kExitError;
    return std::nullopt;
  }
  const ProjectInfo& p = *opening;
  std::string blank;
  try {
    blank = ReadFileBytes(BlankTilePath());
  } catch (const Exception&) {
    // No blank picture: no tile is taken for it.
  }
  // A project on a shape: its tiles are those touching it, the others none of its own.
  const Result<std::shared_ptr<const TileCoverage>> coverage = LoadProjectCoverage(path, p.Zoom);
  if (!coverage) {
    io.err << path << ": " << coverage.error().Message << "\n";
    *code = kExitError;
    return std::nullopt;
  }
  const RepairFindings f = FindBadTiles(p.Names.TileFolder(), p.Range, blank, &io.stop, false, *coverage);
  const std::string shape = ProjectShapePath(path);
  if (f.Stopped) {
    *code = kExitInterrupted;
    return std::nullopt;
  }
  const TileTally& t = f.Tally;
  ProjectStatus status{t, (unsigned long long)f.Bytes, {}, {}};
  const FactsLook facts = LookAtFacts(p.Names.FactsPath());
  {
    const auto coordinate = [](const std::string& text) -> QJsonValue {
      const std::optional<double> v = ReadCoordinate(text);
      return v && std::isfinite(*v) ? QJsonValue(*v) : QJsonValue();
    };
    QJsonObject area{{"left", coordinate(p.Fields.Left)}, {"right", coordinate(p.Fields.Right)},
                     {"top", coordinate(p.Fields.Top)}, {"bottom", coordinate(p.Fields.Bottom)}};
    QJsonObject range{{"minX", p.Range.MinX}, {"maxX", p.Range.MaxX}, {"minY", p.Range.MinY},
                      {"maxY", p.Range.MaxY}};
    status.Json = {{"project", QString::fromStdString(path)}, {"zoom", p.Zoom},
                   {"area", area}, {"range", range}, {"tiles", TallyJson(t)}, {"bytes", double(f.Bytes)},
                   {"shape", shape.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(shape))},
                   {"facts", facts.Rows ? QJsonValue(double(*facts.Rows)) : QJsonValue()}};
    if (!facts.Problem.empty()) status.Json["factsProblem"] = QString::fromStdString(facts.Problem);
  }
  status.Text = "專案: " + path + "\n" + "範圍: 左經度 " + p.Fields.Left + ", 右經度 " + p.Fields.Right +
                ", 上緯度 " + p.Fields.Top + ", 下緯度 " + p.Fields.Bottom + "\n" +
                (shape.empty() ? "" : "範圍形狀: " + shape + "\n") + "縮放: " +
                std::to_string(p.Zoom) + "\n" + TallyText(t) + BytesText(f.Bytes) + FactsText(facts);
  return status;
}

int Complete(const TileTally& t) { return t.Stored == t.Total() ? kExitComplete : kExitIncomplete; }

// A set: each project as status says it alone, then the whole set.
int SetStatus(const std::string& path, const CliOptions& o, CliIo& io) {
  const Result<ProjectSet> set = ReadProjectSet(path);
  if (!set) {
    io.err << set.error().Message << "\n";
    return kExitError;
  }
  TileTally all;
  unsigned long long bytes = 0;
  QJsonArray projects;
  std::string text;
  for (const std::string& project : set->ProjectPaths) {
    int code = kExitComplete;
    const std::optional<ProjectStatus> s = LookAtProject(project, io, &code);
    if (!s) return code;
    for (const TileState state : {TileState::Stored, TileState::Blank, TileState::Empty, TileState::Damaged,
                                  TileState::Missing})
      all.Add(state, s->Tally.Of(state));
    bytes += s->Bytes;
    projects.append(s->Json);
    text += s->Text + "\n";
  }
  if (o.Json) {
    const QJsonObject whole{{"set", QString::fromStdString(path)}, {"projects", projects},
                            {"tiles", TallyJson(all)}, {"bytes", double(bytes)}};
    io.out << QJsonDocument(whole).toJson(QJsonDocument::Indented).toStdString();
  } else {
    io.out << text << "專案組: " << path << " (" << set->ProjectPaths.size() << " 個專案)\n"
           << TallyText(all) << BytesText(bytes);
  }
  return Complete(all);
}

int Status(const CliOptions& o, CliIo& io) {
  const std::string& path = o.Projects.front();
  if (IsSetFile(path)) return SetStatus(path, o, io);
  int code = kExitComplete;
  const std::optional<ProjectStatus> s = LookAtProject(path, io, &code);
  if (!s) return code;
  if (o.Json) io.out << QJsonDocument(s->Json).toJson(QJsonDocument::Indented).toStdString();
  else io.out << s->Text;
  return Complete(s->Tally);
}

}  // namespace

int RunExitStatus(const RunTally& t, bool interrupted, bool failed) {
  if (interrupted) return kExitInterrupted;
  if (failed || t.WorkerErrors > 0) return kExitError;
  if (t.Refused > 0) return kExitRefused;
  // Failed fetches of this run, whether or not a blank picture could be stored for them.
  if (t.Failed > 0 || t.Left > 0 || t.Counts.Unreached > 0) return kExitIncomplete;
  return kExitComplete;
}

int RunCli(const std::vector<std::string>& args, CliIo& io) {
  if (IsSourceCommand(args)) return RunSourceCommand(args, io);
  std::string why;
  std::optional<CliOptions> o = ParseCliArgs(args, &why);
  if (!o) {
    io.err << "quorvane-cli: " << why << "\n" << CliUsage();
    return kExitUsage;
  }
  if (o->Help) {
    io.out << CliUsage();
    return kExitComplete;
  }
  if (o->Version) {
    io.out << "Quorvane " << QV_VERSION << "\n";
    return kExitComplete;
  }
  // A project named from the current folder ("Taipei.vexa") is that folder's: its files are
  // found from its path.
  CliOptions options = *o;
  for (std::string& path : options.Projects) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    if (!ec) path = absolute.lexically_normal().string();
  }
  o = options;
  try {
    switch (o->Which) {
      case CliOptions::Command::Status: return Status(*o, io);
      case CliOptions::Command::Tidy: return TidyCommand(*o, io);
      case CliOptions::Command::Estimate:
      case CliOptions::Command::New:
      case CliOptions::Command::Run:
      case CliOptions::Command::Repair:
      case CliOptions::Command::Refresh: {
        int code = kExitComplete;
        const std::optional<AppSettings> settings = LoadSettings(*o, io, &code);
        if (!settings) return code;
        if (o->Which == CliOptions::Command::New) return NewProjects(*o, *settings, io);
        if (o->Which == CliOptions::Command::Estimate) return EstimateCommand(*o, *settings, io);
        if (o->Which == CliOptions::Command::Refresh) return RefreshCommand(*o, *settings, io);
        return o->Which == CliOptions::Command::Run ? RunProjects(*o, *settings, io)
                                                    : RepairProjects(*o, *settings, io);
      }
    }
  } catch (const std::exception& e) {
    io.err << ErrorText(e) << "\n";
    return kExitError;
  }
  return kExitError;
}

}  // namespace quorvane
