#pragma once
#include <functional>
#include <string>
#include <vector>

// Files named like tiles that no tile reader may trust: for the tests of the combiner and
// the viewer, which both read tile folders that anyone may have put anything into.

// A real JPEG or PNG of w x h pixels (made with QImage; a large PNG is one bit a pixel, so
// that it costs little to make and little disk, but a decoder would need w * h * 4 bytes).
std::string RealJpeg(int w, int h);
std::string RealPng(int w, int h);

// The same picture bytes with a header that claims w x h pixels: the JPEG's frame header
// (SOFn) or the PNG's IHDR (with its checksum made right) rewritten; the data stays small.
std::string ClaimingSize(std::string picture, int w, int h);
// The size the header of a JPEG or PNG claims; {0, 0} when it is neither.
std::pair<int, int> HeaderSize(const std::string& picture);

// A named pipe at path (nothing ever writes to it).
void MakeFifo(const std::string& path);
// A sparse file of size bytes at path: costs no disk.
void MakeSparseFile(const std::string& path, long long size);

// Kinds of hostile tile files that neither program may read as a tile, each made at a
// path: a pipe, a 3 GB file, a JPEG claiming 60000 x 60000 pixels, a PNG claiming
// 30000 x 30000, a real PNG of 4112 x 4112 (past the 4096 limit by one block).
struct HostileTile {
  const char* name;
  std::function<void(const std::string& path)> make;
};
const std::vector<HostileTile>& HostileTiles();

// Runs fn on a thread of its own and waits up to seconds for it. When it has not returned
// by then, it is taken to be stuck on a pipe: every path in pipes is opened for writing and
// closed, which ends any read waiting on it, so the thread can be joined. True when fn
// returned in time.
bool RunsWithin(double seconds, const std::function<void()>& fn,
                const std::vector<std::string>& pipes);

