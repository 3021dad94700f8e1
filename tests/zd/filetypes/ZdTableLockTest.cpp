// Operations on a table's files by name (Copy, DeleteFile, Rename, an open that empties the table) take the
// table's lock before they read or remove a byte, and hold it over all of its files: a copy made beside a
// writer process is one commit of the table, and a table that another process has open for writing is neither
// deleted, moved nor emptied under it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "../records/ZdFixedTestRecord.h"
#include "TestSupport.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"
#include "ZdTwoProcesses.h"

namespace {

using namespace tablekinds;
using twoprocesses::Baton;
using twoprocesses::ExpectChildSucceeded;
using twoprocesses::Spawn;

class ZdTableLock : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }
  testsupport::TempDir dir_;
};

// ------------------------------------------------------------------------------- a copy beside a writer

// A table of the kind of kRecords records, each a key ("k0001", ...) and the commit that wrote it last ("c0");
// the clustered table is keyed on Key. Large enough that no buffer holds it whole.
constexpr int kRecords = 900;
constexpr int kCommits = 4;

std::string KeyOf(int n) {
  char key[8];
  std::snprintf(key, sizeof key, "k%04d", n);
  return key;
}

std::string CommitName(int k) { return "c" + std::to_string(k); }

void PutRecord(ZdFileRecord& record, int n, int k) {
  record.Clear();
  record.PutAlpha(0, KeyOf(n).c_str());
  record.PutAlpha(1, CommitName(k).c_str());
}

std::string MakeCommitTable(const Kind& kind, const std::string& dir) {
  const std::string table = dir + "/commits_" + std::string(kind.extension + 1);
  const std::string path = table + kind.extension;
  if (std::string(kind.extension) == ".csv") {
    testsupport::WriteFile(table + ".zds",
                           "[FileInfo]\r\nTitle=Commits\r\n\r\n"
                           "[Field1]\r\nFieldName=Key\r\nType=A\r\nLength=6\r\nByteOffset=0\r\n\r\n"
                           "[Field2]\r\nFieldName=Commit\r\nType=A\r\nLength=8\r\nByteOffset=6\r\n\r\n");
    std::string data;
    for (int n = 1; n <= kRecords; ++n) data += KeyOf(n) + "," + CommitName(0) + "\r\n";
    testsupport::WriteFile(path, data);
    return path;
  }
  auto fields = MakeTestFields({{"Key", 'A', 6}, {"Commit", 'A', 8}});
  {
    std::unique_ptr<ZdFile> maker(kind.make());
    maker->Create(path.c_str(), *fields, std::string(kind.extension) == ".zdf" ? 1 : 0, false);
  }
  std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
  ZdTransaction* transaction = file->BeginTransaction(true);
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  for (int n = 1; n <= kRecords; ++n) {
    PutRecord(*record, n, 0);
    file->AppendRecord(transaction, record.get(), true);
  }
  file->EndTransaction(transaction);
  file->Close();
  return path;
}

// Commit k: every record comes to hold "c<k>", in one transaction (a gzip file is written anew, whole).
void Commit(const Kind& kind, const std::string& path, ZdFile* open, int k) {
  if (!kind.changesInPlace) {
    std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite | ZDIO_OPEN_TRUNCATE);
    ZdTransaction* transaction = file->BeginTransaction(true);
    std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
    for (int n = 1; n <= kRecords; ++n) {
      PutRecord(*record, n, k);
      file->AppendRecord(transaction, record.get(), true);
    }
    file->EndTransaction(transaction);
    file->Close();
    return;
  }
  ZdTransaction* transaction = open->BeginTransaction(true);
  for (int n = 1; n <= open->GetNumRecords(); ++n) {
    open->GotoRecord(n, nullptr);
    open->GetCurrentRecord()->PutAlpha(1, CommitName(k).c_str());
    open->SaveRecord(transaction, nullptr);
  }
  open->EndTransaction(transaction);
}

