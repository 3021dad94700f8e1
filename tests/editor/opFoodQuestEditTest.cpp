// The food question wizard without a window: its pages and navigation, the loaders that fill the pages
// from a section, the writers that put them back, and the filing of the section, on a study that holds
// every kind and variant of food variable.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FoodQuestSupport.h"
#include "ZdException.h"
#include "ZdIniFile.h"
#include "opFoodQuestEdit.h"

namespace {

using namespace foodquest;
using testsupport::ReadFile;

// Runs the base set-up first and then opens the golden study, so every TEST_F in this fixture
// starts with that study open and the wizard not yet on any section.
class FoodQuestEdit : public FoodQuestTest {
protected:
  void SetUp() override {
    FoodQuestTest::SetUp();
    OpenGolden();
  }
};

// --------------------------------------------------------------------------------------- round trips

TEST_F(FoodQuestEdit, EveryKindOfSectionGoesThroughItsPagesAndIsFiledAsItWas) {
  const Lines none;
  // Each case names the variable to edit by its Description, its section name, and the page names
  // Next is to pass through from the first page to the last; boxes defaults to empty and no case
  // sets it, so every case expects no message box.
  struct Case {
    const char* description;
    const char* section;
    Lines frames;
    Lines boxes = {};
  } const cases[] = {
      {"Milk", "Food Question1",
       {"frameTypeQuest", "frameDescription", "frameSelectFoods", "frameFreqSize", "frameOneFoodName"}},
      {"Bread", "Food Question2",
       {"frameTypeQuest", "frameDescription", "frameSelectFoods", "frameFreqSize", "frameProp", "frameStdProp"}},
      {"Fish", "Food Question7",
       {"frameTypeQuest", "frameDescription", "frameSelectFoods", "frameFreqSize", "frameProp", "frameStdProp"}},
      {"Eggs", "Food Question3",
       {"frameTypeQuest", "frameDescription", "frameSelectFoods", "frameFreqSize", "frameProp", "frameSplitProp"}},
      {"Soda", "Food Question4",
       {"frameTypeQuest", "frameDescription", "frameSelectFoods", "frameFreqSize", "frameProp",
        "frameSodaPropQuests", "frameTypeFoods"}},
      {"Chicken", "Food Question5",
       {"frameTypeQuest", "frameDescription", "frameSelectFoods", "frameFreqSize", "frameProp",
        "frameSodaPropQuests", "frameTypeFoods"}},
      {"Cheese", "Food Question6",
       {"frameTypeQuest", "frameDescription", "frameSelectFoods", "frameFreqSize", "frameProp", "frameGetFoodType",
        "frameTypeFoods"}},
      {"Butter on bread", "Food Question8",
       {"frameTypeQuest", "frameDescription", "frameSelectFoods", "frameFreqSize", "frameOneFoodName"}},
      {"Jam", "Food Question10",
       {"frameTypeQuest", "frameDescription", "frameSelectFoods", "frameFreqSize", "frameOneFoodName"}},
      {"Kind of milk", "Food Question9",
       {"frameTypeQuest", "frameDescription", "frameSelectFoods", "frameFreqSize", "frameListFoods"}},
      {"Cereals", "Food List Question1",
       {"frameTypeQuest", "frameDescription", "frameSelectFoods", "frameFreqSize", "frameListColumns",
        "frameListProperties"}},
      {"Fats", "Food List Question2",
       {"frameTypeQuest", "frameDescription", "frameSelectFoods", "frameFreqSize", "frameListColumns",
        "frameListProperties"}},
      {"Fruit", "Food Group1", {"frameTypeQuest", "frameDescription", "frameSummaryFoods"}},
      {"Snacks", "Open Food List1", {"frameTypeQuest", "frameDescription", "frameOpenFoods"}},
      {"Cheese kinds", "Food Type Question1", {"frameTypeQuest", "frameDescription", "frameFoodTypeProps"}},
  };
  // Each kind is edited, walked to its last page, and filed without a change, and the result must
  // match the study key for key and line for line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Edit(c.description);
    EXPECT_EQ(c.frames, NextToEnd());
    // Pages count from 1, the first frame included, so Milk's five frames must make lastPage 5.
    EXPECT_EQ(static_cast<int16_t>(c.frames.size()), wizard_.State().lastPage);
    EXPECT_TRUE(wizard_.State().pbFinish);
    // On failure the described messages show why Finish refused to file the section.
    EXPECT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Described(services_.messages));
    EXPECT_EQ(Lines{}, Diff());
    // Line for line: nothing changed, so the file shows no change either.
    EXPECT_EQ(SectionLines(qdd(), c.section), SectionLines(Scratch(), c.section));
    // The search by Description must find the section under its old name, so a finished edit was
    // filed back into its own section and not added under a new number.
    EXPECT_EQ(std::string("[") + c.section + "]", Scratch().FindFirstSection("Description", c.description)->GetName());
    EXPECT_EQ(c.boxes, Boxes());
  }
}

// A section written by hand in its own order keeps it: the keys the wizard rewrites stay where they stood, and
// the page it was not given is not added (finished without a change, it is filed as it was).
// Questions of many proportion questions (the wizard takes all their keys out and writes them again) go
// through their pages and are filed as they were, line for line: a Standard question with its foods, one of
// the Standard, Adjusted algorithm, and a Split one.
TEST_F(FoodQuestEdit, QuestionsOfManyProportionQuestionsAreFiledAsTheyWere) {
  // Each of the three sections holds this many proportion questions, and each question takes its
  // own column.
  constexpr int kQuestions = 400;
  struct Case {
    const char* description;
    const char* algorithm;
  } const cases[] = {{"Standard", "Standard"}, {"Adjusted", "Standard, Adjusted"}, {"Split", "Split"}};
  // One running column serves all three sections, so no two sections share a column: the first
  // section takes frequency column 5 and prop columns 6 to 405, and the next section starts at
  // 406.
  std::string sections;
  int column = 5;
  int number = 0;
  for (const Case& c : cases) {
    // Only the Split case gets the Split Prop key and a Use Split key for each question.
    const bool split = std::string(c.algorithm) == "Split";
    sections += "[Food Question" + std::to_string(++number) + "]\nDescription=" + c.description +
                "\nPage=0\nYes/No Column=0\nFrequency Format=1\nSeason Format=1\nFrequency Length=1\n"
                "Frequency Column=" + std::to_string(column++) + "\nSize Column=0\nNum Prop Questions=" +
                std::to_string(kQuestions) + "\nProp Algorithm=" + c.algorithm + "\n";
    if (split) sections += "Split Prop=1\n";
    for (int i = 1; i <= kQuestions; ++i) {
      const std::string k = std::to_string(i);
      sections += "Prop Column" + k + "=" + std::to_string(column++) + "\nProp Default Code" + k + "=" +
                  std::to_string(i % 4 + 1) + "\n";
      if (split) sections += "Use Split" + k + "=false\n";
    }
    // Split: the first proportion question is the split one and has no food; the Standard algorithm adds
    // the other food behind the questions' own.
    const int foods = split ? kQuestions - 1 : std::string(c.algorithm) == "Standard" ? kQuestions + 1 : kQuestions;
    sections += "Number dBase Foods=" + std::to_string(foods) + "\n";
    // Food IDs cycle through 1 to 12 by i % 12 + 1, so food 12 gets ID 1.
    for (int i = 1; i <= foods; ++i) sections += "dBase Food" + std::to_string(i) + "=" + std::to_string(i % 12 + 1) + "\n";
    // Each section names the next section's number as its ID, giving IDs 2, 3 and 4.
    sections += "Food Question ID=" + std::to_string(number + 1) + "\n\n";
  }
  // After three sections of one frequency and 400 prop columns each, starting at 5, column holds
  // 1208, the first column not used.
  OpenText(Study(sections, column + 2));
  // An ASSERT that fails inside a helper only leaves that helper, so HasFatalFailure stops the
  // test here if the study could not be opened.
  ASSERT_FALSE(HasFatalFailure());
  for (int n = 1; n <= 3; ++n) {
    const Case& c = cases[n - 1];
    SCOPED_TRACE(c.description);
    const std::string section = "Food Question" + std::to_string(n);
    // Checks that the study was read with all 400 questions before the wizard edits them.
    ASSERT_EQ(qdd().GetSection(section.c_str())->GetInt("Num Prop Questions", 0), kQuestions);
    Edit(c.description);
    NextToEnd();
    // On failure the boxes raised during Finish are printed.
    ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Boxes());
    EXPECT_EQ(Lines{}, Diff());
    EXPECT_EQ(SectionLines(qdd(), section.c_str()), SectionLines(Scratch(), section.c_str()));
  }
}

