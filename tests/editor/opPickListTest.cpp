// The food pick list: its fixed-width lines and structure file, the database dimensions counted from the
// rows of Food ID 1, the load's one error message, and the lookup of a food's line by its Food ID.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SectionDiff.h"
#include "TestSupport.h"
#include "ZdIO.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "opPickList.h"
#include "orvUtil.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

const char kHeader[] = "Food ID,Name,Age Group,Sex,Size,Energy\n";

// Rows of one food for every age group, sex and size given, in that nesting.
std::string Rows(int id, const std::string& name, std::vector<int> ages, std::vector<int> sexes,
                 std::vector<int> sizes) {
  std::string rows;
  for (int age : ages)
    for (int sex : sexes)
      for (int size : sizes)
        rows += std::to_string(id) + ",\"" + name + "\"," + std::to_string(age) + "," + std::to_string(sex) + "," +
                std::to_string(size) + ",1\n";
  return rows;
}

std::string Padded(const std::string& text) { return text + std::string(54 - text.size(), ' ') + "\r\n"; }

class PickList : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }
  void TearDown() override {
    DeleteTemporaryFile(list_);
    DeleteTemporaryFile(structure_);
  }

  // Builds the pick list of a CSV file of the given text; the steps reported are kept.
  void Build(const std::string& csv) {
    const std::string path = dir_.file("foods.csv");
    WriteFile(path, csv);
    steps_.clear();
    MakePickList(path.c_str(), list_, structure_, counts_,
                 [this](int32_t done, int32_t records) { steps_.push_back({done, records}); });
  }

  testsupport::TempDir dir_;
  ZdString list_;
  ZdString structure_;
  TDatabaseCounts counts_;
  std::vector<std::pair<int32_t, int32_t>> steps_;
};

TEST_F(PickList, LinesOfFixedWidthInTheOrderOfTheDatabase) {
  const std::string longName(60 - 4, 'n');  // "004 " + 56 bytes: a line of 60
  Build(std::string(kHeader) + Rows(1, "Whole milk", {0, 1}, {0, 1}, {0, 1, 2}) + Rows(3, "Cheese", {0}, {0}, {0}) +
        Rows(2, "Yogurt, plain", {0}, {0}, {0}) + Rows(4, longName, {0}, {0}, {0}) +
        Rows(1234, "Stew", {0}, {0}, {0}));

  EXPECT_EQ(Padded("000 No nutrient value") + Padded("001 Whole milk") + Padded("003 Cheese") +
                Padded("002 Yogurt, plain") + Padded("004 " + std::string(47, 'n') + "...") + Padded("1234 Stew"),
            ReadFile(list_.GetCString()));
  EXPECT_EQ(2, counts_.ageGroups);
  EXPECT_EQ(2, counts_.sexGroups);
  EXPECT_EQ(3, counts_.servingSizes);
  EXPECT_EQ(0, counts_.firstSexCode);
  // One step before the first record, then one per record.
  ASSERT_EQ(17u, steps_.size());
  EXPECT_EQ(std::make_pair(0, 16), steps_.front());
  EXPECT_EQ(std::make_pair(16, 16), steps_.back());

  ZdIniFile structure(structure_, true, false, ZDIO_OPEN_READ);
  EXPECT_EQ((std::vector<std::string>{"Title=Food Info", "NumberOfFields=1", "RecordLength=54", "StartingCol=1"}),
            SectionLines(structure, "FileInfo"));
  EXPECT_EQ((std::vector<std::string>{"FieldName=Food Id/Name", "Type=A", "Length=54", "ByteOffset=1"}),
            SectionLines(structure, "Field1"));
  EXPECT_EQ(2, structure.GetNumSections());
}

TEST_F(PickList, ADatabaseSavedWithAByteOrderMarkIsListedAsWithout) {
  // Spreadsheets save "CSV UTF-8" with a byte-order mark in front; the analysis and the database editor
  // read such a database, and so must the dictionary editor.
  const std::string rows = Rows(1, "Whole milk", {0}, {0}, {0}) + Rows(2, "Cheese", {0}, {0}, {0});
  Build(std::string(kHeader) + rows);
  const std::string plain = ReadFile(list_.GetCString());
  Build("\xEF\xBB\xBF" + std::string(kHeader) + rows);
  EXPECT_EQ(plain, ReadFile(list_.GetCString()));
  EXPECT_EQ(Padded("000 No nutrient value") + Padded("001 Whole milk") + Padded("002 Cheese"), plain);
}

