#pragma once
#include "TileId.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

namespace quorvane {

// The tiles the loader threads are to fetch. The view hands over its whole wish list each
// time it changes, most wanted first; the new list replaces every request that no thread
// has taken yet, so tiles that scrolled away are dropped and the newest view comes first.
// A tile being loaded is not asked for twice.
class RequestQueue {
public:
  // Returns how many waiting requests the new list dropped.
  size_t Replace(const std::vector<TileId>& wanted);
  // Blocks until a request is there; nothing once the queue is closed.
  std::optional<TileId> Take();
  // The load of id has ended and its result has been handed over.
  void Done(const TileId& id);
  void Close();

  size_t Waiting() const;
  size_t InFlight() const;
  size_t DroppedTotal() const;

private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<TileId> waiting_;
  std::unordered_set<TileId, TileIdHash> inFlight_;
  size_t dropped_ = 0;
  bool closed_ = false;
};

}  // namespace quorvane
