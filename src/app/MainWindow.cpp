#include "app/MainWindow.h"

#include "ui/QtText.h"
#include "ui/AppInfo.h"
#include "app/MainWindowPlaces.h"
#include "app/MapDataNotice.h"
#include "ui/FormControls.h"
#include "ui/LogView.h"
#include "app/AboutDialog.h"
#include "app/OptionsDialog.h"
#include "tools/ConvertDialog.h"
#include "tools/SingleTileDialog.h"
#include "tools/ProjectTidy.h"
#include "tools/RefreshDialog.h"
#include "tools/RepairDialog.h"
#include "tools/TileSourcesDialog.h"
#include "ui/UiSeam.h"
#include "ui/UpDownArrows.h"
#include "job/JobProgress.h"
#include "project/ProjectFile.h"
#include "project/ProjectOpen.h"
#include "project/KeptSource.h"
#include "project/ProjectSet.h"
#include "project/ProjectShape.h"
#include "area/AreaFile.h"
#include "tiles/TileAddress.h"
#include "settings/ProgramFiles.h"
#include "settings/TileSource.h"
#include "platform/Convert.h"
#include "platform/FileRead.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// The area row's name when the area is the rectangle of the coordinates.
constexpr const char* kNoAreaFile = "無 (矩形)";
constexpr const char* kAreaFilter =
    "範圍檔 (*.geojson *.json *.kml *.kmz *.gpx *.shp *.gpkg *.fgb);;所有檔案 (*)";
constexpr const char* kProjectFilter = "VEXA 工程或專案組(*.vexa *.vexaset)";

}  // namespace

