/*
 * Tests how download workers share a tile range and what they report. Most tests use HeadlessJob,
 * which runs a whole job against the fixture's local tile server and keeps every reported line in
 * its log. The rest drive one DownloadWorker by hand through OneWorkerHost. Tiles are walked
 * column by column with rows ascending, and numbered from 1. With n workers, tile t goes to the
 * worker whose 0-based index is t mod n, and that number is the seq in the worker's line. Each
 * test builds its own fixture, stores the tiles it expects and starts the server with optional
 * per-key rules. It then checks the lines, the requested keys, the files and each worker's last
 * finished tile.
 */
#include "WorkerFixture.h"

#include "tiles/TileGrid.h"
#include "HeadlessJob.h"
#include "workers/DownloadWorker.h"
#include "run/WorkerLines.h"
#include "workers/EventQueue.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <chrono>
#include <memory>
#include <thread>

using namespace quorvane;

namespace {

using Lines = std::vector<std::string>;

AppSettings SettingsFor(const WorkerFixture& fx, int sleepSeconds = 0) {
  AppSettings s;
  // The job's requests go to the fixture's server, and the pause tests show that SleepSeconds of
  // pause follows each stored tile.
  s.SV = fx.BaseUrl();
  s.SleepSeconds = sleepSeconds;
  return s;
}

HeadlessJob::Params JobOver(const WorkerFixture& fx, TileRange r, int threads, int zoom = 13) {
  HeadlessJob::Params p;
  p.Range = r;
  p.Zoom = zoom;
  p.ThreadCount = threads;
  p.SavePath = fx.save.path();
  p.BaseName = "job";
  // The tile folder must exist before Run; the missing-folder case in UnhandledErrors depends on a
  // BaseName whose folder is never made.
  std::filesystem::create_directories(fx.save.path() + "job");
  return p;
}

// The lines of worker k (1-based), in the order that worker wrote them.
Lines LinesOf(const HeadlessJob& job, int k) {
  const std::string prefix = "Thread" + std::to_string(k);
  Lines out;
  // A line counts only if the prefix is not followed by another digit, so Thread1 does not also
  // collect Thread10 to Thread19 when 64 workers run.
  for (const auto& l : job.Log())
    if (l.rfind(prefix, 0) == 0 && (l.size() == prefix.size() || !isdigit(l[prefix.size()])))
      out.push_back(l);
  return out;
}

std::string Ok(int k, int seq, int x, int y) {
  return "Thread" + std::to_string(k) + ":seq=" + std::to_string(seq) + ", file=" +
         std::to_string(x) + "-" + std::to_string(y) + ".jpg  ->ok!";
}
std::string End(int k) { return "Thread" + std::to_string(k) + " 完成."; }

// Walk numbers: (10,20)=1, (10,21)=2, (10,22)=3, (11,20)=4, (11,21)=5, (11,22)=6.
const TileRange kExample{10, 11, 20, 22};  // two columns, three rows

TEST(DownloadWorker, ThreeWorkersShareTwoColumnsOfThreeRows) {
  WorkerFixture fx;
  fx.StoreRange(10, 11, 20, 22, 13);
  fx.StartServer();
  HeadlessJob job(SettingsFor(fx));
  job.Run(JobOver(fx, kExample, 3));
  // Tile t goes to index t mod 3: tiles 3 and 6 to index 0 (Thread1), 1 and 4 to index 1, and 2
  // and 5 to index 2.
  EXPECT_EQ(LinesOf(job, 1), (Lines{Ok(1, 3, 10, 22), Ok(1, 6, 11, 22), End(1)}));
  EXPECT_EQ(LinesOf(job, 2), (Lines{Ok(2, 1, 10, 20), Ok(2, 4, 11, 20), End(2)}));
  EXPECT_EQ(LinesOf(job, 3), (Lines{Ok(3, 2, 10, 21), Ok(3, 5, 11, 21), End(3)}));
  // Six ok lines plus one end line for each of the three workers.
  EXPECT_EQ(job.Log().size(), 9u);
  EXPECT_EQ(job.RunningCount(), 0);
  for (int x = 10; x <= 11; ++x)
    for (int y = 20; y <= 22; ++y)
      EXPECT_EQ(ReadWholeFile(TileFileName(fx.save.path() + "job/", x, y)),
                WorkerFixture::TileBytes(x, y, 13));
  const auto& w = job.Workers();
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0]->ThreadIndex(), 0);
  EXPECT_EQ(w[2]->ThreadIndex(), 2);
  // Progress is the x,y of the worker's last finished tile, here the second of its two.
  EXPECT_EQ(w[0]->Progress(), std::make_pair(11, 22));
  EXPECT_EQ(w[1]->Progress(), std::make_pair(11, 20));
  EXPECT_EQ(w[2]->Progress(), std::make_pair(11, 21));
}

