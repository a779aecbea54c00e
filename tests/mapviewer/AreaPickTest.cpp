#include "AreaPick.h"
#include "CliProgram.h"
#include "TempDir.h"
#include "project/JobParams.h"
#include "project/ListFile.h"
#include "project/NewJobFiles.h"
#include "platform/TextFile.h"
#include "settings/AppSettings.h"
#include "tiles/TileMatrixSet.h"

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

constexpr double kN = 8192;  // tiles a side at zoom 13

// Tiles 6860..6861 x 4683 of zoom 13 as a normalized rectangle.
QRectF TaipeiTiles() {
  return QRectF(QPointF(6860 / kN, (kN - 1 - 4683) / kN), QPointF(6862 / kN, (kN - 4683) / kN));
}

TEST(ViewerAreaPick, PickedCornersReadAsTheDegreesOfTheGrid) {
  const struct {
    QRectF rect;
    AreaTexts texts;
  } cases[] = {
      // The edges of the tiles: 121.46484375, 121.552734375 and the worked latitudes
      // 25.00597265623918 and 24.96614015991297, each rounded into the rectangle.
      {TaipeiTiles(), {"121.464844", "121.552734", "25.005972", "24.966141"}},
      // Dragged from the other corner: the same area.
      {QRectF(TaipeiTiles().bottomRight(), TaipeiTiles().topLeft()),
       {"121.464844", "121.552734", "25.005972", "24.966141"}},
      // The whole world, and beyond it: the latitudes stay inside the Mercator limit.
      {QRectF(0, 0, 1, 1), {"-180.000000", "180.000000", "85.051128", "-85.051128"}},
      {QRectF(-0.5, -0.5, 2, 2), {"-180.000000", "180.000000", "85.051128", "-85.051128"}},
  };
  for (const auto& c : cases) EXPECT_EQ(CoordinateTexts(c.rect), c.texts) << c.texts.Left;
}

TEST(ViewerAreaPick, TheTileCountIsTheCountTheJobWillHave) {
  TempDir dir;
  const AreaTexts a = CoordinateTexts(TaipeiTiles());
  for (const int zoom : {1, 8, 13, 14, 19}) {
    const Result<AreaEstimate> estimate = EstimateArea(a, zoom);
    ASSERT_TRUE(estimate) << estimate.error().Message;
    const AreaEstimate& e = *estimate;
    const Result<PreparedJob> p =
        PrepareJob({a.Left, a.Right, a.Top, a.Bottom, std::to_string(zoom), "1", dir.path(), "x"});
    ASSERT_TRUE(p);
    EXPECT_EQ(e.Range.MinX, p->Range.MinX) << zoom;
    EXPECT_EQ(e.Range.MaxY, p->Range.MaxY) << zoom;
    EXPECT_EQ(e.Tiles, p->TileCount) << zoom;
  }
  EXPECT_EQ(EstimateArea(a, 13)->Tiles, 2);
  EXPECT_EQ(EstimateArea(a, 14)->Tiles, 8);
  // The whole world keeps to the grid: no row beyond it.
  const AreaEstimate world = *EstimateArea(CoordinateTexts(QRectF(0, 0, 1, 1)), 3);
  EXPECT_EQ(world.Range.MinY, 0);
  EXPECT_EQ(world.Range.MaxY, 7);
  EXPECT_EQ(world.Tiles, 64);
  // The covered tiles as a rectangle again.
  EXPECT_EQ(NormalizedRange(EstimateArea(a, 13)->Range, 13), TaipeiTiles());
}

TEST(ViewerAreaPick, AnotherGridsEstimateCountsThatGridsTiles) {
  // Level 5 of WorldCRS84Quad: 64 x 32 tiles of 5.625 degrees. The box's edges are tile
  // edges, so it holds columns 53..54 and rows 20..21 from the south: four tiles (Web
  // Mercator's zoom 5 has them in columns 26..27).
  const AreaTexts box{"118.125", "129.375", "33.75", "22.5"};
  const Result<AreaEstimate> quad = EstimateArea(PickedArea{box, nullptr}, 5, 5, *WellKnownGrid("WorldCRS84Quad"));
  ASSERT_TRUE(quad) << quad.error().Message;
  EXPECT_EQ(quad->Tiles, 4);
  EXPECT_EQ(quad->Range.MinX, 53);
  EXPECT_EQ(quad->Range.MaxX, 54);
  EXPECT_EQ(quad->Range.MinY, 20);
  EXPECT_EQ(quad->Range.MaxY, 21);
  EXPECT_EQ(EstimateArea(PickedArea{box, nullptr}, 5, 5)->Range.MinX, 26);
}

