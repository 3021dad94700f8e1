// A writer killed inside a transaction (a real child, killed with SIGKILL at each of its writes in turn), whose
// table is then reopened: the stopped transaction is undone whatever the data file's times say (a data file
// dated ahead of the clock, as one unpacked from a machine whose clock ran ahead), and an undo that is itself
// killed part way is finished by the next open, the table moved to files of other identities or not. Every
// table opens as its last commit, every record walked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "ZdFileTypeSupport.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdStoppedTransaction.h"
#include "ZdTableKinds.h"

namespace {

using namespace tablekinds;
using namespace stoppedtransaction;
namespace fs = std::filesystem;

class ZdUndoOnEveryClock : public TableTest {};

// Dates path's last change seconds ahead of the clock (both times), as utimensat sets it.
void DateAhead(const std::string& path, int seconds) {
  timespec now{};
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
  now.tv_sec += seconds;
  const timespec times[2] = {now, now};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

bool HoldsATransaction(const std::string& path) {
  const std::string undo = ZdUndoJournalName(path.c_str());
  return fs::exists(undo) && ZdUndoJournalHoldsTransaction(static_cast<int64_t>(fs::file_size(undo)));
}

// Opens the table for writing and walks it: its last commit, the journals gone.
void ExpectLastCommit(const Kind& kind, const std::string& path) {
  const ZdRaised opened = RaisedBy([&] {
    std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
    EXPECT_EQ(ReadNames(*file), kCommitted);
  });
  EXPECT_FALSE(opened.raised) << opened.message;
  EXPECT_FALSE(fs::exists(ZdUndoJournalName(path.c_str())));
  EXPECT_FALSE(fs::exists(ZdShiftJournalName(path.c_str())));
}

// A data file dated two seconds ahead of the clock: every write of the transaction is dated before the time
// its last commit left, on every file system.
TEST_F(ZdUndoOnEveryClock, AStoppedTransactionInAFileDatedAheadOfTheClockIsUndone) {
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    SCOPED_TRACE(kind.name);
    const std::string ext = kind.extension + 1;
    const std::string made = MakeTable(kind, FreshFolder(Dir(), ext + "-made"), "t", kCommitted);
    EXPECT_EQ(ReadNames(*Open(kind, made, ZDIO_OPEN_READ)), kCommitted);
    int journals = 0;
    bool finished = false;
    for (int killAt = 1; !finished && killAt < 200; ++killAt) {
      SCOPED_TRACE("killed at write " + std::to_string(killAt));
      const std::string folder = FreshFolder(Dir(), ext + "-ahead");
      const std::string path = folder + "/" + fs::path(made).filename().string();
      fs::copy_file(made, path);
      fs::copy_file(ZdWithExtension(made.c_str(), ".zds"), ZdWithExtension(path.c_str(), ".zds"));
      DateAhead(path, 2);
      const testsupport::KilledRun run =
          testsupport::RunKilledAtWrite(killAt, [&] { Transaction(*Open(kind, path, kReadWrite)); });
      if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "this system does not let a test trace its child";
      ASSERT_NE(run, testsupport::KilledRun::kFailed);
      finished = run == testsupport::KilledRun::kFinished;
      if (!HoldsATransaction(path)) continue;
      ++journals;
      ExpectLastCommit(kind, path);
    }
    EXPECT_TRUE(finished) << "the transaction makes fewer than 200 writes";
    EXPECT_GT(journals, 0);
  }
}

// A writer killed in a transaction, then its table's first open for writing, which undoes the transaction,
// killed too at its first, second or third write; the next open finishes the undo, the table's folder moved
// whole (copied with cp -a and the original removed: every file of another identity) before that first open
// or after it, or not moved. (A move before the first open may be refused, naming the journal, as a copy.)
TEST_F(ZdUndoOnEveryClock, AnUndoKilledPartWayIsFinishedByTheNextOpenMovedOrNot) {
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    SCOPED_TRACE(kind.name);
    const std::string ext = kind.extension + 1;
    const std::string made = MakeTable(kind, FreshFolder(Dir(), ext + "-made"), "t", kCommitted);
    EXPECT_EQ(ReadNames(*Open(kind, made, ZDIO_OPEN_READ)), kCommitted);
    int undoes = 0;
    bool finished = false;
    // Every fifth of the writer's writes: each undo is run nine ways.
    for (int killAt = 1; !finished && killAt < 200; killAt += 5) {
      for (const int moved : {0, 1, 2}) {  // not, before the undo, after it
        for (int undoKilledAt = 1; undoKilledAt <= 3; ++undoKilledAt) {
          SCOPED_TRACE("writer killed at write " + std::to_string(killAt) + ", moved " + std::to_string(moved) +
                       ", its undo killed at write " + std::to_string(undoKilledAt));
          const std::string folder = FreshFolder(Dir(), ext + "-left");
          const auto [left, run] = KillInTransaction(kind, made, folder, killAt);
          if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "this system does not let a test trace its child";
          ASSERT_NE(run, testsupport::KilledRun::kFailed);
          finished = run == testsupport::KilledRun::kFinished;
          if (!HoldsATransaction(left)) break;
          std::string path = left;
          const std::string leftBytes = testsupport::ReadFile(left);
          const auto move = [&] {
            const std::string to = FreshFolder(Dir(), ext + "-moved");
            fs::remove(to);
            ASSERT_EQ(std::system(("cp -a '" + folder + "' '" + to + "' && rm -rf '" + folder + "'").c_str()), 0);
            path = to + "/" + fs::path(left).filename().string();
          };
          if (moved == 1) move();
          const testsupport::KilledRun undo = testsupport::RunKilledAtWrite(undoKilledAt, [&] {
            try {
              Open(kind, path, kReadWrite);
            } catch (const ZdException&) {
              // Refused: the next open says so below.
            }
          });
          ASSERT_NE(undo, testsupport::KilledRun::kFailed);
          if (moved == 2) move();
          // Killed before its first write to the data file, an undo left nothing to finish: a move after it
          // is a move before any undo. A table moved before its first open may be refused as a copy, and the
          // write killed then is not the undo's.
          const bool begun = moved == 0 || testsupport::ReadFile(path) != leftBytes;
          if (undo == testsupport::KilledRun::kKilled && begun) {
            ++undoes;
            ExpectLastCommit(kind, path);
            continue;
          }
          // The first open went through (the undo made fewer writes) or was refused, or the undo was killed
          // before it wrote the data file; the next open gives the last commit or is refused.
          const std::string bytes = testsupport::ReadFile(path);
          const ZdRaised opened = RaisedBy([&] {
            std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
            EXPECT_EQ(ReadNames(*file), kCommitted);
          });
          if (opened.raised) {
            EXPECT_NE(opened.message.find(ZdUndoJournalName(path.c_str())), std::string::npos) << opened.message;
            EXPECT_EQ(testsupport::ReadFile(path), bytes) << "the refused open changed the file";
          }
        }
      }
    }
    EXPECT_TRUE(finished) << "the transaction makes fewer than 200 writes";
    EXPECT_GT(undoes, 0);
  }
}

}  // namespace
