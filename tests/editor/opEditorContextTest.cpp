// The editor's model without its window: opening a dictionary with its foods database (checks, messages,
// the variable list and its sorting), the caption, saving and Save As, the unsaved-changes question and the
// editor's settings key.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SettingsStoreTestSupport.h"
#include "EditorTestSupport.h"
#include "SectionDiff.h"
#include "SettingsStore.h"
#include "TestSupport.h"
#include "ZdIO.h"
#include "ZdFormatRange.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "opEditorContext.h"
#include "opUtil.h"
#include "orvWindowServices.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Lines = std::vector<std::string>;

// Drives TEditorContext through the EditorModelTest fixture. The fixture supplies a temporary
// directory, a scripted services double (services_, with queued answers and picked paths, and
// recorded message boxes and file dialogs) and the context under test. Each test writes a
// dictionary text and the kFoods database, calls OpenDD, then checks the rows, the caption, the
// saved file or the boxes shown. Dictionary variants are string edits of kStudy: WithSection swaps
// whole sections, and replace raises the "Number of ..." counts in [Questionnaire] so that the
// added numbered sections are read. kFoods gives Milk a row for each of 2 age groups × 2 sexes × 2
// sizes, which the database counts report as 2 each.
const char kFoods[] =
    "Food ID,Name,Age Group,Sex,Size,Energy\n"
    "1,Milk,0,0,0,1\n1,Milk,0,0,1,1\n1,Milk,0,1,0,1\n1,Milk,0,1,1,1\n"
    "1,Milk,1,0,0,1\n1,Milk,1,0,1,1\n1,Milk,1,1,0,1\n1,Milk,1,1,1,1\n"
    "2,Tea,0,0,0,1\n3,Sugar,0,0,0,1\n";

// Every kind of row once or more; the columns run 1 .. 33 without conflicts.
const char kStudy[] =
    "[Questionnaire]\n"
    "Description=Test study\n"
    "Number of Food Questions=3\n"
    "Number of Other Questions=1\n"
    "Number of Single Supplements=1\n"
    "Number of MultiVitamins=0\n"
    "Number of List Supplements=0\n"
    "Number of Empty Fields=1\n"
    "Number of Frequency Formats=1\n"
    "Number of Size Formats=1\n"
    "Next Unique ID=10\n"
    "\n[Database]\nFile=old/foods.csv\n"
    "\n[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=4\n"
    "\n[Line Format]\nLength=33\nStart Code=0\n"
    "\n[Sex]\nDescription=Sex\nIs Question=true\nStart Column=5\nMale Code=1\nFemale Code=2\n"
    "\n[Age]\nDescription=Age\nDefinition=Specified\nStart Column=6\nLength=2\n"
    "\n[Other Question1]\nDescription=Clinic\nStart Column=30\nLength=2\n"
    "\n[Frequency Format1]\nDescription=Weekly\nNumber of Codes=1\nFormat Type=0\nTimes0=1\nUnit0=per Week\n"
    "Freq Text0=Once a week\n"
    "\n[Size Format1]\nDescription=Sizes\nNumber of Codes=2\nCode0=0\nCode1=1\n"
    "\n[Food Question1]\nDescription=Milk\nFood Question ID=2\nFrequency Format=1\nFrequency Column=8\n"
    "Frequency Length=1\nSize Column=9\nSize Format=1\nNum Prop Questions=2\nProp Algorithm=Standard\n"
    "Prop Column1=32\nProp Column2=33\nNumber dBase Foods=1\ndBase Food1=1\n"
    "\n[Food Question2]\nDescription=Tea\nFood Question ID=3\nYes/No Column=10\nFrequency Format=1\n"
    "Frequency Column=11\nFrequency Length=2\nSize Column=13\nSize Format=1\nNumber dBase Foods=1\ndBase Food1=2\n"
    "\n[Food Question3]\nDescription=Sugar in tea\nFood Question ID=4\nShared Freq Question=3\n"
    "Shared Prop Column=14\nSize Column=15\nSize Format=1\nNumber dBase Foods=1\ndBase Food1=3\n"
    "\n[Single Supplement1]\nDescription=Vitamin C\nUnit=mg\nIs Question=true\nSupplement ID=5\n"
    "Yes/No Column=16\nFrequency Format=1\nFrequency Column=17\nFrequency Length=1\nSize Column=18\n"
    "\n[Empty Field1]\nDescription=Empty Field1\nStart Column=19\nLength=11\n";

// A row as "caption | columns | type | code".
std::string RowText(const TVarRow& row) {
  // The variable type is printed as its number, so an expected row reads like "Sex | 5 | Sex | 8".
  return std::string(row.caption.GetCString()) + " | " + row.columns.GetCString() + " | " + row.typeText.GetCString() +
         " | " + std::to_string(row.variableType);
}

