// Compressed binary files: big-endian numbers through their divisor, bit fields in 16-bit words, texts,
// field packing, user bit fields, the structure file, the record count from the file size, the storage
// operations, Empty, locks, Create, the structures that are refused and the file type's NewFile.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CBFFile.h"
#include "TXDFile.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdException.h"
#include "ZdFileType.h"
#include "ZdIO.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "ZdLock.h"
#include "ZdLockChecks.h"
#include "ZdRaised.h"
#include "ZdTransaction.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// One field of a structure file written by a test; type is the "Type" value as stored ("3", "0", "A").
struct FieldSpec {
  const char* name;
  const char* type;
  int length;
  int offset;
  // One-based position of the field's first bit in its 16-bit word, counted from the word's top
  // bit, as the bit-field tests read it; 0, the default, is what texts and four-byte numbers are
  // written with.
  int startingBit = 0;
  // Width in bits: 32 for the four-byte numbers, at most 16 for a bit field, and 0 where a spec
  // leaves it unset.
  int bits = 0;
  int divisor = 0;
};

// Builds a structure file as INI text with CRLF line ends: a [FileInfo] section with the field
// count taken from fields and the given record length, then one [FieldN] section per spec,
// numbered from 1. NumberOfFields always counts the specs, so a test that needs a count that
// disagrees with the sections writes its text by hand.
std::string Structure(const std::vector<FieldSpec>& fields, int recordLength, const std::string& extra = "") {
  // extra goes straight after RecordLength inside [FileInfo], so keys such as FileTitle or
  // NumberOfUserBitFields land in that section; UserBitField sections are appended by callers
  // after the returned text, following the last field.
  std::string text = "[FileInfo]\r\nTitle=Test\r\nNumberOfFields=" + std::to_string(fields.size()) +
                     "\r\nRecordLength=" + std::to_string(recordLength) + "\r\n" + extra + "\r\n";
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& f = fields[i];
    // Every key is written for every field, so StartingBit, NumberOfBits and Divisor appear as 0
    // wherever the spec leaves them unset.
    text += "[Field" + std::to_string(i + 1) + "]\r\nFieldName=" + f.name + "\r\nType=" + f.type +
            "\r\nLength=" + std::to_string(f.length) + "\r\nByteOffset=" + std::to_string(f.offset) +
            "\r\nStartingBit=" + std::to_string(f.startingBit) + "\r\nNumberOfBits=" + std::to_string(f.bits) +
            "\r\nDivisor=" + std::to_string(f.divisor) + "\r\n\r\n";
  }
  return text;
}

// Turns byte values 0 to 255 into a string, so the expected record bytes can be written in hex;
// values above 127 become negative chars, the same chars Raw returns for those bytes.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

// The record's bytes exactly as they would be stored, taken through WriteToBuffer, for comparing
// layouts byte by byte.
std::string Raw(const ZdFileRecord& record) {
  std::string raw(record.GetRecordLength(), '\0');
  record.WriteToBuffer(raw.data());
  return raw;
}

// A 256-byte buffer is larger than any text field used here, so GetAlpha's size check never fires
// through this helper; trim is passed on.
std::string Alpha(const ZdFileRecord& record, int16_t n, bool trim = false) {
  char text[256];
  record.GetAlpha(n, text, sizeof text, trim);
  return text;
}

// A record of one letter per byte, for telling records apart by their bytes.
void Fill(ZdFileRecord& record, char c) { record.ReadFromBuffer(std::string(record.GetRecordLength(), c).data()); }

// Makes an unplaced field: SetInfo leaves its byte offset and starting bit at 0, so only
// PackFields gives it a place. The caller owns the result, usually through Fields.
CBFField* NewField(const char* name, char type, int length, int bits = 0, int divisor = 0) {
  auto* field = new CBFField();
  field->SetName(name);
  field->SetInfo(0, type, length, 0, -1);
  field->SetNumberOfBits(static_cast<uint16_t>(bits));
  field->SetDivisor(divisor);
  return field;
}

// A field array that owns its fields.
class Fields {
public:
  Fields() = default;
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;
  // Deletes every field the array holds, so each field added must come from new and belong to
  // nothing else; copying is deleted so two Fields never delete the same pointers.
  ~Fields() {
    for (int32_t i = 0; i < array.GetNumElements(); ++i) delete array.GetValue<ZdField*>(i);
  }
  Fields& Add(ZdField* field) {
    array.AppendValue(field);
    return *this;
  }
  // Casts without checking, so it is only used on arrays built from NewField.
  CBFField* At(int32_t i) const { return static_cast<CBFField*>(array.GetValue<ZdField*>(i)); }

  // The element size is that of a pointer: the array holds ZdField* values, the form PackFields
  // and Create take.
  ZdArray array{static_cast<int16_t>(sizeof(ZdField*))};
};

class CBFFileTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  std::string Path(const std::string& name) const { return dir.file(name); }
  // Reads data.cbf from disk, so writes an open file still holds show only after Flush; the tests
  // flush before comparing.
  std::string Data() const { return ReadFile(Path("data.cbf")); }

  // data.cbf with data.zds beside it, opened.
  std::unique_ptr<CBFFile> OpenData(const std::string& structure, const std::string& data,
                                    int32_t flags = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, uint32_t header = 0) {
    // Both files are rewritten on each call, so one test can open several layouts in turn in the
    // same folder; the structure sits beside the data under the same stem.
    WriteFile(Path("data.zds"), structure);
    WriteFile(Path("data.cbf"), data);
    // header is the number of bytes before the first record; it goes to the constructor, and Open
    // then reads the table with flags.
    auto file = std::make_unique<CBFFile>(nullptr, ZDIO_OPEN_READ, nullptr, nullptr, header);
    file->Open(Path("data.cbf").c_str(), flags, nullptr, nullptr, nullptr);
    return file;
  }

  // A record of four bytes per number: divisors 10, 0 and 100.
  std::unique_ptr<CBFFile> OpenNumbers() {
    // Fields 0, 1 and 2 sit at offsets 0, 4 and 8, so field n's bytes are at 4 * n, which the
    // numbers test uses to place and cut them; type "3" loads as a number.
    return OpenData(Structure({{"Tenths", "3", 4, 0, 0, 32, 10}, {"Whole", "3", 4, 4, 0, 32, 0},
                               {"Cents", "3", 4, 8, 0, 32, 100}},
                              12),
                    "");
  }

  // Each test gets its own temporary folder; Path names files inside it.
  testsupport::TempDir dir;
};

// ------------------------------------------------------------------------------------------------- numbers

