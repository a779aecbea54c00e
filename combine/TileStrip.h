#pragma once
#include "combine/CombineProject.h"
#include "combine/TileDecode.h"

#include <QThreadPool>
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvane {

// Decodes a run of tiles of one row into one strip, several tiles at once. The strip is the
// unit the writers work in: it never holds more than one row of tiles, so memory does not
// grow with the picture's height.
class TileStrip {
public:
  TileStrip(const CombineProject& project, std::string blankBytes, int tileSize);

  // Tiles x0..x1 of row y, west to east, into dst ((x1 - x0 + 1) * side pixels wide, side
  // rows). Places without a picture are transparent. count false: the tiles were counted
  // before (a row decoded again) and are not counted again.
  void Decode(int y, int x0, int x1, const Pixels& dst, bool count = true);

  int Side() const { return side_; }
  // Damaged and Empty tiles.
  long long Unreadable() const { return Count(TileState::Damaged) + Count(TileState::Empty); }
  long long Count(TileState s) const { return counts_[size_t(s)]; }

private:
  const CombineProject& project_;
  std::string blank_;
  int side_;
  QThreadPool pool_;
  std::array<long long, size_t(TileState::Missing) + 1> counts_{};
};

// How many tiles fit a strip of at most maxPixels wide (at least one).
int TilesPerStrip(int side, long long columns, long long maxPixels = 16384);

// The side of the project's tiles: the most common side among the first kProbePictures
// pictures in range from the north-west (one odd tile, or a file claiming 60000 pixels,
// does not decide for the others; such a tile is left transparent alone), else that of the
// blank picture, else 256. Never more than kMaxTileSide. The look stops after kProbeFiles
// files or kProbePlaces places, or at once when cancel becomes true (looked at before each
// place).
inline constexpr int kProbePictures = 25, kProbeFiles = 500;
inline constexpr long long kProbePlaces = 100000;
int ProbeTileSide(const CombineProject& project, const TileRange& range,
                  const std::string& blankBytes, const std::atomic<bool>* cancel = nullptr);

}  // namespace quorvane
