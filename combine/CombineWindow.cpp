/*
 * Drives the combiner's window: it opens one or several projects, fills the form's labels, spin
 * boxes and degree fields from the top project's range, and keeps the selection label and the
 * enabled state of the controls in step with the radio buttons, spin boxes and format box. Opening
 * starts a background census through the runner, and its tally comes back to ShowCensus. The
 * combine button builds a CombineRequest and loops through CheckRequest until no confirmation is
 * needed, then hands the request to the runner. While a combine runs, a 200 ms timer polls the
 * runner's progress; Finished stops the timer and reports the result. OpenProjects sets project_,
 * lower_, openedPath_ and moreProjects_ together, and the selection and combine steps read them
 * afterwards.
 */
#include "combine/CombineWindow.h"
#include "platform/Texts.h"

#include "combine/CombineCli.h"

#include "ui/QtText.h"
#include "combine/CombineSeam.h"
#include "combine/CombineTexts.h"
#include "combine/Georef.h"
#include "combine/TileDecode.h"
#include "combine/TileSelection.h"
#include "combine/TileStrip.h"
#include "project/JobParams.h"  // ReadCoordinate
#include "project/ProjectSet.h"
#include "platform/Paths.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <array>

namespace quorvane {

namespace {

// Formats n with the user's locale grouping, e.g. 1234567 reads 1,234,567 in an English locale.
QString Count(long long n) { return QLocale().toString(n); }

// Six decimals, so -0.5 shows as -0.500000; the same text goes into the degree fields and is read
// back by ReadCoordinate.
QString Degrees(double v) { return QString::number(v, 'f', 6); }

// In the order of the form's format list.
const OutputFormat kFormats[] = {OutputFormat::GeoTiff,     OutputFormat::Jpeg,
                                 OutputFormat::Png,         OutputFormat::Mbtiles,
                                 OutputFormat::GeoPackage,  OutputFormat::Cog,
                                 OutputFormat::Kmz,         OutputFormat::KmzGarmin,
                                 OutputFormat::OsmandSqlite, OutputFormat::RmapsSqlite,
                                 OutputFormat::Pmtiles};

}  // namespace

// Settings and the blank tile are loaded before any signal is wired, so the UpdateSelection at the
// end sees a form with no project and leaves the combine button disabled.
CombineWindow::CombineWindow(CombineSeam& seam, std::string programFolder, QWidget* parent)
    : QWidget(parent),
      seam_(seam),
      programFolder_(std::move(programFolder)),
      form_(this, programFolder_) {
  settings_.SettingsPath = SettingsFilePath(programFolder_);
  LoadStartupSettings(settings_);
  // blankBytes_ goes to the census, the tile probes and the checks; when it is empty there is no
  // blank picture, and ShowCensus counts differently.
  blankBytes_ = ReadSmallFile(BlankTilePath(programFolder_));

  progressTimer_ = new QTimer(this);
  // Progress is polled five times a second rather than pushed from the combine's thread.
  progressTimer_->setInterval(200);
  connect(progressTimer_, &QTimer::timeout, this, [this] { ShowProgress(); });
  connect(form_.openButton(), &QPushButton::clicked, this, [this] { ChooseProject(); });
  connect(form_.projectEdit(), &QLineEdit::returnPressed, this, [this] { OpenTypedProject(); });
  connect(form_.browseButton(), &QPushButton::clicked, this, [this] { ChooseOutput(); });
  connect(form_.combineButton(), &QPushButton::clicked, this, [this] { CombineSelection(); });
  connect(form_.cancelButton(), &QPushButton::clicked, this, [this] { CancelCombine(); });
  connect(form_.formatCombo(), &QComboBox::currentIndexChanged, this, [this] { FormatChanged(); });
  // Any change to the selection mode, the column and row bounds or the degree texts recomputes the
  // selection label and the controls.
  for (QRadioButton* r : {form_.wholeProjectRadio(), form_.columnsRowsRadio(), form_.degreesRadio()})
    connect(r, &QRadioButton::toggled, this, [this] { UpdateSelection(); });
  for (QSpinBox* s : {form_.minColumnSpin(), form_.maxColumnSpin(), form_.minRowSpin(), form_.maxRowSpin()})
    connect(s, &QSpinBox::valueChanged, this, [this] { UpdateSelection(); });
  for (QLineEdit* e : {form_.leftEdit(), form_.rightEdit(), form_.topEdit(), form_.bottomEdit()})
    connect(e, &QLineEdit::textChanged, this, [this] { UpdateSelection(); });
  UpdateSelection();
}

// The runner, destroyed first, stops the census and the combine.
CombineWindow::~CombineWindow() = default;

void CombineWindow::closeEvent(QCloseEvent* e) {
  // Closing while combining cancels: the partial file is removed before the window goes.
  runner_.Stop();
  // Stopping the timer keeps ShowProgress from polling a runner that has just been stopped.
  progressTimer_->stop();
  e->accept();
}

// An empty list (the dialog cancelled) leaves the current project in place, and empty entries are
// dropped before opening.
void CombineWindow::ChooseProject() {
  const QStringList chosen =
      seam_.ChooseOpenFiles(this, QTr("CombineTexts", texts::kOpenTitle),
                            QTr("CombineTexts", texts::kOpenFilters), U(settings_.DefaultPath));
  std::vector<std::string> paths;
  for (const QString& path : chosen)
    if (!path.isEmpty()) paths.push_back(S(path));
  if (!paths.empty()) OpenProjects(paths);
}

void CombineWindow::OpenTypedProject() {
  const QString typed = form_.projectEdit()->text().trimmed();
  // An empty field does nothing rather than reporting a failed open.
  if (typed.isEmpty()) return;
  // A path typed relative is the current folder's, as on a command line.
  if (!OpenProject(S(QFileInfo(typed).absoluteFilePath()))) {
    // The field names the project the window shows, not what failed to open.
    form_.projectEdit()->setText(project_ ? U(openedPath_) : QString());
  }
}

bool CombineWindow::OpenProject(const std::string& path) { return OpenProjects({path}); }

// Expands set files through RequestProjects and loads every project, and only after all loads
// succeed replaces the window's state, so a failure anywhere leaves the previous project shown.
// given must not be empty, since front() is read unconditionally.
bool CombineWindow::OpenProjects(const std::vector<std::string>& given) {
  CombineRequest asked;
  asked.ProjectPath = given.front();
  asked.MoreProjects.assign(given.begin() + 1, given.end());
  const Result<std::vector<std::string>> paths = RequestProjects(asked);
  if (!paths) {
    seam_.ShowMessage(this, U(paths.error().Message));
    return false;
  }
  std::vector<CombineProject> loaded;
  for (const std::string& path : *paths) {
    Result<CombineProject> load = LoadCombineProject(path);
    if (!load) {
      seam_.ShowMessage(this, U(load.error().Message));
      return false;
    }
    loaded.push_back(std::move(*load));
  }
  // Descending zoom puts the top project first, e.g. zooms 12, 16, 14 become 16, 14, 12;
  // stable_sort keeps equal zooms in the order given.
  std::stable_sort(loaded.begin(), loaded.end(), [](const CombineProject& a, const CombineProject& b) {
    return a.Zoom() > b.Zoom();
  });
  // The old census is stopped before the members change, so a tally of the previous projects
  // cannot overwrite the label once the new census starts.
  runner_.StopCensus();
  project_ = loaded.front();
  lower_.assign(loaded.begin() + 1, loaded.end());
  openedPath_ = given.front();
  moreProjects_.assign(given.begin() + 1, given.end());
  const TileRange& r = project_->Range();
  const int zoom = project_->Zoom();
  // The tile side comes from probing the top project's files, not from the project file; it scales
  // the pixel sizes in the selection label.
  side_ = ProbeTileSide(*project_, r, blankBytes_);
  QString shown = U(openedPath_);
  for (const std::string& more : moreProjects_) shown += " " + U(more);
  form_.projectEdit()->setText(shown);
  // With several projects the label names the lowest and the top zoom and the project count, e.g.
  // 14 to 17 from 4 projects.
  if (Several())
    form_.zoomLabel()->setText(QTr("CombineWindow", "縮放: %1 到 %2(%3 個專案)，圖塊 %4 × %4 像素")
                                   .arg(lower_.back().Zoom())
                                   .arg(zoom)
                                   .arg(loaded.size())
                                   .arg(side_));
  else
    form_.zoomLabel()->setText(
        QTr("CombineWindow", "縮放: %1，圖塊 %2 × %2 像素").arg(zoom).arg(side_));
  // Another grid than Web Mercator is named: its levels and tiles are its own.
  if (!project_->Grid.IsWebMercator())
    form_.zoomLabel()->setText(
        form_.zoomLabel()->text() +
        QTr("CombineWindow", "，網格: %1").arg(U(GridLabel(project_->Grid))));
  // The tiles of the projects: a shape's own, not its rectangle's.
  long long tiles = 0;
  // A project with a Coverage shape counts only its tiles inside its range; otherwise every tile
  // of the rectangle is counted, e.g. 10 columns by 20 rows give 200.
  for (const CombineProject& p : loaded)
    tiles += p.Coverage ? p.Coverage->CountIn(p.Range()) : p.Range().Count();
  form_.rangeLabel()->setText(QTr("CombineWindow", "欄 %1 到 %2，列 %3 到 %4(%5 欄 × %6 列)")
                                  .arg(r.MinX)
                                  .arg(r.MaxX)
                                  .arg(r.MinY)
                                  .arg(r.MaxY)
                                  .arg(Count(r.Columns()))
                                  .arg(Count(r.Rows())));
  // In another grid the degrees are those around its tiles (none when PROJ cannot tell).
  const Result<Edges> edges = GridEdges(project_->Grid, r, zoom);
  // When GridEdges fails, a default-constructed Edges fills the label and the degree fields
  // instead of an error.
  const Edges e = edges ? *edges : Edges{};
  form_.extentLabel()->setText(QTr("CombineWindow", "圖塊數: %1，經度 %2 到 %3，緯度 %4 到 %5")
                                   .arg(Count(tiles))
                                   .arg(Degrees(e.West))
                                   .arg(Degrees(e.East))
                                   .arg(Degrees(e.South))
                                   .arg(Degrees(e.North)));
  // Signals are blocked while the ranges change, because setRange can clamp a value and fire
  // valueChanged, which would run UpdateSelection against half-updated bounds.
  for (QSpinBox* s : {form_.minColumnSpin(), form_.maxColumnSpin()}) {
    s->blockSignals(true);
    s->setRange(r.MinX, r.MaxX);
    s->blockSignals(false);
  }
  for (QSpinBox* s : {form_.minRowSpin(), form_.maxRowSpin()}) {
    s->blockSignals(true);
    s->setRange(r.MinY, r.MaxY);
    s->blockSignals(false);
  }
  // The values are set with signals on, so each one triggers UpdateSelection; the default
  // selection is the whole range.
  form_.minColumnSpin()->setValue(r.MinX);
  form_.maxColumnSpin()->setValue(r.MaxX);
  form_.minRowSpin()->setValue(r.MinY);
  form_.maxRowSpin()->setValue(r.MaxY);
  form_.leftEdit()->setText(Degrees(e.West));
  form_.rightEdit()->setText(Degrees(e.East));
  form_.topEdit()->setText(Degrees(e.North));
  form_.bottomEdit()->setText(Degrees(e.South));
  // The minimum zoom may go down to 0 and defaults to the lowest opened project's zoom, or to the
  // project's own zoom when only one is open.
  form_.minZoomSpin()->setRange(0, zoom);
  form_.minZoomSpin()->setValue(Several() ? lower_.back().Zoom() : zoom);
  // Another grid: the levels a Web Mercator tile set gets unless others are typed.
  form_.levelsEdit()->clear();
  form_.levelsEdit()->setPlaceholderText(QTr("CombineWindow", "自動"));
  // The placeholder shows the bottom and top levels PlanWarp picks for an empty choice; if
  // planning fails, it stays at the plain automatic text.
  if (!project_->Grid.IsWebMercator())
    if (const Result<WarpPlan> plan =
            PlanWarp({}, *project_, lower_, r, side_, blankBytes_, nullptr))
      form_.levelsEdit()->setPlaceholderText(
          QTr("CombineWindow", "自動(%1-%2)").arg(plan->BottomZoom).arg(plan->TopZoom));
  // A set's output is named after the set file.
  const std::string stem = IsSetFile(openedPath_)
                               ? openedPath_.substr(0, openedPath_.size() - ExtractFileExt(openedPath_).size())
                               : project_->Info.Names.SavePath + project_->BaseName();
  // ProposedOutputName appends the format's suffix and extension, e.g. stem maps/area with COG
  // gives maps/area_cog.tif.
  form_.outputEdit()->setText(U(ProposedOutputName(stem, Format())));
  // Every open starts with the whole project selected and the progress cleared.
  form_.wholeProjectRadio()->setChecked(true);
  form_.progressBar()->setValue(0);
  form_.timeLeftLabel()->clear();
  UpdateSelection();
  form_.censusLabel()->setText(QTr("CombineWindow", "計算圖塊中..."));
  // The census counts all loaded projects, not only the top one.
  runner_.StartCensus(loaded, blankBytes_, [this](const TileTally& c) { ShowCensus(c); });
  return true;
}

void CombineWindow::ShowCensus(const TileTally& c) {
  // The label has always shown an empty file among the pictures (among the blanks when
  // there is no blank picture), as the census told it from its size alone.
  const bool noBlank = blankBytes_.empty();
  // E.g. Stored 90, Empty 5, Blank 3: with no blank picture this shows 90 pictures and 8 blanks;
  // with one, 95 pictures and 3 blanks.
  const long long pictures = c.Stored + (noBlank ? 0 : c.Empty);
  const long long blanks = c.Blank + (noBlank ? c.Empty : 0);
  QString text = QTr("CombineWindow", "有圖像 %1，空白 %2，缺少 %3")
                     .arg(Count(pictures))
                     .arg(Count(blanks))
                     .arg(Count(c.Missing));
  // Files that no tile can come from (a pipe, a file beyond the size limit).
  if (c.Damaged > 0) text += QTr("CombineWindow", "，無法讀取 %1").arg(Count(c.Damaged));
  form_.censusLabel()->setText(text);
}

// An index outside the list, including -1 for an empty box, falls back to the first format,
// GeoTIFF.
OutputFormat CombineWindow::Format() const {
  const int i = form_.formatCombo()->currentIndex();
  return kFormats[i < 0 || i >= int(std::size(kFormats)) ? 0 : i];
}

// Builds a PartChoice from the checked radio button: column and row bounds, four degrees in left,
// right, top, bottom order, or nothing for the whole project. SelectPart then turns it into a tile
// range of the top project.
std::optional<TileRange> CombineWindow::Selection() const {
  if (!project_) return std::nullopt;
  PartChoice part;
  if (form_.columnsRowsRadio()->isChecked()) {
    part.Columns = {form_.minColumnSpin()->value(), form_.maxColumnSpin()->value()};
    part.Rows = {form_.minRowSpin()->value(), form_.maxRowSpin()->value()};
  } else if (form_.degreesRadio()->isChecked()) {
    std::array<double, 4> d;
    const QLineEdit* edits[] = {form_.leftEdit(), form_.rightEdit(), form_.topEdit(),
                                form_.bottomEdit()};
    for (size_t i = 0; i < d.size(); ++i) {
      const auto v = ReadCoordinate(S(edits[i]->text()));
      // A single unreadable coordinate leaves no selection at all, which the label reports as bad
      // degrees.
      if (!v) return std::nullopt;
      d[i] = *v;
    }
    part.Degrees = d;
  }
  // A choice that SelectPart rejects also yields no selection, and the label then reports it as
  // outside the project.
  return SelectPart(project_->Grid, project_->Range(), project_->Zoom(), part);
}

// Enables only the chosen mode's fields, then states the selection's size in tiles and pixels,
// e.g. 4 columns by 3 rows of 256-pixel tiles give 12 tiles and 1024 × 768 pixels.
void CombineWindow::UpdateSelection() {
  const bool tiles = form_.columnsRowsRadio()->isChecked(), degrees = form_.degreesRadio()->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(form_.minColumnSpin()), static_cast<QWidget*>(form_.maxColumnSpin()),
                     static_cast<QWidget*>(form_.minRowSpin()), static_cast<QWidget*>(form_.maxRowSpin())})
    w->setEnabled(tiles);
  for (QLineEdit* e : {form_.leftEdit(), form_.rightEdit(), form_.topEdit(), form_.bottomEdit()}) e->setEnabled(degrees);
  const auto s = Selection();
  if (!project_) {
    form_.selectionLabel()->setText(QTr("CombineTexts", texts::kNoProjectOpen));
  } else if (!s) {
    form_.selectionLabel()->setText(
        QTr("CombineTexts", degrees ? texts::kBadDegrees : texts::kOutsideProject));
  } else {
    form_.selectionLabel()->setText(
        QTr("CombineWindow", "選取 %1 欄 × %2 列 = %3 個圖塊，%4 × %5 像素")
            .arg(Count(s->Columns()))
            .arg(Count(s->Rows()))
            .arg(Count(s->Count()))
            .arg(Count(s->Columns() * side_))
            .arg(Count(s->Rows() * side_)));
  }
  // Ends by refreshing the controls, because the combine button depends on the selection being
  // valid.
  UpdateControls();
}

