// The self-test of tests/check_free_space.sh: one of two readers of free space.
#include <sys/statvfs.h>

unsigned long long Room(const char* folder) {
  struct statvfs fs;
  return statvfs(folder, &fs) == 0 ? fs.f_bavail * fs.f_frsize : 0;
}
