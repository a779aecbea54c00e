#include "facts/TileFactsWriter.h"

#include "platform/Errors.h"
#include "tiles/TileAddress.h"

#include <chrono>

namespace quorvane {

namespace {

// The writer looks at what came this often, or sooner once this many rows came.
constexpr auto kBatchAge = std::chrono::milliseconds(250);
constexpr size_t kBatchRows = 2000;
// Rows every recording thread has passed are written once there are kBatchRows of them or
// the oldest has waited this long: a commit rewrites the table's last page and the path to
// it, worth it for a few dozen pages of rows, not for a few rows.
constexpr auto kReadyAge = std::chrono::seconds(2);
// A thread silent this long (ended, or waiting on a slow server) holds no rows back.
constexpr auto kQuiet = std::chrono::seconds(2);
// Every held row is written once one has waited this long or this many are held (a worker
// far behind the others, or records in no order such as a repair's).
constexpr auto kLongestHold = std::chrono::seconds(10);
constexpr size_t kMostHeld = 50000;
// Workers wait past this backlog (seconds of a fast job): memory stays bounded if the disk
// is slow.
constexpr size_t kMostPending = 50000;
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
  const FactsClock::time_point now = FactsClock::now();
  fronts_.Heard(std::this_thread::get_id(), {x, y}, now);
  pending_.push_back({{x, y, std::move(facts)}, now, ++order_});
  if (pending_.size() >= kBatchRows) wake_.notify_one();
}

void TileFactsWriter::Forget(int x, int y) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closing_ || !problem_.empty()) return;
  forgotten_.push_back({{x, y}, ++order_});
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
  std::vector<HeldFacts> incoming;
  HeldRows held;
  std::vector<ForgottenPlace> forgotten;
  std::vector<std::pair<int, int>> gone;
  for (;;) {
    HeldRows::Due due;
    due.ReadyAge = kReadyAge;
    due.Longest = kLongestHold;
    due.Least = kBatchRows;
    due.Most = kMostHeld;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait_for(lock, kBatchAge, [&] { return closing_ || pending_.size() >= kBatchRows; });
      incoming.swap(pending_);
      forgotten.swap(forgotten_);
      due.All = closing_;
      due.Now = FactsClock::now();
      due.Below = fronts_.Least(due.Now, kQuiet);
    }
    room_.notify_all();
    const bool last = due.All;
    held.Add(incoming);
    for (const ForgottenPlace& f : forgotten) gone.push_back(f.At);
    // Gone from the database before this batch, whose rows of those places came after.
    held.Drop(std::move(forgotten));
    forgotten.clear();
    std::vector<TileFactsRow> batch = held.Take(due);
    std::string failure;
    const long long rows = (long long)batch.size();
    if (opened && (!batch.empty() || !gone.empty())) Write(batch, gone, failure);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (failure.empty()) written_ += opened ? rows : 0;
      else if (problem_.empty()) problem_ = failure;
      if (!problem_.empty()) {
        pending_.clear();
        held.Clear();
      }
    }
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
