/*
 * Loads two DejaVu fonts from the system font folder and draws place labels onto a tile. Draw
 * fetches places over the tile widened by kWindow pixels on each side and measures a box around
 * each. It ranks them by capital first, then larger population, then smaller id, and greedily
 * keeps each box that overlaps none kept before it. Only kept boxes touching the tile are painted,
 * each as a haloed name to the right of a dot. Ranking and boxes depend only on world pixels, not
 * on which tile asks.
 */
#include "Labels.h"

#include "WebMercator.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quorvane {

namespace tileserver {

namespace {

constexpr int kWindow = 256;  // pixels around the tile over which placement is decided
constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";

// Throws when the file cannot be registered or gives no font family.
QFont LoadFont(const char* file, int pixelSize, bool bold) {
  const QString path = QString(kFontFolder) + file;
  const int id = QFontDatabase::addApplicationFont(path);
  const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty())
    throw std::runtime_error("cannot load font " + path.toStdString() + " (Debian package fonts-dejavu-core)");
  QFont font(families.front());
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

struct Candidate {
  const Place* place;
  int x, y;  // the place, relative to the tile's north-west corner
  QRect box;
  bool major;
};

}  // namespace

Labels::Labels()
    : regular_(LoadFont("DejaVuSans.ttf", 12, false)),
      bold_(LoadFont("DejaVuSans-Bold.ttf", 13, true)) {}

void Labels::Draw(const MapData& data, int zoom, long long x0, long long y0, QImage& tile) const {
  // The window runs from x0 - 256 to x0 + 512. South is the larger world y, so it gives the
  // smaller latitude.
  const double west = double(x0 - kWindow), north = double(y0 - kWindow);
  const double east = double(x0 + 256 + kWindow), south = double(y0 + 256 + kWindow);
  const std::vector<Place> places =
      data.Places(zoom, {Longitude(west, zoom), Latitude(south, zoom), Longitude(east, zoom),
                         Latitude(north, zoom)});
  if (places.empty()) return;

  // The lock covers measuring and painting, since both use the shared fonts.
  std::lock_guard lock(mutex_);
  const QFontMetrics regular(regular_), bold(bold_);
  std::vector<Candidate> candidates;
  candidates.reserve(places.size());
  for (const Place& p : places) {
    // Relative to the tile, so places in the margin have negative coordinates or coordinates past
    // 255.
    const int x = int(std::llround(WorldX(p.Lon, zoom)) - x0);
    const int y = int(std::llround(WorldY(p.Lat, zoom)) - y0);
    const bool major = p.Capital || p.Population >= 1000000;
    const QFontMetrics& m = major ? bold : regular;
    const int width = m.horizontalAdvance(p.Name), height = m.height();
    // Dot, a gap, the name, and a margin of two pixels all round.
    candidates.push_back({&p, x, y, QRect(x - 6, y - height / 2 - 2, width + 15, height + 4), major});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.place->Capital != b.place->Capital) return a.place->Capital;
    if (a.place->Population != b.place->Population) return a.place->Population > b.place->Population;
    // The id tie-break makes the order total, so equal places rank the same in every tile.
    return a.place->Id < b.place->Id;
  });
  std::vector<const Candidate*> placed;
  for (const Candidate& c : candidates) {
    const bool free = std::none_of(placed.begin(), placed.end(),
                                   [&](const Candidate* p) { return p->box.intersects(c.box); });
    if (free) placed.push_back(&c);
  }

  QPainter painter(&tile);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect tileRect(0, 0, tile.width(), tile.height());
  const QPen halo(QColor(255, 255, 255, 230), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  for (const Candidate* c : placed) {
    // Kept labels outside the tile still blocked lower-ranked ones above, but are not painted
    // here.
    if (!c->box.intersects(tileRect)) continue;
    const QFont& font = c->major ? bold_ : regular_;
    const QFontMetrics& m = c->major ? bold : regular;
    QPainterPath text;
    // This baseline centres the text vertically on the dot.
    text.addText(QPointF(c->x + 7, c->y + (m.ascent() - m.descent()) / 2.0), font, c->place->Name);
    // The white halo is stroked first and the dark fill drawn over it, so the name stays readable
    // over any background.
    painter.strokePath(text, halo);
    painter.fillPath(text, QColor(25, 25, 25));
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(c->place->Capital ? QColor(200, 20, 20) : QColor(25, 25, 25));
    painter.drawEllipse(QPointF(c->x, c->y), 3.0, 3.0);
  }
}

}  // namespace tileserver

}  // namespace quorvane
