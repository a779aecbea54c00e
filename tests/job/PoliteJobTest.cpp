// Whole jobs against a tile service that asks its clients to slow down: the "later" answers
// are waited out, the source's request rate holds across every worker, and the log ends
// with the run's counts.
#include "JobTestSupport.h"
#include "PoliteTimeShare.h"
#include "TileArea.h"
#include "WorkerFixture.h"

#include "job/JobController.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace quorvane;

namespace {

using namespace jobtest;

constexpr int kZoom = 13;

struct ServedJob {
  // A service holding the tiles minX..maxX, minY..maxY and a job over exactly them.
  ServedJob(int minX, int maxX, int minY, int maxY, int threads, const std::string& rules,
            const std::string& rate = "")
      : minX(minX), maxX(maxX), minY(minY), maxY(maxY) {
    fx.StoreRange(minX, maxX, minY, maxY, kZoom);
    fx.StartServer(rules);
    settings.SV = fx.BaseUrl();
    settings.RequestRate = rate;
    const TileArea a = AreaOfTiles(minX, maxX, minY, maxY, kZoom);
    view.fields = {a.Left, a.Right, a.Top, a.Bottom, std::to_string(kZoom), std::to_string(threads),
                   fx.save.path(), "Polite.vexa"};
    controller = std::make_unique<JobController>(settings, view, 50);
  }
  void Run() {
    started = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    controller->Press();
    ASSERT_EQ(controller->state(), JobController::State::Running);
    ASSERT_TRUE(WaitUntil([&] { return controller->state() == JobController::State::Idle; }, 120000));
  }
  Lines LogFile() const { return SplitLines(ReadWholeFile(fx.save.file("Polite_log.txt"))); }
  long long Count(const std::string& prefix, const std::string& suffix = "") const {
    const Lines log = LogFile();
    return std::count_if(log.begin(), log.end(), [&](const std::string& l) {
      return l.starts_with(prefix) && l.ends_with(suffix);
    });
  }
  void ExpectEveryTileServed() const {
    for (int x = minX; x <= maxX; ++x)
      for (int y = minY; y <= maxY; ++y)
        EXPECT_EQ(ReadWholeFile(TileFileName(fx.save.file("Polite/"), x, y)),
                  WorkerFixture::TileBytes(x, y, kZoom))
            << x << "_" << y;
  }
  // The most requests the service received within any one second.
  size_t BusiestSecond() const {
    std::vector<double> t;
    for (const auto& r : fx.server->requests()) t.push_back(r.arrival);
    std::sort(t.begin(), t.end());
    size_t most = 0;
    for (size_t i = 0, j = 0; i < t.size(); ++i) {
      while (j < t.size() && t[j] < t[i] + 1.0) ++j;
      most = std::max(most, j - i);
    }
    return most;
  }

