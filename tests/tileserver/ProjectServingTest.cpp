// A downloaded project served to other programs: its tiles on every route, the TileJSON
// document and the map page.
#include "HostileTiles.h"
#include "HttpGet.h"
#include "TempDir.h"
#include "TileServerProcess.h"

#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <filesystem>

using namespace quorvane;

namespace {

// A project of zoom 13, columns 6860-6861, rows 4683-4684 (counted from the south), whose
// folder holds one stored tile, one blank, one empty and one missing.
class ServedProject {
public:
  ServedProject() {
    WriteWholeFile(dir.file("Taipei.vexa"),
                   "[AREA]\r\nLeftLongitude=121.47\r\nRightLongitude=121.55\r\nTopLatitude=25.05\r\n"
                   "BottomLatitude=24.97\r\n\r\n[Zoom]\r\nZoom=13\r\n\r\n[XY]\r\nMinX=6860\r\nMinY=4683\r\n"
                   "MaxX=6861\r\nMaxY=4684\r\n\r\n[THREADS]\r\nThreadCount=1\r\nT1X=\r\nT1Y=\r\n\r\n");
    std::filesystem::create_directories(dir.file("Taipei"));
    WriteWholeFile(dir.file("Taipei/6860_4683.jpg"), stored);
    std::filesystem::copy_file(std::string(QV_BIN_DIR) + "/blankimg/blank.jpg", dir.file("Taipei/6861_4683.jpg"));
    WriteWholeFile(dir.file("Taipei/6860_4684.jpg"), "");
    server = std::make_unique<TileServerProcess>(std::vector<std::string>{"--project", dir.file("Taipei.vexa")});
    root = "http://127.0.0.1:" + std::to_string(server->port());
  }

  TempDir dir;
  const std::string stored = std::string("\xFF\xD8\xFF stored tile 6860_4683", 24);
  std::unique_ptr<TileServerProcess> server;
  std::string root;
  HttpGetter http;
};

TEST(ProjectServing, OnlyTheProjectsStoredTilesAreThere) {
  ServedProject p;
  const int north = (1 << 13) - 1 - 4683;
  const std::string quad = [&] {
    std::string q;
    for (int n = 12; n >= 0; --n) q += char('0' + ((6860 >> n) & 1) + 2 * ((north >> n) & 1));
    return q;
  }();
  for (const std::string& path : {"/13/6860/" + std::to_string(north) + ".jpg", std::string("/tms/13/6860/4683.jpg"),
                                  "/quadkey/" + quad + ".jpg", "/kh?t=" + TileKey({13, 6860, 4683})}) {
    const HttpAnswer a = p.http.get(p.root + path);
    EXPECT_EQ(a.status, 200) << path;
    EXPECT_EQ(a.body, p.stored) << path;
  }
  const struct {
    const char* path;
    const char* why;
  } missing[] = {
      {"/tms/13/6861/4683.jpg", "the blank picture"},
      {"/tms/13/6860/4684.jpg", "an empty file"},
      {"/tms/13/6861/4684.jpg", "no file"},
      {"/tms/13/6862/4683.jpg", "east of the project"},
      {"/tms/13/6860/4682.jpg", "south of the project"},
      {"/tms/12/3430/2341.jpg", "another zoom"},
  };
  for (const auto& m : missing) EXPECT_EQ(p.http.get(p.root + m.path).status, 404) << m.why;
}

TEST(ProjectServing, TileJsonDescribesTheProjectAtTheAddressAsked) {
  ServedProject p;
  const HttpAnswer a = p.http.get(p.root + "/tiles.json");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.header("Content-Type"), "application/json");
  QJsonParseError error;
  const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(a.body), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << a.body;
  EXPECT_EQ(doc["tilejson"].toString(), "3.0.0");
  EXPECT_EQ(doc["name"].toString(), "Taipei");
  EXPECT_EQ(doc["tiles"].toArray().at(0).toString().toStdString(), p.root + "/{z}/{x}/{y}.jpg");
  EXPECT_EQ(doc["minzoom"].toInt(), 13);
  EXPECT_EQ(doc["maxzoom"].toInt(), 13);
  EXPECT_FALSE(doc.contains("attribution")) << "a project made from a source that names no one";
  const QJsonArray bounds = doc["bounds"].toArray();
  ASSERT_EQ(bounds.size(), 4);
  EXPECT_NEAR(bounds[0].toDouble(), double(TileXToLongitude(6860, 13)), 1e-9);
  EXPECT_NEAR(bounds[1].toDouble(), double(TileYToLatitude(4683, 13)), 1e-9);
  EXPECT_NEAR(bounds[2].toDouble(), double(TileXToLongitude(6862, 13)), 1e-9);
  EXPECT_NEAR(bounds[3].toDouble(), double(TileYToLatitude(4685, 13)), 1e-9);

