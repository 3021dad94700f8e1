// One reading of the foods database across its readers: the analysis engine's loader, the analysis
// program's check before a run, the dictionary editor's pick list, the database editor's Open and its merges
// (which read the database and their own input files, the gram weight file and the nutrient file, alike).
// A number with blanks, tabs or quotes around it reads as the number in every one of them; a value that is
// still no number is refused by every one of them, each refusal naming the file, the line and the column.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "OstrelTestSupport.h"
#include "PaddedDatabase.h"
#include "dbChecks.h"
#include "dbMainModel.h"
#include "dbUtil.h"
#include "opPickList.h"
#include "orvDatabase.h"
#include "orvDbFile.h"
#include "orvUtil.h"
#include "quDumpDictionary.h"
#include "quMainChecks.h"
#include "quSession.h"

namespace {

// What a reader made of the database: the refusal it gave ("" when it read the database), and otherwise
// what it read of the value under test.
struct Reading {
  std::string refusal;
  std::string read;
};

class ReadingRule : public ostreltest::OstrelTest {
protected:
  void SetUp() override {
    OstrelTest::SetUp();
    qdd_ = Write("study.qdd", "[Questionnaire]\r\nName=Study\r\n");
    data_ = Write("study.dat", "1\r\n");
  }

  // The database of the editor's tests with one value of its line 3 (food 1, size 1) replaced: column 0
  // (Food ID) or column 6 (Energy).
  std::string Database(size_t column, const std::string& value) const {
    std::vector<std::string> values = {"1", "\"Milk, whole\"", "0", "2", "1", "200", "120.00", "6.60"};
    values[column] = value;
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) line += (i > 0 ? "," : "") + values[i];
    return "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Fat\n"
           "1,\"Milk, whole\",0,2,0,100,60.00,3.30\n" +
           line + "\n2,\"Bread\",0,2,0,30,75.00,1.00\n2,\"Bread\",0,2,1,60,150.00,2.00\n";
  }

  // The engine's loader: the value of food 1, size 1 in the column (Energy) or the number of foods.
  Reading Engine(const std::string& path, bool energy) const {
    Reading reading;
    const ZdRaised raised = RaisedBy([&] {
      const TORVDatabase database(path.c_str(), "", nullptr);
      reading.read = energy ? std::to_string(database.GetNutrient(1, 0, 2, 1, 1))
                            : std::to_string(database.GetNumFoods()) + " foods";
    });
    if (raised.raised) reading.refusal = raised.message;
    return reading;
  }

  // The analysis program's check of its entries before a run (Execute): the box it showed.
  Reading Check(const std::string& path) {
    services_.messages.clear();
    TorvSession session;
    quMainChecks checks(session);
    quMainEntries entries;
    entries.questFile = data_;
    entries.qddFile = qdd_;
    entries.dbFile = path;
    entries.resultsFile = dir_.file("study.results.txt");
    Reading reading;
    const bool passed = checks.CheckControls(quMainChecks::Execute, true, entries);
    if (!passed) reading.refusal = services_.messages.empty() ? "no box" : services_.messages.back().text;
    if (passed && !services_.messages.empty()) reading.refusal = "a box, though it passed";
    return reading;
  }

  // The dictionary editor's pick list: the Food IDs of its lines.
  Reading PickList(const std::string& path) const {
    ZdString list, structure;
    TDatabaseCounts counts;
    Reading reading;
    const ZdRaised raised = RaisedBy([&] {
      MakePickList(path.c_str(), list, structure, counts, nullptr);
      ZdString line;
      reading.read = GetFoodName(line, list, 1).GetCString();
      reading.read += ", " + std::to_string(counts.servingSizes) + " sizes";
    });
    if (raised.raised) reading.refusal = raised.message;
    DeleteTemporaryFile(list);
    DeleteTemporaryFile(structure);
    return reading;
  }

  // The database editor's Open: its food list.
  Reading Open(const std::string& path) const {
    dbDatabaseLists lists;
    Reading reading;
    const ZdRaised raised = RaisedBy([&] {
      if (!dbLoadLists(path.c_str(), path.c_str(), lists, nullptr)) reading.refusal = "no foods database";
      for (const dbFoodRow& food : lists.foods) reading.read += food.foodID + " ";
    });
    if (raised.raised) reading.refusal = raised.message;
    return reading;
  }

