// quorvane-cli as a user runs it: the real program against the tile service, its files
// compared with the window's, its exit statuses, a Ctrl+C in the middle of a job and its
// progress line on a terminal.
#include "project/ProjectAtWork.h"
#include "CliProgram.h"
#include "JobTestSupport.h"
#include "SmallFileSystem.h"
#include "TempDir.h"
#include "TileArea.h"
#include "WorkerFixture.h"

#include "CliArgs.h"
#include "CliCommands.h"
#include "job/JobController.h"
#include "job/JobProgress.h"
#include "project/KeptSource.h"
#include "project/ProjectFile.h"
#include "project/ProjectOpen.h"
#include "platform/FolderLock.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "settings/TileSourceList.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <set>
#include <signal.h>

using namespace quorvane;

namespace {

using namespace jobtest;
namespace fs = std::filesystem;

using namespace clitest;
using Settings = CliSettings;

// Joins the area's four edges with commas in the order --area takes them: left, right, top,
// bottom.
std::string AreaArg(const TileArea& a) { return a.Left + "," + a.Right + "," + a.Top + "," + a.Bottom; }

// For each case, the project and list files that `new` writes are compared byte for byte with
// those that the window's Download writes from the same fields.
TEST(Cli, NewWritesTheProjectAndListFilesTheWindowsDownloadWrites) {
  WorkerFixture fx;
  // The server refuses every request, so the window's job stops at its first request. By then it
  // has written its project and list files.
  fx.StartServer("* status=403\n");  // the window's job then ends at its first request
  const struct {
    std::string area, zoom, threads, folder, name;
    // A zoom range makes one project per zoom, each with a _z suffix. "11-12" with name Paris
    // makes Paris_z11 and Paris_z12.
    std::vector<std::pair<std::string, std::string>> made;  // zoom and project name each
  } cases[] = {
      {"121.5,121.52,25.02,25.0", "13", "4", "", "Taipei", {{"13", "Taipei"}}},
      {"121.5,121.52,25.02,25.0", "13", "500", "", "Many.vexa", {{"13", "Many.vexa"}}},
      {"-0.2,0.1,51.6,51.4", "0x0A", "2", "sub", "London", {{"0x0A", "London"}}},
      {"2.2,2.5,48.95,48.8", "11-12", "3", "sub/", "Paris", {{"11", "Paris_z11"}, {"12", "Paris_z12"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.area + " " + c.zoom + " " + c.name);
    // The folder cases add "", "sub" or "sub/" to the save path. This tests that a folder with or
    // without a trailing slash names the same files.
    const std::string folder = fx.save.path() + c.folder;
    Settings settings(fx.BaseUrl());
    const Ran made = RunCliProgram({"new", "--area", c.area, "--zoom", c.zoom, "--threads", c.threads,
                          "--folder", folder, "--name", c.name, "--settings", settings.path()});
    ASSERT_EQ(made.code, 0) << made.err;
    // The command's bytes are read first, then its files are removed, so the window's job writes
    // new files rather than finding a project that already exists.
    for (const auto& [zoom, name] : c.made) {
      const JobNames names = DeriveNames(IncludeTrailingPathDelimiter(folder), name);
      const std::string project = ReadFileBytes(names.ProjectPath()), list = ReadFileBytes(names.ListPath());
      EXPECT_NE(made.out.find(names.ProjectPath() + ": "), std::string::npos) << made.out;
      fs::remove(names.ProjectPath());
      fs::remove(names.ListPath());
      fs::remove(names.LogPath());

      // The window's Download of the same fields.
      AppSettings s;
      s.SV = fx.BaseUrl();
      RecordingView view;
      // Splits --area at its three commas into the view's four edge fields. For example
      // "-0.2,0.1,51.6,51.4" gives -0.2, 0.1, 51.6 and 51.4.
      const size_t a = c.area.find(','), b = c.area.find(',', a + 1), d = c.area.find(',', b + 1);
      view.fields = {c.area.substr(0, a), c.area.substr(a + 1, b - a - 1), c.area.substr(b + 1, d - b - 1),
                     c.area.substr(d + 1), zoom, c.threads, folder, name};
      JobController controller(s, view, 50);
      controller.Press();
      // Press starts the job. The test waits up to 30 s for the controller to go back to Idle
      // before it reads the files.
      ASSERT_TRUE(WaitUntil([&] { return controller.state() == JobController::State::Idle; }, 30000));
      EXPECT_EQ(ReadFileBytes(names.ProjectPath()), project);
      EXPECT_EQ(ReadFileBytes(names.ListPath()), list);
      fs::remove(names.ProjectPath());
    }
  }
}

// Bad areas are refused with the window's own messages and write no project. A second `new` with
// the same arguments is refused and leaves the first file's bytes as they were.
TEST(Cli, NewSaysWhatTheWindowSaysAndNeverOverwritesAProject) {
  TempDir save;
  Settings settings("http://127.0.0.1:1/kh?t=");
  const struct {
    std::string area;
    std::string message;
  } cases[] = {
      {"121.5,121.6,95,25", "上緯度範圍 -90 到 90."},
      {"121.6,121.5,25.1,25", "左經度需要比右經度小!"},
      {"east,121.5,25.1,25", "經度或維度輸入失敗!"},
  };
  for (const auto& c : cases) {
    const Ran r = RunCliProgram({"new", "--area", c.area, "--zoom", "13", "--threads", "2", "--folder", save.path(),
                       "--name", "Bad", "--settings", settings.path()});
    EXPECT_EQ(r.code, kExitError) << c.area;
    EXPECT_EQ(r.err, c.message + "\n");
    EXPECT_FALSE(FileExists(save.file("Bad.vexa")));
  }
  const std::vector<std::string> args = {"new", "--area", "121.5,121.6,25.1,25", "--zoom", "10", "--threads",
                                         "2", "--folder", save.path(), "--name", "Once", "--settings",
                                         settings.path()};
  ASSERT_EQ(RunCliProgram(args).code, 0);
  const std::string first = ReadFileBytes(save.file("Once.vexa"));
  const Ran again = RunCliProgram(args);
  EXPECT_EQ(again.code, kExitError);
  EXPECT_EQ(again.err, "專案已存在: " + save.file("Once.vexa") + "\n");
  EXPECT_EQ(ReadFileBytes(save.file("Once.vexa")), first);
}

// Every case is a usage error. The checks are exit status kExitUsage, a "quorvane-cli: " prefix
// and the usage text on standard error, and nothing on standard output.
TEST(Cli, WrongUsageGivesTheUsageAndStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"fetch", "a.vexa"},
      {"run"},
      {"run", "a.vexa", "--zoom", "3"},
      {"status", "a.vexa", "b.vexa"},
      {"repair", "a.vexa", "--json"},
      {"tidy"},
      {"tidy", "a.vexa", "--zoom", "3"},
      {"new", "--area", "1,2,3", "--zoom", "3", "--threads", "1", "--folder", "/tmp", "--name", "x"},
      {"new", "--area", "1,2,4,3", "--threads", "1", "--folder", "/tmp", "--name", "x"},
      {"new", "--area", "1,2,4,3", "--zoom", "5-3", "--threads", "1", "--folder", "/tmp", "--name", "x"},
      {"run", "a.vexa", "--frobnicate"},
      {"run", "a.vexa", "--settings"},
      {"new", "--area", "1,2,4,3", "--zoom", "3", "--threads", "0", "--folder", "/tmp", "--name", "x"},
      {"new", "--area", "1,2,4,3", "--zoom", "2147483647-2147483647", "--threads", "1", "--folder", "/tmp", "--name", "x"},
  };
  for (const auto& args : cases) {
    const Ran r = RunCliProgram(args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(r.code, kExitUsage) << shown;
    EXPECT_TRUE(r.err.starts_with("quorvane-cli: ")) << shown << r.err;
    EXPECT_NE(r.err.find("usage: quorvane-cli"), std::string::npos) << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
  // --help is not an error: the usage goes to standard output with status 0.
  const Ran help = RunCliProgram({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.starts_with("usage: quorvane-cli")) << help.out;
}

// A project of the service's stored tiles, made with quorvane-cli new.
struct CliProject {
  // Stores the service's tiles for the range at zoom 13, starts the server with the given rules,
  // writes a settings file for it and runs `new` for project P over exactly those tiles.
  CliProject(int minX, int maxX, int minY, int maxY, int threads, const std::string& rules)
      : minX(minX), maxX(maxX), minY(minY), maxY(maxY) {
    fx.StoreRange(minX, maxX, minY, maxY, 13);
    fx.StartServer(rules);
    settings = std::make_unique<Settings>(fx.BaseUrl());
    const Ran made = RunCliProgram({"new", "--area", AreaArg(AreaOfTiles(minX, maxX, minY, maxY, 13)), "--zoom", "13",
                          "--threads", std::to_string(threads), "--folder", fx.save.path(), "--name", "P",
                          "--settings", settings->path()});
    EXPECT_EQ(made.code, 0) << made.err;
  }
  std::string Project() const { return fx.save.file("P.vexa"); }
  std::string Tile(int x, int y) const { return TileFileName(fx.save.file("P/"), x, y); }
  std::vector<std::string> RunArgs() const { return {"run", "--settings", settings->path(), Project()}; }
  // Counts a tile as missing when its file is absent or its bytes differ from the stored ones. An
  // empty or cut file therefore counts as missing too.
  std::set<std::pair<int, int>> Missing() const {
    std::set<std::pair<int, int>> missing;
    for (int x = minX; x <= maxX; ++x)
      for (int y = minY; y <= maxY; ++y)
        if (!FileExists(Tile(x, y)) || ReadFileBytes(Tile(x, y)) != WorkerFixture::TileBytes(x, y, 13))
          missing.insert({x, y});
    return missing;
  }
  int minX, maxX, minY, maxY;
  WorkerFixture fx;
  std::unique_ptr<Settings> settings;
};

// 5 columns × 4 rows is 20 tiles, all fetched in one run with no blanks and no waits.
TEST(Cli, RunFetchesEveryTileAndEachEndHasItsStatus) {
  {
    CliProject p(100, 104, 200, 203, 3, "");
    const Ran r = RunCliProgram(p.RunArgs());
    EXPECT_EQ(r.code, kExitComplete) << r.err;
    EXPECT_TRUE(p.Missing().empty());
    EXPECT_TRUE(r.out.ends_with("本次: 儲存 20 張, 空圖像 0 張, 等待 0 次, 剩下 0 張\n")) << r.out;
    // Not a terminal: plain progress lines, the last one complete.
    EXPECT_NE(r.err.find("P.vexa: 20/20 (100.0%)"), std::string::npos) << r.err;
    // The log starts with the project line and includes the continuation line.
    const Lines log = SplitLines(ReadFileBytes(p.fx.save.file("P_log.txt")));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "工程: " + p.Project());
    EXPECT_NE(std::find(log.begin(), log.end(), "日志繼續..."), log.end());
  }
  const struct {
    std::string rules;
    int code;
  } ends[] = {
      {"* status=403\n", kExitRefused},
      {TileKey({13, 100, 200}) + "$ status=500\n", kExitIncomplete},  // one tile gets the blank picture
  };
  for (const auto& e : ends) {
    SCOPED_TRACE(e.rules);
    CliProject p(100, 101, 200, 201, 2, e.rules);
    const Ran r = RunCliProgram(p.RunArgs());
    EXPECT_EQ(r.code, e.code) << r.out << r.err;
  }
  // Not a project, and a project whose folder cannot be written.
  TempDir dir;
  // A file that is not a project gives an error that starts with its path.
  WriteWholeFile(dir.file("No.vexa"), "nothing");
  Settings settings("http://127.0.0.1:1/kh?t=");
  const Ran notProject = RunCliProgram({"run", "--settings", settings.path(), dir.file("No.vexa")});
  EXPECT_EQ(notProject.code, kExitError);
  EXPECT_TRUE(notProject.err.starts_with(dir.file("No.vexa") + ": ")) << notProject.err;
  // A missing settings file is reported by its own path, with an error status.
  const Ran missingSettings = RunCliProgram({"run", "--settings", dir.file("none.ini"), dir.file("No.vexa")});
  EXPECT_EQ(missingSettings.code, kExitError);
  EXPECT_EQ(missingSettings.err, "找不到設定檔: " + dir.file("none.ini") + "\n");
  // An unknown --source name is a usage error, not a runtime error.
  const Ran noSource = RunCliProgram({"run", "--settings", settings.path(), "--source", "無此圖源", dir.file("No.vexa")});
  EXPECT_EQ(noSource.code, kExitUsage);
  EXPECT_EQ(noSource.err, "找不到圖源: 無此圖源\n");
}

TEST(Cli, ASourceOfTheListIsUsedByNameForThisCommandOnlyAndKeptByTheProjectItMakes) {
  CliProject p(100, 101, 200, 201, 2, "");
  // The settings name a dead address; the list holds the service under a name.
  WriteWholeFile(p.settings->path(), "[IniParas]\r\nSV=http://127.0.0.1:1/kh?t=\r\n");
  NamedTileSource named;
  named.Name = "本機";
  named.Address = p.fx.BaseUrl();
  named.UserAgent = "QuorvaneTest/1";
  WriteTileSources(TileSourcesPath(p.settings->path()), {named});
  const std::string before = ReadFileBytes(p.settings->path());
  // `new` refuses to overwrite, so the old project file is removed before P is made again with
  // --source.
  fs::remove(p.Project());
  const Ran made = RunCliProgram({"new", "--area", AreaArg(AreaOfTiles(100, 101, 200, 201, 13)), "--zoom", "13",
                                  "--threads", "2", "--folder", p.fx.save.path(), "--name", "P", "--settings",
                                  p.settings->path(), "--source", "本機"});
  ASSERT_EQ(made.code, 0) << made.err;
  const std::optional<KeptSource> kept = ReadProjectSource(p.Project());
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->Name, "本機");
  EXPECT_EQ(kept->UserAgent, "QuorvaneTest/1");
  // Run without naming it: the project's own source, not the settings' dead address.
  const Ran r = RunCliProgram({"run", "--settings", p.settings->path(), p.Project()});
  EXPECT_EQ(r.code, kExitComplete) << r.err;
  EXPECT_TRUE(p.Missing().empty());
  const auto requests = p.fx.server->requests();
  // 2 × 2 tiles make four requests. The first carries the named source's User-Agent.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].header("User-Agent"), "QuorvaneTest/1");
  EXPECT_EQ(ReadFileBytes(p.settings->path()), before);  // chosen for this command only
  const std::string log = ReadFileBytes(p.fx.save.file("P_log.txt"));
  EXPECT_NE(log.find("圖源: " + p.fx.BaseUrl() + " (本機)\r\n"), std::string::npos) << log;

  // Another source named for a project that keeps its own: the project's is used, and the
  // unused --source is said on standard error (a note: the command goes on).
  NamedTileSource dead;
  dead.Name = "別的";
  dead.Address = "http://127.0.0.1:1/kh?t=";
  WriteTileSources(TileSourcesPath(p.settings->path()), {named, dead});
  const std::string note = "quorvane-cli: 沒有使用 --source 別的: " + p.Project() + " 使用專案自己的圖源 本機\n";
  // One tile is removed so that run has something to fetch. It must come from the project's
  // source, because 別的 points at a dead address.
  fs::remove(p.Tile(101, 201));
  // Both run and estimate print the note about the unused --source and still complete.
  for (const std::string command : {"run", "estimate"}) {
    const Ran other = RunCliProgram({command, "--settings", p.settings->path(), "--source", "別的", p.Project()});
    EXPECT_EQ(other.code, kExitComplete) << command << other.err;
    EXPECT_NE(other.err.find(note), std::string::npos) << command << other.err;
  }
  EXPECT_TRUE(p.Missing().empty());  // fetched from the project's own source
  // Its own source named, or none: nothing to say.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"run", "--settings", p.settings->path(), "--source", "本機", p.Project()},
        std::vector<std::string>{"run", "--settings", p.settings->path(), p.Project()}}) {
    const Ran quiet = RunCliProgram(args);
    EXPECT_EQ(quiet.code, kExitComplete) << quiet.err;
    EXPECT_EQ(quiet.err.find("--source"), std::string::npos) << quiet.err;
  }
}

