// A change made outside a transaction is committed by the call that makes it, on every file type: once the call
// returned, nothing of it holds the table. Another file object of the same program reads it (opened afresh,
// under a lock of its own, or copied), a reader in another process reads it while the writer lives on, a
// program that ends with exit() and no Close keeps every change whose call returned, and two programs that
// change two tables in opposite orders, or each change one and read the other, both finish (on the types whose
// writers share a table; a clustered writer holds its table alone while it has it open).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "ZdException.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"
#include "ZdTwoProcesses.h"

namespace {

using namespace tablekinds;

class ZdCallCommit : public TableTest {};

bool IsKind(const Kind& kind, const char* extension) { return std::string(kind.extension) == extension; }

// Names as a table of the kind holds them: a clustered table keeps its records in key order.
Names InTableOrder(const Kind& kind, Names names) {
  return IsKind(kind, ".zdf") ? Sorted(std::move(names)) : names;
}

const Names kCommitted = {"alpha", "bravo", "charlie", "delta"};

// A table of the kind holding names whose first field is its primary key (indexed); as MakeTable.
std::string MakeKeyedTable(const Kind& kind, const std::string& dir, const std::string& base, const Names& names) {
  return MakeTable(kind, dir, base, names, {.keyed = true});
}

// The flags a writer of the kind opens an existing table with (a gzip writer writes it anew).
int32_t WriterFlags(const Kind& kind) { return kind.addsToOld ? kReadWrite : kReadWrite | ZDIO_OPEN_TRUNCATE; }

// What the table holds after a writer of the kind opened it and appended names.
Names AfterAppends(const Kind& kind, const Names& before, const Names& appended) {
  Names after = kind.addsToOld ? before : Names{};
  after.insert(after.end(), appended.begin(), appended.end());
  return after;
}

// One call made outside a transaction, and what the table of kCommitted holds after it.
struct Call {
  const char* name;
  bool inPlaceOnly;  // a gzip table only appends
  bool keyed;        // made on a table with a primary key
  bool emptying;     // only the fixed-width and compressed binary types empty a table
  std::function<void(ZdFile&)> make;
  std::function<Names(const Kind&)> after;
};

const std::vector<Call>& Calls() {
  static const std::vector<Call> calls = {
      {"DataAppend", false, false, false, [](ZdFile& f) { f.DataAppend(RecordOf(f, "echo").get()); },
       [](const Kind& k) { return AfterAppends(k, kCommitted, {"echo"}); }},
      {"DataModify", true, false, false, [](ZdFile& f) { f.DataModify(2, RecordOf(f, "changed").get()); },
       [](const Kind&) { return Names{"alpha", "changed", "charlie", "delta"}; }},
      {"DataInsert", true, false, false, [](ZdFile& f) { f.DataInsert(1, RecordOf(f, "first").get()); },
       [](const Kind&) { return Names{"first", "alpha", "bravo", "charlie", "delta"}; }},
      {"DataDelete", true, false, false, [](ZdFile& f) { f.DataDelete(3, nullptr); },
       [](const Kind&) { return Names{"alpha", "bravo", "delta"}; }},
      {"Empty", true, false, true, [](ZdFile& f) { f.Empty(); }, [](const Kind&) { return Names{}; }},
      {"DataAdd", true, true, false, [](ZdFile& f) { f.DataAdd(RecordOf(f, "echo").get()); },
       [](const Kind&) { return Names{"alpha", "bravo", "charlie", "delta", "echo"}; }},
      {"DataRemove", true, true, false, [](ZdFile& f) { f.DataRemove(RecordOf(f, "bravo").get(), nullptr); },
       [](const Kind&) { return Names{"alpha", "charlie", "delta"}; }},
      {"DataUpdate", true, true, false,
       [](ZdFile& f) {
         // The key's record rewritten with the same key (the table holds one field).
         f.DataUpdate(RecordOf(f, "charlie").get());
       },
       [](const Kind&) { return kCommitted; }},
  };
  return calls;
}

bool Applies(const Call& call, const Kind& kind) {
  if (call.inPlaceOnly && !kind.changesInPlace) return false;
  if (call.emptying && (IsKind(kind, ".csv") || IsKind(kind, ".zdf"))) return false;
  return true;
}

// Waits for child up to seconds; a child still running then is killed. Its exit status, or -1 when it had to
// be killed (or ended by a signal).
int WaitWithin(pid_t child, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(child, &status, WNOHANG);
    if (got == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::chrono::steady_clock::now() > end) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// After each call, with the writer still open and its call returned: a new file object of this thread opens
// the table and reads the change; so does a reader opened before the call, under a read lock it takes, and a
// copy of the table made by another file object. The writer's next call works as the first did.
TEST_F(ZdCallCommit, AnotherFileObjectOfTheProgramReadsTheChangeOnceTheCallReturned) {
  for (const Kind& kind : AllKinds()) {
    for (const Call& call : Calls()) {
      if (!Applies(call, kind)) continue;
      SCOPED_TRACE(std::string(kind.name) + ": " + call.name);
      const std::string base = std::string("read_") + call.name;
      const std::string path =
          call.keyed ? MakeKeyedTable(kind, Dir(), base, kCommitted) : MakeTable(kind, Dir(), base, kCommitted);
      const Names expected = InTableOrder(kind, call.after(kind));
      const ZdRaised raised = RaisedBy([&] {
        // A gzip reader opened before a writer that writes the table anew reads the table it opened.
        std::unique_ptr<ZdFile> earlier = kind.addsToOld ? Open(kind, path, ZDIO_OPEN_READ) : nullptr;
        std::unique_ptr<ZdFile> writer = Open(kind, path, WriterFlags(kind));
        call.make(*writer);
        EXPECT_EQ(writer->GetWriteLockCount(), 0) << "the call kept the write lock";

        std::unique_ptr<ZdFile> opened;
        const ZdRaised open = RaisedBy([&] { opened = Open(kind, path, ZDIO_OPEN_READ); });
        ASSERT_FALSE(open.raised) << "opened afresh: " << open.message;
        EXPECT_EQ(ReadNames(*opened), expected) << "opened afresh";

        if (earlier) {
          const ZdRaised locked = RaisedBy([&] {
            earlier->Lock(ZdIOLock::READ);
            EXPECT_EQ(ReadNames(*earlier), expected) << "under a read lock";
            earlier->Unlock(ZdIOLock::READ);
          });
          EXPECT_FALSE(locked.raised) << "under a read lock: " << locked.message;
        }

        const std::string copyPath = Dir() + "/" + base + "_copy_" + std::string(kind.extension + 1) + ".txd";
        const ZdRaised copied = RaisedBy([&] {
          TXDFile copy;
          copy.CreateFrom(copyPath.c_str(), *opened, nullptr);
          EXPECT_EQ(ReadNames(copy), expected) << "copied";
        });
        EXPECT_FALSE(copied.raised) << "copied: " << copied.message;
        opened->Close();
        if (earlier) earlier->Close();

        // The writer goes on as before: an append, committed by its call too.
        writer->DataAppend(RecordOf(*writer, "last").get());
        Names more = expected;
        more.push_back("last");
        EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), InTableOrder(kind, more)) << "after a second call";
        writer->Close();
      });
      EXPECT_FALSE(raised.raised) << raised.message << "\n" << raised.callpath;
    }
  }
}

