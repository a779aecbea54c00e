#include "platform/RequestPacer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

namespace quorvane {

namespace {
// A program started by a test takes the test's share from its environment; a program built
// without the tests never reads it (a user could otherwise make it ask faster than a
// source's rules).
double StartingShare() {
#ifdef QV_TEST_CLOCK
  const char* given = std::getenv("QUORVANE_POLITE_SECOND");
  const double share = given ? std::atof(given) : 1.0;
  return share > 0 ? share : 1.0;
#else
  return 1.0;
#endif
}
std::atomic<double> politeSecond{StartingShare()};
}  // namespace

void SetPoliteSecond(double share) { politeSecond = share > 0 ? share : 1.0; }

double PoliteSecond() { return politeSecond.load(); }

std::chrono::steady_clock::duration PoliteLength(std::chrono::duration<double> rulesTime) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(rulesTime * politeSecond.load());
}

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

std::chrono::milliseconds Spread(std::chrono::milliseconds duration, double unit) {
  unit = std::clamp(unit, 0.0, 1.0);
  return std::chrono::milliseconds(std::llround(double(duration.count()) * (0.8 + 0.4 * unit)));
}

std::chrono::milliseconds Spread(std::chrono::milliseconds duration) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  return Spread(duration, std::uniform_real_distribution<double>(0.0, 1.0)(random));
}

RateControl::RateControl(double ceiling) : ceiling_(ceiling > 0 ? ceiling : 0), rate_(ceiling_) {}

void RateControl::SetCeiling(double ceiling) {
  ceiling_ = ceiling > 0 ? ceiling : 0;
  if (refusedAt_ == 0)
    rate_ = ceiling_;
  else if (ceiling_ > 0)
    rate_ = std::min(rate_, ceiling_);
}

void RateControl::Refused(double sentAt, double recentRate, double now) {
  // Sent before the last cut: that cut already answered the crowd it was part of.
  if (sentAt < lastCut_) return;
  const double seen = std::max(recentRate, 1.0);
  const double base = rate_ > 0 ? std::min(rate_, seen) : seen;
  // Cut after cut with no answer between (the server down or busy for a while): the rate
  // to climb back to stays the one refused first.
  if (refusedAt_ == 0 || answeredSinceCut_) refusedAt_ = base;
  answeredSinceCut_ = false;
  rate_ = std::max(base / 2, std::min(kLeastRate, base));
  if (ceiling_ > 0) rate_ = std::min(rate_, ceiling_);
  lastCut_ = now;
}

void RateControl::Answered() {
  answeredSinceCut_ = true;
  if (rate_ <= 0 || refusedAt_ <= 0) return;
  const double target = refusedAt_ * kResumeShare;
  const double probe = refusedAt_ * kProbeShare;
  rate_ += rate_ < target ? std::max((target - rate_) / 2, probe) : probe;
  if (ceiling_ > 0) rate_ = std::min(rate_, ceiling_);
}

RequestPacer::RequestPacer(double perSecond) : control_(perSecond) {}

double RequestPacer::PerSecond() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return control_.Ceiling();
}

void RequestPacer::SetPerSecond(double perSecond) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    control_.SetCeiling(perSecond);
  }
  changed_.notify_all();
}

double RequestPacer::CurrentRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return control_.Rate();
}

double RequestPacer::Seconds(Clock::time_point t) const {
  return std::chrono::duration<double>(t - origin_).count() / PoliteSecond();
}

RequestPacer::Clock::duration RequestPacer::Interval() const {
  const double rate = control_.Rate();
  if (rate <= 0) return Clock::duration::zero();
  return PoliteLength(std::chrono::duration<double>(1.0 / rate));
}

bool RequestPacer::Wait(const std::atomic<bool>* stop, Clock::time_point* sentAt) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Turns in the order they were asked for: no thread is starved by quicker ones.
  const uint64_t ticket = nextTicket_++;
  for (;;) {
    if (stop && stop->load(std::memory_order_relaxed)) {
      given_up_.insert(ticket);
      SkipGivenUp();
      changed_.notify_all();
      return false;
    }
    const auto now = Clock::now();
    if (ticket != serving_) {
      changed_.wait_until(lock, now + std::chrono::milliseconds(100));
      continue;
    }
    // Read each time round: a refusal or an answer meanwhile may have changed it.
    const auto interval = Interval();
    const auto due = slot_ + interval;
    if (!anyGiven_ || interval == Clock::duration::zero() || now >= due) {
      // Counted from when it really went: a late wake-up never brings the next one closer
      // than the interval (a strict server refuses that), and no burst is saved up.
      slot_ = now;
      anyGiven_ = true;
      sent_.push_back(now);
      while (sent_.front() < now - PoliteLength(std::chrono::seconds(2))) sent_.pop_front();
      if (sentAt) *sentAt = now;
      ++serving_;
      SkipGivenUp();
      changed_.notify_all();
      return true;
    }
    changed_.wait_until(lock, std::min<Clock::time_point>(due, now + std::chrono::milliseconds(100)));
  }
}

void RequestPacer::SkipGivenUp() {
  while (given_up_.erase(serving_) > 0) ++serving_;
}

void RequestPacer::Refused(Clock::time_point sentAt) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The speed the server sees now: what went out in the last second.
    const auto now = Clock::now();
    const auto from = now - PoliteLength(std::chrono::seconds(1));
    const double recent =
        double(std::count_if(sent_.begin(), sent_.end(), [&](Clock::time_point t) { return t > from; }));
    control_.Refused(Seconds(sentAt), recent, Seconds(now));
  }
  changed_.notify_all();
}

void RequestPacer::Answered() {
  answers_.fetch_add(1, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    control_.Answered();
  }
  changed_.notify_all();
}

std::shared_ptr<RequestPacer> SharedPacer(const std::string& source, double perSecond) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<RequestPacer>> pacers;
  std::lock_guard<std::mutex> lock(mutex);
  // Forget the ones nobody holds any more.
  std::erase_if(pacers, [](const auto& entry) { return entry.second.expired(); });
  if (auto pacer = pacers[source].lock()) {
    if (pacer->PerSecond() != (perSecond > 0 ? perSecond : 0)) pacer->SetPerSecond(perSecond);
    return pacer;
  }
  auto pacer = std::make_shared<RequestPacer>(perSecond);
  pacers[source] = pacer;
  return pacer;
}

}  // namespace quorvane