// Collects the rows in the context's current sort order, one RowText line each.
Lines RowTexts(const TEditorContext& context) {
  Lines lines;
  for (const TVarRow& row : context.GetRows())
    lines.push_back(RowText(row));
  return lines;
}

// Only the captions, for checking the order that SortBy leaves.
Lines Captions(const TEditorContext& context) {
  Lines lines;
  for (const TVarRow& row : context.GetRows())
    lines.push_back(row.caption.GetCString());
  return lines;
}

// Replaces the text of a section (header included) in a dictionary text; an empty replacement drops it.
std::string WithSection(std::string text, const std::string& header, const std::string& replacement) {
  // The first match of the header text is taken. The section runs up to and including the newline
  // before the next "[", so the following header survives. When the section is last, it runs to
  // the end of the text.
  const size_t start = text.find(header);
  if (start == std::string::npos)
    return text + "\n" + replacement;
  size_t end = text.find("\n[", start + 1);
  end = end == std::string::npos ? text.size() : end + 1;
  return text.replace(start, end - start, replacement);
}

// Base fixture loaded with kFoods. SetUp empties the scripted answers, so each test queues only
// the ones its boxes consume.
class EditorContext : public editortest::EditorModelTest {
protected:
  EditorContext() : EditorModelTest(kFoods) {}
  void SetUp() override {
    EditorModelTest::SetUp();
    services_.answers.clear();
  }

  // Returns the full path of the written file in the test directory.
  std::string Write(const char* name, const std::string& text) {
    const std::string path = dir_.file(name);
    WriteFile(path, text);
    return path;
  }

  // Opens a dictionary of the given text against the foods fixture.
  bool Open(const std::string& text, const std::string& foodsName = "foods.csv") {
    // Both files are rewritten on every call, so a second Open in one test replaces the first
    // dictionary. qddPath_ comes from the base fixture and is what the saving tests read back. The
    // third OpenDD argument is always null here.
    qddPath_ = Write("study.qdd", text);
    foodsPath_ = Write(foodsName.c_str(), kFoods);
    return context_.OpenDD(qddPath_.c_str(), foodsPath_.c_str(), nullptr);
  }

  // Joins the recorded boxes into "[caption] text" lines, which is the form most expectations
  // below compare against.
  std::string Shown() const { return editortest::BoxText(services_.messages); }

  // Path of the database last written by Open, compared with what the context reports.
  std::string foodsPath_;
};

// A successful open shows no box and notifies the list at least once.
TEST_F(EditorContext, OpensAndListsEveryVariableSortedByColumns) {
  int listChanges = 0;
  context_.OnListChanged = [&] { ++listChanges; };
  ASSERT_TRUE(Open(kStudy)) << Shown();
  EXPECT_EQ("", Shown());
  // Sorted by columns: "Sugar in tea" borrows Tea's frequency columns 11-12 through Shared Freq
  // Question=3, and so sorts after Tea at 10. The supplement row gets type 5, the empty field 13
  // and the other question 12.
  EXPECT_EQ((Lines{"Respondent ID | 1-4 | Respondent ID | 9", "Sex | 5 | Sex | 8", "Age | 6-7 | Age | 7",
                   "Milk | 8-9,32-33 | Food Question | 0", "Tea | 10-13 | Food Question | 0",
                   "Sugar in tea | 11-12,14-15 | Food Question | 0", "Vitamin C | 16-18 | Single Supplement | 5",
                   "Empty Field1 | 19-29 | Empty Field | 13", "Clinic | 30-31 | Other Question | 12"}),
            RowTexts(context_));
  // Column 1, the columns text, is the sort used after an open.
  EXPECT_EQ(1, context_.GetSortColumn());
  EXPECT_GE(listChanges, 1);
  // The load position stays with its row: the food questions were loaded first.
  EXPECT_EQ(0, context_.GetRows()[3].data);
  EXPECT_EQ(foodsPath_, context_.GetDatabasePath().GetCString());
  EXPECT_FALSE(context_.GetReadOnly());
  // From kFoods: age groups 0-1, sex codes 0-1 and sizes 0-1 give two of each, with the first sex
  // code 0.
  EXPECT_EQ(2, context_.GetDatabaseCounts().ageGroups);
  EXPECT_EQ(2, context_.GetDatabaseCounts().sexGroups);
  EXPECT_EQ(2, context_.GetDatabaseCounts().servingSizes);
  EXPECT_EQ(0, context_.GetDatabaseCounts().firstSexCode);
  // The pick list is a temporary file that exists once the open succeeds.
  EXPECT_TRUE(ZdIO::Exists(context_.GetPickListName()));
  ZdString caption;
  // Note the two spaces after the dash in the caption.
  EXPECT_EQ("Data Dictionary -  [" + qddPath_ + "]", context_.GetCaption(caption).GetCString());

  // Sort 0 is by caption. Sort 2 groups by type text, and the three food questions keep caption
  // order here.
  context_.SortBy(0);
  EXPECT_EQ((Lines{"Age", "Clinic", "Empty Field1", "Milk", "Respondent ID", "Sex", "Sugar in tea", "Tea", "Vitamin C"}),
            Captions(context_));
  context_.SortBy(2);
  EXPECT_EQ((Lines{"Age", "Empty Field1", "Milk", "Sugar in tea", "Tea", "Clinic", "Respondent ID", "Sex",
                   "Vitamin C"}),
            Captions(context_));
  context_.SortBy(1);
  EXPECT_EQ("Respondent ID", Captions(context_).front());
  EXPECT_EQ("Clinic", Captions(context_).back());
  // Opening and listing changed nothing.
  EXPECT_STREQ("Data Dictionary -  [", std::string(context_.GetCaption(caption)).substr(0, 20).c_str());
  EXPECT_FALSE(context_.GetDictionary()->GetIsModified());
}

