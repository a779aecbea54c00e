#pragma once
#include "capabilities/NameList.h"
#include "platform/Result.h"
#include "settings/TileSourceList.h"
#include "tiles/TileAddress.h"
#include "tiles/TileMatrixSet.h"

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
  long long MatrixWidth = 0, MatrixHeight = 0;  // 0: not said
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

// The tiles a layer has of a set's matrices (WMTS TileMatrixSetLimits), by matrix identifier.
using SetLimits = std::map<std::string, MatrixLimits>;

// The set as a grid of its own, for a set in any system PROJ knows: the set's identifier,
// CrsCode(SupportedCRS), and per matrix in the document's order its identifier, cell size
// (ScaleDenominator x 0.28 mm / the system's metres per unit; a degree is kMetresPerDegree),
// its TopLeftCorner read in the system's axis order (EPSG:4326, as a URN or as "EPSG:4326",
// latitude first; CRS84 longitude first) and turned easting first, tile and matrix sizes and
// the layer's limits. Otherwise why not, for the user.
Result<TileMatrixSet> GridOfMatrixSet(const TileMatrixSetInfo& set, const SetLimits& limits = {});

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
  std::map<std::string, SetLimits> Limits;     // WMTS: by set, the tiles it has
  NameList Crs;                                // WMS: the systems it draws in
  std::map<std::string, GridBox> CrsBounds;    // WMS: a system's BoundingBox, as written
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
  // A set FitToWebMercator takes is Web Mercator, as ever; another is a grid of its own
  // (GridOfMatrixSet), its levels 0 to MaxZoom.
  TileMatrixSet Grid{};
};
std::vector<MatrixSetOption> MatrixSetOptions(const ServiceDescription& service, const ServiceLayer& layer);

// The systems of a WMS layer a source can be made in: those PROJ knows, in the layer's order.
std::vector<std::string> WmsCrsOptions(const ServiceLayer& layer);

// The grid of a WMS layer drawn in crs (as the layer names it). A known tile matrix set of
// that system where there is one: EPSG:3857 and its other names Web Mercator; EPSG:4326
// and CRS:84 WorldCRS84Quad's levels in that system; EPSG:3395 WorldMercatorWGS84Quad.
// Otherwise 22 levels of 256-pixel tiles whose level 0 is one square tile: its top-left is
// that of the layer's bounds in the system (the layer's BoundingBox for it when the
// document gives one, else its longitude/latitude bounds transformed, edges densified),
// its side the larger of their width and height; each level halves the cell.
Result<TileMatrixSet> WmsGrid(const ServiceDescription& service, const ServiceLayer& layer, const std::string& crs);

// What the user picks; "" takes the service's default (the only layer, its default style,
// JPEG before PNG before others, the first set that fits Web Mercator else the first usable
// one; WMS: EPSG:3857 where the layer offers it, else the first system PROJ knows).
struct SourceChoice {
  std::string Layer, Style, Format, MatrixSet;
  std::string Crs;  // WMS: the system, as the layer names it
};

// The list entry that fetches the chosen layer as our tiles: its template, zooms, format,
// attribution and bounds.
Result<NamedTileSource> SourceFromDescription(const ServiceDescription& service, const SourceChoice& choice,
                                              const std::string& name);

// "image/png" -> "png", "image/jpeg" -> "jpg"; the list's word for the pictures of a format.
std::string PictureFormatOf(const std::string& mime);

}  // namespace quorvane
