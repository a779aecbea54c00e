// Tile folders that hold what no download leaves: pipes, huge files, pictures whose header
// claims tens of thousands of pixels, a tile of another size. The combine goes on with
// each such tile left transparent alone, in bounded memory, and leaves no temporary file.
#include "CombineFixture.h"
#include "HostileTiles.h"
#include "PeakMemory.h"

#include "combine/CombineTexts.h"
#include "combine/Combiner.h"
#include "combine/OutputFile.h"
#include "combine/TileStrip.h"
#include "tiles/TileFileRead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <gdal_priv.h>
#include <sqlite3.h>
#include <unistd.h>

using namespace quorvane;

namespace {

struct Odd {
  TilePlace place;
  const char* kind;
  std::function<void(const std::string&)> make;
};

// Every hostile kind, and a real picture of 512 pixels (a tile, but not of this project's
// size). The north-west tile, the first one read, claims 60000 x 60000 pixels.
std::vector<Odd> OddTiles() {
  const auto& kinds = HostileTiles();
  const auto kind = [&](const std::string& name) {
    for (const HostileTile& k : kinds)
      if (name == k.name) return k;
    throw std::runtime_error("no such kind: " + name);
  };
  return {
      {{24, 19}, "a JPEG claiming 60000 x 60000", kind("a JPEG claiming 60000 x 60000").make},
      {{26, 19}, "a named pipe", kind("a named pipe").make},
      {{29, 17}, "a 3 GB sparse file", kind("a 3 GB sparse file").make},
      {{25, 16}, "a PNG claiming 30000 x 30000", kind("a PNG claiming 30000 x 30000").make},
      {{27, 15}, "a real PNG of 4112 x 4112", kind("a real PNG of 4112 x 4112").make},
      {{28, 14}, "a real JPEG of 512 x 512",
       [](const std::string& p) { WriteWholeFile(p, RealJpeg(512, 512)); }},
  };
}

// Six by six real tiles with the odd ones in their places.
struct OddProject {
  TempDir dir;
  TestProject p;
  std::vector<Odd> odd = OddTiles();
  OddProject() {
    p = MakeProject(dir.path(), "Odd.vexa", {24, 29, 14, 19}, 5);
    for (const Odd& o : odd) {
      unlink(p.TilePath(o.place.X, o.place.Y).c_str());
      o.make(p.TilePath(o.place.X, o.place.Y));
    }
  }
  bool IsOdd(int x, int y) const {
    return std::any_of(odd.begin(), odd.end(),
                       [&](const Odd& o) { return o.place.X == x && o.place.Y == y; });
  }
};

const OddProject& Shared() {
  static const OddProject p;
  return p;
}

// No decoder was asked for a picture of the claimed size: 60000 x 60000 would be 10 GB and
// more, one strip of such tiles far more, and even the real 4112-pixel PNG 66 MB. What a
// 6 x 6 combine needs is a few MB.
constexpr long long kMemoryBoundKiB = 48 * 1024;

class OddTilesInPictures : public ::testing::TestWithParam<OutputFormat> {};

TEST_P(OddTilesInPictures, AreTransparentAloneAndTheOthersIntact) {
  const OddProject& o = Shared();
  const TestProject& p = o.p;
  const OutputFormat f = GetParam();
  TempDir out;
  const std::string path = out.file(std::string("out") + FormatExtension(f));
  CombineResult r;
  const PeakGrowth growth = PeakResidentGrowth([&] {
    std::atomic<bool> cancel{false};
    r = Combine(Request(p, path, f), nullptr, cancel);
  });
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  EXPECT_EQ(r.Unreadable, long(o.odd.size()));
  EXPECT_EQ(r.Message, texts::Done(path) + "\n" + texts::Unreadable(long(o.odd.size())));
  EXPECT_LT(growth.kib, kMemoryBoundKiB) << growth.method;

  GdalFile file(path);
  ASSERT_NE(file.ds, nullptr);
  ASSERT_EQ(file.ds->GetRasterXSize(), 6 * 256) << "the tile size is that of the most tiles";
  ASSERT_EQ(file.ds->GetRasterYSize(), 6 * 256);
  const double tolerance = f == OutputFormat::Png ? 0 : 3;
  for (int x = p.Range.MinX; x <= p.Range.MaxX; ++x)
    for (int y = p.Range.MinY; y <= p.Range.MaxY; ++y) {
      const int px = (x - p.Range.MinX) * 256, py = (p.Range.MaxY - y) * 256;
      const auto mask = ReadMask(file.ds, px, py, 256, 256);
      if (o.IsOdd(x, y)) {
        EXPECT_EQ(std::count(mask.begin(), mask.end(), 0), long(mask.size()))
            << x << "_" << y << " should be transparent";
        continue;
      }
      EXPECT_EQ(std::count(mask.begin(), mask.end(), 255), long(mask.size()))
          << x << "_" << y << " should be opaque";
      EXPECT_LE(MeanAbsDifference(ReadRgb(file.ds, px, py, 256, 256), DecodedTile(p.TilePath(x, y))),
                tolerance)
          << x << "_" << y;
    }
  for (const std::string& name : Entries(out.path()))
    EXPECT_EQ(name.find(".part"), std::string::npos) << name << " left behind";
}

INSTANTIATE_TEST_SUITE_P(Formats, OddTilesInPictures,
                         ::testing::Values(OutputFormat::GeoTiff, OutputFormat::Jpeg,
                                           OutputFormat::Png),
                         [](const auto& info) { return std::string(FormatName(info.param)); });

// A tile set holds the project's tiles as they are: the odd ones are left out (a map
// program would decode them whole), and counted.
TEST(OddTilesInMbtiles, AreLeftOutAndCounted) {
  const OddProject& o = Shared();
  const TestProject& p = o.p;
  TempDir out;
  const std::string path = out.file("set.mbtiles");
  CombineRequest q = Request(p, path, OutputFormat::Mbtiles);
  q.MinZoom = p.Zoom - 1;
  CombineResult r;
  const PeakGrowth growth = PeakResidentGrowth([&] {
    std::atomic<bool> cancel{false};
    r = Combine(q, nullptr, cancel);
  });
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  EXPECT_EQ(r.Unreadable, long(o.odd.size()));
  EXPECT_LT(growth.kib, kMemoryBoundKiB) << growth.method;
  EXPECT_EQ(Entries(out.path()), std::vector<std::string>{"set.mbtiles"});

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT tile_column, tile_row, tile_data FROM tiles WHERE zoom_level=?",
                     -1, &st, nullptr);
  sqlite3_bind_int(st, 1, p.Zoom);
  int stored = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const int x = sqlite3_column_int(st, 0), y = sqlite3_column_int(st, 1);
    EXPECT_FALSE(o.IsOdd(x, y)) << x << "_" << y << " should not be in the set";
    const std::string bytes(static_cast<const char*>(sqlite3_column_blob(st, 2)),
                            size_t(sqlite3_column_bytes(st, 2)));
    if (!o.IsOdd(x, y)) {
      EXPECT_EQ(bytes, ReadWholeFile(p.TilePath(x, y))) << x << "_" << y;
    }
    ++stored;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_EQ(stored, 36 - int(o.odd.size()));
}

