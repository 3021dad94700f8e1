// The per-respondent paths of an analysis run: nutrient rows of the database, daily foods reused from
// record to record, and the data file read a block at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "orvDatabase.h"
#include "orvUtil.h"
#include "orvquestionnaire.h"

namespace {

// Two age groups, sizes 0..2, three nutrients; values that single precision cannot hold exactly, so a
// row must give them as GetNutrient does (rounded to float), not as written.
std::string Foods(int sexes, int sexCode) {
  std::string text = "Food ID,Food Name,Age Group,Sex,Size,Energy,Protein,Fat\n";
  for (int food = 1; food <= 2; ++food)
    for (int age = 0; age < 2; ++age)
      for (int sex = 0; sex < sexes; ++sex)
        for (int size = 0; size < 3; ++size) {
          text += std::to_string(food) + ",\"Food\"," + std::to_string(age) + "," +
                  std::to_string(sexes == 1 ? sexCode : sex) + "," + std::to_string(size);
          for (int n = 0; n < 3; ++n)
            text += "," + std::to_string(food * 1000 + age * 100 + sex * 10 + size) + "." + std::to_string(n + 1);
          text += "\n";
        }
  return text;
}

class NutrientRowTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }
  std::string Write(const std::string& text) {
    const std::string path = dir_.file("foods.csv");
    testsupport::WriteFile(path, text);
    return path;
  }
  testsupport::TempDir dir_;
};

TEST_F(NutrientRowTest, EveryRowHoldsWhatGetNutrientGivesForEachNutrient) {
  TORVDatabase db(Write(Foods(2, 0)).c_str(), "", nullptr);
  for (int16_t food = 0; food <= 3; ++food)
    for (int16_t age = 0; age < 2; ++age)
      for (int16_t sex = 0; sex < 2; ++sex)
        for (int16_t size = 0; size < 3; ++size) {
          const float* row = db.GetNutrientRow(food, age, sex, size);
          for (int16_t n = 0; n < 3; ++n)
            ASSERT_EQ(static_cast<double>(row[n]), db.GetNutrient(food, age, sex, size, n))
                << food << " " << age << " " << sex << " " << size << " " << n;
        }
  // Food 0 and a food beyond the last one are rows of zeros.
  for (const int16_t food : {0, 3, 999}) {
    const float* row = db.GetNutrientRow(food, 1, 1, 2);
    EXPECT_EQ(row[0] + row[1] + row[2], 0.0f) << food;
  }
  EXPECT_EQ(db.GetNutrientRow(2, 1, 0, 2)[1], 2102.2f);
}

TEST_F(NutrientRowTest, CodesOutsideTheDatabaseAreRefusedAsGetNutrientRefusesThem) {
  TORVDatabase db(Write(Foods(2, 0)).c_str(), "", nullptr);
  struct Case {
    int16_t food, age, sex, size;
  };
  const Case cases[] = {{1, 0, 2, 0}, {1, 0, -1, 0}, {2, 0, 0, 3}, {1, -1, 0, 0}, {1, 2, 0, 0}, {-1, 0, 0, 0}};
  for (const Case& c : cases) {
    const ZdRaised expected = RaisedBy([&] { db.GetNutrient(c.food, c.age, c.sex, c.size, 0); });
    const ZdRaised raised = RaisedBy([&] { db.GetNutrientRow(c.food, c.age, c.sex, c.size); });
    EXPECT_EQ(raised.message, expected.message);
    EXPECT_FALSE(raised.message.empty());
    EXPECT_NE(raised.callpath.find("GetNutrientRow"), std::string::npos) << raised.callpath;
  }
  // An age group the database lacks is told as such, with what the database has, not as its sort order.
  EXPECT_EQ(ErrorOf<orvQuestException>([&] { db.GetNutrientRow(1, 2, 0, 0); })
                .rfind("The foods database has no values for the respondent's age group 2: it has 2 age groups "
                       "(codes 0 to 1).", 0),
            0u);
  EXPECT_EQ(ErrorOf([&] { db.GetNutrientRow(1, 0, 0, 3); }), "Invalid size 3, (current range is 0 - 2)");
}

