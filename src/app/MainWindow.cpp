#include "app/MainWindow.h"

#include "ui/QtText.h"
#include "ui/AppInfo.h"
#include "ui/FormControls.h"
#include "ui/LogView.h"
#include "app/AboutDialog.h"
#include "app/ManualPath.h"
#include "app/OptionsDialog.h"
#include "tools/ConvertDialog.h"
#include "tools/SingleTileDialog.h"
#include "tools/ProjectTidy.h"
#include "tools/RefreshDialog.h"
#include "tools/RepairDialog.h"
#include "tools/TileSourcesDialog.h"
#include "ui/UiSeam.h"
#include "job/JobProgress.h"
#include "project/ProjectFile.h"
#include "project/ProjectOpen.h"
#include "project/KeptSource.h"
#include "project/ProjectSet.h"
#include "tiles/TileAddress.h"
#include "settings/ProgramFiles.h"
#include "settings/TileSource.h"
#include "platform/Convert.h"
#include "platform/FileRead.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "platform/Texts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

namespace quorvane {

MainWindow::MainWindow(UiSeam& seam, std::string programFolder)
    : seam_(seam), programFolder_(std::move(programFolder)) {
  setWindowTitle(kMainCaption);
  setWindowIcon(QIcon(U(programFolder_ + "icons/quorvane.png")));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(FormFont("細明體", 13));
  BuildControls();
  BuildMenu();
  // Opens at its default size, its smallest; it grows from there.
  resize(minimumSizeHint());

  controller_ = std::make_unique<JobController>(settings_, *this);
  estimator_ = [](const EstimateRequest& request, const std::atomic<bool>* stop) {
    return EstimateJob(request, stop);
  };
  logTimer_ = new QTimer(this);
  // Four times a second still reads as live: each sync lays out and repaints the log
  // window, the larger part of the window thread's work during a job.
  logTimer_->setInterval(250);
  connect(logTimer_, &QTimer::timeout, this, [this] { SyncLog(); });
  logTimer_->start();
  SyncLog();
}

// The work under way holds only its own copies: it is left to end by itself.
MainWindow::~MainWindow() {
  planTask_.Abandon();
  areaTask_.Abandon();
  countTask_.Abandon();
  tidyTask_.Abandon();
}

void MainWindow::SetDialogs(AboutDialog* about, ConvertDialog* convert, OptionsDialog* options,
                            SingleTileDialog* singleTile) {
  aboutDialog_ = about;
  convertDialog_ = convert;
  optionsDialog_ = options;
  singleTileDialog_ = singleTile;
}

void MainWindow::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowError(e.what());
  } catch (...) {
    ShowError("");
  }
}

void MainWindow::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (shown_) return;  // the start-up settings apply once
  shown_ = true;
  if (const QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
  Guard([this] { applyStartupSettings(); });
}

void MainWindow::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  // The area file's name is cut to its label's width, which follows the window's.
  if (!areaFile_.empty()) ShowAreaName(areaFile_, areaLayer_);
}

void MainWindow::closeEvent(QCloseEvent* e) {
  // Closing asks nothing and saves nothing; running workers end with the process.
  e->accept();
  QApplication::quit();
}

void MainWindow::applyStartupSettings() {
  settings_.HomePageUrl = kHomePageUrl;
  settings_.SettingsPath = SettingsFilePath(programFolder_);
  settings_.HelpPath = ManualPath(programFolder_, CurrentInterfaceLanguage());
  settings_.MailtoUrl = kMailtoUrl;
  tileRangeLabel_->setText("");
  tileCountLabel_->setText("");
  projectSourceLabel_->setText("");
  LoadStartupSettings(settings_);
  saveFolderEdit_->setText(U(settings_.DefaultPath));
  zoomEdit_->setText(QString::number(settings_.DefaultZoom));
  threadCountEdit_->setText(QString::number(settings_.DefaultThreadCount));
}

void MainWindow::ShowProjectSource(const std::string& projectPath) {
  projectSourceLabel_->setText(U(ProjectSourceLabel(ReadProjectSource(projectPath), settings_)));
  projectSourceLabel_->setToolTip(projectSourceLabel_->text());
}

