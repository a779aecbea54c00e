#pragma once
#include "combine/CombineForm.h"
#include "settings/AppSettings.h"
#include "settings/ProgramFiles.h"
#include "combine/CombineProject.h"
#include "combine/CombineRunner.h"
#include "combine/Combiner.h"

#include <QWidget>
#include <optional>

class QTimer;

namespace quorvane {

class CombineSeam;

// The combiner's window: open a project, see its tiles, choose the part and the output,
// combine. The census and the combine run through a CombineRunner; the window polls the
// combine's progress and gets both results on its own thread.
class CombineWindow : public QWidget {
public:
  CombineWindow(CombineSeam& seam, std::string programFolder, QWidget* parent = nullptr);
  ~CombineWindow() override;

  // What the controls do.
  void ChooseProject();      // the open button: asks for project files (or a set) and opens them
  void OpenTypedProject();   // Enter in the project field
  void ChooseOutput();       // the browse button: asks for the output file's name
  void CombineSelection();   // the combine button: checks the fields, asks, starts
  void CancelCombine();      // the cancel button
  void FormatChanged();      // the format box: the output's extension follows

  // Opens a project as the open button does after its dialog; false (and a message) when
  // it cannot be combined.
  bool OpenProject(const std::string& path);
  // Several project files, or a set file (NAME.vexaset), as one tile set of several zooms:
  // shown as its top zoom's project, combined whole.
  bool OpenProjects(const std::vector<std::string>& paths);
  // Several projects open: only the tile sets that take them, and only whole.
  bool Several() const { return !lower_.empty(); }
  bool Running() const { return runner_.Running(); }
  bool Counting() const { return runner_.Counting(); }
  // The selection the fields describe; nothing when they describe none.
  std::optional<TileRange> Selection() const;
  OutputFormat Format() const;

  const CombineForm& Form() const { return form_; }

protected:
  void closeEvent(QCloseEvent* e) override;

private:
  void UpdateSelection();
  void UpdateControls();
  void ShowCensus(const TileTally& census);
  void StartCombine(const CombineRequest& request);
  void ShowProgress();
  void Finished(const CombineResult& result);

  CombineSeam& seam_;
  std::string programFolder_;
  CombineForm form_;
  AppSettings settings_;
  std::string blankBytes_;
  std::optional<CombineProject> project_;
  std::string openedPath_;  // of project_, or the set file, or the first of several
  std::vector<std::string> moreProjects_;  // the other files opened with it
  std::vector<CombineProject> lower_;      // the projects below project_'s zoom
  int side_ = 256;
  QTimer* progressTimer_;
  // Last: destroyed first, so its work is joined while the rest of the window still exists.
  CombineRunner runner_;
};

}  // namespace quorvane