  // A Host header that is no plain host never reaches the document.
  const HttpAnswer hostile = p.http.get(p.root + "/tiles.json", {"Host: x\"/><script>alert(1)</script>"});
  EXPECT_EQ(hostile.body.find("script"), std::string::npos) << hostile.body;
  EXPECT_NE(hostile.body.find("\"" + p.root + "/{z}/{x}/{y}.jpg\""), std::string::npos) << hostile.body;
}

// A project keeps its source's attribution, and the service's TileJSON names it; a
// TileJSON read back as a source keeps it too.
TEST(ProjectServing, TileJsonNamesTheAttributionOfTheProjectsSource) {
  TempDir dir;
  WriteWholeFile(dir.file("Ortho.vexa"),
                 "[AREA]\r\nLeftLongitude=121.47\r\nRightLongitude=121.55\r\nTopLatitude=25.05\r\n"
                 "BottomLatitude=24.97\r\n\r\n[Zoom]\r\nZoom=13\r\n\r\n[XY]\r\nMinX=6860\r\nMinY=4683\r\n"
                 "MaxX=6861\r\nMaxY=4684\r\n\r\n[THREADS]\r\nThreadCount=1\r\nT1X=\r\nT1Y=\r\n\r\n"
                 "[SOURCE]\r\nName=正射\r\nAddress=http://127.0.0.1:9/{m}/{x}/{y}.png\r\nFormat=png\r\n"
                 "MatrixIds=13=L13\r\nAttribution=© 測試測繪中心 \"正射\"\r\n\r\n");
  std::filesystem::create_directories(dir.file("Ortho"));
  TileServerProcess server({"--project", dir.file("Ortho.vexa")});
  HttpGetter http;
  const HttpAnswer a = http.get("http://127.0.0.1:" + std::to_string(server.port()) + "/tiles.json");
  ASSERT_EQ(a.status, 200);
  const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(a.body)).object();
  EXPECT_EQ(doc["attribution"].toString().toStdString(), "© 測試測繪中心 \"正射\"") << a.body;
}

TEST(ProjectServing, ThePageAndItsLibraryComeFromThisMachine) {
  ServedProject p;
  const HttpAnswer page = p.http.get(p.root + "/");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("<script src=\"/leaflet/leaflet.js\"></script>"), std::string::npos);
  EXPECT_EQ(page.body.find("https://"), std::string::npos) << "nothing from the internet";
  const HttpAnswer script = p.http.get(p.root + "/leaflet/leaflet.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.body, ReadWholeFile("/usr/share/javascript/leaflet/leaflet.js"));
  for (const char* path : {"/leaflet/../../../etc/passwd", "/leaflet/leaflet.js.map", "/leaflet/%2e%2e/x",
                           "/etc/passwd", "/leaflet/"})
    EXPECT_EQ(p.http.get(p.root + path).status, 404) << path;
}

}  // namespace

namespace {

// Runs a program to its end, its stderr kept in errFile; answers its exit status.
int RunProgram(const std::vector<std::string>& args, const std::string& errFile) {
  std::string command;
  for (const std::string& a : args) {
    command += " '";
    for (const char c : a) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += "'";
  }
  return std::system((command + " >/dev/null 2>'" + errFile + "'").c_str());
}

std::string TileJpeg(QColor color) {
  QImage image(256, 256, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 95);
  return bytes.toStdString();
}

}  // namespace

TEST(ProjectServing, ABrowserShowsTheTilesWithoutAnError) {
  ServedProject p;
  // Every tile of the project a picture, so the whole outlined area shows.
  for (const char* name : {"6860_4683", "6861_4683", "6860_4684", "6861_4684"})
    WriteWholeFile(p.dir.file(std::string("Taipei/") + name + ".jpg"), TileJpeg(QColor(30, 160, 70)));
  const std::string shot = p.dir.file("page.png"), err = p.dir.file("chromium.txt");
  // Nothing but this machine's server: no update checks, no other host resolves.
  const std::vector<std::string> browser = {
      "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--user-data-dir=" + p.dir.file("profile"),
      "--window-size=800,600", "--virtual-time-budget=10000"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = browser;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  ASSERT_EQ(RunProgram(with({"--screenshot=" + shot, p.root + "/"}), err), 0) << ReadWholeFile(err);
  // The page's own status line, as the page left it: every tile loaded, none missing, no error.
  const std::string dom = p.dir.file("dom.html");
  ASSERT_EQ(std::system(("chromium --headless --no-sandbox --disable-gpu --no-first-run "
                         "--disable-background-networking --disable-component-update "
                         "'--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1' --user-data-dir='" +
                         p.dir.file("profile") + "' --virtual-time-budget=10000 --dump-dom '" + p.root +
                         "/' > '" + dom + "' 2>/dev/null").c_str()),
            0);
  EXPECT_NE(ReadWholeFile(dom).find("<div id=\"status\">4 張圖塊, 0 張缺少</div>"), std::string::npos)
      << ReadWholeFile(dom).substr(0, 2000);
  QImage page(QString::fromStdString(shot));
  ASSERT_FALSE(page.isNull());
  long green = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const QColor c = page.pixelColor(x, y);
      if (std::abs(c.red() - 30) < 20 && std::abs(c.green() - 160) < 20 && std::abs(c.blue() - 70) < 20) ++green;
    }
  // The map fits the project's 512 x 512 pixels into the window: most of it is tiles.
  EXPECT_GT(green, long(page.width()) * page.height() / 4) << "of " << page.width() << "x" << page.height();
  // The four tiles and nothing beyond them, in each of the two runs.
  size_t tiles = 0;
  for (const auto& r : p.server->requests())
    if (r.target.find(".jpg") != std::string::npos && r.target.rfind("/13/", 0) == 0) ++tiles;
  EXPECT_EQ(tiles, 8u);
}

