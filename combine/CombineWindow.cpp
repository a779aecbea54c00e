#include "combine/CombineWindow.h"

#include "app/FormControls.h"
#include "combine/CombineCli.h"  // DurationText, SecondsLeft
#include "combine/CombineSeam.h"
#include "combine/CombineTexts.h"
#include "combine/Georef.h"
#include "combine/TileDecode.h"
#include "combine/TileSelection.h"
#include "combine/TileStrip.h"
#include "job/JobParams.h"  // ReadCoordinate
#include "platform/Paths.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvane {

namespace {

QString U(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

QString Count(long long n) { return QLocale().toString(n); }

QString Degrees(double v) { return QString::number(v, 'f', 6); }

const OutputFormat kFormats[] = {OutputFormat::GeoTiff, OutputFormat::Jpeg, OutputFormat::Png,
                                 OutputFormat::Mbtiles};

}  // namespace

TfrmCombine::TfrmCombine(CombineSeam& seam, std::string programFolder, QWidget* parent)
    : QWidget(parent), seam_(seam), programFolder_(std::move(programFolder)) {
  setWindowTitle(QString::fromUtf8(texts::kWindowTitle));
  setWindowIcon(QIcon(U(programFolder_ + "icons/quorvane.png")));
  setFont(FormFont("細明體", 13));
  settings_.SettingsPath = SettingsFilePath(programFolder_);
  LoadStartupSettings(settings_);
  blankBytes_ = ReadSmallFile(programFolder_ + "blankimg/blank.jpg");

  auto* top = new QVBoxLayout(this);

  auto* projectRow = new QHBoxLayout;
  projectRow->addWidget(new QLabel(QString::fromUtf8("專案檔案:")));
  EditProject = new QLineEdit;
  EditProject->setReadOnly(true);
  EditProject->setMinimumWidth(320);
  projectRow->addWidget(EditProject, 1);
  ButtonOpen = new QPushButton(QString::fromUtf8("開啟專案..."));
  projectRow->addWidget(ButtonOpen);
  top->addLayout(projectRow);

  auto* info = new QGroupBox(QString::fromUtf8("專案"));
  auto* infoGrid = new QVBoxLayout(info);
  LabelZoom = new QLabel;
  LabelRange = new QLabel;
  LabelTiles = new QLabel;
  LabelCensus = new QLabel;
  for (QLabel* l : {LabelZoom, LabelRange, LabelTiles, LabelCensus}) infoGrid->addWidget(l);
  top->addWidget(info);

  GroupSelection = new QGroupBox(QString::fromUtf8("合併範圍"));
  auto* sel = new QGridLayout(GroupSelection);
  RadioAll = new QRadioButton(QString::fromUtf8("整個專案"));
  RadioTiles = new QRadioButton(QString::fromUtf8("欄與列:"));
  RadioDegrees = new QRadioButton(QString::fromUtf8("經緯度:"));
  RadioAll->setChecked(true);
  SpinMinX = new QSpinBox;
  SpinMaxX = new QSpinBox;
  SpinMinY = new QSpinBox;
  SpinMaxY = new QSpinBox;
  EditLeft = new QLineEdit;
  EditRight = new QLineEdit;
  EditTop = new QLineEdit;
  EditBottom = new QLineEdit;
  sel->addWidget(RadioAll, 0, 0, 1, 5);
  sel->addWidget(RadioTiles, 1, 0);
  sel->addWidget(new QLabel(QString::fromUtf8("欄")), 1, 1);
  sel->addWidget(SpinMinX, 1, 2);
  sel->addWidget(new QLabel(QString::fromUtf8("到")), 1, 3);
  sel->addWidget(SpinMaxX, 1, 4);
  sel->addWidget(new QLabel(QString::fromUtf8("列")), 2, 1);
  sel->addWidget(SpinMinY, 2, 2);
  sel->addWidget(new QLabel(QString::fromUtf8("到")), 2, 3);
  sel->addWidget(SpinMaxY, 2, 4);
  sel->addWidget(RadioDegrees, 3, 0);
  sel->addWidget(new QLabel(QString::fromUtf8("左經度")), 3, 1);
  sel->addWidget(EditLeft, 3, 2);
  sel->addWidget(new QLabel(QString::fromUtf8("右經度")), 3, 3);
  sel->addWidget(EditRight, 3, 4);
  sel->addWidget(new QLabel(QString::fromUtf8("上緯度")), 4, 1);
  sel->addWidget(EditTop, 4, 2);
  sel->addWidget(new QLabel(QString::fromUtf8("下緯度")), 4, 3);
  sel->addWidget(EditBottom, 4, 4);
  LabelSelection = new QLabel;
  sel->addWidget(LabelSelection, 5, 0, 1, 5);
  top->addWidget(GroupSelection);

  GroupOutput = new QGroupBox(QString::fromUtf8("輸出"));
  auto* outGrid = new QGridLayout(GroupOutput);
  ComboFormat = new QComboBox;
  ComboFormat->addItem(QString::fromUtf8("GeoTIFF(分塊、JPEG 壓縮、含總覽)"));
  ComboFormat->addItem(QString::fromUtf8("JPEG + 世界檔(.jgw、.prj)"));
  ComboFormat->addItem(QString::fromUtf8("PNG + 世界檔(.pgw、.prj)"));
  ComboFormat->addItem(QString::fromUtf8("MBTiles(圖塊原樣)"));
  SpinQuality = new QSpinBox;
  SpinQuality->setRange(1, 100);
  SpinQuality->setValue(85);
  SpinMinZoom = new QSpinBox;
  SpinMinZoom->setRange(0, 0);
  EditOutput = new QLineEdit;
  ButtonBrowse = new QPushButton("...");
  outGrid->addWidget(new QLabel(QString::fromUtf8("格式:")), 0, 0);
  outGrid->addWidget(ComboFormat, 0, 1, 1, 3);
  outGrid->addWidget(new QLabel(QString::fromUtf8("JPEG 品質:")), 1, 0);
  outGrid->addWidget(SpinQuality, 1, 1);
  outGrid->addWidget(new QLabel(QString::fromUtf8("MBTiles 最低縮放:")), 1, 2);
  outGrid->addWidget(SpinMinZoom, 1, 3);
  outGrid->addWidget(new QLabel(QString::fromUtf8("輸出檔案:")), 2, 0);
  outGrid->addWidget(EditOutput, 2, 1, 1, 2);
  outGrid->addWidget(ButtonBrowse, 2, 3);
  top->addWidget(GroupOutput);

  auto* progressRow = new QHBoxLayout;
  ProgressBar1 = new QProgressBar;
  ProgressBar1->setRange(0, 1000);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  LabelTimeLeft = new QLabel;
  LabelTimeLeft->setMinimumWidth(120);
  progressRow->addWidget(ProgressBar1, 1);
  progressRow->addWidget(LabelTimeLeft);
  top->addLayout(progressRow);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ButtonCombine = new QPushButton(QString::fromUtf8("合併"));
  ButtonCancel = new QPushButton(QString::fromUtf8("取消"));
  ButtonCombine->setMinimumWidth(100);
  ButtonCancel->setMinimumWidth(100);
  buttons->addWidget(ButtonCombine);
  buttons->addWidget(ButtonCancel);
  top->addLayout(buttons);

  timer_ = new QTimer(this);
  timer_->setInterval(200);
  connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
  connect(ButtonOpen, &QPushButton::clicked, this, [this] { ButtonOpenClick(); });
  connect(ButtonBrowse, &QPushButton::clicked, this, [this] { ButtonBrowseClick(); });
  connect(ButtonCombine, &QPushButton::clicked, this, [this] { ButtonCombineClick(); });
  connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
  connect(ComboFormat, &QComboBox::currentIndexChanged, this, [this] { ComboFormatChange(); });
  for (QRadioButton* r : {RadioAll, RadioTiles, RadioDegrees})
    connect(r, &QRadioButton::toggled, this, [this] { UpdateSelection(); });
  for (QSpinBox* s : {SpinMinX, SpinMaxX, SpinMinY, SpinMaxY})
    connect(s, &QSpinBox::valueChanged, this, [this] { UpdateSelection(); });
  for (QLineEdit* e : {EditLeft, EditRight, EditTop, EditBottom})
    connect(e, &QLineEdit::textChanged, this, [this] { UpdateSelection(); });
  UpdateSelection();
}

TfrmCombine::~TfrmCombine() {
  StopCombine();
  StopCensus();
}

void TfrmCombine::closeEvent(QCloseEvent* e) {
  // Closing while combining cancels: the partial file is removed before the window goes.
  StopCombine();
  e->accept();
}

void TfrmCombine::StopCombine() {
  if (!worker_) return;
  cancel_ = true;
  worker_->wait();
  delete worker_;
  worker_ = nullptr;
  timer_->stop();
}

void TfrmCombine::ButtonOpenClick() {
  const QString path =
      seam_.ChooseOpenFile(this, QString::fromUtf8(texts::kOpenTitle),
                           QString::fromUtf8(texts::kOpenFilter), U(settings_.DefaultPath));
  if (!path.isEmpty()) OpenProject(S(path));
}

bool TfrmCombine::OpenProject(const std::string& path) {
  ProjectLoad load = LoadCombineProject(path);
  if (!load.Project) {
    seam_.ShowMessage(this, U(load.Message));
    return false;
  }
  StopCensus();
  project_ = std::move(load.Project);
  const TileRange& r = project_->Range();
  const int zoom = project_->Zoom();
  side_ = ProbeTileSide(*project_, r, blankBytes_);
  EditProject->setText(U(path));
  LabelZoom->setText(QString::fromUtf8("縮放: %1，圖塊 %2 × %2 像素").arg(zoom).arg(side_));
  LabelRange->setText(QString::fromUtf8("欄 %1 到 %2，列 %3 到 %4(%5 欄 × %6 列)")
                          .arg(r.MinX).arg(r.MaxX).arg(r.MinY).arg(r.MaxY)
                          .arg(Count(r.Columns())).arg(Count(r.Rows())));
  const Edges e = EdgesOf(r, zoom);
  LabelTiles->setText(QString::fromUtf8("圖塊數: %1，經度 %2 到 %3，緯度 %4 到 %5")
                          .arg(Count(r.Count())).arg(Degrees(e.West)).arg(Degrees(e.East))
                          .arg(Degrees(e.South)).arg(Degrees(e.North)));
  for (QSpinBox* s : {SpinMinX, SpinMaxX}) {
    s->blockSignals(true);
    s->setRange(r.MinX, r.MaxX);
    s->blockSignals(false);
  }
  for (QSpinBox* s : {SpinMinY, SpinMaxY}) {
    s->blockSignals(true);
    s->setRange(r.MinY, r.MaxY);
    s->blockSignals(false);
  }
  SpinMinX->setValue(r.MinX);
  SpinMaxX->setValue(r.MaxX);
  SpinMinY->setValue(r.MinY);
  SpinMaxY->setValue(r.MaxY);
  EditLeft->setText(Degrees(e.West));
  EditRight->setText(Degrees(e.East));
  EditTop->setText(Degrees(e.North));
  EditBottom->setText(Degrees(e.South));
  SpinMinZoom->setRange(0, zoom);
  SpinMinZoom->setValue(zoom);
  EditOutput->setText(U(project_->Info.Names.SavePath + project_->BaseName() +
                        FormatExtension(Format())));
  RadioAll->setChecked(true);
  ProgressBar1->setValue(0);
  LabelTimeLeft->clear();
  UpdateSelection();
  StartCensus();
  return true;
}

void TfrmCombine::StartCensus() {
  LabelCensus->setText(QString::fromUtf8("計算圖塊中..."));
  censusCancel_ = false;
  const CombineProject project = *project_;
  census_ = QThread::create([this, project] {
    censusResult_ = CountTiles(project, project.Range(), blankBytes_, &censusCancel_);
  });
  const int run = ++censusRun_;
  connect(census_, &QThread::finished, this, [this, run] {
    if (run != censusRun_ || !census_) return;  // a census stopped for a later project
    ShowCensus(censusResult_);
    census_->deleteLater();
    census_ = nullptr;
  });
  census_->start();
}

void TfrmCombine::StopCensus() {
  if (!census_) return;
  ++censusRun_;
  censusCancel_ = true;
  census_->wait();
  delete census_;
  census_ = nullptr;
}

void TfrmCombine::ShowCensus(const TileCensus& c) {
  QString text = QString::fromUtf8("有圖像 %1，空白 %2，缺少 %3")
                     .arg(Count(c.Images)).arg(Count(c.Blank)).arg(Count(c.Missing));
  // Files that no tile can come from (a pipe, a file beyond the size limit).
  if (c.Unreadable > 0) text += QString::fromUtf8("，無法讀取 %1").arg(Count(c.Unreadable));
  LabelCensus->setText(text);
}

OutputFormat TfrmCombine::Format() const {
  const int i = ComboFormat->currentIndex();
  return kFormats[i < 0 || i > 3 ? 0 : i];
}

std::optional<TileRange> TfrmCombine::Selection() const {
  if (!project_) return std::nullopt;
  const TileRange& all = project_->Range();
  if (RadioTiles->isChecked())
    return SelectTiles(all, SpinMinX->value(), SpinMaxX->value(), SpinMinY->value(),
                       SpinMaxY->value());
  if (RadioDegrees->isChecked()) {
    const auto l = ReadCoordinate(S(EditLeft->text())), r = ReadCoordinate(S(EditRight->text()));
    const auto t = ReadCoordinate(S(EditTop->text())), b = ReadCoordinate(S(EditBottom->text()));
    if (!l || !r || !t || !b) return std::nullopt;
    return SelectDegrees(all, project_->Zoom(), *l, *r, *t, *b);
  }
  return all;
}

void TfrmCombine::UpdateSelection() {
  const bool tiles = RadioTiles->isChecked(), degrees = RadioDegrees->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(SpinMinX), static_cast<QWidget*>(SpinMaxX),
                     static_cast<QWidget*>(SpinMinY), static_cast<QWidget*>(SpinMaxY)})
    w->setEnabled(tiles);
  for (QLineEdit* e : {EditLeft, EditRight, EditTop, EditBottom}) e->setEnabled(degrees);
  const auto s = Selection();
  if (!project_) {
    LabelSelection->setText(QString::fromUtf8(texts::kNoProjectOpen));
  } else if (!s) {
    LabelSelection->setText(QString::fromUtf8(degrees ? texts::kBadDegrees : texts::kOutsideProject));
  } else {
    LabelSelection->setText(
        QString::fromUtf8("選取 %1 欄 × %2 列 = %3 個圖塊，%4 × %5 像素")
            .arg(Count(s->Columns())).arg(Count(s->Rows())).arg(Count(s->Count()))
            .arg(Count(s->Columns() * side_)).arg(Count(s->Rows() * side_)));
  }
  UpdateControls();
}

