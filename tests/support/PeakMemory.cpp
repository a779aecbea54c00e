/*
 * Measures how far peak resident memory rises across one call. It prefers an exact reading: it
 * resets the kernel's peak and compares VmHWM with the VmRSS taken just before. If the reset or
 * the read fails, it falls back to getrusage's maximum for the whole process.
 */
#include "PeakMemory.h"

#include <fstream>
#include <sys/resource.h>


namespace {

long long StatusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  return -1;
}

// Linux resets the peak to the current resident size on "5" (since 4.0).
bool ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return bool(out);
}

long long MaxRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // On Linux ru_maxrss is also in kilobytes, so both methods report the same unit.
  return u.ru_maxrss;
}

}  // namespace

PeakGrowth PeakResidentGrowth(const std::function<void()>& fn) {
  if (ResetPeak()) {
    const long long base = StatusKiB("VmRSS");
    if (base >= 0) {
      fn();
      return {StatusKiB("VmHWM") - base, "VmHWM"};
    }
  }
  const long long before = MaxRssKiB();
  fn();
  return {MaxRssKiB() - before, "ru_maxrss"};
}
