// The variable commands without a window: what the New dialog offers, the New and Edit dispatch with the
// scratch copy around the dialogs, and removing variables with the columns they leave, checked against
// golden dictionaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "EditorTestSupport.h"
#include "SectionDiff.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "opUtil.h"
#include "opVariableCommands.h"
#include "opVerify.h"
#include "orvWindowServices.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Lines = std::vector<std::string>;

const char kFoods[] =
    "Food ID,Name,Age Group,Sex,Size,Energy\n"
    "1,Milk,0,0,0,1\n1,Milk,0,1,0,1\n1,Milk,1,0,0,1\n1,Milk,1,1,0,1\n2,Tea,0,0,0,1\n";

// Builds the path from SourceRoot rather than the current directory, so the golden files under
// tests/editor/golden are found wherever the test runs.
std::string Golden(const char* name) {
  return (fs::path(testsupport::SourceRoot()) / "tests" / "editor" / "golden" / name).string();
}

// A box expected, shown as "[caption] text".
struct Box {
  std::string caption;
  std::string text;
};

// Shown boxes are turned into the same "[caption] text" lines as the expected ones, so a whole
// list of boxes can be compared with one EXPECT_EQ.
Lines Described(const std::vector<orvShownMessage>& shown) { return editortest::BoxLines(shown); }

// Keeps the order of the boxes, so a test that expects two boxes also checks which came first.
Lines Described(const std::vector<Box>& boxes) {
  Lines lines;
  for (const Box& b : boxes)
    lines.push_back("[" + b.caption + "] " + b.text);
  return lines;
}

// The editor's model on a copy of a dictionary, with a foods database beside it.
class VariableCommands : public editortest::EditorModelTest {
protected:
  // Every test here starts with kFoods as the foods database: Milk has one row for each of the
  // four pairs of Age Group and Sex values 0 and 1, and Tea has one row.
  VariableCommands() : EditorModelTest(kFoods) {}

  // The golden text is read and handed to OpenText, so the model works on what OpenText makes of
  // it and the golden file itself is not edited.
  void OpenGolden(const char* name) { OpenText(ReadFile(Golden(name))); }

  // Resolves each description to its list row through Row, keeping the given order; the remove
  // tests rely on this, since whether Respondent ID was asked about is judged from the first row.
  std::vector<TVarRow> Rows(const std::vector<const char*>& descriptions) {
    std::vector<TVarRow> rows;
    for (const char* d : descriptions)
      rows.push_back(Row(d));
    return rows;
  }
  // Reads the captions of the rows the context holds now, so a test can see whether the list was
  // reloaded after a command.
  Lines Captions() const {
    Lines captions;
    for (const TVarRow& row : context_.GetRows())
      captions.push_back(row.caption.GetCString());
    return captions;
  }
  // The dictionary against a golden file: no difference expected.
  Lines DiffAgainst(const char* golden) {
    // An empty result means the model's dictionary matches the golden file section by section; the
    // flags are the same ones used to open every dictionary in this test.
    ZdIniFile expected(Golden(golden).c_str(), true, false, 0x301);
    return DiffSections(expected, qdd());
  }
  // The dictionary against the text it was opened from.
  Lines DiffAgainstFile() {
    // qddPath_ is left as it was until Save (see the New test), so an empty diff here means the
    // command left the model as it was opened.
    ZdIniFile opened(qddPath_.c_str(), true, false, 0x301);
    return DiffSections(opened, qdd());
  }
};

// ------------------------------------------------------------------------------------------------- New

