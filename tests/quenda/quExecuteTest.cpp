/*
 * Tests for the quExecute helpers that build the text of the boxes shown around an analysis run:
 * the question listing outputs that already exist, the failure box whose text and caption depend
 * on the exception's kind, the canceled box, and the check for a detail file that holds only its
 * header. Each test walks a table of cases and compares whole strings, so any change to spacing,
 * line ends or wording in these helpers breaks them.
 */
#include "quExecute.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdException.h"
#include "orvUtil.h"

namespace {

// One existing file ends with "this file" and several with "these files"; a lone non-optional file
// is named by its description, capitalized, while an empty list gives an empty string.
TEST(quExecuteTest, OverwriteQuestionNamesTheExistingOutputs) {
  const struct Case {
    // Each entry is brace-built as path, then a flag that marks the output as optional, then the
    // description used in the heading.
    std::vector<quExecute::ExistingFile> existing;
    const char* expected;
  } cases[] = {
      {{}, ""},
      {{{"/out/a.results.txt", false, "the analysis results file"}},
       "The Analysis Results File exists.   Filename:\n\n    /out/a.results.txt\n\nDo you want to overwrite this file?\n"},
      {{{"/out/a.results.txt", false, "the analysis results file"},
        {"/out/a.detail.txt", true, "the detailed analysis file"}},
       "The following output files already exist:\n\n    /out/a.results.txt\n    /out/a.detail.txt\n\n"
       "Do you want to overwrite these files?\n"},
      // An optional output alone is still among "the following output files".
      {{{"/out/a.report.txt", true, "the respondent report file"}},
       "The following output files already exist:\n\n    /out/a.report.txt\n\nDo you want to overwrite this file?\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(quExecute::OverwriteQuestion(c.existing), c.expected);
}

// An output that is a link replaces the file the link leads to: the question names that file too.
TEST(quExecuteTest, OverwriteQuestionNamesTheFileALinkReplaces) {
  // The link's target exists, so the question gives the link's own path and then an indented line
  // naming the file it resolves to.
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.file("study.detail.txt"), "earlier");
  std::filesystem::create_symlink(dir.file("study.detail.txt"), dir.file("a.detail.txt"));
  testsupport::WriteFile(dir.file("a.results.txt"), "earlier");
  EXPECT_EQ(quExecute::OverwriteQuestion({{dir.file("a.results.txt"), false, "the analysis results file"},
                                          {dir.file("a.detail.txt"), true, "the detailed analysis file"}}),
            "The following output files already exist:\n\n    " + dir.file("a.results.txt") + "\n    " +
                dir.file("a.detail.txt") + "\n        (a link: it replaces " + dir.file("study.detail.txt") +
                ")\n\nDo you want to overwrite these files?\n");
}

// Data-file exceptions carry a record and a column that become header lines, one with no place has
// no header, an INI exception names its QDD section, and an orvException with its own title keeps
// its text and caption unchanged.
TEST(quExecuteTest, RunFailureBoxDependsOnTheKindOfFailure) {
  orvQuestException atRecord("Bad frequency code", "TDataLine");
  atRecord.SetRecordNumber(12);
  atRecord.SetColumn(31);
  orvQuestException noPlace("Analysis Canceled by User", "TQuestionnaire");
  orvINIException ini("Missing key Format", "TFoodQuestion", nullptr);
  ini.SetSectionName("Question 3");
  orvException titled("The recommendations do not fit this database.", "TReportDat", "Error in Recommendations");
  // The "%s" format takes "disk full" as its argument; the added call path entry must show up
  // under Details in the box.
  ZdException plain("%s", "ZdIO", 0, "disk full");
  plain.AddCallpath("Write()", "ZdIO", nullptr);
  const struct Case {
    ZdException* e;
    std::string text;
    std::string caption;
  } cases[] = {
      {&atRecord,
       "Record Number:  12\nColumn:  31\n\nBad frequency code\n\nAnalysis cannot continue.  Please verify this data "
       "file, correct errors, and repeat the analysis.",
       "Analysis Terminated Due to Error in Data File"},
      {&noPlace,
       "Analysis Canceled by User\n\nAnalysis cannot continue.  Please verify this data file, correct errors, and "
       "repeat the analysis.",
       "Analysis Terminated Due to Error in Data File"},
      {&ini,
       "QDD Section:  Question 3\nMissing key Format\n\nAnalysis cannot continue.  There is an error in the "
       "questionnaire definition file.",
       "Analysis Terminated Due to Error in QDD File"},
      {&titled, "The recommendations do not fit this database.", "Error in Recommendations"},
  };
  // Each case checks the text and the caption separately, so a mismatch shows which of the two
  // changed.
  for (const Case& c : cases) {
    const quExecute::Box box = quExecute::RunFailureBox(*c.e);
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.caption, c.caption);
  }
  // Any other failure is said in the box, where it is read whole, and its call path, which ends with the
  // command's own line, follows it; the caption is short enough for any title bar.
  const quExecute::Box box = quExecute::RunFailureBox(plain);
  // rfind with position 0 only matches at the start, so this checks that the text begins with the
  // message and the Details heading.
  EXPECT_EQ(box.caption, "Analysis Terminated Due to Error");
  EXPECT_EQ(box.text.rfind("disk full\n\nAnalysis cannot continue.\n\nDetails:\n", 0), 0u) << box.text;
  EXPECT_NE(box.text.find("Write() of ZdIO"), std::string::npos) << box.text;
  // Only Write() was added to the call path, so this entry must come from RunFailureBox itself.
  EXPECT_NE(box.text.find("sbExecuteClick of TfrmMain"), std::string::npos) << box.text;
}

// A run that began and failed says, after its error, what became of the outputs, as a canceled run does.
TEST(quExecuteTest, RunFailureBoxOfARunSaysWhatBecameOfTheOutputs) {
  const struct Case {
    std::vector<std::string> earlier;
    std::string ending;
  } cases[] = {
      {{"/out/a.results.txt", "/out/a.exclusions.txt"},
       "Analysis cannot continue.  Please verify this data file, correct errors, and repeat the analysis.\n\n"
       "The earlier output files were left as they were:\n\n    /out/a.results.txt\n    /out/a.exclusions.txt"},
      {{}, "Analysis cannot continue.  Please verify this data file, correct errors, and repeat the analysis.\n\n"
           "No output file was written."},
  };
  // The exception is built anew for each case, with a record number but no column.
  for (const Case& c : cases) {
    orvQuestException atRecord("Bad frequency code", "TDataLine");
    atRecord.SetRecordNumber(12);
    // The second argument lists the earlier outputs left untouched; an empty list gives "No output
    // file was written." in their place.
    const quExecute::Box box = quExecute::RunFailureBox(atRecord, c.earlier);
    EXPECT_EQ(box.caption, "Analysis Terminated Due to Error in Data File");
    EXPECT_EQ(box.text, "Record Number:  12\nBad frequency code\n\n" + c.ending);
  }
  // A failure of no kind the run names: its message, what became of the outputs, then its call path.
  ZdException plain("%s", "ZdIO", 0, "disk full");
  // For a failure of no named kind, the paragraph about the outputs comes before Details and the
  // call path.
  plain.AddCallpath("Write()", "ZdIO", nullptr);
  const quExecute::Box box = quExecute::RunFailureBox(plain, {"/out/a.results.txt"});
  EXPECT_EQ(box.text.rfind("disk full\n\nAnalysis cannot continue.\n\nThe earlier output files were left as they "
                           "were:\n\n    /out/a.results.txt\n\nDetails:\nWrite() of ZdIO",
                           0),
            0u)
      << box.text;
}

// A record number of 0 drops the "at record" phrase, since no record had been reached; any other
// number is written as given.
TEST(quExecuteTest, CanceledBoxSaysWhereTheRunStoppedAndThatTheEarlierFilesStayed) {
  const struct Case {
    int32_t record;
    std::vector<std::string> earlier;
    std::string text;
  } cases[] = {
      {1234,
       {"/out/a.results.txt", "/out/a.detail.txt"},
       "The analysis was canceled by the user at record 1234.\n\nThe earlier output files were left as they were:\n\n"
       "    /out/a.results.txt\n    /out/a.detail.txt"},
      // Canceled while the dictionary and the foods were loading, with no earlier outputs.
      {0, {}, "The analysis was canceled by the user.\n\nNo output file was written."},
      {7, {}, "The analysis was canceled by the user at record 7.\n\nNo output file was written."},
  };
  for (const Case& c : cases) {
    const quExecute::Box box = quExecute::CanceledBox(c.record, c.earlier);
    EXPECT_EQ(box.caption, "Analysis Canceled");
    EXPECT_EQ(box.text, c.text);
  }
}

// A file that is empty or holds only the header line counts as empty, with either CRLF or LF line
// ends; a single data row makes it not empty.
TEST(quExecuteTest, DumpIsEmptyWithItsHeaderOnly) {
  testsupport::TempDir dir;
  const struct Case {
    const char* text;
    bool empty;
  } cases[] = {
      {"", true},
      {"ID,Variable,Food\r\n", true},
      {"ID,Variable,Food\r\n1001,3,12\r\n", false},
      {"ID,Variable,Food\n1001,3,12\n1002,3,12\n1003,4,1\n", false},
  };
  // The same path is rewritten for each case, so no case depends on the one before it.
  const std::string path = dir.file("s.detail.txt");
  for (const Case& c : cases) {
    testsupport::WriteFile(path, c.text);
    EXPECT_EQ(quExecute::IsDumpEmpty(path.c_str()), c.empty) << c.text;
  }
  // A missing file must raise a ZdException whose call path names IsDumpEmpty; FAIL only runs if
  // nothing is thrown.
  try {
    quExecute::IsDumpEmpty(dir.file("missing.detail.txt").c_str());
    FAIL() << "a missing detail file was read";
  } catch (ZdException& e) {
    EXPECT_NE(std::string(e.GetCallpath()).find("IsDumpEmpty of TfrmMain"), std::string::npos) << e.GetCallpath();
  }
}

}  // namespace
