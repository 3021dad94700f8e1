// Where a file system keeps times to the second or to a clock tick (an ext4 with 128-byte inodes, ext2, FAT, a
// network share, a ramfs on a kernel without fine-grained file times), a commit of one size within one tick
// leaves the data file's times and size as they were, and a write can carry a time from before the clock was
// read ahead of it. The rules that tell a commit from the state before it hold all the same, on every file
// type that keeps a transaction's journal (CSV, fixed-width text, compressed binary): a writer killed inside a
// transaction leaves the last commit (or the next, once past its commit point), never a refusal whose remedy
// keeps half a transaction; a kept selection, its narrowing and a kept count are read again or refused after
// another file object's or process's commit; a reader's loaded indexes answer what it reads after such a commit,
// on every type that keeps them (the clustered type too). Each runs with the library's stamps made coarse
// through its seam and, where the machine lets the test mount them, on a ramfs and a loop-mounted ext4 with
// 128-byte inodes.
#include <gtest/gtest.h>

#include <zlib.h>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdCoarseFileSystems.h"
#include "ZdException.h"
#include "ZdFileTypeSupport.h"
#include "ZdIndexedTables.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdSearch.h"
#include "ZdTableKinds.h"
#include "ZdUndoJournalBytes.h"
#include "ZdTwoProcesses.h"

namespace {

using namespace tablekinds;
using coarsetimes::Clock;
using coarsetimes::Clocks;
using coarsetimes::CoarseTimes;

class ZdCoarseTimes : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  // A folder for one case under the clock's file system, made empty; "" (with the reason in skipped) when the
  // machine has none.
  std::string FolderFor(const Clock& clock, const std::string& name, std::vector<std::string>& skipped) {
    std::string base = dir_.path().string();
    if (clock.mounted) {
      const coarsetimes::MountedFolder& mounted = clock.mounted();
      if (!mounted.Ready()) {
        skipped.push_back(std::string(clock.name) + ": " + mounted.WhyNot());
        return "";
      }
      base = mounted.Folder();
    }
    const std::string folder = base + "/" + name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
  }
  void ReportSkipped(const std::vector<std::string>& skipped) {
    for (const std::string& why : skipped) std::printf("[ skipped  ] %s\n", why.c_str());
  }

  testsupport::TempDir dir_;
};

// The kinds whose transactions keep a journal beside the data file.
std::vector<Kind> JournalledKinds() { return KindsWhere([](const Kind& k) { return k.shifts; }); }

void Rename(ZdFile& file, ZdTransaction* transaction, int32_t n, const char* name) {
  file.GotoRecord(n, nullptr);
  PutName(*file.GetCurrentRecord(), name);
  file.SaveRecord(transaction, nullptr);
}

// A writer killed at each of its writes in turn, inside transactions of two file objects of one process: the
// first commits a change, the second rewrites the last record with one of the same size (the end bytes the
// first kept from its commit are another commit's now, with the file's size and, within a tick, times as they
// were), then the first changes, appends, inserts and deletes in two more transactions. The table reopened
// for writing is one of its commits, never refused; read again, it is the same. One case per clock, so that the
// sweeps run side by side.
class ZdCoarseTimesKill : public ZdCoarseTimes, public ::testing::WithParamInterface<size_t> {};

