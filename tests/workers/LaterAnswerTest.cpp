// "Come back later" answers: how long a worker waits and what it does against a real service
// that says so, a stop in the middle of a wait included.
#include "EventWords.h"
#include "PoliteTimeShare.h"
#include "WorkerFixture.h"

#include "platform/HttpDate.h"
#include "platform/RequestPacer.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"
#include "workers/LaterAnswer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <curl/curl.h>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

using namespace quorvane;

namespace {

using Lines = std::vector<std::string>;


TEST(LaterAnswer, OnlyTooManyRequestsAndUnavailableMeanLater) {
  for (long status : {429L, 503L}) EXPECT_TRUE(IsLaterAnswer(status)) << status;
  for (long status : {0L, 200L, 302L, 403L, 404L, 500L, 502L, 504L}) EXPECT_FALSE(IsLaterAnswer(status)) << status;
}

TEST(LaterAnswer, TheWaitFollowsRetryAfterOrDoublesAndEndsAfterFiveRequests) {
  const std::time_t now = 1765620000;  // a fixed moment: the dates below are relative to it
  const struct {
    std::string retryAfter;
    int failedTries;
    std::optional<int> wait;
  } cases[] = {
      {"2", 1, 2},
      {"2", 4, 2},                         // the server's word, not the doubling
      {"0", 1, 0},
      {HttpDate(now + 7), 1, 7},           // an HTTP date
      {"Sun, 06 Nov 1994 08:49:37 GMT", 2, 0},  // a date gone by: at once
      {"Sunday, 06-Nov-94 08:49:37 GMT", 1, 0}, // the older forms HTTP allows
      {"", 1, 1},                          // none: 1 s, doubled each time
      {"", 2, 2},
      {"", 3, 4},
      {"", 4, 8},
      {"soon", 2, 2},                      // unreadable: as if none
      {"-5", 1, 1},
      {"601", 1, 600},                     // the cap of ten minutes
      {"0000000000005", 1, 5},             // leading zeros are no large number
      {"99999999999999999999", 1, 600},
      {HttpDate(now + 86400), 1, 600},
      {"2", 5, std::nullopt},              // the fifth failed request: the failure path
      {"", 5, std::nullopt},
      {"2", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("Retry-After '" + c.retryAfter + "', try " + std::to_string(c.failedTries));
    EXPECT_EQ(LaterWaitSeconds(c.retryAfter, c.failedTries, now), c.wait);
  }
}

struct Fetched {
  FetchOutcome outcome;
  Lines lines;
  RunTally tally;  // as a run counts the fetch's events
  double seconds;
};

// onLine (may be empty) sees each line as it is reported.
Fetched FetchOne(WorkerFixture& fx, int x, int y, int zoom, const std::atomic<bool>* abort = nullptr,
                 const std::function<void(const std::string&)>& onLine = {}) {
  Fetched f{};
  auto client = CreateTileClient(ProxySettings{}, {}, abort);
  const auto start = std::chrono::steady_clock::now();
  const FetchRequest request{{-1, x, y}, fx.BaseUrl() + TileKey({zoom, x, y}), TileKey({zoom, x, y}), fx.save.path(), 3};
  f.outcome = FetchTile(*client, request, TalliedIn(f.tally, WordedAs([&](const std::string& line) {
                          f.lines.push_back(line);
                          if (onLine) onLine(line);
                        })));
  // A stored tile is the worker's to report, and so to count.
  if (f.outcome == FetchOutcome::Saved) CountEvent(f.tally, {3, request.At, request.Key, event::Stored{}});
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return f;
}

// The waits below are a hundredth of what the lines say: 10 ms for a second.
constexpr double kShare = 0.01;

TEST(LaterAnswer, AWorkerWaitsAsToldAndThenStoresTheTile) {
  const PoliteTimeShare share(kShare);
  const struct {
    const char* rule;
    Lines lines;  // KEY for the key
    double leastSeconds;
  } cases[] = {
      {"first=1 status=429 retry-after=1",
       {"Thread3 429 Too Many Requests->KEY 等待 1 秒後重試 (第 1 次)"}, 1.0},
      {"first=2 status=503 retry-after=1",
       {"Thread3 503 Service Unavailable->KEY 等待 1 秒後重試 (第 1 次)",
        "Thread3 503 Service Unavailable->KEY 等待 1 秒後重試 (第 2 次)"}, 2.0},
      {"first=1 status=429 retry-after=0",
       {"Thread3 429 Too Many Requests->KEY 等待 0 秒後重試 (第 1 次)"}, 0.0},
  };
  int x = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    WorkerFixture fx;
    fx.StoreTile(x, 1, 3);
    const std::string key = TileKey({3, x, 1});
    fx.StartServer(key + "$ " + c.rule + "\n");
    const Fetched f = FetchOne(fx, x, 1, 3);
    EXPECT_EQ(f.outcome, FetchOutcome::Saved);
    Lines expected;
    for (std::string line : c.lines) expected.push_back(line.replace(line.find("KEY"), 3, key));
    EXPECT_EQ(f.lines, expected);
    EXPECT_EQ(f.tally.Counts.Waits, (long long)c.lines.size());
    EXPECT_EQ(f.tally.Counts.Stored, 1);
    EXPECT_GE(f.seconds, c.leastSeconds * kShare);
    EXPECT_EQ(ReadWholeFile(TileFileName(fx.save.path(), x, 1)), WorkerFixture::TileBytes(x, 1, 3));
    EXPECT_EQ(fx.RequestedKeys().size(), c.lines.size() + 1);
    ++x;
  }
}

TEST(LaterAnswer, AnHttpDateIsWaitedOutToo) {
  const PoliteTimeShare share(kShare);
  WorkerFixture fx;
  fx.StoreTile(2, 2, 3);
  const std::string key = TileKey({3, 2, 2});
  fx.StartServer(key + "$ first=1 status=503 retry-after-date=2\n");
  const Fetched f = FetchOne(fx, 2, 2, 3);
  EXPECT_EQ(f.outcome, FetchOutcome::Saved);
  ASSERT_EQ(f.lines.size(), 1u);
  // The date has whole seconds: the wait is 1 or 2 s depending on where in a second it fell.
  const std::string prefix = "Thread3 503 Service Unavailable->" + key + " 等待 ";
  EXPECT_TRUE(f.lines[0] == prefix + "1 秒後重試 (第 1 次)" || f.lines[0] == prefix + "2 秒後重試 (第 1 次)")
      << f.lines[0];
  EXPECT_GE(f.seconds, 0.9 * kShare);
}

TEST(LaterAnswer, TheFifthLaterAnswerTakesTheOrdinaryFailurePath) {
  WorkerFixture fx;
  fx.StoreTile(1, 1, 3);
  const std::string key = TileKey({3, 1, 1});
  fx.StartServer(key + "$ status=429 retry-after=0\n");
  const Fetched f = FetchOne(fx, 1, 1, 3);
  EXPECT_EQ(f.outcome, FetchOutcome::Blanked);
  Lines expected;
  for (int i = 1; i <= 4; ++i)
    expected.push_back("Thread3 429 Too Many Requests->" + key + " 等待 0 秒後重試 (第 " +
                       std::to_string(i) + " 次)");
  expected.push_back("Thread3 429 Too Many Requests->" + key);
  expected.push_back("Thread3:1-1 取得空圖像!");
  EXPECT_EQ(f.lines, expected);
  EXPECT_EQ(f.tally.Counts.Waits, 4);
  EXPECT_EQ(f.tally.Counts.Blanked, 1);
  EXPECT_EQ(fx.RequestedKeys().size(), 5u);
  EXPECT_EQ(ReadWholeFile(TileFileName(fx.save.path(), 1, 1)), BlankTileBytes());
}

TEST(LaterAnswer, AStopEndsAWaitWithinASecondAndLeavesTheTile) {
  const struct {
    const char* rule;
    int seconds;  // what the wait line says
  } cases[] = {
      {"status=429 retry-after=600", 600},
      {"status=429 retry-after=86400", 600},  // the cap
      {"status=503", 1},                      // no Retry-After: 0.8 to 1.2 s
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    WorkerFixture fx;
    fx.StoreTile(3, 3, 3);
    const std::string key = TileKey({3, 3, 3});
    fx.StartServer(key + "$ " + c.rule + "\n");
    // The stop comes 300 ms into the wait, whenever the answer came.
    std::atomic<bool> stop{false};
    std::thread stopper;
    std::chrono::steady_clock::time_point stoppedAt{};
    const Fetched f = FetchOne(fx, 3, 3, 3, &stop, [&](const std::string&) {
      stopper = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stoppedAt = std::chrono::steady_clock::now();
        stop = true;
      });
    });
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(stopper.joinable());
    stopper.join();
    EXPECT_EQ(f.outcome, FetchOutcome::Aborted);
    EXPECT_LT(std::chrono::duration<double>(ended - stoppedAt).count(), 1.0);
    EXPECT_EQ(f.lines, (Lines{"Thread3 " + std::string(c.seconds == 1 ? "503 Service Unavailable" : "429 Too Many Requests") +
                              "->" + key + " 等待 " + std::to_string(c.seconds) + " 秒後重試 (第 1 次)"}));
    EXPECT_FALSE(FileExists(TileFileName(fx.save.path(), 3, 3)));
    EXPECT_EQ(fx.RequestedKeys().size(), 1u);
  }
}

