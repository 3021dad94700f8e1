// Every change of a table is part of a commit, whatever the call: a change made outside a transaction (a
// storage slot called directly, Empty, an open that empties the table) is made under the write lock and the
// undo journal as a transaction's is, so another writer's commit never loses it nor is lost under it, a
// reader under its lock never reads it half made, and a writer stopped midway leaves the last commit. And a
// write that fails gives its transaction up: the table is its last commit at the next open, and the end of
// the transaction says so.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdException.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"
#include "ZdTwoProcesses.h"
#include "ZdVector.h"

namespace {

using namespace tablekinds;

class ZdChangeCommit : public TableTest {};

// The kinds whose records change where they stand (CSV, fixed-width, compressed binary).
std::vector<Kind> InPlaceKinds() {
  return KindsWhere([](const Kind& k) { return k.changesInPlace && k.shifts; });
}

bool IsKind(const Kind& kind, const char* extension) { return std::string(kind.extension) == extension; }

void AppendName(ZdFile& file, const std::string& name) {
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  PutName(*record, name);
  file.DataAppend(record.get());
}

void ModifyName(ZdFile& file, int32_t n, const std::string& name, ZdTransaction* transaction = nullptr) {
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  file.GotoRecord(n, record.get());
  PutName(*record, name);
  if (transaction) {
    file.GotoRecord(n, nullptr);
    file.SaveRecord(transaction, record.get());
  } else {
    file.DataModify(n, record.get());
  }
}

// Lowers this process's file-size limit to bytes; a write past it then fails (the signal is ignored).
void LimitFileSize(uintmax_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

const Names kCommitted = {"alpha", "bravo", "charlie"};

// A change outside a transaction beside another writer's transaction, the two writers in two processes and
// then as two file objects of one process. One writer changes inside a transaction, the other outside any:
// the change outside made while the transaction is under way waits for the transaction's commit (in another
// process) or is refused at once naming the table (another file object of this thread holds the lock, and
// would never let go while this one waits); a change outside made first is committed by its call, and the
// transaction of the other writer begins at once after it. Either way both changes are in the table, in the
// order of their commits, and every reader reads it.
TEST_F(ZdChangeCommit, AChangeOutsideATransactionIsACommitBesideAnotherWriter) {
  struct Case {
    const char* name;
    bool emptyingKindsOnly;  // fixed-width and compressed binary tables can be emptied
    // Which writer changes first: the one outside a transaction (holding its change until it closes), or
    // the one inside a transaction (holding it until its commit).
    bool outsideFirst;
    std::function<void(ZdFile&)> outside;
    std::function<void(ZdFile&, ZdTransaction*)> inside;
    Names expected;  // sorted
  };
  const Case cases[] = {
      {"an append beside a transaction's append", false, false, [](ZdFile& f) { AppendName(f, "mine"); },
       [](ZdFile& f, ZdTransaction* t) { AppendNames(f, t, {"theirs"}); },
       Sorted({"alpha", "bravo", "charlie", "mine", "theirs"})},
      {"a record rewritten, then rewritten again by a transaction", false, true,
       [](ZdFile& f) { ModifyName(f, 2, "mine"); }, [](ZdFile& f, ZdTransaction* t) { ModifyName(f, 2, "theirs", t); },
       Sorted({"alpha", "theirs", "charlie"})},
      {"a record rewritten beside a transaction's rewrite of another", false, false,
       [](ZdFile& f) { ModifyName(f, 1, "mine"); }, [](ZdFile& f, ZdTransaction* t) { ModifyName(f, 3, "theirs", t); },
       Sorted({"mine", "bravo", "theirs"})},
      {"emptied beside a transaction's rewrite", true, false, [](ZdFile& f) { f.Empty(); },
       [](ZdFile& f, ZdTransaction* t) { ModifyName(f, 3, "theirs", t); }, Names{}},
  };
  for (const Kind& kind : InPlaceKinds()) {
    for (const Case& c : cases) {
      if (c.emptyingKindsOnly && IsKind(kind, ".csv")) continue;
      SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
      try {
      // Two processes: the writer outside a transaction is the child.
      {
        const std::string path = MakeTable(kind, Dir(), "processes" + std::to_string(&c - cases), kCommitted);
        twoprocesses::Baton toChild, toParent;
        const pid_t child = twoprocesses::Spawn([&] {
          std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
          toParent.Pass();
          if (c.outsideFirst) {
            c.outside(*file);
            toParent.Pass();
            // The other writer's transaction meanwhile goes ahead: the change was committed by its call.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
          } else {
            toChild.Wait();
            c.outside(*file);
          }
          file->Close();
        });
        toParent.Wait();
        if (c.outsideFirst) toParent.Wait();
        {
          std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
          ZdTransaction* transaction = file->BeginTransaction(true);
          c.inside(*file, transaction);
          if (!c.outsideFirst) {
            toChild.Pass();
            // The other writer's change meanwhile waits for this commit.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
          }
          file->EndTransaction(transaction);
        }
        twoprocesses::ExpectChildSucceeded(child);
        EXPECT_EQ(Sorted(ReadNames(*Open(kind, path, ZDIO_OPEN_READ))), c.expected);
      }
      // Two file objects of one process, taking turns.
      {
        const std::string path = MakeTable(kind, Dir(), "objects" + std::to_string(&c - cases), kCommitted);
        std::unique_ptr<ZdFile> outside = Open(kind, path, kReadWrite);
        std::unique_ptr<ZdFile> inside = Open(kind, path, kReadWrite);
        if (c.outsideFirst) {
          c.outside(*outside);
          // Committed by its call: nothing of it holds the other file object up.
          ZdTransaction* transaction = nullptr;
          const ZdRaised began = RaisedBy([&] { transaction = inside->BeginTransaction(true); });
          ASSERT_FALSE(began.raised) << began.message;
          c.inside(*inside, transaction);
          inside->EndTransaction(transaction);
          outside->Close();
        } else {
          ZdTransaction* transaction = inside->BeginTransaction(true);
          c.inside(*inside, transaction);
          const ZdRaised refused = RaisedBy([&] { c.outside(*outside); });
          EXPECT_TRUE(refused.raised) << "a change was made beside another file object's transaction";
          EXPECT_NE(refused.message.find(path), std::string::npos) << refused.message;
          inside->EndTransaction(transaction);
          c.outside(*outside);
          outside->Close();
        }
        inside->Close();
        EXPECT_EQ(Sorted(ReadNames(*Open(kind, path, ZDIO_OPEN_READ))), c.expected);
      }
      } catch (const ZdException& e) {
        ADD_FAILURE() << e.GetErrorMessage() << "\n" << e.GetCallpath();
      }
    }
  }
}

// Empty() of a table outside a transaction, killed at every write it makes: the table is the old one or the
// empty one, and a fixed-width table with blobs keeps every record's blob while it keeps the record.
TEST_F(ZdChangeCommit, AnEmptyingKilledMidwayLeavesTheOldTableOrTheEmptyOne) {
  Names names;
  for (int i = 1; i <= 40; ++i) names.push_back("name" + std::to_string(i));
  struct Case {
    const char* name;
    const char* extension;
    bool blobs;
  } cases[] = {{"fixed-width with blobs", ".txd", true}, {"fixed-width", ".txd", false}, {"compressed binary", ".cbf", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Kind kind = KindsWhere([&](const Kind& k) { return IsKind(k, c.extension); }).front();
    int kills = 0;
    for (int killAt = 1;; ++killAt) {
      const std::string table = Dir() + "/emptied" + std::to_string(killAt);
      const std::string path = table + c.extension;
      if (c.blobs) {
        auto fields = MakeTestFields({{"Name", 'A', 8}, {"Doc", 'B', 16}});
        TXDFile().Create(path.c_str(), *fields, 0, false);
        TXDFile file;
        file.Open(path.c_str(), kReadWrite, nullptr, nullptr, nullptr);
        ZdTransaction* transaction = file.BeginTransaction(true);
        std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
        for (const std::string& name : names) {
          PutName(*record, name);
          const std::string bytes(200, name.back());
          record->PutBLOB(1, std::make_unique<ZdBlob>(bytes.data(), static_cast<uint32_t>(bytes.size())));
          file.AppendRecord(transaction, record.get(), true);
        }
        file.EndTransaction(transaction);
      } else {
        MakeTable(kind, Dir(), "emptied" + std::to_string(killAt), names);
        std::filesystem::rename(Dir() + "/emptied" + std::to_string(killAt) + "_" + (c.extension + 1) + c.extension,
                                path);
        std::filesystem::rename(Dir() + "/emptied" + std::to_string(killAt) + "_" + (c.extension + 1) + ".zds",
                                table + ".zds");
      }
      const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        file->Empty();
        file->Close();
      });
      ASSERT_NE(run, testsupport::KilledRun::kFailed);
      if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "tracing is not allowed here";
      std::unique_ptr<ZdFile> file;
      const ZdRaised opened = RaisedBy([&] { file = Open(kind, path, kReadWrite); });
      ASSERT_FALSE(opened.raised) << "killed at write " << killAt << ": " << opened.message;
      const Names left = ReadNames(*file);
      EXPECT_TRUE(left == names || left.empty()) << "killed at write " << killAt << ": " << left.size() << " records";
      if (c.blobs && left == names) {
        std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
        for (int32_t n = 1; n <= file->GetNumRecords(); ++n) {
          file->GotoRecord(n, record.get());
          ZdBlob blob;
          const ZdRaised read = RaisedBy([&] { record->GetBLOB(1, blob); });
          ASSERT_FALSE(read.raised) << "killed at write " << killAt << ", record " << n << ": " << read.message;
          EXPECT_EQ(blob.GetLength(), 200u) << "killed at write " << killAt << ", record " << n;
        }
      }
      if (run == testsupport::KilledRun::kFinished) {
        EXPECT_TRUE(left.empty());
        break;
      }
      ++kills;
    }
    EXPECT_GT(kills, 0);
  }
}

// A gzip table written anew through an open for writing (which discards its records), killed at every write
// or failing at its commit: the table is the old one or the new one, never a file cut to nothing.
TEST_F(ZdChangeCommit, AGzipTableWrittenAnewIsTheOldOrTheNewOneWhereverItStops) {
  const Kind kind = KindsWhere([](const Kind& k) { return IsKind(k, ".gz"); }).front();
  const Names fresh = {"new1", "new2", "new3", "new4"};
  auto write = [&](const std::string& path) {
    std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite | ZDIO_OPEN_TRUNCATE);
    ZdTransaction* transaction = file->BeginTransaction(true);
    AppendNames(*file, transaction, fresh);
    file->EndTransaction(transaction);
    file->Close();
  };
  int kills = 0;
  for (int killAt = 1;; ++killAt) {
    const std::string path = MakeTable(kind, Dir(), "anew" + std::to_string(killAt), kCommitted);
    const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] { write(path); });
    ASSERT_NE(run, testsupport::KilledRun::kFailed);
    if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "tracing is not allowed here";
    const ZdRaised read = RaisedBy([&] {
      const Names left = ReadNames(*Open(kind, path, ZDIO_OPEN_READ));
      EXPECT_TRUE(left == kCommitted || left == fresh) << "killed at write " << killAt;
    });
    EXPECT_FALSE(read.raised) << "killed at write " << killAt << ": " << read.message;
    if (run == testsupport::KilledRun::kFinished) break;
    ++kills;
  }
  EXPECT_GT(kills, 0);
  // Failing at its commit: the file-size limit stops the new stream (a table large enough to pass it).
  Names many;
  for (int i = 0; i < 3000; ++i) many.push_back("n" + std::to_string(i * 7919 % 100003));
  const std::string path = MakeTable(kind, Dir(), "failing", kCommitted);
  testsupport::RunInDyingChild([&] {
    std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite | ZDIO_OPEN_TRUNCATE);
    LimitFileSize(std::filesystem::file_size(path) + 64);
    const ZdRaised raised = RaisedBy([&] {
      ZdTransaction* transaction = file->BeginTransaction(true);
      AppendNames(*file, transaction, many);
      file->EndTransaction(transaction);
    });
    EXPECT_TRUE(raised.raised) << "the commit was reported done";
    RaisedBy([&] { file->Close(); });
  });
  EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), kCommitted);
}

