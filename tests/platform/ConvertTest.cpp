/*
 * Checks the platform's text conversions: byte sizes in units, integer parsing with hexadecimal
 * prefixes, general-format float text and reading a leading float. Each table-driven test feeds
 * fixed inputs through one function. The locale tests switch the C or Qt locale and put it back
 * before asserting, so a failure never leaves later tests in a foreign locale.
 */
#include "TempDir.h"
#include "platform/Convert.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

using namespace quorvane;

namespace {

TEST(SizeText, ReadsAsUsersExpect) {
  // Below 1024 a size is whole bytes; above, one decimal, with two for GB. Example: 25600000 /
  // 1048576 = 24.41, so "24.4 MB"; 1610612736 is exactly 1.5 GiB, so "1.50 GB".
  const struct {
    long long bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {20 * 1024, "20.0 KB"},
      {25600000, "24.4 MB"},
      {1048576, "1.0 MB"},
      {1048576LL * 1024 * 3 / 2, "1.50 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

// The C library writes numbers as the locale says (Qt sets the user's locale at start): in a
// locale with a decimal comma a size still reads with ".". The locale is made for the test.
TEST(SizeText, KeepsThePointInALocaleWithADecimalComma) {
  TempDir dir;
  // Compiles the German locale into the temporary folder; where localedef is missing or fails, the
  // test is skipped rather than failed.
  const std::string make = "localedef -i de_DE -f UTF-8 '" + dir.file("de_DE.UTF-8") + "' 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "localedef cannot make de_DE here";
  const char* const oldPath = std::getenv("LOCPATH");
  const std::string keptPath = oldPath ? oldPath : "";
  // Copied into a std::string because the C library may overwrite the string setlocale returns on
  // its next call.
  const std::string keptNumeric = std::setlocale(LC_NUMERIC, nullptr);
  // LOCPATH makes the C library look up "de_DE.UTF-8" in the folder just built.
  setenv("LOCPATH", dir.path().c_str(), 1);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  char raw[16];
  // Printing 1.5 in the same locale shows whether it really writes a decimal comma; the result is
  // checked only after the locale is restored.
  std::snprintf(raw, sizeof raw, "%.1f", 1.5);
  const std::string comma = raw;
  // All three sizes are taken while the comma locale is active: 1536 bytes is 1.5 KB, 1610612736
  // is 1.5 GB.
  const std::string kb = SizeText(1536), mb = SizeText(25600000), gb = SizeText(1610612736);
  std::setlocale(LC_NUMERIC, keptNumeric.c_str());
  if (oldPath) setenv("LOCPATH", keptPath.c_str(), 1);
  else unsetenv("LOCPATH");
  ASSERT_EQ(comma, "1,5") << "the locale has no decimal comma";
  EXPECT_EQ(kb, "1.5 KB");
  EXPECT_EQ(mb, "24.4 MB");
  EXPECT_EQ(gb, "1.50 GB");
}

TEST(StrToInt, Accepts) {
  const struct {
    const char* text;
    // Hexadecimal values wrap into 32 bits as two's complement: $FFFFFFFF gives -1 and 0x80000000
    // gives the int32 minimum, while decimal text must stay within the exact int32 bounds.
    int32_t value;
  } cases[] = {
      {"0", 0},           {"42", 42},          {"  7", 7},          {"+5", 5},
      {"-12", -12},       {"0x10", 16},        {"0X1f", 31},        {"$10", 16},
      {"x10", 16},        {"X10", 16},         {"-$10", -16},       {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int32_t>::min()},        {"$FFFFFFFF", -1},
      {"0x80000000", std::numeric_limits<int32_t>::min()},         {"007", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
}

TEST(StrToInt, RejectsWithTheExactMessage) {
  // Only leading spaces are skipped, so "\t5" fails; a prefix without digits, any trailing
  // character, decimal overflow and hexadecimal beyond 32 bits ($100000000) all fail.
  const char* cases[] = {"", " ", "abc", "12a", "7 ", "1.5", "--1", "+-1", "0x", "$",
                         "2147483648", "-2147483649", "$100000000", "\t5", "1e3"};
  for (const char* text : cases) {
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

// The fallback is used only when conversion fails; "0x10" still converts to 16.
TEST(StrToInt, DefaultForAnythingThatDoesNotConvert) {
  EXPECT_EQ(StrToIntDef("abc", 13), 13);
  EXPECT_EQ(StrToIntDef("", 13), 13);
  EXPECT_EQ(StrToIntDef("0x10", 13), 16);
}

TEST(FloatToStr, GeneralFormat) {
  const struct {
    long double value;
    // Plain digits are used for decimal exponents from -5 to 14, exponent form with "E" outside
    // that range, at most 15 significant digits, and INF, -INF and NAN for the special values.
    const char* text;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {-1.5L, "-1.5"},
      {121.46484375L, "121.46484375"},
      {-85.0511287798066, "-85.0511287798066"},
      {double(1) / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {0.1, "0.1"},
      {0.00001, "0.00001"},
      {0.0000099999, "9.9999E-6"},
      {2.77777780866018e-6, "2.77777780866018E-6"},
      {3.5e-15, "3.5E-15"},
      {1e15, "1E15"},
      {999999999999999.0, "999999999999999"},
      {123456789012345678.0, "1.23456789012346E17"},
      {-2.5e-7, "-2.5E-7"},
      {9.9999999999999999e4, "100000"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::nan(""), "NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value, '.'), c.text) << double(c.value);
}

TEST(FloatToStr, UsesTheGivenSeparator) {
  EXPECT_EQ(FloatToStr(121.5L, ','), "121,5");
  EXPECT_EQ(FloatToStr(2.5e-7L, ','), "2,5E-7");
}

// The number is read with '.' whatever the locale, and the count of characters used includes
// leading whitespace: "  -25.25" is 8. An incomplete exponent stops before the 'e', "0x10" reads
// only the "0", and inf or nan read nothing.
TEST(StrToFloatC, ReadsTheLeadingNumberWithADot) {
  const struct {
    const char* text;
    double value;
    size_t consumed;
  } cases[] = {
      {"121.5", 121.5, 5}, {"  -25.25xyz", -25.25, 8}, {"1e3", 1000, 3}, {"abc", 0, 0},
      {"", 0, 0},          {"+.5", 0.5, 3},           {"121,5", 121, 3},
      {"5.", 5, 2},        {"1e", 1, 1},              {"2E-2x", 0.02, 4},
      {"0x10", 0, 1},      {"inf", 0, 0},             {"-nan", 0, 0},
      {".", 0, 0},         {"-", 0, 0},               {"\t7", 7, 2},
  };
  for (const auto& c : cases) {
    // Preset to 99 so a zero count shows the function really wrote it.
    size_t used = 99;
    EXPECT_EQ(StrToFloatC(c.text, &used), c.value) << c.text;
    EXPECT_EQ(used, c.consumed) << c.text;
  }
}

TEST(FloatToStr, DefaultSeparatorIsTheLocales) {
  const QLocale saved;
  // With no separator given, FloatToStr takes it from Qt's default locale, which is restored
  // before the expectations run.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const std::string german = FloatToStr(121.5L);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const std::string english = FloatToStr(121.5L);
  QLocale::setDefault(saved);
  EXPECT_EQ(german, "121,5");
  EXPECT_EQ(english, "121.5");
}

}  // namespace