namespace {

// The pictures the viewer and the combiner refuse without decoding them (a header claiming
// more than 4096 pixels a side, a pipe, a 3 GB file) are no tiles of the project here either.
TEST(ProjectServing, ATileTheViewerRefusesAsABombIsNotServed) {
  ServedProject p;
  const std::string tile = p.dir.file("Taipei/6861_4684.jpg");
  const std::string path = "/tms/13/6861/4684.jpg";
  for (const HostileTile& h : HostileTiles()) {
    SCOPED_TRACE(h.name);
    std::filesystem::remove(tile);
    h.make(tile);
    const HttpAnswer a = p.http.get(p.root + path);
    EXPECT_EQ(a.code, CURLE_OK);
    EXPECT_EQ(a.status, 404);
  }
  // Pictures within the limit still come: 4096 a side.
  std::filesystem::remove(tile);
  const std::string edge = RealPng(4096, 4096);
  WriteWholeFile(tile, edge);
  const HttpAnswer a = p.http.get(p.root + path);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, edge);
  for (const auto& [w, h] : {std::pair{4097, 256}, std::pair{256, 4097}}) {
    std::filesystem::remove(tile);
    WriteWholeFile(tile, ClaimingSize(RealJpeg(256, 256), w, h));
    EXPECT_EQ(p.http.get(p.root + path).status, 404) << w << " x " << h;
  }
  EXPECT_EQ(p.http.get(p.root + "/tms/13/6860/4683.jpg").body, p.stored);
}

// A web map of another origin reads the tiles and the TileJSON: every GET route answers
// CORS, and a preflight is allowed.
TEST(ProjectServing, EveryGetRouteAnswersCorsAndAPreflightIsAllowed) {
  ServedProject p;
  const std::vector<std::string> origin = {"Origin: http://maps.example"};
  for (const std::string& path : std::vector<std::string>{"/tiles.json", "/", "/tms/13/6860/4683.jpg",
                                                          "/tms/13/6861/4684.jpg", "/kh?t=" + TileKey({13, 6860, 4683})}) {
    const HttpAnswer a = p.http.get(p.root + path, origin);
    EXPECT_EQ(a.code, CURLE_OK) << path;
    EXPECT_EQ(a.header("Access-Control-Allow-Origin"), "*") << path << " " << a.status;
  }
  for (const std::string& path :
       std::vector<std::string>{"/tiles.json", "/tms/13/6860/4683.jpg", "/kh?t=" + TileKey({13, 6860, 4683})}) {
    SCOPED_TRACE(path);
    const HttpAnswer pre = p.http.request(
        "OPTIONS", p.root + path,
        {"Origin: http://maps.example", "Access-Control-Request-Method: GET",
         "Access-Control-Request-Headers: x-requested-with"});
    EXPECT_EQ(pre.code, CURLE_OK);
    EXPECT_EQ(pre.status, 204);
    EXPECT_EQ(pre.body, "");
    EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), "*");
    EXPECT_NE(pre.header("Access-Control-Allow-Methods").find("GET"), std::string::npos);
    EXPECT_EQ(pre.header("Access-Control-Allow-Headers"), "x-requested-with");
  }
  EXPECT_EQ(p.http.request("OPTIONS", p.root + "/nowhere").status, 404);
  // The document read across origins is still the whole TileJSON.
  const HttpAnswer json = p.http.get(p.root + "/tiles.json", origin);
  EXPECT_EQ(json.status, 200);
  EXPECT_NE(json.body.find("\"tiles\""), std::string::npos) << json.body;
}

}  // namespace
