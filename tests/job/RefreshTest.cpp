// The refresh of a project against nginx serving a tile folder: every stored tile asked
// again with the validators nginx gave, only the tiles changed on the server written, the
// others left as they were (inode and time), the facts renewed; an age asks only the older
// tiles; a server that is down, a tile it no longer has, a server without validators and a
// stop all leave every file whole.
#include "FileMark.h"
#include "JobTestSupport.h"
#include "ServedTiles.h"
#include "TempDir.h"
#include "ChildProcess.h"
#include "TileArea.h"
#include "TileServerProcess.h"

#include "facts/TileFactsStore.h"
#include "job/JobController.h"
#include "project/JobNames.h"
#include "upkeep/ProjectFactsScan.h"
#include "upkeep/ProjectRefresh.h"
#include "upkeep/RefreshFeed.h"
#include "facts/TileFactsWriter.h"
#include "project/KeptSource.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <signal.h>
#include <thread>

using namespace quorvane;

namespace {

using namespace jobtest;
namespace fs = std::filesystem;
using Place = std::pair<int, int>;

constexpr int kZoom = 10;
const TileRange kRange{500, 519, 300, 309};  // 200 tiles
const std::set<Place> kChanged{{500, 300}, {503, 305}, {507, 309}, {510, 301}, {514, 304}, {518, 307}, {519, 309}};

std::vector<Place> AllPlaces(const TileRange& r) {
  std::vector<Place> places;
  for (int x = r.MinX; x <= r.MaxX; ++x)
    for (int y = r.MinY; y <= r.MaxY; ++y) places.push_back({x, y});
  return places;
}

// A project of the served tiles, downloaded by a job as the window runs it.
struct ServedProject {
  explicit ServedProject(const std::string& serverConf = "", const TileRange& range = kRange,
                         const std::string& credentials = "")
      : served(kZoom, range, serverConf), range(range) {
    settings.SV = served.Address();
    if (!credentials.empty()) settings.SV.insert(settings.SV.find("://") + 3, credentials + "@");
    RecordingView view;
    const TileArea a = AreaOfTiles(range.MinX, range.MaxX, range.MinY, range.MaxY, kZoom);
    view.fields = {a.Left, a.Right, a.Top, a.Bottom, std::to_string(kZoom), "4", save.path(), "Fresh.vexa"};
    JobController controller(settings, view, 50);
    controller.Press();
    EXPECT_TRUE(WaitUntil([&] { return controller.state() == JobController::State::Idle; }, 60000));
    for (const Place& p : AllPlaces(range))
      EXPECT_EQ(ReadFileBytes(Tile(p.first, p.second)), served.Bytes(p.first, p.second)) << p.first << "_" << p.second;
    downloaded = served.Requests().size();
  }
  std::string Tile(int x, int y) const { return TileFileName(save.file("Fresh/"), x, y); }
  std::string Project() const { return save.file("Fresh.vexa"); }
  std::string FactsPath() const { return save.file(std::string("Fresh") + kFactsSuffix); }
  std::map<Place, FileMark> Marks() const {
    std::map<Place, FileMark> marks;
    for (const Place& p : AllPlaces(range)) marks[p] = MarkOf(Tile(p.first, p.second));
    return marks;
  }
  std::map<Place, std::string> Files() const {
    std::map<Place, std::string> files;
    for (const Place& p : AllPlaces(range)) files[p] = ReadFileBytes(Tile(p.first, p.second));
    return files;
  }
  std::unique_ptr<TileFactsStore> Store() const {
    auto store = TileFactsStore::Open(FactsPath(), TileFactsStore::Mode::ReadWrite);
    EXPECT_TRUE(store.has_value()) << (store ? "" : store.error().Message);
    return store ? std::move(*store) : nullptr;
  }
  Result<RefreshResult> Refresh(const RefreshOptions& options = {}, const std::atomic<bool>* stop = nullptr) {
    lines.clear();
    return RefreshProject(Project(), ProjectWorkerConfig(Project(), settings), options, stop,
                          [this](const std::string& line) {
                            std::lock_guard<std::mutex> lock(linesMutex);
                            lines.push_back(line);
                          });
  }
  // The requests since the download.
  std::vector<LoggedRequest> Asked() const {
    const std::vector<LoggedRequest> all = served.Requests();
    return {all.begin() + std::min(downloaded, all.size()), all.end()};
  }
  size_t CountLines(const std::string& part) const {
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }

  ServedTiles served;
  const TileRange range;
  TempDir save;
  AppSettings settings;
  size_t downloaded = 0;
  std::mutex linesMutex;
  Lines lines;
};

TEST(Refresh, AsksEveryTileWithItsValidatorsAndWritesOnlyTheSevenChanged) {
  ServedProject p;
  {
    // The job kept what nginx said about every tile.
    const auto store = p.Store();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Count(), 200);
    const auto facts = store->Get(505, 305);
    ASSERT_TRUE(facts.has_value());
    EXPECT_FALSE(facts->ETag.empty());
  }
  for (const Place& c : kChanged) p.served.Change(c.first, c.second);
  const std::map<Place, FileMark> before = p.Marks();
  const long long started = (long long)std::time(nullptr);