  // The database editor's merge of a nutrient file that gives food 1 this Energy per 100 g: the Energy the
  // merge wrote on food 1, size 1 (gram weight 200), or the box that stopped it.
  Reading Merge(const std::string& value) {
    services_.messages.clear();
    const std::string database = Write("merged.csv", Database(6, "120.00"));
    const std::string nutrients = Write("nutrients.csv", "Food ID,Energy\n1," + value + "\n");
    Reading reading;
    TORVOstrel merge(database.c_str(), nutrients.c_str(), nullptr);
    if (!merge.AddNutrients()) {
      reading.refusal = services_.messages.empty() ? "no box" : services_.messages.back().text;
      return reading;
    }
    const std::string text = Read(database);
    const size_t line3 = text.find('\n', text.find('\n') + 1) + 1;
    reading.read = text.substr(line3, text.find('\n', line3) - line3);
    return reading;
  }

  std::string qdd_;
  std::string data_;
};

// Every reader of a Food ID reads the same number from it, or refuses it naming the file, line 3 and the
// column "Food ID".
TEST_F(ReadingRule, AFoodIDReadsAlikeInEveryReader) {
  struct Case {
    std::string value;
    const char* problem;  // null: read as Food ID 1
  } const cases[] = {
      {"1", nullptr},
      {"1\t", nullptr},
      {" 1 ", nullptr},
      {"\" 1 \"", nullptr},
      {" \"1\t\" ", nullptr},
      {"1x", "\"1x\" is not a whole number."},
      {"1.0", "\"1.0\" is not a whole number."},
      {"+1", "\"+1\" is not a whole number."},
      {" \"\" ", "\"\" is not a whole number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Food ID \"" + c.value + "\"");
    const std::string path = Write("foods.csv", Database(0, c.value));
    const std::vector<std::pair<const char*, Reading>> readings = {
        {"engine", Engine(path, false)}, {"check", Check(path)}, {"pick list", PickList(path)}, {"open", Open(path)}};
    const std::vector<std::string> read = {"2 foods", "", "001 Milk, whole, 2 sizes", "001 002 "};
    for (size_t i = 0; i < readings.size(); ++i) {
      SCOPED_TRACE(readings[i].first);
      if (c.problem) {
        const std::string where = "Line 3, column \"Food ID\": " + std::string(c.problem) + "\nFile:  " + path;
        EXPECT_NE(readings[i].second.refusal.find(where), std::string::npos) << readings[i].second.refusal;
      } else {
        EXPECT_EQ(readings[i].second.refusal, "");
        EXPECT_EQ(readings[i].second.read, read[i]);
      }
    }
  }
}

// A row's codes (Age Group, Sex, Size) read alike in every reader, the database editor's Open included: a
// code that is no whole number is refused by every one of them naming the file, the line and the column.
TEST_F(ReadingRule, ACodeReadsAlikeInEveryReader) {
  struct Case {
    size_t column;
    const char* name;
    std::string value;
    const char* problem;  // null: read as the plain database
  } const cases[] = {
      {4, "Size", " \"1\" ", nullptr},
      {4, "Size", "1.0", "\"1.0\" is not a whole number."},
      {4, "Size", "0.0", "\"0.0\" is not a whole number."},
      {4, "Size", "", "\"\" is not a whole number."},
      {3, "Sex", "2O", "\"2O\" is not a whole number."},
      {2, "Age Group", "O", "\"O\" is not a whole number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " \"" + c.value + "\"");
    const std::string path = Write("foods.csv", Database(c.column, c.value));
    const std::vector<std::pair<const char*, Reading>> readings = {
        {"engine", Engine(path, false)}, {"check", Check(path)}, {"pick list", PickList(path)}, {"open", Open(path)}};
    for (const auto& [reader, reading] : readings) {
      SCOPED_TRACE(reader);
      if (c.problem) {
        const std::string where =
            "Line 3, column \"" + std::string(c.name) + "\": " + std::string(c.problem) + "\nFile:  " + path;
        EXPECT_NE(reading.refusal.find(where), std::string::npos) << reading.refusal;
      } else {
        EXPECT_EQ(reading.refusal, "");
      }
    }
  }
}

