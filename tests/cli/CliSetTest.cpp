// quorvane-cli on a job of several zooms (a set) and its estimate: the real program against
// the tile service.
#include "CliProgram.h"
#include "JobTestSupport.h"
#include "SmallFileSystem.h"
#include "TileArea.h"
#include "TileServerProcess.h"

#include "CliArgs.h"
#include "area/AreaFile.h"
#include "area/TileCoverage.h"
#include "facts/TileFactsStore.h"
#include "project/ProjectOpen.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>

using namespace quorvane;
using namespace clitest;

namespace {

namespace fs = std::filesystem;

const std::string kMapData = std::string(QV_BIN_DIR) + "/mapdata/map.gpkg";

QJsonObject JsonOf(const Ran& r) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out << r.err;
  return doc.object();
}

// The tiles of a set's projects that are not on disk.
std::set<Tile> Missing(const std::vector<std::string>& projects) {
  std::set<Tile> missing;
  for (const std::string& path : projects) {
    const Result<ProjectInfo> p = OpenProject(path);
    EXPECT_TRUE(p) << path;
    if (!p) continue;
    for (int x = p->Range.MinX; x <= p->Range.MaxX; ++x)
      for (int y = p->Range.MinY; y <= p->Range.MaxY; ++y)
        if (!FileExists(TileFileName(p->Names.TileFolder(), x, y))) missing.insert({p->Zoom, x, y});
  }
  return missing;
}

std::vector<Tile> AskedSince(const TileServerProcess& service, size_t from) {
  std::vector<Tile> asked;
  const auto requests = service.requests();
  for (size_t i = from; i < requests.size(); ++i) {
    const auto t = ParseTileKey(requests[i].key);
    EXPECT_TRUE(t) << requests[i].key;
    if (t) asked.push_back(*t);
  }
  return asked;
}

// Just inside the edges of the tiles minX..maxX, minY..maxY of a zoom: the same squares
// at each deeper zoom.
std::string InsideTiles(int minX, int maxX, int minY, int maxY, int zoom) {
  const auto text = [](long double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.9f", double(v));
    return std::string(b);
  };
  const double inset = 1e-6;
  return text(TileXToLongitude(minX, zoom) + inset) + "," + text(TileXToLongitude(maxX + 1, zoom) - inset) + "," +
         text(TileYToLatitude(maxY + 1, zoom) - inset) + "," + text(TileYToLatitude(minY, zoom) + inset);
}

// The tiles a list file lists (a header line, then a line a tile).
size_t ListedTiles(const std::string& path) {
  const std::string text = ReadFileBytes(path);
  return size_t(std::count(text.begin(), text.end(), '\n')) - 1;
}

