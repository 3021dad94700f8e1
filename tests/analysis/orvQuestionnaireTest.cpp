// The analysis run end to end: a dictionary, a foods database and a data file on disk give results,
// detail and exclusions files byte for byte; blank lines, record errors, cancelling and output names.
#include "orvquestionnaire.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CSVFile.h"
#include "FakeProgress.h"
#include "FoodsVersions.h"
#include "TestSupport.h"
#include "ZdIO.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "orvResults.h"
#include "orvUtil.h"

namespace {

// Records of 20 columns: ID 1-3, sex 4 (0 male, 1 female; any other code takes the default, female), apples 5 (frequency) and 6 (size code 0..2 =
// database size 0..2), milk 7 (frequency; default size 1), comment 8-13 (an other question with output on).
// Frequency codes: 0 never, 1 weekly (1/7 a day), 2 daily, 3 three a day. Fewer than two valid
// frequencies exclude the record.
std::string Qdd(bool checkFrequencyMissing, bool askSex) {
  std::string text =
      "[Questionnaire]\nStart Column=1\nLength=3\nNumber of Food Questions=2\nNumber of Frequency Formats=1\n"
      "Number of Size Formats=1\nDefault Size Code=1\n";
  text += std::string("Check Frequency Missing=") + (checkFrequencyMissing ? "true" : "false") + "\n";
  text +=
      "[Line Format]\nLength=20\nMissing Code=M\nError Code=E\n"
      "[Prop Format]\nNum Prop Codes=1\nProp0=1\n"
      "[Frequency Format1]\nNumber of Codes=4\nFormat Type=0\n"
      "Times0=0\nUnit0=per Day\nFreq Text0=Never\n"
      "Times1=1\nUnit1=per Week\nFreq Text1=Weekly\n"
      "Times2=1\nUnit2=per Day\nFreq Text2=Daily\n"
      "Times3=3\nUnit3=per Day\nFreq Text3=Three a day\n"
      "[Size Format1]\nNumber of Codes=3\nCode0=0\nCode1=1\nCode2=2\n"
      "[Age Groups]\nNumber of Age Groups=1\nDefault Age Group=0\nAge0=0-99\n"
      "[Age]\nDefinition=none\n";
  if (askSex)
    text += "[Sex]\nDescription=Sex\nStart Column=4\nMale Code=0\nFemale Code=1\nDefault=1\n";
  else
    text += "[Sex]\nDefault=0\n";
  text +=
      "[Food Question1]\nDescription=Apples\nFrequency Format=1\nSeason Format=0\nFrequency Length=1\n"
      "Frequency Column=5\nSize Column=6\nSize Format=1\nNumber dBase Foods=1\ndBase Food1=1\n"
      "[Food Question2]\nDescription=Milk\nFrequency Format=1\nSeason Format=0\nFrequency Length=1\n"
      "Frequency Column=7\nNumber dBase Foods=1\ndBase Food1=2\n"
      "[Other Question1]\nDescription=Comment\nOutput=true\nStart Column=8\nLength=6\n"
      "[Exclusion Criteria]\nMin Food Freqs=2\n";
  return text;
}

// Per serving, for age group 0 (the only one), sexes 0 and 1, sizes 0..2: Energy, Fat, Protein.
const char kFoods[] =
    "Food ID,Food Name,Age Group,Sex,Size,Energy,Fat,Protein\n"
    "1,Apple,0,0,0,47.5,0.25,0.125\n1,Apple,0,0,1,95,0.5,0.25\n1,Apple,0,0,2,190,1,0.5\n"
    "1,Apple,0,1,0,47.5,0.25,0.125\n1,Apple,0,1,1,95,0.5,0.25\n1,Apple,0,1,2,190,1,0.5\n"
    "2,Milk,0,0,0,61,2.375,4.25\n2,Milk,0,0,1,122,4.75,8.5\n2,Milk,0,0,2,244,9.5,17\n"
    "2,Milk,0,1,0,65,2.5,4.5\n2,Milk,0,1,1,130,5,9\n2,Milk,0,1,2,260,10,18\n";
// Fat 9 and protein 4 calories per gram.
const char kRecommendations[] = "[Energy]\r\nType=Energy\r\n\r\n[Fat]\r\nType=FAT\r\n\r\n[Protein]\r\nType=protein\r\n";

const char kResultsHeader[] =
    "\"Respondent ID\",\"Record Number\",\"Sex\",\"Age\",\"Num Missing Frequencies\","
    "\"Num Frequency Scanning Errors\",\"Num Missing Sizes\",\"Num Size Scanning Errors\",\"Energy\",\"Fat\","
    "\"Protein\",\"% Energy from Fat\",\"% Energy from Protein\",\"Comment\"\r\n";
const char kDetailHeader[] =
    "\"Respondent ID\",\"Sex\",\"Variable ID\",\"Food ID\",\"Size\",\"Daily Freq\",\"Energy\",\"Fat\",\"Protein\"\r\n";
const char kExclusionsHeader[] =
    "\"Respondent ID\",\"Record Number\",\"Sex\",\"Age\",\"Num Missing Frequencies\","
    "\"Num Frequency Scanning Errors\",\"Num Missing Sizes\",\"Num Size Scanning Errors\",\"Missing Questionnaire\","
    "\"Missing Facing Pages\",\"Too Few Food Frequencies\",\"Too Many Scanning Errors\"\r\n";

class QuestionnaireTest : public ::testing::Test {
protected:
  void SetUp() override {
    ZdLibraryStartup();
    WriteInputs(false, true);
  }

