// Supplements: loading single, multivitamin and list supplements, and one record's supplement estimates.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QddTestFile.h"
#include "ZdArray.h"
#include "ZdRaised.h"
#include "orvDataLine.h"
#include "orvFormats.h"
#include "orvOther.h"
#include "orvSupplement.h"
#include "orvUtil.h"
#include "TestRecord.h"

namespace {

// Record columns: 1 Vitamin C frequency, 2 its size; 3-4 Calcium never mark and frequency; 5 multivitamin
// frequency, 6-7 its two type questions (3 and 2 levels); 8-9 the list supplement's marks (Iron, and a
// multivitamin that is not asked). Frequency codes: 0 once a day, 1 seven times a week, 2 twice a day.
std::string Dictionary(bool supplementOption) {
  // The dictionary these tests share, where only "Supplement Option On" changes with the argument.
  // List Supplement1's choices 3 and 9 are the Supplement IDs of Iron and of MultiVitamin2, which
  // is how those two become listed; neither of them has an "Is Question" line.
  return std::string("[Questionnaire]\nSupplement Option On=") + (supplementOption ? "true" : "false") +
         "\nNumber of Single Supplements=3\nNumber of MultiVitamins=2\nNumber of List Supplements=1\n"
         "Number of Duration Formats=1\n"
         "[Duration Format1]\nNum Duration Codes=2\nTime Units=Months\nTime0=6\nTime1=18\n"
         "[Frequency Format1]\nNumber of Codes=3\nFormat Type=0\n"
         "Times0=1\nUnit0=Day\nFreq Text0=Daily\n"
         "Times1=7\nUnit1=Week\nFreq Text1=Every day\n"
         "Times2=2\nUnit2=Day\nFreq Text2=Twice a day\n"
         "[Single Supplement1]\nDescription= Vitamin C \nUnit=mg\nIs Question=true\nFrequency Format=1\n"
         "Frequency Length=1\nFrequency Column=1\nSize Column=2\nNumber of Sizes=2\nSize0=250\nSize1=500 mg\n"
         "Default Size=250\nSupplement ID=1\n"
         "[Single Supplement2]\nDescription=Calcium\nUnit=mg\nIs Question=true\nFrequency Format=1\n"
         "Frequency Length=2\nFrequency Column=3\nNumber of Sizes=1\nSize0=100\nDefault Size=80\n"
         "Supplement ID=2\n"
         "[Single Supplement3]\nDescription=Iron\nUnit=mg\nDefault Freq=7\nDefault Size=100\nSupplement ID=3\n"
         "[MultiVitamin1]\nDescription=Daily multi\nIs Question=true\nFrequency Format=1\nFrequency Length=1\n"
         "Frequency Column=5\nNum Type Questions=2\n"
         "Type Question1=Brand\nType Column1=6\nType Levels1=3\nType Default1=0\n"
         "Type Question2=Strength\nType Column2=7\nType Levels2=2\nType Default2=1\n"
         "Set1 Single Supp1=10\nSet2 Single Supp2=40\nSet6 Single Supp2=100\n"
         "[MultiVitamin2]\nDescription=Listed multi\nSupplement ID=9\nDefault Freq=14\n"
         "Set1 Single Supp1=50\nSet1 Single Supp3=5\n"
         "[List Supplement1]\nDescription=Other supplements\nOutput=true\nStart Column=8\nLength=2\n"
         "Choice1=3\nChoice2=9\n";
}

// Every record text in these tests is twelve characters long, the count passed here, with spaces
// padding any shorter content.
TDataLine Record(const char* text) { return TestRecord(text, 12); }

// State kept across calls within one test: qdd_ owns the dictionary that LoadIni reads, others_
// receives each list supplement as an other question, formats_ holds the frequency codes that
// Calculate turns into amounts, and estimates_ collects one double per single supplement.
class SupplementTest : public ::testing::Test {
protected:
  // Load frees only the frequency formats, so tests that load a second dictionary call
  // supplements_.Free() first, and also clear others_ where lists are loaded.
  void Load(const std::string& text) {
    qdd_ = std::make_unique<QddFile>(text);
    supplements_.LoadIni(qdd_->get(), others_);
    formats_.Free();
    // Frequency Format1 is loaded only when the dictionary gives it lines; the unasked
    // multivitamin test's dictionary has none, so formats_ stays empty there.
    if (qdd_->get()->GetSection("Frequency Format1")->GetNumLines() > 0)
      formats_.LoadSection(qdd_->get()->GetSection("Frequency Format1"));
  }
  // Calculate fills estimates_ in the order of the single supplements; the copy into a vector lets
  // tests compare a whole result at once.
  std::vector<double> Estimates(const char* record) {
    supplements_.Calculate(Record(record), &formats_, &estimates_);
    std::vector<double> values;
    for (int32_t i = 0; i < estimates_.GetNumElements(); ++i) {
      double value = 0;
      estimates_.GetElement(&value, i);
      values.push_back(value);
    }
    return values;
  }