// A zoom range makes a set; the estimate's counts are what new lists and what run fetches,
// its bytes near what the run stored (the service's drawn map); run, status and repair take
// the set.
TEST(CliSet, NewEstimateRunStatusAndRepairOfAZoomRange) {
  TileServerProcess service({"--map-data", kMapData});
  CliSettings settings(service.baseUrl());
  TempDir save;
  const std::vector<std::string> newArgs = {"--area", "121.45,121.62,25.12,24.98", "--zoom", "11-13", "--threads",
                                            "3", "--folder", save.path(), "--name", "T", "--settings",
                                            settings.path()};
  std::vector<std::string> args = {"estimate", "--json"};
  args.insert(args.end(), newArgs.begin(), newArgs.end());
  const Ran estimated = RunCliProgram(args);
  ASSERT_EQ(estimated.code, 0) << estimated.err;
  const QJsonObject e = JsonOf(estimated);
  const QJsonArray zooms = e["zooms"].toArray();
  ASSERT_EQ(zooms.size(), 3);
  EXPECT_EQ(e["sampled"].toInt(), 20);
  EXPECT_FALSE(e["fromBlankSize"].toBool());
  EXPECT_EQ(service.requests().size(), 20u);

  args = {"new"};
  args.insert(args.end(), newArgs.begin(), newArgs.end());
  const Ran made = RunCliProgram(args);
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_NE(made.out.find(save.file("T.vexaset") + ": 3 個專案\n"), std::string::npos) << made.out;
  EXPECT_EQ(ReadFileBytes(save.file("T.vexaset")),
            "[SET]\r\nCount=3\r\nProject1=T_z11.vexa\r\nProject2=T_z12.vexa\r\nProject3=T_z13.vexa\r\n");
  const std::vector<std::string> projects = {save.file("T_z11.vexa"), save.file("T_z12.vexa"), save.file("T_z13.vexa")};
  long long total = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(zooms[i].toObject()["zoom"].toInt(), 11 + i);
    EXPECT_EQ(size_t(zooms[i].toObject()["tiles"].toInt()), ListedTiles(save.file("T_z" + std::to_string(11 + i) + "_list.txt")));
    total += zooms[i].toObject()["tiles"].toInt();
  }
  EXPECT_EQ(e["tiles"].toDouble(), double(total));
  EXPECT_EQ(service.requests().size(), 20u);  // a job that fits asks nothing more

  const Ran run = RunCliProgram({"run", "--settings", settings.path(), save.file("T.vexaset")});
  EXPECT_EQ(run.code, kExitComplete) << run.err;
  // One progress over the set, the last one whole.
  const std::string whole = "T.vexaset: " + std::to_string(total) + "/" + std::to_string(total) + " (100.0%)";
  EXPECT_NE(run.err.find(whole), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("T_z12.vexa: "), std::string::npos) << run.err;
  const std::vector<Tile> fetched = AskedSince(service, 20);
  EXPECT_EQ((long long)fetched.size(), total);
  EXPECT_EQ((long long)std::set<Tile>(fetched.begin(), fetched.end()).size(), total);
  EXPECT_TRUE(Missing(projects).empty());

  const Ran status = RunCliProgram({"status", "--json", save.file("T.vexaset")});
  EXPECT_EQ(status.code, kExitComplete) << status.err;
  const QJsonObject s = JsonOf(status);
  EXPECT_EQ(s["set"].toString().toStdString(), save.file("T.vexaset"));
  ASSERT_EQ(s["projects"].toArray().size(), 3);
  EXPECT_EQ(s["projects"].toArray()[2].toObject()["zoom"].toInt(), 13);
  EXPECT_EQ(s["tiles"].toObject()["stored"].toDouble(), double(total));
  const double stored = s["bytes"].toDouble();
  EXPECT_LT(std::abs(e["bytes"].toDouble() - stored), 0.3 * stored) << e["bytes"].toDouble() << " for " << stored;
  // The set's own estimate counts the same.
  const Ran again = RunCliProgram({"estimate", "--json", "--settings", settings.path(), save.file("T.vexaset")});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(JsonOf(again)["tiles"].toDouble(), double(total));

  // Two tiles gone from two projects: status says so per project and for the whole.
  const ProjectInfo z11 = *OpenProject(projects[0]), z13 = *OpenProject(projects[2]);
  fs::remove(TileFileName(z11.Names.TileFolder(), z11.Range.MinX, z11.Range.MinY));
  fs::remove(TileFileName(z13.Names.TileFolder(), z13.Range.MaxX, z13.Range.MaxY));
  const Ran gaps = RunCliProgram({"status", save.file("T.vexaset")});
  EXPECT_EQ(gaps.code, kExitIncomplete);
  EXPECT_NE(gaps.out.find("專案組: " + save.file("T.vexaset") + " (3 個專案)\n圖塊: 共 " + std::to_string(total) +
                          ", 已存 " + std::to_string(total - 2) + ", 空圖像 0, 空檔 0, 損壞 0, 缺少 2\n"),
            std::string::npos)
      << gaps.out;
  EXPECT_NE(gaps.out.find("專案: " + projects[1] + "\n"), std::string::npos) << gaps.out;
  const size_t before = service.requests().size();
  const Ran repaired = RunCliProgram({"repair", "--settings", settings.path(), save.file("T.vexaset")});
  EXPECT_EQ(repaired.code, kExitComplete) << repaired.out << repaired.err;
  EXPECT_EQ(AskedSince(service, before), (std::vector<Tile>{{11, z11.Range.MinX, z11.Range.MinY},
                                                            {13, z13.Range.MaxX, z13.Range.MaxY}}));
  EXPECT_TRUE(Missing(projects).empty());

  // Tile databases lost (a set made by an older version): tidy makes each project's again.
  for (const std::string& project : projects) fs::remove(OpenProject(project)->Names.FactsPath());
  const Ran tidied = RunCliProgram({"tidy", save.file("T.vexaset")});
  EXPECT_EQ(tidied.code, kExitComplete) << tidied.out << tidied.err;
  long long facts = 0;
  for (const std::string& project : projects) {
    EXPECT_NE(tidied.out.find(project + "\n"), std::string::npos) << tidied.out;
    auto store = TileFactsStore::Open(OpenProject(project)->Names.FactsPath(), TileFactsStore::Mode::ReadOnly);
    ASSERT_TRUE(bool(store)) << project;
    facts += (*store)->Count();
  }
  EXPECT_EQ(facts, total);
  EXPECT_EQ(AskedSince(service, before).size(), 2u) << "the tidy asked the service";
}

