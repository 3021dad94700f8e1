// The verify report, byte for byte: its header, the four conflict blocks and the variable table, the
// options that leave blocks out, and the verify command's dialogs and its opening of the report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SettingsStoreTestSupport.h"
#include "SectionDiff.h"
#include "TestSupport.h"
#include "ZdIO.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdStream.h"
#include "opEditorContext.h"
#include "opVerify.h"
#include "orvWindowServices.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// The report's lines, each ended by CR LF.
std::string Text(const std::vector<std::string>& lines) {
  // An empty list gives an empty string, and an empty line becomes just CR LF.
  std::string text;
  for (const std::string& line : lines)
    text += line + "\r\n";
  return text;
}

// Pads on the right only; text already at or past width comes back whole. For example, Pad("1-4",
// 7) gives "1-4" followed by four blanks.
std::string Pad(std::string text, size_t width, char fill = ' ') {
  if (text.size() < width)
    text.append(width - text.size(), fill);
  return text;
}

// A description line: columns in 7, five blanks, the description in 55 (dotted when there is a page), the page.
std::string DescriptionLine(const std::string& columns, const std::string& description, int page = 0) {
  // For example, DescriptionLine("", "Soup", 12) is twelve blanks, "Soup", 51 dots, then "12".
  // Without a page the description is blank-padded and nothing follows it.
  return Pad(columns, 7) + "     " + Pad(description, 55, page > 0 ? '.' : ' ') + (page > 0 ? std::to_string(page) : "");
}

// A column line: the column in 7, five blanks, the label in 40, 21 blanks.
std::string ColumnLine(const std::string& columns, const std::string& label) {
  // Every column line is 73 characters wide: 7 + 5 + 40 + 21.
  return Pad(columns, 7) + "     " + Pad(label, 40) + std::string(21, ' ');
}

// The stars frame each conflict block's title, and the underscores rule off the table's heading.
const std::string kStars(69, '*');
const std::string kUnderscores(78, '_');

// Every expected table starts with these lines, whether or not conflict blocks come before it.
std::vector<std::string> TableHeading() {
  return {"", kUnderscores, "", std::string(34, ' ') + "Variable Locations", "",
          "Columns     Questions                                       Questionnaire Page", kUnderscores};
}

// A stream in memory.
class LineSink : public ZdOutputStreamInterface {
public:
  // This assigns "memory" to the caller's string and returns that same reference.
  ZdString& GetName(ZdString& name) const override { return name = "memory"; }
  // Bytes are appended unchanged, so CR LF and padding can be compared byte for byte.
  void Write(const void* buffer, int32_t count) override { text.append(static_cast<const char*>(buffer), count); }
  std::string text;
};

// This loads the map from the rows in the order given and writes only the body; the title and file
// paths come from CreateVerifyReport, not from here.
std::string Body(const std::string& dictionary, const std::vector<ZdString>& rows, char option = 2) {
  TestDictionary qdd(dictionary);
  TVerify map;
  map.LoadFromVarList(qdd.get(), rows);
  map.ExcludeMessages(option);
  LineSink sink;
  map.Write(sink);
  return sink.text;
}

// Every block: column 15 used as O1's start and A's skip column, proportion column 20 with two algorithms,
// C referring to a deleted base food and a deleted food type question, skip column 16 shared by B and C.
const char kConflicts[] =
    "[Questionnaire]\nNumber of Food Questions=3\nNumber of Other Questions=1\nNumber of Food Type Questions=0\n"
    "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=4\n"
    "[Line Format]\nLength=30\n"
    "[Other Question1]\nDescription=O1\nStart Column=15\n"
    "[Food Question1]\nDescription=A\nYes/No Column=15\nFrequency Column=17\nNum Prop Questions=1\n"
    "Prop Algorithm=Standard\nProp Column1=20\n"
    "[Food Question2]\nDescription=B\nYes/No Column=16\nFrequency Column=18\nNum Prop Questions=1\n"
    "Prop Algorithm=Split\nProp Column1=20\n"
    "[Food Question3]\nDescription=C\nYes/No Column=16\nShared Freq Question=99\nFood Type Question=5\n"
    "Size Column=19\n";
// The table follows this row order, not column or section order; O1's section comes before A's but
// it is listed after A.
const std::vector<ZdString> kConflictRows = {"Respondent ID", "A", "O1", "B", "C"};

