#include "FileMark.h"
#include "TileArea.h"
#include "RecordingSeam.h"
#include "NginxProcess.h"
#include "TileServerProcess.h"
#include "SmallFileSystem.h"
#include "WorkerFixture.h"

#include "app/AboutDialog.h"
#include "app/OptionsDialog.h"
#include "tools/ConvertDialog.h"
#include "tools/SingleTileDialog.h"
#include "tools/ProjectTidy.h"
#include "tools/RefreshDialog.h"
#include "tools/RepairDialog.h"
#include "facts/TileFactsStore.h"
#include "upkeep/ProjectFactsScan.h"
#include "workers/FetchTile.h"
#include "tools/TileSourcesDialog.h"
#include "ui/AppInfo.h"
#include "ui/QtText.h"
#include "app/MainWindow.h"
#include "ui/UiSeam.h"
#include "ui/UpDownArrows.h"
#include "project/JobParams.h"
#include "project/ListFile.h"
#include "project/ProjectFile.h"
#include "project/ProjectSet.h"
#include "project/ProjectShape.h"
#include "area/AreaFile.h"
#include "app/JobPlan.h"
#include "job/JobProgress.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include "ui/LogView.h"
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWheelEvent>
#include <QApplication>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvane;

namespace {

using Lines = std::vector<std::string>;

// The one question asked before a job is the estimate's, free space aside: that moves with
// whatever else writes to the disk in between.
void ExpectEstimateQuestion(const Lines& asked, const JobEstimate& estimate) {
  const auto withoutFreeSpace = [](std::string q) {
    const size_t at = q.find("儲存資料夾可用空間");
    if (at != std::string::npos) q.erase(at, q.find('\n', at) - at);
    return q;
  };
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked.front().find("儲存資料夾可用空間"), std::string::npos) << asked.front();
  EXPECT_EQ(withoutFreeSpace(asked.front()), withoutFreeSpace(EstimateQuestion(estimate)));
}
const std::string kIdle = "  下載  ";
const std::string kDone = "下載完成!";

// Also picks from a list: the item answered, or none (cancel); what was offered is kept.
class WindowSeam : public RecordingSeam {
public:
  QString itemAnswer;
  std::vector<QStringList> itemLists;
  QString ChooseItem(QWidget*, const QString&, const QString&, const QStringList& items) override {
    itemLists.push_back(items);
    return itemAnswer;
  }
};

// The main window of a program folder with its own settings file, against a tile service
// that holds the tiles of the areas the tests download.
class Window {
public:
  // rules: the tile service's fault rules for this window's jobs; address: another
  // server's address in place of the tile service's.
  explicit Window(const std::string& extraSettings = "", bool withSettings = true,
                  std::string serviceRules = "", const std::string& address = "")
      : rules(std::move(serviceRules)) {
    std::filesystem::create_directories(program.path() + "ini");
    if (withSettings)
      WriteWholeFile(program.file("ini/config.ini"),
                     "[IniParas]\r\nDefaultPath=" + fx.save.path() + "\r\nSV=" +
                         (address.empty() ? ServiceUrl() : address) + "\r\n" + extraSettings);
    mainWindow = std::make_unique<MainWindow>(seam, program.path());
    about = std::make_unique<AboutDialog>(seam, mainWindow->Settings(), mainWindow.get());
    convert = std::make_unique<ConvertDialog>(seam, mainWindow.get());
    options = std::make_unique<OptionsDialog>(seam, mainWindow->Settings(), mainWindow.get());
    singleTile = std::make_unique<SingleTileDialog>(seam, mainWindow->Settings(), mainWindow.get());
    mainWindow->SetDialogs(about.get(), convert.get(), options.get(), singleTile.get());
    mainWindow->show();
    mainWindow->activateWindow();
    // Short-cuts go to the active window.
    EXPECT_TRUE(QTest::qWaitForWindowActive(mainWindow.get()));
  }

  // The service starts on first use, with the rules of the test.
  std::string ServiceUrl() {
    if (!fx.server) fx.StartServer(rules);
    return fx.BaseUrl();
  }

  void Set(const std::string& left, const std::string& right, const std::string& top,
           const std::string& bottom, int zoom, int threads, const std::string& project,
           const std::string& folder = "") {
    mainWindow->leftLongitudeEdit()->setText(QString::fromStdString(left));
    mainWindow->rightLongitudeEdit()->setText(QString::fromStdString(right));
    mainWindow->topLatitudeEdit()->setText(QString::fromStdString(top));
    mainWindow->bottomLatitudeEdit()->setText(QString::fromStdString(bottom));
    mainWindow->zoomEdit()->setText(QString::number(zoom));
    mainWindow->threadCountEdit()->setText(QString::number(threads));
    mainWindow->projectNameEdit()->setText(QString::fromStdString(project));
    mainWindow->saveFolderEdit()->setText(
        QString::fromStdString(folder.empty() ? fx.save.path() : folder));
  }

  void Press() { QTest::mouseClick(mainWindow->downloadButton(), Qt::LeftButton); }

  size_t Count(const std::string& message) const {
    return size_t(std::count(seam.messages.begin(), seam.messages.end(), message));
  }
  // Ends of jobs, whether their box carries counts or not, stopped ones too.
  size_t Done() const {
    return size_t(std::count_if(seam.messages.begin(), seam.messages.end(), [](const std::string& m) {
      return m.starts_with(kDone) || m.starts_with(kJobStopped);
    }));
  }
  // Waits (bounded, generously) until the finish has said "下載完成!" n times in all.
  void WaitForDone(size_t n = 1) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return Done() >= n; }, 120000));
  }
  std::string Caption() const { return mainWindow->downloadButton()->text().toStdString(); }
  Lines Log() const { return mainWindow->Controller().Log().Lines(); }
  Lines LogView() {
    mainWindow->SyncLog();
    return SplitLines(mainWindow->logView()->Text().toStdString());
  }
  std::string Save(const std::string& name) const { return fx.save.file(name); }

  std::string rules;
  WorkerFixture fx;
  TempDir program;
  WindowSeam seam;
  std::unique_ptr<MainWindow> mainWindow;
  std::unique_ptr<AboutDialog> about;
  std::unique_ptr<ConvertDialog> convert;
  std::unique_ptr<OptionsDialog> options;
  std::unique_ptr<SingleTileDialog> singleTile;
};

void ExpectTiles(const Window& w, const std::string& base, int minX, int maxX, int minY, int maxY,
                 int zoom) {
  for (int x = minX; x <= maxX; ++x)
    for (int y = minY; y <= maxY; ++y)
      EXPECT_EQ(ReadWholeFile(TileFileName(w.Save(base + "/"), x, y)),
                WorkerFixture::TileBytes(x, y, zoom))
          << x << "_" << y;
}

struct CountingEstimator {
  std::shared_ptr<std::vector<EstimateRequest>> asked = std::make_shared<std::vector<EstimateRequest>>();
  JobEstimate made;  // what it gives when set; otherwise the counts
  bool canned = false;
  JobEstimate operator()(const EstimateRequest& r, const std::atomic<bool>*) const {
    asked->push_back(r);
    return canned ? made : CountJobTiles(r);
  }
};

void WaitIdle(Window& w) {
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return !w.mainWindow->Estimating() && !w.mainWindow->SetRunning() &&
           w.mainWindow->Controller().state() == JobController::State::Idle;
  }, 120000));
}

// Until an area file's read has delivered.
void WaitRead(Window& w) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.mainWindow->ReadingArea(); }, 120000));
}

bool IsTimeLine(const std::string& l) { return l.rfind("現在時間:", 0) == 0 && l.size() > 20; }

