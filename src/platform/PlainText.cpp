/*
 * Turns foreign text into plain text of bounded length by working on code points: CodePoints
 * decodes UTF-8 through Qt, and Finished strips tags, maps control characters and no-break spaces
 * to spaces, collapses blanks, cuts to the limit and encodes back to UTF-8. The HTML path strips
 * tags before it decodes entities, and Finished strips tags once more, so "&lt;b&gt;" becomes
 * "<b>" and is then removed.
 */
#include "platform/PlainText.h"

#include <QList>
#include <QString>

#include <vector>

namespace quorvane {

namespace {

std::vector<char32_t> CodePoints(std::string_view text) {
  std::vector<char32_t> out;
  for (const char32_t c : QString::fromUtf8(text.data(), qsizetype(text.size())).toUcs4()) out.push_back(c);
  return out;
}

bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

bool StartsTag(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == '!' || c == '?';
}

// Tags and every "<" left out; nothing is turned into a space yet, so a control character
// can never hide a tag ("<" NUL "img" is a "<" and a space, then "img").
std::vector<char32_t> WithoutTags(const std::vector<char32_t>& in) {
  std::vector<char32_t> out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '<') {
      out.push_back(in[i]);
      continue;
    }
    // Only a "<" followed by a tag starter skips ahead to the ">", which the loop's ++i then
    // passes; any other "<" is dropped alone, and an unclosed tag swallows the rest.
    if (i + 1 < in.size() && StartsTag(in[i + 1]))
      while (i < in.size() && in[i] != '>') ++i;
  }
  return out;
}

std::string Utf8(const std::vector<char32_t>& points) {
  return QString::fromUcs4(points.data(), qsizetype(points.size())).toStdString();
}

// The entities an attribution uses, and numeric ones.
std::vector<char32_t> Decoded(const std::vector<char32_t>& in) {
  static const struct {
    const char* name;
    char32_t c;
  } kNamed[] = {{"amp", '&'},     {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
                {"nbsp", 0xA0},   {"copy", 0xA9},    {"reg", 0xAE},     {"trade", 0x2122}, {"mdash", 0x2014},
                {"ndash", 0x2013}, {"middot", 0xB7}, {"hellip", 0x2026}};
  std::vector<char32_t> out;
  for (size_t i = 0; i < in.size(); ++i) {
    size_t end = i + 1;
    while (end < in.size() && end - i <= 10 && in[end] != ';' && in[end] != '&') ++end;
    if (in[i] != '&' || end >= in.size() || in[end] != ';') {
      out.push_back(in[i]);
      continue;
    }
    std::string name;
    for (size_t k = i + 1; k < end; ++k) name += in[k] < 0x80 ? char(in[k]) : '?';
    char32_t c = 0;
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string digits = name.substr(hex ? 2 : 1);
      if (!digits.empty() && digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos)
        c = char32_t(std::stoul(digits, nullptr, hex ? 16 : 10));
      if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
      // A numeric reference without valid digits also reaches this point with c still 0, so
      // "&#zz;" becomes U+FFFD instead of staying as text.
      if (c == 0) c = 0xFFFD;
    } else {
      for (const auto& n : kNamed)
        if (name == n.name) c = n.c;
    }
    // An unknown name keeps the "&" as text, and the characters after it are copied on later
    // rounds.
    if (c == 0) {
      out.push_back(in[i]);
      continue;
    }
    out.push_back(c);
    i = end;
  }
  return out;
}

std::string Finished(const std::vector<char32_t>& in, size_t limit) {
  std::vector<char32_t> out;
  out.reserve(in.size());
  for (char32_t c : WithoutTags(in)) {
    if (IsControl(c) || c == 0xA0) c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.size() > limit) {
    // Room is kept for the ellipsis: with limit 5, "abcdefg" keeps "abcd" and then adds "…". A
    // limit of 0 gives an empty string.
    out.resize(limit > 0 ? limit - 1 : 0);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (limit > 0) out.push_back(0x2026);
  }
  return Utf8(out);
}

}  // namespace

std::string PlainText(std::string_view text, size_t limit) { return Finished(CodePoints(text), limit); }

std::string PlainTextOfHtml(std::string_view html, size_t limit) {
  return Finished(Decoded(WithoutTags(CodePoints(html))), limit);
}

std::string HtmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      // This works byte by byte, which is enough because UTF-8 multi-byte sequences never contain
      // these ASCII bytes.
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace quorvane