void TfrmCombine::UpdateControls() {
  const bool idle = !worker_;
  const OutputFormat f = Format();
  ButtonOpen->setEnabled(idle);
  GroupSelection->setEnabled(idle && project_);
  GroupOutput->setEnabled(idle);
  SpinQuality->setEnabled(idle && f != OutputFormat::Png);
  SpinMinZoom->setEnabled(idle && f == OutputFormat::Mbtiles && project_);
  ButtonCombine->setEnabled(idle && project_ && Selection());
  ButtonCancel->setEnabled(!idle);
}

void TfrmCombine::ComboFormatChange() {
  // A name that ends in one of the formats' extensions follows the format.
  const std::string out = S(EditOutput->text());
  const std::string ext = ExtractFileExt(out);
  for (OutputFormat f : kFormats)
    if (!out.empty() && ext == FormatExtension(f)) {
      EditOutput->setText(U(ChangeFileExt(out, FormatExtension(Format()))));
      break;
    }
  UpdateControls();
}

void TfrmCombine::ButtonBrowseClick() {
  const OutputFormat f = Format();
  const QString filter = QString("%1 (*%2)").arg(FormatName(f), FormatExtension(f));
  const QString path = seam_.ChooseSaveFile(this, QString::fromUtf8("輸出檔案:"), filter,
                                            EditOutput->text());
  if (!path.isEmpty()) EditOutput->setText(path);
}

