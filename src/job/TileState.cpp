/*
 * Sorts a tile file on disk into a TileState and tallies tiles by state. ClassifyTile answers from
 * a stat, and reads the bytes only when a blank match is possible or the caller wants them:
 * missing, empty, damaged (not a regular file, or above kMaxTileFileBytes), blank (byte-equal to
 * the given blank picture) or stored. InspectTile also checks that a stored file's first and last
 * 64 bytes look like a whole JPEG, PNG, GIF or WebP, and reads a whole file only through
 * ClassifyTile. WholeTileCheck wraps InspectTile as a predicate, and TileTally keeps one count per
 * state, leaving Unknown out.
 */
#include "job/TileState.h"

#include "platform/TileFileRead.h"

#include <cerrno>
#include <cstring>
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
  // A stat failure other than a missing name or a non-directory path component counts as Damaged,
  // not Missing.
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? TileState::Missing : TileState::Damaged;
  // A directory at the tile's name counts as no tile at all.
  if (S_ISDIR(st.st_mode)) return TileState::Missing;
  if (!S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxTileFileBytes) return TileState::Damaged;
  if (st.st_size == 0) return TileState::Empty;
  // Blank is possible only when the sizes agree; an empty blank string never matches, so no file
  // can be Blank then.
  const bool maybeBlank = !blank.empty() && size_t(st.st_size) == blank.size();
  // With no buffer wanted and no possible blank, the stat alone answers Stored, and the file is
  // never opened.
  if (!maybeBlank && !bytes) return TileState::Stored;
  std::string read;
  // The caller's buffer is filled when given, so the caller gets the bytes that were classified.
  std::string& into = bytes ? *bytes : read;
  switch (ReadTileFile(path, into)) {
    case TileReadResult::Ok: break;
    case TileReadResult::Missing: return TileState::Missing;
    default: return TileState::Damaged;
  }
  if (into.empty()) return TileState::Empty;  // emptied since the stat
  return maybeBlank && into == blank ? TileState::Blank : TileState::Stored;
}

namespace {

bool StartsWith(const std::string& s, const char* prefix, size_t n) {
  return s.size() >= n && std::memcmp(s.data(), prefix, n) == 0;
}

bool EndsWith(const std::string& s, const char* suffix, size_t n) {
  return s.size() >= n && std::memcmp(s.data() + s.size() - n, suffix, n) == 0;
}

uint32_t LittleEndian32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
         uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

// Enough of the end for an encoder's padding after the last marker.
constexpr size_t kEdgeBytes = 64;

}  // namespace

// head holds the file's first bytes, tail its last ones, and size is the whole length. The format
// is chosen by the head's signature, and the tail must end as that format ends.
bool LooksLikeWholePicture(const std::string& head, const std::string& tail, long long size) {
  if (StartsWith(head, "\xFF\xD8\xFF", 3)) {
    // Some encoders pad after the end marker; a cut transfer ends anywhere but on it.
    std::string end = tail;
    while (!end.empty() && end.back() == '\0') end.pop_back();
    return EndsWith(end, "\xFF\xD9", 2);
  }
  if (StartsWith(head, "\x89PNG\r\n\x1A\n", 8))
    return EndsWith(tail, "\0\0\0\0IEND\xAE\x42\x60\x82", 12);
  if (StartsWith(head, "GIF87a", 6) || StartsWith(head, "GIF89a", 6)) return EndsWith(tail, ";", 1);
  if (StartsWith(head, "RIFF", 4) && head.size() >= 12 && head.compare(8, 4, "WEBP") == 0)
    return (long long)LittleEndian32(head, 4) + 8 == size;
  // Any other format is not recognised, so InspectTile reports it as Damaged.
  return false;
}

TileState InspectTile(const std::string& path, const std::string& blank, long long* size) {
  if (size) *size = 0;
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? TileState::Missing : TileState::Damaged;
  if (size && S_ISREG(st.st_mode)) *size = st.st_size;
  const bool maybeBlank = !blank.empty() && size_t(st.st_size) == blank.size();
  // Files that might be blank, are not regular or are empty are read whole by ClassifyTile. Any
  // answer but Stored (Blank, Empty, Missing, Damaged) is returned as it is, and a Stored one
  // still has its edges checked.
  if (maybeBlank || !S_ISREG(st.st_mode) || st.st_size == 0) {
    std::string bytes;
    const TileState state = ClassifyTile(path, blank, &bytes);
    if (state != TileState::Stored) return state;
    const size_t n = bytes.size();
    return LooksLikeWholePicture(bytes.substr(0, kEdgeBytes),
                                 bytes.substr(n > kEdgeBytes ? n - kEdgeBytes : 0), (long long)n)
               ? TileState::Stored
               : TileState::Damaged;
  }
  // A regular file above the limit is Damaged without being opened.
  if (size_t(st.st_size) > kMaxTileFileBytes) return TileState::Damaged;
  // Never waits on a file that turned into a pipe since the stat.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? TileState::Missing : TileState::Damaged;
  std::string head(kEdgeBytes, '\0'), tail(kEdgeBytes, '\0');
  const long long fileSize = st.st_size;
  // Only two reads of at most 64 bytes each. For a 200-byte file the head is bytes 0 to 63 and the
  // tail starts at 136; a 40-byte file gives the same 40 bytes twice.
  const ssize_t h = pread(fd, head.data(), head.size(), 0);
  const off_t tailAt = fileSize > (long long)kEdgeBytes ? off_t(fileSize - kEdgeBytes) : 0;
  const ssize_t t = pread(fd, tail.data(), tail.size(), tailAt);
  close(fd);
  // A head read of 0 means the file was emptied since the stat; an error or an empty tail counts
  // as Damaged.
  if (h <= 0 || t <= 0) return h == 0 ? TileState::Empty : TileState::Damaged;
  head.resize(size_t(h));
  tail.resize(size_t(t));
  return LooksLikeWholePicture(head, tail, fileSize) ? TileState::Stored : TileState::Damaged;
}

std::function<bool(const std::string& path)> WholeTileCheck(std::string blank) {
  return [blank = std::move(blank)](const std::string& path) { return InspectTile(path, blank) == TileState::Stored; };
}

// Adds n tiles of state s; Unknown is not counted anywhere.
void TileTally::Add(TileState s, long long n) {
  switch (s) {
    case TileState::Stored: Stored += n; break;
    case TileState::Blank: Blank += n; break;
    case TileState::Empty: Empty += n; break;
    case TileState::Damaged: Damaged += n; break;
    case TileState::Missing: Missing += n; break;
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
