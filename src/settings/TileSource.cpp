/*
 * Turns the source keys of the settings into one TileSource value and checks it before tiles are
 * asked for. TileSourceOf copies the settings and parses the matrix id table. TileSourceProblem
 * runs its checks in a fixed order and returns the first message for the user. Beside these are
 * parsers and writers for request rates and degree bounds, a PEM check for a CA file, a zoom check
 * against grid levels, named matrices, MinZoom and MaxZoom, and an overlap test of a tile range
 * with bounds.
 */
#include "settings/TileSource.h"

#include "platform/Convert.h"
#include "platform/HttpClient.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "platform/Texts.h"
#include "tiles/TileAddress.h"
#include "tiles/TileGrid.h"

#include <cmath>

namespace quorvane {

namespace {
// Shown texts are made as QString so a translation can place the values.
QString U(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
}  // namespace

std::string TileSource::Url(const Tile& tile) const {
  return TileUrl(Address, Subdomains, Matrices, Grid, tile);
}

// A rate that does not parse counts as 0 here, which means no limit; only TileSourceProblem
// refuses it.
double TileSource::RequestsPerSecond() const { return ParseRequestRate(RequestRate).value_or(0); }

std::optional<double> ParseRequestRate(const std::string& text) {
  // Empty text is the rate 0, meaning no limit, not a missing rate.
  if (text.empty()) return 0.0;
  // Digits with at most one decimal point between them: no sign, exponent or blanks.
  const size_t point = text.find('.');
  // Checked before conversion: "1.5" passes, while ".5", "5.", "1.2.3", "-1", "1e3" and any text
  // longer than 12 characters fail.
  const bool digitsOnly = text.find_first_not_of("0123456789.") == std::string::npos;
  if (!digitsOnly || text.front() == '.' || text.back() == '.' ||
      (point != std::string::npos && text.find('.', point + 1) != std::string::npos) ||
      text.size() > 12)
    return std::nullopt;
  const double rate = StrToFloatC(text);
  // Any spelling of 0 ("0", "0.0") passes as no limit; otherwise "0.0005" fails, "0.001" and
  // "10000" pass, "10000.5" fails.
  if (!(rate == 0 || (rate >= kLeastRequestsPerSecond && rate <= kMostRequestsPerSecond)))
    return std::nullopt;
  return rate;
}

TileSource TileSourceOf(const AppSettings& s) {
  // A damaged table names no zoom: an address with {m} is then refused as having none.
  Result<MatrixIds> matrices = ParseMatrixIds(s.MatrixIds);
  // The braces follow TileSource's member order, so a new member must be added here in the same
  // place.
  return {s.SV,      SplitSubdomains(s.Subdomains), s.UserAgent, s.Referer, s.CaFile, s.RequestRate, s.MaxZoom,
          matrices ? std::move(*matrices) : MatrixIds{}, s.MinZoom, s.Grid, s.GridProblem};
}

std::optional<std::string> TileSourceProblem(const TileSource& source) {
  // The grid is checked first because TileAddressProblem judges the address against that grid.
  if (!source.GridProblem.empty()) return S(QTr("TileSource", "圖源的格網設定有誤: %1").arg(U(source.GridProblem)));
  if (auto problem = TileAddressProblem(source.Address, source.Subdomains, source.Matrices, source.Grid)) return problem;
  if (!HeaderValueAllowed(source.UserAgent)) return Tr("TileSource", "User-Agent 不能含有控制字元.");
  if (!HeaderValueAllowed(source.Referer)) return Tr("TileSource", "Referer 不能含有控制字元.");
  // Only existence is checked here; the PEM content is checked by CaFileProblem.
  if (!source.CaFile.empty() && !FileExists(source.CaFile))
    return S(QTr("TileSource", "找不到 CA 憑證檔案: %1").arg(U(source.CaFile)));
  if (!ParseRequestRate(source.RequestRate))
    return S(QTr("TileSource", "每秒請求數必須是 0, 或 0.001 到 10000 之間的數字: %1").arg(U(source.RequestRate)));
  return std::nullopt;
}

Result<LonLatBounds> ParseBounds(const std::string& text) {
  const Problem bad{S(QTr("TileSource", "範圍必須是 \"西,南,東,北\" 四個經緯度數字: %1").arg(U(text)))};
  double v[4];
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    // The first three fields end at a comma and the fourth runs to the end, so a fifth field
    // leaves a comma in the fourth part, which the character check refuses.
    const size_t comma = i < 3 ? text.find(',', at) : text.size();
    if (comma == std::string::npos) return bad;
    const std::string part = text.substr(at, comma - at);
    if (part.empty() || part.find_first_not_of("0123456789.-") != std::string::npos) return bad;
    size_t used = 0;
    v[i] = StrToFloatC(part, &used);
    // The whole part must be consumed, so "1-2" or "5-" fail even though every character is
    // allowed. "121.5,24.9,121.7,25.2" gives West 121.5, South 24.9, East 121.7, North 25.2.
    if (used != part.size()) return bad;
    at = comma + 1;
  }
  const LonLatBounds b{v[0], v[1], v[2], v[3]};
  // West must lie strictly below East and South below North, so equal or swapped edges fail and no
  // area crosses the 180th meridian.
  if (!(b.West >= -180 && b.West < b.East && b.East <= 180 && b.South >= -90 && b.South < b.North &&
        b.North <= 90))
    return bad;
  return b;
}

std::string BoundsText(const LonLatBounds& b) {
  std::string text;
  for (double v : {b.West, b.South, b.East, b.North}) {
    // Nine decimals are a millimetre; tiny values would otherwise be written with an exponent.
    const double rounded = std::round(v * 1e9) / 1e9;
    // A value that rounds to zero, including -0.0, is written as 0.
    const std::string n = FloatToStr(rounded == 0 ? 0.0 : rounded, '.');
    text += (text.empty() ? "" : ",") + n;
  }
  return text;
}

std::optional<std::string> CaFileProblem(const std::string& path) {
  if (!FileExists(path)) return S(QTr("TileSource", "找不到 CA 憑證檔案: %1").arg(U(path)));
  std::string text;
  try {
    text = ReadFileBytes(path);
  } catch (...) {
    return S(QTr("TileSource", "無法讀取 CA 憑證檔案: %1").arg(U(path)));
  }
  // Both markers only have to appear somewhere in the file; the certificate itself is not parsed
  // here.
  if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos ||
      text.find("-----END CERTIFICATE-----") == std::string::npos)
    return S(QTr("TileSource", "CA 憑證檔案中沒有 PEM 格式的憑證: %1").arg(U(path)));
  return std::nullopt;
}

