// Opening a project or a set: its fields, its source, its shape and, in the background, how
// much of it is on disk; a project another window hands over.
#include "app/MainWindow.h"

#include "ui/AppInfo.h"
#include "ui/QtText.h"
#include "job/JobProgress.h"
#include "project/KeptSource.h"
#include "ui/LogView.h"
#include "ui/UiSeam.h"
#include "upkeep/BadTiles.h"
#include "project/ProjectFile.h"
#include "project/ProjectOpen.h"
#include "project/ProjectSet.h"
#include "project/ProjectShape.h"
#include "settings/ProgramFiles.h"
#include "platform/FileRead.h"
#include "platform/Paths.h"
#include "platform/Texts.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace quorvane {

void MainWindow::chooseFolder() {
  const QString folder = seam_.ChooseFolder(this, QTr("MainWindow", "選取儲存路徑"), saveFolderEdit_->text());
  if (!folder.isEmpty()) saveFolderEdit_->setText(folder);
}

QString MainWindow::StartFolder() const {
  // A folder not made yet (the job makes it) has nothing to show: the default one then.
  const QString typed = saveFolderEdit_->text();
  return !typed.isEmpty() && DirectoryExists(S(typed)) ? typed : U(settings_.DefaultPath);
}

void MainWindow::openProject() {
  const QString path = seam_.ChooseOpenFile(this, QTr("MainWindow", "開啟工程檔案:"),
                                            QTr("MainWindow", kProjectFilter), StartFolder());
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
    for (QLabel* l : {tileRangeLabel_, tileCountLabel_}) {
      l->setText("");
      l->setToolTip("");
    }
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
    ShowMessage(S(QTr("MainWindow", "無法開啟專案檔案:\n%1").arg(U(path))));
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
  statusText_->setText(QTr("AppInfo", kStatusText));
  ShowProjectSource(opened->FirstProject);
  LoadProjectShape(opened->FirstProject);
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
        if (areaTask_.Active() && statusText_->text() == QTr("MainWindow", kReadingArea)) statusBeforeRead_ = text;
        else statusText_->setText(U(text));
      });
}

}  // namespace quorvane
