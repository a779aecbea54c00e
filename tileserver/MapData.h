#pragma once
#include <QPolygonF>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class GDALDataset;

namespace quorvane {

namespace tileserver {

// Longitude/latitude rectangle, degrees.
struct GeoBox {
  double West, South, East, North;
};

struct Place {
  long long Id;
  QString Name;
  bool Capital;
  long long Population;
  double Lon, Lat;
};

// The map data file made by scripts/mapdata.sh: country polygons in pieces, one layer per
// zoom band, and places with the zoom they are first labelled at. Safe to use from many
// threads (each query borrows its own connection to the file).
class MapData {
public:
  // throws std::runtime_error when the file is missing or lacks a layer
  explicit MapData(const std::string& path);
  ~MapData();

  // Calls visit once per polygon of land intersecting box, with its country number (>= 1)
  // and its rings (outer first), already projected by project (lon, lat) -> point.
  using Projection = std::function<QPointF(double lon, double lat)>;
  void Land(int zoom, const GeoBox& box, const Projection& project,
            const std::function<void(int country, const std::vector<QPolygonF>& rings)>& visit) const;

  // Places within box labelled at this zoom.
  std::vector<Place> Places(int zoom, const GeoBox& box) const;

private:
  struct Lease;
  Lease Borrow() const;

  std::string path_;
  mutable std::mutex mutex_;
  mutable std::vector<std::unique_ptr<GDALDataset>> idle_;
};

}  // namespace tileserver

}  // namespace quorvane
