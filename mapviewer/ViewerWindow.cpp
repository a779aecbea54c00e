#include "ViewerWindow.h"

#include "ui/QtText.h"
#include "AgeLegend.h"
#include "AreaDraw.h"
#include "MapWidget.h"
#include "NewProjectDialog.h"
#include "StatusTexts.h"
#include "ViewMemory.h"
#include "tools/RefreshDialog.h"
#include "tools/RepairDialog.h"
#include "ui/FormControls.h"
#include "ui/ProjectHandOff.h"
#include "ui/UiSeam.h"
#include "project/JobParams.h"
#include "project/KeptSource.h"
#include "project/NewJobFiles.h"
#include "project/ProjectSet.h"
#include "area/AreaFile.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "settings/ProgramFiles.h"
#include "settings/TileSource.h"
#include "settings/TileSourceList.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QTimer>
#include <QDockWidget>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QActionGroup>
#include <QComboBox>
#include <QSignalBlocker>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvane {

namespace {

QString Utf8(const char* s) { return QString::fromUtf8(s); }
const char* const kCaption = "衛星圖片檢視器";

}  // namespace

ViewerWindow::ViewerWindow(UiSeam& seam, std::string programFolder, MapScene::Options options)
    : seam_(seam), programFolder_(std::move(programFolder)) {
  settings_.SettingsPath = SettingsFilePath(programFolder_);
  LoadStartupSettings(settings_);
  scene_ = std::make_unique<MapScene>(settings_, BlankTilePath(programFolder_), options);

  setWindowTitle(Utf8(kCaption));
  setWindowIcon(QIcon(U(programFolder_ + "icons/quorvane.png")));
  setFont(FormFont("細明體", 13));
  resize(1024, 768);

  map_ = new MapWidget(*scene_, this);
  setCentralWidget(map_);
  ageLegend_ = new AgeLegend(map_);

  zoomLabel_ = new QLabel(this);
  cursorLabel_ = new QLabel(this);
  cursorLabel_->setTextFormat(Qt::PlainText);  // a tile's ETag is the server's text
  countsLabel_ = new QLabel(this);
  messageLabel_ = new QLabel(this);
  sourceLabel_ = new QLabel(this);
  messageLabel_->setTextFormat(Qt::PlainText);
  sourceLabel_->setTextFormat(Qt::PlainText);  // a source's attribution
  statusBar()->addWidget(cursorLabel_, 1);
  statusBar()->addWidget(messageLabel_);
  statusBar()->addPermanentWidget(countsLabel_);
  statusBar()->addPermanentWidget(sourceLabel_);
  FollowSettings();
  settingsTimer_ = new QTimer(this);
  settingsTimer_->setInterval(1000);
  connect(settingsTimer_, &QTimer::timeout, this, [this] { Guard([this] { FollowSettings(); }); });
  settingsTimer_->start();

  BuildActions();
  FillSourceMenu();
  BuildPickPanel();
  saveDialog_ = new NewProjectDialog(seam_, this);
  saveDialog_->onSave = [this] { Guard([this] { SavePick(); }); };

  scene_->onChanged = [this] {
    map_->update();
    UpdateStatus();
    FollowSetZoom();
  };
  map_->onCursor = [this](QPointF p) {
    cursor_ = p;
    UpdateStatus();
  };
  map_->onLeave = [this] {
    cursor_.reset();
    UpdateStatus();
  };
  map_->onPicked = [this](std::optional<QRectF> r) { SetPick(r); };
  map_->onPolygon = [this](const AreaShape& shape) { Guard([this, shape] { SetShape(shape); }); };
  UpdateModeControls();
  UpdatePick();
  UpdateStatus();
  map_->setFocus();
  if (const std::optional<SavedView> v = ReadSavedView(settings_.SettingsPath))
    scene_->CenterOn(v->CenterX, v->CenterY, v->Zoom);
  else
    scene_->FitWorld();
}

void ViewerWindow::closeEvent(QCloseEvent* e) {
  // The next start opens where this one ends; a settings file that cannot be written keeps
  // the old view, which is no reason to keep the window open.
  const ViewGeometry& v = scene_->View();
  const QPointF centre = v.Normalized(QPointF(v.Size().width() / 2.0, v.Size().height() / 2.0));
  try {
    SaveView(settings_.SettingsPath, {std::clamp(centre.x(), 0.0, 1.0), std::clamp(centre.y(), 0.0, 1.0), v.Zoom()});
  } catch (const std::exception&) {
  }
  e->accept();
}

