// Every failure gives its change up and says so. A write the system refuses once, or three times in a row (a
// full disk for a moment), at every write a changing call makes (its key lookup, an index rebuild, its writes and
// its commit included): the call or the end of its transaction says so, and the table is its last commit; a
// call that met no refusal leaves its whole change. A commit that raised is never committed, even when the same
// write works when tried again. Once a give-up is said, the next change starts afresh, whether or not the give-up
// itself met a refused write: later changes and transactions work (a gzip writer's too), and a give-up that did
// not hold is made again by the next change or transaction. A sort whose write-back meets a file-size limit
// raises and leaves the table as it was; a failed rewrite of a gzip table keeps no descriptor of the temporary it
// removed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "TestSupport.h"
#include "ZdException.h"
#include "ZdFailAtWrite.h"
#include "ZdKillAtWrite.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"
#include "ZdVector.h"

namespace {

using namespace tablekinds;

class ZdFailedChange : public TableTest {};

bool IsKind(const Kind& kind, const char* extension) { return std::string(kind.extension) == extension; }

const Names kCommitted = {"delta", "alpha", "charlie", "bravo"};

// A table of the kind holding names, its one field indexed (keyed: as the primary key).
std::string MakeIndexedTable(const Kind& kind, const std::string& dir, const std::string& base, const Names& names,
                             bool keyed) {
  return MakeTable(kind, dir, base, names, {.keyed = keyed, .indexed = true});
}

// How a changing call is made: outside a transaction (a commit of its own), inside a transaction, or under the
// file's own Lock(WRITE).
enum class Scope { kOwn, kTransaction, kLock };

struct Operation {
  const char* name;
  Scope scope;
  std::function<bool(const Kind&)> applies;
  bool indexed;  // made on a table whose field is indexed
  bool keyed;    // ... as its primary key
  std::function<void(ZdFile&, ZdTransaction*)> change;
  Names after;  // the table once the change is committed
};

std::vector<Operation> Operations() {
  auto inPlace = [](const Kind& k) { return k.changesInPlace && !IsKind(k, ".zdf"); };
  auto emptying = [](const Kind& k) { return IsKind(k, ".txd") || IsKind(k, ".cbf"); };
  // A clustered table keeps its records in key order and takes no lock of its own; it sorts only by its key.
  auto keyed = [](const Kind& k) { return k.changesInPlace; };
  auto appending = [](const Kind&) { return true; };
  return {
      {"Empty outside a transaction", Scope::kOwn, emptying, true, false, [](ZdFile& f, ZdTransaction*) { f.Empty(); },
       {}},
      {"a rewrite and Empty in a transaction", Scope::kTransaction, emptying, true, false,
       [](ZdFile& f, ZdTransaction*) {
         f.DataModify(1, RecordOf(f, "echo").get());
         f.Empty();
       },
       {}},
      {"DataAdd outside a transaction", Scope::kOwn, keyed, true, true,
       [](ZdFile& f, ZdTransaction*) { f.DataAdd(RecordOf(f, "echo").get()); },
       {"delta", "alpha", "charlie", "bravo", "echo"}},
      {"DataRemove outside a transaction", Scope::kOwn, keyed, true, true,
       [](ZdFile& f, ZdTransaction*) { f.DataRemove(RecordOf(f, "charlie").get(), nullptr); },
       {"delta", "alpha", "bravo"}},
      {"DataUpdate and DataRemove in a transaction", Scope::kTransaction, keyed, true, true,
       [](ZdFile& f, ZdTransaction*) {
         f.DataUpdate(RecordOf(f, "alpha").get());
         f.DataRemove(RecordOf(f, "delta").get(), nullptr);
       },
       {"alpha", "charlie", "bravo"}},
      {"appends in a transaction", Scope::kTransaction, appending, false, false,
       [](ZdFile& f, ZdTransaction* t) { AppendNames(f, t, {"echo", "foxtrot"}); },
       {"delta", "alpha", "charlie", "bravo", "echo", "foxtrot"}},
      {"appends under the file's own write lock", Scope::kLock, inPlace, false, false,
       [](ZdFile& f, ZdTransaction*) {
         f.DataAppend(RecordOf(f, "echo").get());
         f.DataModify(2, RecordOf(f, "golf").get());
       },
       {"delta", "golf", "charlie", "bravo", "echo"}},
      {"a sort", Scope::kOwn, inPlace, false, false,
       [](ZdFile& f, ZdTransaction*) {
         ZdVector<uint16_t> key;
         key.push_back(0);
         f.Sort(key, nullptr, nullptr, 16, 0, false);
       },
       Sorted(kCommitted)},
  };
}

// What the later changes add once the give-up of a change under the file's own lock was said.
const Names kLater = {"later1", "later2"};

// One case for each kind and operation, so that the sweeps run side by side.
class ZdFailedChangeSweep : public ZdFailedChange, public ::testing::WithParamInterface<KindAndPart> {};

TEST_P(ZdFailedChangeSweep, AWriteRefusedAnywhereInAChangeGivesItUpAndSaysSo) {
  const std::vector<Operation> operations = Operations();
  const Kind& kind = AllKinds()[GetParam().kind];
  const size_t o = GetParam().part;
  const Operation& op = operations[o];
  SCOPED_TRACE(std::string(kind.name) + ": " + op.name);
  const std::string base = "failed" + std::to_string(o);
  int failures = 0;
  // A write refused once, and three times in a row, so that the give-up meets refused writes too; and an open
  // refused (the change's journal or undo file cannot be made: no free inode, a quota on files).
  struct Refusal {
    testsupport::RefusedCall call;
    int inARow;
    int error;
    const char* name;
  };
  const Refusal refusals[] = {{testsupport::RefusedCall::kWrite, 1, ENOSPC, "a write refused"},
                              {testsupport::RefusedCall::kWrite, 3, ENOSPC, "3 writes refused in a row"},
                              {testsupport::RefusedCall::kOpenToWrite, 1, EDQUOT, "an open refused"}};
  for (size_t r = 0; r < std::size(refusals); ++r) {
    const Refusal& refusal = refusals[r];
    SCOPED_TRACE(refusal.name);
    for (int failAt = 1;; ++failAt) {
      const std::string name = base + "_" + std::to_string(r) + "_" + std::to_string(failAt);
      const std::string path = op.indexed ? MakeIndexedTable(kind, Dir(), name, kCommitted, op.keyed)
                                          : MakeTable(kind, Dir(), name, kCommitted);
      // A flush of mapped pages (the clustered type's) is a write that can be refused too.
      const testsupport::FailedRunEnd end = testsupport::RunFailingAt(refusal.call, failAt, refusal.error, [&] {
        const testsupport::ChildChecks checks;
        bool raised = false;
        std::unique_ptr<ZdFile> file = Open(kind, path, kind.addsToOld ? kReadWrite : kReadWrite | ZDIO_OPEN_TRUNCATE);
        if (!kind.addsToOld) {
          ZdTransaction* first = file->BeginTransaction(true);
          AppendNames(*file, first, kCommitted);
          file->EndTransaction(first);
        }
        testsupport::CountWrites(true);
        // A transaction or a lock whose begin meets the refused write (the indexes it loads) begins nothing.
        ZdTransaction* transaction = nullptr;
        const ZdRaised began = RaisedBy([&] {
          if (op.scope == Scope::kTransaction) transaction = file->BeginTransaction(true);
          if (op.scope == Scope::kLock) file->Lock(ZdIOLock::WRITE);
        });
        const ZdRaised change = began.raised ? began : RaisedBy([&] { op.change(*file, transaction); });
        raised = change.raised;
        // The system's reason is said, whatever the call it refused.
        EXPECT_EQ(change.message.find("Unknown error"), std::string::npos) << change.message;
        if (change.raised && op.scope == Scope::kOwn) {
          // (A sort names the write that failed; its transaction is given up as it ends.)
          if (std::string(op.name) != "a sort") {
            EXPECT_NE(change.message.find("given up"), std::string::npos) << change.message;
          }
        }
        if (transaction) {
          const ZdRaised ended = RaisedBy([&] { file->EndTransaction(transaction); });
          if (change.raised) {
            EXPECT_TRUE(ended.raised) << "a transaction whose change raised was committed";
            EXPECT_NE(ended.message.find("given up, because a write failed"), std::string::npos) << ended.message;
          }
          raised = raised || ended.raised;
        }
        if (op.scope == Scope::kLock && !began.raised) {
          const ZdRaised unlocked = RaisedBy([&] { file->Unlock(ZdIOLock::WRITE); });
          if (change.raised) {
            EXPECT_TRUE(unlocked.raised) << "changes under the lock whose write failed were committed";
            EXPECT_NE(unlocked.message.find("given up, because a write failed"), std::string::npos)
                << unlocked.message;
          }
          raised = raised || unlocked.raised;
        }
        testsupport::CountWrites(false);
        EXPECT_EQ(file->GetWriteLockCount(), 0);
        // Said once: the next change, and the next transaction, start afresh.
        const ZdRaised later = RaisedBy([&] {
          file->DataAppend(RecordOf(*file, kLater[0]).get());
          ZdTransaction* next = file->BeginTransaction(true);
          AppendNames(*file, next, {kLater[1]});
          file->EndTransaction(next);
        });
        EXPECT_FALSE(later.raised) << "a change after the give-up: " << later.message;
        const ZdRaised closed = RaisedBy([&] { file->Close(); });
        EXPECT_FALSE(closed.raised) << closed.message;
        return checks.Failed() ? 3 : raised ? 10 : 0;
      }, refusal.inARow, true);
      if (end.run == testsupport::FailedRun::kNotTraceable) GTEST_SKIP() << "tracing is not allowed here";
      // A case whose writer failed its checks is told, and the sweep goes on with the next case.
      EXPECT_NE(end.run, testsupport::FailedRun::kBroken) << "write " << failAt;
      EXPECT_TRUE(end.exitStatus == 0 || end.exitStatus == 10)
          << "write " << failAt << ": the writer failed its checks (exit status " << end.exitStatus << ")";
      if (end.run == testsupport::FailedRun::kBroken || (end.exitStatus != 0 && end.exitStatus != 10)) break;
      Names expected = end.exitStatus == 10 ? kCommitted : op.after;
      expected.insert(expected.end(), kLater.begin(), kLater.end());
      // A clustered table holds its records in key order.
      if (IsKind(kind, ".zdf")) expected = Sorted(expected);
      if (end.exitStatus == 10) ++failures;
      const ZdRaised reopened = RaisedBy([&] {
        EXPECT_EQ(ReadNames(*Open(kind, path, kind.addsToOld ? kReadWrite : ZDIO_OPEN_READ)), expected)
            << "write " << failAt << (end.exitStatus == 10 ? " failed, said" : " failed, not said");
        EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), expected) << "write " << failAt;
      });
      EXPECT_FALSE(reopened.raised) << "write " << failAt << ": " << reopened.message;
      if (end.run == testsupport::FailedRun::kFinished) break;
    }
  }
  EXPECT_GT(failures, 0) << "no refused write was said";
}

