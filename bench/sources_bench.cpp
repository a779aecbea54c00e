// The list of tile sources with 2,500, 5,000 and 10,000 sections (each a source of every
// key), written once and read back; prints the median of 3 reads for each. Then service
// descriptions of hostile shapes read, each with its time and the rise of peak memory:
//   "WMS, 8000 inherited systems, 25245 nested layers (1.0 MB): 0.2 s (processor 0.2 s), peak +17 MB, ..."
//   qvbench_sources FOLDER
#include "capabilities/ServiceDescription.h"
#include "settings/TileSourceList.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

// The process's peak resident memory in KiB (VmHWM); reset to the present one first by
// ResetPeak where the kernel allows it.
long long PeakKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
long long ResidentKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

std::string Wms(const std::string& layers) {
  return R"(<?xml version="1.0"?><WMT_MS_Capabilities version="1.1.1"><Service><Title>bench</Title></Service>)"
         R"(<Capability><Request><GetMap><Format>image/png</Format><DCPType><HTTP><Get><OnlineResource )"
         R"(xmlns:xlink="http://www.w3.org/1999/xlink" xlink:href="http://127.0.0.1:9/wms?"/></Get></HTTP>)"
         R"(</DCPType></GetMap></Request>)" + layers + "</Capability></WMT_MS_Capabilities>";
}

// 8,000 systems on the top layer, each listed in an element of its own, inherited by groups
// of nested layers (three levels) up to about a megabyte.
std::string InheritedSystems(size_t bytes, int* layers) {
  std::string text = "<Layer><Title>top</Title>";
  for (int i = 0; i < 8000; ++i) text += "<SRS>EPSG:" + std::to_string(10000 + i) + "</SRS>";
  *layers = 0;
  for (int group = 0; text.size() < bytes; ++group) {
    text += "<Layer><Name>G" + std::to_string(group) + "</Name><SRS>EPSG:3857</SRS>";
    for (int i = 0; i < 50; ++i, ++*layers)
      text += "<Layer><Name>L" + std::to_string(group) + "_" + std::to_string(i) + "</Name></Layer>";
    text += "</Layer>";
    ++*layers;
  }
  return Wms(text + "</Layer>");
}

// One SRS element listing systems up to the size given.
std::string OneLongSrs(size_t bytes, int* systems) {
  std::string list;
  for (*systems = 0; list.size() < bytes; ++*systems) list += "EPSG:" + std::to_string(100000 + *systems) + " ";
  return Wms("<Layer><Name>one</Name><SRS>" + list + "</SRS></Layer>");
}

// Flat named layers under one inheriting parent, up to the size given.
std::string ManyLayers(size_t bytes, int* layers) {
  std::string text = "<Layer><Title>all</Title><SRS>EPSG:3857</SRS>";
  for (*layers = 0; text.size() < bytes; ++*layers) text += "<Layer><Name>L" + std::to_string(*layers) + "</Name></Layer>";
  return Wms(text + "</Layer>");
}

void ReadDescriptionBench(const char* what, const std::string& document) {
  ResetPeak();
  const long long before = ResidentKib();
  QElapsedTimer clock;
  clock.start();
  const std::clock_t cpu = std::clock();
  size_t layers = 0;
  std::string said = "read";
  {
    const Result<ServiceDescription> d = ReadServiceDescription(document, "text/xml", "http://127.0.0.1:9/wms");
    if (d) layers = d->Layers.size();
    else said = "refused: " + d.error().Message.substr(0, 120);
  }
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  // The processor time too: on a shared machine the wall clock counts the others' work.
  const double cpuSeconds = double(std::clock() - cpu) / CLOCKS_PER_SEC;
  std::printf("%s (%.1f MB): %.3f s (processor %.3f s), peak +%lld MB, %zu layers, %s\n", what,
              double(document.size()) / 1048576.0, seconds, cpuSeconds, (PeakKib() - before) / 1024, layers,
              said.c_str());
  std::fflush(stdout);
}

}  // namespace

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
  int n = 0;
  {
    const std::string d = InheritedSystems(1 << 20, &n);
    ReadDescriptionBench(("WMS, 8000 inherited systems, " + std::to_string(n) + " nested layers").c_str(), d);
  }
  {
    const std::string d = OneLongSrs(14 << 20, &n);
    ReadDescriptionBench(("WMS, one SRS of " + std::to_string(n) + " systems").c_str(), d);
  }
  {
    const std::string d = ManyLayers(14 << 20, &n);
    ReadDescriptionBench(("WMS, " + std::to_string(n) + " layers").c_str(), d);
  }
  return 0;
}