// An empty tile file is unreadable in a picture (transparent, counted in the message) and
// left out of a tile set without being counted, like a blank one.
TEST(EmptyTile, IsAHoleInPicturesAndLeftOutOfTileSets) {
  TempDir dir;
  const TestProject p = MakeProject(dir.path(), "Empty.vexa", {24, 25, 18, 19}, 5);
  WriteWholeFile(p.TilePath(25, 19), "");
  const struct {
    OutputFormat format;
    long long unreadable;
  } cases[] = {{OutputFormat::GeoTiff, 1}, {OutputFormat::Jpeg, 1}, {OutputFormat::Png, 1},
               {OutputFormat::Mbtiles, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(FormatName(c.format));
    TempDir out;
    const std::string path = out.file(std::string("out") + FormatExtension(c.format));
    std::atomic<bool> cancel{false};
    const CombineResult r = Combine(Request(p, path, c.format), nullptr, cancel);
    ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
    EXPECT_EQ(r.Unreadable, c.unreadable);
    // MBTiles: the three tiles stored, three distinct pictures.
    const std::string done = c.format == OutputFormat::Mbtiles
                                 ? texts::Done(path) + "\n" + texts::Stored(3, 3)
                                 : texts::Done(path);
    EXPECT_EQ(r.Message, c.unreadable ? done + "\n" + texts::Unreadable(c.unreadable) : done);
    if (c.format == OutputFormat::Mbtiles) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "SELECT count(*) FROM tiles WHERE zoom_level=5", -1, &st, nullptr);
      ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
      EXPECT_EQ(sqlite3_column_int(st, 0), 3);
      sqlite3_finalize(st);
      sqlite3_close(db);
      continue;
    }
    GdalFile file(path);
    ASSERT_NE(file.ds, nullptr);
    const auto empty = ReadMask(file.ds, 256, 0, 256, 256), beside = ReadMask(file.ds, 0, 0, 256, 256);
    EXPECT_EQ(std::count(empty.begin(), empty.end(), 0), long(empty.size()));
    EXPECT_EQ(std::count(beside.begin(), beside.end(), 255), long(beside.size()));
  }
}

