// The estimate against the tile service: which tiles it asks for and how, what it makes of
// the answers, and that it stores nothing.
#include "TempDir.h"
#include "TileServerProcess.h"

#include "job/JobEstimate.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

using namespace quorvane;

namespace {

PreparedJob RectangleJob(int zoom, TileRange range, int threads = 4) {
  PreparedJob job;
  job.Zoom = zoom;
  job.Range = range;
  job.TileCount = range.Count();
  job.ThreadCount = threads;
  return job;
}

EstimateRequest RequestTo(const std::string& address, const std::string& folder) {
  EstimateRequest r;
  r.Source.Address = address;
  r.Source.UserAgent = "QuorvaneEstimate/1";
  r.Jobs = {RectangleJob(5, {26, 28, 17, 18}), RectangleJob(6, {52, 57, 34, 37})};  // 6 + 24 tiles
  r.Folder = folder;
  return r;
}

TEST(Estimate, SamplesTwentyTilesOfTheAreaWithTheSourcesClientAndStoresNothing) {
  TileServerProcess service;
  TempDir save;
  const EstimateRequest request = RequestTo(service.baseUrl(), save.path());
  const JobEstimate e = EstimateJob(request);
  EXPECT_EQ(e.Tiles, 30);
  ASSERT_EQ(e.Zooms.size(), 2u);
  EXPECT_EQ(e.Zooms[1].Zoom, 6);
  EXPECT_EQ(e.Zooms[1].Tiles, 24);
  EXPECT_EQ(e.Sampled, 20);
  EXPECT_FALSE(e.FromBlankSize);
  std::set<std::string> expected;
  for (const Tile& t : SampleTilesOf(request.Jobs, 20)) expected.insert(TileKey(t));
  std::set<std::string> asked;
  unsigned long long bytes = 0;
  for (const ReceivedRequest& r : service.requests()) {
    asked.insert(r.key);
    EXPECT_EQ(r.header("User-Agent"), "QuorvaneEstimate/1");
  }
  EXPECT_EQ(service.requests().size(), 20u);
  EXPECT_EQ(asked, expected);
  // The mean of the pictures the service gives for those tiles.
  TempDir fetched;
  for (const Tile& t : SampleTilesOf(request.Jobs, 20)) {
    EstimateRequest one = request;
    one.Jobs = {RectangleJob(t.Zoom, {t.X, t.X, t.Y, t.Y})};
    one.SampleTiles = 1;
    bytes += EstimateJob(one).BytesPerTile;
  }
  EXPECT_NEAR(double(e.BytesPerTile), double(bytes) / 20, 1.0);
  EXPECT_EQ(e.Bytes, (unsigned long long)e.BytesPerTile * 30);
  EXPECT_GE(e.SecondsMeasured, 0);
  EXPECT_EQ(e.SecondsAtRate, -1);  // the source sets no rate
  EXPECT_EQ(e.Threads, 4);
  ASSERT_TRUE(e.FreeBytes.has_value());
  EXPECT_GT(*e.FreeBytes, 0u);
  EXPECT_EQ(FolderEntries(save.path()), std::vector<std::string>{});
}

TEST(Estimate, ASourceThatGivesNoPictureIsReckonedAtTheBlankPicturesSize) {
  TempDir save;
  WriteWholeFile(save.file("blank.jpg"), std::string(3000, 'b'));
  TempDir rules;
  TileServerProcess refusing({"--rules", TileServerProcess::writeRulesFile(rules.path(), "* status=404\n")});
  const struct {
    const char* what;
    std::string address;
    bool answers;
  } cases[] = {
      {"nobody there", "http://127.0.0.1:1/kh?t=", false},
      {"404 for every tile", refusing.baseUrl(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EstimateRequest request = RequestTo(c.address, save.path());
    request.BlankPicture = save.file("blank.jpg");
    const JobEstimate e = EstimateJob(request);
    EXPECT_EQ(e.Sampled, 0);
    EXPECT_TRUE(e.FromBlankSize);
    EXPECT_EQ(e.BytesPerTile, 3000);
    EXPECT_EQ(e.Bytes, 30u * 3000);
    // Answers, even refusals, take time that can be measured; silence cannot.
    EXPECT_EQ(e.SecondsMeasured >= 0, c.answers);
  }
  // One that answers, if only with refusals, is asked for all twenty.
  EXPECT_EQ(refusing.requests().size(), 20u);
  EXPECT_EQ(FolderEntries(save.path()), std::vector<std::string>{"blank.jpg"});
}

TEST(Estimate, TheSourcesRateGivesTheTimeAndCapsTheMeasuredOne) {
  TileServerProcess service;
  TempDir save;
  EstimateRequest request = RequestTo(service.baseUrl(), save.path());
  request.Source.RequestRate = "40";
  request.SampleTiles = 4;
  const JobEstimate e = EstimateJob(request);
  EXPECT_EQ(e.Sampled, 4);
  EXPECT_DOUBLE_EQ(e.RequestsPerSecond, 40);
  EXPECT_DOUBLE_EQ(e.SecondsAtRate, 30.0 / 40);
  // Four workers on a service on this machine would go far faster than 40 a second.
  EXPECT_DOUBLE_EQ(e.SecondsMeasured, 30.0 / 40);
}

TEST(Estimate, EachZoomIsTimedWithItsOwnWorkers) {
  // A small zoom's workers are cut to its few tiles; the deep zoom's many make the time.
  TileServerProcess service;
  TempDir save;
  EstimateRequest request = RequestTo(service.baseUrl(), save.path());
  request.Jobs = {RectangleJob(5, {26, 28, 17, 18}, 1), RectangleJob(6, {52, 57, 34, 37}, 8)};
  request.SleepSeconds = 1;  // a second after each tile outweighs a fetch here
  const JobEstimate e = EstimateJob(request);
  EXPECT_EQ(e.Threads, 8);
  // 6 tiles by one worker and 24 by eight: 9 pauses and their fetches, not 30.
  EXPECT_GE(e.SecondsMeasured, 9.0);
  EXPECT_LT(e.SecondsMeasured, 12.0);
}

TEST(Estimate, AStopAsksNothing) {
  TileServerProcess service;
  TempDir save;
  const std::atomic<bool> stop{true};
  const JobEstimate e = EstimateJob(RequestTo(service.baseUrl(), save.path()), &stop);
  EXPECT_EQ(e.Tiles, 30);
  EXPECT_EQ(e.Sampled, 0);
  EXPECT_TRUE(service.requests().empty());
}

TEST(Estimate, BytesBeyondAnyIntegerAreCappedAndSaidAsMore) {
  constexpr long long kMost = std::numeric_limits<long long>::max();
  const long long world30 = 1LL << 60;  // tiles of the whole world at zoom 30
  const struct {
    long long perTile, tiles;
    unsigned long long bytes;
    const char* said;  // the start of the size line
  } cases[] = {
      {300, 1000, 300000, "預估大小: 293.0 KB ("},
      {300, 0, 0, "預估大小: 0 B ("},
      {300, world30 / 5, (unsigned long long)kMost, "預估大小: 超過 8589934592.00 GB ("},
      {2 << 20, world30, (unsigned long long)kMost, "預估大小: 超過 8589934592.00 GB ("},
      {1, kMost, (unsigned long long)kMost, "預估大小: 超過 8589934592.00 GB ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tiles);
    JobEstimate e;
    e.Tiles = c.tiles;
    e.BytesPerTile = c.perTile;
    e.Sampled = 20;
    e.Bytes = ProductBytes(c.perTile, c.tiles);
    EXPECT_EQ(e.Bytes, c.bytes);
    std::string line;
    for (const std::string& l : EstimateLines(e))
      if (l.rfind("預估大小", 0) == 0) line = l;
    EXPECT_EQ(line.rfind(c.said, 0), 0u) << line;
  }
  // A time beyond any count of seconds is a large one, not a negative one.
  EXPECT_EQ(DurationText(1e30).find('-'), std::string::npos) << DurationText(1e30);
}

}  // namespace
