// The food question wizard's proportion-question dialogs, list-choice dialog and rename dialog, opened from
// its pages in the real editor and worked as a person would, the food search opened from them (three
// modal windows deep); their captions whole, and their pictures in the folder QUENDA_SCREENSHOTS names.
#include <QApplication>
#include <QFontMetrics>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../SectionDiff.h"
#include "FoodQuestWindowSupport.h"
#include "EditorWindowSupport.h"
#include "ZdIniFile.h"
#include "dbrenamechoice.h"
#include "mainform.h"
#include "opAddDatabaseFood.h"
#include "opEditList.h"
#include "opFoodQuestion.h"
#include "opPropDialogs.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Every caption of the window fits its control, its own caption its title bar; its picture is saved when
// a folder is named.
void Look(TForm& window, const std::string& name) {
  // Pending layout and show events are processed first so the sizes measured below are the ones
  // the person sees.
  PumpEvents();
  SCOPED_TRACE(name);
  editorwindow::ExpectCaptionsWhole(window, {.heights = true});
  // The title text's width in the application font plus 80 pixels must fit the window: a caption
  // 300 pixels wide needs a window at least 380 wide.
  EXPECT_LE(QFontMetrics(QApplication::font()).horizontalAdvance(QString::fromStdString(window.Caption())) + 80,
            window.width());
  editorwindow::SaveScreenshot(window, name.c_str());
}

// In the food search opened next: the first food whose name holds the text, chosen with Add.
void PickFood(const char* text, std::string* caption = nullptr) {
  // The hook captures the search text and caption pointer by value; the next modal window must be
  // the food search, or the dynamic_cast throws std::bad_cast.
  TForm::QueueModalHook([text, caption](TForm& form) {
    auto& search = dynamic_cast<TformAddDbFood&>(form);
    PumpEvents();
    // Over the window that opened it (the wizard, or a dialog of the wizard), centred on it.
    const QPoint centre = search.frameGeometry().center();
    const QPoint ownerCentre = search.Owner()->window()->frameGeometry().center();
    // Centres may differ by at most 4 pixels, counted as horizontal plus vertical distance.
    EXPECT_LE((centre - ownerCentre).manhattanLength(), 4)
        << search.Owner()->window()->objectName().toStdString();
    if (caption)
      *caption = search.Caption();
    // Setting the text filters the result list; if nothing matches, the ASSERT returns from the
    // hook alone, not from the test.
    search.ebSearchText->SetText(text);
    ASSERT_GE(search.lbFoodSearch->Count(), 1) << text;
    search.lbFoodSearch->SetItemIndex(0);
    search.lbFoodSearch->SetSelected(0, true);
    // The list's click handler is called as a real click would call it, so the form takes the
    // selection before Add is pressed.
    search.lbFoodSearchClick();
    search.pbAdd->Click();
  });
}

// The next modal window, worked by `work`, as the type given.
template <class Form>
void Next(const std::function<void(Form&)>& work, bool* opened) {
  // The flag pointer is stored in the hook, so the caller's bool must outlive the showing that
  // runs it.
  TForm::QueueModalHook([work, opened](TForm& form) {
    auto* shown = dynamic_cast<Form*>(&form);
    // A window of another type makes the ASSERT return from the hook before `work` runs, so
    // `opened` stays false and the caller's check on it fails.
    ASSERT_NE(nullptr, shown) << form.Caption();
    PumpEvents();
    *opened = true;
    work(*shown);
  });
}

void ClickLine(TListBox& list, int line) {
  // Clicks the centre of the item's rectangle in viewport coordinates, so the list's own mouse
  // handling makes the selection.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualItemRect(list.item(line)).center());
  PumpEvents();
}

Lines Rows(TListView& view) {
  Lines rows;
  for (int i = 0; i < view.Count(); ++i) {
    std::string row = view.Item(i)->Caption();
    for (int s = 0; s < view.Item(i)->SubItemCount(); ++s)
      row += " | " + view.Item(i)->SubItem(s);
    rows.push_back(row);
  }
  return rows;
}

