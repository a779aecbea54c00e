// Texts other parties wrote, kept as plain text and escaped where they reach HTML.
#include "platform/PlainText.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

TEST(PlainText, MarkupAndControlCharactersNeverSurvive) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"© 測試測繪中心", "© 測試測繪中心"},
      {"<img src=x onerror=alert(1)>測試", "測試"},
      {"<a href=\"https://x.test/\">地圖</a> 資料", "地圖 資料"},
      {"<script>alert(1)</script>", "alert(1)"},
      {"<!-- c --><?pi?>a", "a"},
      {"a <img src=x onerror=alert(1)", "a"},  // a tag without its end takes the rest
      {"a < b > c", "a b > c"},               // a "<" that starts no tag goes too
      {"<<img>script>x", "script>x"},         // what is left never joins into a tag
      {std::string("<\0img src=x>", 12), "img src=x>"},
      {std::string("a\0b", 3), "a b"},
      {"a\vb\tc\r\nd\x7f" "e", "a b c d e"},
      {"a\xC2\x85" "b\xC2\x9F" "c", "a b c"},           // C1: NEL, APC
      {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a b c"},   // line and paragraph separators
      {"  a \n\n  b  ", "a b"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},  // no UTF-8: U+FFFD
      {"&lt;img src=x&gt; &amp;", "&lt;img src=x&gt; &amp;"},  // entities are text here
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(PlainText(c.in), c.out);
    EXPECT_EQ(PlainText(c.out), c.out) << "the same once more";
  }
}

TEST(PlainText, ALongTextEndsInAnEllipsisAtTheLimit) {
  const struct {
    std::string in;
    size_t limit;
    std::string out;
  } cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcde…"},
      {"測試測繪中心資料", 4, "測試測…"},  // characters, not bytes
      {"ab    cdefgh", 4, "ab…"},
      {std::string(100000, 'x'), kPlainTextLimit, std::string(kPlainTextLimit - 1, 'x') + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.substr(0, 20));
    EXPECT_EQ(PlainText(c.in, c.limit), c.out);
    EXPECT_EQ(PlainText(c.out, c.limit), c.out);
  }
}

TEST(PlainText, AnHtmlFragmentHasItsEntitiesDecodedOnce) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"<a href=\"https://x.test/\">&copy; 地圖資料</a>", "© 地圖資料"},
      {"A &amp; B &#169; &#xA9; &mdash; &nbsp;C", "A & B © © — C"},
      {"&lt;img src=x onerror=alert(1)&gt;測試", "測試"},  // decoded markup is markup
      {"&amp;lt;b&amp;gt;", "&lt;b&gt;"},                  // decoded once only
      {"a&#0;b&#11;c&#x85;d&#x2028;e", "a\xEF\xBF\xBD" "b c d e"},
      {"&#99999999; &unknown; & a;", "\xEF\xBF\xBD &unknown; & a;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(PlainTextOfHtml(c.in), c.out);
    EXPECT_EQ(PlainText(c.out), c.out);
  }
}

TEST(PlainText, HtmlEscapedIsTextForAPage) {
  EXPECT_EQ(HtmlEscaped("© A & B <i> \"q\""), "© A &amp; B &lt;i&gt; \"q\"");
  EXPECT_EQ(HtmlEscaped("&lt;"), "&amp;lt;");
}

}  // namespace