// A nutrient value reads alike in the readers of nutrient values: the engine and the check on the database,
// and the database editor's merge on a nutrient file (whose refusal names that file, its line and column).
// The pick list does not read nutrient values and lists the foods whatever they hold.
TEST_F(ReadingRule, ANutrientValueReadsAlikeInEveryReader) {
  struct Case {
    std::string value;
    const char* refused;  // the value a refusal shows; null: read as 120
  } const cases[] = {
      {"120", nullptr},          {"120 ", nullptr},   {"120\t", nullptr},       {"\" 120 \"", nullptr},
      {" \"\t120.0 \" ", nullptr}, {"12o", "12o"},     {"\"120 5\"", "120 5"}, {" 0x78 ", "0x78"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Energy \"" + c.value + "\"");
    const std::string path = Write("foods.csv", Database(6, c.value));
    const Reading engine = Engine(path, true);
    const Reading check = Check(path);
    const Reading merge = Merge(c.value);
    EXPECT_EQ(PickList(path).refusal, "");
    if (c.refused) {
      const std::string shown = c.refused;
      // The engine and the check refuse the value of the database alike.
      EXPECT_EQ(engine.refusal, "Line 3, column \"Energy\": \"" + shown + "\" is not a number.\nFile:  " + path);
      EXPECT_EQ(check.refusal, engine.refusal);
      // The merge refuses it in the nutrient file.
      EXPECT_NE(merge.refusal.find("The value \"" + shown + "\" of Energy on line 2 of\n" + dir_.file("nutrients.csv")),
                std::string::npos)
          << merge.refusal;
    } else {
      EXPECT_EQ(engine.refusal, "");
      EXPECT_EQ(engine.read, std::to_string(120.0));
      EXPECT_EQ(check.refusal, "");
      EXPECT_EQ(merge.refusal, "");
      EXPECT_EQ(merge.read, "1,\"Milk, whole\",0,2,1,200,240.00,6.60");
    }
  }
}

// The example study's database with blanks, tabs and quotes around its names and values (" Energy ",
// "\"Protein \"", "5\t", "\" 0 \"" and so on) is the example's database to every reader.
TEST_F(ReadingRule, APaddedExampleDatabaseIsTheExampleDatabaseToEveryReader) {
  const std::string example =
      testsupport::ReadFile((std::filesystem::path(testsupport::SourceRoot()) / "examples" / "foods.csv").string());
  const std::string plain = Write("plain.csv", example);
  const std::string padded = Write("padded.csv", testsupport::Padded(example));
  ASSERT_NE(Read(padded).find(", Energy ,\"Protein \","), std::string::npos);

  // The engine: every name and value.
  const TORVDatabase expected(plain.c_str(), "", nullptr);
  const TORVDatabase database(padded.c_str(), "", nullptr);
  ASSERT_EQ(database.GetNumFoods(), expected.GetNumFoods());
  ASSERT_EQ(database.GetNumNutrients(), expected.GetNumNutrients());
  for (int16_t n = 0; n < expected.GetNumNutrients(); ++n) {
    ZdString name, expectedName;
    EXPECT_STREQ(database.GetNutrientName(n, name), expected.GetNutrientName(n, expectedName));
  }
  for (int16_t f = 1; f <= expected.GetNumFoods(); ++f)
    for (int16_t a = 0; a < expected.GetNumAgeGroups(); ++a)
      for (int16_t x = 0; x < expected.GetNumSexes(); ++x)
        for (int16_t z = 0; z < expected.GetNumSizes(); ++z)
          for (int16_t n = 0; n < expected.GetNumNutrients(); ++n)
            ASSERT_EQ(database.GetNutrient(f, a, x, z, n), expected.GetNutrient(f, a, x, z, n));

  // The check before a run passes it.
  EXPECT_EQ(Check(padded).refusal, "");

  // The pick list holds the same lines, and the database has the same dimensions.
  ZdString plainList, plainStructure, paddedList, paddedStructure;
  TDatabaseCounts plainCounts, paddedCounts;
  MakePickList(plain.c_str(), plainList, plainStructure, plainCounts, nullptr);
  MakePickList(padded.c_str(), paddedList, paddedStructure, paddedCounts, nullptr);
  EXPECT_EQ(Read(paddedList.GetCString()), Read(plainList.GetCString()));
  EXPECT_EQ(paddedCounts.ageGroups, plainCounts.ageGroups);
  EXPECT_EQ(paddedCounts.sexGroups, plainCounts.sexGroups);
  EXPECT_EQ(paddedCounts.servingSizes, plainCounts.servingSizes);
  EXPECT_EQ(paddedCounts.firstSexCode, plainCounts.firstSexCode);
  for (ZdString* name : {&plainList, &plainStructure, &paddedList, &paddedStructure}) DeleteTemporaryFile(*name);

  // The database editor lists the same foods and nutrients.
  dbDatabaseLists plainLists, paddedLists;
  ASSERT_TRUE(dbLoadLists(plain.c_str(), plain.c_str(), plainLists, nullptr));
  ASSERT_TRUE(dbLoadLists(padded.c_str(), padded.c_str(), paddedLists, nullptr));
  ASSERT_EQ(paddedLists.foods.size(), plainLists.foods.size());
  for (size_t i = 0; i < plainLists.foods.size(); ++i) {
    EXPECT_EQ(paddedLists.foods[i].foodID, plainLists.foods[i].foodID);
    EXPECT_EQ(paddedLists.foods[i].name, plainLists.foods[i].name);
  }
  ASSERT_EQ(paddedLists.nutrients.size(), plainLists.nutrients.size());
  for (size_t i = 0; i < plainLists.nutrients.size(); ++i)
    EXPECT_EQ(paddedLists.nutrients[i].name, plainLists.nutrients[i].name);
}

