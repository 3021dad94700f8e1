// Records: the refusing base slots, raw values with blanks, display text through formats and filters,
// storing from text in every mode, conversions between types, whole-record copies and streams, blob
// reference upkeep, the record length, and ZdFieldNotFoundException.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdBlobFile.h"
#include "ZdDate.h"
#include "ZdDateFilter.h"
#include "ZdException.h"
#include "ZdField.h"
#include "ZdFieldType.h"
#include "ZdFileRecord.h"
#include "ZdFilter.h"
#include "ZdFixedTestRecord.h"
#include "ZdFormat.h"
#include "ZdFormatLibrary.h"
#include "ZdNumberFilter.h"
#include "ZdRaised.h"
#include "ZdStream.h"
#include "ZdTimeFilter.h"

namespace {

// Field numbers of the record used throughout.
enum : int16_t { kName, kCount, kSmall, kLevel, kBig, kEnergy, kFlag, kBorn, kAt, kStamp, kRaw, kNote };

// Each test gets its own fixture: a temporary directory, the twelve-field layout indexed by the
// enum, a blob file in that directory, and a ZdFixedTestRecord over both. Members are built in
// declaration order. That order is needed because blobs takes its path from dir, and record needs
// both *fields and &blobs to exist first.
class ZdFileRecordTest : public ::testing::Test {
protected:
  // The flag type list and format library are installed before every test, since format lookups by
  // name and boolean text parsing go through them. TearDown clears them in the reverse order, so
  // values a test adds do not reach the next test.
  void SetUp() override {
    ZdInstallFlagTypeList();
    ZdInstallFormatLibrary();
  }
  void TearDown() override {
    ZdClearFormatLibrary();
    ZdClearFlagTypeList();
  }

  // Returns a mutable reference to field n of the fixture layout. A test can then attach a format
  // or filter that the record uses on its next display or store.
  ZdField& Field(int16_t n) { return TestField(*fields, n); }
  // Reads field n as text through ZdFieldGet into a buffer of length bytes, zero-filled first, and
  // returns the text up to the first NUL; if nothing is written the result is "". With useFormat
  // false the text is plain; with true it goes through the field's format or filter. The length
  // argument lets tests probe refusals: "-2147483647" is 11 characters, so it needs 12 bytes with
  // its NUL.
  std::string Shown(int16_t n, bool useFormat = false, uint32_t length = 256) {
    std::vector<char> text(length);
    record.ZdFieldGet(n, text.data(), length, useFormat);
    return text.data();
  }

