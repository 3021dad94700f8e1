// The food search over a pick list built from a foods database: the words a text narrows by, the lines
// found for typed texts (words the query language reads specially among them), the joining of chosen lines,
// and the pick list closed after every search, a failed one too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdException.h"
#include "ZdIO.h"
#include "ZdLibrary.h"
#include "opFoodSearch.h"
#include "opPickList.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// One row per food is enough (a name never holds a double quote: the database has no escape for it) for the pick list; Food ID 1 gives the database one age group, sex and size.
const char kFoods[] =
    "Food ID,Name,Age Group,Sex,Size,Energy\n"
    "1,Whole milk,0,0,0,1\n"
    "2,\"Chicken, fried\",0,0,0,1\n"
    "3,Fried chicken breast,0,0,0,1\n"
    "4,\"Apple, raw\",0,0,0,1\n"
    "5,Chef's salad,0,0,0,1\n"
    "6,\"Chick-peas, boiled\",0,0,0,1\n"
    "7,Pasta (macaroni) {plain},0,0,0,1\n"
    "8,Back\\slash bran,0,0,0,1\n"
    "9,Fish & chips,0,0,0,1\n"
    "10,\"Sandwich, turkey and cheese on whole wheat bread with mayonnaise\",0,0,0,1\n"
    "11,\"Juice, 100% orange\",0,0,0,1\n";

const Lines kAll = {"000 No nutrient value",
                    "001 Whole milk",
                    "002 Chicken, fried",
                    "003 Fried chicken breast",
                    "004 Apple, raw",
                    "005 Chef's salad",
                    "006 Chick-peas, boiled",
                    "007 Pasta (macaroni) {plain}",
                    "008 Back\\slash bran",
                    "009 Fish & chips",
                    "010 Sandwich, turkey and cheese on whole wheat brea...",
                    "011 Juice, 100% orange"};

// The lines of the given numbers (0 .. 11).
Lines Pick(std::initializer_list<int> numbers) {
  Lines lines;
  for (int n : numbers)
    lines.push_back(kAll.at(static_cast<size_t>(n)));
  return lines;
}

// The files the process holds open whose path is the given one.
int OpenDescriptorsOf(const std::string& path) {
  int count = 0;
  const fs::path wanted = fs::canonical(path);
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target == wanted)
      ++count;
  }
  return count;
}

// The files of the pick list's folder whose names begin with the pick list's (its index files would).
Lines FilesNamedLike(const std::string& path) {
  Lines names;
  const std::string stem = fs::path(path).filename().string();
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(path).parent_path()))
    if (entry.path().filename().string().rfind(stem, 0) == 0)
      names.push_back(entry.path().filename().string());
  return names;
}

class FoodSearch : public ::testing::Test {
protected:
  void SetUp() override {
    ZdLibraryStartup();
    const std::string csv = dir_.file("foods.csv");
    testsupport::WriteFile(csv, kFoods);
    TDatabaseCounts counts;
    MakePickList(csv.c_str(), list_, structure_, counts, nullptr);
  }
  void TearDown() override {
    DeleteTemporaryFile(list_);
    DeleteTemporaryFile(structure_);
  }

  Lines Search(const std::string& text) { return opSearchPickList(list_, structure_, text); }

  testsupport::TempDir dir_;
  ZdString list_;
  ZdString structure_;
};

