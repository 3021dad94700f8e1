// No wait for a table's lock is without end: two processes (or two threads) that each hold a table the other
// waits for are told, one of them, naming the table and its holder, and the other goes on; a wait for a file
// object whose every user ended is refused once the last one ends; any other wait ends when its holder lets go,
// or is refused after the longest a lock is waited for, naming the holder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "ZdLock.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"
#include "ZdTwoProcesses.h"

namespace {

using namespace tablekinds;
using twoprocesses::Baton;

// The types whose changes are journalled under the records' lock.
const std::vector<Kind> kJournalledKinds = KindsWhere([](const Kind& k) { return k.shifts; });

// What a side of two that wait for each other does with the other's table, once it holds its own in a
// transaction.
enum class Step { kBeginsATransaction, kOpensToRead };
struct SecondStep {
  const char* name;
  Step step;
};
const SecondStep kSecondSteps[] = {
    {"begins a transaction on the other table", Step::kBeginsATransaction},
    {"opens the other table to read", Step::kOpensToRead},
};

class ZdWaits : public TableTest {
protected:
  void TearDown() override { ZdSetLockWaitLimit(0); }

  // Runs cycle(kind, step, a, b) for each journalled type and each second step, with two tables a and b of
  // the type (holding "old") in a fresh folder of the case's own, under a deadline.
  template <class Cycle>
  void ForEachCycle(Cycle&& cycle) {
    for (const Kind& kind : kJournalledKinds) {
      for (const SecondStep& second : kSecondSteps) {
        SCOPED_TRACE(std::string(kind.name) + ": each " + second.name);
        const std::string folder = FreshFolder(Dir(), std::string(kind.extension + 1) + "_" +
                                                          std::to_string(static_cast<int>(second.step)));
        const std::string a = MakeTable(kind, folder, "a", {"old"});
        const std::string b = MakeTable(kind, folder, "b", {"old"});
        const testsupport::ScopedDeadline deadline(60);
        cycle(kind, second.step, a, b);
        if (HasFatalFailure()) return;
      }
    }
  }
};

// What the second step came to: done, or told (with the message).
struct Outcome {
  bool done = false;
  ZdRaised told;
};

Outcome TakeSecondStep(const Kind& kind, const std::string& path, Step step, const std::string& who) {
  Outcome outcome;
  outcome.told = RaisedBy([&] {
    std::unique_ptr<ZdFile> other = Open(kind, path, step == Step::kBeginsATransaction ? kReadWrite : ZDIO_OPEN_READ);
    if (step == Step::kBeginsATransaction) {
      ZdTransaction* transaction = other->BeginTransaction(true);
      AppendNames(*other, transaction, {who});
      other->EndTransaction(transaction);
    } else {
      ReadNames(*other);
    }
    other->Close();
    outcome.done = true;
  });
  return outcome;
}

// A side that holds its own table in a transaction (one record appended) until it is let go.
struct Holder {
  std::unique_ptr<ZdFile> file;
  ZdTransaction* transaction = nullptr;
  Holder(const Kind& kind, const std::string& path, const std::string& who) : file(Open(kind, path, kReadWrite)) {
    transaction = file->BeginTransaction(true);
    AppendNames(*file, transaction, {who});
  }
  void LetGo() {
    file->EndTransaction(transaction);
    file->Close();
  }
};

// Checks the two outcomes of a cycle: one side told, naming the table it waited for, the other done.
void ExpectOneToldAndOneDone(const Outcome& first, const std::string& firstWaitedFor, const Outcome& second,
                             const std::string& secondWaitedFor, const std::string& holderText) {
  EXPECT_NE(first.told.raised, second.told.raised) << "first: " << first.told.message << "\nsecond: "
                                                   << second.told.message;
  const Outcome& told = first.told.raised ? first : second;
  const Outcome& other = first.told.raised ? second : first;
  const std::string& table = first.told.raised ? firstWaitedFor : secondWaitedFor;
  EXPECT_NE(told.told.message.find("Cannot lock \"" + table + "\""), std::string::npos) << told.told.message;
  EXPECT_NE(told.told.message.find(holderText), std::string::npos) << told.told.message;
  EXPECT_NE(told.told.message.find("would never end"), std::string::npos) << told.told.message;
  EXPECT_TRUE(other.done) << other.told.message;
}

TEST_F(ZdWaits, TwoProcessesWaitingForEachOthersTableAreToldOneOfThemNamingTheTableAndItsHolder) {
  ForEachCycle([&](const Kind& kind, Step step, const std::string& a, const std::string& b) {
    Holder parent(kind, b, "parent");
    Baton holding;
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      alarm(60);
      close(report[0]);
      Holder mine(kind, a, "child");
      holding.Pass();
      const Outcome outcome = TakeSecondStep(kind, b, step, "child");
      mine.LetGo();
      const std::string text = (outcome.done ? "done\n" : "") + outcome.told.message;
      if (write(report[1], text.data(), text.size()) < 0) _exit(3);
      _exit(0);
    }
    close(report[1]);
    ASSERT_TRUE(holding.Wait());
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = TakeSecondStep(kind, a, step, "parent");
    parent.LetGo();
    const std::string childText = testsupport::ReadUntilClosed(report[0]);
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Outcome childOutcome;
    childOutcome.done = childText.rfind("done\n", 0) == 0;
    childOutcome.told.raised = !childOutcome.done && !childText.empty();
    childOutcome.told.message = childText;
    // The process told names the other as the holder.
    const std::string holderText = "process " + std::to_string(outcome.told.raised ? child : getpid());
    ExpectOneToldAndOneDone(outcome, a, childOutcome, b, holderText);
    // Told at once, not after the longest wait.
    EXPECT_LT(seconds.count(), 30);
  });
}

