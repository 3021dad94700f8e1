// A lock never changes a record the caller holds. A change made through the file's own record (given as
// GetCurrentRecord, or as a null record) after another holder's commit added records is stored as the caller
// filled it, on every type that two writers share (CSV, fixed-width, compressed binary): the lock the change
// takes (inside the call, or at BeginTransaction) reads the table afresh without reading any record into the
// own record. A SaveRecord of a record read before such a commit is refused, saying to read the record
// again: its number may name another record by then; the record stays as the caller filled it. A change through
// the own record whose write the system refuses (a full disk for a moment) is given up and said, on every type
// that changes records in place (the clustered type too): the give-up puts the table back as its last commit
// without reading any record into the own record, so the caller's retry through it stores what the caller filled.
#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "ZdFailAtWrite.h"
#include "ZdPairsTables.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"
#include "ZdTwoProcesses.h"

namespace {

using namespace tablekinds;
using namespace pairstables;
using twoprocesses::ExpectChildSucceeded;
using twoprocesses::Spawn;

constexpr int16_t kKey = 0, kValue = 1;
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

const Pattern kPatterns[] = {
    {Change::kAppend, false}, {Change::kModify, false}, {Change::kUpdate, false},
    {Change::kAppend, true},  {Change::kModify, true},  {Change::kUpdate, true},
};

const char* NameOf(Change change) {
  switch (change) {
    case Change::kAppend: return "append";
    case Change::kModify: return "modify";
    case Change::kUpdate: return "update";
  }
  return "";
}

std::string NameOf(const Pattern& pattern) {
  return std::string(NameOf(pattern.change)) + (pattern.inTransaction ? " in a transaction" : " outside a transaction");
}

// Fills the own record for the change: a new record for an append, a new value of record 2 (read into it) for the
// others. Returns the pair the caller filled.
std::pair<std::string, std::string> FillOwnRecord(ZdFile& file, Change change) {
  ZdFileRecord& own = *file.GetCurrentRecord();
  if (change == Change::kAppend) {
    own.Clear();
    own.PutAlpha(kKey, "k9");
    own.PutAlpha(kValue, "new");
    return {"k9", "new"};
  }
  if (change == Change::kModify) {
    // Filled by the caller for record 2, not read as it: a record read before another holder's commit is
    // refused (see below).
    own.Clear();
    own.PutAlpha(kKey, "k2");
  } else {
    file.GotoRecord(2, nullptr);
  }
  own.PutAlpha(kValue, "changed");
  return {"k2", "changed"};
}

// The change of the pattern through given (the own record, or null), inside transaction when there is one.
void MakeChange(ZdFile& file, Change change, ZdTransaction* transaction, ZdFileRecord* given) {
  switch (change) {
    case Change::kAppend:
      if (transaction)
        file.AppendRecord(transaction, given, true);
      else
        file.DataAppend(given);
      break;
    case Change::kModify:
      file.DataModify(2, given);
      break;
    case Change::kUpdate:
      file.DataUpdate(given);
      break;
  }
}

// The table once the change of k2 to "changed", or the append of k9, is made on k1, k2 and whatever others added.
Pairs Changed(Change change, Pairs pairs) {
  if (change == Change::kAppend)
    pairs.emplace_back("k9", "new");
  else
    pairs[1].second = "changed";
  return pairs;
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
    return MakeTableOf(kind, FreshFolder(dir_.path(), "case"), "keyed", kOwn, {{"k1", "v1"}, {"k2", "v2"}});
  }
};

