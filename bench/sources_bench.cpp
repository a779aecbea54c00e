// The list of tile sources with 2,500, 5,000 and 10,000 sections (each a source of every
// key), written once and read back; prints the median of 3 reads for each.
//   qvbench_sources FOLDER
#include "settings/TileSourceList.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace quorvane;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qvbench_sources FOLDER\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/sources.ini";
  for (const int count : {2500, 5000, 10000}) {
    std::vector<NamedTileSource> sources;
    for (int i = 0; i < count; ++i) {
      NamedTileSource s;
      s.Name = "圖源 " + std::to_string(i);
      s.Address = "https://{s}.tiles.example.test/" + std::to_string(i) + "/{z}/{x}/{y}.png?key=0123456789";
      s.Subdomains = "a,b,c";
      s.UserAgent = "Quorvane bench";
      s.Referer = "https://example.test/";
      s.RequestRate = "2";
      s.Note = "條款: 每秒最多 2 個請求";
      sources.push_back(std::move(s));
    }
    WriteTileSources(path, sources);
    std::vector<double> t;
    for (int run = 0; run < 3; ++run) {
      QElapsedTimer clock;
      clock.start();
      const TileSourceListRead read = ReadTileSources(path);
      t.push_back(double(clock.nsecsElapsed()) / 1e9);
      if (read.Sources != sources) {
        std::fprintf(stderr, "the list read back differs\n");
        return 1;
      }
    }
    std::sort(t.begin(), t.end());
    std::printf("sources.ini %d sections: %.3f s\n", count, t[1]);
  }
  return 0;
}