// The commit that every record of the table at path holds, read through the library; what is wrong with it
// instead when the records are not those of one commit.
std::string CommitHeldBy(const Kind& kind, const std::string& path) {
  std::unique_ptr<ZdFile> file = Open(kind, path, ZDIO_OPEN_READ);
  if (file->GetNumRecords() != kRecords) return "holds " + std::to_string(file->GetNumRecords()) + " records";
  std::string commit;
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  for (int n = 1; n <= kRecords; ++n) {
    file->GotoRecord(n, record.get());
    char key[16] = {}, held[16] = {};
    record->GetAlpha(0, key, sizeof key, true);
    record->GetAlpha(1, held, sizeof held, true);
    if (key != KeyOf(n)) return "record " + std::to_string(n) + " has the key " + key;
    if (n == 1) commit = held;
    if (commit != held)
      return "record 1 holds " + commit + ", record " + std::to_string(n) + " holds " + std::string(held);
  }
  return commit;
}

// A writer process commits kCommits times (keeping the table open between commits where the type lets
// another process copy it meanwhile, else opening it for each commit) while this process copies the table by
// name, once after each commit: the writer goes on to its next commit (or open) as soon as the copy has
// begun, so the two meet, and after every other commit of a type that holds the table it waits for the copy
// to end (so that some copies are made however the machine shares its time). Every copy that succeeds opens
// and holds one commit; a copy is refused, naming the table, only while a writer of a type that holds the
// table has it open.
TEST_F(ZdTableLock, EveryCopyMadeBesideAWriterProcessHoldsOneCommit) {
  for (const Kind& kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeCommitTable(kind, dir_.path().string());
    const bool writerHoldsTable = std::unique_ptr<ZdFile>(kind.make())->GetWriterHoldsTable();
    // committed: a byte after each commit, 'e' at the writer's end; begun and ended: a byte at each copy's
    // start and end.
    Baton committed, begun, ended;
    const pid_t writer = Spawn([&] {
      std::unique_ptr<ZdFile> open;
      bool owed = false;  // the end of a copy the writer went on beside
      for (int k = 1; k <= kCommits; ++k) {
        if (kind.changesInPlace && !open) open = Open(kind, path, kReadWrite);
        Commit(kind, path, open.get(), k);
        if (writerHoldsTable) {
          if (open) open->Close();
          open.reset();
        }
        if (owed && !ended.Wait()) return;
        committed.Pass();
        if (!begun.Wait()) return;
        owed = !(writerHoldsTable && k % 2 == 1);
        if (!owed && !ended.Wait()) return;
      }
      EXPECT_EQ(write(committed.fds[1], "e", 1), 1);
    });
    // Only the writer writes on committed: should it stop early, the reading below ends.
    close(committed.fds[1]);
    committed.fds[1] = -1;
    int copies = 0, refusals = 0;
    std::unique_ptr<ZdFile> copier(kind.make());
    for (char token = 0; read(committed.fds[0], &token, 1) == 1 && token == 't';) {
      const std::string copy = dir_.file("copy" + std::string(kind.extension));
      begun.Pass();
      const ZdRaised refused = RaisedBy([&] { copier->Copy(copy.c_str(), path.c_str(), 0, true, true); });
      if (refused.raised) {
        ++refusals;
        ended.Pass();
        EXPECT_TRUE(writerHoldsTable) << refused.message;
        EXPECT_NE(refused.message.find("open for writing"), std::string::npos) << refused.message;
        EXPECT_NE(refused.message.find(std::filesystem::path(path).stem().string()), std::string::npos)
            << refused.message;
        continue;
      }
      ++copies;
      std::string held;
      const ZdRaised unreadable = RaisedBy([&] {
        held = CommitHeldBy(kind, copy);
        copier->DeleteFile(copy.c_str(), 0, true, true);
      });
      ended.Pass();
      EXPECT_FALSE(unreadable.raised) << "copy " << copies << ": " << unreadable.message;
      EXPECT_EQ(held.rfind("c", 0), 0u) << "copy " << copies << ": " << held;
      EXPECT_EQ(held.find(' '), std::string::npos) << "copy " << copies << ": " << held;
    }
    ExpectChildSucceeded(writer);
    EXPECT_GT(copies, 1) << refusals << " copies were refused";
    EXPECT_EQ(CommitHeldBy(kind, path), CommitName(kCommits));
    if (HasFailure()) return;
  }
}

