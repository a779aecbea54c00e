#include "EventWords.h"
#include "ScriptedPeer.h"
#include "TempDir.h"
#include "WholePictures.h"
#include "platform/HttpClient.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"
#include "workers/AnswerCheck.h"
#include "workers/FetchTile.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

const std::string kJpeg = TaggedJpeg("a tile");
const std::string kPng = SmallPng();
// What a proxy that cuts the body passes on, under the picture's own type.
const std::string kCutJpeg = kJpeg.substr(0, kJpeg.size() - 20);
const std::string kException =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<ServiceExceptionReport version="1.3.0" xmlns="http://www.opengis.net/ogc">
<ServiceException code="InvalidDimensionValue">msWMSLoadGetMapParams(): WMS server error. Image size out of range.</ServiceException>
</ServiceExceptionReport>)";

TEST(AnswerCheck, OnlyPicturesAreTiles) {
  const struct {
    const char* type;
    std::string body;
    std::optional<std::string> says;  // nothing: a tile
  } cases[] = {
      {"image/jpeg", kJpeg, std::nullopt},
      {"image/png", kPng, std::nullopt},
      // The bytes decide, never the type: a picture cut short, an empty body or any other
      // bytes under a picture's type are no tile.
      {"image/jpeg", "", "伺服器回應的內容是空的 (image/jpeg), 不是圖片"},
      {"IMAGE/PNG; charset=binary", "x", "伺服器回應的不是圖片 (image/png)"},
      {"image/jpeg", kCutJpeg, "伺服器回應的圖片不完整 (傳輸中斷, 只收到 " + std::to_string(kCutJpeg.size()) + " 位元組)"},
      {"image/png", kPng.substr(0, 40), "伺服器回應的圖片不完整 (傳輸中斷, 只收到 40 位元組)"},
      {"image/jpeg", kJpeg + "<html>", "伺服器回應的圖片已損壞 (結構錯誤)"},
      {"image/jpeg", "<!DOCTYPE html><html><body>請登入</body></html>", "伺服器回應的是網頁 (text/html), 不是圖片"},
      // No type, or one that says nothing: the bytes decide.
      {"", kJpeg, std::nullopt},
      {"", "tile", "伺服器回應的不是圖片 (未標明類型)"},
      {"application/octet-stream", kPng, std::nullopt},
      {"binary/octet-stream", "tile", "伺服器回應的不是圖片 (binary/octet-stream)"},
      // A picture sent under a wrong type is still a picture.
      {"text/plain", kJpeg, std::nullopt},
      {"application/vnd.ogc.se_xml", kException,
       "服務回報錯誤: msWMSLoadGetMapParams(): WMS server error. Image size out of range."},
      {"text/xml; charset=UTF-8", kException,
       "服務回報錯誤: msWMSLoadGetMapParams(): WMS server error. Image size out of range."},
      {"", kException, "服務回報錯誤: msWMSLoadGetMapParams(): WMS server error. Image size out of range."},
      {"application/xml",
       R"(<ows:ExceptionReport xmlns:ows="http://www.opengis.net/ows/1.1" version="1.1.0"><ows:Exception exceptionCode="TileOutOfRange" locator="TILEROW"><ows:ExceptionText>TileRow is out of range</ows:ExceptionText></ows:Exception></ows:ExceptionReport>)",
       "服務回報錯誤: TileRow is out of range"},
      {"application/vnd.ogc.se_xml", "<ServiceExceptionReport/>", "服務回報錯誤: ServiceExceptionReport"},
      // The service's words as plain text: no markup, no control characters.
      {"text/xml", "<ServiceExceptionReport><ServiceException>&lt;img src=x&gt;壞\x7f了\xC2\x85\n!</ServiceException></ServiceExceptionReport>",
       "服務回報錯誤: 壞 了 !"},
      {"text/html; charset=utf-8", "<!DOCTYPE html><html><body>請登入</body></html>",
       "伺服器回應的是網頁 (text/html), 不是圖片"},
      {"", "\r\n<HTML><body>login</body></HTML>", "伺服器回應的是網頁 (text/html), 不是圖片"},
      {"application/octet-stream", "<html>", "伺服器回應的是網頁 (text/html), 不是圖片"},
      {"text/plain", "Tile not found", "伺服器回應的不是圖片 (text/plain)"},
      {"application/json", "{\"error\":\"no tile\"}", "伺服器回應的不是圖片 (application/json)"},
      {"text/xml", "<tile/>", "伺服器回應的不是圖片 (text/xml)"},
      {"", "<tile/>", "伺服器回應的不是圖片 (未標明類型)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " | " + c.body);
    const auto problem = NotAPictureProblem(c.type, c.body);
    EXPECT_EQ(problem, c.says);
  }
}

TEST(AnswerCheck, AVeryLongExceptionIsCutOnACharacter) {
  const std::string longText(299, 'a');
  const auto problem = NotAPictureProblem(
      "application/vnd.ogc.se_xml", "<ServiceExceptionReport><ServiceException>" + longText + "圖塊錯誤</ServiceException></ServiceExceptionReport>");
  EXPECT_EQ(problem, "服務回報錯誤: " + longText + "...");
  // A character that ends right at the limit is kept whole.
  const std::string shorter(297, 'a');
  EXPECT_EQ(NotAPictureProblem("text/xml", "<ExceptionReport>" + shorter + "圖塊錯誤</ExceptionReport>"),
            "服務回報錯誤: " + shorter + "圖...");
}

// Over the wire: a 200 that is an exception or a page is a failure line, with no file and
// no blank picture in its place; a picture with its type is stored.
TEST(AnswerCheck, AFetchStoresNoExceptionAndNoPage) {
  const struct {
    std::string type, body;
    FetchOutcome outcome;
    const char* line;  // the log line's text before "->"
  } cases[] = {
      {"image/jpeg", kJpeg, FetchOutcome::Saved, nullptr},
      {"application/vnd.ogc.se_xml", kException, FetchOutcome::Failed,
       "服務回報錯誤: msWMSLoadGetMapParams(): WMS server error. Image size out of range."},
      {"text/html", "<html><body>login</body></html>", FetchOutcome::Failed, "伺服器回應的是網頁 (text/html), 不是圖片"},
      {"image/jpeg", "<html><body>login</body></html>", FetchOutcome::Failed, "伺服器回應的是網頁 (text/html), 不是圖片"},
      {"image/jpeg", kCutJpeg, FetchOutcome::Failed, "伺服器回應的圖片不完整 (傳輸中斷, 只收到 149 位元組)"},
  };
  size_t next = 0;
  ScriptedPeer peer([&](PeerConnection& conn) {
    for (;;) {
      if (conn.ReadRequest().empty()) return;
      const auto& c = cases[next++ % std::size(cases)];
      if (!conn.Send("HTTP/1.1 200 OK\r\nContent-Type: " + c.type + "\r\nContent-Length: " +
                     std::to_string(c.body.size()) + "\r\n\r\n" + c.body))
        return;
    }
  });
  TempDir dir;
  THttpClient client;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.type);
    std::vector<std::string> lines;
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/wms?x=" + std::to_string(i);
    const FetchOutcome outcome = FetchTile(client, {{-1, int(i), 0}, url, "key", dir.path(), 1},
                                           WordedAs([&](const std::string& line) { lines.push_back(line); }));
    EXPECT_EQ(outcome, c.outcome);
    const std::string file = TileFileName(dir.path(), int(i), 0);
    if (c.line) {
      EXPECT_EQ(lines, std::vector<std::string>{"Thread1 " + std::string(c.line) + "->key"});
      EXPECT_FALSE(FileExists(file)) << "neither the answer nor a blank picture is a tile";
    } else {
      EXPECT_TRUE(lines.empty());
      EXPECT_EQ(ReadWholeFile(file), c.body);
    }
  }
}

}  // namespace
