#pragma once
#include "TempDir.h"
#include "combine/Combiner.h"
#include "project/JobNames.h"
#include "tiles/TileMatrixSet.h"
#include "tiles/TileRange.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Test code names the program's types as the program does.
using namespace quorvane;

class GDALDataset;

// The tile service rendering real imagery, started once for the whole test program.
std::string RenderedServiceBase();

// A project as a job leaves it: project file, list file and the tiles, fetched from the tile
// service, in folder. Tiles listed in missing are deleted afterwards; those in blank are
// replaced by the blank picture.
struct TestProject {
  std::string Path;  // the project file
  JobNames Names;
  TileRange Range;
  int Zoom = 0;
  std::string TilePath(int x, int y) const;
};
struct TilePlace {
  int X, Y;
};
TestProject MakeProject(const std::string& folder, const std::string& name, TileRange range,
                        int zoom, const std::vector<TilePlace>& missing = {},
                        const std::vector<TilePlace>& blank = {});

// A project of many tiles made fast: one real tile, fetched for the north-west place, and
// every other place a hard link to it. For work long enough to be interrupted.
TestProject MakeLinkedProject(const std::string& folder, const std::string& name, TileRange range,
                              int zoom);

// A project of a grid other than Web Mercator as a job of that grid leaves it: the project
// file naming the grid in its [SOURCE], and a JPEG of side pixels in every place of range
// on level, each telling where it belongs (GridTileColour): flat, with its north-west
// quarter marked.
TestProject MakeGridProject(const std::string& folder, const std::string& name,
                            const TileMatrixSet& grid, int level, TileRange range, int side);
struct Rgb {
  int R, G, B;
};
// The colour of the tile at x, y of a grid project (rows from the south) away from its
// north-west quarter, and in it.
Rgb GridTileColour(int x, int y, bool northWestQuarter);

std::string BlankPath();   // the blank picture laid beside the built programs

// A request for the whole of p into out, with the blank picture beside the built programs.
CombineRequest Request(const TestProject& p, const std::string& out,
                       OutputFormat f = OutputFormat::GeoTiff);
std::string CombineProgram();  // the built combine program

// The four edges of one tile as its line in the list file gives them.
struct ListEdges {
  double West, East, North, South;
};
ListEdges EdgesFromList(const std::string& listPath, int x, int y);

// EPSG:3857 metres, computed here independently of the program.
double MetresX(double longitude);
double MetresY(double latitude);

// Reading outputs back through GDAL.
struct GdalFile {
  explicit GdalFile(const std::string& path);
  ~GdalFile();
  GDALDataset* ds = nullptr;
};
// Bands 1..3 of a window, 3 bytes a pixel.
std::vector<uint8_t> ReadRgb(GDALDataset* ds, int x, int y, int w, int h);
std::vector<uint8_t> ReadMask(GDALDataset* ds, int x, int y, int w, int h);
// A tile file decoded through GDAL, 3 bytes a pixel.
std::vector<uint8_t> DecodedTile(const std::string& path);
double MeanAbsDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// What a shell command prints on stdout and stderr.
std::string CommandOutput(const std::string& command);

// The names in a folder, as FolderEntries, for "nothing was left behind" checks.
std::vector<std::string> Entries(const std::string& folder);

