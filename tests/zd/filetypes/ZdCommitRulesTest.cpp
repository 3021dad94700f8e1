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
#include "ZdFileListener.h"
#include "ZdFileTypeSupport.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"

namespace {

using namespace tablekinds;

class ZdCommitRules : public TableTest {};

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

// Reads the table in another open of it when told that a transaction of the file it listens to ended.
class ReaderAtTransactionEnd : public ZdFileListener {
public:
  ReaderAtTransactionEnd(const Kind& kind, std::string path) : kind_(kind), path_(std::move(path)) {}
  void FLTransactionEnded(ZdFile&) override {
    ++told;
    try {
      read = ReadNames(*Open(kind_, path_, ZDIO_OPEN_READ));
    } catch (const ZdException& e) {
      failure = e.GetErrorMessage();
    }
  }
  int told = 0;
  Names read;
  std::string failure;

private:
  const Kind& kind_;
  const std::string path_;
};

// A listener is told that a transaction ended once it is committed: another open of the table reads the
// transaction's records then, on every type (as it does once EndTransaction has returned).
TEST_F(ZdCommitRules, AListenerToldThatATransactionEndedReadsItsCommitInAnotherOpen) {
  for (const Kind& kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTable(kind, Dir(), "told", {"alpha", "bravo"});
    const int32_t flags = kind.addsToOld ? kReadWrite : kReadWrite | ZDIO_OPEN_TRUNCATE;
    std::unique_ptr<ZdFile> file = Open(kind, path, flags);
    ReaderAtTransactionEnd reader(kind, path);
    file->AddActionListener(&reader);
    Names committed;
    const ZdRaised e = RaisedBy([&] { committed = CommittedSession(kind, *file); });
    file->RemoveActionListener(&reader);
    file->Close();
    ASSERT_FALSE(e.raised) << e.message;
    EXPECT_EQ(reader.told, 1);
    EXPECT_EQ(reader.failure, "");
    EXPECT_EQ(Sorted(reader.read), committed);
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
        EXPECT_EQ(emptied.message.rfind("Empty function not supported for \"" + path + "\"", 0), 0u) << emptied.message;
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

// A transaction's journal keeps the bytes in front of the data file's end, as the last commit left them, to
// tell its own file when it is undone; a writer need not read them again after its own commit. Whatever
// the commits before (a window of end bytes moved on by many appends, changes at the end and in the middle,
// and commits of another file object between them), a writer killed inside a transaction that changed the
// file leaves its last commit, undone from its journal.
TEST_F(ZdCommitRules, AWriterKilledAfterManyCommitsLeavesItsLastCommit) {
  struct Commit {
    int32_t record;  // renamed (0: the last), or -1: an append
    std::string name;
    bool other;  // by another file object of the table
  };
  std::vector<Commit> commits;
  for (int n = 0; n < 120; ++n) {
    commits.push_back({-1, "a" + std::to_string(1000 + n), false});
    if (n == 20) commits.push_back({0, "end", false});
    if (n == 40) commits.push_back({-1, "appended", true});
    if (n == 60) commits.push_back({150, "mid01", false});
    if (n == 100) commits.push_back({0, "other", true});
  }
  const auto apply = [](Names& names, const Commit& c) {
    if (c.record < 0) names.push_back(c.name);
    else names[static_cast<size_t>(c.record == 0 ? names.size() : c.record) - 1] = c.name;
  };
  const auto commit = [](ZdFile& file, const Commit& c) {
    ZdTransaction* transaction = file.BeginTransaction(true);
    if (c.record < 0) {
      AppendNames(file, transaction, {c.name});
    } else {
      file.GotoRecord(c.record == 0 ? file.GetNumRecords() : c.record, nullptr);
      file.GetCurrentRecord()->PutAlpha(0, c.name.c_str());
      file.SaveRecord(transaction, nullptr);
    }
    file.EndTransaction(transaction);
  };
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    SCOPED_TRACE(kind.name);
    Names names;
    for (int n = 0; n < 600; ++n) names.push_back("n" + std::to_string(1000 + n));
    const std::string path = MakeTable(kind, Dir(), "many", names);
    testsupport::RunInDyingChild([&] {
      ZdFile& file = *Open(kind, path, kReadWrite).release();
      for (const Commit& c : commits) {
        if (c.other) commit(*Open(kind, path, kReadWrite), c);
        else commit(file, c);
      }
      // Killed inside a transaction whose append reached the file before a change in front of it.
      ZdTransaction* transaction = file.BeginTransaction(true);
      AppendNames(file, transaction, {"lost"});
      file.GotoRecord(1, nullptr);
      file.GetCurrentRecord()->PutAlpha(0, "lost");
      file.SaveRecord(transaction, nullptr);
      file.Flush();
    });
    for (const Commit& c : commits) apply(names, c);
    ASSERT_GE(std::filesystem::file_size(ZdUndoJournalName(path.c_str())), 8u);
    ASSERT_NE(testsupport::ReadFile(path).find("lost"), std::string::npos) << "the change never reached the file";
    Names read;
    const ZdRaised opened = RaisedBy([&] { read = ReadNames(*Open(kind, path, kReadWrite)); });
    EXPECT_FALSE(opened.raised) << opened.message;
    EXPECT_EQ(Sorted(read), Sorted(names));
  }
}

}  // namespace
