// An open counts the records of one commit beside a writer process whose changes move the rest of the file
// (inserts and deletions) and commit every few milliseconds: readers that open the table, take their read
// lock and walk every record never meet a line the count promised and the file no longer holds.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "ZdException.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdLock.h"
#include "ZdTableKinds.h"
#include "ZdWriterPacing.h"

namespace {

using namespace tablekinds;

class ZdOpenBesideShifts : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  testsupport::TempDir dir_;
};

// The writer: for as long as pacing says, one change a transaction (an append, a change, a deletion or an
// insert, chosen by a fixed seed, so the lines move and the count goes up and down), a pause of 2 ms after each.
void Writer(const Kind& kind, const std::string& path, zdtest::WriterPacing& pacing) {
  std::mt19937 random(7);
  std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  while (pacing.WriterGoesOn()) {
    ZdTransaction* transaction = file->BeginTransaction(true);
    const int32_t count = file->GetNumRecords();
    const uint32_t what = random() % 4;
    // Names of different lengths: a CSV line moves the rest of the file whenever it changes.
    PutName(*record, std::string(1 + random() % 7, static_cast<char>('a' + random() % 26)));
    const int32_t n = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(count));
    if (what == 0 || count < 20)
      file->AppendRecord(transaction, record.get(), true);
    else if (what == 1)
      file->DataModify(n, record.get());
    else if (what == 2)
      file->DataDelete(n, record.get());
    else
      file->DataInsert(n, record.get());
    file->EndTransaction(transaction);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pacing.WriterEnded();
}

// A reader: while the writer is at work, opens the table, takes its read lock and walks every record; writes
// on fd how many walks it finished and each failure it met (the first few).
void Reader(const Kind& kind, const std::string& path, zdtest::WriterPacing& pacing, int fd) {
  long walks = 0, failures = 0;
  std::string failed;
  while (pacing.WriterAtWork()) {
    try {
      std::unique_ptr<ZdFile> file = Open(kind, path, ZDIO_OPEN_READ);
      file->Lock(ZdIOLock::READ);
      std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
      bool whole = true;
      for (int32_t n = file->GotoFirstRecord(record.get()); n != 0; n = file->NextRecord(record.get())) {
        // Every name the writer stores has a letter: a blank one is a line the file no longer holds.
        char name[16] = {};
        record->GetAlpha(0, name, sizeof name, true);
        if (name[0] == '\0' && whole) {
          whole = false;
          if (++failures <= 3)
            failed += "record " + std::to_string(n) + " of " + std::to_string(file->GetNumRecords()) + " read blank\n";
        }
      }
      file->Unlock(ZdIOLock::READ);
      if (whole) pacing.Answered(walks);
    } catch (const ZdException& e) {
      if (++failures <= 3) failed += std::string(e.GetErrorMessage()) + "\n";
    }
  }
  const std::string report = std::to_string(walks) + " " + std::to_string(failures) + "\n" + failed;
  if (write(fd, report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(4);
}

TEST_F(ZdOpenBesideShifts, ReadersBesideAWriterThatMovesLinesWalkEveryRecordTheyCounted) {
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    SCOPED_TRACE(kind.name);
    Names names;
    for (int i = 0; i < 60; ++i) names.push_back("n" + std::to_string(i));
    const std::string path = MakeTable(kind, dir_.path().string(), "shifts", names);
    // The writer commits for 2.5 s, and on until each reader has walked the table whole three times beside it.
    zdtest::WriterPacing pacing(3, 3, std::chrono::milliseconds(2500));
    std::vector<std::pair<pid_t, int>> readers;
    for (int k = 0; k < 3; ++k) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      const pid_t reader = fork();
      ASSERT_NE(reader, -1);
      if (reader == 0) {
        close(fds[0]);
        Reader(kind, path, pacing, fds[1]);
        _exit(0);
      }
      close(fds[1]);
      readers.emplace_back(reader, fds[0]);
    }
    testsupport::RunInDyingChild([&] { Writer(kind, path, pacing); });
    for (const auto& [reader, fd] : readers) {
      const std::string report = testsupport::ReadUntilClosed(fd);
      close(fd);
      int status = 0;
      ASSERT_EQ(waitpid(reader, &status, 0), reader);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
      long walks = 0, failures = 0;
      ASSERT_EQ(std::sscanf(report.c_str(), "%ld %ld", &walks, &failures), 2) << report;
      EXPECT_GT(walks, 0) << report;
      EXPECT_EQ(failures, 0) << report;
    }
  }
}

}  // namespace