  const Result<RefreshResult> r = p.Refresh();
  ASSERT_TRUE(r.has_value()) << r.error().Message;
  EXPECT_EQ(r->Found.Stored, 200);
  EXPECT_EQ(r->Found.Asked, 200);
  EXPECT_EQ(r->Tally.Counts.Unchanged, 193);
  EXPECT_EQ(r->Tally.Counts.Changed, 7);
  EXPECT_EQ(r->Tally.Unfetched(), 0);
  EXPECT_EQ(r->Tally.Left, 0);
  EXPECT_TRUE(r->Tally.NoAnswer.empty());
  EXPECT_FALSE(r->Tally.Stopped);

  // nginx's log: one conditional request per tile, 304 for the 193, 200 for exactly the 7.
  const std::vector<LoggedRequest> asked = p.Asked();
  ASSERT_EQ(asked.size(), 200u);
  std::set<std::string> uris, fresh;
  size_t notModified = 0;
  for (const LoggedRequest& q : asked) {
    EXPECT_FALSE(q.IfNoneMatch.empty()) << q.Uri;
    uris.insert(q.Uri);
    if (q.Status == 304) ++notModified;
    else if (q.Status == 200) fresh.insert(q.Uri);
    else ADD_FAILURE() << q.Status << " " << q.Uri;
  }
  EXPECT_EQ(uris.size(), 200u);
  EXPECT_EQ(notModified, 193u);
  std::set<std::string> changedUris;
  for (const Place& c : kChanged) changedUris.insert(p.served.Uri(c.first, c.second));
  EXPECT_EQ(fresh, changedUris);

  // Exactly the 7 files written, with the server's bytes; the others untouched.
  const std::map<Place, FileMark> after = p.Marks();
  for (const Place& place : AllPlaces(kRange)) {
    SCOPED_TRACE(std::to_string(place.first) + "_" + std::to_string(place.second));
    EXPECT_EQ(ReadFileBytes(p.Tile(place.first, place.second)), p.served.Bytes(place.first, place.second));
    if (kChanged.count(place)) EXPECT_NE(after.at(place), before.at(place));
    else EXPECT_EQ(after.at(place), before.at(place));
  }

  // The facts: every tile vouched for now, the 7 with their new hash and ETag.
  const auto store = p.Store();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Count(), 200);
  for (const Place& place : AllPlaces(kRange)) {
    const auto facts = store->Get(place.first, place.second);
    ASSERT_TRUE(facts.has_value());
    EXPECT_GE(facts->Fetched, started);
    const std::string bytes = p.served.Bytes(place.first, place.second);
    EXPECT_EQ(facts->Hash, ContentHash(bytes));
    EXPECT_EQ(facts->Size, (long long)bytes.size());
  }

  // The log's block.
  const std::string log = ReadFileBytes(p.save.file("Fresh_log.txt"));
  EXPECT_NE(log.find("更新開始...\r\n"), std::string::npos);
  EXPECT_NE(log.find("要更新 200 張圖塊 (共 200 張)\r\n"), std::string::npos);
  EXPECT_NE(log.find("Thread"), std::string::npos);
  EXPECT_EQ(p.CountLines("  ->已變更"), 7u);
  for (const Place& c : kChanged)
    EXPECT_EQ(p.CountLines("file=" + std::to_string(c.first) + "-" + std::to_string(c.second) + ".jpg  ->已變更"), 1u);
  EXPECT_NE(log.find("更新結束: 沒有變更 193 張, 已變更 7 張, 失敗 0 張, 等待 0 次, 未處理 0 張\r\n"), std::string::npos)
      << log;
}

