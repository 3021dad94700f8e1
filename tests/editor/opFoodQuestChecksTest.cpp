// The checks of the food question wizard without a window: the columns its pages claim, share and give
// back on a study whose unused columns are Empty Fields, every message of a refused page, the Finish checks
// and the key filters of its fields.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ColumnEditSupport.h"
#include "FoodQuestSupport.h"
#include "VariableBoxes.h"
#include "ZdIniFile.h"
#include "opFoodQuestEdit.h"
#include "opUtil.h"
#include "orvFoodGroup.h"

namespace {

using namespace foodquest;

// Columns: 6 Bread's skip, 12-14 Cheese (skip, 2-column frequency), 20-21 Bread, 25 Tea, 33-35 Soup
// (2-column frequency and size), 36 and 38 Rice, 40-41 Jam (proportion and size of an Add Food question),
// 42-46 Snacks, 47-50 Cereals, 51-53 Fish, 54 Fruit, 55-57 Soda, 61-67 Fats; the rest Empty Fields.
const char kSections[] =
    "[Food Question1]\nDescription=Bread\nPage=0\nYes/No Column=6\nFrequency Format=1\nSeason Format=1\n"
    "Frequency Length=1\nFrequency Column=20\nSize Column=21\nSize Format=1\nNumber dBase Foods=1\ndBase Food1=2\n"
    "Food Question ID=2\n"
    "\n[Food Question2]\nDescription=Cheese\nPage=0\nYes/No Column=12\nFrequency Format=1\nSeason Format=1\n"
    "Frequency Length=2\nFrequency Column=13\nSize Column=0\nNumber dBase Foods=1\ndBase Food1=3\n"
    "Food Question ID=3\n"
    "\n[Food Question3]\nDescription=Tea\nPage=0\nYes/No Column=0\nFrequency Format=1\nSeason Format=1\n"
    "Frequency Length=1\nFrequency Column=25\nSize Column=0\nNumber dBase Foods=1\ndBase Food1=10\n"
    "Food Question ID=4\n"
    "\n[Food Question4]\nDescription=Soup\nPage=0\nYes/No Column=0\nFrequency Format=1\nSeason Format=1\n"
    "Frequency Length=2\nFrequency Column=33\nSize Column=35\nSize Format=1\nNumber dBase Foods=1\ndBase Food1=4\n"
    "Food Question ID=5\n"
    "\n[Food Question5]\nDescription=Rice\nPage=0\nYes/No Column=0\nFrequency Format=1\nSeason Format=1\n"
    "Frequency Length=1\nFrequency Column=36\nSize Column=38\nSize Format=1\nNumber dBase Foods=1\ndBase Food1=5\n"
    "Food Question ID=6\n"
    "\n[Food Question6]\nDescription=Jam\nPage=0\nYes/No Column=0\nShared Freq Question=2\nShared Prop Column=40\n"
    "Shared Default Code=1\nSize Column=41\nSize Format=1\nNumber dBase Foods=1\ndBase Food1=9\n"
    "Food Question ID=7\n"
    "\n[Food Question7]\nDescription=Fish\nPage=0\nYes/No Column=0\nFrequency Format=1\nSeason Format=1\n"
    "Frequency Length=1\nFrequency Column=51\nSize Column=0\nNum Prop Questions=2\nProp Algorithm=Standard\n"
    "Prop Column1=52\nProp Default Code1=1\nProp Column2=53\nProp Default Code2=2\nNumber dBase Foods=3\n"
    "dBase Food1=5\ndBase Food2=6\ndBase Food3=7\nFood Question ID=8\n"
    "\n[Food Question8]\nDescription=Soda\nPage=0\nYes/No Column=0\nFrequency Format=1\nSeason Format=1\n"
    "Frequency Length=1\nFrequency Column=55\nSize Column=0\nProp Algorithm=Soda Prop Alg\nNum Prop Questions=2\n"
    "Prop Column1=56\nProp Default Code1=0\nProp Text1=diet\nProp Opposite1=regular\nProp Column2=57\n"
    "Prop Default Code2=4\nProp Text2=decaf\nProp Opposite2=caffeine\nNumber dBase Foods=4\ndBase Food1=8\n"
    "dBase Food2=9\ndBase Food3=10\ndBase Food4=11\nFood Question ID=9\n"
    "\n[Open Food List1]\nDescription=Snacks\nPage=0\nStart Column=42\nLength=5\nWeekly Freq1=1\ndBase Size1=0\n"
    "dBase Food1=8\ndBase Food2=9\ndBase Food3=10\ndBase Food4=11\ndBase Food5=12\nOpen Food ID=10\n"
    "\n[Food List Question1]\nDescription=Cereals\nPage=0\nYes/No Column=0\nFrequency Format=1\nSeason Format=1\n"
    "Frequency Length=1\nFrequency Column=47\nStart Column=48\nLength=3\ndBase Size=1\nText1=Bran\n"
    "Food Type Question1=0\nChoice1 dBase Food1=1\nText2=Oats\nFood Type Question2=0\nChoice2 dBase Food1=2\n"
    "Is Default2=true\nText3=Corn\nFood Type Question3=0\nChoice3 dBase Food1=4\nFood List Question ID=11\n"
    "\n[Food List Question2]\nDescription=Fats\nPage=0\nYes/No Column=0\nFrequency Format=1\nSeason Format=1\n"
    "Frequency Length=1\nFrequency Column=61\nStart Column=62\nLength=3\nSize Format=1\nSize Column1=65\n"
    "Size Column2=66\nSize Column3=67\nText1=Butter\nFood Type Question1=0\nChoice1 dBase Food1=5\nList Size1=1\n"
    "Is Default1=true\nText2=Lard\nFood Type Question2=0\nChoice2 dBase Food1=6\nList Size2=2\nText3=Oil\n"
    "Food Type Question3=0\nChoice3 dBase Food1=7\nList Size3=3\nFood List Question ID=12\n"
    "\n[Food Group1]\nDescription=Fruit\nPage=0\nStart Column=54\nFrequency Format=1\nAdjust=true\n"
    "Up Adjust Option=Add Other\nOther Food Id=9\nNumber of Lists=1\nList1=3-5,9\nProp1=1.0\nFood Group ID=13\n";

// Each test starts from the kSections study laid out over 70 columns. SetUp stops the test before
// its body if that dictionary already breaks a dictionary rule or has a column with no owner, so a
// later failure points at the wizard rather than at the study text.
class FoodQuestChecks : public FoodQuestTest {
protected:
  void SetUp() override {
    FoodQuestTest::SetUp();
    // Every column that kSections does not name becomes part of an Empty Field. At the start these
    // are the runs 5, 7-11, 15-19, 22-24, 26-32, 37, 39, 58-60 and 68-70, which the expected lists
    // below change one run at a time.
    OpenText(Study(kSections, 70));
    ASSERT_EQ(Lines{}, InvariantViolations(qdd()));
    ASSERT_EQ(Lines{}, Orphans(qdd()));
  }
  // After a step: the scratch copy keeps every rule of a dictionary, and every column has an owner.
  void ExpectSound() {
    EXPECT_EQ(Lines{}, InvariantViolations(Scratch()));
    EXPECT_EQ(Lines{}, Orphans(Scratch()));
  }
  // A new Food Frequency question on its frequency page, named Coffee (with the skip column given, if any).
  void NewOnFrequencyPage(const char* skip = "") {
    // One Next from the question type page reaches the description page, where the name and skip
    // column are typed. Next(2) then passes the description and food selection pages, the same
    // three presses that Next(3) makes after Edit.
    AddNew();
    Next();
    wizard_.Values().ebName.text = "Coffee";
    // Only the first character is tested, so the default "" leaves the skip question unticked and
    // the skip column box untouched.
    if (*skip) {
      wizard_.Values().cbSkipQuest.checked = true;
      // The click handler runs after the box is ticked, as a click would order it, and only then
      // is the column text set. The handler therefore cannot leave its own value in the skip
      // column box.
      wizard_.cbSkipQuestClick();
      wizard_.Values().ebSkipColumn.text = skip;
    }
    Next(2);
    // An ASSERT in a void helper only returns from the helper, so the calling test keeps running.
    // The printed boxes show which message kept the wizard off the frequency page.
    ASSERT_EQ("frameFreqSize", Frame()) << testing::PrintToString(Boxes());
  }
  void SetFrequency(const char* column, const char* length, const char* size) {
    // The tests always pick the first frequency format, index 0. An empty size string unticks the
    // serving size part, because *size is then the terminating zero.
    TFoodQuestValues& v = wizard_.Values();
    v.ebFreqColumn.text = column;
    v.ebFreqLength.text = length;
    v.comboFreqFormat.index = 0;
    v.cbSizePart.checked = *size != 0;
    // The size text is written after the handler runs, so the box ends up holding the given
    // column. For example, ("30", "2", "32") asks for frequency columns 30-31 and size column 32.
    wizard_.cbSizePartClick();
    v.ebSizeColumn.text = size;
  }
  // The wizard's working section for the question being edited; the tests read what each page has
  // written to it before Finish.
  const ZdIniSection& Section() { return wizard_.Section(); }
  // The Empty Fields of the scratch copy as first-last runs.
  Lines EmptyFields() {
    // Collects every section of the scratch copy whose name contains "Empty Field" and that still
    // has lines, and writes each as first-last. For example, Start Column 26 with Length 7 gives
    // "26-32".
    Lines runs;
    for (int32_t i = 0; i < Scratch().GetNumSections(); ++i) {
      const ZdIniSection* s = Scratch().GetSection(i);
      // A section with no lines is left out, so it cannot add a false "0--1" run.
      if (std::string(s->GetName()).find("Empty Field") == std::string::npos || s->GetNumLines() == 0)
        continue;
      const int32_t first = s->GetInt("Start Column", 0);
      runs.push_back(std::to_string(first) + "-" + std::to_string(first + s->GetInt("Length", 0) - 1));
    }
    // The runs are sorted by number, not as text. std::stoi reads only up to the '-', so "5-5"
    // comes before "15-19", where a text sort would put "15-19" first.
    std::sort(runs.begin(), runs.end(), [](const std::string& a, const std::string& b) {
      return std::stoi(a) < std::stoi(b);
    });
    return runs;
  }

