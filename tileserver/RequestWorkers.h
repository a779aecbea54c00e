#pragma once
#include "ConnectionLoop.h"
#include "PollWait.h"

#include <atomic>
#include <thread>
#include <vector>

namespace quorvane {

namespace tileserver {

struct Connection;
class HandBack;
class OpenConnections;
class WorkQueue;

// After a worker's inARow-th answer in a row on one connection: how long it keeps the
// connection for the next request (othersWaiting: the queue is not empty), and whether
// the connection must go back behind the others, should any be waiting.
Clock::duration NextRequestGrace(int inARow, bool othersWaiting);
bool OwesATurn(int inARow);

// The worker threads. Each takes a connection with a complete head from the WorkQueue,
// answers its requests with the handler while they come at once, then gives it back to
// wait (HandBack), queues it again to take turns, or closes it. Made with the
// ConnectionLoop; its threads run from Start to Join, both called by ConnectionLoop::Run
// (Join after the queue is shut down).
class RequestWorkers {
public:
  RequestWorkers(const ConnectionLimits& limits, RequestHandler handler, OpenConnections& open,
                 WorkQueue& queue, HandBack& handBack, const std::atomic<bool>& stopping)
      : limits_(limits),
        handler_(std::move(handler)),
        open_(open),
        queue_(queue),
        handBack_(handBack),
        stopping_(stopping) {}

  void Start(int count);
  void Join();

  // The socket of the connection whose request this thread is answering, or -1.
  static int CurrentSocket();

  // Answers the request whose head is buffered in c; true when the connection goes on.
  // Without mayWait (the accepting thread) nothing blocks: an answer the socket does not
  // take at once is left in c (answerUnsent) for a worker to send.
  bool AnswerOne(Connection* c, bool mayWait);

private:
  void Loop();
  // Answers the buffered request of c, and the following ones while they come at once.
  void Serve(Connection* c);

  const ConnectionLimits& limits_;
  RequestHandler handler_;
  OpenConnections& open_;
  WorkQueue& queue_;
  HandBack& handBack_;
  const std::atomic<bool>& stopping_;
  std::vector<std::thread> threads_;
};

}  // namespace tileserver

}  // namespace quorvane
