// The time filter: display and parsing of times on the 12- and 24-hour clocks, local time through the
// time-zone bias, the give-back rule, format and input errors, keys and stream form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include "ZdDate.h"
#include "ZdException.h"
#include "ZdFilterTestSupport.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"
#include "ZdTimeFilter.h"

using filtertest::Bytes;
using filtertest::FixedTimeZone;

namespace {

// The buffer is filled with 0x7f and FilterValue gets only size bytes, so the tests can check
// where the output stops. The result is read up to the first NUL.
std::string Show(const ZdTimeFilter& filter, const char* time, int size = 300) {
  std::string buffer(static_cast<size_t>(size), '\x7f');
  filter.FilterValue(buffer.data(), size, time);
  return buffer.c_str();
}

// GetString is the nine-digit form the tests compare, for example "134502000" for 13:45:02.000.
std::string Parse(const ZdTimeFilter& filter, const char* text) {
  return filter.GetTime(text).GetString();
}

// bias is handed to FixedTimeZone. In the parsing cases time is the input text and display the
// expected nine-digit time.
struct TimeCase {
  int (*bias)();
  const char* format;
  const char* time;
  const char* display;
};

TEST(ZdTimeFilter, ShowsTimesThroughTheFormat) {
  using filtertest::Bias300;
  using filtertest::BiasMinus330;
  using filtertest::UtcBias;
  // Local time is universal time minus the bias. With Bias300, 03:00 shows as 22:00. With
  // BiasMinus330, 02:40 shows as 08:10, and 18:30 shows as 24:00, which wraps to "12:00 am". %z
  // shows the universal hour, as "22:00 3" shows.
  const TimeCase cases[] = {
      {UtcBias, "%H:%n:%s", "134502000", "13:45:2"},
      {UtcBias, "%02H:%02n:%02s", "090502000", "09:05:02"},
      {UtcBias, "%h:%02n %p", "134500000", "1:45 pm"},
      // The conventional 12-hour clock: noon is 12 pm, midnight 12 am.
      {UtcBias, "%h:%02n %p", "120000000", "12:00 pm"},
      {UtcBias, "%h:%02n %p", "003000000", "12:30 am"},
      {UtcBias, "%h:%02n %p", "235959999", "11:59 pm"},
      {UtcBias, "%H:%02n:%02s.%03u", "010203004", "1:02:03.004"},
      {UtcBias, "%4H|", "130000000", "  13|"},
      {UtcBias, "%%%H", "070000000", "%7"},
      {UtcBias, "at %zH", "070000000", "at 7"},
      {Bias300, "%lH:%02n", "030000000", "22:00"},
      {Bias300, "%lH:%02n %zH", "030000000", "22:00 3"},
      // The default display: hour, minute and am/pm all of the local time.
      {Bias300, "%lh:%02n:%02s %p", "030000000", "10:00:00 pm"},
      {Bias300, "%lh:%02n:%02s %p", "150000000", "10:00:00 am"},
      {BiasMinus330, "%lH:%02n", "024000000", "8:10"},
      {BiasMinus330, "%lh:%02n %p", "183000000", "12:00 am"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " / " + c.time);
    // The zone object is made per case, so each case runs under its own bias.
    FixedTimeZone zone(c.bias);
    EXPECT_EQ(Show(ZdTimeFilter(c.format), c.time), c.display);
  }
}

// For example, "%lh:%02n:%02s %p" reaches 11 characters with "10:00:00 pm", "%u" reaches 3 with
// "999", and the empty format shows nothing.
TEST(ZdTimeFilter, TheDisplayLengthIsTheLongestTextItWrites) {
  // Every minute and second of a day, at the millisecond's ends, in a zone whose local hour differs: no
  // text is longer than the display length, and some text is that long.
  const struct {
    const char* format;
    int length;
  } cases[] = {
      {"%H:%n:%s", 8},        {"%02H:%02n:%02s", 8}, {"%h:%02n %p", 8}, {"%H:%02n:%02s.%03u", 12},
      {"%4H|", 5},            {"%%%H", 3},           {"at %zH", 5},     {"%lh:%02n:%02s %p", 11},
      {"%u", 3},              {"", 0},
  };
  // A bias of -330 makes the local hour differ from the universal one, so the %l formats are
  // checked on shifted hours.
  filtertest::FixedTimeZone zone(filtertest::BiasMinus330);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const ZdTimeFilter filter(c.format);
    EXPECT_EQ(filter.GetDisplayLength(), c.length);
    size_t longest = 0;
    char time[10];
    for (int hour = 0; hour < 24; ++hour)
      for (int minute = 0; minute < 60; ++minute)
        for (const char* rest : {"00000", "59999"}) {
          std::snprintf(time, sizeof time, "%02d%02d%s", hour, minute, rest);
          longest = std::max(longest, Show(filter, time).size());
        }
    EXPECT_EQ(longest, static_cast<size_t>(c.length));
  }
}

