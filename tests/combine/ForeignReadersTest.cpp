// PMTiles, the MBTiles that keeps identical tiles once and OziExplorer's .map, read back by
// readers we did not write: npm pmtiles (the format's reference reader), npm
// @mapbox/mbtiles, GDAL and gdalinfo. The npm readers are installed by the build
// (scripts/readers.sh) from the pinned files in tests/combine/readers.
#include "CombineFixture.h"

#include "combine/CombineTexts.h"
#include "combine/Combiner.h"
#include "combine/PmtilesWriter.h"
#include "platform/TextFile.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <gdal_priv.h>
#include <map>
#include <sqlite3.h>
#include <set>
#include <sstream>
#include <unistd.h>

using namespace quorvane;

namespace {

// Real tiles with 25_18 missing and 26_19 blank, at zoom 5.
const TestProject& Project() {
  static TempDir dir;
  static const TestProject p =
      MakeProject(dir.path(), "Readers.vexa", {24, 27, 17, 19}, 5, {{25, 18}}, {{26, 19}});
  return p;
}
bool Hole(int x, int y) { return (x == 25 && y == 18) || (x == 26 && y == 19); }

CombineResult RunCombine(const CombineRequest& q) {
  std::atomic<bool> cancel{false};
  return Combine(q, nullptr, cancel);
}

std::string Md5(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
      .toHex()
      .toStdString();
}

// Every place of the project's zoom and of the one below, rows counted from the north as
// the readers take them.
struct Place {
  int z, x, yNorth, ySouth;
  std::string Key() const {
    return std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(yNorth);
  }
};
std::vector<Place> Places(const TestProject& p, int levels) {
  std::vector<Place> v;
  for (int s = 0; s < levels; ++s) {
    const int z = p.Zoom - s;
    for (int x = p.Range.MinX >> s; x <= p.Range.MaxX >> s; ++x)
      for (int y = p.Range.MinY >> s; y <= p.Range.MaxY >> s; ++y)
        v.push_back({z, x, (1 << z) - 1 - y, y});
  }
  return v;
}

// "z/x/y md5" lines a reader printed, and its other lines by their first word.
struct ReaderOutput {
  std::map<std::string, std::string> tiles;
  std::map<std::string, std::string> other;
};
ReaderOutput RunReader(const std::string& script, const std::string& file,
                       const std::vector<Place>& places) {
  std::string command = "node " + std::string(QV_READERS_DIR) + "/" + script + " '" + file + "'";
  for (const Place& p : places) command += " " + p.Key();
  std::istringstream in(CommandOutput(command));
  ReaderOutput out;
  for (std::string line; std::getline(in, line);) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    auto& into = line[0] >= '0' && line[0] <= '9' ? out.tiles : out.other;
    into[line.substr(0, space)] = line.substr(space + 1);
  }
  return out;
}

QJsonObject Json(const std::string& text) { return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object(); }

// The MD5 of each tile of a plain MBTiles by place, read with SQLite here.
std::map<std::string, std::string> PlainTiles(const std::string& path) {
  std::map<std::string, std::string> tiles;
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles", -1, &s,
                     nullptr);
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    const int z = sqlite3_column_int(s, 0);
    const Place p{z, sqlite3_column_int(s, 1), (1 << z) - 1 - sqlite3_column_int(s, 2), 0};
    tiles[p.Key()] = Md5(std::string(static_cast<const char*>(sqlite3_column_blob(s, 3)),
                                     size_t(sqlite3_column_bytes(s, 3))));
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return tiles;
}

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

// What each place should hold: the project's own file at its zoom (nothing for a hole), and
// at the zoom below the parent the plain MBTiles of the same request holds.
std::map<std::string, std::string> Expected(const TestProject& p, const std::string& plain) {
  std::map<std::string, std::string> want = PlainTiles(plain);
  for (const Place& place : Places(p, 1))
    want[place.Key()] = Hole(place.x, place.ySouth) ? "none" : Md5(ReadWholeFile(p.TilePath(place.x, place.ySouth)));
  return want;
}

struct TwoZooms {
  TempDir out;
  std::string plain, dedup, pmtiles;
  CombineResult plainResult, dedupResult, pmtilesResult;
  TwoZooms() {
    const TestProject& p = Project();
    plain = out.file("plain.mbtiles");
    dedup = out.file("dedup.mbtiles");
    pmtiles = out.file("set.pmtiles");
    CombineRequest q = Request(p, plain, OutputFormat::Mbtiles);
    q.MinZoom = p.Zoom - 1;
    q.PlainTiles = true;
    plainResult = RunCombine(q);
    q.PlainTiles = false;
    q.OutputPath = dedup;
    dedupResult = RunCombine(q);
    q.OutputPath = pmtiles;
    q.Format = OutputFormat::Pmtiles;
    pmtilesResult = RunCombine(q);
  }
};
const TwoZooms& Sets() {
  static const TwoZooms sets;
  return sets;
}

}  // namespace

