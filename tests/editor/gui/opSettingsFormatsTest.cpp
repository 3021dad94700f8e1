// The Settings menu's format and serving-size commands of the dictionary editor, driven from the real main
// window as a person would: the general formats with their key filters, the format lists with their
// format and code dialogs, the default serving size and the removal of the serving-size questions; and
// pictures of every dialog with every caption whole.
#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../../platform/gui/GuiTestApp.h"
#include "EditorWindowSupport.h"
#include "WidgetTestSupport.h"
#include "SettingsStoreTestSupport.h"
#include "../SectionDiff.h"
#include "SettingsStore.h"
#include "TestSupport.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "mainform.h"
#include "opFormatList.h"
#include "opFreqCode.h"
#include "opFreqFmt.h"
#include "opGeneralFormat.h"
#include "opServSizeCode.h"
#include "opServSizeFmt.h"
#include "opServSizeRemove.h"
#include "opSizeDefault.h"
#include "opUtil.h"
#include "orvUtil.h"
#include "orvWindowServices.h"
#include "quRegistry.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Food 1 comes in three serving sizes.
const char kFoods[] =
    "Food ID,Name,Age Group,Sex,Size,Energy\n"
    "1,Milk,0,0,0,1\n1,Milk,0,0,1,1\n1,Milk,0,0,2,1\n2,Tea,0,0,0,1\n";

// Milk reads frequency format 1 and size format 2, Tea frequency format 1 and size format 1; the Fruit
// list asks its serving sizes in columns 16 and 17.
const char kStudy[] =
    "[Questionnaire]\nNumber of Food Questions=2\nNumber of Food List Questions=1\nNumber of Other Questions=1\n"
    "Number of Empty Fields=1\nNumber of Frequency Formats=2\nNumber of Size Formats=2\nNext Unique ID=10\n"
    "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=4\n"
    "[Line Format]\nLength=22\n"
    "[Frequency Format1]\nDescription=Weekly\nFormat Type=0\nNumber of Codes=2\nTimes0=0\nUnit0=Day\n"
    "Freq Text0=Never\nUse Season Prop0=false\nTimes1=1\nUnit1=Year (or Season)\nFreq Text1=Yearly\n"
    "[Frequency Format2]\nDescription=Daily\nFormat Type=0\nNumber of Codes=1\nTimes0=1\nUnit0=Day\nFreq Text0=Daily\n"
    "[Size Format1]\nDescription=Portion\nNumber of Codes=3\nCode0=0\nCode1=1\nCode2=2\n"
    "[Size Format2]\nDescription=Cup\nNumber of Codes=1\nCode0=1\n"
    "[Food Question1]\nDescription=Milk\nFood Question ID=2\nFrequency Column=8\nFrequency Length=1\n"
    "Frequency Format=1\nSize Column=9\nSize Format=2\n"
    "[Food Question2]\nDescription=Tea\nFood Question ID=3\nYes/No Column=10\nFrequency Column=11\n"
    "Frequency Length=1\nFrequency Format=1\nSize Column=12\nSize Format=1\n"
    "[Food List Question1]\nDescription=Fruit\nFood List Question ID=4\nStart Column=13\nLength=2\n"
    "Frequency Column=15\nFrequency Length=1\nFrequency Format=1\nSize Format=1\nSize Column1=16\n"
    "Size Column2=17\nList Size1=1\nList Size2=1\n"
    "[Other Question1]\nDescription=Clinic\nStart Column=18\nLength=3\n"
    "[Empty Field1]\nDescription=Empty Field1\nStart Column=5\nLength=3\n";

using testsupport::ListRows;

// The combo box's entries as strings, so a whole list can be compared at once.
Lines Items(const TComboBox& combo) { return editorwindow::ComboItems(combo); }

using editorwindow::Retype;
using editorwindow::Type;

// Opens a small study in the real main window. Diff() compares the file as it was written with the
// editor's in-memory dictionary, so it shows exactly what the dialogs wrote.
class SettingsFormatsTest : public editorwindow::MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    testsupport::WriteFile(qdd, kStudy);
    testsupport::WriteFile(foods, kFoods);
    // An unexpected message box adds a test failure.
    services.onFailure = [](const std::string& failure) { ADD_FAILURE() << failure; };
    editorWindow = std::make_unique<TORVMain>(nullptr);
    ASSERT_TRUE(editor().OpenDD(nullptr, qdd.c_str(), foods.c_str()));
    // Food 1 has rows for sizes 0, 1 and 2 in kFoods, which makes three serving sizes in the
    // database.
    ASSERT_EQ(3, editor().Context().GetDatabaseCounts().servingSizes);
    // Read from the file before any dialog runs; dialogs change only the editor's dictionary, and
    // that is what Diff() compares against this.
    original = std::make_unique<ZdIniFile>(qdd.c_str(), true, false, 0x301);
  }
  void TearDown() override { editorwindow::EndStrictTest(services); }

  TORVMain& editor() { return *editorWindow; }
  ZdIniFile& Dictionary() { return *editor().Context().GetDictionary(); }
  Lines Diff() { return DiffSections(*original, Dictionary()); }
  // Each call queues one expected box with an OK button; tests queue them in the order the clicks
  // below should raise them.
  void ExpectError(const char* text, const char* caption = "Error") {
    services.ExpectMessage(caption, text, orvButtons::OK, orvAnswer::OK);
  }

  // Created in SetUp after the study files are written.
  std::unique_ptr<TORVMain> editorWindow;
  std::unique_ptr<ZdIniFile> original;
};

// ------------------------------------------------------------------------------------------ general formats

