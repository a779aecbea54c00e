// A job, a resumed job, a filling run and a repair keep the facts of every tile they store
// in the project's tile database, and none for a blank picture.
#include "JobTestSupport.h"
#include "NginxProcess.h"
#include "TempDir.h"
#include "TileArea.h"
#include "WholePictures.h"
#include "WorkerFixture.h"

#include "facts/TileFactsStore.h"
#include "job/JobController.h"
#include "project/KeptSource.h"
#include "upkeep/ProjectRepair.h"
#include "platform/HttpDate.h"
#include "platform/TextFile.h"
#include "tiles/TileAddress.h"
#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <filesystem>
#include <set>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>

using namespace quorvane;

namespace {

using namespace jobtest;
namespace fs = std::filesystem;
using Place = std::pair<int, int>;

constexpr int kZoom = 9;

JobFields FieldsFor(const TempDir& save, const std::string& name, int minX, int maxX, int minY, int maxY,
                    int threads) {
  const TileArea a = AreaOfTiles(minX, maxX, minY, maxY, kZoom);
  return {a.Left, a.Right, a.Top, a.Bottom, std::to_string(kZoom), std::to_string(threads), save.path(), name};
}

void RunOnce(JobController& c) {
  c.Press();
  ASSERT_TRUE(WaitUntil([&] { return c.state() == JobController::State::Idle; }, 120000));
}

std::vector<TileFactsRow> AllRows(TileFactsStore& s) {
  std::vector<TileFactsRow> all;
  int ax = INT_MIN, ay = INT_MIN;
  for (;;) {
    const auto page = s.Page(ax, ay, 500);
    if (page.empty()) return all;
    all.insert(all.end(), page.begin(), page.end());
    ax = page.back().X;
    ay = page.back().Y;
  }
}

std::unique_ptr<TileFactsStore> OpenFacts(const std::string& path) {
  Result<std::unique_ptr<TileFactsStore>> s = TileFactsStore::Open(path, TileFactsStore::Mode::ReadOnly);
  EXPECT_TRUE(bool(s)) << (s ? "" : s.error().Message);
  return s ? std::move(*s) : nullptr;
}

// Every row names a whole tile of the folder whose size and hash it gives, fetched within
// [from, to]; answers the places with rows.
std::set<Place> ExpectRowsMatchFiles(const std::string& factsPath, const std::string& folder, long long from,
                                     long long to) {
  std::set<Place> places;
  auto s = OpenFacts(factsPath);
  if (!s) return places;
  const std::string blank = ReadFileBytes(BlankTilePath());
  for (const TileFactsRow& r : AllRows(*s)) {
    const std::string file = TileFileName(folder, r.X, r.Y);
    EXPECT_TRUE(FileExists(file)) << file;
    if (!FileExists(file)) continue;
    const std::string bytes = ReadFileBytes(file);
    EXPECT_FALSE(bytes == blank) << file << " holds the blank picture";
    EXPECT_EQ(r.Facts.Size, (long long)bytes.size()) << file;
    EXPECT_EQ(r.Facts.Hash, ContentHash(bytes)) << file;
    EXPECT_GE(r.Facts.Fetched, from) << file;
    EXPECT_LE(r.Facts.Fetched, to) << file;
    places.insert({r.X, r.Y});
  }
  return places;
}

TEST(JobFacts, EveryStoredTileHasItsFactsAndABlankPictureNone) {
  WorkerFixture fx;
  // 5 x 4 tiles, two of which the service does not have: blank pictures stand in for them.
  fx.StoreRange(100, 104, 200, 203, kZoom);
  const std::set<Place> absent = {{101, 201}, {104, 203}};
  for (const Place& p : absent) fs::remove(fx.served.file("tiles/" + TileKey({kZoom, p.first, p.second}) + ".jpg"));
  fx.StartServer();
  AppSettings s;
  s.SV = fx.BaseUrl();
  RecordingView view;
  view.fields = FieldsFor(fx.save, "Facts.vexa", 100, 104, 200, 203, 3);
  JobController c(s, view, 50);
  const long long from = std::time(nullptr);
  RunOnce(c);
  const long long to = std::time(nullptr);
  ASSERT_EQ(c.LastRun().Counts.Stored, 18);
  ASSERT_EQ(c.LastRun().Counts.Blanked, 2);

  const std::string factsPath = fx.save.file("Facts.tiles.sqlite");
  const std::set<Place> rows = ExpectRowsMatchFiles(factsPath, fx.save.file("Facts/"), from, to);
  EXPECT_EQ(rows.size(), 18u);
  for (const Place& p : absent) EXPECT_FALSE(rows.count(p)) << p.first << "," << p.second;
  auto store = OpenFacts(factsPath);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Meta(kFactsZoomKey), std::to_string(kZoom));
  EXPECT_EQ(store->Meta(kFactsSourceKey), fx.BaseUrl());
  // The tile service sends no validators.
  const auto one = store->Get(100, 200);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->ETag, "");
  EXPECT_EQ(one->LastModified, 0);
  store.reset();
  for (const std::string& line : c.Log().Lines()) EXPECT_EQ(line.find("圖塊資料庫"), std::string::npos) << line;

  // The service has them now: the next Download fills the blank places, and their facts come.
  for (const Place& p : absent) fx.StoreTile(p.first, p.second, kZoom);
  const long long later = std::time(nullptr);
  RunOnce(c);
  ASSERT_TRUE(c.Filling());
  ASSERT_EQ(c.LastRun().Counts.Stored, 2);
  const std::set<Place> all = ExpectRowsMatchFiles(factsPath, fx.save.file("Facts/"), from, std::time(nullptr));
  EXPECT_EQ(all.size(), 20u);
  auto again = OpenFacts(factsPath);
  for (const Place& p : absent) EXPECT_GE(again->Get(p.first, p.second)->Fetched, later);
  again.reset();

  // A tile deleted by hand that the service no longer has: the blank picture takes its
  // place, and its facts go with the tile.
  fs::remove(TileFileName(fx.save.file("Facts/"), 102, 202));
  fs::remove(fx.served.file("tiles/" + TileKey({kZoom, 102, 202}) + ".jpg"));
  RunOnce(c);
  ASSERT_EQ(c.LastRun().Counts.Blanked, 1);
  const std::set<Place> last = ExpectRowsMatchFiles(factsPath, fx.save.file("Facts/"), from, std::time(nullptr));
  EXPECT_EQ(last.size(), 19u);
  EXPECT_FALSE(last.count({102, 202}));
}