// The ids of the format's own examples: zoom 0, then zoom 1 along the Hilbert curve, then
// the first of zoom 2; and the last tile of a zoom is one before the first of the next.
TEST(PmtilesFormat, TileIdsAlongTheHilbertCurve) {
  struct Case {
    int z;
    uint64_t x, y, id;
  } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {1, 0, 1, 2}, {1, 1, 1, 3}, {1, 1, 0, 4},
               {2, 0, 0, 5}, {3, 7, 0, 84}, {12, 3423, 1763, 19078479},
               {20, 0, 0, 366503875925}};
  for (const Case& c : cases)
    EXPECT_EQ(pmtiles::TileId(c.z, c.x, c.y), c.id) << c.z << "/" << c.x << "/" << c.y;
}

// A directory: count, id deltas, run lengths, lengths, offsets (0: right after the one
// before, else offset + 1), each a varint.
TEST(PmtilesFormat, DirectoryVarintsAndContiguousOffsets) {
  const std::vector<pmtiles::Entry> entries = {
      {5, 0, 300, 1}, {6, 300, 10, 3}, {200, 0, 300, 1}};
  const std::string bytes = pmtiles::SerializeDirectory(entries);
  const std::string want = std::string("\x03") + "\x05\x01\xc2\x01" + "\x01\x03\x01" +
                           "\xac\x02\x0a\xac\x02" + std::string("\x01\x00\x01", 3);
  EXPECT_EQ(bytes, want);
  // Many entries: leaves, and a root that ends within the first 16 KiB.
  std::vector<pmtiles::Entry> many;
  // Ids, lengths and offsets that do not repeat, so that gzip cannot make them small.
  uint64_t seed = 12345, id = 0;
  for (uint64_t i = 0; i < 400000; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    id += 1 + (seed >> 60);
    many.push_back({id, (seed >> 20) & 0xffffffffff, uint32_t(1000 + ((seed >> 8) & 0xfff)), 1});
  }
  const pmtiles::Directories d = pmtiles::BuildDirectories(many);
  EXPECT_GT(d.LeafCount, 1u);
  EXPECT_LE(pmtiles::kHeaderSize + d.Root.size(), pmtiles::kRootLimit);
}

// The reference reader finds every tile of both zooms, byte for byte, at its z/x/y, and
// nothing where the project has a hole; its header and metadata say what the set is.
TEST(Pmtiles, ReferenceReaderReadsEveryTile) {
  const TestProject& p = Project();
  const TwoZooms& sets = Sets();
  ASSERT_EQ(sets.plainResult.Status, CombineStatus::Done) << sets.plainResult.Message;
  ASSERT_EQ(sets.pmtilesResult.Status, CombineStatus::Done) << sets.pmtilesResult.Message;
  const std::vector<Place> places = Places(p, 2);
  const ReaderOutput read = RunReader("pmtiles_read.mjs", sets.pmtiles, places);
  const std::map<std::string, std::string> want = Expected(p, sets.plain);
  int tiles = 0;
  for (const Place& place : places) {
    const auto w = want.find(place.Key());
    const std::string expected = w == want.end() ? "none" : w->second;
    EXPECT_EQ(read.tiles.count(place.Key()) ? read.tiles.at(place.Key()) : "(not read)", expected)
        << place.Key();
    tiles += expected != "none";
  }
  // 12 places less two holes, and the 4 parents.
  EXPECT_EQ(tiles, 14);

  const QJsonObject h = Json(read.other.count("header") ? read.other.at("header") : "{}");
  EXPECT_EQ(h["specVersion"].toInt(), 3);
  EXPECT_EQ(h["minZoom"].toInt(), p.Zoom - 1);
  EXPECT_EQ(h["maxZoom"].toInt(), p.Zoom);
  EXPECT_EQ(h["tileType"].toInt(), 3);  // JPEG
  EXPECT_EQ(h["internalCompression"].toInt(), 2);
  EXPECT_EQ(h["tileCompression"].toInt(), 1);
  EXPECT_TRUE(h["clustered"].toBool());
  EXPECT_EQ(h["numAddressedTiles"].toInt(), tiles);
  const ListEdges nw = EdgesFromList(p.Names.ListPath(), p.Range.MinX, p.Range.MaxY);
  const ListEdges se = EdgesFromList(p.Names.ListPath(), p.Range.MaxX, p.Range.MinY);
  EXPECT_NEAR(h["minLon"].toDouble(), nw.West, 1e-7);
  EXPECT_NEAR(h["maxLat"].toDouble(), nw.North, 1e-7);
  EXPECT_NEAR(h["maxLon"].toDouble(), se.East, 1e-7);
  EXPECT_NEAR(h["minLat"].toDouble(), se.South, 1e-7);

  const QJsonObject m = Json(read.other.count("metadata") ? read.other.at("metadata") : "{}");
  EXPECT_EQ(m["name"].toString(), "Readers");
  EXPECT_EQ(m["format"].toString(), "jpg");
  EXPECT_EQ(m["minzoom"].toInt(), p.Zoom - 1);
  EXPECT_EQ(m["maxzoom"].toInt(), p.Zoom);
  ASSERT_EQ(m["bounds"].toArray().size(), 4);
  EXPECT_NEAR(m["bounds"].toArray()[0].toDouble(), nw.West, 1e-9);
  EXPECT_NEAR(m["bounds"].toArray()[3].toDouble(), nw.North, 1e-9);
  EXPECT_EQ(m["center"].toArray().size(), 3);
  EXPECT_NE(sets.pmtilesResult.Message.find(" 張圖塊，"), std::string::npos) << sets.pmtilesResult.Message;
}