// A Finish that drops many proportion questions writes the dictionary the study was, but for the question's
// section: the lines of the dropped questions and their foods gone, the comments in front of them standing in
// front of the next line that stays, the counts rewritten in their places.
TEST_F(FoodQuestEdit, AFinishThatDropsManyProportionQuestionsWritesTheDictionaryAsExpected) {
  // Of the 300 questions, the first 200 survive and questions 201 to 300 are dropped on the page.
  constexpr int kQuestions = 300;
  constexpr int kKept = 200;
  // Builds a numbered key: key("Prop Column", 7) gives "Prop Column7".
  const auto key = [](const char* word, int i) { return std::string(word) + std::to_string(i); };
  std::string section =
      "[Food Question1]\nDescription=Adjusted\nPage=0\nYes/No Column=0\nFrequency Format=1\nSeason Format=1\n"
      "Frequency Length=1\nFrequency Column=5\nSize Column=0\nNum Prop Questions=" + std::to_string(kQuestions) +
      "\nProp Algorithm=Standard, Adjusted\n";
  for (int i = 1; i <= kQuestions; ++i) {
    // A comment stands before every 37th question (37, 74 and so on up to 296), so 222, 259 and
    // 296 fall among the dropped questions.
    if (i % 37 == 0) section += "; question " + std::to_string(i) + "\n";
    // Question i is coded in column 5 + i, so the columns run from 6 to 305.
    section += key("Prop Column", i) + "=" + std::to_string(5 + i) + "\n" + key("Prop Default Code", i) + "=" +
               std::to_string(i % 4 + 1) + "\n";
  }
  section += "Number dBase Foods=" + std::to_string(kQuestions) + "\n";
  for (int i = 1; i <= kQuestions; ++i) {
    // A comment stands before every 41st food, the last at 287; 205, 246 and 287 fall among the
    // dropped foods.
    if (i % 41 == 0) section += "; food " + std::to_string(i) + "\n";
    section += key("dBase Food", i) + "=" + std::to_string(i % 12 + 1) + "\n";
  }
  section += "Food Question ID=2\n\n";
  const std::string before = Study(section, kQuestions + 6);
  OpenText(before);
  ASSERT_FALSE(HasFatalFailure());

  // What the file is to hold: the study as written, the dropped questions' lines taken out of its question.
  const auto dropped = [&](const std::string& line) {
    for (const char* word : {"Prop Column", "Prop Default Code", "dBase Food"})
      for (int i = kKept + 1; i <= kQuestions; ++i)
        if (line.rfind(key(word, i) + "=", 0) == 0) return true;
    return false;
  };
  std::string expected;
  std::string comments;
  bool inQuestion = false;
  // Rebuilds the expected file from the written text line by line, and every line, the last one
  // included, must end in CRLF or the ASSERT stops the test.
  for (size_t at = 0; at < before.size();) {
    const size_t end = before.find("\r\n", at);
    ASSERT_NE(std::string::npos, end);
    std::string line = before.substr(at, end - at);
    at = end + 2;
    // Each section header decides whether the lines that follow belong to the edited question;
    // every other section passes through unchanged.
    if (!line.empty() && line[0] == '[') inQuestion = line == "[Food Question1]";
    // Comments inside the question are held back, so that a comment of a dropped line ends up in
    // front of the next line that is kept.
    if (inQuestion && !line.empty() && line[0] == ';') {
      comments += line + "\r\n";
      continue;
    }
    if (inQuestion && dropped(line)) continue;
    // The counts stay where they stood and only their values change from 300 to 200.
    if (inQuestion && line == "Num Prop Questions=" + std::to_string(kQuestions))
      line = "Num Prop Questions=" + std::to_string(kKept);
    if (inQuestion && line == "Number dBase Foods=" + std::to_string(kQuestions))
      line = "Number dBase Foods=" + std::to_string(kKept);
    // A kept line takes every comment held back since the last kept line, so "; question 222", ";
    // question 259" and "; question 296" all land before "Number dBase Foods=200".
    expected += comments + line + "\r\n";
    comments.clear();
  }
  // Question 296 is the last multiple of 37, and every question after 200 is dropped, so its
  // comment must sit right before the food count.
  ASSERT_NE(std::string::npos, expected.find("; question 296\r\nNumber dBase Foods=200\r\n"));
  // Likewise 287 is the last multiple of 41, so its comment moves down to the ID line.
  ASSERT_NE(std::string::npos, expected.find("; food 287\r\nFood Question ID=2\r\n"));

  Edit("Adjusted");
  NextToEnd();
  // For the Standard, Adjusted algorithm the last page is the standard proportion list.
  ASSERT_EQ("frameStdProp", Frame());
  TFqRows& rows = wizard_.Values().lvStdProps;
  ASSERT_EQ(kQuestions, rows.Count());
  // Cutting the rows to 200 stands for deleting the last 100 questions on the page.
  rows.rows.resize(kKept);
  ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Boxes());
  // The whole saved file must match byte for byte, not just the question's section.
  EXPECT_EQ(expected, ReadFile(SaveScratch()));
}

