#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

// Texts that other parties wrote (a service's attribution, titles, messages; a list or
// project file of an older version) are kept and shown as plain text, never as markup.

// The longest plain text kept, in characters; a longer one ends in "…".
inline constexpr size_t kPlainTextLimit = 500;

// text as plain text: tags ("<" and a letter, "/", "!" or "?" up to the next ">", or to the
// end) and every other "<" removed; control characters (C0 with NUL and tabs and line ends,
// DEL, C1, the line and paragraph separators) turned into spaces; runs of blanks one space,
// none at the ends; bytes that are no UTF-8 turned into U+FFFD; at most limit characters.
// Entities stay as they are (an XML reader has decoded them already, and a text decoded
// once is never decoded again). PlainText(PlainText(t)) == PlainText(t).
std::string PlainText(std::string_view text, size_t limit = kPlainTextLimit);

// An HTML fragment (a TileJSON attribution) as plain text: tags removed, then its entities
// (named ones of attributions, and numeric ones) decoded once, then PlainText.
std::string PlainTextOfHtml(std::string_view html, size_t limit = kPlainTextLimit);

// text as HTML (or XML) text content: & < > as references. Quotes stay: a text of ours is
// never put into an attribute.
std::string HtmlEscaped(std::string_view text);

}  // namespace quorvane
