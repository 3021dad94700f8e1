// The results writer: estimates and detail lines from daily foods, percent of energy, its errors, and
// the text helpers of the outputs (fixed-point numbers in any locale, values that read back through the
// CSV reader).
#include "orvResults.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CSVFile.h"
#include "TestSupport.h"
#include "ZdArray.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "orvDatabase.h"
#include "orvUtil.h"

namespace {

// ---------------------------------------------------------------------------------------------------
// Numbers

TEST(ResultsTextTest, EstimatesAreWrittenAsPrintfWritesThemInTheCLocale) {
  const double values[] = {0,      0.5,      6.25,     0.125,    0.135,     2.675,   1234.5678, 1e15, -0.004,
                           -3.5,   1e-9,     999999.995, 22.5,   1.0 / 3, 2.0 / 3, 0.005,  0.015, 1e300,
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::max(),
                           -0.0,   std::numeric_limits<double>::denorm_min(), 9.99999999999999e14, 0.0049999999999999,
                           4503599627370495.5, 1125899906842624.25, -0.005, 12345.675};
  for (const double value : values) {
    char expected[400];
    std::snprintf(expected, sizeof expected, ",%4.2f", value);
    std::string line;
    orvAppendEstimate(line, value);
    EXPECT_EQ(line, expected) << value;
  }
}

// Values on and next to every hundredths halfway point, and doubles of random bits over the magnitudes the
// outputs see, against the C library's own conversion.
TEST(ResultsTextTest, EstimatesMatchPrintfOverHalfwayPointsAndRandomDoubles) {
  std::mt19937_64 random(20261212);
  std::uniform_int_distribution<int64_t> cents(-10000000, 10000000);
  std::uniform_int_distribution<int> exponent(-30, 50);
  std::uniform_real_distribution<double> unit(1.0, 2.0);
  std::vector<double> values;
  for (int i = 0; i < 100000; ++i) {
    const double halfway = (static_cast<double>(cents(random)) + 0.5) / 100;
    values.push_back(halfway);
    values.push_back(std::nextafter(halfway, 0.0));
    values.push_back(std::nextafter(halfway, 1e300));
    values.push_back(std::ldexp(unit(random), exponent(random)) * (i % 2 ? -1 : 1));
  }
  std::string line;
  char expected[400];
  int mismatches = 0;
  for (const double value : values) {
    line.clear();
    orvAppendEstimate(line, value);
    std::snprintf(expected, sizeof expected, ",%4.2f", value);
    if (line != expected && ++mismatches <= 5) ADD_FAILURE() << line << " written for " << expected;
  }
  EXPECT_EQ(mismatches, 0);
}

// A million doubles of random bits: every exponent, subnormals, NaNs of either sign, infinities.
TEST(ResultsTextTest, EstimatesMatchPrintfOverAMillionRandomBitPatterns) {
  std::mt19937_64 random(7);
  char written[kEstimateRoom];
  char expected[400];
  int mismatches = 0;
  for (int i = 0; i < 1000000; ++i) {
    uint64_t bits = random();
    // Half of them with an exponent near the values the outputs see (2^-20 .. 2^40).
    if (i % 2) bits = (bits & 0x800FFFFFFFFFFFFFull) | (static_cast<uint64_t>(1003 + random() % 60) << 52);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    const std::string text(written, orvWriteEstimate(written, value));
    std::snprintf(expected, sizeof expected, ",%4.2f", value);
    if (text != expected && ++mismatches <= 5) ADD_FAILURE() << text << " written for " << expected;
  }
  EXPECT_EQ(mismatches, 0);
}

// The numbers of detail lines: products of a single-precision database value and a daily frequency, with
// the frequencies a dictionary gives (halves, quarters, weeks and months, season proportions) that put
// many products on or next to a hundredths halfway point; negatives, zeros, huge values, NaN and
// infinity among the values; lines of 1 to 45 numbers, so that every position of the four- and
// eight-at-a-time computations is met. Each number as printf writes it, each sum as one product at a
// time gives it: through orvAppendContributions and through every version this processor can run.
TEST(ResultsTextTest, DetailNumbersMatchPrintfForAMillionProducts) {
  ASSERT_FALSE(orvContributionWriters().empty());
  EXPECT_STREQ(orvContributionWriters().back().name, "plain");
  for (size_t version = 0; version <= orvContributionWriters().size(); ++version) {
    // The last round goes through orvAppendContributions itself.
    const bool direct = version == orvContributionWriters().size();
    SCOPED_TRACE(direct ? "orvAppendContributions" : orvContributionWriters()[version].name);
    std::mt19937 random(42 + static_cast<unsigned>(version));
    std::uniform_int_distribution<int> cents(0, 99999), kind(0, 99), length(1, 45);
    const double frequencies[] = {0,      0.5,    0.25,    1.0 / 7, 2 / 30.4375, 5.5 / 7, 1, 2, 3, 0.125,
                                  0.375,  0.0625, 3.0 / 7, 0.25 * (5.5 / 7),     1e-300, -0.5, 1e6, 12.5};
    orvOutputBuffer out;
    std::vector<float> values;
    std::vector<double> estimates, expectedSums;
    std::string expected;
    char text[400];
    int products = 0;
    int mismatches = 0;
    while (products < 1000000) {
      const int count = length(random);
      values.resize(static_cast<size_t>(count));
      for (float& value : values) {
        const int k = kind(random);
        if (k < 80)
          value = static_cast<float>(cents(random)) / 100 / static_cast<float>(1 + k % 7 * 30);
        else if (k < 85)
          value = -static_cast<float>(cents(random)) / 8;
        else if (k < 90)
          value = k % 2 ? 0.0f : -0.0f;
        else if (k < 95)
          value = static_cast<float>(cents(random)) * (k % 2 ? 1e6f : 1.0f);
        else if (k < 97)
          value = k % 2 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::quiet_NaN();
        else
          value = std::ldexp(static_cast<float>(cents(random)) + 0.5f, -(k % 10) - 1);
      }
      const double frequency = kind(random) < 90
                                   ? frequencies[static_cast<size_t>(kind(random)) % std::size(frequencies)]
                                   : static_cast<double>(cents(random)) / 997;
      estimates.assign(static_cast<size_t>(count), 1.5);
      expectedSums = estimates;
      expected.clear();
      for (int n = 0; n < count; ++n) {
        const double contribution = static_cast<double>(values[static_cast<size_t>(n)]) * frequency;
        expectedSums[static_cast<size_t>(n)] += contribution;
        std::snprintf(text, sizeof text, ",%4.2f", contribution);
        expected += text;
      }
      out.Clear();
      out.Append("start");
      if (direct) {
        orvAppendContributions(out, estimates.data(), values.data(), frequency, count);
      } else {
        char* start = out.Room(static_cast<size_t>(count) * kEstimateRoom + 64);
        out.Extend(orvContributionWriters()[version].write(start, estimates.data(), values.data(), frequency, count));
      }
      const std::string written(out.Data(), out.Size());
      if (written != "start" + expected && ++mismatches <= 5)
        ADD_FAILURE() << written << "\n written for\n" << expected;
      for (int n = 0; n < count; ++n) {
        const double sum = estimates[static_cast<size_t>(n)];
        const double want = expectedSums[static_cast<size_t>(n)];
        if (!(sum == want || (std::isnan(sum) && std::isnan(want))) && ++mismatches <= 5)
          ADD_FAILURE() << "sum " << sum << " for " << want;
      }
      products += count;
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(ResultsTextTest, EstimatesKeepThePointUnderAGermanLocale) {
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8"))
    GTEST_SKIP() << "no German locale installed";
  std::string line;
  orvAppendEstimate(line, 1234.5678);
  orvAppendEstimate(line, 0.5);
  orvAppendInteger(line, -12345);
  std::setlocale(LC_NUMERIC, previous.c_str());
  EXPECT_EQ(line, ",1234.57,0.50-12345");
}

// ---------------------------------------------------------------------------------------------------
// Record texts and the CSV reader

// The value written between two others on a line of a file with a header row, read back by the CSV reader.
std::string ReadBack(const std::string& written) {
  testsupport::TempDir dir;
  const std::string path = dir.file("values.txt");
  testsupport::WriteFile(path, "\"A\",\"B\",\"C\"\r\nx," + written + ",y\r\n");
  CSVFile file(',', '"', nullptr, nullptr);
  file.GuessOpen(path.c_str(), ZDIO_OPEN_READ, true);
  EXPECT_EQ(file.GetNumRecords(), 1);
  file.GotoFirstRecord(nullptr);
  char value[256];
  file.GetCurrentRecord()->GetAlpha(1, value, sizeof value, false);
  char last[16];
  file.GetCurrentRecord()->GetAlpha(2, last, sizeof last, false);
  EXPECT_STREQ(last, "y");
  return value;
}

TEST(ResultsTextTest, RecordTextsReadBackUnchangedOrStopTheRun) {
  ZdLibraryStartup();
  struct Case {
    const char* text;
    const char* written;  // null: refused
    int16_t column;       // of the refusal, the value starting in column 10
  } const cases[] = {
      {"A001", "A001", 0},
      {"Smith, J", "\"Smith, J\"", 0},
      {",", "\",\"", 0},
      {"say \"hi\" now", "say \"hi\" now", 0},
      {"5'11\"", nullptr, 14},
      {"\"quoted\"", nullptr, 10},
      {"  \"x\"", nullptr, 12},
      {"a,\"b\"", nullptr, 12},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string line = "head,";
    int16_t column = -1;
    const ZdRaised raised = RaisedBy<orvQuestException>([&] { orvAppendRecordText(line, c.text, "Comment", 10); },
                                                        [&](const orvQuestException& e) { column = e.GetColumn(); });
    if (!c.written) {
      EXPECT_EQ(raised.message, "The value of \"Comment\" holds a double quote that the output file cannot keep unchanged.");
      EXPECT_EQ(column, c.column);
      continue;
    }
    ASSERT_FALSE(raised.raised) << raised.message;
    EXPECT_EQ(line, std::string("head,") + c.written);
    EXPECT_EQ(ReadBack(c.written), c.text);
  }
}

// ---------------------------------------------------------------------------------------------------
// Estimates and detail lines

// One age group, two sexes, one size; per serving Energy and Fat. Food 1: 4000 and 100; food 2: 0 and 12.5.
const char kFoods[] =
    "Food ID,Food Name,Age Group,Sex,Size,Energy,Fat\n"
    "1,Stew,0,0,0,4000,100\n1,Stew,0,1,0,4000,100\n"
    "2,Oil,0,0,0,0,12.5\n2,Oil,0,1,0,0,12.5\n";
const char kRecommendations[] = "[Energy]\r\nType=Energy\r\n\r\n[Fat]\r\nType=FAT\r\n";

class ResultsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ZdLibraryStartup();
    testsupport::WriteFile(foods_, kFoods);
    testsupport::WriteFile(recommendations_, kRecommendations);
  }
  void TearDown() override { Clear(); }

  std::unique_ptr<TResults> Make(const char* detail) {
    return std::make_unique<TResults>(foods_.c_str(), results_.c_str(), detail, recommendations_.c_str(), nullptr);
  }
  void Add(int32_t variableID, int16_t foodID, double frequency) {
    TDailyFood* food = new TDailyFood(variableID, foodID, 0, frequency, ZdString("2"), 0, false);
    foods_array_.AddElement(&food, foods_array_.GetNumElements());
  }
  void Clear() {
    for (int32_t i = 0; i < foods_array_.GetNumElements(); ++i) {
      TDailyFood* food = nullptr;
      foods_array_.GetElement(&food, i);
      delete food;
    }
    foods_array_.RemoveAllElements();
  }

  testsupport::TempDir dir_;
  std::string foods_ = dir_.file("foods.csv");
  std::string recommendations_ = dir_.file("recommend.ini");
  std::string results_ = dir_.file("r.results.txt");
  std::string detail_ = dir_.file("r.detail.txt");
  ZdArray foods_array_{static_cast<int16_t>(sizeof(TDailyFood*))};
};

TEST_F(ResultsTest, SumsValueTimesFrequencyAndWritesADetailLinePerFood) {
  auto results = Make(detail_.c_str());
  // Respondent R1 (sex 0): stew half a day gives energy 4000 x 0.5 = 2000 and fat 100 x 0.5 = 50, so the
  // fat share is 9 x 50 / 2000 x 100 = 22.50; food ID 0 (no database food) adds nothing but still gets
  // its line.
  Add(1, 1, 0.5);
  Add(2, 0, 3);
  results->Calculate(&foods_array_, 0, 0, ZdString("R1"), false);
  EXPECT_EQ(results->GetNutrientEstimates(), (std::vector<double>{2000, 50}));
  EXPECT_EQ(results->GetPercentEstimates(), (std::vector<double>{22.5}));
  // Respondent R2 (sex 1): oil half a day gives fat 12.5 x 0.5 = 6.25 and energy 0, so the share is 0.
  Clear();
  Add(1, 2, 0.5);
  results->Calculate(&foods_array_, 0, 1, ZdString("R2"), true);
  EXPECT_EQ(results->GetNutrientEstimates(), (std::vector<double>{0, 6.25}));
  EXPECT_EQ(results->GetPercentEstimates(), (std::vector<double>{0}));
  results->Close();
  EXPECT_EQ(testsupport::ReadFile(detail_),
            "R1,0,1,1,0,0.50,2000.00,50.00\r\n"
            "R1,0,2,0,0,3.00,0.00,0.00\r\n"
            "R2,1,1,2,0,0.50,0,0,0.00,6.25\r\n");
  EXPECT_EQ(testsupport::ReadFile(results_), "");
}

TEST_F(ResultsTest, WithoutDetailPathOnlyTheResultsFileIsOpened) {
  auto results = Make("   ");
  Add(1, 1, 1);
  results->Calculate(&foods_array_, 0, 0, ZdString("R1"), false);
  EXPECT_EQ(results->GetNutrientEstimates(), (std::vector<double>{4000, 100}));
  results->Close();
  EXPECT_TRUE(ZdIO::Exists(results_.c_str()));
  EXPECT_FALSE(ZdIO::Exists(detail_.c_str()));
}

TEST_F(ResultsTest, RefusesWhatItCannotCalculate) {
  struct Case {
    const char* name;
    bool withArray;
    int16_t ageGroup;
    int16_t sex;
    const char* message;
    bool recordError;
  } const cases[] = {
      {"no array", false, 0, 0, "TDailyFood array not allocated.", false},
      {"no age group", true, -1, 0, "Invalid age group.", true},
      {"no sex", true, 0, -1, "Invalid value for sex.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto results = Make(detail_.c_str());
    bool recordError = false;
    const ZdRaised raised = RaisedBy(
        [&] { results->Calculate(c.withArray ? &foods_array_ : nullptr, c.ageGroup, c.sex, ZdString("R"), false); },
        [&](const ZdException& e) { recordError = dynamic_cast<const orvQuestException*>(&e) != nullptr; });
    EXPECT_EQ(raised.message, c.message);
    EXPECT_EQ(raised.className, "TResults");
    EXPECT_EQ(recordError, c.recordError);
    // A failed writer has released its outputs.
    EXPECT_EQ(results->GetDatabase(), nullptr);
  }
  auto results = Make(detail_.c_str());
  ZdArray supplements(8);
  EXPECT_EQ(ErrorOf([&] { results->WriteResults(1, nullptr, &supplements, nullptr); }),
            "Dictionary or supplement estimates not allocated.");
}

TEST_F(ResultsTest, AOneSexDatabaseRefusesTheOtherSex) {
  // Men only (sex code 0): food 1 has energy 300 and fat 10.
  testsupport::WriteFile(foods_, "Food ID,Food Name,Age Group,Sex,Size,Energy,Fat\n1,Stew,0,0,0,300,10\n");
  auto results = Make(detail_.c_str());
  Add(1, 1, 2);
  const char* refusal = "Respondent's code for sex does not match the sex code in the foods database";
  // The men's values, once taken, do not serve a woman.
  results->Calculate(&foods_array_, 0, 0, ZdString("M"), false);
  EXPECT_EQ(results->GetNutrientEstimates(), (std::vector<double>{600, 20}));
  EXPECT_EQ(ErrorOf<orvQuestException>([&] { results->Calculate(&foods_array_, 0, 1, ZdString("W"), false); }),
            refusal);
  // A respondent of code 2 (both) is valued from the only sex held.
  results = Make(detail_.c_str());
  results->Calculate(&foods_array_, 0, 2, ZdString("B"), false);
  EXPECT_EQ(results->GetNutrientEstimates(), (std::vector<double>{600, 20}));
}

// A database without nutrient columns (five columns) is refused as it opens, before the writer could find
// it holds no nutrient: the message is the database's own.
TEST_F(ResultsTest, ADatabaseWithoutNutrientsIsRefused) {
  testsupport::WriteFile(foods_, "Food ID,Food Name,Age Group,Sex,Size\n1,Stew,0,0,0\n");
  const ZdRaised raised = RaisedBy([&] { Make(detail_.c_str()); });
  EXPECT_EQ(raised.message, "File is not a valid Quenda Food Database.\nIt has 5 columns; a foods database has at least "
                            "six: Food ID, Name, Age Group, Sex, Size, and the gram weight and the nutrients.\nFile:  " +
                                foods_);
  EXPECT_EQ(raised.className, "orvDbFile");
  EXPECT_NE(raised.callpath.find("TResults(const char *, ZdFileName, ZdFileName)"), std::string::npos)
      << raised.callpath;
}

}  // namespace