TEST_F(FoodQuestEdit, RewrittenKeysKeepTheirPlacesAndAddedKeysFollow) {
  const std::string tea =
      "[Food Question11]\nDescription=Tea\nPage=0\nYes/No Column=0\nFrequency Format=1\nSeason Format=1\n"
      "Frequency Length=1\nFrequency Column=35\nSize Column=0\nNumber dBase Foods=1\ndBase Food1=10\n"
      "Food Question ID=12\n";
  const std::string byHand =
      "[Food Question11]\nFood Question ID=12\ndBase Food1=10\nFrequency Column=35\nDescription=Tea\n"
      "Number dBase Foods=1\nFrequency Length=1\nSize Column=0\nSeason Format=1\nFrequency Format=1\n"
      "Yes/No Column=0\n";
  std::string text = ReadFile(Golden("foods.qdd"));
  // The golden Tea section is swapped for the same keys in another order, with no Page key, before
  // the study is opened.
  const size_t at = text.find(tea);
  ASSERT_NE(std::string::npos, at);
  text.replace(at, tea.size(), byHand);
  OpenText(text);
  Edit("Tea");
  NextToEnd();
  ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Boxes());
  // The order is exactly byHand's, and no Page line is added because the section never had one.
  EXPECT_EQ((Lines{"Food Question ID=12", "dBase Food1=10", "Frequency Column=35", "Description=Tea",
                   "Number dBase Foods=1", "Frequency Length=1", "Size Column=0", "Season Format=1",
                   "Frequency Format=1", "Yes/No Column=0"}),
            SectionLines(Scratch(), "Food Question11"));
}

TEST_F(FoodQuestEdit, TheLoadersShowTheStoredKeys) {
  Edit("Milk");
  // Four Next clicks from page 1 reach page 5, the food page, so the loaders of every page up to
  // it have run.
  Next(4);
  const TFoodQuestValues& v = wizard_.Values();
  EXPECT_EQ("Milk", v.ebName.text);
  EXPECT_EQ("3", v.ebPageNum.text);
  EXPECT_TRUE(v.cbSkipQuest.checked);
  EXPECT_EQ("9", v.ebSkipColumn.text);
  // The skip column stays editable, but the frequency and size columns of a stored question are
  // shown disabled; a new question has them enabled, as the next test checks.
  EXPECT_TRUE(v.ebSkipColumn.enabled);
  EXPECT_EQ(0, v.rgSelectFoods);
  EXPECT_EQ("2", v.ebFreqLength.text);
  EXPECT_EQ("10", v.ebFreqColumn.text);
  EXPECT_FALSE(v.ebFreqColumn.enabled);
  EXPECT_EQ(0, v.comboFreqFormat.index);
  EXPECT_EQ("All year  (1)", v.comboSeason.Text());
  EXPECT_TRUE(v.cbSizePart.checked);
  EXPECT_EQ("12", v.ebSizeColumn.text);
  EXPECT_FALSE(v.ebSizeColumn.enabled);
  EXPECT_EQ("001 Milk", v.lbOneFoodName);

  Edit("Bread");
  Next(5);
  EXPECT_EQ(0, v.lbPropAlg);
  // The rows show prop columns 14 and 15 with their foods, Bread and Cheddar.
  EXPECT_EQ((Lines{"14 | 0 | 002 Bread | 0", "15 | 1 | 003 Cheddar | 4"}), Captions(v.lvStdProps));
  EXPECT_TRUE(v.rbAddToOther.checked);
  EXPECT_FALSE(v.rbAdjustTo1.checked);
  EXPECT_EQ("004 Rye bread", v.lbOtherFood);
  EXPECT_TRUE(v.pbSelectOtherFood.enabled);
  EXPECT_EQ(0, v.lvStdProps.focused);

  Edit("Eggs");
  Next(5);
  // In the split list the first row, column 17, is the split proportion and has no foods, while
  // the other rows each name their foods.
  EXPECT_EQ((Lines{"17 | Split Prop (SP) | 0.5 |   |   | 2", "18 | Proportion (P) | 0.25 | 005 Eggs fried | "
                   "006 Eggs boiled | 1",
                   "19 | Proportion (P) | 0.75 | 007 Egg whites |  | 3"}),
            Captions(v.lvSplitProps));

  Edit("Chicken");
  Next(5);
  EXPECT_EQ("24", v.ebSodaCol[0].text);
  EXPECT_FALSE(v.ebSodaCol[0].enabled);
  EXPECT_FALSE(v.ebSodaCol[1].enabled);
  EXPECT_EQ("dark", v.ebSodaText[2].text);
  EXPECT_EQ("white", v.ebSodaAlt[2].text);
  EXPECT_EQ(2, v.comboSodaDefault[2].index);
  wizard_.pbNextClick();
  // Food 2 is texts 1 and 2 with opposite 3; food 5 opposite 1 with texts 2 and 3.
  ASSERT_EQ(8, v.lvTypeFoods.Count());
  EXPECT_EQ("fried; with skin; white | 002 Bread", Captions(v.lvTypeFoods)[1]);
  EXPECT_EQ("baked; with skin; dark | 005 Eggs fried", Captions(v.lvTypeFoods)[4]);
  EXPECT_EQ("baked; without skin; white | 008 Cola", Captions(v.lvTypeFoods)[7]);

  Edit("Cheese");
  Next(5);
  EXPECT_EQ(1, v.lbPropAlg);
  EXPECT_EQ(0, v.comboFoodTypes.index);
  wizard_.pbNextClick();
  // Each food type text pairs with its food, in the order they were stored.
  EXPECT_EQ((Lines{"Regular | 003 Cheddar", "Low fat | 004 Rye bread", "Fat free | 005 Eggs fried"}),
            Captions(v.lvTypeFoods));

  Edit("Kind of milk");
  Next(4);
  // The starred item still gives its food ID, since GetFoodID skips a leading star.
  EXPECT_EQ((Lines{"  001 Milk", "  002 Bread", "* 003 Cheddar", "  004 Rye bread"}), v.listFoods.items);
  EXPECT_EQ("34", v.ebListColumn.text);
  EXPECT_FALSE(v.ebListColumn.enabled);

  Edit("Butter on bread");
  // Three Next clicks reach page 4, the frequency and size page, where this Add Food question
  // shows the question it adds to and its proportion.
  Next(3);
  EXPECT_EQ("Bread", v.comboFoodQuests.Text());
  EXPECT_TRUE(v.rbPropBaseFreq.checked);
  EXPECT_FALSE(v.rbAllBaseFreq.checked);
  EXPECT_EQ("31", v.ebAddFoodPropCol.text);
  EXPECT_EQ("0.5", v.comboAddFoodDefaultProp.Text());
  EXPECT_EQ("32", v.ebSizeColumn.text);
  EXPECT_EQ("Pats", v.comboSizeFormat.Text());

  Edit("Fats");
  Next(5);
  // The choices are shown numbered from 1 in their stored order.
  EXPECT_EQ((Lines{"1. Butter", "2. Cheese kinds", "3. Oil"}), v.listChoices.items);
  EXPECT_TRUE(v.rbListAskSize.checked);
  EXPECT_TRUE(v.comboListSizeFormat.enabled);
  EXPECT_FALSE(v.comboListSetSize.enabled);
  EXPECT_EQ("41", v.ebFoodListColumn.text);
  EXPECT_EQ("3", v.ebFoodListLength.text);
  EXPECT_EQ("Properties of:  Butter", v.groupboxChoiceProperties);
  EXPECT_EQ("Serving size is coded in column:", v.labChoiceSizeCol);
  EXPECT_EQ("44", v.ebChoiceSizeCol.text);
  EXPECT_TRUE(v.cbDefaultChoice.checked);
  EXPECT_EQ((Lines{"005 Eggs fried"}), v.listChoiceFoods.items);
  // Loading other choice properties replaces the food type, size column and food list shown for
  // the choice.
  wizard_.LoadChoiceProperties(2);
  EXPECT_EQ("1", v.ebChoiceFoodType.text);
  EXPECT_EQ("45", v.ebChoiceSizeCol.text);
  EXPECT_EQ((Lines{"006 Eggs boiled", "007 Egg whites", "008 Cola"}), v.listChoiceFoods.items);

  Edit("Cereals");
  Next(5);
  EXPECT_TRUE(v.rbListSetSize.checked);
  EXPECT_EQ("Nutrient data with size code = 1", v.comboListSetSize.Text());
  wizard_.LoadChoiceProperties(2);
  // When the list sets its size from nutrient data, the choice page says the size is not asked and
  // hides the size column box.
  EXPECT_EQ("Serving size is not asked.", v.labChoiceSizeCol);
  EXPECT_FALSE(v.ebChoiceSizeCol.visible);
  EXPECT_TRUE(v.cbDefaultChoice.checked);

  Edit("Fruit");
  Next(2);
  EXPECT_EQ("46", v.ebSummaryFreqColumn.text);
  EXPECT_EQ("Daily Summary", v.comboSummaryFreqFormat.Text());
  EXPECT_TRUE(v.cbAdjustGroup.checked);
  EXPECT_TRUE(v.rbGroupAddOther.checked);
  EXPECT_EQ("009 Apple", v.lbGroupOther);
  EXPECT_TRUE(v.pbSelectGroupOther.enabled);
  EXPECT_EQ((Lines{"003 Cheddar", "004 Rye bread", "005 Eggs fried", "009 Apple"}), v.listSummaryFoods.items);

  Edit("Snacks");
  Next(2);
  // The open list's start column and number of choices are shown as label text on the food page,
  // not as edit boxes.
  EXPECT_EQ("List of foods starts in column:  47", v.labOpenStart);
  EXPECT_EQ("Number of Choices:  3", v.labNumOpenChoices);
  EXPECT_EQ((Lines{"47 | 010 Green tea", "48 | 011 Crisps", "49 | 012 Nuts"}), Captions(v.lvOpenFoods));
  EXPECT_EQ("0.5", v.ebOpenFreq.text);
  EXPECT_FALSE(v.ebOpenStartColumn.enabled);
  EXPECT_EQ("Nutrient data with size code = 1", v.cbOpenServingSize.Text());
  // An open food list changes the wizard's caption to its own name with the description.
  EXPECT_EQ("Open Food Question Wizard:  Snacks", wizard_.State().caption);

  Edit("Cheese kinds");
  Next(2);
  // Each row shows column, proportion, type text and code.
  EXPECT_EQ((Lines{"52 | 0.25 | Regular | 1", "53 | 0.5 | Low fat | 2"}), Captions(v.lvFoodTypeProps));
  EXPECT_TRUE(v.rbTypeAddToOther.checked);
  EXPECT_EQ("Fat free", v.ebTypeOtherFoodText.text);
}

