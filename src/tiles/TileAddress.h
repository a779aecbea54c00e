#pragma once
#include "tiles/Tile.h"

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

// Nothing when the address can name every tile; otherwise what is wrong, for the user.
std::optional<std::string> TileAddressProblem(const std::string& address,
                                              const std::vector<std::string>& subdomains);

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

// "a,b,c" to its names, blanks around each dropped and empty ones left out.
std::vector<std::string> SplitSubdomains(const std::string& list);

}  // namespace quorvane
