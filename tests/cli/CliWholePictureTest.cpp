// nginx answering 200 image/jpeg with a web page (a captive portal) or with a picture cut
// short (a proxy that cut the body): quorvane-cli run, repair and refresh store none of it,
// count it failed and end with a status that says so; a refresh keeps the good tiles as
// they were, files and facts, and asks for them again next time.
#include "CliProgram.h"
#include "FileMark.h"
#include "ServedTiles.h"
#include "TempDir.h"
#include "TileArea.h"

#include "CliArgs.h"
#include "facts/TileFactsStore.h"
#include "project/JobNames.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

using namespace quorvane;
using namespace clitest;

namespace {

namespace fs = std::filesystem;
using Place = std::pair<int, int>;

constexpr int kZoom = 10;
const TileRange kRange{500, 505, 300, 304};  // 30 tiles

const std::string kPortalPage =
    "<!DOCTYPE html>\n<html><head><title>Wi-Fi 登入</title></head><body><form>請先登入</form></body></html>\n";

// A 10 KB picture's first 3,000 bytes.
std::string CutPicture(int x, int y) {
  const std::string big = TaggedJpeg("tile " + std::to_string(x) + "_" + std::to_string(y) + std::string(10000, 'd'));
  return big.substr(0, 3000);
}

// Every other place gets the page, the rest the cut picture.
std::string BadAnswer(int x, int y) { return (x + y) % 2 ? kPortalPage : CutPicture(x, y); }

struct Project {
  Project() : served(kZoom, kRange), settings(served.Address()) {}

  Ran Cli(const std::string& command, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {command, Path(), "--settings", settings.path()};
    args.insert(args.end(), more.begin(), more.end());
    return RunCliProgram(args);
  }
  void Make() {
    const TileArea a = AreaOfTiles(kRange.MinX, kRange.MaxX, kRange.MinY, kRange.MaxY, kZoom);
    const Ran made = RunCliProgram({"new", "--area", a.Left + "," + a.Right + "," + a.Top + "," + a.Bottom, "--zoom",
                                    std::to_string(kZoom), "--threads", "3", "--folder", save.path(), "--name", "Corridor",
                                    "--settings", settings.path()});
    ASSERT_EQ(made.code, 0) << made.err;
  }
  std::string Path() const { return save.file("Corridor.vexa"); }
  std::string Tile(int x, int y) const { return TileFileName(save.file("Corridor/"), x, y); }

  // Every place's file (its inode, time and bytes; nothing when there is none) and facts row.
  struct Kept {
    std::map<Place, std::pair<FileMark, std::string>> Files;
    std::map<Place, TileFacts> Facts;
    bool operator==(const Kept&) const = default;
  };
  Kept Now() const {
    Kept k;
    auto store = TileFactsStore::Open(save.file("Corridor" + std::string(kFactsSuffix)), TileFactsStore::Mode::ReadOnly);
    EXPECT_TRUE(store.has_value());
    for (int x = kRange.MinX; x <= kRange.MaxX; ++x)
      for (int y = kRange.MinY; y <= kRange.MaxY; ++y) {
        if (fs::exists(Tile(x, y))) k.Files[{x, y}] = {MarkOf(Tile(x, y)), ReadFileBytes(Tile(x, y))};
        if (store)
          if (const auto facts = (*store)->Get(x, y)) k.Facts[{x, y}] = *facts;
      }
    return k;
  }

