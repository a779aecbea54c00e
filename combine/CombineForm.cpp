/*
 * Builds the combiner window's whole widget tree in one constructor: a project row, a project
 * information box, a group choosing the part to combine, an output group, a progress row and a
 * button row, stacked top to bottom in one vertical layout. Every caption goes through QTr under
 * the context "CombineForm", so translations are found by that context and the source text. Only
 * widgets and starting values are set here; no signal is connected and no project is read.
 */
#include "combine/CombineForm.h"
#include "platform/Texts.h"

#include "ui/FormControls.h"
#include "combine/CombineTexts.h"
#include "warp/Resampling.h"

#include <QCheckBox>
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

namespace {

// "caption field caption field" in columns 1 to 4 of a row.
void AddFieldPair(QGridLayout* grid, int row, const char* firstCaption, QWidget* first,
                  const char* secondCaption, QWidget* second) {
  // The captions arrive as untranslated source text, marked by QT_TRANSLATE_NOOP at the call
  // sites, and are translated only here, so the context given to QTr must stay "CombineForm" to
  // match that marking. Column 0 is left free for the row's radio button.
  grid->addWidget(new QLabel(QTr("CombineForm", firstCaption)), row, 1);
  grid->addWidget(first, row, 2);
  grid->addWidget(new QLabel(QTr("CombineForm", secondCaption)), row, 3);
  grid->addWidget(second, row, 4);
}

}  // namespace

