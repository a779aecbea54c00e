// The area row: an area file read in the background into the shape of the next new job,
// its box in the coordinates; cleared back to the rectangle.
#include "app/MainWindow.h"

#include "ui/QtText.h"
#include "ui/UiSeam.h"
#include "project/JobParams.h"
#include "project/NewProjects.h"
#include "project/ProjectShape.h"
#include "area/AreaFile.h"
#include "platform/Paths.h"
#include "platform/Texts.h"

#include <QLabel>
#include <QLineEdit>
#include <cmath>

namespace quorvane {

void MainWindow::importArea() {
  const QString path =
      seam_.ChooseOpenFile(this, QTr("MainWindow", "匯入範圍:"), QTr("MainWindow", kAreaFilter), StartFolder());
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
            const Result<std::vector<AreaLayerChoice>> layers = AreaLayerChoices(r.Path);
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
    if (statusText_->text() != QTr("MainWindow", kReadingArea)) statusBeforeRead_ = S(statusText_->text());
    statusText_->setText(QTr("MainWindow", kReadingArea));
  }
  StateChanged();
}

void MainWindow::EndAreaReadStatus() {
  // The status bar goes back to what it showed (or to the count that came meanwhile).
  if (statusText_->text() == QTr("MainWindow", kReadingArea)) statusText_->setText(U(statusBeforeRead_));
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
    // The first item is preselected: the file's own choice, as the command line reads it.
    QStringList items;
    for (const AreaLayerChoice& choice : read.Layers) items << U(choice.Label);
    const QString chosen = seam_.ChooseItem(this, QTr("MainWindow", "選擇圖層"),
                                            QTr("MainWindow", "這個檔案有數個圖層, 範圍用哪一個?"), items);
    for (const AreaLayerChoice& choice : read.Layers)
      if (!chosen.isEmpty() && U(choice.Label) == chosen) LoadArea(read.Path, choice.Layer);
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
  leftLongitudeEdit_->setText(U(EdgeText(box.West)));
  rightLongitudeEdit_->setText(U(EdgeText(box.East)));
  topLatitudeEdit_->setText(U(EdgeText(box.North)));
  bottomLatitudeEdit_->setText(U(EdgeText(box.South)));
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
  areaNameLabel_->setText(QTr("MainWindow", kNoAreaFile));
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

}  // namespace quorvane
