#pragma once
#include "settings/AppSettings.h"
#include "settings/TileSource.h"
#include "workers/WorkerConfig.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// The tile source a project was made with, as its project file keeps it (section [SOURCE],
// after the progress keys): a project is fetched from there whatever source is chosen later.
// The address never holds a password: "user:password@" is left out and looked up again.
struct KeptSource {
  std::string Name;  // the sources list's name for it; "" when it is not in the list
  std::string Address;
  std::string Subdomains;
  std::string UserAgent;
  std::string Referer;
  std::string Format;  // what its pictures are ("jpg", "png"); "" when not known
  std::string MatrixIds;  // its names for its zooms, for {m}; "" when it has none
  // Whose the pictures are, as the list's entry says (named beside them when served); "" when not said.
  std::string Attribution;
  // Its tiles' grid: lines of their own only when it is not Web Mercator (see GridKeys.h).
  TileMatrixSet Grid{};
  bool operator==(const KeptSource&) const = default;
};

// The source the settings choose now, as a new project records it: the name and format of
// the sources list's entry with its address (none: both empty).
KeptSource ChosenProjectSource(const AppSettings& s);
// The area the chosen source's entry in the sources list says it covers; nothing when it
// says none (or its entry is damaged).
std::optional<LonLatBounds> ChosenSourceBounds(const AppSettings& s);

// The lines a new project file ends with for source.
std::vector<std::string> ProjectSourceLines(const KeptSource& source);

// The project file's source; nothing when it records none (a project made before sources
// were kept, or by hand).
std::optional<KeptSource> ReadProjectSource(const std::string& projectPath);

// The grid the project file's [SOURCE] names: Web Mercator when it names none (every
// project made before grids were data); a problem, for the user, when its keys define no
// grid PROJ can use.
Result<TileMatrixSet> ReadProjectGrid(const std::string& projectPath);

// What a run of a project fetches from.
struct RunSource {
  TileSource Source;
  std::string Name;          // "" when not known
  bool FromProject = false;  // the project's own source; false: the chosen one
};
// The project's own source when its file records one: the address with the credentials of
// the same address in the settings or the sources list, the settings' CA file, and the rate
// of its entry in the list (or of the settings, when it is the chosen one). Otherwise the
// chosen source, as before projects kept theirs.
RunSource ProjectRunSource(const std::string& projectPath, const AppSettings& s);

// A run's worker settings from s with the project's source in place of the chosen one.
WorkerConfig ProjectWorkerConfig(const std::string& projectPath, const AppSettings& s);

// The log's line naming a run's source: "圖源: <address, password hidden> (<name>)".
std::string SourceLogLine(const TileSource& source, const std::string& name);

// An address's password ("scheme://user:password@host") as the proxy's is shown: never.
std::string WithoutPassword(const std::string& address);

// Two sources fetch the same tiles the same way (the address compared without credentials).
bool SameTileSource(const KeptSource& a, const KeptSource& b);

// The window's line about a project's source: its own ("圖源: <name> (<host>)"), or the one
// chosen now for a project that keeps none.
std::string ProjectSourceLabel(const std::optional<KeptSource>& kept, const AppSettings& s);

// The question before another source is chosen while a project with its own is open.
std::string SourceChoiceQuestion(const std::string& projectPath, const KeptSource& kept,
                                 const KeptSource& chosen);
// The project log's line once it is chosen all the same.
std::string SourceChoiceLogLine(const KeptSource& kept, const KeptSource& chosen);

// Adds one line to the end of a log file (made when missing). Throws EFCreateError.
void AppendLogLine(const std::string& logPath, const std::string& line);

}  // namespace quorvane