TEST_F(CBFFileTest, NumbersAreBigEndianThroughTheirDivisorWithSignAndMagnitude) {
  auto file = OpenNumbers();
  ZdFileRecord& record = *file->GetCurrentRecord();
  struct Case {
    int16_t field;
    std::string bytes;
    double value;
    // false marks a case that is only read: GetNumber is checked on these bytes but PutNumber is
    // not asked to produce them.
    bool writes;  // PutNumber(value) stores exactly these bytes
  } cases[] = {
      {0, Bytes({0x80, 0x00, 0x00, 0x0F}), -1.5, true},
      {0, Bytes({0x00, 0x00, 0x00, 0x0F}), 1.5, true},
      {0, Bytes({0xFF, 0xFF, 0xFF, 0xF1}), -214748363.3, false},
      {0, Bytes({0x7F, 0xFF, 0xFF, 0xFF}), 214748364.7, true},
      {1, Bytes({0xFF, 0xFF, 0xFF, 0xF1}), -15, true},
      {1, Bytes({0x80, 0x00, 0x00, 0x00}), -2147483648.0, true},
      {1, Bytes({0x01, 0x02, 0x03, 0x04}), 16909060, true},
      {2, Bytes({0x00, 0x00, 0x00, 0x1C}), 0.28, true},
  };
  // Each case is read first from a record of zeros with only the field's four bytes set. Worked:
  // with divisor 10, bytes 80 00 00 0F are the sign bit and a magnitude of 15, so -15 / 10 = -1.5.
  // Field 1 has no divisor and holds plain two's complement, so FF FF FF F1 there reads -15.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string raw(12, '\0');
    raw.replace(static_cast<size_t>(4 * c.field), 4, c.bytes);
    record.ReadFromBuffer(raw.data());
    EXPECT_DOUBLE_EQ(record.GetNumber(c.field), c.value);
    if (!c.writes) continue;
    // Cleared first so the bytes compared come from PutNumber alone, not from the buffer read
    // above.
    record.Clear();
    record.PutNumber(c.field, c.value);
    EXPECT_EQ(Raw(record).substr(static_cast<size_t>(4 * c.field), 4), c.bytes);
  }

  // The product is rounded to the nearest integer: 0.29 x 100 is just below 29, 8666.72 x 100 just below
  // 866672, and both read back as written.
  struct Rounded {
    int16_t field;
    double value;
    std::string bytes;
  } rounded[] = {
      {2, 0.29, Bytes({0x00, 0x00, 0x00, 0x1D})},      {2, 8666.72, Bytes({0x00, 0x0D, 0x39, 0x70})},
      {2, -0.29, Bytes({0x80, 0x00, 0x00, 0x1D})},     {0, -0.19, Bytes({0x80, 0x00, 0x00, 0x02})},
      {0, 0.04, Bytes({0x00, 0x00, 0x00, 0x00})},      {0, 0.05, Bytes({0x00, 0x00, 0x00, 0x01})},
      {1, 2.5, Bytes({0x00, 0x00, 0x00, 0x03})},       {1, -2.5, Bytes({0xFF, 0xFF, 0xFF, 0xFD})},
      {1, 2147483647.4, Bytes({0x7F, 0xFF, 0xFF, 0xFF})},
  };
  // Puts land on the record as it stands; only the field's four bytes are compared. Worked: 0.05 x
  // 10 = 0.5 gives 1 and 0.04 x 10 gives 0; with no divisor 2.5 gives 3 and -2.5 gives -3, so
  // halves go away from zero; -0.19 x 10 = -1.9 gives magnitude 2 with the sign bit.
  for (const Rounded& r : rounded) {
    SCOPED_TRACE(r.value);
    record.PutNumber(r.field, r.value);
    EXPECT_EQ(Raw(record).substr(static_cast<size_t>(4 * r.field), 4), r.bytes);
  }
  // Amounts in cents, at random, read back exactly.
  std::mt19937 random(58);
  // Whole cents from -2,000,000 to 2,000,000 make amounts up to 20,000.00 either way; ASSERT_EQ
  // asks for the very double that was put, and the first miss ends the test.
  for (int i = 0; i < 2000; ++i) {
    const double amount = static_cast<double>(std::uniform_int_distribution<int32_t>(-2000000, 2000000)(random)) / 100;
    record.PutNumber(2, amount);
    ASSERT_EQ(record.GetNumber(2), amount);
  }

  // Values whose product has no 32-bit form leave the field as it was.
  record.PutNumber(2, 1.0);
  struct Refused {
    int16_t field;
    double value;
  } refused[] = {{2, 21474836.48}, {2, -21474836.49}, {1, 2147483648.0}, {1, -2147483649.0},
                 // With a divisor, -2^31 has no sign-and-magnitude form.
                 {0, -214748364.8}, {2, std::nan("")}, {2, HUGE_VAL},
                 // Rounded up past the largest 32-bit integer.
                 {1, 2147483647.5}};
  // Field 2 holds 1.0 from above, and each refusal must leave all 12 bytes as they were. Worked:
  // 21474836.48 x 100 = 2147483648, one past the largest 32-bit integer; 2147483647.5 with no
  // divisor rounds up to that same 2^31.
  for (const Refused& r : refused) {
    const std::string before = Raw(record);
    EXPECT_EQ(ErrorOf([&] { record.PutNumber(r.field, r.value); }), "Number out of range") << r.value;
    EXPECT_EQ(Raw(record), before);
  }

  // Longs ignore the divisor.
  record.PutLong(0, -2);
  // Field 0 has divisor 10, yet PutLong stores -2 in two's complement rather than sign and
  // magnitude, and GetLong reads it back unscaled.
  EXPECT_EQ(Raw(record).substr(0, 4), Bytes({0xFF, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(record.GetLong(0), -2);
  record.PutUnsignedLong(0, 0xA1B2C3D4u);
  EXPECT_EQ(Raw(record).substr(0, 4), Bytes({0xA1, 0xB2, 0xC3, 0xD4}));
  EXPECT_EQ(record.GetUnsignedLong(0), 0xA1B2C3D4u);
}

TEST_F(CBFFileTest, WholeNumberFieldsTakeNumbersInTheirOwnForm) {
  // A long and an unsigned long as a new layout keeps them (divisor 1, which plays no part), a bit field of
  // all 16 bits of each type and a 4-bit one.
  auto file = OpenData(Structure({{"Long", "I", 4, 0, 0, 32, 1}, {"Unsigned long", "W", 4, 4, 0, 32, 1},
                                  {"Short", "0", 2, 8, 1, 16, 1}, {"Unsigned short", "U", 2, 10, 1, 16, 1},
                                  {"Four", "0", 2, 12, 1, 4, 1}},
                                 14),
                       "");
  ZdFileRecord& record = *file->GetCurrentRecord();
  // Where each field begins, for cutting out the bytes a case expects.
  const size_t offsets[] = {0, 4, 8, 10, 12};
  const struct Case {
    int16_t field;
    double value;
    std::string bytes;  // empty: refused with "Number out of range", the record unchanged
    double reads = 0;   // what GetNumber gives back
  } cases[] = {
      {0, -2147483648.0, Bytes({0x80, 0, 0, 0}), -2147483648.0},
      {0, -1.4, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), -1},
      {0, 2147483647.0, Bytes({0x7F, 0xFF, 0xFF, 0xFF}), 2147483647.0},
      {0, 2147483648.0, ""},
      {0, -2147483649.0, ""},
      {0, std::nan(""), ""},
      {1, 4294967295.0, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), 4294967295.0},
      {1, 2147483648.0, Bytes({0x80, 0, 0, 0}), 2147483648.0},
      {1, 0.4, Bytes({0, 0, 0, 0}), 0},
      {1, -1, ""},
      {1, 4294967296.0, ""},
      {2, -32768, Bytes({0x80, 0x00}), -32768},
      {2, -1, Bytes({0xFF, 0xFF}), -1},
      {2, 32767, Bytes({0x7F, 0xFF}), 32767},
      {2, 32768, ""},
      {3, 65535, Bytes({0xFF, 0xFF}), 65535},
      {3, 32768, Bytes({0x80, 0x00}), 32768},
      {3, -1, ""},
      {3, 65536, ""},
      {4, 15, Bytes({0xF0, 0x00}), 15},
      {4, 16, ""},
      {4, -1, ""},
  };
  // Worked: -1.4 put into the long rounds to -1 and reads back -1; 0.4 into the unsigned long
  // gives 0; 15 in the 4-bit field at bit 1 fills the word's top nibble, F0 00, and 16 or -1 do
  // not fit.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + ": " + std::to_string(c.value));
    record.Clear();
    if (c.bytes.empty()) {
      EXPECT_EQ(ErrorOf([&] { record.PutNumber(c.field, c.value); }), "Number out of range");
      // All 14 bytes are checked, not just the field's, so a refusal that touched a neighbour
      // would show.
      EXPECT_EQ(Raw(record), std::string(14, '\0'));
      continue;
    }
    // ErrorOf answers "<no exception>" when nothing is raised, so an accepted put is checked to
    // raise nothing.
    EXPECT_EQ(ErrorOf([&] { record.PutNumber(c.field, c.value); }), "<no exception>");
    EXPECT_EQ(Raw(record).substr(offsets[c.field], c.bytes.size()), c.bytes);
    // The EXPECT_EQ sits inside the body, so both the value read and the absence of an exception
    // from GetNumber are checked.
    EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(record.GetNumber(c.field), c.reads); }), "<no exception>");
  }
}