// The deduplicated MBTiles: its tables, and Mapbox's reader and GDAL read every tile of both
// zooms as the plain layout has it.
TEST(DedupMbtiles, ForeignReadersReadEveryTile) {
  const TestProject& p = Project();
  const TwoZooms& sets = Sets();
  ASSERT_EQ(sets.dedupResult.Status, CombineStatus::Done) << sets.dedupResult.Message;
  EXPECT_EQ(SqlText(sets.dedup, "SELECT type || ' ' || name FROM sqlite_master WHERE name IN"
                                " ('map', 'images', 'tiles') ORDER BY name"),
            "table images;table map;view tiles;");
  EXPECT_EQ(SqlText(sets.dedup, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), "0;");
  const std::string tiles = SqlText(sets.dedup, "SELECT COUNT(*) FROM map");
  const std::string pictures = SqlText(sets.dedup, "SELECT COUNT(*) FROM images");
  EXPECT_NE(sets.dedupResult.Message.find(texts::Stored(std::stoll(tiles), std::stoll(pictures))),
            std::string::npos)
      << sets.dedupResult.Message;

  const std::vector<Place> places = Places(p, 2);
  const ReaderOutput read = RunReader("mbtiles_read.cjs", sets.dedup, places);
  const std::map<std::string, std::string> want = Expected(p, sets.plain);
  for (const Place& place : places) {
    const auto w = want.find(place.Key());
    EXPECT_EQ(read.tiles.count(place.Key()) ? read.tiles.at(place.Key()) : "(not read)",
              w == want.end() ? "none" : w->second)
        << place.Key();
  }
  const QJsonObject info = Json(read.other.count("info") ? read.other.at("info") : "{}");
  EXPECT_EQ(info["minzoom"].toInt(), p.Zoom - 1);
  EXPECT_EQ(info["maxzoom"].toInt(), p.Zoom);

  // GDAL, zoom by zoom: the same pixels from either layout, and at the project's zoom the
  // project's own tiles.
  for (int z : {p.Zoom, p.Zoom - 1}) {
    SCOPED_TRACE(z);
    const std::string option = "ZOOM_LEVEL=" + std::to_string(z);
    const char* options[] = {option.c_str(), nullptr};
    GDALDatasetUniquePtr a(GDALDataset::Open(sets.dedup.c_str(), GDAL_OF_RASTER, nullptr, options));
    GDALDatasetUniquePtr b(GDALDataset::Open(sets.plain.c_str(), GDAL_OF_RASTER, nullptr, options));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->GetRasterXSize(), b->GetRasterXSize());
    ASSERT_EQ(a->GetRasterYSize(), b->GetRasterYSize());
    const int w = a->GetRasterXSize(), h = a->GetRasterYSize();
    EXPECT_EQ(ReadRgb(a.get(), 0, 0, w, h), ReadRgb(b.get(), 0, 0, w, h));
    if (z == p.Zoom) {
      // The north-west tile of the project, decoded here.
      EXPECT_EQ(ReadRgb(a.get(), 0, 0, 256, 256), DecodedTile(p.TilePath(p.Range.MinX, p.Range.MaxY)));
    }
  }
}

