#pragma once
#include "area/TileCoverage.h"
#include "project/JobFields.h"
#include "tiles/TileRange.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

// The project file (.vexa): the area as typed, the zoom, the tile range, the thread count
// and each worker's progress (the column and row of the last tile it finished).

struct ResumeTable {
  std::array<int, 64> X{};
  std::array<int, 64> Y{};
};

struct KeptSource;

// The 146 lines of a new project file, every progress key empty, followed by the lines of
// its source when there is one (see KeptSource.h) and, for a job on a shape, the section
// naming its shape file (shapeFile: a name in the project's folder; see ProjectShape.h).
std::string NewProjectFileText(const JobFields& fields, int zoom, const TileRange& range,
                               int threadCount, const KeptSource* source = nullptr,
                               const std::string& shapeFile = "");
// Throws EFCreateError "Cannot create file <path>".
void WriteNewProjectFile(const std::string& path, const JobFields& fields, int zoom,
                         const TileRange& range, int threadCount,
                         const KeptSource* source = nullptr, const std::string& shapeFile = "");

// A job resumes only when its project file exists and records exactly these field texts
// (the folder with its trailing "/" and the name with ".vexa" added, compared with the
// project file's own path).
bool ProjectMatches(const std::string& projectPath, const JobFields& fields, int defaultZoom,
                    int defaultThreadCount);

// The saved positions of workers 1..threadCount; a missing, empty or non-numeric key is 0
// (no progress: that worker starts from its first tile).
ResumeTable ReadResumePositions(const std::string& projectPath, int threadCount);

// One entry per worker index; a value of 0 is never written, so a worker that has finished
// no tile in this run keeps the keys of an earlier run. Throws EIniFileException.
void SaveProgress(const std::string& projectPath,
                  const std::vector<std::pair<int, int>>& progressByWorker);

// Every worker of threadCount has finished its share of range by these positions. With a
// coverage (a job on a shape) a share is its tiles in the shape: a worker is done once past
// the last of them, the tiles outside after it never being fetched.
bool AllWorkersDone(const ResumeTable& resume, const TileRange& range, int threadCount,
                    const TileCoverage* coverage = nullptr);

// The positions that say every worker of threadCount has finished its share of range (the
// last tile of each share, in the coverage when there is one; (0, 0) for a worker without
// one), in worker order.
std::vector<std::pair<int, int>> FinishedPositions(const TileRange& range, int threadCount,
                                                   const TileCoverage* coverage = nullptr);

// As ProjectMatches, but the thread count may differ: the same area, zoom, folder and name.
bool ProjectMatchesButThreads(const std::string& projectPath, const JobFields& fields,
                              int defaultZoom, int defaultThreadCount);

// The fields that opening a project file fills (the folder and file name from its path).
JobFields ReadProjectFields(const std::string& projectPath, int defaultZoom,
                            int defaultThreadCount);

}  // namespace quorvane
