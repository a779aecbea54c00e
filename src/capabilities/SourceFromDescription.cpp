/*
 * Turns a read capabilities document and the user's picks into one tile-source list entry.
 * SourceFromDescription chooses the layer, then its style and format, and then branches on the
 * service kind. For WMTS it takes a matrix set from MatrixSetOptions and builds the address with
 * WmtsAddress. For WMS it takes a coordinate system and builds the grid with WmsGrid. For TileJSON
 * it takes the layer's template. Every branch ends at TileAddressProblem, which checks the
 * finished address against the matrix identifiers and grid before the entry is returned.
 */
#include "capabilities/ServiceDescription.h"
#include "platform/Texts.h"

#include "grid/CrsInfo.h"
#include "grid/GridKeys.h"
#include "grid/GridProjection.h"
#include "platform/Convert.h"
#include "platform/PlainText.h"
#include "settings/TileSource.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>

namespace quorvane {

namespace {

// Enough names to recognise the service by; the rest only counted.
constexpr size_t kNamesListed = 20;

// Two overloads so that messages can list either a plain vector of names or a NameList.
std::string Listed(const std::vector<std::string>& names) { return ListedNames(names); }
std::string Listed(const NameList& names) { return ListedNames(names.Values()); }

// One of the offered values: the asked one, or the default when none is asked.
Result<std::string> Pick(const NameList& offered, const std::string& asked, const std::string& what,
                         const std::string& fallback) {
  // The fallback is returned as given, without checking it against offered; only a name the user
  // asked for is checked.
  if (asked.empty()) return fallback;
  if (offered.Contains(asked)) return asked;
  return Problem{QTr("SourceFromDescription", "此服務沒有%1 %2 (有: %3)").arg(QString::fromStdString(what), QString::fromStdString(asked), QString::fromStdString(Listed(offered))).toStdString()};
}

// JPEG first, since the tiles are kept as JPEG; then PNG; then what comes first.
std::string DefaultFormat(const NameList& formats) {
  // For example, {image/webp, image/png, image/jpeg} gives image/jpeg, {image/webp, image/png}
  // gives image/png, and {image/webp, image/gif} gives image/webp.
  for (const char* liked : {"image/jpeg", "image/png"})
    if (formats.Contains(liked)) return liked;
  return formats.Front();
}

// An address ready for more key-value pairs: with its "?" or "&" at the end.
std::string WithQuery(std::string address) {
  // For example, "h/wmts" becomes "h/wmts?", "h/x?a=1" becomes "h/x?a=1&", and "h/x?" or
  // "h/x?a=1&" are kept as they are.
  if (address.find('?') == std::string::npos) return address + "?";
  if (address.back() != '?' && address.back() != '&') address += "&";
  return address;
}

// Replaces {name} (any case, as WMTS templates are read) with value.
void Fill(std::string& address, const std::string& name, const std::string& value) {
  // Both the name and a lowered copy of the address are searched, so "{TileCol}" and "{tilecol}"
  // both match; the replacement goes into the address itself. The search resumes after the
  // inserted value, so a value that contains the placeholder is not filled again.
  const std::string wanted = "{" + AsciiLower(name) + "}";
  for (size_t at = 0; (at = AsciiLower(address).find(wanted, at)) != std::string::npos; at += value.size())
    address.replace(at, wanted.size(), value);
}

// A RESTful template for the format wins; without one the KVP GetTile address is built from
// RequestUrl.
Result<std::string> WmtsAddress(const ServiceDescription& service, const ServiceLayer& layer, const std::string& style,
                                const std::string& format, const std::string& set) {
  if (const auto rest = layer.Tiles.find(format); rest != layer.Tiles.end()) {
    std::string address = rest->second;
    Fill(address, "TileMatrixSet", PercentEncoded(set));
    Fill(address, "Style", PercentEncoded(style));
    // {m}, {y} and {x} are the list's own per-tile placeholders, which later stand for the matrix
    // identifier, row and column.
    Fill(address, "TileMatrix", "{m}");
    Fill(address, "TileRow", "{y}");
    Fill(address, "TileCol", "{x}");
    // Each dimension's placeholder takes its default value, so a time or elevation dimension
    // fetches that one value.
    for (const auto& [dimension, value] : layer.Dimensions) Fill(address, dimension, PercentEncoded(value));
    // A placeholder still left that is not one of the three tile ones has nothing to fill it, so
    // the layer cannot be fetched; for example, a "{Time}" with no default.
    if (const size_t open = address.find('{'); open != std::string::npos) {
      const std::string placeholder = address.substr(open, address.find('}', open) - open + 1);
      if (placeholder != "{m}" && placeholder != "{x}" && placeholder != "{y}")
        return Problem{QTr("SourceFromDescription", "圖層 %1 的圖塊地址有無法填入的 %2").arg(QString::fromStdString(layer.Id), QString::fromStdString(placeholder)).toStdString()};
    }
    return address;
  }
  // With no template for this format and no KVP address, there is no way to ask for tiles.
  if (service.RequestUrl.empty()) return Problem{QTr("SourceFromDescription", "圖層 %1 沒有 %2 格式的圖塊地址").arg(QString::fromStdString(layer.Id), QString::fromStdString(format)).toStdString()};
  std::string address = WithQuery(service.RequestUrl) + "SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=" +
                        PercentEncoded(layer.Id) + "&STYLE=" + PercentEncoded(style) +
                        "&FORMAT=" + PercentEncoded(format) + "&TILEMATRIXSET=" + PercentEncoded(set) +
                        "&TILEMATRIX={m}&TILEROW={y}&TILECOL={x}";
  // In KVP form, dimensions travel as extra key-value pairs with their default values.
  for (const auto& [dimension, value] : layer.Dimensions)
    address += "&" + PercentEncoded(dimension) + "=" + PercentEncoded(value);
  return address;
}

}  // namespace

std::string ListedNames(const std::vector<std::string>& names) {
  std::string text;
  // At most kNamesListed names are written, each passed through PlainText with 100; for 120 names
  // that is 20 names, then ", 另有 100 個".
  for (size_t i = 0; i < names.size() && i < kNamesListed; ++i) text += (i == 0 ? "" : ", ") + PlainText(names[i], 100);
  if (names.size() > kNamesListed)
    text += QTr("SourceFromDescription", ", 另有 %1 個").arg(qulonglong(names.size() - kNamesListed)).toStdString();
  return text;
}

std::vector<MatrixSetOption> MatrixSetOptions(const ServiceDescription& service, const ServiceLayer& layer) {
  // By name, as a layer may link thousands of the service's thousands of sets.
  std::unordered_map<std::string, const TileMatrixSetInfo*> sets;
  // emplace keeps the first set of a repeated identifier, so a lookup finds the document's first
  // one.
  for (const TileMatrixSetInfo& i : service.MatrixSets) sets.emplace(i.Id, &i);
  std::vector<MatrixSetOption> options;
  for (const std::string& linked : layer.MatrixSets.Values()) {
    const auto info = sets.find(linked);
    if (info == sets.end()) {
      options.push_back({linked, Tr("SourceFromDescription", "服務說明中沒有這個矩陣集")});
      continue;
    }
    // Web Mercator is tried first, so such a set keeps its own zoom range and the default Grid.
    if (const Result<MatrixSetFit> fit = FitToWebMercator(*info->second)) {
      options.push_back({linked, "", fit->MinZoom, fit->MaxZoom});
      continue;
    }
    const auto limits = layer.Limits.find(linked);
    // Only this set's limits from the layer are passed; a set without limits gets an empty map.
    const Result<TileMatrixSet> grid = GridOfMatrixSet(*info->second, limits == layer.Limits.end() ? SetLimits{} : limits->second);
    // An own grid starts at zoom 0, so its last zoom is its level count minus one.
    if (grid) options.push_back({linked, "", 0, grid->LevelCount() - 1, *grid});
    else options.push_back({linked, grid.error().Message});
  }
  return options;
}

std::vector<std::string> WmsCrsOptions(const ServiceLayer& layer) {
  std::vector<std::string> usable;
  for (const std::string& crs : layer.Crs.Values())
    if (IsWebMercator(crs) || LookUpCrs(CrsCode(crs))) usable.push_back(crs);
  return usable;
}

Result<TileMatrixSet> WmsGrid(const ServiceDescription& service, const ServiceLayer& layer, const std::string& crs) {
  // The default TileMatrixSet is the Web Mercator grid, which is what IsWebMercator on a grid
  // tests at the choice of set and the zoom range.
  if (IsWebMercator(crs)) return TileMatrixSet{};
  const std::string code = CrsCode(crs);
  const Result<CrsInfo> info = LookUpCrs(code);
  if (!info) return info.error();
  // These three systems have known tile matrix sets; Crs is set to the looked-up code, so a
  // layer's "CRS:84" becomes that code.
  if (info->Code == "EPSG:4326" || info->Code == "OGC:CRS84" || info->Code == "EPSG:3395") {
    TileMatrixSet known = *WellKnownGrid(info->Code == "EPSG:3395" ? "WorldMercatorWGS84Quad" : "WorldCRS84Quad");
    known.Crs = info->Code;
    return CompletedGrid(known);
  }
  // The layer's bounds in the system, easting first.
  GridBox box{};
  bool found = false;
  for (const auto& [named, b] : layer.CrsBounds)
    if (CrsCode(named) == code) {
      // WMS 1.3 writes a BoundingBox in the system's axis order, so for a north-first system the
      // first coordinate is northing and is swapped to put easting first. WMS 1.1 boxes are
      // already easting first.
      const bool swap = info->NorthFirst && service.Version.rfind("1.3", 0) == 0;
      box = swap ? GridBox{b.MinY, b.MinX, b.MaxY, b.MaxX} : b;
      // An empty or inverted box counts as not given and falls back to the longitude/latitude
      // bounds. The loop stops at the first box of the same system either way.
      found = box.MaxX > box.MinX && box.MaxY > box.MinY;
      break;
    }
  if (!found) {
    // An empty Bounds uses LonLatBounds' own defaults instead of failing.
    const Result<LonLatBounds> lonLat = layer.Bounds.empty() ? Result<LonLatBounds>(LonLatBounds{}) : ParseBounds(layer.Bounds);
    if (!lonLat) return lonLat.error();
    auto projection = GridProjection::Make(info->Code);
    if (!projection) return projection.error();
    // Each edge at many points: a longitude/latitude box's edges are curves in most systems.
    constexpr int kSteps = 64;
    std::vector<GridPoint> points;
    // With 64 steps, each edge gets 65 points, 260 in all, with the corners repeated.
    for (int i = 0; i <= kSteps; ++i) {
      const double f = double(i) / kSteps;
      const double lon = lonLat->West + (lonLat->East - lonLat->West) * f;
      const double lat = lonLat->South + (lonLat->North - lonLat->South) * f;
      points.push_back({lon, lonLat->South});
      points.push_back({lon, lonLat->North});
      points.push_back({lonLat->West, lat});
      points.push_back({lonLat->East, lat});
    }
    (*projection)->ToGrid(points);
    // Starting from the infinities lets the first finite point set every side. If no point is
    // finite, the box stays inverted and the check below refuses it.
    box = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const GridPoint& p : points)
      if (std::isfinite(p.X) && std::isfinite(p.Y)) {
        box.MinX = std::min(box.MinX, p.X);
        box.MinY = std::min(box.MinY, p.Y);
        box.MaxX = std::max(box.MaxX, p.X);
        box.MaxY = std::max(box.MaxY, p.Y);
      }
    if (!(box.MaxX > box.MinX && box.MaxY > box.MinY))
      return Problem{QTr("SourceFromDescription", "圖層 %1 的範圍無法換算到座標系統 %2").arg(QString::fromStdString(layer.Id), QString::fromStdString(crs)).toStdString()};
  }
  // The larger extent makes level 0 a single square tile over the whole box. Example: a box 1000
  // units wide and 500 high gives side 1000, a level-0 cell of 1000/256 ≈ 3.906, and at level 3 a
  // cell of ≈0.488 with 8×8 tiles.
  const double side = std::max(box.MaxX - box.MinX, box.MaxY - box.MinY);
  TileMatrixSet grid;
  grid.Crs = info->Code;
  for (int i = 0; i < 22; ++i) {
    TileMatrix m;
    m.Id = std::to_string(i);
    // ldexp halves the cell exactly at each level: side/256 divided by 2^i.
    m.CellSize = std::ldexp(side / 256, -i);
    // Every level shares the box's top-left corner, so level i is 2^i tiles across and down from
    // the same origin.
    m.Left = box.MinX;
    m.Top = box.MaxY;
    m.MatrixWidth = m.MatrixHeight = 1LL << i;
    grid.Levels.push_back(m);
  }
  return CompletedGrid(std::move(grid));
}

