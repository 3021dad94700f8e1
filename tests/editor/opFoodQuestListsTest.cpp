// The food question wizard's proportion, list, choice, group and open-list pages without a window: rows
// added, edited and deleted through the proportion dialogs (answered here as a person would), the foods of
// food types, soda combinations, single-choice lists, the choices of a Food List Question and the foods of
// a group, on a study whose unused columns are Empty Fields.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ColumnEditSupport.h"
#include "FoodListsStudy.h"
#include "FoodQuestSupport.h"
#include "VariableBoxes.h"
#include "ZdException.h"
#include "ZdIniFile.h"
#include "opEditListEdit.h"
#include "opFoodQuestEdit.h"
#include "opPropChecks.h"
#include "opUtil.h"

namespace {

using namespace foodquest;

// Fixture for the food question wizard's list pages. It opens the lists study and requires it to
// start with no invariant violations and no orphans. It then scripts the two outside dialogs the
// wizard calls: the food picker and the proportion dialog. Each test calls the wizard's click
// handlers directly and reads back the page values, the section being edited, or the edited study.
class FoodQuestLists : public FoodQuestTest {
protected:
  // The base SetUp runs before OpenText. Asserting soundness before any edit means a later
  // ExpectSound failure comes from the wizard, not from the study text.
  void SetUp() override {
    FoodQuestTest::SetUp();
    OpenText(Study(kListsStudy, 72));
    ASSERT_EQ(Lines{}, InvariantViolations(qdd()));
    ASSERT_EQ(Lines{}, Orphans(qdd()));
    // The picker logs each call as "multiple " or "single " plus its caption, or "(default)" when
    // the caption is null. With pickFails_ set it raises the exception whose message the tests
    // find in a box. With chosen_ empty it returns false, as a cancelled search would. Otherwise
    // it takes the front of chosen_, so successive picks use chosen_ in order.
    wizard_.SetFoodPicker([this](bool multiple, const char* caption, std::string& selection) {
      picks_.push_back(std::string(multiple ? "multiple " : "single ") + (caption ? caption : "(default)"));
      if (pickFails_)
        ZdGenerateException("The foods database could not be read.", "TformAddDbFood");
      if (chosen_.empty())
        return false;
      selection = chosen_.front();
      chosen_.erase(chosen_.begin());
      return true;
    });
    // The dialog stub counts each opening. With no answer_ it returns false, as Cancel would.
    // Otherwise answer_ fills the values and the result is whether OkClick accepts them, so the
    // dialog's own checks still run (the second split question is refused there).
    wizard_.SetPropDialog([this](TPropDialogEdit& dialog) {
      ++dialogs_;
      if (!answer_)
        return false;
      answer_(dialog);
      return dialog.OkClick() == opPropOk::Ok;
    });
  }
  // Checks Scratch, the study as the wizard left it, not qdd(). EXPECT is used so both lists are
  // reported even when the first one fails.
  void ExpectSound() {
    EXPECT_EQ(Lines{}, InvariantViolations(Scratch()));
    EXPECT_EQ(Lines{}, Orphans(Scratch()));
  }
  // Edits a variable and goes on to its last page.
  void EditToEnd(const char* description, const char* frame) {
    Edit(description);
    NextToEnd();
    ASSERT_EQ(frame, Frame()) << testing::PrintToString(Boxes());
    ASSERT_EQ(Lines{}, Boxes());
  }
  // The section's lines of the keys given, as "key=value" ("key missing" for none).
  Lines Keys(std::initializer_list<const char*> keys) {
    Lines lines;
    for (const char* key : keys) {
      const ZdIniSection& s = wizard_.Section();
      lines.push_back(s.FindKey(key) < 0 ? std::string(key) + " missing"
                                         : std::string(key) + "=" + s.GetString(key, ""));
    }
    return lines;
  }
  // Reads the edited study. It returns -1 when the section is absent and 0 when the key is absent,
  // through GetInt's default.
  int16_t Column(const char* section, const char* key) {
    const ZdIniSection* s = FindSection(Scratch(), section);
    return s ? static_cast<int16_t>(s->GetInt(key, 0)) : -1;
  }

