#pragma once
#include "TileStore.h"

#include <optional>
#include <string>

namespace quorvane {

namespace tileserver {

// Where Debian's libjs-leaflet puts the library the page is built on.
inline constexpr const char* kLeafletFolder = "/usr/share/javascript/leaflet/";

// "http://" and the Host header a client sent, when it is a plain host (and port);
// otherwise fallback ("http://127.0.0.1:8950").
std::string RequestOrigin(const std::string& hostHeader, const std::string& fallback);

// What the XYZ routes, TileJSON and page serve of a source: the source itself, or for one
// warped from another grid its Web Mercator zooms and edges, and a notice naming its grid.
SourceExtent WebExtent(const SourceExtent& extent);

// A TileJSON 3.0.0 document of the source, its tiles at origin's XYZ route.
std::string TileJson(const SourceExtent& extent, const std::string& origin);

// A page with a slippy map of the tiles over Leaflet (served from /leaflet/), the source's
// bounds outlined.
std::string MapPage(const SourceExtent& extent);

// The page of a source in another grid than Web Mercator: no map (the page's map and the
// XYZ routes are Web Mercator's), its grid and the address of its WMTS document instead.
std::string WmtsOnlyPage(const SourceExtent& extent);

struct StaticFile {
  std::string Bytes, Type;
};
// One of the library's own files for /leaflet/NAME (the script, its style sheet, its
// pictures); nothing for any other name or when the library is not installed.
std::optional<StaticFile> LeafletFile(const std::string& path, const std::string& folder = kLeafletFolder);

}  // namespace tileserver

}  // namespace quorvane