Lines Items(TListBox& list) {
  Lines items;
  for (int i = 0; i < list.Count(); ++i)
    items.push_back(list.Item(i));
  return items;
}

class PropDialogsWindowTest : public foodquestwindow::WizardWindowTest {
protected:
  // Opens another study in a new editor.
  void OpenStudy(const fs::path& study, const fs::path& database) {
    // The current editor is destroyed first; then the fixture's foods file is overwritten with the
    // given database before the new study is opened on it.
    editor.reset();
    testsupport::WriteFile(foods, testsupport::ReadFile(database.string()));
    Open(testsupport::ReadFile(study.string()));
  }
};

TEST_F(PropDialogsWindowTest, AStandardQuestionIsDefinedWithItsFoodFromTheSearchThreeWindowsDeep) {
  bool opened = false;
  bool reopened = false;
  std::string searchCaption;
  EditVariable("Fish", 5, [&](TformFoodQuest& wizard) {
    // ASSERT here returns only from the wizard callback, skipping the dialog work below.
    ASSERT_EQ((Lines{"29 | 0.25 | 006 Eggs boiled | 1", "30 | 0.25 | 007 Egg whites | 1"}), Rows(*wizard.lvStdProps));
    // The hook must be queued before the button is clicked, because the click blocks until the
    // modal dialog it opens is closed.
    Next<TfrmPropStandard>(
        [&](TfrmPropStandard& d) {
          EXPECT_EQ("Define Standard Proportion Question", d.Caption());
          EXPECT_TRUE(d.ebColumn->isEnabled());
          EXPECT_EQ("", d.ebColumn->Text());
          EXPECT_EQ(-1, d.comboDefault->ItemIndex());
          EXPECT_EQ((Lines{"0.0", "0.25", "0.5", "0.75", "1.0"}),
                    (Lines{d.comboDefault->Item(0), d.comboDefault->Item(1), d.comboDefault->Item(2),
                           d.comboDefault->Item(3), d.comboDefault->Item(4)}));
          EXPECT_FALSE(d.pbHelp->isEnabled());
          Look(d, "prop-standard-new");
          // Refused: the dialog stays open.
          d.pbOK->Click();
          EXPECT_EQ("[Error] Please specify the database food item.\n", Shown());
          EXPECT_TRUE(d.isVisible());
          // PickFood queues its hook now; the search that the Select button opens next takes it.
          PickFood("nuts", &searchCaption);
          d.pbSelectFood->Click();
          EXPECT_EQ("012 Nuts", d.lbFoodName->Item(0));
          d.comboDefault->SetItemIndex(4);
          d.ebColumn->SetText("29");
          // Messages are cleared so Shown below holds only the duplicate-column error, since
          // column 29 belongs to an existing row.
          services.messages.clear();
          d.pbOK->Click();
          EXPECT_EQ("[Error:  Duplicate Definition for this Column] This column is the same as a column already "
                    "specified for one of the proportion questions. \n",
                    Shown());
          services.messages.clear();
          // Column 50 is not used by any row, so this time OK is accepted.
          d.ebColumn->SetText("50");
          Look(d, "prop-standard-filled");
          d.pbOK->Click();
        },
        &opened);
    wizard.pbAddStdProp->Click();
    // The new row reads column 50, default 1 (combo item 4, "1.0"), food 012 Nuts and 4; the last
    // field matches the combo index, as "0.25 ... | 1" does in the older rows.
    EXPECT_EQ((Lines{"29 | 0.25 | 006 Eggs boiled | 1", "30 | 0.25 | 007 Egg whites | 1", "50 | 1 | 012 Nuts | 4"}),
              Rows(*wizard.lvStdProps));
    // After the add no row is selected, so Edit stays disabled until one is.
    EXPECT_FALSE(wizard.pbEditStdProp->isEnabled());
    // Edit of the new row: its column cannot change; OK without a change changes nothing.
    wizard.lvStdProps->SetSelected(wizard.lvStdProps->Item(2));
    PumpEvents();
    EXPECT_TRUE(wizard.pbEditStdProp->isEnabled());
    Next<TfrmPropStandard>(
        [&](TfrmPropStandard& d) {
          EXPECT_FALSE(d.ebColumn->isEnabled());
          EXPECT_EQ("50", d.ebColumn->Text());
          EXPECT_EQ(4, d.comboDefault->ItemIndex());
          Look(d, "prop-standard-edit");
          d.pbOK->Click();
          // OK with nothing changed closes the dialog with mrCancel, so the wizard has nothing to
          // update.
          EXPECT_EQ(mrCancel, d.ModalResult());
        },
        &reopened);
    wizard.pbEditStdProp->Click();
    // Cancelling the wizard drops the added row; the empty Diff below confirms nothing reached the
    // dictionary.
    wizard.pbCancel->Click();
  });
  EXPECT_TRUE(opened);
  EXPECT_TRUE(reopened);
  EXPECT_EQ("Select Database Food", searchCaption);
  EXPECT_EQ(Lines{}, Diff());
}

