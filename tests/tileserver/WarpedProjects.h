#pragma once
// A downloaded project of another grid than Web Mercator, served by the real tile service,
// for the tests of its warped Web Mercator tiles: tiles with a pattern each (so a shift
// shows), a few places without a picture, and an area that leaves its east column out.
#include "GridProjects.h"

#include "area/TileCoverage.h"
#include "tiles/Tile.h"
#include "warp/GridWarper.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class WarpedProject {
public:
  // serverArgs: more options for the service (--cache-mb 0).
  explicit WarpedProject(ProjectGrid grid, std::string name = "Warped", std::string attribution = "",
                         std::vector<std::string> serverArgs = {});

  const quorvane::TileMatrixSet& grid() const { return grid_.Grid; }
  int level() const { return grid_.Level; }
  bool png() const { return std::string(grid_.Format) == "png"; }
  const quorvane::TileRange& range() const { return range_; }
  const std::string& root() const { return root_; }
  std::string projectPath() const { return dir.file(name_ + ".vexa"); }
  std::string tilePath(int x, int y) const;

  // A tile's pattern (k tells tiles apart), encoded as the project stores it.
  std::string pattern(int k) const;
  // Writes bytes over a tile's file in place (its inode kept). keepTime: the file keeps its
  // modification time; otherwise it gets one half an hour ago (a settled file either way,
  // which the service may cache).
  void rewrite(int x, int y, const std::string& bytes, bool keepTime) const;

  // What the service must draw from: the stored pictures of the area's tiles.
  quorvane::SourcePicture source(long long x, long long y) const;
  // The Web Mercator tile warped here by the same warper from the same tiles.
  quorvane::WarpOutcome expected(const quorvane::Tile& tile, quorvane::PixelBuffer& out) const;
  // The places of the range the area leaves out, with a stored file.
  std::vector<std::pair<int, int>> storedOutsideArea() const;
  // The Web Mercator tiles over the project at a zoom (rows from the south).
  quorvane::TileRange webRange(int zoom) const;

  TempDir dir;

private:
  ProjectGrid grid_;
  std::string name_, attribution_;
  std::vector<std::string> serverArgs_;
  quorvane::TileRange range_;
  std::string blank_;
  std::shared_ptr<const quorvane::TileCoverage> coverage_;
  mutable std::unique_ptr<quorvane::GridWarper> warper_;  // made at the first expected()
  std::unique_ptr<TileServerProcess> server_;
  std::string root_;
};

// An XYZ path of a Web Mercator tile whose rows count from the south.
std::string XyzPath(const quorvane::Tile& tile);

// A served tile decoded into pixels of the Web Mercator tile size; false when it is no
// picture of that size.
bool DecodeServed(const std::string& bytes, quorvane::PixelBuffer& out);

// How far two pictures are apart where the expected one is opaque: the mean absolute
// difference per colour band, the share of pixels off by more than 48 in some band, and
// the pixels whose alpha differs.
struct PictureDifference {
  double Mean = 0;
  double FarShare = 0;
  long long AlphaDiffers = 0;
};
PictureDifference Compare(quorvane::PixelBuffer& got, quorvane::PixelBuffer& want);
