// The age, date, sex, respondent ID and other-question dialogs opened from the real main window: by New,
// by Edit of their rows and by Settings > Age and Settings > Sex. Cancel leaves the dictionary as it was;
// OK with a change puts the scratch copy in place with its generated sections rebuilt and reloads the list.
// And the example study edited so, saved and read by the analysis.
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/gui/GuiTestApp.h"
#include "EditorWindowSupport.h"
#include "SettingsStoreTestSupport.h"
#include "../SectionDiff.h"
#include "../VariableBoxes.h"
#include "FormattedAge.h"
#include "SettingsStore.h"
#include "StrictServices.h"
#include "TestSupport.h"
#include "ZdFileName.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "mainform.h"
#include "opAddField.h"
#include "opAge.h"
#include "opDate.h"
#include "opDefSex.h"
#include "opOtherQuest.h"
#include "opRespondent.h"
#include "opSex.h"
#include "opUtil.h"
#include "orvAgeSex.h"
#include "orvDataLine.h"
#include "orvDictionary.h"
#include "orvOther.h"
#include "orvWindowServices.h"
#include "quRegistry.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Three age groups and two sex groups.
const char kFoods[] =
    "Food ID,Name,Age Group,Sex,Size,Energy\n"
    "1,Milk,0,0,0,1\n1,Milk,0,1,0,1\n1,Milk,1,0,0,1\n1,Milk,1,1,0,1\n1,Milk,2,0,0,1\n1,Milk,2,1,0,1\n";

// A record of 30 columns: respondent ID 1-4, Empty Field1 5-6, Sex 7, Age 8-9, Milk's frequency 10-11,
// Clinic 12-14 (zero-filled), Empty Field2 15-30.
const char kStudy[] =
    "[Questionnaire]\nNumber of Food Questions=1\nNumber of Other Questions=1\nNumber of Empty Fields=2\n"
    "Number of Frequency Formats=1\nNext Unique ID=10\n"
    "[Line Format]\nLength=30\nStart Code=0\nMissing Code=M\nError Code=E\n"
    "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=4\n"
    "[Empty Field1]\nDescription=Empty Field1\nStart Column=5\nLength=2\n"
    "[Sex]\nDescription=Sex\nIs Question=true\nPage=1\nMale Code=1\nFemale Code=2\nStart Column=7\nDefault=0\n"
    "[Age]\nDescription=Age\nDefinition=Specified\nStart Column=8\nLength=2\n"
    "[Age Groups]\nNumber of Age Groups=3\nDefault Age Group=0\nAge0=0-29\nAge1=30-59\nAge2=60-99\n"
    "[Frequency Format1]\nDescription=Weekly\nFormat Type=0\nNumber of Codes=2\nTimes0=0\nUnit0=Day\n"
    "Freq Text0=Never\nTimes1=1\nUnit1=Week\nFreq Text1=Weekly\n"
    "[Food Question1]\nDescription=Milk\nFood Question ID=2\nFrequency Column=10\nFrequency Length=2\n"
    "Frequency Format=1\n"
    "[Other Question1]\nDescription=Clinic\nStart Column=12\nLength=3\nPage=2\nOutput=true\nMissing Format=Zeroes\n"
    "[Empty Field2]\nDescription=Empty Field2\nStart Column=15\nLength=16\n";

// Every section and line in order: two dictionaries alike in this text are written alike.
std::string Snapshot(ZdIniFile& qdd) {
  // Sections and lines are written in stored order, so a change of order alone makes two snapshots
  // differ.
  std::string text;
  for (int32_t i = 0; i < qdd.GetNumSections(); ++i) {
    const ZdIniSection* section = qdd.GetSection(i);
    text += std::string("[") + section->GetName() + "]\n";
    for (int32_t j = 0; j < section->GetNumLines(); ++j)
      text += std::string(section->GetLine(j)->GetKey()) + "=" + section->GetLine(j)->GetValue() + "\n";
  }
  return text;
}

using editorwindow::Retype;
using editorwindow::Type;