// Calls MyCompare directly on bare rows. Parameter 0 compares columns text and parameter 1
// compares type text.
TEST_F(EditorContext, ColumnOrderAndTypeOrderOfTwoRows) {
  ASSERT_TRUE(Open(kStudy)) << Shown();
  struct Case {
    const char* first;
    const char* second;
    int32_t parameter;
    int expected;
  } const cases[] = {
      {"5,30", "6", 0, -1},        {"6", "5,30", 0, 1},          {"5", "5,30", 0, 1},
      {"12-15", "12-15", 0, 0},    {"12-14,20", "12-15", 0, 1},  {"Age", "Sex", 1, -1},
      {"", "Age", 1, 1},           {"Age", "", 1, -1},           {"", "", 1, 0},
      {"Sex", "Sex", 1, 0},        {"Sex", "Age", 2, 0},
  };
  for (const Case& c : cases) {
    TVarRow first;
    TVarRow second;
    (c.parameter == 0 ? first.columns : first.typeText) = c.first;
    (c.parameter == 0 ? second.columns : second.typeText) = c.second;
    EXPECT_EQ(c.expected, context_.MyCompare(first, second, c.parameter)) << c.first << " / " << c.second;
  }
}

TEST_F(EditorContext, AQuestionPastTheRecordIsRefusedNamingTheFirstOnceAsItOpens) {
  // Two variables whose columns lie beyond the record's 33: the first is named, in one box, and nothing opens.
  std::string text = kStudy;
  text += "\n[Other Question2]\nDescription=Far\nStart Column=40\n"
          "\n[Other Question3]\nDescription=Further\nStart Column=50\n";
  // 27 is the length of "Number of Other Questions=1". Raising the count to 3 makes the two
  // appended sections read.
  text.replace(text.find("Number of Other Questions=1"), 27, "Number of Other Questions=3");
  EXPECT_FALSE(Open(text)) << Shown();
  // Both added questions are past the record, yet only one box appears and it names Other
  // Question2.
  ASSERT_EQ(1u, services_.messages.size()) << Shown();
  EXPECT_NE(std::string::npos, services_.messages[0].text.find("The question \"Far\" ([Other Question2]) reads column "
                                                               "40 (key \"Start Column\"), past the end of a record: "
                                                               "a record has 33 characters"))
      << Shown();
  // A refused open lists no rows.
  EXPECT_EQ(0u, context_.GetRows().size());
}

