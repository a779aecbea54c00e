#include "CombineFixture.h"
#include "HostileTiles.h"

#include "combine/CombineCli.h"
#include "combine/CombineTexts.h"
#include "combine/OutputFile.h"
#include "platform/Paths.h"
#include "tiles/TileMatrixSet.h"

#include <gtest/gtest.h>

#include <gdal_priv.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <set>
#include <fcntl.h>
#include <fstream>
#include <sqlite3.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quorvane;

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
  int code = -1;
  std::string out, err;
};

// The combine program with args; stdout and stderr into files of dir. fileSizeLimit caps
// the size of any file it writes: a full disk as the program sees it.
pid_t Spawn(const std::vector<std::string>& args, const TempDir& dir, long fileSizeLimit = 0) {
  std::vector<std::string> all = {CombineProgram()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    if (fileSizeLimit > 0) {
      rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

Outcome Wait(pid_t pid, const TempDir& dir) {
  Outcome o;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.out = ReadWholeFile(dir.file("stdout.txt"));
  o.err = ReadWholeFile(dir.file("stderr.txt"));
  return o;
}

Outcome RunProgram(const std::vector<std::string>& args, long fileSizeLimit = 0) {
  TempDir io;
  return Wait(Spawn(args, io, fileSizeLimit), io);
}

// One project of real tiles for the tests of this file.
const TestProject& Project() {
  static TempDir dir;
  static const TestProject p = MakeProject(dir.path(), "Cli.vexa", {24, 27, 16, 19}, 5);
  return p;
}

TEST(CommandLine, ParsesOptionsAndNamesMistakes) {
  const std::string kFormats =
      "--format 需要 gtiff、jpeg、png、mbtiles、gpkg、cog、kmz、kmz-garmin、sqlitedb、rmaps 或 pmtiles";
  const std::string kMinZoom = "--min-zoom 只用於 mbtiles、gpkg、sqlitedb、rmaps 與 pmtiles";
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: parses
  } cases[] = {
      {{"p.vexa", "o.tif"}, ""},
      {{"p.vexa", "o.mbtiles", "--min-zoom", "3", "--quality", "70", "--force"}, ""},
      {{"p.vexa", "o.x", "--format", "png", "--columns", "-3:4", "--rows", "5:5"}, ""},
      {{"p.vexa", "o.jpg", "--area", "121.5,121.6,25.1,25"}, ""},
      {{"--help"}, ""},
      {{"p.vexa"}, "需要專案檔案與輸出檔案兩個參數"},
      {{"p.vexa", "o.tif", "extra"}, "需要專案檔案與輸出檔案兩個參數"},
      {{"p.vexa", "o.tif", "--format", "bmp"}, kFormats},
      {{"p.vexa", "o.tif", "--format"}, kFormats},
      {{"p.vexa", "o.gpkg", "--min-zoom", "3"}, ""},
      {{"p.vexa", "o.sqlitedb", "--min-zoom", "3"}, ""},
      {{"p.vexa", "o.sqlitedb", "--format", "rmaps", "--min-zoom", "3"}, ""},
      {{"p.vexa", "o.kmz", "--min-zoom", "3"}, kMinZoom},
      {{"p.vexa", "o.tif", "--format", "cog", "--min-zoom", "3"}, kMinZoom},
      {{"p.vexa", "o.kmz", "--format", "kmz-garmin"}, ""},
      {{"p.vexa", "o.tif", "--columns", "4:3"}, "--columns 需要 A:B(A 不大於 B 的整數)"},
      {{"p.vexa", "o.tif", "--rows", "x:3"}, "--rows 需要 A:B(A 不大於 B 的整數)"},
      {{"p.vexa", "o.tif", "--quality", "101"}, texts::kBadQuality},
      {{"p.vexa", "o.tif", "--area", "1,2,3"}, "--area 需要 左,右,上,下 四個十進位度數"},
      {{"p.vexa", "o.tif", "--area", "1,2,3,4", "--rows", "1:2"}, "--area 不能與 --columns、--rows 並用"},
      {{"p.vexa", "o.tif", "--min-zoom", "3"}, kMinZoom},
      {{"p.vexa", "o.tif", "--fast"}, "不認得的選項: --fast"},
      {{"p.vexa", "o.TIFF"}, ""},
      {{"p.vexa", "o.bmp"}, "無法由輸出檔案的副檔名判斷格式: o.bmp(用 .tif、.jpg、.png、.mbtiles、.gpkg、.kmz、.sqlitedb 或 .pmtiles, 或加上 --format)"},
      {{"p.vexa", "out"}, "無法由輸出檔案的副檔名判斷格式: out(用 .tif、.jpg、.png、.mbtiles、.gpkg、.kmz、.sqlitedb 或 .pmtiles, 或加上 --format)"},
      {{"p.vexa", "o.bmp", "--format", "gtiff"}, ""},
      // Several projects, or a set, before the output: combined whole.
      {{"a.vexa", "b.VEXA", "c.vexa", "o.mbtiles"}, ""},
      {{"t.vexaset", "o.gpkg", "--min-zoom", "3"}, ""},
      {{"a.vexa", "b.vexa", "o.mbtiles", "--rows", "1:2"}, texts::kPartOfSeveral},
      {{"t.vexaset", "o.mbtiles", "--area", "1,2,3,4"}, texts::kPartOfSeveral},
      {{"a.vexa", "notes.txt", "o.mbtiles"}, "需要專案檔案與輸出檔案兩個參數"},
      {{"p.vexa", "o.pmtiles", "--min-zoom", "3"}, ""},
      {{"p.vexa", "o.png", "--ozi-map"}, ""},
      {{"p.vexa", "o.tif", "--format", "cog", "--ozi-map"}, ""},
      {{"p.vexa", "o.mbtiles", "--ozi-map"}, "--ozi-map 只用於 gtiff、cog、jpeg 與 png"},
      {{"p.vexa", "o.mbtiles", "--no-dedup"}, ""},
      {{"p.vexa", "o.pmtiles", "--no-dedup"}, "--no-dedup 只用於 mbtiles"},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto line = ParseCommandLine(c.args, &error);
    EXPECT_EQ(line.has_value(), c.error.empty()) << c.args[0] << " " << error;
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  // Names before the output are projects; with --format alone, the output is named after the first.
  const auto several = ParseCommandLine({"a.vexa", "b.vexa", "--format", "mbtiles"}, &error);
  ASSERT_TRUE(several) << error;
  EXPECT_EQ(several->ProjectPath, "a.vexa");
  EXPECT_EQ(several->MoreProjects, std::vector<std::string>{"b.vexa"});
  EXPECT_EQ(several->OutputPath, "a.mbtiles");
  const auto line = ParseCommandLine({"p.vexa", "o.x", "--format", "png", "--columns", "-3:4"}, &error);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->Format, OutputFormat::Png);
  EXPECT_EQ(line->Columns, std::make_pair(-3LL, 4LL));
  EXPECT_FALSE(line->Rows);
  // Each format by its word, and by the extension where that is its own.
  const struct {
    std::string output, word;
    OutputFormat format;
  } formats[] = {
      {"o.gpkg", "", OutputFormat::GeoPackage},      {"o.GPKG", "", OutputFormat::GeoPackage},
      {"o.kmz", "", OutputFormat::Kmz},              {"o.sqlitedb", "", OutputFormat::OsmandSqlite},
      {"o.tif", "", OutputFormat::GeoTiff},          {"o.tif", "cog", OutputFormat::Cog},
      {"o.kmz", "kmz-garmin", OutputFormat::KmzGarmin},
      {"o.sqlitedb", "rmaps", OutputFormat::RmapsSqlite},
      {"o.x", "sqlitedb", OutputFormat::OsmandSqlite},
  };
  for (const auto& f : formats) {
    std::vector<std::string> args = {"p.vexa", f.output};
    if (!f.word.empty()) args.insert(args.end(), {"--format", f.word});
    const auto parsed = ParseCommandLine(args, &error);
    ASSERT_TRUE(parsed) << f.output << " " << error;
    EXPECT_EQ(parsed->Format.value_or(FormatOfPath(f.output)), f.format) << f.output << " " << f.word;
  }
}

// --columns and --rows reaching beyond the project are cut to it, and the command line says
// which tiles it combines; only a selection outside the project is refused.
TEST(CommandLine, ColumnsAndRowsBeyondTheProjectAreCut) {
  // The project: columns 24..27, rows 16..19.
  const struct {
    const char* name;
    std::string columns, rows;
    std::string clipped;  // the line said, "" for none; "refused" when refused
    int width, height;     // of the picture, in tiles
  } cases[] = {
      {"inside", "25:26", "17:18", "", 2, 2},
      {"west", "20:25", "17:18", texts::Clipped(24, 25, 17, 18), 2, 2},
      {"east", "26:40", "17:18", texts::Clipped(26, 27, 17, 18), 2, 2},
      {"south", "25:26", "0:16", texts::Clipped(25, 26, 16, 16), 2, 1},
      {"north", "25:26", "19:100", texts::Clipped(25, 26, 19, 19), 2, 1},
      {"west of it", "10:23", "17:18", "refused", 0, 0},
      {"north of it", "25:26", "20:30", "refused", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    const std::string path = out.file("part.tif");
    const Outcome r = RunProgram({Project().Path, path, "--columns", c.columns, "--rows", c.rows});
    if (c.clipped == "refused") {
      EXPECT_EQ(r.code, kExitFailed);
      EXPECT_EQ(r.err, "combine: " + std::string(texts::kOutsideProject) + "\n");
      EXPECT_EQ(Entries(out.path()), std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(r.code, kExitDone) << r.err;
    EXPECT_EQ(r.err.find(c.clipped.empty() ? "選取的欄列超出專案" : c.clipped) != std::string::npos,
              !c.clipped.empty())
        << r.err;
    GdalFile f(path);
    ASSERT_NE(f.ds, nullptr);
    EXPECT_EQ(f.ds->GetRasterXSize(), c.width * 256);
    EXPECT_EQ(f.ds->GetRasterYSize(), c.height * 256);
  }
}

TEST(CommandLine, HelpAndUsageMistakes) {
  const Outcome help = RunProgram({"--help"});
  EXPECT_EQ(help.code, kExitDone);
  EXPECT_EQ(help.out, UsageText());
  EXPECT_NE(help.out.find("gtiff|jpeg|png|mbtiles|gpkg|cog|kmz|kmz-garmin|sqlitedb|rmaps"),
            std::string::npos);
  const Outcome wrong = RunProgram({"only-one.vexa"});
  EXPECT_EQ(wrong.code, kExitUsage);
  EXPECT_EQ(wrong.err, "combine: 需要專案檔案與輸出檔案兩個參數\ncombine --help 顯示用法。\n");
}

// A run prints its progress on stderr; a second run does not replace the file unless told to.
TEST(CommandLine, CombinesAndReplacesOnlyWithForce) {
  TempDir out;
  const std::string path = out.file("map.tif");
  const Outcome first = RunProgram({Project().Path, path, "--columns", "24:25", "--rows", "18:19"});
  ASSERT_EQ(first.code, kExitDone) << first.err;
  EXPECT_NE(first.err.find("合併中 "), std::string::npos);
  EXPECT_TRUE(first.err.ends_with(texts::Done(path) + "\n")) << first.err;
  {
    GdalFile f(path);
    ASSERT_NE(f.ds, nullptr);
    EXPECT_EQ(f.ds->GetRasterXSize(), 512);
  }
  const std::string bytes = ReadWholeFile(path);
  const Outcome again = RunProgram({Project().Path, path});
  EXPECT_EQ(again.code, kExitFailed);
  EXPECT_EQ(again.err, "combine: " + texts::OutputExists(path) + "\n");
  EXPECT_EQ(ReadWholeFile(path), bytes);
  const Outcome forced = RunProgram({Project().Path, path, "--force"});
  ASSERT_EQ(forced.code, kExitDone) << forced.err;
  GdalFile f(path);
  EXPECT_EQ(f.ds->GetRasterXSize(), 4 * 256);
  EXPECT_EQ(Entries(out.path()), std::vector<std::string>{"map.tif"});
}

// A disk that fills up mid-write: a message, and no file, whole or partial, is left.
TEST(CommandLine, FullDiskLeavesNoFile) {
  for (const char* name : {"map.tif", "map.png", "map.jpg", "map.mbtiles", "map.kmz"}) {
    TempDir out;
    const std::string path = out.file(name);
    const Outcome r = RunProgram({Project().Path, path}, 20000);
    EXPECT_EQ(r.code, kExitFailed) << name << ": " << r.err;
    EXPECT_NE(r.err.find("combine: 寫入 " + path + " 失敗，沒有留下輸出檔案: "), std::string::npos)
        << r.err;
    EXPECT_EQ(Entries(out.path()), std::vector<std::string>{}) << name;
  }
}

// The program's end, waited for at most seconds; nothing when it had not ended by then (it
// is killed, so that no test waits for ever on a program that does).
std::optional<Outcome> WaitWithin(pid_t pid, const TempDir& dir, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      Outcome o;
      o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      o.out = ReadWholeFile(dir.file("stdout.txt"));
      o.err = ReadWholeFile(dir.file("stderr.txt"));
      return o;
    }
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Waits until the program's stderr holds text (its first progress line, say).
bool PrintedWithin(const TempDir& dir, const std::string& text, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    std::ifstream in(dir.file("stderr.txt"));
    std::stringstream s;
    s << in.rdbuf();
    if (s.str().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// 128 x 128 tiles (16384, all one tile linked): a combine of it takes long enough to be
// caught in the middle, well after its first progress line.
const TestProject& LargeProject() {
  static TempDir dir;
  static const TestProject p = MakeLinkedProject(dir.path(), "Large.vexa", {200, 327, 200, 327}, 9);
  return p;
}

// Ctrl+C (INT) or TERM in the middle of the work: exit code 3, and the partial file is
// removed. Nothing holds the program but the amount of work.
TEST(CommandLine, SignalCancelsAndLeavesNoFile) {
  const struct {
    int signal;
    const char* output;
    std::vector<std::string> options;
  } cases[] = {
      {SIGINT, "map.tif", {}},
      {SIGTERM, "map.tif", {}},
      {SIGINT, "map.png", {}},
      {SIGTERM, "map.jpg", {}},
      // The tiles alone are copied in a moment; the lower levels take their time.
      {SIGINT, "map.mbtiles", {"--min-zoom", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + " " + c.output);
    TempDir out, io;
    std::vector<std::string> args = {LargeProject().Path, out.file(c.output)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const pid_t pid = Spawn(args, io);
    if (!PrintedWithin(io, "合併中 ", 120)) {
      kill(pid, SIGKILL);
      Wait(pid, io);
      FAIL() << "no progress: " << ReadWholeFile(io.file("stderr.txt"));
    }
    kill(pid, c.signal);
    const auto r = WaitWithin(pid, io, 60);
    ASSERT_TRUE(r) << "the program went on after the signal";
    EXPECT_EQ(r->code, kExitCancelled) << r->err;
    EXPECT_TRUE(r->err.ends_with("combine: " + std::string(texts::kCancelled) + "\n")) << r->err;
    EXPECT_EQ(Entries(out.path()), std::vector<std::string>{});
  }
}

// The same in the middle of a warp of another grid (24 x 24 tiles of a geographic grid into
// Web Mercator): TERM or INT ends it, exit code 3, no file left.
TEST(CommandLine, SignalCancelsAWarpAndLeavesNoFile) {
  TempDir dir;
  const TestProject p = MakeGridProject(dir.path(), "Geo.vexa", *WellKnownGrid("WorldCRS84Quad"), 9,
                                        {850, 873, 320, 343}, 256);
  for (const auto& [signal, output] :
       {std::pair{SIGTERM, "geo.mbtiles"}, std::pair{SIGINT, "geo.pmtiles"}}) {
    SCOPED_TRACE(std::string(strsignal(signal)) + " " + output);
    TempDir out, io;
    const pid_t pid = Spawn({p.Path, out.file(output), "--min-zoom", "0"}, io);
    if (!PrintedWithin(io, "合併中 ", 120)) {
      kill(pid, SIGKILL);
      Wait(pid, io);
      FAIL() << "no progress: " << ReadWholeFile(io.file("stderr.txt"));
    }
    kill(pid, signal);
    const auto r = WaitWithin(pid, io, 60);
    ASSERT_TRUE(r) << "the program went on after the signal";
    EXPECT_EQ(r->code, kExitCancelled) << r->err;
    EXPECT_TRUE(r->err.ends_with("combine: " + std::string(texts::kCancelled) + "\n")) << r->err;
    EXPECT_EQ(r->err.find("levels "), std::string::npos) << r->err;
    EXPECT_EQ(Entries(out.path()), std::vector<std::string>{});
  }
}

// A project whose tile folder holds a pipe, a 3 GB file and pictures claiming huge sizes
// in the places of tiles: every output is made at once, with those tiles left out and
// counted. (A pipe used to hold the program for ever, even against Ctrl+C.)
TEST(CommandLine, HostileTilesNeitherHangNorFail) {
  TempDir dir;
  const TestProject p = MakeProject(dir.path(), "Hostile.vexa", {24, 27, 16, 19}, 5);
  const auto& kinds = HostileTiles();
  for (size_t i = 0; i < kinds.size(); ++i) {
    const std::string path = p.TilePath(24 + int(i % 4), 19 - int(i / 4));
    unlink(path.c_str());
    kinds[i].make(path);
  }
  for (const char* name : {"map.tif", "map.jpg", "map.png", "map.mbtiles"}) {
    SCOPED_TRACE(name);
    TempDir out, io;
    const std::string path = out.file(name);
    const auto r = WaitWithin(Spawn({p.Path, path}, io), io, 60);
    ASSERT_TRUE(r) << "the program hung";
    EXPECT_EQ(r->code, kExitDone) << r->err;
    // MBTiles also says how many tiles and distinct pictures it stored, as its tables hold.
    std::string stored;
    if (std::string(name) == "map.mbtiles") {
      sqlite3* db = nullptr;
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
      long long counts[2] = {-1, -1};
      const char* sql[2] = {"SELECT COUNT(*) FROM map", "SELECT COUNT(*) FROM images"};
      for (int k = 0; k < 2; ++k) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql[k], -1, &st, nullptr);
        if (st && sqlite3_step(st) == SQLITE_ROW) counts[k] = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
      }
      sqlite3_close(db);
      EXPECT_EQ(counts[0], 16 - long(kinds.size()));
      stored = texts::Stored(counts[0], counts[1]) + "\n";
    }
    EXPECT_TRUE(r->err.ends_with(texts::Done(path) + "\n" + stored +
                                 texts::Unreadable(long(kinds.size())) + "\n"))
        << r->err;
    for (const std::string& e : Entries(out.path()))
      EXPECT_EQ(e.find(".part"), std::string::npos) << e;
  }
}

// The names of the combiner's temporary files, and only those, are known as such.
TEST(CommandLine, TemporaryNamesAreKnownExactly) {
  const struct {
    const char* name;
    long pid;  // 0: not a temporary file of the combiner
  } cases[] = {
      {".map.tif.1234-0.part", 1234},
      {".map.tif.1234-17.part", 1234},
      {".map.tif.1234-0.part.aux.xml", 1234},
      {".map.tif.1234-0.part.ovr", 1234},
      {".map.tif.1234-0.part.msk", 1234},
      {".set.mbtiles.99-0.part-journal", 99},
      {".map.jpg.1234-2.jgw", 1234},
      {".map.png.1234-2.pgw", 1234},
      {".map.png.1234-2.prj", 1234},
      {".map.tif.1234-0.part.ovr.tmp", 1234},  // the COG driver's overviews
      {".map.tif.1234-0.part.msk.ovr.tmp", 1234},
      {".map.kmz.1234-0.part.scratch", 1234},  // a KMZ's levels, a COG's GeoTIFF
      {".map.kmz.1234-0.part.scratch-journal", 1234},
      {".map.kmz.1234-0.part.scratch.bak", 0},
      {".my-map.v2.tif.7-1.part", 7},
      {"map.tif.1234-0.part", 0},    // not hidden
      {"..1234-0.part", 0},          // no name
      {".1234-0.part", 0},
      {".map.tif.1234.part", 0},     // no counter
      {".map.tif.-0.part", 0},       // no process
      {".map.tif.0-0.part", 0},
      {".map.tif.01234-0.part", 0},  // not as the program writes numbers
      {".map.tif.1234-00.part", 0},
      {".map.tif.12a4-0.part", 0},
      {".map.tif.1234-0.partial", 0},
      {".map.tif.1234-0.part.bak", 0},
      {".map.tif.1234-0.tif", 0},
      {".map.tif.1234-0.jpg", 0},
      {".map.tif.1234567890-0.part", 0},  // beyond any process number
  };
  for (const auto& c : cases) EXPECT_EQ(TemporaryOwner(c.name), c.pid) << c.name;
}

// A combine killed outright leaves its temporary file; the next combine into that folder
// removes it, and the other temporary files of processes that are gone, but nothing of a
// running process and nothing of any other name.
TEST(CommandLine, AKilledCombinesLeftoversGoAtTheNextRun) {
  TempDir out, io;
  const pid_t killed = Spawn({LargeProject().Path, out.file("map.tif")}, io);
  ASSERT_TRUE(PrintedWithin(io, "合併中 ", 120)) << ReadWholeFile(io.file("stderr.txt"));
  kill(killed, SIGKILL);
  EXPECT_EQ(Wait(killed, io).code, 128 + SIGKILL);
  const std::string left = ".map.tif." + std::to_string(killed) + "-0.part";
  ASSERT_EQ(Entries(out.path()), std::vector<std::string>{left});

  // Another process that has ended, and this one, which runs.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  waitpid(ended, nullptr, 0);
  const std::string gone = std::to_string(ended), alive = std::to_string(getpid());
  const struct {
    std::string name;
    bool kept;
  } cases[] = {
      {left, false},
      {".other.png." + gone + "-3.part", false},
      {".other.png." + gone + "-3.pgw", false},
      {".other.png." + gone + "-3.prj", false},
      {".map.tif." + gone + "-1.part.aux.xml", false},
      {".map.tif." + alive + "-0.part", true},  // a combine at work
      {".map.tif." + alive + "-0.part.ovr", true},
      {".map.tif." + gone + "-0.partial", true},  // other names
      {"map.tif." + gone + "-0.part", true},
      {".map.tif.0" + gone + "-0.part", true},
      {"notes.txt", true},
  };
  for (const auto& c : cases)
    if (c.name != left) WriteWholeFile(out.file(c.name), "bytes");
  // A folder named like a leftover is no file of the combiner's.
  const std::string folder = ".map.tif." + gone + "-9.part";
  ASSERT_EQ(mkdir(out.file(folder).c_str(), 0700), 0);

  const Outcome r = RunProgram({Project().Path, out.file("map.tif")});
  ASSERT_EQ(r.code, kExitDone) << r.err;
  std::vector<std::string> expected = {"map.tif", folder};
  for (const auto& c : cases)
    if (c.kept) expected.push_back(c.name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(out.path()), expected);
}

// A column as tall as the world at zoom 30 (2^30 places) and no tile at all: TERM and INT
// are acted on at once, however far the classifying of the places has got, with the
// usual cancel and nothing left behind.
TEST(CommandLine, SignalStopsATallProjectAtOnce) {
  TempDir dir;
  WriteWholeFile(dir.file("Tall.vexa"),
                 "[Zoom]\r\nZoom=30\r\n[XY]\r\nMinX=5\r\nMinY=0\r\nMaxX=5\r\nMaxY=1073741823\r\n");
  ASSERT_EQ(mkdir(dir.file("Tall").c_str(), 0700), 0);
  const struct {
    int signal;
    const char* output;
  } cases[] = {{SIGTERM, "o.mbtiles"}, {SIGINT, "o.mbtiles"}, {SIGTERM, "o.kmz"},
               {SIGINT, "o.sqlitedb"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + " " + c.output);
    TempDir out, io;
    const pid_t pid = Spawn({dir.file("Tall.vexa"), out.file(c.output)}, io);
    // Well into the places: the first progress line comes after thousands of them.
    if (!PrintedWithin(io, "合併中 ", 60)) {
      kill(pid, SIGKILL);
      Wait(pid, io);
      FAIL() << "no progress: " << ReadWholeFile(io.file("stderr.txt"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, c.signal);
    const auto r = WaitWithin(pid, io, 5);
    ASSERT_TRUE(r) << "still running 5 s after the signal";
    EXPECT_EQ(r->code, kExitCancelled) << r->err;
    EXPECT_TRUE(r->err.ends_with("combine: " + std::string(texts::kCancelled) + "\n")) << r->err;
    EXPECT_EQ(Entries(out.path()), std::vector<std::string>{});
  }
}

// Every format killed outright in the middle of its work: the next combine into that
// output removes what the killed one left (its temporary file and every file made beside
// it), and leaves only the new output and its side files.
TEST(CommandLine, EveryFormatsLeftoversGoAtTheNextRun) {
  const struct {
    const char* output;
    const char* format;
    std::vector<std::string> sides;
  } cases[] = {
      {"map.tif", "gtiff", {}},
      {"map.tif", "cog", {}},
      {"map.jpg", "jpeg", {"map.jgw", "map.jpg.aux.xml", "map.prj"}},
      {"map.png", "png", {"map.pgw", "map.png.aux.xml", "map.prj"}},
      {"map.mbtiles", "mbtiles", {}},
      {"map.gpkg", "gpkg", {}},
      {"map.kmz", "kmz", {}},
      {"map.kmz", "kmz-garmin", {}},
      {"map.sqlitedb", "sqlitedb", {}},
      {"map.sqlitedb", "rmaps", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    TempDir out, io;
    std::vector<std::string> args = {LargeProject().Path, out.file(c.output), "--format", c.format};
    if (TakesMinZoom(*ParseFormat(c.format))) args.insert(args.end(), {"--min-zoom", "0"});
    const pid_t killed = Spawn(args, io);
    ASSERT_TRUE(PrintedWithin(io, "合併中 ", 120)) << ReadWholeFile(io.file("stderr.txt"));
    // Killed once its temporary file is there (a driver may report before it makes it).
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Entries(out.path()).empty() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(killed, SIGKILL);
    EXPECT_EQ(Wait(killed, io).code, 128 + SIGKILL);
    const auto left = Entries(out.path());
    ASSERT_FALSE(left.empty()) << "the killed combine left nothing to clear";
    const Outcome r = RunProgram({Project().Path, out.file(c.output), "--format", c.format});
    ASSERT_EQ(r.code, kExitDone) << r.err;
    std::vector<std::string> expected = c.sides;
    expected.push_back(c.output);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(out.path()), expected) << "left by the killed one: " << left.size();
  }
}

// The names proposed for the formats are all different, and a proposed name follows a
// change of format; the command line without an output file writes under that name
// beside the project.
TEST(CommandLine, OutputNamesByFormat) {
  const OutputFormat all[] = {OutputFormat::GeoTiff, OutputFormat::Jpeg, OutputFormat::Png,
                              OutputFormat::Mbtiles, OutputFormat::GeoPackage, OutputFormat::Cog,
                              OutputFormat::Kmz, OutputFormat::KmzGarmin,
                              OutputFormat::OsmandSqlite, OutputFormat::RmapsSqlite};
  std::set<std::string> names;
  for (OutputFormat f : all) {
    const std::string name = ProposedOutputName("/p/Taipei", f);
    EXPECT_TRUE(names.insert(name).second) << name << " proposed twice";
    EXPECT_TRUE(name.ends_with(FormatExtension(f))) << name;
    for (OutputFormat g : all)
      EXPECT_EQ(OutputNameForFormat(name, g), ProposedOutputName("/p/Taipei", g)) << name;
  }
  EXPECT_EQ(ProposedOutputName("/p/Taipei", OutputFormat::Cog), "/p/Taipei_cog.tif");
  EXPECT_EQ(ProposedOutputName("/p/Taipei", OutputFormat::KmzGarmin), "/p/Taipei_garmin.kmz");
  EXPECT_EQ(ProposedOutputName("/p/Taipei", OutputFormat::RmapsSqlite), "/p/Taipei_rmaps.sqlitedb");
  // Names the user chose otherwise stay as they are.
  EXPECT_EQ(OutputNameForFormat("/p/notes.txt", OutputFormat::Cog), "/p/notes.txt");
  EXPECT_EQ(OutputNameForFormat("/p/.tif", OutputFormat::Png), "/p/.tif");

  TempDir dir;
  const TestProject p = MakeProject(dir.path(), "Named.vexa", {24, 24, 18, 18}, 5);
  for (const char* format : {"gtiff", "cog"}) {
    const Outcome r = RunProgram({p.Path, "--format", format});
    EXPECT_EQ(r.code, kExitDone) << r.err;
  }
  EXPECT_TRUE(FileExists(dir.file("Named.tif")));
  EXPECT_TRUE(FileExists(dir.file("Named_cog.tif")));
}

// A 250-byte output name: the temporary names are cut to stay within the 255 bytes a file
// name may have, and the output is made under the whole name.
TEST(CommandLine, LongOutputNames) {
  const std::pair<const char*, const char*> cases[] = {
      {".gpkg", "gpkg"}, {".tif", "gtiff"}, {".tif", "cog"}, {".jpg", "jpeg"},
      {".png", "png"},   {".kmz", "kmz"},   {".mbtiles", "mbtiles"}};
  for (const auto& [ext, format] : cases) {
    SCOPED_TRACE(format);
    TempDir out;
    const std::string name = std::string(250 - std::strlen(ext), 'n') + ext;
    const Outcome r = RunProgram({Project().Path, out.file(name), "--format", format});
    ASSERT_EQ(r.code, kExitDone) << r.err;
    EXPECT_TRUE(FileExists(out.file(name)));
    for (const std::string& e : Entries(out.path())) EXPECT_NE(e[0], '.') << e;
  }
  // A name of many-byte characters is cut between characters.
  std::string wide;
  for (int i = 0; i < 80; ++i) wide += "圖";  // 3 bytes each
  const std::string stem = TemporaryStem(wide + ".kmz");
  EXPECT_LT(stem.size(), wide.size());
  EXPECT_EQ(stem.size() % 3, 0u);
  EXPECT_EQ(wide.compare(0, stem.size(), stem), 0);
  EXPECT_EQ(TemporaryStem("map.tif"), "map.tif");
}

}  // namespace