TEST(MainWindow, StartsWithItsCaptionFieldsAndMenu) {
  Window w("DefaultZoom=22\r\nDefaultThreadCount=5\r\n");
  MainWindow& f = *w.mainWindow;
  EXPECT_EQ(f.windowTitle().toStdString(), "Quorvane 3.0");
  EXPECT_EQ(f.centralWidget()->size(), QSize(496, 434));
  EXPECT_EQ(f.centralWidget()->height() + f.statusBar()->height(), 453);
  EXPECT_EQ(f.zoomEdit()->text(), "22");  // outside the arrows' 1..19, shown as read
  EXPECT_EQ(f.threadCountEdit()->text(), "5");
  EXPECT_EQ(f.saveFolderEdit()->text().toStdString(), w.fx.save.path());
  EXPECT_EQ(f.projectNameEdit()->text(), "NewProject.vexa");
  EXPECT_EQ(f.tileRangeLabel()->text(), "");
  EXPECT_EQ(f.tileCountLabel()->text(), "");
  EXPECT_EQ(w.LogView(), (Lines{"[日誌視窗]"}));
  EXPECT_EQ(w.Caption(), kIdle);
  EXPECT_EQ(f.leftLongitudeEdit()->geometry(), QRect(99, 16, 106, 21));
  EXPECT_EQ(f.downloadButton()->geometry(), QRect(360, 233, 121, 33));
  EXPECT_EQ(f.chooseFolderButton()->toolTip().toStdString(), "點擊選取路徑");
  Lines menus;
  for (QAction* a : f.menuBar()->actions()) menus.push_back(a->text().toStdString());
  EXPECT_EQ(menus, (Lines{"檔案(&F)", "選項(&O)", "工具(&T)", "說明(&H)"}));
  EXPECT_EQ(f.openProjectAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(f.viewLogAction()->shortcut(), QKeySequence(Qt::Key_F12));
  EXPECT_EQ(f.convertAction()->text().toStdString(), "轉換 \"度,分,秒\"  為 \"度\"...");

  // The arrows step within their range and bring an outside value back into it.
  f.zoomArrows()->Step(1);
  EXPECT_EQ(f.zoomEdit()->text(), "19");
  f.zoomArrows()->Step(-1);
  EXPECT_EQ(f.zoomEdit()->text(), "18");
}

// The places the package check clicks (scripts/window-places.sh, from the file the window
// is laid out from): each centre hits its control in the client area, and the menu bar is
// what the window has above the client area and the status bar, as the check reckons.
TEST(MainWindow, PackageCheckClicksWhereTheControlsAre) {
  Window w;
  MainWindow& f = *w.mainWindow;
  QWidget* client = f.centralWidget();
  std::map<std::string, QWidget*> controls = {
      {"kProjectNameEdit", f.projectNameEdit()},       {"kLeftLongitudeEdit", f.leftLongitudeEdit()},
      {"kRightLongitudeEdit", f.rightLongitudeEdit()}, {"kTopLatitudeEdit", f.topLatitudeEdit()},
      {"kBottomLatitudeEdit", f.bottomLatitudeEdit()}, {"kDownloadButton", f.downloadButton()},
      {"kClient", client},                             {"kStatusBar", f.statusBar()}};
  std::set<std::string> seen;
  QProcess script;
  script.start(QString::fromUtf8(QV_SOURCE_DIR "/scripts/window-places.sh"), {});
  ASSERT_TRUE(script.waitForFinished(30000));
  ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
  std::istringstream printed(script.readAllStandardOutput().toStdString());
  for (std::string line; std::getline(printed, line);) {
    std::istringstream in(line);
    std::string name;
    int x, y, width, height, cx, cy;
    ASSERT_TRUE(in >> name >> x >> y >> width >> height >> cx >> cy) << line;
    seen.insert(name);
    const auto c = controls.find(name);
    if (c == controls.end()) continue;  // a frame the check does not click
    SCOPED_TRACE(name);
    // The control's own rectangle, in the client area's pixels.
    const QPoint at = c->second->mapTo(&f, QPoint(0, 0)) - client->mapTo(&f, QPoint(0, 0));
    EXPECT_EQ(QRect(at, c->second->size()), QRect(x, y, width, height));
    if (c->second != client && c->second != f.statusBar()) {
      EXPECT_EQ(client->childAt(cx, cy), c->second);
    }
  }
  for (const auto& [name, control] : controls) EXPECT_TRUE(seen.count(name)) << name;
  // The check's menu bar: the window's height less the bottom of the status bar.
  const int statusBottom = client->height() + f.statusBar()->height();
  EXPECT_EQ(client->mapTo(&f, QPoint(0, 0)).y(), f.height() - statusBottom);
  EXPECT_EQ(client->mapTo(&f, QPoint(0, 0)).y(), f.menuBar()->height());
}

TEST(MainWindow, KeysAndTheWheelStepTheZoomAndThreadFields) {
  Window w;
  MainWindow& f = *w.mainWindow;
  const struct {
    QLineEdit* edit;
    const char* start;
    std::vector<int> keys;  // pressed in the field in turn
    const char* after;
  } cases[] = {
      {f.threadCountEdit(), "1", {Qt::Key_Up}, "2"},
      {f.threadCountEdit(), "1", {Qt::Key_PageUp, Qt::Key_PageUp, Qt::Key_Up}, "12"},
      {f.threadCountEdit(), "62", {Qt::Key_PageUp}, "64"},  // within the arrows' range
      {f.threadCountEdit(), "3", {Qt::Key_PageDown}, "1"},
      {f.zoomEdit(), "13", {Qt::Key_Down, Qt::Key_Down}, "11"},
      {f.zoomEdit(), "22", {Qt::Key_Up}, "19"},  // brought back as the arrows do
  };
  for (const auto& c : cases) {
    c.edit->setText(c.start);
    c.edit->setFocus();
    for (int key : c.keys) QTest::keyClick(c.edit, Qt::Key(key));
    EXPECT_EQ(c.edit->text().toStdString(), c.after) << c.start;
  }
  // The wheel: a notch up, then two down.
  f.zoomEdit()->setText("13");
  for (const int notches : {1, -2}) {
    QWheelEvent wheel(QPointF(5, 5), f.zoomEdit()->mapToGlobal(QPointF(5, 5)), QPoint(),
                      QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.zoomEdit(), &wheel);
  }
  EXPECT_EQ(f.zoomEdit()->text().toStdString(), "12");
  // Typed digits are taken, anything else is not; the range is checked at Download.
  const struct {
    QLineEdit* edit;
    const char* typed;
    const char* after;
  } typing[] = {
      {f.zoomEdit(), "7", "7"},
      {f.zoomEdit(), "15", "15"},
      {f.zoomEdit(), "1a-5 ", "15"},
      {f.threadCountEdit(), "32", "32"},
      {f.threadCountEdit(), "8x", "8"},
  };
  for (const auto& t : typing) {
    t.edit->clear();
    t.edit->setFocus();
    QTest::keyClicks(t.edit, t.typed);
    EXPECT_EQ(t.edit->text().toStdString(), t.after) << t.typed;
  }
}

// A source of another grid: the zoom arrows and keys step through its levels, from 0.
TEST(MainWindow, TheZoomArrowsStepThroughTheLevelsOfTheChosenSourcesGrid) {
  const struct {
    const char* gridKeys;  // beside the source in the settings
    const char* start;
    std::vector<int> keys;
    const char* after;
  } cases[] = {
      {"Grid=WorldCRS84Quad\r\n", "1", {Qt::Key_Down, Qt::Key_Down}, "0"},
      {"Grid=WorldCRS84Quad\r\n", "22", {Qt::Key_PageUp}, "23"},
      {"Grid=WorldCRS84Quad\r\n", "30", {Qt::Key_Up}, "23"},
      {"GridCrs=EPSG:32651\r\nGridOrigin=0,10000000\r\nGridResolutions=1000,500,250\r\nGridTileSize=512\r\n"
       "GridMatrixSizes=2x20,4x40,8x80\r\n",
       "1", {Qt::Key_PageUp}, "2"},
      {"", "1", {Qt::Key_Down}, "1"},  // Web Mercator's stay 1 to 19
  };
  for (const auto& c : cases) {
    Window w(c.gridKeys);
    QLineEdit* zoom = w.mainWindow->zoomEdit();
    zoom->setText(c.start);
    zoom->setFocus();
    for (int key : c.keys) QTest::keyClick(zoom, Qt::Key(key));
    EXPECT_EQ(zoom->text().toStdString(), c.after) << c.gridKeys << c.start;
  }
}

TEST(MainWindow, TypedZoomAndThreadsAreCheckedAsTheArrowsBoundsAre) {
  Window w;
  w.Set("121.5", "121.5", "25", "25", 13, 1, "Typed");
  w.mainWindow->zoomEdit()->clear();
  QTest::keyClicks(w.mainWindow->zoomEdit(), "99");
  w.Press();
  EXPECT_EQ(w.Caption(), kIdle);
  EXPECT_EQ(w.seam.messages, (Lines{"縮放層級範圍 0 到 30."}));
  EXPECT_FALSE(FileExists(w.Save("Typed.vexa")));
}

TEST(MainWindow, WithoutSettingsFileTheDefaultsShow) {
  Window w("", false);
  EXPECT_EQ(w.mainWindow->saveFolderEdit()->text().toStdString(), HomeFolder() + "/vexa");
  EXPECT_EQ(w.mainWindow->zoomEdit()->text(), "13");
  EXPECT_EQ(w.mainWindow->threadCountEdit()->text(), "1");
}

TEST(MainWindow, EveryCheckShowsItsOneMessageAndStaysIdle) {
  Window w;
  const std::string missingParent = w.Save("no/such");
  const struct {
    const char *left, *right, *top, *bottom;
    std::string folder;
    std::string message;
  } cases[] = {
      {"999", "x", "", "", "", "請選取儲存圖像的路徑."},  // the folder comes first
      {"1", "2", "3", "1", missingParent, "建立目錄 " + missingParent + " 失敗."},
      {"", "2", "3", "1", w.Save(""), "經度或維度輸入失敗!"},
      {"190", "200", "3", "1", w.Save(""), "左經度範圍 -180 到 180."},
      {"1", "200", "3", "1", w.Save(""), "右經度範圍 -180 到 180."},
      {"1", "2", "91", "1", w.Save(""), "上緯度範圍 -90 到 90."},
      {"1", "2", "3", "-91", w.Save(""), "下緯度範圍 -90 到 90."},
      {"10", "5", "3", "1", w.Save(""), "左經度需要比右經度小!"},
      {"1", "2", "20", "30", w.Save(""), "下緯度應該比上緯度小!"},
      {"nan", "2", "3", "1", w.Save(""), "左經度範圍 -180 到 180."},
  };
  for (const auto& c : cases) {
    w.seam.messages.clear();
    w.Set(c.left, c.right, c.top, c.bottom, 13, 1, "Checks");
    w.mainWindow->saveFolderEdit()->setText(QString::fromStdString(c.folder));
    w.Press();
    EXPECT_EQ(w.seam.messages, (Lines{c.message})) << c.left << " " << c.folder;
    EXPECT_EQ(w.Caption(), kIdle);
  }
  EXPECT_TRUE(w.seam.errors.empty());
  EXPECT_FALSE(FileExists(w.Save("Checks.vexa")));
  EXPECT_EQ(w.LogView(), (Lines{"[日誌視窗]"}));

  // A zoom that is no number escapes the command: the error box, and the program goes on.
  w.Set("1", "2", "3", "1", 13, 1, "Checks");
  w.mainWindow->zoomEdit()->setText("abc");
  w.Press();
  EXPECT_EQ(w.seam.errors, (Lines{"'abc' is not a valid integer value"}));
  EXPECT_EQ(w.Caption(), kIdle);
}

TEST(MainWindow, OneTileJobWritesItsFilesByteForByte) {
  Window w;
  w.fx.StoreTile(6860, 4683, 13);
  w.Set("121.5", "121.5", "25", "25", 13, 64, "Taipei");  // 64 threads cut to 1
  w.Press();
  EXPECT_EQ(w.Caption(), "停止");
  EXPECT_EQ(w.mainWindow->tileRangeLabel()->text().toStdString(),
            "MinX=6860,MinY=4683,MaxX=6860,MaxY=4683");
  EXPECT_EQ(w.mainWindow->tileCountLabel()->text().toStdString(), "總計圖片: 1");
  w.WaitForDone();
  EXPECT_EQ(w.seam.messages, (Lines{kDone}));
  EXPECT_TRUE(w.seam.errors.empty());
  EXPECT_EQ(w.Caption(), kIdle);
  EXPECT_EQ(w.mainWindow->Controller().Threads().Size(), 0);
  ExpectTiles(w, "Taipei", 6860, 6860, 4683, 4683, 13);

  EXPECT_EQ(ReadWholeFile(w.Save("Taipei_list.txt")),
            std::string(kTileListHeader) +
                "\r\n6860_4683.jpg:   121.46484375000000   121.50878906250000    "
                "25.00597265623918    24.96614015991297\r\n");

  std::string project =
      "[AREA]\r\nLeftLongitude=121.5\r\nRightLongitude=121.5\r\nTopLatitude=25\r\n"
      "BottomLatitude=25\r\n\r\n[Zoom]\r\nZoom=13\r\n\r\n[XY]\r\nMinX=6860\r\nMinY=4683\r\n"
      "MaxX=6860\r\nMaxY=4683\r\n\r\n[THREADS]\r\nThreadCount=1\r\nT1X=6860\r\nT1Y=4683\r\n";
  for (int k = 2; k <= 64; ++k) project += "T" + std::to_string(k) + "X=\r\nT" + std::to_string(k) + "Y=\r\n";
  // Then the source the project was made with.
  project += "\r\n[SOURCE]\r\nName=\r\nAddress=" + w.ServiceUrl() +
             "\r\nSubdomains=\r\nUserAgent=\r\nReferer=\r\nFormat=\r\n";
  EXPECT_EQ(ReadWholeFile(w.Save("Taipei.vexa")), project + "\r\n");

  const std::string save = w.Save("");
  const Lines expected = {
      "工程: " + save + "Taipei.vexa", "日志開始...", "TIME", "",
      "輸入的左經度= 121.5", "輸入的右經度= 121.5", "輸入的上緯度= 25", "輸入的下緯度= 25", "",
      "MinX = 6860", "MinY = 4683", "MaxX = 6860", "MaxY = 4683", "",
      "下載的左經度=121.46484375", "下載的右經度=121.5087890625", "下載的上緯度=25.0059726562392",
      "下載的下緯度:=24.966140159913", "",
      "所有圖像的範圍訊息儲存到 " + save + "Taipei_list.txt", "", "要下載的圖像總數: 1", "",
      "下載線程數: 1", "", "缩放级别: 13", "", "路徑: " + save, "", "圖源: " + w.ServiceUrl(), "",
      "開始下載...", std::string(32, '-'),
      "Thread1:seq=1, file=6860-4683.jpg  ->ok!", "Thread1 完成.",
      "", std::string(32, '-'), "下載完成.", "", "TIME", "", "日志檔案被儲存到 " + save + "Taipei_log.txt",
      "本次: 儲存 1 張, 空圖像 0 張, 等待 0 次, 剩下 0 張"};
  Lines log = w.Log();
  for (auto& l : log)
    if (IsTimeLine(l)) l = "TIME";
  EXPECT_EQ(log, expected);
  EXPECT_EQ(SplitLines(ReadWholeFile(w.Save("Taipei_log.txt"))), w.Log());
  EXPECT_EQ(w.LogView(), w.Log());

  // F12 opens the log file that was written.
  w.mainWindow->viewLogAction()->trigger();
  EXPECT_EQ(w.seam.opened, (Lines{w.Save("Taipei_log.txt")}));
  // A desktop with no opener for it: the path is said instead of nothing happening.
  w.seam.opens = false;
  const size_t said = w.seam.messages.size();
  w.mainWindow->viewLogAction()->trigger();
  ASSERT_EQ(w.seam.messages.size(), said + 1);
  EXPECT_EQ(w.seam.messages.back(), "沒有程式可以開啟這個檔案, 請自行開啟:\n" + w.Save("Taipei_log.txt"));
}

TEST(MainWindow, ProxyHeaderHidesThePassword) {
  Window w("[Proxy]\r\nUseProxy=1\r\nProxyServer=127.0.0.1\r\nProxyPort=1\r\n"
           "ProxyUsername=ann\r\nProxyPassword=s3cret\r\n");
  w.Set("121.5", "121.5", "25", "25", 13, 1, "Proxy");
  w.Press();
  // Nothing listens on the proxy's port: the job stops saying so, and stores nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.seam.messages.empty(); }, 120000));
  EXPECT_TRUE(w.seam.messages[0].starts_with("錯誤: 無法從 代理伺服器 127.0.0.1:1 取得圖像, 下載已停止.\n連線被拒絕"))
      << w.seam.messages[0];
  EXPECT_FALSE(FileExists(w.Save("Proxy/6860_4683.jpg")));
  const Lines log = w.Log();
  const Lines head(log.begin() + 4, log.begin() + 11);
  EXPECT_EQ(head, (Lines{"使用代理:", "代理伺服器:127.0.0.1", "代理端口:1", "代理用戶名:ann",
                         "代理密碼:******", "", "輸入的左經度= 121.5"}));
  EXPECT_EQ(ReadWholeFile(w.Save("Proxy_log.txt")).find("s3cret"), std::string::npos);
}

TEST(MainWindow, StoppedJobResumesWithUnchangedFieldsAndFetchesOnlyWhatIsMissing) {
  Window w("", true, "* delay=40\n");
  const int z = 15, minX = 100, maxX = 105, minY = 200, maxY = 206;  // 42 tiles
  w.fx.StoreRange(minX, maxX, minY, maxY, z);
  const TileArea a = AreaOfTiles(minX, maxX, minY, maxY, z);
  w.Set(a.Left, a.Right, a.Top, a.Bottom, z, 3, "Resume.vexa");
  // What a killed run left in flight is cleared by the next start.
  std::filesystem::create_directories(w.Save("Resume/.part"));
  WriteWholeFile(w.Save("Resume/.part/100_200.jpg.4242-1"), "half a tile");
  w.Press();
  EXPECT_FALSE(FileExists(w.Save("Resume/.part/100_200.jpg.4242-1")));
  const auto oks = [&] {
    const Lines l = w.Log();
    return std::count_if(l.begin(), l.end(), [](const std::string& s) { return s.find("->ok!") != std::string::npos; });
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return oks() >= 9; }, 60000));
  w.Press();  // Stop
  w.Press();  // a second press repeats the stop lines and nothing else
  const Lines afterStop = w.Log();
  for (int k = 1; k <= 3; ++k)
    EXPECT_EQ(std::count(afterStop.begin(), afterStop.end(),
                         "線程 " + std::to_string(k) + " 被用戶中止. 請稍等..."),
              2);
  w.WaitForDone();
  EXPECT_EQ(w.Caption(), kIdle);
  const Lines firstRun = w.Log();
  const long firstOks = oks();
  EXPECT_LT(firstOks, 42);
  // The tiles the stop caught under way: asked for, never stored, so asked for again below.
  std::set<std::string> abandoned;
  for (const auto& k : w.fx.RequestedKeys()) abandoned.insert(k);
  for (const auto& l : firstRun) {
    int seq = 0, x = 0, y = 0;
    if (std::sscanf(l.c_str(), "Thread%*d:seq=%d, file=%d-%d.jpg", &seq, &x, &y) == 3)
      abandoned.erase(TileKey({z, x, y}));
  }
  EXPECT_LE(abandoned.size(), 3u) << "at most one a worker";

  // Unchanged fields: the job resumes, continuing the log; the list is left as it was.
  const std::string list = ReadWholeFile(w.Save("Resume_list.txt"));
  const auto listTime = std::filesystem::last_write_time(w.Save("Resume_list.txt"));
  w.Press();
  EXPECT_EQ(ReadWholeFile(w.Save("Resume_list.txt")), list);
  EXPECT_EQ(std::filesystem::last_write_time(w.Save("Resume_list.txt")), listTime);
  EXPECT_TRUE(w.mainWindow->Controller().Resumed());
  const Lines resumed = w.Log();
  ASSERT_GE(resumed.size(), firstRun.size() + 3);
  EXPECT_TRUE(std::equal(firstRun.begin(), firstRun.end(), resumed.begin()));
  EXPECT_EQ(resumed[firstRun.size()], std::string(44, '-'));
  EXPECT_EQ(resumed[firstRun.size() + 1], "日志繼續...");
  EXPECT_TRUE(IsTimeLine(resumed[firstRun.size() + 2]));
  w.WaitForDone(2);

  ExpectTiles(w, "Resume", minX, maxX, minY, maxY, z);
  std::map<std::string, int> asked;
  for (const auto& k : w.fx.RequestedKeys()) ++asked[k];
  EXPECT_EQ(asked.size(), 42u);
  for (const auto& [key, n] : asked) EXPECT_EQ(n, abandoned.count(key) ? 2 : 1) << key;
  EXPECT_EQ(oks(), 42);  // the first run's lines and the rest
  EXPECT_EQ(SplitLines(ReadWholeFile(w.Save("Resume_log.txt"))), w.Log());
}

