// The supplement wizard's window driven as a person would: the kind list, the fields typed into through
// their key filters, the boxes, the grids and the spin field, the navigation buttons and Cancel; the example
// study's Vitamin C question edited and filed back unchanged; and pictures of every page with every
// caption whole.
#include <QApplication>
#include <QHeaderView>
#include <QCheckBox>
#include <QGroupBox>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/gui/GuiTestApp.h"
#include "EditorWindowSupport.h"
#include "SettingsStoreTestSupport.h"
#include "../SectionDiff.h"
#include "../ColumnEditSupport.h"
#include "QtWindowServices.h"
#include "StrictServices.h"
#include "TestSupport.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "SettingsStore.h"
#include "mainform.h"
#include "opAddField.h"
#include "opSuppEdit.h"
#include "opSuppVars.h"
#include "opSupplement.h"
#include "orvquestionnaire.h"
#include "quRegistry.h"
#include "opUtil.h"
#include "orvWindowServices.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Columns 1-4 Respondent ID; Iron and Calcium are estimates, Vitamin C asks in 20-23; the rest of the
// record (5-19, 24-40) is Empty Field space.
const char kStudy[] =
    "[Questionnaire]\nNumber of Single Supplements=3\nNumber of MultiVitamins=0\nNumber of Duration Formats=1\n"
    "Number of Frequency Formats=1\nNumber of Empty Fields=2\nNext Unique ID=10\n"
    "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=4\n"
    "[Line Format]\nLength=40\nStart Code=1\n"
    "[Frequency Format1]\nDescription=Weekly\nFormat Type=0\nNumber of Codes=2\nTimes0=0\nUnit0=Day\n"
    "Freq Text0=Never\nTimes1=1\nUnit1=Week\nFreq Text1=Weekly\n"
    "[Duration Format1]\nNum Duration Codes=2\n"
    "[Single Supplement1]\nDescription=Iron\nUnit=mg\nDefault Size=18\nSupplement ID=5\nIs Question=false\n"
    "[Single Supplement2]\nDescription=Vitamin C\nUnit=mg\nDefault Size=250\nSupplement ID=6\nIs Question=true\n"
    "Yes/No Column=20\nFrequency Column=21\nFrequency Length=1\nFrequency Format=1\nSize Column=22\n"
    "Duration Column=23\nDuration Format=1\nNumber of Sizes=2\nSize0=100\nSize1=500\n"
    "[Single Supplement3]\nDescription=Calcium\nUnit=mg\nDefault Size=500\nSupplement ID=7\nIs Question=false\n"
    "[Empty Field1]\nDescription=Empty Field1\nStart Column=5\nLength=15\n"
    "[Empty Field2]\nDescription=Empty Field2\nStart Column=24\nLength=17\n";

using editorwindow::Retype;
using editorwindow::Type;
// A click where a person clicks: on a check box's box, else in the middle.
void Click(QAbstractButton* button) {
  // A check box is clicked 8 pixels in from its left edge at half its height (for a box 20 pixels
  // high, at (8, 10)); every other button is clicked at its centre, where QTest clicks when given
  // no position.
  if (qobject_cast<QCheckBox*>(button))
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
  else
    QTest::mouseClick(button, Qt::LeftButton);
}

// Types into a grid's cell as a person does: the first key opens the cell's editor.
void TypeCell(TStringGrid* grid, int col, int row, const char* text) {
  // Focus goes to the grid before the cell is chosen so that the first key lands on the grid; that
  // key opens the cell's TEdit inside the viewport, the rest of text goes to that editor, and
  // Return commits it. text must hold at least one character. A failed ASSERT here returns only
  // from this helper, not from the test.
  grid->setFocus();
  grid->SetFocusCell(col, row);
  // For "1.5" the '1' opens the editor and ".5" is then typed into it.
  QTest::keyClick(grid, text[0]);
  TEdit* editor = grid->viewport()->findChild<TEdit*>();
  ASSERT_NE(nullptr, editor);
  QTest::keyClicks(editor, QString::fromLatin1(text + 1));
  QTest::keyClick(editor, Qt::Key_Return);
  // Lets the events raised by the commit be handled before the caller reads the grid.
  PumpEvents();
}

// The frequency page of a single supplement: frequency in column 8 (one column, the first format), the
// daily amount in column 9 with that many amounts.
void TypeIronFrequencyAndAmount(TformSupplement& f, const char* amounts) {
  // Type fills the empty column fields; Retype replaces the text already there. The frequency
  // length, for one, starts as "2" on the frequency page.
  Type(f.ebFreqColumn, "8");
  Retype(f.ebFreqLength, "1");
  f.comboFreqFormat->SetItemIndex(0);
  // The change handler is called by hand after the index is set, so the wizard reacts as it would
  // to a person's pick.
  f.comboFreqFormat->OnChange();
  Type(f.ebAmountColumn, "9");
  Retype(f.ebNumAmount, amounts);
}

// Iron as a single supplement, asked with two amounts, up to the page of its amounts and time period.
void ChooseIronWithTwoAmounts(TformSupplement& f) {
  // Row 1 of the kind list is the single supplement. Index 1 of the supplement list is Iron,
  // because the list is sorted (Calcium, Iron, Vitamin C). The first Next leaves the kind page,
  // and the second leaves the description page, whose name comes from the estimate.
  f.listType->setCurrentRow(1);
  f.listType->OnClick();
  f.comboSupplement->SetItemIndex(1);
  f.comboSupplement->OnChange();
  Click(f.pbNext);
  Click(f.pbNext);
  TypeIronFrequencyAndAmount(f, "2");
  Click(f.pbNext);
}