// The lines of a file with the save folder's path and the times of day masked, sorted: the
// workers' lines come in any order.
std::vector<std::string> MaskedLines(const std::string& path, const std::string& folder) {
  std::string text = ReadFileBytes(path);
  for (size_t at; (at = text.find(folder)) != std::string::npos;) text.replace(at, folder.size(), "FOLDER/");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line.rfind("現在時間:", 0) == 0 ? "現在時間:" : line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A set's next project starts while the one before writes its end: the set still stores
// every tile of every zoom once, says each project's lines in the set's order, and leaves
// project files and logs as its projects run one by one leave them.
TEST(CliSet, ASetWritesAndSaysWhatItsProjectsRunOneByOneWriteAndSay) {
  TileServerProcess service;
  CliSettings settings(service.baseUrl());
  const std::string area = InsideTiles(3430, 3431, 2340, 2341, 12);  // 4, 16 and 64 tiles
  TempDir asSet, oneByOne;
  for (TempDir* dir : {&asSet, &oneByOne})
    ASSERT_EQ(RunCliProgram({"new", "--area", area, "--zoom", "12-14", "--threads", "3", "--folder", dir->path(),
                             "--name", "S", "--settings", settings.path()}).code, 0);
  const auto projects = [](const TempDir& dir) {
    return std::vector<std::string>{dir.file("S_z12.vexa"), dir.file("S_z13.vexa"), dir.file("S_z14.vexa")};
  };
  const size_t before = service.requests().size();
  const Ran set = RunCliProgram({"run", "--settings", settings.path(), asSet.file("S.vexaset")});
  ASSERT_EQ(set.code, kExitComplete) << set.err;
  EXPECT_TRUE(Missing(projects(asSet)).empty());
  const std::vector<Tile> asked = AskedSince(service, before);
  EXPECT_EQ(asked.size(), 4u + 16 + 64);
  EXPECT_EQ(std::set<Tile>(asked.begin(), asked.end()).size(), asked.size());

  std::vector<std::string> args = {"run", "--settings", settings.path()};
  for (const std::string& p : projects(oneByOne)) args.push_back(p);
  const Ran single = RunCliProgram(args);
  ASSERT_EQ(single.code, kExitComplete) << single.err;
  // Each project's path, then its summary, in the set's order.
  std::string said = set.out;
  for (size_t at; (at = said.find(asSet.path())) != std::string::npos;) said.replace(at, asSet.path().size(), "");
  std::string saidAlone = single.out;
  for (size_t at; (at = saidAlone.find(oneByOne.path())) != std::string::npos;)
    saidAlone.replace(at, oneByOne.path().size(), "");
  EXPECT_EQ(said, saidAlone);
  EXPECT_LT(said.find("S_z12.vexa\n本次"), said.find("S_z13.vexa\n本次")) << said;
  EXPECT_LT(said.find("S_z13.vexa\n本次"), said.find("S_z14.vexa\n本次")) << said;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string a = projects(asSet)[size_t(i)], b = projects(oneByOne)[size_t(i)];
    EXPECT_EQ(ReadFileBytes(a), ReadFileBytes(b));
    const std::string log = "S_z" + std::to_string(12 + i) + "_log.txt";
    EXPECT_EQ(MaskedLines(asSet.file(log), asSet.path()), MaskedLines(oneByOne.file(log), oneByOne.path()));
  }
}

