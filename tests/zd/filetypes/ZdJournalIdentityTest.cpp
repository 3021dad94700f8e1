// A writer killed inside a transaction (at each of its writes in turn) leaves journals beside its data file;
// then another hand acts on the table's files. A journal applies only to the file its writer wrote: a data
// file saved over the name (written under another name and renamed over it) or removed and written anew is
// never rolled back; a copy of the whole folder made after the kill, times and all, is refused (nothing in it
// tells it from a copy taken while its writer wrote, journal first), and the remedy the refusal names, the
// original opened for writing once and copied again, gives its last commit; a journal
// damaged in its head beside a changed file is refused and kept, with nothing applied before the refusal; and
// the remedy a refusal names, followed, gives a whole table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "TestSupport.h"
#include "ZdFileTypeSupport.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdStream.h"
#include "ZdStoppedTransaction.h"
#include "ZdTableKinds.h"
#include "ZdUndoJournalBytes.h"

namespace {

using namespace tablekinds;
namespace fs = std::filesystem;

using namespace stoppedtransaction;

// The journals a refusal names ("<data file>.zdj", "<data file>.zdu"), as paths.
std::set<std::string> JournalsNamed(const std::string& message) {
  std::set<std::string> named;
  const std::regex quoted("\"([^\"]+\\.zd[ju])\"");
  for (auto it = std::sregex_iterator(message.begin(), message.end(), quoted); it != std::sregex_iterator(); ++it)
    named.insert((*it)[1].str());
  return named;
}

void CopyWithTimes(const std::string& from, const std::string& to) {
  fs::copy_file(from, to);
  fs::last_write_time(to, fs::last_write_time(from));
}

bool KeepsTimesOfMaking(const std::string& path) {
  struct statx status {};
  return statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &status) == 0 && (status.stx_mask & STATX_BTIME);
}

class ZdJournalIdentity : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  std::string Folder(const std::string& name) { return FreshFolder(dir_.path(), name); }

  testsupport::TempDir dir_;
};

enum class Hand {
  kReplaced,          // written under another name and renamed over the data file, or removed and written anew
  kFolderCopied,      // the folder copied whole with its times (cp -a)
  kHeadDamaged,       // the undo journal cut inside its head
  kBackupWithTimes,   // a backup put back in place with its own older time (cp -p)
  kEarlierFormat,     // the undo journal rewritten in place in the format of the version before
};

struct HandCase {
  const char* name;
  Hand hand;
};
const HandCase kHands[] = {{"replaced (saved over by a rename, or removed and written anew)", Hand::kReplaced},
                           {"the folder copied whole with its times", Hand::kFolderCopied},
                           {"the undo journal cut inside its head", Hand::kHeadDamaged},
                           {"a backup put back with its times", Hand::kBackupWithTimes},
                           {"the undo journal in the format of the version before", Hand::kEarlierFormat}};

