// A write the system refuses (a file-size limit, as a full disk would) names the file it could not write,
// whichever of a table's files that is: the data file of every file type, a clustered table's own index
// file, or a secondary index file; and the table reopened afterwards holds the records of its last commit.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <sys/resource.h>

#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdException.h"
#include "ZdFileTypeSupport.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"

namespace {

using namespace tablekinds;

class ZdWriteLimit : public TableTest {};

// The largest of the files whose names begin with prefix.
uintmax_t LargestFileOf(const std::string& prefix) {
  uintmax_t largest = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(prefix).parent_path()))
    if (entry.path().string().rfind(prefix, 0) == 0 && entry.is_regular_file())
      largest = std::max(largest, entry.file_size());
  return largest;
}

// Lowers this process's file-size limit to bytes; a write past it then fails (the signal is ignored).
void LimitFileSize(uintmax_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

// Many names, each of its own, so that no compression keeps a gzip file under the limit.
Names ManyNames() {
  Names names;
  uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    for (int k = 0; k < 8; ++k) {
      seed = seed * 1103515245u + 12345u;
      name += static_cast<char>('a' + (seed >> 16) % 26);
    }
    names.push_back(name);
  }
  return names;
}

// Appends a record of each name, each with a blob of its own of 300 bytes (the Doc field, number 1).
void AppendNamesWithBlobs(ZdFile& file, ZdTransaction* transaction, const Names& names) {
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  for (const std::string& name : names) {
    PutName(*record, name);
    const std::string bytes(300, name.front());
    record->PutBLOB(1, std::make_unique<ZdBlob>(bytes.data(), static_cast<uint32_t>(bytes.size())));
    file.AppendRecord(transaction, record.get(), true);
  }
}

// A clustered table at path keyed on Name A(8), with a blob field Doc, holding names (each with a blob).
std::string MakeClusteredTableWithBlobs(const std::string& path, const Names& names) {
  auto fields = MakeTestFields({{"Name", 'A', 8}, {"Doc", 'B', 8}});
  PADFileClustered().Create(path.c_str(), *fields, 1, false);
  PADFileClustered file;
  file.Open(path.c_str(), kReadWrite, nullptr, nullptr, nullptr);
  ZdTransaction* transaction = file.BeginTransaction(true);
  AppendNamesWithBlobs(file, transaction, names);
  file.EndTransaction(transaction);
  return path;
}

// Run in a child, whose limit can be lowered without harm. Each case's writer fails at the limit; its
// message names the file (of the table's files, the one the case writes past the limit) and the system's
// reason, and the table reopened afterwards holds the names committed before.
TEST_F(ZdWriteLimit, AWriteRefusedAtTheLimitNamesTheFileAndCostsNoCommit) {
  enum class Writes { kRecords, kIndexFile };
  const struct Case {
    const char* name;
    const char* kind;  // the table kind's extension
    Writes writes;
    const char* named;  // the extension of the file the message names; empty: any of the table's files
  } cases[] = {
      {"CSV records", ".csv", Writes::kRecords, ".csv"},
      {"fixed-width records", ".txd", Writes::kRecords, ".txd"},
      {"compressed binary records", ".cbf", Writes::kRecords, ".cbf"},
      {"gzip records", ".gz", Writes::kRecords, ".gz"},
      // A clustered table grows its data and its index file as records come: either may meet the limit.
      {"clustered records", ".zdf", Writes::kRecords, ""},
      // Every type writes its secondary index files alike.
      {"a fixed-width table's index file", ".txd", Writes::kIndexFile, ".000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Kind kind = KindsWhere([&](const Kind& k) { return std::string(k.extension) == c.kind; }).front();
    const Names committed = {"alpha", "bravo"};
    const std::string path = MakeTable(kind, Dir(), std::string("limited") + std::to_string(&c - cases), committed);
    const std::string table = path.substr(0, path.size() - std::string(kind.extension).size());
    testsupport::RunInDyingChild([&] {
      std::unique_ptr<ZdFile> file = Open(kind, path, kind.addsToOld ? kReadWrite : kReadWrite | ZDIO_OPEN_TRUNCATE);
      if (!kind.addsToOld) {
        ZdTransaction* first = file->BeginTransaction(true);
        AppendNames(*file, first, committed);
        file->EndTransaction(first);
      }
      std::string named = table + c.named;
      ZdRaised raised;
      if (c.writes == Writes::kRecords) {
        LimitFileSize(LargestFileOf(table) + 64);
        raised = RaisedBy([&] {
          ZdTransaction* transaction = file->BeginTransaction(true);
          AppendNames(*file, transaction, ManyNames());
          file->EndTransaction(transaction);
        });
      } else {
        named = file->IndexGetFileName(0).GetCString();
        LimitFileSize(16);
        raised = RaisedBy([&] { file->AddIndex(0, 0, 0, nullptr, ZdFile::kIndexVersion, nullptr); });
      }
      ASSERT_TRUE(raised.raised) << "the write was reported done";
      EXPECT_NE(raised.message.find("File too large"), std::string::npos) << raised.message;
      EXPECT_NE(raised.message.find("\"" + named), std::string::npos) << raised.message;
    });
    EXPECT_EQ(Sorted(ReadNames(*Open(kind, path, ZDIO_OPEN_READ))), committed);
  }
}

// A gzip table written outside a transaction, record by record, meets a file-size limit: every refusal (the
// append's, and the Flush's after it) names the table and gives the system's reason, never "Success".
TEST_F(ZdWriteLimit, AGzipWriteRefusedOutsideATransactionNamesTheTableAndTheReason) {
  const Kind kind = KindsWhere([](const Kind& k) { return std::string(k.extension) == ".gz"; }).front();
  const std::string path = MakeTable(kind, Dir(), "gzlimited", {"alpha", "bravo"});
  testsupport::RunInDyingChild([&] {
    std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite | ZDIO_OPEN_TRUNCATE);
    std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
    LimitFileSize(LargestFileOf(path) + 64);
    // Enough records that zlib writes to the file before the Flush.
    std::vector<std::string> refusals;
    const Names names = ManyNames();
    for (int round = 0; round < 20 && refusals.empty(); ++round) {
      for (const std::string& name : names) {
        PutName(*record, name);
        const ZdRaised raised = RaisedBy([&] { file->DataAppend(record.get()); });
        if (raised.raised) {
          refusals.push_back(raised.message);
          break;
        }
      }
    }
    const ZdRaised flushed = RaisedBy([&] { file->Flush(); });
    if (flushed.raised) refusals.push_back(flushed.message);
    ASSERT_FALSE(refusals.empty()) << "the writes were reported done";
    for (const std::string& refusal : refusals) {
      EXPECT_NE(refusal.find("\"" + path + "\""), std::string::npos) << refusal;
      EXPECT_NE(refusal.find("File too large"), std::string::npos) << refusal;
      EXPECT_EQ(refusal.find("Success"), std::string::npos) << refusal;
    }
  });
}

