/*
 * Tests the checks and the OK handlers of the editor's two merge dialogs: the define-food dialog,
 * which takes a gram weight file and an optional nutrient file, and the nutrient dialog, which
 * takes a nutrient file alone. Each case scripts the window services' answers, calls a check or an
 * OK, and compares the result and the boxes recorded as "caption|text". dbDialogOKTest writes
 * kDatabase afresh into working.csv before each test, reads it back after each OK, and requires
 * that every OK reporting a change leaves a database the analysis loads.
 */
#include "dbChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OstrelTestSupport.h"

namespace {

using ostreltest::kDatabase;
using ostreltest::kGramHeader;

// Every invalid gram file box ends with this text after the file's path, so a case's expected box
// is its reason, then the path, then this tail.
const char* kGramTail =
    "\n\nis not a valid Gram Weight file.\nPlease verify that the correct file has been specified.\nThe Gram Weight "
    "file format is described in help.";
// The same tail for an invalid nutrient file, placed after the path in the box.
const char* kNutrientTail =
    "\n\nis not a valid Nutrient Text file.\nPlease verify that the correct file has been specified.\nThe "
    "Nutrient Text file format is described in help.";
// Asked by the define-food dialog when its nutrient field is blank; Yes lets the new foods in with
// every nutrient 0.00, No keeps the dialog open.
const char* kZeroQuestion =
    "You did not specify a nutrient file.  Do you want all nutrient values set to zero for the new foods?";

class dbChecksTest : public ostreltest::OstrelTest {};

// Each file differs from a good gram file in one way: seven adds Energy, renamed says "Age", five
// lacks Gram Weight, and twice names a sixth column "size", which the expected box counts as the
// same name as "Size" in column 5.
TEST_F(dbChecksTest, TheGramCheckWantsAnExistingFileOfTheSixColumns) {
  const std::string good = Write("good.csv", std::string(kGramHeader) + "3,A,2,0,0,1\n");
  const std::string seven = Write("seven.csv", "Food ID,Name,Sex,Age Group,Size,Gram Weight,Energy\n3,A,2,0,0,1,5\n");
  const std::string renamed = Write("renamed.csv", "Food ID,Name,Sex,Age,Size,Gram Weight\n3,A,2,0,0,1\n");
  const std::string five = Write("five.csv", "Food ID,Name,Sex,Age Group,Size\n3,A,2,0,0\n");
  const std::string twice = Write("twice.csv", "Food ID,Name,Sex,Age Group,Size,size\n3,A,2,0,0,1\n");
  // A header with no rows still passes the check.
  const std::string headerOnly = Write("header.csv", std::string(kGramHeader));
  // The shared middle of a wrong-column box; its leading quote closes the column name that each
  // case's text opens.
  const std::string notOfSix =
      "\" is not one of the six columns of a gram weight file (Food ID, Name, Sex, Age Group, Size and Gram "
      "Weight).\n";
  // Each case holds the text typed in the field, whether CheckGrams passes it, and the one box it
  // must show ("" for none).
  const struct {
    std::string typed;
    bool passes;
    std::string shown;
  } cases[] = {
      {"", false, "Error|Please specify the file containing the gram amounts."},
      {"   ", false, "Error|Please specify the file containing the gram amounts."},
      {dir_.file("missing.csv"), false, "Error|The file containing the gram weights does not exist."},
      {dir_.path().string(), false, "Error|The file containing the gram weights does not exist."},
      // The box names the column that is wrong.
      {seven, false, "Error:  Invalid File|The column \"Energy" + notOfSix + seven + kGramTail},
      {renamed, false, "Error:  Invalid File|The column \"Age" + notOfSix + renamed + kGramTail},
      {five, false, "Error:  Invalid File|The file has no column \"Gram Weight\".\n" + five + kGramTail},
      {twice, false,
       "Error:  Invalid File|The column \"size\" is named twice (columns 5 and 6): each column of a gram weight file "
       "needs a name of its own.\n" + twice + kGramTail},
      {" " + good + " ", true, ""},
      {headerOnly, true, ""},
  };
  // Messages are cleared before each case so Shown holds that case's box alone; the typed text is
  // printed on failure to tell the cases apart.
  for (const auto& c : cases) {
    services_.messages.clear();
    EXPECT_EQ(c.passes, CheckGrams(c.typed.c_str())) << c.typed;
    // A failing check shows exactly one box and a passing one shows none; a padded path passes, so
    // the typed text is trimmed before the file is looked up.
    EXPECT_EQ(c.shown.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.shown}, Shown()) << c.typed;
  }
}

