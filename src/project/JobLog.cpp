#include "project/JobLog.h"

#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace quorvane {

namespace {

constexpr size_t kChunk = 1 << 20;

// Closes the descriptor on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Reads count bytes at offset; false on any failure or a file that shrank meanwhile.
bool ReadAt(int fd, long long offset, size_t count, std::string& out) {
  out.resize(count);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd, out.data() + done, count - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Scans the file once in bounded chunks: whether every line ends in CR LF (so that it is
// exactly what a rewrite of its lines gives), and how many lines it has then.
bool IsCrLfText(int fd, long long size, long long& lines) {
  lines = 0;
  bool afterCr = false;
  std::string chunk;
  for (long long at = 0; at < size; at += (long long)chunk.size()) {
    if (!ReadAt(fd, at, size_t(std::min<long long>(size - at, kChunk)), chunk)) return false;
    for (const char c : chunk) {
      if (c == '\n') {
        if (!afterCr) return false;
        ++lines;
      } else if (afterCr) {
        return false;
      }
      afterCr = c == '\r';
    }
  }
  return !afterCr && (size == 0 || chunk.back() == '\n');
}

// The newest lines of a CR LF text file of size bytes, at most max of them, read from its
// end in growing blocks (the whole file only when it is small or its lines are long).
std::vector<std::string> NewestLines(int fd, long long size, size_t max) {
  std::string tail;
  for (long long want = std::min<long long>(size, 4 * kChunk);; want = std::min(size, want * 2)) {
    if (!ReadAt(fd, size - want, size_t(want), tail)) return {};
    size_t ends = 0;
    for (const char c : tail) ends += c == '\n';
    if (ends > max || want == size || want >= (256ll << 20)) break;
  }
  std::vector<std::string> lines = SplitLines(tail);
  const bool fromStart = (long long)tail.size() == size;
  if (!fromStart && !lines.empty()) lines.erase(lines.begin());  // cut by the block's start
  if (lines.size() > max) lines.erase(lines.begin(), lines.end() - std::ptrdiff_t(max));
  return lines;
}

// Appends bytes in one write() (more only when the kernel takes part of them) and syncs;
// on failure the file is cut back to size, as it was, and errno says why.
bool AppendSynced(int fd, const std::string& bytes, long long size) {
  size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n == 0 ? ENOSPC : errno;
      break;
    }
    done += size_t(n);
  }
  if (!error && fdatasync(fd) != 0) error = errno;
  if (!error) return true;
  if (ftruncate(fd, off_t(size)) == 0) fdatasync(fd);
  errno = error;
  return false;
}

}  // namespace

void JobLog::Add(const std::string& line) {
  unsaved_ += line;
  unsaved_ += "\r\n";
  ++unsavedLines_;
  ++lines_;
  Keep(line);
}

void JobLog::Keep(std::string line) {
  recent_.push_back(std::move(line));
  if (recent_.size() > kKeptLines) recent_.pop_front();
}

void JobLog::Clear() {
  recent_.clear();
  lines_ = 0;
  unsaved_.clear();
  unsavedLines_ = 0;
  savedBytes_ = -1;
  std::string().swap(normalized_);
  rewriteNormalized_ = false;
  ++generation_;
}

void JobLog::ContinueFile(const std::string& path) {
  Clear();
  Fd file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st;
  if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  long long lines = 0;
  if (IsCrLfText(file.fd, st.st_size, lines)) {
    for (auto& l : NewestLines(file.fd, st.st_size, kKeptLines)) Keep(std::move(l));
    lines_ = lines;
    savedBytes_ = st.st_size;
    return;
  }
  // Edited by hand (other line ends, a last line without one): the lines as read, rewritten
  // with CR LF at the first save. Only here is the old log held whole, and only until then.
  std::string bytes;
  if (!ReadAt(file.fd, 0, size_t(st.st_size), bytes)) return;
  for (auto& l : SplitLines(bytes)) {
    normalized_ += l;
    normalized_ += "\r\n";
    ++lines_;
    Keep(std::move(l));
  }
  rewriteNormalized_ = true;
}

std::string JobLog::HeldText() const {
  if (rewriteNormalized_) return normalized_ + unsaved_;
  std::string text;
  const size_t older = recent_.size() > unsavedLines_ ? recent_.size() - unsavedLines_ : 0;
  for (size_t i = 0; i < older; ++i) {
    text += recent_[i];
    text += "\r\n";
  }
  return text + unsaved_;
}

void JobLog::Rewrite(const std::string& path, const std::string& bytes) {
  if (!SaveFileAtomically(path, bytes))
    throw EFCreateError("Cannot create file " + path, SystemErrorText(errno));
  savedBytes_ = (long long)bytes.size();
  std::string().swap(normalized_);
  rewriteNormalized_ = false;
}

void JobLog::SaveToFile(const std::string& path) {
  bool appended = false;
  if (savedBytes_ >= 0 && !rewriteNormalized_) {
    // Appending is right only onto the file exactly as last saved; anything else (missing,
    // cut short or grown by hand) is rewritten from what is held.
    Fd file{open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW)};
    struct stat st;
    if (file.fd >= 0 && fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == savedBytes_) {
      if (!unsaved_.empty() && !AppendSynced(file.fd, unsaved_, savedBytes_))
        throw EFCreateError("Cannot create file " + path, SystemErrorText(errno));
      savedBytes_ += (long long)unsaved_.size();
      appended = true;
    }
  }
  if (!appended) Rewrite(path, HeldText());
  unsaved_.clear();
  unsavedLines_ = 0;
  if (unsaved_.capacity() > kChunk * 8) std::string().swap(unsaved_);  // after a burst
}

std::string NowText() {
  const QLocale locale;
  const QDateTime now = QDateTime::currentDateTime();
  // Qt's long time format names the time zone ("HH:mm:ss t", "Bh:mm:ss [t]"); the log shows
  // the time alone. Qt 6.4 prints the day-period letter "B" literally, so it becomes AM/PM.
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  timeFormat.remove(QRegularExpression(QStringLiteral("\\s*\\[?t+\\]?\\s*")));
  timeFormat.replace(QLatin1Char('B'), QLatin1String("AP"));
  return (locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
          locale.toString(now.time(), timeFormat.trimmed()))
      .toStdString();
}

}  // namespace quorvane
