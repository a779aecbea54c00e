#pragma once
#include "AreaPick.h"
#include "settings/AppSettings.h"
#include "ui/BackgroundTask.h"

#include "job/JobEstimate.h"

#include <QRectF>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quorvane {

class MapScene;
class NewProjectDialog;
class UiSeam;

// The viewer's panel of a picked area: its coordinates and zooms, the tiles it would take
// at once and the size the source's sample measures when it comes, the area file it was read from (layer, buffer),
// and saving it as new projects for the main window to download.
// Life: the window makes it beside the map and keeps it for its own life; an area stays until
// another replaces it (a rectangle dragged, a shape drawn, a file read). A file is read and
// the estimate sampled off the window's thread; a newer area drops an older read's or
// sample's answer, and the panel's end abandons both without waiting for them.
class PickPanel : public QWidget {
public:
  // settings: the window's (default folder, zoom, threads, proxy, pause); viewed: the same
  // with the source the map shows. Both are the window's and outlive the panel.
  PickPanel(UiSeam& seam, MapScene& scene, const AppSettings& settings, const AppSettings& viewed,
            QWidget* parent);
  ~PickPanel() override;

  // The area picked, in normalized world coordinates; nothing clears it. A rectangle
  // replaces a shape and a shape a rectangle.
  void SetPick(std::optional<QRectF> normalized);
  void SetShape(std::optional<AreaShape> shape);
  // Asks for an area file and reads it.
  void ChooseAreaFile();
  // Reads an area file (the layer and buffer as the panel says) and shows its shape.
  void ImportAreaFile(const QString& path);
  // Offers to save the picked area as a new project; the dialog's Save writes it.
  void OfferSave();
  // Counts the area again and shows it (the window calls it once it is built).
  void UpdatePick();

  // Whether the picked area can be saved, told on every count.
  std::function<void(bool)> onSaveable;
  // The project (or set) file just saved.
  std::function<void(const std::string&)> onSaved;

  const std::shared_ptr<const AreaShape>& PickShape() const { return shape_; }
  const AreaTexts& PickTexts() const { return pickTexts_; }
  const Result<AreaEstimate>& PickEstimate() const { return pickEstimate_; }

  // Controls, for tests to drive and read.
  QLineEdit* PickLeftField() const { return pickLeft_; }
  QLineEdit* PickRightField() const { return pickRight_; }
  QLineEdit* PickTopField() const { return pickTop_; }
  QLineEdit* PickBottomField() const { return pickBottom_; }
  QSpinBox* PickZoomBox() const { return pickZoom_; }  // the first zoom
  QSpinBox* PickZoomToBox() const { return pickZoomTo_; }
  QSpinBox* BufferBox() const { return buffer_; }
  QComboBox* LayerBox() const { return layer_; }
  QLabel* EstimateLabel() const { return estimate_; }
  QLabel* PickTilesLabel() const { return pickTiles_; }
  QPushButton* SaveAsButton() const { return saveAsButton_; }
  NewProjectDialog* SaveDialog() const { return saveDialog_; }
  // The estimate's lines shown (the counts at once, the sampled one when it came), and
  // whether the sampled one is still coming.
  const JobEstimate& ShownEstimate() const { return shownEstimate_; }
  bool EstimatePending() const { return estimateTask_.Active(); }
  // What the last estimate asked the source with.
  const EstimateRequest& EstimateAsked() const { return estimateAsked_; }
  // Whether an area file is being read (off the window's thread), and how many reads began.
  bool ImportPending() const { return importTask_.Active(); }
  int ImportReads() const { return importReads_; }

private:
  void Build();
  void Guard(const std::function<void()>& handler);
  void Save();
  // Reads the area file off the window's thread; announce: a refusal is also said in a box
  // (a file just chosen, not a buffer or layer changed).
  void ReadImport(bool announce = false);
  void ShowImport(Result<AreaShape> read, bool announce);
  void StartEstimate();
  void ShowEstimate(const JobEstimate& e);

  UiSeam& seam_;
  MapScene& scene_;
  const AppSettings& settings_;
  const AppSettings& viewedSettings_;  // a saved area records the source it was picked on
  std::optional<QRectF> pick_;
  std::shared_ptr<const AreaShape> shape_;
  std::string importPath_;  // the area file the shape came from; "": drawn, or none
  std::string importProblem_;
  int importReads_ = 0;
  BackgroundTask<Result<AreaShape>> importTask_;
  BackgroundTask<JobEstimate> estimateTask_;
  JobEstimate shownEstimate_;
  EstimateRequest estimateAsked_;
  AreaTexts pickTexts_;
  Result<AreaEstimate> pickEstimate_ = AreaEstimate{};

  QLineEdit *pickLeft_, *pickRight_, *pickTop_, *pickBottom_;
  QSpinBox *pickZoom_, *pickZoomTo_, *buffer_;
  QComboBox* layer_;
  QLabel* estimate_;
  QLabel* pickTiles_;
  QPushButton* saveAsButton_;
  NewProjectDialog* saveDialog_;
};

}  // namespace quorvane
