// The lock files beside a user's files, and the leftovers their holders remove, by one rule for every holder:
// a save of a file (ZdReplaceLock), a replacement of a table's files (ZdTableReplacement) and an analysis
// run (its run file beside the results). Each case runs over the three.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SettingsStoreTestSupport.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "ZdLibrary.h"
#include "ZdReplaceLock.h"
#include "ZdTableReplacement.h"
#include "orvUtil.h"
#include "quRunOutputs.h"

namespace {

namespace fs = std::filesystem;

void NoIndexFiles(const char*) {}

// One holder of lock files: its lock file beside the file it guards, and a take of it that says whether it
// was held (false: refused or nothing held), with the message of a refusal.
struct Holder {
  const char* name;
  std::string guarded;
  std::string lockFile;
  // Takes the lock, runs while (if any) as it holds it, and lets go.
  std::function<bool(std::string& refusal, const std::function<void()>& whileHeld)> take;
};

class LockFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    ZdLibraryStartup();
    testsupport::WriteFile(dir.file("db.csv"), "Food ID,Name\n");
    testsupport::WriteFile(dir.file("t.zdf"), "");
    testsupport::WriteFile(dir.file("example.results.txt"), "earlier");
  }

  std::vector<Holder> Holders() const {
    const auto run = [](const std::string& guarded) {
      return [guarded](std::string& refusal, const std::function<void()>& whileHeld) {
        try {
          quRunOutputs outputs(guarded, "", "", false);
          if (whileHeld) whileHeld();
          return true;
        } catch (const orvException& e) {
          refusal = std::string(e.GetTitle()) + ": " + e.GetErrorMessage();
          return false;
        }
      };
    };
    const std::string db = dir.file("db.csv"), table = dir.file("t.zdf"), results = dir.file("example.results.txt");
    return {
        {"a save", db, ZdReplaceLock::LockFileName(db.c_str()),
         [db](std::string& refusal, const std::function<void()>& whileHeld) {
           try {
             const ZdReplaceLock lock(db.c_str());
             if (lock.Held() && whileHeld) whileHeld();
             return lock.Held();
           } catch (const ZdException& e) {
             refusal = e.GetErrorMessage();
             return false;
           }
         }},
        {"a table replacement", table, dir.file(".t.zdf-new"),
         [table](std::string& refusal, const std::function<void()>& whileHeld) {
           try {
             const ZdTableReplacement replacement(table, &NoIndexFiles);
             if (whileHeld) whileHeld();
             return true;
           } catch (const ZdException& e) {
             refusal = e.GetErrorMessage();
             return false;
           }
         }},
        {"an analysis run", results, quRunOutputs::RunFileName(results), run(results)},
    };
  }

  testsupport::ScopedConfigHome config;
  testsupport::TempDir dir;
  testsupport::TempDir elsewhere;
};

// Only a plain file is a lock file: a link under its name (to a person's file, or to a name where nothing is)
// or a pipe is in the way. The holder holds nothing through it, nothing is made or locked where it leads,
// and it is left as it was, whoever would take it.
TEST_F(LockFilesTest, AnythingButAPlainFileUnderALockFilesNameIsLeftAsItIs) {
  const std::string persons = elsewhere.file("notes.txt");
  const std::string nowhere = elsewhere.file("not-there.txt");
  const struct Thing {
    const char* name;
    std::function<void(const std::string& at)> make;
    std::function<void(const std::string& at)> check;
  } things[] = {
      {"a link to a person's file",
       [&](const std::string& at) { fs::create_symlink(persons, at); },
       [&](const std::string& at) {
         EXPECT_TRUE(fs::is_symlink(at));
         EXPECT_EQ(testsupport::ReadFile(persons), "a person's notes");
       }},
      {"a link to a name where nothing is",
       [&](const std::string& at) { fs::create_symlink(nowhere, at); },
       [&](const std::string& at) {
         EXPECT_TRUE(fs::is_symlink(at));
         EXPECT_FALSE(fs::exists(nowhere));
       }},
      {"a pipe",
       [&](const std::string& at) { ASSERT_EQ(0, ::mkfifo(at.c_str(), 0600)); },
       [&](const std::string& at) { EXPECT_TRUE(fs::is_fifo(at)); }},
  };
  for (const Holder& holder : Holders()) {
    SCOPED_TRACE(holder.name);
    for (const Thing& thing : things) {
      SCOPED_TRACE(thing.name);
      testsupport::WriteFile(persons, "a person's notes");
      thing.make(holder.lockFile);
      std::string refusal;
      EXPECT_FALSE(holder.take(refusal, nullptr));
      thing.check(holder.lockFile);
      fs::remove(holder.lockFile);
      fs::remove(persons);
    }
  }
}

