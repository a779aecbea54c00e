#pragma once
#include "area/AreaShape.h"
#include "project/JobParams.h"
#include "platform/Result.h"
#include "settings/AppSettings.h"
#include "tiles/TileMatrixSet.h"
#include "tiles/TileRange.h"

#include <QRectF>
#include <memory>
#include <string>
#include <vector>

namespace quorvane {

// An area picked on the map, as the four coordinate texts a user would type into the main
// window, and what downloading it would take.

struct AreaTexts {
  std::string Left, Right, Top, Bottom;
  bool operator==(const AreaTexts&) const = default;
};

// A rectangle of normalized world coordinates (0..1, y southwards) as decimal degrees with
// six places and "." as the decimal point, each rounded into the rectangle, so that an edge
// at the map's rim never lands one row outside the grid.
AreaTexts CoordinateTexts(const QRectF& normalized);

struct AreaEstimate {
  int Zoom = 0;     // the first zoom
  TileRange Range;  // at the first zoom
  long long Tiles = 0;  // of every zoom; of a shape, only those touching it
  std::vector<PreparedJob> Jobs;  // one per zoom, first to last
};

// An area as a job takes it: the rectangle's texts (a shape's bounding box) and, when the
// area is no rectangle, its shape.
struct PickedArea {
  AreaTexts Texts;
  std::shared_ptr<const AreaShape> Shape;
};

// The tiles a job of these texts would fetch at zoom, as the job's own preparation counts
// them; or why the texts give no job.
Result<AreaEstimate> EstimateArea(const AreaTexts& area, int zoom);
// The same for the zooms firstZoom..lastZoom, as the jobs of a set of projects count them,
// in the grid the projects would be made in (the chosen source's).
Result<AreaEstimate> EstimateArea(const PickedArea& area, int firstZoom, int lastZoom,
                                  const TileMatrixSet& grid = {});

// The covered tiles' rectangle in normalized world coordinates.
QRectF NormalizedRange(const TileRange& range, int zoom);

// Writes the project file, the list file and the log's header of a new job for the area,
// exactly as the main window's Download writes them for the same fields, and gives the
// project file's path; or why nothing was written. An existing project file is kept (its
// progress would be lost) and answered with a message. Throws what writing the files throws
// (EFCreateError).
// settings: those the project is made under: it keeps the source they choose, and its log
// header names it and their proxy (nullptr: no source kept, the header of default settings).
Result<std::string> SaveAreaAsProject(const AreaTexts& area, int zoom, int threads,
                                      const std::string& folder, const std::string& projectName,
                                      const AppSettings* settings = nullptr);

// The area saved for the zooms firstZoom..lastZoom: one zoom is one project as above (with
// its shape beside it); several are a project per zoom ("NAME_z12.vexa", ...) and the set
// file listing them ("NAME.vexaset"), whose path is given. Nothing is written when any of
// the files would replace a project or the folder has no room for them; a write that fails
// takes back what it made (the planner of project/NewProjects does all of it).
Result<std::string> SaveAreaAsProjects(const PickedArea& area, int firstZoom, int lastZoom,
                                       int threads, const std::string& folder,
                                       const std::string& projectName,
                                       const AppSettings* settings = nullptr);

}  // namespace quorvane
