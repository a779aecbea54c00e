/*
 * Loads a world picture once, then makes each requested Web Mercator tile by bilinear sampling of
 * it, encodes it as JPEG and caches the bytes under the caller's key. Render first fills one table
 * of column samples and one of row samples, so each output pixel needs only four picture lookups.
 * Picture checks the cache before rendering and stores only tiles that encoded.
 */
#include "RenderedSource.h"

#include "PictureSample.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace quorvane {

namespace tileserver {

RenderedSource::RenderedSource(const std::string& imagePath, size_t cacheBytes, int jpegQuality)
    : quality_(jpegQuality), cache_(cacheBytes) {
  // Checking with stat first reports a missing or unreadable file with the system's error text
  // rather than the image reader's.
  struct stat st;
  if (stat(imagePath.c_str(), &st) != 0)
    throw std::runtime_error("cannot open image " + imagePath + ": " + std::strerror(errno));
  QImageReader reader(QString::fromStdString(imagePath));
  QImage image = reader.read();
  if (image.isNull())
    throw std::runtime_error("cannot open image " + imagePath + ": " +
                             reader.errorString().toStdString());
  // In RGB32 every scan line is an array of QRgb, which Render reads directly through
  // constScanLine.
  world_ = image.convertToFormat(QImage::Format_RGB32);
}

QImage RenderedSource::Render(const Tile& tile) const {
  const int width = world_.width(), height = world_.height();
  // Tiles per axis at this zoom: zoom 3 gives 8.
  const double tiles = std::ldexp(1.0, tile.Zoom);
  Sample columns[kTileSize], rows[kTileSize];
  for (int i = 0; i < kTileSize; ++i) {
    double lon = (tile.X + (i + 0.5) / kTileSize) / tiles * 360.0 - 180.0;
    // The -0.5 moves to pixel centres; columns are Wrapped across longitude.
    columns[i] = Wrapped((lon + 180.0) / 360.0 * width - 0.5, width);
    // Row j = 0 is the tile's north edge; v runs 0 (south edge of the map) to 1 (north).
    double v = (tile.Y + 1.0 - (i + 0.5) / kTileSize) / tiles;
    // Inverse Mercator: v = 0.5 gives latitude 0, and v = 1 gives about 85.05 degrees.
    double lat = std::atan(std::sinh(std::numbers::pi * (2.0 * v - 1.0))) * 180.0 / std::numbers::pi;
    // Rows are Clamped; latitude 90 maps to row -0.5 above the top pixel centre.
    rows[i] = Clamped((90.0 - lat) / 180.0 * height - 0.5, height);
  }

  QImage out(kTileSize, kTileSize, QImage::Format_RGB32);
  for (int j = 0; j < kTileSize; ++j) {
    const auto* top = reinterpret_cast<const QRgb*>(world_.constScanLine(rows[j].Lo));
    const auto* bottom = reinterpret_cast<const QRgb*>(world_.constScanLine(rows[j].Hi));
    const float fy = rows[j].Weight;
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(j));
    for (int i = 0; i < kTileSize; ++i) {
      const Sample& c = columns[i];
      const float fx = c.Weight;
      // Bilinear per channel: blend two columns in the upper and lower rows by fx, then blend
      // those rows by fy; the +0.5 rounds.
      auto mix = [&](int shift) {
        auto ch = [shift](QRgb p) { return static_cast<float>((p >> shift) & 0xff); };
        float upper = ch(top[c.Lo]) + (ch(top[c.Hi]) - ch(top[c.Lo])) * fx;
        float lower = ch(bottom[c.Lo]) + (ch(bottom[c.Hi]) - ch(bottom[c.Lo])) * fx;
        return static_cast<unsigned>(upper + (lower - upper) * fy + 0.5f) << shift;
      };
      // Alpha is always set opaque.
      line[i] = 0xff000000u | mix(16) | mix(8) | mix(0);
    }
  }
  return out;
}

TileBytes RenderedSource::Picture(const Tile& tile, const std::string& key) {
  // The key alone selects the cached bytes, so callers must use one key per tile.
  if (TileBytes cached = cache_.Get(key)) return cached;
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  // Throwing here leaves nothing cached for a failed encoding.
  if (!Render(tile).save(&buffer, "JPEG", quality_))
    throw std::runtime_error("JPEG encoding failed");
  auto bytes = std::make_shared<const std::string>(jpeg.constData(), static_cast<size_t>(jpeg.size()));
  cache_.Put(key, bytes);
  return bytes;
}

}  // namespace tileserver

}  // namespace quorvane
