// Sharing the tile service on a network: a folder's links and special files, and clients
// that hold connections open by sending their request head slowly.
#include "HttpGet.h"
#include "TempDir.h"
#include "TileServerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quorvane;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Connections that send a request line, then one header line every interval and never
// the blank line that ends the head, from a thread of their own. Records when the server
// closed each one. The thread stops after maxRun at the latest.
class SlowClients {
public:
  SlowClients(int port, int count, milliseconds interval, milliseconds maxRun)
      : interval_(interval), maxRun_(maxRun) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
      Client c;
      c.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      c.start = Clock::now();
      if (c.fd < 0 || connect(c.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (c.fd >= 0) close(c.fd);
        break;
      }
      const std::string line = "GET /kh?n=404&v=20&t=t HTTP/1.1\r\n";
      if (send(c.fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) {
        close(c.fd);
        break;
      }
      clients_.push_back(c);
    }
    thread_ = std::thread([this] { Loop(); });
  }

  ~SlowClients() {
    Stop();
    for (auto& c : clients_) close(c.fd);
  }

  int connected() const { return static_cast<int>(clients_.size()); }
  int closedSoFar() const { return closedCount_; }

  // Waits (at most timeout) until the thread has ended: every connection closed by the
  // server, or maxRun over.
  void WaitUntilDone(milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!done_ && Clock::now() < end) std::this_thread::sleep_for(milliseconds(20));
  }

  struct Result {
    int closedByServer = 0;
    double earliestClose = 1e9, latestClose = 0;  // seconds after the connection started
    size_t bytesReceived = 0;                     // answers the server sent them
  };
  // Ends the thread and tells what happened to the connections.
  Result StopAndCollect() {
    Stop();
    Result r;
    for (const auto& c : clients_) {
      r.bytesReceived += c.received;
      if (!c.closed) continue;
      ++r.closedByServer;
      r.earliestClose = std::min(r.earliestClose, c.closedAfter);
      r.latestClose = std::max(r.latestClose, c.closedAfter);
    }
    return r;
  }

private:
  struct Client {
    int fd = -1;
    Clock::time_point start;
    bool closed = false;
    double closedAfter = 0;
    size_t received = 0;
    int linesSent = 0;
  };

  void Loop() {
    const auto begin = Clock::now();
    auto nextSend = begin + interval_;
    std::vector<pollfd> fds;
    std::vector<Client*> open;
    while (!stop_ && Clock::now() - begin < maxRun_) {
      fds.clear();
      open.clear();
      for (auto& c : clients_)
        if (!c.closed) {
          fds.push_back({c.fd, POLLIN, 0});
          open.push_back(&c);
        }
      if (open.empty()) break;
      const auto wait = std::chrono::duration_cast<milliseconds>(nextSend - Clock::now()).count();
      const int n = poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(wait, 0, 50)));
      for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        char buffer[4096];
        const ssize_t got = recv(open[i]->fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
          open[i]->received += static_cast<size_t>(got);
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          open[i]->closed = true;
          open[i]->closedAfter = SecondsSince(open[i]->start);
          ++closedCount_;
        }
      }
      if (Clock::now() >= nextSend) {
        for (Client* c : open) {
          if (c->closed) continue;
          const std::string line = "X-Slow-" + std::to_string(++c->linesSent) + ": still typing\r\n";
          send(c->fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        nextSend += interval_;
      }
    }
    done_ = true;
  }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  milliseconds interval_, maxRun_;
  std::vector<Client> clients_;
  std::atomic<bool> stop_{false}, done_{false};
  std::atomic<int> closedCount_{0};
  std::thread thread_;
};

// A normal request on a fresh connection; its answer and how long it took.
struct Timed {
  HttpAnswer answer;
  double seconds;
};
Timed FreshGet(const std::string& url) {
  HttpGetter http;  // a new connection
  const auto start = Clock::now();
  Timed t{http.get(url, {}, 5), 0};
  t.seconds = SecondsSince(start);
  return t;
}

}  // namespace

