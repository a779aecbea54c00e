#include "platform/TextFile.h"

#include "platform/Errors.h"
#include "platform/FileRead.h"
#include "platform/Paths.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace quorvane {

namespace {

// In-flight files of a folder live in its hidden ".part" subfolder, never among the tiles,
// so a killed run leaves nothing a user would take for a tile (and a job start clears
// them). Same file system as the folder: the final rename stays atomic.
std::string PartFolderOf(const std::string& folder) {
  return (folder.empty() ? std::string() : IncludeTrailingPathDelimiter(folder)) + ".part/";
}

std::string TempNameFor(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  return PartFolderOf(ExtractFilePath(path)) + ExtractFileName(path) + "." +
         std::to_string(getpid()) + "-" + std::to_string(++counter);
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link also refuses an existing name.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

// Puts the complete file from in to's place, atomically: to names the old file or the new
// one at every moment. Swapping the two names and then removing the old file spares what a
// rename over an existing file costs on ext4, whose guard for programs that never sync
// writes the new file's data out at once (a tenth of a millisecond a tile). Where names
// cannot be swapped (another file system, to gone meanwhile) an ordinary rename does it.
bool ReplaceWith(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    // from now names the old file; a kill before this leaves it in the part folder.
    if (unlink(from.c_str()) == 0) return true;
    // Not a file after all (made a folder meanwhile): put it back as it was.
    renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

// The umask without changing it (umask() cannot be read without setting it, which would
// race with other threads creating files).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

// Writes bytes unbuffered to a temporary file beside the target, syncs it and renames it
// over the target, so any byte that fails to reach the disk (a full file system) fails the
// save and leaves the old file as it was. The temporary file is 0600 from its creation
// (the settings file holds the proxy password); its final mode is set before the rename.
bool SaveThroughTemporary(const std::string& path, const std::string& bytes, FileAccess access, LinkRule links) {
  // A file that is a link (the settings file to the user's own copy) is written through it
  // where the caller says so; otherwise refused. The rename below replaces a link made
  // meanwhile, never its target.
  std::string target = path;
  struct stat own;
  if (links == LinkRule::Refuse && lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
    errno = ELOOP;
    return false;
  }
  if (links == LinkRule::Follow)
    if (char* real = realpath(path.c_str(), nullptr)) {
      target = real;
      free(real);
    }
  struct stat old;
  const bool replacing = stat(target.c_str(), &old) == 0;
  mode_t mode = 0666 & ~CurrentUmask();
  if (access == FileAccess::OwnerOnly) mode = 0600;
  else if (replacing) mode = old.st_mode & 07777;
  // The bytes go to a file without a name (O_TMPFILE) that gets one only when complete, so
  // a process killed while writing leaves nothing behind. Where the file system cannot do
  // that, a named temporary file.
  static std::atomic<unsigned long> counter{0};
  const std::string folder = ExtractFilePath(target);
  for (const bool unnamed : {true, false}) {
    std::string temp = target + ".XXXXXX";
    const int fd = unnamed
                       ? open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
                       : mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
      if (unnamed) continue;
      return false;
    }
    bool named = !unnamed;
    bool ok = fchmod(fd, mode) == 0;
    // Root saving a user's file leaves it the user's (0600 would otherwise lock them out).
    if (ok && replacing && access == FileAccess::OwnerOnly &&
        (old.st_uid != geteuid() || old.st_gid != getegid()))
      ok = fchown(fd, old.st_uid, old.st_gid) == 0 || errno == EPERM;
    ok = ok && WriteAll(fd, bytes) && fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (ok && unnamed) {
      // A name for a moment only: the rename below takes it over the target.
      temp = target + "." + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".saving";
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      named = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (!named) {
        close(fd);
        continue;  // no way to give it a name here: the named way instead
      }
    }
    if (close(fd) != 0 && ok) {
      ok = false;
      error = errno;
    }
    if (ok && rename(temp.c_str(), target.c_str()) != 0) {
      ok = false;
      error = errno;
    }
    if (!ok) {
      if (named) unlink(temp.c_str());
      errno = error;
    }
    return ok;
  }
  return false;
}

}  // namespace

std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.push_back(bytes.substr(start, i - start));
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

std::string ReadFileBytes(const std::string& path) {
  std::string bytes;
  if (ReadRegularFile(path, bytes) != ReadResult::Ok) throw EInOutError("Cannot open file " + path);
  return bytes;
}

bool SaveFileAtomically(const std::string& path, const std::string& bytes, FileAccess access, LinkRule links) {
  return SaveThroughTemporary(path, bytes, access, links);
}

enum class NewStore { Stored, Failed, Exists, Unavailable };

// The hidden ".part" folder, made when missing; a link in its place is refused (the files
// written there would land in the folder it points at).
static bool OwnPartFolder(const std::string& parts) {
  if (mkdir(parts.c_str(), 0777) != 0 && errno != EEXIST) return false;
  struct stat st;
  // Without the trailing "/", which would follow a link.
  if (lstat(parts.substr(0, parts.size() - 1).c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) errno = ELOOP;
  return S_ISDIR(st.st_mode);
}

// A new file written to a file without a name (O_TMPFILE) and named once complete: one
// directory entry for it and nothing in the part folder, which matters to a job creating
// millions of files. Unavailable where the file system has no unnamed files.
static void SetAttribute(int fd, const FileAttribute& attribute) {
  if (!attribute.Name.empty()) fsetxattr(fd, attribute.Name.c_str(), attribute.Value.data(), attribute.Value.size(), 0);
}

NewStore StoreNewFile(const std::string& path, const std::string& bytes, const FileAttribute& attribute) {
  const std::string folder = ExtractFilePath(path);
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return NewStore::Unavailable;
  if (!WriteAll(fd, bytes)) {
    close(fd);
    return NewStore::Failed;
  }
  SetAttribute(fd, attribute);
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    const int error = errno;
    close(fd);
    return error == EEXIST ? NewStore::Exists : NewStore::Unavailable;
  }
  if (close(fd) != 0) {
    unlink(path.c_str());
    return NewStore::Failed;
  }
  return NewStore::Stored;
}

bool StoreFile(const std::string& path, const std::string& bytes, bool replace, const FileAttribute& attribute) {
  struct stat old;
  const bool replacing = replace && stat(path.c_str(), &old) == 0;
  // A folder in a file's place is the user's, never replaced.
  if (replacing && S_ISDIR(old.st_mode)) return false;
  if (replacing && !WritableOrAbsent(path)) return false;
  if (!replacing) {
    switch (StoreNewFile(path, bytes, attribute)) {
      case NewStore::Stored: return true;
      case NewStore::Failed: return false;
      case NewStore::Exists:
        if (!replace) return false;
        break;  // made meanwhile: replaced the named way
      case NewStore::Unavailable: break;
    }
  }
  // One level only: a missing destination folder stays missing and the store fails.
  const std::string parts = PartFolderOf(ExtractFilePath(path));
  if (!OwnPartFolder(parts)) return false;
  const std::string temp = TempNameFor(path);
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool written = WriteAll(fd, bytes);
  if (written) SetAttribute(fd, attribute);
  if (written && replacing) {
    // The new file takes the old one's place as the user set it up: mode, and owner where
    // we may set it (root replacing another user's tile).
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
      if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not ours to give away: the tile becomes ours, as any rewrite would make it.
      }
    }
    written = fchmod(fd, old.st_mode & 07777) == 0;
  }
  const bool closed = close(fd) == 0;
  const bool moved = written && closed &&
                     (replace ? ReplaceWith(temp, path) : RenameNoReplace(temp, path));
  if (!moved) unlink(temp.c_str());
  return moved;
}