TEST(CliSet, CtrlCMidSetAndTheNextRunGoesOnWhereItWas) {
  // The first tiles of a column of zooms 13 and 14 are held a minute at their first request:
  // the first run is stopped inside zoom 13, the second inside zoom 14.
  const int x12 = 3430, y12 = 2340;
  const std::string area = InsideTiles(x12, x12 + 1, y12, y12 + 1, 12);  // 2x2 at 12, 4x4 at 13, 8x8 at 14
  const std::vector<Tile> held = {{13, 2 * x12 + 1, 2 * y12}, {13, 2 * x12 + 1, 2 * y12 + 1},
                                  {14, 4 * x12 + 2, 4 * y12}, {14, 4 * x12 + 2, 4 * y12 + 1}};
  std::string rules;
  for (const Tile& t : held) rules += TileKey(t) + "$ first=1 delay=60000\n";
  TempDir rulesDir;
  TileServerProcess service({"--rules", TileServerProcess::writeRulesFile(rulesDir.path(), rules)});
  CliSettings settings(service.baseUrl());
  TempDir save;
  ASSERT_EQ(RunCliProgram({"new", "--area", area,
                           "--zoom", "12-14", "--threads", "2", "--folder", save.path(), "--name", "S",
                           "--settings", settings.path()}).code, 0);
  const std::vector<std::string> projects = {save.file("S_z12.vexa"), save.file("S_z13.vexa"), save.file("S_z14.vexa")};
  ASSERT_EQ(Missing(projects).size(), 4u + 16 + 64);
  // Both of a zoom's held tiles asked (one by each thread): a run stopped after only one would
  // leave the other's first request, held a minute, to the next run.
  const auto heldAsked = [&](int zoom) {
    const std::vector<Tile> all = AskedSince(service, 0);
    return std::all_of(held.begin(), held.end(), [&](const Tile& h) {
      return h.Zoom != zoom || std::find(all.begin(), all.end(), h) != all.end();
    });
  };
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const int zoom = signal == SIGINT ? 13 : 14;
    QProcess run;
    run.start(QString::fromStdString(Cli()), Q({"run", "--settings", settings.path(), save.file("S.vexaset")}));
    ASSERT_TRUE(run.waitForStarted(10000));
    ASSERT_TRUE(jobtest::WaitUntil([&] { return heldAsked(zoom); }, 30000));
    kill(pid_t(run.processId()), signal);
    ASSERT_TRUE(run.waitForFinished(20000));
    EXPECT_EQ(run.exitCode(), kExitInterrupted);
    const std::string out = run.readAllStandardOutput().toStdString();
    // The project after the stopped one was not started.
    EXPECT_EQ(out.find(projects[2]) != std::string::npos, zoom == 14) << out;
    const std::set<Tile> missing = Missing(projects);
    for (const Tile& t : missing) EXPECT_GE(t.Zoom, zoom);
  }
  const std::set<Tile> left = Missing(projects);
  ASSERT_FALSE(left.empty());
  const size_t before = service.requests().size();
  const Ran rest = RunCliProgram({"run", "--settings", settings.path(), save.file("S.vexaset")});
  EXPECT_EQ(rest.code, kExitComplete) << rest.err;
  EXPECT_TRUE(Missing(projects).empty());
  const std::vector<Tile> asked = AskedSince(service, before);
  // Exactly what was left, each once (no sample: the set was started before).
  EXPECT_EQ(std::set<Tile>(asked.begin(), asked.end()), left);
  EXPECT_EQ(asked.size(), left.size());
}

