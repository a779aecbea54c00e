// The viewer in project mode follows a job running beside it (quorvane-cli run, or the main
// window's Download): the tiles it stores show with their counts without a refresh, also
// when the tile folder is made after the project was opened; the status line names the
// project's own source; the main window opens the viewer on the project it runs.
#include "CliProgram.h"
#include "RecordingSeam.h"
#include "StalledService.h"
#include "ViewerImages.h"
#include "StatusField.h"
#include "ViewerWindow.h"

#include "app/MainWindow.h"
#include "job/JobController.h"
#include "platform/Convert.h"
#include "project/NewJobFiles.h"
#include "project/ProjectFile.h"
#include "settings/TileSourceList.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <set>

using namespace quorvane;

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
constexpr int kWait = 60000;  // generous: the conditions come as soon as the job stores

// A program folder of the viewer's and the main window's: the settings name sv, the blank
// picture lies beside.
struct Program {
  explicit Program(const std::string& sv) {
    fs::create_directories(dir.path() + "ini");
    fs::create_directories(dir.path() + "blankimg");
    WriteWholeFile(dir.file("blankimg/blank.jpg"), BlankBytes());
    Choose(sv);
  }
  void Choose(const std::string& sv) {
    WriteWholeFile(Settings(), "[IniParas]\r\nDefaultPath=" + save.path() + "\r\nSV=" + sv +
                                   "\r\nDefaultZoom=15\r\nDefaultThreadCount=1\r\n");
  }
  std::string Settings() const { return dir.file("ini/config.ini"); }
  TempDir dir, save;
};

// Nothing answers there: a viewer of its own asks no tile of the service the job holds.
constexpr const char* kNowhere = "http://127.0.0.1:9/kh?t=";

struct Viewer {
  explicit Viewer(const Program& p) : window(std::make_unique<ViewerWindow>(seam, p.dir.path())) {
    window->resize(1100, 800);
    window->show();
  }
  MapScene& Scene() { return window->Scene(); }
  std::string Counts() { return window->CountsLabel()->text().toStdString(); }
  std::string Source() { return window->SourceLabel()->text().toStdString(); }
  std::string Message() { return window->MessageLabel()->text().toStdString(); }
  // The counts line of so many stored tiles of the open project, the rest missing.
  std::string CountsOf(long long stored) {
    const long long all = Scene().Project().Range.Count();
    return "已存: " + std::to_string(stored) + "  空白: 0  缺少: " + std::to_string(all - stored) +
           "  共: " + std::to_string(all);
  }
  bool Shows(long long stored) {
    return QTest::qWaitFor([&] { return Counts() == CountsOf(stored); }, kWait);
  }
  void Settle() {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Scene().PendingLoads() == 0 && Scene().Frame().Loading == 0; }, kWait));
  }
  RecordingSeam seam;
  std::unique_ptr<ViewerWindow> window;
};

std::set<std::string> TileFiles(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    int x = 0, y = 0;
    if (e.is_regular_file() && ParseTileFileName(e.path().filename().c_str(), x, y))
      names.insert(e.path().filename());
  }
  return names;
}

// quorvane-cli new: a few tiles of zoom 15 from the settings' source, which the project keeps.
std::string NewProject(const Program& p, const std::string& name) {
  const clitest::Ran made = clitest::RunCliProgram(
      {"new", "--area", "121.5,121.52,25.02,25.0", "--zoom", "15", "--threads", "1", "--folder",
       p.save.path(), "--name", name, "--settings", p.Settings()});
  EXPECT_EQ(made.code, 0) << made.err;
  return p.save.file(name + ".vexa");
}

// The tiles a running quorvane-cli run stores appear in the viewer with their counts and
// pictures: the service answers two requests and holds the third, so the job is under way
// all along, and the viewer is never told to look again. A removed tile counts as missing.
TEST(ViewerFollow, TilesARunningCommandLineJobStoresShowWithTheirCounts) {
  for (const bool folderAtOpen : {true, false}) {
    SCOPED_TRACE(folderAtOpen ? "the tile folder was there at open"
                              : "the tile folder was made by the run");
    StalledService service(Stall::NeverAnswers, 2);
    Program job(service.BaseUrl()), look(kNowhere);
    const std::string project = NewProject(job, "Follow");
    const std::string folder = job.save.file("Follow/");
    fs::remove_all(folder);
    if (folderAtOpen) fs::create_directories(folder);

    Viewer v(look);
    v.window->OpenProject(QString::fromStdString(project));
    ASSERT_TRUE(v.Scene().HasProject());
    ASSERT_GE(v.Scene().Project().Range.Count(), 4);
    ASSERT_TRUE(v.Shows(0)) << v.Counts();
    EXPECT_EQ(v.Message().find("圖塊資料夾不存在") != std::string::npos, !folderAtOpen)
        << v.Message();
    v.Settle();
    EXPECT_TRUE(v.Scene().Frame().Images.empty());

    QProcess run;
    run.start(QString::fromStdString(clitest::Cli()),
              clitest::Q({"run", "--settings", job.Settings(), project}));
    ASSERT_TRUE(run.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.InFlight(); }, kWait))
        << "the run never reached its third tile";
    const std::set<std::string> stored = TileFiles(folder);
    ASSERT_EQ(stored.size(), 2u);

    EXPECT_TRUE(v.Shows(2)) << v.Counts();
    EXPECT_EQ(run.state(), QProcess::Running);
    for (const std::string& name : stored) {
      int x = 0, y = 0;
      ASSERT_TRUE(ParseTileFileName(name.c_str(), x, y));
      EXPECT_EQ(v.Scene().TileStates()->StateOf(x, y), TileState::Stored) << name;
    }
    EXPECT_EQ(v.Message().find("圖塊資料夾不存在"), std::string::npos) << v.Message();
    // Their pictures are read, not only counted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return v.Scene().Frame().Images.size() == 2; }, kWait));

    run.kill();
    run.waitForFinished(10000);
    fs::remove(folder + *stored.begin());
    EXPECT_TRUE(v.Shows(1)) << v.Counts();
    EXPECT_TRUE(QTest::qWaitFor([&] { return v.Scene().Frame().Images.size() == 1; }, kWait));
    EXPECT_TRUE(v.seam.errors.empty());
  }
}

