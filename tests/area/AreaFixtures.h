#pragma once
// Small vector files written by the tests themselves, and GDAL's own view of them.
#include "area/AreaShape.h"

#include <ogr_geometry.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvane {

struct FixtureLayer {
  std::string Name;
  std::vector<std::string> Wkt;  // features, lon/lat degrees
};

// Writes layers with GDAL's driver (e.g. "ESRI Shapefile", "GPKG"), the features moved
// from WGS 84 into epsg first.
void WriteVectorFile(const std::string& path, const std::string& driver, int epsg,
                     const std::vector<FixtureLayer>& layers);
// A KMZ: a zip holding doc.kml.
void WriteKmz(const std::string& path, const std::string& kml);

// Every polygon of every feature of the file's layer (or of its only layer) in WGS 84, read
// and moved by OGR alone: the judge's own view of a file.
std::unique_ptr<OGRGeometry> GdalShapeOf(const std::string& path, const std::string& layer = "");
// The shape as a GEOS-ready geometry.
std::unique_ptr<OGRGeometry> GeometryOf(const AreaShape& shape);

// Points of a straight lon/lat line, one every step degrees at most.
std::vector<LonLat> LineOfPoints(LonLat from, LonLat to, double step);
std::string GpxTrack(const std::vector<LonLat>& points);

}  // namespace quorvane
