// Conversions, the strict decimal parser, character classes and the record scrambler.
#include "ZdConvert.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZdString.h"

namespace {

// The six characters isspace accepts in the "C" locale. ZdStrictStrtod skips all six, while the
// integer tests skip only space, tab, CR and LF.
bool IsCSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The "C" locale as an object, so parsing never depends on (nor changes) the process locale.
locale_t CLocale() {
  // Built once, on the first call, and then shared by every strtod_l call, so parsing uses "C"
  // rules whatever locale the process has set.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

const char* SkipIntegerWhitespace(const char* text, bool allowWhitespace) noexcept {
  if (allowWhitespace)
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
      ++text;
  return text;
}

// True for an empty string, which is why "", "+" and "-" pass the integer syntax tests and then
// read as 0.
bool AllDigits(const char* text) noexcept {
  for (; *text; ++text)
    if (!ZdIsDigit(*text))
      return false;
  return true;
}

// Reads the integer text that the syntax test accepted, in 64 bits; digits beyond that range saturate,
// which is out of range for every 32-bit type anyway.
int64_t ReadInteger(const char* text, bool allowWhitespace) noexcept {
  text = SkipIntegerWhitespace(text, allowWhitespace);
  bool negative = false;
  if (*text == '+' || *text == '-')
    negative = *text++ == '-';
  int64_t value = 0;
  // 2^40 is above UINT32_MAX and far below INT64_MAX / 10. Clamping after each digit keeps value *
  // 10 + 9 from overflowing, and a clamped value still fails every 32-bit range test. For example,
  // "99999999999999" reads as 2^40.
  constexpr int64_t cap = INT64_C(1) << 40;
  for (; *text; ++text) {
    value = value * 10 + (*text - '0');
    if (value > cap)
      value = cap;
  }
  return negative ? -value : value;
}

// The two messages are the fixed texts of the converters below, each with one "%s" for the text.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <class T>
void ConvertInteger(T& result, const char* text, bool allowWhitespace, bool isSigned, int64_t minimum,
                    int64_t maximum, const char* malformed, const char* outOfRange, char letter) {
  if (!text)
    text = "";
  // The syntax test must come first, because ReadInteger assumes that only digits follow the
  // optional sign.
  const bool valid = isSigned ? ZdIsSignedInteger(text, allowWhitespace) : ZdIsUnsignedInteger(text, allowWhitespace);
  if (!valid)
    ZdGenerateMalformedDataException(malformed, letter, text, "ZdConvertValue()", text);
  const int64_t value = ReadInteger(text, allowWhitespace);
  // Example: "-32769" for int16_t passes the signed test and reads as -32769. That is below
  // INT16_MIN, so the out-of-range message is raised with 'S'.
  if (value < minimum || value > maximum)
    ZdGenerateMalformedDataException(outOfRange, letter, text, "ZdConvertValue()", text);
  result = static_cast<T>(value);
}
#pragma GCC diagnostic pop

void CheckScrambleArguments(const char* buffer, const char* key) {
  // An empty key has no bytes to cycle through.
  if (!buffer || !key || !*key)
    ZdGenerateException("Invalid (null) parameter", "ZdFileRecord");
}

// b[i] = k[i mod n] - b[i] - 1, modulo 256; its own inverse.
void Substitute(unsigned char* bytes, int length, const unsigned char* key, int keyLength) noexcept {
  for (int i = 0, k = 0; i < length; ++i) {
    // Worked example: key byte 100 and data byte 30 give 100 - 30 - 1 = 69. Applied again, 100 -
    // 69 - 1 = 30, which is why decryption reuses this same step.
    bytes[i] = static_cast<unsigned char>(key[k] - bytes[i] - 1);
    if (++k == keyLength)
      k = 0;
  }
}

// Swaps b[s] and b[s + j] for s = 0, j + 1, 2(j + 1), ... while s < length - j; the pairs of one pass
// do not overlap, so a pass undoes itself.
void Transpose(unsigned char* bytes, int length, int j) noexcept {
  // Example with length 7 and j = 2: bytes (0,2) and (3,5) are swapped, then the loop stops
  // because 6 is not below 5. When length <= j, nothing moves.
  for (int s = 0; s < length - j; s += j + 1) {
    const unsigned char t = bytes[s];
    bytes[s] = bytes[s + j];
    bytes[s + j] = t;
  }
}

}  // namespace

double ZdStrictStrtod(const char* text, const char** end) {
  if (end)
    *end = text;
  if (!text)
    return 0;
  const char* p = text;
  while (IsCSpace(*p))
    ++p;
  const char* numberStart = p;
  if (*p == '+' || *p == '-')
    ++p;
  const char* digits = p;
  while (ZdIsDigit(*p))
    ++p;
  // Digits may stand on either side of the point, so "5." and ".5" both count as numbers, while
  // "." or a sign alone does not.
  bool anyDigit = p != digits;
  if (*p == '.') {
    const char* fraction = ++p;
    while (ZdIsDigit(*p))
      ++p;
    anyDigit = anyDigit || p != fraction;
  }
  if (!anyDigit)
    return 0;
  // An 'e' not followed by digits, as in "1e" or "1e+", is left out of the number, so the end
  // stays at the 'e'.
  if (*p == 'e' || *p == 'E') {
    const char* exponent = p + 1;
    if (*exponent == '+' || *exponent == '-')
      ++exponent;
    if (ZdIsDigit(*exponent)) {
      while (ZdIsDigit(*exponent))
        ++exponent;
      p = exponent;
    }
  }
  // Only the checked span goes to the C library, so it cannot read on into a hexadecimal or other form.
  const size_t length = static_cast<size_t>(p - numberStart);
  char small[128];
  std::string large;
  const char* span = small;
  // Spans under 128 bytes are copied to the stack buffer. Longer ones, such as a 200-digit
  // mantissa, go to the std::string.
  if (length < sizeof small) {
    std::memcpy(small, numberStart, length);
    small[length] = '\0';
  } else {
    large.assign(numberStart, length);
    span = large.c_str();
  }
  const double value = strtod_l(span, nullptr, CLocale());
  // Overflow such as "1e400" is refused: 0 is returned and *end is left at text. Underflow gives a
  // finite value, which is kept.
  if (std::isinf(value))
    return 0;
  if (end)
    *end = p;
  return value;
}

bool ZdIsSignedInteger(const char* text, bool allowWhitespace) noexcept {
  if (!text)
    return false;
  text = SkipIntegerWhitespace(text, allowWhitespace);
  if (*text == '+' || *text == '-')
    ++text;
  return AllDigits(text);
}

bool ZdIsUnsignedInteger(const char* text, bool allowWhitespace) noexcept {
  if (!text)
    return false;
  text = SkipIntegerWhitespace(text, allowWhitespace);
  if (*text == '+')
    ++text;
  return AllDigits(text);
}

void ZdConvertValue(double& result, const char* text, bool allowWhitespace) {
  if (!text)
    text = "";
  // An empty text converts to 0 without error, unlike a text holding only blanks.
  if (*text == '\0') {
    result = 0;
    return;
  }
  const char* end = text;
  double value = 0;
  // Without allowWhitespace, a leading space or tab skips the parse entirely. That leaves end ==
  // text, so the next test raises.
  if (allowWhitespace || (*text != ' ' && *text != '\t'))
    value = ZdStrictStrtod(text, &end);
  // Trailing characters also raise: "1.5x" parses to 1.5, but end points at 'x'.
  if (end == text || *end != '\0')
    ZdGenerateMalformedDataException("\"%s\" is not a valid double", 'N', text, "ZdConvertValue()", text);
  result = value;
}

void ZdConvertValue(int32_t& result, const char* text, bool allowWhitespace) {
  ConvertInteger(result, text, allowWhitespace, true, INT32_MIN, INT32_MAX, "\"%s\" is not a valid long",
                 "\"%s\" does not fit in a long", 'I');
}

void ZdConvertValue(int16_t& result, const char* text, bool allowWhitespace) {
  ConvertInteger(result, text, allowWhitespace, true, INT16_MIN, INT16_MAX, "\"%s\" is not a valid short",
                 "\"%s\" does not fit in a short", 'S');
}

void ZdConvertValue(uint32_t& result, const char* text, bool allowWhitespace) {
  ConvertInteger(result, text, allowWhitespace, false, 0, UINT32_MAX, "\"%s\" is not a valid unsigned long",
                 "\"%s\" does not fit in an unsigned long", 'W');
}

void ZdConvertValue(uint16_t& result, const char* text, bool allowWhitespace) {
  ConvertInteger(result, text, allowWhitespace, false, 0, UINT16_MAX, "\"%s\" is not a valid unsigned short",
                 "\"%s\" does not fit in an unsigned short", 'U');
}

void ZdConvertValue(bool& result, const char* text, bool allowWhitespace) {
  if (!text)
    text = "";
  if (!allowWhitespace && (*text == ' ' || *text == '\t'))
    ZdGenerateMalformedDataException("No preceding whitespace permitted in \"%s\"", 'L', text, "ZdConvertValue", text);
  // Trailing characters are not trimmed, so "YES " converts to false.
  const char* p = SkipIntegerWhitespace(text, true);
  result = ZdEqualNoCase(p, "1") || ZdEqualNoCase(p, "Y") || ZdEqualNoCase(p, "YES") ||
           ZdEqualNoCase(p, "T") || ZdEqualNoCase(p, "TRUE");
}

void ZdEncryptRecord(char* buffer, uint16_t length, const char* key) {
  ZdTraced("Encrypt()", "ZdFileRecord", [&] {
    CheckScrambleArguments(buffer, key);
    auto* bytes = reinterpret_cast<unsigned char*>(buffer);
    const int keyLength = static_cast<int>(std::strlen(key));
    Substitute(bytes, length, reinterpret_cast<const unsigned char*>(key), keyLength);
    // There is one transposition pass for each j from 1 to keyLength - 1, so a one-byte key only
    // substitutes.
    for (int j = 1; j < keyLength; ++j)
      Transpose(bytes, length, j);
  });
}

void ZdDecryptRecord(char* buffer, uint16_t length, const char* key) {
  ZdTraced("Decrypt()", "ZdFileRecord", [&] {
    CheckScrambleArguments(buffer, key);
    auto* bytes = reinterpret_cast<unsigned char*>(buffer);
    const int keyLength = static_cast<int>(std::strlen(key));
    // The passes run in reverse j order and before Substitute. Because each step is its own
    // inverse, this undoes Encrypt one step at a time.
    for (int j = keyLength - 1; j >= 1; --j)
      Transpose(bytes, length, j);
    Substitute(bytes, length, reinterpret_cast<const unsigned char*>(key), keyLength);
  });
}
