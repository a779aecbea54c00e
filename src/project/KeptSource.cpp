#include "project/KeptSource.h"

#include "project/JobLog.h"
#include "grid/GridKeys.h"
#include "platform/IniFile.h"
#include "platform/PlainText.h"
#include "settings/TileSourceList.h"
#include "tiles/TileAddress.h"

#include <algorithm>

namespace quorvane {

namespace {

constexpr const char* kSection = "SOURCE";

std::vector<NamedTileSource> SourcesList(const AppSettings& s) {
  return ReadTileSources(TileSourcesPath(s.SettingsPath)).Sources;
}

}  // namespace

std::string WithoutPassword(const std::string& address) {
  const size_t scheme = address.find("://");
  if (scheme == std::string::npos) return address;
  const size_t hostStart = scheme + 3;
  const size_t at = address.find('@', hostStart);
  const size_t pathStart = address.find_first_of("/?#", hostStart);
  if (at == std::string::npos || (pathStart != std::string::npos && at > pathStart)) return address;
  const size_t colon = address.find(':', hostStart);
  if (colon == std::string::npos || colon > at) return address;
  return address.substr(0, colon + 1) + "******" + address.substr(at);
}

KeptSource ChosenProjectSource(const AppSettings& s) {
  KeptSource p{"", AddressWithoutCredentials(s.SV), s.Subdomains, s.UserAgent, s.Referer, "", s.MatrixIds, "", s.Grid};
  for (const NamedTileSource& n : SourcesList(s))
    // The same address may serve several grids (a WMTS's sets): the entry is the one of both.
    if (n.Problem.empty() && n.Address == s.SV && n.Grid == s.Grid) {
      p.Name = n.Name;
      p.Format = n.Format;
      p.Attribution = n.Attribution;
      break;
    }
  return p;
}

std::optional<LonLatBounds> ChosenSourceBounds(const AppSettings& s) {
  for (const NamedTileSource& n : SourcesList(s))
    if (n.Problem.empty() && n.Address == s.SV && n.Grid == s.Grid) {
      if (const Result<LonLatBounds> b = ParseBounds(n.Bounds)) return *b;
      return std::nullopt;
    }
  return std::nullopt;
}

std::vector<std::string> ProjectSourceLines(const KeptSource& p) {
  std::vector<std::string> lines{"[SOURCE]",
                                 "Name=" + p.Name,
                                 "Address=" + AddressWithoutCredentials(p.Address),
                                 "Subdomains=" + p.Subdomains,
                                 "UserAgent=" + p.UserAgent,
                                 "Referer=" + p.Referer,
                                 "Format=" + p.Format};
  // Only a source that names its zooms has the line: other projects' files stay as they were.
  if (!p.MatrixIds.empty()) lines.push_back("MatrixIds=" + p.MatrixIds);
  if (!p.Attribution.empty()) lines.push_back("Attribution=" + p.Attribution);
  for (const auto& [key, value] : GridKeys(p.Grid)) lines.push_back(key + "=" + value);
  lines.push_back("");
  return lines;
}

std::optional<KeptSource> ReadProjectSource(const std::string& projectPath) {
  const TIniFile ini(projectPath);
  KeptSource p;
  p.Address = ini.ReadString(kSection, "Address", "");
  if (p.Address.empty()) return std::nullopt;
  p.Name = ini.ReadString(kSection, "Name", "");
  p.Subdomains = ini.ReadString(kSection, "Subdomains", "");
  p.UserAgent = ini.ReadString(kSection, "UserAgent", "");
  p.Referer = ini.ReadString(kSection, "Referer", "");
  p.Format = ini.ReadString(kSection, "Format", "");
  p.MatrixIds = ini.ReadString(kSection, "MatrixIds", "");
  // Plain text also when an older version kept markup there.
  p.Attribution = PlainText(ini.ReadString(kSection, "Attribution", ""));
  // A grid the file names but PROJ cannot use is no Web Mercator either: the project is
  // refused where it is opened (ReadProjectGrid), never fetched in the wrong grid.
  if (auto grid = ReadProjectGrid(projectPath)) p.Grid = std::move(*grid);
  return p;
}

Result<TileMatrixSet> ReadProjectGrid(const std::string& projectPath) {
  const TIniFile ini(projectPath);
  return GridFromKeys([&](const std::string& key) -> std::optional<std::string> {
    // No line holds a control character, so this default says the key is not there.
    const std::string missing = "\x01";
    std::string value = ini.ReadString(kSection, key, missing);
    if (value == missing) return std::nullopt;
    return value;
  });
}

RunSource ProjectRunSource(const std::string& projectPath, const AppSettings& s) {
  RunSource run;
  const std::optional<KeptSource> kept = ReadProjectSource(projectPath);
  if (!kept) {
    run.Source = TileSourceOf(s);
    run.Name = ChosenProjectSource(s).Name;
    // The project's tiles are numbered in its own grid (Web Mercator for one that names none).
    if (Result<TileMatrixSet> grid = ReadProjectGrid(projectPath)) {
      // Its tiles are Web Mercator's: a source of another grid would be sent their numbers.
      if (!run.Source.Grid.IsWebMercator() && run.Source.GridProblem.empty())
        run.Source.GridProblem = "專案的圖塊屬於 Web 麥卡托格網, 選用的圖源是 " + GridLabel(run.Source.Grid) +
                                 " 的格網; 請選用 Web 麥卡托的圖源";
      run.Source.Grid = std::move(*grid);
    }
    return run;
  }
  run.FromProject = true;
  run.Name = kept->Name;
  const std::vector<NamedTileSource> list = SourcesList(s);
  std::string address = kept->Address;
  // The credentials kept out of the project file, from an address that is the same without them.
  std::vector<std::string> candidates{s.SV};
  for (const NamedTileSource& n : list) candidates.push_back(n.Address);
  for (const std::string& c : candidates)
    if (c != kept->Address && AddressWithoutCredentials(c) == kept->Address) {
      address = c;
      break;
    }
  // The rate and highest zoom belong to the source's entry of this machine, not the project.
  std::string rate;
  int maxZoom = 0, minZoom = 0;
  const auto entry = std::find_if(list.begin(), list.end(), [&](const NamedTileSource& n) {
    // A damaged entry says nothing reliable about the rate or the zooms.
    return n.Problem.empty() && n.Name == kept->Name && AddressWithoutCredentials(n.Address) == kept->Address;
  });
  if (entry != list.end()) {
    rate = entry->RequestRate;
    maxZoom = entry->MaxZoom;
    minZoom = entry->MinZoom;
  } else if (AddressWithoutCredentials(s.SV) == kept->Address) {
    rate = s.RequestRate;
    maxZoom = s.MaxZoom;
    minZoom = s.MinZoom;
  }
  const Result<MatrixIds> matrices = ParseMatrixIds(kept->MatrixIds);
  run.Source = {address, SplitSubdomains(kept->Subdomains), kept->UserAgent, kept->Referer, s.CaFile, rate,
                maxZoom, matrices ? *matrices : MatrixIds{}, minZoom, kept->Grid};
  return run;
}

WorkerConfig ProjectWorkerConfig(const std::string& projectPath, const AppSettings& s) {
  return WorkerConfigFor(s, ProjectRunSource(projectPath, s).Source);
}

std::string SourceLogLine(const TileSource& source, const std::string& name) {
  std::string line = "圖源: " + WithoutPassword(source.Address);
  if (!name.empty()) line += " (" + name + ")";
  return line;
}

bool SameTileSource(const KeptSource& a, const KeptSource& b) {
  return AddressWithoutCredentials(a.Address) == AddressWithoutCredentials(b.Address) &&
         SplitSubdomains(a.Subdomains) == SplitSubdomains(b.Subdomains) && a.UserAgent == b.UserAgent &&
         a.Referer == b.Referer && a.MatrixIds == b.MatrixIds && a.Grid == b.Grid;
}

namespace {

std::string Named(const KeptSource& p) {
  const std::string host = AddressHost(p.Address);
  return p.Name.empty() ? p.Address : p.Name + " (" + host + ")";
}

}  // namespace

std::string ProjectSourceLabel(const std::optional<KeptSource>& kept, const AppSettings& s) {
  if (kept) return "圖源: " + Named(*kept);
  return "圖源: 目前選用的圖源 (" + AddressHost(s.SV) + ")";
}

std::string SourceChoiceQuestion(const std::string& projectPath, const KeptSource& kept,
                                 const KeptSource& chosen) {
  return "專案 " + projectPath + " 的圖塊來自 " + Named(kept) + ".\n選用 " + Named(chosen) +
         " 之後, 新的專案從它下載, 這個專案仍從原來的圖源下載與修復.\n確定要選用嗎?";
}

std::string SourceChoiceLogLine(const KeptSource& kept, const KeptSource& chosen) {
  return "選用圖源: " + Named(chosen) + "; 這個專案仍使用 " + Named(kept);
}

void AppendLogLine(const std::string& logPath, const std::string& line) {
  JobLog log;
  log.ContinueFile(logPath);
  log.Add(line);
  log.SaveToFile(logPath);
}

}  // namespace quorvane
