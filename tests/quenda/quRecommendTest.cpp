/*
 * Tests TRecommend, which reads one section of a Recommendations file, and TIncludedCell, one
 * report row with a nutrient index, calories per gram and text lines. Sections are built in memory
 * from key=value lines by Section and Loaded, with no file involved. A cell's stream form is
 * compared byte for byte with strings built by LE16, LE32 and CStr, and then read back. Refusals
 * are checked through the message ErrorOf returns.
 */
#include "quRecommend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdIO.h"
#include "ZdIniFile.h"
#include "ZdRaised.h"

namespace {

// Builds an ini section in memory, one AddLine per "key=value" string, in order.
ZdIniSection Section(const char* name, const std::vector<std::string>& lines) {
  ZdIniSection section(name);
  for (const std::string& line : lines) section.AddLine(line.c_str());
  return section;
}

// Each test expects loading to succeed and gets the recommendation back by value.
TRecommend Loaded(const char* name, const std::vector<std::string>& lines) {
  const ZdIniSection section = Section(name, lines);
  TRecommend recommend;
  EXPECT_TRUE(recommend.LoadRecommend(&section));
  return recommend;
}

std::vector<std::string> Texts(const std::vector<ZdString>& lines) {
  return std::vector<std::string>(lines.begin(), lines.end());
}

// Two bytes, low byte first: 3 gives 03 00 and -1 gives FF FF.
std::string LE16(int value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}
// Four bytes, low byte first, and a negative value wraps: -5 gives FB FF FF FF.
std::string LE32(int64_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}
// A length that counts the terminating zero, then the text and the zero: "ab" gives 03 00 00 00
// 'a' 'b' 00, and "" gives 01 00 00 00 00.
std::string CStr(const std::string& text) { return LE32(static_cast<int64_t>(text.size()) + 1) + text + '\0'; }

}  // namespace

TEST(TRecommendTest, NameLosesItsBracketsAndIsUpperCased) {
  EXPECT_EQ(std::string(Loaded("Sodium", {"Type=other"}).GetName()), "SODIUM");
  // Every bracket is removed, inner ones too, before upper-casing, so "[Vit[amin] C]" becomes
  // "VITAMIN C".
  EXPECT_EQ(std::string(Loaded("[Vit[amin] C]", {"Type=other"}).GetName()), "VITAMIN C");
}

TEST(TRecommendTest, TypeIgnoresCaseAndUnknownValuesAreOther) {
  const struct {
    std::vector<std::string> lines;
    RecommendType type;
  } cases[] = {
      {{"Type=Protein"}, rtProtein},   {{"Type=PROTEIN"}, rtProtein}, {{"Type=energy"}, rtEnergy},
      {{"Type=Fat"}, rtFat},           {{"Type=Carbohydrate"}, rtCarbohydrate}, {{"Type=ALCOHOL"}, rtAlcohol},
      {{"Type=kcal"}, rtOther},        {{"Daily Line1=x"}, rtOther},            {{"Type="}, rtOther},
  };
  for (const auto& c : cases) EXPECT_EQ(Loaded("Protein", c.lines).GetType(), c.type) << c.lines[0];
}

// The count decides how many lines there are, and a line key that is missing within the count
// gives an empty line in its place.
TEST(TRecommendTest, LinesFollowTheirCountsAndMissingLineKeysStayEmpty) {
  const TRecommend recommend = Loaded("Protein", {"Number Daily Lines=3", "Daily Line1=first", "Daily Line3=third",
                                                  "Number Percent Lines=1", "Percent Line1=10-35%",
                                                  "Number Pyramid Lines=2", "Pyramid Line2=two"});
  EXPECT_EQ(Texts(recommend.GetLines(rsDaily)), (std::vector<std::string>{"first", "", "third"}));
  EXPECT_EQ(Texts(recommend.GetLines(rsPercent)), (std::vector<std::string>{"10-35%"}));
  EXPECT_EQ(Texts(recommend.GetLines(rsPyramid)), (std::vector<std::string>{"", "two"}));
  EXPECT_EQ(recommend.GetNumDailyLines(), 3);
}