ViewerWindow::~ViewerWindow() {
  StopEstimate();
  StopImport();
  // The scene's loaders deliver to the window's controls until they are stopped.
  scene_->onChanged = nullptr;
  scene_.reset();
}

void ViewerWindow::BuildActions() {
  const auto make = [this](const char* text, std::function<void()> handler) {
    auto* a = new QAction(Utf8(text), this);
    connect(a, &QAction::triggered, this, [this, handler] { Guard(handler); });
    return a;
  };
  openProjectAction_ = make("開啟專案...", [this] { ChooseProject(); });
  openProjectAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  saveAsAction_ = make("另存為新專案...", [this] { OfferSavePick(); });
  exitAction_ = make("結束", [this] { close(); });
  mapModeAction_ = make("地圖模式", [this] { ShowMap(); });
  fitAction_ = make("顯示整個專案", [this] { scene_->FitProject(); });
  zoomInAction_ = make("放大", [this] { scene_->ZoomStep(1); });
  zoomInAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal));
  zoomOutAction_ = make("縮小", [this] { scene_->ZoomStep(-1); });
  zoomOutAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
  refreshAction_ = make("重新整理", [this] { scene_->Refresh(); });
  refreshAction_->setShortcut(QKeySequence(Qt::Key_F5));
  repairAction_ = make("修復專案", [this] { RepairProject(); });
  repairAction_->setToolTip(Utf8("重新下載缺少、空白和損壞的圖塊"));
  updateAction_ = make("更新", [this] { UpdateProject(); });
  updateAction_->setToolTip(Utf8("向圖源查詢已存的圖塊是否有新版, 只下載改變的圖塊"));
  downloadAction_ = make("開始下載", [this] { StartDownload(); });
  downloadAction_->setToolTip(Utf8("在主視窗開啟這個專案, 再按「下載」即可下載"));
  pickAction_ = new QAction(Utf8("選取範圍"), this);
  pickAction_->setCheckable(true);
  pickAction_->setToolTip(Utf8("拖曳地圖以選取範圍 (或按住 Shift 拖曳)"));
  connect(pickAction_, &QAction::toggled, this, [this](bool on) {
    map_->SetPickMode(on);
    if (on) drawAction_->setChecked(false);
  });
  drawAction_ = new QAction(Utf8("繪製多邊形"), this);
  drawAction_->setCheckable(true);
  drawAction_->setToolTip(Utf8("點擊地圖加入頂點, 雙擊完成; Backspace 移除最後一點, Esc 取消"));
  connect(drawAction_, &QAction::toggled, this, [this](bool on) {
    map_->SetDrawMode(on);
    if (on) pickAction_->setChecked(false);
  });
  importAction_ = make("匯入範圍檔案...", [this] { ChooseAreaFile(); });
  importAction_->setToolTip(Utf8("GeoJSON, KML, KMZ, GPX, Shapefile 或 GeoPackage 檔案中的範圍"));
  stateLayerAction_ = new QAction(Utf8("圖塊狀態"), this);
  stateLayerAction_->setCheckable(true);
  stateLayerAction_->setToolTip(Utf8("以顏色顯示每個圖塊: 綠 已存, 橙 空白, 紅 缺少, 藍灰 範圍外"));
  connect(stateLayerAction_, &QAction::toggled, this, [this](bool on) {
    scene_->SetStateLayer(on);
    if (on) ageLayerAction_->setChecked(false);
  });
  ageLayerAction_ = new QAction(Utf8("依下載時間著色"), this);
  ageLayerAction_->setCheckable(true);
  ageLayerAction_->setIconText(Utf8("下載時間"));
  ageLayerAction_->setToolTip(Utf8("以顏色顯示每個已存圖塊的下載時間: 一週內、一個月內、一年內、更早"));
  connect(ageLayerAction_, &QAction::toggled, this, [this](bool on) {
    // Two tints over one picture would read as neither.
    if (on) stateLayerAction_->setChecked(false);
    scene_->SetAgeLayer(on);
    UpdateModeControls();
  });

  QMenu* file = menuBar()->addMenu(Utf8("檔案(&F)"));
  file->addAction(openProjectAction_);
  file->addAction(importAction_);
  file->addAction(saveAsAction_);
  file->addAction(repairAction_);
  file->addAction(updateAction_);
  file->addAction(downloadAction_);
  file->addSeparator();
  file->addAction(exitAction_);
  QMenu* view = menuBar()->addMenu(Utf8("檢視(&V)"));
  for (QAction* a : {mapModeAction_, fitAction_, zoomInAction_, zoomOutAction_, pickAction_,
                     drawAction_, stateLayerAction_, refreshAction_})
    view->addAction(a);
  view->insertAction(refreshAction_, ageLayerAction_);
  sourceMenu_ = menuBar()->addMenu(Utf8("圖源(&S)"));

  QToolBar* bar = addToolBar(Utf8("工具列"));
  bar->setMovable(false);
  for (QAction* a : {openProjectAction_, mapModeAction_, fitAction_}) bar->addAction(a);
  bar->addSeparator();
  bar->addAction(zoomOutAction_);
  bar->addWidget(zoomLabel_);
  bar->addAction(zoomInAction_);
  bar->addSeparator();
  for (QAction* a : {pickAction_, drawAction_, importAction_, stateLayerAction_, refreshAction_})
    bar->addAction(a);
  bar->insertAction(refreshAction_, ageLayerAction_);
  bar->addSeparator();
  bar->addAction(repairAction_);
  bar->addAction(updateAction_);
  bar->addAction(downloadAction_);
}