class VariableDialogsWindowTest : public editorwindow::MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    testsupport::FailTestsOn(services);
    testsupport::WriteFile(foods, kFoods);
    // The dictionary as the editor saves it: with its generated sections.
    testsupport::WriteFile(qdd, kStudy);
    {
      // The file as written holds kStudy plus the sections EditExclusionSections generates from
      // it.
      ZdIniFile study(qdd.c_str(), true, false, 0x301);
      EditExclusionSections(&study);
      study.Write(true, 0x301);
    }
    // Read back after the rewrite, this copy is the baseline for Diff and ExpectUnchanged.
    original = std::make_unique<ZdIniFile>(qdd.c_str(), true, false, 0x301);
    editor = std::make_unique<TORVMain>(nullptr);
    ASSERT_TRUE(editor->OpenDD(nullptr, qdd.c_str(), foods.c_str()));
    // kFoods has age groups 0, 1 and 2 and sex groups 0 and 1.
    ASSERT_EQ(3, editor->Context().GetDatabaseCounts().ageGroups);
    ASSERT_EQ(2, editor->Context().GetDatabaseCounts().sexGroups);
  }
  void TearDown() override { editorwindow::EndStrictTest(services); }

  ZdIniFile& Dictionary() { return *editor->Context().GetDictionary(); }
  Lines Diff() { return DiffSections(*original, Dictionary()); }
  bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The list as it shows: "caption | columns | type".
  Lines Rows() {
    Lines rows;
    for (int i = 0; i < editor->listVariables->Count(); ++i) {
      const TListItem* item = editor->listVariables->Item(i);
      rows.push_back(item->Caption() + " | " + item->SubItem(0) + " | " + item->SubItem(1));
    }
    return rows;
  }
  // The selection is cleared first, so exactly one row, the one with that caption, is selected.
  void Select(const char* caption) {
    editor->listVariables->SetSelected(nullptr);
    for (int i = 0; i < editor->listVariables->Count(); ++i)
      if (editor->listVariables->Item(i)->Caption() == caption)
        editor->listVariables->Item(i)->SetSelected(true);
    ASSERT_EQ(1, editor->listVariables->SelCount()) << caption;
  }
  void Edit(const char* caption) {
    Select(caption);
    editor->pbEditVar->Click();
  }
  // New with a kind chosen; the kind's dialog gets the next hook.
  void New(TRadioButton* TformAddField::*button) {
    // Queued before the dialog of the kind's own hook, because New opens first.
    TForm::QueueModalHook([button](TForm& form) {
      auto* add = dynamic_cast<TformAddField*>(&form);
      ASSERT_NE(nullptr, add);
      (add->*button)->SetChecked(true);
      add->pbOk->Click();
    });
  }
  // The generated sections are what the rest of the dictionary makes them.
  void ExpectGeneratedSectionsRebuilt() {
    ZdIniFile rebuilt;
    CopyIniSections(&Dictionary(), &rebuilt);
    EditExclusionSections(&rebuilt);
    EXPECT_EQ(Lines{}, DiffSections(Dictionary(), rebuilt));
  }
  // The text and the modified flag are both checked: a rewrite in place would pass one check and
  // fail the other.
  void ExpectUnchanged() {
    EXPECT_EQ(Snapshot(*original), Snapshot(Dictionary()));
    EXPECT_FALSE(editor->Context().IsModified());
  }

  std::unique_ptr<ZdIniFile> original;
  std::unique_ptr<TORVMain> editor;
};