  // Queue of picker answers, used front first. One entry may hold several foods joined by '~', as
  // a multiple pick returns them.
  std::vector<std::string> chosen_;
  // Log of every picker call, in order, including cancelled and failing ones.
  std::vector<std::string> picks_;
  bool pickFails_ = false;
  int dialogs_ = 0;
  // The scripted answers for the proportion dialog. Left empty, the dialog is cancelled.
  std::function<void(TPropDialogEdit&)> answer_;
  ScriptedInsertPrompt prompt_;
  // Members are built in declaration order, so prompt_ exists before the scope that installs it
  // and outlives it. The scope keeps the scripted insert prompt in force for the whole test.
  opInsertPromptScope promptScope_{prompt_};
};

// ---------------------------------------------------------------------------------- standard proportions

TEST_F(FoodQuestLists, AStandardQuestionAddedThroughItsDialogIsListedByColumnAndWrittenAtOnce) {
  // Rows read "column | proportion | food | default code". The proportion is the code over four:
  // code 1 gives 0.25, code 4 gives 1.
  EditToEnd("Fish", "frameStdProp");
  TFoodQuestValues& v = wizard_.Values();
  EXPECT_EQ((Lines{"30 | 0.25 | 005 Eggs fried | 1", "31 | 0.5 | 006 Eggs boiled | 2", "32 | 0.75 | 007 Egg whites | 3"}),
            Captions(v.lvStdProps));
  // The dialog must open empty, with no default chosen (-1) and its column editable.
  answer_ = [](TPropDialogEdit& d) {
    EXPECT_EQ(opPropDialog::Standard, d.Kind());
    // Opened empty, its column free to type.
    EXPECT_EQ("", d.Values().column);
    EXPECT_TRUE(d.Values().columnEnabled);
    EXPECT_EQ(-1, d.Values().defaultIndex);
    d.Values().column = "8";
    d.Values().defaultIndex = 4;
    d.Values().food = "012 Nuts";
  };
  // The new row is placed by column as a number, not as text, so "8" sorts before "30".
  wizard_.pbAddStdPropClick();
  EXPECT_EQ(Lines{}, Boxes());
  // Ordered by the column as a number: 8 comes before 30.
  EXPECT_EQ((Lines{"8 | 1 | 012 Nuts | 4", "30 | 0.25 | 005 Eggs fried | 1", "31 | 0.5 | 006 Eggs boiled | 2",
                   "32 | 0.75 | 007 Egg whites | 3"}),
            Captions(v.lvStdProps));
  // After the add no row is selected, so Edit and Delete are both off.
  EXPECT_FALSE(v.pbEditStdProp.enabled);
  EXPECT_FALSE(v.pbDeleteStdProp.enabled);
  // The keys are written at once. The new row takes position 1, and the old rows move up one, so
  // the old third row is now Prop Column4=32. "012 Nuts" is stored as food 12. With as many foods
  // as questions the method stays "Standard, Adjusted".
  EXPECT_EQ((Lines{"Num Prop Questions=4", "Prop Algorithm=Standard, Adjusted", "Number dBase Foods=4",
                   "Prop Column1=8", "Prop Default Code1=4", "dBase Food1=12", "Prop Column4=32", "dBase Food4=7"}),
            Keys({"Num Prop Questions", "Prop Algorithm", "Number dBase Foods", "Prop Column1", "Prop Default Code1",
                  "dBase Food1", "Prop Column4", "dBase Food4"}));
  // Proportion columns must be one run: 8 goes back to the Empty Fields, 33 follows 32.
  v.lvStdProps.selected = 0;
  // One scripted answer is consumed by the one give-back question. The single box counted below is
  // that question.
  services_.answers = {orvAnswer::No};
  wizard_.pbDeleteStdPropClick();
  EXPECT_EQ(1u, Boxes().size());
  answer_ = [](TPropDialogEdit& d) {
    d.Values().column = "33";
    d.Values().defaultIndex = 0;
    d.Values().food = "002 Bread";
  };
  wizard_.pbAddStdPropClick();
  EXPECT_EQ(Lines{}, Boxes());
  // The remainder to another food: one food more than questions, "Standard".
  wizard_.rbAddToOtherClick();
  EXPECT_TRUE(v.pbSelectOtherFood.enabled);
  chosen_ = {"011 Crisps"};
  wizard_.pbSelectOtherFoodClick();
  EXPECT_EQ("011 Crisps", v.lbOtherFood);
  // Finishing writes four questions and five foods, the fifth being 11 from "011 Crisps", and the
  // method becomes plain "Standard".
  ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Boxes());
  EXPECT_EQ((Lines{"Num Prop Questions=4", "Prop Algorithm=Standard", "Number dBase Foods=5", "dBase Food5=11"}),
            Keys({"Num Prop Questions", "Prop Algorithm", "Number dBase Foods", "dBase Food5"}));
  // Only the other food went through the picker. The proportion dialogs supplied their foods as
  // text.
  EXPECT_EQ((Lines{"single (default)"}), picks_);
  ExpectSound();
  // Column 8 left the Empty Fields.
  EXPECT_EQ(Lines{}, Orphans(Scratch()));
}