TEST_F(PropDialogsWindowTest, TheSplitDialogsFoodsFollowItsButtonsAndASecondSplitQuestionIsRefused) {
  bool opened = false;
  EditVariable("Eggs", 5, [&](TformFoodQuest& wizard) {
    ASSERT_EQ(3, wizard.lvSplitProps->Count());
    Next<TfrmPropSplit>(
        [&](TfrmPropSplit& d) {
          EXPECT_EQ("Define Proportion Question", d.Caption());
          // A new question is the split question.
          EXPECT_TRUE(d.rbSplit->Checked());
          EXPECT_FALSE(d.pbSelect1->isEnabled());
          EXPECT_FALSE(d.cbSplitter->isEnabled());
          EXPECT_FALSE(d.pbSelect2->isEnabled());
          Look(d, "prop-split-new");
          // Choosing the standard proportion enables the first Select and the splitter box; the
          // second Select waits for the splitter to be ticked.
          d.rbStdProp->SetChecked(true);
          PumpEvents();
          EXPECT_TRUE(d.pbSelect1->isEnabled());
          EXPECT_TRUE(d.cbSplitter->isEnabled());
          EXPECT_FALSE(d.pbSelect2->isEnabled());
          PickFood("fried");
          d.pbSelect1->Click();
          d.cbSplitter->SetChecked(true);
          EXPECT_TRUE(d.pbSelect2->isEnabled());
          PickFood("whites");
          d.pbSelect2->Click();
          EXPECT_EQ("005 Eggs fried", d.lbFood1->Item(0));
          EXPECT_EQ("007 Egg whites", d.lbFood2->Item(0));
          Look(d, "prop-split-p");
          // Unticking the splitter empties the alternate food; the split question empties both.
          d.cbSplitter->SetChecked(false);
          EXPECT_EQ("", d.lbFood2->Item(0));
          EXPECT_FALSE(d.pbSelect2->isEnabled());
          EXPECT_EQ("005 Eggs fried", d.lbFood1->Item(0));
          d.rbSplit->SetChecked(true);
          EXPECT_EQ("", d.lbFood1->Item(0));
          EXPECT_FALSE(d.cbSplitter->Checked());
          d.ebColumn->SetText("50");
          d.comboDefault->SetItemIndex(0);
          d.pbOK->Click();
          // Eggs already has a split proportion among its three rows, so a second split question
          // is refused.
          EXPECT_EQ("[Error:  Only one Split Proportion (SP) is allowed] A split proportion question is already "
                    "defined for this question.  You must delete the existing split proportion question before you "
                    "can add a new definition for SP.\n",
                    Shown());
          // mrNone means the refused dialog stays open; Cancel is what closes it.
          EXPECT_EQ(mrNone, d.ModalResult());
          d.pbCancel->Click();
        },
        &opened);
    wizard.pbAddSplitProp->Click();
    EXPECT_EQ(3, wizard.lvSplitProps->Count());
    wizard.pbCancel->Click();
  });
  EXPECT_TRUE(opened);
  EXPECT_EQ(Lines{}, Diff());
}

