#pragma once
#include "CliCommands.h"
#include "job/JobEstimate.h"
#include "settings/AppSettings.h"

#include <string>
#include <vector>

namespace quorvane {

// estimate: with new's arguments (a rectangle or --area-file, one zoom or a range) or with
// project and set files; the words of EstimateLines, or one JSON document with --json.
int EstimateCommand(const CliOptions& o, const AppSettings& settings, CliIo& io);

// The estimate of projects on disk (a set's, or one alone), asking their own source.
Result<EstimateRequest> ProjectsEstimateRequest(const std::vector<std::string>& projectPaths,
                                                const AppSettings& settings);

// Before a new job's first tile: kExitComplete when it goes on, otherwise the status to end
// with. A job whose tiles could not fit is sampled, and refused with NoRoomText when the
// estimate exceeds the free space, unless force; Ctrl+C during the sample ends it. A job
// that would fit even with tiles of the largest size asks the source nothing.
int TilesFitOrForced(const EstimateRequest& request, bool force, CliIo& io);

}  // namespace quorvane
