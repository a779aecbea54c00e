#pragma once
#include "CliCommands.h"
#include "settings/AppSettings.h"

#include <memory>
#include <string>

namespace quorvane {

class SetRun;
struct MemberEnd;

// Progress of a set: its name, its tiles all together, the blanks of its earlier projects.
struct SetLine {
  std::string Name;
  const SetRun* Set = nullptr;
  long long BlankBefore = 0;
};

class ConsoleJob;  // the window's controller behind a view of lines

// One project's run in steps, so a set can start its next project as soon as this one's
// workers have ended, while this one's end (its tile facts, log and project file) is still
// being written. What the next project prints is held back until this one's end is said.
class ProjectRun {
public:
  ProjectRun(std::string path, const AppSettings& settings, CliIo& io, const SetLine* set);
  ~ProjectRun();
  // Opens the project and presses Download: true when a run started.
  bool Start();
  // Until every worker of the run has ended (a Ctrl+C stops them first).
  void AwaitWorkers();
  // The run's workers have all ended by themselves: none refused or failed, the source
  // answered, nobody stopped them.
  bool EndedCleanly() const;
  // What it prints from now on is kept until Release.
  void Hold();
  void Release();
  // The run to its end: the exit status; adds its blank tiles to *blanks and tells how it
  // ended as a set reads it (either may be nullptr).
  int Conclude(long long* blanks = nullptr, MemberEnd* end = nullptr);

private:
  std::string path_;
  const AppSettings& settings_;
  CliIo& io_;
  const SetLine* set_;
  std::unique_ptr<ConsoleJob> job_;
  std::string heldErr_;  // said before the job was made, while held
  bool held_ = false, concluded_ = false;
  int code_ = kExitComplete;
};

// One project run as the window's Download runs it, until it has finished or Ctrl+C stopped
// it, with a progress line on err (the set's when set is given): the exit status. Adds the
// run's blank tiles to *blanks and tells how it ended as a set reads it (either may be
// nullptr).
int RunOneProject(const std::string& path, const AppSettings& settings, CliIo& io, const SetLine* set = nullptr,
                  long long* blanks = nullptr, MemberEnd* end = nullptr);

}  // namespace quorvane