std::optional<std::string> ZoomProblem(const TileSource& source, int zoom) {
  if (!source.Grid.IsWebMercator() && !source.Grid.HasLevel(zoom))
    return S(QTr("TileSource", "此圖源的格網 %1 只有縮放 0 到 %2 的圖像, 沒有縮放 %3 的圖像.")
                 .arg(U(GridLabel(source.Grid)), QString::number(source.Grid.LevelCount() - 1),
                      QString::number(zoom)));
  // A source that names its zooms ({m}) has no others, whatever its highest.
  if (!source.Matrices.empty() && !source.Matrices.count(zoom) && source.Address.find("{m}") != std::string::npos)
    return S(QTr("TileSource", "此圖源只有縮放 %1 到 %2 的圖像, 沒有縮放 %3 的圖像.")
                 .arg(source.Matrices.begin()->first)
                 .arg(source.Matrices.rbegin()->first)
                 .arg(zoom));
  if (zoom < source.MinZoom)
    return S(QTr("TileSource", "此圖源的最小縮放層級是 %1, 沒有縮放 %2 的圖像.").arg(source.MinZoom).arg(zoom));
  // A MaxZoom of 0 or less sets no highest; with MaxZoom 19, zoom 19 passes and zoom 20 is
  // refused.
  if (source.MaxZoom <= 0 || zoom <= source.MaxZoom) return std::nullopt;
  return S(QTr("TileSource", "此圖源的最大縮放層級是 %1, 沒有縮放 %2 的圖像.").arg(source.MaxZoom).arg(zoom));
}

bool RangeMeetsBounds(const TileRange& range, int zoom, const LonLatBounds& bounds) {
  if (range.Count() == 0) return false;
  const double west = double(TileXToLongitude(range.MinX, zoom));
  // MaxX + 1 is the far edge of the last column, so a one-tile range still has width. The strict
  // comparisons below leave out a range that only touches the bounds.
  const double east = double(TileXToLongitude(double(range.MaxX) + 1, zoom));
  const double south = double(TileYToLatitude(range.MinY, zoom));
  const double north = double(TileYToLatitude(double(range.MaxY) + 1, zoom));
  return west < bounds.East && east > bounds.West && south < bounds.North && north > bounds.South;
}

}  // namespace quorvane