TEST(MainWindow, OpenProjectFillsTheFieldsSoThatDownloadResumes) {
  Window w;
  w.fx.StoreRange(6860, 6861, 4683, 4683, 13);
  // Typed without the trailing "/" and without ".vexa": the files are right, but a second
  // press with these texts would never resume.
  std::string folder = w.Save("");
  folder.pop_back();
  w.Set("121.5", "121.51", "25", "25", 13, 8, "Open", folder);
  w.Press();
  w.WaitForDone();
  EXPECT_EQ(ReadProjectFields(w.Save("Open.vexa"), 0, 0).Threads, "2");  // 8 cut to 2 tiles

  w.Set("", "", "", "", 5, 1, "other", "/nowhere");
  w.seam.fileAnswer = QString::fromStdString(w.Save("Open.vexa"));
  QTest::keyClick(w.mainWindow.get(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(w.seam.fileDialogs, 1);
  EXPECT_EQ(w.seam.fileDialogTitle.toStdString(), "開啟工程檔案:");
  EXPECT_EQ(w.seam.fileDialogFilter.toStdString(), "VEXA 工程或專案組(*.vexa *.vexaset)");
  EXPECT_EQ(w.seam.fileDialogFolder.toStdString(), w.fx.save.path());
  const JobFields f = w.mainWindow->Fields();
  EXPECT_EQ(f, (JobFields{"121.5", "121.51", "25", "25", "13", "2", w.Save(""), "Open.vexa"}));

  w.Press();
  EXPECT_TRUE(w.mainWindow->Controller().Resumed());
  // Both workers had finished their tile: the project is complete, nothing is fetched again.
  EXPECT_EQ(w.seam.messages.back(), kNothingToFetch);
  EXPECT_EQ(w.fx.RequestedKeys().size(), 2u);
  // One gone: the next Download asks for exactly that one, and the log goes on.
  std::filesystem::remove(TileFileName(w.Save("Open/"), 6860, 4683));
  w.Press();
  w.WaitForDone(2);
  const Lines log = w.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "日志繼續..."), 1);
  EXPECT_EQ(w.fx.RequestedKeys().size(), 3u);
  EXPECT_EQ(w.fx.RequestedKeys().back(), TileKey({13, 6860, 4683}));

  // Cancelling the dialog changes nothing.
  w.seam.fileAnswer.clear();
  w.mainWindow->openProjectButton()->click();
  EXPECT_EQ(w.mainWindow->Fields(), f);
}

// A path handed over or chosen that is no project the window can open is said so, and every
// field stays as it was; the sender is told it was refused.
TEST(MainWindow, APathThatIsNoProjectIsSaidAndChangesNoField) {
  Window w;
  w.Set("121.5", "121.51", "25", "25", 13, 2, "Mine");
  const JobFields before = w.mainWindow->Fields();
  const std::string fifo = w.Save("fifo.vexa"), folder = w.Save("folder.vexa"), other = w.Save("other.vexa");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(folder);
  WriteWholeFile(other, "[Paras]\r\nLeftLongitude=1\r\n");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {"/nonexistent/none.vexa", "無法開啟專案檔案:\n/nonexistent/none.vexa"},
      {fifo, "無法開啟專案檔案:\n" + fifo},
      {folder, "無法開啟專案檔案:\n" + folder},
      {other, "不是專案檔案:\n" + other + "\n找不到縮放層級 ([Zoom] Zoom)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    w.seam.messages.clear();
    EXPECT_EQ(w.mainWindow->TakeHandedProject(c.path), HandOff::Refused);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.seam.messages.empty(); }, 5000));
    EXPECT_EQ(w.seam.messages, Lines{c.message});
    EXPECT_EQ(w.mainWindow->Fields(), before);
  }
  // Chosen in the open dialog, a path that cannot be read changes nothing either.
  for (const std::string& path : {std::string("/nonexistent/none.vexa"), fifo}) {
    w.seam.messages.clear();
    w.seam.fileAnswer = QString::fromStdString(path);
    w.mainWindow->openProjectButton()->click();
    EXPECT_EQ(w.seam.messages, Lines{"無法開啟專案檔案:\n" + path});
    EXPECT_EQ(w.mainWindow->Fields(), before);
  }
}

// Download with a name that would put files outside the save folder writes nothing.
TEST(MainWindow, ANameThatLeavesTheSaveFolderIsRefused) {
  Window w;
  const std::string folder = w.Save("inside/");
  std::filesystem::create_directories(folder);
  w.Set("121.5", "121.5", "25", "25", 13, 1, "../escape", folder);
  w.Press();
  EXPECT_EQ(w.seam.messages, Lines{"專案名稱不可包含 \"/\" 或 \"..\": ../escape"});
  EXPECT_EQ(w.Caption(), kIdle);
  for (const char* file : {"escape.vexa", "escape_list.txt", "escape_log.txt", "escape"})
    EXPECT_FALSE(FileExists(w.Save(file)) || DirectoryExists(w.Save(file))) << file;
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{});
}

TEST(MainWindow, ThreadCountIsCutToTheTilesAndTheSameCountTypedAgainIsTheSameJob) {
  Window w;
  w.fx.StoreRange(6860, 6862, 4683, 4684, 13);
  const TileArea a = AreaOfTiles(6860, 6862, 4683, 4684, 13);  // 6 tiles
  w.Set(a.Left, a.Right, a.Top, a.Bottom, 13, 8, "Cut.vexa");
  w.Press();
  w.WaitForDone();
  EXPECT_EQ(ReadProjectFields(w.Save("Cut.vexa"), 0, 0).Threads, "6");
  const Lines log = w.Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "下載線程數: 6"), log.end());
  ExpectTiles(w, "Cut", 6860, 6862, 4683, 4684, 13);
  // 8 in the field is cut to the 6 the file records: the same, finished job, nothing asked.
  w.Press();
  EXPECT_TRUE(w.mainWindow->Controller().Resumed());
  EXPECT_TRUE(w.seam.questions.empty());
  EXPECT_EQ(w.seam.messages.back(), kNothingToFetch);
  EXPECT_EQ(w.fx.RequestedKeys().size(), 6u);
  // A count under it is another thread count: asked, and what is on disk is kept.
  w.mainWindow->threadCountEdit()->setText("3");
  w.Press();
  EXPECT_EQ(w.seam.questions, (Lines{ThreadCountQuestion(w.Save("Cut.vexa"), 6, 3)}));
  EXPECT_EQ(w.seam.messages.back(), kNothingToFetch);
  EXPECT_EQ(ReadProjectFields(w.Save("Cut.vexa"), 0, 0).Threads, "3");
  EXPECT_EQ(w.fx.RequestedKeys().size(), 6u);
}

TEST(MainWindow, ViewLogBeforeAnyJobSaysThereIsNone) {
  Window w;
  QTest::keyClick(w.mainWindow.get(), Qt::Key_F12);
  EXPECT_EQ(w.seam.messages, (Lines{"現在沒有日志檔案.    "}));
  EXPECT_TRUE(w.seam.opened.empty());
}

TEST(MainWindow, UnwritableListFileShowsThePlatformErrorAndStaysIdle) {
  Window w;
  // A folder where the list file must go cannot be replaced, even by root.
  std::filesystem::create_directories(w.Save("Blocked_list.txt"));
  w.Set("121.5", "121.5", "25", "25", 13, 1, "Blocked");
  w.Press();
  EXPECT_EQ(w.seam.errors, (Lines{"Cannot create file " + w.Save("Blocked_list.txt")}));
  EXPECT_TRUE(w.seam.messages.empty());
  EXPECT_EQ(w.Caption(), kIdle);
  EXPECT_FALSE(FileExists(w.Save("Blocked.vexa")));  // the list comes first
  EXPECT_FALSE(w.mainWindow->Controller().TimerActive());
}

TEST(MainWindow, UnwritableProjectFileComesAfterTheListAndStaysIdle) {
  Window w;
  std::filesystem::create_directories(w.Save("Dir.vexa"));
  w.Set("121.5", "121.5", "25", "25", 13, 1, "Dir");
  w.Press();
  EXPECT_EQ(w.seam.errors, (Lines{"Cannot create file " + w.Save("Dir.vexa")}));
  EXPECT_EQ(w.Caption(), kIdle);
  EXPECT_TRUE(FileExists(w.Save("Dir_list.txt")));
  EXPECT_FALSE(DirectoryExists(w.Save("Dir")));  // no tile folder, no worker
}

TEST(MainWindow, TileFolderThatCannotBeCreatedEndsTheStartAfterTheFiles) {
  Window w;
  WriteWholeFile(w.Save("Taken"), "a file where the tile folder would go");
  w.Set("121.5", "121.5", "25", "25", 13, 1, "Taken");
  w.Press();
  EXPECT_EQ(w.seam.messages, (Lines{"Create directory " + w.Save("Taken/") + " Failed."}));
  EXPECT_EQ(w.Caption(), kIdle);
  EXPECT_TRUE(FileExists(w.Save("Taken.vexa")));  // the project and list files stay
  EXPECT_TRUE(FileExists(w.Save("Taken_list.txt")));
  EXPECT_EQ(w.LogView(), (Lines{"[日誌視窗]"}));
}

TEST(MainWindow, EveryFourthTickSavesWhileSixtyFourWorkersRunAndStopNamesEachInOrder) {
  Window w("", true, "* delay=1500\n");
  const int z = 14, minX = 300, maxX = 315, minY = 400, maxY = 415;  // 256 tiles, 4 a worker
  w.fx.StoreRange(minX, maxX, minY, maxY, z);
  const TileArea a = AreaOfTiles(minX, maxX, minY, maxY, z);
  w.Set(a.Left, a.Right, a.Top, a.Bottom, z, 64, "Busy");
  w.Press();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.mainWindow->Controller().TimerTicks() >= 4; }, 60000));
  ASSERT_EQ(w.mainWindow->Controller().state(), JobController::State::Running);
  // The fourth tick wrote the progress of the workers that had finished a tile, and the log.
  const ResumeTable saved = ReadResumePositions(w.Save("Busy.vexa"), 64);
  EXPECT_GT(std::count_if(saved.X.begin(), saved.X.end(), [](int x) { return x > 0; }), 0);
  EXPECT_EQ(ReadWholeFile(w.Save("Busy_log.txt")).rfind("工程: " + w.Save("Busy.vexa"), 0), 0u);

  w.Press();  // Stop
  Lines stops;
  for (const auto& l : w.Log())
    if (l.rfind("線程 ", 0) == 0) stops.push_back(l);
  ASSERT_EQ(stops.size(), 64u);
  for (int k = 1; k <= 64; ++k) EXPECT_EQ(stops[size_t(k - 1)], "線程 " + std::to_string(k) + " 被用戶中止. 請稍等...");
  w.WaitForDone();
  EXPECT_EQ(w.Caption(), kIdle);
}

TEST(MainWindow, ErrorBoxIsTitledWithTheProgramName) {
  UiSeam real;
  QString title, text;
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->findChild<QLabel*>("qt_msgbox_label")->text();
    box->close();
  });
  real.ShowError(nullptr, "Cannot create file /x");
  EXPECT_EQ(title, "Quorvane");
  EXPECT_EQ(text, "Cannot create file /x");
}

TEST(MainWindow, ZeroThreadsFinishOnTheFirstTick) {
  Window w;
  w.Set("121.5", "121.5", "25", "25", 13, 1, "Zero");
  w.mainWindow->threadCountEdit()->setText("0");
  w.Press();
  w.WaitForDone();
  const Lines log = w.Log();
  EXPECT_EQ(log[log.size() - 6], "下載完成.");
  EXPECT_EQ(log.back(), "本次: 儲存 0 張, 空圖像 0 張, 等待 0 次, 剩下 1 張");
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& l) { return l.rfind("Thread", 0) == 0; }), 0);
  EXPECT_EQ(w.mainWindow->Controller().TimerTicks(), 1);
}

TEST(MainWindow, TheSameJobPressedAgainResumesWithTheChoosersFolderAndABareName) {
  Window w;
  w.fx.StoreRange(6860, 6861, 4683, 4683, 13);
  const TileArea a = AreaOfTiles(6860, 6861, 4683, 4683, 13);
  // As the folder chooser gives a folder (no "/") and as a name is typed (no ".vexa").
  const std::string folder = w.fx.save.path().substr(0, w.fx.save.path().size() - 1);
  w.Set(a.Left, a.Right, a.Top, a.Bottom, 13, 2, "Again", folder);
  w.Press();
  w.WaitForDone();
  EXPECT_FALSE(w.mainWindow->Controller().Resumed());
  const size_t fetched = w.fx.RequestedKeys().size();
  w.Press();
  EXPECT_TRUE(w.mainWindow->Controller().Resumed());
  // Every tile is there: nothing to fetch, nothing fetched again.
  EXPECT_EQ(w.seam.messages.back(), kNothingToFetch);
  EXPECT_EQ(w.fx.RequestedKeys().size(), fetched);
}

TEST(MainWindow, AFullDiskDuringAJobLosesNoSavedRecordAndIsNotCalledASuccess) {
  SmallFileSystem disk(16 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << SmallFileSystem::SkipReason();
  Window w("", true, "* delay=100\n");
  const int z = 15, minX = 100, maxX = 105, minY = 200, maxY = 206;  // 42 tiles
  w.fx.StoreRange(minX, maxX, minY, maxY, z);
  const TileArea a = AreaOfTiles(minX, maxX, minY, maxY, z);
  w.Set(a.Left, a.Right, a.Top, a.Bottom, z, 2, "Full", disk.path());
  // Its tiles may not fit so small a disk: it is estimated first, here to fit.
  CountingEstimator estimate;
  w.mainWindow->SetEstimator(estimate);
  w.Press();
  ASSERT_TRUE(QTest::qWaitFor([&] { return FileExists(disk.file("Full.vexa")); }, 60000));
  EXPECT_EQ(estimate.asked->size(), 1u);
  EXPECT_TRUE(w.seam.questions.empty());
  const std::string project = ReadWholeFile(disk.file("Full.vexa"));
  // The disk fills once the first tile is stored.
  ASSERT_TRUE(QTest::qWaitFor([&] { return FileExists(disk.file("Full/100_200.jpg")); }, 60000));
  disk.Fill();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Count(kJobNotSaved) == 1; }, 120000));
  EXPECT_EQ(w.Done(), 0u);
  EXPECT_EQ(w.Caption(), kIdle);
  const Lines shown = w.LogView();
  const std::string failed = "儲存失敗: Cannot create file " + disk.file("Full_log.txt") +
                             " (No space left on device)";
  EXPECT_NE(std::find(shown.begin(), shown.end(), failed), shown.end());
  // What was saved stays whole: the new project file, and no log file cut short.
  EXPECT_EQ(ReadWholeFile(disk.file("Full.vexa")).substr(0, 200), project.substr(0, 200));
  // (The 146 lines and the 8 of its source.)
  EXPECT_EQ(SplitLines(ReadWholeFile(disk.file("Full.vexa"))).size(), 146u + 8);
  EXPECT_FALSE(FileExists(disk.file("Full_log.txt")));
}

