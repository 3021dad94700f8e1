// Changes that move the rest of a data file (an insert, a deletion, a CSV line that grows or shrinks),
// made by a writer killed at every one of its writes, syncs, renames and removals in turn: the reopened
// table holds the records as they were before the change or as they are after it, never a record twice,
// a record lost or a line torn; a reader refuses a table left half changed until a writer's open has put
// it right. A journal is applied only to the file its writer left, never to one another hand wrote since.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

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
    // A line longer than all the lines it moves: the file grows past its old end by more than it moves.
    {"a long record inserted before the last", [](const Kind&) { return true; },
     [](ZdFile& file) {
       std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
       PutName(*record, "longname");
       file.DataInsert(6, record.get());
     },
     {"alpha", "bravo", "charlie", "delta", "echo", "longname", "foxtrot"}},
    {"record 5 rewritten longer than the rest", [](const Kind& kind) { return std::string(kind.extension) == ".csv"; },
     [](ZdFile& file) {
       std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
       PutName(*record, "echo1234");
       file.DataModify(5, record.get());
     },
     {"alpha", "bravo", "charlie", "delta", "echo1234", "foxtrot"}},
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
  // Filled in place in the map: the reference returned is always the map's element.
  std::vector<Killed>& killed = made[key];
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
    if (notTraceable) {
      killed.clear();
      return killed;
    }
    EXPECT_NE(run, testsupport::KilledRun::kFailed);
    finished = run != testsupport::KilledRun::kKilled;
    const std::string journal = ZdShiftJournalName(path.c_str());
    const std::string data = testsupport::ReadFile(path);
    const std::string kept = std::filesystem::exists(journal) ? testsupport::ReadFile(journal) : std::string();
    killed.push_back({killAt, data, kept, data != before});
  }
  EXPECT_TRUE(finished) << "the change makes fewer than 200 writes";
  return killed;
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

// The kill sweeps of a change run one case for each kind and change, so that they run side by side.
class ZdShiftedChangeKillByChange : public ZdShiftedChangeKill, public ::testing::WithParamInterface<KindAndPart> {};

std::string KindAndChangeName(const ::testing::TestParamInfo<KindAndPart>& info) {
  return CaseName(AllKinds()[info.param.kind].name) + "_" + CaseName(kChanges[info.param.part].name);
}

