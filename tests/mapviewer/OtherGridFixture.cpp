#include "OtherGridFixture.h"

#include <ogr_spatialref.h>

#include <cmath>
#include <memory>
#include <stdexcept>

using namespace quorvane;

namespace {

constexpr double kLeft = 300000, kTop = 5400000, kExtent = 102400;
// Half the Web Mercator world, in metres.
constexpr double kHalfWorld = 20037508.342789244;

}  // namespace

TileMatrixSet UtmTestGrid() {
  TileMatrixSet grid;
  grid.Id = "UTM51N-test";
  grid.Crs = "EPSG:32651";
  for (int i = 0; i <= kUtmTestLevel; ++i) {
    TileMatrix m;
    m.Id = std::to_string(i);
    m.CellSize = 2048.0 / double(1 << i);
    m.Left = kLeft;
    m.Top = kTop;
    m.TileWidth = m.TileHeight = 512;
    m.MatrixWidth = m.MatrixHeight = (long long)std::ceil(kExtent / (512 * m.CellSize));
    grid.Levels.push_back(m);
  }
  return grid;
}

namespace {

std::vector<QPointF> OnMapByGdal(int epsg, std::vector<double> xs, std::vector<double> ys) {
  OGRSpatialReference from, mercator;
  from.importFromEPSG(epsg);
  mercator.importFromEPSG(3857);
  from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  mercator.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> t(
      OGRCreateCoordinateTransformation(&from, &mercator));
  if (!t || !t->Transform(xs.size(), xs.data(), ys.data()))
    throw std::runtime_error("GDAL cannot transform");
  std::vector<QPointF> out;
  for (size_t i = 0; i < xs.size(); ++i)
    out.emplace_back((xs[i] + kHalfWorld) / (2 * kHalfWorld),
                     (kHalfWorld - ys[i]) / (2 * kHalfWorld));
  return out;
}

}  // namespace

std::vector<QPointF> Crs84TileOnMap(int level, int x, int y) {
  const double span = 180.0 / double(1 << level);
  const double west = -180 + span * x, east = west + span, south = -90 + span * y,
               north = south + span;
  return OnMapByGdal(4326, {west, east, east, west}, {north, north, south, south});
}

std::vector<QPointF> UtmTileOnMap(int x, int y, int steps) {
  // 512 m tiles; rows from the south of the 200-row matrix, so from the top 199 - y.
  const double west = kLeft + 512.0 * x, east = west + 512;
  const double north = kTop - 512.0 * (199 - y), south = north - 512;
  const double corners[4][2] = {{west, north}, {east, north}, {east, south}, {west, south}};
  std::vector<double> xs, ys;
  for (int side = 0; side < 4; ++side) {
    const double* a = corners[side];
    const double* b = corners[(side + 1) % 4];
    for (int i = 0; i < steps; ++i) {
      xs.push_back(a[0] + (b[0] - a[0]) * i / steps);
      ys.push_back(a[1] + (b[1] - a[1]) * i / steps);
    }
  }
  return OnMapByGdal(32651, xs, ys);
}