TEST(MainWindow, FailedSaveDuringTheFinishStillEndsIdle) {
  Window w;
  w.fx.StoreTile(6860, 4683, 13);
  w.Set("121.5", "121.5", "25", "25", 13, 1, "Fail");
  w.Press();
  // The log file's place is taken before the finish saves it.
  std::filesystem::create_directories(w.Save("Fail_log.txt"));
  // The finish says the job's record could not be saved, never that all went well.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Count(kJobNotSaved) == 1; }, 120000));
  EXPECT_EQ(w.Done(), 0u);
  EXPECT_EQ(w.seam.errors, (Lines{"Cannot create file " + w.Save("Fail_log.txt")}));
  const Lines shown = w.LogView();
  EXPECT_NE(std::find(shown.begin(), shown.end(),
                      "儲存失敗: Cannot create file " + w.Save("Fail_log.txt") + " (Is a directory)"),
            shown.end());
  EXPECT_EQ(w.Caption(), kIdle);
  EXPECT_EQ(w.mainWindow->Controller().Threads().Size(), 0);
  EXPECT_EQ(ReadResumePositions(w.Save("Fail.vexa"), 1).X[0], 6860);  // progress still saved
  // The log is never said to be saved where it could not be.
  for (const std::string& line : shown) EXPECT_EQ(line.rfind("日志檔案被儲存到", 0), std::string::npos) << line;
}

TEST(MainWindow, ResumedJobWithoutItsLogFileGoesOnWithTheContinuation) {
  Window w;
  w.fx.StoreTile(6860, 4683, 13);
  w.Set("121.5", "121.5", "25", "25", 13, 1, "NoLog.vexa");
  w.Press();
  w.WaitForDone();
  std::filesystem::remove(w.Save("NoLog_log.txt"));
  // And its tile, so that the finished project has something to fetch.
  std::filesystem::remove(w.Save("NoLog/6860_4683.jpg"));
  w.Press();
  EXPECT_TRUE(w.mainWindow->Controller().Resumed());
  const Lines log = w.Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], std::string(44, '-'));
  EXPECT_EQ(log[1], "日志繼續...");
  w.WaitForDone(2);
  EXPECT_EQ(w.Caption(), kIdle);
}

TEST(MainWindow, MenuCommandsOpenAndStartThroughTheDesktop) {
  Window w;
  w.mainWindow->mapViewerAction()->trigger();
  w.mainWindow->combineImagesAction()->trigger();
  w.mainWindow->userManualAction()->trigger();
  w.mainWindow->homePageAction()->trigger();
  EXPECT_EQ(w.seam.started, (Lines{w.program.file("mapviewer"), w.program.file("combine")}));
  EXPECT_EQ(w.seam.opened, (Lines{w.program.file("help/help.html"), "https://quorvane.org/"}));
  EXPECT_TRUE(w.seam.messages.empty());

  // The converter and single-tile windows do not block and are the same object each time.
  w.mainWindow->convertAction()->trigger();
  EXPECT_TRUE(w.convert->isVisible());
  EXPECT_FALSE(w.convert->isModal());
  w.mainWindow->convertAction()->trigger();
  w.mainWindow->singleTileAction()->trigger();
  EXPECT_TRUE(w.singleTile->isVisible());
  EXPECT_TRUE(w.mainWindow->isEnabled());

  // The folder chooser fills the folder field; cancelling leaves it.
  w.seam.folderAnswer = "/data/maps";
  w.mainWindow->chooseFolderButton()->click();
  EXPECT_EQ(w.mainWindow->saveFolderEdit()->text(), "/data/maps");
  w.seam.folderAnswer.clear();
  w.mainWindow->chooseFolderButton()->click();
  EXPECT_EQ(w.mainWindow->saveFolderEdit()->text(), "/data/maps");
}

// The viewer and the combiner start with the project the fields name once its file exists;
// the choosers open in the save folder the fields show (the default one while that folder
// is not made yet); Ctrl+O says in the status bar how much of the project is on disk.
TEST(MainWindow, ToolsAndChoosersFollowTheCurrentProjectAndItsFolder) {
  Window w;
  w.Set("121.5", "121.51", "25", "25", 13, 2, "Here");
  w.mainWindow->mapViewerAction()->trigger();
  EXPECT_EQ(w.seam.started, (Lines{w.program.file("mapviewer")}));  // no project file yet
  w.Press();
  w.WaitForDone();
  const std::string project = w.Save("Here.vexa");
  w.seam.started.clear();
  w.mainWindow->mapViewerAction()->trigger();
  w.mainWindow->combineImagesAction()->trigger();
  EXPECT_EQ(w.seam.started, (Lines{w.program.file("mapviewer") + " " + project,
                                   w.program.file("combine") + " --open " + project}));

  TempDir other;
  w.mainWindow->saveFolderEdit()->setText(QString::fromStdString(other.path()));
  w.mainWindow->chooseFolderButton()->click();
  w.mainWindow->saveFolderEdit()->setText("/not/made/yet");
  w.seam.fileAnswer.clear();
  QTest::keyClick(w.mainWindow.get(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(w.seam.fileDialogFolder.toStdString(), w.fx.save.path());
  w.mainWindow->saveFolderEdit()->setText(QString::fromStdString(other.path()));
  QTest::keyClick(w.mainWindow.get(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(w.seam.fileDialogFolder.toStdString(), other.path());
  EXPECT_EQ(w.seam.folderStarts, (Lines{other.path()}));

  // One of the two tiles gone: the count after opening says so.
  std::filesystem::remove(TileFileName(w.Save("Here/"), 6860, 4683));
  w.seam.fileAnswer = QString::fromStdString(project);
  QTest::keyClick(w.mainWindow.get(), Qt::Key_O, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.mainWindow->Counting(); }, 30000));
  EXPECT_EQ(w.mainWindow->statusText()->text().toStdString(),
            "Here.vexa: 磁碟上有 1/2 張 (50.0%), 空圖像 0, 缺少或損壞 1");
}

}  // namespace

namespace {

// An XYZ folder (row counted from the north) of the tiles of a range, for nginx to serve.
void LayOutXyz(const std::string& root, int minX, int maxX, int minY, int maxY, int zoom) {
  for (int x = minX; x <= maxX; ++x)
    for (int y = minY; y <= maxY; ++y) {
      const std::string folder = root + std::to_string(zoom) + "/" + std::to_string(x) + "/";
      std::filesystem::create_directories(folder);
      WriteWholeFile(folder + std::to_string((1 << zoom) - 1 - y) + ".jpg",
                     WorkerFixture::TileBytes(x, y, zoom));
    }
}

}  // namespace

TEST(MainWindow, AJobFromAnotherServersXyzFolderOverHttps) {
  TempDir served;
  LayOutXyz(served.path(), 6859, 6861, 4682, 4684, 13);
  NginxProcess nginx(served.path(), true);
  // The template as a user types it, with a password in it that the log must not show.
  std::string address = nginx.Url("/{z}/{x}/{y}.jpg");
  address.insert(address.find("://") + 3, "maps:s3cret@");
  Window w("UserAgent=Quorvane window test\r\nReferer=https://maps.example.test/\r\nCaFile=" +
               nginx.caFile() + "\r\n",
           true, "", address);
  w.Set("121.49", "121.51", "25.01", "24.99", 13, 4, "Xyz");
  w.Press();
  w.WaitForDone();
  EXPECT_EQ(w.seam.messages, (Lines{kDone}));
  ExpectTiles(w, "Xyz", 6860, 6860, 4683, 4683, 13);
  const Lines log = w.Log();
  const std::string shown = "圖源: " + nginx.Url("/{z}/{x}/{y}.jpg").insert(8, "maps:******@");
  EXPECT_NE(std::find(log.begin(), log.end(), shown), log.end()) << shown;
  EXPECT_NE(std::find(log.begin(), log.end(), "User-Agent: Quorvane window test"), log.end());
  EXPECT_EQ(ReadWholeFile(w.Save("Xyz_log.txt")).find("s3cret"), std::string::npos);
  EXPECT_NE(nginx.accessLog().find("\"Quorvane window test\" \"https://maps.example.test/\""),
            std::string::npos);
}

TEST(MainWindow, ATemplateThatCannotWorkIsRefusedBeforeAnythingIsWritten) {
  Window w("", true, "", "http://127.0.0.1:9/{z}/{x}.jpg");
  w.Set("121.5", "121.5", "25", "25", 13, 1, "Bad");
  w.Press();
  EXPECT_EQ(w.seam.messages,
            (Lines{"圖源地址無法區分圖塊 (需要 {z}, {x} 與 {y} 或 {-y}, 或 {q}, 或 {k}): "
                   "http://127.0.0.1:9/{z}/{x}.jpg"}));
  EXPECT_EQ(w.Caption(), kIdle);
  EXPECT_TRUE(FolderEntries(w.Save("")).empty());
}

TEST(MainWindow, ASourceChosenInTheSourcesDialogServesTheNextDownload) {
  TempDir served;
  LayOutXyz(served.path(), 6859, 6861, 4682, 4684, 13);
  NginxProcess nginx(served.path(), false);
  Window w;
  w.Set("121.5", "121.5", "25", "25", 13, 1, "Chosen");
  w.mainWindow->tileSourcesAction()->trigger();
  TileSourcesDialog* sources = w.mainWindow->tileSourcesDialog();
  ASSERT_NE(sources, nullptr);
  EXPECT_TRUE(sources->isVisible());
  QTest::mouseClick(sources->addButton(), Qt::LeftButton);
  sources->nameEdit()->setText("nginx");
  sources->addressEdit()->setText(QString::fromStdString(nginx.Url("/{z}/{x}/{y}.jpg")));
  sources->userAgentEdit()->setText("Quorvane chosen source");
  QTest::mouseClick(sources->chooseButton(), Qt::LeftButton);
  sources->close();

  w.Press();
  w.WaitForDone();
  ExpectTiles(w, "Chosen", 6860, 6860, 4683, 4683, 13);
  EXPECT_TRUE(w.fx.RequestedKeys().empty()) << "the tile service was not asked";
  EXPECT_NE(nginx.accessLog().find("/13/6860/3508.jpg \"Quorvane chosen source\""), std::string::npos)
      << nginx.accessLog();
}

TEST(MainWindow, ChoosingAnotherSourceForAProjectWithItsOwnAsksAndNotesItInTheLog) {
  Window w;
  w.fx.StoreTile(10, 20, 13);
  const TileArea one = AreaOfTiles(10, 10, 20, 20, 13);
  w.Set(one.Left, one.Right, one.Top, one.Bottom, 13, 1, "Own");
  w.Press();
  w.WaitForDone();
  const std::string own = w.ServiceUrl();
  EXPECT_EQ(w.mainWindow->projectSourceLabel()->text().toStdString(), "圖源: " + own);

  w.mainWindow->tileSourcesAction()->trigger();
  TileSourcesDialog* sources = w.mainWindow->tileSourcesDialog();
  ASSERT_NE(sources, nullptr);
  QTest::mouseClick(sources->addButton(), Qt::LeftButton);
  sources->nameEdit()->setText("other");
  sources->addressEdit()->setText("http://127.0.0.1:9/{z}/{x}/{y}.jpg");
  const std::string question = "專案 " + w.Save("Own.vexa") + " 的圖塊來自 " + own +
                               ".\n選用 other (127.0.0.1:9) 之後, 新的專案從它下載, 這個專案仍從原來的圖源下載與修復.\n確定要選用嗎?";
  // No keeps the source chosen now.
  w.seam.answer = false;
  QTest::mouseClick(sources->chooseButton(), Qt::LeftButton);
  EXPECT_EQ(w.seam.questions, (Lines{question}));
  EXPECT_EQ(w.mainWindow->Settings().SV, own);
  // Yes chooses it and the project's log says so.
  w.seam.answer = true;
  QTest::mouseClick(sources->chooseButton(), Qt::LeftButton);
  EXPECT_EQ(w.seam.questions.size(), 2u);
  EXPECT_EQ(w.mainWindow->Settings().SV, "http://127.0.0.1:9/{z}/{x}/{y}.jpg");
  sources->close();
  const Lines log = SplitLines(ReadFileBytes(w.Save("Own_log.txt")));
  EXPECT_EQ(log.back(), "選用圖源: other (127.0.0.1:9); 這個專案仍使用 " + own);

  // The project is still fetched from its own source: finished, nothing to fetch.
  w.Press();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.seam.messages.back() == kNothingToFetch; }, 30000));
  EXPECT_EQ(w.fx.RequestedKeys().size(), 1u);
}

