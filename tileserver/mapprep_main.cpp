// qvmapprep LAND.gpkg OUT.gpkg: turns the country polygons (layer "land", country code "A3")
// into the layers the map renderer reads: one per zoom band, simplified for it and cut into
// pieces of a bounded size, so that a tile reads only a few thousand points whatever the
// country. Run once by the build (scripts/mapdata.sh).
#include <gdal_priv.h>
#include <geos_c.h>
#include <ogrsf_frmts.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Band {
  const char* name;
  double tolerance;  // degrees; 0 keeps every point
  int maxPoints;     // per stored piece
};

// Tolerances about a third of a pixel at the band's deepest zoom (see MapData.cpp).
constexpr Band kBands[] = {{"land0", 0.05, 4000},
                           {"land1", 0.008, 3000},
                           {"land2", 0.001, 2000},
                           {"land3", 0.0, 1500}};

void GeosMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

struct Geos {
  GEOSContextHandle_t h = GEOS_init_r();
  Geos() { GEOSContext_setErrorHandler_r(h, GeosMessage); }
  ~Geos() { GEOS_finish_r(h); }
};

// Cuts g into halves along the longer side of box until each piece has at most maxPoints.
void Subdivide(Geos& geos, GEOSGeometry* g, double x0, double y0, double x1, double y1,
               int maxPoints, int depth, std::vector<GEOSGeometry*>& out) {
  if (GEOSisEmpty_r(geos.h, g) == 1) {
    GEOSGeom_destroy_r(geos.h, g);
    return;
  }
  if (GEOSGetNumCoordinates_r(geos.h, g) <= maxPoints || depth > 30) {
    out.push_back(g);
    return;
  }
  double halves[2][4];
  if (x1 - x0 >= y1 - y0) {
    const double xm = (x0 + x1) / 2;
    double a[4] = {x0, y0, xm, y1}, b[4] = {xm, y0, x1, y1};
    std::copy(a, a + 4, halves[0]), std::copy(b, b + 4, halves[1]);
  } else {
    const double ym = (y0 + y1) / 2;
    double a[4] = {x0, y0, x1, ym}, b[4] = {x0, ym, x1, y1};
    std::copy(a, a + 4, halves[0]), std::copy(b, b + 4, halves[1]);
  }
  for (auto& r : halves) {
    GEOSGeometry* part = GEOSClipByRect_r(geos.h, g, r[0], r[1], r[2], r[3]);
    if (part) Subdivide(geos, part, r[0], r[1], r[2], r[3], maxPoints, depth + 1, out);
  }
  GEOSGeom_destroy_r(geos.h, g);
}

