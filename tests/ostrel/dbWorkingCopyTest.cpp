// Saving the working copy over the user's database when the save cannot finish: the database is never
// left cut short, the working copy keeps the changes, and the reason is told with the database's state.
#include "dbWorkingCopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "OstrelTestSupport.h"
#include "ZdKillAtWrite.h"
#include "dbFiles.h"

namespace {

namespace fs = std::filesystem;

class dbSaveFailureTest : public ostreltest::OstrelTest {};

// What the child that saves reports through its exit code.
enum ChildResult : int {
  kRefusedIntact = 0,   // Save raised a dbSaveFailure and the copy stayed open and unsaved
  kSaved = 10,          // Save went through, which it cannot under the limit
  kOtherFailure = 11,   // a failure that is no dbSaveFailure
  kCopyLost = 12,       // the copy was closed or counted as saved
  kSetupFailed = 13,    // the child could not take the user's place or open the database
};

// Runs in the forked child, as a user that the folder's permissions bind: opens the database on a working
// copy, changes the copy, and saves it under a file-size limit far below the new content's size.
int SaveUnderLimit(const std::string& database, const std::string& temporaryFolder, const std::string& report,
                   const passwd* user) {
  if (user != nullptr && (::setgid(user->pw_gid) != 0 || ::setuid(user->pw_uid) != 0)) return kSetupFailed;
  ::setenv("TMPDIR", temporaryFolder.c_str(), 1);
  dbWorkingCopy copy;
  try {
    copy.Open(database.c_str());
    // The merged content is much longer than the limit lets any file of this process grow.
    testsupport::WriteFile(copy.GetWorkingName().GetCString(), std::string(40000, 'x'));
    copy.SetSaved(false);
  } catch (...) {
    return kSetupFailed;
  }
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{8192, 8192};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return kSetupFailed;
  try {
    copy.Save();
    return kSaved;
  } catch (dbSaveFailure& e) {
    // The explanation goes to the parent through a file small enough for the limit.
    testsupport::WriteFile(report, e.Explanation().substr(0, 4000));
    if (!copy.IsOpen() || copy.IsSaved() || !fs::exists(copy.GetWorkingName().GetCString())) return kCopyLost;
    return kRefusedIntact;
  } catch (...) {
    return kOtherFailure;
  }
}

TEST_F(dbSaveFailureTest, ASaveThatCannotFinishLeavesTheDatabaseByteForByte) {
  // Tests run as root, whom folder permissions do not bind: the child then saves as the unprivileged user.
  const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
  if (::geteuid() == 0 && nobody == nullptr) GTEST_SKIP() << "no unprivileged user to save as";
  const struct {
    const char* name;
    bool folderWritable;
    const char* reason;  // %s: the database
  } cases[] = {
      // The folder takes no new file: the database was once rewritten in place and cut at the limit.
      {"a folder that takes no new file", false,
       "Could not create a new file in the folder of \"%s\", so it cannot be replaced safely -- Permission denied"},
      // The new content is written beside the database and fails at the limit.
      {"a write that fails at the size limit", true, "Could not write the new contents of \"%s\" -- File too large"},
  };
  fs::permissions(dir_.path(), fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
  const std::string temporary = dir_.file("tmp");
  fs::create_directory(temporary);
  fs::permissions(temporary, fs::perms::all);
  std::string original = "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy\n";
  for (int id = 1; id <= 200; ++id)
    original += std::to_string(id) + ",\"Food " + std::to_string(id) + "\",0,2,0,100,1.00\n";
  ASSERT_LT(original.size(), 8192u * 2);

  for (const auto& c : cases) {
    const fs::path folder = dir_.path() / (c.folderWritable ? "open" : "closed");
    fs::create_directory(folder);
    const std::string database = (folder / "foods.csv").string();
    const std::string report = (fs::path(temporary) / "report.txt").string();
    testsupport::WriteFile(database, original);
    fs::permissions(database, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    fs::permissions(folder, c.folderWritable ? fs::perms::all
                                             : fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                   fs::perms::others_read | fs::perms::others_exec);
    if (nobody == nullptr && !c.folderWritable)
      fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);

    const pid_t child = ::fork();
    ASSERT_NE(-1, child);
    if (child == 0) ::_exit(SaveUnderLimit(database, temporary, report, nobody));
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status)) << c.name << ": the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(kRefusedIntact, WEXITSTATUS(status)) << c.name;
    const std::string after = Read(database);
    EXPECT_TRUE(after == original) << c.name << ": " << after.size() << " bytes where " << original.size()
                                   << " were: " << after.substr(0, 60);
    // Nothing is left beside the database.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(folder), fs::directory_iterator())) << c.name;
    const std::string told = fs::exists(report) ? Read(report) : "";
    EXPECT_EQ(0u, told.find("The database could not be saved to\n" + database + "\n\n")) << told;
    std::string reason = c.reason;
    reason.replace(reason.find("%s"), 2, database);
    EXPECT_NE(std::string::npos, told.find("\n\n" + reason + "\n\n")) << told;
    EXPECT_NE(std::string::npos, told.find("The file on disk is unchanged.")) << told;
    fs::remove(report);
  }
}

// ---------------------------------------------------------------------------------------------------
// What a killed save left beside a database goes with the next open or save of that database; every other
// hidden file of the folder stays, however like one it looks.

class dbLeftoversTest : public ostreltest::OstrelTest {};

