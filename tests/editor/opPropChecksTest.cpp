// The proportion-question dialogs and the list-choice dialogs without a window: every check of their OK
// with its box, whether anything changed, the split dialog's foods, and the foods a choice of a Food List
// Question stands for.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ColumnEditSupport.h"
#include "FoodListsStudy.h"
#include "FoodQuestSupport.h"
#include "ZdException.h"
#include "ZdIniFile.h"
#include "opEditListEdit.h"
#include "opPropChecks.h"
#include "opUtil.h"
#include "opVerify.h"
#include "orvUtil.h"

namespace {

using namespace foodquest;

// Each duplicate-column box in these tests is this title prefix followed by a body that names the
// column it clashes with; a box reads as its bracketed title, then its text.
const char kDuplicate[] = "[Error:  Duplicate Definition for this Column] ";
const char kColumn[] = "[Error] Please specify the column location for this proportion question.";
const char kDefault[] = "[Error] Please specify the default code to be used if this proportion question is skipped.";

// Fixture for the dialogs without a window: SetUp opens the lists study and builds fresh_, a food
// question still being defined, whose columns the dialogs' column checks compare against.
class PropDialogs : public FoodQuestTest {
protected:
  void SetUp() override {
    FoodQuestTest::SetUp();
    // The study text is opened first, because qdd() is read by map_ and by the sections the tests
    // look up.
    OpenText(Study(kListsStudy, 72));
    // A food question still being defined: skip 5, frequency 44-45, size 46, one proportion question in 47.
    fresh_.SetName("New Section");
    // A frequency length of 2 makes column 45 the frequency's second column, which is why the
    // cases below refuse 45 as well as 44.
    for (const auto& [key, value] : {std::pair<const char*, int>{"Yes/No Column", 5},
                                     {"Frequency Column", 44},
                                     {"Frequency Length", 2},
                                     {"Size Column", 46},
                                     {"Num Prop Questions", 1},
                                     {"Prop Column1", 47}})
      fresh_.SetInt(key, value);
    // map_ is loaded from the study's dictionary, not from fresh_; tests on an existing question
    // reload it from their scratch copy.
    map_.LoadFromFile(&qdd());
  }
  // The defaults stand for a new proportion question: no food, no alternate, no default chosen
  // (-1) and no column; an existing question passes its stored values instead.
  std::unique_ptr<TPropDialogEdit> Dialog(opPropDialog kind, ZdIniSection& section, const char* food = "",
                                          const char* alternate = "", int16_t defaultIndex = -1,
                                          const char* column = "") {
    return std::make_unique<TPropDialogEdit>(kind, &section, &map_, food, alternate, defaultIndex, column);
  }