void TfrmCombine::ButtonCombineClick() {
  if (worker_) return;
  if (!project_) {
    seam_.ShowMessage(this, QString::fromUtf8(texts::kNoProjectOpen));
    return;
  }
  const auto selection = Selection();
  if (!selection) {
    seam_.ShowMessage(this, QString::fromUtf8(RadioDegrees->isChecked() ? texts::kBadDegrees
                                                                        : texts::kOutsideProject));
    return;
  }
  if (EditOutput->text().trimmed().isEmpty()) {
    seam_.ShowMessage(this, QString::fromUtf8(texts::kNoOutput));
    return;
  }
  CombineRequest q;
  q.ProjectPath = project_->Path;
  q.Range = selection;
  q.Quality = SpinQuality->value();
  q.BlankTilePath = programFolder_ + "blankimg/blank.jpg";
  for (;;) {
    q.OutputPath = S(EditOutput->text());
    q.Format = Format();
    q.MinZoom = q.Format == OutputFormat::Mbtiles ? std::optional<int>(SpinMinZoom->value())
                                                  : std::nullopt;
    const RequestCheck check = CheckRequest(q);
    using P = RequestProblem;
    if (check.Problem == P::None) break;
    if (check.Problem == P::Invalid) {
      seam_.ShowMessage(this, U(check.Message));
      return;
    }
    if (check.Problem == P::TooBig) {
      if (!seam_.Ask(this, U(texts::AskGeoTiff(FormatName(q.Format), check.Width, check.Height))))
        return;
      ComboFormat->setCurrentIndex(0);
      if (FormatOfPath(S(EditOutput->text())) != OutputFormat::GeoTiff)
        EditOutput->setText(EditOutput->text() + FormatExtension(OutputFormat::GeoTiff));
      continue;
    }
    if (!seam_.Ask(this, U(texts::AskReplace(q.OutputPath)))) return;
    q.Replace = true;
  }
  StartCombine(q);
}