TEST_F(PropDialogsWindowTest, AFoodTypeQuestionsRowIsDescribedByText) {
  bool opened = false;
  EditVariable("Cheese kinds", 2, [&](TformFoodQuest& wizard) {
    ASSERT_EQ(2, wizard.lvFoodTypeProps->Count());
    Next<TfrmPropType>(
        [&](TfrmPropType& d) {
          EXPECT_EQ("Define the Proportion Question", d.Caption());
          Look(d, "prop-type-new");
          // The surrounding spaces are trimmed: the row shows "Skim".
          d.ebFoodText->SetText("  Skim  ");
          d.ebColumn->SetText("50");
          d.comboDefault->SetItemIndex(0);
          Look(d, "prop-type-filled");
          d.pbOK->Click();
        },
        &opened);
    wizard.pbAddFoodTypeProp->Click();
    EXPECT_EQ((Lines{"50 | 0 | Skim | 0", "52 | 0.25 | Regular | 1", "53 | 0.5 | Low fat | 2"}),
              Rows(*wizard.lvFoodTypeProps));
    wizard.pbCancel->Click();
  });
  EXPECT_TRUE(opened);
  // A row was added: Cancel asks before dropping it (the services answer Yes).
  EXPECT_EQ("[Confirm] Do you want to cancel all changes made to this variable?\n", Shown());
  EXPECT_EQ(Lines{}, Diff());
}

TEST_F(PropDialogsWindowTest, AChoiceIsGivenItsFoodsAndRenamedThroughItsDialogs) {
  bool listOpened = false;
  bool oneOpened = false;
  bool renamed = false;
  std::string searchCaption;
  EditVariable("Fats", 5, [&](TformFoodQuest& wizard) {
    ASSERT_EQ((Lines{"1. Butter", "2. Cheese kinds", "3. Oil"}), Items(*wizard.listChoices));
    // Selecting the second choice, "Cheese kinds", shows no message.
    ClickLine(*wizard.listChoices, 1);
    EXPECT_EQ("", Shown());
    Next<TformEditList>(
        [&](TformEditList& d) {
          EXPECT_EQ("Define Foods for List Item:  Cheese kinds", d.Caption());
          // At the wizard's left edge, its bottom 20 pixels above the wizard's bottom.
          EXPECT_EQ(wizard.Left(), d.Left());
          // Bottom edges compared by frame height: the dialog's top plus its frame height equals
          // the wizard's top plus its frame height minus 20.
          EXPECT_EQ(wizard.Top() + wizard.frameGeometry().height() - 20,
                    d.Top() + d.frameGeometry().height());
          EXPECT_TRUE(d.rbFoodType->Checked());
          EXPECT_EQ("Cheese kinds", d.comboFoodTypes->Text());
          EXPECT_FALSE(d.pbSelectFood->isEnabled());
          EXPECT_FALSE(d.pbHelp->isEnabled());
          EXPECT_EQ((Lines{"Regular | 006 Eggs boiled", "Low fat | 007 Egg whites", "Fat free | 008 Cola"}),
                    Rows(*d.lvTypeFoods));
          Look(d, "editlist-foodtype");
          d.lvTypeFoods->SetSelected(d.lvTypeFoods->Item(0));
          PickFood("cheddar", &searchCaption);
          d.pbSelectTypeFood->Click();
          // The food of the selected type row is replaced, and the selection moves down one row,
          // so the next pick fills the next type.
          EXPECT_EQ("Regular | 003 Cheddar", Rows(*d.lvTypeFoods)[0]);
          EXPECT_EQ(1, d.lvTypeFoods->Selected()->Index());
          d.pbOk->Click();
        },
        &listOpened);
    wizard.pbSelectChoiceFoods->Click();
    // The wizard's list for the choice shows each type's food with two leading spaces, the first
    // now Cheddar.
    EXPECT_EQ((Lines{"  003 Cheddar", "  007 Egg whites", "  008 Cola"}), Items(*wizard.listChoiceFoods));
    // The first choice stands for one food.
    ClickLine(*wizard.listChoices, 0);
    EXPECT_EQ("", Shown());
    Next<TformEditList>(
        [&](TformEditList& d) {
          EXPECT_EQ("Define Foods for List Item:  Butter", d.Caption());
          EXPECT_TRUE(d.rbOneFood->Checked());
          EXPECT_EQ("005 Eggs fried", d.lbFoodName->Item(0));
          EXPECT_FALSE(d.comboFoodTypes->isEnabled());
          Look(d, "editlist-onefood");
          d.pbCancel->Click();
        },
        &oneOpened);
    wizard.pbSelectChoiceFoods->Click();
    Next<TformRenameChoice>(
        [&](TformRenameChoice& d) {
          EXPECT_EQ("Rename Choice 1 of List", d.Caption());
          EXPECT_EQ("Butter", d.ebChoice->Text());
          Look(d, "rename-choice");
          // A name of spaces alone is refused with an error, and mrNone keeps the dialog open.
          d.ebChoice->SetText("   ");
          d.pbAdd->Click();
          EXPECT_EQ("[Error] Please enter a descriptive name for this list choice.\n", Shown());
          EXPECT_EQ(mrNone, d.ModalResult());
          // Leading spaces are kept: the list shows "1. " followed by "  Salted butter", and the
          // Diff records the same text.
          d.ebChoice->SetText("  Salted butter");
          d.pbAdd->Click();
        },
        &renamed);
    wizard.pbRenameChoice->Click();
    EXPECT_EQ("1.   Salted butter", wizard.listChoices->Item(0));
    // Cleared so that if the Diff check fails, Shown reports only what Finish said.
    services.messages.clear();
    wizard.pbFinish->Click();
  });
  EXPECT_TRUE(listOpened);
  EXPECT_TRUE(oneOpened);
  EXPECT_TRUE(renamed);
  EXPECT_EQ("Select: \"Regular\"", searchCaption);
  // In the order of the section's lines, which keep their places.
  EXPECT_EQ((Lines{"[Food List Question2] Text1: Butter ->   Salted butter", "[Food List Question2] Choice2 dBase Food1: 6 -> 3"}),
            Diff())
      << Shown();
}