TEST_F(SettingsFormatsTest, GeneralFormatsFilterKeysCheckAndWriteTheCodes) {
  // The four errors below come in the order of the four refusals: the "7", the "#", the letter
  // "E", and the equal blank and filled codes.
  TformGenFormat& form = *editor().formGenFormat;
  ExpectError("7 is not a valid code for missing or error.\nLetters, punctuation marks, and blank are valid.");
  ExpectError("# is not a valid Start Code.\nStart Code must be a letter or a digit.");
  ExpectError("Start Code is a letter.  Therefore, the Missing and Error codes can not be letters.");
  ExpectError("Error:  Same code for Marked and Unmarked.");
  bool closedByOk = false;
  TForm::QueueModalHook([&](TForm& shown) {
    // Only the general formats dialog may open from this menu command.
    ASSERT_EQ(&form, &shown);
    EXPECT_EQ("General Formats", form.Caption());
    // A [Line Format] without codes shows the analysis's defaults.
    EXPECT_EQ("0", form.ebStart->Text());
    EXPECT_EQ("M", form.ebMissing->Text());
    EXPECT_EQ("E", form.ebError->Text());
    EXPECT_EQ("0", form.ebBlank->Text());
    EXPECT_EQ("1", form.ebFilled->Text());
    EXPECT_FALSE(form.Changed()) << "the values shown are no change";

    // Retype replaces the text; a digit is refused as a missing code, with a beep and the first
    // error.
    Retype(form.ebMissing, "7");
    EXPECT_EQ("M", form.ebMissing->Text()) << "the digit is dropped";
    EXPECT_EQ(1, services.beeps);
    Retype(form.ebMissing, "?");
    EXPECT_EQ("?", form.ebMissing->Text());
    // The start code must be a letter or a digit, so "#" is refused, with the second beep and the
    // second error.
    Retype(form.ebStart, "#");
    EXPECT_EQ("0", form.ebStart->Text());
    EXPECT_EQ(2, services.beeps);
    Retype(form.ebStart, "b");
    EXPECT_EQ("b", form.ebStart->Text());
    EXPECT_EQ('b', form.StartChar());
    // Type adds to the text; the field holds a single character, so "c" is refused.
    Type(form.ebStart, "c");
    EXPECT_EQ("b", form.ebStart->Text()) << "one character only";

    // With the start code now a letter, the error code "E" may not be one, which gives the third
    // error.
    form.pbOK->Click();  // "E" is a letter
    EXPECT_TRUE(form.isVisible());
    Retype(form.ebError, "*");
    // Blank "1" now equals filled "1", which gives the fourth error on the next OK.
    Retype(form.ebBlank, "1");
    form.pbOK->Click();  // filled in and left blank alike
    EXPECT_TRUE(form.isVisible());
    Retype(form.ebBlank, "0");
    form.pbOK->Click();
    closedByOk = form.ModalResult() == mrOk;
  });
  editor().menuFormatGeneral->Click();
  EXPECT_TRUE(closedByOk);
  // Once something has changed, OK writes every code of [Line Format], including the unchanged
  // marked and unmarked codes.
  EXPECT_EQ((Lines{"Length=22", "Missing Code=?", "Error Code=*", "Marked Code=1", "UnMarked Code=0", "Start Code=b"}),
            SectionLines(Dictionary(), "Line Format"));
  EXPECT_NE(std::string::npos, editor().Caption().find("(Modified)"));
}

TEST_F(SettingsFormatsTest, GeneralFormatsWriteNothingUnchangedOrCancelled) {
  TformGenFormat& form = *editor().formGenFormat;
  // An OK with no change, then a change followed by Cancel; neither writes anything.
  TForm::QueueModalHook([&](TForm&) { form.pbOK->Click(); });
  editor().menuFormatGeneral->Click();
  TForm::QueueModalHook([&](TForm&) {
    Retype(form.ebStart, "1");
    form.pbCancel->Click();
  });
  editor().menuFormatGeneral->Click();
  EXPECT_EQ(Lines{}, Diff());
}

TEST_F(SettingsFormatsTest, AStartCodeTooSmallForTheFrequencyFormatsIsRefused) {
  // Raised only in memory: format 2 now claims 12 codes.
  Dictionary().GetSection("Frequency Format2")->SetInt("Number of Codes", 12);
  // Traced: start code "1" allows the codes 1-9, nine in all, fewer than the 12 needed, so OK is
  // refused.
  services.ExpectMessage("Error:  Start Code Incompatible with Existing Frequency Formats",
                         "Based on frequency formats defined in this dictionary, 12 codes are required.  The start "
                         "code that you have specified only allows for 9 valid codes:  1-9",
                         orvButtons::OK, orvAnswer::OK);
  TformGenFormat& form = *editor().formGenFormat;
  TForm::QueueModalHook([&](TForm&) {
    Retype(form.ebStart, "1");
    form.pbOK->Click();
    EXPECT_TRUE(form.isVisible());
    form.pbCancel->Click();
  });
  editor().menuFormatGeneral->Click();
  // The start code is still unset, and it is read as the default "0".
  EXPECT_EQ("0", std::string(Dictionary().GetSection("Line Format")->GetString("Start Code", "0")));
}

// ---------------------------------------------------------------------------------------- frequency formats

