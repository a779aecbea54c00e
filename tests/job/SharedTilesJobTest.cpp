// Two overlapping projects of one source in one folder, run by the job controller against
// the tile service: the second asks only for what the first does not hold.
#include "JobTestSupport.h"
#include "TempDir.h"
#include "TileArea.h"
#include "TileServerProcess.h"

#include "facts/TileFactsStore.h"
#include "job/JobController.h"
#include "platform/TextFile.h"
#include "tiles/TileAddress.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <set>

using namespace quorvane;

namespace {

using namespace jobtest;
namespace fs = std::filesystem;
using Place = std::pair<int, int>;

constexpr int kZoom = 7;

JobFields FieldsFor(const TempDir& save, const std::string& name, int minX, int maxX, int minY, int maxY,
                    int zoom = kZoom) {
  const TileArea a = AreaOfTiles(minX, maxX, minY, maxY, zoom);
  return {a.Left, a.Right, a.Top, a.Bottom, std::to_string(zoom), "3", save.path(), name};
}

void RunOnce(JobController& c) {
  c.Press();
  ASSERT_TRUE(WaitUntil([&] { return c.state() == JobController::State::Idle; }, 120000));
}

std::set<Place> Asked(const std::vector<ReceivedRequest>& requests, size_t from = 0) {
  std::set<Place> asked;
  for (size_t i = from; i < requests.size(); ++i)
    if (const auto t = ParseTileKey(requests[i].key)) asked.insert({t->X, t->Y});
  return asked;
}

std::set<Place> PlacesOf(int minX, int maxX, int minY, int maxY) {
  std::set<Place> places;
  for (int x = minX; x <= maxX; ++x)
    for (int y = minY; y <= maxY; ++y) places.insert({x, y});
  return places;
}

long CountOf(const std::string& text, const std::string& part) {
  long n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A settings file that turns the sharing off.
std::string NotSharing(const TempDir& dir) {
  WriteWholeFile(dir.file("config.ini"), "[IniParas]\r\nShareTiles=0\r\n");
  return dir.file("config.ini");
}

struct Fixture {
  TileServerProcess server;
  TempDir save;
  AppSettings s;
  RecordingView view;
  Fixture() { s.SV = server.baseUrl(); }

  // Project A of x 20..23, y 40..42 (12 tiles), downloaded.
  void DownloadA() {
    JobController c(s, view, 50);
    view.fields = FieldsFor(save, "A.vexa", 20, 23, 40, 42);
    RunOnce(c);
    ASSERT_EQ(c.LastRun().Counts.Stored, 12);
    // What B's job looks A's tiles up in.
    ASSERT_TRUE(fs::exists(save.file("A.tiles.sqlite")));
  }
};

TEST(SharedTilesJob, TheSecondProjectAsksOnlyForTheTilesTheFirstDoesNotHold) {
  Fixture f;
  f.DownloadA();
  const size_t before = f.server.requests().size();

  // B: x 22..25, y 40..42; columns 22 and 23 (6 tiles) are A's.
  JobController c(f.s, f.view, 50);
  f.view.fields = FieldsFor(f.save, "B.vexa", 22, 25, 40, 42);
  RunOnce(c);
  EXPECT_EQ(Asked(f.server.requests(), before), PlacesOf(24, 25, 40, 42));
  EXPECT_EQ(f.server.requests().size(), before + 6);
  EXPECT_EQ(c.LastRun().Counts.Stored, 12);
  EXPECT_EQ(c.LastRun().Counts.Linked, 6);
  EXPECT_EQ(c.LastRun().Left, 0);
  EXPECT_NE(RunSummaryLine(c.LastRun()).find("本次: 儲存 12 張 (其中從其他專案取得 6 張), "), std::string::npos) << RunSummaryLine(c.LastRun());
  ASSERT_FALSE(f.view.messages.empty());
  EXPECT_NE(f.view.messages.back().find("從其他專案取得 6 張"), std::string::npos) << f.view.messages.back();

  // Every tile of B is the service's; the shared ones are A's files under a second name.
  TempDir reference;
  TempDir config;
  {
    AppSettings alone = f.s;
    alone.SettingsPath = NotSharing(config);
    RecordingView v;
    JobController r(alone, v, 50);
    v.fields = FieldsFor(reference, "R.vexa", 22, 25, 40, 42);
    RunOnce(r);
    ASSERT_EQ(r.LastRun().Counts.Stored, 12);
  }
  for (const auto& [x, y] : PlacesOf(22, 25, 40, 42)) {
    SCOPED_TRACE(std::to_string(x) + "_" + std::to_string(y));
    const std::string b = TileFileName(f.save.file("B/"), x, y);
    EXPECT_EQ(ReadFileBytes(b), ReadFileBytes(TileFileName(reference.file("R/"), x, y)));
    const bool shared = x <= 23;
    EXPECT_EQ(Inode(b) == Inode(TileFileName(f.save.file("A/"), x, y)), shared);
  }

  // B's database holds every tile of B; a shared one with A's facts, its age A's fetch.
  {
    auto a = TileFactsStore::Open(f.save.file("A.tiles.sqlite"), TileFactsStore::Mode::ReadOnly);
    auto b = TileFactsStore::Open(f.save.file("B.tiles.sqlite"), TileFactsStore::Mode::ReadOnly);
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_EQ((*b)->Count(), 12);
    for (const auto& [x, y] : PlacesOf(22, 23, 40, 42)) {
      const auto mine = (*b)->Get(x, y);
      const auto theirs = (*a)->Get(x, y);
      ASSERT_TRUE(mine.has_value() && theirs.has_value());
      EXPECT_EQ(*mine, *theirs);
    }
  }

  // The log names the donor and each tile taken from it.
  const std::string log = ReadFileBytes(f.save.file("B_log.txt"));
  EXPECT_EQ(CountOf(log, "從其他專案取得相同的圖塊: A.vexa\r\n"), 1);
  EXPECT_EQ(CountOf(log, "  ->從其他專案取得\r\n"), 6);
  EXPECT_EQ(CountOf(log, "  ->ok!\r\n"), 6);
  EXPECT_NE(log.find("file=22-40.jpg  ->從其他專案取得\r\n"), std::string::npos);

  // A's tile replaced afterwards (a refresh, a repair): B's keeps its bytes.
  const std::string aTile = TileFileName(f.save.file("A/"), 22, 41);
  const std::string bTile = TileFileName(f.save.file("B/"), 22, 41);
  const std::string was = ReadFileBytes(bTile);
  ASSERT_TRUE(StoreFile(aTile, "other bytes", true));
  EXPECT_EQ(ReadFileBytes(bTile), was);
  EXPECT_NE(Inode(aTile), Inode(bTile));
}

TEST(SharedTilesJob, OptedOutAnotherSourceOrAnotherZoomAsksForEveryTile) {
  TileServerProcess other;
  const struct {
    const char* what;
    bool share;
    bool otherSource;
    int zoom;
  } cases[] = {
      {"opted out", false, false, kZoom},
      {"another source", true, true, kZoom},
      {"another zoom", true, false, kZoom + 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Fixture f;
    f.DownloadA();
    AppSettings s = f.s;
    TempDir config;
    // Read at every Download, as the pause is.
    if (!k.share) s.SettingsPath = NotSharing(config);
    if (k.otherSource) s.SV = other.baseUrl();
    TileServerProcess& asked = k.otherSource ? other : f.server;
    const size_t before = asked.requests().size();
    JobController c(s, f.view, 50);
    // At the other zoom the same columns and rows: other tiles of the world, never A's.
    f.view.fields = FieldsFor(f.save, "B.vexa", 22, 25, 40, 42, k.zoom);
    RunOnce(c);
    EXPECT_EQ(asked.requests().size(), before + 12);
    EXPECT_EQ(c.LastRun().Counts.Stored, 12);
    EXPECT_EQ(c.LastRun().Counts.Linked, 0);
    EXPECT_EQ(RunSummaryLine(c.LastRun()).find("從其他專案取得"), std::string::npos);
    EXPECT_NE(Inode(TileFileName(f.save.file("B/"), 22, 40)), Inode(TileFileName(f.save.file("A/"), 22, 40)));
  }
}

// The days in the settings bound a donor's tiles: A's fetched two days ago are too old for a
// limit of one day and are fetched again; with no limit (0) they are taken.
TEST(SharedTilesJob, TheSettingsDaysBoundTheAgeOfTheTilesTaken) {
  for (const int days : {1, 0}) {
    SCOPED_TRACE(days);
    Fixture f;
    f.DownloadA();
    {
      auto a = TileFactsStore::Open(f.save.file("A.tiles.sqlite"), TileFactsStore::Mode::ReadWrite);
      ASSERT_TRUE(a.has_value());
      std::vector<TileFactsRow> rows = (*a)->Page(-1, -1, 100);
      ASSERT_EQ(rows.size(), 12u);
      for (TileFactsRow& r : rows) r.Facts.Fetched -= 2 * 86400;
      (*a)->Put(rows);
    }
    TempDir config;
    WriteWholeFile(config.file("config.ini"), "[IniParas]\r\nShareMaxAgeDays=" + std::to_string(days) + "\r\n");
    AppSettings s = f.s;
    s.SettingsPath = config.file("config.ini");
    const size_t before = f.server.requests().size();
    JobController c(s, f.view, 50);
    f.view.fields = FieldsFor(f.save, "B.vexa", 22, 25, 40, 42);
    RunOnce(c);
    EXPECT_EQ(f.server.requests().size(), before + (days == 1 ? 12 : 6));
    EXPECT_EQ(c.LastRun().Counts.Linked, days == 1 ? 0 : 6);
  }
}

// A's files spoiled under rows that describe them (as anyone who may write in the folder
// can): a hard link to a file of the machine under a row without a hash from the far
// future, and A's own picture cut short under a row of its bytes. B fetches those two from
// the source and takes the other ten from A.
TEST(SharedTilesJob, ADonorFileThatIsNoWholePictureIsFetchedInstead) {
  Fixture f;
  f.DownloadA();
  const std::string foreign = f.save.file("foreign.txt");
  WriteWholeFile(foreign, "not a tile: any file of the machine a link can name\n");
  const std::string linked = TileFileName(f.save.file("A/"), 20, 40), cut = TileFileName(f.save.file("A/"), 21, 41);
  const std::string cutBytes = ReadFileBytes(cut).substr(0, 200);
  fs::remove(linked);
  fs::create_hard_link(foreign, linked);
  ASSERT_TRUE(StoreFile(cut, cutBytes, true));
  {
    auto a = TileFactsStore::Open(f.save.file("A.tiles.sqlite"), TileFactsStore::Mode::ReadWrite);
    ASSERT_TRUE(a.has_value());
    TileFacts far;
    far.Fetched = std::time(nullptr) + 100LL * 365 * 86400;
    far.Size = (long long)fs::file_size(foreign);
    TileFacts shorter;
    shorter.Fetched = std::time(nullptr);
    shorter.Size = (long long)cutBytes.size();
    shorter.Hash = ContentHash(cutBytes);
    (*a)->Put({{20, 40, far}, {21, 41, shorter}});
  }
  const size_t before = f.server.requests().size();
  JobController c(f.s, f.view, 50);
  f.view.fields = FieldsFor(f.save, "B.vexa", 20, 23, 40, 42);
  RunOnce(c);
  EXPECT_EQ(Asked(f.server.requests(), before), (std::set<Place>{{20, 40}, {21, 41}}));
  EXPECT_EQ(c.LastRun().Counts.Stored, 12);
  EXPECT_EQ(c.LastRun().Counts.Linked, 10);
  for (const auto& [x, y] : std::set<Place>{{20, 40}, {21, 41}}) {
    const std::string b = TileFileName(f.save.file("B/"), x, y);
    EXPECT_NE(Inode(b), Inode(TileFileName(f.save.file("A/"), x, y)));
    const std::string bytes = ReadFileBytes(b);
    EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_GT(bytes.size(), cutBytes.size());
  }
}

}  // namespace