// ---------------------------------------------------------------------------------------------- bit fields

TEST_F(CBFFileTest, BitFieldsReadAndWriteTheirBitsOfTheWordOnly) {
  // Bits 5 to 8 of the word at 0, all 16 bits of the word at 2, bits 1 to 4 and 13 to 16 of the word at 4.
  auto file = OpenData(Structure({{"Middle", "0", 2, 0, 5, 4}, {"Whole", "0", 2, 2, 1, 16},
                                  {"High", "0", 2, 4, 1, 4}, {"Low", "1", 2, 4, 13, 4}},
                                 6),
                       "");
  ZdFileRecord& record = *file->GetCurrentRecord();
  // 0xA5C3 in each of the first two words. Middle takes bits 5 to 8, with bit 1 the word's top
  // bit: the low nibble of 0xA5, so it reads 5 signed or unsigned. Whole takes all 16 bits,
  // unsigned 0xA5C3 and signed its two's complement.
  record.ReadFromBuffer(Bytes({0xA5, 0xC3, 0xA5, 0xC3, 0x00, 0x00}).data());
  EXPECT_EQ(record.GetShort(0), 5);
  EXPECT_EQ(record.GetUnsignedShort(0), 5);
  EXPECT_EQ(record.GetUnsignedShort(1), 0xA5C3);
  EXPECT_EQ(record.GetShort(1), static_cast<int16_t>(0xA5C3));

  struct Refused {
    const char* name;
    std::function<void()> call;
  } refused[] = {
      {"PutShort 16", [&] { record.PutShort(0, 16); }},
      {"PutShort -1", [&] { record.PutShort(0, -1); }},
      {"PutUnsignedShort 16", [&] { record.PutUnsignedShort(0, 16); }},
  };
  // A 4-bit field holds 0 to 15: 16 overflows it, and -1 is refused even through PutShort. None of
  // the three refusals may change any byte, as the next check asks.
  for (const Refused& r : refused) EXPECT_EQ(ErrorOf(r.call), "Number out of range") << r.name;
  EXPECT_EQ(Raw(record), Bytes({0xA5, 0xC3, 0xA5, 0xC3, 0x00, 0x00}));

  // The other 12 bits of the word stay as they were.
  record.PutShort(0, 10);
  // 10 is 1010 in bits 5 to 8, turning 0xA5C3 into 0xAAC3; only that nibble changes, and writing 0
  // then clears it to 0xA0C3.
  EXPECT_EQ(Raw(record).substr(0, 2), Bytes({0xAA, 0xC3}));
  record.PutUnsignedShort(0, 0);
  EXPECT_EQ(Raw(record).substr(0, 2), Bytes({0xA0, 0xC3}));
  record.PutUnsignedShort(1, 0xFFFF);
  EXPECT_EQ(Raw(record).substr(2, 2), Bytes({0xFF, 0xFF}));
  // All 16 bits hold every signed value GetShort reads from them, the negative ones in two's complement.
  const struct {
    int16_t value;
    std::string word;
  } signedValues[] = {{-32768, Bytes({0x80, 0x00})}, {-1, Bytes({0xFF, 0xFF})}, {32767, Bytes({0x7F, 0xFF})}};
  for (const auto& v : signedValues) {
    // Unlike the 4-bit field, the 16-bit one takes negative shorts.
    record.PutShort(1, v.value);
    EXPECT_EQ(Raw(record).substr(2, 2), v.word) << v.value;
    EXPECT_EQ(record.GetShort(1), v.value);
  }
  // The writes to the word at 2 left the first word as it was.
  EXPECT_EQ(Raw(record).substr(0, 2), Bytes({0xA0, 0xC3}));

  // Two fields of one word.
  record.PutShort(2, 9);
  // High holds bits 1 to 4 and Low bits 13 to 16 of the word at 4: 9 in the top nibble and 15 in
  // the bottom give 0x900F, and rewriting Low to 6 leaves High at 9.
  record.PutUnsignedShort(3, 15);
  EXPECT_EQ(Raw(record).substr(4, 2), Bytes({0x90, 0x0F}));
  record.PutShort(3, 6);
  EXPECT_EQ(record.GetShort(2), 9);
  EXPECT_EQ(record.GetShort(3), 6);
  EXPECT_EQ(Raw(record).substr(4, 2), Bytes({0x90, 0x06}));
}

// ------------------------------------------------------------------------------------------------- texts

TEST_F(CBFFileTest, TextsArePaddedWithZeroBytesAndAFullFieldHasNoTerminator) {
  // Name fills bytes 0 to 9 and Next bytes 10 and 11, so an overlong Name that spilled would
  // overwrite "zz".
  auto file = OpenData(Structure({{"Name", "A", 10, 0}, {"Next", "A", 2, 10}}, 12), "");
  ZdFileRecord& record = *file->GetCurrentRecord();
  record.PutAlpha(1, "zz");
  // Twelve letters into ten bytes: the text is cut to its field with no terminator stored, and
  // Next keeps its bytes.
  record.PutAlpha(0, "abcdefghijkl");
  EXPECT_EQ(Raw(record), "abcdefghijzz");
  char eleven[11];
  // Eleven bytes is the smallest buffer taken: ten for the field and one for the terminator
  // GetAlpha adds.
  record.GetAlpha(0, eleven, sizeof eleven, false);
  EXPECT_STREQ(eleven, "abcdefghij");

  // A shorter text is followed by zero bytes up to the field's length; its own spaces are stored,
  // and only a trimmed read drops them.
  record.PutAlpha(0, " pear ");
  EXPECT_EQ(Raw(record), std::string(" pear ") + std::string(4, '\0') + "zz");
  EXPECT_EQ(Alpha(record, 0), " pear ");
  EXPECT_EQ(Alpha(record, 0, true), "pear");
  // PutBlank zeroes the text field's bytes and leaves Next alone.
  record.PutBlank(0);
  EXPECT_EQ(Raw(record), std::string(10, '\0') + "zz");

  // The buffer must hold the field and a terminator.
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"nine bytes", [&] {
         char nine[9];
         record.GetAlpha(0, nine, sizeof nine, false);
       },
       "Buffer too small"},
      {"ten bytes", [&] {
         // Trimming does not lower the size check: ten bytes are refused even for a trimmed read.
         char ten[10];
         record.GetAlpha(0, ten, sizeof ten, true);
       },
       "Buffer too small"},
      {"null buffer", [&] { record.GetAlpha(0, nullptr, 11, false); }, "Invalid (null) parameter"},
      {"null text", [&] { record.PutAlpha(0, nullptr); }, "Invalid (null) parameter"},
      {"no such field", [&] { record.PutAlpha(2, "x"); }, "Field 2 is not defined"},
      {"a date", [&] { record.PutDate(0, "20240101"); }, "Storage of DATE not supported"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message) << c.name;
}

