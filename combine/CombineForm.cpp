#include "combine/CombineForm.h"

#include "app/FormControls.h"
#include "combine/CombineTexts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quorvane {

CombineForm::CombineForm(QWidget* window, const std::string& programFolder) {
  window->setWindowTitle(QString::fromUtf8(texts::kWindowTitle));
  window->setWindowIcon(QIcon(QString::fromStdString(programFolder + "icons/quorvane.png")));
  window->setFont(FormFont("細明體", 13));

  auto* top = new QVBoxLayout(window);

  auto* projectRow = new QHBoxLayout;
  projectRow->addWidget(new QLabel(QString::fromUtf8("專案檔案:")));
  projectEdit_ = new QLineEdit;
  projectEdit_->setReadOnly(true);
  projectEdit_->setMinimumWidth(320);
  projectRow->addWidget(projectEdit_, 1);
  openButton_ = new QPushButton(QString::fromUtf8("開啟專案..."));
  projectRow->addWidget(openButton_);
  top->addLayout(projectRow);

  auto* info = new QGroupBox(QString::fromUtf8("專案"));
  auto* infoGrid = new QVBoxLayout(info);
  zoomLabel_ = new QLabel;
  rangeLabel_ = new QLabel;
  extentLabel_ = new QLabel;
  censusLabel_ = new QLabel;
  for (QLabel* l : {zoomLabel_, rangeLabel_, extentLabel_, censusLabel_}) infoGrid->addWidget(l);
  top->addWidget(info);

  selectionGroup_ = new QGroupBox(QString::fromUtf8("合併範圍"));
  auto* sel = new QGridLayout(selectionGroup_);
  wholeProjectRadio_ = new QRadioButton(QString::fromUtf8("整個專案"));
  columnsRowsRadio_ = new QRadioButton(QString::fromUtf8("欄與列:"));
  degreesRadio_ = new QRadioButton(QString::fromUtf8("經緯度:"));
  wholeProjectRadio_->setChecked(true);
  minColumnSpin_ = new QSpinBox;
  maxColumnSpin_ = new QSpinBox;
  minRowSpin_ = new QSpinBox;
  maxRowSpin_ = new QSpinBox;
  leftEdit_ = new QLineEdit;
  rightEdit_ = new QLineEdit;
  topEdit_ = new QLineEdit;
  bottomEdit_ = new QLineEdit;
  sel->addWidget(wholeProjectRadio_, 0, 0, 1, 5);
  sel->addWidget(columnsRowsRadio_, 1, 0);
  sel->addWidget(new QLabel(QString::fromUtf8("欄")), 1, 1);
  sel->addWidget(minColumnSpin_, 1, 2);
  sel->addWidget(new QLabel(QString::fromUtf8("到")), 1, 3);
  sel->addWidget(maxColumnSpin_, 1, 4);
  sel->addWidget(new QLabel(QString::fromUtf8("列")), 2, 1);
  sel->addWidget(minRowSpin_, 2, 2);
  sel->addWidget(new QLabel(QString::fromUtf8("到")), 2, 3);
  sel->addWidget(maxRowSpin_, 2, 4);
  sel->addWidget(degreesRadio_, 3, 0);
  sel->addWidget(new QLabel(QString::fromUtf8("左經度")), 3, 1);
  sel->addWidget(leftEdit_, 3, 2);
  sel->addWidget(new QLabel(QString::fromUtf8("右經度")), 3, 3);
  sel->addWidget(rightEdit_, 3, 4);
  sel->addWidget(new QLabel(QString::fromUtf8("上緯度")), 4, 1);
  sel->addWidget(topEdit_, 4, 2);
  sel->addWidget(new QLabel(QString::fromUtf8("下緯度")), 4, 3);
  sel->addWidget(bottomEdit_, 4, 4);
  selectionLabel_ = new QLabel;
  sel->addWidget(selectionLabel_, 5, 0, 1, 5);
  top->addWidget(selectionGroup_);

  outputGroup_ = new QGroupBox(QString::fromUtf8("輸出"));
  auto* outGrid = new QGridLayout(outputGroup_);
  formatCombo_ = new QComboBox;
  formatCombo_->addItem(QString::fromUtf8("GeoTIFF(分塊、JPEG 壓縮、含總覽)"));
  formatCombo_->addItem(QString::fromUtf8("JPEG + 世界檔(.jgw、.prj)"));
  formatCombo_->addItem(QString::fromUtf8("PNG + 世界檔(.pgw、.prj)"));
  formatCombo_->addItem(QString::fromUtf8("MBTiles(圖塊原樣)"));
  qualitySpin_ = new QSpinBox;
  qualitySpin_->setRange(1, 100);
  qualitySpin_->setValue(85);
  minZoomSpin_ = new QSpinBox;
  minZoomSpin_->setRange(0, 0);
  outputEdit_ = new QLineEdit;
  browseButton_ = new QPushButton("...");
  outGrid->addWidget(new QLabel(QString::fromUtf8("格式:")), 0, 0);
  outGrid->addWidget(formatCombo_, 0, 1, 1, 3);
  outGrid->addWidget(new QLabel(QString::fromUtf8("JPEG 品質:")), 1, 0);
  outGrid->addWidget(qualitySpin_, 1, 1);
  outGrid->addWidget(new QLabel(QString::fromUtf8("MBTiles 最低縮放:")), 1, 2);
  outGrid->addWidget(minZoomSpin_, 1, 3);
  outGrid->addWidget(new QLabel(QString::fromUtf8("輸出檔案:")), 2, 0);
  outGrid->addWidget(outputEdit_, 2, 1, 1, 2);
  outGrid->addWidget(browseButton_, 2, 3);
  top->addWidget(outputGroup_);

  auto* progressRow = new QHBoxLayout;
  progressBar_ = new QProgressBar;
  progressBar_->setRange(0, 1000);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);
  timeLeftLabel_ = new QLabel;
  timeLeftLabel_->setMinimumWidth(120);
  progressRow->addWidget(progressBar_, 1);
  progressRow->addWidget(timeLeftLabel_);
  top->addLayout(progressRow);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  combineButton_ = new QPushButton(QString::fromUtf8("合併"));
  cancelButton_ = new QPushButton(QString::fromUtf8("取消"));
  combineButton_->setMinimumWidth(100);
  cancelButton_->setMinimumWidth(100);
  buttons->addWidget(combineButton_);
  buttons->addWidget(cancelButton_);
  top->addLayout(buttons);
}

}  // namespace quorvane