TEST_F(FoodQuestLists, TheFirstStandardQuestionWritesItsCountAndTheRemainderMethod) {
  // Each case sets a remainder method with no rows left, then adds one question. The first add
  // writes the count, the method and the food count: one food for "Adjusted", two for
  // add-to-other.
  struct Case {
    bool addToOther;
    Lines keys;
  } const cases[] = {
      {false, {"Num Prop Questions=1", "Prop Algorithm=Standard, Adjusted", "Number dBase Foods=1"}},
      {true, {"Num Prop Questions=1", "Prop Algorithm=Standard", "Number dBase Foods=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.addToOther);
    EditToEnd("Fish", "frameStdProp");
    TFoodQuestValues& v = wizard_.Values();
    // Down to no question: every column kept as Empty Field space.
    while (v.lvStdProps.Count() > 0) {
      v.lvStdProps.selected = 0;
      services_.answers = {orvAnswer::No};
      wizard_.pbDeleteStdPropClick();
    }
    // Reads off the boxes the deletions showed, so the check after the add sees only that add's
    // boxes.
    Boxes();
    if (c.addToOther)
      wizard_.rbAddToOtherClick();
    else
      wizard_.rbAdjustTo1Click();
    answer_ = [](TPropDialogEdit& d) {
      d.Values().column = "31";
      d.Values().defaultIndex = 0;
      d.Values().food = "002 Bread";
    };
    wizard_.pbAddStdPropClick();
    EXPECT_EQ(Lines{}, Boxes());
    EXPECT_EQ(c.keys, Keys({"Num Prop Questions", "Prop Algorithm", "Number dBase Foods"}));
  }
}

TEST_F(FoodQuestLists, DeletingAStandardQuestionOffersItsColumnAndLowersTheLaterRowsOnYes) {
  // Deleting the question on column 30. Yes lowers every later column by one: the rows become 30
  // and 31, and Eggs' Frequency Column goes from 40 to 39. No keeps the later columns where they
  // are. Cancel leaves the rows as they were.
  struct Case {
    orvAnswer answer;
    Lines rows;
    int eggsFrequency;  // another variable's column after the deleted one
    Lines empty;        // Empty Fields in 26 .. 40
  } const cases[] = {
      {orvAnswer::Yes, {"30 | 0.5 | 006 Eggs boiled | 2", "31 | 0.75 | 007 Egg whites | 3"}, 39, {}},
      {orvAnswer::No, {"31 | 0.5 | 006 Eggs boiled | 2", "32 | 0.75 | 007 Egg whites | 3"}, 40, {"30"}},
      {orvAnswer::Cancel,
       {"30 | 0.25 | 005 Eggs fried | 1", "31 | 0.5 | 006 Eggs boiled | 2", "32 | 0.75 | 007 Egg whites | 3"},
       40,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    EditToEnd("Fish", "frameStdProp");
    TFoodQuestValues& v = wizard_.Values();
    // Kept to show that only Yes resets the highest page to 0. No and Cancel leave it unchanged.
    const int16_t highest = wizard_.State().highestPage;
    v.lvStdProps.selected = 0;
    // Clicking a row enables Edit. The delete then reads the selection set just before.
    wizard_.lvStdPropsClick();
    EXPECT_TRUE(v.pbEditStdProp.enabled);
    // Scripts the give-back question for the range 30..30 with the case's answer, and then checks
    // that it was shown. services_ is replaced afterwards so no leftover script carries into the
    // next case.
    ExpectBoxes(services_, {GiveBack(30, 30, c.answer)});
    wizard_.pbDeleteStdPropClick();
    CheckBoxesShown(services_, {GiveBack(30, 30, c.answer)});
    services_ = orvScriptedWindowServices();
    EXPECT_EQ(c.rows, Captions(v.lvStdProps));
    EXPECT_EQ(c.answer == orvAnswer::Yes ? 0 : highest, wizard_.State().highestPage);
    // A cancelled delete writes nothing, so the key and finish checks apply only to Yes and No.
    if (c.answer == orvAnswer::Cancel)
      continue;
    EXPECT_FALSE(v.pbEditStdProp.enabled);
    EXPECT_TRUE(v.pbDeleteStdProp.enabled);
    EXPECT_EQ((Lines{"Num Prop Questions=2"}), Keys({"Num Prop Questions"}));
    ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Boxes());
    // Food Question2 is Eggs, whose columns come after Fish's. It is read from the edited study
    // after finish.
    EXPECT_EQ(c.eggsFrequency, Column("Food Question2", "Frequency Column"));
    ExpectSound();
  }
}

TEST_F(FoodQuestLists, AQuestionWhoseColumnAnotherVariableUsesIsDeletedWithoutReleasingTheColumn) {
  // Kind of milk's code column becomes Fish's third proportion column, shared.
  FindSection(qdd(), "Food Question5")->SetInt("Prop Column1", 32);
  CreateEmpty(11, 1, &qdd());
  EditToEnd("Fish", "frameStdProp");
  TFoodQuestValues& v = wizard_.Values();
  v.lvStdProps.selected = 2;
  // No give-back question is asked because another variable still uses column 32. The row and its
  // keys go, and the column stays with Kind of milk.
  wizard_.pbDeleteStdPropClick();
  EXPECT_EQ(Lines{}, Boxes());
  EXPECT_EQ((Lines{"30 | 0.25 | 005 Eggs fried | 1", "31 | 0.5 | 006 Eggs boiled | 2"}), Captions(v.lvStdProps));
  EXPECT_EQ((Lines{"Num Prop Questions=2", "Prop Column3 missing", "dBase Food3 missing"}),
            Keys({"Num Prop Questions", "Prop Column3", "dBase Food3"}));
  ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Boxes());
  EXPECT_EQ(32, Column("Food Question5", "Prop Column1"));
  ExpectSound();
}

TEST_F(FoodQuestLists, AColumnInsertedByTheDialogMovesTheSectionsKeysAndTheRowsAreReloaded) {
  EditToEnd("Fish", "frameStdProp");
  TFoodQuestValues& v = wizard_.Values();
  bool inserted = false;
  // The scripted OK answer and the Insert choice make the dialog insert a column at 20 instead of
  // refusing the taken one. The replacement dialog stub below records ColumnsInserted and bypasses
  // the fixture's counter.
  answer_ = [&](TPropDialogEdit& d) {
    d.Values().column = "20";  // Snacks' first column
    d.Values().defaultIndex = 2;
    d.Values().food = "009 Apple";
    services_.answers = {orvAnswer::OK};
    prompt_.choices = {opInsertChoice::Insert};
  };
  wizard_.SetPropDialog([&](TPropDialogEdit& d) {
    answer_(d);
    const bool ok = d.OkClick() == opPropOk::Ok;
    inserted = d.ColumnsInserted();
    return ok;
  });
  wizard_.pbAddStdPropClick();
  Boxes();
  EXPECT_TRUE(inserted);
  // An insertion resets the highest page to 0.
  EXPECT_EQ(0, wizard_.State().highestPage);
  // Every column from 20 up moves up by one. The old rows 30..32 become 31..33, and the section's
  // Yes/No, Frequency and Size columns move too. Snacks' open list now starts at 21. The rows are
  // reloaded with the new row first.
  EXPECT_EQ((Lines{"20 | 0.5 | 009 Apple | 2", "31 | 0.25 | 005 Eggs fried | 1", "32 | 0.5 | 006 Eggs boiled | 2",
                   "33 | 0.75 | 007 Egg whites | 3"}),
            Captions(v.lvStdProps));
  EXPECT_EQ((Lines{"Yes/No Column=27", "Frequency Column=28", "Size Column=30", "Prop Column1=20", "Prop Column2=31",
                   "Prop Column4=33"}),
            Keys({"Yes/No Column", "Frequency Column", "Size Column", "Prop Column1", "Prop Column2", "Prop Column4"}));
  EXPECT_EQ(21, Column("Open Food List1", "Start Column"));
}

// ------------------------------------------------------------------------------------ split proportions

TEST_F(FoodQuestLists, ASplitRowEditedIsStoredAtTheNextUpdateAndASecondSplitQuestionIsRefused) {
  EditToEnd("Eggs", "frameSplitProp");
  TFoodQuestValues& v = wizard_.Values();
  // Split rows read "column | kind | proportion | first food | second food | code". The Split Prop
  // row carries no foods.
  EXPECT_EQ((Lines{"41 | Split Prop (SP) | 0.5 |   |   | 2", "42 | Proportion (P) | 0.25 | 005 Eggs fried | 006 Eggs boiled | 1",
                   "43 | Proportion (P) | 0.75 | 007 Egg whites |  | 3"}),
            Captions(v.lvSplitProps));
  // The second P question's default to "0.75": the row at once, the key at the next update.
  v.lvSplitProps.selected = 1;
  // A P row of a split question has its column fixed and is marked as a splitter. Code 3 shows
  // 0.75 in the row at once, while Prop Default Code2 keeps 1 until the next update.
  answer_ = [](TPropDialogEdit& d) {
    EXPECT_FALSE(d.Values().columnEnabled);
    EXPECT_FALSE(d.Values().split);
    EXPECT_TRUE(d.Values().splitter);
    d.Values().defaultIndex = 3;
  };
  wizard_.pbEditSplitPropClick();
  EXPECT_EQ("42 | Proportion (P) | 0.75 | 005 Eggs fried | 006 Eggs boiled | 3", Captions(v.lvSplitProps)[1]);
  EXPECT_EQ((Lines{"Prop Default Code2=1"}), Keys({"Prop Default Code2"}));
  // Add runs the update first; a second split question is refused by its dialog.
  answer_ = [](TPropDialogEdit& d) {
    EXPECT_TRUE(d.Values().split);
    d.Values().column = "44";
    d.Values().defaultIndex = 0;
  };
  wizard_.pbAddSplitPropClick();
  EXPECT_EQ((Lines{"[Error:  Only one Split Proportion (SP) is allowed] A split proportion question is already "
                   "defined for this question.  You must delete the existing split proportion question before you "
                   "can add a new definition for SP."}),
            Boxes());
  EXPECT_EQ(3, v.lvSplitProps.Count());
  EXPECT_EQ((Lines{"Prop Default Code2=3", "Split Prop=1"}), Keys({"Prop Default Code2", "Split Prop"}));
  // Editing the split question itself passes.
  v.lvSplitProps.selected = 0;
  // The refusal applies only to adding. Editing the existing split question with code 4 shows
  // proportion 1.
  answer_ = [](TPropDialogEdit& d) {
    EXPECT_TRUE(d.Values().split);
    d.Values().defaultIndex = 4;
  };
  wizard_.pbEditSplitPropClick();
  EXPECT_EQ(Lines{}, Boxes());
  EXPECT_EQ("41 | Split Prop (SP) | 1 |   |   | 4", Captions(v.lvSplitProps)[0]);
  ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Boxes());
  // Both sides are sorted, so only the set of changes is compared, not their order.
  EXPECT_EQ(Sorted(Lines{"[Food Question2] Prop Default Code1: 2 -> 4", "[Food Question2] Prop Default Code2: 1 -> 3"}),
            Sorted(Diff()));
}

