// The number filter: display of doubles, longs, shorts and unsigned values, rounding, unfiltering, the
// fixed-width settings and the stored forms (keys and stream), including stored values out of range.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <variant>

#include "ZdException.h"
#include "ZdFilterTestSupport.h"
#include "ZdIniFile.h"
#include "ZdNumberFilter.h"
#include "ZdRaised.h"

using filtertest::Bytes;

namespace {

using Value = std::variant<double, int32_t, int16_t, uint32_t, uint16_t>;

// Show fills a buffer of the requested size with 0x7f bytes and lets the filter write into it. It
// then returns the text up to the first NUL, so the result holds only what the filter wrote before
// its terminator.
std::string Show(const ZdNumberFilter& filter, Value value, int size = 128) {
  std::string buffer(static_cast<size_t>(size), '\x7f');
  // std::visit calls the FilterValue overload that matches the type the Value holds, so each of
  // the five kinds (double, int32_t, int16_t, uint32_t, uint16_t) reaches its own overload and not
  // a converted one.
  std::visit([&](auto v) { filter.FilterValue(buffer.data(), size, v); }, value);
  return buffer.c_str();
}

// One row of the display table: a name for the trace, a setup applied to a freshly built filter,
// the value to show and the text expected back.
struct DisplayCase {
  const char* name;
  std::function<void(ZdNumberFilter&)> setup;
  Value value;
  const char* display;
};

// Cases using Defaults show the constructed settings, which the expectations pin down: two
// decimals, no leading zero, no thousand separator and the sign in front.
void Defaults(ZdNumberFilter&) {}

TEST(ZdNumberFilter, ShowsValuesWithItsSettings) {
  // In the fixed-width rows the width counts digits and fill characters only; the point and the
  // sign sit outside it. So 12.5 at width 6 gives 0012.50, six digits around the point, and 1234
  // at width 3 has four digits and turns into the mark. Infinity and NaN give ten stars, the
  // default width length.
  const DisplayCase cases[] = {
      {"defaults", Defaults, 1234.5, "1234.50"},
      {"defaults negative", Defaults, -1234.5, "-1234.50"},
      {"blank double", [](ZdNumberFilter& f) { f.SetMissingString("n/a"); }, -1e30, "n/a"},
      {"blank long", [](ZdNumberFilter& f) { f.SetMissingString("n/a"); }, int32_t{INT32_MIN}, "n/a"},
      {"blank short", [](ZdNumberFilter& f) { f.SetMissingString("n/a"); }, int16_t{-32768}, "n/a"},
      {"below one", Defaults, 0.25, ".25"},
      {"leading zero", [](ZdNumberFilter& f) { f.SetLeadingZero(true); }, 0.25, "0.25"},
      {"no decimals", [](ZdNumberFilter& f) { f.SetDecimals(0); }, int32_t{42}, "42"},
      {"short", Defaults, int16_t{42}, "42.00"},
      {"thousands", [](ZdNumberFilter& f) { f.SetThousandSeparator(true); }, 1234567.891, "1,234,567.89"},
      {"thousands below 1000", [](ZdNumberFilter& f) { f.SetThousandSeparator(true); }, 999.0, "999.00"},
      {"sign after", [](ZdNumberFilter& f) { f.SetNegativeSignPlacement(ZdNumberFilter::SignAfter); },
       int32_t{-5}, "5.00-"},
      {"parenthesis",
       [](ZdNumberFilter& f) { f.SetNegativeSignPlacement(ZdNumberFilter::SignParenthesis); }, int32_t{-5},
       "(5.00)"},
      {"zero fill left", [](ZdNumberFilter& f) { f.SetFixWidthVars(true, 6, ZdNumberFilter::FillLeft, '0'); },
       12.5, "0012.50"},
      {"fill right, sign outside",
       [](ZdNumberFilter& f) { f.SetFixWidthVars(true, 6, ZdNumberFilter::FillRight, '_'); }, -3.5,
       "-3.50___"},
      {"overflow mark", [](ZdNumberFilter& f) { f.SetFixWidthVars(true, 3, ZdNumberFilter::FillRight, ' '); },
       int32_t{1234}, "***"},
      {"overflow mark with prefix and suffix",
       [](ZdNumberFilter& f) {
         // The width of 3 is too small for 1234, so only the number becomes the mark. The prefix
         // and suffix still surround it, and the minus sign is dropped.
         f.SetFixWidthVars(true, 3, ZdNumberFilter::FillRight, ' ');
         f.SetPrefixVars("$");
         f.SetSuffixVars(" kg");
       },
       int32_t{-1234}, "$*** kg"},
      {"suppressed zero",
       [](ZdNumberFilter& f) {
         // With zero suppressed, 0 shows as nothing, and only the prefix is left in the output.
         f.SetSuppressZero(true);
         f.SetPrefixVars("$");
       },
       int32_t{0}, "$"},
      {"no sign for a value shown as zero", Defaults, -0.001, ".00"},
      {"rounding place 2", [](ZdNumberFilter& f) { f.SetRoundingPlace(2); f.SetDecimals(0); }, int32_t{45}, "50"},
      {"rounding to one decimal", [](ZdNumberFilter& f) { f.SetRoundingPlace(-1); }, 2.25, "2.30"},
      {"rounding carries", [](ZdNumberFilter& f) { f.SetRoundingPlace(3); }, 9960.0, "10000.00"},
      // Unsigned values keep their whole range: above the signed range they are neither negative nor blank.
      {"unsigned long", Defaults, uint32_t{2147483648u}, "2147483648.00"},
      {"unsigned long max", [](ZdNumberFilter& f) { f.SetDecimals(0); }, uint32_t{4294967295u}, "4294967295"},
      {"unsigned short", Defaults, uint16_t{32768}, "32768.00"},
      {"infinity", Defaults, std::numeric_limits<double>::infinity(), "**********"},
      {"not a number", Defaults, std::nan(""), "**********"},
  };
  // Each case gets a new filter, so settings from one row never carry into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZdNumberFilter filter;
    c.setup(filter);
    EXPECT_EQ(Show(filter, c.value), c.display);
  }
}

