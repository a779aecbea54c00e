/*
 * Creates and removes per-test temporary folders, and offers whole-file and folder-listing helpers
 * that the other test supports use. mkdtemp replaces the X's with a unique suffix and creates the
 * folder.
 */
#include "TempDir.h"

#include "platform/TextFile.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

using namespace quorvane;

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore write access so read-only fixtures can be removed too.
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string ReadWholeFile(const std::string& path) { return ReadFileBytes(path); }

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  // Binary and truncating, so the file holds exactly bytes, with nothing left from an earlier,
  // longer content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  // directory_iterator order is unspecified; sorting makes the list comparable in assertions.
  std::sort(names.begin(), names.end());
  return names;
}