  std::unique_ptr<QddFile> qdd_;
  TSupplements supplements_;
  std::vector<std::unique_ptr<TOtherQuestion>> others_;
  TFoodFreqFormats formats_;
  // The element size is that of a double; RecordErrors shows that an array of int16_t-sized
  // elements is refused.
  ZdArray estimates_{static_cast<int16_t>(sizeof(double))};
};

TEST_F(SupplementTest, LoadsEverySupplementAndBindsTheListedOnes) {
  Load(Dictionary(true));
  ASSERT_EQ(supplements_.GetNumEstimates(), 3);
  ZdString label;
  supplements_.GetSingleLabel(0, label);
  // The description " Vitamin C " is read without its surrounding spaces.
  EXPECT_STREQ(label.GetCString(), "Vitamin C");
  EXPECT_EQ(supplements_.GetDurationFormats()->GetNumFormats(), 1);

  const TSingleSupp& calcium = supplements_.GetSingle(1);
  EXPECT_EQ(calcium.GetFreqColumn(), 4);  // "Frequency Length" 2: the never mark is in column 3
  const TSingleSupp& iron = supplements_.GetSingle(2);
  // Iron has no "Is Question" line, yet it reports as asked once the list names it.
  EXPECT_TRUE(iron.IsAsked());
  EXPECT_TRUE(iron.IsInList());
  // A list's choice n sits at Start Column + n - 1, so Choice1 (Iron) is at 8 + 0 = 8 and Choice2
  // (MultiVitamin2) is at 8 + 1 = 9.
  EXPECT_EQ(iron.GetListColumn(), 8);
  EXPECT_EQ(supplements_.GetMultiVitamin(1).GetListColumn(), 9);
  // The row count is the product of the type levels: 3 brands x 2 strengths = 6.
  EXPECT_EQ(supplements_.GetMultiVitamin(0).GetNumRows(), 6);

  // The list supplement becomes one other question, keeping its description and its Output flag.
  ASSERT_EQ(others_.size(), 1u);
  EXPECT_STREQ(others_[0]->GetDescription().GetCString(), "Other supplements");
  EXPECT_TRUE(others_[0]->IsOutput());
}

// A trace of "everything taken", record 010202111000. Columns 1-2 (0, 1) give once a day at size
// 1, so Vitamin C is 500. Column 4 holds code 2, twice a day, so Calcium is 2 x 80 = 160. Columns
// 5-7 (0, 2, 1) give the multivitamin once a day at row 2 x 2 + 1 = 5, adding Calcium 100. Columns
// 8 and 9 are both 1, so Iron adds 100, and the listed multivitamin, at 14 a week or 2 a day, adds
// 100 Vitamin C and 10 Iron.
TEST_F(SupplementTest, EstimatesAddSinglesListsAndMultivitamins) {
  struct Case {
    const char* name;
    bool option;
    const char* record;
    double vitaminC, calcium, iron;
  };
  // Vitamin C: 500 (size 1) x frequency; Calcium: default 80 x frequency; Iron listed: 7 / 7 x 100.
  // Multivitamin 1 row = brand x 2 + strength: row 5 gives Calcium 100, row 1 Calcium 40, row 0 Vitamin C 10.
  // Multivitamin 2 listed, 14 a week: 2 x 50 Vitamin C, 2 x 5 Iron.
  const Case cases[] = {
      {"everything taken", true, "010202111000", 500 + 100, 160 + 100, 100 + 10},
      {"option off: lists count for nothing", false, "010202111000", 500, 160 + 100, 0},
      {"nothing marked", true, "01020210000 ", 500, 260, 0},
      {"missing frequencies add nothing", true, "M10MMM000000", 0, 0, 0},
      {"missing size and type answers take the defaults", true, "0M0M0MM00000", 250, 40, 0},
      {"missing type answers, multivitamin twice a day", true, "11002MM00000", 500, 80 + 2 * 40, 0},
      {"multivitamin row 0", true, "00M0000000  ", 250 + 10, 80, 0},
  };
  // Load frees neither the supplements nor the list questions, so both are emptied before each
  // case's dictionary.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    supplements_.Free();
    others_.clear();
    Load(Dictionary(c.option));
    const std::vector<double> estimates = Estimates(c.record);
    ASSERT_EQ(estimates.size(), 3u);
    EXPECT_DOUBLE_EQ(estimates[0], c.vitaminC);
    EXPECT_DOUBLE_EQ(estimates[1], c.calcium);
    EXPECT_DOUBLE_EQ(estimates[2], c.iron);
  }
}

