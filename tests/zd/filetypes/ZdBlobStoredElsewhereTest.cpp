// A blob id is given by one file object and good for the table it gave it in. One record stored by two file
// objects (of two tables, or two of the same table) in turn, with either one's change committed or given up in
// either order, keeps its own blob everywhere: each store takes an id of its own table for the record's bytes,
// never the id another file object gave (still pending in that object's transaction, or kept by its commit),
// which in another table names another record's blob or none. The record stored reads its own blob, and a fresh
// open of each table, which checks every record's blob id against the blob table, reads each record's own blob.
// Two file objects of one table in one thread take turns: the second object's store while the first holds the
// table is refused at once, and once the first commits or gives up, the second stores the record's own blob.
// Fixed-width and clustered tables are checked, whose records hold a blob until a file stores them (the compressed
// binary type refuses a blob field, the CSV and gzip types keep none); a clustered table has one writer from its
// open to its close, so its records are stored by objects of two tables only, and read in key order.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>

#include <memory>
#include <string>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdBlobDocs.h"
#include "ZdException.h"
#include "ZdKillAtWrite.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"

namespace {

using namespace tablekinds;
using namespace blobdocs;

enum class Step {
  kRead1,          // object 1 reads record 2 (bravo, its own blob) into the record
  kStore1,         // object 1 appends the record in its transaction (begun when it has none)
  kStore2,         // the same for object 2
  kStore2Outside,  // object 2 appends the record outside a transaction: a commit of its own
  kStore2Refused,  // object 2's append outside a transaction is refused at once, naming the table object 1 holds
  kCommit1,
  kCommit2,
  kGiveUp1,  // the commit of object 1's transaction fails (a file-size limit, as a full disk would): given up
  kGiveUp2,
};

struct Case {
  const char* name;
  bool sameTable;  // object 2 opens table 1; otherwise a table of its own
  std::vector<Step> steps;
  Contents table1;
  Contents table2;  // of object 2's own table
};

// The tag the record's blob names, or the refusal of its read.
std::string TagRead(const ZdFileRecord& record) {
  std::string tag;
  const ZdRaised raised = RaisedBy([&] { tag = TagOf(record); });
  return raised.raised ? "<refused> " + raised.message : tag;
}

// Table 2: the fields of table 1, its records xray, yankee and zulu each with a blob of its own, so that every id
// table 1 gives, or holds, names another blob in table 2 (and id 4, the next table 2 gives, none in table 1).
void MakeOtherTable(const Kind& kind, const std::string& path) {
  {
    auto fields = MakeTestFields({{"Name", 'A', 8}, {"Doc", 'B', 16}});
    std::unique_ptr<ZdFile> maker(kind.make());
    maker->Create(path.c_str(), *fields, IsClustered(kind) ? 1 : 0, false);
  }
  std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
  ZdTransaction* transaction = file->BeginTransaction(true);
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  for (const char* name : {"xray", "yankee", "zulu"}) {
    PutNameAndBlob(*record, name);
    file->AppendRecord(transaction, record.get(), true);
  }
  file->EndTransaction(transaction);
  file->Close();
}

// The kinds whose records hold a blob until a file stores them.
std::vector<Kind> HoldingKinds() {
  return KindsWhere([](const Kind& k) { return std::string(k.extension) == ".txd" || IsClustered(k); });
}

// The contents as the kind reads its records: a clustered table in key order.
Contents AsRead(const Kind& kind, Contents contents) {
  if (IsClustered(kind)) std::sort(contents.begin(), contents.end());
  return contents;
}

class ZdBlobStoredElsewhere : public TableTest {};

TEST_F(ZdBlobStoredElsewhere, ARecordStoredByAnotherFileObjectTakesAnIdOfThatObjectsTableForItsOwnBlob) {
  using S = Step;
  const Contents docs = {{"alpha", "alpha"}, {"bravo", "bravo"}};
  const Contents docs2 = {{"xray", "xray"}, {"yankee", "yankee"}, {"zulu", "zulu"}};
  auto with = [](Contents contents, const std::string& name) {
    contents.emplace_back(name, name);
    return contents;
  };
  const Case cases[] = {
      {"stored in 1's transaction, then in table 2 outside a transaction; 1 commits",
       false, {S::kStore1, S::kStore2Outside, S::kCommit1}, with(docs, "mine"), with(docs2, "mine")},
      {"stored in 1's transaction, then in 2's; 2 commits, 1 is given up",
       false, {S::kStore1, S::kStore2, S::kCommit2, S::kGiveUp1}, docs, with(docs2, "mine")},
      {"stored in 1's transaction, then in 2's; 1 commits, 2 is given up",
       false, {S::kStore1, S::kStore2, S::kCommit1, S::kGiveUp2}, with(docs, "mine"), docs2},
      {"stored in 1's transaction, then in 2's; 2 commits, then 1",
       false, {S::kStore1, S::kStore2, S::kCommit2, S::kCommit1}, with(docs, "mine"), with(docs2, "mine")},
      {"stored in 2's transaction, then in 1's; 1 commits, 2 is given up",
       false, {S::kStore2, S::kStore1, S::kCommit1, S::kGiveUp2}, with(docs, "mine"), docs2},
      {"stored in 2's transaction, then in 1's; 2 commits, 1 is given up",
       false, {S::kStore2, S::kStore1, S::kCommit2, S::kGiveUp1}, docs, with(docs2, "mine")},
      {"stored and committed in table 1, then stored in table 2",
       false, {S::kStore1, S::kCommit1, S::kStore2Outside}, with(docs, "mine"), with(docs2, "mine")},
      {"read from table 1, then stored in table 2",
       false, {S::kRead1, S::kStore2Outside}, docs, with(docs2, "bravo")},
      {"stored in 1's transaction; another object of the table is refused, then stores it once 1 committed",
       true, {S::kStore1, S::kStore2Refused, S::kCommit1, S::kStore2Outside}, with(with(docs, "mine"), "mine"), {}},
      {"stored in 1's transaction, given up; another object of the table stores it",
       true, {S::kStore1, S::kGiveUp1, S::kStore2Outside}, with(docs, "mine"), {}},
      {"read by one object of the table, stored by another", true, {S::kRead1, S::kStore2Outside},
       with(docs, "bravo"), {}},
  };
  for (const Kind& kind : HoldingKinds()) {
    for (const Case& c : cases) {
      if (c.sameTable && IsClustered(kind)) continue;
      SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
      const std::string folder = FreshFolder(dir_.path(), "case");
      const std::string path1 = folder + "/docs" + kind.extension;
      const std::string path2 = c.sameTable ? path1 : folder + "/other" + kind.extension;
      MakeDocsTable(kind, path1);
      if (!c.sameTable) MakeOtherTable(kind, path2);
      const bool reads = c.steps.front() == S::kRead1;

      // In a child: a transaction given up lowers the child's file-size limit for its commit.
      testsupport::RunInDyingChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        std::unique_ptr<ZdFile> one = Open(kind, path1, kReadWrite);
        std::unique_ptr<ZdFile> two = Open(kind, path2, kReadWrite);
        std::unique_ptr<ZdFileRecord> record(one->GetNewRecord());
        PutNameAndBlob(*record, "mine");
        auto store = [&](ZdFile& file) {
          ZdTransaction* transaction = file.GetTransaction() ? file.GetTransaction() : file.BeginTransaction(true);
          file.AppendRecord(transaction, record.get(), true);
        };
        auto giveUp = [&](ZdFile& file) {
          rlimit limit{16, RLIM_INFINITY};
          ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
          const ZdRaised ended = RaisedBy([&] { file.EndTransaction(file.GetTransaction()); });
          limit.rlim_cur = RLIM_INFINITY;
          ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
          EXPECT_TRUE(ended.raised) << "the commit past the limit was reported done";
        };
        for (const Step step : c.steps) {
          SCOPED_TRACE(static_cast<int>(step));
          const ZdRaised raised = RaisedBy([&] {
            switch (step) {
              case S::kRead1: one->GotoRecord(2, record.get()); break;
              case S::kStore1: store(*one); break;
              case S::kStore2: store(*two); break;
              case S::kStore2Outside: two->DataAppend(record.get()); break;
              case S::kStore2Refused: {
                const ZdRaised refused = RaisedBy([&] { two->DataAppend(record.get()); });
                EXPECT_TRUE(refused.raised) << "object 2 stored beside object 1's transaction";
                EXPECT_NE(refused.message.find(path1), std::string::npos) << refused.message;
                break;
              }
              case S::kCommit1: one->EndTransaction(one->GetTransaction()); break;
              case S::kCommit2: two->EndTransaction(two->GetTransaction()); break;
              case S::kGiveUp1: giveUp(*one); break;
              case S::kGiveUp2: giveUp(*two); break;
            }
          });
          EXPECT_FALSE(raised.raised) << raised.message;
          EXPECT_EQ(TagRead(*record), reads ? "bravo" : "mine") << "the record reads another blob";
        }
        two->Close();
        one->Close();
      });
      EXPECT_EQ(ContentsIn(kind, path1), AsRead(kind, c.table1));
      if (!c.sameTable) {
        EXPECT_EQ(ContentsIn(kind, path2), AsRead(kind, c.table2));
      }
    }
  }
}

}  // namespace

