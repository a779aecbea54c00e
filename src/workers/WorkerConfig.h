#pragma once
#include "area/TileCoverage.h"
#include "facts/TileFactsWriter.h"
#include "workers/TileDonor.h"
#include "settings/AppSettings.h"
#include "platform/RequestPacer.h"
#include "settings/TileSource.h"
#include "workers/TileFeed.h"
#include "workers/TransportWatch.h"

#include <functional>
#include <memory>
#include <string>

namespace quorvane {

// What every download worker of a run shares: what it takes from the settings, and where the
// run keeps its tiles. Copied when the worker is created so that a reload on the main thread
// never races with it.
struct WorkerConfig {
  TileSource Source;
  int SleepSeconds = 0;  // pause after each stored tile
  ProxySettings Proxy;
  // The source's request rate, shared by every worker of the process (never null from WorkerConfigOf).
  std::shared_ptr<RequestPacer> Pacer;
  // Stops every worker of the job when the source does not answer (never null from
  // WorkerConfigOf).
  std::shared_ptr<TransportWatch> Watch;
  // Set: the workers of a job fetch the tiles it hands out instead of walking the range
  // (see JobFeeds).
  std::shared_ptr<TileFeed> Feed;
  // false: a failed tile is left as it was (a repair); true: the blank picture stands in.
  bool BlankOnFailure = true;
  // A job on a shape: its walk passes over the tiles outside it (null: the whole range).
  std::shared_ptr<const TileCoverage> Coverage;
  // Takes the facts of every tile stored or checked (null: none kept).
  std::shared_ptr<TileFactsWriter> Facts;
  // A refresh: each fed tile (with what is known of it) is asked for again conditionally
  // (see RefreshTile) instead of fetched.
  bool Refresh = false;
  // Where a job may find a tile before asking the source for it (null: always ask).
  std::shared_ptr<TileDonor> Donor;
  // True when the file at the path already holds a whole picture: that tile is passed as
  // finished with no request (empty: every tile is fetched). Never used by a refresh.
  std::function<bool(const std::string& file)> WholeOnDisk;
  // The run's tile folder, ending in "/": a tile's file is TileFileName(TileFolder, x, y).
  std::string TileFolder;
};

// The process's one pacer for this source: every job, repair, single tile and viewer thread
// asking it shares its rate and what its refusals taught.
inline std::shared_ptr<RequestPacer> PacerFor(const TileSource& source) {
  return SharedPacer(source.Address, source.RequestsPerSecond());
}

// The workers' settings asking source (a project's own, say) with this machine's pause and proxy.
inline WorkerConfig WorkerConfigFor(const AppSettings& s, TileSource source) {
  auto pacer = PacerFor(source);
  return {std::move(source), s.SleepSeconds, ProxyOf(s), std::move(pacer),
          std::make_shared<TransportWatch>(), nullptr, true, nullptr, nullptr, false, nullptr, {}, {}};
}

inline WorkerConfig WorkerConfigOf(const AppSettings& s) { return WorkerConfigFor(s, TileSourceOf(s)); }

}  // namespace quorvane