TEST_F(EditorContext, RefusedDictionariesAndDatabasesLeaveTheEditorEmpty) {
  const std::string foods = dir_.file("foods.csv");
  struct Case {
    const char* label;
    std::string dictionary;
    std::string foodsName;  // written with the fixture unless it is "missing.csv" or empty
    std::string caption;
    std::string text;  // "{qdd}" and "{csv}" stand for the paths
  } const cases[] = {
      {"empty [Questionnaire]", WithSection(kStudy, "[Questionnaire]", "[Questionnaire]\n"), "foods.csv", "Error",
       "File:  {qdd}\nIs not a valid Questionnaire Data Dictionary file."},
      {"no [Questionnaire]", WithSection(kStudy, "[Questionnaire]", ""), "foods.csv", "Error",
       "File:  {qdd}\nIs not a valid Questionnaire Data Dictionary file."},
      // Said in a sentence that names the file, not by a call path.
      {"no dictionary file", "", "foods.csv", "Error", "The data dictionary (QDD file) {qdd} does not exist."},
      {"no database", kStudy, "", "Error", "No Database File (csv file) selected"},
      {"not a CSV name", kStudy, "foods.txt", "Error", "The Database file {csv} is not a CSV file"},
      {"missing database", kStudy, "missing.csv", "Error", "The CSV file {csv} does not exist"},
      {"no [Respondent ID]", WithSection(kStudy, "[Respondent ID]", ""), "foods.csv", "Error in QDD",
       "Missing Respondent ID section in QDD File\nFile:  {qdd}"},
      {"a variable without columns", WithSection(kStudy, "[Other Question1]", "[Other Question1]\nDescription=Clinic\n"),
       "foods.csv", "Error in QDD", "ERROR - No columns specified for:  Clinic\nFile:  {qdd}"},
      {"a variable without description",
       WithSection(kStudy, "[Other Question1]", "[Other Question1]\nStart Column=30\nLength=2\n"), "foods.csv",
       "Error in QDD",
       "Description key missing from QDD file: section [Other Question1] has no \"Description\".\nFile:  {qdd}"},
      {"no record length", WithSection(kStudy, "[Line Format]", "[Line Format]\nStart Code=0\n"), "foods.csv",
       "Error in QDD", "Record length is not set or is invalid: section [Line Format], key \"Length\".\nFile:  {qdd}"},
      {"a negative record length", WithSection(kStudy, "[Line Format]", "[Line Format]\nLength=-3\nStart Code=0\n"),
       "foods.csv", "Error in QDD",
       "Record length is not set or is invalid: section [Line Format], key \"Length\".\nFile:  {qdd}"},
      // Listed, it could never be saved: every save would fail and lose the session's edits.
      {"a record longer than columns reach",
       WithSection(kStudy, "[Line Format]", "[Line Format]\nLength=32768\nStart Code=0\n"), "foods.csv", "Error in QDD",
       "Section [Line Format], key \"Length\": \"32768\" is not a whole number from -32768 to 32767.\nFile:  {qdd}"},
  };
  for (const Case& c : cases) {
    services_.messages.clear();
    // An empty dictionary text means the path points at a file that is never written.
    const std::string qdd = c.dictionary.empty() ? dir_.file("missing.qdd") : Write("study.qdd", c.dictionary);
    std::string csv;
    // An empty foodsName passes an empty database path; "missing.csv" passes a path with no file
    // behind it.
    if (!c.foodsName.empty()) {
      csv = dir_.file(c.foodsName);
      if (c.foodsName != "missing.csv")
        WriteFile(csv, kFoods);
    }
    EXPECT_FALSE(context_.OpenDD(qdd.c_str(), csv.c_str(), nullptr)) << c.label;
    std::string text = c.text;
    // Each expected text holds at most one of each placeholder, so replacing the first match is
    // enough.
    if (const size_t at = text.find("{qdd}"); at != std::string::npos)
      text.replace(at, 5, qdd);
    if (const size_t at = text.find("{csv}"); at != std::string::npos)
      text.replace(at, 5, csv);
    EXPECT_EQ("[" + c.caption + "] " + text + "\n", Shown()) << c.label;
    // All cases run on the same context, so these checks also show that one refused open leaves
    // nothing behind for the next.
    EXPECT_EQ(nullptr, context_.GetDictionary()) << c.label;
    EXPECT_TRUE(context_.GetRows().empty()) << c.label;
    ZdString caption;
    EXPECT_STREQ("Data Dictionary Editor", context_.GetCaption(caption).GetCString()) << c.label;
  }
}

// The ".csv" check ignores case.
TEST_F(EditorContext, ASuffixInCapitalsIsACsvName) {
  EXPECT_TRUE(Open(kStudy, "foods.CSV")) << Shown();
}

// The second Milk row uses sex code 2 while only codes 1 and 2 are present. Loading fails at
// record 2 and the database path is cleared.
TEST_F(EditorContext, ADatabaseThatFailsToLoadLeavesTheEditorEmpty) {
  qddPath_ = Write("study.qdd", kStudy);
  foodsPath_ = Write("foods.csv", "Food ID,Name,Age Group,Sex,Size,Energy\n1,Milk,0,1,0,5\n1,Milk,0,2,0,5\n");
  EXPECT_FALSE(context_.OpenDD(qddPath_.c_str(), foodsPath_.c_str(), nullptr));
  EXPECT_EQ("[Error Loading Database] Error loading Foods Database.\n\n  First error was encountered for Food ID = 1\n"
            "  Record Number = 2\n\n  Error in CSV file.  Check sort order.  Codes for sex must go from 0 to n-1, "
            "where n = number of gender groups.\n",
            Shown());
  EXPECT_EQ(nullptr, context_.GetDictionary());
  EXPECT_TRUE(context_.GetDatabasePath().IsEmpty());
}

