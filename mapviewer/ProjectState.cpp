/*
 * Tracks each tile's state for a project view. A background pass on the object's own one-thread
 * pool lists the tile folder, classifies each tile file and counts it. Ranges up to kMaxGridTiles
 * keep a byte per tile; larger ones keep totals per block of the overview's first level. Record
 * from the loader and Follow for changed files update the same grid. During the pass (at most
 * every 250 ms or more) and after it, BuildOverview turns the states into a pyramid of images
 * swapped in under a mutex, and version_ rises so readers redraw.
 */
#include "ProjectState.h"

#include "platform/Paths.h"
#include "tiles/TileGrid.h"

#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <sys/resource.h>

namespace quorvane {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

TileState ProjectState::ShownAs(TileState s) {
  // Empty and damaged files are tallied apart but drawn in the stored colour.
  return s == TileState::Empty || s == TileState::Damaged ? TileState::Stored : s;
}

QRgb ProjectState::ColourOf(TileState s) {
  switch (ShownAs(s)) {
    case TileState::Stored: return qRgb(67, 160, 71);
    case TileState::Blank: return qRgb(245, 166, 35);
    case TileState::Missing: return qRgb(211, 47, 47);
    default: break;
  }
  // Unknown, and any state not listed, gets the neutral grey.
  return qRgb(120, 130, 140);
}

QRgb ProjectState::OutsideColour() { return qRgb(92, 107, 150); }

ProjectState::ProjectState(std::string tileFolder, const TileRange& range, std::string blank,
                           std::shared_ptr<const TileCoverage> coverage)
    : folder_(std::move(tileFolder)),
      range_(range),
      blank_(std::move(blank)),
      coverage_(std::move(coverage)),
      places_(coverage_ ? coverage_->CountIn(range) : range.Count()),
      folderExists_(DirectoryExists(folder_)) {
  // Example: a range of 5000 by 5000 tiles is 25,000,000, above kMaxGridTiles (16,777,216), so it
  // takes the block branch.
  if (range_.Count() > 0 && range_.Count() <= kMaxGridTiles) {
    grid_.assign(size_t(range_.Count()), 0);
  } else if (range_.Count() > 0) {
    const long long cols = range_.Columns(), rows = range_.Rows();
    // Blocks are ceil(cols/kSide) tiles wide, so there are at most kSide across: 5000 columns give
    // blockX_ 3 and blocksWide_ ceil(5000/3) = 1667.
    blockX_ = int((cols + StateOverview::kSide - 1) / StateOverview::kSide);
    blockY_ = int((rows + StateOverview::kSide - 1) / StateOverview::kSide);
    blocksWide_ = int((cols + blockX_ - 1) / blockX_);
    blocksHigh_ = int((rows + blockY_ - 1) / blockY_);
    blockFound_.assign(size_t(blocksWide_) * size_t(blocksHigh_), 0);
    blockWorst_.assign(blockFound_.size(), 0);
  }
  overview_ = std::make_shared<StateOverview>();
  // One thread of its own: the pass lowers its thread's priority, which must not reach
  // other work, and a dedicated thread starts at once (never run by a waiting caller).
  pool_.setMaxThreadCount(1);
}

ProjectState::~ProjectState() {
  // stop_ is set first so the pass and any build end early instead of running to the end.
  stop_ = true;
  WaitForScan();
  if (overviewBuild_) overviewBuild_->waitForFinished();
}

void ProjectState::StartScan() {
  // Only one pass per object; a second call does nothing.
  if (scan_) return;
  scan_ = QtConcurrent::run(&pool_, [this] { Scan(); });
}

void ProjectState::WaitForScan() {
  if (scan_) scan_->waitForFinished();
}

bool ProjectState::Inside(int x, int y) const {
  return x >= range_.MinX && x <= range_.MaxX && y >= range_.MinY && y <= range_.MaxY;
}

size_t ProjectState::IndexOf(int x, int y) const {
  // Row 0 is MaxY, north first, matching the north-up overview; e.g. range x 10..19, y 0..9: tile
  // (12, 9) is index 2, (10, 8) is index 10.
  return size_t(range_.MaxY - y) * size_t(range_.Columns()) + size_t(x - range_.MinX);
}

// kCounted is masked off so only the state comes back.
TileState ProjectState::Get(size_t i) const {
  // The byte is written by other threads with atomic operations.
  return TileState(std::atomic_ref<const uint8_t>(grid_[i]).load(std::memory_order_relaxed) &
                   kStateBits);
}

// Two modes: an overwrite that keeps found_ right (scan, follow), or a fill that only fills
// Unknown and touches no count (loader).
void ProjectState::Set(size_t i, TileState s, bool onlyIfUnknown) {
  std::atomic_ref<uint8_t> b(grid_[i]);
  // old is reused by the fill below: compare_exchange_weak refreshes it on failure, and the loop
  // gives up once the state bits are no longer Unknown.
  uint8_t old = b.load(std::memory_order_relaxed);
  if (!onlyIfUnknown) {
    // Counted by the scan or a follow: counted once, under its latest state.
    old = b.exchange(uint8_t(uint8_t(s) | kCounted), std::memory_order_relaxed);
    // A tile counted before under another state moves its count to the new one, so a tile seen by
    // both the scan and a follow is counted once.
    if (old & kCounted) found_[old & kStateBits].fetch_sub(1);
    found_[size_t(s)].fetch_add(1);
    return;
  }
  // The loader's finding, where nothing is known yet.
  while ((old & kStateBits) == uint8_t(TileState::Unknown) &&
         !b.compare_exchange_weak(old, uint8_t(old | uint8_t(s)), std::memory_order_relaxed)) {}
}

long long ProjectState::Found(TileState s) const { return found_[size_t(s)].load(); }

bool ProjectState::Outside(int x, int y) const {
  // Without coverage no tile is outside; tiles beyond the range are not Outside either.
  return Inside(x, y) && coverage_ && !coverage_->Contains({coverage_->Zoom(), x, y});
}

TileState ProjectState::StateOf(int x, int y) const {
  if (!Inside(x, y) || grid_.empty() || Outside(x, y)) return TileState::Unknown;
  const TileState s = Get(IndexOf(x, y));
  // An unset byte reads Unknown while the pass runs and Missing once it has listed every file.
  return s == TileState::Unknown && ScanComplete() ? TileState::Missing : s;
}

void ProjectState::Record(int x, int y, TileState state) {
  // The fill never overwrites, so a state from the scan or a follow stands, and loader records add
  // nothing to the counts.
  if (Inside(x, y) && !grid_.empty() && !Outside(x, y)) Set(IndexOf(x, y), state, true);
}

StateCounts ProjectState::Counts() const {
  StateCounts c;
  c.Places = places_;
  c.Complete = ScanComplete();
  for (const TileState s : {TileState::Stored, TileState::Blank, TileState::Empty, TileState::Damaged})
    c.Tally.Add(s, Found(s));
  // Missing is derived, not counted: 1000 places with 990 files found give 10; before completion
  // it is not set here.
  if (c.Complete) c.Tally.Missing = c.Places - c.Tally.Total();
  return c;
}

std::shared_ptr<const StateOverview> ProjectState::Overview() const {
  // The pointer is copied under the lock, so a caller keeps a whole overview while a new one
  // replaces it.
  std::lock_guard lock(overviewMutex_);
  return overview_;
}

void ProjectState::Scan() {
  // The pass yields to the loaders and the window: the first picture matters more.
  setpriority(PRIO_PROCESS, 0, 10);
  // Block inside-counts must exist before any BlockCodes, so they come first.
  CountBlocksInside();
  // With no folder the pass still completes, every tile then reading as missing.
  DIR* dir = folderExists_ ? opendir(folder_.c_str()) : nullptr;
  auto lastOverview = Clock::now();
  auto overviewEvery = std::chrono::milliseconds(250);
  if (dir) {
    while (!stop_) {
      errno = 0;
      const dirent* e = readdir(dir);
      if (!e) break;
      int x = 0, y = 0;
      // A file outside the shape is none of the project's (left from another job).
      if (!ParseTileFileName(e->d_name, x, y) || !Inside(x, y) || Outside(x, y)) continue;
      // Reads a file only when it may be the blank picture; never opens a pipe.
      const TileState s = ClassifyTile(folder_ + e->d_name, blank_);
      if (s == TileState::Missing) continue;  // a folder, or gone since the listing
      NoteFound(x, y, s);
      // Overviews during the pass let the picture fill in as files are found.
      if (Clock::now() - lastOverview > overviewEvery) {
        const auto t0 = Clock::now();
        BuildOverview();
        // Example: a build taking 100 ms sets the next wait to 400 ms; one of 50 ms keeps the 250
        // ms floor.
        lastOverview = Clock::now();
        // A huge range is not redrawn more than a fifth of the time.
        overviewEvery = std::max<std::chrono::milliseconds>(
            std::chrono::milliseconds(250),
            std::chrono::duration_cast<std::chrono::milliseconds>((lastOverview - t0) * 4));
      }
    }
    closedir(dir);
  }
  // A stopped pass is never marked complete, so no tile is called missing from a partial listing.
  if (stop_) return;
  // Release pairs with ScanComplete's acquire, so a reader that sees complete also sees the grid
  // bytes and counts written before it.
  complete_.store(true, std::memory_order_release);
  BuildOverview();
}

bool ProjectState::Follow(const std::string& fileName) {
  int x = 0, y = 0;
  // Without a grid there is no per-tile byte to correct, so follows are refused.
  if (grid_.empty() || !ParseTileFileName(fileName.c_str(), x, y) || !Inside(x, y) || Outside(x, y))
    return false;
  const TileState s = ClassifyTile(folder_ + fileName, blank_);
  const size_t i = IndexOf(x, y);
  // Missing from ClassifyTile means the file is gone.
  if (s != TileState::Missing) {
    Set(i, s, false);
  } else {
    // Removed: no longer counted, and missing once the scan is complete.
    const uint8_t old = std::atomic_ref<uint8_t>(grid_[i]).exchange(0, std::memory_order_relaxed);
    // The byte reset to 0 makes the tile Unknown again, hence missing in StateOf after the scan.
    if (old & kCounted) found_[old & kStateBits].fetch_sub(1);
  }
  // Marks the overview stale for UpdateOverview; version_ rises at once for the counts.
  followed_.store(true, std::memory_order_release);
  version_.fetch_add(1, std::memory_order_release);
  return true;
}

void ProjectState::UpdateOverview() {
  // During the scan the pass rebuilds on its own; a build already running would only be repeated.
  if (!ScanComplete() || (overviewBuild_ && !overviewBuild_->isFinished())) return;
  // The flag is cleared before building, so follows arriving during the build set it again for the
  // next call.
  if (!followed_.exchange(false)) return;
  // The same one-thread pool as the pass, so a build never runs beside it.
  overviewBuild_ = QtConcurrent::run(&pool_, [this] { BuildOverview(); });
}

void ProjectState::NoteFound(int x, int y, TileState s) {
  // With a grid, Set keeps the counts; otherwise the pass counts directly, once per listed file.
  if (!grid_.empty()) return Set(IndexOf(x, y), s, false);
  found_[size_t(s)].fetch_add(1);
  if (blockFound_.empty()) return;
  // Same north-first block layout as the constructor: blockY_ 3, MaxY 100, y 94 gives block row 2.
  const size_t i = size_t((range_.MaxY - (long long)y) / blockY_) * size_t(blocksWide_) +
                   size_t(((long long)x - range_.MinX) / blockX_);
  if (blockFound_[i] < UINT32_MAX) ++blockFound_[i];
  blockWorst_[i] = std::max(blockWorst_[i], uint8_t(ShownAs(s)));
}

std::vector<uint8_t> ProjectState::GridCodes(int bx, int by, int w, int h,
                                             std::vector<uint8_t>& inside) const {
  const long long cols = range_.Columns(), rows = range_.Rows();
  const bool done = ScanComplete();
  std::vector<uint8_t> codes(size_t(w) * size_t(h), 0);
  // Unshaped projects have every pixel inside; shaped ones mark a pixel only when one of its
  // columns is visited.
  inside.assign(codes.size(), coverage_ ? 0 : 1);
  for (long long r = 0; r < rows; ++r) {
    // Each pixel row covers by tile rows, hence r / by.
    uint8_t* line = codes.data() + size_t(r / by) * size_t(w);
    uint8_t* in = inside.data() + size_t(r / by) * size_t(w);
    const size_t base = size_t(r) * size_t(cols);
    const auto columns = [&](long long first, long long last) {
      for (long long c = first; c <= last; ++c) {
        // A stop is heard within a few milliseconds, however long a row.
        if ((c & 0xFFFF) == 0 && stop_.load(std::memory_order_relaxed)) return false;
        TileState state = Get(base + size_t(c));
        if (state == TileState::Unknown && done) state = TileState::Missing;
        const uint8_t s = uint8_t(ShownAs(state));
        uint8_t& p = line[c / bx];
        // A pixel keeps the largest code of its tiles, the worst state shown.
        if (s > p) p = s;
        in[c / bx] = 1;
      }
      return true;
    };
    if (!coverage_) {
      // An empty result tells BuildOverview the build was stopped.
      if (!columns(0, cols - 1)) return {};
      continue;
    }
    // Only the shape's tiles: those outside are no project's.
    for (const ColumnRun& run : coverage_->Row(int(range_.MaxY - r))) {
      // Run bounds are clipped to the range and made zero-based; a run wholly outside leaves first
      // > last and is skipped.
      const long long first = std::max<long long>(run.First, range_.MinX) - range_.MinX;
      const long long last = std::min<long long>(run.Last, range_.MaxX) - range_.MinX;
      if (first <= last && !columns(first, last)) return {};
    }
  }
  return codes;
}

void ProjectState::CountBlocksInside() {
  // Needed only for shaped projects without a grid; otherwise BlockCodes uses each block's own
  // size.
  if (!coverage_ || blockFound_.empty()) return;
  blockInside_.assign(blockFound_.size(), 0);
  for (long long y = range_.MaxY; y >= range_.MinY; --y) {
    if (stop_.load(std::memory_order_relaxed)) return;
    const size_t row = size_t((range_.MaxY - y) / blockY_) * size_t(blocksWide_);
    for (const ColumnRun& run : coverage_->Row(int(y))) {
      long long c = std::max<long long>(run.First, range_.MinX) - range_.MinX;
      const long long last = std::min<long long>(run.Last, range_.MaxX) - range_.MinX;
      // Block by block along the run: a few steps however long it is.
      while (c <= last) {
        // Example: blockX_ 3, run columns 4..10: the blocks get 2 (4-5), 3 (6-8) and 2 (9-10).
        const long long blockEnd = std::min(last, (c / blockX_ + 1) * blockX_ - 1);
        blockInside_[row + size_t(c / blockX_)] += uint32_t(blockEnd - c + 1);
        c = blockEnd + 1;
      }
    }
  }
}

std::vector<uint8_t> ProjectState::BlockCodes(int bx, int by, int w, int h,
                                              std::vector<uint8_t>& inside) const {
  const long long cols = range_.Columns(), rows = range_.Rows();
  const bool done = ScanComplete();
  std::vector<uint8_t> codes(size_t(w) * size_t(h), 0);
  inside.assign(codes.size(), 1);
  for (int r = 0; r < h; ++r) {
    if (stop_.load(std::memory_order_relaxed)) return {};
    const long long tilesHigh = std::min<long long>(by, rows - (long long)r * by);
    for (int c = 0; c < w; ++c) {
      const size_t i = size_t(r) * size_t(w) + size_t(c);
      // Edge blocks are smaller: 5000 columns in blocks of 3 leave 2 tiles in the last block
      // column.
      long long tiles = std::min<long long>(bx, cols - (long long)c * bx) * tilesHigh;
      // blockInside_ exists only when CountBlocksInside ran for a shaped project; its counts
      // replace the block's size and decide inside.
      if (blockInside_.size() == codes.size()) {
        tiles = blockInside_[i];
        inside[i] = tiles > 0;
      }
      // A block with a tile the scan did not find shows it missing, once the scan is done.
      codes[i] = done && (long long)blockFound_[i] < tiles ? uint8_t(TileState::Missing) : blockWorst_[i];
    }
  }
  return codes;
}

void ProjectState::BuildOverview() {
  auto ov = std::make_shared<StateOverview>();
  if (!grid_.empty() || !blockFound_.empty()) {
    const long long cols = range_.Columns(), rows = range_.Rows();
    // Same block size as the constructor's, so in BlockCodes w and h match blocksWide_ and
    // blocksHigh_.
    const int bx = int((cols + StateOverview::kSide - 1) / StateOverview::kSide);
    const int by = int((rows + StateOverview::kSide - 1) / StateOverview::kSide);
    int w = int((cols + bx - 1) / bx), h = int((rows + by - 1) / by);
    // The states as shown, whose values are ordered so that the larger is the worse:
    // unknown, stored, blank, missing.
    static_assert(TileState::Stored < TileState::Blank && TileState::Blank < TileState::Missing);
    std::vector<uint8_t> inside;
    std::vector<uint8_t> codes = grid_.empty() ? BlockCodes(bx, by, w, h, inside) : GridCodes(bx, by, w, h, inside);
    // A stopped build leaves the shown overview and version_ as they were.
    if (codes.empty()) return;  // stopped
    // Tiles per pixel of each level, doubled as the levels halve.
    int tx = bx, ty = by;
    for (;;) {
      QImage img(w, h, QImage::Format_RGB32);
      for (int r = 0; r < h; ++r) {
        auto* out = reinterpret_cast<QRgb*>(img.scanLine(r));
        for (int c = 0; c < w; ++c) {
          const size_t i = size_t(r) * w + c;
          out[c] = inside[i] ? ColourOf(TileState(codes[i])) : OutsideColour();
        }
      }
      ov->Levels.push_back({img, tx, ty});
      if (w == 1 && h == 1) break;
      // Each level halves, rounding up: 1667 goes 834, 417, 209, 105, 53, 27, 14, 7, 4, 2, 1.
      const int w2 = (w + 1) / 2, h2 = (h + 1) / 2;
      std::vector<uint8_t> next(size_t(w2) * size_t(h2), 0), nextInside(next.size(), 0);
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
          const size_t to = size_t(r / 2) * w2 + c / 2, from = size_t(r) * w + c;
          // Merging by max keeps a single missing tile visible at every level; inside is ORed, so
          // a pixel is outside only if all its sources are.
          next[to] = std::max(next[to], codes[from]);
          nextInside[to] |= inside[from];
        }
      codes.swap(next);
      inside.swap(nextInside);
      w = w2;
      h = h2;
      tx *= 2;
      ty *= 2;
    }
  }
  {
    std::lock_guard lock(overviewMutex_);
    overview_ = std::move(ov);
  }
  // Raised after the swap, so a reader that sees the new version gets the new overview.
  version_.fetch_add(1, std::memory_order_release);
}

}  // namespace quorvane