INSTANTIATE_TEST_SUITE_P(EveryKindAndOperation, ZdFailedChangeSweep,
                         ::testing::ValuesIn(KindsAndParts(Operations().size(),
                                                           [](const Kind& kind, size_t o) {
                                                             return Operations()[o].applies(kind);
                                                           })),
                         [](const ::testing::TestParamInfo<KindAndPart>& info) {
                           return CaseName(AllKinds()[info.param.kind].name) + "_" +
                                  CaseName(Operations()[info.param.part].name);
                         });

// Lowers this process's file-size limit to bytes, or lifts it again (RLIM_INFINITY); a write past it fails
// (the signal is ignored). Only the soft limit moves, so that it can be lifted again.
void LimitFileSize(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  limit.rlim_cur = bytes == RLIM_INFINITY ? limit.rlim_max : bytes;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

// A sort of a table of the types that sort in place, under file-size limits from below the table's length to
// past what the sort writes: the sort raises and the table is as it was, or it returns and the table is sorted.
TEST_F(ZdFailedChange, ASortThatMeetsAFileSizeLimitRaisesAndLeavesTheTableAsItWas) {
  Names names;
  for (int i = 0; i < 300; ++i) names.push_back("n" + std::to_string((i * 7919) % 1000));
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.changesInPlace && !IsKind(k, ".zdf"); })) {
    SCOPED_TRACE(kind.name);
    int raised = 0, sorted = 0;
    const uintmax_t length = std::filesystem::file_size(MakeTable(kind, Dir(), "measure", names));
    for (rlim_t limit = length / 2; limit <= 3 * length; limit += length / 4) {
      const std::string path = MakeTable(kind, Dir(), "sort" + std::to_string(limit), names);
      const std::string told = path + ".raised";
      testsupport::RunInDyingChild([&] {
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        LimitFileSize(limit);
        ZdVector<uint16_t> key;
        key.push_back(0);
        const ZdRaised sort = RaisedBy([&] { file->Sort(key, nullptr, nullptr, 16, 0, false); });
        RaisedBy([&] { file->Close(); });
        LimitFileSize(RLIM_INFINITY);
        if (sort.raised) testsupport::WriteFile(told, sort.message);
      });
      const bool wasRaised = std::filesystem::exists(told);
      (wasRaised ? raised : sorted)++;
      EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), wasRaised ? names : Sorted(names))
          << "limit " << limit << " of a table of " << length << " bytes" << (wasRaised ? ": the sort raised" : "");
    }
    EXPECT_GT(raised, 0);
  }
}