bool MainWindow::ConfirmSourceChoice(const NamedTileSource& chosen) {
  const std::string path = CurrentProjectPath();
  if (path.empty()) return true;
  const std::optional<KeptSource> kept = ReadProjectSource(path);
  if (!kept) return true;
  const KeptSource next{chosen.Name, AddressWithoutCredentials(chosen.Address), chosen.Subdomains,
                           chosen.UserAgent, chosen.Referer, chosen.Format, chosen.MatrixIds, chosen.Attribution,
                           chosen.Grid};
  if (SameTileSource(*kept, next)) return true;
  if (!Confirm(SourceChoiceQuestion(path, *kept, next))) return false;
  const std::string line = SourceChoiceLogLine(*kept, next);
  // A running job owns its log file: the line goes through it.
  if (controller_->state() != JobController::State::Idle) {
    controller_->AddNote(line);
  } else {
    try {
      AppendLogLine(DeriveNames(ExtractFilePath(path), ExtractFileName(path)).LogPath(), line);
    } catch (const std::exception&) {
      // The note is only a note: the choice stands without it.
    }
  }
  return true;
}

void MainWindow::repairProject() {
  // The repair replaces tiles a running job may be writing.
  if (controller_->state() != JobController::State::Idle || set_) {
    ShowMessage(Tr("MainWindow", "下載進行中, 請先停止下載再修復專案."));
    return;
  }
  std::string folder = S(saveFolderEdit_->text());
  std::string path = CurrentProjectPath();
  if (path.empty()) {
    const QString chosen = seam_.ChooseOpenFile(this, QTr("MainWindow", "修復專案:"),
                                                QTr("MainWindow", "VEXA 工程(*.vexa)"), StartFolder());
    if (chosen.isEmpty()) return;
    path = S(chosen);
  }
  // The proxy and the pause as a Download press would take them.
  ReloadJobSettings(settings_);
  if (!repairDialog_) repairDialog_ = new RepairDialog(seam_, settings_, this);
  // The status bar counts the tiles on disk again once the repair has changed them.
  repairDialog_->OnFinished = [this, path](const RepairResult&) { CountProjectTiles(path); };
  repairDialog_->Start(path);
}

void MainWindow::refreshProject() {
  // A refresh replaces tiles a running job may be writing.
  if (controller_->state() != JobController::State::Idle || set_) {
    ShowMessage(Tr("MainWindow", "下載進行中, 請先停止下載再更新專案."));
    return;
  }
  const QString chosen = seam_.ChooseOpenFile(this, QTr("MainWindow", "更新專案:"),
                                              QTr("MainWindow", kProjectFilter), StartFolder());
  if (chosen.isEmpty()) return;
  // The proxy and the pause as a Download press would take them.
  ReloadJobSettings(settings_);
  if (!refreshDialog_) refreshDialog_ = new RefreshDialog(seam_, settings_, this);
  refreshDialog_->Open(S(chosen));
}

void MainWindow::tidyProject() {
  // The job writes the same facts.
  if (controller_->state() != JobController::State::Idle || set_) {
    ShowMessage(Tr("MainWindow", "下載進行中, 請先停止下載再整理專案."));
    return;
  }
  if (tidyTask_.Active()) {
    ShowMessage(Tr("MainWindow", "正在整理專案, 請稍候."));
    return;
  }
  const QString chosen = seam_.ChooseOpenFile(this, QTr("MainWindow", "整理專案:"),
                                              QTr("MainWindow", kProjectFilter), StartFolder());
  if (chosen.isEmpty()) return;
  const std::string path = S(chosen);
  std::vector<std::string> projects{path};
  if (IsSetFile(path)) {
    const Result<ProjectSet> set = ReadProjectSet(path);
    if (!set) return ShowMessage(set.error().Message);
    projects = set->ProjectPaths;
  }
  statusBar()->showMessage(QTr("MainWindow", "整理中: %1").arg(chosen));
  const std::shared_ptr<const std::atomic<bool>> stop = tidyTask_.SharedCancelFlag();
  tidyTask_.Start([projects, stop] { return TidyProjectsText(projects, stop.get()); },
                  [this](const std::string& text) {
                    statusBar()->clearMessage();
                    ShowMessage(text);
                  });
}

void MainWindow::exitProgram() { QApplication::quit(); }

void MainWindow::showOptions() {
  optionsDialog_->exec();
  // A CA file set there serves the next request of this window's tools too.
  ReloadJobSettings(settings_);
}

