#include "combine/Georef.h"

#include "tiles/TileGrid.h"

#include <cmath>
#include <ogr_spatialref.h>

namespace quorvane {

namespace {

std::string Wkt(bool esri) {
  OGRSpatialReference srs;
  srs.importFromEPSG(3857);
  if (esri) srs.morphToESRI();
  char* text = nullptr;
  srs.exportToWkt(&text);
  std::string out = text ? text : "";
  CPLFree(text);
  return out;
}

}  // namespace

double LongitudeToMetres(double longitude) { return kEarthRadius * longitude * M_PI / 180.0; }

double LatitudeToMetres(double latitude) {
  return kEarthRadius * std::log(std::tan(M_PI / 4 + latitude * M_PI / 360.0));
}

Edges EdgesOf(const TileRange& r, int zoom) {
  return {double(TileXToLongitude(r.MinX, zoom)), double(TileXToLongitude(r.MaxX + 1.0, zoom)),
          double(TileYToLatitude(r.MaxY + 1.0, zoom)), double(TileYToLatitude(r.MinY, zoom))};
}

Frame FrameOf(const TileRange& r, int zoom, int tileSize) {
  Frame f;
  f.Width = r.Columns() * tileSize;
  f.Height = r.Rows() * tileSize;
  const Edges e = EdgesOf(r, zoom);
  const double pixel = 2 * M_PI * kEarthRadius / std::ldexp(double(tileSize), zoom);
  f.Transform[0] = LongitudeToMetres(e.West);
  f.Transform[1] = pixel;
  f.Transform[2] = 0;
  f.Transform[3] = LatitudeToMetres(e.North);
  f.Transform[4] = 0;
  f.Transform[5] = -pixel;
  return f;
}

std::string Epsg3857Wkt() { return Wkt(false); }
std::string Epsg3857EsriWkt() { return Wkt(true); }

}  // namespace quorvane
