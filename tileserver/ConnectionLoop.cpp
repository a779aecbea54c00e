#include "ConnectionLoop.h"

#include "AcceptLoop.h"
#include "Connection.h"
#include "HandBack.h"
#include "RequestWorkers.h"
#include "WorkQueue.h"

#include <algorithm>

namespace quorvane {

namespace tileserver {

namespace {

ConnectionLimits AtLeastOne(ConnectionLimits limits) {
  limits.Workers = std::max(1, limits.Workers);
  limits.MaxConnections = std::max(1, limits.MaxConnections);
  limits.MaxRequestsPerConnection = std::max(1, limits.MaxRequestsPerConnection);
  return limits;
}

}  // namespace

// Owns the loop's parts, each made before the parts that use it, and lives as long as the
// ConnectionLoop; Run starts the worker threads and joins them before it returns. Each
// connection is held by one part at a time: the AcceptLoop while it waits, the WorkQueue
// while its head waits for a worker, a worker while it is answered, the HandBack on its way
// to waiting again; whichever holds it last closes it through OpenConnections.
class ConnectionLoop::Impl {
public:
  Impl(ConnectionLimits limits, RequestHandler handler)
      : limits_(AtLeastOne(limits)),
        accept_(limits_, open_, queue_, handBack_),
        workers_(limits_, std::move(handler), open_, queue_, handBack_, accept_.Stopping()) {
    accept_.AnswerWith(workers_);
  }

  bool Run(int listening) {
    if (!accept_.Listen(listening)) return false;
    workers_.Start(limits_.Workers);
    accept_.Run();

    // Stopping: nothing new is taken; workers end after their current request.
    accept_.DropWaiting();
    queue_.Shutdown();
    workers_.Join();
    for (Connection* c : queue_.TakeAll()) open_.Close(c);
    for (Connection* c : handBack_.Take()) open_.Close(c);
    accept_.Unlisten();
    return !accept_.Failed();
  }

  void Stop() { accept_.Stop(); }

private:
  const ConnectionLimits limits_;
  OpenConnections open_;
  WorkQueue queue_;
  HandBack handBack_;
  AcceptLoop accept_;
  RequestWorkers workers_;
};

ConnectionLoop::ConnectionLoop(ConnectionLimits limits, RequestHandler handler)
    : impl_(std::make_unique<Impl>(limits, std::move(handler))) {}
ConnectionLoop::~ConnectionLoop() = default;
bool ConnectionLoop::Run(int listeningSocket) { return impl_->Run(listeningSocket); }
void ConnectionLoop::Stop() { impl_->Stop(); }
int ConnectionLoop::CurrentSocket() { return RequestWorkers::CurrentSocket(); }

}  // namespace tileserver

}  // namespace quorvane