TEST_F(SettingsFormatsTest, ANewFrequencyFormatWithItsCodes) {
  TformFormatList& list = *editor().formFormatList;
  TformFreqFormat& format = *list.formFreqFormat;
  TformFreqCode& code = *format.formFreqCode;
  // The first error comes from the OK with no number of times, the second from the pasted "1.5.2".
  ExpectError("Please fill in all fields for this Frequency Response Code.");
  ExpectError("Please fill in all fields for this Frequency Response Code.");

  // The hooks are used in the order the dialogs open: the list, then the format opened from its
  // Add, then each code dialog opened from the format's Add.
  TForm::QueueModalHook([&](TForm& shown) {
    ASSERT_EQ(&list, &shown);
    EXPECT_EQ("Frequency Formats", list.Caption());
    EXPECT_EQ("Current Formats for Frequency Questions", list.lvFormat->Column(0)->Caption());
    EXPECT_EQ((Lines{"Weekly", "Daily"}), ListRows(*list.lvFormat));
    // Edit and Delete stay disabled while no format is selected.
    EXPECT_FALSE(list.pbEdit->isEnabled());
    EXPECT_FALSE(list.pbDelete->isEnabled());
    // Opens the format dialog, which takes the next hook; when it closes, the new format is
    // listed.
    list.pbAdd->Click();
    EXPECT_EQ((Lines{"Weekly", "Daily", "Monthly"}), ListRows(*list.lvFormat));
    list.pbOK->Click();
  });
  TForm::QueueModalHook([&](TForm& shown) {
    ASSERT_EQ(&format, &shown);
    EXPECT_EQ("", format.edtDescription->Text());
    Type(format.edtDescription, "Monthly");
    format.btnAdd->Click();
    // The first code dialog has run and added "Once a month" as code 0.
    EXPECT_EQ((Lines{"0 | Once a month | 1.5 | Month"}), ListRows(*format.lvwFreqFormat));
    // The second code dialog runs here and inserts "Never" at code 0.
    format.btnAdd->Click();
    EXPECT_EQ((Lines{"0 | Never | 0 | Day", "1 | Once a month | 1.5 | Month"}), ListRows(*format.lvwFreqFormat));
    format.lvwFreqFormat->SetSelected(format.lvwFreqFormat->Item(0));
    EXPECT_TRUE(format.btnDelete->isEnabled());
    // Deleting code 0 moves "Once a month" back down to code 0.
    format.btnDelete->Click();
    EXPECT_EQ((Lines{"0 | Once a month | 1.5 | Month"}), ListRows(*format.lvwFreqFormat));
    EXPECT_FALSE(format.btnEdit->isEnabled());
    // Uses the last hook, whose Cancel adds no row.
    format.btnAdd->Click();  // cancelled
    format.btnOK->Click();
  });
  // The first code: the only code offered is 0.
  TForm::QueueModalHook([&](TForm& shown) {
    ASSERT_EQ(&code, &shown);
    EXPECT_EQ("Set frequency for a response code", code.Caption());
    EXPECT_EQ((Lines{"0"}), Items(*code.ddlResponseCode));
    EXPECT_TRUE(code.ddlResponseCode->isEnabled());
    EXPECT_EQ((Lines{"Day", "Week", "Month", "Year (or Season)"}), Items(*code.ddlUnits));
    // No unit is preselected.
    EXPECT_EQ(-1, code.ddlUnits->ItemIndex());
    Type(code.edtFreqText, "Once a month");
    code.ddlUnits->SetItemIndex(2);
    code.btnOK->Click();  // no number of times
    EXPECT_TRUE(code.isVisible());
    Type(code.edtTimes, "1.5.");
    EXPECT_EQ("1.5", code.edtTimes->Text()) << "a second point is dropped";
    // Selects the existing "." so the next "." replaces it.
    code.edtTimes->setSelection(1, 1);
    Type(code.edtTimes, ".");
    EXPECT_EQ("1.5", code.edtTimes->Text()) << "a point typed over the selected one";
    // Letters and a minus sign are refused.
    Type(code.edtTimes, "x-");
    EXPECT_EQ("1.5", code.edtTimes->Text());
    code.btnOK->Click();
  });
  // The second code goes in at code 0 and moves the first up.
  TForm::QueueModalHook([&](TForm&) {
    EXPECT_EQ((Lines{"0", "1"}), Items(*code.ddlResponseCode));
    // Code 1 is offered by default; choosing 0 instead inserts the new code in front of the first.
    EXPECT_EQ(1, code.ddlResponseCode->ItemIndex()) << "the next code is offered";
    EXPECT_EQ("", code.edtFreqText->Text()) << "the fields start empty";
    code.ddlResponseCode->SetItemIndex(0);
    Type(code.edtFreqText, "Never");
    code.ddlUnits->SetItemIndex(0);
    // A pasted text the analysis could not read counts as not filled in.
    code.edtTimes->SetText("1.5.2");
    // Refused with the second "fill in all fields" error; "0" is accepted next.
    code.btnOK->Click();
    code.edtTimes->SetText("0");
    code.btnOK->Click();
  });
  TForm::QueueModalHook([&](TForm&) { code.btnCancel->Click(); });

  // This one click runs the whole chain of hooks queued above.
  editor().menuFormatFreq->Click();
  EXPECT_EQ("3", std::string(Dictionary().GetSection("Questionnaire")->GetString("Number of Frequency Formats", "")));
  // Only "Once a month" is left, renumbered as code 0.
  EXPECT_EQ((Lines{"Description=Monthly", "Format Type=0", "Number of Codes=1", "Times0=1.5", "Unit0=Month",
                   "Freq Text0=Once a month"}),
            SectionLines(Dictionary(), "Frequency Format3"));
}

