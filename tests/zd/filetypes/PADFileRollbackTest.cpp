// A transaction of every kind of change to a clustered table (records changed with their key kept and
// with a new key, removed by key and by number, added, given new blobs, copied with a shared blob),
// killed at each of its writes, flushes, renames and removals in turn: the table then opens as the last
// commit left it, exactly, or (killed past the commit) with the whole transaction; every record is found
// by its key and reads its own blob, every blob counts the records that hold it, and the files are sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "PADFile.h"
#include "PADTestSupport.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdBlobFile.h"
#include "ZdException.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdTransaction.h"

namespace {

namespace fs = std::filesystem;
using padtest::kReadWrite;
using padtest::Row;
using padtest::RowOf;
using padtest::Rows;


std::string BlobText(const std::string& key, int32_t n) { return "blob of " + key + " at " + std::to_string(n); }

class PADFileRollback : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  // KEY A(8), N I, DOC B(8) (with blobs), NOTE A(900): eight records to a leaf at most, so that the
  // transaction below splits leaves, merges them and frees one.
  void MakeTable(bool blobs) {
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    blobs_ = blobs;
    auto fields = blobs ? MakeTestFields({{"KEY", 'A', 8}, {"N", 'I', 4}, {"DOC", 'B', 8}, {"NOTE", 'A', 900}})
                        : MakeTestFields({{"KEY", 'A', 8}, {"N", 'I', 4}, {"NOTE", 'A', 900}});
    PADFileClustered maker;
    maker.PackFields(*fields);
    maker.Create(path_.c_str(), *fields, 1, false);
    PADFileClustered file(path_.c_str(), kReadWrite);
    recordLength_ = file.GetRecordLength();
    file.SetIndexingState(false);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    ZdTransaction* transaction = file.BeginTransaction(true);
    for (int i = 0; i < 30; ++i) {
      Put(*record, "k" + std::to_string(100 + i * 3), i + 1);
      file.AppendRecord(transaction, record.get(), false);
    }
    file.EndTransaction(transaction);
    file.Close();
    saved_ = padtest::SaveFolder(dir_.path());
  }

  void Put(ZdFileRecord& record, const std::string& key, int32_t n) const {
    record.Clear();
    record.PutAlpha(0, key.c_str());
    record.PutLong(1, n);
    if (blobs_) {
      const std::string text = BlobText(key, n);
      record.PutBLOB(2, std::make_unique<ZdBlob>(text.data(), static_cast<uint32_t>(text.size())));
    }
    record.PutAlpha(blobs_ ? 3 : 2, ("note of " + key).c_str());
  }

  // The record of key, read into record; its number.
  static int32_t Find(PADFileClustered& file, ZdFileRecord& record, const std::string& key) {
    std::unique_ptr<ZdFileRecord> probe(file.GetNewRecord());
    probe->PutAlpha(0, key.c_str());
    const int32_t n = file.GotoRecordByPrimaryKeys(*probe, &record);
    if (n <= 0) ZdGenerateException("%s is missing", "PADFileRollback", key.c_str());
    return n;
  }

