// Text-to-value conversions (ZdConvertValue), the strict "C"-locale decimal parser, ASCII character classes
// and the keyed record scrambler that ZdFileRecord::Encrypt / Decrypt are built on.
#pragma once

#include <cstdint>

#include "ZdException.h"

// Parses a decimal number as strtod does in the "C" locale, whatever the process locale: leading white
// space, an optional sign, digits with an optional '.', an optional exponent. "inf", "nan", hexadecimal
// floats and other decimal marks are refused (they end the number, like any other character). A value
// beyond the range of double is refused too. *end (when end is not null) receives where the number ends,
// or text itself when there is none, in which case the result is 0.
double ZdStrictStrtod(const char* text, const char** end);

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