TEST(ViewerAreaPick, SavingWritesTheNewJobsFilesAndNeverReplacesAProject) {
  TempDir dir;
  const AreaTexts a = CoordinateTexts(TaipeiTiles());
  const std::string folder = dir.file("maps");  // made by the save, as Download makes it
  const Result<std::string> saved = SaveAreaAsProject(a, 14, 64, folder, "Pick");
  ASSERT_TRUE(saved) << saved.error().Message;
  EXPECT_EQ(*saved, folder + "/Pick.vexa");
  const ProjectInfo info = ReadProjectInfo(*saved);
  // What the main window's open-project command will put into its fields; 64 threads cut
  // to the 8 tiles.
  EXPECT_EQ(info.Fields, (JobFields{a.Left, a.Right, a.Top, a.Bottom, "14", "8", folder + "/", "Pick.vexa"}));
  EXPECT_EQ(info.Range.MinX, 13720);
  EXPECT_EQ(info.Range.MaxX, 13723);
  EXPECT_EQ(info.Range.Count(), 8);
  const std::vector<std::string> list = SplitLines(ReadWholeFile(folder + "/Pick_list.txt"));
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[0], kTileListHeader);
  EXPECT_EQ(list[1].substr(0, 16), "13720_9366.jpg: ");

  // A second save of the same name keeps the first project and its progress.
  const std::string before = ReadWholeFile(*saved) + "T1X=13721\r\n";
  WriteWholeFile(*saved, before);
  const struct {
    std::string folder, name, message;
  } refused[] = {
      {folder, "Pick.vexa", "專案檔案已存在:\n" + folder + "/Pick.vexa\n請換一個專案名稱."},
      {folder + "/", "Pick", "專案檔案已存在:\n" + folder + "/Pick.vexa\n請換一個專案名稱."},
      {dir.file("no/such"), "Other", "建立目錄 " + dir.file("no/such") + " 失敗."},
      {"", "Other", "請選取儲存圖像的路徑."},
  };
  for (const auto& r : refused) {
    const Result<std::string> s = SaveAreaAsProject(a, 14, 1, r.folder, r.name);
    EXPECT_FALSE(s);
    EXPECT_EQ(s.error().Message, r.message);
  }
  EXPECT_EQ(ReadWholeFile(*saved), before);
  EXPECT_FALSE(FileExists(dir.file("no/such/Other.vexa")));
}

// The log's lines with the time of writing left out: what two saves of the same fields share.
std::vector<std::string> LogWithoutTime(const std::string& path) {
  std::vector<std::string> lines = SplitLines(ReadWholeFile(path));
  for (std::string& line : lines)
    if (line.rfind("現在時間:", 0) == 0) line = "現在時間:";
  return lines;
}

TEST(ViewerAreaPick, ASavedProjectsLogHasTheHeaderQuorvaneCliNewWrites) {
  const AreaTexts a = CoordinateTexts(TaipeiTiles());
  const struct {
    std::string settings;  // the settings file's text
    int firstZoom, lastZoom;
    std::vector<std::string> projects;  // the files made, in the folder
  } cases[] = {
      {"[IniParas]\r\nSV=http://127.0.0.1:9/{z}/{x}/{y}.png\r\n", 14, 14, {"Pick.vexa"}},
      // A proxy, a source with a password and its own user agent: every optional line.
      {"[IniParas]\r\nSV=http://me:secret@127.0.0.1:9/t/{z}/{x}/{y}.png\r\nUserAgent=Pick/1.0\r\n"
       "[Proxy]\r\nUseProxy=1\r\nProxyServer=127.0.0.1\r\nProxyPort=1\r\nProxyUsername=who\r\n"
       "ProxyPassword=pw\r\n",
       14, 14, {"Pick.vexa"}},
      // A range of zooms: a project per zoom, each with its header.
      {"[IniParas]\r\nSV=http://127.0.0.1:9/{z}/{x}/{y}.png\r\n", 13, 14, {"Pick_z13.vexa", "Pick_z14.vexa"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteWholeFile(dir.file("config.ini"), c.settings);
    const std::string zooms = c.firstZoom == c.lastZoom ? std::to_string(c.firstZoom)
                                                        : std::to_string(c.firstZoom) + "-" + std::to_string(c.lastZoom);
    const clitest::Ran made = clitest::RunCliProgram(
        {"new", "--area", a.Left + "," + a.Right + "," + a.Top + "," + a.Bottom, "--zoom", zooms, "--threads", "2",
         "--folder", dir.file("maps"), "--name", "Pick", "--settings", dir.file("config.ini")});
    ASSERT_EQ(made.code, 0) << made.err;
    // The viewer saves into the very folder, so the paths the headers name are the same.
    ASSERT_EQ(std::rename(dir.file("maps").c_str(), dir.file("cli").c_str()), 0);
    AppSettings settings;
    settings.SettingsPath = dir.file("config.ini");
    LoadStartupSettings(settings);
    const Result<std::string> saved =
        SaveAreaAsProjects({a, nullptr}, c.firstZoom, c.lastZoom, 2, dir.file("maps"), "Pick", &settings);
    ASSERT_TRUE(saved) << saved.error().Message;
    for (const std::string& project : c.projects) {
      const std::string log = project.substr(0, project.size() - 5) + "_log.txt";
      const std::vector<std::string> viewer = LogWithoutTime(dir.file("maps/" + log));
      // A header, not the line a run writes when it continues a log.
      EXPECT_NE(std::find(viewer.begin(), viewer.end(), "日志開始..."), viewer.end()) << project;
      EXPECT_EQ(std::find(viewer.begin(), viewer.end(), "日志繼續..."), viewer.end()) << project;
      EXPECT_EQ(viewer, LogWithoutTime(dir.file("cli/" + log))) << project;
    }
  }
}

}  // namespace
