#pragma once
#include "platform/HttpClient.h"

namespace quorvane {

// What came back for one request of a tile.
struct Answer {
  long Status = 200;      // the HTTP status; 0 when there was no well-formed one
  bool FromProxy = false;  // the proxy's own answer (it refused the tunnel), not the server's
  NoAnswer Transport = NoAnswer::None;  // why nothing came back at all
  bool Aborted = false;    // the client's abort flag ended the request
  int LaterInRow = 1;      // "later" answers for this tile in a row, this one included
};

// What a worker does about an answer.
enum class Decision {
  Store,      // the tile came: stored
  AskLater,   // "come back later" (429, 503 from the server): wait, then ask again
  Refused,    // the service refuses this client (302, 403): the worker stops
  NotFound,   // no such tile (404): a failure, said with a hint about the zoom
  Failed,     // any other failure: the blank picture stands in, or the place is left
  Unreached,  // no answer at all: the place stays as it was
  Aborted,    // stopped by the owner: nothing stored, nothing said
};

// The one rule for every answer the workers get.
Decision Decide(const Answer& answer);

}  // namespace quorvane
