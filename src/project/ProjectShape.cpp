#include "project/ProjectShape.h"

#include "area/AreaFile.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "project/GridTiles.h"
#include "project/JobParams.h"
#include "project/KeptSource.h"
#include "project/ProjectFile.h"

#include <optional>

namespace quorvane {

std::vector<std::string> ProjectShapeLines(const std::string& fileName) {
  return {std::string("[") + kShapeSection + "]", "File=" + fileName, ""};
}

std::string ProjectShapePath(const std::string& projectPath) {
  const std::string name = TIniFile(projectPath).ReadString(kShapeSection, "File", "");
  // Only a name in the project's own folder: a path from the file could point anywhere.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};
  return ExtractFilePath(projectPath) + name;
}

Result<std::shared_ptr<const TileCoverage>> LoadProjectCoverage(const std::string& projectPath, int zoom) {
  // A grid the file names but that cannot be used is never taken for Web Mercator.
  const Result<TileMatrixSet> grid = ReadProjectGrid(projectPath);
  if (!grid) return Problem{kGridRefused + projectPath + "\n" + grid.error().Message};
  const std::string path = ProjectShapePath(projectPath);
  if (path.empty() && grid->IsWebMercator()) return std::shared_ptr<const TileCoverage>();
  const std::string refused = kShapeRefused + projectPath + "\n";
  std::optional<AreaShape> shape;
  if (!path.empty()) {
    if (!FileExists(path)) return Problem{refused + "找不到範圍檔 " + path};
    Result<AreaShape> read = ReadAreaFile(path);
    if (!read) return Problem{refused + read.error().Message};
    if (read->Empty()) return Problem{refused + "範圍檔 " + path + " 沒有任何多邊形"};
    shape = std::move(*read);
  }
  if (!grid->IsWebMercator()) {
    // The rectangle as typed (a shape's bounding box), in degrees, carried into the grid.
    const JobFields f = ReadProjectFields(projectPath, zoom, 0);
    const auto left = ReadCoordinate(f.Left), right = ReadCoordinate(f.Right), top = ReadCoordinate(f.Top),
               bottom = ReadCoordinate(f.Bottom);
    if (!left || !right || !top || !bottom) return Problem{kGridRefused + projectPath + "\n經度或維度輸入失敗!"};
    const AreaBox box = shape ? shape->Bounds() : AreaBox{*left, *bottom, *right, *top};
    Result<TilesInGrid> tiles = AreaTilesInGrid(box, shape ? &*shape : nullptr, *grid, zoom);
    if (!tiles) return Problem{kGridRefused + projectPath + "\n" + tiles.error().Message};
    return tiles->Coverage;
  }
  if (Result<void> ok = CheckCoverageRows(*shape, zoom); !ok) return Problem{refused + ok.error().Message};
  return std::shared_ptr<const TileCoverage>(std::make_shared<TileCoverage>(*shape, zoom));
}

}  // namespace quorvane
