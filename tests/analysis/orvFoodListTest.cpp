// Food list questions (one frequency shared equally among the marked members) and open food lists (a fixed
// weekly frequency per marked column): loading, choosing the members, sizes and ratios.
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
#include "orvFoodList.h"
#include "orvFoodType.h"
#include "orvFormats.h"
#include "orvProportion.h"
#include "orvUtil.h"
#include "TestRecord.h"

namespace {

// Proportion codes 0 to 4: 0, 0.25, 0.5, 0.75, 1. Size format 1 maps codes 0..2 to database sizes 1..3.
// Food type 1 asks two Standard proportions in columns 2 and 3; food type 2 is a Split type.
const char kCommon[] =
    "[Prop Format]\nNum Prop Codes=5\nProp0=0\nProp1=0.25\nProp2=0.5\nProp3=0.75\nProp4=1\n"
    "[Size Format1]\nNumber of Codes=3\nCode0=1\nCode1=2\nCode2=3\n"
    "[Food Type Question1]\nNum Prop Questions=2\nProp Algorithm=Standard\nProp Column1=2\nProp Column2=3\n"
    "[Food Type Question2]\nNum Prop Questions=2\nProp Algorithm=Split\nProp Column1=2\nProp Column2=3\n";

// Five members marked in columns 10 to 14. Member 1 has its size in column 20, member 4 is the default
// member, member 5 has no foods. Frequency: never mark in 40, code in 41.
const char kFruit[] =
    "[Food List Question12]\nDescription=\"  Fruit  \"\nFrequency Format=2\nSeason Format=3\n"
    "Frequency Length=2\nFrequency Column=40\nYes/No Column=5\nStart Column=10\nLength=5\ndBase Size=2\n"
    "List Size1=1\nSize Column1=20\nSize Format=1\nIs Default4=true\n"
    "Choice1 dBase Food1=101\nChoice2 dBase Food1=102\nChoice3 dBase Food1=103\nChoice4 dBase Food1=104\n";

// Long enough for every column these tests write; the highest is 43, the unit after a two-digit
// number of times that starts at column 41.
const int16_t kRecordLength = 45;

// A dictionary written to a temporary folder with what the dictionary loader hands a food list.
struct Dictionary {
  // kCommon goes in front of every test's sections, so each test sees the proportion codes, size
  // format 1 and both food type questions. The constructor body reads from qdd, so qdd must exist
  // before it runs. foodTypes[0] is food type 1 and foodTypes[1] is food type 2, because
  // LoadFoodTypeQuest is called with n in rising order.
  explicit Dictionary(const std::string& sections) : qdd(kCommon + sections) {
    info.LoadPropFormats(qdd.get());
    sizeFormats.push_back(std::make_unique<TSizeFormat>());
    sizeFormats.back()->LoadIni(qdd.get()->GetSection("Size Format1"));
    // Loads exactly the two food type questions of kCommon. This count of 2 is also Load's default
    // numFoodTypes, so the two agree unless a test passes another count on purpose.
    for (int16_t n = 1; n <= 2; ++n) {
      foodTypes.push_back(std::make_unique<TFoodType>());
      foodTypes.back()->LoadFoodTypeQuest(qdd.get(), n);
    }
  }

  // Gives null for an absent section instead of handing a negative index to GetSection.
  ZdIniSection* Section(const char* name) {
    const int32_t index = qdd.get()->GetSectionIndex(name);
    return index < 0 ? nullptr : qdd.get()->GetSection(index);
  }

  // Passes the shared proportion info, food types and size formats, as the dictionary loader
  // would. Tests override numFoodTypes to check how LoadIni treats a count that does not match the
  // number loaded.
  void Load(TFoodList& list, const char* section, int16_t numFoodTypes = 2) {
    list.LoadIni(qdd.get(), Section(section), &info, foodTypes, numFoodTypes, sizeFormats);
  }

