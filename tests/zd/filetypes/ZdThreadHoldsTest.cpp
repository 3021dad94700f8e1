// A file object may move from one thread to another: what it holds of its table goes with it, whatever call the
// thread makes on it first. A second open of the table in the thread that uses the object now is refused at once
// (waiting for itself would never end), while another thread waits for the object's commit, as long as a thread
// that used the object is there to make it; a thread started after the one that took the holds ended is never
// taken for it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "ZdLibrary.h"
#include "ZdLock.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"

namespace {

using namespace tablekinds;

class ZdThreadHolds : public TableTest {
protected:
  void TearDown() override { ZdSetLockWaitLimit(0); }
};

const std::vector<Kind> kLockingKinds = KindsWhere([](const Kind& k) { return k.shifts; });

TEST_F(ZdThreadHolds, ATransactionBegunInAnEndedThreadIsTheNextUsersAndNeverWaitedForByIt) {
  for (const Kind& kind : kLockingKinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, dir_.path().string(), "t", {"old"});
    std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
    ZdTransaction* transaction = nullptr;
    std::thread([&] {
      transaction = file->BeginTransaction(true);
      AppendNames(*file, transaction, {"worker"});
    }).join();
    AppendNames(*file, transaction, {"main"});
    {
      // Waiting for the object this thread uses would never end.
      const testsupport::ScopedDeadline deadline(30);
      const ZdRaised opened = RaisedBy([&] { Open(kind, path, ZDIO_OPEN_READ); });
      EXPECT_NE(opened.message.find("would never end"), std::string::npos) << opened.message;
    }
    file->EndTransaction(transaction);
    file->Close();
    EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), (Names{"old", "worker", "main"}));
  }
}

TEST_F(ZdThreadHolds, AThreadStartedAfterTheHolderEndedWaitsForTheObjectsNewUser) {
  for (const Kind& kind : kLockingKinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, dir_.path().string(), "t", {});
    std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
    Names committed;
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      ZdTransaction* transaction = nullptr;
      std::thread([&] {
        transaction = file->BeginTransaction(true);
        AppendNames(*file, transaction, {"w" + std::to_string(round)});
      }).join();
      // This thread takes the object over; a thread started now (often given the ended thread's id) waits
      // for its commit.
      AppendNames(*file, transaction, {"m" + std::to_string(round)});
      committed.push_back("w" + std::to_string(round));
      committed.push_back("m" + std::to_string(round));
      const testsupport::ScopedDeadline deadline(30);
      ZdRaised opened;
      Names read;
      std::thread reader([&] {
        opened = RaisedBy([&] { read = ReadNames(*Open(kind, path, ZDIO_OPEN_READ)); });
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      file->EndTransaction(transaction);
      reader.join();
      EXPECT_FALSE(opened.raised) << opened.message;
      EXPECT_EQ(read, committed);
    }
    file->Close();
  }
}

// A thread handed an object that holds its table reads through it (a read of the records, whichever way the
// type reads them): the object's holds are that thread's to let go of, so its own open of the table is refused
// at once, while the thread that handed the object over waits for it.
TEST_F(ZdThreadHolds, AThreadThatReadThroughAHandedObjectIsRefusedItsOwnOpenAtOnce) {
  for (const Kind& kind : kLockingKinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, Dir(), "t", {"old"});
    std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
    ZdTransaction* transaction = file->BeginTransaction(true);
    AppendNames(*file, transaction, {"main"});
    const testsupport::ScopedDeadline deadline(30);
    Names read;
    ZdRaised opened;
    std::thread([&] {
      read = ReadNames(*file);
      opened = RaisedBy([&] { Open(kind, path, ZDIO_OPEN_READ); });
    }).join();
    EXPECT_EQ(read, (Names{"old", "main"}));
    EXPECT_NE(opened.message.find("this same thread used that open last"), std::string::npos) << opened.message;
    EXPECT_NE(opened.message.find(path), std::string::npos) << opened.message;
    file->EndTransaction(transaction);
    file->Close();
  }
}

// A thread handed an object that holds its table, and that opens the table before it uses the object, waits for
// the thread that used the object last: were that thread never to use it again, the wait would end after the
// longest a lock is waited for, naming the table and the holder.
TEST_F(ZdThreadHolds, AThreadThatOpensTheTableBeforeUsingAHandedObjectIsToldAfterTheLimit) {
  ZdSetLockWaitLimit(2);
  for (const Kind& kind : kLockingKinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, Dir(), "t", {"old"});
    std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
    ZdTransaction* transaction = file->BeginTransaction(true);
    AppendNames(*file, transaction, {"main"});
    const testsupport::ScopedDeadline deadline(30);
    ZdRaised opened;
    Names read;
    std::thread([&] {
      opened = RaisedBy([&] { Open(kind, path, ZDIO_OPEN_READ); });
      // The object, used now, is this thread's to commit.
      AppendNames(*file, transaction, {"worker"});
      file->EndTransaction(transaction);
      read = ReadNames(*Open(kind, path, ZDIO_OPEN_READ));
    }).join();
    EXPECT_NE(opened.message.find("Cannot lock \"" + path + "\""), std::string::npos) << opened.message;
    EXPECT_NE(opened.message.find("another open of it in this program"), std::string::npos) << opened.message;
    EXPECT_NE(opened.message.find("2 seconds"), std::string::npos) << opened.message;
    EXPECT_EQ(read, (Names{"old", "main", "worker"}));
    file->Close();
  }
}

// The thread that opened the object ends the transaction an ended thread began, without another call first: a
// thread that opens the table meanwhile waits for that commit and reads it.
TEST_F(ZdThreadHolds, AThreadThatOpensTheTableWhileTheOpenerIsAboutToCommitIsServedAfterTheCommit) {
  for (const Kind& kind : kLockingKinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, Dir(), "t", {"old"});
    std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
    ZdTransaction* transaction = nullptr;
    std::thread([&] {
      transaction = file->BeginTransaction(true);
      AppendNames(*file, transaction, {"worker"});
    }).join();
    const testsupport::ScopedDeadline deadline(30);
    ZdRaised opened;
    Names read;
    std::thread reader([&] { opened = RaisedBy([&] { read = ReadNames(*Open(kind, path, ZDIO_OPEN_READ)); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    file->EndTransaction(transaction);
    reader.join();
    EXPECT_FALSE(opened.raised) << opened.message;
    EXPECT_EQ(read, (Names{"old", "worker"}));
    file->Close();
  }
}

}  // namespace