TEST(CliSet, TheSetsStatusIsItsWorstProjects) {
  const int x12 = 3430, y12 = 2340;
  const std::string area = InsideTiles(x12, x12, y12, y12 + 1, 12);
  TempDir rulesDir;
  // One tile of zoom 13 fails: that project ends incomplete, the set goes on.
  TileServerProcess service({"--rules", TileServerProcess::writeRulesFile(
                                            rulesDir.path(), TileKey({13, 2 * x12, 2 * y12}) + "$ status=500\n")});
  CliSettings settings(service.baseUrl());
  TempDir save;
  ASSERT_EQ(RunCliProgram({"new", "--area", area,
                           "--zoom", "12-14", "--threads", "1", "--folder", save.path(), "--name", "W",
                           "--settings", settings.path()}).code, 0);
  const Ran r = RunCliProgram({"run", "--settings", settings.path(), save.file("W.vexaset")});
  EXPECT_EQ(r.code, kExitIncomplete) << r.out << r.err;
  // Every project was run: only the one tile is missing (a blank picture in its place).
  EXPECT_TRUE(Missing({save.file("W_z12.vexa"), save.file("W_z13.vexa"), save.file("W_z14.vexa")}).empty());
  EXPECT_NE(r.out.find(save.file("W_z14.vexa")), std::string::npos) << r.out;
  // A set that names a project that is not there.
  fs::remove(save.file("W_z13.vexa"));
  const Ran broken = RunCliProgram({"run", "--settings", settings.path(), save.file("W.vexaset")});
  EXPECT_EQ(broken.code, kExitError);
  EXPECT_NE(broken.err.find("專案組 " + save.file("W.vexaset") + " 的專案不存在: " + save.file("W_z13.vexa")),
            std::string::npos)
      << broken.err;
}

// A source that refuses the set's first zoom refuses the others: the set stops there rather
// than asking again zoom after zoom.
TEST(CliSet, ARefusalStopsTheSet) {
  const int x12 = 3430, y12 = 2340;
  const std::string area = InsideTiles(x12, x12, y12, y12, 12);
  TempDir rulesDir;
  TileServerProcess service({"--rules", TileServerProcess::writeRulesFile(rulesDir.path(), "* status=403\n")});
  CliSettings settings(service.baseUrl());
  TempDir save;
  ASSERT_EQ(RunCliProgram({"new", "--area", area, "--zoom", "12-14", "--threads", "1", "--folder", save.path(),
                           "--name", "R", "--settings", settings.path()}).code, 0);
  const Ran r = RunCliProgram({"run", "--settings", settings.path(), save.file("R.vexaset")});
  EXPECT_EQ(r.code, kExitRefused) << r.out << r.err;
  EXPECT_NE(r.err.find("圖源拒絕或沒有回應: 專案組的其餘專案沒有下載."), std::string::npos) << r.err;
  // Only zoom 12 was asked.
  for (const ReceivedRequest& asked : service.requests()) {
    const auto t = ParseTileKey(asked.key);
    ASSERT_TRUE(t) << asked.key;
    EXPECT_EQ(t->Zoom, 12) << asked.key;
  }
  EXPECT_FALSE(service.requests().empty());
}

