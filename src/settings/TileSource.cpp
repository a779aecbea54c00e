#include "settings/TileSource.h"

#include "platform/HttpClient.h"
#include "platform/Paths.h"
#include "tiles/TileAddress.h"

namespace quorvane {

std::string TileSource::Url(int x, int y, int zoom) const {
  return TileUrl(Address, Subdomains, x, y, zoom);
}

TileSource TileSourceOf(const AppSettings& s) {
  return {s.SV, SplitSubdomains(s.Subdomains), s.UserAgent, s.Referer, s.CaFile};
}

std::optional<std::string> TileSourceProblem(const TileSource& source) {
  if (auto problem = TileAddressProblem(source.Address, source.Subdomains)) return problem;
  if (!HeaderValueAllowed(source.UserAgent)) return std::string("User-Agent 不能含有控制字元.");
  if (!HeaderValueAllowed(source.Referer)) return std::string("Referer 不能含有控制字元.");
  if (!source.CaFile.empty() && !FileExists(source.CaFile))
    return "找不到 CA 憑證檔案: " + source.CaFile;
  return std::nullopt;
}

}  // namespace quorvane
