#include "facts/TileFactsWriter.h"

#include "platform/Errors.h"
#include "tiles/TileAddress.h"

#include <chrono>

namespace quorvane {

namespace {

// A batch is written at least this often, or sooner once it is this large.
constexpr auto kBatchAge = std::chrono::milliseconds(250);
constexpr size_t kBatchRows = 2000;
// Workers wait past this backlog: memory stays bounded if the disk is slow.
constexpr size_t kMostPending = 200000;
// A batch that found the file busy is tried this many times in all, this far apart.
constexpr int kAttempts = 3;
constexpr auto kRetryPause = std::chrono::milliseconds(500);

}  // namespace

Result<std::shared_ptr<TileFactsWriter>> TileFactsWriter::Open(const std::string& path, int zoom,
                                                               const std::string& sourceAddress,
                                                               std::chrono::milliseconds busyTimeout) {
  return std::shared_ptr<TileFactsWriter>(new TileFactsWriter(path, zoom, sourceAddress, busyTimeout));
}

TileFactsWriter::TileFactsWriter(std::string path, int zoom, std::string sourceAddress,
                                 std::chrono::milliseconds busyTimeout)
    : path_(std::move(path)), busyTimeout_(busyTimeout) {
  // Opening may wait on another writer for seconds: never on the caller's (the window's) thread.
  thread_ = std::thread([this, zoom, source = std::move(sourceAddress)] { Loop(zoom, source); });
}

bool TileFactsWriter::OpenStore(int zoom, const std::string& sourceAddress) {
  std::string failure;
  Result<std::unique_ptr<TileFactsStore>> store = OpenOrReplaceDamaged(path_);
  if (!store) {
    failure = store.error().Message;
  } else {
    try {
      (*store)->SetBusyTimeout(busyTimeout_);
      (*store)->SetMeta(kFactsZoomKey, std::to_string(zoom));
      // A password in the address stays out of a file other programs read.
      (*store)->SetMeta(kFactsSourceKey, AddressWithoutCredentials(sourceAddress));
      store_ = std::move(*store);
    } catch (const Exception& e) {
      failure = e.Message();
      if ((*store)->Damaged()) {
        (*store).reset();
        ReplaceDamaged(path_);
      }
    }
  }
  if (failure.empty()) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  problem_ = failure;
  pending_.clear();
  forgotten_.clear();
  return false;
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

void TileFactsWriter::Write(std::vector<TileFactsRow>& batch, std::vector<std::pair<int, int>>& gone,
                            std::string& failure) {
  // A batch that met another writer past the busy timeout is tried again before its facts
  // and every later one are given up.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    failure.clear();
    try {
      // Forgotten first: a tile removed and stored again keeps its new facts.
      store_->Remove(gone);
      gone.clear();
      store_->Put(batch);
      return;
    } catch (const Exception& e) {
      failure = e.Message();
    }
    if (!store_->LastFailureBusy()) return;
    std::this_thread::sleep_for(kRetryPause);
  }
}

void TileFactsWriter::Loop(int zoom, const std::string& sourceAddress) {
  const bool opened = OpenStore(zoom, sourceAddress);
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
    const long long rows = (long long)batch.size();
    if (opened && (!batch.empty() || !gone.empty())) Write(batch, gone, failure);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (failure.empty()) written_ += opened ? rows : 0;
      else if (problem_.empty()) problem_ = failure;
      if (!problem_.empty()) pending_.clear();
    }
    batch.clear();
    gone.clear();
    if (last) break;
  }
  // Broken inside: the next run makes a new one rather than failing the same way.
  if (store_ && store_->Damaged()) {
    store_.reset();
    ReplaceDamaged(path_);
  }
  store_.reset();
}

}  // namespace quorvane