// A change refused at the limit inside a transaction leaves the transaction's undo journal as it stood: the
// runs the journal kept before the refusal are kept, whatever their place in the file. The writer goes on
// with the transaction (the record it changed first changed again) and stops before its commit; the table
// opens as its last commit.
TEST_F(ZdWriteLimit, AChangeRefusedInsideATransactionKeepsWhatItsUndoJournalSaved) {
  Names committed;
  for (int i = 1; i <= 100; ++i) committed.push_back("name" + std::to_string(i));
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, Dir(), "undone", committed);
    const std::string table = path.substr(0, path.size() - std::string(kind.extension).size());
    testsupport::RunInDyingChild([&] {
      const testsupport::ChildChecks checks;
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
      std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
      file->BeginTransaction(true);
      file->GotoRecord(2, record.get());
      PutName(*record, "first");  // each change keeps the line's length
      file->DataModify(2, record.get());
      // An insert in front of record 2 saves the bytes before it and those after it: the second part
      // meets the limit.
      LimitFileSize(LargestFileOf(table) + 64);
      PutName(*record, "inserted");
      const ZdRaised raised = RaisedBy([&] { file->DataInsert(1, record.get()); });
      ASSERT_TRUE(raised.raised) << "the insert was reported done";
      EXPECT_NE(raised.message.find("File too large"), std::string::npos) << raised.message;
      // The transaction is given up from here on: a further change is refused, naming the failed write.
      file->GotoRecord(2, record.get());
      PutName(*record, "secnd");
      const ZdRaised again = RaisedBy([&] { file->DataModify(2, record.get()); });
      EXPECT_TRUE(again.raised) << "a change after the failed write was made";
      EXPECT_NE(again.message.find("a write failed since the last commit"), std::string::npos) << again.message;
      // The writer stops here, before its commit, as a killed one does.
      std::fflush(stdout);
      _exit(checks.Failed() ? 3 : 0);
    });
    std::unique_ptr<ZdFile> reopened = Open(kind, path, kReadWrite);
    EXPECT_EQ(ReadNames(*reopened), committed);
  }
}

