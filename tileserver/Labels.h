#pragma once
#include "MapData.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <mutex>

namespace quorvane {

namespace tileserver {

// Place names: which are written at a zoom and where. Placement is decided over the tile
// and a margin of a tile around it, in a fixed order (capitals, then by population), so two
// neighbouring tiles agree on a label that crosses their edge and each draws its part.
class Labels {
public:
  Labels();  // needs a QGuiApplication; throws std::runtime_error without a usable font

  // Draws the labels touching the tile whose north-west pixel is (x0, y0) in the zoom's
  // world pixels.
  void Draw(const MapData& data, int zoom, long long x0, long long y0, QImage& tile) const;

private:
  QFont regular_, bold_;
  // Qt 6 makes no promise that one font may be shaped from several threads at once.
  mutable std::mutex mutex_;
};

}  // namespace tileserver

}  // namespace quorvane