TEST_F(FoodQuestEdit, ANewSectionShowsEmptyFieldsButTheFrequencyLengthAndTheServingSizeBox) {
  struct Case {
    const char* defaults;
    const char* length;
    bool sizeAsked;
  } const cases[] = {
      {"", "2", true},
      {"[Defaults]\nFrequency Length=1\nAsked Serving Size=false\n", "1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defaults);
    OpenText(ReadFile(Golden("foods.qdd")) + c.defaults);
    AddNew();
    const TFoodQuestValues& v = wizard_.Values();
    // A new question starts on the kind page, with Back and Finish off.
    EXPECT_EQ("frameTypeQuest", std::string(opFoodFrameName(wizard_.State().frame)));
    EXPECT_EQ(0, v.listQuestType);
    EXPECT_EQ("Food Question Wizard", wizard_.State().caption);
    EXPECT_FALSE(wizard_.State().pbBack);
    EXPECT_TRUE(wizard_.State().pbNext);
    EXPECT_FALSE(wizard_.State().pbFinish);
    Next();
    EXPECT_EQ("", v.ebName.text);
    EXPECT_EQ("", v.ebPageNum.text);
    // A name is given before the description page is left.
    wizard_.Values().ebName.text = "Coffee";
    Next(2);
    EXPECT_EQ("frameFreqSize", std::string(opFoodFrameName(wizard_.State().frame)));
    EXPECT_FALSE(v.cbSkipQuest.checked);
    EXPECT_EQ("", v.ebSkipColumn.text);
    EXPECT_EQ(c.length, v.ebFreqLength.text);
    EXPECT_EQ("", v.ebFreqColumn.text);
    EXPECT_TRUE(v.ebFreqColumn.enabled);
    // An index of -1 means no frequency format is chosen yet.
    EXPECT_EQ(-1, v.comboFreqFormat.index);
    EXPECT_EQ(c.sizeAsked, v.cbSizePart.checked);
    EXPECT_EQ("", v.ebSizeColumn.text);
    EXPECT_EQ(c.sizeAsked, v.ebSizeColumn.enabled);
    // A new question walked to the frequency page must raise no message.
    EXPECT_EQ(Lines{}, Described(services_.messages));
  }
}

// -------------------------------------------------------------------------------------------- filing

TEST_F(FoodQuestEdit, ANewFoodQuestionIsFiledAfterTheOthersWithTheNextID) {
  AddNew();
  TFoodQuestValues& v = wizard_.Values();
  Next();
  // The padded name is filed as "Description=Coffee", so the name is trimmed.
  v.ebName.text = "  Coffee ";
  Next(2);
  v.ebFreqColumn.text = "50";
  v.ebFreqLength.text = "1";
  v.comboFreqFormat.index = 0;
  v.cbSizePart.checked = false;
  // The click handler is called after setting the value, as a click would.
  wizard_.cbSizePartClick();
  Next();
  EXPECT_EQ("frameOneFoodName", std::string(opFoodFrameName(wizard_.State().frame)));
  EXPECT_TRUE(wizard_.State().pbFinish);
  v.lbOneFoodName = "010 Green tea";
  ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Described(services_.messages));
  // The question takes ID 18, and Next Unique ID moves to 19; column 50 is taken from the empty
  // field that started at 50 with length 2, which is left starting at 51 with length 1.
  EXPECT_EQ((Lines{"[Questionnaire] Number of Food Questions: 11 -> 12", "[Questionnaire] Next Unique ID: 18 -> 19",
                   "[Empty Field1] Start Column: 50 -> 51", "[Empty Field1] Length: 2 -> 1",
                   "added [Food Question12]"}),
            Diff());
  // Sorting compares the keys of the new section without their order.
  EXPECT_EQ(Sorted(Lines{"Description=Coffee", "Page=0", "Yes/No Column=0", "Frequency Format=1", "Season Format=1",
                   "Frequency Length=1", "Frequency Column=50", "Size Column=0", "Number dBase Foods=1",
                   "dBase Food1=10", "Food Question ID=18"}),
            Sorted(SectionLines(Scratch(), "Food Question12")));
}

TEST_F(FoodQuestEdit, AnEditedQuestionKeepsItsPlaceAndIDAndTheLaterOnesMoveBack) {
  Edit("Eggs");
  // Taken out: the later questions moved down.
  EXPECT_STREQ("Soda", Scratch().GetSection("[Food Question3]")->GetString("Description", ""));
  NextToEnd();
  ASSERT_TRUE(wizard_.pbFinishClick());
  // Finish puts Eggs back under its number and moves the later questions back up, so nothing
  // differs.
  EXPECT_EQ(Lines{}, Diff());
}

