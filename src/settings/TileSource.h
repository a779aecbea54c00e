#pragma once
#include "settings/AppSettings.h"
#include "tiles/Tile.h"
#include "tiles/TileAddress.h"
#include "tiles/TileMatrixSet.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// Where tiles come from and how they are asked for, copied as one value so that a reload
// of the settings never races with a request under way.
struct TileSource {
  std::string Address;                  // the settings' SV: a prefix or a template
  std::vector<std::string> Subdomains;  // for {s}
  std::string UserAgent;                // empty: no such header
  std::string Referer;                  // empty: no such header
  std::string CaFile;                   // empty: the system's certificate store
  std::string RequestRate;              // requests per second as stored; "" or 0: no limit
  int MaxZoom = 0;                      // the highest zoom it has; 0: no limit known
  MatrixIds Matrices;                   // its names for its zooms, for {m}
  int MinZoom = 0;                      // the lowest zoom it has
  TileMatrixSet Grid{};                 // its tiles' grid; Web Mercator by default
  std::string GridProblem;              // why the grid keys it came from are unusable; "": fine

  std::string Url(const Tile& tile) const;
  // RequestRate as a number; 0 (no limit) for one that is no rate (see TileSourceProblem).
  double RequestsPerSecond() const;
};

// "", 0, or a decimal number from kLeastRequestsPerSecond to kMostRequestsPerSecond ("2",
// "0.5"): the rate it names; anything else: nothing.
std::optional<double> ParseRequestRate(const std::string& text);
inline constexpr double kLeastRequestsPerSecond = 0.001, kMostRequestsPerSecond = 10000;

TileSource TileSourceOf(const AppSettings& s);

// Nothing when tiles can be asked for this way; otherwise what is wrong, for the user: an
// address that cannot name tiles, a header that would not be one header, a CA file that
// is not there, a request rate that is no rate.
std::optional<std::string> TileSourceProblem(const TileSource& source);

// A source's area in degrees, as its description gives it.
struct LonLatBounds {
  double West = -180, South = -85.0511287798066, East = 180, North = 85.0511287798066;
  bool operator==(const LonLatBounds&) const = default;
};
// "west,south,east,north" in degrees ("121.5,24.9,121.7,25.2"), west below east and south
// below north; "" and anything else: a problem.
Result<LonLatBounds> ParseBounds(const std::string& text);
// The text ParseBounds reads: nine decimals at most, no trailing zeros.
std::string BoundsText(const LonLatBounds& bounds);
// Whether any tile of range at zoom lies in bounds (tiles that only touch its edge do not).
bool RangeMeetsBounds(const TileRange& range, int zoom, const LonLatBounds& bounds);

// Nothing when path is a file that can be read and holds at least one PEM certificate;
// otherwise why it cannot serve as the CA file.
std::optional<std::string> CaFileProblem(const std::string& path);

// Nothing when the source has tiles of this zoom; otherwise the refusal naming its highest,
// or, for one that names its zooms ({m}), the zooms it names; a source of another grid has
// its grid's levels 0 to LevelCount() - 1 and no others.
std::optional<std::string> ZoomProblem(const TileSource& source, int zoom);

}  // namespace quorvane
