// The dictionary frame the editor keeps: section kinds and numbers, filing and deleting numbered sections
// with their counts, variable IDs, the generated sections, and the small lookups the dialogs use.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "SectionDiff.h"
#include "TestSupport.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"
#include "ZdString.h"
#include "opUtil.h"

namespace {

using Lines = std::vector<std::string>;

// Each name splits into a kind and a trailing number. The brackets are optional. A name with no
// trailing digits gets number 0, and so does the empty name. For example, "[Food Question12]"
// gives kind "Food Question" and number 12, and "Size Format2" without brackets gives "Size
// Format" and 2.
TEST(opUtilTest, SectionKindsAndNumbers) {
  struct Case {
    const char* name;
    const char* kind;
    int16_t number;
  } const cases[] = {
      {"[Food Question12]", "Food Question", 12},
      {"[Age]", "Age", 0},
      {"Size Format2", "Size Format", 2},
      {"[Empty Field1]", "Empty Field", 1},
      {"[Starting Columns - Page Pairs]", "Starting Columns - Page Pairs", 0},
      {"[Food Question]", "Food Question", 0},
      {"[Today's Date]", "Today's Date", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    ZdString kind;
    // The name is streamed after each check, so a failing case reports which name it was.
    EXPECT_STREQ(c.kind, GetSectionType(c.name, kind).GetCString()) << c.name;
    EXPECT_EQ(c.number, GetSectionNumber(c.name)) << c.name;
  }
  // The overloads that take a section must agree with the string ones; the section's name here has
  // no brackets.
  ZdIniSection section("Food List Question7");
  ZdString kind;
  EXPECT_STREQ("Food List Question", GetSectionType(&section, kind).GetCString());
  EXPECT_EQ(7, GetSectionNumber(&section));
  // No count reaches a number beyond 16 bits: such a name is refused, not wrapped round.
  EXPECT_EQ("Invalid section number in [Food Question99999]", ErrorOf([] { GetSectionNumber("[Food Question99999]"); }));
}

// Three food questions (IDs 4, 5, 6) and the rest of a small dictionary.
const char kThreeQuestions[] =
    "[Questionnaire]\nNumber of Food Questions=3\nNext Unique ID=7\n"
    "[Line Format]\nLength=30\n"
    "[Food Question1]\nDescription=Milk\nFrequency Column=10\nFood Question ID=4\n"
    "[Food Question2]\nDescription=Cheese\nFrequency Column=11\nFood Question ID=5\n"
    "[Food Question3]\nDescription=Eggs\nFrequency Column=12\nFood Question ID=6\n";

// Filing "Food Question2" into three questions works like this. The count goes from 3 to 4. The
// old 2 and 3 are renamed to 3 and 4, highest first in the diff, so no two sections ever share a
// name. The new section is then added.
TEST(opUtilTest, FilingASectionMakesRoomAmongItsKind) {
  TestDictionary dictionary(kThreeQuestions);
  ZdIniSection tea("Food Question2");
  tea.SetString("Description", "Tea");
  tea.SetString("Frequency Column", "13");
  AddSectionToFile(&tea, dictionary.get());

  EXPECT_EQ((Lines{"[Questionnaire] Number of Food Questions: 3 -> 4",
                   "renamed [Food Question2] to [Food Question3]",
                   "renamed [Food Question3] to [Food Question4]", "added [Food Question2]"}),
            dictionary.Diff());
  // Renamed sections stay where they stand; the new one comes last.
  ZdIniFile& qdd = dictionary.qdd();
  // The new section is the last in the file, whatever number it takes.
  EXPECT_STREQ("[Food Question2]", qdd.GetSectionName(qdd.GetNumSections() - 1));
  // Index 4 is where the old [Food Question3] stood: [Questionnaire] 0, [Line Format] 1, then
  // questions 1 to 3 at 2, 3 and 4.
  EXPECT_EQ(4, qdd.GetSectionIndex("Food Question4"));

  // Filing under count + 1 appends without renaming; a single kind is appended as it is.
  ZdIniSection last("Food Question5");
  // The count is now 4, so number 5 is count + 1. It is appended, and the count becomes 5 with no
  // renames.
  last.SetString("Description", "Coffee");
  AddSectionToFile(&last, dictionary.get());
  ZdIniSection age("Age");
  age.SetString("Description", "Age");
  AddSectionToFile(&age, dictionary.get());
  // The count went from 4 to 5 with the one append; the single-kind [Age] does not touch it.
  EXPECT_EQ(5, qdd.GetSection("Questionnaire")->GetInt("Number of Food Questions", 0));
  EXPECT_STREQ("[Age]", qdd.GetSectionName(qdd.GetNumSections() - 1));
  // Filing [Age] a second time is refused, because a section of that name is already filed.
  EXPECT_EQ("Section already exists.", ErrorOf([&] { AddSectionToFile(&age, dictionary.get()); }));
}

// Each case raises, and the dictionary's diff must stay empty afterwards. A failure part-way
// through renaming must not leave counts or names changed.
TEST(opUtilTest, AFailedFilingChangesNothing) {
  struct Case {
    const char* label;
    std::string text;
    const char* name;
    const char* message;
  } const cases[] = {
      {"beyond count + 1", kThreeQuestions, "Food Question5", "Error inserting section in QDD File."},
      {"a gap in the numbering",
       "[Questionnaire]\nNumber of Food Questions=3\n[Food Question1]\nDescription=A\n[Food Question3]\nDescription=C\n",
       "Food Question1", "Error re-numbering sections"},
      {"a section beyond the count",
       "[Questionnaire]\nNumber of Food Questions=1\n[Food Question1]\nDescription=A\n[Food Question2]\nDescription=B\n",
       "Food Question1", "Error re-numbering sections"},
      {"no count yet, not the first", "[Questionnaire]\nNext Unique ID=1\n", "Food Question2",
       "Error inserting section in QDD File."},
  };
  for (const Case& c : cases) {
    TestDictionary dictionary(c.text);
    ZdIniSection section(c.name);
    section.SetString("Description", "New");
    // RaisedBy catches the raised value, so both its message and its call path can be checked.
    const ZdRaised raised = RaisedBy([&] { AddSectionToFile(&section, dictionary.get()); });
    EXPECT_EQ(c.message, raised.message) << c.label;
    // The call path must name the function that refused, not just some inner helper.
    EXPECT_NE(std::string::npos, raised.callpath.find("AddSectionToFile() of opUtil")) << c.label;
    EXPECT_EQ(Lines{}, dictionary.Diff()) << c.label;
  }
}

// The empty [Food Question4] is made by the lookup below. Filing at 1 moves Eggs from 3 to 4, and
// the renamed section must take the empty one's place rather than sit beside it.
TEST(opUtilTest, AnEmptySectionOfTheNewNameGivesWay) {
  // A lookup that created an empty section must not leave two sections of one name behind.
  TestDictionary dictionary(kThreeQuestions);
  // Nothing is set in this section, so the file gains a section named [Food Question4] with no
  // lines.
  dictionary.qdd().GetSection("Food Question4");
  ZdIniSection section("Food Question1");
  section.SetString("Description", "Tea");
  AddSectionToFile(&section, dictionary.get());
  ZdIniFile& qdd = dictionary.qdd();
  // After filing at 1, Milk becomes 2, Cheese 3 and Eggs 4. Eggs' description must survive under
  // the new name.
  EXPECT_STREQ("Eggs", qdd.GetSection("Food Question4")->GetString("Description", ""));
  // Names are counted across the whole file, because a lookup by name would find only one of two
  // duplicates.
  int32_t named = 0;
  for (int32_t i = 0; i < qdd.GetNumSections(); ++i)
    named += std::string(qdd.GetSectionName(i)) == "[Food Question4]";
  EXPECT_EQ(1, named);
}

// [Single Supplement2] carries more column keys than the others: Frequency Length, Size Column and
// Default Size. The deletes below show that these go along with Frequency Column when the section
// is kept.
const char kSupplements[] =
    "[Questionnaire]\nNumber of Single Supplements=3\nNumber of Food Questions=0\n"
    "[Single Supplement1]\nDescription=Calcium\nSupplement ID=1\nUnit=mg\nIs Question=true\nFrequency Column=5\n"
    "[Single Supplement2]\nDescription=Iron\nSupplement ID=2\nUnit=mg\nIs Question=true\nFrequency Column=6\n"
    "Frequency Length=2\nSize Column=8\nDefault Size=10\n"
    "[Single Supplement3]\nDescription=Zinc\nSupplement ID=3\nUnit=mg\nIs Question=true\nFrequency Column=9\n"
    "[Sex]\nDescription=Sex\nIs Question=true\nStart Column=4\nMale Code=1\nFemale Code=2\nDefault=2\n"
    "[Age]\nDescription=Age\nDefinition=Specified\nStart Column=2\nLength=2\n";

// Without force, a supplement or [Sex] stays in the file. Its column keys are dropped and Is
// Question is set to false. The description is found regardless of case: "iron" finds Iron.
TEST(opUtilTest, DeletingASupplementOrSexWithoutForceKeepsThemUnasked) {
  TestDictionary dictionary(kSupplements);
  DeleteSection("iron", dictionary.get(), false);
  EXPECT_EQ((Lines{"Description=Iron", "Supplement ID=2", "Unit=mg", "Is Question=false"}),
            SectionLines(dictionary.qdd(), "Single Supplement2"));
  // For [Sex], Start Column, Male Code and Female Code go, and Default stays.
  DeleteSection("Sex", dictionary.get(), false);
  EXPECT_EQ((Lines{"Description=Sex", "Is Question=false", "Default=2"}), SectionLines(dictionary.qdd(), "Sex"));
  // No section was removed, so the supplement count keeps its value of 3.
  EXPECT_EQ(3, dictionary.qdd().GetSection("Questionnaire")->GetInt("Number of Single Supplements", 0));
}

// With force, Iron is removed, Zinc is renamed from 3 down to 2 to close the gap, and the count
// drops from 3 to 2.
TEST(opUtilTest, DeletingWithForceClosesTheGap) {
  TestDictionary dictionary(kSupplements);
  DeleteSection("Iron", dictionary.get(), true);
  EXPECT_EQ((Lines{"[Questionnaire] Number of Single Supplements: 3 -> 2",
                   "renamed [Single Supplement3] to [Single Supplement2]", "removed [Single Supplement2]"}),
            dictionary.Diff());

  TestDictionary other(kSupplements);
  DeleteSection("Sex", other.get(), true);
  // [Age] is removed even without force; only supplements and [Sex] are kept unasked.
  DeleteSection("Age", other.get(), false);
  EXPECT_EQ((Lines{"removed [Sex]", "removed [Age]"}), other.Diff());
}

// Every case raises, and none may leave a change behind in the diff.
TEST(opUtilTest, DeletingFromBrokenCountsOrUnknownSectionsChangesNothing) {
  struct Case {
    const char* label;
    std::string text;
    const char* description;
    const char* message;
  } const cases[] = {
      {"count 0", "[Questionnaire]\nNumber of Food Questions=0\n[Food Question1]\nDescription=A\n", "A",
       "Error in QDD File."},
      {"count missing", "[Questionnaire]\nNext Unique ID=1\n[Food Question1]\nDescription=A\n", "A",
       "Error in QDD File."},
      {"number beyond the count", "[Questionnaire]\nNumber of Food Questions=1\n[Food Question2]\nDescription=B\n", "B",
       "Error in QDD File."},
      {"a gap after it",
       "[Questionnaire]\nNumber of Food Questions=3\n[Food Question1]\nDescription=A\n[Food Question3]\nDescription=C\n",
       "A", "Error re-numbering sections"},
      {"unknown description", kSupplements, "Copper", "Error calling DeleteSection:  section not found."},
      // An empty description would otherwise find the first section without one, [Questionnaire].
      {"empty description", kSupplements, "", "Error calling DeleteSection:  section not found."},
  };
  for (const Case& c : cases) {
    TestDictionary dictionary(c.text);
    // The diff is checked after each error, so a partial renumbering would show up here.
    EXPECT_EQ(c.message, ErrorOf([&] { DeleteSection(c.description, dictionary.get(), true); })) << c.label;
    EXPECT_EQ(Lines{}, dictionary.Diff()) << c.label;
  }
  // A null dictionary raises with its own message rather than reaching any section.
  EXPECT_EQ("Error calling DeleteSection", ErrorOf([] { DeleteSection("A", nullptr, true); }));
}

// The marked columns and the ranges to check, as the dictionary holds them after a rebuild.
struct Generated {
  Lines marked;
  Lines ranges;
};

// Each call builds a fresh dictionary, so cases cannot see one another's rebuilt sections.
Generated Rebuild(const std::string& text) {
  TestDictionary dictionary(text);
  EditExclusionSections(dictionary.get());
  return {SectionLines(dictionary.qdd(), "MARKED/UNMARKED COLUMNS"),
          SectionLines(dictionary.qdd(), "COLUMNS TO CHECK FOR MISSING DATA")};
}

// Worked cases: a frequency of length 2 at column 40 marks only its first column, 40, while a
// frequency of length 1 marks nothing. A food list marks its frequency column and every column of
// its list, so 50 with length 4 marks 50 to 53. In the ranges, the Respondent ID (1 to 4) is left
// out. An MDY birth date at 5 keeps 5 to 8 and leaves out 9 to 10. YMD at 3 leaves out 3 to 4, and
// MY at 3 leaves out 5 to 6.
TEST(opUtilTest, GeneratedSectionsFromTheirSources) {
  struct Case {
    const char* label;
    std::string text;
    Lines marked;
    Lines ranges;
  } const cases[] = {
      {"a 2-column frequency",
       "[Questionnaire]\nNumber of Food Questions=2\n[Line Format]\nLength=45\n"
       "[Food Question1]\nDescription=A\nFrequency Column=40\nFrequency Length=2\n"
       "[Food Question2]\nDescription=B\nFrequency Column=42\nFrequency Length=1\n",
       {"Marked Column1=40"},
       {"Range1=1-45", "Number of Ranges=1"}},
      {"a food list with its 2-column frequency",
       "[Questionnaire]\nNumber of Food List Questions=1\n[Line Format]\nLength=60\n"
       "[Food List Question1]\nDescription=L\nFrequency Column=48\nFrequency Length=2\nStart Column=50\nLength=4\n",
       {"Marked Column1=48", "Marked Column2=50", "Marked Column3=51", "Marked Column4=52", "Marked Column5=53"},
       {"Range1=1-60", "Number of Ranges=1"}},
      {"respondent ID and a birth date MDY",
       "[Questionnaire]\nNext Unique ID=1\n[Line Format]\nLength=10\n[Respondent ID]\nDescription=ID\nStart Column=1\n"
       "Length=4\n[Birth Date]\nDescription=Birth Date\nStart Column=5\nLength=6\nDate Format=MDY\n",
       {},
       {"Range1=5-8", "Number of Ranges=1"}},
      {"a birth date YMD",
       "[Line Format]\nLength=12\n[Birth Date]\nStart Column=3\nDate Format=YMD\n",
       {},
       {"Range1=1-2", "Range2=5-12", "Number of Ranges=2"}},
      {"a birth date MY", "[Line Format]\nLength=12\n[Birth Date]\nStart Column=3\nDate Format=MY\n", {},
       {"Range1=1-4", "Range2=7-12", "Number of Ranges=2"}},
      {"a birth date without start column", "[Line Format]\nLength=8\n[Birth Date]\nDate Format=YMD\n", {},
       {"Range1=1-8", "Number of Ranges=1"}},
      {"other questions by their missing format, compared exactly",
       "[Questionnaire]\nNumber of Other Questions=3\n[Line Format]\nLength=12\n"
       "[Other Question1]\nDescription=A\nStart Column=2\nLength=2\nMissing Format=None\n"
       "[Other Question2]\nDescription=B\nStart Column=6\nLength=2\nMissing Format=Zeroes\n"
       "[Other Question3]\nDescription=C\nStart Column=9\nLength=1\nMissing Format=none\n",
       {"Marked Column1=6", "Marked Column2=7"},
       {"Range1=1-1", "Range2=4-12", "Number of Ranges=2"}},
      {"a field past the record end",
       "[Questionnaire]\nNext Unique ID=1\n[Line Format]\nLength=10\n[Respondent ID]\nStart Column=9\nLength=5\n",
       {},
       {"Range1=1-8", "Number of Ranges=1"}},
      {"every column unchecked", "[Line Format]\nLength=4\n[Respondent ID]\nStart Column=1\nLength=4\n", {},
       {"Number of Ranges=0"}},
  };
  // Both generated sections are compared whole, so extra or missing keys fail as well as wrong
  // values.
  for (const Case& c : cases) {
    const Generated generated = Rebuild(c.text);
    EXPECT_EQ(c.marked, generated.marked) << c.label;
    EXPECT_EQ(c.ranges, generated.ranges) << c.label;
  }
}

// The marked columns follow this kind order: food questions, food list questions (frequency, then
// list columns), single supplements, multivitamins, open food lists, list supplements, other
// questions. The file holds them in reverse.
TEST(opUtilTest, MarkedColumnsFollowTheOrderOfTheirSources) {
  // The sections stand in the file in another order than the one the marked columns follow.
  const Generated generated = Rebuild(
      "[Questionnaire]\nNumber of Food Questions=1\nNumber of Food List Questions=1\nNumber of Single Supplements=1\n"
      "Number of MultiVitamins=1\nNumber of Open Food Lists=1\nNumber of List Supplements=1\n"
      "Number of Other Questions=1\n[Line Format]\nLength=30\n"
      "[Other Question1]\nDescription=O\nStart Column=24\nLength=1\nMissing Format=Zeroes\n"
      "[List Supplement1]\nDescription=LS\nStart Column=22\nLength=2\n"
      "[Open Food List1]\nDescription=OF\nStart Column=20\nLength=2\n"
      "[MultiVitamin1]\nDescription=M\nFrequency Column=18\nFrequency Length=2\n"
      "[Single Supplement1]\nDescription=S\nFrequency Column=16\nFrequency Length=2\n"
      "[Food List Question1]\nDescription=L\nFrequency Column=12\nFrequency Length=2\nStart Column=14\nLength=2\n"
      "[Food Question1]\nDescription=F\nFrequency Column=10\nFrequency Length=2\n");
  Lines expected;
  // Keys are numbered from 1 with no gaps. For example, the eleventh column, 24, gets "Marked
  // Column11".
  int key = 1;
  // 14 and 15 are the food list's two list columns, 20 and 21 are the open food list's, and 22 and
  // 23 are the list supplement's.
  for (int column : {10, 12, 14, 15, 16, 18, 20, 21, 22, 23, 24})
    expected.push_back("Marked Column" + std::to_string(key++) + "=" + std::to_string(column));
  EXPECT_EQ(expected, generated.marked);
}

// Stale generated sections are rewritten from the sources. Marked Column1 goes from 3 to 10, a
// leftover key is removed, and two ranges collapse into 1-20.
TEST(opUtilTest, RebuildingIsPureAndLeavesAnUpToDateDictionaryUnmodified) {
  TestDictionary dictionary(
      "[Questionnaire]\nNumber of Food Questions=1\n[Line Format]\nLength=20\n"
      "[Food Question1]\nDescription=F\nFrequency Column=10\nFrequency Length=2\n"
      "[MARKED/UNMARKED COLUMNS]\nMarked Column1=3\nMarked Column2=99\n"
      "[COLUMNS TO CHECK FOR MISSING DATA]\nNumber of Ranges=2\nRange1=1-3\nRange2=5-9\n");
  EditExclusionSections(dictionary.get());
  EXPECT_EQ((Lines{"[MARKED/UNMARKED COLUMNS] Marked Column1: 3 -> 10",
                   "[MARKED/UNMARKED COLUMNS] removed Marked Column2=99",
                   "[COLUMNS TO CHECK FOR MISSING DATA] Range1: 1-3 -> 1-20",
                   "[COLUMNS TO CHECK FOR MISSING DATA] Number of Ranges: 2 -> 1",
                   "[COLUMNS TO CHECK FOR MISSING DATA] removed Range2=5-9"}),
            dictionary.Diff());
  // After the rebuilt file is written and read back, a second rebuild writes the same values, so
  // the file must not be marked modified.
  dictionary.WriteAndReopen();
  EditExclusionSections(dictionary.get());
  EXPECT_FALSE(dictionary.qdd().GetIsModified());
  EXPECT_EQ("Error calling EditExclusionSections", ErrorOf([] { EditExclusionSections(nullptr); }));
}

// Each of these keys holding 17 blocks Next Unique ID=17. The call raises and leaves Next Unique
// ID unchanged.
TEST(opUtilTest, NewIDsAreUniqueAcrossEveryIDKey) {
  for (const char* key : {"Food Question ID", "Food Type ID", "Food List ID", "Supplement ID", "Open Food ID",
                          "Food Type Question ID", "Food List Question ID", "Food Group ID"}) {
    TestDictionary dictionary(std::string("[Questionnaire]\nNext Unique ID=17\n[Some Section1]\nDescription=X\n") +
                              key + "=17\n");
    EXPECT_EQ("Error in QDD File.  Cannot get new unique ID.", ErrorOf([&] { GetNewID(dictionary.get()); })) << key;
    EXPECT_EQ(Lines{}, dictionary.Diff()) << key;
  }
  // An ID of 16, below the next one, does not block. The calls return 17 and then 18, and Next
  // Unique ID ends at 19.
  TestDictionary dictionary("[Questionnaire]\nNext Unique ID=17\n[Single Supplement1]\nSupplement ID=16\n");
  EXPECT_EQ(17, GetNewID(dictionary.get()));
  EXPECT_EQ(18, GetNewID(dictionary.get()));
  EXPECT_EQ(Lines{"[Questionnaire] Next Unique ID: 17 -> 19"}, dictionary.Diff());

  // These are a missing Next Unique ID, a non-numeric one, and no [Questionnaire] section at all.
  for (const char* text : {"[Questionnaire]\nNumber of Food Questions=0\n", "[Questionnaire]\nNext Unique ID=x\n",
                           "[Line Format]\nLength=3\n"}) {
    TestDictionary broken(text);
    EXPECT_EQ("Error in [Questionnaire] section of QDD File. Cannot get ID", ErrorOf([&] { GetNewID(broken.get()); }))
        << text;
  }
}

// The three supplement kinds share the one key "Supplement ID"; each other kind here has its own
// key.
TEST(opUtilTest, IDKeysByKind) {
  struct Case {
    const char* name;
    const char* key;
  } const cases[] = {
      {"[Food Question3]", "Food Question ID"},
      {"[Food Type Question1]", "Food Type Question ID"},
      {"[Food List Question12]", "Food List Question ID"},
      {"[Food Group2]", "Food Group ID"},
      {"[Open Food List1]", "Open Food ID"},
      {"[Single Supplement4]", "Supplement ID"},
      {"[MultiVitamin1]", "Supplement ID"},
      {"[List Supplement1]", "Supplement ID"},
  };
  for (const Case& c : cases) {
    ZdIniSection section(c.name);
    ZdString key;
    EXPECT_STREQ(c.key, GetIDKey(key, &section).GetCString()) << c.name;
  }
  // Other questions have no ID key. The message starts with the fixed text and names the section
  // with its brackets.
  ZdIniSection other("Other Question2");
  ZdString key;
  const ZdRaised raised = RaisedBy([&] { GetIDKey(key, &other); });
  EXPECT_EQ(0u, raised.message.find("Need ID key for section type = ")) << raised.message;
  EXPECT_NE(std::string::npos, raised.message.find("[Other Question2]"));
  // Case counts: the kinds are matched as the editor writes them.
  ZdIniSection lower("food question1");
  // A lowercase kind is not matched, so it gets the same error as a kind with no key.
  EXPECT_EQ(0u, ErrorOf([&] { GetIDKey(key, &lower); }).find("Need ID key for section type = "));
}

// With Next Unique ID at 17, the section gets 17 under "Food Type Question ID".
TEST(opUtilTest, SetIDKeyTakesTheNextIDUnderTheKindsKey) {
  TestDictionary dictionary("[Questionnaire]\nNext Unique ID=17\n");
  ZdIniSection type("Food Type Question3");
  SetIDKey(&type, dictionary.get());
  EXPECT_EQ(17, type.GetInt("Food Type Question ID", 0));
  // A kind without an ID key takes no ID.
  ZdIniSection other("Other Question1");
  // The failed call must not take an ID.
  EXPECT_EQ(0u, ErrorOf([&] { SetIDKey(&other, dictionary.get()); }).find("Need ID key"));
  // Only the first call took an ID, so 17 was used and 18 is next.
  EXPECT_EQ(18, dictionary.qdd().GetSection("Questionnaire")->GetInt("Next Unique ID", 0));
  EXPECT_EQ("Invalid call to SetIDKey()", ErrorOf([&] { SetIDKey(nullptr, dictionary.get()); }));
}

// The leftover section in the target must be gone after the copy. The return value is the number
// of sections copied.
TEST(opUtilTest, CopyingReplacesEverySectionInOrder) {
  TestDictionary source(kSupplements);
  ZdIniFile scratch;
  scratch.AddSection("Leftover")->SetString("Key", "1");
  EXPECT_EQ(source.qdd().GetNumSections(), CopyIniSections(source.get(), &scratch));
  EXPECT_EQ(Lines{}, DiffSections(source.qdd(), scratch));
  // The order matches too, section by section, not just the content.
  for (int32_t i = 0; i < scratch.GetNumSections(); ++i)
    EXPECT_STREQ(source.qdd().GetSectionName(i), scratch.GetSectionName(i));
  // The copy is deep: changing it leaves the source alone.
  scratch.GetSection("Sex")->SetString("Default", "1");
  EXPECT_STREQ("2", source.qdd().GetSection("Sex")->GetString("Default", ""));

  EXPECT_EQ("Error calling CopyIniFile", ErrorOf([&] { CopyIniSections(nullptr, &scratch); }));
  EXPECT_EQ("Error calling CopyIniFile", ErrorOf([&] { CopyIniSections(source.get(), nullptr); }));
  // Copying a dictionary onto itself returns its section count and changes nothing.
  EXPECT_EQ(source.qdd().GetNumSections(), CopyIniSections(source.get(), source.get()));
  EXPECT_EQ(Lines{}, source.Diff());
}

TEST(opUtilTest, ListsFormatsAndEmptyFields) {
  TestDictionary dictionary(
      "[Questionnaire]\nNumber of List Supplements=2\nNumber of Frequency Formats=2\nNumber of Empty Fields=2\n"
      "[List Supplement1]\nDescription=Minerals\nLength=2\nChoice1=3\nChoice2=4\n"
      "[List Supplement2]\nDescription=Vitamins\nLength=2\nChoice1=5\nChoice2=6\nChoice3=7\n"
      "[Frequency Format1]\nDescription=  Weekly  \n[Frequency Format2]\nDescription=Daily\n"
      "[Empty Field1]\nDescription=Empty Field2\nStart Column=3\nLength=1\n"
      "[Empty Field2]\nDescription=Old\nStart Column=9\nLength=2\n");
  ZdString description;
  // Vitamins has Length=2 and Choice2=6, so ID 6 is found and its list's description is returned.
  EXPECT_TRUE(IsUsedInList(dictionary.get(), 6, description));
  EXPECT_STREQ("Vitamins", description.GetCString());
  // Only the choices the list's length counts are looked at.
  EXPECT_FALSE(IsUsedInList(dictionary.get(), 7, description));
  // ID 0 is refused outright rather than searched for.
  EXPECT_EQ("Error calling IsUsedInList", ErrorOf([&] { IsUsedInList(dictionary.get(), 0, description); }));

  // Descriptions come back with surrounding spaces trimmed: "  Weekly  " gives "Weekly".
  const std::vector<ZdString> formats = LoadFreqFormats(dictionary.get());
  ASSERT_EQ(2u, formats.size());
  EXPECT_STREQ("Weekly", formats[0].GetCString());
  EXPECT_STREQ("Daily", formats[1].GetCString());

  // Each empty field's description is set to its own section name. Field 1 held "Empty Field2",
  // and field 2 held "Old".
  RenumberEmptyFields(dictionary.get());
  EXPECT_EQ((Lines{"[Empty Field1] Description: Empty Field2 -> Empty Field1",
                   "[Empty Field2] Description: Old -> Empty Field2"}),
            dictionary.Diff());

  // The second format's description is only spaces, which counts as missing.
  TestDictionary missing("[Questionnaire]\nNumber of Frequency Formats=2\n[Frequency Format1]\nDescription=A\n"
                         "[Frequency Format2]\nDescription=  \n");
  const int32_t sections = missing.qdd().GetNumSections();
  EXPECT_EQ("Missing Frequency Format Section in QDD File.", ErrorOf([&] { LoadFreqFormats(missing.get()); }));
  // The failed load must not leave new sections behind.
  EXPECT_EQ(sections, missing.qdd().GetNumSections());
}

}  // namespace

namespace {

// A section's lines as the file shows them: each line's comments, then key=value; the trailing comments last.
Lines Shown(const ZdIniSection& section) {
  // Each element is a line's comments directly followed by its key=value. A comment that moves to
  // another line therefore changes two elements.
  Lines shown;
  for (int32_t i = 0; i < section.GetNumLines(); ++i) {
    const ZdIniLine* line = section.GetLine(i);
    shown.push_back(line->GetComments() + line->GetKey() + "=" + line->GetValue());
  }
  // The trailing comments always come last, even when they are empty, so a lost tail shows up.
  shown.push_back(section.GetTrailingComments());
  return shown;
}

// The filing rule done the plain way, one line at a time: each opened line takes the first edited line of its
// key not taken yet, the lines left go one RemoveLine(key, value) after the other, the edited lines left over
// are appended.
Lines FiledOneByOne(const ZdIniSection& opened, const ZdIniSection& edited) {
  // The result starts as a copy of the opened section, so its comments and line order are kept.
  ZdIniSection filed(opened);
  // Marks edited lines already matched, so a repeated key pairs its occurrences in order: the
  // first opened A with the first edited A, and so on.
  std::vector<bool> taken(static_cast<size_t>(edited.GetNumLines()), false);
  std::vector<std::pair<std::string, std::string>> gone;
  for (int32_t i = 0; i < filed.GetNumLines(); ++i) {
    ZdIniLine* line = filed.GetLine(i);
    int32_t match = -1;
    // Keys are compared regardless of case. An edited "a" takes the opened "A" line.
    for (int32_t j = 0; j < edited.GetNumLines() && match < 0; ++j)
      if (!taken[j] && ZdEqualNoCase(edited.GetLine(j)->GetKey(), line->GetKey())) match = j;
    // Unmatched lines are removed only after the loop. Removing them inside it would shift the
    // lines that index i walks over.
    if (match < 0) {
      gone.emplace_back(line->GetKey(), line->GetValue());
      continue;
    }
    taken[match] = true;
    line->SetValue(edited.GetLine(match)->GetValue());
  }
  // Each removal names both key and value, so among repeated keys only the unmatched occurrence
  // goes.
  for (const auto& [key, value] : gone) filed.RemoveLine(key.c_str(), value.c_str());
  // Edited lines with no opened match are appended in their edited order.
  for (int32_t j = 0; j < edited.GetNumLines(); ++j)
    if (!taken[j]) filed.AddLine(edited.GetLine(j)->GetKey(), edited.GetLine(j)->GetValue());
  return Shown(filed);
}

// The section is read from a real file, so comments attach to lines the way the file parser
// attaches them. A copy is returned because the file goes out of scope.
ZdIniSection SectionOf(const char* name, const std::string& text) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.file("s.ini"), std::string("[") + name + "]\n" + text);
  ZdIniFile file(dir.file("s.ini").c_str(), true, false, 0x301);
  return ZdIniSection(*file.GetSection(name));
}

}  // namespace

