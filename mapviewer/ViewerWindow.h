#pragma once
#include "AreaPick.h"
#include "MapScene.h"
#include "settings/AppSettings.h"

#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quorvane {

class MapWidget;
class NewProjectDialog;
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

  // Handlers.
  void OpenProjectClick();
  // Opens a project file (from the dialog, or from the command line when a file manager
  // opens a .vexa file with the viewer).
  void OpenProject(const QString& path);
  void MapModeClick();
  void FitProjectClick();
  void RefreshClick();
  void SaveAsProjectClick();
  void SaveAsProjectConfirmed();

  MapScene& Scene() { return *scene_; }
  const AppSettings& Settings() const { return settings_; }
  // The area picked, in normalized world coordinates; nothing clears it.
  void SetPick(std::optional<QRectF> normalized);
  const AreaTexts& PickTexts() const { return pickTexts_; }
  const AreaEstimate& PickEstimate() const { return estimate_; }

  // Controls.
  MapWidget* Map;
  QLabel *ZoomLabel, *CursorLabel, *CountsLabel, *MessageLabel;
  QAction *OpenProjectAction, *SaveAsAction, *ExitAction, *MapModeAction, *FitAction,
      *ZoomInAction, *ZoomOutAction, *PickAction, *StateLayerAction, *RefreshAction;
  QLineEdit *PickLeft, *PickRight, *PickTop, *PickBottom;
  QSpinBox* PickZoom;
  QLabel *PickTiles, *PickSize;
  QPushButton* SaveAsButton;
  NewProjectDialog* SaveDialog;

private:
  void BuildActions();
  void BuildPickPanel();
  void Guard(const std::function<void()>& handler);
  void UpdateStatus();
  void UpdatePick();
  void UpdateModeControls();

  UiSeam& seam_;
  const std::string programFolder_;
  AppSettings settings_;
  std::unique_ptr<MapScene> scene_;
  std::optional<QRectF> pick_;
  AreaTexts pickTexts_;
  AreaEstimate estimate_;
  std::optional<QPointF> cursor_;
};

}  // namespace quorvane
