// Locks: the re-entrant mutex, counted byte-range locks, a stream's lock table, and exclusion between
// streams and between processes.
#include "ZdLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdIO.h"
#include "ZdPlatform.h"
#include "ZdRaised.h"

namespace {

TEST(ZdMutexTest, IsReEntrantAndExcludesOtherThreads) {
  ZdMutex mutex;
  std::atomic<bool> entered{false};
  std::thread other;
  {
    ZdLock outer(mutex);
    ZdLock inner(&mutex);  // the holder may enter again
    other = std::thread([&] {
      ZdLock guard(mutex);
      entered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load());
  }
  other.join();
  EXPECT_TRUE(entered.load());
}

// A lock whose real operations are counted, and which can be told to fail.
class CountingLock : public ZdIOLock {
public:
  CountingLock(int32_t type, uint64_t offset, uint64_t length) : ZdIOLock(type, offset, length) {}
  void TrueLock() override { ++locks; }
  bool TrueTryLock() override {
    ++tries;
    return grant;
  }
  void TrueUnlock() override {
    if (failUnlock) ZdGenerateException("Could not unlock file -- ", "ZdOSLock");
    ++unlocks;
  }
  ZdIOLock* Clone() const override { return new CountingLock(GetType(), GetOffset(), GetLength()); }

  int locks = 0, tries = 0, unlocks = 0;
  bool grant = true, failUnlock = false;
};

TEST(ZdIOLockTest, TheRealLockExistsWhileTheCountIsAboveZero) {
  CountingLock lock(ZdIOLock::READ, 0, 0);
  lock.Lock();
  lock.Lock();
  EXPECT_TRUE(lock.TryLock());
  EXPECT_EQ(lock.GetUseCount(), 3);
  EXPECT_EQ(lock.locks, 1);
  EXPECT_EQ(lock.tries, 0) << "a held range needs no system call";
  EXPECT_FALSE(lock.Unlock());
  EXPECT_FALSE(lock.Unlock());
  EXPECT_EQ(lock.unlocks, 0);
  EXPECT_TRUE(lock.Unlock());
  EXPECT_EQ(lock.unlocks, 1);
  EXPECT_TRUE(lock.Unlock()) << "unlocking at 0 does nothing";
  EXPECT_EQ(lock.unlocks, 1);

  lock.grant = false;
  EXPECT_FALSE(lock.TryLock());
  EXPECT_EQ(lock.GetUseCount(), 0);

  lock.grant = true;
  lock.Lock();
  lock.failUnlock = true;
  const ZdRaised e = RaisedBy([&] { lock.Unlock(); });
  EXPECT_EQ(e.callpath, "Unlock() of ZdIOLock");
  EXPECT_EQ(lock.GetUseCount(), 1) << "a failed release keeps the count";
  lock.failUnlock = false;
  lock.Reset(ZdIOLock::WRITE, 10, 20);
  EXPECT_EQ(lock.unlocks, 2) << "Reset releases a held lock";
  EXPECT_EQ(lock.GetType(), ZdIOLock::WRITE);
  EXPECT_EQ(lock.GetOffset(), 10u);
  EXPECT_EQ(lock.GetLength(), 20u);
  EXPECT_EQ(lock.GetUseCount(), 0);
}

TEST(ZdIOLockTest, ClonesAndCopiesAreNotHeld) {
  ZdNoLock lock(ZdIOLock::WRITE, 5, 6);
  lock.Lock();
  std::unique_ptr<ZdIOLock> clone(lock.Clone());
  EXPECT_EQ(clone->GetType(), ZdIOLock::WRITE);
  EXPECT_EQ(clone->GetOffset(), 5u);
  EXPECT_EQ(clone->GetLength(), 6u);
  EXPECT_EQ(clone->GetUseCount(), 0);
  EXPECT_STREQ(ZdIOLock::TypeName(ZdIOLock::WRITE), "WRITE");
  EXPECT_STREQ(ZdIOLock::TypeName(ZdIOLock::READ), "READ");
  EXPECT_STREQ(ZdIOLock::TypeName(0), "READ");
}

TEST(ZdIOLockTest, AnOSLockIsReleasedWhenDeletedWhileHeld) {
  testsupport::TempDir dir;
  const std::string name = dir.file("f");
  int mine = ZdPlatform::OpenFile(name.c_str(), O_RDWR | O_CREAT, 0644);
  int other = ZdPlatform::OpenFile(name.c_str(), O_RDWR, 0);
  ZdIOSystem::SetOSCapabilities();
  {
    ZdOSLock lock(mine, ZdIOLock::WRITE, 0, 0);
    lock.Lock();
    EXPECT_EQ(ZdPlatform::LockRange(other, false, 0, 1, false), ZdPlatform::LockResult::Busy);
  }
  EXPECT_EQ(ZdPlatform::LockRange(other, false, 0, 1, false), ZdPlatform::LockResult::Granted);
  ZdPlatform::CloseFile(mine);
  ZdPlatform::CloseFile(other);
}

// ----- the lock table of a stream

class ZdLockTableTest : public ::testing::Test {
protected:
  void SetUp() override {
    ZdIOSystem::SetOSCapabilities();
    testsupport::WriteFile(name, "data");
  }
  testsupport::TempDir dir;
  std::string name = dir.file("locked.dat");
};

TEST_F(ZdLockTableTest, NestedLocksOfARangeAreCounted) {
  ZdIO io(name.c_str(), 0x03);
  io.Lock(ZdIOLock::READ, 0, 0);
  io.Lock(ZdIOLock::READ, 0, 0);
  EXPECT_EQ(io.GetLockCount(), 1u);
  EXPECT_FALSE(io.UnLock(ZdIOLock::READ, 0, 0));
  EXPECT_TRUE(io.UnLock(ZdIOLock::READ, 0, 0));
  EXPECT_EQ(io.GetLockCount(), 0u);
  EXPECT_TRUE(io.UnLock(ZdIOLock::WRITE, 100, 5)) << "a range never locked";

  io.Lock(ZdIOLock::WRITE, 0, 10);
  io.Lock(ZdIOLock::WRITE, 10, 10);
  EXPECT_EQ(io.GetLockCount(), 2u) << "separate ranges, separate entries";
  ZdIO other(name.c_str(), 0x01);
  EXPECT_TRUE(other.TryLock(ZdIOLock::READ, 20, 5));
  EXPECT_FALSE(other.TryLock(ZdIOLock::READ, 5, 1));
  EXPECT_TRUE(io.UnLock(ZdIOLock::WRITE, 0, 10));
  EXPECT_TRUE(other.TryLock(ZdIOLock::READ, 5, 1));
}

TEST_F(ZdLockTableTest, OneRangeCannotBeHeldAsReadAndWrite) {
  ZdIO io(name.c_str(), 0x03);
  io.Lock(ZdIOLock::READ, 0, 0);
  ZdRaised e = RaisedBy([&] { io.Lock(ZdIOLock::WRITE, 0, 0); });
  EXPECT_EQ(e.message,
            "Could not establish a WRITE lock of length 0 at offset 0; READ lock already held! (" + name + ")");
  EXPECT_EQ(e.className, "ZdIOInterface");
  EXPECT_EQ(e.callpath, "Lock() of ZdIOInterface");
  e = RaisedBy([&] { io.TryLock(ZdIOLock::WRITE, 0, 0); });
  EXPECT_EQ(e.callpath, "TryLock() of ZdIOInterface");
  EXPECT_EQ(io.GetLockCount(), 1u);
  EXPECT_TRUE(io.UnLock(ZdIOLock::WRITE, 0, 0)) << "the type is not compared on unlock";
}

TEST_F(ZdLockTableTest, ClosedStreamsHaveNoBaseLock) {
  ZdIO io;
  const std::function<void()> calls[] = {
      [&] { io.Lock(ZdIOLock::READ, 0, 0); },
      [&] { io.TryLock(ZdIOLock::WRITE, 0, 0); },
      [&] { io.UnLock(ZdIOLock::READ, 0, 0); },
  };
  for (const auto& call : calls) EXPECT_EQ(RaisedBy(call).message, "Base lock not setup ()");
  io.Open(name.c_str(), 0x01);
  io.Close();
  EXPECT_EQ(RaisedBy(calls[0]).message, "Base lock not setup ()");
}

// A refused lock leaves no entry behind, so the other lock type can still be asked for.
TEST_F(ZdLockTableTest, ARefusedLockLeavesNoEntry) {
  ZdIO holder(name.c_str(), 0x03);
  ZdIO asker(name.c_str(), 0x03);
  holder.Lock(ZdIOLock::WRITE, 0, 0);
  EXPECT_FALSE(asker.TryLock(ZdIOLock::READ, 0, 0));
  EXPECT_EQ(asker.GetLockCount(), 0u);
  EXPECT_FALSE(asker.TryLock(ZdIOLock::WRITE, 0, 0));
  EXPECT_TRUE(holder.UnLock(ZdIOLock::WRITE, 0, 0));
  asker.Lock(ZdIOLock::WRITE, 0, 0);
  EXPECT_FALSE(holder.TryLock(ZdIOLock::READ, 0, 0));
}

TEST_F(ZdLockTableTest, ClosingOrDestroyingAStreamReleasesItsLocks) {
  ZdIO asker(name.c_str(), 0x03);
  {
    ZdIO holder(name.c_str(), 0x03);
    holder.Lock(ZdIOLock::WRITE, 0, 0);
    EXPECT_FALSE(asker.TryLock(ZdIOLock::READ, 0, 0));
    holder.Close();
    EXPECT_TRUE(asker.TryLock(ZdIOLock::READ, 0, 0));
    EXPECT_TRUE(asker.UnLock(ZdIOLock::READ, 0, 0));
    holder.Open(name.c_str(), 0x03);
    holder.Lock(ZdIOLock::WRITE, 0, 0);
  }
  EXPECT_TRUE(asker.TryLock(ZdIOLock::WRITE, 0, 0));
}

// An exclusive lock needs a descriptor open for writing; a reader that asks for one gets a clear error.
TEST_F(ZdLockTableTest, WriteLocksNeedAStreamOpenForWriting) {
  ZdIO reader(name.c_str(), 0x01);
  const ZdRaised e = RaisedBy([&] { reader.Lock(ZdIOLock::WRITE, 0, 0); });
  EXPECT_EQ(e.message, "Could not lock file -- Bad file descriptor\r\n (" + name + ")");
  EXPECT_EQ(e.className, "ZdIO");
  EXPECT_EQ(e.callpath, "TrueLock() of ZdOSLock\r\nLock() of ZdIOLock\r\nLock() of ZdIOInterface");
  EXPECT_EQ(reader.GetLockCount(), 0u);
}

TEST_F(ZdLockTableTest, BlobLocksOnlyCount) {
  ZdBlob blob("abc", 3);
  blob.Lock(ZdIOLock::WRITE, 0, 0);
  EXPECT_TRUE(blob.TryLock(ZdIOLock::WRITE, 0, 0));
  EXPECT_EQ(blob.GetLockCount(), 1u);
  EXPECT_FALSE(blob.UnLock(ZdIOLock::WRITE, 0, 0));
  EXPECT_TRUE(blob.UnLock(ZdIOLock::WRITE, 0, 0));
  EXPECT_EQ(RaisedBy([&] { blob.Lock(ZdIOLock::READ, 0, 0); blob.Lock(ZdIOLock::WRITE, 0, 0); }).message,
            "Could not establish a WRITE lock of length 0 at offset 0; READ lock already held! (BLOB())");
}

// ----- between processes. Every wait is bounded: the children kill themselves after a while and the
// parent gives up waiting for them.

class ChildProcess {
public:
  // Runs body in a child process; its result (true/false) becomes the exit status 1/0.
  explicit ChildProcess(const std::function<bool(ChildProcess&)>& body) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      alarm(90);  // a watchdog past every wait of the test
      close(up[0]);
      close(down[1]);
      in_ = down[0];
      out_ = up[1];
      bool result = false;
      try {
        result = body(*this);
      } catch (...) {
        _exit(2);
      }
      _exit(result ? 1 : 0);
    }
    close(up[1]);
    close(down[0]);
    in_ = up[0];
    out_ = down[1];
  }
  ~ChildProcess() {
    if (pid_ > 0 && status_ == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(in_);
    close(out_);
  }

  void Send(char c) { EXPECT_EQ(write(out_, &c, 1), 1); }
  // The next byte from the other side, or 0 when none came in time.
  char Receive(int timeoutMs = 60000) {
    pollfd p{in_, POLLIN, 0};
    char c = 0;
    if (poll(&p, 1, timeoutMs) == 1 && read(in_, &c, 1) == 1) return c;
    return 0;
  }
  // The child's exit status (1: its body returned true), -1 when it did not end in a minute.
  int Wait() {
    for (int i = 0; i < 6000 && status_ == -1; ++i) {
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 100;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }

private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int status_ = -1;
};

TEST_F(ZdLockTableTest, ReadLocksOfProcessesCoexistAndExcludeAWriteLock) {
  const std::string file = name;
  ChildProcess child([&file](ChildProcess& self) {
    ZdIO io(file.c_str(), 0x01);
    io.Lock(ZdIOLock::READ, 0, 0);
    self.Send('R');
    return self.Receive() == 'Q';
  });
  ASSERT_EQ(child.Receive(), 'R');
  ZdIO io(name.c_str(), 0x03);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(io.TryLock(ZdIOLock::WRITE, 0, 0));
  // The other process lets go only once told (or at its watchdog): a TryLock that waited would wait that
  // long, far past any delay of a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "TryLock does not wait";
  EXPECT_TRUE(io.TryLock(ZdIOLock::READ, 0, 0));
  EXPECT_TRUE(io.UnLock(ZdIOLock::READ, 0, 0));
  child.Send('Q');
  EXPECT_EQ(child.Wait(), 1);
  EXPECT_TRUE(io.TryLock(ZdIOLock::WRITE, 0, 0));
}

TEST_F(ZdLockTableTest, ALockWaitsUntilTheOtherProcessLetsGo) {
  // The other process notes that it is letting go just before it does: a lock granted earlier would find
  // no note (a clock would tell the same only on an idle machine).
  const std::string file = name;
  const std::string note = name + ".letting-go";
  ChildProcess child([&file, &note](ChildProcess& self) {
    ZdIO io(file.c_str(), 0x03);
    io.Lock(ZdIOLock::WRITE, 0, 0);
    self.Send('R');
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    testsupport::WriteFile(note, "x");
    return io.UnLock(ZdIOLock::WRITE, 0, 0);
  });
  ASSERT_EQ(child.Receive(), 'R');
  ZdIO io(name.c_str(), 0x01);
  io.Lock(ZdIOLock::READ, 0, 0);
  EXPECT_TRUE(std::filesystem::exists(note)) << "the lock was granted while the other process held it";
  EXPECT_EQ(child.Wait(), 1);
}

// Two streams of one process exclude each other like two processes, and closing one does not drop the
// other's locks (classic POSIX record locks would be gone).
TEST_F(ZdLockTableTest, ClosingAnotherStreamOnTheFileKeepsTheLock) {
  const std::string file = name;
  ZdIO first(name.c_str(), 0x03);
  first.Lock(ZdIOLock::WRITE, 0, 0);
  {
    ZdIO second(name.c_str(), 0x01);
    EXPECT_FALSE(second.TryLock(ZdIOLock::READ, 0, 0));
    second.Close();
  }
  auto probe = [&file](ChildProcess&) {
    ZdIO io(file.c_str(), 0x01);
    return io.TryLock(ZdIOLock::READ, 0, 0);
  };
  {
    ChildProcess child(probe);
    EXPECT_EQ(child.Wait(), 0) << "the other process is still refused";
  }
  EXPECT_TRUE(first.UnLock(ZdIOLock::WRITE, 0, 0));
  ChildProcess child(probe);
  EXPECT_EQ(child.Wait(), 1);
}

}  // namespace
