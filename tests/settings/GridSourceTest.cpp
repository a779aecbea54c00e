/*
 * Tests how tile sources on grids other than Web Mercator travel through the source list file and
 * the settings file and back. Sources are written with WriteTileSources and read with
 * ReadTileSources, chosen into AppSettings with ChooseTileSource and reloaded with
 * LoadStartupSettings. The result is then turned into a TileSource whose Url and problems are
 * checked. The tests compare whole structures, raw file text and exact problem messages, so a
 * change to key names, key order or wording shows here. Plain Web Mercator sources must keep
 * writing their old keys byte for byte.
 */
#include "TempDir.h"

#include "grid/GridKeys.h"
#include "platform/IniFile.h"
#include "settings/TileSource.h"
#include "settings/TileSourceList.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// Only name and address are set; every other field keeps its default, so each test sets just what
// it checks.
NamedTileSource Source(const std::string& name, const std::string& address) {
  NamedTileSource s;
  s.Name = name;
  s.Address = address;
  return s;
}

// A UTM zone 51N grid of three levels with names of its own and limits on one level.
TileMatrixSet UtmGrid() {
  TileMatrixSet grid;
  grid.Id = "UTM51";
  grid.Crs = "EPSG:32651";
  for (int i = 0; i < 3; ++i) {
    TileMatrix m;
    m.Id = "utm:" + std::to_string(i);
    // Each level halves the cell size and doubles both matrix sides. Level 0 is 3 x 4 tiles of
    // 1000-unit cells, and level 2 is 12 x 16 of 250.
    m.CellSize = 1000.0 / (1 << i);
    m.Left = 166021.4431;
    m.Top = 9329005.183;
    m.MatrixWidth = 3LL << i;
    m.MatrixHeight = 4LL << i;
    grid.Levels.push_back(m);
  }
  // Only level 2 gets limits, so a round trip must carry limits on one level and none on the
  // others.
  grid.Levels[2].Limits = MatrixLimits{1, 4, 2, 9};
  // The returned value is dereferenced without a check, so the grid built above must be one
  // CompletedGrid accepts.
  return *CompletedGrid(grid);
}

// WorldCRS84Quad's levels in 512-pixel tiles and EPSG:4326 (latitude first).
TileMatrixSet Geographic512() {
  TileMatrixSet grid;
  grid.Crs = "EPSG:4326";
  for (int i = 0; i < 4; ++i) {
    TileMatrix m;
    m.Id = std::to_string(i);
    // 180 degrees over 512 pixels at level 0, halving per level. With 2 x 1 tiles at level 0, the
    // width is 2 x 512 x 180 / 512 = 360 degrees, the whole world.
    m.CellSize = 180.0 / 512 / (1 << i);
    m.Left = -180;
    m.Top = 90;
    m.TileWidth = m.TileHeight = 512;
    m.MatrixWidth = 2LL << i;
    m.MatrixHeight = 1LL << i;
    grid.Levels.push_back(m);
  }
  return *CompletedGrid(grid);
}