void MainWindow::showAbout() { aboutDialog_->exec(); }

void MainWindow::showConverter() {
  convertDialog_->show();
  convertDialog_->raise();
}

void MainWindow::showTileSources() {
  if (!tileSourcesDialog_) {
    // A test of a source looks at the middle of the area typed so far, at its zoom.
    auto place = [this] {
      TileSourcesDialog::Place p;
      double edge[4];
      QLineEdit* const edits[4] = {leftLongitudeEdit_, rightLongitudeEdit_, topLatitudeEdit_,
                                   bottomLatitudeEdit_};
      bool typed = true;
      for (int i = 0; i < 4; ++i) {
        size_t used = 0;
        edge[i] = StrToFloatC(S(edits[i]->text()), &used);
        typed = typed && used > 0;
      }
      if (typed) {
        p.Longitude = (edge[0] + edge[1]) / 2;
        p.Latitude = (edge[2] + edge[3]) / 2;
      }
      p.Zoom = StrToIntDef(S(zoomEdit_->text()), p.Zoom);
      return p;
    };
    tileSourcesDialog_ = new TileSourcesDialog(seam_, settings_, place, this);
    tileSourcesDialog_->BeforeChoose = [this](const NamedTileSource& s) { return ConfirmSourceChoice(s); };
  }
  tileSourcesDialog_->Reload();
  tileSourcesDialog_->show();
  tileSourcesDialog_->raise();
}

void MainWindow::showSingleTileDialog() {
  singleTileDialog_->show();
  singleTileDialog_->raise();
}

void MainWindow::viewLog() {
  const std::string path = controller_->LogFilePath();
  if (!path.empty() && FileExists(path)) OpenOrSay(path);
  else ShowMessage(Tr("MainWindow", "現在沒有日志檔案.    "));
}

// Both look at the project the fields name, when there is one.
void MainWindow::startMapViewer() {
  const std::string project = CurrentProjectPath();
  seam_.StartProgram(U(programFolder_ + "mapviewer"),
                     project.empty() ? QStringList() : QStringList{U(project)});
}

std::string MainWindow::RunningProjectPath() const {
  if (!set_) return CurrentProjectPath();
  JobFields f = Fields();
  if (f.Folder.empty() || f.Project.empty()) return {};
  if (f.Folder.back() != '/') f.Folder += '/';
  const std::string path = DeriveNames(f.Folder, f.Project).ProjectPath();
  return FileExists(path) ? path : std::string();
}

void MainWindow::viewProjectInViewer() {
  const std::string project = RunningProjectPath();
  if (project.empty()) return ShowMessage(Tr("MainWindow", "還沒有專案檔案: 先按「下載」或開啟一個專案."));
  seam_.StartProgram(U(programFolder_ + "mapviewer"), {U(project)});
}

void MainWindow::startCombiner() {
  const std::string project = CurrentProjectPath();
  seam_.StartProgram(U(programFolder_ + "combine"),
                     project.empty() ? QStringList() : QStringList{"--open", U(project)});
}

void MainWindow::openUserManual() { OpenOrSay(settings_.HelpPath); }

void MainWindow::OpenOrSay(const std::string& path) {
  // A desktop without an opener for it: the path, so the user can open it by hand.
  if (!seam_.Open(U(path))) ShowMessage(S(QTr("MainWindow", "沒有程式可以開啟這個檔案, 請自行開啟:\n%1").arg(U(path))));
}

void MainWindow::openHomePage() { seam_.Open(U(settings_.HomePageUrl)); }

JobFields MainWindow::Fields() const {
  if (set_) return set_->Plan.Members[std::min(set_->Run.Current(), set_->Plan.Members.size() - 1)].Fields;
  return {S(leftLongitudeEdit_->text()), S(rightLongitudeEdit_->text()),
          S(topLatitudeEdit_->text()),   S(bottomLatitudeEdit_->text()),
          S(zoomEdit_->text()),          S(threadCountEdit_->text()),
          S(saveFolderEdit_->text()),    S(projectNameEdit_->text())};
}

void MainWindow::NotStarted(const PressOutcome& outcome) {
  // A project of a range with nothing left to fetch: the range goes on to the next.
  if (set_ && outcome.What == PressOutcome::Kind::NothingToFetch) return;
  JobView::NotStarted(outcome);
}

