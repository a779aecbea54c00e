#include "CombineFixture.h"

#include "combine/CombineCli.h"
#include "combine/CombineTexts.h"

#include <gtest/gtest.h>

#include <gdal_priv.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
      {{"p.vexa", "o.tif", "--format", "bmp"}, "--format 需要 gtiff、jpeg、png 或 mbtiles"},
      {{"p.vexa", "o.tif", "--format"}, "--format 需要 gtiff、jpeg、png 或 mbtiles"},
      {{"p.vexa", "o.tif", "--columns", "4:3"}, "--columns 需要 A:B(A 不大於 B 的整數)"},
      {{"p.vexa", "o.tif", "--rows", "x:3"}, "--rows 需要 A:B(A 不大於 B 的整數)"},
      {{"p.vexa", "o.tif", "--quality", "101"}, texts::kBadQuality},
      {{"p.vexa", "o.tif", "--area", "1,2,3"}, "--area 需要 左,右,上,下 四個十進位度數"},
      {{"p.vexa", "o.tif", "--area", "1,2,3,4", "--rows", "1:2"}, "--area 不能與 --columns、--rows 並用"},
      {{"p.vexa", "o.tif", "--min-zoom", "3"}, "--min-zoom 只用於 MBTiles"},
      {{"p.vexa", "o.tif", "--fast"}, "不認得的選項: --fast"},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto line = ParseCommandLine(c.args, &error);
    EXPECT_EQ(line.has_value(), c.error.empty()) << c.args[0] << " " << error;
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  const auto line = ParseCommandLine({"p.vexa", "o.x", "--format", "png", "--columns", "-3:4"}, &error);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->Format, OutputFormat::Png);
  EXPECT_EQ(line->Columns, std::make_pair(-3LL, 4LL));
  EXPECT_FALSE(line->Rows);
}

TEST(CommandLine, HelpAndUsageMistakes) {
  const Outcome help = RunProgram({"--help"});
  EXPECT_EQ(help.code, kExitDone);
  EXPECT_EQ(help.out, UsageText());
  EXPECT_NE(help.out.find("--format gtiff|jpeg|png|mbtiles"), std::string::npos);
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
  for (const char* name : {"map.tif", "map.png", "map.mbtiles"}) {
    TempDir out;
    const std::string path = out.file(name);
    const Outcome r = RunProgram({Project().Path, path}, 20000);
    EXPECT_EQ(r.code, kExitFailed) << name << ": " << r.err;
    EXPECT_NE(r.err.find("combine: 寫入 " + path + " 失敗，沒有留下輸出檔案: "), std::string::npos)
        << r.err;
    EXPECT_EQ(Entries(out.path()), std::vector<std::string>{}) << name;
  }
}

// Ctrl+C or TERM in the middle of the work: the partial file is removed. The program is
// held mid-work by a tile that is a pipe: reading it waits until the test closes it.
TEST(CommandLine, SignalCancelsAndLeavesNoFile) {
  TempDir dir;
  const TestProject p = MakeProject(dir.path(), "Held.vexa", {24, 27, 16, 19}, 5);
  const std::string held = p.TilePath(25, 17);
  unlink(held.c_str());
  ASSERT_EQ(mkfifo(held.c_str(), 0600), 0);
  TempDir out, io;
  const pid_t pid = Spawn({p.Path, out.file("map.tif")}, io);
  // Opening the write end succeeds once the program has opened the pipe to read it.
  int fd = -1;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while ((fd = open(held.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(fd, 0) << "the program never read the held tile";
  kill(pid, SIGTERM);
  // Wait until the signal has been taken, then let the read go on.
  const auto taken = [&] {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if ((line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) &&
          line.find_first_not_of("0", line.find_first_not_of(" \t", 7)) != std::string::npos)
        return false;
    return true;
  };
  while (!taken() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  close(fd);
  const Outcome r = Wait(pid, io);
  EXPECT_EQ(r.code, kExitCancelled) << r.err;
  EXPECT_TRUE(r.err.ends_with("combine: " + std::string(texts::kCancelled) + "\n")) << r.err;
  EXPECT_EQ(Entries(out.path()), std::vector<std::string>{});
}

}  // namespace
