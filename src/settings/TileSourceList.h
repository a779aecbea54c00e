#pragma once
#include "settings/AppSettings.h"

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
  bool operator==(const NamedTileSource&) const = default;
};

// The list's file: "sources.ini" beside the settings file.
std::string TileSourcesPath(const std::string& settingsPath);

// What the program ships: its own tile service, by letter key and by its XYZ route.
std::vector<NamedTileSource> BuiltInTileSources();

struct TileSourceListRead {
  std::vector<NamedTileSource> Sources;
  std::string Problem;  // empty when the file was read whole (or is missing)
};
// A missing file gives the built-in sources. A damaged one (unreadable, no source in it, a
// source without a name or an address, a zoom that is no zoom, a rate that is no rate) gives the built-in sources
// and says what is wrong; the file itself stays as it is until the list is saved.
TileSourceListRead ReadTileSources(const std::string& path);

// Replaces the file atomically. Throws EFCreateError "Cannot create file <path>".
void WriteTileSources(const std::string& path, const std::vector<NamedTileSource>& sources);

// Makes source the one s asks, in memory only (the settings file is left as it is).
void UseTileSource(AppSettings& s, const NamedTileSource& source);

// Makes source the one jobs use: its address, sub-domains, headers, rate and highest zoom go into the settings
// file's keys and into s. Throws EIniFileException when the settings file cannot be written
// (s then stays as it was).
void ChooseTileSource(AppSettings& s, const NamedTileSource& source);

}  // namespace quorvane
