#include "project/ProjectShape.h"

#include "area/AreaFile.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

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
  const std::string path = ProjectShapePath(projectPath);
  if (path.empty()) return std::shared_ptr<const TileCoverage>();
  const std::string refused = kShapeRefused + projectPath + "\n";
  if (!FileExists(path)) return Problem{refused + "找不到範圍檔 " + path};
  Result<AreaShape> shape = ReadAreaFile(path);
  if (!shape) return Problem{refused + shape.error().Message};
  if (shape->Empty()) return Problem{refused + "範圍檔 " + path + " 沒有任何多邊形"};
  if (Result<void> ok = CheckCoverageRows(*shape, zoom); !ok) return Problem{refused + ok.error().Message};
  return std::shared_ptr<const TileCoverage>(std::make_shared<TileCoverage>(*shape, zoom));
}

}  // namespace quorvane
