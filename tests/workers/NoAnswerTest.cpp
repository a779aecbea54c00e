// A fetch that never got an answer stores nothing and says why in the user's words; the
// watch over a job's fetches gives a source up after the failures it is meant to; refusals
// name the server and its own reason.
#include "EventWords.h"
#include "NginxProcess.h"
#include "ProxyProcess.h"
#include "ScriptedPeer.h"
#include "WholePictures.h"
#include "WorkerFixture.h"

#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"
#include "workers/TransportWatch.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace quorvane;

namespace {

using Lines = std::vector<std::string>;

// Scans ports 47311 to 47399 for one with nothing listening on loopback, so a connect to it is
// refused; 0 means none was free, which the callers assert against.
int FreePort() {
  for (int port = 47311; port < 47400; ++port)
    if (LoopbackPortFree(port)) return port;
  return 0;
}

TEST(NoAnswer, EachCauseLeavesThePlaceAsItWasAndSaysWhyInChinese) {
  TempDir root, save;
  std::filesystem::create_directories(root.file("5/1"));
  WriteWholeFile(root.file("5/1/2.jpg"), TaggedJpeg("picture"));
  NginxProcess tls(root.path(), true);
  const int down = FreePort();
  ASSERT_NE(down, 0);
  // Each case reaches no server for a different reason: a port with no listener, a TLS server
  // whose certificate the client has no CA for, an unknown scheme, and an address with an unclosed
  // bracket.
  const struct {
    std::string url;
    NoAnswer cause;
    const char* says;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(down) + "/kh?t=", NoAnswer::Refused, "連線被拒絕: 伺服器沒有在執行, 或地址的連接埠不對"},
      {tls.Url("/5/1/2.jpg"), NoAnswer::TlsNotTrusted, "憑證不受信任: 在 選項 > 圖源 設定 CA 檔案"},
      {"gopher://127.0.0.1/kh?t=", NoAnswer::Scheme, "不支援的協定: 圖源地址必須以 http:// 或 https:// 開頭"},
      {"http://[127.0.0.1/kh?t=", NoAnswer::Malformed, "地址格式錯誤: 請檢查圖源地址"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    THttpClient client;
    std::string body;
    // Get must throw for every case, and status 0 marks that no HTTP answer came at all.
    try {
      client.Get(c.url, body);
      ADD_FAILURE() << "an answer";
    } catch (const EHttpError& e) {
      EXPECT_EQ(e.WhyNoAnswer(), c.cause);
      EXPECT_EQ(e.Status(), 0);
    }
    EXPECT_EQ(NoAnswerText(c.cause), c.says);
    RunTally tally;
    // The watch has two workers and only this one fails, so it must stay untripped.
    TransportWatch watch(2);
    Lines lines;
    const FetchOutcome o = FetchTile(client, {{5, 1, 2}, c.url, "KEY", save.path(), 1, {.Watch = &watch}},
                                     TalliedIn(tally, WordedAs([&](const std::string& l) { lines.push_back(l); })));
    // Unreached, not Blanked: no file is written, and the tally counts the fetch apart from blank
    // tiles.
    EXPECT_EQ(o, FetchOutcome::Unreached);
    EXPECT_FALSE(FileExists(TileFileName(save.path(), 1, 2))) << "no blank picture for no answer";
    EXPECT_EQ(tally.Counts.Unreached, 1);
    EXPECT_EQ(tally.Counts.Blanked, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Thread1 ")) << lines[0];
    // The y in the line counts rows from the other edge: at zoom 5 it is 2^5 - 1 - 2 = 29, while
    // the file name keeps x-y as 1-2.
    EXPECT_TRUE(lines[0].ends_with("->KEY (z/x/y=5/1/29, file=1-2.jpg)")) << lines[0];
    EXPECT_FALSE(watch.Tripped()) << "one worker of two";
  }
  // The same address with its CA file is fetched: the certificate was the only fault.
  THttpClient trusting;
  trusting.SetCaFile(tls.caFile());
  EXPECT_EQ(FetchTile(trusting, {{-1, 1, 2}, tls.Url("/5/1/2.jpg"), "KEY", save.path(), 1}, EventFn{}),
            FetchOutcome::Saved);
  EXPECT_EQ(ReadWholeFile(TileFileName(save.path(), 1, 2)), TaggedJpeg("picture"));
}

TEST(NoAnswer, AnUnansweredFetchNeverTouchesAStoredTile) {
  TempDir save;
  const int down = FreePort();
  ASSERT_NE(down, 0);
  // A tile already on disk must survive: an unreached fetch neither blanks it nor deletes it.
  const std::string file = TileFileName(save.path(), 3, 4);
  WriteWholeFile(file, "an earlier tile");
  THttpClient client;
  Lines lines;
  // With -1 as the first tile number, the line carries no z/x/y part, only the transport's reason
  // and the key.
  EXPECT_EQ(FetchTile(client, {{-1, 3, 4}, "http://127.0.0.1:" + std::to_string(down) + "/t", "KEY", save.path(), 1},
                      WordedAs([&](const std::string& l) { lines.push_back(l); })),
            FetchOutcome::Unreached);
  EXPECT_EQ(lines, (Lines{"Thread1 Couldn't connect to server->KEY"}));
  EXPECT_EQ(ReadWholeFile(file), "an earlier tile");
}

// One step of a sequence given to a watch: a worker's fetch answered or not.
struct Step {
  int worker;
  NoAnswer cause;  // None: answered
};

// The watch trips when every worker's first tile fails with one cause, or when ten failures of one
// cause come in a row after answers; a changed cause, an answer in between, or a worker whose
// first tile was never reported keeps it from tripping.
TEST(TransportWatch, TripsOnEveryFirstTileOrTenInARowAndNothingLess) {
  const NoAnswer R = NoAnswer::Refused, T = NoAnswer::TlsNotTrusted, A = NoAnswer::None;
  const struct {
    const char* what;
    int workers;
    std::vector<Step> steps;
    int tripsAt;  // index of the step that trips it; -1: never
  } cases[] = {
      {"every worker's first tile", 3, {{0, R}, {1, R}, {2, R}}, 2},
      {"two of three first tiles", 3, {{0, R}, {1, R}, {0, R}, {1, R}}, -1},
      {"an answer came first", 2, {{0, A}, {1, R}, {0, R}}, -1},
      {"first tiles of two causes", 2, {{0, R}, {1, T}}, -1},
      {"ten in a row after answers", 2,
       {{0, A}, {1, A}, {0, R}, {1, R}, {0, R}, {1, R}, {0, R}, {1, R}, {0, R}, {1, R}, {0, R}, {1, R}}, 11},
      {"nine, an answer, nine", 2,
       {{0, A}, {1, A}, {0, R}, {1, R}, {0, R}, {1, R}, {0, R}, {1, R}, {0, R}, {1, R}, {0, R},
        {1, A}, {0, R}, {1, R}, {0, R}, {1, R}, {0, R}, {1, R}, {0, R}, {1, R}, {0, R}}, -1},
      {"the cause changes within the row", 2,
       {{0, A}, {1, A}, {0, R}, {1, R}, {0, R}, {1, R}, {0, R}, {1, T}, {0, T}, {1, T}, {0, T}, {1, T}}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TransportWatch watch(c.workers);
    int tripped = -1;
    // Answers go to Answered and each failure goes to Failed, whose true return marks the trip;
    // that must happen at most once.
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      if (s.cause == A) watch.Answered(s.worker);
      else if (watch.Failed(s.worker, s.cause)) {
        EXPECT_EQ(tripped, -1) << "tripped twice";
        tripped = int(i);
      }
    }
    EXPECT_EQ(tripped, c.tripsAt);
    EXPECT_EQ(watch.Tripped(), c.tripsAt >= 0);
    if (c.tripsAt >= 0) {
      // The cause the watch reports is the cause of the step that tripped it.
      EXPECT_EQ(watch.Cause(), c.steps[size_t(c.tripsAt)].cause);
    }
  }
}

TEST(FetchTile, ARefusalNamesTheHostAndTheServersOwnReason) {
  // The peer answers every request on the connection with 403 and its own reason phrase, until the
  // client closes the connection or a send fails.
  ScriptedPeer peer([](PeerConnection& conn) {
    while (!conn.ReadRequest().empty())
      if (!conn.Send("HTTP/1.1 403 user agent refused\r\nContent-Length: 0\r\n\r\n")) return;
  });
  TempDir save;
  THttpClient client;
  Lines lines;
  const FetchOutcome o = FetchTile(client, {{13, 6000, 5000}, peer.Url("/13/6000/3191.png"), "KEY", save.path(), 4},
                                   WordedAs([&](const std::string& l) { lines.push_back(l); }));
  EXPECT_EQ(o, FetchOutcome::Refused);
  const std::string host = "127.0.0.1:" + std::to_string(peer.port());
  // The first line keeps the worker and key, with y = 8191 - 5000 = 3191 at zoom 13; the second,
  // in the user's words, names host and port and quotes the reason exactly as it was sent.
  EXPECT_EQ(lines, (Lines{"Thread4 403 user agent refused->KEY (z/x/y=13/6000/3191, file=6000-5000.jpg)",
                          "錯誤: 伺服器 " + host +
                              " 拒絕了請求 (403 user agent refused).\n請稍後重試, 或檢查圖源的 User-Agent 與 Referer."}));
  // The lines carry only what the peer and the address gave, so a fixed provider name appears in
  // neither.
  for (const std::string& l : lines) EXPECT_EQ(l.find("Google"), std::string::npos);
}

}  // namespace
