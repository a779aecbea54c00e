// What tile sets say of themselves, read back by SQLite and the reference PMTiles reader: a
// set's tile set is named after the set, the centre lies in the area also across the 180
// degree meridian, and the refusal of a set for a picture names every format that takes one.
#include "CombineFixture.h"

#include "area/AreaFile.h"
#include "area/TileCoverage.h"
#include "combine/CombineTexts.h"
#include "combine/Combiner.h"
#include "combine/Writers.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "project/ProjectSet.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <sqlite3.h>
#include <algorithm>
#include <set>
#include <sstream>

using namespace quorvane;

namespace {

CombineResult RunCombine(const CombineRequest& q) {
  std::atomic<bool> cancel{false};
  return Combine(q, nullptr, cancel);
}

// The first column of each row a query gives, joined by ";".
std::string SqlText(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  std::string text;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK)
    while (sqlite3_step(s) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(s, 0);
      text += std::string(t ? reinterpret_cast<const char*>(t) : "NULL") + ";";
    }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return text;
}

QJsonObject Json(const std::string& text) { return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object(); }

// The reference reader's header and metadata of a PMTiles file.
struct PmtilesRead {
  QJsonObject header, metadata;
};
PmtilesRead ReadPmtiles(const std::string& path) {
  std::istringstream in(CommandOutput("node " + std::string(QV_READERS_DIR) + "/pmtiles_read.mjs '" + path + "'"));
  PmtilesRead read;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("header ")) read.header = Json(line.substr(7));
    if (line.starts_with("metadata ")) read.metadata = Json(line.substr(9));
  }
  return read;
}

CombineRequest SetRequest(const std::string& set, const std::string& out, OutputFormat f) {
  CombineRequest q;
  q.ProjectPath = set;
  q.OutputPath = out;
  q.Format = f;
  q.BlankTilePath = BlankPath();
  return q;
}

TEST(TileSetMetadata, ASetsTileSetIsNamedAfterTheSet) {
  TempDir dir;
  MakeProject(dir.path(), "Trip_z5.vexa", {24, 27, 17, 19}, 5);
  MakeProject(dir.path(), "Trip_z4.vexa", {12, 13, 8, 9}, 4);
  const std::string set = dir.file("Walk.vexaset");
  ASSERT_TRUE(WriteProjectSet(set, {"Trip_z4.vexa", "Trip_z5.vexa"}));
  TempDir out;
  ASSERT_EQ(RunCombine(SetRequest(set, out.file("w.mbtiles"), OutputFormat::Mbtiles)).Status, CombineStatus::Done);
  EXPECT_EQ(SqlText(out.file("w.mbtiles"), "SELECT value FROM metadata WHERE name = 'name'"), "Walk;");
  EXPECT_EQ(SqlText(out.file("w.mbtiles"), "SELECT value FROM metadata WHERE name = 'description'"), "Quorvane: Walk;");
  ASSERT_EQ(RunCombine(SetRequest(set, out.file("w.pmtiles"), OutputFormat::Pmtiles)).Status, CombineStatus::Done);
  const PmtilesRead p = ReadPmtiles(out.file("w.pmtiles"));
  EXPECT_EQ(p.metadata["name"].toString(), "Walk");
  EXPECT_EQ(p.metadata["description"].toString(), "Quorvane: Walk");
  ASSERT_EQ(RunCombine(SetRequest(set, out.file("w.gpkg"), OutputFormat::GeoPackage)).Status, CombineStatus::Done);
  EXPECT_EQ(SqlText(out.file("w.gpkg"), "SELECT table_name || ',' || identifier FROM gpkg_contents"), "Walk,Walk;");
  // The same projects given one by one: the top project's name, as before.
  CombineRequest files = SetRequest(dir.file("Trip_z5.vexa"), out.file("f.mbtiles"), OutputFormat::Mbtiles);
  files.MoreProjects = {dir.file("Trip_z4.vexa")};
  ASSERT_EQ(RunCombine(files).Status, CombineStatus::Done);
  EXPECT_EQ(SqlText(out.file("f.mbtiles"), "SELECT value FROM metadata WHERE name = 'name'"), "Trip_z5;");
}

// The formats a set goes into are the writers' table's, PMTiles among them; the pictures'
// refusal names them all.
TEST(TileSetMetadata, TheRefusalOfASetNamesEveryFormatThatTakesOne) {
  const std::string names = SeveralProjectFormatNames();
  EXPECT_EQ(names, "MBTiles、GeoPackage、KMZ、OsmAnd SQLiteDB、RMaps SQLiteDB 或 PMTiles");
  std::string list = names;
  list.replace(list.find(" 或 "), std::string(" 或 ").size(), "、");
  std::set<std::string> named;
  for (size_t from = 0, at; from <= list.size(); from = at + std::string("、").size()) {
    at = std::min(list.find("、", from), list.size());
    named.insert(list.substr(from, at - from));
  }
  for (const OutputFormat f : {OutputFormat::GeoTiff, OutputFormat::Jpeg, OutputFormat::Png, OutputFormat::Mbtiles,
                               OutputFormat::GeoPackage, OutputFormat::Cog, OutputFormat::Kmz,
                               OutputFormat::KmzGarmin, OutputFormat::OsmandSqlite, OutputFormat::RmapsSqlite,
                               OutputFormat::Pmtiles})
    EXPECT_EQ(named.count(FormatName(f)), TakesSeveralProjects(f) ? 1u : 0u) << FormatName(f);
  EXPECT_EQ(named.size(), 6u);
  EXPECT_EQ(texts::OneProjectOnly("GeoTIFF"),
            "GeoTIFF 是單一縮放的圖像，只能合併一個專案。多個縮放請改用 " + names + "。");
}

