#pragma once
#include "area/TileCoverage.h"
#include "project/TileState.h"
#include "tiles/TileGrid.h"
#include "tiles/TileRange.h"

#include <QFuture>
#include <QImage>
#include <QThreadPool>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

struct StateCounts {
  long long Places = 0;  // of the range; of a shaped project, those touching its shape
  TileTally Tally;       // its Missing known only once the scan is complete
  bool Complete = false;
};

// Pictures of the states, north up, one colour per state, each pixel showing the worst
// state of the tiles it covers (missing before blank before stored), so that one missing
// tile among thousands still shows. Level 0 has at most kSide pixels a side; each further
// level halves it, down to one pixel.
struct StateOverview {
  static constexpr int kSide = 2048;
  struct Level {
    QImage Image;
    int TilesPerPixelX = 1, TilesPerPixelY = 1;
  };
  std::vector<Level> Levels;
};

// The states of a project's tiles, found by one pass over the tile folder in the
// background (the folder may hold millions of files; nothing waits for the pass), and by
// the loader for the tiles it reads on the way. Readable from any thread.
class ProjectState {
public:
  // tileFolder ends in "/"; blank: the blank picture's bytes, "" when there is none;
  // coverage: a shaped project's tiles (null: every tile of the range is the project's).
  ProjectState(std::string tileFolder, const TileRange& range, std::string blank,
               std::shared_ptr<const TileCoverage> coverage = nullptr);
  ~ProjectState();
  ProjectState(const ProjectState&) = delete;
  ProjectState& operator=(const ProjectState&) = delete;

  // The pass runs on the object's own thread; destroying the object stops and joins it.
  void StartScan();
  void WaitForScan();
  bool ScanComplete() const { return complete_.load(std::memory_order_acquire); }
  bool FolderExists() const { return folderExists_; }

  // Missing for a tile that the completed scan did not find; Unknown for one outside.
  TileState StateOf(int x, int y) const;
  // A tile of the range that does not touch the project's shape: never fetched, never a
  // hole, not counted.
  bool Outside(int x, int y) const;
  bool Shaped() const { return coverage_ != nullptr; }
  // What the loader found; kept only where nothing is known yet (the scan has the last word).
  void Record(int x, int y, TileState state);
  // A file of the folder that changed since the scan began (a running job stored it, or it
  // was removed): looked at now and counted once, whether or not the scan saw it too.
  // False when it cannot be followed tile by tile (a range without per-tile states, or a
  // name that is none of the project's tiles): above kMaxGridTiles only a new scan counts.
  bool Follow(const std::string& fileName);
  // Builds the overview again on the object's thread when files were followed since the
  // last one, the scan is complete and no build is under way.
  void UpdateOverview();
  StateCounts Counts() const;
  std::shared_ptr<const StateOverview> Overview() const;
  // Rises whenever the counts or the overview changed.
  uint64_t Version() const { return version_.load(std::memory_order_acquire); }

  // The state the viewer shows for s: a file that is no picture (empty or damaged) shows
  // as stored, as it always did; the loader draws it as corrupt and the message line
  // counts it.
  static TileState ShownAs(TileState s);
  static QRgb ColourOf(TileState s);
  static QRgb OutsideColour();
  // Ranges above this many tiles get no per-tile states (only counts and the overview's
  // blocks), so that the memory stays the same however large the range.
  static constexpr long long kMaxGridTiles = 1LL << 24;
  bool HasTileStates() const { return !grid_.empty(); }

private:
  bool Inside(int x, int y) const;
  size_t IndexOf(int x, int y) const;
  TileState Get(size_t i) const;
  void Set(size_t i, TileState s, bool onlyIfUnknown);
  long long Found(TileState s) const;
  void Scan();
  void BuildOverview();
  // The overview's first level, a code (the worse the larger) a pixel; empty when stopped.
  // inside: per pixel, whether any of its tiles is the project's.
  std::vector<uint8_t> GridCodes(int bx, int by, int w, int h, std::vector<uint8_t>& inside) const;
  std::vector<uint8_t> BlockCodes(int bx, int by, int w, int h, std::vector<uint8_t>& inside) const;
  void CountBlocksInside();
  void NoteFound(int x, int y, TileState s);
  // Whether the tile's byte says the scan or a follow counted it (in found_).
  static constexpr uint8_t kCounted = 0x80, kStateBits = 0x7F;

  const std::string folder_;
  const TileRange range_;
  const std::string blank_;
  const std::shared_ptr<const TileCoverage> coverage_;
  const long long places_;
  const bool folderExists_;
  // A byte a tile (its state, kCounted once in found_), rows north first; empty above
  // kMaxGridTiles.
  std::vector<uint8_t> grid_;
  // Without the grid: per block of the overview's first level (as many blocks as it has
  // pixels), the files the scan found and the worse state shown among them. Written by
  // the scan's thread only, which also builds the overview.
  int blockX_ = 1, blockY_ = 1, blocksWide_ = 0, blocksHigh_ = 0;
  std::vector<uint32_t> blockFound_;
  std::vector<uint8_t> blockWorst_;
  std::vector<uint32_t> blockInside_;  // of a shaped project: its tiles in each block
  // Files the scan found, by state.
  std::array<std::atomic<long long>, size_t(TileState::Missing) + 1> found_{};
  std::atomic<bool> complete_{false};
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> version_{0};
  std::atomic<bool> followed_{false};  // files followed since the overview was last built
  mutable std::mutex overviewMutex_;
  std::shared_ptr<const StateOverview> overview_;
  // Declared last: the pass ends before anything it uses goes.
  QThreadPool pool_;
  std::optional<QFuture<void>> scan_, overviewBuild_;
};

}  // namespace quorvane
