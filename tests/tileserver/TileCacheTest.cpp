/*
 * Checks that TileCache keeps shared tile bytes under a byte bound and evicts the least recently
 * used entry first. It also checks that putting an existing key replaces its entry, and that a
 * tile larger than the bound is not kept, nor any tile when the bound is 0.
 */
#include "TileCache.h"

#include <gtest/gtest.h>

using namespace quorvane;

using tileserver::TileCache;

namespace {
// n copies of c, held as shared const bytes, the form the cache stores.
tileserver::TileBytes Bytes(size_t n, char c) { return std::make_shared<const std::string>(n, c); }
}  // namespace

TEST(TileServerCache, EvictsLeastRecentlyUsedWithinItsBound) {
  TileCache cache(3500);  // room for three 1000-byte tiles with their bookkeeping
  cache.Put("ta", Bytes(1000, 'a'));
  cache.Put("tb", Bytes(1000, 'b'));
  cache.Put("tc", Bytes(1000, 'c'));
  ASSERT_EQ(cache.count(), 3u);
  ASSERT_NE(cache.Get("ta"), nullptr);  // now "tb" is the least recently used
  cache.Put("td", Bytes(1000, 'd'));

  // Adding "td" took the total past 3500, so "tb", the entry used longest ago, was dropped.
  EXPECT_EQ(cache.Get("tb"), nullptr);
  for (const char* key : {"ta", "tc", "td"}) {
    auto bytes = cache.Get(key);
    ASSERT_NE(bytes, nullptr) << key;
    EXPECT_EQ(*bytes, std::string(1000, key[1]));
  }
  EXPECT_LE(cache.bytes(), 3500u);
}

TEST(TileServerCache, ReplacingAKeyKeepsOneEntryAndTooBigTilesAreNotKept) {
  TileCache cache(3500);
  cache.Put("ta", Bytes(1000, 'a'));
  cache.Put("ta", Bytes(500, 'z'));
  EXPECT_EQ(cache.count(), 1u);
  EXPECT_EQ(*cache.Get("ta"), std::string(500, 'z'));
  cache.Put("tb", Bytes(5000, 'b'));
  EXPECT_EQ(cache.Get("tb"), nullptr);
  EXPECT_NE(cache.Get("ta"), nullptr);

  TileCache off(0);
  off.Put("ta", Bytes(1, 'a'));
  EXPECT_EQ(off.Get("ta"), nullptr);
}
