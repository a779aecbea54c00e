#pragma once
#include "TileStore.h"

#include <string>

namespace quorvane {

namespace tileserver {

// The one layer and style the WMTS document offers, as its routes name them.
inline constexpr const char* kWmtsLayer = "quorvane";
inline constexpr const char* kWmtsStyle = "default";
inline constexpr const char* kWmtsCapabilitiesPath = "/wmts/1.0.0/WMTSCapabilities.xml";

// A Web Mercator source is described as the well-known GoogleMapsCompatible set, another
// grid as its own set; either from its first level down to the source's deepest.
std::string WmtsSetId(const SourceExtent& e);
int WmtsLevelCount(const SourceExtent& e);
// The extension of the tiles' addresses: "png" or "jpg".
std::string WmtsExtension(const SourceExtent& e);

// The OGC URN of a system: "urn:ogc:def:crs:EPSG::32651", "urn:ogc:def:crs:OGC:1.3:CRS84";
// "" for one without an authority's code (WKT, a PROJ string).
std::string CrsUrn(const std::string& crs);

// The WMTS 1.0.0 capabilities of the source, its addresses at origin ("http://host:port");
// "" when its grid's system has no URN.
std::string WmtsCapabilities(const SourceExtent& e, const std::string& origin);

// An OWS exception report (code as WMTS names them: MissingParameterValue, ...).
std::string WmtsException(const std::string& code, const std::string& locator, const std::string& text);

}  // namespace tileserver

}  // namespace quorvane
