#pragma once
#include <string>

namespace quorvane {

// Registers GDAL's drivers once per process.
void InitGdal();

// Collects the errors GDAL reports on this thread while it lives (GDAL's handler stack is
// per thread), so a failed write becomes one message instead of text on stderr.
class GdalErrorTrap {
public:
  GdalErrorTrap();
  ~GdalErrorTrap();
  GdalErrorTrap(const GdalErrorTrap&) = delete;
  GdalErrorTrap& operator=(const GdalErrorTrap&) = delete;

  bool Failed() const { return !first_.empty(); }
  // The first failure GDAL reported, or fallback when it reported none.
  std::string Message(const std::string& fallback = "") const;

private:
  static void Handler(int errorClass, int code, const char* message);
  std::string first_;
};

// Sets GDAL configuration options for this thread only, restoring them on destruction.
class ThreadGdalOption {
public:
  ThreadGdalOption(const char* key, const std::string& value);
  ~ThreadGdalOption();
  ThreadGdalOption(const ThreadGdalOption&) = delete;
  ThreadGdalOption& operator=(const ThreadGdalOption&) = delete;

private:
  std::string key_, old_;
  bool hadOld_ = false;
};

}  // namespace quorvane
