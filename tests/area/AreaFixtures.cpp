/*
 * Helpers that build test files through GDAL's drivers and read them back through OGR alone, so
 * tests can compare ReadAreaFile's result with GDAL's own view. WriteVectorFile parses WKT in WGS
 * 84 and moves it into the target EPSG before writing, and GdalShapeOf moves it back and unions
 * every polygon. GeometryOf cuts the MultiPolygon out of AreaGeoJson's text for GEOS checks. Any
 * failure throws std::runtime_error, so a broken fixture stops the test.
 */
#include "AreaFixtures.h"

#include "area/AreaFile.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace quorvane {

namespace {

OGRSpatialReference Srs(int epsg) {
  OGRSpatialReference s;
  s.importFromEPSG(epsg);
  // Traditional GIS order keeps x as longitude and y as latitude for EPSG 4326, matching the
  // lon/lat order of the WKT.
  s.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return s;
}

}  // namespace

void WriteVectorFile(const std::string& path, const std::string& driverName, int epsg,
                     const std::vector<FixtureLayer>& layers) {
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName.c_str());
  if (!driver) throw std::runtime_error("no driver " + driverName);
  // Zero size and GDT_Unknown create a vector-only dataset; the dataset is closed and written when
  // the unique_ptr deletes it.
  std::unique_ptr<GDALDataset> ds(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  if (!ds) throw std::runtime_error("cannot create " + path);
  OGRSpatialReference wgs84 = Srs(4326), target = Srs(epsg);
  for (const FixtureLayer& l : layers) {
    // wkbUnknown lets one layer hold any geometry type.
    OGRLayer* layer = ds->CreateLayer(l.Name.c_str(), &target, wkbUnknown, nullptr);
    if (!layer) throw std::runtime_error("cannot create layer " + l.Name);
    for (const std::string& wkt : l.Wkt) {
      OGRGeometry* g = nullptr;
      // The geometry is given the WGS 84 reference, so transformTo knows what it is moving from.
      OGRGeometryFactory::createFromWkt(wkt.c_str(), &wgs84, &g);
      if (!g || g->transformTo(&target) != OGRERR_NONE) throw std::runtime_error("bad fixture " + wkt);
      OGRFeature feature(layer->GetLayerDefn());
      // The feature takes ownership of g.
      feature.SetGeometryDirectly(g);
      if (layer->CreateFeature(&feature) != OGRERR_NONE) throw std::runtime_error("cannot write " + path);
    }
  }
}

void WriteKmz(const std::string& path, const std::string& kml) {
  // Writing through /vsizip creates a zip at path with one doc.kml entry; closing the handle
  // finishes the archive.
  const std::string inside = "/vsizip/" + path + "/doc.kml";
  VSILFILE* f = VSIFOpenL(inside.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  VSIFWriteL(kml.data(), 1, kml.size(), f);
  VSIFCloseL(f);
}

std::unique_ptr<OGRGeometry> GdalShapeOf(const std::string& path, const std::string& layerName) {
  GDALAllRegister();
  std::unique_ptr<GDALDataset> ds(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
  if (!ds) throw std::runtime_error("cannot open " + path);
  // An empty name takes the first layer.
  OGRLayer* layer = layerName.empty() ? ds->GetLayer(0) : ds->GetLayerByName(layerName.c_str());
  OGRSpatialReference wgs84 = Srs(4326);
  auto all = std::make_unique<OGRMultiPolygon>();
  for (auto& feature : *layer) {
    std::unique_ptr<OGRGeometry> g(feature->GetGeometryRef()->clone());
    g->flattenTo2D();
    if (g->transformTo(&wgs84) != OGRERR_NONE) throw std::runtime_error("cannot move " + path);
    // Polygons are added as they are; any other type is read as a multipolygon and added polygon
    // by polygon.
    if (wkbFlatten(g->getGeometryType()) == wkbPolygon)
      all->addGeometry(g.get());
    else
      for (const OGRGeometry* p : *g->toMultiPolygon()) all->addGeometry(p);
  }
  // The union merges overlapping features into the single shape the tests compare against.
  return std::unique_ptr<OGRGeometry>(all->UnionCascaded());
}

std::unique_ptr<OGRGeometry> GeometryOf(const AreaShape& shape) {
  const std::string json = AreaGeoJson(shape);
  // This depends on AreaGeoJson writing the MultiPolygon as the last member of its last feature;
  // end + 1 keeps the geometry's closing brace and drops the feature and collection closers.
  const auto start = json.find("{\"type\":\"MultiPolygon\"");
  const auto end = json.rfind("}}]}");
  return std::unique_ptr<OGRGeometry>(OGRGeometryFactory::createFromGeoJson(json.substr(start, end + 1 - start).c_str()));
}

std::vector<LonLat> LineOfPoints(LonLat from, LonLat to, double step) {
  // n is the larger of the two spans divided by step, rounded up and at least 1; for example, a
  // span of 1 degree with a step of 0.5 gives 2 segments and 3 points, and equal ends still give 2
  // points.
  const int n = std::max(1, int(std::ceil(std::max(std::abs(to.Lon - from.Lon), std::abs(to.Lat - from.Lat)) / step)));
  std::vector<LonLat> points;
  for (int i = 0; i <= n; ++i)
    points.push_back({from.Lon + (to.Lon - from.Lon) * i / n, from.Lat + (to.Lat - from.Lat) * i / n});
  return points;
}

std::string GpxTrack(const std::vector<LonLat>& points) {
  std::string gpx =
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
      "<trk><name>t</name><trkseg>\n";
  char line[128];
  for (const LonLat& p : points) {
    // Nine decimals keep positions to about 0.1 mm, so the track read back matches the points the
    // distance checks are built from.
    std::snprintf(line, sizeof line, "<trkpt lat=\"%.9f\" lon=\"%.9f\"/>\n", p.Lat, p.Lon);
    gpx += line;
  }
  return gpx + "</trkseg></trk>\n</gpx>\n";
}

}  // namespace quorvane
