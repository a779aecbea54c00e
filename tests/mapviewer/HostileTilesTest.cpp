// A project's tile folder holding what no download leaves: pipes, a 3 GB file, pictures
// whose header claims tens of thousands of pixels. The viewer shows each as a corrupt tile
// (a damaged one), never waits on a pipe, never reads a huge file and never decodes a
// picture beyond kMaxTileSide pixels a side.
#include "HostileTiles.h"
#include "PeakMemory.h"
#include "ProjectState.h"
#include "TempDir.h"
#include "TilePalette.h"
#include "TileProviders.h"
#include "ViewerImages.h"
#include "WarpedTiles.h"

#include "tiles/TileFileRead.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

using namespace quorvane;

namespace {

// The hostile kinds in a row of places west to east, and a real tile east of them.
struct HostileFolder {
  TempDir dir;
  std::string folder = dir.file("P/");
  static constexpr int kY = 200, kX0 = 100;
  std::vector<std::string> pipes;
  HostileFolder() {
    mkdir(folder.c_str(), 0700);
    const auto& kinds = HostileTiles();
    for (size_t i = 0; i < kinds.size(); ++i) {
      const std::string path = TileFileName(folder, kX0 + int(i), kY);
      kinds[i].make(path);
      if (std::string(kinds[i].name) == "a named pipe") pipes.push_back(path);
    }
    WriteWholeFile(TileFileName(folder, GoodX(), kY), JpegTile(GoodX(), kY, 13));
  }
  static int Count() { return int(HostileTiles().size()); }
  static int GoodX() { return kX0 + Count(); }
  TileRange Range() const { return {kX0, GoodX(), kY, kY}; }
};

// The header decides: nothing beyond kMaxTileSide is decoded, whether asked for whole or
// scaled down (as the lower zoom levels ask); up to it, a picture decodes as before.
TEST(ViewerHostileTiles, PicturesBeyondTheLimitAreNeverDecoded) {
  const struct {
    const char* name;
    std::string bytes;
    int side;  // decoded size; 0: refused
  } cases[] = {
      {"JPEG claiming 60000", ClaimingSize(RealJpeg(256, 256), 60000, 60000), 0},
      {"PNG claiming 30000", ClaimingSize(RealPng(256, 256), 30000, 30000), 0},
      {"JPEG claiming 4097 x 256", ClaimingSize(RealJpeg(256, 256), 4097, 256), 0},
      {"real PNG of 4112", RealPng(4112, 4112), 0},
      {"real PNG of 4096", RealPng(4096, 4096), 4096},
      {"real JPEG of 512", RealJpeg(512, 512), 512},
      {"a tile", JpegTile(1, 2, 13), 256},
  };
  for (const auto& c : cases) {
    ASSERT_NE(HeaderSize(c.bytes).first, 0) << c.name << ": the test's picture";
    for (int scaled : {0, 64}) {
      QImage img;
      const PeakGrowth growth = PeakResidentGrowth([&] { img = DecodeTile(c.bytes, scaled); });
      EXPECT_EQ(img.isNull(), c.side == 0) << c.name << " at " << scaled;
      if (c.side > 0) {
        EXPECT_EQ(img.width(), scaled > 0 ? scaled : c.side) << c.name;
      } else {
        EXPECT_LT(growth.kib, 8 * 1024) << c.name << " at " << scaled << " (" << growth.method << ")";
      }
    }
  }
}

// The folder pass classifies each hostile file without opening the pipe or reading the
// huge file: the pipe and the file beyond the size limit are damaged; the pictures whose
// headers claim too much are stored files (only a decoder finds them damaged). The window's
// count shows them all as stored.
TEST(ViewerHostileTiles, TheScanClassifiesThemWithoutWaiting) {
  const HostileFolder h;
  const std::string blank = BlankBytes();
  ProjectState s(h.folder, h.Range(), blank);
  ASSERT_TRUE(RunsWithin(30, [&] { s.StartScan(); s.WaitForScan(); }, h.pipes))
      << "the scan waited on a pipe";
  const auto& kinds = HostileTiles();
  const auto expected = [&](int i) {
    const std::string name = kinds[size_t(i)].name;
    return name == "a named pipe" || name == "a 3 GB sparse file" ? TileState::Damaged
                                                                   : TileState::Stored;
  };
  long long damaged = 0;
  for (int i = 0; i < h.Count(); ++i) {
    EXPECT_EQ(s.StateOf(h.kX0 + i, h.kY), expected(i)) << kinds[size_t(i)].name;
    damaged += expected(i) == TileState::Damaged;
  }
  EXPECT_EQ(damaged, 2);
  EXPECT_EQ(s.StateOf(h.GoodX(), h.kY), TileState::Stored);
  const StateCounts c = s.Counts();
  EXPECT_TRUE(c.Complete);
  EXPECT_EQ(c.Tally.Damaged, damaged);
  EXPECT_EQ(c.Tally.Stored, h.Count() + 1 - damaged);
  EXPECT_EQ(c.Tally.Blank + c.Tally.Empty + c.Tally.Missing, 0);

  for (const std::string& pipe : h.pipes) {
    TileState st = TileState::Unknown;
    ASSERT_TRUE(RunsWithin(30, [&] { st = ClassifyTile(pipe, blank); }, h.pipes));
    EXPECT_EQ(st, TileState::Damaged);
  }
}

// Loading a tile of the project's zoom: each hostile file is a corrupt tile, found at once;
// at a lower zoom its place in the composed tile is drawn as corrupt, the real tile beside
// it as itself.
TEST(ViewerHostileTiles, LoadsShowThemAsCorruptWithoutWaiting) {
  const HostileFolder h;
  const std::string blank = BlankBytes();
  ProjectState state(h.folder, h.Range(), blank);
  auto tiles = std::make_shared<ProjectTiles>();
  tiles->Source = 7;
  tiles->Zoom = 13;
  tiles->Range = h.Range();
  tiles->Folder = h.folder;
  tiles->BlankBytes = blank;
  tiles->BlankImage = DecodeTile(blank);
  tiles->State = &state;
  ProjectProvider source(tiles);

  const auto& kinds = HostileTiles();
  for (int i = 0; i < h.Count(); ++i) {
    SCOPED_TRACE(kinds[size_t(i)].name);
    LoadResult r;
    const PeakGrowth growth = PeakResidentGrowth([&] {
      ASSERT_TRUE(RunsWithin(30, [&] { r = source.Load({7, 13, h.kX0 + i, h.kY}); }, h.pipes))
          << "the load waited on a pipe";
    });
    EXPECT_EQ(r.Status, LoadStatus::Corrupt);
    EXPECT_TRUE(r.Image.isNull());
    EXPECT_LT(growth.kib, 8 * 1024) << growth.method;
    EXPECT_EQ(state.StateOf(h.kX0 + i, h.kY), TileState::Damaged);
  }
  const LoadResult good = source.Load({7, 13, h.GoodX(), h.kY});
  EXPECT_EQ(good.Status, LoadStatus::Picture);
  EXPECT_EQ(DifferentPixels(good.Image, Decoded(JpegTile(h.GoodX(), h.kY, 13))), 0);

  // Zoom 10: one tile covers 8 x 8 of the project's; its cells are 32 pixels a side, rows
  // north first. Columns 100..105 are cells 4..9 of tiles 12 and 13.
  for (int z10x : {h.kX0 >> 3, h.GoodX() >> 3}) {
    LoadResult r;
    ASSERT_TRUE(RunsWithin(30, [&] { r = source.Load({7, 10, z10x, h.kY >> 3}); }, h.pipes))
        << "the composed load waited on a pipe";
    ASSERT_EQ(r.Status, LoadStatus::Picture);
    const int row = 7 - (h.kY & 7);
    for (int x = std::max(h.kX0, z10x * 8); x <= std::min(h.GoodX(), z10x * 8 + 7); ++x) {
      const QPoint corner((x - z10x * 8) * 32, row * 32);
      const QRgb p = r.Image.pixel(corner + QPoint(16, 3));  // off the cross
      if (x == h.GoodX()) {
        EXPECT_NE(p, palette::kCorrupt.rgb()) << x;
      } else {
        EXPECT_EQ(p, palette::kCorrupt.rgb()) << x;
      }
    }
  }
}

// A project of another grid reads its files for the warps the same way: each hostile file
// is a damaged tile without a picture, found at once, the real tile beside it a picture.
TEST(ViewerHostileTiles, TheWarpsOfAnotherGridReadThemAsDamagedWithoutWaiting) {
  const HostileFolder h;
  const std::string blank = BlankBytes();
  ProjectState state(h.folder, h.Range(), blank);
  auto tiles = std::make_shared<ProjectTiles>();
  tiles->Source = 7;
  tiles->Zoom = 13;  // WorldCRS84Quad's level 13 has tiles of 256 pixels
  tiles->Range = h.Range();
  tiles->Folder = h.folder;
  tiles->BlankBytes = blank;
  tiles->State = &state;
  ProjectGridReader reader(tiles, *WellKnownGrid("WorldCRS84Quad"));
  // The real tile first, so that what GDAL sets up once is not counted against a file.
  const SourceRead good = reader.Read(13, h.GoodX(), h.kY);
  ASSERT_TRUE(good.Picture);
  EXPECT_FALSE(good.Corrupt);
  EXPECT_EQ(state.StateOf(h.GoodX(), h.kY), TileState::Stored);

  const auto& kinds = HostileTiles();
  for (int i = 0; i < h.Count(); ++i) {
    SCOPED_TRACE(kinds[size_t(i)].name);
    SourceRead r;
    const PeakGrowth growth = PeakResidentGrowth([&] {
      ASSERT_TRUE(RunsWithin(30, [&] { r = reader.Read(13, h.kX0 + i, h.kY); }, h.pipes))
          << "the read waited on a pipe";
    });
    EXPECT_FALSE(r.Picture);
    EXPECT_TRUE(r.Corrupt);
    EXPECT_LT(growth.kib, 8 * 1024) << growth.method;
    EXPECT_EQ(state.StateOf(h.kX0 + i, h.kY), TileState::Damaged);
  }
}

}  // namespace