void MainWindow::ShowMessage(const std::string& text) {
  SyncLog();
  seam_.ShowMessage(this, U(text));
}

void MainWindow::ShowError(const std::string& message) { seam_.ShowError(this, U(message)); }

bool MainWindow::Confirm(const std::string& question) { return seam_.Ask(this, U(question)); }

void MainWindow::StateChanged() {
  const bool busy = set_ || planTask_.Active();
  downloadButton_->setText(QTr("MainWindow", busy ? kStopCaption : controller_->Caption().c_str()));
  // Download waits for the area file under way; Stop never does.
  downloadButton_->setEnabled(busy || controller_->state() != JobController::State::Idle || !areaTask_.Active());
  if (controller_->state() == JobController::State::Running) {
    countTask_.Abandon();
    // A range counts all of its projects; the range label is the project's under way.
    tileRangeLabel_->setText(set_ ? QTr("MainWindow", "縮放 %1: %2")
                                          .arg(set_->Plan.Members[set_->Run.Current()].Zoom)
                                          .arg(U(controller_->RangeText()))
                                    : U(controller_->RangeText()));
    tileCountLabel_->setText(set_ ? QTr("MainWindow", "總計圖片: %1 (%2 個縮放)")
                                          .arg(U(IntToStr(set_->Run.Total())))
                                          .arg(set_->Plan.Members.size())
                                    : U(controller_->CountText()));
    projectSourceLabel_->setText(U(SourceLogLine(controller_->RunSourceUsed(), controller_->RunSourceName())));
    // Longer than their place before the download button, they are cut: whole in the tooltip.
    for (QLabel* l : {tileRangeLabel_, tileCountLabel_, projectSourceLabel_}) l->setToolTip(l->text());
    if (!progressTimer_->isActive()) {
      progressClock_.start();
      progressStartDone_ = (set_ ? set_->Run.DoneBefore() : 0) + controller_->TilesDone();
      progressTimer_->start();
      ShowProgress();
    }
  } else if (controller_->state() == JobController::State::Idle && progressTimer_->isActive() && !set_) {
    // The run's counts stay where its progress was.
    progressTimer_->stop();
    statusText_->setText(U(RunSummaryLine(controller_->LastRun())));
  }
  SyncLog();
}

void MainWindow::ShowProgress() {
  const double seconds = double(progressClock_.elapsed()) / 1000.0;
  const bool running = controller_->state() != JobController::State::Idle;
  const long long done =
      set_ ? set_->Run.DoneBefore() + (running ? controller_->TilesDone() : 0) : controller_->TilesDone();
  const double measured = seconds > 0.5 ? double(done - progressStartDone_) / seconds : 0;
  // The first tiles come at once whatever the rate: the time left trusts the rate when it is
  // the limit.
  const double perSecond = ExpectedRate(measured, controller_->RunSourceUsed().RequestsPerSecond());
  if (set_) {
    const RunTally& tally = set_->Run.Tally();
    const long long blank = tally.Failed - tally.Kept + (running ? controller_->BlankCount() : 0);
    statusText_->setText(U(ProgressText(ExtractFileName(set_->Plan.SetPath), done, set_->Run.Total(), perSecond, blank)));
    return;
  }
  statusText_->setText(U(ProgressText(controller_->Names().ProjectFileName, done, controller_->TileCount(),
                                      perSecond, controller_->BlankCount())));
}

void MainWindow::SyncLog() {
  const JobLog& log = controller_->Log();
  if (log.Generation() != shownGeneration_) {
    logView_->Clear();
    shownGeneration_ = log.Generation();
    shownLines_ = 0;
  }
  const long long added = log.LineCount() - shownLines_;
  if (added <= 0) return;
  // The window keeps as many of the newest lines as the log does, so lines beyond that
  // are never shown: a resumed log of a million lines shows its tail at once.
  const auto& recent = log.Recent();
  const size_t take = size_t(std::min<long long>(added, (long long)recent.size()));
  std::vector<QString> lines;
  lines.reserve(take);
  for (size_t i = recent.size() - take; i < recent.size(); ++i) lines.push_back(U(recent[i]));
  logView_->Append(lines);
  shownLines_ = log.LineCount();
}

}  // namespace quorvane