#include "SmallFileSystem.h"
#include "ChildProcess.h"
#include "TileArea.h"
#include "WorkerFixture.h"

#include "facts/TileFactsStore.h"
#include "project/JobParams.h"
#include "upkeep/ProjectFactsScan.h"
#include "project/ListFile.h"
#include "project/ProjectFile.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quorvane;


namespace {

namespace fs = std::filesystem;

constexpr int kZoom = 16, kMinX = 53000, kMaxX = 53049, kMinY = 40000, kMaxY = 40059;  // 3,000 tiles
constexpr int kKills = 6;

// What may lie in the tile folder at any moment: whole tiles, and the store's own folder of
// files in flight.
void ExpectOnlyWholeTiles(const std::string& folder) {
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name == ".part" && e.is_directory()) continue;
    int x = 0, y = 0;
    char tail[8] = {};
    ASSERT_EQ(std::sscanf(name.c_str(), "%d_%d%7s", &x, &y, tail), 3) << name;
    ASSERT_STREQ(tail, ".jpg") << name;
    ASSERT_EQ(ReadFileBytes(e.path().string()), WorkerFixture::TileBytes(x, y, kZoom)) << name;
  }
}

// The tile database as a kill left it opens, and each of its rows is the facts of the whole
// tile in its place (a kill may lose the facts of the last tiles stored, never give wrong
// ones). Answers the rows.
long long ExpectFactsOfWholeTiles(const std::string& factsPath, const std::string& folder) {
  if (!FileExists(factsPath)) return 0;  // killed before the start opened it
  Result<std::unique_ptr<TileFactsStore>> s = TileFactsStore::Open(factsPath, TileFactsStore::Mode::ReadOnly);
  EXPECT_TRUE(bool(s)) << (s ? "" : s.error().Message);
  if (!s) return 0;
  long long rows = 0;
  int ax = INT_MIN, ay = INT_MIN;
  for (;;) {
    const auto page = (*s)->Page(ax, ay, 1000);
    if (page.empty()) break;
    for (const auto& r : page) {
      const std::string bytes = WorkerFixture::TileBytes(r.X, r.Y, kZoom);
      EXPECT_EQ(ReadFileBytes(TileFileName(folder, r.X, r.Y)), bytes);
      EXPECT_EQ(r.Facts.Size, (long long)bytes.size());
      EXPECT_EQ(r.Facts.Hash, ContentHash(bytes));
      ++rows;
    }
    ax = page.back().X;
    ay = page.back().Y;
  }
  return rows;
}

// A log as a save left it: its header first (or, when a run killed before its first save
// was resumed, the continuation block that begins a log of its own), then only whole lines,
// each ended by CR LF, as a rewrite of its lines would give. A process killed in the middle
// of an append (one write() of several lines) may leave the start of a last line after the
// last line end: only killed says that may be so; the next run goes on from it.
void ExpectWholeLog(const std::string& path, const std::string& project, bool killed = false) {
  if (!FileExists(path)) return;  // killed before the first save
  std::string bytes = ReadFileBytes(path);
  const bool header = bytes.rfind("工程: " + project + "\r\n", 0) == 0;
  const bool continuation = bytes.rfind(std::string(44, '-') + "\r\n日志繼續...\r\n", 0) == 0;
  EXPECT_TRUE(header || continuation) << bytes.substr(0, 200);
  const size_t lastEnd = bytes.rfind("\r\n");
  ASSERT_NE(lastEnd, std::string::npos);
  if (killed) {
    EXPECT_EQ(bytes.find_first_of("\r\n", lastEnd + 2), std::string::npos);
    bytes.resize(lastEnd + 2);
  }
  EXPECT_EQ(bytes.size(), lastEnd + 2) << "the log ends inside a line";
  std::string rewritten;
  for (const auto& l : SplitLines(bytes)) rewritten += l + "\r\n";
  EXPECT_TRUE(rewritten == bytes) << "a line end other than CR LF";
}

