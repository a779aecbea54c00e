#include "AreaDraw.h"
#include "AreaPick.h"
#include "MapScene.h"
#include "MapWidget.h"
#include "OtherGridFixture.h"
#include "ScriptedPeer.h"
#include "StatusTexts.h"
#include "ViewerImages.h"
#include "WarpedTiles.h"

#include "grid/GridProjection.h"
#include "tiles/TileGrid.h"
#include "warp/GridWarper.h"
#include "warp/WarpLevels.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

using namespace quorvane;

namespace {

// A colour of its own for every tile, far from its neighbours'.
QRgb TileColour(long long x, long long y) {
  return qRgb(int(30 + (x * 53) % 190), int(30 + (y * 97) % 190),
              int(30 + ((x + 2 * y) * 31) % 190));
}

std::string SolidPng(QRgb colour, int side) {
  QImage img(side, side, QImage::Format_RGB32);
  img.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return bytes.toStdString();
}

bool Near(QRgb a, QRgb b, int tolerance = 2) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// GridWarper's own warp of a map tile from the level's tiles (bytesAt: "" for none).
PixelBuffer WarpOf(const TileMatrixSet& grid, int level, const Tile& tile,
                   const std::function<std::string(long long, long long)>& bytesAt) {
  Result<std::unique_ptr<GridWarper>> warper = GridWarper::Make(grid);
  EXPECT_TRUE(warper);
  PixelBuffer out;
  const Result<WarpOutcome> done = (*warper)->Warp(
      level, WebMercatorTileTarget(tile), Resampling::Bilinear,
      [&](long long x, long long y) { return DecodeSourceTile(grid, level, bytesAt(x, y)); }, out);
  EXPECT_TRUE(done) << done.error().Message;
  return out;
}

// Pixels of the shown picture (premultiplied as drawn) that differ from the warp's.
long long DifferingPixels(const QImage& shown, PixelBuffer& warp) {
  if (shown.width() != warp.Width() || shown.height() != warp.Height()) return -1;
  const bool opaque = shown.format() == QImage::Format_RGB32;
  EXPECT_TRUE(opaque || shown.format() == QImage::Format_ARGB32_Premultiplied);
  const Pixels p = warp.View();
  long long n = 0;
  for (int y = 0; y < warp.Height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
    for (int x = 0; x < warp.Width(); ++x) {
      const uint8_t* c = p.Rgb + size_t(y) * p.RgbStride + 3 * size_t(x);
      const int a = p.Alpha[size_t(y) * p.AlphaStride + x];
      const QRgb expected = qPremultiply(qRgba(c[0], c[1], c[2], a));
      if (opaque ? (a != 255 || line[x] != expected) : line[x] != expected) ++n;
    }
  }
  return n;
}

// The map tile (rows from the south) a whole picture of the frame is drawn on.
std::optional<Tile> TileOf(const ViewGeometry& view, const SceneFrame::Picture& pic) {
  if (pic.Source != QRectF(pic.Image.rect()) || pic.Target.size() != pic.Source.size())
    return std::nullopt;
  const int z = view.Zoom();
  const double n = std::ldexp(1.0, z);
  const QPointF c = view.Normalized(pic.Target.center());
  return Tile{z, WrapColumn(int(std::floor(c.x() * n)), z),
              int(n) - 1 - int(std::floor(c.y() * n))};
}

// The colour of the frame's pictures at a screen point; nothing where none is drawn.
std::optional<QRgb> PictureAt(const std::vector<SceneFrame::Picture>& pictures, QPointF p,
                              int* alpha = nullptr) {
  for (const SceneFrame::Picture& pic : pictures)
    if (pic.Target.contains(p) && pic.Source == QRectF(pic.Image.rect()) &&
        pic.Target.size() == pic.Source.size()) {
      const QPoint at(int(std::floor(p.x() - pic.Target.left())),
                      int(std::floor(p.y() - pic.Target.top())));
      const QRgb c = pic.Image.pixel(std::min(at.x(), pic.Image.width() - 1),
                                     std::min(at.y(), pic.Image.height() - 1));
      if (alpha) *alpha = qAlpha(c);
      return c;
    }
  return std::nullopt;
}

// A point of a tile's quadrilateral on the map (corners from the north-west, clockwise) at
// fractions fx eastwards and fy southwards.
QPointF InTile(const QPolygonF& corners, double fx, double fy) {
  const QPointF north = corners[0] + (corners[1] - corners[0]) * fx;
  const QPointF south = corners[3] + (corners[2] - corners[3]) * fx;
  return north + (south - north) * fy;
}

// Places inside a tile to look at: its middle and near the middle of each edge.
constexpr double kPlaces[][2] = {{0.5, 0.5}, {0.5, 0.05}, {0.95, 0.5}, {0.5, 0.95}, {0.05, 0.5}};

// A tile server on 127.0.0.1 for a grid: /g/{z}/{x}/{y}.png with {y} from the top of the
// level's matrix, each tile a picture of its own colour (by its row from the south), some
// not found. It counts every request.
struct GridServer {
  TileMatrixSet grid;
  std::function<bool(long long, long long)> missing;
  std::mutex m;
  std::multiset<std::string> asked;
  std::map<std::pair<QRgb, int>, std::string> pictures;
  std::unique_ptr<ScriptedPeer> peer;