// The descriptors of this process open on files that were removed.
int RemovedFilesHeldOpen() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  while (const dirent* entry = readdir(dir)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::string(target).find(" (deleted)") != std::string::npos) ++count;
  }
  closedir(dir);
  return count;
}

// The names of the files in dir.
std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

const Kind& GzipKind() {
  static const Kind kind = KindsWhere([](const Kind& k) { return IsKind(k, ".gz"); }).front();
  return kind;
}

// Many names, each of its own, so that no compression keeps a gzip table of them under a limit near its old size.
Names ManyNames() {
  Names many;
  for (int i = 0; i < 3000; ++i) many.push_back("n" + std::to_string(i * 7919 % 100003));
  return many;
}

// A gzip table written anew (an open that discards its records) whose commit meets a file-size limit, again
// and again: each failure removes the new stream's temporary and keeps no descriptor of it.
TEST_F(ZdFailedChange, AFailedGzipRewriteKeepsNoDescriptorOfItsRemovedTemporary) {
  const Kind kind = GzipKind();
  const Names many = ManyNames();
  const std::string path = MakeTable(kind, Dir(), "rewritten", kCommitted);
  testsupport::RunInDyingChild([&] {
    const int before = RemovedFilesHeldOpen();
    LimitFileSize(std::filesystem::file_size(path) + 64);
    for (int i = 0; i < 5; ++i) {
      const ZdRaised raised = RaisedBy([&] {
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite | ZDIO_OPEN_TRUNCATE);
        ZdTransaction* transaction = file->BeginTransaction(true);
        AppendNames(*file, transaction, many);
        file->EndTransaction(transaction);
      });
      EXPECT_TRUE(raised.raised) << "the rewrite was reported done";
    }
    EXPECT_EQ(RemovedFilesHeldOpen(), before) << "descriptors of removed temporaries are held";
  });
  EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), kCommitted);
}

