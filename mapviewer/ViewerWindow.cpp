/*
 * Main window of the map viewer: it builds the scene, the map widget, status fields, actions,
 * menus, toolbars and the pick panel dock, and wires their callbacks so that scene changes redraw
 * the map and refresh the status. A one-second timer re-reads the settings whenever the settings
 * or tile-source files change, giving the scene a viewed copy that may carry a source picked from
 * the menu. Projects open singly or from a set file: the member nearest the view's zoom opens
 * first, and zooming to another member's exact zoom switches to that member. Repair, update and
 * download hand the project to dialogs or the main program. On close the view's centre and zoom
 * are saved for the next start.
 */
#include "ViewerWindow.h"
#include "platform/Texts.h"

#include "ui/QtText.h"
#include "AgeLegend.h"
#include "MapWidget.h"
#include "PickPanel.h"
#include "StatusField.h"
#include "StatusTexts.h"
#include "ViewMemory.h"
#include "tools/RefreshDialog.h"
#include "tools/RepairDialog.h"
#include "ui/FormControls.h"
#include "ui/ProjectHandOff.h"
#include "ui/UiSeam.h"
#include "project/KeptSource.h"
#include "project/ProjectSet.h"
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
#include <QGridLayout>
#include <QLabel>
#include <QActionGroup>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>