// ------------------------------------------------------------------------------ one file, every reader

// The forms a file of the foods database's shape may take, each made from the plain file: the same file to
// every reader, or one that every reader refuses at line 3 (the header is line 1), in the column given.
struct FileForm {
  const char* name;
  // The file in this form, from the plain file; column is the number (from 0) of the column the change
  // touches on line 3.
  std::string (*make)(const std::string& plain, size_t column);
  // Empty: the same file as the plain one. Otherwise what is wrong with line 3's value in that column, as
  // the database editor words it after "Line 3, column "<name>": ".
  const char* refused;
  // Whether the analysis refuses the line as a whole (its message names the line and the file).
  bool wholeLine;
};

// The lines of a text (without their line ends) and back.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}
std::string TextOf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}
// Every value of every line passed through change (the value as it stands, quotes included).
std::string EachValue(const std::string& plain, std::string (*change)(const std::string&)) {
  std::vector<std::string> lines = LinesOf(plain);
  for (std::string& line : lines) {
    std::string changed;
    const std::vector<std::string> values = testsupport::SplitCsvLine(line);
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) changed += ',';
      changed += change(values[i]);
    }
    line = changed;
  }
  return TextOf(lines);
}
// Values joined into a line.
std::string Joined(const std::vector<std::string>& values) {
  std::string line;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ',';
    line += values[i];
  }
  return line;
}
// Value column of line 3 passed through change.
std::string OnLine3(const std::string& plain, size_t column, std::string (*change)(const std::string&)) {
  std::vector<std::string> lines = LinesOf(plain);
  std::vector<std::string> values = testsupport::SplitCsvLine(lines[2]);
  values[column] = change(values[column]);
  lines[2] = Joined(values);
  return TextOf(lines);
}

const FileForm kForms[] = {
    {"blank lines between the rows",
     [](const std::string& plain, size_t) {
       std::string text;
       for (const std::string& line : LinesOf(plain)) text += line + "\n \t\r\n\n";
       return "\n" + text;
     },
     "", false},
    {"a byte-order mark", [](const std::string& plain, size_t) { return "\xEF\xBB\xBF" + plain; }, "", false},
    {"CR LF line ends", [](const std::string& plain, size_t) {
       std::string text;
       for (const std::string& line : LinesOf(plain)) text += line + "\r\n";
       return text;
     }, "", false},
    {"tabs around quoted values",
     [](const std::string& plain, size_t) {
       return EachValue(plain, [](const std::string& v) {
         return "\t" + (!v.empty() && v.front() == '"' ? v : "\"" + v + "\"") + "\t";
       });
     },
     "", false},
    {"blanks, tabs and quotes around names, keys and values",
     [](const std::string& plain, size_t) { return testsupport::Padded(plain); }, "", false},
    {"a NUL byte in a value",
     [](const std::string& plain, size_t column) {
       return OnLine3(plain, column, [](const std::string& v) { return v + std::string(1, '\0') + "5"; });
     },
     "the value holds a NUL byte, which ", false},
    {"a double quote that does not close",
     [](const std::string& plain, size_t column) {
       return OnLine3(plain, column, [](const std::string& v) { return "\"" + v; });
     },
     "a double quote opens in this value and does not close on its line.", true},
    {"a row that ends a value early",
     [](const std::string& plain, size_t column) {
       std::vector<std::string> lines = LinesOf(plain);
       std::vector<std::string> values = testsupport::SplitCsvLine(lines[2]);
       values.resize(column);
       lines[2] = Joined(values);
       return TextOf(lines);
     },
     "the line ends before this column's value", true},
};

