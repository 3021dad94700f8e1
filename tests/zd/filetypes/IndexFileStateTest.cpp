// Secondary indexes against the data they describe, on every file type: a damaged index file, one written
// before index files were sealed, and one of a data file since replaced are built again from the records;
// two processes taking turns under the library's locks, and a reader beside a writer, search what a scan of
// the records reads; DataAdd, DataRemove and DataUpdate keep the indexes on every type, whatever the caller
// does after them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CBFFile.h"
#include "CSVFile.h"
#include "GZipFile.h"
#include "PADFile.h"
#include "TXDFile.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "ZdIndex.h"
#include "ZdIndexFile.h"
#include "ZdIndexedTables.h"
#include "ZdLibrary.h"
#include "ZdRecordValues.h"
#include "ZdSet.h"
#include "ZdTransaction.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;
using Records = std::vector<int32_t>;
constexpr int32_t kReadWrite = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE;

// Name A(8), the primary key, and Score I(6) are indexed; Note A(4) is not.
const char kStructure[] =
    "[FileInfo]\r\nTitle=Scores\r\nNumberOfFields=3\r\nRecordLength=18\r\nPrimaryKeyFields=1\r\n\r\n"
    "[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\nByteOffset=0\r\nIndex=1\r\n\r\n"
    "[Field2]\r\nFieldName=Score\r\nType=I\r\nLength=6\r\nByteOffset=8\r\nIndex=1\r\n\r\n"
    "[Field3]\r\nFieldName=Note\r\nType=A\r\nLength=4\r\nByteOffset=14\r\n\r\n";
constexpr int16_t kName = 0;
constexpr int16_t kScore = 1;

struct Row {
  std::string name;
  int32_t score;
};

// count rows "r000".. with scores from the seed, many shared.
std::vector<Row> Rows(int count, uint32_t seed, const std::string& prefix = "r") {
  std::mt19937 random(seed);
  std::vector<Row> rows;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%03d", prefix.c_str(), i);
    // Scores of three digits, as the new ones the tests write: a CSV line keeps its length when they change.
    rows.push_back({name, 100 + static_cast<int32_t>(random() % 40) * 5});
  }
  return rows;
}

std::string TextLines(const std::vector<Row>& rows) {
  std::string data;
  for (const Row& row : rows) {
    char line[32];
    std::snprintf(line, sizeof line, "%-8s%6d    \r\n", row.name.c_str(), static_cast<int>(row.score));
    data += line;
  }
  return data;
}

using namespace indexedtables;

// Every value of Name and Score, searched through the index, gives exactly the records a scan finds.
void ExpectSearchesEqualScan(ZdFile& file) { indexedtables::ExpectSearchesEqualScan(file, {kName, kScore}); }

std::vector<std::string> Names(ZdFile& file) {
  std::vector<std::string> names;
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  for (int32_t r = 1; r <= file.GetNumRecords(); ++r) {
    file.GotoRecord(r, record.get());
    char text[16];
    record->GetAlpha(kName, text, sizeof text, true);
    names.push_back(text);
  }
  return names;
}

const std::vector<Kind>& kKinds = Kinds();

class IndexFileStateTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  std::string Path(const std::string& name) const { return dir_.file(name); }

  // The table named name of that kind holding rows, copied from a fixed-width table (the fixed-width kind:
  // that table itself); its index files are not written yet.
  std::string MakeTable(const Kind& kind, const std::string& name, const std::vector<Row>& rows) {
    return MakeTableFrom(kind, dir_.path().string(), name, kStructure, TextLines(rows));
  }

  // The table opened, searched (its index files written) and closed.
  std::string IndexedTable(const Kind& kind, const std::string& name, const std::vector<Row>& rows) {
    const std::string path = MakeTable(kind, name, rows);
    std::unique_ptr<ZdFile> file = OpenTable(kind, path, ZDIO_OPEN_READ);
    ExpectSearchesEqualScan(*file);
    file->Close();
    for (int16_t field : {kName, kScore}) EXPECT_TRUE(std::filesystem::exists(IndexFile(path, field)));
    return path;
  }

  testsupport::TempDir dir_;
};

