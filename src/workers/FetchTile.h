#pragma once
#include "settings/AppSettings.h"
#include "platform/HttpClient.h"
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
  Refused,  // the service refused this client (status 302 or 403): the worker stops
  Aborted,  // the client's abort flag ended the fetch: nothing stored, nothing logged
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

// Fetches url and stores it as folder + "x_y.jpg", or logs the failure through report
// (worker number k, the tile named by its letter key) and answers it. A fetch ended by the client's abort flag is no failure:
// it answers Aborted and leaves the tile as it was. An error while storing a received tile
// is not handled here: it reaches the caller as EFCreateError.
FetchOutcome FetchTile(THttpClient& client, const std::string& url, const std::string& key,
                       const std::string& folder, int x, int y, int k, const ReportFn& report);

}  // namespace quorvane
