#pragma once
#include "FaultRules.h"
#include "RequestLog.h"
#include "TileStore.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace quorvane {

namespace tileserver {

struct ServerOptions {
  std::string Address = "127.0.0.1";
  int Port = 8950;  // 0 picks a free port
  // Threads answering requests: how many requests are answered at once (a fault rule's
  // delay holds one). A connection holds no thread while it waits for a request.
  int Threads = 256;
  // Open connections at most (lowered to what the open-file limit allows); at the limit
  // the connection that has waited longest for a request is closed for a new one.
  int MaxConnections = 4096;
  // A request head must be complete this long after the connection started (for a later
  // request of a kept-alive connection: after its first byte), or the connection is closed.
  int HeadTimeoutSeconds = 10;
  int KeepAliveSeconds = 10;  // idle time allowed between two requests of a connection
  bool Verbose = false;
};

class StartupError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Answers GET /kh?...&t=KEY from a tile source, applying fault rules first.
class TileServer {
public:
  // log may be null.
  TileServer(ServerOptions options, std::unique_ptr<TileStore> source, FaultRules rules,
             std::unique_ptr<RequestLog> log);
  ~TileServer();

  int Bind();  // returns the port; throws StartupError
  // Serves on a socket that is already listening, handed over by the service manager
  // (socket activation); returns its port.
  int Adopt(int listeningSocket);
  bool Run();   // serves until Stop(); false when accepting connections failed for good
  void Stop();  // from any thread, also before Run()

private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tileserver

}  // namespace quorvane