// Whichever odd tile is the first one read, the tile size is that of the other tiles and
// only that tile is lost (it used to decide the size: a 512-pixel first tile made the other
// 35 unreadable, one claiming 60000 pixels ended the program with std::bad_alloc).
TEST(OddFirstTile, DecidesNothingForTheOthers) {
  TempDir dir;
  TestProject p = MakeProject(dir.path(), "First.vexa", {24, 26, 17, 19}, 5);
  const std::string first = p.TilePath(24, 19);
  const std::string real = ReadWholeFile(first);
  std::vector<HostileTile> kinds = HostileTiles();
  kinds.push_back({"a real JPEG of 512 x 512",
                   [](const std::string& path) { WriteWholeFile(path, RealJpeg(512, 512)); }});
  for (const HostileTile& k : kinds) {
    SCOPED_TRACE(k.name);
    unlink(first.c_str());
    k.make(first);
    std::string blank;
    ReadTileFile(BlankPath(), blank);
    const Result<CombineProject> load = LoadCombineProject(p.Path);
    ASSERT_TRUE(load) << load.error().Message;
    EXPECT_EQ(ProbeTileSide(*load, p.Range, blank), 256);
    TempDir out;
    CombineResult r;
    const PeakGrowth growth = PeakResidentGrowth([&] {
      std::atomic<bool> cancel{false};
      r = Combine(Request(p, out.file("out.tif"), OutputFormat::GeoTiff), nullptr, cancel);
    });
    ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
    EXPECT_EQ(r.Unreadable, 1);
    EXPECT_EQ(r.Width, 3 * 256);
    EXPECT_LT(growth.kib, kMemoryBoundKiB) << growth.method;
    GdalFile file(out.file("out.tif"));
    ASSERT_NE(file.ds, nullptr);
    const auto mask = ReadMask(file.ds, 0, 0, 512, 256);  // the first tile and its neighbour
    for (int y = 0; y < 256; ++y) {
      ASSERT_EQ(mask[size_t(y) * 512 + 10], 0) << "the odd tile is transparent";
      ASSERT_EQ(mask[size_t(y) * 512 + 300], 255) << "its neighbour is not";
    }
    EXPECT_LE(MeanAbsDifference(ReadRgb(file.ds, 256, 0, 256, 256), DecodedTile(p.TilePath(25, 19))), 3);
    EXPECT_EQ(Entries(out.path()), std::vector<std::string>{"out.tif"});
  }
  unlink(first.c_str());
  WriteWholeFile(first, real);
}