namespace {

TEST(MainWindow, TheFileMenusRepairFetchesTheBadTilesOfTheProjectInTheFields) {
  // Rendered pictures, so that a whole tile can be told from a cut one.
  TileServerProcess service;
  Window w("", true, "", service.baseUrl());
  const TileArea a = AreaOfTiles(40, 43, 20, 22, 6);
  w.Set(a.Left, a.Right, a.Top, a.Bottom, 6, 3, "Fix");
  w.Press();
  w.WaitForDone();
  const std::string folder = w.Save("Fix/");
  std::map<std::pair<int, int>, std::string> served;
  for (int x = 40; x <= 43; ++x)
    for (int y = 20; y <= 22; ++y) served[{x, y}] = ReadFileBytes(TileFileName(folder, x, y));
  const std::set<std::pair<int, int>> bad = {{40, 20}, {41, 21}, {42, 22}, {43, 20}};
  std::filesystem::remove(TileFileName(folder, 40, 20));
  WriteWholeFile(TileFileName(folder, 41, 21), "");
  WriteWholeFile(TileFileName(folder, 42, 22), ReadFileBytes(BlankTilePath()));
  WriteWholeFile(TileFileName(folder, 43, 20), served[{43, 20}].substr(0, 300));
  std::map<std::pair<int, int>, FileMark> good;
  for (const auto& [place, bytes] : served)
    if (!bad.count(place)) good[place] = MarkOf(TileFileName(folder, place.first, place.second));
  const std::string project = ReadFileBytes(w.Save("Fix.vexa"));
  const size_t asked = service.requests().size();

  w.mainWindow->repairProjectAction()->trigger();
  RepairDialog* dialog = w.mainWindow->repairDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, 60000));
  EXPECT_EQ(w.seam.fileDialogs, 0);  // the fields named the project

  std::set<std::pair<int, int>> fetched;
  const auto requests = service.requests();
  for (size_t i = asked; i < requests.size(); ++i) {
    const auto tile = ParseTileKey(requests[i].key);
    ASSERT_TRUE(tile);
    fetched.insert({tile->X, tile->Y});
  }
  EXPECT_EQ(requests.size() - asked, bad.size());
  EXPECT_EQ(fetched, bad);
  for (const auto& [place, bytes] : served)
    EXPECT_EQ(ReadFileBytes(TileFileName(folder, place.first, place.second)), bytes);
  for (const auto& [place, mark] : good)
    EXPECT_EQ(MarkOf(TileFileName(folder, place.first, place.second)), mark);
  EXPECT_EQ(ReadFileBytes(w.Save("Fix.vexa")), project);
  EXPECT_EQ(dialog->resultLabel()->text().toStdString(),
            "修復結束: 取得 4 張, 失敗 0 張, 等待 0 次, 未處理 0 張");
  const Lines shown = SplitLines(dialog->logView()->Text().toStdString());
  const Lines log = SplitLines(ReadFileBytes(w.Save("Fix_log.txt")));
  ASSERT_GE(log.size(), shown.size());
  EXPECT_EQ(Lines(log.end() - long(shown.size()), log.end()), shown);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "檢查了 12 個圖像位置: 缺少 1, 空檔 1, 空圖像 1, 損壞 1"),
            shown.end());

  // Another project in the fields: the chosen file is repaired, and it needs nothing.
  dialog->close();
  w.mainWindow->projectNameEdit()->setText("Other");
  w.seam.fileAnswer = QString::fromStdString(w.Save("Fix.vexa"));
  w.mainWindow->repairProjectAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, 60000));
  EXPECT_EQ(w.seam.fileDialogs, 1);
  EXPECT_EQ(service.requests().size(), requests.size());
  EXPECT_EQ(dialog->resultLabel()->text().toStdString(),
            "修復結束: 取得 0 張, 失敗 0 張, 等待 0 次, 未處理 0 張");
}

// The 檔案 menu's captions, in order.
Lines FileMenu(const MainWindow& m) {
  Lines items;
  for (QAction* a : m.menuBar()->actions().front()->menu()->actions())
    if (!a->isSeparator()) items.push_back(a->text().toStdString());
  return items;
}

TEST(MainWindow, TheFileMenusRefreshOpensTheRefreshWindowOnAChosenProject) {
  Window w;
  EXPECT_EQ(FileMenu(*w.mainWindow), (Lines{"開啟舊檔專案...", "匯入範圍...", "清除範圍", "修復專案...",
                                            "更新專案...", "整理專案...", "結束"}));
  w.fx.StoreRange(10, 11, 20, 21, 13);
  const TileArea a = AreaOfTiles(10, 11, 20, 21, 13);
  w.Set(a.Left, a.Right, a.Top, a.Bottom, 13, 2, "Fresh");
  w.Press();
  w.WaitForDone();
  const size_t asked = w.fx.RequestedKeys().size();

  // A chooser cancelled: nothing opens.
  w.mainWindow->refreshProjectAction()->trigger();
  EXPECT_EQ(w.seam.fileDialogs, 1);
  EXPECT_EQ(w.seam.fileDialogTitle.toStdString(), "更新專案:");
  EXPECT_EQ(w.seam.fileDialogFilter.toStdString(), "VEXA 工程或專案組(*.vexa *.vexaset)");
  EXPECT_EQ(w.seam.fileDialogFolder.toStdString(), w.Save(""));
  EXPECT_EQ(w.mainWindow->refreshDialog(), nullptr);

  w.seam.fileAnswer = QString::fromStdString(w.Save("Fresh.vexa"));
  w.mainWindow->refreshProjectAction()->trigger();
  RefreshDialog* dialog = w.mainWindow->refreshDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->Path(), w.Save("Fresh.vexa"));
  EXPECT_FALSE(dialog->Running());  // it starts when asked to, with the age typed
  QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, 60000));
  EXPECT_EQ(w.fx.RequestedKeys().size() - asked, 4u);
  RefreshResult same;
  same.Tally.Counts.Unchanged = 4;
  EXPECT_EQ(dialog->resultLabel()->text().toStdString(), RefreshSummaryLine(same));
}

TEST(MainWindow, TheFileMenusTidyGathersTheFactsOfAChosenProjectOffTheWindowsThread) {
  Window w;
  w.fx.StoreRange(10, 12, 20, 21, 13);
  const TileArea a = AreaOfTiles(10, 12, 20, 21, 13);
  w.Set(a.Left, a.Right, a.Top, a.Bottom, 13, 2, "Tidy");
  w.Press();
  w.WaitForDone();
  // A project from before the facts were kept: no database.
  for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(w.Save(std::string("Tidy.tiles.sqlite") + end));
  std::filesystem::remove(TileFileName(w.Save("Tidy/"), 12, 21));
  const size_t asked = w.fx.RequestedKeys().size();
  const size_t boxes = w.seam.messages.size();

  w.seam.fileAnswer = QString::fromStdString(w.Save("Tidy.vexa"));
  w.mainWindow->tidyProjectAction()->trigger();
  EXPECT_EQ(w.seam.fileDialogTitle.toStdString(), "整理專案:");
  EXPECT_EQ(w.seam.fileDialogFilter.toStdString(), "VEXA 工程或專案組(*.vexa *.vexaset)");
  EXPECT_TRUE(w.mainWindow->Tidying());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.mainWindow->Tidying(); }, 60000));
  TidyResult gathered;
  gathered.Found.Added = 5;
  ASSERT_EQ(w.seam.messages.size(), boxes + 1);
  EXPECT_EQ(w.seam.messages.back(), TidySummaryLine(gathered));
  EXPECT_EQ(w.fx.RequestedKeys().size(), asked);  // no request
  auto store = TileFactsStore::Open(w.Save("Tidy.tiles.sqlite"), TileFactsStore::Mode::ReadOnly);
  ASSERT_TRUE(store) << store.error().Message;
  EXPECT_EQ((*store)->Count(), 5);
  EXPECT_FALSE((*store)->Get(12, 21));
  ASSERT_TRUE((*store)->Get(10, 20));
  EXPECT_EQ((*store)->Get(10, 20)->Size, (long long)WorkerFixture::TileBytes(10, 20, 13).size());

  // Again, through a set that lists it: everything known already.
  ASSERT_TRUE(WriteProjectSet(w.Save("Tidy.vexaset"), {"Tidy.vexa"}));
  w.seam.fileAnswer = QString::fromStdString(w.Save("Tidy.vexaset"));
  w.mainWindow->tidyProjectAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.mainWindow->Tidying(); }, 60000));
  TidyResult known;
  known.Found.Known = 5;
  EXPECT_EQ(w.seam.messages.back(), TidySummaryLine(known));
}

TEST(MainWindow, NoRefreshNorTidyWhileAJobRuns) {
  Window w("", true, "* delay=2000\n");
  const TileArea a = AreaOfTiles(10, 10, 20, 20, 13);
  w.Set(a.Left, a.Right, a.Top, a.Bottom, 13, 1, "Busy");
  w.Press();
  w.mainWindow->refreshProjectAction()->trigger();
  EXPECT_EQ(w.Count("下載進行中, 請先停止下載再更新專案."), 1u);
  w.mainWindow->tidyProjectAction()->trigger();
  EXPECT_EQ(w.Count("下載進行中, 請先停止下載再整理專案."), 1u);
  EXPECT_EQ(w.seam.fileDialogs, 0);
  EXPECT_EQ(w.mainWindow->refreshDialog(), nullptr);
  EXPECT_FALSE(w.mainWindow->Tidying());
  w.Press();  // stop
  w.WaitForDone();
}

TEST(MainWindow, TheStatusBarShowsTheJobsProgressAndThenItsCounts) {
  Window w("", true, "* delay=400\n");
  EXPECT_EQ(w.mainWindow->statusText()->text().toStdString(), kStatusText);
  for (int x = 10; x <= 11; ++x)
    for (int y = 20; y <= 21; ++y) w.fx.StoreTile(x, y, 13);
  const TileArea a = AreaOfTiles(10, 11, 20, 21, 13);
  w.Set(a.Left, a.Right, a.Top, a.Bottom, 13, 1, "Bar");
  w.Press();
  // A moment with some tiles done and some not: the line says which, of how many.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const std::string t = w.mainWindow->statusText()->text().toStdString();
    return t.starts_with("Bar.vexa: 1/4 (25.0%), ") || t.starts_with("Bar.vexa: 2/4 (50.0%), ");
  }, 30000)) << w.mainWindow->statusText()->text().toStdString();
  EXPECT_TRUE(w.mainWindow->statusText()->text().toStdString().ends_with(", 空圖像 0"));
  w.WaitForDone();
  EXPECT_EQ(w.mainWindow->statusText()->text().toStdString(), "本次: 儲存 4 張, 空圖像 0 張, 等待 0 次, 剩下 0 張");
}

TEST(MainWindow, AProjectOfAnotherJobAndAHugeJobAreAskedAbout) {
  Window w;
  w.fx.StoreTile(10, 20, 13);
  const TileArea one = AreaOfTiles(10, 10, 20, 20, 13);
  w.Set(one.Left, one.Right, one.Top, one.Bottom, 13, 1, "Same");
  w.Press();
  w.WaitForDone();
  EXPECT_TRUE(w.seam.questions.empty());
  const std::string project = ReadWholeFile(w.Save("Same.vexa"));

  // The same name for another zoom: No leaves the project as it was.
  w.mainWindow->zoomEdit()->setText("12");
  w.seam.answer = false;
  const size_t messages = w.seam.messages.size();
  w.Press();
  ASSERT_EQ(w.seam.questions.size(), 1u);
  EXPECT_EQ(w.seam.questions.back(), "專案檔 " + w.Save("Same.vexa") +
                                         " 已經存在, 但記錄的是另一個範圍、縮放或執行緒數.\n"
                                         "取代它並開始新的工作嗎? 已下載的圖塊會留在同一個資料夾中.");
  EXPECT_EQ(w.Caption(), kIdle);
  EXPECT_EQ(ReadWholeFile(w.Save("Same.vexa")), project);
  EXPECT_EQ(w.seam.messages.size(), messages);

  // A job of more than a million tiles: the count and the list's size, no guessed size of
  // the tiles (only the sampled estimate tells it); No writes nothing. (Its tiles may not
  // fit: it is estimated first, here to fit.)
  CountingEstimator estimate;
  w.mainWindow->SetEstimator(estimate);
  w.Set("121", "122", "26", "24", 19, 4, "Huge");
  w.Press();
  WaitIdle(w);
  EXPECT_EQ(estimate.asked->size(), 1u);
  ASSERT_EQ(w.seam.questions.size(), 2u);
  EXPECT_TRUE(w.seam.questions.back().starts_with("這個工作有 ")) << w.seam.questions.back();
  EXPECT_NE(w.seam.questions.back().find(" 張圖像: 清單檔約 "), std::string::npos) << w.seam.questions.back();
  EXPECT_TRUE(w.seam.questions.back().ends_with(" MB.\n確定要開始下載嗎?")) << w.seam.questions.back();
  EXPECT_EQ(w.seam.questions.back().find("GB"), std::string::npos) << w.seam.questions.back();
  EXPECT_EQ(w.Caption(), kIdle);
  for (const char* name : {"Huge.vexa", "Huge_list.txt", "Huge_log.txt", "Huge"})
    EXPECT_FALSE(std::filesystem::exists(w.Save(name))) << name;

  // Yes goes on as before.
  w.Set(one.Left, one.Right, one.Top, one.Bottom, 12, 1, "Same");
  w.seam.answer = true;
  w.Press();
  w.WaitForDone(2);
  EXPECT_NE(ReadWholeFile(w.Save("Same.vexa")), project);
}

TEST(MainWindow, NoRepairWhileAJobRuns) {
  Window w("", true, "* delay=2000\n");
  const TileArea a = AreaOfTiles(10, 10, 20, 20, 13);
  w.Set(a.Left, a.Right, a.Top, a.Bottom, 13, 1, "Busy");
  w.Press();
  w.mainWindow->repairProjectAction()->trigger();
  EXPECT_EQ(w.Count("下載進行中, 請先停止下載再修復專案."), 1u);
  EXPECT_EQ(w.mainWindow->repairDialog(), nullptr);
  w.Press();  // stop
  w.WaitForDone();
}

}  // namespace

