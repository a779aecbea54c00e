// A project keeps its source: repair, resume and Download go to it whatever is chosen later.
// A source that never answers stops the job with one message and stores nothing. Download on
// a finished project fetches exactly what it lacks, and another thread count keeps what is
// on disk.
#include "JobTestSupport.h"
#include "NginxProcess.h"
#include "ProxyProcess.h"
#include "TempDir.h"
#include "TileArea.h"
#include "TileServerProcess.h"

#include "job/JobController.h"
#include "project/NewJobFiles.h"
#include "project/ProjectFile.h"
#include "upkeep/ProjectRepair.h"
#include "project/KeptSource.h"
#include "project/TileState.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "settings/TileSourceList.h"
#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace quorvane;

namespace {

using namespace jobtest;
namespace fs = std::filesystem;
using Place = std::pair<int, int>;

constexpr int kZoom = 7;

JobFields FieldsFor(const TempDir& save, const std::string& name, int minX, int maxX, int minY, int maxY,
                    int threads) {
  const TileArea a = AreaOfTiles(minX, maxX, minY, maxY, kZoom);
  return {a.Left, a.Right, a.Top, a.Bottom, std::to_string(kZoom), std::to_string(threads), save.path(), name};
}

// One Download press until the controller is idle again.
void RunOnce(JobController& c) {
  c.Press();
  ASSERT_TRUE(WaitUntil([&] { return c.state() == JobController::State::Idle; }, 120000));
}

std::set<Place> Asked(const std::vector<ReceivedRequest>& requests, size_t from = 0) {
  std::set<Place> asked;
  for (size_t i = from; i < requests.size(); ++i)
    if (const auto t = ParseTileKey(requests[i].key)) asked.insert({t->X, t->Y});
  return asked;
}

size_t JpgFiles(const std::string& folder) {
  size_t n = 0;
  if (fs::exists(folder))
    for (const auto& e : fs::directory_iterator(folder)) n += e.path().extension() == ".jpg";
  return n;
}

long CountOf(const std::string& text, const std::string& part) {
  long n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string Blank() { return ReadFileBytes(BlankTilePath()); }

TEST(KeptSource, RepairResumeAndDownloadGoToTheProjectsSourceAfterAnotherIsChosen) {
  TileServerProcess a, b;
  TempDir save;
  AppSettings s;
  s.SV = a.baseUrl();
  s.UserAgent = "Kept/1.0";
  RecordingView view;
  view.fields = FieldsFor(save, "Kept.vexa", 20, 23, 40, 42, 2);  // 12 tiles
  JobController c(s, view, 50);
  RunOnce(c);
  const std::string project = save.file("Kept.vexa");
  const std::optional<KeptSource> kept = ReadProjectSource(project);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->Address, a.baseUrl());
  EXPECT_EQ(kept->UserAgent, "Kept/1.0");
  EXPECT_EQ(a.requests().size(), 12u);

  // Another source is chosen for another job.
  s.SV = b.baseUrl();
  s.UserAgent = "Other/2.0";
  for (const Place& p : {Place{20, 40}, Place{23, 42}}) fs::remove(TileFileName(save.file("Kept/"), p.first, p.second));
  const Result<RepairResult> r = RepairProject(project, ProjectWorkerConfig(project, s), nullptr, {});
  EXPECT_EQ(r.error().Message, "");
  EXPECT_EQ(r->Tally.Counts.Stored, 2);

  // Download on the finished project with a tile gone: from A as well.
  fs::remove(TileFileName(save.file("Kept/"), 21, 41));
  RunOnce(c);
  EXPECT_EQ(c.LastRun().Counts.Stored, 1);

  // A project made by new with A and never run: resumed after B is chosen, from A.
  const JobFields part = FieldsFor(save, "Part.vexa", 30, 31, 40, 41, 2);
  {
    AppSettings withA = s;
    withA.SV = a.baseUrl();
    withA.UserAgent = "Kept/1.0";
    const Result<PreparedJob> prep = PrepareJob(part);
    ASSERT_TRUE(prep.has_value());
    const KeptSource source = ChosenProjectSource(withA);
    WriteNewJobFiles(DeriveNames(prep->SavePath, part.Project), part, *prep, &source);
  }
  view.fields = part;
  RunOnce(c);
  EXPECT_TRUE(c.Resumed());
  EXPECT_EQ(c.LastRun().Counts.Stored, 4);

  EXPECT_TRUE(b.requests().empty()) << "the chosen source was asked for a project's tiles";
  const auto requests = a.requests();
  EXPECT_EQ(requests.size(), 12u + 2 + 1 + 4);
  for (const ReceivedRequest& q : requests) EXPECT_EQ(q.header("User-Agent"), "Kept/1.0");
  // Every run's log names the source it used, never the chosen one.
  const std::string log = ReadFileBytes(save.file("Kept_log.txt"));
  EXPECT_EQ(CountOf(log, "圖源: " + a.baseUrl() + "\r\n"), 3) << "the header, the repair's and the Download's";
  EXPECT_EQ(CountOf(log, b.baseUrl()), 0);
}

TEST(KeptSource, APasswordIsKeptOutOfTheProjectAndFoundAgain) {
  TileServerProcess a;
  TempDir save;
  AppSettings s;
  const std::string withPassword = "http://maps:secret@127.0.0.1:" + std::to_string(a.port()) + "/kh?n=404&v=20&t=";
  s.SV = withPassword;
  const JobFields f = FieldsFor(save, "Secret.vexa", 20, 20, 40, 40, 1);
  const Result<PreparedJob> prep = PrepareJob(f);
  ASSERT_TRUE(prep.has_value());
  const KeptSource source = ChosenProjectSource(s);
  WriteNewJobFiles(DeriveNames(prep->SavePath, f.Project), f, *prep, &source);
  const std::string text = ReadFileBytes(save.file("Secret.vexa"));
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_NE(text.find("Address=http://127.0.0.1:" + std::to_string(a.port()) + "/kh?n=404&v=20&t=\r\n"),
            std::string::npos);
  // The settings still know the address with its credentials: the run uses them.
  EXPECT_EQ(ProjectRunSource(save.file("Secret.vexa"), s).Source.Address, withPassword);
  AppSettings other;
  other.SV = "http://127.0.0.1:1/other/";
  EXPECT_EQ(ProjectRunSource(save.file("Secret.vexa"), other).Source.Address,
            "http://127.0.0.1:" + std::to_string(a.port()) + "/kh?n=404&v=20&t=");
}

// A damaged copy of the source's entry in the list says nothing about its rate or zooms: the
// usable entry of the same name and address does.
TEST(KeptSource, ADamagedEntryOfTheSameSourceIsNotTakenForItsLimits) {
  TempDir save, program;
  AppSettings s;
  s.SettingsPath = program.file("config.ini");
  const std::string slow = "http://127.0.0.1:1/kh?t=";
  WriteWholeFile(TileSourcesPath(s.SettingsPath),
                 "[Source1]\r\nName=Slow\r\nAddress=" + slow + "\r\nMaxZoom=99\r\nRequestRate=abc\r\n\r\n"
                 "[Source2]\r\nName=Slow\r\nAddress=" + slow + "\r\nMaxZoom=12\r\nRequestRate=2\r\n");
  s.SV = slow;
  const JobFields f = FieldsFor(save, "Kept.vexa", 20, 20, 40, 40, 1);
  const Result<PreparedJob> prep = PrepareJob(f);
  ASSERT_TRUE(prep.has_value());
  const KeptSource source = ChosenProjectSource(s);
  EXPECT_EQ(source.Name, "Slow");
  WriteNewJobFiles(DeriveNames(prep->SavePath, f.Project), f, *prep, &source);
  AppSettings other = s;
  other.SV = "http://127.0.0.1:1/other/";
  const TileSource run = ProjectRunSource(save.file("Kept.vexa"), other).Source;
  EXPECT_EQ(run.MaxZoom, 12);
  EXPECT_EQ(run.RequestRate, "2");
}

TEST(KeptSource, AProjectWithoutTheKeysUsesTheChosenSource) {
  TileServerProcess b;
  TempDir save;
  AppSettings s;
  s.SV = b.baseUrl();
  const JobFields f = FieldsFor(save, "Old.vexa", 20, 21, 40, 40, 1);
  const Result<PreparedJob> prep = PrepareJob(f);
  ASSERT_TRUE(prep.has_value());
  WriteNewJobFiles(DeriveNames(prep->SavePath, f.Project), f, *prep);  // as made before sources were kept
  RecordingView view;
  view.fields = f;
  JobController c(s, view, 50);
  RunOnce(c);
  EXPECT_EQ(b.requests().size(), 2u);
}

int FreePort() {
  for (int port = 47411; port < 47500; ++port)
    if (LoopbackPortFree(port)) return port;
  return 0;
}

TEST(KeptSource, ASourceThatNeverAnswersStopsWithOneMessageAndNoBlankPicture) {
  TempDir root;
  NginxProcess tls(root.path(), true);
  const int down = FreePort();
  ASSERT_NE(down, 0);
  const struct {
    std::string address;
    std::string says;  // the message's end: the cause and its fix
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(down) + "/kh?t=", "連線被拒絕: 伺服器沒有在執行, 或地址的連接埠不對"},
      {tls.Url("/{z}/{x}/{y}.jpg"), "憑證不受信任: 在 選項 > 圖源 設定 CA 檔案"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    TempDir save;
    AppSettings s;
    s.SV = c.address;
    RecordingView view;
    view.fields = FieldsFor(save, "Down.vexa", 20, 27, 40, 44, 4);  // 40 tiles
    JobController controller(s, view, 50);
    RunOnce(controller);
    ASSERT_EQ(view.messages.size(), 1u);
    const std::string host = c.address.substr(c.address.find("://") + 3, c.address.find('/', 8) - c.address.find("://") - 3);
    EXPECT_TRUE(view.messages[0].starts_with("錯誤: 無法從 " + host + " 取得圖像, 下載已停止.\n" + c.says + "\n\n"))
        << view.messages[0];
    EXPECT_EQ(JpgFiles(save.file("Down/")), 0u) << "a failure was stored as a tile";
    EXPECT_EQ(controller.LastRun().Counts.Blanked, 0);
    // Every worker's first tile, or ten in a row, and not one more than the workers had under way.
    EXPECT_GE(controller.LastRun().Counts.Unreached, 4);
    EXPECT_LE(controller.LastRun().Counts.Unreached, 13);
  }
}

TEST(KeptSource, AnAddressTheClientCannotFetchIsRefusedBeforeAnythingIsWritten) {
  for (const std::string address : {"gopher://127.0.0.1/kh?t=", "file:///tmp/tiles/", "http://127.0.0.1/a b/{z}/{x}/{y}"}) {
    SCOPED_TRACE(address);
    TempDir save;
    AppSettings s;
    s.SV = address;
    RecordingView view;
    view.fields = FieldsFor(save, "Never.vexa", 20, 21, 40, 40, 1);
    JobController c(s, view, 50);
    c.Press();
    EXPECT_EQ(c.state(), JobController::State::Idle);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0], *TileSourceProblem(TileSourceOf(s)));
    EXPECT_TRUE(view.messages[0].starts_with(address.find(' ') != std::string::npos
                                                 ? "圖源地址不能含有空白或控制字元: "
                                                 : "圖源地址必須以 http:// 或 https:// 開頭: "));
    EXPECT_FALSE(FileExists(save.file("Never.vexa")));
    EXPECT_FALSE(fs::exists(save.file("Never/")));
  }
}

