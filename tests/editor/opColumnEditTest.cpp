// The column edits: claiming, sharing, inserting and giving back record columns, the Empty Fields that keep
// the unused space, and the shifting of every section's columns, with the boxes and prompts they show.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ColumnEditSupport.h"
#include "SectionDiff.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"
#include "opUtil.h"
#include "opVerify.h"
#include "orvUtil.h"
#include "orvWindowServices.h"

namespace {

using Lines = std::vector<std::string>;

// A record of 60 columns: Beans asks yes/no in 11, codes its frequency in 30-31 and its size in 32; Rice
// asks in 39, 40 and 41; Tea asks yes/no in 21; Clinic takes 50-52; column 10 is an Empty Field. The
// marked columns have no "Description" and never move.
const char kBase[] =
    "[Questionnaire]\nNumber of Food Questions=3\nNumber of Other Questions=1\nNumber of Empty Fields=1\n"
    "[Line Format]\nLength=60\n"
    "[Food Question1]\nDescription=Beans\nYes/No Column=11\nFrequency Column=30\nFrequency Length=2\nSize Column=32\n"
    "[Food Question2]\nDescription=Rice\nYes/No Column=39\nFrequency Column=40\nFrequency Length=1\nSize Column=41\n"
    "[Food Question3]\nDescription=Tea\nYes/No Column=21\n"
    "[Other Question1]\nDescription=Clinic\nStart Column=50\nLength=3\n"
    "[Empty Field1]\nDescription=Empty Field1\nStart Column=10\nLength=1\n"
    "[MARKED/UNMARKED COLUMNS]\nMarked Column1=30\n";

// Two Empty Fields and nothing else.
std::string EmptyFields(int first1, int length1, int first2, int length2) {
  // Builds a 40-column record that holds only two Empty Fields, each given as a start column and a
  // length. For example, EmptyFields(10, 6, 23, 3) keeps columns 10-15 in Empty Field1 and columns
  // 23-25 in Empty Field2, the layout that most CreateEmpty and UseNewSpace rows start from.
  return "[Questionnaire]\nNumber of Empty Fields=2\n[Line Format]\nLength=40\n"
         "[Empty Field1]\nDescription=Empty Field1\nStart Column=" + std::to_string(first1) +
         "\nLength=" + std::to_string(length1) +
         "\n[Empty Field2]\nDescription=Empty Field2\nStart Column=" + std::to_string(first2) +
         "\nLength=" + std::to_string(length2) + "\n";
}

// The edited variable of a dialog: not in the dictionary the map is built from.
const char kCoffee[] = "Description=Coffee\nFrequency Column=56\nFrequency Length=1\nSize Column=57\n";

// An expected message box, compared by caption, text and buttons with each message that the
// scripted window services record, in the order they were shown.
struct Box {
  std::string caption;
  std::string text;
  orvButtons buttons;
};

// Equal only when all three parts match exactly, so one space or newline of difference in a
// composed text fails the row.
bool operator==(const Box& box, const orvShownMessage& shown) {
  return box.caption == shown.caption && box.text == shown.text && box.buttons == shown.buttons;
}

// Renders the boxes that were actually shown, one per line with the buttons as their integer
// value, so a failed comparison prints what the code displayed next to the row's label.
std::string Describe(const std::vector<orvShownMessage>& shown) {
  std::string text;
  for (const orvShownMessage& m : shown)
    text += "[" + m.caption + "] " + m.text + " (" + std::to_string(static_cast<int>(m.buttons)) + ")\n";
  return text;
}

// The texts of the boxes, composed as the person reads them.
std::string UsedBy(int column, const std::vector<std::string>& uses) {
  // One use gives the singular sentence and two or more give the plural. UsedBy(11, {"Skip Column
  // (Beans)"}) yields "Column 11 is being used by another variable.", then "It is being used as:",
  // then the use indented by three spaces, then a trailing blank line that the insert box text
  // follows directly.
  std::string text = "Column " + std::to_string(column) +
                     (uses.size() == 1 ? " is being used by another variable.\n\n" : " is being used by other variables.\n\n") +
                     "It is being used as:\n\n";
  for (const std::string& use : uses)
    text += "   " + use + "\n";
  return text + "\n";
}

// An n above 1 picks "columns", so InsertBox(2, 11, ...) asks to "Insert 2 columns" and to shift
// data in columns 11 and beyond. The message, usually built by UsedBy, goes before the "Click OK"
// sentence.
Box InsertBox(int n, int column, const std::string& message) {
  const std::string word = n > 1 ? "columns" : "column";
  return {"Insert " + std::to_string(n) + " " + word + " and adjust all variable locations?",
          message + "Click OK to insert " + std::to_string(n) + " " + word +
              " at this position.  Shift locations of data currently in columns " + std::to_string(column) +
              " and beyond.",
          orvButtons::OKCancel};
}

// The reason must carry its own leading space and trailing separation, because it is joined
// between the column number and the fixed advice. The advice names Coffee because Claim and
// ClaimForSection pass that description.
Box NotAvailable(int column, const std::string& reason) {
  return {"ERROR:  The column you specified is not available",
          "Column " + std::to_string(column) + reason +
              "If you simply specified the wrong column for Coffee, click OK and correct it.\n\n"
              "Otherwise, click OK and then cancel to get back to the main screen.  Insert columns to adjust "
              "variable locations and then re-define this variable.\n",
          orvButtons::OK};
}

// MultiColumn(51, "Clinic") gives "Column 51 is one column of a multi-column field in:  Clinic"
// followed by a blank line. This is the box for a claim that lands inside another variable's
// field, after its first column.
Box MultiColumn(int column, const std::string& description) {
  return NotAvailable(column, " is one column of a multi-column field in:  " + description + "\n\n");
}

// The box for giving back one column. Yes deletes it and shifts later columns down, No keeps it in
// an Empty Field, and Cancel is the third button.
Box RemoveOne(int column) {
  return {"Adjust column positions?",
          "You are no longer using column " + std::to_string(column) +
              ".\n\nShould the column be deleted from the record and all subsequent variable locations adjusted?\n\n"
              "YES:  delete column (adjust columns specified in other variables)\n"
              "NO:    keep column in record, designated in an \"Empty Field\"",
          orvButtons::YesNoCancel};
}

// Takes the list already written out, as "12" or "5,6,10". Its "YES:" line has three spaces where
// RemoveOne has two, so the two helpers cannot stand in for each other.
Box RemoveSeveral(const std::string& list) {
  return {"Adjust column positions?",
          "You are no longer using columns " + list +
              ".\n\nShould the columns be deleted from the record and all subsequent variable locations adjusted?\n\n"
              "YES:   delete columns (adjust columns specified in other variables)\n"
              "NO:    keep columns in record, designated in \"Empty Field(s)\"",
          orvButtons::YesNoCancel};
}

// Expected after a deletion that leaves two page sets with one start column, as when Page Set2=15
// and Page Set3=16 both become 15.
const Box kNotice{"Notice",
                  "The page layout now gives two page sets the same start column.  Please check Settings > Page Layout.",
                  orvButtons::OK};

// The shifts of kBase when columns are inserted at 11 (2 columns): every variable moves, Empty Field1 (10)
// stays where it is.
Lines ShiftedAt11By2() {
  // Each column at 11 or later rises by 2: Frequency Column goes from 30 to 32 and the record
  // length from 60 to 62. Empty Field1 at 10 and the marked column 30, which has no Description,
  // keep their values.
  return {"[Line Format] Length: 60 -> 62",
          "[Food Question1] Yes/No Column: 11 -> 13",
          "[Food Question1] Frequency Column: 30 -> 32",
          "[Food Question1] Size Column: 32 -> 34",
          "[Food Question2] Yes/No Column: 39 -> 41",
          "[Food Question2] Frequency Column: 40 -> 42",
          "[Food Question2] Size Column: 41 -> 43",
          "[Food Question3] Yes/No Column: 21 -> 23",
          "[Other Question1] Start Column: 50 -> 52"};
}

// The shifts of kBase when column 15 is deleted.
Lines DeletedAt15() {
  // Columns after 15 drop by one, as 21 -> 20 and 50 -> 49. Beans' Yes/No Column 11 and Empty
  // Field1 at 10 lie before the deleted column and stay where they are.
  return {"[Line Format] Length: 60 -> 59",
          "[Food Question1] Frequency Column: 30 -> 29",
          "[Food Question1] Size Column: 32 -> 31",
          "[Food Question2] Yes/No Column: 39 -> 38",
          "[Food Question2] Frequency Column: 40 -> 39",
          "[Food Question2] Size Column: 41 -> 40",
          "[Food Question3] Yes/No Column: 21 -> 20",
          "[Other Question1] Start Column: 50 -> 49"};
}

// Takes the first list by value and appends the second, so expected diffs can be built from
// ShiftedAt11By2 or DeletedAt15 plus the lines a row adds around them.
Lines Join(Lines first, const Lines& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// One call of a column edit: result (a bool as 0 or 1, or an answer) and, where the call has one, the code.
using Call = std::function<int(TVerify& map, ZdIniFile& qdd, ZdIniSection* edited, char& code)>;

// One row of the table. It holds the fixture text, an optional edited section, the call to make,
// the scripted answers and prompt choices it must consume, and everything the call must produce.
struct Case {
  const char* label;
  std::string fixture;
  const char* edited;  // the lines of an edited section, or null
  Call call;
  // Answers given to message boxes, handed out in order; the row fails if any is left unused.
  std::vector<orvAnswer> answers;
  // Choices that the insert prompt returns, also consumed in order and required to be used up.
  std::vector<opInsertChoice> choices;
  // Compared with the call's return value: 0 or 1 for the bool calls, an opAnswer value for the
  // removals.
  int result;
  int code;  // -1: the call gives no code
  // The boxes shown, compared both in order and in number.
  std::vector<Box> boxes;
  // Each prompt shown, with its number of uses and its composed message.
  std::vector<ScriptedInsertPrompt::Asked> prompts;
  // The changed keys against the fixture, as "[Section] Key: old -> new" lines or the added and
  // removed lines that the dictionary's Diff reports.
  Lines diff;
  Lines editedAfter;  // the edited section afterwards, when there is one
};

// Claims count columns from start through CheckNewColumn, naming the new variable Coffee. The
// edited section is not passed, and the bool result becomes 0 or 1.
Call Claim(int16_t start, ColumnType purpose, int16_t count) {
  return [=](TVerify& map, ZdIniFile&, ZdIniSection*, char& code) {
    return static_cast<int>(CheckNewColumn(&map, start, purpose, "Coffee", count, &code));
  };
}

// The same claim through NewSectionColumn, which also receives the edited section, so that
// section's own columns are checked and move with the record.
Call ClaimForSection(int16_t start, ColumnType purpose, int16_t count) {
  return [=](TVerify& map, ZdIniFile&, ZdIniSection* edited, char& code) {
    return static_cast<int>(NewSectionColumn(&map, edited, start, purpose, "Coffee", count, &code));
  };
}

// Gives back count columns from start. The call returns its answer itself and takes no code, so
// these rows set code to -1.
Call Remove(int16_t start, int16_t count) {
  return [=](TVerify& map, ZdIniFile&, ZdIniSection* edited, char&) {
    return CheckRemoveColumns(&map, start, count, edited);
  };
}

// Gives back a comma list of single columns and dash ranges, such as "5-6,10". The boxes list the
// free columns of that list in ascending order, as "5,6,20" for "20,5-6,11", where 11 is Beans'
// column.
Call RemoveRanges(const char* ranges) {
  return [=](TVerify& map, ZdIniFile&, ZdIniSection* edited, char&) {
    return CheckRemoveMultiRanges(&map, ZdString(ranges), edited);
  };
}

// Inserts count columns at column. No code comes back, and the result is 0 when the insertion is
// refused.
Call Insert(int16_t column, int count) {
  return [=](TVerify& map, ZdIniFile&, ZdIniSection*, char&) {
    return static_cast<int>(CheckInsertColumn(&map, column, count, true));
  };
}

// A direct change of the dictionary, after which the caller reloads its own map.
Call OnDictionary(std::function<void(ZdIniFile&)> body) {
  // Runs the dictionary change, then reloads the map with a null file, as the random test does
  // before each dialog. This lets the final comparison with a freshly loaded map check the change.
  // The result is always 0.
  return [=](TVerify& map, ZdIniFile& qdd, ZdIniSection*, char&) {
    body(qdd);
    map.LoadFromFile(nullptr);
    return 0;
  };
}

// Lists a section as key=value lines in file order. It feeds the edited section's expectation and
// the random test's snapshot.
Lines LinesOf(const ZdIniSection& section) {
  Lines lines;
  for (int32_t i = 0; i < section.GetNumLines(); ++i)
    lines.push_back(std::string(section.GetLine(i)->GetKey()) + "=" + section.GetLine(i)->GetValue());
  return lines;
}

// Runs every row against its own fixture dictionary, scripted answers and scripted prompt. It then
// checks the result, the code, the boxes, the prompts, the dictionary diff, the edited section and
// the dictionary invariants, and that the map matches a fresh load.
TEST(opColumnEditTest, EveryCaseWithItsBoxesAndItsChanges) {
  // Four page sets whose starts 15 and 16 sit side by side. Deleting column 15 therefore brings
  // Page Set3 onto Page Set2's start and raises the notice.
  const std::string pages = kBase + std::string("[Starting Columns - Page Pairs]\nNumber of Pages=4\nFirst Page=Right\n"
                                                "Page Set1=1\nPage Set2=15\nPage Set3=16\nPage Set4=N/A\n");
  // The older layout of facing-page ranges. An insertion turns it into page-set keys: the expected
  // diff adds Page Set1-4, the page count and the first page, and removes both Facing Pages keys.
  const std::string oldPages = kBase + std::string("[Starting Columns - Page Pairs]\nFacing Pages1=2-29\nFacing Pages2=30-45\n");
  // Page Sets 2-4 start at 14, 16 and 20. Deleting the two columns 15-16 moves 16, which lies
  // inside the run, to 15, moves 20 to 18, and leaves 14 alone.
  const std::string pagesInRun = kBase + std::string("[Starting Columns - Page Pairs]\nNumber of Pages=8\n"
                                                     "First Page=Left\nPage Set1=1\nPage Set2=14\nPage Set3=16\n"
                                                     "Page Set4=20\nPage Set5=N/A\n");
  // Moves Empty Field1 from column 10 to 25 (15 is the length of the replaced text), so columns 5,
  // 6 and 10 are all free for the several-ranges deletion.
  const std::string emptyAt25 =
      std::string(kBase).replace(std::string(kBase).find("Start Column=10"), 15, "Start Column=25");
  // Puts Tea's Yes/No Column on 11 as well (16 characters replaced), so a claim of 11 finds two
  // uses of one purpose.
  const std::string twoUses =
      std::string(kBase).replace(std::string(kBase).find("Yes/No Column=21"), 16, "Yes/No Column=11");
  // What a claim that takes column 10 does: the only Empty Field is removed and its count drops
  // from 1 to 0.
  const Lines emptyFieldTaken{"[Questionnaire] Number of Empty Fields: 1 -> 0", "removed [Empty Field1]"};
  // Beans' Yes/No Column as the boxes and prompts describe it, with two spaces before the
  // parenthesis.
  const std::string beansSkip = "Skip Column  (Beans)";

  // On the 60-column kBase, column 61 is the one column a claim may use past the end: 2 columns
  // there lengthen the record to 62, while a claim at 62 is refused. Claim(10, ctSkip, 3) covers
  // columns 10-12, where 10 is Empty Field1, 11 is Beans' shared Yes/No Column and 12 is free.
  // Share then succeeds and removes Empty Field1. For ctSize the same run cannot share, so it
  // offers to insert 2 columns at 11, moving Beans' 11 to 13.
  const Case cases[] = {
      {"a claim just past the record end lengthens the record", kBase, nullptr, Claim(61, ctDuration, 2), {}, {},
       1, ocAllFree, {}, {}, {"[Line Format] Length: 60 -> 62"}, {}},
      {"a claim two past the record end is refused", kBase, nullptr, Claim(62, ctDuration, 1), {}, {}, 0, ocRefused,
       {{"ERROR:  Column is beyond the end of record",
         "The current record length is defined as 60 characters.\nYou can not define a new location beyond character "
         "61. (Space can automatically be inserted at that point.)\nIf you need to increase the record length, use "
         "the Insert Columns feature.",
         orvButtons::OK}},
       {}, {}, {}},
      {"a skip column shared; the free columns around it leave the Empty Fields", kBase, nullptr,
       Claim(10, ctSkip, 3), {}, {opInsertChoice::Share}, 1, ocShared, {}, {{1, UsedBy(11, {beansSkip})}},
       emptyFieldTaken, {}},
      {"the same run for a size: no Share, insertion at the occupied column", kBase, nullptr, Claim(10, ctSize, 3),
       {orvAnswer::OK}, {}, 1, ocInserted, {InsertBox(2, 11, UsedBy(11, {beansSkip}))}, {},
       Join({"[Questionnaire] Number of Empty Fields: 1 -> 0"}, Join(ShiftedAt11By2(), {"removed [Empty Field1]"})), {}},
      {"the insert box cancelled", kBase, nullptr, Claim(10, ctSize, 3), {orvAnswer::Cancel}, {}, 0, ocRefused,
       {InsertBox(2, 11, UsedBy(11, {beansSkip}))}, {}, {}, {}},
      {"a column inside another variable's field", kBase, nullptr, Claim(51, ctSkip, 1), {}, {}, 0, ocRefused,
       {MultiColumn(51, "Clinic")}, {}, {}, {}},
      {"the 2nd column of another variable's frequency", kBase, nullptr, Claim(31, ctSkip, 1), {}, {}, 0, ocRefused,
       {MultiColumn(31, "Beans")}, {}, {}, {}},
      {"a range column never shares", kBase, nullptr, Claim(21, ctRange, 1), {orvAnswer::Cancel}, {}, 0, ocRefused,
       {InsertBox(1, 21, UsedBy(21, {"Skip Column  (Tea)"}))}, {}, {}, {}},
      {"a 2nd frequency column never shares", kBase, nullptr, Claim(21, ctFrequency2, 1), {orvAnswer::Cancel}, {}, 0,
       ocRefused, {InsertBox(1, 21, UsedBy(21, {"Skip Column  (Tea)"}))}, {}, {}, {}},
      {"a start column never shares", kBase, nullptr, Claim(40, ctStartColumn, 1), {orvAnswer::Cancel}, {}, 0,
       ocRefused, {InsertBox(1, 40, UsedBy(40, {"Frequency Column  (Rice)"}))}, {}, {}, {}},
      {"the prompt cancelled", kBase, nullptr, Claim(11, ctSkip, 1), {}, {opInsertChoice::Cancel}, 0, ocCancelled, {},
       {{1, UsedBy(11, {beansSkip})}}, {}, {}},
      {"two uses of one purpose", twoUses, nullptr, Claim(11, ctSkip, 1), {}, {opInsertChoice::Share}, 1, ocShared, {},
       {{2, UsedBy(11, {beansSkip, "Skip Column  (Tea)"})}}, {}, {}},
      {"after Share the rest of the run is looked at", kBase, nullptr, Claim(39, ctSkip, 2), {orvAnswer::OK},
       {opInsertChoice::Share}, 1, ocInserted, {InsertBox(1, 40, UsedBy(40, {"Frequency Column  (Rice)"}))},
       {{1, UsedBy(39, {"Skip Column  (Rice)"})}},
       {"[Line Format] Length: 60 -> 61", "[Food Question2] Frequency Column: 40 -> 41",
        "[Food Question2] Size Column: 41 -> 42", "[Other Question1] Start Column: 50 -> 51"},
       {}},
      {"Insert chosen in the prompt", kBase, nullptr, Claim(21, ctSkip, 1), {}, {opInsertChoice::Insert}, 1,
       ocInserted, {}, {{1, UsedBy(21, {"Skip Column  (Tea)"})}},
       {"[Line Format] Length: 60 -> 61", "[Food Question1] Frequency Column: 30 -> 31",
        "[Food Question1] Size Column: 32 -> 33", "[Food Question2] Yes/No Column: 39 -> 40",
        "[Food Question2] Frequency Column: 40 -> 41", "[Food Question2] Size Column: 41 -> 42",
        "[Food Question3] Yes/No Column: 21 -> 22", "[Other Question1] Start Column: 50 -> 51"},
       {}},
      {"one column given back and kept", kBase, nullptr, Remove(15, 1), {orvAnswer::No}, {}, opAnswerNo, -1,
       {RemoveOne(15)}, {}, {"[Questionnaire] Number of Empty Fields: 1 -> 2", "added [Empty Field2]"}, {}},
      {"one column given back next to an Empty Field joins it", kBase, nullptr, Remove(9, 1), {orvAnswer::No}, {},
       opAnswerNo, -1, {RemoveOne(9)}, {},
       {"[Empty Field1] Start Column: 10 -> 9", "[Empty Field1] Length: 1 -> 2"}, {}},
      {"one column given back and deleted", kBase, kCoffee, Remove(15, 1), {orvAnswer::Yes}, {}, opAnswerYes, -1,
       {RemoveOne(15)}, {}, DeletedAt15(),
       {"Description=Coffee", "Frequency Column=55", "Frequency Length=1", "Size Column=56"}},
      {"giving back cancelled", kBase, nullptr, Remove(15, 2), {orvAnswer::Cancel}, {}, opAnswerCancel, -1,
       {{"Adjust column positions?",
         "You are no longer using columns 15-16.\n\nShould the columns be deleted from the record and all subsequent "
         "variable locations adjusted?\n\nYES:  delete column (adjust columns specified in other variables)\nNO:    "
         "keep column in record, designated in an \"Empty Field\"",
         orvButtons::YesNoCancel}},
       {}, {}, {}},
      {"a column another variable uses is not given back", kBase, nullptr, Remove(11, 1), {}, {}, opAnswerNo, -1, {},
       {}, {}, {}},
      {"a run partly in use: only its free columns are asked about", kBase, nullptr, Remove(11, 2), {orvAnswer::No},
       {}, opAnswerNo, -1, {RemoveSeveral("12")}, {},
       {"[Questionnaire] Number of Empty Fields: 1 -> 2", "added [Empty Field2]"}, {}},
      {"an Empty Field's column is not given back twice", kBase, nullptr, Remove(10, 1), {}, {}, opAnswerNo, -1, {},
       {}, {}, {}},
      {"several ranges deleted", emptyAt25, nullptr, RemoveRanges("5-6,10"), {orvAnswer::Yes}, {}, opAnswerYes, -1,
       {RemoveSeveral("5,6,10")}, {},
       {"[Line Format] Length: 60 -> 57", "[Food Question1] Yes/No Column: 11 -> 8",
        "[Food Question1] Frequency Column: 30 -> 27", "[Food Question1] Size Column: 32 -> 29",
        "[Food Question2] Yes/No Column: 39 -> 36", "[Food Question2] Frequency Column: 40 -> 37",
        "[Food Question2] Size Column: 41 -> 38", "[Food Question3] Yes/No Column: 21 -> 18",
        "[Other Question1] Start Column: 50 -> 47", "[Empty Field1] Start Column: 25 -> 22"},
       {}},
      {"several ranges kept", kBase, nullptr, RemoveRanges("20,5-6,11"), {orvAnswer::No}, {}, opAnswerNo, -1,
       {RemoveSeveral("5,6,20")}, {},
       {"[Questionnaire] Number of Empty Fields: 1 -> 3", "added [Empty Field2]", "added [Empty Field3]"}, {}},
      {"ranges that are all in use", kBase, nullptr, RemoveRanges("11,30-31"), {}, {}, opAnswerNo, -1, {}, {}, {},
       {}},
      {"columns inserted; sections without a description stay", kBase, nullptr, Insert(11, 2), {}, {}, 1, -1, {}, {},
       ShiftedAt11By2(), {}},
      {"no columns inside a field", kBase, nullptr, Insert(51, 2), {}, {}, 0, -1,
       {{"ERROR:  New columns can not be inserted in the middle of a field",
         "Column 51 is a column within a multi-column field in:  Clinic\n\nYou can not insert new columns at this "
         "location.  If you simply specified the wrong location for the new colums, click OK and correct it.\n\nIf "
         "Clinic is not correctly defined, click OK and then cancel to get back to the main screen.  You may then "
         "edit that field.\n",
         orvButtons::OK}},
       {}, {}, {}},
      {"page sets follow an insertion", pages, nullptr, Insert(16, 2), {}, {}, 1, -1, {}, {},
       {"[Line Format] Length: 60 -> 62", "[Food Question1] Frequency Column: 30 -> 32",
        "[Food Question1] Size Column: 32 -> 34", "[Food Question2] Yes/No Column: 39 -> 41",
        "[Food Question2] Frequency Column: 40 -> 42", "[Food Question2] Size Column: 41 -> 43",
        "[Food Question3] Yes/No Column: 21 -> 23", "[Other Question1] Start Column: 50 -> 52",
        "[Starting Columns - Page Pairs] Page Set3: 16 -> 18"},
       {}},
      {"a deletion that gives two page sets one start", pages, nullptr, Remove(15, 1), {orvAnswer::Yes}, {},
       opAnswerYes, -1, {RemoveOne(15), kNotice}, {},
       Join(DeletedAt15(), {"[Starting Columns - Page Pairs] Page Set3: 16 -> 15"}), {}},
      {"page starts in a deleted run move to its first column", pagesInRun, nullptr,
       OnDictionary([](ZdIniFile& qdd) { AdjustAllSections(15, -2, &qdd); }), {}, {}, 0, -1, {}, {},
       {"[Line Format] Length: 60 -> 58", "[Food Question1] Frequency Column: 30 -> 28",
        "[Food Question1] Size Column: 32 -> 30", "[Food Question2] Yes/No Column: 39 -> 37",
        "[Food Question2] Frequency Column: 40 -> 38", "[Food Question2] Size Column: 41 -> 39",
        "[Food Question3] Yes/No Column: 21 -> 19", "[Other Question1] Start Column: 50 -> 48",
        "[Starting Columns - Page Pairs] Page Set3: 16 -> 15", "[Starting Columns - Page Pairs] Page Set4: 20 -> 18"},
       {}},
      {"an old page layout is brought to page sets first", oldPages, nullptr, Insert(20, 2), {}, {}, 1, -1, {}, {},
       {"[Line Format] Length: 60 -> 62", "[Food Question1] Frequency Column: 30 -> 32",
        "[Food Question1] Size Column: 32 -> 34", "[Food Question2] Yes/No Column: 39 -> 41",
        "[Food Question2] Frequency Column: 40 -> 42", "[Food Question2] Size Column: 41 -> 43",
        "[Food Question3] Yes/No Column: 21 -> 23", "[Other Question1] Start Column: 50 -> 52",
        "[Starting Columns - Page Pairs] added Page Set1=1", "[Starting Columns - Page Pairs] added Page Set2=2",
        "[Starting Columns - Page Pairs] added Page Set3=32", "[Starting Columns - Page Pairs] added Page Set4=48",
        "[Starting Columns - Page Pairs] added Number of Pages=6",
        "[Starting Columns - Page Pairs] added First Page=Right",
        "[Starting Columns - Page Pairs] removed Facing Pages1=2-29",
        "[Starting Columns - Page Pairs] removed Facing Pages2=30-45"},
       {}},
      {"the edited section's own column: insertion offered", kBase, kCoffee, ClaimForSection(55, ctSkip, 3),
       {orvAnswer::OK}, {}, 1, ocInserted,
       {{"Insert 2 columns and adjust all variable locations?",
         "Column 56 is already being used in this question.\n\nIt is being used as:\n\n   Frequency Column  "
         "(Coffee)\n\nClick OK to insert 2 columns at this position.  Shift locations of data currently in columns 56 "
         "and beyond.",
         orvButtons::OKCancel}},
       {}, {"[Line Format] Length: 60 -> 62"},
       {"Description=Coffee", "Frequency Column=58", "Frequency Length=1", "Size Column=59"}},
      {"the edited section's own column: insertion refused", kBase, kCoffee, ClaimForSection(55, ctSkip, 3),
       {orvAnswer::Cancel}, {}, 0, ocRefused,
       {{"Insert 2 columns and adjust all variable locations?",
         "Column 56 is already being used in this question.\n\nIt is being used as:\n\n   Frequency Column  "
         "(Coffee)\n\nClick OK to insert 2 columns at this position.  Shift locations of data currently in columns 56 "
         "and beyond.",
         orvButtons::OKCancel}},
       {}, {}, {"Description=Coffee", "Frequency Column=56", "Frequency Length=1", "Size Column=57"}},
      {"the edited section's 2nd frequency column", kBase,
       "Description=Coffee\nFrequency Column=56\nFrequency Length=2\n", ClaimForSection(57, ctSkip, 1), {}, {}, 0,
       ocRefused,
       {NotAvailable(57, " is currently specified as the 2nd column used to code frequency.  You can not use this "
                         "column.  ")},
       {}, {}, {"Description=Coffee", "Frequency Column=56", "Frequency Length=2"}},
      {"the edited section's field", kBase, "Description=Coffee\nStart Column=55\nLength=3\n",
       ClaimForSection(56, ctSkip, 1), {}, {}, 0, ocRefused,
       {NotAvailable(56, " is already being used by this variable.  You can not use this column.  ")}, {}, {},
       {"Description=Coffee", "Start Column=55", "Length=3"}},
      {"the edited section moves where the dictionary moved", kBase,
       "Description=Coffee\nSize Column=12\nDuration Column=10\n", ClaimForSection(10, ctSize, 3), {orvAnswer::OK},
       {}, 1, ocInserted, {InsertBox(2, 11, UsedBy(11, {beansSkip}))}, {},
       Join({"[Questionnaire] Number of Empty Fields: 1 -> 0"}, Join(ShiftedAt11By2(), {"removed [Empty Field1]"})),
       {"Description=Coffee", "Size Column=14", "Duration Column=10"}},
      {"new space joins the field it ends before", EmptyFields(10, 6, 23, 3), nullptr,
       OnDictionary([](ZdIniFile& qdd) { CreateEmpty(20, 3, &qdd); }), {}, {}, 0, -1, {}, {},
       {"[Empty Field2] Start Column: 23 -> 20", "[Empty Field2] Length: 3 -> 6"}, {}},
      {"new space inside a field lengthens it", EmptyFields(10, 6, 23, 3), nullptr,
       OnDictionary([](ZdIniFile& qdd) { CreateEmpty(12, 2, &qdd); }), {}, {}, 0, -1, {}, {},
       {"[Empty Field1] Length: 6 -> 8"}, {}},
      {"new space after a field", EmptyFields(10, 6, 23, 3), nullptr,
       OnDictionary([](ZdIniFile& qdd) { CreateEmpty(16, 1, &qdd); }), {}, {}, 0, -1, {}, {},
       {"[Empty Field1] Length: 6 -> 7"}, {}},
      {"new space apart from every field", EmptyFields(10, 6, 23, 3), nullptr,
       OnDictionary([](ZdIniFile& qdd) { CreateEmpty(30, 2, &qdd); }), {}, {}, 0, -1, {}, {},
       {"[Questionnaire] Number of Empty Fields: 2 -> 3", "added [Empty Field3]"}, {}},
      {"space taken that a field covers exactly", EmptyFields(10, 6, 23, 3), nullptr,
       OnDictionary([](ZdIniFile& qdd) { UseNewSpace(10, 6, &qdd); }), {}, {}, 0, -1, {}, {},
       {"[Questionnaire] Number of Empty Fields: 2 -> 1", "[Empty Field1] Start Column: 10 -> 23",
        "[Empty Field1] Length: 6 -> 3", "removed [Empty Field2]"},
       {}},
      {"space taken from the middle of a field splits it", EmptyFields(8, 13, 23, 3), nullptr,
       OnDictionary([](ZdIniFile& qdd) { UseNewSpace(10, 6, &qdd); }), {}, {}, 0, -1, {}, {},
       {"[Questionnaire] Number of Empty Fields: 2 -> 3", "[Empty Field1] Length: 13 -> 2", "added [Empty Field3]"},
       {}},
      {"space taken from the start of a field", EmptyFields(10, 6, 23, 3), nullptr,
       OnDictionary([](ZdIniFile& qdd) { UseNewSpace(10, 2, &qdd); }), {}, {}, 0, -1, {}, {},
       {"[Empty Field1] Start Column: 10 -> 12", "[Empty Field1] Length: 6 -> 4"}, {}},
      {"space taken across two fields side by side", EmptyFields(10, 3, 13, 3), nullptr,
       OnDictionary([](ZdIniFile& qdd) { UseNewSpace(11, 4, &qdd); }), {}, {}, 0, -1, {}, {},
       {"[Empty Field1] Length: 3 -> 1", "[Empty Field2] Start Column: 13 -> 15", "[Empty Field2] Length: 3 -> 1"},
       {}},
  };

  // Every row builds its dictionary, window services and prompt anew. The two scope objects
  // install the scripted services and prompt for the rest of the iteration, so no row sees another
  // row's replies.
  for (const Case& c : cases) {
    // Any failure in this iteration carries the row's label.
    SCOPED_TRACE(c.label);
    TestDictionary dictionary(c.fixture);
    orvScriptedWindowServices services;
    orvWindowServicesScope servicesScope(services);
    services.answers.assign(c.answers.begin(), c.answers.end());
    ScriptedInsertPrompt prompt;
    opInsertPromptScope promptScope(prompt);
    prompt.choices.assign(c.choices.begin(), c.choices.end());

    // The edited section is named Food Question4, which the fixture does not contain. It is filled
    // only when the row supplies its lines.
    ZdIniSection edited("Food Question4");
    if (c.edited) {
      const std::string text = c.edited;
      // Splits the row's text at each newline and adds one key=value line per piece. Every edited
      // text in the table ends with a newline, so the last piece ends on it.
      for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        edited.AddLine(text.substr(start, end - start).c_str());
        start = end + 1;
      }
    }
    TVerify map;
    map.LoadFromFile(dictionary.get());
    char code = 99;
    // Rows without an edited section pass a null pointer rather than the empty section.
    const int result = c.call(map, dictionary.qdd(), c.edited ? &edited : nullptr, code);

    EXPECT_EQ(c.result, result);
    // Removals, insertions and dictionary changes give no code and are marked -1 in their row, so
    // the code is compared only for claims.
    if (c.code >= 0) {
      EXPECT_EQ(c.code, code);
    }
    // The four-iterator std::equal also fails when the counts differ, so an extra or missing box
    // fails the row. The boxes actually shown are printed on failure.
    EXPECT_TRUE(std::equal(c.boxes.begin(), c.boxes.end(), services.messages.begin(), services.messages.end(),
                           [](const Box& box, const orvShownMessage& shown) { return box == shown; }))
        << Describe(services.messages);
    // Stops the row on a count mismatch before both lists are indexed.
    ASSERT_EQ(c.prompts.size(), prompt.asked.size());
    for (size_t i = 0; i < c.prompts.size(); ++i) {
      EXPECT_EQ(c.prompts[i].uses, prompt.asked[i].uses);
      EXPECT_EQ(c.prompts[i].message, prompt.asked[i].message);
    }
    // Every scripted answer and choice must have been consumed, so a row cannot list a reply to a
    // question the code never asked.
    EXPECT_TRUE(services.answers.empty());
    EXPECT_TRUE(prompt.choices.empty());
    EXPECT_EQ(c.diff, dictionary.Diff());
    if (c.edited) {
      EXPECT_EQ(c.editedAfter, LinesOf(edited));
    }
    // Whatever the call changed, the dictionary must still pass the invariant checks, which report
    // an empty list of violations.
    EXPECT_EQ(Lines{}, InvariantViolations(dictionary.qdd()));
    // The map follows every change the call made.
    TVerify fresh;
    fresh.LoadFromFile(dictionary.get());
    // Checks equal counts first, so the loop below cannot index past the shorter map.
    ASSERT_EQ(fresh.GetNumColumns(), map.GetNumColumns());
    // The map passed to the call must hold the same columns, in the same order, as one loaded
    // fresh after the call.
    for (int32_t i = 0; i < fresh.GetNumColumns(); ++i)
      EXPECT_EQ(fresh.GetColumnAt(i)->GetColumn(), map.GetColumnAt(i)->GetColumn());
  }
}

// Each bad call must raise a ZdRaised whose message is the listed text and whose class is
// opVerify, and none of them may change the dictionary.
TEST(opColumnEditTest, MisuseIsRefused) {
  TestDictionary dictionary(kBase);
  TVerify map;
  // Never loaded, so calls that need a loaded map refuse it.
  TVerify unbound;
  map.LoadFromFile(dictionary.get());
  ZdIniFile* qdd = dictionary.get();
  char code = 0;
  bool inserted = false;
  // The bad arguments are a purpose given as a bare number, an unloaded map, a null map, column 0,
  // and column 61 on a 60-column record. They also include counts of 0, a null section, a start of
  // 0 for CreateEmpty, and a shift of -61 on that record. AddEmptySection's refusal carries the
  // name CheckEmptySpace.
  struct Case {
    const char* message;
    std::function<void()> call;
  } const cases[] = {
      {"Invalid call to CheckNewColumn", [&] { CheckNewColumn(&map, 5, 12, "X", 1, &code); }},
      {"Invalid call to CheckNewColumn", [&] { CheckNewColumn(&unbound, 5, ctSkip, "X", 1, &code); }},
      {"Invalid call to CheckNewColumn", [&] { CheckNewColumn(nullptr, 5, ctSkip, "X", 1, &code); }},
      {"Invalid call to CheckNewColumn", [&] { CheckNewColumn(&map, 0, ctSkip, "X", 1, &code); }},
      {"Invalid call to CheckInsertColumn", [&] { CheckInsertColumn(&unbound, 5, 1, true); }},
      {"Invalid column", [&] { CheckInsertColumn(&map, 61, 1, true); }},
      {"Invalid call to CheckRemoveColumns", [&] { CheckRemoveColumns(&map, 5, 0, nullptr); }},
      {"Invalid call to CheckAdjustSection", [&] { CheckAdjustSection(&map, nullptr, 5, 1, "X", inserted); }},
      {"Invalid call to CreateEmpty", [&] { CreateEmpty(5, 0, qdd); }},
      {"Invalid call to CreateEmpty", [&] { CreateEmpty(0, 2, qdd); }},
      {"Invalid call to CheckEmptySpace", [&] { AddEmptySection(5, 0, qdd); }},
      {"Invalid call to UseNewSpace", [&] { UseNewSpace(5, 0, qdd); }},
      {"Error calling AdjustCol", [&] { AdjustCol(nullptr, "Start Column", 1, 0, 1); }},
      {"Error calling AdjustAllSections", [&] { AdjustAllSections(1, -61, qdd); }},
  };
  for (const Case& c : cases) {
    // RaisedBy runs the call and returns what it raised, so the message and class can be compared.
    const ZdRaised raised = RaisedBy(c.call);
    EXPECT_EQ(c.message, raised.message);
    EXPECT_EQ("opVerify", raised.className) << c.message;
  }
  // None of the fourteen refused calls left a change in the dictionary.
  EXPECT_EQ(Lines{}, dictionary.Diff());

  // The call-path line names the function and the unit.
  EXPECT_NE(std::string::npos, RaisedBy([&] { AdjustAllSections(1, -61, qdd); }).callpath.find("AdjustAllSections of opVerify"));
  EXPECT_NE(std::string::npos, RaisedBy([&] { CheckColumnInRecord(nullptr, 1); }).callpath.find("CheckInsertColumn of opVerify"));

  // Empty Field1 has a start column but no Length key, so both helpers that read Empty Fields stop
  // with the QDD error.
  TestDictionary broken("[Questionnaire]\nNumber of Empty Fields=1\n[Line Format]\nLength=20\n"
                        "[Empty Field1]\nDescription=Empty Field1\nStart Column=4\n");
  // ErrorOf returns the text of the error the call raised.
  EXPECT_EQ("Error in QDD File - Empty Section", ErrorOf([&] { CreateEmpty(8, 1, broken.get()); }));
  EXPECT_EQ("Error in QDD File - Empty Section", ErrorOf([&] { UseNewSpace(8, 1, broken.get()); }));
}

// Checks how one section's column keys are shifted, and that AdjustCol reports whether it moved a
// key.
TEST(opColumnEditTest, ShiftingOneSection) {
  ZdIniSection section("Food Question1");
  for (const char* line : {"Description=Q", "Start Column=5", "Yes/No Column=20", "Size Column1=8", "Size Column2=9",
                           "Size Column3=0", "Size Column4=12", "Num Prop Questions=2", "Prop Column1=14",
                           "Prop Column2=15", "Prop Column3=16", "Type Column1=17", "Duration Column=0"})
    section.AddLine(line);
  // With these arguments the values 8, 9, 14 and 15 rise by 10. The values 5, 16, 17 and 20, the
  // zeros, and Size Column4=12 keep their values, as the expected lines show.
  AdjustSection(&section, 8, 15, 10);
  EXPECT_EQ((Lines{"Description=Q", "Start Column=5", "Yes/No Column=20", "Size Column1=18", "Size Column2=19",
                   "Size Column3=0", "Size Column4=12", "Num Prop Questions=2", "Prop Column1=24",
                   "Prop Column2=25", "Prop Column3=16", "Type Column1=17", "Duration Column=0"}),
            LinesOf(section));
  // Start Column moves from 5 to 6 and the call returns true. A key holding 0 and a missing key
  // both return false and are left as they are.
  EXPECT_TRUE(AdjustCol(&section, "Start Column", 1, 0, 1));
  EXPECT_FALSE(AdjustCol(&section, "Duration Column", 0, 0, 1));
  EXPECT_FALSE(AdjustCol(&section, "List Supp Column", 0, 0, 1));
  EXPECT_EQ(6, section.GetInt("Start Column", 0));
  EXPECT_EQ(0, section.GetInt("Duration Column", -1));

  // A section with no Description is not shifted, so its Start Column stays 5.
  ZdIniSection unnamed("Food Question2");
  unnamed.AddLine("Start Column=5");
  AdjustSection(&unnamed, 1, 0, 3);
  EXPECT_EQ(5, unnamed.GetInt("Start Column", 0));
}

// Each of the three answers maps to a fixed code, checked one by one.
TEST(opColumnEditTest, AnswerCodes) {
  EXPECT_EQ(6, opAnswerCode(orvAnswer::Yes));
  EXPECT_EQ(7, opAnswerCode(orvAnswer::No));
  EXPECT_EQ(2, opAnswerCode(orvAnswer::Cancel));
  // Without a prompt installed nobody answers: the claim is given up.
  TestDictionary dictionary(kBase);
  TVerify map;
  map.LoadFromFile(dictionary.get());
  char code = 0;
  EXPECT_FALSE(CheckNewColumn(&map, 11, ctSkip, "Coffee", 1, &code));
  EXPECT_EQ(ocCancelled, code);
  EXPECT_TRUE(IsColumnThisType(&map, 11));
  EXPECT_FALSE(IsColumnThisType(&map, 12));
}

}  // namespace