// ------------------------------------------------------------------------------ the columns' places

// The database of the editor's tests with its columns in the order the header names them (each row's values
// taken by name), its lines ended by lineEnd.
std::string InColumnOrder(const std::vector<std::string>& header, const std::string& lineEnd = "\n") {
  const std::vector<std::string> names = {"Food ID", "Name", "Age Group", "Sex", "Size", "Gram Weight", "Energy", "Fat"};
  const std::vector<std::vector<std::string>> rows = {{"1", "\"Milk, whole\"", "0", "2", "0", "100", "60.00", "3.30"},
                                                      {"1", "\"Milk, whole\"", "0", "2", "1", "200", "120.00", "6.60"},
                                                      {"2", "\"Bread\"", "0", "2", "0", "30", "75.00", "1.00"},
                                                      {"2", "\"Bread\"", "0", "2", "1", "60", "150.00", "2.00"}};
  std::string text = Joined(header) + lineEnd;
  for (const std::vector<std::string>& row : rows) {
    std::vector<std::string> values;
    // A column of a name the database lacks (a column without a name) holds nothing.
    for (const std::string& name : header) {
      const auto at = std::find(names.begin(), names.end(), name);
      values.push_back(at == names.end() ? std::string() : row[static_cast<size_t>(at - names.begin())]);
    }
    text += Joined(values) + lineEnd;
  }
  return text;
}

