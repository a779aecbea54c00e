#include "workers/FetchTile.h"

#include "platform/Convert.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"
#include "workers/LaterAnswer.h"

#include <chrono>
#include <ctime>

namespace quorvane {

namespace {

const char* const kRefusedMessage = "錯誤: 可能現在您的 IP 被 Google 禁止.\n請稍後重試.";
const char* const kNotFoundMessage = "錯誤: Google 伺服器上找不到圖像.\n請輸入較小的縮放層級並重試.";

// True when the blank picture now stands in the tile's place.
bool CopyBlankTile(const std::string& target) {
  if (FileExists(target)) return false;
  try {
    return StoreFile(target, ReadFileBytes(BlankTilePath()), false);
  } catch (const Exception&) {
    // A missing blank picture leaves no file; the worker goes on all the same.
    return false;
  }
}

FetchOutcome BlankOut(const std::string& fileName, int x, int y, const std::string& k,
                      const ReportFn& report, FetchCounts& counts) {
  if (CopyBlankTile(fileName)) ++counts.Blanked;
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
                       const std::string& folder, int x, int y, int k, const ReportFn& report,
                       const FetchManners& manners) {
  const std::string fileName = TileFileName(folder, x, y);
  const std::string kText = std::to_string(k);
  FetchCounts ignored;
  FetchCounts& counts = manners.Counts ? *manners.Counts : ignored;
  const std::atomic<bool>* stop = client.AbortFlag();
  // Every failure but a refusal ends here.
  const auto failed = [&]() {
    if (!manners.BlankOnFailure) return FetchOutcome::Failed;
    return BlankOut(fileName, x, y, kText, report, counts);
  };
  std::string buffer;  // the whole tile is in memory before its file is written
  RequestPacer* const pacer = manners.Pacer;
  // Refusals of this tile in a row: one after which the server answered others does not
  // add up, since the whole server was busy, not refusing this tile.
  int inRow = 0;
  uint64_t answersAtRefusal = 0;
  for (int tries = 1;; ++tries) {
    RequestPacer::Clock::time_point sentAt{};
    if (pacer && !pacer->Wait(stop, &sentAt)) return FetchOutcome::Aborted;
    try {
      client.Get(url, buffer);
      if (pacer) pacer->Answered();
      break;
    } catch (const EHttpAborted&) {
      return FetchOutcome::Aborted;
    } catch (const EHttpError& e) {
      // Decided on the answer's status, never on the wording of the failure.
      const long status = e.Status();
      // A proxy that cannot reach the server says 503 too: that is no promise of the tile.
      const bool later = IsLaterAnswer(status) && !e.FromProxy();
      if (pacer && !e.FromProxy() && status > 0) later ? pacer->Refused(sentAt) : pacer->Answered();
      if (later) {
        inRow = (pacer && inRow > 0 && pacer->Answers() != answersAtRefusal) ? 1 : inRow + 1;
        if (pacer) answersAtRefusal = pacer->Answers();
        if (const auto wait = LaterWaitSeconds(e.RetryAfter(), inRow, std::time(nullptr))) {
          report("Thread" + kText + " " + e.Message() + "->" + key + " 等待 " +
                 std::to_string(*wait) + " 秒後重試 (第 " + std::to_string(tries) + " 次)");
          ++counts.Waits;
          if (!WaitUnlessRaised(stop, SpreadWait(*wait, e.RetryAfter(), std::time(nullptr)))) return FetchOutcome::Aborted;
          continue;
        }
      }
      report("Thread" + kText + " " + e.Message() + "->" + key);
      if (status == 302 || status == 403) {
        report(kRefusedMessage);
        return FetchOutcome::Refused;
      }
      if (status == 404) report(kNotFoundMessage);
      return failed();
    } catch (const Exception& e) {
      report("Thread" + kText + " " + e.Message() + "->" + key);
      return failed();
    } catch (...) {
      // Not an error with a message: no failure line, only the blank tile.
      return failed();
    }
  }
  if (!StoreFile(fileName, buffer, true)) throw EFCreateError("Cannot create file " + fileName);
  ++counts.Stored;
  return FetchOutcome::Saved;
}

}  // namespace quorvane
