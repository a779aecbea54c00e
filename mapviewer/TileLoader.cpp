#include "TileLoader.h"

#include <QMetaObject>
#include <algorithm>
#include <QtConcurrent/QtConcurrentRun>

namespace quorvane {

TileLoader::TileLoader(int threads, SourceFactory makeSource, Deliver deliver)
    : makeSource_(std::move(makeSource)),
      deliver_(std::move(deliver)),
      context_(std::make_unique<QObject>()) {
  // As many threads as tasks, so every task starts at once and none is left queued for a
  // waiting caller to run.
  pool_.setMaxThreadCount(std::max(1, threads));
  for (int i = 0; i < threads; ++i) tasks_.push_back(QtConcurrent::run(&pool_, [this] { Run(); }));
}

TileLoader::~TileLoader() {
  queue_.Close();
  for (auto& t : tasks_) t.waitForFinished();
  // Results still on their way to the GUI thread go with their receiver.
  context_.reset();
}

void TileLoader::Run() {
  std::unique_ptr<TileProvider> source = makeSource_();
  while (const auto id = queue_.Take()) {
    LoadResult r;
    try {
      r = source->Load(*id);
    } catch (const std::exception& e) {
      r = LoadResult{*id, LoadStatus::Failed, {}, Problem{e.what()}, 0};
    } catch (...) {
      r = LoadResult{*id, LoadStatus::Failed, {}, Problem{}, 0};
    }
    // The request stays in flight until the result is delivered, so the view does not ask
    // for the tile again in between.
    QMetaObject::invokeMethod(
        context_.get(),
        [this, r = std::move(r)]() mutable {
          queue_.Done(r.Id);
          deliver_(std::move(r));
        },
        Qt::QueuedConnection);
  }
}

}  // namespace quorvane
