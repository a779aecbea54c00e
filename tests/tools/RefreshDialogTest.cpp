// The refresh window driven as a user would: against nginx (which sends ETag and
// Last-Modified and answers 304 by itself) and against the tile service, for a project and
// for a set; the age field, Stop, and a server that is down.
#include "FileMark.h"
#include "NginxProcess.h"
#include "RecordingSeam.h"
#include "WholePictures.h"
#include "TileArea.h"
#include "WorkerFixture.h"

#include "job/JobController.h"
#include "project/ProjectSet.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"
#include "tools/RefreshDialog.h"
#include "ui/LogView.h"
#include "workers/FetchTile.h"
#include "workers/TransportWatch.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

using namespace quorvane;

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Place = std::pair<int, int>;

constexpr int kZoom = 13, kMinX = 6859, kMaxX = 6861, kMinY = 4682, kMaxY = 4685;  // 12 tiles

// A job's fields and nothing to say: the projects the tests refresh are made by real jobs.
class QuietView : public JobView {
public:
  JobFields fields;
  JobFields Fields() const override { return fields; }
  void ShowMessage(const std::string&) override {}
  void ShowError(const std::string& message) override { ADD_FAILURE() << message; }
  void StateChanged() override {}
};

// Downloads the tiles minX..maxX × minY..maxY of zoom from address into folder/name.vexa.
void MakeProject(const std::string& address, const std::string& folder, const std::string& name, int zoom,
                 int minX, int maxX, int minY, int maxY, int threads) {
  AppSettings settings;
  settings.SV = address;
  QuietView view;
  const TileArea a = AreaOfTiles(minX, maxX, minY, maxY, zoom);
  view.fields = {a.Left, a.Right, a.Top, a.Bottom, std::to_string(zoom), std::to_string(threads), folder,
                 name + ".vexa"};
  JobController controller(settings, view, 50);
  controller.Press();
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller.state() == JobController::State::Idle; }, 60000));
  for (int x = minX; x <= maxX; ++x)
    for (int y = minY; y <= maxY; ++y)
      ASSERT_TRUE(FileExists(TileFileName(folder + name + "/", x, y))) << x << "_" << y;
}

// An XYZ folder as nginx serves it ({y} counted from the north).
std::string ServedPath(const std::string& root, int x, int y, int zoom) {
  return root + std::to_string(zoom) + "/" + std::to_string(x) + "/" + std::to_string((1 << zoom) - 1 - y) + ".jpg";
}

void LayOutXyz(const std::string& root, int minX, int maxX, int minY, int maxY, int zoom) {
  for (int x = minX; x <= maxX; ++x)
    for (int y = minY; y <= maxY; ++y) {
      const std::string path = ServedPath(root, x, y, zoom);
      fs::create_directories(fs::path(path).parent_path());
      WriteWholeFile(path, WorkerFixture::TileBytes(x, y, zoom));
    }
}

// Other bytes for a served tile, with another time, as a new survey would bring.
std::string ChangeServed(const std::string& path) {
  const std::string bytes = TaggedJpeg("new survey of " + path + std::string(1, '\0'));
  WriteWholeFile(path, bytes);
  fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(5));
  return bytes;
}

size_t CountLines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// The window over settings of its own, as the main window would hold them.
struct Window {
  Window() {
    dialog = std::make_unique<RefreshDialog>(seam, settings);
    dialog->OnFinished = [this](const RefreshResult& r) {
      finished = r;
      ++ends;
    };
  }
  // Types the age (may be empty), presses the start button and waits for the end.
  void Refresh(const std::string& days) {
    dialog->ageEdit()->clear();
    QTest::keyClicks(dialog->ageEdit(), QString::fromStdString(days));
    const int before = ends;
    QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends > before && !dialog->Running(); }, 120000));
  }
  std::string Result() const { return dialog->resultLabel()->text().toStdString(); }

  RecordingSeam seam;
  AppSettings settings;
  std::unique_ptr<RefreshDialog> dialog;
  RefreshResult finished;
  int ends = 0;
};

RefreshResult Counts(long long unchanged, long long changed) {
  RefreshResult r;
  r.Tally.Counts.Unchanged = unchanged;
  r.Tally.Counts.Changed = changed;
  return r;
}