void TfrmCombine::StartCombine(const CombineRequest& request) {
  cancel_ = false;
  progress_ = 0;
  ProgressBar1->setValue(0);
  LabelTimeLeft->setText(QString::fromUtf8("合併中..."));
  clock_.start();
  worker_ = QThread::create([this, request] {
    result_ = Combine(request, [this](double f) { progress_ = f; }, cancel_);
  });
  connect(worker_, &QThread::finished, this, [this] { Finished(); });
  UpdateControls();
  worker_->start();
  timer_->start();
}

void TfrmCombine::ButtonCancelClick() {
  cancel_ = true;
  ButtonCancel->setEnabled(false);
  LabelTimeLeft->setText(QString::fromUtf8("取消中..."));
}

void TfrmCombine::Tick() {
  if (!worker_ || cancel_) return;
  const double f = progress_.load();
  ProgressBar1->setValue(int(f * 1000));
  if (const auto left = SecondsLeft(f, clock_.elapsed() / 1000.0))
    LabelTimeLeft->setText(QString::fromUtf8("剩餘時間 ") + U(DurationText(*left)));
}

void TfrmCombine::Finished() {
  if (!worker_) return;  // stopped by closing the window
  timer_->stop();
  worker_->wait();
  delete worker_;
  worker_ = nullptr;
  const bool done = result_.Status == CombineStatus::Done;
  ProgressBar1->setValue(done ? 1000 : 0);
  LabelTimeLeft->setText(done ? QString::fromUtf8("完成，用時 ") + U(DurationText(clock_.elapsed() / 1000.0))
                              : QString());
  UpdateControls();
  seam_.ShowMessage(this, U(result_.Message));
}

}  // namespace quorvane
