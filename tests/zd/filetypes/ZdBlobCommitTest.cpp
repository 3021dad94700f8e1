// Every record file type with a blob file (fixed-width text and clustered files) stores its blob table at
// each commit and checks its records' blob ids at open: a writer that dies right after a commit leaves
// every committed record reading its own blob, and later sessions never free a blob that a record still
// holds, so no record ever reads another record's blob. A fixed-width writer that dies inside a
// transaction leaves a file that a writer's open repairs and a reader's open refuses with a clear message.
// A writer killed at any write of a commit leaves each changed record its old blob or its new one.
// A writer whose disk fills up inside a transaction has the transaction given up when it ends it or
// closes the table, so the table opens with its committed records.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "PADFile.h"
#include "TXDFile.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdException.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdTransaction.h"

namespace {

constexpr int32_t kReadWrite = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE;
constexpr int16_t kName = 0, kDoc = 1;

// A blob of 300 bytes that names its tag, too large to be kept in a fixed-width line itself; of 7000
// bytes for a tag that begins with "big".
std::string BlobOf(const std::string& tag) {
  const size_t size = tag.rfind("big", 0) == 0 ? 7000 : 300;
  std::string text;
  while (text.size() < size) text += "blob of " + tag + "; ";
  text.resize(size);
  return text;
}

struct BlobKind {
  const char* name;
  const char* extension;
  int32_t blobLength;  // of the Doc field
  int16_t keyFields;
  std::function<ZdFile*()> make;
};

const BlobKind kBlobKinds[] = {
    {"fixed-width text", ".txd", 16, 0, [] { return new TXDFile(); }},
    {"clustered", ".zdf", 8, 1, [] { return new PADFileClustered(); }},
};

std::unique_ptr<ZdFile> Open(const BlobKind& kind, const std::string& path, int32_t flags) {
  std::unique_ptr<ZdFile> file(kind.make());
  file->Open(path.c_str(), flags, nullptr, nullptr, nullptr);
  return file;
}

void Put(ZdFileRecord& record, const std::string& name, const std::string& tag) {
  record.Clear();
  record.PutAlpha(kName, name.c_str());
  const std::string bytes = BlobOf(tag);
  record.PutBLOB(kDoc, std::make_unique<ZdBlob>(bytes.data(), static_cast<uint32_t>(bytes.size())));
}

// Each record's name and the tag its blob names ("" without a blob), in record order.
std::vector<std::pair<std::string, std::string>> Contents(ZdFile& file) {
  std::vector<std::pair<std::string, std::string>> contents;
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  for (int32_t n = 1; n <= file.GetNumRecords(); ++n) {
    file.GotoRecord(n, record.get());
    char name[16] = {};
    record->GetAlpha(kName, name, sizeof name, true);
    std::string tag;
    if (record->GetBLOBIndex(kDoc) > 0) {
      ZdBlob blob;
      record->GetBLOB(kDoc, blob);
      const std::string bytes(blob.GetBuffer(), static_cast<size_t>(blob.GetLength()));
      const size_t end = bytes.find(';');
      tag = bytes.substr(8, end - 8);
      if (bytes != BlobOf(tag)) tag = "<damaged>";
    }
    contents.emplace_back(name, tag);
  }
  return contents;
}

using Contents_t = std::vector<std::pair<std::string, std::string>>;

// The bytes of every file of the table at path (the files named like it), by file name.
std::map<std::string, std::string> TableBytes(const std::string& path) {
  namespace fs = std::filesystem;
  const std::string stem = fs::path(path).stem().string();
  std::map<std::string, std::string> bytes;
  for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
    if (entry.is_regular_file() && entry.path().stem().string() == stem)
      bytes[entry.path().filename().string()] = testsupport::ReadFile(entry.path().string());
  return bytes;
}

// Puts the table at path back as TableBytes took it: its files now are removed first.
void PutTableBytes(const std::string& path, const std::map<std::string, std::string>& files) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  for (const auto& [name, _] : TableBytes(path)) std::filesystem::remove(folder / name);
  for (const auto& [name, bytes] : files) testsupport::WriteFile((folder / name).string(), bytes);
}