MainWindow::MainWindow(UiSeam& seam, std::string programFolder)
    : seam_(seam), programFolder_(std::move(programFolder)) {
  setWindowTitle(kMainCaption);
  setWindowIcon(QIcon(U(programFolder_ + "icons/quorvane.png")));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(FormFont("細明體", 13));
  BuildControls();
  BuildMenu();
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  controller_ = std::make_unique<JobController>(settings_, *this);
  estimator_ = [](const EstimateRequest& request, const std::atomic<bool>* stop) {
    return EstimateJob(request, stop);
  };
  logTimer_ = new QTimer(this);
  logTimer_->setInterval(100);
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

void MainWindow::BuildControls() {
  using namespace places;
  const auto edit = [](QWidget* parent, const Place& p, const char* text = "") {
    return MakeEdit(parent, QString::fromUtf8(text), p.X, p.Y, p.Width, p.Height);
  };
  auto* client = new QWidget(this);
  client->setFixedSize(kClient.Width, kClient.Height);
  setCentralWidget(client);

  // The captions and frames below are placed once and never read again.
  auto* jobPanel = new QWidget(client);
  jobPanel->setGeometry(0, 0, 496, 285);
  MakeLabel(jobPanel, "專案名稱:", 16, 18);
  projectNameEdit_ = edit(jobPanel, kProjectNameEdit, "NewProject.vexa");
  openProjectButton_ = MakeButton(jobPanel, "開啟舊檔專案 ...", 360, 16, 123, 25);

  auto* areaBox = new QGroupBox(jobPanel);
  areaBox->setGeometry(kAreaBox.X, kAreaBox.Y, kAreaBox.Width, kAreaBox.Height);
  MakeLabel(areaBox, "左經度:", 8, 16);
  leftLongitudeEdit_ = edit(areaBox, Within(kLeftLongitudeEdit, kAreaBox));
  MakeLabel(areaBox, "右經度:", 247, 16);
  rightLongitudeEdit_ = edit(areaBox, Within(kRightLongitudeEdit, kAreaBox));
  MakeLabel(areaBox, "上緯度:", 8, 45);
  topLatitudeEdit_ = edit(areaBox, Within(kTopLatitudeEdit, kAreaBox));
  MakeLabel(areaBox, "下緯度:", 247, 45);
  bottomLatitudeEdit_ = edit(areaBox, Within(kBottomLatitudeEdit, kAreaBox));
  MakeLabel(areaBox, "縮放:", 8, 74);
  zoomEdit_ = MakeEdit(areaBox, "13", 99, 74, 40, 21);
  // Typed digits too; the range is checked when Download is pressed, as for the arrows' bounds.
  zoomEdit_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), zoomEdit_));
  zoomArrows_ = new UpDownArrows(zoomEdit_, 1, 19, areaBox);
  zoomArrows_->setGeometry(99 + 40, 74, 16, 21);
  // Empty, or the first zoom again, for one zoom.
  MakeLabel(areaBox, "到", 162, 76);
  zoomToEdit_ = MakeEdit(areaBox, "", 178, 74, 40, 21);
  zoomToEdit_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), zoomToEdit_));
  zoomToArrows_ = new UpDownArrows(zoomToEdit_, 1, 19, areaBox);
  zoomToArrows_->setGeometry(178 + 40, 74, 16, 21);
  MakeLabel(areaBox, "執行緒數:", 248, 72);
  threadCountEdit_ = MakeEdit(areaBox, "1", 345, 72, 94, 21);
  threadCountEdit_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), threadCountEdit_));
  threadCountArrows_ = new UpDownArrows(threadCountEdit_, 1, 64, areaBox);
  threadCountArrows_->setGeometry(345 + 94, 72, 16, 21);
  MakeLabel(areaBox, "儲存檔案路徑:", 8, 106);
  saveFolderEdit_ = MakeEdit(areaBox, "", 99, 106, 302, 21);
  chooseFolderButton_ = MakeButton(areaBox, "...", 411, 106, 38, 25);
  chooseFolderButton_->setToolTip(QString::fromUtf8("點擊選取路徑"));
  MakeLabel(areaBox, "範圍檔:", 8, 140);
  areaNameLabel_ = MakeLabel(areaBox, kNoAreaFile, 99, 140);
  areaNameLabel_->setFixedWidth(140);
  MakeLabel(areaBox, "緩衝(公尺):", 248, 140);
  bufferEdit_ = MakeEdit(areaBox, "", 330, 138, 44, 21);
  bufferEdit_->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]{0,7}(\\.[0-9]{0,3})?"), bufferEdit_));
  bufferEdit_->setToolTip(QString::fromUtf8("線 (軌跡) 或點的範圍: 離它們多少公尺以內"));
  importAreaButton_ = MakeButton(areaBox, "匯入...", 378, 136, 48, 25);
  importAreaButton_->setToolTip(QString::fromUtf8("從 GeoJSON, KML, KMZ, GPX, Shapefile 或 GeoPackage 匯入範圍"));
  clearAreaButton_ = MakeButton(areaBox, "清除", 428, 136, 38, 25);
  clearAreaButton_->setToolTip(QString::fromUtf8("回到經緯度的矩形範圍"));

  QPalette green;
  green.setColor(QPalette::WindowText, Qt::darkGreen);
  tileRangeLabel_ = MakeLabel(jobPanel, "MinxyMaxxy", 16, 237);
  tileCountLabel_ = MakeLabel(jobPanel, "totaoimages", 15, 258);
  projectSourceLabel_ = MakeLabel(jobPanel, "", 16, 222);
  projectSourceLabel_->setFont(FormFont("Tahoma", 11));
  projectSourceLabel_->setMinimumWidth(460);
  for (QLabel* l : {tileRangeLabel_, tileCountLabel_}) {
    l->setFont(FormFont("Tahoma", 11));
    l->setPalette(green);
    l->setMinimumWidth(330);
  }
  downloadButton_ = MakeButton(jobPanel, kDownloadCaption, kDownloadButton.X, kDownloadButton.Y,
                               kDownloadButton.Width, kDownloadButton.Height);

  logView_ = new LogView(JobLog::kKeptLines, client);
  logView_->setGeometry(0, 285, 496, 149);
  logView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  logView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  logView_->setFont(FormFont("Tahoma", 13));
  QPalette logText = logView_->palette();
  logText.setColor(QPalette::Text, Qt::darkGreen);
  logView_->setPalette(logText);

  statusText_ = new QLabel(QString::fromUtf8(kStatusText));
  statusBar()->addWidget(statusText_, 1);
  mapDataNotice_ = new MapDataNotice(programFolder_);
  statusBar()->addPermanentWidget(mapDataNotice_);
  // Each second while a job runs: how far it has come.
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(1000);
  connect(progressTimer_, &QTimer::timeout, this, [this] { ShowProgress(); });
  statusBar()->setSizeGripEnabled(false);
  statusBar()->setFixedHeight(kStatusBar.Height);

  connect(downloadButton_, &QPushButton::clicked, this,
          [this] { Guard([this] { downloadOrStop(); }); });
  connect(chooseFolderButton_, &QPushButton::clicked, this,
          [this] { Guard([this] { chooseFolder(); }); });
  connect(openProjectButton_, &QPushButton::clicked, this,
          [this] { Guard([this] { openProject(); }); });
  connect(importAreaButton_, &QPushButton::clicked, this, [this] { Guard([this] { importArea(); }); });
  connect(clearAreaButton_, &QPushButton::clicked, this, [this] { Guard([this] { clearArea(); }); });
  // A coordinate typed by hand makes the area the rectangle again, whatever file is being read.
  for (QLineEdit* edit : {leftLongitudeEdit_, rightLongitudeEdit_, topLatitudeEdit_, bottomLatitudeEdit_})
    connect(edit, &QLineEdit::textEdited, this, [this] {
      if (shape_ || areaTask_.Active()) clearArea();
    });
  // Another buffer reads the file again (the one being read, when a read is under way).
  connect(bufferEdit_, &QLineEdit::editingFinished, this, [this] {
    Guard([this] {
      const double metres = ReadCoordinate(S(bufferEdit_->text())).value_or(0);
      if (areaTask_.Active()) {
        if (metres == areaAsked_.Metres) return;
        AreaRead again = areaAsked_;
        again.OfProject = false;  // grown by a buffer: no longer the project's own area
        StartAreaRead(std::move(again));
      } else if (!areaFile_.empty() && metres != areaBuffer_) {
        LoadArea(areaFile_, areaLayer_);
      }
    });
  });
}

