/*
 * Tests TReportDat, the report definition, and how it builds, stores and reads its layout. It
 * takes nutrient names from the food database's header, from the sixth column on, and lays out the
 * daily, percent and pyramid tables. That layout comes from fixed positions chosen by the
 * database's name, or from the sections of the Recommendations file. The definition's session
 * stream is checked byte for byte and read back. FollowReadings is checked as it moves each row
 * onto its nutrient by name after the database or the Recommendations file changes. The fixture
 * writes a one-food database and the Recommendations file into a temporary folder, and the helpers
 * turn a table's cells into indexes, names, calories or first lines.
 */
#include "quReportData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdIO.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "orvDbFile.h"
#include "orvIniReading.h"
#include "orvUtil.h"

namespace {

// n nutrient names; the first few carry the names a Recommendations file speaks of.
std::vector<std::string> Nutrients(int n) {
  // For example, Nutrients(10) gives Energy, Protein, Carbohydrate, Sodium, N4, N5, N6, Fat,
  // "Nutrient 8", "Nutrient 9". Positions 1, 7 and 2 hold Protein, Fat and Carbohydrate, the
  // standard layout's percent rows.
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back("Nutrient " + std::to_string(i));
  const char* known[] = {"Energy", "Protein", "Carbohydrate", "Sodium", "N4", "N5", "N6", "Fat"};
  for (int i = 0; i < n && i < 8; ++i) names[static_cast<size_t>(i)] = known[i];
  return names;
}

// The five fixed columns, then one column per nutrient, and one Apple row with 1.5 for every
// nutrient.
std::string Database(const std::vector<std::string>& nutrients, const char* firstColumns = "Food ID,Name Of Food,Age Group,Sex,Size") {
  std::string header = firstColumns;
  std::string row = "1,Apple,0,0,0";
  for (const std::string& name : nutrients) {
    header += "," + name;
    row += ",1.5";
  }
  return header + "\r\n" + row + "\r\n";
}

// The section names are spelt in three cases (Energy, PROTEIN, fat), and "Unknown Nutrient"
// matches no database column.
const char* kRecommendations =
    "[Default Recommendation]\r\n"
    "Default Line=Ask your doctor\r\n"
    "\r\n"
    "[Energy]\r\n"
    "Type=Energy\r\n"
    "Number Daily Lines=1\r\n"
    "Daily Line1=2000 kcal\r\n"
    "\r\n"
    "[PROTEIN]\r\n"
    "Type=protein\r\n"
    "Number Daily Lines=1\r\n"
    "Daily Line1=46 g\r\n"
    "Number Percent Lines=1\r\n"
    "Percent Line1=10-35%\r\n"
    "\r\n"
    "[fat]\r\n"
    "Type=Fat\r\n"
    "\r\n"
    "[Unknown Nutrient]\r\n"
    "Type=other\r\n";

// The same encoders as the cell stream: two and four bytes, low byte first, a length-prefixed
// string ending in zero, and a one-byte bool.
std::string LE16(int value) { return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)}; }
std::string LE32(int64_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}
std::string CStr(const std::string& text) { return LE32(static_cast<int64_t>(text.size()) + 1) + text + '\0'; }
std::string Bool(bool value) { return std::string(1, value ? '\1' : '\0'); }

std::vector<int> Indexes(const std::vector<TIncludedCell>& cells) {
  std::vector<int> indexes;
  for (const TIncludedCell& cell : cells) indexes.push_back(cell.GetIndex());
  return indexes;
}

std::string FirstLine(const TIncludedCell& cell) {
  ZdString line;
  cell.GetTextLine(line, 0);
  return std::string(line);
}

class TReportDatTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  // The file's name is part of the input, since the standard pyramid rows depend on it.
  std::string WriteDatabase(const std::string& name, int nutrients) {
    const std::string path = dir.file(name);
    testsupport::WriteFile(path, Database(Nutrients(nutrients)));
    return path;
  }
  std::string WriteRecommendations(const std::string& text = kRecommendations) {
    const std::string path = dir.file("recommend.ini");
    testsupport::WriteFile(path, text);
    return path;
  }

  testsupport::TempDir dir;
};

}  // namespace

TEST_F(TReportDatTest, NutrientNamesAreTheColumnsFromTheSixthOn) {
  const std::string path = dir.file("six.csv");
  testsupport::WriteFile(path, Database({"Energy"}));
  // Built on three nutrients, then reloaded from a file with one, so the names and header come
  // from the later file.
  TReportDat report(WriteDatabase("db.csv", 3).c_str(), nullptr);
  report.LoadNutrientNames(path.c_str());
  ASSERT_EQ(report.GetNumNutrients(), 1);
  ZdString name;
  EXPECT_STREQ(report.GetNutrientName(name, 0), "Energy");
  EXPECT_STREQ(report.GetDBHeader(), "Food ID,Name Of Food,Age Group,Sex,Size,Energy");
  EXPECT_EQ(ErrorOf([&] { report.GetNutrientName(name, 1); }), "Index out of bounds or array uninitialized.");
}

