#include "combine/DedupTiles.h"
#include "combine/Georef.h"
#include "combine/TileDatabase.h"
#include "combine/Writers.h"
#include "platform/PlainText.h"
#include "tiles/Tile.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace quorvane {

namespace {

std::string Number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

}  // namespace

// MBTiles rows count from the south like ours, so a row is stored under its own number.
// Blank and missing tiles are left out: a map program shows nothing there.
Result<WriteOutcome> WriteMbtiles(const WriteJob& job, const std::string& path) {
  Database db(path);
  db.SetPageSize(TileSetPageSize(job));
  // The file is a temporary one until renamed: no journal, no syncs.
  if (!db.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
               "PRAGMA application_id=0x4d504258;"
               "CREATE TABLE metadata (name TEXT, value TEXT);"))
    return Problem{db.Error()};
  // Identical pictures (sea, an empty land) once, unless the plain table is asked for.
  TileLayout layout{
      "INSERT INTO tiles VALUES (?1, ?2, ?3, ?4)",
      "SELECT tile_data FROM tiles WHERE zoom_level=?1 AND tile_column=?2 AND tile_row=?3",
      "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row);"};
  if (job.PlainTiles)
    db.Exec("CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER,"
            " tile_data BLOB);");
  else
    layout = BeginDedupTiles(db);
  if (!db.Exec("BEGIN;")) return Problem{db.Error()};
  const Result<PyramidOutcome> tiles = WriteTilePyramid(job, db, layout);
  if (!tiles) return tiles.error();
  if (tiles->Outcome.Status != WriteStatus::Written) return tiles->Outcome;

  const int zoom = job.Project.Zoom();
  const Edges e = job.AllEdges();
  const double south = std::max(e.South, -85.0511287798066), north = std::min(e.North, 85.0511287798066);
  const std::vector<std::pair<std::string, std::string>> metadata = {
      {"name", job.TileSetName()},
      {"format", tiles->Format},
      {"bounds", Number(e.West) + "," + Number(south) + "," + Number(e.East) + "," + Number(north)},
      {"center", Number(CentreLongitude(job, e)) + "," + Number((south + north) / 2) + "," +
                     std::to_string(zoom)},
      {"minzoom", std::to_string(job.MinZoom)},
      {"maxzoom", std::to_string(zoom)},
      {"type", "baselayer"},
      {"version", "1.1"},
      {"description", TileSetDescription(job)},
  };
  std::vector<std::pair<std::string, std::string>> all = metadata;
  // Viewers show the attribution as HTML: the plain text goes in escaped.
  if (const std::string owner = SourceAttribution(job.Project); !owner.empty())
    all.emplace_back("attribution", HtmlEscaped(owner));
  Stmt meta = db.Prepare("INSERT INTO metadata VALUES (?, ?)");
  for (const auto& [name, value] : all) {
    if (!db.Ok()) break;
    sqlite3_bind_text(meta.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(meta.get(), 2, value.c_str(), -1, SQLITE_TRANSIENT);
    db.Done(sqlite3_step(meta.get()));
    sqlite3_reset(meta.get());
  }
  meta.reset();
  WriteOutcome outcome = tiles->Outcome;
  if (!job.PlainTiles) {
    const StoredCounts stored = CountStored(db);
    outcome.Tiles = stored.Tiles;
    outcome.Pictures = stored.Pictures;
    EndDedupTiles(db);
  }
  if (!db.Exec("CREATE UNIQUE INDEX name ON metadata (name); COMMIT;"))
    return FailedOrStopped(job, db);
  return outcome;
}

}  // namespace quorvane
