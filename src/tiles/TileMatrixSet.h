#pragma once
#include "tiles/Tile.h"
#include "tiles/TileRange.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// A tile grid as data: a coordinate reference system and, per level, where the level's
// matrix of tiles starts, how large a pixel is and how many tiles it has. The default value
// is the Web Mercator grid every project had before grids were data; it keeps its own
// extended-precision arithmetic (TileGrid.h), so its keys, names and files stay as they were.
//
// Coordinates here are always easting (or longitude) first, whatever order the CRS defines
// for its axes: NorthFirst remembers that order for the places that must follow it (a WMS
// 1.3.0 bounding box, a WMTS corner).
//
// Levels are numbered from 0 for the set's first matrix; Tile::Zoom is that number. Rows
// count from the SOUTH edge of the level's matrix, as today's file names do: a tile's Y is
// MatrixHeight - 1 - its WMTS TileRow.

// A box in the grid's CRS, easting first.
struct GridBox {
  double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  bool operator==(const GridBox&) const = default;
};

// The tiles of one level a server says it has (WMTS TileMatrixSetLimits), rows from the
// top as WMTS counts them.
struct MatrixLimits {
  long long MinCol = 0, MaxCol = 0, MinRow = 0, MaxRow = 0;
  bool operator==(const MatrixLimits&) const = default;
};

struct TileMatrix {
  std::string Id;             // the service's name of the level ({m}); "" for none
  double CellSize = 0;        // CRS units per pixel
  double Left = 0, Top = 0;   // the matrix's top-left corner, easting first
  int TileWidth = 256, TileHeight = 256;
  long long MatrixWidth = 1, MatrixHeight = 1;
  std::optional<MatrixLimits> Limits;
  bool operator==(const TileMatrix&) const = default;

  double TileSpanX() const { return CellSize * TileWidth; }
  double TileSpanY() const { return CellSize * TileHeight; }
  double Right() const { return Left + TileSpanX() * double(MatrixWidth); }
  double Bottom() const { return Top - TileSpanY() * double(MatrixHeight); }
};

// The standard pixel of scale denominators (OGC WMTS): 0.28 mm.
inline constexpr double kStandardPixelMetres = 0.00028;
// Metres in a degree of the WMTS rules' sphere-equivalent: 2 pi 6378137 / 360.
inline constexpr double kMetresPerDegree = 111319.49079327358;

struct TileMatrixSet {
  std::string Id;                   // "" for Web Mercator; a well-known or the service's name
  std::string Crs = "EPSG:3857";    // as PROJ reads it ("EPSG:32651", "OGC:CRS84", WKT)
  bool NorthFirst = false;          // the CRS's first axis is northing or latitude
  bool Geographic = false;          // its units are degrees
  std::vector<TileMatrix> Levels;   // empty: Web Mercator

  bool operator==(const TileMatrixSet&) const = default;

  bool IsWebMercator() const { return Levels.empty(); }
  int LevelCount() const;
  // Level i (Web Mercator's computed); i must be 0 .. LevelCount() - 1.
  TileMatrix Level(int i) const;
  bool HasLevel(long long i) const { return i >= 0 && i < LevelCount(); }

  // The tile's edges in the CRS, easting first; Y counts from the south.
  GridBox TileBox(const Tile& tile) const;
  // The matrix of level as a range of columns and rows (rows from the south), within the
  // server's limits when it gives them.
  TileRange LevelRange(int level) const;
  // The row as WMTS and XYZ count it, from the top.
  long long RowFromTop(const Tile& tile) const;
  // The fractional column / row (from the south) of an easting / northing on level.
  double ColumnAt(int level, double x) const;
  double RowAt(int level, double y) const;
};

// The grid as a user reads it: "EPSG:4326 (WorldCRS84Quad), 256 像素"; "Web 麥卡托" for the
// default.
std::string GridLabel(const TileMatrixSet& grid);

// The OGC well-known sets built in, by name (case as the standard writes it): "WorldCRS84Quad"
// (CRS84, two tiles at level 0) and "WorldMercatorWGS84Quad" (EPSG:3395), each to level 24.
// "WebMercatorQuad" gives the default value.
std::optional<TileMatrixSet> WellKnownGrid(const std::string& name);

// The cell size a scale denominator gives in a CRS of metresPerUnit.
inline double CellSizeOfScale(double scaleDenominator, double metresPerUnit) {
  return scaleDenominator * kStandardPixelMetres / metresPerUnit;
}

}  // namespace quorvane
