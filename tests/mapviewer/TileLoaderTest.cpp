#include "TileLoader.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

using namespace quorvane;

namespace {

// Loads every tile as a one-pixel picture, counting the loads, optionally slowly.
class CountingSource : public TileProvider {
public:
  CountingSource(std::atomic<int>& loads, int millis) : loads_(loads), millis_(millis) {}
  LoadResult Load(const TileId& id) override {
    if (millis_) std::this_thread::sleep_for(std::chrono::milliseconds(millis_));
    ++loads_;
    QImage img(1, 1, QImage::Format_RGB32);
    img.fill(id.Tile.X);
    return {id, LoadStatus::Picture, img, "", 1};
  }

private:
  std::atomic<int>& loads_;
  const int millis_;
};

std::vector<TileId> Row(int n) {
  std::vector<TileId> ids;
  for (int i = 0; i < n; ++i) ids.push_back({0, 12, i, 7});
  return ids;
}

TEST(ViewerLoader, EveryTileIsLoadedOnceAndDeliveredOnTheCreatingThread) {
  std::atomic<int> loads{0};
  std::multiset<int> delivered;
  bool elsewhere = false;
  const auto gui = std::this_thread::get_id();
  TileLoader loader(
      3, [&] { return std::make_unique<CountingSource>(loads, 0); },
      [&](LoadResult r) {
        elsewhere |= std::this_thread::get_id() != gui;
        EXPECT_EQ(r.Image.pixel(0, 0) & 0xFFFFFF, uint32_t(r.Id.Tile.X));
        delivered.insert(r.Id.Tile.X);
      });
  loader.Want(Row(50));
  loader.Want(Row(50));  // the same view again: nothing is asked twice
  ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() >= 50; }, 30000));
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered.size(), 50u);
  EXPECT_EQ(std::set<int>(delivered.begin(), delivered.end()).size(), 50u);
  EXPECT_EQ(loads, 50);
  EXPECT_FALSE(elsewhere);
  EXPECT_EQ(loader.Queue().InFlight(), 0u);
}

TEST(ViewerLoader, DestroyedLoaderStopsAndDeliversNothingMore) {
  std::atomic<int> loads{0};
  int delivered = 0;
  {
    TileLoader loader(
        2, [&] { return std::make_unique<CountingSource>(loads, 5); },
        [&](LoadResult) { ++delivered; });
    loader.Want(Row(1000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered > 0; }, 30000));
    // Loads that end from here on are posted, not yet delivered.
    while (loads < delivered + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const int stoppedAt = loads, deliveredAt = delivered;
  EXPECT_GE(stoppedAt, deliveredAt + 2);
  QCoreApplication::processEvents();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  QCoreApplication::processEvents();
  EXPECT_EQ(loads, stoppedAt);  // the threads are gone
  EXPECT_LT(stoppedAt, 1000);   // what was still waiting was never loaded
  EXPECT_EQ(delivered, deliveredAt);  // results posted to it went with it
}

}  // namespace
