// A writer killed inside a transaction (at each of its writes in turn, in transactions that leave the writer's
// file told from the last commit by other bytes: its own, only a cut, only bytes past the end, only a record
// changed before the one it changed was put back or the one it appended cut off), then the table's files moved
// whole, journals and all, to where every file gets another identity: the disk image mounted again through
// another loop device (the device number changes), the folder moved with mv to a tmpfs, or to a FAT file system
// mounted through FUSE (inode numbers given by the file system), or an exFAT file system mounted again through
// FUSE (the same device, every inode number given afresh). Where the files keep their inode numbers (the
// disk mounted again) the table opens as its last commit, every record walked; elsewhere nothing in the files
// tells the move from a copy taken while the writer wrote (its journal first), and the table is refused,
// naming the journal and changing nothing. A copy that differs from the stopped writer's file where the writer wrote (a file of the same size
// with other bytes there, as an older copy of the table would hold) is still refused, changing nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "FuseFatMount.h"
#include "TestSupport.h"
#include "ZdFileTypeSupport.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdStoppedTransaction.h"
#include "ZdTableKinds.h"

namespace {

using namespace tablekinds;
namespace fs = std::filesystem;

using namespace stoppedtransaction;

// The output of a shell command, its last line end dropped; empty when it failed.
std::string Output(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) out += line;
    if (::pclose(pipe) != 0) out.clear();
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Whether a file in folder keeps what is written to it the way a table's writer and its undoing write: a file
// cut short and its end written again, and bytes in its middle written over and written back.
bool KeepsWhatIsWritten(const fs::path& folder) {
  std::string bytes;
  for (int i = 0; i < 400; ++i) bytes += "record" + std::to_string(1000 + i) + "\r\n";
  const fs::path path = folder / "probe.dat";
  testsupport::WriteFile(path.string(), bytes);
  const int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  const off_t end = static_cast<off_t>(bytes.size());
  const bool written = ::ftruncate(fd, end - 12) == 0 && ::pwrite(fd, bytes.data() + end - 12, 12, end - 12) == 12 &&
                       ::pwrite(fd, "XXXXXXXX", 8, 100) == 8 && ::pwrite(fd, bytes.data() + 100, 8, 100) == 8;
  ::close(fd);
  const bool kept = written && testsupport::ReadFile(path.string()) == bytes;
  fs::remove(path);
  return kept;
}

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// An ext4 image loop-mounted on a folder, and mounted again through another loop device (the first kept
// attached, so the second is another).
class LoopImage {
public:
  explicit LoopImage(const fs::path& scratch) : image_(scratch / "disk.img"), folder_(scratch / "disk") {
    if (::geteuid() != 0) {
      why_ = "loop-mounting a disk image needs root";
      return;
    }
    fs::create_directories(folder_);
    if (!Shell("truncate -s 64M '" + image_.string() + "' && mkfs.ext4 -q -F '" + image_.string() + "'")) {
      why_ = "mkfs.ext4 could not make a file system on an image here";
      return;
    }
    if (!Attach() || !Shell("mount '" + devices_.back() + "' '" + folder_.string() + "'")) {
      why_ = "the image cannot be loop-mounted here (no loop device, or not allowed)";
      return;
    }
    mounted_ = true;
  }
  ~LoopImage() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    for (const std::string& device : devices_) Shell("losetup -d '" + device + "'");
  }
  LoopImage(const LoopImage&) = delete;
  LoopImage& operator=(const LoopImage&) = delete;

  const std::string& Why() const { return why_; }
  const fs::path& Folder() const { return folder_; }
  // Unmounts the image and mounts it again through another loop device.
  bool MountAgainThroughAnotherDevice() {
    if (::umount2(folder_.c_str(), 0) != 0) return false;
    mounted_ = false;
    if (!Attach() || devices_[0] == devices_.back()) return false;
    mounted_ = Shell("mount '" + devices_.back() + "' '" + folder_.string() + "'");
    return mounted_;
  }

private:
  bool Attach() {
    const std::string device = Output("losetup --find --show '" + image_.string() + "'");
    if (device.empty()) return false;
    devices_.push_back(device);
    return true;
  }