// 4 × 3 = 12 tiles. The settings are then pointed at a second service, and every later fetch is
// checked to still go to the first.
TEST(Cli, RunCompletesAFinishedProjectAndRepairKeepsToItsSource) {
  CliProject p(100, 103, 200, 202, 3, "");
  ASSERT_EQ(RunCliProgram(p.RunArgs()).code, kExitComplete);
  ASSERT_EQ(p.fx.server->requests().size(), 12u);
  // Another service is chosen now; it must never be asked for this project's tiles.
  WorkerFixture other;
  other.StoreRange(100, 103, 200, 202, 13);
  other.StartServer();
  WriteWholeFile(p.settings->path(), "[IniParas]\r\nSV=" + other.BaseUrl() + "\r\n");

  fs::remove(p.Tile(101, 201));
  fs::remove(p.Tile(103, 202));
  const Ran filled = RunCliProgram(p.RunArgs());
  EXPECT_EQ(filled.code, kExitComplete) << filled.err;
  // Two removed tiles are found and filled in by run. A further run has nothing to fetch.
  EXPECT_NE(filled.err.find("找到缺少或損壞的圖塊 2 張, 補齊 2 張."), std::string::npos) << filled.err;
  EXPECT_TRUE(p.Missing().empty());
  const Ran nothing = RunCliProgram(p.RunArgs());
  EXPECT_EQ(nothing.code, kExitComplete) << nothing.err;
  EXPECT_NE(nothing.err.find(kNothingToFetch), std::string::npos) << nothing.err;

  // An empty tile file is mended by repair with one more request. The count then reaches 12 + 2 +
  // 1, and the other service was never asked.
  WriteWholeFile(p.Tile(102, 200), "");
  const Ran repaired = RunCliProgram({"repair", "--settings", p.settings->path(), p.Project()});
  EXPECT_EQ(repaired.code, kExitComplete) << repaired.err;
  EXPECT_TRUE(p.Missing().empty());
  EXPECT_EQ(p.fx.server->requests().size(), 12u + 2 + 1);
  EXPECT_TRUE(other.server->requests().empty());
}

