#pragma once
#include "area/AreaShape.h"
#include "area/TileCoverage.h"
#include "platform/Result.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// A project whose area is a shape names it in its file ("[SHAPE]", "File=NAME_area.geojson",
// a file in the project's folder); its rectangle keys hold the shape's bounding box. A
// project without the section is a rectangle, as every project before shapes.
inline constexpr const char* kShapeSection = "SHAPE";

// The project file's lines that name the shape file (fileName: a name, no folder).
std::vector<std::string> ProjectShapeLines(const std::string& fileName);

// The shape file a project names, with its folder; empty for a rectangle.
std::string ProjectShapePath(const std::string& projectPath);

// The tiles of a project's shape at its zoom; nullptr for a rectangle. A project that names
// a shape file which cannot be read is refused (its tiles cannot be told apart), with
// kShapeRefused, the project and why.
Result<std::shared_ptr<const TileCoverage>> LoadProjectCoverage(const std::string& projectPath, int zoom);

inline constexpr const char* kShapeRefused = "專案的範圍形狀檔無法讀取, 無法分辨哪些圖塊屬於專案 (沒有下載或改動任何圖塊): ";

// Whether a tile of a project is one of its tiles: in the range and, with a shape, touching it.
inline bool InProjectArea(const TileCoverage* coverage, const Tile& t) {
  return !coverage || coverage->Contains(t);
}

}  // namespace quorvane
