#pragma once
#include "CliArgs.h"
#include "job/JobController.h"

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

// The exit status of one project's run, from what its workers did (never from the words of
// its log): interrupted by the user, failed (a start refused, a save that did not hold, a
// source that did not answer), a worker ended by an error, refused, tiles failed or left.
int RunExitStatus(const RunTally& tally, bool interrupted, bool failed);


}  // namespace quorvane
