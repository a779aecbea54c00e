#pragma once
#include "CliCommands.h"
#include "run/RunTally.h"
#include "settings/AppSettings.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

// What several commands of quorvane-cli share.
namespace quorvane {

// The settings of the command: the file given or the main window's, with the source picked
// by name in memory only. Nothing (said on err, *code set) when they cannot be had.
std::optional<AppSettings> LoadCliSettings(const CliOptions& o, CliIo& io, int* code);

// --source chooses the source of new projects: a project file given that keeps its own
// source is fetched from that one, and each such file is said on err (a note, not a
// refusal: the command goes on with the project's source).
void NoteUnusedSource(const CliOptions& o, const AppSettings& settings, CliIo& io);

// An error as the window's error box shows it: the layer's message with its reason.
std::string ShownError(const std::exception& e);

// The worse of two statuses for a list of projects.
int WorseStatus(int a, int b);

// The exit status of a repair's or a refresh's tally of the project at path; a source that
// did not answer is said on err.
int UpkeepStatus(const std::string& path, const RunTally& tally, CliIo& io);

// The projects named, a set's in its place in its order; a set that cannot be read is
// said and counts as an error.
std::vector<std::string> ProjectsOf(const std::vector<std::string>& paths, CliIo& io, int* status);

}  // namespace quorvane
