// The variable commands of the editor's main window driven as a person would: the New dialog, Edit's
// notices, Remove by button and by the Delete key, Move Variables with its dialog, Insert Columns with its
// dialog, and the whole round on the example study.
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../../platform/gui/GuiTestApp.h"
#include "SettingsStoreTestSupport.h"
#include "EditorWindowSupport.h"
#include "SettingsStore.h"
#include "TKeys.h"
#include "TestSupport.h"
#include "ZdFileName.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "mainform.h"
#include "opAddField.h"
#include "opInsertColumns.h"
#include "opMoveVariable.h"
#include "orvDictionary.h"
#include "orvWindowServices.h"
#include "quRegistry.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Lines = std::vector<std::string>;

void Focus(QWidget* widget) {
  widget->window()->show();
  widget->window()->activateWindow();
  widget->setFocus();
  PumpEvents();
}

using testsupport::PressKey;

// Characters typed into an edit, one key each.
void Type(QWidget* edit, const std::string& text) {
  for (char c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
    QCoreApplication::sendEvent(edit, &press);
  }
}

void Click(QWidget* widget) {
  const QPointF at(5, 5);
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
}

Lines ListRows(const TListView& list) {
  Lines rows;
  for (int i = 0; i < list.Count(); ++i)
    rows.push_back(list.Item(i)->Caption() + " | " + list.Item(i)->SubItem(0));
  return rows;
}

Lines SelectedCaptions(const TListView& list) {
  Lines rows;
  for (int i = 0; i < list.Count(); ++i)
    if (list.Item(i)->Selected())
      rows.push_back(list.Item(i)->Caption());
  return rows;
}

class VariableCommandsWindowTest : public editorwindow::SmallStudyTest {
protected:
  void Open(TORVMain& editor) { ASSERT_TRUE(editor.OpenDD(nullptr, qdd.c_str(), foods.c_str())) << Shown(); }

  void Select(TORVMain& editor, const Lines& captions) {
    editor.listVariables->SetSelected(nullptr);
    for (int i = 0; i < editor.listVariables->Count(); ++i)
      for (const std::string& caption : captions)
        if (editor.listVariables->Item(i)->Caption() == caption)
          editor.listVariables->Item(i)->SetSelected(true);
  }

  Lines Boxes() const { return editortest::BoxLines(services.messages); }
  std::string HelpPage() { return editorwindow::TakeHelpPage(services); }
};

TEST_F(VariableCommandsWindowTest, TheNewDialogOffersWhatTheDictionaryCanTake) {
  TORVMain editor(nullptr);
  Open(editor);
  bool shown = false;
  TForm::QueueModalHook([&](TForm& form) {
    auto* add = dynamic_cast<TformAddField*>(&form);
    ASSERT_NE(nullptr, add);
    shown = true;
    EXPECT_EQ("Select Type of Variable to Add", add->Caption());
    const struct {
      TRadioButton* button;
      const char* caption;
      bool enabled;
    } buttons[] = {{add->rbFood, "Food Question", true},
                   {add->rbSupplements, "Supplement Question", true},
                   {add->rbSex, "Sex", false},  // asked already
                   {add->rbAge, "Age", false},  // asked already
                   {add->rbBirthDate, "Birth Date", true},
                   {add->rbToday, "Today's Date", true},
                   {add->rbOther, "Other Question (not analyzed by Quenda)", true}};
    for (const auto& b : buttons) {
      EXPECT_EQ(b.caption, b.button->Caption());
      EXPECT_EQ(b.enabled, b.button->isEnabled()) << b.caption;
    }
    EXPECT_TRUE(add->rbFood->Checked());
    EXPECT_EQ("OK", add->pbOk->Caption());
    EXPECT_EQ("Cancel", add->pbCancel->Caption());
    EXPECT_EQ("Help", add->pbHelp->Caption());
    // The food question wizard opens in its place; cancelled, another kind can be chosen.
    bool wizard = false;
    TForm::QueueModalHook([&](TForm& food) {
      wizard = food.objectName() == "formFoodQuest";
      EXPECT_FALSE(add->isVisible());
      food.Close();
    });
    add->pbOk->Click();
    EXPECT_TRUE(wizard);
    EXPECT_EQ(mrNone, add->ModalResult());
    EXPECT_TRUE(add->isVisible());
    add->pbHelp->Click();
    EXPECT_EQ("Select_Type_of_Variable_to_Add.htm", HelpPage());
    add->pbCancel->Click();
  });
  editor.pbAddVar->Click();
  EXPECT_TRUE(shown);
  EXPECT_EQ(Lines{}, Boxes());
  EXPECT_FALSE(editor.Context().IsModified());
  EXPECT_EQ("Data Dictionary -  [" + qdd + "]", editor.Caption());

  // Each showing starts again from Food Question, with what the dictionary now allows.
  editor.Context().GetDictionary()->GetSection("Sex")->SetBool("Is Question", false);
  TForm::QueueModalHook([&](TForm& form) {
    auto* add = dynamic_cast<TformAddField*>(&form);
    ASSERT_NE(nullptr, add);
    EXPECT_TRUE(add->rbFood->Checked());
    EXPECT_TRUE(add->rbSex->isEnabled());
    form.Close();
  });
  editor.pbAddVar->Click();
  EXPECT_EQ(0u, TForm::PendingModalHooks());
}

