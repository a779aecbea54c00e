#pragma once
#include "FaultRules.h"
#include "RequestLog.h"
#include "TileSource.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace tileserver {

struct ServerOptions {
  std::string address = "127.0.0.1";
  int port = 8950;  // 0 picks a free port
  // The HTTP library serves each connection on one pool thread for its whole life,
  // so this bounds how many keep-alive connections are served at once.
  int threads = 256;
  int keepAliveSeconds = 10;
  bool verbose = false;
};

class StartupError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Answers GET /kh?...&t=KEY from a tile source, applying fault rules first.
class TileServer {
public:
  // log may be null.
  TileServer(ServerOptions options, std::unique_ptr<TileSource> source, FaultRules rules,
             std::unique_ptr<RequestLog> log);
  ~TileServer();

  int Bind();  // returns the port; throws StartupError
  // Serves on a socket that is already listening, handed over by the service manager
  // (socket activation); returns its port.
  int Adopt(int listeningSocket);
  void Run();  // serves until Stop()
  void Stop();

private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tileserver
