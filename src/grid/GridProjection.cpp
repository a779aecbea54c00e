/*
 * Converts WGS 84 longitude and latitude to a grid's coordinate system and back, through one PROJ
 * transformation per object. Make builds a private PROJ context and a transform from EPSG:4326 to
 * the system, then keeps only its axis-normalized copy in Handles. Handles frees the transform
 * before the context. Point conversions return false on non-finite results; the batch conversion
 * rewrites a vector in place.
 */
#include "grid/GridProjection.h"
#include "platform/Texts.h"

#include "grid/CrsInfo.h"

#include <proj.h>

#include <cmath>
#include <limits>

namespace quorvane {

struct GridProjection::Handles {
  PJ_CONTEXT* Context = nullptr;
  PJ* Transform = nullptr;
  ~Handles() {
    if (Transform) proj_destroy(Transform);
    if (Context) proj_context_destroy(Context);
  }
};

Result<std::unique_ptr<GridProjection>> GridProjection::Make(const std::string& crs) {
  const std::string code = CrsCode(crs);
  std::unique_ptr<GridProjection> p(new GridProjection);
  p->h_ = std::make_unique<Handles>();
  p->h_->Context = proj_context_create();
  // Silenced, so a failure reaches the caller only as the returned Problem.
  proj_log_level(p->h_->Context, PJ_LOG_NONE);
  PJ* raw = proj_create_crs_to_crs(p->h_->Context, "EPSG:4326", code.c_str(), nullptr);
  if (!raw) return Problem{QTr("GridProjection", "PROJ 無法在 WGS 84 經緯度與 %1 之間轉換").arg(QString::fromStdString(code)).toStdString()};
  // Longitude and easting first, whatever the systems' own axis orders.
  p->h_->Transform = proj_normalize_for_visualization(p->h_->Context, raw);
  // The normalized transform is a separate object, so the raw one is freed either way.
  proj_destroy(raw);
  if (!p->h_->Transform) return Problem{QTr("GridProjection", "PROJ 無法在 WGS 84 經緯度與 %1 之間轉換").arg(QString::fromStdString(code)).toStdString()};
  return p;
}

GridProjection::~GridProjection() = default;

bool GridProjection::ToGrid(const LonLatPoint& place, GridPoint& out) const {
  const PJ_COORD c = proj_trans(h_->Transform, PJ_FWD, proj_coord(place.Lon, place.Lat, 0, 0));
  if (!std::isfinite(c.xy.x) || !std::isfinite(c.xy.y)) return false;
  out = {c.xy.x, c.xy.y};
  return true;
}

bool GridProjection::ToLonLat(const GridPoint& point, LonLatPoint& out) const {
  const PJ_COORD c = proj_trans(h_->Transform, PJ_INV, proj_coord(point.X, point.Y, 0, 0));
  if (!std::isfinite(c.lp.lam) || !std::isfinite(c.lp.phi)) return false;
  out = {c.lp.lam, c.lp.phi};
  return true;
}

void GridProjection::ToGrid(std::vector<GridPoint>& points) const {
  if (points.empty()) return;
  // A stride of sizeof(GridPoint) lets PROJ read and overwrite each element's X (longitude in) and
  // Y (latitude in) directly.
  proj_trans_generic(h_->Transform, PJ_FWD, &points[0].X, sizeof(GridPoint), points.size(), &points[0].Y,
                     sizeof(GridPoint), points.size(), nullptr, 0, 0, nullptr, 0, 0);
  // Magnitudes above 1e20 count as failures, like non-finite ones.
  for (GridPoint& p : points)
    if (!std::isfinite(p.X) || !std::isfinite(p.Y) || std::abs(p.X) > 1e20 || std::abs(p.Y) > 1e20)
      p.X = p.Y = std::numeric_limits<double>::quiet_NaN();
}

}  // namespace quorvane