// The define-food dialog may take no nutrient file after a Yes, while the nutrient dialog refuses
// a blank field outright; both refuse a file naming the database's Gram Weight column and a file
// of Food ID alone.
TEST_F(dbChecksTest, TheNutrientChecksOfBothDialogs) {
  const std::string good = Write("good.csv", "Food ID,Energy\n1,5\n");
  const std::string grams = Write("grams.csv", "Food ID,Energy,Gram Weight\n1,5,100\n");
  const std::string single = Write("single.csv", "Food ID\n1\n");
  const std::string missing = dir_.file("missing.csv");
  const struct {
    std::string typed;
    bool defineFood;
    // The replies queued for any question the call asks; an empty list means the case expects no
    // question.
    std::vector<orvAnswer> answers;
    bool passes;
    std::string shown;
  } cases[] = {
      {"", true, {orvAnswer::Yes}, true, std::string("Confirm|") + kZeroQuestion},
      {" ", true, {orvAnswer::No}, false, std::string("Confirm|") + kZeroQuestion},
      {"", false, {}, false, "Error|Please specify a nutrient file."},
      {missing, true, {}, false, "Error|The file containing the nutrient values does not exist."},
      {missing, false, {}, false, "Error|The file containing the nutrient values does not exist."},
      {grams, true, {}, false,
       "Error:  Invalid File|The column \"Gram Weight\" is a key column of the database: a nutrient file can not "
       "fill it.  Rename or remove that column of the nutrient file.\n" + grams + kNutrientTail},
      {single, false, {}, false,
       "Error:  Invalid File|The file has one column: a nutrient file has the column \"Food ID\" and a column for "
       "each nutrient.\n" + single + kNutrientTail},
      {good, true, {}, true, ""},
      {good, false, {}, true, ""},
  };
  for (const auto& c : cases) {
    services_.messages.clear();
    // Answers are reassigned each case so a reply left unused by one case cannot answer the next.
    services_.answers.assign(c.answers.begin(), c.answers.end());
    const bool passed = c.defineFood ? CheckDefineFoodNutrients(c.typed.c_str()) : CheckNutrients(c.typed.c_str());
    EXPECT_EQ(c.passes, passed) << c.typed;
    EXPECT_EQ(c.shown.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.shown}, Shown()) << c.typed;
    // When a case scripts a reply, the question it answers must offer exactly Yes and No.
    if (!c.answers.empty()) {
      EXPECT_EQ(orvButtons::YesNo, services_.messages.at(0).buttons);
    }
  }
}

// With 22 foods the question names the first 20, one per line, and counts the other 22 - 20 = 2;
// food 1 has one column and foods 2 to 20 two, joined by ", ".
TEST(dbZeroingQuestionTest, TwentyFoodsAreNamedAndTheRestCounted) {
  std::vector<dbZeroedFood> zeroed;
  for (int id = 1; id <= 22; ++id) zeroed.push_back({id, {"Energy", "Fat"}});
  zeroed[0].columns = {"Vitamin C"};
  std::string expected = "These nutrient values of existing foods will be set to 0.00:\n\nFood ID 1:  Vitamin C";
  for (int id = 2; id <= 20; ++id) expected += "\nFood ID " + std::to_string(id) + ":  Energy, Fat";
  expected += "\n... and 2 more foods\n\nDo you want to continue?";
  EXPECT_EQ(expected, dbZeroingQuestion(zeroed));
  // With exactly 20 foods every one is named, so no "more foods" line follows.
  zeroed.resize(20);
  EXPECT_EQ(std::string::npos, dbZeroingQuestion(zeroed).find("more foods"));
}

class dbDialogOKTest : public ostreltest::OstrelTest {
protected:
  void SetUp() override {
    OstrelTest::SetUp();
    // Each test starts from the same four rows of kDatabase, so a test that changed the file
    // leaves nothing for the next.
    database_ = Write("working.csv", kDatabase);
  }
  std::string Database() const { return Read(database_); }
  // A dialog's OK; a merge that changed the database must leave one the analysis loads.
  template <class F>
  dbMergeResult OK(F&& ok) {
    // Only an OK that reports a change has written the database, so only then is the analysis
    // asked to load it.
    const dbMergeResult result = ok();
    if (result.changed) ExpectTheAnalysisLoads(database_);
    return result;
  }
  std::string database_;
};