namespace quorvane {

namespace {

// Marked for translation only; QTr translates it wherever it is shown.
const char* const kCaption = QT_TRANSLATE_NOOP("ViewerWindow", "衛星圖片檢視器");

// In project mode the source a run of the project fetches from, not the map's.
QString ShownSourceText(const MapScene& scene, const AppSettings& chosen,
                        const AppSettings& viewed) {
  return scene.HasProject() ? ProjectSourceText(scene.Project().Names.ProjectPath(), chosen)
                            : SourceText(viewed);
}

}  // namespace

ViewerWindow::ViewerWindow(UiSeam& seam, std::string programFolder, MapScene::Options options)
    : seam_(seam), programFolder_(std::move(programFolder)) {
  // The settings path must be known before anything is loaded from it.
  settings_.SettingsPath = SettingsFilePath(programFolder_);
  LoadStartupSettings(settings_);
  scene_ = std::make_unique<MapScene>(settings_, BlankTilePath(programFolder_), options);

  setWindowTitle(QTr("ViewerWindow", kCaption));
  setWindowIcon(QIcon(U(programFolder_ + "icons/quorvane.png")));
  setFont(FormFont("細明體", 13));
  resize(1024, 768);

  map_ = new MapWidget(*scene_, this);
  setCentralWidget(map_);
  ageLegend_ = new AgeLegend(map_);

  zoomLabel_ = new QLabel(this);
  cursorLabel_ = new StatusField(this);
  tileLabel_ = new StatusField(this);
  countsLabel_ = new StatusField(this);
  messageLabel_ = new StatusField(this);
  sourceLabel_ = new StatusField(this);
  // The tile's facts on a row of their own, the whole width: beside the place they were cut
  // at 1024 pixels.
  auto* fields = new QWidget(this);
  auto* rows = new QGridLayout(fields);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setVerticalSpacing(0);
  rows->setHorizontalSpacing(16);  // one field's end apart from the next one's start
  int column = 0;
  for (StatusField* f : {cursorLabel_, messageLabel_, countsLabel_, sourceLabel_}) rows->addWidget(f, 0, column++);
  rows->addWidget(tileLabel_, 1, 0, 1, column);
  rows->setColumnStretch(0, 1);
  statusBar()->addWidget(fields, 1);
  // Runs before the actions and menus exist; its FillSourceMenu call does nothing then, and the
  // menu is filled at 716.
  FollowSettings();
  settingsTimer_ = new QTimer(this);
  settingsTimer_->setInterval(1000);
  // Under Guard, so a settings file that cannot be read shows an error rather than escaping the
  // timer.
  connect(settingsTimer_, &QTimer::timeout, this, [this] { Guard([this] { FollowSettings(); }); });
  settingsTimer_->start();

  BuildActions();
  FillSourceMenu();
  auto* dock = new QDockWidget(QTr("ViewerWindow", "選取的範圍"), this);
  dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
  panel_ = new PickPanel(seam_, *scene_, settings_, viewedSettings_, dock);
  dock->setWidget(panel_);
  addDockWidget(Qt::RightDockWidgetArea, dock);
  panel_->onSaveable = [this](bool ok) { saveAsAction_->setEnabled(ok); };
  panel_->onSaved = [this](const std::string& project) {
    savedProject_ = project;
    UpdateModeControls();
  };

  // Each scene change also checks whether a member of an open set should take over at the new
  // zoom.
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
  map_->onPicked = [this](std::optional<QRectF> r) { panel_->SetPick(r); };
  map_->onPolygon = [this](const AreaShape& shape) { Guard([this, shape] { panel_->SetShape(shape); }); };
  UpdateModeControls();
  panel_->UpdatePick();
  UpdateStatus();
  map_->setFocus();
  // Done last, when every control it updates exists; with no valid saved view the whole world is
  // shown.
  if (const std::optional<SavedView> v = ReadSavedView(settings_.SettingsPath))
    scene_->CenterOn(v->CenterX, v->CenterY, v->Zoom);
  else
    scene_->FitWorld();
}

void ViewerWindow::closeEvent(QCloseEvent* e) {
  // The next start opens where this one ends; a settings file that cannot be written keeps
  // the old view, which is no reason to keep the window open.
  const ViewGeometry& v = scene_->View();
  // The view's centre as world fractions, clamped to 0..1 so that the next ReadSavedView accepts
  // it.
  const QPointF centre = v.Normalized(QPointF(v.Size().width() / 2.0, v.Size().height() / 2.0));
  try {
    SaveView(settings_.SettingsPath, {std::clamp(centre.x(), 0.0, 1.0), std::clamp(centre.y(), 0.0, 1.0), v.Zoom()});
  } catch (const std::exception&) {
  }
  e->accept();
}

ViewerWindow::~ViewerWindow() {
  // The panel shows its area on the scene: it ends first.
  delete panel_;
  // The scene's loaders deliver to the window's controls until they are stopped.
  scene_->onChanged = nullptr;
  scene_.reset();
}

void ViewerWindow::BuildActions() {
  // Each action's handler runs under Guard, so an exception becomes an error message.
  const auto make = [this](const char* text, std::function<void()> handler) {
    auto* a = new QAction(QTr("ViewerWindow", text), this);
    connect(a, &QAction::triggered, this, [this, handler] { Guard(handler); });
    return a;
  };
  openProjectAction_ =
      make(QT_TRANSLATE_NOOP("ViewerWindow", "開啟專案..."), [this] { ChooseProject(); });
  openProjectAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  saveAsAction_ =
      make(QT_TRANSLATE_NOOP("ViewerWindow", "另存為新專案..."), [this] { panel_->OfferSave(); });
  exitAction_ = make(QT_TRANSLATE_NOOP("ViewerWindow", "結束"), [this] { close(); });
  mapModeAction_ = make(QT_TRANSLATE_NOOP("ViewerWindow", "地圖模式"), [this] { ShowMap(); });
  fitAction_ =
      make(QT_TRANSLATE_NOOP("ViewerWindow", "顯示整個專案"), [this] { scene_->FitProject(); });
  zoomInAction_ = make(QT_TRANSLATE_NOOP("ViewerWindow", "放大"), [this] { scene_->ZoomStep(1); });
  zoomInAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal));
  zoomOutAction_ =
      make(QT_TRANSLATE_NOOP("ViewerWindow", "縮小"), [this] { scene_->ZoomStep(-1); });
  zoomOutAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
  refreshAction_ =
      make(QT_TRANSLATE_NOOP("ViewerWindow", "重新整理"), [this] { scene_->Refresh(); });
  refreshAction_->setShortcut(QKeySequence(Qt::Key_F5));
  repairAction_ = make(QT_TRANSLATE_NOOP("ViewerWindow", "修復專案"), [this] { RepairProject(); });
  repairAction_->setToolTip(QTr("ViewerWindow", "重新下載缺少、空白和損壞的圖塊"));
  updateAction_ = make(QT_TRANSLATE_NOOP("ViewerWindow", "更新"), [this] { UpdateProject(); });
  updateAction_->setToolTip(
      QTr("ViewerWindow", "向圖源查詢已存的圖塊是否有新版, 只下載改變的圖塊"));
  downloadAction_ =
      make(QT_TRANSLATE_NOOP("ViewerWindow", "開始下載"), [this] { StartDownload(); });
  downloadAction_->setToolTip(QTr("ViewerWindow", "在主視窗開啟這個專案, 再按「下載」即可下載"));
  pickAction_ = new QAction(QTr("ViewerWindow", "選取範圍"), this);
  pickAction_->setCheckable(true);
  pickAction_->setToolTip(QTr("ViewerWindow", "拖曳地圖以選取範圍 (或按住 Shift 拖曳)"));
  connect(pickAction_, &QAction::toggled, this, [this](bool on) {
    map_->SetPickMode(on);
    // Pick and draw modes exclude each other; unchecking the other emits its toggled(false), which
    // turns that mode off in the map.
    if (on) drawAction_->setChecked(false);
  });
  drawAction_ = new QAction(QTr("ViewerWindow", "繪製多邊形"), this);
  drawAction_->setCheckable(true);
  drawAction_->setToolTip(
      QTr("ViewerWindow", "點擊地圖加入頂點, 雙擊完成; Backspace 移除最後一點, Esc 取消"));
  connect(drawAction_, &QAction::toggled, this, [this](bool on) {
    map_->SetDrawMode(on);
    if (on) pickAction_->setChecked(false);
  });
  importAction_ = make(QT_TRANSLATE_NOOP("ViewerWindow", "匯入範圍檔案..."),
                       [this] { panel_->ChooseAreaFile(); });
  importAction_->setToolTip(
      QTr("ViewerWindow", "GeoJSON, KML, KMZ, GPX, Shapefile 或 GeoPackage 檔案中的範圍"));
  stateLayerAction_ = new QAction(QTr("ViewerWindow", "圖塊狀態"), this);
  stateLayerAction_->setCheckable(true);
  stateLayerAction_->setToolTip(
      QTr("ViewerWindow", "以顏色顯示每個圖塊: 綠 已存, 橙 空白, 紅 缺少, 藍灰 範圍外"));
  connect(stateLayerAction_, &QAction::toggled, this, [this](bool on) {
    scene_->SetStateLayer(on);
    if (on) ageLayerAction_->setChecked(false);
  });
  ageLayerAction_ = new QAction(QTr("ViewerWindow", "依下載時間著色"), this);
  ageLayerAction_->setCheckable(true);
  ageLayerAction_->setIconText(QTr("ViewerWindow", "下載時間"));
  ageLayerAction_->setToolTip(
      QTr("ViewerWindow", "以顏色顯示每個已存圖塊的下載時間: 一週內、一個月內、一年內、更早"));
  connect(ageLayerAction_, &QAction::toggled, this, [this](bool on) {
    // Two tints over one picture would read as neither.
    if (on) stateLayerAction_->setChecked(false);
    scene_->SetAgeLayer(on);
    UpdateModeControls();
  });

  QMenu* file = menuBar()->addMenu(QTr("ViewerWindow", "檔案(&F)"));
  file->addAction(openProjectAction_);
  file->addAction(importAction_);
  file->addAction(saveAsAction_);
  file->addAction(repairAction_);
  file->addAction(updateAction_);
  file->addAction(downloadAction_);
  file->addSeparator();
  file->addAction(exitAction_);
  QMenu* view = menuBar()->addMenu(QTr("ViewerWindow", "檢視(&V)"));
  for (QAction* a : {mapModeAction_, fitAction_, zoomInAction_, zoomOutAction_, pickAction_,
                     drawAction_, stateLayerAction_, refreshAction_})
    view->addAction(a);
  // Put just before Refresh, after the state layer.
  view->insertAction(refreshAction_, ageLayerAction_);
  sourceMenu_ = menuBar()->addMenu(QTr("ViewerWindow", "圖源(&S)"));

  // The ones needed most first in their rows: a row too narrow hides its last ones.
  projectBar_ = addToolBar(QTr("ViewerWindow", "專案工具列"));
  projectBar_->setMovable(false);
  projectBar_->addAction(openProjectAction_);
  projectBar_->addSeparator();
  for (QAction* a : {downloadAction_, updateAction_, repairAction_}) projectBar_->addAction(a);
  projectBar_->addSeparator();
  for (QAction* a : {mapModeAction_, fitAction_}) projectBar_->addAction(a);
  projectBar_->addSeparator();
  for (QAction* a : {stateLayerAction_, ageLayerAction_}) projectBar_->addAction(a);
  // The map toolbar starts on a row of its own.
  addToolBarBreak();
  mapBar_ = addToolBar(QTr("ViewerWindow", "地圖工具列"));
  mapBar_->setMovable(false);
  mapBar_->addAction(zoomOutAction_);
  mapBar_->addWidget(zoomLabel_);
  mapBar_->addAction(zoomInAction_);
  mapBar_->addSeparator();
  for (QAction* a : {pickAction_, drawAction_, importAction_}) mapBar_->addAction(a);
  mapBar_->addSeparator();
  mapBar_->addAction(refreshAction_);
}

