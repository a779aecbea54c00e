// The repair of a project against the tile service's rendered pictures: exactly the bad
// tiles are fetched again, good ones are left alone, the project file is untouched and the
// log gains its block; a stopped or killed repair is finished by the next one.
#include "project/ProjectAtWork.h"
#include "JobTestSupport.h"
#include "ChildProcess.h"
#include "FileMark.h"
#include "TempDir.h"
#include "TileArea.h"
#include "TileServerProcess.h"

#include "upkeep/BadTileFeed.h"
#include "job/JobController.h"
#include "project/ProjectFile.h"
#include "upkeep/ProjectRepair.h"
#include "project/TileState.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <set>
#include <signal.h>
#include <sys/wait.h>

using namespace quorvane;


namespace {

using namespace jobtest;
namespace fs = std::filesystem;

constexpr int kZoom = 6, kMinX = 40, kMaxX = 45, kMinY = 20, kMaxY = 24;  // 30 tiles

using Place = std::pair<int, int>;

TEST(BadTileFeed, HandsOutTheBadPlacesInWalkOrderAsFoundAndStopsAtOnce) {
  TempDir dir;
  const std::string folder = dir.file("t/");
  fs::create_directories(folder);
  // Columns 0..2, rows 0..3: every place holds a tile but three.
  for (int x = 0; x <= 2; ++x)
    for (int y = 0; y <= 3; ++y) WriteWholeFile(TileFileName(folder, x, y), "\xFF\xD8\xFF a picture \xFF\xD9");
  fs::remove(TileFileName(folder, 2, 1));
  fs::remove(TileFileName(folder, 0, 3));
  WriteWholeFile(TileFileName(folder, 1, 0), "");
  BadTileFeed feed(folder, {0, 2, 0, 3}, 9, "", 3);
  EXPECT_EQ(feed.Remaining(), 3);
  std::vector<quorvane::Tile> got;
  FedTile t;
  while (got.size() < 2 && feed.Next(t)) got.push_back(t.At);
  EXPECT_EQ(got, (std::vector<quorvane::Tile>{{9, 0, 3}, {9, 1, 0}}));
  EXPECT_EQ(feed.Remaining(), 1);
  // Stopped: the third is never handed out and stays for a later run.
  feed.Stop();
  EXPECT_FALSE(feed.Next(t));
  EXPECT_EQ(feed.Remaining(), 1);
  // An outer stop flag lets it go too.
  const std::atomic<bool> raised{true};
  BadTileFeed stopped(folder, {0, 2, 0, 3}, 9, "", 3, &raised);
  EXPECT_FALSE(stopped.Next(t));
}

// A finished project of the rendered tiles, made by a job against its own service, with the
// bytes of every tile as the service gave them.
struct RepairFixture {
  RepairFixture() {
    TileServerProcess maker;
    AppSettings settings;
    settings.SV = maker.baseUrl();
    RecordingView view;
    const TileArea a = AreaOfTiles(kMinX, kMaxX, kMinY, kMaxY, kZoom);
    view.fields = {a.Left, a.Right, a.Top, a.Bottom, std::to_string(kZoom), "4", save.path(), "Fix.vexa"};
    JobController controller(settings, view, 50);
    controller.Press();
    EXPECT_TRUE(WaitUntil([&] { return controller.state() == JobController::State::Idle; }, 60000));
    for (int x = kMinX; x <= kMaxX; ++x)
      for (int y = kMinY; y <= kMaxY; ++y) {
        served[{x, y}] = ReadFileBytes(Tile(x, y));
        EXPECT_EQ(InspectTile(Tile(x, y), Blank()), TileState::Stored) << x << "_" << y;
      }
  }
  std::string Tile(int x, int y) const { return TileFileName(save.file("Fix/"), x, y); }
  std::string Project() const { return save.file("Fix.vexa"); }
  std::string LogPath() const { return save.file("Fix_log.txt"); }
  static std::string Blank() { return ReadFileBytes(BlankTilePath()); }

