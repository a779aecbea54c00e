#include "FolderSource.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorvane {

namespace tileserver {

namespace {

// A file modified within this many seconds may change again without its time changing
// (timestamps are coarser than nanoseconds), so such a file is not cached yet.
constexpr time_t kSettleSeconds = 2;

// O_NONBLOCK: opening a FIFO must not wait for a writer (nor reading it for data).
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

std::string Stamp(const std::string& key, const struct stat& st) {
  return key + '|' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' +
         std::to_string(st.st_size) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
         std::to_string(st.st_mtim.tv_nsec);
}

// One plain name in the folder: no separator, no "." or "..". Keys are letters anyway.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

bool Servable(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_size >= 0 &&
         static_cast<unsigned long long>(st.st_size) <= kMaxFolderFileBytes;
}

// Cleared once openat2 turns out to be missing (kernels before 5.6, or filtered out).
std::atomic<bool> haveOpenat2{true};

// Opens name beneath the folder without following symbolic links; -1 on failure.
int OpenBeneath(int dir, const std::string& name) {
  if (haveOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = kOpenFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
      const long fd = syscall(SYS_openat2, dir, name.c_str(), &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      // EAGAIN: a rename raced the lookup; try again a few times.
      if (errno == EINTR || (errno == EAGAIN && attempt < 8)) continue;
      if (errno != ENOSYS) return -1;
      haveOpenat2.store(false, std::memory_order_relaxed);
      break;
    }
  }
  // The name has no "/" and O_NOFOLLOW refuses a final symbolic link, so this cannot
  // leave the folder either.
  for (;;) {
    const int fd = openat(dir, name.c_str(), kOpenFlags);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

}  // namespace

FolderSource::FolderSource(std::string folder, size_t cacheBytes)
    : folder_(std::move(folder)), cache_(cacheBytes) {
  struct stat st;
  if (stat(folder_.c_str(), &st) != 0)
    throw std::runtime_error("cannot open folder " + folder_ + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode))
    throw std::runtime_error("cannot open folder " + folder_ + ": not a folder");
  dir_ = open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_ < 0)
    throw std::runtime_error("cannot open folder " + folder_ + ": " + std::strerror(errno));
}

FolderSource::~FolderSource() {
  if (dir_ >= 0) close(dir_);
}

std::string FolderSource::FileStamp(const std::string& key, bool& settled) const {
  const std::string name = key + ".jpg";
  struct stat st;
  if (!PlainName(name) || fstatat(dir_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !Servable(st)) return {};
  settled = st.st_mtim.tv_sec + kSettleSeconds < std::time(nullptr);
  return Stamp(key, st);
}

TileBytes FolderSource::Picture(const Tile&, const std::string& key) {
  // Everything refused below is answered exactly like a file that is not there.
  const std::string name = key + ".jpg";
  if (!PlainName(name)) return nullptr;
  struct stat st;
  // Not followed: a symbolic link is no regular file. Only a regular file is opened, so
  // opening has no side effects (devices) in the ordinary case.
  if (fstatat(dir_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !Servable(st)) return nullptr;
  if (TileBytes cached = cache_.Get(Stamp(key, st))) return cached;

  const int fd = OpenBeneath(dir_, name);
  if (fd < 0) return nullptr;
  // The name may have been replaced since fstatat: judge what was opened.
  if (fstat(fd, &st) != 0 || !Servable(st)) {
    close(fd);
    return nullptr;
  }
  auto bytes = std::make_shared<std::string>();
  bytes->resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes->size()) {
    ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  bytes->resize(done);  // a file shrinking meanwhile serves what was there
  if (done == static_cast<size_t>(st.st_size) &&
      st.st_mtim.tv_sec + kSettleSeconds < std::time(nullptr))
    cache_.Put(Stamp(key, st), bytes);
  return bytes;
}

}  // namespace tileserver

}  // namespace quorvane