// A reader walking a table under its read lock, again and again, beside a writer in another process that
// empties it (Empty, or an open that discards its records) and fills it anew: every walk reads one commit,
// whole, and none is refused.
TEST_F(ZdChangeCommit, AReaderUnderItsLockBesideAnEmptyingReadsWholeCommits) {
  Names names;
  for (int i = 1; i <= 300; ++i) names.push_back("n" + std::to_string(i));
  for (const Kind& kind : InPlaceKinds()) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, Dir(), "emptying", names);
    twoprocesses::Baton started;
    const pid_t writer = twoprocesses::Spawn([&] {
      std::mt19937 random(20261215);
      started.Pass();
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (std::chrono::steady_clock::now() < end) {
        const bool truncating = IsKind(kind, ".csv") || random() % 2 == 0;
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite | (truncating ? ZDIO_OPEN_TRUNCATE : 0));
        if (!truncating) file->Empty();
        ZdTransaction* transaction = file->BeginTransaction(true);
        AppendNames(*file, transaction, names);
        file->EndTransaction(transaction);
        file->Close();
      }
    });
    started.Wait();
    std::unique_ptr<ZdFile> reader = Open(kind, path, ZDIO_OPEN_READ);
    int walks = 0, wrong = 0, refused = 0;
    std::string firstRefusal;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      const ZdRaised raised = RaisedBy([&] {
        reader->Lock(ZdIOLock::READ);
        const Names read = ReadNames(*reader);
        reader->Unlock(ZdIOLock::READ);
        if (!read.empty() && read != names) ++wrong;
      });
      ++walks;
      if (raised.raised) {
        ++refused;
        if (firstRefusal.empty()) firstRefusal = raised.message;
        RaisedBy([&] { reader->Unlock(ZdIOLock::READ); });
      }
    }
    twoprocesses::ExpectChildSucceeded(writer);
    EXPECT_GT(walks, 0);
    EXPECT_EQ(wrong, 0) << "of " << walks << " walks";
    EXPECT_EQ(refused, 0) << "of " << walks << " walks: " << firstRefusal;
  }
}

