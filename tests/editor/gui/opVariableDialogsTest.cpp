// The one-topic variable dialogs driven as a person would on a scratch copy of a study's dictionary, as
// their openers hand it to them: age with its range dialog, the dates, sex and the default sex, the
// respondent ID and other questions; their help pages; and pictures of every dialog with every caption
// whole.
#include <QAbstractButton>
#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/gui/GuiTestApp.h"
#include "EditorWindowSupport.h"
#include "WidgetTestSupport.h"
#include "../SectionDiff.h"
#include "../VariableBoxes.h"
#include "FormattedAge.h"
#include "StrictServices.h"
#include "TestSupport.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "opAge.h"
#include "opDate.h"
#include "opDefSex.h"
#include "opOtherQuest.h"
#include "opRespondent.h"
#include "opSex.h"
#include "opUtil.h"
#include "orvWindowServices.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A record of 46 columns: respondent ID 1-5, Sex 6, Age 7 (two coded ranges), Clinic 8-9, Today's Date
// 10-15, the rest an Empty Field.
const char kStudy[] =
    "[Questionnaire]\nNumber of Other Questions=1\nNumber of Empty Fields=1\n"
    "[Line Format]\nLength=46\nMissing Code=M\nError Code=E\nStart Code=0\n"
    "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=5\n"
    "[Sex]\nDescription=Sex\nIs Question=true\nPage=2\nMale Code=1\nFemale Code=2\nStart Column=6\nDefault=1\n"
    "[Age]\nDescription=Age\nDefinition=Formatted\nStart Column=7\nLength=1\nNumber of Age Formats=2\n"
    "Code1=0\nText1=Under 50\nAge Group1=0\nCode2=1\nText2=50 or over\nAge Group2=1\n"
    "[Other Question1]\nDescription=Clinic\nStart Column=8\nLength=2\nPage=1\nOutput=true\nMissing Format=Unmarked\n"
    "[Today's Date]\nDescription=Today's Date\nDate Format=YM\nStart Column=10\nLength=6\nDefault=200507\n"
    "[Empty Field1]\nDescription=Empty Field1\nStart Column=16\nLength=31\n";

using testsupport::ListRows;

// A caption with its line breaks read as blanks: the long captions are broken to fit their windows.
std::string Flat(std::string text) {
  // Each line break becomes one blank, or two after a full stop, so a caption broken over lines
  // compares equal to the text it was built from: "in use.\nStart" reads "in use.  Start" and
  // "question\nmust" reads "question must". The search resumes at the replaced position, which now
  // holds a blank.
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
    text.replace(at, 1, (at > 0 && text[at - 1] == '.') ? "  " : " ");
  return text;
}

using editorwindow::Retype;
using editorwindow::Type;

// Each test edits a scratch dictionary copied from kStudy, while study stays as loaded and serves
// as the baseline for Diff. Message boxes go to the scripted services, which the tests prime with
// the boxes they expect.
class VariableDialogsTest : public ::testing::Test {
protected:
  // By the time SetUp runs, the members are built, so study already holds kStudy and scratch
  // starts empty. The copy fills scratch with every section, so each test starts from the full
  // dictionary.
  void SetUp() override {
    ZdLibraryStartup();
    testsupport::FailTestsOn(services);
    CopyIniSections(study.get(), &scratch);
  }
  void TearDown() override { editorwindow::EndStrictTest(services); }

  // Takes the variable of that description out of the scratch copy, as the Edit command does, and returns
  // a copy of its section.
  std::unique_ptr<ZdIniSection> TakeOut(const char* description) {
    // The section is copied before DeleteSection runs, so the returned section stays usable after
    // it has been taken out of scratch.
    auto section = std::make_unique<ZdIniSection>(*scratch.FindFirstSection("Description", description));
    // The lookup is by description, not by section name: TakeOut("Clinic") removes [Other
    // Question1].
    DeleteSection(description, &scratch, false);
    return section;
  }
  // Each line names a section, a key and its old and new values, as in "[Other Question1] Start
  // Column: 8 -> 9", so tests can search for a single move.
  Lines Diff() { return DiffSections(study.qdd(), scratch); }
  void Expect(const std::vector<ExpectedBox>& boxes) { ExpectBoxes(services, boxes); }

