/*
 * Checks a path before it is used as a project. It must be a readable regular file with a
 * non-negative [Zoom] Zoom and all four [XY] bounds. ReadProjectInfo's result must then have a
 * zoom in 1..kMaxProjectZoom and a range that is not inverted. The first check that fails sets
 * message and returns with ok false.
 */
#include "ProjectOpen.h"

#include "platform/IniFile.h"

#include <filesystem>
#include <fstream>

namespace {

// A value that no project file holds, to tell an absent key from a present one.
const char* const kAbsent = "\x01";

bool Has(const TIniFile& ini, const char* section, const char* key) {
  return ini.ReadString(section, key, kAbsent) != kAbsent;
}

}  // namespace

OpenedProject OpenProjectFile(const std::string& path) {
  OpenedProject p;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || !std::ifstream(path).good()) {
    p.message = "無法開啟專案檔案:\n" + path;
    return p;
  }
  const std::string head = "不是專案檔案:\n" + path + "\n";
  const TIniFile ini(path);
  // Has is asked first so an absent key is told apart; the -1 default also rejects a value that
  // reads as negative.
  if (!Has(ini, "Zoom", "Zoom") || ini.ReadInteger("Zoom", "Zoom", -1) < 0) {
    p.message = head + "找不到縮放層級 ([Zoom] Zoom).";
    return p;
  }
  for (const char* key : {"MinX", "MinY", "MaxX", "MaxY"})
    if (!Has(ini, "XY", key)) {
      p.message = head + "找不到圖塊範圍 ([XY] MinX, MinY, MaxX, MaxY).";
      return p;
    }
  // The checks above only prove the keys exist; the parsed values are checked next.
  p.info = ReadProjectInfo(path);
  if (p.info.Zoom < 1 || p.info.Zoom > kMaxProjectZoom) {
    p.message = head + "縮放層級 " + std::to_string(p.info.Zoom) + " 不在 1 到 " +
                std::to_string(kMaxProjectZoom) + " 之間.";
    return p;
  }
  const TileRange& r = p.info.Range;
  if (r.MinX > r.MaxX || r.MinY > r.MaxY) {
    p.message = head + "圖塊範圍不正確 (MinX 大於 MaxX 或 MinY 大於 MaxY).";
    return p;
  }
  p.ok = true;
  return p;
}
