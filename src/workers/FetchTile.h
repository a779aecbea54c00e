#pragma once
#include "settings/AppSettings.h"
#include "platform/HttpClient.h"
#include "platform/RequestPacer.h"
#include "settings/ProgramFiles.h"
#include "settings/TileSource.h"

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
};

// What fetches of one worker did, for the counts at the end of a job or a repair.
struct FetchCounts {
  long long Stored = 0;
  long long Blanked = 0;  // blank pictures stored (a failure over an existing file stores none)
  long long Waits = 0;  // "later" answers waited out
};

// How a fetch treats the server and a failure, beyond the one request.
struct FetchManners {
  RequestPacer* Pacer = nullptr;  // the rate shared with the other workers; nullptr: none
  bool BlankOnFailure = true;     // false: a failed tile is left as it was (Failed)
  FetchCounts* Counts = nullptr;  // added to; nullptr: not counted
};

// Appends one line to the job log and returns once it is there.
using ReportFn = std::function<void(const std::string&)>;

// The blank picture beside the running program.
std::string BlankTilePath();

// A client with the proxy applied when it is on, the source's headers and CA file, and
// abort as its abort flag (see THttpClient::SetAbortFlag). Throws EConvertError for a port
// that is not a whole number.
std::unique_ptr<THttpClient> CreateTileClient(const ProxySettings& proxy,
                                              const TileSource& source = {},
                                              const std::atomic<bool>* abort = nullptr);

// Fetches url and stores it as folder + "x_y.jpg" (replacing what is there), or logs the
// failure through report (worker number k, the tile named by its letter key) and answers
// it. A "later" answer (see LaterAnswer.h) is waited out and asked again, one log line per
// wait, before it counts as a failure. Each request waits its turn at the pacer. The
// client's abort flag ends a request, a wait or a turn: Aborted, the tile as it was. An
// error while storing a received tile is not handled here: it reaches the caller as
// EFCreateError.
FetchOutcome FetchTile(THttpClient& client, const std::string& url, const std::string& key,
                       const std::string& folder, int x, int y, int k, const ReportFn& report,
                       const FetchManners& manners = {});

}  // namespace quorvane