// An id is good for the commit it was given or read at, too. Another file object of the table deletes the line
// whose blob the record holds (its id freed) and gives the id to a blob of its own; the record stored again by
// its own file object then takes a fresh id for the blob it holds (one it put), or is refused, naming the table,
// when it holds the blob only by its id (a record read before that commit: read the record again). No record is
// stored naming the other object's blob.
TEST_F(ZdBlobStoredElsewhere, ARecordStoredAgainAfterItsBlobsIdWentToAnotherBlobKeepsItsOwnBlobOrIsRefused) {
  struct Again {
    const char* name;
    bool reads;  // the record is record 2 (bravo) read; otherwise it is put, "mine", and appended as record 3
    Contents table;
  };
  const Again cases[] = {
      {"put and stored, stored again", false, {{"alpha", "alpha"}, {"bravo", "bravo"}, {"other", "other"},
                                               {"mine", "mine"}}},
      {"read, stored", true, {{"alpha", "alpha"}, {"other", "other"}}},
  };
  const Kind kind = KindsWhere([](const Kind& k) { return std::string(k.extension) == ".txd"; }).at(0);
  for (const Again& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = FreshFolder(dir_.path(), "again") + "/docs" + kind.extension;
    MakeDocsTable(kind, path);
    std::unique_ptr<ZdFile> one = Open(kind, path, kReadWrite);
    std::unique_ptr<ZdFileRecord> record(one->GetNewRecord());
    if (c.reads) {
      one->GotoRecord(2, record.get());
    } else {
      PutNameAndBlob(*record, "mine");
      one->DataAppend(record.get());
    }
    const std::string tag = c.reads ? "bravo" : "mine";
    const int32_t line = c.reads ? 2 : 3;
    const int32_t id = record->GetBLOBIndex(kDoc);
    ASSERT_GT(id, 0);
    {
      std::unique_ptr<ZdFile> two = Open(kind, path, kReadWrite);
      std::unique_ptr<ZdFileRecord> its(two->GetNewRecord());
      two->DataDelete(line, its.get());
      PutNameAndBlob(*its, "other");
      two->DataAppend(its.get());
      ASSERT_EQ(its->GetBLOBIndex(kDoc), id) << "the other blob did not take the freed id";
      two->Close();
    }
    const ZdRaised stored = RaisedBy([&] { one->DataAppend(record.get()); });
    if (c.reads) {
      EXPECT_TRUE(stored.raised) << "a record read before another commit was stored by its blob's id";
      EXPECT_NE(stored.message.find(path), std::string::npos) << stored.message;
      EXPECT_NE(stored.message.find("read the record again"), std::string::npos) << stored.message;
    } else {
      EXPECT_FALSE(stored.raised) << stored.message;
      EXPECT_EQ(TagRead(*record), tag) << "the record stored reads another blob";
    }
    one->Close();
    EXPECT_EQ(ContentsIn(kind, path), c.table);
  }
}