TEST(KeptSource, ANewJobOutsideTheSourcesBoundsAsksFirst) {
  TempDir save, program;
  AppSettings s;
  s.SettingsPath = program.file("config.ini");
  s.SV = "http://127.0.0.1:1/wmts/{z}/{x}/{y}.png";
  // Zoom 7 columns 20 and 21 lie between 123.75 and 118.125 degrees west.
  WriteWholeFile(TileSourcesPath(s.SettingsPath),
                 "[Source1]\r\nName=Taipei\r\nAddress=" + s.SV + "\r\nBounds=121.5,24.9,121.7,25.2\r\n");
  RecordingView view;
  view.answer = false;
  view.fields = FieldsFor(save, "Away.vexa", 20, 21, 70, 70, 1);
  JobController c(s, view, 50);
  c.Press();
  EXPECT_EQ(c.state(), JobController::State::Idle);
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0], OutsideBoundsQuestion({121.5, 24.9, 121.7, 25.2}));
  EXPECT_EQ(view.questions[0],
            "這個範圍在圖源的範圍 (121.5,24.9,121.7,25.2) 之外: 圖源在那裡可能沒有圖像.\n仍要開始下載嗎?");
  EXPECT_FALSE(FileExists(save.file("Away.vexa")));
  // Over Taipei (zoom 7 column 107, row 73 from the south) nothing is asked.
  view.fields = FieldsFor(save, "Here.vexa", 107, 107, 73, 73, 1);
  c.Press();
  EXPECT_EQ(view.questions.size(), 1u);
  EXPECT_TRUE(FileExists(save.file("Here.vexa")));
  c.Press();  // stop it: the source never answers
  ASSERT_TRUE(WaitUntil([&] { return c.state() == JobController::State::Idle; }, 60000));
}