TEST_F(VariableCommandsWindowTest, EditShowsItsNoticesAndTheErrorOfAnUnknownKind) {
  TORVMain editor(nullptr);
  Open(editor);
  editor.EditVariable();
  Select(editor, {"Empty Field1"});
  editor.pbEditVar->Click();
  // A food question opens the food question wizard.
  Select(editor, {"Milk"});
  bool wizard = false;
  TForm::QueueModalHook([&](TForm& food) {
    wizard = food.objectName() == "formFoodQuest";
    food.Close();
  });
  editor.listVariables->OnDblClick();
  EXPECT_TRUE(wizard);
  const Lines boxes = Boxes();
  ASSERT_EQ(2u, boxes.size()) << Shown();
  EXPECT_EQ("[Notice] Please select an item to edit.", boxes[0]);
  EXPECT_EQ(0u, boxes[1].find("[Notice:  Empty Fields can not be edited] Empty Fields are used in Quenda"));

  // A row whose code is not one of the kinds.
  services.messages.clear();
  for (const char* code : {"14", "", "x"}) {
    editor.listVariables->Selected()->SetSubItem(2, code);
    editor.pbEditVar->Click();
  }
  ASSERT_EQ(3u, services.messages.size());
  for (const orvShownMessage& m : services.messages) {
    EXPECT_EQ("Invalid call to EditVariable()", m.caption);
    EXPECT_NE(std::string::npos, m.text.find("EditVariable of TORVMain")) << m.text;
  }
  EXPECT_FALSE(editor.Context().IsModified());
}

// Cancel at the column question (or Esc, which answers Cancel) takes the removal back: the list, the
// dictionary and its saved state are as before, and the rows stay selected for another try.
TEST_F(VariableCommandsWindowTest, CancelAtTheColumnQuestionRemovesNothing) {
  TORVMain editor(nullptr);
  Open(editor);
  editor.Show();
  const Lines before = ListRows(*editor.listVariables);
  const std::string caption = editor.Caption();
  Select(editor, {"Respondent ID", "Milk", "Tea"});
  services.answers = {orvAnswer::Cancel};
  editor.pbRemoveVar->Click();
  ASSERT_EQ(1u, services.messages.size()) << Shown();
  EXPECT_EQ("Adjust column positions?", services.messages[0].caption);
  EXPECT_EQ(orvButtons::YesNoCancel, services.messages[0].buttons);
  EXPECT_EQ(before, ListRows(*editor.listVariables));
  EXPECT_EQ((Lines{"Milk", "Tea"}), SelectedCaptions(*editor.listVariables));
  EXPECT_FALSE(editor.Context().IsModified());
  EXPECT_EQ(caption, editor.Caption());
  editor.Close();
}

