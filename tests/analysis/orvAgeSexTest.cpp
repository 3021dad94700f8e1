/*
 * Tests the calendar and age rules, the reading of date fields with fill-ins for bad parts, age
 * groups, the loading and use of the three age definitions, and the sex field. Each test writes
 * dictionary text through QddFile, loads it, and reads fixed 20-column records built with Record.
 * FailureOf turns each of the three exception kinds into one Failure value, so a test can compare
 * the exact message, the call path and, where one exists, the section or column. A loader's errors
 * are checked only through these fields.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QddTestFile.h"
#include "TestSupport.h"
#include "ZdIniFile.h"
#include "orvAgeSex.h"
#include "orvDataLine.h"
#include "orvUtil.h"
#include "TestRecord.h"

namespace {

// What a failure looked like: its kind, message, raiser, call path and the application data it carried.
struct Failure {
  // "none" stays when the body throws nothing, so a check on kind also catches a call that was
  // expected to fail but did not.
  std::string kind = "none";
  std::string message;
  std::string where;
  std::string callpath;
  std::string section;
  int16_t column = -1;
};

// The handlers run from the more specific kinds to the general one. If ZdException were caught
// first, it would also take any exception type derived from it. Exceptions of other types pass
// through to gtest.
template <class F>
Failure FailureOf(F&& body) {
  Failure f;
  try {
    body();
  } catch (const orvQuestException& e) {
    // Only the quest kind carries a record column, and only the ini kind carries a section name.
    // The other kinds keep -1 and an empty section.
    f = {"quest", e.GetErrorMessage(), e.GetClassName(), e.GetCallpath(), "", e.GetColumn()};
  } catch (const orvINIException& e) {
    f = {"ini", e.GetErrorMessage(), e.GetClassName(), e.GetCallpath(), e.GetSectionName(), -1};
  } catch (const ZdException& e) {
    f = {"zd", e.GetErrorMessage(), e.GetClassName(), e.GetCallpath(), "", -1};
  }
  // Returns the default Failure when the body did not throw.
  return f;
}

// Record length for every record and for LoadAgeVars. Column checks are made against it. Start
// Column=20 fails for a two-digit specified age, since that age would need columns 20-21. A
// one-column coded age at 20 passes the column check and fails later for lack of formats.
constexpr int16_t kLength = 20;

// Each literal passed here is exactly kLength characters, padded with blanks.
TDataLine Record(const char* text) { return TestRecord(text, kLength); }

// Two age groups (0-29 and 30-99, given in that order unless asked otherwise) with default group 5.
const std::string kAgeGroups =
    "[Age Groups]\r\nNumber of Age Groups=2\r\nDefault Age Group=5\r\nAge0=0-29\r\nAge1=30-99\r\n";

// The questionnaire date takes columns 1-8 and the birth date 9-16, both 8-character formats.
// AgeCalculatedFromDates loads the padded lower-case " ymd " successfully, although GetFormat
// rejects "ymd". The loader therefore accepts this form of the name before it reaches GetFormat.
// An empty or invalid default makes loading throw from the TAgeDates constructor.
std::string DatesQdd(const std::string& todayDefault) {
  return kAgeGroups +
         "[Age]\r\nDefinition=Calculate from dates\r\n"
         "[Today's Date]\r\nDate Format= ymd \r\nDefault=" +
         todayDefault +
         "\r\nStart Column=1\r\n"
         "[Birth Date]\r\nDate Format=YMD\r\nStart Column=9\r\n";
}

// ---------------------------------------------------------------------------------------------------
// Calendar and the age rule

TEST(TorvDateTest, CalendarRules) {
  // Expected validity of each month, day and year.
  struct Case {
    int16_t month, day, year;
    bool valid;
  } const cases[] = {
      {2, 29, 2000, true},  {2, 29, 1900, false}, {2, 29, 2004, true},  {2, 28, 2005, true},
      {4, 31, 2005, false}, {12, 31, 1583, true}, {1, 1, 1582, false},  {13, 1, 2000, false},
      {0, 1, 2000, false},  {1, 0, 2000, false},  {1, 31, 2000, true},  {6, 30, 2000, true},
  };
  // The cases pin the Gregorian rules: 1900 is not a leap year but 2000 is, 1583 is the first year
  // accepted and 1582 is refused.
  for (const Case& c : cases) {
    EXPECT_EQ(c.valid, IsValidDate(c.month, c.day, c.year)) << c.month << "/" << c.day << "/" << c.year;
  }
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(1960));
  EXPECT_FALSE(IsLeapYear(1961));

  // A default-constructed date reads -1. A SetDate call that throws leaves the fields unchanged.
  TorvDate date;
  EXPECT_EQ(-1, date.GetYear());
  EXPECT_EQ("Invalid parameters in SetDate(short, short, short).",
            FailureOf([&] { date.SetDate(2, 30, 2000); }).message);
  EXPECT_EQ(-1, date.GetMonth());
}

// Age in completed years. For 6/15/2005 against 6/16/1960, 2005-1960 is 45, but the birthday has
// not yet come, so the age is 44.
TEST(TorvDateTest, AgeInCompletedYears) {
  struct Case {
    int16_t qMonth, qDay, qYear, bMonth, bDay, bYear, age;
  } const cases[] = {
      {6, 15, 2005, 6, 16, 1960, 44},   // the day before the birthday
      {6, 15, 2005, 6, 15, 1960, 45},   // on the birthday
      {6, 15, 2005, 7, 1, 1960, 44},    // a later month
      {6, 15, 2005, 5, 30, 1960, 45},   // an earlier month
      {6, 15, 2005, 6, 15, 2005, -1},   // the same day
      {6, 15, 2005, 6, 16, 2005, -1},   // born after the questionnaire
      {6, 15, 2005, 1, 1, 2005, 0},     // earlier in the same year
      {1, 1, 2006, 12, 31, 2005, 0},    // the year turned, not a year old
  };
  // A birth on or after the questionnaire day gives -1, not 0. A birth less than a year earlier
  // gives 0.
  for (const Case& c : cases) {
    TorvDate questionnaire, birth;
    questionnaire.SetDate(c.qMonth, c.qDay, c.qYear);
    birth.SetDate(c.bMonth, c.bDay, c.bYear);
    EXPECT_EQ(c.age, questionnaire.GetAgeFromDates(birth)) << c.bMonth << "/" << c.bDay << "/" << c.bYear;
  }
  // Using an unset date throws rather than returning -1, and the call path names the method.
  TorvDate set, unset;
  set.SetDate(1, 1, 2000);
  const Failure f = FailureOf([&] { set.GetAgeFromDates(unset); });
  EXPECT_EQ("Uninitialized dates used to calculate age.", f.message);
  EXPECT_NE(std::string::npos, f.callpath.find("GetAgeFromDates()")) << f.callpath;
}

// Fill-in rules seen here: a bad or missing month becomes 1 July, and any day given is dropped, as
// in "1960  15". A bad day becomes the 15th. Formats with no day take the 1st, and Y alone takes 1
// January. Only a bad year, or one before 1583, returns false, and it leaves every field at -1.
TEST(TAgeDatesTest, ReadsAndImputesDateFields) {
  struct Case {
    DateFmt format;
    const char* text;
    bool valid;
    int16_t month, day, year;
  } const cases[] = {
      {DateFmt::YMD, "19600616", true, 6, 16, 1960},
      {DateFmt::DMY, "16061960", true, 6, 16, 1960},
      {DateFmt::MDY, "06161960", true, 6, 16, 1960},
      {DateFmt::MY, "061960", true, 6, 1, 1960},
      {DateFmt::YM, "196006", true, 6, 1, 1960},
      {DateFmt::Y, "1960", true, 1, 1, 1960},
      {DateFmt::YMD, "19600230", true, 2, 15, 1960},  // 30 February
      {DateFmt::YMD, "1960  15", true, 7, 1, 1960},   // no month: the middle of the year
      {DateFmt::YMD, "196013 5", true, 7, 1, 1960},   // month 13
      {DateFmt::YMD, "196006MM", true, 6, 15, 1960},  // no day: the middle of the month
      {DateFmt::YMD, "19600600", true, 6, 15, 1960},  // day 0
      {DateFmt::YMD, "19600632", true, 6, 15, 1960},  // day 32
      {DateFmt::YMD, "19600431", true, 4, 15, 1960},  // 31 April
      {DateFmt::YMD, "19610229", true, 2, 15, 1961},  // 29 February of a common year
      {DateFmt::YMD, "19600229", true, 2, 29, 1960},  // 29 February of a leap year
      {DateFmt::YMD, "15820616", false, -1, -1, -1},  // before the Gregorian calendar
      {DateFmt::YMD, "MMMMMMMM", false, -1, -1, -1},
      {DateFmt::YMD, "        ", false, -1, -1, -1},
      {DateFmt::YMD, " 9600616", false, -1, -1, -1},  // a year with a blank is no year
  };
  // Each case uses a fresh date, so the -1 values come from the failed read and not from an
  // earlier case.
  for (const Case& c : cases) {
    TorvDate date;
    EXPECT_EQ(c.valid, TAgeDates::SetDate(date, c.format, ZdString(c.text))) << c.text;
    EXPECT_EQ(c.month, date.GetMonth()) << c.text;
    EXPECT_EQ(c.day, date.GetDay()) << c.text;
    EXPECT_EQ(c.year, date.GetYear()) << c.text;
  }

  // A wrong text length or an unknown format value throws instead of returning false.
  TorvDate date;
  EXPECT_EQ("Invalid string length for a date in SetDate.",
            FailureOf([&] { TAgeDates::SetDate(date, DateFmt::YMD, ZdString("1960061")); }).message);
  EXPECT_EQ("Invalid date format.",
            FailureOf([&] { TAgeDates::SetDate(date, static_cast<DateFmt>(6), ZdString("1960")); }).message);
}

// GetFormat matches the upper-case names exactly and writes the field width to its second
// argument: 8 for three parts, 6 for two, 4 for the year alone.
TEST(TAgeDatesTest, FormatNames) {
  const struct {
    const char* name;
    DateFmt format;
    int16_t length;
  } cases[] = {{"YMD", DateFmt::YMD, 8}, {"DMY", DateFmt::DMY, 8}, {"MDY", DateFmt::MDY, 8},
               {"MY", DateFmt::MY, 6},   {"YM", DateFmt::YM, 6},   {"Y", DateFmt::Y, 4}};
  for (const auto& c : cases) {
    int16_t length = 0;
    EXPECT_EQ(c.format, TAgeDates::GetFormat(ZdString(c.name), length)) << c.name;
    EXPECT_EQ(c.length, length) << c.name;
  }
  // Lower case, unknown orders, an empty name and over-long names all raise the ini kind.
  for (const char* bad : {"ymd", "YDM", "", "YMDY"}) {
    int16_t length = 0;
    const Failure f = FailureOf([&] { TAgeDates::GetFormat(ZdString(bad), length); });
    EXPECT_EQ("ini", f.kind) << bad;
    EXPECT_EQ("Invalid date format in QDD File", f.message) << bad;
  }
}

// As the strings show, birth dates are read with the first format (YMD) and questionnaire dates
// and the default with the second (MDY).
TEST(TAgeDatesTest, DefaultQuestionnaireDate) {
  const TAgeDates dates(DateFmt::YMD, DateFmt::MDY, ZdString("06152005"));
  EXPECT_EQ(2005, dates.GetDefaultDate().GetYear());
  EXPECT_EQ(44, dates.GetAgeFromDates(ZdString("06152005"), ZdString("19600616")));
  // An unreadable questionnaire date, or one before 1583, gives way to the default.
  EXPECT_EQ(44, dates.GetAgeFromDates(ZdString("        "), ZdString("19600616")));
  EXPECT_EQ(44, dates.GetAgeFromDates(ZdString("06151500"), ZdString("19600616")));
  // A readable questionnaire date overrides the default. A year later, the same birth gives 45.
  EXPECT_EQ(45, dates.GetAgeFromDates(ZdString("06152006"), ZdString("19600616")));
  // An unreadable birth date gives no age.
  EXPECT_EQ(-1, dates.GetAgeFromDates(ZdString("06152005"), ZdString("15000616")));
  EXPECT_EQ(-1, dates.GetAgeFromDates(ZdString("06152005"), ZdString("        ")));

  // The default is checked when the object is built. A wrong length throws the SetDate error, and
  // a year before 1583 throws the constructor's own error.
  EXPECT_EQ("Invalid string length for a date in SetDate.",
            FailureOf([] { TAgeDates(DateFmt::YMD, DateFmt::YMD, ZdString("")); }).message);
  const Failure f = FailureOf([] { TAgeDates(DateFmt::YMD, DateFmt::YMD, ZdString("15000615")); });
  EXPECT_EQ("Error in TAgeDates constructor - invalid parameter for sTodayDefault", f.message);
  EXPECT_NE(std::string::npos, f.callpath.find("TAgeDates(DateFmt, DateFmt, ZdString)")) << f.callpath;
}

// ---------------------------------------------------------------------------------------------------
// Age groups and the age definitions

TEST(TAgeGroupRangesTest, RangesFollowAscendingAges) {
  // The group index follows ascending age, not key order. With Age0=30-99 and Age1=0-29, age 29
  // still falls in group 0.
  struct Case {
    const char* keys;
    int16_t age;
    int16_t group;
  } const cases[] = {
      {"Age0=0-29\r\nAge1=30-99\r\n", 30, 1},
      {"Age0=0-29\r\nAge1=30-99\r\n", 29, 0},
      {"Age0=30-99\r\nAge1=0-29\r\n", 29, 0},     // the key order does not matter
      {"Age0=30-99\r\nAge1=0-29\r\n", 30, 1},
      {"Age0=20-29\r\nAge1=40-49\r\n", 35, -1},  // between the groups
      {"Age0=20-29\r\nAge1=40-49\r\n", -1, -1},  // unknown age
      {"Age0=5\r\nAge1=6-<10\r\n", 5, 0},         // a single year; an open end
      {"Age0=5\r\nAge1=6-<10\r\n", 9, 1},
      {"Age0=5\r\nAge1=6-<10\r\n", 10, -1},
  };
  // "5" is a single year. "6-<10" leaves out its upper bound, so 9 falls in group 1 and 10 in no
  // group. Ages between groups, and the unknown age -1, give -1.
  for (const Case& c : cases) {
    QddFile qdd(std::string("[Age Groups]\r\nNumber of Age Groups=2\r\nDefault Age Group=0\r\n") + c.keys);
    TAgeGroupRanges ranges;
    ranges.LoadAgeGroups(qdd.get());
    EXPECT_EQ(2, ranges.GetNumRanges());
    EXPECT_EQ(c.group, ranges.GetAgeGroup(c.age)) << c.keys << " age " << c.age;
  }

  // GetNewIndex returns the sorted position a new range would take among 10-19 and 30-39, or -1 if
  // it touches an existing range. Touching includes sharing the single year 39, and 0-99 spans
  // both ranges.
  TAgeGroupRanges ranges;
  ranges.AddRange(30, 39);
  ranges.AddRange(10, 19);
  EXPECT_EQ(1, ranges.GetNewIndex(20, 29));
  EXPECT_EQ(2, ranges.GetNewIndex(40, 49));
  EXPECT_EQ(-1, ranges.GetNewIndex(15, 25));
  EXPECT_EQ(-1, ranges.GetNewIndex(0, 99));
  EXPECT_EQ(-1, ranges.GetNewIndex(39, 39));
}

// Every load error is of the ini kind with section "Age", even when the fault lies in [Age
// Groups], [Today's Date] or [Birth Date]. Each call path contains LoadAgeVars().
TEST(TAgeParamsTest, LoadErrors) {
  struct Case {
    const char* name;
    std::string qdd;
    const char* message;
  } const cases[] = {
      {"no age groups", "[Age]\r\nDefinition=none\r\n", "Age group definitions missing from QDD file."},
      {"no default group", "[Age Groups]\r\nNumber of Age Groups=0\r\n[Age]\r\nDefinition=none\r\n",
       "Valid Default Age Group required."},
      {"overlap",
       "[Age Groups]\r\nNumber of Age Groups=2\r\nDefault Age Group=0\r\nAge0=20-40\r\nAge1=30-50\r\n",
       "Age group ranges defined in QDD file overlap."},
      {"missing range", "[Age Groups]\r\nNumber of Age Groups=2\r\nDefault Age Group=0\r\nAge0=20-40\r\n",
       "Invalid age range in QDD file."},
      {"range to 100", "[Age Groups]\r\nNumber of Age Groups=1\r\nDefault Age Group=0\r\nAge0=20-100\r\n",
       "Invalid age range in QDD file."},
      {"negative range", "[Age Groups]\r\nNumber of Age Groups=1\r\nDefault Age Group=0\r\nAge0=-5\r\n",
       "Invalid age range in QDD file."},
      {"text range", "[Age Groups]\r\nNumber of Age Groups=1\r\nDefault Age Group=0\r\nAge0=young\r\n",
       "Invalid age range in QDD file."},
      {"backwards range", "[Age Groups]\r\nNumber of Age Groups=1\r\nDefault Age Group=0\r\nAge0=40-20\r\n",
       "Invalid age range in QDD file."},
      {"no age section", kAgeGroups, "Age specifications missing from QDD file."},
      {"unknown definition", kAgeGroups + "[Age]\r\nDefinition=by guess\r\n", "Invalid Age Format in QDD File"},
      {"specified in the last column", kAgeGroups + "[Age]\r\nDefinition=Specified\r\nStart Column=20\r\n",
       "Invalid Column Specified for Age in QDD File"},
      {"specified without column", kAgeGroups + "[Age]\r\nDefinition=Specified\r\n",
       "Invalid Column Specified for Age in QDD File"},
      {"formatted beyond the record",
       kAgeGroups + "[Age]\r\nDefinition=Formatted\r\nStart Column=21\r\nNumber of Age Formats=1\r\n",
       "Invalid Column Specified for Age in QDD File"},
      {"formatted without formats", kAgeGroups + "[Age]\r\nDefinition=Formatted\r\nStart Column=20\r\n",
       "No formats specified for age in QDD File"},
      {"first format incomplete",
       kAgeGroups + "[Age]\r\nDefinition=Formatted\r\nStart Column=1\r\nNumber of Age Formats=2\r\nText1=young\r\n",
       "Age format #0 is incomplete or invalid."},
      {"second format incomplete",
       kAgeGroups +
           "[Age]\r\nDefinition=Formatted\r\nStart Column=1\r\nNumber of Age Formats=2\r\nAge Group1=0\r\n",
       "Age format #1 is incomplete or invalid."},
      {"no today's date", kAgeGroups + "[Age]\r\nDefinition=calculate\r\n",
       "Today's Date specifications missing from QDD file."},
      {"no birth date",
       kAgeGroups + "[Age]\r\nDefinition=calculate\r\n[Today's Date]\r\nDate Format=YMD\r\nDefault=20050615\r\n"
                    "Start Column=1\r\n",
       "Birth Date specifications missing from QDD file."},
      {"bad date format",
       kAgeGroups + "[Age]\r\nDefinition=calculate\r\n[Today's Date]\r\nDate Format=YYMMDD\r\nStart Column=1\r\n",
       "Invalid date format in QDD File"},
      {"birth date beyond the record",
       kAgeGroups + "[Age]\r\nDefinition=calculate\r\n[Today's Date]\r\nDate Format=YMD\r\nDefault=20050615\r\n"
                    "Start Column=1\r\n[Birth Date]\r\nDate Format=YMD\r\nStart Column=14\r\n",
       "Invalid file location for age dates."},
      {"birth date far past the record",
       kAgeGroups + "[Age]\r\nDefinition=calculate\r\n[Today's Date]\r\nDate Format=YMD\r\nDefault=20050615\r\n"
                    "Start Column=1\r\n[Birth Date]\r\nDate Format=YMD\r\nStart Column=2147483647\r\n",
       "Section [Birth Date], key \"Start Column\": \"2147483647\" is not a whole number from -32768 to 32767."},
      {"today's date without column",
       kAgeGroups + "[Age]\r\nDefinition=calculate\r\n[Today's Date]\r\nDate Format=YMD\r\nDefault=20050615\r\n"
                    "[Birth Date]\r\nDate Format=YMD\r\nStart Column=9\r\n",
       "Invalid file location for age dates."},
  };
  // Each case gets its own dictionary file and a fresh TAgeParams.
  for (const Case& c : cases) {
    QddFile qdd(c.qdd);
    TAgeParams params;
    const Failure f = FailureOf([&] { params.LoadAgeVars(qdd.get(), kLength); });
    EXPECT_EQ("ini", f.kind) << c.name;
    EXPECT_EQ(c.message, f.message) << c.name;
    EXPECT_EQ("Age", f.section) << c.name;
    EXPECT_NE(std::string::npos, f.callpath.find("LoadAgeVars()")) << c.name << ": " << f.callpath;
  }

  // The default questionnaire date is required and must be a date.
  const struct {
    const char* todayDefault;
    const char* message;
  } defaults[] = {{"", "Invalid string length for a date in SetDate."},
                  {"15000615", "Error in TAgeDates constructor - invalid parameter for sTodayDefault"}};
  for (const auto& d : defaults) {
    QddFile qdd(DatesQdd(d.todayDefault));
    TAgeParams params;
    EXPECT_EQ(d.message, FailureOf([&] { params.LoadAgeVars(qdd.get(), kLength); }).message) << d.todayDefault;
  }
}

// Group 5 is kAgeGroups' default group. It is returned whenever the age is unknown, and the age
// text is then ".".
TEST(TAgeParamsTest, AgeCalculatedFromDates) {
  QddFile qdd(DatesQdd("20050615"));
  TAgeParams params;
  params.LoadAgeVars(qdd.get(), kLength);
  EXPECT_EQ(TAgeParams::Calculated, params.GetDefinition());
  EXPECT_EQ(1, params.GetTodayStart());
  EXPECT_EQ(8, params.GetTodayEnd());
  EXPECT_EQ(9, params.GetBirthStart());
  EXPECT_EQ(16, params.GetBirthEnd());

  struct Case {
    const char* record;
    int16_t group;
    const char* text;
  } const cases[] = {
      {"2005061519600616    ", 1, "44"},
      {"2005061519900615    ", 0, "15"},
      {"        19600616    ", 1, "44"},   // blank questionnaire date: the default
      {"2005061520050615    ", 5, "."},    // the same day: unknown
      {"20050615MMMMMMMM    ", 5, "."},    // no birth date
      {"2005061515000615    ", 5, "."},    // a birth year before 1583
      {"2005061519600230    ", 1, "45"},   // 30 February is taken as 15 February
  };
  // For "2005061519900615" the age is 2005-1990 = 15, which falls in 0-29, so group 0. Starting
  // the text at "junk" shows that GetAgeText replaces it rather than appending.
  for (const Case& c : cases) {
    const TDataLine record = Record(c.record);
    EXPECT_EQ(c.group, params.GetAgeGroup(record)) << c.record;
    ZdString text("junk");
    EXPECT_STREQ(c.text, params.GetAgeText(text, record).GetCString()) << c.record;
  }
}

// A specified age reads two columns from the start column, here 3-4.
TEST(TAgeParamsTest, AgeGivenInYears) {
  QddFile qdd(kAgeGroups + "[Age]\r\nDefinition=Age as Specified by respondent\r\nStart Column=3\r\n");
  TAgeParams params;
  params.LoadAgeVars(qdd.get(), kLength);
  EXPECT_EQ(TAgeParams::Specified, params.GetDefinition());

  struct Case {
    const char* record;
    int16_t group;
    const char* text;
  } const cases[] = {
      {"xx44                ", 1, "44"}, {"xx05                ", 0, "5"}, {"xx 5                ", 5, "."},
      {"xxMM                ", 5, "."},  {"xx99                ", 1, "99"},
  };
  // "05" is printed as "5". A blank inside the field, as in " 5", or a missing code makes the age
  // unknown. 99 is still inside 30-99.
  for (const Case& c : cases) {
    const TDataLine record = Record(c.record);
    EXPECT_EQ(c.group, params.GetAgeGroup(record)) << c.record;
    ZdString text;
    EXPECT_STREQ(c.text, params.GetAgeText(text, record).GetCString()) << c.record;
  }
}

// A coded age reads one column. Code 0 picks the first format (Text1, Age Group1) and code 1 the
// second.
TEST(TAgeParamsTest, CodedAge) {
  QddFile qdd(kAgeGroups +
              "[Age]\r\nDefinition=Formatted\r\nStart Column=2\r\nNumber of Age Formats=2\r\n"
              "Text1=Under 30\r\nAge Group1=0\r\nText2=30 or over\r\nAge Group2=1\r\n");
  TAgeParams params;
  params.LoadAgeVars(qdd.get(), kLength);
  EXPECT_EQ(TAgeParams::Formatted, params.GetDefinition());

  struct Case {
    const char* record;
    int16_t group;
    const char* text;
  } const cases[] = {
      {"x0                  ", 0, "Under 30"},
      {"x1                  ", 1, "30 or over"},
      {"xM                  ", 5, "."},
      {"xE                  ", 5, "."},
  };
  // The missing and error codes give the default group and ".".
  for (const Case& c : cases) {
    const TDataLine record = Record(c.record);
    EXPECT_EQ(c.group, params.GetAgeGroup(record)) << c.record;
    ZdString text;
    EXPECT_STREQ(c.text, params.GetAgeText(text, record).GetCString()) << c.record;
  }

  // A code past the formats has no group, and no text.
  const TDataLine beyond = Record("x2                  ");
  // A code past the formats falls back to the default group, but GetAgeText throws for the same
  // record.
  EXPECT_EQ(5, params.GetAgeGroup(beyond));
  ZdString text;
  EXPECT_EQ("Invalid age format index.", FailureOf([&] { params.GetAgeText(text, beyond); }).message);

  // A character that is no response code stops the record at the age column.
  const TDataLine invalid = Record("x#                  ");
  // Both operations throw the quest kind for '#', with the record column and the operation's name
  // in the call path. The text variable is reused from the check above.
  for (const char* operation : {"GetAgeGroup", "GetAgeText"}) {
    const Failure f = FailureOf([&] {
      if (std::string(operation) == "GetAgeGroup") {
        params.GetAgeGroup(invalid);
      } else {
        params.GetAgeText(text, invalid);
      }
    });
    EXPECT_EQ("quest", f.kind) << operation;
    EXPECT_EQ("Data code in this column is not valid.", f.message) << operation;
    EXPECT_EQ(2, f.column) << operation;
    EXPECT_NE(std::string::npos, f.callpath.find(std::string(operation) + " of TAgeParams")) << f.callpath;
  }
}

// Before LoadAgeVars, both reads throw instead of returning the default group.
TEST(TAgeParamsTest, NoAgeAndNotLoaded) {
  QddFile qdd(kAgeGroups + "[Age]\r\nDefinition= NONE \r\n");
  TAgeParams params;
  const TDataLine record = Record("2005061519600616    ");
  ZdString text;
  EXPECT_EQ("Invalid call:  age information has not been loaded from the QDD file.",
            FailureOf([&] { params.GetAgeGroup(record); }).message);
  EXPECT_EQ("Invalid call:  age information has not been loaded from the QDD file.",
            FailureOf([&] { params.GetAgeText(text, record); }).message);

  // " NONE " is accepted with blanks and in upper case as the None definition. Every record then
  // gets the default group and ".".
  params.LoadAgeVars(qdd.get(), kLength);
  EXPECT_EQ(TAgeParams::None, params.GetDefinition());
  EXPECT_EQ(5, params.GetAgeGroup(record));
  EXPECT_STREQ(".", params.GetAgeText(text, record).GetCString());
}

// ---------------------------------------------------------------------------------------------------
// Sex

TEST(TSexTest, SexFromItsColumn) {
  // An unset TSex has column 0, no default (-1), male code '0' and female code '1'.
  TSex unset;
  EXPECT_EQ(0, unset.GetColumn());
  EXPECT_EQ(-1, unset.GetDefaultSex());
  EXPECT_EQ('0', unset.GetMaleCode());
  EXPECT_EQ('1', unset.GetFemaleCode());

  struct Case {
    int16_t column;
    char male, female;
    int16_t defaultSex;
    const char* record;
    int16_t sex;
  } const cases[] = {
      {3, '0', '1', -1, "xx1                 ", 1},
      {3, '0', '1', -1, "xx0                 ", 0},
      {3, '0', '1', 2, "xxM                 ", 2},
      {3, 'm', 'f', -1, "xxM                 ", -1},  // codes compare exactly
      {3, 'm', 'f', -1, "xxm                 ", 0},
      {3, 'x', 'x', -1, "xxx                 ", 0},   // the male code is tested first
      {0, '0', '1', 1, "xx0                 ", 1},   // no sex column: the default
      {-1, '0', '1', -1, "xx0                 ", -1},
  };
  // Results: 0 for male, 1 for female, otherwise the default. Codes are compared exactly, so 'M'
  // matches neither 'm' nor 'f'. When both codes are equal the male code wins. Column 0 means no
  // sex column and returns the default whatever the record holds.
  for (const Case& c : cases) {
    TSex sex;
    sex.Set(c.column, c.male, c.female, c.defaultSex);
    EXPECT_EQ(c.sex, sex.GetSex(Record(c.record))) << c.record << " column " << c.column;
  }

  // A column past the record length throws the substring error from GetSex, not the default.
  TSex beyond;
  beyond.Set(21, '0', '1', -1);
  EXPECT_EQ("Invalid columns specified in request for substring.  Start = 21  End Column = 21",
            FailureOf([&] { beyond.GetSex(Record("xx0                 ")); }).message);
}

}  // namespace
