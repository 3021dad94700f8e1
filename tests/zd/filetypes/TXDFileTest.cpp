// Fixed-width text files: opening (line ends, starting column, record counts, refusals), typed text access,
// writing through transactions and the storage operations, blobs, Create, WriteStructure, Empty, Refresh,
// re-scrambling with a password, locks and the file-level operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../records/ZdFakeProgress.h"
#include "CSVFile.h"
#include "TXDFile.h"
#include "TXDShiftedLines.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdBlobFile.h"
#include "ZdDate.h"
#include "ZdException.h"
#include "ZdField.h"
#include "ZdFileType.h"
#include "ZdIO.h"
#include "ZdIndex.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "ZdLock.h"
#include "ZdLockChecks.h"
#include "ZdRaised.h"
#include "ZdTransaction.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// One field of a structure file written by a test.
struct FieldSpec {
  // Column name written as FieldName in the field's section; the name lookup in the pick-list test
  // matches names without regard to case.
  const char* name;
  char type;
  int length;
  // Written as ByteOffset and counted from the structure's StartingCol, so with StartingCol=1 an
  // offset of 1 is the first byte of the line.
  int offset;
  // Left at 0 for most fields, and then Structure writes no Precision key at all.
  int precision = 0;
};

// Builds the INI text of a structure file with CR LF lines: a [FileInfo] section with the field
// count and record length, then `extra` (such as StartingCol or Use CR and Use LF keys), then one
// [FieldN] section per spec, numbered from 1.
std::string Structure(const std::vector<FieldSpec>& fields, int recordLength, const std::string& extra = "") {
  std::string text = "[FileInfo]\r\nTitle=Test\r\nNumberOfFields=" + std::to_string(fields.size()) +
                     "\r\nRecordLength=" + std::to_string(recordLength) + "\r\n" + extra + "\r\n";
  for (size_t i = 0; i < fields.size(); ++i) {
    text += "[Field" + std::to_string(i + 1) + "]\r\nFieldName=" + fields[i].name + "\r\nType=" + fields[i].type +
            "\r\nLength=" + std::to_string(fields[i].length) + "\r\nByteOffset=" + std::to_string(fields[i].offset) +
            "\r\n";
    // Only a non-zero precision is written; in this file only Price in kTypedFields has one, which
    // makes it store two decimals.
    if (fields[i].precision) text += "Precision=" + std::to_string(fields[i].precision) + "\r\n";
    text += "\r\n";
  }
  return text;
}

// Reads field n as text into a 1024-byte buffer, so only fields shorter than that can be read this
// way. With deblank the trailing spaces go: a 10-wide "Apple" reads back as "Apple     " without
// it and "Apple" with it.
std::string Alpha(const ZdFileRecord& record, int16_t n, bool deblank = false) {
  char text[1024];
  record.GetAlpha(n, text, sizeof text, deblank);
  return text;
}

// Takes the blob's whole length rather than stopping at a NUL, so values like "a\0b" and texts
// that end in their NUL compare byte for byte.
std::string BlobText(const ZdFileRecord& record, int16_t n) {
  ZdBlob blob;
  record.GetBLOB(n, blob);
  return std::string(blob.GetBuffer(), blob.GetLength());
}

// Ids past the last descriptor count as not in use; the short-circuit keeps GetDescriptor from
// being asked for an id the table has no descriptor for.
bool InUse(const ZdBlobFile& blobs, int32_t id) {
  return id <= blobs.GetNumDescriptors() && blobs.GetDescriptor(id).GetIsInUse();
}

// Every field of the layout of the typed-access tests, one after another.
const std::vector<FieldSpec> kTypedFields = {
    {"Name", 'A', 10, 0},    {"Count", 'I', 20, 10},  {"Small", 'S', 6, 30},  {"Unsigned", 'U', 6, 36},
    {"Big", 'W', 11, 42},    {"Price", 'N', 8, 53, 2}, {"Flag", 'L', 1, 61},   {"Day", 'D', 8, 62},
    {"Clock", 'T', 9, 70},   {"Stamp", '@', 17, 79},
};
// Stamp starts at 79 and is 17 wide, so it ends at byte 96 and the fields fill the record with no
// gap at the end.
constexpr int kTypedLength = 96;

class TXDFileTest : public ::testing::Test {
protected:
  // The library is started before every test, ahead of any file object being made.
  void SetUp() override { ZdLibraryStartup(); }