// --------------------------------------------------------------------------------------- soda proportions

TEST_F(FoodQuestLists, SodaRowsCombineTheAskedAndOppositeTextsAndAThirdQuestionRebuildsThem) {
  // Soda's rows are every combination of the asked and opposite texts, two questions giving four
  // rows.
  EditToEnd("Soda", "frameTypeFoods");
  TFoodQuestValues& v = wizard_.Values();
  EXPECT_EQ((Lines{"diet; decaf | 008 Cola", "diet; caffeine | 009 Apple", "regular; decaf | 010 Green tea",
                   "regular; caffeine | 011 Crisps"}),
            Captions(v.lvTypeFoods));
  // Going back and adding a third soda question (column 53, default index 1) changes the
  // combinations.
  wizard_.pbBackClick();
  v.ebSodaCol[2].text = "53";
  v.comboSodaDefault[2].index = 1;
  v.ebSodaText[2].text = "sugar";
  v.ebSodaAlt[2].text = "no sugar";
  Next();
  ASSERT_EQ("frameTypeFoods", Frame()) << testing::PrintToString(Boxes());
  // Eight rows follow, with the new text varying fastest. The rebuilt rows carry no foods, and the
  // selection returns to the first row.
  EXPECT_EQ((Lines{"diet; decaf; sugar | ", "diet; decaf; no sugar | ", "diet; caffeine; sugar | ",
                   "diet; caffeine; no sugar | ", "regular; decaf; sugar | ", "regular; decaf; no sugar | ",
                   "regular; caffeine; sugar | ", "regular; caffeine; no sugar | "}),
            Captions(v.lvTypeFoods));
  EXPECT_EQ(0, v.lvTypeFoods.selected);
}

// ---------------------------------------------------------------------------------- foods of food types

TEST_F(FoodQuestLists, TheFoodsOfFoodTypesArePickedRowAfterRow) {
  EditToEnd("Cheese", "frameTypeFoods");
  TFoodQuestValues& v = wizard_.Values();
  // "Standard" with two questions: three rows, the last the other food type.
  EXPECT_EQ((Lines{"Regular | 003 Cheddar", "Low fat | 004 Rye bread", "Fat free | 005 Eggs fried"}),
            Captions(v.lvTypeFoods));
  // With no row selected the picker is not called, only the notice is shown.
  v.lvTypeFoods.selected = -1;
  wizard_.pbSelectTypeFoodClick();
  EXPECT_EQ((Lines{"[Notice] Please select a food description to define."}), Boxes());
  v.lvTypeFoods.selected = 0;
  chosen_ = {"012 Nuts"};
  // A successful pick moves the selection on to the next row, so foods can be given row after row.
  wizard_.pbSelectTypeFoodClick();
  EXPECT_EQ(1, v.lvTypeFoods.selected);
  // On the last row: Cancel keeps the food, the selection stays; a failing search is shown, the food stays.
  v.lvTypeFoods.selected = 2;
  wizard_.pbSelectTypeFoodClick();
  pickFails_ = true;
  wizard_.pbSelectTypeFoodClick();
  const Lines boxes = Boxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(0u, boxes[0].find("[The foods database could not be read.] ")) << boxes[0];
  EXPECT_EQ(2, v.lvTypeFoods.selected);
  // The picker caption quotes the selected row's type text. All three picks are single.
  EXPECT_EQ((Lines{"single Select: \"Regular\"", "single Select: \"Fat free\"", "single Select: \"Fat free\""}),
            picks_);
  EXPECT_EQ((Lines{"Regular | 012 Nuts", "Low fat | 004 Rye bread", "Fat free | 005 Eggs fried"}),
            Captions(v.lvTypeFoods));
  ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Boxes());
  // Only Regular's food changed, 3 to 12.
  EXPECT_EQ((Lines{"[Food Question4] dBase Food1: 3 -> 12"}), Diff());
}

TEST_F(FoodQuestLists, AFoodTypeQuestionWithAnotherAlgorithmIsRefusedWhenItsFoodsAreShown) {
  // Switching Cheese's Food Type Question to "Split" makes the type-foods step refuse it. Next
  // stays on frameGetFoodType and shows the invalid-algorithm error.
  FindSection(qdd(), "Food Type Question1")->SetString("Prop Algorithm", "Split");
  Edit("Cheese");
  Next(5);
  ASSERT_EQ("frameGetFoodType", Frame());
  Next();
  EXPECT_EQ("frameGetFoodType", Frame());
  const Lines boxes = Boxes();
  ASSERT_EQ(1u, boxes.size()) << testing::PrintToString(boxes);
  EXPECT_EQ(0u, boxes[0].find("[Error in Food Type Question - invalid algorithm] ")) << boxes[0];
  // Another Food Type Question: "Standard" with one question gives two rows.
  wizard_.Values().comboFoodTypes.index = 2;
  Next();
  EXPECT_EQ((Lines{"Black | 003 Cheddar", "Herbal | 004 Rye bread"}), Captions(wizard_.Values().lvTypeFoods));
}

// -------------------------------------------------------------------------- a stand-alone Food Type Question

