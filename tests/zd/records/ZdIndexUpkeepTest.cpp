// The upkeep of loaded indexes on the record file types whose indexes the library keeps record by record
// (fixed-width, CSV, compressed binary): seeded runs of appends (one or hundreds in a transaction), inserts,
// changes and deletions, with indexing now and then off; after every step each search answers what a scan of
// the records finds. A writer killed with appends it never searched leaves no index of other records; two
// processes that append in turns, neither searching before its turn ends, search what the other committed;
// and an index file another process writes while one builds the same index is taken, not refused.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../records/ZdFakeProgress.h"
#include "CBFFile.h"
#include "CSVFile.h"
#include "TXDFile.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdRecordValues.h"
#include "ZdRecordKey.h"
#include "ZdSet.h"
#include "ZdTransaction.h"

namespace {

using testsupport::WriteFile;
using Records = std::vector<int32_t>;
constexpr int32_t kReadWrite = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE;

// Name A(8), Code I(6) and Note A(20) are indexed, Extra I(6) is not. Notes mostly share their first 8
// characters, so their keys are ordered by the rest.
const char kStructure[] =
    "[FileInfo]\r\nTitle=Upkeep\r\nNumberOfFields=4\r\nRecordLength=40\r\n\r\n"
    "[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\nByteOffset=0\r\nIndex=1\r\n\r\n"
    "[Field2]\r\nFieldName=Code\r\nType=I\r\nLength=6\r\nByteOffset=8\r\nIndex=1\r\n\r\n"
    "[Field3]\r\nFieldName=Note\r\nType=A\r\nLength=20\r\nByteOffset=14\r\nIndex=1\r\n\r\n"
    "[Field4]\r\nFieldName=Extra\r\nType=I\r\nLength=6\r\nByteOffset=34\r\n\r\n";
constexpr int16_t kName = 0;
constexpr int16_t kCode = 1;
constexpr int16_t kNote = 2;
constexpr int16_t kExtra = 3;
constexpr int16_t kIndexed[] = {kName, kCode, kNote};

struct Kind {
  const char* name;
  const char* extension;
};

const Kind kKinds[] = {{"fixed-width", ".txd"}, {"CSV", ".csv"}, {"compressed binary", ".cbf"}};

bool Is(const Kind& kind, const char* extension) { return std::strcmp(kind.extension, extension) == 0; }

std::unique_ptr<ZdFile> OpenTable(const Kind& kind, const std::string& path, int32_t flags) {
  if (Is(kind, ".txd")) return std::make_unique<TXDFile>(path.c_str(), flags);
  if (Is(kind, ".cbf")) return std::make_unique<CBFFile>(path.c_str(), flags);
  auto file = std::make_unique<CSVFile>(',', '"', nullptr, nullptr);
  file->Open(path.c_str(), flags, nullptr, nullptr, nullptr);
  return file;
}

// Runs a case; a failure of the library fails the test with its message and call path.
void Case(const std::function<void()>& body) {
  try {
    body();
  } catch (const ZdException& e) {
    ADD_FAILURE() << e.GetErrorMessage() << "\n" << e.GetCallpath();
  }
}

using zdtest::Members;
using zdtest::RawValue;

// The number of a raw code of a field of that type.
double NumberOf(char type, const std::string& raw) {
  if (type == 'N') {
    double v;
    std::memcpy(&v, raw.data(), 8);
    return v;
  }
  int32_t v;
  std::memcpy(&v, raw.data(), 4);
  return v;
}

std::string Folded(const std::string& text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(ZdKeyFoldUpper(static_cast<unsigned char>(c)));
  return folded;
}

Records Search(ZdFile& file, int16_t field, const void* low, const void* high, bool alternate = false) {
  ZdSet out(file.GetNumRecords());
  file.Search(field, low, high, out, 0, alternate);
  return Members(out);
}

// Every value each indexed field holds, and values none holds, searched through the index: exactly the
// records a scan finds. Codes are also searched by range, names without regard to case. "" when all agree,
// else what differs.
std::string SearchesAgainstScan(ZdFile& file, std::mt19937& random) {
  const int32_t count = file.GetNumRecords();
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  std::vector<std::vector<std::string>> values(4);
  for (int32_t r = 1; r <= count; ++r) {
    file.GotoRecord(r, record.get());
    for (int16_t field : kIndexed) values[static_cast<size_t>(field)].push_back(RawValue(*record, field));
  }
  std::ostringstream out;
  for (int16_t field : kIndexed) {
    const std::vector<std::string>& column = values[static_cast<size_t>(field)];
    std::map<std::string, Records> scan;
    for (int32_t r = 1; r <= count; ++r) scan[column[static_cast<size_t>(r - 1)]].push_back(r);
    // A value no record holds finds nothing.
    scan[field == kCode ? std::string("\x7F\x7F\x7F\x7F\0\0\0\0", 8) : std::string("absent")];
    for (const auto& [value, records] : scan) {
      const Records found = Search(file, field, value.c_str(), nullptr);
      if (found != records) {
        out << "field " << field << ": " << found.size() << " records found for a value " << records.size()
            << " records hold (";
        for (unsigned char c : value) out << static_cast<int>(c) << ' ';
        out << ")";
        return out.str();
      }
    }
    if (field == kCode && count > 0) {
      const char type = record->GetFieldType(field);
      std::string low = column[random() % column.size()];
      std::string high = column[random() % column.size()];
      if (NumberOf(type, low) > NumberOf(type, high)) std::swap(low, high);
      Records expected;
      for (int32_t r = 1; r <= count; ++r) {
        const double v = NumberOf(type, column[static_cast<size_t>(r - 1)]);
        if (v >= NumberOf(type, low) && v <= NumberOf(type, high)) expected.push_back(r);
      }
      if (Search(file, field, low.data(), high.data()) != expected) {
        out << "codes " << NumberOf(type, low) << " to " << NumberOf(type, high) << " find other records than the scan";
        return out.str();
      }
    }
    if (field == kName && count > 0) {
      const std::string probe = Folded(column[random() % column.size()]);
      Records expected;
      for (int32_t r = 1; r <= count; ++r)
        if (Folded(column[static_cast<size_t>(r - 1)]) == probe) expected.push_back(r);
      if (Search(file, field, probe.c_str(), nullptr, true) != expected) {
        out << "the name " << probe << " without regard to case finds other records than the scan";
        return out.str();
      }
    }
  }
  return "";
}

// Random values: mostly a few (long lists, keys that differ in case only), now and then new ones.
class Values {
public:
  explicit Values(uint32_t seed) : random_(seed) {}

