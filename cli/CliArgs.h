#pragma once
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// quorvane-cli's command line: a command and its arguments, with the options that every
// command takes.
struct CliOptions {
  enum class Command { New, Run, Repair, Refresh, Status, Estimate };
  Command Which = Command::Run;
  bool Help = false;
  bool Version = false;
  std::vector<std::string> Projects;  // run, repair, refresh, status
  // refresh: only tiles fetched longer ago than this many seconds (0: every one).
  long long OlderThanSeconds = 0;
  // new: the fields as the main window takes them, typed as they are.
  std::string Left, Right, Top, Bottom, Zoom, Threads, Folder, Name;
  // new, estimate: an area read from a file instead of --area (its layer, and the buffer
  // around lines and points in metres).
  std::string AreaFile, Layer, Buffer;
  bool Force = false;  // new, run: start although the estimate exceeds the free space
  bool Json = false;  // status
  std::string SettingsFile;  // empty: the main window's settings file
  std::string SourceName;    // empty: the settings' source
};

// args without the program's name. On a mistake: nothing, with the reason in *error.
std::optional<CliOptions> ParseCliArgs(const std::vector<std::string>& args, std::string* error);

// The zooms a --zoom value names: "13" or a range "12-14" of the grid's levels; nothing for
// a range that is none. A single zoom is passed on as typed, so the job's own check words it.
std::optional<std::vector<std::string>> ZoomsOf(const std::string& text);

// An age as --older-than takes it: "30d", "12h", "90m", "3600s", or a plain number of days.
// Nothing for anything else (a negative number, another unit, an age past 100 years).
std::optional<long long> AgeSeconds(const std::string& text);

std::string CliUsage();

inline constexpr int kExitComplete = 0, kExitError = 1, kExitUsage = 2, kExitRefused = 3,
                     kExitIncomplete = 4, kExitInterrupted = 130;

}  // namespace quorvane
