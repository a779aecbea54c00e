/*
 * Builds the fixtures for the other-grid tests: a small UTM tile grid, tile corners worked out
 * independently through GDAL into the map's normalized Web Mercator space, JPEG tile pictures,
 * project files on disk and a shown MapScene with its widget. UtmTileOnMap and Crs84TileOnMap feed
 * OnMapByGdal, and WriteGridProject uses their outlines to size the project's bounds.
 * OtherGridView owns the scene and widget; Settle waits for loading to finish before Grab takes a
 * picture.
 */
#include "OtherGridFixture.h"

#include "AreaDraw.h"
#include "ViewerImages.h"
#include "project/KeptSource.h"
#include "project/ProjectFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <QBuffer>
#include <QString>
#include <QTest>
#include <filesystem>

#include <cmath>
#include <memory>
#include <stdexcept>

using namespace quorvane;

namespace {

// Grid origin (west, north) and width of the covered square, in UTM metres.
constexpr double kLeft = 300000, kTop = 5400000, kExtent = 102400;
// Half the Web Mercator world, in metres.
constexpr double kHalfWorld = 20037508.342789244;

}  // namespace

TileMatrixSet UtmTestGrid() {
  TileMatrixSet grid;
  grid.Id = "UTM51N-test";
  grid.Crs = "EPSG:32651";
  for (int i = 0; i <= kUtmTestLevel; ++i) {
    TileMatrix m;
    m.Id = std::to_string(i);
    m.CellSize = 2048.0 / double(1 << i);
    m.Left = kLeft;
    m.Top = kTop;
    m.TileWidth = m.TileHeight = 512;
    // CellSize halves each level, so at CellSize 1 a 512-pixel tile spans 512 m and 102400 / 512
    // gives 200 tiles a side; at level 0 one tile of 1048576 m covers it all.
    m.MatrixWidth = m.MatrixHeight = (long long)std::ceil(kExtent / (512 * m.CellSize));
    grid.Levels.push_back(m);
  }
  return grid;
}

namespace {

std::vector<QPointF> OnMapByGdal(int epsg, std::vector<double> xs, std::vector<double> ys) {
  OGRSpatialReference from, mercator;
  from.importFromEPSG(epsg);
  mercator.importFromEPSG(3857);
  // Without traditional GIS order, EPSG:4326 would take latitude first and the lon/lat arrays
  // would be swapped.
  from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  mercator.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> t(
      OGRCreateCoordinateTransformation(&from, &mercator));
  // Transform works in place, so xs and ys hold Mercator metres from here on.
  if (!t || !t->Transform(xs.size(), xs.data(), ys.data()))
    throw std::runtime_error("GDAL cannot transform");
  std::vector<QPointF> out;
  // Map to the unit square with y growing southward: x 0 gives 0.5, y +kHalfWorld gives 0.
  for (size_t i = 0; i < xs.size(); ++i)
    out.emplace_back((xs[i] + kHalfWorld) / (2 * kHalfWorld),
                     (kHalfWorld - ys[i]) / (2 * kHalfWorld));
  return out;
}

}  // namespace

std::vector<QPointF> Crs84TileOnMap(int level, int x, int y) {
  // Tiles are square in degrees, y counted from -90 upward; corners return clockwise from
  // north-west.
  const double span = 180.0 / double(1 << level);
  const double west = -180 + span * x, east = west + span, south = -90 + span * y,
               north = south + span;
  return OnMapByGdal(4326, {west, east, east, west}, {north, north, south, south});
}

std::vector<QPointF> UtmTileOnMap(int x, int y, int steps) {
  // 512 m tiles; rows from the south of the 200-row matrix, so from the top 199 - y.
  const double west = kLeft + 512.0 * x, east = west + 512;
  const double north = kTop - 512.0 * (199 - y), south = north - 512;
  const double corners[4][2] = {{west, north}, {east, north}, {east, south}, {west, south}};
  std::vector<double> xs, ys;
  for (int side = 0; side < 4; ++side) {
    const double* a = corners[side];
    const double* b = corners[(side + 1) % 4];
    // Each side contributes steps points, starting at its own corner, so the outline holds 4 *
    // steps points with index 0 the north-west corner and, for steps 1, index 2 the south-east.
    for (int i = 0; i < steps; ++i) {
      xs.push_back(a[0] + (b[0] - a[0]) * i / steps);
      ys.push_back(a[1] + (b[1] - a[1]) * i / steps);
    }
  }
  return OnMapByGdal(32651, xs, ys);
}