// A change of the sweep of refused writes below.
struct FailedWriteOperation {
  const char* name;
  bool inPlaceOnly;
  // Makes the change, counting the calls that returned; the commit follows (EndTransaction when a
  // transaction is given, then Close).
  std::function<void(ZdFile&, ZdTransaction*, int& returned)> change;
  // The table after the change, when the calls that returned are returned (all of them: the whole change).
  std::function<Names(Names, int returned)> result;
};

constexpr int kAll = 1 << 30;
const FailedWriteOperation kFailedWriteOperations[] = {
    {"appends in a transaction", false,
     [](ZdFile& f, ZdTransaction* t, int&) {
       Names more;
       for (int i = 0; i < 400; ++i) more.push_back("more" + std::to_string(i));
       AppendNames(f, t, more);
     },
     [](Names n, int) {
       for (int i = 0; i < 400; ++i) n.push_back("more" + std::to_string(i));
       return n;
     }},
    {"appends outside a transaction", false,
     // Each a commit of its own: fewer than in a transaction, for the time they take.
     [](ZdFile& f, ZdTransaction*, int& returned) {
       for (int i = 0; i < 150; ++i) {
         AppendName(f, "more" + std::to_string(i));
         ++returned;
       }
     },
     [](Names n, int returned) {
       for (int i = 0; i < 150 && i < returned; ++i) n.push_back("more" + std::to_string(i));
       return n;
     }},
    {"rewrites and inserts in a transaction", true,
     [](ZdFile& f, ZdTransaction* t, int&) {
       for (int32_t n = 1; n <= 60; n += 3) ModifyName(f, n, "changed", t);
       std::unique_ptr<ZdFileRecord> record(f.GetNewRecord());
       for (int i = 0; i < 40; ++i) {
         PutName(*record, "ins" + std::to_string(i));
         f.DataInsert(2 + i, record.get());
       }
     },
     [](Names n, int) {
       for (size_t k = 0; k < n.size(); k += 3) n[k] = "changed";
       for (int i = 0; i < 40; ++i) n.insert(n.begin() + 1 + i, "ins" + std::to_string(i));
       return n;
     }},
    {"rewrites outside a transaction", true,
     [](ZdFile& f, ZdTransaction*, int& returned) {
       for (int32_t n = 1; n <= 60; n += 2) {
         ModifyName(f, n, "chg" + std::to_string(n));
         ++returned;
       }
     },
     [](Names n, int returned) {
       for (size_t k = 0; k < n.size() && static_cast<int>(k / 2) < returned; k += 2)
         n[k] = "chg" + std::to_string(k + 1);
       return n;
     }},
    {"a sort", true,
     [](ZdFile& f, ZdTransaction*, int&) {
       ZdVector<uint16_t> key;
       key.push_back(0);
       f.Sort(key, nullptr, nullptr, 16, 0, false);
     },
     [](Names n, int) { return Sorted(n); }},
};