TEST_P(ZdCoarseTimesKill, AWriterKilledInsideATransactionLeavesACommitWhateverTheFileSystemsClock) {
  const Clock& clock = Clocks()[GetParam()];
  // More records than the bytes a journal anchors its end with (4096), so that the first object's end
  // bytes carry over its first commit.
  Names made;
  for (int i = 1; i <= 600; ++i) made.push_back("r" + std::to_string(i));
  std::vector<Names> commits{made};
  {
    Names s = made;
    s[1] = "a2";
    commits.push_back(s);
    s[599] = "b600";
    commits.push_back(s);
    s[0] = "c1";
    s.push_back("c9");
    commits.push_back(s);
    s.insert(s.begin() + 3, "d3");
    s.erase(s.begin() + 5);
    s[1] = "d2";
    commits.push_back(s);
  }
  std::vector<std::string> skipped;
  for (const Kind& kind : JournalledKinds()) {
    SCOPED_TRACE(std::string(clock.name) + ", " + kind.name);
    const std::string folder = FolderFor(clock, std::string("kill-") + (kind.extension + 1), skipped);
    if (folder.empty()) GTEST_SKIP() << skipped.back();
    const CoarseTimes coarse(clock.grain);
    std::filesystem::create_directories(folder + "/made");
    const std::string original = MakeTable(kind, folder + "/made", "t", made);
    const std::string path = folder + "/t/" + std::filesystem::path(original).filename().string();
    int killed = 0, refused = 0;
    std::set<size_t> found;
    bool finished = false;
    for (int killAt = 1; !finished && killAt < 300; ++killAt) {
      SCOPED_TRACE("killed at write " + std::to_string(killAt));
      std::filesystem::remove_all(folder + "/t");
      std::filesystem::create_directories(folder + "/t");
      std::filesystem::copy_file(original, path);
      std::filesystem::copy_file(ZdWithExtension(original.c_str(), ".zds"), ZdWithExtension(path.c_str(), ".zds"));
      const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
        std::unique_ptr<ZdFile> first = Open(kind, path, kReadWrite);
        std::unique_ptr<ZdFile> second = Open(kind, path, kReadWrite);
        ZdTransaction* t = first->BeginTransaction(true);
        Rename(*first, t, 2, "a2");
        first->EndTransaction(t);
        t = second->BeginTransaction(true);
        Rename(*second, t, 600, "b600");
        second->EndTransaction(t);
        t = first->BeginTransaction(true);
        Rename(*first, t, 1, "c1");
        AppendNames(*first, t, {"c9"});
        first->EndTransaction(t);
        t = first->BeginTransaction(true);
        std::unique_ptr<ZdFileRecord> record(first->GetNewRecord());
        PutName(*record, "d3");
        first->DataInsert(4, record.get());
        first->DataDelete(6, record.get());
        Rename(*first, t, 2, "d2");
        first->EndTransaction(t);
        first->Close();
        second->Close();
      });
      if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "this system does not let a test trace its child";
      ASSERT_NE(run, testsupport::KilledRun::kFailed);
      finished = run == testsupport::KilledRun::kFinished;
      if (!finished) ++killed;
      Names reopened;
      try {
        reopened = ReadNames(*Open(kind, path, kReadWrite));
      } catch (const ZdException& e) {
        ++refused;
        ADD_FAILURE() << "refused: " << e.GetErrorMessage();
        continue;
      }
      const auto at = std::find(commits.begin(), commits.end(), reopened);
      EXPECT_NE(at, commits.end()) << "not a commit: " << ::testing::PrintToString(reopened);
      if (at != commits.end()) found.insert(static_cast<size_t>(at - commits.begin()));
      if (finished) {
        EXPECT_EQ(reopened, commits.back());
      }
      EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), reopened);
      EXPECT_FALSE(ZdJournalHoldsChange(ZdUndoJournalName(path.c_str()), path.c_str()));
    }
    EXPECT_TRUE(finished) << "the writer makes fewer than 300 writes";
    EXPECT_EQ(found.size(), commits.size()) << "every commit is left by some kill";
    std::printf("[ sweep    ] %s, %s: %d kills, %d refused\n", clock.name, kind.name, killed, refused);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryClock, ZdCoarseTimesKill, ::testing::Range<size_t>(0, Clocks().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return CaseName(Clocks()[info.param].name);
                         });

