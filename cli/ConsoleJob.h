#pragma once
#include "CliCommands.h"
#include "settings/AppSettings.h"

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

// One project run as the window's Download runs it, until it has finished or Ctrl+C stopped
// it, with a progress line on err (the set's when set is given): the exit status. Adds the
// run's blank tiles to *blanks and tells how it ended as a set reads it (either may be
// nullptr).
int RunOneProject(const std::string& path, const AppSettings& settings, CliIo& io, const SetLine* set = nullptr,
                  long long* blanks = nullptr, MemberEnd* end = nullptr);

}  // namespace quorvane