  // Spoils tiles of every kind; answers the places spoiled.
  std::set<Place> Spoil() {
    std::set<Place> bad;
    const auto spoil = [&](int x, int y, const std::function<void(const std::string&)>& how) {
      how(Tile(x, y));
      bad.insert({x, y});
    };
    const auto truncateTo = [](size_t n) {
      return [n](const std::string& f) { WriteWholeFile(f, ReadFileBytes(f).substr(0, n)); };
    };
    for (const Place& p : {Place{40, 20}, Place{43, 22}, Place{45, 24}})
      spoil(p.first, p.second, [](const std::string& f) { fs::remove(f); });
    for (const Place& p : {Place{41, 21}, Place{44, 20}}) spoil(p.first, p.second, truncateTo(0));
    for (const Place& p : {Place{42, 23}, Place{45, 20}})
      spoil(p.first, p.second, [](const std::string& f) { WriteWholeFile(f, Blank()); });
    for (const Place& p : {Place{40, 24}, Place{43, 20}})
      spoil(p.first, p.second, [&](const std::string& f) { truncateTo(ReadFileBytes(f).size() / 2)(f); });
    spoil(44, 23, [](const std::string& f) { WriteWholeFile(f, "<html><body>quota exceeded</body></html>"); });
    return bad;
  }
  std::map<Place, FileMark> GoodMarks(const std::set<Place>& bad) const {
    std::map<Place, FileMark> marks;
    for (const auto& [place, bytes] : served)
      if (!bad.count(place)) marks[place] = MarkOf(Tile(place.first, place.second));
    return marks;
  }
  void ExpectAllServed() const {
    for (const auto& [place, bytes] : served)
      EXPECT_EQ(ReadFileBytes(Tile(place.first, place.second)), bytes) << place.first << "_" << place.second;
  }

