/*
 * Converts between text and numbers in fixed forms that do not follow the user's locale: 32-bit
 * whole numbers with decimal or hexadecimal prefixes, floats written in a general 15-digit form
 * and read as plain decimals, and byte sizes for display. Float writing and reading both use one
 * shared "C" locale_t, so a decimal comma set elsewhere changes neither of them.
 * LocaleDecimalSeparator asks Qt's current locale only for the separator the user sees.
 */
#include "platform/Convert.h"

#include "platform/Errors.h"

#include <QLocale>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace quorvane {

namespace {

bool IsHexDigit(char c, unsigned& v) {
  if (c >= '0' && c <= '9') v = unsigned(c - '0');
  else if (c >= 'a' && c <= 'f') v = unsigned(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') v = unsigned(c - 'A' + 10);
  else return false;
  return true;
}

// Only leading spaces are skipped, so any trailing character fails. A prefix with no digits after
// it fails too.
bool TryStrToInt(const std::string& s, int32_t& out) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= s.size()) return false;
  uint64_t value = 0;
  for (; i < s.size(); ++i) {
    unsigned d;
    if (hex) {
      if (!IsHexDigit(s[i], d)) return false;
      value = value * 16 + d;
      if (value > 0xFFFFFFFFull) return false;
    } else {
      if (s[i] < '0' || s[i] > '9') return false;
      value = value * 10 + unsigned(s[i] - '0');
      // The check after each digit keeps value far below 64-bit overflow. The limit allows
      // 2147483648 so that "-2147483648" fits, while the unsigned form is refused below.
      if (value > 0x80000000ull) return false;
    }
  }
  if (hex) {
    uint32_t bits = uint32_t(value);
    // Hexadecimal is negated modulo 2^32: "$FFFFFFFF" and "-$1" both give -1.
    if (negative) bits = 0u - bits;
    out = int32_t(bits);
    return true;
  }
  if (!negative && value > 0x7FFFFFFFull) return false;
  out = negative ? int32_t(-int64_t(value)) : int32_t(value);
  return true;
}

// Made once on the first call and shared by every thread.
locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
  return loc;
}

}  // namespace

int32_t StrToInt(const std::string& text) {
  int32_t v;
  if (!TryStrToInt(text, v)) throw EConvertError("'" + text + "' is not a valid integer value");
  return v;
}

int32_t StrToIntDef(const std::string& text, int32_t fallback) {
  int32_t v;
  return TryStrToInt(text, v) ? v : fallback;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string SizeText(long long bytes) {
  char b[64];
  // For example, 25600000 bytes is at least 1024*1024 and below 1024^3, so it gives "24.4 MB".
  if (bytes < 1024) std::snprintf(b, sizeof b, "%lld B", bytes);
  else if (bytes < 1024LL * 1024) std::snprintf(b, sizeof b, "%.1f KB", bytes / 1024.0);
  else if (bytes < 1024LL * 1024 * 1024) std::snprintf(b, sizeof b, "%.1f MB", bytes / 1048576.0);
  else std::snprintf(b, sizeof b, "%.2f GB", bytes / 1073741824.0);
  // The C library may follow a locale with a decimal comma; the program shows ".".
  std::string s = b;
  std::replace(s.begin(), s.end(), ',', '.');
  return s;
}

char LocaleDecimalSeparator() {
  const QString dp = QLocale().decimalPoint();
  // A separator of several characters, or one outside ASCII, falls back to ".".
  return dp.size() == 1 && dp[0].unicode() < 0x80 ? char(dp[0].unicode()) : '.';
}

std::string FloatToStr(long double value, char sep) {
  if (sep == 0) sep = LocaleDecimalSeparator();
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";

  // 15 significant digits, then read back digits and decimal exponent.
  char buf[64];
  const locale_t previous = uselocale(CLocale());  // this thread only
  // "%.14Le" gives one digit, a point, 14 digits and an exponent: 15 significant digits, for
  // example "1.00000000000000e-01" for 0.1.
  snprintf(buf, sizeof buf, "%.14Le", value);
  uselocale(previous);
  std::string s(buf);
  const bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  const size_t e = s.find('e');
  const int exponent = std::atoi(s.c_str() + e + 1);
  // The leading digit joined with the ones after the point; trailing zeros are then dropped, so
  // 0.1 leaves "1" with exponent -1.
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  if (exponent < -5 || exponent >= 15) {
    out += digits[0];
    if (digits.size() > 1) out += sep + digits.substr(1);
    out += 'E';
    out += std::to_string(exponent);
    return out;
  }
  // Zeros fill the places before the first digit: "1" with exponent -1 gives "0.1", and with
  // exponent -3 it gives "0.001".
  if (exponent < 0) {
    out += '0';
    out += sep;
    out += std::string(size_t(-exponent - 1), '0') + digits;
    return out;
  }
  const size_t intDigits = size_t(exponent) + 1;
  // 1200 gives digits "12" with exponent 3, so 4 integer places and "1200"; 3.25 gives "325" with
  // exponent 0, so "3" then the separator and "25".
  if (digits.size() <= intDigits) return out + digits + std::string(intDigits - digits.size(), '0');
  return out + digits.substr(0, intDigits) + sep + digits.substr(intDigits);
}

double StrToFloatC(const std::string& text, size_t* consumed) {
  // Only [blanks][sign](digits[.digits] | .digits)[(e|E)[sign]digits]: strtod's hexadecimal,
  // "inf" and "nan" forms would let a NaN past every range check of a coordinate.
  const auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  const size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool any = false;
  while (digit(i)) ++i, any = true;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (digit(i)) ++i, any = true;
  }
  if (!any) {
    if (consumed) *consumed = 0;
    return 0;
  }
  // An exponent is taken only with at least one digit: for "12.5e" the number is "12.5" and the
  // "e" is not consumed.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (digit(j)) {
      while (digit(j)) ++j;
      i = j;
    }
  }
  const std::string number = text.substr(start, i - start);
  // consumed counts from the start of text, leading blanks included: "  -.5x" gives 5.
  if (consumed) *consumed = i;
  return strtod_l(number.c_str(), nullptr, CLocale());
}

// Only ASCII letters change; bytes of multibyte UTF-8 characters are above 0x7F and stay as they
// are.
std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

}  // namespace quorvane
