// The date filter: formats, display and reading of dates, their errors, ZdIsValidDate, the legacy keys
// and both stream versions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ZdDateFilter.h"
#include "ZdException.h"
#include "ZdFilterTestSupport.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"

using filtertest::Bytes;

namespace {

// Formats one stored YYYYMMDD date into a 300-byte buffer. FilterValue returns that buffer, so the
// text is copied into a string before the buffer goes out of scope.
std::string Show(const ZdDateFilter& filter, const char* date) {
  char buffer[300];
  return filter.FilterValue(buffer, sizeof buffer, date);
}

// Runs UnfilterValue over a nine-byte date seeded from start, so a case can show which digits the
// text sets and which it leaves alone. With the default start, any part the format lacks stays
// zero.
std::string Read(const ZdDateFilter& filter, const char* text, const char* start = "00000000") {
  char date[9];
  // Copies nine bytes, the eight digits and their NUL, so start must be an eight-character string.
  std::memcpy(date, start, 9);
  filter.UnfilterValue(date, text);
  return date;
}

struct DateCase {
  const char* format;
  const char* date;
  const char* display;
};

TEST(ZdDateFilter, ShowsDatesThroughTheFormat) {
  // Each row is a format, a stored date and the expected display. Numeric widths pad on the left
  // ("%4d" gives "   5") and month names pad on the right ("%6M" gives "May   "). Month zero shows
  // as three blanks for "%M" and "%L". "%Y" drops the century, so 2005 gives "5", or "05" with
  // "%02Y". An empty format or an empty date gives empty text.
  const DateCase cases[] = {
      {"%M %d, %y", "20050105", "Jan 5, 2005"},
      {"%m/%d/%y", "20051231", "12/31/2005"},
      {"%02m/%02d/%02Y", "20050105", "01/05/05"},
      {"%m/%d/%Y", "20050105", "1/5/5"},
      {"%L %d", "20050905", "September 5"},
      {"%4d.", "20050105", "   5."},
      {"%M %d, %y", "00000000", "    0, 0"},
      {"%L|", "20050000", "   |"},
      {"%6M|%10L|", "20050501", "May   |May       |"},
      {"%%%d", "20050105", "%5"},
      {"%3%%d", "20050105", "  %5"},
      {"%04y%02m%02d", "00420707", "00420707"},
      {"", "20050105", ""},
      {"%M %d, %y", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(Show(ZdDateFilter(c.format), c.date), c.display);
  }
}

TEST(ZdDateFilter, ReadsDisplayTextBack) {
  // Each row's start is the date before reading. A part the format has no conversion for keeps its
  // start digits: "%L %d" over 20001231 keeps the year 2000. An unknown month name ("Xyz") or
  // empty text sets nothing. Text after the format's last conversion is ignored, so "%y" takes
  // four digits of "20051" and "%04y%02m%02d" leaves "xyz" unread.
  const struct {
    const char* format;
    const char* text;
    const char* start;
    const char* date;
  } cases[] = {
      {"%M %d, %y", "Jan 5, 2005", "00000000", "20050105"},
      {"%m/%d/%Y", "1/5/05", "00000000", "20050105"},
      {"%M %d, %y", "Xyz 5, 2005", "00000000", "20050005"},
      {"%M %d, %y", "Dec 31, 1999", "00000000", "19991231"},
      {"%L %d", "September 5", "20001231", "20000905"},
      {"%04y%02m%02d", "20051231xyz", "00000000", "20051231"},
      {"%02m/%02d/%02Y", "01/05/05", "00000000", "20050105"},
      {"%4d.", "   5.", "20050100", "20050105"},
      {"%d%%%m", "7%3", "20050000", "20050307"},
      {"%d %y", "31 20051", "00000000", "20050031"},
      {"%M %d, %y", "", "19991231", "19991231"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " / " + c.text);
    EXPECT_EQ(Read(ZdDateFilter(c.format), c.text, c.start), c.date);
  }
}

TEST(ZdDateFilter, RefusesTextItDidNotProduce) {
  // Literal text that does not match the format gives the generic message. Zero-filled fields need
  // a digit at every place, so " 5" fails for "%02d" although "%4d" reads "   5". Month, day and
  // year are then range-checked. "%Y" reading "9999" reports 11999, in the same way "05" became
  // 2005 above.
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"%d.%m.%y", "123.4.2005"}, "String \"123.4.2005\" was not produced by filter \"%d.%m.%y\""},
      {{"%M %d, %y", "Jan 5 2005"}, "String \"Jan 5 2005\" was not produced by filter \"%M %d, %y\""},
      {{"%04y%02m%02d", "2005x231"}, "\"x231\" must start with a digit"},
      {{"%04y%02m%02d", "20051x31"}, "'x' found at offset 1 of \"1x31\"; need digit"},
      {{"%04y%02m%02d", "2005123"}, "Text ends at offset 1 of \"3\"; need digit"},
      {{"%02m/%02d/%y", "13/01/2005"}, "Illegal month : 13"},
      {{"%02d/%02m/%y", "45/01/2005"}, "Illegal day : 45"},
      {{"%05y", "12345"}, "Illegal year : 12345"},
      {{"%Y", "9999"}, "Illegal year : 11999"},
      {{"%02d", " 5"}, "\" 5\" must start with a digit"},
  };
  for (const auto& [input, message] : cases) {
    SCOPED_TRACE(input.second);
    EXPECT_EQ(ErrorOf([&] { Read(ZdDateFilter(input.first), input.second); }), message);
  }
}

