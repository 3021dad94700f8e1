// Two processes with the same table open take turns under the library's own whole-file write lock
// (BeginTransaction(true) ... EndTransaction), on every file type that two writers can share: each turn
// sees every record the other committed, and afterwards every committed record and change is there.
// (A gzip writer starts a file of its own, and a clustered file's writers are kept apart by its index, so
// neither is shared this way.)
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "TestSupport.h"
#include "ZdLibrary.h"
#include "ZdTableKinds.h"
#include "ZdTwoProcesses.h"

namespace {

using namespace tablekinds;
using twoprocesses::Baton;
using twoprocesses::ExpectChildSucceeded;
using twoprocesses::Spawn;

class ZdTakingTurns : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }
  testsupport::TempDir dir_;
};

constexpr int kTurns = 8;

// Turn t renames record t % 2 + 1 to "m<t>" and appends "a<t>"; before that it checks that it sees what
// every earlier turn committed.
Names AfterTurns(int turns) {
  Names names = {"alpha", "bravo"};
  for (int t = 0; t < turns; ++t) {
    names[static_cast<size_t>(t % 2)] = "m" + std::to_string(t);
    names.push_back("a" + std::to_string(t));
  }
  return names;
}

void TakeTurn(ZdFile& file, int t) {
  ZdTransaction* transaction = file.BeginTransaction(true);
  EXPECT_EQ(ReadNames(file), AfterTurns(t)) << "turn " << t << " does not see what the turns before committed";
  file.GotoRecord(t % 2 + 1, nullptr);
  file.GetCurrentRecord()->PutAlpha(0, ("m" + std::to_string(t)).c_str());
  file.SaveRecord(transaction, nullptr);
  AppendNames(file, transaction, {"a" + std::to_string(t)});
  file.EndTransaction(transaction);
}

TEST_F(ZdTakingTurns, TwoWritersInTurnSeeAndKeepEachOthersCommits) {
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, dir_.path().string(), "turns", {"alpha", "bravo"});
    Baton toChild, toParent;
    // Both have the table open, and read it, before the first turn.
    std::unique_ptr<ZdFile> mine = Open(kind, path, kReadWrite);
    EXPECT_EQ(ReadNames(*mine), AfterTurns(0));
    const pid_t child = Spawn([&] {
      std::unique_ptr<ZdFile> theirs = Open(kind, path, kReadWrite);
      EXPECT_EQ(ReadNames(*theirs), AfterTurns(0));
      toParent.Pass();
      for (int t = 1; t < kTurns; t += 2) {
        if (!toChild.Wait()) return;
        TakeTurn(*theirs, t);
        toParent.Pass();
      }
      theirs->Close();
    });
    ASSERT_TRUE(toParent.Wait());
    for (int t = 0; t < kTurns; t += 2) {
      TakeTurn(*mine, t);
      toChild.Pass();
      ASSERT_TRUE(toParent.Wait());
    }
    ExpectChildSucceeded(child);
    mine->Close();
    EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), AfterTurns(kTurns));
  }
}

// Without a set order: each process appends its own records in transactions as fast as the lock lets it,
// each transaction long enough (a millisecond) that the other waits for the lock now and then.
TEST_F(ZdTakingTurns, TwoWritersAtOnceKeepEveryCommittedRecord) {
  constexpr int kEach = 20;
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, dir_.path().string(), "race", {"alpha"});
    Baton ready, go;
    auto writer = [&](const std::string& prefix) {
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
      for (int i = 0; i < kEach; ++i) {
        ZdTransaction* transaction = file->BeginTransaction(true);
        const Names before = ReadNames(*file);
        AppendNames(*file, transaction, {prefix + std::to_string(i)});
        usleep(1000);
        Names after = before;
        after.push_back(prefix + std::to_string(i));
        EXPECT_EQ(ReadNames(*file), after);
        file->EndTransaction(transaction);
      }
      file->Close();
    };
    const pid_t child = Spawn([&] {
      ready.Pass();
      if (go.Wait()) writer("c");
    });
    ASSERT_TRUE(ready.Wait());
    go.Pass();
    writer("p");
    ExpectChildSucceeded(child);
    Names expected = {"alpha"};
    for (int i = 0; i < kEach; ++i) {
      expected.push_back("c" + std::to_string(i));
      expected.push_back("p" + std::to_string(i));
    }
    EXPECT_EQ(Sorted(ReadNames(*Open(kind, path, ZDIO_OPEN_READ))), Sorted(expected));
  }
}

}  // namespace