  // Answers the insert-or-share prompt with the choices a test scripts, and records each prompt in
  // asked.
  ScriptedInsertPrompt prompt_;
  // Members are built in the order they are declared, so prompt_ exists before the scope that
  // takes it is built. They are destroyed in the reverse order, so prompt_ outlives the scope.
  opInsertPromptScope promptScope_{prompt_};
};

// Gives an expected box the same "[caption] text" form as the lines Boxes() returns. The buttons
// and default answer of an ExpectedBox are not part of the string, so comparisons check only
// caption and text.
std::string Text(const ExpectedBox& box) { return "[" + box.caption + "] " + box.text; }

// ------------------------------------------------------------------------------------ frequency columns

TEST_F(FoodQuestChecks, AFrequencyWithItsServingSizeIsClaimedAsOneRunFromItsLowerColumn) {
  // Size 32 sits right after the frequency in 30-31, so 30-32 is taken from the run 26-32 and
  // 26-29 is left. Size 29 sits just before it, so 29-31 is taken and 26-28 and 32-32 are left.
  struct Case {
    const char* size;
    Lines empty;
  } const cases[] = {
      {"32", {"5-5", "7-11", "15-19", "22-24", "26-29", "37-37", "39-39", "58-60", "68-70"}},
      {"29", {"5-5", "7-11", "15-19", "22-24", "26-28", "32-32", "37-37", "39-39", "58-60", "68-70"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    NewOnFrequencyPage();
    SetFrequency("30", "2", c.size);
    Next();
    // Reaching the one-food page with no message shows that free columns are claimed without
    // asking anything.
    EXPECT_EQ("frameOneFoodName", Frame()) << testing::PrintToString(Boxes());
    EXPECT_EQ(Lines{}, Boxes());
    EXPECT_EQ(c.empty, EmptyFields());
    EXPECT_EQ(30, Section().GetInt("Frequency Column", 0));
    EXPECT_EQ(2, Section().GetInt("Frequency Length", 0));
    EXPECT_EQ(std::stoi(c.size), Section().GetInt("Size Column", 0));
    EXPECT_EQ(1, Section().GetInt("Size Format", 0));
    // A database food must be chosen before Finish is accepted; FinishRefusesWhatIsMissing shows
    // the refusal when it is empty.
    wizard_.Values().lbOneFoodName = "010 Green tea";
    ASSERT_TRUE(wizard_.pbFinishClick());
    ExpectSound();
  }
}

TEST_F(FoodQuestChecks, AFrequencyColumnOfAnotherFoodQuestionIsSharedOnlyWhenThePersonSaysYes) {
  // Column 20 is Bread's frequency column. The question names Bread, and its default answer is No.
  const ExpectedBox share{"Warning:  Column is being used, should it be shared?",
                          "The frequency column that you have specified is being used by other variable(s).  Plese "
                          "verify your entries.\n\n"
                          // The question names the variable that uses the column, as the column map does.
                          "It is being used as:\n\n   Frequency Column  (Bread)\n\n"
                          "Do you want the variables to share column positions?  (If not, "
                          "specify no and correct the error in this new variable or in the existing variables.)\n\n",
                          orvButtons::YesNo, orvAnswer::No};
  NewOnFrequencyPage();
  SetFrequency("20", "1", "58");
  // Answered No, the page stays and Diff() is empty: refusing to share changes nothing in the
  // dictionary.
  services_.answers = {orvAnswer::No};
  Next();
  EXPECT_EQ(Lines{Text(share)}, Boxes());
  EXPECT_EQ("frameFreqSize", Frame());
  EXPECT_EQ(Diff(), Lines{});
  // Answered Yes, the box is shown again and the page moves on. The shared column 20 is claimed
  // from no Empty Field, while size column 58 is claimed, so 58-60 becomes 59-60 and the run 26-32
  // is untouched.
  services_.answers = {orvAnswer::Yes};
  Next();
  EXPECT_EQ(Lines{Text(share)}, Boxes());
  EXPECT_EQ("frameOneFoodName", Frame());
  EXPECT_EQ((Lines{"5-5", "7-11", "15-19", "22-24", "26-32", "37-37", "39-39", "59-60", "68-70"}), EmptyFields());
}

TEST_F(FoodQuestChecks, AFrequencyInAnotherVariablesSkipColumnNeedsRoomMadeFirst) {
  NewOnFrequencyPage();
  // Column 12 is Cheese's skip column. Unlike a frequency column, it is not offered for sharing:
  // the only way on is to insert columns, so the page stays and the dictionary is unchanged.
  SetFrequency("12", "1", "58");
  Next();
  EXPECT_EQ((Lines{"[Columns are not available] You must create space for the new fields used for frequency.\n\nIt is "
                   "being used as:\n\n   Skip Column  (Cheese)\n\nCancel from the Food Question Wizard and use INSERT "
                   "COLUMNS on the main dictionary screen"}),
            Boxes());
  EXPECT_EQ("frameFreqSize", Frame());
  EXPECT_EQ(Lines{}, Diff());
}

TEST_F(FoodQuestChecks, ALongerFrequencyClaimsOnlyItsNewSecondColumn) {
  // Tea's frequency is the single column 25. Next(3) from Edit reaches its frequency page.
  Edit("Tea");
  Next(3);
  // Growing the length to 2 claims only column 26, so the run 26-32 shrinks to 27-32 and the page
  // asks nothing.
  wizard_.Values().ebFreqLength.text = "2";
  Next();
  EXPECT_EQ(Lines{}, Boxes());
  EXPECT_EQ("frameOneFoodName", Frame());
  EXPECT_EQ((Lines{"5-5", "7-11", "15-19", "22-24", "27-32", "37-37", "39-39", "58-60", "68-70"}), EmptyFields());
  EXPECT_EQ(2, Section().GetInt("Frequency Length", 0));
}

// A new question whose foods are chosen from a list of choices claims its frequency columns as every other
// kind does, one column as well as two: they leave the Empty Fields on the frequency page and are not in one
// in the dictionary filed.
TEST_F(FoodQuestChecks, ANewListOfChoicesClaimsItsFrequencyOfOneColumnOrTwo) {
  // Choosing foods from a list of choices, rgSelectFoods = 3, leads from the frequency page to the
  // list columns page, not to a one-food page.
  struct Case {
    const char* length;
    Lines empty;  // after the frequency page: 26 (and 27) claimed
  } const cases[] = {
      {"1", {"5-5", "7-11", "15-19", "22-24", "27-32", "37-37", "39-39", "58-60", "68-70"}},
      {"2", {"5-5", "7-11", "15-19", "22-24", "28-32", "37-37", "39-39", "58-60", "68-70"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    AddNew();
    TFoodQuestValues& v = wizard_.Values();
    Next();
    v.ebName.text = "Spreads";
    Next();
    // The handler runs after the choice is set, so the pages that follow follow the list kind.
    v.rgSelectFoods = 3;
    wizard_.rgSelectFoodsClick();
    Next();
    ASSERT_EQ("frameFreqSize", Frame());
    SetFrequency("26", c.length, "");
    Next();
    ASSERT_EQ("frameListColumns", Frame()) << testing::PrintToString(Boxes());
    EXPECT_EQ(Lines{}, Boxes());
    EXPECT_EQ(c.empty, EmptyFields());
    EXPECT_EQ(26, Section().GetInt("Frequency Column", 0));
    EXPECT_EQ(std::stoi(c.length), Section().GetInt("Frequency Length", 0));

    // The list is placed at column 29 with one choice, which lies inside the run the frequency
    // left free in both cases.
    v.ebFoodListColumn.text = "29";
    v.ebFoodListLength.text = "1";
    v.rbListSetSize.checked = true;
    wizard_.rbListSetSizeClick();
    v.comboListSetSize.index = 0;
    Next();
    ASSERT_EQ("frameListProperties", Frame()) << testing::PrintToString(Boxes());
    // The single choice is named and given a database food and made the default, since Finish
    // refuses a list whose choices are unnamed, have no food, or have no default.
    v.listChoices.items[0] = "1. Butter";
    v.listChoiceFoods.Add("005 Eggs fried");
    v.cbDefaultChoice.checked = true;
    wizard_.cbDefaultChoiceClick();
    ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Boxes());
    // The messages shown during Finish are read and dropped; this test checks only the columns and
    // the filed section.
    Boxes();
    ExpectSound();
    const ZdIniSection* filed = Scratch().FindFirstSection("Description", "Spreads");
    ASSERT_NE(nullptr, filed);
    // kSections already has two Food List Questions, so the new one is filed as the third.
    EXPECT_EQ("[Food List Question3]", std::string(filed->GetName()));
    EXPECT_EQ(26, filed->GetInt("Frequency Column", 0));
    EXPECT_EQ(Lines{}, InvariantViolations(Scratch()));
  }
}

TEST_F(FoodQuestChecks, AServingSizeMovingIntoTheFreedSecondColumnClaimsAndGivesBackNothing) {
  // Cheese's frequency takes the two columns 13-14, and it has no serving size.
  Edit("Cheese");
  Next(3);
  TFoodQuestValues& v = wizard_.Values();
  // Shortening the frequency to 1 frees column 14, and the new size column takes it in the same
  // visit. No column is claimed from an Empty Field and none is given back, so no message appears.
  v.ebFreqLength.text = "1";
  v.cbSizePart.checked = true;
  wizard_.cbSizePartClick();
  EXPECT_TRUE(v.ebSizeColumn.enabled);
  v.ebSizeColumn.text = "14";
  Next();
  EXPECT_EQ(Lines{}, Boxes());
  ASSERT_TRUE(wizard_.pbFinishClick());
  // The Diff holds only Cheese's own three changes; no Empty Field section was touched.
  EXPECT_EQ((Lines{"[Food Question2] Frequency Length: 2 -> 1", "[Food Question2] Size Column: 0 -> 14",
                   "[Food Question2] added Size Format=1"}),
            Diff());
}

TEST_F(FoodQuestChecks, DroppingTheServingSizeWhileShorteningTheFrequencyOffersBothColumnsAtOnce) {
  for (orvAnswer answer : {orvAnswer::No, orvAnswer::Yes}) {
    // The study is reopened in each pass because the Yes answer deletes columns, which would
    // change the next pass's starting layout.
    OpenText(Study(kSections, 70));
    Edit("Soup");
    Next(3);
    // Soup's frequency is 33-34 and its size is 35. Length 1 with no size frees 34 and 35
    // together, and they are offered back in one box, not two.
    SetFrequency("33", "1", "");
    services_.answers = {answer};
    Next();
    EXPECT_EQ(Lines{Text(GiveBack(34, 35, answer))}, Boxes());
    EXPECT_EQ("frameOneFoodName", Frame());
    ASSERT_TRUE(wizard_.pbFinishClick());
    ExpectSound();
    if (answer == orvAnswer::No) {
      // Answered No, the two freed columns stay in the dictionary as the Empty Field 34-35.
      EXPECT_EQ((Lines{"5-5", "7-11", "15-19", "22-24", "26-32", "34-35", "37-37", "39-39", "58-60", "68-70"}),
                EmptyFields());
    } else {
      // Deleted: every later column moved back two.
      EXPECT_EQ(68, Scratch().GetSection("[Line Format]")->GetInt("Length", 0));
      EXPECT_EQ(34, Scratch().FindFirstSection("Description", "Rice")->GetInt("Frequency Column", 0));
    }
  }
}

TEST_F(FoodQuestChecks, TheOldServingSizeIsGivenBackWhenTheFrequencyGrowsInTheSameVisit) {
  Edit("Rice");
  Next(3);
  // Rice's frequency is column 36 with its size at 38. Length 2 claims the empty column 37, and
  // dropping the size gives back 38, both on the same press of Next.
  SetFrequency("36", "2", "");
  services_.answers = {orvAnswer::No};
  Next();
  EXPECT_EQ(Lines{Text(GiveBack(38, 38, orvAnswer::No))}, Boxes());
  ASSERT_TRUE(wizard_.pbFinishClick());
  ExpectSound();
  // Answered No, column 38 is kept free and adjoins the free column 39, so the two appear as the
  // one run 38-39. Column 37 no longer appears because the frequency claimed it.
  EXPECT_EQ((Lines{"5-5", "7-11", "15-19", "22-24", "26-32", "38-39", "58-60", "68-70"}), EmptyFields());
  EXPECT_EQ(0, Scratch().FindFirstSection("Description", "Rice")->GetInt("Size Column", -1));
}

TEST_F(FoodQuestChecks, AnInsertionWhileClaimingMakesTheLaterPagesReload) {
  // Tea has no skip question. Two Back presses from its frequency page return to the description
  // page.
  Edit("Tea");
  Next(3);
  wizard_.pbBackClick();
  wizard_.pbBackClick();
  wizard_.Values().cbSkipQuest.checked = true;
  wizard_.cbSkipQuestClick();
  // Column 13 is Cheese's frequency column. OK answers the one message that is shown, and columns
  // are inserted at 13.
  wizard_.Values().ebSkipColumn.text = "13";
  services_.answers = {orvAnswer::OK};
  Next();
  EXPECT_EQ(1u, services_.messages.size());
  Boxes();
  // After the insertion the wizard is on page 3, the food selection page, not yet on the frequency
  // page.
  EXPECT_EQ(3, Page());
  Next();
  // The frequency page shows the column as the insertion moved it.
  EXPECT_EQ("26", wizard_.Values().ebFreqColumn.text);
  Next();
  ASSERT_TRUE(wizard_.pbFinishClick());
  ExpectSound();
  // Cheese's frequency, pushed by the insertion, moves from 13 to 14.
  EXPECT_EQ(14, Scratch().FindFirstSection("Description", "Cheese")->GetInt("Frequency Column", 0));
}

TEST_F(FoodQuestChecks, SharedAdjacentColumnsMadeRoomForMoveTheEditedSectionToo) {
  AddNew();
  TFoodQuestValues& v = wizard_.Values();
  // An Add Food question takes its frequency from another food question and needs its own
  // proportion column. The handler switches the later pages to that kind.
  v.listQuestType = fkAddFood;
  wizard_.listQuestTypeClick();
  Next();
  v.ebName.text = "Honey";
  v.cbSkipQuest.checked = true;
  wizard_.cbSkipQuestClick();
  // The skip column 60 lies in the Empty Field 58-60.
  v.ebSkipColumn.text = "60";
  Next(2);
  ASSERT_EQ("frameFreqSize", Frame());
  // Index 0 of the question list is Bread, so Bread's frequency is the one shared.
  v.comboFoodQuests.index = 0;  // Bread
  wizard_.rbPropBaseFreqClick();
  // Columns 40 and 41 are Jam's proportion and size columns. The prompt may either share them or
  // insert columns, and the script picks Insert.
  v.ebAddFoodPropCol.text = "40";
  v.comboAddFoodDefaultProp.index = 2;
  v.cbSizePart.checked = true;
  wizard_.cbSizePartClick();
  v.ebSizeColumn.text = "41";
  prompt_.choices = {opInsertChoice::Insert};
  Next();
  ASSERT_EQ(1u, prompt_.asked.size());
  // The prompt names the variable that uses the columns, and what for.
  EXPECT_EQ("The proportion and serving size columns are being used by 1 or more variables.  The variable you are "
            "currently defining may share that space or you may insert columns.\n\n"
            "It is being used as:\n\n   Shared Prop  (Jam)\n   Size Column  (Jam)\n\n",
            prompt_.asked[0].message);
  EXPECT_EQ(1, prompt_.asked[0].uses);
  // Inserting two columns at 40 moves every later column by two. This includes the section being
  // edited, whose skip column goes from 60 to 62, while Jam's proportion column goes from 40 to
  // 42.
  EXPECT_EQ(62, Section().GetInt("Yes/No Column", 0));
  EXPECT_EQ(40, Section().GetInt("Shared Prop Column", 0));
  EXPECT_EQ(41, Section().GetInt("Size Column", 0));
  EXPECT_EQ(42, Scratch().FindFirstSection("Description", "Jam")->GetInt("Shared Prop Column", 0));
  // After the insertion the wizard records page 5 as the highest page reached.
  EXPECT_EQ(5, wizard_.State().highestPage);
  v.lbOneFoodName = "012 Nuts";
  ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Boxes());
  ExpectSound();
}

// ------------------------------------------------------------------------------------ description page

TEST_F(FoodQuestChecks, TheNameIsTrimmedAndMustBeUniqueAndNoEmptyField) {
  // The blank name and the reserved prefix in another case are refused. "  BREAD " is trimmed and
  // accepted for the question being edited, although it differs from Bread only in case.
  struct Case {
    const char* name;
    Lines boxes;
  } const cases[] = {
      {"   ", {"[Error:  Name Not Specified] Please enter a descriptive name for this food question."}},
      {"Cheese", {"[Error:  question name must be unique] A question of that name already exists.  Please enter a "
                  "unique name."}},
      {"empty field4",
       {"[Error] \"Empty Field\" is a reserved name in the Quenda system.  Please use a different name for this "
        "field."}},
      {"  BREAD ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Edit restarts the wizard on Bread in each pass, so a refused name in one pass does not carry
    // into the next.
    Edit("Bread");
    Next();
    wizard_.Values().ebName.text = c.name;
    Next();
    EXPECT_EQ(c.boxes, Boxes());
    // A refused page stays on page 2; an accepted one moves to page 3.
    EXPECT_EQ(c.boxes.empty() ? 3 : 2, Page());
  }
  // The last case leaves its trimmed text in the name box.
  EXPECT_EQ("BREAD", wizard_.Values().ebName.text);
}

TEST_F(FoodQuestChecks, AMovedSkipColumnLeavesItsOldColumnToAnEmptyField) {
  Edit("Bread");
  Next();
  // Bread's skip column moves from 6 to 8. Column 8 is claimed from the run 7-11, which splits
  // into 7-7 and 9-11.
  wizard_.Values().ebSkipColumn.text = "8";
  Next();
  // The freed column 6 becomes an Empty Field next to the free column 5, so it appears in the run
  // 5-6.
  EXPECT_EQ((Lines{"[Warning] Column 6 is no longer being used.  This column will be assigned to an Empty Field."}),
            Boxes());
  EXPECT_EQ(8, Section().GetInt("Yes/No Column", 0));
  EXPECT_EQ((Lines{"5-6", "7-7", "9-11", "15-19", "22-24", "26-32", "37-37", "39-39", "58-60", "68-70"}),
            EmptyFields());
}

TEST_F(FoodQuestChecks, DroppingTheSkipQuestionAsksAboutItsColumn) {
  // The study is reopened for each answer. Cancel keeps the description page; No goes on and keeps
  // column 6 in the dictionary as an Empty Field.
  for (orvAnswer answer : {orvAnswer::Cancel, orvAnswer::No}) {
    OpenText(Study(kSections, 70));
    Edit("Bread");
    Next();
    wizard_.Values().cbSkipQuest.checked = false;
    wizard_.cbSkipQuestClick();
    services_.answers = {answer};
    Next();
    EXPECT_EQ(Lines{Text(GiveBack(6, 6, answer))}, Boxes());
    EXPECT_EQ(answer == orvAnswer::Cancel ? 2 : 3, Page());
  }
  // These checks after the loop see the state left by the last pass, the No answer.
  EXPECT_EQ(0, Section().GetInt("Yes/No Column", -1));
  EXPECT_EQ((Lines{"5-6", "7-11", "15-19", "22-24", "26-32", "37-37", "39-39", "58-60", "68-70"}), EmptyFields());
}

// ------------------------------------------------------------------------------- every refused page

TEST_F(FoodQuestChecks, EveryRefusedPageSaysWhyAndStays) {
  using Change = std::function<void(TFoodQuestValues&)>;
  // Each case opens one page, changes one value, presses Next, and expects exactly one message and
  // the same page.
  struct Case {
    const char* variable;  // null: a new Food Frequency question named Coffee
    int pages;             // Next presses before the change
    Change change;
    std::string box;
  } const cases[] = {
      {"Bread", 1, [](TFoodQuestValues& v) { v.ebSkipColumn.text = ""; },
       "[Error:  Skip Column Not Specified] Please specify the column of the skip pattern question."},
      {"Bread", 1, [](TFoodQuestValues& v) { v.ebSkipColumn.text = "22"; },
       "[Error in Data Columns] The column for the skip pattern question is greater than the frequency column for "
       "this question.  The skip pattern question must appear before the frequency question on the questionnaire."},
      {nullptr, 3, [](TFoodQuestValues& v) { v.ebFreqColumn.text = ""; },
       "[Error:  Frequency Column Not Specified] Please specify the frequency column for this question."},
      {nullptr, 3, [](TFoodQuestValues& v) { v.ebFreqColumn.text = "30"; v.ebFreqLength.text = ""; },
       "[Error:  Field Length] Please specify the length of the frequency field for this question."},
      // Only 1 and 2 columns are counted by the analysis: a length pasted past the key filter is refused.
      {nullptr, 3,
       [](TFoodQuestValues& v) { v.ebFreqColumn.text = "30"; v.ebFreqLength.text = "3"; v.comboFreqFormat.index = 0; },
       "[Error:  Field Length] Please specify the length of the frequency field for this question."},
      {"Tea", 3, [](TFoodQuestValues& v) { v.ebFreqLength.text = "3"; },
       "[Error:  Field Length] Please specify the length of the frequency field for this question."},
      {"Cereals", 3, [](TFoodQuestValues& v) { v.ebFreqLength.text = "12"; },
       "[Error:  Field Length] Please specify the length of the frequency field for this question."},
      {nullptr, 3, [](TFoodQuestValues& v) { v.ebFreqColumn.text = "30"; },
       "[Error] Please select the frequency format."},
      {nullptr, 3,
       [](TFoodQuestValues& v) { v.ebFreqColumn.text = "30"; v.comboFreqFormat.index = 0; v.comboSeason.index = -1; },
       "[Error] Please select the season."},
      {nullptr, 3,
       [](TFoodQuestValues& v) { v.ebFreqColumn.text = "30"; v.comboFreqFormat.index = 0; v.ebSizeColumn.text = ""; },
       "[Error:  Size Column Not Specified] Please specify the serving size column or un-check the box indicating "
       "that a serving size question is included with this variable."},
      {nullptr, 3,
       [](TFoodQuestValues& v) { v.ebFreqColumn.text = "30"; v.comboFreqFormat.index = 0; v.ebSizeColumn.text = "30"; },
       "[Error] The serving size column cannot be the same as the frequency column."},
      {nullptr, 3,
       [](TFoodQuestValues& v) {
         // A frequency of two columns, 30-31, with its size at 31 collides with the second
         // frequency column, not the first.
         v.ebFreqColumn.text = "30";
         v.ebFreqLength.text = "2";
         v.comboFreqFormat.index = 0;
         v.ebSizeColumn.text = "31";
       },
       "[Error] The size column cannot be the same as the 2nd frequency column."},
      {"Fish", 5, [](TFoodQuestValues& v) { v.lbPropAlg = 2; },
       ""},  // to the soda page: its checks below
      {"Soda", 5, [](TFoodQuestValues& v) { v.ebSodaCol[1].text = ""; },
       "[Error:  Columns not defined for 2 proportion questions.] You must set the column locations for at least two "
       "proportion questions.  If this Food Question does not use the \"Soda Proportion Algorithm\" use the BACK "
       "button and choose the correct type of proportions."},
      {"Soda", 5, [](TFoodQuestValues& v) { v.ebSodaCol[2].text = "59"; },
       "[Error] The three proportion columns must be in consecutive order."},
      {"Soda", 5, [](TFoodQuestValues& v) { v.comboSodaDefault[1].index = -1; },
       "[Error: Default Proportions Not Selected] Please select a default proportion for the 2 proportion "
       "questions."},
      {"Soda", 5, [](TFoodQuestValues& v) { v.ebSodaText[0].text = ""; },
       "[Error: Default Proportions Not Selected] Please enter text describing what is asked for the 2 proportion "
       "questions.  This text goes under the \"How often was it\" heading."},
      {"Soda", 5, [](TFoodQuestValues& v) { v.ebSodaAlt[1].text = ""; },
       "[Error: Default Proportions Not Selected] Please enter text describing the opposite of what is asked in "
       "the proportion questions.  This is required for every proportion question for which you specified a "
       "column."},
      {"Cereals", 4, [](TFoodQuestValues& v) { v.rbListSetSize.checked = false; },
       "[Error:  Serving Size Information Not Specified] Please select the method for assigning portion size."},
      {"Cereals", 4, [](TFoodQuestValues& v) { v.comboListSetSize.index = -1; },
       "[Error:  Serving Size Information Not Specified] Please select a database portion size set."},
      {"Cereals", 4, [](TFoodQuestValues& v) { v.ebFoodListLength.text = ""; },
       "[Error:  Number of Choices Not Specified] Please enter the number of choices in the list."},
      {"Snacks", 1, [](TFoodQuestValues& v) { v.ebOpenLength.text = ""; },
       "[Error:  Number of Choices Not Specified] Please specify the number of choices for this question."},
      {"Snacks", 1, [](TFoodQuestValues& v) { v.cbOpenServingSize.index = -1; },
       "[Error:  Serving size not selected] Please select the serving size data."},
      {"Snacks", 1, [](TFoodQuestValues& v) { v.ebOpenFreq.text = ""; },
       "[Error:  frequency is not set] Please set the weekly frequency to be used when analyzing this question."},
      {"Snacks", 1, [](TFoodQuestValues& v) { v.ebOpenFreq.text = "."; },
       "[Error:  frequency is not set] Please set the weekly frequency to be used when analyzing this question."},
      {"Snacks", 1, [](TFoodQuestValues& v) { v.ebOpenFreq.text = "1.5x"; },
       "[Error:  frequency is not set] Please set the weekly frequency to be used when analyzing this question."},
      {"Fruit", 1, [](TFoodQuestValues& v) { v.comboSummaryFreqFormat.index = -1; },
       "[Error] Please select the frequency format."},
  };
  // A case with an empty box only walks to a page and checks nothing, so it is skipped.
  for (const Case& c : cases) {
    if (c.box.empty())
      continue;
    SCOPED_TRACE(c.box);
    if (c.variable) {
      Edit(c.variable);
      Next(c.pages);
    } else {
      NewOnFrequencyPage();
    }
    // The page is read before the change, so a refused Next can be shown to leave the wizard where
    // it was.
    const int16_t page = Page();
    c.change(wizard_.Values());
    Next();
    EXPECT_EQ(Lines{c.box}, Boxes());
    EXPECT_EQ(page, Page());
  }
}

TEST_F(FoodQuestChecks, TheListColumnsOfANewListMustBeClearOfTheSkipAndFrequencyColumns) {
  // Each pass builds a new list question with skip column 7 and frequency 29-30, then gives the
  // list columns.
  struct Case {
    const char* first;
    const char* length;
    std::string box;
  } const cases[] = {
      {"", "3", "[Error:  List Column Not Specified] Please specify the list column."},
      {"5", "3",
       "[Error in Data Columns] List column is less than the skip pattern column specified on the previous screen.  "
       "The skip pattern question must appear before the list of foods on the questionnaire.  Please correct the "
       "list column or use the BACK button to correct the previous screen.  If this question uses the frequency "
       "column of another question - go to beginning of Food Question Wizard to correct the Skip Pattern column."},
      {"22", "9",
       "[Error in Data Columns] The food selections are coded in columns 22-30\nThis range includes a column "
       "specified for frequency (columns 29-30)\nPlease correct the settings for the columns used for the food "
       "list."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    // The new question passes its food selection page as a one-food question first; Back returns
    // to that page, where the list kind is chosen.
    NewOnFrequencyPage("7");
    wizard_.pbBackClick();
    wizard_.Values().rgSelectFoods = 3;
    wizard_.rgSelectFoodsClick();
    Next();
    SetFrequency("29", "2", "");
    Next();
    ASSERT_EQ("frameListColumns", Frame()) << testing::PrintToString(Boxes());
    wizard_.Values().ebFoodListColumn.text = c.first;
    wizard_.Values().ebFoodListLength.text = c.length;
    wizard_.Values().comboListSetSize.index = 0;
    // An empty first column, a first column of 5 before skip column 7, and the range 22-30 that
    // covers the frequency columns 29-30 are each refused, and each stays on the list columns
    // page.
    Next();
    EXPECT_EQ(Lines{c.box}, Boxes());
    EXPECT_EQ("frameListColumns", Frame());
  }
}

// ---------------------------------------------------------------------------------- proportion columns

TEST_F(FoodQuestChecks, ProportionColumnsMustBeDistinctAndContiguousAndOnlyNewOnesAreClaimed) {
  // Fish's proportion columns are 52 and 53. Every case gives each row default code 1 and food
  // 005.
  struct Case {
    std::vector<const char*> columns;
    Lines boxes;
  } const cases[] = {
      {{"52", "53", "53"},
       {"[Error:  Column used for more than 1 proportion question] Each proportion question must be defined in a "
        "separate column."}},
      {{"52", "53", "55"},
       {"[Error:  Specified columns are not contiguous] These proportion questions MUST use contiguous column "
        "positions.\n\nPlease add questions for the missing columns or remove the questions that are in "
        "non-sequential columnn positions."}},
      {{"52", "53"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns.size());
    Edit("Fish");
    Next(5);
    ASSERT_EQ("frameStdProp", Frame());
    TFqRows& rows = wizard_.Values().lvStdProps;
    // The rows are cleared and refilled through AddStdProp, so only the columns in the case are
    // given.
    rows.Clear();
    for (const char* column : c.columns)
      wizard_.AddStdProp(static_cast<int16_t>(std::stoi(column)), 1, "005 Eggs fried");
    // Finish returns true only when no message was shown.
    EXPECT_EQ(c.boxes.empty(), wizard_.pbFinishClick());
    EXPECT_EQ(c.boxes, Boxes());
  }
  // The repeated 53, and 55 after a gap, are refused before anything is filed. The accepted pair
  // 52-53 claims no new column, so the only changes are the second row's default code, 2 to 1, and
  // food, 6 to 5. Sorting ignores the order of the Diff.
  EXPECT_EQ(Sorted(Lines{"[Food Question7] Prop Default Code2: 2 -> 1", "[Food Question7] dBase Food2: 6 -> 5"}),
            Sorted(Diff()));
}

TEST_F(FoodQuestChecks, TwoSodaQuestionsWithoutAThirdColumnAreWrittenAsTwo) {
  // Next(6) passes Soda's soda proportion page with only two proportion columns, 56 and 57, and
  // reaches the page of type foods.
  Edit("Soda");
  Next(6);
  EXPECT_EQ("frameTypeFoods", Frame());
  EXPECT_EQ(Lines{}, Boxes());
  // The count stays 2; an unused third row does not make it 3.
  EXPECT_EQ(2, Section().GetInt("Num Prop Questions", 0));
  ASSERT_TRUE(wizard_.pbFinishClick());
  EXPECT_EQ(Lines{}, Diff());
}

// ------------------------------------------------------------------------------------------ list columns

TEST_F(FoodQuestChecks, FewerChoicesOfferTheirColumnsBack) {
  Edit("Snacks");
  Next();
  // Snacks fill 42-46, Length 5. Three choices give back 45-46 in one box.
  wizard_.Values().ebOpenLength.text = "3";
  services_.answers = {orvAnswer::No};
  Next();
  // Answered No, the page moves to 3 and the list of foods is cut to three rows.
  EXPECT_EQ(Lines{Text(GiveBack(45, 46, orvAnswer::No))}, Boxes());
  EXPECT_EQ(3, Page());
  EXPECT_EQ(3, wizard_.Values().lvOpenFoods.Count());

  Edit("Cereals");
  Next(4);
  // Cereals list 48-50, Length 3. Two choices give back 50, and Yes deletes it.
  wizard_.Values().ebFoodListLength.text = "2";
  services_.answers = {orvAnswer::Yes};
  Next();
  EXPECT_EQ(Lines{Text(GiveBack(50, 50, orvAnswer::Yes))}, Boxes());
  // The third choice and its key leave both the page and the section, and the 70-column line
  // becomes 69 long.
  EXPECT_EQ((Lines{"1. Bran", "2. Oats"}), wizard_.Values().listChoices.items);
  EXPECT_LT(Section().FindKey("Text3"), 0);
  EXPECT_EQ(69, Scratch().GetSection("[Line Format]")->GetInt("Length", 0));
}

TEST_F(FoodQuestChecks, AChoiceLeavingTheOnlyUseOfASizeColumnFreesItAndTheNumbersClose) {
  // Fats give its three choices the size columns 65, 66 and 67 as List Size 1, 2 and 3.
  Edit("Fats");
  Next(5);
  ASSERT_EQ("frameListProperties", Frame());
  TFoodQuestValues& v = wizard_.Values();
  wizard_.LoadChoiceProperties(2);
  // The second choice, index 1, is made current and is the only one selected, so the size column
  // box shows its 66.
  wizard_.State().currentChoice = 1;
  v.listChoices.SelectOnly(1);
  EXPECT_EQ("66", v.ebChoiceSizeCol.text);
  // Moving the second choice to 67 leaves 66 used by no choice, so 66 is freed.
  v.ebChoiceSizeCol.text = "67";
  ASSERT_TRUE(wizard_.UpdateChoiceProperties(2));
  EXPECT_EQ((Lines{"[Notice] Column 66 is no longer being used.  This column will be assigned to an Empty Field."}),
            Boxes());
  // The remaining columns are numbered again without a gap. Column 65 stays Size Column1, 67
  // becomes Size Column2, and Size Column3 goes, so choices 2 and 3 both point at size 2.
  EXPECT_EQ(65, Section().GetInt("Size Column1", 0));
  EXPECT_EQ(67, Section().GetInt("Size Column2", 0));
  EXPECT_LT(Section().FindKey("Size Column3"), 0);
  EXPECT_EQ(1, Section().GetInt("List Size1", 0));
  EXPECT_EQ(2, Section().GetInt("List Size2", 0));
  EXPECT_EQ(2, Section().GetInt("List Size3", 0));
  // Column 66 becomes its own Empty Field. It does not join 68-70, because 67 is still in use.
  EXPECT_EQ((Lines{"5-5", "7-11", "15-19", "22-24", "26-32", "37-37", "39-39", "58-60", "66-66", "68-70"}),
            EmptyFields());
}

// ------------------------------------------------------------------------------------------ Finish checks

TEST_F(FoodQuestChecks, FinishRefusesWhatIsMissingAndKeepsWhatItDeletedBefore) {
  Edit("Tea");
  // Next(4) from Edit reaches Tea's one-food page.
  Next(4);
  wizard_.Values().lbOneFoodName = "";
  // An empty food is refused. Number dBase Foods has already been removed from the working section
  // and is not put back by the refusal.
  EXPECT_FALSE(wizard_.pbFinishClick());
  EXPECT_EQ((Lines{"[No Database Food Selected] Please select a database food item."}), Boxes());
  EXPECT_LT(Section().FindKey("Number dBase Foods"), 0);
  wizard_.Values().lbOneFoodName = "012 Nuts";
  ASSERT_TRUE(wizard_.pbFinishClick());
  // With a food chosen again, Finish files only the changed food, 10 to 12; the removed count
  // returns as it was.
  EXPECT_EQ((Lines{"[Food Question3] dBase Food1: 10 -> 12"}), Diff());

  using Change = std::function<void(TFoodQuestEdit&)>;
  struct Case {
    const char* variable;
    int pages;
    Change change;
    std::string box;
  } const cases[] = {
      {"Fish", 5, [](TFoodQuestEdit& w) { w.Values().lvStdProps.Clear(); },
       "[Error] Please define the proportion questions."},
      {"Fish", 5,
       [](TFoodQuestEdit& w) {
         w.Values().lvStdProps.rows.pop_back();
         w.Values().rbAddToOther.checked = false;
         w.Values().rbAdjustTo1.checked = true;
       },
       "[Error] \"Assign remainder to another food\" option is required when there is only one proportion question."},
      {"Fish", 5, [](TFoodQuestEdit& w) { w.Values().rbAddToOther.checked = false; },
       "[Error] Select method of adjusting when the sum of the proportions < 1.0"},
      {"Fish", 5, [](TFoodQuestEdit& w) { w.Values().lbOtherFood = " "; },
       "[Error] Please select food for \"assign remainder to food\" adjustment option."},
      {"Soda", 6, [](TFoodQuestEdit& w) { w.Values().lvTypeFoods.rows[2].subItems[0] = ""; },
       "[Error] Please specify the database food items for this question."},
      {"Cereals", 5, [](TFoodQuestEdit& w) { w.Values().listChoices.Add("4. Unnamed Choice"); },
       "[Error] Define all choices in list."},
      {"Cereals", 5, [](TFoodQuestEdit& w) { w.Section().SetBool("Is Default2", false); },
       "[Error] At least one choice must be marked as a Default."},
      {"Cereals", 5, [](TFoodQuestEdit& w) { w.Values().listChoiceFoods.Clear(); },
       "[Error!] Please specify the foods associated with the current selection."},
      {"Fats", 5, [](TFoodQuestEdit& w) { w.Values().ebChoiceSizeCol.text = ""; },
       "[Error:  Size Column Not Specified] Please specify the serving size column."},
      {"Fats", 5, [](TFoodQuestEdit& w) { w.Section().RemoveLine("List Size3"); },
       "[Error] Serving size column for choice 3 is not specified."},
      {"Fruit", 2, [](TFoodQuestEdit& w) { w.Values().listSummaryFoods.Clear(); },
       "[Error] You must specify at least one food in the food group for this summary question."},
      {"Fruit", 2, [](TFoodQuestEdit& w) { w.Values().lbGroupOther = ""; },
       "[Error] \"Assign the difference to this food\" is selected as the upward adjustment.  Please specify the "
       "food to be used."},
      {"Snacks", 2, [](TFoodQuestEdit& w) { w.Values().lvOpenFoods.rows.pop_back(); },
       "[Error - Not enough foods] You have fewer foods in this list than was specified on the previous screen.  "
       "Please add more foods or go back and change the number of foods in the list."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    Edit(c.variable);
    Next(c.pages);
    // The Finish button must be enabled on the page reached, so each refusal below comes from the
    // checks rather than from a disabled button.
    ASSERT_TRUE(wizard_.State().pbFinish);
    c.change(wizard_);
    // OK answers any box the refused Finish shows.
    services_.answers = {orvAnswer::OK};
    EXPECT_FALSE(wizard_.pbFinishClick());
    EXPECT_EQ(Lines{c.box}, Boxes());
  }
}

// A choice added to the list is named before another is shown; one the list came with needs no name.
TEST_F(FoodQuestChecks, AnUnnamedChoiceIsSelectedAgainBeforeItsMessage) {
  Edit("Cereals");
  Next(5);
  TFoodQuestValues& v = wizard_.Values();
  // The fourth choice is added unnamed, and the selection is then moved to the third.
  v.listChoices.Add("4. Unnamed Choice");
  v.listChoices.SelectOnly(2);
  // The check puts the selection back on the unnamed choice, index 3, before its message, so the
  // person sees which choice needs a name.
  EXPECT_FALSE(wizard_.CheckListProperties(3));
  EXPECT_EQ((Lines{"[Error:  Current Selection is Not Defined] Please use the Rename button to provide descriptive "
                   "text for this selection."}),
            Boxes());
  EXPECT_EQ(3, v.listChoices.itemIndex);
  v.listChoiceFoods.Clear();
  // With its foods cleared too, the message changes and counts the choice from one, as item4.
  EXPECT_FALSE(wizard_.CheckListProperties(3));
  EXPECT_EQ((Lines{"[Error:  Current Selection is Not Defined] You must define the properties of item4 before another "
                   "item can be selected."}),
            Boxes());
  // The first choice came with the list, so giving it the placeholder name is not refused as
  // unnamed; only its missing foods are.
  v.listChoices.items[0] = "1. Unnamed Choice";
  EXPECT_FALSE(wizard_.CheckListProperties(0));
  EXPECT_EQ((Lines{"[Error!] Please specify the foods associated with the current selection."}), Boxes());
}

// Changed defaults are confirmed; defaults as the list came are not asked about again.
TEST_F(FoodQuestChecks, TheDefaultsOfAListAreConfirmedAndCancelKeepsTheWizardOpen) {
  Edit("Cereals");
  Next(5);
  // Oats is the list's only default. Ticking the box also marks the current choice, Bran, which
  // changes the defaults and so asks for confirmation.
  wizard_.Values().cbDefaultChoice.checked = true;
  services_.answers = {orvAnswer::Cancel};
  // Cancel keeps the wizard open, and Finish returns false.
  EXPECT_FALSE(wizard_.pbFinishClick());
  EXPECT_EQ((Lines{"[Confirm:] If the respondent does not select any choices in the list, the choices used by default "
                   "are:\n\n  Bran\n  Oats\n"}),
            Boxes());
  // The confirmation is shown again on the second Finish and is accepted; Boxes() returns only
  // that one new box.
  EXPECT_TRUE(wizard_.pbFinishClick());
  EXPECT_EQ(1u, Boxes().size());
  // The only change filed is Bran's new default.
  EXPECT_EQ((Lines{"[Food List Question1] added Is Default1=true"}), Diff());

  // Unchanged, the defaults are not asked about.
  Edit("Cereals");
  Next(5);
  EXPECT_TRUE(wizard_.pbFinishClick());
  EXPECT_EQ(Lines{}, Boxes());
  EXPECT_EQ(Lines{}, Diff());
}

TEST_F(FoodQuestChecks, AGroupsOtherFoodOutsideTheGroupIsOfferedAndFinishIsPressedAgain) {
  Edit("Fruit");
  Next(2);
  TFoodQuestValues& v = wizard_.Values();
  // Food 12 is not in Fruit's list of 3-5 and 9. OK adds it to the group, but that Finish is still
  // refused, so it is pressed again.
  v.lbGroupOther = "012 Nuts";
  services_.answers = {orvAnswer::OK};
  EXPECT_FALSE(wizard_.pbFinishClick());
  EXPECT_EQ((Lines{"[Warning] Food:  012 Nuts\nThis food is used for the adjustment and must be included in the food "
                   "group.  Add this food to the group?"}),
            Boxes());
  EXPECT_EQ("012 Nuts", v.listSummaryFoods.items.back());
  ASSERT_TRUE(wizard_.pbFinishClick());
  // The food id is appended to the list after the run, as "3-5,9,12", and the group's other food
  // changes from 9 to 12.
  EXPECT_EQ((Lines{"[Food Group1] Other Food Id: 9 -> 12", "[Food Group1] List1: 3-5,9 -> 3-5,9,12"}), Diff());
}

// The analysis refuses a dictionary in which a food is in two adjusting groups, so the wizard does not file
// one: an adjusting group that shares foods with Fruit (3-5 and 9, adjusting) is refused with Fruit's name and
// the shared foods; a group without Adjust, or with other foods, is filed and the analysis loads it.
TEST_F(FoodQuestChecks, AnAdjustingGroupSharingFoodsWithAnotherIsRefusedAsTheAnalysisWould) {
  // The study is reopened with an extra section so that the filed scratch copy can be loaded by
  // the analysis.
  OpenText(Study(kSections + AnalysedAge(68), 70));
  struct Case {
    bool adjust;
    Lines foods;
    std::string box;  // empty: filed
  } const cases[] = {
      {true, {"004 Rye bread", "010 Green tea", "009 Apple"},
       "[Error:  Foods in two adjusted food groups] The frequencies of this food group are adjusted, and these of "
       "its foods are also in the food group \"Fruit\", whose frequencies are adjusted too:\n\n  004 Rye bread\n"
       "  009 Apple\n\nA food can be adjusted by one food group only.  Remove these foods from one of the two "
       "groups, or do not adjust one of them."},
      {false, {"004 Rye bread", "010 Green tea"}, ""},
      {true, {"010 Green tea", "011 Crisps"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    AddNew();
    TFoodQuestValues& v = wizard_.Values();
    v.listQuestType = fkSummary;
    wizard_.listQuestTypeClick();
    Next();
    v.ebName.text = "Drinks and snacks";
    // Column 58 lies in the Empty Field 58-60.
    v.ebSummaryFreqColumn.text = "58";
    v.comboSummaryFreqFormat.index = 0;
    Next();
    ASSERT_EQ("frameSummaryFoods", Frame()) << testing::PrintToString(Boxes());
    for (const std::string& food : c.foods)
      v.listSummaryFoods.Add(food);
    v.cbAdjustGroup.checked = c.adjust;
    wizard_.cbAdjustGroupClick();
    v.rbGroupIncreaseAll.checked = true;
    EXPECT_EQ(c.box.empty(), wizard_.pbFinishClick());
    EXPECT_EQ(c.box.empty() ? Lines{} : Lines{c.box}, Boxes());
    if (!c.box.empty()) {
      EXPECT_EQ("frameSummaryFoods", Frame());
      // A refused group leaves no section of that name in the scratch copy.
      EXPECT_EQ(nullptr, Scratch().FindFirstSection("Description", "Drinks and snacks"));
      continue;
    }
    SaveScratch();
    const std::unique_ptr<TDictionary> analysis = LoadAnalysis();
    ASSERT_NE(nullptr, analysis);
    // The new group loads as the second food group, index 1, after Fruit. Its Adjust flag is the
    // one the case set.
    ASSERT_EQ(2, analysis->GetNumFoodGroups());
    EXPECT_EQ(c.adjust, analysis->GetFoodGroup(1).IsAdjust());
  }
  // Fruit itself, edited, is not compared with its own foods.
  Edit("Fruit");
  Next(2);
  EXPECT_TRUE(wizard_.pbFinishClick());
  EXPECT_EQ(Lines{}, Boxes());
}

TEST_F(FoodQuestChecks, AYearRoundSeasonOfZeroIsKept) {
  // Season Format is set to 0 in qdd() before Edit opens Tea. An empty Diff after Finish shows
  // that the wizard wrote 0 back rather than replacing it.
  qdd().FindFirstSection("Description", "Tea")->SetInt("Season Format", 0);
  Edit("Tea");
  Next(4);
  EXPECT_EQ(Lines{}, Boxes());
  ASSERT_TRUE(wizard_.pbFinishClick());
  EXPECT_EQ(Lines{}, Diff());
}

// ------------------------------------------------------------------------------------------- key filters

TEST(FoodQuestKeys, EachFieldTakesOnlyItsCharacters) {
  // The filters need no study, so this is a plain test without the fixture. text and selected are
  // used only by the float filter.
  struct Case {
    const char* field;
    char key;
    const char* text;
    const char* selected;
    bool kept;
  } const cases[] = {
      {"int", '7', "", "", true},      {"int", '\b', "1", "", true},    {"int", 'a', "", "", false},
      {"int", '.', "", "", false},     {"int", '-', "", "", false},     {"float", '5', "1", "", true},
      {"float", '.', "1", "", true},   {"float", '.', "1.5", "", false}, {"float", '.', "1.5", ".5", true},
      {"float", '-', "", "", false},   {"float", '\b', "1.", "", true}, {"length", '1', "", "", true},
      {"length", '2', "", "", true},   {"length", '3', "", "", false},  {"length", '0', "", "", false},
      {"length", '\b', "2", "", true},
  };
  for (const Case& c : cases) {
    // The filters change the key they are given, so a copy is passed and compared with the case's
    // key afterwards.
    char key = c.key;
    if (std::string(c.field) == "int")
      opValidIntKey(key);
    else if (std::string(c.field) == "float")
      opValidFloatKey(key, c.text, c.selected);
    else
      opFreqLengthKey(key);
    EXPECT_EQ(c.kept, key == c.key) << c.field << " " << int(c.key) << " " << c.text;
    if (!c.kept) {
      // A refused key is set to 0 rather than left as it was.
      EXPECT_EQ(0, key);
    }
  }
}

}  // namespace
