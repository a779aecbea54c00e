#pragma once
#include "facts/TileFacts.h"
#include "platform/Result.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quorvane {

// Another connection writing (a job, while the viewer reads) is waited for this long.
inline constexpr std::chrono::milliseconds kFactsBusyTimeout{10000};

// One tile's facts: column and row as its file is named (the row counted from the south).
struct TileFactsRow {
  int X = 0;
  int Y = 0;
  TileFacts Facts;
  bool operator==(const TileFactsRow&) const = default;
};

// A project's tile facts database (see kFactsSuffix): a table of facts per tile and a few
// words about the project (its zoom and source address, for other projects that look for
// the same tiles). WAL, so readers (the viewer, another project's job) never wait for the
// writer. One object is one connection: use it from one thread at a time.
class TileFactsStore {
public:
  enum class Mode { ReadWrite, ReadOnly };
  // ReadWrite creates the file and its tables when missing; ReadOnly refuses a missing file.
  // A file that is no such database (damaged, another program's) is a problem, never
  // overwritten: the caller decides (see ReplaceDamaged). damaged (may be nullptr) tells such a
  // file from one that could not be opened for another reason (a full disk, no permission).
  // busy (may be nullptr) tells a file another connection held past the busy timeout: it may
  // well open later.
  static Result<std::unique_ptr<TileFactsStore>> Open(const std::string& path, Mode mode, bool* damaged = nullptr,
                                                      bool* busy = nullptr);
  ~TileFactsStore();
  TileFactsStore(const TileFactsStore&) = delete;
  TileFactsStore& operator=(const TileFactsStore&) = delete;

  // Each throws Exception with SQLite's words when the database cannot be read or written.
  std::optional<TileFacts> Get(int x, int y);
  // In one transaction: all or none.
  void Put(const std::vector<TileFactsRow>& rows);
  void Remove(const std::vector<std::pair<int, int>>& places);
  long long Count();
  // Up to limit rows after (afterX, afterY) in the order (x, y), whose Fetched is before
  // fetchedBefore (0: any). Paging by key, so a walk of millions of rows holds one page.
  std::vector<TileFactsRow> Page(int afterX, int afterY, int limit, long long fetchedBefore = 0);
  // Every row whose column and row lie within the bounds (for a view's visible tiles).
  std::vector<TileFactsRow> Within(int minX, int maxX, int minY, int maxY);

  std::string Meta(const std::string& key);  // "" when unset
  void SetMeta(const std::string& key, const std::string& value);

  const std::string& Path() const { return path_; }
  // How long a statement waits for another connection's write before it fails busy
  // (kFactsBusyTimeout from Open, a length of the rules' time of platform/RequestPacer.h).
  void SetBusyTimeout(std::chrono::milliseconds wait);
  // A statement found the file damaged (it may open fine and fail only where a page is
  // broken): the caller may move it aside (see ReplaceDamaged) and make a new one.
  bool Damaged() const { return damaged_; }
  // The last statement that failed met another connection's write past the busy timeout:
  // it may well succeed later.
  bool LastFailureBusy() const { return busy_; }

private:
  TileFactsStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  sqlite3_stmt* Prepared(int which, const char* sql);
  [[noreturn]] void Fail(const char* what);
  void Judge();
  // Steps the statement once per item (bind sets its parameters) in one transaction: all
  // or none.
  void StepEach(int which, const char* sql, size_t count, const std::function<void(sqlite3_stmt*, size_t)>& bind);

  sqlite3* db_;
  std::string path_;
  sqlite3_stmt* statements_[8] = {};
  bool damaged_ = false;
  bool busy_ = false;
};

// Meta keys.
inline constexpr const char* kFactsZoomKey = "zoom";
inline constexpr const char* kFactsSourceKey = "source";

// Moves a damaged database (see Open) aside (PATH.damaged, replacing an older one) so a new one can be
// made; its facts are lost, never a tile. False when it could not be moved.
bool ReplaceDamaged(const std::string& path);

// Opens the database at path for writing (creating it); a damaged one is moved aside and a
// new one made.
Result<std::unique_ptr<TileFactsStore>> OpenOrReplaceDamaged(const std::string& path);

}  // namespace quorvane