TEST(JobFacts, AStoppedJobKeepsTheFactsOfWhatItStoredAndItsResumeAddsTheRest) {
  WorkerFixture fx;
  fx.StoreRange(100, 109, 200, 209, kZoom);  // 100 tiles
  fx.StartServer("* delay=20\n");
  AppSettings s;
  s.SV = fx.BaseUrl();
  RecordingView view;
  view.fields = FieldsFor(fx.save, "Stopped.vexa", 100, 109, 200, 209, 2);
  JobController c(s, view, 50);
  const long long from = std::time(nullptr);
  c.Press();
  ASSERT_TRUE(WaitUntil([&] { return c.TilesDone() >= 20; }, 60000));
  c.Press();  // Stop
  ASSERT_TRUE(WaitUntil([&] { return c.state() == JobController::State::Idle; }, 60000));
  ASSERT_TRUE(c.LastRun().Stopped);
  const std::string factsPath = fx.save.file("Stopped.tiles.sqlite");
  const std::string folder = fx.save.file("Stopped/");
  const std::set<Place> first = ExpectRowsMatchFiles(factsPath, folder, from, std::time(nullptr));
  // The finish wrote the last batch: every tile stored has its facts.
  EXPECT_EQ((long long)first.size(), c.LastRun().Counts.Stored);
  ASSERT_LT(first.size(), 100u);

  RunOnce(c);
  ASSERT_TRUE(c.Resumed());
  const std::set<Place> all = ExpectRowsMatchFiles(factsPath, folder, from, std::time(nullptr));
  EXPECT_EQ(all.size(), 100u);
}

