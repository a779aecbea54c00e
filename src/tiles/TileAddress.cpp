#include "tiles/TileAddress.h"

#include "tiles/TileGrid.h"

#include <cstdint>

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

}  // namespace

std::optional<std::string> TileAddressProblem(const std::string& address,
                                              const std::vector<std::string>& subdomains) {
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
                    int x, int y, int zoom) {
  if (address.find('{') == std::string::npos) return address + TileKey(x, y, zoom);
  const int64_t rowFromNorth = (zoom >= 0 && zoom < 63 ? (int64_t(1) << zoom) : 1) - 1 - y;
  std::string url;
  const bool balanced = Walk(address, [&](const std::string& part) { url += part; },
                             [&](const std::string& name) {
    if (name == "z") url += std::to_string(zoom);
    else if (name == "x") url += std::to_string(x);
    else if (name == "y") url += std::to_string(rowFromNorth);
    else if (name == "-y") url += std::to_string(y);
    else if (name == "q") url += QuadDigits(x, rowFromNorth, zoom);
    else if (name == "k") url += TileKey(x, y, zoom);
    else if (name == "s" && !subdomains.empty()) {
      const int64_t n = int64_t(subdomains.size());
      url += subdomains[size_t(((int64_t(x) + y) % n + n) % n)];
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
