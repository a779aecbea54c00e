// quorvane-cli refresh against nginx serving a tile folder: the counts it prints, its exit
// status, the requests nginx logged, a server that is down; --older-than as it is read.
#include "CliProgram.h"
#include "FileMark.h"
#include "ServedTiles.h"
#include "TempDir.h"
#include "TileArea.h"

#include "CliArgs.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace quorvane;
using namespace clitest;

namespace {

constexpr int kZoom = 10;
// 20 columns (500 to 519) times 10 rows (300 to 309).
const TileRange kRange{500, 519, 300, 309};  // 200 tiles

// A project of the served tiles, made and downloaded with quorvane-cli.
struct CliServedProject {
  // settings is built from served.Address(), so served must stay declared before settings.
  // downloaded records how many requests the first run made, so Asked returns only those of later
  // commands.
  CliServedProject() : served(kZoom, kRange), settings(served.Address()) {
    // The box that exactly covers the tile range at kZoom, passed as left, right, top, bottom.
    const TileArea a = AreaOfTiles(kRange.MinX, kRange.MaxX, kRange.MinY, kRange.MaxY, kZoom);
    const Ran made = RunCliProgram({"new", "--area", a.Left + "," + a.Right + "," + a.Top + "," + a.Bottom, "--zoom",
                                    std::to_string(kZoom), "--threads", "4", "--folder", save.path(), "--name", "Fresh",
                                    "--settings", settings.path()});
    EXPECT_EQ(made.code, 0) << made.err;
    const Ran ran = RunCliProgram({"run", Project(), "--settings", settings.path()});
    EXPECT_EQ(ran.code, 0) << ran.err;
    downloaded = served.Requests().size();
    EXPECT_EQ(downloaded, 200u);
  }
  std::string Project() const { return save.file("Fresh.vexa"); }
  std::string Tile(int x, int y) const { return TileFileName(save.file("Fresh/"), x, y); }
  Ran Refresh(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"refresh", Project(), "--settings", settings.path()};
    args.insert(args.end(), more.begin(), more.end());
    return RunCliProgram(args);
  }
  std::vector<LoggedRequest> Asked() const {
    const std::vector<LoggedRequest> all = served.Requests();
    // std::min keeps the start inside the log even if it holds fewer entries than downloaded.
    return {all.begin() + std::min(downloaded, all.size()), all.end()};
  }
  // Each tile's mark and bytes. Comparing two snapshots shows whether a command wrote any tile
  // file.
  std::map<std::pair<int, int>, std::pair<FileMark, std::string>> Files() const {
    std::map<std::pair<int, int>, std::pair<FileMark, std::string>> files;
    for (int x = kRange.MinX; x <= kRange.MaxX; ++x)
      for (int y = kRange.MinY; y <= kRange.MaxY; ++y) files[{x, y}] = {MarkOf(Tile(x, y)), ReadFileBytes(Tile(x, y))};
    return files;
  }

  ServedTiles served;
  CliSettings settings;
  TempDir save;
  size_t downloaded = 0;
};

