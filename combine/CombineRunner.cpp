/*
 * Formats times, guesses the time left, and runs combines and censuses through two BackgroundTasks
 * sharing one progress state: Begin resets the start time and the fraction, Work stores every
 * fraction Combine reports into fraction_, and Progress reads both to build a RunProgress.
 */
#include "combine/CombineRunner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvane {

std::string DurationText(double seconds) {
  // Negative seconds become 0 and the rest round to whole seconds; for example 3723.4 gives 3723,
  // printed as 1:02:03, and 75 gives 1:15.
  const long long s = std::llround(std::max(0.0, seconds));
  char buf[64];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

std::optional<double> SecondsLeft(double fraction, double elapsed) {
  // Below a thousandth done the guess would divide by a tiny share, so nothing is given; with 0.25
  // done after 30 seconds the guess is 30 × 0.75 / 0.25 = 90 seconds.
  if (fraction <= 0.001 || elapsed <= 0) return std::nullopt;
  return elapsed * (1 - fraction) / fraction;
}

void CombineRunner::Begin() {
  fraction_ = 0;
  start_ = Clock::now();
}

RunProgress CombineRunner::Progress() const {
  RunProgress p;
  p.Fraction = fraction_.load();
  p.Elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  p.SecondsLeft = SecondsLeft(p.Fraction, p.Elapsed);
  return p;
}

CombineResult CombineRunner::Work(const CombineRequest& request, const std::atomic<bool>& cancel,
                                  const ProgressReport& report) {
  return Combine(request, [&](double fraction) {
    fraction_ = fraction;
    if (report) report(Progress());
  }, cancel);
}

CombineResult CombineRunner::Run(const CombineRequest& request, const std::atomic<bool>& cancel,
                                 const ProgressReport& report) {
  Begin();
  return Work(request, cancel, report);
}

void CombineRunner::Start(const CombineRequest& request, CombineDone done) {
  // Stop joins any earlier combine before Begin resets the clock, so a late fraction from the old
  // work cannot land in the new one's progress.
  Stop();
  Begin();
  combine_.Start([this, request] { return Work(request, combine_.CancelFlag(), {}); },
                 std::move(done));
}

void CombineRunner::StartCensus(std::vector<CombineProject> projects, std::string blankBytes,
                                CensusDone done) {
  census_.Start(
      [this, projects = std::move(projects), blank = std::move(blankBytes)] {
        TileTally all;
        for (const CombineProject& p : projects) {
          const TileTally t = CountTiles(p, p.Range(), blank, &census_.CancelFlag());
          // Adds the five listed states from each project's tally into all; a state left out of
          // this list is dropped from the sum.
          for (const TileState s : {TileState::Stored, TileState::Blank, TileState::Empty,
                                    TileState::Damaged, TileState::Missing})
            all.Add(s, t.Of(s));
        }
        return all;
      },
      std::move(done));
}

void CombineRunner::StartCensus(const CombineProject& project, std::string blankBytes,
                                CensusDone done) {
  census_.Start(
      [this, project, blank = std::move(blankBytes)] {
        return CountTiles(project, project.Range(), blank, &census_.CancelFlag());
      },
      std::move(done));
}

}  // namespace quorvane