  TempDir save;
  std::map<Place, std::string> served;
};

std::set<Place> PlacesAsked(const std::vector<ReceivedRequest>& requests, size_t from) {
  std::set<Place> asked;
  for (size_t i = from; i < requests.size(); ++i) {
    const auto tile = ParseTileKey(requests[i].key);
    EXPECT_TRUE(tile.has_value()) << requests[i].key;
    if (tile) asked.insert({tile->X, tile->Y});
  }
  return asked;
}

// The bytes with one in the middle changed: a whole picture that is not the blank one.
std::string Altered(std::string bytes) {
  bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
  return bytes;
}

TEST(TileInspection, AWholePictureIsToldFromACutOrAForeignOne) {
  const std::string jpeg = ReadFileBytes(BlankTilePath());
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(30, 'p') +
                          std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
  std::string webp = "RIFF" + std::string(4, '\0') + "WEBPVP8 " + std::string(20, 'w');
  webp[4] = char(webp.size() - 8);
  const struct {
    const char* what;
    std::string bytes;
    TileState state;
  } cases[] = {
      {"the blank picture", jpeg, TileState::Blank},
      {"a JPEG picture", Altered(jpeg), TileState::Stored},
      {"a JPEG cut short", jpeg.substr(0, jpeg.size() / 2), TileState::Damaged},
      {"a JPEG padded with zeros", jpeg + std::string(7, '\0'), TileState::Stored},
      {"a PNG picture", png, TileState::Stored},
      {"a PNG cut short", png.substr(0, png.size() - 3), TileState::Damaged},
      {"a GIF picture", std::string("GIF89a") + std::string(40, 'g') + ";", TileState::Stored},
      {"a GIF cut short", std::string("GIF89a") + std::string(40, 'g'), TileState::Damaged},
      {"a WebP picture", webp, TileState::Stored},
      {"a WebP cut short", webp.substr(0, webp.size() - 1), TileState::Damaged},
      {"an error page", "<html>quota exceeded</html>", TileState::Damaged},
      {"three bytes", "\xFF\xD8\xFF", TileState::Damaged},
      {"no bytes", "", TileState::Empty},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWholeFile(dir.file("t.jpg"), c.bytes);
    EXPECT_EQ(InspectTile(dir.file("t.jpg"), jpeg), c.state);
  }
  EXPECT_EQ(InspectTile(dir.file("none.jpg"), jpeg), TileState::Missing);
  fs::create_directory(dir.file("folder.jpg"));
  EXPECT_EQ(InspectTile(dir.file("folder.jpg"), jpeg), TileState::Missing);
}

// The count keeps which places it found whole: the feed after it hands out the others as a
// look at every place would, and never opens a place the count found whole again (one
// spoiled since then stays as it is, as a look over the folder would not have seen it).
TEST(BadTileFeed, PassesOverThePlacesTheCountFoundWhole) {
  TempDir dir;
  const std::string folder = dir.file("t/");
  fs::create_directories(folder);
  const std::string blank = ReadFileBytes(BlankTilePath());
  const std::string whole = Altered(blank);
  const TileRange range{0, 3, 0, 4};  // 20 places
  for (int x = 0; x <= 3; ++x)
    for (int y = 0; y <= 4; ++y) WriteWholeFile(TileFileName(folder, x, y), whole);
  fs::remove(TileFileName(folder, 0, 4));
  WriteWholeFile(TileFileName(folder, 1, 2), "");
  WriteWholeFile(TileFileName(folder, 2, 0), blank);
  WriteWholeFile(TileFileName(folder, 3, 3), whole.substr(0, whole.size() / 3));
  const std::vector<quorvane::Tile> bad = {{9, 0, 4}, {9, 1, 2}, {9, 2, 0}, {9, 3, 3}};

  const RepairFindings found = CountTileStates(folder, range, blank);
  ASSERT_TRUE(found.Whole);
  EXPECT_EQ(found.Tally.Bad(), 4);
  for (int x = 0; x <= 3; ++x)
    for (int y = 0; y <= 4; ++y) {
      const bool isBad = std::find(bad.begin(), bad.end(), quorvane::Tile{9, x, y}) != bad.end();
      EXPECT_EQ(found.Whole->Marked(x, y), !isBad) << x << "," << y;
    }
  // Spoiled after the count: a place found whole, and a bad place put right by hand.
  WriteWholeFile(TileFileName(folder, 1, 1), "");
  WriteWholeFile(TileFileName(folder, 2, 0), whole);
  const auto drain = [](BadTileFeed& feed) {
    std::vector<quorvane::Tile> got;
    FedTile t;
    while (feed.Next(t)) got.push_back(t.At);
    return got;
  };
  BadTileFeed counted(folder, range, 9, blank, 4, nullptr, nullptr, found.Whole);
  EXPECT_EQ(drain(counted), (std::vector<quorvane::Tile>{{9, 0, 4}, {9, 1, 2}, {9, 3, 3}}));
  // Without the count's marks every place is looked at again.
  BadTileFeed looked(folder, range, 9, blank, 4);
  EXPECT_EQ(drain(looked), (std::vector<quorvane::Tile>{{9, 0, 4}, {9, 1, 1}, {9, 1, 2}, {9, 3, 3}}));
  // A range too large for the marks keeps none: the feed looks at every place, as before.
  EXPECT_FALSE(CountTileStates(folder, {0, 1 << 13, 0, 1 << 12}, blank).Whole);
}

// The finder gives the bad places one at a time in a job's order, and the count from the
// folder's entries agrees with a look at every place, whatever else the folder holds.
TEST(BadTileFinder, GivesTheBadPlacesInOrderAndTheCountAgrees) {
  TempDir dir;
  const std::string folder = dir.path() + "/";
  const std::string blank = ReadFileBytes(BlankTilePath());
  const std::string whole = Altered(blank);
  const TileRange range{3, 5, 7, 9};  // 9 places
  const auto put = [&](int x, int y, const std::string& bytes) { WriteWholeFile(TileFileName(folder, x, y), bytes); };
  for (int x = 3; x <= 5; ++x)
    for (int y = 7; y <= 9; ++y) put(x, y, whole);
  fs::remove(TileFileName(folder, 3, 8));
  put(4, 7, "");
  put(4, 9, blank);
  put(5, 8, whole.substr(0, whole.size() / 2));
  fs::remove(TileFileName(folder, 5, 9));
  fs::create_directory(TileFileName(folder, 5, 9));  // a folder in a tile's place is none
  // Not places of the range: another name for (3, 7), places outside it, a half-done file.
  WriteWholeFile(folder + "03_7.jpg", "");
  put(2, 7, "");
  put(3, 10, "");
  WriteWholeFile(TileFileName(folder, 3, 9) + ".tmp", "");

  BadTileFinder finder(folder, range, blank);
  std::vector<std::pair<Place, TileState>> got;
  while (const auto t = finder.Next()) got.push_back({{t->X, t->Y}, t->State});
  const std::vector<std::pair<Place, TileState>> want = {
      {{3, 8}, TileState::Missing}, {{4, 7}, TileState::Empty},   {{4, 9}, TileState::Blank},
      {{5, 8}, TileState::Damaged}, {{5, 9}, TileState::Missing}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(finder.Looked(), 9);
  EXPECT_FALSE(finder.Stopped());

  const RepairFindings counted = CountTileStates(folder, range, blank);
  EXPECT_EQ(counted.Tally.Total(), 9);
  EXPECT_EQ(counted.Tally.Missing, 2);
  EXPECT_EQ(counted.Tally.Empty, 1);
  EXPECT_EQ(counted.Tally.Blank, 1);
  EXPECT_EQ(counted.Tally.Damaged, 1);
  EXPECT_EQ(counted.Tally.Stored, 4);
  EXPECT_TRUE(counted.Bad.empty());
  EXPECT_EQ(counted.Bytes, (long long)(4 * whole.size() + blank.size() + whole.size() / 2));
  const RepairFindings listed = FindBadTiles(folder, range, blank);
  EXPECT_EQ(listed.Bad, (std::vector<Place>{{3, 8}, {4, 7}, {4, 9}, {5, 8}, {5, 9}}));

  // A raised stop ends both at once.
  const std::atomic<bool> stop{true};
  BadTileFinder stopped(folder, range, blank, &stop);
  EXPECT_FALSE(stopped.Next());
  EXPECT_TRUE(stopped.Stopped());
  EXPECT_TRUE(CountTileStates(folder, range, blank, &stop).Stopped);
}

TEST(ProjectRepair, FetchesExactlyTheBadTilesAndLeavesEverythingElseAsItWas) {
  RepairFixture fx;
  const std::set<Place> bad = fx.Spoil();
  const auto goodMarks = fx.GoodMarks(bad);
  const std::string projectBytes = ReadFileBytes(fx.Project());
  const size_t logLines = SplitLines(ReadFileBytes(fx.LogPath())).size();

  TileServerProcess service;
  AppSettings settings;
  settings.SV = service.baseUrl();
  Lines reported;
  const Result<RepairResult> r = RepairProject(fx.Project(), WorkerConfigOf(settings), nullptr,
                                       [&](const std::string& l) { reported.push_back(l); });
  EXPECT_EQ(r.error().Message, "");
  EXPECT_EQ(r->Found.Tally.Total(), 30);
  EXPECT_EQ(r->Found.Tally.Missing, 3);
  EXPECT_EQ(r->Found.Tally.Empty, 2);
  EXPECT_EQ(r->Found.Tally.Blank, 2);
  EXPECT_EQ(r->Found.Tally.Damaged, 3);
  EXPECT_EQ(r->Tally.Counts.Stored, 10);
  EXPECT_EQ(r->Tally.Left, 0);

  const auto requests = service.requests();
  EXPECT_EQ(requests.size(), bad.size()) << "a tile was asked for twice, or a good one at all";
  EXPECT_EQ(PlacesAsked(requests, 0), bad);
  fx.ExpectAllServed();
  EXPECT_EQ(fx.GoodMarks(bad), goodMarks) << "a good tile was touched";
  EXPECT_EQ(ReadFileBytes(fx.Project()), projectBytes);

  // The log: what it held, then the block, as reported.
  const Lines log = SplitLines(ReadFileBytes(fx.LogPath()));
  ASSERT_EQ(log.size(), logLines + reported.size());
  const Lines block(log.begin() + long(logLines), log.end());
  EXPECT_EQ(block, reported);
  ASSERT_GE(block.size(), 6u);
  EXPECT_EQ(block[0], std::string(44, '-'));
  EXPECT_EQ(block[1], "修復開始...");
  EXPECT_EQ(block[3], "檢查了 30 個圖像位置: 缺少 3, 空檔 2, 空圖像 2, 損壞 3");
  EXPECT_EQ(block[block.size() - 2], "修復結束: 取得 10 張, 失敗 0 張, 等待 0 次, 未處理 0 張");
  EXPECT_EQ(std::count_if(block.begin(), block.end(), [](const std::string& l) { return l.ends_with(" 完成."); }), 4);
  // Five lines before the workers', their ends, the summary and the time: no line per tile.
  EXPECT_EQ(block.size(), 5u + 4u + 2u);

  // Nothing left to do: nothing asked.
  const Result<RepairResult> again = RepairProject(fx.Project(), WorkerConfigOf(settings), nullptr, {});
  EXPECT_EQ(service.requests().size(), requests.size());
  EXPECT_EQ(again->Found.Tally.Bad(), 0);
  EXPECT_EQ(RepairSummaryLine(*again), "修復結束: 取得 0 張, 失敗 0 張, 等待 0 次, 未處理 0 張");
  EXPECT_EQ(ReadFileBytes(fx.Project()), projectBytes);
}

TEST(ProjectRepair, AFailedFetchLeavesThePlaceAsItWasAndARefusalIsSaid) {
  RepairFixture fx;
  fx.Spoil();
  const std::string cut = ReadFileBytes(fx.Tile(40, 24));
  // No progress saved (a job killed early): a repair that leaves a tile bad keeps the
  // project file as it is; the one that leaves every tile whole records the job finished.
  std::vector<std::pair<std::string, std::string>> noProgress;
  for (int k = 1; k <= 4; ++k) {
    noProgress.emplace_back("T" + std::to_string(k) + "X", "");
    noProgress.emplace_back("T" + std::to_string(k) + "Y", "");
  }
  TIniFile(fx.Project()).WriteStrings("THREADS", noProgress);
  const std::string projectBefore = ReadFileBytes(fx.Project());
  const TileRange range{kMinX, kMaxX, kMinY, kMaxY};
  ASSERT_FALSE(AllWorkersDone(ReadResumePositions(fx.Project(), 4), range, 4));
  {
    TileServerProcess refusing({"--rules", TileServerProcess::writeRulesFile(fx.save.path(), "* status=403\n")});
    AppSettings settings;
    settings.SV = refusing.baseUrl();
    const Result<RepairResult> r = RepairProject(fx.Project(), WorkerConfigOf(settings), nullptr, {});
    EXPECT_TRUE(r->Tally.AllRefused());
    EXPECT_EQ(r->Tally.Counts.Stored, 0);
    EXPECT_EQ(r->Tally.Left, 10);  // a refused tile is as bad as it was
    EXPECT_EQ(refusing.requests().size(), 4u);  // each of the four workers asked once
    EXPECT_EQ(RepairSummaryLine(*r), "修復結束: 取得 0 張, 失敗 0 張, 等待 0 次, 未處理 10 張 (伺服器拒絕了所有線程)");
  }
  TileServerProcess failing({"--rules", TileServerProcess::writeRulesFile(
                                            fx.save.path(), TileKey({kZoom, 40, 24}) + "$ status=500\n" +
                                                                TileKey({kZoom, 40, 20}) + "$ status=404\n")});
  AppSettings settings;
  settings.SV = failing.baseUrl();
  Lines reported;
  const Result<RepairResult> r = RepairProject(fx.Project(), WorkerConfigOf(settings), nullptr,
                                       [&](const std::string& l) { reported.push_back(l); });
  EXPECT_EQ(r->Tally.Counts.Stored, 8);
  EXPECT_EQ(r->Tally.Unfetched(), 2);
  EXPECT_EQ(ReadFileBytes(fx.Tile(40, 24)), cut);  // no blank picture in its place
  EXPECT_FALSE(fs::exists(fx.Tile(40, 20)));
  EXPECT_EQ(std::count_if(reported.begin(), reported.end(),
                          [](const std::string& l) { return l.find("取得空圖像") != std::string::npos; }), 0);
  // Each failure is said as a job says it: the answer, the key and the place; the missing
  // tile with the hint about the zoom.
  const auto said = [&](const std::string& tail) {
    return std::count_if(reported.begin(), reported.end(), [&](const std::string& l) {
      return l.starts_with("Thread") && l.ends_with(tail);
    });
  };
  EXPECT_EQ(said("->" + TileKey({kZoom, 40, 24}) + " (z/x/y=6/40/39, file=40-24.jpg)"), 1);
  EXPECT_EQ(said("->" + TileKey({kZoom, 40, 20}) + " (z/x/y=6/40/43, file=40-20.jpg)"), 1);
  EXPECT_EQ(std::count_if(reported.begin(), reported.end(), [](const std::string& l) {
              return l.starts_with("錯誤: 伺服器 ") && l.ends_with(".\n請輸入較小的縮放層級並重試.");
            }), 1);
  EXPECT_EQ(ReadFileBytes(fx.Project()), projectBefore);

  TileServerProcess good;
  settings.SV = good.baseUrl();
  const Result<RepairResult> whole = RepairProject(fx.Project(), WorkerConfigOf(settings), nullptr, {});
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->Tally.Counts.Stored, 2);
  EXPECT_EQ(whole->Tally.Unfetched(), 0);
  EXPECT_TRUE(AllWorkersDone(ReadResumePositions(fx.Project(), 4), range, 4));
}

TEST(ProjectRepair, AStopEndsItAndTheNextRepairFinishesTheWork) {
  RepairFixture fx;
  const std::set<Place> bad = fx.Spoil();
  TileServerProcess slow({"--rules", TileServerProcess::writeRulesFile(fx.save.path(), "* delay=300\n")});
  AppSettings settings;
  settings.SV = slow.baseUrl();
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    stop = true;
  });
  const Result<RepairResult> stopped = RepairProject(fx.Project(), WorkerConfigOf(settings), &stop, {});
  stopper.join();
  EXPECT_TRUE(stopped->Tally.Stopped);
  EXPECT_GT(stopped->Tally.Left, 0);
  EXPECT_TRUE(RepairSummaryLine(*stopped).ends_with(" (被用戶中止)")) << RepairSummaryLine(*stopped);
  const Result<RepairResult> rest = RepairProject(fx.Project(), WorkerConfigOf(settings), nullptr, {});
  EXPECT_EQ(rest->Tally.Counts.Stored, (long long)bad.size() - stopped->Tally.Counts.Stored);
  fx.ExpectAllServed();
}

