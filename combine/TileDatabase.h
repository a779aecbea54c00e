#pragma once
#include "warp/Pixels.h"
#include "combine/Writers.h"
#include "tiles/TileRange.h"

#include <atomic>
#include <memory>
#include <sqlite3.h>
#include <string>

namespace quorvane {

struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

// A tile set's SQLite file, written through SQLite's C API. The first failure sticks: every
// later call does nothing, and Error() tells why.
class Database {
public:
  explicit Database(const std::string& path);
  bool Ok() const { return ok_; }
  std::string Error() const;
  sqlite3* Handle() const { return db_.get(); }
  bool Exec(const std::string& sql);
  // Before the first table is made.
  bool SetPageSize(int bytes);
  Stmt Prepare(const std::string& sql);
  bool Done(int rc);
  // Any statement of this connection ends with SQLITE_INTERRUPT (a failure, as any other)
  // soon after stop becomes true: a sort or an index over millions of rows is one step of
  // ours, with no other place to look at the stop. stop must outlive the connection.
  void StopWhen(const std::atomic<bool>& stop);

private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
  };
  std::unique_ptr<sqlite3, Closer> db_;
  bool ok_ = false;
};

// The page size a tile set's SQLite file is written with (PRAGMA page_size, before its
// first table), from a sample of the project's own tile files: 64 KiB for tiles of a few
// KB in a set of at least 4 MiB, else SQLite's 4 KiB.
int TileSetPageSize(const WriteJob& job);

// Where a tile set keeps its tiles. Each statement takes ?1 the zoom level, ?2 the column
// and ?3 the row counted from the south as the project's tile names count it (and ?4 the
// bytes, for Insert), and turns them into the layout's own numbers itself.
struct TileLayout {
  std::string Insert;  // adds one tile
  std::string Select;  // one column: the bytes of a tile
  std::string Index;   // run once the project's tiles are in ("" for none)
  // A parent that shows nothing somewhere (outside the project, a missing child) is a PNG
  // with those pixels clear, even among JPEG tiles, as GDAL's PNG_JPEG tiles are; a full
  // one keeps the tiles' own format. Off only where the reader takes JPEG alone.
  bool HolesAsPng = true;
};

// What WriteTilePyramid stored, when it did not fail.
struct PyramidOutcome {
  WriteOutcome Outcome;
  // "jpg" or "png", from the first tile stored (the project's own tiles); "" when none was.
  // Parents that are not full are PNG among them (HolesAsPng).
  std::string Format;
};

// The project's tiles as they are (blank and missing ones left out, a file no tile can come
// from counted as unreadable), then each lower level down to job.MinZoom made from the one
// above, a row of parents at a time. Progress goes from..to of the whole work. db's
// statements stop with the job from then on (StopWhen).
Result<PyramidOutcome> WriteTilePyramid(const WriteJob& job, Database& db,
                                        const TileLayout& layout, double from = 0, double to = 1);

// The bytes of one tile through a statement of one column that takes ?1 the zoom, ?2 the
// column, ?3 the row; "" when there is none. The statement is reset for the next.
std::string SelectTileBytes(sqlite3_stmt* select, int z, long long x, long long y);

// What a writer returns when a statement of its tile set failed: stopped when the job was
// (the stop ends statements, StopWhen), else the database's reason.
Result<WriteOutcome> FailedOrStopped(const WriteJob& job, Database& db);

// A picture in memory encoded by GDAL's PNG (with alpha) or JPEG driver; "" on failure.
std::string EncodePicture(const Pixels& p, int width, int height, bool png, int quality);
bool IsPng(const std::string& bytes);

}  // namespace quorvane