// Derives the enabled state of each control from whether the runner is busy, the current format
// and the open project; call it after any of those changes.
void CombineWindow::UpdateControls() {
  const bool idle = !runner_.Running();
  const OutputFormat f = Format();
  form_.openButton()->setEnabled(idle);
  // Without a project the whole selection group is disabled.
  form_.selectionGroup()->setEnabled(idle && project_);
  // Several projects are combined whole.
  form_.columnsRowsRadio()->setEnabled(!Several());
  form_.degreesRadio()->setEnabled(!Several());
  form_.outputGroup()->setEnabled(idle);
  // Quality: of the picture, of the tile sets' lower levels and of Garmin's pictures.
  form_.qualitySpin()->setEnabled(idle && f != OutputFormat::Png);
  // Another grid's levels are Web Mercator's: set by the levels field instead.
  const bool warp = project_ && !project_->Grid.IsWebMercator() && WarpsToWebMercator(f);
  form_.minZoomSpin()->setEnabled(idle && TakesMinZoom(f) && project_ && !warp);
  form_.levelsEdit()->setEnabled(idle && warp);
  form_.resamplingCombo()->setEnabled(idle && warp);
  form_.oziMapCheck()->setEnabled(idle && TakesOziMap(f));
  // The combine button needs a valid selection, so a bad degree text disables it.
  form_.combineButton()->setEnabled(idle && project_ && Selection());
  form_.cancelButton()->setEnabled(!idle);
}

