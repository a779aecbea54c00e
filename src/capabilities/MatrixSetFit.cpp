/*
 * Checks a WMTS tile matrix set read from a service description and turns it into something tiles
 * can be made from. FitToWebMercator accepts a set only when its system passes IsWebMercator and
 * each matrix is a 256-pixel level on a standard zoom scale, giving one matrix identifier per zoom
 * over an unbroken range. GridOfMatrixSet instead builds a TileMatrixSet for any system LookUpCrs
 * knows: corners are put easting first, each matrix's limits are clipped to its size, and levels
 * are ordered coarsest first before CompletedGrid finishes the grid. PictureFormatOf maps a MIME
 * type to a file extension.
 */
#include "capabilities/ServiceDescription.h"
#include "platform/Texts.h"

#include "grid/CrsInfo.h"
#include "grid/GridKeys.h"
#include "platform/Convert.h"
#include "tiles/TileGrid.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace quorvane {

namespace {

// The scale of zoom 0 in 256-pixel tiles of 0.28 mm pixels, as WMTS counts scales.
constexpr double kZoom0Scale = 559082264.0287178;
// Checked below as the corner of the Web Mercator grid: left at minus this value and top at plus
// it, each within 1 unit.
constexpr double kHalfWorld = 20037508.342789244;

// Written with '.' as the decimal separator for the numbers quoted in the messages below.
std::string Number(double v) { return FloatToStr(v, '.'); }

}  // namespace

bool IsWebMercator(const std::string& crs) {
  // The code after the last ':' or '/', of an EPSG, ESRI or OSGeo authority.
  const std::string name = AsciiLower(crs);
  // The authority is matched by substring and the code exactly: "EPSG:3857" splits into "epsg" and
  // "3857"; "urn:ogc:def:crs:EPSG::3857" splits at its last ':' into "urn:ogc:def:crs:epsg:" and
  // "3857". A text with neither ':' nor '/' is never a match.
  const size_t cut = name.find_last_of(":/");
  if (cut == std::string::npos) return false;
  const std::string code = name.substr(cut + 1), authority = name.substr(0, cut);
  if (authority.find("epsg") == std::string::npos && authority.find("esri") == std::string::npos &&
      authority.find("osgeo") == std::string::npos)
    return false;
  return code == "3857" || code == "900913" || code == "102100" || code == "102113" || code == "3785" ||
         code == "41001";
}

