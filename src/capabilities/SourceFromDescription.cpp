#include "capabilities/ServiceDescription.h"

#include "platform/Convert.h"
#include "platform/PlainText.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace quorvane {

namespace {

// Enough names to recognise the service by; the rest only counted.
constexpr size_t kNamesListed = 20;

std::string Listed(const std::vector<std::string>& names) { return ListedNames(names); }
std::string Listed(const NameList& names) { return ListedNames(names.Values()); }

// One of the offered values: the asked one, or the default when none is asked.
Result<std::string> Pick(const NameList& offered, const std::string& asked, const std::string& what,
                         const std::string& fallback) {
  if (asked.empty()) return fallback;
  if (offered.Contains(asked)) return asked;
  return Problem{"此服務沒有" + what + " " + asked + " (有: " + Listed(offered) + ")"};
}

// JPEG first, since the tiles are kept as JPEG; then PNG; then what comes first.
std::string DefaultFormat(const NameList& formats) {
  for (const char* liked : {"image/jpeg", "image/png"})
    if (formats.Contains(liked)) return liked;
  return formats.Front();
}

// An address ready for more key-value pairs: with its "?" or "&" at the end.
std::string WithQuery(std::string address) {
  if (address.find('?') == std::string::npos) return address + "?";
  if (address.back() != '?' && address.back() != '&') address += "&";
  return address;
}

// Replaces {name} (any case, as WMTS templates are read) with value.
void Fill(std::string& address, const std::string& name, const std::string& value) {
  const std::string wanted = "{" + AsciiLower(name) + "}";
  for (size_t at = 0; (at = AsciiLower(address).find(wanted, at)) != std::string::npos; at += value.size())
    address.replace(at, wanted.size(), value);
}

Result<std::string> WmtsAddress(const ServiceDescription& service, const ServiceLayer& layer, const std::string& style,
                                const std::string& format, const std::string& set) {
  if (const auto rest = layer.Tiles.find(format); rest != layer.Tiles.end()) {
    std::string address = rest->second;
    Fill(address, "TileMatrixSet", PercentEncoded(set));
    Fill(address, "Style", PercentEncoded(style));
    Fill(address, "TileMatrix", "{m}");
    Fill(address, "TileRow", "{y}");
    Fill(address, "TileCol", "{x}");
    for (const auto& [dimension, value] : layer.Dimensions) Fill(address, dimension, PercentEncoded(value));
    if (const size_t open = address.find('{'); open != std::string::npos) {
      const std::string placeholder = address.substr(open, address.find('}', open) - open + 1);
      if (placeholder != "{m}" && placeholder != "{x}" && placeholder != "{y}")
        return Problem{"圖層 " + layer.Id + " 的圖塊地址有無法填入的 " + placeholder};
    }
    return address;
  }
  if (service.RequestUrl.empty()) return Problem{"圖層 " + layer.Id + " 沒有 " + format + " 格式的圖塊地址"};
  std::string address = WithQuery(service.RequestUrl) + "SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=" +
                        PercentEncoded(layer.Id) + "&STYLE=" + PercentEncoded(style) +
                        "&FORMAT=" + PercentEncoded(format) + "&TILEMATRIXSET=" + PercentEncoded(set) +
                        "&TILEMATRIX={m}&TILEROW={y}&TILECOL={x}";
  for (const auto& [dimension, value] : layer.Dimensions)
    address += "&" + PercentEncoded(dimension) + "=" + PercentEncoded(value);
  return address;
}

}  // namespace

std::string ListedNames(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size() && i < kNamesListed; ++i) text += (i == 0 ? "" : ", ") + PlainText(names[i], 100);
  if (names.size() > kNamesListed) text += ", 另有 " + std::to_string(names.size() - kNamesListed) + " 個";
  return text;
}

std::vector<MatrixSetOption> MatrixSetOptions(const ServiceDescription& service, const ServiceLayer& layer) {
  // By name, as a layer may link thousands of the service's thousands of sets.
  std::unordered_map<std::string, const TileMatrixSetInfo*> sets;
  for (const TileMatrixSetInfo& i : service.MatrixSets) sets.emplace(i.Id, &i);
  std::vector<MatrixSetOption> options;
  for (const std::string& linked : layer.MatrixSets.Values()) {
    const auto info = sets.find(linked);
    if (info == sets.end()) {
      options.push_back({linked, "服務說明中沒有這個矩陣集"});
      continue;
    }
    const Result<MatrixSetFit> fit = FitToWebMercator(*info->second);
    if (fit) options.push_back({linked, "", fit->MinZoom, fit->MaxZoom});
    else options.push_back({linked, fit.error().Message});
  }
  return options;
}

