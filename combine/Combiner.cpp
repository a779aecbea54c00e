/*
 * Holds the table of output formats and the rules around it, expands and checks a combine request,
 * and performs the combine. The format helpers map between OutputFormat, display names, command
 * words, extensions and proposed file names. CheckRequest expands set files, loads one project or
 * several of the same map, checks every option against the format and the grid, measures the
 * output, and says whether a person must confirm first. Combine checks again with no one to
 * confirm, builds a WriteJob (over warped Web Mercator views when the grid needs them), calls the
 * format's writer on a temporary file, adds side files, and commits them together.
 */
#include "combine/Combiner.h"

#include "combine/CombineTexts.h"
#include "warp/GdalSupport.h"
#include "combine/Georef.h"
#include "combine/OutputFile.h"
#include "combine/OziMap.h"
#include "combine/TileDecode.h"
#include "combine/TileSelection.h"
#include "combine/TileStrip.h"
#include "combine/Writers.h"
#include "project/KeptSource.h"
#include "warp/WarpLevels.h"
#include "project/ProjectSet.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "platform/Texts.h"

#include <gdal.h>
#include <cpl_conv.h>
#include <ogr_spatialref.h>
#include <algorithm>
#include <cmath>
#include <strings.h>

namespace quorvane {

namespace {

// One row per format: the name shown to people, the word ParseFormat accepts, the file extension
// and the proposed-name suffix.
struct FormatInfo {
  OutputFormat format;
  const char* name;
  const char* word;
  const char* extension;
  // In proposed names, after the project's name: the formats that share an extension with
  // a more common one say which they are, so that two outputs never propose one name.
  const char* suffix;
};
// GeoTIFF and COG share .tif, the two KMZ formats share .kmz, and OsmAnd and RMaps share
// .sqlitedb. In each pair only the suffix tells them apart, and KnownFormatOfPath maps each shared
// extension to the format without a suffix.
const FormatInfo kFormatInfo[] = {
    {OutputFormat::GeoTiff, "GeoTIFF", "gtiff", ".tif", ""},
    {OutputFormat::Jpeg, "JPEG", "jpeg", ".jpg", ""},
    {OutputFormat::Png, "PNG", "png", ".png", ""},
    {OutputFormat::Mbtiles, "MBTiles", "mbtiles", ".mbtiles", ""},
    {OutputFormat::GeoPackage, "GeoPackage", "gpkg", ".gpkg", ""},
    {OutputFormat::Cog, "COG", "cog", ".tif", "_cog"},
    {OutputFormat::Kmz, "KMZ", "kmz", ".kmz", ""},
    {OutputFormat::KmzGarmin, "KMZ (Garmin)", "kmz-garmin", ".kmz", "_garmin"},
    {OutputFormat::OsmandSqlite, "OsmAnd SQLiteDB", "sqlitedb", ".sqlitedb", ""},
    {OutputFormat::RmapsSqlite, "RMaps SQLiteDB", "rmaps", ".sqlitedb", "_rmaps"},
    {OutputFormat::Pmtiles, "PMTiles", "pmtiles", ".pmtiles", ""},
};

// Linear lookup; a value not in the table falls back to GeoTIFF's row instead of failing.
const FormatInfo& InfoOf(OutputFormat f) {
  for (const FormatInfo& i : kFormatInfo)
    if (i.format == f) return i;
  return kFormatInfo[0];
}

}  // namespace

const char* FormatName(OutputFormat f) { return InfoOf(f).name; }

// Words are matched exactly and with case, e.g. gpkg but not GPKG.
std::optional<OutputFormat> ParseFormat(const std::string& word) {
  for (const FormatInfo& i : kFormatInfo)
    if (word == i.word) return i.format;
  return std::nullopt;
}

// Extensions are compared without case, so .TIF and .Tiff both read as GeoTIFF, and .jpeg and
// .tiff are accepted though never proposed. COG, Garmin KMZ and RMaps are never returned, because
// their extensions belong to other formats.
std::optional<OutputFormat> KnownFormatOfPath(const std::string& path) {
  const std::string ext = ExtractFileExt(path);
  const auto is = [&](const char* e) { return strcasecmp(ext.c_str(), e) == 0; };
  if (is(".tif") || is(".tiff")) return OutputFormat::GeoTiff;
  if (is(".jpg") || is(".jpeg")) return OutputFormat::Jpeg;
  if (is(".png")) return OutputFormat::Png;
  if (is(".mbtiles")) return OutputFormat::Mbtiles;
  if (is(".gpkg")) return OutputFormat::GeoPackage;
  if (is(".kmz")) return OutputFormat::Kmz;
  if (is(".sqlitedb")) return OutputFormat::OsmandSqlite;
  if (is(".pmtiles")) return OutputFormat::Pmtiles;
  return std::nullopt;
}

// An unknown or missing extension is taken as GeoTIFF.
OutputFormat FormatOfPath(const std::string& path) {
  return KnownFormatOfPath(path).value_or(OutputFormat::GeoTiff);
}

const char* FormatExtension(OutputFormat f) { return InfoOf(f).extension; }

// E.g. stem maps/area with RMaps gives maps/area_rmaps.sqlitedb.
std::string ProposedOutputName(const std::string& stem, OutputFormat f) {
  return stem + InfoOf(f).suffix + InfoOf(f).extension;
}

std::string OutputNameForFormat(const std::string& path, OutputFormat f) {
  // The longest ending of a proposed name that path has: "_cog.tif" before ".tif".
  size_t cut = std::string::npos, longest = 0;
  for (const FormatInfo& i : kFormatInfo) {
    const std::string ending = std::string(i.suffix) + i.extension;
    // An ending counts only when something other than a folder separator precedes it, so dir/.tif
    // is left alone. E.g. area_cog.tif matches the 8-character _cog.tif rather than .tif, and
    // becomes area.png for PNG.
    if (path.size() > ending.size() && ending.size() > longest &&
        path.compare(path.size() - ending.size(), ending.size(), ending) == 0 &&
        path[path.size() - ending.size() - 1] != '/') {
      longest = ending.size();
      cut = path.size() - ending.size();
    }
  }
  // Without a proposed ending the path is kept as typed.
  if (cut == std::string::npos) return path;
  return ProposedOutputName(path.substr(0, cut), f);
}

// GeoTIFF, JPEG, PNG and COG are single pictures; every other format is a tile set.
bool IsTileSet(OutputFormat f) {
  switch (f) {
    case OutputFormat::GeoTiff:
    case OutputFormat::Jpeg:
    case OutputFormat::Png:
    case OutputFormat::Cog: return false;
    default: return true;
  }
}

// The formats that take a minimum zoom, plus plain KMZ; Garmin KMZ is not among them.
bool TakesSeveralProjects(OutputFormat f) {
  return TakesMinZoom(f) || f == OutputFormat::Kmz;
}

// Lists the qualifying names in table order, with the translated comma between names and the
// translated or-word before the last.
std::string SeveralProjectFormatNames() {
  std::vector<std::string> names;
  for (const FormatInfo& i : kFormatInfo)
    if (TakesSeveralProjects(i.format)) names.push_back(i.name);
  // The list's words follow the interface's language; the names are the formats' own.
  const std::string comma = Tr("CombineTexts", "、"), lastOr = Tr("CombineTexts", " 或 ");
  std::string text;
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? lastOr : comma) + names[i];
  return text;
}

