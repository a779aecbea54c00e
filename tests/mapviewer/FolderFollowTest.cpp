// Following a project's tile folder: the watch tells which files changed (and when the
// folder is made), the states count each tile once whether the scan, a follow or both saw
// it, and a range without per-tile states is scanned again.
#include "FolderWatch.h"
#include "MapScene.h"
#include "ProjectState.h"
#include "TempDir.h"
#include "ViewerImages.h"

#include "project/ProjectFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <set>

using namespace quorvane;

namespace {

namespace fs = std::filesystem;
constexpr int kWait = 30000;

struct Watched {
  explicit Watched(const std::string& folder) : watch(folder) {
    watch.onFiles = [this](const std::vector<std::string>& names) {
      files.insert(names.begin(), names.end());
    };
    watch.onAppeared = [this] { ++appeared; };
    watch.onLost = [this] { ++lost; };
  }
  FolderWatch watch;
  std::set<std::string> files;
  int appeared = 0, lost = 0;
};

TEST(ViewerFolderWatch, TellsTheFilesThatChangedAndWhenTheFolderIsMade) {
  TempDir dir;
  const std::string folder = dir.file("a/b/Tiles/");
  Watched w(folder);
  EXPECT_FALSE(w.watch.Watching());
  // Made a level at a time: the watch goes down with it.
  fs::create_directories(dir.file("a/b"));
  QTest::qWait(1);
  fs::create_directories(folder);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.appeared == 1; }, kWait));
  EXPECT_TRUE(w.watch.Watching());

  WriteWholeFile(folder + "1_2.jpg", "written in place");  // made, then closed
  WriteWholeFile(dir.file("elsewhere.jpg"), "moved in");
  fs::rename(dir.file("elsewhere.jpg"), folder + "3_4.jpg");
  fs::create_directories(folder + ".part");
  WriteWholeFile(folder + ".part/5_6.jpg", "not yet a tile");  // below: not the folder's
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return w.files.count("1_2.jpg") && w.files.count("3_4.jpg"); }, kWait));
  fs::remove(folder + "1_2.jpg");
  w.files.clear();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.files.count("1_2.jpg") == 1; }, kWait));
  EXPECT_EQ(w.files.count("5_6.jpg"), 0u);

  // The folder goes: nothing it told holds; the parent is watched for a new one.
  fs::remove_all(folder);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.lost >= 1; }, kWait));
  EXPECT_FALSE(w.watch.Watching());
  fs::create_directories(folder);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.appeared == 2; }, kWait));
  EXPECT_TRUE(w.watch.Watching());
}

// Each change is counted once under the tile's latest state, whichever of the scan and the
// follow saw the file first; a removed tile is missing again.
TEST(ViewerProjectState, FollowedFilesCountOnceUnderTheirLatestState) {
  TempDir dir;
  const std::string blank = BlankBytes();
  WriteWholeFile(dir.file("10_20.jpg"), JpegTile(10, 20, 13));
  ProjectState s(dir.path(), {10, 12, 20, 21}, blank);
  s.StartScan();
  s.WaitForScan();
  ASSERT_EQ(s.Counts().Tally.Stored, 1);
  struct Step {
    const char* what;
    std::function<void()> change;
    std::string name;
    long long stored, blank, missing;
    int x, y;
    TileState state;
  };
  const Step steps[] = {
      {"a new tile", [&] { WriteWholeFile(dir.file("11_20.jpg"), JpegTile(11, 20, 13)); },
       "11_20.jpg", 2, 0, 4, 11, 20, TileState::Stored},
      {"the same told twice", [] {}, "11_20.jpg", 2, 0, 4, 11, 20, TileState::Stored},
      {"one the scan saw", [] {}, "10_20.jpg", 2, 0, 4, 10, 20, TileState::Stored},
      {"a blank one", [&] { WriteWholeFile(dir.file("12_21.jpg"), blank); }, "12_21.jpg", 2, 1, 3,
       12, 21, TileState::Blank},
      {"the blank one fetched again",
       [&] { WriteWholeFile(dir.file("12_21.jpg"), JpegTile(12, 21, 13)); }, "12_21.jpg", 3, 0, 3,
       12, 21, TileState::Stored},
      {"one removed", [&] { fs::remove(dir.file("10_20.jpg")); }, "10_20.jpg", 2, 0, 4, 10, 20,
       TileState::Missing},
      {"a removed one told again", [] {}, "10_20.jpg", 2, 0, 4, 10, 20, TileState::Missing},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_TRUE(s.Follow(step.name));
    const StateCounts c = s.Counts();
    EXPECT_EQ(c.Tally.Stored, step.stored);
    EXPECT_EQ(c.Tally.Blank, step.blank);
    EXPECT_EQ(c.Tally.Missing, step.missing);
    EXPECT_EQ(s.StateOf(step.x, step.y), step.state);
  }
  // Not the project's: not followed.
  for (const char* name : {"13_20.jpg", "x.jpg", "11_20.jpg.part"})
    EXPECT_FALSE(s.Follow(name)) << name;
  // The overview shows what was followed once it is built again.
  const uint64_t version = s.Version();
  s.UpdateOverview();
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.Version() > version; }, kWait));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto ov = s.Overview();
        return !ov->Levels.empty() &&
               ov->Levels[0].Image.pixel(2, 0) == ProjectState::ColourOf(TileState::Stored);
      },
      kWait));
  EXPECT_EQ(s.Overview()->Levels[0].Image.pixel(0, 1), ProjectState::ColourOf(TileState::Missing));
}

// Above the per-tile states a tile stored later is counted by a new scan of the folder.
TEST(ViewerFollow, AHugeProjectIsScannedAgainWhenItsFolderChanges) {
  TempDir dir;
  WriteWholeFile(dir.file("blank.jpg"), BlankBytes());
  const TileRange range{0, 8191, 0, 4095};  // 2^25 tiles, above kMaxGridTiles
  ASSERT_GT(range.Count(), ProjectState::kMaxGridTiles);
  const std::string project = dir.file("Huge.vexa");
  WriteNewProjectFile(project, {"1", "2", "3", "0", "13", "1", dir.path(), "Huge.vexa"}, 13, range,
                      1);
  fs::create_directories(dir.file("Huge"));
  AppSettings settings;
  settings.SV = "http://127.0.0.1:9/kh?t=";
  MapScene scene(settings, dir.file("blank.jpg"), MapScene::Options());
  ASSERT_TRUE(scene.OpenProject(project));
  ASSERT_TRUE(QTest::qWaitFor([&] { return scene.TileStates()->ScanComplete(); }, kWait));
  EXPECT_EQ(scene.TileStates()->Counts().Tally.Stored, 0);
  WriteWholeFile(TileFileName(dir.file("Huge/"), 100, 200), JpegTile(100, 200, 13));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return scene.TileStates()->ScanComplete() && scene.TileStates()->Counts().Tally.Stored == 1;
      },
      MapScene::kRescanEveryMs + kWait));
}

}  // namespace