  // Each name resolves inside the fixture's own temporary directory. Several tests count that
  // directory's entries to show that no file was left behind.
  std::string Path(const std::string& name) const { return dir.file(name); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

  // data.txd with data.zds beside it, opened.
  std::unique_ptr<TXDFile> OpenData(const std::string& structure, const std::string& data,
                                    int32_t flags = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, const char* password = nullptr) {
    // The structure takes the data file's name with .zds. The Open below passes no structure path
    // and finds it from the data file's name.
    WriteFile(Path("data.zds"), structure);
    WriteFile(Path("data.txd"), data);
    auto file = std::make_unique<TXDFile>();
    // Open's failures come out as exceptions, so a test that expects a refusal wraps this call in
    // ErrorOf or RaisedBy.
    file->Open(Path("data.txd").c_str(), flags, password, nullptr, nullptr);
    return file;
  }

  // An empty file of the typed layout.
  std::unique_ptr<TXDFile> OpenTyped() { return OpenData(Structure(kTypedFields, kTypedLength), ""); }

  std::string Data() const { return ReadFile(Path("data.txd")); }

  // Holds every file a test makes; the directory counts in later tests are taken over it.
  testsupport::TempDir dir;
};

// Pads the text with spaces, or cuts it, to exactly `length` and then adds the line end: Line("a",
// 4) is "a   \r\n", 6 bytes, and with end "" only the padded field text is left.
std::string Line(const std::string& text, int length, const char* end = "\r\n") {
  std::string line = text;
  line.resize(static_cast<size_t>(length), ' ');
  return line + end;
}

// ------------------------------------------------------------------------------------------------ opening

TEST_F(TXDFileTest, ThePickListOpensReadOnlyWithItsStructureFileAsTheAlternate) {
  // As the dictionary editor writes them: lines of 54 characters and CR LF under a temporary name, and a
  // structure whose column numbers start at 1.
  WriteFile(Path("pick"), Line("000 No nutrient value", 54) + Line("001 Apple, raw", 54) + Line("002 Bread", 54));
  // The structure file gets a name that Open could not find on its own, so it has to be passed in
  // as the alternate. StartingCol=1 with ByteOffset=1 puts the field at byte 0.
  WriteFile(Path("pickstruct"),
            "[FileInfo]\r\nTitle=Food Info\r\nNumberOfFields=1\r\nRecordLength=54\r\nStartingCol=1\r\n\r\n"
            "[Field1]\r\nFieldName=Food Id/Name\r\nType=A\r\nLength=54\r\nByteOffset=1\r\n");
  TXDFile file;
  // The fourth argument is the alternate structure path, and the open is read only.
  file.Open(Path("pick").c_str(), ZDIO_OPEN_READ, nullptr, Path("pickstruct").c_str(), nullptr);
  EXPECT_EQ(file.GetNumRecords(), 3);
  EXPECT_EQ(file.GetNumberOfFields(), 1);
  // A line length covers the line end: 54 bytes of record plus CR LF gives 56.
  EXPECT_EQ(file.GetLineLength(), 56);
  file.GotoRecord(2, nullptr);
  EXPECT_EQ(Alpha(*file.GetCurrentRecord(), 0, true), "001 Apple, raw");
  // Without deblank the field comes back at its full 54 characters, padded with spaces.
  EXPECT_EQ(Alpha(*file.GetCurrentRecord(), 0), Line("001 Apple, raw", 54, ""));
  file.GotoRecord(1, nullptr);
  // The field number is looked up with a lowercase name, and it still finds "Food Id/Name".
  EXPECT_EQ(Alpha(*file.GetCurrentRecord(), file.GetFieldNumber("food id/name"), true), "000 No nutrient value");
  // Opening through an alternate structure does not write a .zds beside the data.
  EXPECT_FALSE(Exists("pick.zds"));
}

TEST_F(TXDFileTest, TheLineEndIsFoundFromTheDataWhateverTheStructureSays) {
  // Each case pairs the Use CR and Use LF keys of the structure with a line end in the data that
  // does not match them; only the data decides the result.
  struct Case {
    const char* name;
    const char* useCR;
    const char* useLF;
    const char* end;
    int lineLength;
    int type;
  } cases[] = {
      {"LF under CR LF", "Y", "Y", "\n", 53, TXD_LINE_END_LF},
      {"CR LF under CR LF", "Y", "Y", "\r\n", 54, TXD_LINE_END_CRLF},
      {"CR under CR LF", "Y", "Y", "\r", 53, TXD_LINE_END_CR},
      {"CR LF under LF", "N", "Y", "\r\n", 54, TXD_LINE_END_CRLF},
      {"LF under CR", "Y", "N", "\n", 53, TXD_LINE_END_LF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These keys go into [FileInfo] through Structure's `extra` text.
    const std::string extra = std::string("Use CR=") + c.useCR + "\r\nUse LF=" + c.useLF + "\r\n";
    auto file = OpenData(Structure({{"Text", 'A', 52, 0}}, 52, extra),
                         Line("one", 52, c.end) + Line("two", 52, c.end) + Line("three", 52, c.end));
    // The line length is the 52 bytes of record plus the length of the end found in the data: 53
    // for LF or CR alone, 54 for CR LF.
    EXPECT_EQ(file->GetLineLength(), c.lineLength);
    EXPECT_EQ(file->GetLineEndType(), c.type);
    EXPECT_EQ(file->GetNumRecords(), 3);
    file->GotoRecord(3, nullptr);
    EXPECT_EQ(Alpha(*file->GetCurrentRecord(), 0, true), "three");
    // New lines take the file's own line end.
    ZdTransaction* transaction = file->BeginTransaction(true);
    file->GetCurrentRecord()->PutAlpha(0, "four");
    file->AppendRecord(transaction, nullptr, true);
    file->EndTransaction(transaction);
    file->Close();
    // The three lines already there take 3 × lineLength bytes (159 for LF), and the appended
    // fourth line starts right after them, with the same end.
    EXPECT_EQ(Data().substr(3u * static_cast<size_t>(c.lineLength)), Line("four", 52, c.end));
  }
}

// With no line end in the structure and no data to find one in, the default is CR LF.
TEST_F(TXDFileTest, AnEmptyFileWhoseStructureNamesNoLineEndGetsCRLFLines) {
  auto file = OpenData(Structure({{"Text", 'A', 3, 0}}, 3, "Use CR=N\r\nUse LF=N\r\n"), "");
  EXPECT_EQ(file->GetLineEndType(), TXD_LINE_END_CRLF);
  ZdTransaction* transaction = file->BeginTransaction(true);
  file->GetCurrentRecord()->PutAlpha(0, "abc");
  file->AppendRecord(transaction, nullptr, true);
  file->EndTransaction(transaction);
  EXPECT_EQ(Data(), "abc\r\n");
}

// With StartingCol=1 every ByteOffset moves down by one: Id at 1 reads bytes 0 to 2 ("042", so 42)
// and Name at 4 reads bytes 3 to 7.
TEST_F(TXDFileTest, StartingColumnOneMakesByteOffsetOneTheFirstByteOfTheLine) {
  auto file = OpenData(Structure({{"Id", 'I', 3, 1}, {"Name", 'A', 5, 4}}, 8, "StartingCol=1\r\n"),
                       "042apple\r\n007pear \r\n");
  EXPECT_EQ(file->FieldGetInfo(0)->GetByteOffset(), 0);
  EXPECT_EQ(file->GetCurrentRecord()->GetLong(0), 42);
  EXPECT_EQ(Alpha(*file->GetCurrentRecord(), 1), "apple");
  file->GotoRecord(2, nullptr);
  EXPECT_EQ(Alpha(*file->GetCurrentRecord(), 1, true), "pear");
}

// Each line here is 52 bytes plus CR LF, 54 in all, and every case below measures a tail left over
// after the three whole lines.
TEST_F(TXDFileTest, RecordCountsAndTheDataFilesThatOpenRefuses) {
  const std::string three = Line("a", 52) + Line("b", 52) + Line("c", 52);
  // A copy with an LF at byte 10, in the middle of the first record's text.
  std::string embedded = three;
  embedded[10] = '\n';
  struct Case {
    const char* name;
    std::string data;
    // Counts a field that the message check does not use when the case is a refusal.
    int records;  // -1: refused
    std::string message;
  } cases[] = {
      {"empty", "", 0, ""},
      {"three lines", three, 3, ""},
      // A last line shorter than a record is torn, not a line to drop; an empty line at the end holds none.
      {"one stray byte", three + "x", -1,
       "Record 4 of \"" + Path("data.txd") + "\" is cut short: 1 of its 54 bytes are there"},
      {"L - 3 stray bytes", three + std::string(51, 'x'), -1,
       "Record 4 of \"" + Path("data.txd") + "\" is cut short: 51 of its 54 bytes are there"},
      {"a torn line that ends in a line end", three + "x\r\n", -1,
       "Record 4 of \"" + Path("data.txd") + "\" is cut short: 3 of its 54 bytes are there"},
      {"an empty line after the last", three + "\r\n", 3, ""},
      {"L - 2 stray bytes", three + std::string(52, 'x'), -1, "The end-of-line indicator is missing from the last record."},
      {"last line end missing", three.substr(0, three.size() - 2), -1,
       "The end-of-line indicator is missing from the last record."},
      {"no line end after the first record", std::string(160, 'x'), -1,
       "Line termination character not found in first record of " + Path("data.txd") +
           " with record length 52."},
      {"second line too long", Line("a", 52) + Line("bb", 53) + Line("c", 52), -1,
       "Line termination character not found in second record of " + Path("data.txd") + " with record length 52."},
      {"LF inside the first record", embedded, -1, "CR or LF found embedded in record."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("data.zds"), Structure({{"Text", 'A', 52, 0}}, 52));
    WriteFile(Path("data.txd"), c.data);
    TXDFile file;
    // RaisedBy catches what Open throws, so a refusal ends up as a message to compare and the loop
    // goes on to the next case.
    const ZdRaised raised = RaisedBy([&] { file.Open(Path("data.txd").c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr); });
    // Files that open must raise nothing at all; the message is printed only when one does.
    if (c.records >= 0) {
      EXPECT_FALSE(raised.raised) << raised.message;
      EXPECT_EQ(file.GetNumRecords(), c.records);
    } else {
      // Refused cases compare only the message. A tail of up to 51 bytes is reported as a record
      // cut short, while 52 bytes (a full record with no end) is reported as a missing line end.
      EXPECT_EQ(raised.message, c.message);
    }
  }
  // The embedded line end is reported as a record-length failure.
  WriteFile(Path("data.txd"), embedded);
  TXDFile file;
  EXPECT_THROW(file.Open(Path("data.txd").c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr), ZdLRECLException);
}

// Each kind of line end from shiftedlines is run in turn over the same 8 records, whose lines
// shift partway through the file.
TEST_F(TXDFileTest, LinesThatShiftedInTheMiddleOfTheFileAreRefusedRecordByRecord) {
  for (const char* end : shiftedlines::kLineEnds) {
    SCOPED_TRACE(testing::PrintToString(std::string(end)));
    auto file = OpenData(shiftedlines::kStructure, shiftedlines::Data(end), ZDIO_OPEN_READ);
    ASSERT_EQ(file->GetNumRecords(), 8);
    // In order, backwards and into another record alike.
    std::unique_ptr<ZdFileRecord> other(file->GetNewRecord());
    // Forward to 8, then back down to 1, so that reads work from either direction.
    for (int32_t n : {1, 2, 3, 4, 5, 6, 7, 8, 6, 5, 4, 3, 2, 1}) {
      SCOPED_TRACE(n);
      // Odd numbers read into the separate record and even ones into the file's current record
      // (nullptr); both must give the same result.
      EXPECT_EQ(shiftedlines::Read(*file, n, n % 2 ? other.get() : nullptr),
                shiftedlines::Expected(n, Path("data.txd")));
    }
  }
}

// Each case writes a structure that the 10-byte line cannot hold and checks the exact message that
// Open gives for it.
TEST_F(TXDFileTest, StructuresThatDoNotFitALineAreRefused) {
  const std::string data = Line("abc", 10);
  const std::string file = Path("data.zds");
  struct Case {
    const char* name;
    std::string structure;
    std::string message;
  } cases[] = {
      {"field past the record", Structure({{"A", 'A', 8, 4}}, 10),
       "Field \"A\" ends on byte 12, past the record length 10, in the structure of " + Path("data.txd")},
      {"record length 0", Structure({{"A", 'A', 8, 0}}, 0),
       "Invalid value 0 for \"RecordLength\" in the structure of " + Path("data.txd")},
      {"record length beyond a 16-bit line", Structure({{"A", 'A', 8, 0}}, 32766),
       "Invalid value 32766 for \"RecordLength\" in the structure of " + Path("data.txd")},
      {"more fields counted than described", "[FileInfo]\r\nNumberOfFields=2\r\nRecordLength=10\r\n\r\n"
                                             "[Field1]\r\nFieldName=A\r\nType=A\r\nLength=8\r\nByteOffset=0\r\n",
       "Invalid value 2 for \"NumberOfFields\" in the structure of " + Path("data.txd")},
      {"offset before the starting column", Structure({{"A", 'A', 8, 0}}, 10, "StartingCol=1\r\n"),
       "Field \"A\" at byte offset 0 lies before column 1, the first of the line, in the structure of " +
           Path("data.txd")},
  };
  // The structure and data are rewritten for each case, and a fresh TXDFile opens them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(file, c.structure);
    WriteFile(Path("data.txd"), data);
    TXDFile txd;
    // ErrorOf returns the message of whatever Open throws.
    EXPECT_EQ(ErrorOf([&] { txd.Open(Path("data.txd").c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr); }),
              c.message);
  }
}

// The structure has no NumberOfFields and no RecordLength keys, and it still opens.
TEST_F(TXDFileTest, WithoutCountAndLengthKeysTheFieldsTellThem) {
  auto file = OpenData("[FileInfo]\r\nTitle=T\r\n\r\n[Field1]\r\nFieldName=A\r\nType=A\r\nLength=3\r\nByteOffset=0\r\n\r\n"
                       "[Field2]\r\nFieldName=B\r\nType=A\r\nLength=2\r\nByteOffset=3\r\n",
                       "abcde\nfghij\n");
  // The count comes from the two [Field] sections, and the record length from their widths, 3 + 2
  // = 5; with LF that makes 6-byte lines.
  EXPECT_EQ(file->GetNumberOfFields(), 2);
  EXPECT_EQ(file->GetLineLength(), 6);
  EXPECT_EQ(file->GetNumRecords(), 2);
}

// Two 5-byte records with CR LF, then an empty line, which adds no record.
TEST_F(TXDFileTest, ReadingPastTheLastRecordFailsOnTheRequiredRead) {
  auto file = OpenData(Structure({{"Text", 'A', 5, 0}}, 5), Line("a", 5) + Line("b", 5) + "\r\n");
  ASSERT_EQ(file->GetNumRecords(), 2);
  // A record past the last is not range-checked first; it fails when the read is made.
  EXPECT_EQ(ErrorOf([&] { file->GotoRecord(3, nullptr); }),
            "Unable to perform a required read at offset 16 of \"" + Path("data.txd") + "\"");
  // Record 0 is refused by the range check before any read.
  EXPECT_EQ(ErrorOf([&] { file->GotoRecord(0, nullptr); }),
            "Record 0 is outside 1 to 2 of \"" + Path("data.txd") + "\"");
}

// Both directions of blob streaming throw ZdNotImplementedError at notification level, with the
// same message.
TEST_F(TXDFileTest, StreamingIsRefusedAsANotification) {
  auto file = OpenTyped();
  ZdBlob stream;
  for (auto call : std::vector<std::function<void()>>{[&] { file->Read(stream); }, [&] { file->Write(stream); }}) {
    const ZdRaised raised = RaisedBy<ZdNotImplementedError>(call);
    EXPECT_EQ(raised.message, "TXDFile is not streamable");
    EXPECT_EQ(raised.level, ZdNotificationLevel);
  }
}

// ------------------------------------------------------------------------------------------- typed access

TEST_F(TXDFileTest, TypedValuesAreStoredAsLeftAlignedText) {
  // Each value is put through its typed call, and then the raw line is compared with the text it
  // should have turned into.
  auto file = OpenTyped();
  ZdFileRecord& record = *file->GetCurrentRecord();
  record.PutAlpha(0, "Apple");
  record.PutLong(1, -2147483647);
  record.PutShort(2, -32768);
  record.PutUnsignedShort(3, 65535);
  record.PutUnsignedLong(4, 4294967295u);
  // Price has precision 2, so 3.14159 is stored as "3.14" padded to 8 characters, and it reads
  // back as 3.14.
  record.PutNumber(5, 3.14159);
  record.PutBoolean(6, true);
  record.PutDate(7, "20240315");
  // The time is given on a 12-hour clock and stored as 9 digits of 24-hour time, "134502000".
  record.PutTime(8, ZdTime("1:45:02 pm"));
  ZdTimestamp stamp;
  stamp.CopyFromString("20240315134502123");
  record.PutTimestamp(9, stamp);

  const std::string expected = "Apple     -2147483647         -32768" "65535 4294967295 3.14    1" "20240315" "134502000"
                               "20240315134502123" "\r\n";
  // The buffer is the record length, and WriteToBuffer fills it with the 96 bytes of fields
  // followed by CR LF.
  std::string raw(record.GetRecordLength(), '\0');
  record.WriteToBuffer(raw.data());
  EXPECT_EQ(raw, expected);

  EXPECT_EQ(Alpha(record, 0), "Apple     ");
  EXPECT_EQ(Alpha(record, 0, true), "Apple");
  EXPECT_EQ(record.GetLong(1), -2147483647);
  EXPECT_EQ(record.GetShort(2), -32768);
  EXPECT_EQ(record.GetUnsignedShort(3), 65535);
  EXPECT_EQ(record.GetUnsignedLong(4), 4294967295u);
  EXPECT_DOUBLE_EQ(record.GetNumber(5), 3.14);
  EXPECT_TRUE(record.GetBoolean(6));
  ZdDate date;
  record.GetDate(7, date);
  EXPECT_STREQ(date.GetString(), "20240315");
  ZdTime time;
  record.GetTime(8, time);
  EXPECT_STREQ(time.GetString(), "134502000");
  ZdTimestamp back;
  record.GetTimestamp(9, back);
  char digits[18];
  back.CopyToString(digits);
  EXPECT_STREQ(digits, "20240315134502123");

  // The record layer's display text works from the same values.
  char text[64];
  // The display text has no padding: the 11-wide Big field gives just its 10 digits.
  record.ZdFieldGet(4, text, sizeof text, false);
  EXPECT_STREQ(text, "4294967295");
  record.ZdFieldGet(5, text, sizeof text, false);
  EXPECT_STREQ(text, "3.14");
}

TEST_F(TXDFileTest, TextWrittenByOtherMeansReadsAsTheNumberAtItsStart) {
  // Name Count Small Unsigned Big Price Flag Day Clock Stamp
  const std::string line = "          " "  12   7x           " "      " "      " "-1         " "        " " " "20240231"
                            "999999999" "                 ";
  // The line is laid out field by field in the same order as kTypedFields, as the comment above it
  // lists.
  auto file = OpenData(Structure(kTypedFields, kTypedLength), line + "\r\n");
  ZdFileRecord& record = *file->GetCurrentRecord();
  // Count holds "  12   7x": leading spaces are skipped, and only the number at the start, 12, is
  // read.
  EXPECT_EQ(record.GetLong(1), 12);
  EXPECT_TRUE(record.GetIsBlank(0));
  EXPECT_FALSE(record.GetIsBlank(1));
  // After PutBlank the long reads as its blank value, the smallest 32-bit integer.
  record.PutBlank(1);
  EXPECT_EQ(record.GetLong(1), -2147483647 - 1);
  // Blank fields give the blank values of their types.
  EXPECT_EQ(record.GetShort(2), -32768);
  EXPECT_EQ(record.GetUnsignedShort(3), 0);
  // Big holds "-1", and GetUnsignedLong gives 4294967295 for it.
  EXPECT_EQ(record.GetUnsignedLong(4), 4294967295u);
  // A blank Price reads as -1e30.
  EXPECT_EQ(record.GetNumber(5), -1e30);
  EXPECT_FALSE(record.GetBoolean(6));
  ZdDate date;
  record.GetDate(7, date);
  // Date and time text that is not a real value is passed back just as it is stored; GetDate and
  // GetTime do no checking here.
  EXPECT_STREQ(date.GetString(), "20240231");
  ZdTime time;
  record.GetTime(8, time);
  EXPECT_STREQ(time.GetString(), "999999999");
  ZdTimestamp stamp;
  record.GetTimestamp(9, stamp);
  char digits[18];
  stamp.CopyToString(digits);
  // A blank timestamp gives 17 zeros.
  EXPECT_STREQ(digits, "00000000000000000");
}

// Only "0" and an empty field read as false; "N" and any other text read as true.
TEST_F(TXDFileTest, BooleansAreFalseForZeroAndBlankOnly) {
  auto file = OpenTyped();
  ZdFileRecord& record = *file->GetCurrentRecord();
  struct Case {
    const char* text;
    bool value;
  } cases[] = {{"0", false}, {"", false}, {"1", true}, {"N", true}, {"x", true}};
  for (const Case& c : cases) {
    // Each case writes text straight into the 1-wide Flag field.
    record.PutAlpha(6, c.text);
    EXPECT_EQ(record.GetBoolean(6), c.value) << c.text;
  }
  // GetBoolean on the 10-wide Name field reads it through a 2-byte buffer, so the read is refused:
  // it needs 10 characters plus the NUL.
  EXPECT_EQ(ErrorOf([&] { record.GetBoolean(0); }),
            "Buffer 2 too small in GetAlpha() of TXDRec; need buffer length of 11");
}

TEST_F(TXDFileTest, ValuesAFieldCannotHoldAreRefusedAndLeaveTheFieldAsItWas) {
  // Every call below is refused, and the two values written just below must still be there
  // afterwards.
  auto file = OpenTyped();
  ZdFileRecord& record = *file->GetCurrentRecord();
  record.PutAlpha(0, "keep");
  record.PutLong(1, 5);
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {"CR in alpha", [&] { record.PutAlpha(0, "a\rb"); }, "TXD files do not support embedded returns in ALPHA fields"},
      {"LF in alpha", [&] { record.PutAlpha(0, "a\nb"); }, "TXD files do not support embedded returns in ALPHA fields"},
      {"one character too long", [&] { record.PutAlpha(0, "12345678901"); },
       "String \"12345678901\" of length 11 too large in PutAlpha() of TXDRec; max length 10"},
      {"number too wide", [&] { record.PutNumber(5, 123456.789); },
       "String \"123456.79\" of length 9 too large in PutAlpha() of TXDRec; max length 8"},
      {"not a number", [&] { record.PutNumber(5, std::nan("")); }, "nan is not a number a TXD field can hold"},
      {"invalid date", [&] { record.PutDate(7, "20240230"); }, "\"20240230\" is not a valid date."},
      {"buffer too small", [&] {
         // Five bytes cannot hold a 10-wide field and its NUL, even with deblank.
         char small[5];
         record.GetAlpha(0, small, sizeof small, true);
       },
       "Buffer 5 too small in GetAlpha() of TXDRec; need buffer length of 11"},
      {"no blob file", [&] { record.PutBLOB(0, std::make_unique<ZdBlob>("x", 2)); }, "No BLOB file pointer available."},
  };
  // Each case must throw exactly its own message.
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message) << c.name;
  EXPECT_EQ(Alpha(record, 0, true), "keep");
  EXPECT_EQ(record.GetLong(1), 5);

  // Numbers outside their type's range are refused, not wrapped.
  struct Range {
    // Field numbers 1 to 4 are Count, Small, Unsigned and Big of kTypedFields.
    int16_t field;
    const char* text;
    std::string message;
  } ranges[] = {
      {1, "2147483648", "\"2147483648\" does not fit in a long"},
      {1, "99999999999999999999", "\"99999999999999999999\" does not fit in a long"},
      {2, "32768", "\"32768\" does not fit in a short"},
      {3, "-1", "\"-1\" does not fit in an unsigned short"},
      {4, "4294967296", "\"4294967296\" does not fit in an unsigned long"},
      {4, "-2147483649", "\"-2147483649\" does not fit in an unsigned long"},
  };
  for (const Range& r : ranges) {
    // PutAlpha stores the text with no range check, so the error comes from the Get inside the
    // switch.
    record.PutAlpha(r.field, r.text);
    EXPECT_EQ(ErrorOf([&] {
                switch (r.field) {
                  case 1: record.GetLong(1); break;
                  case 2: record.GetShort(2); break;
                  case 3: record.GetUnsignedShort(3); break;
                  default: record.GetUnsignedLong(4); break;
                }
              }),
              r.message)
        << r.text;
  }
  // Clock is 9 wide, and GetTime wants exactly 9 digits, so "12:30" is refused.
  record.PutAlpha(8, "12:30");
  EXPECT_EQ(ErrorOf([&] {
              ZdTime time;
              record.GetTime(8, time);
            }),
            "\"12:30\" is not 9 digits");
}