// Calls GetColumns on one section at a time, with a variable type chosen per case.
TEST_F(EditorContext, ColumnsOfOneSection) {
  ASSERT_TRUE(Open(kStudy)) << Shown();
  const std::string dates = "[Birth Date]\nDescription=Birth Date\nStart Column=20\nLength=6\n"
                            "[Today's Date]\nDescription=Today's Date\nStart Column=26\nLength=6\n";
  // In "every numbered key", Size Column4=30 follows a missing Size Column3 and is not listed, and
  // Prop Column3=11 lies beyond Num Prop Questions=2. Adjacent columns merge: 12-15 plus frequency
  // column 16 give 12-16, and birth date 20-25 plus today's date 26-31 give 20-31.
  struct Case {
    const char* label;
    std::string text;  // the section first, then sections it refers to
    int16_t variableType;
    std::string columns;  // or the message raised
  } const cases[] = {
      {"start, length, frequency apart", "[F]\nStart Column=12\nLength=4\nFrequency Column=20\n", 0, "12-15,20"},
      {"frequency next to the field", "[F]\nStart Column=12\nLength=4\nFrequency Column=16\n", 0, "12-16"},
      {"a food group: start without length", "[G]\nDescription=G\nStart Column=55\n", 4, "55"},
      {"other kinds: start and length", "[O]\nStart Column=3\nLength=3\n", 12, "3-5"},
      {"other kinds: no start column", "[O]\nDescription=O\nLength=3\n", 12,
       "ERROR - No columns specified for:  O"},
      {"every numbered key",
       "[F]\nYes/No Column=2\nSize Column=4\nSize Column1=6\nSize Column2=7\nSize Column4=30\nNum Prop Questions=2\n"
       "Prop Column1=9\nProp Column2=10\nProp Column3=11\nDuration Column=12\nList Supp Column=13\nType Column1=15\n"
       "Type Column2=16\n",
       6, "2,4,6-7,9-10,12-13,15-16"},
      {"a base frequency by its ID",
       "[F]\nShared Freq Question=77\nShared Prop Column=30\n[B]\nFood Question ID=77\nFrequency Column=21\n"
       "Frequency Length=2\n",
       0, "21-22,30"},
      {"a missing base: only the proportion", "[F]\nShared Freq Question=78\nShared Prop Column=30\n", 0, "30"},
      {"age from its columns", "[A]\nStart Column=6\nLength=2\n", 7, "6-7"},
      {"age from the dates", "[A]\nDefinition=Calculate from Dates\n" + dates, 7, "20-31"},
      {"age from dates without a birth date",
       "[A]\nDefinition=Calculate from Dates\n[Today's Date]\nDescription=Today's Date\nStart Column=26\nLength=6\n", 7,
       "ERROR - Age defined as calculate from dates.  Birth Date is missing."},
      {"age from dates, today's date of length 0",
       "[A]\nDefinition=Calculate from Dates\n[Birth Date]\nDescription=Birth Date\nStart Column=20\nLength=6\n"
       "[Today's Date]\nDescription=Today's Date\nStart Column=26\nLength=0\n",
       7, "ERROR - Age defined as calculate from dates.  Today's Date is missing."},
      {"age without start or dates", "[A]\nDefinition=Specified\n", 7,
       "ERROR:  Start column not specified for [Age] in QDD File."},
  };
  for (const Case& c : cases) {
    // Section 0 is the one measured; any later sections are the ones it refers to.
    TestDictionary dictionary(c.text);
    // The referenced sections are looked up in the editor's dictionary: put them there.
    ZdIniFile& qdd = *context_.GetDictionary();
    // Starting at 1 copies only the referenced sections into the editor's dictionary.
    for (int32_t i = 1; i < dictionary.qdd().GetNumSections(); ++i)
      qdd.AddSection(*dictionary.qdd().GetSection(i));
    ZdString columns;
    // RaisedBy catches what GetColumns raises, so a case expecting an error compares the message
    // instead of the columns.
    const ZdRaised raised =
        RaisedBy([&] { context_.GetColumns(columns, dictionary.qdd().GetSection(0), c.variableType, true); });
    EXPECT_EQ(c.columns, raised.raised ? raised.message : std::string(columns.GetCString())) << c.label;
    // The copied sections are removed again so that a later case cannot find an earlier case's [B]
    // or dates.
    for (int32_t i = 1; i < dictionary.qdd().GetNumSections(); ++i)
      qdd.DeleteSection(dictionary.qdd().GetSectionName(i));
  }
}

TEST_F(EditorContext, UnaskedSupplementsAreNoRows) {
  std::string text = kStudy;
  // The lengths 30 and 25 match the replaced texts. Iron and Centrum have no Is Question=true, so
  // the row count stays at kStudy's nine.
  text.replace(text.find("Number of Single Supplements=1"), 30, "Number of Single Supplements=2");
  text.replace(text.find("Number of MultiVitamins=0"), 25, "Number of MultiVitamins=1");
  text += "\n[Single Supplement2]\nDescription=Iron\nUnit=mg\nSupplement ID=6\nStart Column=19\n"
          "\n[MultiVitamin1]\nDescription=Centrum\nSupplement ID=7\nYes/No Column=20\n";
  ASSERT_TRUE(Open(text)) << Shown();
  EXPECT_EQ(9u, context_.GetRows().size());
}

// ---------------------------------------------------------------------------------------------- saving

