#pragma once
#include "combine/CombineProject.h"
#include "combine/Georef.h"
#include "platform/Result.h"
#include "tiles/TileRange.h"
#include "warp/Resampling.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace quorvane {

// The progress of one combine: a fraction of the whole work, and the cancel request.
class WorkProgress {
public:
  WorkProgress(std::function<void(double)> report, const std::atomic<bool>& cancel)
      : report_(std::move(report)), cancel_(cancel) {}

  bool Cancelled() const { return cancel_.load(std::memory_order_relaxed); }
  const std::atomic<bool>& CancelFlag() const { return cancel_; }
  // fraction of the whole work, 0..1.
  void Report(double fraction) const {
    if (report_) report_(fraction);
  }

  // A GDAL progress callback that maps GDAL's 0..1 onto from..to of the whole and stops
  // GDAL when the combine is cancelled.
  struct Span {
    const WorkProgress* progress;
    double from, to;
  };
  static int GdalCallback(double complete, const char* message, void* span);

private:
  std::function<void(double)> report_;
  const std::atomic<bool>& cancel_;
};

// A project of another grid and the Web Mercator level warped from its tiles.
struct WarpFeed {
  const CombineProject* Project = nullptr;  // in its own grid
  TileRange Range;                          // its part combined, in its own level
  int Zoom = 0;                             // the Web Mercator level made from it
};

// A combine of projects of another grid into Web Mercator tiles (or degree boxes): the
// job's Project and Lower are then Web Mercator views of them (their levels and the Web
// Mercator tiles covering their ranges), so that every writer's metadata works unchanged,
// while the pictures come from warping the real projects' tiles.
struct WarpSource {
  std::vector<WarpFeed> Feeds;  // the top project first, then lower ones, zoom downwards
  Resampling Method = kDefaultResampling;
  int TopZoom = 0, BottomZoom = 0;  // the Web Mercator levels written, as the job's
  std::string Format;               // "jpg" or "png": the projects' own tiles
  int SourceSide = 256;             // the side of the projects' own tiles

  // The feed that makes Web Mercator level zoom, or none (made from the level above).
  const WarpFeed* FeedAt(int zoom) const {
    for (const WarpFeed& f : Feeds)
      if (f.Zoom == zoom) return &f;
    return nullptr;
  }
};

// One combine as the writers see it: checked, with the tile side known.
struct WriteJob {
  const CombineProject& Project;
  TileRange Range;
  int Side = 256;
  std::string BlankBytes;
  int Quality = 85;
  int MinZoom = 0;  // tile sets: lowest zoom level written
  const WorkProgress& Progress;
  bool PlainTiles = false;  // MBTiles: every tile in the tiles table, identical ones too
  // Tile sets: projects of lower zooms (each zoom once, downwards), whose levels come from
  // their own tiles instead of from the level above.
  const std::vector<CombineProject>* Lower = nullptr;
  // Set for projects of another grid into Web Mercator outputs: Project, Range, Side (256),
  // MinZoom and Lower then describe the Web Mercator tiles written.
  const WarpSource* Warp = nullptr;
  // The tile set's name when it is not the top project's: a set file's.
  std::string Name{};

  // What tile sets are called in their metadata: Name, or the top project's name.
  std::string TileSetName() const { return Name.empty() ? Project.BaseName() : Name; }
  // The project whose tiles make level zoom: Project at its zoom, one of Lower, or none.
  const CombineProject* ProjectAt(int zoom) const;
  // The picture of Range in the project's grid (GridFrameOf).
  Frame PictureFrame() const;
  // The edges in degrees of all the projects' tiles (a lower one may reach further); of
  // Range alone for one project.
  Edges AllEdges() const;
};

// The longitude a tile set's metadata gives as its centre: the middle of west..east, unless
// the tiles of range at zoom (those of coverage, when given) lie on both sides of the 180
// degree meridian with their widest gap inside the range: then the middle of the columns
// across it, so the centre is in the area (in -180..180).
double CentreLongitude(const TileRange& range, int zoom, const TileCoverage* coverage, double west, double east);
double CentreLongitude(const WriteJob& job, const Edges& edges);

// What a tile set's metadata says it holds: "Quorvane: NAME"; for warped tiles also that
// those with clear parts are PNG among tiles of the projects' own format.
std::string TileSetDescription(const WriteJob& job);

// NoImages: the range holds no picture at all, so nothing worth a file was written.
enum class WriteStatus { Written, Cancelled, NoImages };
struct WriteOutcome {
  WriteStatus Status = WriteStatus::Written;
  long long Unreadable = 0;
  std::string Note;  // said to the user after the file is done (a picture scaled down)
  // Outputs that store identical pictures once: tiles written and distinct pictures stored.
  long long Tiles = 0, Pictures = 0;
};

// Each writes the whole file at path (a temporary name; the caller renames it), or says why
// it failed.
Result<WriteOutcome> WriteGeoTiff(const WriteJob& job, const std::string& path);
// format: "JPEG" or "PNG".
Result<WriteOutcome> WritePicture(const WriteJob& job, const std::string& path, const char* format);
Result<WriteOutcome> WriteMbtiles(const WriteJob& job, const std::string& path);
// PMTiles version 3: clustered, identical pictures once, directories gzip-compressed.
Result<WriteOutcome> WritePmtiles(const WriteJob& job, const std::string& path);
// The progress PMTiles reports as its directory step (after the levels) begins.
inline constexpr double kPmtilesDirectoryStep = 0.8;
Result<WriteOutcome> WriteCog(const WriteJob& job, const std::string& path);
Result<WriteOutcome> WriteGeoPackage(const WriteJob& job, const std::string& path);
// The GeoPackage's tile table for a project's name: the name itself, unless it is empty or
// begins as the tables of GeoPackage, SQLite or their indexes do.
std::string GeoPackageTable(const std::string& name);
Result<WriteOutcome> WriteOsmandSqlite(const WriteJob& job, const std::string& path);
Result<WriteOutcome> WriteRmapsSqlite(const WriteJob& job, const std::string& path);
// garmin: flat JPEG overlays for Garmin units instead of the levels of a super-overlay.
Result<WriteOutcome> WriteKmz(const WriteJob& job, const std::string& path, bool garmin);

}  // namespace quorvane