TEST(ProjectRepair, ATileFolderDeletedByHandIsFetchedWholeAgainAndNoProjectIsRefused) {
  RepairFixture fx;
  fs::remove_all(fx.save.file("Fix"));
  TileServerProcess service;
  AppSettings settings;
  settings.SV = service.baseUrl();
  const Result<RepairResult> r = RepairProject(fx.Project(), WorkerConfigOf(settings), nullptr, {});
  EXPECT_EQ(r.error().Message, "");
  EXPECT_EQ(r->Found.Tally.Missing, 30);
  EXPECT_EQ(r->Tally.Counts.Stored, 30);
  fx.ExpectAllServed();

  WriteWholeFile(fx.save.file("Not.vexa"), "[Paras]\r\n");
  const Result<RepairResult> none = RepairProject(fx.save.file("Not.vexa"), WorkerConfigOf(settings), nullptr, {});
  EXPECT_NE(none.error().Message, "");
  EXPECT_EQ(service.requests().size(), 30u);
  EXPECT_FALSE(fs::exists(fx.save.file("Not_log.txt")));
}

TEST(ProjectRepair, AJobAndARepairOfOneProjectNeverRunAtOnce) {
  RepairFixture fx;
  fx.Spoil();
  TempDir rules;
  TileServerProcess slow({"--rules", TileServerProcess::writeRulesFile(rules.path(), "* delay=400\n")});
  AppSettings settings;
  settings.SV = slow.baseUrl();
  // The job again over the same fields with one more thread: it fetches the project's bad
  // tiles, from its own source, which has moved to a service that takes its time with each.
  TIniFile(fx.Project()).WriteStrings("SOURCE", {{"Address", slow.baseUrl()}});
  RecordingView view;
  view.fields = ReadProjectFields(fx.Project(), 0, 0);
  view.fields.Threads = "2";
  JobController job(settings, view, 50);
  job.Press();
  ASSERT_EQ(job.state(), JobController::State::Running);
  const Result<RepairResult> refused = RepairProject(fx.Project(), WorkerConfigOf(settings), nullptr, {});
  EXPECT_EQ(refused.error().Message, kProjectBusy);
  EXPECT_FALSE(refused.has_value());  // nothing fetched

  // And the other way round: a repair under way keeps a job from starting.
  job.Press();  // stop
  ASSERT_TRUE(WaitUntil([&] { return job.state() == JobController::State::Idle; }, 30000));
  std::atomic<bool> stop{false};
  std::thread repair([&] { (void)RepairProject(fx.Project(), WorkerConfigOf(settings), &stop, {}); });
  ASSERT_TRUE(WaitUntil([&] { return !slow.requests().empty() && slow.requests().back().key.size() == 7; }, 30000));
  RecordingView second;
  second.fields = view.fields;
  JobController other(settings, second, 50);
  const size_t messages = second.messages.size();
  const std::string projectBytes = ReadFileBytes(fx.Project());
  WaitUntil([] { return false; }, 300);
  other.Press();
  stop = true;
  repair.join();
  EXPECT_EQ(other.state(), JobController::State::Idle);
  ASSERT_EQ(second.messages.size(), messages + 1);
  EXPECT_EQ(second.messages.back(), kProjectBusy);
  EXPECT_EQ(ReadFileBytes(fx.Project()), projectBytes) << "the refused job wrote its files";
}

