#pragma once
#include "Labels.h"
#include "MapData.h"
#include "TileCache.h"
#include "TileStore.h"

#include <QImage>

namespace quorvane {

namespace tileserver {

// What the licences of the map data ask to be said wherever the map is shown.
inline constexpr const char* kMapAttribution =
    "Coastlines and borders \u00a9 OpenStreetMap contributors (ODbL), through geo-maps; "
    "place names from GeoNames (CC BY 4.0)";

// The default map: the world picture's colours cut at the vector coastline (land pixels take
// the picture's land colour, sea pixels its sea colour), country borders from zoom 3 and
// place names. A tile's bytes depend only on its address and the files read.
// Needs a QGuiApplication (for fonts).
class MapSource : public TileStore {
public:
  // throws std::runtime_error when the picture or the map data cannot be read
  MapSource(const std::string& imagePath, const std::string& mapDataPath, size_t cacheBytes,
            int jpegQuality = 85);
  TileBytes Picture(const Tile& tile, const std::string& key) override;
  SourceExtent Extent() const override;

  QImage Render(const Tile& tile) const;

private:
  void MakeColourPictures(const QImage& world);

  MapData data_;
  Labels labels_;
  QImage land_, sea_;  // the picture with each kind's colours spread over the other kind
  int quality_;
  TileCache cache_;
};

}  // namespace tileserver

}  // namespace quorvane