// What a reader keeps of a table (a selection it searched, the same narrowed by a second search, the records
// it counted) across a commit of another file object of this program or of another process that leaves the
// data file's size, and within a tick its times, as they were. Walked or narrowed under a read lock, a kept
// selection answers only records that fit its search in the records read now, or is refused (search it
// again); read under a lock, the table is the commit's, every record of it.
TEST_F(ZdCoarseTimes, WhatAReaderKeepsIsReadAgainOrRefusedAfterACommitOfOneSizeWithinATick) {
  struct Change {
    const char* name;
    bool csvOnly;
    Names before;
    Names after;
    void (*make)(ZdFile& file, ZdTransaction* transaction);
  };
  const Change changes[] = {
      // "apple" becomes "delta" and "bravo" becomes "apple": the records that fit move.
      {"two records renamed", false, {"apple", "bravo", "cherry", "echo", "fig", "grape"},
       {"delta", "apple", "cherry", "echo", "fig", "grape"},
       [](ZdFile& file, ZdTransaction* t) {
         Rename(file, t, 1, "delta");
         Rename(file, t, 2, "apple");
       }},
      // "cherryxy" becomes the two lines "apple" and "c": the same bytes, one record more.
      {"a line split in two of the same bytes", true, {"apple", "bravo", "cherryxy", "echo", "fig", "grape"},
       {"apple", "bravo", "apple", "c", "echo", "fig", "grape"},
       [](ZdFile& file, ZdTransaction* t) {
         Rename(file, t, 3, "apple");
         std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
         PutName(*record, "c");
         file.DataInsert(4, record.get());
       }},
  };
  std::vector<std::string> skipped;
  int readAgain = 0;
  for (const Clock& clock : Clocks()) {
    const CoarseTimes coarse(clock.grain);
    for (const Kind& kind : JournalledKinds()) {
      for (const Change& change : changes) {
        if (change.csvOnly && std::strcmp(kind.extension, ".csv") != 0) continue;
        for (const bool otherProcess : {false, true}) {
          SCOPED_TRACE(std::string(clock.name) + ", " + kind.name + ", " + change.name +
                       (otherProcess ? ", committed by another process" : ", committed by another file object"));
          const std::string name = std::string("kept-") + (kind.extension + 1) + "-" +
                                   std::to_string(&change - changes) + (otherProcess ? "p" : "o");
          const std::string folder = FolderFor(clock, name, skipped);
          if (folder.empty()) goto nextClock;
          const std::string path = MakeTable(kind, folder, "t", change.before);
          std::unique_ptr<ZdFile> counted = Open(kind, path, ZDIO_OPEN_READ);
          std::unique_ptr<ZdFile> walked = Open(kind, path, ZDIO_OPEN_READ);
          std::unique_ptr<ZdFile> narrowed = Open(kind, path, ZDIO_OPEN_READ);
          for (ZdFile* reader : {walked.get(), narrowed.get()}) {
            reader->Lock(ZdIOLock::READ);
            ZdSearchFile(reader, "{Name} = apple", 0, nullptr);
            reader->Unlock(ZdIOLock::READ);
            ASSERT_EQ(reader->GetRecordsInSelection(), 1);
          }
          counted->Lock(ZdIOLock::READ);
          ASSERT_EQ(ReadNames(*counted), change.before);
          counted->Unlock(ZdIOLock::READ);
          const std::function<void()> commit = [&] {
            std::unique_ptr<ZdFile> writer = Open(kind, path, kReadWrite);
            ZdTransaction* t = writer->BeginTransaction(true);
            change.make(*writer, t);
            writer->EndTransaction(t);
            writer->Close();
          };
          if (otherProcess)
            twoprocesses::ExpectChildSucceeded(twoprocesses::Spawn(commit));
          else
            commit();
          // The records counted before, read under a lock: the commit's.
          counted->Lock(ZdIOLock::READ);
          EXPECT_EQ(ReadNames(*counted), change.after);
          counted->Unlock(ZdIOLock::READ);
          // The kept selection walked, and narrowed then walked, under a read lock.
          for (ZdFile* reader : {walked.get(), narrowed.get()}) {
            SCOPED_TRACE(reader == walked.get() ? "walked" : "narrowed");
            Names names;
            std::string message;
            reader->Lock(ZdIOLock::READ);
            try {
              if (reader == narrowed.get()) ZdSearchFile(reader, "{Name} >= a", 1, nullptr);
              for (int32_t n = reader->GotoFirstRecord(nullptr); n != 0; n = reader->NextRecord(nullptr)) {
                char text[16] = {};
                reader->GetCurrentRecord()->GetAlpha(0, text, sizeof text, true);
                names.emplace_back(text);
              }
            } catch (const ZdException& e) {
              message = e.GetErrorMessage();
            }
            reader->Unlock(ZdIOLock::READ);
            if (message.empty()) {
              ++readAgain;
              for (const std::string& found : names) EXPECT_EQ(found, "apple") << "a record that does not fit";
            } else {
              EXPECT_NE(message.find("search it again"), std::string::npos) << message;
            }
          }
        }
      }
    }
  nextClock:;
  }
  std::printf("[ kept     ] %d kept selections read again, the others refused\n", readAgain);
  ReportSkipped(skipped);
}