TEST(CompleteProject, DownloadOnAFinishedProjectFetchesExactlyWhatItLacks) {
  TileServerProcess a;
  TempDir save;
  AppSettings s;
  s.SV = a.baseUrl();
  RecordingView view;
  view.fields = FieldsFor(save, "Gaps.vexa", 20, 25, 40, 44, 3);  // 30 tiles
  JobController c(s, view, 50);
  RunOnce(c);
  ASSERT_EQ(a.requests().size(), 30u);
  const std::string folder = save.file("Gaps/");
  fs::remove(TileFileName(folder, 21, 41));
  fs::remove(TileFileName(folder, 25, 44));
  WriteWholeFile(TileFileName(folder, 23, 40), Blank());
  view.messages.clear();

  RunOnce(c);
  EXPECT_EQ(Asked(a.requests(), 30), (std::set<Place>{{21, 41}, {25, 44}, {23, 40}}));
  EXPECT_EQ(a.requests().size(), 33u) << "each exactly once";
  EXPECT_TRUE(c.Filling());
  EXPECT_EQ(view.messages, (Lines{"下載完成!\n\n找到缺少或損壞的圖塊 3 張, 補齊 3 張.\n本次儲存 3 張, 空圖像 0 張, 剩下 0 張."}));
  for (const Place& p : {Place{21, 41}, Place{25, 44}, Place{23, 40}})
    EXPECT_EQ(InspectTile(TileFileName(folder, p.first, p.second), Blank()), TileState::Stored);
  // The project still reads as finished: the next press has nothing to do and asks nothing.
  RunOnce(c);
  EXPECT_EQ(view.messages.back(), kNothingToFetch);
  EXPECT_EQ(a.requests().size(), 33u);
}

