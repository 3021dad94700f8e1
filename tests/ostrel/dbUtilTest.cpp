#include "dbUtil.h"
#include "dbChecks.h"
#include "dbMainModel.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "OstrelTestSupport.h"
#include "ZdIO.h"
#include "ZdRaised.h"
#include "orvDatabase.h"
#include "orvDbFile.h"

namespace {

using ostreltest::kDatabase;
using ostreltest::kGramHeader;

class dbMergeTest : public ostreltest::OstrelTest {
protected:
  void SetUp() override {
    OstrelTest::SetUp();
    database_ = Write("foods.csv", kDatabase);
  }

  // The define-food merge of a gram file and, when given, a nutrient file. Every database a merge writes
  // loads in the analysis, unless the database it started from did not (a few cases of the merge's own
  // rules start from a database with gaps between its foods, which the analysis refuses).
  bool AddFoods(const std::string& gram, const std::string& nutrients = "") {
    const std::string gramPath = Write("grams.csv", gram);
    const std::string nutrientPath = nutrients.empty() ? "" : Write("nutrients.csv", nutrients);
    TORVOstrel merge(database_.c_str(), nutrientPath.c_str(), gramPath.c_str());
    output_ = merge.GetOutputName();
    EXPECT_TRUE(std::filesystem::exists(output_));
    const bool loadedBefore = TheAnalysisLoads(database_);
    const bool merged = merge.AddFoods();
    if (merged && loadedBefore) ExpectTheAnalysisLoadsIt();
    return merged;
  }
  bool AddNutrients(const std::string& nutrients) {
    const std::string nutrientPath = Write("nutrients.csv", nutrients);
    TORVOstrel merge(database_.c_str(), nutrientPath.c_str(), nullptr);
    output_ = merge.GetOutputName();
    const bool loadedBefore = TheAnalysisLoads(database_);
    const bool merged = merge.AddNutrients();
    if (merged && loadedBefore) ExpectTheAnalysisLoadsIt();
    return merged;
  }
  void ExpectTheAnalysisLoadsIt() const { ExpectTheAnalysisLoads(database_); }
  // The reading pass before a merge: true when nothing stops it, zeroed filled.
  bool Check(bool withFoods, const std::string& gram, const std::string& nutrients,
             std::vector<dbZeroedFood>& zeroed) {
    const std::string gramPath = gram.empty() ? "" : Write("grams.csv", gram);
    const std::string nutrientPath = nutrients.empty() ? "" : Write("nutrients.csv", nutrients);
    TORVOstrel merge(database_.c_str(), nutrientPath.c_str(), gramPath.c_str());
    return merge.CheckMerge(withFoods, zeroed);
  }
  std::string Database() const { return Read(database_); }