// A writer in another process makes a change outside a transaction and then keeps the table open without a
// further call, until this process has read the table (or for 20 seconds): the reader, under its own read
// lock, reads the change at once, and the writer learns that it was read while it still had the table open.
TEST_F(ZdCallCommit, AReaderOfAnotherProcessReadsTheChangeWhileTheWriterLivesOn) {
  for (const Kind& kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, Dir(), "beside", kCommitted);
    const std::string readMark = path + ".read";
    twoprocesses::Baton changed;
    const pid_t writer = fork();
    ASSERT_NE(writer, -1);
    if (writer == 0) {
      int code = 2;
      try {
        std::unique_ptr<ZdFile> file = Open(kind, path, WriterFlags(kind));
        file->DataAppend(RecordOf(*file, "echo").get());
        changed.Pass();
        // The table stays open, the writer idle, until the reader says it has read it.
        code = 10;
        for (int i = 0; i < 1000 && code == 10; ++i) {
          if (access(readMark.c_str(), F_OK) == 0) code = 0;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        file->Close();
      } catch (const ZdException& e) {
        std::fprintf(stderr, "%s\n", e.GetErrorMessage());
      }
      _exit(code);
    }
    ASSERT_TRUE(changed.Wait());
    const ZdRaised read = RaisedBy([&] {
      std::unique_ptr<ZdFile> reader = Open(kind, path, ZDIO_OPEN_READ);
      reader->Lock(ZdIOLock::READ);
      EXPECT_EQ(ReadNames(*reader), InTableOrder(kind, AfterAppends(kind, kCommitted, {"echo"})));
      reader->Unlock(ZdIOLock::READ);
    });
    EXPECT_FALSE(read.raised) << read.message;
    testsupport::WriteFile(readMark, "read");
    EXPECT_EQ(WaitWithin(writer, 60), 0) << "the reader read the table only once the writer had let go of it";
  }
}