// Each hook is queued before the command that opens its dialog, and the hooks are consumed in that
// order.
TEST_F(VariableDialogsWindowTest, CancelInEveryDialogLeavesTheDictionaryAsItWas) {
  TformOPAge& age = *editor->formOPAge;
  TForm::QueueModalHook([&](TForm& shown) {
    ASSERT_EQ(&age, &shown);
    EXPECT_EQ(3, age.GetAgeGroups()) << "the foods database's";
    age.rbNotAsked->click();
    age.pbCancel->Click();
  });
  Edit("Age");
  TForm::QueueModalHook([&](TForm& shown) {
    ASSERT_EQ(&age, &shown);
    age.rbFormat->click();
    age.pbCancel->Click();
  });
  // Age1 is Settings > Age, which opens the same age form as Edit.
  editor->Age1->Click();
  TForm::QueueModalHook([&](TForm& shown) {
    ASSERT_EQ(editor->formSex, &shown);
    editor->formSex->rbNotAsked->click();
    editor->formSex->pbCancel->Click();
  });
  Edit("Sex");
  TForm::QueueModalHook([&](TForm& shown) {
    ASSERT_EQ(editor->formRespondent, &shown);
    Retype(editor->formRespondent->ebLength, "9");
    editor->formRespondent->pbCancel->Click();
  });
  Edit("Respondent ID");
  TForm::QueueModalHook([&](TForm& shown) {
    ASSERT_EQ(editor->formOtherQuest, &shown);
    Retype(editor->formOtherQuest->ebPage, "7");
    editor->formOtherQuest->pbCancel->Click();
  });
  Edit("Clinic");
  TForm::QueueModalHook([&](TForm& shown) {
    auto* defSex = dynamic_cast<TformDefSex*>(&shown);
    ASSERT_NE(nullptr, defSex);
    defSex->rbFemaleDefault->click();
    defSex->pbCancel->Click();
  });
  // Settings > Sex opens the default-sex form, not the sex question.
  editor->menuSex->Click();
  TForm::QueueModalHook([&](TForm& shown) {
    auto* add = dynamic_cast<TformAddField*>(&shown);
    ASSERT_NE(nullptr, add);
    add->rbBirthDate->SetChecked(true);
    // OK here runs the date dialog modally with the next hook; when it is cancelled, the New
    // dialog returns.
    add->pbOk->Click();
    EXPECT_TRUE(add->isVisible()) << "the New dialog comes back for another kind";
    add->pbCancel->Click();
  });
  TForm::QueueModalHook([&](TForm& shown) {
    ASSERT_EQ(editor->formOPDate, &shown);
    Type(editor->formOPDate->ebStartColumn, "15");
    editor->formOPDate->pbCancel->Click();
  });
  editor->pbAddVar->Click();
  // The message is streamed only if the expectation fails, so front() is read only when there is a
  // message.
  EXPECT_TRUE(services.messages.empty()) << services.messages.front().text;
  ExpectUnchanged();
}

TEST_F(VariableDialogsWindowTest, AgeSwitchedOffByItsRowGivesItsColumnsBack) {
  // Yes deletes columns 8-9, and everything after them moves left two: Milk 10 to 8, Clinic 12-14
  // to 10-12, Empty Field2 15-30 to 13-28.
  ExpectBoxes(services, {GiveBack(8, 9, orvAnswer::Yes)});
  TForm::QueueModalHook([&](TForm&) {
    editor->formOPAge->rbNotAsked->click();
    editor->formOPAge->pbOk->Click();
  });
  Edit("Age");
  EXPECT_EQ((Lines{"Description=Age", "Definition=None", "Is Question=false"}), SectionLines(Dictionary(), "Age"));
  EXPECT_EQ((Lines{"Respondent ID | 1-4 | Respondent ID", "Empty Field1 | 5-6 | Empty Field", "Sex | 7 | Sex",
                   "Milk | 8-9 | Food Question", "Clinic | 10-12 | Other Question",
                   "Empty Field2 | 13-28 | Empty Field"}),
            Rows())
      << "the list is reloaded: the age is no longer a variable";
  ExpectGeneratedSectionsRebuilt();
  // The generated column section follows the move of Milk's frequency column.
  EXPECT_TRUE(Has(Diff(), "[MARKED/UNMARKED COLUMNS] Marked Column1: 10 -> 8")) << "Milk's frequency moved";
  EXPECT_NE(std::string::npos, editor->Caption().find("(Modified)"));
}

