#include "project/ProjectOpen.h"
#include "platform/Texts.h"

#include "project/ListFile.h"
#include "project/ProjectShape.h"
#include "project/KeptSource.h"
#include "project/ProjectFile.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/FileRead.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "tiles/Tile.h"
#include "tiles/TileGrid.h"

#include <algorithm>

namespace quorvane {

namespace {

// The part of range on a level of a grid (within its limits).
TileRange ClipToLevel(const TileRange& r, const TileMatrixSet& grid, int level) {
  const TileRange all = grid.LevelRange(level);
  return {std::max(r.MinX, all.MinX), std::min(r.MaxX, all.MaxX), std::max(r.MinY, all.MinY), std::min(r.MaxY, all.MaxY)};
}

// A whole number by the settings-file rules (decimal or "0x" hexadecimal), or nothing.
std::optional<long long> Number(const TIniFile& ini, const char* section, const char* key) {
  const std::string text = ini.ReadString(section, key, "");
  if (text.empty()) return std::nullopt;
  try {
    return StrToInt(text);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

// "NAME.vexa": a name whose list file a project of ours would write.
bool IsProjectFileName(const std::string& name) {
  const std::string ext = ".vexa";
  return name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
}

}  // namespace

Result<ProjectInfo> OpenProject(const std::string& path) {
  std::string bytes;
  if (const ReadResult read = ReadRegularFile(path, bytes, kMaxProjectFileBytes); read != ReadResult::Ok) {
    // A new project killed while it wrote its list never got its file: what the list's write
    // left under that name goes with this first look for it.
    if (read == ReadResult::Missing && IsProjectFileName(ExtractFileName(path)))
      ClearKilledTileList(DeriveNames(ExtractFilePath(path), ExtractFileName(path)).ListPath());
    return Problem{QTr("ProjectOpen", "無法開啟專案檔案:\n%1").arg(QString::fromStdString(path)).toStdString()};
  }
  const std::string head = QTr("ProjectOpen", "不是專案檔案:\n%1").arg(QString::fromStdString(path)).toStdString() + "\n";
  // A NUL would end a value early for one reader and not another.
  if (bytes.find('\0') != std::string::npos) {
    return Problem{head + Tr("ProjectOpen", "檔案含有 NUL 字元.")};
  }
  const TIniFile ini(path);
  const auto zoom = Number(ini, "Zoom", "Zoom");
  if (!zoom) {
    return Problem{head + Tr("ProjectOpen", "找不到縮放層級 ([Zoom] Zoom).")};
  }
  // A grid the file names but that cannot be used is never taken for Web Mercator.
  Result<TileMatrixSet> grid = ReadProjectGrid(path);
  if (!grid) return Problem{Tr("ProjectShape", kGridRefused) + path + "\n" + grid.error().Message};
  if (!LevelInGrid(*grid, *zoom)) {
    return Problem{head + LevelRangeMessage(*grid)};
  }
  const auto minX = Number(ini, "XY", "MinX"), minY = Number(ini, "XY", "MinY"),
             maxX = Number(ini, "XY", "MaxX"), maxY = Number(ini, "XY", "MaxY");
  if (!minX || !minY || !maxX || !maxY) {
    return Problem{head + Tr("ProjectOpen", "找不到圖塊範圍 ([XY] MinX, MinY, MaxX, MaxY).")};
  }
  if (*minX > *maxX || *minY > *maxY) {
    return Problem{head + Tr("ProjectOpen", "圖塊範圍不正確 (MinX 大於 MaxX 或 MinY 大於 MaxY).")};
  }
  // The numbers are 32-bit (StrToInt), so the range holds them before it is clipped.
  const TileRange typed{int(*minX), int(*maxX), int(*minY), int(*maxY)};
  const TileRange onGrid = grid->IsWebMercator() ? ClipToGrid(typed, int(*zoom)) : ClipToLevel(typed, *grid, int(*zoom));
  if (onGrid.Count() == 0 && !grid->IsWebMercator()) {
    const TileRange level = grid->LevelRange(int(*zoom));
    return Problem{head + QTr("ProjectOpen", "圖塊範圍在第 %1 級的格網 (行 %2 到 %3, 列 %4 到 %5) 之外.")
                              .arg(QString::number(*zoom), QString::number(level.MinX), QString::number(level.MaxX),
                                   QString::number(level.MinY), QString::number(level.MaxY))
                              .toStdString()};
  }
  if (onGrid.Count() == 0) {
    return Problem{head + QTr("ProjectOpen", "圖塊範圍在第 %1 級的網格 (0 到 %2) 之外.")
                              .arg(QString::number(*zoom), QString::number((1LL << *zoom) - 1))
                              .toStdString()};
  }
  ProjectInfo p;
  p.Fields = ReadProjectFields(path, 0, 0);
  p.Zoom = int(*zoom);
  p.Range = onGrid;
  p.ThreadCount = ini.ReadInteger("THREADS", "ThreadCount", 0);
  p.Names = DeriveNames(ExtractFilePath(path), ExtractFileName(path));
  p.Grid = std::move(*grid);
  // Every program that opens the project clears what a killed write of its list left.
  ClearKilledTileList(p.Names.ListPath());
  return p;
}

}  // namespace quorvane