CombineForm::CombineForm(QWidget* window, const std::string& programFolder) {
  window->setWindowTitle(QTr("CombineTexts", texts::kWindowTitle));
  window->setWindowIcon(QIcon(QString::fromStdString(programFolder + "icons/quorvane.png")));
  window->setFont(FormFont("細明體", 13));

  // Installing the layout on window makes window the parent of every widget later added through it
  // or its nested layouts, which is what lets the bare new calls below go without deletes.
  auto* top = new QVBoxLayout(window);

  auto* projectRow = new QHBoxLayout;
  projectRow->addWidget(new QLabel(QTr("CombineForm", "專案檔案:")));
  projectEdit_ = new QLineEdit;
  projectEdit_->setPlaceholderText(QTr("CombineForm", "專案檔 (.vexa) 的路徑, 按 Enter 開啟"));
  projectEdit_->setMinimumWidth(320);
  // Stretch factor 1 gives the edit all spare width, so the button keeps its size.
  projectRow->addWidget(projectEdit_, 1);
  openButton_ = new QPushButton(QTr("CombineForm", "開啟專案..."));
  projectRow->addWidget(openButton_);
  top->addLayout(projectRow);

  auto* info = new QGroupBox(QTr("CombineForm", "專案"));
  auto* infoGrid = new QVBoxLayout(info);
  zoomLabel_ = new QLabel;
  rangeLabel_ = new QLabel;
  extentLabel_ = new QLabel;
  censusLabel_ = new QLabel;
  for (QLabel* l : {zoomLabel_, rangeLabel_, extentLabel_, censusLabel_}) infoGrid->addWidget(l);
  top->addWidget(info);

  selectionGroup_ = new QGroupBox(QTr("CombineForm", "合併範圍"));
  auto* sel = new QGridLayout(selectionGroup_);
  wholeProjectRadio_ = new QRadioButton(QTr("CombineForm", "整個專案"));
  columnsRowsRadio_ = new QRadioButton(QTr("CombineForm", "欄與列:"));
  degreesRadio_ = new QRadioButton(QTr("CombineForm", "經緯度:"));
  // Whole project starts checked, so a fresh window combines everything until the person picks
  // another way.
  wholeProjectRadio_->setChecked(true);
  minColumnSpin_ = new QSpinBox;
  maxColumnSpin_ = new QSpinBox;
  minRowSpin_ = new QSpinBox;
  maxRowSpin_ = new QSpinBox;
  leftEdit_ = new QLineEdit;
  rightEdit_ = new QLineEdit;
  topEdit_ = new QLineEdit;
  bottomEdit_ = new QLineEdit;
  // Spanning five columns (0 to 4) puts this radio button above the caption and field columns that
  // AddFieldPair fills in the rows below.
  sel->addWidget(wholeProjectRadio_, 0, 0, 1, 5);
  sel->addWidget(columnsRowsRadio_, 1, 0);
  AddFieldPair(sel, 1, QT_TRANSLATE_NOOP("CombineForm", "欄"), minColumnSpin_,
               QT_TRANSLATE_NOOP("CombineForm", "到"), maxColumnSpin_);
  AddFieldPair(sel, 2, QT_TRANSLATE_NOOP("CombineForm", "列"), minRowSpin_,
               QT_TRANSLATE_NOOP("CombineForm", "到"), maxRowSpin_);
  sel->addWidget(degreesRadio_, 3, 0);
  AddFieldPair(sel, 3, QT_TRANSLATE_NOOP("CombineForm", "左經度"), leftEdit_,
               QT_TRANSLATE_NOOP("CombineForm", "右經度"), rightEdit_);
  AddFieldPair(sel, 4, QT_TRANSLATE_NOOP("CombineForm", "上緯度"), topEdit_,
               QT_TRANSLATE_NOOP("CombineForm", "下緯度"), bottomEdit_);
  selectionLabel_ = new QLabel;
  sel->addWidget(selectionLabel_, 5, 0, 1, 5);
  top->addWidget(selectionGroup_);

  outputGroup_ = new QGroupBox(QTr("CombineForm", "輸出"));
  auto* outGrid = new QGridLayout(outputGroup_);
  formatCombo_ = new QComboBox;
  // Each item's position is its combo index, so inserting or moving an item changes the index of
  // every later one.
  formatCombo_->addItem(QTr("CombineForm", "GeoTIFF(分塊、JPEG 壓縮、含總覽)"));
  formatCombo_->addItem(QTr("CombineForm", "JPEG + 世界檔(.jgw、.prj)"));
  formatCombo_->addItem(QTr("CombineForm", "PNG + 世界檔(.pgw、.prj)"));
  formatCombo_->addItem(QTr("CombineForm", "MBTiles(圖塊原樣)"));
  formatCombo_->addItem(QTr("CombineForm", "GeoPackage(圖塊原樣，QGIS)"));
  // Built with fromUtf8 rather than QTr, so this label reads the same in every language.
  formatCombo_->addItem(QString::fromUtf8("Cloud-Optimized GeoTIFF(COG)"));
  formatCombo_->addItem(QTr("CombineForm", "KMZ 超級疊加層(Google Earth)"));
  formatCombo_->addItem(QTr("CombineForm", "KMZ Garmin(最多 100 張 1024 像素 JPEG)"));
  formatCombo_->addItem(QTr("CombineForm", "OsmAnd SQLiteDB(圖塊原樣)"));
  formatCombo_->addItem(QTr("CombineForm", "RMaps／Locus SQLiteDB(圖塊原樣)"));
  formatCombo_->addItem(QTr("CombineForm", "PMTiles(圖塊原樣，單一檔案放在任何網站)"));
  qualitySpin_ = new QSpinBox;
  qualitySpin_->setRange(1, 100);
  // 85 matches CommandLine's Quality default, so the window and the command line start from the
  // same JPEG quality.
  qualitySpin_->setValue(85);
  minZoomSpin_ = new QSpinBox;
  // A range of 0 to 0 holds the spin at 0 until the range is widened.
  minZoomSpin_->setRange(0, 0);
  outputEdit_ = new QLineEdit;
  browseButton_ = new QPushButton("...");
  outGrid->addWidget(new QLabel(QTr("CombineForm", "格式:")), 0, 0);
  outGrid->addWidget(formatCombo_, 0, 1, 1, 3);
  outGrid->addWidget(new QLabel(QTr("CombineForm", "JPEG 品質:")), 1, 0);
  outGrid->addWidget(qualitySpin_, 1, 1);
  outGrid->addWidget(new QLabel(QTr("CombineForm", "圖塊集最低縮放:")), 1, 2);
  outGrid->addWidget(minZoomSpin_, 1, 3);
  levelsEdit_ = new QLineEdit;
  levelsEdit_->setPlaceholderText(QTr("CombineForm", "自動"));
  resamplingCombo_ = new QComboBox;
  for (Resampling r : kAllResamplings)
    resamplingCombo_->addItem(QString::fromUtf8(ResamplingName(r)));
  // The default is picked by casting kDefaultResampling to an index, which is right only while
  // kAllResamplings lists the values in enum order from 0.
  resamplingCombo_->setCurrentIndex(int(kDefaultResampling));
  outGrid->addWidget(new QLabel(QTr("CombineForm", "其他網格的層級:")), 2, 0);
  outGrid->addWidget(levelsEdit_, 2, 1);
  outGrid->addWidget(new QLabel(QTr("CombineForm", "重新取樣:")), 2, 2);
  outGrid->addWidget(resamplingCombo_, 2, 3);
  oziMapCheck_ = new QCheckBox(QTr("CombineForm", "另寫 OziExplorer 校準檔(.map)"));
  outGrid->addWidget(oziMapCheck_, 3, 0, 1, 4);
  outGrid->addWidget(new QLabel(QTr("CombineForm", "輸出檔案:")), 4, 0);
  outGrid->addWidget(outputEdit_, 4, 1, 1, 2);
  outGrid->addWidget(browseButton_, 4, 3);
  top->addWidget(outputGroup_);

  auto* progressRow = new QHBoxLayout;
  progressBar_ = new QProgressBar;
  // A range of 0 to 1000 lets the bar move in tenths of a percent; its own text is hidden, leaving
  // timeLeftLabel_ beside it as the row's only text.
  progressBar_->setRange(0, 1000);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);
  timeLeftLabel_ = new QLabel;
  timeLeftLabel_->setMinimumWidth(120);
  progressRow->addWidget(progressBar_, 1);
  progressRow->addWidget(timeLeftLabel_);
  top->addLayout(progressRow);

  auto* buttons = new QHBoxLayout;
  // The stretch pushes the two buttons to the right edge of the row.
  buttons->addStretch(1);
  combineButton_ = new QPushButton(QTr("CombineForm", "合併"));
  cancelButton_ = new QPushButton(QTr("CombineForm", "取消"));
  combineButton_->setMinimumWidth(100);
  cancelButton_->setMinimumWidth(100);
  buttons->addWidget(combineButton_);
  buttons->addWidget(cancelButton_);
  top->addLayout(buttons);
}

}  // namespace quorvane
