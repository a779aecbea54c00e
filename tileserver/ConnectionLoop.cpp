#include "ConnectionLoop.h"

#include "AcceptLoop.h"
#include "Connection.h"
#include "HandBack.h"
#include "RequestWorkers.h"
#include "WorkQueue.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace quorvane {

namespace tileserver {

namespace {

ConnectionLimits AtLeastOne(ConnectionLimits limits) {
  limits.Workers = std::max(1, limits.Workers);
  limits.MaxConnections = std::max(1, limits.MaxConnections);
  limits.MaxRequestsPerConnection = std::max(1, limits.MaxRequestsPerConnection);
  return limits;
}

// Accepting loops answering stored tiles themselves, one per core (at most 4); a loop
// that only gathers heads for the workers needs no second one.
int LoopCount(const ConnectionLimits& limits) {
  if (!limits.InlineAnswers) return 1;
  return std::clamp(int(std::thread::hardware_concurrency()), 1, 4);
}

}  // namespace

// Owns the loop's parts, each made before the parts that use it, and lives as long as the
// ConnectionLoop; Run starts the worker threads and the accepting loops but the first,
// runs the first itself and joins them all before it returns. Each connection is held by
// one part at a time: the AcceptLoop that accepted it while it waits, the WorkQueue while
// its head waits for a worker, a worker while it is answered, that loop's HandBack on its
// way to waiting again; whichever holds it last closes it through OpenConnections.
class ConnectionLoop::Impl {
public:
  Impl(ConnectionLimits limits, RequestHandler handler) : limits_(AtLeastOne(limits)) {
    const int loops = LoopCount(limits_);
    for (int i = 0; i < loops; ++i) {
      handBacks_.push_back(std::make_unique<HandBack>());
      accepts_.push_back(std::make_unique<AcceptLoop>(limits_, open_, queue_, *handBacks_.back()));
    }
    workers_ = std::make_unique<RequestWorkers>(limits_, std::move(handler), open_, queue_,
                                                *handBacks_[0], accepts_[0]->Stopping());
    for (auto& a : accepts_) a->AnswerWith(*workers_);
  }

  bool Run(int listening) {
    for (auto& a : accepts_)
      if (!a->Listen(listening)) return false;
    workers_->Start(limits_.Workers);
    std::vector<std::thread> others;
    for (size_t i = 1; i < accepts_.size(); ++i)
      others.emplace_back([this, i] {
        accepts_[i]->Run();
        Stop();  // one loop failing stops them all
      });
    accepts_[0]->Run();
    Stop();
    for (auto& t : others) t.join();

    // Stopping: nothing new is taken; workers end after their current request.
    for (auto& a : accepts_) a->DropWaiting();
    queue_.Shutdown();
    workers_->Join();
    for (Connection* c : queue_.TakeAll()) open_.Close(c);
    for (auto& h : handBacks_)
      for (Connection* c : h->Take()) open_.Close(c);
    bool failed = false;
    for (auto& a : accepts_) {
      a->Unlisten();
      failed = failed || a->Failed();
    }
    return !failed;
  }

  void Stop() {
    for (auto& a : accepts_) a->Stop();
  }

private:
  const ConnectionLimits limits_;
  OpenConnections open_;
  WorkQueue queue_;
  std::vector<std::unique_ptr<HandBack>> handBacks_;
  std::vector<std::unique_ptr<AcceptLoop>> accepts_;
  std::unique_ptr<RequestWorkers> workers_;
};

ConnectionLoop::ConnectionLoop(ConnectionLimits limits, RequestHandler handler)
    : impl_(std::make_unique<Impl>(limits, std::move(handler))) {}
ConnectionLoop::~ConnectionLoop() = default;
bool ConnectionLoop::Run(int listeningSocket) { return impl_->Run(listeningSocket); }
void ConnectionLoop::Stop() { impl_->Stop(); }
int ConnectionLoop::CurrentSocket() { return RequestWorkers::CurrentSocket(); }

}  // namespace tileserver

}  // namespace quorvane
