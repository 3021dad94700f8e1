// Proportions: the proportion format, the choice of algorithm, and the ratios each algorithm gives.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdArray.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"
#include "orvDataLine.h"
#include "orvProportion.h"
#include "orvUtil.h"
#include "TestRecord.h"

namespace {

// Proportion codes 0 to 4 (k = 5): 0, 0.25, 0.5, 0.75, 1.
const char kPropFormat[] = "[Prop Format]\nNum Prop Codes=5\nProp0=0\nProp1=0.25\nProp2=0.5\nProp3=0.75\nProp4=1\n";

// Each Qdd call writes the text to the same temporary file and loads it into a new ZdIniFile that
// replaces the one before, so a pointer from an earlier call must not be used after the next call.
class ProportionTest : public ::testing::Test {
protected:
  ZdIniFile& Qdd(const std::string& text) {
    testsupport::WriteFile(dir_.file("test.qdd"), text);
    qdd_ = std::make_unique<ZdIniFile>(dir_.file("test.qdd").c_str(), true, false, 0x301);
    return *qdd_;
  }
  // Records of three columns with the default codes: 0 to 9, missing M, error E.
  static TDataLine Line(const char* record) { return TestRecord(record, 3); }

  // Members are destroyed in reverse order, so the loaded file in qdd_ goes before the temporary
  // directory that holds it.
  testsupport::TempDir dir_;
  std::unique_ptr<ZdIniFile> qdd_;
};

// ---------------------------------------------------------------------------------------------------
// The proportion format

TEST_F(ProportionTest, ProportionFormatGivesAProportionPerCode) {
  // A fresh TPropInfo has no format until LoadPropFormats reads the [Prop Format] section.
  TPropInfo info;
  info.LoadPropFormats(&Qdd(kPropFormat));
  const TPropFormat* format = info.GetPropFormat();
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->GetNumCodes(), 5);
  // Code i maps to i × 0.25; these values are exact in binary, so the comparison can be exact.
  for (int16_t code = 0; code < 5; ++code)
    EXPECT_EQ(format->GetPropForIndex(code), code * 0.25);
  // Valid indices run from 0 to k − 1, so 5 (which equals k) and −1 both raise.
  EXPECT_EQ(ErrorOf([&] { format->GetPropForIndex(5); }), "Invalid index");
  EXPECT_EQ(ErrorOf([&] { format->GetPropForIndex(-1); }), "Invalid index");
}

