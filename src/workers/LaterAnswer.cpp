#include "workers/LaterAnswer.h"

#include <algorithm>
#include <curl/curl.h>

#include "platform/RequestPacer.h"

namespace quorvane {

bool IsLaterAnswer(long status) { return status == 429 || status == 503; }

namespace {

// Seconds the header asks for, or -1 when it asks for nothing readable.
long long RequestedSeconds(const std::string& value, std::time_t now) {
  if (value.empty()) return -1;
  if (value.find_first_not_of("0123456789") == std::string::npos) {
    // Any number of digits: a huge one is only the cap.
    const size_t first = std::min(value.find_first_not_of('0'), value.size() - 1);
    const std::string digits = value.substr(first);
    return digits.size() > 9 ? kLaterLongestWaitSeconds : std::stoll(digits);
  }
  // An HTTP date (libcurl reads the three forms HTTP allows).
  const time_t at = curl_getdate(value.c_str(), nullptr);
  if (at == time_t(-1)) return -1;
  return at <= now ? 0 : (long long)(at - now);
}

}  // namespace

std::optional<int> LaterWaitSeconds(const std::string& retryAfter, int failedTries, std::time_t now) {
  if (failedTries < 1 || failedTries >= kLaterTries) return std::nullopt;
  long long seconds = RequestedSeconds(retryAfter, now);
  if (seconds < 0) seconds = (long long)kLaterFirstWaitSeconds << (failedTries - 1);
  return int(std::min<long long>(seconds, kLaterLongestWaitSeconds));
}

std::chrono::milliseconds SpreadWait(int seconds, const std::string& retryAfter, std::time_t now) {
  const std::chrono::milliseconds wait = std::chrono::seconds(seconds);
  std::chrono::milliseconds spread = Spread(wait);
  // What the server asked for is the least: a draw below it is mirrored above it.
  if (RequestedSeconds(retryAfter, now) >= 0 && spread < wait) spread = wait + (wait - spread);
  return std::min<std::chrono::milliseconds>(spread, std::chrono::seconds(kLaterLongestWaitSeconds));
}

}  // namespace quorvane
