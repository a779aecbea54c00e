#include "combine/CombineRunner.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvane {

std::string DurationText(double seconds) {
  const long long s = std::llround(std::max(0.0, seconds));
  char buf[64];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

std::optional<double> SecondsLeft(double fraction, double elapsed) {
  if (fraction <= 0.001 || elapsed <= 0) return std::nullopt;
  return elapsed * (1 - fraction) / fraction;
}

CombineRunner::CombineRunner() {
  // The watchers live on the constructing thread, so the callbacks run there.
  QObject::connect(&combineWatcher_, &QFutureWatcherBase::finished, &combineWatcher_,
                   [this] { CombineFinished(); });
  QObject::connect(&censusWatcher_, &QFutureWatcherBase::finished, &censusWatcher_,
                   [this] { CensusFinished(); });
}

CombineRunner::~CombineRunner() {
  Stop();
  StopCensus();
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
  Stop();
  cancel_ = false;
  Begin();
  combineDone_ = std::move(done);
  running_ = true;
  combine_ = QtConcurrent::run([this, request] { return Work(request, cancel_, {}); });
  combineWatcher_.setFuture(combine_);
}

void CombineRunner::Stop() {
  if (!running_) return;
  cancel_ = true;
  combine_.waitForFinished();
  running_ = false;
}

void CombineRunner::CombineFinished() {
  // A stopped combine, or a signal of an earlier future after a new start.
  if (!running_ || !combine_.isFinished()) return;
  running_ = false;
  const CombineResult result = combine_.result();
  if (combineDone_) combineDone_(result);
}

void CombineRunner::StartCensus(const CombineProject& project, std::string blankBytes,
                                CensusDone done) {
  StopCensus();
  censusCancel_ = false;
  censusDone_ = std::move(done);
  counting_ = true;
  census_ = QtConcurrent::run([this, project, blank = std::move(blankBytes)] {
    return CountTiles(project, project.Range(), blank, &censusCancel_);
  });
  censusWatcher_.setFuture(census_);
}

void CombineRunner::StopCensus() {
  if (!counting_) return;
  censusCancel_ = true;
  census_.waitForFinished();
  counting_ = false;
}

void CombineRunner::CensusFinished() {
  if (!counting_ || !census_.isFinished()) return;
  counting_ = false;
  const TileCensus census = census_.result();
  if (censusDone_) censusDone_(census);
}

}  // namespace quorvane