Result<NamedTileSource> SourceFromDescription(const ServiceDescription& service, const SourceChoice& choice,
                                              const std::string& name) {
  std::vector<std::string> ids;
  for (const ServiceLayer& l : service.Layers) ids.push_back(l.Id);
  if (choice.Layer.empty() && service.Layers.size() > 1)
    return Problem{"此服務有多個圖層, 請選擇一個 (有: " + Listed(ids) + ")"};
  const auto layer = choice.Layer.empty() ? service.Layers.begin()
                                          : std::find_if(service.Layers.begin(), service.Layers.end(),
                                                         [&](const ServiceLayer& l) { return l.Id == choice.Layer; });
  if (layer == service.Layers.end()) return Problem{"此服務沒有圖層 " + choice.Layer + " (有: " + Listed(ids) + ")"};
  const Result<std::string> style = Pick(layer->Styles, choice.Style, "樣式", layer->Styles.Front());
  if (!style) return style.error();
  const Result<std::string> format = Pick(layer->Formats, choice.Format, "格式", DefaultFormat(layer->Formats));
  if (!format) return format.error();
  if (format->empty()) return Problem{"圖層 " + layer->Id + " 沒有任何圖片格式"};

  NamedTileSource s;
  s.Name = name;
  s.Format = PictureFormatOf(*format);
  s.Bounds = layer->Bounds;
  s.Attribution = layer->Attribution.empty() ? service.Attribution : layer->Attribution.Text();
  switch (service.Kind) {
    case ServiceKind::Wmts: {
      const std::vector<MatrixSetOption> options = MatrixSetOptions(service, *layer);
      std::vector<std::string> linked;
      for (const MatrixSetOption& o : options) linked.push_back(o.Id);
      auto chosen = std::find_if(options.begin(), options.end(), [&](const MatrixSetOption& o) {
        return choice.MatrixSet.empty() ? o.Problem.empty() : o.Id == choice.MatrixSet;
      });
      if (!choice.MatrixSet.empty() && chosen == options.end())
        return Problem{"圖層 " + PlainText(layer->Id, 100) + " 沒有矩陣集 " + choice.MatrixSet + " (有: " + Listed(linked) + ")"};
      if (chosen == options.end() || !chosen->Problem.empty()) {
        std::string why;
        for (const MatrixSetOption& o : options)
          if (choice.MatrixSet.empty() || o.Id == choice.MatrixSet) why += "; " + o.Id + ": " + o.Problem;
        return Problem{"圖層 " + layer->Id + " 沒有適用的圖塊矩陣集 (需要 EPSG:3857, 256x256 像素, 標準比例尺)" + why};
      }
      const std::string set = chosen->Id;
      const Result<MatrixSetFit> fit = FitToWebMercator(*std::find_if(
          service.MatrixSets.begin(), service.MatrixSets.end(), [&](const TileMatrixSetInfo& i) { return i.Id == set; }));
      Result<std::string> address = WmtsAddress(service, *layer, *style, *format, set);
      if (!address) return address.error();
      s.Address = *address;
      s.MatrixIds = MatrixIdsText(fit->Ids);
      s.MinZoom = fit->MinZoom;
      s.MaxZoom = fit->MaxZoom;
      break;
    }
    case ServiceKind::Wms: {
      const std::vector<std::string> systems = layer->Crs.Values();
      const auto crs = std::find_if(systems.begin(), systems.end(), IsWebMercator);
      if (crs == systems.end())
        return Problem{"圖層 " + layer->Id + " 不提供 Web 麥卡托 (EPSG:3857) 座標系統 (有: " + Listed(layer->Crs) + ")"};
      if (service.RequestUrl.empty()) return Problem{"WMS 服務說明沒有 GetMap 的地址"};
      const bool v130 = service.Version.rfind("1.3", 0) == 0;
      s.Address = WithQuery(service.RequestUrl) + "SERVICE=WMS&VERSION=" + service.Version +
                  "&REQUEST=GetMap&LAYERS=" + PercentEncoded(layer->Id) + "&STYLES=" + PercentEncoded(*style) +
                  (v130 ? "&CRS=" : "&SRS=") + PercentEncoded(*crs) + "&BBOX={bbox}&WIDTH=256&HEIGHT=256&FORMAT=" +
                  PercentEncoded(*format);
      // A WMS draws at any scale; its own limits, when it has any, are not in zooms.
      s.MinZoom = 0;
      s.MaxZoom = 19;
      break;
    }
    case ServiceKind::TileJson: {
      s.Address = layer->Tiles.begin()->second;
      s.MinZoom = std::clamp(layer->MinZoom, 0, 30);
      s.MaxZoom = layer->MaxZoom < 0 ? 19 : std::clamp(layer->MaxZoom, s.MinZoom, 30);
      break;
    }
  }
  const Result<MatrixIds> matrices = ParseMatrixIds(s.MatrixIds);
  if (auto problem = TileAddressProblem(s.Address, {}, matrices ? *matrices : MatrixIds{})) return Problem{*problem};
  return s;
}

}  // namespace quorvane
