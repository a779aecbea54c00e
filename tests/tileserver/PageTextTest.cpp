// A project's attribution on the tile service's map page: shown as text by a real browser,
// never run as markup.
#include "TempDir.h"
#include "TileServerProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The attribution as an older version kept it from a service: markup whose script changes
// the title and asks the service for a marker.
const char* kProject =
    "[AREA]\r\nLeftLongitude=121.47\r\nRightLongitude=121.55\r\nTopLatitude=25.05\r\n"
    "BottomLatitude=24.97\r\n\r\n[Zoom]\r\nZoom=13\r\n\r\n[XY]\r\nMinX=6860\r\nMinY=4683\r\n"
    "MaxX=6861\r\nMaxY=4684\r\n\r\n[THREADS]\r\nThreadCount=1\r\nT1X=\r\nT1Y=\r\n\r\n"
    "[SOURCE]\r\nName=正射\r\nAddress=http://127.0.0.1:9/{z}/{x}/{y}.png\r\nFormat=png\r\n"
    "Attribution=<img src=x onerror=\"document.title='pwned';fetch('/marker-attribution')\">"
    "測試中心 &amp; <b>X</b>\r\n\r\n";

TEST(PageText, ABrowserShowsAHostileAttributionAsTextAndAsksForNothingMore) {
  TempDir dir;
  {
    std::FILE* f = std::fopen(dir.file("Hostile.vexa").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(kProject, f);
    std::fclose(f);
  }
  std::filesystem::create_directories(dir.file("Hostile"));
  TileServerProcess server({"--project", dir.file("Hostile.vexa")});
  const std::string root = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  const std::string dom = dir.file("dom.html");
  // Nothing but this machine's server: no update checks, no other host resolves.
  const std::string command =
      "chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync "
      "'--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1' --user-data-dir=" +
      Quote(dir.file("profile")) + " --virtual-time-budget=10000 --dump-dom " + Quote(root) + " > " + Quote(dom) +
      " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string page = ReadWholeFile(dom);
  ASSERT_NE(page.find("leaflet-control-attribution"), std::string::npos) << page.substr(0, 3000);
  // The words as text (the DOM writes a text's "&" as "&amp;"), no element of the text's.
  EXPECT_NE(page.find("測試中心 &amp;amp; X"), std::string::npos) << page.substr(0, 3000);
  EXPECT_EQ(page.find("<img src=\"x\""), std::string::npos);
  EXPECT_EQ(page.find("<b>X</b>"), std::string::npos);
  EXPECT_EQ(page.find("pwned"), std::string::npos) << "the script ran";
  EXPECT_NE(page.find("<title>Hostile</title>"), std::string::npos);
  // The page asked for itself, its library and tiles, nothing more.
  size_t pages = 0;
  for (const ReceivedRequest& r : server.requests()) {
    SCOPED_TRACE(r.target);
    EXPECT_EQ(r.target.find("marker"), std::string::npos);
    const bool needed = r.target == "/" || r.target.rfind("/leaflet/", 0) == 0 || r.target == "/favicon.ico" ||
                        (r.target.rfind("/13/", 0) == 0 && r.target.size() > 8 &&
                         r.target.compare(r.target.size() - 4, 4, ".jpg") == 0);
    EXPECT_TRUE(needed);
    if (r.target == "/") ++pages;
  }
  EXPECT_EQ(pages, 1u);
}

}  // namespace