// nginx serves a folder with its own ETag and Last-Modified: the facts hold them as sent.
TEST(JobFacts, TheServersValidatorsAreKept) {
  TempDir root, save;
  std::map<Place, std::string> served;
  for (int x = 300; x <= 303; ++x)
    for (int y = 100; y <= 102; ++y) {
      const std::string name = root.path() + std::to_string(kZoom) + "/" + std::to_string(x) + "/" +
                               std::to_string((1 << kZoom) - 1 - y) + ".jpg";
      fs::create_directories(fs::path(name).parent_path());
      WriteWholeFile(name, TaggedJpeg("tile " + std::to_string(x) + "," + std::to_string(y) + std::string(size_t(x + y), 'p')));
      // Distinct modification times, so that each validator is the file's own.
      const long long t = 1600000000LL + x * 1000 + y;
      struct timespec times[2] = {{t, 0}, {t, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
      served[{x, y}] = name;
    }
  NginxProcess nginx(root.path(), false);
  AppSettings s;
  s.SV = nginx.Url("/{z}/{x}/{y}.jpg");
  RecordingView view;
  view.fields = FieldsFor(save, "Nginx.vexa", 300, 303, 100, 102, 4);
  JobController c(s, view, 50);
  RunOnce(c);
  ASSERT_EQ(c.LastRun().Counts.Stored, 12);
  auto store = OpenFacts(save.file("Nginx.tiles.sqlite"));
  ASSERT_TRUE(store);
  ASSERT_EQ(store->Count(), 12);
  for (const auto& [place, name] : served) {
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    char etag[64];
    std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", (unsigned long long)st.st_mtime,
                  (unsigned long long)st.st_size);
    const auto f = store->Get(place.first, place.second);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->ETag, etag);
    EXPECT_EQ(f->LastModified, (long long)st.st_mtime);
    EXPECT_EQ(f->Size, (long long)st.st_size);
    EXPECT_EQ(f->Hash, ContentHash(ReadFileBytes(name)));
  }
}

// A database that cannot be made (its name taken by a folder): one line in the log, and the
// job fetches and completes as ever.
TEST(JobFacts, ADatabaseThatCannotBeOpenedLeavesTheJobAsItWas) {
  WorkerFixture fx;
  fx.StoreRange(100, 102, 200, 201, kZoom);
  fx.StartServer();
  fs::create_directories(fx.save.file("NoFacts.tiles.sqlite/inside"));
  AppSettings s;
  s.SV = fx.BaseUrl();
  RecordingView view;
  view.fields = FieldsFor(fx.save, "NoFacts.vexa", 100, 102, 200, 201, 2);
  JobController c(s, view, 50);
  RunOnce(c);
  EXPECT_EQ(c.LastRun().Counts.Stored, 6);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0], kJobDone);
  long said = 0;
  for (const std::string& line : c.Log().Lines()) said += line.rfind("圖塊資料庫無法寫入, 圖塊照常下載: ", 0) == 0;
  EXPECT_EQ(said, 1);
  EXPECT_TRUE(fs::is_directory(fx.save.file("NoFacts.tiles.sqlite")));
}

TEST(RepairFacts, TilesARepairFetchesGetTheirFacts) {
  WorkerFixture fx;
  fx.StoreRange(100, 103, 200, 202, kZoom);
  fx.StartServer();
  AppSettings s;
  s.SV = fx.BaseUrl();
  RecordingView view;
  view.fields = FieldsFor(fx.save, "Mend.vexa", 100, 103, 200, 202, 2);
  {
    JobController c(s, view, 50);
    RunOnce(c);
  }
  const std::string factsPath = fx.save.file("Mend.tiles.sqlite");
  const std::string folder = fx.save.file("Mend/");
  // Two tiles lost with their facts (an older program's project), one cut short.
  fs::remove(factsPath);
  fs::remove(TileFileName(folder, 100, 200));
  fs::remove(TileFileName(folder, 103, 202));
  WriteWholeFile(TileFileName(folder, 101, 201), "\xFF\xD8\xFF cut");
  const long long from = std::time(nullptr);
  const std::string project = fx.save.file("Mend.vexa");
  const Result<RepairResult> r = RepairProject(project, ProjectWorkerConfig(project, s), nullptr, {});
  ASSERT_TRUE(bool(r)) << r.error().Message;
  ASSERT_EQ(r->Tally.Counts.Stored, 3);
  const std::set<Place> rows = ExpectRowsMatchFiles(factsPath, folder, from, std::time(nullptr));
  EXPECT_EQ(rows, (std::set<Place>{{100, 200}, {101, 201}, {103, 202}}));
}

}  // namespace