// ----------------------------------------------------------------------------------- damaged index files

// One bit flipped anywhere in an index file: the index is built again from the records (or was read whole),
// so every search still answers as a scan does, on every file type.
TEST_F(IndexFileStateTest, AnIndexFileWithAFlippedBitAnswersAsTheRecords) {
  std::mt19937 random(71);
  for (const Kind& kind : kKinds) Case([&] {
    SCOPED_TRACE(kind.name);
    const std::string path = IndexedTable(kind, "damaged", Rows(60, 7));
    for (int16_t field : {kName, kScore}) {
      const std::string name = IndexFile(path, field);
      const std::string whole = ReadFile(name);
      for (int trial = 0; trial < 40; ++trial) {
        std::string bytes = whole;
        const size_t at = random() % bytes.size();
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
        SCOPED_TRACE("field " + std::to_string(field) + ", byte " + std::to_string(at));
        WriteFile(name, bytes);
        std::unique_ptr<ZdFile> file = OpenTable(kind, path, ZDIO_OPEN_READ);
        ExpectSearchesEqualScan(*file);
        file->Close();
      }
      WriteFile(name, whole);
    }
  });
}

// Index files written before they were sealed are read no more: each is built again once (and sealed), so
// one that describes other records of the same count answers nothing wrong.
TEST_F(IndexFileStateTest, AnIndexFileWithoutSealIsBuiltAgainOnce) {
  for (const Kind& kind : kKinds) Case([&] {
    SCOPED_TRACE(kind.name);
    const std::string path = IndexedTable(kind, "unsealed", Rows(30, 3));
    const std::string other = IndexedTable(kind, "other", Rows(30, 4, "s"));
    for (int16_t field : {kName, kScore}) {
      // The other table's index, as an older library wrote it: the index stream alone.
      const std::string bytes = ReadFile(IndexFile(other, field));
      WriteFile(IndexFile(path, field), bytes.substr(0, bytes.size() - kZdIndexSealLength));
    }
    std::unique_ptr<ZdFile> file = OpenTable(kind, path, ZDIO_OPEN_READ);
    ExpectSearchesEqualScan(*file);
    file->Close();
    for (int16_t field : {kName, kScore}) EXPECT_EQ(IndexFileVerdict(path, field), ZdIndexFileVerdict::kCurrent);
  });
}

// ------------------------------------------------------------------------------------ replaced data files

// A data file replaced by another of as many records, moved in place or copied over it, is not searched
// through the index files of the one it replaced.
TEST_F(IndexFileStateTest, ADataFileReplacedByAnotherOfTheSameCountIsSearchedThroughItsOwnIndex) {
  for (const Kind& kind : kKinds) Case([&] {
    for (const bool moved : {true, false}) {
      SCOPED_TRACE(std::string(kind.name) + (moved ? ", moved in place" : ", copied over"));
      const std::string table = moved ? "moved" : "copied";
      const std::string path = IndexedTable(kind, table, Rows(40, 5));
      const std::string other = MakeTable(kind, table + "-new", Rows(40, 6, "q"));
      // What the file system tells of the data file is to its clock's tick: a copy made in the tick the
      // index was sealed in looks like the file it replaced, as any later change does not.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      // A clustered table is its data file and its primary index file.
      std::vector<std::string> extensions = {kind.extension};
      if (Is(kind, ".zdf")) extensions.push_back(".zdx");
      for (const std::string& extension : extensions) {
        const std::string from = Path(table + "-new" + extension);
        const std::string to = Path(table + extension);
        if (moved)
          std::filesystem::rename(from, to);
        else
          WriteFile(to, ReadFile(from));
      }
      std::unique_ptr<ZdFile> file = OpenTable(kind, path, ZDIO_OPEN_READ);
      ASSERT_EQ(file->GetNumRecords(), 40);
      ExpectSearchesEqualScan(*file);
      EXPECT_EQ(Names(*file).front().substr(0, 1), "q");
      file->Close();
    }
  });
}

