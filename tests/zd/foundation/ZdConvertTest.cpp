// Value conversions, the strict decimal parser, character classes and the record scrambler.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ZdConvert.h"
#include "ZdRaised.h"

namespace {

// Outcome of one conversion: the value as text, or the exception's message.
struct Outcome {
  bool failed = false;
  std::string value;
  std::string message;
  char letter = 0;
  std::string offendingText;
  std::string className;
  std::string callpath;
};

// Starts from the sentinel 77, so a failed conversion can be shown to leave the target untouched.
// On success the value is rendered with std::to_string. On failure every part of the
// ZdMalformedDataException is captured.
template <class T>
Outcome Convert(const char* text, bool allowWhitespace) {
  T result = static_cast<T>(77);
  Outcome outcome;
  try {
    ZdConvertValue(result, text, allowWhitespace);
    outcome.value = std::to_string(result);
  } catch (ZdMalformedDataException& e) {
    outcome.failed = true;
    outcome.message = e.GetErrorMessage();
    outcome.letter = e.GetFieldType();
    outcome.offendingText = e.GetOffendingText();
    outcome.className = e.GetClassName();
    outcome.callpath = e.GetCallpath();
    // Malformed-data failures must be at level 0.
    EXPECT_EQ(e.GetLevel(), 0);
    EXPECT_EQ(result, static_cast<T>(77)) << "result changed on failure";
  }
  return outcome;
}

struct Case {
  const char* text;
  bool allowWhitespace;
  const char* expected;  // the value as std::to_string writes it, or the message
  bool fails;
};

// Each case must succeed or fail as listed. A failure must carry the type letter, the input as
// offending text and an empty call path. Its class name must be "ZdConvertValue()", except for
// bool ('L'), which reports "ZdConvertValue" without parentheses.
template <class T>
void RunCases(const std::vector<Case>& cases, char letter) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" whitespace " + (c.allowWhitespace ? "allowed" : "refused"));
    const Outcome outcome = Convert<T>(c.text, c.allowWhitespace);
    // Stops this case on a mismatch, so the unexpected message is shown and no field checks run on
    // the wrong outcome.
    ASSERT_EQ(outcome.failed, c.fails) << outcome.message;
    if (c.fails) {
      EXPECT_EQ(outcome.message, c.expected);
      EXPECT_EQ(outcome.letter, letter);
      EXPECT_EQ(outcome.offendingText, c.text);
      EXPECT_EQ(outcome.className, letter == 'L' ? "ZdConvertValue" : "ZdConvertValue()");
      EXPECT_EQ(outcome.callpath, "");
    } else {
      EXPECT_EQ(outcome.value, c.expected);
    }
  }
}

// For int32, 2147483647 and -2147483648 pass, and one beyond either edge raises "does not fit", as
// does a number too long for any integer. Empty text and a lone sign give 0. Leading whitespace
// passes only when allowed, and trailing whitespace never does. Points, hex prefixes and doubled
// signs are "not valid". "1%s" shows the text is put into the message without being read as a
// format.
TEST(ZdConvertTest, Long) {
  RunCases<int32_t>({{"2147483647", false, "2147483647", false},
                     {"-2147483648", false, "-2147483648", false},
                     {"2147483648", false, "\"2147483648\" does not fit in a long", true},
                     {"-2147483649", false, "\"-2147483649\" does not fit in a long", true},
                     {"99999999999999999999999", false, "\"99999999999999999999999\" does not fit in a long", true},
                     {"", false, "0", false},
                     {"+", false, "0", false},
                     {"-", false, "0", false},
                     {"012", false, "12", false},
                     {" 12", true, "12", false},
                     {"\t\r\n 12", true, "12", false},
                     {" 12", false, "\" 12\" is not a valid long", true},
                     {"12 ", true, "\"12 \" is not a valid long", true},
                     {"12 ", false, "\"12 \" is not a valid long", true},
                     {"1.0", true, "\"1.0\" is not a valid long", true},
                     {"0x10", true, "\"0x10\" is not a valid long", true},
                     {"--1", true, "\"--1\" is not a valid long", true},
                     {"1%s", true, "\"1%s\" is not a valid long", true}},
                    'I');
}