LinkOutcome LinkFile(const std::string& from, const std::string& path) {
  const std::string parts = PartFolderOf(ExtractFilePath(path));
  if (!OwnPartFolder(parts)) return LinkOutcome::Failed;
  const std::string temp = TempNameFor(path);
  if (link(from.c_str(), temp.c_str()) != 0)
    return errno == EXDEV || errno == EPERM || errno == EMLINK || errno == ENOTSUP ? LinkOutcome::Refused
                                                                                   : LinkOutcome::Failed;
  const bool moved = rename(temp.c_str(), path.c_str()) == 0;
  // A rename onto another name of the same file does nothing and leaves the temporary name.
  unlink(temp.c_str());
  return moved ? LinkOutcome::Linked : LinkOutcome::Failed;
}

void ClearPartFolder(const std::string& folder) {
  // A ".part" that is a link is not ours: what it points at is never emptied.
  const std::string parts = PartFolderOf(folder);
  const int fd = open(parts.substr(0, parts.size() - 1).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Best effort: whatever stays is cleared at the next start.
    unlinkat(dirfd(dir), name.c_str(), 0);
  }
  closedir(dir);
}

void ClearStaleSaves(const std::string& path) {
  const std::string folder = ExtractFilePath(path);
  const std::string prefix = ExtractFileName(path) + ".";
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    constexpr const char* kSuffix = ".saving";
    if (name.size() <= prefix.size() + 7 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 7, 7, kSuffix) != 0)
      continue;
    // PID "-" N between the two: anything else is not ours.
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 7);
    const size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string::npos ||
        middle.find_first_not_of("0123456789-") != std::string::npos)
      continue;
    const long pid = std::strtol(middle.c_str(), nullptr, 10);
    if (pid <= 0 || pid == long(getpid()) || kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(dir), name.c_str(), 0);
  }
  closedir(dir);
}

std::string TStringList::Text() const {
  std::string out;
  for (const auto& l : Lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

void TStringList::SaveToFile(const std::string& path) const {
  if (!SaveFileAtomically(path, Text()))
    throw EFCreateError("Cannot create file " + path, SystemErrorText(errno));
}

void TStringList::LoadFromFile(const std::string& path) { Lines = SplitLines(ReadFileBytes(path)); }

}  // namespace quorvane
