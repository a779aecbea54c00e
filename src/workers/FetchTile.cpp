#include "workers/FetchTile.h"

#include "platform/Convert.h"
#include "platform/HttpDate.h"
#include "platform/Paths.h"
#include "platform/RequestPacer.h"
#include "platform/TextFile.h"
#include "tiles/TileAddress.h"
#include "tiles/TileGrid.h"
#include "workers/AnswerCheck.h"
#include "workers/AnswerRule.h"
#include "workers/LaterAnswer.h"
#include "workers/TransportWatch.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace quorvane {

namespace {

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

// The content hash of the file at path; "" when it cannot be read.
std::string HashOfFile(const std::string& path) {
  try {
    return ContentHash(ReadFileBytes(path));
  } catch (const Exception&) {
    return {};
  }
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

namespace {

// Asks url until an answer settles it: through the pacer, waiting out "later" answers, with
// the failure reports of FetchTile. True with the body in buffer (or notModified set) when a
// 2xx (or, asked with validators, a 304) came; otherwise false and ended says how the tile
// ended (a failure already handled: blank or kept as blankOnFailure says).
bool AskServer(THttpClient& client, const FetchRequest& r, const EventFn& report, bool blankOnFailure,
               const std::string& fileName, const HttpValidators* validators, std::string& buffer,
               bool& notModified, FetchOutcome& ended) {
  const FetchManners& manners = r.Manners;
  const std::string& url = r.Url;
  const int k = r.Worker;
  const std::atomic<bool>* stop = client.AbortFlag();
  const auto tell = [&](auto what) {
    if (report) report(WorkerEvent{k, r.At, r.Key, std::move(what)});
  };
  // Every failure but a refusal ends here.
  const auto failed = [&]() {
    if (!blankOnFailure) {
      tell(event::Kept{});
      return FetchOutcome::Failed;
    }
    const bool stored = CopyBlankTile(fileName);
    // A blank picture is no tile of the server's: facts left from a file deleted by hand go.
    if (stored && manners.Facts) manners.Facts->Forget(r.At.X, r.At.Y);
    tell(event::Blank{stored});
    return FetchOutcome::Blanked;
  };
  const auto answered = [&] {
    if (manners.Watch) manners.Watch->Answered(k - 1);
  };
  RequestPacer* const pacer = manners.Pacer;
  // Refusals of this tile in a row: one after which the server answered others does not
  // add up, since the whole server was busy, not refusing this tile.
  int inRow = 0;
  uint64_t answersAtRefusal = 0;
  notModified = false;
  for (int tries = 1;; ++tries) {
    RequestPacer::Clock::time_point sentAt{};
    if (pacer && !pacer->Wait(stop, &sentAt)) {
      ended = FetchOutcome::Aborted;
      return false;
    }
    try {
      if (validators) notModified = client.GetIfChanged(url, buffer, *validators) == Freshness::NotModified;
      else client.Get(url, buffer);
      if (pacer) pacer->Answered();
      break;
    } catch (const EHttpAborted&) {
      ended = FetchOutcome::Aborted;
      return false;
    } catch (const EHttpError& e) {
      // Decided on the answer's status, never on the wording of the failure.
      Answer answer{e.Status(), e.FromProxy(), e.WhyNoAnswer(), false, 1};
      if (Decide(answer) == Decision::Unreached) {
        // Through a proxy it is the proxy that did not answer.
        const std::string host = client.ProxyAddress().empty() ? AddressHost(url) : "代理伺服器 " + client.ProxyAddress();
        const bool givenUp = manners.Watch && manners.Watch->Failed(k - 1, answer.Transport, host);
        tell(event::Unanswered{answer.Transport, e.Message(), host, givenUp});
        ended = FetchOutcome::Unreached;
        return false;
      }
      answered();
      // The pacer learns of every "later" answer, the last one given up on too.
      const bool later = Decide(answer) == Decision::AskLater;
      if (pacer && !e.FromProxy() && answer.Status > 0) later ? pacer->Refused(sentAt) : pacer->Answered();
      if (later) {
        inRow = (pacer && inRow > 0 && pacer->Answers() != answersAtRefusal) ? 1 : inRow + 1;
        if (pacer) answersAtRefusal = pacer->Answers();
      }
      answer.LaterInRow = std::max(inRow, 1);
      const Decision decision = Decide(answer);
      if (decision == Decision::AskLater) {
        if (const auto wait = LaterWaitSeconds(e.RetryAfter(), inRow, std::time(nullptr))) {
          tell(event::Waited{e.Message(), *wait, tries});
          const auto length = PoliteLength(SpreadWait(*wait, e.RetryAfter(), std::time(nullptr)));
          if (!WaitUnlessRaised(stop, std::chrono::duration_cast<std::chrono::milliseconds>(length))) {
            ended = FetchOutcome::Aborted;
            return false;
          }
          continue;
        }
      }
      tell(event::Failed{answer.Status, e.Message(), answer.FromProxy});
      if (decision == Decision::Refused) {
        tell(event::Refused{AddressHost(url), e.Message()});
        ended = FetchOutcome::Refused;
        return false;
      }
      if (decision == Decision::NotFound) tell(event::NotFound{AddressHost(url), e.Message()});
      ended = failed();
      return false;
    } catch (const Exception& e) {
      // A failure that is no answer of the server's: the rule's "any other failure".
      tell(event::Failed{0, e.Message(), false});
      ended = failed();
      return false;
    } catch (...) {
      // Not an error with a message: no failure line, only the blank tile.
      ended = failed();
      return false;
    }
  }
  answered();
  // A 200 that is no picture (a WMS exception, a login page) is a failure, never a tile.
  if (!notModified) {
    if (const auto notPicture = NotAPictureProblem(client.ContentType(), buffer)) {
      tell(event::Failed{200, *notPicture, false});
      tell(event::Kept{});
      ended = FetchOutcome::Failed;
      return false;
    }
  }
  return true;
}

}  // namespace

FetchOutcome FetchTile(THttpClient& client, const FetchRequest& r, const EventFn& report) {
  const FetchManners& manners = r.Manners;
  const int x = r.At.X, y = r.At.Y;
  const std::string fileName = TileFileName(r.Folder, x, y);
  std::string buffer;  // the whole tile is in memory before its file is written
  bool notModified = false;
  FetchOutcome ended = FetchOutcome::Failed;
  if (!AskServer(client, r, report, manners.BlankOnFailure, fileName, nullptr, buffer, notModified, ended))
    return ended;
  const TileFacts facts = FactsOf(client.Validators(), buffer, (long long)std::time(nullptr));
  if (!StoreFile(fileName, buffer, true, TileFileTag(facts, {r.At.Zoom, x, y, manners.SourceAddress})))
    throw EFCreateError("Cannot create file " + fileName);
  if (manners.Facts) manners.Facts->Record(x, y, facts);
  return FetchOutcome::Saved;
}

FetchOutcome RefreshTile(THttpClient& client, const FetchRequest& r, const TileFacts& known, const EventFn& report) {
  const FetchManners& manners = r.Manners;
  const int x = r.At.X, y = r.At.Y;
  const std::string fileName = TileFileName(r.Folder, x, y);
  std::string buffer;
  bool notModified = false;
  FetchOutcome ended = FetchOutcome::Failed;
  // Never a blank picture over a good tile.
  const HttpValidators asked = ValidatorsOf(known);
  if (!AskServer(client, r, report, false, fileName, &asked, buffer, notModified, ended))
    return ended;
  const long long now = (long long)std::time(nullptr);
  TileFacts facts;
  FetchOutcome outcome;
  if (notModified) {
    facts = known;
    const HttpValidators& said = client.Validators();
    facts.ETag = said.ETag;
    if (const long long lm = ParseHttpDate(said.LastModified)) facts.LastModified = lm;
    facts.Fetched = now;
    // The file's tag says what the server says now: a later gathering asks with it.
    if (facts.ETag != known.ETag || facts.LastModified != known.LastModified)
      TagTileFile(fileName, facts, {r.At.Zoom, x, y, manners.SourceAddress});
    outcome = FetchOutcome::Unchanged;
  } else {
    facts = FactsOf(client.Validators(), buffer, now);
    // Without a hash to compare with, the file itself is.
    const std::string storedHash = known.Hash.empty() ? HashOfFile(fileName) : known.Hash;
    if (facts.Hash == storedHash && !storedHash.empty()) {
      outcome = FetchOutcome::Unchanged;
    } else {
      if (!StoreFile(fileName, buffer, true, TileFileTag(facts, {r.At.Zoom, x, y, manners.SourceAddress})))
        throw EFCreateError("Cannot create file " + fileName);
      // Not before the file's own time: a later look at the folder would take it for
      // replaced by hand.
      facts.Fetched = (long long)std::time(nullptr);
      outcome = FetchOutcome::Changed;
    }
  }
  if (manners.Facts) manners.Facts->Record(x, y, facts);
  return outcome;
}

}  // namespace quorvane
