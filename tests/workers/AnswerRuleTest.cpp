// The one rule that turns an answer into what a worker does, as a table: every status the
// workers treat differently, from the server and from a proxy, failures without an answer
// and an abort.
#include "workers/AnswerRule.h"
#include "workers/LaterAnswer.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

TEST(AnswerRule, EveryAnswerHasItsDecision) {
  const struct {
    Answer answer;
    Decision decision;
  } cases[] = {
      {{200}, Decision::Store},
      {{204}, Decision::Store},
      // The server asks to come back later: waited out, until kLaterTries in a row.
      {{429}, Decision::AskLater},
      {{503}, Decision::AskLater},
      {{503, false, NoAnswer::None, false, kLaterTries - 1}, Decision::AskLater},
      {{429, false, NoAnswer::None, false, kLaterTries}, Decision::Failed},
      {{503, false, NoAnswer::None, false, kLaterTries}, Decision::Failed},
      // A proxy's 503 or 429 is no promise of the tile.
      {{503, true}, Decision::Failed},
      {{429, true}, Decision::Failed},
      // Refusals stop the worker, from the server or the proxy alike.
      {{302}, Decision::Refused},
      {{403}, Decision::Refused},
      {{403, true}, Decision::Refused},
      {{407, true}, Decision::Failed},
      {{404}, Decision::NotFound},
      {{404, true}, Decision::NotFound},
      {{500}, Decision::Failed},
      {{502}, Decision::Failed},
      {{502, true}, Decision::Failed},
      {{301}, Decision::Failed},
      {{0}, Decision::Failed},  // a failure after the first byte, or no status line
      // No answer at all, whatever the cause; the status is not looked at.
      {{0, false, NoAnswer::Refused}, Decision::Unreached},
      {{0, false, NoAnswer::Reset}, Decision::Unreached},
      {{0, false, NoAnswer::NameNotFound}, Decision::Unreached},
      {{0, false, NoAnswer::TlsNotTrusted}, Decision::Unreached},
      {{0, true, NoAnswer::TlsFailed}, Decision::Unreached},
      {{0, false, NoAnswer::Scheme}, Decision::Unreached},
      {{0, false, NoAnswer::Malformed}, Decision::Unreached},
      // An abort wins over anything the answer said.
      {{200, false, NoAnswer::None, true}, Decision::Aborted},
      {{503, false, NoAnswer::None, true}, Decision::Aborted},
      {{0, false, NoAnswer::Reset, true}, Decision::Aborted},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Decide(c.answer), c.decision)
        << "status " << c.answer.Status << (c.answer.FromProxy ? " from the proxy" : "")
        << ", no answer " << int(c.answer.Transport) << ", aborted " << c.answer.Aborted << ", in a row "
        << c.answer.LaterInRow;
}

}  // namespace
