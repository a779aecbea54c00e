#include "combine/CombineProject.h"

#include "combine/CombineTexts.h"
#include "combine/TileDecode.h"
#include "job/ProjectOpen.h"
#include "platform/Paths.h"
#include "platform/TileFileRead.h"
#include "tiles/TileGrid.h"

#include <sys/stat.h>

namespace quorvane {

std::string CombineProject::TilePath(int x, int y) const {
  return TileFileName(TileFolder(), x, y);
}

ProjectLoad LoadCombineProject(const std::string& path) {
  ProjectLoad out;
  ProjectOpening opened = OpenProject(path);
  if (!opened.Project) {
    out.Message = opened.Message;
    return out;
  }
  CombineProject p;
  p.Path = path;
  p.Info = std::move(*opened.Project);
  if (!DirectoryExists(p.TileFolder())) {
    out.Message = texts::NoTileFolder(p.TileFolder());
    return out;
  }
  out.Project = std::move(p);
  return out;
}

bool IsBlankTile(const std::string& path, const std::string& blankBytes) {
  std::string bytes;
  return ReadTileFile(path, bytes, blankBytes.size()) == TileReadResult::Ok &&
         bytes == blankBytes;
}

TileCensus CountTiles(const CombineProject& project, const TileRange& range,
                      const std::string& blankBytes, const std::atomic<bool>* cancel,
                      int pictureSide) {
  TileCensus c;
  const std::string folder = project.TileFolder();
  std::string path, bytes;
  for (long long x = range.MinX; x <= range.MaxX; ++x) {
    if (cancel && cancel->load(std::memory_order_relaxed)) break;
    for (long long y = range.MinY; y <= range.MaxY; ++y) {
      path = TileFileName(folder, int(x), int(y));
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        ++c.Missing;
      } else if (!S_ISREG(st.st_mode) || uint64_t(st.st_size) > kMaxTileFileBytes) {
        ++c.Unreadable;
      } else if (size_t(st.st_size) == blankBytes.size() && IsBlankTile(path, blankBytes)) {
        ++c.Blank;
      } else if (pictureSide <= 0) {
        ++c.Images;
      } else {
        const TileReadResult got = ReadTileFile(path, bytes);
        if (got == TileReadResult::Missing) ++c.Missing;  // gone meanwhile
        else if (got == TileReadResult::Ok && PictureSide(bytes) == pictureSide) ++c.Images;
        else ++c.Unreadable;
      }
    }
  }
  return c;
}

}  // namespace quorvane
