// The program as a whole: many clients at once, start-up failures, stopping.
#include "HostileTiles.h"
#include "HttpGet.h"
#include "TempDir.h"
#include "TileServerProcess.h"

#include <atomic>
#include <barrier>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace quorvane;

// Each of 64 threads fetches all six tiles, in a rotated order, over one keep-alive connection.
// The totals afterwards show that every answer was right and that no client needed a second
// connection.
TEST(TileServerService, SixtyFourKeepAliveClientsAtOnce) {
  constexpr int kClients = 64, kTilesEach = 6;
  TempDir tiles;
  const std::string keys[kTilesEach] = {"t", "tq", "tr", "ts", "tt", "tqrs"};
  for (const auto& key : keys) WriteWholeFile(tiles.file(key + ".jpg"), std::string(5000, key.back()) + key);
  TileServerProcess server({"--folder", tiles.path()});

  // Both waits use the same barrier. The first lines the threads up, and the second holds every
  // connection open until all threads have finished their six requests.
  std::barrier sync(kClients);
  std::atomic<int> good{0}, connections{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      HttpGetter http;
      sync.arrive_and_wait();  // all connect together
      for (int i = 0; i < kTilesEach; ++i) {
        const std::string& key = keys[(c + i) % kTilesEach];
        // Under the server's keep-alive timeout: a client waiting for a free server
        // thread would only get one when another connection times out.
        const HttpAnswer answer = http.get(server.baseUrl() + key, {}, 8);
        // A reconnect after a dropped keep-alive connection would push this sum above 64.
        connections += answer.newConnections;
        if (answer.code == CURLE_OK && answer.status == 200 &&
            answer.body == std::string(5000, key.back()) + key)
          ++good;
      }
      sync.arrive_and_wait();  // all connections stay open until everyone is done
    });
  for (auto& t : clients) t.join();

  EXPECT_EQ(good, kClients * kTilesEach);
  EXPECT_EQ(connections, kClients);  // one connection per client, reused
  // 64 × 6 = 384, so the server recorded each request exactly once.
  EXPECT_EQ(server.requests().size(), static_cast<size_t>(kClients * kTilesEach));
}

// Each case must end on its own with a nonzero code under 128, with the message on standard error
// and nothing on standard output. A code of 128 or more would mean the process was killed.
TEST(TileServerService, StartUpErrorsExitWithAMessage) {
  // This server holds a port, so the first case tries to bind the same one.
  TileServerProcess running;
  TempDir dir;
  WriteWholeFile(dir.file("notadb.mbtiles"), std::string(4096, 'x'));
  WriteWholeFile(dir.file("bad-rules.txt"), "tq status=403\n# fine\ntr statuss=500\n");
  const std::string busyPort = std::to_string(running.port());
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--address", "127.0.0.1", "--port", busyPort}, "port " + busyPort + " is in use"},
      {{"--port", "0", "--mbtiles", dir.file("missing.mbtiles")},
       "cannot open " + dir.file("missing.mbtiles") + ": No such file or directory"},
      {{"--port", "0", "--mbtiles", dir.file("notadb.mbtiles")},
       "cannot open " + dir.file("notadb.mbtiles") + ": file is not a database"},
      {{"--port", "0", "--folder", dir.file("nofolder")}, "cannot open folder " + dir.file("nofolder")},
      {{"--port", "0", "--image", dir.file("none.jpg")}, "cannot open image " + dir.file("none.jpg")},
      {{"--port", "0", "--rules", dir.file("none.txt")}, "cannot open rules file " + dir.file("none.txt")},
      {{"--port", "0", "--rules", dir.file("bad-rules.txt")}, "line 3: unknown action 'statuss=500'"},
      {{"--port", "0", "--request-log", dir.file("no/such/log.txt")}, "cannot open request log"},
      {{"--port", "0", "--frobnicate"}, "unknown option --frobnicate"},
      {{"--port", "70000"}, "--port needs a number"},
  };
  // The last case passes 70000, which is above the largest TCP port (65535), so it must be refused
  // as not a number.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto result = TileServerProcess::runToExit(c.args);
    EXPECT_NE(result.code, 0);
    EXPECT_LT(result.code, 128) << "killed instead of exiting";
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
  // The running server was not disturbed by the second one on its port.
  EXPECT_EQ(HttpGetter().get(running.baseUrl() + "t").status, 200);
}

// A pipe or a device where a file is read (or the request log written) would hold the start
// for ever, deaf to TERM: it is refused at once, before anything listens.
TEST(TileServerService, APipeOrADeviceForAFileIsRefusedAtOnce) {
  // One FIFO serves as the pipe for every option, while /dev/null, /dev/zero and the directory
  // itself cover devices and folders.
  TempDir dir;
  MakeFifo(dir.file("pipe"));
  const std::string pipe = dir.file("pipe");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--mbtiles", pipe}, "--mbtiles " + pipe + ": not a regular file"},
      {{"--project", pipe}, "--project " + pipe + ": not a regular file"},
      {{"--rules", pipe, "--plain"}, "--rules " + pipe + ": not a regular file"},
      {{"--image", pipe, "--plain"}, "--image " + pipe + ": not a regular file"},
      {{"--map-data", pipe}, "--map-data " + pipe + ": not a regular file"},
      {{"--request-log", pipe, "--plain"}, "--request-log " + pipe + ": not a regular file"},
      {{"--request-log", "/dev/null", "--plain"}, "--request-log /dev/null: not a regular file"},
      {{"--rules", "/dev/zero", "--plain"}, "--rules /dev/zero: not a regular file"},
      {{"--mbtiles", dir.path()}, "--mbtiles " + dir.path() + ": not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The address and port 0 come first so that each run could bind freely, leaving only the file
    // option to make it fail.
    std::vector<std::string> args = {"--address", "127.0.0.1", "--port", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto started = std::chrono::steady_clock::now();
    const auto result = TileServerProcess::runToExit(args, 15000);
    // The exit code must be exactly 1, and the message line must begin with the program's prefix.
    // This shows the refusal came from the program's own check rather than a crash or a signal.
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("tileserver: " + c.message + "\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << "it listened";
    // The run must finish within five seconds, so the refusal happens before any open of the pipe
    // could block.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
}

// Stops the server once after its client has closed and once with a kept-alive connection still
// open. Both times, stop() must report exit code 0.
TEST(TileServerService, TerminatesCleanlyEvenWithOpenConnections) {
  for (bool keepConnectionOpen : {false, true}) {
    TileServerProcess server;
    auto http = std::make_unique<HttpGetter>();
    ASSERT_EQ(http->get(server.baseUrl() + "tq").status, 200);
    if (!keepConnectionOpen) http.reset();
    EXPECT_EQ(server.stop(), 0) << keepConnectionOpen;
  }
}
