// The buffered file stream: opening, buffered reading and writing, positioning, explicit-offset access,
// and the whole-file operations (copies, deletes, temporary names, safe replacement).
#include "ZdIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TestSupport.h"
#include "ZdProgress.h"
#include "ZdRaised.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Produces deterministic pseudo-random bytes. The same n and seed always give the same string, so
// a model can be rebuilt from a second call, and different seeds give different contents.
std::string Bytes(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  std::mt19937 rng(seed);
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Records what an operation reports and says no at the given test (0-based), or never.
class RecordingProgress : public ZdProgressInterface {
public:
  explicit RecordingProgress(int stopAt = -1) : stopAt_(stopAt) {}

  ZdProgressInterface* CreateChild() override { return nullptr; }
  // The counter rises on every call, whether refused or not, so stopAt_ marks exactly one call.
  // The default of -1 is never reached because the counter starts at 0 and only grows; 0 refuses
  // the first call and 1 the second.
  bool ShouldContinue() override { return tests++ != stopAt_; }
  void ReleaseChild(ZdProgressInterface*) override {}
  void SetStatus(const char*, int32_t) override {}
  void SetActionText(const char* text) override { action = text; }
  void SetMaximum(int32_t value) override { maximum = value; }
  void SetMinimum(int32_t value) override { minimum = value; }
  void SetDetailText(const char* text) override { detail = text; }
  void SetPercent(int32_t) override {}
  void SetPosition(int32_t value) override { positions.push_back(value); }

  // These fields are public so that tests can read back the last action and detail text, the
  // range, and every position in order.
  std::string action, detail;
  int32_t minimum = -1, maximum = -1;
  std::vector<int32_t> positions;
  int tests = 0;

private:
  int stopAt_;
};

class ZdIOTest : public ::testing::Test {
protected:
  testsupport::TempDir dir;
  // File names a path inside the fixture's temporary folder without creating anything, which lets
  // tests use it for missing files.
  std::string File(const char* name) { return dir.file(name); }
};

// ----- opening

TEST_F(ZdIOTest, OpenFailuresNameTheFileAndTheReason) {
  const std::string missing = File("missing.csv");
  const std::string inMissingFolder = File("nowhere/x.csv");
  const std::string folder = dir.path().string();
  // The cases are: a missing file opened read-only and read-write, a file in a missing folder even
  // with the create bit set, and a folder opened for reading or for writing.
  struct Case {
    std::string name;
    int32_t flags;
    std::string message;
  } cases[] = {
      {missing, 0x01, "Error in opening file '" + missing + "'.  No such file or directory."},
      {missing, 0x03, "Error in opening file '" + missing + "'.  No such file or directory."},
      {inMissingFolder, 0x0A, "Error in opening file '" + inMissingFolder + "'.  No such file or directory."},
      {folder, 0x01, "Error in opening file '" + folder + "'.  Permission denied."},
      {folder, 0x02, "Error in opening file '" + folder + "'.  Permission denied."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The raised error records its message, class, level and call path. The call path lists the
    // innermost step first, Open before the constructor that called it, joined by CR LF.
    const ZdRaised e = RaisedBy<ZdFileOpenFailedException>([&] { ZdIO io(c.name.c_str(), c.flags); });
    EXPECT_TRUE(e.raised) << "opened";
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.className, "ZdIO");
    EXPECT_EQ(e.level, 0);
    EXPECT_EQ(e.callpath, "Open of ZdIO\r\nConstructor(char * sFile...) of ZdIO");
    // CanOpen must agree with the constructor, and every one of these cases fails.
    EXPECT_FALSE(ZdIOInterface::CanOpen(c.name.c_str(), c.flags));
  }
  // No open made the missing file, since none of those attempts on it carried the create bit.
  EXPECT_FALSE(ZdIOInterface::Exists(missing.c_str()));
}

// Run in a child process, whose descriptor limit can be lowered without harm; its exit status tells.
TEST_F(ZdIOTest, RunningOutOfDescriptorsIsReported) {
  const std::string name = File("any.txt");
  WriteFile(name, "x");
  const pid_t pid = fork();
  // The child bounds a hang with alarm, lowers its descriptor limit to 64, and uses every
  // descriptor up on /dev/null, so the stream's open fails with EMFILE.
  if (pid == 0) {
    alarm(20);
    rlimit limit{64, 64};
    setrlimit(RLIMIT_NOFILE, &limit);
    while (open("/dev/null", O_RDONLY) != -1) {
    }
    try {
      ZdIO io(name.c_str(), 0x01);
    } catch (ZdFileOpenFailedException& e) {
      // Exit status 1 means the expected message, 0 means some other message, and 2 means the open
      // succeeded. A kill by the alarm shows as a signal, which WIFEXITED rejects.
      _exit(e.GetErrorMessage() == "Error in opening file '" + name + "'.  Too many open files." ? 1 : 0);
    }
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(ZdIOTest, BadFlagsAndNamesAreRefused) {
  ZdIO io;
  // Flags with no access bit, such as 0x08 alone or only the sharing bits, are refused before any
  // file is touched, as the check below confirms.
  EXPECT_EQ(RaisedBy([&] { io.Open(File("a").c_str(), 0x08); }).message, "Invalid file flags");
  EXPECT_EQ(RaisedBy([&] { io.Open(File("a").c_str(), 0x300); }).message, "Invalid file flags");
  EXPECT_EQ(RaisedBy([&] { io.Open(nullptr, 0x01); }).message, "Null pointer to filename");
  EXPECT_FALSE(ZdIOInterface::Exists(File("a").c_str()));
  EXPECT_FALSE(io.IsOpen());
}

TEST_F(ZdIOTest, OpenFlagsChooseAccessCreationTruncationAndStart) {
  struct Case {
    int32_t flags;
    bool existing;        // the file holds "abc" before the open
    bool opens;
    std::string content;  // after writing "XY" (when allowed) and closing
    int64_t start;        // position right after the open
  } cases[] = {
      {0x01, true, true, "abc", 0},      // read only: the write is refused
      {0x03, true, true, "XYc", 0},      // read and write in place
      {0x02, true, true, "XYc", 0},      // write: read-and-write access, no truncation
      {0x0A, false, true, "XY", 0},      // create a missing file
      {0x02, false, false, "", 0},       // no create: missing stays missing
      {0x1A, true, true, "XY", 0},       // truncate empties the file
      {0x2A, true, true, "abcXY", 3},    // append starts at the end
      {0x1B, true, true, "XY", 0},
      {0x301, true, true, "abc", 0},     // sharing bits mean nothing to a stream
      {0x0E, true, true, "XYc", 0},      // text mode translates nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const std::string name = File("flags.txt");
    // Each case starts from a fresh state, because an earlier case or a probe that carries the
    // create bit may have left a file behind.
    std::filesystem::remove(name);
    if (c.existing) WriteFile(name, "abc");
    // The truncate bit is masked off so that probing cannot empty "abc". The probe must succeed
    // exactly when the file is there or the create bit 0x08 is set.
    EXPECT_EQ(ZdIOInterface::CanOpen(name.c_str(), c.flags & ~0x10), c.existing || (c.flags & 0x08));
    if (!c.opens) {
      EXPECT_THROW(ZdIO(name.c_str(), c.flags), ZdFileOpenFailedException);
      EXPECT_FALSE(ZdIOInterface::Exists(name.c_str()));
      continue;
    }
    ZdIO io(name.c_str(), c.flags);
    // The flags come back exactly as passed, sharing and text bits included.
    EXPECT_EQ(io.GetOpenFlags(), c.flags);
    // Only the append case starts away from 0: at 3, the length of "abc".
    EXPECT_EQ(io.GetPosition(), c.start);
    if (c.flags & 0x02) {
      io.Write("XY", 2);
    } else {
      EXPECT_EQ(RaisedBy([&] { io.Write("XY", 2); }).message, "Attempt to write to a read-only file");
    }
    io.Close();
    // For example, 0x03 overwrites the first two bytes of "abc" to give "XYc", while truncation
    // first empties the file, leaving "XY".
    EXPECT_EQ(ReadFile(name), c.content);
  }
}

TEST_F(ZdIOTest, WriteOnlyStreamsRefuseReadsAndClosedStreamsRefuseBoth) {
  // A stream opened with 0x0A can write but not read.
  ZdIO io(File("w").c_str(), 0x0A);
  char buffer[4];
  const ZdRaised e = RaisedBy([&] { io.Read(buffer, 4, false); });
  EXPECT_EQ(e.message, "Attempt to read from a write-only file");
  EXPECT_EQ(e.callpath, "Read of ZdIO");
  io.Close();
  // After Close the name is empty, writes and EOF checks raise, but GetLength quietly gives 0.
  EXPECT_EQ(io.GetFileName(), std::string());
  EXPECT_EQ(RaisedBy([&] { io.Write("x", 1); }).message, "Attempt to write to an unopened file");
  EXPECT_EQ(RaisedBy([&] { io.IsEOF(); }).message, "Cannot check for EOF on unopened file.");
  EXPECT_EQ(io.GetLength(), 0);
}

// ----- buffered reading and writing

TEST_F(ZdIOTest, RequiredReadsFailAtTheEndAfterCopyingWhatThereIs) {
  const std::string name = File("six.bin");
  WriteFile(name, "abcdef");
  ZdIO io(name.c_str(), 0x01);
  char buffer[10] = {};
  // A required read of 10 bytes from a 6-byte file copies the 6 it finds and then raises, naming
  // offset 6, where the data ran out.
  const ZdRaised e = RaisedBy([&] { io.Read(buffer, 10, true); });
  EXPECT_EQ(e.message, "Unable to perform a required read at offset 6 of \"" + name + "\"");
  EXPECT_EQ(std::string(buffer, 6), "abcdef");
  EXPECT_EQ(io.Read(buffer, 0, true), 0) << "a 0-byte required read at the end is no failure";

  io.Seek(0, 0);
  // An optional read returns the short count instead of raising, and one more read at the end
  // returns 0.
  EXPECT_EQ(io.Read(buffer, 10, false), 6);
  EXPECT_TRUE(io.IsEOF());
  EXPECT_EQ(io.Read(buffer, 10, false), 0);
}

TEST_F(ZdIOTest, WrittenBytesReachTheDiskOnFlushCloseOrAFullBuffer) {
  const std::string name = File("out.bin");
  ZdIO io(name.c_str(), 0x0A);
  io.Write("12345", 5);
  // The 5 bytes still wait in the buffer, so the size on disk is 0 until Flush.
  EXPECT_EQ(io.GetLength(), 0) << "the length is the size on disk";
  EXPECT_EQ(io.GetPosition(), 5);
  io.Flush();
  EXPECT_EQ(io.GetLength(), 5);
  EXPECT_EQ(io.GetPosition(), 5);
  io.Close();
  EXPECT_EQ(ZdIOInterface::GetFileSize(name.c_str()), 5);

  // 0x1A empties the 5 bytes from the first part. The 8000 bytes written next exactly fill the
  // default buffer.
  ZdIO full(name.c_str(), 0x1A);
  const std::string block = Bytes(8000);
  full.Write(block.data(), 8000);
  EXPECT_EQ(full.GetLength(), 8000) << "a full buffer is written back at once";
  EXPECT_EQ(full.GetPosition(), 8000);
  // The extra byte waits in the buffer, so the size on disk stays at 8000 until Close.
  full.Write("z", 1);
  EXPECT_EQ(full.GetLength(), 8000);
  full.Close();
  EXPECT_EQ(ReadFile(name), block + "z");
}

// A piece at least as large as the buffer goes to the file at once, behind the bytes still waiting in the
// buffer; the stream reads and writes on after it as after a full buffer.
TEST_F(ZdIOTest, PiecesAsLargeAsTheBufferGoStraightToTheFile) {
  const std::string name = File("large.bin");
  ZdIO io(name.c_str(), 0x1B);
  io.Write("head", 4);
  const std::string piece = Bytes(12000, 3);
  io.Write(piece.data(), 12000);
  // "head" goes to disk first, then the 12000-byte piece, which is larger than the 8000-byte
  // buffer: 4 + 12000 = 12004. The "tail" written next waits in the buffer.
  EXPECT_EQ(io.GetLength(), 12004) << "the waiting bytes and the piece are on disk";
  EXPECT_EQ(io.GetPosition(), 12004);
  io.Write("tail", 4);
  EXPECT_EQ(io.GetLength(), 12004);
  const std::string original = "head" + piece + "tail";

  // Over the middle of the file: what follows is kept and read back through the buffer.
  const std::string patch = Bytes(8000, 4);
  // The 8000-byte patch at offset 2 covers bytes 2 to 8001. The read from 8002 then comes from the
  // file, and the final file keeps the original from 8002 on, "tail" included.
  EXPECT_EQ(io.Seek(2, 0), 2);
  io.Write(patch.data(), 8000);
  EXPECT_EQ(io.GetPosition(), 8002);
  std::string rest(10, '?');
  EXPECT_EQ(io.Read(rest.data(), 10, true), 10);
  EXPECT_EQ(rest, original.substr(8002, 10));
  io.Close();
  EXPECT_EQ(ReadFile(name), "he" + patch + original.substr(8002));

  // A gap left by a seek past the buffer's bytes stays zeros in front of the piece.
  ZdIO gap(name.c_str(), 0x1B);
  gap.Write("ab", 2);
  gap.Seek(6, 0);
  gap.Write(piece.data(), 8000);
  gap.Close();
  EXPECT_EQ(ReadFile(name), std::string("ab\0\0\0\0", 6) + piece.substr(0, 8000));

  // A piece the file refuses, or buffered bytes it refuses when they are written back, are reported with
  // their size and offset and the system's reason.
  if (ZdIOInterface::Exists("/dev/full")) {
    ZdIO full("/dev/full", ZDIO_OPEN_WRITE);
    ZdRaised e = RaisedBy([&] { full.Write(piece.data(), 8000); });
    EXPECT_EQ(e.message, "Unable to write 8000 bytes at offset 0 of file \"/dev/full\" -- No space left on device\r\n");
    full.Write("abcde", 5);
    e = RaisedBy([&] { full.Flush(); });
    // The offset of the failed write-back is not pinned down, so only the start and end of the
    // message are checked.
    EXPECT_TRUE(e.message.starts_with("Unable to write ")) << e.message;
    EXPECT_TRUE(e.message.ends_with(" of file \"/dev/full\" -- No space left on device\r\n")) << e.message;
    // The same at an explicit offset, past the buffer.
    e = RaisedBy([&] { full.WriteTo(4096, piece.data(), 8000); });
    EXPECT_EQ(e.message,
              "Unable to write 8000 bytes at offset 4096 of file \"/dev/full\" -- No space left on device\r\n");
  }
}

// Another stream's writes reach a stream's reads once its buffer is dropped; its own unwritten bytes are
// written first, or dropped when asked.
TEST_F(ZdIOTest, ADroppedBufferIsReadAgainFromTheFile) {
  const std::string name = File("shared.txt");
  WriteFile(name, "0123456789");
  ZdIO reader(name.c_str(), 0x03);
  ZdIO writer(name.c_str(), 0x03);
  char got[4] = {};
  // The reader's first read fills its buffer with all ten bytes, so its later reads do not see the
  // writer's change.
  ASSERT_EQ(reader.Read(got, 2, true), 2);
  writer.Seek(2, 0);
  writer.Write("ab", 2);
  writer.Flush();
  reader.Read(got, 2, true);
  EXPECT_EQ(std::string(got, 2), "23") << "the buffer still holds the old bytes";
  reader.Seek(2, 0);
  // DropBuffer(true) writes back any pending bytes (none here) and empties the buffer while
  // keeping the position, so the next read fetches "ab" from the file.
  reader.DropBuffer(true);
  EXPECT_EQ(reader.GetPosition(), 2);
  reader.Read(got, 2, true);
  EXPECT_EQ(std::string(got, 2), "ab");

  reader.Write("XY", 2);
  // Here DropBuffer(true) first writes "XY" to offsets 4 and 5.
  reader.DropBuffer(true);
  EXPECT_EQ(ReadFile(name), "01abXY6789");
  reader.Write("!!", 2);
  // DropBuffer(false) discards the pending "!!" at offsets 6 and 7 without writing them.
  reader.DropBuffer(false);
  reader.Close();
  EXPECT_EQ(ReadFile(name), "01abXY6789") << "the dropped bytes never reach the file";
}

// Bytes the file system holds for a file: its blocks, reserved or written.
int64_t AllocatedBytes(const std::string& name) {
  struct stat status {};
  if (stat(name.c_str(), &status) != 0) return -1;
  // POSIX counts st_blocks in 512-byte units.
  return static_cast<int64_t>(status.st_blocks) * 512;
}

TEST_F(ZdIOTest, SpaceReservedAheadOfLargePiecesNeverShowsInTheFileAndIsGivenBack) {
  const std::string name = File("grown.bin");
  // A reserve step of 4 MiB, far larger than the roughly 300 KB written.
  constexpr int64_t kStep = int64_t{4} << 20;
  const std::string piece = Bytes(100000, 5);
  std::string expected = "header";
  {
    ZdIO io(name.c_str(), 0x1B);
    io.SetGrowthReserve(kStep);
    io.Write("header", 6);
    for (int i = 0; i < 3; ++i) {
      io.Write(piece.data(), 100000);
      expected += piece;
    }
    // The file is 6 + 3 × 100000 = 300006 bytes long, whatever was reserved.
    EXPECT_EQ(io.GetLength(), static_cast<int64_t>(expected.size())) << "the reserve never lengthens the file";
    // Space is reserved only where a truncation is known to give it back (ext4); elsewhere the pieces are
    // simply written.
    const bool reserved = AllocatedBytes(name) >= kStep;
    io.Write("tail", 4);
    expected += "tail";
    io.Close();
    EXPECT_EQ(ReadFile(name), expected);
    if (reserved) {
      // 1 MiB is well above the 300010 bytes actually written, so only an unreleased reserve would
      // exceed it.
      EXPECT_LT(AllocatedBytes(name), int64_t{1} << 20) << "the unwritten reserve is given back at Close";
    }
  }
  {
    // A truncation gives the reserve back as well, and the stream reserves again as it grows.
    ZdIO io(name.c_str(), 0x1B);
    io.SetGrowthReserve(kStep);
    io.Write(piece.data(), 100000);
    // Truncate(0) empties the file, and the next write must grow it again from zero.
    io.Truncate(0);
    EXPECT_EQ(io.GetLength(), 0);
    io.Write(piece.data(), 100000);
    EXPECT_EQ(io.GetLength(), 100000);
  }  // the destructor closes and gives back
  EXPECT_EQ(ReadFile(name), piece);
  EXPECT_LT(AllocatedBytes(name), int64_t{1} << 20);

  // Where nothing can be reserved the pieces are written as usual, and a refused one is still reported.
  if (ZdIOInterface::Exists("/dev/full")) {
    ZdIO full("/dev/full", ZDIO_OPEN_WRITE);
    full.SetGrowthReserve(kStep);
    // With a reserve set, a write to /dev/full is still refused and reported with the same message
    // as without one.
    const ZdRaised e = RaisedBy([&] { full.Write(piece.data(), 8000); });
    EXPECT_EQ(e.message, "Unable to write 8000 bytes at offset 0 of file \"/dev/full\" -- No space left on device\r\n");
  }
}

TEST_F(ZdIOTest, OverwritingInsideAFileKeepsWhatFollows) {
  const std::string name = File("big.bin");
  const std::string original = Bytes(30000);
  WriteFile(name, original);
  ZdIO io(name.c_str(), 0x03);
  io.Seek(7990, 0);
  // The patch covers 7990 to 8014, past the end of the first 8000-byte buffer, so the write spans
  // two buffer loads.
  const std::string patch(25, 'P');  // crosses the first buffer's end
  io.Write(patch.data(), 25);
  std::string tail(100, '\0');
  EXPECT_EQ(io.Read(tail.data(), 100, true), 100);
  // The 100 bytes read from 8015 must be the original bytes that follow the patch.
  EXPECT_EQ(tail, original.substr(8015, 100));
  io.Close();
  std::string expected = original;
  expected.replace(7990, 25, patch);
  EXPECT_EQ(ReadFile(name), expected);
}

TEST_F(ZdIOTest, SeekMovesInsideAndOutsideTheBuffer) {
  const std::string name = File("seek.bin");
  const std::string data = Bytes(20000);
  WriteFile(name, data);
  ZdIO io(name.c_str(), 0x01);
  char buffer[10];
  io.Read(buffer, 10, true);
  // Seek returns the new position: 10 − 2 = 8.
  EXPECT_EQ(io.Seek(-2, 1), 8);
  EXPECT_EQ(io.Read(buffer, 2, true), 2);
  EXPECT_EQ(std::string(buffer, 2), data.substr(8, 2));
  EXPECT_EQ(io.Seek(0, 2), 20000);
  EXPECT_TRUE(io.IsEOF());
  EXPECT_EQ(io.Seek(-5, 2), 19995);
  // From 19995 only 5 bytes remain, so an optional read of 10 returns 5.
  EXPECT_EQ(io.Read(buffer, 10, false), 5);
  EXPECT_EQ(io.Seek(12345, 0), 12345);
  io.Read(buffer, 1, true);
  EXPECT_EQ(buffer[0], data[12345]);
  EXPECT_FALSE(io.IsEOF());

  struct Case {
    int64_t offset;
    int whence;
    std::string message;
  } failures[] = {
      {-1, 0, "Error: Invalid argument, in repositioning file \"" + name + "\" to byte -1 "},
      {-20000, 1, "Error: Invalid argument, in repositioning file \"" + name + "\" to byte -20000 "},
      {-20001, 2, "Error: Invalid argument, in repositioning file \"" + name + "\" to byte -20001 "},
      {0, 3, "Invalid seek operation"},
  };
  for (const Case& c : failures) {
    const ZdRaised e = RaisedBy([&] { io.Seek(c.offset, c.whence); });
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.callpath, "Seek() of ZdIO");
  }
  ZdIO closed;
  // A stream that was never opened reports handle −1 and an empty name.
  EXPECT_EQ(RaisedBy([&] { closed.Seek(5, 0); }).message,
            "Error: Bad file handle (-1), in repositioning file \"\" to byte 5 ");
}

// A seek inside a modified buffer past its valid bytes leaves a gap that reads as zeros; bytes put in the
// file meanwhile are kept.
TEST_F(ZdIOTest, GapsInsideTheBufferReadAsZerosAndKeepBytesWrittenMeanwhile) {
  const std::string name = File("gap.bin");
  // 0x0B opens read-write and creates the file.
  ZdIO io(name.c_str(), 0x0B);
  io.Write("hello", 5);
  EXPECT_EQ(io.Seek(10, 0), 10);
  char buffer[4];
  // "hello" fills only bytes 0 to 4 of the buffer, so nothing lies at 10 and the read returns 0.
  EXPECT_EQ(io.Read(buffer, 4, false), 0) << "nothing to read past the end";
  // WriteTo fills offsets 5 and 6 while the gap is still pending, and only offsets 7 to 9 stay
  // zero.
  io.WriteTo(5, "ab", 2);
  io.Seek(10, 0);
  io.Write("XY", 2);
  io.Seek(0, 0);
  std::string all(12, '?');
  EXPECT_EQ(io.Read(all.data(), 12, true), 12);
  EXPECT_EQ(all, std::string("helloab\0\0\0XY", 12));
  io.Close();
  EXPECT_EQ(ReadFile(name), std::string("helloab\0\0\0XY", 12));
}

TEST_F(ZdIOTest, TruncateRemovesTheLastBytesOrEverything) {
  const std::string name = File("trunc.bin");
  WriteFile(name, "0123456789");
  ZdIO io(name.c_str(), 0x03);
  io.Seek(0, 2);
  io.Write("AB", 2);
  // Truncate(n) cuts n bytes from the end, counting the ones still buffered: 10 + "AB" = 12, and
  // cutting 3 leaves 9. The stream goes back to position 0.
  EXPECT_EQ(io.Truncate(3), 0) << "the stream goes back to the start";
  EXPECT_EQ(io.GetLength(), 9);
  char buffer[20];
  EXPECT_EQ(io.Read(buffer, 20, false), 9);
  EXPECT_EQ(std::string(buffer, 9), "012345678");
  const ZdRaised e = RaisedBy([&] { io.Truncate(10); });
  EXPECT_EQ(e.message, "Attempt to truncate 10 bytes from a file which is 9 bytes long");
  EXPECT_EQ(e.callpath, "Truncate() of ZdIO");
  // Truncate(0) cuts the whole file rather than nothing.
  EXPECT_EQ(io.Truncate(0), 0);
  EXPECT_EQ(io.GetLength(), 0);
  EXPECT_EQ(io.Read(buffer, 20, false), 0);
  io.Close();
  EXPECT_EQ(ReadFile(name), "");

  WriteFile(name, "abc");
  ZdIO readOnly(name.c_str(), 0x01);
  EXPECT_EQ(RaisedBy([&] { readOnly.Truncate(1); }).message,
            "Attempt to truncate file \"" + name + "\" without write permission.");
}

TEST_F(ZdIOTest, BufferSizeIsClampedAndChangingItKeepsTheData) {
  const std::string name = File("buf.bin");
  ZdIO io;
  EXPECT_EQ(io.GetBufferSize(), 8000);
  struct Case {
    int32_t asked, given;
  } cases[] = {{100, 8000}, {-5, 8000}, {8000, 8000}, {32000, 32000}, {1024000, 1024000}, {2000000, 1024000}};
  for (const Case& c : cases) {
    io.SetBufferSize(c.asked);
    EXPECT_EQ(io.GetBufferSize(), c.given);
  }

  WriteFile(name, "0123456789");
  io.Open(name.c_str(), 0x03);
  char two[2];
  io.Read(two, 2, true);
  io.Write("ab", 2);              // unwritten bytes in the buffer
  // The buffer is resized while "ab" is still pending at offsets 2 and 3. Both the bytes and the
  // position 4 survive.
  io.SetBufferSize(9000);
  EXPECT_EQ(io.GetPosition(), 4);
  io.Read(two, 2, true);
  EXPECT_EQ(std::string(two, 2), "45");
  io.Close();
  EXPECT_EQ(ReadFile(name), "01ab456789");
}

// ----- explicit offsets

TEST_F(ZdIOTest, ReadFromSeesUnwrittenBytesWithoutMovingTheStream) {
  const std::string name = File("rf.bin");
  const std::string data = Bytes(20000);
  WriteFile(name, data);
  ZdIO io(name.c_str(), 0x03);
  io.Seek(10000, 0);
  // "NEW!" sits only in the buffer at 10000 to 10003, while the file still holds the old bytes
  // there.
  io.Write("NEW!", 4);
  std::string expected = data;
  expected.replace(10000, 4, "NEW!");

  struct Case {
    uint64_t offset;
    int32_t count;
  } cases[] = {{9990, 20}, {10000, 4}, {0, 100}, {9000, 5000}, {19990, 10}, {15000, 3000}, {5, 20000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::string got(static_cast<size_t>(c.count), '\0');
    const int32_t n = io.ReadFrom(c.offset, got.data(), c.count, false);
    // Expected count = min(count, size − offset). For example, 19990 with 10 gives 10.
    const size_t expectedCount = std::min<size_t>(c.count, expected.size() - c.offset);
    EXPECT_EQ(n, static_cast<int32_t>(expectedCount));
    EXPECT_EQ(got.substr(0, expectedCount), expected.substr(c.offset, expectedCount));
    EXPECT_EQ(io.GetPosition(), 10004);
  }
  // PositionedRead bypasses the buffer and returns the old bytes at 10000, writing them over the
  // model's first four characters.
  EXPECT_EQ(io.PositionedRead(10000, &expected[0], 4, true), 4);
  EXPECT_EQ(expected.substr(0, 4), data.substr(10000, 4)) << "PositionedRead reads the file, not the buffer";

  char buffer[10];
  // 19995 + 10 runs past the 20000-byte file, so required reads raise with the length named.
  EXPECT_EQ(RaisedBy([&] { io.ReadFrom(19995, buffer, 10, true); }).message,
            "Unable to read 10 bytes from position 19995 of file \"" + name + "\"; file length is 20000");
  EXPECT_EQ(RaisedBy([&] { io.PositionedRead(19995, buffer, 10, true); }).message,
            "Unable to read 10 bytes from position 19995 of file \"" + name + "\"; file length is 20000");
}

TEST_F(ZdIOTest, WriteToKeepsTheBufferConsistent) {
  const std::string name = File("wt.bin");
  std::string model = Bytes(20000);
  WriteFile(name, model);
  ZdIO io(name.c_str(), 0x03);
  io.Seek(8000, 0);
  io.Write("mm", 2);
  model.replace(8000, 2, "mm");
  struct Case {
    uint64_t offset;
    int32_t count;
  } cases[] = {{7990, 30}, {100, 10}, {15990, 20}, {19995, 10}, {7000, 9500}};
  char fill = 'a';
  for (const Case& c : cases) {
    const std::string bytes(static_cast<size_t>(c.count), fill++);
    io.WriteTo(c.offset, bytes.data(), c.count);
    if (model.size() < c.offset + c.count) model.resize(c.offset + c.count);
    model.replace(c.offset, c.count, bytes);
    // Writes at an explicit offset never move the stream from 8002.
    EXPECT_EQ(io.GetPosition(), 8002);
  }
  std::string all(model.size(), '\0');
  // Reading the whole file back through ReadFrom shows that the buffer and the file agree.
  EXPECT_EQ(io.ReadFrom(0, all.data(), static_cast<int32_t>(all.size()), true), static_cast<int32_t>(all.size()));
  EXPECT_EQ(all, model);
  io.Close();
  EXPECT_EQ(ReadFile(name), model);

  ZdIO readOnly(name.c_str(), 0x01);
  EXPECT_EQ(RaisedBy([&] { readOnly.WriteTo(0, "x", 1); }).message, "Attempt to write to a read-only file");
}

TEST_F(ZdIOTest, ExplicitOffsetsStopAt4GB) {
  WriteFile(File("o"), "abc");
  ZdIO io(File("o").c_str(), 0x03);
  char buffer[4];
  // 0x100000000 is 2^32. Each explicit-offset call raises at or above it with its own call path,
  // while one byte below passes the check and reads 0 bytes from the 3-byte file.
  const uint64_t limit = 0x100000000ULL;
  const std::function<void()> calls[] = {
      [&] { io.ReadFrom(limit, buffer, 1, false); },
      [&] { io.WriteTo(limit, buffer, 1); },
      [&] { io.PositionedRead(limit, buffer, 1, false); },
  };
  const char* labels[] = {"ReadFrom() of ZdIO", "WriteTo() of ZdIO", "PositionedRead() of ZdIO"};
  for (int i = 0; i < 3; ++i) {
    const ZdRaised e = RaisedBy(calls[i]);
    EXPECT_EQ(e.message, "ZdIO only supports 32-bit offsets");
    EXPECT_EQ(e.callpath, labels[i]);
  }
  EXPECT_EQ(io.ReadFrom(limit - 1, buffer, 1, false), 0);
}

// Sequential access, Seek and GetLength have no size limit of their own.
TEST_F(ZdIOTest, PositionsPastFourGigabytesWork) {
  const std::string name = File("sparse.bin");
  // 5 GiB. The seek goes past the end and the 3 bytes land there, so everything before them is
  // never written.
  const int64_t far = 5LL * 1024 * 1024 * 1024;
  {
    ZdIO io(name.c_str(), 0x0B);
    EXPECT_EQ(io.Seek(far, 0), far);
    io.Write("end", 3);
    io.Close();
  }
  EXPECT_EQ(ZdIOInterface::GetFileSize(name.c_str()), far + 3);
  ZdIO io(name.c_str(), 0x01);
  EXPECT_EQ(io.GetLength(), far + 3);
  EXPECT_EQ(io.Seek(-3, 2), far);
  char buffer[3];
  EXPECT_EQ(io.Read(buffer, 3, true), 3);
  EXPECT_EQ(std::string(buffer, 3), "end");
  EXPECT_EQ(io.GetPosition(), far + 3);
  EXPECT_TRUE(io.IsEOF());
  // The file is removed at once so it does not hold disk space for the rest of the run.
  std::filesystem::remove(name);
}

// Random operations against a plain byte-string model of the file.
TEST_F(ZdIOTest, RandomOperationsMatchAModel) {
  const std::string name = File("model.bin");
  std::string model = Bytes(12000, 7);
  WriteFile(name, model);
  ZdIO io(name.c_str(), 0x03);
  // Tracks where the stream's position must be after each step.
  int64_t position = 0;
  std::mt19937 rng(42);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    // Most sizes are 1 to 40. One step in four allows up to 12000, so pieces larger than the
    // 8000-byte buffer also occur.
    const int size = 1 + pick(pick(4) == 0 ? 12000 : 40);
    switch (pick(7)) {
      case 0: {  // write at the position
        std::string bytes = Bytes(static_cast<size_t>(size), static_cast<unsigned>(step));
        io.Write(bytes.data(), size);
        // A write after a seek past the end leaves zeros in the gap, in the model as in the file.
        if (model.size() < static_cast<size_t>(position)) model.resize(static_cast<size_t>(position), '\0');
        if (model.size() < static_cast<size_t>(position + size)) model.resize(static_cast<size_t>(position + size));
        model.replace(static_cast<size_t>(position), static_cast<size_t>(size), bytes);
        position += size;
        break;
      }
      case 1: {  // read at the position
        std::string got(static_cast<size_t>(size), '\0');
        const int32_t n = io.Read(got.data(), size, false);
        // Nothing is available when the position lies past the model's end.
        const int64_t available = std::max<int64_t>(0, static_cast<int64_t>(model.size()) - position);
        ASSERT_EQ(n, std::min<int64_t>(size, available));
        ASSERT_EQ(got.substr(0, n), model.substr(static_cast<size_t>(position), static_cast<size_t>(n)));
        position += n;
        break;
      }
      case 2: {  // seek anywhere, a little past the end too
        const int whence = pick(3);
        // The target may lie up to 99 bytes past the end.
        const int64_t target = pick(static_cast<int>(model.size()) + 100);
        const int64_t offset = whence == 0 ? target : whence == 1 ? target - position : target - static_cast<int64_t>(model.size());
        if (whence == 2) io.Flush();  // the end is the end on disk
        ASSERT_EQ(io.Seek(offset, whence), target);
        position = target;
        break;
      }
      case 3: {  // read at an offset
        // The offset may equal the size, where a read returns 0.
        const uint64_t offset = static_cast<uint64_t>(pick(static_cast<int>(model.size()) + 1));
        std::string got(static_cast<size_t>(size), '\0');
        const int32_t n = io.ReadFrom(offset, got.data(), size, false);
        ASSERT_EQ(n, std::min<int64_t>(size, static_cast<int64_t>(model.size() - offset)));
        ASSERT_EQ(got.substr(0, n), model.substr(offset, static_cast<size_t>(n)));
        break;
      }
      case 4: {  // write at an offset inside the file
        // The offset lies strictly inside the file, though the piece may run past its end.
        const uint64_t offset = static_cast<uint64_t>(pick(static_cast<int>(model.size())));
        std::string bytes = Bytes(static_cast<size_t>(size), static_cast<unsigned>(step) + 99);
        io.WriteTo(offset, bytes.data(), size);
        if (model.size() < offset + size) model.resize(offset + size);
        model.replace(offset, static_cast<size_t>(size), bytes);
        break;
      }
      case 5:
        io.Flush();
        // After Flush the length on disk must equal the model's size.
        ASSERT_EQ(io.GetLength(), std::max<int64_t>(static_cast<int64_t>(model.size()), 0));
        break;
      default:
        ASSERT_EQ(io.GetPosition(), position);
        break;
    }
  }
  io.Close();
  EXPECT_EQ(ReadFile(name), model);
}

// The door of every change (SetBeforeChange): whatever changes the file's bytes through the stream (the
// buffer written back, a piece written at once, a write at an offset, a cut), the hook hears of the range
// first, while the file still holds the old bytes there. Saving what the hook sees, as a transaction's undo
// journal does, and putting it back gives the file as it was, after any mix of changes; only changed bytes
// go back from the buffer. A hook that raises stops the change.
TEST_F(ZdIOTest, EveryChangeOfTheFilePassesTheDoorFirst) {
  const std::string name = File("door.bin");
  const std::string original = Bytes(12000, 5);
  WriteFile(name, original);
  ZdIO io(name.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
  std::map<int64_t, char> saved;  // the first bytes the door saw at each offset of the original
  std::string fault;
  // The hook hears of a range [offset, end). A negative end is taken as reaching the current size
  // on disk.
  io.SetBeforeChange([&](int64_t offset, int64_t end) {
    if (end < 0) end = static_cast<int64_t>(std::filesystem::file_size(name));
    // Only offsets inside the original matter, because the undo cuts the file back to the original
    // size.
    for (int64_t x = offset; x < std::min<int64_t>(end, static_cast<int64_t>(original.size())); ++x) {
      // The first sighting of an offset holds the original byte, because each change is heard
      // before it is made.
      if (saved.count(x)) continue;
      char c = 0;
      // ReadFileAt reads the disk. Getting less than a byte means the byte was cut or changed
      // before the hook was told.
      if (io.ReadFileAt(x, &c, 1) != 1) fault = "byte " + std::to_string(x) + " was gone before the door heard of it";
      saved[x] = c;
    }
  });
  std::mt19937 rng(11);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string model = original;
  for (int step = 0; step < 2000; ++step) {
    SCOPED_TRACE(step);
    // One step in five allows pieces up to 12000 bytes, larger than the buffer.
    const int size = 1 + pick(pick(5) == 0 ? 12000 : 40);
    // at may fall up to 49 bytes past the end.
    const int64_t at = pick(static_cast<int>(model.size()) + 50);
    const std::string bytes = Bytes(static_cast<size_t>(size), static_cast<unsigned>(step) + 3);
    switch (pick(5)) {
      case 0:  // through the buffer, or at once for a large piece
        io.Seek(at, 0);
        io.Write(bytes.data(), size);
        break;
      case 1:  // at an offset
        io.WriteTo(static_cast<uint64_t>(at), bytes.data(), size);
        break;
      case 2:  // a cut
        io.Flush();
        // Cuts everything one time in three; otherwise cuts size bytes, but never more than the
        // length.
        io.Truncate(pick(3) == 0 ? 0 : std::min<int64_t>(size, io.GetLength()));
        break;
      case 3:
        io.Flush();
        break;
      default: {  // reads move the buffer, which writes back what it holds
        char sink[64];
        io.Seek(at, 0);
        io.Read(sink, std::min(size, 64), false);
        break;
      }
    }
    ASSERT_EQ(fault, "");
  }
  io.Close();
  std::string undone = ReadFile(name);
  // Padding with zeros restores cut bytes only where the hook saved them. Any unsaved change stays
  // and shows up as a mismatch.
  undone.resize(original.size(), '\0');
  for (const auto& [x, c] : saved) undone[static_cast<size_t>(x)] = c;
  const auto differ = std::mismatch(undone.begin(), undone.end(), original.begin());
  EXPECT_TRUE(differ.first == undone.end()) << "byte " << (differ.first - undone.begin())
                                            << " changed and never passed the door";
  // The hook must have heard of at least one change.
  EXPECT_GT(saved.size(), 0u);

  // Only the bytes changed in a buffer go back, and only they pass the door.
  WriteFile(name, original);
  ZdIO one(name.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
  // A 65536-byte buffer holds the whole 12000-byte file after one read.
  one.SetBufferSize(65536);
  std::vector<std::pair<int64_t, int64_t>> heard;
  one.SetBeforeChange([&](int64_t offset, int64_t end) { heard.emplace_back(offset, end); });
  char sink[16];
  one.Read(sink, sizeof sink, true);  // the buffer holds the file's first 12000 bytes
  one.Seek(5000, 0);
  one.Write("changed", 7);
  one.Flush();
  // Only the 7 changed bytes, 5000 to 5006, are heard and written, not the whole buffer.
  EXPECT_EQ(heard, (std::vector<std::pair<int64_t, int64_t>>{{5000, 5007}}));
  EXPECT_EQ(ReadFile(name), original.substr(0, 5000) + "changed" + original.substr(5007));

  // A door that says no: nothing changes, and the bytes wait in the buffer.
  one.SetBeforeChange([](int64_t, int64_t) { ZdGenerateException("not now", "Door"); });
  one.Seek(100, 0);
  one.Write("refused", 7);
  // Flush, truncation and a write at an offset all raise and leave the file as it was.
  EXPECT_TRUE(RaisedBy([&] { one.Flush(); }).raised);
  EXPECT_TRUE(RaisedBy([&] { one.Truncate(10); }).raised);
  EXPECT_TRUE(RaisedBy([&] { one.WriteTo(20000, "x", 1); }).raised);
  EXPECT_EQ(ReadFile(name), original.substr(0, 5000) + "changed" + original.substr(5007));
  one.SetBeforeChange(nullptr);
  one.Close();
  // Once the hook is removed, Close writes back the "refused" bytes that were still waiting in the
  // buffer.
  EXPECT_EQ(ReadFile(name).substr(100, 7), "refused");
}

TEST_F(ZdIOTest, CloneReopensWithoutEmptyingTheFile) {
  const std::string name = File("clone.bin");
  // 0x1B creates, truncates and opens read-write.
  ZdIO io(name.c_str(), 0x1B);
  io.Write("0123456789", 10);
  io.Flush();
  io.Seek(4, 0);
  io.SetBufferSize(16000);
  std::unique_ptr<ZdIOInterface> copy(io.Clone());
  auto* clone = dynamic_cast<ZdIO*>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetLength(), 10);
  EXPECT_EQ(clone->GetPosition(), 4);
  EXPECT_EQ(clone->GetBufferSize(), 16000);
  // The clone carries only 0x03, without the create and truncate bits, so reopening does not empty
  // the file. It keeps the length, the position 4 and the buffer size.
  EXPECT_EQ(clone->GetOpenFlags(), 0x03);
  char buffer[3];
  clone->Read(buffer, 3, true);
  EXPECT_EQ(std::string(buffer, 3), "456");

  // CreateNew opens another file with the given flags rather than copying this stream's.
  std::unique_ptr<ZdIOInterface> other(io.CreateNew(File("new.bin").c_str(), 0x0A));
  EXPECT_TRUE(other->IsOpen());
  EXPECT_EQ(other->GetFileName(), File("new.bin"));
  ZdString streamName;
  // GetName fills the given ZdString with the stream's file name and returns its text.
  EXPECT_STREQ(io.GetName(streamName), name.c_str());
}

// ----- the analysis outputs

TEST_F(ZdIOTest, OutputFilesAreWrittenLineByLineWithCrLf) {
  const std::string name = File("results.txt");
  WriteFile(name, "an old run that must go away");
  // The output file from an earlier run is deleted before the new one is created.
  ZdIOInterface::Delete(name.c_str());
  ZdIO out(name.c_str(), 0x0A);
  out.SetBufferSize(32000);
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string line = "respondent " + std::to_string(i) + "\t12.5\tkcal";
    // Each line gets CR LF appended. The 3000 lines exceed the 32000-byte buffer several times
    // over.
    out.WriteLine(line.c_str());
    expected += line + "\r\n";
  }
  // An empty line writes CR LF alone.
  out.WriteLine("");
  expected += "\r\n";
  out.Close();
  EXPECT_EQ(ReadFile(name), expected);
}

// ----- whole-file operations

TEST_F(ZdIOTest, ExistsSizeCreateAndDelete) {
  const std::string name = File("f.txt");
  EXPECT_FALSE(ZdIOInterface::Exists(name.c_str()));
  // A missing file reports size 0, and deleting it is no error.
  EXPECT_EQ(ZdIOInterface::GetFileSize(name.c_str()), 0);
  EXPECT_NO_THROW(ZdIOInterface::Delete(name.c_str())) << "a missing file is no error";

  WriteFile(name, "12345");
  EXPECT_TRUE(ZdIOInterface::Exists(name.c_str()));
  EXPECT_EQ(ZdIOInterface::GetFileSize(name.c_str()), 5);
  // Create empties an existing file.
  ZdIOInterface::Create(name.c_str());
  EXPECT_EQ(ZdIOInterface::GetFileSize(name.c_str()), 0);
  ZdIOInterface::Delete(name.c_str());
  EXPECT_FALSE(ZdIOInterface::Exists(name.c_str()));

  // CanOpen with the create bit makes the file as it probes.
  EXPECT_TRUE(ZdIOInterface::CanOpen(name.c_str(), 0x0A));
  EXPECT_TRUE(ZdIOInterface::Exists(name.c_str())) << "the test creates a file it may create";

  std::filesystem::create_directory(File("folder"));
  // Deleting a folder is refused with the system's reason.
  const ZdRaised e = RaisedBy([&] { ZdIOInterface::Delete(File("folder").c_str()); });
  EXPECT_EQ(e.message, "Error in deleting file '" + File("folder") + "'.  Permission denied.");
  EXPECT_EQ(e.callpath, "Delete() of ZdIOInterface");
  // Create opens through ZdIO, so its failure's call path lists Open, the constructor, then
  // Create.
  EXPECT_EQ(RaisedBy([&] { ZdIOInterface::Create(File("no/such").c_str()); }).callpath,
            std::string("Open of ZdIO\r\nConstructor(char * sFile...) of ZdIO\r\nCreate() of ZdIOInterface"));
}

TEST_F(ZdIOTest, DeletingAFileAnotherProcessDeletesAndMakesAgainIsNoError) {
  // Another process keeps making the file and removing it again: a delete here that finds the file already
  // gone is done, whatever the file is by the time it looks again.
  const std::string name = File("churn.002");
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipes[1]);
    alarm(60);
    // With the read end non-blocking, read returns −1 while the parent holds the write end open
    // and 0 once it closes it, which ends the loop.
    fcntl(pipes[0], F_SETFL, O_NONBLOCK);
    char byte;
    while (read(pipes[0], &byte, 1) != 0) {
      const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd >= 0) ::close(fd);
      ::unlink(name.c_str());
    }
    _exit(0);
  }
  close(pipes[0]);
  std::string failure;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Deletes run in batches of 200 for two seconds, and the first one that raises stops the loop.
  while (failure.empty() && std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 200 && failure.empty(); ++i) {
      const ZdRaised raised = RaisedBy([&] { ZdIOInterface::Delete(name.c_str()); });
      if (raised.raised) failure = raised.message;
    }
  }
  close(pipes[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(failure, "");
}

TEST_F(ZdIOTest, RenameMovesAFileAcrossFileSystemsToo) {
  WriteFile(File("a"), "content");
  // The arguments are new name first, then old name.
  ZdIOInterface::Rename(File("b").c_str(), File("a").c_str());
  EXPECT_FALSE(ZdIOInterface::Exists(File("a").c_str()));
  EXPECT_EQ(ReadFile(File("b")), "content");
  // Renaming a missing file raises ZdFileOpenFailedException.
  EXPECT_THROW(ZdIOInterface::Rename(File("c").c_str(), File("a").c_str()), ZdFileOpenFailedException);

  struct stat here, shm;
  // A different st_dev for /dev/shm means a second file system. Otherwise the cross-file-system
  // part is skipped.
  if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second file system to rename across";
  // The process ID keeps concurrent runs from sharing a name.
  const std::string other = "/dev/shm/zdio-rename-" + std::to_string(getpid());
  ZdIOInterface::Rename(other.c_str(), File("b").c_str());
  EXPECT_FALSE(ZdIOInterface::Exists(File("b").c_str()));
  EXPECT_EQ(ReadFile(other), "content");
  std::filesystem::remove(other);
}

TEST_F(ZdIOTest, CopyReportsPiecesAndReplacesTheTarget) {
  const std::string source = File("source.bin"), target = File("target.bin");
  const std::string data = Bytes(20000);
  WriteFile(source, data);
  WriteFile(target, "old contents that are longer than nothing");
  RecordingProgress progress;
  // The arguments are target, source, then progress.
  ZdIOInterface::Copy(target.c_str(), source.c_str(), &progress);
  EXPECT_EQ(ReadFile(target), data);
  EXPECT_EQ(progress.action, "Copying files...");
  EXPECT_EQ(progress.detail, "\"" + source + "\" --> \"" + target + "\"");
  EXPECT_EQ(progress.minimum, 0);
  // The 20000 bytes come in three blocks. The 11808 bytes left after a cancellation below (20000 −
  // 11808 = 8192) show a block size of 8192, giving 8192 + 8192 + 3616.
  EXPECT_EQ(progress.maximum, 3);
  EXPECT_EQ(progress.positions, (std::vector<int32_t>{0, 1, 2, 3}));
  // Only the source and the target remain, so no temporary file is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "no temporary file is left";

  WriteFile(source, "");
  RecordingProgress empty;
  ZdIOInterface::Copy(target.c_str(), source.c_str(), &empty);
  EXPECT_EQ(ReadFile(target), "");
  // An empty source still reports positions 0 and 1.
  EXPECT_EQ(empty.positions, (std::vector<int32_t>{0, 1}));

  WriteFile(source, "abc");
  // A missing target is created, and a null progress is accepted.
  ZdIOInterface::Copy(File("fresh.bin").c_str(), source.c_str(), nullptr);
  EXPECT_EQ(ReadFile(File("fresh.bin")), "abc");
  ZdIOInterface::Copy(source.c_str(), source.c_str(), nullptr);
  EXPECT_EQ(ReadFile(source), "abc") << "a copy onto itself changes nothing";
}

// Paths longer than the progress line's limit are shortened in their folders: the line still names the file
// copied and the file it replaces.
TEST_F(ZdIOTest, ACopysProgressLineNamesBothFilesOnLongPaths) {
  // A 180-character folder name makes both full paths too long for the 256-character line.
  const std::string folder = File(std::string(180, 'f').c_str());
  std::filesystem::create_directory(folder);
  const std::string source = folder + "/source of the study.csv", target = folder + "/target of the study.csv";
  WriteFile(source, "abc");
  RecordingProgress progress;
  ZdIOInterface::Copy(target.c_str(), source.c_str(), &progress);
  EXPECT_EQ(ReadFile(target), "abc");
  EXPECT_LE(progress.detail.size(), 256u) << progress.detail;
  // The shortened line must still begin with a quote and the test folder's path.
  EXPECT_EQ(progress.detail.rfind("\"" + dir.path().string(), 0), 0u) << progress.detail;
  EXPECT_NE(progress.detail.find("/source of the study.csv\" --> \""), std::string::npos) << progress.detail;
  EXPECT_EQ(progress.detail.substr(progress.detail.size() - 25), "/target of the study.csv\"") << progress.detail;
}

TEST_F(ZdIOTest, ACancelledCopyLeavesTheTargetAsItWas) {
  const std::string source = File("source.bin"), target = File("target.bin");
  WriteFile(source, Bytes(20000));
  WriteFile(target, "precious");
  // With 0, the first check says no. The message shows 20000 − 11808 = 8192 bytes copied before
  // that check, and the positions hold only 0.
  RecordingProgress progress(0);
  const ZdRaised canceled =
      RaisedBy<ZdIOCanceledException>([&] { ZdIOInterface::Copy(target.c_str(), source.c_str(), &progress); });
  EXPECT_TRUE(canceled.raised) << "not cancelled";
  EXPECT_EQ(canceled.message, "Block copy canceled; 11808 bytes remained to be copied");
  EXPECT_EQ(canceled.className, "ZdIOInterface");
  // A cancellation carries level 3, where the failed opens above carry 0.
  EXPECT_EQ(canceled.level, 3);
  EXPECT_EQ(canceled.callpath, "Copy() of ZdIOInterface");
  // The target keeps its contents, so the copy never writes into it directly.
  EXPECT_EQ(ReadFile(target), "precious");
  EXPECT_EQ(progress.positions, (std::vector<int32_t>{0}));

  // With 1, the second check says no.
  RecordingProgress again(1);
  EXPECT_THROW(ZdIOInterface::Copy(File("new.bin").c_str(), source.c_str(), &again), ZdIOCanceledException);
  EXPECT_FALSE(ZdIOInterface::Exists(File("new.bin").c_str())) << "a target that did not exist is not left behind";
  // The folder holds only the source and the target, so neither a new target nor a temporary file
  // is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

  // A missing source is reported by name, and the target is untouched.
  const ZdRaised e = RaisedBy([&] { ZdIOInterface::Copy(target.c_str(), File("none").c_str(), nullptr); });
  EXPECT_EQ(e.message, "Error in opening file '" + File("none") + "'.  No such file or directory.");
  EXPECT_EQ(ReadFile(target), "precious");
}

TEST_F(ZdIOTest, CopyBlockToFileWritesOnlyBytesThatWereRead) {
  WriteFile(File("six"), "abcdef");
  ZdIO source(File("six").c_str(), 0x01);
  ZdIO target(File("t").c_str(), 0x0B);
  target.Write("0123456789", 10);
  // 4 bytes are copied from source offset 1 to target offset 2, so "bcde" lands at 2 to 5 and the
  // target stands at 6.
  ZdIOInterface::CopyBlockToFile(source, target, 2, 1, 4, nullptr);
  EXPECT_EQ(target.GetPosition(), 6);
  // 10 bytes from offset 0 of the 6-byte source fail at offset 6. The final file shows nothing was
  // written at 8.
  const ZdRaised e = RaisedBy([&] { ZdIOInterface::CopyBlockToFile(source, target, 8, 0, 10, nullptr); });
  EXPECT_EQ(e.message, "Unable to perform a required read at offset 6 of \"" + File("six") + "\"");
  EXPECT_EQ(e.callpath, "Read of ZdIO\r\nCopyBlockToFile() of ZdIOInterface");
  target.Close();
  EXPECT_EQ(ReadFile(File("t")), "01bcde6789");
}

TEST_F(ZdIOTest, CopyBlockMovesOverlappingRangesBothWays) {
  const std::string name = File("block.bin");
  const std::string original = Bytes(30000);
  WriteFile(name, original);
  ZdIO io(name.c_str(), 0x03);
  // The arguments are destination, source, length. The ranges overlap by 90 bytes, copying
  // forward.
  io.CopyBlock(10, 0, 100);
  io.Flush();
  EXPECT_EQ(ReadFile(name).substr(10, 100), original.substr(0, 100));
  io.CopyBlock(0, 10, 100);
  io.Flush();
  EXPECT_EQ(ReadFile(name).substr(0, 100), original.substr(0, 100));

  struct Case {
    int64_t destination, source, length;
  } cases[] = {{100, 0, 17000}, {0, 100, 17000}, {5, 5, 50}, {29990, 0, 20}, {3, 20000, 0}, {9000, 8000, 8192}};
  std::string model = ReadFile(name);
  for (const Case& c : cases) {
    io.CopyBlock(c.destination, c.source, c.length);
    const std::string moved = model.substr(static_cast<size_t>(c.source), static_cast<size_t>(c.length));
    // When the destination range runs past the end, the model grows with it.
    if (model.size() < static_cast<size_t>(c.destination + c.length)) model.resize(static_cast<size_t>(c.destination + c.length));
    model.replace(static_cast<size_t>(c.destination), moved.size(), moved);
  }
  io.Close();
  EXPECT_EQ(ReadFile(name), model);
}

TEST_F(ZdIOTest, TemporaryNamesAreNewEmptyFiles) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  // TMPDIR points at the test folder, and it is restored right after the two calls, before any
  // check.
  setenv("TMPDIR", dir.path().c_str(), 1);
  ZdString first, second;
  // A null folder, and also an empty one, fall back to TMPDIR.
  const char* text = ZdIOInterface::GetTempFileName(first, nullptr, nullptr);
  // The return value is the ZdString's own text.
  EXPECT_EQ(text, first.GetCString());
  ZdIOInterface::GetTempFileName(second, "", "Ktsrt");
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");

  EXPECT_EQ(std::filesystem::path(first.GetCString()).parent_path(), dir.path());
  EXPECT_EQ(std::filesystem::path(second.GetCString()).parent_path(), dir.path());
  // A given prefix starts the file name.
  EXPECT_EQ(std::filesystem::path(second.GetCString()).filename().string().rfind("Ktsrt", 0), 0u);
  EXPECT_NE(first, second);
  EXPECT_TRUE(ZdIOInterface::Exists(first));
  // Each name is created as an empty file.
  EXPECT_EQ(ZdIOInterface::GetFileSize(first), 0);

  ZdString third;
  std::filesystem::create_directory(File("sub2"));
  // An explicit folder is used instead of TMPDIR.
  ZdIOInterface::GetTempFileName(third, File("sub2").c_str(), "x");
  EXPECT_EQ(std::filesystem::path(third.GetCString()).parent_path(), File("sub2"));
}