class ZdBlobCommit : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  // docLength: the Doc field's length, when not the kind's.
  std::string MakeTable(const BlobKind& kind, const std::string& base, const testsupport::TempDir* folder = nullptr,
                        int32_t docLength = 0) {
    auto fields = MakeTestFields({{"Name", 'A', 8}, {"Doc", 'B', docLength > 0 ? docLength : kind.blobLength}});
    const std::string path =
        (folder ? *folder : dir_).file(base + "_" + std::string(kind.extension + 1) + kind.extension);
    std::unique_ptr<ZdFile> maker(kind.make());
    maker->Create(path.c_str(), *fields, kind.keyFields, false);
    return path;
  }

  // Runs writer in a child killed at its first write, then (the table at path put back as before holds it)
  // killed at its second, and so on until it finishes, at most limit times; after each run, check (told
  // whether the writer finished) looks at what it left. Stops at the first failure.
  void SweepKills(const std::string& path, const std::map<std::string, std::string>& before, int limit,
                  const std::function<void()>& writer, const std::function<void(bool finished)>& check) {
    bool finished = false;
    for (int killAt = 1; !finished && killAt <= limit; ++killAt) {
      SCOPED_TRACE(testing::Message() << "killed at write " << killAt);
      PutTableBytes(path, before);
      const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, writer);
      if (run == testsupport::KilledRun::kNotTraceable)
        GTEST_SKIP() << "this system does not let a test trace its child";
      ASSERT_NE(run, testsupport::KilledRun::kFailed);
      finished = run == testsupport::KilledRun::kFinished;
      check(finished);
      if (HasFailure()) return;
    }
    EXPECT_TRUE(finished) << "the writer makes more than " << limit << " writes";
  }

  testsupport::TempDir dir_;
  // For the sweeps, whose writers and opens put the files on the disk many times.
  testsupport::TempDir memory_{testsupport::MemoryFolder()};
};

TEST_F(ZdBlobCommit, RecordsOfACommitKeepTheirOwnBlobsAfterTheWriterDies) {
  for (const BlobKind& kind : kBlobKinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, "died");
    // One committed transaction: alpha with its blob, bravo holding the very same blob (a copy of alpha's
    // record), charlie with its own. The writer dies right after the commit.
    testsupport::RunInDyingChild([&] {
      ZdFile& file = *Open(kind, path, kReadWrite).release();
      file.SetIndexingState(false);
      std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
      ZdTransaction* transaction = file.BeginTransaction(true);
      Put(*record, "alpha", "alpha");
      file.AppendRecord(transaction, record.get(), true);
      record->PutAlpha(kName, "bravo");
      file.AppendRecord(transaction, record.get(), true);
      Put(*record, "charlie", "charlie");
      file.AppendRecord(transaction, record.get(), true);
      file.EndTransaction(transaction);
    });
    const Contents_t committed = {{"alpha", "alpha"}, {"bravo", "alpha"}, {"charlie", "charlie"}};
    EXPECT_EQ(Contents(*Open(kind, path, ZDIO_OPEN_READ)), committed);

    // A later session deletes alpha and adds delta with a new blob: bravo keeps alpha's blob, whose bytes
    // no new blob takes.
    {
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
      file->SetIndexingState(false);
      std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
      ZdTransaction* transaction = file->BeginTransaction(true);
      file->DataDelete(1, record.get());
      Put(*record, "delta", "delta");
      file->AppendRecord(transaction, record.get(), true);
      file->EndTransaction(transaction);
      file->Close();
    }
    EXPECT_EQ(Contents(*Open(kind, path, ZDIO_OPEN_READ)),
              (Contents_t{{"bravo", "alpha"}, {"charlie", "charlie"}, {"delta", "delta"}}));
  }
}