  fs::path image_, folder_;
  std::vector<std::string> devices_;
  std::string why_;
  bool mounted_ = false;
};

// An exFAT file system of a test's own, as a study kept on a USB stick formatted for every system is: an image
// attached to a loop device, made with mkfs.exfat and mounted through FUSE (mount.exfat-fuse), which gives
// every file its inode number afresh at each mount, in the order files are looked at.
class ExfatImage {
public:
  explicit ExfatImage(const fs::path& scratch) : image_(scratch / "exfat.img"), folder_(scratch / "exfat") {
    if (::geteuid() != 0) {
      why_ = "mounting an exFAT file system through FUSE needs root";
      return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = "this system has no /dev/fuse";
      return;
    }
    if (!Shell("command -v mkfs.exfat") || !Shell("command -v mount.exfat-fuse")) {
      why_ = "mkfs.exfat or mount.exfat-fuse is not installed (Debian packages exfatprogs and exfat-fuse)";
      return;
    }
    fs::create_directories(folder_);
    // Mounted by root, the FUSE driver takes only a block device.
    device_ = Output("truncate -s 64M '" + image_.string() + "' && losetup --find --show '" + image_.string() + "'");
    if (device_.empty()) {
      why_ = "the exFAT image cannot be attached to a loop device here";
      return;
    }
    if (!Shell("mkfs.exfat '" + device_ + "'")) {
      why_ = "mkfs.exfat could not make a file system on the image";
      return;
    }
    if (!Mount()) why_ = "mount.exfat-fuse could not mount the image";
  }
  ~ExfatImage() {
    if (mounted_ && ::umount2(folder_.c_str(), 0) != 0) ::umount2(folder_.c_str(), MNT_DETACH);
    if (!device_.empty()) Shell("losetup -d '" + device_ + "'");
  }
  ExfatImage(const ExfatImage&) = delete;
  ExfatImage& operator=(const ExfatImage&) = delete;

  const std::string& Why() const { return why_; }
  const fs::path& Folder() const { return folder_; }
  // Unmounts the file system (its driver writes everything out) and mounts it again.
  bool MountAgain() {
    if (::umount2(folder_.c_str(), 0) != 0) return false;
    mounted_ = false;
    return Mount();
  }

private:
  bool Mount() {
    mounted_ = Shell("mount.exfat-fuse '" + device_ + "' '" + folder_.string() + "'");
    return mounted_;
  }

  fs::path image_, folder_;
  std::string device_, why_;
  bool mounted_ = false;
};

