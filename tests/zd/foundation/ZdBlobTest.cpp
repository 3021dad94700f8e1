// The in-memory stream: reading, growing writes, positioning, offsets, truncation, loading a file, and
// its use wherever a stream is expected.
#include "ZdBlob.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestSupport.h"
#include "ZdRaised.h"

namespace {

// Copies the blob's whole buffer into a string, embedded zero bytes included, so that expectations
// can compare exact bytes whatever the current position is.
std::string Contents(const ZdBlob& blob) { return std::string(blob.GetBuffer(), blob.GetBufferSize()); }

// Asking for 8 bytes from a 5-byte blob: the non-strict read (third argument false) returns only
// the 5 present, moves the position to 5 and then returns 0. The strict form raises instead, and
// the position stays where it was.
TEST(ZdBlobTest, ReadsStopAtTheEnd) {
  ZdBlob blob("abcde", 5);
  char buffer[8];
  EXPECT_EQ(blob.Read(buffer, 8, false), 5);
  EXPECT_EQ(std::string(buffer, 5), "abcde");
  EXPECT_EQ(blob.GetPosition(), 5);
  EXPECT_TRUE(blob.IsEOF());
  EXPECT_EQ(blob.Read(buffer, 8, false), 0);

  // Rewinds first, so the strict read fails for lack of bytes counted from position 0, and the
  // message reports the 5 bytes that are there.
  blob.Seek(0, 0);
  const ZdRaised e = RaisedBy([&] { blob.Read(buffer, 8, true); });
  EXPECT_EQ(e.message, "Could not read 8 bytes at position 0; only 5 bytes in the buffer at that point");
  EXPECT_EQ(e.className, "ZdBlob");
  EXPECT_EQ(e.callpath, "Read() of ZdBlob");
  EXPECT_EQ(blob.GetPosition(), 0) << "a failed read leaves the position";
  // Seeking past the end is allowed (7 on a 5-byte blob). Reading there yields zero bytes without
  // raising.
  blob.Seek(7, 0);
  EXPECT_EQ(blob.Read(buffer, 1, false), 0) << "nothing past the end";
}

// A write past the end grows the blob. After seeking to 10 in a 5-byte blob, writing "XY" fills
// offsets 5..9 with zeros and puts the data at 10 and 11, so the length and position are 12. The
// later overwrite at 1 stays inside the blob and keeps the length at 12.
TEST(ZdBlobTest, WritesGrowTheBlobAndGapsAreZero) {
  ZdBlob blob("abcde", 5);
  EXPECT_EQ(blob.Seek(10, 0), 10);
  blob.Write("XY", 2);
  EXPECT_EQ(Contents(blob), std::string("abcde\0\0\0\0\0XY", 12));
  EXPECT_EQ(blob.GetPosition(), 12);
  blob.Seek(1, 0);
  blob.Write("zz", 2);
  EXPECT_EQ(Contents(blob), std::string("azzde\0\0\0\0\0XY", 12));
  EXPECT_EQ(blob.GetLength(), 12);
}

// ReadFrom and WriteTo take an explicit offset and leave the current position as Seek set it.
TEST(ZdBlobTest, OffsetsDoNotMoveThePosition) {
  ZdBlob blob("abcde", 5);
  char buffer[4];
  blob.Seek(1, 0);
  // From offset 3 only 2 of the 5 bytes remain, so a non-strict 4-byte read returns 2.
  EXPECT_EQ(blob.ReadFrom(3, buffer, 4, false), 2);
  EXPECT_EQ(std::string(buffer, 2), "de");
  // An offset equal to the length (5) reads nothing without raising, while 6 raises. The boundary
  // is the length itself.
  EXPECT_EQ(blob.ReadFrom(5, buffer, 4, false), 0);
  EXPECT_EQ(RaisedBy([&] { blob.ReadFrom(6, buffer, 1, false); }).message,
            "Offset is past the end of allocated memory");
  EXPECT_EQ(RaisedBy([&] { blob.ReadFrom(3, buffer, 4, true); }).message,
            "Could not read 4 bytes at position 3; only 2 bytes in the buffer at that point");
  // An offset needing more than 32 bits raises from ReadFrom, as its call path shows.
  EXPECT_EQ(RaisedBy([&] { blob.ReadFrom(0x100000000ULL, buffer, 1, false); }).callpath, "ReadFrom() of ZdBlob");

  blob.Seek(0, 0);
  // WriteTo at 8 on a 5-byte blob zero-fills offsets 5..7 and grows the length to 10, while the
  // position stays at 0.
  blob.WriteTo(8, "XY", 2);
  EXPECT_EQ(Contents(blob), std::string("abcde\0\0\0XY", 10));
  EXPECT_EQ(blob.GetPosition(), 0);
  blob.WriteTo(0, "A", 1);
  EXPECT_EQ(Contents(blob), std::string("Abcde\0\0\0XY", 10));
  // WriteTo refuses offsets above 32 bits with the resizable-chunk message.
  const ZdRaised e = RaisedBy([&] { blob.WriteTo(0x100000000ULL, "x", 1); });
  EXPECT_EQ(e.message, "ZdResizableChunk only supports 32-bit offsets");
  EXPECT_EQ(e.callpath, "WriteTo() of ZdBlob");
}

// Each case starts from the position the previous one left, beginning at 2. Whence 0, 1 and 2
// count from the beginning, the current position and the end. From 2: +1 gives 3, then -3 gives 0,
// then -1 fails. -2 from the end of 5 gives 3, and +4 from the end gives 9, past the end.
TEST(ZdBlobTest, SeekFromEachOrigin) {
  ZdBlob blob("abcde", 5);
  blob.Seek(2, 0);
  struct Case {
    int64_t offset;
    int whence;
    int64_t result;  // -1: fails with message
    const char* message;
  } cases[] = {
      {1, 1, 3, nullptr},
      {-3, 1, 0, nullptr},
      {-1, 1, -1, "Cannot seek to -1 from offset 0, before beginning of the chunk"},
      {-2, 2, 3, nullptr},
      {-6, 2, -1, "Cannot seek to -6 from end of the chunk, only 5 bytes available"},
      {4, 2, 9, nullptr},
      {-1, 0, -1, "Cannot seek to -1 from the beginning of the chunk"},
      {0, 7, -1, "Unknown offset type : 7"},
      {0x100000000LL, 0, -1, "ZdResizableChunk only supports 32-bit offsets"},
      {0, 0, 0, nullptr},
  };
  // Successful cases check that Seek returns the new position. Failing ones check the message, the
  // call path and that the position did not move.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    if (c.message == nullptr) {
      EXPECT_EQ(blob.Seek(c.offset, c.whence), c.result);
      EXPECT_EQ(blob.GetPosition(), c.result);
    } else {
      // Captured before the call, so the last check can show that a failed seek moves nothing.
      const int64_t before = blob.GetPosition();
      const ZdRaised e = RaisedBy([&] { blob.Seek(c.offset, c.whence); });
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.callpath, "Seek() of ZdBlob");
      EXPECT_EQ(blob.GetPosition(), before);
    }
  }
}

