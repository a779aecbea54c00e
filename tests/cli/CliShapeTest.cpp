// quorvane-cli on a shape: new --area-file makes the project, its shape's copy and a list of
// the shape's tiles; run, status and repair see only those; a project whose copy is gone is
// refused by each of them, and a file that is no area is refused by new with its reason.
#include "CliProgram.h"
#include "TempDir.h"
#include "TileServerProcess.h"

#include "CliArea.h"
#include "CliArgs.h"
#include "area/AreaFile.h"
#include "area/TileCoverage.h"
#include "project/JobParams.h"
#include "project/ProjectShape.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <optional>
#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvane;

namespace {

namespace fs = std::filesystem;
using Place = std::pair<int, int>;

using clitest::Ran;

Ran Cli(const std::vector<std::string>& args) { return clitest::RunCliProgram(args); }

constexpr int kZoom = 12;
const char* const kPolygon =
    R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":{"type":"Polygon",)"
    R"("coordinates":[[[121.30,24.80],[121.72,24.86],[121.66,25.21],[121.30,24.80]]]}}]})";

TEST(CliShape, NewRunStatusAndRepairSeeOnlyTheShapesTiles) {
  TileServerProcess server;
  TempDir save;
  WriteWholeFile(save.file("config.ini"), "[IniParas]\r\nSV=" + server.baseUrl() + "\r\n");
  WriteWholeFile(save.file("area.geojson"), kPolygon);
  const Ran made = Cli({"new", "--area-file", save.file("area.geojson"), "--zoom", std::to_string(kZoom), "--threads",
                        "3", "--folder", save.path(), "--name", "Tri", "--settings", save.file("config.ini")});
  ASSERT_EQ(made.code, 0) << made.err;
  const Result<AreaShape> shape = ReadAreaFile(save.file("area.geojson"));
  ASSERT_TRUE(shape.has_value());
  const TileCoverage coverage(*shape, kZoom);
  // The fields are the shape's bounding box, read back exactly.
  const AreaBox box = shape->Bounds();
  const std::string project = ReadFileBytes(save.file("Tri.vexa"));
  for (const auto& [key, value] : {std::pair{"LeftLongitude=", box.West}, {"RightLongitude=", box.East},
                                   {"TopLatitude=", box.North}, {"BottomLatitude=", box.South}})
    EXPECT_NE(project.find(key + DegreeText(value) + "\r\n"), std::string::npos) << key;
  EXPECT_EQ(*ReadCoordinate(DegreeText(box.West)), box.West);
  const TileRange range{LongitudeToTileX(box.West, kZoom), LongitudeToTileX(box.East, kZoom),
                        LatitudeToTileY(box.South, kZoom), LatitudeToTileY(box.North, kZoom)};
  const long long inside = coverage.CountIn(range);
  ASSERT_LT(inside, range.Count());
  EXPECT_EQ(made.out, save.file("Tri.vexa") + ": " + std::to_string(inside) + " 張圖像\n");

  const Ran ran = Cli({"run", save.file("Tri.vexa"), "--settings", save.file("config.ini")});
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ((long long)server.requests().size(), inside);
  const Ran status = Cli({"status", save.file("Tri.vexa")});
  EXPECT_EQ(status.code, 0) << status.err;
  EXPECT_NE(status.out.find("範圍形狀: " + save.file("Tri_area.geojson") + "\n"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("圖塊: 共 " + std::to_string(inside) + ", 已存 " + std::to_string(inside) + ","),
            std::string::npos) << status.out;

  // Two tiles gone, one inside and one outside that an older rectangle left: status and
  // repair miss only the inside one.
  std::vector<Place> in, out;
  for (int x = range.MinX; x <= range.MaxX; ++x)
    for (int y = range.MinY; y <= range.MaxY; ++y) (coverage.Contains({kZoom, x, y}) ? in : out).push_back({x, y});
  fs::remove(TileFileName(save.file("Tri/"), in[3].first, in[3].second));
  const Ran missing = Cli({"status", save.file("Tri.vexa")});
  EXPECT_EQ(missing.code, kExitIncomplete);
  EXPECT_NE(missing.out.find(", 缺少 1\n"), std::string::npos) << missing.out;
  const size_t before = server.requests().size();
  const Ran repaired = Cli({"repair", save.file("Tri.vexa"), "--settings", save.file("config.ini")});
  EXPECT_EQ(repaired.code, 0) << repaired.err;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), before + 1);
  EXPECT_EQ(ParseTileKey(requests.back().key), (Tile{kZoom, in[3].first, in[3].second}));