  // Members are built in declaration order, so services exists before scope binds to it.
  orvScriptedWindowServices services;
  orvWindowServicesScope scope{services};
  TestDictionary study{kStudy};
  ZdIniFile scratch;
};

// ------------------------------------------------------------------------------------------------- age

TEST_F(VariableDialogsTest, AgeSwitchedFromRangesToYearsKeepsItsColumn) {
  TformOPAge form(nullptr);
  const auto age = TakeOut("Age");
  form.LoadAge(age.get(), &scratch);
  // No foods database is opened here, so the number of age groups is set by hand; it bounds the
  // valid group codes at 0 to 2.
  form.SetAgeGroups(3);
  // Years take two columns, so the age at column 7 grows to 7-8 and runs into Clinic's start
  // column 8; the box proposes inserting one column there, and OK accepts.
  Expect({InsertAt(1, 8, "Start Column  (Clinic)", orvAnswer::OK)});
  TForm::QueueModalHook([&](TForm& shown) {
    // The hook runs while the form is modal; the assert stops the hook if a different dialog was
    // shown.
    ASSERT_EQ(&form, &shown);
    EXPECT_EQ("Age ", form.Caption());
    EXPECT_TRUE(form.rbFormat->Checked());
    EXPECT_EQ("7", form.ebFormatColumn->Text());
    EXPECT_FALSE(form.ebFormatColumn->isEnabled()) << "a loaded field keeps its column";
    EXPECT_FALSE(form.ebYearsColumn->isEnabled());
    EXPECT_EQ((Lines{"0 | Under 50 | 0", "1 | 50 or over | 1"}), ListRows(*form.lvFormats));
    EXPECT_TRUE(form.pbAdd->isEnabled());
    EXPECT_FALSE(form.Changed()) << "what was loaded is no change";

    // Switching kinds moves the loaded column 7 from the format box to the years box, and the
    // range buttons go dead.
    form.rbYears->click();
    EXPECT_EQ("7", form.ebYearsColumn->Text());
    EXPECT_EQ("", form.ebFormatColumn->Text());
    EXPECT_FALSE(form.ebYearsColumn->isEnabled());
    EXPECT_FALSE(form.pbAdd->isEnabled());
    EXPECT_FALSE(form.pbDelete->isEnabled());
    EXPECT_TRUE(form.Changed());
    form.pbOk->Click();
  });
  EXPECT_EQ(mrOk, form.ShowModal());
  EXPECT_TRUE(form.Changed());
  // Years are written as Definition=Specified with Length=2. The Number of Age Formats line and
  // the coded ranges are dropped.
  EXPECT_EQ((Lines{"Description=Age", "Definition=Specified", "Start Column=7", "Length=2"}),
            SectionLines(scratch, "Age"));
  // Column 8 was Clinic's: a start column is never shared, so room was made for the age's second column.
  const Lines diff = Diff();
  EXPECT_NE(diff.end(), std::find(diff.begin(), diff.end(), "[Other Question1] Start Column: 8 -> 9"));
}