// With the facts database removed and one tile emptied, tidy records the 11 whole tiles out of 12.
// A second tidy finds the same 11 already there. No request is made beyond the first run's 12.
TEST(Cli, TidyGivesAnOlderProjectItsTileFacts) {
  CliProject p(100, 103, 200, 202, 3, "");
  ASSERT_EQ(RunCliProgram(p.RunArgs()).code, kExitComplete);
  const std::string facts = p.fx.save.file("P.tiles.sqlite");
  ASSERT_TRUE(FileExists(facts));
  fs::remove(facts);
  WriteWholeFile(p.Tile(101, 201), "");
  const Ran tidied = RunCliProgram({"tidy", p.Project()});
  EXPECT_EQ(tidied.code, kExitComplete) << tidied.err;
  EXPECT_NE(tidied.out.find(p.Project() + "\n"), std::string::npos) << tidied.out;
  EXPECT_NE(tidied.out.find("\n整理結束: 新增 11, 更新 0, 移除 0, 原有 0\n"), std::string::npos) << tidied.out;
  const Ran again = RunCliProgram({"tidy", p.Project()});
  EXPECT_NE(again.out.find("\n整理結束: 新增 0, 更新 0, 移除 0, 原有 11\n"), std::string::npos) << again.out;
  EXPECT_EQ(p.fx.server->requests().size(), 12u);
  const Ran none = RunCliProgram({"tidy", p.fx.save.file("none.vexa")});
  EXPECT_EQ(none.code, kExitError);
}

