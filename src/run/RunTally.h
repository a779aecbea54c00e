#pragma once
#include "workers/FetchTile.h"
#include "workers/WorkerEvent.h"

#include <QtGlobal>

#include <string>

namespace quorvane {

inline constexpr const char* kJobDone = QT_TRANSLATE_NOOP("RunTally", "下載完成!");
// The box of a run the user stopped: never kJobDone.
inline constexpr const char* kJobStopped = QT_TRANSLATE_NOOP("RunTally", "已停止");
// The log line when a project's tile facts cannot be written: the tiles are fetched all the same.
std::string FactsProblemLine(const std::string& problem);

// What the fetches of a run did, counted from the workers' events (see CountEvent): the
// one place a run's counts are kept.
struct FetchCounts {
  long long Stored = 0;
  long long Blanked = 0;  // blank pictures stored (a failure over an existing file stores none)
  long long Waits = 0;  // "later" answers waited out
  long long Unreached = 0;  // tiles left as they were because no answer came
  long long Unchanged = 0;  // a refresh's tiles the server has as they are stored
  long long Changed = 0;    // a refresh's tiles replaced by other bytes
  long long Linked = 0;     // tiles taken from another project instead of fetched
  long long AlreadyThere = 0;  // tiles whose file was already whole: neither asked nor written
};

// What the workers of one run did, counted from their events: the tiles they stored, the
// blank pictures they stored, the "later" answers they waited out and the tiles they left
// (stopped or refused), and how many of them the service refused.
struct RunTally {
  FetchCounts Counts;
  long long Left = 0;
  int Workers = 0;
  int Refused = 0;
  // Tiles whose fetch failed, whether or not a blank picture could be stored for them.
  long long Failed = 0;
  // Of those, the ones nothing stands in for (an answer that was no picture): still missing.
  long long Kept = 0;
  int WorkerErrors = 0;  // workers ended by an error
  long long Done = 0;  // tiles of the job finished at its end, earlier runs' included
  bool Stopped = false;  // the user stopped the run
  std::string NoAnswer;  // the message of a source that did not answer; "" when it did
  // A run that fetched the missing, empty, blank or damaged tiles of a finished project:
  // how many it found.
  bool Filling = false;
  long long Found = 0;
  bool AllRefused() const { return Workers > 0 && Refused == Workers; }
  // Fetched and not stored, whether the server answered or not.
  long long Unfetched() const { return Failed + Counts.Unreached; }
};
// Adds a worker's event to t.
void CountEvent(RunTally& t, const WorkerEvent& e);
// The one adder of runs taken as one (a set's projects, one after the other): the counts
// added up; how they ended is how the last one ended (each stops the others where it ends).
void AddRun(RunTally& sum, const RunTally& run);

// What an operation on a project did: its workers' tally (with how the operation ended:
// Stopped, NoAnswer, and the tiles Left undone of those it meant to do) and what the
// operation itself found (a repair's bad tiles, a refresh's due tiles, a tidy's facts).
// Findings that are added up across projects have operator+=.
template <class Findings>
struct RunResult {
  RunTally Tally;
  Findings Found;
};
template <class Findings>
void AddRun(RunResult<Findings>& sum, const RunResult<Findings>& run) {
  AddRun(sum.Tally, run.Tally);
  sum.Found += run.Found;
}
// The line after the completion lines (the log's, as written).
std::string RunSummaryLine(const RunTally& tally);
// The same line in the interface's language.
std::string ShownRunSummaryLine(const RunTally& tally);
// The box at the end of a run in its parts: the head (kJobDone, kJobStopped or the message of
// a source that did not answer) and the run's counts with what to do about them ("" when
// nothing was left and no blank picture stored, and the run was neither stopped nor filling).
struct Completion {
  std::string Head;
  std::string Counts;
};
Completion CompletionParts(const RunTally& tally);
// The parts as one box: the head, then the counts after a blank line.
std::string CompletionMessage(const RunTally& tally);

}  // namespace quorvane
