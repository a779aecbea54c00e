#include "facts/TileFactsStore.h"

#include "platform/Errors.h"
#include "platform/HttpDate.h"
#include "tiles/TileFileRead.h"
#include "platform/Paths.h"
#include "platform/RequestPacer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <functional>
#include <sqlite3.h>
#include <sys/stat.h>

namespace quorvane {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS tiles(x INTEGER NOT NULL, y INTEGER NOT NULL, etag TEXT,"
    " last_modified INTEGER, fetched INTEGER NOT NULL, size INTEGER NOT NULL, hash BLOB,"
    " PRIMARY KEY(x, y)) WITHOUT ROWID;";

enum Statement { kGet, kPut, kRemove, kCount, kPage, kWithin, kMeta, kSetMeta };

// SQLite's words, but a full disk said as such: SQLite calls a write the full disk refused
// "disk I/O error", which sends the user looking for a broken disk.
std::string Words(sqlite3* db) {
  if (!db) return "out of memory";
  const int code = sqlite3_errcode(db) & 0xff;
  if (code == SQLITE_FULL || (code == SQLITE_IOERR && sqlite3_system_errno(db) == ENOSPC))
    return std::string("磁碟空間不足 (") + sqlite3_errmsg(db) + ")";
  return sqlite3_errmsg(db);
}

bool DiskFull(sqlite3* db) { return Words(db).rfind("磁碟空間不足", 0) == 0; }

// A row's values as far as they can be true; the rest as unknown. The file is a stranger's
// as much as ours (copied, edited, damaged): a date past year 9999 would be sent as
// nonsense, a megabyte ETag fails every request, a size no tile has matches no file.
TileFactsRow RowAt(sqlite3_stmt* s) {
  TileFactsRow r;
  r.X = sqlite3_column_int(s, 0);
  r.Y = sqlite3_column_int(s, 1);
  if (const auto* t = sqlite3_column_text(s, 2))
    r.Facts.ETag = BoundedETag(std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(s, 2))));
  const long long modified = sqlite3_column_int64(s, 3), fetched = sqlite3_column_int64(s, 4),
                  size = sqlite3_column_int64(s, 5);
  r.Facts.LastModified = HttpDateInRange(modified) ? modified : 0;
  // Unknown as 0: due at once, and older than any file's time. A fetch to come is none.
  const long long latest = (long long)std::time(nullptr) + 86400;
  r.Facts.Fetched = HttpDateInRange(fetched) && fetched <= latest ? fetched : 0;
  // Unknown as -1: equal to no file's size.
  r.Facts.Size = size >= 0 && size <= (long long)kMaxTileFileBytes ? size : -1;
  if (const void* h = sqlite3_column_blob(s, 6)) r.Facts.Hash.assign(static_cast<const char*>(h), size_t(sqlite3_column_bytes(s, 6)));
  return r;
}

constexpr const char* kColumns = "SELECT x, y, etag, last_modified, fetched, size, hash FROM tiles ";

}  // namespace