// A take of a lock file that this same thread holds through another take would wait for itself for ever: it
// is refused at once, saying that the holder is in this program, and the first take still holds it.
TEST_F(LockFilesTest, ALockFileThisThreadHoldsIsRefusedAtOnceNamingThisProgram) {
  for (const Holder& holder : Holders()) {
    SCOPED_TRACE(holder.name);
    std::string first, second;
    bool secondHeld = true;
    EXPECT_TRUE(holder.take(first, [&] {
      secondHeld = holder.take(second, nullptr);
      EXPECT_TRUE(fs::is_regular_file(holder.lockFile));
    })) << first;
    EXPECT_FALSE(secondHeld);
    const bool named = second.find("another open of it in this program") != std::string::npos ||
                       second.find("Analysis Run In Progress: Another analysis run") == 0;
    EXPECT_TRUE(named) << second;
    EXPECT_FALSE(fs::exists(holder.lockFile));
  }
}

// What the holders' writers leave when they are killed is removed by one rule: only files of the names those
// writers make, in that folder, plain files, and not held. A person's files under names that merely look
// alike, and a link under a writer's name, are kept.
TEST_F(LockFilesTest, OnlyTheLeftoversOfTheHoldersOwnWritersAreRemoved) {
  const std::string notes = quRunOutputs::JournalFolder();
  fs::create_directories(notes);
  testsupport::WriteFile(elsewhere.file("notes.txt"), "a person's notes");
  const struct Case {
    const char* name;
    std::string folder;
    std::vector<std::string> leftovers;  // plain files of the writers' names, not held
    std::vector<std::string> kept;       // a person's files
    std::vector<std::string> links;      // links under a writer's name
    std::function<void()> tidy;
  } cases[] = {
      {"a save", dir.path().string(), {".db.csv.~save-ab12CD"},
       {".db.csv.~save-ab12C", ".db.csv.~save-ab12CDE", ".db.csv.~backup", ".db.csv.lock.txt"},
       {".db.csv.~save-zz99zz"},
       [&] { ZdReplacementFile::RemoveLeftovers(dir.file("db.csv").c_str()); }},
      {"a table replacement", dir.path().string(), {".t.zdf-new", ".t.zdf-new.zdf", ".t.zdf-new.zds"},
       {".t.zdf-newer.zdf", "t.zdf-new.zdf", ".t.zdf-old"},
       {".t.zdf-new.001"},
       [&] { ZdSettleReplacement(dir.file("t.zdf"), &NoIndexFiles); }},
      {"an analysis run's notes", notes, {"0123456789abcdef.run"},
       {"budget.run", "0123456789ABCDEF.run", "0123456789abcdef.run.txt"},
       {"fedcba9876543210.run"},
       [&] { quRunOutputs::FinishInterruptedRuns(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder(c.folder);
    for (const std::string& name : c.leftovers) testsupport::WriteFile((folder / name).string(), "left");
    for (const std::string& name : c.kept) testsupport::WriteFile((folder / name).string(), "a person's");
    for (const std::string& name : c.links) fs::create_symlink(elsewhere.file("notes.txt"), folder / name);
    c.tidy();
    for (const std::string& name : c.leftovers) EXPECT_FALSE(fs::exists(fs::symlink_status(folder / name))) << name;
    for (const std::string& name : c.kept) EXPECT_EQ(testsupport::ReadFile((folder / name).string()), "a person's") << name;
    for (const std::string& name : c.links) EXPECT_TRUE(fs::is_symlink(folder / name)) << name;
    EXPECT_EQ(testsupport::ReadFile(elsewhere.file("notes.txt")), "a person's notes");
  }
}

}  // namespace
