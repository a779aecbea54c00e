#pragma once
// One second of the politeness rules (the shared request rate, the waits after "come back
// later") cut to a share of a real second for one test: the same rules, lines and counts in
// milliseconds instead of seconds.
#include "platform/RequestPacer.h"

class PoliteTimeShare {
public:
  explicit PoliteTimeShare(double share) { quorvane::SetPoliteSecond(share); }
  ~PoliteTimeShare() { quorvane::SetPoliteSecond(1.0); }
  PoliteTimeShare(const PoliteTimeShare&) = delete;
  PoliteTimeShare& operator=(const PoliteTimeShare&) = delete;
};