TEST_F(VariableDialogsWindowTest, SettingsAgeLoadsTheAgeAndPutsItBackWithItsRanges) {
  TformOPAge& age = *editor->formOPAge;
  // OK without a change: nothing is put in place.
  TForm::QueueModalHook([&](TForm&) {
    // Definition=Specified shows as years in column 8.
    EXPECT_TRUE(age.rbYears->Checked());
    EXPECT_EQ("8", age.ebYearsColumn->Text());
    age.pbOk->Click();
  });
  editor->Age1->Click();
  ExpectUnchanged();

  // Ranges need one column, so column 9 is freed; No keeps it as a new Empty Field3.
  ExpectBoxes(services, {GiveBack(9, 9, orvAnswer::No)});
  TForm::QueueModalHook([&](TForm&) {
    age.rbFormat->click();
    age.pbAdd->Click();
    age.pbAdd->Click();
    age.pbOk->Click();
  });
  // One range hook for each Add, queued in click order: group 0, then group 2.
  for (const char* group : {"0", "2"}) {
    TForm::QueueModalHook([group](TForm& shown) {
      auto* range = dynamic_cast<TformFormattedAge*>(&shown);
      ASSERT_NE(nullptr, range);
      Type(range->ebText, group[0] == '0' ? "Under 60" : "60 or over");
      Type(range->ebGroup, group);
      range->pbOK->Click();
    });
  }
  editor->Age1->Click();
  // Codes 0 and 1 are numbered by row, while the groups 0 and 2 are those typed.
  EXPECT_EQ((Lines{"Description=Age", "Definition=Formatted", "Start Column=8", "Length=1", "Number of Age Formats=2",
                   "Code1=0", "Text1=Under 60", "Age Group1=0", "Code2=1", "Text2=60 or over", "Age Group2=2"}),
            SectionLines(Dictionary(), "Age"));
  const Lines rows = Rows();
  EXPECT_TRUE(Has(rows, "Age | 8 | Age"));
  EXPECT_TRUE(Has(rows, "Empty Field3 | 9 | Empty Field"));
  ExpectGeneratedSectionsRebuilt();
}

TEST_F(VariableDialogsWindowTest, NewDatesAreAddedAndAnUnchangedDateStaysInPlace) {
  const TDateParts today{2011, 3, 9};
  // The previous clock is kept so it can be put back once the dates are added.
  const opClock previous = opSetClock([today] { return today; });
  TformOPDate& date = *editor->formOPDate;
  New(&TformAddField::rbBirthDate);
  TForm::QueueModalHook([&](TForm& shown) {
    ASSERT_EQ(&date, &shown);
    EXPECT_EQ("Birth Date", date.Caption());
    // Item 5 is written as format Y with four columns, 15-18.
    date.comboFormat->SetItemIndex(5);
    Type(date.ebStartColumn, "15");
    date.pbOK->Click();
  });
  editor->pbAddVar->Click();
  New(&TformAddField::rbToday);
  TForm::QueueModalHook([&](TForm&) {
    EXPECT_EQ(2011, date.DateTimePicker1->Year());
    // Item 4 is written as YM, six columns 19-24, with the clock's month as its default, 201103.
    date.comboFormat->SetItemIndex(4);
    Type(date.ebStartColumn, "19");
    date.pbOK->Click();
  });
  editor->pbAddVar->Click();
  opSetClock(previous);
  EXPECT_EQ((Lines{"Description=Birth Date", "Date Format=Y", "Start Column=15", "Length=4"}),
            SectionLines(Dictionary(), "Birth Date"));
  EXPECT_EQ((Lines{"Description=Today's Date", "Date Format=YM", "Start Column=19", "Length=6", "Default=201103"}),
            SectionLines(Dictionary(), "Today's Date"));
  EXPECT_EQ("Specified", std::string(Dictionary().GetSection("Age")->GetString("Definition", "")))
      << "an age asked in years stays";
  const Lines rows = Rows();
  EXPECT_TRUE(Has(rows, "Birth Date | 15-18 | Birth Date"));
  EXPECT_TRUE(Has(rows, "Today's Date | 19-24 | Today's Date"));
  ExpectGeneratedSectionsRebuilt();

  // OK on an unchanged date writes nothing: the section keeps its place.
  const std::string before = Snapshot(Dictionary());
  TForm::QueueModalHook([&](TForm&) { date.pbOK->Click(); });
  Edit("Birth Date");
  EXPECT_EQ(before, Snapshot(Dictionary()));
}

