#pragma once
#include <chrono>

namespace quorvane {

namespace tileserver {

using Clock = std::chrono::steady_clock;

// Milliseconds from now until t for poll() and epoll_wait(), rounded up; 0 once it passed.
int MillisecondsUntil(Clock::time_point t, Clock::time_point now);

// poll() for one event on one socket, bounded by deadline; true when it is ready.
bool WaitFor(int fd, short events, Clock::time_point deadline);

}  // namespace tileserver

}  // namespace quorvane