  void Fill(ZdFileRecord& record) {
    record.Clear();
    static const char* const kNames[] = {"alpha", "Alpha", "ALPHA", "bravo", "kiwi", "zz", "a"};
    static const char* const kEnds[] = {"", "x", "y", "zeta", "ZETA"};
    record.PutAlpha(kName, Pick(10) < 7 ? kNames[Pick(7)] : Letters(1 + Pick(8)).c_str());
    record.PutLong(kCode, Pick(10) < 7 ? static_cast<int32_t>(Pick(25)) - 5 : static_cast<int32_t>(Pick(1000000)) - 99999);
    const uint32_t note = Pick(10);
    record.PutAlpha(kNote, note < 6 ? ("commonpf" + std::string(kEnds[Pick(5)])).c_str() : note < 9 ? Letters(Pick(21)).c_str() : "");
    record.PutLong(kExtra, static_cast<int32_t>(Pick(1000)));
  }

  uint32_t Pick(uint32_t below) { return random_() % below; }
  std::mt19937& Random() { return random_; }

private:
  std::string Letters(uint32_t count) {
    std::string text;
    for (uint32_t i = 0; i < count; ++i) text += static_cast<char>('a' + Pick(26));
    return text;
  }

  std::mt19937 random_;
};

class ZdIndexUpkeepTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  std::string Path(const std::string& name) const { return dir_.file(name); }

