#include "tiles/TileAddress.h"

#include "tiles/TileGrid.h"

#include <cctype>
#include <cstdint>
#include <utility>

namespace quorvane {

namespace {

// Calls placeholder(name) for each "{name}" and text(part) for what lies between them.
// Answers false at the first brace without its partner (nothing is called after it).
template <class Text, class Placeholder>
bool Walk(const std::string& address, Text text, Placeholder placeholder) {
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
  std::string digits;
  for (int n = zoom - 1; n >= 0; --n)
    digits += char('0' + ((x >> n) & 1) + 2 * ((rowFromNorth >> n) & 1));
  return digits;
}

// Where the host part of an address starts and ends (after "://", before the path).
std::pair<size_t, size_t> HostPart(const std::string& address) {
  const size_t scheme = address.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t end = address.find_first_of("/?#", start);
  if (end == std::string::npos) end = address.size();
  return {start, end};
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

std::optional<std::string> FetchableAddressProblem(const std::string& address) {
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7f) return "圖源地址不能含有空白或控制字元: " + address;
  if (!StartsWithNoCase(address, "http://") && !StartsWithNoCase(address, "https://"))
    return "圖源地址必須以 http:// 或 https:// 開頭: " + address;
  const auto [start, end] = HostPart(address);
  const size_t at = address.rfind('@', end == 0 ? 0 : end - 1);
  const size_t host = at != std::string::npos && at >= start ? at + 1 : start;
  if (host >= end || address[host] == ':') return "圖源地址沒有主機名稱: " + address;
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

std::optional<std::string> TileAddressProblem(const std::string& address,
                                              const std::vector<std::string>& subdomains) {
  if (auto problem = FetchableAddressProblem(address)) return problem;
  if (address.find('{') == std::string::npos) return std::nullopt;
  std::optional<std::string> unknown;
  bool z = false, x = false, y = false, whole = false, s = false;
  const bool balanced = Walk(address, [](const std::string&) {}, [&](const std::string& name) {
    if (name == "z") z = true;
    else if (name == "x") x = true;
    else if (name == "y" || name == "-y") y = true;
    else if (name == "q" || name == "k") whole = true;
    else if (name == "s") s = true;
    else if (!unknown) unknown = name;
  });
  if (!balanced) return "圖源地址的大括號不成對: " + address;
  if (unknown) return "圖源地址中有不認識的佔位符 {" + *unknown + "}: " + address;
  if (s && subdomains.empty()) return "圖源地址用了 {s}, 但沒有設定子網域: " + address;
  if (!whole && !(z && x && y))
    return "圖源地址無法區分圖塊 (需要 {z}, {x} 與 {y} 或 {-y}, 或 {q}, 或 {k}): " + address;
  return std::nullopt;
}

std::string TileUrl(const std::string& address, const std::vector<std::string>& subdomains,
                    const Tile& tile) {
  if (address.find('{') == std::string::npos) return address + TileKey(tile);
  const int zoom = tile.Zoom;
  const int64_t rowFromNorth = zoom >= 0 && zoom < 63 ? tile.RowFromNorth() : -int64_t(tile.Y);
  std::string url;
  const bool balanced = Walk(address, [&](const std::string& part) { url += part; },
                             [&](const std::string& name) {
    if (name == "z") url += std::to_string(zoom);
    else if (name == "x") url += std::to_string(tile.X);
    else if (name == "y") url += std::to_string(rowFromNorth);
    else if (name == "-y") url += std::to_string(tile.Y);
    else if (name == "q") url += QuadDigits(tile.X, rowFromNorth, zoom);
    else if (name == "k") url += TileKey(tile);
    else if (name == "s" && !subdomains.empty()) {
      const int64_t n = int64_t(subdomains.size());
      url += subdomains[size_t(((int64_t(tile.X) + tile.Y) % n + n) % n)];
    }
    else url += "{" + name + "}";
  });
  return balanced ? url : address;
}

std::vector<std::string> SplitSubdomains(const std::string& list) {
  std::vector<std::string> names;
  size_t at = 0;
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
