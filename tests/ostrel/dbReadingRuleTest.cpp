// One reading of the foods database across its readers: the analysis engine's loader, the analysis
// program's check before a run, the dictionary editor's pick list, the database editor's Open and its merge.
// A number with blanks, tabs or quotes around it reads as the number in every one of them; a value that is
// still no number is refused by every one of them, each refusal naming the file, the line and the column.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "OstrelTestSupport.h"
#include "PaddedDatabase.h"
#include "dbMainModel.h"
#include "dbUtil.h"
#include "opPickList.h"
#include "orvDatabase.h"
#include "orvUtil.h"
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

}  // namespace
