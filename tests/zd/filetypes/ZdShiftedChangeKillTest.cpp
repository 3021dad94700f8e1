// Changes that move the rest of a data file (an insert, a deletion, a CSV line that grows or shrinks),
// made by a writer killed at every one of its writes, syncs, renames and removals in turn: the reopened
// table holds the records as they were before the change or as they are after it, never a record twice,
// a record lost or a line torn; a reader refuses a table left half changed until a writer's open has put
// it right. A journal is applied only to the file its writer left, never to one another hand wrote since.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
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

// What a writer killed at one of its writes left: the data file and the journal (empty when none) as bytes,
// and whether the data file had changed.
struct Killed {
  int killAt;
  std::string data, journal;
  bool touched;
};

// The tables a writer making the change left when killed at each of its writes in turn, up to the one it
// finished at (the table named t in folder, of kBefore, made anew for each kill); made once for each kind and
// change and kept for the tests of this file. Empty, with notTraceable set, when the system lets no test
// trace its child.
const std::vector<Killed>& KilledTables(const Kind& kind, const Change& change, const std::string& folder,
                                        bool& notTraceable) {
  static std::map<std::string, std::vector<Killed>> made;
  const std::string key = std::string(kind.name) + ": " + change.name;
  if (made.count(key)) return made[key];
  std::vector<Killed> killed;
  bool finished = false;
  for (int killAt = 1; !finished && killAt < 200; ++killAt) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string path = MakeTable(kind, folder, "t", kBefore);
    const std::string before = testsupport::ReadFile(path);
    const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
      ZdTransaction* transaction = file->BeginTransaction(true);
      change.make(*file);
      file->EndTransaction(transaction);
      file->Close();
    });
    notTraceable = run == testsupport::KilledRun::kNotTraceable;
    if (notTraceable) return made[key];
    EXPECT_NE(run, testsupport::KilledRun::kFailed);
    finished = run != testsupport::KilledRun::kKilled;
    const std::string journal = ZdShiftJournalName(path.c_str());
    const std::string data = testsupport::ReadFile(path);
    const std::string kept = std::filesystem::exists(journal) ? testsupport::ReadFile(journal) : std::string();
    killed.push_back({killAt, data, kept, data != before});
  }
  EXPECT_TRUE(finished) << "the change makes fewer than 200 writes";
  return made[key] = killed;
}

class ZdShiftedChangeKill : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  // A folder of its own under the test's folder.
  std::string Folder(const std::string& name) {
    const std::string folder = (dir_.path() / name).string();
    std::filesystem::create_directories(folder);
    return folder;
  }
  // The table of the kind named t in folder (as the killed writers' tables are) holding the bytes the kill
  // left; returns its data file's path.
  std::string Put(const Kind& kind, const std::string& folder, const Killed& state) {
    const std::string path = folder + "/t_" + std::string(kind.extension + 1) + kind.extension;
    if (!std::filesystem::exists(path)) MakeTable(kind, folder, "t", kBefore);
    testsupport::WriteFile(path, state.data);
    const std::string journal = ZdShiftJournalName(path.c_str());
    if (state.journal.empty())
      std::filesystem::remove(journal);
    else
      testsupport::WriteFile(journal, state.journal);
    return path;
  }

  testsupport::TempDir dir_;
  bool notTraceable_ = false;
};

TEST_F(ZdShiftedChangeKill, EveryKillLeavesTheRecordsBeforeOrAfterTheChange) {
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    for (const Change& change : kChanges) {
      if (!change.applies(kind)) continue;
      SCOPED_TRACE(std::string(kind.name) + ": " + change.name);
      const std::string name = std::string(kind.extension + 1) + "-" + std::to_string(&change - kChanges);
      const std::vector<Killed>& killed = KilledTables(kind, change, Folder(name + "-kills"), notTraceable_);
      if (notTraceable_) GTEST_SKIP() << "this system does not let a test trace its child";
      const std::string folder = Folder(name);
      bool sawBefore = false, sawAfter = false, sawRefusal = false;
      for (const Killed& state : killed) {
        SCOPED_TRACE("killed at write " + std::to_string(state.killAt));
        const std::string path = Put(kind, folder, state);
        // A reader meets a change left midway and says so, without touching the file.
        if (!state.journal.empty()) {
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
      EXPECT_TRUE(sawBefore && sawAfter);
      EXPECT_TRUE(sawRefusal) << "no kill left a change midway";
    }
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

// The tables a killed writer left with a journal beside a data file the change had begun to touch (the journal
// is whole before the change touches the file): the first and the last of them.
std::vector<Killed> InsideTheChange(const std::vector<Killed>& killed) {
  std::vector<Killed> inside;
  for (const Killed& state : killed)
    if (!state.journal.empty() && state.touched) inside.push_back(state);
  if (inside.size() > 2) inside = {inside.front(), inside.back()};
  return inside;
}

TEST_F(ZdShiftedChangeKill, ATableWrittenAnewAfterAKilledChangeKeepsWhatTheOtherHandWrote) {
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
      const std::vector<Killed>& killed = KilledTables(kind, change, Folder(name + "-kills"), notTraceable_);
      const std::vector<Killed> left = InsideTheChange(killed);
      if (notTraceable_) GTEST_SKIP() << "this system does not let a test trace its child";
      ASSERT_FALSE(left.empty()) << "no kill left a change midway";

      // The other hand's tables, made through the library in a folder of their own.
      std::vector<std::string> anew;
      for (const Names& names : kWrittenAnew)
        anew.push_back(
            testsupport::ReadFile(MakeTable(kind, Folder(name + "/made"), "m" + std::to_string(anew.size()), names)));

      const std::string path = MakeTable(kind, folder, "t", kBefore);
      const std::string journal = ZdShiftJournalName(path.c_str());
      for (const Killed& state : left) {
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