TEST_P(ZdShiftedChangeKillByChange, EveryKillLeavesTheRecordsBeforeOrAfterTheChange) {
  const Kind& kind = AllKinds()[GetParam().kind];
  const Change& change = kChanges[GetParam().part];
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

// ------------------------------------------------------------------------------ a file written anew

// A writer killed while a change that moves the rest of the data file was under way (its journal whole
// beside the file), then the data file written by another hand before any open: rewritten in place,
// written under another name and renamed over it, a backup restored with `cp -p`, a record deleted by
// another program. The journal was written for the bytes the killed writer left, not for these, and no
// check of the table's own tells them from a torn change (a record lost and one doubled reads as whole
// records): every open, a writer's or a reader's, refuses the table naming the journal, and nothing is
// changed, neither the file nor the journal. The killed writer's own file, left alone, is still put back as
// it was before the change; a copy of the table's folder is restored as the table is.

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

// Whether bytes are one of the states a writer changing before into after leaves: a run of after's bytes,
// then before's (a file that grows grows only by the run), or after's bytes and then before's past after's
// end (a shorter file, cut or being given its old bytes back).
bool AStateTheWriterLeaves(const std::string& bytes, const std::string& before, const std::string& after) {
  for (size_t run = 0; run <= std::max(before.size(), after.size()); ++run) {
    if (run > after.size()) break;
    const std::string state = after.substr(0, run) + (run < before.size() ? before.substr(run) : std::string());
    if (state == bytes) return true;
  }
  for (size_t end = after.size(); end <= before.size(); ++end)
    if (after + before.substr(after.size(), end - after.size()) == bytes) return true;
  return false;
}

// What the other hand leaves: bytes of its own (a table of names made through the library) written in place
// or renamed over, or a change of the killed writer's bytes.
struct Hand {
  const char* name;
  Names names;  // the table it writes; empty: it changes the killed writer's bytes (change)
  bool inPlace;
  // path, and the bytes of the file's last record (a line of CSV ends at its LF)
  std::function<void(const std::string& path, size_t lastRecord)> change;
};

const Hand kHands[] = {
    {"rewritten in place", {"alpha", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT"}, true, nullptr},
    {"rewritten in place, one name changed", {"alpha", "bravo", "charlie", "delta", "echo", "golf"}, true, nullptr},
    {"written under another name and renamed over",
     {"alpha", "new", "bravo", "charlie", "delta", "echo", "golf"}, false, nullptr},
    {"a longer table renamed over",
     {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"}, false, nullptr},
    // The table as it was before its last record was appended, kept by `cp -p` and restored over it.
    {"a backup of one record fewer restored with cp -p", {"alpha", "bravo", "charlie", "delta", "echo"}, true,
     nullptr},
    // Another program deletes the last record of the file as the writer left it (the writer's bytes less
    // its last line).
    {"the last record deleted by another program", {}, true,
     [](const std::string& path, size_t lastRecord) {
       std::string bytes = testsupport::ReadFile(path);
       if (lastRecord == 0) {
         const size_t end = bytes.find_last_of('\n', bytes.size() >= 2 ? bytes.size() - 2 : 0);
         lastRecord = end == std::string::npos ? bytes.size() : bytes.size() - end - 1;
       }
       bytes.resize(bytes.size() - std::min(lastRecord, bytes.size()));
       testsupport::WriteFile(path, bytes);
     }},
    // One byte of the file as the writer left it damaged.
    {"one byte damaged", {}, true,
     [](const std::string& path, size_t) {
       std::string bytes = testsupport::ReadFile(path);
       bytes[bytes.size() - 3] ^= 0x20;
       testsupport::WriteFile(path, bytes);
     }},
};

TEST_P(ZdShiftedChangeKillByChange, AJournalIsAppliedOnlyToAStateItsWriterLeftAndRefusedOverAnyOther) {
  const Kind& kind = AllKinds()[GetParam().kind];
  const Change& change = kChanges[GetParam().part];
  SCOPED_TRACE(std::string(kind.name) + ": " + change.name);
  const std::string name = std::string(kind.extension + 1) + "-" + std::to_string(&change - kChanges);
  const std::string folder = Folder(name);
  const std::vector<Killed>& killed = KilledTables(kind, change, Folder(name + "-kills"), notTraceable_);
  const std::vector<Killed> left = InsideTheChange(killed);
  if (notTraceable_) GTEST_SKIP() << "this system does not let a test trace its child";
  ASSERT_FALSE(left.empty()) << "no kill left a change midway";

  // The other hand's tables, made through the library in a folder of their own.
  std::vector<std::string> anew;
  for (const Hand& hand : kHands)
    anew.push_back(hand.names.empty() ? std::string()
                                      : testsupport::ReadFile(MakeTable(kind, Folder(name + "/made"),
                                                                        "m" + std::to_string(anew.size()),
                                                                        hand.names)));

  const std::string path = MakeTable(kind, folder, "t", kBefore);
  const std::string journal = ZdShiftJournalName(path.c_str());
  // A fixed-length record's bytes: a table of one record less; a CSV line is found by its end.
  const size_t lastRecord =
      std::string(kind.extension) == ".csv"
          ? 0
          : testsupport::ReadFile(path).size() -
                testsupport::ReadFile(MakeTable(kind, Folder(name + "/made"), "five", {"a", "b", "c", "d", "e"}))
                    .size();
  for (const Killed& state : left) {
    SCOPED_TRACE("killed at write " + std::to_string(state.killAt));
    // Left alone, the killed writer's file is put back as it was before the change, as is a copy of its
    // folder.
    const std::string copyFolder = Folder(name + "-copy");
    const std::string copy = copyFolder + "/" + std::filesystem::path(path).filename().string();
    testsupport::WriteFile(path, state.data);
    testsupport::WriteFile(journal, state.journal);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.is_regular_file())
        std::filesystem::copy_file(entry.path(), copyFolder + "/" + entry.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
    for (const std::string& table : {path, copy}) {
      std::unique_ptr<ZdFile> file = Open(kind, table, kReadWrite);
      EXPECT_EQ(ReadNames(*file), kBefore);
      EXPECT_EQ(RepairReportOf(*file), "");
      EXPECT_FALSE(std::filesystem::exists(ZdShiftJournalName(table.c_str())));
    }

    for (size_t i = 0; i < std::size(kHands); ++i) {
      const Hand& hand = kHands[i];
      SCOPED_TRACE(hand.name);
      testsupport::WriteFile(path, state.data);
      testsupport::WriteFile(journal, state.journal);
      const ino_t inode = InodeOf(path);
      if (hand.change) {
        hand.change(path, lastRecord);
      } else if (hand.inPlace) {
        testsupport::WriteFile(path, anew[i]);
      } else {
        testsupport::WriteFile(path + ".new", anew[i]);
        std::filesystem::rename(path + ".new", path);
      }
      EXPECT_EQ(InodeOf(path) == inode, hand.inPlace);
      const std::string written = testsupport::ReadFile(path);
      // What the other hand left may be a state the writer itself can leave (the last record deleted
      // after the writer moved the rest for a deletion): that one is put back, as it must be.
      if (AStateTheWriterLeaves(written, killed.front().data, killed.back().data)) continue;

      for (const int32_t flags : {kReadWrite, static_cast<int32_t>(ZDIO_OPEN_READ)}) {
        const ZdRaised opened = RaisedBy([&] { Open(kind, path, flags); });
        EXPECT_NE(opened.message.find("may be half changed: the journal \"" + journal + "\""), std::string::npos)
            << opened.message;
        EXPECT_NE(opened.message.find("remove the journal to use the file as it stands"), std::string::npos)
            << opened.message;
        EXPECT_EQ(testsupport::ReadFile(path), written) << "the open changed what the other hand wrote";
        EXPECT_EQ(testsupport::ReadFile(journal), state.journal) << "the journal stays as it was";
      }
      // The user's way out: the journal removed, the table opens as the other hand left it.
      std::filesystem::remove(journal);
      if (!hand.names.empty()) {
        EXPECT_EQ(ReadNames(*Open(kind, path, kReadWrite)), hand.names);
      }
      EXPECT_EQ(testsupport::ReadFile(path), written);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKindAndChange, ZdShiftedChangeKillByChange,
                         ::testing::ValuesIn(KindsAndParts(std::size(kChanges),
                                                           [](const Kind& kind, size_t change) {
                                                             return kind.shifts && kChanges[change].applies(kind);
                                                           })),
                         KindAndChangeName);

// A journal that came with a data file renamed or copied under another name names that other file: it is set
// aside (renamed, not deleted) and named in the repair report, and the file opens as it stands.
TEST_F(ZdShiftedChangeKill, AJournalOfAnotherNameIsSetAsideAndNamedInTheRepairReport) {
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    SCOPED_TRACE(kind.name);
    const Change& change = kChanges[0];
    const std::string name = std::string(kind.extension + 1) + "-0";
    const std::vector<Killed>& killed = KilledTables(kind, change, Folder(name + "-kills"), notTraceable_);
    if (notTraceable_) GTEST_SKIP() << "this system does not let a test trace its child";
    const std::vector<Killed> left = InsideTheChange(killed);
    ASSERT_FALSE(left.empty());
    const std::string folder = Folder(name + "-renamed");
    const std::string path = MakeTable(kind, folder, "u", kBefore);
    const std::string journal = ZdShiftJournalName(path.c_str());
    testsupport::WriteFile(path, left.front().data);
    testsupport::WriteFile(journal, left.front().journal);  // written for t_<type>, not u_<type>
    for (const int32_t flags : {static_cast<int32_t>(ZDIO_OPEN_READ), kReadWrite}) {
      std::string report;
      const ZdRaised opened = RaisedBy([&] { report = RepairReportOf(*Open(kind, path, flags)); });
      EXPECT_FALSE(opened.raised) << opened.message;
      if (flags == ZDIO_OPEN_READ) {
        EXPECT_NE(report.find("The journal \"" + journal + "\""), std::string::npos) << report;
        EXPECT_NE(report.find("(it names another file)"), std::string::npos) << report;
        EXPECT_NE(report.find("set aside as \"" + journal + ".aside\""), std::string::npos) << report;
      }
    }
    EXPECT_EQ(testsupport::ReadFile(path), left.front().data);
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(testsupport::ReadFile(journal + ".aside"), left.front().journal);
  }
}

// ------------------------------------------------------------------------------ transactions undone whole

// A writer commits one transaction, then makes several changes in the next and is killed at every one of its
// writes in turn: the reopened table is its last commit (the first transaction's records, none of the
// second's), or, once the second commit is through, all of it, never some of the second transaction's
// changes; a reader opening the table the killed writer left reads the last commit, or is refused until a
// writer's open has undone the transaction; no journal stays.
struct ManyChanges {
  const char* name;
  std::function<bool(const Kind&)> applies;
  std::function<void(ZdFile&, ZdTransaction*)> make;
  Names after;
};

const Names kCommitted = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"};

const ManyChanges kManyChanges[] = {
    // Emptying a table is a change of the transaction like any other (fixed-width and compressed binary
    // tables can be emptied).
    {"every record emptied, three appended", [](const Kind& k) { return k.extension != std::string(".csv"); },
     [](ZdFile& file, ZdTransaction* transaction) {
       file.Empty();
       AppendNames(file, transaction, {"x", "y", "z"});
     },
     {"x", "y", "z"}},
    {"a record rewritten, every record emptied, three appended",
     [](const Kind& k) { return k.extension != std::string(".csv"); },
     [](ZdFile& file, ZdTransaction* transaction) {
       file.GotoRecord(2, nullptr);
       PutName(*file.GetCurrentRecord(), "BRAVO");
       file.SaveRecord(transaction, nullptr);
       file.Empty();
       AppendNames(file, transaction, {"x", "y", "z"});
     },
     {"x", "y", "z"}},
    {"three deletes", [](const Kind&) { return true; },
     [](ZdFile& file, ZdTransaction*) {
       std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
       for (const int32_t n : {2, 3, 4}) file.DataDelete(n, record.get());
     },
     {"alpha", "charlie", "echo", "golf"}},
    {"three inserts", [](const Kind&) { return true; },
     [](ZdFile& file, ZdTransaction*) {
       std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
       for (const int32_t n : {2, 4, 6}) {
         PutName(*record, "new" + std::to_string(n));
         file.DataInsert(n, record.get());
       }
     },
     {"alpha", "new2", "bravo", "new4", "charlie", "new6", "delta", "echo", "foxtrot", "golf"}},
    {"every record rewritten longer", [](const Kind& kind) { return std::string(kind.extension) == ".csv"; },
     [](ZdFile& file, ZdTransaction* transaction) {
       for (int32_t n = 1; n <= file.GetNumRecords(); ++n) {
         file.GotoRecord(n, nullptr);
         char text[16] = {};
         file.GetCurrentRecord()->GetAlpha(0, text, sizeof text, true);
         file.GetCurrentRecord()->PutAlpha(0, (std::string(text) + "!").c_str());
         file.SaveRecord(transaction, nullptr);
       }
     },
     {"alpha!", "bravo!", "charlie!", "delta!", "echo!", "foxtrot!", "golf!"}},
    {"a record rewritten, one appended and one deleted", [](const Kind&) { return true; },
     [](ZdFile& file, ZdTransaction* transaction) {
       file.GotoRecord(5, nullptr);
       PutName(*file.GetCurrentRecord(), "ECHO");
       file.SaveRecord(transaction, nullptr);
       AppendNames(file, transaction, {"hotel"});
       std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
       file.DataDelete(1, record.get());
     },
     {"bravo", "charlie", "delta", "ECHO", "foxtrot", "golf", "hotel"}},
};

// One case for each kind and change, so that the sweeps run side by side.
class ZdShiftedTransactionKill : public ZdShiftedChangeKill, public ::testing::WithParamInterface<KindAndPart> {};

TEST_P(ZdShiftedTransactionKill, AWriterKilledInsideATransactionLeavesItsLastCommit) {
  const Kind& kind = AllKinds()[GetParam().kind];
  const ManyChanges& change = kManyChanges[GetParam().part];
  SCOPED_TRACE(std::string(kind.name) + ": " + change.name);
  const std::string folder = Folder(std::string(kind.extension + 1) + "-many-" +
                                    std::to_string(&change - kManyChanges));
  Folder(std::string(kind.extension + 1) + "-many-" + std::to_string(&change - kManyChanges) + "-made");
  // The table before, made once and put back for every run.
  const std::string made = MakeTable(kind, folder + "-made", "t", kBefore);
  const std::string madeStructure = ZdWithExtension(made.c_str(), ".zds");
  const std::string path = folder + "/" + std::filesystem::path(made).filename().string();
  bool finished = false, sawCommitted = false;
  int killAt = 1;
  for (; !finished && killAt < 400; ++killAt) {
    SCOPED_TRACE("killed at write " + std::to_string(killAt));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(made, path);
    std::filesystem::copy_file(madeStructure, ZdWithExtension(path.c_str(), ".zds"));
    const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
      ZdTransaction* first = file->BeginTransaction(true);
      AppendNames(*file, first, {"golf"});
      file->EndTransaction(first);
      ZdTransaction* transaction = file->BeginTransaction(true);
      change.make(*file, transaction);
      file->EndTransaction(transaction);
      file->Close();
    });
    if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "this system does not let a test trace its child";
    ASSERT_NE(run, testsupport::KilledRun::kFailed);
    finished = run == testsupport::KilledRun::kFinished;
    // A reader first: the last commit, or a refusal that a writer's open puts right.
    const ZdRaised read = RaisedBy([&] {
      const Names names = ReadNames(*Open(kind, path, ZDIO_OPEN_READ));
      EXPECT_TRUE(names == kBefore || names == kCommitted || names == change.after)
          << ::testing::PrintToString(names);
    });
    if (read.raised) {
      EXPECT_NE(read.message.find("open it for writing once to"), std::string::npos) << read.message;
    }
    std::string report;
    Names found;
    {
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
      found = ReadNames(*file);
      report = RepairReportOf(*file);
    }
    EXPECT_TRUE(found == kBefore || found == kCommitted || found == change.after)
        << ::testing::PrintToString(found);
    if (finished) {
      EXPECT_EQ(found, change.after);
    }
    sawCommitted = sawCommitted || found == kCommitted;
    EXPECT_EQ(report, "");
    EXPECT_FALSE(std::filesystem::exists(ZdShiftJournalName(path.c_str())));
    EXPECT_FALSE(std::filesystem::exists(ZdUndoJournalName(path.c_str())));
    EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), found);
  }
  EXPECT_TRUE(finished) << "the transactions make fewer than 400 writes";
  std::printf("[ sweep    ] %s, %s: %d kill points\n", kind.name, change.name, killAt - 1);
  EXPECT_TRUE(sawCommitted);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKindAndChange, ZdShiftedTransactionKill,
    ::testing::ValuesIn(KindsAndParts(std::size(kManyChanges),
                                      [](const Kind& kind, size_t change) {
                                        return kind.shifts && kManyChanges[change].applies(kind);
                                      })),
    [](const ::testing::TestParamInfo<KindAndPart>& info) {
      return CaseName(AllKinds()[info.param.kind].name) + "_" + CaseName(kManyChanges[info.param.part].name);
    });

// A backup put back by hand with its own times (cp -p, tar, rsync -t) over the data file of a writer stopped
// inside a transaction is not the stopped writer's file: the journal beside it is never applied to it. The
// backup opens as it is (the journal changes nothing there) or is refused naming the journal; it never
// becomes the last commit.
TEST_F(ZdShiftedChangeKill, ABackupPutBackWithItsTimesOverAStoppedTransactionIsNeverUndoneIntoTheLastCommit) {
  Names backup;
  for (int i = 1; i <= 39; ++i) backup.push_back("rec" + std::to_string(i));
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    SCOPED_TRACE(kind.name);
    const std::string folder = Folder(std::string(kind.extension + 1) + "-backup");
    const std::string made = MakeTable(kind, Folder(std::string(kind.extension + 1) + "-backup-made"), "t", backup);
    const std::string saved = made + ".bak";
    std::filesystem::copy_file(made, saved);
    struct statx making{};
    if (statx(AT_FDCWD, saved.c_str(), 0, STATX_BTIME, &making) != 0 || !(making.stx_mask & STATX_BTIME))
      GTEST_SKIP() << "the file system keeps no time of a file's making";
    // The backup is an hour old.
    std::filesystem::last_write_time(saved, std::filesystem::last_write_time(saved) - std::chrono::hours(1));
    const std::string path = folder + "/" + std::filesystem::path(made).filename().string();
    int journals = 0;
    bool finished = false;
    for (int killAt = 1; !finished && killAt < 200; ++killAt) {
      SCOPED_TRACE("killed at write " + std::to_string(killAt));
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
      std::filesystem::copy_file(made, path);
      std::filesystem::copy_file(ZdWithExtension(made.c_str(), ".zds"), ZdWithExtension(path.c_str(), ".zds"));
      {
        // A commit after the backup: record 30 renamed.
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        ZdTransaction* transaction = file->BeginTransaction(true);
        file->GotoRecord(30, nullptr);
        PutName(*file->GetCurrentRecord(), "new30");
        file->SaveRecord(transaction, nullptr);
        file->EndTransaction(transaction);
      }
      const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        ZdTransaction* transaction = file->BeginTransaction(true);
        std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
        for (const int32_t n : {20, 25}) {
          PutName(*record, "ins" + std::to_string(n));
          file->DataInsert(n, record.get());
        }
        file->EndTransaction(transaction);
        file->Close();
      });
      if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "this system does not let a test trace its child";
      ASSERT_NE(run, testsupport::KilledRun::kFailed);
      finished = run == testsupport::KilledRun::kFinished;
      if (!std::filesystem::exists(ZdUndoJournalName(path.c_str()))) continue;
      ++journals;
      // The backup put back over the data file, in place and with its time, as cp -p does.
      testsupport::WriteFile(path, testsupport::ReadFile(saved));
      std::filesystem::last_write_time(path, std::filesystem::last_write_time(saved));
      const ZdRaised opened = RaisedBy([&] {
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        EXPECT_EQ(ReadNames(*file), backup);
      });
      if (opened.raised) {
        // Named: the transaction's journal, or the journal of the change it stopped in.
        const bool named = opened.message.find("\"" + ZdUndoJournalName(path.c_str()) + "\"") != std::string::npos ||
                           opened.message.find("\"" + ZdShiftJournalName(path.c_str()) + "\"") != std::string::npos;
        EXPECT_TRUE(named) << opened.message;
        EXPECT_NE(opened.message.find("remove the journal to use the file as it stands"), std::string::npos)
            << opened.message;
      }
    }
    EXPECT_TRUE(finished) << "the transaction makes fewer than 200 writes";
    EXPECT_GT(journals, 0);
  }
}