TEST(TileServerSafety, FolderServesOnlyRegularFilesInsideItAndSmallEnough) {
  TempDir tiles, outside;
  WriteWholeFile(tiles.file("t.jpg"), "picture of t");
  WriteWholeFile(tiles.file("tt.jpg"), "picture of tt");
  WriteWholeFile(outside.file("secret.jpg"), "SECRET outside the folder");
  const std::string outsideName = std::filesystem::path(outside.path()).parent_path().filename();

  const struct {
    const char* what;
    const char* key;
  } entries[] = {
      {"symbolic link to a file outside the folder", "tq"},
      {"symbolic link to a file inside the folder", "tr"},
      {"relative ../ link out of the folder", "ts"},
      {"FIFO named like a tile", "tqq"},
      {"folder named like a tile", "tqr"},
      {"sparse file of 40 MiB, over the 32 MiB limit", "tqs"},
  };
  ASSERT_EQ(symlink(outside.file("secret.jpg").c_str(), tiles.file("tq.jpg").c_str()), 0);
  ASSERT_EQ(symlink("tt.jpg", tiles.file("tr.jpg").c_str()), 0);
  ASSERT_EQ(symlink(("../" + outsideName + "/secret.jpg").c_str(), tiles.file("ts.jpg").c_str()), 0);
  ASSERT_EQ(mkfifo(tiles.file("tqq.jpg").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(tiles.file("tqr.jpg").c_str(), 0700), 0);
  {
    const int fd = open(tiles.file("tqs.jpg").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(40) << 20), 0);
    close(fd);
  }
  // The links resolve (so only the server's refusal keeps them out).
  ASSERT_EQ(ReadWholeFile(tiles.file("ts.jpg")), "SECRET outside the folder");
  ASSERT_EQ(ReadWholeFile(tiles.file("tr.jpg")), "picture of tt");

  // Two threads only: a request stuck on any entry would leave the normal tile unanswered.
  TileServerProcess server({"--folder", tiles.path(), "--threads", "2"});
  HttpGetter http;
  const HttpAnswer missing = http.get(server.baseUrl() + "tsss", {}, 5);
  ASSERT_EQ(missing.status, 404);
  for (int round = 0; round < 3; ++round)
    for (const auto& e : entries) {
      SCOPED_TRACE(std::string(e.what) + ", round " + std::to_string(round));
      const auto start = Clock::now();
      const HttpAnswer answer = http.get(server.baseUrl() + e.key, {}, 5);  // bounded
      EXPECT_LT(SecondsSince(start), 2.0);
      ASSERT_EQ(answer.code, CURLE_OK) << curl_easy_strerror(answer.code);
      EXPECT_EQ(answer.status, missing.status);
      EXPECT_EQ(answer.reason, missing.reason);
      EXPECT_EQ(answer.headers, missing.headers);  // Content-Type, Content-Length, Keep-Alive
      EXPECT_EQ(answer.body, missing.body);
      EXPECT_EQ(answer.body.find("SECRET"), std::string::npos);
    }
  for (const char* key : {"t", "tt"}) {
    const Timed normal = FreshGet(server.baseUrl() + key);
    EXPECT_EQ(normal.answer.status, 200) << key;
    EXPECT_EQ(normal.answer.body, std::string("picture of ") + key);
    EXPECT_LT(normal.seconds, 1.0) << key;
  }
}

TEST(TileServerSafety, FolderServesAFileJustUnderTheSizeLimit) {
  TempDir tiles;
  const int fd = open(tiles.file("tq.jpg").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t(32) << 20), 0);  // sparse, exactly 32 MiB
  ASSERT_EQ(pwrite(fd, "end", 3, (off_t(32) << 20) - 3), 3);
  close(fd);
  TileServerProcess server({"--folder", tiles.path()});
  const HttpAnswer answer = HttpGetter().get(server.baseUrl() + "tq", {}, 20);
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body.size(), size_t(32) << 20);
  EXPECT_TRUE(answer.body.ends_with("end"));
}