// --------------------------------------------------------------------------- deleting and moving a table

// Another process has the table open for writing: DeleteFile, Rename and an open that empties the table
// (ZDIO_OPEN_TRUNCATE) are refused, naming the table, and leave every file and record where it was; that
// process's next commit lands in the table, which reads it afterwards. Once it has closed the table, the
// table is moved and deleted.
TEST_F(ZdTableLock, ATableAnotherProcessHasOpenForWritingIsNeitherDeletedNorMoved) {
  for (const Kind& kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, dir_.path().string(), "held", {"alpha", "bravo"});
    const std::string moved = dir_.file("moved" + std::string(kind.extension));
    Baton opened, go;
    const pid_t writer = Spawn([&] {
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite | (kind.addsToOld ? 0 : ZDIO_OPEN_TRUNCATE));
      opened.Pass();
      if (!go.Wait()) return;
      ZdTransaction* transaction = file->BeginTransaction(true);
      AppendNames(*file, transaction, {"charlie"});
      file->EndTransaction(transaction);
      file->Close();
    });
    ASSERT_TRUE(opened.Wait());
    std::unique_ptr<ZdFile> other(kind.make());
    const struct {
      const char* what;
      std::function<void()> operation;
    } operations[] = {
        {"delete", [&] { other->DeleteFile(path.c_str(), 0, true, true); }},
        {"delete the structure of", [&] { other->DeleteFile(path.c_str(), 0, true, false); }},
        {"rename", [&] { other->Rename(moved.c_str(), path.c_str(), nullptr); }},
        {"empty", [&] { Open(kind, path, kReadWrite | ZDIO_OPEN_TRUNCATE); }},
    };
    for (const auto& operation : operations) {
      SCOPED_TRACE(operation.what);
      const ZdRaised refused = RaisedBy(operation.operation);
      EXPECT_NE(refused.message.find("open for writing by another process"), std::string::npos) << refused.message;
      EXPECT_NE(refused.message.find(path), std::string::npos) << refused.message;
      EXPECT_TRUE(std::filesystem::exists(path));
      EXPECT_TRUE(std::filesystem::exists(dir_.file(std::string("held_") + (kind.extension + 1) + ".zds")));
      EXPECT_FALSE(std::filesystem::exists(moved));
    }
    go.Pass();
    ExpectChildSucceeded(writer);
    const Names expected = kind.addsToOld ? Names{"alpha", "bravo", "charlie"} : Names{"charlie"};
    EXPECT_EQ(Sorted(ReadNames(*Open(kind, path, ZDIO_OPEN_READ))), expected);

    other->Rename(moved.c_str(), path.c_str(), nullptr);
    EXPECT_EQ(Sorted(ReadNames(*Open(kind, moved, ZDIO_OPEN_READ))), expected);
    other->DeleteFile(moved.c_str(), 0, true, true);
    EXPECT_FALSE(std::filesystem::exists(moved));
  }
}

