#include "combine/TileStrip.h"

#include "tiles/TileGrid.h"

#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <numeric>
#include <thread>

TileStrip::TileStrip(const CombineProject& project, std::string blankBytes, int tileSize)
    : project_(project), blank_(std::move(blankBytes)), side_(tileSize) {
  pool_.setMaxThreadCount(int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)));
}

void TileStrip::Decode(int y, int x0, int x1, const Pixels& dst) {
  const int n = x1 - x0 + 1;
  std::vector<int> index(static_cast<size_t>(n));
  std::iota(index.begin(), index.end(), 0);
  std::vector<TileState> states(static_cast<size_t>(n));
  QtConcurrent::blockingMap(&pool_, index, [&](int i) {
    const Pixels at = dst.At(static_cast<long long>(i) * side_, 0);
    const TileState s = DecodeTileFile(project_.TilePath(x0 + i, y), blank_, side_, at);
    if (s == TileState::Blank || s == TileState::Missing) FillTransparent(at, side_, side_);
    states[size_t(i)] = s;
  });
  for (TileState s : states) ++counts_[int(s)];
  unreadable_ = counts_[int(TileState::Unreadable)];
}

int TilesPerStrip(int side, long long columns, long long maxPixels) {
  return int(std::clamp<long long>(maxPixels / std::max(side, 1), 1, std::max(columns, 1LL)));
}

int ProbeTileSide(const CombineProject& project, const TileRange& r,
                  const std::string& blankBytes) {
  // A bounded look is plenty: a project is either mostly pictures or mostly empty.
  long long places = 0;
  int files = 0;
  for (long long y = r.MaxY; y >= r.MinY && files < 500 && places < 100000; --y)
    for (long long x = r.MinX; x <= r.MaxX && files < 500 && places < 100000; ++x) {
      ++places;
      const auto bytes = ReadFileIfAny(project.TilePath(int(x), int(y)));
      if (!bytes) continue;
      ++files;
      if (*bytes == blankBytes) continue;
      if (const auto side = PictureSide(*bytes)) return *side;
    }
  if (!blankBytes.empty())
    if (const auto side = PictureSide(blankBytes)) return *side;
  return 256;
}