TEST(Refresh, AnAgeAsksOnlyTheTilesFetchedLongerAgo) {
  ServedProject p;
  const long long old = (long long)std::time(nullptr) - 40LL * 86400;
  std::set<std::string> oldUris;
  {
    const auto store = p.Store();
    ASSERT_TRUE(store);
    std::vector<TileFactsRow> rows;
    for (const Place& place : AllPlaces(kRange)) {
      if (place.first >= 510) continue;  // the western half
      const std::optional<TileFacts> known = store->Get(place.first, place.second);
      ASSERT_TRUE(known.has_value()) << place.first << "_" << place.second;
      TileFacts f = *known;
      f.Fetched = old;
      rows.push_back({place.first, place.second, f});
      oldUris.insert(p.served.Uri(place.first, place.second));
    }
    store->Put(rows);
  }
  ASSERT_EQ(oldUris.size(), 100u);
  // One old tile and one recent tile changed: only the old one is asked for.
  p.served.Change(501, 302);
  p.served.Change(515, 302);
  const std::string recentBefore = ReadFileBytes(p.Tile(515, 302));
  RefreshOptions options;
  options.OlderThanSeconds = 30LL * 86400;
  const Result<RefreshResult> r = p.Refresh(options);
  ASSERT_TRUE(r.has_value()) << r.error().Message;
  EXPECT_EQ(r->Found.Stored, 200);
  EXPECT_EQ(r->Found.Asked, 100);
  EXPECT_EQ(r->Tally.Counts.Unchanged, 99);
  EXPECT_EQ(r->Tally.Counts.Changed, 1);
  EXPECT_EQ(r->Tally.Left, 0);
  std::set<std::string> asked;
  for (const LoggedRequest& q : p.Asked()) asked.insert(q.Uri);
  EXPECT_EQ(p.Asked().size(), 100u);
  EXPECT_EQ(asked, oldUris);
  EXPECT_EQ(ReadFileBytes(p.Tile(501, 302)), p.served.Bytes(501, 302));
  EXPECT_EQ(ReadFileBytes(p.Tile(515, 302)), recentBefore);
  EXPECT_EQ(p.CountLines("要更新 100 張圖塊 (共 200 張, 只更新 30 天 前取得的)"), 1u);
  // Those asked are recent now: the same age asks nothing.
  const Result<RefreshResult> again = p.Refresh(options);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->Found.Asked, 0);
  EXPECT_EQ(p.Asked().size(), 100u);
}

// Every value of the database's meta table, read as any other program would.
std::vector<std::string> MetaValues(const std::string& path) {
  std::vector<std::string> values;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT key || '=' || value FROM meta", -1, &s, nullptr), SQLITE_OK);
  while (s && sqlite3_step(s) == SQLITE_ROW) values.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return values;
}

TEST(Refresh, APasswordInTheSourceAddressIsNeverWrittenToTheDatabase) {
  ServedProject p("", kRange, "user:secret");
  ASSERT_NE(p.settings.SV.find("secret"), std::string::npos);
  const auto check = [&](const char* after) {
    const std::vector<std::string> values = MetaValues(p.FactsPath());
    EXPECT_GE(values.size(), 2u) << after;
    bool source = false;
    for (const std::string& v : values) {
      EXPECT_EQ(v.find("secret"), std::string::npos) << after << ": " << v;
      EXPECT_EQ(v.find("user"), std::string::npos) << after << ": " << v;
      source = source || v.find("source=http://127.0.0.1") == 0;
    }
    EXPECT_TRUE(source) << after;
  };
  check("the job");
  const Result<RefreshResult> r = p.Refresh();
  ASSERT_TRUE(r.has_value()) << r.error().Message;
  EXPECT_EQ(r->Tally.Counts.Unchanged, 200);
  check("the refresh");
  // The tidy writes the project's kept source into a database that has none.
  ASSERT_TRUE(fs::remove(p.FactsPath()));
  const Result<TidyResult> t = TidyProjectFacts(p.Project(), nullptr, {});
  ASSERT_TRUE(t.has_value()) << t.error().Message;
  EXPECT_EQ(t->Found.Added, 200);
  check("the tidy");
}

TEST(Refresh, TilesWrittenAgainWithTheSameBytesKeepTheirValidators) {
  ServedProject p;
  std::map<Place, TileFacts> before;
  {
    const auto store = p.Store();
    ASSERT_TRUE(store);
    for (const Place& place : AllPlaces(kRange)) before[place] = *store->Get(place.first, place.second);
  }
  // As a copied folder, or a tile replaced a second after its facts were taken.
  for (const Place& place : AllPlaces(kRange))
    fs::last_write_time(p.Tile(place.first, place.second),
                        fs::last_write_time(p.Tile(place.first, place.second)) + std::chrono::seconds(2));
  size_t seen = 0;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    if (run == 0) {
      // What the refresh's tidy leaves: the facts as the job took them.
      const auto store = p.Store();
      ASSERT_TRUE(store);
      const TidyResult t = TidyFolderFacts(*store, p.save.file("Fresh/"), kRange, nullptr, "", nullptr);
      EXPECT_EQ(t.Found.Known, 200);
      EXPECT_EQ(t.Found.Renewed, 0);
      for (const Place& place : AllPlaces(kRange)) EXPECT_EQ(store->Get(place.first, place.second), before[place]);
    }
    const Result<RefreshResult> r = p.Refresh();
    ASSERT_TRUE(r.has_value()) << r.error().Message;
    EXPECT_EQ(r->Found.Gathered, 0);
    EXPECT_EQ(r->Tally.Counts.Unchanged, 200);
    EXPECT_EQ(r->Tally.Counts.Changed, 0);
    const std::vector<LoggedRequest> all = p.Asked();
    ASSERT_EQ(all.size(), seen + 200);
    for (size_t i = seen; i < all.size(); ++i) {
      EXPECT_FALSE(all[i].IfNoneMatch.empty()) << all[i].Uri;
      EXPECT_EQ(all[i].Status, 304) << all[i].Uri;
    }
    seen = all.size();
  }
}

