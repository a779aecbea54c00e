#pragma once
#include "platform/Result.h"
#include "tiles/Tile.h"
#include "tiles/TileMatrixSet.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// A tile server's address. Without "{" it is a prefix to which the tile's letter key is
// appended. With "{" it is a template whose placeholders name the tile:
//   {z}  the zoom
//   {x}  the column, counted eastwards from -180
//   {y}  the row counted from the north (the usual XYZ row: 2^z - 1 - the file name's row)
//   {-y} the row counted from the south (TMS, the row of the file names)
//   {q}  the quadtree key in digits 0 to 3 (north-west 0, north-east 1, south-west 2,
//        south-east 3), coarsest first; empty at zoom 0
//   {k}  the letter key
//   {s}  one of the sub-domains, always the same one for a tile
//   {z+N}, {z-N}  the zoom plus or minus N (1 to 30): a server that numbers its levels
//        from another first level
//   {m}  the source's own name for the zoom (a WMTS tile matrix), from its MatrixIds
//   {bbox}  the tile's edges in EPSG:3857 metres, "minx,miny,maxx,maxy", to the millimetre
//        (a WMS 1.1.1 or 1.3.0 GetMap with SRS/CRS=EPSG:3857)
//   {bbox4326}  the tile's edges in degrees, longitude first: "west,south,east,north"
//        (WMS 1.1.1 with SRS=EPSG:4326, WMS 1.3.0 with CRS=CRS:84)
//   {bbox4326latlon}  the same edges latitude first: "south,west,north,east" (WMS 1.3.0
//        with CRS=EPSG:4326, whose axes are latitude, longitude)
//   The degrees have nine decimals (about a millimetre).
// x and y below are a column and a row counted from the south, as in the file names.
//
// A source of another grid (TileMatrixSet, not Web Mercator) fills them from its grid:
//   {z}  the level's index in the set (0 for its first matrix); {z+N}, {z-N} as above
//   {x}  the column from the west edge of the level's matrix
//   {y}  the row from the TOP of the level's matrix (the WMTS TileRow)
//   {-y} the row from its bottom (as the file names count), from the matrix's own height
//   {m}  the level's identifier (the WMTS TileMatrix), else its MatrixIds name
//   {s}  as above
//   {bbox}  the tile's edges in the grid's own units, easting first "minx,miny,maxx,maxy";
//        but a WMS 1.3.0 request (VERSION=1.3.0 in the query, any case) in a system whose
//        first axis is northing or latitude gets "miny,minx,maxy,maxx", as 1.3.0 requires.
//        Three decimals (a millimetre) in a projected system, nine in degrees.
//   {q}, {k}, {bbox4326}, {bbox4326latlon} and an address without placeholders name Web
//   Mercator tiles only: TileAddressProblem with the grid refuses them.

// A source's own names for its zoom levels, for {m}: zoom to name.
using MatrixIds = std::map<int, std::string>;
// "0=EPSG:3857:0,1=EPSG:3857:1": each zoom and its name, lowest zoom first. A name never
// holds a comma or a line break.
std::string MatrixIdsText(const MatrixIds& ids);
// The table a text as MatrixIdsText writes names ("" is the empty table).
Result<MatrixIds> ParseMatrixIds(const std::string& text);

// Nothing when the address can name every tile; otherwise what is wrong, for the user.
std::optional<std::string> TileAddressProblem(const std::string& address,
                                              const std::vector<std::string>& subdomains);
std::optional<std::string> TileAddressProblem(const std::string& address,
                                              const std::vector<std::string>& subdomains,
                                              const MatrixIds& matrixIds);

// The same for a source whose tiles lie on grid.
std::optional<std::string> TileAddressProblem(const std::string& address,
                                              const std::vector<std::string>& subdomains,
                                              const MatrixIds& matrixIds, const TileMatrixSet& grid);

// Nothing when the client can fetch from the address at all: http:// or https://, a host,
// no blank and no control character; otherwise what is wrong, for the user. (TileAddressProblem
// asks this first.)
std::optional<std::string> FetchableAddressProblem(const std::string& address);

// The host of an address as a message names it, with its port when it has one and never
// with a user name or password ("127.0.0.1:8950"); the address itself when it has none.
std::string AddressHost(const std::string& address);

// The address without a "user:password@" (or "user@") before its host.
std::string AddressWithoutCredentials(const std::string& address);

// The address of one tile. For an address TileAddressProblem refuses the result is not
// meant to be fetched (a placeholder it cannot fill stays as written).
std::string TileUrl(const std::string& address, const std::vector<std::string>& subdomains,
                    const Tile& tile);
// The same with the source's names for {m}; a zoom it does not name leaves {m} as written.
std::string TileUrl(const std::string& address, const std::vector<std::string>& subdomains,
                    const MatrixIds& matrixIds, const Tile& tile);

// The same for a source whose tiles lie on grid (Web Mercator: exactly as above).
std::string TileUrl(const std::string& address, const std::vector<std::string>& subdomains,
                    const MatrixIds& matrixIds, const TileMatrixSet& grid, const Tile& tile);

// A name put into an address: every byte but letters, digits, "-._~" and ":" as %XX.
std::string PercentEncoded(const std::string& text);

// "a,b,c" to its names, blanks around each dropped and empty ones left out.
std::vector<std::string> SplitSubdomains(const std::string& list);

}  // namespace quorvane
