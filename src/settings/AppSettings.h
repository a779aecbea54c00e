#pragma once
#include "tiles/TileMatrixSet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane {

// The default tile service: the project's own tileserver on this machine.
inline constexpr const char* kDefaultServerUrl = "http://127.0.0.1:8950/kh?n=404&v=20&t=";

inline constexpr int32_t kShareMaxAgeDays = 30;

// The settings the main window holds, loaded from the settings file (ini/config.ini).
struct AppSettings {
  std::string HomePageUrl;
  std::string HelpPath;
  std::string MailtoUrl;
  std::string SettingsPath;
  std::string DefaultPath;
  std::string DefaultOutputName;
  // The interface's language as chosen in Options ("" follows the desktop's locale, "zh_TW",
  // "en"); read here, applied by the programs at their start.
  std::string Language;
  int32_t DefaultZoom = 0;
  int32_t DefaultThreadCount = 0;
  int32_t PauseInterval = 0;
  std::string SV;
  // Beside SV: the sub-domains its {s} takes turns over ("a,b,c"), the request headers
  // (empty: none sent) and a CA file HTTPS certificates are checked against instead of
  // the system's store (empty: the store).
  std::string Subdomains;
  std::string UserAgent;
  std::string Referer;
  std::string CaFile;
  // The highest request rate toward SV in requests per second, as stored ("" or 0: none).
  std::string RequestRate;
  // The highest zoom SV has tiles for (0: not known, no limit).
  int32_t MaxZoom = 0;
  // The lowest zoom SV has tiles for (0: from the first).
  int32_t MinZoom = 0;
  // SV's names for its zooms, for {m} ("0=EPSG:3857:0,1=..."; "" when it has none).
  std::string MatrixIds;
  // SV's tile grid, from the grid keys beside it (none: Web Mercator); when those keys are
  // damaged, Grid is Web Mercator and GridProblem says why (the source is then refused).
  TileMatrixSet Grid{};
  std::string GridProblem;
  int32_t SleepSeconds = 0;
  // A job takes the tiles another project of its save folder already fetched from the same
  // source, when fetched at most ShareMaxAgeDays ago (0: whatever their age).
  bool ShareTiles = true;
  int32_t ShareMaxAgeDays = kShareMaxAgeDays;
  std::string ProxyServer;
  std::string ProxyUsername;
  std::string ProxyPassword;
  std::string ProxyPort;  // as stored; converted only where a request is prepared
  bool UseProxy = false;
};

// The proxy part, copied as one value so a worker never sees a half-reloaded set.
struct ProxySettings {
  bool UseProxy = false;
  std::string ProxyServer;
  std::string ProxyPort;
  std::string ProxyUsername;
  std::string ProxyPassword;
};
ProxySettings ProxyOf(const AppSettings& s);

// "~/vexa": the default save folder.
std::string DefaultSaveFolder();

// Start-up load from s.SettingsPath: everything but SleepSeconds. Never fails.
void LoadStartupSettings(AppSettings& s);
// Every Download/Stop: the proxy keys, the CA file, SleepSeconds and the sharing of tiles
// between projects. Never fails.
void ReloadJobSettings(AppSettings& s);

// The names of the keys a grid may be written with (GridKeys.h), in the order a write
// clears them.
const std::vector<std::string>& GridKeyNames();

// The settings file of a program folder. Every reader and writer of the settings asks here.
// Where the user may write the folder's "ini" (a build folder, an unpacked copy) it is
// "ini/config.ini" beside the program. An installed folder belongs to root: then it is the
// user's own copy, $XDG_CONFIG_HOME/quorvane/config.ini (~/.config by default), made from the
// shipped file on first use and never touched by the program folder again.
std::string SettingsFilePath(const std::string& programFolder);

// The decision itself, for a given writability of the program folder's "ini" and a given
// configuration folder (no trailing "/").
std::string SettingsFilePathFor(const std::string& programFolder, bool iniWritable,
                                const std::string& configHome);

}  // namespace quorvane
