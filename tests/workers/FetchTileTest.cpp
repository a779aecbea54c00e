#include "EventWords.h"
#include "WorkerFixture.h"

#include "ProxyProcess.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace quorvane;

namespace {

using Lines = std::vector<std::string>;

// With HOST for the service's host and port.
std::string Refused(const std::string& status) {
  return "錯誤: 伺服器 HOST 拒絕了請求 (" + status + ").\n請稍後重試, 或檢查圖源的 User-Agent 與 Referer.";
}
std::string NotFound(const std::string& status) {
  return "錯誤: 伺服器 HOST 上找不到圖像 (" + status + ").\n請輸入較小的縮放層級並重試.";
}

struct Fetched {
  FetchOutcome outcome;
  Lines lines;
};

Fetched Fetch(THttpClient& client, const std::string& base, const std::string& folder, int x,
              int y, int zoom, int k = 2) {
  Fetched f{};
  f.outcome = FetchTile(client, {{-1, x, y}, base + TileKey({zoom, x, y}), TileKey({zoom, x, y}), folder, k},
                        WordedAs([&](const std::string& line) { f.lines.push_back(line); }));
  return f;
}

enum class FileIs { Tile, Blank, Empty, Absent };

TEST(FetchTile, EveryAnswerHasItsOutcomeLinesAndFile) {
  // Zoom 3; each row of the table is one tile with its own rule.
  const struct {
    int x, y;
    const char* rule;  // after the exact key; nullptr: no rule
    bool stored;       // the service holds a picture for it
    FetchOutcome outcome;
    Lines lines;  // with KEY for the key and X-Y for the tile
    FileIs file;
  } cases[] = {
      {1, 1, nullptr, true, FetchOutcome::Saved, {}, FileIs::Tile},
      {1, 2, nullptr, false, FetchOutcome::Blanked,
       {"Thread2 404 Not Found->KEY", NotFound("404 Not Found"), "Thread2:1-2 取得空圖像!"}, FileIs::Blank},
      {1, 3, "status=403", true, FetchOutcome::Refused, {"Thread2 403 Forbidden->KEY", Refused("403 Forbidden")},
       FileIs::Absent},
      {1, 4, "status=302 location=http://127.0.0.1:1/elsewhere", true, FetchOutcome::Refused,
       {"Thread2 302 Found->KEY", Refused("302 Found")}, FileIs::Absent},
      {1, 5, "status=500", true, FetchOutcome::Blanked,
       {"Thread2 500 Internal Server Error->KEY", "Thread2:1-5 取得空圖像!"}, FileIs::Blank},
      // An empty answer under a picture's type is no tile: a failure, nothing in its place.
      {1, 6, "empty", true, FetchOutcome::Failed, {"Thread2 伺服器回應的內容是空的 (image/jpeg), 不是圖片->KEY"},
       FileIs::Absent},
      {2, 1, "delay=200", true, FetchOutcome::Saved, {}, FileIs::Tile},
  };
  WorkerFixture fx;
  std::string rules;
  for (const auto& c : cases) {
    if (c.stored) fx.StoreTile(c.x, c.y, 3);
    if (c.rule) rules += TileKey({3, c.x, c.y}) + "$ " + c.rule + "\n";
  }
  fx.StartServer(rules);
  THttpClient client;
  for (const auto& c : cases) {
    const std::string key = TileKey({3, c.x, c.y});
    SCOPED_TRACE(key + (c.rule ? std::string(" ") + c.rule : ""));
    const Fetched f = Fetch(client, fx.BaseUrl(), fx.save.path(), c.x, c.y, 3);
    EXPECT_EQ(f.outcome, c.outcome);
    Lines expected;
    for (std::string line : c.lines) {
      if (auto at = line.find("KEY"); at != std::string::npos) line.replace(at, 3, key);
      if (auto at = line.find("HOST"); at != std::string::npos)
        line.replace(at, 4, "127.0.0.1:" + std::to_string(fx.server->port()));
      expected.push_back(line);
    }
    EXPECT_EQ(f.lines, expected);
    const std::string file = TileFileName(fx.save.path(), c.x, c.y);
    switch (c.file) {
      case FileIs::Tile: EXPECT_EQ(ReadWholeFile(file), WorkerFixture::TileBytes(c.x, c.y, 3)); break;
      case FileIs::Blank: EXPECT_EQ(ReadWholeFile(file), BlankTileBytes()); break;
      case FileIs::Empty: EXPECT_EQ(ReadWholeFile(file), ""); break;
      case FileIs::Absent: EXPECT_FALSE(FileExists(file)); break;
    }
  }
  // One connection served the whole table: the client keeps it alive between tiles,
  // failures included.
  EXPECT_EQ(fx.RequestedKeys().size(), std::size(cases));
  EXPECT_EQ(client.ConnectionsOpened(), 1);
}

TEST(FetchTile, AConnectionClosedBeforeAnyByteStoresNothing) {
  WorkerFixture fx;
  fx.StoreTile(0, 0, 1);
  fx.StartServer(TileKey({1, 0, 0}) + "$ close\n");
  THttpClient client;
  const Fetched f = Fetch(client, fx.BaseUrl(), fx.save.path(), 0, 0, 1);
  // The server said nothing about the tile: no blank picture stands in for it.
  EXPECT_EQ(f.outcome, FetchOutcome::Unreached);
  EXPECT_EQ(f.lines, (Lines{"Thread2 Server returned nothing (no headers, no data)->tt"}));
  EXPECT_FALSE(FileExists(TileFileName(fx.save.path(), 0, 0)));
}

// A free port whose number holds "403", so that only a message with the port in it could
// turn the failure into a refusal.
int FreePortHolding403() {
  for (int port : {4030, 4031, 4032, 14030, 14031, 24030, 34030, 40300, 40301, 40302, 40303})
    if (LoopbackPortFree(port)) return port;
  return 0;
}

TEST(FetchTile, NoServerAtAllIsNeitherARefusalNorATile) {
  TempDir save;
  THttpClient client;
  const int port = FreePortHolding403();
  ASSERT_NE(port, 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/kh?t=";
  const Fetched f = Fetch(client, base, save.path(), 1, 0, 1, 7);
  EXPECT_EQ(f.outcome, FetchOutcome::Unreached);
  EXPECT_EQ(f.lines, (Lines{"Thread7 Couldn't connect to server->ts"}));
  EXPECT_FALSE(FileExists(TileFileName(save.path(), 1, 0)));
}

TEST(FetchTile, AFailureNeverReplacesAnExistingTile) {
  WorkerFixture fx;
  fx.StartServer(TileKey({1, 0, 1}) + "$ status=403\n" + TileKey({1, 1, 1}) + "$ status=500\n");
  THttpClient client;
  for (int x : {0, 1}) {
    const std::string file = TileFileName(fx.save.path(), x, 1);
    WriteWholeFile(file, "an earlier job's tile");
    Fetch(client, fx.BaseUrl(), fx.save.path(), x, 1, 1);
    EXPECT_EQ(ReadWholeFile(file), "an earlier job's tile") << x;
  }
  // 404 (nothing stored) on a tile left by an earlier job.
  const std::string file = TileFileName(fx.save.path(), 0, 0);
  WriteWholeFile(file, "kept");
  EXPECT_EQ(Fetch(client, fx.BaseUrl(), fx.save.path(), 0, 0, 1).outcome, FetchOutcome::Blanked);
  EXPECT_EQ(ReadWholeFile(file), "kept");
}

TEST(FetchTile, ASuccessReplacesAnExistingTileWholly) {
  WorkerFixture fx;
  fx.StoreTile(1, 0, 1);
  fx.StartServer();
  const std::string file = TileFileName(fx.save.path(), 1, 0);
  WriteWholeFile(file, std::string(100000, 'x'));
  THttpClient client;
  EXPECT_EQ(Fetch(client, fx.BaseUrl(), fx.save.path(), 1, 0, 1).outcome, FetchOutcome::Saved);
  EXPECT_EQ(ReadWholeFile(file), WorkerFixture::TileBytes(1, 0, 1));
}

TEST(FetchTile, AStoreFailureReachesTheCaller) {
  WorkerFixture fx;
  fx.StoreTile(0, 0, 1);
  fx.StartServer();
  THttpClient client;
  const std::string folder = fx.save.file("missing/");
  try {
    Fetch(client, fx.BaseUrl(), folder, 0, 0, 1);
    FAIL() << "stored into a missing folder";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + folder + "0_0.jpg");
  }
  EXPECT_FALSE(DirectoryExists(folder));
}

TEST(FetchTile, StoreFileNeverLeavesPartsBehind) {
  TempDir dir;
  EXPECT_TRUE(StoreFile(dir.file("a.jpg"), "one", true));
  EXPECT_TRUE(StoreFile(dir.file("a.jpg"), "two", true));
  EXPECT_FALSE(StoreFile(dir.file("a.jpg"), "three", false));
  EXPECT_EQ(ReadWholeFile(dir.file("a.jpg")), "two");
  EXPECT_FALSE(StoreFile(dir.file("none/a.jpg"), "x", true));
  // A folder in a tile's place stays, with what it holds, and nothing is left beside it.
  std::filesystem::create_directory(dir.file("b.jpg"));
  WriteWholeFile(dir.file("b.jpg/kept"), "mine");
  EXPECT_FALSE(StoreFile(dir.file("b.jpg"), "x", true));
  EXPECT_EQ(ReadWholeFile(dir.file("b.jpg/kept")), "mine");
  // A link in a tile's place is replaced by the tile; what it named is left alone.
  WriteWholeFile(dir.file("target"), "named");
  std::filesystem::create_symlink(dir.file("target"), dir.file("c.jpg"));
  EXPECT_TRUE(StoreFile(dir.file("c.jpg"), "tile", true));
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("c.jpg")));
  EXPECT_EQ(ReadWholeFile(dir.file("c.jpg")), "tile");
  EXPECT_EQ(ReadWholeFile(dir.file("target")), "named");
  // In-flight files live in the hidden .part folder, and none is left there either.
  EXPECT_EQ(FolderEntries(dir.path()), (Lines{".part", "a.jpg", "b.jpg", "c.jpg", "target"}));
  EXPECT_TRUE(FolderEntries(dir.file(".part")).empty());
}

}  // namespace