// Each test gets a scratch dictionary built from kStudy and a wizard with no parent, which the
// tests fill through AddSection or EditSection before showing it.
class SupplementFormTest : public editorwindow::ScratchDialogTest {
protected:
  SupplementFormTest() : ScratchDialogTest(kStudy) {}
  // Shows the wizard modally with the person's work in hook; returns the modal result.
  int Run(const std::function<void(TformSupplement&)>& hook) {
    // The hook is copied into the queued lambda, and the TForm it is handed is ignored in favour
    // of the member form; the hook runs while ShowModal below is blocking.
    TForm::QueueModalHook([&, hook](TForm&) { hook(form); });
    return form.ShowModal();
  }

  TformSupplement form{nullptr};
};

// A new multivitamin filled page by page. Kind row 0 is shown by default, which is why the
// multivitamin panel is visible first.
TEST_F(SupplementFormTest, NewMultivitaminTypedPageByPage) {
  form.AddSection(&scratch);
  const int result = Run([&](TformSupplement& f) {
    EXPECT_EQ("Supplement Question Wizard", f.Caption());
    EXPECT_TRUE(f.frameType->isVisible());
    EXPECT_TRUE(f.panMulti->isVisible());
    EXPECT_FALSE(f.pbBack->isEnabled());
    EXPECT_FALSE(f.pbFinish->isEnabled());
    Click(f.pbNext);
    ASSERT_TRUE(f.frameDescription->isVisible());
    EXPECT_FALSE(f.GroupBoxListColumn->isVisible());
    Type(f.ebDescription, "Prenatal");
    // The page field's key filter drops the 'p', so only "4" is kept.
    Type(f.ebPage, "p4");  // digits only
    EXPECT_EQ("4", f.ebPage->Text());
    EXPECT_FALSE(f.ebSkipColumn->isEnabled());
    Click(f.cbSkipQuest);
    EXPECT_TRUE(f.ebSkipColumn->isEnabled());
    Type(f.ebSkipColumn, "5");
    Click(f.pbNext);
    ASSERT_TRUE(f.frameSeparate->isVisible());
    EXPECT_EQ("Supplement Question Wizard:  Prenatal", f.Caption());
    EXPECT_FALSE(f.GroupBoxAmount->isVisible());
    EXPECT_TRUE(f.GroupBoxType->isVisible());
    // The frequency length takes 1 or 2 only, not even backspace.
    EXPECT_EQ("2", f.ebFreqLength->Text());
    // With the default "2" selected, the '3' and the backspace are both dropped, and the '1'
    // replaces the selection.
    f.ebFreqLength->selectAll();
    Type(f.ebFreqLength, "3\b1");
    EXPECT_EQ("1", f.ebFreqLength->Text());
    Type(f.ebFreqColumn, "6");
    f.comboFreqFormat->SetItemIndex(0);
    f.comboFreqFormat->OnChange();
    EXPECT_FALSE(f.ebTypeQuestion->isEnabled());
    Click(f.cbType);
    EXPECT_TRUE(f.ebTypeQuestion->isEnabled());
    EXPECT_TRUE(f.ebTypeColumn->isEnabled());
    Type(f.ebTypeQuestion, "strength");
    Type(f.ebTypeColumn, "7");
    Type(f.ebNumTypeAnswers, "2");
    Click(f.pbNext);
    ASSERT_TRUE(f.frameMultiple->isVisible());
    // There is one label column plus one column per definition (ebNumTypeAnswers is 2), and one
    // header row plus one row per estimate in section order: Iron in row 1, Vitamin C in row 2,
    // Calcium in row 3.
    EXPECT_EQ(3, f.sgMultivitamin->ColCount());
    EXPECT_EQ(4, f.sgMultivitamin->RowCount());
    EXPECT_EQ("Definition 2", f.sgMultivitamin->Cell(2, 0));
    EXPECT_EQ("Calcium", f.sgMultivitamin->Cell(0, 3));
    EXPECT_EQ(2, f.spinTypeDefault->MaxValue());
    EXPECT_TRUE(f.spinTypeDefault->isEnabled());
    // Both the '-' that opens the editor and the 'x' are dropped, leaving "10". That value is
    // filed as "Set1 Single Supp1=10", since row 1 is Iron.
    TypeCell(f.sgMultivitamin, 1, 1, "-1x0");  // the key filter drops the sign and the letter
    TypeCell(f.sgMultivitamin, 2, 1, "1.5");
    // The spin shows definition numbers from 1. Choosing 2 files "Type Default1=1", one less than
    // what is shown.
    f.spinTypeDefault->SetValue(2);
    Click(f.pbNext);
    ASSERT_TRUE(f.frameMultiDuration->isVisible());
    // The time period page is the last one for a multivitamin, so only Finish goes on.
    EXPECT_FALSE(f.pbNext->isEnabled());
    EXPECT_TRUE(f.pbFinish->isEnabled());
    Click(f.pbFinish);
  });
  EXPECT_EQ(mrOk, result);
  const Lines lines = SectionLines(scratch, "MultiVitamin1");
  // Supplement ID=10 comes from the dictionary's Next Unique ID. Calcium's cell was never typed
  // into and is filed as 0. The skip column becomes the Yes/No Column.
  for (const char* line : {"Description=Prenatal", "Page=4", "Yes/No Column=5", "Frequency Column=6",
                           "Frequency Length=1", "Frequency Format=1", "Type Column1=7", "Type Levels1=2",
                           "Type Default1=1", "Set1 Single Supp1=10", "Set2 Single Supp1=1.5", "Set1 Single Supp3=0",
                           "Supplement ID=10"})
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), line)) << line;
  EXPECT_EQ(Lines{}, InvariantViolations(scratch));
}