TEST_F(VariableCommandsWindowTest, RemoveAsksAboutTheColumnsAndKeepsRespondentId) {
  TORVMain editor(nullptr);
  Open(editor);
  editor.Show();
  Select(editor, {"Respondent ID", "Tea"});
  services.answers = {orvAnswer::No};
  editor.pbRemoveVar->Click();
  const Lines boxes = Boxes();
  ASSERT_EQ(2u, boxes.size()) << Shown();
  EXPECT_EQ("[Adjust column positions?] Columns not being used by other variables:  10-13\n\n"
            "Do you want to adjust the positions of subsequent variables?\n"
            "            Yes - adjust column positions for subsequent variables\n"
            "             No - assign the unused columns to an empty field.\n"
            "         Cancel - remove nothing.",
            boxes[0]);
  EXPECT_EQ(0u, boxes[1].find("[Error:  Respondent ID can not be removed.] Respondent ID is a required field"));
  // Tea's columns joined the Empty Field after them; Respondent ID stays, no longer selected.
  EXPECT_EQ((Lines{"Respondent ID | 1-4", "Sex | 5", "Age | 6-7", "Milk | 8-9", "Empty Field1 | 10-17",
                   "Clinic | 18-20"}),
            ListRows(*editor.listVariables));
  EXPECT_EQ(Lines{}, SelectedCaptions(*editor.listVariables));
  EXPECT_FALSE(editor.pbRemoveVar->isEnabled());
  EXPECT_EQ("Data Dictionary -  [" + qdd + "] (Modified)", editor.Caption());

  // The Delete key removes while Remove is enabled; without a selection it does nothing.
  services.messages.clear();
  PressKey(editor.listVariables, Qt::Key_Delete);
  EXPECT_EQ(Lines{}, Boxes());
  Select(editor, {"Clinic"});
  services.answers = {orvAnswer::Yes};
  PressKey(editor.listVariables, Qt::Key_Delete);
  ASSERT_EQ(1u, services.messages.size()) << Shown();
  EXPECT_EQ((Lines{"Respondent ID | 1-4", "Sex | 5", "Age | 6-7", "Milk | 8-9", "Empty Field1 | 10-17"}),
            ListRows(*editor.listVariables));
  EXPECT_EQ(17, editor.Context().GetDictionary()->GetSection("Line Format")->GetInt("Length", 0));

  // Remove itself, with nothing selected, says what it needs.
  services.messages.clear();
  editor.pbRemoveVarClick();
  EXPECT_EQ(Lines{"[Notice] Please select the item(s) to be removed."}, Boxes());

  // Saved, the dictionary holds the removals.
  editor.sbSave->Click();
  ZdIniFile saved(qdd.c_str(), true, false, 0x301);
  EXPECT_EQ(nullptr, saved.FindFirstSection("Description", "Tea"));
  EXPECT_EQ(nullptr, saved.FindFirstSection("Description", "Clinic"));
  EXPECT_EQ(0, saved.GetSection("Questionnaire")->GetInt("Number of Other Questions", -1));
  editor.Close();
}