void ViewerWindow::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    seam_.ShowError(this, QString::fromUtf8(e.what()));
  }
}

void ViewerWindow::ChooseProject() {
  const QString path = seam_.ChooseOpenFile(this, QTr("ViewerWindow", "開啟工程檔案:"),
                                            QTr("ViewerWindow", "VEXA 工程(*.vexa *.vexaset)"),
                                            U(settings_.DefaultPath));
  // An empty path means the choice was cancelled.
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
    // Ties keep the earlier member: with the view at 14 and members at 12, 16 and 15, the one at
    // 15 opens.
    for (size_t i = 0; i < setProjects.size(); ++i) {
      setZooms.push_back(MapScene::ViewZoomOf(setProjects[i]));
      if (std::abs(setZooms[i] - scene_->View().Zoom()) < std::abs(setZooms[best] - scene_->View().Zoom()))
        best = i;
    }
    project = setProjects[best];
  }
  // The set is remembered only when its project opened; a failure keeps the previous set.
  const Result<std::string> opened = scene_->OpenProject(project);
  if (opened) {
    setFile_ = setProjects.empty() ? std::string() : path.toStdString();
    setProjects_ = std::move(setProjects);
    setZooms_ = std::move(setZooms);
  }
  UpdateModeControls();
  // Opening can return a notice even on success; either text is shown when not empty.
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
  // For a set, the update dialog gets the set file rather than the member shown.
  refreshDialog_->Open(setFile_.empty() ? scene_->Project().Names.ProjectPath() : setFile_);
}