namespace {

TEST(MainWindow, EditingTheChosenSourceServesTheNextDownloadAndItsHighestZoomIsKept) {
  TempDir served;
  LayOutXyz(served.path(), 6859, 6861, 4682, 4684, 13);
  NginxProcess nginx(served.path(), false);
  Window w;
  w.Set("121.5", "121.5", "25", "25", 13, 1, "Edited");
  w.mainWindow->tileSourcesAction()->trigger();
  TileSourcesDialog* sources = w.mainWindow->tileSourcesDialog();
  ASSERT_NE(sources, nullptr);
  QTest::mouseClick(sources->addButton(), Qt::LeftButton);
  sources->nameEdit()->setText("nginx");
  sources->addressEdit()->setText(QString::fromStdString(nginx.Url("/{z}/{x}/{y}.jpg")));
  sources->userAgentEdit()->setText("first agent");
  QTest::mouseClick(sources->chooseButton(), Qt::LeftButton);
  // Edited after it was chosen: the settings follow when the dialog closes.
  sources->userAgentEdit()->setText("edited agent");
  sources->maxZoomSpin()->setValue(12);
  sources->close();
  EXPECT_EQ(w.mainWindow->Settings().UserAgent, "edited agent");
  EXPECT_NE(ReadWholeFile(w.program.file("ini/config.ini")).find("UserAgent=edited agent\r\n"), std::string::npos);

  // Zoom 13 of a source that has 12 at most: refused, nothing asked, nothing written.
  w.seam.messages.clear();
  w.Press();
  EXPECT_EQ(w.seam.messages, (Lines{"此圖源的最大縮放層級是 12, 沒有縮放 13 的圖像."}));
  EXPECT_EQ(w.Caption(), kIdle);
  EXPECT_FALSE(FileExists(w.Save("Edited.vexa")));
  EXPECT_EQ(nginx.accessLog(), "");

  w.mainWindow->tileSourcesAction()->trigger();
  sources->maxZoomSpin()->setValue(19);
  sources->close();
  w.Press();
  w.WaitForDone();
  ExpectTiles(w, "Edited", 6860, 6860, 4683, 4683, 13);
  EXPECT_NE(nginx.accessLog().find("/13/6860/3508.jpg \"edited agent\""), std::string::npos) << nginx.accessLog();
  EXPECT_EQ(nginx.accessLog().find("first agent"), std::string::npos);
}

TEST(MainWindow, ACaFileSetInTheOptionsServesTheNextDownloadWithoutARestart) {
  TempDir served;
  LayOutXyz(served.path(), 6859, 6861, 4682, 4684, 13);
  NginxProcess nginx(served.path(), true);
  Window w("", true, "", nginx.Url("/{z}/{x}/{y}.jpg"));
  EXPECT_EQ(w.mainWindow->Settings().CaFile, "");
  w.Set("121.5", "121.5", "25", "25", 13, 1, "Trusted");
  QTimer::singleShot(0, w.options.get(), [&] {
    w.options->caFileEdit()->setText(QString::fromStdString(nginx.caFile()));
    QTest::mouseClick(w.options->okButton(), Qt::LeftButton);
  });
  w.mainWindow->showOptions();
  EXPECT_EQ(w.mainWindow->Settings().CaFile, nginx.caFile());
  w.Press();
  w.WaitForDone();
  ExpectTiles(w, "Trusted", 6860, 6860, 4683, 4683, 13);
}

TEST(MainWindow, TheStatusBarCountsAgainAfterARepair) {
  // Rendered pictures, so that the count takes the stored tiles for whole ones.
  TileServerProcess service;
  Window w("", true, "", service.baseUrl());
  const TileArea a = AreaOfTiles(40, 41, 20, 21, 6);
  w.Set(a.Left, a.Right, a.Top, a.Bottom, 6, 2, "Mend");
  w.Press();
  w.WaitForDone();
  std::filesystem::remove(TileFileName(w.Save("Mend/"), 40, 20));
  // The blank picture too: this window's program folder has none, so only the repair
  // (with the test program's) takes it for blank.
  WriteWholeFile(TileFileName(w.Save("Mend/"), 41, 21), BlankTileBytes());
  w.mainWindow->OpenProjectFile(w.Save("Mend.vexa"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.mainWindow->Counting(); }, 30000));
  EXPECT_EQ(w.mainWindow->statusText()->text().toStdString(),
            "Mend.vexa: 磁碟上有 3/4 張 (75.0%), 空圖像 0, 缺少或損壞 1");
  w.mainWindow->repairProjectAction()->trigger();
  RepairDialog* dialog = w.mainWindow->repairDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, 60000));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return w.mainWindow->statusText()->text().toStdString() ==
           "Mend.vexa: 磁碟上有 4/4 張 (100.0%), 空圖像 0, 缺少或損壞 0";
  }, 30000)) << w.mainWindow->statusText()->text().toStdString();
}

TEST(MainWindow, OpeningAProjectClearsTheLastOnesLinesAndLog) {
  Window w;
  const TileArea one = AreaOfTiles(10, 10, 20, 20, 13), two = AreaOfTiles(30, 31, 40, 40, 13);
  w.Set(one.Left, one.Right, one.Top, one.Bottom, 13, 1, "One");
  w.Press();
  w.WaitForDone();
  w.Set(two.Left, two.Right, two.Top, two.Bottom, 13, 1, "Two");
  w.Press();
  w.WaitForDone(2);
  ASSERT_FALSE(w.mainWindow->tileRangeLabel()->text().isEmpty());
  ASSERT_FALSE(w.LogView().empty());
  w.mainWindow->OpenProjectFile(w.Save("One.vexa"));
  EXPECT_EQ(w.mainWindow->tileRangeLabel()->text(), "");
  EXPECT_EQ(w.mainWindow->tileCountLabel()->text(), "");
  EXPECT_TRUE(w.mainWindow->logView()->Text().isEmpty());
  EXPECT_EQ(w.mainWindow->projectNameEdit()->text().toStdString(), "One.vexa");
}

TEST(MainWindow, TheTimeLeftFollowsTheSourcesRateWhenThatIsTheLimit) {
  // 35 tiles at one request in 1000 s: about 9.7 hours, whatever the first tile took.
  Window w("RequestRate=0.001\r\n");
  const TileArea a = AreaOfTiles(10, 14, 20, 26, 13);
  w.Set(a.Left, a.Right, a.Top, a.Bottom, 13, 4, "Slow");
  w.Press();
  std::string shown;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    shown = w.mainWindow->statusText()->text().toStdString();
    return shown.starts_with("Slow.vexa: 1/35 ");
  }, 30000)) << shown;
  QTest::qWait(1200);  // past the first half second, when the measured speed counts
  shown = w.mainWindow->statusText()->text().toStdString();
  EXPECT_NE(shown.find("剩餘 9:26:40"), std::string::npos) << shown;
  w.Press();  // stop
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Caption() == kIdle; }, 30000));
}

// --- zoom ranges, area files and the estimate before a new job ---

// The estimate without a request to the source: the counts and the free space, and the
// request it was asked for kept for the test.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(MainWindow, AZoomRangeMakesASetRunsEveryProjectAndCtrlOOpensIt) {
  Window w;
  CountingEstimator estimate;
  w.mainWindow->SetEstimator(estimate);
  w.fx.StoreRange(6860, 6861, 4683, 4683, 13);
  w.fx.StoreTile(3430, 2341, 12);
  const TileArea a = AreaOfTiles(6860, 6861, 4683, 4683, 13);
  w.Set(a.Left, a.Right, a.Top, a.Bottom, 12, 2, "Range.vexa");
  w.mainWindow->zoomToEdit()->setText("13");
  w.Press();
  // Counted in the background first; Stop is offered meanwhile.
  EXPECT_EQ(w.Caption(), "停止");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.seam.questions.empty(); }, 60000));
  ASSERT_EQ(estimate.asked->size(), 1u);
  const EstimateRequest& asked = estimate.asked->front();
  ASSERT_EQ(asked.Jobs.size(), 2u);
  EXPECT_EQ(asked.Jobs[0].Zoom, 12);
  EXPECT_EQ(asked.Jobs[0].TileCount, 1);
  EXPECT_EQ(asked.Jobs[1].Zoom, 13);
  EXPECT_EQ(asked.Jobs[1].TileCount, 2);
  EXPECT_EQ(asked.Folder, w.Save(""));
  ExpectEstimateQuestion(w.seam.questions, CountJobTiles(asked));
  w.WaitForDone();
  // One box for the whole range.
  EXPECT_EQ(w.seam.messages, (Lines{kDone}));
  EXPECT_TRUE(w.seam.errors.empty());
  EXPECT_EQ(w.Caption(), kIdle);
  EXPECT_EQ(ReadWholeFile(w.Save("Range.vexaset")), ProjectSetText({"Range_z12.vexa", "Range_z13.vexa"}));
  for (const char* name : {"Range.vexa", "Range_list.txt", "Range"})
    EXPECT_FALSE(std::filesystem::exists(w.Save(name))) << name;
  ExpectTiles(w, "Range_z12", 3430, 3430, 2341, 2341, 12);
  ExpectTiles(w, "Range_z13", 6860, 6861, 4683, 4683, 13);
  EXPECT_EQ(Sorted(w.fx.RequestedKeys()),
            Sorted({TileKey({12, 3430, 2341}), TileKey({13, 6860, 4683}), TileKey({13, 6861, 4683})}));
  // Each project's own files, its log begun as a new job's and finished.
  for (const char* base : {"Range_z12", "Range_z13"}) {
    const Lines log = SplitLines(ReadWholeFile(w.Save(std::string(base) + "_log.txt")));
    ASSERT_FALSE(log.empty()) << base;
    EXPECT_EQ(log.front(), "工程: " + w.Save(std::string(base) + ".vexa"));
    EXPECT_NE(std::find(log.begin(), log.end(), "下載完成."), log.end()) << base;
  }
  // The log window shows the project that ran last; the status bar the whole range.
  EXPECT_EQ(w.LogView().front(), "工程: " + w.Save("Range_z13.vexa"));
  EXPECT_EQ(w.mainWindow->statusText()->text().toStdString(), "本次: 儲存 3 張, 空圖像 0 張, 等待 0 次, 剩下 0 張");

  // Ctrl+O of the set fills the fields so that Download goes on with it.
  w.Set("", "", "", "", 5, 1, "other", "/nowhere");
  w.mainWindow->zoomToEdit()->clear();
  w.seam.fileAnswer = QString::fromStdString(w.Save("Range.vexaset"));
  QTest::keyClick(w.mainWindow.get(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(w.mainWindow->Fields(),
            (JobFields{a.Left, a.Right, a.Top, a.Bottom, "12", "2", w.Save(""), "Range.vexaset"}));
  EXPECT_EQ(w.mainWindow->zoomToEdit()->text(), "13");
  // Every project is whole: nothing is asked, fetched or counted twice.
  w.Press();
  WaitIdle(w);
  EXPECT_EQ(w.seam.questions.size(), 1u);
  EXPECT_EQ(w.seam.messages, (Lines{kDone, kNothingToFetch}));
  EXPECT_EQ(w.fx.RequestedKeys().size(), 3u);
  // A tile gone from the first project: the next Download fetches just it, one box.
  std::filesystem::remove(TileFileName(w.Save("Range_z12/"), 3430, 2341));
  w.Press();
  w.WaitForDone(2);
  WaitIdle(w);
  EXPECT_EQ(w.seam.messages.size(), 3u);
  EXPECT_EQ(w.fx.RequestedKeys().size(), 4u);
  EXPECT_EQ(w.fx.RequestedKeys().back(), TileKey({12, 3430, 2341}));
  ExpectTiles(w, "Range_z12", 3430, 3430, 2341, 2341, 12);
}

TEST(MainWindow, StopStopsTheWholeRangeAndDownloadResumesIt) {
  Window w("", true, "* delay=150\n");
  CountingEstimator estimate;
  w.mainWindow->SetEstimator(estimate);
  // 2 tiles at zoom 14, 8 at zoom 15.
  w.fx.StoreRange(50, 51, 100, 100, 14);
  w.fx.StoreRange(100, 103, 200, 201, 15);
  const TileArea a = AreaOfTiles(100, 103, 200, 201, 15);
  w.Set(a.Left, a.Right, a.Top, a.Bottom, 14, 1, "Trip");
  w.mainWindow->zoomToEdit()->setText("15");
  w.Press();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return w.mainWindow->Controller().state() == JobController::State::Running &&
           w.mainWindow->Fields().Zoom == "15" && w.fx.RequestedKeys().size() >= 4;
  }, 60000));
  // One count and one progress for the range.
  EXPECT_EQ(w.mainWindow->tileCountLabel()->text().toStdString(), "總計圖片: 10 (2 個縮放)");
  EXPECT_TRUE(w.mainWindow->tileRangeLabel()->text().toStdString().starts_with("縮放 15: MinX=100,"));
  w.mainWindow->ShowProgress();
  EXPECT_TRUE(w.mainWindow->statusText()->text().toStdString().starts_with("Trip.vexaset: ")) <<
      w.mainWindow->statusText()->text().toStdString();
  EXPECT_NE(w.mainWindow->statusText()->text().toStdString().find("/10 "), std::string::npos);
  w.Press();  // Stop
  w.WaitForDone();
  WaitIdle(w);
  ASSERT_EQ(w.seam.messages.size(), 1u);
  EXPECT_TRUE(w.seam.messages[0].starts_with(kJobStopped)) << w.seam.messages[0];
  EXPECT_EQ(w.Caption(), kIdle);
  const size_t firstAsked = w.fx.RequestedKeys().size();
  EXPECT_LT(firstAsked, 10u);

  // Unchanged fields: no second question, the whole project skipped, the stopped one resumed.
  w.Press();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.mainWindow->Controller().state() == JobController::State::Running; }, 60000));
  EXPECT_TRUE(w.mainWindow->Controller().Resumed());
  EXPECT_EQ(w.mainWindow->Fields().Zoom, "15");
  w.WaitForDone(2);
  WaitIdle(w);
  EXPECT_EQ(w.seam.questions.size(), 1u);
  EXPECT_EQ(w.seam.messages.back(), kDone);
  ExpectTiles(w, "Trip_z14", 50, 51, 100, 100, 14);
  ExpectTiles(w, "Trip_z15", 100, 103, 200, 201, 15);
  std::map<std::string, int> asked;
  for (const auto& k : w.fx.RequestedKeys()) ++asked[k];
  EXPECT_EQ(asked.size(), 10u);
  for (const auto& [key, n] : asked) EXPECT_LE(n, 2) << key;  // only what the stop caught again
  const Lines log = SplitLines(ReadWholeFile(w.Save("Trip_z15_log.txt")));
  EXPECT_EQ(std::count(log.begin(), log.end(), "日志繼續..."), 2);  // the set's first run, then this one
}

TEST(MainWindow, AZoomRangeIsCheckedAndOneZoomIsTheSingleJobAsEver) {
  Window w;
  w.fx.StoreTile(6860, 4683, 13);
  w.Set("121.5", "121.5", "25", "25", 13, 1, "One");
  w.mainWindow->zoomToEdit()->setText("12");
  w.Press();
  EXPECT_EQ(w.seam.messages, (Lines{kZoomOrderMessage}));
  EXPECT_EQ(w.Caption(), kIdle);
  // The same zoom twice: the project as without a range, at once and without a question.
  w.mainWindow->zoomToEdit()->setText("13");
  w.Press();
  EXPECT_EQ(w.Caption(), "停止");
  w.WaitForDone();
  EXPECT_TRUE(w.seam.questions.empty());
  EXPECT_TRUE(FileExists(w.Save("One.vexa")));
  EXPECT_FALSE(FileExists(w.Save("One.vexaset")));
  EXPECT_FALSE(FileExists(w.Save("One_z13.vexa")));
}