// A tmpfs mounted on a folder.
class Tmpfs {
public:
  explicit Tmpfs(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_);
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64m") != 0)
      why_ = "a tmpfs cannot be mounted here: the test needs to run as root";
  }
  ~Tmpfs() {
    if (why_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  const std::string& Why() const { return why_; }

private:
  fs::path folder_;
  std::string why_;
};

enum class Move { kAnotherLoopDevice, kMovedToTmpfs, kMovedToFat, kExfatMountedAgain };
struct MoveCase {
  const char* name;
  Move move;
};
const MoveCase kMoves[] = {{"the disk image mounted again through another loop device", Move::kAnotherLoopDevice},
                           {"the folder moved with mv to a tmpfs", Move::kMovedToTmpfs},
                           {"the folder moved with mv to a FAT file system through FUSE", Move::kMovedToFat},
                           {"an exFAT file system mounted again through FUSE (inode numbers given afresh)",
                            Move::kExfatMountedAgain}};

// A table left by a killed writer: its data file, and the file's identity before the move.
struct Left {
  std::string path;       // relative to the folder moved
  ZdFileIdentity before;
  std::string tampered;   // the copy whose bytes where the writer wrote were changed ("" when none)
  std::string tamperedBytes;
  std::string bytes;  // the data file as the writer left it
};

// Changes every byte where the stopped writer's file differs from the committed one (the bytes the writer
// wrote), keeping the length: false when there is none (the writer changed no byte, or only cut the file).
bool ChangeWhereTheWriterWrote(std::string& bytes, const std::string& committed) {
  bool changed = false;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (i >= committed.size() || bytes[i] != committed[i]) {
      bytes[i] = bytes[i] == '#' ? '%' : '#';
      changed = true;
    }
  return changed;
}

// Record n of file written with name in the transaction.
void Save(ZdFile& file, ZdTransaction* transaction, int32_t n, const std::string& name) {
  file.GotoRecord(n, nullptr);
  PutName(*file.GetCurrentRecord(), name);
  file.SaveRecord(transaction, nullptr);
}

// What the writer is killed in, each leaving other bytes to tell its file from the last commit by: bytes it
// wrote over the last commit's; only a cut (its one write puts back what the last commit held); only bytes
// past the committed end (a record changed and written back as it was, the line's change moving the rest of
// a text file twice, then one appended); or only the bytes of a write after the first, once the first is put
// back as it was (a record written back) or cut off (the record appended deleted).
struct WriterState {
  const char* name;
  void (*transaction)(ZdFile&);
};
const WriterState kWriterStates[] = {
    {"a record rewritten, the first deleted, one appended", Transaction},
    {"a record written back as it was, the last deleted",
     [](ZdFile& file) {
       ZdTransaction* transaction = file.BeginTransaction(true);
       Save(file, transaction, 5, kCommitted[4]);
       std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
       file.DataDelete(static_cast<int32_t>(kCommitted.size()), record.get());
       file.EndTransaction(transaction);
       file.Close();
     }},
    {"a record changed and written back as it was, one appended",
     [](ZdFile& file) {
       ZdTransaction* transaction = file.BeginTransaction(true);
       Save(file, transaction, 5, "changed");
       Save(file, transaction, 5, kCommitted[4]);
       AppendNames(file, transaction, {"zulu"});
       file.EndTransaction(transaction);
       file.Close();
     }},
    {"a record changed, one before it changed in place, the first written back as it was",
     [](ZdFile& file) {
       ZdTransaction* transaction = file.BeginTransaction(true);
       Save(file, transaction, 5, "changed");
       Save(file, transaction, 2, "new2");
       Save(file, transaction, 5, kCommitted[4]);
       file.EndTransaction(transaction);
       file.Close();
     }},
    {"one appended, a record changed in place, the one appended deleted",
     [](ZdFile& file) {
       ZdTransaction* transaction = file.BeginTransaction(true);
       AppendNames(file, transaction, {"zulu"});
       Save(file, transaction, 2, "new2");
       std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
       file.DataDelete(static_cast<int32_t>(kCommitted.size()) + 1, record.get());
       file.EndTransaction(transaction);
       file.Close();
     }},
};

class ZdJournalMoved : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override { ZdLibraryStartup(); }
  testsupport::TempDir dir_;
};