  // The copy gone: every command refuses, nothing is asked for.
  fs::remove(save.file("Tri_area.geojson"));
  for (const std::string command : {"run", "repair", "status"}) {
    SCOPED_TRACE(command);
    const Ran refused = Cli({command, save.file("Tri.vexa"), "--settings", save.file("config.ini")});
    EXPECT_EQ(refused.code, kExitError);
    EXPECT_NE(refused.err.find(kShapeRefused), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("找不到範圍檔 " + save.file("Tri_area.geojson")), std::string::npos) << refused.err;
  }
  EXPECT_EQ(server.requests().size(), before + 1);
}

TEST(CliShape, NewRefusesAFileThatIsNoAreaAndWritesNothing) {
  TempDir save;
  WriteWholeFile(save.file("config.ini"), "[IniParas]\r\nSV=http://127.0.0.1:1/kh?t=\r\n");
  WriteWholeFile(save.file("track.geojson"),
                 R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":)"
                 R"({"type":"LineString","coordinates":[[121.0,24.0],[121.1,24.1]]}}]})");
  WriteWholeFile(save.file("nothing.txt"), "no shape here");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--area-file", save.file("track.geojson")}, "線或點需要緩衝距離"},
      {{"--area-file", save.file("nothing.txt")}, "無法讀取範圍檔 " + save.file("nothing.txt")},
      {{"--area-file", save.file("track.geojson"), "--layer", "roads", "--buffer", "100"}, "沒有圖層 roads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args{"new"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--zoom", "12", "--threads", "2", "--folder", save.file("out"), "--name", "T",
                             "--settings", save.file("config.ini")});
    const Ran r = Cli(args);
    EXPECT_EQ(r.code, kExitError);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(save.file("out/T.vexa")));
  }
  // A thin slanted triangle at the deepest zoom: refused before its rows are built.
  WriteWholeFile(save.file("slant.geojson"),
                 R"({"type":"Polygon","coordinates":[[[10,-60],[10.001,-60],[40,70],[10,-60]]]})");
  for (const std::string command : {"estimate", "new"}) {
    SCOPED_TRACE(command);
    const Ran r = Cli({command, "--area-file", save.file("slant.geojson"), "--zoom", "30", "--threads", "2", "--folder",
                       save.file("out"), "--name", "S", "--settings", save.file("config.ini")});
    EXPECT_EQ(r.code, kExitError);
    EXPECT_NE(r.err.find("縮放等級 30 有太多列的圖磚各不相同"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(save.file("out/S.vexa")));
  }
  // With a buffer the track is a corridor.
  const Ran corridor = Cli({"new", "--area-file", save.file("track.geojson"), "--buffer", "500", "--zoom", "12",
                            "--threads", "2", "--folder", save.file("out"), "--name", "T", "--settings",
                            save.file("config.ini")});
  EXPECT_EQ(corridor.code, 0) << corridor.err;
  EXPECT_TRUE(fs::exists(save.file("out/T_area.geojson")));
}

// A listening socket on loopback that nobody should call: a connection waiting in its
// queue after the program ended is a request made.
class Untouched {
public:
  Untouched() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&at), size), 0);
    EXPECT_EQ(listen(fd_, 16), 0);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
  }
  ~Untouched() { close(fd_); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  bool Called() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

private:
  int fd_ = -1;
  int port_ = 0;
};

