// The two dates of a dictionary: the formats and the default date of Today's Date, the [Birth Date] and
// [Today's Date] sections written by the date dialog's OK with the columns they claim or give back, and the
// age calculated from the two.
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
#include "opDateEdit.h"
#include "opUtil.h"
#include "orvWindowServices.h"

namespace {

using Lines = std::vector<std::string>;

// Each row is checked against the same index i in opDateFormatRow, opDateFormatIndex and
// opEncodeDateDefault, so the table must list the formats in the dialog's order: YMD is index 0
// and Y is index 5.
TEST(opDateEditTest, FormatsAreShownStoredAndMeasured) {
  const struct {
    const char* shown;
    const char* stored;
    int16_t length;
    const char* encoded;  // 4 July 2005
  } rows[] = {{"YYYYMMDD", "YMD", 8, "20050704"}, {"DDMMYYYY", "DMY", 8, "04072005"},
              {"MMDDYYYY", "MDY", 8, "07042005"}, {"MMYYYY", "MY", 6, "072005"},
              {"YYYYMM", "YM", 6, "200507"},       {"YYYY", "Y", 4, "2005"}};
  // Index 6 is refused as an invalid item index below, so there are six formats and the loop reads
  // every row of the table exactly once.
  for (int32_t i = 0; i < kDateFormatCount; ++i) {
    SCOPED_TRACE(rows[i].shown);
    EXPECT_STREQ(rows[i].shown, opDateFormatRow(i).shown);
    EXPECT_EQ(rows[i].length, opDateFormatRow(i).length);
    EXPECT_EQ(rows[i].stored, std::string(opGetFormatValue(rows[i].shown)));
    EXPECT_EQ(i, opDateFormatIndex(rows[i].stored));
    // The same date is encoded in each format, and parts the format lacks are dropped: index 3
    // (MY) gives "072005", and index 5 (Y) gives "2005".
    EXPECT_EQ(rows[i].encoded, std::string(opEncodeDateDefault(i, {2005, 7, 4})));
    // Read back: a format without the day stands for the 15th, without the month for July.
    const TDateParts read = opDecodeDateDefault(i, rows[i].encoded);
    EXPECT_EQ(2005, read.year);
    EXPECT_EQ(7, read.month);
    // Only the first three formats carry a day. For MY, YM and Y the decoded day is 15, and for Y
    // the month also comes back as 7 even though it was never stored.
    EXPECT_EQ(i < 3 ? 4 : 15, read.day);
  }
  // Blanks around the shown name are ignored, so "  YYYYMMDD " still maps to "YMD".
  EXPECT_EQ("YMD", std::string(opGetFormatValue("  YYYYMMDD ")));
  EXPECT_EQ(-1, opDateFormatIndex("ymd")) << "compared exactly";
  EXPECT_EQ(-1, opDateFormatIndex("DM"));
  // A name made of blanks alone is not a format and raises an error instead of returning a value.
  EXPECT_EQ("Error calling GetFormatValue", RaisedBy([] { opGetFormatValue(" "); }).message);
  EXPECT_EQ("Invalid ItemIndex to comboFormat", RaisedBy([] { opEncodeDateDefault(6, {2005, 1, 1}); }).message);
  EXPECT_EQ(TDateParts({1999, 12, 31}), opDecodeDateDefault(1, "31121999"));
  // 2004 is a leap year, so 29 February is accepted here, while 30 February 2005 is refused in the
  // next test.
  EXPECT_EQ(TDateParts({2004, 2, 29}), opDecodeDateDefault(0, "20040229"));
}

// Each text is decoded under its format index. Text of the wrong length fails while its pieces are
// being cut, as with "20" for Y (length 4) and seven characters for MDY. The empty text, letters,
// month 13, 30 February, day 0 and year 0 fail the date check instead.
TEST(opDateEditTest, StoredDefaultsThatAreNoDatesAreRefused) {
  const struct {
    int32_t index;
    const char* text;
    const char* message;
  } cases[] = {
      {5, "", "Invalid default date in Today's Date field"},
      {5, "20", "Invalid parameter passed to GetSubstring()"},
      {2, "0704200", "Invalid parameter passed to GetSubstring()"},
      {0, "2005AB04", "Invalid default date in Today's Date field"},
      {0, "20051304", "Invalid default date in Today's Date field"},
      {0, "20050230", "Invalid default date in Today's Date field"},
      {1, "00072005", "Invalid default date in Today's Date field"},
      {5, "0000", "Invalid default date in Today's Date field"},
  };
  // Each case is checked for the message that is raised, not only for a failure; the text is
  // attached to the output so a failing case can be told apart.
  for (const auto& c : cases)
    EXPECT_EQ(c.message, RaisedBy([&] { opDecodeDateDefault(c.index, c.text); }).message) << c.text;
}

// A record of 46 columns: the respondent ID in 1-5, Clinic in 45-46; dateSection (a date from column 30 or
// nothing) and the Empty Fields take the rest.
std::string Record(const std::string& middle, int emptyFields, const std::string& more = "") {
  // Columns 1-5 and 45-46 are fixed, and middle must cover 6-44. The emptyFields argument must
  // equal the number of Empty Field sections in middle, because it is written as the count.
  return "[Questionnaire]\nNumber of Other Questions=1\nNumber of Empty Fields=" + std::to_string(emptyFields) +
         "\n[Line Format]\nLength=46\n"
         "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=5\n" +
         middle + "[Other Question1]\nDescription=Clinic\nStart Column=45\nLength=2\n" + more;
}

// Length is derived as last - first + 1, so Empty(1, 6, 29) gives Start Column=6 and Length=24.
std::string Empty(int n, int first, int last) {
  return "[Empty Field" + std::to_string(n) + "]\nDescription=Empty Field" + std::to_string(n) +
         "\nStart Column=" + std::to_string(first) + "\nLength=" + std::to_string(last - first + 1) + "\n";
}

// No date: 6-44 free.
const std::string kNoDate = Record(Empty(1, 6, 44), 1);
// A date of the format and length from column 30, free columns around it.
std::string DateAt30(const char* name, const char* format, int length, const char* extra = "") {
  // When length is 0, the Length key is left out and the second empty field still starts 8 columns
  // after 30. With length 6, Empty Field2 covers 36-44 (Length 9); with 8, it covers 38-44 (Length
  // 7).
  return Record(Empty(1, 6, 29) + "[" + name + "]\nDescription=" + name + "\nDate Format=" + format +
                    "\nStart Column=30\n" + (length > 0 ? "Length=" + std::to_string(length) + "\n" : "") + extra +
                    Empty(2, 30 + (length > 0 ? length : 8), 44),
                2);
}

struct DateCase {
  const char* label;
  std::string fixture;
  const char* name;
  // Applied to the values LoadVarInfo returned, before CheckForm runs, to stand for the user's
  // edits in the dialog.
  std::function<void(TDateValues&)> change;
  // The message boxes CheckForm is expected to show, each with the answer given to it where one is
  // set. Empty means no box may appear.
  std::vector<ExpectedBox> boxes;
  // When false, nothing is saved, so the scratch copy must differ from the dictionary only by the
  // date's missing section.
  bool passes;
  Lines section;  // the date's section after OK, when it passes
  Lines others;   // the changes of every other section
};

// Today is fixed at 9 March 2011 so that a new Today's Date has a known default. Each case runs on
// its own scratch copy of its fixture.
TEST(opDateEditTest, EveryChangeWithItsSectionColumnsAndBoxes) {
  const FixedClock clock({2011, 3, 9});
  const DateCase cases[] = {
      {"a new birth date claims its eight columns", kNoDate, "Birth Date",
       [](TDateValues& v) {
         // Index 2 is MDY (8 columns), so the date takes 30-37: Empty Field1 shrinks to 6-29 (39
         // -> 24) and a new Empty Field2 covers 38-44.
         v.formatIndex = 2;
         v.startColumn = "30";
       },
       {}, true,
       {"Description=Birth Date", "Date Format=MDY", "Start Column=30", "Length=8"},
       {"[Questionnaire] Number of Empty Fields: 1 -> 2", "[Empty Field1] Length: 39 -> 24", "added [Empty Field2]"}},
      {"a new Today's Date writes its default in the layout of its format", kNoDate, "Today's Date",
       [](TDateValues& v) {
         v.formatIndex = 4;
         v.startColumn = "30";
         // Index 4 is YM, so the day is not stored and 15 July 2005 is written as "200507".
         v.defaultDate = {2005, 7, 15};
       },
       {}, true,
       {"Description=Today's Date", "Date Format=YM", "Start Column=30", "Length=6", "Default=200507"},
       {"[Questionnaire] Number of Empty Fields: 1 -> 2", "[Empty Field1] Length: 39 -> 24", "added [Empty Field2]"}},
      {"a new date without a column", kNoDate, "Birth Date", [](TDateValues&) {},
       {Refusal("Error:  Start Column Not Specified", "Please specify the starting column for this date field.")},
       false, {}, {}},
      {"a new date on another variable's field", kNoDate, "Birth Date",
       [](TDateValues& v) { v.startColumn = "46"; },
       {MultiColumnField(46, "Clinic", "start column for this date field")}, false, {}, {}},
      {"a shorter format offers the columns no longer used", DateAt30("Birth Date", "MDY", 8), "Birth Date",
       [](TDateValues& v) { v.formatIndex = 3; }, {GiveBack(36, 37, orvAnswer::No)}, true,
       {"Description=Birth Date", "Date Format=MY", "Start Column=30", "Length=6"},
       {"[Empty Field2] Start Column: 38 -> 36", "[Empty Field2] Length: 7 -> 9"}},
      {"a shorter format, the columns deleted", DateAt30("Birth Date", "MDY", 8), "Birth Date",
       [](TDateValues& v) { v.formatIndex = 3; }, {GiveBack(36, 37, orvAnswer::Yes)}, true,
       {"Description=Birth Date", "Date Format=MY", "Start Column=30", "Length=6"},
       {"[Line Format] Length: 46 -> 44", "[Empty Field2] Start Column: 38 -> 36",
        "[Other Question1] Start Column: 45 -> 43"}},
      {"a shorter format, Cancel keeps the dialog open", DateAt30("Birth Date", "MDY", 8), "Birth Date",
       [](TDateValues& v) { v.formatIndex = 5; }, {GiveBack(34, 37, orvAnswer::Cancel)}, false, {}, {}},
      {"a longer format claims the columns after the old end", DateAt30("Birth Date", "MY", 6), "Birth Date",
       [](TDateValues& v) { v.formatIndex = 0; }, {}, true,
       {"Description=Birth Date", "Date Format=YMD", "Start Column=30", "Length=8"},
       {"[Empty Field2] Start Column: 36 -> 38", "[Empty Field2] Length: 9 -> 7"}},
      {"a longer format next to another variable: the range is never shared",
       Record(Empty(1, 6, 29) +
                  "[Birth Date]\nDescription=Birth Date\nDate Format=Y\nStart Column=30\nLength=4\n"
                  "[Today's Date]\nDescription=Today's Date\nDate Format=Y\nStart Column=34\nLength=4\nDefault=2005\n" +
                  Empty(2, 38, 44),
              2),
       "Birth Date", [](TDateValues& v) { v.formatIndex = 4; },
       {InsertAt(2, 34, "Start Column  (Today's Date)", orvAnswer::OK)}, true,
       {"Description=Birth Date", "Date Format=YM", "Start Column=30", "Length=6"},
       {"[Line Format] Length: 46 -> 48", "[Today's Date] Start Column: 34 -> 36", "[Empty Field2] Start Column: 38 -> 40",
        "[Other Question1] Start Column: 45 -> 47", "added [Age]"}},
      {"a date without a length is as long as its format", DateAt30("Birth Date", "MDY", 0), "Birth Date",
       [](TDateValues& v) { v.formatIndex = 4; }, {GiveBack(36, 37, orvAnswer::No)}, true,
       {"Description=Birth Date", "Date Format=YM", "Start Column=30", "Length=6"},
       {"[Empty Field2] Start Column: 38 -> 36", "[Empty Field2] Length: 7 -> 9"}},
      {"an existing Today's Date keeps its keys in place; the new default follows the format",
       DateAt30("Today's Date", "Y", 4, "Default=2005\n"), "Today's Date",
       [](TDateValues& v) {
         v.formatIndex = 3;
         // Index 3 is MY, so 1 February 2006 is stored as "022006". Going from Y (4 columns) to MY
         // (6) pushes Empty Field2 from 34 to 36.
         v.defaultDate = {2006, 2, 1};
       },
       {}, true, {"Description=Today's Date", "Date Format=MY", "Start Column=30", "Length=6", "Default=022006"},
       {"[Empty Field2] Start Column: 34 -> 36", "[Empty Field2] Length: 11 -> 9"}},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchCase run(c.fixture);
    auto& [dictionary, scratch, services, scope] = run;
    TDateEdit edit;
    // Loading takes the date's section out of the scratch copy, which the next line checks. Save
    // later appends it again.
    TDateValues values = edit.LoadVarInfo(c.name, &scratch);
    EXPECT_EQ(nullptr, FindSection(scratch, c.name)) << "the date is out of the scratch copy while it is edited";
    c.change(values);
    // Boxes are set up before CheckForm because they are shown and answered during the check.
    // CheckBoxesShown confirms afterwards that they were.
    ExpectBoxes(services, c.boxes);
    const bool passes = edit.CheckForm(values);
    EXPECT_EQ(c.passes, passes);
    CheckBoxesShown(services, c.boxes);
    if (passes) {
      edit.Save(values);
      // Only the keys this dialog writes are expected. Any other keys the section held before are
      // not in the list.
      EXPECT_EQ(c.section, SectionLines(scratch, c.name));
      EXPECT_GT(scratch.GetSectionIndex(c.name), scratch.GetSectionIndex("Other Question1"))
          << "the date is appended after the sections that were there";
    }
    // The changes expected outside the date's own section. For a refused case this is empty: a
    // failed check, Cancel included, must leave the other sections untouched.
    EXPECT_EQ(c.others, DiffOutside(dictionary.qdd(), scratch, c.name));
    // Checked for every case, refused ones included, so the scratch copy must stay consistent even
    // while the date's section is out of it.
    EXPECT_EQ(Lines{}, InvariantViolations(scratch));
  }
}

TEST(opDateEditTest, LoadingShowsTheStoredDateOrToday) {
  const FixedClock clock({2011, 3, 9});
  // One editor serves all three dictionaries, so each LoadVarInfo must reset IsNew and
  // StartColumnEnabled rather than carry them over.
  TDateEdit edit;
  {
    TestDictionary dictionary(DateAt30("Today's Date", "Y", 4, "Default=2005\n"));
    const TDateValues values = edit.LoadVarInfo("Today's Date", dictionary.get());
    // "Y" is index 5, and its stored "2005" reads back as 15 July 2005, as in the format test.
    EXPECT_EQ(5, values.formatIndex);
    EXPECT_EQ(TDateParts({2005, 7, 15}), values.defaultDate);
    EXPECT_EQ("30", std::string(values.startColumn));
    EXPECT_FALSE(edit.IsNew());
    // A date that already has a start column keeps it fixed, and the instructions drop "and
    // location".
    EXPECT_FALSE(edit.StartColumnEnabled());
    EXPECT_EQ("Specify the formatting of Today's Date in the questionnaire file.", std::string(edit.Instructions()));
  }
  {
    TestDictionary dictionary(kNoDate);
    const TDateValues values = edit.LoadVarInfo("Today's Date", dictionary.get());
    // A date missing from the dictionary opens as MDY (index 2) with the clock's date.
    EXPECT_EQ(2, values.formatIndex);
    EXPECT_EQ(TDateParts({2011, 3, 9}), values.defaultDate) << "a new Today's Date shows today";
    EXPECT_TRUE(edit.IsNew());
    EXPECT_TRUE(edit.StartColumnEnabled());
    EXPECT_EQ("Specify the formatting and location of Today's Date in the questionnaire file.",
              std::string(edit.Instructions()));
  }
  {
    // A date without a start column is placed like a new one.
    TestDictionary dictionary(Record(Empty(1, 6, 44) + "[Birth Date]\nDescription=Birth Date\nDate Format=YMD\n", 1));
    edit.LoadVarInfo("Birth Date", dictionary.get());
    EXPECT_FALSE(edit.IsNew());
    // The section exists, so the date is not new, but without a Start Column its column can still
    // be chosen.
    EXPECT_TRUE(edit.StartColumnEnabled());
  }
  // Stored values the dialog cannot show: the section is out of the scratch copy, which the opener drops.
  const struct {
    std::string fixture;
    const char* name;
    // The first case has no Default key at all and is refused with the same message as an empty
    // default; "MMDD" is not one of the stored format codes.
    const char* message;
  } refused[] = {
      {DateAt30("Today's Date", "Y", 4), "Today's Date", "Invalid default date in Today's Date field"},
      {DateAt30("Birth Date", "MMDD", 4), "Birth Date", "Invalid date format in QDD File"},
      {DateAt30("Today's Date", "Y", 4, "Default=20\n"), "Today's Date", "Invalid parameter passed to GetSubstring()"},
  };
  for (const auto& r : refused) {
    TestDictionary dictionary(r.fixture);
    EXPECT_EQ(r.message, RaisedBy([&] { edit.LoadVarInfo(r.name, dictionary.get()); }).message) << r.fixture;
  }
}

// CheckModifyAge sets Age to Calculate from Dates only when both dates exist and Age has no asked
// definition: None, no Definition key, or no [Age] section at all. Specified and Formatted stay as
// they are, and a single date leaves Age unchanged.
TEST(opDateEditTest, BothDatesCalculateAnAgeThatIsNotAsked) {
  const std::string dates = "[Birth Date]\nDescription=Birth Date\nDate Format=Y\nStart Column=6\nLength=4\n"
                            "[Today's Date]\nDescription=Today's Date\nDate Format=Y\nStart Column=10\nLength=4\n"
                            "Default=2005\n";
  const struct {
    const char* label;
    std::string fixture;
    Lines age;  // [Age] afterwards
  } cases[] = {
      {"an age that is not asked", dates + "[Age]\nDescription=Age\nDefinition=None\nIs Question=false\n",
       {"Description=Age", "Definition=Calculate from Dates", "Is Question=false"}},
      {"an age without a definition", dates + "[Age]\nDescription=Age\n",
       {"Description=Age", "Definition=Calculate from Dates"}},
      {"no age at all", dates, {"Description=Age", "Definition=Calculate from Dates"}},
      {"an age in years stays", dates + "[Age]\nDescription=Age\nDefinition=Specified\nStart Column=20\nLength=2\n",
       {"Description=Age", "Definition=Specified", "Start Column=20", "Length=2"}},
      {"an age in coded ranges stays", dates + "[Age]\nDescription=Age\nDefinition=Formatted\n",
       {"Description=Age", "Definition=Formatted"}},
      {"one date only", "[Birth Date]\nDescription=Birth Date\n[Age]\nDescription=Age\nDefinition=None\n",
       {"Description=Age", "Definition=None"}},
  };
  for (const auto& c : cases) {
    TestDictionary dictionary(c.fixture);
    // Changes the dictionary in place; the section is read back from the same dictionary to
    // compare.
    CheckModifyAge(dictionary.qdd());
    EXPECT_EQ(c.age, SectionLines(dictionary.qdd(), "Age")) << c.label;
  }
}

}  // namespace
