// A lock never changes a record the caller holds. A change made through the file's own record (given as
// GetCurrentRecord, or as a null record) after another holder's commit added records is stored as the caller
// filled it, on every type that two writers share (CSV, fixed-width, compressed binary): the lock the change
// takes (inside the call, or at BeginTransaction) reads the table afresh without reading any record into the
// own record. A SaveRecord of a record read before such a commit is refused, saying to read the record
// again: its number may name another record by then; the record stays as the caller filled it.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"
#include "ZdTwoProcesses.h"

namespace {

using namespace tablekinds;
using twoprocesses::ExpectChildSucceeded;
using twoprocesses::Spawn;

constexpr int16_t kKey = 0, kValue = 1;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A table of the kind keyed on Key A(8), with Value A(8), holding pairs.
std::string MakeKeyedTable(const Kind& kind, const std::string& dir, const Pairs& pairs) {
  const std::string table = dir + "/keyed_" + std::string(kind.extension + 1);
  const std::string path = table + kind.extension;
  if (std::string(kind.extension) == ".csv") {
    testsupport::WriteFile(table + ".zds",
                           "[FileInfo]\r\nTitle=Keyed\r\nPrimaryKeyFields=1\r\n\r\n"
                           "[Field1]\r\nFieldName=Key\r\nType=A\r\nLength=8\r\nByteOffset=0\r\n\r\n"
                           "[Field2]\r\nFieldName=Value\r\nType=A\r\nLength=8\r\nByteOffset=8\r\n\r\n");
    std::string data;
    for (const auto& [key, value] : pairs) data += key + "," + value + "\r\n";
    testsupport::WriteFile(path, data);
    return path;
  }
  auto fields = MakeTestFields({{"Key", 'A', 8}, {"Value", 'A', 8}});
  {
    std::unique_ptr<ZdFile> maker(kind.make());
    maker->Create(path.c_str(), *fields, 1, false);
  }
  std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
  ZdTransaction* transaction = file->BeginTransaction(true);
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  for (const auto& [key, value] : pairs) {
    record->Clear();
    record->PutAlpha(kKey, key.c_str());
    record->PutAlpha(kValue, value.c_str());
    file->AppendRecord(transaction, record.get(), true);
  }
  file->EndTransaction(transaction);
  file->Close();
  return path;
}

std::pair<std::string, std::string> PairOf(const ZdFileRecord& record) {
  char key[16] = {}, value[16] = {};
  record.GetAlpha(kKey, key, sizeof key, true);
  record.GetAlpha(kValue, value, sizeof value, true);
  return {key, value};
}

// The table's pairs in record order, read by a fresh open.
Pairs PairsIn(const Kind& kind, const std::string& path) {
  std::unique_ptr<ZdFile> file = Open(kind, path, ZDIO_OPEN_READ);
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  Pairs pairs;
  for (int32_t n = 1; n <= file->GetNumRecords(); ++n) {
    file->GotoRecord(n, record.get());
    pairs.push_back(PairOf(*record));
  }
  return pairs;
}

// Another holder of the table appends k3 and commits: another file object of this program, or another process.
enum class Other { kObject, kProcess };

void OtherAppends(const Kind& kind, const std::string& path, Other other) {
  auto append = [&] {
    std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
    ZdTransaction* transaction = file->BeginTransaction(true);
    std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
    record->Clear();
    record->PutAlpha(kKey, "k3");
    record->PutAlpha(kValue, "v3");
    file->AppendRecord(transaction, record.get(), true);
    file->EndTransaction(transaction);
    file->Close();
  };
  if (other == Other::kObject) {
    append();
    return;
  }
  ExpectChildSucceeded(Spawn(append));
}

enum class Change { kAppend, kModify, kUpdate };

struct Pattern {
  Change change;
  bool inTransaction;
};

const char* NameOf(Change change) {
  switch (change) {
    case Change::kAppend: return "append";
    case Change::kModify: return "modify";
    case Change::kUpdate: return "update";
  }
  return "";
}

const char* NameOf(Other other) { return other == Other::kObject ? "another file object" : "another process"; }

// Each case with the own record and with a null record, one of them beside another file object of this program
// and the other beside another process, by turns (case i: the own record beside the first, or the second when i
// is odd).
template <class F>
void ForRecordsAndHolders(size_t i, F&& run) {
  for (const bool nullRecord : {false, true}) {
    const Other other = (i + (nullRecord ? 1 : 0)) % 2 == 0 ? Other::kObject : Other::kProcess;
    SCOPED_TRACE(testing::Message() << (nullRecord ? "null record" : "GetCurrentRecord") << ", other holder: "
                                    << NameOf(other));
    run(nullRecord, other);
  }
}

class ZdCallersRecord : public TableTest {
protected:
  // A table holding k1/v1 and k2/v2, open for writing.
  std::string MakeCase(const Kind& kind) {
    return MakeKeyedTable(kind, FreshFolder(dir_.path(), "case"), {{"k1", "v1"}, {"k2", "v2"}});
  }
};

TEST_F(ZdCallersRecord, AChangeThroughTheOwnRecordStoresWhatTheCallerFilledAfterAnotherHoldersCommit) {
  const Pattern patterns[] = {
      {Change::kAppend, false}, {Change::kModify, false}, {Change::kUpdate, false},
      {Change::kAppend, true},  {Change::kModify, true},  {Change::kUpdate, true},
  };
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    for (size_t p = 0; p < std::size(patterns); ++p) {
      const Pattern& pattern = patterns[p];
      SCOPED_TRACE(testing::Message() << kind.name << ", " << NameOf(pattern.change)
                                      << (pattern.inTransaction ? " in a transaction" : " outside a transaction"));
      ForRecordsAndHolders(p, [&](bool nullRecord, Other other) {
        const std::string path = MakeCase(kind);
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        ZdFileRecord& own = *file->GetCurrentRecord();
        std::pair<std::string, std::string> filled;
        if (pattern.change == Change::kAppend) {
          own.Clear();
          own.PutAlpha(kKey, "k9");
          own.PutAlpha(kValue, "new");
          filled = {"k9", "new"};
        } else {
          file->GotoRecord(2, nullptr);
          own.PutAlpha(kValue, "changed");
          filled = {"k2", "changed"};
        }
        OtherAppends(kind, path, other);

        ZdFileRecord* given = nullRecord ? nullptr : &own;
        ZdTransaction* transaction = pattern.inTransaction ? file->BeginTransaction(true) : nullptr;
        switch (pattern.change) {
          case Change::kAppend:
            if (transaction)
              file->AppendRecord(transaction, given, true);
            else
              file->DataAppend(given);
            break;
          case Change::kModify:
            file->DataModify(2, given);
            break;
          case Change::kUpdate:
            file->DataUpdate(given);
            break;
        }
        EXPECT_EQ(PairOf(own), filled) << "the change changed the caller's record";
        if (transaction) file->EndTransaction(transaction);
        file->Close();

        const Pairs expected = pattern.change == Change::kAppend
                                   ? Pairs{{"k1", "v1"}, {"k2", "v2"}, {"k3", "v3"}, {"k9", "new"}}
                                   : Pairs{{"k1", "v1"}, {"k2", "changed"}, {"k3", "v3"}};
        EXPECT_EQ(PairsIn(kind, path), expected);
      });
    }
  }
}

