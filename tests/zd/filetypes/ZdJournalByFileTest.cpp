// A table's journals are found by its data file as the system resolves the name, not by the name an open
// was given: a writer stopped inside a transaction through one name (a symbolic link to the file or to its
// folder) is undone whole through any other, and no commit made through another name is cut away later; so is
// a clustered table's undo file, found by its index file as the system resolves the name. A
// data file with other hard links, which no one name can find the journals of, is not opened for writing.
// A journal goes with its file when both are renamed by hand, is never applied to a copy of the file it was
// written for, and a damaged byte of the name it keeps makes it damaged, not another file's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "ZdBTreeIndex.h"
#include "ZdFileTypeSupport.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"

namespace {

using namespace tablekinds;
namespace fs = std::filesystem;

const Names kCommitted = Numbered("old", 40);

// A writer that stops inside a transaction whose changes reached the file: a record rewritten, the first
// deleted (the rest moves), one appended, everything written, then the process ends without a commit.
void StopInsideATransaction(const Kind& kind, const std::string& path) {
  testsupport::RunInDyingChild([&] {
    // Never closed: the process ends as it stands.
    ZdFile* file = Open(kind, path, kReadWrite).release();
    ZdTransaction* transaction = file->BeginTransaction(true);
    file->GotoRecord(5, nullptr);
    PutName(*file->GetCurrentRecord(), "changed");
    file->SaveRecord(transaction, nullptr);
    std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
    file->DataDelete(1, record.get());
    AppendNames(*file, transaction, {"zulu"});
    file->Flush();
  });
}

class ZdJournalByFile : public TableTest {
protected:
  std::string Folder(const std::string& name) { return FreshFolder(dir_.path(), name); }
  static std::string Structure(const std::string& path) { return ZdWithExtension(path.c_str(), ".zds"); }
};

const std::vector<Kind> kJournalled = KindsWhere([](const Kind& k) { return k.shifts; });

bool IsClustered(const Kind& kind) { return std::string(kind.extension) == ".zdf"; }

// The kinds that keep a journal of a transaction under way: the journalled ones and the clustered one (its
// undo file).
const std::vector<Kind> kUndone = KindsWhere([](const Kind& k) { return k.shifts || IsClustered(k); });

// The names in the order the kind reads them (a clustered table in key order).
Names InOrder(const Kind& kind, const Names& names) { return IsClustered(kind) ? Sorted(names) : names; }

// The names a reader is given of a table a writer stopped in: the last commit, or a refusal.
void ExpectNoUncommittedRecord(const Kind& kind, const std::string& path) {
  Names read;
  const ZdRaised opened = RaisedBy([&] { read = ReadNames(*Open(kind, path, ZDIO_OPEN_READ)); });
  if (!opened.raised) {
    EXPECT_EQ(read, InOrder(kind, kCommitted)) << "a reader read the stopped transaction's change";
  }
}

TEST_F(ZdJournalByFile, AStoppedTransactionIsUndoneWholeThroughEveryNameAndNoLaterCommitIsCutAway) {
  enum class Link { kFile, kFolder };
  for (const Kind& kind : kUndone) {
    for (const Link link : {Link::kFile, Link::kFolder}) {
      SCOPED_TRACE(std::string(kind.name) + (link == Link::kFile ? ", a link to the file" : ", a link to the folder"));
      const std::string folder = Folder("real");
      const std::string real = MakeTable(kind, folder, "t", kCommitted);
      std::string linked;
      if (link == Link::kFile) {
        const std::string other = Folder("other");
        linked = other + "/linked" + kind.extension;
        fs::create_symlink(real, linked);
        fs::create_symlink(Structure(real), Structure(linked));
        // A clustered table's primary index file goes with its data file.
        if (IsClustered(kind))
          fs::create_symlink(ZdWithExtension(real.c_str(), ".zdx"), ZdWithExtension(linked.c_str(), ".zdx"));
      } else {
        fs::remove(dir_.path() / "folderlink");
        fs::create_directory_symlink(folder, dir_.path() / "folderlink");
        linked = (dir_.path() / "folderlink" / fs::path(real).filename()).string();
      }
      // Stopped through the link: seen through the file's own name.
      StopInsideATransaction(kind, linked);
      ExpectNoUncommittedRecord(kind, real);
      {
        std::unique_ptr<ZdFile> file;
        const ZdRaised opened = RaisedBy([&] { file = Open(kind, real, kReadWrite); });
        ASSERT_FALSE(opened.raised) << "opened through the table's own name: " << opened.message;
        EXPECT_EQ(ReadNames(*file), InOrder(kind, kCommitted));
        ZdTransaction* transaction = file->BeginTransaction(true);
        AppendNames(*file, transaction, {"later"});
        file->EndTransaction(transaction);
      }
      Names expected = kCommitted;
      expected.push_back("later");
      expected = InOrder(kind, expected);
      EXPECT_EQ(ReadNames(*Open(kind, linked, kReadWrite)), expected) << "a commit made through another name was lost";
      // And the other way round.
      StopInsideATransaction(kind, real);
      ExpectNoUncommittedRecord(kind, linked);
      EXPECT_EQ(ReadNames(*Open(kind, linked, kReadWrite)), expected);
      EXPECT_EQ(ReadNames(*Open(kind, real, ZDIO_OPEN_READ)), expected);
      fs::remove(dir_.path() / "folderlink");
    }
  }
}

// A clustered table's writer stopped through a link to its files by a version that kept the undo file beside the
// name it was given (the link's): the table opened again through the link finds it there and is undone to its
// last commit, and that undo file is gone once it was read.
TEST_F(ZdJournalByFile, AClusteredUndoFileLeftBesideALinksNameIsStillFoundThroughTheLink) {
  const Kind kind = KindsWhere(IsClustered).front();
  const std::string real = MakeTable(kind, Folder("real"), "t", kCommitted);
  const std::string linked = Folder("other") + "/linked" + kind.extension;
  fs::create_symlink(real, linked);
  fs::create_symlink(Structure(real), Structure(linked));
  const std::string index = ZdWithExtension(real.c_str(), ".zdx");
  fs::create_symlink(index, ZdWithExtension(linked.c_str(), ".zdx"));
  StopInsideATransaction(kind, linked);
  // Where the version before kept it.
  const std::string undo = ZdBTreeIndex::UndoFileNameOf(index.c_str());
  const std::string besideLink = ZdWithExtension(linked.c_str(), ".zdu");
  ASSERT_TRUE(fs::exists(undo));
  fs::rename(undo, besideLink);
  {
    std::unique_ptr<ZdFile> file;
    const ZdRaised opened = RaisedBy([&] { file = Open(kind, linked, kReadWrite); });
    ASSERT_FALSE(opened.raised) << opened.message;
    EXPECT_EQ(ReadNames(*file), InOrder(kind, kCommitted));
  }
  EXPECT_FALSE(fs::exists(besideLink));
  EXPECT_EQ(ReadNames(*Open(kind, real, ZDIO_OPEN_READ)), InOrder(kind, kCommitted));
}

TEST_F(ZdJournalByFile, ADataFileWithOtherHardLinksIsNotOpenedForWriting) {
  for (const Kind& kind : kJournalled) {
    SCOPED_TRACE(kind.name);
    const std::string folder = Folder(std::string("hard") + kind.extension);
    const std::string path = MakeTable(kind, folder, "t", {"a", "b"});
    const std::string other = folder + "/other" + kind.extension;
    fs::create_hard_link(path, other);
    fs::copy_file(Structure(path), Structure(other));
    for (const std::string& name : {path, other}) {
      const ZdRaised opened = RaisedBy([&] { Open(kind, name, kReadWrite); });
      EXPECT_NE(opened.message.find("hard links"), std::string::npos) << opened.message;
      EXPECT_NE(opened.message.find(name), std::string::npos) << opened.message;
      EXPECT_EQ(ReadNames(*Open(kind, name, ZDIO_OPEN_READ)), (Names{"a", "b"}));
    }
    fs::remove(other);
    const ZdRaised opened = RaisedBy([&] { Open(kind, path, kReadWrite); });
    EXPECT_FALSE(opened.raised) << opened.message;
  }
}

TEST_F(ZdJournalByFile, AJournalIsJudgedByItsFileAndItsOwnBytesNeverByTheNameAlone) {
  enum class Hand { kRenamedWithItsJournals, kNameDamaged, kCopiedBesideAnOlderCopy };
  for (const Kind& kind : kJournalled) {
    for (const Hand hand : {Hand::kRenamedWithItsJournals, Hand::kNameDamaged, Hand::kCopiedBesideAnOlderCopy}) {
      SCOPED_TRACE(std::string(kind.name) + ", case " + std::to_string(static_cast<int>(hand)));
      const std::string folder = Folder("table");
      // Long enough that a record in its middle lies outside what the journal keeps a check sum of.
      const Names many = Numbered("n", 800);
      std::string path = MakeTable(kind, folder, "t", hand == Hand::kCopiedBesideAnOlderCopy ? many : kCommitted);
      Names committed = hand == Hand::kCopiedBesideAnOlderCopy ? many : kCommitted;
      std::string olderCopy;
      if (hand == Hand::kCopiedBesideAnOlderCopy) {
        // A copy of the table, then a commit that changes a record in the middle.
        const std::string older = Folder("older");
        olderCopy = older + "/" + fs::path(path).filename().string();
        fs::copy_file(path, olderCopy);
        fs::copy_file(Structure(path), Structure(olderCopy));
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        ZdTransaction* transaction = file->BeginTransaction(true);
        file->GotoRecord(5, nullptr);
        PutName(*file->GetCurrentRecord(), "commit5");
        file->SaveRecord(transaction, nullptr);
        file->EndTransaction(transaction);
        committed[4] = "commit5";
      }
      StopInsideATransaction(kind, path);
      const std::string undo = ZdUndoJournalName(path.c_str());
      ASSERT_TRUE(fs::exists(undo));
      switch (hand) {
        case Hand::kRenamedWithItsJournals: {
          const std::string renamed = folder + "/renamed" + kind.extension;
          fs::rename(undo, renamed + ".zdu");
          if (fs::exists(path + ".zdj")) fs::rename(path + ".zdj", renamed + ".zdj");
          fs::rename(Structure(path), Structure(renamed));
          fs::rename(path, renamed);
          path = renamed;
          break;
        }
        case Hand::kNameDamaged: {
          // The name follows the 88 bytes of the journal's head.
          std::string bytes = testsupport::ReadFile(undo);
          bytes[88] ^= 0x20;
          testsupport::WriteFile(undo, bytes);
          break;
        }
        case Hand::kCopiedBesideAnOlderCopy:
          fs::copy_file(undo, ZdUndoJournalName(olderCopy.c_str()));
          break;
      }
      if (hand == Hand::kRenamedWithItsJournals) {
        const ZdRaised opened = RaisedBy([&] { EXPECT_EQ(ReadNames(*Open(kind, path, kReadWrite)), committed); });
        EXPECT_FALSE(opened.raised) << opened.message;
        for (const auto& entry : fs::directory_iterator(folder))
          EXPECT_EQ(entry.path().string().find(".aside"), std::string::npos) << entry.path();
        continue;
      }
      // Refused, and nothing changed.
      const std::string target = hand == Hand::kNameDamaged ? path : olderCopy;
      const std::string before = testsupport::ReadFile(target);
      const ZdRaised opened = RaisedBy([&] { Open(kind, target, kReadWrite); });
      EXPECT_TRUE(opened.raised) << "a journal was applied to a file its writer never wrote, or taken for another's";
      EXPECT_NE(opened.message.find(ZdUndoJournalName(target.c_str())), std::string::npos) << opened.message;
      EXPECT_EQ(testsupport::ReadFile(target), before);
      if (hand == Hand::kCopiedBesideAnOlderCopy) {
        // The remedy: the table it was copied from undone by a writer's open, its copy is whole.
        EXPECT_NE(opened.message.find("open the table it was copied from for writing once"), std::string::npos)
            << opened.message;
        EXPECT_EQ(ReadNames(*Open(kind, path, kReadWrite)), committed);
        fs::remove(ZdUndoJournalName(olderCopy.c_str()));
        EXPECT_EQ(ReadNames(*Open(kind, olderCopy, kReadWrite)), many);
      } else {
        EXPECT_NE(opened.message.find("is damaged"), std::string::npos) << opened.message;
      }
    }
  }
}

}  // namespace