// A damaged section of the list costs only itself: the good source still serves, the
// damaged one is refused with its problem, and the file is left as it was.
TEST(Cli, ADamagedSourceCostsOnlyItself) {
  CliProject p(100, 101, 200, 201, 2, "");
  WriteWholeFile(p.settings->path(), "[IniParas]\r\nSV=http://127.0.0.1:1/kh?t=\r\n");
  const std::string list = TileSourcesPath(p.settings->path());
  // Source1 is the damaged section, with MaxZoom 99. Source2 is a good section for the same
  // service.
  const std::string bytes = "[Source1]\r\nName=壞的\r\nAddress=" + p.fx.BaseUrl() + "\r\nMaxZoom=99\r\n\r\n"
                            "[Source2]\r\nName=本機\r\nAddress=" + p.fx.BaseUrl() + "\r\n";
  WriteWholeFile(list, bytes);
  const Ran bad = RunCliProgram({"run", "--settings", p.settings->path(), "--source", "壞的", p.Project()});
  EXPECT_EQ(bad.code, kExitError);
  // The damaged source is refused by its section name and reason, and none of the 4 tiles is
  // fetched.
  EXPECT_NE(bad.err.find("圖源無法使用: Source1 的最大縮放層級 99\n"), std::string::npos) << bad.err;
  EXPECT_EQ(p.Missing().size(), 4u);
  const Ran good = RunCliProgram({"run", "--settings", p.settings->path(), "--source", "本機", p.Project()});
  EXPECT_EQ(good.code, kExitComplete) << good.err;
  EXPECT_TRUE(p.Missing().empty());
  // Neither run rewrites the list file: its bytes stay exactly as written.
  EXPECT_EQ(ReadWholeFile(list), bytes);
}

TEST(Cli, AProjectInAFolderThatCannotBeWrittenGivesThePlatformsError) {
  // A read-only mount is read-only for root too.
  SmallFileSystem disk(256);
  // Needs a mounted 256-unit filesystem that can be remounted read-only. Otherwise the test is
  // skipped with the helper's reason.
  if (!disk.Mounted()) GTEST_SKIP() << SmallFileSystem::SkipReason();
  Settings settings("http://127.0.0.1:1/kh?t=");
  ASSERT_EQ(RunCliProgram({"new", "--area", "121.5,121.52,25.02,25.0", "--zoom", "13", "--threads", "2", "--folder",
                 disk.path(), "--name", "Ro", "--settings", settings.path()}).code, 0);
  ASSERT_TRUE(disk.RemountReadOnly());
  const Ran r = RunCliProgram({"run", "--settings", settings.path(), disk.file("Ro.vexa")});
  EXPECT_EQ(r.code, kExitError) << r.out << r.err;
  // Run fails creating the project's tile folder. New fails creating the list file, and its error
  // includes the system's read-only message.
  EXPECT_NE(r.err.find("Create directory " + disk.file("Ro/") + " Failed."), std::string::npos) << r.err;
  const Ran made = RunCliProgram({"new", "--area", "121.5,121.52,25.02,25.0", "--zoom", "13", "--threads", "2", "--folder",
                        disk.path(), "--name", "Other", "--settings", settings.path()});
  EXPECT_EQ(made.code, kExitError);
  EXPECT_NE(made.err.find("Cannot create file " + disk.file("Other_list.txt")), std::string::npos) << made.err;
  EXPECT_NE(made.err.find("Read-only file system"), std::string::npos) << made.err;
}

// The first request of the first two tiles of column x (one for each of two workers) is held
// for a minute: a run is still under way there however slow the machine, and the next run
// gets them at once.
std::string HoldColumnStart(int x, int minY) {
  // Each rule with first=1 delays only the first request for its tile by 60000 ms. A later run
  // asking for the same tile gets it without waiting.
  return TileKey({13, x, minY}) + "$ first=1 delay=60000\n" + TileKey({13, x, minY + 1}) +
         "$ first=1 delay=60000\n";
}

// The same checks run for SIGINT and then SIGTERM. Each pass uses a fresh 10 × 6 = 60-tile project
// with the start of column 307 held.
TEST(Cli, CtrlCStopsAsStopDoesAndTheNextRunFetchesExactlyWhatWasLeft) {
  for (const int signal : {SIGINT, SIGTERM}) {
  SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
  CliProject p(300, 309, 400, 405, 2, HoldColumnStart(307, 400));
  QProcess run;
  run.start(QString::fromStdString(Cli()), Q(p.RunArgs()));
  ASSERT_TRUE(run.waitForStarted(10000));
  // The free tiles in, the held ones not.
  ASSERT_TRUE(WaitUntil([&] { return p.Missing().size() <= 18; }, 30000));
  kill(pid_t(run.processId()), signal);
  ASSERT_TRUE(run.waitForFinished(20000));
  EXPECT_EQ(run.exitCode(), kExitInterrupted);
  const std::string out = run.readAllStandardOutput().toStdString();
  EXPECT_NE(out.find("本次: 儲存 "), std::string::npos) << out;
  const auto left = p.Missing();
  ASSERT_FALSE(left.empty());
  const Lines log = SplitLines(ReadFileBytes(p.fx.save.file("P_log.txt")));
  // The log records the stop of a worker, and its second-to-last line names where the log was
  // saved.
  EXPECT_NE(std::find(log.begin(), log.end(), "線程 1 被用戶中止. 請稍等..."), log.end());
  EXPECT_EQ(log[log.size() - 2], "日志檔案被儲存到 " + p.fx.save.file("P_log.txt"));

  const size_t before = p.fx.RequestedKeys().size();
  const Ran rest = RunCliProgram(p.RunArgs());
  EXPECT_EQ(rest.code, kExitComplete) << rest.err;
  EXPECT_TRUE(p.Missing().empty());
  const auto keys = p.fx.RequestedKeys();
  std::set<std::pair<int, int>> asked;
  // Collects the tiles that the next run asked for: only keys requested after the interrupted run
  // are parsed.
  for (size_t i = before; i < keys.size(); ++i) {
    const auto t = ParseTileKey(keys[i]);
    ASSERT_TRUE(t);
    asked.insert({t->X, t->Y});
  }
  // The count of new requests equals the count of distinct tiles, so no tile was asked for twice.
  // The set equals the tiles left missing, so nothing already stored was asked for again.
  EXPECT_EQ(keys.size() - before, asked.size());
  EXPECT_EQ(asked, left);
  }
}