TEST_F(TXDFileTest, AllFieldsGoInAndOutAsText) {
  // PutAllFields and GetAllFields move field text in and out through arrays of C strings.
  auto file = OpenTyped();
  ZdFileRecord& record = *file->GetCurrentRecord();
  const char* in[] = {"Pear", "42", "-3"};
  // Three strings go into fields 0 to 2, starting at field 0, and the call returns 3.
  EXPECT_EQ(record.PutAllFields(in, 3, 0), 3);
  // There are ten buffers of 64 bytes each, one for every field of the typed layout.
  std::vector<std::string> storage(10, std::string(64, '\0'));
  std::vector<char*> out;
  for (std::string& s : storage) out.push_back(s.data());
  // With these arguments, fields 1 and 2 land in out[1] and out[2], and the call returns 3.
  EXPECT_EQ(record.GetAllFields(out.data(), 2, 1, 64), 3);
  EXPECT_STREQ(out[1], "42");
  EXPECT_STREQ(out[2], "-3");
  // Asking for 10 fields from field 1 would run past field 9, the last of the 10.
  EXPECT_EQ(ErrorOf([&] { record.GetAllFields(out.data(), 10, 1, 64); }), "Attempt to GetFields past end of record");
  // Three fields from field 8 would need fields 8 to 10, and there is no field 10.
  EXPECT_EQ(ErrorOf([&] { record.PutAllFields(in, 3, 8); }), "Attempt to PutFields past end of record");
  record.Clear();
  EXPECT_TRUE(record.GetAllFieldsBlank());
}