TEST_F(ZdBlobCommit, AFixedWidthWriterThatDiesInsideATransactionLeavesAFileAWriterRepairs) {
  const BlobKind& kind = kBlobKinds[0];
  const std::string path = MakeTable(kind, "unfinished");
  {
    std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
    std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
    ZdTransaction* transaction = file->BeginTransaction(true);
    Put(*record, "alpha", "alpha");
    file->AppendRecord(transaction, record.get(), true);
    Put(*record, "bravo", "bravo");
    file->AppendRecord(transaction, record.get(), true);
    file->EndTransaction(transaction);
    file->Close();
  }
  // The next transaction's lines reach the file, with a new blob and a copy of alpha's, and the writer
  // dies before its commit; the blob file is then put back as the last commit left it (as a writer that
  // let lines reach the file before their blob table left it).
  const std::string blobPath = path.substr(0, path.size() - 4) + ".zdb";
  const std::string committedBlobs = testsupport::ReadFile(blobPath);
  testsupport::RunInDyingChild([&] {
    ZdFile& file = *Open(kind, path, kReadWrite).release();
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    ZdTransaction* transaction = file.BeginTransaction(true);
    (void)transaction;
    Put(*record, "charlie", "charlie");
    file.AppendRecord(transaction, record.get(), true);
    file.GotoRecord(1, record.get());
    record->PutAlpha(kName, "copy");
    file.AppendRecord(transaction, record.get(), true);
    file.Flush();
  });
  testsupport::WriteFile(blobPath, committedBlobs);
  // The transaction's undo journal would make the table its last commit; without it (the files put together
  // from copies), the lines stay and the blob fields are repaired.
  ASSERT_TRUE(std::filesystem::exists(ZdUndoJournalName(path.c_str())));
  std::filesystem::remove(ZdUndoJournalName(path.c_str()));
  const ZdRaised refused = RaisedBy([&] { Open(kind, path, ZDIO_OPEN_READ); });
  EXPECT_NE(refused.message.find("open the file for writing once to repair it"), std::string::npos)
      << refused.message;
  // The committed records keep their blobs; the unfinished transaction's line loses the blob the table never
  // got, which the repair reports, and its copy of alpha's blob is counted, so deleting alpha keeps the blob
  // for the copy.
  {
    std::unique_ptr<ZdFile> repaired = Open(kind, path, kReadWrite);
    EXPECT_EQ(dynamic_cast<TXDFile&>(*repaired).GetRepairReport(),
              "Record 3 held BLOB 3 in field \"Doc\", which never reached the blob file; the field is now blank\n");
    EXPECT_EQ(Contents(*repaired),
              (Contents_t{{"alpha", "alpha"}, {"bravo", "bravo"}, {"charlie", ""}, {"copy", "alpha"}}));
    repaired->Close();
  }
  EXPECT_EQ(dynamic_cast<TXDFile&>(*Open(kind, path, kReadWrite)).GetRepairReport(), "") << "repaired once";
  {
    std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
    std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
    ZdTransaction* transaction = file->BeginTransaction(true);
    file->DataDelete(1, record.get());
    file->EndTransaction(transaction);
    file->Close();
  }
  EXPECT_EQ(Contents(*Open(kind, path, ZDIO_OPEN_READ)),
            (Contents_t{{"bravo", "bravo"}, {"charlie", ""}, {"copy", "alpha"}}));
}