// Overwrites 4 KiB in the middle of the file: it opens as before, its broken pages fail.
void DamageInside(const std::string& path) {
  const auto size = fs::file_size(path);
  ASSERT_GT(size, 64u * 1024);
  FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_TRUE(f);
  std::fseek(f, long(size / 2 / 4096 * 4096), SEEK_SET);
  const std::string junk(4096, '\x5a');
  std::fwrite(junk.data(), 1, junk.size(), f);
  std::fclose(f);
}

TEST(Refresh, ADatabaseBrokenInsideIsMovedAsideAndGatheredAgainByTheTidyAndTheRefresh) {
  ServedProject p;
  const auto bloat = [&] {
    const auto store = p.Store();
    ASSERT_TRUE(store);
    std::vector<TileFactsRow> rows;
    for (int i = 0; i < 20000; ++i) {
      TileFacts f;
      f.ETag = "\"etag-" + std::to_string(i) + "\"";
      f.Fetched = 1000 + i;
      f.Size = 100 + i;
      f.Hash = ContentHash(std::to_string(i));
      rows.push_back({2000 + i / 100, 3000 + i % 100, f});
    }
    store->Put(rows);
  };  // the last connection's close folds the log into the file
  for (const char* step : {"tidy", "refresh"}) {
    SCOPED_TRACE(step);
    fs::remove(p.FactsPath() + ".damaged");
    bloat();
    ASSERT_FALSE(fs::exists(p.FactsPath() + "-wal") && fs::file_size(p.FactsPath() + "-wal") > 0);
    DamageInside(p.FactsPath());
    {
      // Opens as if whole; reading all of it fails.
      auto broken = TileFactsStore::Open(p.FactsPath(), TileFactsStore::Mode::ReadWrite);
      ASSERT_TRUE(broken.has_value());
      EXPECT_ANY_THROW((*broken)->Count());
      EXPECT_TRUE((*broken)->Damaged());
    }
    if (std::string(step) == "tidy") {
      const Result<TidyResult> t = TidyProjectFacts(p.Project(), nullptr, {});
      ASSERT_TRUE(t.has_value()) << t.error().Message;
      EXPECT_EQ(t->Found.Added, 200);
    } else {
      const Result<RefreshResult> r = p.Refresh();
      ASSERT_TRUE(r.has_value()) << r.error().Message;
      EXPECT_EQ(r->Found.Gathered, 200);
      EXPECT_EQ(r->Tally.Counts.Unchanged, 200);
    }
    EXPECT_TRUE(fs::exists(p.FactsPath() + ".damaged"));
    const auto store = p.Store();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Count(), 200);
    for (const Place& place : AllPlaces(kRange)) {
      const auto facts = store->Get(place.first, place.second);
      ASSERT_TRUE(facts.has_value());
      EXPECT_EQ(facts->Hash, ContentHash(p.served.Bytes(place.first, place.second)));
    }
  }
}

TEST(Refresh, AServerThatIsDownLeavesEveryTileAsItWasAndSaysSo) {
  ServedProject p;
  for (const Place& c : kChanged) p.served.Change(c.first, c.second);
  const std::map<Place, FileMark> marks = p.Marks();
  const std::map<Place, std::string> files = p.Files();
  p.served.Stop();
  QElapsedTimer clock;
  clock.start();
  const Result<RefreshResult> r = p.Refresh();
  ASSERT_TRUE(r.has_value()) << r.error().Message;
  EXPECT_LT(clock.elapsed(), 30000);
  EXPECT_FALSE(r->Tally.NoAnswer.empty());
  EXPECT_NE(r->Tally.NoAnswer.find("127.0.0.1"), std::string::npos) << r->Tally.NoAnswer;
  EXPECT_EQ(r->Tally.Counts.Unchanged, 0);
  EXPECT_EQ(r->Tally.Counts.Changed, 0);
  EXPECT_EQ(r->Tally.Unfetched() + r->Tally.Left, 200);
  EXPECT_GT(r->Tally.Left, 0);
  EXPECT_EQ(p.Marks(), marks);
  EXPECT_EQ(p.Files(), files);
  EXPECT_EQ(p.CountLines("(圖源沒有回答)"), 1u);
}