void CombineWindow::FormatChanged() {
  // A name that ends as one of the formats' proposed names follows the format.
  const std::string out = S(form_.outputEdit()->text());
  // E.g. maps/area.tif becomes maps/area_cog.tif when COG is chosen; a name with no known ending
  // stays as typed.
  const std::string follows = OutputNameForFormat(out, Format());
  if (follows != out) form_.outputEdit()->setText(U(follows));
  UpdateControls();
}

void CombineWindow::ChooseOutput() {
  const OutputFormat f = Format();
  // The filter lists only the chosen format's extension, e.g. GeoTIFF (*.tif).
  const QString filter = QString("%1 (*%2)").arg(FormatName(f), FormatExtension(f));
  const QString path = seam_.ChooseSaveFile(this, QTr("CombineWindow", "輸出檔案:"), filter,
                                            form_.outputEdit()->text());
  if (!path.isEmpty()) form_.outputEdit()->setText(path);
}

// Validates the form, builds a request and loops. CheckRequest either passes, fails with a
// message, or asks for one confirmation, and after a yes the request is rebuilt from the form,
// which may have changed, and checked again.
void CombineWindow::CombineSelection() {
  if (runner_.Running()) return;
  if (!project_) {
    seam_.ShowMessage(this, QTr("CombineTexts", texts::kNoProjectOpen));
    return;
  }
  const auto selection = Selection();
  if (!selection) {
    seam_.ShowMessage(
        this, QTr("CombineTexts",
                  form_.degreesRadio()->isChecked() ? texts::kBadDegrees : texts::kOutsideProject));
    return;
  }
  if (form_.outputEdit()->text().trimmed().isEmpty()) {
    seam_.ShowMessage(this, QTr("CombineTexts", texts::kNoOutput));
    return;
  }
  CombineRequest q;
  // With several projects the path first opened, possibly a set file, is sent so the checker
  // expands it again; with one, the loaded project's own path is sent.
  q.ProjectPath = Several() ? openedPath_ : project_->Path;
  q.MoreProjects = moreProjects_;
  // Only a single project takes a part; several are combined whole, which matches the disabled
  // radio buttons.
  if (!Several()) q.Range = selection;
  q.Quality = form_.qualitySpin()->value();
  q.BlankTilePath = BlankTilePath(programFolder_);
  // The format-dependent fields are rebuilt on every pass, because a confirmation may switch the
  // format to GeoTIFF.
  for (;;) {
    q.OutputPath = S(form_.outputEdit()->text());
    q.Format = Format();
    const bool warp = !project_->Grid.IsWebMercator() && WarpsToWebMercator(q.Format);
    q.MinZoom = TakesMinZoom(q.Format) && !warp ? std::optional<int>(form_.minZoomSpin()->value())
                                                : std::nullopt;
    q.Levels.reset();
    q.Resample.reset();
    if (warp) {
      const std::string levels = S(form_.levelsEdit()->text().trimmed());
      // An empty levels field leaves q.Levels unset, meaning automatic levels; text that
      // ParseLevels rejects stops with a message.
      if (!levels.empty() && !(q.Levels = ParseLevels(levels))) {
        seam_.ShowMessage(this, QTr("CombineTexts", texts::kBadLevels));
        return;
      }
      // The index is clamped, so an empty combo (-1) still picks an entry of kAllResamplings.
      q.Resample = kAllResamplings[std::clamp(form_.resamplingCombo()->currentIndex(), 0, 4)];
    }
    q.OziMap = TakesOziMap(q.Format) && form_.oziMapCheck()->isChecked();
    const Result<CheckedRequest> check = CheckRequest(q);
    if (!check) {
      seam_.ShowMessage(this, U(check.error().Message));
      return;
    }
    if (check->Needs == Confirmation::None) break;
    // For too large a JPEG or PNG, agreeing selects GeoTIFF. setCurrentIndex fires FormatChanged,
    // which already renames a proposed ending, e.g. area.jpg to area.tif, so .tif is appended only
    // to a name that still does not read as GeoTIFF.
    if (check->Needs == Confirmation::PictureTooBig) {
      if (!seam_.Ask(this, U(texts::AskGeoTiff(FormatName(q.Format), check->Width, check->Height))))
        return;
      form_.formatCombo()->setCurrentIndex(0);
      if (FormatOfPath(S(form_.outputEdit()->text())) != OutputFormat::GeoTiff)
        form_.outputEdit()->setText(form_.outputEdit()->text() + FormatExtension(OutputFormat::GeoTiff));
      continue;
    }
    // The remaining case is an existing output: agreeing sets Replace, and the request is checked
    // again with it.
    if (!seam_.Ask(this, U(texts::AskReplace(q.OutputPath)))) return;
    q.Replace = true;
  }
  StartCombine(q);
}