TEST(FoodSearchWords, TheTextSplitAtBlanksWithoutDoubleQuotes) {
  const struct {
    std::string text;
    Lines words;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"CHICK fried", {"CHICK", "fried"}},
      {"  chick    fried  ", {"chick", "fried"}},
      {"chick\tfried\r\n", {"chick", "fried"}},
      {std::string("chick\0fried", 11), {"chick", "fried"}},
      {"\"raw\"", {"raw"}},
      {"ra\"w", {"raw"}},
      {"\"\" \" apple", {"apple"}},
      {"{plain} back\\slash chef's", {"{plain}", "back\\slash", "chef's"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.words, opFoodSearchWords(c.text)) << c.text;
}

TEST(FoodSearchWords, EachWordIsOneQuotedValueOfTheNameField) {
  EXPECT_EQ("{Food Id/Name} & \"CHICK\"\r\n", opFoodSearchStatement("CHICK"));
  EXPECT_EQ("{Food Id/Name} & \"{x} - 'y', AND\"\r\n", opFoodSearchStatement("{x} - 'y', AND"));
}

TEST_F(FoodSearch, ListsTheLinesHoldingEveryWordInFileOrder) {
  const struct {
    const char* text;
    Lines found;
  } cases[] = {
      {"CHICK fried", Pick({2, 3})},
      {"fried CHICK", Pick({2, 3})},
      {"chick   fried", Pick({2, 3})},
      {"chick", Pick({2, 3, 6})},
      {"", kAll},
      {"   ", kAll},
      {"\"\"", kAll},
      {"003", Pick({3})},
      {"000", Pick({0})},
      {"10", Pick({10, 11})},
      {"\"raw\"", Pick({4})},
      {"apple,", Pick({4})},
      {"Chef's", Pick({5})},
      {"'", Pick({5})},
      {"chick-peas", Pick({6})},
      {"-", Pick({6})},
      {"pear", {}},
      {"apple pear", {}},
      // A long name is cut to 51 characters and "...": a word of the cut tail is not found.
      {"turkey", Pick({10})},
      {"brea", Pick({3, 10})},
      {"bread", {}},
      {"mayonnaise", {}},
      // Words the query language reads specially elsewhere are searched for as they stand.
      {"{plain}", Pick({7})},
      {"{", Pick({7})},
      {"}", Pick({7})},
      {"(macaroni)", Pick({7})},
      {"back\\slash", Pick({8})},
      {"\\", Pick({8})},
      {"chips\"", Pick({9})},
      {"\"chips", Pick({9})},
      {"100%", Pick({11})},
      {"%s", {}},
      {"and", Pick({10})},
      {"AND OR", {}},
      {"NOT", {}},
      {"#Missing#", {}},
      {"&", Pick({9})},
      {"=", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Lines found;
    ASSERT_NO_THROW(found = Search(c.text));
    EXPECT_EQ(c.found, found);
  }
}

TEST_F(FoodSearch, ThePickListIsClosedAfterEverySearchAndNothingIsLeftBeside) {
  const std::string list = list_.GetCString();
  const Lines before = FilesNamedLike(list);
  {
    ZdIO open(list.c_str(), ZDIO_OPEN_READ);
    ASSERT_EQ(1, OpenDescriptorsOf(list)) << "an open file is seen";
  }
  EXPECT_EQ(Pick({2, 3}), Search("chick fried"));
  EXPECT_EQ(0, OpenDescriptorsOf(list));
  EXPECT_EQ(0, OpenDescriptorsOf(structure_.GetCString()));
  EXPECT_EQ(before, FilesNamedLike(list));

  // A structure file that no longer names the field: the search of a word fails, the file is closed all
  // the same, and the pick list can be deleted.
  testsupport::WriteFile(structure_.GetCString(),
                         "[FileInfo]\r\nTitle=Food Info\r\nNumberOfFields=1\r\nRecordLength=54\r\nStartingCol=1\r\n\r\n"
                         "[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=54\r\nByteOffset=1\r\n");
  try {
    Search("chick");
    ADD_FAILURE() << "no failure";
  } catch (const ZdException& e) {
    EXPECT_NE(std::string::npos, std::string(e.GetCallpath()).find("opSearchPickList()")) << e.GetCallpath();
  }
  EXPECT_EQ(0, OpenDescriptorsOf(list));
  // Without a word no statement is run: every line is listed.
  EXPECT_EQ(kAll, Search(""));
  EXPECT_EQ(0, OpenDescriptorsOf(list));

  DeleteTemporaryFile(list_);
  EXPECT_FALSE(fs::exists(list));
}

TEST_F(FoodSearch, AMissingPickListIsAnError) {
  DeleteTemporaryFile(list_);
  EXPECT_THROW(Search("chick"), ZdException);
  EXPECT_THROW(opSearchPickList("", structure_, ""), ZdException);
}

TEST(FoodSearchJoin, ChosenLinesJoinedByTildeAfterWhatTheSelectionHolds) {
  const struct {
    const char* selection;
    Lines lines;
    const char* joined;
  } cases[] = {
      {"", {"002 Chicken, fried", "004 Apple, raw"}, "002 Chicken, fried~004 Apple, raw"},
      {"", {"000 No nutrient value"}, "000 No nutrient value"},
      {"001 Whole milk", {"004 Apple, raw"}, "001 Whole milk~004 Apple, raw"},
      {"001 Whole milk", {}, "001 Whole milk"},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    ZdString selection(c.selection);
    EXPECT_STREQ(c.joined, opJoinFoodLines(selection, c.lines).GetCString());
  }
}

}  // namespace