TEST(ZdTimeFilter, CutsTheDisplayToTheBuffer) {
  const ZdTimeFilter filter("%02H:%02n:%02s");
  // A buffer of size bytes holds at most size - 1 characters: 9 holds all of "13:45:02", 6 holds
  // "13:45", and 1 holds only the terminator.
  EXPECT_EQ(Show(filter, "134502000", 9), "13:45:02");
  EXPECT_EQ(Show(filter, "134502000", 6), "13:45");
  EXPECT_EQ(Show(filter, "134502000", 2), "1");
  EXPECT_EQ(Show(filter, "134502000", 1), "");
  // The value must be the nine-digit form. A text of 5 characters or of 10 digits is refused.
  EXPECT_EQ(ErrorOf([&] { Show(filter, "13:45"); }), "String \"13:45\" can not be a time");
  EXPECT_EQ(ErrorOf([&] { Show(filter, "1345020001"); }), "String \"1345020001\" can not be a time");
}

TEST(ZdTimeFilter, ParsesDisplayText) {
  using filtertest::Bias300;
  using filtertest::BiasMinus330;
  using filtertest::UtcBias;
  // With Bias300, the local "22:00" is 03:00 universal. With BiasMinus330, the local "12:00 am"
  // minus 5:30 gives 18:30. "1:2:3.45" reads 45 milliseconds as 045.
  const TimeCase cases[] = {
      {UtcBias, "%h:%02n %p", "1:45 pm", "134500000"},
      {UtcBias, "%h:%02n %p", "12:30 pm", "123000000"},
      {UtcBias, "%h:%02n %p", "12:30 AM", "003000000"},
      {UtcBias, "%h:%02n %p", "11:05 Am", "110500000"},
      {UtcBias, "%H:%n", "7:5", "070500000"},
      {UtcBias, "%H%n", "0745", "074500000"},
      // 94 is above 12: the 4 is given back to the minutes.
      {UtcBias, "%h%n", "945", "094500000"},
      {UtcBias, "%H%n%s", "1345", "134500000"},
      {UtcBias, "%H%n%s", "123456", "123456000"},
      {UtcBias, "%H:%n:%s.%u", "1:2:3.45", "010203045"},
      {UtcBias, "%%%H", "%7", "070000000"},
      {Bias300, "%lH:%02n", "22:00", "030000000"},
      {Bias300, "%lh:%02n:%02s %p", "10:00:00 pm", "030000000"},
      {Bias300, "%lh:%02n:%02s %p", "10:00:00 am", "150000000"},
      // A zone half an hour off the hour carries the minutes into the hour.
      {BiasMinus330, "%lH:%02n", "8:10", "024000000"},
      {BiasMinus330, "%lh:%02n %p", "12:00 am", "183000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " / " + c.time);
    FixedTimeZone zone(c.bias);
    EXPECT_EQ(Parse(ZdTimeFilter(c.format), c.time), c.display);
  }
}

// Every one of the 1440 minutes of a day is shown and parsed back in three zones. ASSERT stops at
// the first mismatch and reports the text and the bias.
TEST(ZdTimeFilter, RoundTripsEveryMinuteOfADayInLocalTime) {
  for (int (*bias)() : {filtertest::UtcBias, filtertest::Bias300, filtertest::BiasMinus330}) {
    FixedTimeZone zone(bias);
    const ZdTimeFilter filter("%lh:%02n %p");
    for (int minutes = 0; minutes < 24 * 60; ++minutes) {
      ZdTime time;
      time.SetHour(static_cast<uint16_t>(minutes / 60));
      time.SetMinute(static_cast<uint16_t>(minutes % 60));
      const std::string shown = Show(filter, time.GetString());
      ASSERT_EQ(Parse(filter, shown.c_str()), time.GetString()) << shown << " bias " << bias();
    }
  }
}

TEST(ZdTimeFilter, RefusesTextThatDoesNotFitTheFormat) {
  const struct {
    const char* format;
    const char* text;
    const char* message;
  } cases[] = {
      {"%H:%n:%s", "13:45", "Formatted string too short"},
      {"%H:%n", "13", "Formatted string too short"},
      {"%H:%n", "13:45:10", "Improperly formatted input"},
      {"%H:%n", "13.45", "Formatted input too long"},
      {"%H:%n", "ab:00", "Not a number at position 0 in formatted string `ab:00'"},
      {"%H:%n", "12:x", "Not a number at position 3 in formatted string `12:x'"},
      {"%%%H", "x7", "Input missing a percent"},
      {"%H %p", "7 xm", "Input missing am or pm"},
      {"%H %p", "7 ax", "Input missing vital m of am/pm"},
      {"%H %p", "7 a", "Input missing vital m of am/pm"},
      {"%3H", "999", "Improperly formatted input"},
      {"%3H%s", "2405", "24 is not a valid hour"},
      {"%n:%s", "60:00", "60 is not a valid minute"},
      {"%H:%n:%s", "10:15:60", "60 is not a valid second"},
      {"%4u", "5000", "5000 is not a valid millisecond"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " / " + c.text);
    EXPECT_EQ(ErrorOf([&] { Parse(ZdTimeFilter(c.format), c.text); }), c.message);
  }
  // The callpath lists the raising call first and the outer calls after it, separated by "\r\n".
  const auto r = RaisedBy([] { Parse(ZdTimeFilter("%H:%n"), "13.45"); });
  EXPECT_EQ(r.className, "GetTime");
  EXPECT_EQ(r.callpath, "GetTime of ZdTimeFilter");
  const auto number = RaisedBy([] { Parse(ZdTimeFilter("%H"), "x"); });
  EXPECT_EQ(number.callpath, "GetLong of ZdTimeUnit\r\nGetValue() of ZdTimeUnit\r\nGetTime of ZdTimeFilter");
  // A second of 60 is taken after 23:59, although after 10:15 it is refused above.
  EXPECT_EQ(Parse(ZdTimeFilter("%H:%n:%s"), "23:59:60"), "235960000");
}

// A refused format is still kept by the filter, as GetFormatString shows, but the filter then
// shows no text at all.
TEST(ZdTimeFilter, RefusesBadFormatsAndThenShowsNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"%q", "ZdTimeUnit"},  {"%00H", "ZdTimeUnit"},  {"%0p", "ZdTimeUnit"},
      {"%2p", "ZdTimeUnit"}, {"%l%", "ZdTimeUnit"},   {"%H:%", "ZdTimeUnit"},
      {"%0lH", "ZdTimeUnit (const char*,int*)"},      {"%llH", "ZdTimeUnit (const char*,int*)"},
  };
  for (const auto& [format, className] : cases) {
    SCOPED_TRACE(format);
    ZdTimeFilter filter;
    const auto r = RaisedBy([&] { filter.SetFormatString(format); });
    EXPECT_EQ(r.message, "Illegal character in format");
    EXPECT_EQ(r.className, className);
    EXPECT_EQ(r.callpath, "Constructor of ZdTimeUnit\r\nConstructor of ZdTimeFilter");
    EXPECT_STREQ(filter.GetFormatString(), format);
    EXPECT_EQ(Show(filter, "134502000"), "");
  }
  EXPECT_EQ(ErrorOf([] { ZdTimeFilter filter("%256H"); }), "Conversion width larger than 255");
  ZdTimeFilter wide("%0255H");
  // A width of 255 is the largest accepted. Zero-padding 13 to it gives 253 zeros and "13", which
  // fits the 300-byte buffer Show uses.
  EXPECT_EQ(Show(wide, "134502000"), std::string(253, '0') + "13");
  EXPECT_EQ(Show(ZdTimeFilter(), "134502000"), "");
}

