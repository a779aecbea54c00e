#include "RequestWorkers.h"

#include "Connection.h"
#include "ConnectionStream.h"
#include "HandBack.h"
#include "WorkQueue.h"

#include <poll.h>

namespace quorvane {

namespace tileserver {

namespace {

// After an answer a worker keeps the connection this long for its next request; then the
// connection goes back to waiting without a thread. While other requests wait for a
// worker, it keeps the connection only for a few requests in a row and a shorter time.
constexpr auto kNextRequestGrace = std::chrono::milliseconds(20);
constexpr auto kBusyNextRequestGrace = std::chrono::milliseconds(5);
constexpr int kBusyRequestsInARow = 32;

thread_local int currentSocket = -1;

}  // namespace

Clock::duration NextRequestGrace(int inARow, bool othersWaiting) {
  if (!othersWaiting) return kNextRequestGrace;
  return inARow < kBusyRequestsInARow ? Clock::duration(kBusyNextRequestGrace)
                                      : Clock::duration::zero();
}

bool OwesATurn(int inARow) { return inARow >= kBusyRequestsInARow; }

void RequestWorkers::Start(int count) {
  for (int i = 0; i < count; ++i) threads_.emplace_back([this] { Loop(); });
}

void RequestWorkers::Join() {
  for (auto& t : threads_) t.join();
  threads_.clear();
}

int RequestWorkers::CurrentSocket() { return currentSocket; }

void RequestWorkers::Loop() {
  while (Connection* c = queue_.Pop()) Serve(c);
}

bool RequestWorkers::AnswerOne(Connection* c, bool mayWait) {
  const int answering = currentSocket;
  currentSocket = c->fd;
  const bool last = --c->requestsLeft <= 0 || stopping_;
  bool closeRequested = false;
  ConnectionStream stream(*c, limits_.WriteTimeout, mayWait);
  bool ok = handler_(stream, last, closeRequested);
  ok = stream.Flush() && ok;
  currentSocket = answering;
  const bool goOn = ok && !closeRequested && !last && !stopping_;
  if (stream.Deferred()) {
    c->answerUnsent = true;
    c->closeAfterAnswer = !goOn;
  }
  return goOn;
}

void RequestWorkers::Serve(Connection* c) {
  currentSocket = c->fd;
  for (int inARow = 1;; ++inARow) {
    bool goOn;
    if (c->answerUnsent) {  // begun on the accepting thread: send the rest
      c->answerUnsent = false;
      ConnectionStream stream(*c, limits_.WriteTimeout);
      goOn = stream.Flush() && !c->closeAfterAnswer && !stopping_;
    } else {
      goOn = AnswerOne(c, true);
    }
    if (!goOn) break;

    c->in.Compact();
    c->headStarted = false;
    const auto now = Clock::now();
    if (c->in.Pending() > 0) c->StartHead(now, limits_.HeadTimeout);
    // Wait briefly for the next request; others waiting for a worker get their turn.
    const auto graceEnd = now + NextRequestGrace(inARow, !queue_.Empty());
    bool closed = false;
    for (;;) {
      if (c->ReadHead(Clock::now(), limits_.HeadTimeout) == ReadResult::Closed) {
        closed = true;
        break;
      }
      if (c->in.HeadComplete() || Clock::now() >= graceEnd ||
          !WaitFor(c->fd, POLLIN, graceEnd))
        break;
    }
    if (closed) break;
    if (!c->in.HeadComplete()) {
      currentSocket = -1;
      c->ShedBuffers();
      (c->home ? *c->home : handBack_).Give(c);
      return;
    }
    if (OwesATurn(inARow) && !queue_.Empty()) {  // take turns
      currentSocket = -1;
      queue_.Push(c);
      return;
    }
  }
  currentSocket = -1;
  open_.Close(c);
}

}  // namespace tileserver

}  // namespace quorvane
