#include "job/JobController.h"
#include "project/JobLogHeader.h"

#include "upkeep/BadTileFeed.h"
#include "project/ListFile.h"
#include "project/NewJobFiles.h"
#include "project/ProjectAtWork.h"
#include "project/ProjectShape.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "upkeep/ProjectRepair.h"
#include "project/KeptSource.h"
#include "run/SharedTiles.h"
#include "project/TileState.h"
#include "settings/TileSource.h"
#include "tiles/TileAddress.h"
#include "workers/FetchTile.h"

#include <algorithm>

#include <QElapsedTimer>
#include <cstdio>
#include <stdexcept>

namespace quorvane {

namespace {

std::string ErrorText(const std::exception& e) { return e.what(); }

// The blank picture's bytes; "" without one (then no tile is taken for it).
std::string BlankBytes() {
  try {
    return ReadFileBytes(BlankTilePath());
  } catch (const Exception&) {
    return {};
  }
}

// The log window's line for a save that failed, with what the platform said.
std::string SaveFailedLine(const std::exception& e) {
  const auto* layer = dynamic_cast<const Exception*>(&e);
  return "儲存失敗: " + (layer ? layer->Detailed() : ErrorText(e));
}

}  // namespace

std::string OutsideBoundsQuestion(const LonLatBounds& bounds) {
  return "這個範圍在圖源的範圍 (" + BoundsText(bounds) + ") 之外: 圖源在那裡可能沒有圖像.\n仍要開始下載嗎?";
}

std::string HugeJobQuestion(long long tiles, long double listBytes) {
  char text[512];
  // Wide enough for the whole grid of the highest zoom, whose list passes 64 bits.
  std::snprintf(text, sizeof text,
                "這個工作有 %lld 張圖像: 清單檔約 %.1Lf MB, 圖像約 %.1Lf GB.\n確定要開始下載嗎?", tiles,
                listBytes / 1048576.0L, (long double)tiles * kTypicalTileBytes / 1073741824.0L);
  return text;
}

JobController::JobController(AppSettings& settings, JobView& view, int tickMs)
    : settings_(settings),
      view_(view),
      threads_(WorkerPool::Delivery::EventLoop, [this](const WorkerEvent& e) { OnWorkerEvent(e); }),
      format_([](const WorkerEvent& e) { return WorkerEventLines(e); }) {
  timer_.setInterval(tickMs);
  timer_.setTimerType(Qt::PreciseTimer);  // a tick each second, not one with 5 % slack
  QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
}

JobController::~JobController() {
  // Workers never wait for this thread: told to quit, each ends within about a second (a
  // transfer under way is abandoned, a pause cut short) and is joined.
  timer_.stop();
  if (feed_) feed_->Stop();
  threads_.QuitAll();
  threads_.DestroyAll();
  if (facts_) facts_->Close();
}

void JobController::Press() {
  ReloadJobSettings(settings_);
  if (state_ == State::Idle) Start();
  else Stop();
}

void JobController::Start() {
  const JobFields f = view_.Fields();
  // A failed check still tells where the log of the next start is looked for.
  Result<PreparedJob> prep = PrepareJob(f, &savePath_);
  if (!prep) {
    // A source that cannot name tiles says so first, as it did before any field was read.
    if (const auto problem = TileSourceProblem(TileSourceOf(settings_))) view_.ShowMessage(*problem);
    else view_.ShowMessage(prep.error().Message);
    return;
  }
  names_ = DeriveNames(savePath_, f.Project);
  const std::string projectPath = names_.ProjectPath();

  resumed_ = ProjectMatches(projectPath, f, settings_.DefaultZoom, settings_.DefaultThreadCount);
  // The same project with another thread count keeps what is on disk: its bad tiles are
  // fetched, nothing is started over.
  bool otherThreads =
      !resumed_ && ProjectMatchesButThreads(projectPath, f, settings_.DefaultZoom, settings_.DefaultThreadCount);
  if (resumed_ || otherThreads) {
    // An existing project's tiles are those of its own shape, whatever the view holds now;
    // one whose shape cannot be read is left as it is.
    const Result<std::shared_ptr<const TileCoverage>> coverage = LoadProjectCoverage(projectPath, prep->Zoom);
    if (!coverage) {
      view_.ShowMessage(coverage.error().Message);
      return;
    }
    RestrictToCoverage(*prep, *coverage, StrToInt(f.Threads));
  } else if (std::shared_ptr<const AreaShape> shape = view_.Shape()) {
    prep = PrepareJob(f, &savePath_, std::move(shape));
    if (!prep) {
      view_.ShowMessage(prep.error().Message);
      return;
    }
  }
  const PreparedJob& job = *prep;
  coverage_ = job.Coverage;
  // A count typed above the tiles is cut to the count the project already records: the same job.
  if (otherThreads && ReadProjectInfo(projectPath).ThreadCount == job.ThreadCount) {
    otherThreads = false;
    resumed_ = true;
  }
  // An existing project is fetched from its own source; a new one from the chosen source.
  const RunSource run = (resumed_ || otherThreads) ? ProjectRunSource(projectPath, settings_)
                                                  : RunSource{TileSourceOf(settings_), ChosenProjectSource(settings_).Name, false};
  // A source that cannot name tiles, or has no tiles this deep, is refused before anything
  // is written or asked.
  if (const auto problem = TileSourceProblem(run.Source)) {
    view_.ShowMessage(*problem);
    return;
  }
  if (const auto problem = ZoomProblem(run.Source, job.Zoom)) {
    view_.ShowMessage(*problem);
    return;
  }

  const std::string tileFolder = names_.TileFolder();
  // Another program at work on these tiles: nothing is written. A folder not made yet is
  // nobody's; it is locked once made.
  if (DirectoryExists(tileFolder) && tileFolderLock_.TryLock(tileFolder) == FolderLock::Result::Busy) {
    view_.ShowMessage(kProjectBusy);
    return;
  }
  struct Unlock {
    FolderLock& lock;
    bool keep = false;
    ~Unlock() { if (!keep) lock.Release(); }
  } unlock{tileFolderLock_};

  ResumeTable resume;
  filling_ = false;
  leftTilesFit_ = true;
  if (resumed_) {
    resume = ReadResumePositions(projectPath, job.ThreadCount);
    filling_ = AllWorkersDone(resume, job.Range, job.ThreadCount, coverage_.get());
    // A project written in place of another (by hand, or by a new job that was stopped)
    // may still have the other's tiles: its facts tell whose the last run was.
    leftTilesFit_ = LeftTilesFit(names_, job.Zoom, ReadProjectSource(projectPath).value_or(ChosenProjectSource(settings_)),
                                 settings_.DefaultZoom);
  } else if (otherThreads) {
    const int was = ReadProjectInfo(projectPath).ThreadCount;
    if (!view_.Confirm(ThreadCountQuestion(projectPath, was, job.ThreadCount))) return;
    const std::optional<KeptSource> kept = ReadProjectSource(projectPath);
    const std::string shapePath = ProjectShapePath(projectPath);
    WriteNewProjectFile(projectPath, f, job.Zoom, job.Range, job.ThreadCount, kept ? &*kept : nullptr,
                        shapePath.empty() ? "" : ExtractFileName(shapePath));
    SaveProgress(projectPath, FinishedPositions(job.Range, job.ThreadCount, coverage_.get()));
    resumed_ = true;
    filling_ = true;
  } else {
    // Another job's project of the same name would be replaced and its tile folder shared.
    if (FileExists(projectPath) &&
        !view_.Confirm("專案檔 " + projectPath +
                       " 已經存在, 但記錄的是另一個範圍、縮放或執行緒數.\n"
                       "取代它並開始新的工作嗎? 已下載的圖塊會留在同一個資料夾中."))
      return;
    // A source that says where it has pictures: a job wholly elsewhere would fetch nothing.
    if (const auto bounds = ChosenSourceBounds(settings_);
        bounds && !RangeMeetsBounds(job.Range, job.Zoom, *bounds) && !view_.Confirm(OutsideBoundsQuestion(*bounds)))
      return;
    const unsigned long long listBytes = TileListBytes(job.Range, coverage_.get());
    if ((job.TileCount > kAskAboveTiles || listBytes > kAskAboveListBytes) &&
        !view_.Confirm(HugeJobQuestion(job.TileCount, TileListBytesExact(job.Range, coverage_.get()))))
      return;
    const KeptSource chosen = ChosenProjectSource(settings_);
    leftTilesFit_ = LeftTilesFit(names_, job.Zoom, chosen, settings_.DefaultZoom);
    WriteNewJobFiles(names_, f, job, &chosen);
  }

  if (!CreateDir(tileFolder)) {
    view_.ShowMessage("Create directory " + tileFolder + " Failed.");
    return;
  }
  if (!tileFolderLock_.Held() && tileFolderLock_.TryLock(tileFolder) == FolderLock::Result::Busy) {
    view_.ShowMessage(kProjectBusy);
    return;
  }
  runSource_ = run.Source;
  runSourceName_ = run.Name;
  range_ = job.Range;
  threadCount_ = job.ThreadCount;
  if (filling_ && !FindTilesToFill(job)) return;
  unlock.keep = true;
  // Temporary files of a run that was killed mid-tile.
  ClearPartFolder(tileFolder);
  ClearStaleSaves(projectPath);
  ClearStaleSaves(names_.LogPath());

  state_ = State::Running;
  stopPressed_ = false;
  if (resumed_) ContinueLog();
  else WriteHeader(f, job);
  if (filling_)
    AddLine("補齊缺少或損壞的圖塊: " + std::to_string(fillFound_) + " 張");
  rangeText_ = "MinX=" + IntToStr(job.Range.MinX) + ",MinY=" + IntToStr(job.Range.MinY) +
               ",MaxX=" + IntToStr(job.Range.MaxX) + ",MaxY=" + IntToStr(job.Range.MaxY);
  countText_ = "總計圖片: " + IntToStr(job.TileCount);
  tileCount_ = filling_ ? fillFound_ : job.TileCount;
  lastRun_ = {};
  run_ = {};
  view_.StateChanged();

  if (observer_) observer_->JobStarted();
  // The timer first: should creating a worker fail, the ones that run still end through
  // the timer's finish instead of leaving the command at Stop for good.
  ticks_ = 0;
  timer_.start();
  WorkerConfig config = WorkerConfigFor(settings_, runSource_);
  watch_ = config.Watch;
  config.Feed = filling_ ? feed_ : nullptr;
  // A walk passes over every tile already whole on disk (a filling run's feed found only
  // bad ones), unless they were left by a replaced project of another zoom or source.
  if (!filling_ && leftTilesFit_) config.WholeOnDisk = WholeTileCheck(BlankBytes());
  config.Coverage = coverage_;
  config.Facts = OpenFacts(job.Zoom);
  if (settings_.ShareTiles) config.Donor = FindTileDonors(projectPath, job.Zoom);
  config.TileFolder = tileFolder;
  auto feeds = JobFeeds({job.Range, job.Zoom, job.ThreadCount}, resume, config);
  if (const std::string why = threads_.Start(std::move(config), feeds); !why.empty()) throw std::runtime_error(why);
}

std::shared_ptr<TileDonor> JobController::FindTileDonors(const std::string& projectPath, int zoom) {
  KeptSource source;
  if (const auto kept = ReadProjectSource(projectPath)) source = *kept;
  else source.Address = runSource_.Address;
  const long long days = settings_.ShareMaxAgeDays;
  // Made without reading the folder: the first worker searches it, a later tick says what it found.
  sharing_ = SharedTiles::Make({savePath_, names_.ProjectFileName, zoom, source, days * 86400});
  return sharing_;
}

void JobController::SayDonors() {
  if (!sharing_ || !sharing_->Searched()) return;
  const std::vector<std::string> donors = sharing_->Donors();
  sharing_.reset();
  if (donors.empty()) return;
  std::string names;
  for (const std::string& name : donors) names += (names.empty() ? "" : ", ") + name;
  AddLine("從其他專案取得相同的圖塊: " + names);
}

bool JobController::FindTilesToFill(const PreparedJob& job) {
  const std::string blank = BlankBytes();
  // Counted from the folder's entries, then found again place by place as the workers ask:
  // nothing is kept per tile, however many are missing.
  fillFound_ = CountTileStates(names_.TileFolder(), job.Range, blank, nullptr, coverage_).Tally.Bad();
  if (fillFound_ == 0) {
    filling_ = false;
    feed_.reset();
    view_.ShowMessage(kNothingToFetch);
    return false;
  }
  feed_ = std::make_shared<BadTileFeed>(names_.TileFolder(), job.Range, job.Zoom, blank, fillFound_, nullptr, coverage_);
  return true;
}

std::string ThreadCountQuestion(const std::string& project, int was, int now) {
  return "專案檔 " + project + " 記錄的執行緒數是 " + std::to_string(was) + ".\n改用 " +
         std::to_string(now) + " 個執行緒繼續嗎? 已下載的圖塊會保留, 只下載缺少或損壞的圖塊.";
}

void JobController::WriteHeader(const JobFields& f, const PreparedJob& job) {
  log_.Clear();
  for (const std::string& line : JobHeaderLines(settings_, names_, f, job,
                                                SourceLogLine(runSource_, runSourceName_),
                                                runSource_.UserAgent))
    AddLine(line);
}

void JobController::ContinueLog() {
  // A missing or unreadable log: the job goes on with the continuation block alone.
  log_.ContinueFile(names_.LogPath());
  AddLine(std::string(44, '-'));
  AddLine("日志繼續...");
  AddLine("現在時間:" + NowText());
  // Each run names the source it fetches from.
  AddLine(SourceLogLine(runSource_, runSourceName_));
}

std::shared_ptr<TileFactsWriter> JobController::OpenFacts(int zoom) {
  factsProblemSaid_ = false;
  Result<std::shared_ptr<TileFactsWriter>> writer = TileFactsWriter::Open(names_.FactsPath(), zoom, runSource_.Address);
  if (!writer) {
    // A cache of facts: without it the job fetches and stores as ever.
    AddLine(FactsProblemLine(writer.error().Message));
    factsProblemSaid_ = true;
    facts_.reset();
  } else {
    facts_ = *writer;
  }
  return facts_;
}

void JobController::SayFactsProblem() {
  if (!facts_ || factsProblemSaid_) return;
  const std::string problem = facts_->Problem();
  if (problem.empty()) return;
  factsProblemSaid_ = true;
  AddLine(FactsProblemLine(problem));
}

void JobController::CloseFacts() {
  if (!facts_) return;
  // No worker runs any more: this joins the writer's last batch, a fraction of a second.
  facts_->Close();
  SayFactsProblem();
  facts_.reset();
}

void JobController::Stop() {
  stopPressed_ = true;
  // A worker looking for the next tile to fill is let go too.
  if (feed_) feed_->Stop();
  threads_.TerminateAll([this](int k) {
    AddLine("線程 " + std::to_string(k) + " 被用戶中止. 請稍等...");
  });
  if (state_ == State::Running) state_ = State::Stopping;
}

void JobController::AddLine(const std::string& line) {
  log_.Add(line);
  if (observer_) observer_->LineAdded(line);
}

void JobController::Alert(const std::string& line) {
  AddLine(line);
  if (observer_) observer_->Alerted(line);
}

void JobController::OnWorkerEvent(const WorkerEvent& e) {
  CountEvent(run_, e);
  std::vector<std::string> lines = format_ ? format_(e) : std::vector<std::string>{};
  const bool alert = IsAlert(e);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (alert && i + 1 == lines.size()) Alert(lines[i]);
    else AddLine(lines[i]);
  }
  if (const auto* x = e.As<event::Ended>(); x && x->Why == event::EndReason::Error && observer_)
    observer_->WorkerFailed(e.Worker);
}