TEST_F(PickList, NamesAreListedWithoutTheBlanksAroundThemInQuotes) {
  // A name written in quotes with blanks around it (the database editor keeps a gram-weight file's name as
  // it stands) is listed as the analysis and the database editor show it.
  Build(std::string(kHeader) + Rows(1, "  Whole milk ", {0}, {0}, {0}) + Rows(2, "Cheese", {0}, {0}, {0}));
  EXPECT_EQ(Padded("000 No nutrient value") + Padded("001 Whole milk") + Padded("002 Cheese"),
            ReadFile(list_.GetCString()));
}

TEST_F(PickList, ALongNameIsCutWithoutSplittingACharacter) {
  ZdString line;
  // "001 " + 46 ASCII bytes + "é" (bytes 50 and 51) puts the cut at byte 51, inside the "é": the line keeps 50
  // bytes, "..." and one blank.
  MakePickListLine(line, 1, (std::string(46, 'a') + "\xC3\xA9" + "tail that is cut").c_str());
  EXPECT_EQ("001 " + std::string(46, 'a') + "... ", std::string(line.GetCString()));
  MakePickListLine(line, 1, (std::string(45, 'a') + "\xC3\xA9" + "tail that is cut").c_str());
  EXPECT_EQ("001 " + std::string(45, 'a') + "\xC3\xA9" + "...", std::string(line.GetCString()));
  MakePickListLine(line, 7, "Two\r\nlines");
  EXPECT_EQ("007 Two  lines" + std::string(40, ' '), std::string(line.GetCString()));
}

TEST_F(PickList, NextLoadReplacesTheTemporaryFiles) {
  Build(std::string(kHeader) + Rows(1, "Milk", {0}, {1}, {0}));
  const std::string firstList = list_.GetCString();
  const std::string firstStructure = structure_.GetCString();
  Build(std::string(kHeader) + Rows(1, "Milk", {0}, {1}, {0}));
  EXPECT_FALSE(ZdIO::Exists(firstList.c_str()));
  EXPECT_FALSE(ZdIO::Exists(firstStructure.c_str()));
  EXPECT_TRUE(ZdIO::Exists(list_));
  EXPECT_NE(firstList, list_.GetCString());
}

TEST_F(PickList, DimensionsFromTheRowsOfFoodOne) {
  struct Case {
    const char* label;
    std::vector<int> ages, sexes, sizes;
    TDatabaseCounts counts;
  } const cases[] = {
      {"one sex, code 0", {0, 1, 2}, {0}, {0, 1}, {3, 1, 2, 0}},
      {"two sexes", {0}, {0, 1}, {0, 1, 2}, {1, 2, 3, 0}},
      {"three sexes", {0, 1}, {0, 1, 2}, {0}, {2, 3, 1, 0}},
      {"only code 2", {0}, {2}, {0}, {1, 1, 1, 2}},
  };
  for (const Case& c : cases) {
    Build(std::string(kHeader) + Rows(1, "Milk", c.ages, c.sexes, c.sizes) + Rows(2, "Tea", {0, 1, 2, 3}, {0}, {0}));
    EXPECT_EQ(c.counts.ageGroups, counts_.ageGroups) << c.label;
    EXPECT_EQ(c.counts.sexGroups, counts_.sexGroups) << c.label;
    EXPECT_EQ(c.counts.servingSizes, counts_.servingSizes) << c.label;
    EXPECT_EQ(c.counts.firstSexCode, counts_.firstSexCode) << c.label;
  }
}

TEST(SetDBFormatTest, CodesOutOfOrderAreRefused) {
  const std::string sexOrder =
      "Error in CSV file.  Check sort order.  Codes for sex must go from 0 to n-1, where n = number of gender groups.";
  const std::string ageOrder = "Error in CSV file.  Check sort order.  Age group codes must go from 0 to n-1, where "
                               "n = number of age groups.";
  const std::string sizeOrder = "Error in CSV file.  Check sort order.  Size codes must go from 0 to n-1, where n = "
                                "number of serving sizes.";
  const std::string badSex = "Error in foods database (CSV file).  Invalid code for sex (0, 1, 2 are valid).";
  struct Row {
    int16_t age, sex, size;
  };
  struct Case {
    const char* label;
    std::vector<Row> rows;
    size_t failingRow;  // rows.size() when none fails
    std::string message;
  } const cases[] = {
      {"sexes 1 then 2", {{0, 1, 0}, {0, 2, 0}}, 1, sexOrder},
      {"sexes 0 then 2", {{0, 0, 0}, {0, 2, 0}}, 1, sexOrder},
      {"age groups 0 then 2", {{0, 0, 0}, {2, 0, 0}}, 1, ageOrder},
      {"sizes 0 then 2", {{0, 0, 0}, {0, 0, 2}}, 1, sizeOrder},
      {"sex 3", {{0, 3, 0}}, 0, badSex},
      {"repeated codes", {{0, 0, 0}, {0, 0, 0}, {1, 0, 1}, {0, 0, 1}}, 4, ""},
  };
  for (const Case& c : cases) {
    TDatabaseCounts counts;
    size_t failed = c.rows.size();
    std::string message;
    for (size_t i = 0; i < c.rows.size() && failed == c.rows.size(); ++i) {
      const ZdRaised raised = RaisedBy([&] { SetDBFormat(counts, c.rows[i].age, c.rows[i].sex, c.rows[i].size); });
      if (raised.raised) {
        failed = i;
        message = raised.message;
      }
    }
    EXPECT_EQ(c.failingRow, failed) << c.label;
    EXPECT_EQ(c.message, message) << c.label;
  }
}

