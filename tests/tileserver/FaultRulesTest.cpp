/*
 * Checks parsing of fault-rule text and matching of tile keys against the rules. Each rule line
 * holds a key pattern, which is a prefix, an exact key ending in "$", or "*" for any key, followed
 * by words such as status, location, empty, close, delay, retry-after and first. Comment and blank
 * lines are skipped but still counted when rules and errors are given line numbers. Match tries
 * the rules in file order and the first one that fits wins. A rule with first=N fits each key only
 * on its first N requests and then lets later rules answer.
 */
#include "FaultRules.h"

#include <gtest/gtest.h>

using namespace quorvane;

using tileserver::FaultRule;
using tileserver::FaultRules;
using tileserver::RulesError;
using Answer = FaultRule::Reply;

TEST(TileServerRules, ParsesEveryKindOfRule) {
  const FaultRules rules = FaultRules::Parse(
      "# comment\n"
      "\n"
      "tqs$ status=403\r\n"
      "  tr\tstatus=302   location=http://127.0.0.1:1/x?a=b\n"
      "tt empty delay=250\n"
      "tq close\n"
      "   # indented comment\n"
      "* delay=10\n");
  const auto& r = rules.rules();
  ASSERT_EQ(r.size(), 5u);

  EXPECT_EQ(r[0].Line, 3);
  EXPECT_EQ(r[0].Pattern, "tqs");
  EXPECT_TRUE(r[0].Exact);
  EXPECT_EQ(r[0].Answer, Answer::Status);
  EXPECT_EQ(r[0].Status, 403);
  // A rule with no delay word gets a delay of 0.
  EXPECT_EQ(r[0].DelayMs, 0);

  EXPECT_EQ(r[1].Line, 4);
  EXPECT_FALSE(r[1].Exact);
  EXPECT_EQ(r[1].Status, 302);
  EXPECT_EQ(r[1].Location, "http://127.0.0.1:1/x?a=b");

  EXPECT_EQ(r[2].Answer, Answer::Empty);
  EXPECT_EQ(r[2].DelayMs, 250);  // order of words does not matter

  EXPECT_EQ(r[3].Answer, Answer::Close);

  EXPECT_EQ(r[4].Line, 8);
  EXPECT_TRUE(r[4].AnyKey);
  // A rule with only a delay and no answer word gets Answer::Normal.
  EXPECT_EQ(r[4].Answer, Answer::Normal);
  EXPECT_EQ(r[4].DelayMs, 10);
}

TEST(TileServerRules, FirstMatchingRuleWins) {
  FaultRules rules = FaultRules::Parse(
      "tqs$ status=403\n"   // line 1
      "tqs status=500\n"    // line 2
      "tq close\n"          // line 3
      "t$ delay=5\n"        // line 4
      "* status=404\n"      // line 5
      "tr status=410\n");   // line 6: shadowed by "*"
  const struct {
    const char* key;
    int line;
  } cases[] = {{"tqs", 1}, {"tqsr", 2}, {"tqsss", 2}, {"tq", 3}, {"tqr", 3},
               {"t", 4},   {"tt", 5},   {"tr", 5},    {"trq", 5}};
  for (const auto& c : cases) {
    const FaultRule* rule = rules.Match(c.key);
    ASSERT_NE(rule, nullptr) << c.key;
    EXPECT_EQ(rule->Line, c.line) << c.key;
  }
}

TEST(TileServerRules, KeysMatchingNoRuleAreLeftAlone) {
  // With no "*" rule, a key that neither equals "tqs" nor starts with "tr" gets nullptr. "tq" and
  // "t" are shorter than the patterns, so they do not fit.
  FaultRules rules = FaultRules::Parse("tqs$ status=403\ntr close\n");
  for (const char* key : {"t", "tq", "tqsq", "ts", "tsr", "ttr"})
    EXPECT_EQ(rules.Match(key), nullptr) << key;
  EXPECT_EQ(FaultRules::Parse("# only a comment\n\n").Match("tq"), nullptr);
}

TEST(TileServerRules, BadLinesNameTheirLine) {
  const struct {
    const char* text;
    int line;
    const char* mentions;
  } cases[] = {
      {"tq status=403\n\nbogus status=500\n", 3, "bogus"},
      {"tq\n", 1, "action"},
      {"tQ close\n", 1, "tQ"},
      {"ta$ close\n", 1, "ta$"},
      {"# c\ntq status=abc\n", 2, "status"},
      {"tq status=99\n", 1, "status"},
      {"tq status=600\n", 1, "status"},
      {"tq delay=-5\n", 1, "delay"},
      {"tq delay=5 delay=6\n", 1, "delay"},
      {"tq status=403 empty\n", 1, "more than one answer"},
      {"tq empty close\n", 1, "more than one answer"},
      {"tq location=http://x\n", 1, "3xx"},
      {"tq status=404 location=http://x\n", 1, "3xx"},
      {"tq frobnicate\n", 1, "frobnicate"},
      {"tq status=404 reason=Nicht_Gefunden\n", 1, "reason"},
      {"tq retry-after=5\n", 1, "retry-after needs a status"},
      {"tq status=429 retry-after=5 retry-after-date=5\n", 1, "retry-after"},
      {"tq status=429 retry-after=soon\n", 1, "retry-after"},
      {"tq status=429 first=0\n", 1, "first"},
      {"tq status=429 first=1 first=2\n", 1, "first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      FaultRules::Parse(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const RulesError& e) {
      EXPECT_EQ(e.line(), c.line);
      EXPECT_NE(std::string(e.what()).find("line " + std::to_string(c.line)), std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
  }
}

TEST(TileServerRules, ARuleForTheFirstRequestsStepsAsideForEachKeyOnItsOwn) {
  FaultRules rules = FaultRules::Parse(
      "tq first=2 status=429 retry-after-date=3\n"  // line 1
      "* status=500\n");                             // line 2
  // retry-after-date keeps the number of seconds and only marks that it is sent as a date.
  EXPECT_EQ(rules.rules()[0].RetryAfterSeconds, 3);
  EXPECT_TRUE(rules.rules()[0].RetryAfterAsDate);
  const struct {
    const char* key;
    int line;
  } asked[] = {{"tq", 1}, {"tqr", 1}, {"tq", 1}, {"tq", 2}, {"tqr", 1}, {"tqr", 2}, {"tq", 2}, {"tt", 2}};
  for (const auto& a : asked) {
    const FaultRule* rule = rules.Match(a.key);
    ASSERT_NE(rule, nullptr) << a.key;
    EXPECT_EQ(rule->Line, a.line) << a.key;
  }
  // With first=1, the very first request still gets the rule.
  EXPECT_EQ(FaultRules::Parse("tq first=1 status=503\n").Match("tq")->Status, 503);
}