  std::string database_;
  std::string output_;
};

// ---------------------------------------------------------------------------------------------------
// Golden merges: every byte computed by hand.

TEST_F(dbMergeTest, NewFoodsFollowTheDatabaseWithZerosInEveryNutrientColumn) {
  ASSERT_TRUE(AddFoods(std::string(kGramHeader) + "3,Apple,2,0,0,150\n3,Apple,2,0,1,300\n"));
  EXPECT_EQ(std::string(kDatabase) +
                "3,\"Apple\",0,2,0,150,0.00,0.00\n"
                "3,\"Apple\",0,2,1,300,0.00,0.00\n",
            Database());
  EXPECT_TRUE(services_.messages.empty());
  // The merge output holds the user's data: it goes with the merge.
  EXPECT_FALSE(std::filesystem::exists(output_));
}

TEST_F(dbMergeTest, NewFoodsWithANutrientFileGetValuesPerServingAndItsNewColumn) {
  ASSERT_TRUE(AddFoods(std::string(kGramHeader) + "3,\"Apple, raw\",2,0,0,150\n3,\"Apple, raw\",2,0,1,300\n",
                       "Food ID,Energy,Fat,Fibre\n3,52,0.2,2.4\n"));
  EXPECT_EQ("Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Fat,Fibre\n"
            "1,\"Milk, whole\",0,2,0,100,60.00,3.30,0.00\n"
            "1,\"Milk, whole\",0,2,1,200,120.00,6.60,0.00\n"
            "2,\"Bread\",0,2,0,30,75.00,1.00,0.00\n"
            "2,\"Bread\",0,2,1,60,150.00,2.00,0.00\n"
            "3,\"Apple, raw\",0,2,0,150,78.00,0.30,3.60\n"
            "3,\"Apple, raw\",0,2,1,300,156.00,0.60,7.20\n",
            Database());
  EXPECT_TRUE(services_.messages.empty());
  EXPECT_FALSE(std::filesystem::exists(output_));
}

TEST_F(dbMergeTest, LinesKeepTheDatabasesLineEndAndEmptyLinesAreLeftOut) {
  // Empty lines within the first 50 lines stop the CSV reader's guess of the columns; after them they
  // once ended the reading of each file, losing the rows that followed while the merge counted as done.
  // The database's CR LF line ends stay, on the new rows too (every merge once turned them into LF); the
  // input files' line ends are theirs.
  std::string foods = "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy\r\n";
  std::string expected = "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy\r\n";
  for (int id = 1; id <= 30; ++id) {
    for (int size = 0; size < 2; ++size) {
      const std::string row = std::to_string(id) + ",\"F\",0,2," + std::to_string(size) + ",100,1.00";
      foods += row + "\r\n" + (id == 28 && size == 0 ? "\r\n" : "");
      expected += row + "\r\n";
    }
  }
  database_ = Write("crlf.csv", foods + "\r\n");
  std::string grams = kGramHeader;
  for (int id = 31; id <= 56; ++id) {
    for (int size = 0; size < 2; ++size) {
      grams += std::to_string(id) + ",\"N\",2,0," + std::to_string(size) + ",50\n" + (id == 55 ? "\n" : "");
      expected += std::to_string(id) + ",\"N\",0,2," + std::to_string(size) + ",50," +
                  (id == 31 || id == 56 ? "2.00" : "0.00") + "\r\n";
    }
  }
  ASSERT_TRUE(AddFoods(grams + "\n", "Food ID,Energy\n\n31,4\n\n56,4\n\n"));
  EXPECT_EQ(expected, Database());
  EXPECT_TRUE(services_.messages.empty());
}

TEST_F(dbMergeTest, AnExistingFoodTakesTheNewWeightsAndKeepsItsNameWhenTheGramRowHasNone) {
  ASSERT_TRUE(AddFoods(std::string(kGramHeader) + "1,,2,0,0,110\n1,  ,2,0,1,220\n2,Rye bread,2,0,0,35\n"));
  EXPECT_EQ("Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Fat\n"
            "1,\"Milk, whole\",0,2,0,110,0.00,0.00\n"
            "1,\"Milk, whole\",0,2,1,220,0.00,0.00\n"
            "2,\"Rye bread\",0,2,0,35,0.00,0.00\n"
            "2,\"Bread\",0,2,1,60,150.00,2.00\n",
            Database());
}

TEST_F(dbMergeTest, NutrientValuesArePerServingAndColumnsMatchWithoutRegardToCase) {
  ASSERT_TRUE(AddNutrients("Food ID,ENERGY,Vitamin C\n2,250,0.5\n"));
  EXPECT_EQ("Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Fat,Vitamin C\n"
            "1,\"Milk, whole\",0,2,0,100,60.00,3.30,0.00\n"
            "1,\"Milk, whole\",0,2,1,200,120.00,6.60,0.00\n"
            "2,\"Bread\",0,2,0,30,75.00,1.00,0.15\n"
            "2,\"Bread\",0,2,1,60,150.00,2.00,0.30\n",
            Database());
  EXPECT_TRUE(services_.messages.empty());
  EXPECT_FALSE(std::filesystem::exists(output_));
}

TEST_F(dbMergeTest, ProductsAreRoundedOnceAndPrintedWithTwoDecimals) {
  database_ = Write("weights.csv",
                    "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy\n"
                    "1,\"A\",0,2,0,150,9\n"
                    "1,\"A\",0,2,1,0,9\n"
                    "1,\"A\",0,2,2,33.3,9\n"
                    "1,\"A\",0,2,3,1e6,9\n");
  ASSERT_TRUE(AddNutrients("Food ID,Energy\n1,2.5\n"));
  EXPECT_EQ("Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy\n"
            "1,\"A\",0,2,0,150,3.75\n"
            "1,\"A\",0,2,1,0,0.00\n"
            "1,\"A\",0,2,2,33.3,0.83\n"
            "1,\"A\",0,2,3,1e6,25000.00\n",
            Database());
}

TEST_F(dbMergeTest, NutrientRowsAreMatchedToFoodsAndTheOthersReported) {
  database_ = Write("foods134.csv",
                    "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy\n"
                    "1,\"One\",0,2,0,100,1.00\n"
                    "1,\"One\",0,2,1,200,2.00\n"
                    "3,\"Three\",0,2,0,100,3.00\n"
                    "4,\"Four\",0,2,0,50,4.00\n"
                    "4,\"Four\",0,2,1,10,4.00\n");
  ASSERT_TRUE(AddNutrients("Food ID,Energy,Iron\n1,10,1\n2,20,2\n4,40,4\n7,70,7\n"));
  EXPECT_EQ("Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Iron\n"
            "1,\"One\",0,2,0,100,10.00,1.00\n"
            "1,\"One\",0,2,1,200,20.00,2.00\n"
            "3,\"Three\",0,2,0,100,3.00,0.00\n"
            "4,\"Four\",0,2,0,50,20.00,2.00\n"
            "4,\"Four\",0,2,1,10,4.00,0.40\n",
            Database());
  ASSERT_EQ(1u, services_.messages.size());
  EXPECT_EQ("Warning:  Food IDs Not Found", services_.messages[0].caption);
  EXPECT_EQ("Food ID 2 not found in database.\n"
            "Food ID:   7\n"
            "\nNutrient values can only be added/modified for existing foods.  Nutrient values for the above Food "
            "IDs were ignored.  If these IDs are incorrect - correct the nutrient text file and recreate this "
            "database.  If you intended to add these foods - go to the main screen and click Add Food.",
            services_.messages[0].text);
  EXPECT_EQ(orvButtons::OK, services_.messages[0].buttons);
}

TEST_F(dbMergeTest, ANutrientFileWithoutRowsStillAddsItsColumns) {
  ASSERT_TRUE(AddNutrients("Food ID,Fat,Zinc,Iron\n"));
  EXPECT_EQ("Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Fat,Zinc,Iron\n"
            "1,\"Milk, whole\",0,2,0,100,60.00,3.30,0.00,0.00\n"
            "1,\"Milk, whole\",0,2,1,200,120.00,6.60,0.00,0.00\n"
            "2,\"Bread\",0,2,0,30,75.00,1.00,0.00,0.00\n"
            "2,\"Bread\",0,2,1,60,150.00,2.00,0.00,0.00\n",
            Database());
  EXPECT_TRUE(services_.messages.empty());
}

TEST_F(dbMergeTest, AGramWeightColumnOfTheOtherNameServesToo) {
  database_ = Write("amount.csv",
                    "Food ID,Name,Age Group,Sex,Size,Amount of food in grams,Energy\n"
                    "1,\"A\",0,2,0,200,1.00\n");
  ASSERT_TRUE(AddNutrients("Food ID,Energy\n1,3\n"));
  EXPECT_EQ("Food ID,Name,Age Group,Sex,Size,Amount of food in grams,Energy\n1,\"A\",0,2,0,200,6.00\n", Database());
}

// ---------------------------------------------------------------------------------------------------
// Merges that stop: the box, and the database byte for byte as it was.

TEST_F(dbMergeTest, MergesThatStopShowTheirBoxAndChangeNothing) {
  // The refusal of a Food ID out of sequence names the next Food ID and the line that gives another.
  // A row given out of the order of the database's rows, or of the new foods', says so.
  const auto databaseFood = [&](int line, int id, int size) {
    return "Error:  Rows Out of Order|Line " + std::to_string(line) + " of\n" + dir_.file("grams.csv") +
           "\ngives Food ID " + std::to_string(id) + ", a food of the database, a row of Age Group 0, Sex 2, Size " +
           std::to_string(size) +
           " out of the database's order, or one the database does not have.  The rows of the database's foods come "
           "first, in the database's order (Food ID, then the order of each food's rows), and the new foods follow "
           "them.\nEdit failed.";
  };
  const auto sequence = [&](int next, int line, int given) {
    return "Error:  Incorrect Food ID|Food IDs must be an uninterrupted sequence.  The Food ID for a new food must "
           "be the next number after the last Food ID in the current database.\nThe next Food ID is " +
           std::to_string(next) + "; line " + std::to_string(line) + " of\n" + dir_.file("grams.csv") +
           "\ngives Food ID " + std::to_string(given) + ".\nEdit failed.";
  };
  const struct {
    const char* name;
    std::string gram;
    std::string nutrients;
    std::string shown;
  } cases[] = {
      {"first new food skips an ID", std::string(kGramHeader) + "4,Egg,2,0,0,50\n4,Egg,2,0,1,100\n", "",
       sequence(3, 2, 4)},
      {"an existing food after a later one", std::string(kGramHeader) + "2,,2,0,0,31\n1,,2,0,0,101\n", "",
       databaseFood(3, 1, 0)},
      {"an existing food's rows out of order", std::string(kGramHeader) + "1,,2,0,1,31\n1,,2,0,0,101\n", "",
       databaseFood(3, 1, 0)},
      {"a row an existing food does not have", std::string(kGramHeader) + "1,,2,0,7,31\n", "",
       databaseFood(2, 1, 7)},
      {"a later new food skips an ID",
       std::string(kGramHeader) + "3,A,2,0,0,1\n3,A,2,0,1,2\n5,B,2,0,0,1\n5,B,2,0,1,2\n", "", sequence(4, 4, 5)},
      {"a new food's rows apart",
       std::string(kGramHeader) + "3,A,2,0,0,1\n3,A,2,0,1,2\n4,B,2,0,0,1\n4,B,2,0,1,2\n3,A,2,0,1,2\n", "",
       "Error:  Rows Out of Order|Line 6 of\n" + dir_.file("grams.csv") +
           "\ngives a row of Food ID 3 after the rows of Food ID 4.  The rows of a new food follow one another, and "
           "the new foods follow in ascending Food ID order.\nEdit failed."},
      {"an existing food among the new ones", std::string(kGramHeader) + "3,A,2,0,0,1\n3,A,2,0,1,2\n1,,2,0,0,5\n",
       "", databaseFood(4, 1, 0)},
      {"a new food with too few rows", std::string(kGramHeader) + "3,A,2,0,0,1\n4,B,2,0,0,1\n4,B,2,0,1,2\n", "",
       "Error:  Rows Missing|Food ID 3 needs 2 rows (age groups x sexes x sizes); line 2 of\n" +
           dir_.file("grams.csv") + "\ngive it 1.  The rows missing:\n    Age Group 0, Sex 2, Size 1\nEdit failed."},
      {"the last new food with too many rows",
       std::string(kGramHeader) + "3,A,2,0,0,1\n3,A,2,0,1,2\n4,B,2,0,0,1\n4,B,2,0,1,2\n4,B,2,0,2,2\n", "",
       "Error:  Too Many Rows|Food ID 4 needs 2 rows (age groups x sexes x sizes); lines 4 to 6 of\n" +
           dir_.file("grams.csv") + "\ngive it 3.\nEdit failed."},
      {"a negative gram weight", std::string(kGramHeader) + "3,A,2,0,0,1\n3,A,2,0,1,-2\n", "",
       "Error:  Negative Value|The value of Gram Weight for Food ID 3 is negative (-2).  Values below 0 can not "
       "be used in the analysis.\nEdit failed."},
      {"a negative weight of an existing food", std::string(kGramHeader) + "1,,2,0,0,-0.5\n", "",
       "Error:  Negative Value|The value of Gram Weight for Food ID 1 is negative (-0.5).  Values below 0 can "
       "not be used in the analysis.\nEdit failed."},
      {"a negative value per 100 g", "", "Food ID,Energy,Fat\n2,10,-1\n",
       "Error:  Negative Value|The value of Fat for Food ID 2 is negative (-1).  Values below 0 can not be used in "
       "the analysis.\nEdit failed."},
      {"two nutrient rows for one food", "", "Food ID,Energy\n1,10\n1,11\n2,5\n",
       "Error:  Duplicate Food IDs|Two or more records have the same Food ID.  Only one entry allowed per "
       "food.\nEdit failed."},
      // Values that are no number are refused with their line and column, not read as 0 or stored for the
      // analysis to refuse.
      {"a quoted number with a comma", "", "Food ID,Energy\n1,\"1,234\"\n",
       "Error:  Invalid Value|The value \"1,234\" of Energy on line 2 of\n" + dir_.file("nutrients.csv") +
           "\nis not a number.\nEdit failed."},
      {"a new food's weight", std::string(kGramHeader) + "3,Egg,2,0,0,50\n3,Egg,2,0,1,150g\n", "",
       "Error:  Invalid Value|The value \"150g\" of Gram Weight on line 3 of\n" + dir_.file("grams.csv") +
           "\nis not a number.\nEdit failed."},
      {"an existing food's weight", std::string(kGramHeader) + "2,,2,0,1,n/a\n", "",
       "Error:  Invalid Value|The value \"n/a\" of Gram Weight on line 2 of\n" + dir_.file("grams.csv") +
           "\nis not a number.\nEdit failed."},
      {"a new food's size", std::string(kGramHeader) + "3,Egg,2,0,0,50\n3,Egg,2,0,big,100\n", "",
       "Error:  Invalid Value|The value \"big\" of Size on line 3 of\n" + dir_.file("grams.csv") +
           "\nis not a whole number.\nEdit failed."},
      {"a new food's sex", std::string(kGramHeader) + "3,Egg,-1,0,0,50\n3,Egg,2,0,1,100\n", "",
       "Error:  Invalid Value|The value \"-1\" of Sex on line 2 of\n" + dir_.file("grams.csv") +
           "\nis not a whole number.\nEdit failed."},
      // The analysis finds values by the codes of the first food's rows.
      {"a new food's row unlike the first food's", std::string(kGramHeader) + "3,A,2,0,0,1\n3,A,2,0,5,2\n", "",
       "Error:  Rows Out of Order|Line 3 of\n" + dir_.file("grams.csv") +
           "\ngives Food ID 3 a row of Age Group 0, Sex 2, Size 5 where every food has a row of Age Group 0, Sex 2, "
           "Size 1.\nEdit failed."},
      // A Food ID that is no whole number is said to be one, not taken for a break in the sequence.
      {"a new food's Food ID with a sign", std::string(kGramHeader) + "+3,Egg,2,0,0,50\n+3,Egg,2,0,1,100\n", "",
       "Error:  Invalid Value|The value \"+3\" of Food ID on line 2 of\n" + dir_.file("grams.csv") +
           "\nis not a whole number.\nEdit failed."},
      {"a nutrient row's Food ID with a point", "", "Food ID,Energy\n1,10\n2.0,11\n",
       "Error:  Invalid Value|The value \"2.0\" of Food ID on line 3 of\n" + dir_.file("nutrients.csv") +
           "\nis not a whole number.\nEdit failed."},
      {"nutrient rows out of order", "", "Food ID,Energy\n2,10\n1,11\n",
       "Error:  Rows Out of Order|Food IDs in the nutrient file must be in ascending order: Food ID 1 follows "
       "Food ID 2.\nEdit failed."},
  };
  for (const auto& c : cases) {
    services_.messages.clear();
    EXPECT_FALSE(c.gram.empty() ? AddNutrients(c.nutrients) : AddFoods(c.gram)) << c.name;
    EXPECT_EQ(kDatabase, Database()) << c.name;
    EXPECT_EQ(std::vector<std::string>{c.shown}, Shown()) << c.name;
    EXPECT_FALSE(std::filesystem::exists(output_)) << c.name;
    // The reading pass finds the same, before anything is written.
    services_.messages.clear();
    std::vector<dbZeroedFood> zeroed;
    EXPECT_FALSE(Check(!c.gram.empty(), c.gram, c.nutrients, zeroed)) << c.name;
    EXPECT_EQ(std::vector<std::string>{c.shown}, Shown()) << c.name;
  }
}

TEST_F(dbMergeTest, ANutrientRowShorterThanItsHeaderFailsInTheReadingPass) {
  // The row belongs to a new food, which the reading pass does not see in the database: it must fail
  // there all the same, or the foods would go in and their nutrients fail after the question.
  const std::string gram = Write("grams.csv", std::string(kGramHeader) + "3,Egg,2,0,0,50\n3,Egg,2,0,1,100\n");
  const std::string nutrients = Write("nutrients.csv", "Food ID,Energy,Fat\n1,5,5\n3,10\n");
  TORVOstrel merge(database_.c_str(), nutrients.c_str(), gram.c_str());
  std::vector<dbZeroedFood> zeroed;
  EXPECT_FALSE(merge.CheckMerge(true, zeroed));
  EXPECT_EQ(std::vector<std::string>{"Error:  Invalid File|Line 3, column \"Fat\": the line ends before this "
                                     "column's value (it has 2 values; the first line names 3 columns).\nFile:  " +
                                     nutrients + "\nEdit failed."},
            Shown());
  EXPECT_EQ(kDatabase, Database());
}

TEST_F(dbMergeTest, TheSequenceFollowsTheLastFoodOfALargeDatabase) {
  std::string foods = "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy\n";
  for (int id = 1; id <= 120; ++id) foods += std::to_string(id) + ",\"F\",0,2,0,100,1.00\n";
  database_ = Write("foods120.csv", foods);
  EXPECT_FALSE(AddFoods(std::string(kGramHeader) + "122,New,2,0,0,50\n"));
  EXPECT_EQ(foods, Database());
  ASSERT_EQ(1u, services_.messages.size());
  EXPECT_EQ("Error:  Incorrect Food ID", services_.messages[0].caption);
  EXPECT_NE(std::string::npos, services_.messages[0].text.find("\nThe next Food ID is 121; line 2 of\n"))
      << services_.messages[0].text;

  ASSERT_TRUE(AddFoods(std::string(kGramHeader) + "121,New,2,0,0,50\n"));
  EXPECT_EQ(foods + "121,\"New\",0,2,0,50,0.00\n", Database());
}

TEST_F(dbMergeTest, FoodIDsAboveTheAnalysisLimitAreRefused) {
  std::string foods = "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy\n";
  for (int id = 1; id <= 998; ++id) foods += std::to_string(id) + ",\"F\",0,2,0,100,1.00\n";
  database_ = Write("foods998.csv", foods);
  EXPECT_FALSE(AddFoods(std::string(kGramHeader) + "999,A,2,0,0,50\n1000,B,2,0,0,50\n"));
  EXPECT_EQ(foods, Database());
  EXPECT_EQ(std::vector<std::string>{"Error:  Incorrect Food ID|Food IDs above 999 can not be used in the "
                                     "analysis.\nEdit failed."},
            Shown());
  ASSERT_TRUE(AddFoods(std::string(kGramHeader) + "999,A,2,0,0,50\n"));
  EXPECT_EQ(foods + "999,\"A\",0,2,0,50,0.00\n", Database());
}

TEST_F(dbMergeTest, ADatabaseWithoutFoodsTakesItsRowCountFromTheFirstNewFood) {
  database_ = Write("empty.csv", "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy\n");
  EXPECT_FALSE(AddFoods(std::string(kGramHeader) + "1,A,2,0,0,1\n1,A,2,0,1,1\n1,A,2,0,2,1\n2,B,2,0,0,1\n"));
  EXPECT_EQ(std::vector<std::string>{"Error:  Rows Missing|Food ID 2 needs 3 rows (age groups x sexes x sizes); "
                                     "line 5 of\n" + dir_.file("grams.csv") + "\ngive it 1.  The rows missing:\n    Age "
                                     "Group 0, Sex 2, Size 1\n    Age Group 0, Sex 2, Size 2\nEdit failed."},
            Shown());
  EXPECT_EQ("Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy\n", Database());
  ASSERT_TRUE(AddFoods(std::string(kGramHeader) + "1,A,2,0,0,1\n1,A,2,0,1,2\n2,B,2,0,0,3\n2,B,2,0,1,4\n"));
  EXPECT_EQ("Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy\n"
            "1,\"A\",0,2,0,1,0.00\n1,\"A\",0,2,1,2,0.00\n2,\"B\",0,2,0,3,0.00\n2,\"B\",0,2,1,4,0.00\n",
            Database());
}

TEST_F(dbMergeTest, TheFirstFoodOfADatabaseWithoutFoodsHasEachRowOnceInAscendingOrder) {
  // The analysis counts the first food's rows and takes the numbers of age groups and sizes from its last
  // row; rows in another order or a combination missing or twice made a database it refused or misread.
  const std::string empty = "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy\n";
  using Rows = std::vector<std::array<int, 3>>;  // Age Group, Sex, Size
  const auto grams = [](const Rows& rows) {
    std::string text = kGramHeader;
    for (const auto& r : rows)
      text += "1,A," + std::to_string(r[1]) + "," + std::to_string(r[0]) + "," + std::to_string(r[2]) + ",10\n";
    return text;
  };
  const std::string rule =
      "The first food fixes the rows of every food: one row for each age group, sex and size, in ascending order "
      "(age group, then sex, then size), age groups and sizes numbered from 0, and one sex code (0, 1 or 2) on "
      "every row or the two sexes 0 and 1.\nEdit failed.";
  const struct {
    const char* name;
    Rows rows;
    int line;
    const char* row;
  } refused[] = {
      {"age groups descending", {{1, 2, 0}, {0, 2, 0}}, 2, "Age Group 1, Sex 2, Size 0 as its first row"},
      {"sizes not from 0", {{0, 2, 1}, {0, 2, 2}}, 2, "Age Group 0, Sex 2, Size 1 as its first row"},
      {"a sex code above 2", {{0, 3, 0}}, 2, "Age Group 0, Sex 3, Size 0 as its first row"},
      {"a duplicated row", {{0, 2, 0}, {0, 2, 0}}, 3, "Age Group 0, Sex 2, Size 0 after one of Age Group 0, Sex 2, Size 0"},
      {"a size skipped", {{0, 2, 0}, {0, 2, 2}}, 3, "Age Group 0, Sex 2, Size 2 after one of Age Group 0, Sex 2, Size 0"},
      {"sexes descending", {{0, 1, 0}, {0, 0, 0}}, 3, "Age Group 0, Sex 0, Size 0 after one of Age Group 0, Sex 1, Size 0"},
      {"a size missing in the last age group", {{0, 2, 0}, {0, 2, 1}, {1, 2, 0}}, 4,
       "Age Group 1, Sex 2, Size 0 as its last row"},
      {"a sex missing in the last age group", {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, 4,
       "Age Group 1, Sex 0, Size 0 as its last row"},
      {"fewer sizes in the second sex", {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}}, 5,
       "Age Group 1, Sex 0, Size 0 after one of Age Group 0, Sex 1, Size 0"},
  };
  for (const auto& c : refused) {
    database_ = Write("empty.csv", empty);
    services_.messages.clear();
    EXPECT_FALSE(AddFoods(grams(c.rows))) << c.name;
    const std::string shown = "Error:  Rows Out of Order|Line " + std::to_string(c.line) + " of\n" +
                              dir_.file("grams.csv") + "\ngives Food ID 1, the first food of the database, a row of " +
                              c.row + ".\n" + rule;
    EXPECT_EQ(std::vector<std::string>{shown}, Shown()) << c.name;
    EXPECT_EQ(empty, Database()) << c.name;
    services_.messages.clear();
    std::vector<dbZeroedFood> zeroed;
    EXPECT_FALSE(Check(true, grams(c.rows), "", zeroed)) << c.name;
    EXPECT_EQ(std::vector<std::string>{shown}, Shown()) << c.name;
  }

  const struct {
    const char* name;
    Rows rows;
    int ageGroups, sexes, sizes;
  } accepted[] = {
      {"two sexes", {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}}, 2, 2, 2},
      {"one sex code 1", {{0, 1, 0}, {0, 1, 1}, {0, 1, 2}}, 1, 1, 3},
      {"one row", {{0, 2, 0}}, 1, 1, 1},
  };
  for (const auto& c : accepted) {
    database_ = Write("empty.csv", empty);
    services_.messages.clear();
    ASSERT_TRUE(AddFoods(grams(c.rows))) << c.name;
    EXPECT_TRUE(services_.messages.empty()) << c.name;
    TORVDatabase loaded(database_.c_str(), dir_.file("none.ini").c_str(), nullptr);
    EXPECT_EQ(1, loaded.GetNumFoods()) << c.name;
    EXPECT_EQ(c.ageGroups, loaded.GetNumAgeGroups()) << c.name;
    EXPECT_EQ(c.sizes, loaded.GetNumSizes()) << c.name;
    EXPECT_EQ(c.sexes, loaded.GetNumSexes()) << c.name;
  }
}