TEST_F(VariableCommands, TheNewDialogOffersTheKindsTheDictionaryCanStillTake) {
  // Each case appends its sections to this base, which holds only the questionnaire header, the
  // line format and Respondent ID.
  const std::string base =
      "[Questionnaire]\nNumber of Food Questions=0\nNext Unique ID=1\n[Line Format]\nLength=10\n"
      "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=4\n";
  struct Case {
    const char* label;
    std::string sections;
    TAddFieldChoices expected;  // sex, age, birth date, today
  } const cases[] = {
      {"nothing yet: no age without an [Age]", "", {true, false, true, true}},
      {"an asked sex", "[Sex]\nDescription=Sex\nIs Question=true\nStart Column=5\n", {false, false, true, true}},
      {"an asked sex without the key", "[Sex]\nDescription=Sex\nStart Column=5\n", {false, false, true, true}},
      {"a removed sex", "[Sex]\nDescription=Sex\nIs Question=false\nDefault=1\n", {true, false, true, true}},
      {"a default sex from the Settings", "[Sex]\nDescription=Sex\nDefault=1\n", {true, false, true, true}},
      {"an age not asked", "[Age]\nDescription=Age\nDefinition=None\nIs Question=false\n", {true, true, true, true}},
      {"an asked age", "[Age]\nDescription=Age\nDefinition=Specified\nStart Column=5\nLength=2\n",
       {true, false, true, true}},
      {"both dates", "[Birth Date]\nDescription=Birth Date\nStart Column=5\nLength=6\n"
                     "[Today's Date]\nDescription=Today's Date\nStart Column=11\nLength=6\n",
       {true, false, false, false}},
  };
  // Each case writes its own file in a fresh TempDir and reads it straight into a ZdIniFile, so
  // the choices come from that text alone and not from the fixture's model.
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    WriteFile(dir.file("c.qdd"), base + c.sections);
    ZdIniFile qdd(dir.file("c.qdd").c_str(), true, false, 0x301);
    const TAddFieldChoices got = opAddFieldChoices(qdd);
    EXPECT_EQ(c.expected.sex, got.sex) << c.label;
    EXPECT_EQ(c.expected.age, got.age) << c.label;
    EXPECT_EQ(c.expected.birthDate, got.birthDate) << c.label;
    EXPECT_EQ(c.expected.today, got.today) << c.label;
  }
}