void ViewerWindow::BuildPickPanel() {
  auto* dock = new QDockWidget(Utf8("選取的範圍"), this);
  dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
  auto* panel = new QWidget(dock);
  auto* layout = new QVBoxLayout(panel);
  auto* hint = new QLabel(Utf8("按住 Shift 拖曳地圖 (或使用「選取範圍」) 以選取要下載的範圍, "
                               "或以「繪製多邊形」點出範圍, 或匯入範圍檔案."), panel);
  hint->setWordWrap(true);
  layout->addWidget(hint);
  auto* form = new QFormLayout;
  const auto field = [&](const char* label) {
    auto* e = new QLineEdit(panel);
    e->setReadOnly(true);
    e->setMinimumWidth(120);
    form->addRow(Utf8(label), e);
    return e;
  };
  pickLeft_ = field("左經度:");
  pickRight_ = field("右經度:");
  pickTop_ = field("上緯度:");
  pickBottom_ = field("下緯度:");
  pickZoom_ = new QSpinBox(panel);
  pickZoom_->setRange(ViewGeometry::kMinViewZoom, ViewGeometry::kMaxViewZoom);
  pickZoom_->setValue(std::clamp(int(settings_.DefaultZoom), ViewGeometry::kMinViewZoom,
                                ViewGeometry::kMaxViewZoom));
  form->addRow(Utf8("縮放:"), pickZoom_);
  pickZoomTo_ = new QSpinBox(panel);
  pickZoomTo_->setRange(ViewGeometry::kMinViewZoom, ViewGeometry::kMaxViewZoom);
  pickZoomTo_->setValue(pickZoom_->value());
  form->addRow(Utf8("至縮放:"), pickZoomTo_);
  layer_ = new QComboBox(panel);
  layer_->setEnabled(false);
  form->addRow(Utf8("圖層:"), layer_);
  buffer_ = new QSpinBox(panel);
  buffer_->setRange(0, 1000000);
  buffer_->setSingleStep(100);
  buffer_->setSuffix(Utf8(" 公尺"));
  buffer_->setToolTip(Utf8("匯入的線 (軌跡、路線) 和點兩側多遠以內算是範圍; 多邊形也向外擴大這個距離"));
  // Typed digits are one value, read when the typing ends (Enter or leaving the box): every
  // read of a large file takes seconds.
  buffer_->setKeyboardTracking(false);
  form->addRow(Utf8("緩衝距離:"), buffer_);
  pickTiles_ = new QLabel(panel);
  form->addRow(Utf8("圖塊數:"), pickTiles_);
  pickSize_ = new QLabel(panel);
  pickSize_->setWordWrap(true);
  form->addRow(Utf8("預估大小:"), pickSize_);
  estimate_ = new QLabel(panel);
  estimate_->setWordWrap(true);
  form->addRow(Utf8("估算:"), estimate_);
  layout->addLayout(form);
  saveAsButton_ = new QPushButton(Utf8("另存為新專案..."), panel);
  layout->addWidget(saveAsButton_);
  layout->addStretch();
  // The panel keeps its width whatever its texts say (an estimate, a long layer name): the
  // map beside it must not narrow and widen as they change.
  layer_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  layer_->setMinimumContentsLength(12);
  panel->setFixedWidth(panel->sizeHint().width());
  dock->setWidget(panel);
  addDockWidget(Qt::RightDockWidgetArea, dock);

  // One zoom stays one zoom when its first is changed; a range keeps its last zoom unless
  // the first passes it.
  connect(pickZoom_, &QSpinBox::valueChanged, this, [this, last = pickZoom_->value()](int v) mutable {
    const QSignalBlocker quiet(pickZoomTo_);
    if (pickZoomTo_->value() == last || pickZoomTo_->value() < v) pickZoomTo_->setValue(v);
    last = v;
    UpdatePick();
  });
  connect(pickZoomTo_, &QSpinBox::valueChanged, this, [this](int v) {
    if (v < pickZoom_->value()) {
      const QSignalBlocker quiet(pickZoom_);
      pickZoom_->setValue(v);
    }
    UpdatePick();
  });
  connect(buffer_, &QSpinBox::valueChanged, this, [this] { Guard([this] { ReadImport(); }); });
  connect(layer_, &QComboBox::currentIndexChanged, this, [this] { Guard([this] { ReadImport(); }); });
  connect(saveAsButton_, &QPushButton::clicked, this, [this] { Guard([this] { OfferSavePick(); }); });
}

