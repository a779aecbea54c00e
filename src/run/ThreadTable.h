#pragma once
#include "project/ProjectFile.h"
#include "tiles/TileRange.h"
#include "workers/DownloadWorker.h"
#include "workers/EventQueue.h"
#include "workers/WorkerHost.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

// What every worker of a job shares.
struct WorkerJob {
  TileRange Range;
  int Zoom = 0;
  int ThreadCount = 0;
  std::string SavePath;  // ends in "/"
  std::string BaseName;
};

// The 64 worker slots of a job. Slot i holds the worker with index i (thread number i + 1).
// Everything here runs on the main thread; the workers' events reach it through a queue
// that the main thread's event loop delivers (see EventQueue).
class ThreadTable final : public WorkerHost {
public:
  // onEvent: a worker's event (after a worker's event::Ended, RunningCount counts it out).
  // onLastEnded: RunningCount has just dropped to 0.
  ThreadTable(EventFn onEvent, std::function<void()> onLastEnded);
  ~ThreadTable() override;  // the owner ends every worker first (see DestroyAll)

  // Creates the workers 0..ThreadCount-1 in slot order (never more than 64), each running
  // from its construction; worker i starts after resume.X[i], resume.Y[i]. config: what
  // every worker takes from the settings.
  void Create(const WorkerJob& job, const ResumeTable& resume, const WorkerConfig& config);
  // Asks every worker to stop before its next tile, abandoning within about a second a tile
  // it is fetching (that tile stays unfetched); afterEach(k) runs after worker k (1-based)
  // was told.
  void TerminateAll(const std::function<void(int)>& afterEach = {});
  // The last finished tile of each worker, as consistent pairs, in slot order.
  std::vector<std::pair<int, int>> Progress() const;
  // As TerminateAll, and a worker's pause after a tile is cut short too: for an owner that
  // must end at once.
  void QuitAll();
  // Delivers what the workers reported so far (it is also delivered by itself, soon).
  void DeliverReports() { events_.Deliver(); }
  // Destroys every worker, waiting for its thread (at most about a second once each was
  // told to quit).
  void DestroyAll();

  int Size() const { return int(slots_.size()); }
  const DownloadWorker& Worker(int i) const { return *slots_[size_t(i)]; }
  int RunningCount() const { return running_; }

  // WorkerHost
  int CreatedCount() const override { return created_; }
  const WorkerConfig& Config() const override { return config_; }
  void Report(WorkerEvent e) override {
    // An end is delivered at once: the owner waits for it.
    const bool end = e.As<event::Ended>() != nullptr;
    events_.Post(std::move(e), end);
  }

private:
  void Deliver(const WorkerEvent& e);

  WorkerConfig config_;
  EventFn onEvent_;
  std::function<void()> onLastEnded_;
  // Before the workers: they post to it until they are destroyed.
  EventQueue<WorkerEvent> events_;
  std::vector<std::unique_ptr<DownloadWorker>> slots_;
  int created_ = 0;
  int running_ = 0;
};

}  // namespace quorvane
