// Memory-mapped files: creating and opening, views and their offsets, growing and shrinking the file with
// views that follow, flushing, and the writer lock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TestSupport.h"
#include "ZdException.h"
#include "ZdFileMapping.h"
#include "ZdIO.h"
#include "ZdRaised.h"

namespace {

// Opening with create and truncate cuts any existing file, so the file ends up only the bytes the
// constructor's length argument asks for.
constexpr int32_t kCreate = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE;
// Opens an existing file without creating it, so a missing name raises "Could not open file".
constexpr int32_t kReadWrite = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE;

// Only the start of a message is compared where the rest is the system's error text, which differs
// from system to system; a text shorter than the prefix fails the comparison.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// Bytes 0, 1, 2, ... of the given length.
std::string Counting(size_t length) {
  // Byte i is the low 8 bits of i * 7 + i / 251: byte 1 is 7, byte 2 is 14, and byte 251 is 1758 -
  // 1536 = 222, so a view showing the wrong range shows different bytes.
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// Each test gets a fresh folder.
class ZdFileMappingTest : public ::testing::Test {
protected:
  // The granularity is set through a static call and would otherwise carry over into later tests;
  // 0 puts back the system's own value.
  void TearDown() override { ZdFileMapping::SetAllocationGranularity(0); }

  testsupport::TempDir dir_;
  // Members are set up in the order they are declared, so dir_ exists before path_ asks it for a
  // name.
  std::string path_ = dir_.file("mapped.zdf");
};

// 20000 'x' bytes are there before, yet the create leaves exactly 4096 zero bytes.
TEST_F(ZdFileMappingTest, CreatingGivesAFileOfExactlyTheExtraBytesEvenOverALongerOne) {
  testsupport::WriteFile(path_, std::string(20000, 'x'));
  {
    // The inner block destroys the mapping before the file is read back.
    ZdFileMapping mapping(path_.c_str(), kCreate, 4096);
    EXPECT_EQ(mapping.GetFileLength(), 4096);
    EXPECT_FALSE(mapping.GetIsReadOnly());
  }
  EXPECT_EQ(testsupport::ReadFile(path_), std::string(4096, '\0'));
}

TEST_F(ZdFileMappingTest, RefusesACreateWithoutWriteAndAFileThatCannotBeOpened) {
  // The mapping is built as a temporary inside the lambda, so any exception comes from its
  // constructor.
  EXPECT_EQ(ErrorOf([&] { ZdFileMapping(path_.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_CREATE, 4096); }),
            "Constructor needs to be able to write the file for a create");
  EXPECT_TRUE(StartsWith(ErrorOf([&] { ZdFileMapping(dir_.file("missing.zdf").c_str(), kReadWrite, 1); }),
                         "Could not open file \"" + dir_.file("missing.zdf") + "\" -- "));
  // A folder's name fails to open as a file as well; only the start of the message is fixed.
  EXPECT_TRUE(StartsWith(ErrorOf([&] { ZdFileMapping(dir_.path().string().c_str(), ZDIO_OPEN_READ, 1); }),
                         "Could not open file \""));
}

// Writes through one mapping show at once in another mapping of the same file, and reach the file
// on disk after a flush.
TEST_F(ZdFileMappingTest, AViewShowsItsRangeAndWritesReachTheFileAndEveryOtherMapping) {
  testsupport::WriteFile(path_, Counting(3 * 8192));
  {
    ZdFileMapping mapping(path_.c_str(), kReadWrite, 1);
    ZdFileMapping other(path_.c_str(), ZDIO_OPEN_READ, 1);
    EXPECT_TRUE(other.GetIsReadOnly());
    // Offset 8192 and length 8192 cover bytes 8192 to 16383; the last argument is true only for
    // the read-only view.
    ZdFileView view(mapping, 8192, 8192, false);
    ZdFileView reader(other, 8192, 8192, true);
    EXPECT_EQ(std::string(view.GetData(), 8192), Counting(3 * 8192).substr(8192, 8192));
    EXPECT_EQ(view.GetPointer(100), view.GetData() + 100);
    std::memcpy(view.GetPointer(10), "written", 7);
    EXPECT_EQ(std::string(reader.GetPointer(10), 7), "written");
    view.Flush();
    // The write at view offset 10 lands at file offset 8192 + 10 = 8202.
    std::string expected = Counting(3 * 8192);
    expected.replace(8192 + 10, 7, "written");
    EXPECT_EQ(testsupport::ReadFile(path_), expected);
  }
}

// 73728 is 9 * 8192: with a granularity of 65536 the view's base starts at 65536 and its data 8192
// bytes in.
TEST_F(ZdFileMappingTest, AViewStartsAtAMultipleOfTheGranularity) {
  testsupport::WriteFile(path_, Counting(81920));
  ZdFileMapping mapping(path_.c_str(), kReadWrite, 1);
  struct Case {
    int32_t granularity;
    int32_t delta;
  };
  // The system's page size and the granularity of the format's first platform.
  for (const Case& c : {Case{0, 73728 % ZdFileMapping::GetAllocationGranularity()}, Case{65536, 8192}}) {
    ZdFileMapping::SetAllocationGranularity(c.granularity);
    ZdFileView view(mapping, 73728, 8192, false);
    EXPECT_EQ(view.GetDelta(), c.delta) << c.granularity;
    EXPECT_EQ(view.GetData(), view.GetBase() + c.delta) << c.granularity;
    // The mapped length is the length asked for, not the delta plus that length.
    EXPECT_EQ(view.GetMappedLength(), 8192);
    EXPECT_EQ(std::string(view.GetData(), 8192), Counting(81920).substr(73728, 8192)) << c.granularity;
  }
}

// A length of 0 asks for the whole file.
TEST_F(ZdFileMappingTest, AWholeFileViewFollowsTheLengthAndOtherViewsKeepTheirRange) {
  ZdFileMapping mapping(path_.c_str(), kCreate, 8192);
  ZdFileView whole(mapping, 0, 0, false);
  ZdFileView leaf(mapping, 4096, 4096, false);
  EXPECT_EQ(whole.GetMappedLength(), 8192);

  // AdjustFileLength takes a change in length, so 0 leaves 8192, and 8192 grows the file to 16384.
  mapping.AdjustFileLength(0);
  EXPECT_EQ(mapping.GetFileLength(), 8192);

  mapping.AdjustFileLength(8192);
  EXPECT_EQ(mapping.GetFileLength(), 16384);
  // The whole view is mapped again to the new length, while its stored offset and length stay 0;
  // the other view keeps 4096 to 8191.
  EXPECT_EQ(whole.GetMappedLength(), 16384);
  EXPECT_EQ(whole.GetOffset(), 0);
  EXPECT_EQ(whole.GetLength(), 0);
  EXPECT_EQ(leaf.GetOffset(), 4096);
  EXPECT_EQ(leaf.GetLength(), 4096);
  EXPECT_TRUE(leaf.GetIsMapped());
  // The new bytes are there and zero, through the views taken afresh.
  EXPECT_EQ(std::string(whole.GetPointer(8192), 8192), std::string(8192, '\0'));
  // Byte 16383 is the last of the grown file, so after the flush it is the file's last byte.
  std::memcpy(whole.GetPointer(16383), "z", 1);
  whole.Flush();
  EXPECT_EQ(testsupport::ReadFile(path_).back(), 'z');
  // Both views were mapped again from the same mapping, so the leaf's data sits at offset 4096 of
  // the whole view.
  EXPECT_EQ(leaf.GetData(), whole.GetPointer(4096));
}

// Cutting 8192 bytes leaves 16384, so the last view, 16384 to 24575, lies wholly past the end.
TEST_F(ZdFileMappingTest, AViewPastTheEndAfterAShrinkStaysUnmappedAndTheMappingGoesOn) {
  ZdFileMapping mapping(path_.c_str(), kCreate, 3 * 8192);
  ZdFileView first(mapping, 0, 8192, false);
  ZdFileView last(mapping, 2 * 8192, 8192, false);
  // The lock is dropped along with the mapping of a view the shrink leaves past the end.
  last.Lock();
  EXPECT_TRUE(last.GetIsLocked());

  mapping.AdjustFileLength(-8192);
  EXPECT_EQ(mapping.GetFileLength(), 2 * 8192);
  EXPECT_TRUE(first.GetIsMapped());
  EXPECT_FALSE(last.GetIsMapped());
  EXPECT_FALSE(last.GetIsLocked());
  // The failure names the file and the bytes, not an address.
  EXPECT_TRUE(StartsWith(ErrorOf([&] { last.Flush(); }),
                         "Could not flush bytes 16384 to 24576 of \"" + path_ + "\", which are not mapped -- "));

  // Nothing refuses to unmap the view that is no longer mapped.
  EXPECT_EQ(ErrorOf([&] { mapping.AdjustFileLength(8192); }), "<no exception>");
  // Growing back to 24576 maps the last view again.
  EXPECT_TRUE(last.GetIsMapped());
  // After a second shrink, Invalidate passes over the unmapped view without raising.
  mapping.AdjustFileLength(-8192);
  EXPECT_EQ(ErrorOf([&] { mapping.Invalidate(); }), "<no exception>");
  EXPECT_FALSE(last.GetIsMapped());
  // Moving the view to 8192 to 16383 puts it inside the file again, and it follows the first
  // view's bytes directly.
  EXPECT_EQ(ErrorOf([&] { last.SetOffset(8192, false); }), "<no exception>");
  EXPECT_TRUE(last.GetIsMapped());
  EXPECT_EQ(last.GetData(), first.GetData() + 8192);
}

// 8192 + 8192 ends past an 8192-byte file, so the view is refused.
TEST_F(ZdFileMappingTest, RangesPastTheEndAndPastTheLargestFileAreRefused) {
  ZdFileMapping mapping(path_.c_str(), kCreate, 8192);
  EXPECT_EQ(ErrorOf([&] { ZdFileView(mapping, 8192, 8192, false); }),
            "Unable to map 8192 bytes starting at 8192 -- the file is only 8192 bytes long");
  ZdFileView view(mapping, 0, 8192, false);
  EXPECT_EQ(ErrorOf([&] { view.SetOffset(4096, false); }),
            "Unable to map 8192 bytes starting at 4096 -- the file is only 8192 bytes long");
  // A refused move leaves the view unmapped, not at its old offset.
  EXPECT_FALSE(view.GetIsMapped());
  // 8192 + (2147483647 - 4096) is 2147487743, past kMaxFileLength, so the length stays at 8192.
  EXPECT_EQ(ErrorOf([&] { mapping.AdjustFileLength(ZdFileMapping::kMaxFileLength - 4096); }),
            "Cannot grow \"" + path_ + "\" to 2147487743 bytes; a mapped file holds at most 2147483647 bytes");
  EXPECT_EQ(mapping.GetFileLength(), 8192);
}

// Growing and shrinking both fail on a read-only open, and the existing view keeps its mapping and
// bytes.
TEST_F(ZdFileMappingTest, AReadOnlyMappingCannotChangeTheFilesLength) {
  testsupport::WriteFile(path_, Counting(8192));
  ZdFileMapping mapping(path_.c_str(), ZDIO_OPEN_READ, 1);
  ZdFileView view(mapping, 0, 0, true);
  EXPECT_TRUE(StartsWith(ErrorOf([&] { mapping.AdjustFileLength(8192); }),
                         "Could not adjust file pointer to 8192 bytes past EOF of file \"" + path_ + "\" -- "));
  EXPECT_TRUE(StartsWith(ErrorOf([&] { mapping.AdjustFileLength(-4096); }),
                         "Could not set end of file pointer of file \"" + path_ + "\" -- "));
  EXPECT_EQ(mapping.GetFileLength(), 8192);
  EXPECT_TRUE(view.GetIsMapped());
  EXPECT_EQ(std::string(view.GetData(), 8192), Counting(8192));
}

// Even a second mapping in the same process is refused the lock while the first holds it; a reader
// still opens the file and sees its 4096 bytes.
TEST_F(ZdFileMappingTest, OneWriterLockAtATimeUntilTheHolderIsGone) {
  {
    ZdFileMapping first(path_.c_str(), kCreate, 4096);
    ASSERT_TRUE(first.TryLockForWriting());
    ZdFileMapping second(path_.c_str(), kReadWrite, 1);
    EXPECT_FALSE(second.TryLockForWriting());
    ZdFileMapping reader(path_.c_str(), ZDIO_OPEN_READ, 1);
    EXPECT_EQ(reader.GetFileLength(), 4096);
  }
  // Once every mapping from the block is destroyed, a new one gets the lock.
  ZdFileMapping third(path_.c_str(), kReadWrite, 1);
  EXPECT_TRUE(third.TryLockForWriting());
}

}  // namespace