// A reader keeps a table open with its indexes loaded (a search through them read them) while a writer, another
// file object of this program or another process, commits changes that keep every size: two records swap their
// scores. Searched again after each commit (under a read lock where the type's writers lock), every index
// answers what a scan of the records reads, on every type that keeps secondary indexes, whatever the file
// system's clock: a loaded index of an earlier commit is never taken for one of the records read now.
// A table of scores whose fields are both indexed: Name A(8), the key, and Score I(6).
constexpr char kScoresStructure[] =
    "[FileInfo]\r\nTitle=Scores\r\nNumberOfFields=2\r\nRecordLength=14\r\nPrimaryKeyFields=1\r\n\r\n"
    "[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\nByteOffset=0\r\nIndex=1\r\n\r\n"
    "[Field2]\r\nFieldName=Score\r\nType=I\r\nLength=6\r\nByteOffset=8\r\nIndex=1\r\n\r\n";
std::string ScoresLines() {
  std::string lines;
  for (int i = 0; i < 12; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "r%03d    %6d\r\n", i, 100 + i % 4 * 10);
    lines += line;
  }
  return lines;
}
// A commit that keeps every size: records 1 + round and 2 + round (whose scores differ) swap them.
void SwapScores(ZdFile& writer, int round) {
  ZdTransaction* t = writer.BeginTransaction(true);
  std::unique_ptr<ZdFileRecord> a(writer.GetNewRecord()), b(writer.GetNewRecord());
  writer.GotoRecord(1 + round, a.get());
  writer.GotoRecord(2 + round, b.get());
  const int32_t score = a->GetLong(1);
  a->PutLong(1, b->GetLong(1));
  b->PutLong(1, score);
  writer.GotoRecord(1 + round, nullptr);
  writer.SaveRecord(t, a.get());
  writer.GotoRecord(2 + round, nullptr);
  writer.SaveRecord(t, b.get());
  writer.EndTransaction(t);
}

TEST_F(ZdCoarseTimes, AReadersLoadedIndexesAnswerWhatItReadsAfterACommitWithinATick) {
  const std::string lines = ScoresLines();
  constexpr int kRounds = 2;
  std::vector<std::string> skipped;
  for (const Clock& clock : Clocks()) {
    const CoarseTimes coarse(clock.grain);
    for (const indexedtables::Kind& kind : indexedtables::Kinds()) {
      for (const bool otherProcess : {false, true}) {
        SCOPED_TRACE(std::string(clock.name) + ", " + kind.name +
                     (otherProcess ? ", committed by another process" : ", committed by another file object"));
        const std::string folder =
            FolderFor(clock, std::string("indexed-") + (kind.extension + 1) + (otherProcess ? "p" : "o"), skipped);
        if (folder.empty()) goto nextClock;
        const std::string path = indexedtables::MakeTableFrom(kind, folder, "scores", kScoresStructure, lines);
        std::unique_ptr<ZdFile> reader = indexedtables::OpenTable(kind, path, ZDIO_OPEN_READ);
        const auto search = [&] {
          if (kind.locks) reader->Lock(ZdIOLock::READ);
          indexedtables::ExpectSearchesEqualScan(*reader, {0, 1});
          if (kind.locks) reader->Unlock(ZdIOLock::READ);
        };
        search();
        twoprocesses::Baton go, done;
        pid_t child = -1;
        std::unique_ptr<ZdFile> writer;
        if (otherProcess) {
          child = twoprocesses::Spawn([&] {
            std::unique_ptr<ZdFile> file = indexedtables::OpenTable(kind, path, kReadWrite);
            for (int round = 0; round < kRounds && go.Wait(); ++round) {
              SwapScores(*file, round);
              done.Pass();
            }
            file->Close();
          });
        } else {
          writer = indexedtables::OpenTable(kind, path, kReadWrite);
        }
        for (int round = 0; round < kRounds; ++round) {
          SCOPED_TRACE("round " + std::to_string(round));
          if (otherProcess) {
            go.Pass();
            ASSERT_TRUE(done.Wait());
          } else {
            SwapScores(*writer, round);
          }
          search();
        }
        if (otherProcess) twoprocesses::ExpectChildSucceeded(child);
      }
    }
  nextClock:;
  }
  ReportSkipped(skipped);
}

