// The refresh of a project against nginx serving a tile folder: every stored tile asked
// again with the validators nginx gave, only the tiles changed on the server written, the
// others left as they were (inode and time), the facts renewed; an age asks only the older
// tiles; a server that is down, a tile it no longer has, a server without validators and a
// stop all leave every file whole.
#include "FileMark.h"
#include "JobTestSupport.h"
#include "ServedTiles.h"
#include "TempDir.h"
#include "TileArea.h"
#include "TileServerProcess.h"

#include "facts/TileFactsStore.h"
#include "job/JobController.h"
#include "job/JobNames.h"
#include "job/ProjectRefresh.h"
#include "job/KeptSource.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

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
  explicit ServedProject(const std::string& serverConf = "", const TileRange& range = kRange)
      : served(kZoom, range, serverConf), range(range) {
    settings.SV = served.Address();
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
  EXPECT_EQ(r->Stored, 200);
  EXPECT_EQ(r->Asked, 200);
  EXPECT_EQ(r->Unchanged, 193);
  EXPECT_EQ(r->Changed, 7);
  EXPECT_EQ(r->Failed, 0);
  EXPECT_EQ(r->Left, 0);
  EXPECT_TRUE(r->NoAnswer.empty());
  EXPECT_FALSE(r->Stopped);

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
  EXPECT_EQ(r->Stored, 200);
  EXPECT_EQ(r->Asked, 100);
  EXPECT_EQ(r->Unchanged, 99);
  EXPECT_EQ(r->Changed, 1);
  EXPECT_EQ(r->Left, 0);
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
  EXPECT_EQ(again->Asked, 0);
  EXPECT_EQ(p.Asked().size(), 100u);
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
  EXPECT_FALSE(r->NoAnswer.empty());
  EXPECT_NE(r->NoAnswer.find("127.0.0.1"), std::string::npos) << r->NoAnswer;
  EXPECT_EQ(r->Unchanged, 0);
  EXPECT_EQ(r->Changed, 0);
  EXPECT_EQ(r->Failed + r->Left, 200);
  EXPECT_GT(r->Left, 0);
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
  EXPECT_EQ(r->Failed, 2);
  EXPECT_EQ(r->Unchanged, 198);
  EXPECT_EQ(r->Changed, 0);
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
  // A project from before the database (or whose database was lost): its facts come from
  // the files, with no validators.
  for (const char* end : {"", "-wal", "-shm"}) fs::remove(p.FactsPath() + end);
  p.served.Change(504, 303);
  p.served.Change(517, 308);
  const std::map<Place, FileMark> before = p.Marks();
  const Result<RefreshResult> r = p.Refresh();
  ASSERT_TRUE(r.has_value()) << r.error().Message;
  EXPECT_EQ(r->Gathered, 200);
  EXPECT_EQ(r->Asked, 200);
  EXPECT_EQ(r->Unchanged, 198);
  EXPECT_EQ(r->Changed, 2);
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
  EXPECT_EQ(again->Gathered, 0);
  EXPECT_EQ(again->Unchanged, 200);
  const std::vector<LoggedRequest> all = p.Asked();
  ASSERT_EQ(all.size(), 400u);
  for (size_t i = 200; i < all.size(); ++i) {
    EXPECT_EQ(all[i].Status, 304) << all[i].Uri;
    EXPECT_FALSE(all[i].IfNoneMatch.empty()) << all[i].Uri;
  }
  EXPECT_EQ(p.Marks(), after);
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
  EXPECT_EQ(r->Asked, 30);
  EXPECT_EQ(r->Unchanged, 30);
  EXPECT_EQ(r->Changed, 0);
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
  EXPECT_TRUE(r->Stopped);
  EXPECT_GE(r->Changed, 4);
  EXPECT_GT(r->Left, 100);
  EXPECT_EQ(r->Changed + r->Left + r->Failed + r->Unchanged, 200);
  EXPECT_EQ(p.CountLines("(被用戶中止)"), 1u);
  // Every file is the old tile or the new one, whole.
  long long replaced = 0;
  for (const auto& [place, bytes] : p.Files()) {
    const std::string fresh = p.served.Bytes(place.first, place.second);
    EXPECT_TRUE(bytes == old.at(place) || bytes == fresh) << place.first << "_" << place.second;
    if (bytes == fresh) ++replaced;
  }
  EXPECT_EQ(replaced, r->Changed);
}

}  // namespace