TEST_F(CBFFileTest, BlankValuesByTypeAndClear) {
  auto file = OpenData(Structure({{"N", "3", 4, 0, 0, 32, 10}, {"S", "0", 2, 4, 1, 8}, {"U", "U", 2, 4, 9, 8},
                                  {"W", "W", 4, 6}, {"I", "I", 4, 10}, {"A", "A", 2, 14}, {"L", "L", 1, 16}},
                                 17),
                       "");
  ZdFileRecord& record = *file->GetCurrentRecord();
  // Every byte starts at 0xFF, so a blank that left bytes unset would show.
  Fill(record, '\xFF');
  // Blanking fields 0 to 5 zeroes bytes 0 to 15; the L field has no blank value and keeps its
  // 0xFF.
  for (int16_t n = 0; n < 6; ++n) record.PutBlank(n);
  EXPECT_EQ(Raw(record), std::string(16, '\0') + "\xFF");
  EXPECT_EQ(ErrorOf([&] { record.PutBlank(6); }), "Invalid field type");
  // A zero stored by PutBlank does not read back as blank.
  EXPECT_FALSE(record.GetIsBlank(0));
  // Clear zeroes the whole record, the L byte included.
  record.Clear();
  EXPECT_EQ(Raw(record), std::string(17, '\0'));
}

// ------------------------------------------------------------------------------------------------ packing

TEST_F(CBFFileTest, PackFieldsPutsNumbersFirstThenBitFieldsFirstFitThenTexts) {
  // A default CBFFile is enough for packing; Fields owns the five fields and deletes them when the
  // test ends.
  CBFFile file;
  Fields fields;
  // Declared in an order the packing does not keep, Text first; its 80 bits are its ten bytes.
  fields.Add(NewField("Text", 'A', 10, 80))
      .Add(NewField("Number", 'N', 4, 32, 1))
      .Add(NewField("Twelve", 'S', 2, 12))
      .Add(NewField("Five", 'S', 2, 5))
      .Add(NewField("Three", 'S', 2, 3));
  // Worked: Number takes bytes 0 to 3; Twelve opens the word at 4 from bit 1; Five, which would
  // need bits 13 to 17, opens the word at 6; Three fits the rest of the word at 4 as bits 13 to
  // 15; Text comes last at 8, for 18 bytes.
  file.PackFields(fields.array);
  struct Expected {
    int offset;
    int startingBit;
  } expected[] = {{8, 0}, {0, 0}, {4, 1}, {6, 1}, {4, 13}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(fields.At(i)->GetName());
    EXPECT_EQ(fields.At(i)->GetByteOffset(), expected[i].offset);
    EXPECT_EQ(fields.At(i)->GetStartingBit(), expected[i].startingBit);
    // Packing changes places only: each field keeps its number, its position in the array.
    EXPECT_EQ(fields.At(i)->GetNumber(), i);
  }

  // A table created from the layout has records of 18 bytes, and its bit fields share their words.
  file.Create(Path("packed").c_str(), fields.array, 0, false);
  // Reopened by name, the table must give back the 18 bytes and five fields that Create wrote into
  // its structure.
  CBFFile packed(Path("packed.cbf").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
  EXPECT_EQ(packed.GetRecordLength(), 18);
  EXPECT_EQ(packed.GetNumberOfFields(), 5);
  ZdFileRecord& record = *packed.GetCurrentRecord();
  record.PutShort(2, 4095);
  record.PutShort(3, 31);
  record.PutShort(4, 7);
  record.PutNumber(1, 3);
  record.PutAlpha(0, "text");
  // Worked: 4095 in bits 1 to 12 with 7 in bits 13 to 15 makes 0xFFFE, 31 in bits 1 to 5 makes
  // 0xF800, 3 is stored whole in bytes 0 to 3, and the text is padded with zero bytes to ten.
  EXPECT_EQ(Raw(record), Bytes({0, 0, 0, 3, 0xFF, 0xFE, 0xF8, 0}) + "text" + std::string(6, '\0'));
}

TEST_F(CBFFileTest, PackFieldsGivesUnsetFieldsTheirSizeByType) {
  CBFFile file;
  Fields fields;
  // Lengths 9, 7 and 10 are sizes the packing does not keep; it gives each field its size by type.
  fields.Add(NewField("Long", 'I', 9))
      .Add(NewField("Unsigned", 'U', 7))
      .Add(NewField("Text", 'A', 3))
      .Add(NewField("Unsigned long", 'W', 10));
  file.PackFields(fields.array);
  // The 32-bit integers keep their types, so that each holds its whole range: 4 bytes each, first, in
  // field order.
  for (const int32_t i : {0, 3}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fields.At(i)->GetType(), i == 0 ? 'I' : 'W');
    EXPECT_EQ(fields.At(i)->GetByteOffset(), i == 0 ? 0 : 4);
    EXPECT_EQ(fields.At(i)->GetLength(), 4);
    EXPECT_EQ(fields.At(i)->GetNumberOfBits(), 32);
  }
  // An unsigned field stays unsigned: its values from 32768 are not negative numbers.
  EXPECT_EQ(fields.At(1)->GetType(), 'U');
  // The unsigned field gets a whole 16-bit word at 8, after the two 4-byte integers.
  EXPECT_EQ(fields.At(1)->GetByteOffset(), 8);
  EXPECT_EQ(fields.At(1)->GetStartingBit(), 1);
  EXPECT_EQ(fields.At(1)->GetNumberOfBits(), 16);
  EXPECT_EQ(fields.At(1)->GetLength(), 2);
  EXPECT_EQ(fields.At(2)->GetByteOffset(), 10);
  // The text follows at 10 and keeps its 3 bytes, counted as 24 bits.
  EXPECT_EQ(fields.At(2)->GetNumberOfBits(), 24);
}