TEST(CompleteProject, AnotherThreadCountFetchesOnlyTheTilesNotOnDisk) {
  TileServerProcess a;
  TempDir save;
  AppSettings s;
  s.SV = a.baseUrl();
  // 24 columns of 21 rows: 504 tiles, made with 8 threads, 155 of them stored when stopped.
  JobFields f = FieldsFor(save, "Big.vexa", 10, 33, 50, 70, 8);
  const Result<PreparedJob> prep = PrepareJob(f);
  ASSERT_TRUE(prep.has_value());
  ASSERT_EQ(prep->TileCount, 504);
  const KeptSource source = ChosenProjectSource(s);
  WriteNewJobFiles(DeriveNames(prep->SavePath, f.Project), f, *prep, &source);
  const std::string folder = save.file("Big/");
  fs::create_directories(folder);
  std::string stored = Blank();
  stored[stored.size() / 2] = char(stored[stored.size() / 2] ^ 1);  // a whole picture, not the blank one
  std::set<Place> onDisk;
  for (int n = 0; n < 155; ++n) {
    const Place p{10 + n / 21, 50 + n % 21};
    WriteWholeFile(TileFileName(folder, p.first, p.second), stored);
    onDisk.insert(p);
  }
  // Each of the 8 workers had come some way.
  std::vector<std::pair<int, int>> progress;
  for (int k = 0; k < 8; ++k) progress.emplace_back(17, 50 + k);
  SaveProgress(save.file("Big.vexa"), progress);

  f.Threads = "4";
  RecordingView view;
  view.fields = f;
  JobController c(s, view, 50);
  RunOnce(c);
  EXPECT_EQ(view.questions, (Lines{ThreadCountQuestion(save.file("Big.vexa"), 8, 4)}));
  const auto requests = a.requests();
  EXPECT_EQ(requests.size(), 349u);
  const std::set<Place> asked = Asked(requests);
  EXPECT_EQ(asked.size(), 349u);
  for (const Place& p : onDisk) {
    EXPECT_EQ(asked.count(p), 0u) << p.first << "_" << p.second;
    EXPECT_EQ(ReadFileBytes(TileFileName(folder, p.first, p.second)), stored);
  }
  EXPECT_EQ(ReadProjectInfo(save.file("Big.vexa")).ThreadCount, 4);
  EXPECT_EQ(ReadProjectSource(save.file("Big.vexa")), source);
  // Finished now: another press fetches nothing.
  RunOnce(c);
  EXPECT_EQ(view.messages.back(), kNothingToFetch);
  EXPECT_EQ(a.requests().size(), 349u);
}

