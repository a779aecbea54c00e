#pragma once
#include <ctime>
#include <string>

namespace quorvane {

// "Sun, 06 Nov 1994 08:49:37 GMT": the date form of HTTP headers, in English whatever the
// locale.
std::string HttpDate(std::time_t t);

}  // namespace quorvane