// Three hooks' worth of refusals arrive in the order of events: two from the range dialog opened
// by Add, then the Delete refusal.
TEST_F(VariableDialogsTest, AgeRangesAreAddedCheckedDeletedAndRecoded) {
  TformOPAge form(nullptr);
  TformFormattedAge& range = *form.formFormattedAge;
  const auto age = TakeOut("Age");
  form.LoadAge(age.get(), &scratch);
  form.SetAgeGroups(3);
  // The second refusal follows from SetAgeGroups(3): group codes 0, 1 and 2 are valid, so 3 is
  // refused.
  Expect({Refusal("Error", "Please specify the questionnaire text associated with this age range."),
          Refusal("Error:  Invalid Age Group Code",
                  "There are 3 age groups in the Foods Database being used for this data dictionary.  Therefore, the "
                  "valid codes for age group are 0 to 2.  Please enter a valid code or select a new Foods Database "
                  "for this data dictionary."),
          Refusal("Error", "Please select the format to delete.")});
  TForm::QueueModalHook([&](TForm&) {
    form.pbAdd->Click();  // the range dialog opens with the next hook
    // The new row takes code 2, the next after 0 and 1, with the group typed in the range dialog.
    EXPECT_EQ((Lines{"0 | Under 50 | 0", "1 | 50 or over | 1", "2 | Over 70 | 2"}), ListRows(*form.lvFormats));
    form.pbDelete->Click();  // nothing selected
    // Row 1 is "50 or over", code 1; after it is deleted, Over 70 drops from code 2 to code 1.
    form.lvFormats->Item(1)->SetSelected(true);
    form.pbDelete->Click();
    EXPECT_EQ((Lines{"0 | Under 50 | 0", "1 | Over 70 | 2"}), ListRows(*form.lvFormats))
        << "the later range moves down a code, as the analysis reads it";
    form.pbOk->Click();
  });
  TForm::QueueModalHook([&](TForm& shown) {
    ASSERT_EQ(&range, &shown);
    // The caption and heading name code '2' before anything is typed, because the code comes from
    // the row count.
    EXPECT_EQ("Format for an Age Range Coded as '2'", range.Caption());
    EXPECT_EQ("For the age range coded as '2' in the questionnaire data file, specify:", range.labHeading->Caption());
    EXPECT_FALSE(range.pbHelp->isEnabled());
    Type(range.ebGroup, "x3");
    EXPECT_EQ("3", range.ebGroup->Text()) << "digits only, one character";
    range.pbOK->Click();  // no text
    Type(range.ebText, "Over 70");
    // The dialog's fields are checked on OK, and a refusal leaves it open with what was typed.
    range.pbOK->Click();  // group 3 of 3
    EXPECT_TRUE(range.isVisible());
    Retype(range.ebGroup, "2");
    range.pbOK->Click();
  });
  EXPECT_EQ(mrOk, form.ShowModal());
  // The written codes are renumbered 0 and 1, while the group 2 typed for Over 70 is kept.
  EXPECT_EQ((Lines{"Description=Age", "Definition=Formatted", "Start Column=7", "Length=1", "Number of Age Formats=2",
                   "Code1=0", "Text1=Under 50", "Age Group1=0", "Code2=1", "Text2=Over 70", "Age Group2=2"}),
            SectionLines(scratch, "Age"));
}

TEST_F(VariableDialogsTest, AgeAddsNoRangeBeyondTheCodesOfTheStartCode) {
  // With codes of one digit, a start code of 8 leaves room for only 8 and 9.
  scratch.GetSection("Line Format")->SetString("Start Code", "8");
  TformOPAge form(nullptr);
  const auto age = TakeOut("Age");
  form.LoadAge(age.get(), &scratch);
  // The section stores Code1=0 and Code2=1, yet the rows read 8 and 9 under Start Code 8.
  EXPECT_EQ((Lines{"8 | Under 50 | 0", "9 | 50 or over | 1"}), ListRows(*form.lvFormats));
  Expect({Refusal("Error: Can Not Add a Response Code",
                  "The maximum number of codes are in use.\nStart Code = 8.  Therefore, the responses to this question "
                  "must be coded as 8-9, missing, or error.\n\nThe Start Code, Missing Code, and Error Code are used "
                  "for all Formatted Questions are set in General Formats.")});
  TForm::QueueModalHook([&](TForm&) {
    // Add is refused with two codes in use, so the list keeps its two rows.
    form.pbAdd->Click();
    EXPECT_EQ(2, form.lvFormats->Count());
    form.pbCancel->Click();
  });
  EXPECT_EQ(mrCancel, form.ShowModal());
}

TEST_F(VariableDialogsTest, ANewAgeNotAskedWithNothingChangedWritesNothing) {
  TformOPAge form(nullptr);
  // With no Age section, SetFile makes the form treat the age as a new field.
  scratch.DeleteSection("Age");
  form.SetFile(&scratch);
  TForm::QueueModalHook([&](TForm&) {
    EXPECT_TRUE(form.rbNotAsked->Checked());
    EXPECT_FALSE(form.ebYearsColumn->isEnabled());
    form.rbYears->click();
    EXPECT_TRUE(form.ebYearsColumn->isEnabled()) << "a new field's column is typed";
    // Non-digits are dropped as typed: "2a0" becomes 20.
    Type(form.ebYearsColumn, "2a0");
    EXPECT_EQ("20", form.ebYearsColumn->Text());
    form.rbNotAsked->click();
    form.pbOk->Click();
  });
  EXPECT_EQ(mrOk, form.ShowModal());
  // After switching back, the typed column 20 is not written; the section holds only the not-asked
  // definition.
  EXPECT_EQ((Lines{"Description=Age", "Definition=None", "Is Question=false"}), SectionLines(scratch, "Age"));
}

