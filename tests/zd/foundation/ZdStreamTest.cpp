// Typed stream readers and writers: byte encodings, counted texts, headers and line reading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "MemoryTestStream.h"
#include "ZdAlloc.h"
#include "ZdRaised.h"
#include "ZdStream.h"
#include "ZdString.h"

namespace {

struct WriterCase {
  const char* name;
  std::function<void(ZdOutputStreamInterface&)> write;
  std::string bytes;
};

// Each row writes into a fresh stream, so the comparison sees only that one call's bytes.
// Multi-byte values come out lowest byte first. A C string carries a four-byte count that includes
// its NUL, so "ab" counts 3 and an empty string counts 1, while null writes a zero count and no
// text. A header's type char is widened with its sign to four bytes, followed by a two-byte
// version. WriteLine always ends with CR LF.
TEST(ZdStreamTest, WritersProduceLittleEndianBytes) {
  const WriterCase cases[] = {
      {"bool true", [](auto& s) { s.WriteBool(true); }, TestBytes({0x01})},
      {"bool false", [](auto& s) { s.WriteBool(false); }, TestBytes({0x00})},
      {"short -2", [](auto& s) { s.WriteShort(-2); }, TestBytes({0xFE, 0xFF})},
      {"unsigned short", [](auto& s) { s.WriteUnsignedShort(0xABCD); }, TestBytes({0xCD, 0xAB})},
      {"int", [](auto& s) { s.WriteInt(0x01020304); }, TestBytes({0x04, 0x03, 0x02, 0x01})},
      {"long -1", [](auto& s) { s.WriteLong(-1); }, TestBytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {"unsigned long", [](auto& s) { s.WriteUnsignedLong(0xFFFFFFFEu); }, TestBytes({0xFE, 0xFF, 0xFF, 0xFF})},
      {"double 1.0", [](auto& s) { s.WriteDouble(1.0); }, TestBytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
      {"double -2.5", [](auto& s) { s.WriteDouble(-2.5); }, TestBytes({0, 0, 0, 0, 0, 0, 0x04, 0xC0})},
      {"null C string", [](auto& s) { s.WriteCString(nullptr); }, TestBytes({0, 0, 0, 0})},
      {"C string ab", [](auto& s) { s.WriteCString("ab"); }, TestBytes({0x03, 0, 0, 0, 0x61, 0x62, 0})},
      {"empty C string", [](auto& s) { s.WriteCString(""); }, TestBytes({0x01, 0, 0, 0, 0})},
      {"header 3/510", [](auto& s) { s.WriteZdHeader(3, 510); }, TestBytes({0x03, 0, 0, 0, 0xFE, 0x01})},
      {"header type widened with its sign", [](auto& s) { s.WriteZdHeader(static_cast<char>(0xFE), 1); },
       TestBytes({0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x00})},
      {"empty line", [](auto& s) { s.WriteLine(""); }, TestBytes({0x0D, 0x0A})},
      {"line", [](auto& s) { s.WriteLine("ab"); }, TestBytes({0x61, 0x62, 0x0D, 0x0A})},
      {"string with NUL", [](auto& s) { s.WriteString("ab", true); }, TestBytes({0x61, 0x62, 0x00})},
      {"string without NUL", [](auto& s) { s.WriteString("ab", false); }, TestBytes({0x61, 0x62})},
  };
  for (const auto& c : cases) {
    MemoryTestStream stream;
    c.write(stream);
    // Bytes() holds everything written so far, and a mismatch is labelled with the row's name.
    EXPECT_EQ(stream.Bytes(), c.bytes) << c.name;
  }
}

// Every width is written at or near its extreme values and read back in order. Unsigned values
// come back through the signed readers and are cast, which shows their bytes are kept unchanged.
TEST(ZdStreamTest, ReadersDecodeWhatWritersWrote) {
  MemoryTestStream stream;
  // These doubles are easy to spoil: negative zero, the smallest denormal, a value near the top of
  // the range, and infinity. Each must come back bit for bit.
  const double awkward[] = {0.1, -0.0, std::numeric_limits<double>::denorm_min(), 1e308,
                            std::numeric_limits<double>::infinity()};
  stream.WriteBool(true);
  stream.WriteShort(std::numeric_limits<int16_t>::min());
  stream.WriteUnsignedShort(65535);
  stream.WriteInt(std::numeric_limits<int32_t>::min());
  stream.WriteLong(123456789);
  stream.WriteUnsignedLong(0x80000001u);
  for (double d : awkward) stream.WriteDouble(d);
  // Rewind puts the read position back at the first byte, so the same stream is read from its
  // start.
  stream.Rewind();

  EXPECT_TRUE(stream.ReadBool());
  EXPECT_EQ(stream.ReadShort(), std::numeric_limits<int16_t>::min());
  // 65535 reads back as -1 from ReadShort, and the cast to uint16_t restores 65535.
  EXPECT_EQ(static_cast<uint16_t>(stream.ReadShort()), 65535);
  EXPECT_EQ(stream.ReadInt(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(stream.ReadLong(), 123456789);
  EXPECT_EQ(static_cast<uint32_t>(stream.ReadLong()), 0x80000001u);
  for (double d : awkward) {
    const double back = stream.ReadDouble();
    // memcmp is used instead of == because == treats -0.0 and 0.0 as equal and so could not catch
    // a lost sign.
    EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0) << d;
  }
  // Nothing is left over, so no reader took fewer bytes than its writer wrote.
  EXPECT_EQ(stream.GetRemainingBytes(), 0);
}

// ReadBool is looser than WriteBool: 0x02 and 0xFF both read as true, and only 0x00 reads as
// false.
TEST(ZdStreamTest, ReadBoolTakesAnyNonZeroByteAsTrue) {
  MemoryTestStream stream(TestBytes({0x02, 0x00, 0xFF}));
  EXPECT_TRUE(stream.ReadBool());
  EXPECT_FALSE(stream.ReadBool());
  EXPECT_TRUE(stream.ReadBool());
}

// ReadInt goes through ReadLong, so the call path lists the inner frame first and the outer one
// second, joined by CR LF. Two bytes cannot supply the four that are asked for.
TEST(ZdStreamTest, TypedReadPastTheEndCarriesBothCallPathLines) {
  MemoryTestStream stream(TestBytes({0x01, 0x02}));
  const ZdRaised e = RaisedBy([&] { stream.ReadInt(); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Read of 4 bytes past the end of the test stream");
  EXPECT_EQ(e.callpath, "ReadLong() of ZdInputStreamInterface\r\nReadInt() of ZdInputStreamInterface");
}

// The first count is 0, the form WriteCString uses for null, yet the reader still hands back a
// fresh empty allocation rather than null. The same variable then takes the second read.
TEST(ZdStreamTest, ReadCStringAllocatesEvenForAStoredNull) {
  MemoryTestStream stream(TestBytes({0, 0, 0, 0, 0x03, 0, 0, 0, 'a', 'b', 0}));
  char* text = static_cast<char*>(ZdAlloc(8));  // the old text is freed by the read
  // ReadCString returns the pointer it stored into text, so the return value and the variable
  // agree.
  ASSERT_EQ(stream.ReadCString(text), text);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  stream.ReadCString(text);
  EXPECT_STREQ(text, "ab");
  ZdFree(text);
}

// The count is 2 and only 'a' and 'b' follow. The reader supplies the terminator itself, so a text
// stored without its NUL still reads as a proper C string.
TEST(ZdStreamTest, ReadCStringTerminatesATextStoredWithoutItsNul) {
  MemoryTestStream stream(TestBytes({0x02, 0, 0, 0, 'a', 'b'}));
  char* text = nullptr;
  stream.ReadCString(text);
  EXPECT_STREQ(text, "ab");
  ZdFree(text);
}

// The count is a signed 32-bit value, so 0x80000000 reads as -2147483648. Negative counts and the
// largest count are refused by value even when the stream cannot report its length. A stream that
// knows its length also refuses any count larger than what remains.
TEST(ZdStreamTest, ReadCStringRefusesImpossibleLengthsBeforeAllocating) {
  struct Case {
    const char* name;
    std::string bytes;
    // knowsLength says whether the test stream reports how many bytes remain. It decides which
    // check catches an oversized count.
    bool knowsLength;
    const char* message;
  };
  const Case cases[] = {
      {"negative", TestBytes({0xFF, 0xFF, 0xFF, 0xFF}), true, "Invalid text length -1 found in stream"},
      {"negative, length unknown", TestBytes({0x00, 0x00, 0x00, 0x80}), false,
       "Invalid text length -2147483648 found in stream"},
      {"2 GB on a short stream", TestBytes({0xFE, 0xFF, 0xFF, 0x7F, 'a'}), true,
       "Invalid text length 2147483646 found in stream"},
      {"largest length", TestBytes({0xFF, 0xFF, 0xFF, 0x7F}), false,
       "Invalid text length 2147483647 found in stream"},
      {"longer than the rest", TestBytes({0x05, 0, 0, 0, 'a', 'b'}), true, "Invalid text length 5 found in stream"},
      // A stream that cannot tell its length fails on the read itself.
      {"longer than the rest, length unknown", TestBytes({0x05, 0, 0, 0, 'a', 'b'}), false,
       "Read of 5 bytes past the end of the test stream"},
  };
  for (const auto& c : cases) {
    MemoryTestStream stream(c.bytes, c.knowsLength);
    char* text = nullptr;
    const ZdRaised e = RaisedBy([&] { stream.ReadCString(text); });
    ASSERT_TRUE(e.raised) << c.name;
    EXPECT_EQ(e.message, c.message) << c.name;
    // Only the outermost frame is pinned. Whether the failure comes from the length check or from
    // the read beneath it, ReadCString must end the path.
    EXPECT_TRUE(e.callpath.ends_with("ReadCString() of ZdInputStreamInterface")) << c.name;
    // text is freed whether or not the failed read assigned to it.
    ZdFree(text);
  }
}

// All 255 non-NUL byte values pass through unchanged, CR and LF included, because the count marks
// the end and no delimiter does. The null written after them reads back as an empty string.
TEST(ZdStreamTest, CStringsRoundTripWithEveryByteButNul) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  MemoryTestStream stream;
  stream.WriteCString(all.c_str());
  stream.WriteCString(nullptr);
  stream.Rewind();
  char* text = nullptr;
  EXPECT_EQ(std::string(stream.ReadCString(text)), all);
  EXPECT_STREQ(stream.ReadCString(text), "");
  ZdFree(text);
}

// The type is stored in four bytes but compared only in its low byte. So 0x03 followed by 0x01
// still matches 3, and the sign-widened 0xFE matches char 0xFE. The two bytes after the type give
// the returned version: 0xFE then 0x01 gives 510.
TEST(ZdStreamTest, ReadZdHeaderChecksOnlyTheLowByteOfTheType) {
  MemoryTestStream accepted(TestBytes({0x03, 0x01, 0x00, 0x00, 0xFE, 0x01}));
  EXPECT_EQ(accepted.ReadZdHeader(3), 510);

  MemoryTestStream negative(TestBytes({0xFE, 0xFF, 0xFF, 0xFF, 0x07, 0x00}));
  EXPECT_EQ(negative.ReadZdHeader(static_cast<char>(0xFE)), 7);

  MemoryTestStream rejected(TestBytes({0x04, 0x00, 0x00, 0x00, 0xFE, 0x01}));
  const ZdRaised e = RaisedBy([&] { rejected.ReadZdHeader(3); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Invalid header found");
  EXPECT_EQ(e.className, "ZdInputStreamInterface");
  EXPECT_EQ(e.callpath, "ReadZdHeader() of ZdInputStreamInterface");
  EXPECT_EQ(rejected.Position(), 4u);  // the version is not read
}

// Null is refused with an exception rather than being written as nothing, and neither failed call
// leaves any bytes in the stream.
TEST(ZdStreamTest, WriteStringAndWriteLineRefuseNull) {
  MemoryTestStream stream;
  ZdRaised e = RaisedBy([&] { stream.WriteString(nullptr, true); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Null pointer passed to WriteString");
  EXPECT_EQ(e.className, "ZdOutputStreamInterface");
  EXPECT_EQ(e.callpath, "WriteString() of ZdOutputStreamInterface");

  e = RaisedBy([&] { stream.WriteLine(nullptr); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Null pointer passed to WriteLine");
  EXPECT_TRUE(stream.Bytes().empty());
}

// ---------------------------------------------------------------------------------------------------------
// ReadLine into a caller's buffer

struct LineRead {
  const char* text;
  // This is the count ReadLine returns: the bytes taken from the stream, line-end bytes included,
  // which can differ from the length of the text stored.
  int32_t consumed;
};

// The reads run in order against one stream. The buffer is refilled with 'x' before each read, so
// a missing terminator shows up as stray x's. size is what ReadLine is told and may be smaller
// than the real 128 bytes.
void ExpectLines(const std::string& bytes, uint32_t size, std::initializer_list<LineRead> expected) {
  MemoryTestStream stream(bytes);
  char buffer[128];
  int n = 0;
  for (const auto& line : expected) {
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(stream.ReadLine(buffer, size), line.consumed) << "read " << n;
    EXPECT_STREQ(buffer, line.text) << "read " << n;
    ++n;
  }
}

// "ab\r\n" consumes 4 and "cd\n" consumes 3. The last line has no end and returns its 2 bytes.
// After that, each call returns 0 and leaves an empty buffer.
TEST(ZdStreamTest, ReadLineAcceptsLfAndCrLfAndTheEndOfTheStream) {
  ExpectLines("ab\r\ncd\nef", 100, {{"ab", 4}, {"cd", 3}, {"ef", 2}, {"", 0}});
  ExpectLines("\n\r\n", 100, {{"", 1}, {"", 2}, {"", 0}});
}

TEST(ZdStreamTest, ReadLineStopsWhenTheBufferFillsAndLeavesTheRest) {
  // Three text bytes fit a buffer of 4; the line end that follows a full buffer is read by the next call.
  ExpectLines("abcdef\n", 4, {{"abc", 3}, {"def", 3}, {"", 1}, {"", 0}});
  // With "abc\n" and size 4, the buffer fills at "abc", so the "\n" comes back alone on the next
  // call as an empty line of 1 byte.
  ExpectLines("abc\ndef", 4, {{"abc", 3}, {"", 1}, {"def", 3}});
  // "ab\n" leaves room to spare in a buffer of 4, so its line end is taken in the same call and 3
  // bytes are consumed.
  ExpectLines("ab\ndef", 4, {{"ab", 3}, {"def", 3}, {"", 0}});
  // Size 1 leaves room only for the terminator, so no byte is read, the stream never advances, and
  // every call returns 0.
  ExpectLines("abc", 1, {{"", 0}, {"", 0}});
}

// Size 0 leaves no room even for the terminator, so neither the buffer nor the stream position
// changes.
TEST(ZdStreamTest, ReadLineWithSizeZeroTouchesNothing) {
  MemoryTestStream stream("abc\n");
  char buffer[2] = {'x', 'y'};
  EXPECT_EQ(stream.ReadLine(buffer, 0), 0);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(stream.Position(), 0u);
}

// A CR must be followed by LF. A lone CR in the middle of a line or as the very last byte raises.
TEST(ZdStreamTest, ReadLineRefusesACrWithoutLf) {
  for (const char* bytes : {"ab\rcd", "ab\r"}) {
    MemoryTestStream stream(bytes);
    char buffer[100];
    const ZdRaised e = RaisedBy([&] { stream.ReadLine(buffer, sizeof buffer); });
    ASSERT_TRUE(e.raised) << bytes;
    EXPECT_EQ(e.message, "Return character not followed by newline; unknown end of line type");
    EXPECT_EQ(e.callpath, "ReadLine() of ZdInputStreamInterface");
    // The byte after the CR has been consumed (when there is one).
    EXPECT_EQ(stream.Position(), std::strlen(bytes) == 5 ? 4u : 3u) << bytes;
  }
}

// ---------------------------------------------------------------------------------------------------------
// ReadLine into a ZdString

TEST(ZdStreamTest, ReadLineIntoAStringReadsLinesOfAnyLength) {
  struct Case {
    size_t length;
    const char* end;
    int32_t consumed;
  };
  // The lengths straddle the point where an internal work buffer fills (see the NUL test below),
  // so line ends land just inside, at, and just past a buffer boundary. The 3000 and 5000 cases
  // need several fills, and 5000 ends at the end of the stream with no line end.
  const Case cases[] = {
      {3000, "\r\n", 3002}, {1022, "\n", 1023}, {1023, "\n", 1024}, {1023, "\r\n", 1025},
      {2046, "\n", 2047},   {0, "\n", 1},       {5000, "", 5000},
  };
  for (const auto& c : cases) {
    std::string text;
    for (size_t i = 0; i < c.length; ++i) text.push_back(static_cast<char>('a' + i % 26));
    // When the line has an end, "next" follows it to prove the first read stopped right after the
    // line end. Otherwise the second read meets the end of the stream.
    const bool lineEnds = *c.end != '\0';
    MemoryTestStream stream(text + c.end + (lineEnds ? "next\n" : ""));
    // The string starts with "old text" to show that a read replaces its contents instead of
    // adding to them.
    ZdString line("old text");
    EXPECT_EQ(stream.ReadLine(line), c.consumed) << c.length;
    // The whole text is compared, so a piece dropped or repeated at a buffer boundary would be
    // caught.
    EXPECT_TRUE(std::string(line.GetCString()) == text) << c.length;
    EXPECT_EQ(stream.ReadLine(line), lineEnds ? 5 : 0) << c.length;
    EXPECT_STREQ(line, lineEnds ? "next" : "") << c.length;
  }
}

// An empty stream that cannot report its length returns 0 and clears the earlier text.
TEST(ZdStreamTest, ReadLineIntoAStringReturnsZeroAtTheEnd) {
  MemoryTestStream stream("", false);
  ZdString line("old");
  EXPECT_EQ(stream.ReadLine(line), 0);
  EXPECT_TRUE(line.IsEmpty());
}

TEST(ZdStreamTest, ReadLineIntoAStringIsNotSplitByANulInTheData) {
  // A NUL right where a full work buffer ends must not end the line: the rest of the line stays
  // part of this read. The text kept from that piece ends at the NUL.
  std::string bytes(1022, 'a');
  bytes.push_back('\0');
  bytes += "bcd\nnext\n";
  MemoryTestStream stream(bytes);
  ZdString line;
  // The read consumes 1022 a's, the NUL, "bcd" and "\n", 1027 bytes in all. The string keeps only
  // 1025 characters because the NUL itself is not stored.
  EXPECT_EQ(stream.ReadLine(line), 1027);
  EXPECT_EQ(std::string(line.GetCString()), std::string(1022, 'a') + "bcd");
  EXPECT_EQ(stream.ReadLine(line), 5);
  EXPECT_STREQ(line, "next");
}

// The CR sits past 1500 bytes, beyond the first work buffer, so the error is raised in an inner
// ReadLine and both frames appear in the call path.
TEST(ZdStreamTest, ReadLineIntoAStringReportsACrErrorWithBothLines) {
  MemoryTestStream stream(std::string(1500, 'a') + "\rb");
  ZdString line;
  const ZdRaised e = RaisedBy([&] { stream.ReadLine(line); });
  ASSERT_TRUE(e.raised);
  EXPECT_EQ(e.message, "Return character not followed by newline; unknown end of line type");
  EXPECT_EQ(e.callpath, "ReadLine() of ZdInputStreamInterface\r\nReadLine() of ZDInputStreamInterface");
}

// Each count is the line's length plus two, because WriteLine adds CR LF and ReadLine strips both.
// Trailing blanks and non-ASCII bytes come back unchanged, and a final read at the end returns 0.
TEST(ZdStreamTest, WriteLineAndReadLineRoundTrip) {
  MemoryTestStream stream;
  const char* lines[] = {"first", "", "third with spaces  ", "caf\xC3\xA9"};
  for (const char* l : lines) stream.WriteLine(l);
  stream.Rewind();
  ZdString line;
  for (const char* l : lines) {
    EXPECT_EQ(stream.ReadLine(line), static_cast<int32_t>(std::strlen(l) + 2));
    EXPECT_STREQ(line, l);
  }
  EXPECT_EQ(stream.ReadLine(line), 0);
}

}  // namespace