// Every malformed section raises an orvINIException that names "Prop Format", and a failed load
// leaves no format at all. Fewer Prop keys than the count is reported like a bad value, while a
// missing or negative count stops the load as a whole.
TEST_F(ProportionTest, MalformedProportionFormatsAreDictionaryErrors) {
  struct Case {
    const char* qdd;
    const char* message;
  };
  const Case cases[] = {
      {"[Prop Format]\nNum Prop Codes=1\nProp0=0.5x\n",
       "Section [Prop Format], key \"Prop0\": \"0.5x\" is not a decimal number."},
      {"[Prop Format]\nNum Prop Codes=1\nProp0=-0.1\n", "Error in value specified in proportion format."},
      {"[Prop Format]\nNum Prop Codes=1\nProp0=1.1\n", "Error in value specified in proportion format."},
      {"[Prop Format]\nNum Prop Codes=1\nProp0=\n", "Error in value specified in proportion format."},
      {"[Prop Format]\nNum Prop Codes=2\nProp0=0.5\n", "Error in value specified in proportion format."},
      {"[Prop Format]\nNum Prop Codes=1\nProp0=nan\n",
       "Section [Prop Format], key \"Prop0\": \"nan\" is not a decimal number."},
      {"[Prop Format]\nNum Prop Codes=1\nProp0=1e999\n",
       "Error in proportion format.  Proportion value is larger then a double"},
      {"[Prop Format]\nNum Prop Codes=1\nProp0=-1e999\n",
       "Error in proportion format.  Proportion value is larger then a double"},
      {"[Prop Format]\nProp0=0.5\n", "Error in QDD File:  could not load proportion format."},
      {"[Prop Format]\nNum Prop Codes=-3\n", "Error in QDD File:  could not load proportion format."},
      {"[Other]\nKey=1\n", "Invalid QDD file, missing Proportion Format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qdd);
    TPropInfo info;
    // CaughtBy returns the exception only if the lambda raised that type, so an empty optional
    // means nothing was raised.
    const std::optional<orvINIException> e = CaughtBy<orvINIException>([&] { info.LoadPropFormats(&Qdd(c.qdd)); });
    ASSERT_TRUE(e) << "no exception";
    EXPECT_STREQ(e->GetErrorMessage(), c.message);
    EXPECT_STREQ(e->GetSectionName(), "Prop Format");
    // The null format shows that a failed load keeps no partly read codes.
    EXPECT_EQ(info.GetPropFormat(), nullptr);
  }
}

// A count of zero is accepted and gives a format with no codes, not an error.
TEST_F(ProportionTest, AnEmptyProportionFormatLoads) {
  TPropInfo info;
  info.LoadPropFormats(&Qdd("[Prop Format]\nNum Prop Codes=0\n"));
  EXPECT_EQ(info.GetPropFormat()->GetNumCodes(), 0);
}

// ---------------------------------------------------------------------------------------------------
// Choosing a calculator

TEST_F(ProportionTest, AlgorithmTextsSelectByCaseSensitiveSubstring) {
  // shared is the third argument to GetPropCalc; the expected algorithm is checked against it.
  struct Case {
    const char* text;
    bool shared;
    PropAlgorithm algorithm;
  };
  // The rows show the order in which the texts are tried: "Adjusted" wins over "Standard",
  // "Standard" over "List", and "List" over "Split". Lower-case "standard" matches nothing and
  // gives paOneFood. With shared set, both "Add Food" and "split" give paSharedProp.
  const Case cases[] = {
      {"Standard", false, paStandard},        {"Standard, Adjusted", false, paAdjusted},
      {" Adjusted ", false, paAdjusted},      {"List", false, paList},
      {"Soda Prop Alg", false, paSodaPropAlg}, {"Split", false, paSplit},
      {"Standard Split List", false, paStandard}, {"List Split", false, paList},
      {"standard", false, paOneFood},         {"Add Food", true, paSharedProp},
      {"split", true, paSharedProp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TPropInfo info;
    info.LoadPropFormats(&Qdd(kPropFormat));
    const TPropCalculator* calculator = info.GetPropCalc(ZdString(c.text), 2, c.shared);
    ASSERT_NE(calculator, nullptr);
    EXPECT_EQ(calculator->GetAlgorithm(), c.algorithm);
    // Every calculator takes its code count (5) from the loaded format.
    EXPECT_EQ(calculator->GetNumCodes(), 5);
  }
}

// A non-Soda calculator is reused whatever the question count, but each Soda count gets its own,
// with a table of k^n rows: 5^2 = 25 and 5^3 = 125. That makes one Standard plus two Soda
// calculators, 3 in all.
TEST_F(ProportionTest, CalculatorsAreSharedPerAlgorithmAndPerSodaQuestionCount) {
  TPropInfo info;
  info.LoadPropFormats(&Qdd(kPropFormat));
  TPropCalculator* standard2 = info.GetPropCalc(ZdString("Standard"), 2, false);
  EXPECT_EQ(info.GetPropCalc(ZdString("Standard"), 3, false), standard2);
  TPropCalculator* soda2 = info.GetPropCalc(ZdString("Soda Prop Alg"), 2, false);
  TPropCalculator* soda3 = info.GetPropCalc(ZdString("Soda Prop Alg"), 3, false);
  EXPECT_NE(soda2, soda3);
  EXPECT_EQ(info.GetPropCalc(ZdString("Soda Prop Alg"), 3, false), soda3);
  EXPECT_EQ(soda2->GetTableRows(), 25);
  EXPECT_EQ(soda3->GetTableRows(), 125);
  EXPECT_EQ(info.GetNumCalculators(), 3);
}

TEST_F(ProportionTest, BadCalculatorRequestsRaise) {
  TPropInfo empty;
  // A TPropInfo with no format loaded refuses to build any calculator.
  EXPECT_EQ(ErrorOf([&] { empty.GetPropCalc(ZdString("Standard"), 1, false); }), "Member variables not allocated");
  TPropInfo info;
  info.LoadPropFormats(&Qdd(kPropFormat));
  // Blank algorithm text is refused, and the question count must be at least 1.
  EXPECT_EQ(ErrorOf([&] { info.GetPropCalc(ZdString("  "), 1, false); }), "Invalid call to GetPropCalc");
  EXPECT_EQ(ErrorOf([&] { info.GetPropCalc(ZdString("Standard"), 0, false); }),
            "Invalid value for wNumPropQuestions");
  EXPECT_EQ(ErrorOf([&] { info.GetPropCalc(ZdString("Standard"), -2, false); }),
            "Invalid value for wNumPropQuestions");
}

// With 3 questions there are 2^3 = 8 foods. For each of the 125 code triples, the 8 proportions
// must add up to 1 within rounding.
TEST_F(ProportionTest, SodaTableRowsAddUpToOne) {
  TPropInfo info;
  info.LoadPropFormats(&Qdd(kPropFormat));
  const TPropCalculator* soda = info.GetPropCalc(ZdString("Soda Prop Alg"), 3, false);
  int16_t codes[3];
  for (int16_t a = 0; a < 5; ++a)
    for (int16_t b = 0; b < 5; ++b)
      for (int16_t c = 0; c < 5; ++c) {
        codes[0] = a;
        codes[1] = b;
        codes[2] = c;
        double sum = 0;
        // Food indices 0 to 7 cover every yes/no combination of the three questions.
        for (int16_t food = 0; food < 8; ++food)
          sum += soda->GetProportion(codes, 3, food);
        EXPECT_NEAR(sum, 1.0, 1e-12) << a << b << c;
      }
  // Food 0 is "yes" to every question, food 7 "no" to every one; question 0 is the most significant.
  codes[0] = 3;
  codes[1] = 2;
  codes[2] = 1;
  // Codes 3, 2, 1 give proportions 0.75, 0.5, 0.25. Food 3 is binary 011: question 0 is "no"
  // (0.75), questions 1 and 2 are "yes" (0.5 × 0.75). Food 4 is binary 100: 0.25 × 0.5 × 0.25.
  EXPECT_DOUBLE_EQ(soda->GetProportion(codes, 3, 0), 0.75 * 0.5 * 0.25);
  EXPECT_DOUBLE_EQ(soda->GetProportion(codes, 3, 3), 0.75 * 0.5 * 0.75);
  EXPECT_DOUBLE_EQ(soda->GetProportion(codes, 3, 4), 0.25 * 0.5 * 0.25);
  EXPECT_DOUBLE_EQ(soda->GetProportion(codes, 3, 7), 0.25 * 0.5 * 0.75);

  // The same answers handed over as an array of shorts.
  ZdArray array(static_cast<int16_t>(sizeof(int16_t)));
  for (int16_t code : codes)
    array.AddElement(&code, -1);
  // The array overload must give the same value as the pointer-and-count overload for the same
  // codes.
  EXPECT_EQ(soda->GetProportion(&array, 4), soda->GetProportion(codes, 3, 4));
  // A null array is refused even with food 0.
  EXPECT_EQ(ErrorOf([&] { soda->GetProportion(nullptr, 0); }), "Invalid call to GetProportion(ZdArray *, short)");
  // Code 5 equals k and lies outside 0 to 4, so the lookup raises.
  codes[1] = 5;
  EXPECT_EQ(ErrorOf([&] { soda->GetProportion(codes, 3, 0); }), "Invalid proportion code.");
}

// The Soda table size must fit a signed 16-bit count (at most 32767). With 8 codes, 8^4 = 4096
// rows fit and 8^5 = 32768 do not. With 1 code, 2^14 = 16384 food columns fit and 2^15 = 32768 do
// not.
TEST_F(ProportionTest, SodaTablesBeyondSixteenBitsAreRefusedWhileLoading) {
  // 8 codes: 8^4 = 4096 rows load, 8^5 = 32768 do not; 1 code: 2^14 columns load, 2^15 do not.
  std::string eight = "[Prop Format]\nNum Prop Codes=8\n";
  // The eight proportions are i/7, running from 0 to 1 and printed by to_string with six decimals,
  // so all stay in the valid range.
  for (int i = 0; i < 8; ++i)
    eight += "Prop" + std::to_string(i) + "=" + std::to_string(i / 7.0) + "\n";
  struct Case {
    std::string qdd;
    int16_t questions;
    bool loads;
  };
  const Case cases[] = {
      {eight, 4, true},
      {eight, 5, false},
      {"[Prop Format]\nNum Prop Codes=1\nProp0=1\n", 14, true},
      {"[Prop Format]\nNum Prop Codes=1\nProp0=1\n", 15, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.questions);
    TPropInfo info;
    info.LoadPropFormats(&Qdd(c.qdd));
    if (c.loads) {
      EXPECT_NE(info.GetPropCalc(ZdString("Soda Prop Alg"), c.questions, false), nullptr);
      continue;
    }
    const ZdRaised e =
        RaisedBy<orvINIException>([&] { info.GetPropCalc(ZdString("Soda Prop Alg"), c.questions, false); });
    EXPECT_TRUE(e.raised);
    EXPECT_NE(e.message.find("Too many proportion questions for Soda Prop Alg"), std::string::npos);
    // A refused request keeps no calculator in the cache.
    EXPECT_EQ(info.GetNumCalculators(), 0);
  }
}

// ---------------------------------------------------------------------------------------------------
// Ratios

struct Column {
  // The column number is what AddColumn receives and what Line's three-column record is read at.
  int16_t column;
  // This default code stands in for a missing or error answer in that column.
  int16_t defaultCode;
  // useSplit marks the column as one of a split pair.
  bool useSplit;
};

struct RatioCase {
  const char* name;
  const char* algorithm;  // null: no calculator (one food)
  bool shared;
  std::vector<Column> columns;
  std::vector<int16_t> foods;
  // The split column index, or −1 where the algorithm uses no split.
  int16_t splitIndex;
  const char* record;
  // Food ID and ratio pairs, in the order GetRatios must produce them.
  std::vector<std::pair<int16_t, double>> expected;
  // The value GetRatios must leave in its flag argument.
  char flag;
};

class RatioTest : public ProportionTest {
protected:
  // Runs before each test, so every calculator requested through info_ shares the five-code
  // format.
  void SetUp() override { info_.LoadPropFormats(&Qdd(kPropFormat)); }

  // The calculator must be set first, because AddColumn raises without one (see the test at 387).
  // Its question count is the number of columns.
  TFoodBanks Bank(const RatioCase& c) {
    TFoodBanks bank;
    if (c.algorithm)
      bank.SetPropCalc(info_.GetPropCalc(ZdString(c.algorithm), static_cast<int16_t>(c.columns.size()), c.shared));
    for (const Column& column : c.columns)
      bank.AddColumn(column.column, column.defaultCode, column.useSplit);
    for (int16_t food : c.foods)
      bank.AddFood(food);
    bank.SetSplitIndex(c.splitIndex);
    return bank;
  }

  TPropInfo info_;
};

// Single precision, as the ratios are computed.
double F(double value) { return static_cast<float>(value); }

// For Standard with "12", shares are 0.25 and 0.5 and the last food takes the remaining 0.25. With
// "32" the sum is 1.25, so the shares scale to 0.75/1.25 = 0.6 and 0.5/1.25 = 0.4 in single
// precision. With "22" the sum is exactly 1 and the last food gets nothing. For Adjusted with
// "11", 0.25 and 0.25 scale to 0.5 each. With all answers missing, defaults 2 and 1 give 0.5 and
// 0.25, which scale to 2/3 and 1/3.
TEST_F(RatioTest, EachAlgorithmSharesTheFrequency) {
  const std::vector<Column> two = {{1, 0, false}, {2, 0, false}};
  const std::vector<Column> twoDefaults = {{1, 2, false}, {2, 1, false}};
  const std::vector<Column> split = {{1, 3, false}, {2, 0, true}, {3, 0, false}};
  // For Soda with "32": 0.75 × 0.5 = 0.375 (yes, yes), 0.75 × 0.5 = 0.375 (yes, no), and 0.25 ×
  // 0.5 = 0.125 for each of the last two foods. For Split with "322": the split answer 0.75
  // divides column 2's share of 0.5 into 0.375 and 0.125, and column 3's 0.5 goes to food 33. For
  // List, the code is the food's position; a missing code or one beyond the foods takes the
  // default position and sets the flag.
  const RatioCase cases[] = {
      {"Standard gives the rest to the last food", "Standard", false, two, {11, 12, 13}, -1, "12 ",
       {{11, 0.25}, {12, 0.5}, {13, 0.25}}, 0},
      {"Standard scales down above 1", "Standard", false, two, {11, 12, 13}, -1, "32 ", {{11, F(0.6)}, {12, F(0.4)}}, 0},
      {"Standard adding up to exactly 1", "Standard", false, two, {11, 12, 13}, -1, "22 ", {{11, 0.5}, {12, 0.5}}, 0},
      {"Standard all missing", "Standard", false, two, {11, 12, 13}, -1, "ME ", {{13, 1.0}}, 1},
      {"Standard negative ID drops its share", "Standard", false, two, {-1, 12, 13}, -1, "12 ", {{12, 0.5}, {13, 0.25}}, 0},
      {"Adjusted scales to 1", "Standard, Adjusted", false, two, {11, 12}, -1, "11 ", {{11, 0.5}, {12, 0.5}}, 0},
      {"Adjusted one missing", "Standard, Adjusted", false, twoDefaults, {11, 12}, -1, "M3 ", {{12, 1.0}}, 1},
      {"Adjusted all missing takes the defaults", "Standard, Adjusted", false, twoDefaults, {11, 12}, -1, "MM ",
       {{11, F(2.0 / 3.0)}, {12, F(1.0 / 3.0)}}, 1},
      {"Adjusted zero defaults give nothing", "Standard, Adjusted", false, two, {11, 12}, -1, "MM ", {}, 1},
      {"Soda", "Soda Prop Alg", false, two, {21, 22, 23, 24}, -1, "32 ",
       {{21, 0.375}, {22, 0.375}, {23, 0.125}, {24, 0.125}}, 0},
      {"Soda missing takes the default", "Soda Prop Alg", false, {{1, 3, false}, {2, 0, false}}, {21, 22, 23, 24}, -1,
       "M2 ", {{21, 0.375}, {22, 0.375}, {23, 0.125}, {24, 0.125}}, 1},
      {"Soda answer 1 drops the complements", "Soda Prop Alg", false, two, {21, 22, 23, 24}, -1, "42 ",
       {{21, 0.5}, {22, 0.5}}, 0},
      {"Split", "Split", false, split, {31, 32, 33}, 0, "322", {{31, 0.375}, {32, 0.125}, {33, 0.5}}, 0},
      {"Split answer 1 still skips the pair's second food", "Split", false, split, {31, 32, 33}, 0, "422",
       {{31, 0.5}, {33, 0.5}}, 0},
      {"Split answer 0 skips the pair's first food", "Split", false, split, {31, 32, 33}, 0, "022",
       {{32, 0.5}, {33, 0.5}}, 0},
      {"Split missing split answer takes the default", "Split", false, split, {31, 32, 33}, 0, "M22",
       {{31, 0.375}, {32, 0.125}, {33, 0.5}}, 1},
      {"Split unanswered shares take the defaults without the flag", "Split", false,
       {{1, 3, false}, {2, 2, true}, {3, 2, false}}, {31, 32, 33}, 0, "3MM", {{31, 0.375}, {32, 0.125}, {33, 0.5}}, 0},
      {"Split zero share skips its pair", "Split", false, split, {31, 32, 33}, 0, "302", {{33, 1.0}}, 0},
      {"List picks the answered food", "List", false, {{1, 1, false}}, {41, 42, 43}, -1, "2  ", {{43, 1.0}}, 0},
      {"List missing takes the default position", "List", false, {{1, 1, false}}, {41, 42, 43}, -1, "M  ", {{42, 1.0}}, 1},
      {"List beyond the foods takes the default position", "List", false, {{1, 0, false}}, {41, 42, 43}, -1, "7  ",
       {{41, 1.0}}, 1},
      {"Shared proportion", "Add Food", true, {{1, 0, false}}, {0}, -1, "2  ", {{0, 0.5}}, 0},
      {"Shared proportion of 0 gives nothing", "Add Food", true, {{1, 0, false}}, {0}, -1, "0  ", {}, 0},
      {"Shared proportion missing takes the default", "Add Food", true, {{1, 3, false}}, {0}, -1, "E  ", {{0, 0.75}}, 1},
      {"No proportion questions", nullptr, false, {}, {51}, -1, "   ", {{51, 1.0}}, 0},
  };
  for (const RatioCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Bank applies the calculator, columns, foods and split index in that order.
    TFoodBanks bank = Bank(c);
    ASSERT_TRUE(bank.IsComplete());
    const TDataLine line = Line(c.record);
    std::vector<TFoodRatio> ratios;
    // The flag starts at 9, so the check shows GetRatios writes it on every record, including when
    // it should be 0.
    char flag = 9;
    bank.GetRatios(&line, ratios, &flag);
    // Foods whose share is zero produce no ratio at all, so only the expected count may appear.
    ASSERT_EQ(ratios.size(), c.expected.size());
    for (size_t i = 0; i < ratios.size(); ++i) {
      EXPECT_EQ(ratios[i].GetFoodID(), c.expected[i].first) << i;
      // The comparison is exact because every expected value is either a binary fraction or
      // already rounded through F.
      EXPECT_EQ(ratios[i].GetRatio(), c.expected[i].second) << i;
    }
    // The flag is 1 only where a default stood in for an answer. Defaults used for unanswered
    // split shares ("3MM") still give 0.
    EXPECT_EQ(flag, c.flag);
  }
}

// GetRatios overwrites the flag instead of adding to it. "M1 " sets it to 1, then "11 " (0.25 +
// 0.25) resets it to 0 and leaves 0.5 for the last food.
TEST_F(RatioTest, TheFlagReportsOnlyTheCurrentRecord) {
  TFoodBanks bank = Bank({"", "Standard", false, {{1, 0, false}, {2, 0, false}}, {11, 12, 13}, -1, "", {}, 0});
  std::vector<TFoodRatio> ratios;
  char flag = 0;
  const TDataLine missing = Line("M1 ");
  bank.GetRatios(&missing, ratios, &flag);
  EXPECT_EQ(flag, 1);
  // GetRatios is called twice on the same vector, so it is cleared between records to read only
  // the second record's ratios.
  ratios.clear();
  const TDataLine answered = Line("11 ");
  bank.GetRatios(&answered, ratios, &flag);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(ratios.size(), 3u);
  EXPECT_EQ(ratios[2].GetRatio(), 0.5);
}

// A copy points at the same calculator but keeps its own food list. The copy holds 11 and 22, and
// 22, as the last food, takes 1 − 0.25 = 0.75.
TEST_F(RatioTest, CopiedBanksKeepTheirShapeAndTheirOwnFoods) {
  TFoodBanks bank = Bank({"", "Standard", false, {{1, 0, false}}, {11}, -1, "", {}, 0});
  TFoodBanks copy(bank);
  bank.AddFood(12);
  copy.AddFood(22);
  EXPECT_EQ(copy.GetPropCalc(), bank.GetPropCalc());
  const TDataLine line = Line("1  ");
  std::vector<TFoodRatio> ratios;
  char flag = 0;
  copy.GetRatios(&line, ratios, &flag);
  ASSERT_EQ(ratios.size(), 2u);
  EXPECT_EQ(ratios[0].GetFoodID(), 11);
  EXPECT_EQ(ratios[1].GetFoodID(), 22);
  EXPECT_EQ(ratios[1].GetRatio(), 0.75);
}

// Each row gives the food count an algorithm needs for its column count: one food with no
// calculator, columns + 1 for Standard, columns for Adjusted, 2^columns for Soda, and one column
// for List. For Split, the split index must be a valid column and at least two columns are needed.
// Every column is added with useSplit set, and every calculator is requested with shared set.
TEST_F(RatioTest, BanksOfTheWrongShapeAreIncomplete) {
  struct Case {
    const char* algorithm;
    int16_t columns;
    int16_t foods;
    int16_t splitIndex;
    bool complete;
  };
  const Case cases[] = {
      {nullptr, 0, 1, -1, true},          {nullptr, 0, 2, -1, false},
      {"Standard", 2, 3, -1, true},       {"Standard", 2, 2, -1, false},
      {"Standard, Adjusted", 2, 2, -1, true}, {"Standard, Adjusted", 2, 3, -1, false},
      {"Soda Prop Alg", 2, 4, -1, true},  {"Soda Prop Alg", 2, 3, -1, false},
      {"Split", 3, 3, 0, true},           {"Split", 3, 4, 2, true},
      {"Split", 3, 5, 0, false},          {"Split", 3, 2, 0, false},
      {"Split", 3, 4, 3, false},          {"Split", 3, 4, -1, false},
      {"Split", 1, 1, 0, false},          {"List", 1, 3, -1, true},
      {"List", 2, 3, -1, false},          {"Add Food", 1, 1, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.algorithm ? c.algorithm : "none") << " " << c.columns << "/" << c.foods);
    TFoodBanks bank;
    if (c.algorithm)
      bank.SetPropCalc(info_.GetPropCalc(ZdString(c.algorithm), c.columns, true));
    for (int16_t q = 0; q < c.columns; ++q)
      bank.AddColumn(static_cast<int16_t>(q + 1), 0, true);
    for (int16_t f = 0; f < c.foods; ++f)
      bank.AddFood(static_cast<int16_t>(f + 1));
    bank.SetSplitIndex(c.splitIndex);
    EXPECT_EQ(bank.IsComplete(), c.complete);
    if (!c.complete) {
      const TDataLine line = Line("111");
      std::vector<TFoodRatio> ratios;
      // An incomplete bank refuses GetRatios whatever the record.
      EXPECT_EQ(ErrorOf([&] { bank.GetRatios(&line, ratios, nullptr); }),
                "Error: Incomplete FoodBank - cannot GetRatio.");
    }
  }
  TFoodBanks noFoods;
  // A bank with no foods raises from IsComplete itself instead of returning false.
  EXPECT_EQ(ErrorOf([&] { noFoods.IsComplete(); }), "No food ids.");
}

// Default codes may run from 0 to k inclusive, so 5 is accepted while 6 and −1 are refused, and a
// refused call adds no column.
TEST_F(RatioTest, ColumnsNeedACalculatorAndAKnownDefaultCode) {
  TFoodBanks bank;
  EXPECT_EQ(ErrorOf([&] { bank.AddColumn(1, 0, false); }), "Proportion Format must be set before adding columns.");
  bank.SetPropCalc(info_.GetPropCalc(ZdString("Standard, Adjusted"), 1, false));
  EXPECT_EQ(ErrorOf([&] { bank.AddColumn(1, 6, false); }), "Invalid Default Code");
  EXPECT_EQ(ErrorOf([&] { bank.AddColumn(1, -1, false); }), "Invalid Default Code");
  EXPECT_EQ(bank.GetNumColumns(), 0);
  bank.AddColumn(1, 5, false);
  EXPECT_EQ(bank.GetNumColumns(), 1);
}

TEST_F(RatioTest, DefaultsThatAreNoProportionCodeStopTheRecord) {
  // A default code of k passes AddColumn; used, it must not read as another row of answers.
  TFoodBanks soda = Bank({"", "Soda Prop Alg", false, {{1, 5, false}, {2, 0, false}}, {1, 2, 3, 4}, -1, "", {}, 0});
  // The first column is missing, so its default of k (5) is used and must be refused as a
  // proportion code.
  const TDataLine line = Line("M0 ");
  std::vector<TFoodRatio> ratios;
  EXPECT_EQ(ErrorOf([&] { soda.GetRatios(&line, ratios, nullptr); }), "Invalid proportion code.");

  TFoodBanks adjusted = Bank({"", "Standard, Adjusted", false, {{1, 5, false}}, {1}, -1, "", {}, 0});
  EXPECT_EQ(ErrorOf([&] { adjusted.GetRatios(&line, ratios, nullptr); }), "Invalid proportion code.");

  // For List, default 4 is a position beyond the two foods and raises as an index error.
  TFoodBanks list = Bank({"", "List", false, {{1, 4, false}}, {1, 2}, -1, "", {}, 0});
  EXPECT_EQ(ErrorOf([&] { list.GetRatios(&line, ratios, nullptr); }), "Array index 4 out of bounds");
}

// The second pair would need food index 3, but three foods give only indices 0 to 2.
TEST_F(RatioTest, SplitPairsBeyondTheLastFoodRaise) {
  // Three columns, two of them split pairs, but only three foods: the second pair has no second food.
  TFoodBanks bank =
      Bank({"", "Split", false, {{1, 0, false}, {2, 0, true}, {3, 0, true}}, {1, 2, 3}, 0, "", {}, 0});
  ASSERT_TRUE(bank.IsComplete());
  const TDataLine line = Line("222");
  std::vector<TFoodRatio> ratios;
  EXPECT_EQ(ErrorOf([&] { bank.GetRatios(&line, ratios, nullptr); }), "Array index 3 out of bounds");
}

// The "x" in the second column is neither a digit nor the missing or error code, so the
// orvQuestException carries column 2.
TEST_F(RatioTest, InvalidAnswerCharactersStopTheRecord) {
  TFoodBanks bank = Bank({"", "Standard", false, {{1, 0, false}, {2, 0, false}}, {11, 12, 13}, -1, "", {}, 0});
  const TDataLine line = Line("1x ");
  std::vector<TFoodRatio> ratios;
  const std::optional<orvQuestException> e =
      CaughtBy<orvQuestException>([&] { bank.GetRatios(&line, ratios, nullptr); });
  ASSERT_TRUE(e) << "no exception";
  EXPECT_STREQ(e->GetErrorMessage(), "Data code in this column is not valid.");
  EXPECT_EQ(e->GetColumn(), 2);
}

// ---------------------------------------------------------------------------------------------------
// TFoodRatio

TEST(FoodRatioTest, IDsAndRatiosAreBounded) {
  struct Case {
    int16_t id;
    double ratio;
    const char* message;  // null: accepted
  };
  const Case cases[] = {
      {0, 0.0, nullptr},   {999, 1.0, nullptr},           {5, 1.5, "Ratio out of Bounds"},
      {5, -0.1, "Ratio out of Bounds"}, {5, std::nan(""), "Ratio out of Bounds"},
      {-1, 0.5, "ID out of Bounds"},    {1000, 0.5, "ID out of Bounds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.ratio);
    if (!c.message) {
      const TFoodRatio ratio(c.id, c.ratio);
      EXPECT_EQ(ratio.GetFoodID(), c.id);
      EXPECT_EQ(ratio.GetRatio(), c.ratio);
      continue;
    }
    // Only orvQuestException counts here, so a message from another exception type would not
    // match.
    EXPECT_EQ(ErrorOf<orvQuestException>([&] { TFoodRatio ratio(c.id, c.ratio); }), c.message);
  }
}

// ModifyRatio multiplies in single precision, so 0.3 × 0.5 equals 0.15f, not the double 0.15. A
// factor above 1 is refused, and a refused SetRatio leaves the stored ratio unchanged.
TEST(FoodRatioTest, ModifyRatioScalesInSinglePrecision) {
  TFoodRatio ratio(7, 0.3);
  ratio.ModifyRatio(0.5);
  EXPECT_EQ(ratio.GetRatio(), static_cast<double>(0.15f));
  EXPECT_EQ(ErrorOf([&] { ratio.ModifyRatio(1.5); }), "Ratio factor out of bounds");
  EXPECT_EQ(ErrorOf([&] { ratio.SetRatio(-1); }), "Ratio out of Bounds");
  EXPECT_EQ(ratio.GetRatio(), static_cast<double>(0.15f));
}

}  // namespace
