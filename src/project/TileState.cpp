/*
 * Judges what sits in a tile's place on disk. ClassifyTile uses stat and reads the file only to
 * compare it with the blank picture or to hand back its bytes. InspectTile adds a check that the
 * picture is whole: for an ordinary file it reads 64 bytes at each end, and a file that may be the
 * blank one goes through ClassifyTile and IsWholePicture. TileTally counts places per state.
 */
#include "project/TileState.h"

#include "tiles/TileFileRead.h"
#include "tiles/WholePicture.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

const char* TileStateName(TileState s) {
  switch (s) {
    case TileState::Stored: return "stored";
    case TileState::Blank: return "blank";
    case TileState::Empty: return "empty";
    case TileState::Damaged: return "damaged";
    case TileState::Missing: return "missing";
    case TileState::Unknown: break;
  }
  return "unknown";
}

TileState ClassifyTile(const std::string& path, const std::string& blank, std::string* bytes) {
  if (bytes) bytes->clear();
  struct stat st;
  // Other stat failures, such as a denied permission, mean something is there but cannot be
  // reached, so it is Damaged.
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? TileState::Missing : TileState::Damaged;
  // A folder in the tile's place counts as Missing, like no file.
  if (S_ISDIR(st.st_mode)) return TileState::Missing;
  if (!S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxTileFileBytes) return TileState::Damaged;
  if (st.st_size == 0) return TileState::Empty;
  const bool maybeBlank = !blank.empty() && size_t(st.st_size) == blank.size();
  // A file whose size differs from the blank's, when no bytes are wanted, is never opened.
  if (!maybeBlank && !bytes) return TileState::Stored;
  std::string read;
  std::string& into = bytes ? *bytes : read;
  switch (ReadTileFile(path, into)) {
    case TileReadResult::Ok: break;
    case TileReadResult::Missing: return TileState::Missing;
    default: return TileState::Damaged;
  }
  if (into.empty()) return TileState::Empty;  // emptied since the stat
  // Blank needs both the same size and the same bytes; any other content read is Stored.
  return maybeBlank && into == blank ? TileState::Blank : TileState::Stored;
}

namespace {

// Enough of the end for an encoder's padding after the last marker.
constexpr size_t kEdgeBytes = 64;

}  // namespace

bool LooksLikeWholePicture(const std::string& head, const std::string& tail, long long size) {
  return EdgesLookWhole(head, tail, size);
}

TileState InspectTile(const std::string& path, const std::string& blank, long long* size) {
  if (size) *size = 0;
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? TileState::Missing : TileState::Damaged;
  // Size is reported only for regular files; a folder or other node leaves 0.
  if (size && S_ISREG(st.st_mode)) *size = st.st_size;
  const bool maybeBlank = !blank.empty() && size_t(st.st_size) == blank.size();
  // Empty and non-regular entries return from ClassifyTile's stat checks without any read; only a
  // blank-sized file is read whole here.
  if (maybeBlank || !S_ISREG(st.st_mode) || st.st_size == 0) {
    std::string bytes;
    const TileState state = ClassifyTile(path, blank, &bytes);
    if (state != TileState::Stored) return state;
    // Read whole anyway: judged whole, not by its edges.
    return IsWholePicture(bytes) ? TileState::Stored : TileState::Damaged;
  }
  // From here on the file is regular, not empty and not the blank's size.
  if (size_t(st.st_size) > kMaxTileFileBytes) return TileState::Damaged;
  // Never waits on a file that turned into a pipe since the stat.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? TileState::Missing : TileState::Damaged;
  std::string head(kEdgeBytes, '\0'), tail(kEdgeBytes, '\0');
  const long long fileSize = st.st_size;
  const ssize_t h = pread(fd, head.data(), head.size(), 0);
  // Example: a 1000-byte file reads head bytes 0–63 and tail bytes 936–999. A file of 64 bytes or
  // fewer reads its tail from offset 0, so head and tail overlap.
  const off_t tailAt = fileSize > (long long)kEdgeBytes ? off_t(fileSize - kEdgeBytes) : 0;
  const ssize_t t = pread(fd, tail.data(), tail.size(), tailAt);
  close(fd);
  // Nothing at the head means the file was emptied since the stat (Empty); a read error or an
  // empty tail is Damaged.
  if (h <= 0 || t <= 0) return h == 0 ? TileState::Empty : TileState::Damaged;
  head.resize(size_t(h));
  tail.resize(size_t(t));
  return LooksLikeWholePicture(head, tail, fileSize) ? TileState::Stored : TileState::Damaged;
}

std::function<bool(const std::string& path)> WholeTileCheck(std::string blank) {
  // The lambda owns its blank bytes, so the check still works after the caller's string is gone.
  return [blank = std::move(blank)](const std::string& path) { return InspectTile(path, blank) == TileState::Stored; };
}

void TileTally::Add(TileState s, long long n) {
  switch (s) {
    case TileState::Stored: Stored += n; break;
    case TileState::Blank: Blank += n; break;
    case TileState::Empty: Empty += n; break;
    case TileState::Damaged: Damaged += n; break;
    case TileState::Missing: Missing += n; break;
    // Unknown is not counted, so Total includes only places that were looked at.
    case TileState::Unknown: break;
  }
}

long long TileTally::Of(TileState s) const {
  switch (s) {
    case TileState::Stored: return Stored;
    case TileState::Blank: return Blank;
    case TileState::Empty: return Empty;
    case TileState::Damaged: return Damaged;
    case TileState::Missing: return Missing;
    case TileState::Unknown: return 0;
  }
  return 0;
}

}  // namespace quorvane