// ----------------------------------------------------------------------------------------------- dates

TEST_F(VariableDialogsTest, ANewBirthDateIsPlacedAndWritten) {
  TformOPDate form(nullptr);
  // The name chooses the date. The study has no Birth Date section, so the dialog opens as a new
  // field with the default format.
  form.LoadVarInfo("Birth Date", &scratch);
  TForm::QueueModalHook([&](TForm&) {
    EXPECT_EQ("Birth Date", form.Caption());
    EXPECT_EQ("Specify the formatting and location of Birth Date in the questionnaire file.",
              form.labInstructions->Caption());
    EXPECT_EQ("Birth Date Format:", form.labFormat->Caption());
    EXPECT_EQ("MMDDYYYY", form.comboFormat->Text());
    EXPECT_EQ(6, form.comboFormat->Count());
    // The default-date picker and its label are shown only for Today's Date.
    EXPECT_FALSE(form.DateTimePicker1->isVisibleTo(&form));
    EXPECT_FALSE(form.Label4->isVisibleTo(&form));
    EXPECT_TRUE(form.ebStartColumn->isEnabled());
    Type(form.ebStartColumn, "1x6");
    EXPECT_EQ("16", form.ebStartColumn->Text());
    form.pbOK->Click();
  });
  EXPECT_EQ(mrOk, form.ShowModal());
  EXPECT_TRUE(form.Changed());
  // The combo text MMDDYYYY is stored as the code MDY, and its eight characters give Length=8,
  // just as YYYYMM is stored as YM with Length=6.
  EXPECT_EQ((Lines{"Description=Birth Date", "Date Format=MDY", "Start Column=16", "Length=8"}),
            SectionLines(scratch, "Birth Date"));
  // With both dates an age that is not asked would be calculated; this one is asked in coded ranges.
  EXPECT_EQ("Formatted", std::string(scratch.GetSection("Age")->GetString("Definition", "")));
}

TEST_F(VariableDialogsTest, TodaysDateShowsItsDefaultAndWritesOnlyAChange) {
  // The fixed clock pins today at 9 March 2011 for the new Today's Date at the end of this test.
  const FixedClock clock({2011, 3, 9});
  TformOPDate form(nullptr);
  form.LoadVarInfo("Today's Date", &scratch);
  TForm::QueueModalHook([&](TForm&) {
    EXPECT_EQ("Today's Date", form.Caption());
    EXPECT_EQ("Specify the formatting of Today's Date in the questionnaire file.", form.labInstructions->Caption());
    EXPECT_EQ("YYYYMM", form.comboFormat->Text());
    EXPECT_EQ("10", form.ebStartColumn->Text());
    EXPECT_FALSE(form.ebStartColumn->isEnabled());
    EXPECT_TRUE(form.DateTimePicker1->isVisibleTo(&form));
    // The YM default 200507 carries no day; the picker shows the 15th.
    EXPECT_EQ(2005, form.DateTimePicker1->Year());
    EXPECT_EQ(7, form.DateTimePicker1->Month());
    EXPECT_EQ(15, form.DateTimePicker1->Day());
    form.pbOK->Click();
  });
  EXPECT_EQ(mrOk, form.ShowModal());
  EXPECT_FALSE(form.Changed()) << "nothing is written; the opener keeps the dictionary";
  // After an unchanged OK, scratch holds no Today's Date section.
  EXPECT_EQ(nullptr, FindSection(scratch, "Today's Date"));

  // A new default date.
  CopyIniSections(study.get(), &scratch);
  form.LoadVarInfo("Today's Date", &scratch);
  TForm::QueueModalHook([&](TForm&) {
    // With the YM format the day is dropped: 31 January 2006 is written as Default=200601.
    form.DateTimePicker1->SetDate(2006, 1, 31);
    form.pbOK->Click();
  });
  EXPECT_EQ(mrOk, form.ShowModal());
  EXPECT_TRUE(form.Changed());
  EXPECT_EQ((Lines{"Description=Today's Date", "Date Format=YM", "Start Column=10", "Length=6", "Default=200601"}),
            SectionLines(scratch, "Today's Date"));

  // A new Today's Date shows today.
  scratch.DeleteSection("Today's Date");
  // Loaded without ShowModal, a new Today's Date takes the fixed clock's date and leaves its
  // column editable.
  form.LoadVarInfo("Today's Date", &scratch);
  EXPECT_EQ(2011, form.DateTimePicker1->Year());
  EXPECT_EQ(3, form.DateTimePicker1->Month());
  EXPECT_EQ(9, form.DateTimePicker1->Day());
  EXPECT_TRUE(form.ebStartColumn->isEnabled());
}