// 4 × 2 = 8 tiles, with the first two tiles of column 303 held for a minute. Two SIGINTs in a row
// must end the process within 5 s, well before the held requests return.
TEST(Cli, ASecondCtrlCEndsAtOnceAndLeavesValidFiles) {
  CliProject p(300, 303, 400, 401, 2, HoldColumnStart(303, 400));
  QProcess run;
  run.start(QString::fromStdString(Cli()), Q(p.RunArgs()));
  ASSERT_TRUE(run.waitForStarted(10000));
  // Ready once at most the 2 held tiles are missing and 8 requests have arrived: the 6 free tiles
  // plus the first requests of the 2 held ones.
  ASSERT_TRUE(WaitUntil([&] { return p.Missing().size() <= 2 && p.fx.RequestedKeys().size() >= 8; }, 30000));
  kill(pid_t(run.processId()), SIGINT);
  kill(pid_t(run.processId()), SIGINT);
  ASSERT_TRUE(run.waitForFinished(5000));
  EXPECT_EQ(run.exitCode(), kExitInterrupted);
  // An empty error message from OpenProject means the project file was left readable.
  EXPECT_EQ(OpenProject(p.Project()).error().Message, "");
  // The next run goes on with the same project.
  const Ran rest = RunCliProgram(p.RunArgs());
  EXPECT_EQ(rest.code, kExitComplete) << rest.err;
  EXPECT_TRUE(p.Missing().empty());
}

TEST(Cli, AProjectNamedFromTheCurrentFolderAndOneInUse) {
  CliProject p(100, 101, 200, 201, 2, "");
  // A bare file name is resolved against the working directory passed as the third argument, here
  // the save folder. The call allows a 120000 timeout.
  const Ran bare = RunCliProgram({"run", "--settings", p.settings->path(), "P.vexa"}, 120000, p.fx.save.path());
  EXPECT_EQ(bare.code, kExitComplete) << bare.err;
  EXPECT_TRUE(p.Missing().empty());
  // While the window's job (or any other program) works on it, the command line keeps off.
  FolderLock other;
  // Holding the lock on P's tile folder makes run, repair and tidy each refuse with kProjectBusy.
  // The project file's bytes are left unchanged.
  ASSERT_EQ(other.TryLock(p.fx.save.file("P")), FolderLock::Result::Locked);
  const std::string project = ReadFileBytes(p.Project());
  const Ran busy = RunCliProgram(p.RunArgs());
  EXPECT_EQ(busy.code, kExitError);
  EXPECT_NE(busy.err.find(kProjectBusy), std::string::npos) << busy.err;
  const Ran repair = RunCliProgram({"repair", "--settings", p.settings->path(), p.Project()});
  EXPECT_EQ(repair.code, kExitError);
  EXPECT_NE(repair.err.find(kProjectBusy), std::string::npos) << repair.err;
  const Ran tidy = RunCliProgram({"tidy", p.Project()});
  EXPECT_EQ(tidy.code, kExitError);
  EXPECT_NE(tidy.err.find(kProjectBusy), std::string::npos) << tidy.err;
  EXPECT_EQ(ReadFileBytes(p.Project()), project);
}

// 11-13 makes R_z11 to R_z13. Because R_z12 already exists, none is written and the older file
// keeps its bytes.
TEST(Cli, NewOfAZoomRangeWritesEveryProjectOrNone) {
  TempDir save;
  Settings settings("http://127.0.0.1:1/kh?t=");
  WriteWholeFile(save.file("R_z12.vexa"), "an older project");
  const Ran r = RunCliProgram({"new", "--area", "121.5,121.6,25.1,25", "--zoom", "11-13", "--threads", "2",
                               "--folder", save.path(), "--name", "R", "--settings", settings.path()});
  EXPECT_EQ(r.code, kExitError);
  EXPECT_EQ(r.err, "專案已存在: " + save.file("R_z12.vexa") + "\n");
  EXPECT_FALSE(FileExists(save.file("R_z11.vexa")));
  EXPECT_FALSE(FileExists(save.file("R_z13.vexa")));
  EXPECT_EQ(ReadFileBytes(save.file("R_z12.vexa")), "an older project");
}