// Both dispatch tables are checked row by row: every New kind against its dialog, and every edit
// type code against the dialog it opens and the condition under which its result is kept.
TEST_F(VariableCommands, NewAndEditSendEachKindToItsDialog) {
  using D = opVariableDialog;
  using C = opEditCondition;
  const struct {
    opAddKind kind;
    D dialog;
    const char* date;
    bool hides;
  } news[] = {{opAddKind::Food, D::FoodQuest, nullptr, true},  {opAddKind::Sex, D::Sex, nullptr, true},
              {opAddKind::Age, D::Age, nullptr, true},          {opAddKind::BirthDate, D::Date, "Birth Date", true},
              {opAddKind::Today, D::Date, "Today's Date", true}, {opAddKind::Supplements, D::Supplement, nullptr, false},
              {opAddKind::Other, D::OtherQuest, nullptr, true}};
  // The two date kinds share the Date dialog and differ only in the section description they pass;
  // Supplements is the only kind that leaves the New dialog showing.
  for (const auto& n : news) {
    const opNewDispatch& row = opGetNewDispatch(n.kind);
    EXPECT_EQ(n.dialog, row.dialog) << static_cast<int>(n.kind);
    EXPECT_STREQ(n.date ? n.date : "", row.dateDescription ? row.dateDescription : "");
    EXPECT_EQ(n.hides, row.hidesNewDialog) << static_cast<int>(n.kind);
  }
  // opAddKind::None has no row, and asking for it raises an error instead of returning one.
  EXPECT_EQ("need to add something for this question type", ErrorOf([] { opGetNewDispatch(opAddKind::None); }));

  const struct {
    bool deleteFirst;
    D dialog;
    int16_t mode;
    const char* date;
    C condition;
  } edits[] = {{true, D::FoodQuest, 0, nullptr, C::OkAndFiled},   {true, D::FoodQuest, 4, nullptr, C::OkAndFiled},
               {true, D::FoodQuest, 2, nullptr, C::OkAndFiled},   {true, D::FoodQuest, 1, nullptr, C::OkAndFiled},
               {true, D::FoodQuest, 3, nullptr, C::OkAndFiled},   {false, D::Supplement, 0, nullptr, C::OkAndFiled},
               {true, D::Supplement, 0, nullptr, C::OkAndFiled},  {true, D::Age, 0, nullptr, C::OkAndChanged},
               {false, D::Sex, 0, nullptr, C::OkAndChanged},      {true, D::Respondent, 0, nullptr, C::OkAndChanged},
               {false, D::Date, 0, "Today's Date", C::OkAndResult}, {false, D::Date, 0, "Birth Date", C::OkAndResult},
               {true, D::OtherQuest, 0, nullptr, C::OkAndChanged}, {false, D::None, 0, nullptr, C::Never}};
  // The table is indexed by type code, and variableType must equal the index, so row order is the
  // code; the food question codes 0 to 4 open the same dialog with modes 0, 4, 2, 1 and 3.
  for (int16_t type = 0; type <= 13; ++type) {
    const opEditDispatch& row = opGetEditDispatch(type);
    const auto& e = edits[type];
    EXPECT_EQ(type, row.variableType);
    EXPECT_EQ(e.deleteFirst, row.deleteFirst) << type;
    EXPECT_EQ(e.dialog, row.dialog) << type;
    EXPECT_EQ(e.mode, row.mode) << type;
    EXPECT_STREQ(e.date ? e.date : "", row.dateDescription ? row.dateDescription : "") << type;
    EXPECT_EQ(e.condition, row.condition) << type;
  }
  // -1 and 14 are the codes just outside 0..13; code 13 has a row, but its dialog is None and its
  // condition is Never.
  for (int32_t type : {-1, 14})
    EXPECT_EQ("Invalid call to EditVariable()", ErrorOf([type] { opGetEditDispatch(type); })) << type;
}

TEST_F(VariableCommands, NewPutsTheScratchCopyInPlaceOnlyWhenTheDialogEndsWithOk) {
  OpenGolden("layout.qdd");
  const std::string before = ReadFile(qddPath_);
  // The dialog adds an other question to the scratch copy it is given.
  std::vector<opDialogCall> calls;
  bool ok = false;
  // Stands in for the dialog: it files an Other Question4 at columns 14-15 into the scratch copy
  // it gets and claims that space, then ends with OK or Cancel depending on ok.
  const opDialogRunner run = [&](const opDialogCall& call) {
    calls.push_back(call);
    ZdIniSection question("Other Question4");
    question.SetString("Description", "Diet");
    question.SetInt("Start Column", 14);
    question.SetInt("Length", 2);
    question.SetString("Missing Format", "None");
    AddSectionToFile(&question, call.scratch);
    // Claiming 14-15 shrinks Empty Field1, which starts at 14 with length 3, to start 16 and
    // length 1 (14+2=16, 3-2=1).
    UseNewSpace(14, 2, call.scratch);
    opDialogEnd end;
    end.ok = ok;
    return end;
  };
  // With Cancel, the dialog is still run once, but on a copy different from the dictionary, so the
  // model matches the opened file and is not marked modified.
  EXPECT_FALSE(opCreateField(context_, opAddKind::Other, run));
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(opVariableDialog::OtherQuest, calls[0].dialog);
  EXPECT_TRUE(calls[0].isNew);
  EXPECT_EQ(nullptr, calls[0].section);
  EXPECT_NE(context_.GetDictionary(), calls[0].scratch);
  EXPECT_EQ(Lines{}, DiffAgainstFile());
  EXPECT_FALSE(context_.IsModified());

  ok = true;
  // The missing-data range 5-16 is split around the new columns into 5-13 and 16-16, and the old
  // 20-30 moves to Range3.
  EXPECT_TRUE(opCreateField(context_, opAddKind::Other, run));
  // In place, with the generated sections rebuilt: the new question's columns are not checked.
  EXPECT_EQ((Lines{"[Questionnaire] Number of Other Questions: 3 -> 4", "[Empty Field1] Start Column: 14 -> 16",
                   "[Empty Field1] Length: 3 -> 1", "[COLUMNS TO CHECK FOR MISSING DATA] Range1: 5-16 -> 5-13",
                   "[COLUMNS TO CHECK FOR MISSING DATA] Range2: 20-30 -> 16-16",
                   "[COLUMNS TO CHECK FOR MISSING DATA] added Range3=20-30",
                   "[COLUMNS TO CHECK FOR MISSING DATA] Number of Ranges: 2 -> 3", "added [Other Question4]"}),
            DiffAgainstFile());
  EXPECT_TRUE(context_.IsModified());
  EXPECT_EQ(before, ReadFile(qddPath_));  // nothing is written before Save
  EXPECT_EQ(Lines{}, Described(services_.messages));
}