// The side is the most common one among the pictures looked at; between equals, the blank
// picture's (256), else the first seen from the north-west. Pictures beyond 4096 pixels a
// side count for nothing.
TEST(ProbeTileSide, TakesTheMostCommonSaneSide) {
  const struct {
    const char* name;
    std::vector<int> sides;  // west to east along the northern row; 0: no file
    int expected;
  } cases[] = {
      {"one odd first", {512, 256, 256}, 256},
      {"equals, odd first", {512, 256}, 256},
      {"equals, odd last", {256, 512}, 256},
      {"equals without the blank's side", {512, 1024}, 512},
      {"most are larger", {256, 512, 512}, 512},
      {"only one, larger", {0, 512, 0}, 512},
      {"beyond the limit", {8192, 0, 8192}, 256},
      {"at the limit", {4096, 4096, 256}, 4096},
      {"none", {0, 0, 0}, 256},
  };
  std::string blank;
  ASSERT_EQ(ReadTileFile(BlankPath(), blank), TileReadResult::Ok);
  for (const auto& c : cases) {
    TempDir dir;
    const int last = int(c.sides.size()) - 1;
    WriteWholeFile(dir.file("P.vexa"), "[Zoom]\r\nZoom=10\r\n[XY]\r\nMinX=0\r\nMinY=5\r\nMaxX=" +
                                           std::to_string(last) + "\r\nMaxY=5\r\n");
    std::filesystem::create_directory(dir.file("P"));
    for (int x = 0; x <= last; ++x)
      if (c.sides[size_t(x)] > 0)
        WriteWholeFile(dir.file("P/" + std::to_string(x) + "_5.jpg"),
                       c.sides[size_t(x)] > kMaxTileSide
                           ? ClaimingSize(RealJpeg(16, 16), c.sides[size_t(x)], c.sides[size_t(x)])
                           : RealPng(c.sides[size_t(x)], c.sides[size_t(x)]));
    const Result<CombineProject> load = LoadCombineProject(dir.file("P.vexa"));
    ASSERT_TRUE(load) << load.error().Message;
    EXPECT_EQ(ProbeTileSide(*load, load->Range(), blank), c.expected) << c.name;
  }
}

}  // namespace

namespace {

// A link at every name a combine would make beside its output for the next few temporary
// names: the scratch files, the journals, the world files, OziExplorer's .map.
TEST(ScratchNames, ALinkAtAnyIsPassedByAndItsTargetKept) {
  TempDir dir;
  const TestProject p = MakeProject(dir.path(), "Link.vexa", {24, 25, 18, 19}, 5);
  WriteWholeFile(p.TilePath(25, 19), "");  // a hole: the JPEG's mask goes to a scratch file
  const char* const endings[] = {".part.scratch", ".part.scratch-journal", ".part-journal", ".part.ovr.tmp",
                                 ".part.msk.ovr.tmp", ".jgw", ".pgw", ".prj", ".map"};
  for (const OutputFormat format : {OutputFormat::Jpeg, OutputFormat::Cog, OutputFormat::Mbtiles}) {
    SCOPED_TRACE(FormatName(format));
    TempDir out, elsewhere;
    const std::string victim = elsewhere.file("someone-elses.file");
    WriteWholeFile(victim, "keep me");
    const std::string path = out.file(std::string("out") + FormatExtension(format));
    std::string stem;
    long next = 0;
    {
      const PendingOutput probe(path);
      const std::string temp = probe.TempPath();
      const size_t dash = temp.rfind('-');
      stem = temp.substr(0, dash + 1);
      next = std::stol(temp.substr(dash + 1)) + 1;
    }
    for (long n = next; n < next + 8; ++n)
      for (const char* ending : endings)
        ASSERT_EQ(symlink(victim.c_str(), (stem + std::to_string(n) + ending).c_str()), 0);
    std::atomic<bool> cancel{false};
    const CombineResult r = Combine(Request(p, path, format), nullptr, cancel);
    EXPECT_EQ(r.Status, CombineStatus::Done) << r.Message;
    EXPECT_EQ(ReadWholeFile(victim), "keep me");
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
  }
}

}  // namespace
