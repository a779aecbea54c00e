#pragma once
#include "platform/Texts.h"
#include "run/RunTally.h"

#include <string>

namespace quorvane {

// Download on a project whose every tile is stored and whole.
inline constexpr const char* kNothingToFetch =
    QT_TRANSLATE_NOOP("JobOutcome", "這個專案的圖塊都已下載完整, 沒有要下載的圖塊.");
// The finish could not save the log or the progress: the log window says which and why.
inline constexpr const char* kJobNotSaved =
    QT_TRANSLATE_NOOP("JobOutcome", "下載結束, 但專案或日志檔案無法儲存 (請看日志視窗).");

// What a Download press did, for its views to act on: they branch on What, never on the
// words of Message (which may be reworded).
struct PressOutcome {
  enum class Kind {
    Started,         // the workers run
    Stopping,        // the press stopped a run: its finish follows
    NothingToFetch,  // a finished project without a missing or bad tile (kNothingToFetch)
    Busy,            // another program works on the project's tiles (kProjectBusy)
    Refused,         // a check failed: Message says which
    Declined,        // a question was answered No; nothing was written
  };
  Kind What = Kind::Started;
  std::string Message;  // the box for NothingToFetch, Busy and Refused; "" otherwise
  // The job could not start for a reason of its own (not a choice of the user's).
  bool Failed() const { return What == Kind::Busy || What == Kind::Refused; }
};

// The end of a run: what it did and whether its log and progress were saved.
struct RunEnd {
  RunTally Tally;
  bool Saved = true;
  // The box at the end: the completion message of the tally, or kJobNotSaved.
  std::string Text() const { return Saved ? CompletionMessage(Tally) : Tr("JobOutcome", kJobNotSaved); }
};

}  // namespace quorvane
