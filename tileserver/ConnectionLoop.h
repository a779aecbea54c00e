#pragma once
#include <chrono>
#include <functional>
#include <memory>

namespace httplib {
class Stream;
}

namespace quorvane {

namespace tileserver {

struct ConnectionLimits {
  int Workers = 256;                               // requests answered at once
  int MaxConnections = 4096;                       // open connections, waiting ones included
  std::chrono::milliseconds HeadTimeout{10000};    // to receive a whole request head
  std::chrono::milliseconds IdleTimeout{10000};    // between requests of a kept-alive connection
  int MaxRequestsPerConnection = 10000;
  std::chrono::milliseconds WriteTimeout{5000};    // a client taking no bytes of the answer
  // Requests without a body are answered by the accepting thread itself, as an event loop
  // does: for a handler that never takes long (stored tiles), a thread switch per request
  // would cost more than the answer.
  bool InlineAnswers = false;
};

// Answers the request whose head lies at the start of stream; false when the connection
// must end. lastRequest: the answer must close the connection. Sets closeConnection
// when the request asked for that (Connection: close, HTTP/1.0).
using RequestHandler =
    std::function<bool(httplib::Stream& stream, bool lastRequest, bool& closeConnection)>;

// Serves HTTP/1.1 connections of one listening socket without giving a thread to a client
// that is only connected. One thread accepts every connection and gathers each request
// head with non-blocking reads; a connection whose head is not complete within
// headTimeout (counted from the connection's start, or from the first byte of a later
// request), or that stays idle longer than idleTimeout between requests, is closed.
// Only complete heads go to the worker threads, which answer them and take the next
// request of the same connection when it arrives at once; otherwise the connection goes
// back to waiting. At maxConnections the connection that has waited longest for a
// request is closed to make room, so a flood of slow or idle connections cannot lock
// out a new client.
class ConnectionLoop {
public:
  ConnectionLoop(ConnectionLimits limits, RequestHandler handler);  // throws std::runtime_error
  ~ConnectionLoop();
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;

  // Serves until Stop(); false when accepting failed for good. The socket is made
  // non-blocking and is not closed.
  bool Run(int listeningSocket);
  // From any thread, also before Run (which then returns at once).
  void Stop();

  // The socket of the connection whose request this thread is answering, or -1.
  static int CurrentSocket();

private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tileserver

}  // namespace quorvane
