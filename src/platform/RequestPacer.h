#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace quorvane {

// How long one second of the politeness rules (the shared request rate, the waits after
// "come back later", the wait for another program's write to a facts database) really
// lasts: a whole second in the product. A test sets a share of it so that the same rules,
// counts and log lines run in milliseconds; the lines still say the seconds the rules chose.
// A program a test starts takes the share from $QUORVANE_POLITE_SECOND.
void SetPoliteSecond(double share);
double PoliteSecond();

// A length in the rules' time as really waited.
std::chrono::steady_clock::duration PoliteLength(std::chrono::duration<double> rulesTime);

// Waits up to duration unless flag (may be nullptr) is raised; looks at the flag every
// 100 ms, so a raised flag ends the wait within that. False when the flag ended it.
bool WaitUnlessRaised(const std::atomic<bool>* flag, std::chrono::milliseconds duration);

// duration spread at random over 80 % to 120 % of it, so that workers told the same wait
// do not all ask again in the same moment. unit in [0, 1) picks the point; the other form
// draws it.
std::chrono::milliseconds Spread(std::chrono::milliseconds duration, double unit);
std::chrono::milliseconds Spread(std::chrono::milliseconds duration);

// How fast one server may be asked, learnt from its answers, without clocks of its own (the
// caller gives the times, in seconds): a server that says "too many" (429/503) has its rate
// halved, once for each round of requests (answers to requests sent before the cut were
// already counted by it; cuts with no answer between keep the first refused rate as the one
// to come back to); each answer that is not such a refusal raises it again, quickly
// back toward just under the rate that was refused, then slowly past it, as TCP's
// congestion control does. Never above the configured ceiling.
class RateControl {
public:
  // ceiling 0 (or below): no configured limit; the rate is then free until the first refusal.
  explicit RateControl(double ceiling);

  // Requests per second now; 0: no limit.
  double Rate() const { return rate_; }
  double Ceiling() const { return ceiling_; }
  void SetCeiling(double ceiling);

  // A refusal of a request sent at sentAt; recentRate: requests that went out in the last
  // second (the speed the server sees).
  void Refused(double sentAt, double recentRate, double now);
  // An answer that was no refusal.
  void Answered();

  // Rates never cut below this (unless the ceiling is lower).
  static constexpr double kLeastRate = 0.1;
  // Back toward the refused rate: half the distance left with each answer, up to this
  // share of it; then past it by kProbeShare of it per answer.
  static constexpr double kResumeShare = 0.95, kProbeShare = 0.0025;

private:
  double ceiling_;
  double rate_;
  double refusedAt_ = 0;  // the rate that was refused last; 0: none yet
  double lastCut_ = -1e300;
  bool answeredSinceCut_ = false;
};

// The request rate toward one server, shared by every thread that asks it: each request
// goes no sooner than one interval after the previous one went, so that no second holds
// more than the rate (plus the one request that may start the second) and no burst is
// saved up while nobody asks. The rate adapts to the server's refusals (RateControl).
class RequestPacer {
public:
  using Clock = std::chrono::steady_clock;
  // perSecond 0 (or below): no configured limit.
  explicit RequestPacer(double perSecond);
  RequestPacer(const RequestPacer&) = delete;
  RequestPacer& operator=(const RequestPacer&) = delete;

  // The configured ceiling.
  double PerSecond() const;
  void SetPerSecond(double perSecond);
  // The rate in force now (0: none).
  double CurrentRate() const;

  // Returns when this request may go; false when stop (may be nullptr) was raised first.
  // sentAt (may be nullptr) receives the moment given, for Refused.
  bool Wait(const std::atomic<bool>* stop, Clock::time_point* sentAt = nullptr);
  // The server refused the request given at sentAt with "too many" (429/503).
  void Refused(Clock::time_point sentAt);
  // The server answered a request otherwise.
  void Answered();
  // Answers that were no refusal, so far: a tile refused again with none in between was
  // refused on its own, not only because the whole server was busy.
  uint64_t Answers() const { return answers_.load(std::memory_order_relaxed); }

private:
  double Seconds(Clock::time_point t) const;
  void SkipGivenUp();
  Clock::duration Interval() const;

  const Clock::time_point origin_ = Clock::now();
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  RateControl control_;
  bool anyGiven_ = false;
  Clock::time_point slot_{};             // the moment given last
  std::deque<Clock::time_point> sent_;   // the moments given in the last second
  std::atomic<uint64_t> answers_{0};
  uint64_t nextTicket_ = 0, serving_ = 0;  // turns taken in the order asked for
  std::set<uint64_t> given_up_;            // tickets whose threads stopped waiting
};

// The one pacer of this process for the source with this address (its template), made on
// first use with perSecond as its ceiling and kept while anyone holds it; a later call with
// another rate sets that as the ceiling.
std::shared_ptr<RequestPacer> SharedPacer(const std::string& source, double perSecond);

}  // namespace quorvane