// The same rules on the 16-bit range, with an explicit plus sign accepted.
TEST(ZdConvertTest, Short) {
  RunCases<int16_t>({{"32767", false, "32767", false},
                     {"-32768", false, "-32768", false},
                     {"32768", false, "\"32768\" does not fit in a short", true},
                     {"-32769", false, "\"-32769\" does not fit in a short", true},
                     {"+7", false, "7", false},
                     {"x", false, "\"x\" is not a valid short", true}},
                    'S');
}

// For unsigned types any minus sign, even "-0" or a lone "-", is "not valid" rather than out of
// range. A lone "+" gives 0, and " +9" parses when whitespace is allowed.
TEST(ZdConvertTest, UnsignedLong) {
  RunCases<uint32_t>({{"4294967295", false, "4294967295", false},
                      {"4294967296", false, "\"4294967296\" does not fit in an unsigned long", true},
                      {"-1", false, "\"-1\" is not a valid unsigned long", true},
                      {"-0", false, "\"-0\" is not a valid unsigned long", true},
                      {"-", false, "\"-\" is not a valid unsigned long", true},
                      {"+", false, "0", false},
                      {" +9", true, "9", false}},
                     'W');
}

// The 16-bit unsigned edge is 65535. Empty text converts to 0.
TEST(ZdConvertTest, UnsignedShort) {
  RunCases<uint16_t>({{"65535", false, "65535", false},
                      {"65536", false, "\"65536\" does not fit in an unsigned short", true},
                      {"-5", false, "\"-5\" is not a valid unsigned short", true},
                      {"", true, "0", false}},
                     'U');
}

// Doubles take plain decimals with an optional exponent and a dot at either end ("-.5", "5.").
// Empty text gives 0, and leading whitespace, newline included, is taken only when allowed. A lone
// dot, a lone space, a dangling exponent, inf or nan words, hex forms, a comma, trailing
// whitespace and an overflowing "1e999" all fail. Expected values are std::to_string's six-decimal
// text.
TEST(ZdConvertTest, Double) {
  RunCases<double>({{"1.5e3", false, "1500.000000", false},
                    {"-.5", false, "-0.500000", false},
                    {"5.", false, "5.000000", false},
                    {"+2E-1", false, "0.200000", false},
                    {"", false, "0.000000", false},
                    {" 2", true, "2.000000", false},
                    {"\n2", true, "2.000000", false},
                    {" 2", false, "\" 2\" is not a valid double", true},
                    {"\t2", false, "\"\t2\" is not a valid double", true},
                    {"2 ", true, "\"2 \" is not a valid double", true},
                    {"1.5x", true, "\"1.5x\" is not a valid double", true},
                    {"1e", true, "\"1e\" is not a valid double", true},
                    {".", true, "\".\" is not a valid double", true},
                    {" ", true, "\" \" is not a valid double", true},
                    {"inf", true, "\"inf\" is not a valid double", true},
                    {"-Infinity", true, "\"-Infinity\" is not a valid double", true},
                    {"nan", true, "\"nan\" is not a valid double", true},
                    {"0x10", true, "\"0x10\" is not a valid double", true},
                    {"0x1p3", true, "\"0x1p3\" is not a valid double", true},
                    {"1,5", true, "\"1,5\" is not a valid double", true},
                    {"1e999", true, "\"1e999\" is not a valid double", true}},
                   'N');
}

// True comes from yes, Y, T, true or 1 in any letter case. Any other text, "2", empty, "yes " or
// "yess", converts to false without raising. Only leading whitespace when it is refused raises,
// and it has its own message.
TEST(ZdConvertTest, Bool) {
  RunCases<bool>({{"yes", false, "1", false},
                  {"Yes", false, "1", false},
                  {"Y", false, "1", false},
                  {"T", false, "1", false},
                  {"true", false, "1", false},
                  {"1", false, "1", false},
                  {"no", false, "0", false},
                  {"2", false, "0", false},
                  {"", false, "0", false},
                  {"yes ", false, "0", false},
                  {"yess", false, "0", false},
                  {" yes", true, "1", false},
                  {"\r\n\tTRUE", true, "1", false},
                  {" yes", false, "No preceding whitespace permitted in \" yes\"", true},
                  {"\tyes", false, "No preceding whitespace permitted in \"\tyes\"", true}},
                 'L');
}