// A new job whose estimate exceeds the save folder's free space is refused, with nothing
// written, unless --force; a project never run is refused the same way at its first run.
TEST(CliSet, AJobThatWouldNotFitIsRefusedUnlessForced) {
  SmallFileSystem disk(512);
  if (!disk.Mounted()) GTEST_SKIP() << SmallFileSystem::SkipReason();
  // Nobody answers: the bytes are the blank picture's size.
  CliSettings dead("http://127.0.0.1:1/kh?t=");
  std::vector<std::string> args = {"new", "--area", "121.5,121.7,25.2,25.0", "--zoom", "14-16", "--threads",
                                   "2", "--folder", disk.path(), "--name", "Big", "--settings", dead.path()};
  const Ran refused = RunCliProgram(args);
  EXPECT_EQ(refused.code, kExitError);
  EXPECT_TRUE(refused.err.starts_with("磁碟空間不足: 預估需要 ")) << refused.err;
  EXPECT_TRUE(refused.err.ends_with(" 可用. 仍要開始請加上 --force.\n")) << refused.err;
  EXPECT_EQ(FolderEntries(disk.path()), std::vector<std::string>{});
  args.push_back("--force");
  const Ran forced = RunCliProgram(args);
  EXPECT_EQ(forced.code, kExitComplete) << forced.err;
  EXPECT_TRUE(FileExists(disk.file("Big.vexaset")));

  args[0] = "estimate";
  args.pop_back();
  args.push_back("--json");
  const Ran estimated = RunCliProgram(args);
  EXPECT_EQ(estimated.code, kExitComplete) << estimated.err;
  const QJsonObject e = JsonOf(estimated);
  EXPECT_TRUE(e["fromBlankSize"].toBool());
  EXPECT_EQ(e["sampled"].toInt(), 0);
  EXPECT_EQ(e["bytesPerTile"].toDouble(), double(ReadFileBytes(std::string(QV_BIN_DIR) + "/blankimg/blank.jpg").size()));
  EXPECT_TRUE(e["exceedsFreeSpace"].toBool());

  // A project of the service's tiles, made while there was room, run when there is none.
  TileServerProcess service;
  CliSettings live(service.baseUrl());
  ASSERT_EQ(RunCliProgram({"new", "--area", "121.5,121.6,25.1,25.0", "--zoom", "12", "--threads", "2", "--folder",
                           disk.path(), "--name", "Small", "--settings", live.path()}).code, 0);
  disk.Fill();
  const Ran full = RunCliProgram({"run", "--settings", live.path(), disk.file("Small.vexa")});
  EXPECT_EQ(full.code, kExitError);
  EXPECT_TRUE(full.err.starts_with("磁碟空間不足: 預估需要 ")) << full.err;
  EXPECT_FALSE(DirectoryExists(disk.file("Small")));
  const size_t sampled = service.requests().size();
  EXPECT_LE(sampled, 20u);
  // Forced, it starts (and meets the full disk).
  const Ran tried = RunCliProgram({"run", "--force", "--settings", live.path(), disk.file("Small.vexa")});
  EXPECT_EQ(tried.err.find("磁碟空間不足: 預估"), std::string::npos) << tried.err;
  EXPECT_GT(service.requests().size(), sampled);
  disk.Free();
  const Ran room = RunCliProgram({"run", "--settings", live.path(), disk.file("Small.vexa")});
  EXPECT_EQ(room.code, kExitComplete) << room.err;
}

}  // namespace

