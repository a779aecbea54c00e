/*
 * Tests the list of named tile sources kept in sources.ini beside the settings file: how
 * ReadTileSources parses it, how WriteTileSources writes it, and what ChooseTileSource copies into
 * the settings. A read returns the sources, a Notice for the user and KeepOld. When the file is
 * missing or damaged, the built-in sources stand in, and damaged sections are kept with their raw
 * text. A later write with KeepOld then leaves a .bak of the old file and writes those sections
 * back unchanged. The parsers for bounds and request rates, and the zoom and range checks on a
 * TileSource, are tested alongside.
 */
#include "TempDir.h"

#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "settings/TileSource.h"
#include "settings/TileSourceList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

using namespace quorvane;

namespace {

NamedTileSource Source(const std::string& name, const std::string& address) {
  NamedTileSource s;
  s.Name = name;
  s.Address = address;
  return s;
}

TEST(TileSourceList, AMissingFileGivesTheBuiltInSources) {
  TempDir dir;
  const TileSourceListRead read = ReadTileSources(dir.file("sources.ini"));
  EXPECT_EQ(read.Notice, "");
  // With no file there is no notice and exactly two built-in sources.
  ASSERT_EQ(read.Sources.size(), 2u);
  EXPECT_EQ(read.Sources[0].Address, kDefaultServerUrl);
  EXPECT_EQ(read.Sources[1].Address, "http://127.0.0.1:8950/{z}/{x}/{y}.jpg");
  // The list's path is the settings file's folder with the name sources.ini.
  EXPECT_EQ(TileSourcesPath("/home/u/.config/quorvane/config.ini"), "/home/u/.config/quorvane/sources.ini");
}

TEST(TileSourceList, WhatIsWrittenReadsBackTheSame) {
  TempDir dir;
  // A name and note outside ASCII, and every optional field set, so each key must survive the
  // round trip.
  NamedTileSource full = Source("公司的圖源", "https://{s}.tiles.example.test/{z}/{x}/{y}.png");
  full.Subdomains = "a,b,c";
  full.UserAgent = "Quorvane/3.0 (ops@example.test)";
  full.Referer = "https://example.test/";
  full.Format = "png";
  full.MaxZoom = 18;
  full.RequestRate = "2.5";
  full.Note = "條款: 每秒最多 2 個請求";
  std::vector<NamedTileSource> sources = {full, Source("tms", "http://h/{z}/{x}/{-y}.jpg")};
  WriteTileSources(dir.file("sources.ini"), sources);
  const TileSourceListRead read = ReadTileSources(dir.file("sources.ini"));
  EXPECT_EQ(read.Notice, "");
  EXPECT_EQ(read.Sources, sources);

  // A note of several lines is kept on its line.
  sources[1].Note = "one\r\ntwo";
  WriteTileSources(dir.file("sources.ini"), sources);
  // The CRLF inside the note becomes two spaces, which keeps the value on its one line; the list
  // still reads as two sources.
  EXPECT_EQ(ReadTileSources(dir.file("sources.ini")).Sources[1].Note, "one  two");
  EXPECT_EQ(ReadTileSources(dir.file("sources.ini")).Sources.size(), 2u);
}

TEST(TileSourceList, WhatADescriptionGaveIsKeptAndOnlyWhenSet) {
  TempDir dir;
  const std::string path = dir.file("sources.ini");
  NamedTileSource wmts = Source("正射影像", "http://h/wmts/l/default/g/{m}/{y}/{x}.png");
  wmts.Format = "png";
  wmts.MinZoom = 2;
  wmts.MaxZoom = 12;
  wmts.MatrixIds = "2=EPSG:3857:2,3=EPSG:3857:3";
  wmts.Attribution = "© 測試測繪中心";
  wmts.Bounds = "121.5,24.9,121.7,25.2";
  const NamedTileSource plain = Source("plain", "http://h/{z}/{x}/{y}.jpg");
  WriteTileSources(path, {wmts, plain});
  const TileSourceListRead read = ReadTileSources(path);
  EXPECT_EQ(read.Notice, "");
  EXPECT_EQ(read.Sources, (std::vector<NamedTileSource>{wmts, plain}));
  // A source without them is written with the keys it always had.
  const std::string text = ReadWholeFile(path);
  // Optional keys are written after Note, in this order, and only when set.
  EXPECT_NE(text.find("MinZoom=2\r\nMatrixIds=2=EPSG:3857:2,3=EPSG:3857:3\r\nAttribution=© 測試測繪中心\r\n"
                      "Bounds=121.5,24.9,121.7,25.2\r\n\r\n[Source2]"),
            std::string::npos)
      << text;
  // plain sets none of them, and its Format and MaxZoom are written with their defaults, jpg and
  // 19.
  EXPECT_NE(text.find("[Source2]\r\nName=plain\r\nAddress=http://h/{z}/{x}/{y}.jpg\r\nSubdomains=\r\nUserAgent=\r\n"
                      "Referer=\r\nFormat=jpg\r\nMaxZoom=19\r\nRequestRate=\r\nNote=\r\n\r\n"),
            std::string::npos)
      << text;

  // Chosen, its names for the zooms go to the settings and name its tiles.
  AppSettings settings;
  settings.SettingsPath = dir.file("config.ini");
  ChooseTileSource(settings, wmts);
  AppSettings loaded;
  loaded.SettingsPath = settings.SettingsPath;
  LoadStartupSettings(loaded);
  EXPECT_EQ(loaded.MatrixIds, wmts.MatrixIds);
  // Zoom 2 maps through MatrixIds to EPSG:3857:2 in {m}. With key zoom 2, X 1, Y 1 counted from
  // the south of four rows, {y} is 4 - 1 - 1 = 2.
  EXPECT_EQ(TileSourceOf(loaded).Url({2, 1, 1}), "http://h/wmts/l/default/g/EPSG:3857:2/2/1.png");
  EXPECT_EQ(TileSourceProblem(TileSourceOf(loaded)), std::nullopt);
  // Its zooms are the ones it names: none below the first, none past the last.
  const struct {
    int zoom;
    const char* says;  // nullptr: it has tiles there
  } zooms[] = {{1, "此圖源只有縮放 2 到 3 的圖像, 沒有縮放 1 的圖像."}, {2, nullptr}, {3, nullptr},
               {4, "此圖源只有縮放 2 到 3 的圖像, 沒有縮放 4 的圖像."}};
  // The zoom range comes from the MatrixIds entries 2 and 3, not from MinZoom 2 and MaxZoom 12.
  for (const auto& z : zooms) {
    const auto problem = ZoomProblem(TileSourceOf(loaded), z.zoom);
    if (z.says) EXPECT_EQ(problem, std::string(z.says)) << z.zoom;
    else EXPECT_EQ(problem, std::nullopt) << z.zoom;
  }
  // Choosing a source without MatrixIds clears the key, so no names for the zooms carry over.
  ChooseTileSource(settings, plain);
  loaded = AppSettings{};
  loaded.SettingsPath = settings.SettingsPath;
  LoadStartupSettings(loaded);
  EXPECT_EQ(loaded.MatrixIds, "");
}

// An older version kept a service's attribution as it came: it is read as plain text.
TEST(TileSourceList, AnAttributionWithMarkupFromAnOlderVersionIsReadAsPlainText) {
  TempDir dir;
  const std::string path = dir.file("sources.ini");
  // The value mixes an HTML tag with control bytes inside and at the end of the text.
  WriteWholeFile(path, std::string("[Source1]\r\nName=舊\r\nAddress=http://h/{z}/{x}/{y}.jpg\r\nAttribution=") +
                           "<img src=x onerror=alert(1)>© 測試\x0b中心\xC2\x85" + std::string(1, '\0') + "!\r\n\r\n");
  const TileSourceListRead read = ReadTileSources(path);
  ASSERT_EQ(read.Sources.size(), 1u);
  // The tag is removed, and each run of control bytes comes out as a single space between the
  // words.
  EXPECT_EQ(read.Sources[0].Attribution, "© 測試 中心 !");
}

TEST(TileSourceList, BoundsAreFourDegreesInOrder) {
  // Good bounds are four plain decimals, west, south, east, north, with longitudes within -180 to
  // 180 and latitudes within -90 to 90, and west not east of east and south not north of north.
  // Spaces and exponents are refused.
  const struct {
    const char* text;
    bool good;
    const char* back;  // as written again
  } cases[] = {
      {"121.5,24.9,121.7,25.2", true, "121.5,24.9,121.7,25.2"},
      {"-180,-85.0511287798066,180,85.0511287798066", true, "-180,-85.05112878,180,85.05112878"},
      {"-0.0000000001,0,1,1", true, "0,0,1,1"},
      {"", false, ""},
      {"1,2,3", false, ""},
      {"1,2,3,4,5", false, ""},
      {"a,2,3,4", false, ""},
      {"1, 2,3,4", false, ""},
      {"3,2,1,4", false, ""},    // west east of east
      {"1,4,3,2", false, ""},    // south north of north
      {"-181,0,1,1", false, ""},
      {"0,-91,1,1", false, ""},
      {"1e1,0,20,1", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<LonLatBounds> read = ParseBounds(c.text);
    ASSERT_EQ(read.has_value(), c.good);
    // BoundsText writes at most eight decimals: 85.0511287798066 comes back as 85.05112878, and
    // -0.0000000001 rounds to 0 with no minus sign.
    if (c.good) EXPECT_EQ(BoundsText(*read), c.back);
    else EXPECT_EQ(read.error().Message, std::string("範圍必須是 \"西,南,東,北\" 四個經緯度數字: ") + c.text);
  }
}

TEST(TileSource, ARangeMeetsBoundsOnlyWhereATileLiesInThem) {
  // At zoom 2, columns are 90 degrees wide from -180, so column 3 spans 90 to 180 E and holds
  // Taipei at 121.5 to 121.7 E. Column 2 spans 0 to 90 E and only touches the east bounds at 90.
  const LonLatBounds taipei{121.5, 24.9, 121.7, 25.2}, east{90, 0, 100, 10};
  const struct {
    TileRange range;  // zoom 2: columns of 90 degrees, rows from the south (row 2: 0 to 66.5 N)
    const LonLatBounds& bounds;
    bool meets;
  } cases[] = {
      {{3, 3, 2, 2}, taipei, true},
      {{0, 3, 0, 3}, taipei, true},    // the whole world
      {{2, 2, 2, 2}, taipei, false},   // west of it
      {{3, 3, 1, 1}, taipei, false},   // south of it
      {{2, 2, 2, 2}, east, false},     // only its west edge touches the tile's east edge
      {{3, 3, 2, 2}, east, true},
      {{3, 2, 2, 2}, taipei, false},   // no tile at all
  };
  // A range meets the bounds only where a tile overlaps them by some area. Edges that only touch
  // do not count, and a range with MinX above MaxX holds no tile.
  for (const auto& c : cases)
    EXPECT_EQ(RangeMeetsBounds(c.range, 2, c.bounds), c.meets)
        << c.range.MinX << ".." << c.range.MaxX << ", " << c.range.MinY << ".." << c.range.MaxY;
}

TEST(TileSourceList, AFileWithoutAnySourceIsNamedAndTheBuiltInSourcesStand) {
  TempDir dir;
  const std::string path = dir.file("sources.ini");
  const std::string head = "圖源檔案已損壞, 只列出內建圖源: " + path + " (";
  // An empty file, a file with only another section, and keys outside any section all hold no
  // source.
  for (const std::string bytes : {"", "[Other]\r\nName=x\r\n", "Name=a\r\nAddress=http://h/\r\n"}) {
    WriteWholeFile(path, bytes);
    const TileSourceListRead read = ReadTileSources(path);
    EXPECT_EQ(read.Notice, head + "沒有任何圖源)") << bytes;
    EXPECT_EQ(read.Sources, BuiltInTileSources());
    EXPECT_TRUE(read.KeepOld);
    EXPECT_EQ(ReadWholeFile(path), bytes) << "the damaged file stays as it was";
  }
  std::remove(path.c_str());
  // A pipe in the file's place must be refused with its own reason, and the read must return
  // rather than wait for a writer.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(ReadTileSources(path).Notice, head + "not a regular file)");
}

// A section that cannot be used is listed with its problem after the built-in sources
// (nothing else is usable), and the file stays as it was.
TEST(TileSourceList, ADamagedSectionIsListedWithItsProblem) {
  TempDir dir;
  const std::string path = dir.file("sources.ini");
  const std::string head = "圖源檔案中有無法使用的圖源, 已在清單中標出: " + path + " (";
  const struct {
    std::string bytes;
    std::string why;
    std::string name;
  } cases[] = {
      {"[Source1]\r\nName=a\r\n", "Source1 沒有地址", "a"},
      {"[Source1]\r\nAddress=http://h/\r\n", "Source1 沒有名稱", ""},
      {"[Source1]\r\n", "Source1 沒有名稱", ""},
      {"[Source1]\r\nName=a\r\nAddress=http://h/\r\nRequestRate=fast\r\n", "Source1 的每秒請求數 fast", "a"},
      {"[Source1]\r\nName=a\r\nAddress=http://h/\r\nMaxZoom=high\r\n", "Source1 的最大縮放層級 high", "a"},
      {"[source7]\r\nName=a\r\nAddress=http://h/\r\nMaxZoom=31\r\n", "source7 的最大縮放層級 31", "a"},
      {"[Source1]\r\nName=a\r\nAddress=http://h/\r\nMaxZoom=10\r\nMinZoom=11\r\n", "Source1 的最小縮放層級 11", "a"},
      {"[Source1]\r\nName=a\r\nAddress=http://h/\r\nMinZoom=low\r\n", "Source1 的最小縮放層級 low", "a"},
      {"[Source1]\r\nName=a\r\nAddress=http://h/{m}\r\nMatrixIds=0:x\r\n", "Source1 的矩陣識別碼 0:x", "a"},
      {"[Source1]\r\nName=a\r\nAddress=http://h/\r\nBounds=1,2,3\r\n", "Source1 的範圍 1,2,3", "a"},
      {"[Source1]\r\nName=a\r\nAddress=http://h/\r\nBounds=10,0,5,1\r\n", "Source1 的範圍 10,0,5,1", "a"},
  };
  // The cases are a missing name or address, rates and zooms that do not parse, MaxZoom 31,
  // MinZoom above MaxZoom, MatrixIds of 0:x, and bounds of three numbers or with west east of
  // east.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    WriteWholeFile(path, c.bytes);
    const TileSourceListRead read = ReadTileSources(path);
    EXPECT_EQ(read.Notice, head + c.why + ")");
    EXPECT_TRUE(read.KeepOld);
    const std::vector<NamedTileSource> builtIn = BuiltInTileSources();
    // The file has no usable source, so the built-in ones come first, then the damaged section
    // with whatever name it gave. The lowercase section name source7 is read as well.
    ASSERT_EQ(read.Sources.size(), builtIn.size() + 1);
    EXPECT_TRUE(std::equal(builtIn.begin(), builtIn.end(), read.Sources.begin()));
    EXPECT_EQ(read.Sources.back().Name, c.name);
    EXPECT_EQ(read.Sources.back().Problem, c.why);
    EXPECT_EQ(ReadWholeFile(path), c.bytes) << "the damaged file stays as it was";
  }
}

TEST(TileSourceList, OneBadSectionCostsOnlyThatSectionAndASaveKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.file("sources.ini");
  const std::string good =
      "[Source1]\r\nName=one\r\nAddress=http://one.test/{z}/{x}/{y}.png\r\nMaxZoom=18\r\n\r\n"
      "[Source2]\r\nName=two\r\nAddress=http://two.test/?k=SECRET&t=\r\n\r\n"
      "[Source3]\r\nName=three\r\nAddress=http://three.test/{q}\r\nRequestRate=2\r\n\r\n";
  // The comment line ; mine belongs to the damaged section and must be kept with it byte for byte.
  const std::string bad = "Name=four\r\nAddress=http://four.test/{z}/{x}/{y}\r\nMaxZoom=99\r\n; mine\r\n";
  const std::string original = good + "[Source4]\r\n" + bad;
  WriteWholeFile(path, original);
  const TileSourceListRead read = ReadTileSources(path);
  EXPECT_EQ(read.Notice, "圖源檔案中有無法使用的圖源, 已在清單中標出: " + path + " (Source4 的最大縮放層級 99)");
  EXPECT_TRUE(read.KeepOld);
  ASSERT_EQ(read.Sources.size(), 4u) << "no built-in source when the file has usable ones";
  EXPECT_EQ(read.Sources[0].Name, "one");
  EXPECT_EQ(read.Sources[0].MaxZoom, 18);
  EXPECT_EQ(read.Sources[1].Address, "http://two.test/?k=SECRET&t=");
  EXPECT_EQ(read.Sources[2].RequestRate, "2");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read.Sources[size_t(i)].Problem, "") << i;
  EXPECT_EQ(read.Sources[3].Name, "four");
  EXPECT_EQ(read.Sources[3].Problem, "Source4 的最大縮放層級 99");
  // Section holds the raw text after the header, comment included, so it can be written back
  // unchanged.
  EXPECT_EQ(read.Sources[3].Section, bad);

