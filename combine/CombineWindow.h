#pragma once
#include "settings/AppSettings.h"
#include "combine/CombineProject.h"
#include "combine/Combiner.h"

#include <QElapsedTimer>
#include <QWidget>
#include <atomic>
#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QThread;
class QTimer;

namespace quorvane {

class CombineSeam;

// The combiner's window: open a project, see its tiles, choose the part and the output,
// combine. The work runs on a thread of its own; the window polls its progress.
class TfrmCombine : public QWidget {
public:
  TfrmCombine(CombineSeam& seam, std::string programFolder, QWidget* parent = nullptr);
  ~TfrmCombine() override;

  // Handlers.
  void ButtonOpenClick();
  void ButtonBrowseClick();
  void ButtonCombineClick();
  void ButtonCancelClick();
  void ComboFormatChange();

  // Opens a project as the open button does after its dialog; false (and a message) when
  // it cannot be combined.
  bool OpenProject(const std::string& path);
  bool Running() const { return worker_ != nullptr; }
  bool Counting() const { return census_ != nullptr; }
  // The selection the fields describe; nothing when they describe none.
  std::optional<TileRange> Selection() const;
  OutputFormat Format() const;

  // Controls.
  QLineEdit* EditProject;
  QPushButton* ButtonOpen;
  QLabel *LabelZoom, *LabelRange, *LabelTiles, *LabelCensus;
  QGroupBox *GroupSelection, *GroupOutput;
  QRadioButton *RadioAll, *RadioTiles, *RadioDegrees;
  QSpinBox *SpinMinX, *SpinMaxX, *SpinMinY, *SpinMaxY;
  QLineEdit *EditLeft, *EditRight, *EditTop, *EditBottom;
  QLabel* LabelSelection;
  QComboBox* ComboFormat;
  QSpinBox *SpinQuality, *SpinMinZoom;
  QLineEdit* EditOutput;
  QPushButton* ButtonBrowse;
  QProgressBar* ProgressBar1;
  QLabel* LabelTimeLeft;
  QPushButton *ButtonCombine, *ButtonCancel;

protected:
  void closeEvent(QCloseEvent* e) override;

private:
  void UpdateSelection();
  void UpdateControls();
  void ShowCensus(const TileCensus& census);
  void StartCensus();
  void StopCensus();
  void StartCombine(const CombineRequest& request);
  void StopCombine();
  void Tick();
  void Finished();

  CombineSeam& seam_;
  std::string programFolder_;
  AppSettings settings_;
  std::string blankBytes_;
  std::optional<CombineProject> project_;
  int side_ = 256;

  QThread* census_ = nullptr;
  int censusRun_ = 0;  // which census a finished thread belongs to
  std::atomic<bool> censusCancel_{false};
  TileCensus censusResult_;

  QThread* worker_ = nullptr;
  std::atomic<bool> cancel_{false};
  std::atomic<double> progress_{0};
  CombineResult result_;
  QElapsedTimer clock_;
  QTimer* timer_;
};

}  // namespace quorvane