TEST_F(PickList, LoadErrorsNameTheRowAndTheCause) {
  struct Case {
    const char* label;
    std::string csv;
    std::string message;
    bool whole;  // the whole message, or how it begins
  } const cases[] = {
      {"sexes 1 then 2 at record 3",
       std::string(kHeader) + "1,Milk,0,1,0,1\n1,Milk,0,1,1,1\n1,Milk,0,2,0,1\n",
       "Error loading Foods Database.\n\n  First error was encountered for Food ID = 1\n  Record Number = 3\n\n"
       "  Error in CSV file.  Check sort order.  Codes for sex must go from 0 to n-1, where n = number of gender "
       "groups.",
       true},
      {"a Food ID that is no number",
       std::string(kHeader) + "1,Milk,0,0,0,1\n2,Tea,0,0,0,1\nx7,Bad,0,0,0,1\n",
       "Error loading Foods Database.\n\n  First error was encountered for Food ID = x7\n  Record Number = 3\n\n  ",
       false},
      // The columns are judged before the first record, by the rule of every reader of the database.
      {"no Name column", "Food ID,Label,Age Group,Sex,Size,Energy\n1,Milk,0,0,0,1\n",
       "Error loading Foods Database.\n\n  File is not a valid Quenda Food Database.\nIt has no column \"Name\".\n",
       false},
      {"no Food ID column", "ID,Name,Age Group,Sex,Size,Energy\n1,Milk,0,0,0,1\n",
       "Error loading Foods Database.\n\n  File is not a valid Quenda Food Database.\nIt has no column \"Food ID\".\n",
       false},
      {"no Sex column", "Food ID,Name,Age Group,Gender,Size,Energy\n1,Milk,0,0,0,1\n",
       "Error loading Foods Database.\n\n  File is not a valid Quenda Food Database.\nIt has no column \"Sex\".\n",
       false},
  };
  for (const Case& c : cases) {
    const auto raised = CaughtBy<orvINIException>([&] { Build(c.csv); });
    ASSERT_TRUE(raised.has_value()) << c.label;
    const std::string message = raised->GetErrorMessage();
    EXPECT_EQ(c.message, c.whole ? message : message.substr(0, c.message.size())) << c.label;
    if (!c.whole) {
      EXPECT_GT(message.size(), c.message.size()) << c.label << ": the cause follows";
    }
    EXPECT_STREQ("Error Loading Database", raised->GetExtraText()) << c.label;
  }
  // The cause of an error before the first record is its own message.
  const auto missing = CaughtBy<orvINIException>([&] { MakePickList(dir_.file("none.csv").c_str(), list_, structure_,
                                                                     counts_, nullptr); });
  ASSERT_TRUE(missing.has_value());
  EXPECT_GT(std::string(missing->GetErrorMessage()).size(), std::string("Error loading Foods Database.\n\n  ").size());
}

TEST_F(PickList, FoodNamesByFoodId) {
  Build(std::string(kHeader) + Rows(1, "Milk", {0}, {0}, {0}) + Rows(2, "Tea", {0}, {0}, {0}) +
        Rows(5, "Bread", {0}, {0}, {0}) + Rows(3, "Rice", {0}, {0}, {0}));
  struct Case {
    int32_t id;
    const char* name;  // null: "Invalid Food ID"
  } const cases[] = {
      {0, "000 No nutrient value"}, {1, "001 Milk"}, {2, "002 Tea"}, {3, "003 Rice"},
      {5, "005 Bread"},             {4, nullptr},    {9, nullptr},  {-1, nullptr},
  };
  // Each name asked of the list by itself, and all of them, twice over, of one list held open.
  opPickListReader held(list_);
  for (int round = 0; round < 3; ++round)
    for (const Case& c : cases) {
      ZdString name;
      const ZdRaised raised =
          RaisedBy([&] { round == 0 ? GetFoodName(name, list_, c.id) : held.GetFoodName(name, c.id); });
      if (c.name) {
        EXPECT_STREQ(c.name, name.GetCString()) << c.id << " round " << round;
      } else {
        EXPECT_EQ("Invalid Food ID", raised.message) << c.id << " round " << round;
      }
    }
}

}  // namespace