void MainWindow::BuildMenu() {
  const auto item = [this](QMenu* menu, const char* caption, void (MainWindow::*handler)(),
                           QKeySequence keys = {}) {
    QAction* a = menu->addAction(MenuText(caption));
    a->setShortcut(keys);
    connect(a, &QAction::triggered, this, [this, handler] { Guard([=, this] { (this->*handler)(); }); });
    return a;
  };
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(QString::fromUtf8("檔案(&F)"));
  openProjectAction_ = item(file, "開啟舊檔專案...&", &MainWindow::openProject,
                            QKeySequence(Qt::CTRL | Qt::Key_O));
  importAreaAction_ = item(file, "匯入範圍...&", &MainWindow::importArea);
  clearAreaAction_ = item(file, "清除範圍&", &MainWindow::clearArea);
  repairProjectAction_ = item(file, "修復專案...&", &MainWindow::repairProject);
  refreshProjectAction_ = item(file, "更新專案...&", &MainWindow::refreshProject);
  tidyProjectAction_ = item(file, "整理專案...&", &MainWindow::tidyProject);
  file->addSeparator();
  exitAction_ = item(file, "結束&", &MainWindow::exitProgram);
  QMenu* options = bar->addMenu(QString::fromUtf8("選項(&O)"));
  optionsAction_ = item(options, "選項...&", &MainWindow::showOptions);
  tileSourcesAction_ = item(options, "圖源...&", &MainWindow::showTileSources);
  QMenu* tools = bar->addMenu(QString::fromUtf8("工具(&T)"));
  convertAction_ = item(tools, "轉換 \"度,分,秒\"  為 \"度\"...&", &MainWindow::showConverter);
  tools->addSeparator();
  viewLogAction_ = item(tools, "現在檢視日誌&", &MainWindow::viewLog, QKeySequence(Qt::Key_F12));
  tools->addSeparator();
  mapViewerAction_ = item(tools, "衛星圖片檢視器&", &MainWindow::startMapViewer);
  tools->addSeparator();
  combineImagesAction_ = item(tools, "合併圖像...&", &MainWindow::startCombiner);
  tools->addSeparator();
  singleTileAction_ = item(tools, "下載單個圖片...&", &MainWindow::showSingleTileDialog);
  QMenu* help = bar->addMenu(QString::fromUtf8("說明(&H)"));
  userManualAction_ = item(help, "使用者手冊&", &MainWindow::openUserManual);
  homePageAction_ = item(help, "首頁&", &MainWindow::openHomePage);
  help->addSeparator();
  aboutAction_ = item(help, "關於...&", &MainWindow::showAbout);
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

void MainWindow::closeEvent(QCloseEvent* e) {
  // Closing asks nothing and saves nothing; running workers end with the process.
  e->accept();
  QApplication::quit();
}

void MainWindow::applyStartupSettings() {
  settings_.HomePageUrl = kHomePageUrl;
  settings_.SettingsPath = SettingsFilePath(programFolder_);
  settings_.HelpPath = programFolder_ + "help/help.html";
  settings_.MailtoUrl = kMailtoUrl;
  tileRangeLabel_->setText("");
  tileCountLabel_->setText("");
  projectSourceLabel_->setText("");
  LoadStartupSettings(settings_);
  saveFolderEdit_->setText(U(settings_.DefaultPath));
  zoomEdit_->setText(QString::number(settings_.DefaultZoom));
  threadCountEdit_->setText(QString::number(settings_.DefaultThreadCount));
}

void MainWindow::downloadOrStop() {
  // Stop while the estimate is made: nothing has been written.
  if (planTask_.Active()) {
    planTask_.Abandon();
    statusText_->setText(U(kStatusText));
    StateChanged();
    return;
  }
  // Stop between two projects of a range.
  if (set_ && controller_->state() == JobController::State::Idle) {
    set_->Tally.Stopped = true;
    for (size_t k = set_->Index + 1; k < set_->Counts.size(); ++k) set_->Tally.Left += set_->Counts[k];
    EndSet(CompletionMessage(set_->Tally));
    return;
  }
  if (controller_->state() == JobController::State::Idle) {
    // The area is not known until its file is read (the button waits disabled meanwhile).
    if (areaTask_.Active()) return;
    if (const std::optional<int> last = ZoomRangeEnd()) {
      if (*last < StrToInt(S(zoomEdit_->text()))) {
        ShowMessage(kZoomOrderMessage);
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
    const Result<PreparedJob> prep = PrepareJob(Fields(), &folder);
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
            Result<PreparedJob> prep = PrepareJob(f, &savePath, shape);
            if (!prep) {
              p.Message = prep.error().Message;
              return p;
            }
            request.Folder = savePath;
            p.Jobs.push_back(*prep);
            request.Jobs.push_back(std::move(*prep));
            if (stop->load()) return p;
          }
          if (estimate) p.Estimate = estimate(request, stop.get());
        } catch (const std::exception& e) {
          p.Error = e.what();
        }
        return p;
      },
      [this](const Planned& p) { Guard([&] { OnPlanned(p); }); });
  statusText_->setText(U(kEstimating));
  StateChanged();
}

