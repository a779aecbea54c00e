#include "combine/TileStrip.h"

#include "tiles/TileGrid.h"

#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <numeric>
#include <thread>

namespace quorvane {

TileStrip::TileStrip(const CombineProject& project, std::string blankBytes, int tileSize)
    : project_(project), blank_(std::move(blankBytes)), side_(tileSize) {
  pool_.setMaxThreadCount(int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)));
}

void TileStrip::Decode(int y, int x0, int x1, const Pixels& dst, bool count) {
  const int n = x1 - x0 + 1;
  std::vector<int> index(static_cast<size_t>(n));
  std::iota(index.begin(), index.end(), 0);
  // Unknown: outside the project's shape, clear and not counted.
  std::vector<TileState> states(static_cast<size_t>(n), TileState::Unknown);
  QtConcurrent::blockingMap(&pool_, index, [&](int i) {
    const Pixels at = dst.At(static_cast<long long>(i) * side_, 0);
    if (!project_.Inside(x0 + i, y)) {
      FillTransparent(at, side_, side_);
      return;
    }
    const TileState s = DecodeTileFile(project_.TilePath(x0 + i, y), blank_, side_, at);
    if (s == TileState::Blank || s == TileState::Missing) FillTransparent(at, side_, side_);
    states[size_t(i)] = s;
  });
  if (!count) return;
  for (TileState s : states)
    if (s != TileState::Unknown) ++counts_[size_t(s)];
}

int TilesPerStrip(int side, long long columns, long long maxPixels) {
  return int(std::clamp<long long>(maxPixels / std::max(side, 1), 1, std::max(columns, 1LL)));
}

int ProbeTileSide(const CombineProject& project, const TileRange& r,
                  const std::string& blankBytes, const std::atomic<bool>* cancel) {
  // 0: no blank picture, or none of a tile's size.
  const int blankSide = blankBytes.empty() ? 0 : PictureSide(blankBytes).value_or(0);
  // A bounded look is plenty: a project is either mostly pictures or mostly empty. Each
  // picture's side comes from its header; a file that cannot be a tile (a pipe, a file
  // beyond the size limit, a picture beyond kMaxTileSide) gives none.
  struct Seen {
    int side, count;
  };
  std::vector<Seen> seen;  // in the order first seen
  long long places = 0;
  int files = 0, pictures = 0;
  std::string bytes;
  const auto more = [&] {
    return files < kProbeFiles && places < kProbePlaces && pictures < kProbePictures &&
           !(cancel && cancel->load(std::memory_order_relaxed));
  };
  for (long long y = r.MaxY; y >= r.MinY && more(); --y)
    for (long long x = r.MinX; x <= r.MaxX && more(); ++x) {
      ++places;
      if (!project.Inside(x, y)) continue;
      const TileState got = ClassifyTile(project.TilePath(int(x), int(y)), blankBytes, &bytes);
      if (got == TileState::Missing) continue;
      ++files;
      if (got != TileState::Stored) continue;
      const auto side = PictureSide(bytes);
      if (!side) continue;
      ++pictures;
      const auto it = std::find_if(seen.begin(), seen.end(),
                                   [&](const Seen& s) { return s.side == *side; });
      if (it == seen.end()) seen.push_back({*side, 1});
      else ++it->count;
    }
  // The most common side; between equals, the blank picture's (stored in place of a tile,
  // it has the service's size), else the first seen from the north-west.
  const Seen* best = nullptr;
  for (const Seen& s : seen)
    if (!best || s.count > best->count ||
        (s.count == best->count && blankSide == s.side && blankSide != best->side))
      best = &s;
  if (best) return best->side;
  if (blankSide > 0) return blankSide;
  return 256;
}

}  // namespace quorvane