long long JobController::TilesDone() const {
  if (state_ == State::Idle) return lastRun_.Done;
  long long done = 0;
  for (int i = 0; i < threads_.Size(); ++i) done += threads_.Worker(i).TilesDone();
  return done;
}

void JobController::SaveLog() {
  QElapsedTimer clock;
  clock.start();
  log_.SaveToFile(names_.LogPath());
  if (observer_) observer_->LogSaved(log_.LineCount(), double(clock.nsecsElapsed()) / 1e9);
}

void JobController::SaveProgressNow() {
  // A filling run walks no range: the project stays finished, its bad tiles found again
  // by the next Download.
  if (filling_) SaveProgress(names_.ProjectPath(), FinishedPositions(range_, threadCount_, coverage_.get()));
  else SaveProgress(names_.ProjectPath(), threads_.Progress());
}

void JobController::Tick() {
  // A box shown by a tick runs a nested event loop in which the timer fires again.
  if (inTick_ || (state_ != State::Running && state_ != State::Stopping)) return;
  inTick_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{inTick_};

  // Every line the workers reported before this tick is in the log it may save.
  threads_.DeliverReports();
  SayFactsProblem();
  SayDonors();
  ++ticks_;
  if (observer_) observer_->TickStarted();
  if (ticks_ % 4 == 0) {
    try {
      SaveProgressNow();
      SaveLog();
    } catch (const std::exception& e) {
      Alert(SaveFailedLine(e));
      view_.ShowError(ErrorText(e));
      return;  // the next fourth tick tries again
    }
  }
  if (threads_.RunningCount() == 0) Finish();
}