void MainWindow::OnPlanned(const Planned& p) {
  statusText_->setText(U(kStatusText));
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
        isSet && bounds && !RangeMeetsBounds(p.Jobs.front().Range, p.Jobs.front().Zoom, *bounds) &&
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
  set_.emplace();
  set_->Plan = pendingPlan_;
  set_->Shape = pendingShape_;
  for (const PreparedJob& job : p.Jobs) {
    set_->Counts.push_back(job.TileCount);
    set_->Total += job.TileCount;
  }
  ++setSerial_;
  StartMember(0);
}

void MainWindow::StartMember(size_t index) {
  set_->Index = index;
  set_->NothingHere = false;
  try {
    controller_->Press();
  } catch (...) {
    EndSet("");
    throw;
  }
  SyncLog();
  if (controller_->state() != JobController::State::Idle) {
    set_->AnyRun = true;
    return;
  }
  if (set_->NothingHere) {
    set_->DoneBefore += set_->Counts[index];
    NextMember();
    return;
  }
  // Refused or declined: the controller has said why.
  EndSet("");
}

void MainWindow::NextMember() {
  if (set_->Index + 1 >= set_->Plan.Members.size()) {
    EndSet(set_->AnyRun ? CompletionMessage(set_->Tally) : kNothingToFetch);
    return;
  }
  // After the finish of the run before has returned.
  QTimer::singleShot(0, this, [this, serial = setSerial_] {
    Guard([&] {
      if (set_ && serial == setSerial_ && controller_->state() == JobController::State::Idle)
        StartMember(set_->Index + 1);
    });
  });
}

void MainWindow::EndSet(const std::string& box) {
  if (!set_) return;
  const RunTally tally = set_->Tally;
  const bool ran = set_->AnyRun;
  set_.reset();
  progressTimer_->stop();
  StateChanged();
  if (ran) statusText_->setText(U(RunSummaryLine(tally)));
  if (!box.empty()) ShowMessage(box);
}