TEST(GridSource, SourcesOfEveryGridReadBackTheSame) {
  TempDir dir;
  const std::string path = dir.file("sources.ini");
  // A name outside ASCII must survive the write and read unchanged.
  NamedTileSource quad = Source("經緯度", "http://127.0.0.1/wmts/{m}/{y}/{x}.png");
  quad.Grid = *WellKnownGrid("WorldCRS84Quad");
  // The well-known set is completed before it is stored, so the source holds the completed form
  // the comparison after reading expects.
  quad.Grid = *CompletedGrid(quad.Grid);
  quad.MaxZoom = 17;
  NamedTileSource utm = Source("UTM", "http://127.0.0.1/utm/{m}/{y}/{x}.jpg");
  utm.Grid = UtmGrid();
  utm.MatrixIds = "0=utm:0,1=utm:1,2=utm:2";
  utm.MaxZoom = 2;
  NamedTileSource wms = Source("WMS", "http://127.0.0.1/wms?VERSION=1.3.0&CRS=EPSG:4326&BBOX={bbox}");
  wms.Grid = Geographic512();
  wms.MaxZoom = 3;
  wms.MinZoom = 1;
  const NamedTileSource mercator = Source("plain", "http://127.0.0.1/{z}/{x}/{y}.jpg");
  // The four sources cover a well-known set, a custom grid with matrix ids, a geographic grid with
  // a zoom range, and plain Web Mercator.
  const std::vector<NamedTileSource> sources{quad, utm, wms, mercator};
  WriteTileSources(path, sources);
  const TileSourceListRead read = ReadTileSources(path);
  EXPECT_EQ(read.Notice, "");
  EXPECT_EQ(read.Sources, sources);
  for (const NamedTileSource& s : read.Sources) EXPECT_EQ(s.Problem, "") << s.Name;

  const std::string text = ReadWholeFile(path);
  // A well-known grid is written as its name alone, with no GridCrs or other grid keys, just
  // before the blank line that ends its section.
  EXPECT_NE(text.find("Note=\r\nGrid=WorldCRS84Quad\r\n\r\n[Source2]"), std::string::npos) << text;
  // A custom grid is written with its own id and its coordinate system after the MatrixIds key.
  EXPECT_NE(text.find("MatrixIds=0=utm:0,1=utm:1,2=utm:2\r\nGrid=UTM51\r\nGridCrs=EPSG:32651\r\n"), std::string::npos)
      << text;
  // The Web Mercator source has the keys it always had and none of a grid.
  EXPECT_NE(text.find("[Source4]\r\nName=plain\r\nAddress=http://127.0.0.1/{z}/{x}/{y}.jpg\r\nSubdomains=\r\n"
                      "UserAgent=\r\nReferer=\r\nFormat=jpg\r\nMaxZoom=19\r\nRequestRate=\r\nNote=\r\n\r\n"),
            std::string::npos)
      << text;
  // Source4 is the last section, so searching from its header shows that no key containing Grid is
  // written for it.
  EXPECT_EQ(text.find("Grid", text.find("[Source4]")), std::string::npos) << text;
}

TEST(GridSource, AnOldListAndAnOldSettingsFileWriteBackByteForByte) {
  TempDir dir;
  const std::string path = dir.file("sources.ini");
  const std::string old =
      "[Source1]\r\nName=公司的圖源\r\nAddress=https://{s}.h.test/{z}/{x}/{y}.png\r\nSubdomains=a,b,c\r\n"
      "UserAgent=Quorvane/3.0\r\nReferer=https://h.test/\r\nFormat=png\r\nMaxZoom=18\r\nRequestRate=2.5\r\n"
      "Note=條款\r\nMinZoom=2\r\nMatrixIds=2=a,3=b\r\nAttribution=© 某人\r\nBounds=121.5,24.9,121.7,25.2\r\n\r\n"
      "[Source2]\r\nName=keys\r\nAddress=http://127.0.0.1:8950/kh?n=404&v=20&t=\r\nSubdomains=\r\nUserAgent=\r\n"
      "Referer=\r\nFormat=jpg\r\nMaxZoom=25\r\nRequestRate=\r\nNote=\r\n\r\n";
  WriteWholeFile(path, old);
  const TileSourceListRead read = ReadTileSources(path);
  EXPECT_EQ(read.Notice, "");
  // The file is whole, so KeepOld is false and a save needs no backup of it.
  EXPECT_FALSE(read.KeepOld);
  for (const NamedTileSource& s : read.Sources) EXPECT_TRUE(s.Grid.IsWebMercator()) << s.Name;
  // Writing back what was read must reproduce the file exactly: key order, keys written only when
  // set, and CRLF line ends.
  WriteTileSources(path, read.Sources, read.KeepOld);
  EXPECT_EQ(ReadWholeFile(path), old);

  // Choosing a Web Mercator source again writes the settings file's keys as they were.
  AppSettings s;
  s.SettingsPath = dir.file("config.ini");
  const std::string settings =
      "[IniParas]\r\nDefaultZoom=15\r\nSV=https://{s}.h.test/{z}/{x}/{y}.png\r\nSubdomains=a,b,c\r\n"
      "UserAgent=Quorvane/3.0\r\nReferer=https://h.test/\r\nRequestRate=2.5\r\nMaxZoom=18\r\nMatrixIds=2=a,3=b\r\n"
      "MinZoom=2\r\n[Proxy]\r\nUseProxy=0\r\n";
  WriteWholeFile(s.SettingsPath, settings);
  // These settings carry the same values as the first source, including MatrixIds and MinZoom.
  LoadStartupSettings(s);
  EXPECT_TRUE(s.Grid.IsWebMercator());
  EXPECT_EQ(s.GridProblem, "");
  // Choosing that Web Mercator source must leave the settings file byte for byte unchanged, with
  // no grid keys added.
  ChooseTileSource(s, read.Sources[0]);
  EXPECT_EQ(ReadWholeFile(s.SettingsPath), settings);
}

