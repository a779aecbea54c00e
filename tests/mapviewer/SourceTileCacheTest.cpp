#include "SourceTileCache.h"

#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <future>
#include <vector>

using namespace quorvane;

namespace {

constexpr int kSide = 256;
constexpr size_t kPicture = size_t(kSide) * kSide * 4;

SourceRead PictureRead() {
  SourceRead r;
  r.Picture = std::make_shared<PixelBuffer>(kSide, kSide);
  return r;
}

SourceRead BytesRead() {
  SourceRead r;
  r.Encoded = std::string(1000, 'j');
  return r;
}

// Decodes any bytes into a picture, counting.
struct CountingDecode {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  SourceTileCache::Decode Fn() const {
    return [calls = calls](const Tile&, const std::string& bytes) -> SourcePicture {
      ++*calls;
      if (bytes.empty()) return nullptr;
      return std::make_shared<PixelBuffer>(kSide, kSide);
    };
  }
};

TEST(ViewerSourceTiles, ATileReadByOneThreadIsWaitedForByTheOthersNeverReadTwice) {
  CountingDecode decode;
  SourceTileCache cache(size_t(16) << 20, size_t(16) << 20, decode.Fn());
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> reads{0};
  const auto read = [&] {
    ++reads;
    released.wait();
    return BytesRead();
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
  EXPECT_EQ(*decode.calls, 1);
  // Another tile is read on its own.
  EXPECT_TRUE(cache.Get({3, 5, 8}, [] { return BytesRead(); }).Picture);
  EXPECT_EQ(cache.Reads(), 2);
}

TEST(ViewerSourceTiles, MemoryStaysWithinTheBudgetsAndWhatWentIsReadOrDecodedAgain) {
  const auto failure = [] {
    SourceRead r;
    r.Failed = true;
    r.Failure.Message = "down";
    return r;
  };
  const struct {
    const char* name;
    std::function<SourceRead()> read;
    size_t decodedBudget, encodedBudget;
    long long readsAgain;  // reads of the first tile once 40 others came after it
    int decodesAgain;      // decodes then
  } cases[] = {
      // Four pictures fit; the bytes of all stay: the first is decoded again, not read.
      {"bytes sent", BytesRead, 4 * kPicture, size_t(1) << 20, 0, 1},
      // Room for the bytes of four: the first is fetched again.
      {"bytes sent, few kept", BytesRead, 4 * kPicture, 4 * (1000 + 128), 1, 1},
      // A picture read decoded has no bytes to decode again from: read again.
      {"a decoded file", PictureRead, 4 * kPicture, size_t(1) << 20, 1, 0},
      {"no picture there", [] { return SourceRead{}; }, 4 * kPicture, size_t(1) << 20, 0, 0},
      {"a failure", failure, 4 * kPicture, size_t(1) << 20, 1, 0},
  };
  for (const auto& c : cases) {
    CountingDecode decode;
    SourceTileCache cache(c.decodedBudget, c.encodedBudget, decode.Fn());
    for (int x = 0; x <= 40; ++x) cache.Get({5, x, 0}, c.read);
    EXPECT_EQ(cache.Reads(), 41) << c.name;
    EXPECT_LE(cache.DecodedBytes(), c.decodedBudget) << c.name;
    EXPECT_LE(cache.EncodedBytes(), c.encodedBudget) << c.name;
    const int decodes = *decode.calls;
    const SourceRead again = cache.Get({5, 0, 0}, c.read);
    EXPECT_EQ(cache.Reads(), 41 + c.readsAgain) << c.name;
    EXPECT_EQ(*decode.calls - decodes, c.decodesAgain) << c.name;
    EXPECT_EQ(bool(again.Picture), bool(c.read().Picture) || !c.read().Encoded.empty()) << c.name;
    // The newest is there as it came.
    const long long reads = cache.Reads();
    cache.Get({5, 40, 0}, c.read);
    EXPECT_EQ(cache.Reads(), reads + (c.read().Failed ? 1 : 0)) << c.name;
  }
}

}  // namespace