TEST(ZdNumberFilter, ShowsTheOverflowMarkWhenTheBufferIsTooSmall) {
  ZdNumberFilter filter;
  // The seven characters of 1234.50 fit in eight bytes with the terminator; seven bytes leave room
  // for only six, so the mark is shown instead.
  EXPECT_EQ(Show(filter, 1234.5, 8), "1234.50");
  EXPECT_EQ(Show(filter, 1234.5, 7), "******");  // the mark of 10, cut to the buffer
  filter.SetFixWidthVars(true, 4, ZdNumberFilter::FillLeft, ' ');
  // The padded text does not fit in five bytes, so the mark appears, and it fits within the four
  // characters the buffer leaves beside the terminator.
  EXPECT_EQ(Show(filter, 1.5, 5), "****");
  filter.SetMissingString("not known");
  // The missing string is cut to the buffer as well: four bytes keep "not" and the terminator.
  EXPECT_EQ(Show(filter, -1e30, 4), "not");
}

// A stored 100000 decimals is capped at MaxDecimals. The largest double then shows as 309 integer
// digits, the point and 340 zeros, which needs a buffer far larger than the default 128.
TEST(ZdNumberFilter, ShowsTheLargestDoubleWithTheMostDecimals) {
  ZdIniSection section("Field1");
  section.SetInt("Number Of Decimal Places", 100000);
  ZdNumberFilter filter;
  filter.Read(section);
  EXPECT_EQ(filter.GetDecimals(), ZdNumberFilter::MaxDecimals);
  const std::string shown = Show(filter, std::numeric_limits<double>::max(), 1024);
  ASSERT_EQ(shown.size(), 309u + 1u + 340u);
  EXPECT_EQ(shown.substr(0, 6), "179769");
  EXPECT_EQ(shown.substr(310), std::string(340, '0'));
}

