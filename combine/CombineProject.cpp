#include "combine/CombineProject.h"

#include "combine/CombineTexts.h"
#include "combine/TileDecode.h"
#include "project/KeptSource.h"
#include "project/ProjectOpen.h"
#include "project/ProjectShape.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "tiles/TileGrid.h"

#include <algorithm>

namespace quorvane {

std::string CombineProject::TilePath(int x, int y) const {
  return TileFileName(TileFolder(), x, y);
}

std::string SourceAttribution(const CombineProject& project) {
  const std::optional<KeptSource> kept = ReadProjectSource(project.Path);
  return kept ? kept->Attribution : std::string();
}

Result<CombineProject> LoadCombineProject(const std::string& path) {
  Result<ProjectInfo> opened = OpenProject(path);
  if (!opened) return opened.error();
  CombineProject p;
  p.Path = path;
  p.Info = std::move(*opened);
  if (!DirectoryExists(p.TileFolder())) return Problem{texts::NoTileFolder(p.TileFolder())};
  Result<TileMatrixSet> grid = ReadProjectGrid(path);
  if (!grid) return grid.error();
  if (!grid->HasLevel(p.Zoom())) return Problem{texts::NoGridLevel(path, p.Zoom(), grid->LevelCount())};
  p.Grid = std::move(*grid);
  // The range is cut to the grid's own matrix of the level, not Web Mercator's 2^zoom (a
  // geographic grid is twice as wide).
  if (!p.Grid.IsWebMercator()) {
    const TIniFile ini(path);
    const auto number = [&](const char* key, int fallback) {
      return StrToIntDef(ini.ReadString("XY", key, ""), fallback);
    };
    const TileRange& r = p.Info.Range;
    const TileRange all = p.Grid.LevelRange(p.Zoom());
    p.Info.Range = TileRange{std::max(number("MinX", r.MinX), all.MinX), std::min(number("MaxX", r.MaxX), all.MaxX),
                             std::max(number("MinY", r.MinY), all.MinY), std::min(number("MaxY", r.MaxY), all.MaxY)};
    if (p.Info.Range.Count() == 0) return Problem{Tr("CombineTexts", texts::kOutsideProject)};
  }
  Result<std::shared_ptr<const TileCoverage>> coverage = LoadProjectCoverage(path, p.Zoom());
  if (!coverage) return coverage.error();
  p.Coverage = std::move(*coverage);
  return p;
}

TileTally CountTiles(const CombineProject& project, const TileRange& range,
                      const std::string& blankBytes, const std::atomic<bool>* cancel,
                      int pictureSide) {
  TileTally c;
  const std::string folder = project.TileFolder();
  std::string path, bytes;
  // The bytes are needed only to look at the pictures' headers.
  std::string* const read = pictureSide > 0 ? &bytes : nullptr;
  // A column may hold a billion places: the stop is looked at before every one, not once
  // a column (a look costs nothing beside the file's stat).
  const auto stopped = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
  for (long long x = range.MinX; x <= range.MaxX && !stopped(); ++x) {
    for (long long y = range.MinY; y <= range.MaxY && !stopped(); ++y) {
      if (!project.Inside(x, y)) continue;
      path = TileFileName(folder, int(x), int(y));
      TileState s = ClassifyTile(path, blankBytes, read);
      if (s == TileState::Stored && read && PictureSide(bytes) != pictureSide)
        s = TileState::Damaged;
      c.Add(s);
    }
  }
  return c;
}

}  // namespace quorvane
