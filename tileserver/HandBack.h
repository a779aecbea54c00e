#pragma once
#include <mutex>
#include <vector>

namespace quorvane {

namespace tileserver {

struct Connection;

// Connections the workers give back to the accepting thread to wait for their next
// request, and the bell (an eventfd in the accepting thread's epoll set) that wakes that
// thread for them or for Stop. One per ConnectionLoop, living as long as it; owns the
// eventfd.
class HandBack {
public:
  HandBack();  // throws std::runtime_error
  ~HandBack();
  HandBack(const HandBack&) = delete;
  HandBack& operator=(const HandBack&) = delete;

  int Bell() const { return bell_; }
  // From a worker; rings when nothing was waiting to be taken back yet.
  void Give(Connection* c);
  // From any thread.
  void Ring();
  // On the accepting thread: silences the bell and takes what was given back.
  std::vector<Connection*> Take();

private:
  int bell_ = -1;
  std::mutex mutex_;
  std::vector<Connection*> given_;
};

}  // namespace tileserver

}  // namespace quorvane