void MainWindow::ShowEnd(const RunEnd& end) {
  if (!set_) {
    ShowMessage(end.Text());
    return;
  }
  const RunTally& run = controller_->LastRun();
  AddRun(set_->Tally, run);
  const bool goOn = end.Saved && !run.Stopped && run.NoAnswer.empty() && !run.AllRefused();
  if (goOn) {
    set_->DoneBefore += set_->Counts[set_->Index];
    NextMember();
    return;
  }
  // The projects not reached are left whole.
  for (size_t k = set_->Index + 1; k < set_->Counts.size(); ++k) set_->Tally.Left += set_->Counts[k];
  EndSet(end.Saved ? CompletionMessage(set_->Tally) : end.Text());
}

std::shared_ptr<const AreaShape> MainWindow::Shape() const { return set_ ? set_->Shape : shape_; }

void MainWindow::importArea() {
  const QString path =
      seam_.ChooseOpenFile(this, QString::fromUtf8("匯入範圍:"), QString::fromUtf8(kAreaFilter), StartFolder());
  if (path.isEmpty()) return;
  AreaRead asked;
  asked.Path = S(path);
  asked.ChooseLayer = true;
  StartAreaRead(std::move(asked));
}

void MainWindow::LoadArea(const std::string& path, const std::string& layer) {
  AreaRead asked;
  asked.Path = path;
  asked.Layer = layer;
  StartAreaRead(std::move(asked));
}

void MainWindow::StartAreaRead(AreaRead asked) {
  if (!asked.OfProject) {
    const double metres = ReadCoordinate(S(bufferEdit_->text())).value_or(0);
    asked.Metres = std::isfinite(metres) ? metres : 0;
  }
  // A read under way is superseded: it ends on its own and its result is dropped.
  areaTask_.Abandon();
  areaAsked_ = asked;
  areaTask_.Start(
      [asked]() -> AreaRead {
        AreaRead r = asked;
        try {
          // Listing the layers opens the file too: one read when it has a single one.
          if (r.ChooseLayer) {
            const Result<std::vector<std::string>> layers = AreaFileLayers(r.Path);
            if (!layers) {
              r.Message = layers.error().Message;
              return r;
            }
            if (layers->size() > 1) {
              r.Layers = *layers;
              return r;
            }
          }
          const Result<AreaShape> read = ReadAreaFile(r.Path, {r.Layer, r.Metres});
          if (read) r.Shape = std::make_shared<const AreaShape>(*read);
          else r.Message = read.error().Message;
        } catch (const std::exception& e) {
          r.Message = e.what();
        }
        return r;
      },
      [this](const AreaRead& read) { Guard([&] { OnAreaRead(read); }); });
  if (controller_->state() == JobController::State::Idle && !set_ && !planTask_.Active()) {
    if (statusText_->text() != U(kReadingArea)) statusBeforeRead_ = S(statusText_->text());
    statusText_->setText(U(kReadingArea));
  }
  StateChanged();
}

void MainWindow::EndAreaReadStatus() {
  // The status bar goes back to what it showed (or to the count that came meanwhile).
  if (statusText_->text() == U(kReadingArea)) statusText_->setText(U(statusBeforeRead_));
  StateChanged();
}

void MainWindow::StopAreaRead() {
  if (!areaTask_.Active()) return;
  areaTask_.Abandon();
  EndAreaReadStatus();
}

void MainWindow::OnAreaRead(const AreaRead& read) {
  EndAreaReadStatus();
  if (!read.Layers.empty()) {
    QStringList items;
    for (const std::string& name : read.Layers) items << U(name);
    const QString chosen = seam_.ChooseItem(this, QString::fromUtf8("選擇圖層"),
                                            QString::fromUtf8("這個檔案有數個圖層, 範圍用哪一個?"), items);
    if (!chosen.isEmpty()) LoadArea(read.Path, S(chosen));
    return;
  }
  if (!read.Shape) {
    ShowMessage(read.Message);
    return;
  }
  shape_ = read.Shape;
  areaFile_ = read.Path;
  areaLayer_ = read.Layer;
  areaBuffer_ = read.Metres;
  ShowAreaName(read.Path, read.Layer);
  if (read.OfProject) return;
  // The rectangle of the fields is the shape's box: the tiles a new job walks.
  const AreaBox box = shape_->Bounds();
  leftLongitudeEdit_->setText(U(CoordinateText(box.West)));
  rightLongitudeEdit_->setText(U(CoordinateText(box.East)));
  topLatitudeEdit_->setText(U(CoordinateText(box.North)));
  bottomLatitudeEdit_->setText(U(CoordinateText(box.South)));
}