TEST(RequestPacer, ThreadsTakeTurnsAtTheRate) {
  // 8 threads asking as fast as they can at 50 a second: turn k comes no earlier than k/50 s
  // after the start (a late wake-up can only make a time later, so this holds on a busy
  // machine too), 100 turns take about 2 s, and each thread gets turns.
  RequestPacer pacer(50);
  std::mutex mutex;
  std::vector<double> times;
  std::vector<int> perThread(8);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  std::atomic<int> left{100};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      while (left.fetch_sub(1) > 0) {
        ASSERT_TRUE(pacer.Wait(nullptr));
        std::lock_guard<std::mutex> lock(mutex);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ++perThread[size_t(t)];
      }
    });
  for (auto& t : threads) t.join();
  ASSERT_EQ(times.size(), 100u);
  std::sort(times.begin(), times.end());
  for (size_t k = 0; k < times.size(); ++k)
    EXPECT_GE(times[k], double(k) / 50.0 - 0.002) << "turn " << k << " came early";
  for (int n : perThread) EXPECT_GE(n, 5) << "a thread was starved";
}

TEST(RequestPacer, NoRateNeverWaitsAndAStopGivesUpTheTurn) {
  RequestPacer none(0);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(none.Wait(nullptr));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5);

  RequestPacer slow(0.1);  // one request in ten seconds
  ASSERT_TRUE(slow.Wait(nullptr));
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(slow.Wait(&stop));
  stopper.join();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count(), 1.3);

  // A turn given up is given back: the next request takes it, not the one after it.
  RequestPacer half(2);  // one request each half second
  const auto first = std::chrono::steady_clock::now();
  ASSERT_TRUE(half.Wait(nullptr));
  std::atomic<bool> now{true};
  EXPECT_FALSE(half.Wait(&now));
  ASSERT_TRUE(half.Wait(nullptr));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
  EXPECT_GE(took, 0.49);
  EXPECT_LT(took, 0.95) << "the turn given up was lost";
}

}  // namespace
