// The one reading of the foods database: names and numbers with blanks, tabs and quotes around them read as
// what they say (the example study analysed alike through a padded database), values that are no numbers
// refused naming the file, the line and the column, and a load that reads one version of the file while new
// versions are renamed over it.
#include "orvDbFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PaddedDatabase.h"
#include "TestSupport.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "orvDatabase.h"
#include "orvUtil.h"
#include "orvquestionnaire.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Padded;
using namespace std::string_view_literals;

// A text as a trace shows it, a NUL byte as "\0".
std::string Shown(std::string_view text) {
  std::string shown;
  for (const char c : text) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return shown;
}
using testsupport::SplitCsvLine;

// ------------------------------------------------------------------------------------------ the rule

TEST(orvDbReadingRule, NumbersReadWithTheBlanksTabsAndQuotesAroundThemLeftOut) {
  struct Case {
    std::string_view text;
    orvDbNumber read;
    double value;
  } const cases[] = {
      {"5", orvDbNumber::Valid, 5},
      {"5 ", orvDbNumber::Valid, 5},
      {"\" 5 \"", orvDbNumber::Valid, 5},
      {"5\t", orvDbNumber::Valid, 5},
      {" \t\"\t5.25 \" \r", orvDbNumber::Valid, 5.25},
      {"-0.5", orvDbNumber::Valid, -0.5},
      {"1e3", orvDbNumber::Valid, 1000},
      {".5", orvDbNumber::Valid, 0.5},
      {"0.1", orvDbNumber::Valid, 0.1},
      {"", orvDbNumber::Empty, 0},
      {" \"\" ", orvDbNumber::Empty, 0},
      {"\" \t\"", orvDbNumber::Empty, 0},
      {"5x", orvDbNumber::Invalid, 0},
      {"5 5", orvDbNumber::Invalid, 0},
      {"\"5", orvDbNumber::Invalid, 0},
      {"5,5", orvDbNumber::Invalid, 0},
      {"inf", orvDbNumber::Invalid, 0},
      {"nan", orvDbNumber::Invalid, 0},
      {"0x10", orvDbNumber::Invalid, 0},
      {"1e999", orvDbNumber::Invalid, 0},
      {"--5", orvDbNumber::Invalid, 0},
      {"\"\"5\"\"", orvDbNumber::Invalid, 0},
      // 30 characters are read, with blanks and quotes around them.
      {"  \"1234567890.12345678901234567890\"  ", orvDbNumber::TooLong, 1234567890.12345678901234567890},
      {"123456789.12345678901234567890", orvDbNumber::Valid, 123456789.12345678901234567890},
      // A NUL byte is no blank and no part of a number, wherever it stands in the text given.
      {"9\0x"sv, orvDbNumber::Invalid, 0},
      {"9\0"sv, orvDbNumber::Invalid, 0},
      {"\0" "9"sv, orvDbNumber::Invalid, 0},
      {"\"9\0\""sv, orvDbNumber::Invalid, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + Shown(c.text) + "\"");
    double value = -1;
    EXPECT_EQ(orvDbReadNumber(c.text, value), c.read);
    EXPECT_EQ(value, c.value);
  }
}

TEST(orvDbReadingRule, WholeNumbersAndNamesReadByTheSameRule) {
  struct Case {
    std::string_view text;
    orvDbNumber read;
    int64_t value;
  } const cases[] = {
      {"1", orvDbNumber::Valid, 1},         {"1\t", orvDbNumber::Valid, 1},     {"\" 12 \"", orvDbNumber::Valid, 12},
      {"007", orvDbNumber::Valid, 7},       {"-1", orvDbNumber::Valid, -1},     {"", orvDbNumber::Empty, 0},
      {"1.0", orvDbNumber::Invalid, 0},     {"+1", orvDbNumber::Invalid, 0},    {"1 2", orvDbNumber::Invalid, 0},
      {"0x1", orvDbNumber::Invalid, 0},     {"-", orvDbNumber::Invalid, 0},
      {"99999999999999999999", orvDbNumber::Invalid, 0},
      {"1\0" "2"sv, orvDbNumber::Invalid, 0}, {"1\0"sv, orvDbNumber::Invalid, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + Shown(c.text) + "\"");
    int64_t value = -5;
    EXPECT_EQ(orvDbReadWholeNumber(c.text, value), c.read);
    EXPECT_EQ(value, c.value);
  }
  EXPECT_EQ(orvDbName(" Energy "), "Energy");
  EXPECT_EQ(orvDbName("\"Protein \""), "Protein");
  EXPECT_EQ(orvDbName("\tFat\t"), "Fat");
  EXPECT_EQ(orvDbName(" \" Vitamin C, total \" "), "Vitamin C, total");
  // Only quotes that enclose the name are left out, and letters outside ASCII are kept whole.
  EXPECT_EQ(orvDbName("a \"b\" c"), "a \"b\" c");
  EXPECT_EQ(orvDbName("Crème "), "Crème");
  // A quote inside a quoted name is written twice, and read as the one quote a person typed.
  EXPECT_EQ(orvDbName("\"Vitamin \"\"C\"\"\""), "Vitamin \"C\"");
  EXPECT_EQ(orvDbName(" \"\"\"Raw\"\" fibre\" "), "\"Raw\" fibre");
}

