// A record keeps its own blob when its store is given up and tried again. A write the system refuses (a
// file-size limit, as a full disk would) gives up the change that stored the record, and with it the blob ids
// that change gave: the blob table is the last commit's again, and the next blob put or stored may take the same
// id. The caller then stores the same record again (a retry) after another record took that id (a record of the
// same file object, or of another file object of the table): the record stored reads its own blob, the other
// record its own, and a fresh open, which checks every record's blob id against the blob table, reads both. The
// same holds for a blob put into a record before a transaction that is given up without it. The types that keep
// blobs are checked alike (fixed-width and clustered tables; the other types store no blob).
#include <gtest/gtest.h>

#include <cerrno>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdException.h"
#include "ZdFailAtWrite.h"
#include "ZdRaised.h"
#include "ZdBlobDocs.h"
#include "ZdTableKinds.h"

namespace {

using namespace tablekinds;
using namespace blobdocs;

// The contents in key order (a clustered table walks its records by key).
Contents SortedContentsIn(const Kind& kind, const std::string& path) {
  Contents contents = ContentsIn(kind, path);
  std::sort(contents.begin(), contents.end());
  return contents;
}

// The writer's run as the sweep reads it: exit status 0, the change went through; 10, it was given up; any
// other, the writer failed its checks. False (said) when the run broke or the checks failed: the sweep stops.
bool WriterRanSoundly(const testsupport::FailedRunEnd& end, int failAt) {
  EXPECT_NE(end.run, testsupport::FailedRun::kBroken) << "write " << failAt;
  EXPECT_TRUE(end.exitStatus == 0 || end.exitStatus == 10)
      << "write " << failAt << ": the writer failed its checks (exit status " << end.exitStatus << ")";
  return end.run != testsupport::FailedRun::kBroken && (end.exitStatus == 0 || end.exitStatus == 10);
}

// One run of a sweep: the docs table of the kind made afresh at path, and a writer in a child whose failAt-th write
// is refused; write makes the writer's changes and answers what the change that met the refusal raised. The
// child's exit status is as WriterRanSoundly reads it.
template <class Write>
testsupport::FailedRunEnd RunWriter(const Kind& kind, const std::string& path, int failAt, Write&& write) {
  MakeDocsTable(kind, path);
  // A flush of mapped pages (the clustered type's) counts as a write.
  return testsupport::RunFailingAtWrite(failAt, ENOSPC, [&] {
    const testsupport::ChildChecks checks;
    ZdRaised failed;
    const ZdRaised broke = RaisedBy([&] { failed = write(); });
    EXPECT_FALSE(broke.raised) << broke.message;
    return checks.Failed() ? 3 : failed.raised ? 10 : 0;
  }, 1, true);
}

// Where the record "mine" meets the change given up.
enum class GivenUp {
  kStoredInATransaction,  // appended in a transaction whose write fails
  kStoredOutside,         // appended outside a transaction, a commit of its own whose write fails
  kPutBefore,             // its blob put, then a transaction of another record fails; mine is stored after
};
// Who stores a record with a blob of its own between the give-up and the retry.
enum class Other { kSameObject, kOtherObject };

struct Pattern {
  const char* name;
  GivenUp givenUp;
  Other other;
};

class ZdRetriedBlob : public TableTest {};

// Each write of the change, in turn, is refused once (as a full disk would); a change that raised was given up,
// and the caller stores its record again once another record has taken a blob id.
TEST_F(ZdRetriedBlob, ARecordWhoseStoreWasGivenUpKeepsItsOwnBlobWhenStoredAgain) {
  const Pattern patterns[] = {
      {"stored in a transaction given up; another record of the same file object", GivenUp::kStoredInATransaction,
       Other::kSameObject},
      {"stored in a transaction given up; another file object", GivenUp::kStoredInATransaction, Other::kOtherObject},
      {"stored outside a transaction, given up; another record of the same file object", GivenUp::kStoredOutside,
       Other::kSameObject},
      {"stored outside a transaction, given up; another file object", GivenUp::kStoredOutside, Other::kOtherObject},
      {"put before a transaction given up; another record of the same file object", GivenUp::kPutBefore,
       Other::kSameObject},
      {"put before a transaction given up; another file object", GivenUp::kPutBefore, Other::kOtherObject},
  };
  const std::vector<Kind> kinds =
      KindsWhere([](const Kind& k) { return std::string(k.extension) == ".txd" || IsClustered(k); });
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    for (const Pattern& pattern : patterns) {
      // A clustered table's one writer holds it from its open to its close: no other file object stores.
      if (IsClustered(kind) && pattern.other == Other::kOtherObject) continue;
      SCOPED_TRACE(pattern.name);
      int givenUp = 0;
      for (int failAt = 1;; ++failAt) {
        const std::string path = FreshFolder(dir_.path(), "case") + "/docs" + kind.extension;
        const testsupport::FailedRunEnd end = RunWriter(kind, path, failAt, [&] {
          ZdRaised failed;
          std::unique_ptr<ZdFile> writer = Open(kind, path, kReadWrite);
          std::unique_ptr<ZdFileRecord> mine(writer->GetNewRecord());
          PutNameAndBlob(*mine, "mine");
          std::unique_ptr<ZdFileRecord> undone(writer->GetNewRecord());
          PutNameAndBlob(*undone, "undone");

          // The change that meets the refused write.
          if (pattern.givenUp == GivenUp::kStoredOutside) {
            testsupport::CountWrites(true);
            failed = RaisedBy([&] { writer->DataAppend(mine.get()); });
          } else {
            ZdTransaction* transaction = writer->BeginTransaction(true);
            ZdFileRecord* stored = pattern.givenUp == GivenUp::kPutBefore ? undone.get() : mine.get();
            testsupport::CountWrites(true);
            failed = RaisedBy([&] { writer->AppendRecord(transaction, stored, true); });
            const ZdRaised ended = RaisedBy([&] { writer->EndTransaction(transaction); });
            if (!failed.raised) failed = ended;
          }
          testsupport::CountWrites(false);

          // Another record with a blob of its own is stored and committed.
          if (pattern.other == Other::kSameObject) {
            std::unique_ptr<ZdFileRecord> its(writer->GetNewRecord());
            PutNameAndBlob(*its, "other");
            ZdTransaction* transaction = writer->BeginTransaction(true);
            writer->AppendRecord(transaction, its.get(), true);
            writer->EndTransaction(transaction);
            EXPECT_EQ(TagOf(*its), "other");
          } else {
            std::unique_ptr<ZdFile> other = Open(kind, path, kReadWrite);
            std::unique_ptr<ZdFileRecord> its(other->GetNewRecord());
            PutNameAndBlob(*its, "other");
            other->DataAppend(its.get());
            other->Close();
          }

          // The caller stores its record again, unless the change was done (a record stored reads its blob
          // only as long as the table is the commit it was stored in).
          if (failed.raised || pattern.givenUp == GivenUp::kPutBefore) {
            EXPECT_EQ(TagOf(*mine), "mine") << "before the retry";
            const ZdRaised retried = RaisedBy([&] {
              ZdTransaction* transaction = writer->BeginTransaction(true);
              writer->AppendRecord(transaction, mine.get(), true);
              writer->EndTransaction(transaction);
            });
            EXPECT_FALSE(retried.raised) << retried.message;
            EXPECT_EQ(TagOf(*mine), "mine") << "the record stored again reads another blob";
          }
          writer->Close();
          return failed;
        });
        if (end.run == testsupport::FailedRun::kNotTraceable) GTEST_SKIP() << "tracing is not allowed here";
        if (!WriterRanSoundly(end, failAt)) break;
        if (end.exitStatus == 10) ++givenUp;
        Contents expected = {{"alpha", "alpha"}, {"bravo", "bravo"}, {"mine", "mine"}, {"other", "other"}};
        if (pattern.givenUp == GivenUp::kPutBefore && end.exitStatus == 0) expected.emplace_back("undone", "undone");
        EXPECT_EQ(SortedContentsIn(kind, path), expected) << "write " << failAt;
        if (end.run == testsupport::FailedRun::kFinished) break;
      }
      EXPECT_GT(givenUp, 0) << "no change was given up";
    }
  }
}

