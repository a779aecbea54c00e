// The shared request rate's reaction to refusals, the spread of waits and a tile refused
// while the server answers others: rules as tables, the pacer with real threads.
#include "EventWords.h"
#include "PoliteTimeShare.h"
#include "WorkerFixture.h"

#include "platform/RequestPacer.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"
#include "workers/LaterAnswer.h"
#include "workers/WorkerConfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace quorvane;

namespace {

// One event for a RateControl: 'r' a refusal (sent, recent, now), 'a' n answers.
struct Event {
  // 'r' calls Refused with the three times, and 'a' calls Answered once per answer; the fields the
  // other kind uses are ignored.
  char kind;
  double sent = 0, recent = 0, now = 0;
  int answers = 1;
};

Event Refusal(double sent, double recent, double now) { return {'r', sent, recent, now}; }
Event Answers(int n) { return {'a', 0, 0, 0, n}; }

// A ceiling of 0 means no limit. A refusal halves the lesser of the ceiling and what went out in
// the recent second: 8 sent gives 4, and a ceiling of 10 with 3 sent gives 1.5. A refusal of a
// request sent before the last cut, such as 10.05 against a cut at 10.1, leaves the rate alone.
// Each answer moves the rate half way to 95 % of the refused rate: from 5 toward 9.5 it goes to
// 7.25, then 8.375.
TEST(RateControl, RefusalsHalveTheRateOncePerRoundAndAnswersRaiseItStepByStep) {
  const struct {
    const char* what;
    double ceiling;
    std::vector<Event> events;
    double rate;
  } cases[] = {
      {"no limit, nothing refused", 0, {Answers(50)}, 0},
      {"a limit, nothing refused", 5, {Answers(50)}, 5},
      {"no limit: half of what went out in the second", 0, {Refusal(10, 8, 10.1)}, 4},
      {"the rest of that crowd does not cut again", 0,
       {Refusal(10, 8, 10.1), Refusal(10.05, 8, 10.2), Refusal(10.09, 8, 10.3)}, 4},
      {"a request after the cut cuts again", 0, {Refusal(10, 8, 10.1), Refusal(10.5, 4, 10.6)}, 2},
      {"a limit: halved", 10, {Refusal(1, 10, 1)}, 5},
      {"a limit not reached: half of what went out", 10, {Refusal(1, 3, 1)}, 1.5},
      {"cuts with no answer between: back toward the rate refused first", 0,
       {Refusal(0, 8, 0), Refusal(1, 4, 1), Refusal(2, 2, 2), Answers(1)}, 1 + (7.6 - 1) / 2},
      {"an answer between: the later refusal sets it", 0,
       {Refusal(0, 8, 0), Answers(1), Refusal(1, 8, 1), Answers(1)}, 2.9 + (5.51 - 2.9) / 2},
      {"never below a tenth a second", 0, {Refusal(0, 1, 0), Refusal(1, 1, 1), Refusal(2, 1, 2), Refusal(3, 1, 3), Refusal(4, 1, 4)}, 0.1},
      {"but never above a lower limit", 0.001, {Refusal(0, 1, 0)}, 0.001},
      {"one answer: half way back to 95 % of the refused rate", 10, {Refusal(1, 10, 1), Answers(1)}, 7.25},
      {"two answers", 10, {Refusal(1, 10, 1), Answers(2)}, 8.375},
      // 0.5 + 0.5 (9.5 - 0.5) ... the half steps end where a probe step (0.025) is larger.
      {"then past it slowly, up to the limit", 10, {Refusal(1, 10, 1), Answers(1000)}, 10},
      {"without a limit past it for good", 0, {Refusal(1, 4, 1), Answers(400)}, 7.716},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RateControl control(c.ceiling);
    for (const Event& e : c.events) {
      if (e.kind == 'r') control.Refused(e.sent, e.recent, e.now);
      for (int i = 0; e.kind == 'a' && i < e.answers; ++i) control.Answered();
    }
    // The tolerance is 2 % of the expected rate, so 4 may read 3.92 to 4.08; the 1e-9 lets a rate
    // of 0 match.
    EXPECT_NEAR(control.Rate(), c.rate, 0.2 * c.rate / 10 + 1e-9);
  }
}

// Refused at 2 a second, the rate drops to 1, and each answer then halves the gap to 1.9: 1.45,
// 1.675, 1.7875, 1.84375, and 1.871875 after five answers.
TEST(RateControl, AfterACutTheRateClimbsBackFastAndProbesPastTheRefusedRateSlowly) {
  RateControl control(0);
  control.Refused(0, 2, 0);  // refused at 2 a second: 1 now
  std::vector<double> rates;
  for (int i = 0; i < 40; ++i) {
    control.Answered();
    rates.push_back(control.Rate());
  }
  EXPECT_TRUE(std::is_sorted(rates.begin(), rates.end()));
  EXPECT_GT(rates[4], 1.8) << "five answers bring it close to the refused rate";
  EXPECT_LT(rates[4], 1.9);
  EXPECT_LT(rates[19], 2.0) << "twenty answers still keep it under the refused rate";
  EXPECT_GT(rates[39], 2.0) << "and then it probes past it";
  EXPECT_LT(rates[39], 2.1);
}

// Spread maps a unit from 0 to 1 onto 80 to 120 % of the wait and clamps units outside that range:
// 2000 ms at 0.25 gives 2000 × 0.9 = 1800, and a unit of 7 gives the 120 % end.
TEST(Spread, WaitsSpreadOverEightyToHundredAndTwentyPercent) {
  using std::chrono::milliseconds;
  const struct {
    long long wait;
    double unit;
    long long spread;
  } cases[] = {{1000, 0, 800}, {1000, 0.5, 1000}, {1000, 1, 1200}, {2000, 0.25, 1800},
               {0, 0.9, 0},   {30000, 0.75, 33000}, {1000, -1, 800}, {1000, 7, 1200}};
  for (const auto& c : cases)
    EXPECT_EQ(Spread(milliseconds(c.wait), c.unit), milliseconds(c.spread)) << c.wait << " at " << c.unit;

  // Drawn: always inside, and spread over the whole band.
  long long least = 1 << 30, most = 0;
  // Two thousand random draws must stay within 800 to 1200 ms and come within 30 ms of both ends.
  for (int i = 0; i < 2000; ++i) {
    const long long ms = Spread(milliseconds(1000)).count();
    ASSERT_GE(ms, 800);
    ASSERT_LE(ms, 1200);
    least = std::min(least, ms);
    most = std::max(most, ms);
  }
  EXPECT_LT(least, 830);
  EXPECT_GT(most, 1170);
}

TEST(RequestPacer, ARefusalSlowsEveryThreadAndItsCrowdCutsOnce) {
  // With no limit, the eight turns pass at once and the rate reads 0.
  RequestPacer pacer(0);
  std::vector<RequestPacer::Clock::time_point> sent(8);
  for (auto& t : sent) ASSERT_TRUE(pacer.Wait(nullptr, &t));
  EXPECT_EQ(pacer.CurrentRate(), 0);
  // Only the first refusal cuts the rate, to half of the eight sent; the other seven were sent
  // before that cut.
  for (const auto& t : sent) pacer.Refused(t);  // eight went out: four a second now
  EXPECT_DOUBLE_EQ(pacer.CurrentRate(), 4);
  // The next two turns come a quarter second apart, whichever thread takes them.
  RequestPacer::Clock::time_point a, b;
  // Turns are shared across threads: the other thread takes the slot a quarter second after the
  // last request sent, so this thread's turn falls half a second after it.
  std::thread other([&] { ASSERT_TRUE(pacer.Wait(nullptr, &a)); });
  other.join();
  ASSERT_TRUE(pacer.Wait(nullptr, &b));
  EXPECT_GE(std::chrono::duration<double>(a - sent.back()).count(), 0.249);
  EXPECT_GE(std::chrono::duration<double>(b - sent.back()).count(), 0.499);
  pacer.Answered();
  EXPECT_GT(pacer.CurrentRate(), 4);
  EXPECT_EQ(pacer.Answers(), 1u);
}

// SharedPacer hands out one pacer per source address while any holder keeps it; asking again with
// another rate changes that pacer's rate instead of making a new pacer.
TEST(RequestPacer, OneSourceHasOnePacerWhileAnyoneHoldsIt) {
  auto a = SharedPacer("http://127.0.0.1:1/{z}/{x}/{y}.png", 2);
  auto b = SharedPacer("http://127.0.0.1:1/{z}/{x}/{y}.png", 2);
  auto other = SharedPacer("http://127.0.0.1:2/{z}/{x}/{y}.png", 2);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, other);
  auto changed = SharedPacer("http://127.0.0.1:1/{z}/{x}/{y}.png", 5);
  EXPECT_EQ(changed, a);
  EXPECT_EQ(a->PerSecond(), 5);
  AppSettings s;
  s.SV = "http://127.0.0.1:1/{z}/{x}/{y}.png";
  s.RequestRate = "5";
  EXPECT_EQ(WorkerConfigOf(s).Pacer, a) << "a job shares it too";
  EXPECT_EQ(WorkerConfigOf(s).Pacer, WorkerConfigOf(s).Pacer);
  const RequestPacer* old = a.get();
  a.reset();
  b.reset();
  changed.reset();
  // Once every holder has let go, the next request makes a new pacer, so the rate of 2 applies,
  // not the 5 set before.
  auto fresh = SharedPacer("http://127.0.0.1:1/{z}/{x}/{y}.png", 2);
  EXPECT_EQ(fresh->PerSecond(), 2);
  (void)old;
}