TEST_F(TReportDatTest, NutrientNamesOfAMissingOrTooNarrowDatabaseAreErrors) {
  const std::string five = dir.file("five.csv");
  testsupport::WriteFile(five, Database({}));
  const std::string missing = dir.file("missing.csv");
  TReportDat report(WriteDatabase("db.csv", 3).c_str(), nullptr);

  // A database with only the five fixed columns is refused, and the call path names the function
  // that refused it.
  const ZdRaised narrow = RaisedBy([&] { report.LoadNutrientNames(five.c_str()); });
  EXPECT_EQ(narrow.message, "File is not a valid Quenda Food Database.\nFile:  " + five);
  EXPECT_NE(narrow.callpath.find("LoadNutrientNames() of TfrmReportOptions"), std::string::npos) << narrow.callpath;
  EXPECT_EQ(ErrorOf([&] { report.LoadNutrientNames(missing.c_str()); }),
            "Database file does not exist.\nFile:  " + missing);
  // After the failed loads the definition holds no nutrient names.
  EXPECT_EQ(report.GetNumNutrients(), 0);
}

TEST_F(TReportDatTest, StandardLayoutForAFortyNutrientDatabase) {
  // Without a Recommendations file the tables take the positions the layout was drawn up for.
  const TReportDat report(WriteDatabase("orv1_011703.csv", 40).c_str(), nullptr);
  EXPECT_TRUE(report.bIntro && report.bDaily && report.bPercent && report.bPyramid);
  EXPECT_FALSE(report.bInfo || report.bAge || report.bBirthDate || report.bQuestDate || report.bSex);
  EXPECT_EQ(report.GetIntroNumLines(), 18);
  ZdString line;
  EXPECT_STREQ(report.GetIntroLine(line, 0), "At the time you completed your ORV Questionnaire, we asked you to");
  EXPECT_STREQ(report.GetIntroLine(line, 5), "");
  EXPECT_STREQ(report.GetIntroLine(line, 17), "overall diet.");
  EXPECT_STREQ(report.GetDailyCaption(), "Your intake of nutrients");
  EXPECT_STREQ(report.GetPercentCaption(), "Your percentage of energy (calories) from protein, carbohydrate, and fat");
  EXPECT_STREQ(report.GetPyramidCaption(),
               "Your servings of food groups (based on the food guide pyramid serving sizes)");

  // Twenty-five daily rows at positions not in column order. Of the 40 nutrients, only the pyramid
  // positions 33 and 36 are within range.
  EXPECT_EQ(Indexes(report.GetDailyCells()), (std::vector<int>{0, 1, 7, 8, 2, 3, 4, 5, 6, 11, 13, 14, 15, 16, 17, 19,
                                                               18, 20, 21, 24, 23, 22, 25, 28, 27}));
  EXPECT_EQ(Indexes(report.GetPercentCells()), (std::vector<int>{1, 7, 2}));
  EXPECT_EQ(Indexes(report.GetPyramidCells()), (std::vector<int>{33, 36}));
  // Gives the nutrient position of the third daily row.
  EXPECT_EQ(report.GetDailyIndex(2), 7);
  // Two pyramid rows, so index 2 is one past the end.
  EXPECT_EQ(ErrorOf([&] { report.GetPyramidIndex(2); }), "Array index 2 out of bounds");
}