  int minX, maxX, minY, maxY;
  double started = 0;  // Unix seconds of the press
  WorkerFixture fx;
  AppSettings settings;
  RecordingView view;
  std::unique_ptr<JobController> controller;
};

TEST(PoliteJob, EveryTileAskedToComeBackLaterIsStoredAfterItsWait) {
  const PoliteTimeShare share(0.01);  // a second's wait lasts 10 ms
  ServedJob job(100, 103, 200, 203, 8, "* first=1 status=429 retry-after=1\n");
  job.Run();
  job.ExpectEveryTileServed();
  EXPECT_EQ(job.Count("Thread", " 等待 1 秒後重試 (第 1 次)"), 16);
  EXPECT_EQ(job.Count("Thread", " 取得空圖像!"), 0);
  EXPECT_EQ(job.fx.RequestedKeys().size(), 32u);  // each tile twice
  EXPECT_EQ(job.LogFile().back(), "本次: 儲存 16 張, 空圖像 0 張, 等待 16 次, 剩下 0 張");
  EXPECT_EQ(job.view.messages, (Lines{"下載完成!"}));
}

TEST(PoliteJob, StopEndsWorkersWaitingForLaterAndLeavesTheirTiles) {
  ServedJob job(100, 101, 200, 201, 2, "* status=429 retry-after=600\n");
  JobController& c = *job.controller;
  c.Press();
  const auto waits = [&] {
    const Lines log = c.Log().Lines();
    return std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.ends_with(" 等待 600 秒後重試 (第 1 次)"); });
  };
  ASSERT_TRUE(WaitUntil([&] { return waits() == 2; }, 20000));
  QElapsedTimer sinceStop;
  sinceStop.start();
  c.Press();  // Stop
  ASSERT_TRUE(WaitUntil([&] { return c.Threads().RunningCount() == 0; }, 20000));
  EXPECT_LT(sinceStop.elapsed(), 2000);
  ASSERT_TRUE(WaitUntil([&] { return c.state() == JobController::State::Idle; }, 10000));
  EXPECT_EQ(job.LogFile().back(), "本次: 儲存 0 張, 空圖像 0 張, 等待 2 次, 剩下 4 張");
  EXPECT_TRUE(FolderEntries(job.fx.save.file("Polite")).empty() ||
              FolderEntries(job.fx.save.file("Polite")) == Lines{".part"});
}

TEST(PoliteJob, TheSourcesRateHoldsAcrossSixteenWorkersAndWithoutItTheJobRunsFlatOut) {
  // 10 x 8 tiles at 20 requests a second: request k arrives no earlier than k/20 s after the
  // press (late arrivals on a busy machine can only be later), so no second holds more than
  // 20 of them but for what arrived late; the issue allows a second of burst on top.
  ServedJob paced(300, 309, 400, 407, 16, "", "20");
  paced.Run();
  paced.ExpectEveryTileServed();
  const auto requests = paced.fx.server->requests();
  ASSERT_EQ(requests.size(), 80u);
  std::vector<double> arrivals;
  for (const auto& r : requests) arrivals.push_back(r.arrival);
  std::sort(arrivals.begin(), arrivals.end());
  for (size_t k = 0; k < arrivals.size(); ++k)
    EXPECT_GE(arrivals[k], paced.started + double(k) / 20.0 - 0.01) << "request " << k << " came early";
  EXPECT_LE(paced.BusiestSecond(), 40u);

  ServedJob flatOut(300, 309, 400, 407, 16, "");
  flatOut.Run();
  flatOut.ExpectEveryTileServed();
  EXPECT_GT(flatOut.BusiestSecond(), 40u);
}

TEST(PoliteJob, AJobRefusedByTheServiceSaysSoInItsCounts) {
  ServedJob job(10, 12, 20, 22, 3, "* status=403\n");
  job.Run();
  EXPECT_EQ(job.LogFile().back(),
            "本次: 儲存 0 張, 空圖像 0 張, 等待 0 次, 剩下 9 張 (伺服器拒絕了所有線程)");
  // One refusal of three workers leaves the others going: no such claim then.
  ServedJob partly(10, 12, 20, 22, 3, std::string(TileKey({kZoom, 10, 22})) + "$ status=403\n");
  partly.Run();
  const std::string summary = partly.LogFile().back();
  EXPECT_TRUE(summary.starts_with("本次: 儲存 ")) << summary;
  EXPECT_EQ(summary.find("拒絕"), std::string::npos) << summary;
  EXPECT_FALSE(summary.ends_with("剩下 0 張")) << summary;
}

TEST(PoliteJob, BlankPicturesAreCountedApartFromStoredTiles) {
  ServedJob job(50, 51, 60, 61, 2, std::string(TileKey({kZoom, 50, 60})) + "$ status=500\n");
  job.Run();
  EXPECT_EQ(job.LogFile().back(), "本次: 儲存 3 張, 空圖像 1 張, 等待 0 次, 剩下 0 張");
}

