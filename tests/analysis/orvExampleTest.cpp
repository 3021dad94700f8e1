// The example study under examples/ (dictionary, foods database, data file, recommendations): it loads,
// its respondents' daily foods and exclusions are what the dictionary's rules give by hand, and a whole
// run on its dictionary and database writes results, detail and exclusions lines worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeProgress.h"
#include "FoodsVersions.h"
#include "TestSupport.h"
#include "ZdArray.h"
#include "ZdFileName.h"
#include "ZdLibrary.h"
#include "ZdString.h"
#include "orvDataLine.h"
#include "orvDatabase.h"
#include "orvDbFile.h"
#include "orvDictionary.h"
#include "orvUtil.h"
#include "orvquestionnaire.h"

namespace {

namespace fs = std::filesystem;

// The example's files, copied into a fresh folder so that nothing a test writes lands in the source tree.
class ExampleStudy : public ::testing::Test {
protected:
  void SetUp() override {
    ZdLibraryStartup();
    testsupport::CopyExample(dir_.path());
  }

  std::string Path(const char* name) const { return dir_.file(name); }

  std::unique_ptr<TDictionary> LoadDictionary() const {
    return std::make_unique<TDictionary>(ZdFileName(Path("example.qdd").c_str()), Path("foods.csv").c_str());
  }

