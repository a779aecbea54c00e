#pragma once
#include <string>

namespace quorvane {

// An advisory lock on a folder, held while this object lives, so that two processes never
// work on one project's tiles at once (a job in the window and a repair in the viewer, say).
// The system drops it when the process ends, however it ends.
class FolderLock {
public:
  FolderLock() = default;
  ~FolderLock() { Release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Never waits. Busy: another holder has it. Unavailable: the folder cannot be opened or
  // locked for another reason (then nobody can hold it either, and work goes on without).
  enum class Result { Locked, Busy, Unavailable };
  Result TryLock(const std::string& folder);
  void Release();
  bool Held() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

}  // namespace quorvane