// A save after no edit changes nothing but the dropped [Database]: the generated sections stay as the file
// has them (they are rebuilt by the commands that change the variables).
TEST_F(EditorContext, SavingWithoutEditsDropsTheDatabaseAndLeavesEveryOtherSection) {
  // SaveQDDFile writes back to the path it was opened from.
  ASSERT_TRUE(Open(kStudy)) << Shown();
  ASSERT_TRUE(context_.SaveQDDFile());
  TestDictionary expected(kStudy);
  ZdIniFile saved(qddPath_.c_str(), true, false, 0x301);
  // DiffSections lists per-section differences between the parsed original and the saved file.
  EXPECT_EQ(Lines{"removed [Database]"}, DiffSections(expected.qdd(), saved));
  EXPECT_FALSE(context_.GetDictionary()->GetIsModified());
  EXPECT_EQ("", Shown());
}

// Supplements that are not asked and not listed are dropped or stripped on save. Iron, which has
// no Is Question and is not listed, loses its Default Size and Default Freq.
TEST_F(EditorContext, SavingDropsUnaskedSupplementsNoListUses) {
  std::string text = kStudy;
  text.replace(text.find("Number of Single Supplements=1"), 30, "Number of Single Supplements=3");
  text.replace(text.find("Number of MultiVitamins=0"), 25, "Number of MultiVitamins=3");
  text.replace(text.find("Number of List Supplements=0"), 28, "Number of List Supplements=1");
  text += "\n[Single Supplement2]\nDescription=Iron\nUnit=mg\nSupplement ID=6\nDefault Size=10\nDefault Freq=7\n"
          "\n[Single Supplement3]\nDescription=Zinc\nUnit=mg\nIs Question=false\nSupplement ID=8\nDefault Size=5\n"
          "Default Freq=3\n"
          "\n[MultiVitamin1]\nDescription=Brand A\nSupplement ID=11\nIs Question=false\nDefault Freq=7\n"
          "\n[MultiVitamin2]\nDescription=Brand B\nSupplement ID=12\nIs Question=false\nDefault Freq=7\n"
          "\n[MultiVitamin3]\nDescription=Brand C\nSupplement ID=13\nDefault Freq=7\n"
          "\n[List Supplement1]\nDescription=Others\nIs Question=true\nSupplement ID=14\nStart Column=20\nLength=2\n"
          "Choice1=8\nChoice2=12\n";
  // Empty Field1 is cut to column 19 and Empty Field2 starts at 22, which frees columns 20-21 for
  // List Supplement1.
  text = WithSection(text, "[Empty Field1]", "[Empty Field1]\nDescription=Empty Field1\nStart Column=19\nLength=1\n"
                                            "\n[Empty Field2]\nDescription=Empty Field2\nStart Column=22\nLength=8\n");
  text.replace(text.find("Number of Empty Fields=1"), 24, "Number of Empty Fields=2");
  ASSERT_TRUE(Open(text)) << Shown();
  ASSERT_TRUE(context_.SaveQDDFile()) << Shown();

  // The original text is parsed from its own file and passed through EditExclusionSections, so the
  // expected differences leave out whatever that call changes.
  ZdIniFile original(Write("original.qdd", text).c_str(), true, false, 0x301);
  EditExclusionSections(&original);
  ZdIniFile saved(qddPath_.c_str(), true, false, 0x301);
  // Brand A and Brand C go, Brand B (listed) becomes the first; Zinc (listed) keeps its defaults.
  EXPECT_EQ((Lines{"[Questionnaire] Number of MultiVitamins: 3 -> 1", "[Single Supplement2] removed Default Size=10",
                   "[Single Supplement2] removed Default Freq=7", "renamed [MultiVitamin2] to [MultiVitamin1]",
                   "removed [Database]", "removed [MultiVitamin1]", "removed [MultiVitamin3]"}),
            DiffSections(original, saved));
}

