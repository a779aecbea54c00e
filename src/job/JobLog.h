#pragma once
#include <string>
#include <vector>

namespace quorvane {

// The job log: the lines of the log window, kept as one CR LF text so that a save writes
// it as it stands and a million lines cost about their own bytes. The window shows the
// lines by taking what was appended since it last looked (see Since).
class JobLog {
public:
  JobLog() { Add("[日誌視窗]"); }

  void Add(const std::string& line);
  void Clear();
  // Replaces the content with the lines of a file (CR, LF or CR LF end a line).
  // Throws EInOutError when it cannot be read.
  void LoadFromFile(const std::string& path);
  // Replaces the file atomically with the content. Throws EFCreateError.
  void SaveToFile(const std::string& path) const;

  const std::string& Text() const { return text_; }  // every line followed by CR LF
  long long LineCount() const { return lines_; }
  std::vector<std::string> Lines() const;

  // For the window: Clear/LoadFromFile start a new generation; within one generation the
  // text only grows, so the window appends Text().substr(offset it has shown).
  unsigned Generation() const { return generation_; }

private:
  std::string text_;
  long long lines_ = 0;
  unsigned generation_ = 0;
};

// "現在時間:" is followed by this: the locale's short date, a blank, its long time.
std::string NowText();

}  // namespace quorvane
