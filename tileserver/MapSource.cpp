/*
 * Renders the default map's tiles. The world picture is split once into a land version and a sea
 * version by rasterising the coarsest land polygons into a mask. Each tile rasterises the country
 * polygons around it into a raster of country numbers and closes narrow gaps between them. It then
 * colours each pixel by bilinear sampling of the land or sea version, adds border lines from zoom
 * 3, and draws labels. Picture encodes the result as JPEG and keeps the bytes in cache_ under the
 * caller's key.
 */
#include "MapSource.h"

#include "PictureSample.h"
#include "RenderedSource.h"
#include "WebMercator.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <sys/stat.h>

namespace quorvane {

namespace tileserver {

namespace {

constexpr int kGap = 6;  // widest gap between two countries' outlines closed, in pixels
// The raster reaches this far past each tile edge, so the east and south neighbours read for
// borders exist at the tile's last column and row.
constexpr int kMargin = kGap + 2;  // pixels of the country raster beyond the tile
constexpr int kRaster = kTileSize + 2 * kMargin;
constexpr QRgb kBorder = qRgb(255, 224, 96);

QImage ReadPicture(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    throw std::runtime_error("cannot open image " + path + ": " + std::strerror(errno));
  QImageReader reader(QString::fromStdString(path));
  QImage image = reader.read();
  if (image.isNull())
    throw std::runtime_error("cannot open image " + path + ": " + reader.errorString().toStdString());
  // RGB32 lets Spread and Render read each pixel as one QRgb from a scan line.
  return image.convertToFormat(QImage::Format_RGB32);
}

// Sutherland-Hodgman against an axis-parallel rectangle: the painter's rasteriser is not
// meant for coordinates far outside the image, which deep zooms produce.
QPolygonF Clip(const QPolygonF& in, const QRectF& r) {
  QPolygonF poly = in, next;
  for (int edge = 0; edge < 4 && !poly.isEmpty(); ++edge) {
    auto inside = [&](const QPointF& p) {
      switch (edge) {
        case 0: return p.x() >= r.left();
        case 1: return p.x() <= r.right();
        case 2: return p.y() >= r.top();
        default: return p.y() <= r.bottom();
      }
    };
    auto cross = [&](const QPointF& a, const QPointF& b) {
      double t;
      switch (edge) {
        case 0: t = (r.left() - a.x()) / (b.x() - a.x()); break;
        case 1: t = (r.right() - a.x()) / (b.x() - a.x()); break;
        case 2: t = (r.top() - a.y()) / (b.y() - a.y()); break;
        default: t = (r.bottom() - a.y()) / (b.y() - a.y()); break;
      }
      return a + (b - a) * t;
    };
    next.clear();
    for (qsizetype i = 0; i < poly.size(); ++i) {
      const QPointF& a = poly[i];
      const QPointF& b = poly[(i + 1) % poly.size()];
      const bool ina = inside(a), inb = inside(b);
      if (ina) next.append(a);
      // cross runs only when a and b lie on different sides, so its divisor is never zero; left
      // edge -8, a.x -20 and b.x 10 give t 0.4 and a crossing at x -8.
      if (ina != inb) next.append(cross(a, b));
    }
    poly.swap(next);
  }
  return poly;
}

QRgb Bilinear(const QRgb* top, const QRgb* bottom, const Sample& row, const Sample& column) {
  auto mix = [&](int shift) {
    auto ch = [shift](QRgb p) { return static_cast<float>((p >> shift) & 0xff); };
    float upper = ch(top[column.Lo]) + (ch(top[column.Hi]) - ch(top[column.Lo])) * column.Weight;
    float lower = ch(bottom[column.Lo]) + (ch(bottom[column.Hi]) - ch(bottom[column.Lo])) * column.Weight;
    // Each channel mixes along both picture rows, then between them; weights below 1 keep it
    // within 0 to 255 and adding 0.5 rounds. Values 100 and 200 with column weight 0.25 give 125.
    return static_cast<unsigned>(upper + (lower - upper) * row.Weight + 0.5f) << shift;
  };
  return 0xff000000u | mix(16) | mix(8) | mix(0);
}

QRgb Blend(QRgb under, QRgb over, int alpha) {
  auto ch = [&](int shift) {
    int a = (under >> shift) & 0xff, b = (over >> shift) & 0xff;
    // Rounded integer mix: alpha 200 of 255 over 0 gives (255 * 200 + 127) / 255 = 200.
    return static_cast<unsigned>((a * (255 - alpha) + b * alpha + 127) / 255) << shift;
  };
  return 0xff000000u | ch(16) | ch(8) | ch(0);
}

// The picture where pixels of the other kind take the colour of the nearest pixel of this
// kind lying wholly inside it (the picture blurs its own coast over a pixel or so).
QImage Spread(const QImage& world, const QImage& landMask, bool land) {
  const int w = world.width(), h = world.height();
  auto is = [&](int x, int y) {
    x = (x + w) % w;
    y = std::clamp(y, 0, h - 1);
    return (landMask.constScanLine(y)[x] != 0) == land;
  };
  QImage out = world.copy();
  std::vector<unsigned char> done(size_t(w) * h, 0);
  std::deque<int> queue;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A pixel seeds only if it and all eight neighbours are of this kind (columns wrap, rows
      // clamp), so blurred coast pixels never give their colour.
      bool pure = true;
      for (int dy = -1; dy <= 1 && pure; ++dy)
        for (int dx = -1; dx <= 1 && pure; ++dx) pure = is(x + dx, y + dy);
      if (pure) done[size_t(y) * w + x] = 1, queue.push_back(y * w + x);
    }
  if (queue.empty()) return out;
  // Breadth-first from all seeds at once: each pixel reached takes the colour of the pixel it was
  // reached from, so it ends with a seed's colour a fewest number of four-neighbour steps away;
  // seeds keep their own.
  while (!queue.empty()) {
    const int p = queue.front();
    queue.pop_front();
    const int x = p % w, y = p / w;
    const QRgb c = reinterpret_cast<const QRgb*>(out.constScanLine(y))[x];
    const int next[4][2] = {{(x + 1) % w, y}, {(x + w - 1) % w, y}, {x, y - 1}, {x, y + 1}};
    for (const auto& n : next) {
      if (n[1] < 0 || n[1] >= h) continue;
      const size_t q = size_t(n[1]) * w + n[0];
      if (done[q]) continue;
      done[q] = 1;
      reinterpret_cast<QRgb*>(out.scanLine(n[1]))[n[0]] = c;
      queue.push_back(int(q));
    }
  }
  return out;
}

// Neighbouring countries' outlines do not always meet: a narrow strip of sea between two
// different countries, across a row or a column, is given to the one west or north of it.
void CloseGaps(QImage& countries) {
  const int size = countries.width();
  const qsizetype stride = countries.bytesPerLine() / 4;
  QRgb* pixels = reinterpret_cast<QRgb*>(countries.bits());
  auto at = [&](int x, int y) -> QRgb& { return pixels[y * stride + x]; };
  std::vector<QRgb> before(size_t(stride) * size);
  for (int pass = 0; pass < 2; ++pass) {
    const bool rows = pass == 0;
    // Each pass reads a copy taken at its start, so a pixel filled in this pass never counts as a
    // country for its neighbours in the same pass. The column pass does see the row pass's fills.
    std::copy(pixels, pixels + before.size(), before.begin());
    auto was = [&](int x, int y) { return before[size_t(y) * stride + x] & 0xffffffu; };
    for (int line = 0; line < size; ++line)
      for (int i = 1; i < size - 1; ++i) {
        auto get = [&](int k) { return rows ? was(k, line) : was(line, k); };
        if (get(i) != 0) continue;
        int a = i - 1, b = i + 1;
        while (a > 0 && i - a <= kGap && get(a) == 0) --a;
        while (b < size - 1 && b - i <= kGap && get(b) == 0) ++b;
        // Country 3 at x 10, sea from 11 to 14 and country 5 at 15: for i 12 the searches stop at
        // a 10 and b 15. The run is 15 - 10 - 1 = 4 pixels, within kGap, so the pixel takes 3. A
        // run reaching the raster's first or last pixel finds sea there and stays sea.
        const unsigned west = get(a), east = get(b);
        if (west && east && west != east && b - a - 1 <= kGap)
          (rows ? at(i, line) : at(line, i)) = 0xff000000u | west;
      }
  }
}

}  // namespace

MapSource::MapSource(const std::string& imagePath, const std::string& mapDataPath,
                     size_t cacheBytes, int jpegQuality)
    : data_(mapDataPath), quality_(jpegQuality), cache_(cacheBytes) {
  MakeColourPictures(ReadPicture(imagePath));
}

void MapSource::MakeColourPictures(const QImage& world) {
  const int w = world.width(), h = world.height();
  QImage mask(w, h, QImage::Format_Grayscale8);
  mask.fill(0);
  {
    QPainter painter(&mask);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    auto project = [w, h](double lon, double lat) {
      // Equirectangular onto the picture's pixels: longitude -180 to 180 across the width,
      // latitude 90 at the top; with w 4096, longitude 0 lands at x 2048.
      return QPointF((lon + 180.0) / 360.0 * w, (90.0 - lat) / 180.0 * h);
    };
    data_.Land(0, {-180, -90, 180, 90}, project, [&](int, const std::vector<QPolygonF>& rings) {
      QPainterPath path;
      path.setFillRule(Qt::OddEvenFill);
      for (const auto& ring : rings) path.addPolygon(ring);
      painter.drawPath(path);
    });
  }
  // The braces above end the painter before the mask is read here.
  land_ = Spread(world, mask, true);
  sea_ = Spread(world, mask, false);
}

QImage MapSource::Render(const Tile& tile) const {
  const int zoom = tile.Zoom;
  const long long x0 = static_cast<long long>(tile.X) * kTileSize;
  const long long y0 = tile.RowFromNorth() * kTileSize;

  // Country numbers per pixel (0 for sea), one pixel wider than the tile on each side.
  QImage countries(kRaster, kRaster, QImage::Format_RGB32);
  countries.fill(0);
  {
    QPainter painter(&countries);
    painter.setPen(Qt::NoPen);
    const double ox = double(x0 - kMargin), oy = double(y0 - kMargin);
    auto project = [&](double lon, double lat) {
      return QPointF(WorldX(lon, zoom) - ox, WorldY(lat, zoom) - oy);
    };
    // The raster's bounds in degrees, a pixel wider each side; south comes from the raster's
    // bottom edge, since y grows southward.
    const GeoBox box{Longitude(ox - 1, zoom), Latitude(oy + kRaster + 1, zoom),
                     Longitude(ox + kRaster + 1, zoom), Latitude(oy - 1, zoom)};
    const QRectF bounds(-8, -8, kRaster + 16, kRaster + 16);
    struct Shape {
      int country;
      double area;  // of the bounding box
      QPolygonF outline;
    };
    std::vector<Shape> shapes;
    data_.Land(zoom, box, project, [&](int country, const std::vector<QPolygonF>& rings) {
      // The area is taken before clipping, so it ranks whole polygons rather than their visible
      // parts.
      const QRectF r = rings.front().boundingRect();
      QPolygonF clipped = Clip(rings.front(), bounds);
      if (clipped.size() >= 3) shapes.push_back({country, r.width() * r.height(), std::move(clipped)});
    });
    // Larger first: an enclave's outline lies within the one around it, so it is drawn after.
    std::stable_sort(shapes.begin(), shapes.end(), [](const Shape& a, const Shape& b) { return a.area > b.area; });
    for (const Shape& s : shapes) {
      // The brush's 24 colour bits are the country number. Without antialiasing (QPainter's
      // default), every pixel holds exactly one number, which later reads mask with 0xffffff.
      painter.setBrush(QColor::fromRgb(0xff000000u | QRgb(s.country)));
      painter.drawPolygon(s.outline, Qt::OddEvenFill);
    }
  }
  CloseGaps(countries);
  const QRgb* ids = reinterpret_cast<const QRgb*>(countries.constBits());
  const qsizetype idStride = countries.bytesPerLine() / 4;

  const int width = land_.width(), height = land_.height();
  Sample columns[kTileSize], rows[kTileSize];
  for (int i = 0; i < kTileSize; ++i) {
    const double lon = Longitude(double(x0) + i + 0.5, zoom);
    // i + 0.5 is a world pixel centre at this zoom, turned into degrees and then into a picture
    // position, where -0.5 moves to picture pixel centres; columns wrap at the date line and rows
    // clamp at the poles.
    columns[i] = Wrapped((lon + 180.0) / 360.0 * width - 0.5, width);
    const double lat = Latitude(double(y0) + i + 0.5, zoom);
    rows[i] = Clamped((90.0 - lat) / 180.0 * height - 0.5, height);
  }
  QImage out(kTileSize, kTileSize, QImage::Format_RGB32);
  const bool borders = zoom >= 3;
  for (int j = 0; j < kTileSize; ++j) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(j));
    // here is tile row j in the country raster, shifted by kMargin on both axes.
    const QRgb* here = ids + (j + kMargin) * idStride + kMargin;
    const QRgb* below = here + idStride;
    const QRgb* landRows[2] = {reinterpret_cast<const QRgb*>(land_.constScanLine(rows[j].Lo)),
                               reinterpret_cast<const QRgb*>(land_.constScanLine(rows[j].Hi))};
    const QRgb* seaRows[2] = {reinterpret_cast<const QRgb*>(sea_.constScanLine(rows[j].Lo)),
                              reinterpret_cast<const QRgb*>(sea_.constScanLine(rows[j].Hi))};
    for (int i = 0; i < kTileSize; ++i) {
      const unsigned id = here[i] & 0xffffffu;
      const QRgb* const* picture = id ? landRows : seaRows;
      QRgb colour = Bilinear(picture[0], picture[1], rows[j], columns[i]);
      if (borders && id) {
        // A pixel whose east or south neighbour is another country: one line per border.
        const unsigned east = here[i + 1] & 0xffffffu, south = below[i] & 0xffffffu;
        if ((east && east != id) || (south && south != id)) colour = Blend(colour, kBorder, 200);
      }
      line[i] = colour;
    }
  }
  labels_.Draw(data_, zoom, x0, y0, out);
  return out;
}

SourceExtent MapSource::Extent() const {
  SourceExtent e;
  e.Attribution = kMapAttribution;
  return e;
}

TileBytes MapSource::Picture(const Tile& tile, const std::string& key) {
  // A hit returns stored bytes without rendering; a miss renders, then stores under the same key.
  if (TileBytes cached = cache_.Get(key)) return cached;
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  if (!Render(tile).save(&buffer, "JPEG", quality_)) throw std::runtime_error("JPEG encoding failed");
  auto bytes = std::make_shared<const std::string>(jpeg.constData(), static_cast<size_t>(jpeg.size()));
  cache_.Put(key, bytes);
  return bytes;
}

}  // namespace tileserver

}  // namespace quorvane
