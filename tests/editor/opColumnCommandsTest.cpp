// Moving a block of variables and inserting columns without a window: the checks and their boxes, the
// shifted columns of every section and of the page layout, and the Empty Field that keeps inserted space.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "EditorTestSupport.h"
#include "SectionDiff.h"
#include "TestSupport.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "opColumnCommands.h"
#include "opUtil.h"
#include "orvWindowServices.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Lines = std::vector<std::string>;

// The Foods Database text handed to the fixture: two foods, both in age group 0.
const char kFoods[] = "Food ID,Name,Age Group,Sex,Size,Energy\n1,Milk,0,0,0,1\n2,Tea,0,0,0,1\n";

// Formats each shown box as "[caption] text", the form used in every expectation below.
Lines Described(const std::vector<orvShownMessage>& shown) { return editortest::BoxLines(shown); }

// Respondent ID in 1-4, then one-column questions Q5 .. Q20 in the columns of their names.
std::string OneColumnQuestions() {
  // Record length 20 with Respondent ID in 1-4; Other Question n is named Q(n+4) and sits in
  // column n+4, so Q5 is in 5 and Q20 in 20.
  std::string text = "[Questionnaire]\nNumber of Other Questions=16\nNext Unique ID=1\n[Line Format]\nLength=20\n"
                     "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=4\n";
  for (int q = 5; q <= 20; ++q)
    text += "[Other Question" + std::to_string(q - 4) + "]\nDescription=Q" + std::to_string(q) +
            "\nStart Column=" + std::to_string(q) + "\nLength=1\n";
  return text;
}

// Every test here works on the fixture's context_ and dictionary, with the foods text above as its
// database.
class ColumnCommands : public editortest::EditorModelTest {
protected:
  ColumnCommands() : EditorModelTest(kFoods) {}

  // Each OpenLayout reopens the same golden layout, so every case starts from the unchanged
  // dictionary and Diff compares against that file.
  void OpenLayout() {
    OpenText(ReadFile((fs::path(testsupport::SourceRoot()) / "tests/editor/golden/layout.qdd").string()));
  }

  // Rows are collected in the order of the descriptions asked for. The count must equal the number
  // of descriptions, so a caption that is missing shows up as a failure.
  std::vector<TVarRow> Rows(const std::vector<std::string>& descriptions) {
    std::vector<TVarRow> rows;
    for (const std::string& d : descriptions)
      for (const TVarRow& row : context_.GetRows())
        if (d == row.caption.GetCString())
          rows.push_back(row);
    EXPECT_EQ(descriptions.size(), rows.size());
    return rows;
  }
  // The dictionary against the text it was opened from.
  Lines Diff() {
    // Reads the file at qddPath_ again from disk and lists each section difference against the
    // dictionary in memory.
    ZdIniFile opened(qddPath_.c_str(), true, false, 0x301);
    return DiffSections(opened, qdd());
  }
  // Returns -1 when no section has that description, and 0 when the section has no Start Column.
  int StartOf(const char* description) {
    const ZdIniSection* section = qdd().FindFirstSection("Description", description);
    return section ? section->GetInt("Start Column", 0) : -1;
  }
};

// ------------------------------------------------------------------------------------------------ Move