// Seven tiles change on the server. A refresh must ask for all 200 with If-None-Match: 193 (200
// minus 7) are answered 304, and 7 are answered 200 and have their new bytes stored.
TEST(CliRefresh, CountsTheUnchangedAndTheChangedAndAsksConditionally) {
  CliServedProject p;
  const std::set<std::pair<int, int>> changed{{501, 301}, {502, 309}, {505, 300}, {509, 304}, {511, 306}, {516, 302}, {519, 308}};
  for (const auto& [x, y] : changed) p.served.Change(x, y);
  const Ran r = p.Refresh();
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(p.Project() + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("要更新 200 張圖塊 (共 200 張)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("更新結束: 沒有變更 193 張, 已變更 7 張, 失敗 0 張, 等待 0 次, 未處理 0 張\n"), std::string::npos)
      << r.out;
  // The progress line's last figures.
  EXPECT_NE(r.err.find("Fresh.vexa: 更新 200/200 (100.0%)"), std::string::npos) << r.err;
  const std::vector<LoggedRequest> asked = p.Asked();
  ASSERT_EQ(asked.size(), 200u);
  size_t notModified = 0, full = 0;
  for (const LoggedRequest& q : asked) {
    EXPECT_FALSE(q.IfNoneMatch.empty()) << q.Uri;
    notModified += q.Status == 304;
    full += q.Status == 200;
  }
  EXPECT_EQ(notModified, 193u);
  EXPECT_EQ(full, 7u);
  for (const auto& [x, y] : changed) EXPECT_EQ(ReadFileBytes(p.Tile(x, y)), p.served.Bytes(x, y));

  // Everything was just vouched for: a day's age asks nothing.
  const Ran young = p.Refresh({"--older-than", "1d"});
  EXPECT_EQ(young.code, 0) << young.err;
  EXPECT_NE(young.out.find("要更新 0 張圖塊 (共 200 張, 只更新 1 天 前取得的)\n"), std::string::npos) << young.out;
  EXPECT_EQ(p.Asked().size(), 200u);
}

// With the server stopped, refresh must exit kExitError, report the connection refusal and print a
// block with zero counts. The before and after snapshots must match.
TEST(CliRefresh, AServerThatIsDownLeavesTheTilesAndFails) {
  CliServedProject p;
  const auto before = p.Files();
  p.served.Stop();
  const Ran r = p.Refresh();
  EXPECT_EQ(r.code, kExitError) << r.out << r.err;
  EXPECT_NE(r.err.find(p.Project() + ": 錯誤: 無法從 127.0.0.1:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("連線被拒絕"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("更新結束: 沒有變更 0 張, 已變更 0 張"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(圖源沒有回答)"), std::string::npos) << r.out;
  EXPECT_EQ(p.Files(), before);
}

// A set's projects share a source: one that never answered is not waited out again for the next.
TEST(CliRefresh, ASetStopsAtTheFirstProjectWhoseSourceDidNotAnswer) {
  // A second project is made into the same folder from the same source. Its log is read before the
  // server stops, so an unchanged log shows the refresh never reached it.
  CliServedProject p;
  const TileArea a = AreaOfTiles(kRange.MinX, kRange.MaxX, kRange.MinY, kRange.MaxY, kZoom);
  const Ran made = RunCliProgram({"new", "--area", a.Left + "," + a.Right + "," + a.Top + "," + a.Bottom, "--zoom",
                                  std::to_string(kZoom), "--threads", "2", "--folder", p.save.path(), "--name",
                                  "Second", "--settings", p.settings.path()});
  ASSERT_EQ(made.code, 0) << made.err;
  const Ran ran = RunCliProgram({"run", p.save.file("Second.vexa"), "--settings", p.settings.path()});
  ASSERT_EQ(ran.code, 0) << ran.err;
  WriteWholeFile(p.save.file("Both.vexaset"), "[SET]\r\nCount=2\r\nProject1=Fresh.vexa\r\nProject2=Second.vexa\r\n");
  const std::string secondLog = ReadFileBytes(p.save.file("Second_log.txt"));
  p.served.Stop();

  const Ran r = RunCliProgram({"refresh", p.save.file("Both.vexaset"), "--settings", p.settings.path()});
  EXPECT_EQ(r.code, kExitError) << r.out << r.err;
  EXPECT_NE(r.out.find(p.Project() + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(p.Project() + ": 錯誤: 無法從 127.0.0.1:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("圖源拒絕或沒有回應: 專案組的其餘專案沒有更新.\n"), std::string::npos) << r.err;
  // The second project was never reached: no block, nothing in its log.
  EXPECT_EQ(r.out.find(p.save.file("Second.vexa")), std::string::npos) << r.out;
  size_t blocks = 0;
  // Counts the end-of-refresh lines; only the first project may print one.
  for (size_t at = r.out.find("更新結束:"); at != std::string::npos; at = r.out.find("更新結束:", at + 1)) ++blocks;
  EXPECT_EQ(blocks, 1u) << r.out;
  EXPECT_EQ(ReadFileBytes(p.save.file("Second_log.txt")), secondLog);
}

// d, h, m and s units; a bare number is days, and 0 is accepted. Empty text, a sign, a fraction,
// spaces, an unknown unit and a figure as large as 99999999999 days are all refused with nullopt.
TEST(CliRefresh, AnAgeIsDaysHoursMinutesOrSeconds) {
  const struct {
    std::string text;
    std::optional<long long> seconds;
  } cases[] = {
      {"30d", 30LL * 86400}, {"12h", 12LL * 3600}, {"90m", 90LL * 60}, {"3600s", 3600}, {"7", 7LL * 86400},
      {"0", 0},              {"", std::nullopt},   {"d", std::nullopt},  {"-3d", std::nullopt},
      {"1.5d", std::nullopt}, {"3w", std::nullopt}, {" 3d", std::nullopt}, {"3 d", std::nullopt},
      {"99999999999d", std::nullopt}, {"+3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(AgeSeconds(c.text), c.seconds) << "\"" << c.text << "\"";

  std::string why;
  const auto parsed = ParseCliArgs({"refresh", "a.vexa", "b.vexaset", "--older-than", "12h"}, &why);
  ASSERT_TRUE(parsed.has_value()) << why;
  EXPECT_EQ(parsed->Which, CliOptions::Command::Refresh);
  EXPECT_EQ(parsed->OlderThanSeconds, 12LL * 3600);
  EXPECT_EQ(parsed->Projects, (std::vector<std::string>{"a.vexa", "b.vexaset"}));
  // Without the option the age is 0, the same as passing "0".
  EXPECT_EQ(ParseCliArgs({"refresh", "a.vexa"}, &why)->OlderThanSeconds, 0);
  // Refused: an unknown unit, a missing value, the option on run, and refresh with no project.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"refresh", "a.vexa", "--older-than", "3w"}, {"refresh", "a.vexa", "--older-than"},
        {"run", "a.vexa", "--older-than", "3d"}, {"refresh"}}) {
    EXPECT_FALSE(ParseCliArgs(wrong, &why).has_value()) << wrong.back();
  }
  ParseCliArgs({"refresh", "a.vexa", "--older-than", "3w"}, &why);
  EXPECT_EQ(why, "--older-than needs an age such as 30d, 12h, 90m or 3600s (a plain number is days): 3w");
  // The real program, given no --settings, must still exit kExitUsage with the parse message
  // prefixed by the program's name.
  const Ran r = RunCliProgram({"refresh", "a.vexa", "--older-than", "soon"});
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_TRUE(r.err.starts_with("quorvane-cli: --older-than needs an age")) << r.err;
}

}  // namespace