TEST(JobEnd, TheBoxSaysDoneAloneOnlyWhenEveryTileWasStored) {
  const auto tally = [](long long stored, long long blank, long long left, int workers, int refused) {
    RunTally t;
    t.Counts.Stored = stored;
    t.Counts.Blanked = blank;
    t.Left = left;
    t.Workers = workers;
    t.Refused = refused;
    return t;
  };
  const struct {
    const char* what;
    RunTally tally;
    std::string box;
  } cases[] = {
      {"complete", tally(1927, 0, 0, 4, 0), "下載完成!"},
      {"stopped", tally(50, 0, 1877, 4, 0),
       "下載完成!\n\n本次儲存 50 張, 空圖像 0 張, 剩下 1877 張.\n按「下載」繼續下載剩下的圖塊."},
      {"all blank", tally(0, 132, 0, 4, 0),
       "下載完成!\n\n本次儲存 0 張, 空圖像 132 張, 剩下 0 張.\n空圖像可用「檔案 → 修復專案...」重新下載."},
      {"refused", tally(3, 1, 120, 4, 4),
       "下載完成!\n\n本次儲存 3 張, 空圖像 1 張, 剩下 120 張.\n伺服器拒絕了所有線程: 請稍後再試, 或在選項中加大休眠秒數."
       "\n按「下載」繼續下載剩下的圖塊.\n空圖像可用「檔案 → 修復專案...」重新下載."},
  };
  for (const auto& c : cases) EXPECT_EQ(CompletionMessage(c.tally), c.box) << c.what;
  // Answers that were no picture left their places empty: not done, and said.
  RunTally counted;
  CountEvent(counted, WorkerEvent{1, Tile{13, 1, 2}, "k", event::Failed{200, "HTML 網頁, 不是圖像", false}});
  CountEvent(counted, WorkerEvent{1, Tile{13, 1, 2}, "k", event::Kept{}});
  EXPECT_EQ(counted.Failed, 1);
  EXPECT_EQ(counted.Kept, 1);
  EXPECT_EQ(counted.Counts.Blanked, 0);
  RunTally kept = tally(3, 0, 0, 4, 0);
  kept.Failed = kept.Kept = 2;
  EXPECT_EQ(CompletionMessage(kept),
            "下載完成!\n\n本次儲存 3 張, 空圖像 0 張, 剩下 0 張, 失敗 2 張.\n按「下載」再下載失敗的圖塊.");
  EXPECT_EQ(RunSummaryLine(kept), "本次: 儲存 3 張, 空圖像 0 張, 等待 0 次, 剩下 0 張, 失敗 2 張");
  // Tiles taken from another project of the folder are counted among the stored and said.
  RunTally linked;
  CountEvent(linked, WorkerEvent{1, Tile{13, 1, 2}, "k", event::Stored{1, true, true}});
  CountEvent(linked, WorkerEvent{2, Tile{13, 1, 3}, "k", event::Stored{1, true, false}});
  EXPECT_EQ(linked.Counts.Stored, 2);
  EXPECT_EQ(linked.Counts.Linked, 1);
  EXPECT_EQ(CompletionMessage(linked), "下載完成!\n\n本次儲存 2 張, 空圖像 0 張, 剩下 0 張, 其中從其他專案取得 1 張.");
  EXPECT_EQ(RunSummaryLine(linked), "本次: 儲存 2 張 (其中從其他專案取得 1 張), 空圖像 0 張, 等待 0 次, 剩下 0 張");
  EXPECT_EQ(WorkerEventLines(WorkerEvent{1, Tile{13, 1, 2}, "k", event::Stored{7, true, true}}),
            (std::vector<std::string>{"Thread1:seq=7, file=1-2.jpg  ->從其他專案取得"}));
  EXPECT_EQ(WorkerEventLines(WorkerEvent{1, Tile{13, 1, 2}, "k", event::Stored{7, true, false}}),
            (std::vector<std::string>{"Thread1:seq=7, file=1-2.jpg  ->ok!"}));
}

}  // namespace
