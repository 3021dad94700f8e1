/*
 * Tests the model behind the database utility's main window: the recently used list and how it is
 * kept in the settings, the window caption, the food and nutrient lists read from a database, and
 * the commands that act on a working copy (open, merge, save, save as, asking to save, opening a
 * recent entry and the file dialogs). dbMainTest points TMPDIR at a folder inside the scratch
 * folder for the test's life and puts back the earlier value afterwards, so TemporaryFiles sees
 * every working copy made or left behind. ScopedConfigHome gives the settings a home of the test's
 * own.
 */
#include "dbMainModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../analysis/FakeProgress.h"
#include "SettingsStoreTestSupport.h"
#include "OstrelTestSupport.h"
#include "SettingsStore.h"
#include "ZdRaised.h"
#include "dbChecks.h"
#include "dbUtil.h"
#include "orvDatabase.h"
#include "orvDbFile.h"

namespace {

using ostreltest::kDatabase;
using ostreltest::kGramHeader;

// The files in a folder, by name.
std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  // Full paths in directory order, which std::filesystem leaves unspecified, so callers sort
  // before comparing lists.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().string());
  return names;
}

// Temporary files go to a folder of the test's own, so that a test sees every working copy and merge
// output that is made and left behind.
class dbMainTest : public ostreltest::OstrelTest {
protected:
  void SetUp() override {
    OstrelTest::SetUp();
    temp_ = dir_.path() / "tmp";
    std::filesystem::create_directory(temp_);
    // Whether TMPDIR was set at all is kept apart from its value, so TearDown can either restore
    // it or unset it.
    const char* old = std::getenv("TMPDIR");
    hadTemp_ = old != nullptr;
    if (old) oldTemp_ = old;
    // Overwrites any existing value, so temporaries go to the test's folder whatever the
    // environment held.
    setenv("TMPDIR", temp_.c_str(), 1);
  }
  void TearDown() override {
    if (hadTemp_) {
      setenv("TMPDIR", oldTemp_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  std::vector<std::string> TemporaryFiles() const { return FilesIn(temp_); }

  std::filesystem::path temp_;
  std::string oldTemp_;
  bool hadTemp_ = false;
  // Settings written by the tests land in a config home of the test's own rather than the user's.
  testsupport::ScopedConfigHome home_;
};

// ---------------------------------------------------------------------------------------------------
// Recently used databases

TEST_F(dbMainTest, TheRecentListKeepsFiveDistinctPathsNewestFirst) {
  dbMRUList mru;
  // An empty list gives no menu captions at all, not five empty ones.
  EXPECT_TRUE(mru.MenuCaptions().empty());
  for (const char* path : {"/d/a.csv", "/d/b.csv", "/d/c.csv", "/d/d.csv", "/d/e.csv"}) mru.Add(path);
  // Captions are numbered from &1 for the newest; after five adds, a.csv, the first added, is &5.
  EXPECT_EQ((std::vector<std::string>{"&1 /d/e.csv", "&2 /d/d.csv", "&3 /d/c.csv", "&4 /d/b.csv", "&5 /d/a.csv"}),
            mru.MenuCaptions());
  // Reopening an entry moves it to the top without a copy.
  mru.Add("/d/c.csv");
  EXPECT_EQ((std::vector<std::string>{"&1 /d/c.csv", "&2 /d/e.csv", "&3 /d/d.csv", "&4 /d/b.csv", "&5 /d/a.csv"}),
            mru.MenuCaptions());
  // A sixth path drops the oldest; the same path in another case is another file.
  mru.Add("/d/C.csv");
  // C.csv differs from c.csv only in case and still takes its own entry, pushing a.csv out of the
  // five.
  EXPECT_EQ((std::vector<std::string>{"&1 /d/C.csv", "&2 /d/c.csv", "&3 /d/e.csv", "&4 /d/d.csv", "&5 /d/b.csv"}),
            mru.MenuCaptions());
  // Removing an entry closes the gap in the numbering; removing a path not in the list changes
  // nothing.
  mru.Remove("/d/e.csv");
  mru.Remove("/d/missing.csv");
  EXPECT_EQ((std::vector<std::string>{"&1 /d/C.csv", "&2 /d/c.csv", "&3 /d/d.csv", "&4 /d/b.csv"}),
            mru.MenuCaptions());
  // Get counts from 0, as dbOpenRecent does, so 4 is the fifth place, empty now that four entries
  // remain.
  EXPECT_EQ("", mru.Get(4));
}

TEST_F(dbMainTest, TheRecentListLivesInTheSettings) {
  // The settings key is kept in this file under the test's config home.
  const std::string file = home_.folder() + "/Corvane, Inc./Quenda DB Utility.ini";
  dbMRUList mru;
  // Writing needs the key; nothing is created.
  mru.Add("/d/x.csv");
  mru.Save(kOstrelRegKey);
  // Save on a key that does not exist yet writes nothing and makes no file.
  EXPECT_FALSE(std::filesystem::exists(file));
  // Reading creates the key with five empty values.
  mru.Load(kOstrelRegKey);
  EXPECT_TRUE(mru.MenuCaptions().empty());
  const std::string created = Read(file);
  // Load has made the file with the five values MRU0 to MRU4, each empty.
  for (int i = 0; i < 5; ++i) EXPECT_NE(std::string::npos, created.find("MRU" + std::to_string(i) + "=")) << created;

  mru.Add("/d/First.csv");
  mru.Add("/d/second.csv");
  mru.Save(kOstrelRegKey);
  {
    // MRU3 is deleted behind the list's back to show that Load copes with a missing value.
    SettingsStore store;
    ASSERT_TRUE(store.OpenKey(kOstrelRegKey, false));
    store.DeleteValue("MRU3");
    store.CloseKey();
  }
  dbMRUList again;
  again.Load(kOstrelRegKey);
  // The two saved paths come back newest first, with their case kept.
  EXPECT_EQ((std::vector<std::string>{"&1 /d/second.csv", "&2 /d/First.csv"}), again.MenuCaptions());
  // Loading writes the missing MRU3 back into the settings file.
  EXPECT_NE(std::string::npos, Read(file).find("MRU3="));
}

TEST(dbCaptionTest, TheCaptionNamesTheOpenDatabase) {
  // A missing, empty or blank path gives the bare title; a path is trimmed and shown in brackets
  // after it.
  EXPECT_EQ("Quenda Database Utility", dbCaption(""));
  EXPECT_EQ("Quenda Database Utility", dbCaption("   "));
  EXPECT_EQ("Quenda Database Utility", dbCaption(nullptr));
  EXPECT_EQ("Quenda Database Utility [/Data/Foods.csv]", dbCaption(" /Data/Foods.csv "));
}

// ---------------------------------------------------------------------------------------------------
// The lists

TEST_F(dbMainTest, ConsecutiveRowsOfAFoodMakeOneRow) {
  // Food 1's three rows are consecutive, and food 2's two, so they give one list row each; the
  // first row's name is used, trimmed.
  const std::string path = Write("foods.csv",
                                 "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy,Fat\n"
                                 "1,\"  Milk, whole \",0,2,0,100,60.00,3.30\n"
                                 "1,\"Milk, skim\",0,2,1,200,120.00,6.60\n"
                                 "1,\"Milk\",0,2,2,300,180.00,9.90\n"
                                 "2,\"Bread\",0,2,0,30,75.00,1.00\n"
                                 "2,\"Bread\",0,2,1,60,150.00,2.00\n"
                                 "1000,\"Late\",0,2,0,1,1,1\n");
  dbDatabaseLists lists;
  FakeProgress progress;
  // The second path is the name boxes show; the lists are read from the first.
  ASSERT_TRUE(dbLoadLists(path.c_str(), "/user/foods.csv", lists, &progress));
  ASSERT_EQ(3u, lists.foods.size());
  // Food IDs below 1000 are padded to three digits ("1" lists as "001"), while "1000" is shown as
  // read.
  EXPECT_EQ("001", lists.foods[0].foodID);
  EXPECT_EQ("Milk, whole", lists.foods[0].name);
  EXPECT_EQ("002", lists.foods[1].foodID);
  EXPECT_EQ("Bread", lists.foods[1].name);
  EXPECT_EQ("1000", lists.foods[2].foodID);
  // The nutrient list starts with Gram Weight and numbers its entries from "1", so Energy is 2 and
  // Fat is 3.
  ASSERT_EQ(3u, lists.nutrients.size());
  EXPECT_EQ("1", lists.nutrients[0].sequence);
  EXPECT_EQ("Gram Weight", lists.nutrients[0].name);
  EXPECT_EQ("3", lists.nutrients[2].sequence);
  EXPECT_EQ("Fat", lists.nutrients[2].name);
  // Progress runs over the six data rows, not the four list rows: its maximum, pump count and end
  // position are all 6.
  EXPECT_EQ(6, progress.maximum());
  EXPECT_EQ(6, progress.pumps());
  EXPECT_EQ(6, progress.GetPosition());
  EXPECT_TRUE(services_.messages.empty());
}

TEST_F(dbMainTest, AHeaderOnlyDatabaseListsItsNutrientsAndNoFoods) {
  const std::string path = Write("header.csv", "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy\n");
  dbDatabaseLists lists;
  FakeProgress progress;
  ASSERT_TRUE(dbLoadLists(path.c_str(), path.c_str(), lists, &progress));
  EXPECT_TRUE(lists.foods.empty());
  ASSERT_EQ(2u, lists.nutrients.size());
  EXPECT_EQ("Energy", lists.nutrients[1].name);
  // A file with no data rows sets the progress maximum to 0.
  EXPECT_EQ(0, progress.maximum());
}

// A nutrient named with a double quote (written twice inside the quotes of its header value, as CSV writes it)
// is listed as its name reads, and the analysis reads the same name.
TEST_F(dbMainTest, ANutrientNamedWithAQuoteIsListedAsItReads) {
  // In CSV the header value "Vitamin ""C""" inside quotes reads as Vitamin "C".
  const std::string path = Write("quoted.csv",
                                 "Food ID,Name,Age Group,Sex,Size,Gram Weight,\"Vitamin \"\"C\"\"\"\n"
                                 "1,Milk,0,0,0,10,1\n");
  dbDatabaseLists lists;
  FakeProgress progress;
  ASSERT_TRUE(dbLoadLists(path.c_str(), path.c_str(), lists, &progress));
  ASSERT_EQ(2u, lists.nutrients.size());
  EXPECT_EQ("Vitamin \"C\"", lists.nutrients[1].name);
  // The analysis reads the same file through its own reader and must give the nutrient the same
  // name as the list.
  const TORVDatabase database(orvDbReading::Read(path.c_str()), "", nullptr);
  ZdString name;
  EXPECT_STREQ("Vitamin \"C\"", database.GetNutrientName(1, name));
}

TEST_F(dbMainTest, AFileThatIsNoFoodsDatabaseIsReportedUnderTheUsersName) {
  // Each case holds a file name, its contents and the reason the box adds after the fixed opening
  // and the path.
  const struct {
    const char* name;
    const char* contents;
    const char* reason;
  } cases[] = {
      {"five.csv", "Food ID,Name,Age Group,Sex,Size\n1,\"A\",0,2,0\n",
       "It has 5 columns; a foods database has at least six: Food ID, Name, Age Group, Sex, Size, and the gram "
       "weight and the nutrients."},
      {"noid.csv", "Food,Name,Age Group,Sex,Size,Energy\n1,\"A\",0,2,0,5\n", "It has no column \"Food ID\"."},
      {"noname.csv", "Food ID,Food,Age Group,Sex,Size,Energy\n1,\"A\",0,2,0,5\n", "It has no column \"Name\"."},
      // A gram weight file opened by mistake, whatever the order of its columns.
      {"grams.csv", "Food ID,Name,Sex,Age Group,Size,Gram Weight\n1,\"A\",2,0,0,100\n",
       "Its only column besides Food ID, Name, Age Group, Sex and Size is the gram weight: it looks like a gram "
       "weight file.  A foods database has a column for each nutrient as well."},
      {"amount.csv", "Food ID,Name,Amount of food in grams,Age Group,Sex,Size\n1,\"A\",100,0,2,0\n",
       "Its only column besides Food ID, Name, Age Group, Sex and Size is the gram weight: it looks like a gram "
       "weight file.  A foods database has a column for each nutrient as well."},
      // Key columns where the analysis does not read them: a merge into such a file once wrote the Food ID
      // over its first column.
      {"agefirst.csv", "Age Group,Food ID,Name,Sex,Size,Gram Weight,Energy\n0,1,\"A\",2,0,100,5\n",
       "Its column \"Food ID\" is column 2, but the analysis reads the Food ID from column 1 (here \"Age Group\")."},
      {"namefirst.csv", "Name,Food ID,Age Group,Sex,Size,Gram Weight,Energy\n\"A\",1,0,2,0,100,5\n",
       "Its column \"Food ID\" is column 2, but the analysis reads the Food ID from column 1 (here \"Name\")."},
      {"namethird.csv", "Food ID,Age Group,Name,Sex,Size,Gram Weight,Energy\n1,0,\"A\",2,0,100,5\n",
       "Its column \"Name\" is column 3, but the analysis reads the food's name from column 2 (here \"Age Group\")."},
      {"sizelast.csv", "Food ID,Name,Age Group,Sex,Gram Weight,Energy,Size\n1,\"A\",0,2,100,5,0\n",
       "Its column \"Size\" is column 7, but the analysis reads Age Group, Sex and Size from columns 3 to 5 and a "
       "nutrient from every column after them."},
      {"nosex.csv", "Food ID,Name,Age Group,Size,Gram Weight,Energy\n1,\"A\",0,0,100,5\n", "It has no column \"Sex\"."},
      {"empty.csv", "", "It is empty: it has no line of column names."},
  };
  for (const auto& c : cases) {
    services_.messages.clear();
    const std::string path = Write(c.name, c.contents);
    dbDatabaseLists lists;
    // A stale food is put in first, so the check below shows that a failed load empties the lists
    // instead of keeping old entries.
    lists.foods.push_back({"999", "stale"});
    EXPECT_FALSE(dbLoadLists(path.c_str(), "/home/user/My Foods.csv", lists, nullptr)) << c.name;
    EXPECT_TRUE(lists.foods.empty() && lists.nutrients.empty()) << c.name;
    // The path stands on a line of its own, so that a box does not break it.
    EXPECT_EQ(std::vector<std::string>{"Error: Invalid File|File is not a valid Quenda Food Database:\n    "
                                       "/home/user/My Foods.csv\n\n" + std::string(c.reason)},
              Shown())
        << c.name;
  }
  // One nutrient besides the gram weight is a foods database.
  dbDatabaseLists lists;
  // Gram Weight plus one nutrient column is enough, even with no data rows.
  EXPECT_TRUE(dbLoadLists(Write("one.csv", "Food ID,Name,Age Group,Sex,Size,Gram Weight,Iron\n").c_str(), "", lists,
                          nullptr));
  // A Food ID that does not fit the list's number fails the load itself.
  const std::string path = Write("big.csv", "Food ID,Name,Age Group,Sex,Size,Energy\n40000,\"A\",0,2,0,5\n");
  // A Food ID of 40000 raises instead of showing a box, and the call path names the form's
  // LoadControls.
  const ZdRaised raised = RaisedBy([&] { dbLoadLists(path.c_str(), path.c_str(), lists, nullptr); });
  EXPECT_TRUE(raised.raised);
  EXPECT_NE(std::string::npos, raised.callpath.find("LoadControls() of TformMain")) << raised.callpath;
}

// ---------------------------------------------------------------------------------------------------
// The working copy and the commands

TEST_F(dbMainTest, TheCodesMayStandInAnyOrderAmongTheFirstFiveColumns) {
  // The analysis finds Age Group, Sex and Size by name among the first five columns.
  const std::string user =
      Write("swapped.csv", "Food ID,Name,Sex,Size,Age Group,Gram Weight,Energy\n1,\"A\",2,0,0,100,5\n");
  // Age Group, Sex and Size stand in columns 3 to 5 in another order, and opening shows no box.
  dbWorkingCopy copy;
  dbMRUList mru;
  dbDatabaseLists lists;
  ASSERT_TRUE(dbOpenDatabase(copy, mru, user.c_str(), lists, nullptr));
  EXPECT_TRUE(services_.messages.empty());
  ExpectTheAnalysisLoads(user);
}

TEST_F(dbMainTest, AFileThatCannotBeReadIsToldUnderTheUsersName) {
  // The lists are read from the working copy; its failures once named that temporary file, which the
  // person never saw (a name whose quote does not close on its line).
  const std::string user = Write("My Foods.csv", "Food ID,Name,Age Group,Sex,Size,Gram Weight,Fat\n1,\"A,0,2,0,1,2\n");
  dbWorkingCopy copy;
  dbMRUList mru;
  dbDatabaseLists lists;
  const ZdRaised raised = RaisedBy([&] { dbOpenDatabase(copy, mru, user.c_str(), lists, nullptr); });
  ASSERT_TRUE(raised.raised);
  EXPECT_EQ("Line 2, column \"Name\": a double quote opens in this value and does not close on its line.\nFile:  " +
                user,
            raised.message);
  // The temporary folder appears nowhere in the call path, and no working copy stays open or on
  // disk.
  EXPECT_EQ(std::string::npos, raised.callpath.find(temp_.string())) << raised.callpath;
  EXPECT_FALSE(copy.IsOpen());
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(dbMainTest, MergesChangeTheWorkingCopyAndSaveReplacesTheUsersFile) {
  const std::string user = Write("Foods.csv", kDatabase);
  dbWorkingCopy copy;
  dbMRUList mru;
  dbDatabaseLists lists;
  ASSERT_TRUE(dbOpenDatabase(copy, mru, user.c_str(), lists, nullptr));
  EXPECT_EQ(user, copy.GetDatabaseName().GetCString());
  const std::string working = copy.GetWorkingName().GetCString();
  // Opening makes one working copy in the temporary folder, a byte-for-byte copy of the user's
  // file.
  EXPECT_EQ(std::vector<std::string>{working}, TemporaryFiles());
  EXPECT_EQ(kDatabase, Read(working));
  EXPECT_TRUE(copy.IsSaved());
  EXPECT_EQ(std::vector<std::string>{"&1 " + user}, mru.MenuCaptions());
  EXPECT_EQ(2u, lists.foods.size());

  const std::string grams = Write("grams.csv", std::string(kGramHeader) + "3,Egg,2,0,0,50\n3,Egg,2,0,1,100\n");
  const std::string nutrients = Write("nutrients.csv", "Food ID,Energy\n3,150\n");
  // The merge acts on the working copy's path, never on the user's file.
  const dbMergeResult merged = dbDefineFoodOK(working.c_str(), grams.c_str(), nutrients.c_str());
  ASSERT_TRUE(merged.close && merged.changed);
  // The merge does not mark the copy unsaved; the caller does so itself.
  copy.SetSaved(false);
  // Energy follows 150 × 50 / 100 = 75.00 and 150 × 100 / 100 = 150.00; Fat is 0.00 because the
  // nutrient file has no Fat column.
  const std::string expected =
      std::string(kDatabase) + "3,\"Egg\",0,2,0,50,75.00,0.00\n3,\"Egg\",0,2,1,100,150.00,0.00\n";
  EXPECT_EQ(expected, Read(working));
  // The user's file changes only on Save; the merge output is gone.
  EXPECT_EQ(kDatabase, Read(user));
  // The only temporary file left is the working copy; the merge's output is gone.
  EXPECT_EQ(std::vector<std::string>{working}, TemporaryFiles());
  // The lists are read again from the working copy under the user's name, now with three foods.
  ASSERT_TRUE(dbLoadLists(working.c_str(), user.c_str(), lists, nullptr));
  EXPECT_EQ(3u, lists.foods.size());

  // Save copies the working copy over the user's file and marks the copy saved.
  EXPECT_TRUE(dbSave(copy, mru));
  EXPECT_TRUE(copy.IsSaved());
  EXPECT_EQ(expected, Read(user));
  // Nothing is left beside the user's file.
  std::vector<std::string> beside = FilesIn(dir_.path());
  // Sorted by byte value, "Foods.csv" comes before "grams.csv", "nutrients.csv" and the "tmp"
  // folder.
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ((std::vector<std::string>{user, grams, nutrients, temp_.string()}), beside);
  // Closing deletes the working copy from the temporary folder.
  copy.Close();
  EXPECT_FALSE(copy.IsOpen());
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(dbMainTest, OpeningAnotherDatabaseOrFailingToOpenLeavesNoWorkingCopy) {
  const std::string first = Write("first.csv", kDatabase);
  const std::string invalid = Write("invalid.csv", "Food ID,Name\n1,\"A\"\n");
  dbWorkingCopy copy;
  dbMRUList mru;
  dbDatabaseLists lists;
  ASSERT_TRUE(dbOpenDatabase(copy, mru, first.c_str(), lists, nullptr));
  // Opening an invalid file returns false and closes the copy that was open, leaving no temporary
  // file; the recent list keeps only first.csv.
  EXPECT_FALSE(dbOpenDatabase(copy, mru, invalid.c_str(), lists, nullptr));
  EXPECT_FALSE(copy.IsOpen());
  EXPECT_TRUE(TemporaryFiles().empty());
  EXPECT_EQ(std::vector<std::string>{"&1 " + first}, mru.MenuCaptions());

  // A file that does not exist raises instead of returning false, and still leaves no copy open.
  const ZdRaised raised = RaisedBy([&] { dbOpenDatabase(copy, mru, dir_.file("gone.csv").c_str(), lists, nullptr); });
  EXPECT_TRUE(raised.raised);
  EXPECT_FALSE(copy.IsOpen());
  EXPECT_TRUE(TemporaryFiles().empty());

  {
    dbWorkingCopy scoped;
    // Two working copies of one file make two temporary files.
    scoped.Open(first.c_str());
    dbWorkingCopy other;
    other.Open(first.c_str());
    EXPECT_EQ(2u, TemporaryFiles().size());
    // Opening the same copy again replaces its temporary file instead of adding a third.
    other.Open(first.c_str());
    EXPECT_EQ(2u, TemporaryFiles().size());
  }
  // Both copies going out of scope remove their temporary files.
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(dbMainTest, SaveAsKeepsThePathAsChosen) {
  const std::string user = Write("foods.csv", kDatabase);
  dbWorkingCopy copy;
  dbMRUList mru;
  dbDatabaseLists lists;
  ASSERT_TRUE(dbOpenDatabase(copy, mru, user.c_str(), lists, nullptr));
  // The chosen name has capitals and an upper-case extension so that a case change would show.
  const std::string chosen = dir_.file("Study Foods.CSV");
  // The scripted picker returns this path for the first file dialog.
  services_.pickedPaths = {chosen};
  ASSERT_TRUE(MySaveAs(copy, mru));
  ASSERT_EQ(1u, services_.fileDialogs.size());
  EXPECT_EQ("Save Database As", services_.fileDialogs[0].title);
  // The dialog starts at the database's current name, with the CSV filter.
  EXPECT_EQ(user, services_.fileDialogs[0].fileName);
  EXPECT_EQ(std::vector<std::string>{"Quenda Food Database (*.csv)|*.csv"}, services_.fileDialogs[0].filters);
  EXPECT_EQ(kDatabase, Read(chosen));
  EXPECT_EQ(chosen, copy.GetDatabaseName().GetCString());
  EXPECT_EQ("Quenda Database Utility [" + chosen + "]", dbCaption(copy.GetDatabaseName()));
  EXPECT_EQ((std::vector<std::string>{"&1 " + chosen, "&2 " + user}), mru.MenuCaptions());
  // Later saves go to the path as chosen, not to a lower-case one.
  testsupport::WriteFile(copy.GetWorkingName().GetCString(), "Food ID,Name,Age Group,Sex,Size,Gram Weight\n");
  EXPECT_TRUE(dbSave(copy, mru));
  EXPECT_EQ("Food ID,Name,Age Group,Sex,Size,Gram Weight\n", Read(chosen));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("study foods.csv")));
  // A cancelled picker changes nothing.
  EXPECT_FALSE(MySaveAs(copy, mru));
  EXPECT_EQ(chosen, copy.GetDatabaseName().GetCString());
}

TEST_F(dbMainTest, UnsavedChangesAreAskedAbout) {
  const std::string user = Write("foods.csv", kDatabase);
  const std::string other = dir_.file("other.csv");
  // Asked only when the copy is unsaved, with Yes, No and Cancel.
  const std::string question =
      "Confirm|Changes were made to this database, do you want to save changes?";
  // Yes saves to the database's own file, without a picker and without a question about replacing it.
  const std::string changed = std::string(kDatabase) + "3,\"Egg\",0,2,0,50,0.00,0.00\n3,\"Egg\",0,2,1,100,0.00,0.00\n";
  // Each case holds whether the copy starts saved, the reply, whether CheckToSave lets the caller
  // go on, and whether the copy is saved afterwards.
  const struct {
    const char* name;
    bool saved;
    orvAnswer answer;
    bool goesOn;
    bool savedAfter;
  } cases[] = {
      {"saved", true, orvAnswer::Yes, true, true},
      {"yes", false, orvAnswer::Yes, true, true},
      {"no", false, orvAnswer::No, true, false},
      {"cancel", false, orvAnswer::Cancel, false, false},
  };
  for (const auto& c : cases) {
    // The user's file is reset each case, since the Yes case overwrites it.
    testsupport::WriteFile(user, kDatabase);
    services_.messages.clear();
    dbWorkingCopy copy;
    dbMRUList mru;
    dbDatabaseLists lists;
    ASSERT_TRUE(dbOpenDatabase(copy, mru, user.c_str(), lists, nullptr));
    // The working copy gets two Egg rows, so a save shows in the user's file.
    testsupport::WriteFile(copy.GetWorkingName().GetCString(), changed);
    copy.SetSaved(c.saved);
    services_.answers = {c.answer};
    EXPECT_EQ(c.goesOn, CheckToSave(copy, mru)) << c.name;
    EXPECT_EQ(c.savedAfter, copy.IsSaved()) << c.name;
    EXPECT_EQ(c.saved ? std::vector<std::string>{} : std::vector<std::string>{question}, Shown()) << c.name;
    if (!c.saved) {
      EXPECT_EQ(orvButtons::YesNoCancel, services_.messages[0].buttons) << c.name;
    }
    // Only an unsaved copy answered Yes changes the user's file; an already saved copy is not
    // written again.
    EXPECT_EQ(!c.saved && c.answer == orvAnswer::Yes ? changed : std::string(kDatabase), Read(user)) << c.name;
    EXPECT_EQ(user, copy.GetDatabaseName().GetCString()) << c.name;
    // Yes never writes to another path, so other.csv never appears.
    EXPECT_FALSE(std::filesystem::exists(other)) << c.name;
    ExpectTheAnalysisLoads(user);
  }
}

TEST_F(dbMainTest, ARecentEntryWhoseFileIsGoneIsReportedAndKept) {
  const std::string user = Write("foods.csv", kDatabase);
  const std::string gone = dir_.file("gone.csv");
  dbWorkingCopy copy;
  dbMRUList mru;
  mru.Add(gone.c_str());
  // gone.csv is added first, so user is place 0 and gone place 1.
  mru.Add(user.c_str());
  dbDatabaseLists lists;
  // A missing file gives a box with its path on its own line, and the entry is kept in the list,
  // not removed.
  EXPECT_FALSE(dbOpenRecent(copy, mru, 1, lists, nullptr));
  EXPECT_EQ(std::vector<std::string>{"Error|" + gone +
                                     "\n\nCannot find this file.  Please verify that the correct path and file "
                                     "name are given."},
            Shown());
  EXPECT_EQ((std::vector<std::string>{"&1 " + user, "&2 " + gone}), mru.MenuCaptions());
  // Opening place 0 succeeds and leaves the order as it was, since that path is already newest.
  ASSERT_TRUE(dbOpenRecent(copy, mru, 0, lists, nullptr));
  EXPECT_EQ(user, copy.GetDatabaseName().GetCString());
  EXPECT_EQ((std::vector<std::string>{"&1 " + user, "&2 " + gone}), mru.MenuCaptions());
}

TEST_F(dbMainTest, TheOpenDialogStartsInTheDatabaseFolderOfTheSettings) {
  // Without a DatabaseDir setting the given folder is returned as it stands.
  EXPECT_EQ("/opt/ostrel/", dbDefaultFolder("/opt/ostrel/"));
  SettingsStore store;
  store.OpenKey(kOstrelRegKey, true);
  store.WriteString("DatabaseDir", " /data/foods ");
  store.CloseKey();
  // The stored value is trimmed and given a trailing slash.
  EXPECT_EQ("/data/foods/", dbDefaultFolder("/opt/ostrel/"));
  const orvFileDialog dialog = dbOpenDialog("/data/foods/");
  EXPECT_EQ("Select Quenda Database File", dialog.title);
  EXPECT_EQ("/data/foods/", dialog.initialFolder);
  EXPECT_EQ("", dialog.fileName);
  EXPECT_EQ(std::vector<std::string>{"Quenda Database Files (*.csv)|*.csv"}, dialog.filters);
  EXPECT_EQ("csv", dialog.defaultExtension);
  // The open dialog does not require the file to exist.
  EXPECT_FALSE(dialog.mustExist);
  const orvFileDialog save = dbSaveDialog("/data/foods/Foods.csv");
  EXPECT_EQ("csv", save.defaultExtension);
  // The save dialog asks before replacing an existing file.
  EXPECT_TRUE(save.overwritePrompt);
}

}  // namespace
