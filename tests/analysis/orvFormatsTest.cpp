// Response formats: frequency codes to times per day, serving-size codes, durations in years.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TestSupport.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"
#include "orvFormats.h"
#include "orvUtil.h"

namespace {

// A data dictionary written to a temporary folder and opened as the analysis opens it.
class QddFixture : public ::testing::Test {
protected:
  // Each call rewrites test.qdd and replaces the open dictionary. A reference from an earlier call
  // must not be used after the next one.
  ZdIniFile& Qdd(const std::string& text) {
    testsupport::WriteFile(dir_.file("test.qdd"), text);
    qdd_ = std::make_unique<ZdIniFile>(dir_.file("test.qdd").c_str(), true, false, 0x301);
    return *qdd_;
  }
  // Looks up a section in the dictionary opened most recently, so Qdd must be called first.
  ZdIniSection* Section(const char* name) { return qdd_->GetSection(name); }

private:
  testsupport::TempDir dir_;
  std::unique_ptr<ZdIniFile> qdd_;
};

// A coded frequency format of n codes, each once per day, with "Format Type" 0.
std::string DailyFormat(const char* name, int n) {
  // Codes run from 0 to n-1, each with Times 1 and Unit Day, so every code's daily frequency is
  // 1.0 and its text is "Once" followed by the code.
  std::string text = std::string("[") + name + "]\nNumber of Codes=" + std::to_string(n) + "\nFormat Type=0\n";
  for (int r = 0; r < n; ++r) {
    const std::string i = std::to_string(r);
    text += "Times" + i + "=1\nUnit" + i + "=Day\nFreq Text" + i + "=Once " + i + "\n";
  }
  return text;
}

class FrequencyFormatsTest : public QddFixture {
protected:
  TFoodFreqFormats formats_;
};

// A week counts as 7 days, a month as 30.4375 and a year as 365.25. For example, 2 per week gives
// 2/7 ≈ 0.285714. Use Season Prop is true when the key is absent, so only code 0, which sets it
// false, reports false. With four codes the maximum code is 3.
TEST_F(FrequencyFormatsTest, CodesBecomeTimesPerDay) {
  Qdd("[Frequency Format1]\n"
      "Number of Codes=4\nFormat Type=0\n"
      "Times0=2\nUnit0=Week\nFreq Text0=2 per week\nUse Season Prop0=false\n"
      "Times1=1\nUnit1=Month\nFreq Text1=Monthly\n"
      "Times2=3\nUnit2=Year\nFreq Text2=3 a year\n"
      "Times3=1\nUnit3=Day\nFreq Text3=Daily\n");
  ASSERT_TRUE(formats_.LoadSection(Section("Frequency Format1")));

  struct Case {
    int16_t code;
    double daily;
    bool season;
    const char* text;
  };
  const Case cases[] = {
      {0, 2.0 / 7.0, false, "2 per week"},
      {1, 1.0 / 30.4375, true, "Monthly"},
      {2, 3.0 / 365.25, true, "3 a year"},
      {3, 1.0, true, "Daily"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_DOUBLE_EQ(formats_.GetDailyFreq(1, c.code), c.daily);
    EXPECT_EQ(formats_.UsesSeasonProp(1, c.code), c.season);
    EXPECT_STREQ(formats_.GetCell(1, c.code).text, c.text);
  }
  // Fixed decimals alongside the ratios above, so a change in the day counts per unit fails here
  // as well.
  EXPECT_NEAR(formats_.GetDailyFreq(1, 0), 0.285714, 1e-6);
  EXPECT_NEAR(formats_.GetDailyFreq(1, 1), 0.0328542, 1e-7);
  EXPECT_NEAR(formats_.GetDailyFreq(1, 2), 0.0082135, 1e-7);
  EXPECT_EQ(formats_.GetNumFormats(), 1);
  EXPECT_EQ(formats_.GetFormatType(1), 0);
  EXPECT_EQ(formats_.GetMaxCode(1), 3);
}

TEST_F(FrequencyFormatsTest, UnitsAreFoundBySubstringInOrderYearMonthWeekDay) {
  struct Case {
    const char* unit;
    double daily;
  };
  // Units are matched case-insensitively as substrings, in the order year, month, week, day. So
  // "Days per year" is read as a year (6/365.25) and "weekly" as a week (6/7).
  const Case cases[] = {
      {"per Week", 6.0 / 7.0},   {"WEEKS", 6.0 / 7.0},        {"weekly", 6.0 / 7.0},
      {"Months", 6.0 / 30.4375}, {"Days per year", 6.0 / 365.25}, {"day", 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    EXPECT_DOUBLE_EQ(TFoodFreqFormats::GetDailyFreq(6.0, ZdString(c.unit)), c.daily);
  }
  // A unit matching none of the four raises a plain error naming orvFoodFreqFormats.
  const ZdRaised e = RaisedBy([] { TFoodFreqFormats::GetDailyFreq(1.0, ZdString("fortnight")); });
  EXPECT_TRUE(e.raised) << "no exception";
  EXPECT_EQ(e.message, "Invalid unit in frequency format.");
  EXPECT_EQ(e.className, "orvFoodFreqFormats");
}

TEST_F(FrequencyFormatsTest, MalformedFormatsAreRefusedAndDropEveryFormat) {
  struct Case {
    const char* body;
    const char* message;
  };
  // Refused in order: 27 codes, which is more than the 26 that load; a missing count; a negative
  // count; a count outside 16 bits; a missing or out-of-range Format Type; Times that are not a
  // finite decimal; missing Freq Text; negative Times.
  const Case cases[] = {
      {"Number of Codes=27\nFormat Type=0\n", "Invalid value for number of codes in a frequency format"},
      {"Format Type=0\n", "Invalid value for number of codes in a frequency format"},
      {"Number of Codes=-2\nFormat Type=0\n", "Invalid value for number of codes in a frequency format"},
      {"Number of Codes=70000\nFormat Type=0\n",
       "Section [Frequency Format2], key \"Number of Codes\": \"70000\" is not a whole number from -32768 to 32767."},
      {"Number of Codes=1\nTimes0=1\nUnit0=Day\nFreq Text0=Daily\n",
       "Error in format type specified in frequency format."},
      {"Number of Codes=1\nFormat Type=3\nTimes0=1\nUnit0=Day\nFreq Text0=Daily\n",
       "Error in format type specified in frequency format."},
      {"Number of Codes=1\nFormat Type=0\nTimes0=2x\nUnit0=Day\nFreq Text0=Daily\n",
       "Section [Frequency Format2], key \"Times0\": \"2x\" is not a decimal number."},
      {"Number of Codes=1\nFormat Type=0\nTimes0=inf\nUnit0=Day\nFreq Text0=Daily\n",
       "Section [Frequency Format2], key \"Times0\": \"inf\" is not a decimal number."},
      {"Number of Codes=1\nFormat Type=0\nTimes0=1\nUnit0=Day\n", "Error in frequency format."},
      {"Number of Codes=1\nFormat Type=0\nTimes0=-1\nUnit0=Day\nFreq Text0=Never\n", "Error in frequency format."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Format1 is valid and loads first; Format2 carries the case.
    Qdd(DailyFormat("Frequency Format1", 3) + "[Frequency Format2]\n" + c.body);
    TFoodFreqFormats formats;
    ASSERT_TRUE(formats.LoadSection(Section("Frequency Format1")));
    const std::optional<orvINIException> e =
        CaughtBy<orvINIException>([&] { formats.LoadSection(Section("Frequency Format2")); });
    ASSERT_TRUE(e) << "no exception";
    EXPECT_STREQ(e->GetErrorMessage(), c.message);
    EXPECT_STREQ(e->GetSectionName(), "Frequency Format2");
    EXPECT_STREQ(e->GetCallpath(), "LoadSection() of TFoodFreqFormats");
    // A failed load empties the whole table, including Format1, which had already loaded, and the
    // width falls back to 0.
    EXPECT_EQ(formats.GetNumFormats(), 0);
    EXPECT_EQ(formats.GetWidth(), 0);
  }
}

TEST_F(FrequencyFormatsTest, AnUnknownUnitFailsTheLoadAsAPlainError) {
  Qdd("[Frequency Format1]\nNumber of Codes=1\nFormat Type=1\nTimes0=1\nUnit0=Hour\nFreq Text0=Hourly\n");
  // The second lambda sees the raised exception and checks that it is not an orvINIException, so
  // an unknown unit is not reported as a dictionary section error.
  const ZdRaised e = RaisedBy([&] { formats_.LoadSection(Section("Frequency Format1")); },
                              [](const ZdException& raised) {
                                EXPECT_EQ(dynamic_cast<const orvINIException*>(&raised), nullptr)
                                    << "not a dictionary section error";
                              });
  EXPECT_EQ(e.message, "Invalid unit in frequency format.");
  EXPECT_EQ(formats_.GetNumFormats(), 0);
}

TEST_F(FrequencyFormatsTest, TwentySixCodesLoad) {
  Qdd(DailyFormat("Frequency Format1", 26));
  ASSERT_TRUE(formats_.LoadSection(Section("Frequency Format1")));
  EXPECT_EQ(formats_.GetMaxCode(1), 25);
  EXPECT_DOUBLE_EQ(formats_.GetDailyFreq(1, 25), 1.0);
}

// The width is the largest code count of any loaded format, whichever order they load in. A
// narrower format's cells beyond its own codes are filled with an empty cell: type 2, text "Empty
// Format", frequency 0 and no season proportion.
TEST_F(FrequencyFormatsTest, TheTableIsAsWideAsTheWidestFormat) {
  // Narrow first and wide second, and the other way round: the narrow format reads empty cells beyond its
  // own codes, and those codes are refused.
  const std::pair<int, int> orders[] = {{10, 4}, {4, 10}};
  for (const auto& [first, second] : orders) {
    SCOPED_TRACE(first);
    Qdd(DailyFormat("Frequency Format1", first) + DailyFormat("Frequency Format2", second));
    TFoodFreqFormats formats;
    ASSERT_TRUE(formats.LoadSection(Section("Frequency Format1")));
    ASSERT_TRUE(formats.LoadSection(Section("Frequency Format2")));
    EXPECT_EQ(formats.GetWidth(), 10);
    // Whichever format has 4 codes is the narrow one, and 3 - narrow picks the other: 1 becomes 2
    // and 2 becomes 1.
    const int16_t narrow = first == 4 ? 1 : 2;
    EXPECT_DOUBLE_EQ(formats.GetDailyFreq(narrow, 3), 1.0);
    for (int16_t code = 4; code < 10; ++code) {
      const TFreqFormatCell& cell = formats.GetCell(narrow, code);
      EXPECT_EQ(cell.formatType, 2);
      EXPECT_STREQ(cell.text, "Empty Format");
      EXPECT_EQ(cell.dailyFreq, 0.0);
      EXPECT_FALSE(cell.useSeasonProp);
    }
    // Padding cells exist in the table, but asking for one of their codes is still refused.
    EXPECT_EQ(ErrorOf([&] { formats.GetDailyFreq(narrow, 4); }), "Invalid code passed to GetDailyFreq");
    EXPECT_DOUBLE_EQ(formats.GetDailyFreq(static_cast<int16_t>(3 - narrow), 9), 1.0);
  }
}

TEST_F(FrequencyFormatsTest, NotGivenMissingAndErrorCodesGiveNothing) {
  Qdd(DailyFormat("Frequency Format1", 2));
  ASSERT_TRUE(formats_.LoadSection(Section("Frequency Format1")));
  // The three negative codes are outside the loaded codes 0 and 1, yet they are accepted: each
  // gives a frequency of 0 and reports that the season proportion is used.
  for (int16_t code : {-1, -2, -3}) {
    EXPECT_EQ(formats_.GetDailyFreq(1, code), 0.0);
    EXPECT_TRUE(formats_.UsesSeasonProp(1, code));
  }
}

TEST_F(FrequencyFormatsTest, BadFormatsAndCodesRaise) {
  Qdd(DailyFormat("Frequency Format1", 2));
  ASSERT_TRUE(formats_.LoadSection(Section("Frequency Format1")));
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  // Formats are numbered from 1 up to the number loaded, so 0 and 2 are refused. Codes are
  // accepted from -3 up to the maximum code, so -4 and 2 are refused. SetNumCodes(2) is refused
  // while a format of two codes is loaded.
  const Case cases[] = {
      {[&] { formats_.GetDailyFreq(0, 0); }, "Invalid format passed to GetDailyFreq"},
      {[&] { formats_.GetDailyFreq(2, 0); }, "Invalid format passed to GetDailyFreq"},
      {[&] { formats_.GetDailyFreq(1, -4); }, "Invalid code passed to GetDailyFreq"},
      {[&] { formats_.GetDailyFreq(1, 2); }, "Invalid code passed to GetDailyFreq"},
      {[&] { formats_.UsesSeasonProp(-1, 0); }, "Invalid format passed to UsesSeasonProp"},
      {[&] { formats_.UsesSeasonProp(1, 2); }, "Invalid code passed to UsesSeasonProp"},
      {[&] { formats_.GetMaxCode(0); }, "Invalid FreqFormat in call to GetMaxCode()"},
      {[&] { formats_.GetMaxCode(2); }, "Invalid FreqFormat in call to GetMaxCode()"},
      {[&] { formats_.SetNumCodes(2); }, "Error in call to SetNumCodes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ErrorOf(c.call), c.message);
  }
  // Formats of 0 or less are "no format": empty, not an error.
  EXPECT_EQ(formats_.GetFormatType(0), 2);
  EXPECT_EQ(formats_.GetFormatType(-1), 2);
}

TEST_F(FrequencyFormatsTest, AFormatWithoutCodesIsEmpty) {
  // Unlike a count of 1 or more, a count of 0 loads without a Format Type key. It gives an empty
  // format of type 2 with maximum code -1, which still accepts the negative codes.
  Qdd("[Frequency Format1]\nNumber of Codes=0\n");
  ASSERT_TRUE(formats_.LoadSection(Section("Frequency Format1")));
  EXPECT_EQ(formats_.GetFormatType(1), 2);
  EXPECT_EQ(formats_.GetMaxCode(1), -1);
  EXPECT_EQ(formats_.GetDailyFreq(1, -2), 0.0);
  EXPECT_EQ(ErrorOf([&] { formats_.GetDailyFreq(1, 0); }), "Invalid code passed to GetDailyFreq");
}

TEST_F(FrequencyFormatsTest, NumberAndUnitFormatsKeepTheirType) {
  // A Format Type of 257 is expected to load and to be reported as type 1.
  Qdd("[Frequency Format1]\nNumber of Codes=1\nFormat Type=257\nTimes0=1\nUnit0=Day\nFreq Text0=Times\n");
  ASSERT_TRUE(formats_.LoadSection(Section("Frequency Format1")));
  EXPECT_EQ(formats_.GetFormatType(1), 1);
}

// ---------------------------------------------------------------------------------------------------

using SizeFormatTest = QddFixture;

TEST_F(SizeFormatTest, ResponseCodesNameDatabaseSizes) {
  // Codes are indices from 0 up to Number of Codes - 1, and each names a stored size. A size of 0
  // is accepted.
  Qdd("[Size Format1]\nNumber of Codes=3\nCode0=4\nCode1=0\nCode2=7\n");
  TSizeFormat format;
  format.LoadIni(Section("Size Format1"));
  EXPECT_EQ(format.GetNumCodes(), 3);
  EXPECT_EQ(format.GetSize(0), 4);
  EXPECT_EQ(format.GetSize(1), 0);
  EXPECT_EQ(format.GetSize(2), 7);
  // Negative codes and the code equal to the count are refused with orvQuestException.
  for (int16_t code : {-3, -2, -1, 3}) {
    EXPECT_EQ(ErrorOf<orvQuestException>([&] { format.GetSize(code); }), "Invalid Serving Size Code") << code;
  }
}

TEST_F(SizeFormatTest, IncompleteFormatsAreRefused) {
  // Refused in order: fewer Code keys than the count, a count of 0, a missing count, and a
  // negative size. All four give the same message.
  const char* bodies[] = {
      "Number of Codes=3\nCode0=1\nCode1=2\n",
      "Number of Codes=0\nCode0=1\n",
      "Code0=1\n",
      "Number of Codes=1\nCode0=-1\n",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    Qdd(std::string("[Size Format1]\n") + body);
    TSizeFormat format;
    EXPECT_EQ(ErrorOf<orvQuestException>([&] { format.LoadIni(Section("Size Format1")); }), "Error loading QDD file.");
  }
}

// ---------------------------------------------------------------------------------------------------

using DurationFormatsTest = QddFixture;

TEST_F(DurationFormatsTest, TimeFactorsAreSinglePrecisionYears) {
  struct Case {
    const char* unit;
    float factor;
  };
  const Case cases[] = {
      {"Years", 1.0f}, {"Months", 0.083333336f}, {"Weeks", 0.01923077f}, {"Days", 0.0027378509f}};
  for (const Case& c : cases)
    EXPECT_EQ(TDurationFormats::GetTimeFactor(ZdString(c.unit)), c.factor) << c.unit;
  // Units must match exactly, so lower case, the singular, an empty unit and a trailing space are
  // all refused.
  for (const char* unit : {"months", "Month", "", "Years "}) {
    EXPECT_EQ(ErrorOf<orvQuestException>([&] { TDurationFormats::GetTimeFactor(ZdString(unit)); }),
              "Invalid Time Unit, Capitalize & spell out (Years).")
        << unit;
  }
}

TEST_F(DurationFormatsTest, CodesAreStoredInYears) {
  Qdd("[Duration Format1]\nNum Duration Codes=2\nTime Units=Months\nTime0=6\nTime1=18\n"
      "[Duration Format2]\nNum Duration Codes=3\nTime Units=Days\nTime0=0\nTime1=1\nTime2=365.25\n"
      "[Duration Format3]\nTime Units=Years\nTime0=1\n");
  TDurationFormats durations;
  ASSERT_TRUE(durations.LoadSection(Section("Duration Format1")));
  ASSERT_TRUE(durations.LoadSection(Section("Duration Format2")));
  // Format3 has no Num Duration Codes key. Its load returns false without raising, and it is not
  // counted.
  EXPECT_FALSE(durations.LoadSection(Section("Duration Format3")));
  EXPECT_EQ(durations.GetNumFormats(), 2);
  // The widest format has 3 codes, so Format1's code 2, beyond its own two codes, reads back as 0
  // years. At 1/12 year per month, 6 and 18 months give 0.5 and 1.5.
  EXPECT_EQ(durations.GetWidestNumCodes(), 3);
  EXPECT_EQ(durations.GetYears(1, 0), 0.5f);
  EXPECT_EQ(durations.GetYears(1, 1), 1.5f);
  EXPECT_EQ(durations.GetYears(1, 2), 0.0f);
  EXPECT_EQ(durations.GetYears(2, 1), 0.0027378509f);
  // 365.25 days times the single-precision factor lands only near 1, so this case is compared with
  // float tolerance.
  EXPECT_FLOAT_EQ(durations.GetYears(2, 2), 1.0f);
}

TEST_F(DurationFormatsTest, MalformedTimesAreRefusedAndDropTheTable) {
  // Refused Time values: not a number, a number with trailing text, a negative number, and an
  // empty value.
  for (const char* time : {"x", "6 months", "-1", ""}) {
    SCOPED_TRACE(time);
    Qdd(std::string("[Duration Format1]\nNum Duration Codes=1\nTime Units=Years\nTime0=1\n"
                    "[Duration Format2]\nNum Duration Codes=1\nTime Units=Years\nTime0=") +
        time + "\n");
    TDurationFormats durations;
    ASSERT_TRUE(durations.LoadSection(Section("Duration Format1")));
    const ZdRaised e = RaisedBy<orvQuestException>([&] { durations.LoadSection(Section("Duration Format2")); });
    EXPECT_TRUE(e.raised) << "no exception";
    EXPECT_EQ(e.message, "Error in duration format.");
    EXPECT_EQ(e.callpath, "LoadSection() of TDurationFormats");
    // As with frequency formats, a failed load drops the whole table, including Format1, which had
    // already loaded.
    EXPECT_EQ(durations.GetNumFormats(), 0);
  }
}

}  // namespace