TEST_F(FoodQuestLists, DeletingAFoodTypeRowOffersItsColumnAndCancelKeepsTheRow) {
  // Rows read "column | proportion | text | code". Yes lowers 58 to 57, No keeps 58, and Cancel
  // keeps both rows.
  struct Case {
    orvAnswer answer;
    Lines rows;
  } const cases[] = {
      {orvAnswer::Yes, {"57 | 0.5 | Low fat | 2"}},
      {orvAnswer::No, {"58 | 0.5 | Low fat | 2"}},
      {orvAnswer::Cancel, {"57 | 0.25 | Regular | 1", "58 | 0.5 | Low fat | 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    EditToEnd("Cheese kinds", "frameFoodTypeProps");
    TFoodQuestValues& v = wizard_.Values();
    v.lvFoodTypeProps.selected = 0;
    // Selecting the row is what enables Delete.
    wizard_.lvFoodTypePropsSelectItem();
    EXPECT_TRUE(v.pbDeleteFoodTypeProp.enabled);
    ExpectBoxes(services_, {GiveBack(57, 57, c.answer)});
    wizard_.pbDeleteFoodTypePropClick();
    CheckBoxesShown(services_, {GiveBack(57, 57, c.answer)});
    services_ = orvScriptedWindowServices();
    EXPECT_EQ(c.rows, Captions(v.lvFoodTypeProps));
    if (c.answer == orvAnswer::Cancel) {
      // A cancelled delete keeps both questions and column 57 in the section.
      EXPECT_EQ((Lines{"Num Prop Questions=2", "Prop Column1=57"}), Keys({"Num Prop Questions", "Prop Column1"}));
      continue;
    }
    // The texts after the deleted one move down a position, and Fat free, the text past the last
    // question, goes with them.
    EXPECT_EQ((Lines{"Num Prop Questions=1", "Prop Text1=Low fat", "Prop Text2=Fat free"}),
              Keys({"Num Prop Questions", "Prop Text1", "Prop Text2"}));
    ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Boxes());
    ExpectSound();
  }
}

TEST_F(FoodQuestLists, AColumnDeletedBeforeTheSkipColumnOfAFoodTypeQuestionMovesItDown) {
  std::string study = kListsStudy;
  // The text replace moves Cheese kinds' Yes/No column from 0 to 68, above its proportion columns,
  // before the study is opened.
  const std::string from = "Description=Cheese kinds\nPage=0\nYes/No Column=0";
  study.replace(study.find(from), from.size(), "Description=Cheese kinds\nPage=0\nYes/No Column=68");
  OpenText(Study(study, 72));
  EditToEnd("Cheese kinds", "frameFoodTypeProps");
  TFoodQuestValues& v = wizard_.Values();
  v.lvFoodTypeProps.selected = 0;
  services_.answers = {orvAnswer::Yes};
  wizard_.pbDeleteFoodTypePropClick();
  EXPECT_EQ(1u, Boxes().size());
  // Yes releases column 57, so the Yes/No column drops from 68 to 67. The remaining question's
  // column 58 becomes 57.
  EXPECT_EQ((Lines{"Yes/No Column=67", "Prop Column1=57"}), Keys({"Yes/No Column", "Prop Column1"}));
  ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Boxes());
  ExpectSound();
}

TEST_F(FoodQuestLists, AFoodTypeRowIsAddedAndEditedThroughItsDialog) {
  EditToEnd("Cheese kinds", "frameFoodTypeProps");
  TFoodQuestValues& v = wizard_.Values();
  // The dialog's kind is Type. Its text has blanks on both sides, which the row and the key drop.
  answer_ = [](TPropDialogEdit& d) {
    EXPECT_EQ(opPropDialog::Type, d.Kind());
    d.Values().column = "56";
    d.Values().defaultIndex = 0;
    d.Values().food = "  Skim  ";
  };
  wizard_.pbAddFoodTypePropClick();
  EXPECT_EQ(Lines{}, Boxes());
  EXPECT_EQ((Lines{"56 | 0 | Skim | 0", "57 | 0.25 | Regular | 1", "58 | 0.5 | Low fat | 2"}),
            Captions(v.lvFoodTypeProps));
  // Column 56 sorts first, so its text is Prop Text1 and the old texts move up one: Fat free is
  // now Prop Text4.
  EXPECT_EQ((Lines{"Num Prop Questions=3", "Prop Text1=Skim", "Prop Column1=56", "Prop Text4=Fat free"}),
            Keys({"Num Prop Questions", "Prop Text1", "Prop Column1", "Prop Text4"}));
  v.lvFoodTypeProps.selected = 1;
  // Editing opens with the row's text and a fixed column. " Full fat " is trimmed like the added
  // text.
  answer_ = [](TPropDialogEdit& d) {
    EXPECT_EQ("Regular", d.Values().food);
    EXPECT_FALSE(d.Values().columnEnabled);
    d.Values().food = " Full fat ";
  };
  wizard_.pbEditFoodTypePropClick();
  EXPECT_EQ("57 | 0.25 | Full fat | 1", Captions(v.lvFoodTypeProps)[1]);
  ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Boxes());
  ExpectSound();
}

// ------------------------------------------------------------------------------------ single-choice list

TEST_F(FoodQuestLists, AddedListFoodsBeginWithTwoBlanksAndSetDefaultMarksTheSelectedOne) {
  EditToEnd("Kind of milk", "frameListFoods");
  TFoodQuestValues& v = wizard_.Values();
  // The default food is marked "* " and the others get two blanks, so the food texts line up.
  EXPECT_EQ((Lines{"  001 Milk", "  002 Bread", "* 003 Cheddar", "  004 Rye bread"}), v.listFoods.items);
  for (int32_t i = 0; i < v.listFoods.Count(); ++i)
    v.listFoods.selected[i] = true;
  wizard_.pbDeleteListClick();
  EXPECT_EQ(0, v.listFoods.Count());
  // A multiple pick returns its foods joined by '~'. Each becomes a row with two leading blanks,
  // and none is the default.
  chosen_ = {"009 Apple~010 Green tea~011 Crisps"};
  wizard_.pbAddListClick();
  EXPECT_EQ((Lines{"multiple (default)"}), picks_);
  EXPECT_EQ((Lines{"  009 Apple", "  010 Green tea", "  011 Crisps"}), v.listFoods.items);
  v.listFoods.SelectOnly(1);
  // Set Default moves the mark to the single selected food and keeps the selection. A second use
  // moves it again.
  wizard_.pbSetDefaultClick();
  EXPECT_EQ((Lines{"  009 Apple", "* 010 Green tea", "  011 Crisps"}), v.listFoods.items);
  EXPECT_TRUE(v.listFoods.IsSelected(1));
  v.listFoods.SelectOnly(2);
  wizard_.pbSetDefaultClick();
  EXPECT_EQ((Lines{"  009 Apple", "  010 Green tea", "* 011 Crisps"}), v.listFoods.items);
  ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Boxes());
  // The fourth food of the old list does not stay behind.
  EXPECT_EQ(Sorted(Lines{"Description=Kind of milk", "Page=0", "Yes/No Column=0", "Frequency Format=1",
                         "Season Format=1", "Frequency Length=1", "Frequency Column=10", "Size Column=0",
                         "Number dBase Foods=3", "dBase Food1=9", "dBase Food2=10", "dBase Food3=11",
                         "Num Prop Questions=1", "Prop Algorithm=List", "Prop Column1=11", "Prop Default Code1=2",
                         "Food Question ID=6"}),
            Sorted(SectionLines(Scratch(), "Food Question5")));
}

