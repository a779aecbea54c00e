// quorvane-cli run takes the tiles another project of the folder holds, as the window's job
// does, and says how many; a settings file that says no makes it ask for every tile.
#include "CliProgram.h"
#include "TileArea.h"
#include "WorkerFixture.h"

#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

using namespace clitest;

std::string AreaArg(const TileArea& a) { return a.Left + "," + a.Right + "," + a.Top + "," + a.Bottom; }

// Makes a project with `new` over tile columns minX to maxX and rows 200 to 201 at zoom 13, two
// threads, in the fixture's folder. A is columns 100 to 103, which is 4 × 2 = 8 tiles.
Ran NewProject(const WorkerFixture& fx, const std::string& name, int minX, int maxX, const std::string& settings) {
  return RunCliProgram({"new", "--area", AreaArg(AreaOfTiles(minX, maxX, 200, 201, 13)), "--zoom", "13", "--threads", "2",
                        "--folder", fx.save.path(), "--name", name, "--settings", settings});
}

TEST(CliShare, RunTakesWhatAnotherProjectHoldsUnlessTheSettingsSayNo) {
  WorkerFixture fx;
  fx.StoreRange(100, 105, 200, 201, 13);
  fx.StartServer();
  CliSettings settings(fx.BaseUrl());
  ASSERT_EQ(NewProject(fx, "A", 100, 103, settings.path()).code, 0);
  const Ran a = RunCliProgram({"run", "--settings", settings.path(), fx.save.file("A.vexa")});
  ASSERT_EQ(a.code, 0) << a.err;
  ASSERT_TRUE(FileExists(fx.save.file("A.tiles.sqlite")));
  const size_t afterA = fx.RequestedKeys().size();
  // A shares with no other project, so the server was asked for each of its 8 tiles once.
  ASSERT_EQ(afterA, 8u);

  // B covers columns 102 to 105. It overlaps A on columns 102 and 103, which is 4 tiles, so only
  // the other 4 reach the server. The summary names the 4 taken from A.
  ASSERT_EQ(NewProject(fx, "B", 102, 105, settings.path()).code, 0);
  const Ran b = RunCliProgram({"run", "--settings", settings.path(), fx.save.file("B.vexa")});
  EXPECT_EQ(b.code, 0) << b.err;
  EXPECT_TRUE(b.out.ends_with("本次: 儲存 8 張 (其中從其他專案取得 4 張), 空圖像 0 張, 等待 0 次, 剩下 0 張\n")) << b.out;
  EXPECT_EQ(fx.RequestedKeys().size(), afterA + 4);
  for (int x = 102; x <= 105; ++x)
    for (int y = 200; y <= 201; ++y)
      EXPECT_EQ(ReadFileBytes(TileFileName(fx.save.file("B/"), x, y)), WorkerFixture::TileBytes(x, y, 13));

  CliSettings off(fx.BaseUrl());
  // Overwrites the second settings file so it keeps the same service but sets ShareTiles=0.
  WriteWholeFile(off.path(), "[IniParas]\r\nSV=" + fx.BaseUrl() + "\r\nShareTiles=0\r\n");
  ASSERT_EQ(NewProject(fx, "C", 102, 105, off.path()).code, 0);
  const Ran c = RunCliProgram({"run", "--settings", off.path(), fx.save.file("C.vexa")});
  EXPECT_EQ(c.code, 0) << c.err;
  EXPECT_TRUE(c.out.ends_with("本次: 儲存 8 張, 空圖像 0 張, 等待 0 次, 剩下 0 張\n")) << c.out;
  // With sharing off, C asks the server for all 8 of its tiles, even though B's folder holds the
  // same ones.
  EXPECT_EQ(fx.RequestedKeys().size(), afterA + 4 + 8);
}

}  // namespace