  // A save of a change keeps the file as it was and writes the damaged section back as read.
  std::vector<NamedTileSource> changed = read.Sources;
  changed[0].Note = "changed";
  // KeepOld is true, so the write first copies the old file to .bak.
  WriteTileSources(path, changed, read.KeepOld);
  EXPECT_EQ(ReadWholeFile(path + ".bak"), original);
  const TileSourceListRead again = ReadTileSources(path);
  EXPECT_EQ(again.Sources, changed);
  EXPECT_NE(ReadWholeFile(path).find("[Source4]\r\n" + bad), std::string::npos) << ReadWholeFile(path);

  // Both hold the address's key: only the user may read them.
  struct stat st;
  for (const std::string& file : {path, path + ".bak"}) {
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
}

TEST(TileSourceList, IsWrittenForItsOwnerOnlyWhateverTheUmask) {
  TempDir dir;
  const std::string path = dir.file("sources.ini");
  WriteWholeFile(path, "");
  // The file starts at 0644 and the umask would let others read a new file, yet the write must
  // leave 0600.
  chmod(path.c_str(), 0644);
  const mode_t old = umask(022);
  WriteTileSources(path, {Source("keyed", "https://h.test/{z}/{x}/{y}.png?key=SECRET")});
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(FileExists(path + ".bak")) << "no copy when the file was whole";
}

// Ten thousand sections, each with its own name and address, show that the order is kept at that
// size.
TEST(TileSourceList, TenThousandSectionsAreReadInOrder) {
  TempDir dir;
  const std::string path = dir.file("sources.ini");
  std::vector<NamedTileSource> many;
  for (int i = 0; i < 10000; ++i)
    many.push_back(Source("S" + std::to_string(i), "http://h.test/" + std::to_string(i) + "/{z}/{x}/{y}.jpg"));
  WriteTileSources(path, many);
  const TileSourceListRead read = ReadTileSources(path);
  EXPECT_EQ(read.Notice, "");
  EXPECT_EQ(read.Sources, many);
}

TEST(TileSourceList, ChoosingWritesTheSourceIntoTheSettings) {
  TempDir dir;
  AppSettings s;
  s.SettingsPath = dir.file("config.ini");
  WriteWholeFile(s.SettingsPath, "[IniParas]\r\nDefaultZoom=15\r\nSV=http://old/\r\n[Proxy]\r\nUseProxy=0\r\n");
  NamedTileSource chosen = Source("xyz", "https://{s}.h.test/{z}/{x}/{y}.jpg");
  chosen.Subdomains = "a,b";
  chosen.UserAgent = "UA 1";
  chosen.Referer = "https://r.test/";
  chosen.RequestRate = "4";
  chosen.MaxZoom = 17;
  chosen.MinZoom = 3;
  ChooseTileSource(s, chosen);
  // Choosing copies the source's fields into the settings in memory and into the file.
  EXPECT_EQ(s.RequestRate, "4");
  EXPECT_EQ(s.MaxZoom, 17);
  EXPECT_EQ(s.MinZoom, 3);
  // MinZoom 3 and MaxZoom 17 bound the zooms: 3 and 17 pass, while 2 and 18 get a message naming
  // the limit they cross.
  EXPECT_EQ(ZoomProblem(TileSourceOf(s), 17), std::nullopt);
  EXPECT_EQ(ZoomProblem(TileSourceOf(s), 3), std::nullopt);
  EXPECT_EQ(ZoomProblem(TileSourceOf(s), 18), "此圖源的最大縮放層級是 17, 沒有縮放 18 的圖像.");
  EXPECT_EQ(ZoomProblem(TileSourceOf(s), 2), "此圖源的最小縮放層級是 3, 沒有縮放 2 的圖像.");
  EXPECT_EQ(TileSourceOf(s).RequestsPerSecond(), 4.0);
  EXPECT_EQ(s.SV, chosen.Address);
  EXPECT_EQ(s.Subdomains, "a,b");
  EXPECT_EQ(s.UserAgent, "UA 1");
  EXPECT_EQ(s.Referer, "https://r.test/");
  const TIniFile ini(s.SettingsPath);
  EXPECT_EQ(ini.ReadString("IniParas", "SV", ""), chosen.Address);
  EXPECT_EQ(ini.ReadString("IniParas", "Subdomains", ""), "a,b");
  EXPECT_EQ(ini.ReadString("IniParas", "UserAgent", ""), "UA 1");
  EXPECT_EQ(ini.ReadString("IniParas", "Referer", ""), "https://r.test/");
  EXPECT_EQ(ini.ReadString("IniParas", "RequestRate", ""), "4");
  EXPECT_EQ(ini.ReadString("IniParas", "MaxZoom", ""), "17");
  AppSettings again;
  again.SettingsPath = s.SettingsPath;
  LoadStartupSettings(again);
  EXPECT_EQ(again.MaxZoom, 17);
  EXPECT_EQ(again.MinZoom, 3);
  // Keys the source does not own, the default zoom and the proxy flag, stay as they were in the
  // file.
  EXPECT_EQ(ini.ReadString("IniParas", "DefaultZoom", ""), "15");
  EXPECT_EQ(ini.ReadString("Proxy", "UseProxy", ""), "0");

  // Settings that cannot be written leave what the program holds as it was.
  AppSettings nowhere = s;
  // The folder does not exist, so the write throws, and SV keeps the address chosen before.
  nowhere.SettingsPath = dir.file("missing/config.ini");
  EXPECT_THROW(ChooseTileSource(nowhere, Source("other", "http://other/")), EIniFileException);
  EXPECT_EQ(nowhere.SV, chosen.Address);
}

TEST(TileSource, ARequestRateIsZeroOrADecimalNumberFromAThousandthToTenThousand) {
  // Accepted rates are empty or zero for no limit, or plain decimals from 0.001 to 10000 with
  // digits on both sides of any point; 0.000 counts as zero. Smaller nonzero rates, signs,
  // exponents, spaces, units, nan and inf are refused.
  const struct {
    const char* text;
    std::optional<double> rate;
  } cases[] = {
      {"", 0.0}, {"0", 0.0}, {"2", 2.0}, {"0.5", 0.5}, {"10000", 10000.0}, {"0.001", 0.001},
      {"0.0009", std::nullopt}, {"0.0000000001", std::nullopt}, {"0.000", 0.0},
      {"10000.5", std::nullopt}, {"-1", std::nullopt}, {"1e3", std::nullopt}, {".5", std::nullopt},
      {"5.", std::nullopt}, {"1.2.3", std::nullopt}, {" 2", std::nullopt}, {"2/s", std::nullopt},
      {"nan", std::nullopt}, {"inf", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseRequestRate(c.text), c.rate);
    TileSource source;
    source.Address = "http://127.0.0.1:1/{z}/{x}/{y}.png";
    source.RequestRate = c.text;
    // A rate that does not parse is a problem of the source, and RequestsPerSecond then gives 0,
    // the same as no limit.
    EXPECT_EQ(TileSourceProblem(source).has_value(), !c.rate.has_value());
    EXPECT_EQ(source.RequestsPerSecond(), c.rate.value_or(0));
  }
}

}  // namespace