// ------------------------------------------------------------------------------------ several processes

// The two ends of a pair of pipes: each process waits for the other's turn to end.
class Turns {
public:
  Turns() {
    if (pipe(toChild_) != 0 || pipe(toParent_) != 0) ADD_FAILURE() << "pipe failed";
  }
  ~Turns() {
    for (int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]})
      if (fd >= 0) close(fd);
  }
  // In the child after fork: keeps its ends.
  void BecomeChild() { Keep(toChild_[0], toParent_[1]); }
  void BecomeParent() { Keep(toParent_[0], toChild_[1]); }
  void Pass() {
    const char token = 't';
    if (write(out_, &token, 1) != 1) ADD_FAILURE() << "write to the other process failed";
  }
  // False when the other process has ended.
  bool Wait() {
    char token;
    return read(in_, &token, 1) == 1;
  }

private:
  void Keep(int in, int out) {
    for (int* fd : {&toChild_[0], &toChild_[1], &toParent_[0], &toParent_[1]}) {
      if (*fd != in && *fd != out) close(*fd);
      *fd = -1;
    }
    in_ = in;
    out_ = out;
  }
  int toChild_[2] = {-1, -1};
  int toParent_[2] = {-1, -1};
  int in_ = -1;
  int out_ = -1;
};

// The failures the running test has reported so far.
int FailuresSoFar() {
  const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
  int failures = 0;
  for (int i = 0; i < result->total_part_count(); ++i) failures += result->GetTestPartResult(i).failed() ? 1 : 0;
  return failures;
}