  QddFile qdd;
  TPropInfo info;
  std::vector<std::unique_ptr<TFoodType>> foodTypes;
  std::vector<std::unique_ptr<TSizeFormat>> sizeFormats;
};

// A record of blanks with the given characters at 1-based columns.
TDataLine Record(std::initializer_list<std::pair<int, char>> answers) { return TestRecord(kRecordLength, answers); }

using PairList = std::vector<std::pair<int16_t, float>>;
using ShortList = std::vector<int16_t>;

// What GetInfo gives for one record, from empty lists.
struct Info {
  // Food ID and ratio pairs turned into floats so a whole expected list can be compared with
  // EXPECT_EQ. This works because the expected values are quarters and halves, which a float holds
  // exactly.
  PairList ratios;
  ShortList sizes;
  ShortList sizeColumns;
  // Starts at 9, a value no case expects, so a test can tell whether GetInfo wrote the flag at
  // all.
  char propDefault = 9;
};

// Starts from empty vectors so the result holds only what this one record adds. GetInfo appends
// after any entries already present, as RatiosAlreadyInTheListAreLeftAlone shows.
Info InfoOf(TFoodList& list, const TDataLine& line) {
  std::vector<TFoodRatio> ratios;
  Info info;
  list.GetInfo(line, ratios, info.sizes, info.sizeColumns, &info.propDefault);
  for (const TFoodRatio& r : ratios)
    info.ratios.emplace_back(r.GetFoodID(), static_cast<float>(r.GetRatio()));
  return info;
}

// ---------------------------------------------------------------------------------------------------
// Food lists: loading

TEST(FoodListTest, LoadsTheListAndItsMembers) {
  Dictionary d(kFruit);
  TFoodList list;
  d.Load(list, "Food List Question12");
  // The quotes and the blanks around "Fruit" are stripped.
  EXPECT_STREQ(list.GetDescription(), "Fruit");
  EXPECT_EQ(list.GetListNumber(), 12);
  EXPECT_FALSE(list.IsShared());
  EXPECT_EQ(list.GetFreqFormat(), 2);
  EXPECT_EQ(list.GetSeasonFormat(), 3);
  // Frequency Length=2 puts the never mark in Frequency Column (40) and the frequency code in the
  // next column (41).
  EXPECT_EQ(list.GetNeverColumn(), 40);
  EXPECT_EQ(list.GetFreqColumn(), 41);
  EXPECT_EQ(list.GetYesNoColumn(), 5);
  ASSERT_EQ(list.GetNumMembers(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const TListMember& member = list.GetMember(i);
    // Member i is marked in Start Column + i, so the five members use columns 10 to 14.
    EXPECT_EQ(member.GetEatenColumn(), 10 + i);
    // "Is Default4" counts members from 1, so the default member is index 3.
    EXPECT_EQ(member.IsDefault(), i == 3);
    // With no size answer of their own, all members take the list's "dBase Size" of 2.
    EXPECT_EQ(member.GetDefaultSize(), 2);
    EXPECT_EQ(member.GetSizeColumn(), i == 0 ? 20 : -1);
    // Only the member with a size column gets a size format. The pointer is the very object held
    // in sizeFormats, since "Size Format=1" selects index 0.
    EXPECT_EQ(member.GetSizeFormat(), i == 0 ? d.sizeFormats[0].get() : nullptr);
    // No "Choice5" key exists, so member 5 loads with no foods.
    EXPECT_EQ(member.GetNumFoods(), i == 4 ? 0 : 1);
  }
  EXPECT_EQ(list.GetMember(2).GetFoodBanks()->GetFoodID(0), 103);
  // Member 3 is eaten when column 12 holds the marked code.
  EXPECT_TRUE(list.GetMember(2).IsEaten(Record({{12, '1'}})));
  EXPECT_FALSE(list.GetMember(2).IsEaten(Record({{12, '0'}, {13, '1'}})));
  // Index 5 is one past the last member and raises a bounds error instead of reading outside the
  // list.
  EXPECT_EQ(ErrorOf([&] { list.GetMember(5); }), "Array index 5 out of bounds");
}

// Foods are read from Food1 upwards and stop at the first missing number. Food3=7 follows the gap
// at Food2, so it is never read.
TEST(FoodListTest, AGapInTheFoodKeysEndsTheMembersFoods) {
  Dictionary d("[Food List Question1]\nFrequency Length=1\nFrequency Column=41\nStart Column=10\nLength=1\n"
               "Choice1 dBase Food1=5\nChoice1 dBase Food3=7\n");
  TFoodList list;
  d.Load(list, "Food List Question1");
  ASSERT_EQ(list.GetMember(0).GetNumFoods(), 1);
  EXPECT_EQ(list.GetMember(0).GetFoodBanks()->GetFoodID(0), 5);
  // With Frequency Length=1 there is no never mark: the code sits in Frequency Column itself and
  // the never column is -1.
  EXPECT_EQ(list.GetFreqColumn(), 41);
  EXPECT_EQ(list.GetNeverColumn(), -1);
}

TEST(FoodListTest, LoadErrors) {
  enum Kind { plain, quest, ini };
  struct Case {
    const char* keys;  // of [Food List Question1], after a valid frequency
    Kind kind;
    const char* message;
  };
  // The first four Start Column and Length cases fail the same plain check. They are a zero start,
  // a missing Length, a negative Length, and a start whose last column would pass 32767. Size
  // Format 2 and 0 lie outside the one size format loaded. Food type 3 is beyond the two loaded.
  // Food type 2 is Split, which a list member refuses. No question has ID 9.
  const Case cases[] = {
      {"Start Column=0\nLength=2\n", plain, "Invalid Start column or Length for food list."},
      {"Start Column=10\n", plain, "Invalid Start column or Length for food list."},
      {"Start Column=10\nLength=-3\n", plain, "Invalid Start column or Length for food list."},
      // The last member's column would lie beyond any record.
      {"Start Column=32767\nLength=2\n", plain, "Invalid Start column or Length for food list."},
      {"Start Column=10\nLength=1\nList Size1=2\nSize Column2=20\nSize Format=2\n", quest,
       "LoadListMember: Invalid Size Format"},
      {"Start Column=10\nLength=1\nList Size1=2\nSize Column2=20\nSize Format=0\n", quest,
       "LoadListMember: Invalid Size Format"},
      {"Start Column=10\nLength=2\nFood Type Question2=3\n", quest, "LoadListMember: Invalid Food Type Question"},
      {"Start Column=10\nLength=1\nFood Type Question1=2\n", ini,
       "Split proportions are not valid in Food Type Questions."},
      {"Start Column=10\nLength=1\nShared Freq Question=9\n", ini, "Invalid QDD file, missing shared [Food Question]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The frequency keys come first and are valid, so each case fails only on its own keys.
    Dictionary d(std::string("[Food List Question1]\nFrequency Length=1\nFrequency Column=41\n") + c.keys);
    TFoodList list;
    const auto load = [&] { d.Load(list, "Food List Question1"); };
    switch (c.kind) {
      case plain: {
        // The callback checks the dynamic type of the raised exception: a plain failure must be
        // neither of the two specific exception classes.
        const ZdRaised e = RaisedBy(load, [](const ZdException& raised) {
          EXPECT_EQ(dynamic_cast<const orvQuestException*>(&raised), nullptr);
          EXPECT_EQ(dynamic_cast<const orvINIException*>(&raised), nullptr);
        });
        EXPECT_EQ(e.message, c.message);
        break;
      }
      case quest:
        EXPECT_EQ(ErrorOf<orvQuestException>(load), c.message);
        break;
      case ini: {
        // INI errors carry an empty section name here, unlike the named section a food question's
        // errors carry.
        const std::optional<orvINIException> e = CaughtBy<orvINIException>(load);
        ASSERT_TRUE(e) << "no exception";
        EXPECT_STREQ(e->GetErrorMessage(), c.message);
        // The dictionary's loader names the section, not the list.
        EXPECT_STREQ(e->GetSectionName(), "");
        break;
      }
    }
  }
}

TEST(FoodListTest, FoodTypeQuestionsMustAllBeLoaded) {
  Dictionary d("[Food List Question1]\nStart Column=10\nLength=1\nChoice1 dBase Food1=3\n");
  TFoodList list;
  // A count above the two food types loaded (3) and a negative count (-1) are both refused inside
  // LoadListMember, even though no member asks for a food type. The same list object is reused
  // because each load fails.
  for (int16_t count : {3, -1}) {
    SCOPED_TRACE(count);
    const ZdRaised e = RaisedBy<orvQuestException>([&] { d.Load(list, "Food List Question1", count); });
    EXPECT_EQ(e.message, "Error in Food Type Question Definitions");
    EXPECT_NE(e.callpath.find("LoadListMember of TListMember"), std::string::npos) << e.callpath;
  }
  // Fewer announced than loaded is fine, and a size format is needed only by a member with a size column.
  Dictionary sizeless("[Food List Question1]\nStart Column=10\nLength=1\nSize Format=0\nChoice1 dBase Food1=3\n");
  // One food type is announced while two are loaded. "Size Format=0" is never checked, because no
  // member has a size column.
  sizeless.Load(list, "Food List Question1", 1);
  EXPECT_EQ(list.GetNumMembers(), 1);
}

TEST(FoodListTest, FrequencyNeverAndNoAreReadAsForFoodQuestions) {
  Dictionary d(kFruit);
  TFoodList list;
  d.Load(list, "Food List Question12");
  // The never mark is '1' in column 40. Column 5 holds the yes/no answer, where '0' means no.
  EXPECT_TRUE(list.IsNever(Record({{40, '1'}})));
  EXPECT_FALSE(list.IsNever(Record({{40, '0'}})));
  EXPECT_TRUE(list.IsNo(Record({{5, '0'}})));
  EXPECT_FALSE(list.IsNo(Record({{5, '1'}})));
  // Column 40 says "not never", but column 5 says no, so IsNeverOrNo is still true.
  EXPECT_TRUE(list.IsNeverOrNo(Record({{5, '0'}, {40, '0'}})));
  // The number of times is read as two digits from columns 41 and 42 ("03" gives 3), and the unit
  // from the column after them, 43.
  const TDataLine numberAndUnit = Record({{41, '0'}, {42, '3'}, {43, '2'}});
  EXPECT_EQ(list.GetNumTimes(numberAndUnit), 3);
  EXPECT_EQ(list.GetUnit(numberAndUnit), 2);
}

// ---------------------------------------------------------------------------------------------------
// Food lists: choosing members and sharing the frequency

TEST(FoodListTest, TheFrequencyIsSharedEquallyAmongTheChosenMembers) {
  Dictionary d(kFruit);
  TFoodList list;
  d.Load(list, "Food List Question12");
  struct Case {
    const char* name;
    std::initializer_list<std::pair<int, char>> answers;
    PairList ratios;
    ShortList sizes;
    ShortList sizeColumns;
  };
  // Marked members share the frequency equally, in member order, whatever order the answers are
  // given in. For members 1 and 2, each gets 0.5. Member 1's size code '2' in column 20 maps
  // through size format 1 to size 3. Member 2 has no size column, so it gets the list default 2
  // and column -1. 'M' in column 20 also falls back to 2. With nothing marked, default member 4
  // (food 104) takes all of it.
  const Case cases[] = {
      {"member 3", {{12, '1'}}, {{103, 1.0f}}, {2}, {-1}},
      {"members 1 and 2", {{10, '1'}, {11, '1'}, {20, '2'}}, {{101, 0.5f}, {102, 0.5f}}, {3, 2}, {20, -1}},
      {"three members", {{10, '1'}, {11, '1'}, {12, '1'}, {20, 'M'}},
       {{101, 1.0f / 3}, {102, 1.0f / 3}, {103, 1.0f / 3}}, {2, 2, 2}, {20, -1, -1}},
      {"nothing marked: the default member", {{10, '0'}}, {{104, 1.0f}}, {2}, {-1}},
      {"the default member marked with another", {{13, '1'}, {12, '1'}}, {{103, 0.5f}, {104, 0.5f}}, {2, 2}, {-1, -1}},
      // A marked member without foods is skipped, yet it is a mark: the default member stays out.
      {"only the member without foods", {{14, '1'}}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Info info = InfoOf(list, Record(c.answers));
    ASSERT_EQ(info.ratios.size(), c.ratios.size());
    for (size_t i = 0; i < c.ratios.size(); ++i) {
      EXPECT_EQ(info.ratios[i].first, c.ratios[i].first) << i;
      EXPECT_FLOAT_EQ(info.ratios[i].second, c.ratios[i].second) << i;
    }
    EXPECT_EQ(info.sizes, c.sizes);
    EXPECT_EQ(info.sizeColumns, c.sizeColumns);
    // No kFruit member uses proportions, so the flag is written as 0 in every case.
    EXPECT_EQ(info.propDefault, 0);
  }
}

TEST(FoodListTest, NothingMarkedAndNoDefaultMemberGivesNoFood) {
  // No "Is Default" key, so no member stands in when nothing is marked. Every output stays empty,
  // yet the flag is still set to 0.
  Dictionary d("[Food List Question1]\nFrequency Length=1\nFrequency Column=41\nStart Column=10\nLength=2\n"
               "Choice1 dBase Food1=101\nChoice2 dBase Food1=102\n");
  TFoodList list;
  d.Load(list, "Food List Question1");
  const Info info = InfoOf(list, Record({{10, '0'}, {11, '0'}}));
  EXPECT_TRUE(info.ratios.empty());
  EXPECT_TRUE(info.sizes.empty());
  EXPECT_TRUE(info.sizeColumns.empty());
  EXPECT_EQ(info.propDefault, 0);
}

TEST(FoodListTest, ChosenMembersSplitTheirShareByTheirOwnProportions) {
  // Member 1 splits its share among three foods by food type 1; member 2 is one food.
  Dictionary d("[Food List Question1]\nFrequency Length=1\nFrequency Column=41\nStart Column=10\nLength=2\n"
               "Choice1 dBase Food1=31\nChoice1 dBase Food2=32\nChoice1 dBase Food3=33\nFood Type Question1=1\n"
               "Choice2 dBase Food1=41\n");
  TFoodList list;
  d.Load(list, "Food List Question1");
  // Member 1 follows food type 1's Standard algorithm, with its proportions in columns 2 and 3.
  EXPECT_EQ(list.GetMember(0).GetFoodBanks()->GetPropAlg(), paStandard);
  struct Case {
    const char* name;
    std::initializer_list<std::pair<int, char>> answers;
    PairList ratios;
    char propDefault;
  };
  // "both": column 2 '2' gives 0.5 and column 3 '1' gives 0.25, so food 33 gets the remaining
  // 0.25. Each member's half share then gives 0.25, 0.125 and 0.125, and member 2 (one food) gets
  // 0.5. "missing": food 31 drops out, 32 takes 0.5 and 33 the remaining 0.5, each halved.
  const Case cases[] = {
      {"both", {{2, '2'}, {3, '1'}, {10, '1'}, {11, '1'}}, {{31, 0.25f}, {32, 0.125f}, {33, 0.125f}, {41, 0.5f}}, 0},
      // The flag reports a default behind any chosen member, even one before the last.
      {"both, a proportion missing", {{2, 'M'}, {3, '2'}, {10, '1'}, {11, '1'}}, {{32, 0.25f}, {33, 0.25f}, {41, 0.5f}}, 1},
      {"member 1 alone", {{2, '2'}, {3, '1'}, {10, '1'}}, {{31, 0.5f}, {32, 0.25f}, {33, 0.25f}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Info info = InfoOf(list, Record(c.answers));
    EXPECT_EQ(info.ratios, c.ratios);
    // No "dBase Size" key and no size columns, so each ratio comes with size 0 and column -1.
    EXPECT_EQ(info.sizes, ShortList(c.ratios.size(), 0));
    EXPECT_EQ(info.sizeColumns, ShortList(c.ratios.size(), -1));
    EXPECT_EQ(info.propDefault, c.propDefault);
  }
}

TEST(FoodListTest, RatiosAlreadyInTheListAreLeftAlone) {
  Dictionary d(kFruit);
  TFoodList list;
  d.Load(list, "Food List Question12");
  std::vector<TFoodRatio> ratios{TFoodRatio(7, 0.75)};
  ShortList sizes{9};
  ShortList columns{8};
  char flag = 0;
  // Column 20 '0' is size code 0, which becomes database size 1 for member 1. Member 2 takes the
  // list default 2.
  list.GetInfo(Record({{10, '1'}, {11, '1'}, {20, '0'}}), ratios, sizes, columns, &flag);
  ASSERT_EQ(ratios.size(), 3u);
  // The entry already present keeps its place and value; the new entries follow it.
  EXPECT_EQ(ratios[0].GetRatio(), 0.75);
  EXPECT_EQ(ratios[1].GetRatio(), 0.5);
  EXPECT_EQ(ratios[2].GetRatio(), 0.5);
  // The new sizes and columns are appended in step with the new ratios.
  EXPECT_EQ(sizes, (ShortList{9, 1, 2}));
  EXPECT_EQ(columns, (ShortList{8, 20, -1}));
}

// The list shares question 1's frequency (ID 7), taking the proportion answered in column 1.
const char kSharedList[] =
    "[Food Question1]\nFood Question ID=7\nFrequency Format=4\nFrequency Length=2\nFrequency Column=40\n"
    "[Food List Question1]\nShared Freq Question=7\nShared Prop Column=1\nShared Default Code=1\n"
    "Frequency Length=1\nFrequency Column=30\nStart Column=10\nLength=3\nList Size1=1\nSize Column1=20\n"
    "Choice1 dBase Food1=101\nChoice2 dBase Food1=102\nChoice3 dBase Food1=103\nFood Type Question3=1\n"
    "Choice3 dBase Food2=104\nChoice3 dBase Food3=105\n";

TEST(FoodListTest, ASharedListTakesItsShareOfTheOtherQuestionsFrequency) {
  Dictionary d(kSharedList);
  TFoodList list;
  d.Load(list, "Food List Question1");
  // The frequency keys come from the question with ID 7 (format 4, length 2, column 40), not from
  // the list's own Frequency Length=1 and Column=30.
  EXPECT_TRUE(list.IsShared());
  EXPECT_EQ(list.GetFreqFormat(), 4);
  EXPECT_EQ(list.GetNeverColumn(), 40);
  EXPECT_EQ(list.GetFreqColumn(), 41);
  // Members without a food type question take the shared proportion; the one with a type question keeps it.
  EXPECT_EQ(list.GetMember(0).GetFoodBanks()->GetPropAlg(), paSharedProp);
  // A member without a food type question keeps its foods in the additional bank, behind the
  // shared proportion.
  ASSERT_NE(list.GetMember(0).GetAddFoodBanks(), nullptr);
  EXPECT_EQ(list.GetMember(0).GetNumFoods(), 1);
  EXPECT_EQ(list.GetMember(2).GetAddFoodBanks(), nullptr);
  // Member 3 has food type question 1, so it holds all three of its foods in its own bank.
  EXPECT_EQ(list.GetMember(2).GetNumFoods(), 3);

  struct Case {
    const char* name;
    std::initializer_list<std::pair<int, char>> answers;
    PairList ratios;
    char propDefault;
  };
  // Column 1 '2' is a share of 0.5. With two members chosen, each gets 0.5 × 0.5 = 0.25. Member
  // 3's type answers '2' and '2' give foods 103 and 104 0.5 each, and food 105 gets the remaining
  // 0. Its 0.5 member share then gives 0.25 each, and 105 has no entry. An 'M' share takes Shared
  // Default Code 1, which is 0.25, and sets the flag.
  const Case cases[] = {
      {"half, two members", {{1, '2'}, {20, '1'}, {10, '1'}, {11, '1'}}, {{101, 0.25f}, {102, 0.25f}}, 0},
      // The share scales only the member's own ratios, not those of the members before it.
      {"half, with the type member", {{1, '2'}, {20, '1'}, {2, '2'}, {3, '2'}, {10, '1'}, {12, '1'}},
       {{101, 0.25f}, {103, 0.25f}, {104, 0.25f}}, 0},
      {"share missing: its default code", {{1, 'M'}, {20, '1'}, {10, '1'}}, {{101, 0.25f}}, 1},
      // A share of 0 still counts the member as chosen; with no food its size is not read.
      {"no share", {{1, '0'}, {10, '1'}, {11, '1'}, {20, '7'}}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Info info = InfoOf(list, Record(c.answers));
    EXPECT_EQ(info.ratios, c.ratios);
    // Every ratio comes with one size, whether or not the member has a size column.
    EXPECT_EQ(info.sizes.size(), c.ratios.size());
    EXPECT_EQ(info.propDefault, c.propDefault);
  }
}

TEST(FoodListTest, AChosenMemberWithAnIncompleteBankFails) {
  // Member 2 has two foods but no proportion algorithm, so its bank cannot give ratios. Member 1
  // has one food and works.
  Dictionary d("[Food List Question1]\nStart Column=10\nLength=2\n"
               "Choice1 dBase Food1=101\nChoice2 dBase Food1=102\nChoice2 dBase Food2=103\n");
  TFoodList list;
  d.Load(list, "Food List Question1");
  EXPECT_EQ(InfoOf(list, Record({{10, '1'}})).ratios, (PairList{{101, 1.0f}}));
  // The error appears only when the incomplete member is chosen. Its call path records both
  // GetRatios and GetInfo.
  const ZdRaised e = RaisedBy<orvQuestException>([&] { InfoOf(list, Record({{11, '1'}})); });
  EXPECT_EQ(e.message, "Error: Incomplete FoodBank - cannot GetRatio.");
  EXPECT_NE(e.callpath.find("GetRatios of TListMember"), std::string::npos) << e.callpath;
  EXPECT_NE(e.callpath.find("GetInfo of TFoodList"), std::string::npos) << e.callpath;
}

// ---------------------------------------------------------------------------------------------------
// Member sizes

TEST(FoodListTest, MemberSizes) {
  // Question 2 sets "dBase Size=-1", so its member has no default size to fall back on.
  Dictionary d(std::string(kFruit) +
               "[Food List Question2]\nStart Column=10\nLength=1\ndBase Size=-1\nList Size1=1\nSize Column1=20\n"
               "Choice1 dBase Food1=101\n");
  TFoodList fruit;
  d.Load(fruit, "Food List Question12");
  TFoodList noDefault;
  d.Load(noDefault, "Food List Question2");
  struct Case {
    const TListMember* member;
    char answer;
    int16_t size;  // -9: fails
    const char* message;
  };
  // Member 1 uses size format 1, where codes 0 to 2 give sizes 1 to 3, and 'M' or 'E' falls back
  // to the list default 2. Code '3' is not in the format. For noDefault, 'M' has only -1 to fall
  // back on, so it is refused with another message.
  const Case cases[] = {
      {&fruit.GetMember(0), '0', 1, nullptr},
      {&fruit.GetMember(0), '2', 3, nullptr},
      {&fruit.GetMember(0), 'M', 2, nullptr},
      {&fruit.GetMember(0), 'E', 2, nullptr},
      {&fruit.GetMember(1), '2', 2, nullptr},  // no size column: the list's "dBase Size"
      {&fruit.GetMember(0), '3', -9, "Invalid Serving Size Code"},
      {&noDefault.GetMember(0), 'M', -9, "Invalid code for serving size."},
      {&noDefault.GetMember(0), '1', 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.answer));
    const TDataLine line = Record({{20, c.answer}});
    if (!c.message) {
      EXPECT_EQ(c.member->GetSize(line), c.size);
      continue;
    }
    const std::optional<orvQuestException> e = CaughtBy<orvQuestException>([&] { c.member->GetSize(line); });
    ASSERT_TRUE(e) << "no exception";
    EXPECT_STREQ(e->GetErrorMessage(), c.message);
    // Each error names the member's size column, 20.
    EXPECT_EQ(e->GetColumn(), 20);
  }
}

// ---------------------------------------------------------------------------------------------------
// Open food lists

TEST(OpenFoodTest, EachEntryIsOneColumnOfTheList) {
  // Each position p is its own entry, marked in column 30 + p. Position 2 has no dBase Food3 key,
  // so its food ID is 0.
  Dictionary d("[Open Food List3]\nDescription=\" Snacks \"\nStart Column=30\nLength=3\n"
               "dBase Food1=201\ndBase Food2=202\nWeekly Freq1=3.5\ndBase Size1=2\n");
  const ZdIniSection* section = d.Section("Open Food List3");
  ASSERT_NE(section, nullptr);
  const int16_t foods[] = {201, 202, 0};
  for (int16_t position = 0; position < 3; ++position) {
    SCOPED_TRACE(position);
    TOpenFood entry;
    entry.LoadFood(*section, 30, position);
    EXPECT_EQ(entry.GetMarkColumn(), 30 + position);
    EXPECT_EQ(entry.GetFoodID(), foods[position]);
    EXPECT_EQ(entry.GetListNumber(), 3);
    // Every position reports size code 2 and daily frequency 0.5 (3.5 a week / 7), although only
    // the keys numbered 1 exist.
    EXPECT_EQ(entry.GetSizeCode(), 2);
    EXPECT_DOUBLE_EQ(entry.GetDailyFreq(), 0.5);
    ZdString text;
    entry.GetQuestText(text);
    EXPECT_STREQ(text, "Snacks");
  }
}

TEST(OpenFoodTest, WeeklyFrequencyIsAPlainNumber) {
  struct Case {
    const char* weekly;  // null: no key
    double daily;        // -1: refused
  };
  // The daily frequency is the weekly number / 7, so "1e1" gives 10 / 7. An empty value and a
  // missing key both give 0. Trailing text, a negative number, inf, nan, hexadecimal and a decimal
  // comma are refused.
  const Case cases[] = {
      {"3.5", 0.5}, {"7", 1.0}, {"0", 0.0}, {"", 0.0}, {nullptr, 0.0}, {"1e1", 10.0 / 7},
      {"3.5x", -1}, {"-1", -1}, {"inf", -1}, {"nan", -1}, {"abc", -1}, {"0x10", -1}, {"3,5", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weekly ? c.weekly : "(none)");
    Dictionary d(std::string("[Open Food List1]\nStart Column=30\nLength=1\ndBase Food1=201\n") +
                 (c.weekly ? std::string("Weekly Freq1=") + c.weekly + "\n" : std::string()));
    TOpenFood entry;
    const auto load = [&] { entry.LoadFood(*d.Section("Open Food List1"), 30, 0); };
    if (c.daily >= 0) {
      load();
      EXPECT_DOUBLE_EQ(entry.GetDailyFreq(), c.daily);
      continue;
    }
    const std::optional<orvINIException> e = CaughtBy<orvINIException>(load);
    ASSERT_TRUE(e) << "no exception";
    EXPECT_STREQ(e->GetErrorMessage(), "Error in weekly frequency for open food in QDD file.");
    EXPECT_STREQ(e->GetSectionName(), "");
  }
}

TEST(OpenFoodTest, AColumnBeyondAnyRecordIsRefused) {
  // Column 32767 is the last that an int16_t holds.
  Dictionary d("[Open Food List1]\nStart Column=32767\nLength=2\n");
  TOpenFood entry;
  entry.LoadFood(*d.Section("Open Food List1"), 32767, 0);
  EXPECT_EQ(entry.GetMarkColumn(), 32767);
  // Position 1 would need column 32768, which is past any int16_t column, so the load is refused.
  EXPECT_EQ(ErrorOf<orvQuestException>([&] { entry.LoadFood(*d.Section("Open Food List1"), 32767, 1); }),
            "Invalid QDD file, missing Open Food Format");
}

}  // namespace