// ------------------------------------------------------------------------------------------------- sex

TEST_F(VariableDialogsTest, TheListedSexSwitchedOffOffersItsColumn) {
  TformSex form(nullptr);
  form.EditSection(&scratch);
  // Both boxes ask about freeing column 6. Cancel keeps the dialog open with scratch untouched; No
  // keeps the column in the record.
  Expect({GiveBack(6, 6, orvAnswer::Cancel), GiveBack(6, 6, orvAnswer::No)});
  TForm::QueueModalHook([&](TForm&) {
    EXPECT_EQ("ORV Question - Are you male or female? ", form.Caption());
    EXPECT_TRUE(form.rbAsked->Checked());
    EXPECT_EQ("6", form.ebColumn->Text());
    EXPECT_FALSE(form.ebColumn->isEnabled()) << "the listed variable's column stays where it is";
    EXPECT_TRUE(form.ebMaleCode->isEnabled());
    EXPECT_EQ("2", form.ebPageNum->Text());
    // The stored Default=1 shows as Female. Across these tests 0 is male, 1 female and 2 both.
    EXPECT_TRUE(form.rbFemaleDefault->Checked());
    EXPECT_FALSE(form.Changed());
    form.rbNotAsked->click();
    EXPECT_EQ("", form.ebColumn->Text());
    EXPECT_EQ("", form.ebMaleCode->Text());
    EXPECT_FALSE(form.ebMaleCode->isEnabled());
    form.pbOK->Click();  // Cancel in the column question
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(6, scratch.GetSection("Sex")->GetInt("Start Column", 0));
    form.pbOK->Click();  // No: kept in an Empty Field
  });
  EXPECT_EQ(mrOk, form.ShowModal());
  EXPECT_TRUE(form.Changed());
  // The section written for a sex that is not asked keeps only its not-asked flag and the default;
  // the description, codes, page and column are dropped.
  EXPECT_EQ((Lines{"Is Question=false", "Default=1"}), SectionLines(scratch, "Sex"));
}

TEST_F(VariableDialogsTest, ANewSexIsCheckedAndClaimsItsColumn) {
  DeleteSection("Sex", &scratch, false);  // the Sex variable removed: its default stays
  TformSex form(nullptr);
  // AddSection starts from the defaults: codes 0 and 1, and the stored default that survived the
  // delete.
  form.AddSection(&scratch);
  // M is the dictionary's missing code, so a male code of M is refused on the first OK.
  Expect({Refusal("Error: Codes for this field can not be the same as missing or error",
                  "This Data Dictionary uses M to code missing data and E to code scanning errors.  You cannot use "
                  "either of these characters as the code for male or the code for female.")});
  TForm::QueueModalHook([&](TForm&) {
    EXPECT_TRUE(form.rbAsked->Checked());
    EXPECT_TRUE(form.ebColumn->isEnabled());
    EXPECT_EQ("0", form.ebMaleCode->Text());
    EXPECT_EQ("1", form.ebFemaleCode->Text());
    EXPECT_TRUE(form.rbFemaleDefault->Checked()) << "the stored default";
    // "2x0" is typed as 20, so the new sex claims column 20.
    Type(form.ebColumn, "2x0");
    Retype(form.ebMaleCode, "M");
    form.pbOK->Click();
    Retype(form.ebMaleCode, "m");
    Retype(form.ebFemaleCode, "f");
    form.rbBothSexesDefault->click();
    form.pbOK->Click();
  });
  EXPECT_EQ(mrOk, form.ShowModal());
  // Both Sexes is written as Default=2, after the description and question flag; the page defaults
  // to 0.
  EXPECT_EQ((Lines{"Description=Sex", "Is Question=true", "Default=2", "Page=0", "Male Code=m", "Female Code=f",
                   "Start Column=20"}),
            SectionLines(scratch, "Sex"));
}

