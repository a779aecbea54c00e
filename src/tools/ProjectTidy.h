#pragma once
#include "upkeep/ProjectFactsScan.h"

#include <atomic>
#include <string>
#include <vector>

namespace quorvane {

// Tidies the facts of each project in order (see TidyProjectFacts) and says what was done
// in a few lines for a box: the counts added up (see TidySummaryLine), then each project
// that could not be tidied and why. stop (may be nullptr) ends it early.
std::string TidyProjectsText(const std::vector<std::string>& projectPaths, const std::atomic<bool>* stop);

}  // namespace quorvane