TEST(ZdDateFilter, RefusesDatesThatAreNone) {
  const ZdDateFilter filter("%m/%d/%y");
  // Showing checks the stored string first: eight digits that are not a calendar date get one
  // message, and text that is not eight digits gets another.
  EXPECT_EQ(ErrorOf([&] { Show(filter, "20050230"); }), "\"20050230\" is not a valid date");
  EXPECT_EQ(ErrorOf([&] { Show(filter, "2005-1-5"); }), "String \"2005-1-5\" can not be a date");
  EXPECT_EQ(ErrorOf([&] { Show(filter, "200501051"); }), "String \"200501051\" can not be a date");
}

TEST(ZdDateFilter, NeedsABufferForItsLongestText) {
  const ZdDateFilter filter("%M %d, %y");
  // 12 is 3 for the month name, 1 space, 2 for the day, 2 for ", " and 4 for the year. The buffer
  // needs one more byte for the NUL, hence 13.
  EXPECT_EQ(filter.GetDisplayLength(), 12);
  char buffer[13];
  // RaisedBy exposes the class name and call path of the raised error as well as its message.
  const auto r = RaisedBy([&] { filter.FilterValue(buffer, 12, "20050105"); });
  EXPECT_EQ(r.message, "Buffer of 12 too small; needs at least 13");
  EXPECT_EQ(r.className, "ZdDateFilter");
  EXPECT_EQ(r.callpath, "FilterValue() of ZdDateFilter");
  EXPECT_STREQ(filter.FilterValue(buffer, 13, "20050105"), "Jan 5, 2005");

  // The date may be the buffer that receives its display.
  char inPlace[20] = "20051231";
  EXPECT_STREQ(ZdDateFilter("%02d.%02m.%y").FilterValue(inPlace, sizeof inPlace, inPlace), "31.12.2005");
}

