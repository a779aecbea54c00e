/*
 * Builds the deduplicated MBTiles layout in a database: BeginDedupTiles registers a hashing
 * function on the connection and creates tables, view and insert trigger, and returns the
 * statements for storing tiles. EndDedupTiles removes the trigger once writing is over.
 * CountStored reports places and distinct pictures.
 */
#include "combine/DedupTiles.h"

#include <QCryptographicHash>

namespace quorvane {

std::string TileHash(const std::string& bytes) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256);
  // SHA-256 gives 32 bytes; the first 16 become 32 hex characters.
  return digest.left(16).toHex().toStdString();
}

namespace {

void HashFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  const void* data = sqlite3_value_blob(argv[0]);
  const int size = sqlite3_value_bytes(argv[0]);
  // A NULL blob reads as a null pointer with size 0, so it is hashed as empty bytes.
  const std::string hash =
      TileHash(std::string(data ? static_cast<const char*>(data) : "", size_t(size)));
  // SQLITE_TRANSIENT makes SQLite copy the text, since hash goes out of scope on return.
  sqlite3_result_text(context, hash.c_str(), int(hash.size()), SQLITE_TRANSIENT);
}

}  // namespace

TileLayout BeginDedupTiles(Database& db) {
  // The trigger calls this function by name, so if registering it fails, the failure is reported
  // through db.Done.
  if (db.Ok() &&
      sqlite3_create_function(db.Handle(), "quorvane_tile_hash", 1,
                              SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                              HashFunction, nullptr, nullptr) != SQLITE_OK)
    db.Done(SQLITE_ERROR);
  // The map row is inserted first and its hash read back by rowid, so that each picture is
  // hashed once.
  db.Exec(
      "CREATE TABLE map (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER,"
      " tile_id TEXT);"
      "CREATE TABLE images (tile_data BLOB, tile_id TEXT);"
      "CREATE UNIQUE INDEX images_id ON images (tile_id);"
      "CREATE VIEW tiles AS SELECT map.zoom_level AS zoom_level,"
      " map.tile_column AS tile_column, map.tile_row AS tile_row,"
      " images.tile_data AS tile_data FROM map JOIN images ON images.tile_id = map.tile_id;"
      "CREATE TRIGGER quorvane_tiles_insert INSTEAD OF INSERT ON tiles BEGIN"
      " INSERT INTO map VALUES (NEW.zoom_level, NEW.tile_column, NEW.tile_row,"
      " quorvane_tile_hash(NEW.tile_data));"
      " INSERT OR IGNORE INTO images SELECT NEW.tile_data, tile_id FROM map"
      " WHERE rowid = last_insert_rowid();"
      " END;");
  // The unique index on map is returned, not created here, so inserts run without it.
  return TileLayout{
      "INSERT INTO tiles VALUES (?1, ?2, ?3, ?4)",
      "SELECT tile_data FROM tiles WHERE zoom_level=?1 AND tile_column=?2 AND tile_row=?3",
      "CREATE UNIQUE INDEX map_index ON map (zoom_level, tile_column, tile_row);"};
}

bool EndDedupTiles(Database& db) { return db.Exec("DROP TRIGGER quorvane_tiles_insert;"); }

StoredCounts CountStored(Database& db) {
  StoredCounts counts;
  const auto count = [&](const char* sql) {
    Stmt s = db.Prepare(sql);
    long long n = 0;
    // A failed prepare or step gives 0.
    if (s && sqlite3_step(s.get()) == SQLITE_ROW) n = sqlite3_column_int64(s.get(), 0);
    return n;
  };
  counts.Tiles = count("SELECT COUNT(*) FROM map");
  // INSERT OR IGNORE with the unique images_id index keeps one row per hash, so this counts
  // distinct pictures while map counts every place.
  counts.Pictures = count("SELECT COUNT(*) FROM images");
  return counts;
}

}  // namespace quorvane
