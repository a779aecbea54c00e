#pragma once
#include "TileCache.h"
#include "TileStore.h"

namespace quorvane {

namespace tileserver {

// Files named KEY.jpg in one folder. Edits show at once: a cached copy is used only while
// the file's identity, size and modification time are unchanged.
//
// Only regular files lying in the folder itself are served, never more than
// kMaxFolderFileBytes: the name is opened beneath the folder without following any
// symbolic link (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has
// it, else openat with O_NOFOLLOW on the folder opened once), without blocking (a FIFO
// cannot hold a server thread), and links, FIFOs, devices, folders and larger files are
// answered as missing tiles.
class FolderSource : public TileStore {
public:
  FolderSource(std::string folder, size_t cacheBytes);  // throws std::runtime_error
  ~FolderSource() override;
  FolderSource(const FolderSource&) = delete;
  FolderSource& operator=(const FolderSource&) = delete;

  bool AnswersAtOnce() const override { return true; }
  TileBytes Picture(const Tile& tile, const std::string& key) override;
  // What identifies the file KEY.jpg as it is now (device, inode, size, time), empty when
  // none would be served; settled is false for a file modified a moment ago.
  std::string FileStamp(const std::string& key, bool& settled) const;

private:
  std::string folder_;
  int dir_ = -1;  // the folder, opened once (O_PATH)
  TileCache cache_;
};

inline constexpr size_t kMaxFolderFileBytes = size_t(32) << 20;

}  // namespace tileserver

}  // namespace quorvane