Result<std::unique_ptr<TileFactsStore>> TileFactsStore::Open(const std::string& path, Mode mode, bool* damaged,
                                                             bool* busy) {
  if (damaged) *damaged = false;
  if (busy) *busy = false;
  const auto judge = [damaged, busy](sqlite3* db) {
    const int code = db ? (sqlite3_extended_errcode(db) & 0xff) : SQLITE_NOMEM;
    if (damaged) *damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
    if (busy) *busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
  };
  // A link (the database, or its journal, WAL or shared-memory file) is never opened: what it
  // points at is someone else's file, which SQLite would give our tables and WAL mode.
  const Problem linked{"無法開啟圖塊資料庫 " + path + ": 是符號連結, 不經由它讀寫"};
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    struct stat st;
    if (lstat((path + suffix).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return linked;
  }
  // SQLite's no-follow refuses a link anywhere in the path, and the folder may well be one
  // (a save folder on another disk): the file is opened in its folder's real place.
  std::string direct = path;
  if (char* real = realpath(ExtractFilePath(path).empty() ? "." : ExtractFilePath(path).c_str(), nullptr)) {
    direct = IncludeTrailingPathDelimiter(real) + ExtractFileName(path);
    free(real);
  }
  sqlite3* db = nullptr;
  const int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  if (sqlite3_open_v2(direct.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // A link made since the look above.
    const bool link = db && sqlite3_extended_errcode(db) == SQLITE_CANTOPEN_SYMLINK;
    Problem p = link ? linked : Problem{"無法開啟圖塊資料庫 " + path + ": " + Words(db)};
    if (!link) judge(db);
    sqlite3_close(db);
    return p;
  }
  std::unique_ptr<TileFactsStore> store(new TileFactsStore(db, path));
  store->SetBusyTimeout(std::chrono::duration_cast<std::chrono::milliseconds>(PoliteLength(kFactsBusyTimeout)));
  char* error = nullptr;
  const std::string setup = mode == Mode::ReadOnly
                                ? std::string("PRAGMA cache_size=-1024; SELECT 1 FROM tiles LIMIT 1;")
                                : std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;") + kSchema;
  if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // A database whose writer was stopped before it made its tables holds no facts yet: empty
    // tables of this connection's own stand in for them.
    if (mode == Mode::ReadOnly && std::string(Words(db)).rfind("no such table", 0) == 0) {
      sqlite3_free(error);
      error = nullptr;
      std::string temp = kSchema;
      for (size_t at = 0; (at = temp.find("CREATE TABLE", at)) != std::string::npos; at += 17)
        temp.replace(at, 12, "CREATE TEMP TABLE");
      if (sqlite3_exec(db, temp.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return store;
    }
    Problem p{"無法開啟圖塊資料庫 " + path + ": " + (error && !DiskFull(db) ? error : Words(db))};
    judge(db);
    sqlite3_free(error);
    return p;
  }
  return store;
}

TileFactsStore::~TileFactsStore() {
  for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
  sqlite3_close(db_);
}

void TileFactsStore::SetBusyTimeout(std::chrono::milliseconds wait) {
  sqlite3_busy_timeout(db_, int(std::min<long long>(wait.count(), INT_MAX)));
}

void TileFactsStore::Judge() {
  const int code = sqlite3_extended_errcode(db_) & 0xff;
  if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) damaged_ = true;
  busy_ = code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

void TileFactsStore::Fail(const char* what) {
  Judge();
  throw Exception(std::string("圖塊資料庫 ") + path_ + " " + what + ": " + Words(db_));
}

sqlite3_stmt* TileFactsStore::Prepared(int which, const char* sql) {
  sqlite3_stmt*& s = statements_[which];
  if (!s && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) Fail("無法讀取");
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return s;
}

std::optional<TileFacts> TileFactsStore::Get(int x, int y) {
  sqlite3_stmt* s = Prepared(kGet, (std::string(kColumns) + "WHERE x = ?1 AND y = ?2").c_str());
  sqlite3_bind_int(s, 1, x);
  sqlite3_bind_int(s, 2, y);
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) {
    TileFacts f = RowAt(s).Facts;
    sqlite3_reset(s);
    return f;
  }
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) Fail("無法讀取");
  return std::nullopt;
}

void TileFactsStore::StepEach(int which, const char* sql, size_t count,
                              const std::function<void(sqlite3_stmt*, size_t)>& bind) {
  if (count == 0) return;
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) Fail("無法寫入");
  sqlite3_stmt* s = Prepared(which, sql);
  const auto rollBack = [&] {
    const std::string words = Words(db_);
    Judge();
    sqlite3_reset(s);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw Exception("圖塊資料庫 " + path_ + " 無法寫入: " + words);
  };
  for (size_t i = 0; i < count; ++i) {
    sqlite3_reset(s);
    bind(s, i);
    if (sqlite3_step(s) != SQLITE_DONE) rollBack();
  }
  sqlite3_reset(s);
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) rollBack();
}

void TileFactsStore::Put(const std::vector<TileFactsRow>& rows) {
  StepEach(kPut,
           "INSERT OR REPLACE INTO tiles(x, y, etag, last_modified, fetched, size, hash)"
           " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
           rows.size(), [&](sqlite3_stmt* s, size_t i) {
             const TileFactsRow& r = rows[i];
             sqlite3_bind_int(s, 1, r.X);
             sqlite3_bind_int(s, 2, r.Y);
             if (r.Facts.ETag.empty()) sqlite3_bind_null(s, 3);
             else sqlite3_bind_text(s, 3, r.Facts.ETag.data(), int(r.Facts.ETag.size()), SQLITE_TRANSIENT);
             if (r.Facts.LastModified > 0) sqlite3_bind_int64(s, 4, r.Facts.LastModified);
             else sqlite3_bind_null(s, 4);
             sqlite3_bind_int64(s, 5, r.Facts.Fetched);
             sqlite3_bind_int64(s, 6, r.Facts.Size);
             if (r.Facts.Hash.empty()) sqlite3_bind_null(s, 7);
             else sqlite3_bind_blob(s, 7, r.Facts.Hash.data(), int(r.Facts.Hash.size()), SQLITE_TRANSIENT);
           });
}

