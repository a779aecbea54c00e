#include "project/ProjectAtWork.h"
#include "platform/Texts.h"

#include "project/KeptSource.h"
#include "project/ProjectOpen.h"
#include "project/ProjectShape.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "workers/FetchTile.h"

namespace quorvane {

Result<ProjectAtWork> TakeProject(const std::string& projectPath, const TileSource* source) {
  Result<ProjectInfo> opening = OpenProject(projectPath);
  if (!opening) return opening.error();
  ProjectAtWork work;
  work.Project = std::move(*opening);
  // A project on a shape: only its tiles are looked at and fetched.
  Result<std::shared_ptr<const TileCoverage>> coverage = LoadProjectCoverage(projectPath, work.Project.Zoom);
  if (!coverage) return coverage.error();
  work.Coverage = std::move(*coverage);
  const std::string tileFolder = work.TileFolder();
  if (source) {
    if (const auto problem = TileSourceProblem(*source)) return Problem{*problem};
    if (const auto problem = ZoomProblem(*source, work.Project.Zoom)) return Problem{*problem};
    // A tile folder deleted by hand is made again, as a job's start makes it.
    if (!CreateDir(tileFolder)) return Problem{"Create directory " + tileFolder + " Failed."};
  }
  work.Lock = std::make_unique<FolderLock>();
  if (work.Lock->TryLock(tileFolder) == FolderLock::Result::Busy) return Problem{Tr("ProjectAtWork", kProjectBusy)};
  // Parts of a run that was killed while it replaced a tile.
  if (source) ClearPartFolder(tileFolder);
  try {
    work.Blank = ReadFileBytes(BlankTilePath());
  } catch (const Exception&) {
    // Without the blank picture no file is taken for it; everything else is judged as ever.
  }
  return work;
}

}  // namespace quorvane
