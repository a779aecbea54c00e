#include "PickPanel.h"
#include "platform/Texts.h"

#include "AreaDraw.h"
#include "MapScene.h"
#include "NewProjectDialog.h"
#include "ViewGeometry.h"
#include "ui/QtText.h"
#include "ui/UiSeam.h"
#include "project/JobParams.h"
#include "area/AreaFile.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "settings/TileSource.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvane {

namespace {

QString Utf8(const char* s) { return QString::fromUtf8(s); }

}  // namespace

PickPanel::PickPanel(UiSeam& seam, MapScene& scene, const AppSettings& settings,
                     const AppSettings& viewed, QWidget* parent)
    : QWidget(parent), seam_(seam), scene_(scene), settings_(settings), viewedSettings_(viewed) {
  Build();
  // Over the window, as its other boxes.
  saveDialog_ = new NewProjectDialog(seam_, window());
  saveDialog_->onSave = [this] { Guard([this] { Save(); }); };
}

// A read or a sample under way holds only its own copies: it is left to end by itself.
PickPanel::~PickPanel() {
  importTask_.Abandon();
  estimateTask_.Abandon();
  // Shown over the window, but the panel's: its Save comes here.
  delete saveDialog_;
}

void PickPanel::Build() {
  auto* layout = new QVBoxLayout(this);
  auto* hint = new QLabel(QTr("PickPanel",
                              "按住 Shift 拖曳地圖 (或使用「選取範圍」) 以選取要下載的範圍, "
                              "或以「繪製多邊形」點出範圍, 或匯入範圍檔案."),
                          this);
  hint->setWordWrap(true);
  layout->addWidget(hint);
  auto* form = new QFormLayout;
  const auto field = [&](const char* label) {
    auto* e = new QLineEdit(this);
    e->setReadOnly(true);
    e->setMinimumWidth(120);
    form->addRow(QTr("PickPanel", label), e);
    return e;
  };
  pickLeft_ = field(QT_TRANSLATE_NOOP("PickPanel", "左經度:"));
  pickRight_ = field(QT_TRANSLATE_NOOP("PickPanel", "右經度:"));
  pickTop_ = field(QT_TRANSLATE_NOOP("PickPanel", "上緯度:"));
  pickBottom_ = field(QT_TRANSLATE_NOOP("PickPanel", "下緯度:"));
  pickZoom_ = new QSpinBox(this);
  pickZoom_->setRange(ViewGeometry::kMinViewZoom, ViewGeometry::kMaxViewZoom);
  pickZoom_->setValue(std::clamp(int(settings_.DefaultZoom), ViewGeometry::kMinViewZoom,
                                ViewGeometry::kMaxViewZoom));
  form->addRow(QTr("PickPanel", "縮放:"), pickZoom_);
  pickZoomTo_ = new QSpinBox(this);
  pickZoomTo_->setRange(ViewGeometry::kMinViewZoom, ViewGeometry::kMaxViewZoom);
  pickZoomTo_->setValue(pickZoom_->value());
  form->addRow(QTr("PickPanel", "至縮放:"), pickZoomTo_);
  layer_ = new QComboBox(this);
  layer_->setEnabled(false);
  form->addRow(QTr("PickPanel", "圖層:"), layer_);
  buffer_ = new QSpinBox(this);
  buffer_->setRange(0, 1000000);
  buffer_->setSingleStep(100);
  buffer_->setSuffix(QTr("PickPanel", " 公尺"));
  buffer_->setToolTip(
      QTr("PickPanel", "匯入的線 (軌跡、路線) 和點兩側多遠以內算是範圍; 多邊形也向外擴大這個距離"));
  // Typed digits are one value, read when the typing ends (Enter or leaving the box): every
  // read of a large file takes seconds.
  buffer_->setKeyboardTracking(false);
  form->addRow(QTr("PickPanel", "緩衝距離:"), buffer_);
  pickTiles_ = new QLabel(this);
  form->addRow(QTr("PickPanel", "圖塊數:"), pickTiles_);
  estimate_ = new QLabel(this);
  estimate_->setWordWrap(true);
  form->addRow(QTr("PickPanel", "估算:"), estimate_);
  layout->addLayout(form);
  saveAsButton_ = new QPushButton(QTr("PickPanel", "另存為新專案..."), this);
  layout->addWidget(saveAsButton_);
  layout->addStretch();
  // The panel keeps its width whatever its texts say (an estimate, a long layer name): the
  // map beside it must not narrow and widen as they change.
  layer_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  layer_->setMinimumContentsLength(12);
  setFixedWidth(sizeHint().width());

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
  connect(saveAsButton_, &QPushButton::clicked, this, [this] { Guard([this] { OfferSave(); }); });
}

