#include "platform/TextFile.h"

#include "platform/Errors.h"

#include <QSaveFile>
#include <QString>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdio.h>
#include <unistd.h>

namespace {

std::string TempNameFor(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  return path + ".part" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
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
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EInOutError("Cannot open file " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool SaveFileAtomically(const std::string& path, const std::string& bytes) {
  // No direct-write fallback: in a folder without room for the temporary file the save
  // fails rather than risk a truncated file.
  QSaveFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::WriteOnly)) return false;
  if (f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

bool StoreFile(const std::string& path, const std::string& bytes, bool replace) {
  const std::string temp = TempNameFor(path);
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes);
  const bool closed = close(fd) == 0;
  const bool moved = written && closed &&
                     (replace ? rename(temp.c_str(), path.c_str()) == 0 : RenameNoReplace(temp, path));
  if (!moved) unlink(temp.c_str());
  return moved;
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
  if (!SaveFileAtomically(path, Text())) throw EFCreateError("Cannot create file " + path);
}

void TStringList::LoadFromFile(const std::string& path) { Lines = SplitLines(ReadFileBytes(path)); }