// The tiles whose file is whole in the tile folder (ExpectOnlyWholeTiles says every one is),
// by the key the service logs them under.
std::set<std::string> WholeTileKeys(const std::string& folder) {
  std::set<std::string> keys;
  if (!fs::exists(folder)) return keys;
  for (const auto& e : fs::directory_iterator(folder)) {
    int x = 0, y = 0;
    if (!ParseTileFileName(e.path().filename().c_str(), x, y)) continue;
    if (ReadFileBytes(e.path().string()) == WorkerFixture::TileBytes(x, y, kZoom)) keys.insert(TileKey({kZoom, x, y}));
  }
  return keys;
}

// What a kill left: the tiles whole on disk, and how many requests the service had had.
struct AfterKill {
  std::set<std::string> Whole;
  size_t Asked = 0;
};

// No tile whole on disk after a kill was asked for again by any later run.
void ExpectNoWholeTileAskedAgain(const WorkerFixture& fx, const std::vector<AfterKill>& kills) {
  const auto requests = fx.server->requests();
  for (size_t k = 0; k < kills.size(); ++k) {
    long again = 0;
    for (size_t i = kills[k].Asked; i < requests.size(); ++i) again += kills[k].Whole.count(requests[i].key);
    EXPECT_EQ(again, 0) << "after kill " << k + 1 << " (" << kills[k].Whole.size() << " tiles whole)";
  }
}

// What runs the job until it ends: the controller alone, or the command line over a project
// it made first.
enum class Runner { Controller, CommandLine };

