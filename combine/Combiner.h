#pragma once
#include "combine/CombineProject.h"
#include "combine/WarpPlan.h"
#include "warp/Resampling.h"
#include "tiles/TileRange.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

enum class OutputFormat {
  GeoTiff, Jpeg, Png, Mbtiles, GeoPackage, Cog, Kmz, KmzGarmin, OsmandSqlite, RmapsSqlite,
  Pmtiles
};

// "GeoTIFF", "JPEG", "PNG", "MBTiles", "GeoPackage", "COG", "KMZ", ...
const char* FormatName(OutputFormat f);
// The command line's words: gtiff, jpeg, png, mbtiles, gpkg, cog, kmz, kmz-garmin, sqlitedb,
// rmaps, pmtiles.
std::optional<OutputFormat> ParseFormat(const std::string& word);
// By the file's extension (any case); GeoTIFF when it names none of the formats.
OutputFormat FormatOfPath(const std::string& path);
// By the file's extension (any case: .tif, .tiff, .jpg, .jpeg, .png, .mbtiles, .gpkg, .kmz,
// .sqlitedb, .pmtiles); nothing for any other extension or none. Formats that share an extension with
// another take the more common one's (.tif: GeoTIFF, not COG; .kmz: the super-overlay, not
// Garmin's; .sqlitedb: OsmAnd's, not RMaps'); the others need --format.
std::optional<OutputFormat> KnownFormatOfPath(const std::string& path);
// ".tif", ".jpg", ".png", ".mbtiles", ".gpkg", ".tif", ".kmz", ".kmz", ".sqlitedb",
// ".sqlitedb", ".pmtiles".
const char* FormatExtension(OutputFormat f);
// The output name proposed for a project: stem (the project's folder and name) with
// "_cog", "_garmin" or "_rmaps" for COG, Garmin's KMZ and RMaps, then the extension; no two
// formats propose the same name.
std::string ProposedOutputName(const std::string& stem, OutputFormat f);
// path, when it ends as a proposed name of any format does, as the name proposed for f
// (the same stem); any other path as it is.
std::string OutputNameForFormat(const std::string& path, OutputFormat f);
// Sets of tiles kept as tiles (MBTiles, GeoPackage, the SQLite layouts, KMZ) rather than one
// picture.
bool IsTileSet(OutputFormat f);
// The formats whose lower zoom levels --min-zoom asks for.
bool TakesMinZoom(OutputFormat f);
// The tile sets that take several projects (a set file, or several project files), every
// zoom from its own project: MBTiles, GeoPackage, PMTiles, the SQLite layouts and the
// super-overlay.
// A picture (and Garmin's flat overlays) is of one zoom, and takes one project.
bool TakesSeveralProjects(OutputFormat f);
// The names of the formats that take several projects, in the formats' table's order:
// "MBTiles、GeoPackage、KMZ、OsmAnd SQLiteDB、RMaps SQLiteDB 或 PMTiles".
std::string SeveralProjectFormatNames();
// The pictures an OziExplorer .map can go beside: GeoTIFF, COG, JPEG, PNG.
bool TakesOziMap(OutputFormat f);
// The formats that hold a grid other than Web Mercator as it is: the pictures (in the
// grid's own system) and GeoPackage (its own tile matrix set). The others can hold Web
// Mercator only: a project of another grid is warped into them (WarpsToWebMercator).
bool TakesAnyGrid(OutputFormat f);
// The tile sets that hold Web Mercator tiles only (all but GeoPackage): a project of another
// grid goes into them warped into Web Mercator tiles, through --levels and --resampling.
bool WarpsToWebMercator(OutputFormat f);

// The largest side of a JPEG; PNG is held to the same, since programs that open such
// pictures whole fail beyond it.
inline constexpr long long kLargestPictureSide = 65500;

struct CombineRequest {
  std::string ProjectPath;  // a project file, or a set file (NAME.vexaset) naming several
  std::vector<std::string> MoreProjects;  // more project files combined with it, any order
  std::optional<TileRange> Range;  // the whole project when empty; one project only
  std::string OutputPath;
  OutputFormat Format = OutputFormat::GeoTiff;
  int Quality = 85;              // JPEG quality of the picture, its overviews, MBTiles parents
  std::optional<int> MinZoom;    // tile sets (TakesMinZoom): lower levels down to this zoom
  bool Replace = false;          // an existing output may be replaced
  std::string BlankTilePath;     // the blank picture beside the program
  bool PlainTiles = false;       // MBTiles: the plain tiles table, identical tiles repeated
  bool OziMap = false;           // pictures (TakesOziMap): NAME.map beside the picture
  // Another grid into Web Mercator tiles: the levels written (lowest, highest) and how
  // pixels are resampled; by default the level nearest at or finer than the project's, and
  // kDefaultResampling.
  std::optional<std::pair<int, int>> Levels;
  std::optional<Resampling> Resample;
};

// What a person must agree to before a request that can be run is: replacing the output
// that exists, or a picture beyond JPEG's and PNG's largest side (the window offers GeoTIFF).
enum class Confirmation { None, ReplaceOutput, PictureTooBig };

// The project files a request names: the set file's projects, or ProjectPath and
// MoreProjects. Refuses an unreadable set file.
Result<std::vector<std::string>> RequestProjects(const CombineRequest& request);

// A request that can be run, as looked at before any tile is read.
struct CheckedRequest {
  CombineProject Project;             // the one of the highest zoom
  std::vector<CombineProject> Lower;  // the others, zoom by zoom downwards
  std::string Name;                   // a set file's name (without .vexaset); "" for projects
  TileRange Range;
  int Side = 256;
  long long Width = 0, Height = 0;
  std::string BlankBytes;
  Confirmation Needs = Confirmation::None;
  std::string Refusal;  // what is said instead when nobody is there to agree
  // Projects of another grid into a tile set of Web Mercator (WarpsToWebMercator).
  std::optional<WarpPlan> Warp;
};
// Or why the request cannot be run. cancel: the look at the tiles' side (up to kProbePlaces
// places) ends early when it becomes true; the caller then drops the check.
Result<CheckedRequest> CheckRequest(const CombineRequest& request,
                                    const std::atomic<bool>* cancel = nullptr);

enum class CombineStatus { Done, Cancelled, Failed };
struct CombineResult {
  CombineStatus Status = CombineStatus::Failed;
  std::string Message;  // for the user
  long long Width = 0, Height = 0;
  long long Unreadable = 0;
};

// Runs one combine on the calling thread. progress gets the fraction of the work done
// (0..1) from that thread; cancel may be set from any thread. Nothing is left under the
// output's name unless the result is Done; an existing file stays until the new one is
// complete.
CombineResult Combine(const CombineRequest& request, const std::function<void(double)>& progress,
                      const std::atomic<bool>& cancel);

}  // namespace quorvane
