#include "TileCache.h"

#include <gtest/gtest.h>

using namespace quorvane;


namespace {

TileCache::Entry Picture() {
  QImage img(256, 256, QImage::Format_RGB32);
  img.fill(Qt::red);
  return {LoadStatus::Picture, img, 0};
}

TEST(ViewerCache, StaysWithinItsBytesDroppingTheLeastRecentlyUsed) {
  const size_t one = TileCache::CostOf(Picture());
  TileCache cache(3 * one);
  const TileId a{0, 5, 1, 1}, b{0, 5, 2, 1}, c{0, 5, 3, 1}, d{0, 5, 4, 1}, e{0, 5, 5, 1};
  for (const TileId& id : {a, b, c}) cache.Insert(id, Picture());
  EXPECT_EQ(cache.Count(), 3u);
  ASSERT_TRUE(cache.Find(a));  // used: b is now the oldest
  cache.Insert(d, Picture());
  EXPECT_TRUE(cache.Peek(a));
  EXPECT_FALSE(cache.Peek(b));
  EXPECT_TRUE(cache.Peek(c) && cache.Peek(d));
  // Entries without a picture cost little, but they cost.
  for (int i = 0; i < 1000; ++i) cache.Insert({0, 9, i, 0}, {LoadStatus::Failed, {}, 0});
  EXPECT_LE(cache.Bytes(), cache.Budget());
  EXPECT_FALSE(cache.Peek(c));
  cache.Insert(e, Picture());
  EXPECT_LE(cache.Bytes(), cache.Budget());
  EXPECT_TRUE(cache.Peek(e));
  // Replacing an entry does not count it twice.
  const size_t before = cache.Bytes();
  cache.Insert(e, Picture());
  EXPECT_EQ(cache.Bytes(), before);
}

TEST(ViewerCache, ClosingAProjectDropsItsTilesOnly) {
  TileCache cache(size_t(64) << 20);
  cache.Insert({0, 3, 1, 1}, Picture());
  cache.Insert({7, 3, 1, 1}, Picture());
  cache.Insert({7, 4, 2, 2}, {LoadStatus::Missing, {}, 0});
  cache.EraseSource(7);
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_TRUE(cache.Peek({0, 3, 1, 1}));
  EXPECT_EQ(cache.Bytes(), TileCache::CostOf(Picture()));
}

}  // namespace
