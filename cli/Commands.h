#pragma once
#include "CliCommands.h"
#include "settings/AppSettings.h"

#include <string>
#include <vector>

// The commands of quorvane-cli, one file each; RunCli picks one. Each answers the exit status.
namespace quorvane {

// new: one project, or a set of one per zoom of a range, written whole or not at all.
int NewCommand(const CliOptions& o, const AppSettings& settings, CliIo& io);
// estimate: with new's arguments (a rectangle or --area-file, one zoom or a range) or with
// project and set files; the words of EstimateLines, or one JSON document with --json.
int EstimateCommand(const CliOptions& o, const AppSettings& settings, CliIo& io);
// run: each project, or each set's projects in order, until finished or stopped.
int RunCommand(const CliOptions& o, const AppSettings& settings, CliIo& io);
// repair: each project's missing and bad tiles fetched again from its own source.
int RepairCommand(const CliOptions& o, const AppSettings& settings, CliIo& io);
// refresh: each project's stored tiles asked again, only those the source changed replaced.
int RefreshCommand(const CliOptions& o, const AppSettings& settings, CliIo& io);
// tidy: each project's tile database brought in line with its tile folder, with no request.
int TidyCommand(const CliOptions& o, CliIo& io);
// status: what a project or a set holds on disk, as lines or --json.
int StatusCommand(const CliOptions& o, CliIo& io);

// "source add" and "source list": the command line is one of these when its first word
// (after any --settings FILE) is "source".
bool IsSourceCommand(const std::vector<std::string>& args);
// Adds a source from a service's description (WMTS or WMS capabilities, TileJSON) to the
// list of sources, or lists them.
int RunSourceCommand(const std::vector<std::string>& args, CliIo& io);

}  // namespace quorvane