TEST(ZdTimeFilter, UnfiltersIntoATimeAndInPlace) {
  const ZdTimeFilter filter("%H:%02n");
  ZdTime time;
  filter.UnfilterValue(time, "9:07");
  EXPECT_STREQ(time.GetString(), "090700000");

  char buffer[16] = "23:5";
  filter.UnfilterText(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "230500000");
  char small[5] = "1:05";
  // Nine digits plus a NUL need 10 bytes. The buffer of 5 is refused and left as it was.
  EXPECT_EQ(ErrorOf([&] { filter.UnfilterText(small, sizeof small); }), "Buffer of 5 too small; needs at least 10");
  EXPECT_STREQ(small, "1:05");
}

TEST(ZdTimeFilter, KeysAndStreamForm) {
  ZdIniSection section("Field1");
  ZdTimeFilter("%02H:%02n").Write(section);
  // The format goes under the key "Time Format String". An empty format writes no key, as the
  // empty section below shows.
  EXPECT_STREQ(section.GetString("Time Format String", ""), "%02H:%02n");
  ZdTimeFilter read;
  read.Read(section);
  EXPECT_STREQ(read.GetFormatString(), "%02H:%02n");
  ZdIniSection empty("Field2");
  ZdTimeFilter().Write(empty);
  EXPECT_EQ(empty.GetNumLines(), 0);

  const std::string bytes = Bytes({5, 0, 0, 0, 4, 0, 0, 0, 0x12, 0x02,  // type 5; header type 4, 530
                                   3, 0, 0, 0, '%', 'H', 0});
  EXPECT_EQ(filtertest::StreamBytes(ZdTimeFilter("%H")), bytes);
  auto back = filtertest::ReadFilter(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(static_cast<ZdTimeFilter&>(*back).GetFormatString(), "%H");
  std::string other = bytes;
  // Byte 8 is the low byte of 530 (0x0212). Making it 0x13 gives 531, which the reader refuses as
  // a header.
  other[8] = 0x13;
  EXPECT_EQ(ErrorOf([&] { filtertest::ReadFilter(other); }), "Invalid zdfilter header information");
}

// The system's bias follows the C library's time zone: minutes to add to local time for universal time.
TEST(ZdTimeZoneBias, ComesFromTheSystemTimeZone) {
  // TZ is saved so the test can restore it, or unset it again, at the end. setenv and tzset are
  // POSIX calls.
  const char* saved = std::getenv("TZ");
  const std::string previous = saved ? saved : "";
  // "EST5" is 5 hours behind universal time, so its bias is 300. "IST-5:30" is 5:30 ahead, so its
  // bias is -330.
  const std::pair<const char*, int> zones[] = {{"UTC0", 0}, {"EST5", 300}, {"IST-5:30", -330}};
  for (const auto& [zone, bias] : zones) {
    setenv("TZ", zone, 1);
    tzset();
    EXPECT_EQ(ZdSystemTimeZoneBias(), bias) << zone;
  }
  setenv("TZ", "EST5", 1);
  tzset();
  // Without a FixedTimeZone, the filter's %l follows the system zone: under EST5, 03:00 shows as
  // 22:00.
  EXPECT_EQ(Show(ZdTimeFilter("%lH:%02n"), "030000000"), "22:00");
  if (saved)
    setenv("TZ", previous.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