  ServedTiles served;
  CliSettings settings;
  TempDir save;
};

TEST(CliWholePicture, RefreshReplacesNoGoodTileWithAPageOrACutPictureAndAsksAgainNextTime) {
  Project p;
  p.Make();
  const Ran ran = p.Cli("run");
  ASSERT_EQ(ran.code, kExitComplete) << ran.out << ran.err;
  const Project::Kept before = p.Now();
  ASSERT_EQ(before.Files.size(), 30u);
  ASSERT_EQ(before.Facts.size(), 30u);

  for (int x = kRange.MinX; x <= kRange.MaxX; ++x)
    for (int y = kRange.MinY; y <= kRange.MaxY; ++y) p.served.Serve(x, y, BadAnswer(x, y));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const size_t asked = p.served.Requests().size();
    const Ran r = p.Cli("refresh");
    EXPECT_EQ(r.code, kExitIncomplete) << r.out << r.err;
    EXPECT_NE(r.out.find("更新結束: 沒有變更 0 張, 已變更 0 張, 失敗 30 張, 等待 0 次, 未處理 0 張\n"), std::string::npos)
        << r.out;
    // Every tile asked in full (its stored validators no longer match) and answered 200.
    const std::vector<LoggedRequest> all = p.served.Requests();
    ASSERT_EQ(all.size(), asked + 30);
    for (size_t i = asked; i < all.size(); ++i) EXPECT_EQ(all[i].Status, 200) << all[i].Uri;
    // The good copies as they were: the same files (inodes, times, bytes) and facts.
    EXPECT_TRUE(p.Now() == before);
    const std::string log = ReadFileBytes(p.save.file("Corridor_log.txt"));
    EXPECT_NE(log.find("伺服器回應的是網頁 (text/html), 不是圖片"), std::string::npos);
    EXPECT_NE(log.find("伺服器回應的圖片不完整 (傳輸中斷, 只收到 3000 位元組)"), std::string::npos);
  }

  // The server mended: the same refresh takes every new picture.
  for (int x = kRange.MinX; x <= kRange.MaxX; ++x)
    for (int y = kRange.MinY; y <= kRange.MaxY; ++y) p.served.Serve(x, y, ServedTiles::Picture(x, y, 4));
  const Ran mended = p.Cli("refresh");
  EXPECT_EQ(mended.code, kExitComplete) << mended.out << mended.err;
  EXPECT_NE(mended.out.find("已變更 30 張, 失敗 0 張"), std::string::npos) << mended.out;
  EXPECT_EQ(ReadFileBytes(p.Tile(503, 302)), ServedTiles::Picture(503, 302, 4));
}

TEST(CliWholePicture, RunAndRepairStoreNoPageAndNoCutPicture) {
  Project p;
  const std::set<Place> bad{{500, 300}, {501, 300}, {503, 302}, {505, 304}};
  for (const auto& [x, y] : bad) p.served.Serve(x, y, BadAnswer(x, y));
  p.Make();
  const Ran ran = p.Cli("run");
  EXPECT_EQ(ran.code, kExitIncomplete) << ran.out << ran.err;
  EXPECT_TRUE(ran.out.ends_with("本次: 儲存 26 張, 空圖像 0 張, 等待 0 次, 剩下 0 張, 失敗 4 張\n")) << ran.out;
  const auto stored = [&] {
    std::set<Place> places;
    for (const auto& [place, file] : p.Now().Files) places.insert(place);
    return places;
  };
  EXPECT_EQ(stored().size(), 26u);
  for (const Place& place : bad) EXPECT_FALSE(fs::exists(p.Tile(place.first, place.second))) << "no page, no cut picture, no blank";
  const Ran status = RunCliProgram({"status", p.Path()});
  EXPECT_NE(status.out.find("圖塊: 共 30, 已存 26, 空圖像 0, 空檔 0, 損壞 0, 缺少 4\n"), std::string::npos) << status.out;

  const Project::Kept good = p.Now();
  const Ran repaired = p.Cli("repair");
  EXPECT_EQ(repaired.code, kExitIncomplete) << repaired.out << repaired.err;
  EXPECT_NE(repaired.out.find("修復結束: 取得 0 張, 失敗 4 張"), std::string::npos) << repaired.out;
  EXPECT_TRUE(p.Now() == good) << "the good tiles and their facts untouched, nothing stored for the bad";

  // The server mended: a repair takes the four.
  for (const auto& [x, y] : bad) p.served.Serve(x, y, ServedTiles::Picture(x, y, 1));
  const Ran mended = p.Cli("repair");
  EXPECT_EQ(mended.code, kExitComplete) << mended.out << mended.err;
  for (const auto& [x, y] : bad) EXPECT_EQ(ReadFileBytes(p.Tile(x, y)), ServedTiles::Picture(x, y, 1));
}

}  // namespace
