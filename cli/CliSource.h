#pragma once
#include "CliCommands.h"

#include <string>
#include <vector>

namespace quorvane {

// "source add" and "source list": the command line is one of these when its first word
// (after any --settings FILE) is "source".
bool IsSourceCommand(const std::vector<std::string>& args);

// Adds a source from a service's description (WMTS or WMS capabilities, TileJSON) to the
// list of sources, or lists them; answers the exit status.
int RunSourceCommand(const std::vector<std::string>& args, CliIo& io);

}  // namespace quorvane