// The example study's milk question gets another default through its dialog, and its fruit group a food
// from the search (the one already there noted).
TEST_F(PropDialogsWindowTest, TheExampleStudysMilkQuestionAndFruitGroupAreEdited) {
  // The example study and its foods database are read from the examples folder under the source
  // root.
  const fs::path examples = fs::path(testsupport::SourceRoot()) / "examples";
  OpenStudy(examples / "example.qdd", examples / "foods.csv");
  bool opened = false;
  EditVariable("Milk", 5, [&](TformFoodQuest& wizard) {
    ASSERT_EQ(1, wizard.lvStdProps->Count()) << Shown();
    EXPECT_TRUE(wizard.rbAddToOther->Checked());
    EXPECT_EQ("002 Low-fat milk", wizard.lbOtherFood->Item(0));
    wizard.lvStdProps->SetSelected(wizard.lvStdProps->Item(0));
    Next<TfrmPropStandard>(
        [&](TfrmPropStandard& d) {
          EXPECT_EQ("50", d.ebColumn->Text());
          EXPECT_EQ("001 Whole milk", d.lbFoodName->Item(0));
          // Combo item 3 is "0.75", which the wizard then shows and writes as Prop Default
          // Code1=3.
          d.comboDefault->SetItemIndex(3);
          d.pbOK->Click();
          EXPECT_EQ(mrOk, d.ModalResult());
        },
        &opened);
    wizard.pbEditStdProp->Click();
    // Sub-item 0 of a standard proportion row is its default.
    EXPECT_EQ("0.75", wizard.lvStdProps->Item(0)->SubItem(0));
    wizard.pbFinish->Click();
  });
  EXPECT_TRUE(opened);
  EXPECT_EQ("", Shown());
  services.messages.clear();
  EditVariable("Fruit", 2, [&](TformFoodQuest& wizard) {
    const Lines before = Items(*wizard.listSummaryFoods);
    EXPECT_EQ((Lines{"013 Apple", "014 Banana", "015 Orange", "016 Strawberries", "030 Other fruit"}), before);
    // The juice food is added (028, per the Diff below); banana is already listed, so adding it
    // raises a Note and the count grows only from 5 to 6.
    PickFood("juice");
    wizard.pbAddSummaryFood->Click();
    PickFood("banana");
    wizard.pbAddSummaryFood->Click();
    EXPECT_EQ("[Note:  One or more foods were not added to the list...] A food that you selected is already in the "
              "list and can only be listed once.  Please verify that you selected the correct foods\n",
              Shown());
    services.messages.clear();
    EXPECT_EQ(6, wizard.listSummaryFoods->Count());
    // The group's list is written as ranges: 13-16,30 becomes 13-16,28,30 with the juice food
    // added.
    wizard.pbFinish->Click();
  });
  // (The wizard writes the default the proportion dialog set; the keys the study leaves out and the analysis
  // does not need (no page, no skip question, the one list's share) stay out.)
  EXPECT_EQ((Lines{"[Food Question1] added Prop Default Code1=3", "[Food Group1] List1: 13-16,30 -> 13-16,28,30"}),
            Diff())
      << Shown();
}

