#pragma once
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace quorvane {

// Follows the files other programs write into a folder (a running job's tiles): the names
// written, moved in, moved out or removed, a batch each time the kernel tells, so that a
// folder of millions of files is never listed again for a few new ones. Until the folder
// exists its nearest existing parent is watched, and onAppeared tells when it does.
// QFileSystemWatcher says only that a folder changed, not which file: inotify tells both.
// Owner's thread only; the callbacks must not destroy the watch.
class FolderWatch : public QObject {
public:
  // folder ends in "/".
  explicit FolderWatch(std::string folder);
  ~FolderWatch() override;
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // The folder itself is watched (it exists, and the system gave a watch).
  bool Watching() const { return folderWatch_ >= 0; }

  // The folder was made (or moved in) after the watch began.
  std::function<void()> onAppeared;
  // Names in the folder whose files were written, moved in or out, or removed.
  std::function<void(const std::vector<std::string>& names)> onFiles;
  // Changes were lost (the kernel's queue overflowed) or the folder itself went: only a
  // new look at the whole folder tells what it holds.
  std::function<void()> onLost;

private:
  void Arm(bool tell);
  void Read();
  void Unwatch(int& watch);

  const std::string folder_;
  int fd_ = -1;
  int folderWatch_ = -1, parentWatch_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quorvane