// An edited section filed over the one it was opened as: repeated keys matched occurrence by occurrence,
// keys that differ in case alike, a line that goes taken only while the first line of its key still there has
// its value, comments of lines that go left in front of the next line; small sections and one of thousands of
// lines, each against the rule done one line at a time.
TEST(opUtilTest, AnEditedSectionIsFiledOverTheOpenedOneAsLineByLineFilingWould) {
  // For i from 1 to 3000, every 7th opened key gets a comment line and every 50th is repeated. The
  // edited side drops every 3rd key, spells every 11th as "KEY", and negates every 5th value. For
  // example, i=50 gives the opened lines Key50=50 and Key50=again 50, and the edited line
  // Key50=-50.
  std::string manyOpened;
  std::string manyEdited;
  for (int i = 1; i <= 3000; ++i) {
    const std::string k = std::to_string(i);
    if (i % 7 == 0) manyOpened += "; before " + k + "\n";
    manyOpened += "Key" + k + "=" + k + "\n";
    if (i % 50 == 0) manyOpened += "Key" + k + "=again " + k + "\n";
    if (i % 3 != 0) manyEdited += (i % 11 == 0 ? "KEY" : "Key") + k + "=" + std::to_string(i % 5 == 0 ? -i : i) + "\n";
  }
  manyEdited += "Added=1\n";
  struct Case {
    const char* label;
    std::string opened;
    std::string edited;
  } const cases[] = {
      {"unchanged", "; top\nA=1\nB=2\n; end\n", "A=1\nB=2\n"},
      {"values changed, one key gone, one added", "A=1\n; about B\nB=2\nC=3\n", "a=9\nC=3\nD=4\n"},
      {"a repeated key loses its second line", "A=1\nA=2\n; tail\nB=3\n", "A=1\nB=3\n"},
      {"a repeated key's first line changed", "A=1\nA=2\nB=3\n", "A=5\nB=3\n"},
      {"a repeated key gone whole", "; a\nA=1\n; a again\nA=2\nB=3\n", "B=3\n"},
      {"everything gone", "; one\nA=1\n; two\nB=2\n; end\n", "C=3\n"},
      {"thousands of lines", manyOpened, manyEdited},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ZdIniSection opened = SectionOf("Notes", c.opened);
    const ZdIniSection edited = SectionOf("Notes", c.edited);
    // The expected lines come from the one-line-at-a-time rule, worked out before the real filing
    // runs.
    const Lines expected = FiledOneByOne(opened, edited);
    // An empty file receives the filed section, so the section can only come from the filing call.
    ZdIniFile qdd;
    ZdIniSection section(edited);
    opFileEditedSection(section, &qdd, &opened, -1);
    // The check stops this case if nothing named [Notes] was filed, so the next line never
    // dereferences null.
    ASSERT_NE(nullptr, qdd.GetSection("Notes"));
    EXPECT_EQ(expected, Shown(*qdd.GetSection("Notes")));
    EXPECT_EQ(expected, Shown(section));
  }
}