TEST(ZdDateFilter, WidthsAreLimitedAndLengthsDoNotWrap) {
  // A width may reach 255. The display length adds the widths of all conversions, so three wide
  // ones give 9 + 255 + 255 = 519 with no wrap at a byte.
  EXPECT_EQ(ZdDateFilter("%255d").GetDisplayLength(), 255);
  EXPECT_EQ(ZdDateFilter("%9L%255M%255y").GetDisplayLength(), 9 + 255 + 255);
  // Widths past 255 are refused with the same message when the filter is built, even one too large
  // for any integer type.
  for (const char* format : {"%256d", "%60000d", "%99999999999999999999d"})
    EXPECT_EQ(ErrorOf([&] { ZdDateFilter filter(format); }), "Conversion width larger than 255") << format;

  ZdDateFilter filter("%255y");
  std::vector<char> buffer(256);
  filter.FilterValue(buffer.data(), 256, "20050105");
  // "%255y" right-aligns the four year digits in 255 columns, hence 251 spaces. The buffer must
  // therefore hold 256 bytes, counting the NUL.
  EXPECT_EQ(std::string(buffer.data()), std::string(251, ' ') + "2005");
  EXPECT_EQ(ErrorOf([&] { filter.FilterValue(buffer.data(), 255, "20050105"); }),
            "Buffer of 255 too small; needs at least 256");
}

TEST(ZdDateFilter, RefusesBadFormatsAndIsLeftEmpty) {
  // Each bad format is set on a filter that held "%d". After the refusal the format is empty, not
  // the old one, and an empty format shows every date as empty text. A trailing '%' is refused
  // even where it completes "%%".
  const std::pair<const char*, const char*> cases[] = {
      {"%d%", "Date filter format string cannot end with '%'"},
      {"%d%%", "Date filter format string cannot end with '%'"},
      {"%d/%q", "Unknown conversion type 'q'"},
      {"%d/%02", "Date filter format string ends inside a conversion"},
  };
  for (const auto& [format, message] : cases) {
    SCOPED_TRACE(format);
    ZdDateFilter filter("%d");
    EXPECT_EQ(ErrorOf([&] { filter.SetFormat(format); }), message);
    EXPECT_STREQ(filter.GetFormat(), "");
    EXPECT_EQ(Show(filter, "20050105"), "");
  }
  // A "%%" that is not at the end is kept in the format as written.
  EXPECT_STREQ(ZdDateFilter("%%%d").GetFormat(), "%%%d");
}

TEST(ZdIsValidDate, ChecksDigitsMonthAndDay) {
  // 1900 is not a leap year; 2000 and 2004 are. Month zero passes with a day up to 31, and so does
  // the all-zero date. Any length other than eight, or a non-digit, fails.
  const std::pair<const char*, bool> cases[] = {
      {"20000229", true},  {"19000229", false}, {"20040229", true},  {"20050229", false}, {"20050431", false},
      {"00000000", true},  {"20051231", true},  {"20051301", false}, {"20050132", false}, {"20050031", true},
      {"20050032", false}, {"2005010", false},  {"200501011", false}, {"2005o101", false}, {"", false},
  };
  for (const auto& [text, valid] : cases)
    EXPECT_EQ(ZdIsValidDate(text), valid) << text;
  EXPECT_FALSE(ZdIsValidDate(nullptr));
}

TEST(ZdDateFilter, BuildsItsFormatFromLegacyKeys) {
  using Keys = std::vector<std::pair<const char*, const char*>>;
  // Each row is the keys set in a section and the format Read builds from them. With no keys the
  // format is "%Y/%m/%d". "Four Digit Year" turns "%Y" into "%y", "Zero Fill" zero-pads the day,
  // and a "2-Digit" month is "%02m". A separator keeps at most its first two characters, and a '%'
  // in it is doubled. "Date Format String", when present, is taken as it stands over every other
  // key.
  const std::pair<Keys, const char*> cases[] = {
      {{{"Date Format", "DMY"},
        {"Zero Fill", "true"},
        {"Four Digit Year", "true"},
        {"Month Format", "3-Letter"},
        {"First Separator", "-"}},
       "%02d-%M/%y"},
      {{}, "%Y/%m/%d"},
      {{{"Date Format", "mdy"}, {"Month Format", "whole name"}, {"Second Separator", ", "}}, "%L/%d, %Y"},
      {{{"Date Format", "MY"}, {"Month Format", "2-Digit"}, {"First Separator", "--x"}}, "%02m--%Y"},
      {{{"Date Format", "YM"}, {"First Separator", "%"}}, "%Y%%%m"},
      {{{"Date Format", "Y"}, {"Four Digit Year", "yes"}}, "%y"},
      {{{"Date Format String", "%d.%m."}, {"Date Format", "Y"}}, "%d.%m."},
  };
  for (const auto& [keys, format] : cases) {
    SCOPED_TRACE(format);
    ZdIniSection section("Field1");
    for (const auto& [key, value] : keys)
      section.SetString(key, value);
    ZdDateFilter filter;
    filter.Read(section);
    EXPECT_STREQ(filter.GetFormat(), format);
  }
  ZdIniSection section("Field1");
  section.SetString("Date Format", "XYZ");
  // An unknown value of either key is refused with a message naming that value.
  EXPECT_EQ(ErrorOf([&] { ZdDateFilter().Read(section); }), "Unknown date format \"XYZ\"");
  section.SetString("Date Format", "DMY");
  section.SetString("Month Format", "Roman");
  EXPECT_EQ(ErrorOf([&] { ZdDateFilter().Read(section); }), "Unknown month format \"Roman\"");
}