// A child process opens a table, makes changes outside a transaction and ends with exit() without closing the
// file (the file object left as it is, as a program that forgets it does): every change whose call
// returned is in the table.
TEST_F(ZdCallCommit, AProgramThatEndsWithoutCloseKeepsEveryChangeWhoseCallReturned) {
  const int appends = 2000;
  for (const Kind& kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    const Names appended = Numbered("n", appends);
    const std::string path = MakeTable(kind, Dir(), "exited", kCommitted);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      try {
        // Never closed nor destroyed (reachable from a static, so no leak is reported at the exit).
        static ZdFile* file = nullptr;
        file = Open(kind, path, WriterFlags(kind)).release();
        std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
        for (const std::string& name : appended) {
          PutName(*record, name);
          file->DataAppend(record.get());
        }
      } catch (const ZdException& e) {
        std::fprintf(stderr, "%s\n", e.GetErrorMessage());
        std::_Exit(2);
      }
      std::exit(0);
    }
    ASSERT_EQ(WaitWithin(child, 240), 0);
    const ZdRaised read = RaisedBy(
        [&] {
          EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)),
                    InTableOrder(kind, AfterAppends(kind, kCommitted, appended)));
        });
    EXPECT_FALSE(read.raised) << read.message;
  }
}

// A child process opens a table, begins a reading transaction (BeginTransaction(false)), appends records in it
// with AppendRecord and, once the calls returned, ends with exit() without ending the transaction or closing
// the file, or is killed. A reading transaction holds no change: each append was committed by its call, on
// every type, so the table opened again holds them all and readers read it. (A type that cannot change in a
// reading transaction would refuse the call instead, keeping the table its last commit.)
TEST_F(ZdCallCommit, AnAppendInAReadingTransactionIsCommittedByItsCall) {
  const Names appended = {"echo", "foxtrot", "golf"};
  for (const Kind& kind : AllKinds()) {
    for (const bool killed : {false, true}) {
      SCOPED_TRACE(testing::Message() << kind.name << (killed ? ", the writer killed" : ", the writer exits"));
      const std::string path = MakeTable(kind, FreshFolder(dir_.path(), "reading"), "reading", kCommitted);
      int done[2];
      ASSERT_EQ(pipe(done), 0);
      const pid_t child = fork();
      ASSERT_NE(child, -1);
      if (child == 0) {
        close(done[0]);
        int code = 0;
        try {
          // Never closed nor destroyed (reachable from a static, so no leak is reported at the exit).
          static ZdFile* file = nullptr;
          file = Open(kind, path, WriterFlags(kind)).release();
          ZdTransaction* transaction = file->BeginTransaction(false);
          std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
          for (const std::string& name : appended) {
            PutName(*record, name);
            file->AppendRecord(transaction, record.get(), true);
          }
        } catch (const ZdException& e) {
          std::fprintf(stderr, "%s\n", e.GetErrorMessage());
          code = 10;  // refused
        }
        if (write(done[1], code == 10 ? "r" : "d", 1) != 1) std::_Exit(2);
        if (killed) pause();
        std::exit(code);
      }
      close(done[1]);
      char byte = 0;
      const bool called = read(done[0], &byte, 1) == 1;
      close(done[0]);
      EXPECT_TRUE(called) << "the writer ended before its calls returned";
      if (killed) kill(child, SIGKILL);
      const int status = WaitWithin(child, 60);
      const bool refused = byte == 'r';
      EXPECT_EQ(status, killed ? -1 : refused ? 10 : 0);
      const ZdRaised read = RaisedBy([&] {
        EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)),
                  InTableOrder(kind, refused ? kCommitted : AfterAppends(kind, kCommitted, appended)))
            << "appends whose calls returned were lost";
      });
      EXPECT_FALSE(read.raised) << read.message;
    }
  }
}