void JobController::Finish() {
  timer_.stop();
  state_ = State::Finishing;
  CloseFacts();
  SayDonors();
  sharing_.reset();
  AddLine("");
  AddLine(std::string(32, '-'));
  // Given up for a source that never answered is stopped too, not done.
  AddLine(stopPressed_ || (watch_ && watch_->Tripped()) ? "已停止." : "下載完成.");
  AddLine("");
  AddLine("現在時間:" + NowText());
  AddLine("");
  lastRun_ = run_;
  lastRun_.Workers = threads_.Size();
  // No worker at all leaves every tile.
  if (lastRun_.Workers == 0) lastRun_.Left = tileCount_;
  lastRun_.Done = TilesDone();
  lastRun_.Stopped = stopPressed_;
  lastRun_.Filling = filling_;
  lastRun_.Found = filling_ ? fillFound_ : 0;
  if (feed_) lastRun_.Left += feed_->Remaining();
  if (watch_ && watch_->Tripped()) lastRun_.NoAnswer = watch_->Message();
  // A failed save must not leave the command stuck: the finish goes on after reporting it,
  // and never claims a success whose record is not on disk.
  bool saved = true;
  auto attempt = [&](auto save) {
    try {
      save();
    } catch (const std::exception& e) {
      saved = false;
      Alert(SaveFailedLine(e));
      view_.ShowError(ErrorText(e));
    }
  };
  // The log says where it was saved only once it was: saved up to here, then the last lines.
  attempt([this] { SaveLog(); });
  if (saved) AddLine("日志檔案被儲存到 " + names_.LogPath());
  AddLine(RunSummaryLine(lastRun_));
  if (saved) attempt([this] { SaveLog(); });
  attempt([this] { SaveProgressNow(); });
  threads_.DestroyAll();
  tileFolderLock_.Release();
  state_ = State::Idle;
  view_.StateChanged();
  feed_.reset();
  if (observer_) observer_->Finished(lastRun_, saved);
  view_.ShowEnd(saved ? CompletionMessage(lastRun_) : kJobNotSaved);
}

}  // namespace quorvane