// -------------------------------------------------------------------------------- Food List Question

TEST_F(FoodQuestLists, ChoicesGrowAsUnnamedAndShrinkWithTheirKeysDefaultsIncluded) {
  EditToEnd("Cereals", "frameListProperties");
  TFoodQuestValues& v = wizard_.Values();
  EXPECT_EQ((Lines{"1. Bran", "2. Oats", "3. Corn", "4. Yogurt kinds", "5. Rice"}), v.listChoices.items);
  wizard_.pbBackClick();
  v.ebFoodListLength.text = "3";
  // Shortening the list from five to three asks one question, scripted No here. The choices 4 and
  // 5 and all their keys are removed, Is Default5 included, while Is Default3 stays.
  services_.answers = {orvAnswer::No};
  Next();
  ASSERT_EQ("frameListProperties", Frame()) << testing::PrintToString(Boxes());
  Boxes();
  EXPECT_EQ((Lines{"1. Bran", "2. Oats", "3. Corn"}), v.listChoices.items);
  const std::initializer_list<const char*> keys = {"Text4", "Food Type Question4", "Choice4 dBase Food1",
                                                   "Choice4 dBase Food2", "List Size4", "Text5", "Choice5 dBase Food1",
                                                   "List Size5", "Is Default5", "Is Default3"};
  EXPECT_EQ((Lines{"Text4 missing", "Food Type Question4 missing", "Choice4 dBase Food1 missing",
                   "Choice4 dBase Food2 missing", "List Size4 missing", "Text5 missing", "Choice5 dBase Food1 missing",
                   "List Size5 missing", "Is Default5 missing", "Is Default3=true"}),
            Keys(keys));
  // Back to five: two unnamed choices, and the default of the old fifth choice does not come back.
  wizard_.pbBackClick();
  v.ebFoodListLength.text = "5";
  Next();
  ASSERT_EQ("frameListProperties", Frame()) << testing::PrintToString(Boxes());
  Boxes();
  // Lengthening again adds unnamed choices with fresh keys, so the old fifth choice's default does
  // not return.
  EXPECT_EQ((Lines{"1. Bran", "2. Oats", "3. Corn", "4. Unnamed Choice", "5. Unnamed Choice"}), v.listChoices.items);
  EXPECT_EQ((Lines{"Is Default5 missing"}), Keys({"Is Default5"}));
}

TEST_F(FoodQuestLists, ARenameAndADefaultAreWrittenAtOnceAndAMovedChoiceTakesItsKeysAlong) {
  EditToEnd("Cereals", "frameListProperties");
  TFoodQuestValues& v = wizard_.Values();
  std::vector<std::string> captions;
  // The rename stub records its caption with the current text and returns a new name with leading
  // blanks. The name is stored untrimmed, unlike the food type texts.
  wizard_.SetRenameDialog([&](const std::string& caption, std::string& text) {
    captions.push_back(caption + ": " + text);
    text = "  Rolled oats";
    return true;
  });
  v.listChoices.SelectOnly(1);
  wizard_.listChoicesClick();
  EXPECT_EQ(Lines{}, Boxes());
  wizard_.pbRenameChoiceClick();
  EXPECT_EQ((Lines{"Rename Choice 2 of List: Oats"}), captions);
  EXPECT_EQ("2.   Rolled oats", v.listChoices.items[1]);
  EXPECT_EQ((Lines{"Text2=  Rolled oats"}), Keys({"Text2"}));
  // The default box of the first choice, written at once.
  v.listChoices.SelectOnly(0);
  wizard_.listChoicesClick();
  // Unchecking the default box writes Is Default1=false at once.
  v.cbDefaultChoice.checked = false;
  wizard_.cbDefaultChoiceClick();
  EXPECT_EQ((Lines{"Is Default1=false"}), Keys({"Is Default1"}));
  // Corn (three foods, a default) up over Oats (food 000, no default).
  v.listChoices.SelectOnly(2);
  wizard_.listChoicesClick();
  EXPECT_TRUE(v.cbDefaultChoice.checked);
  EXPECT_EQ((Lines{"002 Bread", "003 Cheddar", "004 Rye bread"}), v.listChoiceFoods.items);
  // The up move puts Corn at position 2, and the list index and the wizard's current choice follow
  // it to 1.
  wizard_.pbUpChoiceClick();
  EXPECT_EQ((Lines{"1. Bran", "2. Corn", "3.   Rolled oats", "4. Yogurt kinds", "5. Rice"}), v.listChoices.items);
  EXPECT_EQ(1, v.listChoices.itemIndex);
  EXPECT_EQ(1, wizard_.State().currentChoice);
  // Position 3 holds Oats' keys, its food 000 included, and no default.
  EXPECT_EQ((Lines{"Choice3 dBase Food1=0", "Choice3 dBase Food2 missing", "Text3=  Rolled oats", "List Size3=1",
                   "Is Default3 missing"}),
            Keys({"Choice3 dBase Food1", "Choice3 dBase Food2", "Text3", "List Size3", "Is Default3"}));
  // At the next change of choice position 2 is written from the controls: Corn with its default.
  v.listChoices.SelectOnly(3);
  wizard_.listChoicesClick();
  EXPECT_EQ(Lines{}, Boxes());
  // Position 2 is written from the controls only when the selection changes, which is why Corn's
  // keys appear after the click on choice 4.
  EXPECT_EQ((Lines{"Choice2 dBase Food1=2", "Choice2 dBase Food2=3", "Choice2 dBase Food3=4", "Text2=Corn",
                   "List Size2=2", "Is Default2=true"}),
            Keys({"Choice2 dBase Food1", "Choice2 dBase Food2", "Choice2 dBase Food3", "Text2", "List Size2",
                  "Is Default2"}));
  // At either end nothing moves.
  v.listChoices.SelectOnly(0);
  // The first choice cannot move up, so Bran stays first.
  wizard_.listChoicesClick();
  wizard_.pbUpChoiceClick();
  EXPECT_EQ("1. Bran", v.listChoices.items[0]);
  ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Boxes());
  ExpectSound();
}

