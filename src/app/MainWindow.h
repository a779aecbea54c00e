#pragma once
#include "settings/TileSourceList.h"
#include "settings/AppSettings.h"
#include "ui/FormControls.h"
#include "job/JobController.h"
#include "job/ProjectRepair.h"
#include "ui/BackgroundTask.h"
#include "ui/ProjectHandOff.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <functional>
#include <memory>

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
class RepairDialog;
class SingleTileDialog;
class TileSourcesDialog;
class UiSeam;
class UpDownArrows;

// The main window: the job's fields, the Download/Stop command, the log window and the
// menu. The job itself is JobController's; this window reads its fields for it, shows its
// messages, caption, labels and log, and runs every handler under one error guard.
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
  // The count after opening a project has delivered (for tests to wait on).
  bool Counting() const { return countTask_.Active(); }
  // The project the fields name when its file exists, otherwise one the user chooses.
  void repairProject();
  void exitProgram();
  void showOptions();
  void showConverter();
  void viewLog();
  void startMapViewer();
  void startCombiner();
  void showSingleTileDialog();
  void showTileSources();
  void openUserManual();
  void openHomePage();
  void showAbout();

  // JobView
  JobFields Fields() const override;
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& message) override;
  bool Confirm(const std::string& question) override;
  void StateChanged() override;

  const AppSettings& Settings() const { return settings_; }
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
  QAction* exitAction() const { return exitAction_; }
  QAction* optionsAction() const { return optionsAction_; }
  QAction* convertAction() const { return convertAction_; }
  QAction* viewLogAction() const { return viewLogAction_; }
  QAction* mapViewerAction() const { return mapViewerAction_; }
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

private:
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

  QLineEdit* projectNameEdit_;
  QPushButton* openProjectButton_;
  QLineEdit *leftLongitudeEdit_, *rightLongitudeEdit_, *topLatitudeEdit_, *bottomLatitudeEdit_;
  QLineEdit* zoomEdit_;
  UpDownArrows* zoomArrows_;
  QLineEdit* threadCountEdit_;
  UpDownArrows* threadCountArrows_;
  QLineEdit* saveFolderEdit_;
  QPushButton* chooseFolderButton_;
  QLabel *tileRangeLabel_, *tileCountLabel_, *projectSourceLabel_;
  QPushButton* downloadButton_;
  LogView* logView_;
  QAction *openProjectAction_, *exitAction_, *optionsAction_, *convertAction_, *viewLogAction_,
      *mapViewerAction_, *combineImagesAction_, *singleTileAction_, *userManualAction_,
      *homePageAction_, *aboutAction_, *tileSourcesAction_, *repairProjectAction_;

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
  unsigned shownGeneration_ = ~0u;  // of the job log the log view shows
  long long shownLines_ = 0;        // of that log's lines, already in the log view
  bool shown_ = false;
  AboutDialog* aboutDialog_ = nullptr;
  ConvertDialog* convertDialog_ = nullptr;
  OptionsDialog* optionsDialog_ = nullptr;
  SingleTileDialog* singleTileDialog_ = nullptr;
  TileSourcesDialog* tileSourcesDialog_ = nullptr;  // made when first opened
  RepairDialog* repairDialog_ = nullptr;            // made when first opened
};

}  // namespace quorvane
