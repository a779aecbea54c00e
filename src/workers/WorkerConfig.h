#pragma once
#include "settings/AppSettings.h"
#include "settings/TileSource.h"

#include <string>

namespace quorvane {

// What a download worker takes from the settings, copied when the worker is created so that
// a reload on the main thread never races with it.
struct WorkerConfig {
  TileSource Source;
  int SleepSeconds = 0;  // pause after each stored tile
  ProxySettings Proxy;
};

inline WorkerConfig WorkerConfigOf(const AppSettings& s) { return {TileSourceOf(s), s.SleepSeconds, ProxyOf(s)}; }

}  // namespace quorvane