// Expands each set file in place into its listed projects and keeps the order of the given paths;
// other paths pass through unchecked. The first unreadable set stops it with that set's error.
Result<std::vector<std::string>> RequestProjects(const CombineRequest& q) {
  std::vector<std::string> given{q.ProjectPath}, paths;
  given.insert(given.end(), q.MoreProjects.begin(), q.MoreProjects.end());
  for (const std::string& path : given) {
    if (!IsSetFile(path)) {
      paths.push_back(path);
      continue;
    }
    Result<ProjectSet> set = ReadProjectSet(path);
    if (!set) return set.error();
    paths.insert(paths.end(), set->ProjectPaths.begin(), set->ProjectPaths.end());
  }
  return paths;
}

namespace {

// Several projects go into one tile set only when they are the same map: one source, one
// picture format, one tile side, each zoom once. Sorted by zoom, the highest first.
Result<std::vector<CombineProject>> LoadSameMap(const std::vector<std::string>& paths,
                                                const std::string& blankBytes,
                                                const std::atomic<bool>* cancel) {
  std::vector<CombineProject> projects;
  for (const std::string& path : paths) {
    Result<CombineProject> load = LoadCombineProject(path);
    if (!load) return load.error();
    projects.push_back(std::move(*load));
  }
  // std::sort may order equal zooms either way, but the loop below refuses any zoom seen twice.
  std::sort(projects.begin(), projects.end(),
            [](const CombineProject& a, const CombineProject& b) { return a.Zoom() > b.Zoom(); });
  // The top project's kept source is the reference; a project with none compares as an empty
  // address.
  const std::optional<KeptSource> first = ReadProjectSource(projects.front().Path);
  const int firstSide = ProbeTileSide(projects.front(), projects.front().Range(), blankBytes, cancel);
  for (size_t i = 1; i < projects.size(); ++i) {
    const CombineProject& p = projects[i];
    // After sorting, repeated zooms are neighbours, so comparing adjacent projects finds every
    // repeat.
    if (p.Zoom() == projects[i - 1].Zoom())
      return Problem{Tr("CombineTexts", texts::kSameZoomTwice)};
    const std::optional<KeptSource> source = ReadProjectSource(p.Path);
    const std::string address = source ? source->Address : "", firstAddress = first ? first->Address : "";
    if (address != firstAddress) return Problem{texts::OtherSource(p.Path, address, firstAddress)};
    if (!(p.Grid == projects.front().Grid))
      return Problem{texts::OtherGrid(p.Path, GridLabel(p.Grid), GridLabel(projects.front().Grid))};
    const std::string format = source ? source->Format : "", firstFormat = first ? first->Format : "";
    // Formats are compared only when both projects record one.
    if (!format.empty() && !firstFormat.empty() && format != firstFormat)
      return Problem{texts::OtherFormat(p.Path, format, firstFormat)};
    // What the files are, where a project file does not say.
    const int side = ProbeTileSide(p, p.Range(), blankBytes, cancel);
    if (side != firstSide) return Problem{texts::OtherTileSide(p.Path, side, firstSide)};
  }
  return projects;
}

}  // namespace