// Space for the whole range is checked before the first file: a disk that holds zooms
// 14 to 16 of this area but not 17 as well gets no file at all. The files' room is checked
// even with --force (which only sets aside the estimate of the tiles, far beyond this disk).
TEST(Cli, NewOfAZoomRangeThatCannotFitWritesNothing) {
  // A 512-unit filesystem, skipped when it cannot be mounted. --force is passed on every call.
  SmallFileSystem disk(512);
  if (!disk.Mounted()) GTEST_SKIP() << SmallFileSystem::SkipReason();
  Settings settings("http://127.0.0.1:1/kh?t=");
  const auto make = [&](const std::string& zooms) {
    return RunCliProgram({"new", "--area", "121.5,121.7,25.2,25.0", "--zoom", zooms, "--threads", "2",
                          "--folder", disk.path(), "--name", "R", "--settings", settings.path(), "--force"});
  };
  const Ran r = make("14-17");
  EXPECT_EQ(r.code, kExitError) << r.out;
  // The message starts with the four projects of zooms 14 to 17. The folder stays empty, so the
  // check ran before any file was written.
  EXPECT_EQ(r.err.rfind("磁碟空間不足: 4 個專案的檔案需要 ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(" MB, " + disk.path() + " 只剩 "), std::string::npos) << r.err;
  EXPECT_EQ(FolderEntries(disk.path()), std::vector<std::string>{});
  // The same disk holds the first three: the check is of the whole, not a refusal of all.
  const Ran fits = make("14-16");
  EXPECT_EQ(fits.code, kExitComplete) << fits.err;
  // Zooms 14 to 16 fit. The folder gets the set file R.vexaset plus a project, list and log file
  // for each of the three zooms.
  EXPECT_EQ(FolderEntries(disk.path()),
            (std::vector<std::string>{"R.vexaset", "R_z14.vexa", "R_z14_list.txt", "R_z14_log.txt", "R_z15.vexa",
                                      "R_z15_list.txt", "R_z15_log.txt", "R_z16.vexa", "R_z16_list.txt",
                                      "R_z16_log.txt"}));
}

// A name that would reach outside --folder is refused before anything is written.
TEST(Cli, NewRefusesANameThatLeavesTheFolder) {
  TempDir top;
  const std::string folder = top.file("inside");
  Settings settings("http://127.0.0.1:1/kh?t=");
  // Each bad name is tried with a single zoom and with a range. For the range the refusal names
  // the first zoom's project, for example ../escape_z12.
  for (const std::string name : {"../escape", "a/b", ".."}) {
    for (const std::string zoom : {"13", "12-13"}) {
      const Ran r = RunCliProgram({"new", "--area", "121.5,121.6,25.1,25", "--zoom", zoom, "--threads", "2",
                                   "--folder", folder, "--name", name, "--settings", settings.path()});
      EXPECT_EQ(r.code, kExitError) << name;
      const std::string shown = zoom == "13" ? name : name + "_z12";
      EXPECT_EQ(r.err, "專案名稱不可包含 \"/\" 或 \"..\": " + shown + "\n");
    }
  }
  // After all six refusals the target folder is empty and nothing new is in its parent.
  EXPECT_EQ(FolderEntries(top.path()), std::vector<std::string>{"inside"});
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{});
}

// ZoomsOf returns anything that is not a range unchanged, for the job to check. It expands "a-b"
// inclusively. It rejects a reversed or malformed range and a range past 30: 30-30 is accepted and
// 29-31 is not. The extreme int cases are rejected too.
TEST(CliArgs, AZoomRangeIsOfTheGridsLevels) {
  const struct {
    const char* text;
    std::optional<std::vector<std::string>> zooms;
  } cases[] = {
      {"13", std::vector<std::string>{"13"}},
      {"abc", std::vector<std::string>{"abc"}},  // the job's own check words it
      {"12-14", std::vector<std::string>{"12", "13", "14"}},
      {"0-1", std::vector<std::string>{"0", "1"}},
      {"30-30", std::vector<std::string>{"30"}},
      {"14-12", std::nullopt},
      {"13-", std::nullopt},
      {"12--14", std::nullopt},
      {"29-31", std::nullopt},
      {"-2147483648-0", std::nullopt},
      {"2147483647-2147483647", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ZoomsOf(c.text), c.zooms) << c.text;
}

TEST(Cli, OnATerminalTheProgressLineIsRewrittenInPlace) {
  // One thread and a 400 ms delay on every request mean the 8 tiles take at least 3.2 s, which
  // leaves time for several progress updates.
  CliProject p(500, 503, 600, 601, 1, "* delay=400\n");
  // script gives the program a terminal and copies what it shows.
  if (!FileExists("/usr/bin/script")) GTEST_SKIP() << "no script(1) to give the program a terminal";
  QProcess term;
  // Each word is wrapped in single quotes so that script's shell passes paths unchanged.
  std::string command = "'" + Cli() + "'";
  for (const auto& a : p.RunArgs()) command += " '" + a + "'";
  // script -q -f -e -c runs the command on a pseudo-terminal, flushes output as it comes and
  // returns the command's exit status. Its typescript goes to /dev/null.
  term.start("script", {"-qfec", QString::fromStdString(command), "/dev/null"});
  ASSERT_TRUE(term.waitForStarted(10000));
  ASSERT_TRUE(term.waitForFinished(60000));
  EXPECT_EQ(term.exitCode(), 0);
  const std::string shown = term.readAllStandardOutput().toStdString();
  // One line rewritten: carriage returns with a clear to the end, more than one update,
  // the last one complete, then the summary on a line of its own.
  size_t updates = 0;
  // Counts each carriage return followed by the ESC [ K erase-to-end-of-line sequence: each one
  // rewrites the progress line.
  for (size_t at = shown.find("\r\033[K"); at != std::string::npos; at = shown.find("\r\033[K", at + 1)) ++updates;
  EXPECT_GE(updates, 2u) << shown;
  const size_t last = shown.rfind("\r\033[K");
  ASSERT_NE(last, std::string::npos);
  // last + 4 skips the four bytes of \r ESC [ K and lands on the text of the final update.
  EXPECT_TRUE(shown.compare(last + 4, 12, "P.vexa: 8/8 ") == 0) << shown.substr(last);
  EXPECT_NE(shown.find("本次: 儲存 8 張, 空圖像 0 張, 等待 0 次, 剩下 0 張", last), std::string::npos) << shown;
}

// 4 × 3 = 12 tiles at zoom 6 from a service that renders real pictures, so a cut file can be told
// from a whole one.
TEST(Cli, StatusCountsTheTilesAndRepairMendsThem) {
  // Rendered pictures, so that status can tell a whole tile from a cut one.
  TileServerProcess service;
  Settings settings(service.baseUrl());
  TempDir save;
  ASSERT_EQ(RunCliProgram({"new", "--area", AreaArg(AreaOfTiles(40, 43, 20, 22, 6)), "--zoom", "6", "--threads", "2",
                           "--folder", save.path(), "--name", "R", "--settings", settings.path()}).code, 0);
  ASSERT_EQ(RunCliProgram({"run", "--settings", settings.path(), save.file("R.vexa")}).code, 0);
  const Ran whole = RunCliProgram({"status", save.file("R.vexa")});
  EXPECT_EQ(whole.code, kExitComplete);
  EXPECT_NE(whole.out.find("圖塊: 共 12, 已存 12, 空圖像 0, 空檔 0, 損壞 0, 缺少 0\n"), std::string::npos) << whole.out;
  EXPECT_NE(whole.out.find("\n圖塊資料: 12 張有記錄\n"), std::string::npos) << whole.out;
  // Three kinds of damage follow. One tile is removed (missing), one is emptied (empty file) and
  // one is cut to a third (damaged), which leaves 9 stored.
  const std::string cut = TileFileName(save.file("R/"), 41, 21);
  const std::string kept = ReadFileBytes(cut);
  fs::remove(TileFileName(save.file("R/"), 40, 20));
  WriteWholeFile(TileFileName(save.file("R/"), 42, 22), "");
  WriteWholeFile(cut, kept.substr(0, kept.size() / 3));

  const Ran status = RunCliProgram({"status", save.file("R.vexa")});
  EXPECT_EQ(status.code, kExitIncomplete);
  EXPECT_NE(status.out.find("圖塊: 共 12, 已存 9, 空圖像 0, 空檔 1, 損壞 1, 缺少 1\n"), std::string::npos) << status.out;
  const Ran json = RunCliProgram({"status", "--json", save.file("R.vexa")});
  EXPECT_EQ(json.code, kExitIncomplete);
  QJsonParseError error{};
  const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out;
  const QJsonObject tiles = doc["tiles"].toObject();
  EXPECT_EQ(tiles["total"].toInt(), 12);
  EXPECT_EQ(tiles["stored"].toInt(), 9);
  EXPECT_EQ(tiles["missing"].toInt(), 1);
  EXPECT_EQ(tiles["empty"].toInt(), 1);
  EXPECT_EQ(tiles["damaged"].toInt(), 1);
  EXPECT_EQ(tiles["blank"].toInt(), 0);
  EXPECT_EQ(doc["zoom"].toInt(), 6);
  // facts counts rows in the tile database. It stays 12 even though three files changed.
  EXPECT_EQ(doc["facts"].toInt(), 12);  // rows of the database, whatever became of the files since
  EXPECT_EQ(doc["project"].toString().toStdString(), save.file("R.vexa"));
  EXPECT_GT(doc["bytes"].toDouble(), 0);
  EXPECT_EQ(doc["range"].toObject()["minX"].toInt(), 40);
  EXPECT_DOUBLE_EQ(doc["area"].toObject()["left"].toDouble(), std::stod(AreaOfTiles(40, 43, 20, 22, 6).Left));

  // Repair fetches exactly the three bad tiles. The cut tile is given back its original bytes,
  // after which status completes.
  const size_t asked = service.requests().size();
  const Ran repair = RunCliProgram({"repair", "--settings", settings.path(), save.file("R.vexa")});
  EXPECT_EQ(repair.code, kExitComplete) << repair.out << repair.err;
  EXPECT_NE(repair.out.find("修復結束: 取得 3 張, 失敗 0 張, 等待 0 次, 未處理 0 張"), std::string::npos) << repair.out;
  EXPECT_EQ(service.requests().size(), asked + 3);
  EXPECT_EQ(ReadFileBytes(cut), kept);
  EXPECT_EQ(RunCliProgram({"status", save.file("R.vexa")}).code, kExitComplete);

  // Another program holding the database past the wait: unreadable, not none.
  {
    QProcess holder;
    // A sqlite3 shell takes an exclusive lock on the facts database. The test reads its output
    // until it prints "held", so the lock is in place before status runs.
    holder.start("sqlite3", {QString::fromStdString(save.file("R.tiles.sqlite"))});
    ASSERT_TRUE(holder.waitForStarted(10000));
    holder.write("PRAGMA locking_mode=EXCLUSIVE;\nBEGIN EXCLUSIVE;\n.print held\n");
    std::string held;
    while (held.find("held") == std::string::npos && holder.waitForReadyRead(10000))
      held += holder.readAllStandardOutput().toStdString();
    ASSERT_NE(held.find("held"), std::string::npos) << held;
    // The program's ten-second wait for the holder, in a fiftieth of the time.
    qputenv("QUORVANE_POLITE_SECOND", "0.02");
    const Ran busy = RunCliProgram({"status", save.file("R.vexa")});
    const Ran busyJson = RunCliProgram({"status", "--json", save.file("R.vexa")});
    qunsetenv("QUORVANE_POLITE_SECOND");
    // Closing the shell's input ends it and releases the lock. The next status reads the 12 rows
    // again.
    holder.closeWriteChannel();
    EXPECT_TRUE(holder.waitForFinished(10000));
    EXPECT_NE(busy.out.find("\n圖塊資料: 無法讀取: 資料庫正被其他程式使用, 請稍後再試 ("), std::string::npos) << busy.out;
    EXPECT_EQ(busy.out.find("圖塊資料: 沒有"), std::string::npos) << busy.out;
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(busyJson.out)).object();
    EXPECT_TRUE(doc["facts"].isNull()) << busyJson.out;
    EXPECT_EQ(doc["factsProblem"].toString().toStdString().rfind("資料庫正被其他程式使用", 0), 0u) << busyJson.out;
  }
  EXPECT_NE(RunCliProgram({"status", save.file("R.vexa")}).out.find("\n圖塊資料: 12 張有記錄\n"), std::string::npos);
  // With the database gone, status says there are no facts and points to tidy, and the JSON form
  // gives facts as null.
  fs::remove(save.file("R.tiles.sqlite"));
  const Ran none = RunCliProgram({"status", save.file("R.vexa")});
  EXPECT_NE(none.out.find("\n圖塊資料: 沒有 (quorvane-cli tidy 可從圖塊建立)\n"), std::string::npos) << none.out;
  const Ran noneJson = RunCliProgram({"status", "--json", save.file("R.vexa")});
  EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(noneJson.out)).object()["facts"].isNull()) << noneJson.out;
}

