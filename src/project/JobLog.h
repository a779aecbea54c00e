#pragma once
#include <deque>
#include <string>
#include <vector>

namespace quorvane {

// The job log. Its file holds every line (CR LF after each); memory holds only the lines
// not yet saved and the newest kKeptLines for the log window, so a job of millions of tiles
// costs neither memory nor a rewrite of the whole file at each save: a save appends what
// the log gained, and the file is at every moment what a whole rewrite would make it.
class JobLog {
public:
  // The lines the log window shows (and that a damaged file is rewritten from).
  static constexpr size_t kKeptLines = 50000;

  JobLog() { Add("[日誌視窗]"); }

  void Add(const std::string& line);
  // A new log: its first save replaces any file of that name.
  void Clear();
  // Continues the log in path as it stands (CR, LF or CR LF end a line): only its size and
  // its newest lines are read. A missing or unreadable file continues an empty log.
  void ContinueFile(const std::string& path);
  // Brings the file up to date: appends what was added since the last save, or rewrites it
  // when it is new, missing or not the size last saved. A failure leaves the file as its
  // last complete save. Throws EFCreateError "Cannot create file <path>".
  void SaveToFile(const std::string& path);

  long long LineCount() const { return lines_; }  // of the whole log
  // The newest lines (all of them for a log under kKeptLines); the last is the newest.
  const std::deque<std::string>& Recent() const { return recent_; }
  std::vector<std::string> Lines() const { return {recent_.begin(), recent_.end()}; }

  // For the window: Clear/ContinueFile start a new generation; within one generation lines
  // are only added, so the window takes the newest LineCount() - (count it has shown).
  unsigned Generation() const { return generation_; }

private:
  void Keep(std::string line);
  std::string HeldText() const;
  void Rewrite(const std::string& path, const std::string& bytes);

  std::deque<std::string> recent_;
  long long lines_ = 0;
  unsigned generation_ = 0;
  std::string unsaved_;        // the lines added since the last save, CR LF after each
  size_t unsavedLines_ = 0;
  long long savedBytes_ = -1;  // the file's size as last saved or read; -1: rewrite it
  // A continued file whose line ends are not all CR LF: the first save rewrites it whole,
  // as these lines followed by the unsaved ones (kept only until then).
  std::string normalized_;
  bool rewriteNormalized_ = false;
};

// "現在時間:" is followed by this: the locale's short date, a blank, its long time.
std::string NowText();

}  // namespace quorvane
