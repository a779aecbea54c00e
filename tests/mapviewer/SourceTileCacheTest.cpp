#include "SourceTileCache.h"

#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace quorvane;

namespace {

SourceRead PictureOf(int side) {
  SourceRead r;
  r.Picture = std::make_shared<PixelBuffer>(side, side);
  return r;
}

TEST(ViewerSourceTiles, ATileReadByOneThreadIsWaitedForByTheOthersNeverReadTwice) {
  SourceTileCache cache(size_t(16) << 20);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> reads{0};
  const auto read = [&] {
    ++reads;
    released.wait();
    return PictureOf(64);
  };
  std::vector<std::future<SourceRead>> got;
  got.push_back(std::async(std::launch::async, [&] { return cache.Get({3, 5, 7}, read); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return reads == 1; }, 30000));
  for (int i = 0; i < 3; ++i)
    got.push_back(std::async(std::launch::async, [&] { return cache.Get({3, 5, 7}, read); }));
  // All three wait for the first read instead of reading themselves.
  ASSERT_TRUE(QTest::qWaitFor([&] { return cache.Waiting() == 3; }, 30000));
  release.set_value();
  const SourcePicture first = got[0].get().Picture;
  ASSERT_TRUE(first);
  for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i].get().Picture, first);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(cache.Reads(), 1);
  // Another tile is read on its own.
  EXPECT_TRUE(cache.Get({3, 5, 8}, [] { return PictureOf(64); }).Picture);
  EXPECT_EQ(cache.Reads(), 2);
}

TEST(ViewerSourceTiles, MemoryStaysWithinTheBudgetAndFailuresAreAskedAgain) {
  const struct {
    const char* name;
    SourceRead (*read)();
    bool kept;
  } cases[] = {
      {"a picture", [] { return PictureOf(256); }, true},
      {"no picture there", [] { return SourceRead{}; }, true},
      {"a failure", [] {
         SourceRead r;
         r.Failed = true;
         r.Failure.Message = "down";
         return r;
       },
       false},
  };
  for (const auto& c : cases) {
    // Room for four decoded 256-pixel tiles.
    SourceTileCache cache(4 * 256 * 256 * 4 + 4 * 128);
    for (int x = 0; x < 40; ++x) cache.Get({5, x, 0}, c.read);
    EXPECT_EQ(cache.Reads(), 40) << c.name;
    EXPECT_LE(cache.Bytes(), size_t(4 * 256 * 256 * 4 + 4 * 128)) << c.name;
    // The last tile read is still there (or, failed, read again).
    cache.Get({5, 39, 0}, c.read);
    EXPECT_EQ(cache.Reads(), c.kept ? 40 : 41) << c.name;
    // The first went long ago when pictures fill the budget.
    cache.Get({5, 0, 0}, c.read);
    EXPECT_EQ(cache.Reads(), c.kept && !c.read().Picture ? 40 : (c.kept ? 41 : 42)) << c.name;
  }
}

}  // namespace
