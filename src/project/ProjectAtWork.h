#pragma once
#include "area/TileCoverage.h"
#include "platform/Texts.h"
#include "project/NewJobFiles.h"
#include "platform/FolderLock.h"
#include "platform/Result.h"
#include "settings/TileSource.h"

#include <memory>
#include <string>

namespace quorvane {

// Another program (or window) is downloading or repairing the same project.
inline constexpr const char* kProjectBusy =
    QT_TRANSLATE_NOOP("ProjectAtWork", "這個專案正在另一個程式中下載或修復, 請等它結束後再試.");

// A project worked on in place (a repair, a refresh, a tidy): read, its shape loaded, its
// tile folder locked against every other run, the blank picture's bytes at hand.
struct ProjectAtWork {
  ProjectInfo Project;
  std::shared_ptr<const TileCoverage> Coverage;  // null: the whole rectangle
  std::unique_ptr<FolderLock> Lock;
  std::string Blank;  // "" without the blank picture: no file is taken for it
  std::string TileFolder() const { return Project.Names.TileFolder(); }
};

// Takes the project whose file is projectPath. With a source (a run that fetches), the
// source is checked against the project's zoom, a tile folder deleted by hand is made again
// and the parts of a killed run are cleared. The problem: no project, a shape that cannot be
// read, a source that cannot serve it, the folder busy (kProjectBusy).
Result<ProjectAtWork> TakeProject(const std::string& projectPath, const TileSource* source);

}  // namespace quorvane