  // One transaction of every kind of change the storage slots and the kept-index operations make.
  void Transaction(PADFileClustered& file) const {
    file.SetIndexingState(false);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord()), out(file.GetNewRecord());
    ZdTransaction* transaction = file.BeginTransaction(true);
    // Changed in place, key kept: a new number and a new blob; a new number, the blob kept.
    int32_t n = Find(file, *record, "k103");
    Put(*record, "k103", 503);
    file.DataModify(n, record.get());
    n = Find(file, *record, "k106");
    record->PutLong(1, 506);
    file.DataModify(n, record.get());
    // Changed with a new key, which moves it to another leaf; changed through its key.
    n = Find(file, *record, "k109");
    Put(*record, "k176", 509);
    file.DataModify(n, record.get());
    Put(*record, "k112", 512);
    file.DataUpdate(record.get());
    // Removed by key and by number; a run removed, so that leaves merge.
    Put(*record, "k115", 0);
    file.DataRemove(record.get(), out.get());
    file.DataDelete(Find(file, *record, "k118"), out.get());
    for (int i = 0; i < 6; ++i) {
      Put(*record, "k" + std::to_string(151 + i * 3), 0);
      file.DataRemove(record.get(), out.get());
    }
    // Added, enough to split leaves; a copy that shares the blob of another record.
    for (int i = 0; i < 10; ++i) {
      Put(*record, "k" + std::to_string(101 + i * 3), 600 + i);
      file.DataAdd(record.get());
    }
    Find(file, *record, "k121");
    record->PutAlpha(0, "k199");
    file.DataAdd(record.get());
    file.EndTransaction(transaction);
  }

  // The rows of the table in key order, each also found by its key, with every blob's count checked
  // against the records holding it; the open's failure as a test failure.
  std::optional<Rows> ReadTable(int32_t flags) const {
    try {
      PADFileClustered file(path_.c_str(), flags);
      Rows rows;
      std::map<int32_t, int32_t> references;
      std::unique_ptr<ZdFileRecord> record(file.GetNewRecord()), found(file.GetNewRecord());
      for (int32_t n = 1; n <= file.GetNumRecords(); ++n) {
        file.GotoRecord(n, record.get());
        const Row row = RowOf(*record, blobs_);
        if (blobs_) ++references[record->GetBLOBIndex(2)];
        rows.push_back(row);
        if (file.GotoRecordByPrimaryKeys(*record, found.get()) != n) {
          ADD_FAILURE() << row.key << " is not found by its key";
          return std::nullopt;
        }
      }
      if (blobs_) padtest::ExpectBlobCounts(*file.GetBlobFile(), references);
      EXPECT_EQ(file.GetRepairReport(), "");
      file.Close();
      return rows;
    } catch (const ZdException& e) {
      ADD_FAILURE() << "opening " << path_ << ": " << e.GetErrorMessage();
      return std::nullopt;
    }
  }

  // Killed writers leave their writes in the system's cache whatever the medium: a folder in memory lets
  // the syncs of each run cost nothing.
  testsupport::TempDir dir_{testsupport::MemoryFolder()};
  std::string path_ = dir_.file("t.zdf");
  fs::path saved_;
  bool blobs_ = false;
  uint32_t recordLength_ = 0;
};

TEST_F(PADFileRollback, ATransactionKilledAnywhereLeavesTheLastCommitOrTheWholeTransaction) {
  const struct Case {
    const char* name;
    bool blobs;
  } cases[] = {{"a table with blobs", true}, {"a table without blobs", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      MakeTable(c.blobs);
    } catch (const ZdException& e) {
      FAIL() << e.GetErrorMessage();
    }
    const std::optional<Rows> before = ReadTable(ZDIO_OPEN_READ);
    ASSERT_TRUE(before);
    try {
      PADFileClustered file(path_.c_str(), kReadWrite);
      Transaction(file);
      file.Close();
    } catch (const ZdException& e) {
      FAIL() << e.GetErrorMessage();
    }
    const std::optional<Rows> after = ReadTable(ZDIO_OPEN_READ);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), before->size() + 3);

    int befores = 0, afters = 0, killAt = 1;
    for (;; ++killAt) {
      SCOPED_TRACE(testing::Message() << "killed at " << killAt);
      ASSERT_LT(killAt, 2000) << "the transaction never finished";
      padtest::RestoreFolder(dir_.path(), saved_);
      const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
        // Never closed: the kill, or the end of the child, leaves the file as it is.
        Transaction(*new PADFileClustered(path_.c_str(), kReadWrite));
      });
      if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "this system does not let a test trace its child";
      ASSERT_NE(run, testsupport::KilledRun::kFailed);
      const std::optional<Rows> read = ReadTable(kReadWrite);
      ASSERT_TRUE(read);
      const bool isBefore = *read == *before, isAfter = *read == *after;
      EXPECT_TRUE(isBefore || isAfter) << read->size() << " records of neither the last commit nor the transaction";
      // The transaction takes effect at one point: after it, every later kill leaves all of it.
      if (afters > 0) {
        EXPECT_TRUE(isAfter) << "the transaction undone by a later kill";
      }
      (isAfter ? afters : befores) += isBefore || isAfter ? 1 : 0;
      // Put back, the file is whole and clean: a reader opens it as it is.
      EXPECT_EQ(ReadTable(ZDIO_OPEN_READ), read);
      const ZdClusteredCheck check = padtest::TextKeyChecker(recordLength_).Check(dir_.file("t.zdx"), path_);
      EXPECT_EQ(check.error, "");
      EXPECT_FALSE(check.changing);
      EXPECT_FALSE(fs::exists(dir_.file("t.zdu")));
      if (HasFailure() || run == testsupport::KilledRun::kFinished) break;
    }
    std::printf("[ sweep    ] %s: %d kill points, %d before the commit, %d after\n", c.name, killAt, befores, afters);
    EXPECT_GT(befores, 1);
    EXPECT_GT(afters, 0);
  }
}

}  // namespace
