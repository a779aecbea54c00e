#include "NginxProcess.h"
#include "TempDir.h"
#include "WorkerFixture.h"

#include "platform/HttpClient.h"
#include "platform/HttpDate.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

using namespace quorvane;

namespace {

// What nginx sends for a file of its own accord: an ETag of its modification time and size
// in hex, and the modification time as Last-Modified.
HttpValidators NginxValidators(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  char etag[64];
  std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", (unsigned long long)st.st_mtime, (unsigned long long)st.st_size);
  return {etag, HttpDate(st.st_mtime)};
}

void SetModified(const std::string& path, long long seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class NginxConditional : public ::testing::Test {
protected:
  void SetUp() override {
    WriteWholeFile(root.file("a.jpg"), "first picture");
    SetModified(root.file("a.jpg"), 1700000000);
    nginx = std::make_unique<NginxProcess>(root.path(), false);
  }
  TempDir root;
  std::unique_ptr<NginxProcess> nginx;
  THttpClient client;
};

TEST_F(NginxConditional, APlainGetCapturesTheValidators) {
  std::string body;
  client.Get(nginx->Url("/a.jpg"), body);
  EXPECT_EQ(body, "first picture");
  const HttpValidators want = NginxValidators(root.file("a.jpg"));
  EXPECT_EQ(client.Validators(), want);
  EXPECT_EQ(client.Validators().LastModified, "Tue, 14 Nov 2023 22:13:20 GMT");
}

TEST_F(NginxConditional, TheServersOwnValidatorsBringA304AndNoBody) {
  const HttpValidators known = NginxValidators(root.file("a.jpg"));
  // Each alone and both: nginx answers 304 to any of them.
  for (const HttpValidators& asked : {known, HttpValidators{known.ETag, ""}, HttpValidators{"", known.LastModified}}) {
    std::string body = "left alone";
    EXPECT_EQ(client.GetIfChanged(nginx->Url("/a.jpg"), body, asked), Freshness::NotModified)
        << asked.ETag << " " << asked.LastModified;
    EXPECT_EQ(client.Validators().ETag, known.ETag);
    EXPECT_EQ(client.Validators().LastModified, asked.LastModified.empty() ? known.LastModified : asked.LastModified);
  }
  // nginx logs a request once it has answered it: a moment after the client has the answer.
  size_t asks = 0;
  for (int i = 0; i < 200 && asks < 3; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string log = nginx->accessLog();
    asks = 0;
    for (size_t at = log.find("/a.jpg"); at != std::string::npos; at = log.find("/a.jpg", at + 1)) ++asks;
  }
  EXPECT_EQ(asks, 3u);
}

TEST_F(NginxConditional, AnotherETagBringsTheBodyWithItsValidators) {
  const HttpValidators known = NginxValidators(root.file("a.jpg"));
  std::string body;
  // A wrong ETag outweighs a right date.
  EXPECT_EQ(client.GetIfChanged(nginx->Url("/a.jpg"), body, {"\"0-0\"", known.LastModified}), Freshness::Changed);
  EXPECT_EQ(body, "first picture");
  EXPECT_EQ(client.Validators(), known);
}

TEST_F(NginxConditional, AFileChangedOnTheServerComesWithNewValidators) {
  const HttpValidators old = NginxValidators(root.file("a.jpg"));
  WriteWholeFile(root.file("a.jpg"), "second, longer picture");
  SetModified(root.file("a.jpg"), 1700000500);
  std::string body;
  EXPECT_EQ(client.GetIfChanged(nginx->Url("/a.jpg"), body, old), Freshness::Changed);
  EXPECT_EQ(body, "second, longer picture");
  const HttpValidators now = NginxValidators(root.file("a.jpg"));
  EXPECT_NE(now.ETag, old.ETag);
  EXPECT_EQ(client.Validators(), now);
  // Asked again with what came: not modified.
  EXPECT_EQ(client.GetIfChanged(nginx->Url("/a.jpg"), body, client.Validators()), Freshness::NotModified);
}

TEST_F(NginxConditional, AMissingFileIsAnErrorAsAPlainGetsIs) {
  std::string body;
  EXPECT_THROW(client.GetIfChanged(nginx->Url("/gone.jpg"), body, NginxValidators(root.file("a.jpg"))), EHttpError);
}

// A server that sends no validators and ignores the conditional headers: the whole body every
// time, and nothing to ask with next time.
TEST(PlainServerConditional, AnswersTheBodyAndGivesNoValidators) {
  WorkerFixture fx;
  fx.StoreTile(5, 6, 10);
  fx.StartServer();
  THttpClient client;
  std::string body;
  const std::string url = fx.BaseUrl() + TileKey({10, 5, 6});
  EXPECT_EQ(client.GetIfChanged(url, body, {"\"abc\"", "Tue, 14 Nov 2023 22:13:20 GMT"}), Freshness::Changed);
  EXPECT_EQ(body, WorkerFixture::TileBytes(5, 6, 10));
  EXPECT_EQ(client.Validators(), HttpValidators{});
  const auto requests = fx.server->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("If-None-Match"), "\"abc\"");
  EXPECT_EQ(requests[0].header("If-Modified-Since"), "Tue, 14 Nov 2023 22:13:20 GMT");
  // A plain Get asks nothing conditional.
  client.Get(url, body);
  const auto again = fx.server->requests();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_FALSE(again[1].hasHeader("If-None-Match"));
  EXPECT_FALSE(again[1].hasHeader("If-Modified-Since"));
}

}  // namespace