// Return goes on as in any wizard: Next while there is a page after the one shown, then Finish. The key
// goes where a person's goes, to the control with the focus, which each page newly shown puts on a control
// of its own that leaves Return to the wizard.
TEST_F(SupplementFormTest, ReturnGoesToTheNextPageAndFinishes) {
  // Records, for each Return pressed, the page then shown and where the focus ended up.
  form.AddSection(&scratch);
  Lines pages, focused;
  const int result = Run([&](TformSupplement& f) {
    const auto pressReturn = [&](bool note = true) {
      QWidget* at = f.focusWidget();
      // With no focused widget, the key goes to the wizard itself.
      QTest::keyClick(at ? at : static_cast<QWidget*>(&f), Qt::Key_Return);
      PumpEvents();
      // The final Return closes the wizard, so there is no page left to record.
      if (!note) return;
      // Only the pages on the multivitamin path are checked. The expected four entries show that
      // exactly one is visible after each press.
      for (QGroupBox* page : {f.frameType, f.frameDescription, f.frameSeparate, f.frameMultiple, f.frameMultiDuration})
        if (page->isVisible()) {
          pages.push_back(page->objectName().toStdString());
          // On a control of the page, or else on the button Return goes on by.
          QWidget* now = f.focusWidget();
          // Whether the focus sits on the button that Return would press: Next while it is
          // enabled, otherwise Finish.
          const bool goesOn = now == (f.pbNext->isEnabled() ? f.pbNext : f.pbFinish);
          // Focus inside the visible page, or on that button, counts as correct. Otherwise the
          // focused control's object name, or "none", is recorded so that a failure shows where
          // the focus went.
          focused.push_back(now && (page->isAncestorOf(now) || goesOn) ? "where Return goes on"
                            : now                                      ? now->objectName().toStdString()
                                                                       : "none");
        }
    };
    PumpEvents();
    // Return on the kind page goes to the description page, and the focus lands on the name field.
    pressReturn();
    // The name typed where the focus is: the question's name.
    QTest::keyClicks(f.focusWidget(), "Prenatal");
    EXPECT_EQ("Prenatal", f.ebDescription->Text());
    pressReturn();
    Type(f.ebFreqColumn, "6");
    f.comboFreqFormat->SetItemIndex(0);
    f.comboFreqFormat->OnChange();
    pressReturn();
    // The first of these two presses leaves the frequency page, the second leaves the content
    // grid, and the wizard then stands on the time period page.
    pressReturn();
    EXPECT_TRUE(f.pbFinish->isEnabled());
    pressReturn(false);
  });
  EXPECT_EQ(pages, (Lines{"frameDescription", "frameSeparate", "frameMultiple", "frameMultiDuration"}));
  EXPECT_EQ(focused, Lines(4, "where Return goes on"));
  EXPECT_EQ(mrOk, result);
  const Lines lines = SectionLines(scratch, "MultiVitamin1");
  for (const char* line : {"Description=Prenatal", "Frequency Column=6"})
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), line)) << line;
}

// A new single supplement. The list is alphabetical and still offers Vitamin C, which kStudy
// already asks.
TEST_F(SupplementFormTest, SingleSupplementChosenFromTheList) {
  form.AddSection(&scratch);
  const int result = Run([&](TformSupplement& f) {
    f.listType->setCurrentRow(1);
    f.listType->OnClick();
    EXPECT_TRUE(f.panSingle->isVisible());
    EXPECT_EQ(Lines({"Calcium", "Iron", "Vitamin C"}), [&] {
      Lines items;
      for (int i = 0; i < f.comboSupplement->Count(); ++i)
        items.push_back(f.comboSupplement->Item(i));
      return items;
    }());
    f.comboSupplement->SetItemIndex(1);
    f.comboSupplement->OnChange();
    Click(f.pbNext);
    ASSERT_TRUE(f.frameDescription->isVisible());
    EXPECT_EQ("Iron", f.ebDescription->Text());
    // The name of a single supplement is the estimate's description and cannot be edited.
    EXPECT_FALSE(f.ebDescription->isEnabled());
    Click(f.pbNext);
    ASSERT_TRUE(f.frameSeparate->isVisible());
    EXPECT_TRUE(f.GroupBoxAmount->isVisible());
    EXPECT_FALSE(f.GroupBoxType->isVisible());
    TypeIronFrequencyAndAmount(f, "3");
    Click(f.pbNext);
    ASSERT_TRUE(f.frameSingle->isVisible());
    // One header row plus the three amounts asked for. Column 0 numbers the rows, and the header
    // of column 1 carries the estimate's unit.
    EXPECT_EQ(4, f.sgAmount->RowCount());
    EXPECT_EQ("Amount (mg)", f.sgAmount->Cell(1, 0));
    EXPECT_EQ("3", f.sgAmount->Cell(0, 3));
    // The default amount, 18, is taken from Iron's Default Size.
    EXPECT_EQ("The default amount for Iron will be used if the respondent skips the question.\n\nDefault amount:  18 mg",
              f.labDefaultSize->Caption());
    // Row 1 is left empty and is filed as Size0=0. Rows 2 and 3 become Size1 and Size2.
    TypeCell(f.sgAmount, 1, 2, "18");
    TypeCell(f.sgAmount, 1, 3, "36");
    EXPECT_FALSE(f.ebSingleDurationCol->isEnabled());
    Click(f.cbDurationSingle);
    EXPECT_TRUE(f.ebSingleDurationCol->isEnabled());
    EXPECT_TRUE(f.comboSingleDurationFormat->isEnabled());
    Type(f.ebSingleDurationCol, "10");
    Click(f.pbFinish);
  });
  EXPECT_EQ(mrOk, result);
  // Iron's own section is rewritten in place: Is Question turns true, and the Duration Format is 1
  // because the combo's first format was left selected.
  EXPECT_EQ((Lines{"Description=Iron", "Unit=mg", "Default Size=18", "Supplement ID=5", "Is Question=true",
                   "Size Column=9", "Frequency Column=8", "Frequency Length=1", "Frequency Format=1",
                   "Number of Sizes=3", "Size0=0", "Size1=18", "Size2=36", "Duration Column=10", "Duration Format=1"}),
            SectionLines(scratch, "Single Supplement1"));
  EXPECT_EQ(Lines{}, InvariantViolations(scratch));
}

