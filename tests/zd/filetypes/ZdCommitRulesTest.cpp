// The rules every record file type keeps alike at a commit: a commit returns only once its records are in
// the file (a writer that dies right after it loses none of them), and a commit whose write the system
// refuses fails with the system's reason and leaves the records committed before it, and no part of its
// own, in the file.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>

#include "TestSupport.h"
#include "ZdException.h"
#include "ZdFileTypeSupport.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"

namespace {

using namespace tablekinds;

class ZdCommitRules : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  std::string Dir() const { return dir_.path().string(); }

  testsupport::TempDir dir_;
};

// The writer's session: a committed transaction that adds charlie and, where records change in place,
// renames record 1 to zulu. A gzip writer starts its file anew and writes alpha and bravo first.
Names CommittedSession(const Kind& kind, ZdFile& file) {
  ZdTransaction* transaction = file.BeginTransaction(true);
  if (!kind.addsToOld) AppendNames(file, transaction, {"alpha", "bravo"});
  AppendNames(file, transaction, {"charlie"});
  if (kind.changesInPlace) {
    file.GotoRecord(1, nullptr);
    file.GetCurrentRecord()->PutAlpha(0, "zulu");
    file.SaveRecord(transaction, nullptr);
  }
  file.EndTransaction(transaction);
  return kind.changesInPlace ? Names{"bravo", "charlie", "zulu"} : Names{"alpha", "bravo", "charlie"};
}

TEST_F(ZdCommitRules, AWriterThatDiesRightAfterItsCommitLosesNone) {
  for (const Kind& kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, Dir(), "died", {"alpha", "bravo"});
    Names committed;
    // The file is never closed: no destructor, Close or buffered write runs after the commit.
    testsupport::RunInDyingChild([&] {
      const int32_t flags = kind.addsToOld ? kReadWrite : kReadWrite | ZDIO_OPEN_TRUNCATE;
      committed = CommittedSession(kind, *Open(kind, path, flags).release());
    });
    const Names expected = kind.changesInPlace ? Names{"bravo", "charlie", "zulu"} : Names{"alpha", "bravo", "charlie"};
    EXPECT_EQ(Sorted(ReadNames(*Open(kind, path, ZDIO_OPEN_READ))), expected);
  }
}

// Run in a child, whose file-size limit can be lowered without harm: the limit lets the data file grow by
// a few bytes only, less than the record the last transaction adds.
TEST_F(ZdCommitRules, ACommitTheSystemRefusesFailsWithItsReasonAndLeavesNoPartOfIt) {
  for (const Kind& kind : KindsWhere([](const Kind& k) { return std::string(k.extension) != ".zdf"; })) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, Dir(), "limited", {"alpha", "bravo"});
    testsupport::RunInDyingChild([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      const int32_t flags = kind.addsToOld ? kReadWrite : kReadWrite | ZDIO_OPEN_TRUNCATE;
      std::unique_ptr<ZdFile> file = Open(kind, path, flags);
      if (!kind.addsToOld) {
        ZdTransaction* first = file->BeginTransaction(true);
        AppendNames(*file, first, {"alpha", "bravo"});
        file->EndTransaction(first);
      }
      const rlim_t limit = static_cast<rlim_t>(std::filesystem::file_size(path) + 4);
      const rlimit fileSize{limit, limit};
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &fileSize), 0);

      ZdTransaction* transaction = file->BeginTransaction(true);
      // The transaction's undo journal may be what the limit stops first (it names the data file's path).
      ZdRaised e = RaisedBy([&] { AppendNames(*file, transaction, {"charlie"}); });
      const ZdRaised ended = RaisedBy([&] { file->EndTransaction(transaction); });
      if (!e.raised) e = ended;
      EXPECT_TRUE(e.raised) << "the commit was reported done";
      EXPECT_NE(e.message.find("File too large"), std::string::npos) << e.message;
      EXPECT_NE(e.message.find(path), std::string::npos) << e.message;
      EXPECT_EQ(file->GetWriteLockCount(), 0);
      if (kind.addsToOld) {
        // The file goes on from its data as they are, and a later commit succeeds.
        EXPECT_EQ(ReadNames(*file), (Names{"alpha", "bravo"}));
        file->EndTransaction(file->BeginTransaction(true));
      }
      file->Close();
    });
    EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), (Names{"alpha", "bravo"}));
  }
}

