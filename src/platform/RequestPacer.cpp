#include "platform/RequestPacer.h"

#include <algorithm>
#include <thread>

namespace quorvane {

bool WaitUnlessRaised(const std::atomic<bool>* flag, std::chrono::milliseconds duration) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + duration;
  for (;;) {
    if (flag && flag->load(std::memory_order_relaxed)) return false;
    const auto now = Clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, std::chrono::milliseconds(100)));
  }
}

namespace {

std::chrono::steady_clock::duration IntervalOf(double perSecond) {
  if (perSecond <= 0) return {};
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / perSecond));
}

}  // namespace

RequestPacer::RequestPacer(double perSecond)
    : perSecond_(perSecond > 0 ? perSecond : 0), interval_(IntervalOf(perSecond)) {}

bool RequestPacer::Wait(const std::atomic<bool>* stop) {
  if (perSecond_ <= 0) return !(stop && stop->load(std::memory_order_relaxed));
  Clock::time_point mine;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    mine = std::max(Clock::now(), next_);
    next_ = mine + interval_;
  }
  const auto wait = mine - Clock::now();
  if (wait <= Clock::duration::zero()) return !(stop && stop->load(std::memory_order_relaxed));
  if (WaitUnlessRaised(stop, std::chrono::ceil<std::chrono::milliseconds>(wait))) return true;
  // Given back unless a later turn was taken meanwhile (then it is simply lost).
  std::lock_guard<std::mutex> lock(mutex_);
  if (next_ == mine + interval_) next_ = mine;
  return false;
}

}  // namespace quorvane
