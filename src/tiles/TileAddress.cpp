/*
 * Turns a tile source's address into each tile's request address, and checks beforehand whether an
 * address can name every tile. Walk splits a template into plain text and {name} placeholders.
 * AddressProblem and the grid-aware TileAddressProblem use it to find unbalanced, unknown, missing
 * or Web-Mercator-only placeholders, and the TileUrl overloads use it to fill each placeholder
 * from the tile, the sub-domains, the matrix-id table or a TileMatrixSet. The grid overload hands
 * Web Mercator sources, prefix addresses and zooms the grid lacks to the Mercator TileUrl. Helpers
 * for hosts, credentials, matrix-id tables and sub-domain lists serve the same source settings.
 */
#include "tiles/TileAddress.h"
#include "platform/Texts.h"

#include "tiles/TileGrid.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

namespace quorvane {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The user's message for a matrix-id table that ParseMatrixIds refuses, quoting the whole text.
std::string BadTable(const std::string& text) {
  return QTr("TileAddress", "縮放層級與矩陣識別碼的對照表有誤 (應為 \"縮放=識別碼\", 以逗號分隔): %1").arg(Q(text)).toStdString();
}

// Calls placeholder(name) for each "{name}" and text(part) for what lies between them.
// Answers false at the first brace without its partner (nothing is called after it).
template <class Text, class Placeholder>
bool Walk(const std::string& address, Text text, Placeholder placeholder) {
  // Example: "a{z}/{x}" gives text("a"), placeholder("z"), text("/"), placeholder("x"), and then
  // ends with no call for the empty tail. "{}" gives placeholder(""), while "{a{b}" and a lone "}"
  // answer false.
  size_t at = 0;
  while (at < address.size()) {
    const size_t open = address.find_first_of("{}", at);
    if (open == std::string::npos) {
      text(address.substr(at));
      return true;
    }
    if (address[open] == '}') return false;
    const size_t close = address.find_first_of("{}", open + 1);
    if (close == std::string::npos || address[close] == '{') return false;
    text(address.substr(at, open - at));
    placeholder(address.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return true;
}

// The quadtree digits of a column and a row counted from the north.
std::string QuadDigits(int64_t x, int64_t rowFromNorth, int zoom) {
  // One digit per level, coarsest first, with the column bit worth 1 and the row bit worth 2.
  // Example: zoom 2, x 3, row 1 gives "1" then "3", so "13"; zoom 0 gives "".
  std::string digits;
  for (int n = zoom - 1; n >= 0; --n)
    digits += char('0' + ((x >> n) & 1) + 2 * ((rowFromNorth >> n) & 1));
  return digits;
}

// Where the host part of an address starts and ends (after "://", before the path).
std::pair<size_t, size_t> HostPart(const std::string& address) {
  // With no scheme the host is taken to start at 0. The port and any "user:password@" stay inside
  // the span.
  const size_t scheme = address.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t end = address.find_first_of("/?#", start);
  if (end == std::string::npos) end = address.size();
  return {start, end};
}

// "z+N" or "z-N" with N from 1 to 30: N with its sign; nothing for any other name.
std::optional<int> ZoomOffset(const std::string& name) {
  // Only 3 or 4 characters, so N has one or two digits. A leading zero ("z+05") and "z+0" are
  // refused; "z-3" gives -3.
  if (name.size() < 3 || name.size() > 4 || name[0] != 'z' || (name[1] != '+' && name[1] != '-'))
    return std::nullopt;
  int n = 0;
  for (size_t i = 2; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    n = n * 10 + (name[i] - '0');
  }
  if (n < 1 || n > 30 || name[2] == '0') return std::nullopt;
  return name[1] == '+' ? n : -n;
}

// Fixed decimals whatever the locale.
std::string Fixed(double value, int decimals) {
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  // A value too long for the 64-byte buffer becomes "0". A rounded negative zero such as -0.0001
  // at three decimals ("-0.000") loses its sign.
  std::string out = ec == std::errc() ? std::string(text, end) : std::string("0");
  // -0.000 is 0.000 to a server as to anyone.
  if (out.find_first_not_of("-0.") == std::string::npos && out[0] == '-') out.erase(0, 1);
  return out;
}

std::string Joined(const double (&v)[4], int decimals) {
  return Fixed(v[0], decimals) + "," + Fixed(v[1], decimals) + "," + Fixed(v[2], decimals) + "," +
         Fixed(v[3], decimals);
}

std::string DegreeBox(int x, int y, int zoom, bool latitudeFirst) {
  // Rows count from the south, so row y gives the south edge and y + 1 the north edge.
  const double west = double(TileXToLongitude(x, zoom)), east = double(TileXToLongitude(x + 1.0, zoom));
  const double south = double(TileYToLatitude(y, zoom)), north = double(TileYToLatitude(y + 1.0, zoom));
  if (latitudeFirst) {
    const double box[4] = {south, west, north, east};
    return Joined(box, 9);
  }
  const double box[4] = {west, south, east, north};
  return Joined(box, 9);
}

bool IsBox(const std::string& name) {
  return name == "bbox" || name == "bbox4326" || name == "bbox4326latlon";
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  // Only s is lowered, so prefix must be given in lower case.
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// Whether the address's query asks for WMS 1.3.0 (VERSION=1.3.0, any case).
bool IsWms130(const std::string& address) {
  const size_t q = address.find('?');
  if (q == std::string::npos) return false;
  // With no '#', find gives npos and the wrapped count makes substr take the rest of the address.
  // The loop runs to at == size so that the last parameter is examined too; only the name is
  // compared without case, and the value must be exactly "1.3.0".
  const std::string query = address.substr(q + 1, address.find('#', q) - q - 1);
  size_t at = 0;
  while (at <= query.size()) {
    size_t amp = query.find('&', at);
    if (amp == std::string::npos) amp = query.size();
    const std::string param = query.substr(at, amp - at);
    if (StartsWithNoCase(param, "version=") && param.size() == 13 && param.compare(8, 5, "1.3.0") == 0) return true;
    at = amp + 1;
  }
  return false;
}

// The tile's edges in the grid's units, in the order the request needs.
std::string GridBoxText(const TileMatrixSet& grid, const Tile& tile, bool northFirst) {
  const GridBox b = grid.TileBox(tile);
  // Nine decimals in degrees and three in projected units, each about a millimetre.
  const int decimals = grid.Geographic ? 9 : 3;
  if (northFirst) {
    const double box[4] = {b.MinY, b.MinX, b.MaxY, b.MaxX};
    return Joined(box, decimals);
  }
  const double box[4] = {b.MinX, b.MinY, b.MaxX, b.MaxY};
  return Joined(box, decimals);
}

// Declared here so the TileAddressProblem overloads below can call it; it is defined in the later
// unnamed namespace.
std::optional<std::string> AddressProblem(const std::string& address, const std::vector<std::string>& subdomains,
                                          bool levelsNamed);

// The same sub-domain for a tile every time, spread over them by column and row.
const std::string& SubdomainOf(const std::vector<std::string>& subdomains, const Tile& tile) {
  // Adding n before the second modulo keeps the index non-negative for negative columns or rows.
  // Example: 3 sub-domains, X 4, Y 7 gives 11 % 3 = 2, the third. Callers pass a non-empty list.
  const int64_t n = int64_t(subdomains.size());
  return subdomains[size_t(((int64_t(tile.X) + tile.Y) % n + n) % n)];
}

bool AllLevelsNamed(const TileMatrixSet& grid) {
  for (const TileMatrix& m : grid.Levels)
    if (m.Id.empty()) return false;
  // A grid with no levels counts as unnamed.
  return !grid.Levels.empty();
}

}  // namespace

std::optional<std::string> FetchableAddressProblem(const std::string& address) {
  // Refuses the space, every control byte and DEL.
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7f) return QTr("TileAddress", "圖源地址不能含有空白或控制字元: %1").arg(Q(address)).toStdString();
  if (!StartsWithNoCase(address, "http://") && !StartsWithNoCase(address, "https://"))
    return QTr("TileAddress", "圖源地址必須以 http:// 或 https:// 開頭: %1").arg(Q(address)).toStdString();
  const auto [start, end] = HostPart(address);
  const size_t at = address.rfind('@', end == 0 ? 0 : end - 1);
  const size_t host = at != std::string::npos && at >= start ? at + 1 : start;
  if (host >= end || address[host] == ':') return QTr("TileAddress", "圖源地址沒有主機名稱: %1").arg(Q(address)).toStdString();
  return std::nullopt;
}

std::string AddressHost(const std::string& address) {
  const auto [start, end] = HostPart(address);
  std::string host = address.substr(start, end - start);
  if (const size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  return host.empty() ? address : host;
}

std::string AddressWithoutCredentials(const std::string& address) {
  if (address.find("://") == std::string::npos) return address;
  const auto [start, end] = HostPart(address);
  const size_t at = address.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start) return address;
  return address.substr(0, start) + address.substr(at + 1);
}

std::string MatrixIdsText(const MatrixIds& ids) {
  std::string text;
  // The map's order puts the lowest zoom first, which ParseMatrixIds reads back.
  for (const auto& [zoom, name] : ids) {
    if (!text.empty()) text += ",";
    text += std::to_string(zoom) + "=" + name;
  }
  return text;
}

Result<MatrixIds> ParseMatrixIds(const std::string& text) {
  MatrixIds ids;
  size_t at = 0;
  while (at < text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(at, comma - at);
    const size_t equals = item.find('=');
    int zoom = -1;
    // The zoom is one or two digits and only digits before the first '=', so stoi never throws.
    // Everything after that '=' is the name, and "1=a=b" names "a=b". An empty item, an empty
    // name, a line break, a zoom outside kMinGridZoom to kMaxGridZoom or a repeated zoom refuses
    // the whole text.
    if (equals != std::string::npos && equals > 0 && equals <= 2 &&
        item.find_first_not_of("0123456789") == equals)
      zoom = std::stoi(item.substr(0, equals));
    if (zoom < kMinGridZoom || zoom > kMaxGridZoom || equals + 1 == item.size() ||
        item.find_first_of("\r\n") != std::string::npos || !ids.emplace(zoom, item.substr(equals + 1)).second)
      return Problem{BadTable(text)};
    at = comma + 1;
    // A trailing comma is refused, and "" gives the empty table.
    if (comma + 1 == text.size()) return Problem{BadTable(text)};
  }
  return ids;
}

std::string PercentEncoded(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // ':' is kept so names like "EPSG:3857:0" stay readable. Example: "a b/c" gives "a%20b%2Fc".
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == ':') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> TileAddressProblem(const std::string& address,
                                              const std::vector<std::string>& subdomains) {
  // With an empty table, an {m} in the address is refused.
  return TileAddressProblem(address, subdomains, {});
}

std::optional<std::string> TileAddressProblem(const std::string& address,
                                              const std::vector<std::string>& subdomains,
                                              const MatrixIds& matrixIds) {
  return AddressProblem(address, subdomains, !matrixIds.empty());
}

namespace {

std::optional<std::string> AddressProblem(const std::string& address, const std::vector<std::string>& subdomains,
                                          bool levelsNamed) {
  // An address with no '{' is a prefix and needs nothing more.
  if (auto problem = FetchableAddressProblem(address)) return problem;
  if (address.find('{') == std::string::npos) return std::nullopt;
  std::optional<std::string> unknown;
  bool z = false, x = false, y = false, whole = false, s = false, m = false;
  const bool balanced = Walk(address, [](const std::string&) {}, [&](const std::string& name) {
    if (name == "z" || ZoomOffset(name)) z = true;
    else if (name == "m") z = m = true;
    else if (IsBox(name)) whole = true;
    else if (name == "x") x = true;
    else if (name == "y" || name == "-y") y = true;
    else if (name == "q" || name == "k") whole = true;
    else if (name == "s") s = true;
    else if (!unknown) unknown = name;
  });
  if (!balanced) return QTr("TileAddress", "圖源地址的大括號不成對: %1").arg(Q(address)).toStdString();
  if (unknown) return QTr("TileAddress", "圖源地址中有不認識的佔位符 {%1}: %2").arg(Q(*unknown), Q(address)).toStdString();
  if (s && subdomains.empty()) return QTr("TileAddress", "圖源地址用了 {s}, 但沒有設定子網域: %1").arg(Q(address)).toStdString();
  if (m && !levelsNamed)
    return QTr("TileAddress", "圖源地址用了 {m}, 但沒有縮放層級與矩陣識別碼的對照表: %1").arg(Q(address)).toStdString();
  if (!whole && !(z && x && y))
    return QTr("TileAddress", "圖源地址無法區分圖塊 (需要 {z}, {x} 與 {y} 或 {-y}, 或 {q}, 或 {k}): %1").arg(Q(address)).toStdString();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> TileAddressProblem(const std::string& address,
                                              const std::vector<std::string>& subdomains,
                                              const MatrixIds& matrixIds, const TileMatrixSet& grid) {
  if (grid.IsWebMercator()) return TileAddressProblem(address, subdomains, matrixIds);
  if (auto problem = FetchableAddressProblem(address)) return problem;
  // A prefix becomes a letter key, which names Web Mercator tiles only.
  if (address.find('{') == std::string::npos)
    return QTr("TileAddress", "圖源地址沒有佔位符 (在地址後加上字母代碼) 只適用於 Web 麥卡托格網, 此圖源的格網是 %1: %2")
        .arg(Q(GridLabel(grid)), Q(address))
        .toStdString();
  std::optional<std::string> mercatorOnly;
  // Walk's answer is not needed here: AddressProblem below reports an unbalanced brace. A
  // Web-Mercator-only name found before that brace is reported first. {bbox} passes because
  // GridBoxText uses the grid's own units.
  Walk(address, [](const std::string&) {}, [&](const std::string& name) {
    if (!mercatorOnly && (name == "q" || name == "k" || name == "bbox4326" || name == "bbox4326latlon"))
      mercatorOnly = name;
  });
  if (mercatorOnly)
    return QTr("TileAddress", "圖源地址的 {%1} 只適用於 Web 麥卡托格網, 此圖源的格網是 %2: %3")
        .arg(Q(*mercatorOnly), Q(GridLabel(grid)), Q(address))
        .toStdString();
  // The levels' own names serve {m} as a table would.
  return AddressProblem(address, subdomains, AllLevelsNamed(grid) || !matrixIds.empty());
}

std::string TileUrl(const std::string& address, const std::vector<std::string>& subdomains,
                    const MatrixIds& matrixIds, const TileMatrixSet& grid, const Tile& tile) {
  // The level index is the zoom, so grid.Levels[zoom] below relies on HasLevel. For {m} the
  // level's own id wins over the table. A placeholder that cannot be filled, such as {q} or an {s}
  // with no sub-domains, stays as written.
  if (grid.IsWebMercator() || address.find('{') == std::string::npos || !grid.HasLevel(tile.Zoom))
    return TileUrl(address, subdomains, matrixIds, tile);
  const int zoom = tile.Zoom;
  const std::string& levelId = grid.Levels[size_t(zoom)].Id;
  // Axes are swapped only when the grid's first axis is northing or latitude and the query asks
  // for WMS 1.3.0.
  const bool northFirstBox = grid.NorthFirst && IsWms130(address);
  std::string url;
  const bool balanced = Walk(address, [&](const std::string& part) { url += part; },
                             [&](const std::string& name) {
    if (name == "z") url += std::to_string(zoom);
    else if (name == "x") url += std::to_string(tile.X);
    else if (name == "y") url += std::to_string(grid.RowFromTop(tile));
    else if (name == "-y") url += std::to_string(tile.Y);
    else if (const auto offset = ZoomOffset(name)) url += std::to_string(zoom + *offset);
    else if (name == "m" && !levelId.empty()) url += PercentEncoded(levelId);
    else if (name == "m" && matrixIds.count(zoom)) url += PercentEncoded(matrixIds.at(zoom));
    else if (name == "bbox") url += GridBoxText(grid, tile, northFirstBox);
    else if (name == "s" && !subdomains.empty()) url += SubdomainOf(subdomains, tile);
    else url += "{" + name + "}";
  });
  // When the braces are unbalanced, the address comes back unchanged.
  return balanced ? url : address;
}

std::string TileUrl(const std::string& address, const std::vector<std::string>& subdomains,
                    const Tile& tile) {
  return TileUrl(address, subdomains, {}, tile);
}

std::string TileUrl(const std::string& address, const std::vector<std::string>& subdomains,
                    const MatrixIds& matrixIds, const Tile& tile) {
  if (address.find('{') == std::string::npos) return address + TileKey(tile);
  const int zoom = tile.Zoom;
  const int x = tile.X, y = tile.Y;
  // The shift 1LL << zoom is only taken for zoom 0 to 62. Example: zoom 3, Y 2 gives a row from
  // the north of 8 - 1 - 2 = 5.
  const int64_t rowFromNorth = zoom >= 0 && zoom < 63 ? tile.RowFromNorth() : -int64_t(tile.Y);
  std::string url;
  const bool balanced = Walk(address, [&](const std::string& part) { url += part; },
                             [&](const std::string& name) {
    if (name == "z") url += std::to_string(zoom);
    else if (name == "x") url += std::to_string(tile.X);
    else if (name == "y") url += std::to_string(rowFromNorth);
    else if (name == "-y") url += std::to_string(y);
    else if (name == "q") url += QuadDigits(x, rowFromNorth, zoom);
    else if (name == "k") url += TileKey(tile);
    else if (const auto offset = ZoomOffset(name)) url += std::to_string(zoom + *offset);
    else if (name == "m" && matrixIds.count(zoom)) url += PercentEncoded(matrixIds.at(zoom));
    else if (name == "bbox") url += GridBoxText(TileMatrixSet{}, tile, false);
    else if (name == "bbox4326") url += DegreeBox(x, y, zoom, false);
    else if (name == "bbox4326latlon") url += DegreeBox(x, y, zoom, true);
    else if (name == "s" && !subdomains.empty()) url += SubdomainOf(subdomains, tile);
    else url += "{" + name + "}";
  });
  return balanced ? url : address;
}

std::vector<std::string> SplitSubdomains(const std::string& list) {
  std::vector<std::string> names;
  size_t at = 0;
  // Running to at == size also examines a trailing empty piece. Blank-only and empty pieces are
  // skipped, so " a, ,b ," gives {"a", "b"} and "" gives none.
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    const size_t first = list.find_first_not_of(" \t", at);
    if (first != std::string::npos && first < comma) {
      const size_t last = list.find_last_not_of(" \t", comma - 1);
      names.push_back(list.substr(first, last - first + 1));
    }
    at = comma + 1;
  }
  return names;
}

}  // namespace quorvane
