// The tile client against scripted peers: bounded bodies, a speed floor, strict status lines.
#include "EventWords.h"
#include "PeakMemory.h"
#include "ScriptedPeer.h"
#include "TempDir.h"
#include "WholePictures.h"
#include "WorkerFixture.h"

#include "platform/Errors.h"
#include "platform/HttpClient.h"
#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

using namespace quorvane;

namespace {

using Lines = std::vector<std::string>;

// The advice after a not-found: the server's host and its status line.
std::string NotFoundLine(int port, const std::string& status) {
  // The port is the scripted peer's own, so the expected advice only matches a fetch made against
  // that peer, and the status is quoted exactly as the peer sent it, for example "404 Not Found".
  return "錯誤: 伺服器 127.0.0.1:" + std::to_string(port) + " 上找不到圖像 (" + status +
         ").\n請輸入較小的縮放層級並重試.";
}
// One mebibyte, 1048576 bytes: the block size SendBody writes and the unit of the 32 MiB default
// body limit checked below.
constexpr long long kMiB = 1024 * 1024;

// What one fetch returned, together with every event line it reported, in the order WordedAs
// passed them on.
struct Fetched {
  FetchOutcome outcome;
  Lines lines;
};

Fetched Fetch(THttpClient& client, const ScriptedPeer& peer, const std::string& folder, int x,
              int y) {
  Fetched f{};
  // Asks for tile (x, y) at zoom 5 by appending its key to a fixed query on the peer's URL; the
  // remaining arguments are passed as they stand, and every expected line below begins with
  // "Thread2".
  f.outcome = FetchTile(client, {{-1, x, y}, peer.Url("/kh?n=404&v=20&t=") + TileKey({5, x, y}), TileKey({5, x, y}), folder, 2},
                        WordedAs([&](const std::string& line) { f.lines.push_back(line); }));
  return f;
}

// Equality of a tile file with what it should hold, reported by size and not by content:
// a failure here may involve hundreds of megabytes.
::testing::AssertionResult Holds(const std::string& file, const std::string& expected) {
  // A match returns at once without building a message; only a mismatch reports the two sizes.
  if (file == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the file holds " << file.size() << " bytes, not the expected "
                                       << expected.size();
}

std::string BlankLine(int x, int y) {
  // The line a fetch adds after its failure line when it stores the blank tile in place of (x, y);
  // every Blanked case below expects it last.
  return "Thread2:" + std::to_string(x) + "-" + std::to_string(y) + " 取得空圖像!";
}

// Waits (generously) for something a peer's thread does after the client has moved on.
bool Eventually(const std::function<bool()>& done) {
  // Polls every 10 ms up to 3000 times, about 30 seconds, then checks once more so that a
  // condition met during the last sleep still counts.
  for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// Sends a body in 1 MiB blocks until the client goes away or `cap` bytes are out; framed as
// chunks when chunked.
void SendBody(PeerConnection& c, long long cap, bool chunked) {
  // Built once and resent, so the peer holds a single 1 MiB block however much it sends.
  const std::string block(size_t(kMiB), 'x');
  // 100000 in hex is 1048576, the block's size, written as a chunk-size line; no closing zero
  // chunk is ever sent, so the body never ends by itself.
  const std::string framed = chunked ? "100000\r\n" + block + "\r\n" : block;
  // Stops at the first failed send, which is how the peer notices that the client has closed; with
  // a cap of 512 MiB that is at most 512 blocks.
  for (long long sent = 0; sent < cap; sent += kMiB)
    if (!c.Send(framed)) return;
}

TEST(TileClient, AnAnswerOverTheBodyLimitIsAFailureThatHoldsLittleMemory) {
  // An endless peer would send this much if nobody stopped reading; 512 MiB keeps a broken
  // client from taking the machine with it.
  const long long endless = 512 * kMiB;
  // Pins the default limit, so the "32 MB" wording expected below and the sizes built from limit
  // stay in step.
  const long long limit = THttpLimits().MaxBodyBytes;
  ASSERT_EQ(limit, 32 * kMiB);
  const struct {
    const char* what;
    std::string head;
    bool chunked;
    bool readPastTheLimit;  // an unannounced size is only found out by reading
  } cases[] = {
      {"endless body, no size", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", false, true},
      {"endless chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true, true},
      {"announced size one byte over",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(limit + 1) + "\r\n\r\n", false, false},
  };
  // Each case uses its own column x, so the tile key in its expected lines differs from the other
  // cases'.
  int x = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPeer peer([&](PeerConnection& conn) {
      if (conn.ReadRequest().empty()) return;
      // The body goes out only if the head did; SendBody then runs until the client drops the
      // connection or 512 MiB are out.
      if (conn.Send(c.head)) SendBody(conn, endless, c.chunked);
    });
    TempDir save;
    THttpClient client;
    Fetched f{};
    // The client must stay under 100 MiB of peak growth during the fetch while the peer offers up
    // to 512 MiB.
    const PeakGrowth growth = PeakResidentGrowth([&] { f = Fetch(client, peer, save.path(), x, 1); });
    // The peer's thread only finishes after a failed send, so one finished connection shows the
    // client closed it rather than reading on.
    ASSERT_TRUE(Eventually([&] { return peer.Finished() == 1; })) << "the client never let go";
    std::printf("[ figure   ] %s: peak resident growth %lld KiB (%s); the peer sent %lld bytes\n",
                c.what, growth.kib, growth.method.c_str(), peer.BytesSent());
    // A body over the limit counts as an ordinary failed fetch: a line naming the limit, the blank
    // line, and the blank tile on disk.
    EXPECT_EQ(f.outcome, FetchOutcome::Blanked);
    EXPECT_EQ(f.lines, (Lines{"Thread2 Answer larger than the 32 MB limit->" + TileKey({5, x, 1}),
                              BlankLine(x, 1)}));
    EXPECT_TRUE(Holds(ReadWholeFile(TileFileName(save.path(), x, 1)), BlankTileBytes()));
    EXPECT_LT(growth.kib, 100 * 1024) << "the worker held the answer";
    // Without a size the client only finds out by reading past 32 MiB; a Content-Length of limit +
    // 1 should fail on the header alone, before the peer gets that much through.
    if (c.readPastTheLimit) {
      EXPECT_GE(peer.BytesSent(), limit) << "cut off before the limit";
    } else {
      EXPECT_LT(peer.BytesSent(), limit) << "the announced size alone should have failed it";
    }
    // Whichever way it is found out, every case must stop the peer short of its 512 MiB.
    EXPECT_LT(peer.BytesSent(), endless);
    ++x;
  }
}

TEST(TileClient, TheBodyLimitIsInclusive) {
  THttpLimits limits;
  // 65536 bytes keeps the bodies quick to build; n is the largest size that is still accepted, so
  // n + 1 is the first size refused.
  limits.MaxBodyBytes = 64 * 1024;
  const long long n = limits.MaxBodyBytes;
  const struct {
    const char* what;
    long long size;
    bool announced;
    bool stored;
  } cases[] = {
      {"announced, at the limit", n, true, true},
      {"announced, one over", n + 1, true, false},
      {"unannounced, at the limit", n, false, true},
      {"unannounced, one over", n + 1, false, false},
  };
  int x = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string body = JpegOfSize(size_t(c.size));
    ScriptedPeer peer([&](PeerConnection& conn) {
      if (conn.ReadRequest().empty()) return;
      // Announced bodies carry Content-Length; unannounced ones carry Connection: close instead,
      // so their size is known only from what arrives.
      conn.Send(std::string("HTTP/1.1 200 OK\r\n") +
                (c.announced ? "Content-Length: " + std::to_string(c.size) + "\r\n"
                             : std::string("Connection: close\r\n")) +
                "\r\n" + body);
    });
    TempDir save;
    THttpClient client(limits);
    const Fetched f = Fetch(client, peer, save.path(), x, 0);
    const std::string file = ReadWholeFile(TileFileName(save.path(), x, 0));
    if (c.stored) {
      EXPECT_EQ(f.outcome, FetchOutcome::Saved);
      EXPECT_TRUE(f.lines.empty());
      EXPECT_TRUE(Holds(file, body));
    } else {
      EXPECT_EQ(f.outcome, FetchOutcome::Blanked);
      // This limit is worded in KB, 64 * 1024 bytes reading as "64 KB", just as 32 MiB read as "32
      // MB" above.
      EXPECT_EQ(f.lines, (Lines{"Thread2 Answer larger than the 64 KB limit->" + TileKey({5, x, 0}),
                                BlankLine(x, 0)}));
      EXPECT_TRUE(Holds(file, BlankTileBytes()));
    }
    ++x;
  }
}

TEST(TileClient, AnAnswerSlowerThanTheFloorIsCutOffAfterTheStallPeriod) {
  THttpLimits limits;
  // A one-second stall period with the pinned floor of 256 bytes a second: the test expects an
  // answer below that rate to end once the period has passed.
  limits.StallSeconds = 1;
  ASSERT_EQ(limits.MinBytesPerSecond, 256);
  const struct {
    const char* what;
    int chunk;  // bytes per step
    int steps;  // at 100 ms each
    bool cutOff;
  } cases[] = {
      // 10 bytes a second: above the old floor of 1, below this one. The peer would go on
      // for a minute.
      {"a byte now and then", 1, 600, true},
      // 10 KiB a second for half as long again as the stall period.
      {"slow but steady", 1024, 15, false},
  };
  int x = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Case one is 1 * 600 = 600 bytes at 10 bytes a second, about 60 s; case two is 1024 * 15 =
    // 15360 bytes at 10240 bytes a second, about 1.5 s.
    const long long size = (long long)c.chunk * c.steps;
    const std::string picture = JpegOfSize(size_t(size), 's');
    ScriptedPeer peer([&](PeerConnection& conn) {
      if (conn.ReadRequest().empty()) return;
      if (!conn.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n")) return;
      for (int i = 0; i < c.steps; ++i) {
        // Sends the i-th slice of the picture, so a stored file can be compared byte for byte with
        // picture.
        if (!conn.Send(picture.substr(size_t(i) * size_t(c.chunk), size_t(c.chunk)))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      // After the last chunk the peer keeps the connection until the client closes it.
      conn.WaitForClose();
    });
    TempDir save;
    THttpClient client(limits);
    QElapsedTimer timer;
    timer.start();
    const Fetched f = Fetch(client, peer, save.path(), x, 2);
    const qint64 elapsed = timer.elapsed();
    const std::string file = ReadWholeFile(TileFileName(save.path(), x, 2));
    if (c.cutOff) {
      EXPECT_EQ(f.outcome, FetchOutcome::Blanked);
      EXPECT_EQ(f.lines, (Lines{"Thread2 Timeout was reached->" + TileKey({5, x, 2}), BlankLine(x, 2)}));
      EXPECT_TRUE(Holds(file, BlankTileBytes()));
      // One byte per 100 ms is below the floor from the start, so the cut-off can only come once
      // the one-second period ends; 900 ms leaves room for timer slack.
      EXPECT_GE(elapsed, 900) << "cut off before the stall period was over";
      ASSERT_TRUE(Eventually([&] { return peer.Finished() == 1; }));
      // The whole trickle is 600 bytes, so fewer shows the client broke off partway.
      EXPECT_LT(peer.BytesSent(), size) << "the peer finished its trickle";
    } else {
      EXPECT_EQ(f.outcome, FetchOutcome::Saved);
      EXPECT_TRUE(Holds(file, picture));
      // The 15th chunk goes out only after 14 sleeps of 100 ms, so a saved tile shows the client
      // waited past the stall period while the rate stayed above the floor.
      EXPECT_GE(elapsed, 1400) << "the answer did outlast the stall period";
    }
    ++x;
  }
}

TEST(TileClient, TheWholeRequestLimitEndsATrickleThatKeepsAboveTheFloor) {
  THttpLimits limits;
  // Two seconds for a request as a whole; 300 bytes a second stays above the 256 floor, so only
  // this limit can end the minute-long case.
  limits.TotalSeconds = 2;
  ASSERT_EQ(limits.MinBytesPerSecond, 256);
  const struct {
    const char* what;
    int steps;  // of 30 bytes every 100 ms: 300 bytes a second
    bool cutOff;
  } cases[] = {
      // A minute's worth: the speed floor never ends it, only the whole-request limit.
      {"300 bytes a second for a minute", 600, true},
      // Well within the limit, twice over one connection: the limit is each request's own.
      {"300 bytes a second for one second", 10, false},
      {"the same again on the kept connection", 10, false},
  };
  std::map<std::string, int> steps;
  // Maps each case's tile key to its step count, so the one shared peer knows how long to trickle
  // for whichever request arrives.
  for (size_t i = 0; i < std::size(cases); ++i) steps[TileKey({5, int(i), 4})] = cases[i].steps;
  ScriptedPeer peer([&](PeerConnection& conn) {
    // The peer answers request after request on one connection until the client closes it, which
    // lets the successful requests share a connection.
    for (;;) {
      const std::string request = conn.ReadRequest();
      if (request.empty()) return;
      // A key that is not in the map reads as 0 steps through operator[], giving an empty body.
      const int n = steps[RequestKey(request)];
      // At 30 bytes a step, 600 steps make 18000 bytes over 60 s and 10 steps make 300 bytes over
      // 1 s.
      const std::string picture = JpegOfSize(size_t(30 * n), 't');
      if (!conn.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(30 * n) + "\r\n\r\n")) return;
      for (int i = 0; i < n; ++i) {
        if (!conn.Send(picture.substr(size_t(30 * i), 30))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  });
  TempDir save;
  // One client serves all three cases, so the later ones run after the cut-off on whatever
  // connection the client keeps.
  THttpClient client(limits);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    const int x = int(i);
    QElapsedTimer timer;
    timer.start();
    const Fetched f = Fetch(client, peer, save.path(), x, 4);
    const qint64 elapsed = timer.elapsed();
    const std::string file = ReadWholeFile(TileFileName(save.path(), x, 4));
    if (c.cutOff) {
      // An ordinary failed fetch: its line and the blank tile.
      EXPECT_EQ(f.outcome, FetchOutcome::Blanked);
      EXPECT_EQ(f.lines, (Lines{"Thread2 Timeout was reached->" + TileKey({5, x, 4}), BlankLine(x, 4)}));
      EXPECT_TRUE(Holds(file, BlankTileBytes()));
      // The cut-off falls at the 2 s limit, with 1900 ms allowing for slack; 30000 ms is half the
      // minute the trickle would take.
      EXPECT_GE(elapsed, 1900) << "cut off before the limit";
      EXPECT_LT(elapsed, 30000) << "the limit did not end it";
    } else {
      EXPECT_EQ(f.outcome, FetchOutcome::Saved);
      EXPECT_TRUE(f.lines.empty());
      EXPECT_TRUE(Holds(file, JpegOfSize(size_t(30 * c.steps), 't')));
    }
  }
  // Two connections: one lost with the cut-off request, and one shared by the two requests that
  // follow.
  EXPECT_EQ(peer.Accepted(), 2) << "the cut-off request loses its connection; the others share one";
}

TEST(TileClient, ARaisedAbortFlagEndsTheFetchAsNotMade) {
  // A flag raised before the request: nothing is asked; raised during it: see the stop
  // tests of the workers. Either way the fetch leaves no line and no file.
  ScriptedPeer peer([](PeerConnection& conn) {
    for (;;) {
      if (conn.ReadRequest().empty()) return;
      if (!conn.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(TaggedJpeg("tile").size()) + "\r\n\r\n" +
                     TaggedJpeg("tile")))
        return;
    }
  });
  TempDir save;
  std::atomic<bool> abort{true};
  THttpClient client;
  // The flag is already raised before any request, so neither call below may reach the peer.
  client.SetAbortFlag(&abort);
  std::string body = "old";
  // Get empties the output even when it throws, so the stale "old" cannot pass for a body.
  EXPECT_THROW(client.Get(peer.Url("/kh?t=t"), body), EHttpAborted);
  EXPECT_EQ(body, "");
  const Fetched aborted = Fetch(client, peer, save.path(), 1, 1);
  // An aborted fetch reports Aborted with no line and no file, unlike the Blanked failures, which
  // store a blank tile.
  EXPECT_EQ(aborted.outcome, FetchOutcome::Aborted);
  EXPECT_TRUE(aborted.lines.empty());
  EXPECT_FALSE(FileExists(TileFileName(save.path(), 1, 1)));
  // The flag ended both calls before any connection was accepted.
  EXPECT_EQ(peer.Accepted(), 0);
  // Lowered again, the same client fetches as ever.
  abort = false;
  const Fetched fetched = Fetch(client, peer, save.path(), 1, 1);
  EXPECT_EQ(fetched.outcome, FetchOutcome::Saved);
  EXPECT_EQ(ReadWholeFile(TileFileName(save.path(), 1, 1)), TaggedJpeg("tile"));
}

TEST(TileClient, OnlyAWellFormedSuccessStatusLineStoresATile) {
  const std::string body = TaggedJpeg("tile from the peer");
  char chunkSize[16];
  // The body's size in lowercase hex, as a chunk-size line needs it.
  std::snprintf(chunkSize, sizeof chunkSize, "%zx", body.size());
  // Saved only for an exact uppercase HTTP/1.x status line with single spaces and a CRLF ending; a
  // lowercase http, doubled spaces, a bare LF or a bad line after 100 Continue all blank the tile.
  // The message keeps everything after the version, spaces included, and the chunked case's
  // trailer X-Check: 404 must not count as a status.
  const struct {
    std::string head;     // everything before the body's own headers
    std::string framing;  // the body's headers, blank line and body; "" for a plain one
    FetchOutcome outcome;
    std::string message;  // M, empty for a stored tile
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n", "", FetchOutcome::Saved, ""},
      {"HTTP/1.0 200\r\n", "", FetchOutcome::Saved, ""},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", "", FetchOutcome::Saved, ""},
      {"HTTP/1.1 200 OK\r\n",
       "Transfer-Encoding: chunked\r\n\r\n" + std::string(chunkSize) + "\r\n" + body + "\r\n0\r\nX-Check: 404\r\n\r\n",
       FetchOutcome::Saved, ""},
      {"http/1.1 404 Lower\r\n", "", FetchOutcome::Blanked, "404 Lower"},
      {"HTTP/1.1  404  Two Spaces\r\n", "", FetchOutcome::Blanked, "404  Two Spaces"},
      {"http/1.1 200 OK\r\n", "", FetchOutcome::Blanked, "200 OK"},
      {"HTTP/1.1 200 OK\n", "", FetchOutcome::Blanked, "200 OK"},
      {"HTTP/1.1 100 Continue\r\n\r\nhttp/1.1 200 OK\r\n", "", FetchOutcome::Blanked, "200 OK"},
      {"HTTP/1.1 404 Not Found\r\n", "", FetchOutcome::Blanked, "404 Not Found"},
      {"HTTP/1.1 502 Busy, Try  Later \r\n", "", FetchOutcome::Blanked, "502 Busy, Try  Later "},
  };
  std::map<std::string, std::string> answers;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // Each case's full answer is keyed by its tile, so one peer serving requests in any order
    // answers each with its own case; cases with no framing get a Content-Length body.
    answers[TileKey({5, int(i), 3})] =
        c.head + (c.framing.empty()
                      ? "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body
                      : c.framing);
  }
  ScriptedPeer peer([&](PeerConnection& conn) {
    for (;;) {
      const std::string request = conn.ReadRequest();
      if (request.empty()) return;
      const auto answer = answers.find(RequestKey(request));
      // An unknown key or a failed send ends the connection.
      if (answer == answers.end() || !conn.Send(answer->second)) return;
    }
  });
  TempDir save;
  THttpClient client;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const int x = int(i);
    SCOPED_TRACE(c.head);
    const Fetched f = Fetch(client, peer, save.path(), x, 3);
    EXPECT_EQ(f.outcome, c.outcome);
    const std::string file = ReadWholeFile(TileFileName(save.path(), x, 3));
    if (c.outcome == FetchOutcome::Saved) {
      EXPECT_TRUE(f.lines.empty());
      EXPECT_TRUE(Holds(file, body));
    } else {
      Lines expected{"Thread2 " + c.message + "->" + TileKey({5, x, 3})};
      // The advice follows a well-formed 404 only: a malformed line has no status to go by.
      if (c.head == "HTTP/1.1 404 Not Found\r\n") expected.push_back(NotFoundLine(peer.port(), "404 Not Found"));
      expected.push_back(BlankLine(x, 3));
      EXPECT_EQ(f.lines, expected);
      EXPECT_TRUE(Holds(file, BlankTileBytes()));
    }
  }
}

// Ports 1 through 65535 are accepted; 0, negatives and 65536 are refused.
TEST(TileClient, AProxyPortMustBeAUsablePort) {
  const struct {
    int port;
    bool accepted;
  } cases[] = {{-1, false}, {0, false}, {1, true}, {8080, true}, {65535, true}, {65536, false}};
  for (const auto& c : cases) {
    THttpClient client;
    if (c.accepted) {
      EXPECT_NO_THROW(client.SetProxy("127.0.0.1", c.port, "", "")) << c.port;
      continue;
    }
    // A refused port must throw this library's Exception with the exact message naming the port; a
    // port that is let through fails the test.
    try {
      client.SetProxy("127.0.0.1", c.port, "", "");
      ADD_FAILURE() << "port " << c.port << " accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Proxy port " + std::to_string(c.port) + " is out of range");
    }
  }
}

}  // namespace

namespace {

// Refusal, not-found and blank are told by the status, whatever the reason phrase says.
TEST(TileClient, DecisionsFollowTheStatusNotTheWording) {
  // 403 and 302 are Refused, the 5xx codes Blanked, and only a 404 adds the not-found advice, even
  // when the phrase names a different code.
  const struct {
    const char* statusLine;
    FetchOutcome outcome;
    bool notFoundLine;
  } cases[] = {
      {"500 Upstream answered 403", FetchOutcome::Blanked, false},
      {"502 Retry after 302 seconds", FetchOutcome::Blanked, false},
      {"502 Cache 404 miss", FetchOutcome::Blanked, false},
      {"403 Go away", FetchOutcome::Refused, false},
      {"302 Moved", FetchOutcome::Refused, false},
      {"404 Gone since 403 days", FetchOutcome::Blanked, true},
  };
  int x = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statusLine);
    ScriptedPeer peer([&](PeerConnection& conn) {
      if (conn.ReadRequest().empty()) return;
      // An empty body with Connection: close, so nothing but the status line can decide the
      // outcome.
      conn.Send(std::string("HTTP/1.1 ") + c.statusLine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    TempDir save;
    THttpClient client;
    const Fetched f = Fetch(client, peer, save.path(), x, 1);
    EXPECT_EQ(f.outcome, c.outcome);
    ASSERT_FALSE(f.lines.empty());
    // The first line always quotes the status line whole, phrase included.
    EXPECT_EQ(f.lines[0], "Thread2 " + std::string(c.statusLine) + "->" + TileKey({5, x, 1}));
    // The advice is counted, not placed, so the check holds wherever it falls among the lines.
    EXPECT_EQ(std::count(f.lines.begin(), f.lines.end(), NotFoundLine(peer.port(), c.statusLine)),
              c.notFoundLine ? 1 : 0);
    ++x;
  }
}

}  // namespace
