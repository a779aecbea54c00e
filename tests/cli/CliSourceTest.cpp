// quorvane-cli source add and source list against a description served on 127.0.0.1.
#include "CliCommands.h"
#include "Documents.h"
#include "ScriptedPeer.h"
#include "TempDir.h"

#include "settings/TileSourceList.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace quorvane;
using namespace quorvane::testdocs;

namespace {

// A command's exit status and what it wrote to standard output and standard error.
struct Ran {
  int code;
  std::string out, err;
};

// A WMS of 100,000 layers L0 to L99999.
const std::string& ManyLayers() {
  // The document is built once, on first use, and kept in a static. It holds 100,000 named layers
  // inside one parent layer that carries the SRS and the PNG GetMap format.
  static const std::string document = [] {
    std::string d = R"(<WMT_MS_Capabilities version="1.1.1"><Capability><Request><GetMap><Format>image/png</Format>)"
                    R"(</GetMap></Request><Layer><SRS>EPSG:3857</SRS>)";
    for (int i = 0; i < 100000; ++i) d += "<Layer><Name>L" + std::to_string(i) + "</Name></Layer>";
    return d + "</Layer></Capability></WMT_MS_Capabilities>";
  }();
  return document;
}

// A WMS layer in Web Mercator, EPSG:4326 and TWD97 TM2 (with its box in that system).
std::string OtherSystemsWms() {
  // The layer offers three systems. It gives a BoundingBox only for EPSG:3826, and a later test
  // reads that box back as the grid's left edge.
  return WmsOf("1.3.0", {"EPSG:3857", "EPSG:4326", "EPSG:3826"},
               R"(<BoundingBox CRS="EPSG:3826" minx="250000" miny="2700000" maxx="300000" maxy="2760000"/>)");
}

// A WMTS whose only set is in UTM zone 51N, 512-pixel tiles.
std::string UtmWmts() {
  // Two matrices with one top-left corner, the second at half the first's scale. The last two
  // arguments give u0 4 × 5 and u1 8 × 10; the stored grid's level 1 height is checked to be 10.
  return Wmts(Link("utm51"),
              MatrixSet("utm51", "urn:ogc:def:crs:EPSG::32651",
                        SizedMatrix("u0", "71428.57142857143", 512, "200000 2900000", 4, 5) +
                            SizedMatrix("u1", "35714.285714285714", 512, "200000 2900000", 8, 10)),
              "");
}

// Runs quorvane-cli's command function in this process, against a temporary settings folder and a
// scripted peer on a loopback port that serves the documents above.
class SourceCli {
public:
  // The handler answers requests on one connection until ReadRequest returns empty. It routes by
  // path prefix (rfind with position 0 is a starts-with test). /login gets an HTML page, /many,
  // /wms and /utm get their documents, and every other path gets a WMTS with a CRS84 set and a Web
  // Mercator set of matrices a and b.
  SourceCli()
      : peer([this](PeerConnection& conn) {
          for (;;) {
            const std::string request = conn.ReadRequest();
            if (request.empty()) return;
            const bool page = request.rfind("GET /login", 0) == 0;
            const std::string body =
                page ? "<html><body>login</body></html>"
                : request.rfind("GET /many", 0) == 0 ? ManyLayers()
                : request.rfind("GET /wms", 0) == 0 ? OtherSystemsWms()
                : request.rfind("GET /utm", 0) == 0 ? UtmWmts()
                     : Wmts(Link("WorldCRS84Quad") + Link("GoogleMapsCompatible"),
                            MatrixSet("WorldCRS84Quad", "urn:ogc:def:crs:OGC:1.3:CRS84", Matrix("0", kScales[0])) +
                                MatrixSet("GoogleMapsCompatible", "EPSG:3857", Matrix("a", kScales[3]) + Matrix("b", kScales[4])),
                            "");
            // Content-Length is the body's byte count, so the client reads exactly one document
            // per request. A failed Send ends the handler.
            if (!conn.Send(std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + (page ? "text/html" : "text/xml") +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body))
              return;
          }
        }) {
    // The settings file holds only the section header, so commands find a settings file but no
    // source address in it.
    WriteWholeFile(dir.file("config.ini"), "[IniParas]\r\n");
  }

  // Calls RunCli directly with string streams in place of the terminal. The stop flag stays false,
  // so nothing interrupts a command, and the default-settings function points at a path under
  // /nonexistent.
  Ran Run(std::vector<std::string> args) {
    std::ostringstream out, err;
    const std::atomic<bool> stop{false};
    CliIo io{out, err, stop, false, [] { return std::string("/nonexistent/config.ini"); }};
    // --settings goes in after the first two words, so every call needs at least two. For example
    // {"source","list"} becomes {"source","list","--settings",<dir>/config.ini}.
    args.insert(args.begin() + 2, {"--settings", dir.file("config.ini")});
    const int code = RunCli(args, io);
    return {code, out.str(), err.str()};
  }
  // The peer's port is read at call time, so each SourceCli gets its own address.
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(peer.port()) + path; }

