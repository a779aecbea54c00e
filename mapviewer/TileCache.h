#pragma once
#include "TileId.h"

#include <QImage>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

namespace quorvane {

// How a tile's load ended.
enum class LoadStatus {
  Picture,  // decoded
  Blank,    // a project tile that is the blank picture a failed download leaves
  Missing,  // no such tile (no file, or the service has none)
  Corrupt,  // a file or an answer no picture comes from (damaged, empty, not decodable)
  Failed,   // the service could not be asked (down, refused, an error answer)
  Clear,    // a warped tile with nothing under it: the map behind shows through
};

// Decoded tiles in memory, bounded in bytes: the least recently used go first. Used on the
// GUI thread only.
class TileCache {
public:
  struct Entry {
    LoadStatus Status = LoadStatus::Missing;
    QImage Image;           // null unless Picture or Blank
    int64_t StampMs = 0;    // when it arrived (a failure is retried after a while)
  };

  explicit TileCache(size_t budgetBytes) : budget_(budgetBytes) {}

  // Marks the entry as just used.
  const Entry* Find(const TileId& id);
  const Entry* Peek(const TileId& id) const;
  void Insert(const TileId& id, Entry entry);
  void EraseSource(uint32_t source);
  void Erase(const TileId& id);
  void EraseIf(bool (*pred)(const Entry&));

  size_t Bytes() const { return bytes_; }
  size_t Count() const { return map_.size(); }
  size_t Budget() const { return budget_; }

  // What an entry counts against the budget.
  static size_t CostOf(const Entry& e);

private:
  using Order = std::list<std::pair<TileId, Entry>>;
  void Erase(Order::iterator it);

  size_t budget_;
  size_t bytes_ = 0;
  Order order_;  // most recently used first
  std::unordered_map<TileId, Order::iterator, TileIdHash> map_;
};

}  // namespace quorvane
