#pragma once
#include "capabilities/NameList.h"
#include "platform/Result.h"
#include "settings/TileSourceList.h"
#include "tiles/TileAddress.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace quorvane {

// What a map service says about itself: a WMTS or WMS capabilities document, or a TileJSON.
enum class ServiceKind { Wmts, Wms, TileJson };

// One zoom level of a WMTS tile matrix set, as the document gives it.
struct TileMatrixInfo {
  std::string Id;
  double ScaleDenominator = 0;
  double Left = 0, Top = 0;  // the top-left corner in the set's units, first axis first
  int TileWidth = 0, TileHeight = 0;
};
struct TileMatrixSetInfo {
  std::string Id;
  std::string Crs;
  std::vector<TileMatrixInfo> Matrices;
};

// A set that draws our grid: its name of each zoom, and the zooms it has.
struct MatrixSetFit {
  MatrixIds Ids;
  int MinZoom = 0, MaxZoom = 0;
};
// The set's zooms when it is Web Mercator (EPSG:3857 or one of its other names) in
// 256-pixel tiles at the standard scales from the grid's corner, with consecutive zooms
// from any first one and any identifiers; otherwise why not, for the user.
Result<MatrixSetFit> FitToWebMercator(const TileMatrixSetInfo& set);

// The name is one of the many the Web Mercator system goes by ("EPSG:900913",
// "urn:ogc:def:crs:EPSG::3857", "http://www.opengis.net/def/crs/EPSG/0/3857", ...).
bool IsWebMercator(const std::string& crs);

struct ServiceLayer {
  std::string Id, Title;
  NameList Styles;      // the default first; WMS: may be empty (the server's own)
  NameList Formats;
  NameList MatrixSets;  // WMTS: the sets it is drawn in
  std::map<std::string, std::string> Tiles;    // format to RESTful template (WMTS, TileJSON)
  std::map<std::string, std::string> Dimensions;  // WMTS: a dimension's default value
  NameList Crs;                                // WMS: the systems it draws in
  std::string Bounds;                          // "west,south,east,north"; "": not said
  SharedText Attribution;
  int MinZoom = 0, MaxZoom = -1;               // TileJSON: its zooms; -1: not said
};

struct ServiceDescription {
  ServiceKind Kind = ServiceKind::Wmts;
  std::string Version;      // WMS: "1.1.1" or "1.3.0"
  std::string Title;
  std::string Attribution;  // for every layer that names none
  std::string RequestUrl;   // WMTS KVP GetTile or WMS GetMap; "" when it has none
  std::vector<ServiceLayer> Layers;
  std::vector<TileMatrixSetInfo> MatrixSets;
};

// The document at address, as it came (contentType: the answer's Content-Type). Refuses a
// web page, a malformed document, a service's exception and a document of another kind,
// in words for the user. Time and memory grow with the document's length, no faster;
// stop, when given and raised, ends the reading within a fraction of a second as
// kDescriptionStopped.
Result<ServiceDescription> ReadServiceDescription(const std::string& body, const std::string& contentType,
                                                  const std::string& address,
                                                  const std::atomic<bool>* stop = nullptr);
inline constexpr const char* kDescriptionStopped = "已取消.";

// Names for a message: the first few, then how many more ("a, b, c 等 120 個"), so that a
// service of 100,000 layers does not fill the screen.
std::string ListedNames(const std::vector<std::string>& names);

// Each set the layer is drawn in, in the document's order: usable (Problem "") with its
// zooms, or why not.
struct MatrixSetOption {
  std::string Id;
  std::string Problem;
  int MinZoom = 0, MaxZoom = 0;
};
std::vector<MatrixSetOption> MatrixSetOptions(const ServiceDescription& service, const ServiceLayer& layer);

// What the user picks; "" takes the service's default (the only layer, its default style,
// JPEG before PNG before others, the first set that fits).
struct SourceChoice {
  std::string Layer, Style, Format, MatrixSet;
};

// The list entry that fetches the chosen layer as our tiles: its template, zooms, format,
// attribution and bounds.
Result<NamedTileSource> SourceFromDescription(const ServiceDescription& service, const SourceChoice& choice,
                                              const std::string& name);

// "image/png" -> "png", "image/jpeg" -> "jpg"; the list's word for the pictures of a format.
std::string PictureFormatOf(const std::string& mime);

}  // namespace quorvane
