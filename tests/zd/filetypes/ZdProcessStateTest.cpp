// What the library keeps for the whole process (the temporaries it holds, the locks it
// holds and the threads it knows, the file types, field types and format libraries) lasts as long as the
// process: a file object kept in a global is closed at exit with all of it still there, and a child forked while
// another thread is inside the library finds it whole and free.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "ZdFileIdentity.h"
#include "ZdPlatform.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"

namespace {

using namespace tablekinds;

// A file object in static storage, made before anything the library keeps for the process: the exit of a child
// that leaves a table open in it destroys it after everything else.
std::unique_ptr<ZdFile> keptInAGlobal;

class ZdProcessState : public TableTest {};

// How a child ended: "exit 0", "exit <n>" or "signal <n>".
std::string EndOf(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return "not waited for";
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "unknown";
}

TEST_F(ZdProcessState, AFileObjectInAGlobalIsClosedWholeAtExitWithItsChangeKept) {
  for (const Kind& kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    // A gzip writer starts the table anew, from an empty one.
    const Names before = kind.addsToOld ? Names{"old"} : Names{};
    const std::string path = MakeTable(kind, Dir(), "t", before);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      alarm(60);
      // Times kept to the second, as some file systems keep them: a commit then moves the table's commit mark,
      // which is found by the table's resolved name, at the close as at every other commit.
      ZdSetFileTimeGrain(1000000000);
      try {
        keptInAGlobal = Open(kind, path, kReadWrite);
        ZdTransaction* transaction = keptInAGlobal->BeginTransaction(true);
        AppendNames(*keptInAGlobal, transaction, {"kept"});
        keptInAGlobal->EndTransaction(transaction);
        // A change outside a transaction too.
        std::unique_ptr<ZdFileRecord> record(keptInAGlobal->GetNewRecord());
        PutName(*record, "last");
        keptInAGlobal->DataAppend(record.get());
      } catch (const ZdException& e) {
        std::fprintf(stderr, "%s\n%s\n", e.GetErrorMessage(), e.GetCallpath());
        _exit(2);
      }
      // The program ends without closing the table: the global goes last, after every other static.
      std::exit(0);
    }
    EXPECT_EQ(EndOf(child), "exit 0");
    // A clustered table keeps its records in key order.
    Names kept = before;
    kept.insert(kept.end(), {"kept", "last"});
    Names read;
    const ZdRaised reading = RaisedBy([&] { read = ReadNames(*Open(kind, path, ZDIO_OPEN_READ)); });
    EXPECT_FALSE(reading.raised) << reading.message;
    EXPECT_EQ(Sorted(read), Sorted(kept));
  }
}

// Whether another process holds the table's lock: a new file object of this process cannot take it for
// writing, or waits for it (as its open reads the records) until the wait is refused naming the holder.
bool HeldByAnotherProcess(const Kind& kind, const std::string& path) {
  ZdSetLockWaitLimit(1);
  bool held = false;
  const ZdRaised raised = RaisedBy([&] {
    std::unique_ptr<ZdFile> other = Open(kind, path, kReadWrite);
    held = !other->TryLock(ZdIOLock::WRITE);
  });
  ZdSetLockWaitLimit(0);
  if (raised.raised) {
    // A type that takes one writer at a time refuses a second at its open.
    held = raised.message.find("this wait lasted 1 seconds") != std::string::npos ||
           raised.message.find("open for writing by another process") != std::string::npos ||
           raised.message.find("already open for writing") != std::string::npos;
    if (!held) std::fprintf(stderr, "%s\n", raised.message.c_str());
  }
  return held;
}

