#pragma once
#include "platform/HttpClient.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace quorvane {

// The cause of a fetch that got no answer, in the user's words, with the fix where there is
// one ("憑證不受信任: 在 選項 > 圖源 設定 CA 檔案").
std::string NoAnswerText(NoAnswer cause);

// The one message that stops a job whose source does not answer: the host and the cause.
std::string NoAnswerStopMessage(const std::string& host, NoAnswer cause);
// The same two in the interface's language, for people (the log keeps the lines above).
std::string ShownNoAnswerText(NoAnswer cause);
std::string ShownNoAnswerStopMessage(const std::string& host, NoAnswer cause);

// Watches the fetches of all workers of one job for a source that never answers: the same
// failure without an answer on every worker's first tile (before any answer at all), or
// kInARow of them one after the other, trips it once, and every worker then stops. Any
// answer of the server, even a refusal or a 404, resets the row. Any thread.
class TransportWatch {
public:
  static constexpr int kInARow = 10;

  explicit TransportWatch(int workers = 0) { SetWorkers(workers); }
  // The workers that will fetch (so "every worker's first tile" can be told).
  void SetWorkers(int workers);
  void Answered(int worker);
  // True for the failure that trips the watch. host: what the failure names (the source's
  // host, or the proxy).
  bool Failed(int worker, NoAnswer cause, const std::string& host = "");
  bool Tripped() const { return tripped_.load(std::memory_order_acquire); }
  NoAnswer Cause() const;
  // The stop message of a tripped watch, as shown (see ShownNoAnswerStopMessage).
  std::string Message() const;

private:
  mutable std::mutex mutex_;
  int workers_ = 0;
  std::vector<char> started_;  // per worker: its first fetch has an outcome
  int firstFailures_ = 0;      // workers whose first fetch failed with cause_
  bool answered_ = false;
  bool mixed_ = false;  // first failures of different causes
  int inARow_ = 0;
  NoAnswer cause_ = NoAnswer::None;
  std::string host_;
  std::atomic<bool> tripped_{false};
};

}  // namespace quorvane
