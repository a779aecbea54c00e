#include "ViewerWindow.h"

#include "MapWidget.h"
#include "NewProjectDialog.h"
#include "app/MainWindow.h"
#include "app/UiSeam.h"
#include "job/JobParams.h"
#include "platform/Errors.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvane {

namespace {

QString U(const std::string& s) { return QString::fromStdString(s); }
QString T(const char* s) { return QString::fromUtf8(s); }
const char* const kCaption = "衛星圖片檢視器";

}  // namespace

ViewerWindow::ViewerWindow(UiSeam& seam, std::string programFolder, MapScene::Options options)
    : seam_(seam), programFolder_(std::move(programFolder)) {
  settings_.SettingsPath = SettingsFilePath(programFolder_);
  LoadStartupSettings(settings_);
  scene_ = std::make_unique<MapScene>(settings_, programFolder_ + "blankimg/blank.jpg", options);

  setWindowTitle(T(kCaption));
  setWindowIcon(QIcon(U(programFolder_ + "icons/quorvane.png")));
  setFont(FormFont("細明體", 13));
  resize(1024, 768);

  Map = new MapWidget(*scene_, this);
  setCentralWidget(Map);

  ZoomLabel = new QLabel(this);
  CursorLabel = new QLabel(this);
  CountsLabel = new QLabel(this);
  MessageLabel = new QLabel(this);
  statusBar()->addWidget(CursorLabel, 1);
  statusBar()->addWidget(MessageLabel);
  statusBar()->addPermanentWidget(CountsLabel);

  BuildActions();
  BuildPickPanel();
  SaveDialog = new NewProjectDialog(seam_, this);
  SaveDialog->onSave = [this] { Guard([this] { SaveAsProjectConfirmed(); }); };

  scene_->onChanged = [this] {
    Map->update();
    UpdateStatus();
  };
  Map->onCursor = [this](QPointF p) {
    cursor_ = p;
    UpdateStatus();
  };
  Map->onLeave = [this] {
    cursor_.reset();
    UpdateStatus();
  };
  Map->onPicked = [this](std::optional<QRectF> r) { SetPick(r); };
  UpdateModeControls();
  UpdatePick();
  UpdateStatus();
  Map->setFocus();
}

ViewerWindow::~ViewerWindow() {
  // The scene's loaders deliver to the window's controls until they are stopped.
  scene_->onChanged = nullptr;
  scene_.reset();
}

void ViewerWindow::BuildActions() {
  const auto make = [this](const char* text, std::function<void()> handler) {
    auto* a = new QAction(T(text), this);
    connect(a, &QAction::triggered, this, [this, handler] { Guard(handler); });
    return a;
  };
  OpenProjectAction = make("開啟專案...", [this] { OpenProjectClick(); });
  OpenProjectAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  SaveAsAction = make("另存為新專案...", [this] { SaveAsProjectClick(); });
  ExitAction = make("結束", [this] { close(); });
  MapModeAction = make("地圖模式", [this] { MapModeClick(); });
  FitAction = make("顯示整個專案", [this] { FitProjectClick(); });
  ZoomInAction = make("放大", [this] { scene_->ZoomStep(1); });
  ZoomInAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal));
  ZoomOutAction = make("縮小", [this] { scene_->ZoomStep(-1); });
  ZoomOutAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
  RefreshAction = make("重新整理", [this] { RefreshClick(); });
  RefreshAction->setShortcut(QKeySequence(Qt::Key_F5));
  PickAction = new QAction(T("選取範圍"), this);
  PickAction->setCheckable(true);
  PickAction->setToolTip(T("拖曳地圖以選取範圍 (或按住 Shift 拖曳)"));
  connect(PickAction, &QAction::toggled, this, [this](bool on) { Map->SetPickMode(on); });
  StateLayerAction = new QAction(T("圖塊狀態"), this);
  StateLayerAction->setCheckable(true);
  StateLayerAction->setToolTip(T("以顏色顯示每個圖塊: 綠 已存, 橙 空白, 紅 缺少"));
  connect(StateLayerAction, &QAction::toggled, this, [this](bool on) { scene_->SetStateLayer(on); });

  QMenu* file = menuBar()->addMenu(T("檔案(&F)"));
  file->addAction(OpenProjectAction);
  file->addAction(SaveAsAction);
  file->addSeparator();
  file->addAction(ExitAction);
  QMenu* view = menuBar()->addMenu(T("檢視(&V)"));
  for (QAction* a : {MapModeAction, FitAction, ZoomInAction, ZoomOutAction, PickAction,
                     StateLayerAction, RefreshAction})
    view->addAction(a);

  QToolBar* bar = addToolBar(T("工具列"));
  bar->setMovable(false);
  for (QAction* a : {OpenProjectAction, MapModeAction, FitAction}) bar->addAction(a);
  bar->addSeparator();
  bar->addAction(ZoomOutAction);
  bar->addWidget(ZoomLabel);
  bar->addAction(ZoomInAction);
  bar->addSeparator();
  for (QAction* a : {PickAction, StateLayerAction, RefreshAction}) bar->addAction(a);
}

