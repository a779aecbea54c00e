#pragma once
#include <string>

// A tmpfs of a few hundred kilobytes mounted on a fresh folder, to see what the program does
// when the disk is full. Mounting needs root (as CI runs); elsewhere Mounted() is false and
// the test skips with SkipReason().
class SmallFileSystem {
public:
  explicit SmallFileSystem(unsigned kilobytes = 512);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Mounted() const { return mounted_; }
  static const char* SkipReason() { return "mounting a small tmpfs needs root"; }
  // The mount point with a trailing "/".
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + name; }

  // Takes every free byte with a filler file; Free gives them back.
  void Fill();
  void Free();
  // From now on nothing in it may be written, by root either.
  bool RemountReadOnly();

private:
  std::string path_;
  bool mounted_ = false;
};