TEST(ZdDateFilter, WritesItsFormatKey) {
  ZdIniSection section("Field1");
  ZdDateFilter("%02d.%02m.%y").Write(section);
  EXPECT_STREQ(section.GetString("Date Format String", ""), "%02d.%02m.%y");
  ZdIniSection empty("Field2");
  ZdDateFilter().Write(empty);
  // An empty filter writes no key at all, so the section stays without lines.
  EXPECT_EQ(empty.GetNumLines(), 0);
}

TEST(ZdDateFilter, StreamFormsOfBothVersions) {
  const std::string current = Bytes({4, 0, 0, 0, 4, 0, 0, 0, 0x08, 0x02,  // type 4; header type 4, 520
                                     6, 0, 0, 0, '%', 'd', '/', '%', 'y', 0});
  EXPECT_EQ(filtertest::StreamBytes(ZdDateFilter("%d/%y")), current);

  // Builds an old-version stream from a fixed prefix, the two three-byte separator fields, the
  // order code and the month code, in that order.
  auto legacy = [](std::string first, std::string second, int order, int month) {
    return Bytes({4, 0, 0, 0, 4, 0, 0, 0, 0x90, 0x01, 1, 1, order, 0, 0, 0}) + first + second +
           Bytes({month, 0, 0, 0});
  };
  // Rows pair a stream with the format read from it or the error raised. The legacy rows turn old
  // separators, order and month codes into a format string. An order or month code outside the
  // known set is refused, as is a header matching neither version.
  const struct {
    std::string bytes;
    const char* format;
    const char* error;
  } cases[] = {
      {current, "%d/%y", nullptr},
      {legacy(std::string("-\0\0", 3), std::string("/\0\0", 3), 2, 3), "%02d-%M/%y", nullptr},
      // Three separator bytes without a NUL: only two of them are a separator.
      {legacy("abc", std::string(".\0x", 3), 1, 4), "%yab%L.%02d", nullptr},
      {legacy(std::string("-\0\0", 3), std::string("/\0\0", 3), 7, 3), nullptr, "Unknown date format"},
      {legacy(std::string("-\0\0", 3), std::string("/\0\0", 3), 2, 5), nullptr, "Illegal month format"},
      {Bytes({4, 0, 0, 0, 4, 0, 0, 0, 0x09, 0x02}), nullptr, "Invalid zdfilter header information"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format ? c.format : c.error);
    std::unique_ptr<ZdFilter> filter;
    // The read runs inside ErrorOf, so a raised error is caught and compared instead of ending the
    // test.
    const std::string error = ErrorOf([&] { filter = filtertest::ReadFilter(c.bytes); });
    if (c.error) {
      EXPECT_EQ(error, c.error);
      continue;
    }
    ASSERT_NE(filter, nullptr) << error;
    // ReadFilter returns the base ZdFilter; the cast relies on these rows producing a date filter.
    EXPECT_STREQ(static_cast<ZdDateFilter&>(*filter).GetFormat(), c.format);
  }
}

}  // namespace