// SaveRecord gives records new blobs in one transaction, its writer killed at each of its writes in turn
// (a fixed sweep): the table then opens, and opens again, with every record reading its own blob and each
// changed one its old blob or its new one. The old blobs: one in the middle of the blob file, the last
// one (its space goes back to the end of the data), and one that another record shares. A fixed-width
// table's open changes no byte of its files (what a kill leaves is read as it stands); a clustered one's
// puts back the leaves of the last commit when the kill came before it. The next session deletes the
// changed records: the record that shares a blob keeps it.
TEST_F(ZdBlobCommit, ASaveRecordKilledAtAnyWriteLeavesTheOldBlobOrTheNew) {
  // alpha and bravo share alpha's blob; alpha, charlie and delta get new blobs.
  const Contents_t seeded = {{"alpha", "alpha"}, {"bravo", "alpha"}, {"charlie", "charlie"}, {"delta", "delta"}};
  const std::vector<int32_t> changed = {1, 3, 4};
  for (const BlobKind& kind : kBlobKinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, "save", &memory_);
    {
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
      std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
      ZdTransaction* transaction = file->BeginTransaction(true);
      for (const auto& [name, tag] : seeded) {
        if (name != "bravo") Put(*record, name, tag);
        record->PutAlpha(kName, name.c_str());
        file->AppendRecord(transaction, record.get(), true);
      }
      file->EndTransaction(transaction);
      file->Close();
    }
    ASSERT_EQ(Contents(*Open(kind, path, ZDIO_OPEN_READ)), seeded);
    const std::map<std::string, std::string> before = TableBytes(path);

    SweepKills(
        path, before, 200,
        [&] {
          std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
          ZdTransaction* transaction = file->BeginTransaction(true);
          for (int32_t n : changed) {
            file->GotoRecord(n, nullptr);
            const std::string bytes = BlobOf("new" + std::to_string(n));
            auto blob = std::make_unique<ZdBlob>(bytes.data(), static_cast<uint32_t>(bytes.size()));
            file->GetCurrentRecord()->PutBLOB(kDoc, std::move(blob));
            file->SaveRecord(transaction, nullptr);
          }
          file->EndTransaction(transaction);
          file->Close();
        },
        [&](bool finished) {
          const std::map<std::string, std::string> left = TableBytes(path);
          // Only a transaction's undo journal changes the data file at the open (one shorter than its mark
          // holds none).
          const std::string journal = ZdUndoJournalName(path.c_str());
          const bool undone = std::filesystem::exists(journal) &&
                              ZdUndoJournalHoldsTransaction(static_cast<int64_t>(std::filesystem::file_size(journal)));
          Contents_t first;
          const ZdRaised opened = RaisedBy([&] {
            std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
            first = Contents(*file);
            file->Close();
          });
          ASSERT_FALSE(opened.raised) << "the first open after the kill: " << opened.message;
          if (kind.keyFields == 0 && !undone) {
            EXPECT_TRUE(TableBytes(path) == left) << "the first open changed the files";
          }
          ASSERT_EQ(first.size(), seeded.size());
          for (size_t i = 0; i < seeded.size(); ++i) {
            const bool change = std::find(changed.begin(), changed.end(), static_cast<int32_t>(i + 1)) != changed.end();
            const std::string renewed = "new" + std::to_string(i + 1);
            EXPECT_EQ(first[i].first, seeded[i].first);
            EXPECT_TRUE(first[i].second == seeded[i].second || (change && first[i].second == renewed))
                << first[i].first << " reads " << first[i].second;
            if (finished && change) {
              EXPECT_EQ(first[i].second, renewed);
            }
          }
          EXPECT_EQ(Contents(*Open(kind, path, ZDIO_OPEN_READ)), first) << "the second open";

          // The next session deletes the changed records: bravo keeps alpha's blob.
          {
            std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
            std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
            ZdTransaction* transaction = file->BeginTransaction(true);
            for (auto n = changed.rbegin(); n != changed.rend(); ++n) file->DataDelete(*n, record.get());
            file->EndTransaction(transaction);
            file->Close();
          }
          EXPECT_EQ(Contents(*Open(kind, path, ZDIO_OPEN_READ)), (Contents_t{{"bravo", "alpha"}}))
              << "after the next session";
        });
    if (IsSkipped() || HasFailure()) return;
  }
}