TEST_F(FoodQuestEdit, AQuestionSwitchedToAListOfChoicesIsFiledAsANewFoodListQuestion) {
  Edit("Tea");
  TFoodQuestValues& v = wizard_.Values();
  Next(2);
  // Variety 3 is a list of choices: its pages after the frequency page are the list column pages.
  v.rgSelectFoods = 3;
  wizard_.rgSelectFoodsClick();
  Next(2);
  EXPECT_EQ("frameListColumns", std::string(opFoodFrameName(wizard_.State().frame)));
  // The switch makes the wizard file a new section rather than rewrite Food Question11.
  EXPECT_TRUE(wizard_.IsNewSection());
  v.ebFoodListColumn.text = "50";
  v.ebFoodListLength.text = "1";
  v.comboListSetSize.index = 0;
  Next();
  EXPECT_EQ((Lines{"1. Unnamed Choice"}), v.listChoices.items);
  v.listChoices.items[0] = "1. Green";
  v.listChoiceFoods.Add("010 Green tea");
  v.cbDefaultChoice.checked = true;
  wizard_.cbDefaultChoiceClick();
  ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Described(services_.messages));
  // The one confirm box lists the default choices by their text.
  EXPECT_EQ((Lines{"[Confirm:] If the respondent does not select any choices in the list, the choices used by default "
                   "are:\n\n  Green\n"}),
            Boxes());
  // Tea leaves the food questions and joins the food list questions as number 3 with the new ID
  // 18, and its frequency column 35 is kept while column 50 is taken from the empty field.
  EXPECT_EQ((Lines{"[Questionnaire] Number of Food Questions: 11 -> 10",
                   "[Questionnaire] Number of Food List Questions: 2 -> 3", "[Questionnaire] Next Unique ID: 18 -> 19",
                   "added [Food List Question3]", "[Empty Field1] Start Column: 50 -> 51",
                   "[Empty Field1] Length: 2 -> 1", "removed [Food Question11]"}),
            Diff());
  // The list question's keys replace the food question's, and the one choice holds Tea's food 10
  // and is the default.
  EXPECT_EQ(Sorted(Lines{"Description=Tea", "Page=0", "Yes/No Column=0", "Frequency Format=1", "Season Format=1",
                   "Frequency Length=1", "Frequency Column=35", "Size Column1=0", "Length=1", "Start Column=50", "dBase Size=0",
                   "Choice1 dBase Food1=10", "Food Type Question1=0", "Text1=Green", "Is Default1=true",
                   "Food List Question ID=18"}),
            Sorted(SectionLines(Scratch(), "Food List Question3")));
}

// Switched to a list of choices and, before Finish, back to one food: still the food question it was, filed
// where it stood under its number and ID (which Add Food questions name).
TEST_F(FoodQuestEdit, AQuestionSwitchedToAListAndBackKeepsItsPlaceAndID) {
  Edit("Tea");
  TFoodQuestValues& v = wizard_.Values();
  Next(2);
  v.rgSelectFoods = 3;
  wizard_.rgSelectFoodsClick();
  Next();
  ASSERT_TRUE(wizard_.IsNewSection());
  wizard_.pbBackClick();
  v.rgSelectFoods = 0;
  wizard_.rgSelectFoodsClick();
  Next();
  // The switch emptied the section: the page shows the defaults of a new question; Tea asks no serving size,
  // and its food is chosen again.
  v.cbSizePart.checked = false;
  wizard_.cbSizePartClick();
  Next();
  EXPECT_EQ("frameOneFoodName", std::string(opFoodFrameName(wizard_.State().frame)));
  v.lbOneFoodName = "010 Green tea";
  // Switching back clears IsNewSection's effect: no box, no difference, and Tea stays Food
  // Question11.
  ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Described(services_.messages));
  EXPECT_EQ(Lines{}, Boxes());
  EXPECT_EQ(Lines{}, Diff());
  EXPECT_STREQ("[Food Question11]", Scratch().FindFirstSection("Description", "Tea")->GetName());
}

TEST_F(FoodQuestEdit, ConvertedQuestionsKeepNoKeysOfTheirOldForm) {
  // Split to standard: no "Use Split" or "Split Prop" lines stay behind.
  Edit("Eggs");
  TFoodQuestValues& v = wizard_.Values();
  // Four Next clicks reach the proportion page, where the Split algorithm is changed to the
  // Standard one at index 0.
  Next(4);
  v.lbPropAlg = 0;
  wizard_.lbPropAlgClick();
  // The answer queued here answers the one box that Next raises on leaving the page; the standard
  // list then starts empty.
  services_.answers = {orvAnswer::No};
  Next();
  EXPECT_EQ(1u, Boxes().size());
  EXPECT_EQ("frameStdProp", std::string(opFoodFrameName(wizard_.State().frame)));
  EXPECT_EQ(0, v.lvStdProps.Count());
  // A row with column 17, code 2 and food 5 is filed as Prop Column1=17, Prop Default Code1=2 and
  // dBase Food1=5; the other food 6 becomes dBase Food2.
  wizard_.AddStdProp(17, 2, "005 Eggs fried");
  v.rbAdjustTo1.checked = false;
  v.rbAddToOther.checked = true;
  v.lbOtherFood = "006 Eggs boiled";
  ASSERT_TRUE(wizard_.pbFinishClick());
  // The set holds no Split key, so the converted question keeps nothing of its split form.
  EXPECT_EQ(Sorted(Lines{"Description=Eggs", "Page=4", "Yes/No Column=0", "Frequency Format=1", "Season Format=1",
                   "Frequency Length=1", "Frequency Column=16", "Size Column=0", "Food Question ID=4",
                   "Num Prop Questions=1", "dBase Food1=5", "Prop Default Code1=2", "Prop Column1=17",
                   "dBase Food2=6", "Prop Algorithm=Standard", "Number dBase Foods=2"}),
            Sorted(SectionLines(Scratch(), "Food Question3")));

  // A Food Type Question's foods to one food: the reference goes.
  Edit("Cheese");
  Next(2);
  // Variety 0 is one food, so the food type pages give way to the one-food page.
  v.rgSelectFoods = 0;
  wizard_.rgSelectFoodsClick();
  Next(2);
  EXPECT_EQ("frameOneFoodName", std::string(opFoodFrameName(wizard_.State().frame)));
  v.lbOneFoodName = "003 Cheddar";
  ASSERT_TRUE(wizard_.pbFinishClick());
  const ZdIniSection* cheese = Scratch().FindFirstSection("Description", "Cheese");
  // FindKey gives a negative index when the key is absent.
  EXPECT_LT(cheese->FindKey("Food Type Question"), 0);
  EXPECT_EQ(1, cheese->GetInt("Number dBase Foods", 0));
  EXPECT_EQ(3, cheese->GetInt("dBase Food1", 0));
}

// ------------------------------------------------------------------------------------ pages and buttons

