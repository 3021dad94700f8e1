// Respondent reports written from a results file: the report file's layout byte for byte, the value
// texts, the identifier lines, the percent-of-energy rules, refused row positions, progress and cancel.
#include "quReportData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../analysis/FakeProgress.h"
#include "TestSupport.h"
#include "ZdIO.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "orvDbFile.h"
#include "orvIniReading.h"
#include "orvUtil.h"
#include "quSession.h"

namespace {

// Nutrients 0..5 of the database; 5 has a name longer than a label.
const char kDatabase[] =
    "Food ID,Name Of Food,Age Group,Sex,Size,Energy,Protein,Fat,Sodium,Fruit Servings,"
    "A Very Long Nutrient Name Indeed\r\n"
    "1,Apple,0,0,0,50,0.3,0.2,1,1,0\r\n";

const char kRecommendations[] =
    "[Default Recommendation]\r\n"
    "Default Line=Ask your doctor\r\n"
    "\r\n"
    "[Energy]\r\n"
    "Type=Energy\r\n"
    "Number Daily Lines=1\r\n"
    "Daily Line1=2000 kcal\r\n"
    "\r\n"
    "[Protein]\r\n"
    "Type=Protein\r\n"
    "Number Percent Lines=2\r\n"
    "Percent Line1=10-35%\r\n"
    "Percent Line2=of energy\r\n"
    "\r\n"
    "[Fat]\r\n"
    "Type=Fat\r\n"
    "\r\n"
    "[Sodium]\r\n"
    "Type=Other\r\n"
    "Number Daily Lines=1\r\n"
    "Daily Line1=Less than 2300 mg\r\n"
    "\r\n"
    "[Fruit Servings]\r\n"
    "Type=Other\r\n"
    "Number Pyramid Lines=1\r\n"
    "Pyramid Line1=2 cups\r\n";

// The same recommendations without an energy section: the definition then knows no energy nutrient.
const char kRecommendationsWithoutEnergy[] =
    "[Protein]\r\nType=Protein\r\n\r\n[Fat]\r\nType=Fat\r\n";

const char kResultsHeader[] =
    "\"Respondent ID\",\"Record Number\",\"Sex\",\"Age\",\"Num Missing Frequencies\","
    "\"Num Frequency Scanning Errors\",\"Num Missing Sizes\",\"Num Size Scanning Errors\","
    "\"Energy\",\"Protein\",\"Fat\",\"Sodium\",\"Fruit Servings\",\"A Very Long Nutrient Name Indeed\"\r\n";

// Respondent A001 (male, energy 2000) and B002 (sex code 2, energy 0).
const char kTwoRespondents[] =
    "\"  A001 \",1,0,34,0,0,0,0,2000,50,60,1234.5,2.25,0.05\r\n"
    "\"B002\",2,2,41,0,0,0,0,0,12,3,99.99,0,12.987\r\n";

const std::string kUnderline(81, '_');

// The report of A001 with every section on.
const std::string kReportA001 =
    "Respondent ID: A001\r\n"
    "Sex: Male\r\n"
    "Age: 34\r\n"
    "\r\n"
    "Dear respondent,\r\n"
    "\r\n"
    "\r\n"
    "Your intake of nutrients\r\n"
    "\r\n"
    "Nutrient                   Your Daily Intake Recommended Intake\r\n" +
    kUnderline + "\r\n" +
    "Energy                     2000              2000 kcal\r\n"
    "Sodium                     1234*             Less than 2300 mg\r\n"
    "A Very Long Nutrient Name  0.0               Ask your doctor\r\n"
    " *Because the questionnaire does not ask about the addition of\r\n"
    "  table salt to your foods, this value may be inaccurate.\r\n"
    "\r\n"
    "\r\n"
    "Your percentage of energy\r\n"
    "\r\n"
    "Nutrient                   Your Daily Intake Recommended Intake\r\n" +
    kUnderline + "\r\n" +
    "%Energy from Protein       10.0              10-35%\r\n"
    "                                             of energy\r\n"
    "%Energy from Fat           27.0              Ask your doctor\r\n"
    "%Energy from Energy        NA                Ask your doctor\r\n"
    "\r\n"
    "\r\n"
    "Your servings of food groups\r\n"
    "\r\n"
    "Food Group                 Your Daily Intake Recommended Intake\r\n" +
    kUnderline + "\r\n" +
    "Fruit Servings             2.2               2 cups\r\n"
    "\r\n"
    "\r\n"
    "See you next year.\r\n"
    "\f";

class ReportGenerationTest : public ::testing::Test {
protected:
  void SetUp() override {
    ZdLibraryStartup();
    testsupport::WriteFile(database_, kDatabase);
    testsupport::WriteFile(recommendations_, kRecommendations);
  }