// A gzip table written anew whose first commit meets a file-size limit: the commit is given up and said, the
// old table stays, and the same writer's next transaction (the limit lifted) writes the table anew, whole.
// After a commit, a refused one is given up back to that commit and the next one goes on after it.
TEST_F(ZdFailedChange, AGzipWriterWhoseCommitWasGivenUpWritesAfreshWithItsNextTransaction) {
  const Kind kind = GzipKind();
  const Names many = ManyNames();
  const std::string path = MakeTable(kind, Dir(), "afresh", kCommitted);
  testsupport::RunInDyingChild([&] {
    std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite | ZDIO_OPEN_TRUNCATE);
    auto transactionOf = [&](const Names& names) {
      return RaisedBy([&] {
        ZdTransaction* transaction = file->BeginTransaction(true);
        AppendNames(*file, transaction, names);
        file->EndTransaction(transaction);
      });
    };
    LimitFileSize(std::filesystem::file_size(path) + 64);
    EXPECT_TRUE(transactionOf(many).raised) << "the rewrite was reported done";
    LimitFileSize(RLIM_INFINITY);
    EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), kCommitted) << "after the first commit was given up";
    const ZdRaised rewritten = transactionOf({"golf", "hotel"});
    EXPECT_FALSE(rewritten.raised) << rewritten.message;
    EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), (Names{"golf", "hotel"}));
    LimitFileSize(std::filesystem::file_size(path) + 64);
    EXPECT_TRUE(transactionOf(many).raised) << "an append past the limit was reported done";
    LimitFileSize(RLIM_INFINITY);
    const ZdRaised appended = transactionOf({"india"});
    EXPECT_FALSE(appended.raised) << appended.message;
    file->Close();
  });
  EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), (Names{"golf", "hotel", "india"}));
}

