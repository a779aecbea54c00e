#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>

namespace quorvane {

namespace tileserver {

struct Connection;

// Connections with a complete request head, waiting for a worker, first come first served.
// One per ConnectionLoop, living as long as it: the accepting thread pushes connections
// whose head arrived, a worker pushes back one that takes turns, workers pop. After
// Shutdown every Pop ends; the loop closes what TakeAll leaves.
class WorkQueue {
public:
  void Push(Connection* c);
  // Waits for a connection; nullptr once shut down.
  Connection* Pop();
  bool Empty();
  void Shutdown();
  std::deque<Connection*> TakeAll();

private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Connection*> queue_;
  bool shutdown_ = false;
};

}  // namespace tileserver

}  // namespace quorvane
