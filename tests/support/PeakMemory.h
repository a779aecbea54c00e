#pragma once
#include <functional>
#include <string>

// How much the process's peak resident memory rose while fn ran.
struct PeakGrowth {
  long long kib = 0;
  // "VmHWM" when the peak could be reset first (exact for fn); otherwise "ru_maxrss", the
  // growth of the whole run's peak, which an earlier, higher peak can hide.
  std::string method;
};

PeakGrowth PeakResidentGrowth(const std::function<void()>& fn);

