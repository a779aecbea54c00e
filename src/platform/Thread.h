#pragma once
#include <atomic>
#include <functional>
#include <thread>

namespace quorvane {

// A worker thread in the manner of the desktop class libraries: Execute runs on its own
// thread, Terminate asks it to stop (it reads Terminated when it chooses), and Synchronize
// runs a function on the application's main thread while the worker waits.
// The thread starts only on Start(), so a subclass starts it as the last act of its own
// constructor, once every field is set. The destructor waits for the thread to end: an
// owner deletes a worker only after its last Synchronize call has returned (never from
// inside one), and a program that must end at once while workers run ends the process
// instead of deleting them.
class TThread {
public:
  TThread() = default;
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Start();
  void Terminate() { terminated_.store(true, std::memory_order_relaxed); }
  bool Terminated() const { return terminated_.load(std::memory_order_relaxed); }
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  void WaitFor();

protected:
  virtual void Execute() = 0;
  // Runs fn on the main (QCoreApplication) thread and returns when it has run.
  static void Synchronize(const std::function<void()>& fn);
  // What Terminated reads, for code of this thread that watches it while it waits.
  const std::atomic<bool>& TerminatedFlag() const { return terminated_; }

private:
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
};

}  // namespace quorvane
