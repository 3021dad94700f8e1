// Serving sizes: a serving-size format's codes and section, the default serving size, and the removal of
// the serving-size questions with the columns they free.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ColumnEditSupport.h"
#include "SectionDiff.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"
#include "opSizeFormat.h"
#include "orvFormats.h"
#include "orvWindowServices.h"

namespace {

using Lines = std::vector<std::string>;

// Checks serving-size formats. It covers the text and parsing of database size codes, editing a
// format's codes with TSizeFormatEdit and saving them into their section, adding a new format with
// the checks Save makes, reading and writing the default size code, and removing serving-size
// questions so their columns leave the record. Each test builds a TestDictionary from INI text,
// acts on it, and compares section lines or the Diff of changes with the expected text. The
// removal tests also read the removed and kept columns that opRemoveServingSizes reports, and they
// require InvariantViolations to be empty.
TEST(opSizeFormatTest, DatabaseCodesAreShownAndReadWhole) {
  // opSizeCodeText gives the shown text for one code, and opSizeCodeItems(n) gives the texts for
  // codes 0 to n - 1, so a count of zero gives an empty list.
  EXPECT_EQ("Nutrient data with size code = 0", std::string(opSizeCodeText(0)));
  EXPECT_EQ((std::vector<std::string>{"Nutrient data with size code = 0", "Nutrient data with size code = 1"}),
            opSizeCodeItems(2));
  EXPECT_TRUE(opSizeCodeItems(0).empty());
  // opSizeCodeOf must get the whole prefix followed by digits only, and then reads every digit, so
  // "12" gives 12. A missing number, trailing letters, an empty text or a shortened prefix all
  // give -1.
  struct Case {
    const char* text;
    int32_t code;
  } const cases[] = {{"Nutrient data with size code = 2", 2},
                     {"Nutrient data with size code = 12", 12},
                     {"Nutrient data with size code = ", -1},
                     {"Nutrient data with size code = 1a", -1},
                     {"", -1},
                     {"size code = 3", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(c.code, opSizeCodeOf(c.text)) << c.text;
}

// Size Format1 (Portion) holds codes 0, 1 and 2, and Size Format2 (Cup) holds code 2. Beans asks
// its size in column 11 with format 2, and the record is 20 columns long.
const char kSizes[] =
    "[Questionnaire]\nNumber of Size Formats=2\nNumber of Food Questions=1\n[Line Format]\nLength=20\n"
    "[Size Format1]\nDescription=Portion\nNumber of Codes=3\nCode0=0\nCode1=1\nCode2=2\n"
    "[Size Format2]\nDescription=Cup\nNumber of Codes=1\nCode0=2\n"
    "[Food Question1]\nDescription=Beans\nSize Column=11\nSize Format=2\n";

TEST(opSizeFormatTest, CodesKeepTheirDatabaseCodesAndAreWrittenWhole) {
  TestDictionary dictionary(kSizes);
  TSizeFormatEdit edit;
  // Loads Portion's three codes into rows in the order Code0..Code2.
  edit.EditFormat(dictionary.get(), "Portion", 14);
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), edit.GetCodes());
  // Deleting row 0 moves the later rows up with their own database codes, so the rows now hold 1
  // and 2 and are not renumbered from 0.
  edit.DeleteCode(0);
  EXPECT_EQ((std::vector<int32_t>{1, 2}), edit.GetCodes()) << "response codes 0 and 1 keep the later database codes";
  // Row 1 changes from code 2 to the two-digit code 12. CanAddCode must allow the append that adds
  // 13 as row 2.
  edit.SetCode(1, 12);
  ASSERT_TRUE(edit.CanAddCode());
  edit.AppendCode(13);
  opRefusal refusal;
  // Save writes Number of Codes and Code0..Code2 in row order, so the section becomes 1, 12, 13
  // with a count of 3.
  ASSERT_TRUE(edit.Save("Portion", refusal)) << refusal.text.GetCString();
  EXPECT_EQ((Lines{"Description=Portion", "Number of Codes=3", "Code0=1", "Code1=12", "Code2=13"}),
            SectionLines(dictionary.qdd(), "Size Format1"));
  // TSizeFormat reads the section as the analysis does. GetSize(1) gives 12, not 1, which shows
  // that the two digits were written and read whole.
  TSizeFormat format;
  format.LoadIni(dictionary.qdd().GetSection("Size Format1"));
  EXPECT_EQ(12, format.GetSize(1)) << "the analysis reads the whole code";

  // Reopened, the rows show the whole codes again.
  edit.EditFormat(dictionary.get(), "Portion", 14);
  EXPECT_EQ((std::vector<int32_t>{1, 12, 13}), edit.GetCodes());
}

// OK on a format whose codes did not change leaves it line for line; a changed one keeps the keys the
// dialog does not write.
TEST(opSizeFormatTest, OkWithoutAChangeLeavesTheFormatAndKeysOfItsOwnStay) {
  // Adds a key the dialog never writes, "Note", after Code2, so the test can see whether a save
  // keeps it.
  std::string text = kSizes;
  text.replace(text.find("Code2=2\n"), 8, "Code2=2\nNote=by hand\n");
  // The first pass saves with nothing changed. The second changes row 2 from code 2 to 5 first.
  for (const bool change : {false, true}) {
    SCOPED_TRACE(change ? "a code changed" : "no change");
    TestDictionary dictionary(text.c_str());
    const Lines before = SectionLines(dictionary.qdd(), "Size Format1");
    TSizeFormatEdit edit;
    edit.EditFormat(dictionary.get(), "Portion", 14);
    if (change)
      edit.SetCode(2, 5);
    opRefusal refusal;
    ASSERT_TRUE(edit.Save("Portion", refusal)) << refusal.text.GetCString();
    const Lines changed{"Description=Portion", "Number of Codes=3", "Code0=0", "Code1=1", "Code2=5", "Note=by hand"};
    // Unchanged, the section must match its earlier lines in their order. Changed, the codes are
    // rewritten and Note still follows them.
    EXPECT_EQ(change ? changed : before, SectionLines(dictionary.qdd(), "Size Format1"));
    // The section is marked modified only in the pass that changed a code, so an OK with nothing
    // changed leaves it untouched.
    EXPECT_EQ(change, dictionary.qdd().GetSection("Size Format1")->GetIsModified());
  }
}

TEST(opSizeFormatTest, ANewFormatIsCheckedAndCountedAtOnce) {
  TestDictionary dictionary(kSizes);
  TSizeFormatEdit edit;
  // AddFormat creates Size Format3 and raises Number of Size Formats from 2 to 3 at once, before
  // any Save.
  edit.AddFormat(dictionary.get(), 3);
  EXPECT_EQ(3, dictionary.qdd().GetSection("Questionnaire")->GetInt("Number of Size Formats", 0));
  opRefusal refusal;
  // A description of blanks alone is refused before the missing codes are checked. The next
  // refusal comes from "Bowl" with no codes at all.
  EXPECT_FALSE(edit.Save(" ", refusal));
  EXPECT_EQ("You must enter a description (name) for this format.", std::string(refusal.text));
  EXPECT_FALSE(edit.Save("Bowl", refusal));
  EXPECT_EQ("You must set the database set to be used for at least one response code.", std::string(refusal.text));
  edit.AppendCode(1);
  // "CUP" matches the existing "Cup" without regard to case. Only the caption of this refusal is
  // checked.
  EXPECT_FALSE(edit.Save("CUP", refusal));
  EXPECT_EQ("Error:  Duplicate Variable Name", std::string(refusal.caption));
  // With a name and one code, Save writes just the description, the count and Code0.
  ASSERT_TRUE(edit.Save("Bowl", refusal));
  EXPECT_EQ((Lines{"Description=Bowl", "Number of Codes=1", "Code0=1"}), SectionLines(dictionary.qdd(), "Size Format3"));

  // From start code 0 ten codes at most; the edited format's own name in another case is no duplicate.
  edit.EditFormat(dictionary.get(), "bowl", 3);
  // The reopened Bowl holds its one saved code, so nine appends bring it to ten. After that
  // CanAddCode refuses another.
  for (int i = 1; i < 10; ++i)
    edit.AppendCode(0);
  EXPECT_FALSE(edit.CanAddCode());
  // "BOWL" matches only the format being edited, so Save passes.
  EXPECT_TRUE(edit.Save("BOWL", refusal)) << refusal.text.GetCString();
  // Editing a description that has no section raises, and RaisedBy captures the message.
  EXPECT_EQ("Error calling EditFormat - QDD Section is Empty",
            RaisedBy([&] { edit.EditFormat(dictionary.get(), "Plate", 3); }).message);
}

TEST(opSizeFormatTest, TheDefaultSizeIsReadAsTheAnalysisReadsIt) {
  // This dictionary has no Default Size Code key, and opReadDefaultSize then gives 1.
  TestDictionary missing("[Questionnaire]\nNumber of Food Questions=0\n");
  EXPECT_EQ(1, opReadDefaultSize(missing.qdd()));
  // Writing 0 stores the key even though 0 is not what a missing key reads as, and the Diff shows
  // only that added key.
  opWriteDefaultSize(missing.qdd(), 0);
  EXPECT_EQ((Lines{"[Questionnaire] added Default Size Code=0"}), missing.Diff());
  TestDictionary given("[Questionnaire]\nDefault Size Code=2\n");
  // A stored code is returned as it stands.
  EXPECT_EQ(2, opReadDefaultSize(given.qdd()));
}

// The opening of the text depends on which kinds are removed. Only the tail about adjusting column
// locations is common to all three cases.
TEST(opSizeFormatTest, ConfirmationNamesWhatIsRemoved) {
  const char* tail = "  Column locations throughout the Data Dictionary will be adjusted.\n\nContinue?";
  // Both kinds together: the text starts with "All" and names both variable kinds.
  EXPECT_EQ(std::string("All serving size questions will be removed from both Food Question and Food List Question "
                        "variables.") + tail,
            std::string(opRemoveSizeConfirmText(true, true)));
  EXPECT_EQ(std::string("All serving size questions will be removed from Food Question variables.") + tail,
            std::string(opRemoveSizeConfirmText(true, false)));
  // Lists alone: the text starts without "All".
  EXPECT_EQ(std::string("Serving size questions will be removed from Food List Question variables.") + tail,
            std::string(opRemoveSizeConfirmText(false, true)));
}

// A record of 50 columns. Beans and Rice ask their serving sizes in 12 and 13; the Fruit list asks its
// serving sizes in 40-42; the Veg list has a fixed serving size. Visit takes 14-19, the other variables
// lie before 12, between 14 and 39 and after 42.
const char kRecord[] =
    "[Questionnaire]\nNumber of Food Questions=3\nNumber of Food List Questions=2\nNumber of Other Questions=2\n"
    "Number of Empty Fields=1\nNumber of Size Formats=1\n"
    "[Line Format]\nLength=50\n"
    "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=9\n"
    "[Size Format1]\nDescription=Portion\nNumber of Codes=2\nCode0=0\nCode1=1\n"
    "[Food Question1]\nDescription=Beans\nYes/No Column=10\nFrequency Column=11\nFrequency Length=1\n"
    "Size Column=12\nSize Format=1\n"
    "[Food Question2]\nDescription=Rice\nYes/No Column=20\nFrequency Column=21\nFrequency Length=1\n"
    "Size Column=13\nSize Format=1\n"
    "[Food Question3]\nDescription=Tea\nYes/No Column=30\nSize Column=0\n"
    "[Other Question1]\nDescription=Visit\nStart Column=14\nLength=6\n"
    "[Food List Question1]\nDescription=Fruit\nStart Column=35\nLength=3\nFrequency Column=38\nFrequency Length=1\n"
    "Size Format=1\nSize Column1=40\nSize Column2=41\nSize Column3=42\nList Size1=1\nList Size2=1\nList Size3=1\n"
    "[Food List Question2]\nDescription=Veg\nStart Column=44\nLength=2\nFrequency Column=46\nFrequency Length=1\n"
    "dBase Size=0\n"
    "[Other Question2]\nDescription=Clinic\nStart Column=47\nLength=2\n"
    "[Empty Field1]\nDescription=Empty Field1\nStart Column=49\nLength=2\n";

TEST(opServSizeRemoveTest, RemovedSizeQuestionsTakeTheirColumnsOutOfTheRecord) {
  TestDictionary dictionary(kRecord);
  // The first flag removes the food questions' sizes and the second removes the food lists' sizes.
  // Here both are removed.
  const TRemovedColumns result = opRemoveServingSizes(dictionary.qdd(), true, true);
  // The freed columns come back in ascending order. kept is empty because no other variable uses
  // any of them.
  EXPECT_EQ((std::vector<int16_t>{12, 13, 40, 41, 42}), result.removed);
  EXPECT_TRUE(result.kept.empty());
  // Each later column moves left by the number of freed columns before it. Rice's 20 has 12 and 13
  // before it and becomes 18. Veg's 44 has all five before it and becomes 39. The length goes from
  // 50 to 45. Fruit takes dBase Size=1, the default that a missing Default Size Code reads as.
  // Tea's Size Column=0 asks nothing and stays as it is.
  EXPECT_EQ((Lines{
                "[Line Format] Length: 50 -> 45",
                "[Food Question1] Size Column: 12 -> 0",
                "[Food Question1] removed Size Format=1",
                "[Food Question2] Yes/No Column: 20 -> 18",
                "[Food Question2] Frequency Column: 21 -> 19",
                "[Food Question2] Size Column: 13 -> 0",
                "[Food Question2] removed Size Format=1",
                "[Food Question3] Yes/No Column: 30 -> 28",
                "[Other Question1] Start Column: 14 -> 12",
                "[Food List Question1] Start Column: 35 -> 33",
                "[Food List Question1] Frequency Column: 38 -> 36",
                "[Food List Question1] added dBase Size=1",
                "[Food List Question1] removed Size Format=1",
                "[Food List Question1] removed Size Column1=40",
                "[Food List Question1] removed Size Column2=41",
                "[Food List Question1] removed Size Column3=42",
                "[Food List Question1] removed List Size1=1",
                "[Food List Question1] removed List Size2=1",
                "[Food List Question1] removed List Size3=1",
                "[Food List Question2] Start Column: 44 -> 39",
                "[Food List Question2] Frequency Column: 46 -> 41",
                "[Other Question2] Start Column: 47 -> 42",
                "[Empty Field1] Start Column: 49 -> 44",
                "added [Defaults]",
                "added [MARKED/UNMARKED COLUMNS]",
                "added [COLUMNS TO CHECK FOR MISSING DATA]",
            }),
            dictionary.Diff());
  // The added Defaults section records that serving sizes are no longer asked.
  EXPECT_EQ((Lines{"Asked Serving Size=false"}), SectionLines(dictionary.qdd(), "Defaults"));
  // The shifted dictionary breaks none of the checks InvariantViolations makes.
  EXPECT_EQ(Lines{}, InvariantViolations(dictionary.qdd()));
}

TEST(opServSizeRemoveTest, EachKindAloneAndTheDefaultSizeForLists) {
  // Asked Serving Size starts true and Default Size Code is 2, so the test can see what a
  // lists-only removal does to each.
  TestDictionary lists(std::string(kRecord) + "[Defaults]\nAsked Serving Size=true\n");
  lists.qdd().GetSection("Questionnaire")->SetInt("Default Size Code", 2);
  // Lists alone free only Fruit's three size columns.
  EXPECT_EQ((std::vector<int16_t>{40, 41, 42}), opRemoveServingSizes(lists.qdd(), false, true).removed);
  const ZdIniSection* fruit = lists.qdd().GetSection("Food List Question1");
  // The freed list takes the questionnaire's default size code 2 as its fixed dBase Size.
  EXPECT_EQ(2, fruit->GetInt("dBase Size", -1));
  EXPECT_EQ(12, lists.qdd().GetSection("Food Question1")->GetInt("Size Column", 0)) << "food questions untouched";
  // The flag stays true while the food questions still ask their sizes.
  EXPECT_EQ(true, lists.qdd().GetSection("Defaults")->GetBool("Asked Serving Size", false));
  EXPECT_EQ(0, lists.qdd().GetSection("Food List Question2")->GetInt("dBase Size", -1)) << "a fixed size stays";
  // Three columns removed: 50 - 3 = 47.
  EXPECT_EQ(47, lists.qdd().GetSection("Line Format")->GetInt("Length", 0));

  TestDictionary questions(kRecord);
  // Food questions alone free 12 and 13.
  EXPECT_EQ((std::vector<int16_t>{12, 13}), opRemoveServingSizes(questions.qdd(), true, false).removed);
  // Fruit keeps its size questions, and its first size column moves left by the two freed columns
  // before it.
  EXPECT_EQ(40 - 2, questions.qdd().GetSection("Food List Question1")->GetInt("Size Column1", 0));
  EXPECT_EQ(Lines{}, InvariantViolations(questions.qdd()));
}

TEST(opServSizeRemoveTest, AColumnAnotherVariableStillUsesStaysInTheRecord) {
  // Tea asks its yes/no question in Beans's size column 12.
  std::string text(kRecord);
  // Moves Tea's yes/no question from 30 onto Beans's size column 12.
  text.replace(text.find("Yes/No Column=30"), 16, "Yes/No Column=12");
  TestDictionary dictionary(text);
  // Column 12 is reported as kept because Tea still uses it, and only Rice's 13 leaves the record.
  const TRemovedColumns result = opRemoveServingSizes(dictionary.qdd(), true, false);
  EXPECT_EQ((std::vector<int16_t>{12}), result.kept);
  EXPECT_EQ((std::vector<int16_t>{13}), result.removed);
  // Beans's size question is removed even though its column stays.
  EXPECT_EQ(0, dictionary.qdd().GetSection("Food Question1")->GetInt("Size Column", -1));
  EXPECT_EQ(12, dictionary.qdd().GetSection("Food Question3")->GetInt("Yes/No Column", 0));
  // Only one column before 14 leaves, so Visit moves from 14 to 13, Rice's yes/no from 20 to 19,
  // and the length from 50 to 49.
  EXPECT_EQ(13, dictionary.qdd().GetSection("Other Question1")->GetInt("Start Column", 0));
  EXPECT_EQ(19, dictionary.qdd().GetSection("Food Question2")->GetInt("Yes/No Column", 0));
  EXPECT_EQ(49, dictionary.qdd().GetSection("Line Format")->GetInt("Length", 0));
}

TEST(opServSizeRemoveTest, NothingToRemoveChangesOnlyTheFlags) {
  // Tea's Size Column=0 asks no serving size, so there is nothing to free.
  TestDictionary dictionary("[Questionnaire]\nNumber of Food Questions=1\n[Line Format]\nLength=20\n"
                            "[Food Question1]\nDescription=Tea\nYes/No Column=3\nSize Column=0\n");
  EXPECT_TRUE(opRemoveServingSizes(dictionary.qdd(), true, true).removed.empty());
  // The Diff shows only the added Defaults section: no column moves and the line length stays.
  EXPECT_EQ((Lines{"added [Defaults]"}), dictionary.Diff());
}

}  // namespace
