// Changes that move the rest of a data file (an insert, a deletion, a CSV line that grows or shrinks),
// made by a writer killed at every one of its writes, syncs, renames and removals in turn: the reopened
// table holds the records as they were before the change or as they are after it, never a record twice,
// a record lost or a line torn; a reader refuses a table left half changed until a writer's open has put
// it right. A journal is applied only to the file its writer left, never to one another hand wrote since.
#include <gtest/gtest.h>

#include <sys/stat.h>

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

// ------------------------------------------------------------------------------ a file written anew

// A writer killed while a change that moves the rest of the data file was under way (its journal whole
// beside the file), then the data file written anew by another hand before any open: rewritten in place
// (the same inode, as a copy with cp or a script does) or written under another name and renamed over it.
// The journal was written for the bytes the killed writer left, not for these: the table opens with what the
// other hand wrote, value by value, for a writer and for a reader, and the journal is set aside (renamed,
// not deleted) and named in the file's repair report. The killed writer's own file, left alone, is still put
// back as it was before the change.

// What the other hand writes: tables that begin as the killed writer's did (the bytes in front of the
// change are the same), of the length the table had before the change, after it, or longer.
const Names kWrittenAnew[] = {
    {"alpha", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT"},
    {"alpha", "bravo", "charlie", "delta", "echo", "golf"},
    {"alpha", "new", "bravo", "charlie", "delta", "echo", "golf"},
    {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"},
};

ino_t InodeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_ino;
}

class ZdShiftJournalOtherHand : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  // A folder of its own under the test's folder.
  std::string Folder(const std::string& name) {
    const std::string folder = (dir_.path() / name).string();
    std::filesystem::create_directories(folder);
    return folder;
  }

  // The data file and journal a writer killed at its writes in turn left while a whole journal lay
  // beside a data file the change had begun to touch (a reader refuses such a table), as bytes: the first, a
  // middle and the last such kill.
  struct Left {
    int killAt;
    std::string data, journal;
  };
  std::vector<Left> KillsInsideTheChange(const Kind& kind, const Change& change, const std::string& name) {
    std::vector<Left> left;
    bool finished = false;
    for (int killAt = 1; !finished && killAt < 200; ++killAt) {
      // Each kill in a folder of its own, on a table of the name the journal is then put beside.
      const std::string path = MakeTable(kind, Folder(name + "/" + std::to_string(killAt)), "t", kBefore);
      const std::string before = testsupport::ReadFile(path);
      const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        ZdTransaction* transaction = file->BeginTransaction(true);
        change.make(*file);
        file->EndTransaction(transaction);
        file->Close();
      });
      if (run == testsupport::KilledRun::kNotTraceable) {
        notTraceable_ = true;
        return {};
      }
      EXPECT_NE(run, testsupport::KilledRun::kFailed);
      finished = run != testsupport::KilledRun::kKilled;
      const std::string journal = ZdShiftJournalName(path.c_str());
      if (!std::filesystem::exists(journal) || testsupport::ReadFile(path) == before) continue;
      if (RaisedBy([&] { Open(kind, path, ZDIO_OPEN_READ); }).raised)
        left.push_back({killAt, testsupport::ReadFile(path), testsupport::ReadFile(journal)});
    }
    EXPECT_TRUE(finished) << "the change makes fewer than 200 writes";
    if (left.size() > 3) left = {left.front(), left[left.size() / 2], left.back()};
    return left;
  }

  testsupport::TempDir dir_;
  bool notTraceable_ = false;
};

TEST_F(ZdShiftJournalOtherHand, ATableWrittenAnewAfterAKilledChangeKeepsWhatTheOtherHandWrote) {
  struct Hand {
    const char* name;
    bool inPlace;
  };
  const Hand hands[] = {{"rewritten in place", true}, {"written under another name and renamed over", false}};
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    for (const Change& change : kChanges) {
      if (!change.applies(kind)) continue;
      SCOPED_TRACE(std::string(kind.name) + ": " + change.name);
      const std::string name = std::string(kind.extension + 1) + "-" + std::to_string(&change - kChanges);
      const std::string folder = Folder(name);
      const std::vector<Left> left = KillsInsideTheChange(kind, change, name + "/kills");
      if (notTraceable_) GTEST_SKIP() << "this system does not let a test trace its child";
      ASSERT_FALSE(left.empty()) << "no kill left a change midway";

      // The other hand's tables, made through the library in a folder of their own.
      std::vector<std::string> anew;
      for (const Names& names : kWrittenAnew)
        anew.push_back(
            testsupport::ReadFile(MakeTable(kind, Folder(name + "/made"), "m" + std::to_string(anew.size()), names)));

      const std::string path = MakeTable(kind, folder, "t", kBefore);
      const std::string journal = ZdShiftJournalName(path.c_str());
      for (const Left& state : left) {
        SCOPED_TRACE("killed at write " + std::to_string(state.killAt));
        // Left alone, the killed writer's file is put back as it was before the change.
        testsupport::WriteFile(path, state.data);
        testsupport::WriteFile(journal, state.journal);
        {
          std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
          EXPECT_EQ(ReadNames(*file), kBefore);
          EXPECT_EQ(RepairReportOf(*file), "");
        }
        EXPECT_FALSE(std::filesystem::exists(journal));

        for (const Hand& hand : hands) {
          for (size_t i = 0; i < anew.size(); ++i) {
            SCOPED_TRACE(std::string(hand.name) + ", " + ::testing::PrintToString(kWrittenAnew[i]));
            for (const auto& entry : std::filesystem::directory_iterator(folder))
              if (entry.path().string().find(".zdj.aside") != std::string::npos) std::filesystem::remove(entry.path());
            testsupport::WriteFile(path, state.data);
            testsupport::WriteFile(journal, state.journal);
            const ino_t inode = InodeOf(path);
            if (hand.inPlace) {
              testsupport::WriteFile(path, anew[i]);
              ASSERT_EQ(InodeOf(path), inode);
            } else {
              testsupport::WriteFile(path + ".new", anew[i]);
              std::filesystem::rename(path + ".new", path);
            }

            // A reader opens first, or a writer: either sets the journal aside.
            const int32_t flags = i % 2 == 1 ? static_cast<int32_t>(ZDIO_OPEN_READ) : kReadWrite;
            const ZdRaised opened = RaisedBy([&] {
              std::unique_ptr<ZdFile> file = Open(kind, path, flags);
              EXPECT_EQ(ReadNames(*file), kWrittenAnew[i]);
              const std::string report = RepairReportOf(*file);
              EXPECT_NE(report.find("The journal \"" + journal + "\""), std::string::npos) << report;
              EXPECT_NE(report.find("set aside as \"" + journal + ".aside\""), std::string::npos) << report;
            });
            EXPECT_FALSE(opened.raised) << opened.message;
            EXPECT_EQ(testsupport::ReadFile(path), anew[i]) << "the open changed what the other hand wrote";
            EXPECT_FALSE(std::filesystem::exists(journal));
            EXPECT_EQ(testsupport::ReadFile(journal + ".aside"), state.journal) << "the journal is set aside whole";
            EXPECT_EQ(ReadNames(*Open(kind, path, flags == kReadWrite ? ZDIO_OPEN_READ : kReadWrite)), kWrittenAnew[i]);
          }
        }
      }
    }
  }
}

}  // namespace
