#include "PeakMemory.h"
#include "ProjectState.h"
#include "TempDir.h"
#include "TileProviders.h"
#include "ViewerImages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

using namespace quorvane;

namespace {

QRgb Colour(TileState s) { return ProjectState::ColourOf(s); }

TEST(ViewerProjectState, ScanTellsStoredBlankAndMissingTilesApart) {
  TempDir dir;
  const std::string folder = dir.file("P/");
  std::filesystem::create_directories(folder + ".part");
  const std::string blank = BlankBytes();
  ASSERT_FALSE(blank.empty());
  std::string sameSize = blank;
  sameSize[sameSize.size() / 2] ^= 0x55;  // the blank's size, other bytes: a stored tile
  WriteWholeFile(folder + "100_200.jpg", JpegTile(100, 200, 13));
  WriteWholeFile(folder + "101_200.jpg", blank);
  WriteWholeFile(folder + "102_200.jpg", sameSize);
  WriteWholeFile(folder + "100_201.jpg", "not even a picture: still a stored file");
  // Nothing of these is tile 101_201 or 102_201 of the range.
  WriteWholeFile(folder + "99_200.jpg", blank);         // outside the range
  WriteWholeFile(folder + "0101_201.jpg", blank);       // not the name the program writes
  WriteWholeFile(folder + "101_201.jpg.tmp", blank);
  WriteWholeFile(folder + ".part/101_201.jpg", blank);  // a download half done
  std::filesystem::create_directories(folder + "102_201.jpg");

  const TileRange range{100, 102, 200, 201};
  ProjectState s(folder, range, blank);
  EXPECT_TRUE(s.FolderExists());
  EXPECT_EQ(s.StateOf(100, 200), TileState::Unknown);  // nothing looked at yet
  s.StartScan();
  s.WaitForScan();
  const StateCounts c = s.Counts();
  EXPECT_TRUE(c.Complete);
  EXPECT_EQ(c.Places, 6);
  EXPECT_EQ(c.Tally.Stored, 3);
  EXPECT_EQ(c.Tally.Blank, 1);
  EXPECT_EQ(c.Tally.Missing, 2);

  const struct {
    int x, y;
    TileState state;
  } tiles[] = {
      {100, 200, TileState::Stored},  {101, 200, TileState::Blank},
      {102, 200, TileState::Stored},  {100, 201, TileState::Stored},
      {101, 201, TileState::Missing}, {102, 201, TileState::Missing},
  };
  const auto ov = s.Overview();
  ASSERT_FALSE(ov->Levels.empty());
  const QImage& level0 = ov->Levels[0].Image;
  ASSERT_EQ(level0.size(), QSize(3, 2));
  for (const auto& t : tiles) {
    EXPECT_EQ(s.StateOf(t.x, t.y), t.state) << t.x << "_" << t.y;
    // North up: the picture's first line is the range's top row.
    EXPECT_EQ(level0.pixel(t.x - 100, 201 - t.y), Colour(t.state)) << t.x << "_" << t.y;
  }
  // Halved down to one pixel, which shows the worst state of all.
  ASSERT_EQ(ov->Levels.size(), 3u);
  EXPECT_EQ(ov->Levels[1].Image.size(), QSize(2, 1));
  // Its first pixel covers 100..101 x 200..201: stored, blank and missing ones.
  EXPECT_EQ(ov->Levels[1].Image.pixel(0, 0), Colour(TileState::Missing));
  EXPECT_EQ(ov->Levels[1].TilesPerPixelY, 2);
  EXPECT_EQ(ov->Levels[2].Image.pixel(0, 0), Colour(TileState::Missing));
  EXPECT_EQ(ov->Levels[2].TilesPerPixelX, 4);
}

TEST(ViewerProjectState, TheLoadersFindingsCountUntilTheScanHasLooked) {
  TempDir dir;
  const std::string blank = BlankBytes();
  WriteWholeFile(dir.file("5_5.jpg"), blank);
  ProjectState s(dir.path(), {5, 6, 5, 5}, blank);
  s.Record(5, 5, TileState::Stored);
  s.Record(5, 5, TileState::Missing);  // the first finding stays
  s.Record(6, 5, TileState::Missing);
  s.Record(7, 5, TileState::Stored);  // outside the range: ignored
  EXPECT_EQ(s.StateOf(5, 5), TileState::Stored);
  EXPECT_EQ(s.StateOf(6, 5), TileState::Missing);
  EXPECT_EQ(s.StateOf(7, 5), TileState::Unknown);
  s.StartScan();
  s.WaitForScan();
  EXPECT_EQ(s.StateOf(5, 5), TileState::Blank);  // the folder pass has the last word
  EXPECT_EQ(s.Counts().Tally.Blank, 1);
  EXPECT_EQ(s.Counts().Tally.Missing, 1);
}

TEST(ViewerProjectState, AMissingFolderLeavesEveryTileMissing) {
  TempDir dir;
  ProjectState s(dir.file("gone/"), {0, 9, 0, 9}, BlankBytes());
  EXPECT_FALSE(s.FolderExists());
  s.StartScan();
  s.WaitForScan();
  const StateCounts c = s.Counts();
  EXPECT_TRUE(c.Complete);
  EXPECT_EQ(c.Tally.Missing, 100);
  EXPECT_EQ(c.Tally.Stored + c.Tally.Blank, 0);
  EXPECT_EQ(s.StateOf(3, 4), TileState::Missing);
}

TEST(ViewerProjectState, LargeRangesShowTheWorstStateOfEachBlock) {
  TempDir dir;
  const std::string blank = BlankBytes();
  // 4100 columns: more than one picture pixel can show one by one, so 3 tiles a pixel.
  WriteWholeFile(dir.file("stored"), "a stored tile");
  for (int x = 0; x < 4100; ++x) {
    if (x == 4000) continue;  // the one missing tile
    const std::string name = dir.file(std::to_string(x) + "_7.jpg");
    if (x == 10) WriteWholeFile(name, blank);
    else ASSERT_EQ(link(dir.file("stored").c_str(), name.c_str()), 0);
  }
  ProjectState s(dir.path(), {0, 4099, 7, 7}, blank);
  s.StartScan();
  s.WaitForScan();
  EXPECT_EQ(s.Counts().Tally.Stored, 4098);
  const auto ov = s.Overview();
  const StateOverview::Level& l = ov->Levels.at(0);
  EXPECT_EQ(l.TilesPerPixelX, 3);
  EXPECT_EQ(l.Image.size(), QSize(1367, 1));
  EXPECT_EQ(l.Image.pixel(0, 0), Colour(TileState::Stored));
  EXPECT_EQ(l.Image.pixel(10 / 3, 0), Colour(TileState::Blank));
  EXPECT_EQ(l.Image.pixel(4000 / 3, 0), Colour(TileState::Missing));
  EXPECT_EQ(ov->Levels.back().Image.pixel(0, 0), Colour(TileState::Missing));
}

// Ranges of up to 2^40 tiles: the scan's memory is the same for each (it held a byte a tile
// up to 2^28 tiles), its counts and blocks are still right, and it is stopped at once.
TEST(ViewerProjectState, AHugeRangeIsScannedInTheSameMemoryAndStoppedAtOnce) {
  const std::string blank = BlankBytes();
  const struct {
    const char* what;
    TileRange range;
  } cases[] = {
      {"2^14 x 2^14", {0, (1 << 14) - 1, 0, (1 << 14) - 1}},
      {"one row of 2^28", {0, (1 << 28) - 1, 5, 5}},
      {"2^20 x 2^20", {0, (1 << 20) - 1, 0, (1 << 20) - 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteWholeFile(dir.file(std::to_string(c.range.MinX) + "_" + std::to_string(c.range.MaxY) + ".jpg"), "stored");
    WriteWholeFile(dir.file(std::to_string(c.range.MaxX) + "_" + std::to_string(c.range.MinY) + ".jpg"), blank);
    StateCounts counts;
    QRgb topLeft = 0, bottomRight = 0;
    const PeakGrowth growth = PeakResidentGrowth([&] {
      ProjectState s(dir.path(), c.range, blank);
      s.StartScan();
      s.WaitForScan();
      counts = s.Counts();
      const QImage& level0 = s.Overview()->Levels.at(0).Image;
      topLeft = level0.pixel(0, 0);
      bottomRight = level0.pixel(level0.width() - 1, level0.height() - 1);
    });
    EXPECT_LT(growth.kib, 96 * 1024) << growth.method;
    EXPECT_TRUE(counts.Complete);
    EXPECT_EQ(counts.Places, c.range.Count());
    EXPECT_EQ(counts.Tally.Stored, 1);
    EXPECT_EQ(counts.Tally.Blank, 1);
    EXPECT_EQ(counts.Tally.Missing, c.range.Count() - 2);
    // Each block holds tiles no file stands for.
    EXPECT_EQ(topLeft, Colour(TileState::Missing));
    EXPECT_EQ(bottomRight, Colour(TileState::Missing));

    const auto started = std::chrono::steady_clock::now();
    {
      ProjectState s(dir.path(), c.range, blank);
      s.StartScan();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
  }
}

// Blocks of many tiles each show the worst state of what is in them once the scan is done.
TEST(ViewerProjectState, BlocksOfAHugeRangeShowWhatTheirFilesAre) {
  TempDir dir;
  const std::string blank = BlankBytes();
  // 6144 x 4096 tiles over the 2048 x 2048 blocks: 3 x 2 tiles a block, north first.
  const TileRange range{0, 6143, 0, 4095};
  ASSERT_GT(range.Count(), ProjectState::kMaxGridTiles);
  const auto put = [&](int x, int y, const std::string& bytes) {
    WriteWholeFile(dir.file(std::to_string(x) + "_" + std::to_string(y) + ".jpg"), bytes);
  };
  // Block (0, 0), columns 0-2 and rows 4095-4094: all six stored. Block (1, 0): five
  // stored and a blank. Block (2, 0): one stored, five missing.
  for (int x = 0; x < 6; ++x)
    for (int y = 4094; y <= 4095; ++y) put(x, y, x == 5 && y == 4094 ? blank : "stored");
  put(6, 4095, "stored");
  ProjectState s(dir.path(), range, blank);
  EXPECT_FALSE(s.HasTileStates());
  s.StartScan();
  s.WaitForScan();
  const auto ov = s.Overview();
  const StateOverview::Level& l = ov->Levels.at(0);
  EXPECT_EQ(l.TilesPerPixelX, 3);
  EXPECT_EQ(l.TilesPerPixelY, 2);
  EXPECT_EQ(l.Image.size(), QSize(2048, 2048));
  EXPECT_EQ(l.Image.pixel(0, 0), Colour(TileState::Stored));
  EXPECT_EQ(l.Image.pixel(1, 0), Colour(TileState::Blank));
  EXPECT_EQ(l.Image.pixel(2, 0), Colour(TileState::Missing));
  EXPECT_EQ(l.Image.pixel(0, 1), Colour(TileState::Missing));
}

// A file of no bytes is empty to the scan and to the loader; the loader draws it as a
// corrupt tile and the state layer shows it as a stored one, as it always did.
TEST(ViewerProjectState, AnEmptyFileIsEmptyShownAsStoredAndLoadsAsCorrupt) {
  TempDir dir;
  const std::string blank = BlankBytes();
  WriteWholeFile(dir.file("5_5.jpg"), "");
  WriteWholeFile(dir.file("6_5.jpg"), JpegTile(6, 5, 9));
  const TileRange range{5, 6, 5, 5};
  for (const bool scanFirst : {true, false}) {
    SCOPED_TRACE(scanFirst ? "scanned, then loaded" : "loaded, then scanned");
    ProjectState s(dir.path(), range, blank);
    auto tiles = std::make_shared<ProjectTiles>();
    tiles->Source = 1;
    tiles->Zoom = 9;
    tiles->Range = range;
    tiles->Folder = dir.path();
    tiles->BlankBytes = blank;
    tiles->State = &s;
    ProjectProvider source(tiles);
    if (scanFirst) {
      s.StartScan();
      s.WaitForScan();
    }
    const LoadResult r = source.Load({1, 9, 5, 5});
    EXPECT_EQ(r.Status, LoadStatus::Corrupt);
    EXPECT_TRUE(r.Image.isNull());
    EXPECT_EQ(source.Load({1, 9, 6, 5}).Status, LoadStatus::Picture);
    s.StartScan();
    s.WaitForScan();
    EXPECT_EQ(s.StateOf(5, 5), TileState::Empty);
    EXPECT_EQ(s.StateOf(6, 5), TileState::Stored);
    const StateCounts c = s.Counts();
    EXPECT_EQ(c.Tally.Empty, 1);
    EXPECT_EQ(c.Tally.Stored, 1);
    EXPECT_EQ(c.Tally.Damaged + c.Tally.Blank + c.Tally.Missing, 0);
    EXPECT_EQ(ProjectState::ShownAs(TileState::Empty), TileState::Stored);
    EXPECT_EQ(s.Overview()->Levels.at(0).Image.pixel(0, 0), Colour(TileState::Stored));
  }
}

TEST(ViewerProjectState, TileFileNamesAreReadAsTheProgramWritesThem) {
  const struct {
    const char* name;
    bool ok;
    int x, y;
  } cases[] = {
      {"6860_4683.jpg", true, 6860, 4683},
      {"0_0.jpg", true, 0, 0},
      {"4095_-53742.jpg", true, 4095, -53742},  // a row south of the grid (latitude -90)
      {"-1_2.jpg", true, -1, 2},
      {"2147483647_-2147483648.jpg", true, 2147483647, -2147483648},
      {"2147483648_0.jpg", false, 0, 0},  // beyond 32 bits
      {"01_2.jpg", false, 0, 0},
      {"1_2.JPG", false, 0, 0},
      {"1_2.jpg.part", false, 0, 0},
      {"1-2.jpg", false, 0, 0},
      {"1_.jpg", false, 0, 0},
      {"_2.jpg", false, 0, 0},
      {"+1_2.jpg", false, 0, 0},
      {"-0_2.jpg", false, 0, 0},
  };
  for (const auto& c : cases) {
    int x = 0, y = 0;
    EXPECT_EQ(ParseTileFileName(c.name, x, y), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(std::make_pair(x, y), std::make_pair(c.x, c.y)) << c.name;
    }
  }
}

}  // namespace
