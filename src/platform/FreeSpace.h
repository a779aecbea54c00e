#pragma once
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// The room left on the file system that holds a folder, for the "is there room" checks
// before files are written. One rule: a file takes whole blocks, so what files need is
// rounded up to whole blocks and weighed against the whole free blocks; what a replaced file
// gives back is counted at its bytes. Both err towards a refusal before any write rather
// than a disk that fills in the middle.
struct DiskRoom {
  unsigned long long Free = 0;      // bytes a writer that is not root may still take
  unsigned long long Block = 4096;  // the unit the file system hands out
  // What files of these sizes take, each in whole blocks; a sum too large for the type stays
  // at its largest value instead of wrapping (a list of a huge area passes no disk).
  unsigned long long Taken(const std::vector<unsigned long long>& fileBytes) const;
  // Whether files of these sizes fit, with reclaimed bytes given back by files they replace.
  bool Holds(const std::vector<unsigned long long>& fileBytes, unsigned long long reclaimed = 0) const;
};

// The room of the file system that holds folder ("": the current folder, as a relative
// path is opened); none when it cannot be read (the writes will tell).
std::optional<DiskRoom> DiskRoomOf(const std::string& folder);

// What writing a file at path gives back: the size of the regular file there now (0: none).
unsigned long long ReplacedBytes(const std::string& path);

// Bytes as the room messages show them: whole megabytes, rounded up ("3" for 2.1 MB).
std::string RoomMegabytes(unsigned long long bytes);

}  // namespace quorvane