  // The standard definition replaced by every kind of row the report knows, every switch on but the
  // birth and questionnaire dates (the results have no such columns).
  std::unique_ptr<TReportDat> Definition(const char* recommendations = nullptr) {
    const std::string rec = recommendations ? dir_.file("other.ini") : recommendations_;
    if (recommendations) testsupport::WriteFile(rec, recommendations);
    auto definition = std::make_unique<TReportDat>(database_.c_str(), rec.c_str());
    definition->ResetSelections();
    definition->SetIntroLine(-1, "Dear respondent,");
    definition->SetDailyCaption("Your intake of nutrients");
    for (int16_t row : {0, 3, 5}) definition->AddCell(row, rsDaily);
    definition->SetPercentCaption("Your percentage of energy");
    for (int16_t row : {1, 2, 0}) definition->AddCell(row, rsPercent);
    definition->SetPyramidCaption("Your servings of food groups");
    definition->AddCell(4, rsPyramid);
    definition->SetInfoLine(-1, "See you next year.");
    definition->bIntro = definition->bDaily = definition->bPercent = definition->bPyramid = true;
    definition->bInfo = definition->bSex = definition->bAge = true;
    definition->bBirthDate = definition->bQuestDate = true;
    return definition;
  }

  std::string Results(const std::string& lines, const std::string& header = kResultsHeader) {
    testsupport::WriteFile(results_, header + lines);
    return results_;
  }

  std::string Generate(TReportDat& definition, int analysed, orvProgressSink* progress = nullptr) {
    definition.GenerateAllReports(report_.c_str(), results_.c_str(), analysed, progress);
    return testsupport::ReadFile(report_);
  }

  // The lines of the first report, its form feed and what follows cut off.
  static std::vector<std::string> Lines(const std::string& report) {
    std::vector<std::string> lines;
    const std::string first = report.substr(0, report.find('\f'));
    size_t start = 0;
    for (size_t end; (end = first.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(first.substr(start, end - start));
    return lines;
  }

  // The lines of the first report that begin with prefix.
  static std::vector<std::string> LinesStartingWith(const std::string& report, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(report))
      if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
  }

  testsupport::TempDir dir_;
  std::string database_ = dir_.file("foods.csv");
  std::string recommendations_ = dir_.file("recommend.ini");
  std::string results_ = dir_.file("run.results.txt");
  std::string report_ = dir_.file("run.report.txt");
};

TEST_F(ReportGenerationTest, WritesOneReportPerRespondentByteForByte) {
  auto definition = Definition();
  Results(kTwoRespondents);
  FakeProgress progress;
  const std::string written = Generate(*definition, 2, &progress);

  ASSERT_EQ(written.substr(0, kReportA001.size()), kReportA001);
  const std::string second = written.substr(kReportA001.size());
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.back(), '\f');
  EXPECT_EQ(second.find('\f'), second.size() - 1);
  // The second report follows the form feed directly.
  EXPECT_EQ(second.compare(0, 35, "Respondent ID: B002\r\nSex: Unknown\r\n"), 0) << second;
  // Energy 0: no percent can be worked out.
  EXPECT_EQ(LinesStartingWith(second, "%Energy from "),
            (std::vector<std::string>{"%Energy from Protein       NA                10-35%",
                                      "%Energy from Fat           NA                Ask your doctor",
                                      "%Energy from Energy        NA                Ask your doctor"}));
  EXPECT_EQ(LinesStartingWith(second, "Sodium"),
            std::vector<std::string>{"Sodium                     99.9*             Less than 2300 mg"});