  // Food question section handed to dialogs of new questions; tests copy or use it, and each test
  // starts from the SetUp values.
  ZdIniSection fresh_;
  // Map of the columns in use that the dialogs receive with the section.
  TVerify map_;
  // Scripted answers to the prompt about inserting a column; empty unless a test sets its choices.
  ScriptedInsertPrompt prompt_;
  // Declared after prompt_, so it is constructed after the prompt it takes and destroyed before
  // it.
  opInsertPromptScope promptScope_{prompt_};
};

// Each case fills a dialog's values directly and presses OK; a refused case must show exactly its
// one box and keep the dialog open.
TEST_F(PropDialogs, EachDialogRefusesWhatItsChecksRefuseWithTheirBoxes) {
  // Box of a proportion column equal to the skip column (5) in the standard and type dialogs.
  const std::string skip = std::string(kDuplicate) +
                           "This column is the same as the column specified for the skip pattern question on a "
                           "previous screen.  Either enter a new column for this proportion, or go BACK to the "
                           "previous screens in the Food Question Wizard to correct the skip pattern question. ";
  // Template of the split dialog's duplicate boxes; %1 is what the column clashes with and %2 what
  // the wizard's earlier screen should correct.
  const std::string splitDuplicate = std::string(kDuplicate) +
                                     "This column is the same as the column specified for the %1 on a previous "
                                     "screen.  Either enter a new column for this proportion, or go BACK to the "
                                     "previous screens in the Food Question Wizard to correct the %2";
  // Replaces the first %1, then the first %2; named("serving size", "serving size column") gives
  // the box for column 46.
  auto named = [&](const char* first, const char* second) {
    std::string text = splitDuplicate;
    text.replace(text.find("%1"), 2, first);
    text.replace(text.find("%2"), 2, second);
    return text;
  };
  // The standard dialog shows this one text for both frequency columns, 44 and 45, while the split
  // dialog names the second column apart.
  const std::string frequency =
      std::string(kDuplicate) +
      "This column is the same as a column specified for this question's frequency on a previous screen.  Either "
      "enter a new column for this proportion, or go BACK to  the previous screens in the Food Question Wizard to "
      "correct the Frequency Column.";
  const std::string size = std::string(kDuplicate) +
                           "This column is the same as the column specified for serving size on a previous screen.  "
                           "Either enter a new column for this proportion, or go BACK to the previous screens in the "
                           "Food Question Wizard to correct the Serving Size Column.";
  // Column 47 is fresh_'s Prop Column1, so reusing it gives this box in every dialog kind.
  const std::string proportion =
      std::string(kDuplicate) + "This column is the same as a column already specified for one of the proportion "
                                "questions. ";
  // One OK press: the dialog kind, the values typed into it, whether the section already has a
  // split question, and the box expected.
  struct Case {
    const char* label;
    opPropDialog kind;
    const char* column;
    int defaultIndex;
    const char* food;
    // Whether this proportion is the split question itself; the P cases set it false and need a
    // main food.
    bool split;
    // Whether a second food takes a share of the frequency, which then needs the alternate food.
    bool splitter;
    const char* alternate;
    bool hasSplit;  // the food question has its split question already
    std::string box;  // empty: accepted
  } const cases[] = {
      {"split: no column", opPropDialog::Split, "", 0, "", true, false, "", false, kColumn},
      {"split: no default", opPropDialog::Split, "48", -1, "", true, false, "", false, kDefault},
      {"P: no main food", opPropDialog::Split, "48", 1, "", false, false, "", false,
       "[Error] Please specify the main database food item."},
      {"P: splitter without alternate", opPropDialog::Split, "48", 1, "005 Eggs fried", false, true, " ", false,
       "[Error] You have indicated that a 2nd food is assigned a proportion of the frequency based on the Split "
       "Proportion.  Please specify that alternate food item."},
      {"a second SP", opPropDialog::Split, "48", 1, "", true, false, "", true,
       "[Error:  Only one Split Proportion (SP) is allowed] A split proportion question is already defined for "
       "this question.  You must delete the existing split proportion question before you can add a new "
       "definition for SP."},
      {"split: skip", opPropDialog::Split, "5", 1, "", true, false, "", false,
       named("skip pattern question", "skip pattern question")},
      {"split: frequency", opPropDialog::Split, "44", 1, "", true, false, "", false,
       named("frequency question", "frequency question")},
      {"split: 2nd frequency", opPropDialog::Split, "45", 1, "005 Eggs fried", false, false, "", false,
       named("2nd column for frequency", "frequency question")},
      {"split: size", opPropDialog::Split, "46", 1, "", true, false, "", false,
       named("serving size", "serving size column")},
      {"split: another proportion", opPropDialog::Split, "47", 1, "", true, false, "", false, proportion},
      {"split: free", opPropDialog::Split, "48", 1, "005 Eggs fried", false, true, "006 Eggs boiled", false, ""},
      {"standard: no food", opPropDialog::Standard, "48", 1, " ", false, false, "", false,
       "[Error] Please specify the database food item."},
      {"standard: no default", opPropDialog::Standard, "48", -1, "002 Bread", false, false, "", false, kDefault},
      {"standard: no column", opPropDialog::Standard, "", 1, "002 Bread", false, false, "", false, kColumn},
      {"standard: skip", opPropDialog::Standard, "5", 1, "002 Bread", false, false, "", false, skip},
      {"standard: frequency", opPropDialog::Standard, "44", 1, "002 Bread", false, false, "", false, frequency},
      {"standard: 2nd frequency", opPropDialog::Standard, "45", 1, "002 Bread", false, false, "", false, frequency},
      {"standard: size", opPropDialog::Standard, "46", 1, "002 Bread", false, false, "", false, size},
      {"standard: another proportion", opPropDialog::Standard, "47", 1, "002 Bread", false, false, "", false,
       proportion},
      {"standard: free", opPropDialog::Standard, "48", 0, "002 Bread", false, false, "", false, ""},
      {"type: no text", opPropDialog::Type, "48", 1, "  ", false, false, "", false,
       "[Error] Please enter a description of the food associated with this proportion question."},
      {"type: no column", opPropDialog::Type, "", 1, "Skim", false, false, "", false, kColumn},
      {"type: no default", opPropDialog::Type, "48", -1, "Skim", false, false, "", false, kDefault},
      {"type: skip", opPropDialog::Type, "5", 1, "Skim", false, false, "", false, skip},
      {"type: another proportion", opPropDialog::Type, "47", 1, "Skim", false, false, "", false, proportion},
      {"type: free", opPropDialog::Type, "48", 1, "Skim", false, false, "", false, ""},
  };
  // Each case gets its own copy of fresh_, so the "Split Prop" set for one case cannot reach the
  // others.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ZdIniSection section(fresh_);
    // Marks the question as already having its split question, the only thing "a second SP"
    // changes.
    if (c.hasSplit)
      section.SetInt("Split Prop", 1);
    // Built with the new-question defaults; the values below then overwrite what a user would
    // type.
    auto dialog = Dialog(c.kind, section);
    TPropValues& v = dialog->Values();
    v.column = c.column;
    v.defaultIndex = c.defaultIndex;
    v.food = c.food;
    v.split = c.split;
    v.splitter = c.splitter;
    v.alternate = c.alternate;
    // OkClick gives Ok when every check passes and Stay when a box was shown.
    const opPropOk outcome = dialog->OkClick();
    EXPECT_EQ(c.box.empty() ? opPropOk::Ok : opPropOk::Stay, outcome);
    EXPECT_EQ(c.box.empty() ? Lines{} : Lines{c.box}, Boxes());
    // No case here asks to insert a column, so none is inserted even when OK passes.
    EXPECT_FALSE(dialog->ColumnsInserted());
  }
}