// A writer's commits within one tick of the file system's clock leave the data file's size and times as its
// lock found them, and move the table's commit mark after the changes settled: the indexes it keeps loaded
// describe the table as each commit left it all the same, so when they are released (indexing turned off) their
// files are written, sealed with that state, and read as current; so are they when the writer closes after
// another commit. On every type whose transactions keep a journal.
TEST_F(ZdCoarseTimes, AWritersIndexFilesAreWrittenWhenReleasedAfterCommitsWithinATick) {
  std::vector<std::string> skipped;
  for (const Clock& clock : Clocks()) {
    const CoarseTimes coarse(clock.grain);
    for (const indexedtables::Kind& kind : indexedtables::Kinds()) {
      if (!kind.locks) continue;  // the clustered type keeps its indexes in its own file
      SCOPED_TRACE(std::string(clock.name) + ", " + kind.name);
      const std::string folder = FolderFor(clock, std::string("released-") + (kind.extension + 1), skipped);
      if (folder.empty()) goto nextClock;
      const std::string path = indexedtables::MakeTableFrom(kind, folder, "scores", kScoresStructure, ScoresLines());
      std::unique_ptr<ZdFile> writer = indexedtables::OpenTable(kind, path, kReadWrite);
      for (int round = 0; round < 3; ++round) SwapScores(*writer, round);
      writer->SetIndexingState(false);
      for (const int16_t field : {0, 1})
        EXPECT_EQ(indexedtables::IndexFileVerdict(path, field), ZdIndexFileVerdict::kCurrent) << "field " << field;
      writer->SetIndexingState(true);
      SwapScores(*writer, 3);
      writer->Close();
      for (const int16_t field : {0, 1})
        EXPECT_EQ(indexedtables::IndexFileVerdict(path, field), ZdIndexFileVerdict::kCurrent)
            << "field " << field << ", closed";
    }
  nextClock:;
  }
  ReportSkipped(skipped);
}

// An undo journal the version before wrote ("ZdUndo03": the head keeps the time its transaction began, from
// the system's coarse clock) for a writer stopped inside its transaction: the table opens as its last commit,
// also where the file system dates the transaction's writes a tick before that time.
TEST_F(ZdCoarseTimes, AStoppedTransactionsJournalOfTheVersionBeforeIsUndoneWhateverTheFileSystemsClock) {
  const Names made = {"r1", "r2", "r3", "r4", "r5", "r6"};
  std::vector<std::string> skipped;
  for (const Clock& clock : Clocks()) {
    for (const Kind& kind : JournalledKinds()) {
      SCOPED_TRACE(std::string(clock.name) + ", " + kind.name);
      const std::string folder = FolderFor(clock, std::string("before-") + (kind.extension + 1), skipped);
      if (folder.empty()) break;
      const CoarseTimes coarse(clock.grain);
      const std::string path = MakeTable(kind, folder, "t", made);
      timespec began {};
      clock_gettime(CLOCK_REALTIME_COARSE, &began);
      testsupport::RunInDyingChild([&] {
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        ZdTransaction* t = file->BeginTransaction(true);
        Rename(*file, t, 2, "x2");
        AppendNames(*file, t, {"x7"});
        file->Flush();
        // Stopped here: nothing of this process ends the transaction.
        _exit(0);
      });
      const std::string undo = ZdUndoJournalName(path.c_str());
      std::string journal = undojournal::WithoutWriteEntries(testsupport::ReadFile(undo));
      ASSERT_GE(journal.size(), 88u);
      ASSERT_EQ(journal.substr(0, 7), "ZdUndo0");
      journal.replace(0, 8, "ZdUndo03");
      const int64_t time = static_cast<int64_t>(began.tv_sec) * 1000000000 + began.tv_nsec;
      for (int i = 0; i < 8; ++i) journal[76 + i] = static_cast<char>(static_cast<uint64_t>(time) >> (8 * i));
      const uint32_t sum = static_cast<uint32_t>(
          crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(journal.data()), 84));
      for (int i = 0; i < 4; ++i) journal[84 + i] = static_cast<char>(sum >> (8 * i));
      testsupport::WriteFile(undo, journal);
      try {
        EXPECT_EQ(ReadNames(*Open(kind, path, kReadWrite)), made);
      } catch (const ZdException& e) {
        ADD_FAILURE() << "refused: " << e.GetErrorMessage();
      }
      EXPECT_FALSE(ZdJournalHoldsChange(undo, path.c_str()));
    }
  }
  ReportSkipped(skipped);
}

