#pragma once
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;

namespace quorvane {

// The combiner window's controls and their layout, with its caption, icon and font. It
// holds no behaviour: CombineWindow connects and fills the controls. The controls are
// children of the window, which deletes them.
class CombineForm {
public:
  // Lays the controls out in window; the icon comes from programFolder.
  CombineForm(QWidget* window, const std::string& programFolder);

  // The project.
  QLineEdit* projectEdit() const { return projectEdit_; }
  QPushButton* openButton() const { return openButton_; }
  QLabel* zoomLabel() const { return zoomLabel_; }
  QLabel* rangeLabel() const { return rangeLabel_; }
  QLabel* extentLabel() const { return extentLabel_; }
  QLabel* censusLabel() const { return censusLabel_; }

  // The part to combine.
  QGroupBox* selectionGroup() const { return selectionGroup_; }
  QRadioButton* wholeProjectRadio() const { return wholeProjectRadio_; }
  QRadioButton* columnsRowsRadio() const { return columnsRowsRadio_; }
  QRadioButton* degreesRadio() const { return degreesRadio_; }
  QSpinBox* minColumnSpin() const { return minColumnSpin_; }
  QSpinBox* maxColumnSpin() const { return maxColumnSpin_; }
  QSpinBox* minRowSpin() const { return minRowSpin_; }
  QSpinBox* maxRowSpin() const { return maxRowSpin_; }
  QLineEdit* leftEdit() const { return leftEdit_; }
  QLineEdit* rightEdit() const { return rightEdit_; }
  QLineEdit* topEdit() const { return topEdit_; }
  QLineEdit* bottomEdit() const { return bottomEdit_; }
  QLabel* selectionLabel() const { return selectionLabel_; }

  // The output.
  QGroupBox* outputGroup() const { return outputGroup_; }
  QComboBox* formatCombo() const { return formatCombo_; }
  QSpinBox* qualitySpin() const { return qualitySpin_; }
  QSpinBox* minZoomSpin() const { return minZoomSpin_; }
  // Another grid into a Web Mercator tile set: the levels written ("A-B", empty for the
  // level of the project's cell) and the resampling (nearest ... average).
  QLineEdit* levelsEdit() const { return levelsEdit_; }
  QComboBox* resamplingCombo() const { return resamplingCombo_; }
  QCheckBox* oziMapCheck() const { return oziMapCheck_; }
  QLineEdit* outputEdit() const { return outputEdit_; }
  QPushButton* browseButton() const { return browseButton_; }

  // The work.
  QProgressBar* progressBar() const { return progressBar_; }
  QLabel* timeLeftLabel() const { return timeLeftLabel_; }
  QPushButton* combineButton() const { return combineButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }

private:
  QLineEdit* projectEdit_;
  QPushButton* openButton_;
  QLabel *zoomLabel_, *rangeLabel_, *extentLabel_, *censusLabel_;
  QGroupBox* selectionGroup_;
  QRadioButton *wholeProjectRadio_, *columnsRowsRadio_, *degreesRadio_;
  QSpinBox *minColumnSpin_, *maxColumnSpin_, *minRowSpin_, *maxRowSpin_;
  QLineEdit *leftEdit_, *rightEdit_, *topEdit_, *bottomEdit_;
  QLabel* selectionLabel_;
  QGroupBox* outputGroup_;
  QComboBox* formatCombo_;
  QSpinBox *qualitySpin_, *minZoomSpin_;
  QLineEdit* levelsEdit_;
  QComboBox* resamplingCombo_;
  QCheckBox* oziMapCheck_;
  QLineEdit* outputEdit_;
  QPushButton* browseButton_;
  QProgressBar* progressBar_;
  QLabel* timeLeftLabel_;
  QPushButton *combineButton_, *cancelButton_;
};

}  // namespace quorvane
