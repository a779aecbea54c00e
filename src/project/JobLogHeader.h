#pragma once
#include "project/JobFields.h"
#include "project/JobNames.h"
#include "project/JobParams.h"
#include "settings/AppSettings.h"

#include <string>
#include <vector>

namespace quorvane {

// The header a new project's log starts with: one writer for the window's Download, the
// command line's new and the viewer's save, so a first run always continues a header.

// The lines a new job's log starts with, up to the line of dashes before the workers' lines.
// sourceLine: the line naming the source the run uses (see SourceLogLine).
std::vector<std::string> JobHeaderLines(const AppSettings& settings, const JobNames& names,
                                        const JobFields& fields, const PreparedJob& job,
                                        const std::string& sourceLine, const std::string& userAgent);

// The header of a project made now under settings, naming the source they choose (the one
// the project keeps).
std::vector<std::string> NewProjectHeaderLines(const AppSettings& settings, const JobNames& names,
                                               const JobFields& fields, const PreparedJob& job);

// Writes lines as a new log at path, replacing any file there. Throws EFCreateError.
void SaveNewLog(const std::string& path, const std::vector<std::string>& lines);

}  // namespace quorvane
