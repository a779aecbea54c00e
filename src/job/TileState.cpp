#include "job/TileState.h"

#include "platform/TileFileRead.h"

#include <cerrno>
#include <sys/stat.h>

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
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? TileState::Missing : TileState::Damaged;
  if (S_ISDIR(st.st_mode)) return TileState::Missing;
  if (!S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxTileFileBytes) return TileState::Damaged;
  if (st.st_size == 0) return TileState::Empty;
  const bool maybeBlank = !blank.empty() && size_t(st.st_size) == blank.size();
  if (!maybeBlank && !bytes) return TileState::Stored;
  std::string read;
  std::string& into = bytes ? *bytes : read;
  switch (ReadTileFile(path, into)) {
    case TileReadResult::Ok: break;
    case TileReadResult::Missing: return TileState::Missing;
    default: return TileState::Damaged;
  }
  if (into.empty()) return TileState::Empty;  // emptied since the stat
  return maybeBlank && into == blank ? TileState::Blank : TileState::Stored;
}

}  // namespace quorvane
