#pragma once
#include "settings/AppSettings.h"
#include "facts/TileFactsWriter.h"
#include "platform/HttpClient.h"
#include "platform/RequestPacer.h"
#include "settings/ProgramFiles.h"
#include "settings/TileSource.h"
#include "tiles/Tile.h"
#include "workers/WorkerEvent.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace quorvane {

enum class FetchOutcome {
  Saved,    // received and stored
  Blanked,  // the fetch failed; the blank tile stands in where no file existed
  Failed,   // the fetch failed and, as asked, nothing stands in: the place is as it was
  Refused,  // the service refused this client (status 302 or 403): the worker stops
  Aborted,  // the client's abort flag ended the fetch or a wait: nothing stored, nothing logged
  Unchanged,  // a refresh: the server has the stored tile as it is (a 304, or the same bytes)
  Changed,    // a refresh: the server sent other bytes, which replaced the file
  Unreached,  // no answer at all (no connection, no name, a certificate not trusted): nothing
              // stored, the place as it was, since the server said nothing about the tile
};

class TransportWatch;

// How a fetch treats the server and a failure, beyond the one request.
struct FetchManners {
  RequestPacer* Pacer = nullptr;  // the rate shared with the other workers; nullptr: none
  bool BlankOnFailure = true;     // false: a failed tile is left as it was (Failed)
  TransportWatch* Watch = nullptr;  // told of every answer and every fetch without one
  TileFactsWriter* Facts = nullptr;  // told the facts of every tile stored or checked
  std::string SourceAddress{};  // the source's address, named in each stored file's tag
};

// One tile to fetch, and how.
struct FetchRequest {
  // Its zoom below 0: the zoom is not known, failure lines name the file alone.
  Tile At;
  std::string Url;
  std::string Key;     // as its address names it, in the lines
  std::string Folder;  // its file is Folder + "x_y.jpg"
  int Worker = 1;      // the 1-based number of the worker asking, in the lines
  FetchManners Manners{};
};

// "z/x/y=13/6000/3191, file=6000-5000.jpg" (the row counted from the north, as map
// addresses count it; the file's name keeps the row from the south); without the zoom, the
// file alone.
std::string TilePlaceText(int x, int y, int zoom);

// The blank picture beside the running program.
std::string BlankTilePath();

// A client with the proxy applied when it is on, the source's headers and CA file, and
// abort as its abort flag (see THttpClient::SetAbortFlag). Throws EConvertError for a port
// that is not a whole number.
std::unique_ptr<THttpClient> CreateTileClient(const ProxySettings& proxy,
                                              const TileSource& source = {},
                                              const std::atomic<bool>* abort = nullptr);

// Fetches r.Url and stores it as r.Folder + "x_y.jpg" (replacing what is there), or reports
// the failure to report (the worker, the tile named by its key and its place) and answers
// it; a stored tile is not reported here (the worker says where it stands, and the run's
// tally counts it from that event). A refusal or a not-found names the host of the address
// and the server's status line. A fetch that got no answer at all is Unreached and stores
// nothing. What each answer leads to is Decide's (see AnswerRule.h): a "later" answer is
// waited out and asked again, one event per wait, before it counts as a failure. Each
// request waits its turn at the pacer. The client's abort flag ends a request, a wait or a
// turn: Aborted, the tile as it was. An error while storing a received tile is not handled
// here: it reaches the caller as EFCreateError.
FetchOutcome FetchTile(THttpClient& client, const FetchRequest& r, const EventFn& report);

// Asks r.Url again for the stored tile r.Folder + "x_y.jpg" whose facts are known: with its
// validators (If-None-Match, If-Modified-Since; without either, a plain request whose bytes
// are compared with known's hash). A 304, or the same bytes, is Unchanged and writes
// nothing; other bytes that are a picture replace the file atomically (Changed). Every
// failure leaves the file as it was (Failed, never a blank picture; Refused, Unreached and
// Aborted as FetchTile's), with the same waits, pacer and reports as FetchTile. The facts of
// an Unchanged or Changed tile go to r.Manners.Facts, fetched now.
FetchOutcome RefreshTile(THttpClient& client, const FetchRequest& r, const TileFacts& known, const EventFn& report);

}  // namespace quorvane
