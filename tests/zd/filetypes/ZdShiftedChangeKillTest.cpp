// Changes that move the rest of a data file (an insert, a deletion, a CSV line that grows or shrinks),
// made by a writer killed at every one of its writes, syncs, renames and removals in turn: the reopened
// table holds the records as they were before the change or as they are after it, never a record twice,
// a record lost or a line torn; a reader refuses a table left half changed until a writer's open has put
// it right.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "ZdException.h"
#include "ZdFileTypeSupport.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"

namespace {

using namespace tablekinds;

const Names kBefore = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"};

struct Change {
  const char* name;
  std::function<bool(const Kind&)> applies;
  std::function<void(ZdFile&)> make;  // inside a writing transaction
  Names after;
};

const Change kChanges[] = {
    {"record 2 deleted", [](const Kind&) { return true; },
     [](ZdFile& file) {
       std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
       file.DataDelete(2, record.get());
     },
     {"alpha", "charlie", "delta", "echo", "foxtrot"}},
    {"a record inserted before record 2", [](const Kind&) { return true; },
     [](ZdFile& file) {
       std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
       PutName(*record, "new");
       file.DataInsert(2, record.get());
     },
     {"alpha", "new", "bravo", "charlie", "delta", "echo", "foxtrot"}},
    {"record 2 rewritten longer", [](const Kind& kind) { return std::string(kind.extension) == ".csv"; },
     [](ZdFile& file) {
       std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
       PutName(*record, "bravo123");
       file.DataModify(2, record.get());
     },
     {"alpha", "bravo123", "charlie", "delta", "echo", "foxtrot"}},
    {"record 2 rewritten shorter", [](const Kind& kind) { return std::string(kind.extension) == ".csv"; },
     [](ZdFile& file) {
       std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
       PutName(*record, "b");
       file.DataModify(2, record.get());
     },
     {"alpha", "b", "charlie", "delta", "echo", "foxtrot"}},
};

class ZdShiftedChangeKill : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }
  testsupport::TempDir dir_;
};

TEST_F(ZdShiftedChangeKill, EveryKillLeavesTheRecordsBeforeOrAfterTheChange) {
  int table = 0;
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    for (const Change& change : kChanges) {
      if (!change.applies(kind)) continue;
      SCOPED_TRACE(std::string(kind.name) + ": " + change.name);
      bool finished = false, sawBefore = false, sawAfter = false, sawRefusal = false;
      for (int killAt = 1; !finished && killAt < 200; ++killAt) {
        SCOPED_TRACE("killed at write " + std::to_string(killAt));
        const std::string path = MakeTable(kind, dir_.path().string(), "t" + std::to_string(table++), kBefore);
        const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
          std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
          ZdTransaction* transaction = file->BeginTransaction(true);
          change.make(*file);
          file->EndTransaction(transaction);
          file->Close();
        });
        if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "this system does not let a test trace its child";
        ASSERT_NE(run, testsupport::KilledRun::kFailed);
        finished = run == testsupport::KilledRun::kFinished;

        // A reader meets a change left midway and says so, without touching the file.
        if (std::filesystem::exists(ZdShiftJournalName(path.c_str()))) {
          const ZdRaised e = RaisedBy([&] { Open(kind, path, ZDIO_OPEN_READ); });
          if (e.message.find("was left half changed by a writer that stopped") != std::string::npos) sawRefusal = true;
        }
        // A writer's open puts it right; so the table is read as a writer left it.
        const Names found = ReadNames(*Open(kind, path, kReadWrite));
        EXPECT_TRUE(found == kBefore || found == change.after) << ::testing::PrintToString(found);
        sawBefore = sawBefore || found == kBefore;
        sawAfter = sawAfter || found == change.after;
        EXPECT_FALSE(std::filesystem::exists(ZdShiftJournalName(path.c_str())));
        EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), found);
      }
      EXPECT_TRUE(finished) << "the change makes fewer than 200 writes";
      EXPECT_TRUE(sawBefore && sawAfter);
      EXPECT_TRUE(sawRefusal) << "no kill left a change midway";
    }
  }
}

// A journal left beside a table that has since been deleted and made anew belongs to the old file: the
// new one is opened as it is, and the journal goes.
TEST_F(ZdShiftedChangeKill, AJournalOfAnEarlierFileOfTheNameIsNotApplied) {
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    SCOPED_TRACE(kind.name);
    const std::string folder = dir_.path().string();
    std::string path;
    for (int killAt = 1; killAt < 100; ++killAt) {
      path = MakeTable(kind, folder, "old" + std::to_string(killAt), kBefore);
      const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        ZdTransaction* transaction = file->BeginTransaction(true);
        kChanges[0].make(*file);
        file->EndTransaction(transaction);
      });
      if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "this system does not let a test trace its child";
      ASSERT_EQ(run, testsupport::KilledRun::kKilled) << "no kill left a whole journal";
      // A whole journal: a reader refuses the table.
      if (RaisedBy([&] { Open(kind, path, ZDIO_OPEN_READ); }).raised) break;
    }
    ASSERT_TRUE(std::filesystem::exists(ZdShiftJournalName(path.c_str())));
    const std::string journal = ZdShiftJournalName(path.c_str());
    const std::string kept = journal + ".kept";
    std::filesystem::rename(journal, kept);
    // The table is deleted and made anew under its name, holding other records.
    std::filesystem::remove(path);
    const std::string table = path.substr(0, path.size() - std::string(kind.extension).size());
    std::filesystem::remove(table + ".zds");
    const std::string fresh = MakeTable(kind, folder, "fresh", {"one", "two"});
    std::filesystem::rename(fresh, path);
    std::filesystem::rename(fresh.substr(0, fresh.size() - std::string(kind.extension).size()) + ".zds",
                            table + ".zds");
    std::filesystem::rename(kept, journal);

    EXPECT_EQ(ReadNames(*Open(kind, path, kReadWrite)), (Names{"one", "two"}));
    EXPECT_FALSE(std::filesystem::exists(journal));
  }
}

}  // namespace