// Area files come from the local disk through the listed formats only: a network source, a
// /vsi path typed in, a named pipe (given, as a shapefile's part, or named by a VRT) are
// refused at once with their reason, nothing asked of the network, no message of GDAL's
// printed beside ours. A hang would end the program after a minute and fail the test.
TEST(CliShape, AreaFilesAreReadFromTheDiskOnly) {
  TempDir save;
  const Untouched server;
  WriteWholeFile(save.file("config.ini"), "[IniParas]\r\nSV=http://127.0.0.1:1/kh?t=\r\n");
  WriteWholeFile(save.file("area.geojson"), kPolygon);
  const std::string source = "/vsicurl/" + server.Url("/area.geojson");
  WriteWholeFile(save.file("net.vrt"), "<OGRVRTDataSource><OGRVRTLayer name=\"area\"><SrcDataSource>" + source +
                                           "</SrcDataSource></OGRVRTLayer></OGRVRTDataSource>");
  ASSERT_EQ(mkfifo(save.file("pipe.geojson").c_str(), 0600), 0);
  WriteWholeFile(save.file("named.vrt"), "<OGRVRTDataSource><OGRVRTLayer name=\"pipe\"><SrcDataSource>" +
                                            save.file("pipe.geojson") +
                                            "</SrcDataSource></OGRVRTLayer></OGRVRTDataSource>");
  fs::create_directory(save.file("pipes"));
  for (const char* part : {"a.shp", "a.shx", "a.dbf"}) ASSERT_EQ(mkfifo(save.file(std::string("pipes/") + part).c_str(), 0600), 0);
  const char* const kNotRead = "不是 GDAL 能讀的向量檔";
  const char* const kLocalOnly = "只讀本機磁碟上的檔案, 不接受網址或 /vsi 路徑";
  const char* const kSpecial = "不是一般檔案 (具名管道、裝置或通訊端)";
  const struct {
    std::string file, says;
  } cases[] = {
      {save.file("net.vrt"), kNotRead},
      {source, kLocalOnly},
      {server.Url("/area.geojson"), kLocalOnly},
      {"/vsizip/" + save.file("area.zip") + "/area.geojson", kLocalOnly},
      {save.file("pipe.geojson"), kSpecial},
      {save.file("named.vrt"), kNotRead},
      {save.file("pipes"), kSpecial},
      {save.file("pipes/a.shp"), kSpecial},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Ran r = clitest::RunCliProgram({"new", "--area-file", c.file, "--zoom", "12", "--threads", "2", "--folder",
                                          save.file("out"), "--name", "T", "--settings", save.file("config.ini")},
                                         60000);
    EXPECT_EQ(r.code, kExitError);
    EXPECT_NE(r.err.find("無法讀取範圍檔 " + c.file + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(save.file("out/T.vexa")));
  }
  EXPECT_FALSE(server.Called());
  // The same file from the disk is read.
  const Ran read = Cli({"new", "--area-file", save.file("area.geojson"), "--zoom", "12", "--threads", "2", "--folder",
                        save.file("out"), "--name", "T", "--settings", save.file("config.ini")});
  EXPECT_EQ(read.code, 0) << read.err;
}

// One GPX file of a waypoint, a route and a track gives the same tiles however it is
// imported: the main window and the viewer offer AreaLayerChoices and preselect the first,
// the command line reads it without --layer. Tracks and routes, never the waypoint.
TEST(CliShape, AGpxFileGivesTheSameTilesInEveryProgram) {
  TempDir dir;
  const std::string gpx = dir.file("walk.gpx");
  WriteWholeFile(gpx,
                 R"(<?xml version="1.0"?><gpx version="1.1" creator="t" xmlns="http://www.topografix.com/GPX/1/1">)"
                 R"(<wpt lat="25.20" lon="121.90"><name>hut</name></wpt>)"
                 R"(<rte><name>r</name><rtept lat="25.00" lon="121.70"/><rtept lat="25.02" lon="121.72"/></rte>)"
                 R"(<trk><name>t</name><trkseg><trkpt lat="25.00" lon="121.50"/><trkpt lat="25.03" lon="121.55"/>)"
                 R"(</trkseg></trk></gpx>)");
  const Result<std::vector<AreaLayerChoice>> choices = AreaLayerChoices(gpx);
  ASSERT_TRUE(choices) << choices.error().Message;
  ASSERT_GE(choices->size(), 2u);
  EXPECT_EQ(choices->front(), (AreaLayerChoice{"", "tracks + routes"}));
  std::vector<std::string> labels;
  for (const AreaLayerChoice& c : *choices) labels.push_back(c.Label);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "waypoints"), labels.end());

  const Result<AreaShape> windows = ReadAreaFile(gpx, {choices->front().Layer, 1000});
  ASSERT_TRUE(windows) << windows.error().Message;
  std::string why;
  const std::optional<CliOptions> o =
      ParseCliArgs({"new", "--area-file", gpx, "--buffer", "1000", "--zoom", "13", "--threads", "1", "--folder",
                    dir.path(), "--name", "W"}, &why);
  ASSERT_TRUE(o) << why;
  const Result<CliArea> cli = ReadCliArea(*o);
  ASSERT_TRUE(cli) << cli.error().Message;
  ASSERT_TRUE(cli->Shape);
  const auto tiles = [](const AreaShape& shape) {
    std::set<std::pair<int, int>> all;
    const TileCoverage c(shape, 13);
    for (int y = c.MinRow(); y <= c.MaxRow(); ++y)
      for (const ColumnRun& run : c.Row(y))
        for (int x = run.First; x <= run.Last; ++x) all.insert({x, y});
    return all;
  };
  const auto windowTiles = tiles(*windows);
  EXPECT_EQ(windowTiles, tiles(*cli->Shape));
  EXPECT_EQ((long long)windowTiles.size(), TileCoverage(*windows, 13).Count());
  // The waypoint's circle lies elsewhere: none of its tiles is among them.
  const Result<AreaShape> hut = ReadAreaFile(gpx, {"waypoints", 1000});
  ASSERT_TRUE(hut);
  for (const auto& t : tiles(*hut)) EXPECT_EQ(windowTiles.count(t), 0u) << t.first << "," << t.second;
}

}  // namespace
