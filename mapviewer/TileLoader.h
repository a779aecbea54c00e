#pragma once
#include "RequestQueue.h"
#include "TileProviders.h"

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <vector>

namespace quorvane {

// A few threads of the loader's own pool that take requests from one queue, load them with
// a source of their own and hand each result to the thread that made the loader (the GUI
// thread), where deliver runs. Destroying the loader stops and joins the threads (a load
// under way is finished first) and drops results not yet delivered.
class TileLoader {
public:
  using SourceFactory = std::function<std::unique_ptr<TileProvider>()>;
  using Deliver = std::function<void(LoadResult)>;

  TileLoader(int threads, SourceFactory makeSource, Deliver deliver);
  ~TileLoader();
  TileLoader(const TileLoader&) = delete;
  TileLoader& operator=(const TileLoader&) = delete;

  // The newest view's wish list, most wanted first (see RequestQueue).
  size_t Want(const std::vector<TileId>& wanted) { return queue_.Replace(wanted); }
  const RequestQueue& Queue() const { return queue_; }

private:
  void Run();

  RequestQueue queue_;
  const SourceFactory makeSource_;
  const Deliver deliver_;
  std::unique_ptr<QObject> context_;  // lives on the creating thread; results are posted to it
  QThreadPool pool_;  // one thread a loading task: each waits on the queue until it closes
  std::vector<QFuture<void>> tasks_;
};

}  // namespace quorvane
