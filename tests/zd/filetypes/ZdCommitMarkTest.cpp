// A table's commit mark, moved by commits within one tick of the clock: two accounts sharing a table (its
// files open to both, each account's new files made under the usual umask 022) both move it, whichever made
// it, and a commit that cannot move it is given up whole and says so and what to do; a table reached through
// a folder link, or through a link that is the data file's own name, pointed elsewhere meanwhile moves the mark
// of the table the link names now, never the one it named before.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "OtherAccount.h"
#include "TestSupport.h"
#include "ZdCoarseFileSystems.h"
#include "ZdFileIdentity.h"
#include "ZdFileTypeSupport.h"
#include "ZdKillAtWrite.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"

namespace {

using namespace tablekinds;
namespace fs = std::filesystem;

const std::vector<Kind> kJournalled = KindsWhere([](const Kind& k) { return k.shifts; });

// Runs body in a dying child as the other account, under the umask 022.
void AsAnotherAccount(const std::function<void()>& body) {
  testsupport::RunInDyingChild([&] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(testsupport::kOtherAccount) != 0 ||
        ::setuid(testsupport::kOtherAccount) != 0) {
      ADD_FAILURE() << "the child could not become another account";
      return;
    }
    ::umask(022);
    body();
  });
}

// Commits, one transaction each, names appended to the table at path.
void CommitEach(const Kind& kind, const std::string& path, const Names& names) {
  std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
  for (const std::string& name : names) {
    ZdTransaction* transaction = file->BeginTransaction(true);
    AppendNames(*file, transaction, {name});
    file->EndTransaction(transaction);
  }
  file->Close();
}

class ZdCommitMark : public TableTest {
protected:
  // Two studies of the kind, each a folder holding a table "t" of one record (f1 in the first, s1 in the second).
  struct TwoStudies {
    std::string first, second, inFirst, inSecond;
  };
  TwoStudies MakeTwoStudies(const Kind& kind) {
    TwoStudies studies;
    studies.first = FreshFolder(dir_.path(), std::string("first-") + (kind.extension + 1));
    studies.second = FreshFolder(dir_.path(), std::string("second-") + (kind.extension + 1));
    studies.inFirst = MakeTable(kind, studies.first, "t", {"f1"});
    studies.inSecond = MakeTable(kind, studies.second, "t", {"s1"});
    return studies;
  }
};

TEST_F(ZdCommitMark, EitherAccountsQuickCommitsMoveTheMarkOrAreGivenUpSayingWhatToDo) {
  // Every commit moves the mark: the times it leaves are within the tick of the one before, on a clock whose
  // tick (about eleven days) outlasts the test.
  const coarsetimes::CoarseTimes coarse(int64_t{1000000000} * 1000000);
  const mode_t umaskBefore = ::umask(022);
  enum class Mark { kMadeByThisVersion, kMadeByTheVersionBefore, kNotWritableInAStickyFolder };
  struct Case {
    const char* name;
    Mark mark;
  };
  const Case cases[] = {{"the mark made by the first account's commits", Mark::kMadeByThisVersion},
                        {"a mark the version before made, writable by its account only", Mark::kMadeByTheVersionBefore},
                        {"such a mark, in a folder whose files only their owners may replace",
                         Mark::kNotWritableInAStickyFolder}};
  for (const Case& c : cases) {
    for (const Kind& kind : kJournalled) {
      SCOPED_TRACE(std::string(c.name) + ", " + kind.name);
      const std::string folder = FreshFolder(dir_.path(), std::string("shared-") + (kind.extension + 1));
      const std::string noOther = testsupport::WhyNoOtherAccount({dir_.path(), folder});
      if (!noOther.empty()) {
        ::umask(umaskBefore);
        GTEST_SKIP() << noOther;
      }
      const std::string path = MakeTable(kind, folder, "t", {"a1"});
      for (const std::string& file : {path, ZdWithExtension(path.c_str(), ".zds")})
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
      const std::string mark = ZdCommitMarkName(path.c_str());
      Names committed = {"a1", "a2", "a3"};
      // This account's quick commits, one of them by a file object kept open meanwhile (which keeps its
      // journal between its transactions).
      std::unique_ptr<ZdFile> kept = Open(kind, path, kReadWrite);
      ZdTransaction* transaction = kept->BeginTransaction(true);
      AppendNames(*kept, transaction, {"a2"});
      kept->EndTransaction(transaction);
      CommitEach(kind, path, {"a3"});
      ASSERT_TRUE(fs::exists(mark));
      if (c.mark != Mark::kMadeByThisVersion) fs::permissions(mark, fs::perms::owner_read | fs::perms::owner_write |
                                                                      fs::perms::group_read | fs::perms::others_read);
      if (c.mark == Mark::kNotWritableInAStickyFolder)
        fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
      AsAnotherAccount([&] {
        if (c.mark != Mark::kNotWritableInAStickyFolder) {
          const ZdRaised committing = RaisedBy([&] { CommitEach(kind, path, {"b1", "b2", "b3"}); });
          EXPECT_FALSE(committing.raised) << committing.message;
          return;
        }
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        ZdTransaction* transaction = file->BeginTransaction(true);
        AppendNames(*file, transaction, {"b1", "b2"});
        const ZdRaised committing = RaisedBy([&] { file->EndTransaction(transaction); });
        ASSERT_TRUE(committing.raised) << "the mark could be moved after all";
        EXPECT_NE(committing.message.find("were given up"), std::string::npos) << committing.message;
        EXPECT_NE(committing.message.find(mark), std::string::npos) << committing.message;
        EXPECT_NE(committing.message.find("Let every account that changes the table write that file"),
                  std::string::npos)
            << committing.message;
        file->Close();
      });
      if (c.mark != Mark::kNotWritableInAStickyFolder) committed.insert(committed.end(), {"b1", "b2", "b3"});
      // Read by this account, through the file object kept open and a new one: every commit, no half one.
      kept->Lock(ZdIOLock::READ);
      EXPECT_EQ(ReadNames(*kept), committed);
      kept->Unlock(ZdIOLock::READ);
      kept->Close();
      EXPECT_EQ(ReadNames(*Open(kind, path, kReadWrite)), committed);
      // This account commits on after the other account's commits.
      CommitEach(kind, path, {"a4"});
      committed.push_back("a4");
      EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), committed);
    }
  }
  ::umask(umaskBefore);
}

