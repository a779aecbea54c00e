/*
 * Fills an AppSettings from the INI file at its SettingsPath, so SettingsPath must be set before
 * either loader runs. Every key has a default, so a missing file or key leaves that default in
 * place. LoadStartupSettings reads the paths, zoom, pause, threads, server and proxy.
 * ReloadJobSettings rereads only the proxy and SleepSeconds, leaving every other field at its
 * start-up value.
 */
#include "app/AppSettings.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace {

void LoadProxy(const TIniFile& ini, AppSettings& s) {
  // Only the value 1 turns the proxy on; any other number, such as 2, counts as off.
  s.UseProxy = ini.ReadInteger("Proxy", "UseProxy", 0) == 1;
  s.ProxyServer = ini.ReadString("Proxy", "ProxyServer", "");
  s.ProxyPort = ini.ReadString("Proxy", "ProxyPort", "");
  s.ProxyUsername = ini.ReadString("Proxy", "ProxyUsername", "");
  s.ProxyPassword = ini.ReadString("Proxy", "ProxyPassword", "");
}

}  // namespace

ProxySettings ProxyOf(const AppSettings& s) {
  return {s.UseProxy, s.ProxyServer, s.ProxyPort, s.ProxyUsername, s.ProxyPassword};
}

std::string DefaultSaveFolder() { return HomeFolder() + "/vexa"; }

void LoadStartupSettings(AppSettings& s) {
  const TIniFile ini(s.SettingsPath);
  s.DefaultPath = ini.ReadString("IniParas", "DefaultPath", DefaultSaveFolder());
  s.DefaultOutputName = ini.ReadString("IniParas", "DefaultOutputName", "bigmap.bmp");
  s.DefaultZoom = ini.ReadInteger("IniParas", "DefaultZoom", 13);
  s.PauseInterval = ini.ReadInteger("IniParas", "PauseInterval", 3000);
  s.DefaultThreadCount = ini.ReadInteger("IniParas", "DefaultThreadCount", 1);
  s.SV = ini.ReadString("IniParas", "SV", kDefaultServerUrl);
  LoadProxy(ini, s);
}

void ReloadJobSettings(AppSettings& s) {
  const TIniFile ini(s.SettingsPath);
  LoadProxy(ini, s);
  s.SleepSeconds = ini.ReadInteger("IniParas", "SleepSeconds", 0);
}

std::string SettingsFilePath(const std::string& programFolder) {
  // The folder is joined without a separator, so it must already end in one: "/opt/q/" gives
  // "/opt/q/ini/config.ini".
  return programFolder + "ini/config.ini";
}
