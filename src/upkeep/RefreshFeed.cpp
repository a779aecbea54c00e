/*
 * Hands workers, one tile at a time, the stored rows of the facts database that are due for a
 * refresh. Next runs under one mutex, so workers calling it at once share a single page and a
 * single read position. Each page is read from the last row seen. Rows are filtered by range,
 * shape and file presence before a tile is handed out. The handed and gone counts feed Remaining.
 */
#include "upkeep/RefreshFeed.h"

#include "platform/Errors.h"
#include "tiles/TileGrid.h"

#include <algorithm>
#include <sys/stat.h>

namespace quorvane {

RefreshFeed::RefreshFeed(TileFactsStore& store, std::string tileFolder, const TileRange& range, int zoom,
                         std::shared_ptr<const TileCoverage> coverage, long long fetchedBefore, long long expected,
                         const std::atomic<bool>* stop, TileFactsWriter* forget)
    : store_(store),
      folder_(std::move(tileFolder)),
      range_(range),
      zoom_(zoom),
      coverage_(std::move(coverage)),
      fetchedBefore_(fetchedBefore),
      expected_(expected),
      stop_(stop),
      forget_(forget) {}

bool RefreshFeed::Next(FedTile& t) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (;;) {
    // Checked on every turn, so a stop also ends a run of skipped rows within a page.
    if (end_ || stopped_.load(std::memory_order_relaxed) || (stop_ && stop_->load(std::memory_order_relaxed)))
      return false;
    if (at_ >= page_.size()) {
      try {
        // The position moves on for every row read, skipped ones included, so the next page starts
        // after the last row seen.
        page_ = store_.Page(lastX_, lastY_, kPageRows, fetchedBefore_);
      } catch (const Exception& e) {
        problem_ = e.Message();
        page_.clear();
      }
      at_ = 0;
      if (page_.empty()) {
        end_ = true;
        return false;
      }
    }
    const TileFactsRow& row = page_[at_++];
    lastX_ = row.X;
    lastY_ = row.Y;
    if (row.X < range_.MinX || row.X > range_.MaxX || row.Y < range_.MinY || row.Y > range_.MaxY) continue;
    const Tile tile{zoom_, row.X, row.Y};
    if (coverage_ && !coverage_->Contains(tile)) continue;
    struct stat st {};
    // A missing or non-regular file counts as gone, and its facts are dropped so that later
    // refreshes no longer list it.
    if (stat(TileFileName(folder_, row.X, row.Y).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      ++gone_;
      if (forget_) forget_->Forget(row.X, row.Y);
      continue;
    }
    TileFacts known = row.Facts;
    // Only the size is compared, so a file changed to the same length keeps its validators.
    if ((long long)st.st_size != known.Size) {
      // Not the bytes the facts describe: asked for in full and compared with the file.
      known.ETag.clear();
      known.LastModified = 0;
      known.Hash.clear();
    }
    ++handed_;
    t = {tile, 0, std::move(known)};
    return true;
  }
}

long long RefreshFeed::Remaining() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // With expected 500, handed 120 and gone 30, this gives 350. Rows skipped for range or shape
  // lower neither count, so max keeps the estimate at 0 or more, and it is 0 once the pages run
  // out.
  return end_ ? 0 : std::max(0LL, expected_ - handed_ - gone_);
}

long long RefreshFeed::Handed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handed_;
}

long long RefreshFeed::Gone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return gone_;
}

std::string RefreshFeed::Problem() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return problem_;
}

}  // namespace quorvane