  TempDir dir;
  ScriptedPeer peer;
};

// The default path serves the two-set WMTS. Only GoogleMapsCompatible qualifies, and its matrices
// a and b at kScales[3] and kScales[4] become zooms 3 to 4 with the mapping "3=a,4=b".
TEST(CliSource, AddsALayerFromItsDescriptionAndListsIt) {
  SourceCli cli;
  const Ran added = cli.Run({"source", "add", "--from", cli.Url("/wmts?REQUEST=GetCapabilities"), "--name", "正射",
                             "--format", "image/png"});
  ASSERT_EQ(added.code, 0) << added.err;
  const std::string address =
      "http://127.0.0.1:9/service?SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=ortho&STYLE=default"
      "&FORMAT=image%2Fpng&TILEMATRIXSET=GoogleMapsCompatible&TILEMATRIX={m}&TILEROW={y}&TILECOL={x}";
  EXPECT_EQ(added.out, "已加入圖源 正射: " + address + " (縮放 3-4, png)\n");
  const Ran listed = cli.Run({"source", "list"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  // A list line is tab-separated: name, address, zooms, format and attribution. It is searched
  // after a newline so it matches a whole line.
  EXPECT_NE(listed.out.find("\n正射\t" + address + "\t3-4\tpng\t測試測繪中心\n"), std::string::npos) << listed.out;
  const TileSourceListRead read = ReadTileSources(TileSourcesPath(cli.dir.file("config.ini")));
  // The list file then holds three sources, and the one just added is the last.
  ASSERT_EQ(read.Sources.size(), 3u);
  EXPECT_EQ(read.Sources[2].MatrixIds, "3=a,4=b");
  EXPECT_EQ(read.Sources[2].Bounds, "121.45,24.95,121.65,25.2");
}

// Each refusal gives its status, starts standard error with the expected message and prints
// nothing on standard output. Status 1 is a refused source and 2 is bad usage.
TEST(CliSource, RefusalsSayWhyAndAddNothing) {
  SourceCli cli;
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;  // its start
  } cases[] = {
      {{"source", "add", "--from", cli.Url("/login"), "--name", "x"}, 1,
       "此網址回應的是網頁 (HTML), 不是服務說明文件: " + cli.Url("/login") + "\n"},
      {{"source", "add", "--from", cli.Url("/caps"), "--name", "x", "--matrix-set", "WorldCRS84Quad"}, 1,
       "圖層 ortho 沒有適用的圖塊矩陣集; WorldCRS84Quad: 矩陣 0 的左上角 (-20037508.3427892 20037508.3427892) "
       "不是經緯度\n"},
      {{"source", "add", "--from", cli.Url("/wms"), "--name", "x", "--crs", "EPSG:2000"}, 1,
       "圖層 ortho 不提供座標系統 EPSG:2000 (有: EPSG:3857, EPSG:4326, EPSG:3826)\n"},
      {{"source", "add", "--from", cli.Url("/wms"), "--name", "x", "--crs"}, 2, "quorvane-cli: --crs needs a value\n"},
      {{"source", "list", "--crs", "EPSG:4326"}, 2, "quorvane-cli: source list takes only --settings\n"},
      {{"source", "add", "--from", cli.Url("/caps"), "--name", "Quorvane 圖源服務"}, 1,
       "圖源清單中已有同名的圖源: Quorvane 圖源服務\n"},
      {{"source", "add", "--from", "ftp://127.0.0.1/caps", "--name", "x"}, 1,
       "圖源地址必須以 http:// 或 https:// 開頭: ftp://127.0.0.1/caps\n"},
      {{"source", "add", "--name", "x"}, 2, "quorvane-cli: source add needs --from and --name\n"},
      // A service of 100,000 layers: the first twenty named, the rest counted, on one short line.
      {{"source", "add", "--from", cli.Url("/many"), "--name", "x"}, 1,
       "此服務有多個圖層, 請選擇一個 (有: L0, L1, L2, L3, L4, L5, L6, L7, L8, L9, L10, L11, L12, L13, L14, L15, "
       "L16, L17, L18, L19, 另有 99980 個)\n"},
      {{"source", "add", "--from", cli.Url("/many"), "--name", "x", "--layer", "L100000"}, 1,
       "此服務沒有圖層 L100000 (有: L0, L1, L2, L3, L4, L5, L6, L7, L8, L9, L10, L11, L12, L13, L14, L15, "
       "L16, L17, L18, L19, 另有 99980 個)\n"},
      {{"source", "list", "--layer", "x"}, 2, "quorvane-cli: source list takes only --settings\n"},
      {{"source", "remove"}, 2, "quorvane-cli: source needs add or list\n"},
      {{"source", "add", "--from", cli.Url("/caps"), "--name", "x", "--zoom", "3"}, 2, "quorvane-cli: unknown option --zoom\n"},
  };
  for (const auto& c : cases) {
    // The label is the subcommand and, when present, the fourth word. Cases with fewer than four
    // words get an empty suffix.
    SCOPED_TRACE(c.args[1] + " " + (c.args.size() > 3 ? c.args[3] : ""));
    const Ran r = cli.Run(c.args);
    EXPECT_EQ(r.code, c.code);
    // Only the start of standard error is compared, because a message may go on after the part
    // given here.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(r.out, "");
  }
  // Checked once after every case has run: no refusal created the source list file.
  EXPECT_FALSE(FileExists(TileSourcesPath(cli.dir.file("config.ini")))) << "nothing was written";
}

// Adds four sources, each of a different grid, to one settings folder, then lists them all.
TEST(CliSource, ASourceOfAnotherGridIsAddedByItsSystemAndListedWithItsGrid) {
  SourceCli cli;
  const std::string wms = "http://127.0.0.1:9/wms?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=ortho&STYLES=&CRS=";
  const std::string utm =
      "http://127.0.0.1:9/service?SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=ortho&STYLE=default"
      "&FORMAT=image%2Fjpeg&TILEMATRIXSET=utm51&TILEMATRIX={m}&TILEROW={y}&TILECOL={x}";
  const struct {
    std::vector<std::string> extra;
    // grid is empty for a Web Mercator source; no grid text is then expected on either the add
    // line or the list line.
    std::string name, address, zooms, grid;  // grid: "" for Web Mercator
  } cases[] = {
      {{"--from", cli.Url("/wms")}, "mercator", wms + "EPSG:3857", "0-19", ""},
      {{"--from", cli.Url("/wms"), "--crs", "EPSG:4326"}, "degrees", wms + "EPSG:4326", "0-23",
       "EPSG:4326 (WorldCRS84Quad), 256 像素"},
      {{"--from", cli.Url("/wms"), "--crs", "urn:ogc:def:crs:EPSG::3826"}, "tm2", wms + "EPSG:3826", "0-21",
       "EPSG:3826, 256 像素"},
      {{"--from", cli.Url("/utm")}, "utm", utm, "0-1", "EPSG:32651 (utm51), 512 像素"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"source", "add", "--name", c.name};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Ran added = cli.Run(args);
    ASSERT_EQ(added.code, 0) << added.err;
    // A WMS address is expected with a BBOX placeholder, a 256-pixel size and the JPEG format
    // appended. A WMTS address is compared as given.
    const std::string address =
        c.address.find("SERVICE=WMS") != std::string::npos ? c.address + "&BBOX={bbox}&WIDTH=256&HEIGHT=256&FORMAT=image%2Fjpeg" : c.address;
    // Each add line names the zooms and jpg, and adds ", 格網 <grid>" only when the grid is not Web
    // Mercator.
    EXPECT_EQ(added.out, "已加入圖源 " + c.name + ": " + address + " (縮放 " + c.zooms + ", jpg" +
                             (c.grid.empty() ? "" : ", 格網 " + c.grid) + ")\n");
  }
  const Ran listed = cli.Run({"source", "list"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  for (const auto& c : cases) {
    const std::string address =
        c.address.find("SERVICE=WMS") != std::string::npos ? c.address + "&BBOX={bbox}&WIDTH=256&HEIGHT=256&FORMAT=image%2Fjpeg" : c.address;
    // Only the WMTS document carries an attribution, so only the utm line has one. The WMS lines
    // keep an empty field before the grid.
    const std::string attribution = c.name == "utm" ? "測試測繪中心" : "";
    // A Web Mercator source's line ends with its attribution, as ever; another names its grid.
    EXPECT_NE(listed.out.find("\n" + c.name + "\t" + address + "\t" + c.zooms + "\tjpg\t" + attribution +
                              (c.grid.empty() ? "" : "\t" + c.grid) + "\n"),
              std::string::npos)
        << c.name << "\n" << listed.out;
  }
  // The grids are in the list file and come back.
  const TileSourceListRead read = ReadTileSources(TileSourcesPath(cli.dir.file("config.ini")));
  // Six sources: the two the list starts with and the four added, at indices 2 to 5 in case order.
  ASSERT_EQ(read.Sources.size(), 6u);
  EXPECT_TRUE(read.Sources[2].Grid.IsWebMercator());
  EXPECT_EQ(read.Sources[3].Grid.Crs, "EPSG:4326");
  EXPECT_TRUE(read.Sources[3].Grid.NorthFirst);
  // 250000 is the minx of the EPSG:3826 BoundingBox that OtherSystemsWms serves.
  EXPECT_EQ(read.Sources[4].Grid.Levels.at(0).Left, 250000);
  // MatrixHeight 10 is the last SizedMatrix argument of u1 in UtmWmts.
  EXPECT_EQ(read.Sources[5].Grid.Levels.at(1).MatrixHeight, 10);
}

}  // namespace
