// The tile list file of 1,000,000 tiles (1,000 columns x 1,000 rows at zoom 13) against a
// plain C loop that calls the grid functions for every tile and writes the same bytes with
// snprintf and fwrite. Checks that both files are identical; prints the median of 3 runs.
//   qvbench_listfile FOLDER
// With --tall: the list of one column from latitude 85 to -85 at zoom 24 (16.7M tiles,
// about 1.8 GB), and the process's peak resident memory while writing it.
//   qvbench_listfile --tall FOLDER
#include "project/ListFile.h"
#include "tiles/TileGrid.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

const TileRange kRange{6000, 6999, 3000, 3999};
constexpr int kZoom = 13;

void PlainLoop(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs(kTileListHeader, f);
  std::fputs("\r\n", f);
  char line[256];
  for (int x = kRange.MinX; x <= kRange.MaxX; ++x)
    for (int y = kRange.MinY; y <= kRange.MaxY; ++y) {
      const int n = std::snprintf(line, sizeof line, "%d_%d.jpg: %20.14f %20.14f %20.14f %20.14f\r\n", x, y,
                                  double(TileXToLongitude(x, kZoom)), double(TileXToLongitude(x + 1, kZoom)),
                                  double(TileYToLatitude(y + 1, kZoom)), double(TileYToLatitude(y, kZoom)));
      std::fwrite(line, 1, size_t(n), f);
    }
  std::fclose(f);
}

template <class F>
double Median3(F run) {
  std::vector<double> t;
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer clock;
    clock.start();
    run();
    t.push_back(double(clock.nsecsElapsed()) / 1e9);
  }
  std::sort(t.begin(), t.end());
  return t[1];
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The process's peak resident memory in KiB (VmHWM).
long long PeakKib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

int Tall(const std::string& folder) {
  constexpr int kTallZoom = 24;
  const int x = LongitudeToTileX(121.5, kTallZoom);
  const int a = LatitudeToTileY(85.0, kTallZoom), b = LatitudeToTileY(-85.0, kTallZoom);
  const TileRange range{x, x, std::min(a, b), std::max(a, b)};
  const std::string path = folder + "/tall_list.txt";
  const long long before = PeakKib();
  QElapsedTimer clock;
  clock.start();
  WriteTileList(path, range, kTallZoom);
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  const long long peak = PeakKib();
  std::ifstream written(path, std::ios::binary | std::ios::ate);
  const long long bytes = (long long)written.tellg();
  std::remove(path.c_str());
  if ((unsigned long long)bytes != TileListBytes(range)) {
    std::fprintf(stderr, "the list file has %lld bytes, not %llu\n", bytes, TileListBytes(range));
    return 1;
  }
  std::printf("list file one column zoom %d, %lld tiles, %.0f MB: %.1f s, peak %.1f MB (%.1f MB before)\n",
              kTallZoom, range.Count(), double(bytes) / 1e6, seconds, double(peak) / 1024.0,
              double(before) / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--tall") == 0) return Tall(argv[2]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: qvbench_listfile [--tall] FOLDER\n");
    return 2;
  }
  const std::string ours = std::string(argv[1]) + "/ours_list.txt";
  const std::string plain = std::string(argv[1]) + "/plain_list.txt";
  const double tOurs = Median3([&] { WriteTileList(ours, kRange, kZoom); });
  const double tPlain = Median3([&] { PlainLoop(plain); });
  if (Bytes(ours) != Bytes(plain)) {
    std::fprintf(stderr, "the two list files differ\n");
    return 1;
  }
  std::printf("ours %.3f s, plain loop %.3f s (median of 3)\n", tOurs, tPlain);
  std::printf("list file %lld tiles: %.2f s, %.1fx plain loop\n", kRange.Count(), tOurs, tPlain / tOurs);
  return 0;
}