void KillUntilDone(Runner runner) {
  WorkerFixture fx;
  fx.StoreRange(kMinX, kMaxX, kMinY, kMaxY, kZoom);
  fx.StartServer("* delay=10\n");
  const TileArea a = AreaOfTiles(kMinX, kMaxX, kMinY, kMaxY, kZoom);
  const JobFields fields{a.Left, a.Right, a.Top, a.Bottom, std::to_string(kZoom), "4",
                         fx.save.path(), "Killed.vexa"};
  const PreparedJob job = *PrepareJob(fields);
  ASSERT_EQ(job.Range.MinX, kMinX);
  ASSERT_EQ(job.Range.MaxY, kMaxY);
  std::vector<std::string> args = {ProgramFolder() + "qvjobrun", fx.BaseUrl(), "250",
                                   fields.Left, fields.Right, fields.Top, fields.Bottom,
                                   fields.Zoom, fields.Threads, fields.Folder, fields.Project};
  TempDir settingsDir;  // beside the save folder, whose files the test counts
  if (runner == Runner::CommandLine) {
    const std::string cli = std::string(QV_BIN_DIR) + "/quorvane-cli";
    const std::string settings = settingsDir.file("config.ini");
    WriteWholeFile(settings, "[IniParas]\r\nSV=" + fx.BaseUrl() + "\r\n");
    const pid_t made = Spawn({cli, "new", "--area", fields.Left + "," + fields.Right + "," + fields.Top + "," +
                                  fields.Bottom, "--zoom", fields.Zoom, "--threads", fields.Threads,
                              "--folder", fields.Folder, "--name", fields.Project, "--settings", settings});
    ASSERT_GT(made, 0);
    ASSERT_EQ(WaitFor(made, 30000), 0);
    args = {cli, "run", "--settings", settings, fx.save.file("Killed.vexa")};
  }
  const std::string tiles = fx.save.path() + "Killed/";

  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> moment(50, 1500);
  const std::string project = fx.save.file("Killed.vexa");
  const auto saved = [&] {
    if (!FileExists(project)) return false;
    const ResumeTable t = ReadResumePositions(project, 4);
    return std::any_of(t.X.begin(), t.X.end(), [](int x) { return x != 0; });
  };
  int kills = 0, runs = 0, exitCode = -1;
  long expectedLastRun = -1;  // tiles the uninterrupted run walks, from the saved progress
  long expectedThere = -1;    // of those, the ones whole on disk: passed with no request
  std::vector<AfterKill> afterKills;
  while (exitCode != 0) {
    ASSERT_LT(++runs, 40) << "the job never finished";
    if (kills == kKills) {
      // What the project file says is done is exactly what the last run does not walk; of
      // the rest, what is whole on disk it passes without a request.
      const ResumeTable t = ReadResumePositions(project, 4);
      std::array<long, 4> skip{};
      for (int i = 0; i < 4; ++i)
        if (t.X[size_t(i)] != 0 && t.Y[size_t(i)] != 0)
          skip[size_t(i)] = long(t.X[size_t(i)] - kMinX) * (kMaxY - kMinY + 1) + (t.Y[size_t(i)] - kMinY) + 1;
      expectedLastRun = 0;
      expectedThere = 0;
      for (long seq = 1; seq <= 3000; ++seq) {
        if (seq <= skip[size_t(seq % 4)]) continue;
        ++expectedLastRun;
        const int x = int(kMinX + (seq - 1) / (kMaxY - kMinY + 1)), y = int(kMinY + (seq - 1) % (kMaxY - kMinY + 1));
        expectedThere += afterKills.back().Whole.count(TileKey({kZoom, x, y}));
      }
    }
    const pid_t pid = Spawn(args);
    ASSERT_GT(pid, 0);
    if (kills < kKills) {
      // At random moments; the last kill comes after some progress was saved, so that the
      // finishing run has something to skip.
      if (kills == kKills - 1) {
        for (int i = 0; i < 3000 && !saved() && WaitFor(pid, 0) == -1; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      exitCode = WaitFor(pid, moment(rng) / (kills == kKills - 1 ? 5 : 1));
      if (exitCode == -1) {
        kill(pid, SIGKILL);
        WaitFor(pid, 10000);
        ++kills;
        if (fs::exists(tiles)) ExpectOnlyWholeTiles(tiles);
        ExpectWholeLog(fx.save.file("Killed_log.txt"), project, true);
        ExpectFactsOfWholeTiles(fx.save.file("Killed.tiles.sqlite"), tiles);
        afterKills.push_back({WholeTileKeys(tiles), fx.server->requests().size()});
        continue;
      }
    } else {
      exitCode = WaitFor(pid, 120000);
    }
    ASSERT_EQ(exitCode, 0);
  }
  std::printf("killed %d times, %d runs\n", kills, runs);

  for (int x = kMinX; x <= kMaxX; ++x)
    for (int y = kMinY; y <= kMaxY; ++y)
      ASSERT_EQ(ReadFileBytes(TileFileName(tiles, x, y)), WorkerFixture::TileBytes(x, y, kZoom));
  ExpectOnlyWholeTiles(tiles);
  if (fs::exists(tiles + ".part")) {
    EXPECT_TRUE(fs::is_empty(tiles + ".part"));
  }
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(fx.save.path())) entries += e.is_regular_file();
  // The project, list and log files and the tile database, no temporary ones.
  EXPECT_EQ(entries, 4u);

  WriteTileList(fx.save.file("expected_list.txt"), job.Range, kZoom);
  EXPECT_EQ(ReadFileBytes(fx.save.file("Killed_list.txt")), ReadFileBytes(fx.save.file("expected_list.txt")));
  EXPECT_EQ(ReadProjectFields(fx.save.file("Killed.vexa"), 0, 0), fields);
  // The 146 lines and the 8 of the project's source.
  EXPECT_EQ(SplitLines(ReadFileBytes(fx.save.file("Killed.vexa"))).size(), 146u + 8);
  ExpectWholeLog(fx.save.file("Killed_log.txt"), project);
  const auto log = SplitLines(ReadFileBytes(fx.save.file("Killed_log.txt")));
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "日志檔案被儲存到 " + fx.save.file("Killed_log.txt"));
  EXPECT_TRUE(log.back().starts_with("本次: 儲存 ") && log.back().ends_with(", 等待 0 次, 剩下 0 張"))
      << log.back();
  // The run that finished continued the job: its log follows a continuation block, and it
  // walked exactly the tiles that the saved progress did not cover, fetching those that
  // were not whole on disk and passing the others.
  const auto resumed = std::find(log.rbegin(), log.rend(), "日志繼續...");
  ASSERT_NE(resumed, log.rend()) << "no run resumed the job";
  const auto linesEndingIn = [&](const char* end) {
    return (long)std::count_if(log.rbegin(), resumed, [end](const std::string& l) { return l.ends_with(end); });
  };
  const long lastRunFetched = linesEndingIn("->ok!"), lastRunThere = linesEndingIn("->已在磁碟上");
  std::printf("last run: fetched %ld, passed %ld whole on disk\n", lastRunFetched, lastRunThere);
  if (expectedLastRun >= 0) {
    EXPECT_EQ(lastRunFetched + lastRunThere, expectedLastRun);
    EXPECT_EQ(lastRunThere, expectedThere);
    EXPECT_LT(lastRunFetched + lastRunThere, 3000);
    if (lastRunThere > 0) {
      EXPECT_NE(log.back().find(", 已在磁碟上 " + std::to_string(lastRunThere) + " 張, "), std::string::npos) << log.back();
    }
  }
  // Every kill: no tile that was whole on disk was asked for again by a later run.
  ASSERT_EQ(afterKills.size(), size_t(kills));
  ExpectNoWholeTileAskedAgain(fx, afterKills);

  // Facts of tiles stored just before a kill may be lost with it; the tidy gives them back.
  const std::string facts = fx.save.file("Killed.tiles.sqlite");
  const long long rows = ExpectFactsOfWholeTiles(facts, tiles);
  EXPECT_GT(rows, 0);
  EXPECT_LE(rows, 3000);
  const Result<TidyResult> tidied = TidyProjectFacts(project, nullptr, {});
  ASSERT_TRUE(bool(tidied)) << tidied.error().Message;
  EXPECT_EQ(tidied->Found.Added, 3000 - rows);
  // A tile stored again by a later run (its progress was lost with a kill) whose new facts
  // were lost too: the older facts of the same bytes, taken again from the newer file.
  EXPECT_EQ(tidied->Found.Known + tidied->Found.Renewed, rows);
  EXPECT_EQ(tidied->Found.Removed, 0);
  EXPECT_EQ(ExpectFactsOfWholeTiles(facts, tiles), 3000);
}

