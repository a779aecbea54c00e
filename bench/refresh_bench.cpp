// The one picture and the tile facts database of a project whose tiles are all that picture,
// for bench/refresh.sh.
//   qvbench_refresh picture FILE
//       a small 256 x 256 JPEG
//   qvbench_refresh facts DATABASE ZOOM SOURCE MINX MAXX MINY MAXY TILE_FILE ETAG LAST_MODIFIED AGE_SECONDS
//       the facts a job would have recorded had it fetched every tile of the range from a server
//       that sent these validators (LAST_MODIFIED as the header says it), AGE_SECONDS ago;
//       prints the rows written
#include "facts/TileFacts.h"
#include "facts/TileFactsWriter.h"
#include "platform/HttpDate.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

using namespace quorvane;

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "picture") {
    QImage picture(256, 256, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient shade(0, 0, 256, 256);
    shade.setColorAt(0, QColor(0x77, 0xaa, 0x99));
    shade.setColorAt(1, QColor(0x33, 0x55, 0x88));
    painter.fillRect(picture.rect(), shade);
    painter.end();
    if (!picture.save(QString::fromLocal8Bit(argv[2]), "JPG", 60)) {
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (argc != 13 || std::string(argv[1]) != "facts") {
    std::fprintf(stderr, "usage: qvbench_refresh picture FILE\n"
                         "       qvbench_refresh facts DATABASE ZOOM SOURCE MINX MAXX MINY MAXY TILE_FILE ETAG "
                         "LAST_MODIFIED AGE_SECONDS\n");
    return 2;
  }
  std::ifstream in(argv[9], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.is_open() || bytes.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[9]);
    return 1;
  }
  const long long lastModified = ParseHttpDate(argv[11]);
  if (lastModified == 0) {
    std::fprintf(stderr, "not an HTTP date: %s\n", argv[11]);
    return 1;
  }
  const TileFacts facts =
      FactsOf(HttpValidators{argv[10], argv[11]}, bytes, std::time(nullptr) - std::atoll(argv[12]));
  auto writer = TileFactsWriter::Open(argv[2], std::atoi(argv[3]), argv[4]);
  if (!writer) {
    std::fprintf(stderr, "%s\n", writer.error().Message.c_str());
    return 1;
  }
  const int minX = std::atoi(argv[5]), maxX = std::atoi(argv[6]), minY = std::atoi(argv[7]), maxY = std::atoi(argv[8]);
  for (int x = minX; x <= maxX; ++x)
    for (int y = minY; y <= maxY; ++y) (*writer)->Record(x, y, facts);
  (*writer)->Close();
  if (!(*writer)->Problem().empty()) {
    std::fprintf(stderr, "%s\n", (*writer)->Problem().c_str());
    return 1;
  }
  std::printf("%lld\n", (*writer)->Written());
  return 0;
}
