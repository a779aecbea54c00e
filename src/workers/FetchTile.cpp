#include "workers/FetchTile.h"

#include "platform/Convert.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"

namespace quorvane {

namespace {

const char* const kRefusedMessage = "錯誤: 可能現在您的 IP 被 Google 禁止.\n請稍後重試.";
const char* const kNotFoundMessage = "錯誤: Google 伺服器上找不到圖像.\n請輸入較小的縮放層級並重試.";

void CopyBlankTile(const std::string& target) {
  if (FileExists(target)) return;
  try {
    StoreFile(target, ReadFileBytes(BlankTilePath()), false);
  } catch (const Exception&) {
    // A missing blank picture leaves no file; the worker goes on all the same.
  }
}

FetchOutcome BlankOut(const std::string& fileName, int x, int y, const std::string& k,
                      const ReportFn& report) {
  CopyBlankTile(fileName);
  report("Thread" + k + ":" + std::to_string(x) + "-" + std::to_string(y) + " 取得空圖像!");
  return FetchOutcome::Blanked;
}

}  // namespace

std::string BlankTilePath() { return BlankTilePath(ProgramFolder()); }

std::unique_ptr<THttpClient> CreateTileClient(const ProxySettings& proxy, const TileSource& source,
                                              const std::atomic<bool>* abort) {
  auto client = std::make_unique<THttpClient>();
  client->SetAbortFlag(abort);
  client->SetHeaders(source.UserAgent, source.Referer);
  client->SetCaFile(source.CaFile);
  if (proxy.UseProxy)
    client->SetProxy(proxy.ProxyServer, StrToInt(proxy.ProxyPort), proxy.ProxyUsername,
                     proxy.ProxyPassword);
  return client;
}

FetchOutcome FetchTile(THttpClient& client, const std::string& url, const std::string& key,
                       const std::string& folder, int x, int y, int k, const ReportFn& report) {
  const std::string fileName = TileFileName(folder, x, y);
  const std::string kText = std::to_string(k);
  std::string buffer;  // the whole tile is in memory before its file is written
  try {
    client.Get(url, buffer);
  } catch (const EHttpAborted&) {
    return FetchOutcome::Aborted;
  } catch (const Exception& e) {
    report("Thread" + kText + " " + e.Message() + "->" + key);
    // Decided on the answer's status, never on the wording of the failure.
    const auto* http = dynamic_cast<const EHttpError*>(&e);
    const long status = http ? http->Status() : 0;
    if (status == 302 || status == 403) {
      report(kRefusedMessage);
      return FetchOutcome::Refused;
    }
    if (status == 404) report(kNotFoundMessage);
    return BlankOut(fileName, x, y, kText, report);
  } catch (...) {
    // Not an error with a message: no failure line, only the blank tile.
    return BlankOut(fileName, x, y, kText, report);
  }
  if (!StoreFile(fileName, buffer, true)) throw EFCreateError("Cannot create file " + fileName);
  return FetchOutcome::Saved;
}

}  // namespace quorvane