TEST_P(ZdJournalMoved, AStoppedTransactionIsUndoneInTheTableMovedWholeAndACopyThatDiffersIsRefused) {
  const MoveCase& move = kMoves[GetParam()];
  SCOPED_TRACE(move.name);
  // Where the tables are made and killed, and where they are found after the move.
  std::unique_ptr<LoopImage> image;
  std::unique_ptr<Tmpfs> tmpfs;
  std::unique_ptr<testsupport::FuseFatMount> fat;
  std::unique_ptr<ExfatImage> exfat;
  fs::path source, target;
  switch (move.move) {
    case Move::kAnotherLoopDevice:
      image = std::make_unique<LoopImage>(dir_.path());
      if (!image->Why().empty()) GTEST_SKIP() << image->Why();
      source = target = image->Folder() / "study";
      break;
    case Move::kMovedToTmpfs:
      tmpfs = std::make_unique<Tmpfs>(dir_.path() / "tmpfs");
      if (!tmpfs->Why().empty()) GTEST_SKIP() << tmpfs->Why();
      source = dir_.path() / "study";
      target = dir_.path() / "tmpfs" / "study";
      break;
    case Move::kMovedToFat:
      fs::create_directories(dir_.path() / "fat");
      fat = std::make_unique<testsupport::FuseFatMount>(dir_.path() / "fat", 32);
      if (!fat->Why().empty()) GTEST_SKIP() << fat->Why();
      if (!KeepsWhatIsWritten(fat->Folder()))
        GTEST_SKIP() << "the FUSE FAT file system here does not keep what is written to a file after it is cut "
                        "(a fault of its driver): no table's change can be checked on it";
      source = dir_.path() / "study";
      target = fat->Folder() / "study";
      break;
    case Move::kExfatMountedAgain:
      exfat = std::make_unique<ExfatImage>(dir_.path());
      if (!exfat->Why().empty()) GTEST_SKIP() << exfat->Why();
      if (!KeepsWhatIsWritten(exfat->Folder()))
        GTEST_SKIP() << "the FUSE exFAT file system here does not keep what is written to a file after it is cut";
      source = target = exfat->Folder() / "study";
      break;
  }
  fs::create_directories(source);

  std::map<std::string, std::vector<Left>> leftByKind;
  std::map<std::string, std::string> committedByKind;
  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    const std::string ext = kind.extension + 1;
    const std::string made = MakeTable(kind, FreshFolder(source, ext + "-made"), "t", kCommitted);
    const std::string committed = testsupport::ReadFile(made);
    committedByKind[ext] = committed;
    // What a first open of the kind does once in a process is done before the children that inherit it.
    EXPECT_EQ(ReadNames(*Open(kind, made, ZDIO_OPEN_READ)), kCommitted);
    for (size_t state = 0; state < std::size(kWriterStates); ++state) {
      SCOPED_TRACE(std::string(kind.name) + ", " + kWriterStates[state].name);
      bool finished = false;
      const size_t leftBefore = leftByKind[ext].size();
      for (int killAt = 1; !finished && killAt < 200; ++killAt) {
        const std::string name = ext + "-" + std::to_string(state) + "-" + std::to_string(killAt);
        const std::string folder = FreshFolder(source, name);
        const auto [path, run] = KillInTransaction(kind, made, folder, killAt, kWriterStates[state].transaction);
        if (run == testsupport::KilledRun::kNotTraceable) GTEST_SKIP() << "this system does not let a test trace its child";
        ASSERT_NE(run, testsupport::KilledRun::kFailed);
        finished = run == testsupport::KilledRun::kFinished;
        const std::string undo = ZdUndoJournalName(path.c_str());
        if (!fs::exists(undo) || !ZdUndoJournalHoldsTransaction(static_cast<int64_t>(fs::file_size(undo)))) {
          fs::remove_all(folder);
          continue;
        }
        std::string bytes = testsupport::ReadFile(path);
        Left left{fs::relative(path, source).string(), ZdIdentityOf(path.c_str()), "", "", bytes};
        // The copy that differs where the writer wrote: the folder copied, its data file's bytes changed there.
        if (ChangeWhereTheWriterWrote(bytes, committed)) {
          const std::string twin = FreshFolder(source, name + "-differs");
          for (const auto& entry : fs::directory_iterator(folder))
            fs::copy_file(entry.path(), twin + "/" + entry.path().filename().string());
          const std::string twinPath = twin + "/" + fs::path(path).filename().string();
          testsupport::WriteFile(twinPath, bytes);
          left.tampered = fs::relative(twinPath, source).string();
          left.tamperedBytes = bytes;
        }
        leftByKind[ext].push_back(left);
      }
      EXPECT_TRUE(finished) << "the transaction makes fewer than 200 writes";
      EXPECT_GT(leftByKind[ext].size(), leftBefore) << "no kill left a transaction's journal";
    }
  }

  // The move.
  switch (move.move) {
    case Move::kAnotherLoopDevice:
      ASSERT_TRUE(image->MountAgainThroughAnotherDevice()) << "the image could not be mounted again";
      break;
    case Move::kMovedToTmpfs:
    case Move::kMovedToFat:
      // mv across file systems copies and removes; on FAT it cannot keep the owner, which it says.
      std::system(("mv '" + source.string() + "' '" + target.parent_path().string() + "/' 2>/dev/null").c_str());
      ASSERT_FALSE(fs::exists(source)) << "the folder was not moved";
      break;
    case Move::kExfatMountedAgain:
      ASSERT_TRUE(exfat->MountAgain()) << "the exFAT file system could not be mounted again";
      break;
  }

  for (const Kind& kind : KindsWhere([](const Kind& k) { return k.shifts; })) {
    const std::string ext = kind.extension + 1;
    for (const Left& left : leftByKind[ext]) {
      const std::string path = (target / left.path).string();
      SCOPED_TRACE(std::string(kind.name) + ", " + left.path);
      ASSERT_TRUE(fs::exists(ZdUndoJournalName(path.c_str()))) << "the journal did not move with the table";
      EXPECT_FALSE(ZdIdentityOf(path.c_str()).IsSameFile(left.before)) << "the move kept the file's identity";
      ASSERT_EQ(testsupport::ReadFile(path), left.bytes) << "the move changed the file";
      if (move.move != Move::kAnotherLoopDevice) {
        const ZdRaised refused = RaisedBy([&] { Open(kind, path, kReadWrite); });
        EXPECT_TRUE(refused.raised) << "a table moved to files of new inode numbers was undone";
        EXPECT_NE(refused.message.find(ZdUndoJournalName(path.c_str())), std::string::npos)
            << refused.message;
        EXPECT_EQ(testsupport::ReadFile(path), left.bytes) << "the refused open changed the file";
        continue;
      }
      const ZdRaised opened = RaisedBy([&] {
        std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
        EXPECT_EQ(ReadNames(*file), kCommitted);
        EXPECT_EQ(RepairReportOf(*file), "");
      });
      EXPECT_FALSE(opened.raised) << opened.message;
      EXPECT_EQ(testsupport::ReadFile(path), committedByKind[ext]);
      EXPECT_FALSE(fs::exists(ZdUndoJournalName(path.c_str())));
      EXPECT_FALSE(fs::exists(ZdShiftJournalName(path.c_str())));

      if (left.tampered.empty()) continue;
      const std::string copy = (target / left.tampered).string();
      const ZdRaised copied = RaisedBy([&] { Open(kind, copy, kReadWrite); });
      EXPECT_TRUE(copied.raised) << "a copy that differs where the writer wrote was undone";
      // Refused as a copy by the transaction's journal, or by the journal of the change that moved the rest
      // (whose bytes from the change on are no state its writer left).
      EXPECT_NE(copied.message.find("may be half changed"), std::string::npos) << copied.message;
      EXPECT_EQ(testsupport::ReadFile(copy), left.tamperedBytes) << "the refused open changed the copy";
      EXPECT_TRUE(fs::exists(ZdUndoJournalName(copy.c_str())));
    }
  }
}

std::string MoveName(const ::testing::TestParamInfo<int>& info) {
  static const char* const kNames[] = {"AnotherLoopDevice", "MovedToTmpfs", "MovedToFat", "ExfatMountedAgain"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Moves, ZdJournalMoved, ::testing::Range(0, static_cast<int>(std::size(kMoves))), MoveName);

}  // namespace
