#pragma once
#include <ctime>
#include <string>

namespace quorvane {

// The dates an HTTP header can carry: from 1970 (0 says "none") to the end of year 9999,
// the last a four-digit year writes. A time outside, read from a header or a database, is
// no date.
inline constexpr long long kLastHttpDate = 253402300799;  // 9999-12-31 23:59:59
inline bool HttpDateInRange(long long t) { return t > 0 && t <= kLastHttpDate; }

// "Sun, 06 Nov 1994 08:49:37 GMT": the date form of HTTP headers, in English whatever the
// locale; "" for a time out of range.
std::string HttpDate(std::time_t t);

// The seconds since 1970 of an HTTP date in any of its three forms; 0 for text that is none
// or a date out of range.
long long ParseHttpDate(const std::string& text);

}  // namespace quorvane