// The foods of the pages taken from the search in the window: a food type's rows one after the other, the
// lines of a single-choice list with its default and the Delete key, and a group's foods.
TEST_F(PropDialogsWindowTest, ThePagesTakeTheirFoodsFromTheSearch) {
  std::string caption;
  EditVariable("Cheese", 6, [&](TformFoodQuest& wizard) {
    ASSERT_EQ((Lines{"Regular | 003 Cheddar", "Low fat | 004 Rye bread", "Fat free | 005 Eggs fried"}),
              Rows(*wizard.lvTypeFoods))
        << Shown();
    wizard.lvTypeFoods->SetSelected(wizard.lvTypeFoods->Item(1));
    PickFood("nuts", &caption);
    wizard.pbSelectTypeFood->Click();
    // Row 1's food becomes Nuts and the selection moves on to row 2.
    EXPECT_EQ("Low fat | 012 Nuts", Rows(*wizard.lvTypeFoods)[1]);
    ASSERT_NE(nullptr, wizard.lvTypeFoods->Selected());
    EXPECT_EQ(2, wizard.lvTypeFoods->Selected()->Index());
    wizard.pbFinish->Click();
  });
  // The search caption names the type row that was selected when it opened.
  EXPECT_EQ("Select: \"Low fat\"", caption);
  EditVariable("Kind of milk", 4, [&](TformFoodQuest& wizard) {
    ASSERT_EQ(4, wizard.listFoods->Count()) << Shown();
    // "* " marks the default line; the other lines start with two spaces.
    EXPECT_EQ("* 003 Cheddar", wizard.listFoods->Item(2));
    // The first two lines go with the Delete key.
    ClickLine(*wizard.listFoods, 0);
    QTest::mouseClick(wizard.listFoods->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      wizard.listFoods->visualItemRect(wizard.listFoods->item(1)).center());
    PumpEvents();
    EXPECT_TRUE(wizard.pbDeleteList->isEnabled());
    EXPECT_FALSE(wizard.pbSetDefault->isEnabled());
    // The Delete key removes both selected lines, leaving the default Cheddar first.
    QTest::keyClick(wizard.listFoods, Qt::Key_Delete);
    PumpEvents();
    EXPECT_EQ((Lines{"* 003 Cheddar", "  004 Rye bread"}), Items(*wizard.listFoods));
    PickFood("apple");
    wizard.pbAddList->Click();
    EXPECT_EQ("  009 Apple", wizard.listFoods->Item(2));
    ClickLine(*wizard.listFoods, 2);
    // With the single Apple line clicked, Set Default becomes enabled, and pressing it moves the
    // star to Apple.
    EXPECT_TRUE(wizard.pbSetDefault->isEnabled());
    wizard.pbSetDefault->Click();
    EXPECT_EQ((Lines{"  003 Cheddar", "  004 Rye bread", "* 009 Apple"}), Items(*wizard.listFoods));
    wizard.pbFinish->Click();
  });
  EditVariable("Fruit", 2, [&](TformFoodQuest& wizard) {
    // Nothing is selected in the group's list yet, so Delete is disabled.
    EXPECT_FALSE(wizard.pbDeleteSummaryFood->isEnabled());
    PickFood("nuts");
    wizard.pbAddSummaryFood->Click();
    EXPECT_EQ(5, wizard.listSummaryFoods->Count());
    wizard.pbFinish->Click();
  });
  // Kind of milk (Food Question9) goes from foods 1,2,3,4 to 3,4,9; Cheese's second food goes from
  // 4 to 12; and the fruit group gains 12.
  EXPECT_EQ((Lines{"[Food Question6] dBase Food2: 4 -> 12", "[Food Question9] Number dBase Foods: 4 -> 3",
                   "[Food Question9] dBase Food1: 1 -> 3", "[Food Question9] dBase Food2: 2 -> 4",
                   "[Food Question9] dBase Food3: 3 -> 9", "[Food Question9] removed dBase Food4=4",
                   "[Food Group1] List1: 3-5,9 -> 3-5,9,12"}),
            Diff())
      << Shown();
}