TEST_F(VariableCommandsWindowTest, MoveAsksForTheTargetBelowAndRightOfTheWindow) {
  TORVMain editor(nullptr);
  Open(editor);
  editor.SetLeft(40);
  editor.SetTop(30);
  editor.Show();
  PumpEvents();

  // Refused before the dialog: the list must be sorted by its columns.
  Select(editor, {"Clinic"});
  editor.listVariables->OnColumnClick(0);
  editor.pbMoveVariable->Click();
  EXPECT_EQ((Lines{"[Notice] Please sort variables by Column(s).\n(Click on the 'Column(s)' column header.)"}),
            Boxes());
  editor.listVariables->OnColumnClick(1);
  services.messages.clear();

  struct Step {
    std::string typed;
    bool toEnd;
    std::string box;  // empty: accepted
  };
  const std::vector<Step> steps = {
      {"", false, "[Error:  Column Not Specified] Please specify the column to move to."},
      {"19", false, "[Error:  Specified column is not allowed] The column given is inside the block to be moved."},
      {"12", false, "[ERROR:  New columns can not be inserted in the middle of a field] Column 12 is a column "
                    "within a multi-column field in:  Tea\n\nYou can not insert new columns at this location.  "
                    "If you simply specified the wrong location for the new colums, click OK and correct it.\n\n"
                    "If Tea is not correctly defined, click OK and then cancel to get back to the main screen.  "
                    "You may then edit that field.\n"},
      {"14", false, ""},
  };
  bool shown = false;
  TForm::QueueModalHook([&](TForm& form) {
    auto* move = dynamic_cast<TformMoveVariable*>(&form);
    ASSERT_NE(nullptr, move);
    shown = true;
    EXPECT_EQ("Move Variable to...", move->Caption());
    EXPECT_EQ(editor.Left() + 100, move->Left());
    EXPECT_EQ(editor.Top() + 150, move->Top());
    EXPECT_EQ("Move the selected variables to this column:", move->rbMoveGiven->Caption());
    EXPECT_EQ("Move the selected variables to the end of the record.", move->rbMoveEOL->Caption());
    EXPECT_TRUE(move->rbMoveGiven->Checked());
    EXPECT_EQ(4, move->ebNewStart->MaxLength());
    // Only digits can be typed, four at the most.
    Focus(move->ebNewStart);
    Type(move->ebNewStart, "1a2-345");
    EXPECT_EQ("1234", move->ebNewStart->Text());
    for (const Step& step : steps) {
      services.messages.clear();
      move->ebNewStart->SetText(step.typed.c_str());
      move->pbOK->Click();
      EXPECT_EQ(step.box.empty() ? Lines{} : Lines{step.box}, Boxes()) << step.typed;
      EXPECT_EQ(step.box.empty() ? mrOk : mrNone, move->ModalResult()) << step.typed;
    }
    EXPECT_EQ(14, move->GetNewStart());
  });
  editor.pbMoveVariable->Click();
  EXPECT_TRUE(shown);
  // Clinic now stands in front of the Empty Field, which moved up by three.
  EXPECT_EQ((Lines{"Respondent ID | 1-4", "Sex | 5", "Age | 6-7", "Milk | 8-9", "Tea | 10-13", "Clinic | 14-16",
                   "Empty Field1 | 17-20"}),
            ListRows(*editor.listVariables));
  EXPECT_EQ(Lines{"Clinic"}, SelectedCaptions(*editor.listVariables));

  // To the end of the record; Cancel moves nothing.
  TForm::QueueModalHook([&](TForm& form) {
    auto* move = dynamic_cast<TformMoveVariable*>(&form);
    ASSERT_NE(nullptr, move);
    move->pbCancel->Click();
  });
  editor.pbMoveVariable->Click();
  TForm::QueueModalHook([&](TForm& form) {
    auto* move = dynamic_cast<TformMoveVariable*>(&form);
    ASSERT_NE(nullptr, move);
    move->rbMoveEOL->SetChecked(true);
    move->pbOK->Click();
  });
  editor.pbMoveVariable->Click();
  EXPECT_EQ((Lines{"Respondent ID | 1-4", "Sex | 5", "Age | 6-7", "Milk | 8-9", "Tea | 10-13",
                   "Empty Field1 | 14-17", "Clinic | 18-20"}),
            ListRows(*editor.listVariables));
  EXPECT_EQ(Lines{}, Boxes());
  editor.Close();
}