  // A new table of the kind named name holding count random records, made from a fixed-width one; no index
  // file written yet.
  std::string MakeTable(const Kind& kind, const std::string& name, int count, uint32_t seed) {
    const std::string source = Is(kind, ".txd") ? name : "source-" + name;
    WriteFile(Path(source + ".zds"), kStructure);
    WriteFile(Path(source + ".txd"), "");
    {
      TXDFile text(Path(source + ".txd").c_str(), kReadWrite);
      Values values(seed);
      std::unique_ptr<ZdFileRecord> record(text.GetNewRecord());
      ZdTransaction* transaction = text.BeginTransaction(true);
      for (int i = 0; i < count; ++i) {
        values.Fill(*record);
        text.AppendRecord(transaction, record.get(), true);
      }
      text.EndTransaction(transaction);
      text.Close();
    }
    const std::string path = Path(name + kind.extension);
    if (Is(kind, ".txd")) return path;
    // The table of that name in another type, done with, keeps no structure file the copy could take for
    // its own (a copy never writes over another table's).
    std::filesystem::remove(Path(name + ".zds"));
    TXDFile from(Path(source + ".txd").c_str(), ZDIO_OPEN_READ);
    std::unique_ptr<ZdFile> maker;
    if (Is(kind, ".csv")) maker = std::make_unique<CSVFile>(',', '"', nullptr, nullptr);
    if (Is(kind, ".cbf")) maker = std::make_unique<CBFFile>();
    maker->CreateFrom(path.c_str(), from, nullptr);
    maker->Close();
    return path;
  }

  testsupport::TempDir dir_;
};

// ---------------------------------------------------------------------------------------------- one writer

TEST_F(ZdIndexUpkeepTest, EverySearchAfterRandomChangesAnswersAsAScan) {
  constexpr int kSteps = 50;
  for (const uint32_t seed : {11u, 12u}) {
    for (const Kind& kind : kKinds) Case([&] {
      SCOPED_TRACE(std::string(kind.name) + ", seed " + std::to_string(seed));
      const std::string path = MakeTable(kind, "random" + std::to_string(seed), 30, seed);
      std::unique_ptr<ZdFile> file = OpenTable(kind, path, kReadWrite);
      Values values(seed * 101);
      std::mt19937& random = values.Random();
      std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
      std::string step;
      auto check = [&](const char* when) {
        const std::string problem = SearchesAgainstScan(*file, random);
        ASSERT_EQ(problem, "") << when << " " << step;
      };
      check("at open");
      for (int s = 1; s <= kSteps && !HasFailure(); ++s) {
        // Now and then indexing is off for a step: nothing keeps the indexes, which are built again after.
        const bool off = values.Pick(20) == 0;
        if (off) file->SetIndexingState(false);
        std::ostringstream done;
        done << "step " << s << (off ? " (indexing off):" : ":");
        ZdTransaction* transaction = file->BeginTransaction(true);
        const uint32_t shape = values.Pick(10);
        // A run of appends (now and then hundreds), or a few changes of every kind.
        const int operations = shape < 6 ? static_cast<int>(values.Pick(values.Pick(8) == 0 ? 300 : 5)) + 1
                                         : static_cast<int>(values.Pick(3)) + 1;
        for (int op = 0; op < operations; ++op) {
          const int32_t count = file->GetNumRecords();
          const uint32_t what = shape < 6 || count == 0 ? 0 : values.Pick(4);
          if (what == 0) {
            values.Fill(*record);
            file->AppendRecord(transaction, record.get(), true);
            done << " append";
          } else if (what == 1) {
            const int32_t n = static_cast<int32_t>(values.Pick(static_cast<uint32_t>(count) + 1)) + 1;
            values.Fill(*record);
            // The storage slot keeps neither the indexes nor the sets: the caller keeps them.
            const int32_t at = file->DataInsert(n, record.get());
            file->SecondaryIndexAdd(at, record.get());
            file->Refresh();
            done << " insert " << at;
          } else if (what == 2) {
            const int32_t n = static_cast<int32_t>(values.Pick(static_cast<uint32_t>(count))) + 1;
            file->GotoRecord(n, nullptr);
            ZdFileRecord& current = *file->GetCurrentRecord();
            values.Fill(*record);
            for (int16_t field : {kName, kNote})
              if (values.Pick(2)) current.PutAlpha(field, RawValue(*record, field).c_str());
            if (values.Pick(2)) current.PutLong(kCode, record->GetLong(kCode));
            file->SaveRecord(transaction, nullptr);
            done << " change " << n;
          } else {
            const int32_t n = static_cast<int32_t>(values.Pick(static_cast<uint32_t>(count))) + 1;
            file->DataDelete(n, nullptr);
            file->SecondaryIndexDelete(n);
            file->Refresh();
            done << " delete " << n;
          }
        }
        step = done.str();
        // Searches inside the transaction see its own changes.
        if (!off && values.Pick(6) == 0) check("in the transaction after");
        file->EndTransaction(transaction);
        if (off) file->SetIndexingState(true);
        check("after");
        // Closed and opened again now and then: the index files written at the close are read back.
        if (values.Pick(15) == 0) {
          file->Close();
          file = OpenTable(kind, path, kReadWrite);
          record.reset(file->GetNewRecord());
          check("reopened after");
        }
      }
      file->Close();
      std::unique_ptr<ZdFile> later = OpenTable(kind, path, ZDIO_OPEN_READ);
      step = "the end";
      const std::string problem = SearchesAgainstScan(*later, random);
      EXPECT_EQ(problem, "") << "a later session";
      later->Close();
    });
  }
}