// ------------------------------------------------------------------------------------------------ writing

TEST_F(TXDFileTest, AppendSaveInsertAndDeleteMoveWholeLines) {
  // The 4-wide field with CR LF gives 6-byte lines: "a" and "b".
  auto file = OpenData(Structure({{"Text", 'A', 4, 0}}, 4), Line("a", 4) + Line("b", 4));
  ZdFileRecord& record = *file->GetCurrentRecord();
  ZdTransaction* transaction = file->BeginTransaction(true);
  record.PutAlpha(0, "c");
  // AppendRecord returns the new record's number, 3.
  EXPECT_EQ(file->AppendRecord(transaction, nullptr, true), 3);
  file->GotoRecord(1, nullptr);
  record.PutAlpha(0, "A");
  // SaveRecord writes the current record back as record 1 and returns that number.
  EXPECT_EQ(file->SaveRecord(transaction, nullptr), 1);
  record.PutAlpha(0, "x");
  // DataInsert(2) puts the line before the old record 2, so b and c move down to become 3 and 4.
  EXPECT_EQ(file->DataInsert(2, &record), 2);
  // With 4 records, an insert at 5 is one past the end and so it appends.
  EXPECT_EQ(file->DataInsert(5, &record), 5);
  // Flush writes the changes to disk before the file's bytes are compared.
  file->Flush();
  EXPECT_EQ(Data(), Line("A", 4) + Line("x", 4) + Line("b", 4) + Line("c", 4) + Line("x", 4));

  std::unique_ptr<ZdFileRecord> removed(file->GetNewRecord());
  // The deleted line is copied into `removed`, which then holds "x".
  file->DataDelete(2, removed.get());
  EXPECT_EQ(Alpha(*removed, 0, true), "x");
  // With no record given, nothing is copied out; this deletes the x that was appended at the end.
  file->DataDelete(4, nullptr);
  file->Flush();
  EXPECT_EQ(Data(), Line("A", 4) + Line("b", 4) + Line("c", 4));
  EXPECT_EQ(file->GetNumRecords(), 3);

  // Record numbers outside the file are refused before anything moves.
  const std::string before = Data();
  const std::string name = Path("data.txd");
  struct Case {
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {[&] { file->DataInsert(0, &record); }, "Record 0 cannot be inserted into \"" + name + "\", which has 3 records"},
      {[&] { file->DataInsert(5, &record); }, "Record 5 cannot be inserted into \"" + name + "\", which has 3 records"},
      {[&] { file->DataModify(4, &record); }, "Record 4 is outside 1 to 3 of \"" + name + "\""},
      {[&] { file->DataModify(-1, &record); }, "Record -1 is outside 1 to 3 of \"" + name + "\""},
      {[&] { file->DataDelete(0, nullptr); }, "Record 0 is outside 1 to 3 of \"" + name + "\""},
      {[&] { file->DataDelete(4, nullptr); }, "Record 4 is outside 1 to 3 of \"" + name + "\""},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message);
  file->EndTransaction(transaction);
  // The commit after the refusals leaves the data exactly as it was.
  EXPECT_EQ(Data(), before);
  EXPECT_EQ(file->GetNumRecords(), 3);
}

TEST_F(TXDFileTest, EmptyAndRefreshFollowTheDataFile) {
  auto file = OpenData(Structure({{"Text", 'A', 4, 0}}, 4), Line("a", 4) + Line("b", 4));
  // Empty cuts the data file to nothing and resets the record count, the system set and the
  // current record number to 0.
  file->Empty();
  EXPECT_EQ(file->GetNumRecords(), 0);
  EXPECT_EQ(file->GetSystemSet().GetNumRecords(), 0);
  EXPECT_EQ(file->GetCurrentRecordNumber(), 0);
  EXPECT_EQ(Data(), "");

  // Lines another program added are seen after Refresh.
  WriteFile(Path("data.txd"), Line("p", 4) + Line("q", 4) + Line("r", 4));
  // Refresh reads the data file again: 3 records, 3 in the selection, and the current record is
  // moved to the first line.
  file->Refresh();
  EXPECT_EQ(file->GetNumRecords(), 3);
  EXPECT_EQ(file->GetRecordsInSelection(), 3);
  EXPECT_EQ(Alpha(*file->GetCurrentRecord(), 0, true), "p");
}

