#include "ZdPlatform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "ZdException.h"

namespace {

using ZdPlatform::LockResult;

class ZdPlatformTest : public ::testing::Test {
protected:
  testsupport::TempDir dir;

  int OpenRW(const std::string& path) { return ZdPlatform::OpenFile(path.c_str(), O_RDWR | O_CREAT, 0644); }
};

TEST_F(ZdPlatformTest, PositionedWritesAndReadsLeaveGapsAsZerosAndStopAtTheEnd) {
  int fd = OpenRW(dir.file("data"));
  ASSERT_NE(fd, -1);
  EXPECT_EQ(ZdPlatform::WriteAt(fd, "hello", 5, 0), 5);
  EXPECT_EQ(ZdPlatform::WriteAt(fd, "xy", 2, 8), 2);
  EXPECT_EQ(ZdPlatform::FileSize(fd), 10);

  char buffer[16];
  EXPECT_EQ(ZdPlatform::ReadAt(fd, buffer, sizeof buffer, 3), 7);
  EXPECT_EQ(std::string(buffer, 7), std::string("lo\0\0\0xy", 7));
  EXPECT_EQ(ZdPlatform::ReadAt(fd, buffer, 4, 10), 0);
  EXPECT_EQ(ZdPlatform::SeekFile(fd, 0, SEEK_END), 10);

  EXPECT_EQ(ZdPlatform::TruncateFile(fd, 4), 0);
  EXPECT_EQ(ZdPlatform::SyncFile(fd), 0);
  EXPECT_EQ(ZdPlatform::CloseFile(fd), 0);
  EXPECT_EQ(testsupport::ReadFile(dir.file("data")), "hell");
}

TEST_F(ZdPlatformTest, FailuresReportMinusOneWithErrno) {
  errno = 0;
  EXPECT_EQ(ZdPlatform::OpenFile(dir.file("missing").c_str(), O_RDONLY, 0), -1);
  EXPECT_EQ(errno, ENOENT);
  char byte;
  EXPECT_EQ(ZdPlatform::ReadAt(-1, &byte, 1, 0), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(ZdPlatform::WriteAt(-1, &byte, 1, 0), -1);
  EXPECT_EQ(ZdPlatform::FileSize(-1), -1);
  EXPECT_EQ(ZdPlatform::SeekFile(-1, 0, SEEK_SET), -1);
  EXPECT_EQ(ZdPlatform::CloseFile(-1), 0);

  int fd = ZdPlatform::OpenFile(dir.path().c_str(), O_RDONLY, 0);
  ASSERT_NE(fd, -1);
  EXPECT_TRUE(ZdPlatform::IsDirectory(fd));
  ZdPlatform::CloseFile(fd);
}

TEST_F(ZdPlatformTest, ErrorTextComesFromTheSystem) {
  EXPECT_EQ(ZdPlatform::ErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(ZdPlatform::ErrorText(EACCES), "Permission denied");
  EXPECT_EQ(ZdPlatform::ErrorText(-12345).rfind("Unknown error", 0), 0u);
}

// Two descriptors of one process behave as two processes: that is what makes the locks of two streams
// on one file exclude each other.
TEST_F(ZdPlatformTest, LocksBelongToTheirDescriptor) {
  std::string path = dir.file("locked");
  int a = OpenRW(path);
  int b = OpenRW(path);
  int c = OpenRW(path);
  ASSERT_TRUE(a != -1 && b != -1 && c != -1);

  EXPECT_EQ(ZdPlatform::LockRange(a, false, 0, 0, false), LockResult::Granted);
  EXPECT_EQ(ZdPlatform::LockRange(b, false, 0, 0, false), LockResult::Granted) << "shared locks coexist";
  EXPECT_EQ(ZdPlatform::LockRange(c, true, 0, 0, false), LockResult::Busy);
  EXPECT_EQ(ZdPlatform::LockRange(c, true, 100, 10, false), LockResult::Busy) << "length 0 reaches the end";

  // Closing another descriptor of the file keeps a's lock (classic fcntl locks would be gone here).
  ZdPlatform::UnlockRange(b, 0, 0);
  ZdPlatform::CloseFile(b);
  EXPECT_EQ(ZdPlatform::LockRange(c, true, 0, 0, false), LockResult::Busy);

  EXPECT_EQ(ZdPlatform::UnlockRange(a, 0, 0), 0);
  EXPECT_EQ(ZdPlatform::LockRange(c, true, 0, 0, true), LockResult::Granted);
  EXPECT_EQ(ZdPlatform::LockRange(a, false, 0, 5, false), LockResult::Busy);
  ZdPlatform::CloseFile(c);  // closing releases the lock
  EXPECT_EQ(ZdPlatform::LockRange(a, true, 0, 0, false), LockResult::Granted);
  ZdPlatform::CloseFile(a);
}

// A wait for a range that this same thread holds through another descriptor of the file would never end:
// it is refused at once, naming the file, whatever part of the range is held and however it came to be held
// (a range cut in two by an unlock, a lock changed in kind, a descriptor closed). Another thread's hold and
// another process's (a child, which inherits its parent's descriptors but holds nothing of its own) are
// waited for. The body runs in a child process with a deadline, so that a wait for ever fails the test.
TEST_F(ZdPlatformTest, AWaitThisThreadWouldNeverSeeEndIsRefusedAtOnce) {
  const std::string path = dir.file("mine.dat");
  const pid_t child = fork();
  if (child == 0) {
    alarm(60);
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
      if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        ++failures;
      }
    };
    auto refused = [&](int fd, bool exclusive, uint64_t offset, uint64_t length) {
      try {
        ZdPlatform::LockRange(fd, exclusive, offset, length, true);
      } catch (const ZdException& e) {
        const std::string message = e.GetErrorMessage();
        return message.find("mine.dat") != std::string::npos &&
               message.find("another open of it in this program") != std::string::npos;
      }
      return false;
    };
    const int a = OpenRW(path), b = OpenRW(path);
    check(ZdPlatform::LockRange(a, true, 0, 100, true) == LockResult::Granted, "a takes [0, 100)");
    check(refused(b, false, 10, 1), "a shared wait inside a's range");
    check(refused(b, true, 99, 0), "a wait to the end of the file over a's last byte");
    check(ZdPlatform::LockRange(b, true, 100, 10, true) == LockResult::Granted, "a range beside a's");
    check(ZdPlatform::UnlockRange(a, 40, 20) == 0, "a lets go of [40, 60)");
    check(ZdPlatform::LockRange(b, true, 45, 10, true) == LockResult::Granted, "the hole a left");
    check(refused(b, false, 30, 20), "over what a kept before the hole");
    check(refused(b, false, 55, 10), "over what a kept after the hole");
    ZdPlatform::UnlockRange(b, 0, 0);
    // a's lock changed to a shared one: shared waits beside it are granted, an exclusive one is refused.
    check(ZdPlatform::LockRange(a, false, 0, 100, true) == LockResult::Granted, "a's lock made shared");
    check(ZdPlatform::LockRange(b, false, 0, 100, true) == LockResult::Granted, "a shared wait beside it");
    ZdPlatform::UnlockRange(b, 0, 0);
    check(refused(b, true, 0, 1), "an exclusive wait beside a's shared lock");
    // Another thread holds the range: the wait ends when it lets go.
    ZdPlatform::CloseFile(a);
    std::atomic<bool> held{false}, letGo{false};
    std::thread other([&] {
      const int c = OpenRW(path);
      ZdPlatform::LockRange(c, true, 0, 0, true);
      held = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      letGo = true;
      ZdPlatform::CloseFile(c);
    });
    while (!held) std::this_thread::yield();
    check(ZdPlatform::LockRange(b, true, 0, 0, true) == LockResult::Granted && letGo, "waited for the thread");
    other.join();
    // A child process waits for what its parent (this thread) holds through the descriptor both have, and is
    // granted it once the parent lets go.
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      const int d = OpenRW(path);
      try {
        _exit(ZdPlatform::LockRange(d, true, 0, 0, true) == LockResult::Granted ? 0 : 1);
      } catch (const ZdException&) {
        _exit(2);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    check(ZdPlatform::UnlockRange(b, 0, 0) == 0, "the parent lets go");
    int status = 0;
    check(waitpid(grandchild, &status, 0) == grandchild && WIFEXITED(status) && WEXITSTATUS(status) == 0,
          "the child process waited for its parent");
    ZdPlatform::CloseFile(b);
    _exit(failures == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the body waited for itself";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the failures above";
}

// A forked child takes no lock through a descriptor its parent opened, and writes nothing through it; but a
// descriptor number the parent let go of is free for the child's own files. The number of a folder the parent
// synced, or of a descriptor the parent closed without CloseFile, names the child's own file when the child's
// open is given it, and the child locks and writes through it as through any of its own. The body runs in a
// child process, so that the test program's own descriptors are left as they were.
TEST_F(ZdPlatformTest, AForkedChildLocksThroughANumberItsParentLetGoOfButNotThroughOneItKept) {
  const std::string kept = dir.file("kept.dat"), synced = dir.file("synced.dat"), closed = dir.file("closed.dat");
  const std::string mine = dir.file("mine.dat");
  const pid_t body = fork();
  if (body == 0) {
    alarm(60);
    ZdPlatform::WatchForks();
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
      if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        ++failures;
      }
    };
    const int parents = OpenRW(kept);
    check(parents != -1, "the parent opens its file");
    // In a child: its own open given the number, then a lock and a write through it (0: both done; 1: the
    // lock refused; 2: the write refused).
    const auto ownOpenInAChild = [&](int expected) {
      const pid_t child = fork();
      if (child == 0) {
        const int fd = ::open(mine.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd != expected) _exit(3);
        try {
          if (ZdPlatform::LockRange(fd, true, 0, 0, false) != LockResult::Granted) _exit(1);
        } catch (const ZdException& e) {
          std::fprintf(stderr, "%s\n", e.GetErrorMessage());
          _exit(1);
        }
        _exit(ZdPlatform::WriteAt(fd, "x", 1, 0) == 1 ? 0 : 2);
      }
      int status = 0;
      return waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : 4;
    };
    {
      const int fd = OpenRW(synced);
      ZdPlatform::CloseFile(fd);
      // The folder's descriptor takes the lowest free number, that of the file just closed.
      check(ZdPlatform::SyncFolderOf(synced) == 0, "the folder synced");
      check(ownOpenInAChild(fd) == 0, "the number of the folder the parent synced");
    }
    {
      const int fd = OpenRW(closed);
      ::close(fd);
      check(ownOpenInAChild(fd) == 0, "the number of a descriptor the parent closed without CloseFile");
    }
    // The descriptor the parent keeps stays its own in the child.
    const pid_t child = fork();
    if (child == 0) {
      int code = 0;
      try {
        ZdPlatform::LockRange(parents, true, 0, 0, false);
        code |= 1;
      } catch (const ZdException& e) {
        if (std::string(e.GetErrorMessage()).find("kept.dat") == std::string::npos) code |= 1;
      }
      if (ZdPlatform::WriteAt(parents, "x", 1, 0) != -1 || errno != EBADF) code |= 2;
      _exit(code);
    }
    int status = 0;
    check(waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0,
          "the parent's descriptor refused in the child");
    ZdPlatform::CloseFile(parents);
    _exit(failures == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(body, &status, 0), body);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the failures above";
}

TEST_F(ZdPlatformTest, LockRangesBeyondTheLargestOffset) {
  int fd = OpenRW(dir.file("big"));
  ASSERT_NE(fd, -1);
  EXPECT_EQ(ZdPlatform::LockRange(fd, true, 1, UINT64_MAX, false), LockResult::Granted);
  EXPECT_EQ(ZdPlatform::UnlockRange(fd, 1, UINT64_MAX), 0);
  EXPECT_EQ(ZdPlatform::LockRange(fd, true, UINT64_MAX, 1, false), LockResult::Failed);
  EXPECT_EQ(errno, EINVAL);
  ZdPlatform::CloseFile(fd);
}

TEST_F(ZdPlatformTest, TempFolderFollowsTmpdir) {
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", (dir.path().string() + "//").c_str(), 1);
  EXPECT_EQ(ZdPlatform::TempFolder(), dir.path().string());
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(ZdPlatform::TempFolder(), "/tmp");
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
}

TEST_F(ZdPlatformTest, MakeTempFileCreatesDistinctEmptyFiles) {
  std::string first, second;
  ASSERT_EQ(ZdPlatform::MakeTempFile(dir.path().string(), "Ktsrt", first), 0);
  ASSERT_EQ(ZdPlatform::MakeTempFile(dir.path().string() + "/", "Ktsrt", second), 0);
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    EXPECT_EQ(std::filesystem::path(name).parent_path(), dir.path());
    EXPECT_EQ(std::filesystem::path(name).filename().string().rfind("Ktsrt", 0), 0u);
    EXPECT_EQ(std::filesystem::file_size(name), 0u);
  }
  std::string none;
  EXPECT_EQ(ZdPlatform::MakeTempFile(dir.file("no-such-folder"), "", none), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(ZdPlatformTest, ReplacementKeepsPermissionsAndSymbolicLinks) {
  std::string real = dir.file("settings.ini");
  std::string link = dir.file("link.ini");
  testsupport::WriteFile(real, "old");
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  std::filesystem::create_symlink(real, link);

  std::string target = ZdPlatform::ReplacementTarget(link);
  EXPECT_TRUE(std::filesystem::equivalent(target, real));
  EXPECT_EQ(ZdPlatform::ReplacementTarget(real), real);

  std::string temp;
  int fd = ZdPlatform::MakeTempBeside(target, temp);
  ASSERT_NE(fd, -1);
  EXPECT_EQ(std::filesystem::path(temp).parent_path(), std::filesystem::path(target).parent_path());
  EXPECT_EQ(ZdPlatform::WriteAt(fd, "new", 3, 0), 3);
  ZdPlatform::SyncFile(fd);
  ZdPlatform::CloseFile(fd);
  ASSERT_EQ(ZdPlatform::ReplaceWith(temp, target), 0);

  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(testsupport::ReadFile(link), "new");
  struct stat st;
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A replacement writes the file a link leads to, link after link, also one not there yet; the links stay.
TEST_F(ZdPlatformTest, ReplacementFollowsEveryLinkToTheFileItLeadsTo) {
  namespace fs = std::filesystem;
  fs::create_directories(dir.file("shared"));
  const std::string real = dir.file("shared/results.txt");
  const struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // (link, what it names), made in order
    std::string replaced;                                      // the file written for "out.txt"
  } cases[] = {
      {"absolute", {{"out.txt", real}}, real},
      {"relative", {{"out.txt", "shared/results.txt"}}, dir.file("shared/results.txt")},
      {"a link to a link", {{"mid.txt", "shared/results.txt"}, {"out.txt", "mid.txt"}}, dir.file("shared/results.txt")},
      {"dangling", {{"out.txt", "shared/new.txt"}}, dir.file("shared/new.txt")},
      {"a loop", {{"loop.txt", "out.txt"}, {"out.txt", "loop.txt"}}, dir.file("out.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"out.txt", "mid.txt", "loop.txt", "shared/new.txt"}) fs::remove(dir.file(name));
    testsupport::WriteFile(real, "old");
    for (const auto& [link, to] : c.links) fs::create_symlink(to, dir.file(link));
    const std::string target = ZdPlatform::ReplacementTarget(dir.file("out.txt"));
    EXPECT_EQ(target, c.replaced);
    if (target == dir.file("out.txt")) continue;
    std::string temp;
    const int fd = ZdPlatform::MakeTempBeside(target, temp);
    ASSERT_NE(fd, -1);
    EXPECT_EQ(ZdPlatform::WriteAt(fd, "new", 3, 0), 3);
    ZdPlatform::CloseFile(fd);
    ASSERT_EQ(ZdPlatform::ReplaceWith(temp, target), 0);
    EXPECT_TRUE(fs::is_symlink(dir.file("out.txt")));
    EXPECT_EQ(testsupport::ReadFile(dir.file("out.txt")), "new");
  }
}

TEST_F(ZdPlatformTest, TempBesideANewTargetGetsTheModeOfANewFile) {
  std::string temp;
  int fd = ZdPlatform::MakeTempBeside(dir.file("fresh.txt"), temp);
  ASSERT_NE(fd, -1);
  ZdPlatform::CloseFile(fd);
  struct stat st;
  ASSERT_EQ(stat(temp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, ZdPlatform::NewFileMode());
  mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(ZdPlatform::NewFileMode(), 0666 & ~mask);

  EXPECT_EQ(ZdPlatform::ReplaceWith(dir.file("absent"), dir.file("fresh.txt")), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