TEST_F(dbMergeTest, ADatabaseWithoutAGramWeightColumnIsReportedAndNotMerged) {
  const std::string foods = "Food ID,Name,Age Group,Sex,Size,Weight,Energy\n1,\"A\",0,2,0,100,1.00\n";
  database_ = Write("noweight.csv", foods);
  const std::string gram = Write("grams.csv", std::string(kGramHeader) + "2,B,2,0,0,1\n");
  const std::string nutrients = Write("nutrients.csv", "Food ID,Energy\n1,5\n");
  TORVOstrel merge(database_.c_str(), nutrients.c_str(), gram.c_str());
  EXPECT_TRUE(merge.GetErrorFlag());
  EXPECT_EQ(std::vector<std::string>{"Error|One of the fields in the database is incorrectly named"}, Shown());
  std::vector<dbZeroedFood> zeroed;
  EXPECT_FALSE(merge.CheckMerge(true, zeroed));
  EXPECT_FALSE(merge.AddFoods());
  EXPECT_FALSE(merge.AddNutrients());
  EXPECT_EQ(foods, Database());
  EXPECT_EQ(1u, services_.messages.size());
}

TEST_F(dbMergeTest, ADatabaseWithoutAKeyColumnFailsWithAClearError) {
  const std::string foods = "Food ID,Name,Sex,Size,Gram Weight,Energy\n1,\"A\",2,0,100,1.00\n";
  database_ = Write("noage.csv", foods);
  const std::string gram = Write("grams.csv", std::string(kGramHeader) + "2,B,2,0,0,1\n");
  TORVOstrel merge(database_.c_str(), nullptr, gram.c_str());
  const ZdRaised raised = RaisedBy([&] { merge.AddFoods(); });
  EXPECT_EQ("The database has no \"Age Group\" column.", raised.message);
  EXPECT_NE(std::string::npos, raised.callpath.find("AddFoods() of TORVOstrel"));
  EXPECT_EQ(foods, Database());
}