TEST(RefreshDialog, AProjectIsAskedAgainItsChangedTilesReplacedAndTheCountsShown) {
  TempDir served, save;
  LayOutXyz(served.path(), kMinX, kMaxX, kMinY, kMaxY, kZoom);
  NginxProcess nginx(served.path(), false);
  MakeProject(nginx.Url("/{z}/{x}/{y}.jpg"), save.path(), "Town", kZoom, kMinX, kMaxX, kMinY, kMaxY, 3);
  const std::string folder = save.file("Town/");
  std::map<Place, std::string> changed;
  for (const Place& p : {Place{6859, 4682}, Place{6861, 4685}})
    changed[p] = ChangeServed(ServedPath(served.path(), p.first, p.second, kZoom));
  std::map<Place, FileMark> kept;
  for (int x = kMinX; x <= kMaxX; ++x)
    for (int y = kMinY; y <= kMaxY; ++y)
      if (!changed.count({x, y})) kept[{x, y}] = MarkOf(TileFileName(folder, x, y));
  const size_t asked = CountLines(nginx.accessLog());

  Window w;
  w.dialog->Open(save.file("Town.vexa"));
  EXPECT_TRUE(w.dialog->isVisible());
  EXPECT_EQ(w.dialog->windowTitle().toStdString(), "更新專案");
  EXPECT_EQ(w.dialog->pathLabel()->text().toStdString(), "專案: " + save.file("Town.vexa"));
  EXPECT_TRUE(w.dialog->ageEdit()->text().isEmpty());  // every tile unless an age is typed
  w.Refresh("");

  // Every stored tile asked once; the two changed ones replaced, no other file written.
  EXPECT_EQ(CountLines(nginx.accessLog()) - asked, 12u);
  for (const auto& [place, bytes] : changed)
    EXPECT_EQ(ReadWholeFile(TileFileName(folder, place.first, place.second)), bytes);
  for (const auto& [place, mark] : kept)
    EXPECT_EQ(MarkOf(TileFileName(folder, place.first, place.second)), mark) << place.first << "_" << place.second;
  EXPECT_EQ(w.finished.Tally.Counts.Unchanged, 10);
  EXPECT_EQ(w.finished.Tally.Counts.Changed, 2);
  EXPECT_EQ(w.finished.Tally.Unfetched(), 0);
  EXPECT_EQ(w.finished.Tally.Left, 0);
  EXPECT_EQ(w.Result(), RefreshSummaryLine(Counts(10, 2)));
  EXPECT_TRUE(w.seam.messages.empty());
  // The lines shown are the end of the project's log: its block.
  const Lines shown = SplitLines(w.dialog->logView()->Text().toStdString());
  const Lines log = SplitLines(ReadWholeFile(save.file("Town_log.txt")));
  ASSERT_FALSE(shown.empty());
  ASSERT_GE(log.size(), shown.size());
  EXPECT_EQ(Lines(log.end() - long(shown.size()), log.end()), shown);
  EXPECT_NE(std::find(shown.begin(), shown.end(), RefreshSummaryLine(Counts(10, 2))), shown.end());
  EXPECT_TRUE(w.dialog->startButton()->isEnabled());
  EXPECT_FALSE(w.dialog->stopButton()->isEnabled());

  // Every tile was vouched for a moment ago: none is older than a day, none is asked.
  const size_t before = CountLines(nginx.accessLog());
  w.Refresh("1");
  EXPECT_EQ(CountLines(nginx.accessLog()), before);
  EXPECT_EQ(w.finished.Tally.Counts.Unchanged + w.finished.Tally.Counts.Changed + w.finished.Tally.Unfetched(), 0);
  EXPECT_EQ(w.Result(), RefreshSummaryLine(Counts(0, 0)));
  // Typing an age says how old: only digits are taken.
  w.dialog->ageEdit()->clear();
  QTest::keyClicks(w.dialog->ageEdit(), "3x0");
  EXPECT_EQ(w.dialog->ageEdit()->text().toStdString(), "30");
}

