// A table's journal and data file taken apart: a study folder copied file by file while a writer (another
// process) is inside a long transaction, the journal taken before the data file, the writer then killed; and
// an older copy of the data file put beside a killed writer's journal. Neither is ever opened as a mix of the
// transaction and the last commit: the copy opens as its last commit, or is refused naming the journal and
// changing nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "ZdFileTypeSupport.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"
#include "ZdTwoProcesses.h"

namespace {

using namespace tablekinds;
namespace fs = std::filesystem;

class ZdJournalCopiedApart : public TableTest {};

void CopyWithTimes(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::last_write_time(to, fs::last_write_time(from));
}

// Record n of file written with name in the transaction.
void Save(ZdFile& file, ZdTransaction* transaction, int32_t n, const std::string& name) {
  file.GotoRecord(n, nullptr);
  PutName(*file.GetCurrentRecord(), name);
  file.SaveRecord(transaction, nullptr);
}

// Opens the copy for writing: its last commit, or refused naming its journal and leaving it as it was.
void ExpectLastCommitOrRefused(const Kind& kind, const std::string& path, const Names& committed) {
  const std::string bytes = testsupport::ReadFile(path);
  const ZdRaised opened = RaisedBy([&] {
    std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
    EXPECT_EQ(ReadNames(*file), committed) << "the copy opened as a mix of the transaction and its last commit";
  });
  if (opened.raised) {
    EXPECT_NE(opened.message.find(ZdUndoJournalName(path.c_str())), std::string::npos)
        << opened.message;
    EXPECT_EQ(testsupport::ReadFile(path), bytes) << "the refused open changed the copy";
  }
}

// The writer rewrites the first half of the table (its writes sent to the file), is copied (its journal),
// rewrites records further on (far from the end and from every run the copied journal keeps, whose check
// sums cannot see them), is copied (its data file), and is killed.
TEST_F(ZdJournalCopiedApart, AFolderCopiedWhileAWriterWritesJournalFirstIsNeverAMix) {
  const Names committed = Numbered("old", 2000);
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    SCOPED_TRACE(kind.name);
    const std::string ext = kind.extension + 1;
    const std::string path = MakeTable(kind, FreshFolder(Dir(), ext + "-study"), "t", committed);
    const std::string copyFolder = FreshFolder(Dir(), ext + "-copy");
    const std::string copy = copyFolder + "/" + fs::path(path).filename().string();
    EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), committed);
    const std::string committedBytes = testsupport::ReadFile(path);
    twoprocesses::Baton toParent, toChild;
    const pid_t writer = twoprocesses::Spawn([&] {
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
      ZdTransaction* transaction = file->BeginTransaction(true);
      for (int32_t n = 1; n <= 1000; ++n) Save(*file, transaction, n, "a" + std::to_string(n));
      file->Flush();
      toParent.Pass();
      toChild.Wait();
      for (int32_t n = 1201; n <= 1300; ++n) Save(*file, transaction, n, "b" + std::to_string(n));
      file->Flush();
      toParent.Pass();
      toChild.Wait();  // killed here
    });
    ASSERT_TRUE(toParent.Wait());
    CopyWithTimes(ZdWithExtension(path.c_str(), ".zds"), ZdWithExtension(copy.c_str(), ".zds"));
    ASSERT_TRUE(fs::exists(ZdUndoJournalName(path.c_str())));
    CopyWithTimes(ZdUndoJournalName(path.c_str()), ZdUndoJournalName(copy.c_str()));
    toChild.Pass();
    ASSERT_TRUE(toParent.Wait());
    CopyWithTimes(path, copy);
    ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_NE(testsupport::ReadFile(copy), committedBytes) << "no write of the transaction reached the file";
    ExpectLastCommitOrRefused(kind, copy, committed);
    // The killed writer's own table is undone.
    EXPECT_EQ(ReadNames(*Open(kind, path, kReadWrite)), committed);
  }
}