// 600 is the "everything taken" Vitamin C, 500 + 100. The second record then gets exactly three
// zeros, so earlier values are overwritten and the count does not grow to six.
TEST_F(SupplementTest, EstimatesArrayIsReusedFromRecordToRecord) {
  Load(Dictionary(true));
  EXPECT_DOUBLE_EQ(Estimates("010202111000")[0], 600);
  const std::vector<double> second = Estimates("M10MMM000000");
  EXPECT_EQ(second, (std::vector<double>{0, 0, 0}));
}

// For record "000003100000", the row is brand 3 x 2 + strength 1 = 7, which is past rows 0 to 5 of
// the six-row multivitamin.
TEST_F(SupplementTest, RecordErrors) {
  Load(Dictionary(true));
  // A code beyond the question's amounts is the question's want as much as the record's: it is named.
  const ZdRaised size = RaisedBy<orvQuestionCodeException>(
      [&] { Estimates("050000000000"); },
      [](const orvQuestionCodeException& e) { EXPECT_EQ(e.GetColumn(), 2); });
  // Column 2 holds 5, while "Number of Sizes" 2 allows only codes 0 and 1; the message names both
  // the question and its section.
  EXPECT_EQ(size.message,
            "Invalid Size Code 5 for the supplement question \"Vitamin C\" (section [Single Supplement1] of the data "
            "dictionary): the question gives amounts for size codes 0 to 1 only (\"Number of Sizes\" is 2).");
  // The raised call path must pass through GetSize.
  EXPECT_NE(size.callpath.find("GetSize"), std::string::npos);

  // Brand 3 of a 3-level type question points past the contents.
  EXPECT_EQ(ErrorOf([&] { Estimates("000003100000"); }), "Invalid row 7, (current range is 0 - 5)");

  // An array with int16_t-sized elements makes Calculate fail with an allocation message, even for
  // an all-zero record.
  ZdArray shorts(static_cast<int16_t>(sizeof(int16_t)));
  EXPECT_EQ(ErrorOf([&] { supplements_.Calculate(Record("000000000000"), &formats_, &shorts); }),
            "Memory allocation error.");
}

TEST_F(SupplementTest, AccessorsRefuseWhatTheSupplementDoesNotAsk) {
  Load(Dictionary(true));
  const TDataLine record = Record("000000000000");
  const TSingleSupp& vitaminC = supplements_.GetSingle(0);
  const TSingleSupp& iron = supplements_.GetSingle(2);
  const TMultiVitamin& listed = supplements_.GetMultiVitamin(1);
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  // Each case calls an accessor for something its supplement's definition does not give. Iron and
  // MultiVitamin2 are not asked, so they have no frequency, size or type columns. Vitamin C and
  // MultiVitamin1 are asked, so they have no default frequency, and Vitamin C has no list mark.
  // Messages must match exactly, trailing space included.
  const Case cases[] = {
      {"list frequency", [&] { iron.GetFreqCode(record); }, "Frequency not asked for this Supplement"},
      {"list size", [&] { iron.GetSize(record); }, "Size not asked for this Supplement"},
      {"asked default frequency", [&] { vitaminC.GetDefaultFreq(); },
       "Frequency for Supplement comes from Respondent "},
      {"asked mark", [&] { vitaminC.IsMarked(record); }, "Not Open List Supplement or List Column Missing"},
      {"listed multivitamin frequency", [&] { listed.GetFreqCode(record); }, "Frequency not asked for this Supplement"},
      {"listed multivitamin type", [&] { listed.GetTypeCode(record, 0); }, "No Type Questions for this Supplement"},
      {"asked multivitamin default", [&] { supplements_.GetMultiVitamin(0).GetDefaultFreq(); },
       "Frequency for Supplement comes from Respondent "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf<orvQuestException>(c.call), c.message);
  }
  // Index 3 is past the three single supplements 0 to 2; the label starts as "kept" to show that a
  // refused call leaves it unchanged.
  ZdString label("kept");
  const ZdRaised raised = RaisedBy([&] { supplements_.GetSingleLabel(3, label); });
  EXPECT_EQ(raised.message, "Invalid call to GetSingleLabel");
  EXPECT_EQ(raised.className, "orvSupplement");
  EXPECT_STREQ(label.GetCString(), "kept");
}

