// The format list (which formats there are, which may be deleted) and one frequency format being defined
// or edited: its codes, the rules for adding and deleting them, the checks of OK and the section written,
// read back by the analysis.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SectionDiff.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"
#include "opFreqFormat.h"
#include "orvFormats.h"

namespace {

using Lines = std::vector<std::string>;

// Three frequency formats; Beans reads format 1, Tea format 3. Two serving-size formats, Beans reads
// the second.
const char kFormats[] =
    "[Questionnaire]\nNumber of Frequency Formats=3\nNumber of Size Formats=3\nNumber of Food Questions=2\n"
    "[Line Format]\nLength=20\nStart Code=0\n"
    "[Frequency Format1]\nDescription=Usual\nFormat Type=0\nNumber of Codes=2\n"
    "Times0=0\nUnit0=Day\nFreq Text0=Never\nUse Season Prop0=false\nTimes1=1\nUnit1=Week\nFreq Text1=Weekly\n"
    "[Frequency Format2]\nDescription=Seldom\nFormat Type=0\nNumber of Codes=1\nTimes0=1\nUnit0=Month\nFreq Text0=Monthly\n"
    "[Frequency Format3]\nDescription=Often\nFormat Type=0\nNumber of Codes=1\nTimes0=3\nUnit0=Day\nFreq Text0=Thrice\n"
    "[Size Format1]\nDescription=Portion\nNumber of Codes=2\nCode0=0\nCode1=1\n"
    "[Size Format2]\nDescription=Cup\nNumber of Codes=1\nCode0=2\n"
    "[Size Format3]\nDescription=Glass\nNumber of Codes=1\nCode0=1\n"
    "[Food Question1]\nDescription=Beans\nFrequency Column=10\nFrequency Format=1\nSize Column=11\nSize Format=2\n"
    "[Food Question2]\nDescription=Tea\nFrequency Column=12\nFrequency Format=3\n";

// kFormats declares three frequency sections, so three rows come back in section order; the row
// index is zero-based while number keeps the one-based section number, so rows[2] holds number 3.
TEST(opFormatListTest, RowsFollowTheFormatNumbers) {
  TestDictionary dictionary(kFormats);
  const std::vector<TFormatRow> rows = opLoadFormats(dictionary.qdd(), opFormatKind::Frequency);
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ("Usual", std::string(rows[0].description));
  EXPECT_EQ("Often", std::string(rows[2].description));
  EXPECT_EQ(3, rows[2].number);
  // The serving-size list counts from Number of Size Formats, here three Size Format sections.
  EXPECT_EQ(3u, opLoadFormats(dictionary.qdd(), opFormatKind::ServingSize).size());

  // A numbered section that is missing stops the list, which would otherwise show rows under the wrong
  // numbers; the dictionary gains no section.
  TestDictionary gap("[Questionnaire]\nNumber of Frequency Formats=2\nNumber of Size Formats=1\n"
                     "[Frequency Format2]\nDescription=Seldom\nNumber of Codes=1\n");
  // The gap dictionary declares two frequency formats but holds only section 2, so loading fails
  // at section 1 instead of showing Seldom as the first row; each kind raises its own message
  // wording.
  EXPECT_EQ("Missing Frequency Format Section in QDD File.",
            RaisedBy([&] { opLoadFormats(gap.qdd(), opFormatKind::Frequency); }).message);
  EXPECT_EQ("Invalid QDD file, missing Size Format",
            RaisedBy([&] { opLoadFormats(gap.qdd(), opFormatKind::ServingSize); }).message);
  // The empty diff shows that loading, even when it fails, adds no section or key to the
  // dictionary.
  EXPECT_EQ(Lines{}, gap.Diff());
}

// The cases pass zero-based rows: -1 is no selection, ServingSize row 0 is Size Format1, Frequency
// row 0 is the format Beans reads, ServingSize row 1 is the Cup format Beans reads, and
// ServingSize row 2 is Glass, which nobody reads.
TEST(opFormatListTest, DeleteRefusalsComeInOrder) {
  TestDictionary dictionary(kFormats);
  ZdIniFile& qdd = dictionary.qdd();
  struct Case {
    opFormatKind kind;
    int32_t row;
    const char* refusal;
  } const cases[] = {
      {opFormatKind::Frequency, -1, "Please select a format from the list to delete."},
      {opFormatKind::ServingSize, 0, "This is the default serving size format.  You may edit but not delete this format."},
      {opFormatKind::Frequency, 0, "This format is currently being used by a food question.  You may not delete the format."},
      {opFormatKind::ServingSize, 1, "This format is currently being used by a food question.  You may not delete the format."},
      {opFormatKind::Frequency, 1, "This format cannot be deleted."},
      {opFormatKind::ServingSize, 2, nullptr},
  };
  // The default serving-size check is met before any usage check, since Size Format1 is not named
  // by any question (see below) yet is still refused.
  for (const Case& c : cases) {
    const char* refusal = opFormatDeleteRefusal(qdd, c.kind, c.row, 3);
    EXPECT_STREQ(c.refusal, refusal) << c.row;
  }
  // opIsFormatUsed also takes a zero-based row: row 2 is Frequency Format3, read by Tea, and row 1
  // is Format2, read by nobody.
  EXPECT_TRUE(opIsFormatUsed(qdd, opFormatKind::Frequency, 2));
  EXPECT_FALSE(opIsFormatUsed(qdd, opFormatKind::Frequency, 1));
  EXPECT_FALSE(opIsFormatUsed(qdd, opFormatKind::ServingSize, 0)) << "nobody names Size Format1 explicitly";

  // Once Tea reads another format, format 2 goes and format 3 becomes format 2.
  qdd.GetSection("Food Question2")->SetInt("Frequency Format", 1);
  EXPECT_EQ(nullptr, opFormatDeleteRefusal(qdd, opFormatKind::Frequency, 1, 3));
  // Unlike the zero-based row given to opFormatDeleteRefusal, this call takes the section number
  // 2, as the diff shows Frequency Format2 removed.
  opDeleteFormat(qdd, opFormatKind::Frequency, 2);
  // The diff is against the original text, so Tea's change made by the test shows beside the count
  // drop, the renaming of section 3 and the removal.
  EXPECT_EQ((Lines{"[Questionnaire] Number of Frequency Formats: 3 -> 2", "renamed [Frequency Format3] to [Frequency Format2]",
                   "[Food Question2] Frequency Format: 3 -> 1", "removed [Frequency Format2]"}),
            dictionary.Diff());
}

TEST(opFreqFormatTest, CodesGoInAtTheirCodeAndMoveTheLaterOnes) {
  TestDictionary dictionary(kFormats);
  TFreqFormatEdit edit;
  // The lowercase name still finds Usual, so the lookup ignores case; with Start Code 0 its two
  // codes are '0' and '1', making '2' the next.
  edit.EditFormat(dictionary.get(), "usual");
  EXPECT_EQ("Usual", std::string(edit.GetDescription()));
  ASSERT_EQ(2u, edit.GetCodes().size());
  EXPECT_EQ('2', edit.NextCode());

  // Each code character comes from CodeAt, so the string shows how codes follow their index after
  // each change.
  auto texts = [&] {
    std::string text;
    for (size_t i = 0; i < edit.GetCodes().size(); ++i)
      text += std::string(1, edit.CodeAt(static_cast<int32_t>(i))) + ":" + edit.GetCodes()[i].text.GetCString() + " ";
    return text;
  };
  // Inserting at '1' puts Daily at index 1 and shifts Weekly from '1' to '2'.
  edit.InsertCode('1', {"Daily", "1", "Day"});
  EXPECT_EQ("0:Never 1:Daily 2:Weekly ", texts());
  // '3' equals the next code, so Twice lands at the end and no code moves.
  edit.InsertCode('3', {"Twice", "2", "Day"});
  EXPECT_EQ("0:Never 1:Daily 2:Weekly 3:Twice ", texts()) << "the next code appends";
  // DeleteCode takes an index; the codes left are renumbered from the start code, so Daily becomes
  // '0'.
  edit.DeleteCode(0);
  EXPECT_EQ("0:Daily 1:Weekly 2:Twice ", texts());
  EXPECT_EQ("1", std::string(edit.GetCodes()[1].times)) << "times and units stay with their texts";
  EXPECT_EQ("Week", std::string(edit.GetCodes()[1].unit));
  // SetCode replaces the entry at index 1 in place, keeping every code.
  edit.SetCode(1, {"Each week", "1.5", "Week"});
  EXPECT_EQ("0:Daily 1:Each week 2:Twice ", texts());
}

TEST(opFreqFormatTest, TheStartCodeLimitsTheCodes) {
  // Start Code A makes the codes letters, and Number of Frequency Formats=0 leaves AddFormat no
  // other format to clash with.
  TestDictionary dictionary("[Questionnaire]\nNumber of Frequency Formats=0\n[Line Format]\nLength=20\nStart Code=A\n");
  TFreqFormatEdit edit;
  edit.AddFormat(dictionary.get());
  EXPECT_EQ('A', edit.StartCode());
  // Twenty-six codes run from 'A' to 'Z' ('A' + 25); after them CanAddCode refuses any further
  // code.
  for (int i = 0; i < 26; ++i) {
    ASSERT_TRUE(edit.CanAddCode()) << i;
    edit.InsertCode(edit.NextCode(), {"x", "1", "Day"});
  }
  EXPECT_FALSE(edit.CanAddCode());
  EXPECT_EQ('Z', edit.CodeAt(25));
}

// OK writes what the dialog shows and keeps what the analysis reads that the dialog does not show: the
// format type, each remaining code's seasonal flag (moving with its code) and keys of its own. A format
// whose codes did not change is not rewritten at all.
TEST(opFreqFormatTest, SavedSectionKeepsWhatTheAnalysisReadsAndTheDialogDoesNotShow) {
  // Format Type=1, the seasonal flags on codes 1 and 2 only, and the Note key are absent from the
  // dialog, so they test what a save must keep.
  const std::string text =
      "[Questionnaire]\nNumber of Frequency Formats=1\n[Line Format]\nLength=20\nStart Code=0\n"
      "[Frequency Format1]\nDescription=Usual\nNumber of Codes=3\nFormat Type=1\n"
      "Times0=0\nUnit0=Day\nFreq Text0=Never\nTimes1=1\nUnit1=Week\nFreq Text1=Weekly\nUse Season Prop1=false\n"
      "Times2=1\nUnit2=Day\nFreq Text2=Daily\nUse Season Prop2=true\nNote=hand-made\n";
  struct Case {
    const char* label;
    void (*change)(TFreqFormatEdit&);
    Lines lines;     // empty: the section as it was
    int16_t weekly;  // the code of "Weekly" afterwards
  };
  // A rewrite writes Description, Format Type and Number of Codes first, then each code's Times,
  // Unit, Freq Text and its flag only where it had one, then Note; after the delete Weekly's flag
  // moves to index 0, and the inserted Rarely gets none.
  const Case cases[] = {
      {"OK without a change", [](TFreqFormatEdit&) {}, {}, 1},
      {"a code changed",
       [](TFreqFormatEdit& edit) { edit.SetCode(0, {"Never", "0", "Month"}); },
       {"Description=Usual", "Format Type=1", "Number of Codes=3", "Times0=0", "Unit0=Month", "Freq Text0=Never",
        "Times1=1", "Unit1=Week", "Freq Text1=Weekly", "Use Season Prop1=false", "Times2=1", "Unit2=Day",
        "Freq Text2=Daily", "Use Season Prop2=true", "Note=hand-made"},
       1},
      {"the first code deleted",
       [](TFreqFormatEdit& edit) { edit.DeleteCode(0); },
       {"Description=Usual", "Format Type=1", "Number of Codes=2", "Times0=1", "Unit0=Week", "Freq Text0=Weekly",
        "Use Season Prop0=false", "Times1=1", "Unit1=Day", "Freq Text1=Daily", "Use Season Prop1=true",
        "Note=hand-made"},
       0},
      {"a code inserted in front",
       [](TFreqFormatEdit& edit) { edit.InsertCode('0', {"Rarely", "1", "Year (or Season)"}); },
       {"Description=Usual", "Format Type=1", "Number of Codes=4", "Times0=1", "Unit0=Year (or Season)",
        "Freq Text0=Rarely", "Times1=0", "Unit1=Day", "Freq Text1=Never", "Times2=1", "Unit2=Week",
        "Freq Text2=Weekly", "Use Season Prop2=false", "Times3=1", "Unit3=Day", "Freq Text3=Daily",
        "Use Season Prop3=true", "Note=hand-made"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestDictionary dictionary(text.c_str());
    const Lines before = SectionLines(dictionary.qdd(), "Frequency Format1");
    TFreqFormatEdit edit;
    edit.EditFormat(dictionary.get(), "Usual");
    c.change(edit);
    opRefusal refusal;
    // Saving under its own description must pass the uniqueness check.
    ASSERT_TRUE(edit.Save("Usual", refusal)) << refusal.text.GetCString();
    const ZdIniSection* section = dictionary.qdd().GetSection("Frequency Format1");
    EXPECT_EQ(c.lines.empty() ? before : c.lines, SectionLines(dictionary.qdd(), "Frequency Format1"));
    // The modified flag is the proof that OK without a change leaves the section unwritten.
    EXPECT_EQ(!c.lines.empty(), section->GetIsModified());

    // The analysis reads the weekly code with the seasonal flag it had.
    TFoodFreqFormats formats;
    // Format number 1 is passed as the first argument; weekly + 1 is Daily, flagged true in each
    // case, and one time per week reads as 1/7 per day.
    formats.LoadSection(dictionary.qdd().GetSection("Frequency Format1"));
    EXPECT_EQ(1, formats.GetFormatType(1));
    EXPECT_FALSE(formats.UsesSeasonProp(1, c.weekly));
    EXPECT_TRUE(formats.UsesSeasonProp(1, static_cast<int16_t>(c.weekly + 1)));
    EXPECT_DOUBLE_EQ(1.0 / 7, formats.GetDailyFreq(1, c.weekly));
  }
}

TEST(opFreqFormatTest, AddedFormatTakesTheNextNumberAtOnce) {
  TestDictionary dictionary(kFormats);
  TFreqFormatEdit edit;
  edit.AddFormat(dictionary.get());
  // The count rises from 3 to 4 as soon as AddFormat runs, before any Save.
  EXPECT_EQ(1, dictionary.qdd().GetSection("Questionnaire")->GetInt("Number of Frequency Formats", 0) - 3);
  opRefusal refusal;
  // A format with no codes is refused and nothing is written to Frequency Format4 here.
  EXPECT_FALSE(edit.Save("Rarely", refusal));
  EXPECT_EQ("You must set the frequency format to be used for at least one response code.", std::string(refusal.text));
  edit.InsertCode(edit.NextCode(), {"Once a year", "1", "Year (or Season)"});
  // The blanks around the description are trimmed before it is written, and a new format gets
  // Format Type=0 and no seasonal flag.
  ASSERT_TRUE(edit.Save("  Rarely ", refusal));
  EXPECT_EQ((Lines{"Description=Rarely", "Format Type=0", "Number of Codes=1", "Times0=1", "Unit0=Year (or Season)",
                   "Freq Text0=Once a year"}),
            SectionLines(dictionary.qdd(), "Frequency Format4"));
}

TEST(opFreqFormatTest, DescriptionsMustBeGivenAndUnique) {
  // The same edit is saved once per case, so each accepted save changes the description the next
  // case is checked against.
  TestDictionary dictionary(kFormats);
  TFreqFormatEdit edit;
  edit.EditFormat(dictionary.get(), "Usual");
  struct Case {
    const char* description;
    const char* caption;  // null: saved
  } const cases[] = {
      {"", "Error"},
      {"   ", "Error"},
      {"Beans", "Error:  Duplicate Variable Name"},
      {" often ", "Error:  Duplicate Variable Name"},
      {"cup", "Error:  Duplicate Variable Name"},
      {"USUAL", nullptr},  // its own name in another case
      {"Usual", nullptr},
      {"Usual foods", nullptr},
  };
  for (const Case& c : cases) {
    opRefusal refusal;
    const bool saved = edit.Save(c.description, refusal);
    if (!c.caption) {
      EXPECT_TRUE(saved) << c.description << ": " << refusal.text.GetCString();
      continue;
    }
    EXPECT_FALSE(saved) << c.description;
    EXPECT_EQ(c.caption, std::string(refusal.caption)) << c.description;
  }
  opRefusal refusal;
  edit.Save("", refusal);
  EXPECT_EQ("You must enter a description (name) for this format.", std::string(refusal.text));
  edit.Save("Beans", refusal);
  EXPECT_EQ("The description is the same as a description given for another variable.  All variables (formats and "
            "analysis variables) must have unique descriptions.",
            std::string(refusal.text));
}

TEST(opFreqFormatTest, TheCodeDialogsFieldsAndUnits) {
  // Each unit word is matched regardless of case, plural or surrounding words; "Days per year"
  // holds two and gives Day, and an unknown or empty unit gives -1.
  struct UnitCase {
    const char* unit;
    int32_t index;
  } const units[] = {{"Day", 0}, {"per week", 1}, {"MONTHS", 2}, {"Year (or Season)", 3}, {"Days per year", 0},
                     {"fortnight", -1}, {"", -1}};
  for (const UnitCase& c : units)
    EXPECT_EQ(c.index, opFreqUnitIndex(c.unit)) << c.unit;

  // A digit or backspace is always kept; a dot is kept only when the text has none or the
  // selection it replaces holds it; sign, exponent letter and comma are refused.
  struct KeyCase {
    char key;
    const char* text;
    const char* selected;
    bool kept;
  } const keys[] = {{'1', "", "", true},      {'.', "1", "", true},      {'.', "1.5", "", false},
                    {'.', "1.5", ".", true},  {'\b', "1.5", "", true},   {'-', "", "", false},
                    {'e', "1", "", false},    {',', "1", "", false}};
  for (const KeyCase& c : keys)
    EXPECT_EQ(c.kept, opValidFloatKey(c.key, c.text, c.selected)) << c.key << " in " << c.text;

  // A code is filled only with text, unit and a plain non-negative decimal times: ".5" passes,
  // while a lone dot, two dots, a sign, an exponent or "inf" fail.
  struct FillCase {
    const char* text;
    const char* unit;
    const char* times;
    bool filled;
  } const fills[] = {{"Daily", "Day", "1.5", true},  {"Daily", "Day", ".5", true},   {"", "Day", "1", false},
                     {"Daily", "", "1", false},      {"Daily", "Day", "", false},    {"Daily", "Day", ".", false},
                     {"Daily", "Day", "1.5.2", false}, {"Daily", "Day", "-1", false}, {"Daily", "Day", "1e", false},
                     {"Daily", "Day", "inf", false}};
  for (const FillCase& c : fills)
    EXPECT_EQ(c.filled, opFreqCodeFilled(c.text, c.unit, c.times)) << c.times;
}

}  // namespace