// A killed writer's journal beside an older copy of its data file (taken before the last commit), the
// stopped transaction having put back bytes the older copy holds: record 1000 written back as the older copy
// has it. Record 5, which the last commit changed too, lies far from every byte the journal keeps a check
// sum of.
TEST_F(ZdJournalCopiedApart, AnOlderCopyBesideAKilledWritersJournalIsNeverUndoneIntoAMix) {
  const Names older = Numbered("old", 2000);
  Names committed = older;
  committed[4] = "new5";
  committed[999] = "new1000";
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    SCOPED_TRACE(kind.name);
    const std::string ext = kind.extension + 1;
    const std::string made = MakeTable(kind, FreshFolder(Dir(), ext + "-made"), "t", older);
    const std::string olderBytes = testsupport::ReadFile(made);
    {
      std::unique_ptr<ZdFile> file = Open(kind, made, kReadWrite);
      ZdTransaction* transaction = file->BeginTransaction(true);
      Save(*file, transaction, 5, "new5");
      Save(*file, transaction, 1000, "new1000");
      file->EndTransaction(transaction);
    }
    EXPECT_EQ(ReadNames(*Open(kind, made, ZDIO_OPEN_READ)), committed);
    int journals = 0;
    bool finished = false;
    for (int killAt = 1; !finished && killAt < 100; ++killAt) {
      SCOPED_TRACE("killed at write " + std::to_string(killAt));
      const std::string folder = FreshFolder(Dir(), ext + "-killed");
      const std::string path = folder + "/" + fs::path(made).filename().string();
      fs::copy_file(made, path);
      fs::copy_file(ZdWithExtension(made.c_str(), ".zds"), ZdWithExtension(path.c_str(), ".zds"));
      const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        ZdTransaction* transaction = file->BeginTransaction(true);
        Save(*file, transaction, 1000, "old1000");
        Save(*file, transaction, 1500, "x1500");
        file->EndTransaction(transaction);
        file->Close();
      });
      if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "this system does not let a test trace its child";
      ASSERT_NE(run, testsupport::KilledRun::kFailed);
      finished = run == testsupport::KilledRun::kFinished;
      const std::string undo = ZdUndoJournalName(path.c_str());
      if (!fs::exists(undo) || !ZdUndoJournalHoldsTransaction(static_cast<int64_t>(fs::file_size(undo)))) continue;
      ++journals;
      // The older copy beside the journals, in a folder of its own.
      const std::string besideFolder = FreshFolder(Dir(), ext + "-older");
      const std::string beside = besideFolder + "/" + fs::path(made).filename().string();
      for (const auto& entry : fs::directory_iterator(folder))
        CopyWithTimes(entry.path().string(), besideFolder + "/" + entry.path().filename().string());
      testsupport::WriteFile(beside, olderBytes);
      ExpectLastCommitOrRefused(kind, beside, committed);
      EXPECT_EQ(ReadNames(*Open(kind, path, kReadWrite)), committed);
    }
    EXPECT_TRUE(finished) << "the transaction makes fewer than 100 writes";
    EXPECT_GT(journals, 0);
  }
}

// The length of an undo journal's head, name and first run of saved bytes (with the entries before it and
// the one right after it): what a journal cut short there keeps. 0 when it holds no run.
size_t ThroughFirstRun(const std::string& journal) {
  if (journal.size() < 88) return 0;
  const auto le32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(journal[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(journal[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(journal[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(journal[at + 3])) << 24;
  };
  size_t at = 88 + le32(64);
  bool run = false;
  while (at + 28 <= journal.size()) {
    const uint32_t anchor = le32(at + 16);
    if (anchor >= 0xFFFFFFFD) {
      at += 28;
      if (run) return at;
      continue;
    }
    if (run) return at;
    at += 28 + le32(at + 8) + 4;  // counts past 4 GiB are not made here
    run = true;
  }
  return run ? std::min(at, journal.size()) : 0;
}

// A killed writer's journal cut short (its later runs lost) beside the table's own data file, which holds
// writes only those runs knew of: the journal does not fit the file, and nothing tells the file from another
// that took its name; it is refused, never set aside with the half-changed table opened. (Where the file
// system keeps times of making this holds by identity; on one that keeps none, an ext4 with 128-byte inodes,
// only by this rule.)
TEST_F(ZdJournalCopiedApart, AJournalCutShortBesideItsOwnDataFileIsRefused) {
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    SCOPED_TRACE(kind.name);
    const std::string ext = kind.extension + 1;
    const Names committed = Numbered("old", 40);
    const std::string made = MakeTable(kind, FreshFolder(Dir(), ext + "-made"), "t", committed);
    int cut = 0;
    bool finished = false;
    for (int killAt = 1; !finished && killAt < 100; ++killAt) {
      SCOPED_TRACE("killed at write " + std::to_string(killAt));
      const std::string folder = FreshFolder(Dir(), ext + "-cut");
      const std::string path = folder + "/" + fs::path(made).filename().string();
      fs::copy_file(made, path);
      fs::copy_file(ZdWithExtension(made.c_str(), ".zds"), ZdWithExtension(path.c_str(), ".zds"));
      const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        ZdTransaction* transaction = file->BeginTransaction(true);
        Save(*file, transaction, 5, "changed");
        Save(*file, transaction, 5, "again");
        Save(*file, transaction, 30, "x30");
        file->EndTransaction(transaction);
        file->Close();
      });
      if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "this system does not let a test trace its child";
      ASSERT_NE(run, testsupport::KilledRun::kFailed);
      finished = run == testsupport::KilledRun::kFinished;
      const std::string undo = ZdUndoJournalName(path.c_str());
      if (!fs::exists(undo)) continue;
      const std::string journal = testsupport::ReadFile(undo);
      const size_t keep = ThroughFirstRun(journal);
      if (keep == 0 || keep >= journal.size()) continue;
      ++cut;
      testsupport::WriteFile(undo, journal.substr(0, keep));
      ExpectLastCommitOrRefused(kind, path, committed);
    }
    EXPECT_TRUE(finished) << "the transaction makes fewer than 100 writes";
    EXPECT_GT(cut, 0);
  }
}

}  // namespace
