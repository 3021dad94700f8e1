// The age of a dictionary: the ways it is asked, the [Age] section written for each, the record columns
// each change claims or gives back, the response codes of the coded ranges and the check of a range.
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
#include "opAgeEdit.h"
#include "opUtil.h"
#include "orvWindowServices.h"

namespace {

using Lines = std::vector<std::string>;

// A record of 46 columns: the respondent ID in 1-5, Empty Field1 up to 39, the age from 40, Empty Field2 up
// to 44 and Clinic in 45-46. ageSection is [Age] and emptyStart the first column of Empty Field2; the dates,
// when there are any, take 6-17 and Empty Field1 starts after them.
std::string Record(const std::string& ageSection, int emptyStart, const std::string& more = "",
                   const char* startCode = "0") {
  // Dates in kDates fill columns 6-17 (Birth Date 6-13, Today's Date 14-17), so Empty Field1
  // starts at 18 with them and at 6 without. Its length, 40 - firstFree, is 22 or 34, so it always
  // ends at column 39, just before the age.
  const int firstFree = more.find("Birth Date") != std::string::npos ? 18 : 6;
  // Empty Field2 runs from emptyStart to 44, the column before Clinic. With emptyStart 41 it has 4
  // columns, with 42 it has 3 (kYears fills 40-41), and with 40 it has 5 (kNotAsked has no
  // column). Extra sections are appended after Clinic.
  return "[Questionnaire]\nNumber of Other Questions=1\nNumber of Empty Fields=2\n"
         "[Line Format]\nLength=46\nStart Code=" + std::string(startCode) + "\n"
         "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=5\n"
         "[Empty Field1]\nDescription=Empty Field1\nStart Column=" + std::to_string(firstFree) +
         "\nLength=" + std::to_string(40 - firstFree) + "\n" +
         ageSection +
         "[Empty Field2]\nDescription=Empty Field2\nStart Column=" + std::to_string(emptyStart) +
         "\nLength=" + std::to_string(45 - emptyStart) + "\n"
         "[Other Question1]\nDescription=Clinic\nStart Column=45\nLength=2\n" + more;
}

// A one-column age at 40 with two coded ranges, codes 0 and 1 and groups 0 and 1; it pairs with
// Record(kRanges, 41).
const char kRanges[] =
    "[Age]\nDescription=Age\nDefinition=Formatted\nStart Column=40\nLength=1\nNumber of Age Formats=2\n"
    "Code1=0\nText1=Under 50\nAge Group1=0\nCode2=1\nText2=50 or over\nAge Group2=1\n";
// A two-column age in years over 40-41, paired with an Empty Field2 that starts at 42.
const char kYears[] = "[Age]\nDescription=Age\nDefinition=Specified\nStart Column=40\nLength=2\n";
// An age with no column at all, so Empty Field2 starts at 40 and covers 40-44.
const char kNotAsked[] = "[Age]\nDescription=Age\nDefinition=None\nIs Question=false\n";
// Both dates with their columns; when they are present, the not-asked case expects Definition to
// become "Calculate from Dates" rather than "None".
const char kDates[] =
    "[Birth Date]\nDescription=Birth Date\nDate Format=MDY\nStart Column=6\nLength=8\n"
    "[Today's Date]\nDescription=Today's Date\nDate Format=Y\nStart Column=14\nLength=4\nDefault=2005\n";

// The [Age] lines expected after OK for coded ranges at column 40; they equal the body of kRanges.
const Lines kRangesSaved{"Description=Age",    "Definition=Formatted", "Start Column=40", "Length=1",
                         "Number of Age Formats=2", "Code1=0",          "Text1=Under 50",  "Age Group1=0",
                         "Code2=1",            "Text2=50 or over",     "Age Group2=1"};

// The change a person makes in the dialog.
using Change = std::function<void(TAgeEdit& edit, TAgeValues& values)>;

// Sets the way and then calls FollowWay so the edit can move the column between fields. Cases that
// assign values.way directly skip FollowWay.
Change Way(opAgeWay way) {
  return [way](TAgeEdit& edit, TAgeValues& values) {
    values.way = way;
    edit.FollowWay(values);
  };
}

// Two ranges added as Add does.
void AddTwoRanges(TAgeEdit& edit, TAgeValues& values) {
  // Each range asks NextRangeCode with the number of ranges already held, so the two calls pass 0
  // and then 1.
  for (const char* text : {"Under 50", "50 or over"}) {
    char code = 0;
    opRefusal refusal;
    // ASSERT_TRUE in a void helper returns only from this helper; the test case goes on with fewer
    // ranges.
    ASSERT_TRUE(edit.NextRangeCode(values.ranges.size(), code, refusal));
    // The group digit is taken before push_back, so "Under 50" gets group "0" and "50 or over"
    // gets group "1".
    values.ranges.push_back({ZdString(code), text, ZdString(static_cast<char>('0' + values.ranges.size()))});
  }
}

// One scenario: the fixture text, how [Age] is opened, the user's change, the boxes expected with
// their answers, whether CheckForm passes, and the expected sections.
struct AgeCase {
  const char* label;
  std::string fixture;
  bool load;  // the opener loads [Age] (taken out of the scratch copy); otherwise a new age (SetFile)
  Change change;
  std::vector<ExpectedBox> boxes;
  // The result CheckForm must return; when it is false, [Age] is not saved or compared.
  bool passes;
  Lines age;     // [Age] after OK, when it passes
  Lines others;  // the changes of every other section
};

TEST(opAgeEditTest, EveryWayWithItsSectionColumnsAndBoxes) {
  // Case one traced: ranges use only 40, and years need 40-41, so column 41 comes out of Empty
  // Field2, which goes from 41-44 to 42-44 (start 41 -> 42, length 4 -> 3).
  const AgeCase cases[] = {
      {"coded ranges switched to years: the column after the field is claimed", Record(kRanges, 41), true,
       Way(opAgeWay::Years), {}, true,
       {"Description=Age", "Definition=Specified", "Start Column=40", "Length=2"},
       {"[Empty Field2] Start Column: 41 -> 42", "[Empty Field2] Length: 4 -> 3"}},
      {"years switched to coded ranges: the second column kept in an Empty Field", Record(kYears, 42), true,
       [](TAgeEdit& edit, TAgeValues& values) {
         // Years at 40-41 become a one-column code at 40, so the box about column 41 is answered
         // No. The column stays in Empty Field2, which goes from 42-44 to 41-44.
         Way(opAgeWay::Formatted)(edit, values);
         AddTwoRanges(edit, values);
       },
       {GiveBack(41, 41, orvAnswer::No)}, true, kRangesSaved,
       {"[Empty Field2] Start Column: 42 -> 41", "[Empty Field2] Length: 3 -> 4"}},
      {"years switched to coded ranges: the second column deleted", Record(kYears, 42), true,
       [](TAgeEdit& edit, TAgeValues& values) {
         // Here the same box is answered Yes, so column 41 is removed. The record shrinks 46 -> 45
         // and every later column moves left by one: Empty Field2 42 -> 41 and Clinic 45 -> 44.
         Way(opAgeWay::Formatted)(edit, values);
         AddTwoRanges(edit, values);
       },
       {GiveBack(41, 41, orvAnswer::Yes)}, true, kRangesSaved,
       {"[Line Format] Length: 46 -> 45", "[Empty Field2] Start Column: 42 -> 41",
        "[Other Question1] Start Column: 45 -> 44"}},
      {"Cancel in the column question keeps the dialog open", Record(kYears, 42), true,
       [](TAgeEdit& edit, TAgeValues& values) {
         // Cancel makes CheckForm fail, so nothing is saved and no other section changes.
         Way(opAgeWay::Formatted)(edit, values);
         AddTwoRanges(edit, values);
       },
       {GiveBack(41, 41, orvAnswer::Cancel)}, false, {}, {}},
      {"switched to not asked: the whole field kept in an Empty Field", Record(kRanges, 41), true,
       Way(opAgeWay::NotAsked), {GiveBack(40, 40, orvAnswer::No)}, true,
       {"Description=Age", "Definition=None", "Is Question=false"},
       {"[Empty Field1] Length: 34 -> 35"}},
      {"switched to not asked with both dates: calculated, the field deleted", Record(kRanges, 41, kDates), true,
       Way(opAgeWay::NotAsked), {GiveBack(40, 40, orvAnswer::Yes)}, true,
       {"Description=Age", "Definition=Calculate from Dates", "Is Question=false"},
       {"[Line Format] Length: 46 -> 45", "[Empty Field2] Start Column: 41 -> 40",
        "[Other Question1] Start Column: 45 -> 44"}},
      {"switched to not asked, then Cancel", Record(kYears, 42), true, Way(opAgeWay::NotAsked),
       {GiveBack(40, 41, orvAnswer::Cancel)}, false, {}, {}},
      {"coded ranges without a range", Record(kYears, 42), true,
       Way(opAgeWay::Formatted),
       {Refusal("Error!", "Please specify the formats used to interpret the age code.")}, false, {}, {}},
      {"coded ranges without a column", Record(kNotAsked, 40), false,
       [](TAgeEdit& edit, TAgeValues& values) {
         // The way is set without FollowWay, and the new age never had a column, so formatColumn
         // stays empty and the check refuses.
         values.way = opAgeWay::Formatted;
         AddTwoRanges(edit, values);
       },
       {Refusal("Error!", "Please enter the column used to code age.")}, false, {}, {}},
      {"years without a column", Record(kNotAsked, 40), false, Way(opAgeWay::Years),
       {Refusal("Error!", "Please enter the starting column for the age field.")}, false, {}, {}},
      {"a new age in years claims two free columns; [Age] is rewritten in its place", Record(kNotAsked, 40), false,
       [](TAgeEdit&, TAgeValues& values) {
         // Column 40 is typed straight into the values. The new field takes 40-41 from Empty
         // Field2, which goes from 40-44 to 42-44.
         values.way = opAgeWay::Years;
         values.yearsColumn = "40";
       },
       {}, true, {"Description=Age", "Definition=Specified", "Start Column=40", "Length=2"},
       {"[Empty Field2] Start Column: 40 -> 42", "[Empty Field2] Length: 5 -> 3"}},
      {"a new age on another variable's start column: the insertion refused", Record(kNotAsked, 40), false,
       [](TAgeEdit&, TAgeValues& values) {
         // Column 45 is Clinic's start, so the box offers to insert space there; Cancel refuses
         // the form.
         values.way = opAgeWay::Years;
         values.yearsColumn = "45";
       },
       {InsertAt(2, 45, "Start Column  (Clinic)", orvAnswer::Cancel)}, false, {}, {}},
      {"a new age in coded ranges inserted before another variable", Record(kNotAsked, 40), false,
       [](TAgeEdit& edit, TAgeValues& values) {
         // One column inserted at 45 and accepted with OK: the record grows 46 -> 47 and Clinic
         // moves 45 -> 46, while Empty Field2 stays as it was.
         values.way = opAgeWay::Formatted;
         values.formatColumn = "45";
         AddTwoRanges(edit, values);
       },
       {InsertAt(1, 45, "Start Column  (Clinic)", orvAnswer::OK)}, true,
       {"Description=Age", "Definition=Formatted", "Start Column=45", "Length=1", "Number of Age Formats=2",
        "Code1=0", "Text1=Under 50", "Age Group1=0", "Code2=1", "Text2=50 or over", "Age Group2=1"},
       {"[Line Format] Length: 46 -> 47", "[Other Question1] Start Column: 45 -> 46"}},
      {"a loaded age left as it was", Record(kRanges, 41), true, [](TAgeEdit&, TAgeValues&) {}, {}, true,
       kRangesSaved, {}},
  };
  // Each case gets a fresh ScratchCase; dictionary keeps the opened text and scratch takes the
  // edits, which DiffOutside compares afterwards.
  for (const AgeCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchCase run(c.fixture);
    auto& [dictionary, scratch, services, scope] = run;
    TAgeEdit edit;
    TAgeValues values;
    if (c.load) {
      // The section is copied before DeleteSection removes it from scratch, because LoadAge then
      // reads the copy and not the deleted section. SaveChanges writes [Age] back into scratch.
      const ZdIniSection section(*FindSection(scratch, "Age"));
      DeleteSection("Age", &scratch, false);
      values = edit.LoadAge(&section, &scratch);
      // Every loaded fixture puts the age at column 40, whatever its way.
      EXPECT_EQ(40, edit.GetLoadedStart());
    } else {
      // With no [Age] loaded, SetFile starts a new age that is not asked.
      values = edit.SetFile(&scratch);
      EXPECT_EQ(opAgeWay::NotAsked, values.way);
    }
    c.change(edit, values);
    // The boxes and their answers are queued before CheckForm, because the check shows them while
    // it runs. CheckBoxesShown then confirms that each one appeared.
    ExpectBoxes(services, c.boxes);
    const bool passes = edit.CheckForm(values);
    EXPECT_EQ(c.passes, passes);
    CheckBoxesShown(services, c.boxes);
    if (passes) {
      edit.SaveChanges(values);
      EXPECT_EQ(c.age, SectionLines(scratch, "Age"));
    }
    // Other sections are compared even when the check fails, so a refused or cancelled form must
    // leave them untouched and produce an empty list.
    EXPECT_EQ(c.others, DiffOutside(dictionary.qdd(), scratch, "Age"));
    // The dictionary must keep its invariants in every case, whether it passes or not.
    EXPECT_EQ(Lines{}, InvariantViolations(scratch));
  }
}

TEST(opAgeEditTest, LoadedFieldsKeepTheirColumnAndFollowTheWay) {
  TestDictionary dictionary(Record(kYears, 42));
  TAgeEdit edit;
  // Loaded directly from the opened dictionary, with no scratch copy or deletion.
  TAgeValues values = edit.LoadAge(FindSection(dictionary.qdd(), "Age"), dictionary.get());
  EXPECT_EQ(opAgeWay::Years, values.way);
  EXPECT_EQ("40", std::string(values.yearsColumn));
  // The loaded width comes from "Length=2" in kYears.
  EXPECT_EQ(2, edit.GetLoadedLength());
  // The column of a loaded field is not typed again: neither field takes input.
  for (opAgeWay way : {opAgeWay::NotAsked, opAgeWay::Years, opAgeWay::Formatted}) {
    // Once a field is loaded, neither column field takes input, whatever the way.
    EXPECT_FALSE(edit.YearsColumnEnabled(way));
    EXPECT_FALSE(edit.FormatColumnEnabled(way));
  }
  // Switching to coded ranges moves the loaded column 40 from yearsColumn to formatColumn, which
  // leaves yearsColumn empty.
  values.way = opAgeWay::Formatted;
  edit.FollowWay(values);
  EXPECT_EQ("", std::string(values.yearsColumn));
  EXPECT_EQ("40", std::string(values.formatColumn));

  // A new age: the field of the way chosen takes input.
  edit.SetFile(dictionary.get());
  // SetFile clears the loaded field, so its start reads 0.
  EXPECT_EQ(0, edit.GetLoadedStart());
  // For a new age, only the field that belongs to the chosen way is enabled.
  EXPECT_TRUE(edit.YearsColumnEnabled(opAgeWay::Years));
  EXPECT_FALSE(edit.YearsColumnEnabled(opAgeWay::Formatted));
  EXPECT_TRUE(edit.FormatColumnEnabled(opAgeWay::Formatted));

  // A definition other than the two exact words is not asked; a field without "Length" is as wide as its
  // definition.
  TestDictionary lower("[Age]\nDescription=Age\nDefinition=specified\nStart Column=9\n");
  // "specified" in lower case is not one of the exact words, so the way is NotAsked.
  EXPECT_EQ(opAgeWay::NotAsked, edit.LoadAge(FindSection(lower.qdd(), "Age"), dictionary.get()).way);
  TestDictionary noLength("[Age]\nDescription=Age\nDefinition=Formatted\nStart Column=9\n");
  edit.LoadAge(FindSection(noLength.qdd(), "Age"), dictionary.get());
  // Without "Length", a Formatted field is read as one column wide.
  EXPECT_EQ(1, edit.GetLoadedLength());
}

TEST(opAgeEditTest, RangesAreCodedFromTheStartCodeByTheirPosition) {
  // Stored codes are shown as the analysis reads them: the start code plus the position.
  TestDictionary dictionary(Record(
      "[Age]\nDescription=Age\nDefinition=Formatted\nStart Column=40\nLength=1\nNumber of Age Formats=3\n"
      "Code1=0\nText1=Young\nAge Group1=0\nCode2=5\nText2=Middle\nAge Group2=1\nCode3=2\nText3=Old\nAge Group3=2\n",
      41));
  TAgeEdit edit;
  TAgeValues values = edit.LoadAge(FindSection(dictionary.qdd(), "Age"), dictionary.get());
  auto codes = [&] {
    std::string text;
    for (const TAgeRange& range : values.ranges)
      text += std::string(range.code) + ":" + std::string(range.text) + " ";
    return text;
  };
  // Stored codes 0, 5 and 2 are shown as 0, 1 and 2: start code 0 plus each range's position.
  EXPECT_EQ("0:Young 1:Middle 2:Old ", codes());
  // Deleting the range coded 1 leaves 0 and 1; Add offers 2.
  values.ranges.erase(values.ranges.begin() + 1);
  // After the middle range is erased, Recode renumbers by position, so Old moves from 2 to 1.
  edit.Recode(values.ranges);
  EXPECT_EQ("0:Young 1:Old ", codes());
  char code = 0;
  opRefusal refusal;
  // With two ranges left, the next code is start 0 plus 2, which is '2'.
  ASSERT_TRUE(edit.NextRangeCode(values.ranges.size(), code, refusal));
  EXPECT_EQ('2', code);

  // A start code of 1 codes the first range 1.
  TestDictionary one(Record(kNotAsked, 40, "", "1"));
  // The fourth argument of Record sets Start Code=1, so the range at position 0 is coded '1'.
  edit.SetFile(one.get());
  ASSERT_TRUE(edit.NextRangeCode(0, code, refusal));
  EXPECT_EQ('1', code);

  // No range past the last code the start code reaches: from 8, two ranges (8 and 9).
  TestDictionary eight(Record(kNotAsked, 40, "", "8"));
  edit.SetFile(eight.get());
  // From start code 8, position 1 gives '9'. Position 2 would need a code past '9', so it is
  // refused with a caption and with the text opCanNotAddCode builds from the start code.
  ASSERT_TRUE(edit.NextRangeCode(1, code, refusal));
  EXPECT_EQ('9', code);
  EXPECT_FALSE(edit.NextRangeCode(2, code, refusal));
  EXPECT_EQ("Error: Can Not Add a Response Code", std::string(refusal.caption));
  EXPECT_EQ(std::string(opCanNotAddCode('8').text), std::string(refusal.text));
}

TEST(opAgeEditTest, ARangeNeedsItsTextAndAGroupOfTheFoodsDatabase) {
  // With 3 groups in the Foods Database, the valid group codes are 0 to 2, so 3 and 9 both get
  // this text.
  const std::string invalid =
      "There are 3 age groups in the Foods Database being used for this data dictionary.  Therefore, the valid codes "
      "for age group are 0 to 2.  Please enter a valid code or select a new Foods Database for this data dictionary.";
  const struct {
    const char* text;
    const char* group;
    const char* caption;  // null: accepted
    std::string message;
  } cases[] = {
      {"Under 50", "0", nullptr, ""},
      {"Over 70", "2", nullptr, ""},
      {"", "0", "Error", "Please specify the questionnaire text associated with this age range."},
      {"   ", "1", "Error", "Please specify the questionnaire text associated with this age range."},
      {"", "", "Error", "Please specify the questionnaire text associated with this age range."},
      {"Under 50", "", "Error",
       "Please specify the age group in the Foods Database file that is to be used for this age range."},
      {"Under 50", "3", "Error:  Invalid Age Group Code", invalid},
      {"Under 50", "9", "Error:  Invalid Age Group Code", invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + "|" + c.group);
    opRefusal refusal;
    // Accepted exactly when no caption is expected. An empty or blank text is reported before an
    // empty group, as the "" / "" case shows.
    EXPECT_EQ(c.caption == nullptr, opCheckAgeRange(c.text, c.group, 3, refusal));
    if (c.caption) {
      EXPECT_EQ(c.caption, std::string(refusal.caption));
      EXPECT_EQ(c.message, std::string(refusal.text));
    }
  }
  opRefusal refusal;
  // A group count of 0 raises an error rather than filling the refusal.
  EXPECT_EQ("Error in Foods Database file.", RaisedBy([&] { opCheckAgeRange("Under 50", "0", 0, refusal); }).message);
}

TEST(opAgeEditTest, WrongCallsRaise) {
  // A fresh edit with no file set: every call below raises, each with its own message.
  TAgeEdit edit;
  TAgeValues values;
  opRefusal refusal;
  char code = 0;
  // A null file passed to SetFile raises as well.
  EXPECT_EQ("Invalid call to set file", RaisedBy([&] { edit.SetFile(nullptr); }).message);
  EXPECT_EQ("Error calling LoadAge", RaisedBy([&] { edit.LoadAge(nullptr, nullptr); }).message);
  EXPECT_EQ("Error calling CheckForm", RaisedBy([&] { edit.CheckForm(values); }).message);
  EXPECT_EQ("Error calling SaveChanges", RaisedBy([&] { edit.SaveChanges(values); }).message);
  EXPECT_EQ("Error in pbAddClick - QDD file not set.", RaisedBy([&] { edit.NextRangeCode(0, code, refusal); }).message);
}

}  // namespace