TEST_F(TXDFileTest, LocksGoThroughTheDataStreamAndBothCountsMustAgree) {
  auto file = OpenData(Structure({{"Text", 'A', 4, 0}}, 4), Line("a", 4));
  // A read lock on the file; `other` is a second, separate open of the same data.
  file->Lock(ZdIOLock::READ);
  TXDFile other(Path("data.txd").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
  // The helper checks that a read lock and a write lock held through the two objects block each
  // other.
  lockchecks::ExpectReadAndWriteLocksExcludeEachOther(*file, other);

  // Two write locks, then an unlock of a shared lock the file never counted: the stream releases one
  // count of its range while the file has no shared lock to release.
  file->Lock(ZdIOLock::WRITE);
  file->Lock(ZdIOLock::WRITE);
  // The lock counts kept by the file and by its stream no longer agree, and Unlock reports that.
  EXPECT_EQ(ErrorOf([&] { file->Unlock(ZdIOLock::READ); }), "ZdIO and ZdFile lock counts do not match");
}

// ------------------------------------------------------------------------------------------------- blobs

TEST_F(TXDFileTest, BlobsStayInTheFieldWhenTheyFitAndGoToTheBlobFileOtherwise) {
  // Field length 20: 8 characters of id and 12 of text; a blob of fewer than 12 bytes stays in the field.
  auto file = OpenData(Structure({{"Id", 'I', 4, 0}, {"Note", 'B', 20, 4}}, 24), "");
  ZdFileRecord& record = *file->GetCurrentRecord();
  ZdTransaction* transaction = file->BeginTransaction(true);
  // 11 bytes, fewer than the 12 of text room, so it stays in the field.
  const std::string small("short text", 11);  // with its NUL: 11 bytes
  // 12 bytes, not fewer than 12, so it goes to the blob file.
  const std::string limit("exactly 11c", 12);  // 12 bytes: to the blob file
  const std::string large = std::string("a longer text\r\nwith a line end") + '\0';
  const std::string binary("a\0b", 3);
  int32_t n = 0;
  // Ids 1 to 4 go with the blobs in this order.
  for (const std::string* value : {&small, &limit, &large, &binary}) {
    record.PutLong(0, ++n);
    // The length passed includes any NUL, so the NUL counts toward the 12-byte limit.
    record.PutBLOB(1, std::make_unique<ZdBlob>(value->data(), static_cast<int32_t>(value->size())));
    file->AppendRecord(transaction, nullptr, true);
  }
  file->EndTransaction(transaction);

  // The first 8 characters of the Note field hold the blob's id, 0 for a blob kept in the field,
  // and the next 12 hold its text cut to fit. The text stops at the first NUL, so binary shows
  // only "a".
  EXPECT_EQ(Data(), Line("1   0       short text", 24) + Line("2   1       exactly 11c", 24) +
                        Line("3   2       a longer tex", 24) + Line("4   3       a", 24));
  for (int32_t k = 1; k <= 4; ++k) {
    file->GotoRecord(k, nullptr);
    // Each record gives back its full blob, whether the blob sits in the field or in the blob
    // file.
    const std::string expected = k == 1 ? small : k == 2 ? limit : k == 3 ? large : binary;
    EXPECT_EQ(BlobText(record, 1), expected) << k;
  }
  ZdBlobFile& blobs = *file->GetBlobFile();
  // Three blobs went to the blob file, ids 1 to 3, each held by one line.
  EXPECT_EQ(blobs.GetNumDescriptors(), 3);
  for (int32_t id = 1; id <= 3; ++id) EXPECT_EQ(blobs.GetDescriptor(id).GetReferenceCount(), 1);

  // Saving a record keeps the blob it still holds, and a new blob replaces the old one's count. A count
  // that a change lets go falls at the commit, once the lines that no longer hold the blob are written.
  transaction = file->BeginTransaction(true);
  file->GotoRecord(2, nullptr);
  record.PutLong(0, 20);
  file->SaveRecord(transaction, nullptr);
  file->GotoRecord(3, nullptr);
  // A 4-byte blob fits in the field, so record 3 lets go of blob 2.
  record.PutBLOB(1, std::make_unique<ZdBlob>("new", 4));
  file->SaveRecord(transaction, nullptr);
  // Until the commit, blob 2 is still in use.
  EXPECT_TRUE(InUse(blobs, 2)) << "let go before the commit";
  file->EndTransaction(transaction);
  // Record 2 was saved with its blob unchanged, so blob 1 keeps a count of 1.
  EXPECT_EQ(blobs.GetDescriptor(1).GetReferenceCount(), 1);
  EXPECT_FALSE(InUse(blobs, 2));
  // The same blob in two records counts twice; deleting one leaves it to the other.
  transaction = file->BeginTransaction(true);
  file->GotoRecord(4, nullptr);
  // Appending the current record again, with blob 3 in it, makes a second line that holds blob 3.
  file->AppendRecord(transaction, nullptr, true);
  EXPECT_EQ(blobs.GetDescriptor(3).GetReferenceCount(), 2);
  file->EndTransaction(transaction);
  transaction = file->BeginTransaction(true);
  // Deleting the copy brings blob 3's count back down to 1.
  file->DataDelete(4, nullptr);
  file->EndTransaction(transaction);
  EXPECT_EQ(blobs.GetDescriptor(3).GetReferenceCount(), 1);
  // Any record can be rewritten, not only the one read last.
  transaction = file->BeginTransaction(true);
  std::unique_ptr<ZdFileRecord> other(file->GetNewRecord());
  // Record 4 is read into `other`, and then the current record moves to record 1.
  file->GotoRecord(4, other.get());
  file->GotoRecord(1, nullptr);
  other->PutBLOB(1, std::make_unique<ZdBlob>(large.data(), static_cast<int32_t>(large.size())));
  // DataModify writes `other` back as record 4 even though record 1 was read last; its new blob
  // lets go of blob 3.
  file->DataModify(4, other.get());
  file->EndTransaction(transaction);
  EXPECT_FALSE(InUse(blobs, 3));
  file->Close();

  // The reopen uses default arguments: with no flags given, only the file name is passed.
  TXDFile reopened(Path("data.txd").c_str());
  reopened.GotoRecord(4, nullptr);
  EXPECT_EQ(BlobText(*reopened.GetCurrentRecord(), 1), large);
  reopened.GotoRecord(3, nullptr);
  // "new" keeps its NUL: 4 bytes.
  EXPECT_EQ(BlobText(*reopened.GetCurrentRecord(), 1), std::string("new", 4));
}

// Changes made outside a transaction are committed by Close as a transaction's are: the lines with the
// blob table they rely on, then the counts the changed lines let go.
TEST_F(TXDFileTest, CloseCommitsBlobsChangedOutsideATransaction) {
  auto file = OpenData(Structure({{"Id", 'I', 4, 0}, {"Note", 'B', 20, 4}}, 24), "");
  ZdFileRecord& record = *file->GetCurrentRecord();
  const std::string before(40, 'b'), after(50, 'a');
  // The first blob, 40 bytes, goes to the blob file as id 1 in a committed transaction.
  ZdTransaction* transaction = file->BeginTransaction(true);
  record.PutLong(0, 1);
  record.PutBLOB(1, std::make_unique<ZdBlob>(before.data(), static_cast<int32_t>(before.size())));
  file->AppendRecord(transaction, nullptr, true);
  file->EndTransaction(transaction);

  file->GotoRecord(1, nullptr);
  // The 50-byte replacement becomes blob 2.
  record.PutBLOB(1, std::make_unique<ZdBlob>(after.data(), static_cast<int32_t>(after.size())));
  // No transaction is open here, and the record argument is nullptr.
  file->DataModify(1, nullptr);
  // Close is what commits the change in this test.
  file->Close();

  TXDFile reopened(Path("data.txd").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
  reopened.GotoRecord(1, nullptr);
  EXPECT_EQ(BlobText(*reopened.GetCurrentRecord(), 1), after);
  const ZdBlobFile& blobs = *reopened.GetBlobFile();
  EXPECT_FALSE(InUse(blobs, 1)) << "the blob the record let go is freed";
  // The new blob is held only by record 1.
  EXPECT_EQ(blobs.GetDescriptor(2).GetReferenceCount(), 1);
}

// ------------------------------------------------------------------------------------------ file level

TEST_F(TXDFileTest, CreateWritesANewTableAndTheObjectKeepsItsOwnStructure) {
  auto file = OpenData(Structure({{"Old", 'A', 4, 0}}, 4), Line("a", 4));
  // Create takes a new field list that has nothing to do with the open table's fields.
  ZdPointerArray fields;
  for (ZdField* field : {new ZdField("Key", 0, 'I', 6, 0, 0), new ZdField("Name", 1, 'A', 20, 0, 0)}) {
    fields.AddElement(&field, -1);
  }
  // PackFields lays the fields out one after another: Key at 0 and 6 wide, Name at 6 and 20 wide,
  // 26 bytes in all.
  file->PackFields(fields);
  // The base name has no extension; Create writes new.txd with no data and new.zds beside it.
  file->Create(Path("new").c_str(), fields, 0, false);

  EXPECT_EQ(ReadFile(Path("new.txd")), "");
  ZdIniFile structure(Path("new.zds").c_str(), true, false, ZDIO_OPEN_READ);
  ZdIniSection& info = *structure.GetSection("[FileInfo]");
  // FileName holds only the data file's name, with no folder.
  EXPECT_STREQ(info.GetString("FileName", ""), "new.txd");
  EXPECT_EQ(info.GetInt("NumberOfFields", 0), 2);
  EXPECT_EQ(info.GetInt("RecordLength", 0), 26);
  EXPECT_STREQ(structure.GetSection("[Field2]")->GetString("FieldName", ""), "Name");
  EXPECT_EQ(structure.GetSection("[Field2]")->GetInt("ByteOffset", 0), 6);

  // The object is still the old table.
  EXPECT_EQ(file->GetFileName(), Path("data.txd"));
  EXPECT_EQ(file->GetNumFields(), 1);
  EXPECT_STREQ(file->FieldGetInfo(0)->GetName(), "Old");
  EXPECT_EQ(Alpha(*file->GetCurrentRecord(), 0, true), "a");

  // Refusals leave everything as it was, the object included.
  const std::string zds = Path("new.zds");
  // A second Create with the same name is refused because the .zds already exists.
  EXPECT_EQ(ErrorOf([&] { file->Create(Path("new").c_str(), fields, 0, false); }),
            "Header file \"" + zds + "\" already exists");
  WriteFile(Path("other.txd"), "keep");
  // A data file that is there already is refused before any structure file is written; the 2
  // passed as the key count is not kept.
  EXPECT_EQ(ErrorOf([&] { file->Create(Path("other").c_str(), fields, 2, false); }),
            "Data file \"" + Path("other.txd") + "\" already exists");
  EXPECT_FALSE(Exists("other.zds"));
  EXPECT_EQ(ReadFile(Path("other.txd")), "keep");
  EXPECT_EQ(file->GetFileName(), Path("data.txd"));
  EXPECT_EQ(file->GetNumFields(), 1);
  EXPECT_EQ(file->GetPrimaryKeyFields(), 0);
  // A failure while the new table's structure stands in for the object's own (no such folder).
  EXPECT_NE(ErrorOf([&] { file->Create(Path("missing/new").c_str(), fields, 2, false); }), "<no exception>");
  EXPECT_EQ(file->GetFileName(), Path("data.txd"));
  EXPECT_EQ(file->GetNumFields(), 1);
  EXPECT_STREQ(file->FieldGetInfo(0)->GetName(), "Old");
  EXPECT_EQ(file->GetPrimaryKeyFields(), 0);
  // With nullptr, WriteStructure writes the object's own structure, and FileName=data.txd comes
  // right after the [FileInfo] header line.
  file->WriteStructure(nullptr);
  EXPECT_EQ(ReadFile(Path("data.zds")).find("FileName=data.txd"), 0u + std::string("[FileInfo]\r\n").size());

  // The new table opens and takes records.
  TXDFile created(Path("new.txd").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
  ZdTransaction* transaction = created.BeginTransaction(true);
  created.GetCurrentRecord()->PutLong(0, 7);
  created.GetCurrentRecord()->PutAlpha(1, "seven");
  created.AppendRecord(transaction, nullptr, true);
  created.EndTransaction(transaction);
  // Key is 6 wide and Name 20, so "7" is padded to 6 before "seven".
  EXPECT_EQ(ReadFile(Path("new.txd")), Line("7     seven", 26));
}

TEST_F(TXDFileTest, TheFileTypeMakesWorkingFiles) {
  // The file type's singleton makes a TXDFile that is used only through the ZdFile interface.
  std::unique_ptr<ZdFile> file(TXDFileType::Instance().NewFile());
  ZdPointerArray fields;
  ZdField* field = new ZdField("Word", 0, 'A', 5, 0, 0);
  fields.AddElement(&field, -1);
  // Create with the base name, then Open with the .txd name that Create writes.
  file->Create(Path("words").c_str(), fields, 0, false);
  file->Open(Path("words.txd").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);
  ZdTransaction* transaction = file->BeginTransaction(true);
  file->GetCurrentRecord()->PutAlpha(0, "hello");
  file->AppendRecord(transaction, nullptr, true);
  file->EndTransaction(transaction);
  EXPECT_EQ(file->GetNumRecords(), 1);
  EXPECT_STREQ(file->GetDescription(), "Flat (column based) ASCII Text File");
  EXPECT_EQ(ReadFile(Path("words.txd")), "hello\r\n");
}

TEST_F(TXDFileTest, WriteStructureReplacesTheStructureFileOnlyWhenComplete) {
  // LF lines with StartingCol=1, as in the starting-column test.
  auto file = OpenData(Structure({{"Id", 'I', 3, 1}, {"Name", 'A', 5, 4}}, 8, "StartingCol=1\r\n"),
                       "042apple\n007pear \n");
  const std::string before = ReadFile(Path("data.zds"));
  // A title that an INI file cannot give back stops the structure before anything is written.
  file->SetTitle("two\r\nlines");
  EXPECT_NE(ErrorOf([&] { file->WriteStructure(nullptr); }), "<no exception>");
  EXPECT_EQ(ReadFile(Path("data.zds")), before);
  // Only data.zds and data.txd are in the folder; no half-written file is left after the failure.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

  file->SetTitle("Fruit");
  file->WriteStructure(nullptr);
  ZdIniFile structure(Path("data.zds").c_str(), true, false, ZDIO_OPEN_READ);
  ZdIniSection& info = *structure.GetSection("[FileInfo]");
  EXPECT_STREQ(info.GetString("Title", ""), "Fruit");
  EXPECT_EQ(info.GetInt("NumberOfFields", -1), 2);
  EXPECT_EQ(info.GetInt("RecordLength", -1), 8);
  // The written structure counts from column 0, so Name's offset 4 under StartingCol=1 becomes 3.
  EXPECT_EQ(info.GetInt("StartingCol", -1), 0);
  // The Use CR and Use LF keys say CR LF even though the data has LF lines.
  EXPECT_STREQ(info.GetString("Use CR", ""), "Y");
  EXPECT_STREQ(info.GetString("Use LF", ""), "Y");
  EXPECT_EQ(structure.GetSection("[Field2]")->GetInt("ByteOffset", -1), 3);
  file->Close();

  // The structure written says CR LF; the data's own LF is found again.
  TXDFile reopened(Path("data.txd").c_str());
  // The line end is taken from the data again, not from the structure's keys.
  EXPECT_EQ(reopened.GetLineEndType(), TXD_LINE_END_LF);
  reopened.GotoRecord(2, nullptr);
  EXPECT_EQ(Alpha(*reopened.GetCurrentRecord(), 1, true), "pear");
}

TEST_F(TXDFileTest, APasswordScramblesTheRecordsAndKeepsTheLineEndsPlain) {
  // Not used in the loop below.
  const std::string plain = Line("first", 12) + Line("second", 12) + Line("third", 12);
  for (const char* end : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(std::strlen(end));
    const std::string data = Line("first", 12, end) + Line("second", 12, end) + Line("third", 12, end);
    auto file = OpenData(Structure({{"Text", 'A', 12, 0}}, 12), data);
    // ZdEncrypt scrambles the open file's records in place and changes its password.
    file->ZdEncrypt("secret");
    const std::string scrambled = Data();
    // Scrambling keeps the size: each 12-byte record stays 12 bytes long.
    ASSERT_EQ(scrambled.size(), data.size());
    EXPECT_NE(scrambled, data);
    const size_t line = 12 + std::strlen(end);
    // In each line the end starts at byte 12 and is left unscrambled.
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(scrambled.substr(k * line + 12, std::strlen(end)), end);
    EXPECT_EQ(file->GetNumRecords(), 3);
    file->GotoRecord(2, nullptr);
    EXPECT_EQ(Alpha(*file->GetCurrentRecord(), 0, true), "second");
    file->Close();

    // The file opens again with its password only.
    EXPECT_EQ(ErrorOf([&] { TXDFile wrong(Path("data.txd").c_str(), ZDIO_OPEN_READ, "other"); }),
              "Invalid password for \"" + Path("data.txd") + "\"");
    TXDFile reopened(Path("data.txd").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, "secret");
    // The line end type is still found from the scrambled data: a 2-byte end is CR LF, and a
    // single byte is LF or CR.
    EXPECT_EQ(reopened.GetLineEndType(), std::strlen(end) == 2 ? TXD_LINE_END_CRLF
                                         : end[0] == '\n'      ? TXD_LINE_END_LF
                                                               : TXD_LINE_END_CR);
    reopened.GotoRecord(3, nullptr);
    EXPECT_EQ(Alpha(*reopened.GetCurrentRecord(), 0, true), "third");
    // New lines are scrambled the same way.
    ZdTransaction* transaction = reopened.BeginTransaction(true);
    reopened.GetCurrentRecord()->PutAlpha(0, "fourth");
    // The appended line is scrambled like the others; the comparison after ZdDecrypt shows it
    // comes back plain.
    reopened.AppendRecord(transaction, nullptr, true);
    reopened.EndTransaction(transaction);
    // ZdDecrypt refuses a password other than the file's own.
    EXPECT_EQ(ErrorOf([&] { reopened.ZdDecrypt("wrong"); }), "Invalid password modification attempted.");
    reopened.ZdDecrypt("secret");
    // After decryption the data is the original three lines plus the appended fourth, all plain.
    EXPECT_EQ(Data(), data + Line("fourth", 12, end));
    reopened.Close();
    // No password is needed once the file is plain.
    TXDFile plainAgain(Path("data.txd").c_str());
    EXPECT_EQ(plainAgain.GetNumRecords(), 4);
  }
}

// A table whose structure holds no password has plain records, whatever password an open is given: they are
// read plain, a commit through that open writes them plain, and an open without a password reads every one
// of them.
TEST_F(TXDFileTest, APasswordGivenToATableWithoutOneLeavesItsRecordsPlain) {
  const std::string second = "second";
  for (const char* end : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(std::strlen(end) == 2 ? "CR LF" : end[0] == '\n' ? "LF" : "CR");
    const std::string data = Line("first", 12, end) + Line(second, 12, end) + Line("third", 12, end);
    // Any exception is caught into `raised`, so a throw fails only this case and the loop goes on
    // to the other line ends.
    const ZdRaised raised = RaisedBy([&] {
      // The password is given to an open whose structure has none.
      auto file = OpenData(Structure({{"Text", 'A', 12, 0}}, 12), data, ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, "secret");
      ASSERT_EQ(file->GetNumRecords(), 3);
      for (int32_t n = 1; n <= 3; ++n) {
        file->GotoRecord(n, nullptr);
        EXPECT_EQ(Alpha(*file->GetCurrentRecord(), 0, true), n == 1 ? "first" : n == 2 ? second : "third");
      }
      ZdTransaction* transaction = file->BeginTransaction(true);
      file->GotoRecord(1, nullptr);
      file->GetCurrentRecord()->PutAlpha(0, "changed");
      file->SaveRecord(transaction, nullptr);
      file->GetCurrentRecord()->PutAlpha(0, "fourth");
      file->AppendRecord(transaction, nullptr, true);
      file->EndTransaction(transaction);
      file->Close();
      // The saved change and the appended line are both on disk in plain text.
      EXPECT_EQ(Data(), Line("changed", 12, end) + Line(second, 12, end) + Line("third", 12, end) +
                            Line("fourth", 12, end));
      // The commit adds no Password key to the structure.
      EXPECT_EQ(ReadFile(Path("data.zds")).find("Password"), std::string::npos);
      TXDFile plain(Path("data.txd").c_str(), ZDIO_OPEN_READ);
      ASSERT_EQ(plain.GetNumRecords(), 4);
      plain.GotoRecord(4, nullptr);
      EXPECT_EQ(Alpha(*plain.GetCurrentRecord(), 0, true), "fourth");
    });
    EXPECT_FALSE(raised.raised) << raised.message;
  }
}

TEST_F(TXDFileTest, AFailedRescrambleLeavesBothFilesAsTheyWere) {
  // Two 6-wide lines, with no password set.
  auto file = OpenData(Structure({{"Text", 'A', 6, 0}}, 6), Line("one", 6) + Line("two", 6));
  const std::string data = Data();
  const std::string structure = ReadFile(Path("data.zds"));
  // A title that cannot be written makes the structure part of the rescramble fail.
  file->SetTitle("two\r\nlines");
  EXPECT_NE(ErrorOf([&] { file->ZdEncrypt("secret"); }), "<no exception>");
  EXPECT_EQ(Data(), data);
  EXPECT_EQ(ReadFile(Path("data.zds")), structure);
  // Only the two table files are there; nothing else was left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
  // The file is still open, without a password.
  file->GotoRecord(2, nullptr);
  EXPECT_EQ(Alpha(*file->GetCurrentRecord(), 0, true), "two");
  file->SetTitle("Fine");
  // With a title that can be written, the same call scrambles the data.
  file->ZdEncrypt("secret");
  EXPECT_NE(Data(), data);
}

// ----------------------------------------------------------------------------------- indexes and copies

std::vector<int32_t> Found(ZdFile& file, int16_t field, const void* value) {
  // The set has room for every record number of the file.
  ZdSet out(file.GetNumRecords());
  file.Search(field, value, nullptr, out, 0, false);
  std::vector<int32_t> found;
  // GetNextInSet(0) gives the first member, and a return of 0 ends the walk, so the results come
  // out in ascending order.
  for (int32_t r = out.GetNextInSet(0); r != 0; r = out.GetNextInSet(r)) found.push_back(r);
  return found;
}

std::vector<int32_t> FoundLong(ZdFile& file, int16_t field, int32_t value) {
  unsigned char raw[4];
  ZdStoreLE32(raw, static_cast<uint32_t>(value));
  return Found(file, field, raw);
}

// Both fields have Index=1; their index files are data.000 for Name and data.001 for Code.
const char kIndexedStructure[] =
    "[FileInfo]\r\nNumberOfFields=2\r\nRecordLength=10\r\n\r\n"
    "[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=6\r\nByteOffset=0\r\nIndex=1\r\n\r\n"
    "[Field2]\r\nFieldName=Code\r\nType=I\r\nLength=4\r\nByteOffset=6\r\nIndex=1\r\n\r\n";

TEST_F(TXDFileTest, SecondaryIndexesFollowAppendedAndSavedRecords) {
  auto file = OpenData(kIndexedStructure, Line("apple 1", 10) + Line("pear  2", 10));
  ZdFileRecord& record = *file->GetCurrentRecord();
  ZdTransaction* transaction = file->BeginTransaction(true);
  // The index files exist by the time the transaction has begun.
  EXPECT_TRUE(Exists("data.000"));
  EXPECT_TRUE(Exists("data.001"));
  record.PutAlpha(0, "plum");
  record.PutLong(1, 2);
  file->AppendRecord(transaction, nullptr, true);
  file->GotoRecord(1, nullptr);
  record.PutLong(1, 3);
  // Record 1's Code changes from 1 to 3, and record 3 was appended with Code 2.
  file->SaveRecord(transaction, nullptr);
  file->EndTransaction(transaction);

  EXPECT_EQ(Found(*file, 0, "plum"), std::vector<int32_t>{3});
  // Records 2 and 3 both hold Code 2, in record order.
  EXPECT_EQ(FoundLong(*file, 1, 2), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(FoundLong(*file, 1, 3), std::vector<int32_t>{1});
  // No record is left with Code 1 after the save.
  EXPECT_TRUE(FoundLong(*file, 1, 1).empty());
  file->Close();

  // The index files saved at close serve the next open.
  TXDFile reopened(Path("data.txd").c_str());
  EXPECT_EQ(FoundLong(reopened, 1, 2), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Found(reopened, 0, "apple"), std::vector<int32_t>{1});
  reopened.Close();

  // Empty deletes the index files and builds them again for the empty table.
  auto emptied = OpenData(kIndexedStructure, Data());
  emptied->Empty();
  // After Empty, data.000 is there again and nothing is found in it.
  EXPECT_TRUE(Exists("data.000"));
  EXPECT_TRUE(Found(*emptied, 0, "apple").empty());
}

TEST_F(TXDFileTest, CreateCanBuildEmptyIndexesForTheNewTable) {
  TXDFile file;
  ZdPointerArray fields;
  // Each field gets an index count of 1 before the layout is packed.
  for (ZdField* field : {new ZdField("Key", 0, 'I', 6, 0, 0), new ZdField("Name", 1, 'A', 10, 0, 0)}) {
    field->SetIndexCount(1);
    fields.AddElement(&field, -1);
  }
  file.PackFields(fields);
  // One primary key field, and the last argument set to true: index files are built for the new
  // table.
  file.Create(Path("keyed").c_str(), fields, 1, true);
  EXPECT_TRUE(ZdFile::GetIsIndexFile(Path("keyed.000").c_str()));
  EXPECT_TRUE(ZdFile::GetIsIndexFile(Path("keyed.001").c_str()));
  ZdIniFile structure(Path("keyed.zds").c_str(), true, false, ZDIO_OPEN_READ);
  EXPECT_EQ(structure.GetSection("[FileInfo]")->GetInt("PrimaryKeyFields", 0), 1);
  // Create leaves this object with no fields and no key count.
  EXPECT_EQ(file.GetPrimaryKeyFields(), 0);
  EXPECT_EQ(file.GetNumFields(), 0);

  file.Open(Path("keyed.txd").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);
  ZdTransaction* transaction = file.BeginTransaction(true);
  file.GetCurrentRecord()->PutLong(0, 9);
  file.GetCurrentRecord()->PutAlpha(1, "nine");
  file.AppendRecord(transaction, nullptr, true);
  file.EndTransaction(transaction);
  std::unique_ptr<ZdFileRecord> key(file.GetNewRecord());
  key->PutLong(0, 9);
  // The key record holds only field 0, and it finds record 1.
  EXPECT_EQ(file.GetRecordNumberByKey(*key), 1);
}

TEST_F(TXDFileTest, RenameAndDeleteTakeTheBlobAndIndexFilesWithTheTable) {
  // The structure has neither NumberOfFields nor RecordLength values to match; Code is indexed and
  // Note is a blob.
  WriteFile(Path("data.zds"), "[FileInfo]\r\nRecordLength=24\r\n\r\n"
                              "[Field1]\r\nFieldName=Code\r\nType=I\r\nLength=4\r\nByteOffset=0\r\nIndex=1\r\n\r\n"
                              "[Field2]\r\nFieldName=Note\r\nType=B\r\nLength=20\r\nByteOffset=4\r\n\r\n");
  WriteFile(Path("data.txd"), "");
  {
    TXDFile file(Path("data.txd").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    ZdTransaction* transaction = file.BeginTransaction(true);
    // 41 bytes with the NUL, more than the 12 bytes of text room, so the note goes to data.zdb.
    const std::string note = std::string(40, 'n') + '\0';
    file.GetCurrentRecord()->PutLong(0, 5);
    file.GetCurrentRecord()->PutBLOB(1, std::make_unique<ZdBlob>(note.data(), static_cast<int32_t>(note.size())));
    file.AppendRecord(transaction, nullptr, true);
    file.EndTransaction(transaction);
  }
  ASSERT_TRUE(Exists("data.zdb"));
  ASSERT_TRUE(Exists("data.000"));

  TXDFile file;
  // The new name comes first and the old one second; both are base names without extensions.
  file.Rename(Path("notes").c_str(), Path("data").c_str(), nullptr);
  // None of the old names is left: data, structure, blob and index files all moved.
  for (const char* name : {"data.txd", "data.zds", "data.zdb", "data.000"}) EXPECT_FALSE(Exists(name)) << name;
  file.Open(Path("notes.txd").c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
  EXPECT_EQ(BlobText(*file.GetCurrentRecord(), 1), std::string(40, 'n') + '\0');
  EXPECT_EQ(FoundLong(file, 0, 5), std::vector<int32_t>{1});
  file.Close();
  EXPECT_TRUE(Exists("notes.000"));

  // Deleting by base name takes every file of the table, and the folder ends up empty.
  file.DeleteFile(Path("notes").c_str(), 0, true, true);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

TEST_F(TXDFileTest, CreateFromCopiesAnyFileAndReplacesATargetOnlyWhenTheCopyIsComplete) {
  // A target that exists already, with an index file of its own.
  WriteFile(Path("copy.zds"), Structure({{"Old", 'A', 3, 0}}, 3));
  WriteFile(Path("copy.txd"), Line("old", 3));
  // A 6-byte header followed by text makes a stand-alone index file, used only for a byte-for-byte
  // comparison afterwards.
  std::string indexBytes(6, '\0');
  ZdStoreLE32(reinterpret_cast<unsigned char*>(indexBytes.data()), 3);
  ZdStoreLE16(reinterpret_cast<unsigned char*>(indexBytes.data() + 4), 510);
  WriteFile(Path("copy.000"), indexBytes + "old index");
  const std::string oldData = ReadFile(Path("copy.txd"));
  const std::string oldStructure = ReadFile(Path("copy.zds"));
  const std::string oldIndex = ReadFile(Path("copy.000"));

  // A value the copy cannot hold (a line end, which a CSV value may have) stops it at the third record.
  WriteFile(Path("in.csv"), "Code,Name\r\n1,apple\r\n2,pear\r\n3,\"two\r\nlines\"\r\n");
  auto csvSource = std::make_unique<CSVFile>(',', '"', nullptr, nullptr);
  csvSource->GuessOpen(Path("in.csv").c_str(), ZDIO_OPEN_READ, true);
  TXDFile copy;
  // The error names the source file, the record and the field, and gives the alpha refusal's
  // message.
  EXPECT_EQ(ErrorOf([&] { copy.CreateFrom(Path("copy.txd").c_str(), *csvSource, nullptr); }),
            "Record 3 of \"" + Path("in.csv") + "\": Field \"Name\": TXD files do not support embedded returns in "
            "ALPHA fields");
  EXPECT_EQ(ReadFile(Path("copy.txd")), oldData);
  EXPECT_EQ(ReadFile(Path("copy.zds")), oldStructure);
  EXPECT_EQ(ReadFile(Path("copy.000")), oldIndex);
  // The folder has copy.txd, copy.zds, copy.000 and in.csv, and nothing that the failed copy made.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);

  // A cancelled copy changes nothing either.
  std::string many;
  // 2500 lines of 12 bytes; each line's number is cut to the 4-wide Code field and padded.
  for (int i = 0; i < 2500; ++i) many += Line(std::to_string(i), 12);
  auto source = OpenData(Structure({{"Code", 'I', 4, 0}, {"Name", 'A', 8, 4}}, 12), many);
  ZdFakeProgress progress(1);
  // The progress object cancels the copy, and CreateFrom throws ZdFileCanceledException.
  EXPECT_THROW(copy.CreateFrom(Path("copy.txd").c_str(), *source, &progress), ZdFileCanceledException);
  EXPECT_EQ(ReadFile(Path("copy.txd")), oldData);
  EXPECT_EQ(ReadFile(Path("copy.000")), oldIndex);
  // The two new entries are the data.zds and data.txd written by OpenData.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 6);

  // A complete copy replaces the target, takes the place of its index file and stays open on it.
  source = OpenData(Structure({{"Code", 'I', 4, 0}, {"Name", 'A', 8, 4}}, 12),
                    Line("1   apple", 12) + Line("2   pear", 12));
  // CreateFrom copies the source into copy.txd and leaves `copy` open on the result.
  copy.CreateFrom(Path("copy.txd").c_str(), *source, nullptr);
  EXPECT_EQ(copy.GetFileName(), Path("copy.txd"));
  EXPECT_EQ(copy.GetNumRecords(), 2);
  // The completed copy is not left in an indexing state.
  EXPECT_FALSE(copy.GetIndexingState());
  EXPECT_EQ(ReadFile(Path("copy.txd")), Line("1   apple", 12) + Line("2   pear", 12));
  // The target's old index file is removed, so only the source's two table files are added beside
  // the copy: 5 entries.
  EXPECT_FALSE(Exists("copy.000"));
  ZdIniFile structure(Path("copy.zds").c_str(), true, false, ZDIO_OPEN_READ);
  EXPECT_STREQ(structure.GetSection("[FileInfo]")->GetString("FileName", ""), "copy.txd");
  EXPECT_EQ(structure.GetSection("[FileInfo]")->GetInt("RecordLength", 0), 12);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 5);

  // From a CSV file, whose structure has no fixed-width keys: the fields give the record length.
  WriteFile(Path("foods.csv"), "Id,Name\r\n1,Apple\r\n2,\"Bread, white\"\r\n");
  CSVFile csv(',', '"', nullptr, nullptr);
  csv.GuessOpen(Path("foods.csv").c_str(), ZDIO_OPEN_READ, true);
  TXDFile fixed;
  fixed.CreateFrom(Path("foods.txd").c_str(), csv, nullptr);
  EXPECT_EQ(fixed.GetNumRecords(), 2);
  // The record length comes from the field widths the CSV file guessed, 30 + 256, and CR LF adds
  // 2.
  EXPECT_EQ(fixed.GetLineLength(), 30 + 256 + 2);
  fixed.GotoRecord(2, nullptr);
  EXPECT_EQ(Alpha(*fixed.GetCurrentRecord(), 1, true), "Bread, white");
  // The Id text "2" reads back as the number 2.
  EXPECT_DOUBLE_EQ(fixed.GetCurrentRecord()->GetNumber(0), 2.0);
}

}  // namespace
