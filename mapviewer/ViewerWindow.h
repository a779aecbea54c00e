#pragma once
#include "MapScene.h"
#include "settings/AppSettings.h"

#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolBar;

namespace quorvane {

class AgeLegend;
class MapWidget;
class PickPanel;
class RefreshDialog;
class RepairDialog;
class StatusField;
class UiSeam;

// The tile viewer's window: the map (the tile service's, or an opened project's tiles with
// their states), the status line, its actions, and beside the map the panel of a picked
// area (PickPanel) that saves it as a new project for the main window to download.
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
  // The panel of the picked area, its estimate and its saving.
  PickPanel* Panel() const { return panel_; }

  // Controls, for tests and benchmarks to drive and read.
  MapWidget* Map() const { return map_; }
  QLabel* ZoomLabel() const { return zoomLabel_; }
  // The status line: the place under the cursor, the message, the counts and the source on
  // its first row; the project's tile there with its facts on a second row, the window's
  // whole width, while a project is open. A field too narrow for its text ends in "…" and
  // has it whole as its tooltip.
  StatusField* CursorLabel() const { return cursorLabel_; }
  StatusField* TileLabel() const { return tileLabel_; }
  StatusField* CountsLabel() const { return countsLabel_; }
  StatusField* MessageLabel() const { return messageLabel_; }
  StatusField* SourceLabel() const { return sourceLabel_; }
  // Two rows of actions, so that all show at the opening size: the project's (open,
  // download, update, repair, its views and tints) and the map's (zoom, area tools, refresh).
  QToolBar* ProjectBar() const { return projectBar_; }
  QToolBar* MapBar() const { return mapBar_; }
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
  QAction* DrawAction() const { return drawAction_; }
  QAction* ImportAction() const { return importAction_; }

protected:
  void closeEvent(QCloseEvent* e) override;

private:
  void BuildActions();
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
  void UpdateStatus();
  void UpdateModeControls();
  // The set of the project shown: another of its projects when the view's zoom is theirs.
  void FollowSetZoom();

  UiSeam& seam_;
  const std::string programFolder_;
  AppSettings settings_;
  std::unique_ptr<MapScene> scene_;
  std::vector<std::string> setProjects_;  // of an opened set, in its order
  std::string setFile_;                   // the opened set's file
  std::vector<int> setZooms_;
  std::optional<QPointF> cursor_;
  QAction* ageLayerAction_ = nullptr;
  AgeLegend* ageLegend_ = nullptr;

  MapWidget* map_;
  QLabel* zoomLabel_;
  StatusField *cursorLabel_, *tileLabel_, *countsLabel_, *messageLabel_, *sourceLabel_;
  QToolBar *projectBar_ = nullptr, *mapBar_ = nullptr;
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
  PickPanel* panel_ = nullptr;
  RepairDialog* repairDialog_ = nullptr;  // made when first used
  RefreshDialog* refreshDialog_ = nullptr;  // made when first used
  std::string savedProject_;              // the project saved last from a pick
};

}  // namespace quorvane
