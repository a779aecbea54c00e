#pragma once
#include "area/TileCoverage.h"
#include "project/TileState.h"
#include "tiles/TileRange.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

// A bit for each place of a range: the places a count found whole, so that the walk after
// it passes over them without opening their files again (a repair of 5 % of a folder
// then looks at the 5 % only). Made for ranges of at most kMaxPlaces (2 MB of bits).
class WholePlaces {
public:
  static constexpr long long kMaxPlaces = 1LL << 24;
  explicit WholePlaces(const TileRange& range)
      : range_(range), bits_(size_t((range.Count() + 63) / 64), 0) {}
  void Mark(int x, int y) {
    const long long i = Index(x, y);
    bits_[size_t(i / 64)] |= 1ULL << (i % 64);
  }
  bool Marked(int x, int y) const {
    const long long i = Index(x, y);
    return (bits_[size_t(i / 64)] >> (i % 64)) & 1;
  }

private:
  long long Index(int x, int y) const { return ((long long)x - range_.MinX) * range_.Rows() + (y - range_.MinY); }
  TileRange range_;
  std::vector<unsigned long long> bits_;
};

// What the tile folder of a project holds that is no tile: every place of its range that is
// missing, empty, the blank picture or not a whole picture (see InspectTile).
struct RepairFindings {
  TileTally Tally;      // the places looked at, by state
  long long Bytes = 0;  // the sizes of the files in those places
  std::vector<std::pair<int, int>> Bad;  // column by column, south to north, as a job walks
  bool Stopped = false;                  // the stop flag ended the look early
  // The places the count found whole (a range of at most WholePlaces::kMaxPlaces); null
  // when not kept.
  std::shared_ptr<const WholePlaces> Whole;
};

// One bad place of a range and what is in it.
struct BadTile {
  int X = 0, Y = 0;
  TileState State = TileState::Missing;
  long long Bytes = 0;  // the size of the file there (0 for none)
};

// The bad places of range in tileFolder (ending in "/"), one at a time in the order a job
// walks them (column by column, south to north), judged against the blank picture's bytes
// (may be empty). Holds nothing per place, so a range of 2^40 places costs no more memory
// than one of ten. Not for several threads at once: share it under a lock. With a coverage
// (a project on a shape) a place outside it is no place of the project: never looked at.
class BadTileFinder {
public:
  // stop and alsoStop (each may be nullptr) end the walk: Next answers nothing from then on.
  // whole (may be nullptr): places a count just found whole, passed over unopened.
  BadTileFinder(std::string tileFolder, const TileRange& range, std::string blank,
                const std::atomic<bool>* stop = nullptr, const std::atomic<bool>* alsoStop = nullptr,
                std::shared_ptr<const TileCoverage> coverage = nullptr,
                std::shared_ptr<const WholePlaces> whole = nullptr);
  // The next bad place, or nothing at the end of the range or once stop is raised.
  std::optional<BadTile> Next();
  // Next in two steps, for a finder shared under a lock: the next place to look at (of the
  // coverage, not found whole by the count), taken under the lock, then the look at its
  // file, which needs no lock (so several threads read their files at once).
  std::optional<std::pair<int, int>> NextPlace();
  BadTile Look(int x, int y) const;
  long long Looked() const { return looked_; }  // places looked at so far
  bool Stopped() const { return stopped_; }

private:
  const std::string folder_;
  const TileRange range_;
  const std::string blank_;
  const std::atomic<bool>* const stop_;
  const std::atomic<bool>* const alsoStop_;
  const std::shared_ptr<const TileCoverage> coverage_;
  const std::shared_ptr<const WholePlaces> whole_;
  long long x_, y_;
  long long looked_ = 0;
  bool stopped_ = false;
};

// The counts of range in tileFolder (Bad stays empty), from the folder's own entries: time
// and memory follow the files there, not the size of the range, so a project of 2^40
// places with a few tiles is counted at once; Whole is kept for a range of at most
// WholePlaces::kMaxPlaces. stop (may be nullptr) ends it early.
// With a coverage only its places count (a file outside it is none of the project's).
RepairFindings CountTileStates(const std::string& tileFolder, const TileRange& range,
                               const std::string& blank, const std::atomic<bool>* stop = nullptr,
                               const std::shared_ptr<const TileCoverage>& coverage = nullptr);

// Looks at every place of range in tileFolder (ending in "/") against the blank picture's
// bytes (may be empty). stop (may be nullptr) ends it early.
// keepList true: Bad lists every bad place (8 bytes each: only for small ranges, or use
// BadTileFinder); keepList false: only the counts, as CountTileStates.
RepairFindings FindBadTiles(const std::string& tileFolder, const TileRange& range,
                            const std::string& blank, const std::atomic<bool>* stop = nullptr,
                            bool keepList = true,
                            const std::shared_ptr<const TileCoverage>& coverage = nullptr);

}  // namespace quorvane
