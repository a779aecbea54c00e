#include "workers/AnswerCheck.h"

#include "capabilities/XmlTree.h"
#include "platform/Convert.h"
#include "platform/PlainText.h"

#include <algorithm>
#include <cctype>

namespace quorvane {

namespace {

// Enough of an exception's text for one log line.
constexpr size_t kMaxExceptionText = 300;

// The media type without its parameters ("text/xml; charset=UTF-8" -> "text/xml").
std::string MediaType(const std::string& contentType) {
  std::string type = AsciiLower(contentType.substr(0, contentType.find(';')));
  const size_t first = type.find_first_not_of(" \t"), last = type.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : type.substr(first, last - first + 1);
}

bool StartsWith(const std::string& body, const std::string& magic) { return body.compare(0, magic.size(), magic) == 0; }

bool LooksLikePicture(const std::string& body) {
  return StartsWith(body, "\xFF\xD8\xFF") || StartsWith(body, "\x89PNG\r\n\x1A\n") || StartsWith(body, "GIF8") ||
         (StartsWith(body, "RIFF") && body.compare(8, 4, "WEBP") == 0) || StartsWith(body, std::string("II*\0", 4)) ||
         StartsWith(body, std::string("MM\0*", 4));
}

std::optional<std::string> MarkupProblem(const std::string& type, const std::string& body) {
  const size_t first = body.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  const std::string start = AsciiLower(body.substr(first == std::string::npos ? 0 : first, 64));
  if (type == "text/html" || StartsWith(start, "<!doctype html") || StartsWith(start, "<html"))
    return "伺服器回應的是網頁 (text/html), 不是圖片";
  const Result<XmlNode> xml = ParseXml(body);
  if (xml && (xml->Name == "ServiceExceptionReport" || xml->Name == "ExceptionReport")) {
    // The service's words as plain text (markup and control characters out), then cut.
    std::string text = PlainText(xml->AllText(), kMaxExceptionText + 1);
    if (text.size() > kMaxExceptionText) {
      // Cut before a character, never inside one: back to the first byte of the character at the cut.
      size_t cut = kMaxExceptionText;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      text = text.substr(0, cut) + "...";
    }
    return "服務回報錯誤: " + (text.empty() ? xml->Name : text);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> NotAPictureProblem(const std::string& contentType, const std::string& body) {
  const std::string type = MediaType(contentType);
  if (type.rfind("image/", 0) == 0) return std::nullopt;
  if (LooksLikePicture(body)) return std::nullopt;
  if (auto markup = MarkupProblem(type, body)) return markup;
  // No type, or one that says nothing (a server that sends every file as bytes): what the
  // body holds is all there is to go by, and the repair judges the picture itself.
  if (type.empty() || type == "application/octet-stream" || type == "binary/octet-stream") {
    const size_t first = body.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || body[first] != '<') return std::nullopt;
  }
  return "伺服器回應的不是圖片 (" + (type.empty() ? std::string("未標明類型") : type) + ")";
}

}  // namespace quorvane