// Existing proportion questions of the Fish section reopen with their stored values, and OK
// reports Cancel when nothing but blanks around a text differs.
TEST_F(PropDialogs, AnUnchangedDialogClosesWithCancelAndAnExistingColumnCannotBeEdited) {
  TScratchEdit fish(qdd(), "Fish", true);
  // The map now holds the scratch copy's columns, so Fish's own columns are the ones in use.
  map_.LoadFromFile(&fish.Scratch());
  ZdIniSection& section = *fish.Section();
  struct Case {
    const char* label;
    opPropDialog kind;
    const char* food;
    const char* alternate;
    std::function<void(TPropValues&)> change;
    opPropOk outcome;
  } const cases[] = {
      {"standard unchanged", opPropDialog::Standard, "005 Eggs fried", "", [](TPropValues&) {}, opPropOk::Cancel},
      {"standard, blanks around the food", opPropDialog::Standard, "005 Eggs fried", "",
       [](TPropValues& v) { v.food = "  005 Eggs fried "; }, opPropOk::Cancel},
      {"standard, another default", opPropDialog::Standard, "005 Eggs fried", "",
       [](TPropValues& v) { v.defaultIndex = 2; }, opPropOk::Ok},
      {"standard, another food", opPropDialog::Standard, "005 Eggs fried", "",
       [](TPropValues& v) { v.food = "006 Eggs boiled"; }, opPropOk::Ok},
      {"split unchanged", opPropDialog::Split, "005 Eggs fried", "006 Eggs boiled", [](TPropValues&) {},
       opPropOk::Cancel},
      {"split without its alternate", opPropDialog::Split, "005 Eggs fried", "006 Eggs boiled",
       [](TPropValues& v) { v.splitter = false; v.alternate.clear(); }, opPropOk::Ok},
      {"type, blanks around the text", opPropDialog::Type, "Regular", "",
       [](TPropValues& v) { v.food = "Regular "; }, opPropOk::Cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case opens as an existing question at column 30 with default 1.
    auto dialog = Dialog(c.kind, section, c.food, c.alternate, 1, "30");
    // The column of an existing proportion is shown but cannot be edited.
    EXPECT_FALSE(dialog->Values().columnEnabled);
    EXPECT_EQ("30", dialog->Values().column);
    EXPECT_EQ(1, dialog->Values().defaultIndex);
    // Each change is applied to the values the dialog opened with; "another default" changes only
    // the index from 1 to 2, and that alone gives Ok.
    c.change(dialog->Values());
    EXPECT_EQ(c.outcome, dialog->OkClick());
    // No case shows a box, whether it ends in Ok or Cancel.
    EXPECT_EQ(Lines{}, Boxes());
  }
  // A new question's column is typed.
  EXPECT_TRUE(Dialog(opPropDialog::Standard, section)->Values().columnEnabled);
}

// Column 27 is Fish's own frequency column, so instead of a duplicate box the dialog asks to
// insert a column; the answer decides both the outcome and the insertion.
TEST_F(PropDialogs, AnExistingFoodQuestionLetsTheColumnChecksDecideOnItsOwnColumns) {
  // Its own frequency column: no duplicate box, the column edits offer to insert a column there.
  for (const orvAnswer answer : {orvAnswer::Cancel, orvAnswer::OK}) {
    SCOPED_TRACE(static_cast<int>(answer));
    // Each answer works on its own scratch copy, so the insertion after OK cannot shift the
    // columns seen by the other answer.
    TScratchEdit fish(qdd(), "Fish", true);
    map_.LoadFromFile(&fish.Scratch());
    auto dialog = Dialog(opPropDialog::Standard, *fish.Section());
    dialog->Values().column = "27";
    dialog->Values().defaultIndex = 1;
    dialog->Values().food = "002 Bread";
    services_.answers = {answer};
    // Cancel on the insert box keeps the dialog open (Stay); OK accepts it.
    EXPECT_EQ(answer == orvAnswer::OK ? opPropOk::Ok : opPropOk::Stay, dialog->OkClick());
    const Lines boxes = Boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(0u, boxes[0].find("[Insert 1 column and adjust all variable locations?]")) << boxes[0];
    EXPECT_EQ(answer == orvAnswer::OK, dialog->ColumnsInserted());
    // Inserting one column at 27 moves the frequency column from 27 to 28; Cancel leaves it at 27.
    EXPECT_EQ(answer == orvAnswer::OK ? 28 : 27, fish.Section()->GetInt("Frequency Column", 0));
  }
}

// Inserting at column 20, which belongs to another section, shifts every column of Fish from 20 on
// by one and also moves the section that held column 20.
TEST_F(PropDialogs, AColumnInsertedForTheQuestionMovesTheSectionsOwnColumnsFromItOn) {
  TScratchEdit fish(qdd(), "Fish", true);
  map_.LoadFromFile(&fish.Scratch());
  ZdIniSection& section = *fish.Section();
  auto dialog = Dialog(opPropDialog::Standard, section);
  // Column 27 is set first and then replaced by 20, so only the last column typed is checked.
  dialog->Values().column = "27";
  dialog->Values().defaultIndex = 1;
  dialog->Values().food = "002 Bread";
  // Column 20 is Snacks': inserted.
  dialog->Values().column = "20";
  // Two answers are scripted: OK to the insert box and Insert to the prompt about a column used
  // elsewhere.
  services_.answers = {orvAnswer::OK};
  prompt_.choices = {opInsertChoice::Insert};
  EXPECT_EQ(opPropOk::Ok, dialog->OkClick());
  // The boxes of this insertion are read and dropped; only the columns are checked.
  Boxes();
  EXPECT_TRUE(dialog->ColumnsInserted());
  // Each column moves up by one, e.g. the frequency column from 27 (as the previous test shows) to
  // 28.
  for (const auto& [key, column] : {std::pair<const char*, int>{"Yes/No Column", 27},
                                    {"Frequency Column", 28},
                                    {"Size Column", 30},
                                    {"Prop Column1", 31},
                                    {"Prop Column3", 33}})
    EXPECT_EQ(column, section.GetInt(key, 0)) << key;
  // The list section that held column 20 now starts at 21.
  EXPECT_EQ(21, FindSection(fish.Scratch(), "Open Food List1")->GetInt("Start Column", 0));
}

// EnableFoods recomputes which food controls can be used from the split and splitter choices, and
// empties the foods those choices rule out.
TEST_F(PropDialogs, TheSplitDialogsFoodsFollowItsChoices) {
  // A new question is the split question: no food can be chosen.
  auto fresh = Dialog(opPropDialog::Split, fresh_);
  TPropValues& v = fresh->Values();
  EXPECT_TRUE(v.split);
  EXPECT_FALSE(v.select1Enabled);
  EXPECT_FALSE(v.splitterEnabled);
  EXPECT_FALSE(v.select2Enabled);
  v.split = false;
  fresh->EnableFoods();
  EXPECT_TRUE(v.select1Enabled);
  EXPECT_TRUE(v.splitterEnabled);
  EXPECT_FALSE(v.select2Enabled);
  v.food = "005 Eggs fried";
  v.splitter = true;
  // With the splitter ticked, the alternate food can be chosen.
  fresh->EnableFoods();
  EXPECT_TRUE(v.select2Enabled);
  v.alternate = "006 Eggs boiled";
  // Unticking the splitter empties the alternate food.
  v.splitter = false;
  fresh->EnableFoods();
  EXPECT_EQ("", v.alternate);
  EXPECT_EQ("005 Eggs fried", v.food);
  // The split question again: both foods emptied, the splitter unticked.
  v.splitter = true;
  v.alternate = "006 Eggs boiled";
  // Choosing the split question again clears both foods and the splitter, as the next checks show.
  v.split = true;
  fresh->EnableFoods();
  EXPECT_EQ("", v.food);
  EXPECT_EQ("", v.alternate);
  EXPECT_FALSE(v.splitter);
  // An existing P question without an alternate food opens with the splitter unticked.
  auto existing = Dialog(opPropDialog::Split, fresh_, "007 Egg whites", "  ", 3, "47");
  EXPECT_FALSE(existing->Values().split);
  EXPECT_FALSE(existing->Values().splitter);
  // Nothing was changed, so OK closes with Cancel and shows no box.
  EXPECT_EQ(opPropOk::Cancel, existing->OkClick());
}

// Every dialog kind refuses a null section in its constructor with the same ZdException message.
TEST_F(PropDialogs, ADialogWithoutItsSectionIsRefused) {
  for (opPropDialog kind : {opPropDialog::Standard, opPropDialog::Split, opPropDialog::Type}) {
    try {
      TPropDialogEdit dialog(kind, nullptr, &map_, "", "", -1, "");
      // Reached only if the constructor returns, which fails the test.
      ADD_FAILURE() << "no exception";
    } catch (ZdException& e) {
      EXPECT_STREQ("Unexpected call to default constructor.  Use constructor with arguments.", e.GetErrorMessage());
    }
  }
}

// A name of blanks only is refused with a box; a name with leading blanks passes without one.
TEST_F(PropDialogs, AChoiceNameOfBlanksIsRefusedAndLeadingBlanksAreKept) {
  EXPECT_FALSE(opCheckChoiceName("   "));
  EXPECT_EQ((Lines{"[Error] Please enter a descriptive name for this list choice."}), Boxes());
  EXPECT_TRUE(opCheckChoiceName("  Rye"));
  EXPECT_EQ(Lines{}, Boxes());
}

// ------------------------------------------------------------------------------------ the list-choice dialog

class EditListDialog : public PropDialogs {
protected:
  // Food List Question1 of the study's dictionary, whose choices the list-choice dialogs edit.
  const ZdIniSection& Cereals() { return *FindSection(qdd(), "Food List Question1"); }
  // Opens choice number choice of that question; foodTypes false opens it with food types
  // unavailable.
  std::unique_ptr<TEditListEdit> Open(int16_t choice, bool foodTypes = true) {
    auto dialog = std::make_unique<TEditListEdit>(context_, foodTypes, choice, &Cereals());
    // Stands in for the food search window: it records how it was called and hands out the next
    // entry of chosen_.
    dialog->SetFoodPicker([this](bool multiple, const char* caption, std::string& selection) {
      // A null caption is recorded as "(none)" so the list of picks still shows the call.
      picks_.push_back(std::string(multiple ? "multiple " : "single ") + (caption ? caption : "(none)"));
      // With nothing left to choose, it returns false, as when the search is cancelled.
      if (chosen_.empty())
        return false;
      selection = chosen_.front();
      chosen_.erase(chosen_.begin());
      return true;
    });
    return dialog;
  }
  Lines chosen_;
  Lines picks_;
};

// Choice 4 is a food-type choice: it opens on its type with one row per type name and the food
// stored for each row.
TEST_F(EditListDialog, AChoiceOfAFoodTypeOpensWithItsTypeAndStoredFoods) {
  auto dialog = Open(4);
  TEditListValues& v = dialog->Values();
  EXPECT_EQ((Lines{"Cheese kinds", "Yogurt kinds", "Tea kinds"}), v.comboFoodTypes.items);
  EXPECT_TRUE(v.rbFoodType);
  EXPECT_FALSE(v.rbOneFood);
  EXPECT_EQ(1, v.comboFoodTypes.index);
  EXPECT_EQ((Lines{"Plain | 009 Apple", "Fruit | 010 Green tea"}), Captions(v.lvTypeFoods));
  EXPECT_FALSE(v.pbSelectFoodEnabled);
  EXPECT_TRUE(v.pbSelectTypeFoodEnabled);
  // The stored type index differs from the combo's position: combo index 1 here gives type index
  // 2.
  EXPECT_EQ(2, dialog->GetFoodTypeIndex());
  // The rows' foods are joined with "~" in row order.
  EXPECT_EQ("009 Apple~010 Green tea", dialog->GetFoods());
  EXPECT_TRUE(dialog->CheckForm());
  // Another type with as many foods keeps them; with more, blank rows are added; with fewer, all are cleared.
  struct Step {
    int index;
    Lines rows;
  } const steps[] = {
      {2, {"Black | 009 Apple", "Herbal | 010 Green tea"}},
      {0, {"Regular | 009 Apple", "Low fat | 010 Green tea", "Fat free | "}},
      {1, {"Plain | ", "Fruit | "}},
  };
  for (const Step& s : steps) {
    v.comboFoodTypes.index = s.index;
    dialog->comboFoodTypesClick();
    EXPECT_EQ(s.rows, Captions(v.lvTypeFoods)) << s.index;
  }
  // Blank rows are left after the last step, so the form is refused.
  EXPECT_FALSE(dialog->CheckForm());
  EXPECT_EQ((Lines{"[Error] Select a food for each type listed."}), Boxes());
}

// Picking a type food needs a selected row; after each pick the selection moves to the next row
// and stays on the last.
TEST_F(EditListDialog, TypeFoodsArePickedRowAfterRow) {
  auto dialog = Open(4);
  TEditListValues& v = dialog->Values();
  v.lvTypeFoods.selected = -1;
  dialog->pbSelectTypeFoodClick();
  EXPECT_EQ((Lines{"[Error] Select the food type"}), Boxes());
  v.lvTypeFoods.selected = 0;
  chosen_ = {"012 Nuts", "011 Crisps"};
  dialog->pbSelectTypeFoodClick();
  // The first pick filled row 0 and moved the selection to row 1.
  EXPECT_EQ(1, v.lvTypeFoods.selected);
  dialog->pbSelectTypeFoodClick();
  // Row 1 is the last row, so the selection stays there.
  EXPECT_EQ(1, v.lvTypeFoods.selected);
  // Each pick is a single choice whose caption quotes the type of its row.
  EXPECT_EQ((Lines{"single Select: \"Plain\"", "single Select: \"Fruit\""}), picks_);
  EXPECT_EQ("012 Nuts~011 Crisps", dialog->GetFoods());
}

// Choice 2 stores the one food with Food ID 0, which counts as a food and opens with one-food
// selection.
TEST_F(EditListDialog, AChoiceOfOneFoodAndTheMethodsExcludeEachOther) {
  auto dialog = Open(2);
  TEditListValues& v = dialog->Values();
  // Food ID 0 is a food.
  EXPECT_TRUE(v.rbOneFood);
  EXPECT_EQ("000 No nutrient value", v.lbFoodName);
  EXPECT_TRUE(v.pbSelectFoodEnabled);
  EXPECT_FALSE(v.comboFoodTypes.enabled);
  EXPECT_EQ(0, dialog->GetFoodTypeIndex());
  // The search for one food shows its own caption; Cancel keeps the food.
  dialog->pbSelectFoodClick();
  EXPECT_EQ("000 No nutrient value", v.lbFoodName);
  chosen_ = {"003 Cheddar"};
  dialog->pbSelectFoodClick();
  EXPECT_EQ("003 Cheddar", dialog->GetFoods());
  EXPECT_EQ((Lines{"single Select Database Food", "single Select Database Food"}), picks_);
  // Switching to a food type empties the one food; back again empties the rows' foods.
  v.rbOneFood = false;
  v.rbFoodType = true;
  // EnableControls applies the switched radio buttons and empties the one food.
  dialog->EnableControls();
  EXPECT_EQ("", v.lbFoodName);
  EXPECT_TRUE(v.comboFoodTypes.enabled);
  // No food type is chosen yet, so the form is refused.
  EXPECT_FALSE(dialog->CheckForm());
  EXPECT_EQ((Lines{"[Error] Please select a food type question."}), Boxes());
  v.comboFoodTypes.index = 2;
  dialog->comboFoodTypesClick();
  v.lvTypeFoods.rows[0].subItems = {"001 Milk"};
  v.rbOneFood = true;
  v.rbFoodType = false;
  dialog->EnableControls();
  // Back to one food, the type rows keep their type names but lose their foods.
  EXPECT_EQ((Lines{"Black | ", "Herbal | "}), Captions(v.lvTypeFoods));
  EXPECT_FALSE(dialog->CheckForm());
  EXPECT_EQ((Lines{"[No Database Food Selected] Please select a database food item."}), Boxes());
  v.rbOneFood = false;
  // With neither method ticked, the form asks for a method.
  EXPECT_FALSE(dialog->CheckForm());
  EXPECT_EQ((Lines{"[Error] Please specify the method used to select foods."}), Boxes());
}

// Without food types the combo is empty and only the one-food method can be used.
TEST_F(EditListDialog, WithoutFoodTypesOnlyOneFoodCanBeChosen) {
  auto dialog = Open(1, false);
  TEditListValues& v = dialog->Values();
  EXPECT_TRUE(v.comboFoodTypes.items.empty());
  EXPECT_TRUE(v.rbOneFood);
  EXPECT_EQ("001 Milk", dialog->GetFoods());
  EXPECT_FALSE(v.rbFoodTypeEnabled);
  EXPECT_FALSE(v.comboFoodTypes.enabled);
  EXPECT_FALSE(v.pbSelectTypeFoodEnabled);
  EXPECT_EQ(0, dialog->GetFoodTypeIndex());
}

// Food Type Question3, the type at combo index 2, is given the algorithm "Split"; choosing it
// shows an error box and the rows of the previous type stay unchanged.
TEST_F(EditListDialog, AFoodTypeQuestionThatCannotBeShownIsReportedAndTheRowsStay) {
  FindSection(qdd(), "Food Type Question3")->SetString("Prop Algorithm", "Split");
  auto dialog = Open(4);
  TEditListValues& v = dialog->Values();
  v.comboFoodTypes.index = 2;
  dialog->comboFoodTypesClick();
  const Lines boxes = Boxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(0u, boxes[0].find("[Error in Food Type Question - invalid algorithm] AdjustFoodTypeFoods() of "
                              "TformEditList"))
      << boxes[0];
  EXPECT_EQ((Lines{"Plain | 009 Apple", "Fruit | 010 Green tea"}), Captions(v.lvTypeFoods));
}

}  // namespace
