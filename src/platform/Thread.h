#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvane {

// A worker thread in the manner of the desktop class libraries: Execute runs on its own
// thread and Terminate asks it to stop (it reads Terminated when it chooses). Quit also cuts
// short a Pause, for an owner that must end at once (a program closing while a job runs).
// The thread starts only on Start(), called by its owner once the object is whole (the
// worker pool starts each download worker it made). The destructor waits for the thread.
class TThread {
public:
  TThread() = default;
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Start();
  void Terminate() { terminated_.store(true, std::memory_order_relaxed); }
  void Quit();
  bool Terminated() const { return terminated_.load(std::memory_order_relaxed); }
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  void WaitFor();

protected:
  virtual void Execute() = 0;
  // Sleeps for seconds unless Quit is called meanwhile (a Terminate alone does not wake it).
  void Pause(int seconds);
  // What Terminated reads, for code of this thread that watches it while it waits.
  const std::atomic<bool>& TerminatedFlag() const { return terminated_; }

private:
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::mutex pauseMutex_;
  std::condition_variable pauseEnds_;
  bool quit_ = false;
};

}  // namespace quorvane