// A multivitamin that is not asked only counts through its list supplement, with the option on; with
// the option off it adds nothing, as listed single supplements do.
TEST_F(SupplementTest, UnaskedMultivitaminNeedsItsList) {
  // Zinc has "Default Freq=0", and the multivitamin gives 15 of Zinc at 7 a week, but no list
  // names the multivitamin.
  const std::string sections = "[Single Supplement1]\nDescription=Zinc\nDefault Freq=0\n"
                               "[MultiVitamin1]\nDescription=Unlisted\nDefault Freq=7\nSet1 Single Supp1=15\n";
  const std::string counts = "[Questionnaire]\nNumber of Single Supplements=1\nNumber of MultiVitamins=1\n";
  Load(counts + "Supplement Option On=false\n" + sections);
  // With the option off, the multivitamin's 15 is not counted, so Zinc's estimate is 0.
  EXPECT_EQ(Estimates("000000000000"), (std::vector<double>{0}));

  supplements_.Free();
  Load(counts + "Supplement Option On=true\n" + sections);
  ASSERT_TRUE(supplements_.IsSupplementOptionOn());
  // With the option on, the multivitamin needs a list column that no list gives it, so Calculate
  // is refused.
  EXPECT_EQ(ErrorOf<orvQuestException>([&] { Estimates("000000000000"); }),
            "Not Open List Supplement or List Column Missing");
}

// A multivitamin asked on its own that a list supplement also names has no frequency code to read.
TEST_F(SupplementTest, AskedMultivitaminNamedByAListIsRefused) {
  // MultiVitamin1 is asked at column 1, and its Supplement ID 4 is also List Supplement1's
  // Choice1.
  Load("[Questionnaire]\nSupplement Option On=true\nNumber of Single Supplements=1\nNumber of MultiVitamins=1\n"
       "Number of List Supplements=1\n"
       "[Frequency Format1]\nNumber of Codes=1\nFormat Type=0\nTimes0=1\nUnit0=Day\nFreq Text0=Daily\n"
       "[Single Supplement1]\nDescription=Zinc\nDefault Freq=0\n"
       "[MultiVitamin1]\nDescription=Both\nIs Question=true\nSupplement ID=4\nFrequency Format=1\n"
       "Frequency Length=1\nFrequency Column=1\n"
       "[List Supplement1]\nStart Column=2\nLength=1\nChoice1=4\n");
  // Column 1 holds 0, the one code that Frequency Format1 defines, yet the frequency is still
  // refused.
  EXPECT_EQ(ErrorOf<orvQuestException>([&] { Estimates("010000000000"); }), "Invalid Frequency Code");
}

// A type question's default is the response code a skipped answer stands for: one of 0 .. levels - 1. Any
// other default is refused when the dictionary is loaded, naming the multivitamin's section, rather than
// giving another definition's contents or stopping the run at the first respondent who skipped the question.
TEST_F(SupplementTest, TypeDefaultsOutsideTheResponseCodesAreRefusedOnLoading) {
  // MultiVitamin2 has one two-level type question at column 3, so rows 0 and 1 give Iron 30 and
  // 60; each case's default line is appended to that section.
  const std::string head =
      "[Questionnaire]\nNumber of Single Supplements=1\nNumber of MultiVitamins=2\n"
      "[Frequency Format1]\nNumber of Codes=1\nFormat Type=0\nTimes0=1\nUnit0=Day\nFreq Text0=Daily\n"
      "[Single Supplement1]\nDescription=Iron\nDefault Freq=0\n"
      "[MultiVitamin1]\nDescription=Plain\nIs Question=true\nFrequency Format=1\nFrequency Length=1\n"
      "Frequency Column=1\nSet1 Single Supp1=5\n"
      "[MultiVitamin2]\nDescription=Prenatal\nIs Question=true\nFrequency Format=1\nFrequency Length=1\n"
      "Frequency Column=2\nNum Type Questions=1\nType Column1=3\nType Levels1=2\n"
      "Set1 Single Supp1=30\nSet2 Single Supp1=60\n";
  struct Case {
    const char* defaultLine;
    double skipped;  // Prenatal's Iron for a record that takes it once a day and skips the type question
  } const accepted[] = {{"Type Default1=0\n", 30}, {"Type Default1=1\n", 60}};
  for (const Case& c : accepted) {
    SCOPED_TRACE(c.defaultLine);
    supplements_.Free();
    Load(head + c.defaultLine);
    // In record M0M000000000, MultiVitamin1's frequency is missing and adds nothing. MultiVitamin2
    // is taken once a day with its type skipped, so the default picks row 0 (30) or row 1 (60).
    EXPECT_EQ(Estimates("M0M000000000"), (std::vector<double>{c.skipped}));
    // Column 3 answered 1 picks row 1 whatever the default is, so both cases give 60.
    EXPECT_EQ(Estimates("M01000000000"), (std::vector<double>{60}));
  }
  // 2 equals the level count, -1 and 9 fall outside 0 to 1, and the empty string leaves no default
  // at all; each of these is refused.
  for (const char* refused : {"Type Default1=2\n", "Type Default1=-1\n", "Type Default1=9\n", ""}) {
    SCOPED_TRACE(refused);
    supplements_.Free();
    // LoadIni is called on its own, without Load, so only the loading of supplements runs inside
    // RaisedBy.
    qdd_ = std::make_unique<QddFile>(head + refused);
    std::string section;
    const ZdRaised raised = RaisedBy<orvINIException>([&] { supplements_.LoadIni(qdd_->get(), others_); },
                                                      [&](const orvINIException& e) { section = e.GetSectionName(); });
    EXPECT_EQ(raised.message,
              "Invalid Type Default1 in QDD file: the default must be a response code from 0 to Type Levels1 - 1.");
    EXPECT_EQ(section, "MultiVitamin2");
    // A refused load leaves no estimates behind.
    EXPECT_EQ(supplements_.GetNumEstimates(), 0);
  }
}