bool TakesMinZoom(OutputFormat f) {
  return f == OutputFormat::Mbtiles || f == OutputFormat::GeoPackage ||
         f == OutputFormat::OsmandSqlite || f == OutputFormat::RmapsSqlite ||
         f == OutputFormat::Pmtiles;
}

bool TakesOziMap(OutputFormat f) { return !IsTileSet(f); }

bool TakesAnyGrid(OutputFormat f) { return !IsTileSet(f) || f == OutputFormat::GeoPackage; }

// The tile sets other than GeoPackage; for a project on another grid these are the ones fed by the
// warp.
bool WarpsToWebMercator(OutputFormat f) { return IsTileSet(f) && f != OutputFormat::GeoPackage; }

namespace {

// Two levels of a grid in one GeoPackage tile matrix set: the same top-left corner (the
// set's), and when lower is made from upper, a cell twice as large over half the rows, so
// that a parent's row from the south is half its children's.
bool SameCorner(const TileMatrix& a, const TileMatrix& b) {
  // The tolerance scales with the corner's coordinates or a tile's span, whichever is larger, e.g.
  // corners near 2,000,000 allow about 0.002 units.
  const double tolerance = 1e-9 * std::max(std::abs(a.Left) + std::abs(a.Top), a.TileSpanX());
  return std::abs(a.Left - b.Left) <= tolerance && std::abs(a.Top - b.Top) <= tolerance;
}
bool HalvedFrom(const TileMatrix& lower, const TileMatrix& upper) {
  // E.g. an upper level with cell 10 and 512 rows needs a lower level with cell 20, 256 rows and
  // the same tile size.
  return std::abs(lower.CellSize - 2 * upper.CellSize) <= 1e-9 * lower.CellSize &&
         lower.TileWidth == upper.TileWidth && lower.TileHeight == upper.TileHeight &&
         upper.MatrixHeight == 2 * lower.MatrixHeight;
}

// What keeps a project of another grid than Web Mercator from the request's output: the
// format, the system, the tiles' shape, the .map, a GeoPackage's lower levels. "" for
// nothing.
std::string GridRefusal(const CombineRequest& q, const CheckedRequest& c) {
  const TileMatrixSet& grid = c.Project.Grid;
  const std::string label = GridLabel(grid);
  OGRSpatialReference srs;
  // A grid whose spatial reference cannot be built refuses every output.
  if (!GridSpatialRef(grid, srs)) return texts::GridCrsUnknown(label);
  const int zoom = c.Project.Zoom();
  const TileMatrix top = grid.Level(zoom);
  if (top.TileWidth != top.TileHeight) return texts::NonSquareTiles(label);
  if (q.OziMap && !OziCanSay(grid)) return texts::OziCannotSay(label);
  // Only a GeoPackage keeps the grid's own lower levels, so only it needs the level check below.
  if (q.Format != OutputFormat::GeoPackage) return "";
  // Goes down to the asked minimum zoom, else the lowest opened project, else the top zoom alone,
  // which skips the loop.
  const int lowest = q.MinZoom.value_or(c.Lower.empty() ? zoom : c.Lower.back().Zoom());
  for (int z = zoom - 1; z >= lowest; --z) {
    const TileMatrix level = grid.Level(z);
    const bool own = std::any_of(c.Lower.begin(), c.Lower.end(),
                                 [&](const CombineProject& p) { return p.Zoom() == z; });
    // Every level must share the top's corner, and a level with no project of its own is built
    // from the one above, so it must also halve it.
    if (!SameCorner(level, top) || (!own && !HalvedFrom(level, grid.Level(z + 1))))
      return texts::LevelsApart(z);
  }
  return "";
}

}  // namespace

