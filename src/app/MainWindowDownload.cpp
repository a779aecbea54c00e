// Download pressed: a zoom range or a new shape planned and asked about in the background,
// then the job started; a range run project after project by the set runner.
#include "app/MainWindow.h"

#include "ui/AppInfo.h"
#include "ui/QtText.h"
#include "platform/Texts.h"
#include "job/JobProgress.h"
#include "project/ProjectShape.h"
#include "project/KeptSource.h"
#include "project/NewProjects.h"
#include "settings/TileSource.h"
#include "platform/Convert.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace quorvane {

void MainWindow::downloadOrStop() {
  // Stop while the estimate is made: nothing has been written.
  if (planTask_.Active()) {
    planTask_.Abandon();
    statusText_->setText(QTr("AppInfo", kStatusText));
    StateChanged();
    return;
  }
  // Stop between two projects of a range.
  if (set_ && controller_->state() == JobController::State::Idle) {
    set_->Run.StopBetween();
    EndSet(CompletionMessage(set_->Run.Tally()));
    return;
  }
  if (controller_->state() == JobController::State::Idle) {
    // The area is not known until its file is read (the button waits disabled meanwhile).
    if (areaTask_.Active()) return;
    if (const std::optional<int> last = ZoomRangeEnd()) {
      if (*last < StrToInt(S(zoomEdit_->text()))) {
        ShowMessage(Tr("MainWindow", kZoomOrderMessage));
        return;
      }
      ReloadJobSettings(settings_);
      const SetPlan plan = PlanSet(Fields(), StrToInt(S(zoomEdit_->text())), *last);
      StartPlanning(plan, !SetOnDisk(plan));
      return;
    }
    // A new job on a shape is estimated and asked about first; one on disk goes on as ever.
    if (shape_ && CurrentProjectPath().empty()) {
      ReloadJobSettings(settings_);
      StartPlanning(SetPlan{"", {{0, Fields()}}}, true);
      return;
    }
    // A new rectangle starts unasked, unless its tiles may not fit: then the estimate tells.
    if (!shape_ && CurrentProjectPath().empty() && MayNotFit()) {
      ReloadJobSettings(settings_);
      StartPlanning(SetPlan{"", {{0, Fields()}}}, true, false);
      return;
    }
  }
  controller_->Press();
  SyncLog();
}

std::optional<int> MainWindow::ZoomRangeEnd() const {
  const std::string to = S(zoomToEdit_->text());
  if (to.empty()) return std::nullopt;
  const int first = StrToInt(S(zoomEdit_->text()));
  const int last = StrToInt(to);
  if (last == first) return std::nullopt;
  return last;
}

bool MainWindow::MayNotFit() const {
  // Fields the job refuses are left to its own check and message.
  try {
    std::string folder;
    // The zoom names a level of the chosen source's grid.
    const Result<PreparedJob> prep = PrepareJob(Fields(), &folder, nullptr, TileSourceOf(settings_).Grid);
    if (!prep) return false;
    EstimateRequest counted;
    counted.Folder = folder;
    counted.Jobs.push_back(*prep);
    return MayExceedFreeSpace(CountJobTiles(counted));
  } catch (const std::exception&) {
    return false;
  }
}

void MainWindow::StartPlanning(const SetPlan& plan, bool isNew, bool askAlways) {
  pendingPlan_ = plan;
  pendingNew_ = isNew;
  pendingAskAlways_ = askAlways;
  pendingShape_ = shape_;
  std::vector<JobFields> fields;
  for (const PlannedZoom& m : plan.Members) fields.push_back(m.Fields);
  const Estimator estimate = isNew ? estimator_ : Estimator();
  // Asked as the workers will ask: the same source, proxy and pause.
  EstimateRequest asked;
  asked.Source = TileSourceOf(settings_);
  asked.Proxy = ProxyOf(settings_);
  asked.SleepSeconds = settings_.SleepSeconds;
  const std::shared_ptr<const AreaShape> shape = shape_;
  const std::shared_ptr<const std::atomic<bool>> stop = planTask_.SharedCancelFlag();
  planTask_.Start(
      [fields, estimate, asked, shape, stop]() -> Planned {
        Planned p;
        try {
          EstimateRequest request = asked;
          for (const JobFields& f : fields) {
            std::string savePath;
            Result<PreparedJob> prep = PrepareJob(f, &savePath, shape, asked.Source.Grid);
            if (!prep) {
              p.Message = prep.error().Message;
              return p;
            }
            request.Folder = savePath;
            p.Jobs.push_back(*prep);
            request.Jobs.push_back(std::move(*prep));
            if (stop->load()) return p;
          }
          if (estimate) p.ToSample = std::move(request);
        } catch (const std::exception& e) {
          p.Error = e.what();
        }
        return p;
      },
      [this](const Planned& p) { Guard([&] { OnPlanned(p); }); });
  statusText_->setText(QTr("MainWindow", kEstimating));
  StateChanged();
}

