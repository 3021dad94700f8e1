// Record access through the record file: navigation over the selection, the one transaction, lock
// counts, appending and saving with set upkeep and events, primary-key access and the index upkeep
// that this library can do without secondary indexes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdFile.h"
#include "ZdFileTestSupport.h"
#include "ZdLock.h"
#include "ZdRaised.h"
#include "ZdTransaction.h"

namespace {

using namespace zdfiletest;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Uses the shared fixture's helpers (Path, OpenFile, MakeFile) for files of two-field records.
class ZdFileAccessTest : public ZdFileFixture {};

using Events = std::vector<std::string>;

TEST_F(ZdFileAccessTest, NavigationWalksTheSelection) {
  TestBinFile file;
  OpenFile(file, 10);
  ZdSet& selection = file.GetSelectionSet();
  selection.ClearAllRecords();
  // Leaves only records 2, 5 and 9 of the ten selected; ranks inside the selection start at 1.
  for (int32_t n : {2, 5, 9}) selection.SelectRecord(n, true);
  // Called after the direct edits of the selection set and before the selection is counted.
  file.CheckSystemSet();
  EXPECT_EQ(file.GetRecordsInSelection(), 3);

  // Going to record 5 gives it rank 2 in the selection {2, 5, 9}. NextRecord moves on to 9 (rank
  // 3). At the end it answers 0 and leaves the current record on 9.
  file.GotoRecord(5, nullptr);
  EXPECT_EQ(file.GetSelectedRecordNumber(), 2);
  EXPECT_EQ(file.NextRecord(nullptr), 9);
  EXPECT_EQ(FieldName(*file.GetCurrentRecord(), 0), "rec9");
  EXPECT_EQ(file.GetSelectedRecordNumber(), 3);
  EXPECT_EQ(file.NextRecord(nullptr), 0);
  EXPECT_EQ(file.GetCurrentRecordNumber(), 9);

  file.GotoRecord(5, nullptr);
  // Backwards from 5 reaches 2 (rank 1); one step further answers 0.
  EXPECT_EQ(file.PreviousRecord(nullptr), 2);
  EXPECT_EQ(file.GetCurrentRecordNumber(), 2);
  EXPECT_EQ(file.GetSelectedRecordNumber(), 1);
  EXPECT_EQ(file.PreviousRecord(nullptr), 0);

  // Into another buffer: the own record keeps its values.
  std::unique_ptr<ZdFileRecord> buffer(file.GetNewRecord());
  // With a separate buffer, the record number is still returned and the buffer is filled with
  // record 2's values (field 1 is 20).
  EXPECT_EQ(file.GotoFirstRecord(buffer.get()), 2);
  EXPECT_EQ(buffer->GetLong(1), 20);

  // A current record outside the selection has no rank.
  file.CheckSystemSet();
  // Record 4 is not selected, so it has rank 0; NextRecord still moves forward to the next
  // selected record, 5.
  file.GotoRecord(4, nullptr);
  EXPECT_EQ(file.GetSelectedRecordNumber(), 0);
  EXPECT_EQ(file.NextRecord(nullptr), 5);

  file.GetSelectionSet().ClearAllRecords();
  // An empty selection makes GotoFirstRecord answer 0 and leaves the current record on 5.
  EXPECT_EQ(file.GotoFirstRecord(nullptr), 0);
  EXPECT_EQ(file.GetCurrentRecordNumber(), 5);

  file.AllRecords();
  EXPECT_EQ(file.GetRecordsInSelection(), 10);
  EXPECT_EQ(file.GotoFirstRecord(nullptr), 1);
}

// After the data file is replaced with five records, Refresh resizes both sets to 5 and selects
// every record again, including record 1, which had been deselected. The current record number
// stays 1, and listeners hear one Refresh.
TEST_F(ZdFileAccessTest, RefreshResizesTheSetsToTheDataFile) {
  TestBinFile file;
  RecordingListener listener;
  OpenFile(file, 3);
  file.AddActionListener(&listener);
  file.GetSelectionSet().SelectRecord(1, false);

  // Another writer grows the data file behind the file's back.
  testsupport::WriteFile(Path("foods.tbn"), RawRecords(5));
  file.Refresh();
  EXPECT_EQ(file.GetSelectionSet().GetNumRecords(), 5);
  EXPECT_EQ(file.GetRecordsInSelection(), 5);
  EXPECT_EQ(file.GetSystemSet().GetNumSelected(), 5);
  EXPECT_EQ(file.GetCurrentRecordNumber(), 1);
  EXPECT_EQ(listener.Events(), Events{"Refresh"});

  file.CheckSystemSet();
  EXPECT_EQ(listener.Events(), (Events{"Refresh", "CheckSystemSet"}));
  file.RemoveActionListener(&listener);
}

// Each misuse must fail with its exact message. After each case the loop ends any transaction on
// both files and drops shared locks, so the next case starts clean. It also checks that a refused
// call kept no write lock.
TEST_F(ZdFileAccessTest, TransactionAndLockMisuseIsRefused) {
  TestBinFile file;
  TestBinFile other;
  OpenFile(file, 2);
  // Opened for reading only; its read-only transactions serve as foreign transaction pointers.
  other.Open(MakeFile(1, kTwoFieldStructure, "other").c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);

  // The table is named, and what lets the change go ahead.
  const std::string underSharedLock = "File \"" + std::string(file.GetFileName()) +
                                      "\" is under a shared lock; no writes are allowed. Release the shared lock "
                                      "(Unlock) before changing it";
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {"two transactions",
       [&] {
         file.BeginTransaction(true);
         file.BeginTransaction(true);
       },
       "Transaction already in process.  Only one transaction allowed at a time."},
      {"write under a shared lock",
       [&] {
         file.Lock(ZdIOLock::READ);
         file.BeginTransaction(true);
       },
       underSharedLock},
      {"register under a shared lock",
       [&] {
         file.Lock(ZdIOLock::READ);
         // Joining another file's transaction under a shared lock is refused with the same message
         // as beginning a writing one.
         file.RegisterTransaction(other.BeginTransaction(false));
       },
       underSharedLock},
      {"end a foreign transaction",
       [&] {
         file.BeginTransaction(true);
         // The file has a transaction of its own, yet ending a different pointer still reports
         // that none is in process.
         file.EndTransaction(other.BeginTransaction(false));
       },
       "No transaction in process."},
      {"end without a transaction", [&] { file.EndTransaction(nullptr); }, "No transaction in process."},
      {"append with an unregistered transaction",
       [&] {
         file.BeginTransaction(true);
         // A transaction that was not begun or registered on this file is rejected even while the
         // file has its own.
         file.AppendRecord(other.BeginTransaction(false), nullptr, true);
       },
       "Invalid transaction pointer"},
      {"append without a transaction", [&] { file.AppendRecord(nullptr, nullptr, true); }, "Invalid transaction pointer"},
      {"save without a transaction", [&] { file.SaveRecord(nullptr, nullptr); }, "Invalid transaction pointer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf(c.call), c.message) << c.name;
    // Back to a file without transaction or lock.
    if (file.GetTransaction()) file.EndTransaction(file.GetTransaction());
    if (other.GetTransaction()) other.EndTransaction(other.GetTransaction());
    while (file.GetSharedLockCount() > 0) file.Unlock(ZdIOLock::READ);
    // A refused call must leave the write-lock count at 0.
    EXPECT_EQ(file.GetWriteLockCount(), 0) << c.name;
  }

  // Without the shared lock the writing transaction begins.
  file.Lock(ZdIOLock::READ);
  // Releasing the only shared lock answers true.
  EXPECT_TRUE(file.Unlock(ZdIOLock::READ));
  ZdTransaction* transaction = file.BeginTransaction(true);
  // A writing transaction records its file and holds exactly one write lock until it ends.
  EXPECT_EQ(transaction->GetFile(), &file);
  EXPECT_EQ(file.GetWriteLockCount(), 1);
  file.EndTransaction(transaction);
  EXPECT_EQ(file.GetWriteLockCount(), 0);
  // A transaction built with no creating file throws from its constructor.
  EXPECT_EQ(ErrorOf([] { ZdTransaction orphan(nullptr); }), "ZdTransaction must know who created it.");
}

// The events of a writing transaction come in this order: lock (announced as 512), Begun, then at
// the end Refresh, unlock and Ended. Listeners can rely on the refresh coming before the unlock is
// announced.
TEST_F(ZdFileAccessTest, TransactionsAndLocksAnnounceTheirEventsInOrder) {
  TestBinFile file;
  RecordingListener listener;
  OpenFile(file, 2);
  file.AddActionListener(&listener);

  ZdTransaction* transaction = file.BeginTransaction(true);
  EXPECT_TRUE(file.GetIsWritingTransaction());
  file.EndTransaction(transaction);
  EXPECT_EQ(listener.Events(), (Events{"Lock 512", "Begun", "Refresh", "Unlock 512", "Ended"}));

  // Two write locks: only the last unlock refreshes (before announcing the unlock) and answers true.
  listener.Clear();
  file.Lock(ZdIOLock::WRITE);
  file.Lock(ZdIOLock::WRITE);
  // Every unlock is announced, but only the one that brings the count to zero refreshes and
  // answers true.
  EXPECT_FALSE(file.Unlock(ZdIOLock::WRITE));
  EXPECT_TRUE(file.Unlock(ZdIOLock::WRITE));
  EXPECT_TRUE(file.Unlock(ZdIOLock::WRITE));  // nothing counted: nothing happens
  EXPECT_EQ(listener.Events(), (Events{"Lock 512", "Lock 512", "Unlock 512", "Refresh", "Unlock 512"}));

  // The last write unlock re-activates a deactivated list, without announcing it.
  listener.Clear();
  file.Lock(ZdIOLock::WRITE);
  // Passing true makes the deactivation itself announced (see the Deactivate event). The Refresh
  // and unlock that follow still reach the listener because that unlock reactivates the list, with
  // no Activate event.
  file.DeactivateListeners(true);
  file.Unlock(ZdIOLock::WRITE);
  EXPECT_EQ(listener.Events(), (Events{"Lock 512", "Deactivate", "Refresh", "Unlock 512"}));

  // A read-only transaction takes no lock.
  listener.Clear();
  // A read-only transaction produces only Begun and Ended: no lock, no refresh.
  file.EndTransaction(file.BeginTransaction(false));
  EXPECT_EQ(listener.Events(), (Events{"Begun", "Ended"}));
  file.RemoveActionListener(&listener);
}

// Joining another file's writing transaction takes no write lock on this file and does not make it
// a writing transaction, yet appends through it work. With two records, the append answers 3.
TEST_F(ZdFileAccessTest, RegisteredTransactionOfAnotherFileIsJoinedNotOwned) {
  TestBinFile file;
  TestBinFile owner;
  OpenFile(file, 2);
  owner.Open(MakeFile(1, kTwoFieldStructure, "owner").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr,
             nullptr);
  ZdTransaction* shared = owner.BeginTransaction(true);
  file.RegisterTransaction(shared);
  file.RegisterTransaction(shared);  // already joined: nothing happens
  EXPECT_FALSE(file.GetIsWritingTransaction());
  EXPECT_EQ(file.GetWriteLockCount(), 0);
  EXPECT_EQ(file.AppendRecord(shared, nullptr, true), 3);
  // Ending it here only detaches this file; the owner keeps the transaction.
  file.EndTransaction(shared);
  EXPECT_EQ(file.GetTransaction(), nullptr);
  // Still the owner's to end (and delete).
  EXPECT_EQ(owner.GetTransaction(), shared);
  owner.EndTransaction(shared);
  EXPECT_EQ(ErrorOf([&] { file.RegisterTransaction(nullptr); }), "Invalid transaction pointer");
}

// Listeners hear the append newest first (B before A). The new record 11 is added to both sets:
// the system set keeps all 11 selected, and the emptied selection gains just the new record.
TEST_F(ZdFileAccessTest, AppendGrowsBothSetsSelectsTheRecordAndAnnouncesIt) {
  TestBinFile file;
  std::vector<std::string> log;
  RecordingListener a("A", &log);
  RecordingListener b("B", &log);
  OpenFile(file, 10);
  file.GetSelectionSet().ClearAllRecords();
  file.AddActionListener(&a);
  file.AddActionListener(&b);

  ZdTransaction* transaction = file.BeginTransaction(true);
  // Drops the Lock and Begun events so only the append's own events are compared.
  log.clear();
  ZdFileRecord& record = *file.GetCurrentRecord();
  // These values are written because the append is given no record and uses the current one.
  record.PutAlpha(0, "new");
  record.PutLong(1, 110);
  EXPECT_EQ(file.AppendRecord(transaction, nullptr, true), 11);
  EXPECT_EQ(log, (Events{"B:Added 11", "A:Added 11"}));
  EXPECT_EQ(file.GetSelectionSet().GetNumRecords(), 11);
  EXPECT_EQ(file.GetSystemSet().GetNumRecords(), 11);
  EXPECT_EQ(file.GetSystemSet().GetNumSelected(), 11);
  EXPECT_EQ(file.GetRecordsInSelection(), 1);
  EXPECT_TRUE(file.GetSelectionSet().GetIsInSet(11));

  // Without set upkeep the sets stay as they were; when they then lag behind, the next upkeep resets them.
  log.clear();
  // Without set upkeep the append still answers 12, but the sets stay at 11 records.
  EXPECT_EQ(file.AppendRecord(transaction, nullptr, false), 12);
  EXPECT_EQ(file.GetSelectionSet().GetNumRecords(), 11);
  // With the sets two records behind, upkeep does not extend them. Listeners hear Refresh instead
  // of Added, the selection is rebuilt empty at 13 records, and the system set selects all 13.
  EXPECT_EQ(file.AppendRecord(transaction, nullptr, true), 13);
  EXPECT_EQ(log, (Events{"B:Refresh", "A:Refresh"}));
  EXPECT_EQ(file.GetSelectionSet().GetNumRecords(), 13);
  EXPECT_EQ(file.GetRecordsInSelection(), 0);
  EXPECT_EQ(file.GetSystemSet().GetNumSelected(), 13);
  file.EndTransaction(transaction);
  file.Flush();
  // Record 11 starts at byte 10 × 14 = 140 of the data file; Flush runs after the transaction has
  // ended.
  EXPECT_EQ(ReadFile(Path("foods.tbn")).substr(10 * 14, 14), RawRecord("new", 110));
  file.RemoveActionListener(&a);
  file.RemoveActionListener(&b);
}

TEST_F(ZdFileAccessTest, SaveRecordRewritesTheCurrentRecordAndAnnouncesOldAndNew) {
  TestBinFile file;
  RecordingListener listener;
  OpenFile(file, 3);
  file.AddActionListener(&listener);
  ZdTransaction* transaction = file.BeginTransaction(true);
  file.GotoRecord(2, nullptr);
  file.GetCurrentRecord()->PutAlpha(0, "changed");
  listener.Clear();
  // A null record means the current one is saved; it answers its number 2. The event carries the
  // old number and name and the new ones.
  EXPECT_EQ(file.SaveRecord(transaction, nullptr), 2);
  EXPECT_EQ(listener.Events(), Events{"Changed 2 rec2 -> 2 changed"});
  EXPECT_EQ(file.GetCurrentRecordNumber(), 2);
  file.EndTransaction(transaction);
  file.Flush();
  // Record 2 starts at byte 14; field 1 keeps its value 20.
  EXPECT_EQ(ReadFile(Path("foods.tbn")).substr(14, 14), RawRecord("changed", 20));
  file.RemoveActionListener(&listener);
}

TEST_F(ZdFileAccessTest, PrimaryKeyAccessNeedsAKeyAndIndexing) {
  TestBinFile file;
  OpenFile(file, 3);
  ZdFileRecord& key = *file.GetCurrentRecord();
  // Without a primary key both the key lookup and DataAdd are refused before any record is read.
  EXPECT_EQ(ErrorOf([&] { file.GetRecordNumberByKey(key); }), "No primary key defined for this file");
  EXPECT_EQ(ErrorOf([&] { file.DataAdd(nullptr); }), "No primary key defined for this file");

  std::string structure = kTwoFieldStructure;
  // Inserts the key declaration just before the first "Title" in the structure text.
  structure.insert(structure.find("Title"), "PrimaryKeyFields=1\r\n");
  TestBinFile keyed;
  keyed.Open(MakeFile(3, structure, "keyed").c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
  keyed.SetIndexingState(false);
  // With a key but indexing off, the search is refused; once indexing is on, the key of record 2
  // finds record 2.
  EXPECT_EQ(ErrorOf([&] { keyed.GetRecordNumberByKey(*keyed.GetCurrentRecord()); }),
            "Indexing must be enabled to perform a search.");
  keyed.SetIndexingState(true);
  keyed.GotoRecord(2, nullptr);
  EXPECT_EQ(keyed.GotoRecordByPrimaryKeys(*keyed.GetCurrentRecord(), nullptr), 2);
}

TEST_F(ZdFileAccessTest, IndexRequestsAreCheckedBeforeTheyAreRefused) {
  std::string structure = kTwoFieldStructure;
  // Gives the first field an index, and the added third field maps onto Count.
  structure.insert(structure.find("ByteOffset=0"), "Index=1\r\n");
  structure += "[Field3]\r\nFieldName=Alias\r\nMappedTo=Count\r\n\r\n";
  const std::string data = MakeFile(0, structure);
  TestBinFile file;
  file.Open(data.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
  // While foods.001 exists, adding an index on field 1 or on mapped field 2 reports "Index already
  // exists". Only after it is removed does the mapped-field rule speak, so the file check runs
  // first.
  WriteFile(Path("foods.001"), IndexFileBytes());
  // Starts non-empty; the one call given this buffer, the field-1 AddIndex, leaves it empty even
  // though it throws.
  char status[8] = "x";

  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {"unindexed field", [&] { file.GetIndex(1, false); },
       "Field \"Count\" of \"" + data + "\" has no index"},
      {"indexed field, built when missing", [&] { EXPECT_NE(file.GetIndex(0, false), nullptr); }, "<no exception>"},
      {"existing index", [&] { file.AddIndex(1, 0, 0, status, 510, nullptr); }, "Index already exists"},
      {"mapped field", [&] { file.AddIndex(2, 0, 0, nullptr, 510, nullptr); }, "Index already exists"},
      {"blob without blob file", [&] { file.GetNewIndex('B', 4, 0); },
       "Cannot create index on blob field without a blob file"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message) << c.name;
  EXPECT_STREQ(status, "");
  std::filesystem::remove(Path("foods.001"));
  EXPECT_EQ(ErrorOf([&] { file.AddIndex(2, 0, 0, nullptr, 510, nullptr); }),
            "Cannot create an index on a mapped field");
  // The index built for field 0 by the earlier GetIndex is still reported.
  EXPECT_TRUE(file.GetIndexExists(0));
}

TEST_F(ZdFileAccessTest, TransactionOnAnIndexedFileDeletesOnlyStrayIndexFilesAndReportsEveryFailure) {
  // Fields 0 and 1 are indexed (one with a '%' in its name) but hold times, which no index can key;
  // field 2 is not indexed.
  const std::string structure =
      "[FileInfo]\r\n\r\n"
      "[Field1]\r\nFieldName=Name\r\nType=T\r\nLength=8\r\nByteOffset=0\r\nIndex=1\r\n\r\n"
      "[Field2]\r\nFieldName=Count %s%n\r\nType=T\r\nLength=4\r\nByteOffset=8\r\nIndex=1\r\n\r\n"
      "[Field3]\r\nFieldName=Spare\r\nType=I\r\nLength=4\r\nByteOffset=8\r\n\r\n";
  // Index files are named after the data file with a number extension; foods.002 here holds text,
  // not index data.
  const std::string data = MakeFile(0, structure);
  WriteFile(Path("foods.002"), "a user's file named like an index");
  TestBinFile file;
  RecordingListener listener;
  file.Open(data.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);
  file.AddActionListener(&listener);

  // One sentence naming the table and each field with its failure, without the failures' own ends.
  const std::string failure = "Field type is 'T', an unknown type";
  // Both indexed fields fail and are reported in one message, in field order. The field name's
  // "%s%n" appears in it as literal text.
  EXPECT_EQ(ErrorOf([&] { file.BeginTransaction(true); }),
            "Could not build the indexes of \"" + data + "\": field \"Name\" (" + failure + "); field \"Count %s%n\" (" +
                failure + ")");
  // A file in that slot that is not index data is left alone.
  EXPECT_TRUE(std::filesystem::exists(Path("foods.002")));
  // The failed begin left no transaction and no lock behind.
  EXPECT_EQ(file.GetTransaction(), nullptr);
  EXPECT_EQ(file.GetWriteLockCount(), 0);
  // The failed begin locked, refreshed and unlocked, but no Begun was announced.
  EXPECT_EQ(listener.Events(), (Events{"Lock 512", "Refresh", "Unlock 512"}));

  // A stray index file of the unindexed field is the library's own: it goes.
  WriteFile(Path("foods.002"), IndexFileBytes());
  // Once the same slot holds index bytes for the unindexed field, beginning a transaction removes
  // it, while still raising for the two indexed fields.
  EXPECT_TRUE(RaisedBy([&] { file.BeginTransaction(false); }).raised);
  EXPECT_FALSE(std::filesystem::exists(Path("foods.002")));
  file.RemoveActionListener(&listener);
}

}  // namespace
