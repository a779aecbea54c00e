#pragma once
#include "CliCommands.h"
#include "job/JobEstimate.h"
#include "settings/AppSettings.h"

#include <string>
#include <vector>

// What estimate works out, which new and run ask before their first tile.
namespace quorvane {

// The estimate of projects on disk (a set's, or one alone), asking their own source.
Result<EstimateRequest> ProjectsEstimateRequest(const std::vector<std::string>& projectPaths,
                                                const AppSettings& settings);

// Before a new job's first tile: kExitComplete when it goes on, otherwise the status to end
// with. A job whose tiles could not fit is sampled, and refused with NoRoomText when the
// estimate exceeds the free space, unless force; Ctrl+C during the sample ends it. A job
// that would fit even with tiles of the largest size asks the source nothing.
int TilesFitOrForced(const EstimateRequest& request, bool force, CliIo& io);

}  // namespace quorvane
