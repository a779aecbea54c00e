#pragma once
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// One request as the tile service logged it.
struct ReceivedRequest {
  std::string method, target, key;
  std::vector<std::pair<std::string, std::string>> headers;
  double arrival = 0;  // Unix seconds

  // Value of the first header with that name (any case), "" when absent.
  std::string header(const std::string& nameCaseInsensitive) const;
  bool hasHeader(const std::string& nameCaseInsensitive) const;
};

// The tileserver program running on 127.0.0.1 with a free port, for one test.
class TileServerProcess {
public:
  // Starts QV_BIN_DIR/tileserver --address 127.0.0.1 --port 0 --request-log <temp file>
  // plus extraArgs (plus --plain when they choose no source: --folder, --mbtiles, --project,
  // --image, --map-data) and waits (at most 10 s) for its "listening on" line.
  // Throws std::runtime_error carrying the server's stderr when it does not start.
  // program: another copy of the tileserver, run with its own default source (no --plain).
  explicit TileServerProcess(std::vector<std::string> extraArgs = {}, const std::string& program = "");
  ~TileServerProcess();  // SIGTERM, bounded wait, then SIGKILL; removes its temp files
  TileServerProcess(const TileServerProcess&) = delete;
  TileServerProcess& operator=(const TileServerProcess&) = delete;

  int port() const { return port_; }
  std::string baseUrl() const;  // "http://127.0.0.1:PORT/kh?n=404&v=20&t="
  std::vector<ReceivedRequest> requests() const;  // parsed from the request log

  // Sends SIGTERM and waits (bounded); returns the exit code, or 128+signal when killed.
  int stop();

  // Writes dir + "rules.txt" and returns its path.
  static std::string writeRulesFile(const std::string& dir, const std::string& text);

  struct Exit {
    int code = -1;  // exit code, or 128+signal
    std::string out, err;
  };
  // Runs QV_BIN_DIR/tileserver with exactly these arguments until it exits (at most
  // timeoutMs, then it is killed); for start-up failures.
  static Exit runToExit(const std::vector<std::string>& args, int timeoutMs = 10000);

private:
  std::string dir_;  // temp folder with the request log and stderr capture
  pid_t pid_ = -1;
  int port_ = 0;
  int exitCode_ = -1;
};