// Two dates are written straight into the dictionary so that the dialog refuses them on Edit.
TEST_F(VariableDialogsWindowTest, ADateTheDialogCannotShowIsReportedAndNotOpened) {
  // Today's Date gets no Default line, and the Edit reports an invalid default date.
  ZdIniSection* today = Dictionary().AddSection("Today's Date");
  today->SetString("Description", "Today's Date");
  today->SetString("Date Format", "YM");
  today->SetInt("Start Column", 15);
  today->SetInt("Length", 6);
  ZdIniSection* birth = Dictionary().AddSection("Birth Date");
  birth->SetString("Description", "Birth Date");
  birth->SetString("Date Format", "MMDD");
  birth->SetInt("Start Column", 21);
  birth->SetInt("Length", 4);
  // The list is reloaded so the added dates have rows to select.
  editor->LoadVarList();
  const std::string before = Snapshot(Dictionary());
  bool shown = false;
  // The hook is never used: neither date opens its dialog, so it stays pending and is cleared
  // before the checks on messages.
  TForm::QueueModalHook([&](TForm&) { shown = true; });
  Edit("Today's Date");
  Edit("Birth Date");
  EXPECT_FALSE(shown);
  EXPECT_EQ(1u, TForm::PendingModalHooks());
  TForm::ClearModalHooks();
  ASSERT_EQ(2u, services.messages.size());
  EXPECT_EQ("Invalid default date in Today's Date field", services.messages[0].caption);
  EXPECT_NE(std::string::npos, services.messages[0].text.find("EditVariable of TORVMain"));
  EXPECT_EQ("Invalid date format in QDD File", services.messages[1].caption);
  EXPECT_EQ(before, Snapshot(Dictionary())) << "the scratch copy is dropped";
}

TEST_F(VariableDialogsWindowTest, SexSwitchedOffSetByDefaultAndAddedAgain) {
  TformSex& sex = *editor->formSex;
  // No keeps column 7 in the record.
  ExpectBoxes(services, {GiveBack(7, 7, orvAnswer::No)});
  TForm::QueueModalHook([&](TForm&) {
    EXPECT_FALSE(sex.ebColumn->isEnabled());
    sex.rbNotAsked->click();
    sex.pbOK->Click();
  });
  Edit("Sex");
  EXPECT_EQ((Lines{"Is Question=false", "Default=0"}), SectionLines(Dictionary(), "Sex"));
  EXPECT_FALSE(Has(Rows(), "Sex | 7 | Sex"));

  // Settings > Sex with two sex groups: Both is not offered.
  TForm::QueueModalHook([&](TForm& shown) {
    auto* defSex = dynamic_cast<TformDefSex*>(&shown);
    ASSERT_NE(nullptr, defSex);
    EXPECT_FALSE(defSex->rbBothSexesDefault->isEnabled());
    // The stored Default=0 shows as Male.
    EXPECT_TRUE(defSex->rbMaleDefault->Checked());
    defSex->rbFemaleDefault->click();
    defSex->pbOK->Click();
  });
  editor->menuSex->Click();
  EXPECT_EQ((Lines{"Is Question=false", "Default=1"}), SectionLines(Dictionary(), "Sex"));

  // New offers Sex again; the column is free once more.
  New(&TformAddField::rbSex);
  TForm::QueueModalHook([&](TForm&) {
    EXPECT_TRUE(sex.ebColumn->isEnabled());
    EXPECT_TRUE(sex.rbFemaleDefault->Checked());
    // Column 7, kept in the record when the sex was switched off, is taken again.
    Type(sex.ebColumn, "7");
    sex.pbOK->Click();
  });
  editor->pbAddVar->Click();
  // The kept question flag and default stay first, and the new lines follow.
  EXPECT_EQ((Lines{"Is Question=true", "Default=1", "Description=Sex", "Page=0", "Male Code=0", "Female Code=1",
                   "Start Column=7"}),
            SectionLines(Dictionary(), "Sex"));
  EXPECT_TRUE(Has(Rows(), "Sex | 7 | Sex"));
  ExpectGeneratedSectionsRebuilt();
}