// ---------------------------------------------------------------------------------------------------
// The reading pass before a merge: existing foods' values that would be lost.

TEST_F(dbMergeTest, TheReadingPassListsExistingValuesThatWouldBecomeZero) {
  database_ = Write("three.csv",
                    "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Fat,Iron\n"
                    "1,\"One\",0,2,0,100,10.00,1.00,0.00\n"
                    "2,\"Two\",0,2,0,100,20.00,2.00,0.50\n"
                    "3,\"Three\",0,2,0,100,30.00,0,3.00\n");
  const std::string grams = std::string(kGramHeader) + "1,,2,0,0,50\n3,,2,0,0,50\n";
  const struct {
    const char* name;
    bool withFoods;
    std::string gram;
    std::string nutrients;
    std::vector<std::string> zeroed;
  } cases[] = {
      // Reset by the gram rows and filled by nothing (a zero value is no loss).
      {"no nutrient file", true, grams, "", {"1:Energy,Fat", "3:Energy,Iron"}},
      // Food 1 is filled again in full; food 3 is absent from the nutrient file.
      {"one food absent", true, grams, "Food ID,Energy,Fat,Iron\n1,5,5,5\n", {"3:Energy,Iron"}},
      // A column the nutrient file lacks stays reset.
      {"a column lacking", true, grams, "Food ID,Energy\n1,5\n3,5\n", {"1:Fat", "3:Iron"}},
      // Empty values count as 0; an explicit 0 is the user's number.
      {"empty values", false, "", "Food ID,Energy,Fat,Iron\n2,,,0\n3,1,2,3\n", {"2:Energy,Fat"}},
      {"numbers for everything", false, "", "Food ID,Energy,Fat,Iron\n1,1,1,1\n2,2,2,2\n", {}},
      {"new foods only", true, std::string(kGramHeader) + "4,Four,2,0,0,80\n", "Food ID,Energy\n4,1\n", {}},
      // A weight not yet known makes every computed value 0.
      {"an empty gram weight", true, std::string(kGramHeader) + "2,,2,0,0,\n",
       "Food ID,Energy,Fat,Iron\n2,1,1,1\n", {"2:Energy,Fat,Iron"}},
  };
  for (const auto& c : cases) {
    services_.messages.clear();
    std::vector<dbZeroedFood> zeroed;
    EXPECT_TRUE(Check(c.withFoods, c.gram, c.nutrients, zeroed)) << c.name;
    std::vector<std::string> listed;
    for (const dbZeroedFood& food : zeroed) {
      std::string line = std::to_string(food.foodID) + ":";
      for (size_t i = 0; i < food.columns.size(); ++i) line += (i ? "," : "") + food.columns[i];
      listed.push_back(line);
    }
    EXPECT_EQ(c.zeroed, listed) << c.name;
    // The pass writes nothing and shows nothing, not even the report of foods not found.
    EXPECT_TRUE(services_.messages.empty()) << c.name;
  }
  EXPECT_EQ("Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Fat,Iron\n"
            "1,\"One\",0,2,0,100,10.00,1.00,0.00\n"
            "2,\"Two\",0,2,0,100,20.00,2.00,0.50\n"
            "3,\"Three\",0,2,0,100,30.00,0,3.00\n",
            Database());
}

// ---------------------------------------------------------------------------------------------------

TEST_F(dbMergeTest, AMergedDatabaseLoadsInTheAnalysis) {
  ASSERT_TRUE(AddFoods(std::string(kGramHeader) + "3,Apple,2,0,0,150\n3,Apple,2,0,1,300\n",
                       "Food ID,Energy,Fat,Fibre\n1,60,3.3,0\n3,52,0.2,2.4\n"));
  TORVDatabase loaded(database_.c_str(), dir_.file("none.ini").c_str(), nullptr);
  EXPECT_EQ(3, loaded.GetNumFoods());
  EXPECT_EQ(4, loaded.GetNumNutrients());
  EXPECT_EQ(2, loaded.GetNumSizes());
  EXPECT_NEAR(156.0, loaded.GetNutrient(3, 0, 2, 1, 1), 1e-4);
  EXPECT_NEAR(7.2, loaded.GetNutrient(3, 0, 2, 1, 3), 1e-4);
  EXPECT_NEAR(6.6, loaded.GetNutrient(1, 0, 2, 1, 2), 1e-4);
}

