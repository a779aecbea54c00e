/*
 * Splits and rebuilds "/" paths by string search alone, finds the program's and the user's
 * folders, and answers questions about existence and writability with stat; no function keeps
 * state or needs another to be called first.
 */
#include "platform/Paths.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

std::string ExtractFilePath(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A dot before the last slash belongs to a folder, so "a.b/c" has no extension while "a/b.txt"
// gives ".txt".
std::string ExtractFileExt(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

// Only the extension's characters at the end are replaced: "a/b.txt" with ".ini" gives "a/b.ini",
// and a path without an extension simply gains ext.
std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  const std::string old = ExtractFileExt(path);
  return path.substr(0, path.size() - old.size()) + ext;
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  return !path.empty() && path.back() == '/' ? path : path + "/";
}

std::string ProgramFolder() {
  char buf[PATH_MAX];
  // readlink writes no terminating NUL, so the string is built from the returned length n.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  return ExtractFilePath(std::string(buf, size_t(n)));
}

std::string HomeFolder() {
  // $HOME as every desktop program takes it; the password database only without one.
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    std::string h = home;
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    return h;
  }
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& path) {
  // A failed mkdir still counts as success when the folder is already there.
  return mkdir(path.c_str(), 0777) == 0 || DirectoryExists(path);
}

bool WritableOrAbsent(const std::string& path) {
  struct stat st;
  // Any stat failure, such as no file at the path, counts as absent and so writable.
  if (stat(path.c_str(), &st) != 0) return true;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return access(path.c_str(), W_OK) == 0;
}

}  // namespace quorvane
