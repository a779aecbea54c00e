#include "FolderWatch.h"

#include "platform/Paths.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace quorvane {

namespace {

// A tile is named once complete (a file without a name linked in: IN_CREATE) or renamed
// in; a file written in place counts again when it is closed.
constexpr uint32_t kFolderEvents = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM |
                                   IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kParentEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string WithoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

FolderWatch::FolderWatch(std::string folder) : folder_(WithoutSlash(std::move(folder))) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // Without inotify (its instances used up) the view follows nothing; a refresh still looks.
  if (fd_ < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Read(); });
  Arm(false);
}

FolderWatch::~FolderWatch() {
  notifier_.reset();
  if (fd_ >= 0) close(fd_);
}

void FolderWatch::Unwatch(int& watch) {
  if (watch >= 0) inotify_rm_watch(fd_, watch);
  watch = -1;
}

// Watches the folder when it exists, else its nearest existing parent; looked at again
// after the watch is set, so that a folder made in between is not missed.
void FolderWatch::Arm(bool tell) {
  if (fd_ < 0 || folderWatch_ >= 0) return;
  for (int tries = 0; tries < 64; ++tries) {
    if (DirectoryExists(folder_)) {
      folderWatch_ = inotify_add_watch(fd_, folder_.c_str(), kFolderEvents);
      if (folderWatch_ < 0 && errno == ENOENT) continue;  // gone again since
      if (folderWatch_ < 0) return;  // no watch to be had: a refresh still looks
      Unwatch(parentWatch_);
      if (tell && onAppeared) onAppeared();
      return;
    }
    std::string parent = folder_;
    do {
      const size_t slash = parent.rfind('/');
      parent =
          slash == std::string::npos || slash == 0 ? std::string("/") : parent.substr(0, slash);
    } while (parent != "/" && !DirectoryExists(parent));
    const int watch = inotify_add_watch(fd_, parent.c_str(), kParentEvents);
    if (watch != parentWatch_) Unwatch(parentWatch_);
    parentWatch_ = watch;
    if (watch < 0 && errno != ENOENT) return;  // no watch to be had: a refresh still looks
    // Nothing made below the parent since it was chosen: wait for its events.
    if (watch >= 0 && !DirectoryExists(folder_)) {
      const std::string next = folder_.substr(0, folder_.find('/', parent.size() + 1));
      if (!DirectoryExists(next)) return;
    }
  }
}

void FolderWatch::Read() {
  alignas(inotify_event) std::array<char, 64 * (sizeof(inotify_event) + NAME_MAX + 1)> buffer;
  std::vector<std::string> names;
  bool lost = false, parentChanged = false;
  for (;;) {
    const ssize_t n = read(fd_, buffer.data(), buffer.size());
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      at += ssize_t(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        lost = true;
      } else if (e->wd == folderWatch_ && folderWatch_ >= 0) {
        if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          // The folder went: its files with it; the parent is watched for a new one.
          Unwatch(folderWatch_);
          lost = true;
          parentChanged = true;
        } else if (e->len > 0) {
          names.emplace_back(e->name);
        }
      } else if (e->wd == parentWatch_ && parentWatch_ >= 0) {
        if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) Unwatch(parentWatch_);
        parentChanged = true;
      }
    }
  }
  if (!names.empty() && onFiles) onFiles(names);
  if (lost && onLost) onLost();
  if (parentChanged) Arm(true);
}

}  // namespace quorvane