// A Type or Daily lines put a nutrient in the daily table (Energy, Protein, Fat, Calcium). Protein
// and Fat are typed for the percent table, and Pyramid lines put a nutrient in the pyramid table.
TEST_F(TReportDatTest, StandardRowsAreTheNutrientsTheRecommendationsFileNamesForEachTable) {
  using Names = std::vector<std::string>;
  const Names nutrients = {"Gram Weight", "Energy", "Protein", "Fruit", "Fat", "Calcium", "Milk", "Sugars"};
  const std::string db = dir.file("foods.csv");
  testsupport::WriteFile(db, Database(nutrients));
  const std::string sections =
      "[Default Recommendation]\r\nDefault Line=Ask\r\n[Energy]\r\nType=energy\r\n[protein]\r\nType=Protein\r\n"
      "[Fat]\r\nType=fat\r\n[Calcium]\r\nNumber Daily Lines=1\r\nDaily Line1=1000 mg\r\n";
  const struct Case {
    const char* name;
    std::string recommendations;
    Names daily, percent, pyramid;
  } cases[] = {
      // A food group's section has Pyramid lines and neither Daily lines nor a Type. No section names a food
      // group of this database here, so that table has no row.
      {"no food group column", sections + "[Vegetables]\r\nNumber Pyramid Lines=1\r\nPyramid Line1=3 cups\r\n",
       {"Energy", "Protein", "Fat", "Calcium"}, {"Protein", "Fat"}, {}},
      // Milk has lines for both tables.
      {"food groups by name",
       sections + "[FRUIT]\r\nNumber Pyramid Lines=1\r\nPyramid Line1=2 cups\r\n[Milk]\r\nNumber Pyramid "
                  "Lines=1\r\nPyramid Line1=3 cups\r\nNumber Daily Lines=1\r\nDaily Line1=a glass\r\n",
       {"Energy", "Protein", "Fat", "Calcium", "Milk"}, {"Protein", "Fat"}, {"Fruit", "Milk"}},
      // A file without Pyramid lines leaves that table to the positions (33 and on: none here).
      {"no pyramid lines", sections, {"Energy", "Protein", "Fat", "Calcium"}, {"Protein", "Fat"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case rewrites the same recommend.ini before building the definition.
    const TReportDat report(db.c_str(), WriteRecommendations(c.recommendations).c_str());
    const auto names = [&](const std::vector<TIncludedCell>& cells) {
      Names out;
      ZdString name;
      for (const TIncludedCell& cell : cells) out.emplace_back(report.GetNutrientName(name, cell.GetIndex()));
      return out;
    };
    EXPECT_EQ(names(report.GetDailyCells()), c.daily);
    EXPECT_EQ(names(report.GetPercentCells()), c.percent);
    EXPECT_EQ(names(report.GetPyramidCells()), c.pyramid);
    // A table left without a row is switched off.
    EXPECT_TRUE(report.bDaily && report.bPercent);
    // bPyramid is on exactly when the pyramid table has a row.
    EXPECT_EQ(report.bPyramid, !c.pyramid.empty());
  }
}

// In this database Fat is column 2, Carbohydrate 3 and Protein 6, yet the typed rows come out as
// Protein, Carbohydrate, Fat.
TEST_F(TReportDatTest, StandardPercentRowsAreTheNutrientsTypedProteinCarbohydrateAndFatInTheCaptionsOrder) {
  using Names = std::vector<std::string>;
  const Names nutrients = {"Gram Weight", "Energy", "Fat", "Carbohydrate", "Alcohol", "Saturated Fat", "Protein",
                           "Sugars", "Fibre"};
  const std::string typed =
      "[Energy]\r\nType=energy\r\n[protein]\r\nType=PROTEIN\r\n[Fat]\r\nType=fat\r\n[Saturated Fat]\r\n"
      "Type=other\r\n[Carbohydrate]\r\nType=Carbohydrate\r\n[Alcohol]\r\nType=alcohol\r\n";
  const struct Case {
    const char* name;
    const char* recommendations;  // null: no Recommendations file
    Names percent;
  } cases[] = {
      {"typed", typed.c_str(), {"Protein", "Carbohydrate", "Fat"}},
      // Where the file types none of the three, the rows stay at their positions.
      {"untyped", "[Energy]\r\nType=energy\r\n[Fibre]\r\nNumber Daily Lines=1\r\nDaily Line1=30 g\r\n",
       {"Energy", "Sugars", "Fat"}},
      {"no file", nullptr, {"Energy", "Sugars", "Fat"}},
  };
  const std::string db = dir.file("foods.csv");
  // Without typed sections, the standard positions 1, 7 and 2 give Energy, Sugars and Fat.
  testsupport::WriteFile(db, Database(nutrients));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty string when there is no file, passed on as a null name.
    const std::string ini = c.recommendations ? WriteRecommendations(c.recommendations) : std::string();
    const TReportDat report(db.c_str(), c.recommendations ? ini.c_str() : nullptr);
    Names percent;
    ZdString name;
    for (const TIncludedCell& cell : report.GetPercentCells())
      percent.emplace_back(report.GetNutrientName(name, cell.GetIndex()));
    EXPECT_EQ(percent, c.percent);
    EXPECT_STREQ(report.GetPercentCaption(), "Your percentage of energy (calories) from protein, carbohydrate, and fat");
  }
}

// The name is matched whatever its case. With only 40 nutrients, every position from 52 on is out
// of range, so no pyramid row is left.
TEST_F(TReportDatTest, FoodGroupRowsDependOnTheDatabaseName) {
  const struct {
    const char* name;
    int nutrients;
    std::vector<int> rows;
  } cases[] = {
      {"ORV1_081704.CSV", 90, {52, 53, 55, 63, 66, 70, 80}},
      {"orv1_122403.csv", 90, {52, 53, 55, 63, 66, 70, 80}},
      {"orv1_011703.csv", 90, {33, 36, 44, 47, 51, 60, 61}},
      {"ORV1_081704.CSV", 40, {}},
  };
  for (const auto& c : cases) {
    const TReportDat report(WriteDatabase(c.name, c.nutrients).c_str(), nullptr);
    EXPECT_EQ(Indexes(report.GetPyramidCells()), c.rows) << c.name;
  }
}

// Ten nutrients: Energy at 0, Protein at 1, Carbohydrate at 2 and Fat at 7. The sections match
// Energy, Protein and Fat, so those three are the standard daily rows.
TEST_F(TReportDatTest, RowsTakeTheirRecommendationsLinesOrTheDefaultLine) {
  TReportDat report(WriteDatabase("db.csv", 10).c_str(), WriteRecommendations().c_str());
  EXPECT_STREQ(report.GetDefaultLine(), "Ask your doctor");
  EXPECT_EQ(report.GetEnergyIndex(), 0);
  // A reference into the definition, so it also sees the row AddCell adds below.
  const std::vector<TIncludedCell>& daily = report.GetDailyCells();
  // The standard daily rows are the nutrients with a section; a row added for nutrient 8 has none.
  report.AddCell(8, rsDaily);
  ASSERT_EQ(daily.size(), 4u);
  EXPECT_EQ(FirstLine(daily[0]), "2000 kcal");        // Energy
  EXPECT_EQ(FirstLine(daily[1]), "46 g");             // Protein, found as PROTEIN
  EXPECT_EQ(FirstLine(daily[2]), "Ask your doctor");  // Fat: a section without daily lines
  EXPECT_EQ(FirstLine(daily[3]), "Ask your doctor");  // Nutrient 8: no section at all

  const std::vector<TIncludedCell>& percent = report.GetPercentCells();
  // The standard layout's percent rows are the nutrients typed protein and fat; a row added for Carbohydrate,
  // which has no section here, gives no energy.
  report.AddCell(2, rsPercent);
  ASSERT_EQ(percent.size(), 3u);
  EXPECT_EQ(FirstLine(percent[0]), "10-35%");
  EXPECT_EQ(percent[0].GetCalsPerGram(), 4);
  EXPECT_EQ(percent[1].GetCalsPerGram(), 9);
  EXPECT_EQ(percent[2].GetCalsPerGram(), -1);  // Carbohydrate has no section here

  // IsPercent ignores case but not blanks, while GetRecommend finds " fat " with its blanks around
  // it.
  EXPECT_TRUE(report.IsPercent("protein"));
  EXPECT_TRUE(report.IsPercent("Fat"));
  EXPECT_FALSE(report.IsPercent("Energy"));
  EXPECT_FALSE(report.IsPercent(" Fat"));  // IsPercent does not trim
  ASSERT_NE(report.GetRecommend(" fat "), nullptr);
  EXPECT_EQ(report.GetRecommend("Sugar"), nullptr);
}

TEST_F(TReportDatTest, WithoutARecommendationsFileEveryRowPrintsTheEmptyDefaultLine) {
  // A file name that does not exist, not a null name: the definition is still built, with no
  // recommendations and no energy nutrient.
  const TReportDat report(WriteDatabase("db.csv", 10).c_str(), dir.file("none.ini").c_str());
  EXPECT_EQ(report.GetNumRecommends(), 0);
  EXPECT_STREQ(report.GetDefaultLine(), "");
  EXPECT_EQ(report.GetEnergyIndex(), -1);
  for (const TIncludedCell& cell : report.GetDailyCells()) EXPECT_EQ(FirstLine(cell), "");
}

// The sections use LF line ends and differ only in case, and the later section replaces the
// earlier.
TEST_F(TReportDatTest, OfTwoSectionsOfTheSameNameTheLaterIsUsed) {
  const std::string ini = WriteRecommendations(
      "[Protein]\nType=protein\nNumber Daily Lines=1\nDaily Line1=first\n"
      "[PROTEIN]\nType=protein\nNumber Daily Lines=1\nDaily Line1=second\n");
  const TReportDat report(WriteDatabase("db.csv", 10).c_str(), ini.c_str());
  // The standard daily rows are the nutrients with a section: Protein alone here.
  ASSERT_EQ(report.GetDailyNumIncluded(), 1);
  EXPECT_EQ(FirstLine(report.GetDailyCells()[0]), "second");
  ZdString line;
  report.GetRecommend("Protein")->GetTextLine(line, 0, rsDaily);
  EXPECT_EQ(std::string(line), "second");
}

// A file whose only section is the default recommendation matches no nutrient, so the definition
// cannot be built and the constructor throws.
TEST_F(TReportDatTest, ARecommendationsFileMatchingNoNutrientIsATitledError) {
  const std::string ini = WriteRecommendations("[Default Recommendation]\nDefault Line=x\n");
  const std::string db = WriteDatabase("db.csv", 10);
  const auto caught = CaughtBy<orvException>([&] { TReportDat report(db.c_str(), ini.c_str()); });
  ASSERT_TRUE(caught.has_value());
  EXPECT_STREQ(caught->GetTitle(), "Error in Recommendations");
  // Both files named, and where each is chosen.
  EXPECT_EQ(std::string(caught->GetErrorMessage()),
            "Food and Nutrient Database file does not match Recommendations INI file.\n\nFoods database:\n    " + db +
                "\nRecommendations file:\n    " + ini +
                "\n\nNo section of the Recommendations file is named like a nutrient of the foods database (one of "
                "its columns from the sixth on; case aside).\nPlease change one of these files before executing an "
                "analysis or changing report options: the Recommendations file is chosen in File > Preferences..., "
                "the foods database in the main window.");
  const std::string callpath = caught->GetCallpath();
  // The call path names both the loader and the constructor.
  EXPECT_NE(callpath.find("LoadRecommendations of TReportDat"), std::string::npos) << callpath;
  EXPECT_NE(callpath.find("TReportDat of TReportDat"), std::string::npos) << callpath;
}

TEST_F(TReportDatTest, SessionPartIsWrittenByteForByte) {
  TReportDat report(WriteDatabase("db.csv", 3).c_str(), nullptr);
  // Clears every table's rows but keeps the switches and captions.
  report.ResetSelections();  // switches and captions stay
  report.bPercent = report.bPyramid = false;
  report.bIntro = true;
  report.SetIntroLine(0, "Hi");
  report.bDaily = true;
  report.SetDailyCaption("D");
  report.AddCell(2, rsDaily);
  // Three nutrients (positions 0 to 2), so position 3 adds no row.
  report.AddCell(3, rsDaily);  // beyond the three nutrients: no row
  report.SetPercentCaption("");
  report.SetPyramidCaption("P");
  report.AddCell(1, rsPyramid);
  report.bInfo = true;
  report.SetInfoCaption("I");
  report.SetInfoLine(0, "b");
  report.SetInfoLine(0, "a");
  report.bSex = true;

  const std::string path = dir.file("report.bin");
  {
    ZdIO out(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE);
    report.WriteToSession(out);
    out.Close();
  }
  // Each table is a switch, a caption, a row count and its rows, and each row holds an index,
  // calories, a line count and its lines. The percent part holds the energy index (-1 here) before
  // its row count, and the four identifier bools end the stream with bSex.
  const std::string expected = CStr("Food ID,Name Of Food,Age Group,Sex,Size,Energy,Protein,Carbohydrate") +
                               Bool(true) + LE16(1) + CStr("Hi") +                              // introduction
                               Bool(true) + CStr("D") + LE16(1) + LE16(2) + LE16(-1) + LE16(1) + CStr("") +  // daily
                               Bool(false) + CStr("") + LE16(-1) + LE16(0) +                    // percent
                               Bool(false) + CStr("P") + LE16(1) + LE16(1) + LE16(-1) + LE16(1) + CStr("") +  // pyramid
                               Bool(true) + CStr("I") + LE16(2) + CStr("a") + CStr("b") +       // information
                               Bool(false) + Bool(false) + Bool(false) + Bool(true);           // identifiers
  EXPECT_EQ(testsupport::ReadFile(path), expected);
}

TEST_F(TReportDatTest, StoredDefinitionIsReadBackWithItsOwnEnergyIndex) {
  const std::string db = WriteDatabase("db.csv", 10);
  const std::string ini = WriteRecommendations();
  // The header, an introduction with no lines, one daily row at position 1 with two lines, an
  // empty percent table with energy index 5, and empty pyramid and information parts.
  const std::string bytes = CStr("old header") + Bool(true) + LE16(0) + Bool(true) + CStr("Daily") + LE16(1) +
                            LE16(1) + LE16(-1) + LE16(2) + CStr("kept") + CStr("lines") + Bool(true) + CStr("%") +
                            LE16(5) + LE16(0) + Bool(false) + CStr("") + LE16(0) + Bool(false) + CStr("") + LE16(0);
  const struct {
    int16_t version;
    std::string tail;
    bool age, sex;
  } cases[] = {{1, "", false, false}, {2, Bool(true) + Bool(false) + Bool(false) + Bool(true), true, true}};
  for (const auto& c : cases) {
    const std::string path = dir.file("stored.bin");
    testsupport::WriteFile(path, bytes + c.tail);
    ZdIO in(path.c_str(), ZDIO_OPEN_READ);
    const TReportDat report(&in, db.c_str(), ini.c_str(), c.version);
    EXPECT_STREQ(report.GetDBHeader(), "old header");
    EXPECT_EQ(report.GetEnergyIndex(), 5);  // not the 0 the Recommendations file gives
    // The stored header is kept, but the nutrient names come from the ten-column database.
    EXPECT_EQ(report.GetNumNutrients(), 10);
    ASSERT_EQ(report.GetDailyNumIncluded(), 1);
    EXPECT_EQ(report.GetDailyCells()[0].GetNumTextLines(), 2);
    EXPECT_EQ(FirstLine(report.GetDailyCells()[0]), "kept");  // the stored lines, not the file's
    EXPECT_EQ(report.bAge, c.age);
    EXPECT_EQ(report.bSex, c.sex);
    // No bytes left shows that each version reads exactly its own layout.
    EXPECT_EQ(in.GetRemainingBytes(), 0);
  }
}

TEST_F(TReportDatTest, StoredRowCountsTheFileCannotHoldAreRefused) {
  const std::string db = WriteDatabase("db.csv", 10);
  const std::string head = CStr("h") + Bool(true) + LE16(0) + Bool(true) + CStr("Daily");
  const struct {
    std::string bytes;
    const char* message;
  } cases[] = {
      {head + LE16(-2), "Invalid number of report rows (-2) in the stream"},
      {head + LE16(3000) + LE16(1), "Invalid number of report rows (3000) in the stream"},
      {CStr("h") + Bool(true) + LE16(-7), "Invalid number of strings (-7) in the stream"},
      {LE32(100) + "short", "Invalid text length 100 found in stream"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("bad.bin");
    testsupport::WriteFile(path, c.bytes);
    ZdIO in(path.c_str(), ZDIO_OPEN_READ);
    const ZdRaised raised = RaisedBy([&] { TReportDat report(&in, db.c_str(), nullptr, 2); });
    EXPECT_EQ(raised.message, c.message);
    EXPECT_NE(raised.callpath.find("TReportDat(ZdIO *pIO, sDBFileName, sRecFileName) of TReportDat"),
              std::string::npos);
  }
}

TEST_F(TReportDatTest, AnUnreadableDatabaseKeepsAStoredLayoutButFailsANewOne) {
  // A quote that never closes: the header cannot be parsed.
  const std::string db = dir.file("broken.csv");
  // The header's opening quote never closes, so the header cannot be parsed.
  testsupport::WriteFile(db, "\"Food ID,Name Of Food,Age Group,Sex,Size,Energy\r\n1,Apple,0,0,0,1\r\n");
  const std::string ini = WriteRecommendations();
  const std::string stored = dir.file("stored.bin");
  // A version 2 definition whose one daily row is at position 4, with four false identifier bools
  // at the end.
  testsupport::WriteFile(stored, CStr("h") + Bool(false) + LE16(0) + Bool(true) + CStr("Daily") + LE16(1) + LE16(4) +
                                     LE16(-1) + LE16(1) + CStr("line") + Bool(false) + CStr("") + LE16(-1) + LE16(0) +
                                     Bool(false) + CStr("") + LE16(0) + Bool(false) + CStr("") + LE16(0) +
                                     std::string(4, '\0'));
  ZdIO in(stored.c_str(), ZDIO_OPEN_READ);
  const TReportDat kept(&in, db.c_str(), ini.c_str(), 2);
  // The stored definition is kept as it was read, with no nutrient names and its row still at 4,
  // while a new definition from the same files raises.
  EXPECT_EQ(kept.GetNumNutrients(), 0);
  EXPECT_EQ(Indexes(kept.GetDailyCells()), (std::vector<int>{4}));

  EXPECT_TRUE(RaisedBy([&] { TReportDat fresh(db.c_str(), ini.c_str()); }).raised);
}

namespace {

// The nutrient names of a table's rows, in order.
std::vector<std::string> RowNames(const TReportDat& report, const std::vector<TIncludedCell>& cells) {
  std::vector<std::string> names;
  ZdString name;
  for (const TIncludedCell& cell : cells) names.emplace_back(report.GetNutrientName(name, cell.GetIndex()));
  return names;
}

std::vector<int> CaloriesPerGram(const std::vector<TIncludedCell>& cells) {
  std::vector<int> calories;
  for (const TIncludedCell& cell : cells) calories.push_back(cell.GetCalsPerGram());
  return calories;
}

std::vector<std::string> FirstLines(const std::vector<TIncludedCell>& cells) {
  std::vector<std::string> lines;
  for (const TIncludedCell& cell : cells) lines.push_back(FirstLine(cell));
  return lines;
}

}  // namespace

TEST_F(TReportDatTest, FollowingAReadingKeepsEveryRowOnItsNutrientByName) {
  using Names = std::vector<std::string>;
  // Protein, Fat and Sodium are at positions 1, 3 and 4, which the rows below choose.
  const Names made = {"Energy", "Protein", "Carbohydrate", "Fat", "Sodium"};
  // The Recommendations file as edited: Protein's daily text changed, Fat no longer energy-giving.
  const std::string edited = std::string(kRecommendations).replace(std::string(kRecommendations).find("46 g"), 4, "50 g");
  const std::string noFatType = std::string(edited).replace(edited.find("Type=Fat"), 8, "Type=other");
  const struct Case {
    const char* name;
    Names database;
    std::string recommendations;
    Names daily, percent;                 // the rows' nutrients afterwards
    std::vector<int> percentCalories;
    Names dailyLines;
    int energy;                           // the energy nutrient's position afterwards
    Names missing;                        // rows refused (and left out when asked)
  } cases[] = {
      {"the same files", made, kRecommendations, {"Protein", "Fat", "Sodium"}, {"Protein", "Fat"}, {4, 9},
       {"46 g", "Ask your doctor", "Ask your doctor"}, 0, {}},
      {"Protein and Fat swapped, Energy moved", {"Fat", "Carbohydrate", "Protein", "Energy", "Sodium"},
       kRecommendations, {"Protein", "Fat", "Sodium"}, {"Protein", "Fat"}, {4, 9},
       {"46 g", "Ask your doctor", "Ask your doctor"}, 3, {}},
      // A name is its exact spelling: another case is another nutrient.
      {"names in another case", {"ENERGY", "protein", "Carbohydrate", "FAT", "sodium"}, kRecommendations, {}, {}, {},
       {}, 0,
       {"Protein (Nutrient Intake)", "Fat (Nutrient Intake)", "Sodium (Nutrient Intake)", "Protein (Percent of Energy)",
        "Fat (Percent of Energy)", "Fat (Food Pyramid Servings)"}},
      {"the Recommendations file edited", made, noFatType, {"Protein", "Fat", "Sodium"}, {"Protein", "Fat"}, {4, -1},
       {"50 g", "Ask your doctor", "Ask your doctor"}, 0, {}},
      {"Fat gone from the database", {"Energy", "Protein", "Carbohydrate", "Sodium"}, kRecommendations,
       {"Protein", "Sodium"}, {"Protein"}, {4}, {"46 g", "Ask your doctor"}, 0,
       {"Fat (Nutrient Intake)", "Fat (Percent of Energy)", "Fat (Food Pyramid Servings)"}},
  };
  const std::string ini = WriteRecommendations();
  // Each case runs twice: once refused as a whole, then with a list of rows to leave out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string first = dir.file("first.csv");
    testsupport::WriteFile(first, Database(made));
    for (const bool leaveOut : {false, true}) {
      // The definition is always made from the unedited file, before the case's own file replaces
      // it.
      testsupport::WriteFile(ini, kRecommendations);
      TReportDat report(first.c_str(), ini.c_str());
      report.ResetSelections();
      // The daily rows are Protein, Fat and Sodium, the percent rows Protein and Fat, and the
      // pyramid row Fat.
      for (int16_t i : {1, 3, 4}) report.AddCell(i, rsDaily);
      for (int16_t i : {1, 3}) report.AddCell(i, rsPercent);
      report.AddCell(3, rsPyramid);

      const std::string now = dir.file("now.csv");
      testsupport::WriteFile(now, Database(c.database));
      testsupport::WriteFile(ini, c.recommendations);
      const auto database = orvDbReading::Read(now.c_str());
      const auto recommendations = orvIniReading::Read(ini.c_str());
      std::vector<std::string> leftOut;
      // Without a list, a row whose nutrient is not there makes FollowReadings throw and change
      // nothing.
      if (!c.missing.empty() && !leaveOut) {
        const auto refused =
            CaughtBy<orvException>([&] { report.FollowReadings(database, recommendations); });
        ASSERT_TRUE(refused.has_value());
        EXPECT_STREQ(refused->GetTitle(), "Report Rows Not In The Foods Database");
        const std::string text = refused->GetErrorMessage();
        EXPECT_NE(text.find(now), std::string::npos) << text;
        for (const std::string& row : c.missing) EXPECT_NE(text.find("\n    " + row), std::string::npos) << text;
        EXPECT_NE(text.find("Options > Report Options..."), std::string::npos) << text;
        // Nothing changed: the rows still name what they named.
        EXPECT_EQ(RowNames(report, report.GetDailyCells()), (Names{"Protein", "Fat", "Sodium"}));
        EXPECT_EQ(CaloriesPerGram(report.GetPercentCells()), (std::vector<int>{4, 9}));
        continue;
      }
      // With a list, the refused rows are named in it and dropped. Where nothing is refused, the
      // list stays empty.
      report.FollowReadings(database, recommendations, leaveOut ? &leftOut : nullptr);
      EXPECT_EQ(leftOut, leaveOut ? c.missing : Names{});
      EXPECT_EQ(report.GetNumNutrients(), static_cast<int16_t>(c.database.size()));
      EXPECT_EQ(RowNames(report, report.GetDailyCells()), c.daily);
      EXPECT_EQ(RowNames(report, report.GetPercentCells()), c.percent);
      // The pyramid row, Fat, is the second daily name, and it stays only where nothing was
      // refused.
      EXPECT_EQ(RowNames(report, report.GetPyramidCells()),
                c.daily.size() > 1 && c.missing.empty() ? Names{c.daily[1]} : Names{});
      EXPECT_EQ(CaloriesPerGram(report.GetPercentCells()), c.percentCalories);
      EXPECT_EQ(FirstLines(report.GetDailyCells()), c.dailyLines);
      // In the swapped database Energy has moved to position 3.
      EXPECT_EQ(report.GetEnergyIndex(), c.energy);
      // The header becomes the new database's first line, up to its CR.
      EXPECT_EQ(std::string(report.GetDBHeader()), Database(c.database).substr(0, Database(c.database).find('\r')));
    }
  }
}

// Where a name is repeated, a row follows its place among the columns of that name: the first Fat
// stays with the first Fat. Names that differ in case are different names.
TEST_F(TReportDatTest, ARepeatedNameIsFollowedByItsPlaceAmongTheColumnsOfThatName) {
  using Names = std::vector<std::string>;
  const struct Case {
    const char* name;
    Names made, now;
    std::vector<int> daily;  // the rows' positions afterwards
    Names untold;            // rows that cannot be told apart, with what names them
  } cases[] = {
      {"the same", {"Energy", "Fat", "Protein", "Fat"}, {"Energy", "Fat", "Protein", "Fat"}, {1, 3, 2}, {}},
      {"moved", {"Energy", "Fat", "Protein", "Fat"}, {"Fat", "Protein", "Energy", "Fat"}, {0, 3, 1}, {}},
      {"names equal but for case", {"Energy", "protein", "Fat", "Protein"}, {"Protein", "Fat", "Energy", "protein"},
       {3, 0, 1}, {}},
      {"one Fat less", {"Energy", "Fat", "Protein", "Fat"}, {"Energy", "Fat", "Protein"}, {},
       {"Fat (Nutrient Intake): chosen as column 7, the 1st of 2 columns named so; this database has only 1 column "
        "named so (column 7)",
        "Fat (Nutrient Intake): chosen as column 9, the 2nd of 2 columns named so; this database has only 1 column "
        "named so (column 7)"}},
      {"one Fat more", {"Energy", "Fat", "Protein", "Alcohol"}, {"Energy", "Fat", "Protein", "Fat"}, {},
       {"Fat (Nutrient Intake): chosen as column 7, the only column named so; this database has 2 columns named so "
        "(columns 7 and 9)",
        "Alcohol (Nutrient Intake)"}},
  };
  const std::string ini = WriteRecommendations();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string made = dir.file("made.csv");
    testsupport::WriteFile(made, Database(c.made));
    TReportDat report(made.c_str(), ini.c_str());
    report.ResetSelections();
    // The rows are chosen out of column order: positions 1, 3 and 2.
    for (int16_t i : {1, 3, 2}) report.AddCell(i, rsDaily);
    const Names before = RowNames(report, report.GetDailyCells());

    const std::string now = dir.file("now.csv");
    testsupport::WriteFile(now, Database(c.now));
    const auto database = orvDbReading::Read(now.c_str());
    const auto recommendations = orvIniReading::Read(ini.c_str());
    if (c.untold.empty()) {
      report.FollowReadings(database, recommendations);
      EXPECT_EQ(Indexes(report.GetDailyCells()), c.daily);
      EXPECT_EQ(RowNames(report, report.GetDailyCells()), before);
      continue;
    }
    const auto refused = CaughtBy<orvException>([&] { report.FollowReadings(database, recommendations); });
    ASSERT_TRUE(refused.has_value());
    const std::string text = refused->GetErrorMessage();
    for (const std::string& row : c.untold) EXPECT_NE(text.find("\n    " + row + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("so that these rows cannot be told apart"), std::string::npos) << text;
    // When the rows cannot be told apart, the refusal leaves them as they were.
    EXPECT_EQ(RowNames(report, report.GetDailyCells()), before);
    // Report Options leaves them out, saying why.
    std::vector<std::string> leftOut;
    report.FollowReadings(database, recommendations, &leftOut);
    for (const std::string& row : c.untold)
      EXPECT_NE(std::find(leftOut.begin(), leftOut.end(), row), leftOut.end()) << row;
  }
}

TEST_F(TReportDatTest, ASessionsDefinitionKeepsTheNamesItWasMadeWith) {
  // Made with one database, stored, then read back after the file was saved again with Protein and Fat
  // swapped: the rows still name the nutrients they were chosen for.
  const std::vector<std::string> made = {"Energy", "Protein", "Carbohydrate", "Fat"};
  const std::string db = dir.file("db.csv");
  testsupport::WriteFile(db, Database(made));
  const std::string ini = WriteRecommendations();
  TReportDat report(db.c_str(), ini.c_str());
  report.ResetSelections();
  report.AddCell(1, rsDaily);
  report.AddCell(3, rsPercent);
  const std::string stored = dir.file("stored.bin");
  {
    ZdIO out(stored.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE);
    report.WriteToSession(out);
    out.Close();
  }
  testsupport::WriteFile(db, Database({"Energy", "Fat", "Carbohydrate", "Protein"}));
  ZdIO in(stored.c_str(), ZDIO_OPEN_READ);
  // Before following, the rows keep the names in the stored header, Protein and Fat, though
  // positions 1 and 3 of the database now hold Fat and Protein.
  TReportDat read(&in, db.c_str(), ini.c_str(), 2);
  EXPECT_EQ(RowNames(read, read.GetDailyCells()), std::vector<std::string>{"Protein"});
  EXPECT_EQ(RowNames(read, read.GetPercentCells()), std::vector<std::string>{"Fat"});
  read.FollowReadings(orvDbReading::Read(db.c_str()), orvIniReading::Read(ini.c_str()));
  // Following moves each row by name: Protein to 3 and Fat to 1, and the Fat row gets 9 calories
  // per gram.
  EXPECT_EQ(Indexes(read.GetDailyCells()), std::vector<int>{3});
  EXPECT_EQ(Indexes(read.GetPercentCells()), std::vector<int>{1});
  EXPECT_EQ(CaloriesPerGram(read.GetPercentCells()), std::vector<int>{9});

  // A definition stored without a database header, read while its database could not be, knows no names of
  // its own: it counts its rows in the database it follows.
  const std::string headerless = dir.file("headerless.bin");
  // The header holds no nutrient columns, and the one daily row is at position 1.
  testsupport::WriteFile(headerless, CStr("h") + Bool(false) + LE16(0) + Bool(true) + CStr("Daily") + LE16(1) +
                                         LE16(1) + LE16(-1) + LE16(1) + CStr("line") + Bool(false) + CStr("") +
                                         LE16(-1) + LE16(0) + Bool(false) + CStr("") + LE16(0) + Bool(false) +
                                         CStr("") + LE16(0) + std::string(4, '\0'));
  ZdIO stream(headerless.c_str(), ZDIO_OPEN_READ);
  // The database named here does not exist, so the definition is read with no nutrient names.
  TReportDat unnamed(&stream, dir.file("gone.csv").c_str(), ini.c_str(), 2);
  ASSERT_EQ(unnamed.GetNumNutrients(), 0);
  unnamed.FollowReadings(orvDbReading::Read(db.c_str()), orvIniReading::Read(ini.c_str()));
  // With no names to go by, the row keeps its position 1, which is Fat in the database it follows.
  EXPECT_EQ(RowNames(unnamed, unnamed.GetDailyCells()), std::vector<std::string>{"Fat"});
}
