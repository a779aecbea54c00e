#pragma once
#include "job/JobFields.h"
#include "tiles/TileRange.h"

#include <optional>
#include <string>

namespace quorvane {

// Everything a start derives from the fields before any file is written.
struct PreparedJob {
  int Zoom = 0;
  TileRange Range;
  // Outer edges of the whole rectangle of tiles (larger than the typed rectangle).
  double West = 0, East = 0, North = 0, South = 0;
  long long TileCount = 0;  // 64-bit: a large area at a high zoom overflows 32 bits
  int ThreadCount = 0;      // never above the tile count nor the 64 slots, never negative
};

struct Preparation {
  // Set as soon as the folder field was read, even when a later check fails; ends in "/".
  std::optional<std::string> SavePath;
  std::string Message;  // the one message of a failed check; empty on success
  std::optional<PreparedJob> Job;
};

// Reads and checks the fields in the fixed order, creating the save folder (one level).
// Throws EConvertError for a zoom or thread count that is not a whole number.
Preparation PrepareJob(const JobFields& fields);

// A coordinate as typed: a decimal number with "." as the decimal point, blanks around it
// allowed; "nan" and "inf" read as such (and fail the range checks). Nothing for a text that
// is not wholly a number ("100,5", "121.5abc").
std::optional<double> ReadCoordinate(const std::string& text);

inline constexpr int kMaxWorkers = 64;

// A project name with "/" or ".." would put files outside the save folder.
inline constexpr const char* kProjectNameMessage = "專案名稱不可包含 \"/\" 或 \"..\": ";

}  // namespace quorvane