TEST_F(dbMergeTest, QuotedOrPaddedHeaderNamesFillTheColumnsTheyName) {
  // Many spreadsheets quote every text cell; every reader of the files reads the names as values.
  const char* headers[] = {
      "\"Food ID\",\"Energy\",\"Fat\"",
      "Food ID,Energy ,Fat ",
      "Food ID, \"energy\" ,\"FAT\"",
      "Food ID,\tEnergy,Fat\t",
  };
  for (const char* header : headers) {
    database_ = Write("foods.csv", kDatabase);
    services_.messages.clear();
    const std::string contents = std::string(header) + "\n2,500,10\n";
    EXPECT_TRUE(bIsNutrientFile(Write("nutrients.csv", contents).c_str())) << header;
    ASSERT_TRUE(AddNutrients(contents)) << header;
    EXPECT_EQ("Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Fat\n"
              "1,\"Milk, whole\",0,2,0,100,60.00,3.30\n"
              "1,\"Milk, whole\",0,2,1,200,120.00,6.60\n"
              "2,\"Bread\",0,2,0,30,150.00,3.00\n"
              "2,\"Bread\",0,2,1,60,300.00,6.00\n",
              Database())
        << header;
    EXPECT_TRUE(services_.messages.empty()) << header;
    TORVDatabase loaded(database_.c_str(), dir_.file("none.ini").c_str(), nullptr);
    EXPECT_EQ(3, loaded.GetNumNutrients()) << header;
    EXPECT_NEAR(300.0, loaded.GetNutrient(2, 0, 2, 1, 1), 1e-4) << header;
    EXPECT_NEAR(6.0, loaded.GetNutrient(2, 0, 2, 1, 2), 1e-4) << header;
  }
  // A new column takes the name's value, in quotes when it was quoted.
  database_ = Write("foods.csv", kDatabase);
  ASSERT_TRUE(AddNutrients("Food ID, Iron ,\" Zinc \"\n1,1,1\n"));
  EXPECT_EQ(0u, Database().find("Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Fat,Iron,\"Zinc\"\n"));
}

TEST_F(dbMergeTest, ValuesBeyondWhatTheAnalysisHoldsAreRefusedBeforeAnythingIsWritten) {
  // The analysis reads a number column from at most 30 characters and serves values in single precision:
  // a value per serving of 5e36 was written with 37 digits and read as 5e29.
  const auto perServing = [](double weight, double per100) {
    char text[400];
    std::snprintf(text, sizeof text, "%1.2f",
                  static_cast<double>(static_cast<long double>(weight) * per100 * static_cast<long double>(0.01)));
    return std::string(text);
  };
  const std::string holds = "more than the analysis can hold (numbers of at most 30 characters, and not above "
                            "3.4e+38).\nEdit failed.";
  const struct {
    const char* value;
    bool accepted;
  } values[] = {{"1e26", true}, {"3e26", true}, {"4e27", false}, {"5e36", false}, {"1e300", false}};
  for (const auto& c : values) {
    database_ = Write("foods.csv", kDatabase);
    services_.messages.clear();
    const std::string nutrients = std::string("Food ID,Energy\n2,") + c.value + "\n";
    const std::string serving = perServing(30, std::stod(c.value));
    ASSERT_EQ(c.accepted, serving.size() <= 30) << serving;
    std::vector<dbZeroedFood> zeroed;
    EXPECT_EQ(c.accepted, Check(false, "", nutrients, zeroed)) << c.value;
    services_.messages.clear();
    EXPECT_EQ(c.accepted, AddNutrients(nutrients)) << c.value;
    if (c.accepted) {
      EXPECT_TRUE(services_.messages.empty()) << c.value;
      TORVDatabase loaded(database_.c_str(), dir_.file("none.ini").c_str(), nullptr);
      EXPECT_EQ(static_cast<float>(std::stod(serving)), static_cast<float>(loaded.GetNutrient(2, 0, 2, 0, 1)))
          << c.value;
    } else {
      EXPECT_EQ(std::vector<std::string>{"Error:  Invalid Value|The value of Energy for Food ID 2 (" +
                                         std::string(c.value) + " per 100 g, gram weight 30) would be " + serving +
                                         " per serving: " + holds},
                Shown())
          << c.value;
      EXPECT_EQ(kDatabase, Database()) << c.value;
    }
  }

  // Gram weights are stored as written and read by the analysis as a nutrient.
  const std::string tooLong = "0.000000000000000000000000000001";
  for (const std::string& weight : {std::string("1e300"), std::string("3.5e38"), tooLong}) {
    database_ = Write("foods.csv", kDatabase);
    services_.messages.clear();
    EXPECT_FALSE(AddFoods(std::string(kGramHeader) + "3,Egg,2,0,0,50\n3,Egg,2,0,1," + weight + "\n")) << weight;
    EXPECT_EQ(std::vector<std::string>{"Error:  Invalid Value|The value \"" + weight + "\" of Gram Weight on line 3 of\n" +
                                       dir_.file("grams.csv") + "\nis not a number the analysis can hold (at most 30 "
                                       "characters, and not above 3.4e+38).\nEdit failed."},
              Shown())
        << weight;
    EXPECT_EQ(kDatabase, Database()) << weight;
  }
}

TEST_F(dbMergeTest, ANutrientFileMayNotTakeTheDatabasePastTheColumnsTheAnalysisReads) {
  // The analysis reads a row into at most 65,535 bytes: 30 for each column of numbers, 256 for the names.
  // The database has 8 columns (466 bytes); 2,168 more columns of numbers fill 65,506 bytes, one more
  // would need 65,536.
  const auto nutrientFile = [](int columns) {
    std::string header = "Food ID";
    std::string row = "1";
    for (int j = 0; j < columns; ++j) {
      header += ",N" + std::to_string(j);
      row += ",1";
    }
    return header + "\n" + row + "\n";
  };
  const std::string refused =
      "Error:  Invalid File|With the nutrient file the database would have 2177 columns: more than the analysis "
      "can read.  A row of the database may take at most 65,535 bytes as the analysis reads it: 30 for each "
      "column of numbers and 256 for each other column (such as the names).\nFile:  " +
      dir_.file("nutrients.csv") + "\nEdit failed.";
  EXPECT_FALSE(AddNutrients(nutrientFile(2169)));
  EXPECT_EQ(std::vector<std::string>{refused}, Shown());
  EXPECT_EQ(kDatabase, Database());
  // The trial before a merge finds it before anything is asked.
  services_.messages.clear();
  std::vector<dbZeroedFood> zeroed;
  EXPECT_FALSE(Check(false, "", nutrientFile(2169), zeroed));
  EXPECT_EQ(std::vector<std::string>{refused}, Shown());

  services_.messages.clear();
  ASSERT_TRUE(AddNutrients(nutrientFile(2168)));
  EXPECT_TRUE(services_.messages.empty());
  TORVDatabase loaded(database_.c_str(), dir_.file("none.ini").c_str(), nullptr);
  EXPECT_EQ(2171, loaded.GetNumNutrients());
  EXPECT_NEAR(1.0, loaded.GetNutrient(1, 0, 2, 0, 2170), 1e-6);
}

TEST_F(dbMergeTest, AMergeWhoseOutputCannotBeWrittenSaysWhatFailedWhyAndThatTheDatabaseIsUnchanged) {
  // The box once named a temporary file the user never saw and showed a call path as its text; and a
  // Define New Food whose nutrient step failed had already put the new weights in with 0.00 everywhere,
  // while the box said that the database was unchanged.
  database_ = Write("large.csv", ostreltest::LargeDatabase());
  const std::string before = Database();
  const std::string grams = Write("grams.csv", std::string(kGramHeader) + "1,,2,0,0,110\n1,,2,0,1,220\n");
  const std::string nutrients = Write("nutrients.csv", "Food ID,Energy,Iron\n1,5,1\n");
  const std::string shown = "/home/user/My Foods.csv";
  const auto told = [&](const std::string& what, const std::string& output) {
    return what + ":\n" + shown + "\n\nThe merged database could not be written to the temporary folder\n" +
           output.substr(0, output.rfind('/')) +
           "\n\nFile too large\n\nThe database is unchanged: nothing of this merge went into it.";
  };
  // Room for a file of the database's size but not for one with the nutrient file's new column: the food
  // step of Define New Food goes through, its nutrient step does not.
  const rlim_t foodStepOnly = before.size() + 4096;
  const struct {
    const char* name;
    bool withFoods;
    bool trial;
    rlim_t limit;
    const char* what;
  } cases[] = {
      {"nutrient merge", false, false, 8192, "The nutrient values could not be merged into the database"},
      {"the trial before a nutrient merge", false, true, 8192,
       "The nutrient values could not be merged into the database"},
      {"the trial before a food merge", true, true, 8192, "The new foods could not be added to the database"},
      {"a food merge whose nutrient step fails", true, false, foodStepOnly,
       "The new foods could not be added to the database"},
  };
  for (const auto& c : cases) {
    TORVOstrel merge(database_.c_str(), nutrients.c_str(), c.withFoods ? grams.c_str() : nullptr);
    const std::string output = merge.GetOutputName();
    std::string explanation = "(no dbMergeFailure)";
    {
      ostreltest::FileSizeLimit limit(c.limit);
      try {
        std::vector<dbZeroedFood> zeroed;
        if (c.trial)
          merge.CheckMerge(c.withFoods, zeroed);
        else if (c.withFoods)
          merge.AddFoods();
        else
          merge.AddNutrients();
      } catch (const dbMergeFailure& e) {
        explanation = e.Explanation(shown);
      }
    }
    EXPECT_EQ(told(c.what, output), explanation) << c.name;
    EXPECT_TRUE(services_.messages.empty()) << c.name;
    EXPECT_TRUE(Database() == before) << c.name;
  }
  ExpectTheAnalysisLoadsIt();
  // With room again Define New Food puts the weights and the values in together.
  TORVOstrel merge(database_.c_str(), nutrients.c_str(), grams.c_str());
  ASSERT_TRUE(merge.AddFoods());
  EXPECT_NE(std::string::npos, Database().find("\n1,\"Food 1\",0,2,1,220,11.00,2.20\n")) << Database().substr(0, 200);
  ExpectTheAnalysisLoadsIt();
}

