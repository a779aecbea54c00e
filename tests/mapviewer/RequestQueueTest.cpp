#include "RequestQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace quorvane;

namespace {

TEST(ViewerQueue, TheNewestViewReplacesWhatWasNotTakenYet) {
  RequestQueue q;
  const TileId a{0, 9, 1, 1}, b{0, 9, 2, 1}, c{0, 9, 3, 1}, d{0, 9, 4, 1};
  EXPECT_EQ(q.Replace({a, b, c}), 0u);
  EXPECT_EQ(*q.Take(), a);
  // The view moved: c scrolled away, d came in first; a is being loaded and is not asked twice.
  EXPECT_EQ(q.Replace({d, a, b}), 1u);
  EXPECT_EQ(q.Waiting(), 2u);
  EXPECT_EQ(*q.Take(), d);
  EXPECT_EQ(*q.Take(), b);
  EXPECT_EQ(q.InFlight(), 3u);
  EXPECT_EQ(q.DroppedTotal(), 1u);
  // Once delivered, a tile may be asked for again (a failure retried).
  q.Done(a);
  EXPECT_EQ(q.Replace({a, a}), 0u);
  EXPECT_EQ(q.Waiting(), 1u);
  EXPECT_EQ(*q.Take(), a);
}

TEST(ViewerQueue, ClosingWakesTheWaitingThreads) {
  RequestQueue q;
  std::atomic<int> ended{0};
  std::thread t1([&] { EXPECT_FALSE(q.Take()); ++ended; });
  std::thread t2([&] { EXPECT_FALSE(q.Take()); ++ended; });
  q.Close();
  t1.join();
  t2.join();
  EXPECT_EQ(ended, 2);
  EXPECT_EQ(q.Replace({{0, 1, 0, 0}}), 0u);
  EXPECT_FALSE(q.Take());  // closed for good
}

}  // namespace
