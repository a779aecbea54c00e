#pragma once
#include <ctime>
#include <string>

namespace quorvane {

// "Sun, 06 Nov 1994 08:49:37 GMT": the date form of HTTP headers, in English whatever the
// locale.
std::string HttpDate(std::time_t t);

// The seconds since 1970 of an HTTP date in any of its three forms; 0 for text that is none.
long long ParseHttpDate(const std::string& text);

}  // namespace quorvane
