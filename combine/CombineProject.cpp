#include "combine/CombineProject.h"

#include "combine/CombineTexts.h"
#include "combine/TileDecode.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/TileFileRead.h"
#include "tiles/TileGrid.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A whole number as a job writes it; a missing or other value is no project of ours.
std::optional<long long> Number(const TIniFile& ini, const char* section, const char* key) {
  const std::string text = ini.ReadString(section, key, "");
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return v;
}

}  // namespace

std::string CombineProject::TilePath(int x, int y) const {
  return TileFileName(TileFolder(), x, y);
}

ProjectLoad LoadCombineProject(const std::string& path) {
  ProjectLoad out;
  if (!FileExists(path) || access(path.c_str(), R_OK) != 0) {
    out.Message = texts::NoProjectFile(path);
    return out;
  }
  const TIniFile ini(path);
  const auto zoom = Number(ini, "Zoom", "Zoom");
  const auto minX = Number(ini, "XY", "MinX"), maxX = Number(ini, "XY", "MaxX");
  const auto minY = Number(ini, "XY", "MinY"), maxY = Number(ini, "XY", "MaxY");
  // The grid is 2^zoom wide in 32 bits; a job never passes more than 25.
  if (!zoom || !minX || !maxX || !minY || !maxY || *zoom < 0 || *zoom > 30 || *minX > *maxX ||
      *minY > *maxY) {
    out.Message = texts::NotAProject(path);
    return out;
  }
  CombineProject p;
  p.Path = path;
  p.Info = ReadProjectInfo(path);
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