// A transaction gives records new blobs and reads or writes far from them in between, so that the data
// file's buffer may write a changed line before the commit: it appends a record, gives a record a new blob
// and reads another one far from it, then gives two more records new blobs, far apart. A fixed-width table
// holds 3,010 records of 70 bytes, more than its data file's buffer; a clustered one 910. The writer is
// killed at each of its writes in turn (a fixed sweep): the first open for writing finds every record with
// its blob of the last commit or its new one, never a field blanked because its line reached the file
// before the blob table that holds its new blob; an appended record that reached the file reads its own
// blob.
TEST_F(ZdBlobCommit, ALineNamingANewBlobNeverReachesTheFileBeforeTheBlobTable) {
  auto nameOf = [](int32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "k%04d", static_cast<int>(n));
    return std::string(text);
  };
  for (const BlobKind& kind : kBlobKinds) {
    SCOPED_TRACE(kind.name);
    const bool fixedWidth = kind.keyFields == 0;
    // Every step-th record holds a blob of its own name; three of them, far apart, get new blobs.
    const int32_t records = fixedWidth ? 3010 : 910;
    const int32_t step = records / 10;
    const std::vector<int32_t> changed = {1 + step, 1 + 5 * step, 1 + 9 * step};
    auto hasBlob = [&](int32_t n) { return n % step == 1; };
    const std::string path = MakeTable(kind, "far", &memory_, fixedWidth ? 60 : 0);
    {
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
      file->SetIndexingState(false);
      std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
      ZdTransaction* transaction = file->BeginTransaction(true);
      for (int32_t n = 1; n <= records; ++n) {
        record->Clear();
        if (hasBlob(n)) Put(*record, nameOf(n), nameOf(n));
        record->PutAlpha(kName, nameOf(n).c_str());
        file->AppendRecord(transaction, record.get(), false);
      }
      file->EndTransaction(transaction);
      file->Close();
    }
    const std::map<std::string, std::string> before = TableBytes(path);
    SweepKills(
        path, before, 300,
        [&] {
          std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
          file->SetIndexingState(false);
          ZdTransaction* transaction = file->BeginTransaction(true);
          std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
          Put(*record, "k9999", "appended");
          file->AppendRecord(transaction, record.get(), true);
          for (int32_t n : changed) {
            file->GotoRecord(n, nullptr);
            Put(*file->GetCurrentRecord(), nameOf(n), "new" + std::to_string(n));
            file->SaveRecord(transaction, nullptr);
            if (n == changed[0]) file->GotoRecord(records - 5, nullptr);
          }
          file->EndTransaction(transaction);
          file->Close();
        },
        [&](bool) {
          Contents_t found;
          const ZdRaised opened = RaisedBy([&] {
            std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
            if (fixedWidth) {
              EXPECT_EQ(dynamic_cast<TXDFile&>(*file).GetRepairReport(), "") << "the open blanked a blob field";
            }
            found = Contents(*file);
            file->Close();
          });
          ASSERT_FALSE(opened.raised) << "the first open after the kill: " << opened.message;
          ASSERT_GE(found.size(), static_cast<size_t>(records));
          ASSERT_LE(found.size(), static_cast<size_t>(records) + 1);
          for (int32_t n = 1; n <= records; ++n) {
            const auto& [name, tag] = found[static_cast<size_t>(n - 1)];
            EXPECT_EQ(name, nameOf(n));
            if (!hasBlob(n)) {
              EXPECT_EQ(tag, "") << name;
            } else if (std::find(changed.begin(), changed.end(), n) == changed.end()) {
              EXPECT_EQ(tag, name);
            } else {
              EXPECT_TRUE(tag == name || tag == "new" + std::to_string(n)) << name << " reads \"" << tag << "\"";
            }
          }
          if (found.size() > static_cast<size_t>(records)) {
            EXPECT_EQ(found.back(), (std::pair<std::string, std::string>("k9999", "appended")));
          }
        });
    if (IsSkipped() || HasFailure()) return;
  }
}

