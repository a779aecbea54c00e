#pragma once
#include "capabilities/ServiceDescription.h"
#include "platform/Result.h"
#include "settings/AppSettings.h"
#include "settings/TileSource.h"

#include <atomic>
#include <string>

namespace quorvane {

// Fetches the description at address as tiles are fetched (the headers and CA file of
// asking, the settings' proxy) and reads it. abort, when given and raised, ends the
// request or the reading within about a second (kDescriptionStopped).
Result<ServiceDescription> FetchServiceDescription(const std::string& address, const TileSource& asking,
                                                   const ProxySettings& proxy,
                                                   const std::atomic<bool>* abort = nullptr);

}  // namespace quorvane