TEST(RefreshDialog, ASetsProjectsAreRefreshedInTurnAndTheirCountsAddedUp) {
  TempDir served, save;
  LayOutXyz(served.path(), kMinX, kMaxX, kMinY, kMaxY, kZoom);
  LayOutXyz(served.path(), kMinX / 2, kMaxX / 2, kMinY / 2, kMaxY / 2, kZoom - 1);
  NginxProcess nginx(served.path(), false);
  const std::string address = nginx.Url("/{z}/{x}/{y}.jpg");
  MakeProject(address, save.path(), "Hills_z12", kZoom - 1, kMinX / 2, kMaxX / 2, kMinY / 2, kMaxY / 2, 1);
  MakeProject(address, save.path(), "Hills_z13", kZoom, kMinX, kMaxX, kMinY, kMaxY, 2);
  ASSERT_TRUE(WriteProjectSet(save.file("Hills.vexaset"), {"Hills_z12.vexa", "Hills_z13.vexa"}));
  const std::string bytes = ChangeServed(ServedPath(served.path(), kMinX / 2, kMinY / 2, kZoom - 1));

  Window w;
  w.dialog->Open(save.file("Hills.vexaset"));
  EXPECT_EQ(w.dialog->pathLabel()->text().toStdString(), "專案組: " + save.file("Hills.vexaset"));
  w.Refresh("");
  EXPECT_EQ(ReadWholeFile(TileFileName(save.file("Hills_z12/"), kMinX / 2, kMinY / 2)), bytes);
  // 2 × 2 tiles of zoom 12 and 12 of zoom 13.
  EXPECT_EQ(w.finished.Tally.Counts.Unchanged, 15);
  EXPECT_EQ(w.finished.Tally.Counts.Changed, 1);
  EXPECT_EQ(w.Result(), RefreshSummaryLine(Counts(15, 1)));
  // Each project's block under its own path, in the set's order.
  const Lines shown = SplitLines(w.dialog->logView()->Text().toStdString());
  const auto first = std::find(shown.begin(), shown.end(), save.file("Hills_z12.vexa"));
  const auto second = std::find(shown.begin(), shown.end(), save.file("Hills_z13.vexa"));
  EXPECT_EQ(first, shown.begin());
  ASSERT_NE(second, shown.end());
  EXPECT_NE(std::find(first, second, RefreshSummaryLine(Counts(3, 1))), second);
  EXPECT_NE(std::find(second, shown.end(), RefreshSummaryLine(Counts(12, 0))), shown.end());
}

TEST(RefreshDialog, StopEndsTheRefreshAndLeavesTheTilesItDidNotAskAsTheyWere) {
  WorkerFixture fx;
  fx.StoreRange(kMinX, kMaxX, kMinY, kMaxY, kZoom);
  // Each tile at once for the download, slowly for the refresh.
  fx.StartServer("* first=1\n* delay=3000\n");
  MakeProject(fx.BaseUrl(), fx.save.path(), "Slow", kZoom, kMinX, kMaxX, kMinY, kMaxY, 1);
  std::map<Place, FileMark> marks;
  for (int x = kMinX; x <= kMaxX; ++x)
    for (int y = kMinY; y <= kMaxY; ++y) marks[{x, y}] = MarkOf(TileFileName(fx.save.file("Slow/"), x, y));
  const size_t asked = fx.RequestedKeys().size();

  Window w;
  w.dialog->Open(fx.save.file("Slow.vexa"));
  QTest::mouseClick(w.dialog->startButton(), Qt::LeftButton);
  EXPECT_TRUE(w.dialog->Running());
  EXPECT_TRUE(w.dialog->stopButton()->isEnabled());
  EXPECT_FALSE(w.dialog->startButton()->isEnabled());
  EXPECT_FALSE(w.dialog->ageEdit()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return fx.RequestedKeys().size() > asked; }, 30000));
  // How far it is, while the first answer is awaited.
  const std::string underWay = "更新中: " + fx.save.file("Slow.vexa") + ": 0 / 12";
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.Result() == underWay; }, 5000)) << w.Result();
  QTest::mouseClick(w.dialog->stopButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.ends == 1; }, 15000));
  EXPECT_FALSE(w.dialog->Running());
  EXPECT_TRUE(w.finished.Tally.Stopped);
  EXPECT_GE(w.finished.Tally.Left, 10);
  EXPECT_EQ(w.Result(), RefreshSummaryLine(w.finished));
  // The service had the same bytes: nothing was written.
  for (const auto& [place, mark] : marks)
    EXPECT_EQ(MarkOf(TileFileName(fx.save.file("Slow/"), place.first, place.second)), mark);
  EXPECT_LE(fx.RequestedKeys().size() - asked, 2u);
}

TEST(RefreshDialog, ClosingTheWindowStopsTheRefresh) {
  WorkerFixture fx;
  fx.StoreRange(kMinX, kMaxX, kMinY, kMaxY, kZoom);
  fx.StartServer("* first=1\n* delay=3000\n");
  MakeProject(fx.BaseUrl(), fx.save.path(), "Shut", kZoom, kMinX, kMaxX, kMinY, kMaxY, 1);
  Window w;
  w.dialog->Open(fx.save.file("Shut.vexa"));
  QTest::mouseClick(w.dialog->startButton(), Qt::LeftButton);
  ASSERT_TRUE(w.dialog->Running());
  QTest::mouseClick(w.dialog->closeButton(), Qt::LeftButton);
  EXPECT_FALSE(w.dialog->Running());
  EXPECT_FALSE(w.dialog->isVisible());
  EXPECT_EQ(w.ends, 1);
  EXPECT_TRUE(w.finished.Tally.Stopped);
}

