/*
 * Warps one Web Mercator level from a project of another grid, block by block. WarpLevel sizes
 * square blocks from the source pixels the middle tile needs. For each block it finds the source
 * tiles every target tile needs, drops kept ones no longer needed, and reads and decodes the rest
 * in parallel on the pool. It then warps the block's tiles in parallel with GridWarpers lent by a
 * WarperShelf and hands the encoded tiles to put in order. kept changes only between the parallel
 * passes, so tileAt reads it without a lock.
 */
#include "combine/WarpTiles.h"

#include "combine/CombineTexts.h"
#include "combine/TileDatabase.h"
#include "project/TileState.h"
#include "warp/GridWarper.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <vector>

namespace quorvane {

namespace {

using Place = std::pair<long long, long long>;

// The source pixels one block may hold decoded (4 bytes each): about 64 MB.
constexpr double kBlockSourcePixels = 16.0 * 1024 * 1024;
constexpr int kLargestBlock = 8;  // tiles a side

// May come out with a minimum above its maximum when the ranges do not meet; callers check
// Count().
TileRange Within(const TileRange& a, const TileRange& b) {
  return {std::max(a.MinX, b.MinX), std::min(a.MaxX, b.MaxX), std::max(a.MinY, b.MinY),
          std::min(a.MaxY, b.MaxY)};
}

// GridWarpers for the threads of a pool, each lent to one thread at a time.
class WarperShelf {
public:
  explicit WarperShelf(const TileMatrixSet& grid) : grid_(grid) {}
  // An idle warper is reused under the lock; otherwise a new one is made outside it, so the shelf
  // grows to as many warpers as threads hold at once. Make can fail, and that failure is returned.
  Result<std::unique_ptr<GridWarper>> Take() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<GridWarper> w = std::move(idle_.back());
        idle_.pop_back();
        return w;
      }
    }
    return GridWarper::Make(grid_);
  }
  void Give(std::unique_ptr<GridWarper> w) {
    const std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(w));
  }

private:
  const TileMatrixSet& grid_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<GridWarper>> idle_;
};

}  // namespace

