// Every record keeps its own blob. A blob put into a record before the writer's lock (PutBLOB, then a change
// outside a transaction, or PutBLOB, then BeginTransaction and the change) takes its id only when the record is
// stored, under the lock, from the blob table as the last commit left it: another holder's commit in between
// (another file object of this program, or another process) that gave a blob of its own an id keeps its blob,
// the record stored reads the blob it was given, and a fresh open, which checks every record's blob against the
// blob table, reads each record's own blob (a SaveRecord of a record read before that commit is refused, saying
// to read the record again, and the record read again takes the blob put again). The types that keep blobs are checked alike: fixed-width tables,
// which writers share, and clustered tables, whose one writer holds the table from its open to its close, so
// that the other holder's change is refused and no commit comes between the blob and its record.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "TXDFile.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdException.h"
#include "ZdKillAtWrite.h"
#include "ZdRaised.h"
#include "ZdBlobDocs.h"
#include "ZdTableKinds.h"
#include "ZdTwoProcesses.h"

namespace {

using namespace tablekinds;
using namespace blobdocs;
using twoprocesses::ExpectChildSucceeded;
using twoprocesses::Spawn;

Kind KindOf(const std::string& extension) {
  return KindsWhere([&](const Kind& kind) { return kind.extension == extension; }).at(0);
}

// The kinds of table that keep blobs, each with a Name A(8) (a clustered table's key) and a Doc B(16).
std::vector<Kind> BlobKinds() { return {KindOf(".txd"), KindOf(".zdf")}; }

enum class Other { kObject, kProcess };
enum class Change { kAppendOutside, kAppendInTransaction, kModifyOutside, kSaveInTransaction };

struct Pattern {
  const char* name;
  Change change;
  Other other;
};

class ZdCallersBlob : public TableTest {};

TEST_F(ZdCallersBlob, ABlobPutBeforeTheWritersLockTakesItsIdUnderTheLockAndEveryRecordKeepsItsOwnBlob) {
  const Pattern patterns[] = {
      {"PutBLOB, DataAppend; beside another file object", Change::kAppendOutside, Other::kObject},
      {"PutBLOB, DataAppend; beside another process", Change::kAppendOutside, Other::kProcess},
      {"PutBLOB, BeginTransaction, AppendRecord; beside another file object", Change::kAppendInTransaction,
       Other::kObject},
      {"PutBLOB, BeginTransaction, AppendRecord; beside another process", Change::kAppendInTransaction,
       Other::kProcess},
      {"PutBLOB, DataModify; beside another file object", Change::kModifyOutside, Other::kObject},
      {"PutBLOB, DataModify; beside another process", Change::kModifyOutside, Other::kProcess},
      {"PutBLOB, BeginTransaction, SaveRecord; beside another file object", Change::kSaveInTransaction,
       Other::kObject},
      {"PutBLOB, BeginTransaction, SaveRecord; beside another process", Change::kSaveInTransaction,
       Other::kProcess},
  };
  for (const Kind& kind : BlobKinds()) {
    SCOPED_TRACE(kind.name);
    const bool shared = !IsClustered(kind);
    for (const Pattern& pattern : patterns) {
      SCOPED_TRACE(pattern.name);
      const std::string path = FreshFolder(dir_.path(), "case") + "/docs" + kind.extension;
      MakeDocsTable(kind, path);

      // The caller reads the table and puts its blob into a record: a new one, or record 2.
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
      std::unique_ptr<ZdFileRecord> mine(file->GetNewRecord());
      const bool appends =
          pattern.change == Change::kAppendOutside || pattern.change == Change::kAppendInTransaction;
      if (appends) {
        mine->PutAlpha(kName, "mine");
      } else {
        file->GotoRecord(2, mine.get());
      }
      PutBlob(*mine, "mine");

      // Another holder gives record 1 a new blob and commits; a clustered table's writer keeps it out.
      auto otherCommits = [&] {
        const ZdRaised refused = RaisedBy([&] {
          std::unique_ptr<ZdFile> other = Open(kind, path, kReadWrite);
          ZdTransaction* transaction = other->BeginTransaction(true);
          other->GotoRecord(1, nullptr);
          PutBlob(*other->GetCurrentRecord(), "other");
          other->SaveRecord(transaction, nullptr);
          other->EndTransaction(transaction);
          other->Close();
        });
        EXPECT_EQ(refused.raised, !shared) << refused.message;
        if (refused.raised) {
          EXPECT_NE(refused.message.find(path), std::string::npos) << refused.message;
        }
      };
      if (pattern.other == Other::kObject)
        otherCommits();
      else
        ExpectChildSucceeded(Spawn(otherCommits));

      const ZdRaised raised = RaisedBy([&] {
        switch (pattern.change) {
          case Change::kAppendOutside:
            file->DataAppend(mine.get());
            break;
          case Change::kModifyOutside:
            file->DataModify(2, mine.get());
            break;
          case Change::kAppendInTransaction:
          case Change::kSaveInTransaction: {
            ZdTransaction* transaction = file->BeginTransaction(true);
            if (appends) {
              file->AppendRecord(transaction, mine.get(), true);
            } else {
              // A record read before another holder's commit is not saved over its number (the commit may
              // have put another record there): the caller reads it again and puts its blob again, still
              // before the writer's lock.
              const ZdRaised refused = RaisedBy([&] { file->SaveRecord(transaction, mine.get()); });
              EXPECT_EQ(refused.raised, shared) << refused.message;
              if (refused.raised) {
                EXPECT_NE(refused.message.find("read the record again"), std::string::npos) << refused.message;
                file->EndTransaction(transaction);
                file->GotoRecord(2, mine.get());
                PutBlob(*mine, "mine");
                transaction = file->BeginTransaction(true);
                file->SaveRecord(transaction, mine.get());
              }
            }
            file->EndTransaction(transaction);
            break;
          }
        }
        EXPECT_EQ(TagOf(*mine), "mine") << "the record stored reads another blob";
        file->Close();
      });
      EXPECT_FALSE(raised.raised) << raised.message;

      const std::string first = shared ? "other" : "alpha";
      const Contents expected = appends ? Contents{{"alpha", first}, {"bravo", "bravo"}, {"mine", "mine"}}
                                        : Contents{{"alpha", first}, {"bravo", "mine"}};
      EXPECT_EQ(ContentsIn(kind, path), expected);
    }
  }
}

// A write whose counting fails (the record's other blob field names a blob that is not in use) gives back the
// id it gave the record's new blob: the blob waits in the record again, no count is left behind, and the record
// stored once its other field is mended holds its blob alone.
TEST_F(ZdCallersBlob, AWriteThatFailsLeavesTheBlobWaitingInTheRecordAndNoCountBehind) {
  const std::string path = FreshFolder(dir_.path(), "failed") + "/docs.txd";
  auto fields = MakeTestFields({{"Name", 'A', 8}, {"Doc", 'B', 16}, {"Ref", 'B', 16}});
  {
    TXDFile maker;
    maker.Create(path.c_str(), *fields, 0, false);
  }
  TXDFile file(path.c_str(), kReadWrite);
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  record->PutAlpha(kName, "mine");
  PutBlob(*record, "mine");
  record->PutAlpha(2, "99");  // no blob of the table
  ZdTransaction* transaction = file.BeginTransaction(true);
  EXPECT_EQ(ErrorOf([&] { file.AppendRecord(transaction, record.get(), true); }), "Cannot reference an unused BLOB.");
  EXPECT_EQ(record->GetBLOBIndex(kDoc), 0) << "the blob keeps an id given for a write that failed";
  EXPECT_EQ(TagOf(*record), "mine");
  record->PutBlank(2);
  file.AppendRecord(transaction, record.get(), true);
  file.EndTransaction(transaction);
  EXPECT_EQ(TagOf(*record), "mine");
  const int32_t id = record->GetBLOBIndex(kDoc);
  ASSERT_GT(id, 0);
  EXPECT_EQ(file.GetBlobFile()->GetDescriptor(id).GetReferenceCount(), 1);
  file.Close();
  EXPECT_EQ(ContentsIn(KindOf(".txd"), path), (Contents{{"mine", "mine"}}));
}

// A transaction given up because a write failed (a file-size limit, as a full disk would) leaves nothing of its
// own in the writer's blob table: the writer's next change reads the table as the last commit left it, so the
// blobs another holder committed meanwhile keep their ids and their bytes, and every record reads its own blob.
TEST_F(ZdCallersBlob, ATransactionGivenUpLeavesTheBlobTableAsTheLastCommitLeftIt) {
  const Kind kind = KindOf(".txd");
  const std::string path = FreshFolder(dir_.path(), "given_up") + "/docs.txd";
  MakeDocsTable(kind, path);
  testsupport::RunInDyingChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    std::unique_ptr<ZdFile> writer = Open(kind, path, kReadWrite);
    std::unique_ptr<ZdFileRecord> record(writer->GetNewRecord());
    ZdTransaction* transaction = writer->BeginTransaction(true);
    record->PutAlpha(kName, "undone");
    PutBlob(*record, "undone");
    writer->AppendRecord(transaction, record.get(), true);
    // Every write past the first bytes of a file now fails: the commit fails and is given up.
    rlimit limit{16, RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const ZdRaised ended = RaisedBy([&] { writer->EndTransaction(transaction); });
    limit.rlim_cur = RLIM_INFINITY;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    EXPECT_TRUE(ended.raised) << "the commit past the limit was reported done";

    // Another file object gives two blobs of its own ids and commits.
    {
      std::unique_ptr<ZdFile> other = Open(kind, path, kReadWrite);
      std::unique_ptr<ZdFileRecord> its(other->GetNewRecord());
      ZdTransaction* theirs = other->BeginTransaction(true);
      for (const char* name : {"other1", "other2"}) {
        its->Clear();
        its->PutAlpha(kName, name);
        PutBlob(*its, name);
        other->AppendRecord(theirs, its.get(), true);
      }
      other->EndTransaction(theirs);
      other->Close();
    }

    // The writer stores a blob of its own.
    record->Clear();
    record->PutAlpha(kName, "later");
    PutBlob(*record, "later");
    transaction = writer->BeginTransaction(true);
    writer->AppendRecord(transaction, record.get(), true);
    writer->EndTransaction(transaction);
    writer->Close();
  });
  EXPECT_EQ(ContentsIn(kind, path),
            (Contents{{"alpha", "alpha"}, {"bravo", "bravo"}, {"other1", "other1"}, {"other2", "other2"},
                      {"later", "later"}}));
}

}  // namespace