TEST_F(dbMergeTest, ColumnsAreMatchedByNameWhereverTheKeyColumnsStand) {
  // A nutrient merge once wrote the Food ID over the database's first column, whatever that column was
  // (an age group of 0 became 1, the name "Milk" became 1), and a food merge or a gram row's keys follow the
  // names as well. Only the cells the files name change.
  const struct {
    const char* name;
    const char* database;
    const char* merged;
  } cases[] = {
      {"age group first",
       "Age Group,Food ID,Name,Sex,Size,Gram Weight,Energy\n0,1,\"Milk\",2,0,100,60.00\n0,2,\"Bread\",2,0,30,75.00\n",
       "Age Group,Food ID,Name,Sex,Size,Gram Weight,Energy\n0,1,\"Milk\",2,0,100,60.00\n0,2,\"Bread\",2,0,30,75.00\n"
       "0,3,\"Egg\",2,0,50,30.00\n"},
      {"name first",
       "Name,Food ID,Age Group,Sex,Size,Gram Weight,Energy\n\"Milk\",1,0,2,0,100,60.00\n\"Bread\",2,0,2,0,30,75.00\n",
       "Name,Food ID,Age Group,Sex,Size,Gram Weight,Energy\n\"Milk\",1,0,2,0,100,60.00\n\"Bread\",2,0,2,0,30,75.00\n"
       "\"Egg\",3,0,2,0,50,30.00\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    database_ = Write("moved.csv", c.database);
    ASSERT_TRUE(AddNutrients("Food ID,Energy\n1,60\n"));
    EXPECT_EQ(c.database, Database());
    ASSERT_TRUE(AddFoods(std::string(kGramHeader) + "3,Egg,2,0,0,50\n", "Food ID,Energy\n3,60\n"));
    EXPECT_EQ(c.merged, Database());
  }
  // The rebuilt row of one food keeps its own cells in the columns the nutrient file does not name.
  database_ = Write("moved.csv", cases[1].database);
  TORVOstrel merge(database_.c_str(), nullptr, nullptr);
  ZdStringTokenizer nutrientRow("1,70", ",");
  ZdString row("\"Milk\",1,0,2,0,100,60.00");
  merge.AddNewNutrients(row, 7, nutrientRow, "100", {-1, -1, -1, -1, -1, -1, 1});
  EXPECT_STREQ("\"Milk\",1,0,2,0,100,70.00", row);
}

TEST_F(dbMergeTest, AGramRowNamesAnExistingFoodHoweverItsKeysAreWritten) {
  // A Food ID written "1" (as spreadsheets quote cells) once missed food 1 and was refused as a break
  // in the sequence of new foods.
  for (const char* id : {"\"1\"", " 1", "\" 1 \"", "01", "1\t"}) {
    SCOPED_TRACE(id);
    database_ = Write("foods.csv", kDatabase);
    services_.messages.clear();
    ASSERT_TRUE(AddFoods(std::string(kGramHeader) + id + ",,\"2\",\"0\", 0 ,110\n" + id + ",,2,0,1,220\n"));
    EXPECT_TRUE(services_.messages.empty()) << Shown()[0];
    EXPECT_EQ("Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Fat\n"
              "1,\"Milk, whole\",0,2,0,110,0.00,0.00\n"
              "1,\"Milk, whole\",0,2,1,220,0.00,0.00\n"
              "2,\"Bread\",0,2,0,30,75.00,1.00\n"
              "2,\"Bread\",0,2,1,60,150.00,2.00\n",
              Database());
  }
}

TEST_F(dbMergeTest, AddNewNutrientsRebuildsOneRow) {
  TORVOstrel merge(database_.c_str(), nullptr, nullptr);
  ZdStringTokenizer nutrientRow("2,250,,x", ",");
  ZdString row("2,\"Bread, rye\",0,2,1,60,150.00,2.00");
  // Energy from nutrient column 1, Fat from the empty column 2, a new column from the text "x".
  merge.AddNewNutrients(row, 9, nutrientRow, "60", {-1, -1, -1, -1, -1, -1, 1, 2, 3});
  EXPECT_STREQ("2,\"Bread, rye\",0,2,1,60,150.00,0.00,0.00", row);
}

TEST(dbFieldNameTest, NamesAreComparedAsValuesWithoutRegardToCase) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Energy", "ENERGY", true},  {"vitamin c", "Vitamin C", true}, {"Energy", "Energy ", true},
      {"\"Energy\"", "Energy", true}, {"", "", true},                 {"Fat", "Fats", false},
      {"Crème", "CRèME", true},    {" \"Fat\"\t", "\tFAT", true},      {"\"Fat, total\"", "Fat", false},
      {"Vitamin C", "VitaminC", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.same, IsSameFieldName(c.a, c.b)) << c.a << " / " << c.b;
}

TEST(dbNumberTest, ValuesAndFoodIDsAreWholeNumbers) {
  const struct {
    const char* text;
    bool isValue;
    double value;
    int64_t id;
  } cases[] = {
      {"12", true, 12, 12},       {" 7 ", true, 7, 7},     {"2.5", true, 2.5, -1}, {"", false, 0, -1},
      {"n/a", false, 0, -1},      {"12abc", false, 0, -1}, {"-3", true, -3, -1},   {"inf", false, 0, -1},
      {"1e400", false, 0, -1},    {"0", true, 0, 0},
  };
  for (const auto& c : cases) {
    double value = -1;
    EXPECT_EQ(c.isValue, dbParseValue(c.text, value)) << c.text;
    EXPECT_EQ(c.value, value) << c.text;
    EXPECT_EQ(c.id, dbParseFoodID(c.text)) << c.text;
  }
}

class dbNutrientFileTest : public ostreltest::OstrelTest {};

TEST_F(dbNutrientFileTest, ANutrientFileNeedsAFoodIDAndNoGramWeight) {
  const std::string tail =
      "\n\nis not a valid Nutrient Text file.\nPlease verify that the correct file has been specified.\nThe "
      "Nutrient Text file format is described in help.";
  const struct {
    const char* name;
    const char* contents;
    const char* reason;  // null: valid
  } cases[] = {
      {"good.csv", "Food ID,Energy\n1,5\n", nullptr},
      {"header.csv", "food id,Energy,Fat\n", nullptr},
      {"grams.csv", "Food ID,Energy,Gram Weight\n1,5,100\n",
       "The column \"Gram Weight\" is a key column of the database: a nutrient file can not fill it.  Rename or "
       "remove that column of the nutrient file."},
      {"weightfirst.csv", "Gram Weight,Food ID,Energy\n100,1,5\n",
       "The column \"Gram Weight\" is a key column of the database: a nutrient file can not fill it.  Rename or "
       "remove that column of the nutrient file."},
      {"single.csv", "Food ID\n1\n",
       "The file has one column: a nutrient file has the column \"Food ID\" and a column for each nutrient."},
      {"noid.csv", "Food,Energy\n1,5\n", "The file has no column \"Food ID\"."},
      // An empty file has no column at all; it was once told that it had one.
      {"empty.csv", "", "The file is empty: it has no line of column names."},
      {"blank.csv", "\n\n", "The file is empty: it has no line of column names."},
  };
  for (const auto& c : cases) {
    services_.messages.clear();
    const std::string path = Write(c.name, c.contents);
    EXPECT_EQ(c.reason == nullptr, bIsNutrientFile(("  " + path + " ").c_str())) << c.name;
    if (!c.reason) {
      EXPECT_TRUE(services_.messages.empty()) << c.name;
    } else {
      EXPECT_EQ(std::vector<std::string>{"Error:  Invalid File|" + std::string(c.reason) + "\n" + path + tail}, Shown())
          << c.name;
    }
  }
  // A file that does not open: its error comes first.
  services_.messages.clear();
  EXPECT_FALSE(bIsNutrientFile(dir_.file("missing.csv").c_str()));
  ASSERT_EQ(1u, services_.messages.size());
  const std::string& text = services_.messages[0].text;
  EXPECT_NE(std::string::npos, text.find("\n" + dir_.file("missing.csv") + tail)) << text;
  EXPECT_NE(0u, text.find(dir_.file("missing.csv"))) << text;
}

// ---------------------------------------------------------------------------------------------------
// One rule for reading rows: the checks of the dialogs and the merge read every row alike, and refuse
// what the merge would write shifted or what the analysis would refuse.

class dbRowRuleTest : public dbMergeTest {
protected:
  static constexpr const char* kGramFileTail =
      "\n\nis not a valid Gram Weight file.\nPlease verify that the correct file has been specified.\nThe Gram "
      "Weight file format is described in help.";
  static constexpr const char* kNutrientFileTail =
      "\n\nis not a valid Nutrient Text file.\nPlease verify that the correct file has been specified.\nThe "
      "Nutrient Text file format is described in help.";