// A writer whose disk fills up (its files may not grow past a limit, swept over a fixed range) inside a
// transaction that adds records with new blobs, and that then closes the table, or ends the transaction
// and closes it: the failed transaction is given up as a writer killed in it would leave it, and the table
// opens with every committed record reading its own blob. The limits meet the undo file of a clustered
// table, each blob of the first two transactions and the blob table of their commits. A clustered table
// holds none of the failed transaction's records; a fixed-width one, which keeps nothing to put a
// transaction back with, may hold the lines of it that reached the file, each reading its own blob or none.
// The writer is told why, with the file and the system's reason apart.
TEST_F(ZdBlobCommit, AWriterThatFillsTheDiskAndClosesCostsNoCommittedRecord) {
  // The changes go in transactions of three records, ended by EndTransaction, and after the failure the
  // writer closes the table, or ends the transaction and closes the table; or (kOutside) they are made
  // outside any transaction, each call a commit of its own: the change that fails is given up and says so,
  // once (a transaction the writer begins after it starts afresh), and the writer closes the table.
  enum class Ending { kClose, kEndTransactionThenClose, kOutside };
  const struct Case {
    const BlobKind& kind;
    Ending ending;
    const char* name;
  } cases[] = {
      {kBlobKinds[0], Ending::kClose, "fixed-width text, Close"},
      {kBlobKinds[1], Ending::kClose, "clustered, Close"},
      {kBlobKinds[1], Ending::kEndTransactionThenClose, "clustered, EndTransaction, Close"},
      {kBlobKinds[1], Ending::kOutside, "clustered, outside a transaction"},
  };
  for (const Case& c : cases) {
    const BlobKind& kind = c.kind;
    SCOPED_TRACE(c.name);
    // Committed: a large blob, so that the blob file is the largest of the table's files, and four small ones.
    const std::string path = MakeTable(kind, "full" + std::to_string(&c - cases), &memory_);
    Contents_t seeded = {{"k0999", "big"}};
    for (int n = 0; n < 4; ++n) seeded.emplace_back("k" + std::to_string(1000 + n), "t" + std::to_string(n));
    {
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
      std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
      ZdTransaction* transaction = file->BeginTransaction(true);
      for (const auto& [name, tag] : seeded) {
        Put(*record, name, tag);
        file->AppendRecord(transaction, record.get(), true);
      }
      file->EndTransaction(transaction);
      file->Close();
    }
    const std::map<std::string, std::string> before = TableBytes(path);
    // New blobs go behind the blob file's stored table, where the file ends: 300 bytes each, the table of
    // a commit of three behind them. The limits fall on the undo file (of a clustered table; a fixed-width
    // one's first blob), each blob of the first transaction, the table of its commit, then the same for
    // the second transaction.
    const rlim_t end = before.at(std::filesystem::path(path).stem().string() + ".zdb").size();
    std::vector<rlim_t> limits = {100};
    for (const rlim_t past : {150, 450, 750, 970, 1200, 1500, 1800, 2010}) limits.push_back(end + past);
    for (const rlim_t limit : limits) {
      SCOPED_TRACE(testing::Message() << "files limited to " << limit << " bytes");
      PutTableBytes(path, before);
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      testsupport::RunInDyingChild([&] {
        close(fds[0]);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, RLIM_INFINITY};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &rl), 0);
        // What the writer was told: C for each commit, then E and the failure; then, after a line "--", what
        // each step after it was told, on a line of its own.
        std::string said, then;
        ZdFile* file = Open(kind, path, kReadWrite).release();
        std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
        try {
          for (int t = 0; t < 20; ++t) {
            ZdTransaction* transaction = c.ending == Ending::kOutside ? nullptr : file->BeginTransaction(true);
            for (int i = 0; i < 3; ++i) {
              const int n = 4 + 3 * t + i;
              Put(*record, "k" + std::to_string(1000 + n), "t" + std::to_string(n));
              if (transaction) {
                file->AppendRecord(transaction, record.get(), true);
              } else {
                file->DataAdd(record.get());
                said += "C";
              }
            }
            if (transaction) {
              file->EndTransaction(transaction);
              said += "C";
            }
          }
        } catch (const ZdException& e) {
          said += std::string("E") + e.GetErrorMessage();
        }
        auto step = [&](const char* name, const std::function<void()>& body) {
          then += name;
          then += ": " + RaisedBy(body).message + "\n";
        };
        // A clustered table takes no further change once a write of the transaction failed.
        if (kind.keyFields > 0 && file->GetTransaction()) {
          step("append", [&] {
            Put(*record, "k2000", "t2000");
            file->AppendRecord(file->GetTransaction(), record.get(), true);
          });
        }
        if (c.ending == Ending::kEndTransactionThenClose && file->GetTransaction())
          step("end", [&] { file->EndTransaction(file->GetTransaction()); });
        if (c.ending == Ending::kOutside) step("begin", [&] { file->BeginTransaction(true); });
        step("close", [&] { file->Close(); });
        said += "\n--\n" + then;
        ASSERT_EQ(write(fds[1], said.data(), said.size()), static_cast<ssize_t>(said.size()));
      });
      close(fds[1]);
      const std::string said = testsupport::ReadUntilClosed(fds[0]);
      if (HasFatalFailure()) return;
      const size_t error = said.find('E');
      ASSERT_NE(error, std::string::npos) << "the files never reached the limit";
      const size_t reason = said.find("File too large", error);
      ASSERT_NE(reason, std::string::npos) << said;
      EXPECT_EQ(said.substr(reason - 5, 5), "\" -- ") << said;
      const int committed = static_cast<int>(error);
      // What each step after the failure was told ("<no exception>" when it raised nothing).
      std::map<std::string, std::string> told;
      for (size_t at = said.find("\n--\n") + 4, end; at < said.size(); at = end + 1) {
        end = said.find('\n', at);
        const std::string line = said.substr(at, end - at);
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) told[line.substr(0, colon)] = line.substr(colon + 2);
      }
      ASSERT_TRUE(told.count("close")) << said;
      if (kind.keyFields > 0) {
        // Refused another change meanwhile, and told that the changes since the last commit are given up:
        // by EndTransaction, or else by Close; outside a transaction by the change that failed, and only by it.
        const std::string givenUp =
            "The changes to \"" + path + "\" since its last commit were given up, because a write failed: ";
        if (told.count("append")) {
          EXPECT_TRUE(told["append"].starts_with("Cannot change \"" + path + "\": a write failed")) << told["append"];
        }
        const char* tells = c.ending == Ending::kEndTransactionThenClose ? "end"
                            : c.ending == Ending::kOutside              ? "begin"
                                                                        : "close";
        if (c.ending == Ending::kOutside) {
          EXPECT_TRUE(said.substr(error + 1).starts_with(givenUp)) << said;
          EXPECT_EQ(told[tells].find("given up"), std::string::npos) << tells << ": " << told[tells];
        } else if (told.count("append")) {
          EXPECT_TRUE(told[tells].starts_with(givenUp)) << tells << ": " << told[tells];
        }
        if (std::string(tells) != "close") {
          EXPECT_EQ(told["close"], "<no exception>");
        }
      }
      Contents_t expected = seeded;
      const int perCommit = c.ending == Ending::kOutside ? 1 : 3;
      for (int n = 4; n < 4 + perCommit * committed; ++n)
        expected.emplace_back("k" + std::to_string(1000 + n), "t" + std::to_string(n));
      Contents_t found;
      const ZdRaised opened = RaisedBy([&] { found = Contents(*Open(kind, path, kReadWrite)); });
      ASSERT_FALSE(opened.raised) << opened.message << "\n(the writer was told: " << said << ")";
      ASSERT_GE(found.size(), expected.size());
      EXPECT_TRUE(Contents_t(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(expected.size())) == expected)
          << testing::PrintToString(found);
      if (kind.keyFields > 0) {
        EXPECT_EQ(found.size(), expected.size()) << "the failed transaction's records";
      } else {
        for (size_t i = expected.size(); i < found.size(); ++i) {
          const std::string tag = "t" + std::to_string(i - 1);
          EXPECT_TRUE(found[i].second == tag || found[i].second.empty()) << found[i].first << ": " << found[i].second;
        }
      }
      EXPECT_EQ(Contents(*Open(kind, path, ZDIO_OPEN_READ)), found) << "opened again";
      if (HasFailure()) return;
    }
  }
}

}  // namespace