TEST(TRecommendTest, CountsThatAreMissingZeroNegativeOrNotNumbersGiveNoLines) {
  for (const char* count : {"", "Number Daily Lines=0", "Number Daily Lines=-1", "Number Daily Lines=-4",
                            "Number Daily Lines=three"}) {
    std::vector<std::string> lines{"Daily Line1=ignored"};
    // An empty entry stands for no count line at all.
    if (*count) lines.push_back(count);
    EXPECT_EQ(Loaded("Fat", lines).GetNumDailyLines(), 0) << count;
  }
}

// A table's valid indexes run from 0 to its count less one. Pyramid has a count of 1 but no line
// key, so index 0 is valid and index 1 is not.
TEST(TRecommendTest, GetTextLineRefusesIndexesOutsideTheLinesAndUnknownTables) {
  const TRecommend recommend = Loaded("Fat", {"Number Daily Lines=1", "Daily Line1=one", "Number Pyramid Lines=1"});
  ZdString out;
  recommend.GetTextLine(out, 0, rsDaily);
  EXPECT_EQ(std::string(out), "one");

  const struct {
    int32_t index;
    RptSection table;
    const char* message;
  } cases[] = {
      {1, rsDaily, "lIndex out of gpDailyText range."},
      {-1, rsDaily, "lIndex out of gpDailyText range."},
      {0, rsPercent, "lIndex out of gpPercentText range."},
      {1, rsPyramid, "lIndex out of gpPyramidText range."},
      {0, static_cast<RptSection>(3), "Invalid Recommendation type."},
  };
  for (const auto& c : cases) {
    // Set before each call, so the test can see that a refusal overwrites out with "NONE".
    out = "old";
    EXPECT_EQ(ErrorOf([&] { recommend.GetTextLine(out, c.index, c.table); }), c.message);
    EXPECT_EQ(std::string(out), "NONE");
  }
}

// quCompareRecommend takes pointers to the recommendation pointers and returns -1, 0 or 1. BETA
// equals the upper-cased "beta" whatever their Types.
TEST(TRecommendTest, CompareOrdersByBytesOfTheNames) {
  const TRecommend a = Loaded("ALPHA", {"Type=x"});
  const TRecommend b = Loaded("beta", {"Type=x"});  // upper-cased: BETA
  const TRecommend b2 = Loaded("BETA", {"Type=y"});
  const TRecommend* pa = &a;
  const TRecommend* pb = &b;
  const TRecommend* pb2 = &b2;
  EXPECT_EQ(quCompareRecommend(&pa, &pb), -1);
  EXPECT_EQ(quCompareRecommend(&pb, &pa), 1);
  EXPECT_EQ(quCompareRecommend(&pb, &pb2), 0);
}

// Calories per gram are set only for the percent table (protein and carbohydrate 4, fat 9, alcohol
// 7). Every other table or type gives -1.
TEST(TIncludedCellTest, CaloriesPerGramOnlyInThePercentTable) {
  const struct {
    RecommendType type;
    int16_t daily, percent, pyramid;
  } cases[] = {
      {rtEnergy, -1, -1, -1}, {rtProtein, -1, 4, -1},     {rtFat, -1, 9, -1},
      {rtCarbohydrate, -1, 4, -1}, {rtAlcohol, -1, 7, -1}, {rtOther, -1, -1, -1},
  };
  for (const auto& c : cases) {
    TIncludedCell cell;
    cell.SetCalsPerGram(c.type, rsDaily);
    EXPECT_EQ(cell.GetCalsPerGram(), c.daily);
    cell.SetCalsPerGram(c.type, rsPercent);
    EXPECT_EQ(cell.GetCalsPerGram(), c.percent) << static_cast<int>(c.type);
    cell.SetCalsPerGram(c.type, rsPyramid);
    EXPECT_EQ(cell.GetCalsPerGram(), c.pyramid);
  }
}

