#pragma once
#include "combine/CombineProject.h"
#include "combine/Combiner.h"

#include "ui/BackgroundTask.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace quorvane {

// How far a combine has come, as the window and the command line show it.
struct RunProgress {
  double Fraction = 0;                // of the whole work, 0..1
  double Elapsed = 0;                 // seconds since the start
  std::optional<double> SecondsLeft;  // nothing before there is a share to guess from
};

// "0:07", "12:34", "1:02:03".
std::string DurationText(double seconds);
// Seconds left, guessed from the share done so far; nothing before there is a share.
std::optional<double> SecondsLeft(double fraction, double elapsedSeconds);

// Runs combines and tile censuses for the window and the command line, so both take the
// same steps. Work started here runs as a BackgroundTask: its result reaches the callback
// on the thread that started it, and destroying the runner cancels and joins all its work
// and delivers nothing more, so nothing outlives its owner. One combine and one census at
// a time.
class CombineRunner {
public:
  using ProgressReport = std::function<void(const RunProgress&)>;
  using CombineDone = std::function<void(const CombineResult&)>;
  using CensusDone = std::function<void(const TileTally&)>;

  // One combine on the calling thread (the command line). cancel is polled between tiles;
  // report gets each progress report, from this thread.
  CombineResult Run(const CombineRequest& request, const std::atomic<bool>& cancel,
                    const ProgressReport& report = {});

  // The same on a pool thread (the window), cancelled through Cancel(); done gets the
  // result. Follow it with Progress().
  void Start(const CombineRequest& request, CombineDone done);
  // From any thread: the work stops at the next tile and ends Cancelled.
  void Cancel() { combine_.Cancel(); }
  bool CancelRequested() const { return combine_.CancelFlag().load(); }
  // Cancels and joins a started combine; its done is not called.
  void Stop() { combine_.Stop(); }
  // A started combine whose result is not delivered yet.
  bool Running() const { return combine_.Active(); }
  // Of the combine under way (or the last one), from any thread.
  RunProgress Progress() const;

  // Counts the project's tiles (CountTiles, without looking at the pictures) on a pool
  // thread; done gets the counts. A census under way is stopped first.
  void StartCensus(const CombineProject& project, std::string blankBytes, CensusDone done);
  // The same over several projects, their counts added.
  void StartCensus(std::vector<CombineProject> projects, std::string blankBytes, CensusDone done);
  // Cancels and joins the census; its done is not called.
  void StopCensus() { census_.Stop(); }
  bool Counting() const { return census_.Active(); }

private:
  void Begin();
  CombineResult Work(const CombineRequest& request, const std::atomic<bool>& cancel,
                     const ProgressReport& report);

  using Clock = std::chrono::steady_clock;
  Clock::time_point start_{};
  std::atomic<double> fraction_{0};
  // Last: destroyed first, so the work is joined while the clock and fraction still exist.
  BackgroundTask<TileTally> census_;
  BackgroundTask<CombineResult> combine_;
};

}  // namespace quorvane