std::string GridTilePicture(int side, int x, int y) {
  QImage img(side, side, QImage::Format_RGB32);
  for (int row = 0; row < side; ++row)
    for (int col = 0; col < side; ++col)
      img.setPixel(col, row, qRgb((x * 37 + col / 8) % 256, (y * 59 + row / 8) % 256, (x + y) * 23 % 256));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "JPEG", 90);
  return bytes.toStdString();
}

OtherGridView::OtherGridView(const AppSettings* settings, MapScene::Options options, int side)
    : blank(BlankBytes()) {
  WriteWholeFile(dir.file("blank.jpg"), blank);
  AppSettings closed;
  closed.SV = "http://127.0.0.1:9/{z}/{x}/{y}.png";
  scene = std::make_unique<MapScene>(settings ? *settings : closed, dir.file("blank.jpg"), options);
  widget = std::make_unique<MapWidget>(*scene);
  // Any scene change repaints the widget; the destructor clears this before destroying the widget
  // it captures.
  scene->onChanged = [this] { widget->update(); };
  widget->resize(side, side);
  widget->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
}

OtherGridView::~OtherGridView() {
  scene->onChanged = nullptr;
  // The widget is built on the scene, so it goes first.
  widget.reset();
  scene.reset();
}

void OtherGridView::Settle(int ms) {
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return scene->PendingLoads() == 0 && scene->Frame().Loading == 0; }, ms));
}

QImage OtherGridView::Grab() {
  // RGB32 makes grabbed pixels comparable with QRgb values from other images.
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QPolygonF OtherGridView::OnScreen(const std::vector<QPointF>& normalized) const {
  QPolygonF p;
  for (const QPointF& n : normalized) p << scene->View().ScreenOf(n);
  return p;
}

std::string WriteGridProject(const std::string& folder, const TileMatrixSet& grid, int level,
                             const TileRange& r,
                             const std::map<std::pair<int, int>, std::string>& files,
                             const TileOnMap& onMap) {
  double west = HUGE_VAL, east = -HUGE_VAL, south = HUGE_VAL, north = -HUGE_VAL;
  // Bounds come from the four corner tiles' outlines only, widened by 0.001 degree and written
  // west, east, north, south.
  for (const auto& [x, y] :
       {std::pair{r.MinX, r.MinY}, {r.MinX, r.MaxY}, {r.MaxX, r.MinY}, {r.MaxX, r.MaxY}})
    for (const QPointF& n : onMap(x, y)) {
      const LonLat p = LonLatOf(n);
      west = std::min(west, p.Lon), east = std::max(east, p.Lon);
      south = std::min(south, p.Lat), north = std::max(north, p.Lat);
    }
  const auto text = [](double v) { return QString::number(v, 'f', 6).toStdString(); };
  KeptSource source;
  source.Address = "http://127.0.0.1:9/grid/{z}/{x}/{y}.jpg";
  source.Grid = grid;
  const std::string path = folder + "P.vexa";
  WriteNewProjectFile(path,
                      {text(west - 0.001), text(east + 0.001), text(north + 0.001),
                       text(south - 0.001), std::to_string(level), "1", folder, "P.vexa"},
                      level, r, 1, &source);
  std::filesystem::create_directories(folder + "P");
  for (const auto& [xy, bytes] : files)
    WriteWholeFile(TileFileName(folder + "P/", xy.first, xy.second), bytes);
  return path;
}

std::string WriteUtmProject(const std::string& folder, const TileRange& r,
                            const std::map<std::pair<int, int>, std::string>& files) {
  return WriteGridProject(folder, UtmTestGrid(), kUtmTestLevel, r, files,
                          [](int x, int y) { return UtmTileOnMap(x, y, 1); });
}