TEST_F(NutrientRowTest, OneSexDatabaseServesItsSexAndBothAndRefusesTheOther) {
  TORVDatabase db(Write(Foods(1, 1)).c_str(), "", nullptr);
  ASSERT_EQ(db.GetNumSexes(), 1);
  for (const int16_t sex : {1, 2}) EXPECT_EQ(db.GetNutrientRow(2, 1, sex, 0)[2], 2100.3f) << sex;
  const ZdRaised raised = RaisedBy<orvQuestException>([&] { db.GetNutrientRow(2, 1, 0, 0); });
  EXPECT_EQ(raised.message, "Respondent's code for sex does not match the sex code in the foods database");
  EXPECT_EQ(raised.callpath.rfind("GetNutrientRow of TORVDatabase", 0), 0u) << raised.callpath;
}

TEST(DailyFoodPoolTest, ARestartedPoolHandsOutTheSameFoodsWithTheNewValues) {
  TDailyFoodPool pool;
  std::vector<TDailyFood*> first;
  for (int i = 0; i < 3; ++i) first.push_back(pool.Take(i + 1, static_cast<int16_t>(10 + i), 1, 0.5, '3', 0, false));
  pool.Restart();
  TDailyFood* again = pool.Take(7, 42, 2, 1.25, 'M', 1, true);
  EXPECT_EQ(again, first[0]);
  EXPECT_EQ(again->GetVariableID(), 7);
  EXPECT_EQ(again->GetFoodID(), 42);
  EXPECT_EQ(again->GetSizeCode(), 2);
  EXPECT_EQ(again->GetDailyFreq(), 1.25);
  EXPECT_EQ(again->GetFreqChar(), 'M');
  EXPECT_EQ(again->GetFreqStatus(), 1);
  EXPECT_TRUE(again->GetPropFlag());
  EXPECT_EQ(pool.Take(8, 43, 0, 0, '\0', 0, false), first[1]);
  EXPECT_EQ(pool.Take(9, 44, 0, 0, '\0', 0, false), first[2]);
  // Beyond the largest record so far the pool grows.
  TDailyFood* grown = pool.Take(10, 45, 0, 0, '\0', 0, false);
  for (TDailyFood* food : first) EXPECT_NE(grown, food);
}

// A run over records of 9 columns: ID 1-3, sex 4, apples 5 (frequency) and 6 (size), milk 7 (frequency),
// two spare columns.
class DataFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    ZdLibraryStartup();
    testsupport::WriteFile(
        qdd_,
        "[Questionnaire]\nStart Column=1\nLength=3\nNumber of Food Questions=2\nNumber of Frequency Formats=1\n"
        "Number of Size Formats=1\nDefault Size Code=1\n"
        "[Line Format]\nLength=9\nMissing Code=M\nError Code=E\n[Prop Format]\nNum Prop Codes=1\nProp0=1\n"
        "[Frequency Format1]\nNumber of Codes=3\nFormat Type=0\nTimes0=0\nUnit0=per Day\nFreq Text0=Never\n"
        "Times1=1\nUnit1=per Day\nFreq Text1=Daily\nTimes2=2\nUnit2=per Day\nFreq Text2=Twice\n"
        "[Size Format1]\nNumber of Codes=3\nCode0=0\nCode1=1\nCode2=2\n"
        "[Age Groups]\nNumber of Age Groups=1\nDefault Age Group=0\nAge0=0-99\n[Age]\nDefinition=none\n"
        "[Sex]\nDescription=Sex\nStart Column=4\nMale Code=0\nFemale Code=1\nDefault=1\n"
        "[Food Question1]\nDescription=Apples\nFrequency Format=1\nSeason Format=0\nFrequency Length=1\n"
        "Frequency Column=5\nSize Column=6\nSize Format=1\nNumber dBase Foods=1\ndBase Food1=1\n"
        "[Food Question2]\nDescription=Milk\nFrequency Format=1\nSeason Format=0\nFrequency Length=1\n"
        "Frequency Column=7\nNumber dBase Foods=1\ndBase Food1=2\n[Exclusion Criteria]\nMin Food Freqs=1\n");
    testsupport::WriteFile(foods_,
                           "Food ID,Food Name,Age Group,Sex,Size,Energy\n"
                           "1,Apple,0,0,0,10\n1,Apple,0,0,1,20\n1,Apple,0,0,2,40\n"
                           "1,Apple,0,1,0,10\n1,Apple,0,1,1,20\n1,Apple,0,1,2,40\n"
                           "2,Milk,0,0,0,100\n2,Milk,0,0,1,200\n2,Milk,0,0,2,400\n"
                           "2,Milk,0,1,0,100\n2,Milk,0,1,1,200\n2,Milk,0,1,2,400\n");
  }

  // The results lines after the header. The age is "." (no age asked).
  std::string Run(const std::string& data, int& read) {
    testsupport::WriteFile(data_, data);
    int analysed = 0;
    {
      TQuestionnaire run(data_.c_str(), qdd_.c_str(), results_.c_str(), "", "", foods_.c_str(), false, nullptr);
      run.ProcessFile(read, analysed, nullptr);
    }
    const std::string results = testsupport::ReadFile(results_);
    return results.substr(results.find("\r\n") + 2);
  }

  testsupport::TempDir dir_;
  std::string qdd_ = dir_.file("study.qdd");
  std::string foods_ = dir_.file("foods.csv");
  std::string data_ = dir_.file("study.dat");
  std::string results_ = dir_.file("study.results.txt");
};

