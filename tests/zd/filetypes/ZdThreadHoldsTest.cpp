// A file object may move from one thread to another: what it holds of its table goes with it. A second open
// of the table in the thread that uses the object now is refused at once (waiting for itself would never
// end), while another thread waits for the object's commit; a thread started after the one that took the
// holds ended is never taken for it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"

namespace {

using namespace tablekinds;

class ZdThreadHolds : public TableTest {};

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

}  // namespace