// The same for a backup taken while a writer that keeps its table open sat between two of its transactions:
// its journal, kept (empty) since its first transaction, was made before the backup's time, but the
// transaction that stopped began after it. Put back with its times, the backup is never undone into a mix of
// itself and a later commit: record 5 as the backup holds it beside record 1000 as a commit after it left it
// (far enough apart, and from the end, that no anchor of the journal tells the backup from that commit).
TEST_F(ZdShiftedChangeKill, ABackupTakenBetweenAKeptJournalsTransactionsIsNeverUndoneIntoAMix) {
  Names names;
  for (int i = 1; i <= 2000; ++i) names.push_back("rec" + std::to_string(i));
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, Folder(std::string(kind.extension + 1) + "-kept"), "t", names);
    const std::string saved = path + ".bak";
    struct statx making{};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &making) != 0 || !(making.stx_mask & STATX_BTIME))
      GTEST_SKIP() << "the file system keeps no time of a file's making";
    const auto rename = [](ZdFile& file, int32_t n, const std::string& name) {
      file.GotoRecord(n, nullptr);
      PutName(*file.GetCurrentRecord(), name);
      file.DataModify(n, file.GetCurrentRecord());
    };
    testsupport::RunInDyingChild([&] {
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
      ZdTransaction* first = file->BeginTransaction(true);
      rename(*file, 2, "f2");
      file->EndTransaction(first);
      // Another hand backs the table up, with its times (cp -p), while the writer waits between commits.
      std::filesystem::copy_file(path, saved);
      std::filesystem::last_write_time(saved, std::filesystem::last_write_time(path));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ZdTransaction* second = file->BeginTransaction(true);
      rename(*file, 5, "s5");
      rename(*file, 1000, "s1000");
      file->EndTransaction(second);
      // The third changes record 1000 again, reaches the file and stops before its commit (a file object
      // destroyed would end it).
      file->BeginTransaction(true);
      rename(*file, 1000, "t1000");
      file->Flush();
      // Stopped here: nothing of this process ends the transaction.
      _exit(0);
    });
    ASSERT_TRUE(std::filesystem::exists(ZdUndoJournalName(path.c_str())));
    testsupport::WriteFile(path, testsupport::ReadFile(saved));
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(saved));
    Names backup = names;
    backup[1] = "f2";
    const ZdRaised opened = RaisedBy([&] { EXPECT_EQ(ReadNames(*Open(kind, path, kReadWrite)), backup); });
    if (opened.raised) {
      EXPECT_NE(opened.message.find("\"" + ZdUndoJournalName(path.c_str()) + "\""), std::string::npos)
          << opened.message;
      EXPECT_NE(opened.message.find("remove the journal to use the file as it stands"), std::string::npos)
          << opened.message;
      // The remedy, followed, gives the backup whole.
      std::filesystem::remove(ZdUndoJournalName(path.c_str()));
      EXPECT_EQ(ReadNames(*Open(kind, path, kReadWrite)), backup);
    }
  }
}

}  // namespace