void PickPanel::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    seam_.ShowError(window(), QString::fromUtf8(e.what()));
  }
}

void PickPanel::SetPick(std::optional<QRectF> normalized) {
  importTask_.Abandon();
  pick_ = normalized;
  shape_.reset();
  importPath_.clear();
  importProblem_.clear();
  UpdatePick();
}

void PickPanel::SetShape(std::optional<AreaShape> shape) {
  importTask_.Abandon();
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
  if (!shape_ && !importProblem_.empty()) seam_.ShowMessage(window(), U(importProblem_));
}

void PickPanel::ChooseAreaFile() {
  const QString path = seam_.ChooseOpenFile(
      window(), QTr("PickPanel", "匯入範圍檔案:"),
      QTr("PickPanel",
          "範圍檔案(*.geojson *.json *.kml *.kmz *.gpx *.shp *.gpkg *.fgb);;所有檔案(*)"),
      U(settings_.DefaultPath));
  if (!path.isEmpty()) ImportAreaFile(path);
}

void PickPanel::ImportAreaFile(const QString& path) {
  importPath_.clear();  // no reading while the layers are filled in
  {
    const QSignalBlocker quiet(layer_);
    layer_->clear();
    // The first is the file's own choice, as the command line and the main window take it.
    if (const auto layers = AreaLayerChoices(path.toStdString()))
      for (const AreaLayerChoice& choice : *layers) layer_->addItem(U(choice.Label), U(choice.Layer));
    layer_->setEnabled(layer_->count() > 1);
  }
  importPath_ = path.toStdString();
  shape_.reset();
  ReadImport(true);
}

void PickPanel::ReadImport(bool announce) {
  if (importPath_.empty()) return;
  AreaFileOptions options;
  if (layer_->count() > 1) options.Layer = layer_->currentData().toString().toStdString();
  options.BufferMetres = buffer_->value();
  // A country's outline with a buffer takes seconds: never on the window's thread. A newer
  // read drops an older one's answer without waiting for it.
  importTask_.Abandon();
  importTask_.Start(
      [path = importPath_, options]() -> Result<AreaShape> {
        try {
          return ReadAreaFile(path, options);
        } catch (const std::exception& e) {
          return Problem{e.what()};
        }
      },
      [this, announce](const Result<AreaShape>& read) { Guard([&] { ShowImport(read, announce); }); });
  ++importReads_;
  UpdatePick();
}

void PickPanel::ShowImport(Result<AreaShape> read, bool announce) {
  pick_.reset();
  if (read) {
    // The file's first area is shown whole; a new buffer or layer keeps the view.
    const bool first = !shape_;
    shape_ = std::make_shared<const AreaShape>(std::move(*read));
    importProblem_.clear();
    if (first) {
      const AreaBox b = shape_->Bounds();
      scene_.FitArea(QRectF(NormalizedOf({b.West, b.North}), NormalizedOf({b.East, b.South})).normalized());
    }
  } else {
    shape_.reset();
    importProblem_ = read.error().Message;
  }
  UpdatePick();
  if (announce && !shape_ && !importProblem_.empty()) seam_.ShowMessage(window(), U(importProblem_));
}

void PickPanel::StartEstimate() {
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
  // The counts at once; the sample's sizes and speed from the source when they come. A
  // sample under way is for an area changed meanwhile: it is told to stop and dropped.
  estimateTask_.Abandon();
  shownEstimate_ = CountJobTiles(request);
  ShowEstimate(shownEstimate_);
  const std::shared_ptr<const std::atomic<bool>> stop = estimateTask_.SharedCancelFlag();
  // Never on the window's thread: sampling asks the source for tiles.
  estimateTask_.Start([request = std::move(request), stop] { return EstimateJob(request, stop.get()); },
                      [this](const JobEstimate& sampled) {
                        shownEstimate_ = sampled;
                        ShowEstimate(shownEstimate_);
                      });
}

void PickPanel::ShowEstimate(const JobEstimate& e) {
  QStringList lines;
  for (const std::string& line : EstimateLines(e)) lines << U(line);
  estimate_->setText(lines.join("\n"));
}

