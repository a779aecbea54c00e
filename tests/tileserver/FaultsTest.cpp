// Fault rules and the request log, seen through HTTP.
#include "HttpGet.h"
#include "TempDir.h"
#include "TileServerProcess.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace quorvane;

// Writes eight tile files and a rules file, then starts a real tile server on both. Each case is
// sent through HTTP and the status, reason, body, Location and the least delay are compared.
TEST(TileServerFaults, EveryRuleAnswersAsConfigured) {
  TempDir dir;
  TempDir tiles;
  // Each key is copied into a std::string so that the concatenations build strings.
  for (const std::string key : {"t", "tt", "ttr", "tqs", "tr", "ts", "tts", "ttq"})
    WriteWholeFile(tiles.file(key + ".jpg"), "picture of " + key);
  const std::string rules = TileServerProcess::writeRulesFile(dir.path(),
      "# exact before prefix: the first matching rule wins\n"
      "tqs$ status=403\n"
      "tqs  status=500\n"
      "tr   status=302 location=http://127.0.0.1:9/moved?t=tr\n"
      "ts   status=404\n"
      "tts  empty\n"
      "tq   close\n"
      "t$   delay=300\n"
      "ttq  delay=300 status=503\n");
  TileServerProcess server({"--folder", tiles.path(), "--rules", rules});

  // Closed means the server dropped the connection without sending any response bytes.
  enum Expect { Answer, Closed };
  const struct {
    const char* key;
    Expect expect;
    long status;
    const char* reason;
    const char* body;  // nullptr: not checked
    const char* location;
    int minDelayMs;
  } cases[] = {
      {"tqs", Answer, 403, "Forbidden", "", nullptr, 0},
      {"tqsr", Answer, 500, "Internal Server Error", "", nullptr, 0},
      {"tq", Closed, 0, nullptr, nullptr, nullptr, 0},
      {"tqrr", Closed, 0, nullptr, nullptr, nullptr, 0},
      {"tr", Answer, 302, "Found", "", "http://127.0.0.1:9/moved?t=tr", 0},
      {"trqq", Answer, 302, "Found", "", "http://127.0.0.1:9/moved?t=tr", 0},
      {"ts", Answer, 404, "Not Found", "", nullptr, 0},
      {"tts", Answer, 200, "OK", "", nullptr, 0},
      {"ttsq", Answer, 200, "OK", "", nullptr, 0},
      {"ttq", Answer, 503, "Service Unavailable", "", nullptr, 300},
      {"t", Answer, 200, "OK", "picture of t", nullptr, 300},
      {"tt", Answer, 200, "OK", "picture of tt", nullptr, 0},   // "t$" is exact
      {"ttr", Answer, 200, "OK", "picture of ttr", nullptr, 0}, // no rule
      {"ttt", Answer, 404, "Not Found", nullptr, nullptr, 0},   // no rule, no file
  };
  // One handle for all: after a closed connection the next request must still work.
  HttpGetter http;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto start = std::chrono::steady_clock::now();
    // Traces: "tqsr" is not the exact "tqs", so "tqs" answers 500. "tqrr" falls under "tq close",
    // and "trqq" under the redirect of "tr". "ttq" waits 300 ms and then answers 503. "t" waits
    // 300 ms and then serves its file, and "ttt" has no rule and no file, so it gets 404.
    const HttpAnswer answer = http.get(server.baseUrl() + c.key);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (c.expect == Closed) {
      // CURLE_GOT_NOTHING is libcurl's result when the server closed the connection without a
      // reply.
      EXPECT_EQ(answer.code, CURLE_GOT_NOTHING) << curl_easy_strerror(answer.code);
      EXPECT_EQ(answer.headerBytes, 0u);
      EXPECT_EQ(answer.body, "");
      continue;
    }
    ASSERT_EQ(answer.code, CURLE_OK) << curl_easy_strerror(answer.code);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.reason, c.reason);
    if (c.body) {
      EXPECT_EQ(answer.body, c.body);
    }
    // The empty answer of "tts" is also a 200 and still carries image/jpeg.
    if (c.status == 200) {
      EXPECT_EQ(answer.header("Content-Type"), "image/jpeg");
    }
    // Every case without a redirect expects the Location header to be absent or empty.
    EXPECT_EQ(answer.header("Location"), c.location ? c.location : "");
    // A delay is a lower bound only, which no slow machine can break.
    EXPECT_GE(elapsed, std::chrono::milliseconds(c.minDelayMs));
  }
}

// No folder is given. Because "*" comes first, "tq empty" is never reached, and every key, with a
// stored tile or not, gets an empty 500.
TEST(TileServerFaults, RuleForEveryKeyOverridesTheSource) {
  TempDir dir;
  TileServerProcess server({"--rules", TileServerProcess::writeRulesFile(dir.path(),
                                                                         "* status=500\ntq empty\n")});
  HttpGetter http;
  for (const char* key : {"t", "tq", "trstrtsrttrsqq"}) {
    const HttpAnswer answer = http.get(server.baseUrl() + key);
    EXPECT_EQ(answer.status, 500) << key;
    EXPECT_EQ(answer.body, "") << key;
  }
}

TEST(TileServerLog, RecordsEachRequestWithItsHeaders) {
  TempDir tiles;
  WriteWholeFile(tiles.file("tq.jpg"), "q");
  TileServerProcess server({"--folder", tiles.path()});
  HttpGetter http;
  // origin is the bare server address, used for requests outside the base tile URL.
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  // The User-Agent, X-Probe and Referer headers are sent with the first request so the log can be
  // checked for them.
  ASSERT_EQ(http.get(server.baseUrl() + "tq", {"User-Agent: QuorvaneTest/1.0", "X-Probe: a b\tc",
                                                "Referer: http://example.invalid/"}).status, 200);
  ASSERT_EQ(http.get(origin + "/kh?t=bad&n=1").status, 400);
  ASSERT_EQ(http.get(origin + "/elsewhere?x=1").status, 404);
  ASSERT_EQ(http.get(origin + "/kh?n=404&v=20").status, 400);

  const auto log = server.requests();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].method, "GET");
  // The logged target is the path and query as sent. The base URL ends in "t=", so the key comes
  // last.
  EXPECT_EQ(log[0].target, "/kh?n=404&v=20&t=tq");
  EXPECT_EQ(log[0].key, "tq");
  EXPECT_EQ(log[0].header("user-agent"), "QuorvaneTest/1.0");
  EXPECT_EQ(log[0].header("X-PROBE"), "a b c");  // a tab would split the record
  EXPECT_EQ(log[0].header("Referer"), "http://example.invalid/");
  EXPECT_EQ(log[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  // The test did not set Accept, yet it is logged: it was sent by the HTTP client itself.
  EXPECT_TRUE(log[0].hasHeader("Accept"));
  // Only what the client sent: none of the library's own connection details.
  for (const char* added : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"})
    EXPECT_FALSE(log[0].hasHeader(added)) << added;
  EXPECT_FALSE(log[0].hasHeader("X-Missing"));

  EXPECT_EQ(log[1].target, "/kh?t=bad&n=1");
  // A key the server rejected with 400 is still logged as written. A request to another path, or
  // one without a t parameter, logs an empty key.
  EXPECT_EQ(log[1].key, "bad");
  EXPECT_EQ(log[2].target, "/elsewhere?x=1");
  EXPECT_EQ(log[2].key, "");
  EXPECT_EQ(log[3].key, "");
}