TEST(GridSource, TheChosenSourcesGridGoesToTheSettingsAndBack) {
  TempDir dir;
  AppSettings s;
  s.SettingsPath = dir.file("config.ini");
  WriteWholeFile(s.SettingsPath, "[IniParas]\r\nDefaultZoom=15\r\n");
  NamedTileSource utm = Source("UTM", "http://127.0.0.1/utm/{m}/{y}/{x}.jpg");
  utm.Grid = UtmGrid();
  utm.MatrixIds = "0=utm:0,1=utm:1,2=utm:2";
  utm.MaxZoom = 2;
  NamedTileSource wms = Source("WMS", "http://127.0.0.1/wms?VERSION=1.3.0&CRS=EPSG:4326&BBOX={bbox}");
  wms.Grid = Geographic512();
  wms.MaxZoom = 3;
  const NamedTileSource plain = Source("plain", "http://127.0.0.1/{z}/{x}/{y}.jpg");
  // utm is chosen again last, after plain, to check that a grid is written again after a source
  // without one has cleared it.
  for (const NamedTileSource* chosen : std::vector<const NamedTileSource*>{&utm, &wms, &plain, &utm}) {
    SCOPED_TRACE(chosen->Name);
    ChooseTileSource(s, *chosen);
    // Each choice is checked three ways: in memory, after reloading the file, and as the
    // TileSource built from the reloaded settings.
    EXPECT_EQ(s.Grid, chosen->Grid);
    AppSettings loaded;
    loaded.SettingsPath = s.SettingsPath;
    LoadStartupSettings(loaded);
    EXPECT_EQ(loaded.GridProblem, "");
    EXPECT_EQ(loaded.Grid, chosen->Grid);
    const TileSource source = TileSourceOf(loaded);
    EXPECT_EQ(source.Grid, chosen->Grid);
    EXPECT_EQ(TileSourceProblem(source), std::nullopt);
  }
  // Level 2 of the UTM grid is 12 x 16: its row 3 from the south is the 13th from the top.
  EXPECT_EQ(TileSourceOf(s).Url({2, 5, 3}), "http://127.0.0.1/utm/utm:2/12/5.jpg");
  // The 512-pixel geographic source: a WMS 1.3.0 box, latitude first; level 1 is 4 x 2 tiles
  // of 90 degrees, and X 1, Y 1 the north-west quarter's east half.
  ChooseTileSource(s, wms);
  // Traced: X 1 at level 1 spans longitudes -90 to 0, and Y 1 of two rows from the south spans
  // latitudes 0 to 90. Latitude first, the box is 0,-90,90,0.
  EXPECT_EQ(TileSourceOf(s).Url({1, 1, 1}),
            "http://127.0.0.1/wms?VERSION=1.3.0&CRS=EPSG:4326&BBOX=0.000000000,-90.000000000,90.000000000,0.000000000");
  // A Web Mercator source chosen after one of another grid leaves no grid behind.
  ChooseTileSource(s, plain);
  const std::string text = ReadWholeFile(s.SettingsPath);
  // An empty GridCrs is written in the file, so the earlier grid is cleared rather than read again
  // on the next load.
  EXPECT_NE(text.find("GridCrs=\r\n"), std::string::npos) << text;
  AppSettings loaded;
  loaded.SettingsPath = s.SettingsPath;
  LoadStartupSettings(loaded);
  EXPECT_TRUE(loaded.Grid.IsWebMercator());
  // As on the UTM grid, Y 0 counts from the south: at zoom 1, with two rows, it is row 1 from the
  // top, hence 1/1/1.
  EXPECT_EQ(TileSourceOf(loaded).Url({1, 1, 0}), "http://127.0.0.1/1/1/1.jpg");
}

