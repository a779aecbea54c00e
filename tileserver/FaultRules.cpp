/*
 * Parses a rules text into an ordered list of FaultRule, one per line that is not blank or a
 * comment, and picks the rule that decides a key's answer. Each line is split into words. The
 * first word is a key pattern ("*", a key prefix, or a key ending in $ for an exact match),
 * checked with ParseQuadKey. The other words are actions, checked for duplicates, ranges and
 * combinations, and any problem is thrown as a RulesError naming the line. Match tries rules in
 * order. Under a mutex it counts requests per rule line and key for rules limited with first=, so
 * a rule past its limit lets later rules answer.
 */
#include "FaultRules.h"

#include "QuadKey.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quorvane {

namespace tileserver {

RulesError::RulesError(int line, const std::string& what)
    : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}

bool FaultRule::Matches(std::string_view key) const {
  if (AnyKey) return true;
  return Exact ? key == Pattern : key.starts_with(Pattern);
}

namespace {

// Splits only on spaces and tabs, and runs of blanks give no empty words. The words are views into
// line.
std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// from_chars plus the end check rejects empty text, trailing characters such as "10ms", and
// overflow. Each of these, and a value outside lo to hi, throws with the offending text.
int ParseNumber(std::string_view text, int lo, int hi, int line, std::string_view what) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi)
    throw RulesError(line, std::string(what) + " must be a number from " + std::to_string(lo) +
                               " to " + std::to_string(hi) + ", not '" + std::string(text) + "'");
  return value;
}

// Parse passes only non-empty word lists, so words[0] always exists.
FaultRule ParseRule(const std::vector<std::string_view>& words, int line) {
  FaultRule rule;
  rule.Line = line;
  std::string_view pattern = words[0];
  if (pattern == "*") {
    rule.AnyKey = true;
  } else {
    // The $ is removed before the key check, so "abc$" is checked as "abc".
    if (pattern.ends_with('$')) {
      rule.Exact = true;
      pattern.remove_suffix(1);
    }
    // Patterns are keys themselves, so a typo cannot silently match nothing.
    if (!ParseQuadKey(pattern))
      throw RulesError(line, "'" + std::string(words[0]) +
                                 "' is not a key pattern (\"*\", a key, or a key ending in $)");
    rule.Pattern = std::string(pattern);
  }
  if (words.size() < 2) throw RulesError(line, "a rule needs at least one action");

  bool haveDelay = false, haveAnswer = false;
  // A rule has at most one answer, so empty, close and status= exclude one another.
  auto setAnswer = [&](FaultRule::Reply answer, std::string_view word) {
    if (haveAnswer) throw RulesError(line, "more than one answer ('" + std::string(word) + "')");
    haveAnswer = true;
    rule.Answer = answer;
  };
  for (size_t i = 1; i < words.size(); ++i) {
    std::string_view word = words[i];
    size_t eq = word.find('=');
    std::string_view name = word.substr(0, eq);
    // Without '=' the value is empty, and a bare "delay" or "status" falls through to the
    // unknown-action error.
    std::string_view value = eq == std::string_view::npos ? std::string_view() : word.substr(eq + 1);
    if (eq == std::string_view::npos && (word == "empty" || word == "close")) {
      setAnswer(word == "empty" ? FaultRule::Reply::Empty : FaultRule::Reply::Close, word);
    } else if (name == "delay" && eq != std::string_view::npos) {
      if (haveDelay) throw RulesError(line, "delay given twice");
      haveDelay = true;
      rule.DelayMs = ParseNumber(value, 0, 600000, line, "delay");
    } else if (name == "status" && eq != std::string_view::npos) {
      setAnswer(FaultRule::Reply::Status, word);
      rule.Status = ParseNumber(value, 200, 599, line, "status");
    } else if (name == "location" && eq != std::string_view::npos) {
      if (value.empty() || !rule.Location.empty())
        throw RulesError(line, "location needs exactly one URL");
      rule.Location = std::string(value);
    } else if ((name == "retry-after" || name == "retry-after-date") &&
               eq != std::string_view::npos) {
      if (rule.RetryAfterSeconds >= 0) throw RulesError(line, "retry-after given twice");
      // Both spellings share one slot, so giving both counts as "given twice". The error message
      // names the spelling that was used.
      rule.RetryAfterSeconds = ParseNumber(value, 0, 86400, line, std::string(name));
      rule.RetryAfterAsDate = name == "retry-after-date";
    } else if (name == "first" && eq != std::string_view::npos) {
      // FirstRequests starts at 0 and parses to at least 1, so any value above 0 means it was
      // already given.
      if (rule.FirstRequests > 0) throw RulesError(line, "first given twice");
      rule.FirstRequests = ParseNumber(value, 1, 1000000, line, "first");
    } else if (name == "reason" && eq != std::string_view::npos) {
      throw RulesError(line, "reason= is not supported: the HTTP library always sends the "
                             "standard reason phrase");
    } else {
      throw RulesError(line, "unknown action '" + std::string(word) + "'");
    }
  }
  // Checked after the loop, so the order of actions does not matter. "location=/x status=302"
  // passes, while "status=404 location=/x" fails because 404 / 100 is 4.
  if (!rule.Location.empty() &&
      (rule.Answer != FaultRule::Reply::Status || rule.Status / 100 != 3))
    throw RulesError(line, "location needs a 3xx status");
  if (rule.RetryAfterSeconds >= 0 && rule.Answer != FaultRule::Reply::Status)
    throw RulesError(line, "retry-after needs a status");
  return rule;
}

}  // namespace

FaultRules FaultRules::Parse(std::string_view text) {
  FaultRules result;
  int lineNumber = 0;
  // Every line is numbered, blanks and comments included, so errors point at the right line. A
  // last line without a newline is still parsed.
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++lineNumber;
    // Lines ending in CRLF are read like LF lines.
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto words = SplitWords(line);
    // A comment is any line whose first word starts with '#'.
    if (words.empty() || words[0].starts_with('#')) continue;
    result.rules_.push_back(ParseRule(words, lineNumber));
  }
  return result;
}

FaultRules FaultRules::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open rules file " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str());
}

// The returned pointer points into rules_, and only the counts change here.
const FaultRule* FaultRules::Match(std::string_view key) {
  for (const auto& rule : rules_) {
    if (!rule.Matches(key)) continue;
    if (rule.FirstRequests > 0) {
      std::lock_guard<std::mutex> lock(counts_->Mutex);
      int& seen = counts_->ByRuleAndKey[std::to_string(rule.Line) + ":" + std::string(key)];
      // Past its first requests the rule steps aside for the ones below it.
      if (seen >= rule.FirstRequests) continue;
      // Counted only when this rule is chosen. With first=2, the first two requests for a key get
      // this rule, and the third goes on to the rules below it.
      ++seen;
    }
    return &rule;
  }
  return nullptr;
}

}  // namespace tileserver

}  // namespace quorvane
