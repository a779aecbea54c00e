/*
 * Builds the projects that the combine tests work on, then reads their outputs back. MakeProject
 * and MakeLinkedProject go through StartProject, which writes the project and list files as a job
 * would; tiles then come from one rendered tile service shared by the whole test program.
 * MakeGridProject writes its project file by hand and draws each tile with GDAL, so its tiles need
 * no service. The remaining helpers open results through GDAL, compare decoded pixels, look up
 * list-file edges, compute Web Mercator metres on their own, and capture shell output.
 */
#include "CombineFixture.h"

#include "TileArea.h"
#include "TileServerProcess.h"
#include "warp/GdalSupport.h"
#include "grid/GridKeys.h"
#include "grid/GridProjection.h"
#include "project/JobParams.h"
#include "project/NewJobFiles.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"

#include <cmath>
#include <cpl_conv.h>
#include <cstdio>
#include <gdal_priv.h>
#include <stdexcept>
#include <unistd.h>

using namespace quorvane;

std::string RenderedServiceBase() {
  // A function-local static, so the server process starts on the first call only, is shared by
  // every later caller, and lives until the program exits.
  static const std::unique_ptr<TileServerProcess> server = std::make_unique<TileServerProcess>();
  return server->baseUrl();
}

std::string TestProject::TilePath(int x, int y) const {
  return TileFileName(Names.TileFolder(), x, y);
}

std::string BlankPath() { return std::string(QV_BIN_DIR) + "/blankimg/blank.jpg"; }
CombineRequest Request(const TestProject& p, const std::string& out, OutputFormat f) {
  CombineRequest q;
  q.ProjectPath = p.Path;
  q.OutputPath = out;
  q.Format = f;
  q.BlankTilePath = BlankPath();
  return q;
}

std::string CombineProgram() { return std::string(QV_BIN_DIR) + "/combine"; }

namespace {

// The project and list files as a job writes them, and the empty tile folder.
TestProject StartProject(const std::string& folder, const std::string& name, TileRange r,
                         int zoom) {
  // The range becomes degrees and goes back through PrepareJob. The check below throws if the job
  // would choose other tiles, so tests can name tile coordinates and trust them.
  const TileArea area = AreaOfTiles(r.MinX, r.MaxX, r.MinY, r.MaxY, zoom);
  const JobFields fields{area.Left, area.Right, area.Top, area.Bottom,
                         std::to_string(zoom), "1", folder, name};
  const Result<PreparedJob> prep = PrepareJob(fields);
  if (!prep) throw std::runtime_error("project: " + prep.error().Message);
  const TileRange& got = prep->Range;
  if (got.MinX != r.MinX || got.MaxX != r.MaxX || got.MinY != r.MinY || got.MaxY != r.MaxY)
    throw std::runtime_error("project: the area does not give the tiles asked for");
  TestProject p;
  p.Names = DeriveNames(prep->SavePath, name);
  p.Path = p.Names.ProjectPath();
  p.Range = got;
  p.Zoom = zoom;
  // The files are written before the tile folder is made, and the folder starts empty.
  WriteNewJobFiles(p.Names, fields, *prep);
  CreateDir(p.Names.TileFolder());
  return p;
}

}  // namespace

TestProject MakeProject(const std::string& folder, const std::string& name, TileRange r,
                        int zoom, const std::vector<TilePlace>& missing,
                        const std::vector<TilePlace>& blank) {
  TestProject p = StartProject(folder, name, r, zoom);
  const auto client = CreateTileClient(ProxySettings{});
  const std::string base = RenderedServiceBase();
  for (int x = r.MinX; x <= r.MaxX; ++x)
    for (int y = r.MinY; y <= r.MaxY; ++y)
      if (FetchTile(*client, {{-1, x, y}, base + TileKey({zoom, x, y}), TileKey({zoom, x, y}), p.Names.TileFolder(), 1},
                    EventFn{}) != FetchOutcome::Saved)
        throw std::runtime_error("project: tile not fetched");
  // Missing and blank places are applied only after every tile has been fetched. A place listed in
  // both ends up holding the blank picture.
  for (const auto& t : missing) unlink(p.TilePath(t.X, t.Y).c_str());
  for (const auto& t : blank) WriteWholeFile(p.TilePath(t.X, t.Y), ReadWholeFile(BlankPath()));
  return p;
}