// A dictionary that defines no time period format: the question's time period could not be read.
const char* WithoutDurationFormats() {
  // The text is static so that the pointer returned stays valid after the call. It is rebuilt from
  // kStudy each time, so repeated calls give the same text.
  static std::string text;
  text = kStudy;
  // Removes from the first occurrence of from up to, but not including, the next occurrence of to.
  // For example, cut("[Duration Format1]", "[Single Supplement1]") removes "[Duration
  // Format1]\nNum Duration Codes=2\n". Each from string must occur in the text.
  const auto cut = [](const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    text.replace(at, text.find(to, at) - at, "");
  };
  cut("Number of Duration Formats=1\n", "Number of Frequency Formats");
  cut("[Duration Format1]", "[Single Supplement1]");
  // Drops Vitamin C's Duration Column and Duration Format lines, so no question refers to a format
  // that no longer exists.
  cut("Duration Column=23\n", "Number of Sizes=2");
  return text.c_str();
}

// The same scratch setup as SupplementFormTest, but on the dictionary without time period formats.
class SupplementWithoutDurationFormatsTest : public editorwindow::ScratchDialogTest {
protected:
  SupplementWithoutDurationFormatsTest() : ScratchDialogTest(WithoutDurationFormats()) {}
  TformSupplement form{nullptr};
};

// Finish with a time period column refuses while the dictionary offers no format to read it with, and
// says so; without the time period question it files the supplement.
TEST_F(SupplementWithoutDurationFormatsTest, FinishNamesTheMissingTimePeriodFormat) {
  form.AddSection(&scratch);
  // Registers the single error message that the refused Finish must show.
  Expect("Error:  Time Period Format Not Defined",
         "The time period column cannot be read without a time period format, and this data dictionary defines none "
         "(no [Duration Format1] section).\n\nThis editor cannot define time period formats.  To go on without the "
         "time period question, uncheck \"Time period question is asked.\"  To ask it, add the [Duration Format] "
         "sections to the .qdd file in a text editor (the help page \"Data Dictionary Editor\" shows them, with an "
         "example), then open the dictionary again and edit this supplement.");
  bool keptPage = false;
  TForm::QueueModalHook([&](TForm&) {
    TformSupplement& f = form;
    ChooseIronWithTwoAmounts(f);
    ASSERT_TRUE(f.frameSingle->isVisible());
    TypeCell(f.sgAmount, 1, 2, "18");
    Click(f.cbDurationSingle);
    // With no format defined, the time period format combo is empty.
    EXPECT_EQ(0, f.comboSingleDurationFormat->Count());
    Type(f.ebSingleDurationCol, "10");
    Click(f.pbFinish);
    // After the refused Finish the wizard must still be shown, with no modal result, on the same
    // amounts page.
    keptPage = f.isVisible() && f.ModalResult() == mrNone && f.frameSingle->isVisible();
    // Unchecking the time period question clears the refusal, so the second Finish closes the
    // wizard with mrOk.
    Click(f.cbDurationSingle);
    Click(f.pbFinish);
  });
  EXPECT_EQ(mrOk, form.ShowModal());
  EXPECT_TRUE(keptPage);
  // Builds a real message box from the recorded message and saves its picture.
  if (!services.messages.empty()) {
    auto box = QtWindowServices::BuildMessageBox(services.messages[0].text.c_str(), services.messages[0].caption.c_str(),
                                                 services.messages[0].buttons, services.messages[0].icon, nullptr);
    box->show();
    editorwindow::SaveScreenshot(*box, "box_no_time_period_format");
  }
  const Lines iron = SectionLines(scratch, "Single Supplement1");
  // rfind with position 0 tests whether a line starts with "Duration"; no such line may be filed
  // for Iron.
  EXPECT_EQ(iron.end(), std::find_if(iron.begin(), iron.end(), [](const std::string& line) {
              return line.rfind("Duration", 0) == 0;
            })) << testing::PrintToString(iron);
  EXPECT_EQ(Lines{}, InvariantViolations(scratch));
}

// The example of the help page that the refusal points to: its [Questionnaire] line and its sections.
struct HelpDurationExample {
  std::string questionnaireLine;
  std::string sections;
};
// Reads the help page and takes the text of its pre element with id duration-example. The part
// before "[Duration Format1]" holds the [Questionnaire] line, and the rest holds the format
// sections. When the element is missing, the test fails and both strings come back empty.
HelpDurationExample HelpPageDurationExample() {
  const std::string page = testsupport::ReadFile((fs::path(testsupport::SourceRoot()) / "help" / "Dictionary_Editor.htm").string());
  const std::string open = "<pre id=\"duration-example\">\n";
  const size_t start = page.find(open);
  EXPECT_NE(start, std::string::npos) << "the help page shows no time period format";
  if (start == std::string::npos) return {};
  // The example runs from just after the opening tag and its newline up to the next "</pre>".
  const std::string example = page.substr(start + open.size(), page.find("</pre>", start) - start - open.size());
  const size_t format = example.find("[Duration Format1]");
  const std::string questionnaire = example.substr(0, format);
  const size_t line = questionnaire.find("Number of Duration Formats=");
  // The line is taken together with its newline. If it starts at offset p and its newline is at
  // offset n, the length is n + 1 - p.
  return {questionnaire.substr(line, questionnaire.find('\n', line) + 1 - line), example.substr(format)};
}