TEST_F(FoodQuestEdit, TheLastPageFollowsTheKindTheVarietyMethodAndTheAlgorithm) {
  // Each case gives a kind, a variety method and an algorithm, and the page count expected from
  // them.
  struct Case {
    uint8_t kind;
    int32_t variety;
    int32_t algorithm;
    int16_t last;
  } const cases[] = {
      {fkFoodType, 0, 0, 3}, {fkSummary, 1, 2, 3}, {fkOpenList, 3, 1, 3},
      {fkFrequency, 0, 0, 5}, {fkAddFood, 2, 1, 5},
      {fkFrequency, 1, 0, 6}, {fkAddFood, 1, 3, 6}, {fkFrequency, 1, -1, 6},
      {fkFrequency, 1, 1, 7}, {fkAddFood, 1, 2, 7},
      {fkFrequency, 3, 0, 6}, {fkAddFood, 3, 2, 6},
      {7, 0, 0, 1},
  };
  // The failing case is printed as numbers because kind is a uint8_t, which would otherwise print
  // as a character.
  for (const Case& c : cases)
    EXPECT_EQ(c.last, opFoodPageCount(c.kind, c.variety, c.algorithm))
        << int(c.kind) << " " << c.variety << " " << c.algorithm;
}

TEST_F(FoodQuestEdit, BackNextAndFinishAreEnabledByThePage) {
  // Soda has seven pages, so the steps walk from page 1 to 7, back one, forward again, and back to
  // 1.
  Edit("Soda");
  struct Step {
    bool next;  // Next, else Back
    int16_t page;
    bool back, forward, finish;
  } const steps[] = {
      {true, 2, true, true, false},  {true, 3, true, true, false},  {true, 4, true, true, false},
      {true, 5, true, true, false},  {true, 6, true, true, false},  {true, 7, true, false, true},
      {false, 6, true, true, false}, {true, 7, true, false, true},  {false, 6, true, true, false},
      {false, 5, true, true, false}, {false, 4, true, true, false}, {false, 3, true, true, false},
      {false, 2, true, true, false}, {false, 1, false, true, false},
  };
  const TFoodWizardState& s = wizard_.State();
  EXPECT_EQ(1, s.currentPage);
  for (const Step& step : steps) {
    if (step.next)
      wizard_.pbNextClick();
    else
      wizard_.pbBackClick();
    SCOPED_TRACE(step.page);
    EXPECT_EQ(step.page, s.currentPage);
    EXPECT_EQ(step.back, s.pbBack);
    EXPECT_EQ(step.forward, s.pbNext);
    EXPECT_EQ(step.finish, s.pbFinish);
  }
  EXPECT_EQ(Lines{}, Described(services_.messages));
  // Another algorithm and Next again: the last page follows.
  Next(4);
  wizard_.Values().lbPropAlg = 0;
  Next();
  EXPECT_EQ(6, s.lastPage);
  EXPECT_TRUE(s.pbFinish);
  EXPECT_FALSE(s.pbNext);
}

TEST_F(FoodQuestEdit, BackThenNextShowsThePagesAsTheyWereLeftUntilTheHighestPageIsReset) {
  Edit("Bread");
  TFoodQuestValues& v = wizard_.Values();
  // Page 3 entered for the first time sets the variety method, whose click resets the highest page; the
  // pages already passed count as reached.
  Next(2);
  EXPECT_EQ(1, v.rgSelectFoods);
  EXPECT_EQ(3, wizard_.State().highestPage);
  // On page 5 the algorithm is changed and three Back clicks return to page 2, where the name is
  // edited.
  Next(2);
  v.lbPropAlg = 3;
  wizard_.pbBackClick();
  wizard_.pbBackClick();
  wizard_.pbBackClick();
  EXPECT_EQ(2, wizard_.State().currentPage);
  v.ebName.text = "Brown bread";
  // Returning to page 5 reloads nothing: the name, algorithm and variety stay as they were left,
  // and the highest page stays 5.
  Next(3);
  EXPECT_EQ(5, wizard_.State().highestPage);
  EXPECT_EQ("Brown bread", v.ebName.text);
  EXPECT_EQ(3, v.lbPropAlg);
  EXPECT_EQ(1, v.rgSelectFoods);
  // A click of the variety method makes the later pages reload from the section.
  wizard_.pbBackClick();
  wizard_.pbBackClick();
  v.rgSelectFoods = 1;
  wizard_.rgSelectFoodsClick();
  // Back on page 5, the algorithm shows the stored 0 again, not the 3 left there.
  Next(2);
  EXPECT_EQ(0, v.lbPropAlg);
  EXPECT_EQ(Lines{}, Described(services_.messages));
}

TEST_F(FoodQuestEdit, TheKindCannotChangeForAnEditedVariableNorOnceColumnsAreDefined) {
  Edit("Butter on bread");
  TFoodQuestValues& v = wizard_.Values();
  EXPECT_EQ(fkAddFood, v.listQuestType);
  // The kind of an edited variable is refused: the message names it, the list goes back to Add
  // Food, and Next stays on.
  v.listQuestType = fkSummary;
  wizard_.listQuestTypeClick();
  EXPECT_EQ((Lines{"[Error:  Type of Question] This setting can not be changed when editing a variable.  If you need "
                   "to change the Type of Question, use the \"Remove\" button on the main screen to remove this "
                   "variable and then define a new variable."}),
            Described(services_.messages));
  EXPECT_EQ(fkAddFood, v.listQuestType);
  EXPECT_TRUE(wizard_.State().pbNext);
  services_.messages.clear();

  AddNew();
  // A new variable with no columns may change kind freely without a message.
  v.listQuestType = fkOpenList;
  wizard_.listQuestTypeClick();
  v.listQuestType = fkFrequency;
  wizard_.listQuestTypeClick();
  EXPECT_EQ(Lines{}, Described(services_.messages));
  Next();
  v.ebName.text = "Coffee";
  // A skip column is defined on page 2, and two Back clicks then return to page 1 to change the
  // kind.
  v.cbSkipQuest.checked = true;
  wizard_.cbSkipQuestClick();
  v.ebSkipColumn.text = "50";
  Next();
  wizard_.pbBackClick();
  wizard_.pbBackClick();
  v.listQuestType = fkSummary;
  wizard_.listQuestTypeClick();
  EXPECT_EQ((Lines{"[Error:  Columns have been defined for this variable and cannot be reset] This setting can not "
                   "be changed.  Please cancel from the Food Question Wizard and start a new variable definition."}),
            Described(services_.messages));
  EXPECT_EQ(fkFrequency, v.listQuestType);
  EXPECT_EQ(fkFrequency, wizard_.State().questionKind);
  // Refusing this change also turns off Next, and choosing the same kind again does not turn it
  // back on.
  EXPECT_FALSE(wizard_.State().pbNext);
  // Only Cancel leads on.
  v.listQuestType = fkFrequency;
  wizard_.listQuestTypeClick();
  EXPECT_FALSE(wizard_.State().pbNext);
}