TEST_F(VariableCommandsWindowTest, InsertColumnsAddsAnEmptyFieldAndReloadsTheList) {
  TORVMain editor(nullptr);
  Open(editor);
  editor.Show();
  int openings = 0;
  auto insert = [&](const std::function<void(TformInsertColumns&)>& act) {
    TForm::QueueModalHook([&, act](TForm& form) {
      auto* dialog = dynamic_cast<TformInsertColumns*>(&form);
      ASSERT_NE(nullptr, dialog);
      ++openings;
      act(*dialog);
    });
    editor.pbInsertCol->Click();
  };
  insert([&](TformInsertColumns& d) {
    EXPECT_EQ("Insert Data Columns", d.Caption());
    EXPECT_EQ("Insert data columns and shift all subsequent columns:", d.GroupBox1->Caption());
    EXPECT_EQ("Number of new columns:", d.Label4->Caption());
    EXPECT_EQ("Add columns to end of record (after column 20)", d.rbAddToEnd->Caption());
    EXPECT_EQ("Insert at column:", d.rbInsertBefore->Caption());
    EXPECT_TRUE(d.rbAddToEnd->Checked());
    EXPECT_FALSE(d.rbInsertBefore->Checked());
    EXPECT_EQ(4, d.ebNumColumns->MaxLength());
    EXPECT_EQ(4, d.ebInsertPos->MaxLength());
    EXPECT_NE(std::string::npos, d.memoInstructions->Lines().Text().find("\"Empty Space\""));
    Focus(d.ebNumColumns);
    Type(d.ebNumColumns, "3x");
    EXPECT_EQ("3", d.ebNumColumns->Text());
    // Typing into the position chooses it; so does a click.
    Focus(d.ebInsertPos);
    Type(d.ebInsertPos, "99");
    EXPECT_TRUE(d.rbInsertBefore->Checked());
    d.pbOk->Click();
    EXPECT_EQ((Lines{"[Error] Invalid entry for \"Insert Column Before\".  There are 20 characters currently in "
                     "the record.  Use \"Add to End\" to increase the record length."}),
              Boxes());
    d.ebInsertPos->SetText("14");
    EXPECT_EQ(mrNone, d.ModalResult());
    services.messages.clear();
    d.rbAddToEnd->SetChecked(true);
    Click(d.ebInsertPos);
    EXPECT_TRUE(d.rbInsertBefore->Checked());
    d.pbHelp->Click();
    EXPECT_EQ("Insert_Columns.htm", HelpPage());
    d.pbOk->Click();
    EXPECT_EQ(mrOk, d.ModalResult());
  });
  EXPECT_EQ((Lines{"Respondent ID | 1-4", "Sex | 5", "Age | 6-7", "Milk | 8-9", "Tea | 10-13",
                   "Empty Field1 | 14-20", "Clinic | 21-23"}),
            ListRows(*editor.listVariables));
  EXPECT_EQ(Lines{}, Boxes());

  // The next opening starts afresh with the new length; columns added to the end.
  insert([&](TformInsertColumns& d) {
    EXPECT_EQ("Add columns to end of record (after column 23)", d.rbAddToEnd->Caption());
    EXPECT_EQ("", d.ebNumColumns->Text());
    EXPECT_EQ("", d.ebInsertPos->Text());
    EXPECT_TRUE(d.rbAddToEnd->Checked());
    d.ebNumColumns->SetText("2");
    d.pbOk->Click();
  });
  EXPECT_EQ("Empty Field2 | 24-25", ListRows(*editor.listVariables).back());
  // Cancel inserts nothing.
  insert([&](TformInsertColumns& d) {
    d.ebNumColumns->SetText("2");
    d.pbCancel->Click();
  });
  EXPECT_EQ(3, openings);
  EXPECT_EQ(25, editor.Context().GetDictionary()->GetSection("Line Format")->GetInt("Length", 0));
  EXPECT_EQ(Lines{}, Boxes());
  editor.Close();
}

// The whole round on the example study: New opened and cancelled, Remove, Move and Insert, then Save; the
// analysis still reads the saved dictionary.
TEST_F(VariableCommandsWindowTest, TheExampleStudyThroughEveryCommand) {
  const std::string example = editorwindow::CopyExampleStudy(dir);
  TORVMain editor(nullptr);
  ASSERT_TRUE(editor.OpenDD(nullptr, example.c_str(), dir.file("foods.csv").c_str())) << Shown();
  editor.Show();
  const int rows = editor.listVariables->Count();

  TForm::QueueModalHook([](TForm& form) { dynamic_cast<TformAddField&>(form).pbCancel->Click(); });
  editor.pbAddVar->Click();

  // Clinic (8-9) removed, its columns closed.
  Select(editor, {"Clinic"});
  services.answers = {orvAnswer::Yes};
  editor.pbRemoveVar->Click();
  EXPECT_EQ(rows - 1, editor.listVariables->Count());
  // Cheese moved to the end of the record.
  Select(editor, {"Cheese"});
  TForm::QueueModalHook([](TForm& form) {
    auto& move = dynamic_cast<TformMoveVariable&>(form);
    move.rbMoveEOL->SetChecked(true);
    move.pbOK->Click();
  });
  editor.pbMoveVariable->Click();
  // Two columns inserted in front of column 8.
  TForm::QueueModalHook([](TForm& form) {
    auto& insert = dynamic_cast<TformInsertColumns&>(form);
    insert.ebNumColumns->SetText("2");
    insert.rbInsertBefore->SetChecked(true);
    insert.ebInsertPos->SetText("8");
    insert.pbOk->Click();
  });
  editor.pbInsertCol->Click();
  EXPECT_EQ(0u, TForm::PendingModalHooks());
  ASSERT_EQ(1u, services.messages.size()) << Shown();  // the column question of Remove
  EXPECT_EQ(rows, editor.listVariables->Count());  // the Empty Field is new
  editor.sbSave->Click();
  EXPECT_EQ(1u, services.messages.size()) << Shown();

  ZdIniFile saved(example.c_str(), true, false, 0x301);
  EXPECT_EQ(57, saved.GetSection("Line Format")->GetInt("Length", 0));
  const ZdIniSection* cheese = saved.FindFirstSection("Description", "Cheese");
  ASSERT_NE(nullptr, cheese);
  // 12-13 moved down to 10-11, then past the end of 55 columns to 54-55, then up by the 2 columns inserted.
  EXPECT_EQ(56, cheese->GetInt("Frequency Column", 0));
  EXPECT_EQ(57, cheese->GetInt("Size Column", 0));
  // Milk's 10-11 went to 8-9 and then up to 10-11 again; its proportion column 50 went down by 2 twice
  // (Clinic's columns closed, Cheese's moved out from in front of it) and up by 2.
  const ZdIniSection* milk = saved.FindFirstSection("Description", "Milk");
  ASSERT_NE(nullptr, milk);
  EXPECT_EQ(10, milk->GetInt("Frequency Column", 0));
  EXPECT_EQ(48, milk->GetInt("Prop Column1", 0));
  EXPECT_EQ(8, saved.FindFirstSection("Description", "Empty Field1")->GetInt("Start Column", 0));
  std::unique_ptr<TDictionary> analysed;
  ASSERT_NO_THROW(analysed = std::make_unique<TDictionary>(ZdFileName(example.c_str()), dir.file("foods.csv").c_str()));
  EXPECT_EQ(20, analysed->GetNumFoodQuests());
  editor.Close();
}