// Every case opens the layout afresh, and the outcome follows the condition its type has in the
// edit table: the other question (12) and sex (8) are OkAndChanged, and the food question (0) is
// OkAndFiled.
TEST_F(VariableCommands, EditRunsTheRowsDialogOnAScratchCopyWithTheSectionTakenOut) {
  struct Case {
    const char* label;
    const char* description;
    int32_t type;
    opDialogEnd end;
    bool takenOut;  // the section is no longer in the scratch copy the dialog gets
    bool applied;
  } const cases[] = {
      {"other question: OK without a change keeps nothing", "Clinic", 12, {true, false, false}, true, false},
      {"other question: Cancel", "Clinic", 12, {false, true, false}, true, false},
      {"sex: OK with a change", "Sex", 8, {true, true, false}, false, true},
      {"food question: OK", "Milk", 0, {true, false, false}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OpenGolden("layout.qdd");
    opDialogCall seen;
    bool inScratch = true;
    const bool applied = opEditVariable(context_, c.description, c.type, [&](const opDialogCall& call) {
      seen = call;
      // Recorded before the rename, so it tells whether the dialog got the section still inside
      // the scratch copy.
      inScratch = call.scratch->FindFirstSection("Description", c.description) != nullptr;
      // The dialog renames its variable, filing the section back when it was taken out.
      call.section->SetString("Description", "Changed");
      if (inScratch)
        call.scratch->FindFirstSection("Description", c.description)->SetString("Description", "Changed");
      else
        AddSectionToFile(call.section, call.scratch);
      return c.end;
    });
    EXPECT_EQ(c.applied, applied);
    EXPECT_FALSE(seen.isNew);
    ASSERT_NE(nullptr, seen.section);
    EXPECT_EQ(!c.takenOut, inScratch);
    const Lines captions = Captions();
    EXPECT_EQ(c.applied, std::find(captions.begin(), captions.end(), "Changed") != captions.end());
    EXPECT_EQ(c.applied, context_.IsModified());
    // An edit that is not applied must leave the model exactly as the file was opened.
    if (!c.applied) {
      EXPECT_EQ(Lines{}, DiffAgainstFile());
    }
  }
  EXPECT_EQ(Lines{}, Described(services_.messages));
}

// None of these three calls reaches the runner: no selection gives a notice, an Empty Field (13)
// gives a help box, and an out-of-range code throws.
TEST_F(VariableCommands, EditWithoutADialogToOpen) {
  OpenGolden("layout.qdd");
  int runs = 0;
  const opDialogRunner run = [&](const opDialogCall&) {
    ++runs;
    return opDialogEnd{true, true, true};
  };
  EXPECT_FALSE(opEditVariable(context_, nullptr, 12, run));
  EXPECT_FALSE(opEditVariable(context_, "Empty Field1", 13, run));
  EXPECT_EQ(0, runs);
  ASSERT_EQ(2u, services_.messages.size());
  EXPECT_EQ("[Notice] Please select an item to edit.", Described(services_.messages)[0]);
  EXPECT_EQ("Notice:  Empty Fields can not be edited", services_.messages[1].caption);
  // The help text must start with this sentence, and the insert-columns paragraph must appear
  // somewhere inside it.
  EXPECT_EQ(0u, services_.messages[1].text.find("Empty Fields are used in Quenda to allow you to set aside space"));
  EXPECT_NE(std::string::npos, services_.messages[1].text.find(
                                   "INSERT COLUMNS - To increase the number of columns used in the Empty Field.  "
                                   "Inserting columns will \"bump up\" the column positions in subsequent "
                                   "variables.\n\n"));
  // A code outside the table: the error carries the command's line.
  try {
    opEditVariable(context_, "Clinic", 14, run);
    ADD_FAILURE() << "no error";
  } catch (ZdException& e) {
    EXPECT_STREQ("Invalid call to EditVariable()", e.GetErrorMessage());
    // The call path names the command, so the error can be traced to where it was raised.
    EXPECT_NE(std::string::npos, std::string(e.GetCallpath()).find("EditVariable of TORVMain"));
  }
  EXPECT_EQ(0, runs);
  EXPECT_EQ(Lines{}, DiffAgainstFile());
}

// ---------------------------------------------------------------------------------------------- Remove

std::string ColumnQuestion(const std::string& inUse, const std::string& free) {
  std::string text;
  if (!inUse.empty())
    text += "Columns in use by other variables that will not be deleted: " + inUse + "\n\n";
  return text + "Columns not being used by other variables:  " + free + "\n\n" +
         "Do you want to adjust the positions of subsequent variables?\n" +
         "            Yes - adjust column positions for subsequent variables\n" +
         "             No - assign the unused columns to an empty field.\n" +
         "         Cancel - remove nothing.";
}

const char kRespondentText[] =
    "Respondent ID is a required field and can not be deleted.  You may edit the field to change its field length.  "
    "You may use 'Move Variables...' to change its location.  Refer to the online help system for more "
    "information.";

// Each case removes rows from a fresh layout, answers the single column question, and compares the
// result to a golden dictionary; the answer decides between shifting later variables (Yes) and
// turning the freed columns into an Empty Field (No).
TEST_F(VariableCommands, RemovingFreesOrClosesTheColumnsNoOtherVariableUses) {
  const char kAdjust[] = "Adjust column positions?";
  const struct Case {
    std::vector<const char*> rows;
    orvAnswer answer;
    std::vector<Box> boxes;
    const char* golden;
  } cases[] = {
      {{"Clinic"}, orvAnswer::Yes, {{kAdjust, ColumnQuestion("", "17-19")}}, "layout-remove-clinic-yes.qdd"},
      {{"Clinic"}, orvAnswer::No, {{kAdjust, ColumnQuestion("", "17-19")}}, "layout-remove-clinic-no.qdd"},
      // Column 22 of Notes is Bread's yes/no column: 23-24 close first, then 20-21.
      {{"Notes"}, orvAnswer::Yes, {{kAdjust, ColumnQuestion("22", "20-21,23-24")}}, "layout-remove-notes-yes.qdd"},
      {{"Notes"}, orvAnswer::No, {{kAdjust, ColumnQuestion("22", "20-21,23-24")}}, "layout-remove-notes-no.qdd"},
      {{"Bread"}, orvAnswer::Yes, {{kAdjust, ColumnQuestion("22", "25-26")}}, "layout-remove-bread-yes.qdd"},
      {{"Empty Field1"}, orvAnswer::Yes, {{kAdjust, ColumnQuestion("", "14-16")}}, "layout-remove-empty-yes.qdd"},
      // An Empty Field removed and its columns kept: an Empty Field as before.
      {{"Empty Field1"}, orvAnswer::No, {{kAdjust, ColumnQuestion("", "14-16")}}, "layout.qdd"},
      {{"Milk", "Tea"}, orvAnswer::No, {{kAdjust, ColumnQuestion("", "8-13")}}, "layout-remove-milk-tea-no.qdd"},
      {{"Respondent ID", "Tea"},
       orvAnswer::No,
       {{kAdjust, ColumnQuestion("", "11-13")}, {"Error:  Respondent ID can not be removed.", kRespondentText}},
       "layout-remove-tea-no.qdd"},
  };
  for (const Case& c : cases) {
    // Several cases share a golden file name, so the last removed row is added to tell them apart
    // in failures.
    SCOPED_TRACE(c.golden + std::string(" ") + c.rows.back());
    OpenGolden("layout.qdd");
    // One answer is queued per case, enough for the single column question each case expects.
    services_.answers = {c.answer};
    const opRemoveOutcome outcome = opRemoveVariables(context_, Rows(c.rows));
    EXPECT_EQ(Described(c.boxes), Described(services_.messages));
    EXPECT_EQ(Lines{}, DiffAgainst(c.golden));
    EXPECT_FALSE(outcome.refused);
    EXPECT_EQ(c.rows.front() == std::string("Respondent ID"), outcome.respondentAsked);
    // The list is reloaded from the changed dictionary.
    const Lines captions = Captions();
    for (const std::string removed : c.rows) {
      // Respondent ID stays; an Empty Field whose columns are kept comes back as a new one.
      const bool stays = removed == "Respondent ID" || (removed == "Empty Field1" && c.answer == orvAnswer::No);
      EXPECT_EQ(stays, std::find(captions.begin(), captions.end(), removed) != captions.end()) << removed;
    }
    EXPECT_TRUE(context_.IsModified());
  }
}

// The selections cover one row, two rows, and Respondent ID with another row; in each, Cancel at
// the first box is expected to stop everything.
TEST_F(VariableCommands, CancelAtTheColumnQuestionLeavesTheDictionaryAsItWas) {
  const std::vector<std::vector<const char*>> selections = {{"Clinic"}, {"Milk", "Tea"}, {"Respondent ID", "Notes"}};
  for (const auto& rows : selections) {
    SCOPED_TRACE(rows.back());
    OpenGolden("layout.qdd");
    services_.messages.clear();
    services_.answers = {orvAnswer::Cancel};
    const Lines captionsBefore = Captions();
    const opRemoveOutcome outcome = opRemoveVariables(context_, Rows(rows));
    // The column question only: no notice about Respondent ID, which nothing was removed beside.
    ASSERT_EQ(1u, services_.messages.size());
    EXPECT_EQ("Adjust column positions?", services_.messages[0].caption);
    EXPECT_EQ(orvButtons::YesNoCancel, services_.messages[0].buttons);
    EXPECT_TRUE(outcome.canceled);
    EXPECT_EQ(0, outcome.removed);
    EXPECT_EQ(Lines{}, DiffAgainstFile());
    EXPECT_EQ(captionsBefore, Captions());
    EXPECT_FALSE(context_.IsModified());
  }
}

TEST_F(VariableCommands, RemovingOnlyRespondentIdChangesNothing) {
  OpenGolden("layout.qdd");
  // With Respondent ID as the only row, no columns are freed, so the error box is the only message
  // and nothing is asked.
  const opRemoveOutcome outcome = opRemoveVariables(context_, Rows({"Respondent ID"}));
  EXPECT_EQ(0, outcome.removed);
  EXPECT_TRUE(outcome.respondentAsked);
  EXPECT_EQ((Lines{"[Error:  Respondent ID can not be removed.] " + std::string(kRespondentText)}),
            Described(services_.messages));
  EXPECT_EQ(Lines{}, DiffAgainstFile());
  EXPECT_FALSE(context_.IsModified());
}

TEST_F(VariableCommands, RemovingABirthDateStopsTheAgeCalculatedFromTheDates) {
  OpenText(
      "[Questionnaire]\nNumber of Food Questions=0\nNext Unique ID=1\n[Line Format]\nLength=20\n"
      "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=4\n"
      "[Age]\nDescription=Age\nDefinition=Calculate from Dates\n"
      "[Birth Date]\nDescription=Birth Date\nDate Format=MDY\nStart Column=5\nLength=8\n"
      "[Today's Date]\nDescription=Today's Date\nDate Format=MDY\nStart Column=13\nLength=8\n");
  // Yes shifts later variables: Today's Date moves from column 13 to 5 (13-8) and the line length
  // drops from 20 to 12.
  services_.answers = {orvAnswer::Yes};
  opRemoveVariables(context_, Rows({"Birth Date"}));
  // The age notice comes before the column question, since the age is calculated from the date
  // being removed.
  EXPECT_EQ((Lines{"[Notice:  Age will not be calculated or used in the analysis.] Age is only required in the "
                   "analysis if you are using an age-specific foods database.",
                   "[Adjust column positions?] " + ColumnQuestion("", "5-12")}),
            Described(services_.messages));
  // The age is no longer a variable of the record: it leaves the list, and New offers it again.
  EXPECT_EQ((Lines{"[Age] Definition: Calculate from Dates -> None", "[Age] added Is Question=false"}),
            [&] {
              // rfind with position 0 is a prefix test, so only the diff lines of the [Age]
              // section are kept.
              Lines ageLines;
              for (const std::string& line : DiffAgainstFile())
                if (line.rfind("[Age]", 0) == 0)
                  ageLines.push_back(line);
              return ageLines;
            }());
  EXPECT_EQ((Lines{"Respondent ID", "Today's Date"}), Captions());
  // With Definition None and Is Question false, [Age] matches the "age not asked" case of the
  // choices test, so New offers the age again.
  EXPECT_TRUE(opAddFieldChoices(qdd()).age);
  EXPECT_EQ(nullptr, FindSection(qdd(), "Birth Date"));
  EXPECT_EQ(5, FindSection(qdd(), "Today's Date")->GetInt("Start Column", 0));
  EXPECT_EQ(12, FindSection(qdd(), "Line Format")->GetInt("Length", 0));
  // A date removed while the age is asked leaves the age alone.
  CheckDeleteDate("Today's Date", qdd());
  // Still two messages: CheckDeleteDate on the remaining date adds no box now that the age is no
  // longer calculated.
  EXPECT_EQ(2u, services_.messages.size());
}

// Two food type questions; Beans and the salad list refer to them by number.
const char kFoodTypes[] =
    "[Questionnaire]\nNumber of Food Questions=2\nNumber of Food Type Questions=3\nNumber of Food List Questions=1\n"
    "Next Unique ID=20\n[Line Format]\nLength=20\n"
    "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=4\n"
    "[Food Type Question1]\nDescription=Bean kinds\nFood Type Question ID=5\nYes/No Column=5\n"
    "[Food Type Question2]\nDescription=Oil kinds\nFood Type Question ID=6\nYes/No Column=6\n"
    "[Food Type Question3]\nDescription=Leaf kinds\nFood Type Question ID=7\nYes/No Column=7\n"
    "[Food Question1]\nDescription=Beans\nFood Question ID=8\nFrequency Column=8\nFood Type Question=2\n"
    "[Food Question2]\nDescription=Rice\nFood Question ID=9\nFrequency Column=9\n"
    "[Food List Question1]\nDescription=Salads\nFood List Question ID=10\nStart Column=10\nLength=2\n"
    "Food Type Question1=0\nFood Type Question2=3\n";

// Beans names food type question 2 (Oil kinds), so removing Oil kinds without Beans is refused;
// the whole command is refused, so Rice is not removed either and the dictionary stays as opened.
TEST_F(VariableCommands, AFoodTypeQuestionInUseIsNotRemoved) {
  OpenText(kFoodTypes);
  const opRemoveOutcome refused = opRemoveVariables(context_, Rows({"Rice", "Oil kinds"}));
  EXPECT_TRUE(refused.refused);
  EXPECT_EQ(0, refused.removed);
  EXPECT_EQ((Lines{"[Error:  Food Type Question is in use] Oil kinds is used by these variables and can not be "
                   "removed:\n\n   Beans"}),
            Described(services_.messages));
  EXPECT_EQ(Lines{}, DiffAgainstFile());

  // Removed together with the only variable that uses it, it goes; the later one's users follow its number.
  services_.messages.clear();
  // No keeps later variables in place, so the test checks only the renumbering of the food type
  // questions.
  services_.answers = {orvAnswer::No};
  const opRemoveOutcome removed = opRemoveVariables(context_, Rows({"Oil kinds", "Beans"}));
  EXPECT_FALSE(removed.refused);
  EXPECT_EQ(2, removed.removed);
  // Leaf kinds moves from number 3 to 2, and the salad list's reference to 3 follows it to 2; its
  // reference of 0 is left at 0.
  EXPECT_STREQ("Leaf kinds", FindSection(qdd(), "Food Type Question2")->GetString("Description", ""));
  EXPECT_EQ(2, FindSection(qdd(), "Food List Question1")->GetInt("Food Type Question2", 0));
  EXPECT_EQ(0, FindSection(qdd(), "Food List Question1")->GetInt("Food Type Question1", -1));
  const std::vector<ZdString> users = opFoodTypeUsers(qdd(), 2);
  ASSERT_EQ(1u, users.size());
  EXPECT_STREQ("Salads", users[0].GetCString());
  EXPECT_TRUE(opFoodTypeUsers(qdd(), 1).empty());
}

// 9000 columns from column 5 end at 9004 (5+9000-1), and the question lists them as the single run
// "5-9004" rather than one by one.
TEST_F(VariableCommands, ALongRunOfFreeColumnsIsAskedAboutInCompactForm) {
  OpenText(
      "[Questionnaire]\nNumber of Other Questions=1\nNext Unique ID=1\n[Line Format]\nLength=9004\n"
      "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=4\n"
      "[Other Question1]\nDescription=Diary\nStart Column=5\nLength=9000\n");
  services_.answers = {orvAnswer::No};
  opRemoveVariables(context_, Rows({"Diary"}));
  EXPECT_EQ((Lines{"[Adjust column positions?] " + ColumnQuestion("", "5-9004")}), Described(services_.messages));
  // With No, the freed run becomes Empty Field1 at the same start and length as the removed Diary.
  EXPECT_EQ(5, FindSection(qdd(), "Empty Field1")->GetInt("Start Column", 0));
  EXPECT_EQ(9000, FindSection(qdd(), "Empty Field1")->GetInt("Length", 0));
}

// Compress sorts the columns, drops duplicates and joins runs of consecutive columns: 32 falls
// inside 30-34, and 5,3,4,9 becomes 3-5,9.
TEST_F(VariableCommands, CompressWritesRunsOfSortedDistinctColumns) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"30-34,32", "30-34"}, {"5,3,4,9", "3-5,9"}, {"12-15,20", "12-15,20"}, {"", ""}};
  for (const auto& c : cases) {
    ZdString text(c.in);
    EXPECT_STREQ(c.out, Compress(text).GetCString()) << c.in;
  }
  // opColumnsOf goes the other way, expanding ranges into single columns, which come back sorted.
  EXPECT_EQ((std::vector<int16_t>{3, 4, 5, 9}), opColumnsOf("5,3-4,9"));
}

}  // namespace