TEST_F(SettingsFormatsTest, CancelledAddAndCancelledListLeaveTheDictionary) {
  TformFormatList& list = *editor().formFormatList;
  TformFreqFormat& format = *list.formFreqFormat;
  TForm::QueueModalHook([&](TForm&) {
    // Opens the format dialog, whose hook below cancels it, so no format is added.
    list.pbAdd->Click();
    EXPECT_EQ((Lines{"Weekly", "Daily"}), ListRows(*list.lvFormat));
    // Deleted in the list, undone by the list's Cancel.
    list.lvFormat->SetSelected(list.lvFormat->Item(1));
    list.pbDelete->Click();
    EXPECT_EQ((Lines{"Weekly"}), ListRows(*list.lvFormat));
    list.pbCancel->Click();
  });
  // Taken by the format dialog that the list's Add opens.
  TForm::QueueModalHook([&](TForm&) {
    Type(format.edtDescription, "Monthly");
    format.btnCancel->Click();
  });
  editor().menuFormatFreq->Click();
  // An OK on the list with no change writes nothing either.
  TForm::QueueModalHook([&](TForm&) { list.pbOK->Click(); });
  editor().menuFormatFreq->Click();
  EXPECT_EQ(Lines{}, Diff());
}

TEST_F(SettingsFormatsTest, EditingAFrequencyFormatAndItsCodes) {
  TformFormatList& list = *editor().formFormatList;
  TformFreqFormat& format = *list.formFreqFormat;
  TformFreqCode& code = *format.formFreqCode;
  // Raised by "Milk", a food question's name; the second error is raised by the blank description.
  services.ExpectMessage("Error:  Duplicate Variable Name",
                         "The description is the same as a description given for another variable.  All variables "
                         "(formats and analysis variables) must have unique descriptions.",
                         orvButtons::OK, orvAnswer::OK);
  ExpectError("You must enter a description (name) for this format.");
  // Edit opens the format dialog with the next hook, and the code dialog is opened from that
  // dialog's Edit.
  TForm::QueueModalHook([&](TForm&) {
    list.lvFormat->SetSelected(list.lvFormat->Item(0));
    EXPECT_TRUE(list.pbEdit->isEnabled());
    list.pbEdit->Click();
    list.pbOK->Click();
  });
  TForm::QueueModalHook([&](TForm& shown) {
    ASSERT_EQ(&format, &shown);
    EXPECT_EQ("Weekly", format.edtDescription->Text());
    EXPECT_EQ((Lines{"0 | Never | 0 | Day", "1 | Yearly | 1 | Year (or Season)"}), ListRows(*format.lvwFreqFormat));
    format.lvwFreqFormat->SetSelected(format.lvwFreqFormat->Item(1));
    // Opens the code dialog with the last hook, which turns code 1 into twice a year.
    format.btnEdit->Click();
    EXPECT_EQ((Lines{"0 | Never | 0 | Day", "1 | Twice a year | 2 | Year (or Season)"}), ListRows(*format.lvwFreqFormat));
    format.edtDescription->SetText("Milk");
    format.btnOK->Click();
    // A description of blanks only counts as no description.
    format.edtDescription->SetText("   ");
    format.btnOK->Click();
    // Accepted, and written as typed.
    format.edtDescription->SetText("WEEKLY");  // its own name
    format.btnOK->Click();
  });
  TForm::QueueModalHook([&](TForm&) {
    // Only the edited row's code is offered, and it cannot be changed.
    EXPECT_EQ((Lines{"1"}), Items(*code.ddlResponseCode));
    EXPECT_FALSE(code.ddlResponseCode->isEnabled()) << "the code of an existing row cannot change";
    // Index 3 is "Year (or Season)" in the unit list.
    EXPECT_EQ(3, code.ddlUnits->ItemIndex());
    EXPECT_EQ("Yearly", code.edtFreqText->Text());
    EXPECT_EQ("1", code.edtTimes->Text());
    code.edtFreqText->SetText("Twice a year");
    Retype(code.edtTimes, "2");
    code.btnOK->Click();
  });
  editor().menuFormatFreq->Click();
  // The seasonal flag of code 0, which the dialog does not show, stays for the analysis.
  EXPECT_EQ((Lines{"Description=WEEKLY", "Format Type=0", "Number of Codes=2", "Times0=0", "Unit0=Day", "Freq Text0=Never",
                   "Use Season Prop0=false", "Times1=2", "Unit1=Year (or Season)", "Freq Text1=Twice a year"}),
            SectionLines(Dictionary(), "Frequency Format1"));
}

TEST_F(SettingsFormatsTest, FormatsQuestionsNameAreNotDeleted) {
  TformFormatList& list = *editor().formFormatList;
  // Queued in order: Weekly is in use, then the Delete with nothing selected, then the size
  // formats' Portion and Cup.
  ExpectError("This format is currently being used by a food question.  You may not delete the format.");
  ExpectError("Please select a format from the list to delete.");
  ExpectError("This is the default serving size format.  You may edit but not delete this format.");
  ExpectError("This format is currently being used by a food question.  You may not delete the format.");
  TForm::QueueModalHook([&](TForm&) {
    list.lvFormat->SetSelected(list.lvFormat->Item(0));
    // Milk and Tea both read Weekly, so it stays.
    list.pbDelete->Click();
    list.lvFormat->SetSelected(list.lvFormat->Item(1));
    // No question reads Daily, so it is deleted.
    list.pbDelete->Click();
    EXPECT_EQ((Lines{"Weekly"}), ListRows(*list.lvFormat));
    EXPECT_FALSE(list.pbDelete->isEnabled());
    // The handler is called directly, because a click on a disabled button does nothing.
    list.pbDeleteClick();  // nothing selected
    list.pbOK->Click();
  });
  editor().menuFormatFreq->Click();
  // Deleting Daily lowers the count and removes its section.
  EXPECT_EQ((Lines{"[Questionnaire] Number of Frequency Formats: 2 -> 1", "removed [Frequency Format2]"}), Diff());

  // The same list dialog serves the size formats under another caption.
  TForm::QueueModalHook([&](TForm&) {
    EXPECT_EQ("Serving Size Formats", list.Caption());
    EXPECT_EQ("Current Formats for Serving Size Questions", list.lvFormat->Column(0)->Caption());
    list.lvFormat->SetSelected(list.lvFormat->Item(0));
    // Portion is refused as the default serving size format.
    list.pbDelete->Click();
    list.lvFormat->SetSelected(list.lvFormat->Item(1));
    // Cup is used by Milk, which gives the fourth error.
    list.pbDelete->Click();
    list.pbCancel->Click();
  });
  editor().menuSizeFormat->Click();
}

