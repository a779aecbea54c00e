#include "capabilities/FetchDescription.h"
#include "platform/Texts.h"

#include "platform/Convert.h"
#include "platform/HttpClient.h"
#include "tiles/TileAddress.h"

namespace quorvane {

namespace {

// A description is a few hundred kilobytes at most; a server's whole catalogue, a few megabytes.
constexpr long long kMaxDescriptionBytes = 16LL * 1024 * 1024;

}  // namespace

Result<ServiceDescription> FetchServiceDescription(const std::string& address, const TileSource& asking,
                                                   const ProxySettings& proxy, const std::atomic<bool>* abort) {
  if (auto problem = FetchableAddressProblem(address)) return Problem{*problem};
  std::string body, contentType;
  try {
    THttpLimits limits;
    limits.MaxBodyBytes = kMaxDescriptionBytes;
    limits.TotalSeconds = 120;
    THttpClient client(limits);
    client.SetAbortFlag(abort);
    client.SetHeaders(asking.UserAgent, asking.Referer);
    client.SetCaFile(asking.CaFile);
    if (proxy.UseProxy)
      client.SetProxy(proxy.ProxyServer, StrToIntDef(proxy.ProxyPort, 0), proxy.ProxyUsername, proxy.ProxyPassword);
    client.Get(address, body);
    contentType = client.ContentType();
  } catch (const EHttpAborted&) {
    return Problem{kDescriptionStopped};
  } catch (const Exception& e) {
    return Problem{QTr("FetchDescription", "無法取得服務說明 (%1): %2").arg(QString::fromStdString(e.Message()), QString::fromStdString(AddressWithoutCredentials(address))).toStdString()};
  }
  // The same flag ends the reading of a document that takes long to read.
  return ReadServiceDescription(body, contentType, AddressWithoutCredentials(address), abort);
}

}  // namespace quorvane