TEST(DownloadWorker, OneWorkerTakesEveryTileInWalkOrder) {
  WorkerFixture fx;
  fx.StoreRange(10, 11, 20, 22, 13);
  fx.StartServer();
  HeadlessJob job(SettingsFor(fx));
  job.Run(JobOver(fx, kExample, 1));
  EXPECT_EQ(job.Log(), (Lines{Ok(1, 1, 10, 20), Ok(1, 2, 10, 21), Ok(1, 3, 10, 22),
                              Ok(1, 4, 11, 20), Ok(1, 5, 11, 21), Ok(1, 6, 11, 22), End(1)}));
  Lines keys;
  for (int x = 10; x <= 11; ++x)
    for (int y = 20; y <= 22; ++y) keys.push_back(TileKey({13, x, y}));
  // Requests go out in the same column-by-column order, one per tile.
  EXPECT_EQ(fx.RequestedKeys(), keys);
}

TEST(DownloadWorker, ResumePositions) {
  const struct {
    int worker;  // 0-based, of 3
    std::pair<int, int> resume;
    Lines lines;
    const char* why;
  } cases[] = {
      {1, {10, 20}, {Ok(2, 4, 11, 20), End(2)}, "skips exactly its finished tile"},
      {0, {10, 22}, {Ok(1, 6, 11, 22), End(1)}, "skip count is the resume tile's number"},
      {1, {0, 20}, {Ok(2, 1, 10, 20), Ok(2, 4, 11, 20), End(2)}, "a 0 column means no position"},
      {1, {10, 0}, {Ok(2, 1, 10, 20), Ok(2, 4, 11, 20), End(2)}, "a 0 row means no position"},
      {2, {11, 22}, {End(3)}, "everything at or below the skip count: only the end line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    WorkerFixture fx;
    fx.StoreRange(10, 11, 20, 22, 13);
    fx.StartServer();
    HeadlessJob job(SettingsFor(fx));
    auto p = JobOver(fx, kExample, 3);
    // A resume position becomes its tile's walk number, and the worker skips its own tiles
    // numbered up to it: (10,22) is tile 3, so index 0 drops 3 and keeps 6. {0,0} leaves the other
    // workers starting from scratch.
    p.Resume.assign(3, {0, 0});
    p.Resume[size_t(c.worker)] = c.resume;
    job.Run(p);
    EXPECT_EQ(LinesOf(job, c.worker + 1), c.lines);
  }
}

// A host of one worker storing into fx's folder "job", to start it when we choose or to wait
// for its end with a bound of our own.
class OneWorkerHost : public WorkerHost {
public:
  // Tiles are stored straight into fx's job folder, so any test that expects a stored tile must
  // create that folder first.
  OneWorkerHost(const AppSettings& s, const WorkerFixture& fx) : config_(WorkerConfigOf(s)) {
    config_.TileFolder = fx.save.path() + "job/";
  }
  const WorkerConfig& Config() const override { return config_; }
  void Report(WorkerEvent e) override {
    const bool end = e.As<event::Ended>() != nullptr;
    events_.Post(std::move(e), end);
  }
  Lines lines;
  int ended = 0;
  QEventLoop loop;

private:
  WorkerConfig config_;
  // Declared last, events_ is constructed after lines, ended and loop, which its callback touches,
  // and destroyed before them. Lines are built only when the queue delivers an event on the host's
  // thread, not when Report is called.
  EventQueue<WorkerEvent> events_{[this](const WorkerEvent& e) {
    for (const std::string& line : WorkerEventLines(e)) lines.push_back(line);
    if (e.As<event::Ended>()) {
      ++ended;
      // Quitting ends the exec a test started, so control returns once the worker has ended.
      loop.quit();
    }
  }};
};

TEST(DownloadWorker, AStopDuringThePauseEndsAfterItWithoutAnotherFetch) {
  WorkerFixture fx;
  fx.StoreRange(10, 11, 20, 22, 13);
  fx.StartServer();
  HeadlessJob job(SettingsFor(fx, 1));
  QElapsedTimer sinceStop;
  job.OnLine = [&](HeadlessJob& j, const std::string& line) {
    if (line.find("->ok!") != std::string::npos) {
      // The stop comes during the one-second pause that follows tile 1.
      j.Stop();
      sinceStop.start();
    }
  };
  job.Run(JobOver(fx, kExample, 1));
  EXPECT_EQ(job.Log(), (Lines{Ok(1, 1, 10, 20), End(1)}));
  // Only tile 1 was requested: the stop is seen after the pause and before the next fetch.
  EXPECT_EQ(fx.RequestedKeys().size(), 1u);
  EXPECT_GE(sinceStop.elapsed(), 900) << "the pause runs to its end";
  EXPECT_EQ(job.Workers()[0]->Progress(), std::make_pair(10, 20));
}

TEST(DownloadWorker, ThePauseAlsoFollowsTheLastTile) {
  WorkerFixture fx;
  fx.StoreTile(10, 20, 13);
  fx.StartServer();
  HeadlessJob job(SettingsFor(fx, 1));
  QElapsedTimer sinceOk;
  job.OnLine = [&](HeadlessJob&, const std::string& line) {
    if (line.find("->ok!") != std::string::npos) sinceOk.start();
  };
  job.Run(JobOver(fx, {10, 10, 20, 20}, 1));
  EXPECT_EQ(job.Log(), (Lines{Ok(1, 1, 10, 20), End(1)}));
  // 900 ms leaves slack under the one-second pause for timer rounding.
  EXPECT_GE(sinceOk.elapsed(), 900);
}

TEST(DownloadWorker, NoPauseAfterABlankedTile) {
  // An hour's pause after a tile: the worker ends while we wait for it only if no pause
  // followed its failed tiles.
  WorkerFixture fx;  // nothing stored: every tile is a 404
  fx.StartServer();
  std::filesystem::create_directories(fx.save.path() + "job");
  auto host = std::make_unique<OneWorkerHost>(SettingsFor(fx, 3600), fx);
  auto worker = std::make_unique<DownloadWorker>(*host, std::make_shared<WalkFeed>(TileRange{10, 10, 20, 21}, 13, 0, 1, 0), 0);
  worker->Start();
  // The timer only bounds the wait; the queue's callback quits the loop sooner once Ended is
  // delivered.
  QTimer::singleShot(120000, &host->loop, &QEventLoop::quit);
  host->loop.exec();
  if (host->ended != 1) {
    // Still asleep: it cannot be waited for, so it and its host are left to the process.
    worker.release();
    host.release();
    FAIL() << "no end within two minutes: a pause followed a blanked tile";
  }
  // Reached only after Ended was delivered, so WaitFor does not block on a sleeping worker.
  worker->WaitFor();
  // The server's host and status line, and the tile's z/x/y (row from the north) with its file.
  const std::string notFound = "錯誤: 伺服器 127.0.0.1:" + std::to_string(fx.server->port()) +
                               " 上找不到圖像 (404 Not Found).\n請輸入較小的縮放層級並重試.";
  // At zoom 13 there are 8192 rows, so y=20 counted from the north is 8192 - 1 - 20 = 8171, and
  // y=21 gives 8170.
  EXPECT_EQ(host->lines, (Lines{"Thread1 404 Not Found->" + TileKey({13, 10, 20}) + " (z/x/y=13/10/8171, file=10-20.jpg)",
                                notFound, "Thread1:10-20 取得空圖像!",
                                "Thread1 404 Not Found->" + TileKey({13, 10, 21}) + " (z/x/y=13/10/8170, file=10-21.jpg)",
                                notFound, "Thread1:10-21 取得空圖像!", End(1)}));
  // A blanked tile still counts as finished, so progress moves to it.
  EXPECT_EQ(worker->Progress(), std::make_pair(10, 21));
}

TEST(DownloadWorker, ARefusalEndsEveryWorkerOnItsOwnNextTile) {
  // One column of six rows, two workers: worker 2 takes 1, 3, 5 and worker 1 takes 2, 4, 6.
  WorkerFixture fx;
  fx.StoreRange(10, 10, 20, 25, 13);
  // Tile 3 (10,22) answers 403 and tile 4 (10,23) answers 302; the other keys get their stored
  // pictures.
  fx.StartServer(TileKey({13, 10, 22}) + "$ status=403\n" + TileKey({13, 10, 23}) + "$ status=302\n");
  HeadlessJob job(SettingsFor(fx));
  job.Run(JobOver(fx, {10, 10, 20, 25}, 2));
  const std::string host = "127.0.0.1:" + std::to_string(fx.server->port());
  const auto refused = [&](const std::string& status) {
    return "錯誤: 伺服器 " + host + " 拒絕了請求 (" + status + ").\n請稍後重試, 或檢查圖源的 User-Agent 與 Referer.";
  };
  const std::string failed403 = "Thread2 403 Forbidden->" + TileKey({13, 10, 22}) + " (z/x/y=13/10/8169, file=10-22.jpg)";
  const std::string failed302 = "Thread1 302 Found->" + TileKey({13, 10, 23}) + " (z/x/y=13/10/8168, file=10-23.jpg)";
  EXPECT_EQ(LinesOf(job, 2), (Lines{Ok(2, 1, 10, 20), failed403, End(2)}));
  EXPECT_EQ(LinesOf(job, 1), (Lines{Ok(1, 2, 10, 21), failed302, End(1)}));
  // Each worker's refusal message, with the server's status line, stands between its
  // failure line and its end line.
  const auto& log = job.Log();
  for (const auto& [failure, status] : std::vector<std::pair<std::string, std::string>>{
           {failed403, "403 Forbidden"}, {failed302, "302 Found"}}) {
    EXPECT_EQ(std::count(log.begin(), log.end(), refused(status)), 1) << status;
    const auto from = std::find(log.begin(), log.end(), failure);
    // failure[6] is the digit after "Thread" and names the worker; this only works for workers 1
    // to 9.
    const auto to = std::find(from, log.end(), End(failure[6] - '0'));
    EXPECT_NE(std::find(from, to, refused(status)), to) << failure;
  }
  // Progress stays at each worker's last stored tile; the refused tile does not count.
  EXPECT_EQ(job.Workers()[0]->Progress(), std::make_pair(10, 21));
  EXPECT_EQ(job.Workers()[1]->Progress(), std::make_pair(10, 20));
  EXPECT_EQ(fx.RequestedKeys().size(), 4u) << "tiles 5 and 6 are never asked for";
}

TEST(DownloadWorker, ProgressStaysZeroUntilATileIsFinished) {
  WorkerFixture fx;
  // The rule * matches every key, so every tile is refused and no worker finishes one.
  fx.StartServer("* status=403\n");
  HeadlessJob job(SettingsFor(fx));
  job.Run(JobOver(fx, kExample, 2));
  for (const auto& w : job.Workers()) EXPECT_EQ(w->Progress(), std::make_pair(0, 0));
  EXPECT_EQ(job.RunningCount(), 0);
}

TEST(DownloadWorker, UnhandledErrorsEndTheWorkerWithALineAndItsEnd) {
  const struct {
    bool missingFolder;
    const char* proxyPort;
    std::string expectedError;
  } cases[] = {
      {true, "", "Thread1 錯誤: Cannot create file FOLDER10_20.jpg (10-20.jpg)"},
      {false, "abc", "Thread1 錯誤: 'abc' is not a valid integer value"},
      {false, "70000", "Thread1 錯誤: Proxy port 70000 is out of range"},
  };
  for (const auto& c : cases) {
    WorkerFixture fx;
    fx.StoreRange(10, 11, 20, 22, 13);
    fx.StartServer();
    AppSettings s = SettingsFor(fx);
    // An empty port string turns the proxy off, so only the folder can fail.
    s.UseProxy = c.proxyPort[0] != 0;
    s.ProxyServer = "127.0.0.1";
    s.ProxyPort = c.proxyPort;
    HeadlessJob job(s);
    auto p = JobOver(fx, kExample, 1);
    // JobOver creates only the job folder, so storing the first tile fails.
    if (c.missingFolder) p.BaseName = "not-created";
    job.Run(p);
    std::string expected = c.expectedError;
    if (auto at = expected.find("FOLDER"); at != std::string::npos)
      expected.replace(at, 6, fx.save.path() + "not-created/");
    EXPECT_EQ(job.Log(), (Lines{expected, End(1)}));
    EXPECT_EQ(job.RunningCount(), 0);
    // The error comes before any tile is finished, so no position is recorded.
    EXPECT_EQ(job.Workers()[0]->Progress(), std::make_pair(0, 0));
  }
}

TEST(DownloadWorker, AStopBeforeTheFirstTileWritesOnlyTheEndLine) {
  WorkerFixture fx;
  fx.StoreRange(10, 11, 20, 22, 13);
  fx.StartServer();
  OneWorkerHost host(SettingsFor(fx), fx);
  DownloadWorker worker(host, std::make_shared<WalkFeed>(TileRange{10, 11, 20, 22}, 13, 4, 5, 0), 4);
  EXPECT_EQ(worker.ThreadIndex(), 4) << "the index it was given";
  // Terminate before Start means the worker sees the stop before its first tile. It writes only
  // its end line, numbered from index 4 as 5.
  worker.Terminate();
  worker.Start();
  // Returns when the callback quits on Ended.
  host.loop.exec();
  worker.WaitFor();
  EXPECT_EQ(host.lines, (Lines{End(5)}));
  EXPECT_EQ(host.ended, 1);
  EXPECT_TRUE(fx.RequestedKeys().empty());
}

TEST(DownloadWorker, ManyWorkersOverManyTiles) {
  // Every tile is fetched exactly once however the share-out falls.
  WorkerFixture fx;
  // 20 columns by 30 rows make 600 tiles for 64 workers: by t mod 64, indices 1 to 24 get ten
  // tiles and the other 40 get nine.
  fx.StoreRange(100, 119, 200, 229, 13);
  fx.StartServer();
  HeadlessJob job(SettingsFor(fx));
  job.Run(JobOver(fx, {100, 119, 200, 229}, 64));
  auto keys = fx.RequestedKeys();
  EXPECT_EQ(keys.size(), 600u);
  std::sort(keys.begin(), keys.end());
  // After sorting, unique returns end only if no key appears twice.
  EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end());
  // One ok line per tile plus one end line per worker.
  EXPECT_EQ(job.Log().size(), 600u + 64u);
  auto names = FolderEntries(fx.save.path() + "job");
  // The store's hidden folder exists only where files cannot be written without a name.
  names.erase(std::remove(names.begin(), names.end(), ".part"), names.end());
  EXPECT_EQ(names.size(), 600u) << "600 tiles and nothing else";
  // Nothing is left in the in-flight folder once every worker has ended.
  EXPECT_TRUE(FolderEntries(fx.save.path() + "job/.part").empty());
}

}  // namespace