// A dictionary without time period formats, given those of the help page's example as the page says.
const char* WithTheHelpPagesDurationFormat() {
  // Static so that the returned pointer outlives the call.
  static std::string text;
  const HelpDurationExample example = HelpPageDurationExample();
  text = WithoutDurationFormats();
  // Inserts the count line just after the first line, "[Questionnaire]\n", and appends the format
  // sections at the end of the text.
  text.insert(text.find('\n') + 1, example.questionnaireLine);
  text += example.sections;
  return text.c_str();
}

// The scratch setup on the dictionary given the help page's format.
class SupplementWithTheHelpPagesDurationFormatTest : public editorwindow::ScratchDialogTest {
protected:
  SupplementWithTheHelpPagesDurationFormatTest() : ScratchDialogTest(WithTheHelpPagesDurationFormat()) {}
  TformSupplement form{nullptr};
};

// What the help page tells the person to add by hand is a format the wizard offers and the analysis reads.
TEST_F(SupplementWithTheHelpPagesDurationFormatTest, TheHelpPagesExampleIsAFormatTheWizardOffersAndTheAnalysisReads) {
  form.AddSection(&scratch);
  TForm::QueueModalHook([&](TForm&) {
    TformSupplement& f = form;
    ChooseIronWithTwoAmounts(f);
    ASSERT_TRUE(f.frameSingle->isVisible());
    TypeCell(f.sgAmount, 1, 2, "18");
    Click(f.cbDurationSingle);
    // Exactly the one format from the help page is offered.
    ASSERT_EQ(1, f.comboSingleDurationFormat->Count());
    EXPECT_EQ("Duration Format1", f.comboSingleDurationFormat->Item(0));
    Type(f.ebSingleDurationCol, "10");
    Click(f.pbFinish);
  });
  EXPECT_EQ(mrOk, form.ShowModal());
  const Lines iron = SectionLines(scratch, "Single Supplement1");
  EXPECT_NE(iron.end(), std::find(iron.begin(), iron.end(), "Duration Format=1")) << testing::PrintToString(iron);

  // The example study with the page's format added reads and runs.
  testsupport::TempDir study;
  const fs::path examples = fs::path(testsupport::SourceRoot()) / "examples";
  // The example study is given the help page's format. Its "Number of Duration Formats=0" line
  // must be present to be replaced.
  std::string qdd = testsupport::ReadFile((examples / "example.qdd").string());
  const HelpDurationExample example = HelpPageDurationExample();
  const std::string none = "Number of Duration Formats=0";
  ASSERT_NE(qdd.find(none), std::string::npos);
  // The trailing newline is dropped from the inserted line, so the file's own line end after the
  // replaced text is kept.
  qdd.replace(qdd.find(none), none.size(), example.questionnaireLine.substr(0, example.questionnaireLine.size() - 1));
  testsupport::WriteFile(study.file("example.qdd"), qdd + "\n" + example.sections);
  for (const char* name : {"foods.csv", "example.dat", "recommend.ini"})
    fs::copy_file(examples / name, study.path() / name);
  int read = 0, analysed = 0;
  // Runs the analysis on the copied study. The file must be read through to 50 records.
  TQuestionnaire run(study.file("example.dat").c_str(), study.file("example.qdd").c_str(),
                     study.file("example.results.txt").c_str(), "", study.file("recommend.ini").c_str(),
                     study.file("foods.csv").c_str(), false, nullptr);
  run.ProcessFile(read, analysed, nullptr);
  EXPECT_EQ(50, read);
}

TEST_F(SupplementFormTest, CancelAsksAndTheWindowHasNoCloseBox) {
  // Edits a copy of Vitamin C's section against the scratch dictionary.
  ZdIniSection vitaminC(*scratch.FindFirstSection("Description", "Vitamin C"));
  form.EditSection(&vitaminC, &scratch);
  const std::string text =
      "Do you want to cancel all changes made to this variable and any change to the list of supplement variables?";
  // These answers are consumed in order: No for the first Cancel, No for the desktop close, and
  // Yes for the second Cancel.
  Expect("Confirm", text, orvButtons::YesNo, orvAnswer::No);
  Expect("Confirm", text, orvButtons::YesNo, orvAnswer::No);
  Expect("Confirm", text, orvButtons::YesNo, orvAnswer::Yes);
  const int result = Run([&](TformSupplement& f) {
    EXPECT_FALSE(f.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(f.windowFlags() & Qt::WindowSystemMenuHint);
    ASSERT_TRUE(f.frameDescription->isVisible());
    EXPECT_FALSE(f.pbBack->isEnabled());  // editing: the kind stays
    Click(f.pbNext);
    ASSERT_TRUE(f.frameSeparate->isVisible());
    // On the existing Vitamin C question, the frequency and amount columns are shown disabled.
    EXPECT_FALSE(f.ebFreqColumn->isEnabled());
    EXPECT_FALSE(f.ebAmountColumn->isEnabled());
    Click(f.pbCancel);  // No: nothing changes
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.frameSeparate->isVisible());
    // The window manager's close asks as Cancel does.
    EXPECT_FALSE(CloseFromDesktop(f));
    EXPECT_TRUE(f.isVisible());
    Click(f.pbCancel);
  });
  EXPECT_EQ(mrCancel, result);
}

