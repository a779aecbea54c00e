/*
 * Builds the WMTS 1.0.0 XML documents as strings: the capabilities of one source and OWS exception
 * reports. WmtsCapabilities combines the set identifier, level count and tile extension with the
 * source's extent and the grid's levels. The routes check requests with these same three helpers,
 * so the addresses the document offers and the requests accepted agree. Free text from the source
 * passes through PlainText and HtmlEscaped before it enters the XML. Identifiers and CRS codes are
 * limited to a small set of characters instead.
 */
#include "WmtsDocument.h"

#include "grid/CrsInfo.h"
#include "platform/PlainText.h"

#include <algorithm>
#include <charconv>

namespace quorvane {

namespace tileserver {

namespace {

// std::to_chars ignores the locale, so a decimal point is always '.'; 64 characters hold any
// double.
std::string Number(double v) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, v);  // the shortest that reads back the same
  return std::string(text, r.ptr);
}

// Used for the source's name, its attribution and exception text, so they are escaped before they
// go into the markup.
std::string Text(const std::string& text) { return HtmlEscaped(PlainText(text)); }

// A point as the system orders its axes.
std::string Corner(double x, double y, bool northFirst) {
  // With northFirst the y value comes first: x 500000, y 4000000 gives "4000000 500000".
  return northFirst ? Number(y) + " " + Number(x) : Number(x) + " " + Number(y);
}

std::string Get(const std::string& href, const char* encoding) {
  return "<ows:Get xlink:href=\"" + href + "\"><ows:Constraint name=\"GetEncoding\"><ows:AllowedValues><ows:Value>" +
         encoding + "</ows:Value></ows:AllowedValues></ows:Constraint></ows:Get>";
}

// Each operation is offered at two addresses: the RESTful one and the KVP one.
std::string Operation(const char* name, const std::string& rest, const std::string& kvp) {
  return std::string("<ows:Operation name=\"") + name + "\"><ows:DCP><ows:HTTP>" + Get(rest, "RESTful") +
         Get(kvp, "KVP") + "</ows:HTTP></ows:DCP></ows:Operation>\n";
}

// These characters need no escaping in XML or in an address, which is why set identifiers and URN
// parts are limited to them.
bool CodeChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

}  // namespace

std::string WmtsSetId(const SourceExtent& e) {
  // Any Web Mercator grid uses the well-known identifier, whatever its own Id is.
  if (e.Grid.IsWebMercator()) return "GoogleMapsCompatible";
  // The set's own name when it can stand in an address as it is.
  const std::string& id = e.Grid.Id;
  // "EPSG:3857-grid" is kept as it is; an Id with a space, one of more than 64 characters, or an
  // empty one becomes "grid".
  const bool plain = !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return CodeChar(c) || c == ':';
  });
  return plain ? id : "grid";
}

int WmtsLevelCount(const SourceExtent& e) {
  // Down to the deepest level with tiles: a client takes the last matrix as the picture's
  // own resolution, and would ask for deeper tiles that are not there.
  const int served = e.Grid.IsWebMercator() ? std::min(e.MaxZoom, kMaxServedZoom) : e.MaxZoom;
  // Levels count from 0, so MaxZoom 5 gives 6 matrices. A negative MaxZoom still gives 1, and a
  // grid with fewer levels caps the count.
  return std::clamp(served + 1, 1, e.Grid.LevelCount());
}

// Any format other than "image/png" is addressed as .jpg.
std::string WmtsExtension(const SourceExtent& e) { return e.Format == "image/png" ? "png" : "jpg"; }

