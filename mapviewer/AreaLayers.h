#pragma once
#include <string>
#include <vector>

namespace quorvane {

// The layers of an area file that hold features, in the file's order (a GPX file has its
// tracks and their points, a GeoPackage any number of tables): what the viewer offers to
// choose from. Empty when the file cannot be read (reading it says why).
std::vector<std::string> AreaFileLayers(const std::string& path);

}  // namespace quorvane