// A change that moves the rest of the file, refused at the limit inside a transaction while it writes the
// data file (its journal written whole, the file's growth stopped partway), and then the file closed, which
// ends the transaction: a transaction in which a write failed is given up whole (the change before the
// failure too), the close says so, and the next writer's open and a reader read the last commit, and no
// journal stays.
TEST_F(ZdWriteLimit, AChangeRefusedMidwayInsideATransactionThenClosedLeavesNoPartOfIt) {
  Names committed;
  for (int i = 1; i <= 100; ++i) committed.push_back("name" + std::to_string(i));
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, Dir(), "closed", committed);
    testsupport::RunInDyingChild([&] {
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
      std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
      file->BeginTransaction(true);
      file->GotoRecord(50, record.get());
      PutName(*record, "changed");
      file->DataModify(50, record.get());
      // The insert's journal (the two lines it moves) fits; the data file's growth by a line does not.
      LimitFileSize(std::filesystem::file_size(path) + 4);
      PutName(*record, "inserted");
      const ZdRaised raised = RaisedBy([&] { file->DataInsert(99, record.get()); });
      ASSERT_TRUE(raised.raised) << "the insert was reported done";
      EXPECT_NE(raised.message.find("File too large"), std::string::npos) << raised.message;
      EXPECT_NE(raised.message.find(path), std::string::npos) << raised.message;
      const ZdRaised closed = RaisedBy([&] { file->Close(); });
      EXPECT_TRUE(closed.raised) << "the close reported the transaction committed";
      EXPECT_NE(closed.message.find("were given up, because a write failed"), std::string::npos) << closed.message;
    });
    const Names expected = committed;
    {
      std::unique_ptr<ZdFile> writer = Open(kind, path, kReadWrite);
      EXPECT_EQ(ReadNames(*writer), expected);
    }
    EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), expected);
    EXPECT_FALSE(std::filesystem::exists(ZdShiftJournalName(path.c_str())));
    EXPECT_FALSE(std::filesystem::exists(ZdUndoJournalName(path.c_str())));
  }
}

// The table of the sweep below: 100 names.
Names InPlaceCommitted() {
  Names committed;
  for (int i = 1; i <= 100; ++i) committed.push_back("name" + std::to_string(i));
  return committed;
}

// The table with the first change.
Names InPlaceChanged() {
  Names changed = InPlaceCommitted();
  changed[49] = "changed";
  return changed;
}

struct Second {
  const char* what;
  std::function<void(ZdFile&, ZdFileRecord&)> make;
  Names after;  // the table with the first change and this one
};

// The second changes, each made after the first inside the transaction.
std::vector<Second> InPlaceSeconds() {
  const Names changed = InPlaceChanged();
  const auto with = [&](const std::function<void(Names&)>& change) {
    Names names = changed;
    change(names);
    return names;
  };
  return {
      {"an insert at 1", [](ZdFile& file, ZdFileRecord& record) { file.DataInsert(1, &record); },
       with([](Names& n) { n.insert(n.begin(), "inserted"); })},
      {"an insert at 99", [](ZdFile& file, ZdFileRecord& record) { file.DataInsert(99, &record); },
       with([](Names& n) { n.insert(n.begin() + 98, "inserted"); })},
      {"record 99 rewritten", [](ZdFile& file, ZdFileRecord& record) { file.DataModify(99, &record); },
       with([](Names& n) { n[98] = "inserted"; })},
      {"record 99 deleted", [](ZdFile& file, ZdFileRecord& record) { file.DataDelete(99, &record); },
       with([](Names& n) { n.erase(n.begin() + 98); })},
  };
}

// The same with a limit below the file's own length (as a device that fails writes in place does): a change
// that moves the rest may then stop with the file half written and not be put back, and the close fail too.
// Whatever the limit, the next writer's open undoes the transaction whole, as after a kill: the table opens
// as its last commit (or, when the close reported its commit done, as that commit), never refused. One case
// for each kind and second change, so that the sweeps run side by side.
class ZdWriteLimitInPlace : public ZdWriteLimit, public ::testing::WithParamInterface<KindAndPart> {};