void PickPanel::OfferSave() {
  if ((!pick_ && !shape_) || !pickEstimate_) return;
  NewProjectDialog& d = *saveDialog_;
  if (d.FolderField()->text().isEmpty()) d.FolderField()->setText(U(settings_.DefaultPath));
  if (!d.isVisible())
    d.ThreadsBox()->setValue(std::clamp(int(settings_.DefaultThreadCount), 1, kMaxWorkers));
  const int first = pickZoom_->value(), last = pickZoomTo_->value();
  QString summary =
      QTr("PickPanel", "範圍: 左經度 %1, 右經度 %2, 上緯度 %3, 下緯度 %4\n")
          .arg(U(pickTexts_.Left), U(pickTexts_.Right), U(pickTexts_.Top), U(pickTexts_.Bottom));
  if (shape_) summary += QTr("PickPanel", "形狀範圍 (%1 個多邊形)\n").arg(shape_->Parts.size());
  summary +=
      first == last
          ? QTr("PickPanel", "縮放 %1, %2 張圖塊").arg(first).arg(pickEstimate_->Tiles)
          : QTr("PickPanel", "縮放 %1 至 %2 (每個縮放一個專案及一個專案集檔案), 共 %3 張圖塊")
                .arg(first)
                .arg(last)
                .arg(pickEstimate_->Tiles);
  d.SetSummary(summary);
  d.open();
}

void PickPanel::Save() {
  NewProjectDialog& d = *saveDialog_;
  if ((!pick_ && !shape_) || !pickEstimate_) return;
  if (d.ProjectNameField()->text().trimmed().isEmpty()) {
    seam_.ShowMessage(&d, QTr("PickPanel", "請輸入專案名稱."));
    return;
  }
  // The new project keeps the source the window shows: a source looked at from the menu
  // is the one whose pictures the area was picked on.
  const Result<std::string> saved = SaveAreaAsProjects(
      {pickTexts_, shape_}, pickZoom_->value(), pickZoomTo_->value(), d.ThreadsBox()->value(),
      d.FolderField()->text().toStdString(), d.ProjectNameField()->text().toStdString(), &viewedSettings_);
  if (!saved) {
    seam_.ShowMessage(&d, U(saved.error().Message));
    return;
  }
  d.accept();
  if (onSaved) onSaved(*saved);
  seam_.ShowMessage(
      window(),
      QTr("PickPanel", "已建立新專案:\n%1\n按「開始下載」在主視窗開啟它, 再按「下載」即可下載.")
          .arg(U(*saved)));
}

void PickPanel::UpdatePick() {
  const bool reading = importTask_.Active();
  const bool has = (pick_.has_value() || shape_ != nullptr) && !reading;
  const int first = pickZoom_->value(), last = pickZoomTo_->value();
  if (has) {
    const PickedArea area = shape_ ? PickedArea{ShapeTexts(*shape_), shape_}
                                   : PickedArea{CoordinateTexts(*pick_), nullptr};
    pickTexts_ = area.Texts;
    pickEstimate_ = EstimateArea(area, first, last, TileSourceOf(settings_).Grid);
  } else {
    pickTexts_ = {};
    pickEstimate_ = AreaEstimate{};
  }
  pickLeft_->setText(U(pickTexts_.Left));
  pickRight_->setText(U(pickTexts_.Right));
  pickTop_->setText(U(pickTexts_.Top));
  pickBottom_->setText(U(pickTexts_.Bottom));
  const bool ok = has && pickEstimate_;
  if (reading) {
    pickTiles_->setText(QTr("PickPanel", "正在讀取範圍檔..."));
  } else if (!has) {
    pickTiles_->setText(U(importProblem_));
  } else if (!ok) {
    pickTiles_->setText(U(pickEstimate_.error().Message));
  } else {
    if (first == last)
      pickTiles_->setText(Utf8("%1 (%2 × %3)")
                             .arg(pickEstimate_->Tiles)
                             .arg(pickEstimate_->Range.Columns())
                             .arg(pickEstimate_->Range.Rows()));
    else
      pickTiles_->setText(
          QTr("PickPanel", "%1 (縮放 %2 至 %3)").arg(pickEstimate_->Tiles).arg(first).arg(last));
  }
  saveAsButton_->setEnabled(ok);
  if (onSaveable) onSaveable(ok);
  scene_.SetPick(shape_ ? std::nullopt : pick_,
                 ok ? std::optional<QRectF>(NormalizedRange(pickEstimate_->Range, pickEstimate_->Zoom))
                    : std::nullopt);
  scene_.SetArea(shape_ ? NormalizedRings(*shape_) : std::vector<QPolygonF>{});
  if (ok) {
    StartEstimate();
  } else {
    estimateTask_.Abandon();
    shownEstimate_ = {};
    estimate_->clear();
  }
}

}  // namespace quorvane
