// Jobs against a tile server we did not write: nginx serving folders laid out the ways
// public servers address tiles, over HTTP and HTTPS.
#include "HeadlessJob.h"
#include "NginxProcess.h"
#include "WorkerFixture.h"

#include "platform/Paths.h"
#include "tiles/TileGrid.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <filesystem>

namespace {

const TileRange kRange{100, 103, 200, 204};
const int kZoom = 9;
const char* const kAgent = "QuorvaneTest/1.0 (tile tests)";
const char* const kReferer = "https://maps.example.test/viewer";

std::string QuadDigits(int x, int rowFromNorth, int zoom) {
  std::string q;
  for (int n = zoom - 1; n >= 0; --n) q += char('0' + ((x >> n) & 1) + 2 * ((rowFromNorth >> n) & 1));
  return q;
}

// Every tile of kRange under the names each layout gives it; the row of the file names
// counts from the south, the XYZ row from the north.
void LayOut(const std::string& root) {
  for (int x = kRange.MinX; x <= kRange.MaxX; ++x)
    for (int y = kRange.MinY; y <= kRange.MaxY; ++y) {
      const int north = (1 << kZoom) - 1 - y;
      const std::string bytes = WorkerFixture::TileBytes(x, y, kZoom);
      const std::string z = std::to_string(kZoom), col = std::to_string(x);
      for (const std::string& name :
           {z + "/" + col + "/" + std::to_string(north) + ".jpg",
            "tms/" + z + "/" + col + "/" + std::to_string(y) + ".jpg",
            "quadkey/" + QuadDigits(x, north, kZoom) + ".jpg",
            "a/" + z + "/" + col + "/" + std::to_string(north) + ".jpg",
            "b/" + z + "/" + col + "/" + std::to_string(north) + ".jpg"}) {
        std::filesystem::create_directories(std::filesystem::path(root + name).parent_path());
        WriteWholeFile(root + name, bytes);
      }
    }
}

HeadlessJob::Params Over(const std::string& savePath, int threads) {
  HeadlessJob::Params p;
  p.Range = kRange;
  p.Zoom = kZoom;
  p.ThreadCount = threads;
  p.SavePath = savePath;
  p.BaseName = "job";
  std::filesystem::create_directories(savePath + "job");
  return p;
}

int TileCount() { return (kRange.MaxX - kRange.MinX + 1) * (kRange.MaxY - kRange.MinY + 1); }

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(AnyServer, EveryAddressFormStoresEveryTileUnderItsOwnName) {
  TempDir root;
  LayOut(root.path());
  for (const bool tls : {false, true}) {
    NginxProcess nginx(root.path(), tls);
    const struct {
      std::string address;
      std::string subdomains;
    } cases[] = {
        {nginx.Url("/{z}/{x}/{y}.jpg"), ""},
        {nginx.Url("/tms/{z}/{x}/{-y}.jpg"), ""},
        {nginx.Url("/quadkey/{q}.jpg"), ""},
        {nginx.Url("/{s}/{z}/{x}/{y}.jpg"), "a, b"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.address);
      TempDir save;
      AppSettings s;
      s.SV = c.address;
      s.Subdomains = c.subdomains;
      s.UserAgent = kAgent;
      s.Referer = kReferer;
      if (tls) s.CaFile = nginx.caFile();
      HeadlessJob job(s);
      job.Run(Over(save.path(), 3));
      for (int x = kRange.MinX; x <= kRange.MaxX; ++x)
        for (int y = kRange.MinY; y <= kRange.MaxY; ++y)
          ASSERT_EQ(ReadWholeFile(save.file("job/" + std::to_string(x) + "_" + std::to_string(y) + ".jpg")),
                    WorkerFixture::TileBytes(x, y, kZoom))
              << x << "_" << y;
      EXPECT_EQ(FolderEntries(save.file("job")).size(), size_t(TileCount()));
    }
    // Every request carried both headers; the sub-domains shared the last job's tiles.
    const std::string log = nginx.accessLog();
    EXPECT_EQ(Count(log, std::string("\"") + kAgent + "\" \"" + kReferer + "\""), size_t(4 * TileCount()));
    EXPECT_GT(Count(log, "/a/"), 0u);
    EXPECT_GT(Count(log, "/b/"), 0u);
    EXPECT_EQ(Count(log, "/a/") + Count(log, "/b/"), size_t(TileCount()));
  }
}

TEST(AnyServer, ACertificateNotTrustedStopsTheJobAndStoresNothing) {
  TempDir root, save;
  LayOut(root.path());
  NginxProcess nginx(root.path(), true);
  AppSettings s;
  s.SV = nginx.Url("/{z}/{x}/{y}.jpg");  // and no CA file: the system's store does not know ours
  HeadlessJob job(s);
  job.Run(Over(save.path(), 2));
  // No answer is no tile: nothing stands in any place.
  for (int x = kRange.MinX; x <= kRange.MaxX; ++x)
    for (int y = kRange.MinY; y <= kRange.MaxY; ++y)
      EXPECT_FALSE(FileExists(save.file("job/" + std::to_string(x) + "_" + std::to_string(y) + ".jpg")));
  size_t failures = 0;
  for (const std::string& line : job.Log())
    if (line.find(" SSL peer certificate or SSH remote key was not OK->t") != std::string::npos) ++failures;
  // Each worker's first tile (one may have gone on to its next meanwhile), or ten in a row at
  // most, and the job stops with the host, the cause and its fix.
  EXPECT_GE(failures, 2u);
  EXPECT_LE(failures, 11u);
  const std::string host = nginx.Url("").substr(8);
  EXPECT_EQ(std::count(job.Log().begin(), job.Log().end(),
                       "錯誤: 無法從 " + host + " 取得圖像, 下載已停止.\n憑證不受信任: 在 選項 > 圖源 設定 CA 檔案"),
            1);
  for (const DownloadWorker* w : job.Workers()) {
    const int k = w->ThreadIndex() + 1;
    int unanswered = 0, blanks = 0;
    std::optional<event::EndReason> end;
    for (const WorkerEvent& e : job.Events()) {
      if (e.Worker != k) continue;
      unanswered += e.As<event::Unanswered>() ? 1 : 0;
      blanks += e.As<event::Blank>() ? 1 : 0;
      if (const auto* ended = e.As<event::Ended>()) end = ended->Why;
    }
    EXPECT_EQ(end, event::EndReason::SourceGivenUp) << k;
    EXPECT_EQ(blanks, 0) << k;
    EXPECT_GE(unanswered, 1) << k;
  }
  EXPECT_EQ(Count(nginx.accessLog(), ".jpg"), 0u) << "no tile was asked for over a connection not trusted";
}

TEST(AnyServer, TheTileServicesOwnRoutesServeAJobThroughTemplates) {
  WorkerFixture fx;
  fx.StoreRange(kRange.MinX, kRange.MaxX, kRange.MinY, kRange.MaxY, kZoom);
  fx.StartServer();
  const std::string root = "http://127.0.0.1:" + std::to_string(fx.server->port());
  for (const std::string& address : {root + "/{z}/{x}/{y}.jpg", root + "/tms/{z}/{x}/{-y}.jpg",
                                     root + "/quadkey/{q}.jpg"}) {
    SCOPED_TRACE(address);
    TempDir save;
    AppSettings s;
    s.SV = address;
    HeadlessJob job(s);
    job.Run(Over(save.path(), 4));
    for (int x = kRange.MinX; x <= kRange.MaxX; ++x)
      for (int y = kRange.MinY; y <= kRange.MaxY; ++y)
        ASSERT_EQ(ReadWholeFile(save.file("job/" + std::to_string(x) + "_" + std::to_string(y) + ".jpg")),
                  WorkerFixture::TileBytes(x, y, kZoom))
            << x << "_" << y;
  }
  // Each route's requests named the tiles the letter keys name: every tile three times.
  auto keys = fx.RequestedKeys();
  EXPECT_EQ(keys.size(), size_t(3 * TileCount()));
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::unique(keys.begin(), keys.end()) - keys.begin(), TileCount());
}