// Truncate(2) drops the last two of five bytes, leaving "abc", and resets the position from 4 to
// 0. Asking for 4 bytes from a 3-byte blob raises. Truncate(0) leaves an empty blob, as checked.
TEST(ZdBlobTest, TruncateRemovesTheLastBytes) {
  ZdBlob blob("abcde", 5);
  blob.Seek(4, 0);
  EXPECT_EQ(blob.Truncate(2), 0);
  EXPECT_EQ(Contents(blob), "abc");
  EXPECT_EQ(blob.GetPosition(), 0);
  EXPECT_EQ(RaisedBy([&] { blob.Truncate(4); }).message,
            "Attempt to truncate 4 bytes from a blob which is 3 bytes long");
  blob.Truncate(0);
  EXPECT_EQ(blob.GetLength(), 0);
}

// A blob built from a null pointer and size 3 holds three zero bytes, is named "BLOB()" and
// reports open flags 3. It stays open after Close and Flush.
TEST(ZdBlobTest, TheRestOfTheStreamInterface) {
  ZdBlob blob(nullptr, 3);
  EXPECT_EQ(Contents(blob), std::string(3, '\0'));
  EXPECT_STREQ(blob.GetFileName(), "BLOB()");
  EXPECT_TRUE(blob.IsOpen());
  EXPECT_EQ(blob.GetOpenFlags(), 3);
  blob.Close();
  blob.Flush();
  EXPECT_TRUE(blob.IsOpen());

  // SetBlob replaces the contents. Clone keeps both the bytes and the position 3. CreateNew
  // ignores its name and flags and gives an empty blob.
  blob.SetBlob("hello", 5);
  blob.Seek(3, 0);
  std::unique_ptr<ZdIOInterface> clone(blob.Clone());
  EXPECT_EQ(clone->GetPosition(), 3);
  EXPECT_EQ(Contents(dynamic_cast<ZdBlob&>(*clone)), "hello");
  std::unique_ptr<ZdIOInterface> fresh(blob.CreateNew("ignored", 0x1A));
  EXPECT_EQ(fresh->GetLength(), 0);
  EXPECT_STREQ(fresh->GetFileName(), "BLOB()");
  // At position 3 in the 5-byte "hello", 2 bytes remain.
  EXPECT_EQ(blob.GetRemainingBytes(), 2);
  // A negative size is refused by SetBlob.
  EXPECT_EQ(RaisedBy([&] { blob.SetBlob("x", -1); }).callpath, "SetBlob() of ZdBlob");
}

