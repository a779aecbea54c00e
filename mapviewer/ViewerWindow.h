#pragma once
#include "AreaPick.h"
#include "MapScene.h"
#include "settings/AppSettings.h"

#include "job/JobEstimate.h"

#include <QFutureWatcher>
#include <QMainWindow>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTimer;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quorvane {

class AgeLegend;
class MapWidget;
class NewProjectDialog;
class RefreshDialog;
class RepairDialog;
class UiSeam;

// The tile viewer's window: the map (the tile service's, or an opened project's tiles with
// their states), the status line, and the panel of a picked area that saves it as a new
// project for the main window to download.
class ViewerWindow : public QMainWindow {
public:
  // programFolder: where the settings file and the blank picture lie (the running
  // program's folder; tests pass their own).
  ViewerWindow(UiSeam& seam, std::string programFolder,
               MapScene::Options options = MapScene::Options());
  ~ViewerWindow() override;

  // Opens a project file (from the dialog, or from the command line when a file manager
  // opens a .vexa file with the viewer).
  void OpenProject(const QString& path);

  MapScene& Scene() { return *scene_; }
  const AppSettings& Settings() const { return settings_; }
  // The area picked, in normalized world coordinates; nothing clears it. A rectangle
  // replaces a shape and a shape a rectangle.
  void SetPick(std::optional<QRectF> normalized);
  void SetShape(std::optional<AreaShape> shape);
  // Reads an area file (the layer and buffer as the panel says) and shows its shape.
  void ImportAreaFile(const QString& path);
  const std::shared_ptr<const AreaShape>& PickShape() const { return shape_; }
  const AreaTexts& PickTexts() const { return pickTexts_; }
  const Result<AreaEstimate>& PickEstimate() const { return pickEstimate_; }

  // Controls, for tests and benchmarks to drive and read.
  MapWidget* Map() const { return map_; }
  QLabel* ZoomLabel() const { return zoomLabel_; }
  QLabel* CursorLabel() const { return cursorLabel_; }
  QLabel* CountsLabel() const { return countsLabel_; }
  QLabel* MessageLabel() const { return messageLabel_; }
  QLabel* SourceLabel() const { return sourceLabel_; }
  // 圖源: the source chosen in the settings, then each usable source of the list, to look at
  // one before choosing it (the settings and new projects keep the chosen one).
  QMenu* SourceMenu() const { return sourceMenu_; }
  // The source the map shows: the settings' own unless one was picked from the menu.
  const AppSettings& ViewedSettings() const { return scene_->Settings(); }
  // Reads the settings again when their file or the sources list changed since the last
  // look (a source chosen or edited in the main window); a timer calls it every second.
  void FollowSettings();
  QAction* OpenProjectAction() const { return openProjectAction_; }
  QAction* MapModeAction() const { return mapModeAction_; }
  QAction* FitAction() const { return fitAction_; }
  QAction* ZoomInAction() const { return zoomInAction_; }
  QAction* ZoomOutAction() const { return zoomOutAction_; }
  QAction* StateLayerAction() const { return stateLayerAction_; }
  // 依下載時間著色, with its legend over the map; one tint at a time with the states'.
  QAction* AgeLayerAction() const { return ageLayerAction_; }
  AgeLegend* Legend() const { return ageLegend_; }
  QAction* RepairAction() const { return repairAction_; }
  QAction* DownloadAction() const { return downloadAction_; }
  RepairDialog* Repair() const { return repairDialog_; }
  QAction* UpdateAction() const { return updateAction_; }
  RefreshDialog* Update() const { return refreshDialog_; }
  QLineEdit* PickLeftField() const { return pickLeft_; }
  QLineEdit* PickRightField() const { return pickRight_; }
  QLineEdit* PickTopField() const { return pickTop_; }
  QLineEdit* PickBottomField() const { return pickBottom_; }
  QSpinBox* PickZoomBox() const { return pickZoom_; }  // the first zoom
  QSpinBox* PickZoomToBox() const { return pickZoomTo_; }
  QSpinBox* BufferBox() const { return buffer_; }
  QComboBox* LayerBox() const { return layer_; }
  QLabel* EstimateLabel() const { return estimate_; }
  QAction* DrawAction() const { return drawAction_; }
  QAction* ImportAction() const { return importAction_; }
  // The estimate's lines shown (the counts at once, the sampled one when it came), and
  // whether the sampled one is still coming.
  const JobEstimate& ShownEstimate() const { return shownEstimate_; }
  bool EstimatePending() const { return estimateRunning_; }
  // What the last estimate asked the source with.
  const EstimateRequest& EstimateAsked() const { return estimateAsked_; }
  // Whether an area file is being read (off the window's thread), and how many reads began.
  bool ImportPending() const { return importRunning_; }
  int ImportReads() const { return importReads_; }
  QLabel* PickTilesLabel() const { return pickTiles_; }
  QLabel* PickSizeLabel() const { return pickSize_; }
  QPushButton* SaveAsButton() const { return saveAsButton_; }
  NewProjectDialog* SaveDialog() const { return saveDialog_; }

protected:
  void closeEvent(QCloseEvent* e) override;

private:
  void BuildActions();
  void BuildPickPanel();
  void Guard(const std::function<void()>& handler);
  void ChooseProject();
  void ShowMap();
  // Repairs the open project; its tiles are looked at again when the repair ends.
  void RepairProject();
  // The refresh window on the open set, or else the shown project; the tiles are read again
  // when a refresh ends.
  void UpdateProject();
  // Opens the shown project (or the one saved last) in the main window, ready for its
  // Download: handed to the running main window, or a new one started with it.
  void StartDownload();
  std::string DownloadTarget() const;
  // Offers to save the picked area as a new project; the dialog's Save comes to SavePick.
  void OfferSavePick();
  void SavePick();
  void UpdateStatus();
  void UpdatePick();
  void UpdateModeControls();
  void ChooseAreaFile();
  // Reads the area file off the window's thread; announce: a refusal is also said in a box
  // (a file just chosen, not a buffer or layer changed).
  void ReadImport(bool announce = false);
  void ShowImport(Result<AreaShape> read, bool announce);
  void StopImport();
  void StartEstimate();
  void StopEstimate();
  void ShowEstimate(const JobEstimate& e, bool sampling);
  // The set of the project shown: another of its projects when the view's zoom is theirs.
  void FollowSetZoom();

