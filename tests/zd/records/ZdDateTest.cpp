// Date, time and timestamp values: their digits, setters and range checks, and display text read
// through the default filters or a given one.
#include <gtest/gtest.h>

#include <string>

#include "ZdDate.h"
#include "ZdDateFilter.h"
#include "ZdException.h"
#include "ZdFilterTestSupport.h"
#include "ZdRaised.h"
#include "ZdTimeFilter.h"

using filtertest::FixedTimeZone;

namespace {

// Builds a ZdTime from nine digits (hours, minutes, seconds, milliseconds). It loads them behind
// eight zero date digits in a timestamp and takes the timestamp's time part.
ZdTime At(const char* digits) {
  ZdTimestamp stamp;
  stamp.CopyFromString((std::string("00000000") + digits).c_str());
  return stamp.GetTime();
}

TEST(ZdTime, SettersStoreTwoDigitsAndRefuseValuesOutOfRange) {
  ZdTime time;
  // The digits are two each for hour, minute and second and three for milliseconds, so 7 ms is
  // kept as "007".
  EXPECT_STREQ(time.GetString(), "000000000");
  time.SetHour(23);
  time.SetMinute(5);
  time.SetSecond(9);
  time.SetMilliseconds(999);
  EXPECT_STREQ(time.GetString(), "230509999");
  EXPECT_EQ(time.GetHour(), 23);
  EXPECT_EQ(time.GetMinute(), 5);
  EXPECT_EQ(time.GetSecond(), 9);
  EXPECT_EQ(time.GetMilliseconds(), 999);
  time.SetMilliseconds(7);
  EXPECT_STREQ(time.GetString(), "230509007");

  // Each refusal names the value, and the call path names the setter. The time it was tried on
  // keeps its digits. 65535 checks the top of the uint16_t argument.
  const struct {
    void (ZdTime::*set)(uint16_t);
    uint16_t value;
    const char* message;
    const char* label;
  } refusals[] = {
      {&ZdTime::SetHour, 24, "24 is not a valid hour", "SetHour()"},
      {&ZdTime::SetMinute, 60, "60 is not a valid minute", "SetMinute()"},
      {&ZdTime::SetSecond, 60, "60 is not a valid second", "SetSecond()"},
      {&ZdTime::SetMilliseconds, 1000, "1000 is not a valid millisecond", "SetMilliseconds()"},
      {&ZdTime::SetHour, 65535, "65535 is not a valid hour", "SetHour()"},
  };
  for (const auto& r : refusals) {
    ZdTime t = At("101500000");
    const auto raised = RaisedBy([&] { (t.*r.set)(r.value); });
    EXPECT_EQ(raised.message, r.message);
    EXPECT_EQ(raised.className, "ZdTime");
    EXPECT_EQ(raised.callpath, std::string(r.label) + " of ZdTime");
    EXPECT_STREQ(t.GetString(), "101500000");
  }
}

TEST(ZdTime, TakesALeapSecondOnlyInTheLastMinuteOfTheDay) {
  ZdTime lastMinute = At("235900000");
  // Second 60 is taken only at 23:59. 61 and above always fail, and 60 fails at 10:15.
  lastMinute.SetSecond(60);
  EXPECT_STREQ(lastMinute.GetString(), "235960000");
  for (uint16_t second : {61, 99, 100, 65535}) {
    ZdTime t = At("235900000");
    EXPECT_EQ(ErrorOf([&] { t.SetSecond(second); }), std::to_string(second) + " is not a valid second");
    EXPECT_STREQ(t.GetString(), "235900000");
  }
  ZdTime morning = At("101500000");
  EXPECT_EQ(ErrorOf([&] { morning.SetSecond(60); }), "60 is not a valid second");
}

TEST(ZdTime, ReadsDisplayTextThroughTheDefaultOrAGivenFilter) {
  FixedTimeZone zone(filtertest::UtcBias);
  EXPECT_STREQ(ZdGetDefaultTimeFilter().GetFormatString(), "%lh:%02n:%02s %p");
  // The default format is a 12-hour clock with am/pm, so 1 pm reads as hour 13 and "12:00:00 am"
  // as midnight, 000000000.
  EXPECT_STREQ(ZdTime("1:45:02 pm").GetString(), "134502000");
  EXPECT_STREQ(ZdTime("12:00:00 am").GetString(), "000000000");

  ZdTime time;
  const ZdTimeFilter csv("%H:%n:%s");
  time.SetTime("13:45:2", &csv);
  EXPECT_STREQ(time.GetString(), "134502000");

  // Text without its seconds is refused by the filter. The call path lists the inner call first,
  // joined by CR LF, and the time keeps its earlier digits.
  const auto r = RaisedBy([&] { time.SetTime("13:45", &csv); });
  EXPECT_EQ(r.message, "Formatted string too short");
  EXPECT_EQ(r.callpath, "GetTime of ZdTimeFilter\r\nSetTime of ZdTime");
  EXPECT_STREQ(time.GetString(), "134502000");
}

TEST(ZdTime, TheDefaultFilterShowsAndReadsLocalTime) {
  FixedTimeZone zone(filtertest::Bias300);
  char shown[32];
  // In this zone the stored 03:00 shows as 10 pm, and reading that text gives 03:00 again. Showing
  // and reading therefore shift the hour by the same amount in opposite directions.
  ZdGetDefaultTimeFilter().FilterValue(shown, sizeof shown, "030000000");
  EXPECT_STREQ(shown, "10:00:00 pm");
  EXPECT_STREQ(ZdTime(shown).GetString(), "030000000");
}

TEST(ZdDate, ReadsDisplayTextIntoAValidDate) {
  // The text constructor reads through this default format, so "Jan 5, 2005" becomes 20050105.
  EXPECT_STREQ(ZdGetDefaultDateFilter().GetFormat(), "%M %d, %y");
  EXPECT_STREQ(ZdDate().GetString(), "00000000");
  EXPECT_STREQ(ZdDate("Jan 5, 2005").GetString(), "20050105");

  ZdDate date;
  const ZdDateFilter csv("%m/%d/%Y");
  // Through "%Y" the two-digit year "05" is read as 2005.
  date.SetDate("1/5/05", &csv);
  EXPECT_STREQ(date.GetString(), "20050105");
  char copy[9];
  date.CopyToString(copy);
  EXPECT_STREQ(copy, "20050105");
  date.Clear();
  EXPECT_STREQ(date.GetString(), "00000000");
}

TEST(ZdDate, RefusesTextThatGivesNoDateAndKeepsItsDigits) {
  // Text the filter reads but that is no calendar date is refused with the eight digits it
  // produced, not the display text. Text the filter cannot read keeps the filter's own message.
  // Every refusal leaves the date's earlier digits.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"Apr 31, 2005", "String \"20050431\" is not a YYYYMMDD date"},
      {"Feb 29, 1900", "String \"19000229\" is not a YYYYMMDD date"},
      {"", "String \"\" is not a YYYYMMDD date"},
      {"Jan 5 2005", "String \"Jan 5 2005\" was not produced by filter \"%M %d, %y\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ZdDate date("Dec 24, 2004");
    const auto r = RaisedBy([&] { date.SetDate(c.text); });
    EXPECT_EQ(r.message, c.message);
    EXPECT_STREQ(date.GetString(), "20041224");
  }
  // A format without a year gives no complete date.
  const ZdDateFilter noYear("%L %d");
  ZdDate date;
  EXPECT_EQ(ErrorOf([&] { date.SetDate("September 5", &noYear); }), "String \"\" is not a YYYYMMDD date");
  const auto r = RaisedBy([] { ZdDate bad("Apr 31, 2005"); });
  // When the constructor refuses, the call path starts at SetDate and ends at the constructor.
  EXPECT_EQ(r.callpath, "SetDate of ZdDate\r\nZdDate() of ZdDate");
}

TEST(ZdDateAndTime, TakeTheirStoredDigitsAsTheyStandAndRefuseAnythingElse) {
  ZdDate date;
  date.SetDigits("20240315");
  EXPECT_STREQ(date.GetString(), "20240315");
  // Digits are not checked as a calendar date: what a file holds reads back unchanged.
  date.SetDigits("20240231");
  EXPECT_STREQ(date.GetString(), "20240231");
  ZdTime time;
  time.SetDigits("134502000");
  EXPECT_STREQ(time.GetString(), "134502000");
  time.SetDigits("999999999");
  EXPECT_STREQ(time.GetString(), "999999999");

  // Every row is refused by both setters, with messages that differ only in the count needed: 8
  // for a date, 9 for a time. Rows cover empty text, a space, a hyphen, and too few or too many
  // characters.
  struct Case {
    const char* text;
    std::string dateMessage;
    std::string timeMessage;
  } cases[] = {
      {"", "\"\" is not 8 digits", "\"\" is not 9 digits"},
      {"2024031", "\"2024031\" is not 8 digits", "\"2024031\" is not 9 digits"},
      {"2024-3-15", "\"2024-3-15\" is not 8 digits", "\"2024-3-15\" is not 9 digits"},
      {"1345 2000", "\"1345 2000\" is not 8 digits", "\"1345 2000\" is not 9 digits"},
      {"1345020001", "\"1345020001\" is not 8 digits", "\"1345020001\" is not 9 digits"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { date.SetDigits(c.text); }), c.dateMessage) << c.text;
    EXPECT_EQ(ErrorOf([&] { time.SetDigits(c.text); }), c.timeMessage) << c.text;
  }
  // A refused text changes nothing.
  EXPECT_STREQ(date.GetString(), "20240231");
  EXPECT_STREQ(time.GetString(), "999999999");
}

// The seventeen digits are the eight date digits followed by the nine time digits.
TEST(ZdTimestamp, HoldsSeventeenDigits) {
  ZdTimestamp stamp;
  char out[18];
  stamp.CopyToString(out);
  EXPECT_STREQ(out, "00000000000000000");

  stamp.CopyFromString("20050105134502123");
  stamp.CopyToString(out);
  EXPECT_STREQ(out, "20050105134502123");
  EXPECT_STREQ(stamp.GetDate().GetString(), "20050105");
  EXPECT_STREQ(stamp.GetTime().GetString(), "134502123");
  // GetTime gives access to the time held inside the stamp, so setting the hour changes the
  // stamp's own digits.
  stamp.GetTime().SetHour(9);
  stamp.CopyToString(out);
  EXPECT_STREQ(out, "20050105094502123");

  // Digits beyond the seventeenth are not taken; a short text leaves zeros where it does not reach.
  stamp.CopyFromString("1999123123595999999");
  stamp.CopyToString(out);
  EXPECT_STREQ(out, "19991231235959999");
  stamp.CopyFromString("2005");
  stamp.CopyToString(out);
  EXPECT_STREQ(out, "20050000000000000");
}

}  // namespace
