/*
 * Runs tile fetches and whole headless jobs through a local authenticating proxy process against a
 * fixture server, checking what each side receives. Through turns a proxy into client settings,
 * and FetchOne fetches a zoom-2 tile as worker 1; the single-tile cases share both. The service's
 * request list shows by its Via header whether a request came through the proxy. The outcome and
 * lines show how refusals, an unreachable service, proxy environment variables, an empty host and
 * port 0 are handled.
 */
#include "EventWords.h"
#include "WorkerFixture.h"

#include "ProxyProcess.h"
#include "ScriptedPeer.h"
#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"
#include "HeadlessJob.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace quorvane;

namespace {

using Lines = std::vector<std::string>;

// The settings go in this order: proxy on, host, port, user name and password.
ProxySettings Through(const ProxyProcess& proxy, const std::string& user, const std::string& pw) {
  return {true, "127.0.0.1", std::to_string(proxy.port()), user, pw};
}

// Passes -1 as the first tile number, so the lines carry no z/x/y part.
FetchOutcome FetchOne(THttpClient& client, const WorkerFixture& fx, int x, int y, Lines& lines) {
  return FetchTile(client, {{-1, x, y}, fx.BaseUrl() + TileKey({2, x, y}), TileKey({2, x, y}), fx.save.path(), 1},
                   WordedAs([&](const std::string& l) { lines.push_back(l); }));
}

TEST(Proxy, TilesArriveThroughTheProxyWithItsCredentials) {
  WorkerFixture fx;
  fx.StoreRange(0, 3, 0, 3, 2);
  fx.StartServer();
  ProxyProcess proxy("qvuser", "s3cret-pw");

  AppSettings s;
  s.SV = fx.BaseUrl();
  s.UseProxy = true;
  s.ProxyServer = "127.0.0.1";
  s.ProxyPort = std::to_string(proxy.port());
  s.ProxyUsername = "qvuser";
  s.ProxyPassword = "s3cret-pw";
  HeadlessJob job(s);
  HeadlessJob::Params p;
  p.Range = {0, 3, 0, 3};
  p.Zoom = 2;
  p.ThreadCount = 4;
  p.SavePath = fx.save.path();
  p.BaseName = "job";
  std::filesystem::create_directories(fx.save.path() + "job");
  job.Run(p);

  // Sixteen tiles and four workers give twenty log lines.
  EXPECT_EQ(job.Log().size(), 16u + 4u);
  for (int x = 0; x <= 3; ++x)
    for (int y = 0; y <= 3; ++y)
      EXPECT_EQ(ReadWholeFile(TileFileName(fx.save.path() + "job/", x, y)),
                WorkerFixture::TileBytes(x, y, 2));
  const auto requests = fx.server->requests();
  ASSERT_EQ(requests.size(), 16u);
  // Every request at the service must have passed the proxy, which adds Via, and must not carry
  // the proxy login onward.
  for (const auto& r : requests) {
    EXPECT_TRUE(r.hasHeader("Via")) << "did not come through the proxy: " << r.target;
    EXPECT_FALSE(r.hasHeader("Proxy-Authorization")) << "credentials leaked to the service";
  }
  EXPECT_NE(proxy.log().find(TileKey({2, 0, 0})), std::string::npos);
}

TEST(Proxy, RefusedCredentialsGiveTheProxysStatusAndBlankTiles) {
  WorkerFixture fx;
  fx.StoreRange(0, 1, 0, 1, 2);
  fx.StartServer();
  ProxyProcess proxy("qvuser", "s3cret-pw");
  // tinyproxy answers a missing login with 407 and a wrong one with 401.
  const struct {
    const char* user;
    const char* password;
    const char* status;
  } cases[] = {{"", "", "407 Proxy Authentication Required"},
               {"qvuser", "wrong", "401 Unauthorized"}};
  // Each case fetches a different column, so its blank file can be checked on its own.
  int x = 0;
  for (const auto& c : cases) {
    auto client = CreateTileClient(Through(proxy, c.user, c.password));
    Lines lines;
    // The proxy's refusal is an answer, so the tile is blanked and the line quotes the proxy's
    // status, not the service's.
    EXPECT_EQ(FetchOne(*client, fx, x, 0, lines), FetchOutcome::Blanked);
    EXPECT_EQ(lines, (Lines{std::string("Thread1 ") + c.status + "->" + TileKey({2, x, 0}),
                            "Thread1:" + std::to_string(x) + "-0 取得空圖像!"}));
    EXPECT_EQ(ReadWholeFile(TileFileName(fx.save.path(), x, 0)), BlankTileBytes());
    ++x;
  }
  // No request got past the proxy to the service.
  EXPECT_TRUE(fx.server->requests().empty());
}

TEST(Proxy, TheReasonPhraseIsTheOneThePeerSent) {
  // A proxy that cannot reach the service answers with a reason phrase of its own.
  ProxyProcess proxy("qvuser", "s3cret-pw");
  TempDir save;
  auto client = CreateTileClient(Through(proxy, "qvuser", "s3cret-pw"));
  Lines lines;
  // Nothing listens on this port, so the proxy answers 500 with a reason phrase of its own.
  const std::string base = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/kh?t=";
  EXPECT_EQ(FetchTile(*client, {{-1, 0, 1}, base + std::string("tq"), "tq", save.path(), 3},
                      WordedAs([&](const std::string& l) { lines.push_back(l); })),
            FetchOutcome::Blanked);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Thread3 500 Unable to connect->tq");
}

TEST(Proxy, WithTheProxyOffNeitherSettingsNorEnvironmentApply) {
  WorkerFixture fx;
  fx.StoreTile(1, 1, 2);
  fx.StartServer();
  const std::string dead = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort());
  // The settings' host and port and these variables all point nowhere usable, so a saved tile
  // shows that the client ignored them.
  for (const char* var : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) setenv(var, dead.c_str(), 1);
  auto client = CreateTileClient({false, "127.0.0.1", "not a port", "u", "p"});
  Lines lines;
  const FetchOutcome outcome = FetchOne(*client, fx, 1, 1, lines);
  // These are cleared right after the fetch, so later tests see no proxy variables.
  for (const char* var : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(var);
  EXPECT_EQ(outcome, FetchOutcome::Saved);
  EXPECT_TRUE(lines.empty());
  ASSERT_EQ(fx.server->requests().size(), 1u);
  EXPECT_FALSE(fx.server->requests()[0].hasHeader("Via"));
}

TEST(Proxy, NoProxyInTheEnvironmentDoesNotBypassTheProxy) {
  WorkerFixture fx;
  fx.StoreTile(1, 1, 2);
  fx.StartServer();
  ProxyProcess proxy("qvuser", "s3cret-pw");
  // Both no_proxy forms would exempt the service if honoured; the Via header shows the request
  // still went through the proxy.
  setenv("no_proxy", "*", 1);
  setenv("NO_PROXY", "127.0.0.1", 1);
  auto client = CreateTileClient(Through(proxy, "qvuser", "s3cret-pw"));
  Lines lines;
  const FetchOutcome outcome = FetchOne(*client, fx, 1, 1, lines);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  EXPECT_EQ(outcome, FetchOutcome::Saved);
  ASSERT_EQ(fx.server->requests().size(), 1u);
  EXPECT_TRUE(fx.server->requests()[0].hasHeader("Via")) << "went around the proxy";
}

TEST(Proxy, AnEmptyProxyHostMeansDirect) {
  WorkerFixture fx;
  fx.StoreTile(1, 1, 2);
  fx.StartServer();
  // The proxy is switched on with an empty host, and the tile is still saved by fetching directly.
  auto client = CreateTileClient({true, "", "8080", "", ""});
  Lines lines;
  EXPECT_EQ(FetchOne(*client, fx, 1, 1, lines), FetchOutcome::Saved);
}

TEST(Proxy, PortZeroEndsTheWorkerAndNothingReachesTheDefaultProxyPort) {
  // libcurl reads port 0 as "the default port", 1080: a listener there would get every tile.
  std::unique_ptr<ScriptedPeer> port1080;
  try {
    port1080 = std::make_unique<ScriptedPeer>([](PeerConnection&) {}, 1080);
  } catch (const std::exception&) {
    // Taken on this machine: the worker's lines and the service's silence still tell.
  }
  WorkerFixture fx;
  fx.StoreRange(0, 1, 0, 1, 2);
  fx.StartServer();
  AppSettings s;
  s.SV = fx.BaseUrl();
  s.UseProxy = true;
  s.ProxyServer = "127.0.0.1";
  s.ProxyPort = "0";
  HeadlessJob job(s);
  HeadlessJob::Params p;
  p.Range = {0, 1, 0, 1};
  p.Zoom = 2;
  p.ThreadCount = 1;
  p.SavePath = fx.save.path();
  p.BaseName = "job";
  std::filesystem::create_directories(fx.save.path() + "job");
  job.Run(p);
  // The worker ends at once with the range error and its closing line, and fetches nothing.
  EXPECT_EQ(job.Log(), (Lines{"Thread1 錯誤: Proxy port 0 is out of range", "Thread1 完成."}));
  EXPECT_TRUE(fx.server->requests().empty());
  if (port1080) {
    EXPECT_EQ(port1080->Accepted(), 0);
  }
  std::printf("[ note     ] a listener on 127.0.0.1:1080 %s\n", port1080 ? "watched" : "could not be bound");
}

}  // namespace
