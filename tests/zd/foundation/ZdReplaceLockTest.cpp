// The lock a save holds from its check to its rename: one file, under any of its names, is held by one
// process at a time; another file is not held by it; the lock file beside it goes when the lock is let go,
// and one left by a killed holder is taken over.
#include "ZdReplaceLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TestSupport.h"
#include "ZdException.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A child process holds the lock of held until it is told to let go (it writes a mark just before it does);
// meanwhile a thread of this process takes the lock of taken. The child is told to let go once the thread
// holds its lock, or after window: whether the thread had to wait for the child shows in the mark. (A lock
// that is not to wait is given a long window, so that a busy machine's delays are not taken for a wait.)
bool WaitedForTheHolder(const std::string& held, const std::string& taken, const std::string& mark,
                        std::chrono::milliseconds window) {
  int ready[2], go[2];
  EXPECT_EQ(0, ::pipe(ready));
  EXPECT_EQ(0, ::pipe(go));
  const pid_t child = ::fork();
  if (child == 0) {
    {
      const ZdReplaceLock lock(held.c_str());
      const char byte = lock.Held() ? 'h' : 'n';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      char token = 0;
      if (::read(go[0], &token, 1) != 1) ::_exit(1);
      testsupport::WriteFile(mark, "let go");
    }
    ::_exit(0);
  }
  char byte = 0;
  EXPECT_EQ(1, ::read(ready[0], &byte, 1));
  EXPECT_EQ('h', byte);
  std::atomic<bool> got{false};
  bool waited = false;
  std::thread taker([&] {
    const ZdReplaceLock lock(taken.c_str());
    EXPECT_TRUE(lock.Held());
    waited = fs::exists(mark);
    got = true;
  });
  const auto until = std::chrono::steady_clock::now() + window;
  while (!got && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(1, ::write(go[1], "g", 1));
  taker.join();
  int status = 0;
  ::waitpid(child, &status, 0);
  for (const int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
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
    const auto window = c.waits ? std::chrono::milliseconds(150) : std::chrono::milliseconds(30000);
    EXPECT_EQ(c.waits, WaitedForTheHolder(c.held, db, mark, window));
    // Nothing stays beside the files once the locks are let go.
    EXPECT_EQ((std::vector<std::string>{"db.csv", "elsewhere", "other.csv", "relative.csv"}), Names(folder.path()));
  }
}

// A save of a file that this same thread is saving already (under any of its names) would wait for itself
// for ever: it is refused at once, naming the lock, and the first save's lock stays; another thread's save
// waits for it. Run in a child process with a deadline, so that a wait for ever fails the test.
TEST(ZdReplaceLockTest, ASaveOfAFileThisThreadIsSavingIsRefusedAtOnce) {
  testsupport::TempDir folder;
  const std::string db = folder.file("db.csv");
  testsupport::WriteFile(db, "Food ID,Name\n");
  fs::create_symlink(db, folder.path() / "link.csv");
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(60);
    bool refused = false;
    std::atomic<bool> otherHeld{false};
    std::thread other;
    {
      const ZdReplaceLock first(db.c_str());
      try {
        const ZdReplaceLock second(folder.file("link.csv").c_str());
      } catch (const ZdException& e) {
        const std::string message = e.GetErrorMessage();
        refused = message.find(".db.csv.lock") != std::string::npos &&
                  message.find("another open of it in this program") != std::string::npos;
      }
      other = std::thread([&] {
        const ZdReplaceLock lock(db.c_str());
        otherHeld = lock.Held();
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      refused = refused && first.Held() && !otherHeld;
    }
    other.join();
    ::_exit(refused && otherHeld && !fs::exists(folder.file(".db.csv.lock")) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "the second save waited for the first";
  EXPECT_EQ(0, WEXITSTATUS(status));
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

// A person's own file under the lock file's name is not the library's: never written, taken or removed. The
// save goes on holding nothing, and the file is as it was.
TEST(ZdReplaceLockTest, APersonsFileUnderTheLockFilesNameIsLeftAsItIs) {
  testsupport::TempDir folder;
  const std::string db = folder.file("example.qdd");
  testsupport::WriteFile(db, "[Questionnaire]\n");
  const std::string lockFile = ZdReplaceLock::LockFileName(db.c_str());
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"notes", "my notes about the lock\n"},
      {"an empty file", ""},
      {"the signature cut short", ZdReplaceLock::Signature().substr(0, 10)},
      {"the signature and more", ZdReplaceLock::Signature() + "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFile(lockFile, c.bytes);
    {
      const ZdReplaceLock lock(db.c_str());
      EXPECT_FALSE(lock.Held());
    }
    ASSERT_TRUE(fs::exists(lockFile));
    EXPECT_EQ(c.bytes, testsupport::ReadFile(lockFile));
  }
  // A folder of that name is no lock file either.
  fs::remove(lockFile);
  fs::create_directory(lockFile);
  {
    const ZdReplaceLock lock(db.c_str());
    EXPECT_FALSE(lock.Held());
  }
  EXPECT_TRUE(fs::is_directory(lockFile));
  fs::remove(lockFile);
  // The library's own lock file holds its signature while held, and goes with the lock.
  {
    const ZdReplaceLock lock(db.c_str());
    ASSERT_TRUE(lock.Held());
    EXPECT_EQ(ZdReplaceLock::Signature(), testsupport::ReadFile(lockFile));
  }
  EXPECT_FALSE(fs::exists(lockFile));
}

// A save killed before its rename leaves its replacement file; the next replacement of that file removes it,
// and nothing else: not a person's file that looks alike, not the replacement another save is writing now.
TEST(ZdReplaceLockTest, TheNextReplacementRemovesOnlyWhatKilledSavesLeft) {
  testsupport::TempDir folder;
  const std::string db = folder.file("example.qdd");
  testsupport::WriteFile(db, "old");
  const std::string prefix = ZdReplacementFile::Prefix(db.c_str());
  EXPECT_EQ(folder.file(".example.qdd.~save-"), prefix);
  // A person's files beside it, named like the library's temporaries of other kinds.
  const std::vector<std::string> persons = {".example.qdd.backup", ".example.qdd.~2024Q1", ".example.qdd.~old",
                                            ".example.qdd.lock", ".example.qdd.~save-abc12"};
  for (const std::string& name : persons) testsupport::WriteFile(folder.file(name), "mine");
  // Two saves killed after making their replacement file.
  for (int i = 0; i < 2; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      ZdReplacementFile replacement(db.c_str());
      ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  // A save writing now (another process holds its file).
  int ready[2], done[2];
  ASSERT_EQ(0, ::pipe(ready));
  ASSERT_EQ(0, ::pipe(done));
  const pid_t writer = ::fork();
  if (writer == 0) {
    std::string name;
    const int fd = ZdReplacementFile::Create(db, name);
    const char byte = fd == -1 ? 'n' : 'y';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    char wait = 0;
    if (::read(done[0], &wait, 1) != 1) ::_exit(1);
    ::unlink(name.c_str());
    ::_exit(0);
  }
  char byte = 0;
  EXPECT_EQ(1, ::read(ready[0], &byte, 1));
  EXPECT_EQ('y', byte);
  size_t leftovers = 0;
  for (const std::string& name : Names(folder.path())) leftovers += name.rfind(".example.qdd.~save-", 0) == 0 ? 1 : 0;
  // The second killed save removed what the first left; the one being written and the person's stay.
  EXPECT_EQ(1u + 1u + 1u, leftovers);

  {
    ZdReplacementFile replacement(db.c_str());
    EXPECT_EQ(3, ::write(replacement.Descriptor(), "new", 3));
    replacement.Commit();
  }
  EXPECT_EQ("new", testsupport::ReadFile(db));
  std::vector<std::string> expected = persons;
  expected.push_back("example.qdd");
  std::vector<std::string> left = Names(folder.path());
  // The one being written stays (it is the writer's), then goes with it.
  size_t writing = 0;
  for (auto it = left.begin(); it != left.end();)
    if (std::find(expected.begin(), expected.end(), *it) == expected.end()) {
      ++writing;
      it = left.erase(it);
    } else {
      ++it;
    }
  EXPECT_EQ(1u, writing);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, left);
  for (const std::string& name : persons) EXPECT_EQ("mine", testsupport::ReadFile(folder.file(name)));
  EXPECT_EQ(1, ::write(done[1], "x", 1));
  int status = 0;
  ::waitpid(writer, &status, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

}  // namespace