// Returns a failure for anything that cannot be written, or a CheckedRequest whose Needs says
// whether a person must agree first. Checks that only compare fields come before the tile probe
// and the warp plan, which read files.
Result<CheckedRequest> CheckRequest(const CombineRequest& q, const std::atomic<bool>* cancel) {
  const Result<std::vector<std::string>> paths = RequestProjects(q);
  if (!paths) return paths.error();
  CheckedRequest c;
  // A tile set made from a set is called as the set is, not as its top project.
  if (IsSetFile(q.ProjectPath)) c.Name = ChangeFileExt(ExtractFileName(q.ProjectPath), "");
  c.BlankBytes = ReadSmallFile(q.BlankTilePath);
  // One path allows any format and a part; several require a format that takes them and a whole
  // request.
  if (paths->size() == 1) {
    Result<CombineProject> load = LoadCombineProject(paths->front());
    if (!load) return load.error();
    c.Project = std::move(*load);
  } else {
    if (!TakesSeveralProjects(q.Format)) return Problem{texts::OneProjectOnly(FormatName(q.Format))};
    if (q.Range) return Problem{Tr("CombineTexts", texts::kPartOfSeveral)};
    Result<std::vector<CombineProject>> projects = LoadSameMap(*paths, c.BlankBytes, cancel);
    if (!projects) return projects.error();
    c.Project = std::move(projects->front());
    c.Lower.assign(std::make_move_iterator(projects->begin() + 1),
                   std::make_move_iterator(projects->end()));
  }
  const CombineProject& p = c.Project;
  // Without a range the whole top project is used.
  c.Range = q.Range.value_or(p.Range());
  if (!Contains(p.Range(), c.Range)) return Problem{Tr("CombineTexts", texts::kOutsideProject)};
  if (q.Quality < 1 || q.Quality > 100) return Problem{Tr("CombineTexts", texts::kBadQuality)};
  if (q.OziMap && !TakesOziMap(q.Format))
    return Problem{Tr("CombineTexts", texts::kOziMapPicturesOnly)};
  if (q.Format == OutputFormat::Pmtiles && p.Zoom() > 31)
    return Problem{Tr("CombineTexts", texts::kPmtilesZoom)};
  const bool warp = !p.Grid.IsWebMercator() && WarpsToWebMercator(q.Format);
  // Levels must run upward within 0 and kHighestWarpLevel, e.g. 3 to 10 passes and 10 to 3 fails.
  if (q.Levels && (q.Levels->first < 0 || q.Levels->first > q.Levels->second ||
                   q.Levels->second > kHighestWarpLevel))
    return Problem{Tr("CombineTexts", texts::kBadLevels)};
  // Levels and a minimum zoom both set the bottom, so only one may be given.
  if (q.Levels && q.MinZoom) return Problem{Tr("CombineTexts", texts::kLevelsAndMinZoom)};
  if ((q.Levels || q.Resample) && !WarpsToWebMercator(q.Format))
    return Problem{Tr("CombineTexts", texts::kWarpOptionsTileSetsOnly)};
  // A Web Mercator project is copied as it is: nothing to resample, no other top level.
  if (p.Grid.IsWebMercator() && q.Resample)
    return Problem{Tr("CombineTexts", texts::kResamplingWebMercator)};
  // A Web Mercator project's levels may choose only the bottom; the top must be its own zoom.
  if (p.Grid.IsWebMercator() && q.Levels && q.Levels->second != p.Zoom())
    return Problem{texts::LevelsWebMercator(p.Zoom())};
  // When warping, the minimum zoom counts Web Mercator levels and may exceed the project's zoom.
  if (q.MinZoom && (*q.MinZoom < 0 || (!warp && *q.MinZoom > p.Zoom())))
    return Problem{Tr("CombineTexts", texts::kBadMinZoom)};
  if (!p.Grid.IsWebMercator())
    if (const std::string refusal = GridRefusal(q, c); !refusal.empty()) return Problem{refusal};
  // The tile side is probed over the chosen range only.
  c.Side = ProbeTileSide(p, c.Range, c.BlankBytes, cancel);
  if (warp) {
    const WarpChoice choice{q.Levels, q.Resample, q.MinZoom};
    Result<WarpPlan> plan = PlanWarp(choice, p, c.Lower, c.Range, c.Side, c.BlankBytes, cancel);
    if (!plan) return plan.error();
    c.Warp = std::move(*plan);
  }
  const Frame frame = FrameOf(c.Range, p.Zoom(), c.Side);
  c.Width = frame.Width;
  c.Height = frame.Height;
  // GDAL holds a GeoPackage's raster size in an int as it does a picture's.
  if ((!IsTileSet(q.Format) || q.Format == OutputFormat::GeoPackage) &&
      (c.Width > INT32_MAX || c.Height > INT32_MAX))
    return Problem{texts::TooBigForAny(c.Width, c.Height)};
  // Pictures need a tile side divisible by 16, e.g. 256 or 512 pass and 250 fails.
  if (!IsTileSet(q.Format) && c.Side % 16 != 0)
    return Problem{texts::OddTileSide(c.Side)};
  // Past the place checks so that only a readable request is asked about.
  if (const std::string place = CheckOutputPlace(q.OutputPath, true); !place.empty())
    return Problem{place};
  // A too-large JPEG or PNG returns PictureTooBig before the existence check; once the window
  // switches to GeoTIFF, the next pass may still ask to replace.
  if ((q.Format == OutputFormat::Jpeg || q.Format == OutputFormat::Png) &&
      (c.Width > kLargestPictureSide || c.Height > kLargestPictureSide)) {
    c.Needs = Confirmation::PictureTooBig;
    c.Refusal = texts::TooBig(FormatName(q.Format), c.Width, c.Height);
    return c;
  }
  // Checked again with the request's own Replace; a complaint here becomes a question rather than
  // an error.
  if (!CheckOutputPlace(q.OutputPath, q.Replace).empty()) {
    c.Needs = Confirmation::ReplaceOutput;
    c.Refusal = texts::OutputExists(q.OutputPath);
  }
  return c;
}

