#pragma once
#include "area/TileCoverage.h"
#include "facts/TileFactsStore.h"
#include "facts/TileFactsWriter.h"
#include "tiles/TileRange.h"
#include "workers/TileFeed.h"

#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvane {

// The stored tiles a refresh asks again for, read from the project's facts database a page
// at a time in (column, row) order: only one page is in memory, however many rows there
// are. Rows outside the project's range or shape are passed over; a row whose file is gone
// is passed over and its facts forgotten (through forget, may be nullptr); a file whose size
// is not the one recorded was changed by someone else, so its validators say nothing about
// it: it is handed with none (a full request compared with the file itself). Only rows
// fetched before fetchedBefore (0: every row). Any thread: the store is used under a lock,
// by one thread at a time. expected: the rows due, as counted beforehand (for Remaining).
class RefreshFeed final : public TileFeed {
public:
  RefreshFeed(TileFactsStore& store, std::string tileFolder, const TileRange& range, int zoom,
              std::shared_ptr<const TileCoverage> coverage, long long fetchedBefore, long long expected,
              const std::atomic<bool>* stop = nullptr, TileFactsWriter* forget = nullptr);
  bool Next(FedTile& t) override;
  long long Remaining() const override;
  // Any thread: no tile handed out from now on.
  void Stop() { stopped_.store(true, std::memory_order_relaxed); }
  long long Handed() const;
  long long Gone() const;  // rows passed over because their file is gone
  std::string Problem() const;  // why the database could not be read ("" while it could)

  // Rows read from the database at once.
  static constexpr int kPageRows = 1000;

private:
  TileFactsStore& store_;
  const std::string folder_;
  const TileRange range_;
  const int zoom_;
  const std::shared_ptr<const TileCoverage> coverage_;
  const long long fetchedBefore_;
  const long long expected_;
  const std::atomic<bool>* const stop_;
  TileFactsWriter* const forget_;
  std::atomic<bool> stopped_{false};
  mutable std::mutex mutex_;
  std::vector<TileFactsRow> page_;
  size_t at_ = 0;
  int lastX_ = INT_MIN, lastY_ = INT_MIN;
  bool end_ = false;
  long long handed_ = 0, gone_ = 0;
  std::string problem_;
};

}  // namespace quorvane