TEST(GridSource, DamagedGridKeysMakeADamagedSource) {
  TempDir dir;
  const std::string path = dir.file("sources.ini");
  const std::string lines = "Name=a\r\nAddress=http://h/{z}/{x}/{y}\r\n";
  const std::string head = "[Source1]\r\n" + lines;
  const struct {
    std::string keys;
    std::string why;
  } cases[] = {
      {"Grid=NoSuchSet\r\n", "Source1 的格網 (格網 NoSuchSet 不是內建的格網, 也沒有 GridCrs 等設定)"},
      {"GridCrs=EPSG:32651\r\nGridResolutions=ten\r\nGridOrigin=0,0\r\nGridMatrixSizes=1x1\r\n",
       "Source1 的格網 (格網設定 GridResolutions=ten 不是一串數字)"},
      {"GridCrs=EPSG:32651\r\nGridResolutions=10,5\r\nGridOrigin=0,0\r\nGridMatrixSizes=1x1\r\n",
       "Source1 的格網 (格網設定 GridMatrixSizes=1x1 應是每層一個 \"寬x高\")"},
      {"GridCrs=EPSG:32651\r\nGridResolutions=10\r\nGridMatrixSizes=1x1\r\n",
       "Source1 的格網 (格網設定 GridOrigin= 應是一個或每層一個 \"x,y\" 左上角)"},
      // A grid of 24 levels has none past 23.
      {"MaxZoom=24\r\nGrid=WorldCRS84Quad\r\n", "Source1 的最大縮放層級 24 (格網只有 24 層)"},
      {"MaxZoom=2\r\nGridCrs=EPSG:32651\r\nGridResolutions=10,5\r\nGridOrigin=0,0\r\nGridMatrixSizes=1x1,2x2\r\n",
       "Source1 的最大縮放層級 2 (格網只有 2 層)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    WriteWholeFile(path, head + c.keys);
    const TileSourceListRead read = ReadTileSources(path);
    // Every damaged case must still give a source, marked with its problem, and ask that the old
    // file be kept.
    ASSERT_FALSE(read.Sources.empty());
    EXPECT_EQ(read.Sources.back().Problem, c.why);
    EXPECT_TRUE(read.KeepOld);
    // Written back as it was read (after the built-in sources, the only usable ones).
    WriteTileSources(path, read.Sources, false);
    // The damaged keys come back in the order they were read, right after the section's header
    // line.
    EXPECT_NE(ReadWholeFile(path).find("]\r\n" + lines + c.keys), std::string::npos) << ReadWholeFile(path);
  }
  // The PROJ refusal of a system it does not know is the grid's problem too.
  WriteWholeFile(path, head + "GridCrs=EPSG:999999\r\nGridResolutions=10\r\nGridOrigin=0,0\r\nGridMatrixSizes=1x1\r\n");
  const std::string problem = ReadTileSources(path).Sources.back().Problem;
  // Only the start of the message and the code it names are fixed; the rest is whatever PROJ
  // reports.
  EXPECT_EQ(problem.rfind("Source1 的格網 (", 0), 0u) << problem;
  EXPECT_NE(problem.find("EPSG:999999"), std::string::npos) << problem;
}

TEST(GridSource, DamagedGridKeysInTheSettingsRefuseTheSource) {
  TempDir dir;
  AppSettings s;
  s.SettingsPath = dir.file("config.ini");
  WriteWholeFile(s.SettingsPath,
                 "[IniParas]\r\nSV=http://127.0.0.1/{z}/{x}/{y}.jpg\r\nGridCrs=EPSG:32651\r\nGridResolutions=x\r\n");
  // A settings grid that does not parse leaves Web Mercator in place and records why. The
  // TileSource built from these settings then reports that same reason with a prefix.
  LoadStartupSettings(s);
  EXPECT_TRUE(s.Grid.IsWebMercator());
  EXPECT_EQ(s.GridProblem, "格網設定 GridResolutions=x 不是一串數字");
  EXPECT_EQ(TileSourceProblem(TileSourceOf(s)), "圖源的格網設定有誤: 格網設定 GridResolutions=x 不是一串數字");
}

TEST(GridSource, AGridSourceHasItsGridsLevelsOnly) {
  TileSource source;
  source.Address = "http://127.0.0.1/{z}/{x}/{y}";
  source.Grid = UtmGrid();
  const std::string label = GridLabel(source.Grid);
  const struct {
    int zoom;
    bool has;
  } zooms[] = {{-1, false}, {0, true}, {2, true}, {3, false}, {19, false}};
  for (const auto& z : zooms) {
    const auto problem = ZoomProblem(source, z.zoom);
    if (z.has) EXPECT_EQ(problem, std::nullopt) << z.zoom;
    else
      EXPECT_EQ(problem, "此圖源的格網 " + label + " 只有縮放 0 到 2 的圖像, 沒有縮放 " + std::to_string(z.zoom) +
                             " 的圖像.");
  }
  // A Web Mercator source keeps its old limits.
  source.Grid = TileMatrixSet{};
  // A default TileMatrixSet counts as Web Mercator here, so zoom 19 passes again.
  EXPECT_EQ(ZoomProblem(source, 19), std::nullopt);
}

}  // namespace