// Every button of the food question wizard and its dialogs that opens a dialog to choose foods, pressed with
// Return: once the dialog closes, the person's next Return goes on (Finish, or the dialog's OK) rather than
// opening the dialog again.
TEST_F(PropDialogsWindowTest, ReturnAfterAChoiceOfFoodsGoesOn) {
  // The food search opened: a food chosen with Add.
  const auto search = [](const char* text) {
    // Unlike PickFood, this asserts nothing: with no match it returns and leaves the search open,
    // so the case's outcome reports the failure.
    return [text](TForm& form) {
      auto& s = dynamic_cast<TformAddDbFood&>(form);
      s.ebSearchText->SetText(text);
      if (s.lbFoodSearch->Count() < 1) return;
      s.lbFoodSearch->SetItemIndex(0);
      s.lbFoodSearch->SetSelected(0, true);
      s.lbFoodSearchClick();
      s.pbAdd->Click();
    };
  };
  using Check = std::function<std::string(QWidget&, TButton*, const std::function<void(TForm&)>&, TButton*)>;
  const struct Case {
    const char* name;
    const char* variable;
    int pages;
    std::function<std::string(TformFoodQuest&, const Check&)> run;
  } cases[] = {
      {"one food", "Milk", 4,
       [&](TformFoodQuest& w, const Check& check) {
         return check(w, w.pbSelectOneFood, search("nuts"), w.pbFinish);
       }},
      {"the remainder's food", "Bread", 5,
       [&](TformFoodQuest& w, const Check& check) {
         return check(w, w.pbSelectOtherFood, search("nuts"), w.pbFinish);
       }},
      {"a food type's food", "Cheese", 6,
       [&](TformFoodQuest& w, const Check& check) {
         w.lvTypeFoods->SetSelected(w.lvTypeFoods->Item(1));
         return check(w, w.pbSelectTypeFood, search("nuts"), w.pbFinish);
       }},
      {"the food group's other food", "Fruit", 2,
       [&](TformFoodQuest& w, const Check& check) {
         // Choosing "add other" for the group enables its Select button.
         w.rbGroupAddOther->SetChecked(true);
         PumpEvents();
         return check(w, w.pbSelectGroupOther, search("apple"), w.pbFinish);
       }},
      {"a choice's foods", "Fats", 5,
       [&](TformFoodQuest& w, const Check& check) {
         ClickLine(*w.listChoices, 0);
         return check(w, w.pbSelectChoiceFoods, [](TForm& d) { dynamic_cast<TformEditList&>(d).pbOk->Click(); },
                      w.pbFinish);
       }},
      {"a choice's one food, in its dialog", "Fats", 5,
       [&](TformFoodQuest& w, const Check& check) {
         ClickLine(*w.listChoices, 0);
         // The outcome is preset, so a dialog that never opens reports itself instead of passing.
         std::string outcome = "the dialog did not open";
         // This hook is for the list dialog; the check inside it queues the search's hook only
         // once that dialog is up.
         TForm::QueueModalHook([&](TForm& form) {
           auto& d = dynamic_cast<TformEditList&>(form);
           outcome = check(d, d.pbSelectFood, search("nuts"), d.pbOk);
         });
         w.pbSelectChoiceFoods->Click();
         return outcome;
       }},
      {"a choice's food type foods, in its dialog", "Fats", 5,
       [&](TformFoodQuest& w, const Check& check) {
         ClickLine(*w.listChoices, 1);
         std::string outcome = "the dialog did not open";
         TForm::QueueModalHook([&](TForm& form) {
           auto& d = dynamic_cast<TformEditList&>(form);
           d.lvTypeFoods->SetSelected(d.lvTypeFoods->Item(0));
           outcome = check(d, d.pbSelectTypeFood, search("cheddar"), d.pbOk);
         });
         w.pbSelectChoiceFoods->Click();
         return outcome;
       }},
      {"a standard proportion question's food, in its dialog", "Fish", 5,
       [&](TformFoodQuest& w, const Check& check) {
         std::string outcome = "the dialog did not open";
         TForm::QueueModalHook([&](TForm& form) {
           auto& d = dynamic_cast<TfrmPropStandard&>(form);
           outcome = check(d, d.pbSelectFood, search("nuts"), d.pbOK);
         });
         w.pbAddStdProp->Click();
         return outcome;
       }},
      {"a split question's main food, in its dialog", "Eggs", 5,
       [&](TformFoodQuest& w, const Check& check) {
         std::string outcome = "the dialog did not open";
         TForm::QueueModalHook([&](TForm& form) {
           auto& d = dynamic_cast<TfrmPropSplit&>(form);
           // Standard proportion must be chosen first, or the first Select stays disabled.
           d.rbStdProp->SetChecked(true);
           outcome = check(d, d.pbSelect1, search("fried"), d.pbOK);
         });
         w.pbAddSplitProp->Click();
         return outcome;
       }},
      {"a split question's alternate food, in its dialog", "Eggs", 5,
       [&](TformFoodQuest& w, const Check& check) {
         std::string outcome = "the dialog did not open";
         TForm::QueueModalHook([&](TForm& form) {
           auto& d = dynamic_cast<TfrmPropSplit&>(form);
           d.rbStdProp->SetChecked(true);
           // The splitter must be ticked as well, or the second Select stays disabled.
           d.cbSplitter->SetChecked(true);
           outcome = check(d, d.pbSelect2, search("whites"), d.pbOK);
         });
         w.pbAddSplitProp->Click();
         return outcome;
       }},
  };
  Lines outcomes, expected;
  for (const Case& c : cases) {
    std::string outcome = "the wizard did not open";
    EditVariable(c.variable, c.pages, [&](TformFoodQuest& wizard) {
      outcome = c.run(wizard, editorwindow::ReturnAfterChoice);
      // If the case left the wizard open with no result, Cancel closes it so EditVariable can
      // return.
      if (wizard.isVisible() && wizard.ModalResult() == mrNone) wizard.pbCancel->Click();
    });
    // Hooks a case never used are cleared, so they cannot drive a window in the next case.
    TForm::ClearModalHooks();
    outcomes.push_back(std::string(c.name) + ": " + outcome);
    expected.push_back(std::string(c.name) + ": goes on");
  }
  // The whole lists are compared, so one failure shows the outcome of every case at once.
  EXPECT_EQ(expected, outcomes);
}

}  // namespace