  UiSeam& seam_;
  const std::string programFolder_;
  AppSettings settings_;
  std::unique_ptr<MapScene> scene_;
  std::optional<QRectF> pick_;
  std::shared_ptr<const AreaShape> shape_;
  std::string importPath_;  // the area file the shape came from; "": drawn, or none
  std::string importProblem_;
  uint64_t importGeneration_ = 0;
  bool importRunning_ = false;
  int importReads_ = 0;
  std::vector<std::string> setProjects_;  // of an opened set, in its order
  std::string setFile_;                   // the opened set's file
  std::vector<int> setZooms_;
  std::shared_ptr<std::atomic<bool>> estimateStop_;
  QFutureWatcher<JobEstimate>* estimateWatcher_ = nullptr;
  uint64_t estimateGeneration_ = 0;
  bool estimateRunning_ = false;
  JobEstimate shownEstimate_;
  EstimateRequest estimateAsked_;
  AreaTexts pickTexts_;
  Result<AreaEstimate> pickEstimate_ = AreaEstimate{};
  std::optional<QPointF> cursor_;
  QAction* ageLayerAction_ = nullptr;
  AgeLegend* ageLegend_ = nullptr;

  MapWidget* map_;
  QLabel *zoomLabel_, *cursorLabel_, *countsLabel_, *messageLabel_, *sourceLabel_;
  QString settingsStamp_;  // the settings file's and the sources list's times, last looked at
  QMenu* sourceMenu_ = nullptr;
  // The settings with the source the map shows (the menu's, else the chosen one): what a
  // saved area records.
  AppSettings viewedSettings_;
  std::string viewedSource_;  // the list's name of the source picked from the menu; "": the settings' own
  std::string viewedBounds_;  // the shown source's area as its entry gives it ("west,south,east,north"); "": all
  void FillSourceMenu();
  QTimer* settingsTimer_;
  QAction *openProjectAction_, *saveAsAction_, *exitAction_, *mapModeAction_, *fitAction_,
      *zoomInAction_, *zoomOutAction_, *pickAction_, *stateLayerAction_, *refreshAction_, *repairAction_,
      *updateAction_, *downloadAction_, *drawAction_, *importAction_;
  QLineEdit *pickLeft_, *pickRight_, *pickTop_, *pickBottom_;
  QSpinBox *pickZoom_, *pickZoomTo_, *buffer_;
  QComboBox* layer_;
  QLabel* estimate_;
  QLabel *pickTiles_, *pickSize_;
  QPushButton* saveAsButton_;
  NewProjectDialog* saveDialog_;
  RepairDialog* repairDialog_ = nullptr;  // made when first used
  RefreshDialog* refreshDialog_ = nullptr;  // made when first used
  std::string savedProject_;              // the project saved last from a pick
};

}  // namespace quorvane
