#pragma once
#include "settings/AppSettings.h"

#include <string>

namespace quorvane {

// What a download worker takes from the settings, copied when the worker is created so that
// a reload on the main thread never races with it.
struct WorkerConfig {
  std::string ServerUrl;  // the tile key is appended to it
  int SleepSeconds = 0;   // pause after each stored tile
  ProxySettings Proxy;
};

inline WorkerConfig WorkerConfigOf(const AppSettings& s) { return {s.SV, s.SleepSeconds, ProxyOf(s)}; }

}  // namespace quorvane