  testsupport::TempDir dir;
  // List order matches the enum, so kName is field 0 and kNote is field 11. The sizes fit the
  // stored text shown later: Born holds 8 characters (YYYYMMDD), At holds 9 (e.g. "130509000"),
  // and Stamp holds 17 (YYYYMMDDHHMMSSmmm).
  std::unique_ptr<ZdPointerArray> fields =
      MakeTestFields({{"Name", 'A', 10}, {"Count", 'I', 4}, {"Small", 'S', 2}, {"Level", 'U', 2}, {"Big", 'W', 4},
                      {"Energy", 'N', 8}, {"Flag", 'L', 1}, {"Born", 'D', 8}, {"At", 'T', 9}, {"Stamp", '@', 17},
                      {"Raw", 'Y', 4}, {"Note", 'B', 4}});
  // The blob file is opened for both reading and writing because storing a 'B' field writes its
  // text there and records keep only an index to it. A record built with nullptr instead refuses
  // BLOB storage, as the leak test below shows.
  ZdBlobFile blobs{dir.file("data.txd").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE};
  ZdFixedTestRecord record{*fields, &blobs};
};

// ---------------------------------------------------------------------------------------------------
// The base record refuses every typed slot a file type does not implement.

class BareRecord : public ZdFileRecord {
public:
  using ZdFileRecord::ZdFileRecord;
  // BareRecord supplies only a clone, a never-blank test, a zero length and buffer transfers that
  // do nothing. Every typed Get and Put therefore falls through to ZdFileRecord's own versions,
  // which are what this test checks.
  ZdFileRecord* Clone() const override { return new BareRecord(*this); }
  bool GetIsBlank(int16_t) const override { return false; }
  uint32_t GetRecordLength() const override { return 0; }
  void ReadFromBuffer(const void*) override {}
  void WriteToBuffer(void*) const override {}
};

// Each entry pairs a call on the bare record with the message it must raise. RaisedBy runs a call
// and reports whether anything was raised, along with its message, class name and level.
TEST_F(ZdFileRecordTest, BaseRecordRefusesEveryTypedSlot) {
  BareRecord bare(*fields, nullptr);
  char buffer[32];
  ZdDate date;
  ZdTime time;
  ZdTimestamp stamp;
  ZdBlob blob;
  // The expected message also labels any failure, so a slot that returns without raising is named
  // in the test output.
  const std::vector<std::pair<std::function<void()>, const char*>> slots = {
      {[&] { bare.Clear(); }, "Clear function not supported"},
      {[&] { bare.GetAlpha(0, buffer, 32, true); }, "Retrieval of ALPHA not supported"},
      {[&] { bare.GetBinary(0, buffer); }, "Retrieval of BINARY not supported"},
      {[&] { bare.GetBoolean(0); }, "Retrieval of BOOL not supported"},
      {[&] { bare.GetDate(0, date); }, "Retrieval of DATE not supported"},
      {[&] { bare.GetLong(0); }, "Retrieval of LONG not supported"},
      {[&] { bare.GetBLOB(0, blob); }, "Retrieval of BLOB not supported"},
      {[&] { bare.GetNumber(0); }, "Retrieval of NUMBER not supported"},
      {[&] { bare.GetShort(0); }, "Retrieval of SHORT not supported"},
      {[&] { bare.GetTime(0, time); }, "Retrieval of TIME not supported"},
      {[&] { bare.GetTimestamp(0, stamp); }, "Retrieval of TIMESTAMP not supported"},
      {[&] { bare.GetUnsignedLong(0); }, "Retrieval of ULONG not supported"},
      {[&] { bare.GetUnsignedShort(0); }, "Retrieval of USHORT not supported"},
      {[&] { bare.PutAlpha(0, "x"); }, "Storage of ALPHA not supported"},
      {[&] { bare.PutBinary(0, buffer); }, "Storage of BINARY not supported"},
      {[&] { bare.PutBlank(0); }, "PutBlank not supported"},
      {[&] { bare.PutBoolean(0, true); }, "Storage of BOOL not supported"},
      {[&] { bare.PutDate(0, "20240101"); }, "Storage of DATE not supported"},
      {[&] { bare.PutLong(0, 1); }, "Storage of LONG not supported"},
      {[&] { bare.PutBLOB(0, std::make_unique<ZdBlob>("x", 2)); }, "Storage of BLOB not supported"},
      {[&] { bare.PutNumber(0, 1); }, "Storage of NUMBER not supported"},
      {[&] { bare.PutShort(0, 1); }, "Storage of SHORT not supported"},
      {[&] { bare.PutTime(0, time); }, "Storage of TIME not supported"},
      {[&] { bare.PutTimestamp(0, stamp); }, "Storage of TIMESTAMP not supported"},
      {[&] { bare.PutUnsignedLong(0, 1); }, "Storage of ULONG not supported"},
      {[&] { bare.PutUnsignedShort(0, 1); }, "Storage of USHORT not supported"},
  };
  for (const auto& [call, message] : slots) {
    const ZdRaised e = RaisedBy(call);
    EXPECT_TRUE(e.raised) << "no refusal for " << message;
    EXPECT_EQ(e.message, message);
    EXPECT_EQ(e.className, "ZdFileRecord");
    EXPECT_EQ(e.level, 0);
  }
  // GetBLOBIndex is not one of the refusing slots: on the bare record it returns 0 for the blob
  // field instead of raising.
  EXPECT_EQ(bare.GetBLOBIndex(kNote), 0);
  // A field put through a refused slot raises the slot's message from FieldPut.
  EXPECT_EQ(ErrorOf([&] { bare.FieldPut(kCount, "5", ZdFileRecord::kPutPlain); }), "Storage of LONG not supported");
  EXPECT_EQ(ErrorOf([&] { bare.FieldPut(kCount, "", ZdFileRecord::kPutPlain); }), "PutBlank not supported");
}

// ---------------------------------------------------------------------------------------------------
// Raw values and blank values

TEST_F(ZdFileRecordTest, BlankFieldsReadAsTheBlankOfTheirType) {
  // The buffer is aligned to 8 because the widest raw value read back from it is the 8-byte
  // number.
  alignas(8) unsigned char raw[32];
  // Before each read the buffer is refilled with 0x5A, so a type that writes nothing leaves a
  // pattern the test can recognise (see the Binary case at the end).
  auto rawOf = [&](int16_t n) {
    std::memset(raw, 0x5A, sizeof raw);
    record.GetField(n, raw, sizeof raw);
  };
  rawOf(kCount);
  // A blank signed field holds its type's minimum value and a blank number holds -1e30. A blank
  // unsigned field holds 0, so a stored 0 later reads as blank, as the UnsignedLongZero display
  // case shows.
  EXPECT_EQ(static_cast<int32_t>(ZdLoadLE32(raw)), INT32_MIN);
  rawOf(kSmall);
  EXPECT_EQ(static_cast<int16_t>(ZdLoadLE16(raw)), INT16_MIN);
  rawOf(kLevel);
  EXPECT_EQ(ZdLoadLE16(raw), 0);
  rawOf(kBig);
  EXPECT_EQ(ZdLoadLE32(raw), 0u);
  rawOf(kEnergy);
  double number;
  // The 8 raw bytes are assembled little-endian and copied bit for bit into the double. memcpy is
  // used instead of a pointer cast.
  const uint64_t bits = ZdLoadLE64(raw);
  std::memcpy(&number, &bits, sizeof number);
  EXPECT_EQ(number, -1e30);
  rawOf(kFlag);
  EXPECT_EQ(raw[0], 0);
  for (int16_t text : {kName, kBorn, kNote}) {
    rawOf(text);
    EXPECT_STREQ(reinterpret_cast<char*>(raw), "") << text;
  }
  // A blank time and a blank timestamp read as all-zero digit text of their field widths, 9 and
  // 17. Other blank text types read as an empty string.
  rawOf(kAt);
  EXPECT_STREQ(reinterpret_cast<char*>(raw), "000000000");
  rawOf(kStamp);
  EXPECT_STREQ(reinterpret_cast<char*>(raw), "00000000000000000");
  rawOf(kRaw);
  EXPECT_EQ(raw[0], 0x5A);  // a blank Binary leaves the buffer alone
}

// GetField refuses a buffer smaller than the field's raw value. The number in the message is the
// zero-based field index: kEnergy is 5, kAt is 8 and kNote is 11.
TEST_F(ZdFileRecordTest, BuffersTooSmallForAValueAreRefused) {
  char raw[4];
  EXPECT_EQ(ErrorOf([&] { record.GetField(kEnergy, raw, 4); }),
            "Buffer of 4 bytes is too small for a value of field 5 (type 'N')");
  EXPECT_EQ(ErrorOf([&] { record.GetField(kAt, raw, 4); }),
            "Buffer of 4 bytes is too small for a value of field 8 (type 'T')");
  // The blob holds 4 bytes ("abc" plus NUL). For a blob field, GetField copies as much text as
  // fits before a NUL: a 1-byte buffer gives "", a 3-byte buffer gives "ab", and only a 0-byte
  // buffer is refused.
  record.PutBLOB(kNote, std::make_unique<ZdBlob>("abc", 4));
  EXPECT_EQ(ErrorOf([&] { record.GetField(kNote, raw, 0); }),
            "Buffer of 0 bytes is too small for a value of field 11 (type 'B')");
  record.GetField(kNote, raw, 1);
  EXPECT_STREQ(raw, "");
  record.GetField(kNote, raw, 3);
  EXPECT_STREQ(raw, "ab");
  EXPECT_EQ(ErrorOf([&] { record.GetField(99, raw, sizeof raw); }), "Array index 99 out of bounds");
}

// ---------------------------------------------------------------------------------------------------
// Plain display text

struct ShownCase {
  // The case name becomes the test-name suffix through the lambda passed to
  // INSTANTIATE_TEST_SUITE_P.
  const char* name;
  int16_t field;
  // Sets the value on the fixture record before it is read. A put that does nothing leaves the
  // field blank.
  std::function<void(ZdFileRecord&)> put;
  const char* shown;
};

// The parameterised suite reuses the main fixture, so each case starts from a fresh, all-blank
// record.
class PlainText : public ZdFileRecordTest, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(PlainText, ShowsTheValue) {
  GetParam().put(record);
  // Shown is called with useFormat false, so these cases check plain text only.
  EXPECT_EQ(Shown(GetParam().field), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Values, PlainText,
    ::testing::Values(
        ShownCase{"BlankLong", kCount, [](ZdFileRecord&) {}, ""},
        ShownCase{"Long42", kCount, [](ZdFileRecord& r) { r.PutLong(kCount, 42); }, "42"},
        ShownCase{"NegativeLong", kCount, [](ZdFileRecord& r) { r.PutLong(kCount, -7); }, "-7"},
        ShownCase{"LongHoldingItsBlank", kCount, [](ZdFileRecord& r) { r.PutLong(kCount, INT32_MIN); }, ""},
        ShownCase{"NumberTwoDecimals", kEnergy, [](ZdFileRecord& r) { r.PutNumber(kEnergy, 3.14159); }, "3.14"},
        ShownCase{"NegativeNumber", kEnergy, [](ZdFileRecord& r) { r.PutNumber(kEnergy, -2.5); }, "-2.50"},
        ShownCase{"NumberHoldingItsBlank", kEnergy, [](ZdFileRecord& r) { r.PutNumber(kEnergy, -1e30); }, ""},
        ShownCase{"BooleanTrue", kFlag, [](ZdFileRecord& r) { r.PutBoolean(kFlag, true); }, "True"},
        ShownCase{"BooleanFalse", kFlag, [](ZdFileRecord& r) { r.PutBoolean(kFlag, false); }, "False"},
        ShownCase{"UnsignedLongMaximum", kBig, [](ZdFileRecord& r) { r.PutUnsignedLong(kBig, 4294967295u); },
                  "4294967295"},
        ShownCase{"UnsignedLongZero", kBig, [](ZdFileRecord& r) { r.PutUnsignedLong(kBig, 0); }, ""},
        ShownCase{"UnsignedShort", kLevel, [](ZdFileRecord& r) { r.PutUnsignedShort(kLevel, 65535); }, "65535"},
        ShownCase{"UnsignedShortZero", kLevel, [](ZdFileRecord& r) { r.PutUnsignedShort(kLevel, 0); }, ""},
        ShownCase{"Short", kSmall, [](ZdFileRecord& r) { r.PutShort(kSmall, -300); }, "-300"},
        ShownCase{"ShortHoldingItsBlank", kSmall, [](ZdFileRecord& r) { r.PutShort(kSmall, INT16_MIN); }, ""},
        ShownCase{"Alpha", kName, [](ZdFileRecord& r) { r.PutAlpha(kName, "Smith"); }, "Smith"},
        ShownCase{"Date", kBorn, [](ZdFileRecord& r) { r.PutDate(kBorn, "20240131"); }, "20240131"},
        ShownCase{"Time", kAt, [](ZdFileRecord& r) { r.PutTime(kAt, ZdTime("1:05:09 pm")); }, "130509000"},
        ShownCase{"Blob", kNote, [](ZdFileRecord& r) { r.FieldPut(kNote, "a note", 0); }, "a note"},
        ShownCase{"BinaryEndsWithTheField", kRaw, [](ZdFileRecord& r) { r.PutBinary(kRaw, "wxyz"); }, "wxyz"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZdFileRecordTest, PlainTextThatDoesNotFitIsRefused) {
  // In plain text, 1e300 has 301 integer digits plus ".00", which makes 304 characters. A 64-byte
  // buffer is refused, while 400 bytes holds the text and its NUL.
  record.PutNumber(kEnergy, 1e300);
  EXPECT_EQ(ErrorOf([&] { Shown(kEnergy, false, 64); }), "Buffer of 64 bytes is too small for the text of a 'N' value");
  EXPECT_EQ(Shown(kEnergy, false, 400).size(), 304u);
  record.PutLong(kCount, -2147483647);
  EXPECT_EQ(ErrorOf([&] { Shown(kCount, false, 11); }), "Buffer of 11 bytes is too small for the text of a 'I' value");
  EXPECT_EQ(Shown(kCount, false, 12), "-2147483647");
}

// ---------------------------------------------------------------------------------------------------
// Display text through value formats and display filters

TEST_F(ZdFileRecordTest, ValueFormatShowsLabelsAndFallsBackToPlainText) {
  // Lines in the format map stored text "1" and "2" to labels. With useFormat true, 2 shows
  // "Female". A value with no line, such as 3, falls back to plain "3", and a blank shows ""
  // rather than any label.
  ZdFormat sex;
  sex.SetName("Sex");
  sex.AddLine("1", "Male");
  sex.AddLine("2", "Female");
  Field(kCount).SetFormat(sex);
  record.PutLong(kCount, 2);
  EXPECT_EQ(Shown(kCount, true), "Female");
  EXPECT_EQ(Shown(kCount, false), "2");
  record.PutLong(kCount, 3);
  EXPECT_EQ(Shown(kCount, true), "3");
  record.PutBlank(kCount);
  EXPECT_EQ(Shown(kCount, true), "");

  // A format name that the library cannot find shows plain text.
  Field(kSmall).SetFormat(ZdField::kValueFormat, "Missing", nullptr);
  record.PutShort(kSmall, 5);
  EXPECT_EQ(Shown(kSmall, true), "5");
}

TEST_F(ZdFileRecordTest, DisplayFiltersOfEachKind) {
  // In the picture string each '#' takes the next stored character, and the other characters are
  // inserted as they are.
  ZdStringFilter phone;
  phone.SetPictureString("(###) ###-####");
  auto name = MakeTestFields({{"Phone", 'A', 10}});
  ZdFixedTestRecord phoneRecord(*name, nullptr);
  TestField(*name, 0).SetFormat(ZdField::kDisplayFilter, nullptr, &phone);
  phoneRecord.PutAlpha(0, "1234567890");
  char text[64];
  phoneRecord.ZdFieldGet(0, text, sizeof text, true);
  EXPECT_STREQ(text, "(123) 456-7890");
  // With an 11-byte buffer the filtered text is cut to 10 characters plus the NUL, instead of
  // being refused as plain text is.
  phoneRecord.ZdFieldGet(0, text, 11, true);
  EXPECT_STREQ(text, "(123) 456-");  // cut to the buffer

  // With 0 decimals and thousand separators, 4294967295 shows "4,294,967,295", 40000 shows
  // "40,000", and 1234.4 shows "1,234". One filter object serves all three field types.
  ZdNumberFilter numbers;
  numbers.SetDecimals(0);
  numbers.SetThousandSeparator(true);
  Field(kBig).SetFormat(ZdField::kDisplayFilter, nullptr, &numbers);
  Field(kLevel).SetFormat(ZdField::kDisplayFilter, nullptr, &numbers);
  Field(kEnergy).SetFormat(ZdField::kDisplayFilter, nullptr, &numbers);
  record.PutUnsignedLong(kBig, 4294967295u);
  EXPECT_EQ(Shown(kBig, true), "4,294,967,295");
  record.PutUnsignedShort(kLevel, 40000);
  EXPECT_EQ(Shown(kLevel, true), "40,000");
  record.PutNumber(kEnergy, 1234.4);
  EXPECT_EQ(Shown(kEnergy, true), "1,234");

  // Under this pattern, the stored 20051231 shows day, month and four-digit year: "31.12.2005".
  const ZdDateFilter dates("%02d.%02m.%y");
  Field(kBorn).SetFormat(ZdField::kDisplayFilter, nullptr, &dates);
  record.PutDate(kBorn, "20051231");
  EXPECT_EQ(Shown(kBorn, true), "31.12.2005");

  // The stored time 130509000 shows hours and two-digit minutes, "13:05"; seconds are dropped.
  const ZdTimeFilter times("%H:%02n");
  Field(kAt).SetFormat(ZdField::kDisplayFilter, nullptr, &times);
  record.PutTime(kAt, ZdTime("1:05:09 pm"));
  EXPECT_EQ(Shown(kAt, true), "13:05");

  // A date filter over a number reads the number's text.
  Field(kCount).SetFormat(ZdField::kDisplayFilter, nullptr, &dates);
  record.PutLong(kCount, 20240229);
  EXPECT_EQ(Shown(kCount, true), "29.02.2024");

  // A number filter over a boolean field is refused. Changing the format option to 7, a value no
  // format kind uses here, gives the generic unknown-type refusal instead.
  Field(kFlag).SetFormat(ZdField::kDisplayFilter, nullptr, &numbers);
  record.PutBoolean(kFlag, true);
  EXPECT_EQ(ErrorOf([&] { Shown(kFlag, true); }), "Unknown field type for numeric filter");
  Field(kFlag).SetFormatOption(7);
  EXPECT_EQ(ErrorOf([&] { Shown(kFlag, true); }), "Unknown format type");
}

// ---------------------------------------------------------------------------------------------------
// Storing from text

TEST_F(ZdFileRecordTest, EmptyTextBlanksTheFieldInEveryMode) {
  // The field is set to 5 again before each put, so the blank is produced by FieldPut itself. This
  // holds in all four modes, with empty or null text, even with a filter attached.
  const ZdNumberFilter numbers;
  Field(kCount).SetFormat(ZdField::kDisplayFilter, nullptr, &numbers);
  for (int mode : {0, 1, 2, 3}) {
    record.PutLong(kCount, 5);
    record.FieldPut(kCount, "", mode);
    EXPECT_TRUE(record.GetIsBlank(kCount)) << mode;
    record.PutLong(kCount, 5);
    record.FieldPut(kCount, nullptr, mode);
    EXPECT_TRUE(record.GetIsBlank(kCount)) << mode;
  }
}

TEST_F(ZdFileRecordTest, PlainTextOfEveryType) {
  // Mode 0 parses plain text by type. " 42" is accepted despite its leading space, "1.5e3" reads
  // as 1500, "yes" as true, and "1:45:02 pm" as 134502000.
  record.FieldPut(kName, "Jones", 0);
  record.FieldPut(kCount, " 42", 0);
  record.FieldPut(kSmall, "-12", 0);
  record.FieldPut(kLevel, "65535", 0);
  record.FieldPut(kBig, "4294967295", 0);
  record.FieldPut(kEnergy, "1.5e3", 0);
  record.FieldPut(kFlag, "yes", 0);
  record.FieldPut(kBorn, "20240131", 0);
  record.FieldPut(kAt, "1:45:02 pm", 0);
  record.FieldPut(kStamp, "20240131134502000", 0);
  record.FieldPut(kRaw, "ab", 0);
  record.FieldPut(kNote, "a longer note", 0);

  EXPECT_EQ(Shown(kName), "Jones");
  EXPECT_EQ(record.GetLong(kCount), 42);
  EXPECT_EQ(record.GetShort(kSmall), -12);
  EXPECT_EQ(record.GetUnsignedShort(kLevel), 65535);
  EXPECT_EQ(record.GetUnsignedLong(kBig), 4294967295u);
  EXPECT_EQ(record.GetNumber(kEnergy), 1500);
  EXPECT_TRUE(record.GetBoolean(kFlag));
  EXPECT_EQ(Shown(kBorn), "20240131");
  EXPECT_EQ(Shown(kAt), "134502000");
  EXPECT_EQ(Shown(kStamp), "20240131134502000");
  char raw[4];
  // The 4-byte binary field stored from "ab" reads back padded with two zero bytes.
  record.GetBinary(kRaw, raw);
  EXPECT_EQ(std::string(raw, 4), std::string("ab\0\0", 4));
  EXPECT_EQ(Shown(kNote), "a longer note");
  ZdBlob stored;
  record.GetBLOB(kNote, stored);
  // "a longer note" is 13 characters; the blob keeps its NUL as well, giving 14.
  EXPECT_EQ(stored.GetBufferSize(), 14u);  // the text and its NUL
}

TEST_F(ZdFileRecordTest, BadTextIsRefusedWithTheConversionsMessage) {
  // Each failed put raises the conversion's own message. The record is fresh, so the three fields
  // checked afterwards show that a refused put leaves the field blank. "20230229" is refused
  // because 2023 has no 29 February.
  EXPECT_EQ(ErrorOf([&] { record.FieldPut(kCount, "12abc", 0); }), "\"12abc\" is not a valid long");
  EXPECT_EQ(ErrorOf([&] { record.FieldPut(kSmall, "40000", 0); }), "\"40000\" does not fit in a short");
  EXPECT_EQ(ErrorOf([&] { record.FieldPut(kStamp, "2024", 0); }), "\"2024\" is not a YYYYMMDDHHMMSSmmm timestamp");
  EXPECT_EQ(ErrorOf([&] { record.FieldPut(kBorn, "2024", 0); }), "String \"2024\" is not a YYYYMMDD date");
  EXPECT_EQ(ErrorOf([&] { record.FieldPut(kBorn, "20230229", 0); }), "String \"20230229\" is not a YYYYMMDD date");
  EXPECT_TRUE(record.GetIsBlank(kBorn));
  EXPECT_TRUE(record.GetIsBlank(kCount));
  EXPECT_TRUE(record.GetIsBlank(kStamp));
}

TEST_F(ZdFileRecordTest, FormattedTextReadsLabelsBack) {
  ZdFormat sex;
  sex.SetName("Sex");
  sex.AddLine("1", "Male");
  sex.AddLine("2", "Female");
  Field(kCount).SetFormat(sex);
  // kPutFormatted matches the text against the format's labels, so "Female" stores the code 2.
  record.FieldPut(kCount, "Female", ZdFileRecord::kPutFormatted);
  EXPECT_EQ(record.GetLong(kCount), 2);
  // The FieldOption mode reads through the field's attached format. "7" matches no label, so it is
  // parsed as a plain number. "Other" matches no label and is not a number, so it fails with the
  // long parser's message.
  record.FieldPut(kCount, "7", ZdFileRecord::kPutFieldOption);  // no such label: a plain number
  EXPECT_EQ(record.GetLong(kCount), 7);
  EXPECT_EQ(ErrorOf([&] { record.FieldPut(kCount, "Other", ZdFileRecord::kPutFormatted); }),
            "\"Other\" is not a valid long");
}

TEST_F(ZdFileRecordTest, FilteredTextReadsBackThroughEachKindOfFilter) {
  const ZdNumberFilter numbers;
  Field(kCount).SetFormat(ZdField::kDisplayFilter, nullptr, &numbers);
  Field(kLevel).SetFormat(ZdField::kDisplayFilter, nullptr, &numbers);
  Field(kEnergy).SetFormat(ZdField::kDisplayFilter, nullptr, &numbers);
  // Through the number filter, "-12.9" stored into a long becomes -12.
  record.FieldPut(kCount, "-12.9", ZdFileRecord::kPutFiltered);
  EXPECT_EQ(record.GetLong(kCount), -12);  // truncated toward zero
  // With a filter attached, kPutFieldOption also reads through that filter, giving 2.25 exactly.
  record.FieldPut(kEnergy, "2.25", ZdFileRecord::kPutFieldOption);
  EXPECT_EQ(record.GetNumber(kEnergy), 2.25);
  EXPECT_EQ(ErrorOf([&] { record.FieldPut(kLevel, "70000", ZdFileRecord::kPutFiltered); }),
            "\"70000\" does not fit in an unsigned short");
  EXPECT_EQ(ErrorOf([&] { record.FieldPut(kCount, "9999999999", ZdFileRecord::kPutFiltered); }),
            "\"9999999999\" does not fit in a long");

  const ZdDateFilter dates("%02d.%02m.%y");
  Field(kBorn).SetFormat(ZdField::kDisplayFilter, nullptr, &dates);
  // The date filter reads "31.12.2005" back to 20051231. The next put shows that text already in
  // YYYYMMDD form is accepted by this mode as well.
  record.FieldPut(kBorn, "31.12.2005", ZdFileRecord::kPutFiltered);
  EXPECT_EQ(Shown(kBorn), "20051231");
  record.FieldPut(kBorn, "20240229", ZdFileRecord::kPutFiltered);  // already a date: kept as it is
  EXPECT_EQ(Shown(kBorn), "20240229");

  const ZdTimeFilter times("%H:%02n");
  Field(kAt).SetFormat(ZdField::kDisplayFilter, nullptr, &times);
  // "9:07" read through "%H:%02n" becomes 09:07, with zero seconds and milliseconds.
  record.FieldPut(kAt, "9:07", ZdFileRecord::kPutFiltered);
  EXPECT_EQ(Shown(kAt), "090700000");

  ZdStringFilter phone;
  phone.SetPictureString("(###) ###-####");
  Field(kName).SetFormat(ZdField::kDisplayFilter, nullptr, &phone);
  // Reading through the picture drops the inserted characters and keeps the ten digits.
  record.FieldPut(kName, "(123) 456-7890", ZdFileRecord::kPutFiltered);
  EXPECT_EQ(Shown(kName), "1234567890");

  // The flag field has no filter, so the filtered mode has nothing to read through and is refused.
  EXPECT_EQ(ErrorOf([&] { record.FieldPut(kFlag, "1", ZdFileRecord::kPutFiltered); }),
            "No filter for UnfilterField request");
}

// AlphaToField converts text into a raw value for a type letter and returns whether it wrote one.
// Empty text for 'I' writes 0, not INT32_MIN. "maybe" for 'L' writes 0 and "T" writes 1.
TEST_F(ZdFileRecordTest, AlphaToFieldLetters) {
  alignas(8) unsigned char out[8] = {};
  EXPECT_TRUE(ZdFileRecord::AlphaToField(out, "", 'I'));
  EXPECT_EQ(ZdLoadLE32(out), 0u);
  EXPECT_TRUE(ZdFileRecord::AlphaToField(out, "maybe", 'L'));
  EXPECT_EQ(out[0], 0);
  EXPECT_TRUE(ZdFileRecord::AlphaToField(out, "T", 'L'));
  EXPECT_EQ(out[0], 1);
  // The 0x77 fill shows that for 'A' the call returns false and writes nothing. Unparseable text
  // for 'W' and 'N' raises instead of returning false.
  std::memset(out, 0x77, sizeof out);
  EXPECT_FALSE(ZdFileRecord::AlphaToField(out, "abc", 'A'));
  EXPECT_EQ(out[0], 0x77);
  EXPECT_EQ(ErrorOf([&] { ZdFileRecord::AlphaToField(out, "-1", 'W'); }), "\"-1\" is not a valid unsigned long");
  EXPECT_EQ(ErrorOf([&] { ZdFileRecord::AlphaToField(out, "inf", 'N'); }), "\"inf\" is not a valid double");
}

TEST_F(ZdFileRecordTest, FailedBlobPutLeaksNothing) {
  // Without a blob file, the text is converted and handed to PutBLOB, whose base slot refuses it
  // with the same message as in the bare-record table.
  ZdFixedTestRecord withoutBlobs(*fields, nullptr);
  EXPECT_EQ(ErrorOf([&] { withoutBlobs.FieldPut(kNote, "text", 0); }), "Storage of BLOB not supported");
  // The sanitizer's leak check tells whether the blob was freed.
}

// ---------------------------------------------------------------------------------------------------
// Conversions to another type

struct ConversionCase {
  const char* name;
  std::function<void(ZdFileRecord&)> put;
  // Runs one GetFieldAsX conversion and turns its result into text, so a value and a refusal
  // message can be compared against one expected string.
  std::function<std::string(const ZdFileRecord&)> convert;
  std::string expected;
};

// Formats with %g, six significant digits: 4294967295 becomes "4.29497e+09", the blank -1e30
// becomes "-1e+30", and 1500 stays "1500".
std::string Text(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

class Conversions : public ZdFileRecordTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(Conversions, GiveTheValueOrTheMessage) {
  GetParam().put(record);
  std::string outcome;
  // The put runs outside RaisedBy, so only the conversion's refusal is captured. A refusal
  // replaces the outcome with its message, and must come from ZdFileRecord.
  const ZdRaised e = RaisedBy([&] { outcome = GetParam().convert(record); });
  if (e.raised) {
    outcome = e.message;
    EXPECT_EQ(e.className, "ZdFileRecord");
  }
  EXPECT_EQ(outcome, GetParam().expected);
}

// Each helper returns a lambda that converts field n through one GetFieldAsX member and renders
// the result as text.
auto AsBoolean(int16_t n) {
  return [n](const ZdFileRecord& r) { return std::string(r.GetFieldAsBoolean(n) ? "true" : "false"); };
}
auto AsLong(int16_t n) {
  return [n](const ZdFileRecord& r) { return std::to_string(r.GetFieldAsLong(n)); };
}
auto AsNumber(int16_t n) {
  return [n](const ZdFileRecord& r) { return Text(r.GetFieldAsNumber(n)); };
}
auto AsShort(int16_t n) {
  return [n](const ZdFileRecord& r) { return std::to_string(r.GetFieldAsShort(n)); };
}
auto AsUnsignedLong(int16_t n) {
  return [n](const ZdFileRecord& r) { return std::to_string(r.GetFieldAsUnsignedLong(n)); };
}
auto AsUnsignedShort(int16_t n) {
  return [n](const ZdFileRecord& r) { return std::to_string(r.GetFieldAsUnsignedShort(n)); };
}
// Stores text into the 'A' field, kName, so a case can test how alpha text converts.
auto Alpha(const char* text) {
  return [text](ZdFileRecord& r) { r.PutAlpha(kName, text); };
}
// Leaves the fresh record untouched, so the converted field is blank.
void Nothing(ZdFileRecord&) {}

// Alpha conversion reads leading digits: "12abc" gives 12 and "abc" gives 0, unlike FieldPut,
// which refuses "12abc". A blank converts to the target's blank: the blank number gives INT32_MIN
// and the blank long gives -1e30. Numbers truncate toward zero (-3.99 gives -3; 4294967295.5 gives
// 4294967295), and refusals print numbers in %e form, e.g. 3e10 as "3.000000e+10". "inf" as alpha
// gives 0 here, though AlphaToField refuses it for 'N'.
INSTANTIATE_TEST_SUITE_P(
    Table, Conversions,
    ::testing::Values(
        ConversionCase{"ShortOfLargeUnsignedShort", [](ZdFileRecord& r) { r.PutUnsignedShort(kLevel, 40000); },
                       AsShort(kLevel), "Unsigned Short field has value of 40000; too large for a SHORT"},
        ConversionCase{"LongOfDigitsThenLetters", Alpha("12abc"), AsLong(kName), "12"},
        ConversionCase{"LongOfLettersOnly", Alpha("abc"), AsLong(kName), "0"},
        ConversionCase{"LongOfAlphaTooLarge", Alpha("9999999999"), AsLong(kName),
                       "Alpha field has value of \"9999999999\"; does not fit in a LONG"},
        ConversionCase{"BooleanOfYes", Alpha("YES"), AsBoolean(kName), "true"},
        ConversionCase{"BooleanOfNo", Alpha("no"), AsBoolean(kName), "false"},
        ConversionCase{"BooleanOfBlank", Nothing, AsBoolean(kName), "false"},
        ConversionCase{"BooleanOfOne", Alpha("1"), AsBoolean(kName), "true"},
        ConversionCase{"BooleanOfNumberZero", [](ZdFileRecord& r) { r.PutNumber(kEnergy, 0); }, AsBoolean(kEnergy),
                       "false"},
        ConversionCase{"BooleanOfBoolean", [](ZdFileRecord& r) { r.PutBoolean(kFlag, true); }, AsBoolean(kFlag), "true"},
        ConversionCase{"BooleanOfTime", [](ZdFileRecord& r) { r.PutTime(kAt, ZdTime()); }, AsBoolean(kAt),
                       "Cannot convert field of type 'T' to a BOOLEAN"},
        ConversionCase{"LongOfLargeUnsignedLong", [](ZdFileRecord& r) { r.PutUnsignedLong(kBig, 4294967295u); },
                       AsLong(kBig), "Unsigned Long field has value of 4294967295; too large for a LONG"},
        ConversionCase{"LongTruncatesNumbers", [](ZdFileRecord& r) { r.PutNumber(kEnergy, -3.99); }, AsLong(kEnergy),
                       "-3"},
        ConversionCase{"LongOfLargeNumber", [](ZdFileRecord& r) { r.PutNumber(kEnergy, 3e10); }, AsLong(kEnergy),
                       "Number field has value of 3.000000e+10; does not fit in a LONG"},
        ConversionCase{"LongOfBoolean", [](ZdFileRecord& r) { r.PutBoolean(kFlag, true); }, AsLong(kFlag),
                       "Cannot convert field of type 'L' to a LONG"},
        ConversionCase{"LongOfBlankNumber", Nothing, AsLong(kEnergy), "-2147483648"},
        ConversionCase{"ShortOfLargeLong", [](ZdFileRecord& r) { r.PutLong(kCount, 40000); }, AsShort(kCount),
                       "Long field has value of 40000; does not fit in a SHORT"},
        ConversionCase{"ShortOfLargeUnsignedLong", [](ZdFileRecord& r) { r.PutUnsignedLong(kBig, 32768); },
                       AsShort(kBig), "Unsigned Long field has value of 32768; too large for a SHORT"},
        ConversionCase{"ShortOfAlpha", Alpha("-32768x"), AsShort(kName), "-32768"},
        ConversionCase{"ShortOfBlank", Nothing, AsShort(kSmall), "-32768"},
        ConversionCase{"ShortOfLargeNumber", [](ZdFileRecord& r) { r.PutNumber(kEnergy, 40000.5); }, AsShort(kEnergy),
                       "Number field has value of 4.000050e+04; does not fit in a SHORT"},
        ConversionCase{"ShortOfAlphaTooLarge", Alpha("40000"), AsShort(kName),
                       "Alpha field has value of \"40000\"; does not fit in a SHORT"},
        ConversionCase{"ShortOfDate", [](ZdFileRecord& r) { r.PutDate(kBorn, "20240101"); }, AsShort(kBorn),
                       "Cannot convert field of type 'D' to a SHORT"},
        ConversionCase{"UnsignedLongOfNegativeAlpha", Alpha("-5"), AsUnsignedLong(kName),
                       "Alpha field has value of \"-5\"; does not fit in an UNSIGNED LONG"},
        ConversionCase{"UnsignedLongOfBoolean", [](ZdFileRecord& r) { r.PutBoolean(kFlag, false); },
                       AsUnsignedLong(kFlag), "Cannot convert field of type 'L' to an UNSIGNED LONG"},
        ConversionCase{"UnsignedShortOfLargeNumber", [](ZdFileRecord& r) { r.PutNumber(kEnergy, 65536); },
                       AsUnsignedShort(kEnergy), "Number field has value of 6.553600e+04; does not fit in an UNSIGNED SHORT"},
        ConversionCase{"UnsignedShortOfTime", [](ZdFileRecord& r) { r.PutTime(kAt, ZdTime()); }, AsUnsignedShort(kAt),
                       "Cannot convert field of type 'T' to an UNSIGNED SHORT"},
        ConversionCase{"UnsignedLongOfNegativeShort", [](ZdFileRecord& r) { r.PutShort(kSmall, -1); },
                       AsUnsignedLong(kSmall), "Short field has value of -1; does not fit in an UNSIGNED LONG"},
        ConversionCase{"UnsignedLongOfNegativeLong", [](ZdFileRecord& r) { r.PutLong(kCount, -1); },
                       AsUnsignedLong(kCount), "Long field has value of -1; does not fit in an UNSIGNED LONG"},
        ConversionCase{"UnsignedLongOfNumber", [](ZdFileRecord& r) { r.PutNumber(kEnergy, 4294967295.5); },
                       AsUnsignedLong(kEnergy), "4294967295"},
        ConversionCase{"UnsignedLongOfNegativeNumber", [](ZdFileRecord& r) { r.PutNumber(kEnergy, -1); },
                       AsUnsignedLong(kEnergy), "Number field has value of -1.000000e+00; does not fit in an UNSIGNED LONG"},
        ConversionCase{"UnsignedShortOfLargeUnsignedLong", [](ZdFileRecord& r) { r.PutUnsignedLong(kBig, 70000); },
                       AsUnsignedShort(kBig), "Unsigned Long field has value of 70000; too large for an UNSIGNED SHORT"},
        ConversionCase{"UnsignedShortOfLargeLong", [](ZdFileRecord& r) { r.PutLong(kCount, 65536); },
                       AsUnsignedShort(kCount), "Long field has value of 65536; does not fit in an UNSIGNED SHORT"},
        ConversionCase{"UnsignedShortOfNegativeShort", [](ZdFileRecord& r) { r.PutShort(kSmall, -2); },
                       AsUnsignedShort(kSmall), "Short field has value of -2; does not fit in an UNSIGNED SHORT"},
        ConversionCase{"UnsignedShortOfAlpha", Alpha("65536"), AsUnsignedShort(kName),
                       "Alpha field has value of \"65536\"; does not fit in an UNSIGNED SHORT"},
        ConversionCase{"NumberOfAlphaWithExponent", Alpha("1.5e3xyz"), AsNumber(kName), "1500"},
        ConversionCase{"NumberOfAlphaInfinity", Alpha("inf"), AsNumber(kName), "0"},
        ConversionCase{"NumberOfUnsignedLong", [](ZdFileRecord& r) { r.PutUnsignedLong(kBig, 4294967295u); },
                       AsNumber(kBig), "4.29497e+09"},
        ConversionCase{"NumberOfBlankLong", Nothing, AsNumber(kCount), "-1e+30"},
        ConversionCase{"NumberOfDate", [](ZdFileRecord& r) { r.PutDate(kBorn, "20240101"); }, AsNumber(kBorn),
                       "Cannot convert field of type 'D' to a NUMBER"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// Whole records

TEST_F(ZdFileRecordTest, GetAllFieldsFillsFromTheFirstFieldToTheEnd) {
  record.PutAlpha(kName, "Ann");
  record.PutLong(kCount, 3);
  record.PutShort(kSmall, 4);
  record.PutUnsignedShort(kLevel, 5);
  record.PutUnsignedLong(kBig, 6);
  // Every slot starts with '#', so a slot the call did not write keeps it.
  std::vector<std::vector<char>> storage(12, std::vector<char>(64, '\0'));
  std::vector<char*> values;
  for (auto& s : storage) {
    s[0] = '#';
    values.push_back(s.data());
  }
  // With arguments 2 and 3, the call fills entries 0 to 4 with fields 0 to 4 and returns 5.
  // Arguments 10 and 3 are refused. Arguments 0 and 0 return 12, the number of fields in this
  // layout.
  EXPECT_EQ(record.GetAllFields(values.data(), 2, 3, 64), 5);
  EXPECT_STREQ(values[0], "Ann");
  EXPECT_STREQ(values[1], "3");
  EXPECT_STREQ(values[2], "4");
  EXPECT_STREQ(values[3], "5");
  EXPECT_STREQ(values[4], "6");
  EXPECT_EQ(values[5][0], '#');  // untouched
  EXPECT_EQ(ErrorOf([&] { record.GetAllFields(values.data(), 10, 3, 64); }),
            "Attempt to GetFields past end of record");
  EXPECT_EQ(record.GetAllFields(values.data(), 0, 0, 64), 12);
}

TEST_F(ZdFileRecordTest, PutAllFieldsStoresFromStartToTheEnd) {
  const char* values[] = {"Zed", "11", "12", "13"};
  // The array is indexed by field number. With arguments 2 and 1, "11" and "12" go to fields 1 and
  // 2, and the call returns 3. Fields 0 and 3 stay blank even though the array has values at those
  // indexes.
  EXPECT_EQ(record.PutAllFields(values, 2, 1), 3);
  EXPECT_TRUE(record.GetIsBlank(kName));
  EXPECT_EQ(record.GetLong(kCount), 11);
  EXPECT_EQ(record.GetShort(kSmall), 12);
  EXPECT_TRUE(record.GetIsBlank(kLevel));
  EXPECT_EQ(ErrorOf([&] { record.PutAllFields(values, 12, 1); }), "Attempt to PutFields past end of record");
  EXPECT_FALSE(record.GetAllFieldsBlank());
  // Clear blanks every field, so GetAllFieldsBlank, false after the puts above, becomes true.
  record.Clear();
  EXPECT_TRUE(record.GetAllFieldsBlank());
}

TEST_F(ZdFileRecordTest, LoadFromFieldsCopiesEveryTypeAndBlanks) {
  record.FieldPut(kName, "Jones", 0);
  record.FieldPut(kCount, "42", 0);
  record.FieldPut(kSmall, "-12", 0);
  record.FieldPut(kBig, "4294967295", 0);
  record.FieldPut(kEnergy, "2.5", 0);
  record.FieldPut(kFlag, "true", 0);
  record.FieldPut(kBorn, "20240131", 0);
  record.FieldPut(kAt, "1:45:02 pm", 0);
  record.FieldPut(kStamp, "20240131134502000", 0);
  record.FieldPut(kRaw, "wxyz", 0);
  record.FieldPut(kNote, "shared text", 0);

  ZdFixedTestRecord copy(*fields, &blobs);
  // kLevel is blank in the source, so LoadFromFields must write a blank over this 9, not skip the
  // field.
  copy.PutUnsignedShort(kLevel, 9);  // blank in the source: blanked here
  copy.LoadFromFields(record);
  // Every field must match the source in both blank state and plain text.
  for (int16_t n = 0; n < record.GetNumFields(); ++n) {
    EXPECT_EQ(copy.GetIsBlank(n), record.GetIsBlank(n)) << n;
    EXPECT_EQ(Shown(n), [&] {
      char text[256];
      copy.ZdFieldGet(n, text, sizeof text, false);
      return std::string(text);
    }()) << n;
  }
  // The copy stores the note text in a blob of its own instead of sharing the source's index.
  EXPECT_NE(copy.GetBLOBIndex(kNote), record.GetBLOBIndex(kNote));  // a blob of its own
}

TEST_F(ZdFileRecordTest, LoadFromFieldsRefusesAnotherLayout) {
  auto otherFields = MakeTestFields({{"Name", 'A', 10}, {"Count", 'I', 4}, {"Small", 'I', 4}});
  auto mine = MakeTestFields({{"Name", 'A', 10}, {"Count", 'I', 4}, {"Small", 'S', 2}});
  ZdFixedTestRecord source(*otherFields, nullptr);
  ZdFixedTestRecord target(*mine, nullptr);
  // The layouts differ only at field 2 ('S' here, 'I' in the source). The refusal names the
  // zero-based index and both type letters.
  EXPECT_EQ(ErrorOf([&] { target.LoadFromFields(source); }),
            "Field 2 has type 'S' locally, but passed in record has type 'I' for this field");
}

TEST_F(ZdFileRecordTest, RecordsTravelThroughStreams) {
  record.FieldPut(kName, "Jones", 0);
  record.FieldPut(kEnergy, "2.5", 0);
  ZdBlob stream;
  // WriteRecord appends the record's bytes to the blob used as a stream. Two writes make exactly
  // twice the record length.
  record.WriteRecord(stream);
  record.WriteRecord(stream);
  EXPECT_EQ(stream.GetBufferSize(), 2 * record.GetRecordLength());
  // Rewinds the stream to its start so the copies can be read back in order.
  stream.Seek(0, 0);
  ZdFixedTestRecord back(*fields, &blobs);
  back.ReadRecord(stream);
  EXPECT_EQ(back.GetNumber(kEnergy), 2.5);
  EXPECT_TRUE(back.GetIsBlank(kCount));
  // The second read takes the second copy. A third read finds no bytes left and raises.
  back.ReadRecord(stream);
  EXPECT_TRUE(RaisedBy([&] { back.ReadRecord(stream); }).raised);  // nothing left to read
}

TEST_F(ZdFileRecordTest, RecordLengthIsTheLargestEndLessTheStart) {
  auto layout = MakeTestFields({{"A", 'A', 10}, {"B", 'I', 4}});
  // The two fields end at bytes 10 and 14; the larger end, 14, less the start gives 14 from start
  // 0 and 10 from start 4.
  EXPECT_EQ(ZdFileRecord::CalculateRecordLength(*layout, 0), 14);
  EXPECT_EQ(ZdFileRecord::CalculateRecordLength(*layout, 4), 10);
  // Moving field A to offset 65535 puts its end at 65545, above the 65535 limit. A 3-byte field
  // counted from start 4 gives -1, below 0. Both are refused.
  TestField(*layout, 0).SetByteOffset(65535);
  EXPECT_EQ(ErrorOf([&] { ZdFileRecord::CalculateRecordLength(*layout, 0); }),
            "Record length of 65545 bytes is outside 0 to 65535");
  EXPECT_EQ(ErrorOf([&] { ZdFileRecord::CalculateRecordLength(*MakeTestFields({{"A", 'A', 3}}), 4); }),
            "Record length of -1 bytes is outside 0 to 65535");
}

// ---------------------------------------------------------------------------------------------------
// Blob references

TEST_F(ZdFileRecordTest, BlobReferencesFollowTheRecords) {
  auto layout = MakeTestFields({{"Id", 'I', 4}, {"Text", 'B', 4}, {"More", 'B', 4}});
  ZdFixedTestRecord first(*layout, &blobs);
  first.FieldPut(1, "one", 0);
  first.FieldPut(2, "two", 0);
  // The call stands for appending the record: "one" now has a reference count of 1.
  first.IncrementBlobReferences();  // appended
  const int32_t one = first.GetBLOBIndex(1);
  const int32_t two = first.GetBLOBIndex(2);
  EXPECT_EQ(blobs.GetDescriptor(one).GetReferenceCount(), 1);

  // A replacement keeps field 1's blob, drops field 2's and adds nothing else.
  ZdFixedTestRecord replacement(*layout, &blobs);
  // The replacement first copies everything, then takes first's blob index for field 1 and blanks
  // field 2. UpdateBlobReferences compares old with new, so field 2's blob loses its only
  // reference and becomes unused. Field 1's blob keeps a count of 1.
  replacement.LoadFromFields(first);
  replacement.PutLong(1, one);
  replacement.PutBlank(2);
  EXPECT_EQ(first.UpdateBlobReferences(replacement), 3);
  EXPECT_EQ(blobs.GetDescriptor(one).GetReferenceCount(), 1);
  EXPECT_EQ(ErrorOf([&] { blobs.IncrementReferenceCount(two); }), "Cannot reference an unused BLOB.");

  // Then the replacement points at a new blob: the old one is released.
  ZdFixedTestRecord newer(*layout, &blobs);
  newer.FieldPut(1, "uno", 0);
  // Field 1 now holds a different blob. The new blob gains a reference and "one" loses its last
  // one.
  EXPECT_EQ(replacement.UpdateBlobReferences(newer), 3);
  EXPECT_EQ(blobs.GetDescriptor(newer.GetBLOBIndex(1)).GetReferenceCount(), 1);
  EXPECT_EQ(ErrorOf([&] { blobs.IncrementReferenceCount(one); }), "Cannot reference an unused BLOB.");

  // The call stands for deleting the record, so the newest blob is released too.
  newer.DecrementBlobReferences();  // deleted
  blobs.WriteDescriptors();           // drops the copies that no record took
  EXPECT_EQ(blobs.GetNumDescriptors(), 0);
}

// ---------------------------------------------------------------------------------------------------

TEST(ZdFieldNotFoundExceptionTest, CarriesTheNameVerbatim) {
  // Caught as itself, so a raised object of another type fails the test.
  const ZdRaised e = RaisedBy<ZdFieldNotFoundException>([] { throw ZdFieldNotFoundException("100%d Energy"); });
  // The "%d" in the name would change if it were treated as a format string, so matching it
  // exactly shows the text is kept verbatim.
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.message, "100%d Energy");
  EXPECT_EQ(e.className, "ZdFileRecord");
  EXPECT_EQ(e.level, 0);
}

TEST(ZdFileRecordScramblerTest, EncryptThenDecryptRestores) {
  // sizeof includes the trailing NUL, so all 15 bytes, including CR and LF, pass through both
  // calls.
  char buffer[] = "record bytes\r\n";
  const std::string original(buffer, sizeof buffer);
  ZdFileRecord::Encrypt(buffer, sizeof buffer, "key");
  // Encrypting must change the bytes, and decrypting with the same key must restore all of them.
  EXPECT_NE(std::string(buffer, sizeof buffer), original);
  ZdFileRecord::Decrypt(buffer, sizeof buffer, "key");
  EXPECT_EQ(std::string(buffer, sizeof buffer), original);
}

}  // namespace