// A gzip table written anew whose new file cannot be put in place of the old one (a folder whose sticky bit keeps
// another account's file: "Operation not permitted"; an I/O error): the commit is refused and given up, the old
// table stays whole, the temporary is removed and no descriptor of it is kept, and the writer's next transaction
// writes the table anew.
TEST_F(ZdFailedChange, AGzipRewriteWhoseReplaceIsRefusedLeavesTheOldTableWhole) {
  const Kind kind = GzipKind();
  for (const int error : {EPERM, EIO}) {
    SCOPED_TRACE(std::strerror(error));
    const std::string dir = FreshFolder(Dir(), "replace" + std::to_string(error));
    const std::string path = MakeTable(kind, dir, "replaced", kCommitted);
    const std::set<std::string> before = FilesIn(dir);
    const testsupport::FailedRunEnd end = testsupport::RunFailingAt(testsupport::RefusedCall::kRename, 1, error, [&] {
      const testsupport::ChildChecks checks;
      const int held = RemovedFilesHeldOpen();
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite | ZDIO_OPEN_TRUNCATE);
      ZdTransaction* transaction = file->BeginTransaction(true);
      AppendNames(*file, transaction, {"golf", "hotel"});
      testsupport::CountWrites(true);
      const ZdRaised ended = RaisedBy([&] { file->EndTransaction(transaction); });
      testsupport::CountWrites(false);
      EXPECT_TRUE(ended.raised) << "a commit whose replace was refused was said done";
      EXPECT_NE(ended.message.find(std::strerror(error)), std::string::npos) << ended.message;
      EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), kCommitted) << "after the refused replace";
      EXPECT_EQ(RemovedFilesHeldOpen(), held) << "a descriptor of the removed temporary is held";
      const ZdRaised next = RaisedBy([&] {
        ZdTransaction* again = file->BeginTransaction(true);
        AppendNames(*file, again, {"india"});
        file->EndTransaction(again);
        file->Close();
      });
      EXPECT_FALSE(next.raised) << next.message;
      return checks.Failed() ? 3 : 0;
    });
    if (end.run == testsupport::FailedRun::kNotTraceable) GTEST_SKIP() << "tracing is not allowed here";
    ASSERT_EQ(end.run, testsupport::FailedRun::kFailedOnce) << "no rename was refused";
    EXPECT_EQ(end.exitStatus, 0) << "the writer failed its checks";
    EXPECT_EQ(FilesIn(dir), before) << "the refused replace left a file beside the table";
    EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), (Names{"india"}));
  }
}

// A change outside a transaction (a commit of its own) whose writes are refused three times in a row, from
// each of its first writes on, so that its give-up may fail too: the change says it was given up, and the next
// change outside a transaction gives it up again first and is made on the last commit, on every kind that
// changes by key.
TEST_F(ZdFailedChange, AChangeOfItsOwnWhoseGiveUpFailedTooIsMadeAgainByTheNextChange) {
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.changesInPlace; })) {
    for (int failAt = 1; failAt <= 8; ++failAt) {
      const std::string name = "own" + std::to_string(failAt);
      SCOPED_TRACE(std::string(kind.name) + ": writes " + std::to_string(failAt) + " to " + std::to_string(failAt + 2));
      const std::string path = MakeIndexedTable(kind, Dir(), name, kCommitted, true);
      const testsupport::FailedRunEnd end = testsupport::RunFailingAtWrite(
          failAt, ENOSPC,
          [&] {
            const testsupport::ChildChecks checks;
            std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
            testsupport::CountWrites(true);
            const ZdRaised failed = RaisedBy([&] { file->DataAdd(RecordOf(*file, "echo").get()); });
            testsupport::CountWrites(false);
            if (failed.raised) {
              EXPECT_NE(failed.message.find("given up"), std::string::npos) << failed.message;
            }
            const ZdRaised later = RaisedBy([&] {
              file->DataAdd(RecordOf(*file, "foxtrot").get());
              file->Close();
            });
            EXPECT_FALSE(later.raised) << "a change after the give-up: " << later.message;
            if (checks.Failed()) return 3;
            return failed.raised ? 10 : 0;
          },
          3, true);
      if (end.run == testsupport::FailedRun::kNotTraceable) GTEST_SKIP() << "tracing is not allowed here";
      ASSERT_TRUE(end.run == testsupport::FailedRun::kFailedOnce || end.run == testsupport::FailedRun::kFinished);
      EXPECT_TRUE(end.exitStatus == 0 || end.exitStatus == 10) << "the writer failed its checks";
      Names expected = kCommitted;
      if (end.exitStatus == 0) expected.push_back("echo");
      expected.push_back("foxtrot");
      const ZdRaised reopened = RaisedBy([&] { EXPECT_EQ(Sorted(ReadNames(*Open(kind, path, ZDIO_OPEN_READ))), Sorted(expected)); });
      EXPECT_FALSE(reopened.raised) << reopened.message;
      if (end.run == testsupport::FailedRun::kFinished) break;
    }
  }
}

