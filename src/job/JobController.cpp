#include "job/JobController.h"
#include "platform/Texts.h"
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

// The same, as people are shown it.
std::string ShownSaveFailedLine(const std::exception& e) {
  const auto* layer = dynamic_cast<const Exception*>(&e);
  return QTr("JobController", "儲存失敗: %1")
      .arg(QString::fromStdString(layer ? layer->Detailed() : ErrorText(e)))
      .toStdString();
}

}  // namespace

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

PressOutcome JobController::Press() {
  ReloadJobSettings(settings_);
  if (state_ != State::Idle) {
    Stop();
    return {PressOutcome::Kind::Stopping, ""};
  }
  PressOutcome outcome = Start();
  if (outcome.What != PressOutcome::Kind::Started) view_.NotStarted(outcome);
  return outcome;
}

PressOutcome JobController::Start() {
  const JobFields f = view_.Fields();
  // A failed check still tells where the log of the next start is looked for.
  const StartFacts facts = ReadStartFacts(f, view_.Shape(), settings_, &savePath_);
  if (facts.Fields) names_ = DeriveNames(savePath_, f.Project);
  const StartPlan plan = PlanStart(facts);
  if (plan.What == StartPlan::Kind::Refused) return {PressOutcome::Kind::Refused, plan.Refusal};
  return OpenRun(f, plan);
}

PressOutcome JobController::OpenRun(const JobFields& f, const StartPlan& plan) {
  const PressOutcome busy{PressOutcome::Kind::Busy, Tr("ProjectAtWork", kProjectBusy)};
  const PreparedJob& job = plan.Job;
  coverage_ = job.Coverage;
  const std::string projectPath = names_.ProjectPath();
  const std::string tileFolder = names_.TileFolder();
  // Another program at work on these tiles: nothing is written. A folder not made yet is
  // nobody's; it is locked once made.
  if (DirectoryExists(tileFolder) && tileFolderLock_.TryLock(tileFolder) == FolderLock::Result::Busy) return busy;
  struct Unlock {
    FolderLock& lock;
    bool keep = false;
    ~Unlock() { if (!keep) lock.Release(); }
  } unlock{tileFolderLock_};
  for (const StartQuestion& question : plan.Questions)
    if (!view_.Confirm(question.Text)) return {PressOutcome::Kind::Declined, ""};

  ResumeTable resume;
  resumed_ = plan.Existing();
  filling_ = plan.Filling();
  leftTilesFit_ = true;
  switch (plan.What) {
    case StartPlan::Kind::Resume:
    case StartPlan::Kind::Fill:
      resume = plan.Resume;
      // A project written in place of another (by hand, or by a new job that was stopped)
      // may still have the other's tiles: its facts tell whose the last run was.
      leftTilesFit_ = LeftTilesFit(names_, job.Zoom,
                                   ReadProjectSource(projectPath).value_or(ChosenProjectSource(settings_)),
                                   settings_.DefaultZoom);
      break;
    case StartPlan::Kind::Rethread: {
      const std::optional<KeptSource> kept = ReadProjectSource(projectPath);
      const std::string shapePath = ProjectShapePath(projectPath);
      WriteNewProjectFile(projectPath, f, job.Zoom, job.Range, job.ThreadCount, kept ? &*kept : nullptr,
                          shapePath.empty() ? "" : ExtractFileName(shapePath));
      SaveProgress(projectPath, FinishedPositions(job.Range, job.ThreadCount, coverage_.get()));
      break;
    }
    case StartPlan::Kind::New: {
      const KeptSource chosen = ChosenProjectSource(settings_);
      leftTilesFit_ = LeftTilesFit(names_, job.Zoom, chosen, settings_.DefaultZoom);
      WriteNewJobFiles(names_, f, job, &chosen);
      break;
    }
    case StartPlan::Kind::Refused:
      return {PressOutcome::Kind::Refused, plan.Refusal};
  }

  // A folder made by this start holds no tile but what its own workers store (it is locked
  // before they start): no tile of the walk needs looking for on disk first.
  tilesOnDisk_ = DirectoryExists(tileFolder);
  if (!CreateDir(tileFolder)) return {PressOutcome::Kind::Refused, "Create directory " + tileFolder + " Failed."};
  if (!tileFolderLock_.Held() && tileFolderLock_.TryLock(tileFolder) == FolderLock::Result::Busy) return busy;
  runSource_ = plan.Source.Source;
  runSourceName_ = plan.Source.Name;
  range_ = job.Range;
  threadCount_ = job.ThreadCount;
  if (filling_ && !FindTilesToFill(job)) return {PressOutcome::Kind::NothingToFetch, Tr("JobOutcome", kNothingToFetch)};
  unlock.keep = true;
  Launch(f, job, resume);
  return {PressOutcome::Kind::Started, ""};
}

void JobController::Launch(const JobFields& f, const PreparedJob& job, const ResumeTable& resume) {
  const std::string projectPath = names_.ProjectPath();
  const std::string tileFolder = names_.TileFolder();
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
  if (!filling_ && leftTilesFit_ && tilesOnDisk_) config.WholeOnDisk = WholeTileCheck(BlankBytes());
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
  else {
    source.Address = runSource_.Address;
    source.Grid = runSource_.Grid;
  }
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
    return false;
  }
  feed_ = std::make_shared<BadTileFeed>(names_.TileFolder(), job.Range, job.Zoom, blank, fillFound_, nullptr, coverage_);
  return true;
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

void JobController::Alert(const std::string& line, const std::string& shown) {
  AddLine(line);
  if (observer_) observer_->Alerted(shown.empty() ? line : shown);
}

void JobController::OnWorkerEvent(const WorkerEvent& e) {
  CountEvent(run_, e);
  std::vector<std::string> lines = format_ ? format_(e) : std::vector<std::string>{};
  const bool alert = IsAlert(e);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (alert && i + 1 == lines.size()) Alert(lines[i], ownFormat_ ? ShownAlertText(e) : lines[i]);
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
      Alert(SaveFailedLine(e), ShownSaveFailedLine(e));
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
      Alert(SaveFailedLine(e), ShownSaveFailedLine(e));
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
  view_.ShowEnd({lastRun_, saved});
}

}  // namespace quorvane
