/*
 * Tests loading a CSV foods database into TORVDatabase: its dimensions, nutrient names and every
 * value, and the refusal of faulty files with their messages. It also tests one-sex serving, range
 * checks on lookups, percent-of-energy rows from a recommendations INI, and progress and cancel.
 * Smaller tests cover TdbDictionary, TNutrients, TFoodData and TDailyFood. Layout, Header, Row,
 * FoodRows and Database write fixture files in which every cell holds a distinct value from
 * CellValue, so a lookup of the wrong cell shows up. Each fixture test writes its file into a
 * temporary directory, then constructs the database from that path, a recommendations path ("" for
 * none) and an optional progress sink.
 */
#include "orvDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CSVFile.h"
#include "FakeProgress.h"
#include "TestSupport.h"
#include "ZdArray.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "orvUtil.h"

namespace {

// A database layout for a fixture file: every food has ages x sexes x sizes rows, sorted by age group,
// then sex, then size, as the database editor writes them.
struct Layout {
  // With the defaults of 2 x 2 x 3, each food has 12 rows, so the three default foods make 36 data
  // rows.
  int ages = 2;
  int sexes = 2;
  int sizes = 3;
  std::vector<std::string> nutrients{"Energy", "Protein", "Fat"};
  std::vector<int> foodIDs{1, 2, 3};
  // Row uses this only when sexes is 1; otherwise it writes the loop's sex index.
  int sexCode = 0;  // the Sex written on every row of a one-sex database
  std::string lineEnd = "\n";
  // When false, Database strips the line end after the last row.
  bool finalLineEnd = true;
};

// A distinct whole value for every cell, exact in single precision.
double CellValue(int food, int age, int sex, int size, int nutrient) {
  // Food 2, age 1, sex 0, size 2, nutrient 1 gives 20000 + 1000 + 0 + 20 + 1 = 21021. Every index
  // stays below 10 in these fixtures, which keeps the values distinct, and they stay far below
  // 2^24, so a float holds them exactly.
  return food * 10000 + age * 1000 + sex * 100 + size * 10 + nutrient;
}

std::string Header(const Layout& layout) {
  std::string text = "Food ID,Food Name,Age Group,Sex,Size";
  for (const std::string& name : layout.nutrients) text += "," + name;
  return text + layout.lineEnd;
}

std::string Row(const Layout& layout, int food, int age, int sex, int size,
                const std::function<std::string(int)>& value) {
  // The food name is quoted and holds a comma, so a reader that ignores quotes would split it into
  // two columns.
  std::string text = std::to_string(food) + ",\"Food " + std::to_string(food) + ", raw\"," + std::to_string(age) + "," +
                     std::to_string(layout.sexes == 1 ? layout.sexCode : sex) + "," + std::to_string(size);
  for (size_t n = 0; n < layout.nutrients.size(); ++n) text += "," + value(static_cast<int>(n));
  return text + layout.lineEnd;
}

// Rows of one food, each value given by CellValue.
std::string FoodRows(const Layout& layout, int food) {
  std::string text;
  // The nesting order (age, then sex, then size) gives the sort order the loader expects within a
  // food.
  for (int a = 0; a < layout.ages; ++a)
    for (int s = 0; s < layout.sexes; ++s)
      for (int z = 0; z < layout.sizes; ++z)
        text += Row(layout, food, a, s, z, [&](int n) { return std::to_string(static_cast<int>(CellValue(food, a, s, z, n))); });
  return text;
}

std::string Database(const Layout& layout) {
  std::string text = Header(layout);
  for (int food : layout.foodIDs) text += FoodRows(layout, food);
  // Only the final line end is removed, whatever its length.
  if (!layout.finalLineEnd) text.resize(text.size() - layout.lineEnd.size());
  return text;
}

// Drops the last k lines of a text whose lines end with "\n".
std::string DropLastLines(std::string text, int k) {
  // Searching back from size() - 2 skips the text's final '\n'. For example, "a\nb\n" with k = 1:
  // rfind finds 1, and the resize to 2 leaves "a\n". The text must end in '\n' and have more than
  // k lines.
  for (int i = 0; i < k; ++i) text.resize(text.rfind('\n', text.size() - 2) + 1);
  return text;
}

class TORVDatabaseTest : public ::testing::Test {
protected:
  // Runs before each fixture test, ahead of any TORVDatabase construction.
  void SetUp() override { ZdLibraryStartup(); }

  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir_.file(name);
    // The tests reuse names such as "foods.csv", so each write replaces the previous file.
    testsupport::WriteFile(path, content);
    return path;
  }

  testsupport::TempDir dir_;
};

// ------------------------------------------------------------------------------------------ loading

