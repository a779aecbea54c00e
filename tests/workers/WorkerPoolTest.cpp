#include "WorkerFixture.h"

#include "run/WorkerPool.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

// Where the events of one pool arrived.
struct Arrivals {
  std::mutex mutex;
  int events = 0;
  int onCaller = 0;  // on the thread that made the pool
  int lastEnded = 0;
};

// The same run (two columns of five rows, three workers walking it) delivered either way:
// on the window's loop every event reaches the caller's thread, on the workers' threads
// none does, and either way the pool counts every tile and every end.
TEST(WorkerPool, DeliversOnTheLoopOrOnTheWorkersThreadsAsAsked) {
  const struct {
    WorkerPool::Delivery delivery;
    bool onCaller;
  } cases[] = {{WorkerPool::Delivery::EventLoop, true}, {WorkerPool::Delivery::WorkerThread, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.onCaller ? "event loop" : "worker thread");
    WorkerFixture fx;
    fx.StoreRange(10, 11, 20, 24, 13);
    fx.StartServer();
    std::filesystem::create_directories(fx.save.path() + "job");
    AppSettings s;
    s.SV = fx.BaseUrl();
    WorkerConfig config = WorkerConfigOf(s);
    config.TileFolder = fx.save.path() + "job/";
    const std::thread::id caller = std::this_thread::get_id();
    Arrivals got;
    QEventLoop loop;
    WorkerPool pool(
        c.delivery,
        [&](const WorkerEvent&) {
          std::lock_guard<std::mutex> lock(got.mutex);
          ++got.events;
          got.onCaller += std::this_thread::get_id() == caller;
        },
        [&] {
          std::lock_guard<std::mutex> lock(got.mutex);
          ++got.lastEnded;
          QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
    const auto feeds = JobFeeds({{10, 11, 20, 24}, 13, 3}, ResumeTable{}, config);
    ASSERT_EQ(feeds.size(), 3u);
    ASSERT_EQ(pool.Start(config, feeds), "");
    EXPECT_EQ(pool.Size(), 3);
    if (c.delivery == WorkerPool::Delivery::WorkerThread) {
      const std::atomic<bool> never{false};
      pool.Wait(never);
    } else {
      QTimer::singleShot(60000, &loop, &QEventLoop::quit);
      loop.exec();
    }
    ASSERT_EQ(pool.RunningCount(), 0);
    EXPECT_EQ(got.lastEnded, 1);
    EXPECT_EQ(got.events, 10 + 3) << "ten tiles stored and three ends";
    EXPECT_EQ(got.onCaller, c.onCaller ? got.events : 0);
    const RunTally tally = pool.Tally();
    EXPECT_EQ(tally.Counts.Stored, 10);
    EXPECT_EQ(tally.Left, 0);
    long long done = 0;
    for (int i = 0; i < pool.Size(); ++i) done += pool.Worker(i).TilesDone();
    EXPECT_EQ(done, 10);
    pool.DestroyAll();
  }
}

// A job's feeds: each worker its share after its resume position, or the one queue shared.
TEST(WorkerPool, AJobsFeedsAreTheWalksSharesOrItsQueue) {
  ResumeTable resume;
  resume.X[1] = 10;  // worker 2 finished tile 3 (10, 22): it goes on with 5
  resume.Y[1] = 22;
  WorkerConfig walking;
  walking.Watch = std::make_shared<TransportWatch>();
  const auto shares = JobFeeds({{10, 10, 20, 24}, 13, 2}, resume, walking);
  ASSERT_EQ(shares.size(), 2u);
  FedTile t;
  ASSERT_TRUE(shares[1]->Next(t));
  EXPECT_EQ(t.At, (Tile{13, 10, 24}));
  EXPECT_EQ(t.Seq, 5);
  ASSERT_TRUE(shares[0]->Next(t));
  EXPECT_EQ(t.At, (Tile{13, 10, 21}));

  WorkerConfig queued;
  queued.Feed = std::make_shared<ListTileFeed>(std::vector<Tile>{{13, 1, 1}});
  const auto fed = JobFeeds({{10, 10, 20, 24}, 13, 4}, resume, queued);
  ASSERT_EQ(fed.size(), 4u);
  for (const auto& f : fed) EXPECT_EQ(f, queued.Feed);
}

}  // namespace