TEST(ProjectRepair, ARepairKilledMidWayIsFinishedByTheNextOne) {
  RepairFixture fx;
  const std::set<Place> bad = fx.Spoil();
  const auto goodMarks = fx.GoodMarks(bad);
  const std::string projectBytes = ReadFileBytes(fx.Project());
  // Two bad tiles never come from the first service, so its repair is still under way when
  // it is killed however slow the machine.
  TempDir rules;
  TileServerProcess slow({"--rules", TileServerProcess::writeRulesFile(
                                         rules.path(), TileKey({kZoom, 40, 20}) + "$ delay=600000\n" +
                                                           TileKey({kZoom, 45, 24}) + "$ delay=600000\n" +
                                                           "* delay=100\n")});
  const std::string runner = ProgramFolder() + "qvjobrun";
  const pid_t pid = Spawn({runner, "--repair", slow.baseUrl(), fx.Project()});
  ASSERT_GT(pid, 0);
  // Killed once some tiles are whole again and others are not.
  const auto whole = [&] {
    int n = 0;
    for (const Place& p : bad) n += InspectTile(fx.Tile(p.first, p.second), RepairFixture::Blank()) == TileState::Stored;
    return n;
  };
  ASSERT_TRUE(WaitUntil([&] { return whole() >= 3; }, 30000));
  kill(pid, SIGKILL);
  EXPECT_EQ(WaitFor(pid, 30000), 128 + SIGKILL);
  EXPECT_LT(whole(), int(bad.size())) << "the repair was done before the kill";
  std::set<Place> askedFirst = PlacesAsked(slow.requests(), 0);

  TileServerProcess service;
  const pid_t again = Spawn({runner, "--repair", service.baseUrl(), fx.Project()});
  ASSERT_GT(again, 0);
  EXPECT_EQ(WaitFor(again, 120000), 0);
  fx.ExpectAllServed();
  EXPECT_EQ(fx.GoodMarks(bad), goodMarks);
  EXPECT_EQ(ReadFileBytes(fx.Project()), projectBytes);
  // The second run asked for exactly what the first left bad: the tiles it never got (the
  // two held ones among them) and those the kill caught under way.
  const std::set<Place> askedAgain = PlacesAsked(service.requests(), 0);
  EXPECT_EQ(service.requests().size(), askedAgain.size());
  EXPECT_TRUE(askedAgain.count({40, 20}) && askedAgain.count({45, 24}));
  std::set<Place> all = askedFirst;
  all.insert(askedAgain.begin(), askedAgain.end());
  EXPECT_EQ(all, bad);
  EXPECT_TRUE(!fs::exists(fx.save.file("Fix/.part")) || fs::is_empty(fx.save.file("Fix/.part")));
}

}  // namespace

namespace {

TEST(ProjectRepair, AProjectDeeperThanTheSourcesHighestZoomIsRefusedWithoutARequest) {
  RepairFixture fx;
  fs::remove_all(fx.save.file("Fix"));
  TileServerProcess service;
  AppSettings settings;
  settings.SV = service.baseUrl();
  settings.MaxZoom = kZoom - 1;
  const Result<RepairResult> r = RepairProject(fx.Project(), WorkerConfigOf(settings), nullptr, {});
  EXPECT_EQ(r.error().Message, "此圖源的最大縮放層級是 " + std::to_string(kZoom - 1) + ", 沒有縮放 " +
                           std::to_string(kZoom) + " 的圖像.");
  EXPECT_EQ(service.requests().size(), 0u);
  settings.MaxZoom = kZoom;
  EXPECT_EQ(RepairProject(fx.Project(), WorkerConfigOf(settings), nullptr, {}).error().Message, "");
  EXPECT_EQ(service.requests().size(), 30u);
}

}  // namespace
