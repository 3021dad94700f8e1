// Food questions: loading [Food Question<n>] (frequency columns, shared frequencies, size formats,
// proportions) and what a question reads from one record (frequency code, never / no, size, ratios).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QddTestFile.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"
#include "orvDataLine.h"
#include "orvFoodQuestion.h"
#include "orvFoodType.h"
#include "orvFormats.h"
#include "orvProportion.h"
#include "orvUtil.h"
#include "TestRecord.h"

namespace {

// Proportion codes 0 to 4: 0, 0.25, 0.5, 0.75, 1. Size format 1 maps codes 0..2 to database sizes 1..3,
// size format 2 code 0 to size 4. Food type 1 asks two Standard proportions in columns 2 and 3, food
// type 2 is a Split type.
const char kCommon[] =
    "[Questionnaire]\nNumber of Food Type Questions=2\n"
    "[Prop Format]\nNum Prop Codes=5\nProp0=0\nProp1=0.25\nProp2=0.5\nProp3=0.75\nProp4=1\n"
    "[Size Format1]\nNumber of Codes=3\nCode0=1\nCode1=2\nCode2=3\n"
    "[Size Format2]\nNumber of Codes=1\nCode0=4\n"
    "[Food Type Question1]\nNum Prop Questions=2\nProp Algorithm=Standard\n"
    "Prop Column1=2\nProp Default Code1=1\nProp Column2=3\nProp Default Code2=2\n"
    "[Food Type Question2]\nNum Prop Questions=2\nProp Algorithm=Split\nProp Column1=2\nProp Column2=3\n";

// Long enough for every column these tests write; the highest is 41.
const int16_t kRecordLength = 45;

// A dictionary written to a temporary folder with what the dictionary loader hands a food question: the
// proportion formats, the food type questions and the size formats.
struct Dictionary {
  // Callers can swap out kCommon. The yes/no test supplies a minimal prefix so that it can write
  // its own [Questionnaire] section.
  explicit Dictionary(const std::string& sections, const char* common = kCommon) : qdd(common + sections) {
    info.LoadPropFormats(qdd.get());
    char name[48];
    // Loads Size Format1, 2, … until the first missing number, so sizeFormats[n - 1] is "Size
    // Format n".
    for (int n = 1;; ++n) {
      std::snprintf(name, sizeof name, "Size Format%d", n);
      const int32_t index = qdd.get()->GetSectionIndex(name);
      if (index < 0)
        break;
      sizeFormats.push_back(std::make_unique<TSizeFormat>());
      sizeFormats.back()->LoadIni(qdd.get()->GetSection(index));
    }
    // Loads food type questions the same way. Load then passes foodTypes.size() as the count, so
    // the count matches the number loaded.
    for (int16_t n = 1; qdd.get()->GetSectionIndex(("Food Type Question" + std::to_string(n)).c_str()) >= 0; ++n) {
      foodTypes.push_back(std::make_unique<TFoodType>());
      foodTypes.back()->LoadFoodTypeQuest(qdd.get(), n);
    }
  }

  void Load(TFoodQuest& question, int32_t n) {
    question.LoadIni(qdd.get(), n, &info, foodTypes, static_cast<int16_t>(foodTypes.size()), sizeFormats);
  }