// A clustered table's reader reads a record beside the writer, which stores it (renamed, its key is unique):
// the record's blob, held by an id of the reader's commit, is read there and takes a fresh id of the writer's
// with its bytes, or, once the writer committed the delete of the record whose blob it is (its id freed, for
// another blob to take), the store is refused, naming the table (read the record again), instead of naming a
// blob that is gone.
TEST_F(ZdBlobStoredElsewhere, AClusteredReadersRecordStoredByTheWriterKeepsItsOwnBlobOrIsRefused) {
  struct Reread {
    const char* name;
    bool idGoesElsewhere;  // the writer first deletes bravo and appends a record "other" with a blob
    Contents table;
  };
  const Reread cases[] = {
      {"stored by the writer", false, {{"alpha", "alpha"}, {"bravo", "bravo"}, {"copy", "bravo"}}},
      {"stored by the writer after it deleted the blob's record", true, {{"alpha", "alpha"}, {"other", "other"}}},
  };
  const Kind kind = KindsWhere(IsClustered).at(0);
  for (const Reread& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = FreshFolder(dir_.path(), "reader") + "/docs" + kind.extension;
    MakeDocsTable(kind, path);
    std::unique_ptr<ZdFile> reader = Open(kind, path, ZDIO_OPEN_READ);
    std::unique_ptr<ZdFile> writer = Open(kind, path, kReadWrite);
    std::unique_ptr<ZdFileRecord> record(reader->GetNewRecord());
    reader->GotoRecord(2, record.get());
    const int32_t id = record->GetBLOBIndex(kDoc);
    ASSERT_GT(id, 0);
    record->PutAlpha(kName, "copy");
    if (c.idGoesElsewhere) {
      std::unique_ptr<ZdFileRecord> its(writer->GetNewRecord());
      writer->DataDelete(2, its.get());
      PutNameAndBlob(*its, "other");
      writer->DataAppend(its.get());
    }
    const ZdRaised stored = RaisedBy([&] { writer->DataAppend(record.get()); });
    if (c.idGoesElsewhere) {
      EXPECT_TRUE(stored.raised) << "a record read before the writer's commit was stored by its blob's id";
      EXPECT_NE(stored.message.find(path), std::string::npos) << stored.message;
      EXPECT_NE(stored.message.find("read the record again"), std::string::npos) << stored.message;
    } else {
      EXPECT_FALSE(stored.raised) << stored.message;
      EXPECT_EQ(TagRead(*record), "bravo") << "the record stored reads another blob";
    }
    writer->Close();
    reader->Close();
    EXPECT_EQ(ContentsIn(kind, path), c.table);
  }
}

