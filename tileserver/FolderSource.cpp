#include "FolderSource.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tileserver {

namespace {

// A file modified within this many seconds may change again without its time changing
// (timestamps are coarser than nanoseconds), so such a file is not cached yet.
constexpr time_t kSettleSeconds = 2;

std::string Stamp(const std::string& key, const struct stat& st) {
  return key + '|' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' +
         std::to_string(st.st_size) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
         std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

FolderSource::FolderSource(std::string folder, size_t cacheBytes)
    : folder_(std::move(folder)), cache_(cacheBytes) {
  struct stat st;
  if (stat(folder_.c_str(), &st) != 0)
    throw std::runtime_error("cannot open folder " + folder_ + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode))
    throw std::runtime_error("cannot open folder " + folder_ + ": not a folder");
  if (!folder_.ends_with('/')) folder_ += '/';
}

TileBytes FolderSource::Tile(const TileAddress&, const std::string& key) {
  // The key was validated (only t,q,r,s), so it cannot leave the folder.
  const std::string path = folder_ + key + ".jpg";
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const std::string stamp = Stamp(key, st);
  if (TileBytes cached = cache_.Get(stamp)) return cached;

  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto bytes = std::make_shared<std::string>();
  if (fstat(fd, &st) == 0) {
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
      ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    bytes->resize(done);  // a file shrinking meanwhile serves what was there
  }
  close(fd);
  if (bytes->size() == static_cast<size_t>(st.st_size) &&
      st.st_mtim.tv_sec + kSettleSeconds < std::time(nullptr))
    cache_.Put(Stamp(key, st), bytes);
  return bytes;
}

}  // namespace tileserver
