#include "combine/CombineProject.h"

#include "combine/CombineTexts.h"
#include "job/ProjectOpen.h"
#include "platform/Paths.h"
#include "tiles/TileGrid.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ReadAll(int fd, std::string& out, size_t size) {
  out.resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, out.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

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
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      size_t(st.st_size) != blankBytes.size())
    return false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string bytes;
  const bool read = ReadAll(fd, bytes, blankBytes.size());
  close(fd);
  return read && bytes == blankBytes;
}

TileCensus CountTiles(const CombineProject& project, const TileRange& range,
                      const std::string& blankBytes, const std::atomic<bool>* cancel) {
  TileCensus c;
  const std::string folder = project.TileFolder();
  std::string path;
  for (long long x = range.MinX; x <= range.MaxX; ++x) {
    if (cancel && cancel->load(std::memory_order_relaxed)) break;
    for (long long y = range.MinY; y <= range.MaxY; ++y) {
      path = TileFileName(folder, int(x), int(y));
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) ++c.Missing;
      else if (size_t(st.st_size) == blankBytes.size() && IsBlankTile(path, blankBytes)) ++c.Blank;
      else ++c.Images;
    }
  }
  return c;
}