TEST_F(DataFileTest, RecordsAreTheSameWhateverTheirLineEndsAndLengths) {
  // A01: apples daily at size 2 (40) and milk twice (2 x 200); A02: apples twice at size 0, no milk.
  const std::string expected =
      "A01,1,0,.,0,0,0,0,440.00\r\n"
      "A02,2,1,.,0,0,0,0,20.00\r\n";
  // A long run crosses the reader's 64 KiB blocks; after the 17 blank lines the 3120th CR falls on the
  // last byte of the first block and its LF on the first byte of the next.
  std::string many(17, '\n');
  std::string manyExpected;
  for (int i = 0; i < 9000; ++i) {
    many += (i % 2 ? "A021200  \r\n" : "A010122  \n");
    manyExpected += i % 2 ? "A02," + std::to_string(i + 1) + ",1,.,0,0,0,0,20.00\r\n"
                          : "A01," + std::to_string(i + 1) + ",0,.,0,0,0,0,440.00\r\n";
  }
  struct Case {
    const char* name;
    std::string data;
    int read;
    std::string results;
  };
  const Case cases[] = {
      {"LF", "A010122  \nA021200  \n", 2, expected},
      {"CR LF", "A010122  \r\nA021200  \r\n", 2, expected},
      {"no line end on the last record", "A010122  \r\nA021200  ", 2, expected},
      {"blank lines between", "\n\r\nA010122  \n   \nA021200  \n\n", 2, expected},
      {"many records", many, 9000, manyExpected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int read = -1;
    EXPECT_EQ(Run(c.data, read), c.results);
    EXPECT_EQ(read, c.read);
  }
}

TEST_F(DataFileTest, AReturnWithoutNewlineStopsTheRunAfterTheRecordsBeforeIt) {
  for (const std::string& data : {std::string("A010122  \nA021200  \rA0"), std::string("A010122  \nA021200  \r")}) {
    testsupport::WriteFile(data_, data);
    TQuestionnaire run(data_.c_str(), qdd_.c_str(), results_.c_str(), "", "", foods_.c_str(), false, nullptr);
    int read = -1;
    int analysed = -1;
    int32_t record = 0;
    const ZdRaised raised = RaisedBy([&] {
      try {
        run.ProcessFile(read, analysed, nullptr);
      } catch (orvQuestException& e) {
        record = e.GetRecordNumber();
        throw;
      }
    });
    // The second line's error, as the record it stands in, naming the line and the file.
    EXPECT_EQ(raised.message,
              "Line 2 holds a carriage return that no line feed follows (the file's lines end with CR alone, or a "
              "record holds a stray one): the lines of a questionnaire data file end with CR LF or LF.\nFile:  " +
                  data_);
    EXPECT_EQ(record, 2);
    EXPECT_NE(raised.callpath.find("ProcessFile of TQuestionnaire"), std::string::npos) << raised.callpath;
    EXPECT_EQ(analysed, 1);
  }
}

}  // namespace
