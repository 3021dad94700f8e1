// PAD records: the image layout (fields at their offsets, present bits after the field data), every typed
// slot with its stored bytes, blank handling, text cut to its field, and blobs inline or in the blob file.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "PADFile.h"
#include "PADRecord.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdBlobFile.h"
#include "ZdDate.h"
#include "ZdException.h"
#include "ZdRaised.h"

namespace {

// Fields of the given types and lengths, laid out as PAD files lay them out.
std::unique_ptr<ZdPointerArray> PadFields(std::initializer_list<ZdTestFieldSpec> specs) {
  auto fields = MakeTestFields(specs);
  // The layout object is used only for PackFields, which gives each field its byte offset; the
  // object itself is discarded, and only the packed fields are returned.
  PADFileClustered layout;
  layout.PackFields(*fields);
  return fields;
}

// Copies exactly GetRecordLength bytes from the image, so zero bytes inside it are kept and a
// comparison checks every byte.
std::string Image(const PADRecord& record) {
  return std::string(reinterpret_cast<const char*>(record.GetImage()), record.GetRecordLength());
}

TEST(PADRecordTest, TheImageHoldsTheFieldsThenOneBitPerFieldThenSpareZeros) {
  struct Case {
    std::vector<ZdTestFieldSpec> specs;
    uint32_t dataLength, recordLength;
  };
  std::vector<ZdTestFieldSpec> eight, ten;
  for (int i = 0; i < 8; ++i) eight.push_back({"L", 'L', 1});
  for (int i = 0; i < 10; ++i) ten.push_back({"T", 'A', 4});
  // First case: 10 + 4 + 8 + 1 = 23 data bytes, so the one-byte I, N and L fields given length 0
  // still end up at 4, 8 and 1 bytes. One more byte holds the four present bits, giving 24. Third
  // case: ten 4-byte fields give 40 data bytes, and the image adds 3 more.
  const Case cases[] = {
      {{{"A", 'A', 10}, {"I", 'I', 0}, {"N", 'N', 0}, {"L", 'L', 0}}, 23, 24},
      {eight, 8, 11},  // two bytes of present bits and one spare zero byte
      {ten, 40, 43},
  };
  for (const Case& c : cases) {
    // The fields are built one by one so that lengths of 0 reach PackFields as given. Each field's
    // number is the count of fields already added: 0, 1, 2 and so on.
    auto fields = MakeTestFields(std::initializer_list<ZdTestFieldSpec>());
    for (const ZdTestFieldSpec& spec : c.specs) {
      ZdField* field = new ZdField(spec.name, static_cast<int16_t>(fields->GetNumElements()), spec.type, spec.length, 0, -1);
      fields->AddElement(&field, -1);
    }
    PADFileClustered layout;
    layout.PackFields(*fields);
    // CalculateRecordLength counts only the field bytes; CalculateImageLength adds the present-bit
    // bytes after them.
    EXPECT_EQ(ZdFileRecord::CalculateRecordLength(*fields, 0), c.dataLength);
    EXPECT_EQ(PADRecord::CalculateImageLength(*fields), c.recordLength);
  }

  auto fields = PadFields({{"NAME", 'A', 10}, {"ID", 'I', 4}, {"AMOUNT", 'N', 8}, {"OK", 'L', 1}});
  PADRecord record(*fields, nullptr, 24);
  // NAME fills bytes 0 to 9, so ID starts at 10 and AMOUNT at 14. OK sits at 22, and byte 23 holds
  // the present bits.
  EXPECT_EQ(TestField(*fields, 1).GetByteOffset(), 10);
  EXPECT_EQ(TestField(*fields, 3).GetByteOffset(), 22);
  record.PutAlpha(0, "abc");
  record.PutLong(1, -2);
  record.PutNumber(2, 1.5);
  record.PutBoolean(3, true);
  std::string expected(24, '\0');
  expected.replace(0, 3, "abc");
  // -2 is stored as four little-endian two's-complement bytes.
  expected.replace(10, 4, "\xFE\xFF\xFF\xFF");
  // 1.5 is the IEEE double 0x3FF8000000000000, stored with its low byte first.
  expected.replace(14, 8, std::string("\x00\x00\x00\x00\x00\x00\xF8\x3F", 8));
  expected[22] = 1;
  expected[23] = static_cast<char>(0xF0);  // fields 0 to 3 present: 0x80, 0x40, 0x20, 0x10
  EXPECT_EQ(Image(record), expected);
  // Blanking a field zeroes its bytes and clears its bit: 0xF0 without field 1's 0x40 leaves 0xB0.
  record.PutBlank(1);
  expected.replace(10, 4, std::string(4, '\0'));
  expected[23] = static_cast<char>(0xB0);
  EXPECT_EQ(Image(record), expected);
}

TEST(PADRecordTest, EveryTypedSlotReadsBackWhatItStored) {
  auto fields = PadFields({{"A", 'A', 6},  {"Y", 'Y', 3}, {"L", 'L', 1}, {"S", 'S', 2}, {"U", 'U', 2},
                           {"I", 'I', 4},  {"W", 'W', 4}, {"N", 'N', 8}, {"D", 'D', 8}, {"T", 'T', 9},
                           {"@", '@', 17}});
  // Without a blob file (nullptr), only blob fields would be affected; this record has none.
  PADRecord record(*fields, nullptr, PADRecord::CalculateImageLength(*fields));
  EXPECT_TRUE(record.GetAllFieldsBlank());
  // Leading and trailing spaces are stored as given; only a read with trimming removes them.
  record.PutAlpha(0, "  hi ");
  record.PutBinary(1, "\x01\x00\x02");
  record.PutBoolean(2, true);
  record.PutShort(3, -300);
  record.PutUnsignedShort(4, 65000);
  record.PutLong(5, INT32_MIN);
  record.PutUnsignedLong(6, 4000000000u);
  record.PutNumber(7, -0.25);
  record.PutDate(8, "20240315");
  ZdTime time;
  time.SetDigits("134502000");
  record.PutTime(9, time);
  ZdTimestamp stamp;
  stamp.CopyFromString("20240315134502000");
  record.PutTimestamp(10, stamp);
  // Every put sets its field's present bit, whatever value it stores.
  for (int16_t n = 0; n < 11; ++n) EXPECT_FALSE(record.GetIsBlank(n)) << n;

  char text[16];
  record.GetAlpha(0, text, sizeof text, false);
  EXPECT_STREQ(text, "  hi ");
  // With the last argument true, spaces are trimmed from both ends: "  hi " reads as "hi".
  record.GetAlpha(0, text, sizeof text, true);
  EXPECT_STREQ(text, "hi");
  char bytes[3];
  // GetBinary copies the field's three bytes with no terminator, so the zero in the middle
  // survives.
  record.GetBinary(1, bytes);
  EXPECT_EQ(std::string(bytes, 3), std::string("\x01\x00\x02", 3));
  EXPECT_TRUE(record.GetBoolean(2));
  EXPECT_EQ(record.GetShort(3), -300);
  EXPECT_EQ(record.GetUnsignedShort(4), 65000);
  EXPECT_EQ(record.GetLong(5), INT32_MIN);
  EXPECT_EQ(record.GetUnsignedLong(6), 4000000000u);
  EXPECT_EQ(record.GetNumber(7), -0.25);
  ZdDate date;
  record.GetDate(8, date);
  EXPECT_STREQ(date.GetString(), "20240315");
  ZdTime readTime;
  record.GetTime(9, readTime);
  EXPECT_STREQ(readTime.GetString(), "134502000");
  ZdTimestamp readStamp;
  record.GetTimestamp(10, readStamp);
  char digits[18];
  readStamp.CopyToString(digits);
  EXPECT_STREQ(digits, "20240315134502000");

  // A copy is its own image; Clear makes every field blank and every byte zero.
  std::unique_ptr<ZdFileRecord> copy(record.Clone());
  record.Clear();
  EXPECT_TRUE(record.GetAllFieldsBlank());
  EXPECT_EQ(Image(record), std::string(record.GetRecordLength(), '\0'));
  // The clone keeps its own image, so clearing the original does not reach it.
  EXPECT_EQ(copy->GetLong(5), INT32_MIN);
  // A field that never held a date or time reads as zeros.
  record.GetDate(8, date);
  EXPECT_STREQ(date.GetString(), "00000000");
}

TEST(PADRecordTest, DatesAreNotBlankOncePutAndTextIsCutToItsField) {
  auto fields = PadFields({{"D", 'D', 8}, {"A", 'A', 4}});
  PADRecord record(*fields, nullptr, PADRecord::CalculateImageLength(*fields));
  record.PutDate(0, "19991231");
  EXPECT_FALSE(record.GetIsBlank(0));
  // Blanking a date zeroes all 8 of its bytes, not just its present bit.
  record.PutBlank(0);
  EXPECT_TRUE(record.GetIsBlank(0));
  EXPECT_EQ(Image(record).substr(0, 8), std::string(8, '\0'));
  // PutDate accepts only exactly 8 digits; ErrorOf returns the message that was raised.
  EXPECT_EQ(ErrorOf([&] { record.PutDate(0, "1999"); }), "\"1999\" is not 8 digits");

  // "abcdefgh" is cut to the field's 4 bytes. The field is then full, so no NUL is stored.
  record.PutAlpha(1, "abcdefgh");
  EXPECT_EQ(Image(record).substr(8, 4), "abcd");  // no terminator
  char text[5];
  record.GetAlpha(1, text, sizeof text, false);
  EXPECT_STREQ(text, "abcd");
  // A 3-byte buffer holds two characters and the terminator, so "abcd" reads as "ab".
  record.GetAlpha(1, text, 3, false);
  EXPECT_STREQ(text, "ab");
  // A zero-byte buffer cannot even hold the terminator, so the read raises an error instead of
  // writing.
  EXPECT_EQ(ErrorOf([&] { record.GetAlpha(1, text, 0, false); }),
            "Buffer of 0 bytes is too small for a value of field 1 (type 'A')");
}

TEST(PADRecordTest, BlobsStayInlineBelowTheFieldAnd256BytesAndGoToTheBlobFileOtherwise) {
  testsupport::TempDir dir;
  ZdBlobFile blobs(dir.file("blobs.zdf").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE);
  auto fields = PadFields({{"SMALL", 'B', 5}, {"LARGE", 'B', 300}});
  PADRecord record(*fields, &blobs, PADRecord::CalculateImageLength(*fields));
  struct Case {
    int16_t field;
    size_t size;
    bool inline_;
  };
  // A blob stays inline only when it is shorter than its field and shorter than 256 bytes. Field 0
  // (5 bytes) keeps 1 and 4 bytes inline but not 5. Field 1 (300 bytes) keeps 255 inline but not
  // 256.
  for (const Case& c : {Case{0, 1, true}, Case{0, 4, true}, Case{0, 5, false}, Case{1, 255, true}, Case{1, 256, false}}) {
    std::string bytes(c.size, '\0');
    // Cycling letters make each byte's position visible in the read-back comparison.
    for (size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    record.PutBLOB(c.field, std::make_unique<ZdBlob>(bytes.data(), static_cast<int32_t>(c.size)));
    // SMALL occupies bytes 0 to 4, so LARGE starts at byte 5.
    const size_t offset = c.field == 0 ? 0 : 5;
    const std::string image = Image(record);
    if (c.inline_) {
      // An inline blob starts with one length byte, followed by its bytes. An inline blob has no
      // blob id, so GetBLOBIndex returns 0.
      EXPECT_EQ(static_cast<unsigned char>(image[offset]), c.size) << c.size;
      EXPECT_EQ(image.substr(offset + 1, c.size), bytes) << c.size;
      EXPECT_EQ(record.GetBLOBIndex(c.field), 0) << c.size;
    } else {
      // The blob waits in the record, the field present without an id, until its file stores the record.
      EXPECT_EQ(image.substr(offset, 5), std::string(5, '\0')) << c.size;
      EXPECT_EQ(record.GetBLOBIndex(c.field), 0) << c.size;
      EXPECT_FALSE(record.GetIsBlank(c.field)) << c.size;
      std::vector<int32_t> given;
      // GiveBlobsTo stores the waiting blob in the blob file and reports the id it got. The image
      // then holds that id little-endian, one byte past the field's start.
      record.GiveBlobsTo(blobs, given);
      const int32_t id = record.GetBLOBIndex(c.field);
      EXPECT_GT(id, 0) << c.size;
      EXPECT_EQ(given, std::vector<int32_t>{id}) << c.size;
      EXPECT_EQ(ZdLoadLE32(reinterpret_cast<const unsigned char*>(Image(record).data()) + offset + 1),
                static_cast<uint32_t>(id));
    }
    ZdBlob back;
    // GetBLOB reads the bytes back the same way whether they are inline or in the blob file.
    record.GetBLOB(c.field, back);
    EXPECT_EQ(std::string(back.GetBuffer(), back.GetBufferSize()), bytes) << c.size;
  }
  // Putting an empty blob makes the field blank. Reading a blank blob field then empties a buffer
  // that held "x".
  record.PutBLOB(0, std::make_unique<ZdBlob>());
  EXPECT_TRUE(record.GetIsBlank(0));
  ZdBlob empty("x", 1);
  record.GetBLOB(0, empty);
  EXPECT_EQ(empty.GetBufferSize(), 0u);

  // Without a blob file only the inline sizes can be stored.
  PADRecord alone(*fields, nullptr, PADRecord::CalculateImageLength(*fields));
  // Five bytes do not fit inline in a 5-byte field, and with no blob file to hold them the put
  // raises an error.
  EXPECT_EQ(ErrorOf([&] { alone.PutBLOB(0, std::make_unique<ZdBlob>("12345", 5)); }), "Storage of BLOB not supported");
}

TEST(PADRecordTest, StructuresThatDoNotFitTheirTypesAreRefused) {
  auto fields = MakeTestFields({{"N", 'N', 4}});
  // The constructor checks each field's length against its type; an 'N' field needs 8 bytes.
  EXPECT_EQ(ErrorOf([&] { PADRecord(*fields, nullptr, 6); }), "Field \"N\" of type 'N' is 4 bytes long; it needs 8");
  auto fine = MakeTestFields({{"A", 'A', 4}});
  // One 4-byte field fills a 4-byte record, leaving no byte for its present bit.
  EXPECT_EQ(ErrorOf([&] { PADRecord(*fine, nullptr, 4); }),
            "A record of 4 bytes cannot hold 1 fields of 4 bytes and their present bits");
}

}  // namespace