TEST_F(ZdCallersRecord, AChangeThroughTheOwnRecordStoresWhatTheCallerFilledAfterAnotherHoldersCommit) {
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    for (size_t p = 0; p < std::size(kPatterns); ++p) {
      const Pattern& pattern = kPatterns[p];
      SCOPED_TRACE(testing::Message() << kind.name << ", " << NameOf(pattern));
      ForRecordsAndHolders(p, [&](bool nullRecord, Other other) {
        const std::string path = MakeCase(kind);
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        ZdFileRecord& own = *file->GetCurrentRecord();
        const std::pair<std::string, std::string> filled = FillOwnRecord(*file, pattern.change);
        OtherAppends(kind, path, other);

        ZdTransaction* transaction = pattern.inTransaction ? file->BeginTransaction(true) : nullptr;
        MakeChange(*file, pattern.change, transaction, nullRecord ? nullptr : &own);
        EXPECT_EQ(PairOf(own), filled) << "the change changed the caller's record";
        if (transaction) file->EndTransaction(transaction);
        file->Close();

        EXPECT_EQ(PairsIn(kind, path), Changed(pattern.change, {{"k1", "v1"}, {"k2", "v2"}, {"k3", "v3"}}));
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

// What another holder commits between the caller's read of record 3 (k3) of k1..k4 and the caller's change of
// it: a rewrite of record 2 (the count kept, every record at its number), the deletion of record 1 and an
// append (the count kept, k3 at number 2 and k4 at 3), or the deletion of record 1 (k4 at number 3).
enum class OtherChange { kRewrite, kDeleteAndAppend, kDelete };

const char* NameOf(OtherChange change) {
  switch (change) {
    case OtherChange::kRewrite: return "rewrote record 2";
    case OtherChange::kDeleteAndAppend: return "deleted record 1 and appended one";
    case OtherChange::kDelete: return "deleted record 1";
  }
  return "";
}

void OtherCommits(const Kind& kind, const std::string& path, Other other, OtherChange change) {
  auto commit = [&] {
    std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
    ZdTransaction* transaction = file->BeginTransaction(true);
    std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
    if (change == OtherChange::kRewrite) {
      file->GotoRecord(2, record.get());
      record->PutAlpha(kValue, "w2");
      file->SaveRecord(transaction, record.get());
    } else {
      file->DataDelete(1, record.get());
    }
    if (change == OtherChange::kDeleteAndAppend) {
      record->Clear();
      record->PutAlpha(kKey, "k5");
      record->PutAlpha(kValue, "v5");
      file->AppendRecord(transaction, record.get(), true);
    }
    file->EndTransaction(transaction);
    file->Close();
  };
  if (other == Other::kObject) {
    commit();
    return;
  }
  ExpectChildSucceeded(Spawn(commit));
}

// The table after the other holder's commit.
Pairs AfterOther(OtherChange change) {
  switch (change) {
    case OtherChange::kRewrite: return {{"k1", "v1"}, {"k2", "w2"}, {"k3", "v3"}, {"k4", "v4"}};
    case OtherChange::kDeleteAndAppend: return {{"k2", "v2"}, {"k3", "v3"}, {"k4", "v4"}, {"k5", "v5"}};
    case OtherChange::kDelete: return {{"k2", "v2"}, {"k3", "v3"}, {"k4", "v4"}};
  }
  return {};
}

// How the caller stores its change of the record it read: SaveRecord in a transaction, or DataModify with the
// record's number, outside a transaction or inside one.
enum class Store { kSaveRecord, kModifyAlone, kModifyInTransaction };

const char* NameOf(Store store) {
  switch (store) {
    case Store::kSaveRecord: return "SaveRecord";
    case Store::kModifyAlone: return "DataModify outside a transaction";
    case Store::kModifyInTransaction: return "DataModify in a transaction";
  }
  return "";
}

// Stores the change of record n (read as n) through given.
void StoreChange(ZdFile& file, Store store, int32_t n, ZdFileRecord* given) {
  if (store == Store::kModifyAlone) {
    file.DataModify(n, given);
    return;
  }
  ZdTransaction* transaction = file.BeginTransaction(true);
  try {
    if (store == Store::kSaveRecord)
      file.SaveRecord(transaction, given);
    else
      file.DataModify(n, given);
  } catch (...) {
    file.EndTransaction(transaction);
    throw;
  }
  file.EndTransaction(transaction);
}

// The caller reads record 3, changes it and stores it after another holder's commit (another file object or
// another process) that may have put another record at number 3, whether or not it changed the count. The
// record read is not written over whatever record holds its number now: the store is refused, saying to read
// the record again, the table is the other holder's commit and the record stays as the caller filled it; read
// again, the change is stored over k3, wherever it stands.
TEST_F(ZdCallersRecord, ARecordReadBeforeAnotherHoldersCommitIsNeverStoredOverAnotherRecord) {
  const std::vector<Kind> kinds = KindsWhere([](const Kind& k) { return k.shifts; });
  const OtherChange changes[] = {OtherChange::kRewrite, OtherChange::kDeleteAndAppend, OtherChange::kDelete};
  const Store stores[] = {Store::kSaveRecord, Store::kModifyAlone, Store::kModifyInTransaction};
  size_t i = 0;
  for (const Kind& kind : kinds) {
    for (const OtherChange change : changes) {
      for (const Store store : stores) {
        SCOPED_TRACE(testing::Message() << kind.name << ", the other holder " << NameOf(change) << ", "
                                        << NameOf(store));
        ForRecordsAndHolders(i++, [&](bool nullRecord, Other other) {
          const std::string path = MakeTableOf(kind, FreshFolder(dir_.path(), "case"), "keyed", kOwn,
                                               {{"k1", "v1"}, {"k2", "v2"}, {"k3", "v3"}, {"k4", "v4"}});
          std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
          ZdFileRecord& own = *file->GetCurrentRecord();
          file->GotoRecord(3, nullptr);
          own.PutAlpha(kValue, "changed");
          OtherCommits(kind, path, other, change);

          ZdFileRecord* given = nullRecord ? nullptr : &own;
          const std::string refused = ErrorOf([&] { StoreChange(*file, store, 3, given); });
          EXPECT_NE(refused.find("read the record again"), std::string::npos) << refused;
          EXPECT_NE(refused.find(path), std::string::npos) << refused;
          EXPECT_EQ(PairOf(own), std::make_pair(std::string("k3"), std::string("changed")));
          EXPECT_EQ(PairsIn(kind, path), AfterOther(change)) << "the change was stored over another record";

          // Read again where it stands now, the record takes the change.
          Pairs expected = AfterOther(change);
          int32_t n = 0;
          for (size_t r = 0; r < expected.size(); ++r)
            if (expected[r].first == "k3") n = static_cast<int32_t>(r) + 1;
          expected[n - 1].second = "changed";
          std::unique_ptr<ZdFileRecord> kept(own.Clone());
          file->GotoRecord(n, nullptr);
          own.LoadFromFields(*kept);
          const ZdRaised stored = RaisedBy([&] { StoreChange(*file, store, n, given); });
          EXPECT_FALSE(stored.raised) << stored.message;
          file->Close();
          EXPECT_EQ(PairsIn(kind, path), expected);
        });
      }
    }
  }
}

// One case for each kind that changes records in place and each pattern, so that the sweeps run side by side.
class ZdCallersRecordRetry : public ZdCallersRecord, public ::testing::WithParamInterface<KindAndPart> {};

// Each write of the change, in turn, is refused once. The own record is given and a null record by turns.
TEST_P(ZdCallersRecordRetry, AChangeGivenUpAfterAFailedWriteStoresWhatTheCallerFilledWhenTriedAgain) {
  const Kind& kind = AllKinds()[GetParam().kind];
  const Pattern& pattern = kPatterns[GetParam().part];
  SCOPED_TRACE(testing::Message() << kind.name << ", " << NameOf(pattern));
  int givenUp = 0;
  for (int failAt = 1;; ++failAt) {
    const bool nullRecord = failAt % 2 == 0;
    const std::string path = MakeCase(kind);
    // A flush of mapped pages (the clustered type's) counts as a write.
    const testsupport::FailedRunEnd end = testsupport::RunFailingAtWrite(failAt, ENOSPC, [&] {
      const testsupport::ChildChecks checks;
      ZdRaised failed;
      const ZdRaised broke = RaisedBy([&] {
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        ZdFileRecord& own = *file->GetCurrentRecord();
        const std::pair<std::string, std::string> filled = FillOwnRecord(*file, pattern.change);
        // The change, said given up by its call or by its transaction's end (a begin that failed began none);
        // tried again, it answers whatever refused it.
        auto change = [&](bool tryingAgain) -> ZdRaised {
          ZdFileRecord* given = nullRecord ? nullptr : &own;
          if (!pattern.inTransaction) return RaisedBy([&] { MakeChange(*file, pattern.change, nullptr, given); });
          ZdTransaction* transaction = nullptr;
          const ZdRaised began = RaisedBy([&] { transaction = file->BeginTransaction(true); });
          if (began.raised) return began;
          const ZdRaised made = RaisedBy([&] { MakeChange(*file, pattern.change, transaction, given); });
          const ZdRaised ended = RaisedBy([&] { file->EndTransaction(transaction); });
          if (tryingAgain) return made.raised ? made : ended;
          EXPECT_TRUE(ended.raised || !made.raised) << "a transaction whose write failed was committed";
          return ended;
        };
        testsupport::CountWrites(true);
        failed = change(false);
        testsupport::CountWrites(false);
        if (failed.raised) {
          EXPECT_EQ(PairOf(own), filled) << "the give-up changed the caller's record";
          const ZdRaised retried = change(true);
          EXPECT_FALSE(retried.raised) << "the change tried again: " << retried.message;
        }
        EXPECT_EQ(PairOf(own), filled) << "the change changed the caller's record";
        file->Close();
      });
      EXPECT_FALSE(broke.raised) << broke.message;
      return checks.Failed() ? 3 : failed.raised ? 10 : 0;
    }, 1, true);
    if (end.run == testsupport::FailedRun::kNotTraceable) GTEST_SKIP() << "tracing is not allowed here";
    EXPECT_NE(end.run, testsupport::FailedRun::kBroken) << "write " << failAt;
    EXPECT_TRUE(end.exitStatus == 0 || end.exitStatus == 10)
        << "write " << failAt << (nullRecord ? " (null record)" : " (own record)")
        << ": the writer failed its checks (exit status " << end.exitStatus << ")";
    if (end.run == testsupport::FailedRun::kBroken || (end.exitStatus != 0 && end.exitStatus != 10)) break;
    if (end.exitStatus == 10) ++givenUp;
    EXPECT_EQ(PairsIn(kind, path), Changed(pattern.change, {{"k1", "v1"}, {"k2", "v2"}})) << "write " << failAt;
    if (end.run == testsupport::FailedRun::kFinished) break;
  }
  EXPECT_GT(givenUp, 0) << "no change was given up";
}

INSTANTIATE_TEST_SUITE_P(EveryKindAndChange, ZdCallersRecordRetry,
                         ::testing::ValuesIn(KindsAndParts(std::size(kPatterns),
                                                           [](const Kind& kind, size_t) {
                                                             return kind.changesInPlace;
                                                           })),
                         [](const ::testing::TestParamInfo<KindAndPart>& info) {
                           return CaseName(AllKinds()[info.param.kind].name) + "_" +
                                  CaseName(NameOf(kPatterns[info.param.part]));
                         });

}  // namespace