namespace {

// A random dictionary: food questions (yes/no, a frequency of one or two columns, a size) and other
// questions laid side by side, some gaps kept in Empty Fields and some left unrecorded.
std::string RandomDictionary(std::mt19937& random, int& variables) {
  // The bounds are inclusive, so pick(1, 2) yields 1 or 2.
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  std::string foods;
  std::string others;
  std::string fields;
  int numFoods = 0;
  int numOthers = 0;
  int numFields = 0;
  int column = 1;
  // The record length is drawn from 40 to 70.
  const int length = pick(40, 70);
  // The widest step, a food question with a two-column frequency, takes 4 columns. Starting each
  // step at most at length - 4 keeps every variable inside the record.
  while (column <= length - 4) {
    switch (pick(0, 3)) {
      case 0: {
        const int frequencyLength = pick(1, 2);
        // Yes/No sits at column, the frequency starts at column + 1, and the size follows it. From
        // column 5 with a frequency length of 2 that gives 5, 6-7 and 8, and the next step starts
        // at 9.
        foods += "[Food Question" + std::to_string(++numFoods) + "]\nDescription=V" + std::to_string(++variables) +
                 "\nYes/No Column=" + std::to_string(column) + "\nFrequency Column=" + std::to_string(column + 1) +
                 "\nFrequency Length=" + std::to_string(frequencyLength) +
                 "\nSize Column=" + std::to_string(column + 1 + frequencyLength) + "\n";
        column += 2 + frequencyLength;
        break;
      }
      case 1: {
        const int width = pick(1, 3);
        others += "[Other Question" + std::to_string(++numOthers) + "]\nDescription=V" + std::to_string(++variables) +
                  "\nStart Column=" + std::to_string(column) + "\nLength=" + std::to_string(width) + "\n";
        column += width;
        break;
      }
      case 2: {
        const int width = pick(1, 3);
        ++numFields;
        fields += "[Empty Field" + std::to_string(numFields) + "]\nDescription=Empty Field" +
                  std::to_string(numFields) + "\nStart Column=" + std::to_string(column) +
                  "\nLength=" + std::to_string(width) + "\n";
        column += width;
        break;
      }
      default:
        column += pick(1, 2);
        break;
    }
  }
  // The counts in [Questionnaire] match the numbered sections, which follow the record length
  // grouped by kind.
  return "[Questionnaire]\nNumber of Food Questions=" + std::to_string(numFoods) +
         "\nNumber of Other Questions=" + std::to_string(numOthers) +
         "\nNumber of Empty Fields=" + std::to_string(numFields) + "\n[Line Format]\nLength=" +
         std::to_string(length) + "\n" + foods + others + fields;
}

// Files a new other question over start .. start + count - 1, as the other-question dialog does.
void FileVariable(ZdIniFile& qdd, int& variables, int16_t start, int16_t count) {
  // The new section takes the next Other Question number after the count in [Questionnaire], and
  // the next V number so its description differs from all earlier ones.
  const int32_t number = qdd.GetSection("Questionnaire")->GetInt("Number of Other Questions", 0) + 1;
  ZdIniSection section(NumberedKey("Other Question", number));
  section.SetString("Description", ("V" + std::to_string(++variables)).c_str());
  section.SetInt("Start Column", start);
  section.SetInt("Length", count);
  AddSectionToFile(&section, &qdd);
}

}  // namespace