TEST_F(VariableDialogsWindowTest, RespondentIdAndOtherQuestions) {
  TForm::QueueModalHook([&](TForm&) {
    // Length 6 takes columns 5-6, which absorbs Empty Field1 without a box.
    Retype(editor->formRespondent->ebLength, "6");
    editor->formRespondent->pbOK->Click();
  });
  Edit("Respondent ID");
  EXPECT_TRUE(Has(Rows(), "Respondent ID | 1-6 | Respondent ID"));
  EXPECT_FALSE(Has(Rows(), "Empty Field1 | 5-6 | Empty Field"));

  TformOtherQuest& other = *editor->formOtherQuest;
  // Clinic shrinks from 12-14 to 12-13; Yes deletes column 14.
  ExpectBoxes(services, {GiveBack(14, 14, orvAnswer::Yes)});
  TForm::QueueModalHook([&](TForm&) {
    Retype(other.ebLength, "2");
    // Item 2 is written as Missing Format=Blank.
    other.rgMissing->SetItemIndex(2);
    other.pbOK->Click();
  });
  Edit("Clinic");
  EXPECT_TRUE(Has(Rows(), "Clinic | 12-13 | Other Question"));
  EXPECT_EQ("Blank", std::string(Dictionary().GetSection("Other Question1")->GetString("Missing Format", "")));

  New(&TformAddField::rbOther);
  TForm::QueueModalHook([&](TForm&) {
    Type(other.ebName, "Ward");
    // Column 14 is free again after the delete.
    Type(other.ebColumn, "14");
    Type(other.ebLength, "2");
    other.pbOK->Click();
  });
  editor->pbAddVar->Click();
  EXPECT_TRUE(Has(Rows(), "Ward | 14-15 | Other Question"));
  EXPECT_EQ(2, Dictionary().GetSection("Questionnaire")->GetInt("Number of Other Questions", 0));
  ExpectGeneratedSectionsRebuilt();
}