TEST_F(FoodQuestLists, AChoiceStoredWithoutANameShowsItsFoodsAndANewOneNone) {
  std::string study = kListsStudy;
  // Removing Text2 from the study text leaves choice 2 stored with a food but no name.
  const std::string name = "Text2=Oats\n";
  study.erase(study.find(name), name.size());
  OpenText(Study(study, 72));
  EditToEnd("Cereals", "frameListProperties");
  TFoodQuestValues& v = wizard_.Values();
  EXPECT_EQ("2. Unnamed Choice", v.listChoices.items[1]);
  v.listChoices.SelectOnly(1);
  wizard_.listChoicesClick();
  EXPECT_EQ(Lines{}, Boxes());
  // The stored foods are shown even without a name.
  EXPECT_EQ((Lines{"000 No nutrient value"}), v.listChoiceFoods.items);
  // Leaving it asks for no name: the list came so, and the analysis reads none.
  v.listChoices.SelectOnly(2);
  // Leaving a nameless choice that came from the file raises no box, and the selection moves on.
  wizard_.listChoicesClick();
  EXPECT_EQ(Lines{}, Boxes());
  EXPECT_EQ(2, wizard_.State().currentChoice);
  // A choice added by a longer list has no foods.
  wizard_.pbBackClick();
  // Going to six choices adds one with no foods. Choice 2 is renamed in between, and the later
  // selection of choice 6 still shows no foods.
  v.ebFoodListLength.text = "6";
  Next();
  ASSERT_EQ("frameListProperties", Frame()) << testing::PrintToString(Boxes());
  EXPECT_EQ("6. Unnamed Choice", v.listChoices.items[5]);
  wizard_.SetRenameDialog([](const std::string&, std::string& text) {
    text = "Oats";
    return true;
  });
  v.listChoices.SelectOnly(1);
  wizard_.listChoicesClick();
  wizard_.pbRenameChoiceClick();
  v.listChoices.SelectOnly(5);
  wizard_.listChoicesClick();
  EXPECT_EQ(Lines{}, Boxes());
  EXPECT_EQ(5, wizard_.State().currentChoice);
  EXPECT_EQ(Lines{}, v.listChoiceFoods.items);
  // The added choice is asked about: its foods, then its name.
  v.listChoices.SelectOnly(0);
  // Leaving the added choice without foods is refused with an error naming item6. The list index
  // stays on it.
  wizard_.listChoicesClick();
  EXPECT_EQ((Lines{"[Error:  Current Selection is Not Defined] You must define the properties of item6 before "
                   "another item can be selected."}),
            Boxes());
  EXPECT_EQ(5, v.listChoices.itemIndex);
}

TEST_F(FoodQuestLists, SelectFoodsGivesAChoiceTheFoodsOfItsDialog) {
  EditToEnd("Cereals", "frameListProperties");
  TFoodQuestValues& v = wizard_.Values();
  v.listChoices.SelectOnly(3);
  wizard_.listChoicesClick();
  // Choice 4 is stored as food type 2.
  EXPECT_EQ("2", v.ebChoiceFoodType.text);
  std::vector<std::string> texts;
  // answer is captured by reference in the dialog stub, so reassigning it later changes the second
  // opening. The stub's own checks show that the dialog opens on the choice's stored type both
  // times.
  std::function<void(TEditListEdit&)> answer = [](TEditListEdit& d) {
    TEditListValues& e = d.Values();
    e.rbOneFood = true;
    e.rbFoodType = false;
    d.EnableControls();
    e.lbFoodName = "003 Cheddar";
  };
  wizard_.SetEditListDialog([&](TEditListEdit& d, const std::string& text) {
    texts.push_back(text);
    // Opened on the choice's stored foods.
    EXPECT_EQ(1, d.Values().comboFoodTypes.index);
    EXPECT_EQ((Lines{"Plain | 009 Apple", "Fruit | 010 Green tea"}), Captions(d.Values().lvTypeFoods));
    answer(d);
    return d.CheckForm();
  });
  wizard_.pbSelectChoiceFoodsClick();
  EXPECT_EQ((Lines{"Yogurt kinds"}), texts);
  // A single food replaces the type's foods with two leading blanks and clears the food type box.
  EXPECT_EQ((Lines{"  003 Cheddar"}), v.listChoiceFoods.items);
  EXPECT_EQ("", v.ebChoiceFoodType.text);
  // Back to the food type: its foods, each with two blanks in front.
  answer = [](TEditListEdit&) {};
  // With the dialog left as opened, the choice returns to type 2 and lists that type's foods.
  wizard_.pbSelectChoiceFoodsClick();
  EXPECT_EQ((Lines{"  009 Apple", "  010 Green tea"}), v.listChoiceFoods.items);
  EXPECT_EQ("2", v.ebChoiceFoodType.text);
}

TEST_F(FoodQuestLists, AListChoiceDialogThatCannotOpenIsReportedAndTheChoiceStays) {
  // With Food Type Question2 set to "Split", the choice's dialog cannot be built.
  FindSection(qdd(), "Food Type Question2")->SetString("Prop Algorithm", "Split");
  EditToEnd("Cereals", "frameListProperties");
  TFoodQuestValues& v = wizard_.Values();
  v.listChoices.SelectOnly(3);
  wizard_.listChoicesClick();
  const Lines foods = v.listChoiceFoods.items;
  bool shown = false;
  wizard_.SetEditListDialog([&](TEditListEdit&, const std::string&) { return shown = true; });
  wizard_.pbSelectChoiceFoodsClick();
  // The stub is never called. The error names the handler, and the choice's foods and type stay as
  // before.
  EXPECT_FALSE(shown);
  const Lines boxes = Boxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(0u, boxes[0].find("[Error in Food Type Question - invalid algorithm] ")) << boxes[0];
  EXPECT_NE(std::string::npos, boxes[0].find("pbSelectChoiceFoodsClick of TformFoodQuest")) << boxes[0];
  EXPECT_EQ(foods, v.listChoiceFoods.items);
  EXPECT_EQ("2", v.ebChoiceFoodType.text);
}