namespace {

// World file and .prj beside a JPEG or PNG, for programs that read those, and GDAL's
// .aux.xml; written under temporary names and moved into place with the picture.
bool AddSideFiles(PendingOutput& output, OutputFormat format, const Frame& frame,
                  const TileMatrixSet& grid, std::string* why) {
  double transform[6];
  // Copied because GDALWriteWorldFile takes a non-const array.
  std::copy(std::begin(frame.Transform), std::end(frame.Transform), transform);
  const std::string world = format == OutputFormat::Jpeg ? ".jgw" : ".pgw";
  const std::string worldTemp = ChangeFileExt(output.TempPath(), world);
  const std::string prjTemp = ChangeFileExt(output.TempPath(), ".prj");
  output.AddCompanion(worldTemp, ChangeFileExt(output.FinalPath(), world));
  output.AddCompanion(prjTemp, ChangeFileExt(output.FinalPath(), ".prj"));
  // world.c_str() + 1 drops the dot, because GDAL takes the bare extension, e.g. jgw.
  if (!GDALWriteWorldFile(output.TempPath().c_str(), world.c_str() + 1, transform)) {
    *why = world;
    return false;
  }
  // Web Mercator gets an ESRI-style WKT in the .prj; another grid's WKT comes from GridWkt.
  const std::string prj = grid.IsWebMercator() ? Epsg3857EsriWkt() : GridWkt(grid, true);
  if (prj.empty() || !SaveFileAtomically(prjTemp, prj)) {
    *why = ".prj";
    return false;
  }
  // GDAL reads neither file beside a PNG: its coordinate system, alone, in GDAL's own side
  // file (the temporary's, moved with it); the place comes from the world file. Which of
  // the system's axes the picture's x and y are goes with it (a geographic system's own
  // order is latitude first).
  OGRSpatialReference srs;
  GridSpatialRef(grid, srs);
  char* wkt = nullptr;
  srs.exportToWkt(&wkt);
  std::string text = wkt ? wkt : "";
  CPLFree(wkt);
  std::string mapping;
  // The axis mapping is joined with commas, e.g. 1,2 or 2,1.
  for (int axis : srs.GetDataAxisToSRSAxisMapping())
    mapping += (mapping.empty() ? "" : ",") + std::to_string(axis);
  std::string escaped;
  // The WKT is XML-escaped for the SRS element, e.g. a quote becomes &quot;.
  for (char c : text)
    escaped += c == '"' ? std::string("&quot;") : c == '&' ? std::string("&amp;")
             : c == '<' ? std::string("&lt;") : c == '>' ? std::string("&gt;") : std::string(1, c);
  // An empty WKT fails too, since the side file would then carry no system.
  if (text.empty() ||
      !SaveFileAtomically(output.TempPath() + ".aux.xml",
                          "<PAMDataset>\n  <SRS dataAxisToSRSAxisMapping=\"" + mapping + "\">" + escaped +
                              "</SRS>\n</PAMDataset>\n")) {
    *why = ".aux.xml";
    return false;
  }
  return true;
}

}  // namespace

