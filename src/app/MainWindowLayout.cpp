// The main window's controls and menu, placed once.
#include "app/MainWindow.h"

#include "app/MainWindowPlaces.h"
#include "app/MapDataNotice.h"
#include "ui/AppInfo.h"
#include "ui/FormControls.h"
#include "ui/LogView.h"
#include "ui/QtText.h"
#include "ui/UpDownArrows.h"
#include "project/JobLog.h"
#include "project/JobParams.h"
#include "platform/Texts.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <initializer_list>
#include <vector>

namespace quorvane {

// The job's captions of the download button, shown in the interface's language.
[[maybe_unused]] static const char* const kButtonCaptions[] = {QT_TRANSLATE_NOOP("MainWindow", "  下載  "),
                                                               QT_TRANSLATE_NOOP("MainWindow", "停止")};

// Builds the central widget: a job panel of controls placed in pixels, over a log that takes the
// rest of the height. It then adds the status bar and connects the buttons and edits to their
// handlers. Each Growth records how its parent's added size moves or widens each registered
// control.
void MainWindow::BuildControls() {
  using namespace places;
  // Places an edit from a Place, with an optional UTF-8 starting text.
  const auto edit = [](QWidget* parent, const Place& p, const char* text = "") {
    return MakeEdit(parent, QString::fromUtf8(text), p.X, p.Y, p.Width, p.Height);
  };
  auto* client = new QWidget(this);
  // The default size is the smallest; the log below the job's fields takes any extra height.
  client->setMinimumSize(kClient.Width, kClient.Height);
  setCentralWidget(client);

  // The captions and frames below are placed once and never read again.
  auto* jobPanel = new QWidget(client);
  // Same width as kClient. The fixed height keeps the column layout from stretching the panel, so
  // all added height goes to the log.
  jobPanel->setGeometry(0, 0, 496, 285);
  jobPanel->setFixedHeight(285);
  // Wider: fields widen, the controls at their right edge follow it; the area's two columns
  // share the growth.
  using Share = Growth::Share;
  // Across their uses, the first value moves a control and the third widens it. follows moves with
  // the growth, widens takes all of it, and the halves split it between the area box's two
  // columns.
  const Share follows{1, 0, 0, 0}, widens{0, 0, 1, 0}, half{0.5, 0, 0, 0}, widensHalf{0, 0, 0.5, 0},
      halfWidensHalf{0.5, 0, 0.5, 0};
  auto* panelGrowth = new Growth(jobPanel);
  MakeLabel(jobPanel, QTr("MainWindow", "專案名稱:"), 16, 18);
  projectNameEdit_ = edit(jobPanel, kProjectNameEdit, "NewProject.vexa");
  openProjectButton_ = MakeButton(jobPanel, QTr("MainWindow", "開啟舊檔專案 ..."), 360, 16, 123, 25);
  panelGrowth->Add(projectNameEdit_, widens);
  panelGrowth->Add(openProjectButton_, follows);

  // The panel's Growth widens the box, and the box's own Growth then spreads that width among the
  // box's children.
  auto* areaBox = new QGroupBox(jobPanel);
  areaBox->setGeometry(kAreaBox.X, kAreaBox.Y, kAreaBox.Width, kAreaBox.Height);
  auto* boxGrowth = new Growth(areaBox);
  panelGrowth->Add(areaBox, widens);
  MakeLabel(areaBox, QTr("MainWindow", "左經度:"), 8, 16);
  // Within turns window pixels into box pixels. kLeftLongitudeEdit {112, 64} minus kAreaBox {13,
  // 48} gives {99, 16}, level with its caption at y 16.
  leftLongitudeEdit_ = edit(areaBox, Within(kLeftLongitudeEdit, kAreaBox));
  // These captions head the right column and move by half the growth.
  std::vector<QLabel*> rightCaptions;
  rightCaptions.push_back(MakeLabel(areaBox, QTr("MainWindow", "右經度:"), 247, 16));
  rightLongitudeEdit_ = edit(areaBox, Within(kRightLongitudeEdit, kAreaBox));
  MakeLabel(areaBox, QTr("MainWindow", "上緯度:"), 8, 45);
  topLatitudeEdit_ = edit(areaBox, Within(kTopLatitudeEdit, kAreaBox));
  rightCaptions.push_back(MakeLabel(areaBox, QTr("MainWindow", "下緯度:"), 247, 45));
  bottomLatitudeEdit_ = edit(areaBox, Within(kBottomLatitudeEdit, kAreaBox));
  MakeLabel(areaBox, QTr("MainWindow", "縮放:"), 8, 74);
  zoomEdit_ = MakeEdit(areaBox, "13", 99, 74, 40, 21);
  // Typed digits too; the range is checked when Download is pressed, as for the arrows' bounds.
  zoomEdit_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), zoomEdit_));
  // These bounds are replaced by the Limits set below.
  zoomArrows_ = new UpDownArrows(zoomEdit_, 1, 19, areaBox);
  zoomArrows_->setGeometry(99 + 40, 74, 16, 21);
  // Empty, or the first zoom again, for one zoom.
  MakeLabel(areaBox, QTr("MainWindow", "到"), 162, 76);
  zoomToEdit_ = MakeEdit(areaBox, "", 178, 74, 40, 21);
  zoomToEdit_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), zoomToEdit_));
  zoomToArrows_ = new UpDownArrows(zoomToEdit_, 1, 19, areaBox);
  zoomToArrows_->setGeometry(178 + 40, 74, 16, 21);
  // The zooms of a source of another grid are its levels, from 0; Web Mercator's stay 1..19.
  for (UpDownArrows* arrows : {zoomArrows_, zoomToArrows_})
    arrows->Limits = [this] {
      const TileMatrixSet& grid = settings_.Grid;
      return grid.IsWebMercator() ? std::pair{1, 19} : std::pair{0, grid.LevelCount() - 1};
    };
  rightCaptions.push_back(MakeLabel(areaBox, QTr("MainWindow", "執行緒數:"), 248, 72));
  // One to 64 threads through the arrows; typed text only has to be up to three digits.
  threadCountEdit_ = MakeEdit(areaBox, "1", 345, 72, 94, 21);
  threadCountEdit_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), threadCountEdit_));
  threadCountArrows_ = new UpDownArrows(threadCountEdit_, 1, 64, areaBox);
  threadCountArrows_->setGeometry(345 + 94, 72, 16, 21);
  MakeLabel(areaBox, QTr("MainWindow", "儲存檔案路徑:"), 8, 106);
  saveFolderEdit_ = MakeEdit(areaBox, "", 99, 106, 302, 21);
  chooseFolderButton_ = MakeButton(areaBox, "...", 411, 106, 38, 25);
  chooseFolderButton_->setToolTip(QTr("MainWindow", "點擊選取路徑"));
  MakeLabel(areaBox, QTr("MainWindow", "範圍檔:"), 8, 140);
  areaNameLabel_ = MakeLabel(areaBox, QTr("MainWindow", kNoAreaFile), 99, 140);
  // A fixed width of 140 keeps the name clear of the buffer caption at x 248.
  areaNameLabel_->resize(140, areaNameLabel_->height());
  QLabel* bufferCaption = MakeLabel(areaBox, QTr("MainWindow", "緩衝(公尺):"), 248, 140);
  bufferEdit_ = MakeEdit(areaBox, "", 330, 138, 44, 21);
  // Up to seven digits and an optional fraction of up to three. "1500.25" passes, "1.2345" does
  // not, and empty passes.
  bufferEdit_->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]{0,7}(\\.[0-9]{0,3})?"), bufferEdit_));
  bufferEdit_->setToolTip(QTr("MainWindow", "線 (軌跡) 或點的範圍: 離它們多少公尺以內"));
  importAreaButton_ = MakeButton(areaBox, QTr("MainWindow", "匯入..."), 378, 136, 48, 25);
  importAreaButton_->setToolTip(QTr("MainWindow", "從 GeoJSON, KML, KMZ, GPX, Shapefile 或 GeoPackage 匯入範圍"));
  clearAreaButton_ = MakeButton(areaBox, QTr("MainWindow", "清除"), 428, 136, 38, 25);
  clearAreaButton_->setToolTip(QTr("MainWindow", "回到經緯度的矩形範圍"));
  // The left column widens by half. The right column moves by half and widens by half, so both
  // columns keep equal widths.
  for (QLineEdit* e : {leftLongitudeEdit_, topLatitudeEdit_}) boxGrowth->Add(e, widensHalf);
  for (QLineEdit* e : {rightLongitudeEdit_, bottomLatitudeEdit_}) boxGrowth->Add(e, halfWidensHalf);
  for (QLabel* l : rightCaptions) boxGrowth->Add(l, half);
  // The list is spelled out because the braces hold two different pointer types, and a plain
  // braced list cannot deduce one element type from them.
  for (QWidget* w : std::initializer_list<QWidget*>{threadCountEdit_, threadCountArrows_})
    boxGrowth->Add(w, half);
  boxGrowth->Add(saveFolderEdit_, widens);
  boxGrowth->Add(chooseFolderButton_, follows);
  // The file's name takes the width; its buffer and buttons stay at the box's right edge.
  boxGrowth->Add(areaNameLabel_, widens);
  for (QWidget* w : std::initializer_list<QWidget*>{bufferCaption, bufferEdit_, importAreaButton_, clearAreaButton_})
    boxGrowth->Add(w, follows);

  // A default palette with only the window text changed, used for the range and count lines.
  QPalette green;
  green.setColor(QPalette::WindowText, Qt::darkGreen);
  tileRangeLabel_ = MakeLabel(jobPanel, "MinxyMaxxy", 16, 237);
  tileCountLabel_ = MakeLabel(jobPanel, "totaoimages", 15, 258);
  // These three lines end at the download button, whatever their text: a longer one is cut
  // there, whole in its tooltip and in a wider window.
  projectSourceLabel_ = MakeLabel(jobPanel, "", 16, 222);
  projectSourceLabel_->setFont(FormFont("Tahoma", 11));
  // A width of 330 from x 16 ends at 346, left of the download button at x 360.
  projectSourceLabel_->resize(330, projectSourceLabel_->height());
  for (QLabel* l : {tileRangeLabel_, tileCountLabel_}) {
    l->setFont(FormFont("Tahoma", 11));
    l->setPalette(green);
    l->resize(330, l->height());
  }
  downloadButton_ = MakeButton(jobPanel, QTr("MainWindow", kDownloadCaption), kDownloadButton.X, kDownloadButton.Y,
                               kDownloadButton.Width, kDownloadButton.Height);
  // These lines widen with the panel while the button follows its right edge, so the gap between
  // them stays.
  for (QLabel* l : {projectSourceLabel_, tileRangeLabel_, tileCountLabel_}) panelGrowth->Add(l, widens);
  panelGrowth->Add(downloadButton_, follows);

  logView_ = new LogView(JobLog::kKeptLines, client);
  // Below the job's fields, from 285 down: 149 high at the default size.
  auto* column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(jobPanel);
  // A stretch of 1 gives the log every pixel above the panel's fixed height.
  column->addWidget(logView_, 1);
  logView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  logView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  logView_->setFont(FormFont("Tahoma", 13));
  QPalette logText = logView_->palette();
  logText.setColor(QPalette::Text, Qt::darkGreen);
  logView_->setPalette(logText);

  // Must come after every edit is made. findChildren searches recursively, so the area box's edits
  // are included, but an edit added later would be skipped.
  for (QLineEdit* e : client->findChildren<QLineEdit*>()) ShowStartOfSetText(e);

  statusText_ = new QLabel(QTr("AppInfo", kStatusText));
  // A stretch of 1 lets the status text take the bar's width; the permanent notice stays at the
  // right.
  statusBar()->addWidget(statusText_, 1);
  mapDataNotice_ = new MapDataNotice(programFolder_);
  statusBar()->addPermanentWidget(mapDataNotice_);
  // Each second while a job runs: how far it has come.
  progressTimer_ = new QTimer(this);
  // Made here but not started; the timer only drives ShowProgress.
  progressTimer_->setInterval(1000);
  connect(progressTimer_, &QTimer::timeout, this, [this] { ShowProgress(); });
  statusBar()->setSizeGripEnabled(false);
  // A fixed 19 pixels, so the window's height is the menu bar's, plus 434, plus 19.
  statusBar()->setFixedHeight(kStatusBar.Height);

  // Each handler runs inside Guard, as every menu item does too.
  connect(downloadButton_, &QPushButton::clicked, this,
          [this] { Guard([this] { downloadOrStop(); }); });
  connect(chooseFolderButton_, &QPushButton::clicked, this,
          [this] { Guard([this] { chooseFolder(); }); });
  connect(openProjectButton_, &QPushButton::clicked, this,
          [this] { Guard([this] { openProject(); }); });
  connect(importAreaButton_, &QPushButton::clicked, this, [this] { Guard([this] { importArea(); }); });
  connect(clearAreaButton_, &QPushButton::clicked, this, [this] { Guard([this] { clearArea(); }); });
  // A coordinate typed by hand makes the area the rectangle again, whatever file is being read.
  for (QLineEdit* edit : {leftLongitudeEdit_, rightLongitudeEdit_, topLatitudeEdit_, bottomLatitudeEdit_})
    connect(edit, &QLineEdit::textEdited, this, [this] {
      // textEdited fires only on the user's typing, not on setText, so the fields filled by
      // ShowOpenedFields leave the area alone.
      if (shape_ || areaTask_.Active()) clearArea();
    });
  // Another buffer reads the file again (the one being read, when a read is under way).
  connect(bufferEdit_, &QLineEdit::editingFinished, this, [this] {
    Guard([this] {
      // An empty or unreadable buffer counts as 0 metres.
      const double metres = ReadCoordinate(S(bufferEdit_->text())).value_or(0);
      if (areaTask_.Active()) {
        // The read under way already uses this buffer, so there is nothing to restart.
        if (metres == areaAsked_.Metres) return;
        AreaRead again = areaAsked_;
        again.OfProject = false;  // grown by a buffer: no longer the project's own area
        StartAreaRead(std::move(again));
      } else if (!areaFile_.empty() && metres != areaBuffer_) {
        LoadArea(areaFile_, areaLayer_);
      }
    });
  });
}