  GridServer(TileMatrixSet g, std::function<bool(long long, long long)> notFound)
      : grid(std::move(g)), missing(std::move(notFound)) {
    peer = std::make_unique<ScriptedPeer>([this](PeerConnection& c) {
      const std::string head = c.ReadRequest();
      if (head.empty()) return;
      int z = -1;
      long long x = -1, top = -1;
      const bool parsed = std::sscanf(head.c_str(), "GET /g/%d/%lld/%lld.png", &z, &x, &top) == 3;
      std::string body;
      std::string status = "404 Not Found";
      if (parsed && grid.HasLevel(z)) {
        {
          std::lock_guard lock(m);
          asked.insert(std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(top));
        }
        const long long y = grid.Level(z).MatrixHeight - 1 - top;
        body = BytesOf(z, x, y);
        if (!body.empty()) status = "200 OK";
      }
      c.Send("HTTP/1.1 " + status + "\r\nContent-Type: image/png\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    });
  }
  std::string Address() const { return peer->Url("/g/{z}/{x}/{y}.png"); }
  std::string BytesOf(int level, long long x, long long y) {
    if (missing(x, y)) return {};
    // Made once a colour and size.
    const std::pair<QRgb, int> key{TileColour(x, y), grid.Level(level).TileWidth};
    std::lock_guard lock(m);
    auto it = pictures.find(key);
    if (it == pictures.end()) it = pictures.emplace(key, SolidPng(key.first, key.second)).first;
    return it->second;
  }
  std::multiset<std::string> Asked() {
    std::lock_guard lock(m);
    return asked;
  }
  AppSettings Settings() const {
    AppSettings s;
    s.SV = Address();
    s.Grid = grid;
    return s;
  }
};

// How long a map of served tiles may take to come, at most.
constexpr int kServedSettleMs = 180000;

// Every path asked for once, none twice.
void ExpectEachAskedOnce(const std::multiset<std::string>& asked, const char* name) {
  for (const std::string& path : std::set<std::string>(asked.begin(), asked.end()))
    EXPECT_EQ(asked.count(path), 1u) << name << ": " << path;
}

TEST(ViewerWarped, AProjectOfAnotherGridShowsGridWarpersPicturesWhereGdalPlacesItsTiles) {
  const struct {
    const char* name;
    TileMatrixSet grid;
    int level, x, y;  // the project's south-west tile of three by three
    TileOnMap onMap;
    int zoom;  // of the map: every tile at least partly in view
  } cases[] = {
      {"UTM zone 51N, 512 m tiles", UtmTestGrid(), kUtmTestLevel, 20, 100,
       [](int x, int y) { return UtmTileOnMap(x, y, 1); }, 16},
      {"WorldCRS84Quad level 10", *WellKnownGrid("WorldCRS84Quad"), 10, 300, 700,
       [](int x, int y) { return Crs84TileOnMap(10, x, y); }, 11},
  };
  for (const auto& c : cases) {
    OtherGridView v;
    const int side = c.grid.Level(c.level).TileWidth;
    // The middle tile missing, the south-east one blank, the rest pictures of their colour.
    std::map<std::pair<int, int>, std::string> files;
    for (int x = c.x; x < c.x + 3; ++x)
      for (int y = c.y; y < c.y + 3; ++y)
        if (!(x == c.x + 1 && y == c.y + 1))
          files[{x, y}] = x == c.x + 2 && y == c.y ? v.blank : SolidPng(TileColour(x, y), side);
    const std::string path = WriteGridProject(v.dir.path(), c.grid, c.level,
                                              {c.x, c.x + 2, c.y, c.y + 2}, files, c.onMap);
    ASSERT_TRUE(v.scene->OpenProject(path)) << c.name;
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.scene->TileStates()->ScanComplete(); }, 30000));
    const QPointF middle = (c.onMap(c.x + 1, c.y + 1)[0] + c.onMap(c.x + 1, c.y + 1)[2]) / 2;
    v.scene->CenterOn(middle.x(), middle.y(), c.zoom);
    v.Settle();
    const SceneFrame f = v.scene->Frame();

    // Each map tile shown is GridWarper's warp of the project's files, pixel for pixel.
    const auto bytesAt = [&](long long x, long long y) {
      const auto it = files.find({int(x), int(y)});
      return it == files.end() || it->second == v.blank ? std::string() : it->second;
    };
    int compared = 0;
    for (const SceneFrame::Picture& pic : f.Overlay) {
      const std::optional<Tile> tile = TileOf(v.scene->View(), pic);
      if (!tile) continue;
      PixelBuffer expected = WarpOf(c.grid, c.level, *tile, bytesAt);
      EXPECT_EQ(DifferingPixels(pic.Image, expected), 0)
          << c.name << " " << tile->Zoom << "/" << tile->X << "/" << tile->Y;
      ++compared;
    }
    EXPECT_GE(compared, 2) << c.name;

    // Where GDAL puts each tile of the project, its colour; nothing of the missing and blank.
    for (int x = c.x; x < c.x + 3; ++x)
      for (int y = c.y; y < c.y + 3; ++y) {
        const QPolygonF corners = v.OnScreen(c.onMap(x, y));
        const bool picture = !bytesAt(x, y).empty();
        int looked = 0;
        for (const auto& place : kPlaces) {
          const QPointF at = InTile(corners, place[0], place[1]);
          if (!QRectF(0, 0, 900, 900).contains(at)) continue;
          ++looked;
          int alpha = -1;
          const std::optional<QRgb> shown = PictureAt(f.Overlay, at, &alpha);
          if (picture) {
            ASSERT_TRUE(shown) << c.name << " " << x << "_" << y;
            EXPECT_EQ(alpha, 255) << c.name << " " << x << "_" << y;
            EXPECT_TRUE(Near(*shown, TileColour(x, y)))
                << c.name << " " << x << "_" << y << " at " << place[0] << "," << place[1] << ": "
                << std::hex << *shown << " not " << TileColour(x, y);
          } else {
            EXPECT_TRUE(!shown || alpha == 0) << c.name << " " << x << "_" << y;
          }
        }
        EXPECT_GE(looked, 1) << c.name << " " << x << "_" << y;
      }
    // The states are laid over the pictures as before.
    EXPECT_FALSE(f.GridCells.empty()) << c.name;
    EXPECT_EQ(v.scene->TileStates()->Counts().Tally.Stored, 7) << c.name;
  }
}

TEST(ViewerWarped, ASourceOfAnotherGridIsFetchedOnceATileAndWarpedAtItsLevelForTheZoom) {
  const TileMatrixSet crs84 = *WellKnownGrid("WorldCRS84Quad");
  const LonLat inUtm = LonLatOf(UtmTileOnMap(60, 60, 1)[0]);
  const struct {
    const char* name;
    TileMatrixSet grid;
    QPointF centre;  // longitude, latitude
    int zoom;
    bool placesKnown;  // the grid's tiles are degree boxes: where they lie is checked too
  } cases[] = {
      {"WorldCRS84Quad at zoom 7", crs84, {121.5, 25.0}, 7, true},
      {"WorldCRS84Quad at zoom 12", crs84, {2.35, 48.85}, 12, true},
      {"UTM zone 51N at zoom 15", UtmTestGrid(), {inUtm.Lon, inUtm.Lat}, 15, false},
  };
  for (const auto& c : cases) {
    GridServer server(c.grid, [](long long x, long long y) { return (x + y) % 7 == 0; });
    const AppSettings settings = server.Settings();
    OtherGridView v(&settings);
    ASSERT_EQ(v.scene->SourceGrid(), c.grid);
    // What the first view (the whole world) asked for, before the view moves.
    v.Settle(kServedSettleMs);
    const std::multiset<std::string> first = server.Asked();
    const QPointF n = NormalizedOf({c.centre.x(), c.centre.y()});
    v.scene->CenterOn(n.x(), n.y(), c.zoom);
    v.Settle(kServedSettleMs);
    const SceneFrame f = v.scene->Frame();
    const std::multiset<std::string> asked = server.Asked();
    ASSERT_GT(asked.size(), first.size()) << c.name;
    // Neighbouring map tiles share the source tiles: each was fetched once.
    ExpectEachAskedOnce(asked, c.name);
    EXPECT_EQ(MessageText(*v.scene).toStdString(), "") << c.name;

    // Each map tile drawn is GridWarper's warp at the level GridLevelFor gives at its middle.
    Result<std::unique_ptr<GridProjection>> madeProjection = GridProjection::Make(c.grid.Crs);
    ASSERT_TRUE(madeProjection);
    const std::unique_ptr<GridProjection> projection = std::move(*madeProjection);
    int compared = 0;
    std::set<int> levels;
    for (const SceneFrame::Picture& pic : f.Images) {
      const std::optional<Tile> tile = TileOf(v.scene->View(), pic);
      if (!tile) continue;
      const LonLatPoint middle{double(TileXToLongitude(tile->X + 0.5, tile->Zoom)),
                               double(TileYToLatitude(tile->Y + 0.5, tile->Zoom))};
      const int level = GridLevelFor(*projection, c.grid, tile->Zoom, middle);
      levels.insert(level);
      PixelBuffer expected = WarpOf(c.grid, level, *tile, [&](long long x, long long y) {
        return server.BytesOf(level, x, y);
      });
      EXPECT_EQ(DifferingPixels(pic.Image, expected), 0)
          << c.name << " " << tile->Zoom << "/" << tile->X << "/" << tile->Y;
      ++compared;
    }
    EXPECT_GE(compared, 9) << c.name;
    ASSERT_EQ(levels.size(), 1u) << c.name;
    const int level = *levels.begin();
    // Only tiles of that level were asked for there.
    for (const std::string& path : asked)
      if (!first.count(path)) {
        EXPECT_EQ(path.substr(0, path.find('/')), std::to_string(level)) << c.name << ": " << path;
      }

    if (c.placesKnown) {
      // The tile under the centre and its neighbours, where GDAL places them.
      const double span = 180.0 / std::ldexp(1.0, level);
      const long long cx = (long long)std::floor((c.centre.x() + 180) / span);
      const long long cy = (long long)std::floor((c.centre.y() + 90) / span);
      int checked = 0;
      for (long long x = cx - 1; x <= cx + 1; ++x)
        for (long long y = cy - 1; y <= cy + 1; ++y) {
          const QPolygonF corners = v.OnScreen(Crs84TileOnMap(level, int(x), int(y)));
          for (const auto& place : kPlaces) {
            const QPointF at = InTile(corners, place[0], place[1]);
            if (!QRectF(0, 0, 900, 900).contains(at)) continue;
            int alpha = -1;
            const std::optional<QRgb> shown = PictureAt(f.Images, at, &alpha);
            ASSERT_TRUE(shown) << c.name;
            if ((x + y) % 7 == 0) {
              EXPECT_EQ(alpha, 0) << c.name << " " << x << "_" << y;
            } else {
              EXPECT_EQ(alpha, 255) << c.name << " " << x << "_" << y;
              EXPECT_TRUE(Near(*shown, TileColour(x, y)))
                  << c.name << " " << x << "_" << y << ": " << std::hex << *shown;
            }
            ++checked;
          }
        }
      EXPECT_GE(checked, 20) << c.name;
    }

    // Moving a little asks only for the tiles new in view.
    v.scene->PanBy(200, 0);
    v.Settle(kServedSettleMs);
    ExpectEachAskedOnce(server.Asked(), c.name);
  }
}

TEST(ViewerWarped, ZoomedFarOutAViewTileReadsNoMoreThanItsLimitOfSourceTiles) {
  // The 1 m level alone, 200 x 200 tiles of 512 pixels: far out, one map tile covers
  // hundreds of them.
  TileMatrixSet grid = UtmTestGrid();
  grid.Levels = {grid.Levels.back()};
  GridServer server(grid, [](long long, long long) { return false; });
  const AppSettings settings = server.Settings();
  // A small map: the few hundred tiles of a view zoomed out take their time.
  OtherGridView v(&settings, {}, 512);
  Result<std::unique_ptr<GridWarper>> madeWarper = GridWarper::Make(grid);
  ASSERT_TRUE(madeWarper);
  const std::unique_ptr<GridWarper> warper = std::move(*madeWarper);
  // The middle of the grid.
  const std::vector<QPointF> middle = UtmTileOnMap(100, 100, 1);
  const struct {
    int zoom;
    bool drawn;
  } cases[] = {{8, false}, {12, false}, {14, true}};
  std::multiset<std::string> before;
  for (const auto& c : cases) {
    v.scene->CenterOn(middle[0].x(), middle[0].y(), c.zoom);
    v.Settle(kServedSettleMs);
    const std::multiset<std::string> asked = server.Asked();
    ExpectEachAskedOnce(asked, "far out");
    // What the view's tiles may read: the source tiles of those that need no more than the
    // limit.
    std::set<std::pair<long long, long long>> allowed;
    long long allowedTiles = 0;
    ForEachTile(v.scene->View().VisibleTiles(c.zoom, 1), [&](int x, int y) {
      const TileRange r = warper->SourceRange(0, WebMercatorTileTarget({c.zoom, x, y}));
      if (r.Count() == 0 || r.Count() > WarpedProvider::kMostSourceTiles) return;
      ++allowedTiles;
      ForEachTile(r, [&](int sx, int sy) { allowed.insert({sx, sy}); });
    });
    EXPECT_EQ(allowedTiles > 0, c.drawn) << c.zoom;
    long long fresh = 0;
    for (const std::string& path : asked) {
      if (before.count(path)) continue;
      ++fresh;
      long long x = 0, top = 0;
      ASSERT_EQ(std::sscanf(path.c_str(), "0/%lld/%lld", &x, &top), 2) << path;
      EXPECT_TRUE(allowed.count({x, 199 - top})) << c.zoom << ": " << path;
    }
    EXPECT_LE(fresh, allowedTiles * WarpedProvider::kMostSourceTiles) << c.zoom;
    const SceneFrame f = v.scene->Frame();
    if (c.drawn) {
      EXPECT_GT(fresh, 0) << c.zoom;
      EXPECT_FALSE(f.Images.empty()) << c.zoom;
      EXPECT_EQ(f.Notice, "") << c.zoom;
    } else {
      // Nothing asked, nothing drawn, nothing said to be missing or coming.
      EXPECT_EQ(fresh, 0) << c.zoom;
      EXPECT_TRUE(f.Images.empty() && f.Fills.empty()) << c.zoom;
      EXPECT_EQ(f.Loading, 0) << c.zoom;
      // The map says why it is empty.
      EXPECT_NE(f.Notice.find("放大才會顯示"), std::string::npos) << c.zoom << ": " << f.Notice;
    }
    before = asked;
  }
}

// Sends a mouse event to the map as a user's would come.
void Mouse(QWidget& map, QEvent::Type type, QPointF at, Qt::MouseButton button,
           Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent e(type, at, map.mapToGlobal(at), button, buttons, mods);
  QApplication::sendEvent(&map, &e);
}

TEST(ViewerWarped, PickingAndDrawingOnAWarpedSourceGiveTheDegreesOfWhatItShows) {
  const TileMatrixSet crs84 = *WellKnownGrid("WorldCRS84Quad");
  GridServer server(crs84, [](long long, long long) { return false; });
  const AppSettings settings = server.Settings();
  OtherGridView v(&settings);
  const QPointF n = NormalizedOf({121.5, 25.0});
  v.scene->CenterOn(n.x(), n.y(), 9);
  v.Settle(kServedSettleMs);
  const SceneFrame f = v.scene->Frame();
  // Level 9's tiles (0.3515625 degrees), about 134 pixels wide there: corners of tiles
  // around the centre, placed by GDAL, and the degrees they are at.
  const int level = 9;
  const double span = 180.0 / 512;
  const long long cx = (long long)std::floor((121.5 + 180) / span);
  const long long cy = (long long)std::floor((25.0 + 90) / span);
  const auto corner = [&](long long x, long long y) {  // the tile's north-west corner
    return v.scene->View().ScreenOf(Crs84TileOnMap(level, int(x), int(y))[0]);
  };
  const auto degrees = [&](long long x, long long y) {
    return LonLat{-180 + span * double(x), -90 + span * double(y + 1)};
  };
  // A pixel of the picture each side of a corner: the colours of the tiles that meet there.
  const QPointF a = corner(cx - 1, cy + 1), b = corner(cx + 1, cy - 1);
  ASSERT_TRUE(QRectF(20, 20, 860, 860).contains(a) && QRectF(20, 20, 860, 860).contains(b));
  EXPECT_TRUE(Near(PictureAt(f.Images, a + QPointF(5, 5)).value_or(0), TileColour(cx - 1, cy + 1)));
  EXPECT_TRUE(
      Near(PictureAt(f.Images, a + QPointF(-5, -5)).value_or(0), TileColour(cx - 2, cy + 2)));
  EXPECT_TRUE(Near(PictureAt(f.Images, b + QPointF(-5, -5)).value_or(0), TileColour(cx, cy)));

  // A rectangle picked from one corner to the other has the corners' degrees, to a pixel.
  const double pixel = 360.0 / std::ldexp(256.0, 9);
  std::optional<QRectF> picked;
  v.widget->onPicked = [&](std::optional<QRectF> r) { picked = r; };
  const QPointF from(std::round(a.x()), std::round(a.y())),
      to(std::round(b.x()), std::round(b.y()));
  Mouse(*v.widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton,
        Qt::ShiftModifier);
  Mouse(*v.widget, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  Mouse(*v.widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
  ASSERT_TRUE(picked);
  const AreaTexts texts = CoordinateTexts(*picked);
  const LonLat nw = degrees(cx - 1, cy + 1), se = degrees(cx + 1, cy - 1);
  EXPECT_NEAR(std::stod(texts.Left), nw.Lon, pixel);
  EXPECT_NEAR(std::stod(texts.Top), nw.Lat, pixel);
  EXPECT_NEAR(std::stod(texts.Right), se.Lon, pixel);
  EXPECT_NEAR(std::stod(texts.Bottom), se.Lat, pixel);

  // A triangle drawn on three corners has their degrees.
  v.widget->SetDrawMode(true);
  std::optional<AreaShape> drawn;
  v.widget->onPolygon = [&](const AreaShape& s) { drawn = s; };
  const std::vector<std::pair<long long, long long>> points{
      {cx - 1, cy + 1}, {cx + 1, cy + 1}, {cx, cy - 1}};
  for (size_t i = 0; i < points.size(); ++i) {
    const QPointF p = corner(points[i].first, points[i].second);
    const QPointF at(std::round(p.x()), std::round(p.y()));
    Mouse(*v.widget, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    if (i + 1 < points.size()) {
      Mouse(*v.widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    } else {
      Mouse(*v.widget, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
      Mouse(*v.widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }
  }
  ASSERT_TRUE(drawn);
  ASSERT_EQ(drawn->Parts.size(), 1u);
  const Ring& ring = drawn->Parts[0].Outer;
  for (const auto& [x, y] : points) {
    const LonLat want = degrees(x, y);
    EXPECT_TRUE(std::any_of(ring.begin(), ring.end(),
                            [&](const LonLat& p) {
                              return std::abs(p.Lon - want.Lon) <= pixel &&
                                     std::abs(p.Lat - want.Lat) <= pixel;
                            }))
        << want.Lon << "," << want.Lat;
  }
}

}  // namespace
