// The respondent's sex: the Sex variable asked or not with its column, codes and default, the column it
// claims or gives back, and the default alone for the foods database in use.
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
#include "opSexEdit.h"
#include "opUtil.h"
#include "orvWindowServices.h"

namespace {

using Lines = std::vector<std::string>;

// A record of 46 columns: the respondent ID in 1-5, sex in 6 (asked) or nothing, Empty Field1 up to 44 and
// Clinic in 45-46.
std::string Record(const std::string& sex, const char* codes = "Missing Code=M\nError Code=E\n") {
  // The Sex text decides the layout: text with a Start Column (kAsked) puts Empty Field1 at 7 with
  // length 38, otherwise at 6 with length 39, so in both cases it ends at 44 and Clinic keeps
  // 45-46 of the 46 columns.
  const bool asked = sex.find("Start Column") != std::string::npos;
  return "[Questionnaire]\nNumber of Other Questions=1\nNumber of Empty Fields=1\n[Line Format]\nLength=46\n" +
         std::string(codes) + "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=5\n" + sex +
         "[Empty Field1]\nDescription=Empty Field1\nStart Column=" + (asked ? "7" : "6") +
         "\nLength=" + (asked ? "38" : "39") + "\n[Other Question1]\nDescription=Clinic\nStart Column=45\nLength=2\n";
}

// Sex asked in column 6 with codes 1 and 2; EditSection reads Default=1 as opSexFemale.
const char kAsked[] =
    "[Sex]\nDescription=Sex\nIs Question=true\nPage=2\nMale Code=1\nFemale Code=2\nStart Column=6\nDefault=1\n";
// A Sex that is not asked and holds only a default; AddSection reads Default=2 as opSexBoth.
const char kDefaultOnly[] = "[Sex]\nDescription=Sex\nIs Question=false\nDefault=2\n";

// Names the M and E that Record writes; the case with no codes written expects the same text, so
// these two are also the codes taken when none are stored.
const std::string kMissingOrError =
    "This Data Dictionary uses M to code missing data and E to code scanning errors.  You cannot use either of these "
    "characters as the code for male or the code for female.";
const char kMissingCaption[] = "Error: Codes for this field can not be the same as missing or error";

// One dialog run: the section opened, the edits made, the boxes Check must show with their
// answers, and the sections expected afterwards.
struct SexCase {
  const char* label;
  std::string fixture;
  bool edit;  // EditSection (the listed variable); otherwise AddSection (a new one)
  // Applied to the values loaded by EditSection or AddSection, before Check.
  std::function<void(TSexValues&)> change;
  // In the order shown, each with the answer the test gives it.
  std::vector<ExpectedBox> boxes;
  bool passes;
  Lines sex;     // [Sex] after OK, when it passes
  Lines others;  // the changes of every other section
};

// Page and default stay as loaded; only the asked flag, column and codes change.
void Asked(TSexValues& v, const char* column, const char* male, const char* female) {
  v.asked = true;
  v.column = column;
  v.maleCode = male;
  v.femaleCode = female;
}

TEST(opSexEditTest, EveryChangeWithItsSectionColumnAndBoxes) {
  // Claiming column 6 for Sex moves Empty Field1 from 6 to 7 and shortens it from 39 to 38, so its
  // end stays at 44.
  const Lines emptyFieldFrom7{"[Empty Field1] Start Column: 6 -> 7", "[Empty Field1] Length: 39 -> 38"};
  const SexCase cases[] = {
      {"a new Sex claims its column", Record(""), false,
       [](TSexValues& v) {
         Asked(v, "6", "1", "2");
         v.page = "3";
         // Written as Default=1 in the expected [Sex] lines below.
         v.defaultSex = opSexFemale;
       },
       {}, true,
       {"Description=Sex", "Is Question=true", "Page=3", "Male Code=1", "Female Code=2", "Start Column=6", "Default=1"},
       emptyFieldFrom7},
      {"a Sex made by Settings keeps its keys in place", Record(kDefaultOnly), false,
       [](TSexValues& v) { Asked(v, "6", "m", "f"); }, {}, true,
       {"Description=Sex", "Is Question=true", "Default=2", "Page=0", "Male Code=m", "Female Code=f", "Start Column=6"},
       emptyFieldFrom7},
      {"codes that differ in case only are two codes", Record("", "Missing Code=.\nError Code=*\n"), false,
       [](TSexValues& v) { Asked(v, "6", "m", "M"); }, {}, true,
       {"Description=Sex", "Is Question=true", "Page=0", "Male Code=m", "Female Code=M", "Start Column=6", "Default=0"},
       emptyFieldFrom7},
      {"the missing code for male", Record(""), false, [](TSexValues& v) { Asked(v, "6", "M", "F"); },
       {Refusal(kMissingCaption, kMissingOrError)}, false, {}, {}},
      {"the error code for female", Record(""), false, [](TSexValues& v) { Asked(v, "6", "1", "E"); },
       {Refusal(kMissingCaption, kMissingOrError)}, false, {}, {}},
      {"the missing code the analysis takes when none is written", Record("", ""), false,
       [](TSexValues& v) { Asked(v, "6", "1", "M"); }, {Refusal(kMissingCaption, kMissingOrError)}, false, {}, {}},
      {"one code for both", Record(""), false, [](TSexValues& v) { Asked(v, "6", "1", "1"); },
       {Refusal("Error: Codes are not unique", "You can not use the same character to code both male and female.")},
       false, {}, {}},
      {"no column", Record(""), false, [](TSexValues& v) { Asked(v, "", "1", "2"); },
       {Refusal("Error: Data Column Not Specified",
                "Please specify the column in the data file in which gender is coded.")},
       false, {}, {}},
      {"no male code", Record(""), false, [](TSexValues& v) { Asked(v, "6", " ", "2"); },
       {Refusal("Error: Male code not specified", "Please specify the character used to code MALE.")}, false, {}, {}},
      {"no female code", Record(""), false, [](TSexValues& v) { Asked(v, "6", "1", ""); },
       {Refusal("Error: Female code not specified", "Please specify the character used to code FEMALE.")}, false, {},
       {}},
      {"a new Sex on another variable's column, the insertion refused", Record(""), false,
       [](TSexValues& v) { Asked(v, "45", "1", "2"); },
       {InsertAt(1, 45, "Start Column  (Clinic)", orvAnswer::Cancel)}, false, {}, {}},
      {"the listed Sex edited keeps its column", Record(kAsked), true,
       [](TSexValues& v) {
         v.maleCode = "3";
         // opSexBoth is written as Default=2.
         v.defaultSex = opSexBoth;
       },
       {}, true,
       {"Description=Sex", "Is Question=true", "Page=2", "Male Code=3", "Female Code=2", "Start Column=6", "Default=2"},
       {}},
      {"the listed Sex no longer asked, its column kept", Record(kAsked), true,
       [](TSexValues& v) { v.asked = false; }, {GiveBack(6, 6, orvAnswer::No)}, true,
       {"Is Question=false", "Default=1"}, {"[Empty Field1] Start Column: 7 -> 6", "[Empty Field1] Length: 38 -> 39"}},
      {"the listed Sex no longer asked, its column deleted", Record(kAsked), true,
       [](TSexValues& v) { v.asked = false; }, {GiveBack(6, 6, orvAnswer::Yes)}, true,
       {"Is Question=false", "Default=1"},
       {"[Line Format] Length: 46 -> 45", "[Empty Field1] Start Column: 7 -> 6",
        "[Other Question1] Start Column: 45 -> 44"}},
      {"Cancel in the column question keeps the dialog open", Record(kAsked), true,
       [](TSexValues& v) { v.asked = false; }, {GiveBack(6, 6, orvAnswer::Cancel)}, false, {}, {}},
  };
  for (const SexCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh copy for each case, so a refused or saved case leaves nothing behind for the next
    // one.
    ScratchCase run(c.fixture);
    auto& [dictionary, scratch, services, scope] = run;
    TSexEdit edit;
    TSexValues values = c.edit ? edit.EditSection(&scratch) : edit.AddSection(&scratch);
    // The column box is enabled only for a new Sex that is asked; an edited Sex keeps its column.
    EXPECT_EQ(!c.edit, edit.ColumnEnabled(true));
    EXPECT_FALSE(edit.ColumnEnabled(false));
    c.change(values);
    // The boxes and their answers are queued before Check, because Check raises them;
    // CheckBoxesShown then confirms that every one appeared.
    ExpectBoxes(services, c.boxes);
    const bool passes = edit.Check(values);
    EXPECT_EQ(c.passes, passes);
    CheckBoxesShown(services, c.boxes);
    if (passes) {
      edit.SaveChanges(values);
      EXPECT_EQ(c.sex, SectionLines(scratch, "Sex"));
    } else if (c.edit) {
      EXPECT_EQ(SectionLines(dictionary.qdd(), "Sex"), SectionLines(scratch, "Sex")) << "[Sex] as it was";
    }
    // Column claims and give-backs show up here; a refused case must change no other section.
    EXPECT_EQ(c.others, DiffOutside(dictionary.qdd(), scratch, "Sex"));
    // Checked after every case, whether it passed or was refused.
    EXPECT_EQ(Lines{}, InvariantViolations(scratch));
  }
}

TEST(opSexEditTest, TheListedSexIsShownAsStored) {
  TestDictionary dictionary(Record(kAsked));
  TSexEdit edit;
  const TSexValues values = edit.EditSection(dictionary.get());
  EXPECT_TRUE(values.asked);
  EXPECT_EQ("6", std::string(values.column));
  EXPECT_EQ("2", std::string(values.page));
  EXPECT_EQ("1", std::string(values.maleCode));
  EXPECT_EQ("2", std::string(values.femaleCode));
  // A stored Default of 1 is read as female.
  EXPECT_EQ(opSexFemale, values.defaultSex);
  EXPECT_TRUE(edit.GetEditMode());

  // A new one starts with the codes 0 and 1 and the stored default.
  TestDictionary settings(Record(kDefaultOnly));
  // The same TSexEdit is rebound to another dictionary; the stored Default=2 gives both, while the
  // codes start at 0 and 1 whatever is stored.
  const TSexValues added = edit.AddSection(settings.get());
  EXPECT_EQ("0", std::string(added.maleCode));
  EXPECT_EQ("1", std::string(added.femaleCode));
  EXPECT_EQ(opSexBoth, added.defaultSex);
  EXPECT_FALSE(edit.GetEditMode());

  TestDictionary none(Record(""));
  // EditSection needs an existing [Sex]; AddSection does not.
  EXPECT_EQ("Error calling EditSection.  Section does not exist.", RaisedBy([&] { edit.EditSection(none.get()); }).message);
  TestDictionary bad(Record("[Sex]\nDescription=Sex\nStart Column=6\nDefault=3\n"));
  // Default=3 lies outside the three stored values 0 to 2, so reading it raises.
  EXPECT_EQ("Invalid value in QDD.", RaisedBy([&] { edit.EditSection(bad.get()); }).message);
  TSexEdit unbound;
  // Check needs a dictionary from EditSection or AddSection first.
  EXPECT_EQ("Error accessing QDD.", RaisedBy([&] { unbound.Check(TSexValues()); }).message);
  // Rebinds to the asked Sex so that SaveChanges has a section to write.
  edit.EditSection(dictionary.get());
  TSexValues noDefault = values;
  // Saving with no default selected raises instead of writing.
  noDefault.defaultSex = opSexNone;
  EXPECT_EQ("No default selected.", RaisedBy([&] { edit.SaveChanges(noDefault); }).message);
}

TEST(opSexEditTest, TheDefaultFollowsTheFoodsDatabase) {
  const struct {
    const char* label;
    // Taken from the foods database: how many sex groups it has, and with one group, which sex it
    // covers (0 to 2).
    int16_t sexGroups;
    int16_t firstSex;
    const char* stored;  // [Sex] "Default", null: no [Sex]
    bool sexSpecific;
    // Which default buttons are enabled.
    bool male, female, both;  // enabled
    int32_t selected;
  } cases[] = {
      {"one sex value, male", 1, 0, "2", false, true, false, false, opSexMale},
      {"one sex value, female", 1, 1, "0", false, false, true, false, opSexFemale},
      {"one sex value, both", 1, 2, nullptr, false, false, false, true, opSexBoth},
      {"two groups, a stored both is not offered", 2, 0, "2", true, true, true, false, opSexMale},
      {"two groups, female", 2, 0, "1", true, true, true, false, opSexFemale},
      {"three groups, both", 3, 0, "2", true, true, true, true, opSexBoth},
      {"three groups, nothing stored", 3, 0, nullptr, true, true, true, true, opSexMale},
  };
  // With one group the stored default is ignored and the database's sex is selected; with two, a
  // stored both is not offered and falls back to male; with three, the stored value is kept, and
  // male is chosen when nothing is stored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestDictionary dictionary(c.stored ? "[Sex]\nDescription=Sex\nIs Question=false\nDefault=" + std::string(c.stored) + "\n"
                                       : std::string("[Questionnaire]\n"));
    const TDefSexState state = opDefSexState(dictionary.get(), c.sexGroups, c.firstSex);
    EXPECT_EQ(c.sexSpecific, state.sexSpecific);
    EXPECT_EQ(c.sexSpecific, state.groupEnabled);
    EXPECT_EQ(c.male, state.maleEnabled);
    EXPECT_EQ(c.female, state.femaleEnabled);
    EXPECT_EQ(c.both, state.bothEnabled);
    EXPECT_EQ(c.selected, state.selected);
    // OK writes the value selected.
    opWriteDefaultSex(dictionary.qdd(), opDefSexValue(state.selected == opSexMale, state.selected == opSexFemale));
    EXPECT_EQ(c.selected, dictionary.qdd().GetSection("Sex")->GetInt("Default", -1));
  }
  EXPECT_EQ("ERROR:  Invalid code in Foods Database.",
            RaisedBy([] {
              TestDictionary d("[Questionnaire]\n");
              // A firstSex of 3 is beyond the three codes 0 to 2.
              opDefSexState(d.get(), 1, 3);
            }).message);
  EXPECT_EQ("Invalid value for default sex-specific database",
            RaisedBy([] {
              TestDictionary d("[Sex]\nDescription=Sex\nDefault=-1\n");
              // A stored default of -1 is refused when the database has two groups.
              opDefSexState(d.get(), 2, 0);
            }).message);
  // A null dictionary is refused before anything is read.
  EXPECT_EQ("Error in parameters", RaisedBy([] { opDefSexState(nullptr, 2, 0); }).message);
}

TEST(opSexEditTest, TheDefaultAloneMakesASexThatIsNotAsked) {
  TestDictionary missing("[Questionnaire]\n");
  // With no [Sex], writing the default creates a Sex that is not asked, with Default=1 for female.
  opWriteDefaultSex(missing.qdd(), opSexFemale);
  EXPECT_EQ((Lines{"Description=Sex", "Is Question=false", "Default=1"}), SectionLines(missing.qdd(), "Sex"));
  TestDictionary asked(Record(kAsked));
  // An existing asked Sex changes only its Default; its column and codes stay.
  opWriteDefaultSex(asked.qdd(), opSexBoth);
  EXPECT_EQ((Lines{"[Sex] Default: 1 -> 2"}), asked.Diff());
  EXPECT_EQ(opSexMale, opDefSexValue(true, false));
  EXPECT_EQ(opSexFemale, opDefSexValue(false, true));
  // With neither flag set, the default is both.
  EXPECT_EQ(opSexBoth, opDefSexValue(false, false));
}

}  // namespace