TEST_F(VariableDialogsTest, TheDefaultSexFollowsTheFoodsDatabase) {
  {
    // With 1 as the third argument, the instructions say there are no sex-specific values and only
    // Female can be chosen.
    TformDefSex form(nullptr, &scratch, 1, 1);
    EXPECT_EQ("Default Value for Sex-specific Databases", form.Caption());
    EXPECT_EQ("The Foods Database being used with this questionnaire does not have sex-specific values.  ",
              form.labInstructions->Caption());
    EXPECT_TRUE(form.rbFemaleDefault->Checked());
    EXPECT_TRUE(form.rbFemaleDefault->isEnabled());
    EXPECT_FALSE(form.rbMaleDefault->isEnabled());
    EXPECT_FALSE(form.rbBothSexesDefault->isEnabled());
    EXPECT_TRUE(form.gbDefault->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the group takes no input";
    TForm::QueueModalHook([&](TForm&) { form.pbOK->Click(); });
    EXPECT_EQ(mrOk, form.ShowModal());
    EXPECT_EQ(1, scratch.GetSection("Sex")->GetInt("Default", -1));
  }
  {
    // A stored 2 (both) that the next form cannot offer.
    scratch.GetSection("Sex")->SetInt("Default", 2);
    // With 2 as the third argument Both is disabled, so the stored 2 shows as Male, and OK writes
    // 0.
    TformDefSex form(nullptr, &scratch, 2, 0);
    // Both captions are flattened because the label's text is broken to fit the window.
    EXPECT_EQ(Flat(opDefSexInstructions(true)), Flat(form.labInstructions->Caption()));
    EXPECT_TRUE(form.rbMaleDefault->Checked()) << "a database of two groups has no values for both";
    EXPECT_FALSE(form.rbBothSexesDefault->isEnabled());
    EXPECT_TRUE(form.rbFemaleDefault->isEnabled());
    TForm::QueueModalHook([&](TForm&) { form.pbOK->Click(); });
    EXPECT_EQ(mrOk, form.ShowModal());
    EXPECT_EQ(0, scratch.GetSection("Sex")->GetInt("Default", -1));
  }
  {
    // With 3 as the third argument Both can be chosen, but Cancel discards the click.
    TformDefSex form(nullptr, &scratch, 3, 0);
    TForm::QueueModalHook([&](TForm&) {
      form.rbBothSexesDefault->click();
      form.pbCancel->Click();
    });
    EXPECT_EQ(mrCancel, form.ShowModal());
    EXPECT_EQ(0, scratch.GetSection("Sex")->GetInt("Default", -1)) << "Cancel changes nothing";
  }
}

// ---------------------------------------------------------------------------------------- plain fields

TEST_F(VariableDialogsTest, TheRespondentIDGetsALongerField) {
  TformRespondent form(nullptr);
  const auto respondent = TakeOut("Respondent ID");
  form.EditSection(respondent.get(), &scratch);
  // The first refusal is for length 256. Growing from 5 to 8 needs three columns inserted at 6,
  // Sex's start column, and OK accepts.
  Expect({Refusal("Error: Invalid Field Length", "Enter a valid length (1-255) for the respondent ID field."),
          InsertAt(3, 6, "Start Column  (Sex)", orvAnswer::OK)});
  TForm::QueueModalHook([&](TForm&) {
    EXPECT_EQ("Respondent ID Field", form.Caption());
    EXPECT_EQ("1", form.ebColumn->Text());
    EXPECT_FALSE(form.ebColumn->isEnabled());
    EXPECT_EQ("5", form.ebLength->Text());
    Retype(form.ebLength, "2567");
    EXPECT_EQ("256", form.ebLength->Text()) << "three characters at most";
    form.pbOK->Click();
    EXPECT_TRUE(form.isVisible());
    // Eight columns: Sex moves from 6 to 9.
    Retype(form.ebLength, "8");
    form.pbOK->Click();
  });
  EXPECT_EQ(mrOk, form.ShowModal());
  EXPECT_TRUE(form.Changed());
  EXPECT_EQ((Lines{"Description=Respondent ID", "Start Column=1", "Length=8"}), SectionLines(scratch, "Respondent ID"));
  EXPECT_EQ(9, scratch.GetSection("Sex")->GetInt("Start Column", 0));
}

TEST_F(VariableDialogsTest, AnOtherQuestionIsEditedAndAnotherAdded) {
  TformOtherQuest form(nullptr);
  const auto clinic = TakeOut("Clinic");
  form.EditSection(clinic.get(), &scratch);
  TForm::QueueModalHook([&](TForm&) {
    EXPECT_EQ("Other Question (not used in Quenda analysis)", form.Caption());
    EXPECT_EQ("Clinic", form.ebName->Text());
    EXPECT_EQ("8", form.ebColumn->Text());
    EXPECT_FALSE(form.ebColumn->isEnabled());
    EXPECT_EQ("2", form.ebLength->Text());
    EXPECT_EQ("1", form.ebPage->Text());
    // The section stores Missing Format=Unmarked, yet item 1 is selected; the write on OK stores
    // Zeroes for the same item.
    EXPECT_EQ(1, form.rgMissing->ItemIndex()) << "Unmarked is zero-filled";
    EXPECT_TRUE(form.cbOutput->Checked());
    EXPECT_FALSE(form.Changed());
    // Only the page changes; column, length, output and name are written back as loaded.
    Retype(form.ebPage, "4");
    form.pbOK->Click();
  });
  EXPECT_EQ(mrOk, form.ShowModal());
  EXPECT_EQ((Lines{"Description=Clinic", "Start Column=8", "Length=2", "Page=4", "Output=true", "Missing Format=Zeroes"}),
            SectionLines(scratch, "Other Question1"));

  // The same form is reused for a new question; the loaded Clinic values are cleared.
  form.AddSection(&scratch);
  // Both names are refused in order: the reserved name matches whatever its case, and "CLINIC"
  // matches Clinic.
  Expect({Refusal("Error", "\"Empty Field\" is a reserved name in the Quenda system.  Please use a different name for "
                           "this field."),
          Refusal("Error:  question name must be unique",
                  "A question of that name already exists.  Please enter a unique name.")});
  TForm::QueueModalHook([&](TForm&) {
    EXPECT_EQ("", form.ebName->Text());
    EXPECT_TRUE(form.ebColumn->isEnabled());
    EXPECT_EQ(0, form.rgMissing->ItemIndex());
    EXPECT_FALSE(form.cbOutput->Checked());
    Type(form.ebName, "empty FIELD 2");
    // "3y0" becomes column 30.
    Type(form.ebColumn, "3y0");
    Type(form.ebLength, "3");
    form.pbOK->Click();
    Retype(form.ebName, "CLINIC");
    form.pbOK->Click();
    Retype(form.ebName, "Ward");
    // Item 3 is written as Missing Format=None.
    form.rgMissing->SetItemIndex(3);
    form.pbOK->Click();
  });
  EXPECT_EQ(mrOk, form.ShowModal());
  // The new question becomes the second Other Question section, and the count in [Questionnaire]
  // goes from 1 to 2.
  EXPECT_EQ((Lines{"Description=Ward", "Start Column=30", "Length=3", "Page=0", "Output=false", "Missing Format=None"}),
            SectionLines(scratch, "Other Question2"));
  EXPECT_EQ(2, scratch.GetSection("Questionnaire")->GetInt("Number of Other Questions", 0));
}

TEST_F(VariableDialogsTest, AFailureIsShownAndTheDialogStaysOpen) {
  TformOtherQuest form(nullptr);  // never given a dictionary
  // The box names CheckFields and the OK handler that called it.
  services.ExpectMessage("Error in CheckFields", "CheckFields() of TformOtherQuest\r\npbOKClick() of TformOtherQuest",
                         orvButtons::OK, orvAnswer::OK);
  TForm::QueueModalHook([&](TForm&) {
    Type(form.ebName, "Ward");
    form.pbOK->Click();
    EXPECT_TRUE(form.isVisible());
    // The failed OK sets no modal result, so ShowModal keeps running until Cancel.
    EXPECT_EQ(mrNone, form.ModalResult());
    form.pbCancel->Click();
  });
  EXPECT_EQ(mrCancel, form.ShowModal());
}

TEST_F(VariableDialogsTest, HelpButtonsOpenTheirPages) {
  TformOPAge age(nullptr);
  TformOPDate date(nullptr);
  TformSex sex(nullptr);
  TformDefSex defSex(nullptr, &scratch, 3, 0);
  TformRespondent respondent(nullptr);
  TformOtherQuest other(nullptr);
  // Help pages are recorded in click order. The date dialog's page follows the variable loaded
  // last, so it is clicked once for each date.
  age.pbHelp->Click();
  date.LoadVarInfo("Today's Date", &scratch);
  date.pbhelp->Click();
  date.LoadVarInfo("Birth Date", &scratch);
  date.pbhelp->Click();
  sex.pbHelp->Click();
  defSex.pbHelp->Click();
  respondent.pbHelp->Click();
  other.pbHelp->Click();
  const Lines topics{"Age_Setting.htm",  "Today_s_Date_Variable.htm", "Birth_Date_Variable.htm",
                     "Sex_Variable.htm", "Default_Value_for_Sex-specific_Databases.htm",
                     "Respondent_ID_Variable.htm", "Other_Question_Variable.htm"};
  EXPECT_EQ(topics, editorwindow::HelpPages(services));
  // The pages are also checked to exist, not only named.
  editorwindow::ExpectHelpPagesExist(topics);
  // No click raised a message box.
  EXPECT_TRUE(services.messages.empty());
}

// ------------------------------------------------------------------------------------------ how they look

TEST_F(VariableDialogsTest, EveryDialogShowsItsCaptionsWhole) {
  // Heights too: some captions are broken over two lines.
  auto look = [](TForm& form, const char* name) {
    // Heights are checked too, not only widths.
    editorwindow::LookAt(form, name, {}, {.heights = true});
  };
  const FixedClock clock({2011, 3, 9});
  TformOPAge age(nullptr);
  const auto section = TakeOut("Age");
  age.LoadAge(section.get(), &scratch);
  // A selected row is part of the picture.
  age.lvFormats->Item(0)->SetSelected(true);
  look(age, "editor-age");
  // SetFile turns the loaded form into a new age, so its column box is editable in the years
  // picture.
  age.SetFile(&scratch);
  age.rbYears->click();
  look(age, "editor-age-new-years");
  // The range dialog is set up directly for code '2', without going through Add.
  age.formFormattedAge->SetUp('2', "Over 70", "2");
  look(*age.formFormattedAge, "editor-age-range");
  TformOPDate date(nullptr);
  date.LoadVarInfo("Today's Date", &scratch);
  look(date, "editor-todays-date");
  date.LoadVarInfo("Birth Date", &scratch);
  look(date, "editor-birth-date");
  TformSex sex(nullptr);
  sex.EditSection(&scratch);
  look(sex, "editor-sex");
  // The one-group and two-group forms differ in their instructions and in which defaults are
  // enabled.
  TformDefSex oneSex(nullptr, &scratch, 1, 1);
  look(oneSex, "editor-default-sex-one");
  TformDefSex twoSexes(nullptr, &scratch, 2, 0);
  look(twoSexes, "editor-default-sex-two");
  TformRespondent respondent(nullptr);
  const auto id = TakeOut("Respondent ID");
  respondent.EditSection(id.get(), &scratch);
  look(respondent, "editor-respondent-id");
  TformOtherQuest other(nullptr);
  const auto clinic = TakeOut("Clinic");
  other.EditSection(clinic.get(), &scratch);
  look(other, "editor-other-question");
}

}  // namespace