// A refused Next leaves the wizard on the page it refused.
TEST_F(SupplementFormTest, ARefusalKeepsThePage) {
  form.AddSection(&scratch);
  Expect("Error", "Please enter a descriptive name for this supplement question.");
  Expect("Confirm",
         "Do you want to cancel all changes made to this variable and any change to the list of supplement variables?",
         orvButtons::YesNo, orvAnswer::Yes);
  EXPECT_EQ(mrCancel, Run([&](TformSupplement& f) {
              // The first Next leaves the kind page. The second is refused because the description
              // is still empty, and that refusal is the error registered above.
              Click(f.pbNext);
              Click(f.pbNext);  // no name
              EXPECT_TRUE(f.frameDescription->isVisible());
              Click(f.pbCancel);
            }));
}

// Pictures of every page for a developer to look at, in the folder QUENDA_SCREENSHOTS names.
TEST_F(SupplementFormTest, EveryPageShowsItsCaptionsWhole) {
  // The wizard stays shown from page to page.
  auto look = [&](const char* name) {
    // Shows the form, lets it lay out, checks that no caption is cut off, and saves a picture
    // under name.
    form.show();
    PumpEvents();
    SCOPED_TRACE(name);
    editorwindow::ExpectCaptionsWhole(form);
    editorwindow::SaveScreenshot(form, name);
  };
  // The wizard's page state is set directly through Pages() and the matching handler. ShowValues
  // then copies that state into the controls before each picture. Kind 0 is the multivitamin, 1
  // the single supplement and 2 the list.
  TSupplementWizard& w = form.Wizard();
  form.AddSection(&scratch);
  look("supplement-1-type-multi");
  w.Pages().kind = 1;
  w.listTypeClick();
  w.Pages().supplement = 1;
  form.ShowValues();
  look("supplement-1-type-single");
  w.Pages().kind = 2;
  w.listTypeClick();
  form.ShowValues();
  look("supplement-1-type-list");
  w.Pages().kind = 0;
  w.listTypeClick();
  // pbNextClick returns whether the wizard moved on. A refusal fails the test here.
  ASSERT_TRUE(w.pbNextClick());
  w.Pages().skip = true;
  w.cbSkipQuestClick();
  w.Pages().skipColumn.text = "5";
  form.ShowValues();
  look("supplement-2-description");
  w.Pages().description.text = "Prenatal";
  ASSERT_TRUE(w.pbNextClick());
  w.Pages().type = true;
  w.cbTypeClick();
  form.ShowValues();
  look("supplement-3-frequency-multi");
  w.Pages().freqColumn.text = "6";
  w.Pages().freqFormat = 0;
  w.Pages().typeQuestion.text = "strength";
  w.Pages().typeColumn.text = "8";
  w.Pages().numTypeAnswers.text = "3";
  // The handler makes the content grid follow the new count of 3 definitions.
  w.ebNumTypeAnswersChange();
  ASSERT_TRUE(w.pbNextClick());
  form.ShowValues();
  look("supplement-4-content");
  ASSERT_TRUE(w.pbNextClick());
  w.Pages().durationMulti = true;
  w.cbDurationMultiClick();
  form.ShowValues();
  look("supplement-5-time-period");

  // A fresh copy of the dictionary, so that editing Vitamin C does not disturb the scratch
  // dictionary used above.
  ZdIniFile again;
  CopyIniSections(dictionary->get(), &again);
  ZdIniSection vitaminC(*again.FindFirstSection("Description", "Vitamin C"));
  form.EditSection(&vitaminC, &again);
  look("supplement-2-description-single");
  ASSERT_TRUE(w.pbNextClick());
  form.ShowValues();
  look("supplement-3-frequency-single");
  ASSERT_TRUE(w.pbNextClick());
  form.ShowValues();
  look("supplement-4-amounts");

  // A multivitamin as Edit hands it over, its default stored as response code 1: definition 2 is shown.
  ZdIniFile multi;
  CopyIniSections(dictionary->get(), &multi);
  ZdIniSection prenatal("[MultiVitamin1]");
  for (const char* line : {"Description=Prenatal", "Supplement ID=12", "Is Question=true", "Frequency Column=24",
                           "Frequency Length=1", "Frequency Format=1", "Num Type Questions=1",
                           "Type Question1=strength", "Type Column1=25", "Type Levels1=3", "Type Default1=1",
                           "Set1 Single Supp1=10", "Set2 Single Supp1=20", "Set3 Single Supp1=30"})
    prenatal.AddLine(line);
  form.EditSection(&prenatal, &multi);
  // Two steps, from the description page through the frequency page, reach the content grid.
  ASSERT_TRUE(w.pbNextClick());
  ASSERT_TRUE(w.pbNextClick());
  form.ShowValues();
  // Type Default1=1 is shown as 2, one more than stored, and Type Levels1=3 sets the spin's
  // maximum.
  EXPECT_EQ(2, form.spinTypeDefault->Value());
  EXPECT_EQ(3, form.spinTypeDefault->MaxValue());
  look("supplement-4-content-default-definition");

  // A list, as Edit hands it over: out of the scratch copy.
  ZdIniFile list;
  CopyIniSections(dictionary->get(), &list);
  ZdIniSection other("[List Supplement1]");
  for (const char* line : {"Description=Other supplements", "Supplement ID=11", "Is Question=true", "Start Column=24",
                           "Length=3", "Choice1=7", "Choice2=0", "Text2=Fish oil", "Choice3=0", "Text3=Garlic"})
    other.AddLine(line);
  form.EditSection(&other, &list);
  form.ShowValues();
  look("supplement-2-description-list");
  ASSERT_TRUE(w.pbNextClick());
  form.ShowValues();
  look("supplement-3-choices");
  // Hidden at the end because this test shows the form without a modal loop.
  form.hide();
}

}  // namespace

