#pragma once
#include "job/NewJobFiles.h"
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

struct ProjectLoad {
  std::optional<CombineProject> Project;
  std::string Message;  // why it cannot be combined, when Project is empty
};

// Opens a project file for combining: the checks and messages of OpenProject, and a
// project without its tile folder is refused too.
ProjectLoad LoadCombineProject(const std::string& path);

// The tiles of a rectangle: with a picture, the blank picture stored for a failed fetch, no
// file at all, or a file that no tile can come from.
struct TileCensus {
  long long Images = 0;
  long long Blank = 0;
  long long Missing = 0;
  long long Unreadable = 0;
  long long Total() const { return Images + Blank + Missing + Unreadable; }
};

// Counts the tiles of range in the project's folder; blank means byte-identical to
// blankBytes. Unreadable: a name that is no regular file (a pipe, a device) or a file
// beyond kMaxTileFileBytes, told from the folder alone; with pictureSide, also every file
// whose header is not that of a picture of pictureSide pixels a side (which reads every
// file, up to the size limit). Stops early (with partial counts) when cancel becomes true.
TileCensus CountTiles(const CombineProject& project, const TileRange& range,
                      const std::string& blankBytes,
                      const std::atomic<bool>* cancel = nullptr, int pictureSide = 0);

// True when the file at path holds exactly blankBytes (a larger file is never read, and
// a pipe never opened).
bool IsBlankTile(const std::string& path, const std::string& blankBytes);

}  // namespace quorvane