// ------------------------------------------------------------------------------------- serving-size formats

TEST_F(SettingsFormatsTest, ServingSizeFormatsMapResponseCodesToDatabaseSizes) {
  TformFormatList& list = *editor().formFormatList;
  TformSizeFormat& format = *list.formSizeFormat;
  TformSizeCode& code = *format.formSizeCode;
  // Raised by the new format's first code when OK is clicked with no database size chosen.
  ExpectError("Please select the data in the nutrient database to be used.");
  // The list's Edit opens the format dialog for Portion, and its Add later opens one for Bowl;
  // each format dialog opens the code dialog with the hook that follows it.
  TForm::QueueModalHook([&](TForm&) {
    EXPECT_EQ((Lines{"Portion", "Cup"}), ListRows(*list.lvFormat));
    list.lvFormat->SetSelected(list.lvFormat->Item(0));
    list.pbEdit->Click();  // Size Format1 can be edited
    list.pbAdd->Click();
    EXPECT_EQ((Lines{"Portion", "Cup", "Bowl"}), ListRows(*list.lvFormat));
    list.pbOK->Click();
  });
  // Editing Portion: code 1 gets database size 2, then the first of the three codes goes.
  TForm::QueueModalHook([&](TForm& shown) {
    ASSERT_EQ(&format, &shown);
    EXPECT_EQ("Define the Serving Size Format", format.Caption());
    EXPECT_EQ((Lines{"0 | Nutrient data with size code = 0", "1 | Nutrient data with size code = 1",
                     "2 | Nutrient data with size code = 2"}),
              ListRows(*format.lvSizeFormat));
    // Traced: codes map 0→0, 1→1, 2→2; the edit gives 1→2, and deleting code 0 renumbers the rest,
    // leaving 0→2 and 1→2.
    format.lvSizeFormat->SetSelected(format.lvSizeFormat->Item(1));
    format.pbEdit->Click();
    format.lvSizeFormat->SetSelected(format.lvSizeFormat->Item(0));
    format.pbDelete->Click();
    EXPECT_EQ((Lines{"0 | Nutrient data with size code = 2", "1 | Nutrient data with size code = 2"}),
              ListRows(*format.lvSizeFormat));
    format.pbOK->Click();
  });
  TForm::QueueModalHook([&](TForm& shown) {
    ASSERT_EQ(&code, &shown);
    EXPECT_EQ("Serving Size Response Code Definition", code.Caption());
    // The label shows the code being defined.
    EXPECT_EQ("1", code.labResponseSize->Caption());
    EXPECT_EQ((Lines{"Nutrient data with size code = 0", "Nutrient data with size code = 1",
                     "Nutrient data with size code = 2"}),
              Items(*code.comboSizeSet));
    EXPECT_EQ(1, code.comboSizeSet->ItemIndex()) << "the row's database size is preselected";
    code.comboSizeSet->SetItemIndex(2);
    code.pbOK->Click();
  });
  // A new format: the code dialog needs a choice.
  TForm::QueueModalHook([&](TForm&) {
    Type(format.ebDescription, "Bowl");
    format.pbAdd->Click();
    format.pbOK->Click();
  });
  TForm::QueueModalHook([&](TForm&) {
    // The new format's first code is 0, with no database size chosen.
    EXPECT_EQ("0", code.labResponseSize->Caption());
    EXPECT_EQ(-1, code.comboSizeSet->ItemIndex());
    // Refused with the error; the dialog stays open until a size is picked.
    code.pbOK->Click();
    EXPECT_TRUE(code.isVisible());
    code.comboSizeSet->SetItemIndex(2);
    code.pbOK->Click();
  });
  editor().menuSizeFormat->Click();
  // Two codes are left, both mapped to database size 2.
  EXPECT_EQ((Lines{"Description=Portion", "Number of Codes=2", "Code0=2", "Code1=2"}),
            SectionLines(Dictionary(), "Size Format1"));
  // Bowl is written as the third size format.
  EXPECT_EQ((Lines{"Description=Bowl", "Number of Codes=1", "Code0=2"}), SectionLines(Dictionary(), "Size Format3"));
  EXPECT_EQ(3, Dictionary().GetSection("Questionnaire")->GetInt("Number of Size Formats", 0));
}