void MainWindow::ShowAreaName(const std::string& path, const std::string& layer) {
  const QString name = U(ExtractFileName(path) + (layer.empty() ? "" : " (" + layer + ")"));
  areaNameLabel_->setText(areaNameLabel_->fontMetrics().elidedText(name, Qt::ElideMiddle, areaNameLabel_->width()));
  areaNameLabel_->setToolTip(U(path));
}

void MainWindow::clearArea() {
  StopAreaRead();
  shape_.reset();
  areaFile_.clear();
  areaLayer_.clear();
  areaBuffer_ = 0;
  areaNameLabel_->setText(QString::fromUtf8(kNoAreaFile));
  areaNameLabel_->setToolTip("");
}

void MainWindow::LoadProjectShape(const std::string& projectPath) {
  clearArea();
  const std::string shapePath = ProjectShapePath(projectPath);
  if (shapePath.empty()) return;
  // The copy beside the project is its area as it was made: no buffer again.
  bufferEdit_->clear();
  AreaRead asked;
  asked.Path = shapePath;
  asked.OfProject = true;
  StartAreaRead(std::move(asked));
}

void MainWindow::chooseFolder() {
  const QString folder = seam_.ChooseFolder(this, QString::fromUtf8("選取儲存路徑"), saveFolderEdit_->text());
  if (!folder.isEmpty()) saveFolderEdit_->setText(folder);
}

QString MainWindow::StartFolder() const {
  // A folder not made yet (the job makes it) has nothing to show: the default one then.
  const QString typed = saveFolderEdit_->text();
  return !typed.isEmpty() && DirectoryExists(S(typed)) ? typed : U(settings_.DefaultPath);
}

void MainWindow::openProject() {
  const QString path = seam_.ChooseOpenFile(this, QString::fromUtf8("開啟工程檔案:"),
                                            QString::fromUtf8(kProjectFilter), StartFolder());
  if (!path.isEmpty()) OpenProjectFile(S(path));
}

std::string MainWindow::CurrentProjectPath() const {
  std::string folder = S(saveFolderEdit_->text());
  if (folder.empty() || projectNameEdit_->text().isEmpty()) return {};
  if (folder.back() != '/') folder += '/';
  const std::string path = DeriveNames(folder, S(projectNameEdit_->text())).ProjectPath();
  return FileExists(path) ? path : std::string();
}

HandOff MainWindow::TakeHandedProject(const std::string& path) {
  if (controller_->state() != JobController::State::Idle || set_ || planTask_.Active()) return HandOff::Busy;
  // The sender must not claim a project this window cannot open.
  const std::string problem =
      IsSetFile(path) ? ReadProjectSet(path).error().Message : OpenProject(path).error().Message;
  // Opened after the answer has gone: a box saying why must not keep the other window
  // waiting.
  QTimer::singleShot(0, this, [this, path, problem] {
    if (problem.empty()) Guard([&] { OpenProjectFile(path); });
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    if (!problem.empty()) ShowMessage(problem);
  });
  return problem.empty() ? HandOff::Taken : HandOff::Refused;
}

void MainWindow::ShowOpenedFields(const JobFields& f, const std::string& lastZoom) {
  leftLongitudeEdit_->setText(U(f.Left));
  rightLongitudeEdit_->setText(U(f.Right));
  topLatitudeEdit_->setText(U(f.Top));
  bottomLatitudeEdit_->setText(U(f.Bottom));
  zoomEdit_->setText(U(f.Zoom));
  zoomToEdit_->setText(U(lastZoom));
  threadCountEdit_->setText(U(f.Threads));
  saveFolderEdit_->setText(U(f.Folder));
  projectNameEdit_->setText(U(f.Project));
  // Nothing of the project shown before stays beside this one's fields.
  if (controller_->state() == JobController::State::Idle && !set_) {
    tileRangeLabel_->setText("");
    tileCountLabel_->setText("");
    logView_->Clear();
  }
}

void MainWindow::OpenProjectFile(const std::string& path) {
  if (IsSetFile(path)) {
    OpenSetFile(path);
    return;
  }
  std::string bytes;
  if (ReadRegularFile(path, bytes, kMaxProjectFileBytes) != ReadResult::Ok) {
    ShowMessage("無法開啟專案檔案:\n" + path);
    return;
  }
  ShowOpenedFields(ReadProjectFields(path, settings_.DefaultZoom, settings_.DefaultThreadCount), "");
  ShowProjectSource(path);
  LoadProjectShape(path);
  CountProjectTiles(path);
}