TEST_F(EditorContext, ReadOnlyDictionarySavesThroughSaveAs) {
  ASSERT_TRUE(Open(kStudy)) << Shown();
  std::string savedPath;
  context_.OnSavedAs = [&](const char* path) { savedPath = path; };
  // Reopened read-only.
  ASSERT_EQ(0, chmod(qddPath_.c_str(), 0444));
  ASSERT_TRUE(context_.OpenDD(qddPath_.c_str(), foodsPath_.c_str(), nullptr)) << Shown();
  EXPECT_TRUE(context_.GetReadOnly());
  ZdString caption;
  EXPECT_EQ("Data Dictionary -  [" + qddPath_ + "] (Read-only)", context_.GetCaption(caption).GetCString());
  // Setting a value straight on the dictionary marks it modified, as the caption shows.
  context_.GetDictionary()->GetSection("Questionnaire")->SetString("Description", "Changed");
  EXPECT_EQ("Data Dictionary -  [" + qddPath_ + "] (Modified / Read-only)",
            context_.GetCaption(caption).GetCString());

  const std::string existing = Write("existing.qdd", "[Questionnaire]\nDescription=keep\n");
  const std::string locked = Write("Locked.QDD", "[Questionnaire]\nDescription=locked\n");
  ASSERT_EQ(0, chmod(locked.c_str(), 0444));
  // Three paths serve the first save: the locked file, then "existing" twice. The fourth path
  // serves the later Save As. The answers are OK to the read-only refusal, No to replacing, then
  // Yes.
  services_.pickedPaths = {dir_.file("Locked.QDD"), dir_.file("existing"), dir_.file("existing"), dir_.file("NEW")};
  services_.answers = {orvAnswer::OK, orvAnswer::No, orvAnswer::Yes};
  services_.messages.clear();
  // The first save goes to Save As: the locked file is refused, "existing" is kept (No), then replaced (Yes).
  ASSERT_TRUE(context_.SaveQDDFile());
  EXPECT_EQ("[Save Questionnaire Description As] " + locked + " can not be saved.  The file is read-only.\n" +
                "[Save Questionnaire Description As] " + existing + " already exists.  Do you want to replace?\n" +
                "[Save Questionnaire Description As] " + existing + " already exists.  Do you want to replace?\n",
            Shown());
  // One file dialog per pick, three in all, for the first save.
  ASSERT_EQ(3u, services_.fileDialogs.size());
  const orvFileDialog& first = services_.fileDialogs[0];
  EXPECT_EQ("Save Questionnaire Description As", first.title);
  EXPECT_EQ(Lines{"Questionnaire Description File (*.qdd)|*.qdd"}, first.filters);
  EXPECT_EQ("qdd", first.defaultExtension);
  // The dialog's own overwrite prompt is off; the replace question comes from the context's
  // message box instead.
  EXPECT_FALSE(first.overwritePrompt);
  EXPECT_EQ(qddPath_, first.fileName);
  EXPECT_EQ("", services_.fileDialogs[1].fileName);  // after the read-only refusal
  EXPECT_EQ(existing, services_.fileDialogs[2].fileName);  // after No
  // "existing" was picked without an extension and saved as existing.qdd. OnSavedAs reports that
  // final path.
  EXPECT_EQ(existing, savedPath);
  EXPECT_FALSE(context_.GetReadOnly());
  EXPECT_EQ("Data Dictionary -  [" + existing + "]", context_.GetCaption(caption).GetCString());
  EXPECT_NE(std::string::npos, ReadFile(existing).find("Description=Changed"));
  // The read-only original and the locked file are left as they were.
  EXPECT_EQ(std::string::npos, ReadFile(qddPath_).find("Description=Changed"));
  EXPECT_EQ("[Questionnaire]\nDescription=locked\n", ReadFile(locked));

  // Save As to a new name keeps its case and gains ".qdd".
  ASSERT_TRUE(context_.SaveQDDFileAs());
  EXPECT_EQ(dir_.file("NEW.qdd"), savedPath);
  EXPECT_TRUE(fs::exists(dir_.file("NEW.qdd")));
  // Gives the dictionary back its writable mode.
  chmod(qddPath_.c_str(), 0644);
}

// ".qdd" is added unless the name already ends in it in any case, so "c.txt" becomes "c.txt.qdd"
// and "B.QDD" is kept.
TEST_F(EditorContext, SaveAsNames) {
  const struct {
    const char* chosen;
    const char* saved;
  } cases[] = {{"/x/NEW", "/x/NEW.qdd"}, {"/x/a.qdd", "/x/a.qdd"}, {"/x/B.QDD", "/x/B.QDD"}, {"/x/c.txt", "/x/c.txt.qdd"}};
  for (const auto& c : cases) {
    ZdString name(c.chosen);
    EXPECT_STREQ(c.saved, opQddSaveName(name).GetCString());
  }
}

TEST_F(EditorContext, UnsavedChangesAreAskedAbout) {
  ASSERT_TRUE(Open(kStudy)) << Shown();
  // With nothing modified, the check passes without asking.
  EXPECT_TRUE(context_.CheckIfNeedSave());
  EXPECT_EQ("", Shown());
  const std::string question = "[Data Dictionary Has Been Changed] Unsaved changes have been made to the Data "
                               "Dictionary:\n\n" + qddPath_ + "\n\nWould you like to save the changes?\n";
  struct Case {
    orvAnswer answer;
    bool mayClose;
    bool saved;
  } const cases[] = {
      {orvAnswer::Cancel, false, false},
      {orvAnswer::No, true, false},
      {orvAnswer::Yes, true, true},
  };
  for (const Case& c : cases) {
    // The edit is repeated each round because a Yes save clears the modified flag. After No, the
    // flag stays set and the file keeps its old text.
    context_.GetDictionary()->GetSection("Questionnaire")->SetString("Description", "Changed");
    services_.messages.clear();
    services_.answers = {c.answer};
    EXPECT_EQ(c.mayClose, context_.CheckIfNeedSave());
    EXPECT_EQ(question, Shown());
    EXPECT_EQ(c.saved, ReadFile(qddPath_).find("Description=Changed") != std::string::npos);
    EXPECT_EQ(!c.saved, context_.GetDictionary()->GetIsModified());
  }
  // Yes on a read-only dictionary whose Save As is cancelled keeps the window.
  chmod(qddPath_.c_str(), 0444);
  ASSERT_TRUE(context_.OpenDD(qddPath_.c_str(), foodsPath_.c_str(), nullptr));
  context_.GetDictionary()->GetSection("Questionnaire")->SetString("Description", "Again");
  services_.answers = {orvAnswer::Yes};
  // An empty picked path cancels Save As, so the Yes answer still ends with the window kept.
  services_.pickedPaths = {""};
  EXPECT_FALSE(context_.CheckIfNeedSave());
  chmod(qddPath_.c_str(), 0644);
}