// A cell takes its index, its calories per gram for the table, and a copy of that table's lines
// from the recommendation.
TEST(TIncludedCellTest, SetCellCopiesTheTablesLinesOrTheDefaultLine) {
  const TRecommend protein =
      Loaded("Protein", {"Type=protein", "Number Daily Lines=2", "Daily Line1=46 g", "Daily Line2=per day"});
  TIncludedCell cell;
  cell.SetCell(4, &protein, rsDaily, "See your doctor");
  EXPECT_EQ(cell.GetIndex(), 4);
  EXPECT_EQ(cell.GetCalsPerGram(), -1);
  ASSERT_EQ(cell.GetNumTextLines(), 2);
  ZdString line;
  cell.GetTextLine(line, 1);
  EXPECT_EQ(std::string(line), "per day");

  // No percent lines of its own: the default line, but the protein's calories per gram.
  cell.SetCell(5, &protein, rsPercent, "See your doctor");
  EXPECT_EQ(cell.GetCalsPerGram(), 4);
  ASSERT_EQ(cell.GetNumTextLines(), 1);
  cell.GetTextLine(line, 0);
  EXPECT_EQ(std::string(line), "See your doctor");

  TIncludedCell bare;
  // Without a recommendation the cell holds one line, the default one (empty here), and calories
  // of -1.
  bare.SetCell(7, rsPercent, "");
  EXPECT_EQ(bare.GetIndex(), 7);
  EXPECT_EQ(bare.GetCalsPerGram(), -1);
  EXPECT_EQ(bare.GetNumTextLines(), 1);

  // An unknown table and a null recommendation get the same refusal.
  EXPECT_EQ(ErrorOf([&] { cell.SetCell(1, &protein, static_cast<RptSection>(5), ""); }),
            "Invalid TRecommend object passed to SetCell.");
  EXPECT_EQ(ErrorOf([&] { cell.SetCell(1, nullptr, rsDaily, ""); }), "Invalid TRecommend object passed to SetCell.");
  EXPECT_EQ(ErrorOf([&] { cell.GetTextLine(line, 1); }), "Array index 1 out of bounds");
}

class TIncludedCellStreamTest : public ::testing::Test {
protected:
  testsupport::TempDir dir;
  std::string path = dir.file("cell.bin");
};

TEST_F(TIncludedCellStreamTest, WritesIndexCaloriesAndLinesAndReadsThemBack) {
  TIncludedCell cell;
  // SetCell sets the calories again from the recommendation, so this earlier call does not decide
  // the stored 9.
  cell.SetCalsPerGram(rtFat, rsPercent);
  const TRecommend fat = Loaded("Fat", {"Type=fat", "Number Percent Lines=2", "Percent Line1=ab"});
  cell.SetCell(3, &fat, rsPercent, "default");
  {
    ZdIO out(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE);
    cell.WriteIncludedCell(out);
    out.Close();
  }
  const std::string expected = LE16(3) + LE16(9) + LE16(2) + CStr("ab") + CStr("");
  EXPECT_EQ(testsupport::ReadFile(path), expected);

  ZdIO in(path.c_str(), ZDIO_OPEN_READ);
  TIncludedCell back;
  back.ReadIncludedCell(in);
  EXPECT_EQ(back.GetIndex(), 3);
  EXPECT_EQ(back.GetCalsPerGram(), 9);
  ASSERT_EQ(back.GetNumTextLines(), 2);
  ZdString line;
  back.GetTextLine(line, 0);
  EXPECT_EQ(std::string(line), "ab");
}

// Each stream begins with index 0 and calories -1, then a line count or a length that is negative
// or larger than the bytes left: three strings with only one present, or a length of 2000000000
// followed by two bytes.
TEST_F(TIncludedCellStreamTest, RefusesCountsAndLengthsTheFileCannotHold) {
  const struct {
    std::string bytes;
    const char* message;
  } cases[] = {
      {LE16(0) + LE16(-1) + LE16(-1), "Invalid number of strings (-1) in the stream"},
      {LE16(0) + LE16(-1) + LE16(3) + CStr("a"), "Invalid number of strings (3) in the stream"},
      {LE16(0) + LE16(-1) + LE16(1) + LE32(-5), "Invalid text length -5 found in stream"},
      {LE16(0) + LE16(-1) + LE16(1) + LE32(2000000000) + "ab", "Invalid text length 2000000000 found in stream"},
  };
  for (const auto& c : cases) {
    testsupport::WriteFile(path, c.bytes);
    ZdIO in(path.c_str(), ZDIO_OPEN_READ);
    TIncludedCell cell;
    EXPECT_EQ(ErrorOf([&] { cell.ReadIncludedCell(in); }), c.message);
  }
}
