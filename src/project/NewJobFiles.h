#pragma once
#include "tiles/TileMatrixSet.h"
#include "project/JobFields.h"
#include "project/JobNames.h"
#include "project/JobParams.h"

namespace quorvane {

// The files a new job starts with: the tile list, then the project file with every progress
// key empty. An old project file of that name goes first and the list comes before the new
// one, so that a start cut short before both exist is simply a new job next time. A job on
// a shape (job.Shape) lists only the tiles of its coverage and writes the shape's copy
// (names.AreaPath()) before the project file that names it. Throws EFCreateError "Cannot
// create file <path>".
// source: what the project file records as the project's source (nullptr: none).
struct KeptSource;
void WriteNewJobFiles(const JobNames& names, const JobFields& fields, const PreparedJob& job,
                      const KeptSource* source = nullptr);

// What a project file says about its job: the fields as the open-project command fills
// them, the zoom and tile range it records, and the names derived from its path (tile
// folder, list and log files). Missing keys read as 0 or empty.
struct ProjectInfo {
  JobFields Fields;
  int Zoom = 0;
  TileRange Range;
  int ThreadCount = 0;
  JobNames Names;
  TileMatrixSet Grid{};  // the project's grid (OpenProject refuses one whose keys are damaged)
};
ProjectInfo ReadProjectInfo(const std::string& projectPath);

// Whether the tiles in a project's folder (named by column and row only) are those a job
// of zoom and source fetches: false when the project file there or the facts database
// (whose zoom and source are those of the last run) records another zoom or source; true
// when neither records any. For a new job, read before its files replace the old ones.
bool LeftTilesFit(const JobNames& names, int zoom, const KeptSource& source, int defaultZoom);

}  // namespace quorvane
