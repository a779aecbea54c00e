#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The parts of a PMTiles (version 3) file that need no project: tile ids, directories and
// the header, as the format lays them out (little-endian, varints, gzip).
namespace quorvane::pmtiles {

// The id of tile x, y (rows from the north) of zoom z: the tiles of all lower zooms, then
// the place along the Hilbert curve of zoom z. z up to 31.
uint64_t TileId(int z, uint64_t x, uint64_t y);

// RunLength 0: a leaf directory (offset and length within the leaf directories); else
// that many consecutive ids with the same bytes (offset within the tile data).
struct Entry {
  uint64_t TileId = 0;
  uint64_t Offset = 0;
  uint32_t Length = 0;
  uint32_t RunLength = 0;
};

// A directory as the format stores it, before compression.
std::string SerializeDirectory(const std::vector<Entry>& entries);
// gzip (RFC 1952), as the format's internal compression 2 is.
std::string Gzip(const std::string& bytes);

// The root directory must end within the first 16 KiB, after the header.
inline constexpr size_t kHeaderSize = 127, kRootLimit = 16384;
struct Directories {
  std::string Root;    // compressed
  std::string Leaves;  // compressed leaf directories, one after another
  size_t LeafCount = 0;
  bool Stopped = false;  // stop became true on the way: the rest is unfinished
};
// entries sorted by tile id. The root alone when it fits, else leaves of a few thousand
// entries each (more when the root would not fit). stop is looked at before each leaf.
Directories BuildDirectories(const std::vector<Entry>& entries,
                             const std::atomic<bool>* stop = nullptr);

// What the file is written from: each place's tile id and its picture (a number the
// pictures are read back by), in tile id order once sorted.
struct Place {
  uint64_t TileId = 0;
  uint64_t Picture = 0;
};
// Sorts places by tile id; false, with places in some order, when stop became true
// (looked at every few tens of thousands of comparisons).
bool SortPlaces(std::vector<Place>& places, const std::atomic<bool>& stop);

enum TileType : uint8_t { kUnknownType = 0, kPng = 2, kJpeg = 3 };
struct Header {
  uint64_t RootOffset = 0, RootLength = 0, MetadataOffset = 0, MetadataLength = 0;
  uint64_t LeafOffset = 0, LeafLength = 0, DataOffset = 0, DataLength = 0;
  uint64_t AddressedTiles = 0, TileEntries = 0, TileContents = 0;
  bool Clustered = true;
  uint8_t InternalCompression = 2;  // gzip
  uint8_t TileCompression = 1;      // none: pictures are compressed already
  uint8_t Type = kUnknownType;
  uint8_t MinZoom = 0, MaxZoom = 0;
  double West = 0, South = 0, East = 0, North = 0;
  uint8_t CenterZoom = 0;
  double CenterLon = 0, CenterLat = 0;
};
// The 127 bytes; degrees as the format keeps them, in units of 1e-7.
std::string SerializeHeader(const Header& h);

}  // namespace quorvane::pmtiles