TEST(TileServerSafety, SlowRequestHeadsNeitherLockOutOthersNorStayOpen) {
  TempDir tiles;
  WriteWholeFile(tiles.file("t.jpg"), "picture of t");
  TileServerProcess server({"--folder", tiles.path(), "--head-timeout", "3"});

  // Many more than the server's 256 threads, one header line every 2 s each.
  SlowClients slow(server.port(), 300, milliseconds(2000), milliseconds(15000));
  ASSERT_EQ(slow.connected(), 300);
  const auto start = Clock::now();
  // While they are all open, fresh connections are still answered at once.
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(milliseconds(250));
    const Timed normal = FreshGet(server.baseUrl() + "t");
    SCOPED_TRACE("request " + std::to_string(i) + " at " + std::to_string(SecondsSince(start)) + " s");
    EXPECT_EQ(normal.answer.code, CURLE_OK) << curl_easy_strerror(normal.answer.code);
    EXPECT_EQ(normal.answer.status, 200);
    EXPECT_EQ(normal.answer.body, "picture of t");
    EXPECT_LT(normal.seconds, 1.0);
  }
  // A kept-alive client too, while the slow ones still wait for their deadline.
  HttpGetter keepAlive;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(keepAlive.get(server.baseUrl() + "t", {}, 5).status, 200);
  EXPECT_EQ(slow.closedSoFar(), 0) << "closed too early, or this machine was too slow to tell";

  slow.WaitUntilDone(milliseconds(8000));
  const SlowClients::Result r = slow.StopAndCollect();
  EXPECT_EQ(r.closedByServer, 300);
  EXPECT_GE(r.earliestClose, 2.8);  // the head deadline, not earlier
  EXPECT_LE(r.latestClose, 5.0);    // 3 s and the server's sweep, with room for a slow machine
  EXPECT_EQ(r.bytesReceived, 0u);   // closed without an answer
  // The server is as good as new.
  const Timed after = FreshGet(server.baseUrl() + "t");
  EXPECT_EQ(after.answer.status, 200);
  EXPECT_LT(after.seconds, 1.0);
}

TEST(TileServerSafety, AtTheConnectionLimitTheLongestWaitingMakesRoom) {
  TempDir tiles;
  WriteWholeFile(tiles.file("t.jpg"), "picture of t");
  TileServerProcess server({"--folder", tiles.path(), "--max-connections", "100"});

  SlowClients slow(server.port(), 300, milliseconds(2000), milliseconds(15000));
  ASSERT_EQ(slow.connected(), 300);
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(milliseconds(200));
    const Timed normal = FreshGet(server.baseUrl() + "t");
    EXPECT_EQ(normal.answer.status, 200) << i;
    EXPECT_LT(normal.seconds, 1.0) << i;
  }
  // At most 100 are open: the others were closed as newer connections came.
  const auto end = Clock::now() + milliseconds(3000);
  while (slow.closedSoFar() < 200 && Clock::now() < end) std::this_thread::sleep_for(milliseconds(20));
  const SlowClients::Result r = slow.StopAndCollect();
  EXPECT_GE(r.closedByServer, 200);
  EXPECT_LE(r.closedByServer, 205);  // the 5 requests above made room for themselves only
  EXPECT_EQ(r.bytesReceived, 0u);
}

namespace {

// A plain socket connected to the server, its receive buffer small so that a large answer
// cannot all leave the server before the client reads.
int ConnectSmall(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int small = 16 * 1024;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Reads into received until it holds at least size bytes; false at the end of the stream
// or when nothing comes for 10 s (a hang, not a measure).
bool ReadAtLeast(int fd, std::string& received, size_t size) {
  char buffer[64 * 1024];
  while (received.size() < size) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    received.append(buffer, size_t(n));
  }
  return true;
}

// Everything until the server closes the connection; false when it does not within 10 s.
bool ReadToEnd(int fd, std::string& received) {
  char buffer[64 * 1024];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return true;
    if (n < 0) return false;
    received.append(buffer, size_t(n));
  }
}

struct RawAnswer {
  int status = 0;
  std::string body;
};

// Splits answers sent one after another; heads[i] says whether the i-th asked with HEAD
// (its answer has a Content-Length but no body). Stops at anything it cannot read.
std::vector<RawAnswer> SplitAnswers(const std::string& bytes, const std::vector<bool>& heads) {
  std::vector<RawAnswer> answers;
  size_t at = 0;
  while (at < bytes.size() && answers.size() < heads.size()) {
    const size_t end = bytes.find("\r\n\r\n", at);
    if (end == std::string::npos || bytes.compare(at, 9, "HTTP/1.1 ") != 0) break;
    RawAnswer a;
    a.status = std::atoi(bytes.c_str() + at + 9);
    std::string head = bytes.substr(at, end - at);
    for (char& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
    const size_t length = head.find("\r\ncontent-length: ");
    const size_t size = length == std::string::npos ? 0 : std::strtoul(head.c_str() + length + 18, nullptr, 10);
    at = end + 4;
    if (!heads[answers.size()]) {
      if (at + size > bytes.size()) break;
      a.body = bytes.substr(at, size);
      at += size;
    }
    answers.push_back(a);
  }
  return answers;
}

}  // namespace