// The example study: age in coded ranges by decade, the default sex, the clinic question and a birth date,
// edited through the editor, saved and read by the analysis.
TEST(ExampleStudyVariablesTest, EditedVariablesAreReadByTheAnalysis) {
  ZdLibraryStartup();
  testsupport::ScopedConfigHome config;
  testsupport::TempDir dir;
  orvScriptedWindowServices services;
  testsupport::FailTestsOn(services);
  orvWindowServicesScope scope(services);
  testsupport::CopyExample(dir.path(), {"example.qdd", "foods.csv", "example.dat"});
  const std::string qdd = dir.file("example.qdd");
  TORVMain editor(nullptr);
  ASSERT_TRUE(editor.OpenDD(nullptr, qdd.c_str(), dir.file("foods.csv").c_str()));
  const int16_t ageGroups = editor.Context().GetDatabaseCounts().ageGroups;
  // The example's foods database has two age groups, so the range codes below use groups 0 and 1.
  ASSERT_EQ(2, ageGroups);
  auto select = [&](const char* caption) {
    editor.listVariables->SetSelected(nullptr);
    for (int i = 0; i < editor.listVariables->Count(); ++i)
      if (editor.listVariables->Item(i)->Caption() == caption)
        editor.listVariables->Item(i)->SetSelected(true);
  };

  // Age: the first digit of the two-digit age becomes the code of a decade; the second column stays in the
  // record as an Empty Field, so the data file keeps its layout.
  services.ExpectMessage("Adjust column positions?",
                         "You are no longer using column 7.\n\nShould the column be deleted from the record and all "
                         "subsequent variable locations adjusted?\n\nYES:  delete column (adjust columns specified in "
                         "other variables)\nNO:    keep column in record, designated in an \"Empty Field\"",
                         orvButtons::YesNoCancel, orvAnswer::No);
  // The message primed above answers No, keeping the age's column 7 as an Empty Field.
  TformOPAge& age = *editor.formOPAge;
  TForm::QueueModalHook([&](TForm&) {
    age.rbFormat->click();
    // Ten Adds give codes 0-9, one per decade, taken from the first digit of the age.
    for (int decade = 0; decade < 10; ++decade)
      age.pbAdd->Click();
    age.pbOk->Click();
  });
  for (int decade = 0; decade < 10; ++decade) {
    // Decades 0-4 map to group 0 and decades 5-9 to group 1.
    TForm::QueueModalHook([decade](TForm& shown) {
      auto& range = dynamic_cast<TformFormattedAge&>(shown);
      Type(range.ebText, (std::to_string(decade * 10) + "-" + std::to_string(decade * 10 + 9)).c_str());
      Type(range.ebGroup, decade < 5 ? "0" : "1");
      range.pbOK->Click();
    });
  }
  select("Age");
  editor.pbEditVar->Click();

  // Sex: women's values when the answer is missing.
  TForm::QueueModalHook([&](TForm&) {
    editor.formSex->rbFemaleDefault->click();
    editor.formSex->pbOK->Click();
  });
  select("Sex");
  editor.pbEditVar->Click();

  // Clinic: blank-filled counts as missing, and it is not written to the results.
  TForm::QueueModalHook([&](TForm&) {
    editor.formOtherQuest->rgMissing->SetItemIndex(2);
    editor.formOtherQuest->cbOutput->SetChecked(false);
    editor.formOtherQuest->pbOK->Click();
  });
  select("Clinic");
  editor.pbEditVar->Click();

  // A birth date after the record's end.
  TForm::QueueModalHook([&](TForm& shown) {
    auto& add = dynamic_cast<TformAddField&>(shown);
    add.rbBirthDate->SetChecked(true);
    add.pbOk->Click();
  });
  TForm::QueueModalHook([&](TForm&) {
    editor.formOPDate->comboFormat->SetItemIndex(5);
    Type(editor.formOPDate->ebStartColumn, "58");
    editor.formOPDate->pbOK->Click();
  });
  editor.pbAddVar->Click();
  // Every queued hook was used by the Edits and the New.
  EXPECT_EQ(0u, TForm::PendingModalHooks());

  editor.menuSave->Click();
  EXPECT_TRUE(services.VerifyExpectedShown());
  ZdIniFile saved(qdd.c_str(), true, false, 0x301);
  // The birth date in columns 58-61 extends the record to 61 columns.
  EXPECT_EQ(61, saved.GetSection("Line Format")->GetInt("Length", 0));
  EXPECT_EQ("Blank", std::string(saved.GetSection("Other Question1")->GetString("Missing Format", "")));

  TDictionary analysed(ZdFileName(qdd.c_str()), dir.file("foods.csv").c_str());
  // The first record: respondent 1001, sex coded 1 (male), age 34, clinic "01"; born 1970.
  const std::string first = testsupport::ReadFile(dir.file("example.dat")).substr(0, 57);
  TDataLine record(analysed.GetLineFormat());
  const std::string line = first + "1970";
  record = line.c_str();
  ZdString text;
  // Age 34 is stored as the code 3 in column 6, which reads "30-39" in group 0 because 3 is below
  // 5.
  analysed.GetAgeText(text, record);
  EXPECT_EQ("30-39", std::string(text));
  EXPECT_EQ(0, analysed.GetAgeGroup(record));
  // Column 6 set to 7 gives code 7, a decade in group 1.
  record = (first.substr(0, 5) + "7" + first.substr(6) + "1970").c_str();
  EXPECT_EQ(1, analysed.GetAgeGroup(record)) << "a respondent in the seventies";
  // Column 5 set to M, the missing code; the default sex, female, gives 1.
  record = (first.substr(0, 4) + "M" + first.substr(5) + "1970").c_str();
  EXPECT_EQ(1, analysed.GetSex(record)) << "a missing sex takes the default";
  ASSERT_EQ(1, analysed.GetNumOtherQuests());
  EXPECT_FALSE(analysed.GetOtherQuestion(0).IsOutput()) << "Clinic is no longer written to the results";
  // Clears any hooks that are still pending.
  TForm::ClearModalHooks();
}

}  // namespace
