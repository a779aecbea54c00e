#include "platform/FreeSpace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace quorvane {

unsigned long long DiskRoom::Taken(const std::vector<unsigned long long>& fileBytes) const {
  const unsigned long long block = Block > 0 ? Block : 4096;
  unsigned long long sum = 0;
  for (const unsigned long long bytes : fileBytes) {
    const unsigned long long blocks = bytes / block + (bytes % block != 0 ? 1 : 0);
    sum = blocks > (~0ULL - sum) / block ? ~0ULL : sum + blocks * block;
  }
  return sum;
}

bool DiskRoom::Holds(const std::vector<unsigned long long>& fileBytes, unsigned long long reclaimed) const {
  const unsigned long long room = reclaimed > ~0ULL - Free ? ~0ULL : Free + reclaimed;
  // A sum at the largest value stands for one too large to count: it fits nowhere.
  const unsigned long long taken = Taken(fileBytes);
  return taken != ~0ULL && taken <= room;
}

// The one reader of the file system's free blocks: every "is there room" check goes through it.
std::optional<DiskRoom> DiskRoomOf(const std::string& folder) {
  struct statvfs fs;
  if (statvfs(folder.empty() ? "." : folder.c_str(), &fs) != 0) return std::nullopt;
  DiskRoom room;
  if (fs.f_frsize > 0) room.Block = fs.f_frsize;
  // f_bavail, not f_bfree: the blocks kept for root are no room for this program.
  room.Free = (unsigned long long)fs.f_bavail * room.Block;
  return room;
}

unsigned long long ReplacedBytes(const std::string& path) {
  struct stat old;
  return stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? (unsigned long long)old.st_size : 0;
}

std::string RoomMegabytes(unsigned long long bytes) {
  return std::to_string(bytes / (1 << 20) + (bytes % (1 << 20) != 0 ? 1 : 0));
}

}  // namespace quorvane