// An open that empties a table (ZDIO_OPEN_TRUNCATE) leaves the table's structure holding no records, which
// the emptying writer and every later writer add to and every later open reads. A reader process that had the
// table open meanwhile lives on: it reads the records it had or those of a later commit, each whole, or is
// told the table changed.
TEST_F(ZdTableLock, AnOpenThatEmptiesATableLeavesItEmptyAndAReaderProcessWhole) {
  Names many;
  for (int n = 0; n < 300; ++n) many.push_back("n" + std::to_string(1000 + n));
  for (const Kind& kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, dir_.path().string(), "emptied", many);
    Baton opened, emptied;
    const pid_t reader = Spawn([&] {
      std::unique_ptr<ZdFile> file = Open(kind, path, ZDIO_OPEN_READ);
      ASSERT_EQ(file->GetNumRecords(), 300);
      opened.Pass();
      if (!emptied.Wait()) return;
      Names read;
      const ZdRaised told = RaisedBy([&] {
        file->Lock(ZdIOLock::READ);
        read = Sorted(ReadNames(*file));
        file->Unlock(ZdIOLock::READ);
      });
      if (told.raised)
        EXPECT_NE(told.message.find("changed"), std::string::npos) << told.message;
      else
        EXPECT_TRUE(read == many || read == Names{"zulu"}) << read.size() << " records";
    });
    ASSERT_TRUE(opened.Wait());
    {
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite | ZDIO_OPEN_TRUNCATE);
      EXPECT_EQ(file->GetNumRecords(), 0);
      ZdTransaction* transaction = file->BeginTransaction(true);
      AppendNames(*file, transaction, {"zulu"});
      file->EndTransaction(transaction);
      file->Close();
    }
    emptied.Pass();
    ExpectChildSucceeded(reader);
    EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), Names{"zulu"});
    if (!kind.addsToOld) continue;
    std::unique_ptr<ZdFile> writer = Open(kind, path, kReadWrite);
    ZdTransaction* transaction = writer->BeginTransaction(true);
    AppendNames(*writer, transaction, {"yankee"});
    writer->EndTransaction(transaction);
    writer->Close();
    EXPECT_EQ(Sorted(ReadNames(*Open(kind, path, ZDIO_OPEN_READ))), (Names{"yankee", "zulu"}));
  }
}