// One hand a case, so that the kill sweeps of the cases run side by side.
TEST_P(ZdJournalIdentity, AJournalAppliesOnlyToItsOwnFileAndEveryRefusalsRemedyGivesAWholeTable) {
  const HandCase& hand = kHands[GetParam()];
  const Names fresh = Numbered("new", 12);
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    const std::string ext = kind.extension + 1;
    const std::string made = MakeTable(kind, Folder(ext + "-made"), "t", kCommitted);
    const std::string committed = testsupport::ReadFile(made);
    // Another table's data file of the same layout, and a backup: the table before its last commit.
    const std::string freshBytes = testsupport::ReadFile(MakeTable(kind, Folder(ext + "-fresh"), "t", fresh));
    const std::string backup = MakeTable(kind, Folder(ext + "-backup"), "t", Numbered("old", 39));
    std::filesystem::last_write_time(backup, std::filesystem::last_write_time(backup) - std::chrono::hours(1));
    if (!KeepsTimesOfMaking(made)) GTEST_SKIP() << "the file system keeps no time of a file's making";
    // What a first open of the kind does once in a process is done before the children that inherit it.
    EXPECT_EQ(ReadNames(*Open(kind, made, ZDIO_OPEN_READ)), kCommitted);
    {
      SCOPED_TRACE(std::string(kind.name) + ", " + hand.name);
      int left = 0;
      bool finished = false;
      int killAt = 1;
      for (; !finished && killAt < 200; ++killAt) {
        SCOPED_TRACE("killed at write " + std::to_string(killAt));
        const std::string folder = Folder(ext + "-kill");
        const auto [path, run] = KillInTransaction(kind, made, folder, killAt);
        if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "this system does not let a test trace its child";
        ASSERT_NE(run, testsupport::KilledRun::kFailed);
        finished = run == testsupport::KilledRun::kFinished;
        const std::string undo = ZdUndoJournalName(path.c_str());
        const std::string shift = ZdShiftJournalName(path.c_str());
        // A journal that holds no transaction was never written to (its writer stopped before it touched the
        // data file) or was cut at a commit: it only goes.
        if (!fs::exists(undo) || !ZdUndoJournalHoldsTransaction(static_cast<int64_t>(fs::file_size(undo)))) continue;
        ++left;
        const bool changed = testsupport::ReadFile(path) != committed;

        switch (hand.hand) {
          case Hand::kReplaced: {
            // The two ways by turns.
            if (killAt % 2 == 0) {
              testsupport::WriteFile(path + ".save", freshBytes);
              fs::rename(path + ".save", path);
            } else {
              fs::remove(path);
              testsupport::WriteFile(path, freshBytes);
            }
            const ZdRaised opened = RaisedBy([&] {
              std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
              EXPECT_EQ(ReadNames(*file), fresh) << "the new file was rolled back into the old table";
              EXPECT_NE(RepairReportOf(*file).find("\"" + undo + "\""), std::string::npos) << RepairReportOf(*file);
            });
            EXPECT_FALSE(opened.raised) << opened.message;
            // The journal is kept aside, and named.
            EXPECT_FALSE(fs::exists(undo));
            EXPECT_TRUE(fs::exists(undo + ".aside"));
            break;
          }
          case Hand::kFolderCopied: {
            const std::string copyFolder = Folder(ext + "-kill-copy");
            const auto copyTheFolder = [&] {
              for (const auto& entry : fs::directory_iterator(folder))
                CopyWithTimes(entry.path().string(), copyFolder + "/" + entry.path().filename().string());
            };
            copyTheFolder();
            const std::string copy = copyFolder + "/" + fs::path(path).filename().string();
            // The copy holds what the stopped writer wrote, as the original does, but nothing in it tells
            // that its journal knows every write its data file holds (as it would not, taken first while the
            // writer wrote): it is refused, changing nothing.
            const std::string copyBytes = testsupport::ReadFile(copy);
            const ZdRaised copied = RaisedBy([&] {
              std::unique_ptr<ZdFile> file = Open(kind, copy, kReadWrite);
              EXPECT_EQ(ReadNames(*file), kCommitted);
              EXPECT_EQ(RepairReportOf(*file), "");
            });
            EXPECT_TRUE(copied.raised) << "a copy of the folder was undone";
            (void)changed;
            if (copied.raised) {
              EXPECT_NE(copied.message.find("open the table it was copied from for writing once"), std::string::npos)
                  << copied.message;
              EXPECT_EQ(testsupport::ReadFile(copy), copyBytes);
            }
            const ZdRaised opened = RaisedBy([&] {
              std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
              EXPECT_EQ(ReadNames(*file), kCommitted);
              EXPECT_EQ(RepairReportOf(*file), "");
            });
            EXPECT_FALSE(opened.raised) << opened.message;
            EXPECT_FALSE(fs::exists(ZdUndoJournalName(path.c_str())));
            EXPECT_FALSE(fs::exists(ZdShiftJournalName(path.c_str())));
            if (copied.raised) {
              fs::remove_all(copyFolder);
              fs::create_directories(copyFolder);
              copyTheFolder();
              EXPECT_EQ(ReadNames(*Open(kind, copy, kReadWrite)), kCommitted);
            }
            break;
          }
          case Hand::kEarlierFormat: {
            // "ZdUndo01": the mark, the committed length, the name's length, the end anchor's length and
            // CRC-32, the head's CRC-32 (32 bytes); this version's head holds identities before those counts
            // and the transaction's time after them (88 bytes).
            const std::string now = undojournal::WithoutWriteEntries(testsupport::ReadFile(undo));
            std::string head = "ZdUndo01" + now.substr(8, 8) + now.substr(64, 12);
            std::string sum(4, '\0');
            ZdStoreLE32(reinterpret_cast<unsigned char*>(sum.data()),
                        static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(head.data()),
                                                    static_cast<uInt>(head.size()))));
            testsupport::WriteFile(undo, head + sum + now.substr(88));
            const ZdRaised opened = RaisedBy([&] { EXPECT_EQ(ReadNames(*Open(kind, path, kReadWrite)), kCommitted); });
            EXPECT_FALSE(opened.raised) << opened.message;
            EXPECT_FALSE(fs::exists(undo));
            break;
          }
          case Hand::kHeadDamaged:
          case Hand::kBackupWithTimes: {
            if (hand.hand == Hand::kHeadDamaged) {
              // Damage, not a kill: the writer's first write to its journal holds the whole head.
              if (!changed) continue;
              fs::resize_file(undo, 20);
            } else {
              testsupport::WriteFile(path, testsupport::ReadFile(backup));
              fs::last_write_time(path, fs::last_write_time(backup));
            }
            const std::string data = testsupport::ReadFile(path);
            const std::string undoBytes = testsupport::ReadFile(undo);
            const std::string shiftBytes = fs::exists(shift) ? testsupport::ReadFile(shift) : "";
            const ZdRaised opened = RaisedBy([&] { Open(kind, path, kReadWrite); });
            // The backup may be a file the journals change nothing in; a damaged journal is always refused.
            if (!opened.raised) {
              EXPECT_EQ(hand.hand, Hand::kBackupWithTimes) << "a damaged journal beside a changed file was taken";
              EXPECT_EQ(ReadNames(*Open(kind, path, ZDIO_OPEN_READ)), Numbered("old", 39));
              break;
            }
            // Refused: nothing applied, nothing removed.
            EXPECT_EQ(testsupport::ReadFile(path), data) << "the refused open changed the file";
            EXPECT_EQ(testsupport::ReadFile(undo), undoBytes);
            EXPECT_EQ(fs::exists(shift) ? testsupport::ReadFile(shift) : "", shiftBytes);
            // The remedy: every journal of the table named, and removed; the file put back from a copy made
            // before the transaction (after damage), or kept as the backup it is.
            const std::set<std::string> named = JournalsNamed(opened.message);
            EXPECT_TRUE(named.count(undo)) << opened.message;
            if (!shiftBytes.empty()) {
              EXPECT_TRUE(named.count(shift)) << opened.message;
            }
            Names whole = Numbered("old", 39);
            if (hand.hand == Hand::kHeadDamaged) {
              EXPECT_NE(opened.message.find("put the file back from a copy made before the change"), std::string::npos)
                  << opened.message;
              whole = kCommitted;
            } else {
              EXPECT_NE(opened.message.find("remove the journal to use the file as it stands"), std::string::npos)
                  << opened.message;
            }
            for (const std::string& journal : named) fs::remove(journal);
            if (hand.hand == Hand::kHeadDamaged) testsupport::WriteFile(path, committed);
            const ZdRaised followed = RaisedBy([&] { EXPECT_EQ(ReadNames(*Open(kind, path, kReadWrite)), whole); });
            EXPECT_FALSE(followed.raised) << followed.message;
            break;
          }
        }
      }
      EXPECT_TRUE(finished) << "the transaction makes fewer than 200 writes";
      EXPECT_GT(left, 0);
      std::printf("[ sweep    ] %s, %s: %d kill points, %d left journals\n", kind.name, hand.name, killAt - 1, left);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Hands, ZdJournalIdentity, ::testing::Range(0, static_cast<int>(std::size(kHands))));

}  // namespace
