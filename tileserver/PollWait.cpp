/*
 * Turns deadlines into poll() timeouts and waits on one socket until one passes.
 */
#include "PollWait.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace quorvane {

namespace tileserver {

int MillisecondsUntil(Clock::time_point t, Clock::time_point now) {
  if (t <= now) return 0;
  // The +1 rounds up: 0.4 ms left gives 1, not a 0 that would make poll return at once; capped to
  // fit an int.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count() + 1;
  return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, MillisecondsUntil(deadline, Clock::now()));
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

}  // namespace tileserver

}  // namespace quorvane