void ViewerWindow::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    seam_.ShowError(this, QString::fromUtf8(e.what()));
  }
}

void ViewerWindow::ChooseProject() {
  const QString path = seam_.ChooseOpenFile(this, Utf8("開啟工程檔案:"), Utf8("VEXA 工程(*.vexa *.vexaset)"),
                                            U(settings_.DefaultPath));
  if (!path.isEmpty()) OpenProject(path);
}

void ViewerWindow::OpenProject(const QString& path) {
  std::string project = path.toStdString();
  std::vector<std::string> setProjects;
  std::vector<int> setZooms;
  if (IsSetFile(project)) {
    const Result<ProjectSet> set = ReadProjectSet(project);
    if (!set) return seam_.ShowMessage(this, U(set.error().Message));
    setProjects = set->ProjectPaths;
    // The project of the zoom nearest the view's first.
    size_t best = 0;
    for (size_t i = 0; i < setProjects.size(); ++i) {
      setZooms.push_back(ReadProjectInfo(setProjects[i]).Zoom);
      if (std::abs(setZooms[i] - scene_->View().Zoom()) < std::abs(setZooms[best] - scene_->View().Zoom()))
        best = i;
    }
    project = setProjects[best];
  }
  const Result<std::string> opened = scene_->OpenProject(project);
  if (opened) {
    setFile_ = setProjects.empty() ? std::string() : path.toStdString();
    setProjects_ = std::move(setProjects);
    setZooms_ = std::move(setZooms);
  }
  UpdateModeControls();
  const std::string& said = opened ? *opened : opened.error().Message;
  if (!said.empty()) seam_.ShowMessage(this, U(said));
}

void ViewerWindow::RepairProject() {
  if (!scene_->HasProject()) return;
  // The proxy and the pause as the main window's Download would take them.
  ReloadJobSettings(settings_);
  if (!repairDialog_) {
    repairDialog_ = new RepairDialog(seam_, settings_, this);
    repairDialog_->OnFinished = [this](const RepairResult&) {
      scene_->Refresh();
      UpdateModeControls();
    };
  }
  repairDialog_->Start(scene_->Project().Names.ProjectPath());
}

void ViewerWindow::UpdateProject() {
  if (!scene_->HasProject()) return;
  // The proxy and the pause as the main window's Download would take them.
  ReloadJobSettings(settings_);
  if (!refreshDialog_) {
    refreshDialog_ = new RefreshDialog(seam_, settings_, this);
    refreshDialog_->OnFinished = [this](const RefreshResult&) {
      scene_->Refresh();
      UpdateModeControls();
    };
  }
  refreshDialog_->Open(setFile_.empty() ? scene_->Project().Names.ProjectPath() : setFile_);
}