// A coastal project: most tiles are the same open sea, byte for byte as tile servers send
// it (here the north-west tile copied over three of every four places). The set that keeps
// each picture once is smaller than the plain one by about the share of repeated pictures.
TEST(DedupMbtiles, SeaTilesStoredOnce) {
  TempDir dir;
  const TestProject p = MakeProject(dir.path(), "Coast.vexa", {24, 31, 14, 19}, 5);
  const std::string sea = ReadWholeFile(p.TilePath(24, 19));
  int copies = 0;
  for (int x = 24; x <= 31; ++x)
    for (int y = 14; y <= 19; ++y)
      if ((x + y) % 4 != 0 && !(x == 24 && y == 19)) {
        WriteWholeFile(p.TilePath(x, y), sea);
        ++copies;
      }
  const std::string plain = dir.file("plain.mbtiles"), dedup = dir.file("dedup.mbtiles");
  CombineRequest q = Request(p, plain, OutputFormat::Mbtiles);
  q.PlainTiles = true;
  ASSERT_EQ(RunCombine(q).Status, CombineStatus::Done);
  q.PlainTiles = false;
  q.OutputPath = dedup;
  const CombineResult r = RunCombine(q);
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  const long long tiles = std::stoll(SqlText(dedup, "SELECT COUNT(*) FROM map"));
  const long long pictures = std::stoll(SqlText(dedup, "SELECT COUNT(*) FROM images"));
  const auto plainSize = std::filesystem::file_size(plain), dedupSize = std::filesystem::file_size(dedup);
  std::cout << "coastal project: " << tiles << " tiles, " << pictures
            << " distinct pictures; plain MBTiles " << plainSize << " bytes, deduplicated "
            << dedupSize << " bytes\n";
  EXPECT_EQ(tiles, 48);
  EXPECT_EQ(pictures, 48 - copies);
  EXPECT_LT(double(dedupSize), double(plainSize) * (double(pictures) / double(tiles) + 0.15));
  EXPECT_NE(r.Message.find(texts::Stored(tiles, pictures)), std::string::npos) << r.Message;
  // Both hold the same tiles.
  EXPECT_EQ(PlainTiles(plain).size(), size_t(tiles));
}

namespace {

// A project of 40 x 35 tiles at zoom 10, each the rendered picture with bytes of its own
// after the picture's end (which decoders ignore) up to size bytes: distinct tiles.
TestProject PaddedProject(const std::string& folder, size_t size) {
  TestProject p = MakeLinkedProject(folder, "Pages.vexa", {520, 559, 660, 694}, 10);
  const std::string picture = ReadWholeFile(p.TilePath(520, 694));
  for (int x = p.Range.MinX; x <= p.Range.MaxX; ++x)
    for (int y = p.Range.MinY; y <= p.Range.MaxY; ++y) {
      std::string bytes = picture + std::to_string(x) + "_" + std::to_string(y);
      for (size_t i = 0; bytes.size() < size; ++i) bytes += char('a' + (x * 7 + y * 13 + int(i)) % 26);
      unlink(p.TilePath(x, y).c_str());  // a link to the first: the file itself is replaced
      WriteWholeFile(p.TilePath(x, y), bytes);
    }
  return p;
}

std::multiset<std::string> Md5s(const std::string& path, const std::string& sql) {
  std::multiset<std::string> found;
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK)
    while (sqlite3_step(s) == SQLITE_ROW)
      found.insert(Md5(std::string(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                                   size_t(sqlite3_column_bytes(s, 0)))));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return found;
}

}  // namespace