// ---------------------------------------------------------------------------------------- the file

// The value of a results column for a respondent ("" when the column or the respondent is not there).
std::string ResultOf(const std::string& results, const std::string& respondent, const std::string& column) {
  const std::vector<std::string> header = SplitCsvLine(results.substr(0, results.find("\r\n")));
  size_t index = header.size();
  for (size_t i = 0; i < header.size(); ++i)
    if (header[i] == "\"" + column + "\"") index = i;
  const size_t at = results.find("\r\n" + respondent + ",");
  if (index == header.size() || at == std::string::npos) return "";
  const std::vector<std::string> row = SplitCsvLine(results.substr(at + 2, results.find("\r\n", at + 2) - at - 2));
  return index < row.size() ? row[index] : "";
}

class ExampleDatabase : public ::testing::Test {
protected:
  void SetUp() override {
    ZdLibraryStartup();
    testsupport::CopyExample(dir_.path());
  }

  // Runs the example study over the database, writing name.results.txt and name.detail.txt.
  void Run(const std::string& database, const std::string& name) {
    int read = 0, analysed = 0;
    TQuestionnaire run(Path("example.dat").c_str(), Path("example.qdd").c_str(),
                       Path(name + ".results.txt").c_str(), Path(name + ".detail.txt").c_str(),
                       Path("recommend.ini").c_str(), database.c_str(), true, nullptr);
    run.ProcessFile(read, analysed, nullptr);
    EXPECT_EQ(read, 50);
  }

  std::string Path(const std::string& name) const { return dir_.file(name); }

  testsupport::TempDir dir_;
};

// A database whose names and numbers stand among blanks, tabs and quotes is the same database: its nutrients
// keep their names (so the Recommendations file's percent rows find them) and every value reads as written.
TEST_F(ExampleDatabase, APaddedDatabaseIsAnalysedAsTheDatabaseItSays) {
  const std::string padded = Path("padded.csv");
  const std::string plain = testsupport::ReadFile(Path("foods.csv"));
  testsupport::WriteFile(padded, Padded(plain));
  ASSERT_NE(testsupport::ReadFile(padded).find(", Energy ,\"Protein \","), std::string::npos);

  Run(Path("foods.csv"), "plain");
  Run(padded, "padded");
  const std::string results = testsupport::ReadFile(Path("padded.results.txt"));
  EXPECT_EQ(ResultOf(results, "1001", "% Energy from Fat"), "18.35");
  EXPECT_NE(ResultOf(results, "1001", "% Energy from Protein"), "");
  EXPECT_EQ(results, testsupport::ReadFile(Path("plain.results.txt")));
  EXPECT_EQ(testsupport::ReadFile(Path("padded.detail.txt")), testsupport::ReadFile(Path("plain.detail.txt")));

  const TORVDatabase database(padded.c_str(), Path("recommend.ini").c_str(), nullptr);
  ZdString name;
  EXPECT_STREQ(database.GetNutrientName(1, name), "Energy");
  EXPECT_STREQ(database.GetNutrientName(2, name), "Protein");
  EXPECT_EQ(database.GetEnergyIndex(), 1);
}