void CombineWindow::StartCombine(const CombineRequest& request) {
  form_.progressBar()->setValue(0);
  form_.timeLeftLabel()->setText(QTr("CombineWindow", "合併中..."));
  runner_.Start(request, [this](const CombineResult& r) { Finished(r); });
  // Running is now true, so this disables the form and enables the cancel button.
  UpdateControls();
  // The timer starts after the runner, so no poll happens before the combine exists.
  progressTimer_->start();
}

// Only requests cancellation; the cancel button is disabled at once, and Finished restores the
// controls later.
void CombineWindow::CancelCombine() {
  runner_.Cancel();
  form_.cancelButton()->setEnabled(false);
  form_.timeLeftLabel()->setText(QTr("CombineWindow", "取消中..."));
}

void CombineWindow::ShowProgress() {
  // Once cancelled, the label keeps saying so.
  if (!runner_.Running() || runner_.CancelRequested()) return;
  const RunProgress p = runner_.Progress();
  // The bar runs to the same 1000 that Finished sets on success, so a Fraction of 0.25 shows as
  // 250.
  form_.progressBar()->setValue(int(p.Fraction * 1000));
  // Until there is an estimate, the previous text stays, at first the combining message.
  if (p.SecondsLeft)
    form_.timeLeftLabel()->setText(
        QTr("CombineWindow", "剩餘時間 %1").arg(U(DurationText(*p.SecondsLeft))));
}

// Only a Done status fills the bar and shows the elapsed time; a cancel or failure clears both.
// The result's message is shown in every case.
void CombineWindow::Finished(const CombineResult& result) {
  progressTimer_->stop();
  const bool done = result.Status == CombineStatus::Done;
  form_.progressBar()->setValue(done ? 1000 : 0);
  form_.timeLeftLabel()->setText(
      done ? QTr("CombineWindow", "完成，用時 %1").arg(U(DurationText(runner_.Progress().Elapsed)))
           : QString());
  UpdateControls();
  seam_.ShowMessage(this, U(result.Message));
}

}  // namespace quorvane
