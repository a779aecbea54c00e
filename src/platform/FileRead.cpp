#include "platform/FileRead.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

ReadResult OfMode(mode_t mode) {
  if (S_ISDIR(mode)) return ReadResult::Missing;
  return S_ISREG(mode) ? ReadResult::Ok : ReadResult::NotRegular;
}

ReadResult OfErrno(int error) {
  return error == ENOENT || error == ENOTDIR ? ReadResult::Missing
                                             : ReadResult::Unreadable;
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

namespace {

ReadResult ReadRegular(const std::string& path, std::string& bytes, size_t maxBytes, bool follow,
                       FileIdentity* identity) {
  bytes.clear();
  // A look at the name first, so that a device is not even opened (opening some has
  // effects of its own); the descriptor is checked again below, since the name may be
  // given to another file in between.
  struct stat st;
  if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return OfErrno(errno);
  if (!follow && S_ISLNK(st.st_mode)) return ReadResult::NotRegular;
  if (const ReadResult kind = OfMode(st.st_mode); kind != ReadResult::Ok) return kind;
  if (uint64_t(st.st_size) > maxBytes) return ReadResult::TooLarge;

  // O_NONBLOCK: opening a pipe does not wait for a writer (nor reading it for data).
  int raw;
  do raw = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW));
  while (raw < 0 && errno == EINTR);
  // ELOOP: the name became a symbolic link since the look.
  if (raw < 0) return !follow && errno == ELOOP ? ReadResult::NotRegular : OfErrno(errno);
  const Descriptor fd(raw);
  if (fstat(fd.get(), &st) != 0) return ReadResult::Unreadable;
  if (const ReadResult kind = OfMode(st.st_mode); kind != ReadResult::Ok) return kind;
  if (uint64_t(st.st_size) > maxBytes) return ReadResult::TooLarge;
  if (identity) *identity = FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};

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
      return ReadResult::Unreadable;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  if (got > maxBytes) {
    bytes.clear();
    bytes.shrink_to_fit();
    return ReadResult::TooLarge;
  }
  bytes.resize(got);
  return ReadResult::Ok;
}

}  // namespace

ReadResult ReadRegularFile(const std::string& path, std::string& bytes, size_t maxBytes) {
  return ReadRegular(path, bytes, maxBytes, true, nullptr);
}

ReadResult ReadRegularFileNoFollow(const std::string& path, std::string& bytes, size_t maxBytes,
                                   FileIdentity* identity) {
  return ReadRegular(path, bytes, maxBytes, false, identity);
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

const char* ReadResultName(ReadResult r) {
  switch (r) {
    case ReadResult::Ok: return "ok";
    case ReadResult::Missing: return "missing";
    case ReadResult::NotRegular: return "not a regular file";
    case ReadResult::TooLarge: return "too large";
    case ReadResult::Unreadable: return "unreadable";
  }
  return "";
}

}  // namespace quorvane
