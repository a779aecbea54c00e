#pragma once
// A "Name: value" figure of a /proc/self file (io, status), for the benchmarks.
#include <cstdlib>
#include <fstream>
#include <string>

// -1 when missing.
inline long long ProcFigure(const char* file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + ":", 0) == 0) return std::atoll(line.c_str() + name.size() + 1);
  return -1;
}