std::string ViewerWindow::DownloadTarget() const {
  return scene_->HasProject() ? scene_->Project().Names.ProjectPath() : savedProject_;
}

void ViewerWindow::StartDownload() {
  const std::string path = DownloadTarget();
  if (path.empty()) return;
  const QString project = U(path);
  // The window ends before the answer only when the program does; then nothing is left to do.
  QPointer<ViewerWindow> self(this);
  HandProjectOver(HandOffSocketName(), project, [self, project](HandOff answer) {
    if (!self) return;
    if (answer == HandOff::Taken) {
      self->statusBar()->showMessage(Utf8("已在主視窗開啟: %1").arg(project), 10000);
      return;
    }
    // The main window said why it cannot open it; another would say the same.
    if (answer == HandOff::Refused) {
      self->statusBar()->showMessage(Utf8("主視窗無法開啟: %1").arg(project), 10000);
      return;
    }
    // No main window, or one busy with its own job: a new one for this project.
    self->seam_.StartProgram(U(self->programFolder_ + "quorvane"), {project});
    self->statusBar()->showMessage(Utf8("已啟動主視窗: %1").arg(project), 10000);
  });
}

void ViewerWindow::FollowSetZoom() {
  if (setProjects_.empty() || !scene_->HasProject()) return;
  const int zoom = scene_->View().Zoom();
  if (zoom == scene_->Project().Zoom) return;
  for (size_t i = 0; i < setProjects_.size(); ++i)
    if (setZooms_[i] == zoom) {
      // Not from inside the scene's own notice: opening changes the scene again.
      QTimer::singleShot(0, this, [this, path = setProjects_[i], zoom] {
        if (!scene_->HasProject() || scene_->View().Zoom() != zoom) return;
        const ViewGeometry keep = scene_->View();
        if (scene_->OpenProject(path, &keep)) UpdateModeControls();
      });
      return;
    }
}

void ViewerWindow::ShowMap() {
  setProjects_.clear();
  setFile_.clear();
  setZooms_.clear();
  scene_->CloseProject();
  UpdateModeControls();
}

void ViewerWindow::SetPick(std::optional<QRectF> normalized) {
  StopImport();
  pick_ = normalized;
  shape_.reset();
  importPath_.clear();
  importProblem_.clear();
  UpdatePick();
}

void ViewerWindow::SetShape(std::optional<AreaShape> shape) {
  StopImport();
  pick_.reset();
  importPath_.clear();
  importProblem_.clear();
  shape_.reset();
  if (shape) {
    // A ring that crosses itself is counted as its saved copy will be read back.
    Result<AreaShape> mended = MendedShape(*shape);
    if (mended) shape_ = std::make_shared<const AreaShape>(std::move(*mended));
    else importProblem_ = mended.error().Message;
  }
  UpdatePick();
  if (!shape_ && !importProblem_.empty()) seam_.ShowMessage(this, U(importProblem_));
}

void ViewerWindow::ChooseAreaFile() {
  const QString path = seam_.ChooseOpenFile(
      this, Utf8("匯入範圍檔案:"),
      Utf8("範圍檔案(*.geojson *.json *.kml *.kmz *.gpx *.shp *.gpkg *.fgb);;所有檔案(*)"),
      U(settings_.DefaultPath));
  if (!path.isEmpty()) ImportAreaFile(path);
}

void ViewerWindow::ImportAreaFile(const QString& path) {
  importPath_.clear();  // no reading while the layers are filled in
  {
    const QSignalBlocker quiet(layer_);
    layer_->clear();
    if (const auto layers = AreaFileLayers(path.toStdString()))
      for (const std::string& name : *layers) layer_->addItem(U(name));
    layer_->setEnabled(layer_->count() > 1);
  }
  importPath_ = path.toStdString();
  shape_.reset();
  ReadImport(true);
}

void ViewerWindow::StopImport() {
  ++importGeneration_;
  importRunning_ = false;
}

