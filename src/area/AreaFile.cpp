#include "area/AreaFile.h"
#include "platform/Texts.h"

#include "area/AreaBuffer.h"
#include "area/AreaOpen.h"

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <memory>
#include <vector>

namespace quorvane {

namespace {

std::string LayerNames(GDALDataset& ds) {
  std::string names;
  for (OGRLayer* l : ds.GetLayers()) names += (names.empty() ? "" : ", ") + std::string(l->GetName());
  return names;
}

// The layers that make the area. A name picks one. Without it: a GPX file's tracks and
// routes (never its points, nor its waypoints unless named); every folder of a KML document
// (one drawing); otherwise the one layer holding features, and a file with several is
// refused rather than guessed at.
Result<std::vector<OGRLayer*>> ChooseLayers(GDALDataset& ds, const std::string& name, const std::string& bad) {
  if (!name.empty()) {
    OGRLayer* layer = ds.GetLayerByName(name.c_str());
    if (!layer)
      return Problem{bad + QTr("AreaFile", "沒有圖層 %1 (檔案中的圖層: %2)").arg(QString::fromStdString(name), QString::fromStdString(LayerNames(ds))).toStdString()};
    return std::vector<OGRLayer*>{layer};
  }
  const std::string driver = ds.GetDriver() ? ds.GetDriver()->GetDescription() : "";
  std::vector<OGRLayer*> layers;
  if (driver == "GPX") {
    for (const char* n : {"tracks", "routes"})
      if (OGRLayer* l = ds.GetLayerByName(n)) layers.push_back(l);
    return layers;
  }
  for (OGRLayer* l : ds.GetLayers())
    if (driver == "KML" || driver == "LIBKML" || l->GetFeatureCount() != 0) layers.push_back(l);
  if (layers.size() > 1 && driver != "KML" && driver != "LIBKML") {
    std::string names;
    for (OGRLayer* l : layers) names += (names.empty() ? "" : ", ") + std::string(l->GetName());
    return Problem{bad + QTr("AreaFile", "有多個圖層 (%1), 請指定其中一個").arg(QString::fromStdString(names)).toStdString()};
  }
  return layers;
}

// Calls visit(lon, lat, previous) on every point of g, previous being the point before it
// on the same line or ring (or null); stops at the first false.
template <class Visit>
bool EveryPoint(const OGRGeometry& g, Visit&& visit) {
  switch (wkbFlatten(g.getGeometryType())) {
    case wkbPoint:
      return g.IsEmpty() || visit(g.toPoint()->getX(), g.toPoint()->getY(), nullptr);
    case wkbLineString:
    case wkbLinearRing: {
      const OGRSimpleCurve& c = *g.toSimpleCurve();
      for (int i = 0; i < c.getNumPoints(); ++i) {
        const OGRRawPoint before{i > 0 ? c.getX(i - 1) : 0, i > 0 ? c.getY(i - 1) : 0};
        if (!visit(c.getX(i), c.getY(i), i > 0 ? &before : nullptr)) return false;
      }
      return true;
    }
    case wkbPolygon:
      for (const OGRLinearRing* ring : *g.toPolygon())
        if (!EveryPoint(*ring, visit)) return false;
      return true;
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection:
      for (const OGRGeometry* part : *g.toGeometryCollection())
        if (!EveryPoint(*part, visit)) return false;
      return true;
    default:
      return true;
  }
}

long long PointsOf(const OGRGeometry& g) {
  long long n = 0;
  EveryPoint(g, [&](double, double, const OGRRawPoint*) { return ++n, true; });
  return n;
}

bool InRange(const OGRGeometry& g) {
  return EveryPoint(g, [](double lon, double lat, const OGRRawPoint*) {
    return std::isfinite(lon) && std::isfinite(lat) && std::abs(lon) <= 180 && std::abs(lat) <= 90;
  });
}

// A step of more than half the world between neighbours goes the other way round: over
// the antimeridian, as Google Earth draws it. A step along the antimeridian itself (a box
// of the whole world) is no crossing.
bool CrossesAntimeridian(const OGRGeometry& g) {
  return !EveryPoint(g, [](double lon, double, const OGRRawPoint* before) {
    return !before || std::abs(lon - before->x) <= 180 || std::abs(lon) == 180 || std::abs(before->x) == 180;
  });
}

// Self-crossing rings and stray holes are mended rather than filled by the tile sweep's
// odd-even rule: what an outer ring goes round is inside, even twice round, less what the
// holes go round. Nothing when GEOS cannot mend it.
std::unique_ptr<OGRGeometry> Mended(const OGRGeometry& g) {
  const char* structure[] = {"METHOD=STRUCTURE", nullptr};
  CPLPushErrorHandler(CPLQuietErrorHandler);  // a GEOS without the method says so; the other one follows
  std::unique_ptr<OGRGeometry> valid(g.MakeValid(structure));
  CPLPopErrorHandler();
  if (!valid) valid.reset(g.MakeValid());
  return valid;
}

bool ValidPolygons(const OGRGeometry& g) {
  CPLPushErrorHandler(CPLQuietErrorHandler);  // GEOS would print where a ring crosses itself
  const bool valid = g.IsValid();
  CPLPopErrorHandler();
  return valid;
}

Ring RingOf(const OGRLinearRing& r) {
  Ring ring;
  const int n = r.getNumPoints();
  ring.reserve(size_t(n));
  for (int i = 0; i < n; ++i) ring.push_back({r.getX(i), r.getY(i)});
  if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
  return ring;
}

void AddPolygon(AreaShape& shape, const OGRPolygon& p) {
  if (p.IsEmpty() || !p.getExteriorRing()) return;
  AreaPolygon part;
  part.Outer = RingOf(*p.getExteriorRing());
  for (int i = 0; i < p.getNumInteriorRings(); ++i) {
    Ring hole = RingOf(*p.getInteriorRing(i));
    if (hole.size() >= 3) part.Holes.push_back(std::move(hole));
  }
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

void AddPolygonsTo(OGRMultiPolygon& all, const OGRGeometry& g) {
  switch (wkbFlatten(g.getGeometryType())) {
    case wkbPolygon:
      all.addGeometry(&g);
      break;
    case wkbMultiPolygon:
    case wkbGeometryCollection:
      for (const OGRGeometry* part : *g.toGeometryCollection()) AddPolygonsTo(all, *part);
      break;
    default:
      break;
  }
}

bool Polygonal(const OGRGeometry& g) {
  const OGRwkbGeometryType type = wkbFlatten(g.getGeometryType());
  return type == wkbPolygon || type == wkbMultiPolygon;
}

}  // namespace

Result<AreaShape> ReadAreaFile(const std::string& path, const AreaFileOptions& options) {
  const std::string bad = QTr("AreaFile", "無法讀取範圍檔 %1: ").arg(QString::fromStdString(path)).toStdString();
  GdalScope gdal;
  Result<AreaDataset> ds = OpenAreaDataset(path, bad, gdal);
  if (!ds) return ds.error();
  Result<std::vector<OGRLayer*>> layers = ChooseLayers(**ds, options.Layer, bad);
  if (!layers) return layers.error();

  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const double metres = std::isfinite(options.BufferMetres) ? options.BufferMetres : 0;
  // Several polygons are joined into one valid shape; a single valid one is kept as it is,
  // so a shape written by SaveAreaGeoJson reads back point for point.
  OGRMultiPolygon all;
  int pieces = 0;
  bool changed = false, needsBuffer = false, anyGeometry = false;
  long long features = 0, points = 0;
  for (OGRLayer* layer : *layers) {
    OGRSpatialReference* from = layer->GetSpatialRef();
    const bool transform = from && !from->IsSame(&wgs84);
    layer->ResetReading();
    for (auto& feature : *layer) {
      if (++features > kAreaFileMaxFeatures)
        return Problem{bad + QTr("AreaFile", "圖徵超過 %1 個的上限").arg(kAreaFileMaxFeatures).toStdString()};
      const OGRGeometry* g = feature->GetGeometryRef();
      if (!g || g->IsEmpty()) continue;
      if ((points += PointsOf(*g)) > kAreaFileMaxPoints)
        return Problem{bad + QTr("AreaFile", "點數超過 %1 個的上限").arg(kAreaFileMaxPoints).toStdString()};
      anyGeometry = true;
      std::unique_ptr<OGRGeometry> geometry(g->hasCurveGeometry() ? g->getLinearGeometry() : g->clone());
      geometry->flattenTo2D();
      if (transform) {
        geometry->assignSpatialReference(from);
        if (geometry->transformTo(&wgs84) != OGRERR_NONE) return Problem{bad + Tr("AreaFile", "座標系統無法轉換為 WGS 84") + gdal.Said()};
        geometry->assignSpatialReference(nullptr);
      }
      if (!InRange(*geometry)) return Problem{bad + Tr("AreaFile", "座標超出經緯度範圍")};
      if (CrossesAntimeridian(*geometry)) return Problem{bad + Tr("AreaFile", "範圍跨越 180 度經線, 不支援")};
      if (!Polygonal(*geometry) && !(metres > 0)) {
        needsBuffer = true;
        continue;
      }
      if (Polygonal(*geometry) && !ValidPolygons(*geometry)) {
        std::unique_ptr<OGRGeometry> valid = Mended(*geometry);
        if (!valid) return Problem{bad + Tr("AreaFile", "多邊形無效, 無法修正") + gdal.Said()};
        geometry = std::move(valid);
        changed = true;
      }
      if (metres > 0) {
        Result<std::unique_ptr<OGRGeometry>> grown = BufferOnGround(*geometry, metres);
        if (!grown) return Problem{bad + grown.error().Message + gdal.Said()};
        geometry = std::move(*grown);
        changed = true;
      }
      AddPolygonsTo(all, *geometry);
      ++pieces;
    }
  }
  // A reader that stopped at a fault would give a smaller area than the file's.
  if (gdal.Failed()) return Problem{bad + Tr("AreaFile", "檔案有誤, 讀取中斷") + gdal.Said()};
  // A line or point left out without a word would be an area smaller than the file's.
  if (needsBuffer) return Problem{bad + Tr("AreaFile", "線或點需要緩衝距離 (公尺)")};
  if (all.IsEmpty()) {
    return Problem{bad + (anyGeometry ? Tr("AreaFile", "沒有任何多邊形") : Tr("AreaFile", "沒有任何圖形"))};
  }
  std::unique_ptr<OGRGeometry> joined;
  if (pieces > 1 || changed) {
    joined.reset(all.UnionCascaded());
    if (!joined) return Problem{bad + Tr("AreaFile", "無法合併多邊形") + gdal.Said()};
    if (!InRange(*joined)) return Problem{bad + Tr("AreaFile", "座標超出經緯度範圍")};
    if (CrossesAntimeridian(*joined)) return Problem{bad + Tr("AreaFile", "範圍跨越 180 度經線, 不支援")};
  }
  AreaShape shape;
  AddPolygons(shape, joined ? *joined : static_cast<const OGRGeometry&>(all));
  if (shape.Empty()) return Problem{bad + Tr("AreaFile", "沒有任何多邊形")};
  return shape;
}

Result<AreaShape> MendedShape(const AreaShape& shape) {
  GdalScope gdal;
  OGRMultiPolygon all;
  const auto ringOf = [](const Ring& ring) {
    OGRLinearRing r;
    for (const LonLat& at : ring) r.addPoint(at.Lon, at.Lat);
    if (!ring.empty()) r.addPoint(ring.front().Lon, ring.front().Lat);
    return r;
  };
  for (const AreaPolygon& part : shape.Parts) {
    OGRPolygon polygon;
    OGRLinearRing outer = ringOf(part.Outer);
    polygon.addRing(&outer);
    for (const Ring& hole : part.Holes) {
      OGRLinearRing r = ringOf(hole);
      polygon.addRing(&r);
    }
    all.addGeometry(&polygon);
  }
  if (ValidPolygons(all)) return shape;
  const std::unique_ptr<OGRGeometry> valid = Mended(all);
  if (!valid) return Problem{Tr("AreaFile", "這個多邊形無效, 無法修正") + gdal.Said()};
  AreaShape mended;
  AddPolygons(mended, *valid);
  if (mended.Empty()) return Problem{Tr("AreaFile", "這個多邊形沒有面積")};
  return mended;
}

Result<std::vector<AreaLayerChoice>> AreaLayerChoices(const std::string& path) {
  GdalScope gdal;
  Result<AreaDataset> ds =
      OpenAreaDataset(path, QTr("AreaFile", "無法讀取範圍檔 %1: ").arg(QString::fromStdString(path)).toStdString(), gdal);
  if (!ds) return ds.error();
  std::vector<std::string> own;
  if (const Result<std::vector<OGRLayer*>> chosen = ChooseLayers(**ds, "", ""))
    for (OGRLayer* l : *chosen)
      if (l->GetFeatureCount() > 0) own.push_back(l->GetName());
  std::vector<AreaLayerChoice> choices;
  // One layer is named as itself; several read together are the file's own choice.
  if (own.size() == 1) choices.push_back({own.front(), own.front()});
  if (own.size() > 1) {
    std::string label;
    for (const std::string& name : own) label += (label.empty() ? "" : " + ") + name;
    choices.push_back({"", label});
  }
  for (OGRLayer* l : (*ds)->GetLayers())
    if (l->GetFeatureCount() > 0 && !(own.size() == 1 && own.front() == l->GetName()))
      choices.push_back({l->GetName(), l->GetName()});
  return choices;
}

}  // namespace quorvane
