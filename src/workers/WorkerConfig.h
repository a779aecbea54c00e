#pragma once
#include "settings/AppSettings.h"
#include "platform/RequestPacer.h"
#include "settings/TileSource.h"
#include "workers/TileFeed.h"
#include "workers/TransportWatch.h"

#include <memory>
#include <string>

namespace quorvane {

// What a download worker takes from the settings, copied when the worker is created so that
// a reload on the main thread never races with it.
struct WorkerConfig {
  TileSource Source;
  int SleepSeconds = 0;  // pause after each stored tile
  ProxySettings Proxy;
  // The source's request rate, one for every worker of a job (never null from WorkerConfigOf).
  std::shared_ptr<RequestPacer> Pacer;
  // Stops every worker of the job when the source does not answer (never null from
  // WorkerConfigOf).
  std::shared_ptr<TransportWatch> Watch;
  // Set: the workers fetch the tiles it hands out instead of walking the range.
  std::shared_ptr<TileFeed> Feed;
};

// A new pacer each time: each job has its own.
inline WorkerConfig WorkerConfigOf(const AppSettings& s) {
  TileSource source = TileSourceOf(s);
  auto pacer = std::make_shared<RequestPacer>(source.RequestsPerSecond());
  return {std::move(source), s.SleepSeconds, ProxyOf(s), std::move(pacer),
          std::make_shared<TransportWatch>(), nullptr};
}

}  // namespace quorvane