TEST_F(SettingsFormatsTest, TheEleventhSizeCodeCannotBeAddedFromStartCodeZero) {
  // Ten codes, mapped in turn to database sizes 0, 1 and 2.
  ZdIniSection* portion = Dictionary().GetSection("Size Format1");
  portion->SetInt("Number of Codes", 10);
  for (int i = 0; i < 10; ++i)
    portion->SetInt(NumberedKey("Code", i), i % 3);
  TformFormatList& list = *editor().formFormatList;
  TformSizeFormat& format = *list.formSizeFormat;
  TForm::QueueModalHook([&](TForm&) {
    list.lvFormat->SetSelected(list.lvFormat->Item(0));
    list.pbEdit->Click();
    list.pbCancel->Click();
  });
  TForm::QueueModalHook([&](TForm&) {
    EXPECT_EQ(10, format.lvSizeFormat->Count());
    // From the default start code "0", the ten codes run from 0 to 9.
    EXPECT_EQ("9", format.lvSizeFormat->Item(9)->Caption());
    // No eleventh code exists, so Add opens no dialog and shows no message.
    format.pbAdd->Click();  // no dialog, no box
    EXPECT_EQ(10, format.lvSizeFormat->Count());
    format.pbCancel->Click();
  });
  editor().menuSizeFormat->Click();
  EXPECT_TRUE(services.messages.empty());
}

TEST(SizeCodeDialogTest, WithoutServingSizesNothingCanBeChosen) {
  orvScriptedWindowServices services;
  orvWindowServicesScope scope(services);
  // A code dialog on its own, with no main window behind it.
  TformSizeCode code(nullptr);
  // No database sizes are offered, and nothing is preselected.
  code.EditSizeDefault('0', 0, -1);
  EXPECT_EQ(0, code.comboSizeSet->Count());
  EXPECT_STREQ("", code.GetDBSet());
  services.ExpectMessage("Error", "Please select the data in the nutrient database to be used.", orvButtons::OK,
                         orvAnswer::OK);
  bool open = false;
  TForm::QueueModalHook([&](TForm&) {
    code.pbOK->Click();
    // The refused OK leaves the dialog open with no result set.
    open = code.isVisible() && code.ModalResult() == mrNone;
  });
  // The refused OK does not end the dialog with mrOk; ShowModal reports mrCancel.
  EXPECT_EQ(mrCancel, code.ShowModal());
  EXPECT_TRUE(open);
  EXPECT_TRUE(services.VerifyExpectedShown());
}

// ---------------------------------------------------------------------------------------- the default size

TEST_F(SettingsFormatsTest, TheDefaultServingSizeIsWrittenOnlyWhenChanged) {
  TformSizeDefault& form = *editor().formSizeDefault;
  TForm::QueueModalHook([&](TForm& shown) {
    ASSERT_EQ(&form, &shown);
    EXPECT_EQ("Set the Default Serving Size", form.Caption());
    EXPECT_EQ((Lines{"Nutrient data with size code = 0", "Nutrient data with size code = 1",
                     "Nutrient data with size code = 2"}),
              Items(*form.comboSizeDefault));
    // With no Default Size Code key, the combo shows index 1.
    EXPECT_EQ(1, form.comboSizeDefault->ItemIndex()) << "a missing key is read as the analysis reads it";
    // OK with no change writes nothing.
    form.pbOK->Click();
  });
  editor().SetDefaultServingSize1->Click();
  EXPECT_EQ(Lines{}, Diff()) << "nothing changed, nothing written";

  TForm::QueueModalHook([&](TForm&) {
    form.comboSizeDefault->SetItemIndex(0);
    // Cancel discards the changed choice.
    form.pbCancel->Click();
  });
  editor().SetDefaultServingSize1->Click();
  EXPECT_EQ(Lines{}, Diff());

  TForm::QueueModalHook([&](TForm&) {
    form.comboSizeDefault->SetItemIndex(0);
    // Only an OK with a changed choice writes the key.
    form.pbOK->Click();
  });
  editor().SetDefaultServingSize1->Click();
  EXPECT_EQ((Lines{"[Questionnaire] added Default Size Code=0"}), Diff());
}

// ----------------------------------------------------------------------------------- removing serving sizes

TEST_F(SettingsFormatsTest, RemovingServingSizesAsksAndClosesTheGaps) {
  TformServSizeRemove& form = *editor().formServSizeRemove;
  const char* confirm =
      "All serving size questions will be removed from both Food Question and Food List Question variables.  Column "
      "locations throughout the Data Dictionary will be adjusted.\n\nContinue?";
  // Answered No the first time and Yes the second.
  services.ExpectMessage("Confirm", confirm, orvButtons::YesNoCancel, orvAnswer::No);
  services.ExpectMessage("Confirm", confirm, orvButtons::YesNoCancel, orvAnswer::Yes);
  TForm::QueueModalHook([&](TForm& shown) {
    ASSERT_EQ(&form, &shown);
    EXPECT_EQ("Remove Serving Size", form.Caption());
    EXPECT_FALSE(form.cbQuestion->Checked());
    // Apply is enabled only once a box is checked.
    EXPECT_FALSE(form.pbApply->isEnabled());
    form.cbQuestion->SetChecked(true);
    EXPECT_TRUE(form.pbApply->isEnabled());
    form.cbList->SetChecked(true);
    form.pbApply->Click();  // No
    // After No the dialog stays open and nothing is written.
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Lines{}, Diff());
    form.pbApply->Click();  // Yes
  });
  editor().menuRemoveSize->Click();
  // After the removal, the application's title and the screen cursor are back to normal.
  EXPECT_EQ("Quenda Data Dictionary", Application->Title());
  EXPECT_EQ(TCursor::Default, Screen->Cursor());
  const Lines diff = Diff();
  // Traced: the size columns 9, 12, 16 and 17 go, so the line falls from 22 to 18 and each later
  // start moves back by the number removed before it (10→9, 13→11, 18→14). Each line is looked for
  // on its own, so other changes in the diff do not matter.
  for (const char* line : {"[Line Format] Length: 22 -> 18", "[Food Question1] Size Column: 9 -> 0",
                           "[Food Question2] Yes/No Column: 10 -> 9", "[Food List Question1] Start Column: 13 -> 11",
                           "[Food List Question1] added dBase Size=1", "[Other Question1] Start Column: 18 -> 14"})
    EXPECT_NE(diff.end(), std::find(diff.begin(), diff.end(), std::string(line))) << line;
  // The list shows the new columns.
  bool listed = false;
  // Clinic starts at 14 and is three long, so the list shows 14-16.
  for (int i = 0; i < editor().listVariables->Count(); ++i)
    if (editor().listVariables->Item(i)->Caption() == "Clinic")
      listed = editor().listVariables->Item(i)->SubItem(0) == "14-16";
  EXPECT_TRUE(listed);

  // Shown again, both boxes start clear.
  TForm::QueueModalHook([&](TForm&) {
    EXPECT_FALSE(form.cbQuestion->Checked());
    EXPECT_FALSE(form.cbList->Checked());
    form.pbCancel->Click();
  });
  editor().menuRemoveSize->Click();
}