  // New foods from 3 on, two sizes each, up to the given line of the file; one line replaced.
  static std::string NewFoods(int lines, int replacedLine = 0, const std::string& replacement = "") {
    std::string grams = kGramHeader;
    for (int line = 2; line <= lines; ++line) {
      const int id = 3 + (line - 2) / 2;
      grams += line == replacedLine ? replacement
                                    : std::to_string(id) + ",\"F" + std::to_string(id) + "\",2,0," +
                                          std::to_string((line - 2) % 2) + ",50\n";
    }
    return grams;
  }

  // A nutrient file of these contents is refused, for the reason given, by the file check and by the merge,
  // and the database is left as it was.
  void ExpectNutrientFileRefused(const std::string& contents, const std::string& reason, const char* header) {
    const std::string path = Write("nutrients.csv", contents);
    services_.messages.clear();
    EXPECT_FALSE(bIsNutrientFile(path.c_str())) << header;
    EXPECT_EQ(std::vector<std::string>{"Error:  Invalid File|" + reason + "\n" + path + kNutrientFileTail}, Shown())
        << header;
    services_.messages.clear();
    EXPECT_FALSE(AddNutrients(contents)) << header;
    EXPECT_EQ(std::vector<std::string>{"Error:  Invalid File|" + reason + "\nFile:  " + path + "\nEdit failed."},
              Shown())
        << header;
    EXPECT_EQ(kDatabase, Database()) << header;
  }
};

TEST_F(dbRowRuleTest, RowsTheReadersWouldTakeApartAreRefusedByTheCheckAndByTheMerge) {
  const std::string afterFifty = NewFoods(61, 56, "30,Apple, raw,2,0,0,50\n");
  const struct {
    const char* name;
    bool gram;
    std::string contents;
    std::string problem;
  } cases[] = {
      {"an unquoted comma after line 50", true, afterFifty,
       "Line 56, column 7: the line has a value beyond the last column (it has 7 values; the first line names 6 "
       "columns)."},
      {"a quote inside a value", true, std::string(kGramHeader) + "3,Pie 12\",2,0,0,175\n3,Pie,2,0,1,1\n",
       "Line 2, column \"Name\": a double quote opens in this value and does not close on its line."},
      {"a quote left open", true, std::string(kGramHeader) + "3,\"Pie,2,0,0,175\n",
       "Line 2, column \"Name\": a double quote opens in this value and does not close on its line."},
      {"a short gram row", true, std::string(kGramHeader) + "3,Pie,2,0,0,1\n3,Pie,2,0,1\n",
       "Line 3, column \"Gram Weight\": the line ends before this column's value (it has 5 values; the first line "
       "names 6 columns)."},
      {"a long nutrient row", false, "Food ID,Energy\n1,5,6\n",
       "Line 2, column 3: the line has a value beyond the last column (it has 3 values; the first line names 2 "
       "columns)."},
      {"a nutrient value with a comma, unquoted", false, "Food ID,Energy,Fat\n1,1,234,5\n",
       "Line 2, column 4: the line has a value beyond the last column (it has 4 values; the first line names 3 "
       "columns)."},
      {"a NUL byte in a nutrient value", false, std::string("Food ID,Energy,Fat\n1,1\0" "2,5\n", 24),
       "Line 2, column \"Energy\": the value holds a NUL byte, which a nutrient file can not hold."},
  };
  for (const auto& c : cases) {
    const std::string path = Write(c.gram ? "grams.csv" : "nutrients.csv", c.contents);
    services_.messages.clear();
    EXPECT_FALSE(c.gram ? bIsGramFile(path.c_str()) : bIsNutrientFile(path.c_str())) << c.name;
    EXPECT_EQ(std::vector<std::string>{"Error:  Invalid File|" + c.problem + "\n" + path +
                                       (c.gram ? kGramFileTail : kNutrientFileTail)},
              Shown())
        << c.name;

    const std::string refused = "Error:  Invalid File|" + c.problem + "\nFile:  " + path + "\nEdit failed.";
    services_.messages.clear();
    std::vector<dbZeroedFood> zeroed;
    EXPECT_FALSE(Check(c.gram, c.gram ? c.contents : "", c.gram ? "" : c.contents, zeroed)) << c.name;
    EXPECT_EQ(std::vector<std::string>{refused}, Shown()) << c.name;
    services_.messages.clear();
    EXPECT_FALSE(c.gram ? AddFoods(c.contents) : AddNutrients(c.contents)) << c.name;
    EXPECT_EQ(std::vector<std::string>{refused}, Shown()) << c.name;
    EXPECT_EQ(kDatabase, Database()) << c.name;
  }
  // What the rule reads as the merge does passes both: empty lines hold no row, a quoted header name is
  // the name within its quotes, and a name whose quotes the analysis reads as one value (a doubled quote
  // inside it) goes into the database as it stands.
  const std::string spaced =
      "Food ID,Name,Sex,Age Group,Size,\"Gram Weight\"\n\n3,\"Egg, boiled\",2,0,0,50\n\n3,\"Pie \"\"deluxe\"\", "
      "large\",2,0,1,100\n";
  services_.messages.clear();
  EXPECT_TRUE(bIsGramFile(Write("grams.csv", spaced).c_str()));
  EXPECT_TRUE(AddFoods(spaced));
  EXPECT_TRUE(services_.messages.empty());
  EXPECT_EQ(std::string(kDatabase) + "3,\"Egg, boiled\",0,2,0,50,0.00,0.00\n3,\"Pie \"\"deluxe\"\", large\",0,2,1,100,"
                                     "0.00,0.00\n",
            Database());
  Write("foods.csv", kDatabase);

  // The database is read by the same rule: a name cut by an unquoted comma stops the merge.
  database_ = Write("shifted.csv", std::string(kDatabase) + "3,Apple, raw,0,2,0,10,1.00,1.00\n");
  services_.messages.clear();
  EXPECT_FALSE(AddNutrients("Food ID,Energy\n1,5\n"));
  EXPECT_EQ(std::vector<std::string>{"Error:  Invalid File|Line 6, column 9: the line has a value beyond the last "
                                     "column (it has 9 values; the first line names 8 columns).\nFile:  " +
                                     database_ + "\nEdit failed."},
            Shown());
}

TEST_F(dbRowRuleTest, QuotedValuesAreReadAsTheAnalysisReadsThem) {
  // A quoted name with a blank before it, a quoted weight and value, a nutrient named with a comma.
  ASSERT_TRUE(AddFoods(std::string(kGramHeader) + "3, \"Apple, raw\",2,0,0,\"150\"\n3,\"Apple, raw\",2,0,1,300\n",
                       "Food ID,\"Fat, total\",Energy\n3,\"2.5\",52\n"));
  EXPECT_EQ("Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Fat,\"Fat, total\"\n"
            "1,\"Milk, whole\",0,2,0,100,60.00,3.30,0.00\n"
            "1,\"Milk, whole\",0,2,1,200,120.00,6.60,0.00\n"
            "2,\"Bread\",0,2,0,30,75.00,1.00,0.00\n"
            "2,\"Bread\",0,2,1,60,150.00,2.00,0.00\n"
            "3,\"Apple, raw\",0,2,0,150,78.00,0.00,3.75\n"
            "3,\"Apple, raw\",0,2,1,300,156.00,0.00,7.50\n",
            Database());
  TORVDatabase loaded(database_.c_str(), dir_.file("none.ini").c_str(), nullptr);
  EXPECT_NEAR(3.75, loaded.GetNutrient(3, 0, 2, 0, 3), 1e-4);
}

TEST_F(dbRowRuleTest, ANewFoodsValueThatIsNoNumberIsRefusedBeforeTheFoodGoesIn) {
  const std::string grams = std::string(kGramHeader) + "3,Egg,2,0,0,50\n3,Egg,2,0,1,100\n";
  const std::string nutrients = "Food ID,Energy,Fat\n3,2.5abc,1\n";
  const std::vector<std::string> refused{"Error:  Invalid Value|The value \"2.5abc\" of Energy on line 2 of\n" +
                                         dir_.file("nutrients.csv") + "\nis not a number.\nEdit failed."};
  // The reading pass of the define-food dialog stops before anything is written.
  std::vector<dbZeroedFood> zeroed;
  EXPECT_FALSE(Check(true, grams, nutrients, zeroed));
  EXPECT_EQ(refused, Shown());
  EXPECT_EQ(kDatabase, Database());
  // The merge on its own: the values are refused, not read as 0.00, and the foods do not go in without
  // them (once the foods went in with 0.00 in every column, the database told as unchanged).
  services_.messages.clear();
  EXPECT_FALSE(AddFoods(grams, nutrients));
  EXPECT_EQ(refused, Shown());
  EXPECT_EQ(kDatabase, Database());
}