std::string ViewerWindow::DownloadTarget() const {
  // In map mode, the project the panel last saved, or empty when none was.
  return scene_->HasProject() ? scene_->Project().Names.ProjectPath() : savedProject_;
}

void ViewerWindow::StartDownload() {
  const std::string path = DownloadTarget();
  if (path.empty()) return;
  const QString project = U(path);
  // The window ends before the answer only when the program does; then nothing is left to do.
  QPointer<ViewerWindow> self(this);
  // Taken and Refused only report; any other answer starts a new main program with the project.
  HandProjectOver(HandOffSocketName(), project, [self, project](HandOff answer) {
    if (!self) return;
    if (answer == HandOff::Taken) {
      self->statusBar()->showMessage(QTr("ViewerWindow", "已在主視窗開啟: %1").arg(project), 10000);
      return;
    }
    // The main window said why it cannot open it; another would say the same.
    if (answer == HandOff::Refused) {
      self->statusBar()->showMessage(QTr("ViewerWindow", "主視窗無法開啟: %1").arg(project), 10000);
      return;
    }
    // No main window, or one busy with its own job: a new one for this project.
    self->seam_.StartProgram(U(self->programFolder_ + "quorvane"), {project});
    self->statusBar()->showMessage(QTr("ViewerWindow", "已啟動主視窗: %1").arg(project), 10000);
  });
}

void ViewerWindow::FollowSetZoom() {
  if (setProjects_.empty() || !scene_->HasProject()) return;
  const int zoom = scene_->View().Zoom();
  // Already the member for this zoom.
  if (zoom == scene_->ProjectViewZoom()) return;
  // With members at 14 and 16, zooming from 15 to 16 opens the one at 16; a zoom no member has
  // keeps the current one.
  for (size_t i = 0; i < setProjects_.size(); ++i)
    if (setZooms_[i] == zoom) {
      // Not from inside the scene's own notice: opening changes the scene again.
      QTimer::singleShot(0, this, [this, path = setProjects_[i], zoom] {
        // Checked again when the timer fires, since the view may have changed since.
        if (!scene_->HasProject() || scene_->View().Zoom() != zoom) return;
        const ViewGeometry keep = scene_->View();
        if (scene_->OpenProject(path, &keep)) UpdateModeControls();
      });
      return;
    }
}

void ViewerWindow::ShowMap() {
  // Leaving project mode also forgets the set, so zooming no longer switches members.
  setProjects_.clear();
  setFile_.clear();
  setZooms_.clear();
  scene_->CloseProject();
  UpdateModeControls();
}

void ViewerWindow::UpdateModeControls() {
  const bool project = scene_->HasProject();
  mapModeAction_->setEnabled(project);
  fitAction_->setEnabled(project);
  repairAction_->setEnabled(project);
  updateAction_->setEnabled(project);
  // Enabled in map mode too once a project has been saved.
  downloadAction_->setEnabled(!DownloadTarget().empty());
  setWindowTitle(project ? QTr("ViewerWindow", kCaption) + " - " +
                               U(scene_->Project().Names.ProjectPath())
                         : QTr("ViewerWindow", kCaption));
  ageLayerAction_->setEnabled(project);
  ageLegend_->setVisible(project && ageLayerAction_->isChecked());
  // Its row is there while a project is, so the map does not jump as the cursor moves.
  tileLabel_->setVisible(project);
  sourceLabel_->setText(ShownSourceText(*scene_, settings_, viewedSettings_));
}

