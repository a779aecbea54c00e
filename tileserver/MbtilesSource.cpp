#include "MbtilesSource.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>

namespace quorvane {

namespace tileserver {

MbtilesSource::MbtilesSource(std::string path) : path_(std::move(path)) {
  struct stat st;
  // SQLite's own message for a missing file is vaguer than the system's.
  if (stat(path_.c_str(), &st) != 0)
    throw std::runtime_error("cannot open " + path_ + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw std::runtime_error("cannot open " + path_ + ": is a folder");
  // Bytes 18 and 19 of the header: 1 for the rollback journal, 2 for a write-ahead log.
  std::ifstream header(path_, std::ios::binary);
  char versions[20] = {};
  rollbackJournal_ = header.read(versions, sizeof versions) && versions[18] == 1 && versions[19] == 1;
  idle_.push_back(Open());
}

MbtilesSource::~MbtilesSource() {
  for (auto& c : idle_) Close(c);
}

MbtilesSource::Connection MbtilesSource::Open() const {
  Connection c;
  int rc = sqlite3_open_v2(path_.c_str(), &c.Db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  // The pages are read through a map of the file instead of a read call each. In a file of
  // the rollback journal the shared lock is taken once and kept (other programs cannot write
  // the file while it is served), so a lookup makes no locking and change-checking calls to
  // the system. A write-ahead-log file keeps SQLite's usual locks: there an exclusive mode
  // takes the file for one connection and the others would find it busy.
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(c.Db,
                      rollbackJournal_ ? "PRAGMA locking_mode=EXCLUSIVE; PRAGMA mmap_size=1073741824;"
                                       : "PRAGMA mmap_size=1073741824;",
                      nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_prepare_v3(c.Db,
                            "SELECT tile_data FROM tiles "
                            "WHERE zoom_level=?1 AND tile_column=?2 AND tile_row=?3",
                            -1, SQLITE_PREPARE_PERSISTENT, &c.Lookup, nullptr);
  if (rc != SQLITE_OK) {
    std::string reason = c.Db ? sqlite3_errmsg(c.Db) : sqlite3_errstr(rc);
    Close(c);
    throw std::runtime_error("cannot open " + path_ + ": " + reason);
  }
  return c;
}

void MbtilesSource::Close(Connection& c) {
  sqlite3_finalize(c.Lookup);
  sqlite3_close(c.Db);
  c = {};
}

MbtilesSource::Connection MbtilesSource::Acquire() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      Connection c = idle_.back();
      idle_.pop_back();
      return c;
    }
  }
  return Open();
}

void MbtilesSource::Release(Connection c) {
  std::lock_guard lock(mutex_);
  idle_.push_back(c);
}

TileBytes MbtilesSource::Picture(const Tile& tile, const std::string&) {
  Connection c = Acquire();
  sqlite3_bind_int(c.Lookup, 1, tile.Zoom);
  sqlite3_bind_int64(c.Lookup, 2, tile.X);
  sqlite3_bind_int64(c.Lookup, 3, tile.Y);
  TileBytes bytes;
  if (sqlite3_step(c.Lookup) == SQLITE_ROW && sqlite3_column_type(c.Lookup, 0) != SQLITE_NULL) {
    const void* data = sqlite3_column_blob(c.Lookup, 0);
    int size = sqlite3_column_bytes(c.Lookup, 0);
    bytes = size > 0 ? std::make_shared<std::string>(static_cast<const char*>(data),
                                                     static_cast<size_t>(size))
                     : std::make_shared<std::string>();
  }
  sqlite3_reset(c.Lookup);
  sqlite3_clear_bindings(c.Lookup);
  Release(c);
  return bytes;
}

}  // namespace tileserver

}  // namespace quorvane
