#include "area/AreaFile.h"

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <memory>
#include <mutex>

namespace quorvane {

namespace {

void RegisterOnce() {
  static std::once_flag once;
  std::call_once(once, [] { GDALAllRegister(); });
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower((unsigned char)c));
  return s;
}

// A KMZ is a zip whose first .kml file is the document.
std::string OpenName(const std::string& path) {
  const std::string lower = Lower(path);
  if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".kmz") != 0) return path;
  const std::string zip = "/vsizip/" + path;
  char** names = VSIReadDirRecursive(zip.c_str());
  std::string kml;
  for (char** n = names; n && *n && kml.empty(); ++n)
    if (Lower(*n).ends_with(".kml")) kml = zip + "/" + *n;
  CSLDestroy(names);
  return kml.empty() ? path : kml;
}

Ring RingOf(const OGRLinearRing& r) {
  Ring ring;
  const int n = r.getNumPoints();
  for (int i = 0; i < n; ++i) ring.push_back({r.getX(i), r.getY(i)});
  if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
  return ring;
}

void AddPolygon(AreaShape& shape, const OGRPolygon& p) {
  if (p.IsEmpty() || !p.getExteriorRing()) return;
  AreaPolygon part;
  part.Outer = RingOf(*p.getExteriorRing());
  for (int i = 0; i < p.getNumInteriorRings(); ++i) part.Holes.push_back(RingOf(*p.getInteriorRing(i)));
  if (part.Outer.size() >= 3) shape.Parts.push_back(std::move(part));
}

void AddPolygons(AreaShape& shape, const OGRGeometry& g) {
  switch (wkbFlatten(g.getGeometryType())) {
    case wkbPolygon:
      AddPolygon(shape, *g.toPolygon());
      break;
    case wkbMultiPolygon:
    case wkbGeometryCollection:
      for (const OGRGeometry* part : *g.toGeometryCollection()) AddPolygons(shape, *part);
      break;
    default:
      break;
  }
}

// The geometry grown by metres, measured on the ground: buffered in an azimuthal
// equidistant projection centred on it, where distances from the centre are true.
std::unique_ptr<OGRGeometry> Buffered(const OGRGeometry& g, double metres, OGRSpatialReference& wgs84) {
  OGREnvelope env;
  g.getEnvelope(&env);
  OGRSpatialReference local;
  local.SetAE((env.MinY + env.MaxY) / 2, (env.MinX + env.MaxX) / 2, 0, 0);
  local.SetWellKnownGeogCS("WGS84");
  local.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRGeometry> copy(g.clone());
  copy->assignSpatialReference(&wgs84);
  if (copy->transformTo(&local) != OGRERR_NONE) return nullptr;
  std::unique_ptr<OGRGeometry> grown(copy->Buffer(metres, 16));
  if (!grown) return nullptr;
  grown->assignSpatialReference(&local);
  if (grown->transformTo(&wgs84) != OGRERR_NONE) return nullptr;
  return grown;
}

}  // namespace

Result<AreaShape> ReadAreaFile(const std::string& path, const AreaFileOptions& options) {
  RegisterOnce();
  const std::string bad = "無法讀取範圍檔 " + path + ": ";
  std::unique_ptr<GDALDataset> ds(
      GDALDataset::Open(OpenName(path).c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (!ds) return Problem{bad + "不是 GDAL 能讀的向量檔"};
  OGRLayer* layer = nullptr;
  if (!options.Layer.empty()) {
    layer = ds->GetLayerByName(options.Layer.c_str());
    if (!layer) return Problem{bad + "沒有圖層 " + options.Layer};
  } else {
    for (OGRLayer* l : ds->GetLayers())
      if (l->GetFeatureCount() > 0) {
        layer = l;
        break;
      }
    if (!layer) return Problem{bad + "沒有任何圖徵"};
  }
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  AreaShape shape;
  bool needsBuffer = false;
  layer->ResetReading();
  for (auto& feature : *layer) {
    const OGRGeometry* g = feature->GetGeometryRef();
    if (!g || g->IsEmpty()) continue;
    std::unique_ptr<OGRGeometry> geometry(g->clone());
    geometry->flattenTo2D();
    OGRSpatialReference* from = layer->GetSpatialRef();
    if (from && !from->IsSame(&wgs84)) {
      geometry->assignSpatialReference(from);
      if (geometry->transformTo(&wgs84) != OGRERR_NONE) return Problem{bad + "座標系統無法轉換為 WGS 84"};
    }
    const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
    const bool polygonal = type == wkbPolygon || type == wkbMultiPolygon;
    if (!polygonal && !(options.BufferMetres > 0)) {
      needsBuffer = true;
      continue;
    }
    if (options.BufferMetres > 0) {
      geometry = Buffered(*geometry, options.BufferMetres, wgs84);
      if (!geometry) return Problem{bad + "無法計算緩衝區"};
    }
    AddPolygons(shape, *geometry);
  }
  if (shape.Empty())
    return Problem{bad + (needsBuffer ? "線或點需要緩衝距離 (公尺)" : "沒有任何多邊形")};
  for (const AreaPolygon& p : shape.Parts)
    for (const LonLat& at : p.Outer)
      if (!std::isfinite(at.Lon) || !std::isfinite(at.Lat) || std::abs(at.Lon) > 180 || std::abs(at.Lat) > 90)
        return Problem{bad + "座標超出經緯度範圍"};
  return shape;
}

Result<std::vector<std::string>> AreaFileLayers(const std::string& path) {
  RegisterOnce();
  std::unique_ptr<GDALDataset> ds(
      GDALDataset::Open(OpenName(path).c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (!ds) return Problem{"無法讀取範圍檔 " + path + ": 不是 GDAL 能讀的向量檔"};
  std::vector<std::string> names;
  for (OGRLayer* l : ds->GetLayers())
    if (l->GetFeatureCount() > 0) names.push_back(l->GetName());
  return names;
}

}  // namespace quorvane