void ViewerWindow::ReadImport(bool announce) {
  if (importPath_.empty()) return;
  AreaFileOptions options;
  if (layer_->count() > 1) options.Layer = layer_->currentText().toStdString();
  options.BufferMetres = buffer_->value();
  // A country's outline with a buffer takes seconds: never on the window's thread. A newer
  // read makes an older one's answer stale.
  const uint64_t generation = ++importGeneration_;
  importRunning_ = true;
  ++importReads_;
  UpdatePick();
  auto* watcher = new QFutureWatcher<Result<AreaShape>>(this);
  connect(watcher, &QFutureWatcher<Result<AreaShape>>::finished, this, [this, watcher, generation, announce] {
    watcher->deleteLater();
    if (generation != importGeneration_) return;
    importRunning_ = false;
    Guard([&] { ShowImport(watcher->result(), announce); });
  });
  watcher->setFuture(QtConcurrent::run([path = importPath_, options]() -> Result<AreaShape> {
    try {
      return ReadAreaFile(path, options);
    } catch (const std::exception& e) {
      return Problem{e.what()};
    }
  }));
}

void ViewerWindow::ShowImport(Result<AreaShape> read, bool announce) {
  pick_.reset();
  if (read) {
    // The file's first area is shown whole; a new buffer or layer keeps the view.
    const bool first = !shape_;
    shape_ = std::make_shared<const AreaShape>(std::move(*read));
    importProblem_.clear();
    if (first) {
      const AreaBox b = shape_->Bounds();
      scene_->FitArea(QRectF(NormalizedOf({b.West, b.North}), NormalizedOf({b.East, b.South})).normalized());
    }
  } else {
    shape_.reset();
    importProblem_ = read.error().Message;
  }
  UpdatePick();
  if (announce && !shape_ && !importProblem_.empty()) seam_.ShowMessage(this, U(importProblem_));
}

void ViewerWindow::StopEstimate() {
  if (estimateStop_) estimateStop_->store(true);
  estimateStop_.reset();
  ++estimateGeneration_;
  estimateRunning_ = false;
}

void ViewerWindow::StartEstimate() {
  StopEstimate();
  EstimateRequest request;
  request.Source = TileSourceOf(viewedSettings_);
  request.Jobs = pickEstimate_->Jobs;
  request.Folder = settings_.DefaultPath;
  // Asked as the saved jobs' workers will ask: their proxy, pause and the thread count the
  // save dialog starts with. Another count typed there samples nothing again.
  request.Proxy = ProxyOf(settings_);
  request.SleepSeconds = settings_.SleepSeconds;
  const int threads = std::clamp(int(settings_.DefaultThreadCount), 1, kMaxWorkers);
  for (PreparedJob& job : request.Jobs)
    job.ThreadCount = int(std::clamp<long long>(job.TileCount, 1, threads));
  estimateAsked_ = request;
  // The counts at once; the sample's sizes and speed from the source when they come.
  shownEstimate_ = CountJobTiles(request);
  ShowEstimate(shownEstimate_, true);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  estimateStop_ = stop;
  const uint64_t generation = ++estimateGeneration_;
  estimateRunning_ = true;
  auto* watcher = new QFutureWatcher<JobEstimate>(this);
  connect(watcher, &QFutureWatcher<JobEstimate>::finished, this, [this, watcher, generation] {
    watcher->deleteLater();
    if (generation != estimateGeneration_) return;  // the area changed meanwhile
    estimateRunning_ = false;
    shownEstimate_ = watcher->result();
    ShowEstimate(shownEstimate_, false);
  });
  // Never on the window's thread: sampling asks the source for tiles.
  watcher->setFuture(QtConcurrent::run([request = std::move(request), stop] {
    return EstimateJob(request, stop.get());
  }));
}

void ViewerWindow::ShowEstimate(const JobEstimate& e, bool sampling) {
  QStringList lines;
  for (const std::string& line : EstimateLines(e)) lines << U(line);
  if (sampling) lines << Utf8("正在向圖源取樣估算...");
  estimate_->setText(lines.join("\n"));
}