  void WriteInputs(bool checkFrequencyMissing, bool askSex) {
    testsupport::WriteFile(qdd_, Qdd(checkFrequencyMissing, askSex));
    testsupport::WriteFile(foods_, kFoods);
    testsupport::WriteFile(recommendations_, kRecommendations);
  }

  std::unique_ptr<TQuestionnaire> Make(const std::string& data, bool exclusions = true,
                                       orvProgressSink* progress = nullptr, const char* detail = nullptr) {
    testsupport::WriteFile(data_, data);
    return std::make_unique<TQuestionnaire>(data_.c_str(), qdd_.c_str(), results_.c_str(),
                                            detail ? detail : detail_.c_str(), recommendations_.c_str(),
                                            foods_.c_str(), exclusions, progress);
  }

  // Runs the whole file; the run object is deleted (its outputs closed) before this returns.
  void Run(const std::string& data, int& read, int& analysed, bool exclusions = true) {
    auto run = Make(data, exclusions);
    run->ProcessFile(read, analysed, nullptr);
  }

  testsupport::TempDir dir_;
  std::string qdd_ = dir_.file("study.qdd");
  std::string foods_ = dir_.file("foods.csv");
  std::string recommendations_ = dir_.file("recommend.ini");
  std::string data_ = dir_.file("study.dat");
  std::string results_ = dir_.file("study.results.txt");
  std::string detail_ = dir_.file("study.detail.txt");
  std::string exclusions_ = dir_.file("study.exclusions.txt");
};

// ---------------------------------------------------------------------------------------------------
// The main road

TEST_F(QuestionnaireTest, WritesResultsDetailAndExclusionsByteForByte) {
  // A01 male: apples daily (1/day) at size 1, milk three a day at the default size 1.
  // A02 female: apples missing, so one valid frequency: too few, excluded.
  // A03 female: apples three a day at size 2, milk weekly (1/7 a day); the last line has no line end.
  // The blank second line does not count.
  int read = -1;
  int analysed = -1;
  Run("A010213hello!       \r\n"
      "     \r\n"
      "A021M12second       \n"
      "A031321third!       ",
      read, analysed);
  EXPECT_EQ(read, 3);
  EXPECT_EQ(analysed, 2);

  // A01: energy 95 x 1 + 122 x 3 = 461; fat 0.5 + 4.75 x 3 = 14.75; protein 0.25 + 8.5 x 3 = 25.75;
  //      % fat 9 x 14.75 / 461 x 100 = 28.796 -> 28.80; % protein 4 x 25.75 / 461 x 100 = 22.343 -> 22.34.
  // A03: energy 190 x 3 + 130 / 7 = 588.571 -> 588.57; fat 1 x 3 + 5 / 7 = 3.714 -> 3.71;
  //      protein 0.5 x 3 + 9 / 7 = 2.786 -> 2.79; % fat 9 x 3.714 / 588.571 x 100 = 5.680 -> 5.68;
  //      % protein 4 x 2.786 / 588.571 x 100 = 1.893 -> 1.89. No age question: the age text is ".".
  EXPECT_EQ(testsupport::ReadFile(results_),
            std::string(kResultsHeader) +
                "A01,1,0,.,0,0,0,0,461.00,14.75,25.75,28.80,22.34,hello!\r\n"
                "A03,3,1,.,0,0,0,0,588.57,3.71,2.79,5.68,1.89,third!\r\n");
  // One line per daily food: ID, sex, variable ID, food ID, size, daily frequency, then value x frequency.
  EXPECT_EQ(testsupport::ReadFile(detail_),
            std::string(kDetailHeader) +
                "A01,0,1,1,1,1.00,95.00,0.50,0.25\r\n"
                "A01,0,2,2,1,3.00,366.00,14.25,25.50\r\n"
                "A03,1,1,1,2,3.00,570.00,3.00,1.50\r\n"
                "A03,1,2,2,1,0.14,18.57,0.71,1.29\r\n");
  EXPECT_EQ(testsupport::ReadFile(exclusions_), std::string(kExclusionsHeader) + "A02,2,1,.,1,0,0,0,0,0,1,0\r\n");
}

TEST_F(QuestionnaireTest, CheckFrequencyMissingAddsTheCodeColumnsToTheDetailFile) {
  WriteInputs(true, true);
  int read = 0;
  int analysed = 0;
  Run("A010213hello!       \r\n", read, analysed);
  EXPECT_EQ(testsupport::ReadFile(detail_),
            "\"Respondent ID\",\"Sex\",\"Variable ID\",\"Food ID\",\"Size\",\"Daily Freq\",\"Freq Code\",\"Prop Code\","
            "\"Energy\",\"Fat\",\"Protein\"\r\n"
            "A01,0,1,1,1,1.00,0,0,95.00,0.50,0.25\r\n"
            "A01,0,2,2,1,3.00,0,0,366.00,14.25,25.50\r\n");
}

TEST_F(QuestionnaireTest, WithoutSexQuestionTheExclusionsHaveElevenColumns) {
  WriteInputs(false, false);
  int read = 0;
  int analysed = 0;
  Run("A021M12second       \n", read, analysed);
  EXPECT_EQ(read, 1);
  EXPECT_EQ(analysed, 0);
  EXPECT_EQ(testsupport::ReadFile(exclusions_),
            "\"Respondent ID\",\"Record Number\",\"Age\",\"Num Missing Frequencies\",\"Num Frequency Scanning Errors\","
            "\"Num Missing Sizes\",\"Num Size Scanning Errors\",\"Missing Questionnaire\",\"Missing Facing Pages\","
            "\"Too Few Food Frequencies\",\"Too Many Scanning Errors\"\r\n"
            "A02,1,.,1,0,0,0,0,0,1,0\r\n");
  EXPECT_EQ(testsupport::ReadFile(results_).rfind("\"Respondent ID\",\"Record Number\",\"Age\",\"Num Missing Frequencies\",", 0),
            0u);
}

TEST_F(QuestionnaireTest, DatesAreCopiedFromTheirColumns) {
  // The birth date lies in columns 14-19; the questionnaire date names no usable column: "Unknown".
  testsupport::WriteFile(qdd_, Qdd(false, true) +
                                   "[Birth Date]\nDescription=Birth Date\nStart Column=14\nLength=6\n"
                                   "[Questionnaire Date]\nDescription=Today's Date\nStart Column=0\nLength=6\n");
  int read = 0;
  int analysed = 0;
  Run("A010213hello!010170 \r\nA021M12second1,0570 \r\n", read, analysed);
  EXPECT_EQ(testsupport::ReadFile(results_),
            "\"Respondent ID\",\"Record Number\",\"Sex\",\"Age\",\"Birth Date\",\"Questionnaire Date\","
            "\"Num Missing Frequencies\",\"Num Frequency Scanning Errors\",\"Num Missing Sizes\",\"Num Size Scanning Errors\","
            "\"Energy\",\"Fat\",\"Protein\",\"% Energy from Fat\",\"% Energy from Protein\",\"Comment\"\r\n"
            "A01,1,0,.,010170,Unknown,0,0,0,0,461.00,14.75,25.75,28.80,22.34,hello!\r\n");
  // All three asked: the exclusions file has 14 columns.
  EXPECT_EQ(testsupport::ReadFile(exclusions_),
            "\"Respondent ID\",\"Record Number\",\"Sex\",\"Age\",\"Birth Date\",\"Questionnaire Date\","
            "\"Num Missing Frequencies\",\"Num Frequency Scanning Errors\",\"Num Missing Sizes\",\"Num Size Scanning Errors\","
            "\"Missing Questionnaire\",\"Missing Facing Pages\",\"Too Few Food Frequencies\",\"Too Many Scanning Errors\"\r\n"
            "A02,2,1,.,\"1,0570\",Unknown,1,0,0,0,0,0,1,0\r\n");
}

TEST_F(QuestionnaireTest, EmptyInputsLeaveOnlyTheHeaders) {
  struct Case {
    const char* name;
    const char* data;
  } const cases[] = {{"empty file", ""}, {"blank lines only", "   \r\n\n \t \r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int read = -1;
    int analysed = -1;
    Run(c.data, read, analysed);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(analysed, 0);
    EXPECT_EQ(testsupport::ReadFile(results_), kResultsHeader);
    EXPECT_EQ(testsupport::ReadFile(detail_), kDetailHeader);
    EXPECT_EQ(testsupport::ReadFile(exclusions_), kExclusionsHeader);
  }
}

TEST_F(QuestionnaireTest, WithoutDetailOrExclusionsOnlyTheResultsAreWritten) {
  int read = 0;
  int analysed = 0;
  auto run = Make("A021M12second       \nA010213hello!       \n", false, nullptr, "  ");
  run->ProcessFile(read, analysed, nullptr);
  run.reset();
  // The excluded record still counts as read and leaves no trace.
  EXPECT_EQ(read, 2);
  EXPECT_EQ(analysed, 1);
  EXPECT_EQ(testsupport::ReadFile(results_),
            std::string(kResultsHeader) + "A01,2,0,.,0,0,0,0,461.00,14.75,25.75,28.80,22.34,hello!\r\n");
  EXPECT_FALSE(ZdIO::Exists(detail_.c_str()));
  EXPECT_FALSE(ZdIO::Exists(exclusions_.c_str()));
}

TEST_F(QuestionnaireTest, OldOutputsAreReplaced) {
  testsupport::WriteFile(results_, "old results that are longer than the new ones will be\r\n");
  testsupport::WriteFile(detail_, "old detail that is much longer than what the run writes here, by far\r\n");
  testsupport::WriteFile(exclusions_, "old exclusions, longer than the header of the new file, is it not, yes it is\r\n");
  int read = 0;
  int analysed = 0;
  Run("", read, analysed);
  EXPECT_EQ(testsupport::ReadFile(results_), kResultsHeader);
  EXPECT_EQ(testsupport::ReadFile(detail_), kDetailHeader);
  EXPECT_EQ(testsupport::ReadFile(exclusions_), kExclusionsHeader);
}

// ---------------------------------------------------------------------------------------------------
// Record errors

TEST_F(QuestionnaireTest, ABadRecordStopsTheRunWithItsNumberAndColumn) {
  struct Case {
    const char* name;
    const char* data;
    const char* message;
    int32_t record;
    int16_t column;
  } const cases[] = {
      {"short record", "A010213hello!       \n\nA0102131hello\n",
       "Questionnaire Data and Data Dictionary are not compatible:\n\nRecords in the questionnaire data file have 13 "
       "characters.  Quenda is expecting 20 characters. ",
       2, 0},
      {"frequency code outside the format", "A010213hello!       \n   \nA010X13hello!       \n",
       "Data code in this column is not valid.", 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int read = -1;
    int analysed = -1;
    auto run = Make(c.data);
    int32_t recordNumber = -1;
    int16_t column = -1;
    const ZdRaised raised = RaisedBy<orvQuestException>([&] { run->ProcessFile(read, analysed, nullptr); },
                                                        [&](const orvQuestException& e) {
                                                          recordNumber = e.GetRecordNumber();
                                                          column = e.GetColumn();
                                                        });
    run.reset();
    EXPECT_EQ(raised.message, c.message);
    EXPECT_EQ(recordNumber, c.record);
    EXPECT_EQ(column, c.column);
    EXPECT_EQ(raised.callpath.rfind("ProcessFile of TQuestionnaire"), raised.callpath.size() - 29) << raised.callpath;
    // The first record stays in the results; nothing of the failing one is written.
    EXPECT_EQ(testsupport::ReadFile(results_),
              std::string(kResultsHeader) + "A01,1,0,.,0,0,0,0,461.00,14.75,25.75,28.80,22.34,hello!\r\n");
  }
}

// A data file of another record length fails at its first record: found before the outputs of an earlier
// run are deleted, so they stay as they were.
TEST_F(QuestionnaireTest, AFirstRecordOfAnotherLengthStopsTheRunBeforeAnyOutputIsDeleted) {
  for (const std::string* path : {&results_, &detail_, &exclusions_}) testsupport::WriteFile(*path, "earlier");
  int32_t recordNumber = -1;
  // Blank lines are no records: the first record is the third line.
  const ZdRaised raised = RaisedBy<orvQuestException>([&] { Make("\n   \nA0102131hello\nA010213hello!       \n"); },
                                                      [&](const orvQuestException& e) { recordNumber = e.GetRecordNumber(); });
  EXPECT_EQ(raised.message,
            "Questionnaire Data and Data Dictionary are not compatible:\n\nRecords in the questionnaire data file have 13 "
            "characters.  Quenda is expecting 20 characters. ");
  EXPECT_EQ(recordNumber, 1);
  for (const std::string* path : {&results_, &detail_, &exclusions_}) EXPECT_EQ(testsupport::ReadFile(*path), "earlier");
  // A first record that fits, longer only by blanks, lets the run begin.
  EXPECT_NO_THROW(Make("A010213hello!          \n"));
}

// A line too long to read whole (2147483648 bytes, here a hole of the file) is that record's error: the run
// does not take it for the end of the file and report success.
TEST_F(QuestionnaireTest, ALineTooLongToReadStopsTheRunAtItsRecord) {
  const testsupport::TempDir memory(testsupport::MemoryFolder());
  data_ = memory.file("study.dat");
  auto run = Make("A010213hello!       \n");
  std::filesystem::resize_file(data_, std::filesystem::file_size(data_) + (uintmax_t{1} << 31));
  std::ofstream(data_, std::ios::binary | std::ios::app) << "\nA010213hello!       \n";
  int read = -1;
  int analysed = -1;
  int32_t recordNumber = -1;
  const ZdRaised raised = RaisedBy<orvQuestException>([&] { run->ProcessFile(read, analysed, nullptr); },
                                                      [&](const orvQuestException& e) { recordNumber = e.GetRecordNumber(); });
  run.reset();
  EXPECT_EQ(raised.message, "A line of \"" + data_ + "\" is longer than 2147483647 bytes and cannot be read.");
  EXPECT_EQ(recordNumber, 2);
  EXPECT_EQ(testsupport::ReadFile(results_),
            std::string(kResultsHeader) + "A01,1,0,.,0,0,0,0,461.00,14.75,25.75,28.80,22.34,hello!\r\n");
}

// The data file is opened once, as the run is prepared: a missing one fails then, before any output is
// touched, and one deleted or replaced afterwards is read as it was opened, its first record's check and its
// analysis alike.
TEST_F(QuestionnaireTest, AMissingDataFileFailsBeforeAnyOutputAndOneReplacedAfterwardsIsReadAsOpened) {
  int read = 0;
  int analysed = 0;
  const ZdRaised plain = RaisedBy([&] { Run("A,10213a,b c!       \n", read, analysed); });
  ASSERT_FALSE(plain.raised) << plain.message << plain.callpath;
  const std::string results = testsupport::ReadFile(results_);
  ASSERT_EQ(analysed, 1);

  testsupport::WriteFile(results_, "earlier results");
  ZdIO::Delete(data_.c_str());
  const ZdRaised raised = RaisedBy([&] {
    TQuestionnaire run(data_.c_str(), qdd_.c_str(), results_.c_str(), detail_.c_str(), recommendations_.c_str(),
                       foods_.c_str(), false, nullptr);
  });
  EXPECT_TRUE(raised.raised);
  EXPECT_EQ(testsupport::ReadFile(results_), "earlier results");

  for (const bool deleted : {true, false}) {
    SCOPED_TRACE(deleted ? "deleted" : "replaced");
    auto run = Make("A,10213a,b c!       \n");
    if (deleted) {
      ZdIO::Delete(data_.c_str());
    } else {
      testsupport::ReplaceByRename(data_, "A,21M12second       \nA,21M12second       \n");
    }
    const ZdRaised failed = RaisedBy([&] { run->ProcessFile(read, analysed, nullptr); });
    EXPECT_FALSE(failed.raised) << failed.message << failed.callpath;
    run.reset();
    EXPECT_EQ(read, 1);
    EXPECT_EQ(testsupport::ReadFile(results_), results);
  }
}

// ---------------------------------------------------------------------------------------------------
// Values that hold commas or quotes

TEST_F(QuestionnaireTest, CommasAreQuotedAndUnreadableQuotesStopTheRun) {
  // The ID A,1 and the comment "a,b" hold commas: quoted wherever they are written.
  int read = 0;
  int analysed = 0;
  Run("A,10213a,b c!       \nA,21M12second       \n", read, analysed);
  EXPECT_EQ(testsupport::ReadFile(results_),
          std::string(kResultsHeader) + "\"A,1\",1,0,.,0,0,0,0,461.00,14.75,25.75,28.80,22.34,\"a,b c!\"\r\n");
  EXPECT_EQ(testsupport::ReadFile(detail_), std::string(kDetailHeader) +
                                                "\"A,1\",0,1,1,1,1.00,95.00,0.50,0.25\r\n"
                                                "\"A,1\",0,2,2,1,3.00,366.00,14.25,25.50\r\n");
  EXPECT_EQ(testsupport::ReadFile(exclusions_), std::string(kExclusionsHeader) + "\"A,2\",2,1,.,1,0,0,0,0,0,1,0\r\n");

  struct Case {
    const char* name;
    const char* data;
    const char* message;
    int16_t column;
  } const cases[] = {
      {"one quote in the ID", "A\"10213hello!       \n",
       "The value of \"Respondent ID\" holds a double quote that the output file cannot keep unchanged.", 2},
      {"quote and comma in the comment", "A010213\"a,b\"!       \n",
       "The value of \"Comment\" holds a double quote that the output file cannot keep unchanged.", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = Make(c.data);
    int32_t recordNumber = -1;
    int16_t column = -1;
    const ZdRaised raised = RaisedBy<orvQuestException>([&] { run->ProcessFile(read, analysed, nullptr); },
                                                        [&](const orvQuestException& e) {
                                                          recordNumber = e.GetRecordNumber();
                                                          column = e.GetColumn();
                                                        });
    EXPECT_EQ(raised.message, c.message);
    EXPECT_EQ(recordNumber, 1);
    EXPECT_EQ(column, c.column);
  }
}

// The study's dictionary with more [Questionnaire] keys and more sections.
std::string QddWith(const std::string& questionnaireKeys, const std::string& sections) {
  std::string text = Qdd(false, true);
  text.insert(text.find('\n') + 1, questionnaireKeys);
  return text + sections;
}

// A list supplement (columns 14-15, output on) stands before the comment among the other questions: an
// unreadable quote in either is reported at its own record column.
TEST_F(QuestionnaireTest, AQuoteIsReportedAtItsOwnColumnBehindListSupplements) {
  testsupport::WriteFile(qdd_, QddWith("Number of List Supplements=1\n",
                                       "[List Supplement1]\nDescription=Supplements\nOutput=true\nStart Column=14\n"
                                       "Length=2\n"));
  struct Case {
    const char* name;
    const char* data;
    const char* column;
    int16_t at;
  } const cases[] = {
      {"quote and comma in the comment", "A010213a\"b,c!x      \n", "Comment", 9},
      {"one quote in the list supplement", "A010213hello!\"x     \n", "Supplements", 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = Make(c.data);
    int read = 0;
    int analysed = 0;
    int32_t recordNumber = -1;
    int16_t column = -1;
    const ZdRaised raised = RaisedBy<orvQuestException>([&] { run->ProcessFile(read, analysed, nullptr); },
                                                        [&](const orvQuestException& e) {
                                                          recordNumber = e.GetRecordNumber();
                                                          column = e.GetColumn();
                                                        });
    EXPECT_EQ(raised.message, std::string("The value of \"") + c.column +
                                  "\" holds a double quote that the output file cannot keep unchanged.");
    EXPECT_EQ(recordNumber, 1);
    EXPECT_EQ(column, c.at);
  }
}

// ---------------------------------------------------------------------------------------------------
// Column names

// The names of a header line as the CSV reader gives them back.
std::vector<std::string> NamesReadBack(const std::string& path) {
  CSVFile file(',', '"', nullptr, nullptr);
  file.GuessOpen(path.c_str(), ZDIO_OPEN_READ, true);
  std::vector<std::string> names;
  for (int16_t i = 0; i < file.GetNumberOfFields(); ++i) names.emplace_back(file.GetCurrentRecord()->GetField(i));
  file.Close();
  return names;
}

// Names from the dictionary with commas, blanks at their start, apostrophes, semicolons, letters beyond
// ASCII and the longest length the reader keeps (254 bytes) are written so that the CSV reader gives
// every one of them back.
TEST_F(QuestionnaireTest, EveryColumnNameReadsBackThroughTheCsvReader) {
  const std::string longest(254, 'L');
  testsupport::WriteFile(
      qdd_, QddWith("Number of Food Groups=1\nNumber of Single Supplements=1\n",
                    "[Food Group1]\nDescription=\" Fruit, fresh\"\nNumber of Lists=1\nList1=1\n"
                    "[Single Supplement1]\nDescription=Vitamin C; 500 mg 'daily'\nSupplement ID=1\n"
                    "[Other Question2]\nDescription=Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65\nOutput=true\nStart Column=14\n"
                    "Length=2\n"
                    "[Other Question3]\nDescription=" + longest + "\nOutput=true\nStart Column=16\nLength=2\n"));
  int read = 0;
  int analysed = 0;
  Run("A010213hello!       \nA021M12second       \n", read, analysed);
  ASSERT_EQ(analysed, 1);
  const std::vector<std::string> results{"Respondent ID", "Record Number", "Sex", "Age", "Num Missing Frequencies",
                                         "Num Frequency Scanning Errors", "Num Missing Sizes",
                                         "Num Size Scanning Errors", "Energy", "Fat", "Protein", "% Energy from Fat",
                                         "% Energy from Protein", "Supp - Vitamin C; 500 mg 'daily'",
                                         " Fruit, fresh- Freq", " Fruit, fresh- Flag", "Comment",
                                         "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65", longest};
  EXPECT_EQ(NamesReadBack(results_), results);
  EXPECT_EQ(NamesReadBack(detail_), (std::vector<std::string>{"Respondent ID", "Sex", "Variable ID", "Food ID", "Size",
                                                               "Daily Freq", "Energy", "Fat", "Protein"}));
  EXPECT_EQ(NamesReadBack(exclusions_).size(), 12u);
}

// A name the reader could not give back stops the run before anything is written, naming the dictionary
// section (or the database column) it comes from.
TEST_F(QuestionnaireTest, AColumnNameTheReaderCannotGiveBackStopsTheRunFirst) {
  struct Case {
    const char* name;
    std::string qdd;
    std::string columnName;
    const char* fault;
    const char* section;  // null: a database column
  } const cases[] = {
      {"quote in a food group", QddWith("Number of Food Groups=1\n", "[Food Group1]\nDescription=Pizza 12\"\nNumber of Lists=1\nList1=1\n"),
       "Pizza 12\"- Freq", "holds a double quote", "Food Group1"},
      {"quote in an other question", QddWith("", "[Other Question2]\nDescription=Height 5'11\"\nOutput=true\nStart Column=14\nLength=2\n"),
       "Height 5'11\"", "holds a double quote", "Other Question2"},
      {"too long a supplement",
       QddWith("Number of Single Supplements=1\n", "[Single Supplement1]\nDescription=" + std::string(248, 's') + "\nSupplement ID=1\n"),
       "Supp - " + std::string(248, 's'), "is longer than 254 bytes", "Single Supplement1"},
      {"too long a percent of energy", Qdd(false, true), "% Energy from " + std::string(241, 'F'),
       "is longer than 254 bytes", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFile(qdd_, c.qdd);
    if (!c.section) {
      // A fat column whose name is 241 bytes long: its percent-of-energy column takes 255.
      std::string foods = kFoods;
      foods.replace(foods.find(",Fat,"), 5, "," + std::string(241, 'F') + ",");
      testsupport::WriteFile(foods_, foods);
      testsupport::WriteFile(recommendations_, "[" + std::string(241, 'F') + "]\r\nType=fat\r\n");
    }
    std::string section = "<none>";
    const ZdRaised raised = RaisedBy([&] { Make("A010213hello!       \n"); }, [&](const ZdException& e) {
      if (const auto* ini = dynamic_cast<const orvINIException*>(&e)) section = ini->GetSectionName();
    });
    std::string message = "The results column name \"" + c.columnName + "\" " + c.fault +
                          ": the results file cannot keep it as a column name.";
    if (!c.section) message += " It comes from the foods database column \"" + std::string(241, 'F') + "\".";
    EXPECT_EQ(raised.message, message);
    EXPECT_EQ(section, c.section ? c.section : "<none>");
    // Nothing was written: the exclusions file was not even made, the results file holds no byte.
    EXPECT_EQ(testsupport::ReadFile(results_), "");
    EXPECT_FALSE(ZdIO::Exists(exclusions_.c_str()));
    WriteInputs(false, true);
  }
}

// The names a dictionary's variables give the results file, and the refusal of those it cannot keep: one rule,
// by which the run stops (above) and the dictionary editor refuses a name as it is typed.
TEST(ResultsColumnNames, EachKindOfVariableNamesItsColumnsAndTheUnkeepableAreRefused) {
  using S = orvResultsNameSource;
  const struct {
    S source;
    std::string description;
    std::vector<std::string> names;
    std::string fault;  // "" when the names are kept
  } cases[] = {
      {S::SingleSupplement, "  Vitamin C ", {"Supp - Vitamin C"}, ""},
      {S::SingleSupplement, "Vitamin \"D\"", {"Supp - Vitamin \"D\""},
       "The results column name \"Supp - Vitamin \"D\"\" holds a double quote: the results file cannot keep it as a "
       "column name."},
      {S::SingleSupplement, std::string(247, 's'), {"Supp - " + std::string(247, 's')}, ""},
      {S::SingleSupplement, std::string(248, 's'), {"Supp - " + std::string(248, 's')},
       "The results column name \"Supp - " + std::string(248, 's') +
           "\" is longer than 254 bytes: the results file cannot keep it as a column name."},
      {S::FoodGroup, " Fruit, fresh", {" Fruit, fresh- Freq", " Fruit, fresh- Flag"}, ""},
      {S::FoodGroup, "Pizza 12\"", {"Pizza 12\"- Freq", "Pizza 12\"- Flag"},
       "The results column name \"Pizza 12\"- Freq\" holds a double quote: the results file cannot keep it as a "
       "column name."},
      {S::OtherQuestion, " Clinic ", {"Clinic"}, ""},
      {S::OtherQuestion, "Clinic \"A\", B", {"Clinic \"A\", B"},
       "The results column name \"Clinic \"A\", B\" holds a double quote: the results file cannot keep it as a "
       "column name."},
      {S::OtherQuestion, std::string(254, 'o'), {std::string(254, 'o')}, ""},
      {S::OtherQuestion, std::string(255, 'o'), {std::string(255, 'o')},
       "The results column name \"" + std::string(255, 'o') +
           "\" is longer than 254 bytes: the results file cannot keep it as a column name."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description.substr(0, 20));
    EXPECT_EQ(orvResultsColumnNames(c.source, c.description), c.names);
    EXPECT_EQ(orvResultsColumnNamesFault(c.source, c.description), c.fault);
  }
}

// ---------------------------------------------------------------------------------------------------
// Progress and cancel

TEST_F(QuestionnaireTest, ProgressShowsEveryPhase) {
  FakeProgress progress;
  const std::string data = "A010213hello!       \r\n\r\nA031321third!       ";
  auto run = Make(data, true, &progress);
  int read = 0;
  int analysed = 0;
  run->ProcessFile(read, analysed, &progress);
  EXPECT_EQ(progress.minimum(), 0);
  EXPECT_EQ(progress.maximum(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(progress.GetPosition(), static_cast<int64_t>(data.size()));
  ASSERT_FALSE(progress.statusTexts().empty());
  EXPECT_EQ(progress.statusTexts().back(), "Analyzing questionnaire data, please wait...");
}

TEST_F(QuestionnaireTest, CancelGivesRecordZeroWhilePreparingAndRecordsReadWhileAnalysing) {
  const std::string data = "A010213hello!       \nA010213hello!       \nA010213hello!       \n";
  // The events pumped while preparing, counted on a run that is not cancelled.
  int32_t preparing = 0;
  {
    FakeProgress counter;
    Make(data, true, &counter);
    preparing = counter.pumps();
  }
  ASSERT_GT(preparing, 3);
  struct Case {
    const char* name;
    int32_t cancelAt;
    bool inConstructor;
    int32_t record;
  } const cases[] = {
      {"first step of preparing", 1, true, 0},
      {"while the database loads", 4, true, 0},
      {"at the second line", preparing + 2, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProgress progress(c.cancelAt);
    int32_t recordNumber = -1;
    int read = -1;
    int analysed = -1;
    std::unique_ptr<TQuestionnaire> run;
    const ZdRaised raised = RaisedBy<orvQuestException>(
        [&] {
          run = Make(data, true, &progress);
          run->ProcessFile(read, analysed, &progress);
        },
        [&](const orvQuestException& e) { recordNumber = e.GetRecordNumber(); });
    EXPECT_EQ(raised.message, "Analysis Canceled by User");
    EXPECT_EQ(recordNumber, c.record);
    EXPECT_EQ(run == nullptr, c.inConstructor);
  }
}

// ---------------------------------------------------------------------------------------------------
// Output names

TEST(QuestionnaireNamesTest, ExclusionsAreNamedAfterTheResultsEnding) {
  struct Case {
    const char* results;
    const char* exclusions;
  } const cases[] = {
      {"/data/study.results.txt", "/data/study.exclusions.txt"},
      {"/data/results.txt/Study.Results.TXT", "/data/results.txt/Study.exclusions.txt"},
      {"results.txt", "exclusions.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(TQuestionnaire::ExclusionsPath(c.results), c.exclusions) << c.results;
  EXPECT_EQ(ErrorOf([] { TQuestionnaire::ExclusionsPath("/data/results.txt.d/out.csv"); }),
            "The results file \"/data/results.txt.d/out.csv\" does not end in \"results.txt\": no exclusions file can "
            "be named after it.");
}

TEST_F(QuestionnaireTest, AResultsNameWithoutItsEndingIsRefusedBeforeAnythingIsDeleted) {
  results_ = dir_.file("study.csv");
  testsupport::WriteFile(results_, "kept\r\n");
  EXPECT_EQ(ErrorOf([&] { Make(""); }),
            "The results file \"" + results_ + "\" does not end in \"results.txt\": no exclusions file can be named after it.");
  EXPECT_EQ(testsupport::ReadFile(results_), "kept\r\n");
}

TEST_F(QuestionnaireTest, AnExclusionsFileNamedByTheCallerIsWrittenThereWhateverTheResultsAreCalled) {
  // A results name without the ending names no exclusions file of its own; the one given is written.
  results_ = dir_.file("study.csv");
  const std::string exclusions = dir_.file("elsewhere.txt");
  testsupport::WriteFile(data_, "A021M12second       \nA010213hello!       \n");
  int read = 0;
  int analysed = 0;
  {
    TQuestionnaire run(data_.c_str(), qdd_.c_str(), results_.c_str(), detail_.c_str(), recommendations_.c_str(),
                       foods_.c_str(), true, nullptr, exclusions.c_str());
    run.ProcessFile(read, analysed, nullptr);
  }
  EXPECT_EQ(analysed, 1);
  EXPECT_EQ(testsupport::ReadFile(exclusions), std::string(kExclusionsHeader) + "A02,1,1,.,1,0,0,0,0,0,1,0\r\n");
  EXPECT_EQ(testsupport::ReadFile(results_),
            std::string(kResultsHeader) + "A01,2,0,.,0,0,0,0,461.00,14.75,25.75,28.80,22.34,hello!\r\n");
  EXPECT_FALSE(ZdIO::Exists(exclusions_.c_str()));
}

TEST_F(QuestionnaireTest, NumbersUseAPointUnderAnotherNumericLocale) {
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8"))
    GTEST_SKIP() << "no German locale installed";
  int read = 0;
  int analysed = 0;
  Run("A010213hello!       \r\n", read, analysed);
  std::setlocale(LC_NUMERIC, previous.c_str());
  EXPECT_EQ(testsupport::ReadFile(results_),
            std::string(kResultsHeader) + "A01,1,0,.,0,0,0,0,461.00,14.75,25.75,28.80,22.34,hello!\r\n");
  EXPECT_EQ(testsupport::ReadFile(detail_), std::string(kDetailHeader) + "A01,0,1,1,1,1.00,95.00,0.50,0.25\r\n"
                                                                         "A01,0,2,2,1,3.00,366.00,14.25,25.50\r\n");
}

}  // namespace
