// Text-to-value conversions (ZdConvertValue), the strict "C"-locale decimal parser, ASCII character classes
// and the keyed record scrambler that ZdFileRecord::Encrypt / Decrypt are built on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZdException.h"

// Parses a decimal number as strtod does in the "C" locale, whatever the process locale: leading white
// space, an optional sign, digits with an optional '.', an optional exponent. "inf", "nan", hexadecimal
// floats and other decimal marks are refused (they end the number, like any other character). A value
// beyond the range of double is refused too. *end (when end is not null) receives where the number ends,
// or text itself when there is none, in which case the result is 0.
double ZdStrictStrtod(const char* text, const char** end);

// Powers of ten that a double holds exactly.
inline constexpr double kZdExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common decimal form ([sign]digits[.digits], at most 19 digits whose integer is at most 2^53, at most 22
// after the point) from p up to end read exactly: one correctly rounded division of two exact doubles, the
// value ZdStrictStrtod's correctly rounded conversion gives. False for anything else (blanks too), which the
// caller hands to the full parser; value is then unchanged.
inline bool ZdReadSimpleDecimal(const char* p, const char* const end, double& value) noexcept {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // At most 19 digits cannot overflow 64 bits; whether the value is exact is checked at the end.
  uint64_t mantissa = 0;
  const char* const digits = p;
  while (p < end && static_cast<unsigned>(*p - '0') < 10 && p - digits < 20)
    mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
  ptrdiff_t count = p - digits;
  ptrdiff_t fraction = 0;
  if (p < end && *p == '.') {
    const char* const first = ++p;
    while (p < end && static_cast<unsigned>(*p - '0') < 10 && p - first < 23)
      mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    fraction = p - first;
    count += fraction;
  }
  if (p != end || count == 0 || count > 19 || fraction > 22 || mantissa > (uint64_t{1} << 53)) return false;
  double result = static_cast<double>(mantissa);
  if (fraction > 0) result /= kZdExactPowersOfTen[fraction];
  value = negative ? -result : result;
  return true;
}

// Each converter stores the value of text in result, or raises ZdMalformedDataException (the field-type
// letter and the text attached) and leaves result untouched. allowWhitespace permits leading white space.
// An empty text, and a sign alone, convert to 0.
void ZdConvertValue(double& result, const char* text, bool allowWhitespace);
void ZdConvertValue(int32_t& result, const char* text, bool allowWhitespace);
void ZdConvertValue(int16_t& result, const char* text, bool allowWhitespace);
void ZdConvertValue(uint32_t& result, const char* text, bool allowWhitespace);
void ZdConvertValue(uint16_t& result, const char* text, bool allowWhitespace);
// True for "1", "Y", "YES", "T", "TRUE" in any case; false for anything else.
void ZdConvertValue(bool& result, const char* text, bool allowWhitespace);

// ASCII only: accented letters and bytes 128 to 255 are neither letters nor digits.
inline bool ZdIsDigit(int c) noexcept { return static_cast<unsigned char>(c) >= '0' && static_cast<unsigned char>(c) <= '9'; }
inline bool ZdIsLower(int c) noexcept { return static_cast<unsigned char>(c) >= 'a' && static_cast<unsigned char>(c) <= 'z'; }
inline bool ZdIsUpper(int c) noexcept { return static_cast<unsigned char>(c) >= 'A' && static_cast<unsigned char>(c) <= 'Z'; }
inline bool ZdIsAlpha(int c) noexcept { return ZdIsLower(c) || ZdIsUpper(c); }
// Optional leading spaces, tabs, CR and LF (with allowWhitespace), an optional '+' or '-', then only digits.
bool ZdIsSignedInteger(const char* text, bool allowWhitespace) noexcept;
// The same with only an optional '+'.
bool ZdIsUnsignedInteger(const char* text, bool allowWhitespace) noexcept;

// The record scrambler behind ZdFileRecord::Encrypt and ZdFileRecord::Decrypt: scrambles (restores)
// length bytes in place with a key used cyclically. A null buffer or key, or an empty key, raises
// "Invalid (null) parameter". Each adds its own call-path line ("Encrypt()" / "Decrypt()" of ZdFileRecord),
// so the record class calls them without adding another.
void ZdEncryptRecord(char* buffer, uint16_t length, const char* key);
void ZdDecryptRecord(char* buffer, uint16_t length, const char* key);
