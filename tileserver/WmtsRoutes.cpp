/*
 * Sorts a request's path and query into a WmtsRequest. The result is the capabilities, one tile
 * with rows counted from the south, a refusal carrying the fields of an OWS exception, or NotWmts
 * so that other routes decide. RouteWmts recognises the capabilities path, KVP requests and the
 * RESTful tile path. Both tile forms end in TileOf, which checks layer, style, set, level, row and
 * column against the source with the same helpers that write the capabilities.
 */
#include "WmtsRoutes.h"

#include "WmtsDocument.h"

#include <charconv>
#include <climits>
#include <optional>
#include <strings.h>

namespace quorvane {

namespace tileserver {

namespace {

bool Same(std::string_view a, std::string_view b) {
  // Both views must have the same length, so strncasecmp compares them in full, ignoring case.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The first parameter whose name matches in any case wins; later duplicates are ignored.
const std::string* Param(const QueryParams& params, std::string_view name) {
  for (const auto& [key, value] : params)
    if (Same(key, name)) return &value;
  return nullptr;
}

// Decimal digits only, no sign, no leading zeros but "0" itself.
std::optional<long long> Index(std::string_view text) {
  // At most 18 digits keeps every value below 10^18, so from_chars cannot overflow. "007" is
  // refused and "0" is accepted.
  if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts a leading '-', which passes the leading-zero check, so "-5" must be refused
  // here. Trailing text such as "5x" leaves end short and is refused too.
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

WmtsRequest Refused(int status, const char* code, const char* locator, std::string text) {
  WmtsRequest r;
  r.Answer = WmtsRequest::Kind::Refused;
  r.Status = status;
  r.Code = code;
  r.Locator = locator;
  r.Text = std::move(text);
  return r;
}

WmtsRequest TileOf(std::string_view layer, std::string_view style, std::string_view set, std::string_view matrix,
                   std::string_view row, std::string_view column, const SourceExtent& e) {
  // Layer, style and set are compared exactly, case included.
  if (layer != kWmtsLayer) return Refused(400, "InvalidParameterValue", "layer", "no such layer");
  if (style != kWmtsStyle) return Refused(400, "InvalidParameterValue", "style", "no such style");
  if (set != WmtsSetId(e)) return Refused(400, "InvalidParameterValue", "tilematrixset", "no such tile matrix set");
  const std::optional<long long> level = Index(matrix);
  if (!level || *level >= WmtsLevelCount(e))
    return Refused(400, "InvalidParameterValue", "tilematrix", "no such tile matrix");
  const TileMatrix m = e.Grid.Level(int(*level));
  const std::optional<long long> fromTop = Index(row), col = Index(column);
  // The INT_MAX checks keep the casts to int below in range.
  if (!fromTop || *fromTop >= m.MatrixHeight || *fromTop > INT_MAX)
    return Refused(400, "TileOutOfRange", "tilerow", "the row is outside the tile matrix");
  if (!col || *col >= m.MatrixWidth || *col > INT_MAX)
    return Refused(400, "TileOutOfRange", "tilecol", "the column is outside the tile matrix");
  WmtsRequest r;
  r.Answer = WmtsRequest::Kind::Tile;
  // For example, with MatrixHeight 8, row 0 from the top becomes Y 7.
  r.Tile = {int(*level), int(*col), int(m.MatrixHeight - 1 - *fromTop)};
  return r;
}

// The checks run in order: SERVICE, then REQUEST. GetCapabilities needs nothing more. VERSION and
// FORMAT may be left out but must match when given. The first missing tile parameter is the one
// reported.
WmtsRequest Kvp(const QueryParams& params, const SourceExtent& e) {
  const std::string* service = Param(params, "service");
  if (!service) return Refused(400, "MissingParameterValue", "service", "SERVICE=WMTS is missing");
  if (!Same(*service, "WMTS")) return Refused(400, "InvalidParameterValue", "service", "this is a WMTS service");
  const std::string* request = Param(params, "request");
  if (!request) return Refused(400, "MissingParameterValue", "request", "REQUEST is missing");
  if (Same(*request, "GetCapabilities")) {
    WmtsRequest r;
    r.Answer = WmtsRequest::Kind::Capabilities;
    return r;
  }
  if (!Same(*request, "GetTile"))
    return Refused(501, "OperationNotSupported", "request", "only GetCapabilities and GetTile are offered");
  if (const std::string* version = Param(params, "version"); version && *version != "1.0.0")
    return Refused(400, "InvalidParameterValue", "version", "the version is 1.0.0");
  if (const std::string* format = Param(params, "format"); format && *format != e.Format)
    return Refused(400, "InvalidParameterValue", "format", "the tiles are " + e.Format);
  const char* const kNeeded[] = {"layer", "style", "tilematrixset", "tilematrix", "tilerow", "tilecol"};
  const std::string* value[6];
  for (int i = 0; i < 6; ++i)
    if (!(value[i] = Param(params, kNeeded[i])))
      return Refused(400, "MissingParameterValue", kNeeded[i], std::string(kNeeded[i]) + " is missing");
  return TileOf(*value[0], *value[1], *value[2], *value[3], *value[4], *value[5], e);
}

}  // namespace

// The capabilities path must match exactly.
WmtsRequest RouteWmts(std::string_view path, const QueryParams& params, const SourceExtent& e) {
  if (path == kWmtsCapabilitiesPath) {
    WmtsRequest r;
    r.Answer = WmtsRequest::Kind::Capabilities;
    return r;
  }
  // On "/" this only applies with SERVICE=WMTS; otherwise "/" falls through and returns NotWmts
  // below.
  if (path == "/wmts" || (path == "/" && Param(params, "service") && Same(*Param(params, "service"), "WMTS")))
    return Kvp(params, e);
  constexpr std::string_view kRest = "/wmts/1.0.0/";
  if (path.substr(0, kRest.size()) != kRest) return {};
  std::string_view rest = path.substr(kRest.size());
  std::string_view parts[6];
  // The first five segments must each end in a slash. Empty segments pass here but fail in TileOf.
  for (int i = 0; i < 5; ++i) {
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    parts[i] = rest.substr(0, slash);
    rest.remove_prefix(slash + 1);
  }
  const std::string suffix = "." + WmtsExtension(e);
  // The last segment must contain no slash, must carry the source's own extension, and must have
  // something before it. For example, "5.png" on a JPEG source is NotWmts rather than a refusal.
  if (rest.find('/') != std::string_view::npos || rest.size() <= suffix.size() ||
      rest.substr(rest.size() - suffix.size()) != suffix)
    return {};
  parts[5] = rest.substr(0, rest.size() - suffix.size());
  return TileOf(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], e);
}

}  // namespace tileserver

}  // namespace quorvane