// ------------------------------------------------------------------------------------------ how they look

TEST_F(SettingsFormatsTest, EveryDialogShowsItsCaptionsWhole) {
  // The hidden controls are measured too.
  auto look = [](TForm& form, const char* name, const std::function<void()>& shown = {}) {
    // `hiddenToo` measures the hidden controls as well.
    editorwindow::LookAt(form, name, shown, {.hiddenToo = true});
  };
  TformFormatList& list = *editor().formFormatList;
  // Set up by calling the dialog directly rather than through the menu, so no modal loop is needed
  // for the picture.
  editor().formGenFormat->SetQDD(&Dictionary());
  editor().formGenFormat->FormShow();
  look(*editor().formGenFormat, "editor-general-formats");
  // A copy of the dictionary, so that filling the dialogs for the pictures changes nothing.
  ZdIniFile scratch;
  CopyIniSections(&Dictionary(), &scratch);
  // true selects the frequency formats; the false at the later call selects the serving-size
  // formats.
  list.EditFormats(&scratch, true, 3);
  list.lvFormat->SetSelected(list.lvFormat->Item(0));
  look(list, "editor-frequency-formats");
  list.formFreqFormat->EditFormat(&scratch, "Weekly");
  list.formFreqFormat->lvwFreqFormat->SetSelected(list.formFreqFormat->lvwFreqFormat->Item(1));
  look(*list.formFreqFormat, "editor-frequency-format");
  // Unit index 3 is "Year (or Season)".
  list.formFreqFormat->formFreqCode->EditFreqCode('1', "Yearly", 3, "1");
  look(*list.formFreqFormat->formFreqCode, "editor-frequency-code-edit");
  list.formFreqFormat->formFreqCode->AddFreqCode('0', '2');
  look(*list.formFreqFormat->formFreqCode, "editor-frequency-code-add");
  list.EditFormats(&scratch, false, 3);
  look(list, "editor-size-formats");
  list.formSizeFormat->EditFormat(&scratch, "Portion", 3);
  look(*list.formSizeFormat, "editor-size-format");
  list.formSizeFormat->formSizeCode->EditSizeDefault('1', 3, 1);
  look(*list.formSizeFormat->formSizeCode, "editor-size-code");
  editor().formSizeDefault->EditSizeDefault(&scratch, 3);
  look(*editor().formSizeDefault, "editor-size-default");
  // The callback checks a box before the picture is taken.
  look(*editor().formServSizeRemove, "editor-remove-serving-size",
       [&] { editor().formServSizeRemove->cbList->SetChecked(true); });
}

}  // namespace

namespace {

TEST_F(SettingsFormatsTest, HelpButtonsOpenTheirPages) {
  TformFormatList& list = *editor().formFormatList;
  ZdIniFile scratch;
  CopyIniSections(&Dictionary(), &scratch);
  // The help buttons are clicked directly, without the dialogs shown; the list's page depends on
  // which kind of format EditFormats last loaded.
  editor().formGenFormat->pbHelp->Click();
  list.EditFormats(&scratch, true, 3);
  list.pbHelp->Click();
  list.formFreqFormat->pbHelp->Click();
  list.EditFormats(&scratch, false, 3);
  list.pbHelp->Click();
  list.formSizeFormat->pbHelp->Click();
  editor().formSizeDefault->pbHelp->Click();
  editor().formServSizeRemove->pbHelp->Click();
  // The code dialog's help also closes it, as cancelled.
  TformFreqCode& code = *list.formFreqFormat->formFreqCode;
  code.AddFreqCode('0', '0');
  TForm::QueueModalHook([&](TForm&) { code.btnHelp->Click(); });
  // Help closes the code dialog as cancelled, and it adds the eighth page.
  EXPECT_EQ(mrCancel, code.ShowModal());

  // One topic per click, in order: general, frequency list, frequency format, size list, size
  // format, default size, removal, code.
  const Lines topics{"General_Formats.htm", "Frequency_Formats.htm", "Edit_or_Add_a_Frequency_Format.htm",
                     "Serving_Size.htm", "Define_a_Serving_Size_Format.htm", "Serving_Size.htm", "Serving_Size.htm",
                     "Frequency_Formats.htm"};
  EXPECT_EQ(topics, editorwindow::HelpPages(services));
  editorwindow::ExpectHelpPagesExist(topics);
  EXPECT_TRUE(services.messages.empty());
}

}  // namespace

#include "ZdFileName.h"
#include "orvDataLine.h"
#include "orvDictionary.h"