  QddFile qdd;
  TPropInfo info;
  std::vector<std::unique_ptr<TFoodType>> foodTypes;
  std::vector<std::unique_ptr<TSizeFormat>> sizeFormats;
};

// A record of blanks with the given characters at 1-based columns.
TDataLine Record(std::initializer_list<std::pair<int, char>> answers) { return TestRecord(kRecordLength, answers); }

// Turns ratios into float pairs so a whole result can be compared with one EXPECT_EQ. The values
// compared are exact binary fractions.
std::vector<std::pair<int16_t, float>> Pairs(const std::vector<TFoodRatio>& ratios) {
  std::vector<std::pair<int16_t, float>> pairs;
  for (const TFoodRatio& r : ratios)
    pairs.emplace_back(r.GetFoodID(), static_cast<float>(r.GetRatio()));
  return pairs;
}

using PairList = std::vector<std::pair<int16_t, float>>;

// ---------------------------------------------------------------------------------------------------
// Loading

TEST(FoodQuestTest, LoadsTheQuestionsKeys) {
  Dictionary d("[Food Question2]\nDescription=\"  Apples, fresh  \"\nFood Question ID=17\nYes/No Column=5\n"
               "Size Column=6\nSize Format=2\nFrequency Format=3\nSeason Format=2\nFrequency Length=1\n"
               "Frequency Column=40\nNumber dBase Foods=1\ndBase Food1=12\n");
  TFoodQuest q;
  d.Load(q, 2);
  ZdString text;
  q.GetQuestionText(text);
  EXPECT_STREQ(text, "Apples, fresh");
  EXPECT_EQ(q.GetQuestionNumber(), 2);
  EXPECT_EQ(q.GetFoodQuestionID(), 17);
  EXPECT_FALSE(q.IsShared());
  EXPECT_EQ(q.GetYesNoColumn(), 5);
  EXPECT_EQ(q.GetSizeColumn(), 6);
  // "Size Format=2" selects the second loaded format, at index 1.
  EXPECT_EQ(q.GetSizeFormat(), d.sizeFormats[1].get());
  EXPECT_EQ(q.GetFreqFormat(), 3);
  EXPECT_EQ(q.GetSeasonFormat(), 2);
  EXPECT_EQ(q.GetFreqColumn(), 40);
  // Frequency Length=1 leaves no never column; the code is in column 40 itself.
  EXPECT_EQ(q.GetNeverColumn(), -1);
  ASSERT_EQ(q.GetFoodBanks()->GetNumFoods(), 1);
  EXPECT_EQ(q.GetFoodBanks()->GetFoodID(0), 12);
  // A single food needs no proportions, so it gets the one-food algorithm and no additional bank.
  EXPECT_EQ(q.GetFoodBanks()->GetPropAlg(), paOneFood);
  EXPECT_EQ(q.GetAddFoodBanks(), nullptr);
}

TEST(FoodQuestTest, FrequencyLengthPlacesTheNeverMarkAndTheCode) {
  struct Case {
    const char* keys;
    int16_t never;
    int16_t frequency;
  };
  // A length of 2 gives a never mark and a code in the next column, and a length of 1 gives only
  // the code. A length of 3, or no length at all, leaves both columns at -1.
  const Case cases[] = {
      {"Frequency Length=2\nFrequency Column=40\n", 40, 41},
      {"Frequency Length=1\nFrequency Column=40\n", -1, 40},
      {"Frequency Length=3\nFrequency Column=40\n", -1, -1},
      {"Frequency Column=40\n", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Dictionary d(std::string("[Food Question1]\nNumber dBase Foods=1\ndBase Food1=3\n") + c.keys);
    TFoodQuest q;
    d.Load(q, 1);
    EXPECT_EQ(q.GetNeverColumn(), c.never);
    EXPECT_EQ(q.GetFreqColumn(), c.frequency);
    // Defaults of the keys that are absent.
    EXPECT_EQ(q.GetFreqFormat(), -1);
    EXPECT_EQ(q.GetSeasonFormat(), 1);
    EXPECT_EQ(q.GetFoodQuestionID(), -1);
    EXPECT_EQ(q.GetYesNoColumn(), -1);
    EXPECT_EQ(q.GetSizeColumn(), -1);
    // With no Size Format key, a question takes the first size format, even without a size column.
    EXPECT_EQ(q.GetSizeFormat(), d.sizeFormats[0].get());
  }
}

TEST(FoodQuestTest, TheNeverMarkAndTheCodeAreReadFromTheirColumns) {
  Dictionary d("[Food Question1]\nFrequency Length=2\nFrequency Column=40\n");
  TFoodQuest q;
  d.Load(q, 1);
  EXPECT_EQ(q.GetFreqCode(Record({{40, '0'}, {41, '4'}})), 4);
  // 'M' reads as -2 and 'E' as -3. Any other non-digit, such as '?', raises an error that names
  // its column.
  EXPECT_EQ(q.GetFreqCode(Record({{41, 'M'}})), -2);
  EXPECT_EQ(q.GetFreqCode(Record({{41, 'E'}})), -3);
  EXPECT_TRUE(q.IsNever(Record({{40, '1'}, {41, '4'}})));
  EXPECT_FALSE(q.IsNever(Record({{40, '0'}, {41, '4'}})));
  // The never mark alone makes IsNeverOrNo true, with no yes/no column loaded.
  EXPECT_TRUE(q.IsNeverOrNo(Record({{40, '1'}})));
  const std::optional<orvQuestException> e =
      CaughtBy<orvQuestException>([&] { q.GetFreqCode(Record({{41, '?'}})); });
  ASSERT_TRUE(e);
  EXPECT_STREQ(e->GetErrorMessage(), "Data code in this column is not valid.");
  EXPECT_EQ(e->GetColumn(), 41);
}

TEST(FoodQuestTest, NumberAndUnitFrequenciesReadTwoDigitsAndTheUnitAfterThem) {
  Dictionary d("[Food Question1]\nFrequency Length=1\nFrequency Column=30\n");
  TFoodQuest q;
  d.Load(q, 1);
  const TDataLine line = Record({{30, '1'}, {31, '2'}, {32, '3'}});
  // Columns 30 and 31 are read as the two digits of the number of times, and the unit comes from
  // column 32.
  EXPECT_EQ(q.GetNumTimes(line), 12);
  EXPECT_EQ(q.GetUnit(line), 3);
  // A missing first digit gives -2 for the whole number.
  EXPECT_EQ(q.GetNumTimes(Record({{30, 'M'}, {31, '2'}})), -2);
}

TEST(FoodQuestTest, YesNoColumnReadsByIndexOrByMark) {
  struct Case {
    bool markedUnmarked;
    char answer;
    bool no;
  };
  // In both modes only '0' in column 5 counts as no; '1' and '2' do not.
  const Case cases[] = {
      {false, '0', true}, {false, '1', false}, {false, '2', false},
      {true, '0', true},  {true, '1', false},  {true, '2', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.answer) + (c.markedUnmarked ? " marked/unmarked" : " by index"));
    // The minimal prefix gives one proportion code and one size format, and no food type
    // questions, so the load needs nothing else.
    Dictionary d(std::string("[Questionnaire]\nY/N Marked/Unmarked=") + (c.markedUnmarked ? "true" : "false") +
                     "\n[Food Question1]\nYes/No Column=5\n",
                 "[Prop Format]\nNum Prop Codes=1\nProp0=1\n[Size Format1]\nNumber of Codes=1\nCode0=1\n");
    TFoodQuest q;
    d.Load(q, 1);
    const TDataLine line = Record({{5, c.answer}});
    EXPECT_EQ(q.IsNo(line), c.no);
    EXPECT_EQ(q.IsNeverOrNo(line), c.no);
    EXPECT_FALSE(q.IsNever(line));
  }
}

TEST(FoodQuestTest, LoadErrorsNameTheQuestionsSection) {
  struct Case {
    const char* section;  // written as [Food Question3]; null: none
    const char* message;
  };
  // The size format cases cover 0, format 3 (only two are loaded) and -1 with a size column
  // present. The Split cases cover an algorithm without "Split Prop", and Split Prop 0 or 3 with
  // only 2 questions. "Food Type Question=2" names kCommon's Split food type.
  const Case cases[] = {
      {nullptr, "Invalid QDD file, missing [Food Question]"},
      {"Shared Freq Question=9\n", "Invalid QDD file, missing shared [Food Question]"},
      {"Size Format=0\n", "Invalid Size Format"},
      {"Size Format=3\n", "Invalid Size Format"},
      {"Size Format=-1\nSize Column=6\n", "Invalid Size Format"},
      {"Num Prop Questions=2\n", "Proportion Format Required"},
      {"Num Prop Questions=2\nProp Algorithm=Split\n", "Split proportion must be identified"},
      {"Num Prop Questions=2\nProp Algorithm=Split\nSplit Prop=0\n", "Invalid split proportion."},
      {"Num Prop Questions=2\nProp Algorithm=Split\nSplit Prop=3\n", "Invalid split proportion."},
      {"Food Type Question=2\n", "Split proportion not allowed in Food Type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A null section leaves [Food Question3] out of the dictionary altogether.
    Dictionary d(c.section ? std::string("[Food Question3]\nDescription=x\n") + c.section : std::string());
    TFoodQuest q;
    const std::optional<orvINIException> e = CaughtBy<orvINIException>([&] { d.Load(q, 3); });
    ASSERT_TRUE(e) << "no exception";
    EXPECT_STREQ(e->GetErrorMessage(), c.message);
    // Unlike a food list's errors, each of these names the question's section, in brackets.
    EXPECT_STREQ(e->GetSectionName(), "[Food Question3]");
  }
  // Looking for the missing section did not add it to the dictionary.
  Dictionary empty("");
  TFoodQuest q;
  EXPECT_EQ(ErrorOf([&] { empty.Load(q, 3); }), "Invalid QDD file, missing [Food Question]");
  // The failed lookup did not create [Food Question3] as a side effect.
  EXPECT_EQ(empty.qdd.get()->GetSectionIndex("Food Question3"), -1);
}

TEST(FoodQuestTest, AFoodTypeQuestionMustBeLoaded) {
  // Food type question 3 is beyond the two loaded.
  Dictionary d("[Food Question1]\nFood Type Question=3\nNumber dBase Foods=1\ndBase Food1=3\n");
  TFoodQuest q;
  const ZdRaised e = RaisedBy([&] { d.Load(q, 1); });
  EXPECT_EQ(e.message, "Food Type Questions not Loaded From QDD");
  EXPECT_EQ(e.className, "TFoodQuest");
  EXPECT_NE(e.callpath.find("LoadIni() of TFoodQuest"), std::string::npos) << e.callpath;
  // A type question within the loaded ones but beyond the count of [Questionnaire] is refused too.
  Dictionary fewer("[Food Question1]\nFood Type Question=2\n");
  TFoodQuest other;
  EXPECT_EQ(ErrorOf([&] {
              // The count passed, 1, sets the limit, not the number of types actually loaded; food
              // type 2 is refused with the same message.
              other.LoadIni(fewer.qdd.get(), 1, &fewer.info, fewer.foodTypes, 1, fewer.sizeFormats);
            }),
            "Food Type Questions not Loaded From QDD");
}

TEST(FoodQuestTest, DatabaseFoodsAreSixteenBitNumbers) {
  // A number beyond 16 bits does not wrap round into another food: it is refused naming its key.
  {
    Dictionary d("[Food Question1]\nNumber dBase Foods=2\ndBase Food1=1\ndBase Food2=70000\n");
    TFoodQuest q;
    // 70000 does not fit in 16 bits, so loading fails with a message that names both the section
    // and the key.
    const ZdRaised raised = RaisedBy<orvINIException>([&] { d.Load(q, 1); });
    EXPECT_EQ(raised.message, "Section [Food Question1], key \"dBase Food2\": \"70000\" is not a whole number from -32768 to 32767.");
  }
  Dictionary d("[Food Question1]\nNumber dBase Foods=4\ndBase Food1=-1\ndBase Food2=0x14\ndBase Food3=998\n");
  TFoodQuest q;
  d.Load(q, 1);
  const TFoodBanks* bank = q.GetFoodBanks();
  ASSERT_EQ(bank->GetNumFoods(), 4);
  // -1 stays -1; a hexadecimal number is a 32-bit pattern; a missing key is 0.
  const int16_t expected[] = {-1, 20, 998, 0};
  for (int16_t i = 0; i < 4; ++i)
    EXPECT_EQ(bank->GetFoodID(i), expected[i]) << i;
}

// ---------------------------------------------------------------------------------------------------
// Serving size

TEST(FoodQuestTest, ServingSizeFromTheSizeColumn) {
  // Question 1 has size column 6 and, with no Size Format key, size format 1. Question 2 has size
  // format 2 but no size column.
  Dictionary d("[Food Question1]\nSize Column=6\n[Food Question2]\nSize Format=2\n");
  TFoodQuest sized;
  d.Load(sized, 1);
  TFoodQuest unsized;
  d.Load(unsized, 2);
  struct Case {
    TFoodQuest* question;
    char answer;
    int16_t defaultSize;
    int16_t size;
    int16_t status;
  };
  // A sized question maps '0' to 1 and '2' to 3 with status 0. 'M' and 'E' return the given
  // default with status -2 and -3. An unsized question ignores column 6 and returns whatever
  // default it is given, even -1, with status 0.
  const Case cases[] = {
      {&sized, '0', 1, 1, 0},  {&sized, '2', 1, 3, 0},    {&sized, 'M', 2, 2, -2},
      {&sized, 'E', 2, 2, -3}, {&unsized, 'M', 2, 2, 0},  {&unsized, '2', -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.answer));
    // Starts at 99 so each case proves that GetSize wrote the status.
    int16_t status = 99;
    EXPECT_EQ(c.question->GetSize(Record({{6, c.answer}}), c.defaultSize, &status), c.size);
    EXPECT_EQ(status, c.status);
  }
}

TEST(FoodQuestTest, AnInvalidServingSizeNamesTheSizeColumn) {
  Dictionary d("[Food Question1]\nSize Column=6\n");
  TFoodQuest q;
  d.Load(q, 1);
  struct Case {
    char answer;
    int16_t defaultSize;
    const char* message;
  };
  // Each error reports size column 6 and record number 0.
  const Case cases[] = {
      {'M', -1, "Invalid Serving Size Code"},  // the default stands in and is no size
      {'E', -1, "Invalid Serving Size Code"},
      {'3', 1, "Invalid Serving Size Code"},  // a code the size format does not have
      {'?', 1, "Data code in this column is not valid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.answer));
    int16_t status = 0;
    const std::optional<orvQuestException> e =
        CaughtBy<orvQuestException>([&] { q.GetSize(Record({{6, c.answer}}), c.defaultSize, &status); });
    ASSERT_TRUE(e) << "no exception";
    EXPECT_STREQ(e->GetErrorMessage(), c.message);
    EXPECT_EQ(e->GetColumn(), 6);
    EXPECT_EQ(e->GetRecordNumber(), 0);
  }
}

TEST(FoodQuestTest, ASizeColumnWithoutASizeFormatIsRefused) {
  Dictionary d("[Food Question1]\nSize Column=6\n");
  TFoodQuest q;
  d.Load(q, 1);
  // Removing the format after loading leaves a size column with nothing to decode it.
  q.SetSizeFormat(nullptr);
  int16_t status = 0;
  EXPECT_EQ(ErrorOf([&] { q.GetSize(Record({{6, '1'}}), 1, &status); }), "Size Format not Set");
}

// ---------------------------------------------------------------------------------------------------
// Ratios

TEST(FoodQuestTest, RatiosOfEachKindOfProportion) {
  struct Case {
    const char* name;
    const char* section;  // [Food Question1]
    std::initializer_list<std::pair<int, char>> answers;
    PairList ratios;
    char propDefault;
  };
  // "standard": '1' gives 0.25 and '2' gives 0.5, so the last food gets the remaining 0.25.
  // "adjusted": both answers missing, so each takes its default code 1, which is 0.25, and the
  // expected ratios are 0.5 each, with the flag set. "food type": type 1's columns give 0.5, then
  // 0.25, with the remaining 0.25 to food 33.
  const Case cases[] = {
      {"one food", "Number dBase Foods=1\ndBase Food1=21\n", {}, {{21, 1.0f}}, 0},
      {"standard", "Num Prop Questions=2\nProp Algorithm=Standard\nProp Column1=2\nProp Column2=3\n"
                   "Number dBase Foods=3\ndBase Food1=21\ndBase Food2=22\ndBase Food3=23\n",
       {{2, '1'}, {3, '2'}}, {{21, 0.25f}, {22, 0.5f}, {23, 0.25f}}, 0},
      // A missing Standard answer counts 0 (its food drops out) and the rest goes to the last food.
      {"standard, one answer missing", "Num Prop Questions=2\nProp Algorithm=Standard\nProp Column1=2\n"
                   "Prop Default Code1=4\nProp Column2=3\nNumber dBase Foods=3\ndBase Food1=21\ndBase Food2=22\n"
                   "dBase Food3=23\n",
       {{2, 'M'}, {3, '2'}}, {{22, 0.5f}, {23, 0.5f}}, 1},
      // Nothing answered: the dictionary's default codes share the frequency.
      {"adjusted, default codes", "Num Prop Questions=2\nProp Algorithm=Standard, Adjusted\n"
                   "Prop Column1=2\nProp Default Code1=1\nProp Column2=3\nProp Default Code2=1\n"
                   "Number dBase Foods=2\ndBase Food1=21\ndBase Food2=22\n",
       {{2, 'M'}, {3, 'E'}}, {{21, 0.5f}, {22, 0.5f}}, 1},
      {"food type", "Food Type Question=1\nNumber dBase Foods=3\ndBase Food1=31\ndBase Food2=32\ndBase Food3=33\n",
       {{2, '2'}, {3, '1'}}, {{31, 0.5f}, {32, 0.25f}, {33, 0.25f}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dictionary d(std::string("[Food Question1]\n") + c.section);
    TFoodQuest q;
    d.Load(q, 1);
    std::vector<TFoodRatio> ratios;
    // Starts at 9 so each case proves GetRatios wrote the flag.
    char propDefault = 9;
    q.GetRatios(Record(c.answers), ratios, &propDefault);
    EXPECT_EQ(Pairs(ratios), c.ratios);
    EXPECT_EQ(propDefault, c.propDefault);
  }
}

TEST(FoodQuestTest, ASplitQuestionKeepsItsSplitIndexAndUseSplitFlags) {
  Dictionary d("[Food Question1]\nNum Prop Questions=3\nProp Algorithm=Split\nSplit Prop=3\n"
               "Prop Column1=2\nUse Split1=true\nProp Column2=3\nProp Column3=4\n"
               "Number dBase Foods=4\ndBase Food1=1\ndBase Food2=2\ndBase Food3=3\ndBase Food4=4\n");
  TFoodQuest q;
  d.Load(q, 1);
  EXPECT_EQ(q.GetFoodBanks()->GetPropAlg(), paSplit);
  // "Split Prop=3" is counted from 1, and the bank keeps it as index 2.
  EXPECT_EQ(q.GetFoodBanks()->GetSplitIndex(), 2);
  EXPECT_EQ(q.GetFoodBanks()->GetNumColumns(), 3);
}

// Question 2 takes a share (column 1) of question 1's frequency and splits it among its own Standard foods.
const char kShared[] =
    "[Food Question1]\nFood Question ID=7\nFrequency Format=2\nSeason Format=3\nFrequency Length=2\n"
    "Frequency Column=40\nNumber dBase Foods=1\ndBase Food1=5\n"
    "[Food Question2]\nShared Freq Question=7\nShared Prop Column=1\nShared Default Code=4\nSize Column=6\n"
    "Frequency Format=9\nFrequency Length=1\nFrequency Column=20\n"
    "Num Prop Questions=2\nProp Algorithm=Standard\nProp Column1=2\nProp Column2=3\n"
    "Number dBase Foods=3\ndBase Food1=21\ndBase Food2=22\ndBase Food3=23\n";

TEST(FoodQuestTest, ASharedQuestionReadsTheOtherQuestionsFrequencyKeys) {
  // Question 2 shares the frequency of ID 7, which is question 1. It splits its share with its own
  // Standard proportions in columns 2 and 3.
  Dictionary d(kShared);
  TFoodQuest q;
  d.Load(q, 2);
  EXPECT_TRUE(q.IsShared());
  // Format, season and frequency columns all come from question 1. Question 2's own "Frequency
  // Format=9" and column 20 are not used.
  EXPECT_EQ(q.GetFreqFormat(), 2);
  EXPECT_EQ(q.GetSeasonFormat(), 3);
  EXPECT_EQ(q.GetNeverColumn(), 40);
  EXPECT_EQ(q.GetFreqColumn(), 41);
  // Its own size column stays its own.
  EXPECT_EQ(q.GetSizeColumn(), 6);
  ASSERT_NE(q.GetAddFoodBanks(), nullptr);
  // The question's own three foods move to the additional bank, while the main bank applies the
  // shared proportion.
  EXPECT_EQ(q.GetAddFoodBanks()->GetNumFoods(), 3);
  EXPECT_EQ(q.GetFoodBanks()->GetPropAlg(), paSharedProp);
}

TEST(FoodQuestTest, ASharedProportionScalesTheQuestionsOwnRatios) {
  Dictionary d(kShared);
  TFoodQuest q;
  d.Load(q, 2);
  struct Case {
    const char* name;
    std::initializer_list<std::pair<int, char>> answers;
    PairList ratios;
    char propDefault;
  };
  // "half": share '2' is 0.5. The question's own '1' and '2' give 0.25 and 0.5, so the last food
  // gets the remaining 0.25. Scaling by 0.5 gives 0.125, 0.25 and 0.125. An 'M' share takes
  // default code 4, which is 1. Code '7' is beyond the five codes and also takes the default. A
  // share of 0 leaves no ratios at all.
  const Case cases[] = {
      {"half", {{1, '2'}, {2, '1'}, {3, '2'}}, {{21, 0.125f}, {22, 0.25f}, {23, 0.125f}}, 0},
      {"all", {{1, '4'}, {2, '1'}, {3, '2'}}, {{21, 0.25f}, {22, 0.5f}, {23, 0.25f}}, 0},
      // An unanswered share takes "Shared Default Code", and the flag says a default stood in.
      {"default share", {{1, 'M'}, {2, '1'}, {3, '2'}}, {{21, 0.25f}, {22, 0.5f}, {23, 0.25f}}, 1},
      {"share code beyond the format", {{1, '7'}, {2, '1'}, {3, '2'}}, {{21, 0.25f}, {22, 0.5f}, {23, 0.25f}}, 1},
      {"own answer missing", {{1, '2'}, {2, 'M'}, {3, '2'}}, {{22, 0.25f}, {23, 0.25f}}, 1},
      {"no share", {{1, '0'}, {2, '1'}, {3, '2'}}, {}, 0},
  };
  std::vector<TFoodRatio> ratios;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same vector serves every case, so it is emptied first and each result is compared alone.
    ratios.clear();
    char propDefault = 9;
    q.GetRatios(Record(c.answers), ratios, &propDefault);
    EXPECT_EQ(Pairs(ratios), c.ratios);
    EXPECT_EQ(propDefault, c.propDefault);
  }
}

TEST(FoodQuestTest, ASharedQuestionWithoutSharedPropColumnKeepsItsOwnBank) {
  Dictionary d("[Food Question1]\nFood Question ID=7\nFrequency Length=1\nFrequency Column=40\n"
               "[Food Question2]\nShared Freq Question=07\nNumber dBase Foods=1\ndBase Food1=21\n"
               "[Food Question3]\nShared Freq Question=0\nFrequency Length=1\nFrequency Column=9\n"
               "[Food Question4]\nShared Freq Question=abc\nFrequency Length=1\nFrequency Column=9\n");
  TFoodQuest shared;
  // "07" is a number above 0 but names no question ID "07".
  EXPECT_EQ(ErrorOf<orvINIException>([&] { d.Load(shared, 2); }), "Invalid QDD file, missing shared [Food Question]");
  // A "Shared Freq Question" of 0 or "abc" does not share, so the question keeps its own frequency
  // column, 9.
  for (int32_t n : {3, 4}) {
    TFoodQuest own;
    d.Load(own, n);
    EXPECT_FALSE(own.IsShared()) << n;
    EXPECT_EQ(own.GetFreqColumn(), 9) << n;
  }
}

TEST(FoodQuestTest, AnIncompleteBankFailsAtTheFirstRecord) {
  // Two foods and no proportion algorithm: loading succeeds, but the bank is incomplete.
  Dictionary d("[Food Question1]\nNumber dBase Foods=2\ndBase Food1=21\ndBase Food2=22\n");
  TFoodQuest q;
  d.Load(q, 1);
  std::vector<TFoodRatio> ratios;
  char propDefault = 0;
  // The failure comes with the first record read, even a blank one, before any answer matters.
  const ZdRaised e = RaisedBy<orvQuestException>([&] { q.GetRatios(Record({}), ratios, &propDefault); });
  EXPECT_EQ(e.message, "Error: Incomplete FoodBank - cannot GetRatio.");
  EXPECT_NE(e.callpath.find("GetRatios of TFoodQuest"), std::string::npos) << e.callpath;
}

}  // namespace