// ZdStrictStrtod returns the value and sets end just after the consumed characters. "  -2.5e2xyz"
// consumes 8: two spaces and six characters. "0x1p3" stops after the "0", and "7e+" after the "7"
// because the exponent has no digits. inf, nan, empty text and "-" consume nothing. "1e999"
// overflows and consumes nothing, while "1e-400" underflows to 0 and consumes all 6.
TEST(ZdConvertTest, StrictParserStopsAtForeignForms) {
  struct ParseCase {
    const char* text;
    double value;
    size_t consumed;
  };
  const ParseCase cases[] = {
      {"  -2.5e2xyz", -250.0, 8}, {"0x1p3", 0.0, 1},  {"inf", 0.0, 0},    {"nan(1)", 0.0, 0},
      {"1,5", 1.0, 1},            {"7e+", 7.0, 1},    {"1e999", 0.0, 0},  {"1e-400", 0.0, 6},
      {"", 0.0, 0},               {"-", 0.0, 0},      {"3.25", 3.25, 4},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    const char* end = nullptr;
    EXPECT_EQ(ZdStrictStrtod(c.text, &end), c.value);
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed);
  }
  // A "1" followed by 200 zeros and ".5" still gives exactly 1e200, so long digit runs are not cut
  // short.
  const std::string longNumber = "1" + std::string(200, '0') + ".5";
  EXPECT_EQ(ZdStrictStrtod(longNumber.c_str(), nullptr), 1e200);
}

// Under a German numeric locale "1.5" still parses and "1,5" still fails. The locale name is
// copied first because setlocale's returned pointer may be overwritten by the next call, and the
// old locale is restored right after the conversions.
TEST(ZdConvertTest, ParsingIgnoresTheProcessLocale) {
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
    GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
  double value = 0;
  ZdConvertValue(value, "1.5", false);
  const Outcome comma = Convert<double>("1,5", false);
  std::setlocale(LC_NUMERIC, previous.c_str());
  EXPECT_EQ(value, 1.5);
  EXPECT_TRUE(comma.failed);
}

// The classes cover ASCII only. The neighbours just outside each range ('/', ':', '`', '{', '@',
// '['), the byte 0xE9 and the negative value -23 all test false. Alpha must be exactly lower or
// upper.
TEST(ZdConvertTest, CharacterClasses) {
  struct ClassCase {
    int c;
    bool digit, lower, upper;
  };
  const ClassCase cases[] = {
      {'0', true, false, false},  {'9', true, false, false},   {'/', false, false, false}, {':', false, false, false},
      {'\0', false, false, false}, {'a', false, true, false},  {'z', false, true, false},   {'`', false, false, false},
      {'{', false, false, false}, {'A', false, false, true},   {'Z', false, false, true},   {'@', false, false, false},
      {'[', false, false, false}, {0xE9, false, false, false}, {-23, false, false, false},  {0x130, true, false, false},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.c);
    EXPECT_EQ(ZdIsDigit(c.c), c.digit);
    EXPECT_EQ(ZdIsLower(c.c), c.lower);
    EXPECT_EQ(ZdIsUpper(c.c), c.upper);
    EXPECT_EQ(ZdIsAlpha(c.c), c.lower || c.upper);
  }

  struct IntegerCase {
    const char* text;
    bool allowWhitespace;
    bool isSigned, isUnsigned;
  };
  // Empty text and a lone "+" count as both signed and unsigned, while any minus makes text signed
  // only. Whitespace is taken only leading, only when allowed, and only as space, tab, CR or LF,
  // so vertical tab fails. Byte 0xB9 fails both.
  const IntegerCase integers[] = {
      {"", false, true, true},      {"+", false, true, true},        {"-", false, true, false},
      {"-12", false, true, false},  {"+12", false, true, true},      {" 12", false, false, false},
      {" \t\r\n12", true, true, true}, {"12 ", true, false, false},   {"1-2", false, false, false},
      {"\v12", true, false, false}, {"\xB9", false, false, false},
  };
  for (const IntegerCase& c : integers) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ZdIsSignedInteger(c.text, c.allowWhitespace), c.isSigned);
    EXPECT_EQ(ZdIsUnsignedInteger(c.text, c.allowWhitespace), c.isUnsigned);
  }
}