// The counts a commit let go are lowered once its lines are in the file, and the blob table stored again. When
// that write is refused, the commit stands (the counts stay above the lines: blobs kept longer) and the writer's
// blob table is read again as stored: the writer's next change gives ids from the table of the last commit
// (another file object's commit in between included), and its Close writes no table of its own, which would
// hold no lock and could overwrite another holder's commit.
TEST_F(ZdRetriedBlob, ACommitWhoseCountsCouldNotBeLoweredLeavesNoTableForLaterChangesOrClose) {
  const Kind kind = KindsWhere([](const Kind& k) { return std::string(k.extension) == ".txd"; }).front();
  for (const bool appends : {true, false}) {
    SCOPED_TRACE(appends ? "the writer appends a record with a blob, then closes" : "the writer closes");
    int refused = 0;
    for (int failAt = 1;; ++failAt) {
      const std::string path = FreshFolder(dir_.path(), "settle") + "/docs.txd";
      const testsupport::FailedRunEnd end = RunWriter(kind, path, failAt, [&] {
        ZdRaised failed;
        std::unique_ptr<ZdFile> writer = Open(kind, path, kReadWrite);
        // Record alpha lets its blob go; a commit of its own.
        std::unique_ptr<ZdFileRecord> record(writer->GetNewRecord());
        writer->GotoRecord(1, record.get());
        record->PutBlank(kDoc);
        testsupport::CountWrites(true);
        failed = RaisedBy([&] { writer->DataModify(1, record.get()); });
        testsupport::CountWrites(false);
        // Another file object adds a record with a blob and commits.
        {
          std::unique_ptr<ZdFile> other = Open(kind, path, kReadWrite);
          std::unique_ptr<ZdFileRecord> its(other->GetNewRecord());
          PutNameAndBlob(*its, "other");
          other->DataAppend(its.get());
          other->Close();
        }
        if (appends) {
          std::unique_ptr<ZdFileRecord> mine(writer->GetNewRecord());
          PutNameAndBlob(*mine, "mine");
          writer->DataAppend(mine.get());
          EXPECT_EQ(TagOf(*mine), "mine");
        }
        writer->Close();
        return failed;
      });
      if (end.run == testsupport::FailedRun::kNotTraceable) GTEST_SKIP() << "tracing is not allowed here";
      if (!WriterRanSoundly(end, failAt)) break;
      if (end.exitStatus == 0 && end.run == testsupport::FailedRun::kFailedOnce) ++refused;
      Contents expected = {{"alpha", end.exitStatus == 10 ? "alpha" : ""}, {"bravo", "bravo"}, {"other", "other"}};
      if (appends) expected.insert(expected.begin() + 2, {"mine", "mine"});
      EXPECT_EQ(SortedContentsIn(kind, path), expected) << "write " << failAt;
      if (end.run == testsupport::FailedRun::kFinished) break;
    }
    EXPECT_GT(refused, 0) << "no refused write left the change committed";
  }
}

}  // namespace