// A file object of this program has the table open for writing: the refusals say so, not "another
// process", and name the table, and the writer's records and its next commit stay; a file object of another
// process is still told as one (above).
TEST_F(ZdTableLock, ATableThisProgramHasOpenForWritingIsRefusedSayingSo) {
  for (const Kind& kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, dir_.path().string(), "mine", {"alpha"});
    const std::string moved = dir_.file("moved" + std::string(kind.extension));
    std::unique_ptr<ZdFile> writer = Open(kind, path, kReadWrite | (kind.addsToOld ? 0 : ZDIO_OPEN_TRUNCATE));
    std::unique_ptr<ZdFile> other(kind.make());
    const struct {
      const char* what;
      std::function<void()> operation;
    } operations[] = {
        {"delete", [&] { other->DeleteFile(path.c_str(), 0, true, true); }},
        {"rename", [&] { other->Rename(moved.c_str(), path.c_str(), nullptr); }},
        {"empty", [&] { Open(kind, path, kReadWrite | ZDIO_OPEN_TRUNCATE); }},
    };
    for (const auto& operation : operations) {
      SCOPED_TRACE(operation.what);
      EXPECT_EQ(RaisedBy(operation.operation).message,
                "Cannot " + std::string(operation.what) + " \"" + path +
                    "\": the table is open for writing by another open of it in this program");
      EXPECT_TRUE(std::filesystem::exists(path));
    }
    ZdTransaction* transaction = writer->BeginTransaction(true);
    AppendNames(*writer, transaction, {"bravo"});
    writer->EndTransaction(transaction);
    writer->Close();
    EXPECT_EQ(Sorted(ReadNames(*Open(kind, path, ZDIO_OPEN_READ))),
              kind.addsToOld ? (Names{"alpha", "bravo"}) : Names{"bravo"});
    other->DeleteFile(path.c_str(), 0, true, true);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// ------------------------------------------------------------------------- a thread never waits for itself

// What a file object of this thread holds while another open of the same table is tried in the same thread.
struct HeldBeside {
  const char* what;
  // The kinds it applies to.
  std::function<bool(const Kind&)> applies;
  // Takes the hold through writer (the table open for writing, holding "alpha" and "bravo"), leaving its
  // transaction open; returns the names the table holds once that transaction commits.
  std::function<Names(ZdFile& writer)> hold;
};

const std::vector<HeldBeside>& HoldsBeside() {
  static const std::vector<HeldBeside> holds = {
      {"a change of a committed record", [](const Kind& kind) { return kind.changesInPlace; },
       [](ZdFile& writer) {
         ZdTransaction* transaction = writer.BeginTransaction(true);
         writer.GotoRecord(1, nullptr);
         writer.GetCurrentRecord()->PutAlpha(0, "changed");
         writer.SaveRecord(transaction, nullptr);
         return Names{"bravo", "changed"};
       }},
      {"an append", [](const Kind&) { return true; },
       [](ZdFile& writer) {
         ZdTransaction* transaction = writer.BeginTransaction(true);
         AppendNames(writer, transaction, {"charlie"});
         return Names{"alpha", "bravo", "charlie"};
       }},
  };
  return holds;
}

// The deadline of a body that must never wait for itself: far past what the slowest run takes on a busy
// machine, so that a wait for ever fails the test instead of hanging it.
constexpr unsigned kNoWaitDeadline = 60;

void ExpectToldItIsHeldHere(const ZdRaised& refused, const std::string& path) {
  EXPECT_TRUE(refused.raised);
  EXPECT_NE(refused.message.find("another open of it in this program"), std::string::npos) << refused.message;
  EXPECT_NE(refused.message.find(std::filesystem::path(path).filename().string()), std::string::npos)
      << refused.message;
}

// A writer of a table made with the records "alpha" and "bravo", which it holds as its last commit (a type
// that cannot add to an old file writes them anew).
std::unique_ptr<ZdFile> OpenWriterOfAlphaAndBravo(const Kind& kind, const std::string& path) {
  std::unique_ptr<ZdFile> writer = Open(kind, path, kReadWrite | (kind.addsToOld ? 0 : ZDIO_OPEN_TRUNCATE));
  if (!kind.addsToOld) {
    ZdTransaction* transaction = writer->BeginTransaction(true);
    AppendNames(*writer, transaction, {"alpha", "bravo"});
    writer->EndTransaction(transaction);
  }
  return writer;
}

// A file object of this thread holds the table inside a transaction (one change made): another open of the
// table in the same thread is refused at once, naming the table, or (a type whose readers read beside a
// writer) reads the last commit; it never waits. The transaction then commits whole, and every later open
// reads it.
TEST_F(ZdTableLock, AnOpenBesideThisThreadsTransactionIsRefusedAtOnce) {
  for (const HeldBeside& held : HoldsBeside()) {
    for (const Kind& kind : KindsWhere(held.applies)) {
      SCOPED_TRACE(std::string(kind.name) + ", " + held.what);
      const std::string path = MakeTable(kind, dir_.path().string(),
                                         "self" + std::to_string(&held - HoldsBeside().data()), {"alpha", "bravo"});
      const pid_t child = Spawn([&] {
        alarm(kNoWaitDeadline);
        std::unique_ptr<ZdFile> writer = OpenWriterOfAlphaAndBravo(kind, path);
        const Names committed = held.hold(*writer);
        std::unique_ptr<ZdFile> second;
        const ZdRaised refused = RaisedBy([&] { second = Open(kind, path, ZDIO_OPEN_READ); });
        if (second)
          EXPECT_EQ(Sorted(ReadNames(*second)), (Names{"alpha", "bravo"}));
        else
          ExpectToldItIsHeldHere(refused, path);
        second.reset();
        writer->EndTransaction(writer->GetTransaction());
        writer->Close();
        EXPECT_EQ(Sorted(ReadNames(*Open(kind, path, ZDIO_OPEN_READ))), committed);
      });
      ExpectChildSucceeded(child);
    }
  }
}

// The same hold in one thread: another thread's open of the table waits as another process's does, and once
// the transaction commits it reads the commit (a type whose readers read beside a writer: the last commit or
// this one, or it is told that the table is being changed by another open of it in this program).
TEST_F(ZdTableLock, AnOpenInAnotherThreadWaitsForTheTransaction) {
  for (const HeldBeside& held : HoldsBeside()) {
    for (const Kind& kind : KindsWhere(held.applies)) {
      SCOPED_TRACE(std::string(kind.name) + ", " + held.what);
      const std::string path = MakeTable(kind, dir_.path().string(),
                                         "threads" + std::to_string(&held - HoldsBeside().data()), {"alpha", "bravo"});
      // A reader of the type reads beside a writer at work (clustered: it waits a while, then is told), or
      // a gzip writer writes a new file beside the one its readers read.
      const bool readsBeside = Open(kind, path, ZDIO_OPEN_READ)->GetReadsBesideWriter() || !kind.changesInPlace;
      const pid_t child = Spawn([&] {
        alarm(kNoWaitDeadline);
        std::unique_ptr<ZdFile> writer = OpenWriterOfAlphaAndBravo(kind, path);
        const Names committed = held.hold(*writer);
        std::atomic<bool> opened{false};
        Names read;
        ZdRaised refused;
        std::thread other([&] {
          refused = RaisedBy([&] { read = Sorted(ReadNames(*Open(kind, path, ZDIO_OPEN_READ))); });
          opened = true;
        });
        // Given time to reach its wait; a slow machine only makes the check below weaker, never wrong.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const bool openedBeforeCommit = opened;
        writer->EndTransaction(writer->GetTransaction());
        other.join();
        if (refused.raised) {
          // Only a reader beside a writer gives up (told after a while that the table is being changed), as
          // beside another process's writer.
          EXPECT_TRUE(readsBeside) << refused.message;
          EXPECT_NE(refused.message.find("another open of it in this program"), std::string::npos) << refused.message;
        } else {
          if (readsBeside)
            EXPECT_TRUE(read == committed || read == (Names{"alpha", "bravo"})) << read.size() << " records";
          else {
            EXPECT_FALSE(openedBeforeCommit);
            EXPECT_EQ(read, committed);
          }
        }
        writer->Close();
      });
      ExpectChildSucceeded(child);
    }
  }
}

// A file object of this thread holds the table's records under a read lock: rescrambling the table through
// another open of it in the same thread is refused at once, naming the table, and leaves it as it was; once
// the read lock goes, it is scrambled.
TEST_F(ZdTableLock, RescramblingBesideThisThreadsReadLockIsRefusedAtOnce) {
  const Kind& kind = *std::find_if(AllKinds().begin(), AllKinds().end(),
                                   [](const Kind& k) { return std::string(k.extension) == ".txd"; });
  const std::string path = MakeTable(kind, dir_.path().string(), "scrambled", {"alpha", "bravo"});
  const pid_t child = Spawn([&] {
    alarm(kNoWaitDeadline);
    std::unique_ptr<ZdFile> writer = Open(kind, path, kReadWrite);
    std::unique_ptr<ZdFile> reader = Open(kind, path, ZDIO_OPEN_READ);
    reader->Lock(ZdIOLock::READ);
    ExpectToldItIsHeldHere(RaisedBy([&] { writer->ZdEncrypt("secret"); }), path);
    EXPECT_EQ(ReadNames(*reader), (Names{"alpha", "bravo"}));
    reader->Unlock(ZdIOLock::READ);
    reader->Close();
    writer->ZdEncrypt("secret");
    writer->Close();
    std::unique_ptr<ZdFile> scrambled(kind.make());
    scrambled->Open(path.c_str(), ZDIO_OPEN_READ, "secret", nullptr, nullptr);
    EXPECT_EQ(ReadNames(*scrambled), (Names{"alpha", "bravo"}));
  });
  ExpectChildSucceeded(child);
}

}  // namespace