// Column 15 is A's skip column and O1's start column, and the two users are listed in the order A,
// then O1.
std::vector<std::string> DifferentPurposes() {
  return {kStars, "Error: Columns used for different purposes", kStars, "Column:  15", "      Skip Column: A",
          "      Start Column: O1"};
}
// Each user of column 20 is listed under its proportion algorithm's name. Unlike the purposes
// block, this one ends with an empty line.
std::vector<std::string> DifferentFormats() {
  return {kStars,
          "Error:   The columns listed below are being used by more than one ",
          "         variable and have been assigned different formats.",
          kStars,
          "Column:  20",
          "      Standard: A",
          "      Split: B",
          ""};
}
// C names base frequency question 99 and food type 5 while no food type questions exist, so both
// requirements are printed, base frequency first.
std::vector<std::string> MissingVariables() {
  return {kStars,
          "Error: The variables shown below require a variable that does not",
          "       exist.",
          kStars,
          "Variable:   C",
          "Requires:   A base frequency variable that has been deleted.",
          "Requires:   A food type question that has been deleted.",
          ""};
}
// Column 16 is shared by B and C as a skip column and column 20 by A and B as a proportion column.
// Column 20 also appears in the formats block, while column 15 is left out because its two uses
// differ in purpose.
std::vector<std::string> SharingWarnings() {
  return {kStars,
          "Warning: The columns listed below are being used by more than one variable.",
          "         In each case, the variables are using the column for the same",
          "         purpose (either as a skip question, frequency, serving size, or",
          "         proportion question).",
          "",
          "         Please verify that it is appropriate for the variables to share",
          "         these columns.",
          kStars,
          "Column: 16      Type: Skip Column",
          "      B",
          "      C",
          "",
          "Column: 20      Type: Proportion Column",
          "      A",
          "      B",
          ""};
}
// Each variable opens with a line holding one blank. Fields put their columns on the description
// line, while food questions leave that slot empty and list one line per use: for A that is
// frequency, skip, proportion, which is not column order. C, sharing another question's frequency,
// has no frequency line.
std::vector<std::string> ConflictTable() {
  std::vector<std::string> lines = TableHeading();
  for (const std::string& line : std::vector<std::string>{
           " ", DescriptionLine("1-4", "Respondent ID"),
           " ", DescriptionLine("", "A"), ColumnLine("17", "   Frequency"), ColumnLine("15", "   Skip"),
           ColumnLine("20", "   Prop1"),
           " ", DescriptionLine("15", "O1"),
           " ", DescriptionLine("", "B"), ColumnLine("18", "   Frequency"), ColumnLine("16", "   Skip"),
           ColumnLine("20", "   Prop1"),
           " ", DescriptionLine("", "C"), ColumnLine("16", "   Skip"), ColumnLine("19", "   Size")})
    lines.push_back(line);
  return lines;
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> lines;
  for (const auto& part : parts)
    lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

// With the default option all four conflict blocks are written, in the order different purposes,
// different formats, missing variables, sharing warnings, and the variable table follows them.
TEST(VerifyReportTest, EveryConflictBlockThenTheTable) {
  EXPECT_EQ(Text(Joined({DifferentPurposes(), DifferentFormats(), MissingVariables(), SharingWarnings(),
                         ConflictTable()})),
            Body(kConflicts, kConflictRows));
}

// Option 0 leaves every conflict block out so only the table remains, while option 1 drops just
// the sharing warnings and keeps the three error blocks.
TEST(VerifyReportTest, OptionsLeaveBlocksOut) {
  EXPECT_EQ(Text(ConflictTable()), Body(kConflicts, kConflictRows, 0));
  EXPECT_EQ(Text(Joined({DifferentPurposes(), DifferentFormats(), MissingVariables(), ConflictTable()})),
            Body(kConflicts, kConflictRows, 1));
}

// The dictionary declares no food type questions, so Food Type Question=2 is reported as deleted;
// Frequency Column 3 with Frequency Length 2 prints as "3-4", and page 12 brings the dots and the
// number.
TEST(VerifyReportTest, AMissingFoodTypeQuestionAlone) {
  const char dictionary[] =
      "[Questionnaire]\nNumber of Food Questions=1\n[Line Format]\nLength=30\n"
      "[Food Question1]\nDescription=Soup\nFood Question ID=4\nFrequency Column=3\nFrequency Length=2\n"
      "Food Type Question=2\nPage=12\n";
  EXPECT_EQ(Text(Joined({{kStars, "Error: The variables shown below require a variable that does not", "       exist.",
                          kStars, "Variable:   Soup", "Requires:   A food type question that has been deleted.", ""},
                         TableHeading(),
                         {" ", DescriptionLine("", "Soup", 12), ColumnLine("3-4", "   Frequency")}})),
            Body(dictionary, {"Soup"}));
}

// Start Column 2 with Length 3 puts "2-4" on the description line. Prop Column2=0 writes no Prop2
// line, the List algorithm labels its proportion column "List of Foods", and the 60-character
// description runs past 55 so its page follows without dots.
TEST(VerifyReportTest, EveryColumnLineOfABlock) {
  const std::string dictionary =
      "[Questionnaire]\nNumber of Food Questions=3\n[Line Format]\nLength=60\n"
      "[Food Question1]\nDescription=All of them\nStart Column=2\nLength=3\nYes/No Column=6\nSize Column=7\n"
      "Type Column=8\nDuration Column=9\nShared Prop Column=10\nNum Prop Questions=2\nProp Algorithm=Standard\n"
      "Prop Column1=11\nProp Column2=0\nSize Column1=13\nSize Column2=14\nNum Type Questions=2\nType Column1=15\n"
      "Type Column2=16\nPage=3\n"
      "[Food Question2]\nDescription=A list\nNum Prop Questions=1\nProp Algorithm=List\nProp Column1=20\n"
      "List Supp Column=21\n"
      "[Food Question3]\nDescription=" + std::string(60, 'x') + "\nStart Column=30\nPage=9\n";
  EXPECT_EQ(Text(Joined({TableHeading(),
                         {" ", DescriptionLine("2-4", "All of them", 3), ColumnLine("6", "   Skip"),
                          ColumnLine("7", "   Size"), ColumnLine("8", "   Type"), ColumnLine("9", "   Duration"),
                          ColumnLine("10", "   Shared Prop"), ColumnLine("11", "   Prop1"),
                          ColumnLine("13", "   Size1"), ColumnLine("14", "   Size2"),
                          ColumnLine("15", "   Type Column1"), ColumnLine("16", "   Type Column2"),
                          " ", DescriptionLine("", "A list"), ColumnLine("20", "   List of Foods"),
                          ColumnLine("21", "   List Supp"),
                          " ", DescriptionLine("30", std::string(60, 'x'), 9)}})),
            Body(dictionary, {"All of them", "A list", std::string(60, 'x').c_str()}));
}

// A section with a start column, length and page but no Description writes nothing at all.
TEST(VerifyReportTest, AVariableWithoutADescriptionWritesNoBlock) {
  TestDictionary qdd("[Other Question1]\nStart Column=3\nLength=2\nPage=1\n");
  LineSink sink;
  TQuestion(qdd.qdd().GetSection(0)).Write(sink);
  EXPECT_EQ("", sink.text);
}

// A row naming no section raises from Write; the message, the class and the call path through
// WriteQuestions are all checked.
TEST(VerifyReportTest, ARowWithoutASectionStopsTheReport) {
  const ZdRaised raised = RaisedBy([&] { Body(kConflicts, {"A", "Gone"}); });
  EXPECT_EQ("Missing QDD section - Write", raised.message);
  EXPECT_EQ("TVerify", raised.className);
  EXPECT_NE(std::string::npos, raised.callpath.find("WriteQuestions of TVerify"));
}

// ------------------------------------------------------------------------------------- the verify command

const char kFoods[] = "Food ID,Name,Age Group,Sex,Size,Energy\n1,Milk,0,0,0,1\n";
// Every column of the 12-column line is used once: 1-4 ID, 5-6 frequency, 7 size, 8 proportion, 9
// skip, 10-12 Clinic. So no conflict block appears and the report is the header plus the table.
const char kPlain[] =
    "[Questionnaire]\nNumber of Food Questions=1\nNumber of Other Questions=1\n"
    "[Respondent ID]\nDescription=Respondent ID\nStart Column=1\nLength=4\n"
    "[Line Format]\nLength=12\n"
    "[Food Question1]\nDescription=Milk\nPage=4\nYes/No Column=9\nFrequency Column=5\nFrequency Length=2\n"
    "Size Column=7\nSize Format=1\nNum Prop Questions=1\nProp Algorithm=Standard\nProp Column1=8\n"
    "[Other Question1]\nDescription=Clinic\nStart Column=10\nLength=3\nPage=2\n";

// Each test gets its own config home and temp folder, writes the questionnaire and food file there
// and opens both. The report directory is set to "/reports/" so the save dialog's initial folder
// can be checked.
class VerifyCommand : public ::testing::Test {
protected:
  void SetUp() override {
    ZdLibraryStartup();
    qdd_ = dir_.file("study.qdd");
    foods_ = dir_.file("foods.csv");
    WriteFile(qdd_, kPlain);
    WriteFile(foods_, kFoods);
    ASSERT_TRUE(context_.OpenDD(qdd_.c_str(), foods_.c_str(), nullptr));
    context_.SetReportDirectory("/reports/");
  }

  testsupport::ScopedConfigHome home_;
  testsupport::TempDir dir_;
  orvScriptedWindowServices services_;
  // scope_ is built from services_, so it must be declared after it; members are destroyed in
  // reverse order, so the scope ends before services_ goes away.
  orvWindowServicesScope scope_{services_};
  TEditorContext context_;
  std::string qdd_;
  std::string foods_;
};

// The header gives the title with three trailing blanks, then each file path on its own line
// indented by two blanks, and the table follows directly since there are no conflicts.
TEST_F(VerifyCommand, WritesTheHeaderAndTheTableAndOpensTheReport) {
  const std::string report = dir_.file("report.txt");
  // This is the queued answer to the save dialog.
  services_.pickedPaths = {report};
  // The -1 value only shows whether the option callback ran at all.
  char offered = -1;
  ASSERT_TRUE(context_.CreateVerifyReport([&](char& option) {
    offered = option;
    return true;
  }));
  // The callback receives option 2, the same value Body passes when it writes every block.
  EXPECT_EQ(2, offered);
  EXPECT_EQ(Text(Joined({{"", "Quenda Data Dictionary - Verify Report   ", "", "Questionnaire:  ", "  " + qdd_, "", "",
                          "Food Database:  ", "  " + foods_, ""},
                         TableHeading(),
                         {" ", DescriptionLine("1-4", "Respondent ID"),
                          " ", DescriptionLine("", "Milk", 4), ColumnLine("5-6", "   Frequency"),
                          ColumnLine("9", "   Skip"), ColumnLine("7", "   Size"), ColumnLine("8", "   Prop1"),
                          " ", DescriptionLine("10-12", "Clinic", 2)}})),
            ReadFile(report));
  ASSERT_EQ(1u, services_.fileDialogs.size());
  const orvFileDialog& dialog = services_.fileDialogs[0];
  EXPECT_EQ("Save Report As", dialog.title);
  EXPECT_EQ("txt", dialog.defaultExtension);
  EXPECT_EQ(std::vector<std::string>{"Report File (*.txt)|*.txt"}, dialog.filters);
  EXPECT_TRUE(dialog.overwritePrompt);
  EXPECT_EQ("/reports/", dialog.initialFolder);
  EXPECT_EQ("", dialog.fileName);
  // The report folder follows the chosen file; the report is opened for the person.
  EXPECT_EQ(dir_.path().string() + "/", context_.GetReportDirectory().GetCString());
  EXPECT_EQ(std::vector<std::string>{report}, services_.openedDocuments);
}

// The save dialog comes first, so cancelling it (an empty picked path) returns false before the
// option callback is asked. Refusing in the callback after a path is picked also writes no file
// and opens nothing.
TEST_F(VerifyCommand, CancelInEitherDialogWritesNothing) {
  const std::string report = dir_.file("report.txt");
  services_.pickedPaths = {""};
  bool asked = false;
  // The assignment sets the flag and returns true, so any call would be recorded.
  EXPECT_FALSE(context_.CreateVerifyReport([&](char&) { return asked = true; }));
  EXPECT_FALSE(asked);
  services_.pickedPaths = {report};
  EXPECT_FALSE(context_.CreateVerifyReport([&](char&) { return false; }));
  EXPECT_FALSE(ZdIO::Exists(report.c_str()));
  EXPECT_TRUE(services_.openedDocuments.empty());
}

}  // namespace
