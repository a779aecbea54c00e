#include "settings/TileSourceList.h"

#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/FileRead.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "settings/TileSource.h"
#include "tiles/TileGrid.h"

#include <algorithm>

namespace quorvane {

namespace {

constexpr size_t kMaxListBytes = 4 * 1024 * 1024;

std::string SectionOf(size_t index) { return "Source" + std::to_string(index + 1); }

// A value stays on its line: line breaks become blanks.
std::string OneLine(std::string value) {
  std::replace(value.begin(), value.end(), '\r', ' ');
  std::replace(value.begin(), value.end(), '\n', ' ');
  return value;
}

TileSourceListRead Damaged(const std::string& path, const std::string& why) {
  return {BuiltInTileSources(), "圖源檔案已損壞, 只列出內建圖源: " + path + " (" + why + ")"};
}

}  // namespace

std::string TileSourcesPath(const std::string& settingsPath) {
  return ExtractFilePath(settingsPath) + "sources.ini";
}

std::vector<NamedTileSource> BuiltInTileSources() {
  NamedTileSource letters;
  letters.Name = "Quorvane 圖源服務";
  letters.Address = kDefaultServerUrl;
  letters.MaxZoom = 25;
  letters.Note = "本機的 tileserver, 以字母鍵定址.";
  NamedTileSource xyz = letters;
  xyz.Name = "Quorvane 圖源服務 (XYZ)";
  xyz.Address = "http://127.0.0.1:8950/{z}/{x}/{y}.jpg";
  xyz.Note = "同一服務的 XYZ 路徑, 其他程式 (QGIS, GDAL) 也用得到.";
  return {letters, xyz};
}

TileSourceListRead ReadTileSources(const std::string& path) {
  std::string bytes;
  const ReadResult read = ReadRegularFile(path, bytes, kMaxListBytes);
  if (read == ReadResult::Missing) return {BuiltInTileSources(), ""};
  if (read != ReadResult::Ok) return Damaged(path, ReadResultName(read));
  const TIniFile ini(path);
  TileSourceListRead out;
  for (size_t i = 0;; ++i) {
    const std::string section = SectionOf(i);
    // No value holds a line break: this one tells a key that is not there.
    const std::string absent = "\n";
    NamedTileSource s;
    s.Name = ini.ReadString(section, "Name", absent);
    s.Address = ini.ReadString(section, "Address", absent);
    if (s.Name == absent && s.Address == absent) break;
    if (s.Name == absent) s.Name.clear();
    if (s.Address == absent) s.Address.clear();
    s.Subdomains = ini.ReadString(section, "Subdomains", "");
    s.UserAgent = ini.ReadString(section, "UserAgent", "");
    s.Referer = ini.ReadString(section, "Referer", "");
    s.Format = ini.ReadString(section, "Format", "jpg");
    s.RequestRate = ini.ReadString(section, "RequestRate", "");
    s.Note = ini.ReadString(section, "Note", "");
    const std::string zoom = ini.ReadString(section, "MaxZoom", "19");
    s.MaxZoom = StrToIntDef(zoom, -1);
    if (s.Name.empty()) return Damaged(path, section + " 沒有名稱");
    if (s.Address.empty()) return Damaged(path, section + " 沒有地址");
    if (!ZoomInGrid(s.MaxZoom)) return Damaged(path, section + " 的最大縮放層級 " + zoom);
    if (!ParseRequestRate(s.RequestRate))
      return Damaged(path, section + " 的每秒請求數 " + s.RequestRate);
    out.Sources.push_back(std::move(s));
  }
  if (out.Sources.empty()) return Damaged(path, "沒有任何圖源");
  return out;
}

void WriteTileSources(const std::string& path, const std::vector<NamedTileSource>& sources) {
  std::string text;
  for (size_t i = 0; i < sources.size(); ++i) {
    const NamedTileSource& s = sources[i];
    text += "[" + SectionOf(i) + "]\r\n";
    for (const auto& [key, value] : std::vector<std::pair<const char*, std::string>>{
             {"Name", s.Name}, {"Address", s.Address}, {"Subdomains", s.Subdomains},
             {"UserAgent", s.UserAgent}, {"Referer", s.Referer}, {"Format", s.Format},
             {"MaxZoom", std::to_string(s.MaxZoom)}, {"RequestRate", s.RequestRate},
             {"Note", s.Note}})
      text += std::string(key) + "=" + OneLine(value) + "\r\n";
    text += "\r\n";
  }
  if (!SaveFileAtomically(path, text))
    throw EFCreateError("Cannot create file " + path, SystemErrorText(errno));
}

void ChooseTileSource(AppSettings& s, const NamedTileSource& source) {
  const std::string address = OneLine(source.Address), subdomains = OneLine(source.Subdomains),
                    userAgent = OneLine(source.UserAgent), referer = OneLine(source.Referer),
                    rate = OneLine(source.RequestRate);
  TIniFile(s.SettingsPath)
      .WriteStrings("IniParas", {{"SV", address}, {"Subdomains", subdomains},
                                 {"UserAgent", userAgent}, {"Referer", referer},
                                 {"RequestRate", rate}, {"MaxZoom", std::to_string(source.MaxZoom)}});
  UseTileSource(s, source);
}

void UseTileSource(AppSettings& s, const NamedTileSource& source) {
  s.SV = OneLine(source.Address);
  s.Subdomains = OneLine(source.Subdomains);
  s.UserAgent = OneLine(source.UserAgent);
  s.Referer = OneLine(source.Referer);
  s.RequestRate = OneLine(source.RequestRate);
  s.MaxZoom = source.MaxZoom;
}

}  // namespace quorvane
