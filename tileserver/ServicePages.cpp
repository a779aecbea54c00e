/*
 * Builds what the service says of a source: the TileJSON, the Leaflet map page, the page of a
 * source served only over WMTS, and the Leaflet files the map page loads. WebExtent narrows a
 * warped source to its Web Mercator zooms and latitudes before the XYZ documents use it.
 * RequestOrigin gives the origin written into TileJSON's tile address. Text from the source
 * reaches JSON and scripts through Quoted and HTML through HtmlEscaped. Numbers go through Number,
 * so the documents parse back to the same values.
 */
#include "ServicePages.h"

#include "WmtsDocument.h"

#include "platform/FileRead.h"
#include "platform/PlainText.h"

#include <algorithm>
#include <cstdio>

namespace quorvane {

namespace tileserver {

namespace {

// A string as JSON (and JavaScript) writes it; "<" escaped too, so no text can end the
// page's script.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", c);
      out += code;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);  // reads back as the same double
  return text;
}

// TileJSON's bounds order: west, south, east, north, in degrees.
std::string Bounds(const SourceExtent& e) {
  return "[" + Number(e.West) + "," + Number(e.South) + "," + Number(e.East) + "," + Number(e.North) + "]";
}

}  // namespace

std::string RequestOrigin(const std::string& hostHeader, const std::string& fallback) {
  // Only letters, digits, dots, hyphens, colons and brackets count as a plain host, at most 255
  // characters. Brackets allow IPv6 literals and colons allow ports. An empty Host header, or one
  // with a slash, space or quote, gives the fallback instead, so no other text reaches the tile
  // address.
  const bool plain = !hostHeader.empty() && hostHeader.size() <= 255 &&
                     hostHeader.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                  "0123456789.-:[]") == std::string::npos;
  return plain ? "http://" + hostHeader : fallback;
}

SourceExtent WebExtent(const SourceExtent& extent) {
  // A source that is not warped is served as it is, its grid zooms and edges included.
  if (!extent.Warped) return extent;
  SourceExtent e = extent;
  e.MinZoom = extent.WebMinZoom;
  e.MaxZoom = extent.WebMaxZoom;
  // Web Mercator's square world ends there.
  constexpr double kMercatorLimit = 85.0511287798066;
  // The warped source's edges may reach past the Mercator limit, so the written bounds are clamped
  // into the square world; a South of -90 becomes -85.0511287798066.
  e.South = std::clamp(e.South, -kMercatorLimit, kMercatorLimit);
  e.North = std::clamp(e.North, -kMercatorLimit, kMercatorLimit);
  // The notice names the grid and gives the WMTS capabilities path, since the map shows only the
  // resampled Web Mercator tiles.
  e.Notice = "這個專案的網格 (" + PlainText(GridLabel(e.Grid)) +
             ") 不是 Web 麥卡托: 地圖上的圖塊是即時以雙線性重新取樣的 Web 麥卡托圖塊; 原網格的圖塊以 WMTS 提供 (" +
             kWmtsCapabilitiesPath + ").";
  return e;
}

std::string TileJson(const SourceExtent& e, const std::string& origin) {
  // The centre zoom is two levels in from MinZoom but never past MaxZoom: zooms 5 to 12 give 7,
  // zooms 3 to 4 give 4, and a single zoom gives itself.
  const int centerZoom = e.MinZoom == e.MaxZoom ? e.MinZoom : std::min(e.MinZoom + 2, e.MaxZoom);
  return "{\"tilejson\":\"3.0.0\",\"name\":" + Quoted(e.Name) + ",\"scheme\":\"xyz\",\"tiles\":[" +
         Quoted(origin + "/{z}/{x}/{y}.jpg") + "],\"minzoom\":" + std::to_string(e.MinZoom) +
         ",\"maxzoom\":" + std::to_string(e.MaxZoom) + ",\"bounds\":" + Bounds(e) + ",\"center\":[" +
         Number((e.West + e.East) / 2) + "," + Number((e.South + e.North) / 2) + "," +
         std::to_string(centerZoom) + "]" +
         // TileJSON's attribution may be shown as HTML.
         (e.Attribution.empty() ? "" : ",\"attribution\":" + Quoted(HtmlEscaped(PlainText(e.Attribution)))) + "}\n";
}