TEST(MainWindow, AnEstimateAboveTheFreeSpaceAsksAndStopDuringTheEstimateWritesNothing) {
  Window w;
  w.fx.StoreRange(3430, 3430, 2341, 2341, 12);
  w.fx.StoreRange(6860, 6861, 4682, 4683, 13);
  CountingEstimator estimate;
  estimate.canned = true;
  estimate.made.Zooms = {{12, 1}, {13, 4}};
  estimate.made.Tiles = 5;
  estimate.made.BytesPerTile = 40000;
  estimate.made.Bytes = 200000;
  estimate.made.FreeBytes = 1000;
  ASSERT_TRUE(estimate.made.ExceedsFreeSpace());
  w.mainWindow->SetEstimator(estimate);
  const TileArea a = AreaOfTiles(6860, 6861, 4682, 4683, 13);
  w.Set(a.Left, a.Right, a.Top, a.Bottom, 12, 1, "Full");
  w.mainWindow->zoomToEdit()->setText("13");
  w.seam.answer = false;
  w.Press();
  WaitIdle(w);
  ASSERT_EQ(w.seam.questions.size(), 1u);
  EXPECT_EQ(w.seam.questions[0], EstimateQuestion(estimate.made));
  EXPECT_NE(w.seam.questions[0].find("可用空間"), std::string::npos);
  EXPECT_TRUE(w.seam.questions[0].ends_with("仍要開始下載嗎?"));
  EXPECT_EQ(w.Caption(), kIdle);
  for (const char* name : {"Full.vexaset", "Full_z12.vexa", "Full_z13.vexa", "Full_z12_list.txt"})
    EXPECT_FALSE(std::filesystem::exists(w.Save(name))) << name;
  EXPECT_TRUE(w.fx.RequestedKeys().empty());

  // An estimate that takes its time: the counts show at once in the status bar while the
  // sample runs; Stop ends it and nothing starts.
  std::atomic<bool> entered{false};
  std::atomic<long long> counted{-1};
  w.mainWindow->SetEstimator([&entered, &counted](const EstimateRequest& r, const std::atomic<bool>* stop) {
    counted = CountJobTiles(r).Tiles;
    entered = true;
    for (int i = 0; i < 600 && !stop->load(); ++i) QThread::msleep(10);
    return CountJobTiles(r);
  });
  w.Press();
  ASSERT_TRUE(QTest::qWaitFor([&] { return entered.load(); }, 30000));
  EXPECT_TRUE(w.mainWindow->Estimating());
  EXPECT_GT(counted.load(), 0);
  EXPECT_EQ(w.mainWindow->statusText()->text().toStdString(),
            std::string(kEstimating) + " 共 " + std::to_string(counted.load()) + " 張");
  EXPECT_EQ(w.Caption(), "停止");
  w.Press();
  EXPECT_FALSE(w.mainWindow->Estimating());
  EXPECT_EQ(w.Caption(), kIdle);
  QTest::qWait(200);
  EXPECT_EQ(w.seam.questions.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(w.Save("Full.vexaset")));

  // Yes goes on.
  w.mainWindow->SetEstimator(estimate);
  w.seam.answer = true;
  w.Press();
  w.WaitForDone();
  EXPECT_EQ(w.seam.questions.size(), 2u);
  ExpectTiles(w, "Full_z13", 6860, 6861, 4682, 4683, 13);
}

// An L of five tiles inside a box of nine (columns x..x+2, rows y..y+2 counted from the
// south; 6860..6862, 4683..4685 at zoom 13 unless told), its corners a tenth of a tile
// inside the tiles it touches: the bottom row and the left column.
std::string LShapeGeoJson(int x = 6860, int y = 4683, int z = 13) {
  const double pts[][2] = {{0.1, 0.1}, {2.9, 0.1}, {2.9, 0.9}, {0.9, 0.9}, {0.9, 2.9}, {0.1, 2.9}, {0.1, 0.1}};
  std::string ring;
  for (const auto& p : pts) {
    char b[96];
    std::snprintf(b, sizeof b, "%s[%.12f,%.12f]", ring.empty() ? "" : ",", double(TileXToLongitude(x + p[0], z)),
                  double(TileYToLatitude(y + p[1], z)));
    ring += b;
  }
  return R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
         R"("geometry":{"type":"Polygon","coordinates":[[)" + ring + "]]}}]}";
}

TEST(MainWindow, AnImportedAreaFillsItsBoxAndReachesTheJobUntilACoordinateIsTyped) {
  Window w;
  w.fx.StoreRange(6860, 6862, 4683, 4685, 13);
  const std::string file = w.program.file("park.geojson");
  WriteWholeFile(file, LShapeGeoJson());
  MainWindow& f = *w.mainWindow;
  EXPECT_EQ(f.areaNameLabel()->text().toStdString(), "無 (矩形)");
  w.Set("", "", "", "", 13, 2, "Park");
  w.seam.fileAnswer = QString::fromStdString(file);
  f.importAreaButton()->click();
  WaitRead(w);
  EXPECT_EQ(w.seam.fileDialogTitle.toStdString(), "匯入範圍:");
  EXPECT_TRUE(w.seam.itemLists.empty());  // one layer: nothing to choose
  EXPECT_TRUE(w.seam.messages.empty()) << w.seam.messages.front();
  EXPECT_EQ(f.areaNameLabel()->text().toStdString(), "park.geojson");
  EXPECT_EQ(f.AreaFile(), file);
  ASSERT_NE(f.Shape(), nullptr);
  // The coordinates hold the shape's box, exactly.
  const AreaBox box = f.Shape()->Bounds();
  EXPECT_EQ(ReadCoordinate(S(f.leftLongitudeEdit()->text())), box.West);
  EXPECT_EQ(ReadCoordinate(S(f.rightLongitudeEdit()->text())), box.East);
  EXPECT_EQ(ReadCoordinate(S(f.topLatitudeEdit()->text())), box.North);
  EXPECT_EQ(ReadCoordinate(S(f.bottomLatitudeEdit()->text())), box.South);
  EXPECT_NEAR(box.West, double(TileXToLongitude(6860.1, 13)), 1e-9);
  EXPECT_NEAR(box.North, double(TileYToLatitude(4685.9, 13)), 1e-9);

  // A new job on it is estimated first, with the shape; the job counts the L's five tiles.
  CountingEstimator estimate;
  f.SetEstimator(estimate);
  w.Press();
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.Controller().state() != JobController::State::Idle; }, 60000));
  ASSERT_EQ(estimate.asked->size(), 1u);
  const PreparedJob& job = estimate.asked->front().Jobs.at(0);
  EXPECT_EQ(job.Shape, f.Shape());
  ASSERT_NE(job.Coverage, nullptr);
  EXPECT_EQ(job.TileCount, 5);
  EXPECT_EQ(job.Range.MinX, 6860);
  EXPECT_EQ(job.Range.MaxX, 6862);
  EXPECT_EQ(job.Range.MinY, 4683);
  EXPECT_EQ(job.Range.MaxY, 4685);
  ExpectEstimateQuestion(w.seam.questions, CountJobTiles(estimate.asked->front()));
  EXPECT_EQ(f.tileCountLabel()->text().toStdString(), "總計圖片: 5");
  w.WaitForDone();
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{6860, 4683}, {6861, 4683}, {6862, 4683}, {6860, 4684}, {6860, 4685}})
    EXPECT_EQ(ReadWholeFile(TileFileName(w.Save("Park/"), x, y)), WorkerFixture::TileBytes(x, y, 13)) << x << "_" << y;
  // Only the L's tiles were asked for (the counting estimator samples nothing).
  std::set<std::string> asked, inside;
  for (const auto& k : w.fx.RequestedKeys()) asked.insert(k);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{6860, 4683}, {6861, 4683}, {6862, 4683}, {6860, 4684}, {6860, 4685}})
    inside.insert(TileKey({13, x, y}));
  EXPECT_EQ(asked, inside);
  EXPECT_EQ(w.fx.RequestedKeys().size(), 5u);

  // The same job again goes on at once (its project is on disk), with the same shape.
  const size_t questions = w.seam.questions.size();
  w.Press();
  WaitIdle(w);
  EXPECT_EQ(w.seam.questions.size(), questions);
  EXPECT_EQ(estimate.asked->size(), 1u);

  // A coordinate typed by hand: the rectangle again.
  QTest::keyClick(f.leftLongitudeEdit(), Qt::Key_End);
  QTest::keyClicks(f.leftLongitudeEdit(), "0");
  EXPECT_EQ(f.Shape(), nullptr);
  EXPECT_EQ(f.AreaFile(), "");
  EXPECT_EQ(f.areaNameLabel()->text().toStdString(), "無 (矩形)");
  // And the menu's command reads it again; 清除 clears it, the box staying in the fields.
  f.importAreaAction()->trigger();
  WaitRead(w);
  ASSERT_NE(f.Shape(), nullptr);
  const QString left = f.leftLongitudeEdit()->text();
  f.clearAreaButton()->click();
  EXPECT_EQ(f.Shape(), nullptr);
  EXPECT_EQ(f.leftLongitudeEdit()->text(), left);
}

TEST(MainWindow, AProjectWithAShapeOpensWithItAndARectanglesProjectWithout) {
  Window w;
  w.fx.StoreTile(6860, 4683, 13);
  w.fx.StoreTile(6861, 4683, 13);
  w.Set("121.5", "121.5", "25", "25", 13, 1, "Shaped");
  w.Press();
  w.WaitForDone();
  const TileArea other = AreaOfTiles(6861, 6861, 4683, 4683, 13);
  w.Set(other.Left, other.Right, other.Top, other.Bottom, 13, 1, "Plain");
  w.Press();
  w.WaitForDone(2);
  // The copy of its shape a project names, beside it.
  AreaShape shape;
  shape.Parts.push_back({{{121.49, 24.99}, {121.51, 24.99}, {121.5, 25.01}}, {}});
  ASSERT_TRUE(SaveAreaGeoJson(w.Save("Shaped_area.geojson"), shape));
  std::string text = ReadWholeFile(w.Save("Shaped.vexa"));
  for (const std::string& line : ProjectShapeLines("Shaped_area.geojson")) text += line + "\r\n";
  WriteWholeFile(w.Save("Shaped.vexa"), text);

  MainWindow& f = *w.mainWindow;
  f.OpenProjectFile(w.Save("Shaped.vexa"));
  WaitRead(w);
  EXPECT_EQ(f.areaNameLabel()->text().toStdString(), "Shaped_area.geojson");
  EXPECT_EQ(f.AreaFile(), w.Save("Shaped_area.geojson"));
  ASSERT_NE(f.Shape(), nullptr);
  const AreaBox box = f.Shape()->Bounds();
  EXPECT_EQ(box.West, 121.49);
  EXPECT_EQ(box.East, 121.51);
  EXPECT_EQ(box.North, 25.01);
  // The project's own coordinates stay in the fields: Download goes on with it, unasked.
  EXPECT_EQ(f.leftLongitudeEdit()->text(), "121.5");
  w.Press();
  WaitIdle(w);
  EXPECT_TRUE(w.seam.questions.empty());
  EXPECT_TRUE(f.Controller().Resumed());

  f.OpenProjectFile(w.Save("Plain.vexa"));
  EXPECT_EQ(f.Shape(), nullptr);
  EXPECT_EQ(f.AreaFile(), "");
  EXPECT_EQ(f.areaNameLabel()->text().toStdString(), "無 (矩形)");
  // A shape file gone: said, and the project opens as a rectangle.
  std::filesystem::remove(w.Save("Shaped_area.geojson"));
  const size_t said = w.seam.messages.size();
  f.OpenProjectFile(w.Save("Shaped.vexa"));
  WaitRead(w);
  ASSERT_EQ(w.seam.messages.size(), said + 1);
  EXPECT_TRUE(w.seam.messages.back().starts_with("無法讀取範圍檔 " + w.Save("Shaped_area.geojson"))) << w.seam.messages.back();
  EXPECT_EQ(f.Shape(), nullptr);
  EXPECT_EQ(f.projectNameEdit()->text().toStdString(), "Shaped.vexa");
}

// A GPX track with a waypoint: two layers to choose from; a line needs the buffer.
TEST(MainWindow, ATrackIsChosenAmongTheFilesLayersAndGrownByTheBuffer) {
  Window w;
  const std::string file = w.program.file("walk.gpx");
  WriteWholeFile(file,
                 "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                 "<wpt lat=\"25.03\" lon=\"121.56\"><name>start</name></wpt>\n"
                 "<trk><name>walk</name><trkseg><trkpt lat=\"25.00\" lon=\"121.50\"/>"
                 "<trkpt lat=\"25.02\" lon=\"121.55\"/></trkseg></trk>\n</gpx>\n");
  MainWindow& f = *w.mainWindow;
  w.seam.fileAnswer = QString::fromStdString(file);
  // Cancelling the choice reads nothing.
  f.importAreaButton()->click();
  WaitRead(w);
  ASSERT_EQ(w.seam.itemLists.size(), 1u);
  // The track first, preselected: the layer the command line and the viewer read.
  EXPECT_EQ(w.seam.itemLists[0].front(), "tracks");
  EXPECT_TRUE(w.seam.itemLists[0].contains("waypoints"));
  EXPECT_TRUE(w.seam.itemLists[0].contains("tracks"));
  EXPECT_FALSE(w.seam.itemLists[0].contains("routes"));  // no feature in it
  EXPECT_EQ(f.Shape(), nullptr);
  EXPECT_TRUE(w.seam.messages.empty());
  // The track without a buffer: said, and nothing changes.
  w.seam.itemAnswer = "tracks";
  f.importAreaButton()->click();
  WaitRead(w);
  ASSERT_EQ(w.seam.messages.size(), 1u);
  EXPECT_NE(w.seam.messages[0].find("線或點需要緩衝距離"), std::string::npos) << w.seam.messages[0];
  EXPECT_EQ(f.Shape(), nullptr);
  EXPECT_EQ(f.leftLongitudeEdit()->text(), "");
  // With 1000 m: the track's corridor, about 0.01 degree beyond its ends.
  f.bufferEdit()->setText("1000");
  f.importAreaButton()->click();
  WaitRead(w);
  ASSERT_NE(f.Shape(), nullptr);
  EXPECT_EQ(f.areaNameLabel()->text().toStdString(), "walk.gpx (tracks)");
  AreaBox box = f.Shape()->Bounds();
  EXPECT_NEAR(box.West, 121.50 - 1000 / (111320 * std::cos(25 * M_PI / 180)), 0.001);
  EXPECT_NEAR(box.North, 25.02 + 1000 / 110570.0, 0.001);
  EXPECT_EQ(ReadCoordinate(S(f.leftLongitudeEdit()->text())), box.West);
  // Another buffer reads the file again, the same layer.
  f.bufferEdit()->setText("2000");
  emit f.bufferEdit()->editingFinished();
  WaitRead(w);
  box = f.Shape()->Bounds();
  EXPECT_NEAR(box.North, 25.02 + 2000 / 110570.0, 0.001);
  EXPECT_EQ(w.seam.itemLists.size(), 3u);
  EXPECT_EQ(ReadCoordinate(S(f.topLatitudeEdit()->text())), box.North);
}

