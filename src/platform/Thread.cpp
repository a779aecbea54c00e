/*
 * Runs Execute on a std::thread that Start creates once, and the destructor joins it. Quit sets
 * quit_ under pauseMutex_ and notifies, so a waiting Pause returns early.
 */
#include "platform/Thread.h"

#include <chrono>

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
  // Skipped when called from the thread itself, where a join would deadlock.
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

}  // namespace quorvane
