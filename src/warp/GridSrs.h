#pragma once
#include "tiles/TileMatrixSet.h"

#include <ogr_spatialref.h>

namespace quorvane {

// The grid's system as files of GDAL hold it, easting (longitude) first: EPSG:3857 for Web
// Mercator; OGC:CRS84 as EPSG:4326, the code readers know. False when GDAL cannot read it.
bool GridSpatialRef(const TileMatrixSet& grid, OGRSpatialReference& srs);

}  // namespace quorvane
