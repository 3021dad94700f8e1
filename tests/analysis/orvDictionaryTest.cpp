// The data dictionary: loading a QDD file step by step with its errors, and the per-record driver that
// builds daily foods (food questions, open foods, food lists, food-group adjustment) and its accessors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdArray.h"
#include "ZdFileName.h"
#include "ZdRaised.h"
#include "orvDataLine.h"
#include "orvDatabase.h"
#include "orvDictionary.h"
#include "orvFoodGroup.h"
#include "orvUtil.h"

namespace {

// What every dictionary here shares: 20 columns, codes 0-9 with M missing, E error, 1 marked, 0 unmarked;
// frequency format 1 with codes 0 never, 1 weekly, 2 daily (not seasonal), 3 three a day (not seasonal);
// size format 1 with codes 0..2 giving database sizes 1..3; one age group, no age question.
const char kCommon[] =
    "[Line Format]\nLength=20\nMissing Code=M\nError Code=E\n"
    "[Prop Format]\nNum Prop Codes=1\nProp0=1\n"
    "[Frequency Format1]\nNumber of Codes=4\nFormat Type=0\n"
    "Times0=0\nUnit0=per Day\nFreq Text0=Never\n"
    "Times1=1\nUnit1=per Week\nFreq Text1=Weekly\n"
    "Times2=1\nUnit2=per Day\nFreq Text2=Daily\nUse Season Prop2=false\n"
    "Times3=3\nUnit3=per Day\nFreq Text3=Three a day\nUse Season Prop3=false\n"
    "[Size Format1]\nNumber of Codes=3\nCode0=1\nCode1=2\nCode2=3\n"
    "[Age Groups]\nNumber of Age Groups=1\nDefault Age Group=0\nAge0=0-99\n"
    "[Age]\nDefinition=none\n";

// The [Questionnaire] section: the given keys, then the counts of the formats above unless they are given.
std::string Qdd(const std::string& questionnaireKeys, const std::string& sections) {
  std::string text = "[Questionnaire]\n" + questionnaireKeys;
  for (const char* count : {"Number of Frequency Formats", "Number of Size Formats"})
    if (questionnaireKeys.find(count) == std::string::npos)
      text += std::string(count) + "=1\n";
  return text + kCommon + sections;
}

// Two food questions, one food list, one open food list and one adjusting food group:
// ID in columns 1-2; food question 1 (season format 1 = 0.25) in column 3, size in column 4, food 10;
// food question 2 with its never mark in column 5 and code in column 6, food 11; food list 1 with its
// frequency in column 7 and choices in columns 8-9 (foods 20, 21; size 2); open food list 1 in columns
// 10-11 (foods 30, 31, 7 a week, size 1); food group 1 over foods 10-11 with its summary in column 12,
// adding shortfalls to food 40.
const char kFullQuestionnaire[] =
    "Start Column=1\nLength=2\nNumber of Food Questions=2\nNumber of Food List Questions=1\n"
    "Number of Open Food Lists=1\nNumber of Food Groups=1\nNumber of Season Formats=1\n";
const char kFullSections[] =
    "[Season Format1]\nProportion=0.25\n"
    "[Food Question1]\nDescription=Apples\nFrequency Format=1\nSeason Format=1\nFrequency Length=1\n"
    "Frequency Column=3\nSize Column=4\nSize Format=1\nNumber dBase Foods=1\ndBase Food1=10\n"
    "[Food Question2]\nDescription=Pears\nFrequency Format=1\nSeason Format=0\nFrequency Length=2\n"
    "Frequency Column=5\nNumber dBase Foods=1\ndBase Food1=11\n"
    "[Food List Question1]\nDescription=Cereals\nFrequency Format=1\nSeason Format=0\nFrequency Length=1\n"
    "Frequency Column=7\nStart Column=8\nLength=2\ndBase Size=2\nChoice1 dBase Food1=20\nChoice2 dBase Food1=21\n"
    "[Open Food List1]\nDescription=Other fruit\nStart Column=10\nLength=2\ndBase Food1=30\ndBase Food2=31\n"
    "Weekly Freq1=7\ndBase Size1=1\n"
    "[Food Group1]\nDescription=Fruit\nAdjust=true\nStart Column=12\nFrequency Format=1\n"
    "Up Adjust Option=Add Other\nOther Food Id=40\nNumber of Lists=1\nList1=10-11\n";

// A dictionary file in a temporary folder.
struct QddOnDisk {
  // The initializer of path calls dir.file, so dir must stay declared before path: members are
  // built in declaration order, and swapping them would use an unbuilt TempDir. The file is
  // written before any Load, so every Load reads the same text.
  explicit QddOnDisk(const std::string& text) : path(dir.file("study.qdd")) { testsupport::WriteFile(path, text); }
  // Each call builds a new dictionary from the file on disk. A relative database name comes back
  // resolved against the current directory, and an empty one stays empty.
  std::unique_ptr<TDictionary> Load(const char* database = "foods.csv") const {
    return std::make_unique<TDictionary>(ZdFileName(path.c_str()), database);
  }
  testsupport::TempDir dir;
  std::string path;
};

// A record of the dictionary's line format: blanks, then the text from column 1.
TDataLine Record(const TDictionary& dictionary, const std::string& text) {
  // The record takes the dictionary's line format. The text is blank-padded to the 20 columns of
  // kCommon, so "  1" puts code 1 in column 3 with columns 4-20 blank. Text over 20 characters
  // would be cut at column 20.
  TDataLine line(dictionary.GetLineFormat());
  std::string padded = text;
  padded.resize(20, ' ');
  line = padded.c_str();
  return line;
}

// The caller's array of daily foods, owning them.
struct DailyFoods {
  // The ZdArray is sized to hold raw TDailyFood pointers, which is the element size GetDailyFoods
  // is handed here. The ArgumentChecks test shows CalcSupplements refusing an array of the wrong
  // element size.
  DailyFoods() : array(static_cast<int16_t>(sizeof(TDailyFood*))) {}
  ~DailyFoods() { Clear(); }
  // Deletes every daily food before emptying the array, so no pointer outlives its object. Analyse
  // calls this before each record, so one DailyFoods can serve several records.
  void Clear() {
    for (int32_t i = 0; i < array.GetNumElements(); ++i)
      delete At(i);
    array.RemoveAllElements();
  }
  TDailyFood* At(int32_t i) const {
    // GetElement copies one pointer-sized element out of the array into food.
    TDailyFood* food = nullptr;
    array.GetElement(&food, i);
    return food;
  }
  int32_t Count() const { return array.GetNumElements(); }
  ZdArray array;
};

// One expected daily food. With the full questionnaire, the variable IDs are 1-2 for the food
// questions, 3 for the food list, 4 for the open food list and 5 for the adjusting group's other
// food, as the expectations below show.
struct Food {
  int32_t variableID;
  int16_t foodID;
  int16_t sizeCode;
  double frequency;
};

void ExpectFoods(const DailyFoods& foods, const std::vector<Food>& expected) {
  // An ASSERT rather than an EXPECT, so a wrong count stops the check before At is asked for an
  // index past the end.
  ASSERT_EQ(foods.Count(), static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    const TDailyFood* food = foods.At(static_cast<int32_t>(i));
    SCOPED_TRACE("daily food " + std::to_string(i));
    EXPECT_EQ(food->GetVariableID(), expected[i].variableID);
    EXPECT_EQ(food->GetFoodID(), expected[i].foodID);
    EXPECT_EQ(food->GetSizeCode(), expected[i].sizeCode);
    // A tolerance is used because values such as 0.25 / 7 and 3.0 minus the members come from
    // floating-point arithmetic.
    EXPECT_NEAR(food->GetDailyFreq(), expected[i].frequency, 1e-12);
  }
}

// Runs one record through the dictionary as the analysis does.
void Analyse(TDictionary& dictionary, const TDataLine& record, DailyFoods& foods) {
  // Reset runs before every record. The shared-column test shows the missing-frequency count back
  // at 0 for a second record after the first had one.
  foods.Clear();
  dictionary.Reset();
  dictionary.GetDailyFoods(record, &foods.array);
}

// ---------------------------------------------------------------------------------------------------
// Loading

TEST(DictionaryLoadTest, LoadsEveryPartWithItsCounts) {
  QddOnDisk qdd(Qdd(kFullQuestionnaire, kFullSections));
  auto dictionary = qdd.Load("foods.csv");
  EXPECT_TRUE(dictionary->IsLoaded());
  EXPECT_EQ(dictionary->GetNumFoodQuests(), 2);
  EXPECT_EQ(dictionary->GetNumFoodLists(), 1);
  EXPECT_EQ(dictionary->GetNumOpenFoodLists(), 1);
  // The one open food list names two database foods, so there are two open foods for one list.
  EXPECT_EQ(dictionary->GetNumOpenFoods(), 2);
  EXPECT_EQ(dictionary->GetNumFoodGroups(), 1);
  // The ID starts at Start Column=1 with Length=2, so the first column is 1 and the last is 1 + 2
  // - 1 = 2.
  EXPECT_EQ(dictionary->GetIDFirstColumn(), 1);
  EXPECT_EQ(dictionary->GetIDLastColumn(), 2);
  EXPECT_EQ(dictionary->GetLineFormat().GetRecordLength(), 20);
  // Without a "Check Frequency Missing" key, the check is off.
  EXPECT_FALSE(dictionary->GetCheckFreqMissing());
  EXPECT_EQ(std::string(dictionary->GetDatabaseName()), (std::filesystem::current_path() / "foods.csv").string());

  ZdString text;
  // Indexes of the text accessors start at 0, so 1 is the second food question, Pears.
  dictionary->GetFoodQuestText(text, 1);
  EXPECT_STREQ(text.GetCString(), "Pears");
  dictionary->GetListText(text, 0);
  EXPECT_STREQ(text.GetCString(), "Cereals");
  dictionary->GetOpenText(text, 1);
  EXPECT_STREQ(text.GetCString(), "Other fruit");
  dictionary->GetGroupText(text, 0);
  EXPECT_STREQ(text.GetCString(), "Fruit");
  dictionary->GetGroupName(0, text);
  EXPECT_STREQ(text.GetCString(), "Fruit");
  EXPECT_TRUE(dictionary->GetGroupAdjFlag(0));
  // "Up Adjust Option=Add Other" reads as option 0.
  EXPECT_EQ(dictionary->GetGroupAdjOption(0), 0);
}

TEST(DictionaryLoadTest, LoadsWithoutAFoodsDatabaseForItsTexts) {
  QddOnDisk qdd(Qdd(kFullQuestionnaire, kFullSections));
  // With no database name, the texts still load from the dictionary file alone.
  auto dictionary = qdd.Load("");
  EXPECT_STREQ(dictionary->GetDatabaseName(), "");
  ZdString text;
  dictionary->GetFoodQuestText(text, 0);
  EXPECT_STREQ(text.GetCString(), "Apples");
}

TEST(DictionaryLoadTest, AMissingDictionaryIsNotCreated) {
  testsupport::TempDir dir;
  const std::string path = dir.file("mistyped.qdd");
  const ZdRaised raised = RaisedBy([&] { TDictionary dictionary(ZdFileName(path.c_str()), ""); });
  EXPECT_TRUE(raised.raised);
  EXPECT_NE(raised.message.find("does not exist"), std::string::npos) << raised.message;
  EXPECT_NE(raised.callpath.find("TDictionary(ZdFileName) of TDictionary"), std::string::npos) << raised.callpath;
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DictionaryLoadTest, RespondentIDColumns) {
  struct Case {
    const char* name;
    const char* questionnaire;
    const char* sections;
    int16_t first;  // 0: the load fails
    int16_t last;
    const char* refusal = nullptr;  // a dictionary error, else the missing ID's
  };
  // Worked cases: only [Questionnaire] with column 5 and length 3 gives 5..7. [Respondent ID] wins
  // over it, so 4 with length 2 gives 4..5. A missing length gives one column, 9..9. Naming
  // nothing at all gives 1..1. A first of 0 marks a failed load.
  const Case cases[] = {
      {"named nowhere", "", "", 1, 1},
      {"only in [Questionnaire]", "Start Column=5\nLength=3\n", "", 5, 7},
      {"[Respondent ID] replaces it", "Start Column=5\nLength=3\n", "[Respondent ID]\nStart Column=4\nLength=2\n", 4,
       5},
      {"[Respondent ID] without a length", "", "[Respondent ID]\nStart Column=9\n", 9, 9},
      {"[Respondent ID] column 0", "Start Column=5\nLength=3\n", "[Respondent ID]\nStart Column=0\n", 0, 0},
      {"[Questionnaire] column 0", "Start Column=0\n", "[Respondent ID]\nStart Column=3\n", 0, 0},
      {"column beyond 16 bits", "", "[Respondent ID]\nStart Column=65537\n", 0, 0,
       "Section [Respondent ID], key \"Start Column\": \"65537\" is not a whole number from -32768 to 32767."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QddOnDisk qdd(Qdd(c.questionnaire, c.sections));
    // The 16-bit overflow is refused while the file is read, with its own message about the key,
    // so it never reaches the ID check.
    if (c.refusal) {
      const ZdRaised raised = RaisedBy<orvINIException>([&] { qdd.Load(); });
      // Only the part before "\nFile:" is compared, because the file's path is appended after it.
      EXPECT_EQ(raised.message.substr(0, raised.message.find("\nFile:")), c.refusal);
      continue;
    }
    if (c.first == 0) {
      // The dictionary's fault, told as such: naming its file, with the section in the exception.
      const ZdRaised raised = RaisedBy<orvINIException>([&] { qdd.Load(); });
      // The comparison is cut at "  Its " because the message then goes on with the offending
      // columns, as the column-0 case in the next test spells out.
      EXPECT_EQ(raised.message.substr(0, raised.message.find("  Its ")),
                "Error in QDD file - Respondent ID not specified and is required.");
      EXPECT_NE(raised.message.find("\nFile:  " + qdd.path), std::string::npos) << raised.message;
      continue;
    }
    auto dictionary = qdd.Load();
    EXPECT_EQ(dictionary->GetIDFirstColumn(), c.first);
    EXPECT_EQ(dictionary->GetIDLastColumn(), c.last);
  }
}

// Every refusal of the load is the dictionary's: an orvINIException (never a data record's kind, whatever the
// loader raised) whose message names the file and, where one key is at fault, the key, and which carries the
// section (the Execute box shows it as "QDD Section:").
TEST(DictionaryLoadTest, DictionaryErrorsNameTheirFileAndSection) {
  struct Case {
    const char* name;
    const char* questionnaire;
    const char* sections;
    const char* message;  // the message before "\nFile:  " and the path
    const char* section;
    const char* step;  // the loader's call-path line
  };
  const char kGroup1[] =
      "[Food Group1]\nDescription=A\nAdjust=true\nStart Column=12\nFrequency Format=1\n"
      "Number of Lists=1\nList1=10-12\n";
  // Group 1 covers 10-12 and group 2 covers 12-14, so food 12 is in both. The refusal shows that
  // "Adjust=yes" counts as adjusting just as "true" does.
  const std::string twoGroups = std::string(kGroup1) +
                                "[Food Group2]\nDescription=B\nAdjust=yes\nStart Column=13\nFrequency Format=1\n"
                                "Number of Lists=1\nList1=12-14\n";
  // Each case makes the loader meet one bad or absent section. Several rely on Qdd: a case that
  // declares 2 formats while kCommon supplies only format 1 leaves the second one missing.
  const Case cases[] = {
      {"second season format missing", "Number of Season Formats=2\n", "[Season Format1]\nProportion=0.5\n",
       "Section not found in QDD file.", "Season Format2", "LoadSeasonProps()"},
      // A decimal that is none is refused by the reading of the file, before the load, naming the key.
      {"season proportion with text after it", "Number of Season Formats=1\n", "[Season Format1]\nProportion=0.5x\n",
       "Section [Season Format1], key \"Proportion\": \"0.5x\" is not a decimal number.", "Season Format1",
       "TDictionary(ZdFileName)"},
      {"frequency format missing", "Number of Frequency Formats=2\n", "", "Section not found in QDD file.",
       "Frequency Format2", "LoadFrequencyFormats()"},
      {"frequency format without codes' times", "Number of Frequency Formats=2\n",
       "[Frequency Format2]\nNumber of Codes=1\nFormat Type=0\nTimes0=often\nUnit0=per Day\nFreq Text0=x\n",
       "Section [Frequency Format2], key \"Times0\": \"often\" is not a decimal number.", "Frequency Format2",
       "TDictionary(ZdFileName)"},
      {"size format missing", "Number of Size Formats=2\n", "", "Invalid QDD file, missing Size Format", "Size Format2",
       "LoadSizeFormats()"},
      {"food group missing", "Number of Food Groups=1\n", "", "Invalid QDD file, missing Food Group section",
       "Food Group1", "LoadFoodGroups()"},
      {"food list missing", "Number of Food List Questions=1\n", "", "Invalid QDD file, missing Food List Question",
       "Food List Question1", "LoadFoodLists()"},
      {"open food list missing", "Number of Open Food Lists=1\n", "", "Invalid QDD file, missing Open Food Format",
       "Open Food List1", "LoadOpenFoods()"},
      {"food question without a frequency format", "Number of Food Questions=1\n",
       "[Food Question1]\nFrequency Format=0\nFrequency Length=1\nFrequency Column=3\nNumber dBase Foods=1\n"
       "dBase Food1=10\n",
       "Error in QDD file - Food Question1 has no Frequency Format.", "Food Question1", "LoadFoodQuests()"},
      {"food list without a frequency format", "Number of Food List Questions=1\n",
       "[Food List Question1]\nFrequency Length=1\nFrequency Column=7\nStart Column=8\nLength=1\n"
       "Choice1 dBase Food1=20\n",
       "Error in QDD file - Food List Question1 has no Frequency Format.", "Food List Question1", "LoadFoodLists()"},
      // Refusals the loaders raise as a record's kind are the dictionary's too.
      {"two adjusting groups share food 12", "Number of Food Groups=2\n", twoGroups.c_str(),
       "Error in QDD file - a food is in 2 adjust groups: Food ID 12 is in an adjusting group before it too.",
       "Food Group2", "LoadFoodGroups()"},
      {"open food list without a length", "Number of Open Food Lists=1\n",
       "[Open Food List1]\nStart Column=10\ndBase Food1=30\n",
       "Invalid QDD file, missing Open Food Format: its keys \"Start Column\" (10) and \"Length\" (0) must both be "
       "above 0.",
       "Open Food List1", "LoadOpenFoods()"},
      {"open food list at column 0", "Number of Open Food Lists=1\n",
       "[Open Food List1]\nStart Column=0\nLength=2\ndBase Food1=30\n",
       "Invalid QDD file, missing Open Food Format: its keys \"Start Column\" (0) and \"Length\" (2) must both be "
       "above 0.",
       "Open Food List1", "LoadOpenFoods()"},
      {"respondent ID at column 0", "Start Column=5\nLength=3\n", "[Respondent ID]\nStart Column=0\n",
       "Error in QDD file - Respondent ID not specified and is required.  Its \"Start Column\" is 0 and its "
       "\"Length\" 3: its columns must lie within 1 to 32767.",
       "Respondent ID", "LoadRespondentIDSection()"},
      {"a missing range of the columns to check", "",
       "[Exclusion Criteria]\nCheck All Missing=ON\n[COLUMNS TO CHECK FOR MISSING DATA]\nNumber of Ranges=2\n"
       "Range1=1-5\n",
       "Range to check is invalid format, not x-y: key \"Range2\" is \"\".", "COLUMNS TO CHECK FOR MISSING DATA",
       "LoadIni() of TExclusions"},
      {"a supplement's sizes", "Number of Single Supplements=1\n",
       "[Single Supplement1]\nIs Question=true\nFrequency Column=1\n", "Error in Number of Sizes",
       "Single Supplement1", "LoadSingleSupp of TSingleSupp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QddOnDisk qdd(Qdd(c.questionnaire, c.sections));
    std::string section = "<none>";
    const ZdRaised raised =
        RaisedBy<orvINIException>([&] { qdd.Load(); }, [&](const orvINIException& e) { section = e.GetSectionName(); });
    // An exact match: the message, then a newline, "File:", two spaces and the dictionary's path.
    EXPECT_EQ(raised.message, std::string(c.message) + "\nFile:  " + qdd.path);
    EXPECT_EQ(section, c.section);
    // A step with no " of " belongs to TDictionary, so "LoadSeasonProps()" is searched as
    // "LoadSeasonProps() of TDictionary". "LoadIni() of TExclusions" is searched as given.
    const std::string step = std::string(c.step).find(" of ") == std::string::npos ? std::string(c.step) + " of TDictionary"
                                                                                    : std::string(c.step);
    EXPECT_NE(raised.callpath.find(step), std::string::npos) << raised.callpath;
  }
}

TEST(DictionaryLoadTest, AGroupWithoutAdjustMayShareAnAdjustingGroupsFood) {
  // Food 12 is in both groups, but only group 2 adjusts, so the load accepts it.
  QddOnDisk qdd(Qdd("Number of Food Groups=2\n",
                    "[Food Group1]\nDescription=A\nNumber of Lists=1\nList1=10-12\n"
                    "[Food Group2]\nDescription=B\nAdjust=true\nStart Column=13\nFrequency Format=1\n"
                    "Number of Lists=1\nList1=12-14\n"));
  auto dictionary = qdd.Load();
  EXPECT_EQ(dictionary->GetNumFoodGroups(), 2);
  EXPECT_FALSE(dictionary->GetGroupAdjFlag(0));
  EXPECT_TRUE(dictionary->GetGroupAdjFlag(1));
}

TEST(DictionaryLoadTest, SeasonProportions) {
  QddOnDisk qdd(Qdd("Number of Season Formats=3\n",
                    "[Season Format1]\nProportion=0.25\n[Season Format2]\nProportion=\n"
                    "[Season Format3]\nProportion=-0.5\n"));
  auto dictionary = qdd.Load();
  // Proportions are taken as written, negative ones included, and an empty value reads as 0.
  EXPECT_DOUBLE_EQ(dictionary->GetSeasonProp(1), 0.25);
  EXPECT_DOUBLE_EQ(dictionary->GetSeasonProp(2), 0.0);
  EXPECT_DOUBLE_EQ(dictionary->GetSeasonProp(3), -0.5);
  // Format 0 and negative formats mean no season format, so the proportion is 1.0 and the
  // frequency is taken whole.
  EXPECT_DOUBLE_EQ(dictionary->GetSeasonProp(0), 1.0);
  EXPECT_DOUBLE_EQ(dictionary->GetSeasonProp(-1), 1.0);
  // Format 4 lies past the three that were loaded, so asking for it raises.
  EXPECT_EQ(ErrorOf<orvQuestException>([&] { dictionary->GetSeasonProp(4); }), "Invalid season format.");
}

TEST(DictionaryLoadTest, OtherQuestionsStopAtTheFirstGap) {
  QddOnDisk qdd(Qdd("",
                    "[Other Question1]\nDescription=Smoker\nStart Column=13\nLength=1\nOutput=true\n"
                    "[Other Question2]\nDescription=Weight\nStart Column=14\nLength=3\n"
                    "[Other Question4]\nDescription=Height\nStart Column=17\nLength=3\n"));
  auto dictionary = qdd.Load();
  // Other Question3 is absent, so loading stops there and Other Question4 is never read, leaving
  // two.
  ASSERT_EQ(dictionary->GetNumOtherQuests(), 2);
  ZdString text;
  dictionary->GetOtherDescription(text, 1);
  EXPECT_STREQ(text.GetCString(), "Weight");
  EXPECT_TRUE(dictionary->IsOtherOutput(0));
  // Weight starts at column 14 with length 3. In "1234567890123072", columns 14-16 hold "072",
  // returned as text with its leading zero.
  dictionary->GetOtherResponse(text, 1, Record(*dictionary, "1234567890123072"));
  EXPECT_STREQ(text.GetCString(), "072");
  // Index 2 is one past the two loaded questions.
  EXPECT_EQ(ErrorOf<orvQuestException>([&] { dictionary->IsOtherOutput(2); }),
            "Invalid index or other Questions not loaded.");
}

TEST(DictionaryLoadTest, LaterOpenFoodListsStandInFront) {
  QddOnDisk qdd(Qdd("Number of Open Food Lists=2\n",
                    "[Open Food List1]\nDescription=First\nStart Column=10\nLength=3\n"
                    "dBase Food1=31\ndBase Food2=32\ndBase Food3=33\nWeekly Freq1=7\n"
                    "[Open Food List2]\nDescription=Second\nStart Column=14\nLength=2\n"
                    "dBase Food1=41\ndBase Food2=42\nWeekly Freq1=14\n"));
  auto dictionary = qdd.Load();
  // List 2's two foods come first, then list 1's three, so index 0 and 1 both read "Second".
  const char* expected[] = {"Second", "Second", "First", "First", "First"};
  ASSERT_EQ(dictionary->GetNumOpenFoods(), 5);
  ZdString text;
  for (int16_t i = 0; i < 5; ++i) {
    dictionary->GetOpenText(text, i);
    EXPECT_STREQ(text.GetCString(), expected[i]) << i;
  }
  // Every entry marked: the daily foods follow the same order, each with its list's variable ID.
  DailyFoods foods;
  // Columns 10-12 ("111") mark all of list 1 and columns 14-15 ("11") all of list 2. Weekly 7
  // gives 1 a day and weekly 14 gives 2. No dBase Size is given, so the size code is 0. Each food
  // carries its list's number as variable ID.
  Analyse(*dictionary, Record(*dictionary, "         111 11"), foods);
  ExpectFoods(foods, {{2, 41, 0, 2.0}, {2, 42, 0, 2.0}, {1, 31, 0, 1.0}, {1, 32, 0, 1.0}, {1, 33, 0, 1.0}});
  EXPECT_EQ(ErrorOf<orvQuestException>([&] { dictionary->GetOpenText(text, 5); }),
            "Invalid index or Open Food not loaded.");
}

// ---------------------------------------------------------------------------------------------------
// Per record

TEST(DictionaryRecordTest, BuildsDailyFoodsInQuestionOrderThenAdjustsGroups) {
  QddOnDisk qdd(Qdd(kFullQuestionnaire, kFullSections));
  auto dictionary = qdd.Load();
  DailyFoods foods;
  // Apples weekly in season (0.25 / 7), size answer 1 (database size 2); pears daily; cereal 1 chosen,
  // weekly; open fruit 30 marked; the group's summary three a day.
  Analyse(*dictionary, Record(*dictionary, "AB1102110103"), foods);
  // Members is the group's frequency from foods 10 and 11 before adjustment. The summary of 3 a
  // day exceeds it, so food 40 gets 3 - (0.25 / 7 + 1), about 1.964.
  const double members = 0.25 / 7 + 1.0;
  ExpectFoods(foods,
              {{1, 10, 2, 0.25 / 7}, {2, 11, 1, 1.0}, {4, 30, 1, 1.0}, {3, 20, 2, 1.0 / 7}, {5, 40, 1, 3.0 - members}});
  // Flag 2 follows the upward adjustment, where the within-tolerance test below leaves flag 0.
  EXPECT_EQ(dictionary->GetGroupFlag(0), 2);
  EXPECT_NEAR(dictionary->GetGroupFreq(0), members, 1e-12);
  // GetFreqChar returns the code character read: '1' for apples, and '2' from pears' two-column
  // "02".
  EXPECT_EQ(foods.At(0)->GetFreqChar(), '1');
  EXPECT_EQ(foods.At(1)->GetFreqChar(), '2');
  EXPECT_EQ(dictionary->GetNumMissingFreqs(), 0);

  ZdString id;
  dictionary->GetID(Record(*dictionary, "AB1102110103"), id);
  EXPECT_STREQ(id.GetCString(), "AB");
  EXPECT_FALSE(dictionary->ExcludeRecord(Record(*dictionary, "AB1102110103")));
}

// Each daily food goes to every group that lists its food ID, once however often a list names it, and a
// group holds its members in food ID order whatever order the questions give them in.
TEST(DictionaryRecordTest, DailyFoodsReachEveryGroupThatListsThemOnce) {
  std::string questionnaire = kFullQuestionnaire;
  // "Food Groups=1" is 13 characters, so the replacement swaps exactly that text for "Food
  // Groups=4".
  questionnaire.replace(questionnaire.find("Food Groups=1"), 13, "Food Groups=4");
  QddOnDisk qdd(Qdd(questionnaire,
                    std::string(kFullSections) +
                        "[Food Group2]\nDescription=Later first\nNumber of Lists=2\nList1=30-31,21\nList2=20,21\n"
                        "[Food Group3]\nDescription=Ends\nNumber of Lists=1\nList1=10,31,0-2\n"
                        "[Food Group4]\nDescription=None eaten\nNumber of Lists=1\nList1=50-60\n"));
  auto dictionary = qdd.Load();
  ASSERT_EQ(dictionary->GetNumFoodGroups(), 4);
  DailyFoods foods;
  // Apples weekly in season, pears daily, both cereals weekly, both open fruits, summary three a day.
  Analyse(*dictionary, Record(*dictionary, "AB1102111113"), foods);
  const struct {
    int16_t group;
    std::vector<int16_t> members;
  } cases[] = {{1, {20, 21, 30, 31}}, {2, {10, 31}}, {3, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE("group " + std::to_string(c.group + 1));
    const TFoodGroup& group = dictionary->GetFoodGroup(c.group);
    ASSERT_EQ(group.GetNumMemberFoods(), static_cast<int32_t>(c.members.size()));
    for (size_t k = 0; k < c.members.size(); ++k)
      EXPECT_EQ(group.GetMemberFood(static_cast<int32_t>(k))->GetFoodID(), c.members[k]);
    // The group's frequency adds its members as the record gives them.
    double sum = 0;
    // Adds the record's daily frequencies of the foods the group holds, to compare with the
    // group's own frequency.
    for (int32_t i = 0; i < foods.Count(); ++i)
      if (std::count(c.members.begin(), c.members.end(), foods.At(i)->GetFoodID()))
        sum += foods.At(i)->GetDailyFreq();
    EXPECT_EQ(dictionary->GetGroupFreq(c.group), sum);
  }
}

TEST(DictionaryRecordTest, SummaryWithinToleranceLeavesTheGroupAlone) {
  QddOnDisk qdd(Qdd(kFullQuestionnaire, kFullSections));
  auto dictionary = qdd.Load();
  DailyFoods foods;
  // Pears daily, nothing else: members 1 a day against a summary of 1 a day.
  Analyse(*dictionary, Record(*dictionary, "AB0002000002"), foods);
  ExpectFoods(foods, {{2, 11, 1, 1.0}});
  EXPECT_EQ(dictionary->GetGroupFlag(0), 0);
  EXPECT_DOUBLE_EQ(dictionary->GetGroupFreq(0), 1.0);
}

TEST(DictionaryRecordTest, NeverAndMissingAnswersWithAndWithoutCheckFrequencyMissing) {
  struct Case {
    const char* name;
    bool checkMissing;
    const char* record;
    std::vector<Food> foods;
    int16_t missingFreqs;
  };
  // Food question 2 (food 11) answered never in its mark column; apples missing; list never; nothing open.
  // No choice of the list is marked and none is a default, so the list adds nothing either way.
  const char* record = "ABM011000000";
  // With the check off, nothing is emitted. With it on, the missing apples, the never-eaten pears
  // and both unmarked open foods come out at frequency 0. Either way apples count as the one
  // missing frequency.
  const Case cases[] = {
      {"check off", false, record, {}, 1},
      {"check on", true, record, {{1, 10, 1, 0.0}, {2, 11, 1, 0.0}, {4, 30, 1, 0.0}, {4, 31, 1, 0.0}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QddOnDisk qdd(
        Qdd(std::string(kFullQuestionnaire) + (c.checkMissing ? "Check Frequency Missing=true\n" : ""), kFullSections));
    auto dictionary = qdd.Load();
    EXPECT_EQ(dictionary->GetCheckFreqMissing(), c.checkMissing);
    DailyFoods foods;
    Analyse(*dictionary, Record(*dictionary, c.record), foods);
    ExpectFoods(foods, c.foods);
    EXPECT_EQ(dictionary->GetNumMissingFreqs(), c.missingFreqs);
  }
}

TEST(DictionaryRecordTest, ASharedFrequencyColumnIsCountedOnce) {
  // Both questions read frequency column 3.
  QddOnDisk qdd(Qdd("Number of Food Questions=2\n",
                    "[Food Question1]\nFood Question ID=101\nFrequency Format=1\nSeason Format=0\n"
                    "Frequency Length=1\nFrequency Column=3\nNumber dBase Foods=1\ndBase Food1=10\n"
                    "[Food Question2]\nFrequency Format=1\nSeason Format=0\nFrequency Length=1\n"
                    "Frequency Column=3\nNumber dBase Foods=1\ndBase Food1=11\n"));
  auto dictionary = qdd.Load();
  DailyFoods foods;
  // 'M' in the shared column 3 gives no foods and one missing frequency, not two, and sets the
  // frequency status to 1.
  Analyse(*dictionary, Record(*dictionary, "  M"), foods);
  EXPECT_EQ(foods.Count(), 0);
  EXPECT_EQ(dictionary->GetNumMissingFreqs(), 1);
  EXPECT_EQ(dictionary->GetFreqStatus(), 1);
  // The next record starts counting afresh.
  Analyse(*dictionary, Record(*dictionary, "  E"), foods);
  EXPECT_EQ(dictionary->GetNumMissingFreqs(), 0);
  EXPECT_EQ(dictionary->GetNumScanningErrs(), 1);
}

TEST(DictionaryRecordTest, FailuresOfARecordStopTheRunAndReleaseTheDictionary) {
  struct Case {
    const char* name;
    const char* sections;
    const char* record;
    const char* message;
    const char* step;
  };
  // The size code '5' lies beyond the size format's three codes and raises even though column 3
  // says never. Season Format=3 loads without complaint and is refused only when a record uses it,
  // since the dictionary has one season format.
  const Case cases[] = {
      {"size code the size format lacks, food not eaten",
       "[Food Question1]\nFrequency Format=1\nSeason Format=0\nFrequency Length=1\nFrequency Column=3\n"
       "Size Column=4\nSize Format=1\nNumber dBase Foods=1\ndBase Food1=10\n",
       "  05", "Invalid Serving Size Code", "FromFoodQuests() of TDictionary"},
      {"season format beyond the dictionary's",
       "[Food Question1]\nFrequency Format=1\nSeason Format=3\nFrequency Length=1\nFrequency Column=3\n"
       "Number dBase Foods=1\ndBase Food1=10\n",
       "  1", "Invalid season format.", "FromFoodQuests() of TDictionary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QddOnDisk qdd(Qdd("Number of Food Questions=1\nNumber of Season Formats=1\n",
                      std::string("[Season Format1]\nProportion=0.5\n") + c.sections));
    auto dictionary = qdd.Load();
    DailyFoods foods;
    const TDataLine record = Record(*dictionary, c.record);
    // Any orvQuestException raised while the record is analysed is caught here, with its message
    // and call path.
    const ZdRaised raised = RaisedBy<orvQuestException>([&] { Analyse(*dictionary, record, foods); });
    EXPECT_EQ(raised.message, c.message);
    EXPECT_NE(raised.callpath.find(c.step), std::string::npos) << raised.callpath;
    // After the failure the dictionary reports itself unloaded.
    EXPECT_FALSE(dictionary->IsLoaded());
    // Released: every accessor reports it instead of reaching a part that is gone.
    const std::string notLoaded = "Invalid call:  dictionary information has not been loaded from the QDD file.";
    EXPECT_EQ(ErrorOf<orvQuestException>([&] { dictionary->GetDailyFoods(record, &foods.array); }), notLoaded);
    EXPECT_EQ(ErrorOf([&] { dictionary->ExcludeRecord(record); }), notLoaded);
    EXPECT_EQ(ErrorOf<orvQuestException>([&] { dictionary->GetSex(record); }), notLoaded);
    EXPECT_EQ(ErrorOf<orvQuestException>([&] { dictionary->GetGroupFreq(0); }), notLoaded);
    // Each accessor refuses with its own message. The counts of other questions and supplement
    // estimates report 0 instead of raising.
    EXPECT_EQ(ErrorOf<orvQuestException>([&] { dictionary->GetNumMissingFreqs(); }),
              "Invalid call:  gpExclusions has not been set.");
    EXPECT_EQ(ErrorOf([&] { dictionary->GetAgeGroup(record); }), "Invalid function call.  gpAgeParams not allocated.");
    ZdString text;
    EXPECT_EQ(ErrorOf([&] { dictionary->GetSingleSuppName(0, text); }), "Invalid call to GetSingleSuppName");
    EXPECT_EQ(ErrorOf([&] { dictionary->IsAsked("Birth Date"); }), "Error calling IsAsked");
    EXPECT_EQ(dictionary->GetNumOtherQuests(), 0);
    EXPECT_EQ(dictionary->GetNumSuppEstimates(), 0);
  }
}

// A size is checked only for a food that is eaten: 'M' or 'E' in column 4 counts as a missing size
// or an unreadable size only when column 3 gives a frequency above never.
TEST(DictionaryRecordTest, SizesAreCountedForFoodsEaten) {
  struct Case {
    const char* name;
    const char* record;
    int16_t foods;
    int16_t missingSizes;
    int16_t sizeErrors;
  };
  // Column 3 the frequency, column 4 the size.
  const Case cases[] = {
      {"eaten, size missing", "  1M", 1, 1, 0},
      {"eaten, size unreadable", "  1E", 1, 0, 1},
      {"eaten, size answered", "  12", 1, 0, 0},
      {"not eaten, size missing", "  0M", 0, 0, 0},
  };
  QddOnDisk qdd(Qdd("Number of Food Questions=1\n",
                    "[Food Question1]\nFrequency Format=1\nSeason Format=0\nFrequency Length=1\nFrequency Column=3\n"
                    "Size Column=4\nSize Format=1\nNumber dBase Foods=1\ndBase Food1=10\n"));
  auto dictionary = qdd.Load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DailyFoods foods;
    Analyse(*dictionary, Record(*dictionary, c.record), foods);
    ASSERT_EQ(foods.Count(), c.foods);
    // Code 1 uses the season proportion, but a question without a season format is taken whole.
    if (c.foods == 1) {
      EXPECT_DOUBLE_EQ(foods.At(0)->GetDailyFreq(), 1.0 / 7);
    }
    EXPECT_EQ(dictionary->GetNumMissingSizes(), c.missingSizes);
    EXPECT_EQ(dictionary->GetNumScanningErrsSizes(), c.sizeErrors);
  }
}

TEST(DictionaryRecordTest, AnOtherFoodNeedsASecondServingSizeInTheDatabase) {
  QddOnDisk qdd(Qdd(kFullQuestionnaire, kFullSections));
  auto dictionary = qdd.Load();
  // The database is declared with one serving size, so the group's other food at serving size 1 is
  // refused at record time. The message names the group, its description, the food and the count
  // of sizes.
  dictionary->SetDatabaseShape(50, 1);
  DailyFoods foods;
  const ZdRaised raised =
      RaisedBy<orvQuestException>([&] { Analyse(*dictionary, Record(*dictionary, "AB1102110103"), foods); });
  EXPECT_EQ(raised.message,
            "Food Group 1 (Fruit) adds its other food, Food ID 40, in serving size 1, but the foods database has only "
            "1 serving size(s).");
}

TEST(DictionaryRecordTest, SupplementEstimates) {
  QddOnDisk qdd(Qdd("Number of Single Supplements=1\n",
                    "[Single Supplement1]\nDescription=Vitamin C\nUnit=mg\nIs Question=true\nFrequency Format=1\n"
                    "Frequency Length=1\nFrequency Column=14\nSize Column=15\nNumber of Sizes=2\nSize0=250\n"
                    "Size1=500\nDefault Size=250\nSupplement ID=1\n"));
  auto dictionary = qdd.Load();
  ASSERT_EQ(dictionary->GetNumSuppEstimates(), 1);
  ZdString name;
  dictionary->GetSingleSuppName(0, name);
  EXPECT_STREQ(name.GetCString(), "Vitamin C");
  // Estimates are doubles, so the array's element size is that of a double.
  ZdArray estimates(static_cast<int16_t>(sizeof(double)));
  // Column 14 '2' is daily and column 15 '1' picks Size1=500, so the estimate is 1 × 500 = 500.
  dictionary->CalcSupplements(Record(*dictionary, "             21"), &estimates);
  ASSERT_EQ(estimates.GetNumElements(), 1);
  double estimate = 0;
  estimates.GetElement(&estimate, 0);
  EXPECT_DOUBLE_EQ(estimate, 500.0);
}

TEST(DictionaryRecordTest, NumberAndUnitFrequenciesUseTheUnitCodesDailyFrequency) {
  // Format 2 is number-and-unit: unit 0 per day, 1 per week.
  QddOnDisk qdd(Qdd("Number of Food Questions=1\nNumber of Frequency Formats=2\n",
                    "[Frequency Format2]\nNumber of Codes=2\nFormat Type=1\nTimes0=1\nUnit0=per Day\nFreq Text0=Day\n"
                    "Times1=1\nUnit1=per Week\nFreq Text1=Week\n"
                    "[Food Question1]\nFrequency Format=2\nSeason Format=0\nFrequency Length=1\nFrequency Column=3\n"
                    "Number dBase Foods=1\ndBase Food1=10\n"));
  auto dictionary = qdd.Load();
  DailyFoods foods;
  // As the expectations show, the number comes from columns 3-4 and the unit code from column 5.
  // "14" with unit 1 (per week) gives 14 / 7 = 2 a day.
  Analyse(*dictionary, Record(*dictionary, "  141"), foods);
  ExpectFoods(foods, {{1, 10, 1, 14.0 / 7}});
  // "03" with unit 0 (per day) gives 3 a day, its leading zero ignored.
  Analyse(*dictionary, Record(*dictionary, "  030"), foods);
  ExpectFoods(foods, {{1, 10, 1, 3.0}});
  // A missing number gives no daily food.
  Analyse(*dictionary, Record(*dictionary, "  MM0"), foods);
  ExpectFoods(foods, {});
}

TEST(DictionaryRecordTest, ArgumentChecks) {
  QddOnDisk qdd(Qdd(kFullQuestionnaire, kFullSections));
  auto dictionary = qdd.Load();
  const TDataLine record = Record(*dictionary, "AB1102110103");
  // A null daily-food array is refused before any record is read.
  EXPECT_EQ(ErrorOf([&] { dictionary->GetDailyFoods(record, nullptr); }), "Daily foods array has not been allocated.");
  // An element size of 2 does not match the doubles CalcSupplements writes, so the call is
  // refused.
  ZdArray shorts(2);
  EXPECT_EQ(ErrorOf([&] { dictionary->CalcSupplements(record, &shorts); }),
            "Array not set up correctly for CalcSupplements()");
}

// ---------------------------------------------------------------------------------------------------
// Accessors

TEST(DictionaryAccessTest, IndexesOutsideTheQuestions) {
  QddOnDisk qdd(Qdd(kFullQuestionnaire, kFullSections));
  auto dictionary = qdd.Load();
  ZdString text;
  // The one group has index 0, so 1 is past the end. Negative indexes are refused too, as the next
  // call shows.
  EXPECT_EQ(ErrorOf<orvQuestException>([&] { dictionary->GetGroupFreq(1); }),
            "Invalid call:  food group does not exist.");
  EXPECT_EQ(ErrorOf<orvQuestException>([&] { dictionary->GetGroupName(-1, text); }),
            "Invalid call:  food group does not exist.");
  EXPECT_EQ(ErrorOf<orvQuestException>([&] { dictionary->GetFoodQuestText(text, 2); }),
            "Invalid index or Food Questions not loaded.");
  EXPECT_EQ(ErrorOf<orvQuestException>([&] { dictionary->GetListText(text, 1); }),
            "Invalid index or Food Lists not loaded.");
  EXPECT_EQ(ErrorOf<orvQuestException>([&] { dictionary->GetGroupText(text, 1); }),
            "Invalid index or Food Group not loaded.");
  // No single supplements are declared, so the count is 0 rather than an error.
  EXPECT_EQ(dictionary->GetNumSuppEstimates(), 0);
}

TEST(DictionaryAccessTest, VariableTexts) {
  struct Case {
    const char* name;
    const char* sections;
    bool asked;
    const char* text;
  };
  // With no section, or with "Is Question=false", the variable is not asked and the text comes
  // back empty. With no start column it is asked but reads "Unknown". With columns 3 to 6 of
  // "AB1975" it reads "1975".
  const Case cases[] = {
      {"no such description", "", false, ""},
      {"not a question", "[Birth Date]\nDescription=Birth Date\nIs Question=false\nStart Column=3\nLength=2\n", false,
       ""},
      {"no start column", "[Birth Date]\nDescription=Birth Date\n", true, "Unknown"},
      {"asked", "[Birth Date]\nDescription=birth date\nStart Column=3\nLength=4\n", true, "1975"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QddOnDisk qdd(Qdd("", c.sections));
    auto dictionary = qdd.Load();
    EXPECT_EQ(dictionary->IsAsked("Birth Date"), c.asked);
    // Starting from "previous" shows that GetVarText replaces the text in every case, even when
    // nothing is asked.
    ZdString text("previous");
    dictionary->GetVarText(text, Record(*dictionary, "AB1975"), "Birth Date");
    EXPECT_STREQ(text.GetCString(), c.text);
  }
}

}  // namespace