// Runs child in a forked process with its end of the turns; returns its exit status (0: every check held).
int RunChild(Turns& turns, const std::function<void()>& child) {
  const int before = FailuresSoFar();
  const pid_t pid = fork();
  if (pid == 0) {
    turns.BecomeChild();
    try {
      child();
    } catch (const ZdException& e) {
      std::fprintf(stderr, "child: %s\n%s\n", e.GetErrorMessage(), e.GetCallpath());
      _exit(2);
    }
    // What the child's checks reported is shown before it ends without unwinding.
    std::fflush(stdout);
    _exit(FailuresSoFar() > before ? 3 : 0);
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Record n of the file gets the name and score, in a transaction of its own.
void Rewrite(ZdFile& file, int32_t n, const std::string& name, int32_t score) {
  ZdTransaction* transaction = file.BeginTransaction(true);
  // What the other process committed is searched through indexes of it.
  ExpectSearchesEqualScan(file);
  file.GotoRecord(n, nullptr);
  file.GetCurrentRecord()->PutAlpha(kName, name.c_str());
  file.GetCurrentRecord()->PutLong(kScore, score);
  file.SaveRecord(transaction, nullptr);
  ExpectSearchesEqualScan(file);
  file.EndTransaction(transaction);
}

// Two processes keep a table open, its indexes loaded, and take turns changing a record under the write lock
// of a transaction: each searches what the other committed, neither writes its older index over a newer one,
// and a later session searches what the records hold. A clustered file is held by one writer at a time: there
// the processes take turns opening it.
TEST_F(IndexFileStateTest, TwoProcessesTakingTurnsSearchWhatTheOtherCommitted) {
  constexpr int kTurns = 6;
  for (const Kind& kind : kKinds) Case([&] {
    if (!kind.writable) return;
    SCOPED_TRACE(kind.name);
    const std::string path = IndexedTable(kind, "turns", Rows(20, 9));
    auto turn = [&](ZdFile* open, int t) {
      const std::string name = "t00" + std::to_string(t);
      if (open) {
        Rewrite(*open, 3 + t, name, 500 + t);
        return;
      }
      std::unique_ptr<ZdFile> file = OpenTable(kind, path, kReadWrite);
      ExpectSearchesEqualScan(*file);
      std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
      ZdTransaction* transaction = file->BeginTransaction(true);
      file->GotoRecord(3 + t, record.get());
      record->PutLong(kScore, 500 + t);
      file->DataUpdate(record.get());
      record->PutAlpha(kName, name.c_str());
      file->DataAdd(record.get());
      ExpectSearchesEqualScan(*file);
      file->EndTransaction(transaction);
      file->Close();
    };
    Turns turns;
    const pid_t child = RunChild(turns, [&] {
      std::unique_ptr<ZdFile> file;
      if (kind.locks) {
        file = OpenTable(kind, path, kReadWrite);
        ExpectSearchesEqualScan(*file);
      }
      turns.Pass();
      for (int t = 1; t < kTurns; t += 2) {
        if (!turns.Wait()) return;
        turn(file.get(), t);
        turns.Pass();
      }
      if (file) file->Close();
    });
    turns.BecomeParent();
    ASSERT_TRUE(turns.Wait());
    std::unique_ptr<ZdFile> file;
    if (kind.locks) {
      file = OpenTable(kind, path, kReadWrite);
      ExpectSearchesEqualScan(*file);
    }
    for (int t = 0; t < kTurns; t += 2) {
      turn(file.get(), t);
      turns.Pass();
      if (!turns.Wait()) break;
    }
    if (file) file->Close();
    EXPECT_EQ(WaitFor(child), 0);

    // A later session searches the records as the last commit left them. (That every commit of both
    // processes is among them is the data files' own concern, checked with the file types.)
    std::unique_ptr<ZdFile> later = OpenTable(kind, path, ZDIO_OPEN_READ);
    ExpectSearchesEqualScan(*later);
    later->Close();
  });
}

// A reader keeps a table open with its indexes loaded while a writer commits changes of values: the reader's
// searches answer what its scan reads, at a new lock, before a search and after Refresh.
TEST_F(IndexFileStateTest, AReaderBesideAWriterSearchesWhatItReads) {
  for (const Kind& kind : kKinds) Case([&] {
    if (!kind.writable) return;
    SCOPED_TRACE(kind.name);
    const std::string path = IndexedTable(kind, "reader", Rows(20, 11));
    std::unique_ptr<ZdFile> reader = OpenTable(kind, path, ZDIO_OPEN_READ);
    ExpectSearchesEqualScan(*reader);
    Turns turns;
    const pid_t child = RunChild(turns, [&] {
      std::unique_ptr<ZdFile> writer = OpenTable(kind, path, kReadWrite);
      ExpectSearchesEqualScan(*writer);
      for (int round = 0; round < 3; ++round) {
        if (!turns.Wait()) return;
        // Two records swap their scores, so that every count stays as it was.
        ZdTransaction* transaction = writer->BeginTransaction(true);
        std::unique_ptr<ZdFileRecord> a(writer->GetNewRecord()), b(writer->GetNewRecord());
        writer->GotoRecord(2 + round, a.get());
        writer->GotoRecord(12 + round, b.get());
        const int32_t scoreA = a->GetLong(kScore);
        a->PutLong(kScore, b->GetLong(kScore) == scoreA ? scoreA + 1 : b->GetLong(kScore));
        b->PutLong(kScore, scoreA);
        writer->GotoRecord(2 + round, nullptr);
        writer->SaveRecord(transaction, a.get());
        writer->GotoRecord(12 + round, nullptr);
        writer->SaveRecord(transaction, b.get());
        writer->EndTransaction(transaction);
        turns.Pass();
      }
      writer->Close();
    });
    turns.BecomeParent();
    for (int round = 0; round < 3; ++round) {
      turns.Pass();
      ASSERT_TRUE(turns.Wait());
      SCOPED_TRACE("round " + std::to_string(round));
      // Files that writers lock are read whole under a lock of the reader's own, which reads what was
      // committed before it; a clustered file's reader sees each commit as it ends and is checked before
      // its searches.
      if (kind.locks) reader->Lock(ZdIOLock::READ);
      ExpectSearchesEqualScan(*reader);
      reader->Refresh();
      ExpectSearchesEqualScan(*reader);
      if (kind.locks) reader->Unlock(ZdIOLock::READ);
    }
    EXPECT_EQ(WaitFor(child), 0);
    reader->Close();
  });
}

// ------------------------------------------------------------------------------------------- commits

// A commit leaves the index files that its first change deleted to the loaded indexes: they are written,
// sealed with the data file's state, when the indexes are released (indexing turned off, Close), and a
// later session reads them as they are.
TEST_F(IndexFileStateTest, IndexFilesAreWrittenWhenTheIndexesAreReleasedNotAtEachCommit) {
  for (const Kind& kind : kKinds) Case([&] {
    if (!kind.writable) return;
    SCOPED_TRACE(kind.name);
    const std::string path = IndexedTable(kind, "released", Rows(16, 17));
    const std::string scoreIndex = IndexFile(path, kScore);
    auto current = [&] { return IndexFileVerdict(path, kScore) == ZdIndexFileVerdict::kCurrent; };
    std::unique_ptr<ZdFile> file = OpenTable(kind, path, kReadWrite);
    for (int commit = 0; commit < 3; ++commit) {
      Rewrite(*file, 2 + commit, "c00" + std::to_string(commit), 600 + commit);
      EXPECT_FALSE(std::filesystem::exists(scoreIndex)) << "after commit " << commit;
    }
    file->SetIndexingState(false);
    ASSERT_TRUE(std::filesystem::exists(scoreIndex));
    EXPECT_TRUE(current());
    file->SetIndexingState(true);
    Rewrite(*file, 9, "c009", 609);
    file->Close();
    ASSERT_TRUE(std::filesystem::exists(scoreIndex));
    EXPECT_TRUE(current());
    const std::string written = ReadFile(scoreIndex);

    std::unique_ptr<ZdFile> later = OpenTable(kind, path, ZDIO_OPEN_READ);
    ExpectSearchesEqualScan(*later);
    later->Close();
    EXPECT_TRUE(ReadFile(scoreIndex) == written);
  });
}

// ------------------------------------------------------------------------------------ one rule of upkeep

// DataAdd, DataRemove and DataUpdate keep the loaded indexes on every file type; a caller that keeps them
// itself as well (SecondaryIndexAdd, SecondaryIndexDelete after each) changes nothing more. The storage
// slots that change one record where it stands keep none: their callers do.
TEST_F(IndexFileStateTest, ChangesByKeyKeepTheIndexesOnEveryType) {
  for (const Kind& kind : kKinds) Case([&] {
    if (!kind.writable) return;
    for (const bool callerKeepsToo : {false, true}) {
      SCOPED_TRACE(std::string(kind.name) + (callerKeepsToo ? ", the caller keeping the indexes too" : ""));
      const std::string path = IndexedTable(kind, callerKeepsToo ? "both" : "library", Rows(12, 13));
      std::unique_ptr<ZdFile> file = OpenTable(kind, path, kReadWrite);
      std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
      ZdTransaction* transaction = file->BeginTransaction(true);
      ExpectSearchesEqualScan(*file);

      record->Clear();
      record->PutAlpha(kName, "r005");
      record->PutLong(kScore, 777);
      const int32_t updated = file->DataUpdate(record.get());
      if (callerKeepsToo) {
        file->SecondaryIndexDelete(updated);
        file->SecondaryIndexAdd(updated, record.get());
      }
      ExpectSearchesEqualScan(*file);

      record->PutAlpha(kName, "r008");
      const int32_t removed = file->DataRemove(record.get(), nullptr);
      if (callerKeepsToo) file->SecondaryIndexDelete(removed);
      ExpectSearchesEqualScan(*file);

      record->Clear();
      record->PutAlpha(kName, "a-new");
      record->PutLong(kScore, 777);
      const int32_t added = file->DataAdd(record.get());
      if (callerKeepsToo) file->SecondaryIndexAdd(added, record.get());
      ExpectSearchesEqualScan(*file);
      // A record added past the count the sets were last kept at is found by its key and updated.
      record->PutAlpha(kName, "a-newer");
      const int32_t past = file->DataAdd(record.get());
      if (callerKeepsToo) file->SecondaryIndexAdd(past, record.get());
      record->PutLong(kScore, 778);
      EXPECT_EQ(file->DataUpdate(record.get()), past);
      if (callerKeepsToo) {
        file->SecondaryIndexDelete(past);
        file->SecondaryIndexAdd(past, record.get());
      }
      ExpectSearchesEqualScan(*file);

      // A storage slot's change is the caller's to keep, right after a change by key as at any time.
      file->GotoRecord(1, record.get());
      record->PutLong(kScore, 999);
      const int32_t modified = file->DataModify(1, record.get());
      if (modified == 1) {
        file->SecondaryIndexModify(1, nullptr, record.get());
      } else {
        file->SecondaryIndexDelete(1);
        file->SecondaryIndexAdd(modified, record.get());
      }
      ExpectSearchesEqualScan(*file);
      file->EndTransaction(transaction);
      ExpectSearchesEqualScan(*file);
      file->Close();

      std::unique_ptr<ZdFile> later = OpenTable(kind, path, ZDIO_OPEN_READ);
      ExpectSearchesEqualScan(*later);
      EXPECT_EQ(later->GetNumRecords(), 13);
      later->Close();
    }
  });
}

// A positional insert gives the records after it other numbers: the loaded indexes follow on every file
// type (the primary key's among them), so the changes after it in the same transaction (an append, a save)
// find them whole, and a caller that keeps them itself as well (SecondaryIndexAdd) changes nothing more.
TEST_F(IndexFileStateTest, APositionalInsertKeepsTheLoadedIndexesOnEveryType) {
  for (const Kind& kind : kKinds) Case([&] {
    if (!kind.writable) return;
    for (const bool callerKeepsToo : {false, true}) {
      SCOPED_TRACE(std::string(kind.name) + (callerKeepsToo ? ", the caller keeping the indexes too" : ""));
      const std::string path = IndexedTable(kind, callerKeepsToo ? "inserted-both" : "inserted", Rows(12, 17));
      std::unique_ptr<ZdFile> file = OpenTable(kind, path, kReadWrite);
      std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
      ZdTransaction* transaction = file->BeginTransaction(true);
      ExpectSearchesEqualScan(*file);

      record->Clear();
      record->PutAlpha(kName, "m-ins");
      record->PutLong(kScore, 555);
      const int32_t at = file->DataInsert(3, record.get());
      if (callerKeepsToo) file->SecondaryIndexAdd(at, record.get());
      ExpectSearchesEqualScan(*file);
      EXPECT_EQ(file->GetRecordNumberByKey(*record), at);

      record->Clear();
      record->PutAlpha(kName, "z-app");
      record->PutLong(kScore, 556);
      const int32_t appended = file->AppendRecord(transaction, record.get(), true);
      EXPECT_EQ(file->GetRecordNumberByKey(*record), appended);
      file->GotoRecord(1, nullptr);
      file->GetCurrentRecord()->PutLong(kScore, 557);
      file->SaveRecord(transaction, nullptr);
      ExpectSearchesEqualScan(*file);
      file->EndTransaction(transaction);
      file->Close();

      std::unique_ptr<ZdFile> later = OpenTable(kind, path, ZDIO_OPEN_READ);
      EXPECT_EQ(later->GetNumRecords(), 14);
      ExpectSearchesEqualScan(*later);
      later->Close();
    }
  });
}

}  // namespace
