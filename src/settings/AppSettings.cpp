#include "settings/AppSettings.h"

#include "grid/GridKeys.h"
#include "platform/IniFile.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <algorithm>
#include <QString>
#include <QtGlobal>
#include <filesystem>
#include <unistd.h>

namespace quorvane {

namespace {

void LoadProxy(const TIniFile& ini, AppSettings& s) {
  s.UseProxy = ini.ReadInteger("Proxy", "UseProxy", 0) == 1;
  s.ProxyServer = ini.ReadString("Proxy", "ProxyServer", "");
  s.ProxyPort = ini.ReadString("Proxy", "ProxyPort", "");
  s.ProxyUsername = ini.ReadString("Proxy", "ProxyUsername", "");
  s.ProxyPassword = ini.ReadString("Proxy", "ProxyPassword", "");
}

void LoadSource(const TIniFile& ini, AppSettings& s) {
  s.SV = ini.ReadString("IniParas", "SV", kDefaultServerUrl);
  s.Subdomains = ini.ReadString("IniParas", "Subdomains", "");
  s.UserAgent = ini.ReadString("IniParas", "UserAgent", "");
  s.Referer = ini.ReadString("IniParas", "Referer", "");
  s.CaFile = ini.ReadString("IniParas", "CaFile", "");
  s.RequestRate = ini.ReadString("IniParas", "RequestRate", "");
  s.MaxZoom = std::max(0, ini.ReadInteger("IniParas", "MaxZoom", 0));
  s.MinZoom = std::max(0, ini.ReadInteger("IniParas", "MinZoom", 0));
  s.MatrixIds = ini.ReadString("IniParas", "MatrixIds", "");
  // An empty value is no value: choosing a Web Mercator source empties keys it cannot remove.
  const char* absent = "\x01";
  const Result<TileMatrixSet> grid = GridFromKeys([&](const std::string& key) -> std::optional<std::string> {
    std::string value = ini.ReadString("IniParas", key, absent);
    if (value == absent || value.empty()) return std::nullopt;
    return value;
  });
  s.Grid = grid ? *grid : TileMatrixSet{};
  s.GridProblem = grid ? "" : grid.error().Message;
}

// A count of days below 0 is taken as 0 (any age).
void LoadShare(const TIniFile& ini, AppSettings& s) {
  s.ShareTiles = ini.ReadInteger("IniParas", "ShareTiles", 1) != 0;
  s.ShareMaxAgeDays = std::max(0, ini.ReadInteger("IniParas", "ShareMaxAgeDays", kShareMaxAgeDays));
}

}  // namespace

ProxySettings ProxyOf(const AppSettings& s) {
  return {s.UseProxy, s.ProxyServer, s.ProxyPort, s.ProxyUsername, s.ProxyPassword};
}

const std::vector<std::string>& GridKeyNames() {
  static const std::vector<std::string> names{"Grid",         "GridCrs",         "GridOrigin",
                                              "GridResolutions", "GridScales",    "GridTileSize",
                                              "GridMatrixSizes", "GridExtent",    "GridLimits"};
  return names;
}

std::string DefaultSaveFolder() { return HomeFolder() + "/vexa"; }

void LoadStartupSettings(AppSettings& s) {
  const TIniFile ini(s.SettingsPath);
  s.DefaultPath = ini.ReadString("IniParas", "DefaultPath", DefaultSaveFolder());
  s.DefaultOutputName = ini.ReadString("IniParas", "DefaultOutputName", "bigmap.bmp");
  s.Language = ini.ReadString("IniParas", "Language", "");
  s.DefaultZoom = ini.ReadInteger("IniParas", "DefaultZoom", 13);
  s.PauseInterval = ini.ReadInteger("IniParas", "PauseInterval", 3000);
  // A hand-edited count outside the thread field's arrows is cut to them, as the job would.
  s.DefaultThreadCount = std::clamp(ini.ReadInteger("IniParas", "DefaultThreadCount", 1), 1, 64);
  LoadSource(ini, s);
  LoadProxy(ini, s);
  LoadShare(ini, s);
}

void ReloadJobSettings(AppSettings& s) {
  const TIniFile ini(s.SettingsPath);
  LoadProxy(ini, s);
  // Set in the options while the program runs: the next request checks against it.
  s.CaFile = ini.ReadString("IniParas", "CaFile", "");
  s.SleepSeconds = ini.ReadInteger("IniParas", "SleepSeconds", 0);
  LoadShare(ini, s);
}

std::string SettingsFilePathFor(const std::string& programFolder, bool iniWritable,
                                const std::string& configHome) {
  const std::string shipped = programFolder + "ini/config.ini";
  if (iniWritable) return shipped;
  const std::string folder = configHome + "/quorvane";
  const std::string own = folder + "/config.ini";
  if (!FileExists(own)) {
    // First use: the user's copy starts as the shipped defaults, readable by the user only
    // since it will hold the proxy password.
    std::filesystem::create_directories(configHome);
    CreateDir(folder);
    std::string bytes;
    try {
      bytes = ReadFileBytes(shipped);
    } catch (const Exception&) {
      // No shipped file: every key takes its default until Options writes one.
    }
    if (!bytes.empty()) SaveFileAtomically(own, bytes, FileAccess::OwnerOnly, LinkRule::Follow);
  }
  return own;
}

std::string SettingsFilePath(const std::string& programFolder) {
  // The program folder without "ini" at all is judged by itself: a build folder that lost its
  // "ini" is still the user's, and the writes then fail as they would beside the program.
  const std::string ini = programFolder + "ini";
  const std::string judged = DirectoryExists(ini) ? ini : programFolder;
  const bool writable = access(judged.c_str(), W_OK) == 0;
  std::string configHome = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
  if (configHome.empty() || configHome[0] != '/') configHome = HomeFolder() + "/.config";
  return SettingsFilePathFor(programFolder, writable, configHome);
}

}  // namespace quorvane