  EXPECT_EQ(progress.minimum(), 0);
  EXPECT_EQ(progress.maximum(), 2);
  EXPECT_EQ(progress.positions(), (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(progress.statusTexts(), std::vector<std::string>{"Generating respondent reports, please wait..."});
  EXPECT_EQ(definition->GetFirstNutrientColumn(), 8);

  // The definition's names are left as they were by the labels cut from them.
  ZdString name;
  EXPECT_STREQ(definition->GetNutrientName(name, 5), "A Very Long Nutrient Name Indeed");
}

TEST_F(ReportGenerationTest, SectionsSwitchedOffAreLeftOutAndAbsentColumnsPrintNothing) {
  auto definition = Definition();
  definition->bIntro = definition->bDaily = definition->bPercent = definition->bPyramid = false;
  definition->bInfo = false;
  // Without a "Sex" column no sex line is printed, switch or not. The identifier columns are found
  // whatever their case; results not laid out as an analysis writes them have no nutrient columns it knows.
  Results("\"C3\",\"29\",\"1\",500\r\n", "\"Respondent ID\",\"age\",\"Sex Code\",\"Energy\"\r\n");
  EXPECT_EQ(Generate(*definition, 1), "Respondent ID: C3\r\nAge: 29\r\n\r\n\f");
  EXPECT_EQ(definition->GetFirstNutrientColumn(), -1);

  definition->bAge = false;
  Results("\"D4\",0,1,2\r\n", "\"Respondent ID\",\"Record Number\",\"Sex\",\"Age\"\r\n");
  EXPECT_EQ(Generate(*definition, 1), "Respondent ID: D4\r\nSex: Female\r\n\r\n\f");
  EXPECT_EQ(definition->GetFirstNutrientColumn(), -1);
}

TEST_F(ReportGenerationTest, NoRecordAnalysedWritesNoReport) {
  auto definition = Definition();
  Results(kTwoRespondents);
  testsupport::WriteFile(report_, "earlier reports");
  for (int analysed : {0, -1}) {
    FakeProgress progress;
    EXPECT_EQ(Generate(*definition, analysed, &progress), "earlier reports");
    EXPECT_TRUE(progress.statusTexts().empty());
  }
  ZdIOInterface::Delete(report_.c_str());
  definition->GenerateAllReports(report_.c_str(), results_.c_str(), 0, nullptr);
  EXPECT_FALSE(ZdIOInterface::Exists(report_.c_str()));
}

TEST_F(ReportGenerationTest, ValueTextsAreCutAfterTheirFirstDecimal) {
  struct Case {
    const char* results;
    const char* text;
  } const cases[] = {
      {"0.05", "0.0"},   {"12.987", "12.9"}, {"99.99", "99.9"}, {"123.9", "123"},  {"2345.6", "2345"},
      {"-12.5", "-12"},  {"-1.25", "-1.2"},  {"0", "0.0"},      {"1e3", "1000"},   {"7", "7.0"},
  };
  auto definition = Definition();
  definition->bIntro = definition->bPercent = definition->bPyramid = definition->bInfo = false;
  definition->bSex = definition->bAge = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.results);
    Results(std::string("X,1,0,30,0,0,0,0,") + c.results + ",0,0,0,0,0\r\n");
    const std::vector<std::string> energy = LinesStartingWith(Generate(*definition, 1), "Energy ");
    ASSERT_EQ(energy.size(), 1u);
    EXPECT_EQ(energy[0], "Energy" + std::string(21, ' ') + c.text + std::string(18 - std::strlen(c.text), ' ') +
                             "2000 kcal");
  }
}

TEST_F(ReportGenerationTest, PercentRowsReadNAWithoutAnEnergyNutrient) {
  auto definition = Definition(kRecommendationsWithoutEnergy);
  ASSERT_EQ(definition->GetEnergyIndex(), -1);
  Results(kTwoRespondents);
  const std::string written = Generate(*definition, 2);
  const std::vector<std::string> rows = LinesStartingWith(written, "%Energy from ");
  ASSERT_EQ(rows.size(), 3u);
  for (const std::string& row : rows) EXPECT_EQ(row.substr(27, 18), "NA" + std::string(16, ' ')) << row;
  // The reader is told why, right after the rows; a report whose energy is known has no such note.
  const std::string note =
      std::string("%Energy from Energy        NA") + std::string(16, ' ') + "\r\n" +
      " NA: the Recommendations file gives no nutrient of the foods database\r\n"
      "  Type=energy, so no share of energy can be worked out.\r\n\r\n\r\n";
  EXPECT_NE(written.substr(0, written.find('\f')).find(note), std::string::npos) << written;
  EXPECT_EQ(Generate(*Definition(), 2).find(" NA: "), std::string::npos);
}

TEST_F(ReportGenerationTest, ATableWithoutARowIsNotPrinted) {
  auto definition = Definition();
  definition->ResetSelections();
  definition->AddCell(0, rsDaily);
  // Every table switched on; only the daily one has a row.
  Results(kTwoRespondents);
  const std::string written = Generate(*definition, 2);
  const std::string report = written.substr(0, written.find('\f'));
  EXPECT_NE(report.find("Your intake of nutrients\r\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("Your percentage of energy"), std::string::npos) << report;
  EXPECT_EQ(report.find("Your servings of food groups"), std::string::npos) << report;
  EXPECT_EQ(report.find("Food Group "), std::string::npos) << report;
}

TEST_F(ReportGenerationTest, ALabelIsCutAndPaddedByItsLettersNeverInsideOne) {
  auto definition = Definition();
  const struct Case {
    const char* name;
    std::string label;
    std::string shown;  // the label's part of the line, padded
  } cases[] = {
      {"ASCII", "A Very Long Nutrient Name Indeed", "A Very Long Nutrient Name  "},
      // 25 letters, then a two-byte letter at the 26th: it is kept whole; cut at 26 bytes it would be split.
      {"a two-byte letter at the cut", std::string(25, 'a') + "\xC3\xA9xyz", std::string(25, 'a') + "\xC3\xA9 "},
      // Short labels with letters of several bytes are padded to 27 letters, so the value column lines up.
      {"padded by letters", "Vitamin B\xE2\x82\x81\xE2\x82\x82", "Vitamin B\xE2\x82\x81\xE2\x82\x82" + std::string(16, ' ')},
      {"a four-byte letter at the cut", std::string(24, 'b') + "\xF0\x9F\x8D\x8E\xF0\x9F\x8D\x8Ez",
       std::string(24, 'b') + "\xF0\x9F\x8D\x8E\xF0\x9F\x8D\x8E "},
      // Text that is not UTF-8 (Latin-1) keeps its bytes and is cut by them.
      {"Latin-1", "Caf\xE9 " + std::string(30, 'c'), "Caf\xE9 " + std::string(21, 'c') + " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(definition->SetReportLine(c.label, "12.5", "text"), c.shown + "12.5" + std::string(14, ' ') + "text");
  }
}

TEST_F(ReportGenerationTest, LongIdentifierLineIsCutTo70Characters) {
  auto definition = Definition();
  const std::string id = std::string(50, 'a') + std::string(10, 'b');
  Results("\"" + id + "\",1,0,34,0,0,0,0,2000,50,60,1234.5,2.25,0.05\r\n");
  const std::vector<std::string> lines = Lines(Generate(*definition, 1));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Respondent ID: " + std::string(50, 'a') + std::string(5, 'b'));
  EXPECT_EQ(lines[0].size(), 70u);
}

TEST_F(ReportGenerationTest, RowsOutsideTheNutrientsOrTheResultsLineAreRefused) {
  // A definition kept in a session, read back against a database with fewer nutrients.
  auto stored = Definition();
  const std::string session = dir_.file("definition.bin");
  {
    ZdIO out(session.c_str(), ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE);
    stored->WriteToSession(out);
    out.Close();
  }
  const std::string smaller = dir_.file("smaller.csv");
  testsupport::WriteFile(smaller, "Food ID,Name Of Food,Age Group,Sex,Size,Energy,Protein,Fat\r\n1,A,0,0,0,1,1,1\r\n");
  ZdIO in(session.c_str(), ZDIO_OPEN_READ);
  // It keeps the names of the database it was made with; a run's reports follow the smaller one by name, and
  // refuse the rows whose nutrients it lacks, naming them.
  TReportDat readBack(&in, smaller.c_str(), recommendations_.c_str(), 2);
  EXPECT_EQ(readBack.GetNumNutrients(), stored->GetNumNutrients());
  const auto gone = CaughtBy<orvException>([&] {
    readBack.FollowReadings(orvDbReading::Read(smaller.c_str()), orvIniReading::Read(recommendations_.c_str()));
  });
  ASSERT_TRUE(gone.has_value());
  EXPECT_NE(std::string(gone->GetErrorMessage()).find("\n    Sodium (Nutrient Intake)\n"), std::string::npos)
      << gone->GetErrorMessage();
  EXPECT_EQ(readBack.GetNumNutrients(), stored->GetNumNutrients());

  // A definition stored without a database header counts its rows in the database named when it is read:
  // a row past its nutrients is refused as such.
  std::string bytes = testsupport::ReadFile(session);
  const uint32_t headerLength = static_cast<uint8_t>(bytes[0]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[1])) << 8;
  bytes.replace(0, 4 + headerLength, std::string("\1\0\0\0\0", 5));
  testsupport::WriteFile(session, bytes);
  ZdIO headerless(session.c_str(), ZDIO_OPEN_READ);
  TReportDat oldForm(&headerless, smaller.c_str(), recommendations_.c_str(), 2);
  Results(kTwoRespondents);
  const ZdRaised noNutrient = RaisedBy([&] { Generate(oldForm, 2); });
  EXPECT_EQ(noNutrient.message, "Report row 3 names no nutrient of the database (it has 3 nutrients).");
  EXPECT_NE(noNutrient.callpath.find("WriteEstimates() of TReportDat"), std::string::npos) << noNutrient.callpath;
  EXPECT_NE(noNutrient.callpath.find("GenerateAllReports() of TReportDat"), std::string::npos);

  // Results lines with fewer nutrient columns than the database: the daily row of nutrient 3, and in a
  // percent table alone, the energy column itself lying past the line's end.
  auto definition = Definition();
  const std::string shortHeader =
      "\"Respondent ID\",\"Record Number\",\"Sex\",\"Age\",\"Num Missing Frequencies\","
      "\"Num Frequency Scanning Errors\",\"Num Missing Sizes\",\"Num Size Scanning Errors\",\"Energy\"\r\n";
  Results("A,1,0,34,0,0,0,0,2000\r\n", shortHeader);
  const ZdRaised pastEnd = RaisedBy([&] { Generate(*definition, 1); });
  EXPECT_EQ(pastEnd.message, "Invalid position for nutrient");
  EXPECT_EQ(pastEnd.className, "quReportData");

  // Without any nutrient column, the energy of the percent table has no column either.
  definition->bDaily = false;
  Results("A,1,0,34,0,0,0,0\r\n", shortHeader.substr(0, shortHeader.rfind(',')) + "\r\n");
  EXPECT_EQ(ErrorOf([&] { Generate(*definition, 1); }), "Invalid position for nutrient");
}

TEST_F(ReportGenerationTest, NutrientsAreFoundByTheResultsLayoutWhateverTheyAreNamed) {
  // Each layout an analysis writes (what the dictionary asks), with a first nutrient named like one of its
  // columns: every row shows its own column's figure, and an identifier line is read only from the columns
  // before the nutrients.
  const std::string counts = R"("Num Missing Frequencies","Num Frequency Scanning Errors","Num Missing Sizes",)"
                             R"("Num Size Scanning Errors")";
  const struct Case {
    const char* first;        // the first nutrient's name
    std::string identifiers;  // the columns before the nutrients
    std::string values;       // their values
    std::vector<std::string> lines;  // the identifier lines
  } cases[] = {
      {"Age", R"("Respondent ID","Record Number","Age",)" + counts, "R1,1,34,0,0,0,0", {"Age: 34"}},
      {"Sex", R"("Respondent ID","Record Number","Age",)" + counts, "R1,1,34,0,0,0,0", {"Age: 34"}},
      {"Record Number", R"("Respondent ID","Record Number","Sex","Age","Birth Date","Questionnaire Date",)" + counts,
       "R1,1,1,34,1960-01-02,2020-03-04,0,0,0,0",
       {"Sex: Female", "Age: 34", "Birth Date: 1960-01-02", "Questionnaire Date: 2020-03-04"}},
      {"Birth Date", R"("Respondent ID","Record Number","Sex","Age","Questionnaire Date",)" + counts,
       "R1,1,0,34,2020-03-04,0,0,0,0", {"Sex: Male", "Age: 34", "Questionnaire Date: 2020-03-04"}},
      {"Num Missing Sizes", R"("Respondent ID","Record Number","Sex","Age",)" + counts, "R1,1,0,34,0,0,0,0",
       {"Sex: Male", "Age: 34"}},
      {"Respondent ID", R"("Respondent ID","Record Number","Age","Birth Date",)" + counts,
       "R1,1,34,1960-01-02,0,0,0,0", {"Age: 34", "Birth Date: 1960-01-02"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    testsupport::WriteFile(database_, std::string("Food ID,Name Of Food,Age Group,Sex,Size,") + c.first +
                                          ",Energy,Protein\r\n1,Apple,0,0,0,1,2,3\r\n");
    TReportDat definition(database_.c_str(), recommendations_.c_str());
    definition.ResetSelections();
    for (int16_t row : {0, 1, 2}) definition.AddCell(row, rsDaily);
    definition.SetDailyCaption("Daily");
    definition.bIntro = definition.bPercent = definition.bPyramid = definition.bInfo = false;
    definition.bDaily = definition.bSex = definition.bAge = definition.bBirthDate = definition.bQuestDate = true;
    Results(c.values + ",11.5,22.25,33\r\n", c.identifiers + ",\"" + c.first + "\",\"Energy\",\"Protein\"\r\n");
    const std::vector<std::string> lines = Lines(Generate(definition, 1));
    ASSERT_GE(lines.size(), c.lines.size() + 9);
    const auto identifiers = static_cast<std::ptrdiff_t>(c.lines.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 1 + identifiers), c.lines);
    const auto row = [](const std::string& label, const std::string& value, const std::string& text) {
      return label + std::string(27 - label.size(), ' ') + value + std::string(18 - value.size(), ' ') + text;
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin() + identifiers + 6, lines.end() - 2),
              (std::vector<std::string>{row(c.first, "11.5", "Ask your doctor"), row("Energy", "22.2", "2000 kcal"),
                                        row("Protein", "33.0", "Ask your doctor")}));
  }
}

TEST_F(ReportGenerationTest, ResultsWhoseColumnsAreNotTheRowsNutrientsAreRefusedNamingThem) {
  auto definition = Definition();
  definition->bIntro = definition->bInfo = false;
  const struct Case {
    const char* name;
    std::string header;
    std::string line;
    std::string message;
  } cases[] = {
      {"not the layout an analysis writes", "\"Respondent ID\",\"Energy\",\"Protein\",\"Fat\",\"Sodium\"\r\n",
       "\"A001\",2000,50,60,1234.5\r\n",
       "The results file\n\n    " + results_ +
           "\n\ndoes not begin with the columns an analysis writes before the nutrients (\"Respondent ID\", "
           "\"Record Number\", ..., \"Num Size Scanning Errors\"): the reports cannot tell which of its columns holds "
           "which nutrient."},
      {"written from another database",
       std::string(kResultsHeader).replace(std::string(kResultsHeader).find("\"Protein\",\"Fat\""), 15,
                                           "\"Fat\",\"Protein\""),
       "\"A001\",1,0,34,0,0,0,0,2000,50,60,1234.5,2.25,0.05\r\n",
       "The respondent reports show the nutrient \"Protein\" (column 7 of the foods database), but column 10 of the "
       "results file\n\n    " + results_ +
           "\n\nis \"Fat\": the results were not written from the foods database the report rows follow."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Results(c.line, c.header);
    EXPECT_EQ(ErrorOf([&] { Generate(*definition, 1); }), c.message);
  }
}

TEST_F(ReportGenerationTest, CancelKeepsTheReportsWrittenSoFar) {
  auto definition = Definition();
  Results(kTwoRespondents);
  FakeProgress progress(1);
  int32_t recordNumber = -1;
  const ZdRaised cancel = RaisedBy<orvQuestException>([&] { Generate(*definition, 2, &progress); },
                                                      [&](const orvQuestException& e) { recordNumber = e.GetRecordNumber(); });
  EXPECT_EQ(cancel.message, "Analysis Canceled by User");
  EXPECT_EQ(recordNumber, 2);
  EXPECT_NE(cancel.callpath.find("GenerateAllReports of TReportDat"), std::string::npos) << cancel.callpath;
  EXPECT_EQ(progress.pumps(), 1);
  // The report whose step saw the cancel is still written, and the file is complete and closed.
  EXPECT_EQ(testsupport::ReadFile(report_), kReportA001);
}

TEST_F(ReportGenerationTest, FailuresPassTheLibraryErrorOn) {
  auto definition = Definition();
  testsupport::WriteFile(report_, "earlier reports");
  const ZdRaised missing = RaisedBy([&] {
    definition->GenerateAllReports(report_.c_str(), dir_.file("none.txt").c_str(), 2, nullptr);
  });
  EXPECT_TRUE(missing.raised);
  EXPECT_NE(missing.callpath.find("GenerateAllReports() of TReportDat"), std::string::npos) << missing.callpath;
  EXPECT_EQ(testsupport::ReadFile(report_), "earlier reports");

  // A report file in a folder that does not exist cannot be created.
  Results(kTwoRespondents);
  const ZdRaised uncreatable = RaisedBy([&] {
    definition->GenerateAllReports(dir_.file("none/run.report.txt").c_str(), results_.c_str(), 2, nullptr);
  });
  EXPECT_TRUE(uncreatable.raised);

  // The results file was closed: it can be replaced at once and read by the next pass.
  Results(kTwoRespondents);
  EXPECT_EQ(Generate(*definition, 2).substr(0, kReportA001.size()), kReportA001);
}

TEST_F(ReportGenerationTest, SessionHandsTheReportsToItsDefinition) {
  TorvSession session;
  Results(kTwoRespondents);
  const ZdRaised none = RaisedBy([&] { session.GenerateAllReports(report_.c_str(), results_.c_str(), 2, nullptr); });
  EXPECT_EQ(none.message, "Report information is not available.");
  EXPECT_EQ(none.className, "quSession");
  EXPECT_FALSE(ZdIOInterface::Exists(report_.c_str()));

  session.CreateReportDat(database_.c_str(), recommendations_.c_str());
  session.GenerateAllReports(report_.c_str(), results_.c_str(), 2, nullptr);
  const std::string written = testsupport::ReadFile(report_);
  EXPECT_EQ(written.compare(0, 21, "Respondent ID: A001\r\n"), 0) << written;
  EXPECT_EQ(std::count(written.begin(), written.end(), '\f'), 2);
}

TEST(ReportLineTest, LabelAndValueTakeTheirColumns) {
  ZdLibraryStartup();
  testsupport::TempDir dir;
  // An empty definition is enough to format lines.
  const std::string database = dir.file("foods.csv");
  testsupport::WriteFile(database, kDatabase);
  TReportDat definition(database.c_str(), nullptr);
  struct Case {
    const char* label;
    const char* value;
    const char* text;
    std::string line;
  } const cases[] = {
      {"", "", "next", std::string(45, ' ') + "next"},
      {"Exactly twenty-six chars!!", "1", "t", "Exactly twenty-six chars!! 1" + std::string(17, ' ') + "t"},
      {"Thirty characters long label", "12.5", "", "Thirty characters long lab 12.5" + std::string(14, ' ')},
      {"x", "a value of nineteen", "t", "x" + std::string(26, ' ') + "a value of nineteent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(definition.SetReportLine(c.label, c.value, c.text), c.line);
  }
}

}  // namespace