// The gram rows list Sex before Age Group as kGramHeader does; the merged rows put them in the
// database's order, so "3,Egg,2,0,0,50" goes in as "3,\"Egg\",0,2,0,50".
TEST_F(dbDialogOKTest, DefineFoodWithoutANutrientFileAsksFirst) {
  const std::string grams = Write("grams.csv", std::string(kGramHeader) + "3,Egg,2,0,0,50\n3,Egg,2,0,1,100\n");
  services_.answers = {orvAnswer::No};
  dbMergeResult result = OK([&] { return dbDefineFoodOK(database_.c_str(), grams.c_str(), ""); });
  EXPECT_FALSE(result.close);
  EXPECT_FALSE(result.changed);
  EXPECT_EQ(kDatabase, Database());

  services_.messages.clear();
  services_.answers = {orvAnswer::Yes};
  // A field of spaces counts as no nutrient file and asks the same question; after Yes both Egg
  // rows get 0.00 for Energy and Fat.
  result = OK([&] { return dbDefineFoodOK(database_.c_str(), grams.c_str(), "  "); });
  EXPECT_TRUE(result.close);
  EXPECT_TRUE(result.changed);
  EXPECT_EQ(std::vector<std::string>{std::string("Confirm|") + kZeroQuestion}, Shown());
  EXPECT_EQ(std::string(kDatabase) + "3,\"Egg\",0,2,0,50,0.00,0.00\n3,\"Egg\",0,2,1,100,0.00,0.00\n", Database());
}

// Food 1 gets new gram weights and an Energy value but no Fat, so Fat would become 0.00; the
// question names only food 1's Fat.
TEST_F(dbDialogOKTest, ValuesOfExistingFoodsAreNeverZeroedWithoutAYes) {
  const std::string grams = Write("grams.csv", std::string(kGramHeader) + "1,,2,0,0,110\n1,,2,0,1,220\n");
  const std::string nutrients = Write("nutrients.csv", "Food ID,Energy\n1,60\n");
  const std::string question =
      "Confirm|These nutrient values of existing foods will be set to 0.00:\n\nFood ID 1:  Fat\n\nDo you want to "
      "continue?";
  // No leaves the dialog open and the database byte for byte as it was.
  services_.answers = {orvAnswer::No};
  dbMergeResult result = OK([&] { return dbDefineFoodOK(database_.c_str(), grams.c_str(), nutrients.c_str()); });
  EXPECT_FALSE(result.close);
  EXPECT_FALSE(result.changed);
  EXPECT_EQ(std::vector<std::string>{question}, Shown());
  EXPECT_EQ(kDatabase, Database());

  services_.messages.clear();
  services_.answers = {orvAnswer::Yes};
  result = OK([&] { return dbDefineFoodOK(database_.c_str(), grams.c_str(), nutrients.c_str()); });
  EXPECT_TRUE(result.close);
  EXPECT_TRUE(result.changed);
  EXPECT_EQ(std::vector<std::string>{question}, Shown());
  // The gram file's empty name keeps "Milk, whole"; Energy follows 60 × 110 / 100 = 66.00 and 60 ×
  // 220 / 100 = 132.00, and Fat drops to 0.00.
  EXPECT_EQ("Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Fat\n"
            "1,\"Milk, whole\",0,2,0,110,66.00,0.00\n"
            "1,\"Milk, whole\",0,2,1,220,132.00,0.00\n"
            "2,\"Bread\",0,2,0,30,75.00,1.00\n"
            "2,\"Bread\",0,2,1,60,150.00,2.00\n",
            Database());
}