TEST(LaterAnswer, ATileRefusedWhileTheServerAnswersOthersIsNotGivenUp) {
  // The pacer's second lasts 10 ms: its slowest rate after the cuts asks again within
  // a tenth of a second, not ten.
  const PoliteTimeShare share(0.01);
  WorkerFixture fx;
  fx.StoreTile(1, 1, 3);
  fx.StoreTile(2, 2, 3);
  const std::string key = TileKey({3, 1, 1});
  // The server answers this one tile with 429 and Retry-After 0 every time, while the other tiles
  // are served.
  fx.StartServer(key + "$ status=429 retry-after=0\n");
  RequestPacer pacer(0);
  std::vector<std::string> lines;
  // Another worker is answered all along for a second and a half, then stops.
  std::atomic<bool> othersDone{false};
  // This thread keeps the pacer hearing answers for 1.5 s, and that is what must keep the refused
  // tile from being given up.
  std::thread others([&] {
    auto client = CreateTileClient(ProxySettings{});
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
      RequestPacer::Clock::time_point sent;
      pacer.Wait(nullptr, &sent);
      std::string body;
      client->Get(fx.BaseUrl() + TileKey({3, 2, 2}), body);
      pacer.Answered();
    }
    othersDone = true;
  });
  auto client = CreateTileClient(ProxySettings{});
  RunTally tally;
  const FetchOutcome outcome =
      FetchTile(*client, {{-1, 1, 1}, fx.BaseUrl() + key, key, fx.save.path(), 1, {.Pacer = &pacer}},
                TalliedIn(tally, WordedAs([&](const std::string& line) { lines.push_back(line); })));
  others.join();
  EXPECT_TRUE(othersDone.load());
  // Given up only once five refusals came in a row with no other answer between them.
  EXPECT_EQ(outcome, FetchOutcome::Blanked);
  // Every refusal but the last is followed by a wait, so the tally's waits are one fewer than the
  // requests for the key.
  const auto requests = fx.RequestedKeys();
  const long long asked = std::count(requests.begin(), requests.end(), key);
  EXPECT_GT(asked, 5) << "given up while the server answered others";
  EXPECT_EQ(tally.Counts.Waits, asked - 1);
  ASSERT_FALSE(lines.empty());
  // The final line is the blank-tile line for tile 1-1 of worker 1.
  EXPECT_EQ(lines.back(), "Thread1:1-1 取得空圖像!");
}