TEST(KilledJob, ResumesUntilEveryTileIsThereAndNothingIsLost) { KillUntilDone(Runner::Controller); }

// kill -9, then a repair, then a run: the repair asks for exactly the tiles that were not
// whole after the kill, once each, and the run asks for nothing at all, whether the project
// file says the job is finished (the repair's record) or still holds the progress the kill
// left (a walk passes every whole file).
TEST(KilledJob, RepairedThenRunAsksForNothingAgain) {
  for (const bool progressAsKillLeft : {false, true}) {
    SCOPED_TRACE(progressAsKillLeft ? "the progress as the kill left it" : "as the repair left it");
    WorkerFixture fx;
    fx.StoreRange(kMinX, kMaxX, kMinY, kMaxY, kZoom);
    fx.StartServer("* delay=10\n");
    const TileArea a = AreaOfTiles(kMinX, kMaxX, kMinY, kMaxY, kZoom);
    TempDir settingsDir;
    const std::string cli = std::string(QV_BIN_DIR) + "/quorvane-cli";
    const std::string settings = settingsDir.file("config.ini");
    WriteWholeFile(settings, "[IniParas]\r\nSV=" + fx.BaseUrl() + "\r\n");
    const pid_t made = Spawn({cli, "new", "--area", a.Left + "," + a.Right + "," + a.Top + "," + a.Bottom, "--zoom",
                              std::to_string(kZoom), "--threads", "4", "--folder", fx.save.path(), "--name",
                              "Mended.vexa", "--settings", settings});
    ASSERT_GT(made, 0);
    ASSERT_EQ(WaitFor(made, 30000), 0);
    const std::string project = fx.save.file("Mended.vexa"), tiles = fx.save.path() + "Mended/";

    const pid_t job = Spawn({cli, "run", "--settings", settings, project});
    ASSERT_GT(job, 0);
    const auto stored = [&] {
      size_t n = 0;
      if (fs::exists(tiles))
        for (const auto& e : fs::directory_iterator(tiles)) n += e.is_regular_file();
      return n;
    };
    for (int i = 0; i < 3000 && stored() < 300 && WaitFor(job, 0) == -1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(WaitFor(job, 0), -1) << "the job ended before it could be killed";
    kill(job, SIGKILL);
    WaitFor(job, 10000);
    ExpectOnlyWholeTiles(tiles);
    const std::string keptProgress = ReadFileBytes(project);
    const AfterKill killed{WholeTileKeys(tiles), fx.server->requests().size()};
    ASSERT_GE(killed.Whole.size(), 300u);
    ASSERT_LT(killed.Whole.size(), 3000u);

    const pid_t repair = Spawn({cli, "repair", "--settings", settings, project});
    ASSERT_GT(repair, 0);
    ASSERT_EQ(WaitFor(repair, 120000), 0);
    const auto requests = fx.server->requests();
    std::multiset<std::string> repaired;
    for (size_t i = killed.Asked; i < requests.size(); ++i) repaired.insert(requests[i].key);
    std::multiset<std::string> missing;
    for (int x = kMinX; x <= kMaxX; ++x)
      for (int y = kMinY; y <= kMaxY; ++y)
        if (!killed.Whole.count(TileKey({kZoom, x, y}))) missing.insert(TileKey({kZoom, x, y}));
    EXPECT_EQ(repaired, missing);
    if (progressAsKillLeft) WriteWholeFile(project, keptProgress);
    else EXPECT_TRUE(AllWorkersDone(ReadResumePositions(project, 4), {kMinX, kMaxX, kMinY, kMaxY}, 4));

    const size_t beforeRun = fx.server->requests().size();
    const pid_t run = Spawn({cli, "run", "--settings", settings, project});
    ASSERT_GT(run, 0);
    ASSERT_EQ(WaitFor(run, 120000), 0);
    EXPECT_EQ(fx.server->requests().size(), beforeRun) << "the run asked for tiles already whole";
    ExpectNoWholeTileAskedAgain(fx, {killed});
    for (int x = kMinX; x <= kMaxX; ++x)
      for (int y = kMinY; y <= kMaxY; ++y)
        ASSERT_EQ(ReadFileBytes(TileFileName(tiles, x, y)), WorkerFixture::TileBytes(x, y, kZoom));
    const auto log = SplitLines(ReadFileBytes(fx.save.file("Mended_log.txt")));
    ASSERT_FALSE(log.empty());
    if (progressAsKillLeft) {
      // The walk went on from the kill's progress and passed every tile it met.
      EXPECT_TRUE(log.back().starts_with("本次: 儲存 0 張, 已在磁碟上 ")) << log.back();
      EXPECT_TRUE(log.back().ends_with(", 剩下 0 張")) << log.back();
      EXPECT_TRUE(AllWorkersDone(ReadResumePositions(project, 4), {kMinX, kMaxX, kMinY, kMaxY}, 4));
    } else {
      // Finished as the repair left it: no run at all, so no run's block after the repair's.
      const auto repairEnd = std::find_if(log.rbegin(), log.rend(), [](const std::string& l) { return l.starts_with("修復結束: "); });
      ASSERT_NE(repairEnd, log.rend());
      EXPECT_TRUE(repairEnd->starts_with("修復結束: 取得 " + std::to_string(missing.size()) + " 張, 失敗 0 張")) << *repairEnd;
      EXPECT_EQ(std::find(log.rbegin(), repairEnd, "日志繼續..."), repairEnd) << "a run after the repair";
    }
  }
}

TEST(KilledJob, ThroughTheCommandLineToo) { KillUntilDone(Runner::CommandLine); }

// `new` killed while it writes a large list, before its project file exists: the list's
// temporary file survives the kill, and the next run of that name, or the next `new` of it,
// takes it away.
TEST(KilledNew, ItsPartListGoesWithTheNextRunOrNewOfThatName) {
  WorkerFixture fx;
  fx.StartServer();
  TempDir settingsDir;
  const std::string cli = std::string(QV_BIN_DIR) + "/quorvane-cli";
  const std::string settings = settingsDir.file("config.ini");
  WriteWholeFile(settings, "[IniParas]\r\nSV=" + fx.BaseUrl() + "\r\n");
  const std::vector<std::string> make = {cli, "new", "--area", "120,122,26,24", "--zoom", "18", "--threads", "4",
                                         "--folder", fx.save.path(), "--name", "Big.vexa", "--settings", settings,
                                         "--force"};
  const std::string part = fx.save.file("Big_list.txt.part"), project = fx.save.file("Big.vexa");
  const auto killWhileListing = [&] {
    const pid_t made = Spawn(make);
    ASSERT_GT(made, 0);
    for (int i = 0; i < 6000 && !(fs::exists(part) && fs::file_size(part) > (1u << 20)) && WaitFor(made, 0) == -1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(WaitFor(made, 0), -1) << "new ended before it could be killed";
    kill(made, SIGKILL);
    WaitFor(made, 10000);
    ASSERT_TRUE(fs::exists(part));
    ASSERT_FALSE(fs::exists(project));
  };
  for (const char* next : {"run", "repair", "new"}) {
    SCOPED_TRACE(next);
    killWhileListing();
    std::vector<std::string> args = {cli, next, "--settings", settings, project};
    if (std::string(next) == "new") args = make;
    const pid_t pid = Spawn(args);
    ASSERT_GT(pid, 0);
    const int code = WaitFor(pid, 300000);
    EXPECT_EQ(code == 0, std::string(next) == "new") << code;
    EXPECT_FALSE(fs::exists(part));
  }
  EXPECT_TRUE(fs::exists(project));
  EXPECT_TRUE(fs::exists(fx.save.file("Big_list.txt")));
}

// A job whose disk fills at a random moment: nothing it had saved is lost or cut short, it
// does not claim success, and once there is room again a resume finishes every tile.
TEST(FullDiskJob, LosesNothingAndResumesWhenThereIsRoomAgain) {
  SmallFileSystem disk(32 * 1024);  // room for the 3,000 tiles at a page each
  if (!disk.Mounted()) GTEST_SKIP() << SmallFileSystem::SkipReason();
  WorkerFixture fx;
  fx.StoreRange(kMinX, kMaxX, kMinY, kMaxY, kZoom);
  fx.StartServer("* delay=5\n");
  const TileArea a = AreaOfTiles(kMinX, kMaxX, kMinY, kMaxY, kZoom);
  const JobFields fields{a.Left, a.Right, a.Top, a.Bottom, std::to_string(kZoom), "4",
                         disk.path(), "Full.vexa"};
  const std::vector<std::string> args = {ProgramFolder() + "qvjobrun", fx.BaseUrl(), "50",
                                         fields.Left, fields.Right, fields.Top, fields.Bottom,
                                         fields.Zoom, fields.Threads, fields.Folder, fields.Project};
  const std::string project = disk.file("Full.vexa"), log = disk.file("Full_log.txt");
  const std::string tiles = disk.path() + "Full/";

  std::mt19937 rng(std::random_device{}());
  const pid_t pid = Spawn(args);
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 1000 && !FileExists(project); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1500)(rng)));
  disk.Fill();
  const int exitCode = WaitFor(pid, 120000);
  ASSERT_NE(exitCode, -1) << "the job did not end on a full disk";
  // 0 only when the job had ended before the disk filled; never a success claimed after.
  EXPECT_TRUE(exitCode == 0 || exitCode == 3) << exitCode;

  // What was on disk is whole: the project file as its last complete save, the log as its
  // last complete save (or none yet), and only whole tiles.
  EXPECT_EQ(SplitLines(ReadFileBytes(project)).size(), 146u + 8);
  EXPECT_EQ(ReadProjectFields(project, 0, 0), fields);
  if (FileExists(log)) {
    const std::string bytes = ReadFileBytes(log);
    EXPECT_EQ(bytes.rfind("工程: " + project + "\r\n", 0), 0u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    ExpectWholeLog(log, project);
  }
  if (fs::exists(tiles)) ExpectOnlyWholeTiles(tiles);

  disk.Free();
  int runs = 0, code = exitCode;
  while (code != 0) {
    ASSERT_LT(++runs, 5) << "the job never finished after the disk had room again";
    const pid_t again = Spawn(args);
    ASSERT_GT(again, 0);
    code = WaitFor(again, 120000);
  }
  for (int x = kMinX; x <= kMaxX; ++x)
    for (int y = kMinY; y <= kMaxY; ++y)
      ASSERT_EQ(ReadFileBytes(TileFileName(tiles, x, y)), WorkerFixture::TileBytes(x, y, kZoom));
  const auto lines = SplitLines(ReadFileBytes(log));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "日志檔案被儲存到 " + log);
  EXPECT_TRUE(lines.back().ends_with(", 剩下 0 張")) << lines.back();
}

}  // namespace