// A database whose key columns a spreadsheet moved (or that is no foods database at all, or whose lines end
// with CR alone) is refused by every reader of the database alike, each naming the file and giving the reason
// the database editor's Open gives (the column out of place): the engine, the check before a run, the pick
// list, the dictionary dump and the Open itself. None of them reads a moved key column as a nutrient.
TEST_F(ReadingRule, AFileWithItsKeyColumnsOutOfPlaceIsRefusedByEveryReaderForOneReason) {
  testsupport::CopyExample(dir_.path(), {"example.qdd"});
  const std::string qdd = dir_.file("example.qdd");
  struct Case {
    const char* name;
    std::vector<std::string> header;
    const char* reason;
    const char* lineEnd = "\n";
  } const cases[] = {
      {"Energy moved to column 3", {"Food ID", "Name", "Energy", "Age Group", "Sex", "Size", "Gram Weight", "Fat"},
       "Its column \"Size\" is column 6, but the analysis reads Age Group, Sex and Size from columns 3 to 5 and a "
       "nutrient from every column after them."},
      {"Gram Weight moved to column 3", {"Food ID", "Name", "Gram Weight", "Age Group", "Sex", "Size", "Energy", "Fat"},
       "Its column \"Size\" is column 6, but the analysis reads Age Group, Sex and Size from columns 3 to 5 and a "
       "nutrient from every column after them."},
      {"Age Group moved to the end", {"Food ID", "Name", "Sex", "Size", "Gram Weight", "Energy", "Fat", "Age Group"},
       "Its column \"Age Group\" is column 8, but the analysis reads Age Group, Sex and Size from columns 3 to 5"},
      {"Food ID second", {"Name", "Food ID", "Age Group", "Sex", "Size", "Gram Weight", "Energy", "Fat"},
       "Its column \"Food ID\" is column 2, but the analysis reads the Food ID from column 1 (here \"Name\")."},
      {"no nutrient", {"Food ID", "Name", "Age Group", "Sex", "Size", "Gram Weight"},
       "Its only column besides Food ID, Name, Age Group, Sex and Size is the gram weight: it looks like a gram "
       "weight file."},
      {"Name removed", {"Food ID", "Age Group", "Sex", "Size", "Gram Weight", "Energy", "Fat"},
       "Its column \"Age Group\" is column 2, but the analysis reads Age Group, Sex and Size from columns 3 to 5"},
      {"Food ID again after the nutrients",
       {"Food ID", "Name", "Age Group", "Sex", "Size", "Gram Weight", "Energy", "Fat", "Food ID"},
       "Its column \"Food ID\" is column 1 and again column 9: a column's name is its own, and the analysis would "
       "read column 9 as a nutrient named \"Food ID\"."},
      {"Size again", {"Food ID", "Name", "Age Group", "Sex", "Size", "Gram Weight", "Energy", "Size", "Fat"},
       "Its column \"Size\" is column 5 and again column 8"},
      {"a comma after the last name",
       {"Food ID", "Name", "Age Group", "Sex", "Size", "Gram Weight", "Energy", "Fat", ""},
       "Its column 9 has no name (a comma at the end of the line of column names, or two side by side, leaves a "
       "column without one)"},
      {"lines ended by CR alone", {"Food ID", "Name", "Age Group", "Sex", "Size", "Gram Weight", "Energy", "Fat"},
       "Line 1 ends with a carriage return that no line feed follows: the file's lines end with CR alone", "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("foods.csv", InColumnOrder(c.header, c.lineEnd));
    services_.messages.clear();
    const Reading open = Open(path);
    const std::string openBox = services_.messages.empty() ? open.refusal : services_.messages.back().text;
    Reading dump;
    const ZdRaised raised = RaisedBy([&] {
      TDumpDictionary(dir_.file("study.detail.txt").c_str(), data_.c_str(), qdd.c_str(), path.c_str()).LoadFile();
    });
    if (raised.raised) dump.refusal = raised.message;
    const std::vector<std::pair<const char*, std::string>> refusals = {
        {"engine", Engine(path, true).refusal}, {"check", Check(path).refusal}, {"pick list", PickList(path).refusal},
        {"dump", dump.refusal},                 {"open", openBox}};
    for (const auto& [reader, refusal] : refusals) {
      SCOPED_TRACE(reader);
      EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
      EXPECT_NE(refusal.find(path), std::string::npos) << refusal;
    }
  }
  // The same columns in their places are a foods database to every one of them.
  const std::string path =
      Write("foods.csv", InColumnOrder({"Food ID", "Name", "Sex", "Size", "Age Group", "Energy", "Gram Weight", "Fat"}));
  EXPECT_EQ(Engine(path, true).refusal, "");
  EXPECT_EQ(Check(path).refusal, "");
  EXPECT_EQ(PickList(path).refusal, "");
  EXPECT_EQ(Open(path).refusal, "");
}

class OneFileEveryReader : public ReadingRule {
protected:
  // A database of two foods, a gram weight file that adds a third, and a nutrient file for the first two.
  static constexpr const char* kFoods =
      "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Fat\n"
      "1,\"Milk, whole\",0,2,0,100,60.00,3.30\n"
      "1,\"Milk, whole\",0,2,1,200,120.00,6.60\n"
      "2,\"Bread\",0,2,0,30,75.00,1.00\n"
      "2,\"Bread\",0,2,1,60,150.00,2.00\n";
  static constexpr const char* kGrams =
      "Food ID,Name,Sex,Age Group,Size,Gram Weight\n"
      "3,\"Egg, boiled\",2,0,0,50\n"
      "3,\"Egg, boiled\",2,0,1,100\n";
  static constexpr const char* kNutrients =
      "Food ID,Energy,Fat\n"
      "1,70,3.5\n"
      "2,250,1.5\n";
  static constexpr const char* kNewFoodNutrients = "Food ID,Energy,Fat\n3,150,10\n";

  // What the engine read: every nutrient's name and every value, or its refusal.
  Reading EngineReads(const std::string& path) const {
    Reading reading;
    const ZdRaised raised = RaisedBy([&] {
      const TORVDatabase database(path.c_str(), "", nullptr);
      ZdString name;
      for (int16_t n = 0; n < database.GetNumNutrients(); ++n)
        reading.read += std::string(database.GetNutrientName(n, name)) + ";";
      for (int16_t f = 1; f <= database.GetNumFoods(); ++f)
        for (int16_t z = 0; z < database.GetNumSizes(); ++z)
          for (int16_t n = 0; n < database.GetNumNutrients(); ++n)
            reading.read += " " + std::to_string(database.GetNutrient(f, 0, 2, z, n));
    });
    if (raised.raised) reading.refusal = raised.message;
    return reading;
  }
  // What the pick list read: its lines and the database's dimensions.
  Reading PickListReads(const std::string& path) const {
    ZdString list, structure;
    TDatabaseCounts counts;
    Reading reading;
    const ZdRaised raised = RaisedBy([&] {
      MakePickList(path.c_str(), list, structure, counts, nullptr);
      reading.read = Read(list.GetCString()) + std::to_string(counts.ageGroups) + std::to_string(counts.sexGroups) +
                     std::to_string(counts.servingSizes) + std::to_string(counts.firstSexCode);
    });
    if (raised.raised) reading.refusal = raised.message;
    DeleteTemporaryFile(list);
    DeleteTemporaryFile(structure);
    return reading;
  }
  // What the database editor's Open listed: its foods and nutrients.
  Reading OpenReads(const std::string& path) const {
    dbDatabaseLists lists;
    Reading reading;
    const ZdRaised raised = RaisedBy([&] {
      if (!dbLoadLists(path.c_str(), path.c_str(), lists, nullptr)) reading.refusal = "no foods database";
      for (const dbFoodRow& food : lists.foods) reading.read += food.foodID + " " + food.name + ";";
      for (const dbNutrientRow& nutrient : lists.nutrients) reading.read += nutrient.sequence + " " + nutrient.name + ";";
    });
    if (raised.raised) reading.refusal = raised.message;
    return reading;
  }
  // A merge through its dialog's OK, on a copy of the database: the database it wrote as the engine and the
  // editor's Open read it (and its bytes, when bytes is given), or the box that stopped it.
  Reading MergeReads(const std::string& database, const std::string& gram, const std::string& nutrients,
                     std::string* bytes = nullptr) {
    services_.messages.clear();
    const std::string copy = Write("working.csv", Read(database));
    const dbMergeResult result = gram.empty() ? dbNutrientOK(copy.c_str(), nutrients.c_str())
                                              : dbDefineFoodOK(copy.c_str(), gram.c_str(), nutrients.c_str());
    Reading reading;
    if (!result.changed) {
      reading.refusal = services_.messages.empty() ? "no box" : services_.messages.back().text;
      EXPECT_EQ(Read(copy), Read(database)) << "a refused merge left the database changed";
      return reading;
    }
    if (!services_.messages.empty()) reading.refusal = "a box, though it merged: " + services_.messages.back().text;
    const Reading engine = EngineReads(copy);
    const Reading open = OpenReads(copy);
    reading.refusal += engine.refusal + open.refusal;
    reading.read = engine.read + " | " + open.read;
    if (bytes) *bytes = Read(copy);
    return reading;
  }
};

// The same file in every form is read alike by every reader of the suite (the same names and values), or
// refused by every one of them at the same line and column of the same file: the foods database by the
// engine's loader, the check before a run, the pick list, the database editor's Open and both its merges,
// and the merges' own input files, the gram weight file and the nutrient file, by the merge that reads them.
TEST_F(OneFileEveryReader, EveryReaderReadsAFileAlikeOrRefusesItAlike) {
  const std::string plainFoods = Write("plain-foods.csv", kFoods);
  const std::string plainGrams = Write("plain-grams.csv", kGrams);
  const std::string plainNutrients = Write("plain-nutrients.csv", kNutrients);
  const std::string newFoodNutrients = Write("new-food.csv", kNewFoodNutrients);
  const Reading plainEngine = EngineReads(plainFoods);
  const Reading plainPickList = PickListReads(plainFoods);
  const Reading plainOpen = OpenReads(plainFoods);
  std::string plainFoodMerge, plainNutrientMerge;
  const Reading plainFoodMerged = MergeReads(plainFoods, plainGrams, newFoodNutrients, &plainFoodMerge);
  const Reading plainNutrientMerged = MergeReads(plainFoods, "", plainNutrients, &plainNutrientMerge);
  for (const Reading* plain : {&plainEngine, &plainPickList, &plainOpen, &plainFoodMerged, &plainNutrientMerged})
    ASSERT_EQ(plain->refusal, "");
  ExpectTheAnalysisLoads(plainFoods);

  for (const FileForm& form : kForms) {
    SCOPED_TRACE(form.name);
    // The foods database in this form (its change in Energy), read by all six.
    {
      SCOPED_TRACE("the foods database");
      const std::string foods = Write("foods.csv", form.make(kFoods, 6));
      const std::vector<std::pair<const char*, Reading>> readings = {
          {"engine", EngineReads(foods)},
          {"check", Check(foods)},
          {"pick list", PickListReads(foods)},
          {"open", OpenReads(foods)},
          {"food merge", MergeReads(foods, plainGrams, newFoodNutrients)},
          {"nutrient merge", MergeReads(foods, "", plainNutrients)},
      };
      const std::vector<std::string> expected = {plainEngine.read, "", plainPickList.read, plainOpen.read,
                                                 plainFoodMerged.read, plainNutrientMerged.read};
      const std::string file = "\nFile:  " + foods;
      // The analysis words a broken row as it always has, by its line, column and file; the database editor
      // leads with the line and column, in Open and in both merges alike.
      const std::string analysisRefusal =
          form.wholeLine ? "Incorrect format of database file: Check that all food names in database have "
                           "quotation marks.\nLine:  3\nColumn:  \"Energy\"" + file
                         : "Line 3, column \"Energy\": " + std::string(form.refused) + "a foods database can not hold." + file;
      const std::string editorRefusal = "Line 3, column \"Energy\": " + std::string(form.refused);
      // The merges read the copy they merge into (in the editor, its working copy of the database).
      const std::string mergedFile = "\nFile:  " + dir_.file("working.csv");
      for (size_t i = 0; i < readings.size(); ++i) {
        SCOPED_TRACE(readings[i].first);
        const std::string& refusal = readings[i].second.refusal;
        if (*form.refused == '\0') {
          EXPECT_EQ(refusal, "");
          EXPECT_EQ(readings[i].second.read, expected[i]);
        } else if (i < 3) {
          // The pick list says first that it could not load the database.
          EXPECT_EQ(refusal.substr(refusal.size() - std::min(refusal.size(), analysisRefusal.size())), analysisRefusal);
        } else if (i == 3) {
          EXPECT_EQ(refusal.rfind(editorRefusal, 0), 0u) << refusal;
          EXPECT_EQ(refusal.find(file), refusal.find('\n')) << refusal;
        } else {
          EXPECT_EQ(refusal.rfind(editorRefusal, 0), 0u) << refusal;
          EXPECT_EQ(refusal.find(mergedFile + "\nEdit failed."), refusal.find('\n')) << refusal;
        }
      }
    }
    // The gram weight file in this form (its change in Gram Weight), read by the food merge: the same
    // database as from the plain file, byte for byte, or the box that names its line and column.
    {
      SCOPED_TRACE("the gram weight file");
      const std::string grams = Write("grams.csv", form.make(kGrams, 5));
      std::string merged;
      const Reading reading = MergeReads(plainFoods, grams, newFoodNutrients, &merged);
      if (*form.refused == '\0') {
        EXPECT_EQ(reading.refusal, "");
        EXPECT_EQ(merged, plainFoodMerge);
      } else {
        EXPECT_EQ(reading.refusal.rfind("Line 3, column \"Gram Weight\": " + std::string(form.refused), 0), 0u)
            << reading.refusal;
        EXPECT_NE(reading.refusal.find("\n" + grams + "\n\nis not a valid Gram Weight file."), std::string::npos)
            << reading.refusal;
      }
    }
    // The nutrient file in this form (its change in Energy), read by the nutrient merge.
    {
      SCOPED_TRACE("the nutrient file");
      const std::string nutrients = Write("nutrients.csv", form.make(kNutrients, 1));
      std::string merged;
      const Reading reading = MergeReads(plainFoods, "", nutrients, &merged);
      if (*form.refused == '\0') {
        EXPECT_EQ(reading.refusal, "");
        EXPECT_EQ(merged, plainNutrientMerge);
      } else {
        EXPECT_EQ(reading.refusal.rfind("Line 3, column \"Energy\": " + std::string(form.refused), 0), 0u)
            << reading.refusal;
        EXPECT_NE(reading.refusal.find("\n" + nutrients + "\n\nis not a valid Nutrient Text file."), std::string::npos)
            << reading.refusal;
      }
    }
  }
}

}  // namespace