TEST(Refresh, ATileTheServerNoLongerHasOrCannotServeFailsAndIsKept) {
  // Once downloaded, one address answers 500 (while the flag file is there) and another
  // tile is lost.
  const std::string broken = "/10/506/" + std::to_string((1 << kZoom) - 1 - 306) + ".jpg";
  TempDir flags;
  ServedProject p("    location = " + broken + " { if (-f " + flags.file("fail") + ") { return 500; } }\n");
  ASSERT_EQ(p.served.Uri(506, 306), broken);
  WriteWholeFile(flags.file("fail"), "");
  fs::remove(p.served.Path(512, 302));
  const std::map<Place, FileMark> marks = p.Marks();
  const std::map<Place, std::string> files = p.Files();
  const Result<RefreshResult> r = p.Refresh();
  ASSERT_TRUE(r.has_value()) << r.error().Message;
  EXPECT_EQ(r->Tally.Unfetched(), 2);
  EXPECT_EQ(r->Tally.Counts.Unchanged, 198);
  EXPECT_EQ(r->Tally.Counts.Changed, 0);
  EXPECT_EQ(p.Marks(), marks);
  EXPECT_EQ(p.Files(), files);
  size_t missing = 0, failing = 0;
  for (const LoggedRequest& q : p.Asked()) {
    if (q.Status == 404) ++missing;
    if (q.Status == 500) {
      ++failing;
      EXPECT_EQ(q.Uri, broken);
    }
  }
  EXPECT_EQ(missing, 1u);
  EXPECT_EQ(failing, 1u);
}

TEST(Refresh, WithoutValidatorsTheWholeTileIsAskedForAndComparedWithTheFile) {
  ServedProject p;
  // A project from before the database: its facts come from the files, which carry no
  // validators either.
  for (const char* end : {"", "-wal", "-shm"}) fs::remove(p.FactsPath() + end);
  for (const Place& place : AllPlaces(kRange)) removexattr(p.Tile(place.first, place.second).c_str(), "user.quorvane.validators");
  p.served.Change(504, 303);
  p.served.Change(517, 308);
  const std::map<Place, FileMark> before = p.Marks();
  const Result<RefreshResult> r = p.Refresh();
  ASSERT_TRUE(r.has_value()) << r.error().Message;
  EXPECT_EQ(r->Found.Gathered, 200);
  EXPECT_EQ(r->Found.Asked, 200);
  EXPECT_EQ(r->Tally.Counts.Unchanged, 198);
  EXPECT_EQ(r->Tally.Counts.Changed, 2);
  EXPECT_EQ(p.CountLines("從檔案取得了 200 張圖塊的時間, 大小與雜湊"), 1u);
  const std::vector<LoggedRequest> asked = p.Asked();
  ASSERT_EQ(asked.size(), 200u);
  for (const LoggedRequest& q : asked) {
    EXPECT_EQ(q.Status, 200) << q.Uri;
    EXPECT_EQ(q.IfNoneMatch, "") << q.Uri;
    EXPECT_EQ(q.IfModifiedSince, "") << q.Uri;
  }
  // The same bytes are not written again; other bytes are.
  const std::map<Place, FileMark> after = p.Marks();
  for (const Place& place : AllPlaces(kRange)) {
    const bool changed = place == Place{504, 303} || place == Place{517, 308};
    EXPECT_EQ(after.at(place) != before.at(place), changed) << place.first << "_" << place.second;
    EXPECT_EQ(ReadFileBytes(p.Tile(place.first, place.second)), p.served.Bytes(place.first, place.second));
  }
  // What the full answers said is kept: the next refresh asks conditionally.
  const Result<RefreshResult> again = p.Refresh();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->Found.Gathered, 0);
  EXPECT_EQ(again->Tally.Counts.Unchanged, 200);
  const std::vector<LoggedRequest> all = p.Asked();
  ASSERT_EQ(all.size(), 400u);
  for (size_t i = 200; i < all.size(); ++i) {
    EXPECT_EQ(all[i].Status, 304) << all[i].Uri;
    EXPECT_FALSE(all[i].IfNoneMatch.empty()) << all[i].Uri;
  }
  EXPECT_EQ(p.Marks(), after);
}

// A kill loses the facts of the last tiles stored before the database had them: gathered
// again from the files, with the validators each file was stored with, they are asked
// conditionally like the others, never in full; so is a database lost whole.
TEST(Refresh, RowsLostToAKillAreAskedWithTheValidatorsTheirFilesCarry) {
  for (const bool wholeDatabase : {false, true}) {
    SCOPED_TRACE(wholeDatabase ? "the database lost" : "some rows lost");
    ServedProject p;
    std::vector<Place> lost;
    if (wholeDatabase) {
      for (const char* end : {"", "-wal", "-shm"}) fs::remove(p.FactsPath() + end);
      lost = AllPlaces(kRange);
    } else {
      for (const Place& place : AllPlaces(kRange))
        if (place.first >= 517) lost.push_back(place);  // the last columns stored
      p.Store()->Remove(lost);
    }
    p.served.Change(518, 307);
    const Result<RefreshResult> r = p.Refresh();
    ASSERT_TRUE(r.has_value()) << r.error().Message;
    EXPECT_EQ(r->Found.Gathered, (long long)lost.size());
    EXPECT_EQ(r->Found.Asked, 200);
    EXPECT_EQ(r->Tally.Counts.Unchanged, 199);
    EXPECT_EQ(r->Tally.Counts.Changed, 1);
    const std::vector<LoggedRequest> asked = p.Asked();
    ASSERT_EQ(asked.size(), 200u);
    for (const LoggedRequest& q : asked) {
      EXPECT_FALSE(q.IfNoneMatch.empty()) << q.Uri;
      EXPECT_EQ(q.Status, q.Uri == p.served.Uri(518, 307) ? 200 : 304) << q.Uri;
    }
    EXPECT_EQ(ReadFileBytes(p.Tile(518, 307)), p.served.Bytes(518, 307));
  }
}