// --------------------------------------------------------------------------------------- a food group

TEST_F(FoodQuestLists, AGroupFoodAlreadyListedIsNotedAndTheOthersAreAdded) {
  EditToEnd("Fruit", "frameSummaryFoods");
  TFoodQuestValues& v = wizard_.Values();
  EXPECT_EQ((Lines{"003 Cheddar", "004 Rye bread", "005 Eggs fried", "009 Apple"}), v.listSummaryFoods.items);
  // The blanks around the picked text are dropped before the duplicate check. Rye bread is refused
  // with a note and Nuts is appended.
  chosen_ = {"  004 Rye bread  ~012 Nuts"};
  wizard_.pbAddSummaryFoodClick();
  EXPECT_EQ((Lines{"[Note:  One or more foods were not added to the list...] A food that you selected is already in "
                   "the list and can only be listed once.  Please verify that you selected the correct foods"}),
            Boxes());
  EXPECT_EQ((Lines{"003 Cheddar", "004 Rye bread", "005 Eggs fried", "009 Apple", "012 Nuts"}),
            v.listSummaryFoods.items);
  // Delete stays off until a row is clicked, and goes off again after the delete.
  EXPECT_FALSE(v.pbDeleteSummaryFood.enabled);
  v.listSummaryFoods.SelectOnly(0);
  wizard_.listSummaryFoodsClick();
  EXPECT_TRUE(v.pbDeleteSummaryFood.enabled);
  wizard_.pbDeleteSummaryFoodClick();
  EXPECT_EQ((Lines{"004 Rye bread", "005 Eggs fried", "009 Apple", "012 Nuts"}), v.listSummaryFoods.items);
  EXPECT_FALSE(v.pbDeleteSummaryFood.enabled);
  ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Boxes());
  // The group's list is written as ranges of food numbers.
  EXPECT_EQ((Lines{"[Food Group1] List1: 3-5,9 -> 4-5,9,12"}), Diff());
}

TEST_F(FoodQuestLists, TheAdjustBoxEnablesTheUpwardOptions) {
  struct Case {
    bool adjust;
    bool addOther;
    bool radios;
    bool select;
  } const cases[] = {
      {true, true, true, true}, {true, false, true, false}, {false, true, false, false}, {false, false, false, false}};
  EditToEnd("Fruit", "frameSummaryFoods");
  TFoodQuestValues& v = wizard_.Values();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.adjust << c.addOther);
    v.rbGroupAddOther.checked = c.addOther;
    v.rbGroupIncreaseAll.checked = !c.addOther;
    v.cbAdjustGroup.checked = c.adjust;
    wizard_.cbAdjustGroupClick();
    EXPECT_EQ(c.radios, v.rbGroupIncreaseAll.enabled);
    EXPECT_EQ(c.radios, v.rbGroupAddOther.enabled);
    EXPECT_EQ(c.select, v.pbSelectGroupOther.enabled);
    // The checked state stays.
    EXPECT_EQ(c.addOther, v.rbGroupAddOther.checked);
  }
}

// ------------------------------------------------------------------------------- one food, Add Food, open list

TEST_F(FoodQuestLists, TheOneFoodStaysWhenTheSearchIsCancelledOrFails) {
  EditToEnd("Butter on bread", "frameOneFoodName");
  TFoodQuestValues& v = wizard_.Values();
  EXPECT_EQ("008 Cola", v.lbOneFoodName);
  // chosen_ is empty, so this search is cancelled and the food stays.
  wizard_.pbSelectOneFoodClick();
  EXPECT_EQ("008 Cola", v.lbOneFoodName);
  pickFails_ = true;
  wizard_.pbSelectOneFoodClick();
  EXPECT_EQ("008 Cola", v.lbOneFoodName);
  // The failing search shows one box and leaves the food as it was.
  EXPECT_EQ(1u, Boxes().size());
  pickFails_ = false;
  chosen_ = {"012 Nuts"};
  wizard_.pbSelectOneFoodClick();
  EXPECT_EQ("012 Nuts", v.lbOneFoodName);
  EXPECT_EQ((Lines{"single (default)", "single (default)", "single (default)"}), picks_);
}

TEST_F(FoodQuestLists, TheTwoWaysOfSharingTheBaseFrequencyExcludeEachOther) {
  Edit("Butter on bread");
  // Three Next calls reach the frequency and size page of Butter on bread.
  Next(3);
  ASSERT_EQ("frameFreqSize", Frame());
  TFoodQuestValues& v = wizard_.Values();
  EXPECT_TRUE(v.rbPropBaseFreq.checked);
  EXPECT_EQ("12", v.ebAddFoodPropCol.text);
  // Choosing the all-foods way clears the proportion column text and disables the column box and
  // its default combo.
  wizard_.rbAllBaseFreqClick();
  EXPECT_TRUE(v.rbAllBaseFreq.checked);
  EXPECT_FALSE(v.rbPropBaseFreq.checked);
  EXPECT_EQ("", v.ebAddFoodPropCol.text);
  EXPECT_FALSE(v.ebAddFoodPropCol.enabled);
  EXPECT_FALSE(v.comboAddFoodDefaultProp.enabled);
  // Choosing the proportion way turns the other radio off and enables the column box and its combo
  // again.
  wizard_.rbPropBaseFreqClick();
  EXPECT_FALSE(v.rbAllBaseFreq.checked);
  EXPECT_TRUE(v.rbPropBaseFreq.checked);
  EXPECT_TRUE(v.ebAddFoodPropCol.enabled);
  EXPECT_TRUE(v.comboAddFoodDefaultProp.enabled);
}

TEST_F(FoodQuestLists, MovingTheFirstOpenFoodUpChangesNothing) {
  EditToEnd("Snacks", "frameOpenFoods");
  TFoodQuestValues& v = wizard_.Values();
  const Lines rows = Captions(v.lvOpenFoods);
  const Lines before = SectionLines(Scratch(), "Open Food List1");
  v.lvOpenFoods.selected = 0;
  // The first row cannot move up, so the rows and the selection stay the same.
  wizard_.pbMoveUpClick();
  EXPECT_EQ(rows, Captions(v.lvOpenFoods));
  EXPECT_EQ(0, v.lvOpenFoods.selected);
  ASSERT_TRUE(wizard_.pbFinishClick()) << testing::PrintToString(Boxes());
  // (An open list with page 0 is filed without its page.)
  EXPECT_EQ((Lines{"[Open Food List1] removed Page=0"}), Diff());
}

}  // namespace
