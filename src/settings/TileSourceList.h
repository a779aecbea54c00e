#pragma once
#include "settings/AppSettings.h"
#include "tiles/TileMatrixSet.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// One entry of the list of tile sources the user keeps: where its tiles are and how to ask
// for them, and what the user wants to remember about it (its terms of use, say).
struct NamedTileSource {
  std::string Name;
  std::string Address;     // a prefix for the letter key, or a template
  std::string Subdomains;  // "a,b,c" for {s}
  std::string UserAgent;
  std::string Referer;
  std::string Format = "jpg";  // what its pictures are; the files are named .jpg whatever
  int MaxZoom = 19;
  std::string RequestRate;  // requests per second at most; "" or 0: no limit
  std::string Note;  // one line
  // What its description (capabilities, TileJSON) says; each is written only when set, so a
  // list of sources without them reads and writes as before.
  int MinZoom = 0;            // the lowest zoom it has
  std::string MatrixIds;      // its names for its zooms, for {m} (see MatrixIdsText)
  std::string Attribution;    // whose the pictures are, to be named beside them
  std::string Bounds;         // "west,south,east,north" in degrees; "": the whole grid
  TileMatrixSet Grid{};       // its tiles' grid, as GridKeys writes it; Web Mercator: no key
  // A section of the list file that cannot be used as it stands: why, and its lines as read,
  // written back unchanged until the user edits it. Empty for a usable source.
  std::string Problem;
  std::string Section;
  bool operator==(const NamedTileSource&) const = default;
};

// The list's file: "sources.ini" beside the settings file.
std::string TileSourcesPath(const std::string& settingsPath);

// What the program ships: its own tile service, by letter key and by its XYZ route.
std::vector<NamedTileSource> BuiltInTileSources();

struct TileSourceListRead {
  std::vector<NamedTileSource> Sources;
  // Said to the user, though the read gives a list all the same: the file could not be used
  // (the built-in sources stand in) or holds damaged sources. Empty when it was read whole
  // (or is missing).
  std::string Notice;
  // The file holds more than a save would write back: a save keeps it as sources.ini.bak.
  bool KeepOld = false;
};
// A missing file gives the built-in sources. A file that cannot be read or holds no source
// section gives the built-in sources and says so. A source section without a name or an
// address, with a zoom that is no zoom or a rate that is no rate, is listed with its
// Problem (the others stay usable; the built-in sources come first when none is). The file
// itself is never written here. Linear in the file's length.
TileSourceListRead ReadTileSources(const std::string& path);

// Why a source cannot be used as it stands (section: how a message names it), or nothing.
std::optional<std::string> NamedTileSourceProblem(const NamedTileSource& source,
                                                  const std::string& section);

// Replaces the file atomically, owner-only (addresses may hold keys); a damaged source goes
// back as it was read. keepOld: the file as it stands is first kept as "sources.ini.bak".
// Throws EFCreateError "Cannot create file <path>".
void WriteTileSources(const std::string& path, const std::vector<NamedTileSource>& sources,
                      bool keepOld = false);

// Makes source the one s asks, in memory only (the settings file is left as it is).
void UseTileSource(AppSettings& s, const NamedTileSource& source);

// Makes source the one jobs use: its address, sub-domains, headers, rate, highest zoom and
// grid go into the settings file's keys and into s (a Web Mercator source adds no grid key
// and empties those a former source left). Throws EIniFileException when the settings file cannot be written
// (s then stays as it was).
void ChooseTileSource(AppSettings& s, const NamedTileSource& source);

}  // namespace quorvane
