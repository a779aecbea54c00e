/*
 * Mounts a size-limited tmpfs on a fresh folder under /tmp, so tests can fill it, free it or make
 * it read-only. If mkdtemp fails, the path stays empty; if mount fails, a plain unmounted folder
 * remains. The destructor handles both cases.
 */
#include "SmallFileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>


SmallFileSystem::SmallFileSystem(unsigned kilobytes) {
  std::string pattern = "/tmp/qv-full-XXXXXX";
  if (!mkdtemp(pattern.data())) return;
  path_ = pattern + "/";
  const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0777";
  // The options set the capacity, e.g. 512 gives "size=512k", and let any user write into it.
  mounted_ = mount("tmpfs", pattern.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
  if (path_.empty()) return;
  // MNT_DETACH unmounts even while files in it are still open, leaving an empty folder that rmdir
  // can remove.
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  rmdir(path_.c_str());
}

void SmallFileSystem::Fill() {
  const int fd = open(file(".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // 4096-byte blocks until the filesystem refuses a whole block; single bytes then take the rest.
  static const std::string block(4096, 'f');
  for (;;) {
    const ssize_t n = write(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  // The last partial page too.
  while (write(fd, "f", 1) == 1) {
  }
  close(fd);
}

void SmallFileSystem::Free() { unlink(file(".filler").c_str()); }

bool SmallFileSystem::RemountReadOnly() {
  return mounted_ && mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}
