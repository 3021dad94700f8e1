// Plain record fields: the respondent ID's length with the columns it claims or gives back, and the other
// questions added and edited with their names, numbers, missing formats and columns.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ColumnEditSupport.h"
#include "SectionDiff.h"
#include "StrictServices.h"
#include "VariableBoxes.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"
#include "opFieldEdit.h"
#include "opUtil.h"
#include "orvWindowServices.h"

namespace {

using Lines = std::vector<std::string>;

// Lines that do not start with the prefix.
Lines Without(const Lines& lines, const std::vector<std::string>& prefixes) {
  // Keeps each line unless it begins with one of the prefixes. rfind(prefix, 0) can only match at
  // index 0, so "[Respondent ID] Length: 5 -> 8" is dropped by "[Respondent ID]" while a line
  // merely containing that text later is kept. An empty prefix matches at 0 and would drop every
  // line.
  Lines kept;
  for (const std::string& line : lines) {
    bool drop = false;
    for (const std::string& prefix : prefixes)
      drop = drop || line.rfind(prefix, 0) == 0;
    if (!drop)
      kept.push_back(line);
  }
  return kept;
}

// ------------------------------------------------------------------------------------------ respondent ID

// A record of 46 columns: the respondent ID from 1 (respondent: its lines after the description), Empty
// Field1 from emptyStart to 44, Clinic in 45-46.
std::string RespondentRecord(const std::string& respondent, int emptyStart) {
  // Empty Field1 always ends at column 44, because its length is 45 - emptyStart. For example,
  // emptyStart 6 gives Length=39, covering 6-44, and Clinic then fills 45-46. The respondent text
  // must end in a newline, since the next section header follows it directly.
  return "[Questionnaire]\nNumber of Other Questions=1\nNumber of Empty Fields=1\n[Line Format]\nLength=46\n"
         "[Respondent ID]\nDescription=Respondent ID\n" + respondent +
         "[Empty Field1]\nDescription=Empty Field1\nStart Column=" + std::to_string(emptyStart) +
         "\nLength=" + std::to_string(45 - emptyStart) +
         "\n[Other Question1]\nDescription=Clinic\nStart Column=45\nLength=2\n";
}

// One row of the respondent table. passes is what Makechanges must return and changed is what
// Changed() must report afterwards.
struct RespondentCase {
  const char* label;
  std::string fixture;
  const char* length;
  std::vector<ExpectedBox> boxes;
  bool passes;
  bool changed;
  Lines section;  // [Respondent ID] filed back, when changed
  // Expected diff lines between the original dictionary and the scratch copy, with the Respondent
  // ID's own lines filtered out.
  Lines others;
};

TEST(opRespondentEditTest, TheLengthWithItsColumnsAndBoxes) {
  // In "five" the ID covers 1-5 and Empty Field1 covers 6-44 with length 39. In "eight" the ID
  // covers 1-8 and the empty field covers 9-44 with length 36.
  const std::string five = RespondentRecord("Start Column=1\nLength=5\n", 6);
  const std::string eight = RespondentRecord("Start Column=1\nLength=8\n", 9);
  // Growing 5 to 8 takes 6-8 from the empty field, so its start goes 6 -> 9 and its length 39 ->
  // 36. Shrinking and answering Yes deletes the three columns, so the record goes 46 -> 43 and
  // Clinic moves 45 -> 42. Answering No returns them to the empty field instead. Cancel fails the
  // check while Changed() still reports true.
  const RespondentCase cases[] = {
      {"5 to 8 claims 6-8", five, "8", {}, true, true,
       {"Description=Respondent ID", "Start Column=1", "Length=8"},
       {"[Empty Field1] Start Column: 6 -> 9", "[Empty Field1] Length: 39 -> 36"}},
      {"8 to 5 offers 6-8, kept", eight, "5", {GiveBack(6, 8, orvAnswer::No)}, true, true,
       {"Description=Respondent ID", "Start Column=1", "Length=5"},
       {"[Empty Field1] Start Column: 9 -> 6", "[Empty Field1] Length: 36 -> 39"}},
      {"8 to 5, deleted", eight, "5", {GiveBack(6, 8, orvAnswer::Yes)}, true, true,
       {"Description=Respondent ID", "Start Column=1", "Length=5"},
       {"[Line Format] Length: 46 -> 43", "[Empty Field1] Start Column: 9 -> 6",
        "[Other Question1] Start Column: 45 -> 42"}},
      {"8 to 5, Cancel keeps the dialog open", eight, "5", {GiveBack(6, 8, orvAnswer::Cancel)}, false, true, {}, {}},
      {"the same length writes nothing", five, "5", {}, true, false, {}, {}},
      {"256 is too long", five, "256",
       {Refusal("Error: Invalid Field Length", "Enter a valid length (1-255) for the respondent ID field.")}, false,
       false, {}, {}},
      {"no length", five, "",
       {Refusal("Error: Length Not Specified", "Please enter a value for the length of the respondent ID field.")},
       false, false, {}, {}},
      {"a field without a length is claimed whole from its start", RespondentRecord("Start Column=1\n", 2), "5", {},
       true, true, {"Description=Respondent ID", "Start Column=1", "Length=5"},
       {"[Empty Field1] Start Column: 2 -> 6", "[Empty Field1] Length: 43 -> 39"}},
      {"a field without a column", RespondentRecord("Length=5\n", 6), "5",
       {Refusal("Error:  Column Not Specified", "Please specify a column for the Respondent ID.")}, false, false, {},
       {}},
  };
  for (const RespondentCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchCase run(c.fixture);
    auto& [dictionary, scratch, services, scope] = run;
    // The section is copied before it is taken out of scratch, so the edit works from the copy.
    // Only a passing Makechanges puts it back, which the else branch checks.
    const ZdIniSection section(*FindSection(scratch, "Respondent ID"));
    DeleteSection("Respondent ID", &scratch, false);
    TRespondentEdit edit;
    // The values start as loaded from the section, and each case then overrides only the length
    // text.
    TRespondentValues values = edit.EditSection(&section, &scratch);
    values.length = c.length;
    // The expected boxes and their answers are queued before Makechanges runs. CheckBoxesShown
    // afterwards confirms each one appeared, so this order is required.
    ExpectBoxes(services, c.boxes);
    EXPECT_EQ(c.passes, edit.Makechanges(values));
    CheckBoxesShown(services, c.boxes);
    EXPECT_EQ(c.changed, edit.Changed());
    if (c.passes && c.changed)
      EXPECT_EQ(c.section, SectionLines(scratch, "Respondent ID"));
    else
      EXPECT_EQ(nullptr, FindSection(scratch, "Respondent ID")) << "nothing filed back";
    // The diff is taken against the untouched dictionary, so it shows every shift the edit caused
    // in the other sections.
    EXPECT_EQ(c.others, Without(DiffSections(dictionary.qdd(), scratch), {"[Respondent ID]", "removed [Respondent ID]"}));
  }
}

// The same edit object is reused for a second dictionary. A field with a start column locks the
// column box, while one without a column leaves it enabled.
TEST(opRespondentEditTest, TheFieldIsShownWhereItIs) {
  TestDictionary dictionary(RespondentRecord("Start Column=1\nLength=5\n", 6));
  TRespondentEdit edit;
  TRespondentValues values = edit.EditSection(FindSection(dictionary.qdd(), "Respondent ID"), dictionary.get());
  EXPECT_EQ("1", std::string(values.column));
  EXPECT_EQ("5", std::string(values.length));
  EXPECT_FALSE(edit.ColumnEnabled());
  TestDictionary noColumn(RespondentRecord("Length=5\n", 6));
  values = edit.EditSection(FindSection(noColumn.qdd(), "Respondent ID"), noColumn.get());
  EXPECT_EQ("", std::string(values.column));
  EXPECT_EQ("5", std::string(values.length));
  EXPECT_TRUE(edit.ColumnEnabled()) << "a field without a column is placed like a new one";
  EXPECT_EQ("Error calling EditSection.  Memory not allocated.",
            RaisedBy([&] { edit.EditSection(nullptr, dictionary.get()); }).message);
}

// ---------------------------------------------------------------------------------------- other questions

// Three other questions: Clinic 20-21, Visit 22-24, Ward 25-26; [Age] is described "Age"; the rest free.
const char kQuestions[] =
    "[Questionnaire]\nNumber of Other Questions=3\nNumber of Empty Fields=2\n[Line Format]\nLength=46\n"
    "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=5\n"
    "[Age]\nDescription=Age\nDefinition=None\nIs Question=false\n"
    "[Empty Field1]\nDescription=Empty Field1\nStart Column=6\nLength=14\n"
    "[Other Question1]\nDescription=Clinic\nStart Column=20\nLength=2\nPage=1\nOutput=false\nMissing Format=Blank\n"
    "[Other Question2]\nDescription=Visit\nStart Column=22\nLength=3\nPage=3\nOutput=true\nMissing Format=Unmarked\n"
    "[Other Question3]\nDescription=Ward\nStart Column=25\nLength=2\n"
    "[Empty Field2]\nDescription=Empty Field2\nStart Column=27\nLength=20\n";

// One row of the other-question table. change adjusts the loaded or new values before CheckFields
// runs.
struct OtherCase {
  const char* label;
  const char* edited;  // the description of the question edited, null for a new one
  std::function<void(TOtherQuestValues&)> change;
  std::vector<ExpectedBox> boxes;
  bool passes;
  const char* filedAs;  // the section the question is filed as, when it passes
  Lines section;
  Lines others;  // the changes outside that section
};

// The new Diet question sits at 30-31, inside Empty Field2 (27-46). That field shrinks to 27-29
// with length 3, and a third empty field is added. The refusals show that names are compared after
// trimming and without regard to case: "  EMPTY Field 3" hits the reserved prefix and "AGE"
// collides with [Age]. Renaming Visit to "VISIT" passes because the only match is its own section.
TEST(opOtherQuestEditTest, AddedAndEditedWithTheirNamesNumbersAndColumns) {
  const OtherCase cases[] = {
      {"a fourth question", nullptr,
       [](TOtherQuestValues& v) {
         v.name = "Diet";
         v.column = "30";
         v.length = "2";
       },
       {}, true, "Other Question4",
       {"Description=Diet", "Start Column=30", "Length=2", "Page=0", "Output=false", "Missing Format=Missing Char"},
       {"[Questionnaire] Number of Other Questions: 3 -> 4", "[Questionnaire] Number of Empty Fields: 2 -> 3",
        "[Empty Field2] Length: 20 -> 3", "added [Empty Field3]"}},
      {"a name beginning with the reserved words", nullptr, [](TOtherQuestValues& v) { v.name = "  EMPTY Field 3"; },
       {Refusal("Error", "\"Empty Field\" is a reserved name in the Quenda system.  Please use a different name for "
                         "this field.")},
       false, nullptr, {}, {}},
      {"the name of another section", nullptr,
       [](TOtherQuestValues& v) {
         v.name = "AGE";
         v.column = "30";
         v.length = "2";
       },
       {Refusal("Error:  question name must be unique", "A question of that name already exists.  Please enter a unique "
                                                        "name.")},
       false, nullptr, {}, {}},
      {"no name", nullptr, [](TOtherQuestValues& v) { v.name = " "; },
       {Refusal("Error:  Name Not Specified", "Please enter a descriptive name for this food question.")}, false, nullptr, {}, {}},
      {"no column", nullptr, [](TOtherQuestValues& v) { v.name = "Diet"; },
       {Refusal("Error:  data column not specified", "Please enter a value for column.")}, false, nullptr, {}, {}},
      {"no length", nullptr,
       [](TOtherQuestValues& v) {
         v.name = "Diet";
         v.column = "30";
       },
       {Refusal("Error:  field length not specified", "Please enter a value for field length.")}, false, nullptr, {},
       {}},
      {"a new question inside another's field", nullptr,
       [](TOtherQuestValues& v) {
         v.name = "Diet";
         v.column = "23";
         v.length = "1";
       },
       {MultiColumnField(23, "Visit", "position of this question")}, false, nullptr, {}, {}},
      {"question 2 of 3 edited is filed back as 2; Unmarked is saved as Zeroes", "Visit",
       [](TOtherQuestValues& v) { v.page = "4"; }, {}, true, "Other Question2",
       {"Description=Visit", "Start Column=22", "Length=3", "Page=4", "Output=true", "Missing Format=Zeroes"}, {}},
      {"its own name in another case", "Visit", [](TOtherQuestValues& v) { v.name = "VISIT"; }, {}, true,
       "Other Question2",
       {"Description=VISIT", "Start Column=22", "Length=3", "Page=3", "Output=true", "Missing Format=Zeroes"}, {}},
      {"a longer field claims the columns after its end", "Visit", [](TOtherQuestValues& v) { v.length = "5"; },
       {InsertAt(2, 25, "Start Column  (Ward)", orvAnswer::OK)}, true, "Other Question2",
       {"Description=Visit", "Start Column=22", "Length=5", "Page=3", "Output=true", "Missing Format=Zeroes"},
       {"[Line Format] Length: 46 -> 48", "[Other Question3] Start Column: 25 -> 27",
        "[Empty Field2] Start Column: 27 -> 29"}},
      {"a shorter field offers the columns no longer used", "Visit", [](TOtherQuestValues& v) { v.length = "1"; },
       {GiveBack(23, 24, orvAnswer::No)}, true, "Other Question2",
       {"Description=Visit", "Start Column=22", "Length=1", "Page=3", "Output=true", "Missing Format=Zeroes"},
       {"[Questionnaire] Number of Empty Fields: 2 -> 3", "added [Empty Field3]"}},
      {"a shorter field, Cancel keeps the dialog open", "Visit", [](TOtherQuestValues& v) { v.length = "1"; },
       {GiveBack(23, 24, orvAnswer::Cancel)}, false, nullptr, {}, {}},
  };
  for (const OtherCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchCase run(kQuestions);
    auto& [dictionary, scratch, services, scope] = run;
    TOtherQuestEdit edit;
    TOtherQuestValues values;
    // An existing question is found by its description, copied and removed from scratch before
    // editing. The column box must then be locked, while a new question leaves it enabled.
    if (c.edited) {
      const ZdIniSection section(*scratch.FindFirstSection("Description", c.edited));
      DeleteSection(c.edited, &scratch, false);
      values = edit.EditSection(&section, &scratch);
      EXPECT_FALSE(edit.ColumnEnabled());
    } else {
      values = edit.AddSection(&scratch);
      EXPECT_TRUE(edit.ColumnEnabled());
    }
    c.change(values);
    ExpectBoxes(services, c.boxes);
    // SaveChanges runs only after a passing CheckFields. A refused case ends once its boxes are
    // confirmed.
    const bool passes = edit.CheckFields(values);
    EXPECT_EQ(c.passes, passes);
    CheckBoxesShown(services, c.boxes);
    if (!passes)
      continue;
    edit.SaveChanges(values);
    EXPECT_EQ(c.section, SectionLines(scratch, c.filedAs));
    // Both the section's own changed lines and its "added" line are filtered, so others lists only
    // the effects elsewhere.
    const std::string filed = std::string("[") + c.filedAs + "]";
    EXPECT_EQ(c.others, Without(DiffSections(dictionary.qdd(), scratch), {filed, "added " + filed}));
    // After every save, the scratch dictionary must show no invariant violations.
    EXPECT_EQ(Lines{}, InvariantViolations(scratch));
  }
}

TEST(opOtherQuestEditTest, AQuestionIsShownAsStored) {
  TestDictionary dictionary(kQuestions);
  TOtherQuestEdit edit;
  const TOtherQuestValues values = edit.EditSection(FindSection(dictionary.qdd(), "Other Question2"), dictionary.get());
  EXPECT_EQ("Visit", std::string(values.name));
  EXPECT_EQ("22", std::string(values.column));
  EXPECT_EQ("3", std::string(values.length));
  EXPECT_EQ("3", std::string(values.page));
  EXPECT_EQ(opMissingZeroes, values.missing) << "Unmarked reads as zero-filled";
  EXPECT_TRUE(values.output);
  EXPECT_FALSE(edit.IsNew());
  // The section for a missing name is looked up first and then passed in, and it raises the same
  // message as a null section.
  EXPECT_EQ("Error calling EditSection.  Memory not allocated.",
            RaisedBy([&] { edit.EditSection(FindSection(dictionary.qdd(), "Other Question9"), dictionary.get()); })
                .message);
  EXPECT_EQ("Error calling AddSection.", RaisedBy([&] { edit.AddSection(nullptr); }).message);
  // Only the exact stored spellings are recognised. "Unmarked" reads as zeroes, and any other
  // text, including "blank" in lower case and the empty string, falls to None.
  const struct {
    const char* stored;
    int32_t choice;
  } formats[] = {{"Missing Char", opMissingChar}, {"Zeroes", opMissingZeroes}, {"Unmarked", opMissingZeroes},
                 {"Blank", opMissingBlank},       {"None", opMissingNone},     {"blank", opMissingNone},
                 {"MISSINGCHAR", opMissingNone},  {"", opMissingNone}};
  for (const auto& f : formats)
    EXPECT_EQ(f.choice, opMissingFormatChoice(f.stored)) << f.stored;
  // No choice maps back to "Unmarked", so a question stored as Unmarked is saved again as Zeroes,
  // matching the Visit cases above.
  EXPECT_STREQ("Missing Char", opMissingFormatText(opMissingChar));
  EXPECT_STREQ("Zeroes", opMissingFormatText(opMissingZeroes));
  EXPECT_STREQ("Blank", opMissingFormatText(opMissingBlank));
  EXPECT_STREQ("None", opMissingFormatText(opMissingNone));
}

}  // namespace