// A clustered transaction whose commit meets a refused write (a flush of its mapped pages) and whose give-up
// meets the writes right after it: its end says so, and the next transaction gives the failed one up again
// before it begins. The table is then the last commit and the next transaction's change.
// A clustered commit refused once (the flush of the index's header included, whose refused bytes may reach the
// file all the same) is given up and never kept; refused again and again, its give-up fails too and is made
// again by the next transaction. A commit whose writes all went through says so. Either way the call and the
// table agree, and the next transaction works.
TEST_F(ZdFailedChange, AClusteredGiveUpThatFailedTooIsMadeAgainByTheNextTransaction) {
  const Kind kind = KindsWhere([](const Kind& k) { return IsKind(k, ".zdf"); }).front();
  struct Case {
    int failAt;  // the first refused write, counted from the end of the transaction
    int count;   // the writes refused in a row
  };
  constexpr int kSaidGivenUp = 0, kSaidCommitted = 1, kChecksFailed = 3;  // the writer's exit status
  for (const Case& c : {Case{1, 1}, Case{4, 1}, Case{5, 1}, Case{2, 2}, Case{2, 3}, Case{3, 2}, Case{3, 3}}) {
    SCOPED_TRACE("writes " + std::to_string(c.failAt) + " to " + std::to_string(c.failAt + c.count - 1));
    const std::string path = MakeIndexedTable(
        kind, Dir(), "again" + std::to_string(c.failAt) + "_" + std::to_string(c.count), kCommitted, true);
    const testsupport::FailedRunEnd end = testsupport::RunFailingAtWrite(
        c.failAt, ENOSPC,
        [&] {
          const testsupport::ChildChecks checks;
          std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
          ZdTransaction* failing = file->BeginTransaction(true);
          file->DataAdd(RecordOf(*file, "echo").get());
          testsupport::CountWrites(true);
          const ZdRaised ended = RaisedBy([&] { file->EndTransaction(failing); });
          testsupport::CountWrites(false);
          const ZdRaised later = RaisedBy([&] {
            ZdTransaction* next = file->BeginTransaction(true);
            file->DataAdd(RecordOf(*file, "foxtrot").get());
            file->EndTransaction(next);
            file->Close();
          });
          EXPECT_FALSE(later.raised) << "a transaction after the give-up: " << later.message;
          if (checks.Failed()) return kChecksFailed;
          return ended.raised ? kSaidGivenUp : kSaidCommitted;
        },
        c.count, true);
    if (end.run == testsupport::FailedRun::kNotTraceable) GTEST_SKIP() << "tracing is not allowed here";
    ASSERT_TRUE(end.run == testsupport::FailedRun::kFailedOnce || end.run == testsupport::FailedRun::kFinished);
    ASSERT_NE(end.exitStatus, kChecksFailed) << "the writer failed its checks";
    if (end.run == testsupport::FailedRun::kFailedOnce) {
      EXPECT_EQ(end.exitStatus, kSaidGivenUp) << "a transaction whose commit failed was said committed";
    }
    Names expected = kCommitted;
    if (end.exitStatus == kSaidCommitted) expected.push_back("echo");
    expected.push_back("foxtrot");
    const ZdRaised reopened =
        RaisedBy([&] { EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), Sorted(expected)); });
    EXPECT_FALSE(reopened.raised) << reopened.message;
  }
}

}  // namespace
