#pragma once
#include "project/JobFields.h"
#include "platform/Texts.h"
#include "platform/Result.h"
#include "tiles/TileRange.h"
#include "area/AreaShape.h"
#include "area/TileCoverage.h"
#include "tiles/TileMatrixSet.h"

#include <memory>

#include <optional>
#include <string>

namespace quorvane {

// Everything a start derives from the fields before any file is written.
struct PreparedJob {
  std::string SavePath;  // the folder field, ending in "/"
  int Zoom = 0;
  TileRange Range;
  // Outer edges of the whole rectangle of tiles (larger than the typed rectangle).
  double West = 0, East = 0, North = 0, South = 0;
  long long TileCount = 0;  // 64-bit: a large area at a high zoom overflows 32 bits
  int ThreadCount = 0;      // never above the tile count nor the 64 slots, never negative
  // A job on a shape: the shape and its tiles at the zoom (TileCount counts only those in
  // Range); both null for a rectangle.
  std::shared_ptr<const AreaShape> Shape;
  std::shared_ptr<const TileCoverage> Coverage;
  // The grid the tiles are of: Zoom is its level index, Range its columns and rows (rows
  // from the south of the level's matrix), the four edges in its system.
  TileMatrixSet Grid{};
};

// Reads and checks the fields in the fixed order, creating the save folder (one level); a
// failed check gives its one message. savePath (when given) is set as soon as the folder
// field was read, even when a later check fails (ending in "/" once the folder exists).
// Throws EConvertError for a zoom or thread count that is not a whole number.
// shape: the area's shape when it is one (the fields then hold its bounding box).
// grid: the source's (or the project's) grid; the zoom names one of its levels, and in a
// grid of another system the area (in degrees) is carried into it.
Result<PreparedJob> PrepareJob(const JobFields& fields, std::string* savePath = nullptr,
                               std::shared_ptr<const AreaShape> shape = nullptr,
                               const TileMatrixSet& grid = TileMatrixSet{});

// The job's tiles become those of coverage in its range (nullptr: the whole range); the tile
// count and the thread count (requestedThreads, cut as PrepareJob cuts it) follow.
void RestrictToCoverage(PreparedJob& job, std::shared_ptr<const TileCoverage> coverage, int requestedThreads);

// A coordinate as typed: a decimal number with "." as the decimal point, blanks around it
// allowed; "nan" and "inf" read as such (and fail the range checks). Nothing for a text that
// is not wholly a number ("100,5", "121.5abc").
std::optional<double> ReadCoordinate(const std::string& text);

inline constexpr int kMaxWorkers = 64;

// A project name with "/" or ".." would put files outside the save folder.
inline constexpr const char* kProjectNameMessage = QT_TRANSLATE_NOOP("JobParams", "專案名稱不可包含 \"/\" 或 \"..\": ");

}  // namespace quorvane