// RoundTo rounds text. Positive places count digits left of the point, with 1 as the units, and
// negative places count decimals. Place 4 on 550.00 gives 1000.00 and on 450.00 gives 0.00. For
// 45.00 there is no digit at that place, and the result is the bare "0".
TEST(ZdNumberFilter, RoundToLooksAtOneDigitOfTheMagnitude) {
  const struct {
    int16_t place;
    int16_t decimals;
    const char* text;
    const char* rounded;
  } cases[] = {
      {-1, 2, "2.25", "2.30"},     {4, 2, "550.00", "1000.00"}, {4, 2, "450.00", "0.00"},
      {4, 2, "45.00", "0"},        {-1, 2, "9.96", "10.00"},    {1, 0, "45", "45"},
      {-2, 1, "2.2", "2.2"},       {2, 0, "95", "100"},         {1, 1, "99.5", "100.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ZdNumberFilter filter;
    filter.SetRoundingPlace(c.place);
    filter.SetDecimals(c.decimals);
    EXPECT_EQ(filter.RoundTo(c.text), c.rounded);
  }
}

// Empty text reads as -1e30, the value the display table shows as the missing string. Leading
// spaces are accepted, but trailing ones are not. Separators, a trailing sign, a prefix, inf, nan
// and hex are all refused, and an overflowing magnitude gets its own message.
TEST(ZdNumberFilter, UnfiltersPlainNumbersOnly) {
  const ZdNumberFilter filter;
  EXPECT_EQ(filter.UnfilterValue(""), -1e30);
  EXPECT_EQ(filter.UnfilterValue("  12.5"), 12.5);
  EXPECT_EQ(filter.UnfilterValue("-3"), -3.0);
  EXPECT_EQ(filter.UnfilterValue(".25"), 0.25);
  for (const char* text : {"12.5 ", "1,234.00", "(5.00)", "$5", "5.00-", "-", "abc", "inf", "nan", "0x10"})
    EXPECT_EQ(ErrorOf([&] { filter.UnfilterValue(text); }), "Invalid number") << text;
  for (const char* text : {"1e999", "-1e999", " 1e400"})
    EXPECT_EQ(ErrorOf([&] { filter.UnfilterValue(text); }), "Number is larger then a double") << text;
  EXPECT_EQ(ErrorOf([&] { filter.UnfilterValue(nullptr); }), "Null pointer to the number");
}

// Display and reading never follow the process locale's decimal mark.
TEST(ZdNumberFilter, IgnoresACommaDecimalLocale) {
  // setlocale may overwrite the string it returns on a later call, so the name is copied before
  // the switch. All results are taken before the locale is restored, and all expectations run
  // after it.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
    GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
  ZdNumberFilter filter;
  filter.SetThousandSeparator(true);
  const std::string shown = Show(filter, 1234.5);
  const std::string error = ErrorOf([&] { filter.UnfilterValue("12,5"); });
  const double read = filter.UnfilterValue("12.5");
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(shown, "1,234.50");
  EXPECT_EQ(read, 12.5);
  EXPECT_EQ(error, "Invalid number");
}

// Lengths outside 1..32 are refused even with fixed width off, as 33 shows. A fill side of 3 and a
// sign placement of 4 are also out of range.
TEST(ZdNumberFilter, FixWidthSettingsAreChecked) {
  ZdNumberFilter filter;
  EXPECT_EQ(ErrorOf([&] { filter.SetFixWidthVars(true, 0, ZdNumberFilter::FillLeft, '0'); }),
            "Fix width length out of the range");
  EXPECT_EQ(ErrorOf([&] { filter.SetFixWidthVars(false, 33, ZdNumberFilter::FillLeft, '0'); }),
            "Fix width length out of the range");
  EXPECT_EQ(ErrorOf([&] { filter.SetFixWidthVars(true, 5, 3, '0'); }), "Invalid fill side");
  EXPECT_EQ(ErrorOf([&] { filter.SetNegativeSignPlacement(4); }), "Invalid negative sign placement");

  // With fixed width off only the flag is taken.
  filter.SetFixWidthVars(false, 20, ZdNumberFilter::FillLeft, '0');
  // The getters still give length 10, right fill and a space: the values this filter had before
  // the call.
  EXPECT_FALSE(filter.GetFixWidth());
  EXPECT_EQ(filter.GetFixWidthLength(), 10);
  EXPECT_EQ(filter.GetFillSide(), ZdNumberFilter::FillRight);
  EXPECT_EQ(filter.GetFillChar(), ' ');
}

// The copy keeps width 7, the zero fill, three decimals and the suffix: 1.5 shows as 0001.500,
// with seven digits, followed by %.
TEST(ZdNumberFilter, CopiesTakeTheFixedWidthOnlyWhenItIsOn) {
  ZdNumberFilter on;
  on.SetFixWidthVars(true, 7, ZdNumberFilter::FillLeft, '0');
  on.SetDecimals(3);
  on.SetSuffixVars("%");
  const ZdNumberFilter copy(on);
  EXPECT_EQ(Show(copy, 1.5), "0001.500%");

  ZdNumberFilter off;
  off.SetFixWidthVars(true, 7, ZdNumberFilter::FillLeft, '0');
  off.SetFixWidthVars(false, 7, ZdNumberFilter::FillLeft, '0');
  ZdNumberFilter target;
  target.SetFixWidthVars(true, 4, ZdNumberFilter::FillLeft, '#');
  // Assigning from a filter whose fixed width is off takes the flag but keeps the target's own
  // length of 4. A clone of that filter has 10, not the 7 it was once set to.
  target = off;
  EXPECT_FALSE(target.GetFixWidth());
  EXPECT_EQ(target.GetFixWidthLength(), 4);
  auto clone = off.Clone();
  EXPECT_EQ(static_cast<ZdNumberFilter&>(*clone).GetFixWidthLength(), 10);
}

// Write puts out twelve keys in a fixed order. False flags are written too, but with no suffix set
// there is no Suffix key.
TEST(ZdNumberFilter, KeysAreWrittenInOrderAndReadBack) {
  ZdNumberFilter filter;
  filter.SetMissingString("none");
  filter.SetDecimals(1);
  filter.SetNegativeSignPlacement(ZdNumberFilter::SignAfter);
  filter.SetFixWidthVars(true, 9, ZdNumberFilter::FillLeft, ' ');
  filter.SetRoundingPlace(-1);
  filter.SetThousandSeparator(true);
  filter.SetPrefixVars(" EUR");

  ZdIniSection section("Field1");
  filter.Write(section);
  const char* const keys[] = {"Missing String", "Number Of Decimal Places", "Negative Sign Placement",
                              "Fix Width",      "Fix Width Length",         "Fill Char",
                              "Fill Side",      "Rounding Place",           "Suppress Zero",
                              "Leading Zero",   "Thousand Separator",       "Prefix"};
  ASSERT_EQ(section.GetNumLines(), 12);
  for (int i = 0; i < 12; ++i)
    EXPECT_STREQ(section.GetLine(i)->GetKey(), keys[i]);
  // Placements, sides and flags are stored as words. The fill char is stored as the single space
  // itself.
  EXPECT_STREQ(section.GetString("Negative Sign Placement", ""), "After");
  EXPECT_STREQ(section.GetString("Fill Side", ""), "Left");
  EXPECT_STREQ(section.GetString("Fill Char", ""), " ");
  EXPECT_STREQ(section.GetString("Fix Width", ""), "true");

  ZdNumberFilter read;
  read.Read(section);
  EXPECT_EQ(Show(read, -1234.56), Show(filter, -1234.56));
  // Rounding at -1 with one decimal makes 1234.56 into 1,234.6. Fill-left width 9 adds four spaces
  // to the five digits; the separator is not counted. The sign goes after the number, and the
  // prefix goes first with its leading space kept.
  EXPECT_EQ(Show(read, -1234.56), " EUR    1,234.6-");
  EXPECT_EQ(read.GetFillChar(), ' ');
  EXPECT_STREQ(read.GetPrefix(), " EUR");
}

// Keys missing from the section take the file defaults. Decimals becomes 0, not the constructed 2,
// so -42.4 shows as (42).
TEST(ZdNumberFilter, ReadsAbsentKeysAsTheFileDefaults) {
  ZdIniSection section("Field1");
  section.SetString("Negative Sign Placement", "Parenthesis");
  ZdNumberFilter filter;
  filter.Read(section);
  EXPECT_EQ(filter.GetDecimals(), 0);
  EXPECT_EQ(filter.GetNegativeSignPlacement(), ZdNumberFilter::SignParenthesis);
  EXPECT_FALSE(filter.GetFixWidth());
  EXPECT_EQ(Show(filter, -42.4), "(42)");
  // No stored length: the overflow mark takes the default one, and the filter copies.
  EXPECT_EQ(filter.GetFixWidthLength(), 10);
  auto clone = filter.Clone();
  // The clone keeps the default length of 10. Its mark is then cut to the five-byte buffer, giving
  // four stars.
  EXPECT_EQ(Show(static_cast<ZdNumberFilter&>(*clone), 123456789.0, 5), "****");

  section.SetString("Negative Sign Placement", "after");  // values compare case-sensitively
  filter.Read(section);
  // The lowercase "after" does not match, and the placement falls back to SignBefore.
  EXPECT_EQ(filter.GetNegativeSignPlacement(), ZdNumberFilter::SignBefore);
}

// With fixed width off, a stored length outside the range becomes 10, while 7 is kept. Decimals
// are clamped to 0..340. With fixed width on, only lengths 1..32 are accepted, and any other is
// raised.
TEST(ZdNumberFilter, StoredSettingsOutOfRangeAreCheckedOrPutRight) {
  const struct {
    const char* fixWidth;
    const char* length;
    const char* decimals;
    const char* error;
    int16_t expectedLength;
    int16_t expectedDecimals;
  } cases[] = {
      {"false", "5000", "2", nullptr, 10, 2},
      {"false", "7", "-4", nullptr, 7, 0},
      {"false", "65537", "100000", nullptr, 10, 340},
      {"true", "5000", "2", "Fix width length out of the range", 0, 0},
      {"true", "65537", "2", "Fix width length out of the range", 0, 0},
      {"true", "0", "2", "Fix width length out of the range", 0, 0},
      {"true", "32", "2", nullptr, 32, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixWidth) + " " + c.length + " " + c.decimals);
    ZdIniSection section("Field1");
    section.SetString("Fix Width", c.fixWidth);
    section.SetString("Fix Width Length", c.length);
    section.SetString("Number Of Decimal Places", c.decimals);
    ZdNumberFilter filter;
    // ErrorOf gives the raised message, or "<no exception>" when the read succeeds.
    const std::string error = ErrorOf([&] { filter.Read(section); });
    if (c.error) {
      EXPECT_EQ(error, c.error);
      continue;
    }
    EXPECT_EQ(error, "<no exception>");
    EXPECT_EQ(filter.GetFixWidthLength(), c.expectedLength);
    EXPECT_EQ(filter.GetDecimals(), c.expectedDecimals);
    // Cloning must also work on a filter whose settings were put right while reading.
    EXPECT_NE(filter.Clone(), nullptr);
  }
}

