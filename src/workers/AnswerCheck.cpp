#include "workers/AnswerCheck.h"

#include "capabilities/XmlTree.h"
#include "platform/Convert.h"
#include "platform/PlainText.h"
#include "tiles/WholePicture.h"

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
  // What the bytes are decides, never the label: a proxy that cuts the body or a portal's
  // page keeps the type of the picture asked for.
  switch (WholePictureFault(body)) {
    case PictureFault::None: return std::nullopt;
    case PictureFault::Cut: return "伺服器回應的圖片不完整 (傳輸中斷, 只收到 " + std::to_string(body.size()) + " 位元組)";
    case PictureFault::Broken: return "伺服器回應的圖片已損壞 (結構錯誤)";
    case PictureFault::Empty:
      return "伺服器回應的內容是空的 (" + (type.empty() ? std::string("未標明類型") : type) + "), 不是圖片";
    case PictureFault::NotAPicture: break;
  }
  if (auto markup = MarkupProblem(type, body)) return markup;
  return "伺服器回應的不是圖片 (" + (type.empty() ? std::string("未標明類型") : type) + ")";
}

}  // namespace quorvane