// Tiles of a few KB fill 64 KiB pages far better than SQLite's 4 KiB ones; the MBTiles and
// the OsmAnd and RMaps files are written so, and every reader reads every tile as it was.
// Larger tiles and small sets keep 4 KiB pages.
TEST(TileSetPages, SmallTilesGoInLargePagesAndEveryReaderReadsThem) {
  TempDir dir;
  const TestProject p = PaddedProject(dir.path(), 6500);  // 1,400 tiles, 8.7 MiB: no small set
  std::multiset<std::string> files;
  std::map<std::string, std::string> want;
  const std::vector<Place> places = Places(p, 1);
  for (const Place& place : places) {
    files.insert(Md5(ReadWholeFile(p.TilePath(place.x, place.ySouth))));
    want[place.Key()] = Md5(ReadWholeFile(p.TilePath(place.x, place.ySouth)));
  }
  const std::string mbtiles = dir.file("pages.mbtiles"), osmand = dir.file("pages.sqlitedb"),
                    rmaps = dir.file("pages-rmaps.sqlitedb");
  const struct {
    const std::string& path;
    OutputFormat format;
    const char* images;
  } outputs[] = {{mbtiles, OutputFormat::Mbtiles, "SELECT tile_data FROM tiles"},
                 {osmand, OutputFormat::OsmandSqlite, "SELECT image FROM tiles"},
                 {rmaps, OutputFormat::RmapsSqlite, "SELECT image FROM tiles"}};
  for (const auto& o : outputs) {
    SCOPED_TRACE(FormatName(o.format));
    const CombineResult r = RunCombine(Request(p, o.path, o.format));
    ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
    EXPECT_EQ(SqlText(o.path, "PRAGMA page_size"), "65536;");
    EXPECT_EQ(SqlText(o.path, "PRAGMA integrity_check"), "ok;");
    EXPECT_EQ(Md5s(o.path, o.images), files);
  }

  // Mapbox's reader, place by place.
  const ReaderOutput read = RunReader("mbtiles_read.cjs", mbtiles, places);
  for (const Place& place : places)
    EXPECT_EQ(read.tiles.count(place.Key()) ? read.tiles.at(place.Key()) : "(not read)", want.at(place.Key()))
        << place.Key();
  // GDAL's MBTiles driver: the whole zoom, its north-west tile as decoded here.
  GDALDatasetUniquePtr ds(GDALDataset::Open(mbtiles.c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(ds);
  EXPECT_EQ(ds->GetRasterXSize(), 40 * 256);
  EXPECT_EQ(ds->GetRasterYSize(), 35 * 256);
  EXPECT_EQ(ReadRgb(ds.get(), 0, 0, 256, 256), DecodedTile(p.TilePath(p.Range.MinX, p.Range.MaxY)));

  // A small set keeps SQLite's pages: every table and index takes at least one.
  EXPECT_EQ(SqlText(Sets().dedup, "PRAGMA page_size"), "4096;");
}

TEST(TileSetPages, LargeTilesKeepSmallPages) {
  TempDir dir;
  const TestProject p = PaddedProject(dir.path(), 12000);  // 1,400 tiles, 16 MiB
  const std::string mbtiles = dir.file("large.mbtiles");
  const CombineResult r = RunCombine(Request(p, mbtiles, OutputFormat::Mbtiles));
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  EXPECT_EQ(SqlText(mbtiles, "PRAGMA page_size"), "4096;");
  EXPECT_EQ(SqlText(mbtiles, "SELECT COUNT(*) FROM tiles"), "1400;");
}

// The .map beside a GeoTIFF, read by GDAL's OziExplorer driver through gdalinfo: its
// corners within a pixel of the GeoTIFF's, both in degrees.
TEST(OziMap, GdalinfoCornersMatchTheGeoTiff) {
  const TestProject& p = Project();
  for (OutputFormat f : {OutputFormat::GeoTiff, OutputFormat::Png}) {
    SCOPED_TRACE(FormatName(f));
    TempDir out;
    const std::string path = out.file(std::string("Readers") + FormatExtension(f));
    CombineRequest q = Request(p, path, f);
    q.OziMap = true;
    const CombineResult r = RunCombine(q);
    ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
    const std::string map = out.file("Readers.map");
    ASSERT_TRUE(std::filesystem::exists(map));
    const std::string text = ReadWholeFile(map);
    EXPECT_EQ(text.rfind("OziExplorer Map Data File Version 2.2\r\n", 0), 0u);
    EXPECT_NE(text.find("\r\nReaders" + std::string(FormatExtension(f)) + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("Map Projection,Mercator,"), std::string::npos);
    EXPECT_NE(text.find("MMPNUM,4"), std::string::npos);

    const QJsonObject ozi = Json(CommandOutput("gdalinfo -json '" + map + "' 2>/dev/null"));
    const QJsonObject tif = Json(CommandOutput("gdalinfo -json '" + path + "' 2>/dev/null"));
    EXPECT_EQ(ozi["driverShortName"].toString(), "MAP");
    const QJsonArray a = ozi["wgs84Extent"].toObject()["coordinates"].toArray()[0].toArray();
    const QJsonArray b = tif["wgs84Extent"].toObject()["coordinates"].toArray()[0].toArray();
    ASSERT_EQ(a.size(), 5);
    ASSERT_EQ(b.size(), 5);
    // A pixel at zoom 5 is 360 / 8192 degrees of longitude and less of latitude.
    const double pixel = 360.0 / (256 << p.Zoom);
    for (int i = 0; i < 5; ++i)
      for (int k = 0; k < 2; ++k)
        EXPECT_NEAR(a[i].toArray()[k].toDouble(), b[i].toArray()[k].toDouble(), pixel)
            << "corner " << i;
  }
}
