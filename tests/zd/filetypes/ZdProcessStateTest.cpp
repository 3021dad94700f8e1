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