// For 25 fixed seeds, builds a random dictionary and applies 60 random edits with random replies.
// After each edit the dictionary must still pass the invariant checks, and a failure names the
// seed, the step, the edit and the dictionary before it.
TEST(opColumnEditTest, RandomEditsKeepTheDictionarySound) {
  // Fixed seeds make each failing run repeatable.
  for (unsigned seed = 1; seed <= 25; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    int variables = 0;
    // The dictionary and every later choice draw from one generator, so a seed fixes the whole
    // run.
    TestDictionary dictionary(RandomDictionary(random, variables));
    ZdIniFile& qdd = dictionary.qdd();
    // The generated dictionary must already be sound, so any later violation comes from an edit.
    ASSERT_EQ(Lines{}, InvariantViolations(qdd)) << "seed " << seed;

    orvScriptedWindowServices services;
    orvWindowServicesScope servicesScope(services);
    ScriptedInsertPrompt prompt;
    opInsertPromptScope promptScope(prompt);
    TVerify map;
    map.LoadFromFile(&qdd);

    // Each step resets the replies, reloads the map, records the dictionary and then performs one
    // of five edits.
    for (int step = 0; step < 60; ++step) {
      // A person's answers, whatever is asked.
      services.answers.clear();
      prompt.choices.clear();
      const orvAnswer answers[] = {orvAnswer::OK, orvAnswer::Cancel, orvAnswer::Yes, orvAnswer::No};
      for (int i = 0; i < 8; ++i) {
        services.answers.push_back(answers[pick(0, 3)]);
        // Casts the values 0-2 to opInsertChoice.
        prompt.choices.push_back(static_cast<opInsertChoice>(pick(0, 2)));
      }
      // Each dialog builds its map from the dictionary as it finds it.
      map.LoadFromFile(nullptr);
      // Read anew each step, since insertions and deletions change the record length.
      const int32_t length = qdd.GetSection("Line Format")->GetInt("Length", 0);
      // A dump of every section, printed only when the step breaks an invariant.
      std::string before;
      for (int32_t i = 0; i < qdd.GetNumSections(); ++i) {
        before += std::string(qdd.GetSectionName(i)) + " ";
        for (const std::string& line : LinesOf(*qdd.GetSection(i)))
          before += line + "; ";
        before += "\n";
      }
      std::string what;
      switch (pick(0, 4)) {
        case 0: {  // a one-topic dialog claims a run
          // Starts may be one past the record end, the column a claim may use to lengthen the
          // record.
          const auto start = static_cast<int16_t>(pick(1, length + 1));
          const auto count = static_cast<int16_t>(pick(1, 4));
          // Half of the claims are for the purposes the variables use, so that shares come up.
          const ColumnType common[] = {ctSkip, ctFrequency, ctSize};
          // The other half of the claims draw a purpose from the values 1-11.
          const auto purpose = pick(0, 1) ? common[pick(0, 2)] : static_cast<ColumnType>(pick(1, 11));
          what = "claim " + std::to_string(start) + "+" + std::to_string(count) + " for " + std::to_string(purpose);
          char code = 0;
          // The variable is filed over the claimed columns only when the claim succeeds.
          if (CheckNewColumn(&map, start, purpose, "New", count, &code))
            FileVariable(qdd, variables, start, count);
          break;
        }
        case 1: {  // a wizard claims for its edited section
          const auto start = static_cast<int16_t>(pick(1, length + 1));
          const auto count = static_cast<int16_t>(pick(1, 3));
          what = "section claim " + std::to_string(start) + "+" + std::to_string(count);
          // The edited section gets a random start column that may fall inside the claim, which
          // exercises the checks on the section's own column.
          ZdIniSection edited("Other Question1");
          edited.SetString("Description", "Edited");
          edited.SetInt("Start Column", pick(1, length));
          char code = 0;
          if (NewSectionColumn(&map, &edited, start, ctSkip, "New", count, &code))
            FileVariable(qdd, variables, start, count);
          break;
        }
        case 2: {  // a variable is removed and its columns given back
          // Needs at least one other question; with none, the step makes no change.
          const int32_t others = qdd.GetSection("Questionnaire")->GetInt("Number of Other Questions", 0);
          if (others == 0)
            break;
          // Picks one at random, reads its columns (Length defaults to 1), deletes it by
          // description, and gives its columns back. The scripted answers decide among deletion,
          // an Empty Field or nothing.
          ZdIniSection* section = qdd.GetSection(NumberedKey("Other Question", pick(1, others)));
          const auto start = static_cast<int16_t>(section->GetInt("Start Column", 0));
          const auto count = static_cast<int16_t>(section->GetInt("Length", 1));
          what = "release " + std::to_string(start) + "+" + std::to_string(count);
          DeleteSection(section->GetString("Description", ""), &qdd, true);
          // Reloads after the deletion, so the map reads the dictionary without that variable
          // before the columns are given back.
          map.LoadFromFile(nullptr);
          CheckRemoveColumns(&map, start, count, nullptr);
          break;
        }
        case 3: {  // the insert-columns command
          const auto count = static_cast<int16_t>(pick(1, 3));
          // Half the time columns go inside the record; otherwise the record is lengthened at its
          // end.
          if (pick(0, 1) == 0) {
            const auto column = static_cast<int16_t>(pick(1, length));
            what = "insert " + std::to_string(count) + " at " + std::to_string(column);
            // After a permitted insertion, the new columns are recorded as an Empty Field, as the
            // insert-columns command does.
            if (CheckInsertColumn(&map, column, count, true))
              CreateEmpty(column, count, &qdd);
          } else {
            what = "add " + std::to_string(count) + " at the end";
            // Lengthens the record and records the added columns. With length 50 and count 2,
            // Length becomes 52 and columns 51-52 go into an Empty Field.
            qdd.GetSection("Line Format")->SetInt("Length", length + count);
            CreateEmpty(static_cast<int16_t>(length + 1), count, &qdd);
          }
          break;
        }
        default: {  // a list gives up several ranges
          // A run of 1-4 columns from first plus one single column, as "12-14,7". The run may
          // reach past the record end.
          const int first = pick(1, length);
          const std::string ranges = std::to_string(first) + "-" + std::to_string(first + pick(0, 3)) + "," +
                                     std::to_string(pick(1, length));
          what = "release ranges " + ranges;
          CheckRemoveMultiRanges(&map, ZdString(ranges.c_str()), nullptr);
          break;
        }
      }
      // Stops the seed at the first violation and reports the edit and the dictionary as it was
      // before it.
      ASSERT_EQ(Lines{}, InvariantViolations(qdd)) << "seed " << seed << ", step " << step << ": " << what << "\n" << before;
    }
  }
}