TEST(LaterAnswer, WithoutAPacerFiveRefusalsInARowStillEndIt) {
  constexpr double kShare = 0.01;  // a second's wait lasts 10 ms
  const PoliteTimeShare share(kShare);
  WorkerFixture fx;
  fx.StoreTile(1, 1, 3);
  const std::string key = TileKey({3, 1, 1});
  // Every request for the tile is answered 503; with no pacer, only the count of refusals in a row
  // decides when to stop.
  fx.StartServer(key + "$ status=503\n");
  auto client = CreateTileClient(ProxySettings{});
  std::vector<std::string> lines;
  const auto start = std::chrono::steady_clock::now();
  const FetchOutcome outcome = FetchTile(*client, {{-1, 1, 1}, fx.BaseUrl() + key, key, fx.save.path(), 1},
                                         WordedAs([&](const std::string& line) { lines.push_back(line); }));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(outcome, FetchOutcome::Blanked);
  // Five requests, with four waits between them, and then the tile is blanked.
  EXPECT_EQ(fx.RequestedKeys().size(), 5u);
  // Waits of 1, 2, 4 and 8 s, each within 80 to 120 %.
  EXPECT_GE(took, 0.8 * 15 * kShare);
  // The upper bound allows two seconds of slack on top of 1.2 × 15 shares.
  EXPECT_LE(took, 1.2 * 15 * kShare + 2);
  ASSERT_GE(lines.size(), 4u);
  // The first and fourth lines name the 1 s and 8 s waits with their try numbers.
  EXPECT_NE(lines[0].find(" 等待 1 秒後重試 (第 1 次)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[3].find(" 等待 8 秒後重試 (第 4 次)"), std::string::npos) << lines[3];
}

}  // namespace

namespace {

// SpreadWait spreads the wait over 80 to 120 %, never goes below a readable Retry-After, ignores
// one it cannot read, and caps at 600 s even over the server's word: 600 s gives 480 to 600 s, and
// 600 with Retry-After 900 gives exactly 600 s.
TEST(LaterAnswer, ASpreadWaitStaysWithinItsBandAndTheCapAndNeverBeforeRetryAfter) {
  const std::time_t now = 1765620000;
  const struct {
    int seconds;
    std::string retryAfter;
    long long least, most;
  } cases[] = {
      {1, "", 800, 1200},            // our own wait: either side
      {8, "", 6400, 9600},
      {1, "1", 1000, 1200},          // the server's word: never sooner
      {30, "30", 30000, 36000},
      {1, "soon", 800, 1200},        // unreadable: our own
      {600, "", 480000, 600000},     // the cap holds
      {600, "900", 600000, 600000},
      {0, "0", 0, 0},
  };
  for (const auto& c : cases) {
    long long low = 1LL << 40, high = 0;
    for (int i = 0; i < 300; ++i) {
      const long long ms = SpreadWait(c.seconds, c.retryAfter, now).count();
      low = std::min(low, ms);
      high = std::max(high, ms);
    }
    EXPECT_GE(low, c.least) << c.seconds << " '" << c.retryAfter << "'";
    EXPECT_LE(high, c.most) << c.seconds << " '" << c.retryAfter << "'";
    // Spread over the band, not stuck at one end.
    if (c.most > c.least && c.most < 600000) {
      EXPECT_GT(high - low, (c.most - c.least) / 2) << c.seconds;
    }
  }
}

}  // namespace