// ------------------------------------------------------------------------- from the main window

namespace {

// A foods file of two foods, opened beside every dictionary that is written from text.
const char kFoods[] = "Food ID,Name,Age Group,Sex,Size,Energy\n1,Milk,0,0,0,1\n2,Tea,0,0,0,1\n";

// Tests that drive the wizard from the editor's main window, on a dictionary file written to disk.
class SupplementCommandsTest : public editorwindow::MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // Unexpected messages fail the test, and EndStrictTest in TearDown checks the services at the
    // end.
    testsupport::FailTestsOn(services);
  }
  void TearDown() override { editorwindow::EndStrictTest(services); }
  // The editor on a copy of the dictionary text (or the example study).
  void Open(const std::string& text, bool example = false) {
    const fs::path examples = fs::path(testsupport::SourceRoot()) / "examples";
    if (example) {
      fs::copy_file(examples / "example.qdd", qdd, fs::copy_options::overwrite_existing);
      fs::copy_file(examples / "foods.csv", foods, fs::copy_options::overwrite_existing);
    } else {
      testsupport::WriteFile(qdd, text);
      testsupport::WriteFile(foods, kFoods);
    }
    editor = std::make_unique<TORVMain>(nullptr);
    ASSERT_TRUE(editor->OpenDD(nullptr, qdd.c_str(), foods.c_str()));
    // The file is read as written, before any edit, so that Diff shows only what the editor
    // changed.
    original = std::make_unique<ZdIniFile>(qdd.c_str(), true, false, 0x301);
  }
  void Select(const char* caption) {
    // Clears the selection first, then selects every item with the caption, including duplicates.
    editor->listVariables->SetSelected(nullptr);
    for (int i = 0; i < editor->listVariables->Count(); ++i)
      if (editor->listVariables->Item(i)->Caption() == caption)
        editor->listVariables->Item(i)->SetSelected(true);
  }
  // Compares the dictionary as it was on disk with the editor's live dictionary, section by
  // section.
  Lines Diff() { return DiffSections(*original, *editor->Context().GetDictionary()); }
  void Expect(const char* caption, const char* text, orvButtons buttons, orvAnswer answer) {
    services.ExpectMessage(caption, text, buttons, answer);
  }

  // prompt is declared before the scope that takes it by reference, so it is constructed first and
  // destroyed last.
  ScriptedInsertPrompt prompt;
  opInsertPromptScope promptScope{prompt};
  std::unique_ptr<TORVMain> editor;
  std::unique_ptr<ZdIniFile> original;
};

TEST_F(SupplementCommandsTest, NewOpensTheWizardBesideTheNewDialog) {
  Open(kStudy);
  TformAddField* add = nullptr;
  // The queued hooks run in the order the modal forms open. This first hook handles the New
  // dialog, and its OK opens the wizard while that dialog is still modal.
  TForm::QueueModalHook([&](TForm& form) {
    add = dynamic_cast<TformAddField*>(&form);
    ASSERT_NE(nullptr, add);
    add->rbSupplements->SetChecked(true);
    add->pbOk->Click();
  });
  TForm::QueueModalHook([&](TForm& form) {
    ASSERT_EQ(editor->formSupplement, &form);
    // The wizard opens while the New dialog is still shown.
    EXPECT_TRUE(add->isVisible());  // the New dialog stays
    TformSupplement& f = *editor->formSupplement;
    f.pbNext->Click();
    f.ebDescription->SetText("Prenatal");
    f.pbNext->Click();
    f.ebFreqColumn->SetText("5");
    f.comboFreqFormat->SetItemIndex(0);
    f.comboFreqFormat->OnChange();
    f.pbNext->Click();
    f.pbNext->Click();
    f.pbFinish->Click();
  });
  editor->pbAddVar->Click();
  // The New dialog closes once the wizard is done.
  EXPECT_FALSE(add->isVisible());
  EXPECT_TRUE(editor->Context().IsModified());
  const Lines diff = Diff();
  EXPECT_NE(diff.end(), std::find(diff.begin(), diff.end(), "added [MultiVitamin1]"));
  bool listed = false;
  for (int i = 0; i < editor->listVariables->Count(); ++i)
    listed = listed || editor->listVariables->Item(i)->Caption() == "Prenatal";
  EXPECT_TRUE(listed);
}

