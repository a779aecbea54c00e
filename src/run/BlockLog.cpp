/*
 * Keeps a log block in memory behind a mutex and writes it to the project's log file. Construction
 * clears stale saves and continues the file already there. Each added line is also passed to the
 * report callback, and End appends the closing line and the time, then saves.
 */
#include "run/BlockLog.h"

#include "platform/Errors.h"
#include "platform/TextFile.h"

namespace quorvane {

BlockLog::BlockLog(std::string path, ReportFn report) : path_(std::move(path)), report_(std::move(report)) {
  ClearStaleSaves(path_);
  log_.ContinueFile(path_);
}

void BlockLog::Add(const std::string& line) {
  // The lock is held while report runs, so lines reach it in the order they were added, and report
  // must not call Add.
  std::lock_guard<std::mutex> lock(mutex_);
  log_.Add(line);
  if (report_) report_(line);
}

void BlockLog::Begin(const std::string& title) {
  Add(std::string(44, '-'));
  Add(title);
  Add("現在時間:" + NowText());
}

Result<void> BlockLog::Save() {
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.SaveToFile(path_);
  } catch (const Exception& e) {
    return Problem{e.Detailed()};
  }
  return {};
}

Result<void> BlockLog::End(const std::string& lastLine) {
  Add(lastLine);
  Add("現在時間:" + NowText());
  return Save();
}

}  // namespace quorvane