TEST(CliProgress, TheLineSaysDoneTotalSpeedTimeLeftAndBlanks) {
  // 1000 − 250 = 750 tiles left at 50 per second is 15 s, shown as 0:00:15, and 250/1000 is 25.0%.
  EXPECT_EQ(ProgressText("T.vexa", 250, 1000, 50, 3),
            "T.vexa: 250/1000 (25.0%), 50 張/秒, 剩餘 0:00:15, 空圖像 3");
  // A rate of zero shows dashes for both the speed and the time left.
  EXPECT_EQ(ProgressText("T.vexa", 0, 20000, 0, 0),
            "T.vexa: 0/20000 (0.0%), -- 張/秒, 剩餘 --:--:--, 空圖像 0");
  // 3600000 tiles left at 1 per second is 1000 hours. The hours field is not capped at two digits.
  EXPECT_EQ(ProgressText("T.vexa", 1, 3600001, 1, 0),
            "T.vexa: 1/3600001 (0.0%), 1 張/秒, 剩餘 1000:00:00, 空圖像 0");
}

// The rate is done divided by seconds, rounded down. 12849 / 0.8 = 16061.25 gives 16061 and 3 /
// 0.004 gives 750. Zero done or zero seconds shows "--", and 0 of 0 shows 100.0%.
TEST(CliProgress, TheRefreshLinesRateCountsFractionsOfASecond) {
  const struct {
    long long done, asked;
    double seconds;
    const char* says;
  } cases[] = {
      {12849, 12849, 0.8, "T.vexa: 更新 12849/12849 (100.0%), 16061 張/秒"},
      {3, 10, 0.004, "T.vexa: 更新 3/10 (30.0%), 750 張/秒"},
      {120, 200, 4, "T.vexa: 更新 120/200 (60.0%), 30 張/秒"},
      {0, 200, 0.3, "T.vexa: 更新 0/200 (0.0%), -- 張/秒"},
      {5, 200, 0, "T.vexa: 更新 5/200 (2.5%), -- 張/秒"},
      {0, 0, 0, "T.vexa: 更新 0/0 (100.0%), -- 張/秒"},
  };
  for (const auto& c : cases) EXPECT_EQ(RefreshProgressText("T.vexa", c.done, c.asked, c.seconds), c.says);
}

}  // namespace