std::string CrsUrn(const std::string& crs) {
  const std::string code = CrsCode(crs);
  if (code == "OGC:CRS84") return "urn:ogc:def:crs:OGC:1.3:CRS84";
  // The code splits at its first colon. "EPSG:32651" gives "urn:ogc:def:crs:EPSG::32651". Codes
  // with no colon, with nothing before or after it, or with a second colon in the number give "".
  const size_t colon = code.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == code.size()) return "";
  const std::string authority = code.substr(0, colon), number = code.substr(colon + 1);
  if (!std::all_of(authority.begin(), authority.end(), CodeChar) || !std::all_of(number.begin(), number.end(), CodeChar))
    return "";
  return "urn:ogc:def:crs:" + authority + "::" + number;
}

std::string WmtsCapabilities(const SourceExtent& e, const std::string& origin) {
  const TileMatrixSet& grid = e.Grid;
  const std::string urn = CrsUrn(grid.Crs);
  // Without a URN there is no valid SupportedCRS, so no document at all.
  if (urn.empty()) return "";
  double metresPerUnit = 1;
  // Web Mercator units are metres. Another grid's unit comes from the CRS lookup, and if that
  // lookup fails the document is "".
  if (!grid.IsWebMercator()) {
    const Result<CrsInfo> info = LookUpCrs(grid.Crs);
    if (!info) return "";
    metresPerUnit = info->MetresPerUnit;
  }
  const std::string setId = WmtsSetId(e), title = Text(e.Name), format = e.Format;
  const std::string capabilities = origin + kWmtsCapabilitiesPath, kvp = origin + "/wmts?";
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Capabilities xmlns=\"http://www.opengis.net/wmts/1.0\" xmlns:ows=\"http://www.opengis.net/ows/1.1\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://www.opengis.net/wmts/1.0 "
      "http://schemas.opengis.net/wmts/1.0/wmtsGetCapabilities_response.xsd\" version=\"1.0.0\">\n"
      "<ows:ServiceIdentification><ows:Title>" + title + "</ows:Title><ows:ServiceType>OGC WMTS</ows:ServiceType>"
      "<ows:ServiceTypeVersion>1.0.0</ows:ServiceTypeVersion></ows:ServiceIdentification>\n"
      "<ows:OperationsMetadata>\n" + Operation("GetCapabilities", capabilities, kvp) +
      Operation("GetTile", origin + "/wmts/1.0.0/", kvp) + "</ows:OperationsMetadata>\n<Contents>\n<Layer>\n"
      "<ows:Title>" + title + "</ows:Title>\n";
  if (!e.Attribution.empty()) xml += "<ows:Abstract>" + Text(e.Attribution) + "</ows:Abstract>\n";
  xml += "<ows:WGS84BoundingBox><ows:LowerCorner>" + Number(e.West) + " " + Number(e.South) +
         "</ows:LowerCorner><ows:UpperCorner>" + Number(e.East) + " " + Number(e.North) +
         "</ows:UpperCorner></ows:WGS84BoundingBox>\n<ows:Identifier>" + kWmtsLayer + "</ows:Identifier>\n";
  std::string limits;
  // Limits are written only when the source knows its tiles and MinZoom is one of the listed
  // levels.
  if (e.Tiles && e.MinZoom >= 0 && e.MinZoom < WmtsLevelCount(e)) {
    // The tiles the source has, as a box in the grid's system and as the level's limits.
    const TileRange& r = *e.Tiles;
    const int level = e.MinZoom;
    // Rows count from the south here, so tile (MinX, MinY) holds the south-west corner and tile
    // (MaxX, MaxY) the north-east one.
    const GridBox low = grid.TileBox({level, r.MinX, r.MinY}), high = grid.TileBox({level, r.MaxX, r.MaxY});
    xml += "<ows:BoundingBox crs=\"" + urn + "\"><ows:LowerCorner>" + Corner(low.MinX, low.MinY, grid.NorthFirst) +
           "</ows:LowerCorner><ows:UpperCorner>" + Corner(high.MaxX, high.MaxY, grid.NorthFirst) +
           "</ows:UpperCorner></ows:BoundingBox>\n";
    // WMTS rows count from the top, so the smallest row comes from MaxY and the largest from MinY.
    limits = "<TileMatrixSetLimits><TileMatrixLimits><TileMatrix>" + std::to_string(level) +
             "</TileMatrix><MinTileRow>" + std::to_string(grid.RowFromTop({level, r.MinX, r.MaxY})) +
             "</MinTileRow><MaxTileRow>" + std::to_string(grid.RowFromTop({level, r.MinX, r.MinY})) +
             "</MaxTileRow><MinTileCol>" + std::to_string(r.MinX) + "</MinTileCol><MaxTileCol>" +
             std::to_string(r.MaxX) + "</MaxTileCol></TileMatrixLimits></TileMatrixSetLimits>";
  }
  xml += std::string("<Style isDefault=\"true\"><ows:Identifier>") + kWmtsStyle + "</ows:Identifier></Style>\n"
         "<Format>" + format + "</Format>\n<TileMatrixSetLink><TileMatrixSet>" + setId + "</TileMatrixSet>" + limits +
         "</TileMatrixSetLink>\n<ResourceURL format=\"" + format + "\" resourceType=\"tile\" template=\"" + origin +
         "/wmts/1.0.0/" + kWmtsLayer + "/" + kWmtsStyle + "/{TileMatrixSet}/{TileMatrix}/{TileRow}/{TileCol}." +
         WmtsExtension(e) + "\"/>\n</Layer>\n<TileMatrixSet>\n<ows:Identifier>" + setId +
         "</ows:Identifier>\n<ows:SupportedCRS>" + urn + "</ows:SupportedCRS>\n";
  // Only Web Mercator claims the well-known scale set; another grid describes its levels alone.
  if (grid.IsWebMercator()) xml += "<WellKnownScaleSet>urn:ogc:def:wkss:OGC:1.0:GoogleMapsCompatible</WellKnownScaleSet>\n";
  // The identifiers are the indexes 0 to count-1, and TileOf in the routes parses TileMatrix as
  // such an index.
  for (int i = 0; i < WmtsLevelCount(e); ++i) {
    const TileMatrix m = grid.Level(i);
    // The scale denominator is the cell size converted to metres, divided by the standard pixel
    // size. For example, a 10-unit cell with 1 metre per unit gives 10 / kStandardPixelMetres.
    xml += "<TileMatrix><ows:Identifier>" + std::to_string(i) + "</ows:Identifier><ScaleDenominator>" +
           Number(m.CellSize * metresPerUnit / kStandardPixelMetres) + "</ScaleDenominator><TopLeftCorner>" +
           Corner(m.Left, m.Top, grid.NorthFirst) + "</TopLeftCorner><TileWidth>" + std::to_string(m.TileWidth) +
           "</TileWidth><TileHeight>" + std::to_string(m.TileHeight) + "</TileHeight><MatrixWidth>" +
           std::to_string(m.MatrixWidth) + "</MatrixWidth><MatrixHeight>" + std::to_string(m.MatrixHeight) +
           "</MatrixHeight></TileMatrix>\n";
  }
  return xml + "</TileMatrixSet>\n</Contents>\n<ServiceMetadataURL xlink:href=\"" + capabilities +
         "\"/>\n</Capabilities>\n";
}

// The locator attribute is left out entirely when locator is empty. Only the text passes through
// Text.
std::string WmtsException(const std::string& code, const std::string& locator, const std::string& text) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<ows:ExceptionReport xmlns:ows=\"http://www.opengis.net/ows/1.1\" version=\"1.1.0\" xml:lang=\"en\">\n"
         "<ows:Exception exceptionCode=\"" + code + "\"" + (locator.empty() ? "" : " locator=\"" + locator + "\"") +
         "><ows:ExceptionText>" + Text(text) + "</ows:ExceptionText></ows:Exception>\n</ows:ExceptionReport>\n";
}

}  // namespace tileserver

}  // namespace quorvane
