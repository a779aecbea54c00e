// A job of eight workers behind nginx's request limit (2 a second, refusals answered 429):
// the workers slow down together, every tile is stored as served, none is blank, and the
// job takes not much longer than the limit allows. The politeness rules' second lasts a
// fifth of a real one here, and nginx's limit is 10 a real second: the same 2 a second of
// the rules' time, five times as fast.
#include "HeadlessJob.h"
#include "NginxProcess.h"
#include "PoliteTimeShare.h"
#include "WorkerFixture.h"

#include "platform/TextFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

const TileRange kRange{100, 105, 200, 204};  // 30 tiles
const int kZoom = 9;
constexpr double kShare = 0.2;  // of a real second, one second of the rules
constexpr double kLimit = 2 / kShare;  // requests a real second

int TileCount() { return (kRange.MaxX - kRange.MinX + 1) * (kRange.MaxY - kRange.MinY + 1); }

// XYZ names: the row of the file counts from the north.
void LayOut(const std::string& root) {
  for (int x = kRange.MinX; x <= kRange.MaxX; ++x)
    for (int y = kRange.MinY; y <= kRange.MaxY; ++y) {
      const std::string name = root + std::to_string(kZoom) + "/" + std::to_string(x) + "/" +
                               std::to_string((1 << kZoom) - 1 - y) + ".jpg";
      std::filesystem::create_directories(std::filesystem::path(name).parent_path());
      WriteWholeFile(name, WorkerFixture::TileBytes(x, y, kZoom));
    }
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

void RunBehindTheLimit(const std::string& serverConf) {
  const PoliteTimeShare share(kShare);
  TempDir root, save;
  LayOut(root.path());
  NginxProcess nginx(root.path(), false,
                     "  limit_req_zone $binary_remote_addr zone=tiles:1m rate=10r/s;\n"
                     "  limit_req_status 429;\n",
                     "    limit_req zone=tiles;\n" + serverConf);
  AppSettings s;
  s.SV = nginx.Url("/{z}/{x}/{y}.jpg");  // and no rate of its own: the server's refusals set it
  HeadlessJob job(s);
  HeadlessJob::Params p;
  p.Range = kRange;
  p.Zoom = kZoom;
  p.ThreadCount = 8;
  p.SavePath = save.path();
  p.BaseName = "job";
  std::filesystem::create_directories(save.file("job"));
  const auto start = std::chrono::steady_clock::now();
  job.Run(p);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  for (int x = kRange.MinX; x <= kRange.MaxX; ++x)
    for (int y = kRange.MinY; y <= kRange.MaxY; ++y)
      EXPECT_EQ(ReadWholeFile(save.file("job/" + std::to_string(x) + "_" + std::to_string(y) + ".jpg")),
                WorkerFixture::TileBytes(x, y, kZoom))
          << x << "_" << y;
  EXPECT_EQ(FolderEntries(save.file("job")).size(), size_t(TileCount()));
  size_t waits = 0;
  for (const std::string& line : job.Log()) {
    EXPECT_EQ(line.find("空圖像"), std::string::npos) << line;
    if (line.find("429 Too Many Requests->") != std::string::npos) ++waits;
  }
  EXPECT_GT(waits, 0u) << "the limit was never met: the test proves nothing";
  // nginx writes a request's line after its answer has gone: the last may come a little later.
  size_t requests = 0;
  for (int i = 0; i < 40 && (requests = Count(nginx.accessLog(), ".jpg")) < TileCount() + waits; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(requests, TileCount() + waits) << "a request more than the tiles and the waits";
  const double least = TileCount() / kLimit;
  std::printf("%d tiles in %.1f s (the limit allows them in %.1f s), %zu refusals\n", TileCount(), took, least,
              waits);
  EXPECT_LE(took, 1.5 * least);
}

TEST(RateLimit, EightWorkersBehindTwoASecondWithRetryAfter) {
  RunBehindTheLimit("    add_header Retry-After 1 always;\n");
}

TEST(RateLimit, EightWorkersBehindTwoASecondWithoutRetryAfter) { RunBehindTheLimit(""); }

}  // namespace
