/*
 * Reads country land polygons and places from a read-only GDAL vector file. Each open dataset
 * serves one query at a time. Borrow hands out an idle dataset, or opens a fresh one when none is
 * idle, wrapped in a Lease. The Lease's destructor puts the dataset back on idle_ under mutex_, so
 * the pool grows to as many datasets as queries have run at once. Land and Places each filter one
 * layer, read its features and clear the filters before the dataset goes back.
 */
#include "MapData.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <stdexcept>

namespace quorvane {

namespace tileserver {

namespace {

const char* const kLandLayers[] = {"land0", "land1", "land2", "land3"};

// Which simplification a zoom reads: each band's tolerance is below a pixel of its zooms.
const char* LandLayer(int zoom) {
  // Zoom 0 to 2 reads land0, 3 to 5 land1, 6 to 8 land2, and 9 and above land3; zoom 4, for
  // instance, fails the first test and stops at the second.
  if (zoom <= 2) return kLandLayers[0];
  if (zoom <= 5) return kLandLayers[1];
  if (zoom <= 8) return kLandLayers[2];
  return kLandLayers[3];
}

std::unique_ptr<GDALDataset> OpenData(const std::string& path) {
  return std::unique_ptr<GDALDataset>(GDALDataset::Open(
      path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
}

void AddRings(const OGRPolygon& polygon, const MapData::Projection& project,
              std::vector<QPolygonF>& rings) {
  // Outer rings only: the outlines carry hundreds of sliver holes inside the land (artifacts
  // of how they were made); enclaves are drawn over their surroundings instead.
  if (const OGRLinearRing* ring = polygon.getExteriorRing()) {
    QPolygonF points;
    points.reserve(ring->getNumPoints());
    for (const OGRPoint& p : *ring) points.append(project(p.getX(), p.getY()));
    // Only the exterior ring is added, so rings gains at most one ring per call, and none for a
    // polygon without one.
    rings.push_back(std::move(points));
  }
}

}  // namespace

struct MapData::Lease {
  const MapData* owner;
  std::unique_ptr<GDALDataset> data;
  Lease(const MapData* o, std::unique_ptr<GDALDataset> d) : owner(o), data(std::move(d)) {}
  // A moved-from Lease has a null data, which is why the destructor returns early instead of
  // pooling a null dataset.
  Lease(Lease&&) = default;
  ~Lease() {
    if (!data) return;
    std::lock_guard lock(owner->mutex_);
    owner->idle_.push_back(std::move(data));
  }
};

MapData::MapData(const std::string& path) : path_(path) {
  GDALAllRegister();
  auto data = OpenData(path);
  if (!data)
    throw std::runtime_error("cannot open map data " + path + " (scripts/mapdata.sh makes it; " +
                             "--plain renders the world picture alone)");
  // Every layer Land and Places read is checked once here, so they use GetLayerByName's result
  // without a null test.
  for (const char* name : kLandLayers)
    if (!data->GetLayerByName(name))
      throw std::runtime_error("map data " + path + " has no layer " + name);
  if (!data->GetLayerByName("places"))
    throw std::runtime_error("map data " + path + " has no layer places");
  idle_.push_back(std::move(data));
}

MapData::~MapData() = default;

MapData::Lease MapData::Borrow() const {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto data = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(data));
    }
  }
  // Opened outside the lock, so other threads can borrow and return datasets while this open runs.
  auto data = OpenData(path_);
  if (!data) throw std::runtime_error("cannot open map data " + path_);
  return Lease(this, std::move(data));
}

void MapData::Land(int zoom, const GeoBox& box, const Projection& project,
                   const std::function<void(int, const std::vector<QPolygonF>&)>& visit) const {
  Lease lease = Borrow();
  OGRLayer* layer = lease.data->GetLayerByName(LandLayer(zoom));
  layer->SetSpatialFilterRect(box.West, box.South, box.East, box.North);
  layer->ResetReading();
  std::vector<QPolygonF> rings;
  while (OGRFeature* f = layer->GetNextFeature()) {
    // GetNextFeature hands ownership to the caller; the unique_ptr frees each feature, also on
    // continue.
    std::unique_ptr<OGRFeature> owned(f);
    const OGRGeometry* g = f->GetGeometryRef();
    if (!g) continue;
    const int country = f->GetFieldAsInteger(0);
    // One polygon at a time: polygons of one piece may overlap where the source does.
    auto each = [&](const OGRPolygon& polygon) {
      rings.clear();
      AddRings(polygon, project, rings);
      if (!rings.empty()) visit(country, rings);
    };
    // wkbFlatten drops the 2.5D flag, so polygons with heights are read too; any other geometry
    // type is skipped.
    const auto type = wkbFlatten(g->getGeometryType());
    if (type == wkbPolygon) each(*g->toPolygon());
    else if (type == wkbMultiPolygon)
      for (const OGRPolygon* p : *g->toMultiPolygon()) each(*p);
  }
  // Cleared so the layer is unfiltered when the dataset returns to the pool.
  layer->SetSpatialFilter(nullptr);
}

std::vector<Place> MapData::Places(int zoom, const GeoBox& box) const {
  Lease lease = Borrow();
  OGRLayer* layer = lease.data->GetLayerByName("places");
  layer->SetSpatialFilterRect(box.West, box.South, box.East, box.North);
  // Keeps places already labelled at this zoom: zoom 5 gives "minzoom <= 5", which keeps a place
  // with minzoom 3 and drops one with 7.
  layer->SetAttributeFilter(("minzoom <= " + std::to_string(zoom)).c_str());
  layer->ResetReading();
  const OGRFeatureDefn* def = layer->GetLayerDefn();
  const int id = def->GetFieldIndex("id"), name = def->GetFieldIndex("name"),
            capital = def->GetFieldIndex("capital"), population = def->GetFieldIndex("population");
  std::vector<Place> places;
  while (OGRFeature* f = layer->GetNextFeature()) {
    std::unique_ptr<OGRFeature> owned(f);
    const OGRGeometry* g = f->GetGeometryRef();
    if (!g || wkbFlatten(g->getGeometryType()) != wkbPoint) continue;
    places.push_back({f->GetFieldAsInteger64(id), QString::fromUtf8(f->GetFieldAsString(name)),
                      f->GetFieldAsInteger(capital) != 0, f->GetFieldAsInteger64(population),
                      g->toPoint()->getX(), g->toPoint()->getY()});
  }
  layer->SetAttributeFilter(nullptr);
  layer->SetSpatialFilter(nullptr);
  return places;
}

}  // namespace tileserver

}  // namespace quorvane