TEST_F(ZdWaits, TwoThreadsWaitingForEachOthersTableAreToldOneOfThem) {
  ForEachCycle([&](const Kind& kind, Step step, const std::string& a, const std::string& b) {
    std::atomic<int> holding{0};
    Outcome outcomes[2];
    auto side = [&](int me, const std::string& own, const std::string& others) {
      Holder holder(kind, own, "t" + std::to_string(me));
      ++holding;
      while (holding < 2) std::this_thread::yield();
      outcomes[me] = TakeSecondStep(kind, others, step, "t" + std::to_string(me));
      holder.LetGo();
    };
    std::thread first(side, 0, a, b);
    std::thread other(side, 1, b, a);
    first.join();
    other.join();
    ExpectOneToldAndOneDone(outcomes[0], b, outcomes[1], a, "another open of it in this program");
  });
}

TEST_F(ZdWaits, AWaitForAnObjectWhoseThreadEndsWithoutCommittingIsRefusedAsTheThreadEnds) {
  for (const Kind& kind : kJournalledKinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, Dir(), "t", {"old"});
    const testsupport::ScopedDeadline deadline(60);
    std::unique_ptr<ZdFile> left;
    ZdTransaction* transaction = nullptr;
    std::atomic<bool> began{false}, end{false};
    // A thread opens the table, changes it in a transaction and ends without ending the transaction; the object
    // stays (kept by this thread, which has not used it).
    std::thread writer([&] {
      left = Open(kind, path, kReadWrite);
      transaction = left->BeginTransaction(true);
      AppendNames(*left, transaction, {"left"});
      began = true;
      while (!end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!began) std::this_thread::yield();
    ZdRaised read;
    std::atomic<bool> readerDone{false};
    std::thread reader([&] {
      read = RaisedBy([&] { ReadNames(*Open(kind, path, ZDIO_OPEN_READ)); });
      readerDone = true;
    });
    // The reader waits while the writer's thread lives.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(readerDone);
    end = true;
    writer.join();
    reader.join();
    EXPECT_NE(read.message.find("Cannot lock \"" + path + "\""), std::string::npos) << read.message;
    EXPECT_NE(read.message.find("every thread that used that open has ended"), std::string::npos) << read.message;
    // The object is this thread's to use now: its transaction ends as any other.
    left->EndTransaction(transaction);
    left->Close();
    EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), (Names{"old", "left"}));
  }
}

TEST_F(ZdWaits, AWaitForAnotherProcessEndsAfterTheLimitNamingTheHolder) {
  ZdSetLockWaitLimit(2);
  for (const Kind& kind : kJournalledKinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, Dir(), "t", {"old"});
    const testsupport::ScopedDeadline deadline(60);
    Baton holding, letGo;
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      alarm(60);
      Holder holder(kind, path, "child");
      holding.Pass();
      // Holds the table until told to let go, waiting for nothing of the library's meanwhile.
      letGo.Wait();
      holder.LetGo();
      _exit(0);
    }
    ASSERT_TRUE(holding.Wait());
    const auto start = std::chrono::steady_clock::now();
    const ZdRaised read = RaisedBy([&] { ReadNames(*Open(kind, path, ZDIO_OPEN_READ)); });
    const auto waited = std::chrono::steady_clock::now() - start;
    letGo.Pass();
    twoprocesses::ExpectChildSucceeded(child);
    EXPECT_NE(read.message.find("Cannot lock \"" + path + "\""), std::string::npos) << read.message;
    EXPECT_NE(read.message.find("process " + std::to_string(child)), std::string::npos) << read.message;
    EXPECT_NE(read.message.find("2 seconds"), std::string::npos) << read.message;
    EXPECT_GE(waited, std::chrono::seconds(2));
    // A wait that the holder's commit ends is served.
    EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), (Names{"old", "child"}));
  }
}

}  // namespace