namespace {

// A worker never waits for the thread that owns its host: while that thread does not serve
// its events at all, the worker goes on fetching, and its lines arrive afterwards in order.
TEST(DownloadWorker, ReportsNeverWaitForTheMainThread) {
  WorkerFixture fx;
  fx.StoreRange(10, 10, 20, 24, 13);
  fx.StartServer();
  std::filesystem::create_directories(fx.save.path() + "job");
  OneWorkerHost host(SettingsFor(fx), fx);
  DownloadWorker worker(host, std::make_shared<WalkFeed>(TileRange{10, 10, 20, 24}, 13, 0, 1, 0), 0);
  worker.Start();
  // No event loop runs here meanwhile.
  for (int i = 0; i < 3000 && fx.RequestedKeys().size() < 5; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The poll above gives the five requests up to 3000 × 10 ms = 30 s, without running any event
  // loop.
  EXPECT_EQ(fx.RequestedKeys().size(), 5u) << "the worker waited for the main thread";
  // Nothing has been delivered yet: only the queue's callback on this thread fills lines.
  EXPECT_TRUE(host.lines.empty());
  QTimer::singleShot(60000, &host.loop, &QEventLoop::quit);
  // exec delivers the queued events in order and returns when Ended arrives, or after 60 s.
  if (host.ended == 0) host.loop.exec();
  ASSERT_EQ(host.ended, 1);
  Lines expected;
  // Tile y has walk number y - 19: y=20 is seq 1 and y=24 is seq 5.
  for (int y = 20; y <= 24; ++y) expected.push_back(Ok(1, y - 19, 10, y));
  expected.push_back(End(1));
  EXPECT_EQ(host.lines, expected);
}

}  // namespace