Result<MatrixSetFit> FitToWebMercator(const TileMatrixSetInfo& set) {
  if (!IsWebMercator(set.Crs)) return Problem{QTr("MatrixSetFit", "座標系統 %1 不是 Web 麥卡托 (EPSG:3857)").arg(QString::fromStdString(set.Crs)).toStdString()};
  if (set.Matrices.empty()) return Problem{Tr("MatrixSetFit", "沒有任何矩陣")};
  MatrixSetFit fit;
  for (const TileMatrixInfo& m : set.Matrices) {
    if (m.TileWidth != 256 || m.TileHeight != 256)
      return Problem{QTr("MatrixSetFit", "矩陣 %1 的圖塊是 %2x%3 像素, 不是 256x256").arg(QString::fromStdString(m.Id), QString::fromStdString(std::to_string(m.TileWidth)), QString::fromStdString(std::to_string(m.TileHeight))).toStdString()};
    // A scale of kZoom0Scale / 8 gives log2(8) = 3, so zoom 3. A zero, negative or NaN scale gives
    // -1, and an infinite one minus infinity; both fail the zoom > -0.5 test below.
    const double zoom = m.ScaleDenominator > 0 ? std::log2(kZoom0Scale / m.ScaleDenominator) : -1;
    const long rounded = std::lround(zoom);
    // Rounding alone would accept a scale partway between zooms, so its ratio to the exact scale
    // of the rounded zoom must be within 1e-3: 1.0005 times the zoom-3 scale passes, 1.01 times
    // fails.
    if (!(zoom > -0.5) || !ZoomInGrid(rounded) ||
        std::abs(m.ScaleDenominator / (kZoom0Scale / std::ldexp(1.0, int(rounded))) - 1) > 1e-3)
      return Problem{QTr("MatrixSetFit", "矩陣 %1 的比例尺 1:%2 不是 Web 麥卡托的標準比例尺").arg(QString::fromStdString(m.Id), QString::fromStdString(Number(m.ScaleDenominator))).toStdString()};
    if (std::abs(m.Left + kHalfWorld) > 1 || std::abs(m.Top - kHalfWorld) > 1)
      return Problem{QTr("MatrixSetFit", "矩陣 %1 的左上角 (%2 %3) 不是 Web 麥卡托格網的左上角").arg(QString::fromStdString(m.Id), QString::fromStdString(Number(m.Left)), QString::fromStdString(Number(m.Top))).toStdString()};
    // An identifier that is empty or holds a comma or line break is refused.
    if (m.Id.empty() || m.Id.find_first_of(",\r\n") != std::string::npos)
      return Problem{QTr("MatrixSetFit", "矩陣識別碼 \"%1\" 無法記錄 (空白, 或含有逗號)").arg(QString::fromStdString(m.Id)).toStdString()};
    // A second matrix rounding to a zoom already taken is refused, naming the matrix that holds
    // it.
    if (!fit.Ids.emplace(int(rounded), m.Id).second)
      return Problem{QTr("MatrixSetFit", "矩陣 %1 與 %2 是同一個縮放層級").arg(QString::fromStdString(m.Id), QString::fromStdString(fit.Ids[int(rounded)])).toStdString()};
  }
  // Ids is not empty here, since Matrices was not and each matrix either added an entry or
  // returned.
  fit.MinZoom = fit.Ids.begin()->first;
  fit.MaxZoom = fit.Ids.rbegin()->first;
  // The zooms must be gapless: zooms 0, 1 and 3 give 3 - 0 + 1 = 4 against 3 entries, and the set
  // is refused.
  if (fit.MaxZoom - fit.MinZoom + 1 != int(fit.Ids.size()))
    return Problem{QTr("MatrixSetFit", "縮放層級不連續 (%1 到 %2 之間缺少某些層級)").arg(QString::fromStdString(std::to_string(fit.MinZoom)), QString::fromStdString(std::to_string(fit.MaxZoom))).toStdString()};
  return fit;
}

