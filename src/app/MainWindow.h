#pragma once
#include "app/JobPlan.h"
#include "area/AreaFile.h"
#include "area/AreaShape.h"
#include "job/JobEstimate.h"
#include "settings/TileSourceList.h"
#include "settings/AppSettings.h"
#include "ui/FormControls.h"
#include "job/JobController.h"
#include "upkeep/ProjectRepair.h"
#include "ui/BackgroundTask.h"
#include "ui/ProjectHandOff.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace quorvane {

class AboutDialog;
class ConvertDialog;
class LogView;
class OptionsDialog;
class RefreshDialog;
class RepairDialog;
class SingleTileDialog;
class TileSourcesDialog;
class UiSeam;
class UpDownArrows;

// The main window: the job's fields, the Download/Stop command, the log window and the
// menu. The job itself is JobController's; this window reads its fields for it, shows its
// messages, caption, labels and log, and runs every handler under one error guard.
// A file each: MainWindowLayout (controls and menu), MainWindowDownload (Download, the
// planning of a range or a shape, a range's run through SetRun), MainWindowArea (the area
// row), MainWindowOpen (opening projects and sets); MainWindow.cpp the rest.
class MainWindow : public QMainWindow, public JobView {
public:
  // programFolder: where the settings, help and sibling programs lie (the running
  // program's folder; tests pass their own).
  MainWindow(UiSeam& seam, std::string programFolder);
  ~MainWindow() override;

  // The dialogs created after this window at start-up.
  void SetDialogs(AboutDialog* about, ConvertDialog* convert, OptionsDialog* options,
                  SingleTileDialog* singleTile);

  // Handlers.
  void applyStartupSettings();  // once, when the window first shows
  void downloadOrStop();
  void chooseFolder();
  void openProject();
  // Fills the fields from a project file, as opening it with the dialog does, and counts in
  // the background how much of it is on disk (the status bar shows it). A path that is no
  // readable file is said so and changes no field.
  void OpenProjectFile(const std::string& path);
  // A project another window hands over: opened as above and the window raised. Busy
  // (nothing changed) while a job runs here; Refused when the path is no project this window
  // can open: it says why, the fields as they were.
  HandOff TakeHandedProject(const std::string& path);
  // The project file the fields name, when it exists; "" otherwise.
  std::string CurrentProjectPath() const;
  // As CurrentProjectPath, of the set's member being downloaded while a set runs.
  std::string RunningProjectPath() const;
  // The count after opening a project has delivered (for tests to wait on).
  bool Counting() const { return countTask_.Active(); }
  // An area file is being read (Download waits for it).
  bool ReadingArea() const { return areaTask_.Active(); }
  // The project the fields name when its file exists, otherwise one the user chooses.
  void repairProject();
  // A project or set the user chooses, in the refresh window.
  void refreshProject();
  // Brings the tile facts of a project or set the user chooses in line with its files, in
  // the background; a box says what was done.
  void tidyProject();
  // A tidy under way (for tests to wait on).
  bool Tidying() const { return tidyTask_.Active(); }
  // Reads an area file in the background (a layer chosen when it has several, lines and
  // points grown by the buffer field): its shape is the next new job's area and its
  // bounding box fills the coordinates. A file that gives no area is said so and changes
  // nothing. A later read, a typed coordinate or 清除 supersedes a read under way.
  void importArea();
  // Back to the rectangle of the coordinates (typing a coordinate does the same).
  void clearArea();
  void exitProgram();
  void showOptions();
  void showConverter();
  void viewLog();
  void startMapViewer();
  // The viewer on the project being downloaded (a set's member under way), to watch its
  // tiles arrive; else on the project the fields name, once its file exists.
  void viewProjectInViewer();
  void startCombiner();
  void showSingleTileDialog();
  void showTileSources();
  void openUserManual();
  void openHomePage();
  void showAbout();

