#include "facts/FactsOrder.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

using namespace quorvane;
using namespace std::chrono_literals;

namespace {

const FactsClock::time_point kStart{};

HeldFacts Held(int x, int y, FactsClock::time_point since, long long order, long long fetched = 0) {
  HeldFacts h;
  h.Row.X = x;
  h.Row.Y = y;
  h.Row.Facts.Fetched = fetched;
  h.Since = since;
  h.Order = order;
  return h;
}

std::vector<FactsPlace> Places(const std::vector<TileFactsRow>& rows) {
  std::vector<FactsPlace> places;
  for (const TileFactsRow& r : rows) places.emplace_back(r.X, r.Y);
  return places;
}

HeldRows::Due DueBelow(std::optional<FactsPlace> below, FactsClock::time_point now, size_t least = 1) {
  HeldRows::Due due;
  due.Below = below;
  due.Now = now;
  due.ReadyAge = 2s;
  due.Longest = 10s;
  due.Least = least;
  due.Most = 100;
  return due;
}

// Two threads alive at once, so their ids differ.
struct TwoThreads {
  std::promise<void> end;
  std::shared_future<void> ended = end.get_future().share();
  std::thread a{[f = ended] { f.wait(); }}, b{[f = ended] { f.wait(); }};
  ~TwoThreads() {
    end.set_value();
    a.join();
    b.join();
  }
};

TEST(RecorderFronts, TheLeastPlaceOfTheThreadsStillRecording) {
  TwoThreads t;
  RecorderFronts fronts;
  EXPECT_FALSE(fronts.Least(kStart, 2s));
  fronts.Heard(t.a.get_id(), {5, 9}, kStart);
  fronts.Heard(t.b.get_id(), {7, 1}, kStart + 1s);
  EXPECT_EQ(fronts.Least(kStart + 1s, 2s), FactsPlace(5, 9));
  // A thread's newer place replaces its older one.
  fronts.Heard(t.a.get_id(), {8, 0}, kStart + 2s);
  EXPECT_EQ(fronts.Least(kStart + 2s, 2s), FactsPlace(7, 1));
  // b silent past the quiet time holds nothing back any more, nor later.
  EXPECT_EQ(fronts.Least(kStart + 3500ms, 2s), FactsPlace(8, 0));
  fronts.Heard(t.a.get_id(), {9, 0}, kStart + 3600ms);
  EXPECT_EQ(fronts.Least(kStart + 3600ms, 2s), FactsPlace(9, 0));
  EXPECT_FALSE(fronts.Least(kStart + 10s, 2s));
}

TEST(HeldRows, RowsEveryThreadPassedGoInTheTablesOrderTheRestWait) {
  HeldRows held;
  std::vector<HeldFacts> came{Held(3, 1, kStart, 1), Held(1, 5, kStart, 2), Held(2, 0, kStart, 3),
                              Held(1, 2, kStart, 4), Held(4, 4, kStart, 5)};
  held.Add(came);
  EXPECT_TRUE(came.empty());
  EXPECT_EQ(Places(held.Take(DueBelow(FactsPlace(2, 0), kStart))),
            (std::vector<FactsPlace>{{1, 2}, {1, 5}, {2, 0}}));
  EXPECT_EQ(held.Size(), 2u);
  // A straggler behind what was written goes with the next batch, in order.
  std::vector<HeldFacts> more{Held(5, 0, kStart, 6), Held(1, 9, kStart, 7)};
  held.Add(more);
  EXPECT_EQ(Places(held.Take(DueBelow(FactsPlace(3, 7), kStart))), (std::vector<FactsPlace>{{1, 9}, {3, 1}}));
  EXPECT_EQ(Places(held.Take(DueBelow(FactsPlace(3, 7), kStart))), std::vector<FactsPlace>{});
  EXPECT_EQ(held.Size(), 2u);
}

TEST(HeldRows, AFewReadyRowsWaitForMoreUntilTheirAge) {
  HeldRows held;
  std::vector<HeldFacts> came{Held(1, 1, kStart, 1), Held(1, 2, kStart + 1s, 2), Held(9, 9, kStart, 3)};
  held.Add(came);
  EXPECT_TRUE(held.Take(DueBelow(FactsPlace(5, 0), kStart + 1500ms, 3)).empty());
  EXPECT_EQ(Places(held.Take(DueBelow(FactsPlace(5, 0), kStart + 2s, 3))), (std::vector<FactsPlace>{{1, 1}, {1, 2}}));
  EXPECT_EQ(held.Size(), 1u);
}

TEST(HeldRows, EverythingGoesWhenClosingWhenNoneRecordsAndWhenHeldTooLongOrTooMany) {
  const auto filled = [] {
    HeldRows held;
    std::vector<HeldFacts> came{Held(2, 2, kStart, 1), Held(1, 1, kStart + 5s, 2), Held(9, 9, kStart + 5s, 3)};
    held.Add(came);
    return held;
  };
  const std::vector<FactsPlace> all{{1, 1}, {2, 2}, {9, 9}};
  HeldRows held = filled();
  HeldRows::Due closing = DueBelow(FactsPlace(0, 0), kStart + 5s);
  closing.All = true;
  EXPECT_EQ(Places(held.Take(closing)), all);
  EXPECT_EQ(held.Size(), 0u);
  held = filled();
  EXPECT_EQ(Places(held.Take(DueBelow(std::nullopt, kStart + 5s))), all);
  held = filled();
  EXPECT_TRUE(held.Take(DueBelow(FactsPlace(0, 0), kStart + 9s)).empty());
  EXPECT_EQ(Places(held.Take(DueBelow(FactsPlace(0, 0), kStart + 10s))), all);
  held = filled();
  HeldRows::Due few = DueBelow(FactsPlace(0, 0), kStart + 5s);
  few.Most = 2;
  EXPECT_EQ(Places(held.Take(few)), all);
}

TEST(HeldRows, APlaceRecordedTwiceKeepsItsLaterFacts) {
  HeldRows held;
  std::vector<HeldFacts> came{Held(4, 4, kStart, 1, 100), Held(2, 2, kStart, 2, 10), Held(4, 4, kStart, 3, 200)};
  held.Add(came);
  std::vector<HeldFacts> more{Held(4, 4, kStart, 4, 300), Held(2, 2, kStart, 5, 20)};
  held.Add(more);
  const std::vector<TileFactsRow> rows = held.Take(DueBelow(std::nullopt, kStart));
  ASSERT_EQ(rows.size(), 5u);
  std::vector<long long> fetched;
  for (const TileFactsRow& r : rows) fetched.push_back(r.Facts.Fetched);
  // Written one after the other, the last of a place wins.
  EXPECT_EQ(fetched, (std::vector<long long>{10, 20, 100, 200, 300}));
}

TEST(HeldRows, AForgetDropsTheRowsRecordedBeforeItOnly) {
  HeldRows held;
  std::vector<HeldFacts> came{Held(1, 1, kStart, 1), Held(2, 2, kStart, 2), Held(2, 2, kStart, 4, 7),
                              Held(3, 3, kStart, 5)};
  held.Add(came);
  held.Drop({{{2, 2}, 3}, {{1, 1}, 6}, {{1, 1}, 2}, {{8, 8}, 9}});
  const std::vector<TileFactsRow> rows = held.Take(DueBelow(std::nullopt, kStart));
  EXPECT_EQ(Places(rows), (std::vector<FactsPlace>{{2, 2}, {3, 3}}));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].Facts.Fetched, 7);
}

}  // namespace