// Empty() inside a transaction is a change of that transaction, as a deletion of every record is: records
// appended after it land in the emptied table and the commit leaves exactly them, and a reader of another
// file object reads that commit. A type that cannot empty a table refuses at once, and the transaction goes on
// as it stood.
TEST_F(ZdCommitRules, EmptyInsideATransactionIsADeletionOfEveryRecord) {
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.changesInPlace; })) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, Dir(), "emptied", {"alpha", "bravo", "charlie"});
    const bool empties = std::string(kind.extension) == ".txd" || std::string(kind.extension) == ".cbf";
    {
      std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
      ZdTransaction* transaction = file->BeginTransaction(true);
      file->GotoRecord(1, nullptr);
      file->GetCurrentRecord()->PutAlpha(0, "zulu");
      file->SaveRecord(transaction, nullptr);
      const ZdRaised emptied = RaisedBy([&] { file->Empty(); });
      if (empties) {
        EXPECT_FALSE(emptied.raised) << emptied.message;
        EXPECT_EQ(file->GetNumRecords(), 0);
      } else {
        EXPECT_EQ(emptied.message, "Empty function not supported") << emptied.message;
      }
      AppendNames(*file, transaction, {"delta", "echo", "foxtrot"});
      file->EndTransaction(transaction);
    }
    const Names expected = empties ? Names{"delta", "echo", "foxtrot"}
                                   : Names{"bravo", "charlie", "delta", "echo", "foxtrot", "zulu"};
    EXPECT_EQ(Sorted(ReadNames(*Open(kind, path, ZDIO_OPEN_READ))), expected);
    EXPECT_FALSE(std::filesystem::exists(ZdUndoJournalName(path.c_str())));
  }
}

// A writer keeps its undo journal between transactions cut to its first byte, and a transaction writes its
// journal's whole head before its first change: a journal shorter than its mark holds no transaction (a
// reader opens the last commit, the next writer's close removes it); one holding a part of a head beyond the
// mark was damaged since, and is refused naming it.
TEST_F(ZdCommitRules, AnUndoJournalShorterThanItsMarkHoldsNoTransaction) {
  const struct {
    const char* what;
    std::string bytes;
    bool holds;
  } cases[] = {
      {"the byte a writer keeps", "Z", false},
      {"all but the last byte of the mark", "ZdUndo0", false},
      {"the mark alone", "ZdUndo03", true},
  };
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ", " + c.what);
      const std::string path = MakeTable(kind, Dir(), "kept" + std::to_string(&c - cases), {"alpha", "bravo"});
      const std::string journal = ZdUndoJournalName(path.c_str());
      testsupport::WriteFile(journal, c.bytes);
      Names read;
      const ZdRaised opened = RaisedBy([&] { read = Sorted(ReadNames(*Open(kind, path, ZDIO_OPEN_READ))); });
      if (c.holds) {
        EXPECT_NE(opened.message.find("\"" + journal + "\" of a change that a writer stopped in is damaged"),
                  std::string::npos)
            << opened.message;
        EXPECT_EQ(testsupport::ReadFile(journal), c.bytes);
        continue;
      }
      EXPECT_FALSE(opened.raised) << opened.message;
      EXPECT_EQ(read, (Names{"alpha", "bravo"}));
      Open(kind, path, kReadWrite)->Close();
      EXPECT_FALSE(std::filesystem::exists(journal));
    }
  }
}

}  // namespace