TEST_F(dbLeftoversTest, OpenSaveAndSaveAsRemoveOnlyWhatAReplacementOfTheirOwnFileLeft) {
  const struct {
    const char* name;
    bool removed;
  } hidden[] = {
      {".foods.csv.~save-k3Xq9Z", true},   // a killed save of foods.csv
      {".budget.~2024Q1", false},          // the user's own
      {".foods.csv.~2024Q1", false},       // the user's own, beside the database
      {".notes.txt.~save-a1b2c3", false},  // looks like a replacement of another file
      {".other.csv.~save-Zz00aa", false},  // one of another database of the folder
      {".foods.csv.~save-k3Xq9", false},   // five letters
      {".foods.csv.~save-k3Xq9Z.bak", false},
      {".foods.csv.~save-k3-q9Z", false},
  };
  const struct {
    const char* name;
    void (*act)(dbWorkingCopy& copy, const std::string& database);
  } roads[] = {
      {"open", [](dbWorkingCopy& copy, const std::string& database) { copy.Open(database.c_str()); }},
      {"save",
       [](dbWorkingCopy& copy, const std::string&) {
         copy.SetSaved(false);
         copy.Save();
       }},
      {"save as",
       [](dbWorkingCopy& copy, const std::string& database) { copy.SaveAs(database.c_str()); }},
  };
  const fs::path folder = dir_.path() / "study";
  fs::create_directory(folder);
  const std::string database = (folder / "foods.csv").string();
  const std::string other = Write("other.csv", ostreltest::kDatabase);
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    testsupport::WriteFile(database, ostreltest::kDatabase);
    dbWorkingCopy copy;
    // Save works on the database that is open; Save As and Open come from another one.
    copy.Open(std::string(road.name) == "save" ? database.c_str() : other.c_str());
    for (const auto& h : hidden) testsupport::WriteFile((folder / h.name).string(), "kept by its owner\n");
    road.act(copy, database);
    for (const auto& h : hidden) EXPECT_EQ(!h.removed, fs::exists(folder / h.name)) << h.name;
    EXPECT_EQ(ostreltest::kDatabase, Read(database));
    for (const auto& h : hidden) fs::remove(folder / h.name);
  }
}

// ---------------------------------------------------------------------------------------------------
// A save killed at any of its writes: the database whole (the old one or the new one), no file under a
// new name until it is complete, and what the killed save left beside the database gone after the next
// save or open of that database.

class dbKilledSaveTest : public ostreltest::OstrelTest {
protected:
  static std::string Foods(const char* name) {
    std::string text = "Food ID,Name,Age Group,Sex,Size,Gram Weight,Energy\n";
    for (int id = 1; id <= 999; ++id) {
      for (int size = 0; size < 7; ++size)
        text += std::to_string(id) + ",\"" + name + " " + std::to_string(id) + "\",0,2," + std::to_string(size) +
                ",100,12.50\n";
    }
    return text;
  }
  // The names in the folder, sorted.
  std::vector<std::string> Names(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(dbKilledSaveTest, AKilledSaveLeavesTheDatabaseWholeAndItsLeftoversGoWithTheNextSaveOrOpen) {
  const std::string original = Foods("Old");
  const std::string changed = Foods("New");
  ASSERT_GT(original.size(), 3u * 65536);  // written in several pieces
  for (const bool saveAs : {false, true}) {
    const fs::path folder = dir_.path() / (saveAs ? "save-as" : "save");
    fs::create_directory(folder);
    const std::string database = (folder / "foods.csv").string();
    const std::string renamed = (folder / "renamed.csv").string();
    const std::vector<std::string> both{"foods.csv", "renamed.csv"};
    const std::vector<std::string> one{"foods.csv"};
    int kills = 0;
    for (int killAt = 1;; ++killAt) {
      testsupport::WriteFile(database, original);
      fs::remove(renamed);
      dbWorkingCopy copy;
      copy.Open(database.c_str());
      testsupport::WriteFile(copy.GetWorkingName().GetCString(), changed);
      copy.SetSaved(false);
      const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
        if (saveAs)
          copy.SaveAs(renamed.c_str());
        else
          copy.Save();
      });
      if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "the save cannot be traced here";
      ASSERT_NE(testsupport::KilledRun::kFailed, run) << killAt;
      const std::string target = saveAs ? renamed : database;
      const std::string saved = fs::exists(target) ? Read(target) : std::string();
      if (run == testsupport::KilledRun::kFinished) {
        EXPECT_TRUE(saved == changed) << (saveAs ? "save as" : "save");
        EXPECT_EQ(saveAs ? both : one, Names(folder));
        ExpectTheAnalysisLoads(saveAs ? renamed : database);
        break;
      }
      ++kills;
      const std::string now = Read(database);
      EXPECT_TRUE(now == original || (!saveAs && now == changed)) << killAt << ": " << now.size() << " bytes";
      // A new name comes into being only with the whole content.
      if (saveAs) {
        EXPECT_TRUE(!fs::exists(renamed) || saved == changed) << killAt << ": " << fs::file_size(renamed);
      }
      // The next save, or the next open, of the database removes what the killed one left. What a killed
      // Save As left belongs to the file it was saving to: opening another database of the folder leaves
      // it, the next save to that name removes it.
      if (killAt % 2 == 0) {
        dbWorkingCopy next;
        next.Open(database.c_str());
        if (saveAs) {
          for (const std::string& name : Names(folder)) {
            if (name != "foods.csv" && name != "renamed.csv") {
              EXPECT_EQ(0u, name.find(".renamed.csv.~")) << name;
            }
          }
          copy.SaveAs(renamed.c_str());
        }
      } else if (saveAs) {
        copy.SaveAs(renamed.c_str());
      } else {
        copy.Save();
      }
      EXPECT_EQ(saveAs && fs::exists(renamed) ? both : one, Names(folder)) << (saveAs ? "save as" : "save") << ", killed at write " << killAt;
      ASSERT_LT(killAt, 50) << "the save never finished";
    }
    EXPECT_GE(kills, 3) << (saveAs ? "save as" : "save");
  }
}

}  // namespace