// Two studies, each a folder holding a table, reached through one folder link: pointed at the second while a
// program runs, the link's name opens the second study's table, whose quick commits move its own mark; the
// first study's mark and folder stay as its own commits left them.
TEST_F(ZdCommitMark, AFolderLinkPointedElsewhereMovesTheMarkOfTheTableItNamesNow) {
  const coarsetimes::CoarseTimes coarse(int64_t{1000000000} * 1000000);
  for (const Kind& kind : kJournalled) {
    SCOPED_TRACE(kind.name);
    const auto [first, second, inFirst, inSecond] = MakeTwoStudies(kind);
    const fs::path link = dir_.path() / (std::string("study-") + (kind.extension + 1));
    fs::create_directory_symlink(first, link);
    const std::string linked = (link / fs::path(inFirst).filename()).string();
    CommitEach(kind, linked, {"f2", "f3"});
    const std::string firstMark = testsupport::ReadFile(ZdCommitMarkName(inFirst.c_str()));
    fs::remove(link);
    fs::create_directory_symlink(second, link);
    CommitEach(kind, linked, {"s2", "s3"});
    EXPECT_EQ(testsupport::ReadFile(ZdCommitMarkName(inFirst.c_str())), firstMark)
        << "the first study's mark was moved by the second study's commits";
    EXPECT_TRUE(fs::exists(ZdCommitMarkName(inSecond.c_str()))) << "the second study's commits moved no mark of its own";
    EXPECT_EQ(ReadNames(*Open(kind, inFirst, ZDIO_OPEN_READ)), (Names{"f1", "f2", "f3"}));
    EXPECT_EQ(ReadNames(*Open(kind, inSecond, ZDIO_OPEN_READ)), (Names{"s1", "s2", "s3"}));
  }
}


// The data file's own name a link, pointed at the second study's table while a program runs: the name's commits
// move the mark beside the file it leads to now, the first study's mark stays as its commits left it, and a file
// object opened through the link before is refused at its next lock, as for any table whose files were
// replaced while it was open.
TEST_F(ZdCommitMark, ALinkNamingTheDataFilePointedElsewhereMovesTheMarkOfTheTableItNamesNow) {
  const coarsetimes::CoarseTimes coarse(int64_t{1000000000} * 1000000);
  for (const Kind& kind : kJournalled) {
    SCOPED_TRACE(kind.name);
    const TwoStudies studies = MakeTwoStudies(kind);
    const std::string& inFirst = studies.inFirst;
    const std::string& inSecond = studies.inSecond;
    const std::string linked = (dir_.path() / (std::string("linked") + kind.extension)).string();
    // The link, and the structure's beside it, pointed at the table of data.
    const auto pointAt = [&](const std::string& data) {
      for (const char* extension : {"", ".zds"}) {
        const std::string link = *extension ? ZdWithExtension(linked.c_str(), extension) : linked;
        fs::remove(link);
        fs::create_symlink(*extension ? ZdWithExtension(data.c_str(), extension) : data, link);
      }
    };
    pointAt(inFirst);
    CommitEach(kind, linked, {"f2", "f3"});
    const std::string firstMark = testsupport::ReadFile(ZdCommitMarkName(inFirst.c_str()));
    std::unique_ptr<ZdFile> kept = Open(kind, linked, kReadWrite);
    pointAt(inSecond);
    CommitEach(kind, linked, {"s2", "s3"});
    EXPECT_EQ(testsupport::ReadFile(ZdCommitMarkName(inFirst.c_str())), firstMark)
        << "the first study's mark was moved by the second study's commits";
    ASSERT_TRUE(fs::exists(ZdCommitMarkName(inSecond.c_str()))) << "the second study's commits moved no mark of its own";
    const std::string secondMark = testsupport::ReadFile(ZdCommitMarkName(inSecond.c_str()));
    const ZdRaised locking = RaisedBy([&] { kept->Lock(ZdIOLock::WRITE); });
    EXPECT_TRUE(locking.raised) << "a file object opened on the first study's table locked the second's";
    kept->Close();
    EXPECT_EQ(testsupport::ReadFile(ZdCommitMarkName(inSecond.c_str())), secondMark);
    EXPECT_EQ(ReadNames(*Open(kind, inFirst, ZDIO_OPEN_READ)), (Names{"f1", "f2", "f3"}));
    EXPECT_EQ(ReadNames(*Open(kind, inSecond, ZDIO_OPEN_READ)), (Names{"s1", "s2", "s3"}));
  }
}

}  // namespace