// Only the polygons of a clipped piece (a cut can leave lines and points on the edges).
OGRGeometry* PolygonsOf(OGRGeometry* g) {
  auto* multi = new OGRMultiPolygon;
  const auto type = wkbFlatten(g->getGeometryType());
  if (type == wkbPolygon) {
    multi->addGeometry(g);
  } else if (type == wkbMultiPolygon || type == wkbGeometryCollection) {
    for (const OGRGeometry* part : *g->toGeometryCollection())
      if (wkbFlatten(part->getGeometryType()) == wkbPolygon) multi->addGeometry(part);
      else if (wkbFlatten(part->getGeometryType()) == wkbMultiPolygon)
        for (const OGRPolygon* p : *part->toMultiPolygon()) multi->addGeometry(p);
  }
  return multi;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qvmapprep LAND.gpkg OUT.gpkg\n");
    return 2;
  }
  GDALAllRegister();
  std::unique_ptr<GDALDataset> in(GDALDataset::Open(argv[1], GDAL_OF_VECTOR | GDAL_OF_READONLY));
  OGRLayer* land = in ? in->GetLayerByName("land") : nullptr;
  if (!land) {
    std::fprintf(stderr, "qvmapprep: cannot read layer land of %s\n", argv[1]);
    return 1;
  }
  // Countries numbered by code order, so the numbers do not depend on the input's order.
  std::map<std::string, int> countries;
  for (auto& f : *land) countries.emplace(f->GetFieldAsString("A3"), 0);
  int next = 0;
  for (auto& [code, id] : countries) id = ++next;

  GDALDriver* gpkg = GetGDALDriverManager()->GetDriverByName("GPKG");
  std::unique_ptr<GDALDataset> out(gpkg->Create(argv[2], 0, 0, 0, GDT_Unknown, nullptr));
  if (!out) {
    std::fprintf(stderr, "qvmapprep: cannot create %s\n", argv[2]);
    return 1;
  }
  OGRSpatialReference wgs84;
  wgs84.importFromEPSG(4326);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);

  OGRLayer* codes = out->CreateLayer("countries", nullptr, wkbNone, nullptr);
  OGRFieldDefn idField("cid", OFTInteger), codeField("a3", OFTString);
  codes->CreateField(&idField);
  codes->CreateField(&codeField);
  out->StartTransaction();
  for (auto& [code, id] : countries) {
    OGRFeature row(codes->GetLayerDefn());
    row.SetField("cid", id);
    row.SetField("a3", code.c_str());
    if (codes->CreateFeature(&row) != OGRERR_NONE) return 1;
  }
  out->CommitTransaction();

  Geos geos;
  GEOSWKBReader* reader = GEOSWKBReader_create_r(geos.h);
  GEOSWKBWriter* writer = GEOSWKBWriter_create_r(geos.h);
  for (const Band& band : kBands) {
    OGRLayer* layer = out->CreateLayer(band.name, &wgs84, wkbMultiPolygon, nullptr);
    layer->CreateField(&idField);
    out->StartTransaction();
    size_t pieces = 0;
    land->ResetReading();
    for (auto& f : *land) {
      const OGRGeometry* g = f->GetGeometryRef();
      if (!g || g->IsEmpty()) continue;
      std::vector<unsigned char> wkb(g->WkbSize());
      g->exportToWkb(wkbNDR, wkb.data());
      GEOSGeometry* geom = GEOSWKBReader_read_r(geos.h, reader, wkb.data(), wkb.size());
      if (!geom) continue;
      // Whole outlines are simplified (cutting them first to simplify pieces took twice as long).
      if (band.tolerance > 0) {
        GEOSGeometry* simple = GEOSTopologyPreserveSimplify_r(geos.h, geom, band.tolerance);
        GEOSGeom_destroy_r(geos.h, geom);
        if (!simple) continue;
        geom = simple;
        // Islands smaller than about a pixel of the band vanish.
        double area = 0;
        GEOSArea_r(geos.h, geom, &area);
        if (area < band.tolerance * band.tolerance) {
          GEOSGeom_destroy_r(geos.h, geom);
          continue;
        }
      }
      OGREnvelope e;
      g->getEnvelope(&e);
      std::vector<GEOSGeometry*> parts;
      Subdivide(geos, geom, e.MinX, e.MinY, e.MaxX, e.MaxY, band.maxPoints, 0, parts);
      const int cid = countries[f->GetFieldAsString("A3")];
      for (GEOSGeometry* part : parts) {
        size_t size = 0;
        unsigned char* bytes = GEOSWKBWriter_write_r(geos.h, writer, part, &size);
        GEOSGeom_destroy_r(geos.h, part);
        OGRGeometry* piece = nullptr;
        OGRGeometryFactory::createFromWkb(bytes, nullptr, &piece, size);
        GEOSFree_r(geos.h, bytes);
        if (!piece) continue;
        OGRGeometry* polygons = PolygonsOf(piece);
        delete piece;
        if (polygons->IsEmpty()) {
          delete polygons;
          continue;
        }
        OGRFeature row(layer->GetLayerDefn());
        row.SetField("cid", cid);
        row.SetGeometryDirectly(polygons);
        if (layer->CreateFeature(&row) != OGRERR_NONE) {
          std::fprintf(stderr, "qvmapprep: cannot write %s\n", argv[2]);
          return 1;
        }
        ++pieces;
      }
    }
    out->CommitTransaction();
    std::printf("%s: %zu pieces\n", band.name, pieces);
  }
  GEOSWKBReader_destroy_r(geos.h, reader);
  GEOSWKBWriter_destroy_r(geos.h, writer);
  return 0;
}