void ViewerWindow::BuildPickPanel() {
  auto* dock = new QDockWidget(T("選取的範圍"), this);
  dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
  auto* panel = new QWidget(dock);
  auto* layout = new QVBoxLayout(panel);
  auto* hint = new QLabel(T("按住 Shift 拖曳地圖 (或使用「選取範圍」) 以選取要下載的範圍."), panel);
  hint->setWordWrap(true);
  layout->addWidget(hint);
  auto* form = new QFormLayout;
  const auto field = [&](const char* label) {
    auto* e = new QLineEdit(panel);
    e->setReadOnly(true);
    e->setMinimumWidth(120);
    form->addRow(T(label), e);
    return e;
  };
  PickLeft = field("左經度:");
  PickRight = field("右經度:");
  PickTop = field("上緯度:");
  PickBottom = field("下緯度:");
  PickZoom = new QSpinBox(panel);
  PickZoom->setRange(ViewGeometry::kMinZoom, ViewGeometry::kMaxZoom);
  PickZoom->setValue(std::clamp(int(settings_.DefaultZoom), ViewGeometry::kMinZoom,
                                ViewGeometry::kMaxZoom));
  form->addRow(T("縮放:"), PickZoom);
  PickTiles = new QLabel(panel);
  form->addRow(T("圖塊數:"), PickTiles);
  PickSize = new QLabel(panel);
  PickSize->setWordWrap(true);
  form->addRow(T("預估大小:"), PickSize);
  layout->addLayout(form);
  SaveAsButton = new QPushButton(T("另存為新專案..."), panel);
  layout->addWidget(SaveAsButton);
  layout->addStretch();
  dock->setWidget(panel);
  addDockWidget(Qt::RightDockWidgetArea, dock);

  connect(PickZoom, &QSpinBox::valueChanged, this, [this] { UpdatePick(); });
  connect(SaveAsButton, &QPushButton::clicked, this, [this] { Guard([this] { SaveAsProjectClick(); }); });
}

void ViewerWindow::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    seam_.ShowError(this, QString::fromUtf8(e.what()));
  }
}

void ViewerWindow::OpenProjectClick() {
  const QString path = seam_.ChooseOpenFile(this, T("開啟工程檔案:"), T("VEXA 工程(*.vexa)"),
                                            U(settings_.DefaultPath));
  if (!path.isEmpty()) OpenProject(path);
}

void ViewerWindow::OpenProject(const QString& path) {
  const MapScene::OpenOutcome o = scene_->OpenProject(path.toStdString());
  UpdateModeControls();
  if (!o.message.empty()) seam_.ShowMessage(this, U(o.message));
}

void ViewerWindow::MapModeClick() {
  scene_->CloseProject();
  UpdateModeControls();
}

void ViewerWindow::FitProjectClick() { scene_->FitProject(); }

void ViewerWindow::RefreshClick() { scene_->Refresh(); }