Result<NamedTileSource> SourceFromDescription(const ServiceDescription& service, const SourceChoice& choice,
                                              const std::string& name) {
  std::vector<std::string> ids;
  for (const ServiceLayer& l : service.Layers) ids.push_back(l.Id);
  // With more than one layer there is no default. With none, begin() equals end() and the check
  // below reports it.
  if (choice.Layer.empty() && service.Layers.size() > 1)
    return Problem{QTr("SourceFromDescription", "此服務有多個圖層, 請選擇一個 (有: %1)").arg(QString::fromStdString(Listed(ids))).toStdString()};
  const auto layer = choice.Layer.empty() ? service.Layers.begin()
                                          : std::find_if(service.Layers.begin(), service.Layers.end(),
                                                         [&](const ServiceLayer& l) { return l.Id == choice.Layer; });
  if (layer == service.Layers.end()) return Problem{QTr("SourceFromDescription", "此服務沒有圖層 %1 (有: %2)").arg(QString::fromStdString(choice.Layer), QString::fromStdString(Listed(ids))).toStdString()};
  // The first style is the default. A style or format the user names must be one the layer lists.
  const Result<std::string> style = Pick(layer->Styles, choice.Style, Tr("SourceFromDescription", "樣式"), layer->Styles.Front());
  if (!style) return style.error();
  const Result<std::string> format = Pick(layer->Formats, choice.Format, Tr("SourceFromDescription", "格式"), DefaultFormat(layer->Formats));
  if (!format) return format.error();
  // The picked format can still be empty text, for example from the fallback, and then no picture
  // format can be named.
  if (format->empty()) return Problem{QTr("SourceFromDescription", "圖層 %1 沒有任何圖片格式").arg(QString::fromStdString(layer->Id)).toStdString()};

  NamedTileSource s;
  s.Name = name;
  s.Format = PictureFormatOf(*format);
  s.Bounds = layer->Bounds;
  // The layer's own attribution first, else the one the service gives for all layers.
  s.Attribution = layer->Attribution.empty() ? service.Attribution : layer->Attribution.Text();
  switch (service.Kind) {
    case ServiceKind::Wmts: {
      const std::vector<MatrixSetOption> options = MatrixSetOptions(service, *layer);
      std::vector<std::string> linked;
      for (const MatrixSetOption& o : options) linked.push_back(o.Id);
      // The first set that fits Web Mercator, else the first usable one.
      auto chosen = std::find_if(options.begin(), options.end(), [&](const MatrixSetOption& o) {
        // When a set is asked for, it matches by identifier even if it has a problem; that problem
        // is reported just below instead of a different set being taken.
        return choice.MatrixSet.empty() ? o.Problem.empty() && o.Grid.IsWebMercator() : o.Id == choice.MatrixSet;
      });
      if (choice.MatrixSet.empty() && chosen == options.end())
        chosen = std::find_if(options.begin(), options.end(), [](const MatrixSetOption& o) { return o.Problem.empty(); });
      if (!choice.MatrixSet.empty() && chosen == options.end())
        return Problem{QTr("SourceFromDescription", "圖層 %1 沒有矩陣集 %2 (有: %3)").arg(QString::fromStdString(PlainText(layer->Id, 100)), QString::fromStdString(choice.MatrixSet), QString::fromStdString(Listed(linked))).toStdString()};
      // With nothing usable, the message gives each set's reason, or only the asked one's, as ";
      // id: reason" pairs.
      if (chosen == options.end() || !chosen->Problem.empty()) {
        std::string why;
        for (const MatrixSetOption& o : options)
          if (choice.MatrixSet.empty() || o.Id == choice.MatrixSet) why += "; " + o.Id + ": " + o.Problem;
        return Problem{QTr("SourceFromDescription", "圖層 %1 沒有適用的圖塊矩陣集%2").arg(QString::fromStdString(layer->Id), QString::fromStdString(why)).toStdString()};
      }
      const std::string set = chosen->Id;
      Result<std::string> address = WmtsAddress(service, *layer, *style, *format, set);
      if (!address) return address.error();
      s.Address = *address;
      if (chosen->Grid.IsWebMercator()) {
        // The set is looked up again by identifier and fitted again to get its identifier for each
        // zoom, which MatrixSetOption does not keep.
        const Result<MatrixSetFit> fit = FitToWebMercator(*std::find_if(
            service.MatrixSets.begin(), service.MatrixSets.end(), [&](const TileMatrixSetInfo& i) { return i.Id == set; }));
        s.MatrixIds = MatrixIdsText(fit->Ids);
      } else {
        MatrixIds ids;
        // In an own grid, zoom i is level i, and its matrix identifier is that level's.
        for (size_t i = 0; i < chosen->Grid.Levels.size(); ++i) ids[int(i)] = chosen->Grid.Levels[i].Id;
        s.MatrixIds = MatrixIdsText(ids);
        s.Grid = chosen->Grid;
      }
      s.MinZoom = chosen->MinZoom;
      s.MaxZoom = chosen->MaxZoom;
      break;
    }
    case ServiceKind::Wms: {
      const std::vector<std::string> systems = layer->Crs.Values();
      auto crs = systems.end();
      if (!choice.Crs.empty()) {
        // As the layer writes it, or any other name of the same system.
        crs = std::find(systems.begin(), systems.end(), choice.Crs);
        if (crs == systems.end())
          crs = std::find_if(systems.begin(), systems.end(),
                             [&](const std::string& c) { return CrsCode(c) == CrsCode(choice.Crs); });
        if (crs == systems.end())
          return Problem{QTr("SourceFromDescription", "圖層 %1 不提供座標系統 %2 (有: %3)").arg(QString::fromStdString(layer->Id), QString::fromStdString(choice.Crs), QString::fromStdString(Listed(layer->Crs))).toStdString()};
      } else {
        // Web Mercator is preferred by default. PROJ is consulted only when no Web Mercator name
        // is listed.
        crs = std::find_if(systems.begin(), systems.end(), IsWebMercator);
        // Else the first PROJ knows, asked no further than needed: a layer may list thousands.
        if (crs == systems.end())
          crs = std::find_if(systems.begin(), systems.end(), [](const std::string& c) { return bool(LookUpCrs(CrsCode(c))); });
        if (crs == systems.end())
          return Problem{QTr("SourceFromDescription", "圖層 %1 不提供 Web 麥卡托 (EPSG:3857) 座標系統 (有: %2)").arg(QString::fromStdString(layer->Id), QString::fromStdString(Listed(layer->Crs))).toStdString()};
      }
      const Result<TileMatrixSet> grid = WmsGrid(service, *layer, *crs);
      if (!grid) return Problem{QTr("SourceFromDescription", "圖層 %1 無法使用座標系統 %2: %3").arg(QString::fromStdString(layer->Id), QString::fromStdString(*crs), QString::fromStdString(grid.error().Message)).toStdString()};
      if (service.RequestUrl.empty()) return Problem{Tr("SourceFromDescription", "WMS 服務說明沒有 GetMap 的地址")};
      // Versions starting "1.3" name the system with CRS=, others with SRS=.
      const bool v130 = service.Version.rfind("1.3", 0) == 0;
      const TileMatrix first = grid->Level(0);
      // WIDTH and HEIGHT are level 0's tile size, and {bbox} stays as the placeholder for each
      // tile's box.
      const std::pair<int, int> size{first.TileWidth, first.TileHeight};
      s.Address = WithQuery(service.RequestUrl) + "SERVICE=WMS&VERSION=" + service.Version +
                  "&REQUEST=GetMap&LAYERS=" + PercentEncoded(layer->Id) + "&STYLES=" + PercentEncoded(*style) +
                  (v130 ? "&CRS=" : "&SRS=") + PercentEncoded(*crs) + "&BBOX={bbox}&WIDTH=" + std::to_string(size.first) + "&HEIGHT=" + std::to_string(size.second) + "&FORMAT=" +
                  PercentEncoded(*format);
      // A WMS draws at any scale; its own limits, when it has any, are not in zooms.
      s.MinZoom = 0;
      // Web Mercator gets zooms 0 to 19. A built grid has 22 levels, giving zoom 21.
      s.MaxZoom = grid->IsWebMercator() ? 19 : grid->LevelCount() - 1;
      s.Grid = *grid;
      break;
    }
    case ServiceKind::TileJson: {
      // The map's first entry is used, which is the template of the alphabetically first format
      // key.
      s.Address = layer->Tiles.begin()->second;
      s.MinZoom = std::clamp(layer->MinZoom, 0, 30);
      // Example: MinZoom 5 with MaxZoom 3 gives 5 to 5. MaxZoom -1 gives 19, and anything above 30
      // is cut to 30.
      s.MaxZoom = layer->MaxZoom < 0 ? 19 : std::clamp(layer->MaxZoom, s.MinZoom, 30);
      break;
    }
  }
  // WMS and TileJSON entries have no MatrixIds set, and text that fails to parse is checked as an
  // empty set of identifiers.
  const Result<MatrixIds> matrices = ParseMatrixIds(s.MatrixIds);
  if (auto problem = TileAddressProblem(s.Address, {}, matrices ? *matrices : MatrixIds{}, s.Grid)) return Problem{*problem};
  return s;
}

}  // namespace quorvane
