#pragma once
#include "area/AreaShape.h"
#include "platform/Result.h"

#include <string>
#include <vector>

namespace quorvane {

struct AreaFileOptions {
  std::string Layer;         // empty: the file's only layer, or its first with features
  double BufferMetres = 0;   // lines and points need one; polygons grow by it
};

// The area a file on the local disk describes, in WGS 84: GeoJSON, KML, KMZ, GPX (tracks
// and routes), Shapefile, GeoPackage or FlatGeobuf, in any coordinate system GDAL can
// transform; no other format, no address or /vsi path, no named pipe or device among its
// files, within the bounds of area/AreaOpen.h. Polygons and multipolygons are the area;
// lines and points become the area within the buffer around them. Every refusal names the
// file and says why, with GDAL's or GEOS's own words when they said something; they print
// nothing.
Result<AreaShape> ReadAreaFile(const std::string& path, const AreaFileOptions& options = {});

// A shape drawn by hand, made what a shape read from a file is: a self-crossing ring is
// mended (what it goes round is inside, even twice round), so the tiles counted before it
// is saved are the tiles of its saved copy. A valid shape comes back as it is.
Result<AreaShape> MendedShape(const AreaShape& shape);

// A layer a person may pick for the area. Layer is what ReadAreaFile takes ("" for the
// file's own choice when that reads several layers at once); Label is what is shown.
struct AreaLayerChoice {
  std::string Layer;
  std::string Label;
  bool operator==(const AreaLayerChoice&) const = default;
};

// The choices for a file, the one ReadAreaFile makes without a layer named first (a GPX
// file's tracks and routes; a KML document's folders together) when it reads any feature,
// then every other layer that holds features, in the file's order. Every program offers
// them in this order and preselects the first, so the same file gives the same area in the
// main window, the viewer and the command line.
Result<std::vector<AreaLayerChoice>> AreaLayerChoices(const std::string& path);

// The shape as GeoJSON (one feature, a MultiPolygon, WGS 84, every coordinate written so it
// reads back to the same double).
std::string AreaGeoJson(const AreaShape& shape);

// Writes AreaGeoJson(shape) atomically to path.
Result<void> SaveAreaGeoJson(const std::string& path, const AreaShape& shape);

}  // namespace quorvane
