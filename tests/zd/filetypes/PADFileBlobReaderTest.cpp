// Reader processes beside a writer process of a clustered file with a Blob field. Each of the writer's
// transactions gives one record a new blob (of another length, so that freed blocks and freed blob ids are
// taken again by later blobs); every blob's text names its record and the transaction that wrote it. The
// readers open the file again and again and look records up by key, reading each record's blob: a blob
// read must be its own record's, never older than one the reader read before for that record, and the
// only failure a reader may meet beside the writer says that the file is being changed by another process
// (an open is never refused as damaged). The writer goes on until each reader has been answered beside it
// often enough; once it has made its last commit, every lookup of a reader is answered.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "../records/ZdFixedTestRecord.h"
#include "PADFile.h"
#include "PADTestSupport.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdException.h"
#include "ZdLibrary.h"
#include "ZdTransaction.h"
#include "ZdWriterPacing.h"

namespace {

using padtest::kReadWrite;

constexpr int kRecords = 120;
constexpr int16_t kKey = 0, kCommit = 1, kDoc = 2;

std::string RecordKey(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "r%04d", n);
  return text;
}

// The blob that commit gives record key: "r0116 commit 42;" then filler, 80 to 1,100 bytes long.
std::string BlobText(const std::string& key, int commit) {
  std::string text = key + " commit " + std::to_string(commit) + ";";
  const size_t length = 80 + static_cast<size_t>((commit * 389 + key.back() * 97) % 1020);
  while (text.size() < length) text += " filler of " + key;
  text.resize(length);
  return text;
}

void PutBlob(ZdFileRecord& record, const std::string& text) {
  record.PutBLOB(kDoc, std::make_unique<ZdBlob>(text.data(), static_cast<uint32_t>(text.size())));
}

// KEY A(8), COMMIT I, DOC B(8): each record holding its blob of commit 0.
void CreateTable(const std::string& path) {
  auto fields = MakeTestFields({{"KEY", 'A', 8}, {"COMMIT", 'I', 4}, {"DOC", 'B', 8}});
  {
    PADFileClustered maker;
    maker.PackFields(*fields);
    maker.Create(path.c_str(), *fields, 1, false);
  }
  PADFileClustered file(path.c_str(), kReadWrite);
  file.SetIndexingState(false);
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  ZdTransaction* t = file.BeginTransaction(true);
  for (int n = 0; n < kRecords; ++n) {
    record->Clear();
    record->PutAlpha(kKey, RecordKey(n).c_str());
    record->PutLong(kCommit, 0);
    PutBlob(*record, BlobText(RecordKey(n), 0));
    file.AppendRecord(t, record.get(), false);
  }
  file.EndTransaction(t);
  file.Close();
}

constexpr long kAnswersBeside = 50;  // lookups answered beside the writer that each reader waits for
constexpr long kLookupsAfter = 30;   // lookups of each reader after the writer's last commit

// One record a transaction, drawn with seed, gets the blob of that transaction, for as long as pacing says.
[[noreturn]] void BlobWriter(const std::string& path, uint32_t seed, zdtest::WriterPacing& pacing) {
  try {
    PADFileClustered file(path.c_str(), kReadWrite);
    file.SetIndexingState(false);
    std::mt19937 random(seed);
    std::unique_ptr<ZdFileRecord> key(file.GetNewRecord());
    for (int commit = 1; pacing.WriterGoesOn(); ++commit) {
      const std::string name = RecordKey(static_cast<int>(random() % kRecords));
      ZdTransaction* t = file.BeginTransaction(true);
      key->Clear();
      key->PutAlpha(kKey, name.c_str());
      if (file.GotoRecordByPrimaryKeys(*key, nullptr) == 0) ZdGenerateException("%s is lost", "test", name.c_str());
      file.GetCurrentRecord()->PutLong(kCommit, commit);
      PutBlob(*file.GetCurrentRecord(), BlobText(name, commit));
      file.SaveRecord(t, nullptr);
      file.EndTransaction(t);
      // A breath between commits, as a program's writer takes: readers of a busy machine get their turn.
      std::this_thread::sleep_for(std::chrono::microseconds(commit % 4 == 0 ? 2000 : 300));
    }
    file.Close();
  } catch (const ZdException& e) {
    std::fprintf(stderr, "writer: %s\n", e.GetErrorMessage());
    pacing.WriterEnded();
    _exit(3);
  }
  pacing.WriterEnded();
  _exit(0);
}