TEST_F(SupplementCommandsTest, EditOpensTheWizardOnTheSelectedSupplement) {
  Open(std::string(kStudy) + "[MultiVitamin1]\nDescription=Centrum\nSupplement ID=8\nIs Question=true\n"
                             "Frequency Column=24\nFrequency Length=1\nFrequency Format=1\nSet1 Single Supp1=10\n");
  // A multivitamin comes out of the scratch copy before the wizard starts.
  editor->Context().GetDictionary()->GetSection("Questionnaire")->SetInt("Number of MultiVitamins", 1);
  original->GetSection("Questionnaire")->SetInt("Number of MultiVitamins", 1);
  editor->LoadVarList();
  Select("Centrum");
  TForm::QueueModalHook([&](TForm&) {
    TformSupplement& f = *editor->formSupplement;
    // While the wizard is open, the multivitamin being edited is absent from the wizard's
    // dictionary.
    EXPECT_EQ(nullptr, f.Wizard().Dictionary()->FindFirstSection("Description", "Centrum"));
    EXPECT_EQ("Centrum", f.ebDescription->Text());
    EXPECT_FALSE(f.pbBack->isEnabled());
    Retype(f.ebDescription, "Centrum Silver");
    f.pbNext->Click();
    f.pbNext->Click();
    f.pbNext->Click();
    f.pbFinish->Click();
  });
  editor->pbEditVar->Click();
  // The amounts of every estimate are written; the generated sections are rebuilt by the edit.
  const Lines edited{"[MultiVitamin1] Description: Centrum -> Centrum Silver", "[MultiVitamin1] added Set1 Single Supp2=0",
                     "[MultiVitamin1] added Set1 Single Supp3=0", "added [COLUMNS TO CHECK FOR MISSING DATA]"};
  EXPECT_EQ(edited, Diff());

  // A single supplement stays in the scratch copy until the wizard takes it out; Cancel changes nothing.
  Select("Vitamin C");
  Expect("Confirm", "Do you want to cancel all changes made to this variable and any change to the list of supplement "
                    "variables?",
         orvButtons::YesNo, orvAnswer::Yes);
  TForm::QueueModalHook([&](TForm&) {
    TformSupplement& f = *editor->formSupplement;
    // An existing single supplement is likewise taken out of the wizard's dictionary while it is
    // edited.
    EXPECT_EQ(nullptr, f.Wizard().Dictionary()->FindFirstSection("Description", "Vitamin C"));
    f.pbCancel->Click();
  });
  editor->pbEditVar->Click();
  // The cancelled edit of Vitamin C leaves the diff as the Centrum edit left it.
  EXPECT_EQ(edited, Diff());
}

TEST_F(SupplementCommandsTest, TheExampleStudysVitaminCIsFiledBackUnchanged) {
  Open("", true);
  Select("Vitamin C");
  ASSERT_NE(nullptr, editor->listVariables->Selected());
  TForm::QueueModalHook([&](TForm&) {
    TformSupplement& f = *editor->formSupplement;
    EXPECT_EQ("Supplement Question Wizard:  Vitamin C", f.Caption());
    f.pbNext->Click();
    ASSERT_TRUE(f.frameSeparate->isVisible());
    // The example study asks frequency in column 56 and amount in column 57, and its amount row 2
    // holds 250.
    EXPECT_EQ("56", f.ebFreqColumn->Text());
    EXPECT_EQ("57", f.ebAmountColumn->Text());
    f.pbNext->Click();
    ASSERT_TRUE(f.frameSingle->isVisible());
    EXPECT_EQ("250", f.sgAmount->Cell(1, 2));
    f.pbFinish->Click();
  });
  editor->pbEditVar->Click();
  // The question's own section is as it was; only the generated section the edit rebuilds differs.
  for (const std::string& line : Diff())
    EXPECT_EQ(0u, line.find("[COLUMNS TO CHECK FOR MISSING DATA]")) << line;
  // The Single Supplement1 section keeps the same number of lines.
  EXPECT_EQ(SectionLines(*original, "Single Supplement1").size(),
            SectionLines(*editor->Context().GetDictionary(), "Single Supplement1").size());
}


TEST_F(SupplementCommandsTest, AnEstimateAddedInTheExampleAndCancelledLeavesItAsItWas) {
  Open("", true);
  // The New dialog's OK runs the wizard, the next hook, before returning, and Cancel then closes
  // the dialog. The hooks that follow nest in turn: the wizard, the supplement variables list,
  // then the new estimate's editor.
  TForm::QueueModalHook([&](TForm& form) {
    auto* add = dynamic_cast<TformAddField*>(&form);
    ASSERT_NE(nullptr, add);
    add->rbSupplements->SetChecked(true);
    add->pbOk->Click();
    add->pbCancel->Click();
  });
  TForm::QueueModalHook([&](TForm&) {
    TformSupplement& f = *editor->formSupplement;
    f.listType->SetItemIndex(1);
    f.listType->OnClick();
    // Opens the supplement variables list, the third hook. Its Add opens the editor in which
    // Folate is entered, and its Cancel then closes the list.
    f.pbSupplements->Click();
    // Afterwards the supplement combo holds one entry and none is chosen.
    EXPECT_EQ(-1, f.comboSupplement->ItemIndex());
    EXPECT_EQ(1, f.comboSupplement->Count());
    // Cancelling the wizard, confirmed with Yes, must leave the example's dictionary unchanged and
    // unmodified, Folate included.
    f.pbCancel->Click();
  });
  TForm::QueueModalHook([&](TForm& form) {
    dynamic_cast<TformSuppVars&>(form).pbAdd->Click();
    dynamic_cast<TformSuppVars&>(form).pbCancel->Click();
  });
  TForm::QueueModalHook([&](TForm& form) {
    auto& edit = dynamic_cast<TformSupplementEdit&>(form);
    edit.ebName->SetText("Folate");
    edit.ebUnit->SetText("mcg");
    edit.pbOk->Click();
  });
  Expect("Confirm", "Do you want to cancel all changes made to this variable and any change to the list of supplement "
                    "variables?",
         orvButtons::YesNo, orvAnswer::Yes);
  editor->pbAddVar->Click();
  EXPECT_EQ(Lines{}, Diff());
  EXPECT_FALSE(editor->Context().IsModified());
}

}  // namespace