// 重新整理 looks at the folder again: one made since the project was opened is read at once.
TEST(ViewerFollow, RefreshReadsAFolderMadeSinceTheProjectWasOpened) {
  Program p(kNowhere);
  const std::string project = p.save.file("Later.vexa");
  WriteNewProjectFile(project, {"1", "2", "3", "0", "13", "1", p.save.path(), "Later.vexa"}, 13,
                      {100, 102, 200, 201}, 1);
  Viewer v(p);
  v.window->OpenProject(QString::fromStdString(project));
  ASSERT_TRUE(v.Shows(0)) << v.Counts();
  EXPECT_NE(v.Message().find("圖塊資料夾不存在"), std::string::npos) << v.Message();
  // No event is handled in between: the refresh alone finds them.
  fs::create_directories(p.save.file("Later"));
  WriteWholeFile(TileFileName(p.save.file("Later/"), 101, 200), JpegTile(101, 200, 13));
  for (QAction* a : v.window->findChildren<QAction*>())
    if (a->text() == QString::fromUtf8("重新整理")) a->trigger();
  ASSERT_TRUE(v.Scene().TileStates()->FolderExists());
  EXPECT_TRUE(v.Shows(1)) << v.Counts();
  EXPECT_EQ(v.Message(), "");
}

// In project mode the status line names the source a run of the project fetches from: the
// one its file keeps, else the one the settings choose; the map mode names the map's again.
TEST(ViewerFollow, TheStatusLineNamesTheProjectsOwnSource) {
  NamedTileSource a, b;
  a.Name = "甲圖源";
  a.Address = "http://127.0.0.1:9/a/kh?t=";
  a.Attribution = "甲的圖";
  b.Name = "乙圖源";
  b.Address = "http://127.0.0.1:9/b/kh?t=";
  Program p(a.Address);
  WriteTileSources(TileSourcesPath(p.Settings()), {a, b});
  const std::string kept = NewProject(p, "KeptA");
  p.Choose("http://user:secret@192.0.2.7:8123/tiles/kh?t=");
  const std::string unnamed = NewProject(p, "Unnamed");
  const std::string none = p.save.file("None.vexa");
  WriteNewProjectFile(none, {"1", "2", "3", "0", "13", "1", p.save.path(), "None.vexa"}, 13,
                      {100, 102, 200, 201}, 1);
  p.Choose(b.Address);

  Viewer v(p);
  EXPECT_EQ(v.Source(), "圖源: 乙圖源");
  const struct {
    std::string project, source;
  } cases[] = {
      {kept, "圖源: 甲圖源 · 甲的圖"},
      {unnamed, "圖源: 192.0.2.7:8123"},  // not in the list: its server, never a password
      {none, "圖源: 乙圖源"},             // keeps none: a run fetches from the chosen one
  };
  for (const auto& c : cases) {
    v.window->OpenProject(QString::fromStdString(c.project));
    ASSERT_TRUE(v.Scene().HasProject()) << c.project;
    EXPECT_EQ(v.Source(), c.source) << c.project;
    v.window->MapModeAction()->trigger();
    EXPECT_EQ(v.Source(), "圖源: 乙圖源") << c.project;
  }
}

// The main window's 在檢視器中查看專案 starts the viewer (as the Tools menu does) on the
// project it is downloading, and that viewer shows the tiles the window's job stores.
TEST(ViewerFollow, TheMainWindowOpensTheViewerOnTheProjectItRuns) {
  StalledService service(Stall::NeverAnswers, 1);
  Program p(service.BaseUrl());
  RecordingSeam seam;
  MainWindow form(seam, p.dir.path());
  form.show();
  form.viewProjectAction()->trigger();
  EXPECT_TRUE(seam.started.empty());  // no project yet: said so
  ASSERT_EQ(seam.messages.size(), 1u);
  seam.messages.clear();

  form.leftLongitudeEdit()->setText("121.5");
  form.rightLongitudeEdit()->setText("121.52");
  form.topLatitudeEdit()->setText("25.02");
  form.bottomLatitudeEdit()->setText("25.0");
  form.zoomEdit()->setText("15");
  form.threadCountEdit()->setText("1");
  form.saveFolderEdit()->setText(QString::fromStdString(p.save.path()));
  form.projectNameEdit()->setText("Running");
  form.downloadButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return service.InFlight(); }, kWait))
      << "the job never reached its second tile";
  const std::string project = p.save.file("Running.vexa");
  form.viewProjectAction()->trigger();
  ASSERT_EQ(seam.started, (Lines{p.dir.file("mapviewer") + " " + project}));

  Program look(kNowhere);
  Viewer v(look);
  v.window->OpenProject(QString::fromStdString(project));
  EXPECT_TRUE(v.Shows(1)) << v.Counts();

  form.downloadButton()->click();  // stop
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return form.Controller().state() == JobController::State::Idle; }, kWait));
}

}  // namespace