// An index file is taken only for the commit it was written for. A writer opens an indexed table, searches it
// (its indexes loaded, their files written), rewrites a record with DataModify outside a transaction (a
// commit of its own, keeping every size: within the clock's tick the data file's size and times stay as they
// were) and closes; the storage slot keeps no index, so the loaded ones describe the commit before. A later
// session searches the new values and finds the record, as a scan does. Also with two processes taking turns,
// each opening, searching, rewriting a record and closing. On every type that keeps its indexes in index
// files, on the folder's own clock and on every coarse one.
// The table is made at the start of a second, so that on a clock of whole seconds everything up to the
// close falls within one tick, as a fast writer's does.
void WaitForTheStartOfASecond() {
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_nsec < 300000000) return;
  const timespec rest {0, 1000000000 - now.tv_nsec + 5000000};
  nanosleep(&rest, nullptr);
}

// Record n gets the name and score through the storage slot, outside a transaction.
void ModifyOutsideATransaction(ZdFile& file, int32_t n, const std::string& name, int32_t score) {
  file.GotoRecord(n, nullptr);
  file.GetCurrentRecord()->PutAlpha(0, name.c_str());
  file.GetCurrentRecord()->PutLong(1, score);
  file.DataModify(n, nullptr);
}

// The records whose score is score, searched through the index.
std::vector<int32_t> SearchScore(ZdFile& file, int32_t score) {
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  record->PutLong(1, score);
  char raw[64] = {};
  record->GetField(1, raw, sizeof raw);
  ZdSet out(file.GetNumRecords());
  file.Search(1, raw, nullptr, out, 0, false);
  return zdtest::Members(out);
}

TEST_F(ZdCoarseTimes, AnIndexFileIsTakenOnlyForTheCommitItWasWrittenFor) {
  std::vector<Clock> clocks{{"the folder's own times", 0, nullptr}};
  clocks.insert(clocks.end(), Clocks().begin(), Clocks().end());
  std::vector<std::string> skipped;
  for (const Clock& clock : clocks) {
    const CoarseTimes coarse(clock.grain);
    for (const indexedtables::Kind& kind : indexedtables::Kinds()) {
      if (!kind.locks) continue;  // the clustered type keeps its indexes in its own file
      for (const bool turns : {false, true}) {
        SCOPED_TRACE(std::string(clock.name) + ", " + kind.name + (turns ? ", two processes taking turns" : ""));
        const std::string folder =
            FolderFor(clock, std::string("sealed-") + (kind.extension + 1) + (turns ? "t" : "o"), skipped);
        if (folder.empty()) goto nextClock;
        WaitForTheStartOfASecond();
        const std::string path = indexedtables::MakeTableFrom(kind, folder, "scores", kScoresStructure, ScoresLines());
        // One turn: open, search (the indexes loaded), rewrite record n outside a transaction, close.
        const auto turn = [&](int32_t n, int32_t score) {
          std::unique_ptr<ZdFile> writer = indexedtables::OpenTable(kind, path, kReadWrite);
          indexedtables::ExpectSearchesEqualScan(*writer, {0, 1});
          ModifyOutsideATransaction(*writer, n, "z00" + std::to_string(n), score);
          writer->Close();
        };
        if (!turns) {
          turn(3, 999);
        } else {
          twoprocesses::Baton go, done;
          const pid_t child = twoprocesses::Spawn([&] {
            for (int t = 1; t < 4 && go.Wait(); t += 2) {
              turn(2 + t, 900 + t);
              done.Pass();
            }
          });
          for (int t = 0; t < 4; t += 2) {
            turn(2 + t, 900 + t);
            go.Pass();
            ASSERT_TRUE(done.Wait());
          }
          twoprocesses::ExpectChildSucceeded(child);
        }
        std::unique_ptr<ZdFile> later = indexedtables::OpenTable(kind, path, ZDIO_OPEN_READ);
        if (!turns) {
          EXPECT_EQ(SearchScore(*later, 999), std::vector<int32_t>{3});
        } else {
          for (int t = 0; t < 4; ++t) EXPECT_EQ(SearchScore(*later, 900 + t), std::vector<int32_t>{2 + t}) << "turn " << t;
        }
        indexedtables::ExpectSearchesEqualScan(*later, {0, 1});
      }
    }
  nextClock:;
  }
  ReportSkipped(skipped);
}

}  // namespace
