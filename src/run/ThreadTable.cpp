#include "run/ThreadTable.h"

#include "project/JobParams.h"
#include "workers/WalkShare.h"

#include <algorithm>

namespace quorvane {

ThreadTable::ThreadTable(EventFn onEvent, std::function<void()> onLastEnded)
    : onEvent_(std::move(onEvent)),
      onLastEnded_(std::move(onLastEnded)),
      events_([this](const WorkerEvent& e) { Deliver(e); }) {}

ThreadTable::~ThreadTable() {
  QuitAll();
  slots_.clear();
}

void ThreadTable::QuitAll() {
  for (const auto& w : slots_) w->Quit();
}

void ThreadTable::Create(const WorkerJob& job, const ResumeTable& resume,
                         const WorkerConfig& config) {
  config_ = config;
  slots_.clear();
  created_ = 0;
  running_ = 0;
  const int count = std::clamp(job.ThreadCount, 0, kMaxWorkers);
  slots_.reserve(size_t(count));
  // Workers without a tile never fetch: "every worker's first tile" counts the others.
  const long long tiles = config_.Feed ? config_.Feed->Remaining()
                                       : ((long long)job.Range.MaxX - job.Range.MinX + 1) *
                                             ((long long)job.Range.MaxY - job.Range.MinY + 1);
  int fetching = int(std::min<long long>(count, tiles));
  // On a shape a worker's share may hold no tile of it at all.
  if (config_.Coverage && !config_.Feed) {
    fetching = 0;
    for (int i = 0; i < count; ++i) fetching += LastOfShare(job.Range, config_.Coverage.get(), i, count) > 0;
  }
  if (config_.Watch) config_.Watch->SetWorkers(fetching);
  for (int i = 0; i < count; ++i) {
    // The constructor takes the worker's index from CreatedCount.
    slots_.push_back(std::make_unique<DownloadWorker>(
        *this, false, job.Range.MinX, job.Range.MaxX, job.Range.MinY, job.Range.MaxY, job.Zoom,
        count, job.SavePath, job.BaseName, resume.X[size_t(i)], resume.Y[size_t(i)]));
    ++created_;
    ++running_;
  }
}

void ThreadTable::TerminateAll(const std::function<void(int)>& afterEach) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    slots_[i]->Terminate();
    if (afterEach) afterEach(int(i) + 1);
  }
}

std::vector<std::pair<int, int>> ThreadTable::Progress() const {
  std::vector<std::pair<int, int>> out;
  out.reserve(slots_.size());
  for (const auto& w : slots_) out.push_back(w->Progress());
  return out;
}

void ThreadTable::DestroyAll() {
  slots_.clear();
  // What the workers just destroyed still had queued belongs to no job any more.
  events_.Discard();
}

void ThreadTable::Deliver(const WorkerEvent& e) {
  if (onEvent_) onEvent_(e);
  if (e.As<event::Ended>() && --running_ == 0 && onLastEnded_) onLastEnded_();
}

}  // namespace quorvane