// A value that is still no number once its blanks and quotes are left out is refused, and the refusal says
// which file, which line and which column; so is a row that breaks the row rule.
TEST_F(ExampleDatabase, AValueThatIsNoNumberIsRefusedNamingTheFileTheLineAndTheColumn) {
  const std::string plain = testsupport::ReadFile(Path("foods.csv"));
  // Line 4 of the example: Food ID 1, its third row.
  const size_t line4 = plain.find('\n', plain.find('\n', plain.find('\n') + 1) + 1) + 1;
  const std::vector<std::string> row = SplitCsvLine(plain.substr(line4, plain.find('\n', line4) - line4));
  // Replaces value i of line 4.
  auto with = [&](size_t i, const std::string& value) {
    std::vector<std::string> values = row;
    values[i] = value;
    std::string line;
    for (size_t k = 0; k < values.size(); ++k) line += (k > 0 ? "," : "") + values[k];
    return plain.substr(0, line4) + line + plain.substr(plain.find('\n', line4));
  };
  struct Case {
    const char* name;
    size_t column;
    std::string value;
    std::string message;  // before the file's name
  } const cases[] = {
      {"a nutrient with a letter after it", 7, " 5x ",
       "Line 4, column \"Protein\": \"5x\" is not a number.\nFile:  "},
      {"two numbers in quotes", 8, "\"5 5\"", "Line 4, column \"Fat\": \"5 5\" is not a number.\nFile:  "},
      {"a nutrient of 31 characters", 6, "1" + std::string(30, '0'),
       "Line 4, column \"Energy\": \"" + std::string("1") + std::string(29, '0') +
           "...\" is longer than the 30 characters a number is read from.\nFile:  "},
      {"a size with a point", 4, "2.0", "Line 4, column \"Size\": \"2.0\" is not a whole number.\nFile:  "},
      {"an empty Food ID", 0, " \"\" ", "Line 4, column \"Food ID\": \"\" is not a whole number.\nFile:  "},
      {"a negative value, padded", 9, "\" -1 \"",
       "Error in Nutrient File: Negative nutrient value(s)\nLine 4, column \"Carbohydrate\": \"-1\" is below 0."
       "\nFile:  "},
      {"a NUL byte", 10, std::string("1\0" "2", 3),
       "Line 4, column \"Alcohol\": the value holds a NUL byte, which a foods database can not hold.\nFile:  "},
      {"a value too many", 11, "0,0",
       "Incorrect format of database file: Check that all food names in database have quotation marks.\nLine:  4"
       "\nColumn:  25\nFile:  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("bad.csv");
    testsupport::WriteFile(path, with(c.column, c.value));
    const ZdRaised raised = RaisedBy([&] { TORVDatabase database(path.c_str(), "", nullptr); });
    EXPECT_EQ(raised.message, c.message + path);
  }
}

// Blank lines hold no row and a byte-order mark is no part of the first name, for the engine as for the
// database editor.
TEST_F(ExampleDatabase, BlankLinesAndAByteOrderMarkChangeNothing) {
  const std::string plain = testsupport::ReadFile(Path("foods.csv"));
  std::string spaced = "\xEF\xBB\xBF";
  for (size_t start = 0; start < plain.size();) {
    const size_t end = plain.find('\n', start) + 1;
    spaced += plain.substr(start, end - start) + (start % 3 == 0 ? " \t\r\n" : "\n");
    start = end;
  }
  testsupport::WriteFile(Path("spaced.csv"), spaced + "\n\n");
  const TORVDatabase expected(Path("foods.csv").c_str(), "", nullptr);
  const TORVDatabase database(Path("spaced.csv").c_str(), "", nullptr);
  ASSERT_EQ(database.GetNumFoods(), expected.GetNumFoods());
  ASSERT_EQ(database.GetNumNutrients(), expected.GetNumNutrients());
  ZdString name;
  EXPECT_STREQ(database.GetNutrientName(0, name), "Gram Weight");
  for (int16_t f = 1; f <= expected.GetNumFoods(); ++f)
    for (int16_t n = 0; n < expected.GetNumNutrients(); ++n)
      ASSERT_EQ(database.GetNutrient(f, 1, 1, 2, n), expected.GetNutrient(f, 1, 1, 2, n)) << f << " " << n;
}

// A broken row is refused at the same line by the analysis and by a reader that names the column too (the
// database editor, for the database and its input files): the analysis words it as it always has.
TEST(orvDbFileRefusal, ABrokenRowIsRefusedAtItsLineInTheAnalysisWordingOrWithItsColumn) {
  ZdLibraryStartup();
  testsupport::TempDir dir;
  const std::string path = dir.file("rows.csv");
  const std::string badFormat =
      "Incorrect format of database file: Check that all food names in database have quotation marks.\nLine:  ";
  struct Case {
    const char* name;
    std::string text;
    std::string analysis;  // the analysis's refusal, before the file's line
    std::string named;     // the refusal that names the column, before the file's line
  } const cases[] = {
      {"a quote left open in the header", "Food ID,\"Name,Energy\n1,\"A\",2\n", badFormat + "1\nColumn:  2",
       "Line 1, column 2: a double quote opens in this value and does not close on its line."},
      {"a NUL byte in the header", std::string("Food ID,Na\0me,Energy\n", 22),
       "Line 1, column 2: the value holds a NUL byte, which a foods database can not hold.",
       "Line 1, column 2: the value holds a NUL byte, which a nutrient file can not hold."},
      {"a quote left open after a blank line", "Food ID,Name,Energy\n\n1,\"A,2\n", badFormat + "3\nColumn:  \"Name\"",
       "Line 3, column \"Name\": a double quote opens in this value and does not close on its line."},
      {"a value too many", "Food ID,Name,Energy\r\n1,\"A\",2,3\r\n", badFormat + "2\nColumn:  4",
       "Line 2, column 4: the line has a value beyond the last column (it has 4 values; the first line names 3 "
       "columns)."},
      {"a value too few", "Food ID,Name,Energy\n1,\"A, b\"\n", badFormat + "2\nColumn:  \"Energy\"",
       "Line 2, column \"Energy\": the line ends before this column's value (it has 2 values; the first line "
       "names 3 columns)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFile(path, c.text);
    const auto refusal = [&](const char* kind) {
      bool data = false;
      const ZdRaised raised = RaisedBy(
          [&] {
            orvDbFile file(path.c_str(), kind);
            while (file.NextRow()) {
            }
          },
          [&](const ZdException& e) { data = dynamic_cast<const orvQuestException*>(&e) != nullptr; });
      // A refusal in the named wording is always a data error, as every broken row is in the analysis's.
      EXPECT_TRUE(data || !kind) << raised.message;
      return raised.message;
    };
    EXPECT_EQ(refusal(nullptr), c.analysis + "\nFile:  " + path);
    EXPECT_EQ(refusal("a nutrient file"), c.named + "\nFile:  " + path);
  }
}

// ------------------------------------------------------------------------------------- one version

// A database of version v: its nutrient columns are named after v and hold v in every value, so a load that
// took the names of one version and the values of another shows it.
std::string Version(int v, int foods) {
  std::string text = "Food ID,Name,Age Group,Sex,Size,V" + std::to_string(v) + " first,V" + std::to_string(v) +
                     " second\n";
  for (int f = 1; f <= foods; ++f)
    for (int a = 0; a < 2; ++a)
      for (int s = 0; s < 2; ++s)
        for (int z = 0; z < 3; ++z)
          text += std::to_string(f) + ",\"Food " + std::to_string(f) + "\"," + std::to_string(a) + "," +
                  std::to_string(s) + "," + std::to_string(z) + "," + std::to_string(v) + "," + std::to_string(v) +
                  "\n";
  return text;
}

// The database editor saves by renaming a new file over the database. Loads while that happens again and
// again (a new version every few microseconds) each see one version whole: its names with its own values.
TEST_F(ExampleDatabase, ALoadReadsOneVersionWhileNewOnesAreRenamedOverTheFile) {
  // Versions of different sizes, so the rows of one never line up with the names of the other by chance.
  const std::string versions[] = {Path("v1.csv"), Path("v2.csv")};
  testsupport::WriteFile(versions[0], Version(1, 40));
  testsupport::WriteFile(versions[1], Version(2, 25));
  const std::string database = Path("live.csv");
  const std::string next = Path("live.csv.new");
  testsupport::WriteFile(database, Version(1, 40));

  std::atomic<bool> stop{false};
  std::thread saver([&] {
    std::mt19937 pause(19);
    for (int turn = 0; !stop.load(); ++turn) {
      if (::link(versions[turn % 2].c_str(), next.c_str()) != 0 || std::rename(next.c_str(), database.c_str()) != 0)
        ADD_FAILURE() << "the saver could not put a version in place";
      std::this_thread::sleep_for(std::chrono::microseconds(pause() % 50));
    }
  });
  int loads[3] = {0, 0, 0};
  std::string fault;
  // Loads for 2 s, and on until both versions have been loaded (or a deadline far past what an idle machine
  // needs): how the machine shares its time between the loads and the saver decides nothing.
  const auto start = std::chrono::steady_clock::now();
  const auto more = [&] {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return elapsed < std::chrono::seconds(2) ||
           ((loads[1] == 0 || loads[2] == 0) && elapsed < std::chrono::seconds(30));
  };
  while (fault.empty() && more()) {
    try {
      const TORVDatabase loaded(database.c_str(), "", nullptr);
      ZdString first;
      loaded.GetNutrientName(0, first);
      const int v = first == "V1 first" ? 1 : first == "V2 first" ? 2 : 0;
      const int foods = v == 1 ? 40 : 25;
      if (v == 0 || loaded.GetNumFoods() != foods) fault = "names of no version, or another's foods";
      for (int16_t f = 1; f <= loaded.GetNumFoods() && fault.empty(); ++f)
        for (int16_t n = 0; n < 2; ++n)
          if (loaded.GetNutrient(f, 1, 1, 2, n) != v) fault = "the values of another version";
      ++loads[v];
    } catch (const ZdException& e) {
      fault = e.GetErrorMessage();
    }
  }
  stop = true;
  saver.join();
  EXPECT_EQ(fault, "");
  // Both versions were loaded, so the saver really ran during the loads.
  EXPECT_GT(loads[1], 0);
  EXPECT_GT(loads[2], 0);
}

}  // namespace