namespace {

// The set file is written last; when it cannot be, the projects written before it are taken
// back: a range is made whole or not at all.
TEST(CliSet, NewTakesBackTheProjectsWhenTheSetFileCannotBeWritten) {
  TempDir save;
  CliSettings settings("http://127.0.0.1:1/kh?t=");
  fs::create_directory(save.file("R.vexaset"));  // in the set file's way, and no file
  const Ran r = RunCliProgram({"new", "--area", "121.5,121.6,25.1,25", "--zoom", "11-12", "--threads", "2",
                               "--folder", save.path(), "--name", "R", "--settings", settings.path()});
  EXPECT_EQ(r.code, kExitError);
  EXPECT_TRUE(r.err.starts_with("無法寫入專案組 " + save.file("R.vexaset") + ": ")) << r.err;
  EXPECT_EQ(FolderEntries(save.path()), std::vector<std::string>{"R.vexaset"});
  EXPECT_TRUE(DirectoryExists(save.file("R.vexaset")));
  // A set file of that name already there is never replaced.
  fs::remove(save.file("R.vexaset"));
  WriteWholeFile(save.file("R.vexaset"), "an older set");
  const Ran again = RunCliProgram({"new", "--area", "121.5,121.6,25.1,25", "--zoom", "11-12", "--threads", "2",
                                   "--folder", save.path(), "--name", "R", "--settings", settings.path()});
  EXPECT_EQ(again.code, kExitError);
  EXPECT_EQ(again.err, "專案組已存在: " + save.file("R.vexaset") + "\n");
  EXPECT_EQ(FolderEntries(save.path()), std::vector<std::string>{"R.vexaset"});
}

}  // namespace