TEST_F(ColumnCommands, AMovedBlockEndsBeforeItsTargetOrStartsAtIt) {
  // A target right of the block makes the block end just before it: with target 20, Q10-Q12 go to
  // 17-19. A target on the left makes the block start at it: with target 5, they go to 5-7.
  const struct {
    int16_t target;
    std::vector<int> starts;  // of Q5 .. Q20
  } cases[] = {
      // Right: the block 10-12 goes to 17-19, the old 13-19 close up to 10-16.
      {20, {5, 6, 7, 8, 9, 17, 18, 19, 10, 11, 12, 13, 14, 15, 16, 20}},
      // Left: the block goes to 5-7, the old 5-9 move up to 8-12.
      {5, {8, 9, 10, 11, 12, 5, 6, 7, 13, 14, 15, 16, 17, 18, 19, 20}},
      // The end of the record: Length + 1.
      {21, {5, 6, 7, 8, 9, 18, 19, 20, 10, 11, 12, 13, 14, 15, 16, 17}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    OpenText(OneColumnQuestions());
    opMoveBlock block;
    // The selection Q10-Q12 gives a block over columns 10 to 12.
    ASSERT_TRUE(opCheckMoveSelection(context_, Rows({"Q10", "Q11", "Q12"}), block));
    EXPECT_EQ(10, block.first);
    EXPECT_EQ(12, block.last);
    ASSERT_TRUE(opCheckMoveLocation(qdd(), block.first, block.last, c.target));
    opMoveVariables(context_, block, c.target);
    std::vector<int> starts;
    for (int q = 5; q <= 20; ++q)
      starts.push_back(StartOf(("Q" + std::to_string(q)).c_str()));
    EXPECT_EQ(c.starts, starts);
    // A move only reorders columns, so the record length stays 20 and Respondent ID stays at 1.
    EXPECT_EQ(20, qdd().GetSection("Line Format")->GetInt("Length", 0));
    EXPECT_EQ(1, StartOf("Respondent ID"));
    // The list is reloaded in the new order.
    EXPECT_EQ("Q10", std::string(context_.GetRows()[static_cast<size_t>(c.starts[5] - 4)].caption.GetCString()));
    EXPECT_TRUE(context_.IsModified());
    // A move that is allowed shows no box.
    EXPECT_EQ(Lines{}, Described(services_.messages));
  }
}

TEST_F(ColumnCommands, AMoveShiftsEverySectionAndThePageSetsBetween) {
  OpenLayout();
  opMoveBlock block;
  ASSERT_TRUE(opCheckMoveSelection(context_, Rows({"Milk", "Tea"}), block));
  // Milk and Tea together cover columns 8 to 13.
  EXPECT_EQ(8, block.first);
  EXPECT_EQ(13, block.last);
  // To the front of Notes: Milk and Tea end at 14-19, the Empty Field and Clinic move down by 6. The
  // generated sections follow: Milk's two-column frequency is marked at 14, Clinic (not checked) at 11-13.
  opMoveVariables(context_, block, 20);
  // Only the columns between the block and the target shift: the Empty Field 14 -> 8 and Clinic 17
  // -> 11. The missing-data ranges follow the same shift.
  EXPECT_EQ((Lines{"[Food Question1] Frequency Column: 8 -> 14", "[Food Question1] Size Column: 10 -> 16",
                   "[Food Question2] Yes/No Column: 11 -> 17", "[Food Question2] Frequency Column: 12 -> 18",
                   "[Food Question2] Size Column: 13 -> 19", "[Empty Field1] Start Column: 14 -> 8",
                   "[Other Question1] Start Column: 17 -> 11", "[MARKED/UNMARKED COLUMNS] Marked Column1: 8 -> 14",
                   "[COLUMNS TO CHECK FOR MISSING DATA] Range1: 5-16 -> 5-10",
                   "[COLUMNS TO CHECK FOR MISSING DATA] Range2: 20-30 -> 14-30"}),
            Diff());
  EXPECT_EQ(Lines{}, Described(services_.messages));

  // Moving left over a page start: Notes and Bread's columns from 17 to 20 move up; the page set that
  // began with Notes at 20 follows it.
  OpenLayout();
  // Visit (27-30) moves to start at 17, so everything from 17 to 26 shifts right by 4, including
  // Page Set2 at 20.
  ASSERT_TRUE(opCheckMoveSelection(context_, Rows({"Visit"}), block));
  opMoveVariables(context_, block, 17);
  EXPECT_EQ((Lines{"[Other Question1] Start Column: 17 -> 21", "[Other Question2] Start Column: 20 -> 24",
                   "[Food Question3] Yes/No Column: 22 -> 26", "[Food Question3] Frequency Column: 25 -> 29",
                   "[Food Question3] Size Column: 26 -> 30", "[Other Question3] Start Column: 27 -> 17",
                   "[Starting Columns - Page Pairs] Page Set2: 20 -> 24",
                   "[COLUMNS TO CHECK FOR MISSING DATA] Range1: 5-16 -> 5-20",
                   "[COLUMNS TO CHECK FOR MISSING DATA] Range2: 20-30 -> 24-30"}),
            Diff());
  EXPECT_EQ(Lines{}, Described(services_.messages));
}

TEST_F(ColumnCommands, APageStartInsideTheMovedBlockStaysWhereItIs) {
  OpenLayout();
  // The second page set is made to start at Clinic's column 17, inside the block that will move.
  qdd().GetSection("Starting Columns - Page Pairs")->SetString("Page Set2", "17");
  qdd().GetSection("Starting Columns - Page Pairs")->SetString("Page Set3", "N/A");
  opMoveBlock block;
  ASSERT_TRUE(opCheckMoveSelection(context_, Rows({"Clinic"}), block));
  // A copy of the checked block, taken before the move, is used again after reopening.
  opMoveBlock sectionsOnly = block;
  // Clinic (17-19) goes in front of Visit: Notes and Bread come down to 17; the start at 17 is Clinic's.
  opMoveVariables(context_, block, 27);
  const ZdIniSection* pages = qdd().GetSection("Starting Columns - Page Pairs");
  // The start at 17 stays put: Notes comes down into it while Clinic leaves.
  EXPECT_STREQ("17", pages->GetString("Page Set2", ""));
  EXPECT_STREQ("N/A", pages->GetString("Page Set3", ""));
  // Clinic (17-19) ends just before 27, at 24-26.
  EXPECT_EQ(24, StartOf("Clinic"));
  EXPECT_EQ(17, StartOf("Notes"));
  EXPECT_EQ(Lines{}, Described(services_.messages));

  // Two page sets that come to share a start are pointed out.
  OpenLayout();
  // Page Set3 at 17 stays where it is, while the set at Notes' 20 shifts down to 17, so two sets
  // now share a start and a notice is expected.
  qdd().GetSection("Starting Columns - Page Pairs")->SetString("Page Set3", "17");
  opShiftMovedBlock(qdd(), sectionsOnly, 27);
  EXPECT_EQ((Lines{"[Notice] The page layout now gives two page sets the same start column.  Please check "
                   "Settings > Page Layout."}),
            Described(services_.messages));
}

TEST_F(ColumnCommands, AMoveIsRefusedBeforeAnythingChanges) {
  const std::string sortFirst = std::string("Please sort variables by Column(s).") + "\n" +
                                "(Click on the 'Column(s)' column header.)";
  const struct {
    const char* label;
    int sortColumn;
    std::vector<std::string> rows;
    std::string box;
  } cases[] = {
      {"sorted by description", 0, {"Clinic"}, "[Notice] " + sortFirst},
      {"sorted by type", 2, {"Clinic"}, "[Notice] " + sortFirst},
      {"nothing selected", 1, {}, "[Notice] Please select the item(s) to be moved."},
      {"a gap between the variables", 1, {"Milk", "Clinic"},
       "[Error:  Specified variables are not contiguous] The selected variables MUST use contiguous column positions."},
      {"a column of the block is another variable's", 1, {"Notes"},
       "[Error:  Specified variable column is used elsewhere] Column  22 is used by another variable.\n"
       "You may either edit the unselected variable which uses this column\n"
       "or remove the variable with this column from the selection list."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OpenLayout();
    services_.messages.clear();
    // Column 1 is the Column(s) sort the move needs; only the other sorts are applied here.
    if (c.sortColumn != 1)
      context_.SortBy(c.sortColumn);
    opMoveBlock block;
    // A refused selection shows exactly one box, changes no section, and leaves the context
    // unmodified.
    EXPECT_FALSE(opCheckMoveSelection(context_, Rows(c.rows), block));
    EXPECT_EQ(Lines{c.box}, Described(services_.messages));
    EXPECT_EQ(Lines{}, Diff());
    EXPECT_FALSE(context_.IsModified());
  }
  // Selected together with the variable that shares its column, the block may move.
  OpenLayout();
  opMoveBlock block;
  // Notes and Bread, selected together, form one block over 20-26.
  EXPECT_TRUE(opCheckMoveSelection(context_, Rows({"Notes", "Bread"}), block));
  EXPECT_EQ(20, block.first);
  EXPECT_EQ(26, block.last);
}

TEST_F(ColumnCommands, TheMoveDialogChecksItsTargetColumn) {
  OpenLayout();
  const std::string notAllowed = "[Error:  Specified column is not allowed] ";
  const struct {
    int16_t first, last, c;
    std::string box;  // empty: the target passes
  } cases[] = {
      {17, 19, 0, notAllowed + "The column given is outside the record length.\nIf this was a mistake, please "
                               "correct the column.\nOtherwise, use Insert Columns to add additional space."},
      {17, 19, 32, notAllowed + "The column given is outside the record length.\nIf this was a mistake, please "
                                "correct the column.\nOtherwise, use Insert Columns to add additional space."},
      {17, 19, 18, notAllowed + "The column given is inside the block to be moved."},
      {17, 19, 17, notAllowed + "The column given is inside the block to be moved."},
      // The second column of Milk's two-column frequency.
      {17, 19, 9,
       "[ERROR:  New columns can not be inserted in the middle of a field] Column 9 is a column within a "
       "multi-column field in:  Milk\n\nYou can not insert new columns at this location.  If you simply specified "
       "the wrong location for the new colums, click OK and correct it.\n\nIf Milk is not correctly defined, click "
       "OK and then cancel to get back to the main screen.  You may then edit that field.\n"},
      {17, 19, 8, ""},
      {17, 19, 20, ""},
      {17, 19, 31, ""},  // the end of the record
  };
  for (const auto& c : cases) {
    services_.messages.clear();
    // For block 17-19 in a record of 30: 0 and 32 are outside, 17 and 18 are inside the block, 9
    // is inside Milk's two-column frequency (8-9), and 8, 20 and 31 (the end) all pass.
    EXPECT_EQ(c.box.empty(), opCheckMoveLocation(qdd(), c.first, c.last, c.c)) << c.c;
    EXPECT_EQ(c.box.empty() ? Lines{} : Lines{c.box}, Described(services_.messages)) << c.c;
  }
  // The target the dialog reads: the typed number, 0 for none, or the end of the record.
  EXPECT_EQ(12, opMoveTarget(qdd(), true, "12"));
  // An empty field or one with a non-digit reads as 0.
  EXPECT_EQ(0, opMoveTarget(qdd(), true, ""));
  EXPECT_EQ(0, opMoveTarget(qdd(), true, "1x"));
  // When no number is typed, the target is the end of the record: length 30 plus 1.
  EXPECT_EQ(31, opMoveTarget(qdd(), false, "12"));
  EXPECT_EQ(Lines{}, Diff());
}

// ---------------------------------------------------------------------------------------------- Insert

TEST_F(ColumnCommands, InsertedColumnsMoveEveryLaterColumnAndBecomeAnEmptyField) {
  const struct {
    const char* label;
    bool addToEnd;
    int32_t pos, n;
    Lines diff;
  } cases[] = {
      {"3 at column 20", false, 20, 3,
       {"[Line Format] Length: 30 -> 33", "[Other Question2] Start Column: 20 -> 23",
        "[Food Question3] Yes/No Column: 22 -> 25", "[Food Question3] Frequency Column: 25 -> 28",
        "[Food Question3] Size Column: 26 -> 29", "[Other Question3] Start Column: 27 -> 30",
        "[Starting Columns - Page Pairs] Page Set2: 20 -> 23", "[Questionnaire] Number of Empty Fields: 1 -> 2",
        "added [Empty Field2]", "[COLUMNS TO CHECK FOR MISSING DATA] Range2: 20-30 -> 20-33"}},
      {"3 at column 17, just after the Empty Field, which grows", false, 17, 3,
       {"[Line Format] Length: 30 -> 33", "[Empty Field1] Length: 3 -> 6", "[Other Question1] Start Column: 17 -> 20",
        "[Other Question2] Start Column: 20 -> 23", "[Food Question3] Yes/No Column: 22 -> 25",
        "[Food Question3] Frequency Column: 25 -> 28", "[Food Question3] Size Column: 26 -> 29",
        "[Other Question3] Start Column: 27 -> 30", "[Starting Columns - Page Pairs] Page Set2: 20 -> 23",
        "[COLUMNS TO CHECK FOR MISSING DATA] Range1: 5-16 -> 5-19",
        "[COLUMNS TO CHECK FOR MISSING DATA] Range2: 20-30 -> 23-33"}},
      {"5 at the end", true, 0, 5,
       {"[Questionnaire] Number of Empty Fields: 1 -> 2", "[Line Format] Length: 30 -> 35", "added [Empty Field2]",
        "[COLUMNS TO CHECK FOR MISSING DATA] Range2: 20-30 -> 20-35"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OpenLayout();
    // Insert before at pos is the opposite of add to end, so the two flags are passed as
    // opposites.
    EXPECT_TRUE(opInsertColumns(context_, c.addToEnd, !c.addToEnd, c.pos, c.n));
    Lines diff = Diff();
    // Both lists are sorted, so only the set of differences is compared and not their order.
    std::sort(diff.begin(), diff.end());
    Lines expected = c.diff;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, diff);
    EXPECT_EQ(Lines{}, Described(services_.messages));
    EXPECT_TRUE(context_.IsModified());
  }
  // The new Empty Fields: over 20-22 and over 31-35.
  OpenLayout();
  // Three columns before 20 become Empty Field2 over 20-22.
  opInsertColumns(context_, false, true, 20, 3);
  EXPECT_EQ((Lines{"Description=Empty Field2", "Start Column=20", "Length=3"}), SectionLines(qdd(), "Empty Field2"));
  OpenLayout();
  // Five columns added to a record of 30 become Empty Field2 over 31-35.
  opInsertColumns(context_, true, false, 0, 5);
  EXPECT_EQ((Lines{"Description=Empty Field2", "Start Column=31", "Length=5"}), SectionLines(qdd(), "Empty Field2"));

  // An Empty Field at the end of the record grows with columns added to the end.
  OpenText(
      "[Questionnaire]\nNumber of Empty Fields=1\nNext Unique ID=1\n[Line Format]\nLength=10\n"
      "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=4\n"
      "[Empty Field1]\nDescription=Empty Field1\nStart Column=5\nLength=6\n");
  // The existing Empty Field1 ends at the last column (5-10), so it grows from 6 to 11 columns
  // instead of a new field being added. A missing-data section is also created.
  EXPECT_TRUE(opInsertColumns(context_, true, false, 0, 5));
  EXPECT_EQ((Lines{"[Line Format] Length: 10 -> 15", "[Empty Field1] Length: 6 -> 11",
                   "added [COLUMNS TO CHECK FOR MISSING DATA]"}),
            Diff());
}

TEST_F(ColumnCommands, AnInsertIsRefusedWithItsReason) {
  // Column 0 and column 31 are both refused for insert before in a record of 30, while a move
  // accepts 31 as the end.
  const std::string invalid =
      "[Error] Invalid entry for \"Insert Column Before\".  There are 30 characters currently in the record.  Use "
      "\"Add to End\" to increase the record length.";
  const struct {
    const char* label;
    bool addToEnd, insertBefore;
    int32_t pos, n;
    std::string box;
  } cases[] = {
      {"no place chosen", false, false, 5, 3, "[Error] Specify the position of the columns to be inserted."},
      {"no number of columns", true, false, 0, 0, "[Error] Please specify the number of columns to insert."},
      {"column 0", false, true, 0, 3, invalid},
      {"past the record", false, true, 31, 3, invalid},
      {"inside a two-column frequency", false, true, 9, 3,
       "[ERROR:  New columns can not be inserted in the middle of a field] Column 9 is a column within a "
       "multi-column field in:  Milk\n\nYou can not insert new columns at this location.  If you simply specified "
       "the wrong location for the new colums, click OK and correct it.\n\nIf Milk is not correctly defined, click "
       "OK and then cancel to get back to the main screen.  You may then edit that field.\n"},
      {"a record longer than the longest", true, false, 0, 32738,
       "[Error] The record can not be longer than 32767 characters.  There are 30 characters currently in the "
       "record."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OpenLayout();
    EXPECT_FALSE(opInsertColumns(context_, c.addToEnd, c.insertBefore, c.pos, c.n));
    EXPECT_EQ(Lines{c.box}, Described(services_.messages));
    EXPECT_EQ(Lines{}, Diff());
    EXPECT_FALSE(context_.IsModified());
  }
  // The longest record there may be.
  OpenLayout();
  // 30 + 32737 = 32767, exactly the longest record allowed, is accepted.
  EXPECT_TRUE(opInsertColumns(context_, true, false, 0, 32737));
  EXPECT_EQ(32767, qdd().GetSection("Line Format")->GetInt("Length", 0));
}

TEST_F(ColumnCommands, DigitFieldsAndTheAddToEndCaption) {
  const struct {
    const char* text;
    int32_t number;
  } cases[] = {{"", 0}, {"0", 0}, {"42", 42}, {"0042", 42}, {"4a", 0}, {" 4", 0}, {"99999999999", INT32_MAX}};
  for (const auto& c : cases)
    EXPECT_EQ(c.number, opNumberOf(c.text)) << c.text;
  OpenLayout();
  // The caption names the current record length, 30.
  EXPECT_STREQ("Add columns to end of record (after column 30)", opAddToEndCaption(qdd()).GetCString());
}

}  // namespace
