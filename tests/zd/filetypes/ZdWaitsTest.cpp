// No wait for a table's lock is without end: two processes (or two threads) that each hold a table the other
// waits for are told, one of them, naming the table and its holder, and the other goes on; a wait for a file
// object whose every user ended is refused once the last one ends; any other wait ends when its holder lets go,
// or is refused after the longest a lock is waited for, naming the holder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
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
// The types whose writer adds to the table it opens (a gzip writer starts a new file instead).
const std::vector<Kind> kAddingKinds = KindsWhere([](const Kind& k) { return k.addsToOld; });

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

// Three tables' types, of those that wait for a writer: the k-th first and the others after it in turn.
using ThreeKinds = std::array<const Kind*, 3>;
ThreeKinds KindsInTurn(size_t k) {
  const std::vector<Kind>& kinds = kJournalledKinds;
  return {&kinds[k % kinds.size()], &kinds[(k + 1) % kinds.size()], &kinds[(k + 2) % kinds.size()]};
}
std::string NamesOf(const ThreeKinds& kind) {
  return std::string(kind[0]->name) + ", " + kind[1]->name + " and " + kind[2]->name;
}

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

// How many times text holds part.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Checks the two outcomes of a cycle: one side told, naming the table it waited for, the other done.
void ExpectOneToldAndOneDone(const Outcome& first, const std::string& firstWaitedFor, const Outcome& second,
                             const std::string& secondWaitedFor, const std::string& holderText) {
  EXPECT_NE(first.told.raised, second.told.raised) << "first: " << first.told.message << "\nsecond: "
                                                   << second.told.message;
  const Outcome& told = first.told.raised ? first : second;
  const Outcome& other = first.told.raised ? second : first;
  const std::string& table = first.told.raised ? firstWaitedFor : secondWaitedFor;
  EXPECT_NE(told.told.message.find("Cannot lock \"" + table + "\""), std::string::npos) << told.told.message;
  EXPECT_EQ(Occurrences(told.told.message, table), 1u) << told.told.message;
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

// A program whose thread X holds table 1 in a transaction while its thread Y waits for table 2, and another
// program that holds table 2 and asks for table 1. Where X waits for nothing (it commits a little later) every
// wait ends, and none is refused; where X itself waits for table 2 the waits form a true cycle, told to one of
// the two programs. Table 1 and table 2 are of two of the types that wait for a writer (each with the next),
// each second step (a clustered table takes one writer at a time and is read beside it, a gzip writer starts a
// new file: neither waits).
struct HolderThatWaits {
  const char* name;
  bool waits;  // X asks for table 2 itself, instead of committing
};
const HolderThatWaits kHoldersThatWait[] = {
    {"a thread free to commit holds it", false},
    {"the thread that holds it waits too", true},
};

TEST_F(ZdWaits, AProgramWhoseOtherThreadWaitsIsNoWaitingHolderOfWhatAThreadFreeToCommitHolds) {
  const std::vector<Kind>& kinds = kJournalledKinds;
  for (size_t k = 0; k < kinds.size(); ++k) {
    const Kind& first = kinds[k];
    const Kind& second = kinds[(k + 1) % kinds.size()];
    for (const SecondStep& step : kSecondSteps) {
      for (const HolderThatWaits& x : kHoldersThatWait) {
        SCOPED_TRACE(std::string(first.name) + " and " + second.name + ": each " + step.name + "; " + x.name);
        const std::string folder = FreshFolder(Dir(), std::string(first.extension + 1) + "_" +
                                                          (second.extension + 1) + "_" +
                                                          std::to_string(static_cast<int>(step.step)) + "_" +
                                                          std::to_string(x.waits));
        const std::string one = MakeTable(first, folder, "one", {"old"});
        const std::string two = MakeTable(second, folder, "two", {"old"});
        const testsupport::ScopedDeadline deadline(60);
        // Program B: holds table 2, then asks for table 1 once told to.
        Baton holding, ask;
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
          alarm(60);
          close(report[0]);
          Holder mine(second, two, "b");
          holding.Pass();
          ask.Wait();
          const Outcome outcome = TakeSecondStep(first, one, step.step, "b");
          mine.LetGo();
          const std::string text = (outcome.done ? "done\n" : "") + outcome.told.message;
          if (write(report[1], text.data(), text.size()) < 0) _exit(3);
          _exit(0);
        }
        close(report[1]);
        ASSERT_TRUE(holding.Wait());
        // Program A: X holds table 1; Y asks for table 2 (held by B) and waits.
        std::atomic<bool> xHolds{false}, xGoesOn{false};
        Outcome xOutcome, yOutcome;
        std::thread xThread([&] {
          Holder holder(first, one, "x");
          xHolds = true;
          while (!xGoesOn) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          if (x.waits) xOutcome = TakeSecondStep(second, two, step.step, "x");
          holder.LetGo();
        });
        while (!xHolds) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::thread yThread([&] { yOutcome = TakeSecondStep(second, two, step.step, "y"); });
        // Y waits; then B asks for table 1, and waits too.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ask.Pass();
        // X commits (or asks for table 2) a little later.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        xGoesOn = true;
        xThread.join();
        yThread.join();
        const std::string childText = testsupport::ReadUntilClosed(report[0]);
        close(report[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        Outcome bOutcome;
        bOutcome.done = childText.rfind("done\n", 0) == 0;
        bOutcome.told.raised = !bOutcome.done && !childText.empty();
        bOutcome.told.message = childText;
        EXPECT_TRUE(yOutcome.done) << yOutcome.told.message;
        if (!x.waits) {
          // Every wait ended: none was refused.
          EXPECT_TRUE(bOutcome.done) << bOutcome.told.message;
        } else {
          // B and X wait for each other: one of them is told, naming the table and the other program.
          const std::string holderText = "process " + std::to_string(xOutcome.told.raised ? child : getpid());
          ExpectOneToldAndOneDone(xOutcome, two, bOutcome, one, holderText);
        }
      }
    }
  }
}

// Three programs. Program A: thread X holds table 1 in a transaction and asks for table 3, held by program C;
// thread Y asks for table 2. Program B holds table 2 and asks for table 1. B's wait for X leads to C, not back
// to B (Y waits for B, but Y holds nothing): where C commits a little later every wait ends and none is refused;
// where C asks for table 1 itself, C and X wait for each other, and one of the two is told while B and Y go on.
// Tables 1, 2 and 3 are of the three types that wait for a writer, each first in turn.
struct ThirdHolder {
  const char* name;
  bool waits;  // C asks for table 1, instead of committing
};
const ThirdHolder kThirdHolders[] = {
    {"the third program commits a little later", false},
    {"the third program asks for table 1", true},
};

// What a forked side reported through its pipe: "done" first, or the message it was told.
Outcome ReadOutcome(int fd) {
  const std::string text = testsupport::ReadUntilClosed(fd);
  close(fd);
  Outcome outcome;
  outcome.done = text.rfind("done\n", 0) == 0;
  outcome.told.raised = !outcome.done && !text.empty();
  outcome.told.message = text;
  return outcome;
}

void Report(int fd, const Outcome& outcome) {
  const std::string text = (outcome.done ? "done\n" : "") + outcome.told.message;
  if (write(fd, text.data(), text.size()) < 0) _exit(3);
  close(fd);
}

// Another program of a wait: it holds table (of kind, in a transaction, as who) and, once asked, does what
// whenAsked does while it holds it, lets go and reports the outcome. Made once the table is held (Holds).
class AskedProgram {
public:
  // waitLimit: the limit of its waits in seconds (0: the library's).
  AskedProgram(const Kind& kind, const std::string& table, const std::string& who, int waitLimit,
               const std::function<Outcome()>& whenAsked) {
    Baton holding;
    EXPECT_EQ(pipe(report_), 0);
    pid_ = fork();
    EXPECT_NE(pid_, -1);
    if (pid_ == 0) {
      alarm(60);
      close(report_[0]);
      if (waitLimit > 0) ZdSetLockWaitLimit(waitLimit);
      Holder held(kind, table, who);
      holding.Pass();
      ask_.Wait();
      const Outcome outcome = whenAsked();
      held.LetGo();
      Report(report_[1], outcome);
      _exit(0);
    }
    close(report_[1]);
    holds_ = pid_ != -1 && holding.Wait();
  }
  AskedProgram(const AskedProgram&) = delete;
  AskedProgram& operator=(const AskedProgram&) = delete;
  bool Holds() const { return holds_; }
  pid_t Pid() const { return pid_; }
  void Ask() const { ask_.Pass(); }
  // What it reported, read to its end (once it let go).
  Outcome ReadReport() const { return ReadOutcome(report_[0]); }
  // It ended, having passed its checks.
  void ExpectEnded() const { twoprocesses::ExpectChildSucceeded(pid_); }

private:
  Baton ask_;
  pid_t pid_ = -1;
  int report_[2] = {-1, -1};
  bool holds_ = false;
};

TEST_F(ZdWaits, AWaitIsToldACycleOnlyWhereTheHoldersOwnWaitLeadsBackToIt) {
  const std::vector<Kind>& kinds = kJournalledKinds;
  for (size_t k = 0; k < kinds.size(); ++k) {
    const ThreeKinds kind = KindsInTurn(k);
    for (size_t h = 0; h < std::size(kThirdHolders); ++h) {
      const ThirdHolder& c = kThirdHolders[h];
      // Each second step with each third holder, the type mixes taking turns.
      const SecondStep& step = kSecondSteps[(k + h) % std::size(kSecondSteps)];
      SCOPED_TRACE(NamesOf(kind) + ": each " +
                   step.name + "; " + c.name);
      const std::string folder = FreshFolder(Dir(), "three" + std::to_string(k) + "_" +
                                                        std::to_string(static_cast<int>(step.step)) + "_" +
                                                        std::to_string(c.waits));
      std::string table[3];
      for (int t = 0; t < 3; ++t) table[t] = MakeTable(*kind[t], folder, "t" + std::to_string(t + 1), {"old"});
      const testsupport::ScopedDeadline deadline(60);
      // Program B (side 0) holds table 2 and, once told to, asks for table 1; program C (side 1) holds table 3
      // and, once told to, commits or asks for table 1.
      std::unique_ptr<AskedProgram> programs[2];
      for (int side = 0; side < 2; ++side) {
        const int own = side == 0 ? 1 : 2;
        const std::string who = side == 0 ? "b" : "c";
        programs[side] = std::make_unique<AskedProgram>(*kind[own], table[own], who, 0, [&] {
          Outcome outcome;
          if (side == 0 || c.waits) {
            outcome = TakeSecondStep(*kind[0], table[0], step.step, who);
          } else {
            outcome.done = true;
          }
          return outcome;
        });
        ASSERT_TRUE(programs[side]->Holds());
      }
      // Program A: X holds table 1 and asks for table 3 (held by C); Y asks for table 2 (held by B).
      std::atomic<bool> xHolds{false};
      Outcome xOutcome, yOutcome;
      std::thread xThread([&] {
        Holder holder(*kind[0], table[0], "x");
        xHolds = true;
        xOutcome = TakeSecondStep(*kind[2], table[2], step.step, "x");
        holder.LetGo();
      });
      while (!xHolds) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::thread yThread([&] { yOutcome = TakeSecondStep(*kind[1], table[1], step.step, "y"); });
      // X and Y wait; then B asks for table 1, and waits too.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      programs[0]->Ask();
      // C commits (or asks for table 1) a little later.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      programs[1]->Ask();
      xThread.join();
      yThread.join();
      Outcome outcomes[2];
      for (int side = 0; side < 2; ++side) {
        outcomes[side] = programs[side]->ReadReport();
        programs[side]->ExpectEnded();
      }
      // B's wait ends when X commits, and Y's when B commits: neither is refused.
      EXPECT_TRUE(outcomes[0].done) << outcomes[0].told.message;
      EXPECT_TRUE(yOutcome.done) << yOutcome.told.message;
      if (!c.waits) {
        EXPECT_TRUE(xOutcome.done) << xOutcome.told.message;
        EXPECT_TRUE(outcomes[1].done) << outcomes[1].told.message;
      } else {
        // C and X wait for each other: one of them is told, naming the table and the other program.
        const std::string holderText =
            "process " + std::to_string(xOutcome.told.raised ? programs[1]->Pid() : getpid());
        ExpectOneToldAndOneDone(xOutcome, table[2], outcomes[1], table[0], holderText);
      }
    }
  }
}

// Whether another open holds a lock of the file at path within [begin, end).
bool LockedWithin(const std::string& path, uint64_t begin, uint64_t end) {
  const int fd = open(path.c_str(), O_RDONLY);
  EXPECT_NE(fd, -1) << path;
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(begin);
  fl.l_len = static_cast<off_t>(end - begin);
  const bool locked = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  close(fd);
  return locked;
}

// Polls until another open holds a lock of the file at path within [begin, end) (or holds none), for at most a
// few seconds; whether it came to be so.
bool LockedWithinComes(const std::string& path, uint64_t begin, uint64_t end, bool locked) {
  for (int i = 0; i < 500; ++i) {
    if (LockedWithin(path, begin, end) == locked) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

constexpr uint64_t kEarlierMarks = uint64_t{3} << 61;
uint64_t EarlierMark(pid_t pid, int kind) { return kEarlierMarks + 8 * static_cast<uint64_t>(pid) + kind; }
// The marks this version puts up while a thread waits lie past those: eight bytes for each of 64 waiting threads
// of each process.
constexpr uint64_t kThreadMarks = kEarlierMarks + (uint64_t{1} << 32);
constexpr uint64_t kThreadMarksPerProcess = 8 * 64;

// Polls until a waiting thread of this program has marked the file at path (what it waits for or keeps held);
// whether one did.
bool ThreadMarksCome(const std::string& path) {
  const uint64_t begin = kThreadMarks + kThreadMarksPerProcess * static_cast<uint64_t>(getpid());
  return LockedWithinComes(path, begin, begin + kThreadMarksPerProcess, true);
}

// A cycle whose way back runs through two threads of one program is told at once all the same. Program A: thread
// Z holds table 4 and asks for table 2, held by program B; thread X holds table 1 and asks for table 4. B asks for
// table 1: X keeps it held, and X waits for Z, which waits for B. B is told (it came last), naming table 1 and A;
// then A's threads go on. Tables 1, 2 and 4 of the three types that wait for a writer, each first in turn.
TEST_F(ZdWaits, ACycleThroughTwoThreadsOfTheHoldersProgramIsToldAtOnce) {
  const std::vector<Kind>& kinds = kJournalledKinds;
  for (size_t k = 0; k < kinds.size(); ++k) {
    const ThreeKinds kind = KindsInTurn(k);
    const SecondStep& step = kSecondSteps[k % std::size(kSecondSteps)];
    SCOPED_TRACE(NamesOf(kind) + ": each " + step.name);
    const std::string folder = FreshFolder(Dir(), "through" + std::to_string(k));
    const std::string one = MakeTable(*kind[0], folder, "t1", {"old"});
    const std::string two = MakeTable(*kind[1], folder, "t2", {"old"});
    const std::string four = MakeTable(*kind[2], folder, "t4", {"old"});
    const testsupport::ScopedDeadline deadline(60);
    // Were the cycle not seen, B's wait would end at its limit instead.
    AskedProgram b(*kind[1], two, "b", 10, [&] { return TakeSecondStep(*kind[0], one, step.step, "b"); });
    ASSERT_TRUE(b.Holds());
    std::atomic<int> holds{0};
    Outcome xOutcome, zOutcome;
    std::thread zThread([&] {
      Holder holder(*kind[2], four, "z");
      ++holds;
      zOutcome = TakeSecondStep(*kind[1], two, step.step, "z");
      holder.LetGo();
    });
    std::thread xThread([&] {
      Holder holder(*kind[0], one, "x");
      ++holds;
      while (holds < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      xOutcome = TakeSecondStep(*kind[2], four, step.step, "x");
      holder.LetGo();
    });
    // Z and X wait (X's hold of table 1 and Z's wait for table 2 marked); then B asks for table 1.
    while (holds < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(ThreadMarksCome(one));
    EXPECT_TRUE(ThreadMarksCome(two));
    const auto start = std::chrono::steady_clock::now();
    b.Ask();
    const Outcome bOutcome = b.ReadReport();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    zThread.join();
    xThread.join();
    b.ExpectEnded();
    ASSERT_TRUE(bOutcome.told.raised) << bOutcome.told.message;
    EXPECT_NE(bOutcome.told.message.find("Cannot lock \"" + one + "\""), std::string::npos) << bOutcome.told.message;
    EXPECT_NE(bOutcome.told.message.find("process " + std::to_string(getpid())), std::string::npos)
        << bOutcome.told.message;
    EXPECT_NE(bOutcome.told.message.find("would never end"), std::string::npos) << bOutcome.told.message;
    EXPECT_LT(seconds.count(), 8);
    EXPECT_TRUE(zOutcome.done) << zOutcome.told.message;
    EXPECT_TRUE(xOutcome.done) << xOutcome.told.message;
  }
}

// The marks by process that an earlier version of the library puts up while a thread of it waits: a shared lock
// of one byte, eight for each process id, past every byte a table locks; the kind of a hold (0 records shared,
// 1 records exclusive, 2 writer shared, 3 writer exclusive) or 4 + the kind of a wait. Such a peer marks what its
// waiting holders hold beside what any of its threads waits for.

// Puts up the marks of bytes on the file at path through an open of its own; the marks go as it closes.
struct RawMarks {
  int fd;
  RawMarks(const std::string& path, std::initializer_list<uint64_t> bytes) : fd(open(path.c_str(), O_RDONLY)) {
    EXPECT_NE(fd, -1) << path;
    for (uint64_t byte : bytes) {
      struct flock fl = {};
      fl.l_type = F_RDLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = static_cast<off_t>(byte);
      fl.l_len = 1;
      EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0) << path;
    }
  }
  ~RawMarks() { close(fd); }
};

// An earlier peer (this program) holds table 1 and marks it held by a waiting holder, and marks a wait for
// table 2 (as it does where one of its threads holds table 1 and waits for a third table, and another waits
// for table 2). A program of this version holds table 2 and asks for table 1. Marks by process cannot say that
// one thread both holds and waits, so no cycle is told from them: the wait ends when the peer commits, or at
// the limit, saying that the holder waits itself.
struct EarlierHolder {
  const char* name;
  bool commits;  // commits a little later, within the limit
};
const EarlierHolder kEarlierHolders[] = {
    {"the earlier peer commits a little later", true},
    {"the earlier peer keeps the table past the limit", false},
};

TEST_F(ZdWaits, AnEarlierPeersMarksByProcessTellNoCycleAndTheLimitStillApplies) {
  const std::vector<Kind>& kinds = kJournalledKinds;
  for (size_t k = 0; k < kinds.size(); ++k) {
    const Kind& first = kinds[k];
    const Kind& second = kinds[(k + 1) % kinds.size()];
    const EarlierHolder& peer = kEarlierHolders[k % std::size(kEarlierHolders)];
    // Each type mix one holder in turn, each holder with each second step where the mixes allow.
    const SecondStep& step = kSecondSteps[((k + 1) / 2) % std::size(kSecondSteps)];
    SCOPED_TRACE(std::string(first.name) + " and " + second.name + ": " + step.name + "; " + peer.name);
    const std::string folder = FreshFolder(Dir(), "earlier" + std::to_string(k) + "_" + std::to_string(peer.commits));
    const std::string one = MakeTable(first, folder, "one", {"old"});
    const std::string two = MakeTable(second, folder, "two", {"old"});
    const testsupport::ScopedDeadline deadline(60);
    Holder mine(first, one, "a");
    AskedProgram b(second, two, "b", 2, [&] { return TakeSecondStep(first, one, step.step, "b"); });
    ASSERT_TRUE(b.Holds());
    const pid_t self = getpid();
    auto held = std::make_unique<RawMarks>(one, std::initializer_list<uint64_t>{EarlierMark(self, 1),
                                                                                 EarlierMark(self, 3)});
    auto waits = std::make_unique<RawMarks>(two, std::initializer_list<uint64_t>{EarlierMark(self, 5),
                                                                                  EarlierMark(self, 7)});
    const auto start = std::chrono::steady_clock::now();
    b.Ask();
    if (peer.commits) std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Outcome bOutcome;
    if (!peer.commits) bOutcome = b.ReadReport();
    const auto waited = std::chrono::steady_clock::now() - start;
    held.reset();
    waits.reset();
    mine.LetGo();
    if (peer.commits) bOutcome = b.ReadReport();
    b.ExpectEnded();
    if (peer.commits) {
      EXPECT_TRUE(bOutcome.done) << bOutcome.told.message;
    } else {
      ASSERT_TRUE(bOutcome.told.raised) << bOutcome.told.message;
      const std::string& told = bOutcome.told.message;
      EXPECT_NE(told.find("Cannot lock \"" + one + "\""), std::string::npos) << told;
      EXPECT_EQ(told.find("would never end"), std::string::npos) << told;
      EXPECT_NE(told.find("process " + std::to_string(self)), std::string::npos) << told;
      EXPECT_NE(told.find("the waits form a chain"), std::string::npos) << told;
      EXPECT_NE(told.find("2 seconds"), std::string::npos) << told;
      EXPECT_GE(waited, std::chrono::seconds(2));
    }
  }
}

// Polls until the marks by process of this program on the file at path are up (or down); whether they came to be
// so.
bool EarlierMarksCome(const std::string& path, bool up) {
  const uint64_t begin = EarlierMark(getpid(), 0);
  return LockedWithinComes(path, begin, begin + 8, up);
}

// An earlier peer reads marks by process. While one thread alone of this program waits, its marks by process
// say what that thread waits for and keeps held, so that such a peer still sees a cycle of two with it; while
// two threads wait, it puts up none, so that such a peer never reads one thread's hold beside the other's wait
// (thread X holds table 1 and waits for table 3, thread Y waits for table 2: an earlier peer holding table 2 and
// asking for table 1 would be told a cycle that is not).
TEST_F(ZdWaits, AProgramMarksByProcessOnlyWhileOneThreadAloneWaits) {
  const std::vector<Kind>& kinds = kJournalledKinds;
  for (size_t k = 0; k < kinds.size(); ++k) {
    const ThreeKinds kind = KindsInTurn(k);
    const SecondStep& step = kSecondSteps[k % std::size(kSecondSteps)];
    SCOPED_TRACE(NamesOf(kind) + ": each " + step.name);
    const std::string folder = FreshFolder(Dir(), "byprocess" + std::to_string(k));
    std::string table[3];
    for (int t = 0; t < 3; ++t) table[t] = MakeTable(*kind[t], folder, "t" + std::to_string(t + 1), {"old"});
    const testsupport::ScopedDeadline deadline(60);
    // Another program holds tables 2 and 3 until let go.
    Baton holding, letGo;
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      alarm(60);
      Holder two(*kind[1], table[1], "b2");
      Holder three(*kind[2], table[2], "b3");
      holding.Pass();
      letGo.Wait();
      three.LetGo();
      two.LetGo();
      _exit(0);
    }
    ASSERT_TRUE(holding.Wait());
    Outcome xOutcome, yOutcome;
    std::thread xThread([&] {
      Holder holder(*kind[0], table[0], "x");
      xOutcome = TakeSecondStep(*kind[2], table[2], step.step, "x");
      holder.LetGo();
    });
    // X alone waits: what it holds, and what it waits for, are marked by process.
    EXPECT_TRUE(EarlierMarksCome(table[0], true));
    EXPECT_TRUE(EarlierMarksCome(table[2], true));
    std::thread yThread([&] { yOutcome = TakeSecondStep(*kind[1], table[1], step.step, "y"); });
    // X and Y wait: nothing is marked by process.
    EXPECT_TRUE(EarlierMarksCome(table[0], false));
    EXPECT_TRUE(EarlierMarksCome(table[1], false));
    EXPECT_TRUE(EarlierMarksCome(table[2], false));
    letGo.Pass();
    xThread.join();
    yThread.join();
    twoprocesses::ExpectChildSucceeded(child);
    EXPECT_TRUE(xOutcome.done) << xOutcome.told.message;
    EXPECT_TRUE(yOutcome.done) << yOutcome.told.message;
    // No wait, no mark.
    for (const std::string& path : table)
      EXPECT_FALSE(LockedWithin(path, EarlierMark(getpid(), 0), EarlierMark(getpid(), 8))) << path;
  }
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
    // The object lives, kept by a thread that has not used it yet: it is not said that no one is left.
    EXPECT_EQ(read.message.find("no one is left"), std::string::npos) << read.message;
    EXPECT_EQ(Occurrences(read.message, path), 1u) << read.message;
    // The object is this thread's to use now: its transaction ends as any other.
    left->EndTransaction(transaction);
    left->Close();
    EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), (Names{"old", "left"}));
  }
}

// Three programs each holding a table and waiting for the next one's: the waits form a cycle that no two of them
// close, and the first to wait its longest is told, at the limit, that the holder waits itself. Tables of the
// three types that wait for a writer, each first in turn.
TEST_F(ZdWaits, AWaitForAHolderThatWaitsItselfSaysAtTheLimitThatTheWaitsFormAChain) {
  const std::vector<Kind>& kinds = kJournalledKinds;
  for (size_t k = 0; k < kinds.size(); ++k) {
    const ThreeKinds kind = KindsInTurn(k);
    SCOPED_TRACE(NamesOf(kind));
    const std::string folder = FreshFolder(Dir(), "chain" + std::to_string(k));
    // This program holds table 0 and waits for table 1, held by C, which waits for table 2, held by B, which
    // waits for table 0.
    std::string table[3];
    for (int t = 0; t < 3; ++t) table[t] = MakeTable(*kind[t], folder, "t" + std::to_string(t), {"old"});
    const testsupport::ScopedDeadline deadline(60);
    // Child 0 (C) holds table 1 and asks for table 2; child 1 (B) holds table 2 and asks for table 0.
    std::unique_ptr<AskedProgram> children[2];
    for (int c = 0; c < 2; ++c) {
      const std::string who = "c" + std::to_string(c);
      children[c] = std::make_unique<AskedProgram>(*kind[c + 1], table[c + 1], who, 30, [&] {
        const int wanted = (c + 2) % 3;
        return TakeSecondStep(*kind[wanted], table[wanted], Step::kBeginsATransaction, who);
      });
      ASSERT_TRUE(children[c]->Holds());
    }
    Holder mine(*kind[0], table[0], "a");
    for (const auto& child : children) child->Ask();
    // Both children wait by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ZdSetLockWaitLimit(2);
    const Outcome outcome = TakeSecondStep(*kind[1], table[1], Step::kBeginsATransaction, "a");
    ZdSetLockWaitLimit(0);
    mine.LetGo();
    for (int c = 0; c < 2; ++c) {
      const Outcome other = children[c]->ReadReport();
      children[c]->ExpectEnded();
      // The others go on once this program lets go.
      EXPECT_TRUE(other.done) << other.told.message;
    }
    ASSERT_TRUE(outcome.told.raised);
    const std::string& told = outcome.told.message;
    EXPECT_EQ(Occurrences(told, table[1]), 1u) << told;
    EXPECT_NE(told.find("Cannot lock \"" + table[1] + "\""), std::string::npos) << told;
    EXPECT_NE(told.find("process " + std::to_string(children[0]->Pid())), std::string::npos) << told;
    EXPECT_NE(told.find("the waits form a chain"), std::string::npos) << told;
    EXPECT_EQ(told.find("has held it"), std::string::npos) << told;
    EXPECT_NE(told.find("2 seconds"), std::string::npos) << told;
  }
}

// A READ lock asked of a file object that holds its table for writing in its own transaction is refused in plain
// words (or granted, where the type reads its table under no lock of its records), and the transaction goes on.
TEST_F(ZdWaits, AReadLockUnderTheObjectsOwnWriteTransactionIsRefusedInPlainWords) {
  for (const Kind& kind : kAddingKinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, Dir(), "own", {"old"});
    const testsupport::ScopedDeadline deadline(30);
    std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
    ZdTransaction* transaction = file->BeginTransaction(true);
    AppendNames(*file, transaction, {"w"});
    bool granted = false;
    const ZdRaised refused = RaisedBy([&] {
      file->Lock(ZdIOLock::READ);
      granted = true;
    });
    if (granted) {
      file->Unlock(ZdIOLock::READ);
    } else {
      EXPECT_NE(refused.message.find("Cannot lock \"" + path + "\" for reading"), std::string::npos)
          << refused.message;
      EXPECT_NE(refused.message.find("holds the table for writing already"), std::string::npos) << refused.message;
      EXPECT_EQ(Occurrences(refused.message, path), 1u) << refused.message;
      // No range is named: the caller asked for the table.
      EXPECT_EQ(refused.message.find(std::to_string(ZdFile::kRecordsLockLength)), std::string::npos)
          << refused.message;
    }
    file->EndTransaction(transaction);
    file->Close();
    EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), (Names{"old", "w"}));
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
    EXPECT_EQ(Occurrences(read.message, path), 1u) << read.message;
    // The holder waits for nothing: no chain is told.
    EXPECT_EQ(read.message.find("chain"), std::string::npos) << read.message;
    EXPECT_GE(waited, std::chrono::seconds(2));
    // A wait that the holder's commit ends is served.
    EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), (Names{"old", "child"}));
  }
}

}  // namespace