TEST_F(FoodQuestEdit, AFailureWhileTheNextPageIsShownLeavesThePreviousPageShown) {
  // A food list question whose sizes are given both ways.
  ZdIniSection* cereals = qdd().FindFirstSection("Description", "Cereals");
  // Cereals also stores a dBase Size key, so its size is given both ways once a Size Format is
  // set.
  cereals->SetInt("Size Format", 1);
  Edit("Cereals");
  // The fourth Next tries to enter page 5, the list column page, whose loader fails.
  Next(4);
  ASSERT_EQ(1u, services_.messages.size());
  EXPECT_EQ("Invalid size specifications for Food List Question", services_.messages[0].caption);
  // The message text starts with the failing loader's call path.
  EXPECT_EQ(0u, services_.messages[0].text.find("LoadListColumns of TformFoodQuest"));
  // The wizard stays on page 4 with its buttons as they were before the failed Next.
  EXPECT_EQ(4, wizard_.State().currentPage);
  EXPECT_EQ("frameFreqSize", std::string(opFoodFrameName(wizard_.State().frame)));
  EXPECT_TRUE(wizard_.State().pbNext);
  EXPECT_FALSE(wizard_.State().pbFinish);
}

// ----------------------------------------------------------------------------------- open food lists

TEST_F(FoodQuestEdit, OpenFoodListRowsAreAddedDeletedAndFiled) {
  std::vector<std::string> picks = {"011 Crisps", "012 Nuts"};
  // The picker hands out the picks in order with spaces around them, and reports a cancel once
  // none are left.
  wizard_.SetFoodPicker([&](bool multiple, const char* caption, std::string& selection) {
    EXPECT_FALSE(multiple);
    EXPECT_EQ(nullptr, caption);
    if (picks.empty())
      return false;
    selection = "  " + picks.front() + "   ";
    picks.erase(picks.begin());
    return true;
  });
  Edit("Snacks");
  TFoodQuestValues& v = wizard_.Values();
  Next();
  // The page number is emptied, so the filed section loses its Page key.
  v.ebPageNum.text = "";
  Next();
  // Full: Add is refused.
  wizard_.AddVar();
  EXPECT_EQ((Lines{"[Error] The number of items equals the number of choices specified on the previous screen.  "
                   "Verify this list and the previous screen."}),
            Described(services_.messages));
  EXPECT_EQ(2u, picks.size());
  services_.messages.clear();
  // One more choice: the new row takes the next column.
  wizard_.pbBackClick();
  // Raising the number of choices to 4 frees one more row, which takes column 50 and the first
  // pick, Crisps.
  v.ebOpenLength.text = "4";
  Next();
  wizard_.AddVar();
  EXPECT_EQ((Lines{"47 | 010 Green tea", "48 | 011 Crisps", "49 | 012 Nuts", "50 | 011 Crisps"}),
            Captions(v.lvOpenFoods));
  // Deleting the second renumbers the last two and focuses the row that moved up.
  v.lvOpenFoods.selected = 1;
  wizard_.DeleteVar();
  EXPECT_EQ((Lines{"47 | 010 Green tea", "48 | 012 Nuts", "49 | 011 Crisps"}), Captions(v.lvOpenFoods));
  EXPECT_EQ(1, v.lvOpenFoods.focused);
  EXPECT_EQ(-1, v.lvOpenFoods.selected);
  // Back to three choices: the fourth column goes back to the Empty Fields; the rows stay as they were left.
  wizard_.pbBackClick();
  v.ebOpenLength.text = "3";
  // The one box raised on shortening the list is answered No, and the three rows stay.
  services_.answers = {orvAnswer::No};
  Next();
  EXPECT_EQ(1u, Boxes().size());
  EXPECT_EQ(3, v.lvOpenFoods.Count());
  ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Described(services_.messages));
  // Filing shows only the removed Page and foods 2 and 3 swapped, as the rows now hold them.
  EXPECT_EQ(Sorted(Lines{"[Open Food List1] removed Page=7", "[Open Food List1] dBase Food2: 11 -> 12",
                          "[Open Food List1] dBase Food3: 12 -> 11"}),
            Sorted(Diff()));
  EXPECT_EQ(Sorted(Lines{"Description=Snacks", "Start Column=47", "Length=3", "Weekly Freq1=0.5", "dBase Size1=1",
                   "dBase Food1=10", "dBase Food2=12", "dBase Food3=11", "Open Food ID=16"}),
            Sorted(SectionLines(Scratch(), "Open Food List1")));
}

TEST_F(FoodQuestEdit, MovingAnOpenFoodRowSwapsItsFoodAndKey) {
  Edit("Snacks");
  TFoodQuestValues& v = wizard_.Values();
  Next(2);
  v.lvOpenFoods.selected = 0;
  // The first row cannot move up: the order and selection stay.
  wizard_.pbMoveUpClick();
  EXPECT_EQ((Lines{"47 | 010 Green tea", "48 | 011 Crisps", "49 | 012 Nuts"}), Captions(v.lvOpenFoods));
  EXPECT_EQ(0, v.lvOpenFoods.selected);
  wizard_.pbMoveDownClick();
  // Moving down swaps the foods of rows 0 and 1 but not their columns, and the selection follows
  // the moved row.
  EXPECT_EQ((Lines{"47 | 011 Crisps", "48 | 010 Green tea", "49 | 012 Nuts"}), Captions(v.lvOpenFoods));
  EXPECT_EQ(1, v.lvOpenFoods.selected);
  // The section's dBase Food keys are swapped at once, before Finish.
  EXPECT_EQ(11, wizard_.Section().GetInt("dBase Food1", 0));
  EXPECT_EQ(10, wizard_.Section().GetInt("dBase Food2", 0));
}

// --------------------------------------------------------------------------------- rules without state

TEST(FoodQuestRules, MovingSelectedLinesGathersThemIntoOneBlock) {
  struct Case {
    const char* label;
    std::vector<int> selected;
    bool up;
    Lines order;
    std::vector<int> selectedAfter;
  } const cases[] = {
      {"2 and 4 up", {1, 3}, true, {"2", "4", "1", "3", "5"}, {0, 1}},
      {"2 and 4 down", {1, 3}, false, {"1", "3", "5", "2", "4"}, {3, 4}},
      {"one line up", {2}, true, {"1", "3", "2", "4", "5"}, {1}},
      {"the first among others stays", {0, 2}, true, {"1", "3", "2", "4", "5"}, {0, 1}},
      {"the last among others stays", {2, 4}, false, {"1", "2", "4", "3", "5"}, {3, 4}},
      {"nothing selected", {}, true, {"1", "2", "3", "4", "5"}, {}},
  };
  // Each case starts from five fresh lines with only the given lines selected.
  for (const Case& c : cases) {
    TFqList list;
    for (const char* item : {"1", "2", "3", "4", "5"})
      list.Add(item);
    for (int i : c.selected)
      list.selected[i] = true;
    MoveListFoods(list, c.up);
    EXPECT_EQ(c.order, list.items) << c.label;
    std::vector<int> after;
    for (int i = 0; i < list.Count(); ++i)
      if (list.selected[i])
        after.push_back(i);
    EXPECT_EQ(c.selectedAfter, after) << c.label;
  }
}

TEST(FoodQuestRules, TheListButtonsFollowTheSelection) {
  struct Case {
    std::vector<int> selected;
    bool remove, setDefault, up, down;
  } const cases[] = {
      {{}, false, false, false, false},       {{0}, true, true, false, true},
      {{2}, true, true, true, false},         {{0, 1}, true, false, false, true},
      {{0, 2}, true, false, true, true},      {{1}, true, true, true, true},
  };
  for (const Case& c : cases) {
    TFoodQuestValues values;
    for (const char* item : {"a", "b", "c"})
      values.listFoods.Add(item);
    for (int i : c.selected)
      values.listFoods.selected[i] = true;
    EnableListButtons(values);
    EXPECT_EQ(c.remove, values.pbDeleteList.enabled);
    EXPECT_EQ(c.setDefault, values.pbSetDefault.enabled);
    EXPECT_EQ(c.up, values.pbUpList.enabled);
    EXPECT_EQ(c.down, values.pbDownList.enabled);
  }
}

