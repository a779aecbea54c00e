#include "facts/TileFactsWriter.h"

#include "platform/Errors.h"

#include <chrono>

namespace quorvane {

namespace {

// A batch is written at least this often, or sooner once it is this large.
constexpr auto kBatchAge = std::chrono::milliseconds(250);
constexpr size_t kBatchRows = 2000;
// Workers wait past this backlog: memory stays bounded if the disk is slow.
constexpr size_t kMostPending = 200000;

}  // namespace

Result<std::shared_ptr<TileFactsWriter>> TileFactsWriter::Open(const std::string& path, int zoom,
                                                               const std::string& sourceAddress) {
  bool damaged = false;
  Result<std::unique_ptr<TileFactsStore>> store = TileFactsStore::Open(path, TileFactsStore::Mode::ReadWrite, &damaged);
  if (!store) {
    // A cache that cannot be read is made anew; only its facts are lost. One that cannot be
    // opened for now (a full disk) is left for a later run.
    if (!damaged || !ReplaceDamaged(path)) return store.error();
    store = TileFactsStore::Open(path, TileFactsStore::Mode::ReadWrite);
    if (!store) return store.error();
  }
  try {
    (*store)->SetMeta(kFactsZoomKey, std::to_string(zoom));
    (*store)->SetMeta(kFactsSourceKey, sourceAddress);
  } catch (const Exception& e) {
    return quorvane::Problem{e.Message()};
  }
  return std::shared_ptr<TileFactsWriter>(new TileFactsWriter(std::move(*store)));
}

TileFactsWriter::TileFactsWriter(std::unique_ptr<TileFactsStore> store)
    : store_(std::move(store)), path_(store_->Path()) {
  thread_ = std::thread([this] { Loop(); });
}

TileFactsWriter::~TileFactsWriter() { Close(); }

void TileFactsWriter::Record(int x, int y, TileFacts facts) {
  std::unique_lock<std::mutex> lock(mutex_);
  room_.wait(lock, [&] { return closing_ || pending_.size() < kMostPending; });
  if (closing_ || !problem_.empty()) return;
  pending_.push_back({x, y, std::move(facts)});
  if (pending_.size() >= kBatchRows) wake_.notify_one();
}

void TileFactsWriter::Forget(int x, int y) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closing_ || !problem_.empty()) return;
  forgotten_.emplace_back(x, y);
}

void TileFactsWriter::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    closed_ = closing_ = true;
  }
  wake_.notify_one();
  room_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::string TileFactsWriter::Problem() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return problem_;
}

long long TileFactsWriter::Written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

void TileFactsWriter::Loop() {
  std::vector<TileFactsRow> batch;
  std::vector<std::pair<int, int>> gone;
  for (;;) {
    bool last;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait_for(lock, kBatchAge, [&] { return closing_ || pending_.size() >= kBatchRows; });
      batch.swap(pending_);
      gone.swap(forgotten_);
      last = closing_;
    }
    room_.notify_all();
    std::string failure;
    try {
      // Forgotten first: a tile removed and stored again keeps its new facts.
      store_->Remove(gone);
      store_->Put(batch);
    } catch (const Exception& e) {
      failure = e.Message();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (failure.empty()) written_ += (long long)batch.size();
      else if (problem_.empty()) problem_ = failure;
      if (!problem_.empty()) pending_.clear();
    }
    batch.clear();
    gone.clear();
    if (last) break;
  }
  store_.reset();
}

}  // namespace quorvane
