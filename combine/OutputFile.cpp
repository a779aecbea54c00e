#include "combine/OutputFile.h"

#include "combine/CombineTexts.h"
#include "platform/Paths.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path) {
  const std::string f = ExtractFilePath(path);
  return f.empty() ? "./" : f;
}

// A folder is ours to write when it has a write permission and the process may use it;
// one without any write bit is refused even to root, as with files.
bool FolderWritable(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return false;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::vector<std::string> GdalSideFiles(const std::string& path) {
  return {path + ".aux.xml", path + ".ovr", path + ".msk"};
}

std::string CheckOutputPlace(const std::string& path, bool replace) {
  const std::string folder = FolderOf(path);
  if (ExtractFileName(path).empty() || DirectoryExists(path)) return texts::kNoOutput;
  if (!DirectoryExists(folder)) return texts::NoOutputFolder(folder);
  if (!FolderWritable(folder)) return texts::OutputFolderReadOnly(folder);
  if (FileExists(path)) {
    if (!WritableOrAbsent(path)) return texts::OutputReadOnly(path);
    if (!replace) return texts::OutputExists(path);
  }
  return "";
}

PendingOutput::PendingOutput(std::string finalPath) : final_(std::move(finalPath)) {
  static std::atomic<int> counter{0};
  const std::string folder = ExtractFilePath(final_);
  const std::string name = ExtractFileName(final_);
  do {
    temp_ = folder + "." + name + "." + std::to_string(getpid()) + "-" +
            std::to_string(counter++) + ".part";
  } while (access(temp_.c_str(), F_OK) == 0);
}

void PendingOutput::AddCompanion(const std::string& temp, const std::string& finalPath) {
  companions_.emplace_back(temp, finalPath);
}

PendingOutput::~PendingOutput() {
  if (committed_) return;
  for (const auto& c : companions_) unlink(c.first.c_str());
  unlink(temp_.c_str());
  for (const auto& side : GdalSideFiles(temp_)) unlink(side.c_str());
  unlink((temp_ + "-journal").c_str());
}

bool PendingOutput::Commit(std::string* error) {
  for (const auto& c : companions_)
    if (std::rename(c.first.c_str(), c.second.c_str()) != 0) {
      if (error) *error = c.second + ": " + std::strerror(errno);
      return false;
    }
  if (std::rename(temp_.c_str(), final_.c_str()) != 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  committed_ = true;
  const auto newSides = GdalSideFiles(temp_), oldSides = GdalSideFiles(final_);
  for (size_t i = 0; i < newSides.size(); ++i)
    if (std::rename(newSides[i].c_str(), oldSides[i].c_str()) != 0) unlink(oldSides[i].c_str());
  return true;
}
