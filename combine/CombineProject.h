#pragma once
#include "area/TileCoverage.h"
#include "project/NewJobFiles.h"
#include "project/TileState.h"
#include "platform/Result.h"
#include "tiles/TileMatrixSet.h"
#include "tiles/TileRange.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace quorvane {

// A download project as the combiner sees it: where its tiles are, at which zoom, over which
// tile rectangle, and for a project on a shape which of them are its own. Everything comes
// from the project file and its path; nothing is copied.
struct CombineProject {
  std::string Path;  // the project file
  ProjectInfo Info;
  std::shared_ptr<const TileCoverage> Coverage;  // null for a rectangle
  // The grid its tiles are cut in (its source's); Zoom is the index of its level.
  TileMatrixSet Grid{};

  // Whether the place is one of the project's tiles: a tile outside its shape was never
  // fetched, so it is neither a hole nor missing; outputs leave it clear or out.
  bool Inside(long long x, long long y) const {
    return !Coverage || Coverage->Contains(Tile{Info.Zoom, int(x), int(y)});
  }

  int Zoom() const { return Info.Zoom; }
  const TileRange& Range() const { return Info.Range; }
  std::string TileFolder() const { return Info.Names.TileFolder(); }
  std::string BaseName() const { return Info.Names.BaseName; }
  std::string TilePath(int x, int y) const;
};

// Whose the project's pictures are, as its source says ("" when it says nothing).
std::string SourceAttribution(const CombineProject& project);

// Opens a project file for combining: the checks and messages of OpenProject, and a
// project without its tile folder, whose shape file cannot be read or whose grid PROJ
// cannot use (or has no level of its zoom) is refused too.
Result<CombineProject> LoadCombineProject(const std::string& path);

// Counts the tiles of range in the project's folder (places outside its shape are not
// counted at all) through ClassifyTile (blank: byte-
// identical to blankBytes). Without pictureSide a Stored tile is any other non-empty file,
// told from the folder alone; with it, a Stored tile is one whose header is that of a
// picture of pictureSide pixels a side, and any other file is Damaged (which reads every
// file, up to the size limit). Stops early (with partial counts) when cancel becomes true,
// looked at before each place. Holds nothing per place.
TileTally CountTiles(const CombineProject& project, const TileRange& range,
                      const std::string& blankBytes,
                      const std::atomic<bool>* cancel = nullptr, int pictureSide = 0);

}  // namespace quorvane