namespace {

// The peak resident memory of a running process in KiB (VmHWM), -1 when unknown.
long long PeakKibOf(pid_t pid) {
  // Reads the process's /proc status text. atoll starts just past the six characters of "VmHWM:",
  // skips the spaces and stops at the " kB" unit.
  const std::string status = ReadWholeFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::atoll(status.c_str() + at + 6);
}

// A project of zoom 20 over the whole world: 2^40 places, two of them with a file.
struct WorldProject {
  WorldProject() {
    // The fields give the whole world at zoom 20 with 4 threads. The range 0 to 2^20 − 1 on both
    // axes gives 2^40 places.
    const JobFields fields{"-180", "180", "85.05", "-85.05", "20", "4", save.path() + "/", "W.vexa"};
    WriteNewProjectFile(save.file("W.vexa"), fields, 20, {0, (1 << 20) - 1, 0, (1 << 20) - 1}, 4);
    fs::create_directories(save.file("W"));
    // One place holds a copy of the blank picture and the last place holds an empty file. Every
    // other place has no file.
    fs::copy_file(BlankTilePath(), TileFileName(save.file("W/"), 5, 7));
    WriteWholeFile(TileFileName(save.file("W/"), 1048575, 1048575), "");
  }
  std::string Project() const { return save.file("W.vexa"); }
  TempDir save;
};

}  // namespace

// Status counts a project of 2^40 places from its folder's files, not place by place.
TEST(Cli, StatusOfA2To40ProjectAnswersAtOnce) {
  // The total is 2^40 = 1099511627776. With one blank and one empty file, 1099511627774 are
  // missing. The answer must come within 30 s.
  WorldProject w;
  QElapsedTimer clock;
  clock.start();
  const Ran status = RunCliProgram({"status", w.Project()}, 60000);
  EXPECT_LT(clock.elapsed(), 30000);
  EXPECT_EQ(status.code, kExitIncomplete) << status.err;
  EXPECT_NE(status.out.find("圖塊: 共 1099511627776, 已存 0, 空圖像 1, 空檔 1, 損壞 0, 缺少 1099511627774\n"),
            std::string::npos)
      << status.out;
}

// The repair of 2^40 places fetches its first bad tiles at once, in the job's order, in
// memory that stays flat (it used to remember 8 bytes a missing place before the first
// fetch), and TERM stops it promptly.
TEST(Cli, RepairOfA2To40ProjectStreamsItsPlacesAndStopsOnTerm) {
  WorldProject w;
  TempDir rules;
  // The service delays every request by 600000 ms, so no fetch finishes and the requests seen are
  // the first ones the repair makes.
  TileServerProcess held({"--rules", TileServerProcess::writeRulesFile(rules.path(), "* delay=600000\n")});
  Settings settings(held.baseUrl());
  QProcess repair;
  repair.start(QString::fromStdString(Cli()), Q({"repair", "--settings", settings.path(), w.Project()}));
  ASSERT_TRUE(repair.waitForStarted(10000));
  const pid_t pid = pid_t(repair.processId());
  ASSERT_TRUE(WaitUntil([&] { return held.requests().size() >= 4; }, 20000)) << "no tile asked for";
  std::set<std::pair<int, int>> asked;
  for (const ReceivedRequest& r : held.requests()) {
    const auto t = ParseTileKey(r.key);
    ASSERT_TRUE(t) << r.key;
    asked.insert({t->X, t->Y});
  }
  // The first places of the first column, the blank picture's among them only if reached.
  EXPECT_EQ(asked, (std::set<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
  // Peak resident memory is read once now and again 4 s later. It must grow by less than 2048 KiB
  // while the repair keeps walking places.
  const long long early = PeakKibOf(pid);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const long long later = PeakKibOf(pid);
  ASSERT_GT(early, 0);
  EXPECT_LT(later - early, 2048) << early << " KiB, then " << later << " KiB";
  QElapsedTimer clock;
  clock.start();
  // SIGTERM must end the process within 1 s, with kExitInterrupted, even though every request is
  // still held. The output still reports the count of places checked.
  kill(pid, SIGTERM);
  ASSERT_TRUE(repair.waitForFinished(20000));
  EXPECT_LT(clock.elapsed(), 1000) << "stopped after " << clock.elapsed() << " ms";
  EXPECT_EQ(repair.exitCode(), kExitInterrupted);
  EXPECT_NE(repair.readAllStandardOutput().toStdString().find("檢查了 1099511627776 個圖像位置: 缺少 1099511627774, 空檔 1, 空圖像 1, 損壞 0"),
            std::string::npos);
}

// `new` checks the source as the window's Download does: a zoom the source has no tiles of, or
// an address it cannot fetch, makes no project that could never run.
TEST(Cli, NewSaysWhenTheAreaIsOutsideTheSourcesBounds) {
  const std::string sv = "http://127.0.0.1:1/{z}/{x}/{y}.jpg";
  // The warning text names the bounds 0,0,1,1. The Taipei area lies outside them but inside the
  // second bounds.
  const std::string warning = "注意: 這個範圍在圖源的範圍 (0,0,1,1) 之外: 圖源在那裡可能沒有圖像.";
  for (const std::string bounds : {"0,0,1,1", "121,24,122,26"}) {
    SCOPED_TRACE(bounds);
    TempDir folder;
    Settings settings(sv);
    WriteWholeFile(settings.path(), "[IniParas]\r\nSV=" + sv + "\r\n");
    WriteWholeFile(TileSourcesPath(settings.path()),
                   "[Source1]\r\nName=Far\r\nAddress=" + sv + "\r\nBounds=" + bounds + "\r\n");
    const Ran r = RunCliProgram({"new", "--area", "121.5,121.52,25.02,25.0", "--zoom", "13", "--threads", "2",
                                 "--folder", folder.path(), "--name", "Away", "--settings", settings.path()});
    EXPECT_EQ(r.code, kExitComplete) << r.err;
    EXPECT_TRUE(FileExists(folder.file("Away.vexa")));
    // In both cases the project is made with a complete status. The warning appears only for the
    // bounds that leave the area outside.
    EXPECT_EQ(r.err.find(warning) != std::string::npos, bounds == "0,0,1,1") << r.err;
  }
}

TEST(Cli, NewRefusesASourceThatCannotServeTheProject) {
  const struct {
    std::string sv, maxZoom, zooms, message;
  } cases[] = {
      {"http://127.0.0.1:1/{z}/{x}/{y}.jpg", "12", "12-13", "此圖源的最大縮放層級是 12, 沒有縮放 13 的圖像."},
      {"gopher://127.0.0.1:1/{z}/{x}/{y}.jpg", "0", "13", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sv);
    TempDir folder;
    Settings settings(c.sv);
    WriteWholeFile(settings.path(), "[IniParas]\r\nSV=" + c.sv + "\r\nMaxZoom=" + c.maxZoom + "\r\n");
    const Ran r = RunCliProgram({"new", "--area", "121.5,121.52,25.02,25.0", "--zoom", c.zooms, "--threads", "2",
                                 "--folder", folder.path(), "--name", "Deep", "--settings", settings.path()});
    EXPECT_EQ(r.code, kExitError) << r.out << r.err;
    if (!c.message.empty()) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Each refusal leaves the folder empty.
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{}) << r.err;
  }
}