TestProject MakeLinkedProject(const std::string& folder, const std::string& name, TileRange r,
                              int zoom) {
  TestProject p = StartProject(folder, name, r, zoom);
  const auto client = CreateTileClient(ProxySettings{});
  // Only the (MinX, MaxY) place is fetched. For the 128 by 128 range in the runner tests, that is
  // one request instead of 16384.
  if (FetchTile(*client, {{-1, r.MinX, r.MaxY}, RenderedServiceBase() + TileKey({zoom, r.MinX, r.MaxY}), TileKey({zoom, r.MinX, r.MaxY}), p.Names.TileFolder(), 1},
                EventFn{}) != FetchOutcome::Saved)
    throw std::runtime_error("project: tile not fetched");
  const std::string first = p.TilePath(r.MinX, r.MaxY);
  // Every place except the fetched one becomes a hard link to that file. link fails if the name
  // already exists, and that failure throws.
  for (int x = r.MinX; x <= r.MaxX; ++x)
    for (int y = r.MinY; y <= r.MaxY; ++y)
      if ((x != r.MinX || y != r.MaxY) && link(first.c_str(), p.TilePath(x, y).c_str()) != 0)
        throw std::runtime_error("project: cannot link " + p.TilePath(x, y));
  return p;
}

// x % 5 picks one of five steps of 45, so x = 7 gives R = 40 + 2 * 45 = 130. Places five apart
// share a colour. B is 30 inside the north-west quarter and 220 elsewhere.
Rgb GridTileColour(int x, int y, bool northWestQuarter) {
  // Far enough apart that JPEG's noise never makes one place look like another.
  return {40 + (x % 5) * 45, 40 + (y % 5) * 45, northWestQuarter ? 30 : 220};
}

namespace {

// The area fields of a project whose tiles are range: the degrees around the range's edges
// (points along each, since a projected grid's edges curve in degrees), as a project made
// from a rectangle holds them.
std::string AreaAround(const TileMatrixSet& grid, int level, const TileRange& range) {
  const GridBox sw = grid.TileBox({level, range.MinX, range.MinY});
  const GridBox ne = grid.TileBox({level, range.MaxX, range.MaxY});
  auto projection = GridProjection::Make(grid.Crs);
  if (!projection) throw std::runtime_error("grid project: " + projection.error().Message);
  // The sentinels are replaced by the first projected point, since each of the four is compared
  // with every point.
  double west = 1e9, east = -1e9, south = 1e9, north = -1e9;
  constexpr int kSteps = 32;
  // With kSteps = 32, i runs from 0 to 32, giving 33 points on each of the four edges, 132 in all.
  // That catches edges that bow between the corners.
  for (int i = 0; i <= kSteps; ++i) {
    const double fx = sw.MinX + (ne.MaxX - sw.MinX) * i / kSteps;
    const double fy = sw.MinY + (ne.MaxY - sw.MinY) * i / kSteps;
    for (const GridPoint& g : {GridPoint{fx, sw.MinY}, GridPoint{fx, ne.MaxY}, GridPoint{sw.MinX, fy},
                               GridPoint{ne.MaxX, fy}}) {
      LonLatPoint p;
      if (!(*projection)->ToLonLat(g, p)) throw std::runtime_error("grid project: a corner PROJ cannot carry");
      west = std::min(west, p.Lon);
      east = std::max(east, p.Lon);
      south = std::min(south, p.Lat);
      north = std::max(north, p.Lat);
    }
  }
  char text[256];
  std::snprintf(text, sizeof text,
                "[AREA]\r\nLeftLongitude=%.9f\r\nRightLongitude=%.9f\r\nTopLatitude=%.9f\r\nBottomLatitude=%.9f\r\n",
                west, east, north, south);
  return text;
}

}  // namespace

TestProject MakeGridProject(const std::string& folder, const std::string& name,
                            const TileMatrixSet& grid, int level, TileRange range, int side) {
  TestProject p;
  // A slash is added only when the folder lacks one, so "a" and "a/" give the same names.
  p.Names = DeriveNames(!folder.empty() && folder.back() == '/' ? folder : folder + "/", name);
  p.Path = p.Names.ProjectPath();
  p.Range = range;
  p.Zoom = level;
  std::string text = "[Zoom]\r\nZoom=" + std::to_string(level) + "\r\n[XY]\r\nMinX=" +
                     std::to_string(range.MinX) + "\r\nMinY=" + std::to_string(range.MinY) +
                     "\r\nMaxX=" + std::to_string(range.MaxX) + "\r\nMaxY=" +
                     std::to_string(range.MaxY) +
                     "\r\n" + AreaAround(grid, level, range) +
                     "[SOURCE]\r\nAddress=http://127.0.0.1:9/{z}/{x}/{y}.jpg\r\nFormat=jpg\r\n";
  // The grid's keys come after Format and so fall inside [SOURCE], where the header says the grid
  // is named.
  for (const auto& [key, value] : GridKeys(grid)) text += key + "=" + value + "\r\n";
  WriteWholeFile(p.Path, text);
  CreateDir(p.Names.TileFolder());
  InitGdal();
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  GDALDriver* jpeg = GetGDALDriverManager()->GetDriverByName("JPEG");
  for (int x = range.MinX; x <= range.MaxX; ++x)
    for (int y = range.MinY; y <= range.MaxY; ++y) {
      // Pixel-interleaved RGB: the byte for row r, column c, band k sits at (r * side + c) * 3 +
      // k.
      std::vector<uint8_t> rgb(size_t(side) * side * 3);
      for (int row = 0; row < side; ++row)
        for (int col = 0; col < side; ++col) {
          // Rows count from the top of the picture. With side = 256, rows 0..127 and columns
          // 0..127 form the marked quarter.
          const Rgb c = GridTileColour(x, y, row < side / 2 && col < side / 2);
          uint8_t* px = &rgb[(size_t(row) * side + col) * 3];
          px[0] = uint8_t(c.R);
          px[1] = uint8_t(c.G);
          px[2] = uint8_t(c.B);
        }
      std::unique_ptr<GDALDataset> src(mem->Create("", side, side, 3, GDT_Byte, nullptr));
      int bands[3] = {1, 2, 3};
      // Pixel spacing 3, line spacing side * 3 and band spacing 1 match the interleaved buffer
      // filled above.
      if (src->RasterIO(GF_Write, 0, 0, side, side, rgb.data(), side, side, GDT_Byte, 3, bands,
                        3, GSpacing(side) * 3, 1, nullptr) != CE_None)
        throw std::runtime_error("grid tile: cannot fill");
      const char* const options[] = {"QUALITY=95", nullptr};
      // With PAM off, GDAL writes no .aux.xml beside the tile, which would otherwise sit in the
      // tile folder. The option is cleared right after, so later GDAL work on this thread is
      // unaffected.
      CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", "NO");
      GDALDataset* out = jpeg->CreateCopy(p.TilePath(x, y).c_str(), src.get(), FALSE,
                                          const_cast<char**>(options), nullptr, nullptr);
      CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr);
      if (!out) throw std::runtime_error("grid tile: cannot write " + p.TilePath(x, y));
      // Closing the copy is what completes the JPEG on disk.
      GDALClose(out);
    }
  return p;
}

