/*
 * Formats a time as an HTTP date in GMT and reads one back through libcurl's parser; each gives
 * up, with empty text or 0, outside HttpDateInRange.
 */
#include "platform/HttpDate.h"

#include <cstdio>
#include <curl/curl.h>

namespace quorvane {

std::string HttpDate(std::time_t t) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm utc{};
  if (!HttpDateInRange((long long)t) || !gmtime_r(&t, &utc)) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday],
                utc.tm_mday, months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return text;
}

long long ParseHttpDate(const std::string& text) {
  if (text.empty()) return 0;
  const time_t t = curl_getdate(text.c_str(), nullptr);
  // 0 stands for no date: empty text, and any time curl_getdate gives outside the range.
  return HttpDateInRange((long long)t) ? (long long)t : 0;
}

}  // namespace quorvane
