#pragma once
#include "TileStore.h"

#include <mutex>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quorvane {

namespace tileserver {

// tiles.tile_data of an MBTiles file. MBTiles rows count from the south like ours.
class MbtilesSource : public TileStore {
public:
  explicit MbtilesSource(std::string path);  // throws "cannot open PATH: reason"
  ~MbtilesSource() override;
  bool AnswersAtOnce() const override { return true; }
  TileBytes Picture(const Tile& tile, const std::string& key) override;

private:
  // One read-only connection with its prepared lookup, used by one thread at a time.
  struct Connection {
    sqlite3* Db = nullptr;
    sqlite3_stmt* Lookup = nullptr;
  };
  Connection Open() const;  // throws std::runtime_error
  static void Close(Connection& c);
  Connection Acquire();
  void Release(Connection c);

  std::string path_;
  bool rollbackJournal_ = false;  // read once: the header says which journal the file keeps
  std::mutex mutex_;
  std::vector<Connection> idle_;
};

}  // namespace tileserver

}  // namespace quorvane
