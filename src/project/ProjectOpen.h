#pragma once
#include "project/NewJobFiles.h"
#include "platform/Result.h"

#include <optional>
#include <string>

namespace quorvane {

// Opening a project file to look at its tiles (the viewer, the combiner): one set of
// checks and messages, so a file is either a project for every program or for none.
// Refuses, each with its own message: a path that is not a readable regular file of at
// most kMaxProjectFileBytes, a file with a NUL byte, a missing or non-numeric zoom or tile
// range, a zoom outside the grid's levels, a reversed range and a range wholly outside the
// grid. Numbers are read by the settings-file rules, as the job reads them ("0x0C" is 12).
// A range reaching past the grid (a job typed up to latitude 90 makes one) is cut to it:
// no tile exists there. An opened project's "NAME_list.txt.part" that no running write
// holds (what a kill during its list's write left) is removed; so is the one of a
// "NAME.vexa" not there at all (a new project killed before its file was written).
Result<ProjectInfo> OpenProject(const std::string& path);

// A project file is about 3 KB; anything far larger is no project of ours.
inline constexpr long long kMaxProjectFileBytes = 1 << 20;

}  // namespace quorvane
