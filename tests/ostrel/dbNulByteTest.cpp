// A NUL byte inside a CSV value, as every reader of a CSV file in the suite meets it: the library's CSV
// file, the analysis's foods database load, the database editor's open of a database and its merges of a
// nutrient file, a gram weight file and the database they go into. Each refuses the file, naming the line and
// the column, where the value used to end at the NUL (Energy 1<NUL>2 read as 1) and the rest of the line
// could be dropped; nothing is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CSVFile.h"
#include "OstrelTestSupport.h"
#include "ZdRaised.h"
#include "dbChecks.h"
#include "dbMainModel.h"
#include "dbUtil.h"
#include "dbWorkingCopy.h"

namespace {

using namespace std::string_literals;
using ostreltest::kDatabase;
using ostreltest::kGramHeader;

// kDatabase with Energy 1<NUL>2 on its third line (food 1, size 1).
std::string DatabaseWithNul() {
  std::string text = kDatabase;
  const std::string value = "120.00";
  text.replace(text.find(value), value.size(), "1\0" "2"s);
  return text;
}

class dbNulByteTest : public ostreltest::OstrelTest {
protected:
  // The texts of the boxes shown while body runs.
  template <class F>
  std::vector<std::string> BoxesOf(F&& body) {
    services_.messages.clear();
    body();
    return Shown();
  }
};

TEST_F(dbNulByteTest, EveryCSVReaderRefusesANulByteNamingItsLineAndColumn) {
  const std::string database = Write("foods.csv", DatabaseWithNul());
  const std::string libraryRefusal =
      "Line 3 of \"" + database + "\": Column 7 (\"Energy\") holds a NUL byte";

  // The library's CSV file, as every program opens the foods database.
  {
    CSVFile file(',', '"', nullptr, nullptr);
    EXPECT_EQ(ErrorOf([&] { file.GuessOpen(database.c_str(), ZDIO_OPEN_READ, true); }), libraryRefusal);
  }
  // The analysis's load of the database, by the foods database's own reading rule.
  const std::string databaseRefusal =
      "Line 3, column \"Energy\": the value holds a NUL byte, which a foods database can not hold.\nFile:  " + database;
  EXPECT_EQ(ostreltest::AnalysisRefusal(database, dir_), "refused: " + databaseRefusal);
  // The database editor's open reads the database by the same rule and says the same.
  {
    dbWorkingCopy copy;
    dbMRUList mru;
    dbDatabaseLists lists;
    const ZdRaised raised = RaisedBy([&] { dbOpenDatabase(copy, mru, database.c_str(), lists, nullptr); });
    EXPECT_TRUE(raised.raised);
    EXPECT_EQ(raised.message, databaseRefusal);
    EXPECT_FALSE(copy.IsOpen());
    EXPECT_TRUE(mru.MenuCaptions().empty());
  }

  // The merges: the file check of the dialog, the merge's reading pass and the merge itself.
  const auto Nul = [](int line, const std::string& column, const std::string& file) {
    return "Line " + std::to_string(line) + ", column \"" + column + "\": the value holds a NUL byte, which " + file +
           " can not hold.";
  };
  const std::string foods = Write("foods.csv", kDatabase);
  const std::string grams = dir_.file("grams.csv");
  const std::string nutrients = dir_.file("nutrients.csv");
  const struct {
    const char* name;
    std::string file;  // the one written with a NUL
    std::string contents;
    std::string problem;
  } cases[] = {
      {"a nutrient value", nutrients, "Food ID,Energy,Fat\n1,1\0" "2,3\n2,4,5\n"s, Nul(2, "Energy", "a nutrient file")},
      {"a gram weight", grams, std::string(kGramHeader) + "3,Egg,2,0,0,5\0" "0\n3,Egg,2,0,1,100\n"s,
       Nul(2, "Gram Weight", "a gram weight file")},
      {"a quoted name after a quoted comma", grams,
       std::string(kGramHeader) + "3,Egg,2,0,0,50\n3,\"Egg, \0boiled\",2,0,1,100\n"s, Nul(3, "Name", "a gram weight file")},
      {"the database merged into", foods, DatabaseWithNul(), Nul(3, "Energy", "a foods database")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("foods.csv", kDatabase);
    Write("grams.csv", std::string(kGramHeader) + "3,Egg,2,0,0,50\n3,Egg,2,0,1,100\n");
    Write("nutrients.csv", "Food ID,Energy\n1,5\n");
    testsupport::WriteFile(c.file, c.contents);
    const std::string before = Read(foods);
    const bool gramFile = c.file == grams;
    if (c.file != foods) {
      const std::vector<std::string> boxes =
          BoxesOf([&] { EXPECT_FALSE(gramFile ? bIsGramFile(c.file.c_str()) : bIsNutrientFile(c.file.c_str())); });
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].rfind("Error:  Invalid File|" + c.problem + "\n" + c.file + "\n", 0), 0u) << boxes[0];
    }
    const std::string refused = "Error:  Invalid File|" + c.problem + "\nFile:  " + c.file + "\nEdit failed.";
    TORVOstrel merge(foods.c_str(), gramFile ? "" : nutrients.c_str(), gramFile ? grams.c_str() : nullptr);
    std::vector<dbZeroedFood> zeroed;
    EXPECT_EQ(BoxesOf([&] { EXPECT_FALSE(merge.CheckMerge(gramFile, zeroed)); }), std::vector<std::string>{refused});
    EXPECT_EQ(BoxesOf([&] { EXPECT_FALSE(gramFile ? merge.AddFoods() : merge.AddNutrients()); }),
              std::vector<std::string>{refused});
    EXPECT_EQ(Read(foods), before);
  }
}

}  // namespace