void ViewerWindow::OfferSavePick() {
  if ((!pick_ && !shape_) || !pickEstimate_) return;
  NewProjectDialog& d = *saveDialog_;
  if (d.FolderField()->text().isEmpty()) d.FolderField()->setText(U(settings_.DefaultPath));
  if (!d.isVisible())
    d.ThreadsBox()->setValue(std::clamp(int(settings_.DefaultThreadCount), 1, kMaxWorkers));
  const int first = pickZoom_->value(), last = pickZoomTo_->value();
  QString summary = Utf8("範圍: 左經度 %1, 右經度 %2, 上緯度 %3, 下緯度 %4\n")
                        .arg(U(pickTexts_.Left), U(pickTexts_.Right), U(pickTexts_.Top), U(pickTexts_.Bottom));
  if (shape_) summary += Utf8("形狀範圍 (%1 個多邊形)\n").arg(shape_->Parts.size());
  summary += first == last ? Utf8("縮放 %1, %2 張圖塊").arg(first).arg(pickEstimate_->Tiles)
                           : Utf8("縮放 %1 至 %2 (每個縮放一個專案及一個專案集檔案), 共 %3 張圖塊")
                                 .arg(first).arg(last).arg(pickEstimate_->Tiles);
  d.SetSummary(summary);
  d.open();
}

void ViewerWindow::SavePick() {
  NewProjectDialog& d = *saveDialog_;
  if ((!pick_ && !shape_) || !pickEstimate_) return;
  if (d.ProjectNameField()->text().trimmed().isEmpty()) {
    seam_.ShowMessage(&d, Utf8("請輸入專案名稱."));
    return;
  }
  // The new project keeps the source this window shows: a source looked at from the menu
  // is the one whose pictures the area was picked on.
  const Result<std::string> saved = SaveAreaAsProjects(
      {pickTexts_, shape_}, pickZoom_->value(), pickZoomTo_->value(), d.ThreadsBox()->value(),
      d.FolderField()->text().toStdString(), d.ProjectNameField()->text().toStdString(), &viewedSettings_);
  if (!saved) {
    seam_.ShowMessage(&d, U(saved.error().Message));
    return;
  }
  d.accept();
  savedProject_ = *saved;
  UpdateModeControls();
  seam_.ShowMessage(this, Utf8("已建立新專案:\n%1\n按「開始下載」在主視窗開啟它, 再按「下載」即可下載.")
                              .arg(U(*saved)));
}

void ViewerWindow::UpdatePick() {
  const bool has = (pick_.has_value() || shape_ != nullptr) && !importRunning_;
  const int first = pickZoom_->value(), last = pickZoomTo_->value();
  if (has) {
    const PickedArea area = shape_ ? PickedArea{ShapeTexts(*shape_), shape_}
                                   : PickedArea{CoordinateTexts(*pick_), nullptr};
    pickTexts_ = area.Texts;
    pickEstimate_ = EstimateArea(area, first, last, scene_->TypicalTileBytes());
  } else {
    pickTexts_ = {};
    pickEstimate_ = AreaEstimate{};
  }
  pickLeft_->setText(U(pickTexts_.Left));
  pickRight_->setText(U(pickTexts_.Right));
  pickTop_->setText(U(pickTexts_.Top));
  pickBottom_->setText(U(pickTexts_.Bottom));
  const bool ok = has && pickEstimate_;
  if (importRunning_) {
    pickTiles_->setText(Utf8("正在讀取範圍檔..."));
    pickSize_->clear();
  } else if (!has) {
    pickTiles_->setText(U(importProblem_));
    pickSize_->clear();
  } else if (!ok) {
    pickTiles_->setText(U(pickEstimate_.error().Message));
    pickSize_->clear();
  } else {
    if (first == last)
      pickTiles_->setText(Utf8("%1 (%2 × %3)")
                             .arg(pickEstimate_->Tiles)
                             .arg(pickEstimate_->Range.Columns())
                             .arg(pickEstimate_->Range.Rows()));
    else
      pickTiles_->setText(Utf8("%1 (縮放 %2 至 %3)").arg(pickEstimate_->Tiles).arg(first).arg(last));
    pickSize_->setText(Utf8("約 %1 (每張約 %2)")
                          .arg(U(SizeText(pickEstimate_->Bytes)),
                               U(SizeText(scene_->TypicalTileBytes()))));
  }
  saveAsButton_->setEnabled(ok);
  saveAsAction_->setEnabled(ok);
  scene_->SetPick(shape_ ? std::nullopt : pick_,
                  ok ? std::optional<QRectF>(NormalizedRange(pickEstimate_->Range, pickEstimate_->Zoom))
                     : std::nullopt);
  scene_->SetArea(shape_ ? NormalizedRings(*shape_) : std::vector<QPolygonF>{});
  if (ok) {
    StartEstimate();
  } else {
    StopEstimate();
    shownEstimate_ = {};
    estimate_->clear();
  }
}

