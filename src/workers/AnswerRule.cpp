#include "workers/AnswerRule.h"

#include "workers/LaterAnswer.h"

namespace quorvane {

Decision Decide(const Answer& a) {
  if (a.Aborted) return Decision::Aborted;
  if (a.Transport != NoAnswer::None) return Decision::Unreached;
  if (a.Status >= 200 && a.Status < 300) return Decision::Store;
  // A proxy that cannot reach the server says 503 too: that is no promise of the tile.
  if (IsLaterAnswer(a.Status) && !a.FromProxy && a.LaterInRow < kLaterTries) return Decision::AskLater;
  if (a.Status == 302 || a.Status == 403) return Decision::Refused;
  if (a.Status == 404) return Decision::NotFound;
  return Decision::Failed;
}

}  // namespace quorvane
