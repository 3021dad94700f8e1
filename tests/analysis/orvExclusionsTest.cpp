/*
 * Tests how TExclusions loads exclusion criteria from a QDD text, counts one record's frequency
 * and size codes, and decides whether to exclude the record. LoadIni takes the record length, the
 * missing code 'M' and the unmarked code '0'. From these it builds the switches, ranges,
 * all-missing pattern and page pairs. CountMissAndErrs, IsMissingNNU and CountMissAndErrsSize add
 * to per-record counters, which ResetCounters clears. IsExcluded then reads the record and those
 * counters, sets the Get…() flags and raises orvQuestException for codes or records it cannot
 * read. FailureOf turns each expected exception into a plain Failure so tests can compare its
 * fields.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QddTestFile.h"
#include "TestSupport.h"
#include "ZdIniFile.h"
#include "orvDataLine.h"
#include "orvExclusions.h"
#include "orvUtil.h"
#include "TestRecord.h"

namespace {

// A snapshot of what a body threw; kind "none" with record and column at -1 means nothing was
// thrown.
struct Failure {
  std::string kind = "none";
  std::string message;
  std::string where;
  std::string callpath;
  int32_t record = -1;
  int16_t column = -1;
};

// orvQuestException is caught first so that its record and column are kept; a ZdException gives
// only its message, class name and callpath, and any other exception escapes and fails the test.
template <class F>
Failure FailureOf(F&& body) {
  Failure f;
  try {
    body();
  } catch (const orvQuestException& e) {
    f = {"quest", e.GetErrorMessage(), e.GetClassName(), e.GetCallpath(), e.GetRecordNumber(), e.GetColumn()};
  } catch (const ZdException& e) {
    f = {"zd", e.GetErrorMessage(), e.GetClassName(), e.GetCallpath(), -1, -1};
  }
  return f;
}

// The text may be shorter or longer than length; the deciding tests rely on both to check short
// records and trailing blanks.
TDataLine Record(const std::string& text, int16_t length) { return TestRecord(text, length); }

// Criteria loaded from a QDD text for records of the given length.
std::unique_ptr<TExclusions> Loaded(const std::string& text, int16_t length) {
  QddFile qdd(text);
  auto exclusions = std::make_unique<TExclusions>();
  // 'M' is the missing code and '0' the unmarked code, as the all-missing patterns below show.
  exclusions->LoadIni(qdd.get(), length, 'M', '0');
  return exclusions;
}

using Pairs = std::vector<std::pair<int, int>>;

// Flattens the ranges into pairs, which EXPECT_EQ can compare and print.
Pairs PairsOf(const std::vector<TExclusions::ColumnRange>& ranges) {
  Pairs pairs;
  for (const auto& r : ranges) pairs.emplace_back(r.start, r.end);
  return pairs;
}

// ---------------------------------------------------------------------------------------------------
// Loading

TEST(TExclusionsLoadTest, WithoutCriteriaNothingIsChecked) {
  // With no [Exclusion Criteria], both switches are off, the minimum is 0 and the scan error limit
  // is -1, which the deciding tests show means no limit.
  const auto exclusions = Loaded("[Line Format]\r\nLength=10\r\n", 10);
  EXPECT_FALSE(exclusions->GetCheckAllMissing());
  EXPECT_FALSE(exclusions->GetCheckFacingPages());
  EXPECT_EQ(0, exclusions->GetMinFoodFreqs());
  EXPECT_EQ(-1, exclusions->GetMaxScanErrors());
  EXPECT_TRUE(exclusions->GetRanges().empty());
  EXPECT_TRUE(exclusions->GetPagePairs().empty());

  // Not even a blank record with every frequency unreadable is excluded.
  for (int i = 0; i < 5; ++i) exclusions->CountMissAndErrs(-3, static_cast<int16_t>(i + 1), 4, false);
  // Five scan errors and an all-missing record still exclude nothing, because no criterion is
  // active.
  const TDataLine blank = Record("MMMMMMMMMM", 10);
  EXPECT_FALSE(exclusions->IsExcluded(&blank));
  EXPECT_FALSE(exclusions->GetExcluded());
}

TEST(TExclusionsLoadTest, SwitchesAreOnOnlyWhenWrittenON) {
  // Only the exact uppercase word counts, with surrounding blanks trimmed; lowercase, mixed case,
  // other words and an empty value all leave the switch off.
  const struct {
    const char* value;
    bool on;
  } cases[] = {{"ON", true}, {"  ON ", true}, {"on", false}, {"On", false}, {"YES", false}, {"", false}};
  for (const auto& c : cases) {
    const auto exclusions = Loaded(std::string("[Exclusion Criteria]\r\nCheck All Missing=") + c.value +
                                       "\r\nCheck Facing Pages=" + c.value + "\r\n",
                                   10);
    EXPECT_EQ(c.on, exclusions->GetCheckAllMissing()) << '"' << c.value << '"';
    EXPECT_EQ(c.on, exclusions->GetCheckFacingPages()) << '"' << c.value << '"';
  }
}

TEST(TExclusionsLoadTest, RangesMarkBoxesAndPattern) {
  // Blanks around the numbers and the hyphen are trimmed ("6 - 10"), and column 5 stays 'M'
  // because Marked Column4 comes after the 0 entry.
  const auto exclusions = Loaded(
      "[Exclusion Criteria]\r\nCheck All Missing=ON\r\nMin Food Freqs=3\r\nMax Scan Errors=2\r\n"
      "[COLUMNS TO CHECK FOR MISSING DATA]\r\nNumber of Ranges=2\r\nRange1= 1-4 \r\nRange2=6 - 10\r\n"
      "[MARKED/UNMARKED COLUMNS]\r\nMarked Column1=2\r\nMarked Column2=10\r\nMarked Column3=0\r\n"
      "Marked Column4=5\r\n",
      10);
  EXPECT_EQ((Pairs{{1, 4}, {6, 10}}), PairsOf(exclusions->GetRanges()));
  // The mark boxes up to the first 0 are unmarked in the pattern.
  EXPECT_EQ("M0MMMMMMM0", exclusions->GetAllMissingPattern());
  EXPECT_EQ(3, exclusions->GetMinFoodFreqs());
  EXPECT_EQ(2, exclusions->GetMaxScanErrors());
}

// Consecutive nonzero sets s1, s2 give the pair s1 to s2-1, so 1, 20, 40 gives (1,19),(20,39). The
// last set only opens a page and never forms a pair. Zeros before the first start are skipped, and
// a zero after a start ends the list. The older Facing Pages keys give their ranges directly,
// preceded by (1, first start - 1).
TEST(TExclusionsLoadTest, PagePairs) {
  struct Case {
    const char* name;
    std::string section;
    Pairs pairs;
  } const cases[] = {
      {"three page sets", "Page Set1=1\r\nPage Set2=20\r\nPage Set3=40\r\n", {{1, 19}, {20, 39}}},
      {"sets of 0 are skipped", "Page Set1=0\r\nPage Set2=5\r\nPage Set3=30\r\n", {{5, 29}}},
      {"a set of 0 after a start ends", "Page Set1=1\r\nPage Set2=5\r\nPage Set3=0\r\nPage Set4=30\r\n", {{1, 4}}},
      {"only sets of 0", "Page Set1=0\r\nPage Set2=0\r\n", {}},
      {"no page sets", "Number of Pages=2\r\n", {}},
      {"no section", "", {}},
      {"one page set", "Page Set1=1\r\n", {}},
      {"old facing pages", "Facing Pages1=2-30\r\nFacing Pages2=31-50\r\n", {{1, 1}, {2, 30}, {31, 50}}},
  };
  for (const Case& c : cases) {
    std::string text = "[Line Format]\r\nLength=60\r\n[Exclusion Criteria]\r\nCheck Facing Pages=ON\r\n";
    if (!c.section.empty()) text += "[Starting Columns - Page Pairs]\r\n" + c.section;
    const auto exclusions = Loaded(text, 60);
    EXPECT_EQ(c.pairs, PairsOf(exclusions->GetPagePairs())) << c.name;
    // Page pairs add no mark boxes, so all 60 columns of the pattern hold the missing code.
    EXPECT_EQ(std::string(60, 'M'), exclusions->GetAllMissingPattern()) << c.name;
  }
}

// A refusal of the criteria is the dictionary's: an orvINIException naming the section and the key.
TEST(TExclusionsLoadTest, LoadErrors) {
  const std::string kRanges = "COLUMNS TO CHECK FOR MISSING DATA";
  const std::string kMarks = "MARKED/UNMARKED COLUMNS";
  const std::string kPages = "Starting Columns - Page Pairs";
  // The shared tail of every range error; it states the bounds 1 to 10 for these records of length
  // 10.
  const std::string kOutside = "\", and a range runs from column 1 at the least to the record's length, 10, at the most.";
  struct Case {
    const char* name;
    std::string text;
    std::string section;
    std::string message;
  } const cases[] = {
      {"range without hyphen", "[" + kRanges + "]\r\nNumber of Ranges=1\r\nRange1=5\r\n", kRanges,
       "Range to check is invalid format, not x-y: key \"Range1\" is \"5\"."},
      {"range beginning with the hyphen", "[" + kRanges + "]\r\nNumber of Ranges=1\r\nRange1=-5\r\n", kRanges,
       "Range to check is invalid format, not x-y: key \"Range1\" is \"-5\"."},
      {"range missing", "[" + kRanges + "]\r\nNumber of Ranges=2\r\nRange1=1-5\r\n", kRanges,
       "Range to check is invalid format, not x-y: key \"Range2\" is \"\"."},
      {"range from column 0", "[" + kRanges + "]\r\nNumber of Ranges=1\r\nRange1=0-5\r\n", kRanges,
       "Invalid values for range of missing in QDD file: key \"Range1\" is \"0-5" + kOutside},
      {"range without a first column", "[" + kRanges + "]\r\nNumber of Ranges=1\r\nRange1=a-5\r\n", kRanges,
       "Invalid values for range of missing in QDD file: key \"Range1\" is \"a-5" + kOutside},
      {"range past the record", "[" + kRanges + "]\r\nNumber of Ranges=1\r\nRange1=5-11\r\n", kRanges,
       "Invalid values for range of missing in QDD file: key \"Range1\" is \"5-11" + kOutside},
      {"range backwards", "[" + kRanges + "]\r\nNumber of Ranges=1\r\nRange1=8-3\r\n", kRanges,
       "Invalid values for range of missing in QDD file: key \"Range1\" is \"8-3" + kOutside},
      {"mark box past the record", "[" + kMarks + "]\r\nMarked Column1=11\r\n", kMarks,
       "Invalid value for Marked Col in QDD file: key \"Marked Column1\" is 11, beyond the record's length, 10."},
      {"mark box below 1", "[" + kMarks + "]\r\nMarked Column1=3\r\nMarked Column2=-1\r\n", kMarks,
       "Invalid value for Marked Col in QDD file: key \"Marked Column2\" is -1, beyond the record's length, 10."},
      {"page set past the record", "[" + kPages + "]\r\nPage Set1=1\r\nPage Set2=12\r\n", kPages,
       "Invalid values for Missing Pages in QDD file: keys \"Page Set1\" (1) and \"Page Set2\" (12) give columns 1 to "
       "11, and a page runs forward within the record's length, 10."},
      {"page sets going down", "[" + kPages + "]\r\nPage Set1=6\r\nPage Set2=3\r\n", kPages,
       "Invalid values for Missing Pages in QDD file: keys \"Page Set1\" (6) and \"Page Set2\" (3) give columns 6 to "
       "2, and a page runs forward within the record's length, 10."},
  };
  // Each case must make LoadIni raise orvINIException. Any other exception escapes the test.
  for (const Case& c : cases) {
    QddFile qdd("[Exclusion Criteria]\r\nCheck All Missing=ON\r\nCheck Facing Pages=ON\r\n" + c.text);
    TExclusions exclusions;
    // A sentinel, so that a load that does not raise fails the section check as well as
    // ADD_FAILURE.
    std::string section = "<not the dictionary's>";
    try {
      exclusions.LoadIni(qdd.get(), 10, 'M', '0');
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const orvINIException& e) {
      section = e.GetSectionName();
      EXPECT_EQ(c.message, e.GetErrorMessage()) << c.name;
      // The callpath must name LoadIni, whichever section failed.
      EXPECT_NE(std::string::npos, std::string(e.GetCallpath()).find("LoadIni() of TExclusions")) << c.name;
    }
    EXPECT_EQ(c.section, section) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------------
// Counting

TEST(TExclusionsCountTest, CodedFrequencies) {
  // With 4 as the highest code, 0 to 4 count as answered, and a never-or-no answer also counts in
  // neverCount. -2 is missing (status 1) and -3 is a scan error (status 2). A never-or-no flag
  // makes either count nothing, with status 0.
  struct Case {
    int16_t index;
    bool neverOrNo;
    int answered, neverCount, missing, scanErrors;
    char status;
  } const cases[] = {
      {0, false, 1, 0, 0, 0, 0}, {4, false, 1, 0, 0, 0, 0}, {2, true, 1, 1, 0, 0, 0},
      {-2, false, 0, 0, 1, 0, 1}, {-2, true, 0, 0, 0, 0, 0}, {-3, false, 0, 0, 0, 1, 2},
      {-3, true, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TExclusions exclusions;
    // An empty QDD leaves every criterion at its default; only the counters are under test.
    exclusions.LoadIni(QddFile("").get(), 10, 'M', '0');
    exclusions.CountMissAndErrs(c.index, 3, 4, c.neverOrNo);
    EXPECT_EQ(c.answered, exclusions.GetNumAnsweredFreqs()) << c.index << " " << c.neverOrNo;
    EXPECT_EQ(c.neverCount, exclusions.GetNumNeverOrNo()) << c.index << " " << c.neverOrNo;
    EXPECT_EQ(c.missing, exclusions.GetNumMissingFreqs()) << c.index << " " << c.neverOrNo;
    EXPECT_EQ(c.scanErrors, exclusions.GetNumScanningErrs()) << c.index << " " << c.neverOrNo;
    EXPECT_EQ(c.status, exclusions.GetFreqStatus(c.index, 3, 4, c.neverOrNo)) << c.index << " " << c.neverOrNo;
  }

  // 5 lies above the highest code 4, and -1 and -4 are not the missing or scan error codes.
  for (const int16_t index : {5, -1, -4}) {
    TExclusions exclusions;
    exclusions.LoadIni(QddFile("").get(), 10, 'M', '0');
    for (const bool counting : {true, false}) {
      // The same object takes both calls, so the counters checked after the loop cover both.
      const Failure f = FailureOf([&] {
        if (counting) {
          exclusions.CountMissAndErrs(index, 7, 4, false);
        } else {
          exclusions.GetFreqStatus(index, 7, 4, false);
        }
      });
      EXPECT_EQ("quest", f.kind) << index;
      EXPECT_EQ("Invalid code for a food frequency.", f.message) << index;
      // The column reported is the second argument, 7.
      EXPECT_EQ(7, f.column) << index;
      // GetFreqStatus also reports the CountMissAndErrs callpath.
      EXPECT_NE(std::string::npos, f.callpath.find("CountMissAndErrs of TExclusions")) << f.callpath;
    }
    // After two raising calls the invalid count is 1 and nothing counts as answered.
    EXPECT_EQ(1, exclusions.GetNumInvalidCodes()) << index;
    EXPECT_EQ(0, exclusions.GetNumAnsweredFreqs()) << index;
  }
}

// A number of 0 or more with a unit of 0 to 3 is present. A number or unit of -2 is missing and
// counted, unless the answer is never-or-no. With never-or-no, the numbers 100 and -3 are
// accepted. Without it, the same numbers raise the unit-of-time error, as do units 4 and -3.
TEST(TExclusionsCountTest, NumberPerUnitFrequencies) {
  struct Case {
    int32_t number;
    int16_t unit;
    bool neverOrNo;
    bool present;
    int missing;
    const char* error;
  } const cases[] = {
      {3, 1, false, true, 0, nullptr},   {0, 0, false, true, 0, nullptr},   {99, 3, false, true, 0, nullptr},
      {-2, 1, false, false, 1, nullptr}, {3, -2, false, false, 1, nullptr}, {-2, 1, true, false, 0, nullptr},
      {100, 1, true, true, 0, nullptr},  {-3, 1, true, true, 0, nullptr},
      {100, 1, false, false, 0, "Invalid code for unit of time in a food frequency."},
      {-3, 1, false, false, 0, "Invalid code for unit of time in a food frequency."},
      {3, 4, false, false, 0, "Invalid code for unit of time in a food frequency."},
      {3, -3, false, false, 0, "Invalid code for unit of time in a food frequency."},
  };
  for (const Case& c : cases) {
    TExclusions exclusions;
    exclusions.LoadIni(QddFile("").get(), 10, 'M', '0');
    if (c.error) {
      // The column in the error is the third argument, 6.
      const Failure f = FailureOf([&] { exclusions.IsMissingNNU(c.number, c.unit, 6, 3, c.neverOrNo); });
      EXPECT_EQ(c.error, f.message) << c.number << "/" << c.unit;
      EXPECT_EQ(6, f.column);
      EXPECT_NE(std::string::npos, f.callpath.find("IsMissingNNU of TExclusions")) << f.callpath;
      EXPECT_EQ(1, exclusions.GetNumInvalidCodes());
    } else {
      EXPECT_EQ(c.present, exclusions.IsMissingNNU(c.number, c.unit, 6, 3, c.neverOrNo))
          << c.number << "/" << c.unit;
    }
    EXPECT_EQ(c.missing, exclusions.GetNumMissingFreqs()) << c.number << "/" << c.unit;
    // Such frequencies never count as answered.
    EXPECT_EQ(0, exclusions.GetNumAnsweredFreqs());
  }
}

// For sizes, -2 counts as missing and -3 as a scan error, each only without never-or-no, and 2
// counts nothing. Size scan errors are kept apart from frequency scan errors, which stay 0.
TEST(TExclusionsCountTest, SizesAndCheckedColumns) {
  TExclusions exclusions;
  exclusions.LoadIni(QddFile("").get(), 10, 'M', '0');
  exclusions.CountMissAndErrsSize(-2, false);
  exclusions.CountMissAndErrsSize(-2, true);
  exclusions.CountMissAndErrsSize(-3, false);
  exclusions.CountMissAndErrsSize(-3, false);
  exclusions.CountMissAndErrsSize(-3, true);
  exclusions.CountMissAndErrsSize(2, false);
  EXPECT_EQ(1, exclusions.GetNumMissingSizes());
  EXPECT_EQ(2, exclusions.GetNumScanningErrsSizes());
  EXPECT_EQ(0, exclusions.GetNumScanningErrs());

  // WasColumnChecked reports whether a column was already checked and marks it, so the first call
  // returns false and the second true.
  EXPECT_FALSE(exclusions.WasColumnChecked(1));
  EXPECT_TRUE(exclusions.WasColumnChecked(1));
  EXPECT_FALSE(exclusions.WasColumnChecked(10));
  EXPECT_TRUE(exclusions.WasColumnChecked(10));

  // ResetCounters clears the size counters and the checked columns too.
  exclusions.ResetCounters();
  EXPECT_EQ(0, exclusions.GetNumMissingSizes());
  EXPECT_EQ(0, exclusions.GetNumScanningErrsSizes());
  EXPECT_FALSE(exclusions.WasColumnChecked(1));

  // Only columns 1 to the record length, 10, are accepted.
  for (const int16_t column : {0, 11, -1}) {
    const Failure f = FailureOf([&] { exclusions.WasColumnChecked(column); });
    EXPECT_EQ("gsCheckedCols has bad entry.", f.message) << column;
    EXPECT_NE(std::string::npos, f.callpath.find("WasColumnChecked of TExclusions")) << f.callpath;
  }
}

// ---------------------------------------------------------------------------------------------------
// Deciding

TEST(TExclusionsDecideTest, ScanningErrorsAndFoodFrequencies) {
  // tooMany holds when frequency scan errors exceed the limit, so with a limit of 2, 2 passes and
  // 3 excludes. tooFew holds when valid plus never-or-no answers fall below the minimum; 6 + 4 =
  // 10 meets 10.
  struct Case {
    const char* criteria;
    int valid, neverOrNo, freqScanErrors, sizeScanErrors;
    bool tooFew, tooMany;
  } const cases[] = {
      {"Max Scan Errors=0", 5, 0, 1, 0, false, true},
      {"Max Scan Errors=0", 5, 0, 0, 3, false, false},   // sizes do not count
      {"Max Scan Errors=-1", 5, 0, 30, 0, false, false},
      {"Max Scan Errors=2", 5, 0, 2, 0, false, false},
      {"Max Scan Errors=2", 5, 0, 3, 0, false, true},
      {"Min Food Freqs=10", 5, 4, 0, 0, true, false},     // 9 valid codes, never-or-no included
      {"Min Food Freqs=10", 6, 4, 0, 0, false, false},
      {"Min Food Freqs=0", 0, 0, 0, 0, false, false},
  };
  const TDataLine record = Record("0123456789", 10);
  for (const Case& c : cases) {
    const auto exclusions = Loaded(std::string("[Exclusion Criteria]\r\n") + c.criteria + "\r\n", 10);
    // Each case's counts start from zero.
    exclusions->ResetCounters();
    // Code 1 at column 1 counts as answered; code 0 with never-or-no counts both as answered and
    // as never-or-no.
    for (int i = 0; i < c.valid; ++i) exclusions->CountMissAndErrs(1, 1, 4, false);
    for (int i = 0; i < c.neverOrNo; ++i) exclusions->CountMissAndErrs(0, 1, 4, true);
    for (int i = 0; i < c.freqScanErrors; ++i) exclusions->CountMissAndErrs(-3, 1, 4, false);
    for (int i = 0; i < c.sizeScanErrors; ++i) exclusions->CountMissAndErrsSize(-3, false);
    EXPECT_EQ(c.tooFew || c.tooMany, exclusions->IsExcluded(&record)) << c.criteria;
    EXPECT_EQ(c.tooFew, exclusions->GetTooFewFoodFreqs()) << c.criteria;
    EXPECT_EQ(c.tooMany, exclusions->GetTooManyScanErrs()) << c.criteria;
    EXPECT_FALSE(exclusions->GetMissingQuestionnaire());
    EXPECT_FALSE(exclusions->GetMissingFacingPages());
  }
}

TEST(TExclusionsDecideTest, MissingQuestionnaireAndFacingPages) {
  // Ranges 1-4 and 7-10 match the pattern "MM0M…MMMM", and page sets 1, 5, 9 give the pairs (1,4)
  // and (5,8). A record is a missing questionnaire when every range column matches the pattern. It
  // has missing facing pages when one page pair's columns all match.
  const std::string qdd =
      "[Exclusion Criteria]\r\nCheck All Missing=ON\r\nCheck Facing Pages=ON\r\n"
      "[COLUMNS TO CHECK FOR MISSING DATA]\r\nNumber of Ranges=2\r\nRange1=1-4\r\nRange2=7-10\r\n"
      "[MARKED/UNMARKED COLUMNS]\r\nMarked Column1=3\r\n"
      "[Starting Columns - Page Pairs]\r\nPage Set1=1\r\nPage Set2=5\r\nPage Set3=9\r\n";
  struct Case {
    const char* record;
    bool questionnaire, pages;
  } const cases[] = {
      {"MM0MMMMMMM", true, true},
      {"MM0M12MMMM", true, true},    // columns 5-6 are outside the ranges; page 1 is blank
      {"MM0MMMM1MM", false, true},   // a mark in the second range; page 1 still blank
      {"MM1M12M1MM", false, false},  // a marked box on page 1, an answer on page 2
      {"12345678MM", false, false},  // columns 9-10 are the last page set, never checked
      {"MMMM12MMMM", false, false},  // the mark box must hold the unmarked code
      {"MM0MMMMMMM  ", true, true},  // blanks past the record length
  };
  // Each case loads its own criteria, so flags from one record do not carry into the next.
  for (const Case& c : cases) {
    const auto exclusions = Loaded(qdd, 10);
    const TDataLine record = Record(c.record, 10);
    EXPECT_EQ(c.questionnaire || c.pages, exclusions->IsExcluded(&record)) << c.record;
    EXPECT_EQ(c.questionnaire, exclusions->GetMissingQuestionnaire()) << c.record;
    EXPECT_EQ(c.pages, exclusions->GetMissingFacingPages()) << c.record;
  }

  // No ranges: never a missing questionnaire.
  const auto noRanges = Loaded(
      "[Exclusion Criteria]\r\nCheck All Missing=ON\r\n[COLUMNS TO CHECK FOR MISSING DATA]\r\nNumber of Ranges=0\r\n",
      10);
  const TDataLine blank = Record("MMMMMMMMMM", 10);
  EXPECT_FALSE(noRanges->IsExcluded(&blank));

  // A record shorter than the criteria expect is refused, not read past its end.
  const auto exclusions = Loaded(qdd, 10);
  // Six characters against a range that runs to column 10.
  const TDataLine shortRecord = Record("MM0MMM", 10);
  const Failure f = FailureOf([&] { exclusions->IsExcluded(&shortRecord); });
  EXPECT_EQ("quest", f.kind);
  EXPECT_EQ("Range to check for missing excedes line length.", f.message);
  EXPECT_NE(std::string::npos, f.callpath.find("IsMissingAll of TExclusions")) << f.callpath;

  // Page sets 1, 9, 10 give the pairs (1,8) and (9,9). The six-character record is shorter than
  // the first pair, so the page check raises its own message.
  const auto pagesOnly = Loaded(
      "[Exclusion Criteria]\r\nCheck Facing Pages=ON\r\n"
      "[Starting Columns - Page Pairs]\r\nPage Set1=1\r\nPage Set2=9\r\nPage Set3=10\r\n",
      10);
  EXPECT_EQ("Range to check for missing page exceeds line length.",
            FailureOf([&] { pagesOnly->IsExcluded(&shortRecord); }).message);
}

}  // namespace