TEST_P(ZdWriteLimitInPlace, AChangeRefusedInPlaceInsideATransactionIsUndoneWholeAtTheNextOpen) {
  const Names committed = InPlaceCommitted();
  const Names changed = InPlaceChanged();
  const std::vector<Second> seconds = InPlaceSeconds();
  const Kind& kind = AllKinds()[GetParam().kind];
  const Second& second = seconds[GetParam().part];
  const std::string made = MakeTable(kind, Dir(), "inplace", committed);
  const std::string saved = testsupport::ReadFile(made);
  const uintmax_t length = saved.size();
  for (uintmax_t limit = length / 4; limit <= length + 400; limit += length / 8) {
    SCOPED_TRACE(std::string(kind.name) + ", " + second.what + ", limit " + std::to_string(limit) + " of " +
                 std::to_string(length));
    testsupport::WriteFile(made, saved);
    std::filesystem::remove(ZdUndoJournalName(made.c_str()));
    std::filesystem::remove(ZdShiftJournalName(made.c_str()));
    const std::string told = Dir() + "/closed-done";
    std::filesystem::remove(told);
    testsupport::RunInDyingChild([&] {
      std::unique_ptr<ZdFile> file = Open(kind, made, kReadWrite);
      std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
      file->BeginTransaction(true);
      file->GotoRecord(50, record.get());
      PutName(*record, "changed");
      file->DataModify(50, record.get());
      LimitFileSize(limit);
      PutName(*record, "inserted");
      RaisedBy([&] { second.make(*file, *record); });
      if (!RaisedBy([&] { file->Close(); }).raised) testsupport::WriteFile(told, "");
      _exit(0);
    });
    const ZdRaised opened = RaisedBy([&] {
      std::unique_ptr<ZdFile> writer = Open(kind, made, kReadWrite);
      const Names names = ReadNames(*writer);
      if (std::filesystem::exists(told))
        EXPECT_TRUE(names == changed || names == second.after) << names.size() << " records";
      else
        EXPECT_EQ(names, committed);
    });
    EXPECT_FALSE(opened.raised) << opened.message;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKindAndChange, ZdWriteLimitInPlace,
                         ::testing::ValuesIn(KindsAndParts(InPlaceSeconds().size(),
                                                           [](const Kind& kind, size_t) { return kind.shifts; })),
                         [](const ::testing::TestParamInfo<KindAndPart>& info) {
                           return CaseName(AllKinds()[info.param.kind].name) + "_" +
                                  CaseName(InPlaceSeconds()[info.param.part].what);
                         });

// A write refused at the limit inside a transaction: by a change itself, or by the commit, which writes what
// the changes left in a buffer (the lines of a text or compressed binary table, the blob table of a clustered
// one). The transaction ends there, its changes undone, and the end says so naming the failed write; ended
// again as a caller does after a failure, it still says that failure ended it (not only that no transaction
// is in process). After a failed change a new transaction begins; the table holds its last commit.
TEST_F(ZdWriteLimit, EndingATransactionAfterAFailedChangeSaysTheFailureEndedIt) {
  enum class FailsAt { kChange, kCommit };
  std::vector<std::pair<Kind, FailsAt>> cases;
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.changesInPlace; }))
    for (const FailsAt at : {FailsAt::kChange, FailsAt::kCommit}) cases.emplace_back(kind, at);
  for (const auto& [kind, at] : cases) {
    SCOPED_TRACE(std::string(kind.name) + (at == FailsAt::kChange ? ", a change fails" : ", the commit fails"));
    const Names committed = {"alpha", "bravo"};
    const std::string base = at == FailsAt::kChange ? "endedChange" : "endedCommit";
    // A clustered table writes nothing at its commit but the blob table: its records carry blobs there.
    const bool blobs = std::string(kind.extension) == ".zdf" && at == FailsAt::kCommit;
    const std::string path = blobs ? MakeClusteredTableWithBlobs(Dir() + "/" + base + ".zdf", committed)
                                   : MakeTable(kind, Dir(), base, committed);
    const std::string table = path.substr(0, path.size() - std::string(kind.extension).size());
    testsupport::RunInDyingChild([&] {
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
      ZdTransaction* transaction = file->BeginTransaction(true);
      if (at == FailsAt::kChange) {
        LimitFileSize(LargestFileOf(table) + 64);
        RaisedBy([&] { AppendNames(*file, transaction, ManyNames()); });
      } else {
        const ZdRaised appended = RaisedBy([&] {
          if (blobs)
            AppendNamesWithBlobs(*file, transaction, {"charlie", "delta"});
          else
            AppendNames(*file, transaction, {"charlie", "delta"});
        });
        ASSERT_FALSE(appended.raised) << appended.message;
        // No file may take another byte now: the commit's first write fails.
        LimitFileSize(1);
      }
      const ZdRaised end = RaisedBy([&] { file->EndTransaction(transaction); });
      ASSERT_TRUE(end.raised) << "a transaction whose write failed was committed";
      EXPECT_NE(end.message.find("File too large"), std::string::npos) << end.message;
      const ZdRaised again = RaisedBy([&] { file->EndTransaction(transaction); });
      EXPECT_NE(again.message.find("No transaction in process"), std::string::npos) << again.message;
      EXPECT_NE(again.message.find("ended without its commit"), std::string::npos) << again.message;
      EXPECT_NE(again.message.find("File too large"), std::string::npos) << again.message;
      if (at == FailsAt::kChange) file->EndTransaction(file->BeginTransaction(true));
    });
    EXPECT_EQ(Sorted(ReadNames(*Open(kind, path, ZDIO_OPEN_READ))), committed);
  }
}

}  // namespace

