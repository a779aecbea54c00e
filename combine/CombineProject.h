#pragma once
#include "job/NewJobFiles.h"
#include "job/TileState.h"
#include "platform/Result.h"
#include "tiles/TileRange.h"

#include <atomic>
#include <optional>
#include <string>

namespace quorvane {

// A download project as the combiner sees it: where its tiles are, at which zoom, over which
// tile rectangle. Everything comes from the project file and its path; nothing is copied.
struct CombineProject {
  std::string Path;  // the project file
  ProjectInfo Info;

  int Zoom() const { return Info.Zoom; }
  const TileRange& Range() const { return Info.Range; }
  std::string TileFolder() const { return Info.Names.TileFolder(); }
  std::string BaseName() const { return Info.Names.BaseName; }
  std::string TilePath(int x, int y) const;
};

// Whose the project's pictures are, as its source says ("" when it says nothing).
std::string SourceAttribution(const CombineProject& project);

// Opens a project file for combining: the checks and messages of OpenProject, and a
// project without its tile folder is refused too.
Result<CombineProject> LoadCombineProject(const std::string& path);

// Counts the tiles of range in the project's folder through ClassifyTile (blank: byte-
// identical to blankBytes). Without pictureSide a Stored tile is any other non-empty file,
// told from the folder alone; with it, a Stored tile is one whose header is that of a
// picture of pictureSide pixels a side, and any other file is Damaged (which reads every
// file, up to the size limit). Stops early (with partial counts) when cancel becomes true,
// looked at before each place. Holds nothing per place.
TileTally CountTiles(const CombineProject& project, const TileRange& range,
                      const std::string& blankBytes,
                      const std::atomic<bool>* cancel = nullptr, int pictureSide = 0);

}  // namespace quorvane