// Scrambles a copy in place. The length is cast to uint16_t, so records here stay within 65535
// bytes.
std::string Encrypted(std::string bytes, const char* key) {
  ZdEncryptRecord(bytes.data(), static_cast<uint16_t>(bytes.size()), key);
  return bytes;
}

TEST(ZdConvertTest, ScramblerHandComputed) {
  // One-letter key: substitution only, b = k - b - 1 modulo 256.
  EXPECT_EQ(Encrypted(std::string("\x00\x01\xC8", 3), "A"), std::string("\x40\x3F\x78", 3));
  // "ab": substitution gives 96 97 96 97 96, then the pairs (0,1) and (2,3) swap.
  EXPECT_EQ(Encrypted(std::string(5, '\0'), "ab"), "a`a``");
  // "abc": 96 97 98 96; j = 1 swaps (0,1) and (2,3); j = 2 swaps (0,2).
  EXPECT_EQ(Encrypted(std::string(4, '\0'), "abc"), "``ab");
}

// For every key and length, encrypting must change any non-empty record, and decrypting with the
// same key must restore it exactly. Records repeat all 256 byte values and are cut to length. The
// lengths 12, 13 and 14 sit around the 13-character key, and 0 checks that empty records pass
// through.
TEST(ZdConvertTest, ScramblerRoundTrips) {
  std::string allBytes;
  for (int i = 0; i < 256; ++i)
    allBytes.push_back(static_cast<char>(i));
  const char* keys[] = {"k", "pw", "AbCdEfGhIjKlM", "a much longer key than most records"};
  for (const char* key : keys) {
    for (size_t length : {0u, 1u, 2u, 12u, 13u, 14u, 256u, 700u}) {
      SCOPED_TRACE(std::string(key) + " / " + std::to_string(length));
      std::string original;
      while (original.size() < length)
        original += allBytes;
      original.resize(length);
      std::string buffer = original;
      ZdEncryptRecord(buffer.data(), static_cast<uint16_t>(length), key);
      if (length > 0) {
        EXPECT_NE(buffer, original);
      }
      ZdDecryptRecord(buffer.data(), static_cast<uint16_t>(length), key);
      EXPECT_EQ(buffer, original);
    }
  }
}

// A null buffer, a null key or an empty key raises "Invalid (null) parameter" for ZdFileRecord,
// with Encrypt() or Decrypt() as the call path.
TEST(ZdConvertTest, ScramblerRefusesMissingArguments) {
  char buffer[4] = "abc";
  struct BadCase {
    const char* name;
    std::function<void()> call;
    const char* callpath;
  };
  const std::vector<BadCase> cases = {
      {"null buffer", [] { ZdEncryptRecord(nullptr, 3, "key"); }, "Encrypt() of ZdFileRecord"},
      {"null key", [&] { ZdEncryptRecord(buffer, 3, nullptr); }, "Encrypt() of ZdFileRecord"},
      {"empty key", [&] { ZdEncryptRecord(buffer, 3, ""); }, "Encrypt() of ZdFileRecord"},
      {"decrypt empty key", [&] { ZdDecryptRecord(buffer, 3, ""); }, "Decrypt() of ZdFileRecord"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ZdRaised e = RaisedBy(c.call);
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.message, "Invalid (null) parameter");
    EXPECT_EQ(e.className, "ZdFileRecord");
    EXPECT_EQ(e.callpath, c.callpath);
  }
  // The refused calls leave the buffer unmodified.
  EXPECT_STREQ(buffer, "abc");
}

}  // namespace