TEST_F(TORVDatabaseTest, LoadsDimensionsNamesAndEveryValue) {
  struct Case {
    const char* name;
    const char* lineEnd;
    bool finalLineEnd;
  };
  const Case cases[] = {{"LF", "\n", true}, {"CR LF", "\r\n", true}, {"no line end after the last row", "\n", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout layout;
    layout.lineEnd = c.lineEnd;
    layout.finalLineEnd = c.finalLineEnd;
    // An empty recommendations path and a null progress sink are passed.
    TORVDatabase db(Write("foods.csv", Database(layout)).c_str(), "", nullptr);

    EXPECT_EQ(db.GetNumAgeGroups(), 2);
    EXPECT_EQ(db.GetNumSexes(), 2);
    EXPECT_EQ(db.GetNumSizes(), 3);
    EXPECT_EQ(db.GetNumNutrients(), 3);
    EXPECT_EQ(db.GetNumFoods(), 3);
    // Without a recommendations file, the energy index is 0 and there are no percent rows.
    EXPECT_EQ(db.GetSexCode(), 0);
    EXPECT_EQ(db.GetEnergyIndex(), 0);
    EXPECT_EQ(db.GetNumPercents(), 0);
    for (int n = 0; n < 3; ++n) {
      ZdString name;
      // GetNutrientName both fills name and returns its text.
      EXPECT_STREQ(db.GetNutrientName(n, name), layout.nutrients[static_cast<size_t>(n)].c_str());
      EXPECT_STREQ(name.GetCString(), layout.nutrients[static_cast<size_t>(n)].c_str());
    }
    for (int f = 1; f <= 3; ++f)
      for (int16_t a = 0; a < 2; ++a)
        for (int16_t s = 0; s < 2; ++s)
          for (int16_t z = 0; z < 3; ++z)
            for (int16_t n = 0; n < 3; ++n)
              ASSERT_EQ(db.GetNutrient(static_cast<int16_t>(f), a, s, z, n), CellValue(f, a, s, z, n))
                  << "food " << f << " age " << a << " sex " << s << " size " << z << " nutrient " << n;
    // A food the database lacks, and food 0 (no database food), contribute nothing.
    EXPECT_EQ(db.GetNutrient(4, 1, 1, 2, 2), 0.0);
    EXPECT_EQ(db.GetNutrient(0, 0, 0, 0, 0), 0.0);
  }
}

TEST_F(TORVDatabaseTest, ValuesComeBackInSinglePrecisionAndZeroIsAccepted) {
  Layout layout;
  layout.ages = 1;
  layout.sexes = 1;
  layout.sizes = 1;
  layout.nutrients = {"Energy", "Fiber"};
  layout.foodIDs = {1};
  const std::string text =
      Header(layout) + Row(layout, 1, 0, 0, 0, [](int n) { return n == 0 ? std::string("0.1") : std::string("0"); });
  TORVDatabase db(Write("foods.csv", text).c_str(), "", nullptr);

  // Values are kept in single precision: 0.1 comes back as the float nearest 0.1 widened to
  // double, which differs from the double 0.1.
  EXPECT_EQ(db.GetNutrient(1, 0, 0, 0, 0), static_cast<double>(0.1f));
  EXPECT_NE(db.GetNutrient(1, 0, 0, 0, 0), 0.1);
  // A zero value loads, unlike the negative one refused below.
  EXPECT_EQ(db.GetNutrient(1, 0, 0, 0, 1), 0.0);
}

// ----------------------------------------------------------------------------------- refused files

struct LoadFailure {
  const char* name;
  std::function<std::string(const Layout&)> content;
  std::string message;
  bool questException;  // a data error of the file, else a ZdException about the file as a whole
  // The loader stage expected in the call path; the first food's faults are caught at the
  // LoadDictionary stage.
  const char* stage = "LoadNutrientFile of TORVDatabase";  // the loader's call-path line
};

TEST_F(TORVDatabaseTest, RefusesFaultyDatabasesWithTheirMessage) {
  const Layout layout;  // 2 age groups x 2 sexes x 3 sizes = 12 rows per food
  // Builds a content function that writes full rows for the given food IDs, in that order.
  auto foods = [](std::vector<int> ids) {
    return [ids](const Layout& l) {
      Layout copy = l;
      copy.foodIDs = ids;
      return Database(copy);
    };
  };
  // Food 1 with the given text as the second nutrient of its first row.
  auto withValue = [](const std::string& value) {
    return [value](const Layout& l) {
      const std::string rows = FoodRows(l, 1);
      // The first row of FoodRows is dropped, so food 1 keeps its 12 rows with the altered first
      // row in its place.
      return Header(l) + Row(l, 1, 0, 0, 0, [&](int n) { return n == 1 ? value : std::string("1"); }) +
             rows.substr(rows.find('\n') + 1);
    };
  };
  const LoadFailure cases[] = {
      {"a food with 11 rows followed by the next food",
       [](const Layout& l) { return Header(l) + FoodRows(l, 1) + DropLastLines(FoodRows(l, 2), 1) + FoodRows(l, 3); },
       "Error in Nutrient File: Not enough lines for Food #2", true},
      {"a last food with 11 rows",
       [](const Layout& l) { return Header(l) + FoodRows(l, 1) + DropLastLines(FoodRows(l, 2), 1); },
       "Error in Nutrient File: Not enough lines for Food #2", true},
      {"a negative value", withValue("-0.01"),
       "Error in Nutrient File: Negative nutrient value(s)\nLine 2, column \"Protein\": \"-0.01\" is below 0.\nFile:  ",
       true},
      {"a value beyond single precision", withValue("1e39"),
       "Error in Nutrient File: Nutrient value(s) too large\nLine 2, column \"Protein\": \"1e39\" is beyond the single "
       "precision values are served in (3.4e+38).\nFile:  ",
       true},
      {"a gap in the Food IDs", foods({1, 2, 4}),
       "Error in Foods Database: Food IDs out of sequence at Food #4\nFood #3 is missing: line 26 gives Food #4 after "
       "Food #2.\nFile:  ",
       true},
      {"a Food ID that goes down", foods({1, 2, 3, 2}),
       "Error in Foods Database: Food IDs out of sequence at Food #2\nFood IDs run 1, 2, 3 ... in order, and line 38 "
       "gives Food #2 after Food #3.\nFile:  ",
       true},
      {"a first Food ID other than 1", foods({2, 3}),
       "Error in Foods Database: Food IDs out of sequence at Food #2\nFood #1 is missing: line 2 gives Food #2 as the "
       "file's first food.\nFile:  ",
       true},
      {"a Food ID that repeats", foods({1, 2, 2}), "Error in Nutrient File: Too many lines for Food #2", true},
      {"a Food ID of 1000", foods({1, 1000}),
       "ID out of Bounds\nLine 14, column \"Food ID\": \"1000\" is not a Food ID from 1 to 999.\nFile:  ", true},
      {"an age group beyond the first food's",
       [](const Layout& l) {
         std::string rows = FoodRows(l, 2);
         rows.replace(rows.find(",1,0,0,"), 7, ",5,0,0,");  // the first row of age group 1 claims age group 5
         return Header(l) + FoodRows(l, 1) + rows;
       },
       "Age Group not expected - check database sort order.", true},
      {"a negative Age Group in the first food's last row",
       [](const Layout& l) {
         std::string rows = FoodRows(l, 1);
         // The last match is the first food's last row: age 1, sex 1, size 2.
         const size_t last = rows.rfind(",1,1,2,");
         rows.replace(last, 7, ",-1,1,2,");
         return Header(l) + rows;
       },
       "Error in Nutrient File: Invalid Age Group or Size in the last line of Food #1", true,
       "LoadDictionary() of TORVDatabase"},
      {"a first food with fewer rows than its age groups and sizes need",
       [](const Layout& l) {
         auto one = [](int) { return std::string("1"); };
         // These two rows imply 2 age groups and 3 sizes, which would need more rows than the two
         // given.
         return Header(l) + Row(l, 1, 0, 0, 0, one) + Row(l, 1, 1, 0, 2, one) + FoodRows(l, 2);
       },
       "Error in Nutrient File: Not enough lines for Food #1", true, "LoadDictionary() of TORVDatabase"},
      {"a row with fewer values than columns, after the lines the columns are guessed from",
       [](const Layout& l) {
         Layout five = l;
         five.foodIDs = {1, 2, 3, 4, 5};
         std::string text = Database(five);
         text.resize(text.rfind(',', text.size() - 2));  // line 61, the last, loses its last value
         return text + "\n";
       },
       "Incorrect format of database file: Check that all food names in database have quotation marks.\nLine:  61\n"
       "Column:  \"Fat\"\nFile:  ",
       true},
      {"a line of column names and no foods", [](const Layout& l) { return Header(l); },
       "The foods database holds no foods: it has no row after its line of column names.\nFile:  ", false},
      {"a line of column names and empty lines", [](const Layout& l) { return Header(l) + "\n \r\n\n"; },
       "The foods database holds no foods: it has no row after its line of column names.\nFile:  ", false},
      {"five columns only",
       [](const Layout&) { return std::string("Food ID,Food Name,Age Group,Sex,Size\n1,\"Milk\",0,0,0\n"); },
       "File is not a valid Quenda Food Database.\nIt has 5 columns; a foods database has at least six: Food ID, "
       "Name, Age Group, Sex, Size, and the gram weight and the nutrients.\nFile:  ",
       false},
      {"no \"Sex\" column",
       [](const Layout& l) {
         std::string text = Database(l);
         text.replace(text.find("Sex"), 3, "Gender");
         return text;
       },
       "File is not a valid Quenda Food Database.\nIt has no column \"Sex\".\nFile:  ", false},
  };
  for (const LoadFailure& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("foods.csv", c.content(layout));
    // A message that names the file ends with it.
    const bool namesFile = c.message.size() >= 7 && c.message.compare(c.message.size() - 7, 7, "File:  ") == 0;
    // questException tells which of the two handlers each case expects; the orvQuestException
    // handler comes first.
    try {
      TORVDatabase db(path.c_str(), "", nullptr);
      ADD_FAILURE() << "the database was loaded";
    } catch (const orvQuestException& e) {
      EXPECT_TRUE(c.questException);
      EXPECT_EQ(std::string(e.GetErrorMessage()), namesFile ? c.message + path : c.message);
      EXPECT_EQ(e.GetRecordNumber(), 0);
      const std::string callpath = e.GetCallpath();
      EXPECT_NE(callpath.find(c.stage), std::string::npos) << callpath;
      EXPECT_NE(callpath.find("TORVDatabase(const char *, const char *, short) of TORVDatabase"), std::string::npos)
          << callpath;
    } catch (const ZdException& e) {
      EXPECT_FALSE(c.questException);
      EXPECT_EQ(std::string(e.GetErrorMessage()), c.message + path);
      // The columns are judged by the rule of every reader of the database.
      const bool layout = c.message.rfind("File is not a valid Quenda Food Database.", 0) == 0;
      EXPECT_STREQ(e.GetClassName(), layout ? "orvDbFile" : "TORVDatabase");
    }
  }
}

// Lines ending in a comma have one more column, without a name, whatever the line ends: the loader refuses
// the database for it alike with LF and CR LF, and the library's CSV reading that other readers of the file
// use (a guess from its first rows) sees the same columns, the unnamed one included.
TEST_F(TORVDatabaseTest, AnUnnamedLastColumnIsRefusedWhateverTheLineEnds) {
  for (const std::string end : {"\n", "\r\n"}) {
    SCOPED_TRACE(end == "\n" ? "LF" : "CR LF");
    Layout layout;
    layout.lineEnd = end;
    // Every line ends in a comma, as a spreadsheet writes a column left empty.
    std::string text;
    const std::string lines = Database(layout);
    // Splits on the layout's line end and writes each line back with "," before its end. The
    // header then has 5 fixed columns, 3 nutrients and one unnamed ninth column.
    for (size_t at = 0, next; at < lines.size(); at = next + end.size()) {
      next = lines.find(end, at);
      text += lines.substr(at, next - at) + "," + end;
    }
    const std::string path = Write("foods.csv", text);
    EXPECT_EQ(ErrorOf([&] { TORVDatabase db(path.c_str(), "", nullptr); }),
              "File is not a valid Quenda Food Database.\nIts column 9 has no name (a comma at the end of the line "
              "of column names, or two side by side, leaves a column without one); every column of a foods database "
              "is named on its first line.\nFile:  " + path);
    CSVFile csv(',', '"', nullptr, nullptr);
    csv.GuessOpen(path.c_str(), ZDIO_OPEN_READ, true);
    // The library reader must see the same 9 columns, the last with an empty name, and all 36 data
    // rows.
    ASSERT_EQ(csv.GetNumberOfFields(), 9);
    EXPECT_STREQ(csv.FieldGetInfo(8)->GetName(), "");
    EXPECT_EQ(csv.GetNumRecords(), 36);
    csv.Close();
  }
}

// A row of the foods database is one line: a name whose quote is not closed on its line is refused with the
// line it stands on, wherever it is (among the lines the reader guesses the columns from, or after them),
// and whether the quote runs to the end of the file or closes on a later line (two rows read as one).
TEST_F(TORVDatabaseTest, ANameWithoutItsClosingQuoteIsRefusedAtItsLine) {
  Layout layout;
  layout.foodIDs = {1, 2, 3, 4, 5};  // 61 lines with the header
  // Returns the offset at which the given 1-based line starts.
  auto lineStart = [](const std::string& text, int line) {
    size_t at = 0;
    for (int i = 1; i < line; ++i) at = text.find('\n', at) + 1;
    return at;
  };
  struct Case {
    const char* name;
    int line;
    bool dropClosingQuote;  // else the closing quote moves to the end of the next line
  } const cases[] = {
      {"line 5, the quote closing on the next line", 5, false},
      {"line 55, the quote closing on the next line", 55, false},
      {"line 30, the quote never closed", 30, true},
      {"the last line, the quote never closed", 61, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = Database(layout);
    const size_t start = lineStart(text, c.line);
    // Finds the name's closing quote, three characters into "raw\"".
    const size_t closing = text.find("raw\"", start) + 3;
    text.erase(closing, 1);
    // Puts the quote just before the end of the following line, so that quoted text spans two
    // lines.
    if (!c.dropClosingQuote) text.insert(text.find('\n', text.find('\n', start) + 1), "\"");
    const std::string path = Write("foods.csv", text);
    bool dataError = false;
    const ZdRaised raised = RaisedBy([&] { TORVDatabase db(path.c_str(), "", nullptr); }, [&](const ZdException& e) {
      dataError = dynamic_cast<const orvQuestException*>(&e) != nullptr;
    });
    EXPECT_TRUE(dataError);
    EXPECT_EQ(raised.message,
              "Incorrect format of database file: Check that all food names in database have quotation marks.\nLine:  " +
                  std::to_string(c.line) + "\nColumn:  \"Food Name\"\nFile:  " + path);
  }
}

// The reader reads a number from at most 30 characters: a longer value (5e36 written out) is refused with
// its file, line and column rather than loaded as the number its first 30 characters make.
TEST_F(TORVDatabaseTest, ANumberLongerThanTheReaderReadsIsRefusedWithItsRowAndColumn) {
  const Layout layout;
  // 5 followed by 36 zeros is 5e36, within single precision, so only its 37 characters cause the
  // refusal. The message quotes the first 30 characters followed by "...".
  const std::string long37 = "5" + std::string(36, '0');
  const std::string rows = FoodRows(layout, 2);
  const std::string text = Header(layout) + FoodRows(layout, 1) +
                           Row(layout, 2, 0, 0, 0, [&](int n) { return n == 1 ? long37 : std::string("1"); }) +
                           rows.substr(rows.find('\n') + 1);
  const std::string path = Write("foods.csv", text);
  const ZdRaised raised = RaisedBy([&] { TORVDatabase db(path.c_str(), "", nullptr); });
  EXPECT_EQ(raised.message, "Line 14, column \"Protein\": \"" + long37.substr(0, 30) +
                                "...\" is longer than the 30 characters a number is read from.\nFile:  " + path);
  EXPECT_NE(std::string::npos, raised.callpath.find("LoadNutrientFile of TORVDatabase")) << raised.callpath;
}

TEST_F(TORVDatabaseTest, RefusesAMissingFile) {
  const std::string path = dir_.file("absent.csv");
  const ZdRaised raised = RaisedBy([&] { TORVDatabase db(path.c_str(), "", nullptr); });
  EXPECT_EQ(raised.message, "Database file does not exist.\nFile:  " + path);
  EXPECT_EQ(raised.className, "TORVDatabase");
}

// ------------------------------------------------------------------------------------ sex handling

TEST_F(TORVDatabaseTest, OneSexDatabaseServesMatchingRespondentsFromItsOnlySex) {
  struct Case {
    int databaseSex;
    int16_t respondentSex;
    bool served;
  };
  // As expected here, a database of sex 1 serves respondents of sex 1 and 2, one of sex 0 serves
  // only sex 0, and one of sex 2 serves every respondent.
  const Case cases[] = {{1, 0, false}, {1, 1, true}, {1, 2, true}, {0, 1, false}, {0, 0, true},
                        {2, 0, true},  {2, 1, true}, {2, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("database sex " + std::to_string(c.databaseSex) + ", respondent sex " +
                 std::to_string(c.respondentSex));
    Layout layout;
    layout.sexes = 1;
    layout.sexCode = c.databaseSex;
    TORVDatabase db(Write("foods.csv", Database(layout)).c_str(), "", nullptr);
    ASSERT_EQ(db.GetNumSexes(), 1);
    EXPECT_EQ(db.GetSexCode(), c.databaseSex);
    if (c.served) {
      // A one-sex database stores its rows under sex index 0, whatever the respondent's code.
      EXPECT_EQ(db.GetNutrient(2, 1, c.respondentSex, 2, 1), CellValue(2, 1, 0, 2, 1));
    } else {
      const ZdRaised raised = RaisedBy<orvQuestException>([&] { db.GetNutrient(2, 1, c.respondentSex, 2, 1); });
      EXPECT_EQ(raised.message, "Respondent's code for sex does not match the sex code in the foods database");
      EXPECT_EQ(raised.className, "TORVDatabase");
      // The call path must begin with GetNutrient.
      EXPECT_EQ(raised.callpath.rfind("GetNutrient of TORVDatabase", 0), 0u) << raised.callpath;
    }
  }
}

TEST_F(TORVDatabaseTest, CodesOutsideTheDatabaseAreRefused) {
  TORVDatabase db(Write("foods.csv", Database(Layout())).c_str(), "", nullptr);
  struct Case {
    int16_t age, sex, size, nutrient;
    const char* message;
  };
  // The default database has sex codes 0 to 1, sizes 0 to 2 and nutrients 0 to 2.
  const Case cases[] = {
      {0, 2, 0, 0, "Invalid sex 2, (current range is 0 - 1)"},
      {0, 0, 3, 0, "Invalid size 3, (current range is 0 - 2)"},
      {0, 0, 0, 3, "Invalid nutrient 3, (current range is 0 - 2)"},
      {0, -1, 0, 0, "Invalid sex -1, (current range is 0 - 1)"},
  };
  for (const Case& c : cases) {
    const ZdRaised raised = RaisedBy([&] { db.GetNutrient(1, c.age, c.sex, c.size, c.nutrient); });
    EXPECT_EQ(raised.message, c.message);
    EXPECT_NE(raised.callpath.find("GetNutrient() of TORVDatabase"), std::string::npos) << raised.callpath;
  }
  // An age group the database lacks is told as such, with what the database has, not as its sort order.
  EXPECT_EQ(ErrorOf<orvQuestException>([&] { db.GetNutrient(1, 2, 0, 0, 0); })
                .rfind("The foods database has no values for the respondent's age group 2: it has 2 age groups "
                       "(codes 0 to 1).", 0),
            0u);
  // A negative food ID raises an error, although food 0 and an absent food return 0.
  EXPECT_EQ(ErrorOf([&] { db.GetNutrient(-1, 0, 0, 0, 0); }), "Invalid Food ID -1");
}

// ------------------------------------------------------------------------------- percent-of-energy rows

TEST_F(TORVDatabaseTest, RecommendationsTypesGiveEnergyIndexAndPercentRows) {
  Layout layout;
  // Columns six to thirteen. The Type values below differ in case; kJ, other and a section with no
  // Type make no percent row.
  layout.nutrients = {"Kcal", "Protein g", "Total Fat", "Carbs", "Alcohol", "Fiber", "Energy kJ", "Satfat"};
  const std::string ini = Write("recommend.ini",
                                "[Kcal]\r\nType=Energy\r\n\r\n[Protein g]\r\nType=protein\r\n\r\n[Total Fat]\r\nType=FAT\r\n"
                                "\r\n[Carbs]\r\nType=Carbohydrate\r\n\r\n[Alcohol]\r\nType=alcohol\r\n\r\n[Fiber]\r\n"
                                "Type=other\r\n\r\n[Energy kJ]\r\nType=kJ\r\n\r\n[Satfat]\r\nLabel=Saturated fat\r\n");
  TORVDatabase db(Write("foods.csv", Database(layout)).c_str(), ini.c_str(), nullptr);

  EXPECT_EQ(db.GetEnergyIndex(), 0);
  EXPECT_TRUE(db.HasEnergy());
  struct Row {
    const char* label;
    int16_t index;
    int16_t caloriesPerGram;
  };
  // The percent rows follow nutrient order, with 4 calories per gram for protein and carbohydrate,
  // 9 for fat and 7 for alcohol.
  const Row expected[] = {{"% Energy from Protein g", 1, 4},
                          {"% Energy from Total Fat", 2, 9},
                          {"% Energy from Carbs", 3, 4},
                          {"% Energy from Alcohol", 4, 7}};
  ASSERT_EQ(db.GetNumPercents(), 4);
  for (int i = 0; i < 4; ++i) {
    ZdString label;
    EXPECT_STREQ(db.GetPercentLabel(i, label), expected[i].label);
    EXPECT_STREQ(label.GetCString(), expected[i].label);
    EXPECT_EQ(db.GetPercentIndex(i), expected[i].index);
    EXPECT_EQ(db.GetCalsPerGram(i), expected[i].caloriesPerGram);
  }
  ZdString label;
  // Only four percent rows exist, so index 4 is out of bounds.
  EXPECT_EQ(ErrorOf([&] { db.GetPercentLabel(4, label); }), "Array index 4 out of bounds");
}

TEST_F(TORVDatabaseTest, RecommendationsGivingTwoReadingsOfEnergyOrOfANutrientsTypeAreRefused) {
  Layout layout;
  // Food ID through Size take columns 1 to 5, so Energy, Protein and energy are columns 6, 7 and
  // 8.
  layout.nutrients = {"Energy", "Protein", "energy"};
  const std::string db = Write("foods.csv", Database(layout));
  const struct Case {
    const char* name;
    const char* recommendations;
    // "two" and "sections" choose which expected text the case checks.
    const char* message;  // null: loaded
  } cases[] = {
      {"two nutrients typed energy, names differing only in case", "[Energy]\r\nType=energy\r\n", "two"},
      {"a section repeated with another Type",
       "[Protein]\r\nType=protein\r\n[PROTEIN]\r\nType=fat\r\n", "sections"},
      {"a section repeated with the same Type", "[Protein]\r\nType=protein\r\n[protein]\r\nType=Protein\r\n",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ini = Write("recommend.ini", c.recommendations);
    if (!c.message) {
      // A repeated section with the same Type loads with one percent row, protein, and no energy
      // column.
      const TORVDatabase database(db.c_str(), ini.c_str(), nullptr);
      EXPECT_FALSE(database.HasEnergy());
      EXPECT_EQ(database.GetNumPercents(), 1);
      continue;
    }
    const auto caught = CaughtBy<orvException>([&] { TORVDatabase database(db.c_str(), ini.c_str(), nullptr); });
    ASSERT_TRUE(caught.has_value());
    EXPECT_STREQ(caught->GetTitle(), "Error in Recommendations");
    const std::string text = caught->GetErrorMessage();
    EXPECT_NE(text.find(ini), std::string::npos) << text;
    if (std::string(c.message) == "two")
      EXPECT_NE(text.find("gives Type=energy to two nutrients of the foods database\n\n    " + db +
                          "\n\n\"Energy\" (column 6) and \"energy\" (column 8)"),
                std::string::npos)
          << text;
    else
      EXPECT_NE(text.find("two sections for the nutrient \"Protein\" of the foods database, [Protein] with "
                          "Type=protein and [PROTEIN] with Type=fat"),
                std::string::npos)
          << text;
  }
  // A Recommendations file named by a folder is told as such, naming it.
  const std::string folder = dir_.file("folder.ini");
  // A folder under a .ini name must be refused by name rather than read as an absent file.
  std::filesystem::create_directory(folder);
  EXPECT_EQ(ErrorOf([&] { TORVDatabase database(db.c_str(), folder.c_str(), nullptr); }),
            "The file\n\n    " + folder + "\n\nis a folder, not a file.");
}

TEST_F(TORVDatabaseTest, WithoutRecommendationsFileThereAreNoPercentRows) {
  // A recommendations path that does not exist is not an error; it only leaves out the percent
  // rows.
  TORVDatabase db(Write("foods.csv", Database(Layout())).c_str(), dir_.file("absent.ini").c_str(), nullptr);
  EXPECT_EQ(db.GetNumPercents(), 0);
  EXPECT_EQ(db.GetEnergyIndex(), 0);
}

// ---------------------------------------------------------------------------------------- progress

TEST_F(TORVDatabaseTest, ShowsTheLoadOnTheProgressBar) {
  FakeProgress progress;
  TORVDatabase db(Write("foods.csv", Database(Layout())).c_str(), "", &progress);

  EXPECT_EQ(progress.minimum(), 0);
  // The bar runs from 0 to 300, moving once per food and then to 300 at the end.
  EXPECT_EQ(progress.maximum(), 300);
  EXPECT_EQ(progress.statusTexts(), std::vector<std::string>{"Loading nutrient database, please wait..."});
  EXPECT_EQ(progress.pumps(), 3);  // once per food
  EXPECT_EQ(progress.positions(), (std::vector<int64_t>{1, 2, 3, 300}));
}

TEST_F(TORVDatabaseTest, CancelStopsTheLoadAtTheNextFood) {
  // The test expects the load, given FakeProgress(2), to stop with a cancel after two of its five
  // foods.
  FakeProgress progress(2);
  Layout layout;
  layout.foodIDs = {1, 2, 3, 4, 5};
  const std::string path = Write("foods.csv", Database(layout));
  const std::optional<orvQuestException> e =
      CaughtBy<orvQuestException>([&] { TORVDatabase db(path.c_str(), "", &progress); });
  ASSERT_TRUE(e.has_value());
  EXPECT_STREQ(e->GetErrorMessage(), "Analysis Canceled by User");
  // The cancel carries an empty class name and record number 0.
  EXPECT_STREQ(e->GetClassName(), "");
  EXPECT_EQ(e->GetRecordNumber(), 0);
  EXPECT_EQ(progress.pumps(), 2);
}

// ------------------------------------------------------------------------------ dimensions and tables

TEST(TdbDictionaryTest, RefusesNegativeNumbersInItsOrder) {
  struct Case {
    int16_t ages, sexes, sizes, nutrients;
    const char* message;
  };
  // The cases show the order of the checks: age groups first, then nutrients, then sexes, then
  // sizes. Each refusal leaves the age group count at 0.
  const Case cases[] = {{-1, -1, -1, -1, "Number of age groups must be 0 or greater"},
                        {0, -1, -1, -1, "Number of nutrients must be 0 or greater"},
                        {0, -1, -1, 0, "Number of sexes must be 0 or greater"},
                        {0, 0, -1, 0, "Number of sizes must be 0 or greater"}};
  for (const Case& c : cases) {
    TdbDictionary dimensions;
    const ZdRaised raised = RaisedBy<orvQuestException>([&] { dimensions.Set(c.ages, c.sexes, c.sizes, c.nutrients); });
    EXPECT_EQ(raised.message, c.message);
    EXPECT_EQ(raised.className, "TdbDictionary");
    EXPECT_EQ(dimensions.GetNumAgeGroups(), 0);
  }
  // The TNutrients constructor checks its own dimensions, with its own wording of the message.
  EXPECT_EQ(ErrorOf<orvQuestException>([] { TNutrients n(-1, 1, 1, 1); }), "Number of Age Groups must be 0 or greater");
}

TEST(TNutrientsTest, CopiesAreIndependentAndClearKeepsDimensions) {
  TNutrients original(2, 1, 2, 3);
  original.SetNutrient(4.5, 1, 0, 1, 2);
  // The copy must hold its own values: changing it leaves the original's 4.5.
  TNutrients copy = original;
  copy.SetNutrient(7.0, 1, 0, 1, 2);
  EXPECT_EQ(original.GetNutrient(1, 0, 1, 2), 4.5);
  EXPECT_EQ(copy.GetNutrient(1, 0, 1, 2), 7.0);
  // ClearArray zeroes the values but keeps the dimensions.
  copy.ClearArray();
  EXPECT_EQ(copy.GetNutrient(1, 0, 1, 2), 0.0);
  EXPECT_EQ(copy.GetNumNutrients(), 3);

  TFoodData food;
  // Food IDs run from 1 to 999; 0, negative IDs and 1000 are refused.
  for (int16_t id : {int16_t{0}, int16_t{-3}, int16_t{1000}})
    EXPECT_EQ(ErrorOf<orvQuestException>([&] { food.Set(id, original); }), "ID out of Bounds");
  food.Set(999, original);
  EXPECT_EQ(food.GetFoodID(), 999);
  EXPECT_EQ(food.GetNutrient(1, 0, 1, 2), 4.5);
}

// -------------------------------------------------------------------------------------- daily foods

TEST(TDailyFoodTest, KeepsTheFirstFrequencyCharacterAndSortsByFoodID) {
  // The arguments are variable ID, food ID, size code, daily frequency, frequency text, frequency
  // status and proportion flag. Only the first character of "4x" is kept, and empty text gives
  // '\0'.
  const TDailyFood milk(3, 12, 1, 0.5, ZdString("4x"), 0, true);
  EXPECT_EQ(milk.GetVariableID(), 3);
  EXPECT_EQ(milk.GetFoodID(), 12);
  EXPECT_EQ(milk.GetSizeCode(), 1);
  EXPECT_EQ(milk.GetDailyFreq(), 0.5);
  EXPECT_EQ(milk.GetFreqChar(), '4');
  EXPECT_EQ(milk.GetFreqStatus(), 0);
  EXPECT_TRUE(milk.GetPropFlag());
  EXPECT_EQ(TDailyFood(1, 0, 1, 0, ZdString(""), 1, false).GetFreqChar(), '\0');

  const TDailyFood bread(1, 7, 0, 1.0, ZdString("1"), 0, false);
  const TDailyFood egg(2, 12, 0, 2.0, ZdString("2"), 0, false);
  // The comparison uses only the food ID: 12 against 7 gives 1, and milk and egg share 12, which
  // gives 0.
  EXPECT_EQ(orvCompareDailyFoodID(&milk, &bread), 1);
  EXPECT_EQ(orvCompareDailyFoodID(&bread, &milk), -1);
  EXPECT_EQ(orvCompareDailyFoodID(&milk, &egg), 0);

  // A sorted array of daily-food pointers, as the food groups keep them: an equal food ID goes first.
  ZdSortedArray sorted(static_cast<int16_t>(sizeof(const TDailyFood*)), orvCompareDailyFoodID);
  for (const TDailyFood* food : {&milk, &bread, &egg}) sorted.InsertElement(&food, true);
  std::vector<int32_t> order;
  for (int32_t i = 0; i < sorted.GetNumElements(); ++i) {
    const TDailyFood* food = nullptr;
    sorted.GetElement(&food, i);
    order.push_back(food->GetVariableID());
  }
  // Bread (food 7) comes first; egg, inserted after milk with the same food ID, is expected before
  // it.
  EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
