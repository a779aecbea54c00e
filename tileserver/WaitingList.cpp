/*
 * Keeps the waiting connections in a list and stores each one's iterator in the connection, so
 * Remove erases in constant time; the waiting flag makes a second Remove do nothing.
 */
#include "WaitingList.h"

#include "Connection.h"

#include <iterator>

namespace quorvane {

namespace tileserver {

void WaitingList::Add(Connection* c) {
  list_.push_back(c);
  c->waitingAt = std::prev(list_.end());
  c->waiting = true;
}

void WaitingList::Remove(Connection* c) {
  if (!c->waiting) return;
  list_.erase(c->waitingAt);
  c->waiting = false;
}

std::vector<Connection*> WaitingList::Expired(Clock::time_point now) const {
  std::vector<Connection*> expired;
  for (Connection* c : list_)
    if (c->deadline <= now) expired.push_back(c);
  return expired;
}

}  // namespace tileserver

}  // namespace quorvane