  // JobView
  // While a zoom range runs, the fields of its project under way.
  JobFields Fields() const override;
  std::shared_ptr<const AreaShape> Shape() const override;
  void ShowEnd(const RunEnd& end) override;
  void NotStarted(const PressOutcome& outcome) override;
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& message) override;
  bool Confirm(const std::string& question) override;
  void StateChanged() override;

  const AppSettings& Settings() const { return settings_; }
  // A zoom range or a shape is being counted and estimated before its question.
  bool Estimating() const { return planTask_.Active(); }
  // A zoom range runs (between its projects too).
  bool SetRunning() const { return set_.has_value(); }
  // The area file in use ("" for the rectangle of the coordinates).
  const std::string& AreaFile() const { return areaFile_; }
  // What estimates a new job before its question (EstimateJob; tests give their own).
  using Estimator = std::function<JobEstimate(const EstimateRequest&, const std::atomic<bool>*)>;
  void SetEstimator(Estimator estimator) { estimator_ = std::move(estimator); }
  JobController& Controller() { return *controller_; }
  // Brings the log lines the job added since the last call into the log view.
  void SyncLog();
  // The status bar's line while a job runs.
  void ShowProgress();
  // Opens a file with the desktop's opener, or says where it is when there is none.
  void OpenOrSay(const std::string& path);
  QLabel* statusText() const { return statusText_; }
  QLabel* mapDataNotice() const { return mapDataNotice_; }

  // Controls.
  QLineEdit* projectNameEdit() const { return projectNameEdit_; }
  QPushButton* openProjectButton() const { return openProjectButton_; }
  QLineEdit* leftLongitudeEdit() const { return leftLongitudeEdit_; }
  QLineEdit* rightLongitudeEdit() const { return rightLongitudeEdit_; }
  QLineEdit* topLatitudeEdit() const { return topLatitudeEdit_; }
  QLineEdit* bottomLatitudeEdit() const { return bottomLatitudeEdit_; }
  QLineEdit* zoomEdit() const { return zoomEdit_; }
  UpDownArrows* zoomArrows() const { return zoomArrows_; }
  // The last zoom of a range; empty (or the first zoom) for one zoom.
  QLineEdit* zoomToEdit() const { return zoomToEdit_; }
  UpDownArrows* zoomToArrows() const { return zoomToArrows_; }
  QLabel* areaNameLabel() const { return areaNameLabel_; }
  QLineEdit* bufferEdit() const { return bufferEdit_; }
  QPushButton* importAreaButton() const { return importAreaButton_; }
  QPushButton* clearAreaButton() const { return clearAreaButton_; }
  QAction* importAreaAction() const { return importAreaAction_; }
  QAction* clearAreaAction() const { return clearAreaAction_; }
  QLineEdit* threadCountEdit() const { return threadCountEdit_; }
  UpDownArrows* threadCountArrows() const { return threadCountArrows_; }
  QLineEdit* saveFolderEdit() const { return saveFolderEdit_; }
  QPushButton* chooseFolderButton() const { return chooseFolderButton_; }
  QLabel* tileRangeLabel() const { return tileRangeLabel_; }
  QLabel* tileCountLabel() const { return tileCountLabel_; }
  // The source the project in the fields is fetched from.
  QLabel* projectSourceLabel() const { return projectSourceLabel_; }
  QPushButton* downloadButton() const { return downloadButton_; }
  LogView* logView() const { return logView_; }
  QAction* openProjectAction() const { return openProjectAction_; }
  QAction* repairProjectAction() const { return repairProjectAction_; }
  RepairDialog* repairDialog() const { return repairDialog_; }
  QAction* refreshProjectAction() const { return refreshProjectAction_; }
  RefreshDialog* refreshDialog() const { return refreshDialog_; }
  QAction* tidyProjectAction() const { return tidyProjectAction_; }
  QAction* exitAction() const { return exitAction_; }
  QAction* optionsAction() const { return optionsAction_; }
  QAction* convertAction() const { return convertAction_; }
  QAction* viewLogAction() const { return viewLogAction_; }
  QAction* mapViewerAction() const { return mapViewerAction_; }
  QAction* viewProjectAction() const { return viewProjectAction_; }
  QAction* combineImagesAction() const { return combineImagesAction_; }
  QAction* singleTileAction() const { return singleTileAction_; }
  QAction* tileSourcesAction() const { return tileSourcesAction_; }
  TileSourcesDialog* tileSourcesDialog() const { return tileSourcesDialog_; }
  QAction* userManualAction() const { return userManualAction_; }
  QAction* homePageAction() const { return homePageAction_; }
  QAction* aboutAction() const { return aboutAction_; }

protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  // The area row's name when the area is the rectangle of the coordinates.
  static constexpr const char* kNoAreaFile = QT_TRANSLATE_NOOP("MainWindow", "無 (矩形)");
  static constexpr const char* kAreaFilter = QT_TRANSLATE_NOOP(
      "MainWindow", "範圍檔 (*.geojson *.json *.kml *.kmz *.gpx *.shp *.gpkg *.fgb);;所有檔案 (*)");
  static constexpr const char* kProjectFilter = QT_TRANSLATE_NOOP("MainWindow", "VEXA 工程或專案組(*.vexa *.vexaset)");

  // MainWindowLayout.cpp
  void BuildControls();
  void BuildMenu();
  // Runs a handler; an error it lets escape is shown and the program goes on.
  void Guard(const std::function<void()>& handler);
  // The folder choosers and file dialogs open in the save folder the fields show.
  QString StartFolder() const;
  void CountProjectTiles(const std::string& path);
  // Before another source is chosen while the fields name a project with its own: asks, and
  // notes the choice in the project's log.
  bool ConfirmSourceChoice(const NamedTileSource& chosen);
  void ShowProjectSource(const std::string& projectPath);

  // The last zoom when the fields name a range of zooms; nullopt for one zoom. Throws for
  // a zoom that is no whole number, as the job's own check does.
  std::optional<int> ZoomRangeEnd() const;
  // Counts (and, for a new job, estimates) a zoom range or a shaped job in the background;
  // the question and the start follow when it is done.
  // askAlways false: the question only when the estimate exceeds the free space.
  void StartPlanning(const SetPlan& plan, bool isNew, bool askAlways = true);
  struct Planned {
    std::string Error;    // for the error box (a number field that is none)
    std::string Message;  // a check that failed
    std::vector<PreparedJob> Jobs;
    std::optional<JobEstimate> Estimate;
    // Prepared, to be sampled next: the counts are shown meanwhile.
    std::optional<EstimateRequest> ToSample;
  };
  void OnPlanned(const Planned& planned);
  // The counts in the status bar at once, then the sample in the background.
  void SamplePlanned(const Planned& prepared);
  // Presses Download for the set's current project; the next one follows its end.
  void StartMember();
  void NextMember();
  // Ends a zoom range: the status line and, when given, the box with the whole range's counts.
  void EndSet(const std::string& box);
  void OpenSetFile(const std::string& path);
  // The fields a project or a set opened fills ("到" empty for a project).
  void ShowOpenedFields(const JobFields& fields, const std::string& lastZoom);
  // An area file's read off the window's thread: what was asked and what came of it.
  struct AreaRead {
    std::string Path, Layer;
    double Metres = 0;
    bool OfProject = false;    // a project's copy: the fields keep the project's coordinates
    bool ChooseLayer = false;  // an import whose layer is not chosen yet
    std::vector<AreaLayerChoice> Layers;  // several to choose from: nothing read yet
    std::shared_ptr<const AreaShape> Shape;
    std::string Message;  // no area: why
  };
  // Reads the area file with the buffer field's metres, in the background.
  void LoadArea(const std::string& path, const std::string& layer);
  void StartAreaRead(AreaRead asked);
  void OnAreaRead(const AreaRead& read);
  void StopAreaRead();
  void EndAreaReadStatus();
  void ShowAreaName(const std::string& path, const std::string& layer);
  // The shape a project names, kept so that Download goes on with it.
  void LoadProjectShape(const std::string& projectPath);
  // A new single-zoom rectangle's tiles could need more room than the save folder has.
  bool MayNotFit() const;

  QLineEdit* projectNameEdit_;
  QPushButton* openProjectButton_;
  QLineEdit *leftLongitudeEdit_, *rightLongitudeEdit_, *topLatitudeEdit_, *bottomLatitudeEdit_;
  QLineEdit* zoomEdit_;
  UpDownArrows* zoomArrows_;
  QLineEdit* zoomToEdit_;
  UpDownArrows* zoomToArrows_;
  QLabel* areaNameLabel_;
  QLineEdit* bufferEdit_;
  QPushButton *importAreaButton_, *clearAreaButton_;
  QAction *importAreaAction_, *clearAreaAction_;
  QLineEdit* threadCountEdit_;
  UpDownArrows* threadCountArrows_;
  QLineEdit* saveFolderEdit_;
  QPushButton* chooseFolderButton_;
  QLabel *tileRangeLabel_, *tileCountLabel_, *projectSourceLabel_;
  QPushButton* downloadButton_;
  LogView* logView_;
  QAction *openProjectAction_, *exitAction_, *optionsAction_, *convertAction_, *viewLogAction_,
      *mapViewerAction_, *combineImagesAction_, *singleTileAction_, *userManualAction_,
      *homePageAction_, *aboutAction_, *tileSourcesAction_, *repairProjectAction_,
      *refreshProjectAction_, *tidyProjectAction_, *viewProjectAction_;

  UiSeam& seam_;
  AppSettings settings_;
  const std::string programFolder_;
  std::unique_ptr<JobController> controller_;
  QTimer* logTimer_;
  QLabel* statusText_;
  QLabel* mapDataNotice_;
  QTimer* progressTimer_;
  QElapsedTimer progressClock_;
  long long progressStartDone_ = 0;
  BackgroundTask<std::string> countTask_;  // the status line of an opened project
  BackgroundTask<std::string> tidyTask_;   // its box's text
  std::string statusBeforeRead_;  // the status line an area file's read shows again at its end
  BackgroundTask<AreaRead> areaTask_;
  AreaRead areaAsked_;  // the read under way

  // The area when it is a shape, and the file it came from.
  std::shared_ptr<const AreaShape> shape_;
  std::string areaFile_, areaLayer_;
  double areaBuffer_ = 0;  // the metres the shape was read with
  Estimator estimator_;
  BackgroundTask<Planned> planTask_;
  SetPlan pendingPlan_;  // of the planning under way; no set path for one zoom
  bool pendingNew_ = false;
  bool pendingAskAlways_ = true;  // false: the question only when the estimate does not fit
  std::shared_ptr<const AreaShape> pendingShape_;
  // A zoom range under way: its projects' fields, the runner (which one runs, their tiles,
  // the runs so far, whether it goes on) and its shape.
  struct SetUnderWay {
    SetPlan Plan;
    SetRun Run;
    std::shared_ptr<const AreaShape> Shape;
  };
  std::optional<SetUnderWay> set_;
  unsigned setSerial_ = 0;  // tells a late step of an ended range from the next one's
  unsigned shownGeneration_ = ~0u;  // of the job log the log view shows
  long long shownLines_ = 0;        // of that log's lines, already in the log view
  bool shown_ = false;
  AboutDialog* aboutDialog_ = nullptr;
  ConvertDialog* convertDialog_ = nullptr;
  OptionsDialog* optionsDialog_ = nullptr;
  SingleTileDialog* singleTileDialog_ = nullptr;
  TileSourcesDialog* tileSourcesDialog_ = nullptr;  // made when first opened
  RepairDialog* repairDialog_ = nullptr;            // made when first opened
  RefreshDialog* refreshDialog_ = nullptr;          // made when first opened
};

}  // namespace quorvane