// Every refusal of the supplements is the dictionary's: an orvINIException naming the section it concerns.
TEST_F(SupplementTest, LoadErrorsLeaveNothingLoaded) {
  // Each case's dictionary stops LoadIni at the section named. The last case passes List
  // Supplement1 and is refused at List Supplement2.
  struct Case {
    const char* name;
    std::string text;
    const char* message;
    const char* section;
  };
  const std::string singles = "[Questionnaire]\nNumber of Single Supplements=1\n";
  const Case cases[] = {
      {"single section", singles, "Invalid QDD file, missing Single Supplement", "Single Supplement1"},
      {"multivitamin section", "[Questionnaire]\nNumber of MultiVitamins=1\n", "Invalid QDD file, missing MultiVitamin",
       "MultiVitamin1"},
      {"list section", "[Questionnaire]\nNumber of List Supplements=1\n",
       "Invalid QDD file, missing List Supplement Question", "List Supplement1"},
      {"duration section", "[Questionnaire]\nNumber of Duration Formats=1\n",
       "Invalid QDD file, missing Duration Format", "Duration Format1"},
      {"duration codes", "[Questionnaire]\nNumber of Duration Formats=1\n[Duration Format1]\nTime Units=Years\n",
       "Too few duration formats in QDD File.", "Duration Format1"},
      {"number of sizes", singles + "[Single Supplement1]\nIs Question=true\nFrequency Column=1\n",
       "Error in Number of Sizes", "Single Supplement1"},
      {"negative size", singles + "[Single Supplement1]\nIs Question=true\nNumber of Sizes=2\nSize0=1\nSize1=-3\n",
       "Invalid Size", "Single Supplement1"},
      {"negative amount", singles + "Number of MultiVitamins=1\n[Single Supplement1]\nDefault Freq=1\n"
                                    "[MultiVitamin1]\nDefault Freq=7\nSet1 Single Supp1=-0.5\n",
       "Invalid Supplement Amount", "MultiVitamin1"},
      {"second list without length",
       "[Questionnaire]\nNumber of List Supplements=2\n[List Supplement1]\nLength=1\nStart Column=1\n"
       "[List Supplement2]\nStart Column=3\nDescription=x\n",
       "Length not given or is 0.", "List Supplement2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // others_ starts with one placeholder each time, so the size check below shows that a refused
    // load neither adds list questions nor removes the entry that was there.
    others_.clear();
    others_.push_back(std::make_unique<TOtherQuestion>());
    qdd_ = std::make_unique<QddFile>(c.text);
    // This value stays when the exception raised is not an orvINIException, so such a refusal
    // fails the section check.
    std::string section = "<not the dictionary's>";
    const ZdRaised raised = RaisedBy([&] { supplements_.LoadIni(qdd_->get(), others_); }, [&](const ZdException& e) {
      if (const auto* ini = dynamic_cast<const orvINIException*>(&e)) section = ini->GetSectionName();
    });
    EXPECT_EQ(raised.message, c.message);
    EXPECT_EQ(section, c.section);
    EXPECT_EQ(supplements_.GetNumEstimates(), 0);
    EXPECT_EQ(others_.size(), 1u);
  }
}

}  // namespace
