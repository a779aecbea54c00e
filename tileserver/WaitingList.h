#pragma once
#include "PollWait.h"

#include <list>
#include <vector>

namespace quorvane {

namespace tileserver {

struct Connection;

// The connections waiting without a thread for a request, oldest first: the order in which
// they make room at the connection limit. Owned by AcceptLoop and used on the accepting
// thread only; lives as long as the loop. Keeps each connection's place in the connection
// itself, so taking one out costs nothing; it neither closes nor frees them.
class WaitingList {
public:
  bool Empty() const { return list_.empty(); }
  Connection* Oldest() const { return list_.front(); }
  // Puts c last (the newest waiting).
  void Add(Connection* c);
  // Takes c out; nothing when it is not waiting.
  void Remove(Connection* c);
  // The waiting connections whose deadline is not after now, oldest first.
  std::vector<Connection*> Expired(Clock::time_point now) const;

private:
  std::list<Connection*> list_;
};

}  // namespace tileserver

}  // namespace quorvane