void TileFactsStore::Remove(const std::vector<std::pair<int, int>>& places) {
  StepEach(kRemove, "DELETE FROM tiles WHERE x = ?1 AND y = ?2", places.size(), [&](sqlite3_stmt* s, size_t i) {
    sqlite3_bind_int(s, 1, places[i].first);
    sqlite3_bind_int(s, 2, places[i].second);
  });
}

long long TileFactsStore::Count() {
  sqlite3_stmt* s = Prepared(kCount, "SELECT count(*) FROM tiles");
  if (sqlite3_step(s) != SQLITE_ROW) Fail("無法讀取");
  const long long n = sqlite3_column_int64(s, 0);
  sqlite3_reset(s);
  return n;
}

std::vector<TileFactsRow> TileFactsStore::Page(int afterX, int afterY, int limit, long long fetchedBefore) {
  sqlite3_stmt* s = Prepared(kPage, (std::string(kColumns) +
                                     "WHERE (x, y) > (?1, ?2) AND (?3 = 0 OR fetched < ?3) ORDER BY x, y LIMIT ?4")
                                        .c_str());
  sqlite3_bind_int(s, 1, afterX);
  sqlite3_bind_int(s, 2, afterY);
  sqlite3_bind_int64(s, 3, fetchedBefore);
  sqlite3_bind_int(s, 4, limit);
  std::vector<TileFactsRow> rows;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) rows.push_back(RowAt(s));
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) Fail("無法讀取");
  return rows;
}

std::vector<TileFactsRow> TileFactsStore::Within(int minX, int maxX, int minY, int maxY) {
  sqlite3_stmt* s = Prepared(kWithin, (std::string(kColumns) + "WHERE x BETWEEN ?1 AND ?2 AND y BETWEEN ?3 AND ?4").c_str());
  sqlite3_bind_int(s, 1, minX);
  sqlite3_bind_int(s, 2, maxX);
  sqlite3_bind_int(s, 3, minY);
  sqlite3_bind_int(s, 4, maxY);
  std::vector<TileFactsRow> rows;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) rows.push_back(RowAt(s));
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) Fail("無法讀取");
  return rows;
}

std::string TileFactsStore::Meta(const std::string& key) {
  sqlite3_stmt* s = Prepared(kMeta, "SELECT value FROM meta WHERE key = ?1");
  sqlite3_bind_text(s, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
  std::string value;
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) {
    if (const auto* t = sqlite3_column_text(s, 0)) value = reinterpret_cast<const char*>(t);
  } else if (rc != SQLITE_DONE) {
    sqlite3_reset(s);
    Fail("無法讀取");
  }
  sqlite3_reset(s);
  return value;
}

void TileFactsStore::SetMeta(const std::string& key, const std::string& value) {
  sqlite3_stmt* s = Prepared(kSetMeta, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)");
  sqlite3_bind_text(s, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 2, value.data(), int(value.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) Fail("無法寫入");
}

Result<std::unique_ptr<TileFactsStore>> OpenOrReplaceDamaged(const std::string& path) {
  bool damaged = false;
  Result<std::unique_ptr<TileFactsStore>> store = TileFactsStore::Open(path, TileFactsStore::Mode::ReadWrite, &damaged);
  if (store) return store;
  // A cache that cannot be read is made anew; only its facts are lost. One that cannot be
  // opened for now (a full disk) is left for a later run.
  if (!damaged || !ReplaceDamaged(path)) return store.error();
  return TileFactsStore::Open(path, TileFactsStore::Mode::ReadWrite);
}

bool ReplaceDamaged(const std::string& path) {
  for (const char* suffix : {"-wal", "-shm"}) std::remove((path + suffix).c_str());
  return std::rename(path.c_str(), (path + ".damaged").c_str()) == 0;
}

}  // namespace quorvane
