#include "AreaPick.h"
#include "platform/Texts.h"

#include "project/KeptSource.h"
#include "project/JobParams.h"
#include "project/NewProjects.h"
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

Result<AreaEstimate> EstimateArea(const AreaTexts& a, int zoom) {
  // The root folder always exists, so the preparation creates nothing; what it counts is
  // what a saved project records.
  const Result<PreparedJob> prep = PrepareJob({a.Left, a.Right, a.Top, a.Bottom, IntToStr(zoom), "1", "/", ""});
  if (!prep) return prep.error();
  AreaEstimate e;
  e.Zoom = zoom;
  e.Range = prep->Range;
  e.Tiles = prep->TileCount;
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

}  // namespace

Result<AreaEstimate> EstimateArea(const PickedArea& area, int firstZoom, int lastZoom,
                                  const TileMatrixSet& grid) {
  if (lastZoom < firstZoom) std::swap(firstZoom, lastZoom);
  AreaEstimate e;
  e.Zoom = firstZoom;
  for (int z = firstZoom; z <= lastZoom; ++z) {
    Result<PreparedJob> prep = PrepareJob(FieldsOf(area.Texts, z, 1, "/", ""), nullptr, area.Shape, grid);
    if (!prep) return prep.error();
    if (z == firstZoom) e.Range = prep->Range;
    e.Tiles += prep->TileCount;
    e.Jobs.push_back(std::move(*prep));
  }
  return e;
}

Result<std::string> SaveAreaAsProjects(const PickedArea& area, int firstZoom, int lastZoom,
                                       int threads, const std::string& folder,
                                       const std::string& projectName, const AppSettings* settings) {
  if (lastZoom < firstZoom) std::swap(firstZoom, lastZoom);
  const SetPlan plan = PlanSet(FieldsOf(area.Texts, firstZoom, threads, folder, projectName), firstZoom, lastZoom);
  // Every zoom is checked before the first file is written.
  const AppSettings header = settings ? *settings : AppSettings{};
  const Result<NewProjects> planned = PrepareNewProjects(plan, header, area.Shape);
  if (!planned) return planned.error();
  if (const auto there = FirstExisting(*planned))
    return Problem{QTr("AreaPick", "專案檔案已存在:\n%1\n請換一個專案名稱.")
                       .arg(QString::fromStdString(there->Path))
                       .toStdString()};
  if (const auto room = RoomShort(*planned)) return Problem{RoomMessage(*planned, *room)};
  const std::optional<KeptSource> source =
      settings ? std::optional<KeptSource>(ChosenProjectSource(*settings)) : std::nullopt;
  // A first run continues the header written here, as it continues one the window or
  // quorvane-cli new wrote.
  WriteNewProjects(*planned, source ? &*source : nullptr);
  return planned->SetPath.empty() ? planned->Projects.front().Names.ProjectPath() : planned->SetPath;
}

}  // namespace quorvane