// Builds the four menus. Each item gets its caption, an optional shortcut and a handler reached
// through a member-function pointer inside Guard.
void MainWindow::BuildMenu() {
  const auto item = [this](QMenu* menu, const QString& caption, void (MainWindow::*handler)(),
                           QKeySequence keys = {}) {
    QAction* a = menu->addAction(MenuText(caption));
    // An empty key sequence sets no shortcut.
    a->setShortcut(keys);
    // handler is captured by value, so the pointer stays valid after item returns.
    connect(a, &QAction::triggered, this, [this, handler] { Guard([=, this] { (this->*handler)(); }); });
    return a;
  };
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(QTr("MainWindow", "檔案(&F)"));
  openProjectAction_ = item(file, QTr("MainWindow", "開啟舊檔專案...&"), &MainWindow::openProject,
                            QKeySequence(Qt::CTRL | Qt::Key_O));
  importAreaAction_ = item(file, QTr("MainWindow", "匯入範圍...&"), &MainWindow::importArea);
  clearAreaAction_ = item(file, QTr("MainWindow", "清除範圍&"), &MainWindow::clearArea);
  repairProjectAction_ = item(file, QTr("MainWindow", "修復專案...&"), &MainWindow::repairProject);
  refreshProjectAction_ = item(file, QTr("MainWindow", "更新專案...&"), &MainWindow::refreshProject);
  tidyProjectAction_ = item(file, QTr("MainWindow", "整理專案...&"), &MainWindow::tidyProject);
  file->addSeparator();
  exitAction_ = item(file, QTr("MainWindow", "結束&"), &MainWindow::exitProgram);
  QMenu* options = bar->addMenu(QTr("MainWindow", "選項(&O)"));
  optionsAction_ = item(options, QTr("MainWindow", "選項...&"), &MainWindow::showOptions);
  tileSourcesAction_ = item(options, QTr("MainWindow", "圖源...&"), &MainWindow::showTileSources);
  QMenu* tools = bar->addMenu(QTr("MainWindow", "工具(&T)"));
  convertAction_ = item(tools, QTr("MainWindow", "轉換 \"度,分,秒\"  為 \"度\"...&"), &MainWindow::showConverter);
  tools->addSeparator();
  viewLogAction_ = item(tools, QTr("MainWindow", "現在檢視日誌&"), &MainWindow::viewLog, QKeySequence(Qt::Key_F12));
  tools->addSeparator();
  mapViewerAction_ = item(tools, QTr("MainWindow", "衛星圖片檢視器&"), &MainWindow::startMapViewer);
  viewProjectAction_ = item(tools, QTr("MainWindow", "在檢視器中查看專案&"), &MainWindow::viewProjectInViewer);
  viewProjectAction_->setToolTip(
      QTr("MainWindow", "在衛星圖片檢視器中開啟正在下載的專案, 圖塊存好即顯示"));
  // Only while there is a project file to show.
  connect(tools, &QMenu::aboutToShow, this,
          [this] { viewProjectAction_->setEnabled(!RunningProjectPath().empty()); });
  tools->addSeparator();
  combineImagesAction_ = item(tools, QTr("MainWindow", "合併圖像...&"), &MainWindow::startCombiner);
  tools->addSeparator();
  singleTileAction_ = item(tools, QTr("MainWindow", "下載單個圖片...&"), &MainWindow::showSingleTileDialog);
  QMenu* help = bar->addMenu(QTr("MainWindow", "說明(&H)"));
  userManualAction_ = item(help, QTr("MainWindow", "使用者手冊&"), &MainWindow::openUserManual);
  homePageAction_ = item(help, QTr("MainWindow", "首頁&"), &MainWindow::openHomePage);
  help->addSeparator();
  aboutAction_ = item(help, QTr("MainWindow", "關於...&"), &MainWindow::showAbout);
}

}  // namespace quorvane
