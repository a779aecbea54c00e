#include "warp/GridSrs.h"

#include "grid/CrsInfo.h"

namespace quorvane {

bool GridSpatialRef(const TileMatrixSet& grid, OGRSpatialReference& srs) {
  srs.Clear();
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  if (grid.IsWebMercator()) return srs.importFromEPSG(3857) == OGRERR_NONE;
  // CRS84 is EPSG:4326 with longitude first, which the traditional order gives anyway.
  if (CrsCode(grid.Crs) == "OGC:CRS84") return srs.importFromEPSG(4326) == OGRERR_NONE;
  return srs.SetFromUserInput(grid.Crs.c_str()) == OGRERR_NONE;
}

}  // namespace quorvane