// The same after a real kill -9 of a job and a run that finished it: the rows the kill
// lost stay lost (the run passes whole files), and the refresh asks for them conditionally.
TEST(Refresh, AfterAKilledJobNoTileWhoseRowWasLostIsAskedInFull) {
  const TileRange range{500, 559, 300, 349};  // 3,000 tiles
  ServedTiles served(kZoom, range);
  TempDir save;
  const TileArea a = AreaOfTiles(range.MinX, range.MaxX, range.MinY, range.MaxY, kZoom);
  const std::vector<std::string> job = {ProgramFolder() + "qvjobrun", served.Address(), "250", a.Left, a.Right,
                                        a.Top, a.Bottom, std::to_string(kZoom), "4", save.path(), "Cut.vexa"};
  const std::string tiles = save.file("Cut/"), factsPath = save.file(std::string("Cut") + kFactsSuffix);
  const auto files = [&] {
    long long n = 0;
    if (fs::exists(tiles))
      for (const auto& e : fs::directory_iterator(tiles)) n += e.is_regular_file();
    return n;
  };
  const auto rows = [&] {
    if (!fs::exists(factsPath)) return 0LL;
    auto store = TileFactsStore::Open(factsPath, TileFactsStore::Mode::ReadOnly);
    return store ? (long long)(*store)->Count() : 0LL;
  };
  long long lost = 0;
  for (int attempt = 0; attempt < 20 && lost == 0; ++attempt) {
    const long long before = files();
    const pid_t pid = Spawn(job);
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 4000 && files() < before + 200 && WaitFor(pid, 0) == -1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (WaitFor(pid, 0) != -1) break;  // finished before the kill: no row lost this time
    kill(pid, SIGKILL);
    WaitFor(pid, 10000);
    lost = files() - rows();
  }
  const pid_t rest = Spawn(job);
  ASSERT_GT(rest, 0);
  ASSERT_EQ(WaitFor(rest, 120000), 0);
  ASSERT_EQ(files(), 3000);
  const long long lostToKills = files() - rows();
  // A kill need not lose a row: those of the last columns are taken too, as the earlier
  // test does, so the check below never passes unchecked.
  {
    auto store = TileFactsStore::Open(factsPath, TileFactsStore::Mode::ReadWrite);
    ASSERT_TRUE(store) << store.error().Message;
    std::vector<Place> gone;
    for (const Place& place : AllPlaces(range))
      if (place.first >= range.MaxX - 4 && (*store)->Get(place.first, place.second)) gone.push_back(place);
    ASSERT_FALSE(gone.empty());
    (*store)->Remove(gone);
  }
  lost = files() - rows();
  ASSERT_GT(lost, lostToKills);
  const size_t downloaded = served.Requests().size();
  AppSettings settings;
  settings.SV = served.Address();
  const std::string project = save.file("Cut.vexa");
  const Result<RefreshResult> r = RefreshProject(project, ProjectWorkerConfig(project, settings), {}, nullptr, {});
  ASSERT_TRUE(r.has_value()) << r.error().Message;
  EXPECT_EQ(r->Found.Gathered, lost);
  EXPECT_EQ(r->Tally.Counts.Unchanged, 3000);
  const std::vector<LoggedRequest> all = served.Requests();
  ASSERT_EQ(all.size(), downloaded + 3000);
  for (size_t i = downloaded; i < all.size(); ++i) {
    EXPECT_FALSE(all[i].IfNoneMatch.empty()) << all[i].Uri;
    EXPECT_EQ(all[i].Status, 304) << all[i].Uri;
  }
  std::printf("rows lost to the kills: %lld, in all: %lld\n", lostToKills, lost);
}

