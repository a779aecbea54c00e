#pragma once
#include <atomic>
#include <chrono>
#include <mutex>

namespace quorvane {

// Waits up to duration unless flag (may be nullptr) is raised; looks at the flag every
// 100 ms, so a raised flag ends the wait within that. False when the flag ended it.
bool WaitUnlessRaised(const std::atomic<bool>* flag, std::chrono::milliseconds duration);

// The highest request rate toward one server, shared by every thread that asks it: each
// request takes the next free moment, one interval after the previous one's, so the
// threads take turns in the order they asked and no second holds more than the rate (plus
// the one request that may start the second). No burst is saved up while nobody asks.
class RequestPacer {
public:
  // perSecond 0 (or below): no limit.
  explicit RequestPacer(double perSecond);
  RequestPacer(const RequestPacer&) = delete;
  RequestPacer& operator=(const RequestPacer&) = delete;

  double PerSecond() const { return perSecond_; }
  // Returns when this request may go; false when stop (may be nullptr) was raised first,
  // and then the turn is given back (unless another was taken after it).
  bool Wait(const std::atomic<bool>* stop);

private:
  using Clock = std::chrono::steady_clock;
  const double perSecond_;
  const Clock::duration interval_;
  std::mutex mutex_;
  Clock::time_point next_{};
};

}  // namespace quorvane
