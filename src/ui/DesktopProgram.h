#pragma once
#include <QApplication>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// The start of a windowed program, the same for each of ours: its command line read before
// any window (ReadDesktopArgs), then the toolkit, titled with the application's title and
// with its own texts in Chinese. usage: the lines of --help above the options every such
// program takes (-h, --help, --version); empty when the caller read the arguments itself
// (only the display is then looked at).
class DesktopProgram {
public:
  DesktopProgram(int& argc, char** argv, const std::string& program, const std::string& usage,
                 size_t maxFiles);
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  // Set: the program ends with this status, all said; no toolkit was made.
  const std::optional<int>& ExitNow() const { return exitNow_; }
  const std::vector<std::string>& Files() const { return files_; }
  // The toolkit's event loop, until the last window closes.
  int Run() { return app_->exec(); }

private:
  std::optional<int> exitNow_;
  std::vector<std::string> files_;
  std::unique_ptr<QApplication> app_;
};

}  // namespace quorvane
