#pragma once
#include "ConnectionLoop.h"
#include "PollWait.h"
#include "WaitingList.h"

#include <atomic>
#include <vector>

namespace quorvane {

namespace tileserver {

struct Connection;
class HandBack;
class OpenConnections;
class RequestWorkers;
class WorkQueue;

// The accepting thread's side of the loop: the epoll set over the listening socket, the
// hand-back bell and every connection waiting for a request. It accepts, gathers request
// heads without blocking, closes connections past their deadline or to make room at the
// connection limit, and pushes complete heads to the WorkQueue. Owns the epoll set, the
// waiting list and the stop flag the workers read. Made with the ConnectionLoop;
// Listen, Run, DropWaiting and Unlisten are called in that order by ConnectionLoop::Run.
class AcceptLoop {
public:
  AcceptLoop(const ConnectionLimits& limits, OpenConnections& open, WorkQueue& queue,
             HandBack& handBack);  // throws std::runtime_error
  ~AcceptLoop();
  AcceptLoop(const AcceptLoop&) = delete;
  AcceptLoop& operator=(const AcceptLoop&) = delete;

  // Makes listening non-blocking and watches it and the bell; false when that fails.
  bool Listen(int listening);
  // Until Stop() or until accepting failed for good.
  void Run();
  // Stopping: closes every waiting connection.
  void DropWaiting();
  // Requests without a body (GET, HEAD) are answered on this thread by workers' handler
  // instead of being queued, when limits say so (InlineAnswers). Before Run.
  void AnswerWith(RequestWorkers& workers) { workers_ = &workers; }
  // Stops watching the listening socket (it stays open).
  void Unlisten();

  // From any thread.
  void Stop();
  const std::atomic<bool>& Stopping() const { return stopping_; }
  bool Failed() const { return failed_; }

private:
  bool WatchListening();
  void AcceptAll(Clock::time_point now);
  void PauseAccepting(Clock::time_point now);
  void OnReadable(Connection* c, Clock::time_point now);
  void AnswerHere(Connection* c, Clock::time_point now);
  void TakeBack(Clock::time_point now);
  void Sweep(Clock::time_point now);
  bool EvictOldest();
  void Drop(Connection* c);
  void FreeDropped();
  void Arm(Connection* c);

  const ConnectionLimits& limits_;  // the ConnectionLoop's, which outlives this
  OpenConnections& open_;
  WorkQueue& queue_;
  HandBack& handBack_;
  RequestWorkers* workers_ = nullptr;
  int epoll_ = -1, listen_ = -1;
  char listenTag_ = 0, bellTag_ = 0;
  std::atomic<bool> stopping_{false};
  bool failed_ = false;
  WaitingList waiting_;
  std::vector<Connection*> dropped_;  // closed during the current batch of events
  bool acceptPaused_ = false;
  Clock::time_point acceptPausedUntil_;
};

}  // namespace tileserver

}  // namespace quorvane
