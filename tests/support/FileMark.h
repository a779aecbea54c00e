#pragma once
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

// What tells a file that was left alone from one written again: its inode and its time.
struct FileMark {
  ino_t inode = 0;
  long long mtimeNs = 0;
  bool operator==(const FileMark&) const = default;
};

inline FileMark MarkOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}