// Typed values written to a blob read back from it, and a blob is read from another stream.
TEST(ZdBlobTest, TypedStreamsAndCopiesWorkOnBlobs) {
  // WriteLong(-2) writes four bytes, low byte first. WriteCString writes a four-byte length of 3,
  // which counts the terminator, then "ab" and the zero. WriteLine adds "line" and CR LF. That is
  // 4 + 4 + 3 + 6 = 17 bytes.
  ZdBlob blob;
  blob.WriteLong(-2);
  blob.WriteCString("ab");
  blob.WriteLine("line");
  EXPECT_EQ(Contents(blob), std::string("\xFE\xFF\xFF\xFF\x03\0\0\0ab\0line\r\n", 17));
  blob.Seek(0, 0);
  EXPECT_EQ(blob.ReadLong(), -2);
  char* text = nullptr;
  // ReadCString allocates the string it returns, so the test frees it with ZdFree.
  blob.ReadCString(text);
  EXPECT_STREQ(text, "ab");
  ZdFree(text);

  // Position 4 skips the long, so the copy starts at the C-string's length field.
  blob.Seek(4, 0);
  ZdBlob part;
  // Read(stream, n) copies 7 bytes from the source's position into this blob and leaves this
  // blob's own position at 0.
  part.Read(blob, 7);
  EXPECT_EQ(Contents(part), std::string("\x03\0\0\0ab\0", 7));
  EXPECT_EQ(part.GetPosition(), 0);
  // Asking for more bytes than the source has left raises, and the failure is traced through two
  // nested Read() lines of ZdBlob.
  const ZdRaised e = RaisedBy([&] { part.Read(blob, 100); });
  EXPECT_EQ(e.callpath, "Read() of ZdBlob\r\nRead() of ZdBlob");

  testsupport::TempDir dir;
  const std::string name = dir.file("copy.bin");
  ZdIO file(name.c_str(), 0x0B);
  // Copies the blob's full length from offset 0 to offset 0 of the file. The file is closed before
  // it is read back for comparison.
  ZdIOInterface::CopyBlockToFile(blob, file, 0, 0, blob.GetLength(), nullptr);
  file.Close();
  EXPECT_EQ(testsupport::ReadFile(name), Contents(blob));
}

// Open replaces the 2-byte contents with the whole 20000-byte file and names the blob
// "BLOB(path)". The position stays at 1, and the file on disk is left unchanged.
TEST(ZdBlobTest, OpenLoadsAWholeFile) {
  testsupport::TempDir dir;
  const std::string name = dir.file("blob.dat");
  std::string data(20000, 'q');
  // A distinct last byte shows the load reaches the file's end.
  data[19999] = 'z';
  testsupport::WriteFile(name, data);
  ZdBlob blob("xy", 2);
  blob.Seek(1, 0);
  blob.Open(name.c_str(), 0x1A);
  EXPECT_EQ(Contents(blob), data);
  EXPECT_EQ(blob.GetFileName(), "BLOB(" + name + ")");
  EXPECT_EQ(blob.GetPosition(), 1) << "the position stays";
  EXPECT_EQ(testsupport::ReadFile(name), data) << "the flags passed do not apply";

  // A missing file raises from ZdIO's open and constructor. The call path lists those first and
  // the blob's Open() last.
  const ZdRaised e = RaisedBy([&] { blob.Open(dir.file("none").c_str(), 0x01); });
  EXPECT_EQ(e.message, "Error in opening file '" + dir.file("none") + "'.  No such file or directory.");
  EXPECT_EQ(e.callpath, "Open of ZdIO\r\nConstructor(char * sFile...) of ZdIO\r\nOpen() of ZdBlob");
}

}  // namespace