// Pictures of the commands' dialogs for a developer to look at, in the folder QUENDA_SCREENSHOTS names.
TEST_F(VariableCommandsWindowTest, Screenshots) {
  if (editorwindow::ScreenshotFolder().empty())
    GTEST_SKIP() << "QUENDA_SCREENSHOTS names no folder";
  const auto save = editorwindow::SaveScreenshot;
  editorwindow::CopyExampleStudy(dir);
  TORVMain editor(nullptr);
  ASSERT_TRUE(editor.OpenDD(nullptr, dir.file("example.qdd").c_str(), dir.file("foods.csv").c_str()));
  editor.Show();
  TForm::QueueModalHook([&](TForm& form) {
    save(form, "editor-new-variable");
    form.Close();
  });
  editor.pbAddVar->Click();
  Select(editor, {"Cheese", "Yogurt"});
  TForm::QueueModalHook([&](TForm& form) {
    dynamic_cast<TformMoveVariable&>(form).ebNewStart->SetText("20");
    save(form, "editor-move-variables");
    form.Close();
  });
  editor.pbMoveVariable->Click();
  TForm::QueueModalHook([&](TForm& form) {
    auto& insert = dynamic_cast<TformInsertColumns&>(form);
    insert.ebNumColumns->SetText("3");
    save(form, "editor-insert-columns");
    form.Close();
  });
  editor.pbInsertCol->Click();
  save(editor, "editor-main-commands");

  // Remove of the age: the column question, then the list without it.
  Select(editor, {"Age"});
  services.messages.clear();
  services.answers = {orvAnswer::No};
  editor.pbRemoveVar->Click();
  ASSERT_EQ(1u, services.messages.size());
  editorwindow::SaveMessageScreenshot(services.messages[0], "editor-remove-age-question");
  save(editor, "editor-main-age-removed");
  editor.Close();

  // The boxes of a dictionary that is not there and of a foods database without its Food ID column.
  services.messages.clear();
  TORVMain other(nullptr);
  EXPECT_FALSE(other.OpenDD(nullptr, dir.file("missing.qdd").c_str(), dir.file("foods.csv").c_str()));
  testsupport::WriteFile(dir.file("nofoodid.csv"), "ID,Name,Age Group,Sex,Size\n1,Milk,0,0,0\n");
  EXPECT_FALSE(other.OpenDD(nullptr, dir.file("example.qdd").c_str(), dir.file("nofoodid.csv").c_str()));
  ASSERT_EQ(2u, services.messages.size());
  editorwindow::SaveMessageScreenshot(services.messages[0], "editor-missing-dictionary");
  editorwindow::SaveMessageScreenshot(services.messages[1], "editor-database-without-food-id");
}

}  // namespace