// A record is the caller's and may outlive the file object that made it, read it or gave it its blob. Once that
// object is closed (or destroyed), a store of the record by another file object (of the same table, of another
// table, or the same object opened again) never reaches the closed object's blob file: a blob the record holds
// only by an id of that table (a record read there) is refused at the store, naming the table (read the record
// again), with nothing stored; a blob whose bytes the record holds (put into it, and stored or not before the
// close) is stored with its bytes and read back from them. Append and modify alike.
TEST_F(ZdBlobStoredElsewhere, ARecordWhoseFileObjectWasClosedIsStoredWithTheBytesItHoldsOrRefused) {
  enum class Got { kRead, kPut, kPutAndStored };
  enum class End { kClosed, kDestroyed };
  enum class By { kAnotherOfTheTable, kAnotherTable, kItselfOpenedAgain };
  struct Source {
    const char* name;
    Got got;
    bool refused;  // the record holds its blob only by an id of the closed object's table
  };
  const Source sources[] = {
      {"read from the table", Got::kRead, true},
      {"given a blob", Got::kPut, false},
      {"given a blob and stored by it", Got::kPutAndStored, false},
  };
  const std::pair<End, const char*> ends[] = {{End::kClosed, "closed"}, {End::kDestroyed, "closed and destroyed"}};
  const std::pair<By, const char*> stores[] = {{By::kAnotherOfTheTable, "another object of the table"},
                                               {By::kAnotherTable, "an object of another table"},
                                               {By::kItselfOpenedAgain, "the object itself, opened again"}};
  for (const Kind& kind : HoldingKinds()) {
    for (const Source& source : sources) {
      for (const auto& [end, endName] : ends) {
        for (const auto& [by, byName] : stores) {
          if (end == End::kDestroyed && by == By::kItselfOpenedAgain) continue;
          for (const bool modify : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + ": a record " + source.name + ", its object " + endName +
                         ", stored by " + byName + (modify ? " over record 1" : " as a new record"));
            const std::string folder = FreshFolder(dir_.path(), "orphan");
            const std::string path1 = folder + "/docs" + kind.extension;
            const std::string path2 = by == By::kAnotherTable ? folder + "/other" + kind.extension : path1;
            MakeDocsTable(kind, path1);
            if (path2 != path1) MakeOtherTable(kind, path2);

            std::unique_ptr<ZdFile> one = Open(kind, path1, kReadWrite);
            std::unique_ptr<ZdFileRecord> record(one->GetNewRecord());
            if (source.got == Got::kRead) {
              one->GotoRecord(2, record.get());
            } else {
              PutNameAndBlob(*record, "mine");
              if (source.got == Got::kPutAndStored) one->DataAppend(record.get());
            }
            const std::string tag = TagRead(*record);
            one->Close();
            if (end == End::kDestroyed) one.reset();

            const Contents before = ContentsIn(kind, path2);
            std::unique_ptr<ZdFile> two;
            if (by == By::kItselfOpenedAgain)
              one->Open(path1.c_str(), kReadWrite, nullptr, nullptr, nullptr);
            else
              two = Open(kind, path2, kReadWrite);
            ZdFile& storer = two ? *two : *one;
            // The record takes the key of the record it replaces, or a key of its own.
            const std::string name = modify ? before.front().first : "copy";
            record->PutAlpha(kName, name.c_str());
            const ZdRaised stored = RaisedBy([&] {
              if (modify)
                storer.DataModify(1, record.get());
              else
                storer.DataAppend(record.get());
            });
            storer.Close();

            Contents after = before;
            if (source.refused) {
              EXPECT_TRUE(stored.raised) << "a blob id of a closed file object's table was stored";
              EXPECT_NE(stored.message.find(path1), std::string::npos) << stored.message;
              EXPECT_NE(stored.message.find("read the record again"), std::string::npos) << stored.message;
            } else {
              EXPECT_FALSE(stored.raised) << stored.message;
              EXPECT_EQ(TagRead(*record), tag) << "the record stored reads another blob";
              if (modify)
                after.front() = {name, tag};
              else
                after.emplace_back(name, tag);
            }
            EXPECT_EQ(ContentsIn(kind, path2), AsRead(kind, after));
          }
        }
      }
    }
  }
}
