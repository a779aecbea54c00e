#pragma once
#include <cstdint>
#include <string>

namespace quorvane {

// Whole numbers as the settings and project files store them: leading blanks, one sign,
// decimal digits or a "$", "x", "0x" (either case) hexadecimal prefix; the value must fit
// 32 bits (hexadecimal up to FFFFFFFF, read as two's complement).
// Throws EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(const std::string& text);

// As StrToInt, but gives fallback for any text that does not convert.
int32_t StrToIntDef(const std::string& text, int32_t fallback);

std::string IntToStr(int64_t value);

// The general float format: up to 15 significant digits without trailing zeros; fixed
// notation for 0.00001 <= |x| < 1E15, otherwise scientific ("2.77777780866018E-6", "1E15").
// decimalSeparator 0 means the current locale's separator.
std::string FloatToStr(long double value, char decimalSeparator = 0);

// A size for people: "812 B", "20.0 KB", "24.4 MB", "1.52 GB" (units of 1024), with "."
// as the decimal point whatever the locale.
std::string SizeText(long long bytes);
// A to Z as a to z, every other byte as it is (names in headers, MIME types, tags).
std::string AsciiLower(std::string text);

// The decimal separator of the current locale (what the user sees in numbers).
char LocaleDecimalSeparator();

// strtod's reading of the leading decimal number of text (leading blanks, sign, fraction,
// exponent), always with "." as the decimal point; no hexadecimal, infinity or NaN forms.
// *consumed (when given) receives how many bytes formed the number (0: none, value 0).
double StrToFloatC(const std::string& text, size_t* consumed = nullptr);

}  // namespace quorvane