namespace {

// The example study edited through the Settings menu, saved, and read by the analysis.
TEST(ExampleStudySettingsTest, TheFrequencyFormatShowsItsTextsWhole) {
  // The wording of a frequency is what the person checks a format by: no text of the example's format is
  // cut in its list.
  ZdLibraryStartup();
  testsupport::ScopedConfigHome config;
  testsupport::TempDir dir;
  orvScriptedWindowServices services;
  orvWindowServicesScope scope(services);
  // The example study is copied into a temporary folder, so the test never touches the source
  // files.
  editorwindow::CopyExampleStudy(dir);
  TORVMain editor(nullptr);
  ASSERT_TRUE(editor.OpenDD(nullptr, dir.file("example.qdd").c_str(), dir.file("foods.csv").c_str()));
  // A separate read of the copied file, so EditFormat works on this copy and not on the editor's
  // dictionary.
  ZdIniFile qdd(dir.file("example.qdd").c_str(), true, false, 0x301);
  TformFreqFormat& format = *editor.formFormatList->formFreqFormat;
  format.EditFormat(&qdd, "Never to twice a day");
  format.show();
  // Lets the shown dialog lay out its columns before their widths are read.
  PumpEvents();
  TListView& view = *format.lvwFreqFormat;
  ASSERT_EQ(view.Count(), 7);
  const QFontMetrics metrics = view.fontMetrics();
  for (int row = 0; row < view.Count(); ++row) {
    const TListItem& item = *view.Item(row);
    for (int column = 0; column < view.ColumnCount(); ++column) {
      const std::string text = column == 0 ? item.Caption() : item.SubItem(column - 1);
      // Each cell's text, plus 12 pixels, must fit in its column's width.
      EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(text)) + 12, view.Column(column)->Width())
          << "row " << row << ", column " << column << ": " << text;
    }
  }
  int columns = 0;
  for (int column = 0; column < view.ColumnCount(); ++column) columns += view.Column(column)->Width();
  // All the columns together fit in the view, so no horizontal scrolling is needed.
  EXPECT_LE(columns, view.viewport()->width());
  format.hide();
}

TEST(ExampleStudySettingsTest, EditedFormatsAndDefaultSizeAreReadByTheAnalysis) {
  ZdLibraryStartup();
  testsupport::ScopedConfigHome config;
  testsupport::TempDir dir;
  orvScriptedWindowServices services;
  orvWindowServicesScope scope(services);
  const std::string qdd = editorwindow::CopyExampleStudy(dir);
  TORVMain editor(nullptr);
  ASSERT_TRUE(editor.OpenDD(nullptr, qdd.c_str(), dir.file("foods.csv").c_str()));

  // "5-6 times a week" becomes six times a week.
  TformFormatList& list = *editor.formFormatList;
  TformFreqFormat& format = *list.formFreqFormat;
  // The hooks are used in order: the list, then the format dialog opened from Edit, then the code
  // dialog opened from the format's Edit.
  TForm::QueueModalHook([&](TForm&) {
    list.lvFormat->SetSelected(list.lvFormat->Item(0));
    list.pbEdit->Click();
    list.pbOK->Click();
  });
  TForm::QueueModalHook([&](TForm&) {
    // Row 4 is the code "5-6 times a week".
    format.lvwFreqFormat->SetSelected(format.lvwFreqFormat->Item(4));
    format.btnEdit->Click();
    format.btnOK->Click();
  });
  TForm::QueueModalHook([&](TForm&) {
    TformFreqCode& code = *format.formFreqCode;
    code.edtFreqText->SetText("6 times a week");
    Retype(code.edtTimes, "6");
    code.btnOK->Click();
  });
  editor.menuFormatFreq->Click();

  TformGenFormat& general = *editor.formGenFormat;
  TForm::QueueModalHook([&](TForm&) {
    Retype(general.ebMissing, ".");
    Retype(general.ebError, "*");
    general.pbOK->Click();
  });
  editor.menuFormatGeneral->Click();

  TformSizeDefault& size = *editor.formSizeDefault;
  TForm::QueueModalHook([&](TForm&) {
    // The default size shows index 1 before it is changed to 2.
    EXPECT_EQ(1, size.comboSizeDefault->ItemIndex());
    size.comboSizeDefault->SetItemIndex(2);
    size.pbOK->Click();
  });
  editor.SetDefaultServingSize1->Click();
  // Every queued hook was used.
  EXPECT_EQ(0u, TForm::PendingModalHooks());

  editor.menuSave->Click();
  EXPECT_TRUE(services.messages.empty()) << services.messages.front().text;
  // The analysis reads the saved file, so this checks what it sees, not the editor's memory.
  TDictionary analysed(ZdFileName(qdd.c_str()), dir.file("foods.csv").c_str());
  EXPECT_EQ('.', analysed.GetLineFormat().GetMissingCode());
  EXPECT_EQ('*', analysed.GetLineFormat().GetErrorCode());
  // Matches the index 2 chosen in the default size dialog.
  EXPECT_EQ(2, analysed.GetDefaultSizeCode());
  ZdIniFile saved(qdd.c_str(), true, false, 0x301);
  EXPECT_EQ("6", std::string(saved.GetSection("Frequency Format1")->GetString("Times4", "")));
  EXPECT_EQ("Week", std::string(saved.GetSection("Frequency Format1")->GetString("Unit4", "")))
      << "the edited code takes the unit as the list names it";
  EXPECT_EQ("per Week", std::string(saved.GetSection("Frequency Format1")->GetString("Unit3", "")))
      << "the other codes keep theirs";
  // Removes any hooks still queued, so none is left for a later test.
  TForm::ClearModalHooks();
}

}  // namespace