// ------------------------------------------------------------------------------ killed and taking turns

// A writer appends hundreds of records in transactions, never searching (so they wait in its indexes'
// queues), commits and dies: the next session searches what the records hold.
TEST_F(ZdIndexUpkeepTest, AWriterKilledWithAppendsItNeverSearchedLeavesNoIndexOfOtherRecords) {
  for (const Kind& kind : kKinds) Case([&] {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, "killed", 40, 5);
    {
      // The index files written, describing the 40 records.
      std::unique_ptr<ZdFile> file = OpenTable(kind, path, ZDIO_OPEN_READ);
      std::mt19937 random(1);
      EXPECT_EQ(SearchesAgainstScan(*file, random), "");
      file->Close();
    }
    for (const bool searchedFirst : {false, true}) {
      SCOPED_TRACE(searchedFirst ? "after a search" : "without a search");
      testsupport::RunInDyingChild([&] {
        ZdFile& file = *OpenTable(kind, path, kReadWrite).release();
        Values values(searchedFirst ? 7 : 8);
        std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
        std::mt19937 random(2);
        if (searchedFirst) {
          EXPECT_EQ(SearchesAgainstScan(file, random), "");
        }
        for (int t = 0; t < 6; ++t) {
          ZdTransaction* transaction = file.BeginTransaction(true);
          for (int i = 0; i < 50; ++i) {
            values.Fill(*record);
            file.AppendRecord(transaction, record.get(), true);
          }
          file.EndTransaction(transaction);
        }
      });
      std::unique_ptr<ZdFile> reopened = OpenTable(kind, path, kReadWrite);
      std::mt19937 random(3);
      EXPECT_EQ(reopened->GetNumRecords(), searchedFirst ? 640 : 340);
      EXPECT_EQ(SearchesAgainstScan(*reopened, random), "");
      reopened->Close();
    }
  });
}

