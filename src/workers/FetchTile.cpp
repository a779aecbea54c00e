#include "workers/FetchTile.h"

#include "platform/Convert.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileAddress.h"
#include "tiles/TileGrid.h"
#include "workers/AnswerCheck.h"
#include "workers/LaterAnswer.h"
#include "workers/TransportWatch.h"

#include <chrono>
#include <ctime>

namespace quorvane {

namespace {

std::string RefusedMessage(const std::string& host, const std::string& status) {
  return "錯誤: 伺服器 " + host + " 拒絕了請求 (" + status + ").\n請稍後重試, 或檢查圖源的 User-Agent 與 Referer.";
}
std::string NotFoundMessage(const std::string& host, const std::string& status) {
  return "錯誤: 伺服器 " + host + " 上找不到圖像 (" + status + ").\n請輸入較小的縮放層級並重試.";
}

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

std::string TilePlaceText(int x, int y, int zoom) {
  const std::string file = "file=" + std::to_string(x) + "-" + std::to_string(y) + ".jpg";
  if (zoom < 0 || zoom > 62) return file;
  const long long rowFromNorth = (1LL << zoom) - 1 - y;
  return "z/x/y=" + std::to_string(zoom) + "/" + std::to_string(x) + "/" +
         std::to_string(rowFromNorth) + ", " + file;
}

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
  const std::string place = manners.Zoom >= 0 ? " (" + TilePlaceText(x, y, manners.Zoom) + ")" : "";
  const auto answered = [&] {
    if (manners.Watch) manners.Watch->Answered(k - 1);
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
      if (e.WhyNoAnswer() != NoAnswer::None) {
        report("Thread" + kText + " " + e.Message() + "->" + key + place);
        ++counts.Unreached;
        // Through a proxy it is the proxy that did not answer.
        const std::string host = client.ProxyAddress().empty() ? AddressHost(url) : "代理伺服器 " + client.ProxyAddress();
        if (manners.Watch && manners.Watch->Failed(k - 1, e.WhyNoAnswer(), host))
          report(NoAnswerStopMessage(host, e.WhyNoAnswer()));
        return FetchOutcome::Unreached;
      }
      answered();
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
      report("Thread" + kText + " " + e.Message() + "->" + key + place);
      if (status == 302 || status == 403) {
        report(RefusedMessage(AddressHost(url), e.Message()));
        return FetchOutcome::Refused;
      }
      if (status == 404) report(NotFoundMessage(AddressHost(url), e.Message()));
      return failed();
    } catch (const Exception& e) {
      report("Thread" + kText + " " + e.Message() + "->" + key + place);
      return failed();
    } catch (...) {
      // Not an error with a message: no failure line, only the blank tile.
      return failed();
    }
  }
  answered();
  // A 200 that is no picture (a WMS exception, a login page) is a failure, never a tile.
  if (const auto notPicture = NotAPictureProblem(client.ContentType(), buffer)) {
    report("Thread" + kText + " " + *notPicture + "->" + key + place);
    return FetchOutcome::Failed;
  }
  if (!StoreFile(fileName, buffer, true)) throw EFCreateError("Cannot create file " + fileName);
  ++counts.Stored;
  return FetchOutcome::Saved;
}

}  // namespace quorvane
