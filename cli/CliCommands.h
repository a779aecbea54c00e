#pragma once
#include "CliArgs.h"

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace quorvane {

// Where a command writes and what tells it to stop: results on out, progress and messages
// on err, and whether Ctrl+C (or TERM) came.
struct CliIo {
  std::ostream& out;
  std::ostream& err;
  const std::atomic<bool>& stop;
  bool terminal = false;  // err is a terminal: the progress line is rewritten in place
  // The settings file when none is given (the main window's); asked only then, as finding
  // it may make the user's configuration folder. May throw.
  std::function<std::string()> defaultSettingsPath;
};

// Parses and runs one command line (args without the program's name); answers the exit
// status. run needs a QCoreApplication on the calling thread.
int RunCli(const std::vector<std::string>& args, CliIo& io);


}  // namespace quorvane
