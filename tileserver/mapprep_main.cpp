// qvmapprep COUNTRIES.geojson OUT.gpkg: turns the country outlines (a GeoJSON feature
// collection of polygons and multipolygons, country code in property "A3") into the layers
// the map renderer reads: one per zoom band, simplified for it and cut into pieces of a
// bounded size, so that a tile reads only a few thousand points whatever the country. Run
// once per machine by scripts/mapdata.sh.
#include <gdal_priv.h>
#include <geos_c.h>
#include <ogrsf_frmts.h>
#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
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

// One polygon of a country, its outer ring only: the renderer draws outer rings alone (the
// holes are slivers of how the outlines were made), and a clip's cost grows with the holes
// times the ring's points, which made the cut take minutes.
struct Outline {
  std::string code;
  OGREnvelope box;
  std::vector<double> xy;  // the ring's points, x and y in turn
  size_t points() const { return xy.size() / 2; }
};

using Pieces = std::vector<std::vector<unsigned char>>;  // WKB multipolygons

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void GeosMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

struct Geos {
  GEOSContextHandle_t h = GEOS_init_r();
  GEOSWKBWriter* writer;
  Geos() {
    GEOSContext_setErrorHandler_r(h, GeosMessage);
    writer = GEOSWKBWriter_create_r(h);
  }
  ~Geos() {
    GEOSWKBWriter_destroy_r(h, writer);
    GEOS_finish_r(h);
  }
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
std::unique_ptr<OGRMultiPolygon> PolygonsOf(const OGRGeometry& g) {
  auto multi = std::make_unique<OGRMultiPolygon>();
  const auto type = wkbFlatten(g.getGeometryType());
  if (type == wkbPolygon) {
    multi->addGeometry(&g);
  } else if (type == wkbMultiPolygon || type == wkbGeometryCollection) {
    for (const OGRGeometry* part : *g.toGeometryCollection())
      if (wkbFlatten(part->getGeometryType()) == wkbPolygon) multi->addGeometry(part);
      else if (wkbFlatten(part->getGeometryType()) == wkbMultiPolygon)
        for (const OGRPolygon* p : *part->toMultiPolygon()) multi->addGeometry(p);
  }
  return multi;
}

// GDAL's GeoJSON reader takes two passes over the whole file (about half a minute for the
// 170 MB of outlines); simdjson reads it once, in about a second.
using simdjson::ondemand::array;

void AddRing(array ring, std::vector<Outline>& outlines) {
  Outline o;
  for (auto point : ring) {
    int axis = 0;
    for (double v : point.get_array()) {
      if (axis < 2) o.xy.push_back(v);
      ++axis;
    }
    if (axis < 2) throw std::runtime_error("a point with fewer than two coordinates");
  }
  if (o.points() < 4) return;
  for (size_t i = 0; i < o.xy.size(); i += 2) o.box.Merge(o.xy[i], o.xy[i + 1]);
  outlines.push_back(std::move(o));
}

// The outer ring of a polygon; its holes are skipped.
void AddPolygon(array rings, std::vector<Outline>& outlines) {
  bool outer = true;
  for (auto ring : rings) {
    if (outer) AddRing(ring.get_array(), outlines);
    outer = false;
  }
}

std::vector<Outline> ReadOutlines(const char* path) {
  simdjson::padded_string json = simdjson::padded_string::load(path);
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc = parser.iterate(json);
  std::vector<Outline> outlines;
  for (auto feature : doc["features"]) {
    simdjson::ondemand::object f = feature.get_object();
    const size_t first = outlines.size();
    std::string code;
    std::string_view type;
    for (auto field : f) {
      const std::string_view key = field.unescaped_key();
      if (key == "properties") {
        std::string_view a3;
        if (field.value()["A3"].get(a3) == simdjson::SUCCESS) code = a3;
      } else if (key == "geometry") {
        // "type" comes before "coordinates" in the files we read; a geometry that says it
        // later is refused rather than guessed.
        simdjson::ondemand::object g = field.value().get_object();
        for (auto part : g) {
          const std::string_view name = part.unescaped_key();
          if (name == "type") {
            type = part.value().get_string();
          } else if (name == "coordinates") {
            if (type == "Polygon") AddPolygon(part.value().get_array(), outlines);
            else if (type == "MultiPolygon")
              for (auto polygon : part.value().get_array())
                AddPolygon(polygon.get_array(), outlines);
            else if (type.empty())
              throw std::runtime_error("a geometry whose type follows its coordinates");
          }
        }
      }
    }
    for (size_t i = first; i < outlines.size(); ++i) outlines[i].code = code;
  }
  return outlines;
}

GEOSGeometry* ToGeos(Geos& geos, const Outline& outline) {
  GEOSCoordSequence* seq = GEOSCoordSeq_copyFromBuffer_r(
      geos.h, outline.xy.data(), static_cast<unsigned>(outline.points()), 0, 0);
  if (!seq) return nullptr;
  GEOSGeometry* ring = GEOSGeom_createLinearRing_r(geos.h, seq);
  return ring ? GEOSGeom_createPolygon_r(geos.h, ring, nullptr, 0) : nullptr;
}

// One outline's pieces for one band.
Pieces Cut(Geos& geos, const Outline& outline, const Band& band) {
  Pieces pieces;
  GEOSGeometry* geom = ToGeos(geos, outline);
  if (!geom) return pieces;
  if (band.tolerance > 0) {
    GEOSGeometry* simple = GEOSTopologyPreserveSimplify_r(geos.h, geom, band.tolerance);
    GEOSGeom_destroy_r(geos.h, geom);
    if (!simple) return pieces;
    geom = simple;
    // Islands smaller than about a pixel of the band vanish.
    double area = 0;
    GEOSArea_r(geos.h, geom, &area);
    if (area < band.tolerance * band.tolerance) {
      GEOSGeom_destroy_r(geos.h, geom);
      return pieces;
    }
  }
  std::vector<GEOSGeometry*> parts;
  const OGREnvelope& e = outline.box;
  Subdivide(geos, geom, e.MinX, e.MinY, e.MaxX, e.MaxY, band.maxPoints, 0, parts);
  for (GEOSGeometry* part : parts) {
    size_t size = 0;
    unsigned char* bytes = GEOSWKBWriter_write_r(geos.h, geos.writer, part, &size);
    GEOSGeom_destroy_r(geos.h, part);
    OGRGeometry* piece = nullptr;
    OGRGeometryFactory::createFromWkb(bytes, nullptr, &piece, size);
    GEOSFree_r(geos.h, bytes);
    if (!piece) continue;
    std::unique_ptr<OGRGeometry> owned(piece);
    auto polygons = PolygonsOf(*piece);
    if (polygons->IsEmpty()) continue;
    pieces.emplace_back(polygons->WkbSize());
    polygons->exportToWkb(wkbNDR, pieces.back().data());
  }
  return pieces;
}

// Every band of every outline, on every core; the results keep the outlines' order so the
// file does not depend on the threads' timing.
std::vector<std::vector<Pieces>> CutAll(const std::vector<Outline>& outlines) {
  const size_t bands = std::size(kBands), n = outlines.size();
  std::vector<std::vector<Pieces>> result(bands, std::vector<Pieces>(n));
  // Largest outlines first, so no core is left with a continent at the end.
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return outlines[a].points() > outlines[b].points();
  });
  std::atomic<size_t> next{0};
  auto work = [&] {
    Geos geos;
    for (size_t task; (task = next++) < bands * n;) {
      const size_t i = order[task / bands], band = task % bands;
      result[band][i] = Cut(geos, outlines[i], kBands[band]);
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < cores; ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qvmapprep COUNTRIES.geojson OUT.gpkg\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  GDALAllRegister();
  std::vector<Outline> outlines;
  try {
    outlines = ReadOutlines(argv[1]);
  } catch (const std::exception& e) {  // simdjson's errors and ours
    std::fprintf(stderr, "qvmapprep: cannot read %s: %s\n", argv[1], e.what());
    return 1;
  }
  if (outlines.empty()) {
    std::fprintf(stderr, "qvmapprep: no country outlines in %s\n", argv[1]);
    return 1;
  }
  std::printf("read %zu outlines in %.1f s\n", outlines.size(), Seconds(start));
  // Countries numbered by code order, so the numbers do not depend on the input's order.
  std::map<std::string, int> countries;
  for (const Outline& o : outlines) countries.emplace(o.code, 0);
  int next = 0;
  for (auto& [code, id] : countries) id = ++next;

  const auto cutStart = std::chrono::steady_clock::now();
  const auto pieces = CutAll(outlines);
  std::printf("cut in %.1f s\n", Seconds(cutStart));

  const auto writeStart = std::chrono::steady_clock::now();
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

  for (size_t b = 0; b < std::size(kBands); ++b) {
    OGRLayer* layer = out->CreateLayer(kBands[b].name, &wgs84, wkbMultiPolygon, nullptr);
    layer->CreateField(&idField);
    out->StartTransaction();
    size_t count = 0;
    for (size_t i = 0; i < outlines.size(); ++i) {
      for (const auto& wkb : pieces[b][i]) {
        OGRGeometry* piece = nullptr;
        OGRGeometryFactory::createFromWkb(wkb.data(), nullptr, &piece, wkb.size());
        if (!piece) continue;
        OGRFeature row(layer->GetLayerDefn());
        row.SetField("cid", countries[outlines[i].code]);
        row.SetGeometryDirectly(piece);
        if (layer->CreateFeature(&row) != OGRERR_NONE) {
          std::fprintf(stderr, "qvmapprep: cannot write %s\n", argv[2]);
          return 1;
        }
        ++count;
      }
    }
    if (out->CommitTransaction() != OGRERR_NONE) {
      std::fprintf(stderr, "qvmapprep: cannot write %s\n", argv[2]);
      return 1;
    }
    std::printf("%s: %zu pieces\n", kBands[b].name, count);
  }
  out.reset();
  std::printf("written in %.1f s; %.1f s in all\n", Seconds(writeStart), Seconds(start));
  return 0;
}