ListEdges EdgesFromList(const std::string& listPath, int x, int y) {
  const std::string name = std::to_string(x) + "_" + std::to_string(y) + ".jpg: ";
  for (const auto& line : SplitLines(ReadWholeFile(listPath)))
    if (line.rfind(name, 0) == 0) {
      ListEdges e{};
      if (std::sscanf(line.c_str() + name.size(), "%lf %lf %lf %lf", &e.West, &e.East, &e.North,
                      &e.South) == 4)
        return e;
    }
  throw std::runtime_error("no line for " + name + " in " + listPath);
}

// Spherical Mercator on the 6378137 m radius: longitude 180 gives about 20037508.34 m, and
// latitude 0 gives 0 from log(tan(pi/4)).
double MetresX(double longitude) { return 6378137.0 * longitude * M_PI / 180.0; }
double MetresY(double latitude) {
  return 6378137.0 * std::log(std::tan(M_PI / 4 + latitude * M_PI / 180.0 / 2));
}

GdalFile::GdalFile(const std::string& path) {
  InitGdal();
  // ds stays null when the file cannot be opened. Callers check it, as DecodedTile does.
  ds = GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY);
}

GdalFile::~GdalFile() {
  if (ds) GDALClose(ds);
}

std::vector<uint8_t> ReadRgb(GDALDataset* ds, int x, int y, int w, int h) {
  std::vector<uint8_t> out(size_t(w) * h * 3);
  int map[3] = {1, 2, 3};
  // Bands 1 to 3 are read into the same interleaved layout that MakeGridProject writes, so the two
  // can be compared byte for byte.
  if (ds->RasterIO(GF_Read, x, y, w, h, out.data(), w, h, GDT_Byte, 3, map, 3, GSpacing(w) * 3,
                   1, nullptr) != CE_None)
    throw std::runtime_error("cannot read pixels");
  return out;
}

std::vector<uint8_t> ReadMask(GDALDataset* ds, int x, int y, int w, int h) {
  std::vector<uint8_t> out(size_t(w) * h);
  // The mask comes from band 1's mask band, one byte per pixel, row after row.
  if (ds->GetRasterBand(1)->GetMaskBand()->RasterIO(GF_Read, x, y, w, h, out.data(), w, h,
                                                    GDT_Byte, 1, GSpacing(w), nullptr) != CE_None)
    throw std::runtime_error("cannot read the mask");
  return out;
}

std::vector<uint8_t> DecodedTile(const std::string& path) {
  GdalFile f(path);
  if (!f.ds) throw std::runtime_error("cannot open " + path);
  return ReadRgb(f.ds, 0, 0, f.ds->GetRasterXSize(), f.ds->GetRasterYSize());
}

double MeanAbsDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Any size difference or an empty input returns 1e9, so a tolerance check fails. For {10, 20}
  // against {13, 16} the result is (3 + 4) / 2 = 3.5.
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / double(a.size());
}

std::vector<std::string> Entries(const std::string& folder) { return FolderEntries(folder); }

std::string CommandOutput(const std::string& command) {
  std::string out;
  // Stderr is merged into the captured text. A failed popen yields an empty string, and the
  // command's exit status is not returned.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}