  // Record n (1-based) of example.dat, line end removed.
  std::string DataLine(int n) const {
    const std::string text = testsupport::ReadFile(Path("example.dat"));
    size_t start = 0;
    for (int i = 1; i < n; ++i)
      start = text.find('\n', start) + 1;
    std::string line = text.substr(start, text.find('\n', start) - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    return line;
  }

  testsupport::TempDir dir_;
};

TDataLine Record(const TDictionary& dictionary, const std::string& text) {
  TDataLine line(dictionary.GetLineFormat());
  line = text.c_str();
  return line;
}

// The caller's array of daily foods, owning them.
struct DailyFoods {
  DailyFoods() : array(static_cast<int16_t>(sizeof(TDailyFood*))) {}
  ~DailyFoods() {
    for (int32_t i = 0; i < array.GetNumElements(); ++i)
      delete At(i);
  }
  TDailyFood* At(int32_t i) const {
    TDailyFood* food = nullptr;
    array.GetElement(&food, i);
    return food;
  }
  ZdArray array;
};

struct Food {
  int32_t variableID;
  int16_t foodID;
  int16_t sizeCode;
  double frequency;
  bool proportionFlag;
};

void ExpectFoods(const DailyFoods& foods, const std::vector<Food>& expected) {
  ASSERT_EQ(foods.array.GetNumElements(), static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("daily food " + std::to_string(i) + ", variable " + std::to_string(expected[i].variableID));
    const TDailyFood* food = foods.At(static_cast<int32_t>(i));
    EXPECT_EQ(food->GetVariableID(), expected[i].variableID);
    EXPECT_EQ(food->GetFoodID(), expected[i].foodID);
    EXPECT_EQ(food->GetSizeCode(), expected[i].sizeCode);
    EXPECT_NEAR(food->GetDailyFreq(), expected[i].frequency, 1e-12);
    EXPECT_EQ(food->GetFreqStatus(), 0);
    EXPECT_EQ(food->GetPropFlag(), expected[i].proportionFlag);
  }
}

// Daily frequencies of the example's frequency format (codes 0-6).
constexpr double kMonthly2 = 2 / 30.4375;  // code 1: 1-3 times a month
constexpr double kWeekly1 = 1 / 7.0;       // code 2: once a week
constexpr double kWeekly3 = 3 / 7.0;       // code 3: 2-4 times a week
constexpr double kWeekly55 = 5.5 / 7.0;    // code 4: 5-6 times a week

TEST_F(ExampleStudy, DictionaryLoadsEveryPart) {
  auto dictionary = LoadDictionary();
  EXPECT_TRUE(dictionary->IsLoaded());
  EXPECT_EQ(dictionary->GetNumFoodQuests(), 20);
  EXPECT_EQ(dictionary->GetNumFoodLists(), 1);
  EXPECT_EQ(dictionary->GetNumOpenFoodLists(), 0);
  EXPECT_EQ(dictionary->GetNumFoodGroups(), 1);
  EXPECT_EQ(dictionary->GetNumSuppEstimates(), 1);
  EXPECT_EQ(dictionary->GetNumOtherQuests(), 1);
  EXPECT_EQ(dictionary->GetLineFormat().GetRecordLength(), 57);
  EXPECT_EQ(dictionary->GetIDFirstColumn(), 1);
  EXPECT_EQ(dictionary->GetIDLastColumn(), 4);
  EXPECT_EQ(std::string(dictionary->GetDatabaseName()), Path("foods.csv"));
  EXPECT_TRUE(dictionary->IsAsked("Sex"));
  EXPECT_FALSE(dictionary->IsAsked("Birth Date"));
  EXPECT_FALSE(dictionary->IsAsked("Today's Date"));

  ZdString text;
  dictionary->GetFoodQuestText(text, 0);
  EXPECT_STREQ(text.GetCString(), "Milk");
  dictionary->GetFoodQuestText(text, 19);
  EXPECT_STREQ(text.GetCString(), "Wine");
  dictionary->GetListText(text, 0);
  EXPECT_STREQ(text.GetCString(), "Breakfast cereals");
  dictionary->GetGroupName(0, text);
  EXPECT_STREQ(text.GetCString(), "Fruit");
  EXPECT_TRUE(dictionary->GetGroupAdjFlag(0));
  dictionary->GetSingleSuppName(0, text);
  EXPECT_STREQ(text.GetCString(), "Vitamin C");
  dictionary->GetOtherDescription(text, 0);
  EXPECT_STREQ(text.GetCString(), "Clinic");
  EXPECT_TRUE(dictionary->IsOtherOutput(0));
}

TEST_F(ExampleStudy, DatabaseLoadsItsShapeValuesAndPercentRows) {
  TORVDatabase database(Path("foods.csv").c_str(), Path("recommend.ini").c_str(), nullptr);
  EXPECT_EQ(database.GetNumFoods(), 30);
  EXPECT_EQ(database.GetNumAgeGroups(), 2);
  EXPECT_EQ(database.GetNumSexes(), 2);
  EXPECT_EQ(database.GetNumSizes(), 3);
  // The serving's weight in grams, then the 18 nutrients.
  EXPECT_EQ(database.GetNumNutrients(), 19);

  // recommend.ini types Energy, Protein, Fat, Carbohydrate and Alcohol (the five nutrient columns after the
  // gram weight); the four energy-giving ones become percent rows in column order.
  EXPECT_EQ(database.GetEnergyIndex(), 1);
  struct Percent {
    const char* label;
    int16_t index;
    int16_t calsPerGram;
  } const percents[] = {
      {"% Energy from Protein", 2, 4},
      {"% Energy from Fat", 3, 9},
      {"% Energy from Carbohydrate", 4, 4},
      {"% Energy from Alcohol", 5, 7},
  };
  ASSERT_EQ(database.GetNumPercents(), 4);
  ZdString label;
  for (int16_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(database.GetPercentLabel(i, label), percents[i].label);
    EXPECT_EQ(database.GetPercentIndex(i), percents[i].index);
    EXPECT_EQ(database.GetCalsPerGram(i), percents[i].calsPerGram);
  }

  // Values read from foods.csv rows (food, age group, sex, size), each kept in single precision. A
  // medium serving for a woman under 50 weighs the food's base weight; small is half of it, large half as
  // much again, men's servings a fifth more, servings at 50 and over a tenth less, as the nutrients.
  struct Value {
    int16_t food, ageGroup, sex, size, nutrient;
    float value;
  } const values[] = {
      {1, 0, 0, 1, 0, 300.0f},    // whole milk, 18-49, male, medium: 250 g x 1.2
      {1, 0, 0, 1, 1, 192.0f},    // and its energy
      {2, 1, 1, 0, 9, 139.5f},    // low-fat milk, 50+, female, small: calcium
      {13, 1, 1, 0, 0, 81.0f},    // apple, 50+, female, small: 180 g x 0.5 x 0.9
      {21, 1, 1, 2, 0, 202.5f},   // wine, 50+, female, large: 150 g x 1.5 x 0.9
      {21, 1, 1, 2, 5, 21.06f},   // and its alcohol
      {25, 0, 0, 0, 0, 6.0f},     // butter, 18-49, male, small: 10 g x 0.5 x 1.2
      {30, 0, 1, 0, 14, 15.0f},   // other fruit, 18-49, female, small: vitamin C
      {19, 0, 0, 2, 3, 0.0f},     // soft drink: no fat
  };
  for (const Value& v : values) {
    SCOPED_TRACE("food " + std::to_string(v.food) + " nutrient " + std::to_string(v.nutrient));
    EXPECT_EQ(database.GetNutrient(v.food, v.ageGroup, v.sex, v.size, v.nutrient), static_cast<double>(v.value));
  }
  EXPECT_EQ(database.GetNutrient(31, 0, 0, 1, 0), 0.0);  // beyond the last food
}

TEST_F(ExampleStudy, RespondentIDSexAndAge) {
  auto dictionary = LoadDictionary();
  struct Case {
    int line;
    const char* id;
    int16_t sex;
    int16_t ageGroup;
    const char* ageText;
  } const cases[] = {
      {1, "1001", 0, 0, "34"},  // male, 34
      {2, "1002", 1, 1, "61"},  // female, 61
      {6, "1006", 1, 1, "78"},  // sex left blank: the dictionary's default sex (female)
      {9, "1009", 0, 0, "."},   // age left blank: unknown age, the default age group
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const TDataLine record = Record(*dictionary, DataLine(c.line));
    ZdString text;
    dictionary->GetID(record, text);
    EXPECT_STREQ(text.GetCString(), c.id);
    EXPECT_EQ(dictionary->GetSex(record), c.sex);
    EXPECT_EQ(dictionary->GetAgeGroup(record), c.ageGroup);
    dictionary->GetAgeText(text, record);
    EXPECT_STREQ(text.GetCString(), c.ageText);
  }
}

// Respondent 1001 (columns: ID 1-4, sex 5, age 6-7, clinic 8-9, food question n frequency in column
// 8 + 2n and size in 9 + 2n, milk type 50, cereal frequency 51, cereal marks 52-54, fruit summary 55,
// vitamin C 56-57):
//   1001 1 34 01 | 51 30 0M 21 32 31 11 61 21 32 41 31 21 0M 51 41 30 0M 32 11 | 2 5 100 5 51
TEST_F(ExampleStudy, DailyFoodsOfRespondent1001) {
  auto dictionary = LoadDictionary();
  const TDataLine record = Record(*dictionary, DataLine(1));
  DailyFoods foods;
  dictionary->Reset();
  dictionary->GetDailyFoods(record, &foods.array);
  ExpectFoods(foods, {
                         // Milk: once a day (5), medium; milk type code 2 = proportion 0.5 of whole milk
                         // (food 1); "Standard" gives the rest, 1 - 0.5, to low-fat milk (food 2).
                         {1, 1, 1, 0.5, false},
                         {1, 2, 1, 0.5, false},
                         {2, 3, 0, kWeekly3, false},   // cheese 2-4 a week, small
                         // yogurt: never (0), no daily food
                         {4, 5, 1, kWeekly1, false},   // eggs once a week
                         {5, 6, 2, kWeekly3, false},   // beef, large
                         {6, 7, 1, kWeekly3, false},   // chicken
                         {7, 8, 1, kMonthly2, false},  // fish 1-3 a month
                         {8, 9, 1, 2.0, false},        // bread twice a day
                         {9, 10, 1, kWeekly1, false},  // rice
                         {10, 11, 2, kWeekly3, false}, // pasta, large
                         {11, 12, 1, kWeekly55, false},  // potatoes 5-6 a week
                         {12, 13, 1, kWeekly3, false}, // apples
                         {13, 14, 1, kWeekly1, false}, // bananas
                         // oranges never; strawberries once a day, in season 3 months: 1 x 0.25
                         {15, 16, 1, 0.25, false},
                         {16, 17, 1, kWeekly55, false},  // green salad
                         {17, 18, 0, kWeekly3, false}, // carrots, small
                         // soft drinks never
                         {19, 20, 2, kWeekly3, false}, // beer, large
                         {20, 21, 1, kMonthly2, false},  // wine
                         // Breakfast cereals (variable 20 + 1): once a day, only corn flakes marked,
                         // the list's database size 1.
                         {21, 22, 1, 1.0, false},
                         // Fruit: members 3/7 + 1/7 + 0.25 = 0.8214 against a summary of once a day:
                         // within 0.8 .. 1.2, so nothing is adjusted.
                     });
  EXPECT_EQ(dictionary->GetGroupFlag(0), 0);
  EXPECT_NEAR(dictionary->GetGroupFreq(0), 3 / 7.0 + 1 / 7.0 + 0.25, 1e-12);
  EXPECT_EQ(dictionary->GetNumMissingFreqs(), 0);
  EXPECT_EQ(dictionary->GetNumScanningErrs(), 0);
  EXPECT_FALSE(dictionary->ExcludeRecord(record));
}

// Respondent 1002:
//   1002 2 61 02 | 60 0M 51 0M 0M 20 21 50 11 0M 31 21 0M 0M 0M 51 31 0M 0M 31 | M 5 011 5 0M
TEST_F(ExampleStudy, DailyFoodsOfRespondent1002) {
  auto dictionary = LoadDictionary();
  const TDataLine record = Record(*dictionary, DataLine(2));
  DailyFoods foods;
  dictionary->Reset();
  dictionary->GetDailyFoods(record, &foods.array);
  ExpectFoods(foods, {
                         // Milk twice a day, small; the milk type is missing: whole milk's share counts
                         // as 0 and the default flag is set, so low-fat milk takes the whole frequency.
                         {1, 2, 0, 2.0, true},
                         {3, 4, 1, 1.0, false},        // yogurt once a day
                         {6, 7, 0, kWeekly1, false},   // chicken once a week, small
                         {7, 8, 1, kWeekly1, false},   // fish
                         {8, 9, 0, 1.0, false},        // bread once a day, small
                         {9, 10, 1, kMonthly2, false}, // rice
                         {11, 12, 1, kWeekly3, false}, // potatoes
                         {12, 13, 1, kWeekly1, false}, // apples
                         {16, 17, 1, 1.0, false},      // green salad
                         {17, 18, 1, kWeekly3, false}, // carrots
                         {20, 21, 1, kWeekly3, false}, // wine
                         // Breakfast cereals once a day, oatmeal and muesli marked: half each.
                         {21, 23, 1, 0.5, false},
                         {21, 24, 1, 0.5, false},
                         // Fruit: members 1/7 against a summary of once a day (1/7 < 0.8): the group
                         // adds the shortfall 1 - 1/7 to its other food (30), size code 1, with the
                         // group's other-food variable ID 20 + 1 + 0 + 1.
                         {22, 30, 1, 1 - kWeekly1, false},
                     });
  EXPECT_EQ(dictionary->GetGroupFlag(0), 2);
  EXPECT_NEAR(dictionary->GetGroupFreq(0), 1.0, 1e-12);
  EXPECT_FALSE(dictionary->ExcludeRecord(record));
}

// Records the example marks as excluded, and why (the exclusion flags in the exclusions file's order).
TEST_F(ExampleStudy, ExcludedRespondents) {
  auto dictionary = LoadDictionary();
  struct Case {
    int line;
    bool excluded;
    int16_t missingFreqs, scanErrors;
  } const cases[] = {
      {14, false, 3, 1},   // three frequencies left blank, one unreadable: analysed
      {17, true, 0, 7},    // seven unreadable frequencies, more than "Max Scan Errors" 5
      {21, true, 21, 0},   // a blank questionnaire (and fewer than 10 answered frequencies)
      {33, true, 14, 0},   // 7 answered frequencies (6 foods, the cereals), fewer than "Min Food Freqs" 10
      {38, false, 0, 5},   // five unreadable frequencies: not more than 5, analysed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("record " + std::to_string(c.line));
    const TDataLine record = Record(*dictionary, DataLine(c.line));
    DailyFoods foods;
    dictionary->Reset();
    dictionary->GetDailyFoods(record, &foods.array);
    EXPECT_EQ(dictionary->ExcludeRecord(record), c.excluded);
    EXPECT_EQ(dictionary->GetNumMissingFreqs(), c.missingFreqs);
    EXPECT_EQ(dictionary->GetNumScanningErrs(), c.scanErrors);
  }
}

// Incomplete forms that the example's README describes, record by record.
TEST_F(ExampleStudy, IncompleteFormsAreAnalysedAsDescribed) {
  auto dictionary = LoadDictionary();
  auto analyse = [&](int line, DailyFoods& foods) {
    const TDataLine record = Record(*dictionary, DataLine(line));
    dictionary->Reset();
    dictionary->GetDailyFoods(record, &foods.array);
    EXPECT_FALSE(dictionary->ExcludeRecord(record));
  };
  auto find = [](const DailyFoods& foods, int32_t variableID) -> const TDailyFood* {
    for (int32_t i = 0; i < foods.array.GetNumElements(); ++i)
      if (foods.At(i)->GetVariableID() == variableID) return foods.At(i);
    return nullptr;
  };
  {
    SCOPED_TRACE("1026: beef and pasta sizes blank, fish size unreadable: the medium size, each counted");
    DailyFoods foods;
    analyse(26, foods);
    for (int32_t variable : {5, 7, 10}) {
      const TDailyFood* food = find(foods, variable);
      ASSERT_NE(food, nullptr) << variable;
      EXPECT_EQ(food->GetSizeCode(), 1) << variable;
    }
    EXPECT_EQ(dictionary->GetNumMissingSizes(), 2);
    EXPECT_EQ(dictionary->GetNumScanningErrsSizes(), 1);
  }
  {
    SCOPED_TRACE("1029: milk once a day, its type blank: all low-fat milk, with the default flag");
    DailyFoods foods;
    analyse(29, foods);
    const TDailyFood* milk = find(foods, 1);
    ASSERT_NE(milk, nullptr);
    EXPECT_EQ(milk->GetFoodID(), 2);
    EXPECT_DOUBLE_EQ(milk->GetDailyFreq(), 1.0);
    EXPECT_TRUE(milk->GetPropFlag());
  }
  {
    SCOPED_TRACE("1044: fruit question blank: no adjustment");
    DailyFoods foods;
    analyse(44, foods);
    EXPECT_EQ(dictionary->GetGroupFlag(0), 0);
  }
  {
    SCOPED_TRACE("1047: apples, bananas and oranges once a day each against fruit once a week: scaled down");
    DailyFoods foods;
    analyse(47, foods);
    EXPECT_EQ(dictionary->GetGroupFlag(0), 1);
    EXPECT_NEAR(dictionary->GetGroupFreq(0), kWeekly1, 1e-12);
  }
}

// ---------------------------------------------------------------------------------------------------
// The whole run on the example's dictionary, database and recommendations, with three respondents of
// its layout whose every output value is worked out below from the foods.csv rows they use.

std::string Nutrients() {
  return "\"Gram Weight\",\"Energy\",\"Protein\",\"Fat\",\"Carbohydrate\",\"Alcohol\",\"Saturated Fat\",\"Sugars\","
         "\"Fibre\",\"Calcium\",\"Iron\",\"Sodium\",\"Potassium\",\"Vitamin A\",\"Vitamin C\",\"Folate\","
         "\"Vitamin B12\",\"Zinc\",\"Cholesterol\"";
}

// Answers of a record: ID, sex, age, clinic, then (frequency, size) of the 20 food questions, given as
// "question:pair" overrides of "0M" (never, size left blank), then the rest of the columns.
std::string Answers(const char* head, std::initializer_list<std::pair<int, const char*>> foods, const char* tail) {
  std::string line = head;
  std::string pairs;
  for (int q = 1; q <= 20; ++q) {
    const char* pair = "0M";
    for (const auto& [question, answer] : foods)
      if (question == q) pair = answer;
    pairs += pair;
  }
  return line + pairs + tail;
}

TEST_F(ExampleStudy, GoldenRunByHand) {
  const std::string data =
      // 2001: male (1), 40 (age group 0), clinic 01. Milk once a day (5), medium (1), milk type code 2
      // (0.5); beer 2-4 a week (3), large (2). Cereals never, no mark; fruit summary left blank; vitamin C
      // once a day, size code 2 (500 mg).
      Answers("2001" "1" "40" "01", {{1, "51"}, {19, "32"}}, "2" "0" "000" "M" "52") + "\r\n" +
      // 2002: female (2), 55 (age group 1), clinic 03. Bread once a day, medium; apples once a day, small.
      // Milk never, so its type is not read; fruit summary once a week (2); vitamin C never.
      Answers("2002" "2" "55" "03", {{8, "51"}, {12, "50"}}, "M" "0" "000" "2" "0M") + "\r\n" +
      // 2003: female, 47: a blank questionnaire.
      "2003" "2" "47" "02" + std::string(40, 'M') + "M" "M" "000" "M" "MM" + "\r\n";
  testsupport::WriteFile(Path("golden.dat"), data);

  int read = -1, analysed = -1;
  {
    TQuestionnaire run(Path("golden.dat").c_str(), Path("example.qdd").c_str(), Path("golden.results.txt").c_str(),
                       Path("golden.detail.txt").c_str(), Path("recommend.ini").c_str(), Path("foods.csv").c_str(),
                       true, nullptr);
    run.ProcessFile(read, analysed, nullptr);
  }
  EXPECT_EQ(read, 3);
  EXPECT_EQ(analysed, 2);

  // Daily foods and values per serving (foods.csv, single precision; the serving's weight in grams, which
  // the analysis sums like a nutrient, then the nutrients in column order Energy, Protein, Fat,
  // Carbohydrate, Alcohol, Saturated Fat, Sugars, Fibre, Calcium, Iron, Sodium, Potassium, Vitamin A,
  // Vitamin C, Folate, Vitamin B12, Zinc, Cholesterol). A serving weighs the food's medium weight for a
  // woman under 50, x 0.5 small, x 1.5 large, x 1.2 for a man, x 0.9 at 50 and over.
  //
  // 2001 (age group 0, sex 0):
  //  - milk: "Standard" with one proportion question gives whole milk (food 1) the answered 0.5 and
  //    low-fat milk (food 2) the rest, 0.5; both times once a day: 0.5 a day each, size 1.
  //    food 1 (0,0,1): 300 g (250 x 1.2); 192 9.84 10.68 14.4 0 6.84 14.4 0 360 0.12 126 456 134.4 0 14.4
  //      1.32 1.2 42
  //      x 0.5 = 150 g; 96 4.92 5.34 7.2 0 3.42 7.2 0 180 0.06 63 228 67.2 0 7.2 0.66 0.6 21
  //    food 2 (0,0,1): 300 g (250 x 1.2); 126 10.2 3 14.64 0 1.92 14.64 0 372 0.12 129.6 474 168 0 14.4
  //      1.44 1.2 14.4
  //      x 0.5 = 150 g; 63 5.1 1.5 7.32 0 0.96 7.32 0 186 0.06 64.8 237 84 0 7.2 0.72 0.6 7.2
  //  - beer (food 20), variable 19, size 2, 3/7 = 0.428571 a day:
  //    food 20 (0,0,2): 630 g (350 x 1.5 x 1.2); 261 2.88 0 23.4 25.02 0 0.54 0 23.4 0.18 23.4 162 0 0 36
  //      0.18 0 0
  //      x 3/7 = 270 g; 111.857 1.234 0 10.029 10.723 0 0.231 0 10.029 0.077 10.029 69.429 0 0 15.429 0.077
  //      0 0
  //  Sums: gram weight 150 + 150 + 270 = 570; energy 96 + 63 + 111.857 = 270.857; protein 4.92 + 5.1 +
  //  1.234 = 11.254; fat 5.34 + 1.5 = 6.84; carbohydrate 7.2 + 7.32 + 10.029 = 24.549; alcohol 10.723;
  //  saturated fat 4.38; sugars 14.751; fibre 0; calcium 376.029; iron 0.197; sodium 137.829;
  //  potassium 534.429; vitamin A 151.2; vitamin C 0; folate 29.829; B12 1.457; zinc 1.2; cholesterol 28.2.
  //  Percent of energy: protein 4 x 11.254 / 270.857 x 100 = 16.62; fat 9 x 6.84 / 270.857 x 100 = 22.73;
  //  carbohydrate 4 x 24.549 / 270.857 x 100 = 36.25; alcohol 7 x 10.723 / 270.857 x 100 = 27.71.
  //  Vitamin C: once a day x 500 mg = 500. Fruit: no member eaten, summary blank: 0.00, flag 0.
  //  All 21 frequencies are valid codes and every eaten food has its size: counts 0 0 0 0.
  //
  // 2002 (age group 1, sex 1):
  //  - bread (food 9), variable 8, size 1, once a day:
  //    food 9 (1,1,1): 54 g (60 x 0.9); 144 4.86 1.8 27 0 0.36 2.7 1.44 81 1.8 261 63 0 0 50.4 0 0.45 0
  //  - apples (food 13), variable 12, size 0, once a day; the fruit group's members eat 1 a day against a
  //    summary of 1/7: 1 > 1.2 x 1/7, too high, so the members are scaled by (1/7) / 1: apples 1/7 a day,
  //    the group's frequency 0.14 and its flag 1 (scaled down).
  //    food 13 (1,1,0): 81 g (180 x 0.5 x 0.9); 42.75 0.23 0.14 11.25 0 0.05 8.55 1.98 4.95 0.09 0.9 87.75
  //      2.25 3.78 2.25 0 0.05 0
  //      x 1/7 = 11.571 g; 6.107 0.033 0.02 1.607 0 0.007 1.221 0.283 0.707 0.013 0.129 12.536 0.321 0.54
  //              0.321 0 0.007 0
  //  Sums: gram weight 54 + 11.571 = 65.571; energy 150.107; protein 4.893; fat 1.82; carbohydrate 28.607;
  //  alcohol 0; saturated fat 0.367; sugars 3.921; fibre 1.723; calcium 81.707; iron 1.813;
  //  sodium 261.129; potassium 75.536; vitamin A 0.321; vitamin C 0.54; folate 50.721; B12 0; zinc 0.457;
  //  cholesterol 0.
  //  Percent: protein 4 x 4.893 / 150.107 x 100 = 13.04; fat 9 x 1.82 / 150.107 x 100 = 10.91;
  //  carbohydrate 4 x 28.607 / 150.107 x 100 = 76.23; alcohol 0. Vitamin C never: 0.00.
  //
  // 2003: columns 10-55 all blank (the mark boxes unmarked): a missing questionnaire, and none of its
  // 21 frequencies answered, fewer than 10: excluded, with 21 missing frequencies and no size counted.
  const std::string resultsHeader =
      "\"Respondent ID\",\"Record Number\",\"Sex\",\"Age\",\"Num Missing Frequencies\","
      "\"Num Frequency Scanning Errors\",\"Num Missing Sizes\",\"Num Size Scanning Errors\"," +
      Nutrients() +
      ",\"% Energy from Protein\",\"% Energy from Fat\",\"% Energy from Carbohydrate\",\"% Energy from Alcohol\","
      "\"Supp - Vitamin C\",\"Fruit- Freq\",\"Fruit- Flag\",\"Clinic\"\r\n";
  EXPECT_EQ(testsupport::ReadFile(Path("golden.results.txt")),
            resultsHeader +
                "2001,1,0,40,0,0,0,0,570.00,270.86,11.25,6.84,24.55,10.72,4.38,14.75,0.00,376.03,0.20,137.83,"
                "534.43,151.20,0.00,29.83,1.46,1.20,28.20,16.62,22.73,36.25,27.71,500.00,0.00,0,01\r\n"
                "2002,2,1,55,0,0,0,0,65.57,150.11,4.89,1.82,28.61,0.00,0.37,3.92,1.72,81.71,1.81,261.13,75.54,"
                "0.32,0.54,50.72,0.00,0.46,0.00,13.04,10.91,76.23,0.00,0.00,0.14,1,03\r\n");

  EXPECT_EQ(testsupport::ReadFile(Path("golden.detail.txt")),
            "\"Respondent ID\",\"Sex\",\"Variable ID\",\"Food ID\",\"Size\",\"Daily Freq\"," + Nutrients() +
                "\r\n"
                "2001,0,1,1,1,0.50,150.00,96.00,4.92,5.34,7.20,0.00,3.42,7.20,0.00,180.00,0.06,63.00,228.00,"
                "67.20,0.00,7.20,0.66,0.60,21.00\r\n"
                "2001,0,1,2,1,0.50,150.00,63.00,5.10,1.50,7.32,0.00,0.96,7.32,0.00,186.00,0.06,64.80,237.00,"
                "84.00,0.00,7.20,0.72,0.60,7.20\r\n"
                "2001,0,19,20,2,0.43,270.00,111.86,1.23,0.00,10.03,10.72,0.00,0.23,0.00,10.03,0.08,10.03,69.43,"
                "0.00,0.00,15.43,0.08,0.00,0.00\r\n"
                "2002,1,8,9,1,1.00,54.00,144.00,4.86,1.80,27.00,0.00,0.36,2.70,1.44,81.00,1.80,261.00,63.00,"
                "0.00,0.00,50.40,0.00,0.45,0.00\r\n"
                "2002,1,12,13,0,0.14,11.57,6.11,0.03,0.02,1.61,0.00,0.01,1.22,0.28,0.71,0.01,0.13,12.54,0.32,"
                "0.54,0.32,0.00,0.01,0.00\r\n");

  EXPECT_EQ(testsupport::ReadFile(Path("golden.exclusions.txt")),
            "\"Respondent ID\",\"Record Number\",\"Sex\",\"Age\",\"Num Missing Frequencies\","
            "\"Num Frequency Scanning Errors\",\"Num Missing Sizes\",\"Num Size Scanning Errors\","
            "\"Missing Questionnaire\",\"Missing Facing Pages\",\"Too Few Food Frequencies\","
            "\"Too Many Scanning Errors\"\r\n"
            "2003,3,1,47,21,0,0,0,1,0,1,0\r\n");
}

// The whole example data file: 50 respondents, of whom 1017 (seven unreadable frequencies), 1021 (a
// blank questionnaire) and 1033 (seven answered frequencies) are excluded.
TEST_F(ExampleStudy, WholeExampleRun) {
  int read = -1, analysed = -1;
  {
    TQuestionnaire run(Path("example.dat").c_str(), Path("example.qdd").c_str(), Path("example.results.txt").c_str(),
                       Path("example.detail.txt").c_str(), Path("recommend.ini").c_str(), Path("foods.csv").c_str(),
                       true, nullptr);
    run.ProcessFile(read, analysed, nullptr);
  }
  EXPECT_EQ(read, 50);
  EXPECT_EQ(analysed, 47);
  const std::string exclusions = testsupport::ReadFile(Path("example.exclusions.txt"));
  std::vector<std::string> ids;
  for (size_t start = exclusions.find("\r\n") + 2; start < exclusions.size(); start = exclusions.find("\r\n", start) + 2)
    ids.push_back(exclusions.substr(start, exclusions.find(',', start) - start));
  EXPECT_EQ(ids, (std::vector<std::string>{"1017", "1021", "1033"}));
  // One results line per analysed respondent after the header.
  const std::string results = testsupport::ReadFile(Path("example.results.txt"));
  size_t lines = 0;
  for (size_t at = results.find("\r\n"); at != std::string::npos; at = results.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 48u);
}

// A dictionary saved by a text editor that puts a UTF-8 byte-order mark in front of it is the same
// dictionary: the example so saved, with CR LF or LF line ends, writes byte for byte the results, detail and
// exclusions of the example as shipped. A file whose [Questionnaire] is misspelt, missing or empty holds no
// questionnaire: it is refused, naming the file and the section, and no outputs are written.
TEST_F(ExampleStudy, AByteOrderMarkChangesNothingAndADictionaryWithoutItsQuestionnaireIsRefused) {
  const std::string shipped = testsupport::ReadFile(Path("example.qdd"));
  const auto withoutCr = [](std::string text) {
    std::string plain;
    for (char c : text)
      if (c != '\r') plain += c;
    return plain;
  };
  const auto run = [&](const std::string& name, const std::string& text, int& read, int& analysed) {
    testsupport::WriteFile(Path((name + ".qdd").c_str()), text);
    TQuestionnaire questionnaire(Path("example.dat").c_str(), Path((name + ".qdd").c_str()).c_str(),
                                 Path((name + ".results.txt").c_str()).c_str(),
                                 Path((name + ".detail.txt").c_str()).c_str(), Path("recommend.ini").c_str(),
                                 Path("foods.csv").c_str(), true, nullptr);
    questionnaire.ProcessFile(read, analysed, nullptr);
  };
  int read = 0, analysed = 0;
  run("shipped", shipped, read, analysed);
  ASSERT_EQ(analysed, 47);
  const std::string mark = "\xEF\xBB\xBF";
  const struct Marked {
    const char* name;
    std::string text;
  } marked[] = {{"marked", mark + shipped}, {"marked-lf", mark + withoutCr(shipped)}};
  for (const Marked& m : marked) {
    SCOPED_TRACE(m.name);
    read = analysed = 0;
    run(m.name, m.text, read, analysed);
    EXPECT_EQ(read, 50);
    EXPECT_EQ(analysed, 47);
    for (const char* output : {".results.txt", ".detail.txt", ".exclusions.txt"})
      EXPECT_EQ(testsupport::ReadFile(Path((std::string(m.name) + output).c_str())),
                testsupport::ReadFile(Path((std::string("shipped") + output).c_str())))
          << output;
  }

  std::string misspelt = shipped;
  misspelt.replace(misspelt.find("[Questionnaire]"), 15, "[Questionaire]");
  std::string empty = shipped;
  empty.replace(0, shipped.find("\r\n\r\n") + 2, "[Questionnaire]\r\n");
  const struct Refused {
    const char* name;
    std::string text;
  } refused[] = {{"misspelt", misspelt},
                 {"missing", shipped.substr(shipped.find("\r\n\r\n") + 4)},
                 {"empty", empty},
                 {"marked-misspelt", mark + misspelt}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    std::string section = "<none>";
    std::string message;
    try {
      run(r.name, r.text, read, analysed);
    } catch (orvINIException& e) {
      section = e.GetSectionName();
      message = e.GetErrorMessage();
    }
    EXPECT_EQ(section, "Questionnaire");
    EXPECT_EQ(message, "File:  " + Path((std::string(r.name) + ".qdd").c_str()) +
                           "\nIs not a valid Questionnaire Data Dictionary file: it has no [Questionnaire] section.");
    EXPECT_FALSE(fs::exists(Path((std::string(r.name) + ".results.txt").c_str())));
  }
}

// A progress sink that also calls a function at every pumping of events (pumps() numbers them from 1).
class HookedProgress : public FakeProgress {
public:
  explicit HookedProgress(std::function<void(const FakeProgress&)> hook) : hook_(std::move(hook)) {}
  void ProcessMessages() override {
    FakeProgress::ProcessMessages();
    hook_(*this);
  }

private:
  std::function<void(const FakeProgress&)> hook_;
};

TEST_F(ExampleStudy, ARunAnalysesOneVersionOfTheFoodsDatabaseWhateverIsRenamedOverIt) {
  const std::string foods = Path("foods.csv");
  const std::string first = testsupport::ReadFile(foods);
  const std::string second = testsupport::OtherFoodsVersion(first);
  using Outputs = std::vector<std::string>;
  const char* const names[] = {"example.results.txt", "example.detail.txt", "example.exclusions.txt"};

  // A run, given a reading of the database made before it or reading the file itself; the second version
  // is renamed over the file before the run (swapAt 0) or at pumping swapAt of its progress (none when -1).
  // The status text at each pumping goes to phases when it is given.
  const auto run = [&](const std::shared_ptr<const orvDbReading>& reading, int32_t swapAt,
                       std::vector<std::string>* phases) {
    for (const char* name : names) fs::remove(Path(name));
    if (swapAt == 0) testsupport::ReplaceByRename(foods, second);
    HookedProgress progress([&](const FakeProgress& sink) {
      if (phases) phases->push_back(sink.statusTexts().empty() ? std::string() : sink.statusTexts().back());
      if (sink.pumps() == swapAt) testsupport::ReplaceByRename(foods, second);
    });
    int read = 0;
    int analysed = 0;
    {
      TQuestionnaire questionnaire(Path("example.dat").c_str(), Path("example.qdd").c_str(),
                                   Path("example.results.txt").c_str(), Path("example.detail.txt").c_str(),
                                   Path("recommend.ini").c_str(), foods.c_str(), true, &progress, nullptr, reading);
      questionnaire.ProcessFile(read, analysed, &progress);
    }
    Outputs outputs;
    for (const char* name : names) outputs.push_back(testsupport::ReadFile(Path(name)));
    return outputs;
  };

  std::vector<std::string> phases;
  const Outputs overFirst = run(nullptr, -1, &phases);
  testsupport::ReplaceByRename(foods, second);
  const Outputs overSecond = run(nullptr, -1, nullptr);
  EXPECT_NE(overFirst[0], overSecond[0]);
  EXPECT_NE(overFirst[1], overSecond[1]);

  // Renamed before the run, and at the first and the last pumping of each phase in turn (loading the
  // dictionary, loading the database, analysing the records): a run given the reading made before it is
  // the run over that version; one that reads the file itself reads it once, and is the run over the
  // version it found then, never a mix.
  std::vector<int32_t> boundaries = {0};
  for (size_t i = 0; i < phases.size(); ++i)
    if (i == 0 || phases[i] != phases[i - 1] || i + 1 == phases.size() || phases[i + 1] != phases[i])
      boundaries.push_back(static_cast<int32_t>(i + 1));
  for (const char* phase : {"Loading nutrient database, please wait...", "Analyzing questionnaire data, please wait..."})
    EXPECT_NE(std::find(phases.begin(), phases.end(), phase), phases.end()) << phase;
  for (const bool given : {true, false}) {
    for (const int32_t at : boundaries) {
      testsupport::ReplaceByRename(foods, first);
      const std::shared_ptr<const orvDbReading> reading = given ? orvDbReading::Read(foods.c_str()) : nullptr;
      const Outputs outputs = run(reading, at, nullptr);
      EXPECT_EQ(testsupport::ReadFile(foods), second);
      if (given || at > 0) {
        EXPECT_TRUE(outputs == overFirst || (!given && outputs == overSecond))
            << (given ? "given a reading, " : "") << "renamed at pumping " << at;
      } else {
        EXPECT_TRUE(outputs == overSecond) << "renamed before the run";
      }
    }
  }
}

}  // namespace