namespace {

// The estimate of a shape counts and samples only the tiles whose squares touch it.
TEST(CliSet, TheEstimateOfAShapeCountsAndAsksOnlyItsTiles) {
  TileServerProcess service;
  CliSettings settings(service.baseUrl());
  TempDir save;
  // A triangle: about half of its bounding box.
  WriteWholeFile(save.file("area.geojson"),
                 R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":)"
                 R"([[[121.0,24.0],[122.0,24.0],[121.0,25.0],[121.0,24.0]]]}})");
  const Result<AreaShape> shape = ReadAreaFile(save.file("area.geojson"));
  ASSERT_TRUE(shape) << shape.error().Message;
  const Ran r = RunCliProgram({"estimate", "--json", "--area-file", save.file("area.geojson"), "--zoom", "9-11",
                               "--threads", "2", "--folder", save.path(), "--name", "Tri", "--settings",
                               settings.path()});
  ASSERT_EQ(r.code, 0) << r.err;
  const QJsonObject e = JsonOf(r);
  const QJsonArray zooms = e["zooms"].toArray();
  ASSERT_EQ(zooms.size(), 3);
  std::vector<TileCoverage> coverages;
  for (int i = 0; i < 3; ++i) {
    const int zoom = 9 + i;
    coverages.emplace_back(*shape, zoom);
    EXPECT_EQ(zooms[i].toObject()["zoom"].toInt(), zoom);
    EXPECT_EQ(zooms[i].toObject()["tiles"].toDouble(), double(coverages.back().Count())) << zoom;
  }
  EXPECT_EQ(e["sampled"].toInt(), 20);
  const std::vector<Tile> asked = AskedSince(service, 0);
  EXPECT_EQ(asked.size(), 20u);
  for (const Tile& t : asked) EXPECT_TRUE(coverages[t.Zoom - 9].Contains(t)) << t.Zoom << "/" << t.X << "/" << t.Y;
}

// A quarter of the world at zoom 30 is some 10^16 tiles: its bytes are more than any
// integer holds, said as more than the largest size, never a wrapped negative one.
TEST(CliSet, TheEstimateOfAWorldAtZoom30SaysItsSizeWithoutOverflow) {
  TileServerProcess service;
  CliSettings settings(service.baseUrl());
  TempDir save;
  const std::vector<std::string> common = {"--area", "0,10,80,-80", "--zoom", "30", "--threads", "2", "--folder", save.path(),
                                           "--name", "W", "--settings", settings.path()};
  std::vector<std::string> text = {"estimate"}, json = {"estimate", "--json"};
  text.insert(text.end(), common.begin(), common.end());
  json.insert(json.end(), common.begin(), common.end());
  const Ran said = RunCliProgram(text);
  const size_t at = said.out.find("預估大小: ");
  ASSERT_NE(at, std::string::npos) << said.out << said.err;
  const std::string line = said.out.substr(at, said.out.find('\n', at) - at);
  EXPECT_EQ(line.rfind("預估大小: 超過 8589934592.00 GB (", 0), 0u) << line;
  const Ran r = RunCliProgram(json);
  const QJsonObject e = JsonOf(r);
  EXPECT_GT(e["tiles"].toDouble(), 1e16) << r.out;
  EXPECT_GT(e["bytesPerTile"].toDouble(), 0) << r.out;
  EXPECT_DOUBLE_EQ(e["bytes"].toDouble(), 9223372036854775807.0) << r.out;
}

// An estimate writes nothing: the threads, folder and name not given are the settings'
// defaults, and its refusals name estimate, never new.
TEST(CliSet, AnEstimateTakesTheSettingsDefaultsAndNamesItself) {
  TileServerProcess service;
  TempDir save;
  const std::string settings = save.file("config.ini");
  WriteWholeFile(settings, "[IniParas]\r\nSV=" + service.baseUrl() + "\r\nDefaultPath=" + save.file("maps") +
                               "\r\nDefaultThreadCount=3\r\nDefaultOutputName=Def\r\n");
  WriteWholeFile(save.file("area.geojson"),
                 R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":)"
                 R"([[[121.50,25.00],[121.60,25.00],[121.50,25.08],[121.50,25.00]]]}})");
  const Ran r = RunCliProgram({"estimate", "--json", "--area-file", save.file("area.geojson"), "--zoom", "13",
                               "--settings", settings});
  ASSERT_EQ(r.code, 0) << r.err;
  const QJsonObject e = JsonOf(r);
  EXPECT_EQ(e["threads"].toInt(), 3);
  const int tiles = int(e["tiles"].toDouble());
  EXPECT_GT(tiles, 3);
  EXPECT_EQ(e["sampled"].toInt(), std::min(20, tiles));
  EXPECT_FALSE(FileExists(save.file("maps/Def.vexa")));
  // Given ones win over the defaults.
  const Ran given = RunCliProgram({"estimate", "--json", "--area-file", save.file("area.geojson"), "--zoom", "13",
                                   "--threads", "2", "--folder", save.path(), "--name", "N", "--settings", settings});
  ASSERT_EQ(given.code, 0) << given.err;
  EXPECT_EQ(JsonOf(given)["threads"].toInt(), 2);
  EXPECT_EQ(JsonOf(given)["tiles"].toDouble(), e["tiles"].toDouble());
  // Words: the counts first, then the sampled size said as sampled.
  const Ran said = RunCliProgram({"estimate", "--area-file", save.file("area.geojson"), "--zoom", "13", "--settings", settings});
  ASSERT_EQ(said.code, 0) << said.err;
  const std::string total = "共 " + std::to_string((long long)e["tiles"].toDouble()) + " 張\n預估大小: ";
  EXPECT_NE(said.out.find("縮放 13: "), std::string::npos) << said.out;
  EXPECT_NE(said.out.find(total), std::string::npos) << said.out;
  EXPECT_NE(said.out.find(" (取樣 " + std::to_string(std::min(20, tiles)) + " 張, 平均每張 "), std::string::npos)
      << said.out;

  const struct {
    std::vector<std::string> args;
    std::string said;
  } refused[] = {
      {{"estimate", "--area-file", save.file("area.geojson")}, "quorvane-cli: estimate needs --zoom\n"},
      {{"estimate", "--zoom", "13"}, "quorvane-cli: estimate needs --area or --area-file\n"},
      {{"new", "--area-file", save.file("area.geojson"), "--zoom", "13"}, "quorvane-cli: new needs --threads\n"},
      {{"new", "--zoom", "13", "--threads", "1", "--folder", "/tmp", "--name", "x"},
       "quorvane-cli: new needs --area or --area-file\n"},
  };
  for (const auto& c : refused) {
    const Ran no = RunCliProgram(c.args);
    EXPECT_EQ(no.code, kExitUsage) << c.said;
    EXPECT_TRUE(no.err.starts_with(c.said)) << no.err;
  }
}

}  // namespace
