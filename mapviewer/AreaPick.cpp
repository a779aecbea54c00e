#include "AreaPick.h"

#include "project/JobLogHeader.h"
#include "project/JobNames.h"
#include "project/KeptSource.h"
#include "project/JobParams.h"
#include "project/NewJobFiles.h"
#include "project/ProjectSet.h"
#include "platform/Errors.h"
#include "platform/Convert.h"
#include "platform/Paths.h"
#include "tiles/TileGrid.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace quorvane {

namespace {

std::string Degrees(double v) { return QString::number(v, 'f', 6).toStdString(); }

// Six places, rounded into the rectangle: the texts never reach past what was picked (at
// the map's rim that would be a row outside the grid).
double Down(double v) { return std::floor(v * 1e6) / 1e6; }
double Up(double v) { return std::ceil(v * 1e6) / 1e6; }

}  // namespace

AreaTexts CoordinateTexts(const QRectF& n) {
  const QRectF r = n.normalized();
  const auto cx = [](double v) { return std::clamp(v, 0.0, 1.0); };
  // At zoom 0 the one column and the one row span the world, so the grid's inverse
  // functions take normalized coordinates directly.
  const double left = double(TileXToLongitude(cx(r.left()), 0));
  const double right = double(TileXToLongitude(cx(r.right()), 0));
  const double top = double(TileYToLatitude(1 - cx(r.top()), 0));
  const double bottom = double(TileYToLatitude(1 - cx(r.bottom()), 0));
  return {Degrees(Up(left)), Degrees(Down(right)), Degrees(Down(top)), Degrees(Up(bottom))};
}

Result<AreaEstimate> EstimateArea(const AreaTexts& a, int zoom, long long typicalTileBytes) {
  // The root folder always exists, so the preparation creates nothing; what it counts is
  // what a saved project records.
  const Result<PreparedJob> prep = PrepareJob({a.Left, a.Right, a.Top, a.Bottom, IntToStr(zoom), "1", "/", ""});
  if (!prep) return prep.error();
  AreaEstimate e;
  e.Zoom = zoom;
  e.Range = prep->Range;
  e.Tiles = prep->TileCount;
  e.Bytes = e.Tiles * typicalTileBytes;
  return e;
}

QRectF NormalizedRange(const TileRange& r, int zoom) {
  const double n = double(int64_t(1) << zoom);
  return QRectF(QPointF(r.MinX / n, (n - 1 - r.MaxY) / n),
                QPointF((r.MaxX + 1.0) / n, (n - r.MinY) / n));
}

Result<std::string> SaveAreaAsProject(const AreaTexts& a, int zoom, int threads,
                                      const std::string& folder, const std::string& projectName,
                                      const AppSettings* settings) {
  return SaveAreaAsProjects(PickedArea{a, nullptr}, zoom, zoom, threads, folder, projectName, settings);
}

}  // namespace quorvane

namespace quorvane {

namespace {

JobFields FieldsOf(const AreaTexts& a, int zoom, int threads, const std::string& folder,
                   const std::string& project) {
  return {a.Left, a.Right, a.Top, a.Bottom, IntToStr(zoom), IntToStr(threads), folder, project};
}

// "NAME.vexa" and "NAME" both name the set NAME.
std::string BaseOf(const std::string& projectName) {
  const std::string ext = ".vexa";
  if (projectName.size() > ext.size() &&
      projectName.compare(projectName.size() - ext.size(), ext.size(), ext) == 0)
    return projectName.substr(0, projectName.size() - ext.size());
  return projectName;
}

}  // namespace

Result<AreaEstimate> EstimateArea(const PickedArea& area, int firstZoom, int lastZoom,
                                  long long typicalTileBytes) {
  if (lastZoom < firstZoom) std::swap(firstZoom, lastZoom);
  AreaEstimate e;
  e.Zoom = firstZoom;
  for (int z = firstZoom; z <= lastZoom; ++z) {
    Result<PreparedJob> prep = PrepareJob(FieldsOf(area.Texts, z, 1, "/", ""), nullptr, area.Shape);
    if (!prep) return prep.error();
    if (z == firstZoom) e.Range = prep->Range;
    e.Tiles += prep->TileCount;
    e.Jobs.push_back(std::move(*prep));
  }
  e.Bytes = e.Tiles * typicalTileBytes;
  return e;
}

Result<std::string> SaveAreaAsProjects(const PickedArea& area, int firstZoom, int lastZoom,
                                       int threads, const std::string& folder,
                                       const std::string& projectName, const AppSettings* settings) {
  if (lastZoom < firstZoom) std::swap(firstZoom, lastZoom);
  const bool set = lastZoom > firstZoom;
  const std::string base = BaseOf(projectName);
  struct Planned {
    JobFields Fields;
    PreparedJob Job;
    JobNames Names;
  };
  std::vector<Planned> planned;
  // Every zoom is checked before the first file is written.
  for (int z = firstZoom; z <= lastZoom; ++z) {
    const std::string name = set ? base + "_z" + IntToStr(z) + ".vexa" : projectName;
    JobFields f = FieldsOf(area.Texts, z, threads, folder, name);
    Result<PreparedJob> prep = PrepareJob(f, nullptr, area.Shape);
    if (!prep) return prep.error();
    JobNames names = DeriveNames(prep->SavePath, f.Project);
    if (FileExists(names.ProjectPath()))
      return Problem{"專案檔案已存在:\n" + names.ProjectPath() + "\n請換一個專案名稱."};
    planned.push_back({std::move(f), std::move(*prep), std::move(names)});
  }
  const std::string setPath = planned.front().Names.SavePath + base + kSetExtension;
  if (set && FileExists(setPath))
    return Problem{"專案檔案已存在:\n" + setPath + "\n請換一個專案名稱."};
  std::vector<std::string> fileNames;
  const AppSettings header = settings ? *settings : AppSettings{};
  const std::optional<KeptSource> source =
      settings ? std::optional<KeptSource>(ChosenProjectSource(*settings)) : std::nullopt;
  for (const Planned& p : planned) {
    WriteNewJobFiles(p.Names, p.Fields, p.Job, source ? &*source : nullptr);
    // A first run continues this header, as it continues one the window or quorvane-cli new wrote.
    SaveNewLog(p.Names.LogPath(), NewProjectHeaderLines(header, p.Names, p.Fields, p.Job));
    fileNames.push_back(p.Names.ProjectFileName);
  }
  if (!set) return planned.front().Names.ProjectPath();
  if (const Result<void> written = WriteProjectSet(setPath, fileNames); !written)
    throw EFCreateError(written.error().Message);
  return setPath;
}

}  // namespace quorvane
