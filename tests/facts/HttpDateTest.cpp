#include "platform/HttpDate.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

TEST(HttpDate, ParsesTheThreeFormsAndRefusesTheRest) {
  struct Case {
    const char* text;
    long long want;
  };
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},   // IMF-fixdate
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},  // RFC 850
      {"Sun Nov  6 08:49:37 1994", 784111777},        // asctime
      {"Thu, 01 Jan 1970 00:00:01 GMT", 1},
      {"Tue, 29 Feb 2028 23:59:59 GMT", 1835481599},
      {"Mon, 14 Dec 2026 03:16:20 GMT", 1797218180},
      {"", 0},
      {"yesterday", 0},
      {"Sun, 06 Nov 1994", 784080000},  // a date alone: its midnight
      {"Sun, 06 Foo 1994 08:49:37 GMT", 0},
      {"Sun, 32 Nov 1994 08:49:37 GMT", 0},
      {"Sun, 06 Nov 1994 25:49:37 GMT", 0},
      {"\"5f3e-1a2b\"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHttpDate(c.text), c.want) << c.text;
}

TEST(HttpDate, WritesWhatItParses) {
  for (const long long t : {1LL, 784111777LL, 1797218180LL, 4102444799LL}) {
    const std::string text = HttpDate(std::time_t(t));
    EXPECT_TRUE(text.ends_with(" GMT")) << text;
    EXPECT_EQ(ParseHttpDate(text), t) << text;
  }
  EXPECT_EQ(HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
}

}  // namespace