// Unlike FitToWebMercator, takes any system LookUpCrs knows and tiles up to 4096 pixels, keeping
// each scale as a cell size instead of snapping it to a zoom.
Result<TileMatrixSet> GridOfMatrixSet(const TileMatrixSetInfo& set, const SetLimits& limits) {
  const Result<CrsInfo> crs = LookUpCrs(CrsCode(set.Crs));
  if (!crs) return crs.error();
  if (set.Matrices.empty()) return Problem{Tr("MatrixSetFit", "沒有任何矩陣")};
  if (set.Matrices.size() > size_t(kMaxGridZoom) + 1)
    return Problem{QTr("MatrixSetFit", "矩陣有 %1 個, 超過 %2 個").arg(QString::fromStdString(std::to_string(set.Matrices.size())), QString::fromStdString(std::to_string(kMaxGridZoom + 1))).toStdString()};
  TileMatrixSet grid;
  grid.Id = set.Id;
  grid.Crs = CrsCode(set.Crs);
  for (const TileMatrixInfo& m : set.Matrices) {
    if (m.Id.empty() || m.Id.find_first_of(",\r\n") != std::string::npos)
      return Problem{QTr("MatrixSetFit", "矩陣識別碼 \"%1\" 無法記錄 (空白, 或含有逗號)").arg(QString::fromStdString(m.Id)).toStdString()};
    // The negated test also refuses NaN, which fails every comparison.
    if (!(m.ScaleDenominator > 0) || !std::isfinite(m.ScaleDenominator))
      return Problem{QTr("MatrixSetFit", "矩陣 %1 的比例尺 1:%2 不合理").arg(QString::fromStdString(m.Id), QString::fromStdString(Number(m.ScaleDenominator))).toStdString()};
    if (m.TileWidth < 1 || m.TileHeight < 1 || m.TileWidth > 4096 || m.TileHeight > 4096)
      return Problem{QTr("MatrixSetFit", "矩陣 %1 的圖塊是 %2x%3 像素, 不合理").arg(QString::fromStdString(m.Id), QString::fromStdString(std::to_string(m.TileWidth)), QString::fromStdString(std::to_string(m.TileHeight))).toStdString()};
    if (m.MatrixWidth < 1 || m.MatrixHeight < 1)
      return Problem{QTr("MatrixSetFit", "矩陣 %1 沒有寬高 (MatrixWidth, MatrixHeight)").arg(QString::fromStdString(m.Id)).toStdString()};
    // The corner in the system's own axis order; a latitude beyond 90 is a longitude written
    // first all the same, as some servers do.
    bool northFirst = crs->NorthFirst;
    // A corner written -180 90 for a north-first geographic system has |Left| above 90 and |Top|
    // within 90, so it is read as longitude first and kept as Left -180, Top 90, not swapped.
    if (northFirst && crs->Geographic && std::abs(m.Left) > 90 && std::abs(m.Top) <= 90) northFirst = false;
    TileMatrix t;
    t.Id = m.Id;
    t.CellSize = CellSizeOfScale(m.ScaleDenominator, crs->MetresPerUnit);
    t.Left = northFirst ? m.Top : m.Left;
    t.Top = northFirst ? m.Left : m.Top;
    // After the swap, a geographic corner beyond 360 on either axis cannot be degrees.
    if (crs->Geographic && (std::abs(t.Left) > 360 || std::abs(t.Top) > 360))
      return Problem{QTr("MatrixSetFit", "矩陣 %1 的左上角 (%2 %3) 不是經緯度").arg(QString::fromStdString(m.Id), QString::fromStdString(Number(m.Left)), QString::fromStdString(Number(m.Top))).toStdString()};
    t.TileWidth = m.TileWidth;
    t.TileHeight = m.TileHeight;
    t.MatrixWidth = m.MatrixWidth;
    t.MatrixHeight = m.MatrixHeight;
    // Limits that name no tiles of the matrix say nothing usable; the whole matrix stands.
    if (const auto l = limits.find(m.Id); l != limits.end()) {
      const MatrixLimits& w = l->second;
      // Limits stand only when their minimums lie inside the matrix and do not exceed their
      // maximums; maximums are clipped to the last column and row, so MatrixWidth 4 with columns
      // 1..10 keeps 1..3. A limit read without MaxTileCol carries -1 and fails MinCol <= MaxCol.
      if (w.MinCol >= 0 && w.MinRow >= 0 && w.MinCol <= w.MaxCol && w.MinRow <= w.MaxRow && w.MinCol < m.MatrixWidth &&
          w.MinRow < m.MatrixHeight)
        t.Limits = MatrixLimits{w.MinCol, std::min<long long>(w.MaxCol, m.MatrixWidth - 1), w.MinRow,
                                std::min<long long>(w.MaxRow, m.MatrixHeight - 1)};
    }
    // Levels go in document order; the sort after the loop orders them by cell size, largest
    // first, and being stable it keeps equal sizes in document order.
    grid.Levels.push_back(std::move(t));
  }
  // A document may list its matrices in any order; levels count from the coarsest.
  std::stable_sort(grid.Levels.begin(), grid.Levels.end(),
                   [](const TileMatrix& a, const TileMatrix& b) { return a.CellSize > b.CellSize; });
  return CompletedGrid(std::move(grid));
}

// Any type mentioning jpeg or jpg gives "jpg", else one mentioning png gives "png"; every other
// type, such as "image/webp", falls back to "jpg".
std::string PictureFormatOf(const std::string& mime) {
  const std::string m = AsciiLower(mime);
  if (m.find("jpeg") != std::string::npos || m.find("jpg") != std::string::npos) return "jpg";
  if (m.find("png") != std::string::npos) return "png";
  return "jpg";
}

}  // namespace quorvane