// Two processes change two tables outside transactions, one in the order first, second and the other in the
// order second, first, again and again; or each changes one table and then reads the other. Both finish (a
// change holds nothing once its call returned), and every change is in its table.
TEST_F(ZdCallCommit, TwoProgramsChangingTwoTablesInOppositeOrdersBothFinish) {
  constexpr int kRounds = 40;
  struct Case {
    const char* name;
    bool reads;  // the second table is read, not changed
  } cases[] = {{"each changes both", false}, {"each changes one and reads the other", true}};
  // The kinds whose writers share a table, taking the write lock for each change: a clustered writer holds its
  // table alone while it has it open (a second writer is refused), and a gzip writer writes its table anew.
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.addsToOld && !IsKind(k, ".zdf"); })) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
      const std::string first = MakeTable(kind, Dir(), std::string("first") + (c.reads ? "r" : "w"), {});
      const std::string second = MakeTable(kind, Dir(), std::string("second") + (c.reads ? "r" : "w"), {});
      twoprocesses::Baton ready, go;
      auto program = [&](const std::string& mine, const std::string& other, const std::string& stem) {
        return twoprocesses::Spawn([&, mine, other, stem] {
          std::unique_ptr<ZdFile> own = Open(kind, mine, kReadWrite);
          std::unique_ptr<ZdFile> theirs = Open(kind, other, c.reads ? ZDIO_OPEN_READ : kReadWrite);
          ready.Pass();
          go.Wait();
          for (int i = 0; i < kRounds; ++i) {
            own->DataAppend(RecordOf(*own, stem + std::to_string(i)).get());
            if (c.reads) {
              theirs->Lock(ZdIOLock::READ);
              ReadNames(*theirs);
              theirs->Unlock(ZdIOLock::READ);
            } else {
              theirs->DataAppend(RecordOf(*theirs, stem + std::to_string(i)).get());
            }
          }
          own->Close();
          theirs->Close();
        });
      };
      const pid_t one = program(first, second, "a");
      const pid_t two = program(second, first, "b");
      ASSERT_TRUE(ready.Wait());
      ASSERT_TRUE(ready.Wait());
      go.Pass();
      go.Pass();
      EXPECT_EQ(WaitWithin(one, 60), 0) << "the first program did not finish";
      EXPECT_EQ(WaitWithin(two, 60), 0) << "the second program did not finish";
      // The names each program wrote into each table, in whatever order the two programs' commits came.
      Names wroteFirst, wroteSecond;
      for (int i = 0; i < kRounds; ++i) {
        wroteFirst.push_back("a" + std::to_string(i));
        wroteSecond.push_back("b" + std::to_string(i));
        if (!c.reads) {
          wroteFirst.push_back("b" + std::to_string(i));
          wroteSecond.push_back("a" + std::to_string(i));
        }
      }
      EXPECT_EQ(Sorted(ReadNames(*Open(kind, first, ZDIO_OPEN_READ))), Sorted(wroteFirst));
      EXPECT_EQ(Sorted(ReadNames(*Open(kind, second, ZDIO_OPEN_READ))), Sorted(wroteSecond));
    }
  }
}

}  // namespace
