// The lock a save holds from its check to its rename: one file, under any of its names, is held by one
// process at a time; another file is not held by it; the lock file beside it goes when the lock is let go,
// and one left by a killed holder is taken over.
#include "ZdReplaceLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A child process holds the lock of held for a while, then writes a mark and lets go; meanwhile this
// process takes the lock of taken. Whether it had to wait for the child shows in the mark.
bool WaitedForTheHolder(const std::string& held, const std::string& taken, const std::string& mark) {
  int ready[2];
  EXPECT_EQ(0, ::pipe(ready));
  const pid_t child = ::fork();
  if (child == 0) {
    {
      const ZdReplaceLock lock(held.c_str());
      const char byte = lock.Held() ? 'h' : 'n';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      testsupport::WriteFile(mark, "let go");
    }
    ::_exit(0);
  }
  char byte = 0;
  EXPECT_EQ(1, ::read(ready[0], &byte, 1));
  EXPECT_EQ('h', byte);
  bool waited = false;
  {
    const ZdReplaceLock lock(taken.c_str());
    EXPECT_TRUE(lock.Held());
    waited = fs::exists(mark);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  fs::remove(mark);
  return waited;
}

TEST(ZdReplaceLockTest, OneFileUnderAnyOfItsNamesIsHeldByOneProcessAtATime) {
  testsupport::TempDir folder;
  const std::string db = folder.file("db.csv");
  testsupport::WriteFile(db, "Food ID,Name\n");
  fs::create_directory(folder.path() / "elsewhere");
  fs::create_symlink(db, folder.path() / "elsewhere" / "link.csv");
  fs::create_symlink("db.csv", folder.path() / "relative.csv");
  testsupport::WriteFile(folder.file("other.csv"), "Food ID,Name\n");
  const std::string mark = (folder.path() / "elsewhere" / "mark").string();
  const struct {
    const char* name;
    std::string held;
    bool waits;
  } cases[] = {
      {"the same name", db, true},
      {"another spelling", (folder.path() / "." / "db.csv").string(), true},
      {"a link in another folder", (folder.path() / "elsewhere" / "link.csv").string(), true},
      {"a relative link", folder.file("relative.csv"), true},
      {"a file not there yet beside it", folder.file("new.csv"), false},
      {"another file", folder.file("other.csv"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.waits, WaitedForTheHolder(c.held, db, mark));
    // Nothing stays beside the files once the locks are let go.
    EXPECT_EQ((std::vector<std::string>{"db.csv", "elsewhere", "other.csv", "relative.csv"}), Names(folder.path()));
  }
}

TEST(ZdReplaceLockTest, TheLockFileIsHiddenBesideTheFileItGuardsAndALeftoverIsTakenOver) {
  testsupport::TempDir folder;
  const std::string db = folder.file("db.csv");
  testsupport::WriteFile(db, "Food ID,Name\n");
  fs::create_symlink(db, folder.path() / "link.csv");
  const std::string lockFile = folder.file(".db.csv.lock");
  EXPECT_EQ(lockFile, ZdReplaceLock::LockFileName(folder.file("link.csv").c_str()));
  EXPECT_EQ(".notes.qus.lock", ZdReplaceLock::LockFileName("notes.qus"));

  // A holder killed while it held the lock leaves the lock file, and no lock with it.
  const pid_t child = ::fork();
  if (child == 0) {
    const ZdReplaceLock lock(db.c_str());
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(fs::exists(lockFile));
  {
    const ZdReplaceLock lock(folder.file("link.csv").c_str());
    EXPECT_TRUE(lock.Held());
  }
  EXPECT_FALSE(fs::exists(lockFile));
}

}  // namespace
