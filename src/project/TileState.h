#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace quorvane {

// What a project's tile folder holds in a tile's place: the one vocabulary of the viewer,
// the combiner and the repair of a project.
enum class TileState : uint8_t {
  Unknown = 0,  // not looked at yet
  Stored,       // a tile file (its picture is judged by whoever decodes it)
  Blank,        // the blank picture a failed fetch stores in the tile's place
  Empty,        // a file of no bytes
  Damaged,      // cannot be a tile: not a regular file, over the size limit, unreadable,
                // or (found by a decoder) a picture that does not decode
  Missing,      // no file (a folder in its place counts as none)
};

// How many places of a range are in each state: the one tally of the repair, the viewer,
// the combiner and the status.
struct TileTally {
  long long Stored = 0;
  long long Blank = 0;
  long long Empty = 0;
  long long Damaged = 0;
  long long Missing = 0;

  void Add(TileState s, long long n = 1);
  long long Of(TileState s) const;
  long long Total() const { return Stored + Blank + Empty + Damaged + Missing; }
  // No picture can come from these.
  long long Unreadable() const { return Damaged + Empty; }
  // What a repair fetches again.
  long long Bad() const { return Missing + Empty + Blank + Damaged; }
  bool operator==(const TileTally&) const = default;
};

// "stored", "blank", "empty", "damaged", "missing", "unknown": for messages and tests.
const char* TileStateName(TileState s);

// Classifies the file at path against the blank picture's bytes (blank may be empty when
// there is none). Reads the file only when its size is the blank's or when bytes is given
// (then bytes holds the file for a Stored or Blank tile, so a decoder need not read it
// again). Never waits on a pipe and never reads more than the tile size limit.
TileState ClassifyTile(const std::string& path, const std::string& blank,
                       std::string* bytes = nullptr);

// As ClassifyTile, and a file that holds no whole picture is Damaged: one that does not
// start as a JPEG, PNG, GIF or WebP picture starts, or that stops before such a picture's
// end (a transfer cut short). Reads only the file's first and last bytes (the whole file
// when it may be the blank picture), so a project of a hundred thousand tiles is judged in
// about a second; a picture damaged in its middle is left to a decoder. A file read whole
// (one the size of the blank picture) is judged whole (IsWholePicture).
// size (when given) receives the file's size in bytes (0 for none).
TileState InspectTile(const std::string& path, const std::string& blank, long long* size = nullptr);

// A check for a walk's worker (see WorkerConfig::WholeOnDisk): true when InspectTile finds
// the file Stored, so the blank picture, an empty, cut or foreign file is fetched again.
std::function<bool(const std::string& path)> WholeTileCheck(std::string blank);

// The same judgement of a file's first bytes (at least 12 when there are) and last bytes
// (at least 12 when there are) for a file of size bytes.
bool LooksLikeWholePicture(const std::string& head, const std::string& tail, long long size);

}  // namespace quorvane