void ViewerWindow::UpdateModeControls() {
  const bool project = scene_->HasProject();
  mapModeAction_->setEnabled(project);
  fitAction_->setEnabled(project);
  repairAction_->setEnabled(project);
  updateAction_->setEnabled(project);
  downloadAction_->setEnabled(!DownloadTarget().empty());
  setWindowTitle(project ? Utf8(kCaption) + " - " + U(scene_->Project().Names.ProjectPath())
                         : Utf8(kCaption));
  ageLayerAction_->setEnabled(project);
  ageLegend_->setVisible(project && ageLayerAction_->isChecked());
}

void ViewerWindow::FollowSettings() {
  const auto stampOf = [](const std::string& path) {
    const QFileInfo info(U(path));
    return info.exists() ? info.lastModified().toString(Qt::ISODateWithMs) + QString::number(info.size())
                         : QString();
  };
  const QString stamp =
      stampOf(settings_.SettingsPath) + "|" + stampOf(TileSourcesPath(settings_.SettingsPath));
  if (stamp == settingsStamp_ && !sourceLabel_->text().isEmpty()) return;
  settingsStamp_ = stamp;
  AppSettings fresh;
  fresh.SettingsPath = settings_.SettingsPath;
  LoadStartupSettings(fresh);
  ReloadJobSettings(fresh);
  settings_ = fresh;
  // A source picked from the menu is looked at in the viewer only.
  AppSettings viewed = settings_;
  const std::vector<NamedTileSource> list = ReadTileSources(TileSourcesPath(settings_.SettingsPath)).Sources;
  const auto picked = std::find_if(list.begin(), list.end(), [&](const NamedTileSource& n) {
    return !viewedSource_.empty() && n.Problem.empty() && n.Name == viewedSource_;
  });
  if (picked != list.end()) UseTileSource(viewed, *picked);
  else viewedSource_.clear();
  viewedBounds_.clear();
  for (const NamedTileSource& n : list)
    if (n.Problem.empty() && n.Address == viewed.SV) {
      viewedBounds_ = n.Bounds;
      break;
    }
  scene_->UseSettings(viewed);
  viewedSettings_ = viewed;
  sourceLabel_->setText(SourceText(viewed));
  FillSourceMenu();
}

void ViewerWindow::FillSourceMenu() {
  if (!sourceMenu_) return;  // the settings are first followed before the menus are built
  sourceMenu_->clear();
  auto* group = new QActionGroup(sourceMenu_);
  const auto add = [&](const QString& text, const std::string& name) {
    QAction* a = sourceMenu_->addAction(text);
    a->setCheckable(true);
    a->setChecked(name == viewedSource_);
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, name] {
      viewedSource_ = name;
      settingsStamp_.clear();
      // Not from inside the action's own signal: following the settings rebuilds this menu.
      QTimer::singleShot(0, this, [this] { FollowSettings(); });
    });
  };
  add(Utf8("設定中選用的圖源"), "");
  sourceMenu_->addSeparator();
  for (const NamedTileSource& n : ReadTileSources(TileSourcesPath(settings_.SettingsPath)).Sources)
    if (n.Problem.empty() && !n.Name.empty()) add(U(n.Name), n.Name);
}

void ViewerWindow::UpdateStatus() {
  zoomLabel_->setText(Utf8(" 縮放: %1 ").arg(scene_->View().Zoom()));
  cursorLabel_->setText(cursor_ ? CursorText(*scene_, *cursor_) : QString());
  countsLabel_->setText(CountsText(*scene_));
  QString message = MessageText(*scene_);
  // Outside the source's own area there is nothing of it to see.
  if (const Result<LonLatBounds> b = ParseBounds(viewedBounds_); b && !scene_->HasProject()) {
    const QPointF centre(scene_->View().Size().width() / 2.0, scene_->View().Size().height() / 2.0);
    const double lon = scene_->View().LongitudeAt(centre), lat = scene_->View().LatitudeAt(centre);
    if (lon < b->West || lon > b->East || lat < b->South || lat > b->North)
      message += (message.isEmpty() ? "" : "  ") + Utf8("地圖中央在此圖源的範圍 (%1) 之外.").arg(U(viewedBounds_));
  }
  messageLabel_->setText(message);
}

}  // namespace quorvane