TEST_F(CBFFileTest, PackFieldsRefusesWhatACompressedBinaryFileCannotHold) {
  // One packer serves every case; each case builds fresh Fields, deleted before the next.
  CBFFile file;
  struct Case {
    const char* name;
    std::function<void(Fields&)> build;
    std::string message;
  } cases[] = {
      {"no field", [](Fields&) {}, "Files must have at least one field"},
      {"a date", [](Fields& f) { f.Add(NewField("N", 'N', 4)).Add(NewField("Day", 'D', 8)); },
       "Field type 'D' of field \"Day\" is not supported by CBFFiles"},
      {"a plain field", [](Fields& f) { f.Add(NewField("N", 'N', 4)).Add(new ZdField("Plain", 1, 'A', 3, 0, 0)); },
       "Field 1 is not a CBFField."},
      {"a bit field wider than its word", [](Fields& f) { f.Add(NewField("Wide", 'S', 2, 17)); },
       "Bit field \"Wide\" of 17 bits does not fit a 16-bit word"},
      {"records beyond 32767 bytes", [](Fields& f) { f.Add(NewField("T", 'A', 30000)).Add(NewField("U", 'A', 3000)); },
       "Record length of 33000 bytes is outside 1 to 32767"},
  };
  for (const Case& c : cases) {
    Fields fields;
    c.build(fields);
    // Worked: 30000 + 3000 text bytes make the 33000 the record-length check refuses, and a lone
    // 17-bit field fails on its width.
    EXPECT_EQ(ErrorOf([&] { file.PackFields(fields.array); }), c.message) << c.name;
  }
}

// ------------------------------------------------------------------------------------------ structure file

TEST_F(CBFFileTest, TheStructureRoundTripsTypesBitsDivisorsAndUserBitFields) {
  // Text at bytes 0 to 5, a 5-bit field from bit 3 of the word at 6, and a number with divisor 100
  // at 8; extra adds a title and two user bit fields, whose sections are numbered from 0.
  auto file = OpenData(Structure({{"Text", "A", 6, 0}, {"Bits", "0", 2, 6, 3, 5}, {"Amount", "3", 4, 8, 0, 32, 100}},
                                 12, "FileTitle=Stock\r\nNumberOfUserBitFields=2\r\n") +
                           "[UserBitField0]\r\nStartingBit=1\r\nNumberOfBits=3\r\n\r\n"
                           "[UserBitField1]\r\nStartingBit=17\r\nNumberOfBits=16\r\n",
                       "");
  EXPECT_STREQ(file->GetTitle(), "Stock");
  ASSERT_EQ(file->GetUserBitFields().size(), 2u);
  // UserBitField1 starts at bit 17 and reads as offset 16: offsets count from 0 where the
  // structure counts from 1.
  EXPECT_EQ(file->GetUserBitFields()[1].GetOffset(), 16u);
  EXPECT_EQ(file->GetUserBitFields()[1].GetLength(), 16u);
  // Rewrites data.zds, which is then read back key by key.
  file->WriteStructure(nullptr);

  ZdIniFile written(Path("data.zds").c_str(), true, false, ZDIO_OPEN_READ);
  struct Key {
    const char* section;
    const char* key;
    const char* value;
  } keys[] = {
      {"[Field1]", "Type", "A"},          {"[Field2]", "Type", "0"},         {"[Field2]", "StartingBit", "3"},
      {"[Field2]", "NumberOfBits", "5"},  {"[Field3]", "Type", "3"},         {"[Field3]", "Divisor", "100"},
      {"[FileInfo]", "RecordLength", "12"}, {"[FileInfo]", "NumberOfFields", "3"},
      {"[FileInfo]", "NumberOfUserBitFields", "2"}, {"[UserBitField1]", "StartingBit", "17"},
      {"[UserBitField1]", "NumberOfBits", "16"},
  };
  // Types go back in their stored form, "0" and "3", not the 'S' and 'N' the loaded fields report;
  // "?" would mark a missing key.
  for (const Key& k : keys)
    EXPECT_STREQ(written.GetSection(k.section)->GetString(k.key, "?"), k.value) << k.section << " " << k.key;

  // Closed and reopened read-only, so the fields come from the rewritten structure.
  file->Close();
  file->Open(Path("data.cbf").c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
  EXPECT_EQ(file->FieldGetInfo(0)->GetType(), 'A');
  EXPECT_EQ(file->FieldGetInfo(1)->GetType(), 'S');
  EXPECT_EQ(file->FieldGetInfo(2)->GetType(), 'N');
  // The loaded field must be a CBFField before its bit position and divisor can be read.
  const auto* bits = dynamic_cast<const CBFField*>(file->FieldGetInfo(1));
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(bits->GetStartingBit(), 3);
  EXPECT_EQ(bits->GetNumberOfBits(), 5);
  EXPECT_EQ(dynamic_cast<const CBFField*>(file->FieldGetInfo(2))->GetDivisor(), 100);
  EXPECT_EQ(file->GetUserBitFields().size(), 2u);

  // A file without user bit fields writes none of their keys.
  auto plain = OpenData(Structure({{"Text", "A", 6, 0}}, 6), "");
  // OpenData has already replaced data.zds with this one-field structure.
  plain->WriteStructure(nullptr);
  EXPECT_EQ(ReadFile(Path("data.zds")).find("UserBitField"), std::string::npos);
}

TEST_F(CBFFileTest, StructuresThatWouldReachOutsideARecordAreRefused) {
  // The messages name the data file, so the expected texts are built from its full path.
  const std::string name = Path("data.cbf");
  struct Case {
    const char* name;
    std::string structure;
    std::string message;
  } cases[] = {
      {"user bits across a word", Structure({{"T", "A", 4, 0}}, 4, "NumberOfUserBitFields=1\r\n") +
                                      "[UserBitField0]\r\nStartingBit=15\r\nNumberOfBits=4\r\n",
       "Bit string of length 4 at offset 14 would cross a 16-bit boundary"},
      {"user bits from bit 0", Structure({{"T", "A", 4, 0}}, 4, "NumberOfUserBitFields=1\r\n") +
                                   "[UserBitField0]\r\nNumberOfBits=4\r\n",
       "[UserBitField0] must name a starting bit and a number of bits of 1 or more"},
      {"user bits past the record", Structure({{"T", "A", 4, 0}}, 4, "NumberOfUserBitFields=1\r\n") +
                                        "[UserBitField0]\r\nStartingBit=33\r\nNumberOfBits=4\r\n",
       "Bit string of length 4 at offset 32 lies outside a record of 4 bytes"},
      {"user bit count beyond the sections", Structure({{"T", "A", 4, 0}}, 4, "NumberOfUserBitFields=99999\r\n"),
       "Invalid value 99999 for \"NumberOfUserBitFields\" in the structure of " + name},
      {"record length 0", Structure({{"T", "A", 4, 0}}, 0), "Record length of 0 bytes is outside 1 to 32767"},
      {"record length -5", Structure({{"T", "A", 4, 0}}, -5), "Record length of -5 bytes is outside 1 to 32767"},
      {"record length beyond 16 bits", Structure({{"T", "A", 4, 0}}, 40000),
       "Record length of 40000 bytes is outside 1 to 32767"},
      {"a text past the record", Structure({{"T", "A", 4, 2}}, 5),
       "Field \"T\" (byte offset 2, 4 bytes) does not fit a record of 5 bytes"},
      {"a number in the last two bytes", Structure({{"N", "3", 4, 4, 0, 32, 10}}, 6),
       "Field \"N\" (byte offset 4, 4 bytes) does not fit a record of 6 bytes"},
      {"a bit field past the record", Structure({{"B", "0", 2, 5, 1, 4}}, 6),
       "Field \"B\" (byte offset 5, 2 bytes) does not fit a record of 6 bytes"},
      {"starting bit 0", Structure({{"B", "0", 2, 0, 0, 4}}, 2),
       "Bit field \"B\" of 4 bits from bit 0 does not lie inside bits 1 to 16 of its word"},
      {"17 bits", Structure({{"B", "0", 2, 0, 1, 17}}, 2),
       "Bit field \"B\" of 17 bits from bit 1 does not lie inside bits 1 to 16 of its word"},
      {"bits past the word", Structure({{"B", "U", 2, 0, 14, 4}}, 2),
       "Bit field \"B\" of 4 bits from bit 14 does not lie inside bits 1 to 16 of its word"},
      {"no bits", Structure({{"B", "0", 2, 0, 1, 0}}, 2),
       "Bit field \"B\" of 0 bits from bit 1 does not lie inside bits 1 to 16 of its word"},
      {"more fields counted than described",
       "[FileInfo]\r\nNumberOfFields=2\r\nRecordLength=4\r\n\r\n[Field1]\r\nFieldName=T\r\nType=A\r\nLength=4\r\n",
       "Invalid value 2 for \"NumberOfFields\" in the structure of " + name},
  };
  // Worked: StartingBit 15 becomes offset 14, and 4 bits from there reach offset 17, past the
  // word's last bit at 15; StartingBit 33 becomes offset 32, byte 4 of a 4-byte record.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("data.zds"), c.structure);
    // Twelve bytes beside each structure are no whole number of records of 5 or 6 bytes, yet the
    // expected refusals are the structure's own messages.
    WriteFile(name, std::string(12, 'x'));
    CBFFile file;
    EXPECT_EQ(ErrorOf([&] { file.Open(name.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr); }), c.message);
  }
}