TEST_F(ZdIOTest, TemporaryNameInAMissingFolderFails) {
  ZdString name;
  const ZdRaised e = RaisedBy([&] { ZdIOInterface::GetTempFileName(name, File("missing").c_str(), nullptr); });
  // The folder and the reason are named.
  EXPECT_EQ(e.message, "Could not make a temporary file in the folder \"" + File("missing") +
                           "\" -- No such file or directory");
  // The class named is ZdIO, although the call is made through ZdIOInterface.
  EXPECT_EQ(e.className, "ZdIO");
  EXPECT_EQ(e.callpath, "GetTempFileName of ZdIOInterface");
}

TEST_F(ZdIOTest, ReplacementWritesBesideTheTargetAndRenamesOverIt) {
  const std::string target = File("settings.ini");
  WriteFile(target, "old");
  // A reader is opened on the old contents before the replacement.
  ZdIO reader(target.c_str(), 0x01);
  ZdString temporary;
  ZdIOInterface::CreateReplacement(temporary, target.c_str());
  // The replacement is made in the target's own folder, so the rename stays on one file system.
  EXPECT_EQ(std::filesystem::path(temporary.GetCString()).parent_path(), dir.path());
  {
    ZdIO out(temporary, 0x0A);
    out.WriteLine("[Section]");
    // Sync pushes the bytes to disk before the rename.
    out.Sync();
    out.Close();
  }
  EXPECT_EQ(ReadFile(target), "old") << "the target is untouched until the rename";
  ZdIOInterface::ReplaceFile(temporary, target.c_str());
  EXPECT_EQ(ReadFile(target), "[Section]\r\n");
  EXPECT_FALSE(ZdIOInterface::Exists(temporary));
  char buffer[3];
  // The reader's open descriptor still refers to the old file after the rename replaces the folder
  // entry, so it reads "old".
  EXPECT_EQ(reader.Read(buffer, 3, true), 3);
  EXPECT_EQ(std::string(buffer, 3), "old") << "an open stream still reads the replaced file";

  ZdIOInterface::CreateReplacement(temporary, target.c_str());
  // Replacing a target in a missing folder fails with the reason named, and the temporary file is
  // removed.
  const ZdRaised e = RaisedBy([&] { ZdIOInterface::ReplaceFile(temporary, File("gone/settings.ini").c_str()); });
  EXPECT_EQ(e.message, "Could not replace \"" + File("gone/settings.ini") + "\" -- No such file or directory\r\n");
  EXPECT_FALSE(ZdIOInterface::Exists(temporary)) << "a failed replacement removes its temporary file";
  EXPECT_EQ(ReadFile(target), "[Section]\r\n");
}

TEST(ZdIOSystemTest, CapabilitiesChooseExtendedLocking) {
  ZdIOSystem::SetOSCapabilities();
  EXPECT_EQ(ZdIOSystem::GetOSCapabilities(), 7u);
  // The capabilities are set first and then read back. The test expects the value 7, with the
  // extended locking bit among them.
  EXPECT_NE(ZdIOSystem::GetOSCapabilities() & ZdIOSystem::EXTENDED_LOCKING, 0u);
}

}  // namespace