TEST(RefreshDialog, AServerThatIsDownLeavesEveryTileAndSaysSo) {
  TempDir served, save;
  LayOutXyz(served.path(), kMinX, kMaxX, kMinY, kMaxY, kZoom);
  auto nginx = std::make_unique<NginxProcess>(served.path(), false);
  MakeProject(nginx->Url("/{z}/{x}/{y}.jpg"), save.path(), "Gone", kZoom, kMinX, kMaxX, kMinY, kMaxY, 3);
  std::map<Place, FileMark> marks;
  for (int x = kMinX; x <= kMaxX; ++x)
    for (int y = kMinY; y <= kMaxY; ++y) marks[{x, y}] = MarkOf(TileFileName(save.file("Gone/"), x, y));
  nginx.reset();

  Window w;
  w.dialog->Open(save.file("Gone.vexa"));
  w.Refresh("");
  for (const auto& [place, mark] : marks)
    EXPECT_EQ(MarkOf(TileFileName(save.file("Gone/"), place.first, place.second)), mark);
  EXPECT_EQ(w.finished.Tally.Counts.Unchanged + w.finished.Tally.Counts.Changed, 0);
  ASSERT_FALSE(w.finished.Tally.NoAnswer.empty());
  EXPECT_TRUE(w.finished.Tally.NoAnswer.ends_with(NoAnswerText(NoAnswer::Refused))) << w.finished.Tally.NoAnswer;
  EXPECT_EQ(w.Result(), RefreshSummaryLine(w.finished) + "\n" + w.finished.Tally.NoAnswer);
  EXPECT_EQ(w.seam.messages, Lines{w.finished.Tally.NoAnswer});
}

TEST(RefreshDialog, AFileThatIsNoProjectIsSaidAndNothingRuns) {
  TempDir dir;
  WriteWholeFile(dir.file("Broken.vexaset"), "no set\n");
  Window w;
  w.dialog->Open(dir.file("Broken.vexaset"));
  QTest::mouseClick(w.dialog->startButton(), Qt::LeftButton);
  EXPECT_FALSE(w.dialog->Running());
  ASSERT_EQ(w.seam.messages.size(), 1u);
  EXPECT_TRUE(w.seam.messages[0].starts_with("無法更新: ")) << w.seam.messages[0];
  EXPECT_EQ(w.Result(), w.seam.messages[0]);

  w.dialog->Open(dir.file("Missing.vexa"));
  w.Refresh("");
  ASSERT_EQ(w.seam.messages.size(), 2u);
  EXPECT_TRUE(w.seam.messages[1].starts_with("無法更新: " + dir.file("Missing.vexa") + ": ")) << w.seam.messages[1];
  EXPECT_EQ(w.Result(), w.seam.messages[1]);
}

TEST(RefreshRunText, SaysTheCountsThenWhatEndedOrMissedTheRun) {
  RefreshRun whole;
  whole.Projects = whole.Refreshed = 1;
  whole.Total = Counts(5, 2);
  RefreshRun gone = whole;
  gone.Total.Tally.NoAnswer = "no answer";
  RefreshRun setCut;  // the second of three projects stopped: the third never reached
  setCut.Projects = 3;
  setCut.Refreshed = 2;
  setCut.Total = Counts(7, 0);
  setCut.Total.Tally.Stopped = true;
  RefreshRun unreadable;  // one project could not be refreshed, the other could
  unreadable.Projects = 2;
  unreadable.Refreshed = 1;
  unreadable.Problems = {"/a/B.vexa: busy"};
  RefreshRun nothing;  // the only project could not be refreshed: no counts to give
  nothing.Projects = 1;
  nothing.Problems = {"/a/C.vexa: gone"};
  const struct {
    const RefreshRun& run;
    std::string says;
  } cases[] = {
      {whole, RefreshSummaryLine(whole.Total)},
      {gone, RefreshSummaryLine(gone.Total) + "\nno answer"},
      {setCut, RefreshSummaryLine(setCut.Total) + "\n另有 1 個專案未更新."},
      {unreadable, RefreshSummaryLine(RefreshResult{}) + "\n無法更新: /a/B.vexa: busy"},
      {nothing, "無法更新: /a/C.vexa: gone"},
  };
  for (const auto& c : cases) EXPECT_EQ(RefreshRunText(c.run), c.says);
}

}  // namespace