// A writer inside a transaction in a file object kept in a global forks children. One ends with exit(), which
// destroys the global there; another uses the object. The object is the parent's: in a child its close only
// forgets it (no commit, no lock let go), any use of it is refused naming the table, and the child may open the
// table afresh as any other process may. The writer's lock is still held for another process, and the writer
// killed after leaves its last commit, not half its transaction.
TEST_F(ZdProcessState, AForkedChildLeavesItsParentsTableAlone) {
  for (const Kind& kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    const Names before = kind.addsToOld ? Names{"old"} : Names{};
    const std::string path = MakeTable(kind, Dir(), "fork", before);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t writer = fork();
    ASSERT_NE(writer, -1);
    if (writer == 0) {
      alarm(60);
      close(report[0]);
      // What went wrong, one bit for each check; reported through the pipe, as the writer is killed.
      unsigned char wrong = 0;
      try {
        keptInAGlobal = Open(kind, path, kReadWrite);
        ZdTransaction* transaction = keptInAGlobal->BeginTransaction(true);
        AppendNames(*keptInAGlobal, transaction, {"half"});
        const pid_t ending = fork();
        if (ending == 0) std::exit(0);
        if (EndOf(ending) != "exit 0") wrong |= 1;
        const pid_t using_ = fork();
        if (using_ == 0) {
          int code = 0;
          const auto refusedNamingTable = [&](const std::function<void()>& use) {
            const ZdRaised raised = RaisedBy(use);
            return raised.raised && raised.message.find(path) != std::string::npos;
          };
          std::unique_ptr<ZdFileRecord> record(keptInAGlobal->GetNewRecord());
          PutName(*record, "child");
          if (!refusedNamingTable([&] { keptInAGlobal->AppendRecord(transaction, record.get(), true); })) code |= 1;
          if (!refusedNamingTable([&] { keptInAGlobal->GotoRecord(1, record.get()); })) code |= 2;
          if (!refusedNamingTable([&] { keptInAGlobal->EndTransaction(transaction); })) code |= 4;
          // Its close only forgets it.
          const ZdRaised closing = RaisedBy([&] { keptInAGlobal->Close(); });
          if (closing.raised) {
            std::fprintf(stderr, "%s\n", closing.message.c_str());
            code |= 8;
          }
          // Opened afresh, the table is the child's as another process's: the writer holds it.
          if (!HeldByAnotherProcess(kind, path)) code |= 16;
          _exit(code);
        }
        const std::string used = EndOf(using_);
        if (used != "exit 0") {
          std::fprintf(stderr, "the child that used the object: %s\n", used.c_str());
          wrong |= 2;
        }
        if (keptInAGlobal->GetTransaction() != transaction) wrong |= 4;
      } catch (const ZdException& e) {
        std::fprintf(stderr, "%s\n%s\n", e.GetErrorMessage(), e.GetCallpath());
        wrong |= 8;
      }
      if (write(report[1], &wrong, 1) != 1) _exit(9);
      for (;;) pause();
    }
    close(report[1]);
    unsigned char wrong = 255;
    ASSERT_EQ(read(report[0], &wrong, 1), 1);
    close(report[0]);
    EXPECT_EQ(wrong, 0) << "1: the exiting child failed, 2: the using child's checks failed (see above), "
                           "4: the writer's transaction ended, 8: the writer failed";
    EXPECT_TRUE(HeldByAnotherProcess(kind, path)) << "the child let go of its parent's lock";
    kill(writer, SIGKILL);
    EXPECT_EQ(EndOf(writer), "signal " + std::to_string(SIGKILL));
    Names read;
    const ZdRaised reading = RaisedBy([&] {
      // A clustered file a writer stopped in is put back by the next writer's open.
      if (std::string(kind.extension) == ".zdf") Open(kind, path, kReadWrite)->Close();
      read = ReadNames(*Open(kind, path, ZDIO_OPEN_READ));
    });
    EXPECT_FALSE(reading.raised) << reading.message;
    EXPECT_EQ(Sorted(read), Sorted(before)) << "the child committed part of its parent's transaction";
  }
}

// Calls that take the locks the library keeps for the process (the temporaries it holds) and allocate no
// memory: a child forked while another thread allocates may stop in the sanitizers' own allocator, which keeps
// no fork handlers of its own, and that is not what this test looks for. (A table's resolved names are not
// kept for the process: they are resolved at every look.)
void TakeTheLibrarysLocks() {
  static const std::string notHeld = "x";
  ZdPlatform::LetGoOfTemp(notHeld);
}

TEST_F(ZdProcessState, ChildrenForkedWhileAnotherThreadUsesTheLibraryNeverHang) {
  TakeTheLibrarysLocks();
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int t = 0; t < 2; ++t)
    busy.emplace_back([&] {
      while (!stop.load()) TakeTheLibrarysLocks();
    });
  constexpr int kChildren = 30;
  int hung = 0, failed = 0;
  for (int i = 0; i < kChildren; ++i) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      // A child that finds a lock of the library held by a thread it does not have waits for ever.
      alarm(2);
      TakeTheLibrarysLocks();
      _exit(0);
    }
    const std::string end = EndOf(child);
    if (end == "signal " + std::to_string(SIGALRM))
      ++hung;
    else if (end != "exit 0")
      ++failed;
  }
  stop = true;
  for (std::thread& thread : busy) thread.join();
  EXPECT_EQ(hung, 0) << "of " << kChildren << " children";
  EXPECT_EQ(failed, 0) << "of " << kChildren << " children";
}

}  // namespace