TEST_F(CBFFileTest, StreamingIsRefusedAsANotification) {
  auto file = OpenData(Structure({{"T", "A", 4, 0}}, 4), "");
  // The blob's contents play no part: both calls are expected to raise.
  ZdBlob stream;
  // Only a ZdNotImplementedError is captured; any other exception passes through RaisedBy and
  // fails the test.
  const ZdRaised read = RaisedBy<ZdNotImplementedError>([&] { file->Read(stream); });
  const ZdRaised write = RaisedBy<ZdNotImplementedError>([&] { file->Write(stream); });
  EXPECT_EQ(read.message, "CBFFile is not streamable");
  EXPECT_EQ(read.level, ZdNotificationLevel);
  // The class name part carries the method that refused: "Read()" here and "Write()" for the
  // write.
  EXPECT_EQ(read.className, "Read()");
  EXPECT_EQ(write.message, "CBFFile is not streamable");
  EXPECT_EQ(write.className, "Write()");
  // The file type's stream form passes the refusal on.
  EXPECT_EQ(RaisedBy<ZdNotImplementedError>([&] { delete CBFFileType::Instance().NewFile(stream); }).message,
            "CBFFile is not streamable");
}

// ------------------------------------------------------------------------------------------------ records

TEST_F(CBFFileTest, TheRecordCountIsTheWholeRecordsAfterTheHeader) {
  // 960 bytes of 96-byte records with no header make exactly 10 records.
  auto file = OpenData(Structure({{"T", "A", 96, 0}}, 96), std::string(960, 'r'));
  EXPECT_EQ(file->GetNumRecords(), 10);
  file->GotoRecord(10, nullptr);
  EXPECT_EQ(file->GetCurrentRecordNumber(), 10);
  // Record 11 is read at offset 960, just past the end, and fails as a read; record 0 is refused
  // by the range check, which names 1 to 10.
  EXPECT_EQ(ErrorOf([&] { file->GotoRecord(11, nullptr); }),
            "Unable to perform a required read at offset 960 of \"" + Path("data.cbf") + "\"");
  EXPECT_EQ(ErrorOf([&] { file->GotoRecord(0, nullptr); }),
            "Record 0 is outside 1 to 10 of \"" + Path("data.cbf") + "\"");

  // With a header of 8 bytes, records start after it.
  file = OpenData(Structure({{"T", "A", 4, 0}}, 4), "HEADER!!aaaabbbb", ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, 8);
  EXPECT_EQ(file->GetNumRecords(), 2);
  EXPECT_EQ(Alpha(*file->GetCurrentRecord(), 0), "aaaa");
  file->GotoRecord(2, nullptr);
  EXPECT_EQ(Alpha(*file->GetCurrentRecord(), 0), "bbbb");
  // A file of only its header holds no records.
  file = OpenData(Structure({{"T", "A", 4, 0}}, 4), "HEADER!!", ZDIO_OPEN_READ, 8);
  EXPECT_EQ(file->GetNumRecords(), 0);
  // Bytes short of a whole record, or of the header, are refused (ZdDamagedFileTest).
  EXPECT_EQ(ErrorOf([&] { OpenData(Structure({{"T", "A", 4, 0}}, 4), "HEAD", ZDIO_OPEN_READ, 8); }),
            "The header of \"" + Path("data.cbf") + "\" is cut short: 4 of its 8 bytes are there");
}