void ViewerWindow::FollowSettings() {
  const auto stampOf = [](const std::string& path) {
    const QFileInfo info(U(path));
    // A file's stamp is its modified time plus size; a missing file gives an empty stamp.
    return info.exists() ? info.lastModified().toString(Qt::ISODateWithMs) + QString::number(info.size())
                         : QString();
  };
  const QString stamp =
      stampOf(settings_.SettingsPath) + "|" + stampOf(TileSourcesPath(settings_.SettingsPath));
  // An empty source label means the settings have never been followed, so the first call always
  // loads.
  if (stamp == settingsStamp_ && !sourceLabel_->text().isEmpty()) return;
  settingsStamp_ = stamp;
  // Built from a fresh object, so only the path carries over from the old settings.
  AppSettings fresh;
  fresh.SettingsPath = settings_.SettingsPath;
  LoadStartupSettings(fresh);
  ReloadJobSettings(fresh);
  settings_ = fresh;
  // A source picked from the menu is looked at in the viewer only.
  AppSettings viewed = settings_;
  const std::vector<NamedTileSource> list = ReadTileSources(TileSourcesPath(settings_.SettingsPath)).Sources;
  // A picked source is used only while a problem-free source of that name is still listed;
  // otherwise the pick is forgotten and the settings' own source is shown.
  const auto picked = std::find_if(list.begin(), list.end(), [&](const NamedTileSource& n) {
    return !viewedSource_.empty() && n.Problem.empty() && n.Name == viewedSource_;
  });
  if (picked != list.end()) UseTileSource(viewed, *picked);
  else viewedSource_.clear();
  viewedBounds_.clear();
  // The bounds of the first valid source whose address matches the viewed one; none means no
  // out-of-area message.
  for (const NamedTileSource& n : list)
    if (n.Problem.empty() && n.Address == viewed.SV) {
      viewedBounds_ = n.Bounds;
      break;
    }
  scene_->UseSettings(viewed);
  viewedSettings_ = viewed;
  sourceLabel_->setText(ShownSourceText(*scene_, settings_, viewed));
  // Rebuilt so the checked entry matches viewedSource_.
  FillSourceMenu();
}

void ViewerWindow::FillSourceMenu() {
  if (!sourceMenu_) return;  // the settings are first followed before the menus are built
  sourceMenu_->clear();
  // The group makes the checkable entries exclusive.
  auto* group = new QActionGroup(sourceMenu_);
  const auto add = [&](const QString& text, const std::string& name) {
    QAction* a = sourceMenu_->addAction(text);
    a->setCheckable(true);
    a->setChecked(name == viewedSource_);
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, name] {
      viewedSource_ = name;
      // Clearing the stamp makes the next FollowSettings reload even though no file changed.
      settingsStamp_.clear();
      // Not from inside the action's own signal: following the settings rebuilds this menu.
      QTimer::singleShot(0, this, [this] { FollowSettings(); });
    });
  };
  add(QTr("ViewerWindow", "設定中選用的圖源"), "");
  sourceMenu_->addSeparator();
  // Sources with a problem or no name are left out of the menu.
  for (const NamedTileSource& n : ReadTileSources(TileSourcesPath(settings_.SettingsPath)).Sources)
    if (n.Problem.empty() && !n.Name.empty()) add(SourceName(n.Name), n.Name);
}

void ViewerWindow::UpdateStatus() {
  zoomLabel_->setText(QTr("ViewerWindow", " 縮放: %1 ").arg(scene_->View().Zoom()));
  cursorLabel_->setText(cursor_ ? PlaceText(*scene_, *cursor_) : QString());
  tileLabel_->setText(cursor_ ? TileText(*scene_, *cursor_).trimmed() : QString());
  countsLabel_->setText(CountsText(*scene_));
  QString message = MessageText(*scene_);
  // Outside the source's own area there is nothing of it to see.
  if (const Result<LonLatBounds> b = ParseBounds(viewedBounds_); b && !scene_->HasProject()) {
    const QPointF centre(scene_->View().Size().width() / 2.0, scene_->View().Size().height() / 2.0);
    const double lon = scene_->View().LongitudeAt(centre), lat = scene_->View().LatitudeAt(centre);
    if (lon < b->West || lon > b->East || lat < b->South || lat > b->North)
      message += (message.isEmpty() ? "" : "  ") +
                 QTr("ViewerWindow", "地圖中央在此圖源的範圍 (%1) 之外.").arg(U(viewedBounds_));
  }
  messageLabel_->setText(message);
}

}  // namespace quorvane