// A shape of two squares either side of the 180 degree meridian, in a GeoJSON file.
std::string AcrossTheDateLine(double halfWidth) {
  const auto square = [](double w, double e) {
    char text[256];
    std::snprintf(text, sizeof text, "[[[%.6f,-10],[%.6f,-10],[%.6f,10],[%.6f,10],[%.6f,-10]]]", w, e, e, w, w);
    return std::string(text);
  };
  return R"({"type":"Feature","properties":{},"geometry":{"type":"MultiPolygon","coordinates":[)" +
         square(180 - halfWidth, 180) + "," + square(-180, -180 + halfWidth) + "]}}";
}

TEST(TileSetMetadata, TheCentreOfAnAreaLiesInsideItAlsoAcross180Degrees) {
  TempDir dir;
  WriteWholeFile(dir.file("across.geojson"), AcrossTheDateLine(10));
  const Result<AreaShape> across = ReadAreaFile(dir.file("across.geojson"));
  ASSERT_TRUE(across) << across.error().Message;
  // A shape in the west and the east of one hemisphere: its widest gap is round the back.
  WriteWholeFile(dir.file("apart.geojson"),
                 R"({"type":"Feature","properties":{},"geometry":{"type":"MultiPolygon","coordinates":[)"
                 R"([[[10,0],[20,0],[20,5],[10,5],[10,0]]],[[[60,0],[70,0],[70,5],[60,5],[60,0]]]]}})");
  const Result<AreaShape> apart = ReadAreaFile(dir.file("apart.geojson"));
  ASSERT_TRUE(apart) << apart.error().Message;
  const TileCoverage acrossAt5(*across, 5), apartAt5(*apart, 5);
  const TileRange world5{0, 31, 14, 17};
  const struct {
    const char* name;
    TileRange range;
    const TileCoverage* coverage;
    double west, east, centre;
  } cases[] = {
      {"rectangle", {10, 20, 3, 4}, nullptr, -67.5, -11.25, -39.375},
      {"across 180", world5, &acrossAt5, -180, 180, -180},
      {"gap round the back", world5, &apartAt5, 0, 78.75, 39.375},
      {"no coverage across", world5, nullptr, -180, 180, 0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(CentreLongitude(c.range, 5, c.coverage, c.west, c.east), c.centre) << c.name;
  // Lopsided: 175 to 180 and -180 to -150 are columns 31 and 0..2; the middle of the run
  // across the meridian is column 1's west edge.
  WriteWholeFile(dir.file("lopsided.geojson"),
                 R"({"type":"Feature","properties":{},"geometry":{"type":"MultiPolygon","coordinates":[)"
                 R"([[[175,-10],[180,-10],[180,10],[175,10],[175,-10]]],)"
                 R"([[[-180,-10],[-150,-10],[-150,10],[-180,10],[-180,-10]]]]}})");
  const Result<AreaShape> lopsided = ReadAreaFile(dir.file("lopsided.geojson"));
  ASSERT_TRUE(lopsided) << lopsided.error().Message;
  const TileCoverage lopsidedAt5(*lopsided, 5);
  EXPECT_DOUBLE_EQ(CentreLongitude(world5, 5, &lopsidedAt5, -180, 180), -168.75);
}

// The same through the combiner, read back: a shaped project of zoom 3 whose tiles are the
// two columns at the meridian; MBTiles and PMTiles give the centre -180, not 0.
TEST(TileSetMetadata, ATileSetAcross180DegreesIsCentredOnTheMeridian) {
  TempDir dir;
  const TestProject p = MakeProject(dir.path(), "Fiji.vexa", {0, 7, 3, 4}, 3);
  WriteWholeFile(p.Names.AreaPath(), AcrossTheDateLine(10));
  WriteWholeFile(p.Path, ReadWholeFile(p.Path) + "[SHAPE]\r\nFile=" + ExtractFileName(p.Names.AreaPath()) + "\r\n\r\n");
  TempDir out;
  CombineRequest q = Request(p, out.file("f.mbtiles"), OutputFormat::Mbtiles);
  const CombineResult m = RunCombine(q);
  ASSERT_EQ(m.Status, CombineStatus::Done) << m.Message;
  const std::string centre = SqlText(out.file("f.mbtiles"), "SELECT value FROM metadata WHERE name = 'center'");
  EXPECT_TRUE(centre.starts_with("-180,")) << centre;
  EXPECT_TRUE(centre.ends_with(",3;")) << centre;
  q = Request(p, out.file("f.pmtiles"), OutputFormat::Pmtiles);
  const CombineResult t = RunCombine(q);
  ASSERT_EQ(t.Status, CombineStatus::Done) << t.Message;
  const PmtilesRead read = ReadPmtiles(out.file("f.pmtiles"));
  EXPECT_DOUBLE_EQ(read.header["centerLon"].toDouble(), -180) << QJsonDocument(read.header).toJson().toStdString();
  EXPECT_EQ(read.header["centerZoom"].toInt(), 3);
  ASSERT_EQ(read.metadata["center"].toArray().size(), 3);
  EXPECT_DOUBLE_EQ(read.metadata["center"].toArray()[0].toDouble(), -180);
  // The bounds stay the tiles' whole box, as before.
  EXPECT_DOUBLE_EQ(read.header["minLon"].toDouble(), -180);
  EXPECT_DOUBLE_EQ(read.header["maxLon"].toDouble(), 180);
}

}  // namespace