std::string MapPage(const SourceExtent& e) {
  // Leaflet takes [latitude, longitude] pairs, south-west first, the reverse of TileJSON's
  // west-south-east-north order.
  const std::string bounds = "[[" + Number(e.South) + "," + Number(e.West) + "],[" + Number(e.North) + "," +
                             Number(e.East) + "]]";
  // The tiles are asked for within bounds drawn in by a hair: Leaflet counts a tile that
  // only touches the edge as inside, and the source has none beyond it. The map never
  // leaves the source's zooms, so nothing it asks for is missing; the status line counts
  // the tiles and tells any failure.
  const double inset = 1e-9 * std::max(e.East - e.West, e.North - e.South);
  const std::string inner = "[[" + Number(e.South + inset) + "," + Number(e.West + inset) + "],[" +
                            Number(e.North - inset) + "," + Number(e.East - inset) + "]]";
  const std::string zooms = "minZoom: " + std::to_string(e.MinZoom) + ", maxZoom: " + std::to_string(e.MaxZoom);
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>" + HtmlEscaped(e.Name) +
         "</title>\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<link rel=\"stylesheet\" href=\"/leaflet/leaflet.css\">\n"
         "<script src=\"/leaflet/leaflet.js\"></script>\n"
         "<style>html,body,#map{height:100%;margin:0}"
         "#status{position:absolute;left:8px;bottom:8px;z-index:1000;background:#fff;padding:2px 6px;"
         "font:13px sans-serif}#notice{position:absolute;left:50px;top:8px;z-index:1000;background:#ffd;"
         "padding:2px 6px;font:13px sans-serif}</style>\n</head><body><div id=\"map\"></div>"
         "<div id=\"status\"></div>\n" +
         (e.Notice.empty() ? "" : "<div id=\"notice\">" + HtmlEscaped(e.Notice) + "</div>\n") +
         "<script>\nvar statusLine = document.getElementById('status'), loaded = 0, missing = 0;\n"
         "function show(extra) { statusLine.textContent = loaded + ' 張圖塊, ' + missing + ' 張缺少' + (extra || ''); }\n"
         "window.onerror = function (message) { show(', 錯誤: ' + message); };\n"
         "var bounds = L.latLngBounds(" + bounds + ");\n"
         "var map = L.map('map', {" + zooms + "});\n"
         "L.tileLayer('/{z}/{x}/{y}.jpg', {bounds: L.latLngBounds(" + inner + "), " + zooms +
         // Leaflet's attribution is HTML: plain text escaped.
         ", attribution: " + Quoted(HtmlEscaped(PlainText(e.Attribution.empty() ? e.Name : e.Attribution))) + "})\n"
         "  .on('tileload', function () { loaded++; show(); })\n"
         "  .on('tileerror', function () { missing++; show(); }).addTo(map);\n"
         "L.rectangle(bounds, {color: '#e02020', weight: 2, fill: false}).addTo(map);\n"
         "map.fitBounds(bounds);\nshow();\n</script>\n</body></html>\n";
}

std::string WmtsOnlyPage(const SourceExtent& e) {
  // Escaped once, then used for both the title and the heading.
  const std::string name = HtmlEscaped(e.Name);
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>" + name +
         "</title>\n<style>body{font:15px sans-serif;margin:2em}</style>\n</head><body>\n<h1>" + name +
         "</h1>\n<p>網格: " + HtmlEscaped(PlainText(GridLabel(e.Grid))) +
         "</p>\n<p>這個網格不是 Web 麥卡托, 圖塊只以 WMTS 提供 (沒有 XYZ 圖塊, TileJSON 與地圖頁面). "
         "在 QGIS 或 GDAL 中開啟 WMTS 服務:</p>\n<p><a href=\"" + std::string(kWmtsCapabilitiesPath) + "\">" +
         kWmtsCapabilitiesPath + "</a></p>\n" +
         (e.Attribution.empty() ? "" : "<p>" + HtmlEscaped(PlainText(e.Attribution)) + "</p>\n") +
         "</body></html>\n";
}

std::optional<StaticFile> LeafletFile(const std::string& path, const std::string& folder) {
  static const struct {
    const char* path;
    const char* type;
  } kFiles[] = {
      {"/leaflet/leaflet.js", "application/javascript"},
      {"/leaflet/leaflet.css", "text/css"},
      {"/leaflet/images/layers.png", "image/png"},
      {"/leaflet/images/layers-2x.png", "image/png"},
      {"/leaflet/images/marker-icon.png", "image/png"},
      {"/leaflet/images/marker-icon-2x.png", "image/png"},
      {"/leaflet/images/marker-shadow.png", "image/png"},
  };
  // Only the exact paths in the table are read, so no other name under /leaflet/ reaches the file
  // system.
  for (const auto& f : kFiles) {
    if (path != f.path) continue;
    StaticFile file{"", f.type};
    // path.c_str() + 9 skips "/leaflet/", which is nine characters. So
    // "/leaflet/images/layers.png" reads folder + "images/layers.png", which needs folder to end
    // in a slash. A file over 4 MiB (4 << 20), or any read that is not Ok, gives nothing.
    if (ReadRegularFile(folder + (path.c_str() + 9), file.Bytes, size_t(4) << 20) != ReadResult::Ok)
      return std::nullopt;
    return file;
  }
  return std::nullopt;
}

}  // namespace tileserver

}  // namespace quorvane