// The stream form is checked byte for byte against the commented layout, then read back and shown.
// Three single-byte edits must each be refused with their own message.
TEST(ZdNumberFilter, StreamFormHoldsEverySettingInOrder) {
  ZdNumberFilter filter;
  filter.SetMissingString("-");
  filter.SetNegativeSignPlacement(ZdNumberFilter::SignAfter);
  filter.SetFixWidthVars(true, 6, ZdNumberFilter::FillLeft, '0');
  filter.SetRoundingPlace(-1);
  filter.SetLeadingZero(true);
  filter.SetThousandSeparator(true);
  filter.SetPrefixVars("$");
  const std::string expected = Bytes({3, 0, 0, 0, 4, 0, 0, 0, 0x90, 0x01,  // type 3; header type 4, 400
                                      2, 0, 0, 0, '-', 0,                  // missing string
                                      2, 0,                                // decimals
                                      2, 0, 0, 0,                          // sign placement After
                                      1, 6, 0, '0',                        // fixed width, length, fill char
                                      2, 0, 0, 0,                          // fill side Left
                                      0xFF, 0xFF,                          // rounding place -1
                                      0, 1, 1,                             // suppress, leading, thousands
                                      2, 0, 0, 0, '$', 0,                  // prefix
                                      1, 0, 0, 0, 0});                     // suffix
  const std::string bytes = filtertest::StreamBytes(filter);
  EXPECT_EQ(bytes, expected);
  auto read = filtertest::ReadFilter(bytes);
  ASSERT_NE(read, nullptr);
  // -12.3 with rounding at one decimal, zero fill to six digits, the sign after and the $ prefix
  // gives $0012.30-.
  EXPECT_EQ(Show(static_cast<ZdNumberFilter&>(*read), -12.3), "$0012.30-");

  std::string wide = bytes;
  wide[23] = 0x40;  // fixed width length 64
  EXPECT_EQ(ErrorOf([&] { filtertest::ReadFilter(wide); }), "Fix width length out of the range");
  std::string side = bytes;
  side[26] = 9;  // fill side 9
  EXPECT_EQ(ErrorOf([&] { filtertest::ReadFilter(side); }), "Invalid fill side");
  std::string version = bytes;
  // Byte 8 starts the 400 noted in the header, so 0x91 there changes that value, and the reader
  // refuses it with the header message.
  version[8] = 0x91;
  EXPECT_EQ(ErrorOf([&] { filtertest::ReadFilter(version); }), "Invalid zdfilter header information");
}

}  // namespace