// Two processes keep the table open with its indexes loaded and take turns under the write lock: each turn
// first searches (what the other committed must be found), then appends records and commits without
// searching again, so its own appends are still waiting in its queues when the other takes its turn. A later
// session searches what the records hold.
TEST_F(ZdIndexUpkeepTest, TwoProcessesAppendingInTurnsSearchWhatTheOtherCommitted) {
  constexpr int kTurns = 6;
  for (const Kind& kind : kKinds) Case([&] {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, "turns", 20, 9);
    int toChild[2];
    int toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    auto turn = [&](ZdFile& file, Values& values, int t) {
      ZdTransaction* transaction = file.BeginTransaction(true);
      EXPECT_EQ(file.GetNumRecords(), 20 + 25 * t) << "turn " << t << " does not see what the turns before added";
      EXPECT_EQ(SearchesAgainstScan(file, values.Random()), "") << "turn " << t;
      std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
      for (int i = 0; i < 25; ++i) {
        values.Fill(*record);
        file.AppendRecord(transaction, record.get(), true);
      }
      file.EndTransaction(transaction);
    };
    const pid_t child = fork();
    if (child == 0) {
      close(toChild[1]);
      close(toParent[0]);
      const testsupport::ChildChecks checks;
      int status = 0;
      try {
        std::unique_ptr<ZdFile> file = OpenTable(kind, path, kReadWrite);
        file->LoadIndexes();
        Values values(31);
        char token = 't';
        if (write(toParent[1], &token, 1) != 1) _exit(4);
        for (int t = 1; t < kTurns; t += 2) {
          if (read(toChild[0], &token, 1) != 1) _exit(4);
          turn(*file, values, t);
          if (write(toParent[1], &token, 1) != 1) _exit(4);
        }
        file->Close();
      } catch (const ZdException& e) {
        std::fprintf(stderr, "child: %s\n%s\n", e.GetErrorMessage(), e.GetCallpath());
        status = 2;
      }
      std::fflush(stdout);
      _exit(status != 0 ? status : checks.Failed() ? 3 : 0);
    }
    close(toChild[0]);
    close(toParent[1]);
    char token = 't';
    std::unique_ptr<ZdFile> file = OpenTable(kind, path, kReadWrite);
    file->LoadIndexes();
    Values values(32);
    ASSERT_EQ(read(toParent[0], &token, 1), 1);
    for (int t = 0; t < kTurns; t += 2) {
      turn(*file, values, t);
      ASSERT_EQ(write(toChild[1], &token, 1), 1);
      if (read(toParent[0], &token, 1) != 1) break;
    }
    file->Close();
    close(toChild[1]);
    close(toParent[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process failed its checks";

    std::unique_ptr<ZdFile> later = OpenTable(kind, path, ZDIO_OPEN_READ);
    EXPECT_EQ(later->GetNumRecords(), 20 + 25 * kTurns);
    std::mt19937 random(4);
    EXPECT_EQ(SearchesAgainstScan(*later, random), "");
    later->Close();
  });
}

// Two processes open a table without index files at once: both look for the index files, find none and build
// them; the one whose file is written second finds the other's there. Its file is as good as its own: the
// indexes load and answer as the records are. (The other process writes its files while this one reports
// the progress of its first build.)
TEST_F(ZdIndexUpkeepTest, AnIndexFileAnotherWroteMeanwhileIsUsed) {
  const std::string path = MakeTable(kKinds[0], "together", 30, 21);
  for (int16_t field : kIndexed) std::remove(ZdFile::IndexFileName(path.c_str(), field).GetCString());
  class OtherWritesFirst : public ZdFakeProgress {
  public:
    explicit OtherWritesFirst(std::string path) : path_(std::move(path)) {}
    ZdProgressInterface* CreateChild() override {
      if (!done_) {
        done_ = true;
        TXDFile other(path_.c_str(), ZDIO_OPEN_READ);
        other.LoadIndexes();
        other.Close();
      }
      return this;
    }

  private:
    std::string path_;
    bool done_ = false;
  } progress(path);
  TXDFile file(path.c_str(), kReadWrite);
  Case([&] { file.VerifyIndex(false, &progress, ZdFile::kIndexVersion); });
  std::mt19937 random(6);
  EXPECT_EQ(SearchesAgainstScan(file, random), "");
  file.Close();
}

}  // namespace
