// A change whose journal cannot be made (here: a link under the journal's name leads into a folder that is not
// there, as a folder this account may not write or a full disk would refuse it) is refused before
// anything changes, naming the table as it was opened (through a link to its folder too), not only the
// journal's path as the system resolves it, and saying what to do; the table keeps its last commit.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "OtherAccount.h"
#include "TestSupport.h"
#include "ZdFileTypeSupport.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"

namespace {

using namespace tablekinds;
namespace fs = std::filesystem;

class ZdJournalRefused : public TableTest {};

TEST_F(ZdJournalRefused, AJournalThatCannotBeWrittenRefusesTheChangeNamingTheTable) {
  // The types whose changes go through the undo journal, and the clustered type with its undo file.
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts || std::string(k.extension) == ".zdf"; })) {
    SCOPED_TRACE(kind.name);
    const bool clustered = std::string(kind.extension) == ".zdf";
    const fs::path real = fs::path(Dir()) / (std::string("real_") + (kind.extension + 1));
    const fs::path linked = fs::path(Dir()) / (std::string("linked_") + (kind.extension + 1));
    fs::create_directory(real);
    fs::create_directory_symlink(real, linked);
    // The folder as the system resolves it (the test's own folder may be reached through a link too).
    const fs::path resolved = fs::canonical(real);
    const Names committed = {"alpha", "bravo"};
    const std::string made = MakeTable(kind, real.string(), "t", committed);
    const std::string opened = (linked / fs::path(made).filename()).string();
    // In the table's folder, whichever name the folder is reached by.
    const std::string journal =
        clustered ? (resolved / fs::path(made).stem()).string() + ".zdu" : ZdUndoJournalName(opened.c_str());
    ASSERT_EQ(journal.rfind(resolved.string() + "/", 0), 0u)
        << "the journal is named after the file the link leads to";
    std::unique_ptr<ZdFile> file = Open(kind, opened, kReadWrite);
    fs::remove(journal);
    fs::create_symlink(fs::path(Dir()) / "no such folder" / "journal", journal);
    const ZdRaised raised = RaisedBy([&] {
      ZdTransaction* transaction = file->BeginTransaction(true);
      AppendNames(*file, transaction, {"charlie"});
      file->EndTransaction(transaction);
    });
    ASSERT_TRUE(raised.raised) << "the change was made without its journal";
    if (clustered) {
      // The undo file as the type names it (through the link or not): its own name, in that folder.
      EXPECT_EQ(raised.message.rfind("Cannot change clustered file \"" + opened + "\": its undo file \"", 0), 0u)
          << raised.message;
      EXPECT_NE(raised.message.find("/" + fs::path(journal).filename().string() + "\" cannot be written ("),
                std::string::npos)
          << raised.message;
    } else {
      EXPECT_EQ(raised.message.rfind("Cannot change \"" + opened + "\": its journal \"" + journal +
                                         "\" cannot be written (",
                                     0),
                0u)
          << raised.message;
    }
    EXPECT_NE(raised.message.find("the table is unchanged. Change it where this account may create files in the "
                                  "table's folder and the disk has room"),
              std::string::npos)
        << raised.message;
    RaisedBy([&] { file->Close(); });
    fs::remove(journal);
    std::unique_ptr<ZdFile> reopened = Open(kind, opened, ZDIO_OPEN_READ);
    EXPECT_EQ(Sorted(ReadNames(*reopened)), committed);
    reopened->Close();
  }
}

// A table that both accounts may write, in a shared folder where each account removes only its own files (the
// sticky bit, as /tmp has it), open for writing in one account's program, whose undo journal only that
// account may write (as the version before made journals, whatever the table's own permissions): the other
// account's change is refused naming the table, whose the journal is and what to do, and the first program's
// table is as it left it.
TEST_F(ZdJournalRefused, AnotherAccountsChangeBesideAHeldWriterIsToldWhoseTheJournalIs) {
  const std::string why = testsupport::WhyNoOtherAccount({Dir()});
  if (!why.empty()) GTEST_SKIP() << why;
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    SCOPED_TRACE(kind.name);
    const fs::path folder = fs::path(Dir()) / (std::string("shared_") + (kind.extension + 1));
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
    const Names committed = {"alpha", "bravo"};
    const std::string path = MakeTable(kind, folder.string(), "t", committed);
    for (const auto& entry : fs::directory_iterator(folder))
      fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                        fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    std::unique_ptr<ZdFile> writer = Open(kind, path, kReadWrite);
    ZdTransaction* transaction = writer->BeginTransaction(true);
    AppendNames(*writer, transaction, {"charlie"});
    writer->EndTransaction(transaction);
    const std::string journal = ZdUndoJournalName(path.c_str());
    ASSERT_TRUE(fs::exists(journal));
    fs::permissions(journal, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::others_read);

    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(answer[0]);
      if (::setgroups(0, nullptr) != 0 || ::setgid(testsupport::kOtherAccount) != 0 ||
          ::setuid(testsupport::kOtherAccount) != 0)
        _exit(2);
      const ZdRaised raised = RaisedBy([&] {
        std::unique_ptr<ZdFile> other = Open(kind, path, kReadWrite);
        ZdTransaction* change = other->BeginTransaction(true);
        AppendNames(*other, change, {"delta"});
        other->EndTransaction(change);
        other->Close();
      });
      const std::string told = raised.raised ? raised.message : "<changed>";
      if (::write(answer[1], told.data(), told.size()) < 0) _exit(3);
      _exit(0);
    }
    ::close(answer[1]);
    std::string told;
    char buffer[4096];
    for (ssize_t got; (got = ::read(answer[0], buffer, sizeof buffer)) > 0;) told.append(buffer, static_cast<size_t>(got));
    ::close(answer[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(told, "Cannot change \"" + path + "\": its journal \"" + journal +
                        "\" belongs to another account, whose program changes the table or did (Permission denied to "
                        "this account); the table is unchanged. Change it once that program has closed it, or have "
                        "the journal's owner give this account the right to write it");
    EXPECT_EQ(Sorted(ReadNames(*writer)), (Names{"alpha", "bravo", "charlie"}));
    writer->Close();
  }
}

}  // namespace