void ViewerWindow::SetPick(std::optional<QRectF> normalized) {
  pick_ = normalized;
  UpdatePick();
}

void ViewerWindow::SaveAsProjectClick() {
  if (!pick_ || !estimate_.message.empty()) return;
  NewProjectDialog& d = *SaveDialog;
  if (d.Folder->text().isEmpty()) d.Folder->setText(U(settings_.DefaultPath));
  if (!d.isVisible())
    d.Threads->setValue(std::clamp(int(settings_.DefaultThreadCount), 1, kMaxWorkers));
  d.Summary->setText(T("範圍: 左經度 %1, 右經度 %2, 上緯度 %3, 下緯度 %4\n縮放 %5, %6 張圖塊")
                         .arg(U(pickTexts_.Left), U(pickTexts_.Right), U(pickTexts_.Top),
                              U(pickTexts_.Bottom))
                         .arg(estimate_.zoom)
                         .arg(estimate_.tiles));
  d.open();
}

void ViewerWindow::SaveAsProjectConfirmed() {
  NewProjectDialog& d = *SaveDialog;
  if (!pick_ || !estimate_.message.empty()) return;
  if (d.ProjectName->text().trimmed().isEmpty()) {
    seam_.ShowMessage(&d, T("請輸入專案名稱."));
    return;
  }
  const SavedArea saved =
      SaveAreaAsProject(pickTexts_, estimate_.zoom, d.Threads->value(),
                        d.Folder->text().toStdString(), d.ProjectName->text().toStdString());
  if (!saved.message.empty()) {
    seam_.ShowMessage(&d, U(saved.message));
    return;
  }
  d.accept();
  seam_.ShowMessage(this, T("已建立新專案:\n%1\n在主視窗以「開啟舊檔專案」開啟, 再按「下載」即可下載.")
                              .arg(U(saved.projectPath)));
}

void ViewerWindow::UpdatePick() {
  const bool has = pick_.has_value();
  if (has) {
    pickTexts_ = CoordinateTexts(*pick_);
    estimate_ = EstimateArea(pickTexts_, PickZoom->value(), scene_->TypicalTileBytes());
  } else {
    pickTexts_ = {};
    estimate_ = {};
  }
  PickLeft->setText(U(pickTexts_.Left));
  PickRight->setText(U(pickTexts_.Right));
  PickTop->setText(U(pickTexts_.Top));
  PickBottom->setText(U(pickTexts_.Bottom));
  const bool ok = has && estimate_.message.empty();
  if (!has) {
    PickTiles->clear();
    PickSize->clear();
  } else if (!ok) {
    PickTiles->setText(U(estimate_.message));
    PickSize->clear();
  } else {
    PickTiles->setText(T("%1 (%2 × %3)")
                           .arg(estimate_.tiles)
                           .arg(estimate_.range.Columns())
                           .arg(estimate_.range.Rows()));
    PickSize->setText(T("約 %1 (每張約 %2)")
                          .arg(U(SizeText(estimate_.bytes)),
                               U(SizeText(scene_->TypicalTileBytes()))));
  }
  SaveAsButton->setEnabled(ok);
  SaveAsAction->setEnabled(ok);
  scene_->SetPick(pick_, ok ? std::optional<QRectF>(NormalizedRange(estimate_.range, estimate_.zoom))
                            : std::nullopt);
}

void ViewerWindow::UpdateModeControls() {
  const bool project = scene_->HasProject();
  MapModeAction->setEnabled(project);
  FitAction->setEnabled(project);
  setWindowTitle(project ? T(kCaption) + " - " + U(scene_->Project().Names.ProjectPath())
                         : T(kCaption));
}

void ViewerWindow::UpdateStatus() {
  ZoomLabel->setText(T(" 縮放: %1 ").arg(scene_->View().Zoom()));
  CursorLabel->setText(cursor_ ? scene_->CursorText(*cursor_) : QString());
  CountsLabel->setText(scene_->CountsText());
  MessageLabel->setText(scene_->MessageText());
}

}  // namespace quorvane
