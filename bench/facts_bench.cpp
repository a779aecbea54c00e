// The tile facts database alone under a job's load: THREADS workers record N tiles' facts
// (the walk of a job: column by column, south to north, worker i taking every THREADS-th
// tile, each pausing 0-8 ms a tile as a fetch would) through one TileFactsWriter.
//   qvbench_facts DATABASE N THREADS
// Prints the bytes handed to write calls and caused to reach storage (/proc/self/io wchar,
// write_bytes) against the database's final size, and the peak resident memory.
#include "facts/TileFacts.h"
#include "facts/TileFactsWriter.h"

#include "ProcFigure.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace quorvane;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qvbench_facts DATABASE N THREADS\n");
    return 2;
  }
  const std::string path = argv[1];
  const long long n = std::atoll(argv[2]);
  const int threads = std::atoi(argv[3]);
  const int column = 1000, minX = 30000, minY = 20000;
  const long long callsBefore = ProcFigure("/proc/self/io", "wchar");
  const long long diskBefore = ProcFigure("/proc/self/io", "write_bytes");
  const auto start = std::chrono::steady_clock::now();
  {
    Result<std::shared_ptr<TileFactsWriter>> writer = TileFactsWriter::Open(path, 16, "http://127.0.0.1/t=");
    if (!writer) return 1;
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w)
      workers.emplace_back([&, w] {
        std::mt19937 random{unsigned(w)};
        std::uniform_int_distribution<int> pause(0, 8000);
        for (long long k = w; k < n; k += threads) {
          std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
          TileFacts f;
          f.ETag = "\"5f3a1c2e-67\"";
          f.LastModified = 1765000000;
          f.Fetched = 1765700000 + k / 10000;
          f.Size = 103;
          f.Hash = ContentHash(std::to_string(k % 7));
          (*writer)->Record(minX + int(k / column), minY + int(k % column), f);
        }
      });
    for (std::thread& t : workers) t.join();
    (*writer)->Close();
    if (!(*writer)->Problem().empty()) {
      std::fprintf(stderr, "%s\n", (*writer)->Problem().c_str());
      return 1;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long long calls = ProcFigure("/proc/self/io", "wchar") - callsBefore;
  const long long disk = ProcFigure("/proc/self/io", "write_bytes") - diskBefore;
  struct stat st;
  const long long size = stat(path.c_str(), &st) == 0 ? st.st_size : 0;
  std::printf("facts %lld tiles in %.1f s: %.1f MB to write calls, %.1f MB to disk for a database of %.1f MB (%.2fx, %.2fx), peak %.1f MB\n",
              n, seconds, calls / 1048576.0, disk / 1048576.0, size / 1048576.0, double(calls) / double(size),
              double(disk) / double(size), ProcFigure("/proc/self/status", "VmHWM") / 1024.0);
  return 0;
}