// A write refused by the system (a file-size limit, as a full disk) in any mutating call, at every limit of a
// sweep. Inside a transaction, the call that met the refusal and the end of the transaction say so, and the
// table, reopened and walked, is its last commit; a run that met no refusal leaves the whole change. Outside a
// transaction each call is a commit of its own: the call that met the refusal says that its change was given
// up, and the table holds the changes of the calls that returned, each whole, and nothing of the one that
// raised; the close has nothing left to commit. A sort that fails in its write-back leaves the table as it was.
// One case for each kind and change, so that the sweeps run side by side.
class ZdChangeCommitFailedWrite : public ZdChangeCommit, public ::testing::WithParamInterface<KindAndPart> {};

TEST_P(ZdChangeCommitFailedWrite, AFailedWriteGivesItsTransactionUp) {
  Names committed;
  for (int i = 1; i <= 60; ++i) committed.push_back("name" + std::to_string(100 + (i * 37) % 60));
  const Kind& kind = AllKinds()[GetParam().kind];
  const FailedWriteOperation& op = kFailedWriteOperations[GetParam().part];
  const bool inTransaction = std::string(op.name).find("in a transaction") != std::string::npos;
  const bool outside = std::string(op.name).find("outside a transaction") != std::string::npos;
  SCOPED_TRACE(std::string(kind.name) + ": " + op.name);
  const Names whole = op.result(committed, kAll);
  int failed = 0;
  // From below the table's own length (a write in place refused), through the change's records and its
  // journal's growth, to past what the change needs.
  for (const int step : {0, 1, 2, 3, 4, 5, 7, 9, 12, 16, 23}) {
    const std::string path = MakeTable(
        kind, Dir(), "limit" + std::to_string(GetParam().part) + "_" + std::to_string(step), committed);
    const std::string returnedFile = path + ".returned";
    const uintmax_t limit = 64 + static_cast<uintmax_t>(step) * step * 40;
    // The child says through its exit status whether a write was refused (10) or everything was done (0),
    // and in a file how many of its calls returned.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      const testsupport::ChildChecks checks;
      bool refused = false;
      int returned = 0;
      try {
        std::unique_ptr<ZdFile> file =
            Open(kind, path, kind.addsToOld ? kReadWrite : kReadWrite | ZDIO_OPEN_TRUNCATE);
        if (!kind.addsToOld) {
          ZdTransaction* first = file->BeginTransaction(true);
          AppendNames(*file, first, committed);
          file->EndTransaction(first);
        }
        LimitFileSize(limit);
        ZdTransaction* transaction = inTransaction ? file->BeginTransaction(true) : nullptr;
        const ZdRaised change = RaisedBy([&] { op.change(*file, transaction, returned); });
        refused = change.raised;
        if (refused && outside) {
          EXPECT_NE(change.message.find("given up, because a write failed"), std::string::npos) << change.message;
        }
        if (transaction) {
          const ZdRaised end = RaisedBy([&] { file->EndTransaction(transaction); });
          if (refused) {
            EXPECT_TRUE(end.raised) << "a transaction whose write failed was committed";
            EXPECT_NE(end.message.find("given up, because a write failed"), std::string::npos) << end.message;
          }
          refused = refused || end.raised;
        }
        const ZdRaised closed = RaisedBy([&] { file->Close(); });
        // Outside a transaction nothing is left for the close to commit.
        if (outside) {
          EXPECT_FALSE(closed.raised) << closed.message;
        }
        refused = refused || closed.raised;
      } catch (const ZdException& e) {
        std::fprintf(stderr, "%s\n", e.GetErrorMessage());
        _exit(2);
      }
      testsupport::WriteFile(returnedFile, std::to_string(returned));
      std::fflush(stdout);
      _exit(checks.Failed() ? 3 : refused ? 10 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    ASSERT_TRUE(code == 0 || code == 10)
        << "limit " << limit << ": the writer failed its checks (exit status " << code << ")";
    const int returned = std::stoi(testsupport::ReadFile(returnedFile));
    const Names expected = code == 0 ? whole : outside ? op.result(committed, returned) : committed;
    if (code == 10) ++failed;
    const ZdRaised reopened = RaisedBy([&] {
      // The next writer's open first (it undoes what a writer left half done), where a writer adds to a
      // table.
      if (kind.addsToOld) {
        EXPECT_EQ(ReadNames(*Open(kind, path, kReadWrite)), expected) << "limit " << limit;
      }
      EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), expected) << "limit " << limit;
    });
    EXPECT_FALSE(reopened.raised) << "limit " << limit << ": " << reopened.message;
  }
  EXPECT_GT(failed, 0) << "no limit of the sweep was met";
}

INSTANTIATE_TEST_SUITE_P(EveryKindAndChange, ZdChangeCommitFailedWrite,
                         ::testing::ValuesIn(KindsAndParts(std::size(kFailedWriteOperations),
                                                           [](const Kind& kind, size_t o) {
                                                             return !IsKind(kind, ".zdf") &&
                                                                    (!kFailedWriteOperations[o].inPlaceOnly ||
                                                                     kind.changesInPlace);
                                                           })),
                         [](const ::testing::TestParamInfo<KindAndPart>& info) {
                           return CaseName(AllKinds()[info.param.kind].name) + "_" +
                                  CaseName(kFailedWriteOperations[info.param.part].name);
                         });

}  // namespace
