#include "platform/TileFileRead.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

TileReadResult OfMode(mode_t mode) {
  if (S_ISDIR(mode)) return TileReadResult::Missing;
  return S_ISREG(mode) ? TileReadResult::Ok : TileReadResult::NotRegular;
}

TileReadResult OfErrno(int error) {
  return error == ENOENT || error == ENOTDIR ? TileReadResult::Missing
                                             : TileReadResult::Unreadable;
}

class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

}  // namespace

TileReadResult ReadTileFile(const std::string& path, std::string& bytes, size_t maxBytes) {
  bytes.clear();
  // A look at the name first, so that a device is not even opened (opening some has
  // effects of its own); the descriptor is checked again below, since the name may be
  // given to another file in between.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return OfErrno(errno);
  if (const TileReadResult kind = OfMode(st.st_mode); kind != TileReadResult::Ok) return kind;
  if (uint64_t(st.st_size) > maxBytes) return TileReadResult::TooLarge;

  // O_NONBLOCK: opening a pipe does not wait for a writer (nor reading it for data).
  int raw;
  do raw = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  while (raw < 0 && errno == EINTR);
  if (raw < 0) return OfErrno(errno);
  const Descriptor fd(raw);
  if (fstat(fd.get(), &st) != 0) return TileReadResult::Unreadable;
  if (const TileReadResult kind = OfMode(st.st_mode); kind != TileReadResult::Ok) return kind;
  if (uint64_t(st.st_size) > maxBytes) return TileReadResult::TooLarge;

  // One byte more than the size, so that the end is seen in the same pass; a file that
  // grows is followed in steps, up to one byte past the limit at most.
  const size_t limit = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
  bytes.resize(std::min(size_t(st.st_size) + 1, limit));
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got >= limit) break;
      bytes.resize(std::min(limit, got + std::max<size_t>(got / 2, 65536)));
    }
    const ssize_t n = read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      bytes.clear();
      return TileReadResult::Unreadable;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  if (got > maxBytes) {
    bytes.clear();
    bytes.shrink_to_fit();
    return TileReadResult::TooLarge;
  }
  bytes.resize(got);
  return TileReadResult::Ok;
}

const char* TileReadResultName(TileReadResult r) {
  switch (r) {
    case TileReadResult::Ok: return "ok";
    case TileReadResult::Missing: return "missing";
    case TileReadResult::NotRegular: return "not a regular file";
    case TileReadResult::TooLarge: return "too large";
    case TileReadResult::Unreadable: return "unreadable";
  }
  return "";
}

}  // namespace quorvane
