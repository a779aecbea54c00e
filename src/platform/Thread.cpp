#include "platform/Thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/resource.h>
#include <unistd.h>

namespace quorvane {

TThread::~TThread() { WaitFor(); }

void TThread::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] {
    Execute();
    finished_.store(true, std::memory_order_release);
  });
}

void TThread::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TThread::Quit() {
  Terminate();
  {
    std::lock_guard<std::mutex> lock(pauseMutex_);
    quit_ = true;
  }
  pauseEnds_.notify_all();
}

void TThread::Pause(int seconds) {
  std::unique_lock<std::mutex> lock(pauseMutex_);
  pauseEnds_.wait_for(lock, std::chrono::seconds(seconds), [this] { return quit_; });
}

void LowerThisThreadsPriority(int steps) {
  // On Linux a nice value belongs to the thread whose id is given.
  const id_t self = id_t(gettid());
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, self);
  if (errno != 0) return;
  setpriority(PRIO_PROCESS, self, std::min(now + steps, 19));
}

}  // namespace quorvane