WarpedLevel WarpLevel(const WriteJob& job, const WarpFeed& feed, int zoom, const TileRange& range,
                      QThreadPool& pool,
                      const std::function<bool(long long, long long, const std::string&)>& put,
                      const std::function<void(long long)>& placesDone) {
  WarpedLevel result;
  const CombineProject& project = *feed.Project;
  const int level = project.Zoom();
  const WarpSource& warp = *job.Warp;
  WarperShelf shelf(project.Grid);
  // This warper only plans source ranges on this thread and is never given back, so the shelf
  // starts empty.
  Result<std::unique_ptr<GridWarper>> planner = shelf.Take();
  if (!planner) {
    result.Failure = planner.error().Message;
    return result;
  }
  const auto target = [&](long long x, long long y) {
    return WebMercatorTileTarget(Tile{zoom, int(x), int(y)}, kWebTileSide);
  };
  // The block's side: its tiles' source pixels within the budget, from what the middle
  // tile needs.
  const TileMatrix m = project.Grid.Level(level);
  const TileRange middle = (*planner)->SourceRange(
      level, target((range.MinX + range.MaxX) / 2, (range.MinY + range.MaxY) / 2));
  // Example: the middle tile needs 4 source tiles of 256 x 256, so perTile is 262144 and block is
  // sqrt(64) = 8; needing 16 tiles of 512 x 512 gives sqrt(4) = 2.
  const double perTile = double(std::max(1LL, middle.Count())) * m.TileWidth * m.TileHeight;
  const int block = std::clamp(int(std::sqrt(kBlockSourcePixels / perTile)), 1, kLargestBlock);

  std::map<Place, SourcePicture> kept;  // the decoded source tiles, null where none shows
  std::set<Place> damaged;              // counted once each, however often read
  std::string failure;
  std::mutex failureMutex;
  // Called from worker threads; only the first message is kept.
  const auto fail = [&](const std::string& why) {
    const std::lock_guard<std::mutex> lock(failureMutex);
    if (failure.empty()) failure = why;
  };
  const SourceTileAt tileAt = [&](long long x, long long y) -> SourcePicture {
    const auto it = kept.find({x, y});
    return it == kept.end() ? nullptr : it->second;
  };

  // Blocks go north to south and west to east; the last in a row or column is cut at range.MinY or
  // range.MaxX.
  for (long long top = range.MaxY; top >= range.MinY; top -= block)
    for (long long left = range.MinX; left <= range.MaxX; left += block) {
      if (job.Progress.Cancelled()) {
        result.Stopped = true;
        return result;
      }
      // The block's tiles, north-west first, and the source tiles each needs (within the
      // project's part: beyond it nothing shows).
      std::vector<Place> tiles;
      for (long long y = top; y >= std::max<long long>(range.MinY, top - block + 1); --y)
        for (long long x = left; x <= std::min<long long>(range.MaxX, left + block - 1); ++x)
          tiles.emplace_back(x, y);
      std::vector<TileRange> needs(tiles.size());
      std::set<Place> needed;
      for (size_t i = 0; i < tiles.size(); ++i) {
        needs[i] = Within((*planner)->SourceRange(level, target(tiles[i].first, tiles[i].second)),
                          feed.Range);
        // The Count() check skips a tile whose needs fall wholly outside the feed's range.
        for (long long y = needs[i].MinY; y <= needs[i].MaxY && needs[i].Count() > 0; ++y)
          for (long long x = needs[i].MinX; x <= needs[i].MaxX; ++x) needed.emplace(x, y);
      }
      // What the last block read and this one does not need goes.
      for (auto it = kept.begin(); it != kept.end();)
        it = needed.count(it->first) ? std::next(it) : kept.erase(it);
      // Only places not kept from the last block are read, so a column of source tiles shared by
      // neighbouring blocks is read once.
      std::vector<Place> missing;
      for (const Place& p : needed)
        if (!kept.count(p)) missing.push_back(p);
      std::vector<SourcePicture> read(missing.size());
      std::vector<char> unreadable(missing.size(), 0);
      std::vector<size_t> index(missing.size());
      std::iota(index.begin(), index.end(), 0);
      // Each call writes only its own slot of read and unreadable, so the pass needs no lock.
      QtConcurrent::blockingMap(&pool, index, [&](size_t i) {
        if (job.Progress.Cancelled()) return;
        const auto [x, y] = missing[i];
        // Outside the project's shape: not one of its tiles, whatever lies in the folder.
        if (!project.Inside(x, y)) return;
        std::string bytes;
        const TileState got =
            ClassifyTile(project.TilePath(int(x), int(y)), job.BlankBytes, &bytes);
        // Both a Damaged tile and a stored one that fails to decode count as unreadable.
        if (got == TileState::Damaged) unreadable[i] = 1;
        if (got != TileState::Stored) return;
        read[i] = DecodeSourceTile(project.Grid, level, bytes);
        if (!read[i]) unreadable[i] = 1;
      });
      if (job.Progress.Cancelled()) {
        result.Stopped = true;
        return result;
      }
      for (size_t i = 0; i < missing.size(); ++i) {
        // Set even when null, so a place without a picture is not read again while later blocks
        // still need it.
        kept[missing[i]] = read[i];
        // The damaged set counts each place once, even if it leaves kept and a later block reads
        // it again.
        if (unreadable[i] && damaged.insert(missing[i]).second) ++result.Unreadable;
      }
      read.clear();

      // The block's tiles, warped in parallel; nothing for a tile over no picture.
      std::vector<std::string> bytes(tiles.size());
      index.resize(tiles.size());
      std::iota(index.begin(), index.end(), 0);
      QtConcurrent::blockingMap(&pool, index, [&](size_t i) {
        if (job.Progress.Cancelled()) return;
        // A tile whose needed source tiles hold no picture is skipped without taking a warper, and
        // its bytes stay empty.
        bool any = false;
        for (long long y = needs[i].MinY; y <= needs[i].MaxY && !any && needs[i].Count() > 0; ++y)
          for (long long x = needs[i].MinX; x <= needs[i].MaxX && !any; ++x)
            any = tileAt(x, y) != nullptr;
        if (!any) return;
        Result<std::unique_ptr<GridWarper>> warper = shelf.Take();
        if (!warper) return fail(warper.error().Message);
        PixelBuffer out;
        const Result<WarpOutcome> warped = (*warper)->Warp(
            level, target(tiles[i].first, tiles[i].second), warp.Method, tileAt, out);
        // The warper goes back to the shelf before its result is checked, so a failed warp still
        // returns it.
        shelf.Give(std::move(*warper));
        if (!warped) return fail(warped.error().Message);
        if (!warped->Any) return;
        // Honest edges: clear where the project shows nothing, as GDAL's PNG_JPEG tiles.
        const bool png = !warped->Full || warp.Format == "png";
        bytes[i] = EncodePicture(out.View(), out.Width(), out.Height(), png, job.Quality);
        if (bytes[i].empty())
          fail(texts::TileNotEncoded(png ? "PNG" : "JPEG", level, tiles[i].first, tiles[i].second));
      });
      if (job.Progress.Cancelled()) {
        result.Stopped = true;
        return result;
      }
      // A failure in any tile of the block ends the level before any of that block's tiles reach
      // put.
      if (!failure.empty()) {
        result.Failure = failure;
        return result;
      }
      // put runs on this thread in the block's north-west-first order; tiles with empty bytes are
      // not handed over.
      for (size_t i = 0; i < tiles.size(); ++i)
        if (!bytes[i].empty() && !put(tiles[i].first, tiles[i].second, bytes[i])) {
          result.PutFailed = true;
          return result;
        }
      // Every place of the block counts toward progress, including those that gave no tile.
      placesDone(static_cast<long long>(tiles.size()));
    }
  return result;
}

}  // namespace quorvane