TEST(MainWindow, TheNewRowsControlsLieInsideTheWindowWithoutOverlap) {
  Window w;
  MainWindow& f = *w.mainWindow;
  const std::vector<QWidget*> row = {f.zoomEdit(), f.zoomArrows(), f.zoomToEdit(), f.zoomToArrows(),
                                     f.threadCountEdit(), f.areaNameLabel(), f.bufferEdit(),
                                     f.importAreaButton(), f.clearAreaButton(), f.saveFolderEdit(),
                                     f.chooseFolderButton()};
  for (size_t i = 0; i < row.size(); ++i) {
    EXPECT_TRUE(row[i]->parentWidget()->rect().contains(row[i]->geometry())) << i;
    for (size_t j = i + 1; j < row.size(); ++j)
      EXPECT_FALSE(row[i]->geometry().intersects(row[j]->geometry())) << i << " " << j;
  }
  EXPECT_EQ(f.importAreaAction()->text().toStdString(), "匯入範圍...");
  EXPECT_EQ(f.clearAreaAction()->text().toStdString(), "清除範圍");
}

// Rendered pictures, so that the count takes the stored tiles for whole ones.
TEST(MainWindow, TheStatusBarCountsOnlyTheTilesOfAProjectsShapeOpenedOrRepaired) {
  TileServerProcess service;
  Window w("", true, "", service.baseUrl());
  MainWindow& f = *w.mainWindow;
  const std::string file = w.program.file("park.geojson");
  WriteWholeFile(file, LShapeGeoJson(40, 20, 6));
  w.Set("", "", "", "", 6, 2, "Park");
  w.seam.fileAnswer = QString::fromStdString(file);
  f.importAreaButton()->click();
  WaitRead(w);
  ASSERT_NE(f.Shape(), nullptr);
  f.SetEstimator(CountingEstimator());
  w.Press();
  w.WaitForDone();
  ASSERT_TRUE(FileExists(w.Save("Park_area.geojson")));
  // The four tiles of the box beside the L are none of the project's: not fetched, not missing.
  const std::vector<std::pair<int, int>> outside = {{41, 21}, {42, 21}, {41, 22}, {42, 22}};
  const auto status = [&] { return f.statusText()->text().toStdString(); };
  const auto open = [&] {
    f.OpenProjectFile(w.Save("Park.vexa"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Counting() && !f.ReadingArea(); }, 60000));
  };
  open();
  EXPECT_EQ(status(), "Park.vexa: 磁碟上有 5/5 張 (100.0%), 空圖像 0, 缺少或損壞 0");
  // A tile of the L gone: that one is missing; the repair fetches it and the count is whole.
  ASSERT_TRUE(std::filesystem::remove(TileFileName(w.Save("Park/"), 40, 22)));
  open();
  EXPECT_EQ(status(), "Park.vexa: 磁碟上有 4/5 張 (80.0%), 空圖像 0, 缺少或損壞 1");
  f.repairProjectAction()->trigger();
  RepairDialog* dialog = f.repairDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, 60000));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return status() == "Park.vexa: 磁碟上有 5/5 張 (100.0%), 空圖像 0, 缺少或損壞 0";
  }, 30000)) << status();
  EXPECT_TRUE(FileExists(TileFileName(w.Save("Park/"), 40, 22)));
  for (const auto& [x, y] : outside) EXPECT_FALSE(FileExists(TileFileName(w.Save("Park/"), x, y))) << x << "_" << y;
}

// A ring of many points round 121.5, 25 (a coastline's worth): reading it takes a while.
std::string ManyPointsGeoJson(int points) {
  std::string ring;
  ring.reserve(size_t(points) * 32);
  for (int i = 0; i <= points; ++i) {
    const double a = 2 * M_PI * double(i % points) / points;
    char b[64];
    std::snprintf(b, sizeof b, "%s[%.9f,%.9f]", i ? "," : "", 121.5 + 0.05 * std::cos(a), 25 + 0.05 * std::sin(a));
    ring += b;
  }
  return R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
         R"("geometry":{"type":"Polygon","coordinates":[[)" + ring + "]]}}]}";
}

TEST(MainWindow, AnAreaFileIsReadWhileTheWindowGoesOnAndALaterReadOrATypedCoordinateWins) {
  Window w;
  MainWindow& f = *w.mainWindow;
  const std::string big = w.program.file("coast.geojson"), small = w.program.file("park.geojson");
  WriteWholeFile(big, ManyPointsGeoJson(400000));
  WriteWholeFile(small, LShapeGeoJson());
  w.Set("", "", "", "", 13, 1, "Coast");
  CountingEstimator estimate;
  f.SetEstimator(estimate);
  const auto status = [&] { return f.statusText()->text().toStdString(); };
  const auto label = [&] { return f.areaNameLabel()->text().toStdString(); };
  const std::string before = status();
  // A timer of the window's thread ticks while the file is read.
  int ticks = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start();
  w.seam.fileAnswer = QString::fromStdString(big);
  f.importAreaButton()->click();
  // Back at once: nothing of the file yet, said in the status bar; Download waits.
  EXPECT_TRUE(f.ReadingArea());
  EXPECT_EQ(f.Shape(), nullptr);
  EXPECT_EQ(status(), "正在讀取範圍檔...");
  EXPECT_FALSE(f.downloadButton()->isEnabled());
  w.Press();
  const int ticksAtStart = ticks;
  WaitRead(w);
  EXPECT_GE(ticks - ticksAtStart, 3);
  ASSERT_NE(f.Shape(), nullptr);
  EXPECT_EQ(label(), "coast.geojson");
  EXPECT_NEAR(f.Shape()->Bounds().West, 121.45, 1e-6);
  EXPECT_NEAR(f.Shape()->Bounds().North, 25.05, 1e-6);
  EXPECT_EQ(ReadCoordinate(S(f.leftLongitudeEdit()->text())), f.Shape()->Bounds().West);
  EXPECT_EQ(status(), before);
  EXPECT_TRUE(f.downloadButton()->isEnabled());
  // The press during the read started nothing.
  EXPECT_TRUE(estimate.asked->empty());
  EXPECT_TRUE(w.seam.questions.empty());
  EXPECT_EQ(w.Caption(), kIdle);
  EXPECT_FALSE(FileExists(w.Save("Coast.vexa")));

  // A later read supersedes one under way, even when the earlier one ends after it.
  f.clearAreaButton()->click();
  f.importAreaButton()->click();
  ASSERT_TRUE(f.ReadingArea());
  w.seam.fileAnswer = QString::fromStdString(small);
  f.importAreaButton()->click();
  WaitRead(w);
  ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(120000));
  QTest::qWait(100);
  EXPECT_EQ(label(), "park.geojson");
  ASSERT_NE(f.Shape(), nullptr);
  EXPECT_NEAR(f.Shape()->Bounds().West, double(TileXToLongitude(6860.1, 13)), 1e-9);
  EXPECT_EQ(ReadCoordinate(S(f.leftLongitudeEdit()->text())), f.Shape()->Bounds().West);

  // So does a coordinate typed meanwhile: the rectangle stays, no shape arrives.
  w.seam.fileAnswer = QString::fromStdString(big);
  f.importAreaButton()->click();
  ASSERT_TRUE(f.ReadingArea());
  QTest::keyClick(f.leftLongitudeEdit(), Qt::Key_End);
  QTest::keyClicks(f.leftLongitudeEdit(), "7");
  const QString typed = f.leftLongitudeEdit()->text();
  EXPECT_FALSE(f.ReadingArea());
  EXPECT_TRUE(f.downloadButton()->isEnabled());
  EXPECT_EQ(status(), before);
  ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(120000));
  QTest::qWait(100);
  EXPECT_EQ(f.Shape(), nullptr);
  EXPECT_EQ(label(), "無 (矩形)");
  EXPECT_EQ(f.leftLongitudeEdit()->text(), typed);
  EXPECT_TRUE(w.seam.messages.empty()) << w.seam.messages.front();
}

TEST(MainWindow, ANewRectangleIsEstimatedFirstOnlyWhenItsTilesMayNotFit) {
  Window w;
  w.fx.StoreTile(6860, 4683, 13);
  CountingEstimator estimate;
  estimate.canned = true;
  estimate.made.Zooms = {{19, 4000000}};
  estimate.made.Tiles = 4000000;
  estimate.made.BytesPerTile = 20000;
  estimate.made.Bytes = 80000000000ULL;
  estimate.made.FreeBytes = 1000;
  w.mainWindow->SetEstimator(estimate);
  // A tile fits whatever it weighs: started at once, unasked, as ever.
  const TileArea one = AreaOfTiles(6860, 6860, 4683, 4683, 13);
  w.Set(one.Left, one.Right, one.Top, one.Bottom, 13, 1, "Small");
  w.Press();
  EXPECT_EQ(w.Caption(), "停止");
  w.WaitForDone();
  EXPECT_TRUE(estimate.asked->empty());
  EXPECT_TRUE(w.seam.questions.empty());

  // Millions of tiles could outgrow the folder: the estimate first, and No starts nothing.
  w.Set("121", "122", "26", "24", 19, 4, "Huge");
  EstimateRequest counted;
  counted.Folder = w.Save("");
  counted.Jobs.push_back(*PrepareJob(w.mainWindow->Fields()));
  if (!MayExceedFreeSpace(CountJobTiles(counted))) GTEST_SKIP() << "the save folder's disk holds even the largest tiles";
  w.seam.answer = false;
  w.Press();
  EXPECT_TRUE(w.mainWindow->Estimating());
  WaitIdle(w);
  ASSERT_EQ(estimate.asked->size(), 1u);
  const EstimateRequest& asked = estimate.asked->front();
  ASSERT_EQ(asked.Jobs.size(), 1u);
  EXPECT_EQ(asked.Jobs[0].Zoom, 19);
  EXPECT_EQ(asked.Jobs[0].TileCount, counted.Jobs[0].TileCount);
  EXPECT_EQ(asked.Folder, w.Save(""));
  EXPECT_EQ(w.seam.questions, (Lines{EstimateQuestion(estimate.made)}));
  EXPECT_EQ(w.Caption(), kIdle);
  for (const char* name : {"Huge.vexa", "Huge_list.txt", "Huge_log.txt", "Huge"})
    EXPECT_FALSE(std::filesystem::exists(w.Save(name))) << name;
  EXPECT_EQ(w.fx.RequestedKeys().size(), 1u);
}

TEST(MainWindow, ARectangleThatMayNotFitASmallDiskIsAskedAboutOnlyWhenItsEstimateExceedsIt) {
  SmallFileSystem disk(256);
  if (!disk.Mounted()) GTEST_SKIP() << SmallFileSystem::SkipReason();
  Window w;
  w.fx.StoreRange(6860, 6861, 4683, 4683, 13);
  CountingEstimator exceeding;
  exceeding.canned = true;
  exceeding.made.Zooms = {{13, 2}};
  exceeding.made.Tiles = 2;
  exceeding.made.BytesPerTile = 400000;
  exceeding.made.Bytes = 800000;
  exceeding.made.FreeBytes = 200000;
  w.mainWindow->SetEstimator(exceeding);
  const TileArea a = AreaOfTiles(6860, 6861, 4683, 4683, 13);
  w.Set(a.Left, a.Right, a.Top, a.Bottom, 13, 1, "Tight", disk.path());
  w.seam.answer = false;
  w.Press();
  WaitIdle(w);
  ASSERT_EQ(exceeding.asked->size(), 1u);
  EXPECT_EQ(exceeding.asked->front().Folder, disk.path());
  EXPECT_EQ(exceeding.asked->front().Jobs.at(0).TileCount, 2);
  ASSERT_EQ(w.seam.questions, (Lines{EstimateQuestion(exceeding.made)}));
  EXPECT_TRUE(w.seam.questions[0].ends_with("仍要開始下載嗎?"));
  for (const char* name : {"Tight.vexa", "Tight_list.txt", "Tight_log.txt", "Tight"})
    EXPECT_FALSE(std::filesystem::exists(disk.file(name))) << name;
  EXPECT_TRUE(w.fx.RequestedKeys().empty());
  // Yes goes on.
  w.seam.answer = true;
  w.Press();
  w.WaitForDone();
  EXPECT_EQ(w.seam.questions.size(), 1u + 1);
  EXPECT_EQ(ReadWholeFile(TileFileName(disk.file("Tight/"), 6861, 4683)), WorkerFixture::TileBytes(6861, 4683, 13));

  // An estimate that fits asks nothing: the job starts when it is made.
  CountingEstimator fitting;
  w.mainWindow->SetEstimator(fitting);
  w.Set(a.Left, a.Right, a.Top, a.Bottom, 13, 1, "Roomy", disk.path());
  w.Press();
  w.WaitForDone(2);
  EXPECT_EQ(fitting.asked->size(), 1u);
  EXPECT_EQ(w.seam.questions.size(), 2u);
  EXPECT_EQ(ReadWholeFile(TileFileName(disk.file("Roomy/"), 6860, 4683)), WorkerFixture::TileBytes(6860, 4683, 13));
}

TEST(JobProgress, TheExpectedRateIsTheMeasuredOneButNeverAboveTheLimit) {
  const struct {
    double measured, limit, expected;
  } cases[] = {{5, 0, 5}, {0, 0, 0}, {5, 2, 2}, {1, 2, 1}, {0, 0.001, 0.001}, {40, 0.001, 0.001}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(ExpectedRate(c.measured, c.limit), c.expected) << c.measured << " " << c.limit;
}

}  // namespace
