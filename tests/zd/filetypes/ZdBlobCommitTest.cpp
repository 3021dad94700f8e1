// Every record file type with a blob file (fixed-width text and clustered files) stores its blob table at
// each commit and checks its records' blob ids at open: a writer that dies right after a commit leaves
// every committed record reading its own blob, and later sessions never free a blob that a record still
// holds, so no record ever reads another record's blob. A fixed-width writer that dies inside a
// transaction leaves a file that a writer's open repairs and a reader's open refuses with a clear message.
#include <gtest/gtest.h>

#include <functional>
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

// A blob of 300 bytes that names its tag, too large to be kept in a fixed-width line itself.
std::string BlobOf(const std::string& tag) {
  std::string text;
  while (text.size() < 300) text += "blob of " + tag + "; ";
  text.resize(300);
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

class ZdBlobCommit : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  std::string MakeTable(const BlobKind& kind, const std::string& base) {
    auto fields = MakeTestFields({{"Name", 'A', 8}, {"Doc", 'B', kind.blobLength}});
    const std::string path = dir_.file(base + "_" + std::string(kind.extension + 1) + kind.extension);
    std::unique_ptr<ZdFile> maker(kind.make());
    maker->Create(path.c_str(), *fields, kind.keyFields, false);
    return path;
  }

  testsupport::TempDir dir_;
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
  // The next transaction's line reaches the file with a new blob and a copy of alpha's; the writer dies
  // before the commit stores the table.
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
  const ZdRaised refused = RaisedBy([&] { Open(kind, path, ZDIO_OPEN_READ); });
  EXPECT_NE(refused.message.find("open the file for writing once to repair it"), std::string::npos)
      << refused.message;
  // The committed records keep their blobs; the unfinished transaction's line loses the blob the table never
  // got, and its copy of alpha's blob is counted, so deleting alpha keeps the blob for the copy.
  EXPECT_EQ(Contents(*Open(kind, path, kReadWrite)),
            (Contents_t{{"alpha", "alpha"}, {"bravo", "bravo"}, {"charlie", ""}, {"copy", "alpha"}}));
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

}  // namespace