TEST(FoodQuestRules, AFoodTextGivesItsFoodID) {
  // The library is started before GetFoodID is called.
  ZdLibraryStartup();
  struct Case {
    const char* text;
    int16_t id;
  } const cases[] = {{"003 Cheddar", 3}, {"* 003 Cheddar", 3}, {"*003", 3},      {"  012 Nuts  ", 12},
                     {"000 No nutrient value", 0}, {"32767 x", 32767}};
  for (const Case& c : cases)
    EXPECT_EQ(c.id, GetFoodID(c.text)) << c.text;
  // Text without leading digits, a minus, a value past 32767 or a second star throws with the same
  // message.
  for (const char* bad : {"", "*", "Cheddar", "3a Cheddar", "-3 x", "32768 x", "**3"}) {
    try {
      GetFoodID(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (ZdException& e) {
      EXPECT_STREQ("Error calling GetFoodID", e.GetErrorMessage()) << bad;
    }
  }
}

TEST(FoodQuestRules, SodaRowsCombineWhatIsAskedAndItsOpposite) {
  // The last text varies fastest: each text is asked or its opposite, giving two rows per text,
  // four rows for two texts.
  EXPECT_EQ((Lines{"diet; decaf", "diet; caffeine", "regular; decaf", "regular; caffeine"}),
            opSodaCaptions({"diet", "decaf"}, {"regular", "caffeine"}));
  const Lines three = opSodaCaptions({"a", "b", "c"}, {"A", "B", "C"});
  EXPECT_EQ((Lines{"a; b; c", "a; b; C", "a; B; c", "a; B; C", "A; b; c", "A; b; C", "A; B; c", "A; B; C"}), three);
}

TEST(FoodQuestRules, AGroupAddsToItsOtherFoodOnlyAsTheAnalysisReadsIt) {
  // Only "Add Other" matches, in any case and with extra spaces between the words.
  EXPECT_TRUE(opGroupAddsOther("Add Other"));
  EXPECT_TRUE(opGroupAddsOther("add  other"));
  EXPECT_FALSE(opGroupAddsOther("Additional"));
  EXPECT_FALSE(opGroupAddsOther("Increase All"));
  EXPECT_FALSE(opGroupAddsOther(""));
}

// ---------------------------------------------------------------------------------- loader failures

TEST_F(FoodQuestEdit, StoredSectionsThatBreakTheRulesAreReportedWhenTheirPageIsEntered) {
  struct Case {
    const char* description;
    std::function<void(ZdIniSection&)> change;
    int pages;
    const char* message;
  } const cases[] = {
      {"Cereals", [](ZdIniSection& s) { s.RemoveLine("dBase Size"); }, 4,
       "Invalid size specifications for Food List Question"},
      {"Soda", [](ZdIniSection& s) { s.SetInt("Number dBase Foods", 3); }, 4,
       "Invalid number of foods for a Soda Proportion Question"},
      {"Kind of milk", [](ZdIniSection& s) { s.SetInt("Prop Default Code1", 4); }, 4,
       "Error - LoadAllProps called with default prop > number loaded foods"},
      {"Cheese", [](ZdIniSection& s) { s.SetInt("Food Type Question", 4); }, 6, "Food Type Question not selected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    OpenText(ReadFile(Golden("foods.qdd")));
    c.change(*qdd().FindFirstSection("Description", c.description));
    Edit(c.description);
    Next(c.pages);
    // Exactly one message is raised, and it is cleared before the next case.
    ASSERT_EQ(1u, services_.messages.size());
    EXPECT_EQ(c.message, services_.messages[0].caption);
    services_.messages.clear();
  }
}

TEST_F(FoodQuestEdit, TheBaseFoodsAreTheQuestionsWithTheirOwnFrequency) {
  Edit("Jam");
  // The list holds the food questions with their own frequency, but not the Add Food questions
  // Butter on bread and Jam.
  EXPECT_EQ((Lines{"Milk", "Bread", "Eggs", "Soda", "Chicken", "Cheese", "Fish", "Kind of milk", "Tea"}),
            wizard_.Values().comboFoodQuests.items);
  // The IDs run in the same order as the list.
  EXPECT_EQ((std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 10, 12}), wizard_.BaseFoodQuestionIDs());
  EXPECT_EQ("Daily Summary", wizard_.Values().comboSummaryFreqFormat.Text());

  // Bread, in Food Question2, loses its ID, so loading the list of base foods throws while Edit
  // resets the wizard.
  qdd().GetSection("[Food Question2]")->RemoveLine("Food Question ID");
  try {
    Edit("Jam");
    ADD_FAILURE() << "a base food without an ID was taken";
  } catch (ZdException& e) {
    EXPECT_STREQ("Error in QDD File:  invalid Question ID.", e.GetErrorMessage());
    // The call path lists the innermost function first.
    EXPECT_STREQ("LoadComboFoodQuests of TformFoodQuest\r\nResetWizard() of TformFoodQuest\r\n"
                 "EditSection() of TformFoodQuest",
                 e.GetCallpath());
  }
}

TEST_F(FoodQuestEdit, AGroupListShowsEachFoodOfItsRangesOnceWithoutFood0) {
  ZdIniSection* fruit = qdd().FindFirstSection("Description", "Fruit");
  fruit->SetInt("Number of Lists", 2);
  // The ranges cover 1, 2, 3 and 7, and 0 to 2; their union, without food 0 and with each food
  // shown once, is 1, 2, 3 and 7.
  fruit->SetString("List1", "1-3,7");
  fruit->SetString("List2", "0-2");
  // "Additional" is not read as Add Other, so Increase All is checked.
  fruit->SetString("Up Adjust Option", "Additional");
  Edit("Fruit");
  Next();
  const TFoodQuestValues& v = wizard_.Values();
  EXPECT_EQ((Lines{"001 Milk", "002 Bread", "003 Cheddar", "007 Egg whites"}), v.listSummaryFoods.items);
  EXPECT_TRUE(v.rbGroupIncreaseAll.checked);
  EXPECT_FALSE(v.rbGroupAddOther.checked);
  // Finish writes one list, in ranges.
  Next();
  // Food 9 is added to the list, which is then written as the one range list 1-3,7,9.
  wizard_.Values().listSummaryFoods.Add("009 Apple");
  ASSERT_TRUE(wizard_.pbFinishClick());
  // Filing writes one list with Prop1=1.0, and writes the adjust option as Increase All.
  EXPECT_EQ(Sorted(Lines{"Description=Fruit", "Page=0", "Start Column=46", "Frequency Format=2", "Food Group ID=15",
                   "Adjust=true", "Up Adjust Option=Increase All", "Number of Lists=1", "List1=1-3,7,9",
                   "Prop1=1.0"}),
            Sorted(SectionLines(Scratch(), "Food Group1")));
}

}  // namespace