// A 304 that brings other validators than those asked with: the file's tag follows the
// row, so facts gathered from the files later ask with what the server said last.
TEST(Refresh, ANotModifiedAnswerWithANewETagIsTaggedOnTheFile) {
  ServedProject p;
  // Facts with the date alone, as from a server that sent no ETag then: nginx's 304 sends one.
  {
    const auto store = p.Store();
    ASSERT_TRUE(store);
    std::vector<TileFactsRow> rows;
    for (const Place& place : AllPlaces(kRange)) {
      TileFacts facts = *store->Get(place.first, place.second);
      ASSERT_GT(facts.LastModified, 0);
      facts.ETag.clear();
      TagTileFile(p.Tile(place.first, place.second), facts, {kZoom, place.first, place.second, p.served.Address()});
      rows.push_back({place.first, place.second, facts});
    }
    store->Put(rows);
  }
  const Result<RefreshResult> r = p.Refresh();
  ASSERT_TRUE(r.has_value()) << r.error().Message;
  EXPECT_EQ(r->Tally.Counts.Unchanged, 200);
  for (const LoggedRequest& q : p.Asked()) {
    EXPECT_EQ(q.IfNoneMatch, "") << q.Uri;
    EXPECT_EQ(q.Status, 304) << q.Uri;
  }
  {
    const auto store = p.Store();
    ASSERT_TRUE(store);
    for (const Place& place : AllPlaces(kRange)) {
      const TileFacts row = *store->Get(place.first, place.second);
      ASSERT_FALSE(row.ETag.empty());
      TileFacts tagged;
      tagged.Hash = row.Hash;
      ASSERT_TRUE(TakeTileFileTag(p.Tile(place.first, place.second), {kZoom, place.first, place.second, p.served.Address()}, tagged));
      EXPECT_EQ(tagged.ETag, row.ETag) << place.first << "_" << place.second;
      EXPECT_EQ(tagged.LastModified, row.LastModified);
    }
  }
  // The database lost: the next refresh asks every tile with the ETag its file carries.
  for (const char* end : {"", "-wal", "-shm"}) fs::remove(p.FactsPath() + end);
  const size_t seen = p.Asked().size();
  const Result<RefreshResult> again = p.Refresh();
  ASSERT_TRUE(again.has_value()) << again.error().Message;
  EXPECT_EQ(again->Found.Gathered, 200);
  const std::vector<LoggedRequest> all = p.Asked();
  ASSERT_EQ(all.size(), seen + 200);
  for (size_t i = seen; i < all.size(); ++i) {
    EXPECT_FALSE(all[i].IfNoneMatch.empty()) << all[i].Uri;
    EXPECT_EQ(all[i].Status, 304) << all[i].Uri;
  }
}

TEST(Refresh, TheTileServiceSendsNoValidatorsItsSameBytesAreLeftUnwritten) {
  TileServerProcess service;
  TempDir save;
  AppSettings settings;
  settings.SV = service.baseUrl();
  const TileRange range{40, 45, 20, 24};  // 30 tiles
  RecordingView view;
  const TileArea a = AreaOfTiles(range.MinX, range.MaxX, range.MinY, range.MaxY, 6);
  view.fields = {a.Left, a.Right, a.Top, a.Bottom, "6", "3", save.path(), "Svc.vexa"};
  {
    JobController controller(settings, view, 50);
    controller.Press();
    ASSERT_TRUE(WaitUntil([&] { return controller.state() == JobController::State::Idle; }, 60000));
  }
  std::map<Place, FileMark> before;
  for (const Place& place : AllPlaces(range)) before[place] = MarkOf(TileFileName(save.file("Svc/"), place.first, place.second));
  const size_t downloaded = service.requests().size();
  const std::string project = save.file("Svc.vexa");
  const Result<RefreshResult> r = RefreshProject(project, ProjectWorkerConfig(project, settings), {}, nullptr, {});
  ASSERT_TRUE(r.has_value()) << r.error().Message;
  EXPECT_EQ(r->Found.Asked, 30);
  EXPECT_EQ(r->Tally.Counts.Unchanged, 30);
  EXPECT_EQ(r->Tally.Counts.Changed, 0);
  const std::vector<ReceivedRequest> requests = service.requests();
  ASSERT_EQ(requests.size(), downloaded + 30);
  for (size_t i = downloaded; i < requests.size(); ++i) {
    EXPECT_FALSE(requests[i].hasHeader("If-None-Match")) << requests[i].target;
    EXPECT_FALSE(requests[i].hasHeader("If-Modified-Since")) << requests[i].target;
  }
  for (const Place& place : AllPlaces(range))
    EXPECT_EQ(MarkOf(TileFileName(save.file("Svc/"), place.first, place.second)), before.at(place));
}

TEST(Refresh, StopEndsItPromptlyWithEveryFileWhole) {
  ServedProject p;
  for (const Place& place : AllPlaces(kRange)) p.served.Change(place.first, place.second);
  const std::map<Place, std::string> old = p.Files();
  // A pause after every tile: the refresh takes far longer than the stop.
  p.settings.SleepSeconds = 1;
  std::atomic<bool> stop{false};
  QElapsedTimer sinceStop;
  RefreshOptions options;
  options.Progress = [&](long long done, long long) {
    if (done >= 4 && !stop.exchange(true)) sinceStop.start();
  };
  const Result<RefreshResult> r = p.Refresh(options, &stop);
  ASSERT_TRUE(r.has_value()) << r.error().Message;
  ASSERT_TRUE(stop.load());
  EXPECT_LT(sinceStop.elapsed(), 5000);
  EXPECT_TRUE(r->Tally.Stopped);
  EXPECT_GE(r->Tally.Counts.Changed, 4);
  EXPECT_GT(r->Tally.Left, 100);
  EXPECT_EQ(r->Tally.Counts.Changed + r->Tally.Left + r->Tally.Unfetched() + r->Tally.Counts.Unchanged, 200);
  EXPECT_EQ(p.CountLines("(被用戶中止)"), 1u);
  // Every file is the old tile or the new one, whole.
  long long replaced = 0;
  for (const auto& [place, bytes] : p.Files()) {
    const std::string fresh = p.served.Bytes(place.first, place.second);
    EXPECT_TRUE(bytes == old.at(place) || bytes == fresh) << place.first << "_" << place.second;
    if (bytes == fresh) ++replaced;
  }
  EXPECT_EQ(replaced, r->Tally.Counts.Changed);
}