TEST(TileServerSafety, AClientNotTakingALargeTileHoldsUpNoOtherClient) {
  TempDir tiles;
  std::string large(size_t(24) << 20, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = char((i * 2654435761u) >> 13);
  WriteWholeFile(tiles.file("tq.jpg"), large);
  WriteWholeFile(tiles.file("t.jpg"), "picture of t");
  // One thread: were it held by the stalled client, nobody else would be answered.
  TileServerProcess server({"--folder", tiles.path(), "--threads", "1"});

  const int fd = ConnectSmall(server.port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, "GET /kh?t=tq HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  std::string received;
  ASSERT_TRUE(ReadAtLeast(fd, received, 12));  // the answer has begun
  ASSERT_EQ(received.substr(0, 12), "HTTP/1.1 200");

  // While it takes nothing more, other clients are answered, fresh and kept alive.
  HttpGetter keepAlive;
  for (int i = 0; i < 3; ++i) {
    const HttpAnswer fresh = HttpGetter().get(server.baseUrl() + "t", {}, 10);
    EXPECT_EQ(fresh.code, CURLE_OK) << curl_easy_strerror(fresh.code);
    EXPECT_EQ(fresh.status, 200);
    EXPECT_EQ(fresh.body, "picture of t");
    EXPECT_EQ(keepAlive.get(server.baseUrl() + "t", {}, 10).body, "picture of t");
  }

  // Then it gets the whole tile, byte for byte.
  ASSERT_TRUE(ReadAtLeast(fd, received, 4));
  size_t headEnd;
  while ((headEnd = received.find("\r\n\r\n")) == std::string::npos)
    ASSERT_TRUE(ReadAtLeast(fd, received, received.size() + 1));
  ASSERT_TRUE(ReadAtLeast(fd, received, headEnd + 4 + large.size()));
  EXPECT_EQ(received.size(), headEnd + 4 + large.size());
  EXPECT_TRUE(received.compare(headEnd + 4, std::string::npos, large) == 0);
  close(fd);
}

TEST(TileServerSafety, PipelinedRequestsAreAnsweredInOrderOnOneConnection) {
  TempDir tiles;
  const std::vector<std::string> keys = {"t", "tq", "tr", "ts", "tt"};  // no tt.jpg
  for (size_t i = 0; i + 1 < keys.size(); ++i)
    WriteWholeFile(tiles.file(keys[i] + ".jpg"), "picture of " + keys[i] + std::string(i * 1000, 'x'));
  TileServerProcess server({"--folder", tiles.path()});

  // More requests in one piece than any thread answers in a row, a HEAD and a browser's
  // preflight (answered by a worker) among them, the last one closing.
  const int count = 70;
  std::string requests;
  std::vector<bool> heads;
  std::vector<RawAnswer> expected;
  for (int i = 0; i < count; ++i) {
    const std::string& key = keys[size_t(i) % keys.size()];
    const bool head = i == 20, preflight = i == 40;
    const bool present = key != "tt";
    const std::string method = head ? "HEAD" : preflight ? "OPTIONS" : "GET";
    requests += method + " /kh?n=404&v=20&t=" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (i == count - 1) requests += "Connection: close\r\n";
    requests += "\r\n";
    heads.push_back(head);
    RawAnswer a;
    a.status = preflight ? 204 : present ? 200 : 404;
    if (preflight) a.body = "";
    else if (!head) a.body = present ? ReadWholeFile(tiles.file(key + ".jpg")) : "no picture for this tile\n";
    expected.push_back(a);
  }
  const int fd = ConnectSmall(server.port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, requests));
  std::string received;
  EXPECT_TRUE(ReadToEnd(fd, received)) << "the server did not close after the last answer";
  close(fd);
  const std::vector<RawAnswer> answers = SplitAnswers(received, heads);
  ASSERT_EQ(answers.size(), expected.size());
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    EXPECT_EQ(answers[i].status, expected[i].status);
    EXPECT_EQ(answers[i].body, expected[i].body);
  }
}