// Opens the file every ten lookups and reads the blob of records drawn with seed, beside the writer and then
// kLookupsAfter times after its last commit (the file opened again first); writes on the pipe the number of
// lookups beside the writer, of those answered, of those told that the file is being changed, of wrong
// blobs and of lookups answered after the writer's last commit, then the first wrong blobs and every other
// failure (a lookup after the last commit told that the file is being changed among them).
[[noreturn]] void BlobReader(const std::string& path, int pipe, uint32_t seed, zdtest::WriterPacing& pacing) {
  std::mt19937 random(seed);
  long lookups = 0, answered = 0, changing = 0, wrong = 0, after = 0, answeredAfter = 0;
  bool ended = false;
  std::string wrongs, other;
  std::map<std::string, int> seen;  // by record: the latest commit whose blob this reader read
  auto note = [](std::string& text, const std::string& line) {
    if (text.size() < 1500) text += line + "\n";
  };
  std::unique_ptr<PADFileClustered> file;
  std::unique_ptr<ZdFileRecord> record, key;
  for (;;) {
    if (!ended && !pacing.WriterAtWork()) {
      ended = true;
      record.reset();
      key.reset();
      file.reset();
    }
    if (ended && after == kLookupsAfter) break;
    ++(ended ? after : lookups);
    try {
      if ((lookups + after) % 10 == 1 || !file) {
        record.reset();
        key.reset();
        file.reset();
        file = std::make_unique<PADFileClustered>(path.c_str(), ZDIO_OPEN_READ);
        record.reset(file->GetNewRecord());
        key.reset(file->GetNewRecord());
      }
      const std::string name = RecordKey(static_cast<int>(random() % kRecords));
      key->Clear();
      key->PutAlpha(kKey, name.c_str());
      if (file->GotoRecordByPrimaryKeys(*key, record.get()) == 0) {
        ++wrong;
        note(wrongs, name + " not found");
        continue;
      }
      ZdBlob blob;
      record->GetBLOB(kDoc, blob);
      const std::string text(blob.GetBuffer(), blob.GetBufferSize());
      const int commit = record->GetLong(kCommit);
      if (ended)
        ++answeredAfter;
      else
        pacing.Answered(answered);
      if (text != BlobText(name, commit)) {
        ++wrong;
        note(wrongs, name + " of commit " + std::to_string(commit) + " read \"" + text.substr(0, 24) + "\"");
      } else if (commit < seen[name]) {
        ++wrong;
        note(wrongs, name + " read commit " + std::to_string(commit) + " after " + std::to_string(seen[name]));
      } else {
        seen[name] = commit;
      }
    } catch (const ZdException& e) {
      if (ended)
        note(other, std::string("after the writer's last commit: ") + e.GetErrorMessage());
      else
        padtest::CountOrNote(e, changing, other);
    }
  }
  padtest::SendReport(pipe, std::to_string(lookups) + " " + std::to_string(answered) + " " + std::to_string(changing) +
                                " " + std::to_string(wrong) + " " + std::to_string(answeredAfter) + "\n" + wrongs +
                                "--\n" + other);
}

TEST(PADFileBlobReaderTest, AReaderBesideAWriterOfNewBlobsReadsEachRecordWithItsOwnBlob) {
  ZdLibraryStartup();
  const testsupport::TempDir dir(testsupport::MemoryFolder());
  const std::string path = dir.file("blobs.zdf");
  CreateTable(path);

  zdtest::WriterPacing pacing(2, kAnswersBeside, std::chrono::milliseconds(2500));
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) BlobWriter(path, 5, pacing);
  for (const auto& [report, exitCode] :
       padtest::RunReaders({61u, 62u}, [&](uint32_t seed, int fd) { BlobReader(path, fd, seed, pacing); })) {
    if (exitCode < 0) continue;
    long lookups = 0, answered = 0, changing = 0, wrong = 0, answeredAfter = 0;
    ASSERT_EQ(std::sscanf(report.c_str(), "%ld %ld %ld %ld %ld", &lookups, &answered, &changing, &wrong,
                          &answeredAfter),
              5)
        << report;
    const size_t lines = report.find('\n') + 1;
    const size_t split = report.find("--\n", lines);
    ASSERT_NE(split, std::string::npos) << report;
    EXPECT_EQ(wrong, 0) << "blobs of another record or of an earlier commit, among them:\n"
                        << report.substr(lines, split - lines);
    EXPECT_EQ(report.substr(split + 3), "") << "failures other than a change in progress";
    // Not kept out by the writer: answered beside it (it goes on until each reader has been answered
    // kAnswersBeside times, or a deadline), and every time once it has made its last commit.
    EXPECT_GT(answered, 0) << changing << " of " << lookups << " told that the file is being changed";
    EXPECT_EQ(answeredAfter, kLookupsAfter);
    std::printf("[ reader   ] %ld lookups beside the writer: %ld answered, %ld wrong blobs, told %ld times that the "
                "file is being changed\n",
                lookups, answered, wrong, changing);
  }
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // Every record as the writer's last commit left it, reading its own blob.
  PADFileClustered file(path.c_str(), ZDIO_OPEN_READ);
  ASSERT_EQ(file.GetNumRecords(), kRecords);
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  for (int32_t n = 1; n <= kRecords; ++n) {
    file.GotoRecord(n, record.get());
    ZdBlob blob;
    record->GetBLOB(kDoc, blob);
    EXPECT_EQ(std::string(blob.GetBuffer(), blob.GetBufferSize()),
              BlobText(RecordKey(n - 1), record->GetLong(kCommit)));
  }
}

}  // namespace