TEST_F(CBFFileTest, InsertModifyAndDeleteMoveWholeRecords) {
  // Three 4-byte records a, b and c; own is the file's current record.
  auto file = OpenData(Structure({{"T", "A", 4, 0}}, 4), "aaaabbbbcccc");
  ZdFileRecord& own = *file->GetCurrentRecord();
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  Fill(*record, 'n');
  // Inserting at 1 shifts every record up by one and makes the new record current, so own now
  // holds its bytes.
  EXPECT_EQ(file->DataInsert(1, record.get()), 1);
  file->Flush();
  EXPECT_EQ(Data(), "nnnnaaaabbbbcccc");
  EXPECT_EQ(file->GetNumRecords(), 4);
  EXPECT_EQ(file->GetCurrentRecordNumber(), 1);
  EXPECT_EQ(Raw(own), "nnnn");

  // With 4 records, 5 is one past the end, the largest number DataInsert takes, and appends.
  EXPECT_EQ(file->DataInsert(5, record.get()), 5);
  Fill(*record, 'm');
  // After the insert at 1, record 3 is bbbb, which the modify turns into mmmm.
  EXPECT_EQ(file->DataModify(3, record.get()), 3);
  file->Flush();
  EXPECT_EQ(Data(), "nnnnaaaammmmccccnnnn");

  std::unique_ptr<ZdFileRecord> removed(file->GetNewRecord());
  // Deleting 2 removes aaaa and copies it into removed; deleting 4 then removes the trailing nnnn
  // with no record to receive it.
  file->DataDelete(2, removed.get());
  EXPECT_EQ(Raw(*removed), "aaaa");
  file->DataDelete(4, nullptr);
  EXPECT_EQ(file->GetNumRecords(), 3);
  file->Flush();
  EXPECT_EQ(Data(), "nnnnmmmmcccc");

  // Record numbers outside the file are refused before anything moves.
  const std::string name = Path("data.cbf");
  struct Case {
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {[&] { file->DataInsert(0, record.get()); }, "Record 0 cannot be inserted in \"" + name + "\", which has 3 records"},
      {[&] { file->DataInsert(5, record.get()); }, "Record 5 cannot be inserted in \"" + name + "\", which has 3 records"},
      {[&] { file->DataModify(4, record.get()); }, "Record 4 cannot be modified in \"" + name + "\", which has 3 records"},
      {[&] { file->DataModify(0, record.get()); }, "Record 0 cannot be modified in \"" + name + "\", which has 3 records"},
      {[&] { file->DataDelete(0, removed.get()); }, "Record 0 cannot be deleted in \"" + name + "\", which has 3 records"},
      {[&] { file->DataDelete(4, nullptr); }, "Record 4 cannot be deleted in \"" + name + "\", which has 3 records"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message);
  // Nothing moved: bytes and count are as before the refused calls.
  file->Flush();
  EXPECT_EQ(Data(), "nnnnmmmmcccc");
  EXPECT_EQ(file->GetNumRecords(), 3);

  // A record of another file is refused.
  auto other = std::make_unique<CBFFile>();
  WriteFile(Path("other.zds"), Structure({{"T", "A", 6, 0}}, 6));
  WriteFile(Path("other.cbf"), "");
  other->Open(Path("other.cbf").c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
  EXPECT_EQ(ErrorOf([&] { file->DataAppend(other->GetCurrentRecord()); }),
            "The record is not a record of the CBF file \"" + name + "\"");
}

TEST_F(CBFFileTest, TransactionsAppendAndSaveAndReopeningFindsTheRecords) {
  // Id is a number with no divisor at 0, Name six text bytes at 4.
  auto file = OpenData(Structure({{"Id", "3", 4, 0, 0, 32, 0}, {"Name", "A", 6, 4}}, 10), "");
  ZdFileRecord& record = *file->GetCurrentRecord();
  ZdTransaction* transaction = file->BeginTransaction(true);
  for (int i = 1; i <= 3; ++i) {
    record.PutNumber(0, i);
    record.PutAlpha(1, ("name" + std::to_string(i)).c_str());
    // With a null record AppendRecord takes the current one, filled above, and answers its new
    // number: 1, 2, 3.
    EXPECT_EQ(file->AppendRecord(transaction, nullptr, true), i);
  }
  // GotoRecord loads record 2 into the current record, so only Name changes before SaveRecord
  // writes it back as record 2.
  file->GotoRecord(2, nullptr);
  record.PutAlpha(1, "second");
  EXPECT_EQ(file->SaveRecord(transaction, nullptr), 2);
  file->EndTransaction(transaction);
  EXPECT_EQ(file->GetRecordsInSelection(), 3);
  file->Close();

  // Reopened from disk, so the three records must be in the file once Close has returned.
  CBFFile reopened(Path("data.cbf").c_str());
  ASSERT_EQ(reopened.GetNumRecords(), 3);
  const char* names[] = {"name1", "second", "name3"};
  int n = 0;
  // Walks the records in order until NextRecord answers 0; each Id must equal its record number.
  for (int32_t r = reopened.GotoFirstRecord(nullptr); r != 0; r = reopened.NextRecord(nullptr)) {
    EXPECT_EQ(reopened.GetCurrentRecord()->GetNumber(0), r);
    EXPECT_EQ(Alpha(*reopened.GetCurrentRecord(), 1), names[n++]);
  }
  EXPECT_EQ(n, 3);
}

TEST_F(CBFFileTest, EmptyCutsTheFileBackToItsHeaderAndKeepsItsLocks) {
  auto file = OpenData(Structure({{"T", "A", 4, 0}}, 4), "aaaabbbb");
  // Opened first: an open waits for a writer inside a transaction, as the emptying under the lock is.
  CBFFile other(Path("data.cbf").c_str());
  // The write lock is taken before Empty and must still stand after it, as other's read lock
  // attempt shows.
  file->Lock(ZdIOLock::WRITE);
  file->Empty();
  // Empty resets the count, the current record number and the system set, and with no header cuts
  // the data to nothing.
  EXPECT_EQ(file->GetNumRecords(), 0);
  EXPECT_EQ(file->GetCurrentRecordNumber(), 0);
  EXPECT_EQ(file->GetSystemSet().GetNumRecords(), 0);
  EXPECT_EQ(Data(), "");
  // other's read lock fails while the write lock stands and succeeds once it is released.
  EXPECT_FALSE(other.TryLock(ZdIOLock::READ));
  EXPECT_TRUE(file->Unlock(ZdIOLock::WRITE));
  EXPECT_TRUE(other.TryLock(ZdIOLock::READ));
  EXPECT_TRUE(other.Unlock(ZdIOLock::READ));

  // With a 4-byte header, Empty keeps those bytes, and an append then makes record 1 right after
  // them.
  file = OpenData(Structure({{"T", "A", 4, 0}}, 4), "HEADaaaabbbb", ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, 4);
  file->Empty();
  EXPECT_EQ(Data(), "HEAD");
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  Fill(*record, 'z');
  EXPECT_EQ(file->DataAppend(record.get()), 1);
  file->Flush();
  EXPECT_EQ(Data(), "HEADzzzz");
}

TEST_F(CBFFileTest, LocksCoverTheWholeFileAndBothCountsMustAgree) {
  auto file = OpenData(Structure({{"T", "A", 4, 0}}, 4), "aaaa");
  // A second handle on the same file, able to write, for testing exclusion between the two.
  CBFFile other(Path("data.cbf").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
  // file holds a read lock when the shared checks run.
  file->Lock(ZdIOLock::READ);
  lockchecks::ExpectReadAndWriteLocksExcludeEachOther(*file, other);

  // Nested locks need as many unlocks.
  file->Lock(ZdIOLock::WRITE);
  // Two nested write locks: the first Unlock answers false with one still held, the second true.
  file->Lock(ZdIOLock::WRITE);
  EXPECT_FALSE(file->Unlock(ZdIOLock::WRITE));
  EXPECT_TRUE(file->Unlock(ZdIOLock::WRITE));

  // A lock the file counted but the stream never took.
  file->ZdFile::Lock(ZdIOLock::WRITE);
  file->ZdFile::Lock(ZdIOLock::WRITE);
  // ZdFile::Lock counts locks without the stream taking them, so the two counts differ and Unlock
  // raises.
  EXPECT_EQ(ErrorOf([&] { file->Unlock(ZdIOLock::WRITE); }), "ZdIO and ZdFile lock counts do not match");
}

// ---------------------------------------------------------------------------------------------- file level

TEST_F(CBFFileTest, CreateMakesAnEmptyTableAndRefusesExistingFilesAndBadLayouts) {
  CBFFile file;
  Fields fields;
  // Amount and Flags are given no bits; packing gives Amount 4 bytes and Flags a 16-bit word, and
  // Name takes 8 bytes, for 14.
  fields.Add(NewField("Amount", 'N', 4, 0, 100)).Add(NewField("Flags", 'S', 2)).Add(NewField("Name", 'A', 8));
  file.PackFields(fields.array);
  // The stem is given without extension; Create writes new.zds and an empty new.cbf.
  file.Create(Path("new").c_str(), fields.array, 0, false);
  EXPECT_EQ(ReadFile(Path("new.cbf")), "");
  ZdIniFile structure(Path("new.zds").c_str(), true, false, ZDIO_OPEN_READ);
  EXPECT_STREQ(structure.GetSection("[FileInfo]")->GetString("RecordLength", ""), "14");
  EXPECT_STREQ(structure.GetSection("[FileInfo]")->GetString("NumberOfFields", ""), "3");
  EXPECT_STREQ(structure.GetSection("[Field1]")->GetString("Divisor", ""), "100");

  // The descriptor's new file opens, writes and reads the table.
  std::unique_ptr<ZdFile> made(CBFFileType::Instance().NewFile());
  // The type's new file opens by name and reads new.zds beside it.
  made->Open(Path("new.cbf").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);
  ZdFileRecord& record = *made->GetCurrentRecord();
  // 12.34 x 100 rounds to 1234, read back within EXPECT_DOUBLE_EQ; 300 fits the 16-bit word.
  record.PutNumber(0, 12.34);
  record.PutShort(1, 300);
  record.PutAlpha(2, "apple");
  made->DataAppend(&record);
  made->Close();
  made->Open(Path("new.cbf").c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
  ASSERT_EQ(made->GetNumRecords(), 1);
  EXPECT_DOUBLE_EQ(made->GetCurrentRecord()->GetNumber(0), 12.34);
  EXPECT_EQ(made->GetCurrentRecord()->GetShort(1), 300);
  EXPECT_EQ(Alpha(*made->GetCurrentRecord(), 2), "apple");
  // One record of 14 bytes, with no header.
  EXPECT_EQ(ReadFile(Path("new.cbf")).size(), 14u);

  struct Case {
    const char* name;
    const char* table;
    std::string message;
  } cases[] = {
      {"structure exists", "new", "Header file \"" + Path("new.zds") + "\" already exists"},
      {"data file exists", "lonely", "Data file \"" + Path("lonely.cbf") + "\" already exists"},
  };
  // lonely.cbf exists without a structure, so the second case fails on the data file.
  WriteFile(Path("lonely.cbf"), "");
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf([&] { file.Create(Path(c.table).c_str(), fields.array, 0, false); }), c.message) << c.name;
  // The refused create leaves no structure file behind.
  EXPECT_FALSE(std::filesystem::exists(Path("lonely.zds")));

  // A layout whose bit field has no place in its word would make a table that cannot open.
  Fields unpacked;
  // Added without packing, so its starting bit is still 0, which the structure checks refuse.
  unpacked.Add(NewField("Flags", 'S', 2, 4));
  EXPECT_EQ(ErrorOf([&] { file.Create(Path("unpacked").c_str(), unpacked.array, 0, false); }),
            "Bit field \"Flags\" of 4 bits from bit 0 does not lie inside bits 1 to 16 of its word");
  EXPECT_FALSE(std::filesystem::exists(Path("unpacked.zds")));
  EXPECT_FALSE(std::filesystem::exists(Path("unpacked.cbf")));
}

TEST_F(CBFFileTest, ACopyOfATextTableKeepsTheTypesOfItsIntegerFields) {
  // A fixed-width text table of texts and 32-bit and 16-bit integers.
  struct Row {
    const char* name;
    int32_t count;
    uint16_t tiny;
    uint32_t big;
  };
  // Writes a fixed-width text table whose integers are kept as text of 11, 5 and 11 characters, 33
  // bytes a record, then appends one record per row.
  const auto writeSource = [&](const std::string& table, const std::vector<Row>& rows) {
    WriteFile(Path(table + ".zds"),
              "[FileInfo]\r\nNumberOfFields=4\r\nRecordLength=33\r\n\r\n"
              "[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=6\r\nByteOffset=0\r\n\r\n"
              "[Field2]\r\nFieldName=Count\r\nType=I\r\nLength=11\r\nByteOffset=6\r\n\r\n"
              "[Field3]\r\nFieldName=Tiny\r\nType=U\r\nLength=5\r\nByteOffset=17\r\n\r\n"
              "[Field4]\r\nFieldName=Big\r\nType=W\r\nLength=11\r\nByteOffset=22\r\n");
    WriteFile(Path(table + ".txd"), "");
    TXDFile source(Path(table + ".txd").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    ZdFileRecord& record = *source.GetCurrentRecord();
    for (const Row& row : rows) {
      record.PutAlpha(0, row.name);
      record.PutLong(1, row.count);
      record.PutUnsignedShort(2, row.tiny);
      record.PutUnsignedLong(3, row.big);
      source.DataAppend(&record);
    }
  };
  // The rows take each integer near or to its ends: Count from -2147483647 to 2147483647, Tiny 0
  // and 65535, Big up to 2147483647.
  const std::vector<Row> rows = {
      {"apple", -12345, 65535, 2147483647u}, {"pear", 2147483647, 0, 0}, {"fig", -2147483647, 1, 4096}};
  writeSource("source", rows);
  TXDFile source(Path("source.txd").c_str());
  CBFFile copy;
  // The copy's record length drops from 33 to 16 as its layout is packed.
  copy.CreateFrom(Path("copy.cbf").c_str(), source, nullptr);
  // The integers keep their types, laid out by the field packing: the 32-bit ones first in field order,
  // then the 16-bit one, the text last.
  const struct {
    char type;
    uint16_t offset;
  } layout[] = {{'A', 10}, {'I', 0}, {'U', 8}, {'W', 4}};
  // Worked: Count at 0 and Big at 4, four bytes each, then Tiny's word at 8 and Name's six bytes
  // at 10, 16 in all.
  for (int16_t k = 0; k < 4; ++k) {
    EXPECT_EQ(copy.FieldGetInfo(k)->GetType(), layout[k].type) << k;
    EXPECT_EQ(copy.FieldGetInfo(k)->GetByteOffset(), layout[k].offset) << k;
  }
  EXPECT_EQ(copy.GetRecordLength(), 16);
  ASSERT_EQ(copy.GetNumRecords(), static_cast<int32_t>(rows.size()));
  for (int32_t n = 1; n <= copy.GetNumRecords(); ++n) {
    SCOPED_TRACE(n);
    const Row& row = rows[static_cast<size_t>(n - 1)];
    copy.GotoRecord(n, nullptr);
    const ZdFileRecord& record = *copy.GetCurrentRecord();
    EXPECT_EQ(Alpha(record, 0, true), row.name);
    EXPECT_EQ(record.GetLong(1), row.count);
    EXPECT_EQ(record.GetUnsignedShort(2), row.tiny);
    EXPECT_EQ(record.GetUnsignedLong(3), row.big);
  }
}

TEST_F(CBFFileTest, RenameCopyAndDeleteMoveTheTable) {
  auto file = OpenData(Structure({{"T", "A", 4, 0}}, 4), "aaaabbbb");
  file->Close();
  CBFFile files;
  // Rename takes the new stem first and the old second, and moves both the data and the structure
  // file.
  files.Rename(Path("moved").c_str(), Path("data").c_str(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(Path("data.cbf")));
  EXPECT_EQ(ReadFile(Path("moved.cbf")), "aaaabbbb");
  EXPECT_TRUE(std::filesystem::exists(Path("moved.zds")));

  // A copy from another record file of the same layout.
  CBFFile source(Path("moved.cbf").c_str());
  CBFFile copy;
  // With the same layout, the copy holds the same bytes once closed.
  copy.CreateFrom(Path("copy.cbf").c_str(), source, nullptr);
  EXPECT_EQ(copy.GetNumRecords(), 2);
  copy.Close();
  EXPECT_EQ(ReadFile(Path("copy.cbf")), "aaaabbbb");

  // DeleteFile removes both files of the stem.
  files.DeleteFile(Path("moved").c_str(), 0, true, true);
  EXPECT_FALSE(std::filesystem::exists(Path("moved.cbf")));
  EXPECT_FALSE(std::filesystem::exists(Path("moved.zds")));
}

}  // namespace
