/*
 * Test pictures for the map viewer: each tile gets a JPEG whose hue, stripes and white box come
 * from its coordinates, and decoded pictures are compared pixel by pixel in RGB32, so a tile drawn
 * misplaced or scaled shows as differing pixels.
 */
#include "ViewerImages.h"

#include "TempDir.h"

#include <QBuffer>
#include <QPainter>

using namespace quorvane;

std::string JpegTile(int x, int y, int zoom) {
  QImage img(256, 256, QImage::Format_RGB32);
  // Negative columns give a negative remainder, folded into 0..359 below: x=-1, y=0, zoom 0 gives
  // -37, shown as hue 323.
  const int h = (x * 37 + y * 101 + zoom * 13) % 360;
  img.fill(QColor::fromHsv(h < 0 ? h + 360 : h, 160, 220));
  QPainter p(&img);
  // Stripes whose spacing depends on the tile: no two tiles share their pixels.
  p.setPen(QPen(QColor::fromHsv((h + 180) % 360, 255, 90), 3));
  // Spacing is 12 to 40 pixels in steps of 4: x=1, y=1 gives 3&7=3, so 24.
  const int step = 12 + ((x + 2 * y) & 7) * 4;
  for (int i = -256; i < 512; i += step) p.drawLine(i, 0, i + 128, 255);
  p.fillRect(QRect(16 + (x & 3) * 40, 16 + (y & 3) * 40, 60, 30), Qt::white);
  p.end();
  QByteArray out;
  QBuffer b(&out);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "JPG", 90);
  return out.toStdString();
}

QImage Decoded(const std::string& bytes) {
  return QImage::fromData(QByteArray::fromStdString(bytes)).convertToFormat(QImage::Format_RGB32);
}

long long DifferentPixels(const QImage& a0, const QImage& b0) {
  if (a0.size() != b0.size()) return -1;
  const QImage a = a0.convertToFormat(QImage::Format_RGB32), b = b0.convertToFormat(QImage::Format_RGB32);
  long long n = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    // Only the red, green and blue bytes count; the alpha byte is masked off.
    for (int x = 0; x < a.width(); ++x) n += (pa[x] & 0xFFFFFF) != (pb[x] & 0xFFFFFF);
  }
  return n;
}

std::string BlankBytes() { return ReadWholeFile(std::string(QV_BIN_DIR) + "/blankimg/blank.jpg"); }