// A record read before another holder's commit added records is not saved over whatever record holds its
// number then; the caller is told to read it again, and SaveRecord of the record read again stores the change.
TEST_F(ZdCallersRecord, SaveRecordOfARecordReadBeforeAnotherHoldersCommitIsRefusedUntilItIsReadAgain) {
  const std::vector<Kind> kinds = KindsWhere([](const Kind& k) { return k.shifts; });
  for (size_t k = 0; k < kinds.size(); ++k) {
    const Kind& kind = kinds[k];
    SCOPED_TRACE(kind.name);
    ForRecordsAndHolders(k, [&](bool nullRecord, Other other) {
      const std::string path = MakeCase(kind);
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
      ZdFileRecord& own = *file->GetCurrentRecord();
      file->GotoRecord(2, nullptr);
      own.PutAlpha(kValue, "changed");
      OtherAppends(kind, path, other);

      ZdFileRecord* given = nullRecord ? nullptr : &own;
      ZdTransaction* transaction = file->BeginTransaction(true);
      const std::string refused = ErrorOf([&] { file->SaveRecord(transaction, given); });
      EXPECT_NE(refused.find("read the record again"), std::string::npos) << refused;
      EXPECT_NE(refused.find(path), std::string::npos) << refused;
      EXPECT_EQ(PairOf(own), std::make_pair(std::string("k2"), std::string("changed")));

      // Read again, the record is saved: the change is kept aside and filled in again.
      std::unique_ptr<ZdFileRecord> change(own.Clone());
      file->GotoRecord(2, nullptr);
      own.LoadFromFields(*change);
      file->SaveRecord(transaction, given);
      file->EndTransaction(transaction);
      file->Close();
      EXPECT_EQ(PairsIn(kind, path), (Pairs{{"k1", "v1"}, {"k2", "changed"}, {"k3", "v3"}}));
    });
  }
}

}  // namespace