void MainWindow::OpenSetFile(const std::string& path) {
  const Result<OpenedSet> opened = ReadSetFields(path, settings_.DefaultZoom, settings_.DefaultThreadCount);
  if (!opened) {
    ShowMessage(opened.error().Message);
    return;
  }
  ShowOpenedFields(opened->Fields, opened->LastZoom);
  countTask_.Abandon();
  statusText_->setText(U(kStatusText));
  ShowProjectSource(opened->FirstProject);
  LoadProjectShape(opened->FirstProject);
}

void MainWindow::ShowProjectSource(const std::string& projectPath) {
  projectSourceLabel_->setText(U(ProjectSourceLabel(ReadProjectSource(projectPath), settings_)));
}

bool MainWindow::ConfirmSourceChoice(const NamedTileSource& chosen) {
  const std::string path = CurrentProjectPath();
  if (path.empty()) return true;
  const std::optional<KeptSource> kept = ReadProjectSource(path);
  if (!kept) return true;
  const KeptSource next{chosen.Name, AddressWithoutCredentials(chosen.Address), chosen.Subdomains,
                           chosen.UserAgent, chosen.Referer, chosen.Format, chosen.MatrixIds, chosen.Attribution};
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

void MainWindow::CountProjectTiles(const std::string& path) {
  const std::string blankPath = BlankTilePath(programFolder_);
  // Reading a shape may take seconds: an older count is left to end by itself.
  countTask_.Abandon();
  const std::shared_ptr<const std::atomic<bool>> stop = countTask_.SharedCancelFlag();
  countTask_.Start(
      [path, blankPath, stop]() -> std::string {
        try {
          const Result<ProjectInfo> opening = OpenProject(path);
          if (!opening) return {};
          const ProjectInfo& p = *opening;
          // Tiles outside a project's shape are none of its own, missing or not.
          const Result<std::shared_ptr<const TileCoverage>> coverage = LoadProjectCoverage(path, p.Zoom);
          if (!coverage || stop->load()) return {};
          // Without the blank picture no tile is taken for it.
          std::string blank;
          if (FileExists(blankPath)) blank = ReadFileBytes(blankPath);
          const RepairFindings f = FindBadTiles(p.Names.TileFolder(), p.Range, blank, stop.get(), false, *coverage);
          return f.Stopped ? std::string() : ProjectCountText(p.Names.ProjectFileName, f);
        } catch (const std::exception&) {
          return {};  // the status bar only informs; a file that cannot be read says nothing
        }
      },
      [this](const std::string& text) {
        // A job started meanwhile has the status bar; an area file being read keeps it.
        if (text.empty() || controller_->state() != JobController::State::Idle) return;
        if (areaTask_.Active() && statusText_->text() == U(kReadingArea)) statusBeforeRead_ = text;
        else statusText_->setText(U(text));
      });
}

void MainWindow::repairProject() {
  // The repair replaces tiles a running job may be writing.
  if (controller_->state() != JobController::State::Idle || set_) {
    ShowMessage("下載進行中, 請先停止下載再修復專案.");
    return;
  }
  std::string folder = S(saveFolderEdit_->text());
  std::string path = CurrentProjectPath();
  if (path.empty()) {
    const QString chosen = seam_.ChooseOpenFile(this, QString::fromUtf8("修復專案:"),
                                                QString::fromUtf8("VEXA 工程(*.vexa)"), StartFolder());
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
    ShowMessage("下載進行中, 請先停止下載再更新專案.");
    return;
  }
  const QString chosen = seam_.ChooseOpenFile(this, QString::fromUtf8("更新專案:"),
                                              QString::fromUtf8(kProjectFilter), StartFolder());
  if (chosen.isEmpty()) return;
  // The proxy and the pause as a Download press would take them.
  ReloadJobSettings(settings_);
  if (!refreshDialog_) refreshDialog_ = new RefreshDialog(seam_, settings_, this);
  refreshDialog_->Open(S(chosen));
}

void MainWindow::tidyProject() {
  // The job writes the same facts.
  if (controller_->state() != JobController::State::Idle || set_) {
    ShowMessage("下載進行中, 請先停止下載再整理專案.");
    return;
  }
  if (tidyTask_.Active()) {
    ShowMessage("正在整理專案, 請稍候.");
    return;
  }
  const QString chosen = seam_.ChooseOpenFile(this, QString::fromUtf8("整理專案:"),
                                              QString::fromUtf8(kProjectFilter), StartFolder());
  if (chosen.isEmpty()) return;
  const std::string path = S(chosen);
  std::vector<std::string> projects{path};
  if (IsSetFile(path)) {
    const Result<ProjectSet> set = ReadProjectSet(path);
    if (!set) return ShowMessage(set.error().Message);
    projects = set->ProjectPaths;
  }
  statusBar()->showMessage(QString::fromUtf8("整理中: ") + chosen);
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
  else ShowMessage("現在沒有日志檔案.    ");
}

// Both look at the project the fields name, when there is one.
void MainWindow::startMapViewer() {
  const std::string project = CurrentProjectPath();
  seam_.StartProgram(U(programFolder_ + "mapviewer"),
                     project.empty() ? QStringList() : QStringList{U(project)});
}

void MainWindow::startCombiner() {
  const std::string project = CurrentProjectPath();
  seam_.StartProgram(U(programFolder_ + "combine"),
                     project.empty() ? QStringList() : QStringList{"--open", U(project)});
}

void MainWindow::openUserManual() { OpenOrSay(settings_.HelpPath); }

void MainWindow::OpenOrSay(const std::string& path) {
  // A desktop without an opener for it: the path, so the user can open it by hand.
  if (!seam_.Open(U(path))) ShowMessage("沒有程式可以開啟這個檔案, 請自行開啟:\n" + path);
}

void MainWindow::openHomePage() { seam_.Open(U(settings_.HomePageUrl)); }

JobFields MainWindow::Fields() const {
  if (set_) return set_->Plan.Members[set_->Index].Fields;
  return {S(leftLongitudeEdit_->text()), S(rightLongitudeEdit_->text()),
          S(topLatitudeEdit_->text()),   S(bottomLatitudeEdit_->text()),
          S(zoomEdit_->text()),          S(threadCountEdit_->text()),
          S(saveFolderEdit_->text()),    S(projectNameEdit_->text())};
}

void MainWindow::NotStarted(const PressOutcome& outcome) {
  // A project of a range with nothing left to fetch: the range goes on to the next.
  if (set_ && outcome.What == PressOutcome::Kind::NothingToFetch) {
    set_->NothingHere = true;
    return;
  }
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
  downloadButton_->setText(U(busy ? kStopCaption : controller_->Caption()));
  // Download waits for the area file under way; Stop never does.
  downloadButton_->setEnabled(busy || controller_->state() != JobController::State::Idle || !areaTask_.Active());
  if (controller_->state() == JobController::State::Running) {
    countTask_.Abandon();
    // A range counts all of its projects; the range label is the project's under way.
    tileRangeLabel_->setText(U(set_ ? "縮放 " + std::to_string(set_->Plan.Members[set_->Index].Zoom) + ": " +
                                          controller_->RangeText()
                                    : controller_->RangeText()));
    tileCountLabel_->setText(U(set_ ? "總計圖片: " + IntToStr(set_->Total) + " (" +
                                          std::to_string(set_->Plan.Members.size()) + " 個縮放)"
                                    : controller_->CountText()));
    projectSourceLabel_->setText(U(SourceLogLine(controller_->RunSourceUsed(), controller_->RunSourceName())));
    tileRangeLabel_->adjustSize();
    tileCountLabel_->adjustSize();
    if (!progressTimer_->isActive()) {
      progressClock_.start();
      progressStartDone_ = (set_ ? set_->DoneBefore : 0) + controller_->TilesDone();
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
  const long long done = set_ ? set_->DoneBefore + (running ? controller_->TilesDone() : 0) : controller_->TilesDone();
  const double measured = seconds > 0.5 ? double(done - progressStartDone_) / seconds : 0;
  // The first tiles come at once whatever the rate: the time left trusts the rate when it is
  // the limit.
  const double perSecond = ExpectedRate(measured, controller_->RunSourceUsed().RequestsPerSecond());
  if (set_) {
    const long long blank = set_->Tally.Failed - set_->Tally.Kept + (running ? controller_->BlankCount() : 0);
    statusText_->setText(U(ProgressText(ExtractFileName(set_->Plan.SetPath), done, set_->Total, perSecond, blank)));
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