// Empty values in the nutrient file count as zeros replacing numbers, so both nutrients of food 2
// are named in the question.
TEST_F(dbDialogOKTest, TheNutrientDialogAsksBeforeEmptyValuesReplaceNumbers) {
  const std::string nutrients = Write("nutrients.csv", "Food ID,Energy,Fat\n2,,\n");
  services_.answers = {orvAnswer::No};
  EXPECT_FALSE(OK([&] { return dbNutrientOK(database_.c_str(), nutrients.c_str()); }).close);
  EXPECT_EQ(std::vector<std::string>{"Confirm|These nutrient values of existing foods will be set to 0.00:\n\n"
                                     "Food ID 2:  Energy, Fat\n\nDo you want to continue?"},
            Shown());
  EXPECT_EQ(kDatabase, Database());
  services_.answers = {orvAnswer::Yes};
  const dbMergeResult result = OK([&] { return dbNutrientOK(database_.c_str(), nutrients.c_str()); });
  EXPECT_TRUE(result.close && result.changed);
  // After Yes both Bread rows hold 0.00 for Energy and Fat while their gram weights stay 30 and
  // 60.
  EXPECT_EQ("Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Fat\n"
            "1,\"Milk, whole\",0,2,0,100,60.00,3.30\n"
            "1,\"Milk, whole\",0,2,1,200,120.00,6.60\n"
            "2,\"Bread\",0,2,0,30,0.00,0.00\n"
            "2,\"Bread\",0,2,1,60,0.00,0.00\n",
            Database());
}

TEST_F(dbDialogOKTest, AMergeThatWouldStopKeepsTheDialogOpenWithNothingChanged) {
  // The nutrient file would stop the merge after the foods went in: the trial before the merge finds it
  // first, so the foods do not go in alone. The dialog stays open with both names, to be pressed again once
  // the file is mended.
  const std::string grams = Write("grams.csv", std::string(kGramHeader) + "3,Egg,2,0,0,50\n3,Egg,2,0,1,100\n");
  // Food 3 twice in the nutrient file is what the trial finds as duplicate Food IDs.
  const std::string nutrients = Write("nutrients.csv", "Food ID,Energy\n3,10\n3,11\n");
  dbMergeResult result = OK([&] { return dbDefineFoodOK(database_.c_str(), grams.c_str(), nutrients.c_str()); });
  EXPECT_FALSE(result.close);
  EXPECT_FALSE(result.changed);
  EXPECT_EQ(std::vector<std::string>{"Error:  Duplicate Food IDs|Two or more records have the same Food ID.  Only "
                                     "one entry allowed per food.\nEdit failed."},
            Shown());
  EXPECT_EQ(kDatabase, Database());
  // The nutrient dialog likewise.
  services_.messages.clear();
  result = OK([&] { return dbNutrientOK(database_.c_str(), nutrients.c_str()); });
  EXPECT_FALSE(result.close);
  EXPECT_FALSE(result.changed);
  // The nutrient dialog shows one box for the same file and changes nothing.
  EXPECT_EQ(1u, services_.messages.size());
  // Mended, the same OK merges and closes.
  testsupport::WriteFile(nutrients, "Food ID,Energy\n3,10\n");
  services_.messages.clear();
  result = OK([&] { return dbDefineFoodOK(database_.c_str(), grams.c_str(), nutrients.c_str()); });
  EXPECT_TRUE(result.close);
  EXPECT_TRUE(result.changed);
  EXPECT_TRUE(services_.messages.empty());

  // A failed check keeps the dialog open.
  services_.messages.clear();
  // An empty gram path fails the gram check before any merge, shows its one box and keeps the
  // dialog open.
  EXPECT_FALSE(OK([&] { return dbDefineFoodOK(database_.c_str(), "", nutrients.c_str()); }).close);
  EXPECT_EQ(std::vector<std::string>{"Error|Please specify the file containing the gram amounts."}, Shown());
}

// The database's sixth column is named "Weight", not "Gram Weight"; unlike a failed check, this
// closes the dialog, but nothing is merged or written.
TEST_F(dbDialogOKTest, ADatabaseWithoutAGramWeightColumnClosesTheDialogUnmerged) {
  const std::string foods = "Food ID,Name,Age Group,Sex,Size,Weight,Energy\n1,\"A\",0,2,0,100,1.00\n";
  testsupport::WriteFile(database_, foods);
  const std::string nutrients = Write("nutrients.csv", "Food ID,Energy\n1,5\n");
  const dbMergeResult result = OK([&] { return dbNutrientOK(database_.c_str(), nutrients.c_str()); });
  EXPECT_TRUE(result.close);
  EXPECT_FALSE(result.changed);
  EXPECT_EQ(std::vector<std::string>{"Error|One of the fields in the database is incorrectly named"}, Shown());
  EXPECT_EQ(foods, Database());
}

}  // namespace