TEST_F(dbRowRuleTest, ANutrientFileMayNotFillAKeyColumn) {
  const struct {
    const char* header;
    const char* key;
  } cases[] = {
      {"Food ID,Energy,Name", "Name"},         {"Food ID,size", "Size"},
      {"Food ID,\"Sex\",Energy", "Sex"},       {"Food ID,Energy, Age Group", "Age Group"},
      {"Food ID,Food ID", "Food ID"},          {"Food ID,Amount of Food in Grams", "Amount of food in grams"},
  };
  for (const auto& c : cases) {
    const std::string contents = std::string(c.header) + "\n" +
                                 (std::string(c.header).find("Energy") != std::string::npos ? "1,2.50,1\n" : "1,2\n");
    const std::string reason = std::string("The column \"") + c.key +
                               "\" is a key column of the database: a nutrient file can not fill it.  Rename or "
                               "remove that column of the nutrient file.";
    ExpectNutrientFileRefused(contents, reason, c.header);
  }
}

TEST_F(dbRowRuleTest, ANutrientFileThatNamesAColumnTwiceIsRefused) {
  // Both columns would be merged: the second into a new column of the same name, the first column keeping
  // values that the file meant to replace.
  const struct {
    const char* header;
    const char* reason;
  } cases[] = {
      {"Food ID,Energy,Fat,ENERGY", "The column \"ENERGY\" is named twice (columns 2 and 4)"},
      {"Food ID,Fat,\"Fat \",Energy", "The column \"Fat\" is named twice (columns 2 and 3)"},
      {"Food ID,Iron,Zinc, zinc", "The column \"zinc\" is named twice (columns 3 and 4)"},
  };
  for (const auto& c : cases) {
    const std::string contents = std::string(c.header) + "\n1,1,2,3\n";
    const std::string reason = std::string(c.reason) + ": each column of a nutrient file needs a name of its own.";
    ExpectNutrientFileRefused(contents, reason, c.header);
  }
}

TEST_F(dbRowRuleTest, ANutrientColumnWithoutANameIsRefused) {
  // The merge once added it as a database column without a name, and the merged database could not be
  // read back: the box named the merge's temporary file.
  const struct {
    const char* header;
    int column;
  } cases[] = {
      {"Food ID,Energy,,Fat", 3},
      {"Food ID,Energy,\"  \",Fat", 3},
      {"Food ID,Energy,Fat,", 4},
  };
  for (const auto& c : cases) {
    const std::string contents = std::string(c.header) + "\n1,1,2,3\n";
    const std::string reason = "Column " + std::to_string(c.column) +
                               " has no name in the first line: each column of a nutrient file needs a name of its own.";
    ExpectNutrientFileRefused(contents, reason, c.header);
  }
}

TEST_F(dbRowRuleTest, AnEmptyFileIsToldItIsEmptyByEveryCheck) {
  // One rule for the three files the editor reads: the database (told under the user's name), the gram
  // file and the nutrient file.
  const std::string empty = Write("empty.csv", "");
  dbDatabaseLists lists;
  EXPECT_FALSE(dbLoadLists(empty.c_str(), "/home/user/My Foods.csv", lists, nullptr));
  EXPECT_FALSE(bIsGramFile(empty.c_str()));
  EXPECT_FALSE(bIsNutrientFile(empty.c_str()));
  const std::vector<std::string> shown = Shown();
  ASSERT_EQ(3u, shown.size());
  EXPECT_EQ("Error: Invalid File|File is not a valid Quenda Food Database:\n    /home/user/My Foods.csv\n\nIt is "
            "empty: it has no line of column names.",
            shown[0]);
  for (size_t i = 1; i < 3; ++i)
    EXPECT_EQ(0u, shown[i].find("Error:  Invalid File|The file is empty: it has no line of column names.\n" + empty))
        << shown[i];
}

TEST_F(dbRowRuleTest, AByteOrderMarkInFrontOfAFileIsNoPartOfItsFirstName) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string gramText = mark + kGramHeader + "3,Egg,2,0,0,50\n3,Egg,2,0,1,100\n";
  const std::string nutrientText = mark + "Food ID,Energy\n3,10\n";
  EXPECT_TRUE(bIsGramFile(Write("grams.csv", gramText).c_str()));
  EXPECT_TRUE(bIsNutrientFile(Write("nutrients.csv", nutrientText).c_str()));
  EXPECT_TRUE(services_.messages.empty());

  // A database saved the same way: the editor lists it, the analysis loads it, a merge keeps the mark.
  database_ = Write("marked.csv", mark + kDatabase);
  dbCSVColumns columns(database_.c_str());
  EXPECT_EQ(0, columns.GetFieldNumber("Food ID"));
  columns.Close();
  ExpectTheAnalysisLoadsIt();
  ASSERT_TRUE(AddFoods(gramText, nutrientText));
  EXPECT_EQ(mark + kDatabase + "3,\"Egg\",0,2,0,50,5.00,0.00\n3,\"Egg\",0,2,1,100,10.00,0.00\n", Database());
  EXPECT_TRUE(services_.messages.empty());
}

TEST_F(dbMergeTest, EveryMergeKeepsTheDatabasesByteOrderMarkAsItKeepsItsLineEnds) {
  // A spreadsheet's "CSV UTF-8" begins with a byte-order mark. Each merge writes what it writes for the same
  // database without the mark, with the mark in front; the editor and the analysis read both alike.
  const std::string mark = "\xEF\xBB\xBF";
  const std::string grams = std::string(kGramHeader) + "3,Egg,2,0,0,50\n3,Egg,2,0,1,100\n";
  const std::string newFoodNutrients = "Food ID,Energy,Protein\n1,62,3\n3,10,13\n";
  const std::string nutrients = "Food ID,Energy,Protein\n1,62,3\n2,10,13\n";
  const struct {
    const char* merge;
    std::function<bool()> run;
  } merges[] = {
      {"Add Food", [&] { return AddFoods(grams); }},
      {"Add Food with a nutrient file", [&] { return AddFoods(grams, newFoodNutrients); }},
      {"Add or Modify", [&] { return AddNutrients(nutrients); }},
  };
  for (const char* lineEnd : {"\n", "\r\n"}) {
    std::string database = kDatabase;
    for (size_t at = 0; (at = database.find('\n', at)) != std::string::npos; at += std::strlen(lineEnd))
      database.replace(at, 1, lineEnd);
    for (const auto& m : merges) {
      SCOPED_TRACE(std::string(m.merge) + (lineEnd[0] == '\r' ? ", CR LF" : ", LF"));
      database_ = Write("plain.csv", database);
      ASSERT_TRUE(m.run());
      const std::string plain = Database();
      database_ = Write("marked.csv", mark + database);
      ASSERT_TRUE(m.run());
      EXPECT_EQ(mark + plain, Database());
      EXPECT_TRUE(services_.messages.empty());

      // Read back by the editor's open and the analysis's reader and load, as the file without the mark.
      dbCSVColumns columns(database_.c_str());
      EXPECT_EQ(0, columns.GetFieldNumber("Food ID"));
      columns.Close();
      orvDbFile marked(database_.c_str());
      orvDbFile unmarked(dir_.file("plain.csv").c_str());
      EXPECT_EQ(unmarked.GetHeaderLine(), marked.GetHeaderLine());
      EXPECT_EQ(unmarked.CountRows(), marked.CountRows());
      TORVDatabase loadedMarked(database_.c_str(), dir_.file("none.ini").c_str(), nullptr);
      TORVDatabase loadedPlain(dir_.file("plain.csv").c_str(), dir_.file("none.ini").c_str(), nullptr);
      ASSERT_EQ(loadedPlain.GetNumFoods(), loadedMarked.GetNumFoods());
      ASSERT_EQ(loadedPlain.GetNumNutrients(), loadedMarked.GetNumNutrients());
      for (int16_t food = 1; food <= loadedMarked.GetNumFoods(); ++food) {
        for (int16_t nutrient = 0; nutrient < loadedMarked.GetNumNutrients(); ++nutrient) {
          EXPECT_EQ(loadedPlain.GetNutrient(food, 0, 2, 1, nutrient),
                    loadedMarked.GetNutrient(food, 0, 2, 1, nutrient));
        }
      }
    }
  }
}

TEST(dbRowRuleCountTest, ValuesAreCountedAsEveryReaderCountsThem) {
  // The merge splits rows as the analysis does: a double quote opens or closes a quoted stretch wherever it
  // stands, and only one left open refuses the line (-1).
  const struct {
    const char* line;
    int32_t count;
  } cases[] = {
      {"", 1},          {"a", 1},           {"a,b,", 3},          {"\"a,b\",c", 2},  {"  \"a\"  ,b", 2},
      {",,", 3},        {"\"\"", 1},        {"a\"b", -1},         {"\"a\"b", 1},     {"\"a", -1},
      {"\"a\"\"b\"", 1},  {"1, \"x, y\" ,2", 3}, {"\t\"x, y\"\t,2", 2},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<size_t, size_t>> spans;
    const orvDbLineSplit split = orvDbSplitLine(c.line, spans);
    EXPECT_EQ(c.count, split.problem == orvDbLineSplit::Problem::None ? static_cast<int32_t>(spans.size()) : -1)
        << c.line;
  }
}

}  // namespace
