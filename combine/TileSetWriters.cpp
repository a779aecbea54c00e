#include "combine/CombineTexts.h"
#include "warp/GdalSupport.h"
#include "combine/Georef.h"
#include "combine/TileDatabase.h"
#include "combine/Writers.h"
#include "tiles/Tile.h"

#include <cpl_string.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

namespace quorvane {

namespace {

std::string Quoted(const std::string& name) {
  std::string q = "\"";
  for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// A text as an SQL string literal.
std::string Literal(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

// The tables of the SQLite layout that BigPlanet began and RMaps, Locus and OsmAnd read:
// tiles(x, y, z, s, image) with rows counted from the north and s always 0, and info.
bool CreateXyzsTables(Database& db, const std::string& info) {
  return db.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                 "CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB,"
                 " PRIMARY KEY (x, y, z, s));" +
                 info + "BEGIN;");
}

Result<WriteOutcome> Finish(const WriteJob& job, Database& db,
                            const Result<PyramidOutcome>& tiles, const std::string& sql) {
  if (!tiles) return tiles.error();
  if (tiles->Outcome.Status != WriteStatus::Written) return tiles->Outcome;
  if (!db.Exec(sql + "COMMIT;")) return FailedOrStopped(job, db);
  return tiles->Outcome;
}

}  // namespace

std::string GeoPackageTable(const std::string& name) {
  // GeoPackage keeps "gpkg_" for its own tables, SQLite "sqlite_" and R*Tree indexes
  // "rtree_", in any case; GDAL's own tables would clash with such a name.
  const auto begins = [&](const char* prefix) {
    return strncasecmp(name.c_str(), prefix, std::strlen(prefix)) == 0;
  };
  if (name.empty()) return "tiles";
  if (begins("gpkg") || begins("sqlite") || begins("rtree")) return "tiles_" + name;
  return name;
}

// OsmAnd: the zoom as it is (tilenumbering empty, not "BigPlanet"), rows from the north
// (inverted_y 0), spherical Web Mercator (ellipsoid 0); info's minzoom and maxzoom are
// zoom levels as they are. No url: the set is complete, OsmAnd fetches nothing.
Result<WriteOutcome> WriteOsmandSqlite(const WriteJob& job, const std::string& path) {
  Database db(path);
  db.SetPageSize(TileSetPageSize(job));
  if (!CreateXyzsTables(db, "CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER, url TEXT,"
                            " tilenumbering TEXT, ellipsoid INTEGER, inverted_y INTEGER,"
                            " timecolumn TEXT, expireminutes INTEGER, tilesize INTEGER);"))
    return Problem{db.Error()};
  const TileLayout layout{
      "INSERT INTO tiles (x, y, z, s, image) VALUES (?2, (1 << ?1) - 1 - ?3, ?1, 0, ?4)",
      "SELECT image FROM tiles WHERE x = ?2 AND y = (1 << ?1) - 1 - ?3 AND z = ?1 AND s = 0",
      ""};
  const Result<PyramidOutcome> tiles = WriteTilePyramid(job, db, layout);
  return Finish(job, db, tiles,
                "INSERT INTO info VALUES (" + std::to_string(job.MinZoom) + ", " +
                    std::to_string(job.Project.Zoom()) + ", '', '', 0, 0, 'no', 0, " +
                    std::to_string(job.Side) + ");");
}

// RMaps and Locus (BigPlanet numbering): z is 17 minus the zoom level (negative beyond 17),
// rows from the north; info holds the smallest and largest z stored, in the same numbers.
Result<WriteOutcome> WriteRmapsSqlite(const WriteJob& job, const std::string& path) {
  Database db(path);
  db.SetPageSize(TileSetPageSize(job));
  if (!CreateXyzsTables(db, "CREATE TABLE info (maxzoom INTEGER, minzoom INTEGER);"))
    return Problem{db.Error()};
  const TileLayout layout{
      "INSERT INTO tiles (x, y, z, s, image) VALUES (?2, (1 << ?1) - 1 - ?3, 17 - ?1, 0, ?4)",
      "SELECT image FROM tiles WHERE x = ?2 AND y = (1 << ?1) - 1 - ?3 AND z = 17 - ?1"
      " AND s = 0",
      ""};
  const Result<PyramidOutcome> tiles = WriteTilePyramid(job, db, layout);
  return Finish(job, db, tiles,
                "INSERT INTO info (maxzoom, minzoom) SELECT MAX(z), MIN(z) FROM tiles;");
}

// GDAL's GPKG driver makes the container: the tile matrix set of GoogleMapsCompatible with
// every level from 0 to the project's zoom, the raster's extent and EPSG:3857. It takes
// only pixels, which it would encode again; so the tiles go into its tile table as they
// are, through SQLite, with rows counted from the north as the tile matrix counts them.
namespace {

// A grid other than Web Mercator kept as its own tile matrix set: GDAL makes the container
// (the system's gpkg_spatial_ref_sys row, the contents, the tables and their checks) for a
// raster of the tiles in the grid's system; then the set's extent becomes the top level's
// whole matrix and each level written gets its row, as the grid defines it, before the
// tiles go in as they are with rows counted from the top of their level's matrix.
Result<WriteOutcome> WriteGridGeoPackage(const WriteJob& job, const std::string& path) {
  const TileMatrixSet& grid = job.Project.Grid;
  const int zoom = job.Project.Zoom();
  const Frame frame = job.PictureFrame();
  const std::string table = GeoPackageTable(job.TileSetName());
  {
    GdalErrorTrap trap;
    CPLStringList options;
    options.SetNameValue("TILING_SCHEME", "CUSTOM");
    options.SetNameValue("BLOCKSIZE", std::to_string(job.Side).c_str());
    options.SetNameValue("RASTER_TABLE", table.c_str());
    options.SetNameValue("RASTER_IDENTIFIER", table.c_str());
    const std::string owner = SourceAttribution(job.Project);
    if (!owner.empty()) options.SetNameValue("RASTER_DESCRIPTION", owner.c_str());
    OGRSpatialReference srs;
    if (!GridSpatialRef(grid, srs)) return Problem{texts::GridCrsUnknown(GridLabel(grid))};
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    GDALDataset* ds = driver ? driver->Create(path.c_str(), int(frame.Width),
                                              int(frame.Height), 4, GDT_Byte, options.List())
                             : nullptr;
    if (!ds) return Problem{trap.Message("GPKG")};
    double transform[6];
    std::copy(std::begin(frame.Transform), std::end(frame.Transform), transform);
    // The system first: GDAL registers the raster with it when the place is set.
    const bool placed = ds->SetSpatialRef(&srs) == CE_None &&
                        ds->SetGeoTransform(transform) == CE_None;
    GDALClose(ds);
    if (!placed || trap.Failed()) return Problem{trap.Message("GeoPackage")};
  }
  Database db(path);
  if (!db.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"))
    return Problem{db.Error()};
  const TileMatrix top = grid.Level(zoom);
  // Every level's tiles are job.Side pixels; a level's pixel is its tile's span over that.
  const auto pixel = [&](const TileMatrix& m, bool x) {
    if (job.Side == (x ? m.TileWidth : m.TileHeight)) return m.CellSize;
    return (x ? m.TileSpanX() : m.TileSpanY()) / job.Side;
  };
  // The contents: the tiles of every level written (a lower project may reach further).
  GridBox all = grid.TileBox(Tile{zoom, job.Range.MinX, job.Range.MaxY});
  const auto extend = [&](const TileRange& r, int z) {
    if (r.Count() == 0) return;
    const GridBox nw = grid.TileBox(Tile{z, r.MinX, r.MaxY}), se = grid.TileBox(Tile{z, r.MaxX, r.MinY});
    all = {std::min(all.MinX, nw.MinX), std::min(all.MinY, se.MinY), std::max(all.MaxX, se.MaxX),
           std::max(all.MaxY, nw.MaxY)};
  };
  extend(ClipToLevel(grid, job.Range, zoom), zoom);
  if (job.Lower)
    for (const CombineProject& p : *job.Lower)
      if (p.Zoom() >= job.MinZoom) extend(ClipToLevel(grid, p.Range(), p.Zoom()), p.Zoom());
  {
    Stmt set = db.Prepare("UPDATE gpkg_tile_matrix_set SET min_x = ?1, min_y = ?2, max_x = ?3,"
                          " max_y = ?4 WHERE table_name = ?5");
    Stmt contents = db.Prepare("UPDATE gpkg_contents SET min_x = ?1, min_y = ?2, max_x = ?3,"
                               " max_y = ?4 WHERE table_name = ?5");
    const double box[2][4] = {{top.Left, top.Bottom(), top.Right(), top.Top},
                              {all.MinX, all.MinY, all.MaxX, all.MaxY}};
    sqlite3_stmt* const updates[2] = {set.get(), contents.get()};
    for (int k = 0; k < 2 && db.Ok(); ++k) {
      for (int i = 0; i < 4; ++i) sqlite3_bind_double(updates[k], i + 1, box[k][i]);
      sqlite3_bind_text(updates[k], 5, table.c_str(), -1, SQLITE_TRANSIENT);
      db.Done(sqlite3_step(updates[k]));
    }
  }
  if (!db.Exec("DELETE FROM gpkg_tile_matrix WHERE table_name = " + Literal(table) + ";"))
    return Problem{db.Error()};
  {
    Stmt level = db.Prepare("INSERT INTO gpkg_tile_matrix (table_name, zoom_level, matrix_width,"
                            " matrix_height, tile_width, tile_height, pixel_x_size, pixel_y_size)"
                            " VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7)");
    for (int z = job.MinZoom; z <= zoom && db.Ok(); ++z) {
      const TileMatrix m = grid.Level(z);
      sqlite3_bind_text(level.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(level.get(), 2, z);
      sqlite3_bind_int64(level.get(), 3, m.MatrixWidth);
      sqlite3_bind_int64(level.get(), 4, m.MatrixHeight);
      sqlite3_bind_int(level.get(), 5, job.Side);
      sqlite3_bind_double(level.get(), 6, pixel(m, true));
      sqlite3_bind_double(level.get(), 7, pixel(m, false));
      db.Done(sqlite3_step(level.get()));
      sqlite3_reset(level.get());
    }
  }
  if (!db.Ok()) return Problem{db.Error()};
  // Levels whose pixels are not each half the one below's (a lower project of a grid whose
  // levels are not a quadtree) are allowed by the GeoPackage extension that says so.
  bool otherIntervals = false;
  for (int z = job.MinZoom; z < zoom; ++z)
    otherIntervals = otherIntervals || std::abs(pixel(grid.Level(z), true) -
                                                2 * pixel(grid.Level(z + 1), true)) >
                                           1e-9 * pixel(grid.Level(z), true);
  if (otherIntervals &&
      !db.Exec("CREATE TABLE IF NOT EXISTS gpkg_extensions (table_name TEXT, column_name TEXT,"
               " extension_name TEXT NOT NULL, definition TEXT NOT NULL, scope TEXT NOT NULL,"
               " CONSTRAINT ge_tce UNIQUE (table_name, column_name, extension_name));"
               "INSERT INTO gpkg_extensions VALUES (" + Literal(table) + ", 'tile_data',"
               " 'gpkg_zoom_other', 'http://www.opengis.net/doc/IS/geopackage/1.2',"
               " 'read-write');"))
    return Problem{db.Error()};
  const std::string t = Quoted(table);
  const std::string row = "(SELECT matrix_height FROM gpkg_tile_matrix WHERE table_name = " +
                          Literal(table) + " AND zoom_level = ?1) - 1 - ?3";
  const TileLayout layout{
      "INSERT INTO " + t + " (zoom_level, tile_column, tile_row, tile_data) VALUES (?1, ?2, " +
          row + ", ?4)",
      "SELECT tile_data FROM " + t + " WHERE zoom_level = ?1 AND tile_column = ?2 AND tile_row = " + row,
      ""};
  return Finish(job, db, WriteTilePyramid(job, db, layout), "");
}

}  // namespace

Result<WriteOutcome> WriteGeoPackage(const WriteJob& job, const std::string& path) {
  InitGdal();
  if (!job.Project.Grid.IsWebMercator()) return WriteGridGeoPackage(job, path);
  const int zoom = job.Project.Zoom();
  const TileRange r = ClipToGrid(job.Range, zoom);
  // At 256 pixels a tile, as the tiling scheme has it, GDAL picks the project's zoom.
  const Frame frame = FrameOf(r, zoom, 256);
  const std::string table = GeoPackageTable(job.TileSetName());
  {
    GdalErrorTrap trap;
    CPLStringList options;
    options.SetNameValue("TILING_SCHEME", "GoogleMapsCompatible");
    options.SetNameValue("RASTER_TABLE", table.c_str());
    options.SetNameValue("RASTER_IDENTIFIER", table.c_str());
    // gpkg_contents' description: whose the pictures are, as the project's source says.
    const std::string owner = SourceAttribution(job.Project);
    if (!owner.empty()) options.SetNameValue("RASTER_DESCRIPTION", owner.c_str());
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    GDALDataset* ds = driver ? driver->Create(path.c_str(), int(frame.Width),
                                              int(frame.Height), 4, GDT_Byte, options.List())
                             : nullptr;
    if (!ds) return Problem{trap.Message("GPKG")};
    OGRSpatialReference srs;
    srs.importFromEPSG(3857);
    double transform[6];
    std::copy(std::begin(frame.Transform), std::end(frame.Transform), transform);
    const bool placed = ds->SetGeoTransform(transform) == CE_None &&
                        ds->SetSpatialRef(&srs) == CE_None;
    GDALClose(ds);
    if (!placed || trap.Failed()) return Problem{trap.Message("GeoPackage")};
  }
  Database db(path);
  if (!db.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"))
    return Problem{db.Error()};
  const std::string t = Quoted(table);
  const TileLayout layout{
      "INSERT INTO " + t +
          " (zoom_level, tile_column, tile_row, tile_data) VALUES (?1, ?2, (1 << ?1) - 1 - ?3, ?4)",
      "SELECT tile_data FROM " + t +
          " WHERE zoom_level = ?1 AND tile_column = ?2 AND tile_row = (1 << ?1) - 1 - ?3",
      ""};
  const Result<PyramidOutcome> tiles = WriteTilePyramid(job, db, layout);
  // Tiles of another side: the same matrices, each tile that many pixels.
  const std::string side = std::to_string(job.Side);
  std::string sql = job.Side == 256 ? ""
                                    : "UPDATE gpkg_tile_matrix SET tile_width = " + side +
                                          ", tile_height = " + side + ", pixel_x_size = pixel_x_size * 256.0 / " +
                                          side + ", pixel_y_size = pixel_y_size * 256.0 / " + side + ";";
  // Projects of lower zooms may reach beyond the top one's rectangle: the contents' extent
  // holds them all.
  if (job.Lower && !job.Lower->empty()) {
    const Edges all = job.AllEdges();
    const auto metres = [&](double lon, double lat, double* x, double* y) {
      *x = lon * 20037508.342789244 / 180.0;
      *y = std::log(std::tan((90.0 + lat) * M_PI / 360.0)) * 6378137.0;
    };
    double minX, minY, maxX, maxY;
    metres(all.West, std::max(all.South, -85.0511287798066), &minX, &minY);
    metres(all.East, std::min(all.North, 85.0511287798066), &maxX, &maxY);
    char buf[256];
    std::snprintf(buf, sizeof buf, "min_x = %.10f, min_y = %.10f, max_x = %.10f, max_y = %.10f",
                  minX, minY, maxX, maxY);
    sql += "UPDATE gpkg_contents SET " + std::string(buf) + " WHERE table_name = " +
           Literal(table) + ";";
  }
  return Finish(job, db, tiles, sql);
}

}  // namespace quorvane
