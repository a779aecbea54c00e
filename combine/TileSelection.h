#pragma once
#include "tiles/TileMatrixSet.h"
#include "tiles/TileRange.h"

#include <array>
#include <optional>
#include <utility>

namespace quorvane {

// The part of a project to combine, as columns and rows or as degrees.

// Columns minX..maxX and rows minY..maxY (rows counting northwards, as the tile names), cut
// to the project's rectangle; nothing when reversed or when no tile of the project is in it.
std::optional<TileRange> SelectTiles(const TileRange& project, long long minX, long long maxX,
                                     long long minY, long long maxY);

// The tiles that a rectangle in degrees touches, as a job would turn it into tiles, cut to
// the project's rectangle; nothing when they do not meet or the degrees are reversed.
std::optional<TileRange> SelectDegrees(const TileRange& project, int zoom, double left,
                                       double right, double top, double bottom);

// The part as the window's fields or the command line's options name it: columns and rows
// (an absent one: all of the project's), or a rectangle in degrees; none of them: the whole.
struct PartChoice {
  using Span = std::pair<long long, long long>;
  std::optional<Span> Columns, Rows;
  std::optional<std::array<double, 4>> Degrees;  // left, right, top, bottom
};
std::optional<TileRange> SelectPart(const TileRange& project, int zoom, const PartChoice& part);

// The same in a project of any grid (zoom: its level). Degrees name a rectangle of WGS 84:
// in another grid its outline, densified, is carried into the grid's system, and the tiles
// are those its bounding box there touches.
std::optional<TileRange> SelectDegrees(const TileMatrixSet& grid, const TileRange& project,
                                       int zoom, double left, double right, double top,
                                       double bottom);
std::optional<TileRange> SelectPart(const TileMatrixSet& grid, const TileRange& project, int zoom,
                                    const PartChoice& part);

bool Contains(const TileRange& outer, const TileRange& inner);

}  // namespace quorvane