// The feed over a database of 2,400 rows (more than two pages): each due row of the project
// handed out once, whatever threads ask; rows outside the range or shape, or not due, never;
// a row whose file is gone passed over and forgotten; a file of another size asked in full.
TEST(RefreshFeed, HandsOutEachDueRowOnceAcrossPagesAndThreads) {
  TempDir dir;
  const std::string folder = dir.file("t/");
  fs::create_directories(folder);
  const std::string db = dir.file("t.tiles.sqlite");
  const TileRange range{10, 49, 0, 59};  // 2,400 places
  const long long recent = 2000000000, old = 1000000000;
  std::set<Place> due, gone;
  {
    auto store = TileFactsStore::Open(db, TileFactsStore::Mode::ReadWrite);
    ASSERT_TRUE(store.has_value()) << store.error().Message;
    std::vector<TileFactsRow> rows;
    for (int x = range.MinX - 2; x <= range.MaxX; ++x)
      for (int y = range.MinY; y <= range.MaxY; ++y) {
        const std::string bytes = "\xFF\xD8\xFF tile " + std::to_string(x) + "_" + std::to_string(y) + "\xFF\xD9";
        const bool isOld = (x + y) % 3 != 0;
        rows.push_back({x, y, {"\"e" + std::to_string(x) + "\"", 0, isOld ? old : recent, (long long)bytes.size(), ContentHash(bytes)}});
        if (x < range.MinX) continue;  // outside the range: no file of the project
        if ((x * 7 + y) % 97 == 0) {
          if (isOld) gone.insert({x, y});
          continue;  // no file
        }
        WriteWholeFile(TileFileName(folder, x, y), bytes);
        if (isOld) due.insert({x, y});
      }
    (*store)->Put(rows);
  }
  // The file at (20, 2) was replaced by other bytes than those recorded.
  WriteWholeFile(TileFileName(folder, 20, 2), "\xFF\xD8\xFF other bytes, longer than before\xFF\xD9");
  ASSERT_TRUE(due.count({20, 2}));
  auto store = TileFactsStore::Open(db, TileFactsStore::Mode::ReadWrite);
  ASSERT_TRUE(store.has_value());
  auto writer = TileFactsWriter::Open(db, 5, "http://127.0.0.1/{z}/{x}/{y}.jpg");
  ASSERT_TRUE(writer.has_value());
  RefreshFeed feed(**store, folder, range, 5, nullptr, recent, (long long)(due.size() + gone.size()), nullptr,
                   writer->get());
  std::mutex m;
  std::vector<FedTile> handed;
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&] {
      FedTile t;
      while (feed.Next(t)) {
        std::lock_guard<std::mutex> lock(m);
        handed.push_back(t);
      }
    });
  for (auto& t : threads) t.join();
  std::set<Place> got;
  for (const FedTile& t : handed) {
    EXPECT_TRUE(got.insert({t.At.X, t.At.Y}).second) << "twice: " << t.At.X << "_" << t.At.Y;
    EXPECT_EQ(t.At.Zoom, 5);
    ASSERT_TRUE(t.Known.has_value());
    if (t.At.X == 20 && t.At.Y == 2) {
      EXPECT_EQ(t.Known->ETag, "");
      EXPECT_EQ(t.Known->Hash, "");
    } else {
      EXPECT_EQ(t.Known->ETag, "\"e" + std::to_string(t.At.X) + "\"");
      EXPECT_FALSE(t.Known->Hash.empty());
    }
  }
  EXPECT_EQ(got, due);
  EXPECT_FALSE(gone.empty());
  EXPECT_EQ(feed.Gone(), (long long)gone.size());
  EXPECT_EQ(feed.Remaining(), 0);
  EXPECT_EQ(feed.Problem(), "");
  (*writer)->Close();
  for (const Place& g : gone) EXPECT_FALSE((*store)->Get(g.first, g.second).has_value());
  EXPECT_TRUE((*store)->Get(range.MinX - 1, 0).has_value());  // outside: none of its business

  // Stopped: nothing more is handed out.
  std::atomic<bool> stop{true};
  RefreshFeed stopped(**store, folder, range, 5, nullptr, 0, 10, &stop);
  FedTile t;
  EXPECT_FALSE(stopped.Next(t));
}

}  // namespace