void MainWindow::SamplePlanned(const Planned& prepared) {
  statusText_->setText(QTr("MainWindow", kEstimating) + " " + U(CountLines(CountJobTiles(*prepared.ToSample)).back()));
  const Estimator estimate = estimator_;
  const std::shared_ptr<const std::atomic<bool>> stop = planTask_.SharedCancelFlag();
  planTask_.Start(
      [prepared, estimate, stop]() -> Planned {
        Planned p = prepared;
        p.ToSample.reset();
        try {
          p.Estimate = estimate(*prepared.ToSample, stop.get());
        } catch (const std::exception& e) {
          p.Error = e.what();
        }
        return p;
      },
      [this](const Planned& p) { Guard([&] { OnPlanned(p); }); });
  StateChanged();
}

void MainWindow::OnPlanned(const Planned& p) {
  // Prepared: the counts are known at once, the sample's size follows.
  if (p.ToSample && p.Error.empty() && p.Message.empty()) {
    SamplePlanned(p);
    return;
  }
  statusText_->setText(QTr("AppInfo", kStatusText));
  StateChanged();
  if (!p.Error.empty()) {
    ShowError(p.Error);
    return;
  }
  const TileSource source = TileSourceOf(settings_);
  // A source that cannot name tiles says so first, as a single job's start does.
  if (const auto problem = TileSourceProblem(source); problem && (pendingNew_ || !p.Message.empty())) {
    ShowMessage(*problem);
    return;
  }
  if (!p.Message.empty()) {
    ShowMessage(p.Message);
    return;
  }
  const bool isSet = !pendingPlan_.SetPath.empty();
  if (pendingNew_) {
    for (const PreparedJob& job : p.Jobs)
      if (const auto problem = ZoomProblem(source, job.Zoom)) {
        ShowMessage(*problem);
        return;
      }
    // A single job's start asks this itself.
    if (const auto bounds = ChosenSourceBounds(settings_);
        isSet && bounds && !JobMeetsBounds(p.Jobs.front(), *bounds) &&
        !Confirm(OutsideBoundsQuestion(*bounds)))
      return;
    if (p.Estimate && (pendingAskAlways_ || p.Estimate->ExceedsFreeSpace()) &&
        !Confirm(EstimateQuestion(*p.Estimate)))
      return;
  }
  if (!isSet) {
    controller_->Press();
    SyncLog();
    return;
  }
  if (pendingNew_) WriteSetFiles(settings_, pendingPlan_, p.Jobs);
  const std::vector<std::string> paths = pendingPlan_.ProjectPaths();
  std::vector<SetMember> members;
  for (size_t i = 0; i < p.Jobs.size() && i < paths.size(); ++i) members.push_back({paths[i], p.Jobs[i].TileCount});
  set_.emplace(SetUnderWay{pendingPlan_, SetRun(std::move(members)), pendingShape_});
  ++setSerial_;
  StartMember();
}

void MainWindow::StartMember() {
  PressOutcome pressed;
  try {
    pressed = controller_->Press();
  } catch (...) {
    EndSet("");
    throw;
  }
  SyncLog();
  // Running: its end comes to ShowEnd.
  if (controller_->state() != JobController::State::Idle) return;
  // Nothing to fetch goes on; refused or declined ends the set (the controller has said why).
  MemberEnd end;
  end.NothingToFetch = pressed.What == PressOutcome::Kind::NothingToFetch;
  if (set_->Run.Ended(end)) NextMember();
  else EndSet("");
}

void MainWindow::NextMember() {
  if (set_->Run.Finished()) {
    EndSet(set_->Run.AnyRun() ? CompletionMessage(set_->Run.Tally()) : Tr("JobOutcome", kNothingToFetch));
    return;
  }
  // After the finish of the run before has returned.
  QTimer::singleShot(0, this, [this, serial = setSerial_] {
    Guard([&] {
      if (set_ && serial == setSerial_ && controller_->state() == JobController::State::Idle) StartMember();
    });
  });
}

void MainWindow::EndSet(const std::string& box) {
  if (!set_) return;
  const RunTally tally = set_->Run.Tally();
  const bool ran = set_->Run.AnyRun();
  set_.reset();
  progressTimer_->stop();
  StateChanged();
  if (ran) statusText_->setText(U(RunSummaryLine(tally)));
  if (!box.empty()) ShowMessage(box);
}

void MainWindow::ShowEnd(const RunEnd& run) {
  if (!set_) {
    ShowMessage(run.Text());
    return;
  }
  MemberEnd end;
  end.Ran = true;
  end.Saved = run.Saved;
  end.Run = controller_->LastRun();
  if (set_->Run.Ended(end)) {
    NextMember();
    return;
  }
  // The projects not reached are left whole (the runner counts them).
  EndSet(run.Saved ? CompletionMessage(set_->Run.Tally()) : run.Text());
}

std::shared_ptr<const AreaShape> MainWindow::Shape() const { return set_ ? set_->Shape : shape_; }

}  // namespace quorvane
