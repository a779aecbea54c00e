#include "combine/OutputFile.h"

#include "combine/CombineTexts.h"
#include "platform/Paths.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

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

// The endings of the files PendingOutput makes under its temporary name: the file itself,
// GDAL's side files of it, SQLite's journal, the world files, the .prj and OziExplorer's .map (see
// AddSideFiles in Combiner.cpp), and the scratch files of writers that need one (the COG
// driver's overviews, the GeoTIFF a COG is made from, the levels of a KMZ).
const char* const kTemporaryEndings[] = {
    ".part",     ".part.aux.xml", ".part.ovr",     ".part.msk",         ".part-journal",
    ".jgw",      ".pgw",          ".prj",          ".part.ovr.tmp",     ".part.msk.ovr.tmp",
    ".part.scratch", ".part.scratch-journal", ".map"};

// Scratch files a writer makes beside the temporary file.
std::vector<std::string> ScratchFiles(const std::string& temp) {
  return {temp + "-journal", temp + ".ovr.tmp", temp + ".msk.ovr.tmp", temp + ".scratch",
          temp + ".scratch-journal"};
}

// Digits as std::to_string writes them: no sign, no leading zero.
bool PlainNumber(const std::string& s, size_t from, size_t to, long* value) {
  if (from >= to || to - from > 9 || (s[from] == '0' && to - from > 1)) return false;
  long v = 0;
  for (size_t i = from; i < to; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *value = v;
  return true;
}

bool ProcessRuns(long pid) {
  // EPERM: a process of another user, running.
  return kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace

long TemporaryOwner(const std::string& name) {
  if (name.size() < 2 || name[0] != '.') return 0;
  for (const char* ending : kTemporaryEndings) {
    const size_t n = std::strlen(ending);
    if (name.size() <= n || name.compare(name.size() - n, n, ending) != 0) continue;
    const size_t end = name.size() - n;  // "." NAME "." PID "-" N ends here
    const size_t dash = name.rfind('-', end - 1);
    const size_t dot = dash == std::string::npos || dash == 0 ? std::string::npos
                                                              : name.rfind('.', dash - 1);
    long pid = 0, counter = 0;
    // NAME is not empty: the dot before PID is not the leading one.
    if (dot == std::string::npos || dot < 2 || !PlainNumber(name, dot + 1, dash, &pid) ||
        !PlainNumber(name, dash + 1, end, &counter) || pid <= 0)
      continue;
    return pid;
  }
  return 0;
}

int RemoveStaleTemporaries(const std::string& folder) {
  const std::string dir = folder.empty() ? "./" : IncludeTrailingPathDelimiter(folder);
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  const uid_t me = geteuid();
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    const long pid = TemporaryOwner(name);
    if (pid == 0 || pid == long(getpid()) || ProcessRuns(pid)) continue;
    struct stat st;
    // Only plain files of this user: never what a link points to, nor a file of someone
    // whose processes this one cannot see.
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != me)
      continue;
    if (unlinkat(dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  closedir(d);
  return removed;
}

std::vector<std::string> GdalSideFiles(const std::string& path) {
  return {path + ".aux.xml", path + ".ovr", path + ".msk"};
}

std::string CheckOutputPlace(const std::string& path, bool replace) {
  const std::string folder = FolderOf(path);
  if (ExtractFileName(path).empty() || DirectoryExists(path))
    return Tr("CombineTexts", texts::kNoOutput);
  if (!DirectoryExists(folder)) return texts::NoOutputFolder(folder);
  if (!FolderWritable(folder)) return texts::OutputFolderReadOnly(folder);
  if (FileExists(path)) {
    if (!WritableOrAbsent(path)) return texts::OutputReadOnly(path);
    if (!replace) return texts::OutputExists(path);
  }
  return "";
}

std::string TemporaryStem(const std::string& name) {
  // "." NAME "." PID "-" N and the longest ending must fit a file name (255 bytes): a long
  // NAME is cut, at a character's start, to what leaves room for the rest at its longest.
  constexpr size_t kLongestRest = 1 + 9 + 1 + 9 + sizeof(".part.scratch-journal") - 1;
  constexpr size_t kRoom = 255 - 1 - kLongestRest;
  if (name.size() <= kRoom) return name;
  size_t cut = kRoom;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

PendingOutput::PendingOutput(std::string finalPath) : final_(std::move(finalPath)) {
  static std::atomic<int> counter{0};
  const std::string folder = ExtractFilePath(final_);
  const std::string name = TemporaryStem(ExtractFileName(final_));
  // Any name taken, a link that leads nowhere too: the writers would create its target.
  // Every name made from it as well (scratch files, journals, world files, .map), since
  // some writers open theirs without refusing a link.
  auto taken = [](const std::string& stem) {
    struct stat st;
    for (const char* ending : kTemporaryEndings)
      if (lstat((stem + ending).c_str(), &st) == 0) return true;
    return false;
  };
  std::string stem;
  do {
    stem = folder + "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(counter++);
  } while (taken(stem));
  temp_ = stem + ".part";
}

void PendingOutput::AddCompanion(const std::string& temp, const std::string& finalPath) {
  companions_.emplace_back(temp, finalPath);
}

PendingOutput::~PendingOutput() {
  if (committed_) return;
  for (const auto& c : companions_) unlink(c.first.c_str());
  unlink(temp_.c_str());
  for (const auto& side : GdalSideFiles(temp_)) unlink(side.c_str());
  for (const auto& scratch : ScratchFiles(temp_)) unlink(scratch.c_str());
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
    if (std::rename(newSides[i].c_str(), oldSides[i].c_str()) != 0) {
      // None of the new picture's (a replaced one's is stale), or one that cannot have the
      // final name (too long a name): neither stays.
      unlink(oldSides[i].c_str());
      unlink(newSides[i].c_str());
    }
  return true;
}

}  // namespace quorvane