// Uses its own context so its destructor runs inside the test.
TEST_F(EditorContext, TheTemporaryFilesGoWithTheContext) {
  std::string list;
  std::string structure;
  {
    TEditorContext context;
    ASSERT_TRUE(context.OpenDD(Write("study.qdd", kStudy).c_str(), Write("foods.csv", kFoods).c_str(), nullptr));
    list = context.GetPickListName().GetCString();
    structure = context.GetStructureName().GetCString();
    EXPECT_TRUE(ZdIO::Exists(list.c_str()));
    EXPECT_TRUE(ZdIO::Exists(structure.c_str()));
  }
  // Destroying the context deletes the pick list and the structure file.
  EXPECT_FALSE(ZdIO::Exists(list.c_str()));
  EXPECT_FALSE(ZdIO::Exists(structure.c_str()));
}

TEST_F(EditorContext, TheExampleDictionaryListsEveryVariable) {
  testsupport::CopyExample(dir_.path(), {"example.qdd", "foods.csv"});
  ASSERT_TRUE(context_.OpenDD(dir_.file("example.qdd").c_str(), dir_.file("foods.csv").c_str(), nullptr)) << Shown();
  // Respondent ID, Sex, Age, Clinic, 20 food questions, the food list, the food group, the supplement.
  EXPECT_EQ(27u, context_.GetRows().size());
  // Every column of every row goes into one set; a failed insert means two variables share that
  // column.
  std::set<int32_t> columns;
  for (const TVarRow& row : context_.GetRows()) {
    const ZdFormatLine line(row.columns, nullptr, 'S');
    for (int32_t i = 0; i < line.GetNumRanges(); ++i) {
      int16_t low = 0;
      int16_t high = 0;
      line.GetRange(i)->GetLow(&low, 'S');
      // A single-column range, kind 0, has no high end, so high equals low.
      high = low;
      if (line.GetRange(i)->GetKind() != 0)
        line.GetRange(i)->GetHigh(&high, 'S');
      for (int32_t c = low; c <= high; ++c)
        EXPECT_TRUE(columns.insert(c).second) << row.caption.GetCString() << " " << c;
    }
  }
  // 57 distinct columns running from 1 to 57 leave no gap and no overlap in the example.
  EXPECT_EQ(57u, columns.size());
  EXPECT_EQ(1, *columns.begin());
  EXPECT_EQ(57, *columns.rbegin());
  EXPECT_EQ("Respondent ID | 1-4 | Respondent ID | 9", RowText(context_.GetRows().front()));
  EXPECT_EQ("Vitamin C | 56-57 | Single Supplement | 5", RowText(context_.GetRows().back()));
}

// home_ comes from the base fixture.
TEST_F(EditorContext, TheEditorsSettingsKey) {
  const std::string keyFile = home_.folder() + "/Corvane, Inc./ORV*Prep.ini";
  ZdString recent("unchanged");
  // With no recent database stored, the call returns false and leaves its argument alone. It still
  // creates the key file with five empty MRU entries.
  EXPECT_FALSE(opOpenEditorKey(recent));
  EXPECT_STREQ("unchanged", recent.GetCString());
  ZdIniFile created(keyFile.c_str(), true, false, ZDIO_OPEN_READ);
  EXPECT_EQ((Lines{"MRU0=", "MRU1=", "MRU2=", "MRU3=", "MRU4="}), SectionLines(created, SettingsStore::kValuesSection));

  // Storing a recent database adds DataRecent after the MRU entries, and the next open returns it.
  opSaveDataRecent("/data/foods.csv");
  EXPECT_TRUE(opOpenEditorKey(recent));
  EXPECT_STREQ("/data/foods.csv", recent.GetCString());
  ZdIniFile kept(keyFile.c_str(), true, false, ZDIO_OPEN_READ);
  EXPECT_EQ((Lines{"MRU0=", "MRU1=", "MRU2=", "MRU3=", "MRU4=", "DataRecent=/data/foods.csv"}),
            SectionLines(kept, SettingsStore::kValuesSection));
}

}  // namespace
