#pragma once
#include <chrono>
#include <ctime>
#include <optional>
#include <string>

namespace quorvane {

// "Come back later" answers (429 Too Many Requests, 503 Service Unavailable): the tile
// exists and the server asks the client to wait, so the worker waits and asks again
// instead of storing the blank picture for a tile it was never refused.

inline constexpr int kLaterTries = 5;             // refusals of one tile in a row at most
inline constexpr int kLaterFirstWaitSeconds = 1;  // without Retry-After; doubled each time
inline constexpr int kLaterLongestWaitSeconds = 600;

bool IsLaterAnswer(long status);

// How long to wait before asking again after the failedTries-th "later" answer in a row for
// a tile (1 after the first), or nothing once kLaterTries have come in a row (the ordinary
// failure path then). retryAfter: the answer's header ("" when none), either whole
// seconds or an HTTP date compared with now; a date in the past waits 0, a value that is
// neither waits as if there were none. Never longer than kLaterLongestWaitSeconds.
std::optional<int> LaterWaitSeconds(const std::string& retryAfter, int failedTries, std::time_t now);

// The wait itself, spread at random so that workers told the same do not all ask again at
// once: over 80 to 120 % of our own doubling wait, but over 100 to 120 % of what the
// server's Retry-After asked for (never sooner than it said); never longer than
// kLaterLongestWaitSeconds.
std::chrono::milliseconds SpreadWait(int seconds, const std::string& retryAfter, std::time_t now);

}  // namespace quorvane