TEST(CompleteProject, AStoppedRunSaysStoppedWithItsCounts) {
  RunTally t;
  t.Stopped = true;
  t.Counts.Stored = 5;
  t.Left = 7;
  EXPECT_EQ(CompletionMessage(t), "已停止\n\n本次儲存 5 張, 空圖像 0 張, 剩下 7 張.\n按「下載」繼續下載剩下的圖塊.");
  t.Left = 0;
  EXPECT_EQ(CompletionMessage(t), "已停止\n\n本次儲存 5 張, 空圖像 0 張, 剩下 0 張.");
}

}  // namespace

namespace {

// Settings in dir whose list holds a source of WorldCRS84Quad and one of Web Mercator.
struct TwoGrids {
  AppSettings Settings;
  NamedTileSource Quad, Mercator;
  explicit TwoGrids(const TempDir& dir) {
    Settings.SettingsPath = dir.file("config.ini");
    WriteWholeFile(Settings.SettingsPath, "[IniParas]\r\n");
    Quad.Name = "經緯度";
    Quad.Address = "http://127.0.0.1:1/wmts/{m}/{y}/{x}.png";
    Quad.MaxZoom = 5;
    Quad.Grid = *WellKnownGrid("WorldCRS84Quad");
    Mercator.Name = "plain";
    Mercator.Address = "http://127.0.0.1:1/{z}/{x}/{y}.png";
  }
};

}  // namespace

TEST(KeptSource, TheChosenSourcesGridIsKeptWithIt) {
  TempDir dir;
  TwoGrids g(dir);
  AppSettings& s = g.Settings;
  const NamedTileSource& quad = g.Quad;
  const NamedTileSource& mercator = g.Mercator;
  // The same address in another grid, listed first: the name kept is the chosen entry's.
  NamedTileSource sameAddress = quad;
  sameAddress.Name = "世界麥卡托";
  sameAddress.Grid = *WellKnownGrid("WorldMercatorWGS84Quad");
  WriteTileSources(TileSourcesPath(s.SettingsPath), {sameAddress, quad, mercator});
  const struct {
    const NamedTileSource* chosen;
    bool gridLines;
  } cases[] = {{&quad, true}, {&mercator, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen->Name);
    ChooseTileSource(s, *c.chosen);
    const KeptSource kept = ChosenProjectSource(s);
    EXPECT_EQ(kept.Name, c.chosen->Name);
    EXPECT_EQ(kept.Grid, c.chosen->Grid);
    const std::vector<std::string> lines = ProjectSourceLines(kept);
    const bool named = std::find(lines.begin(), lines.end(), "Grid=WorldCRS84Quad") != lines.end();
    EXPECT_EQ(named, c.gridLines);
  }
}

// A project made before projects kept their source is Web Mercator's: a chosen source of
// another grid is refused for it rather than sent Web Mercator's numbers.
TEST(KeptSource, AnOldProjectIsNeverFetchedFromASourceOfAnotherGrid) {
  TempDir dir;
  TwoGrids g(dir);
  AppSettings& s = g.Settings;
  const NamedTileSource& quad = g.Quad;
  const NamedTileSource& mercator = g.Mercator;
  WriteTileSources(TileSourcesPath(s.SettingsPath), {quad, mercator});
  const std::string old = dir.file("old.vexa");
  WriteWholeFile(old, "[Zoom]\r\nZoom=3\r\n");
  ChooseTileSource(s, quad);
  const RunSource fromQuad = ProjectRunSource(old, s);
  EXPECT_TRUE(fromQuad.Source.Grid.IsWebMercator());
  const std::optional<std::string> refused = TileSourceProblem(fromQuad.Source);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("Web 麥卡托"), std::string::npos) << *refused;
  ChooseTileSource(s, mercator);
  EXPECT_FALSE(TileSourceProblem(ProjectRunSource(old, s).Source));
}