// Checks the request again, writes through a temporary file named by PendingOutput, and leaves a
// file at the output path only when Commit succeeds. Failures return a message without setting
// Status.
CombineResult Combine(const CombineRequest& q, const std::function<void(double)>& progress,
                      const std::atomic<bool>& cancel) {
  InitGdal();
  CombineResult result;
  const Result<CheckedRequest> checked = CheckRequest(q, &cancel);
  // A cancel during the check wins over whatever the check returned.
  if (cancel.load()) {
    result.Status = CombineStatus::Cancelled;
    result.Message = Tr("CombineTexts", texts::kCancelled);
    return result;
  }
  if (!checked) {
    result.Message = checked.error().Message;
    return result;
  }
  // Nobody is there to agree to a replacement or a picture too large.
  const CheckedRequest& check = *checked;
  if (check.Needs != Confirmation::None) {
    result.Message = check.Refusal;
    return result;
  }
  result.Width = check.Width;
  result.Height = check.Height;
  // What a killed combine left in the output's folder goes before a new file is made.
  RemoveStaleTemporaries(ExtractFilePath(q.OutputPath));
  const WorkProgress work(progress, cancel);
  // Down to the lowest project's zoom unless asked otherwise.
  const int lowest = check.Lower.empty() ? check.Project.Zoom() : check.Lower.back().Zoom();
  // The bottom zoom is the asked minimum, else the first asked level, else the lowest project;
  // e.g. projects at 16 and 12 with nothing asked give 12.
  const int minZoom = q.MinZoom ? *q.MinZoom : q.Levels ? q.Levels->first : lowest;
  // Another grid: the writers see the Web Mercator tiles the warp makes.
  const std::unique_ptr<WarpViews> views =
      check.Warp ? MakeWarpViews(*check.Warp, check.Project, check.Lower, check.Range) : nullptr;
  // A warped job reads the warp's Web Mercator views at the standard tile side and the plan's
  // bottom zoom; otherwise the projects are read directly at the checked range and side.
  WriteJob job =
      views ? WriteJob{views->Top,       views->Top.Range(),        kWebTileSide,
                       check.BlankBytes, q.Quality,                 check.Warp->BottomZoom,
                       work,             q.PlainTiles,              &views->Lower,
                       &views->Source}
            : WriteJob{check.Project, check.Range, check.Side, check.BlankBytes, q.Quality,
                       minZoom,       work,        q.PlainTiles, &check.Lower};
  job.Name = check.Name;
  PendingOutput output(q.OutputPath);
  Result<WriteOutcome> written = WriteOutcome{};
  switch (q.Format) {
    case OutputFormat::GeoTiff: written = WriteGeoTiff(job, output.TempPath()); break;
    case OutputFormat::Jpeg: written = WritePicture(job, output.TempPath(), "JPEG"); break;
    case OutputFormat::Png: written = WritePicture(job, output.TempPath(), "PNG"); break;
    case OutputFormat::Mbtiles: written = WriteMbtiles(job, output.TempPath()); break;
    case OutputFormat::GeoPackage: written = WriteGeoPackage(job, output.TempPath()); break;
    case OutputFormat::Cog: written = WriteCog(job, output.TempPath()); break;
    case OutputFormat::Kmz: written = WriteKmz(job, output.TempPath(), false); break;
    case OutputFormat::KmzGarmin: written = WriteKmz(job, output.TempPath(), true); break;
    case OutputFormat::OsmandSqlite: written = WriteOsmandSqlite(job, output.TempPath()); break;
    case OutputFormat::RmapsSqlite: written = WriteRmapsSqlite(job, output.TempPath()); break;
    case OutputFormat::Pmtiles: written = WritePmtiles(job, output.TempPath()); break;
  }
  // Unreadable tiles are counted even when the write was cancelled.
  if (written) result.Unreadable = written->Unreadable;
  // The flag is read again because a writer may return before noticing a cancel.
  if ((written && written->Status == WriteStatus::Cancelled) || cancel.load()) {
    result.Status = CombineStatus::Cancelled;
    result.Message = Tr("CombineTexts", texts::kCancelled);
    return result;
  }
  // A write that found no pictures fails with its own message and commits nothing.
  if (written && written->Status == WriteStatus::NoImages) {
    result.Message = Tr("CombineTexts", texts::kNoImages);
    return result;
  }
  std::string why = written.error().Message;
  bool ok = written.has_value();
  const TileMatrixSet& grid = check.Project.Grid;
  // Side files and the .map use the project's own grid; only pictures reach them, and pictures are
  // never warped.
  const Frame frame = GridFrameOf(grid, check.Range, check.Project.Zoom(), check.Side);
  if (ok && (q.Format == OutputFormat::Jpeg || q.Format == OutputFormat::Png))
    ok = AddSideFiles(output, q.Format, frame, grid, &why);
  if (ok && q.OziMap && TakesOziMap(q.Format)) {
    const std::string picture = ExtractFileName(q.OutputPath);
    const std::string temp = ChangeFileExt(output.TempPath(), ".map");
    output.AddCompanion(temp, ChangeFileExt(q.OutputPath, ".map"));
    // The .map names the picture by its file name, without folder.
    const Result<std::string> map = OziMapText(ChangeFileExt(picture, ""), picture, frame, grid);
    ok = map && SaveFileAtomically(temp, *map);
    if (!ok) why = map ? ".map" : map.error().Message;
  }
  // Commit moves the output and its companions into place; only then is the combine Done, with the
  // warp's line, the writer's note and the counts appended.
  if (ok && output.Commit(&why)) {
    result.Status = CombineStatus::Done;
    result.Message = texts::Done(q.OutputPath);
    if (check.Warp) result.Message += "\n" + WarpLine(*check.Warp);
    if (!written->Note.empty()) result.Message += "\n" + written->Note;
    if (written->Pictures > 0)
      result.Message += "\n" + texts::Stored(written->Tiles, written->Pictures);
    if (result.Unreadable > 0) result.Message += "\n" + texts::Unreadable(result.Unreadable);
    // The last progress report is exactly 1.0, even if the writer's own reports stopped short of
    // it.
    if (progress) progress(1.0);
    return result;
  }
  result.Message = texts::WriteFailed(q.OutputPath, why);
  return result;
}

}  // namespace quorvane
