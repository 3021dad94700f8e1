// Gzip text files: the record count from the trailer's size, the line end and length from the data, the
// checks of the first records, sequential reading, append-only writing, Create, the read-write refusal and
// its truncate exception, the refusals of the file type, the structure file and the file type's NewFile.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "GZipFile.h"
#include "TXDFile.h"
#include "TXDShiftedLines.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdException.h"
#include "ZdFileKinds.h"
#include "ZdFileType.h"
#include "ZdIO.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "ZdLock.h"
#include "ZdRaised.h"
#include "ZdTransaction.h"
#include "ZdTwoProcesses.h"

namespace {

using filekinds::WriteGzip;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Decompresses the whole file with zlib's gzread in 4096-byte chunks until gzread returns 0 or
// less. gzread reads on through members that are concatenated, so a file of several members comes
// back as one string. A read error (-1) ends the loop the same way the end of the file does.
std::string ReadGzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error("cannot read " + path);
  std::string content;
  char buffer[4096];
  for (int got; (got = gzread(file, buffer, sizeof buffer)) > 0;) content.append(buffer, static_cast<size_t>(got));
  gzclose(file);
  return content;
}

// Pads the text with spaces, or cuts it, to exactly length characters, then adds the end. For
// example, Line("a", 20, "\n") is 21 bytes.
std::string Line(const std::string& text, int length, const char* end = "\r\n") {
  std::string line = text;
  line.resize(static_cast<size_t>(length), ' ');
  return line + end;
}

// Lines "record 1", "record 2", ... of 20 characters.
std::string Lines(int count, const char* end = "\r\n") {
  std::string lines;
  // Each line is 20 characters plus its end, so Lines(5) is 5 × 22 = 110 bytes with CR LF, and 105
  // bytes with LF or with CR alone. These are the trailer sizes the first test expects.
  for (int i = 1; i <= count; ++i) lines += Line("record " + std::to_string(i), 20, end);
  return lines;
}

// A name field of 12 characters and a number field of 8: record length 20.
std::string Structure(int recordLength = 20, const std::string& extra = "") {
  // The extra text goes into [FileInfo] right after RecordLength, before the blank line that ends
  // the section. Amount starts at byte 12 and is 8 long, so it ends on byte 20; that is why
  // Structure(15) is refused.
  return "[FileInfo]\r\nTitle=Test\r\nNumberOfFields=2\r\nRecordLength=" + std::to_string(recordLength) + "\r\n" +
         extra + "\r\n[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=12\r\nByteOffset=0\r\n\r\n"
                 "[Field2]\r\nFieldName=Amount\r\nType=N\r\nLength=8\r\nByteOffset=12\r\nPrecision=2\r\n";
}

// Copies field n into a 256-byte buffer and returns the text up to its first NUL.
std::string Alpha(const ZdFileRecord& record, int16_t n) {
  char text[256];
  record.GetAlpha(n, text, sizeof text, true);
  return text;
}

class GZipFileTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  std::string Path(const std::string& name) const { return dir.file(name); }

  // data.gz holding the content, with data.zds beside it.
  void Write(const std::string& content, const std::string& structure = Structure()) {
    WriteFile(Path("data.zds"), structure);
    WriteGzip(Path("data.gz"), content);
  }

  // Open throws when it refuses the file, so a failure reaches the caller as an exception, which
  // the tests turn into its message with ErrorOf.
  std::unique_ptr<GZipFile> OpenData(int32_t flags = ZDIO_OPEN_READ) {
    auto file = std::make_unique<GZipFile>();
    file->Open(Path("data.gz").c_str(), flags, nullptr, nullptr, nullptr);
    return file;
  }

  // Every record, read from the first to the last.
  static std::vector<std::string> Names(GZipFile& file) {
    std::vector<std::string> names;
    // GotoFirstRecord and NextRecord return the number of the record reached, and 0 past the last
    // one, so each record is read once, in order. Field 0 is Name.
    for (int32_t n = file.GotoFirstRecord(nullptr); n != 0; n = file.NextRecord(nullptr))
      names.push_back(Alpha(*file.GetCurrentRecord(), 0));
    return names;
  }

  // Each test gets a temporary directory of its own, and Path names files inside it.
  testsupport::TempDir dir;
};

// ------------------------------------------------------------------------------------------------ opening

TEST_F(GZipFileTest, LineLengthAndRecordCountComeFromTheData) {
  // Each case gives the uncompressed content, the size its trailer must record, the line length
  // including the line end, the line-end type and the record count.
  struct Case {
    const char* name;
    std::string content;
    uint32_t size;
    int lineLength;
    int type;
    int records;
    std::string structure = Structure();
  } cases[] = {
      {"CR LF", Lines(5), 110, 22, TXD_LINE_END_CRLF, 5},
      {"LF", Lines(5, "\n"), 105, 21, TXD_LINE_END_LF, 5},
      {"CR", Lines(5, "\r"), 105, 21, TXD_LINE_END_CR, 5},
      {"one record", Lines(1), 22, 22, TXD_LINE_END_CRLF, 1},
      // The sample ends with the line's CR: no LF follows it.
      {"one record of CR", Lines(1, "\r"), 21, 21, TXD_LINE_END_CR, 1},
      {"two records", Lines(2, "\n"), 42, 21, TXD_LINE_END_LF, 2},
      // An empty line after the last holds no record (a torn last line is refused: ZdDamagedFileTest).
      {"an empty line after the last", Lines(3) + "\r\n", 68, 22, TXD_LINE_END_CRLF, 3},
      // Lines shorter than the structure's record length end where their line end is.
      {"short lines", "abc\ndef\n", 8, 4, TXD_LINE_END_LF, 2,
       "[FileInfo]\r\nRecordLength=20\r\n\r\n[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=3\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.content, c.structure);
    // The trailer records the bytes before compression. For example, three CR LF lines plus an
    // empty "\r\n" give 3 × 22 + 2 = 68.
    EXPECT_EQ(GZipFile::ReadTrailerSize(Path("data.gz").c_str()), c.size);
    auto file = OpenData();
    EXPECT_EQ(file->GetLineLength(), c.lineLength);
    EXPECT_EQ(file->GetLineEndType(), c.type);
    EXPECT_EQ(file->GetNumRecords(), c.records);
    const std::vector<std::string> names = Names(*file);
    ASSERT_EQ(names.size(), static_cast<size_t>(c.records));
    // In the short-lines case the line length is 4 ("abc\n"), so its last record's name is "def"
    // rather than "record N".
    EXPECT_EQ(names.back(), c.lineLength > 4 ? "record " + std::to_string(c.records) : "def");
  }
}

TEST_F(GZipFileTest, DataThatAreNoGzipFileOfLinesAreRefused) {
  const std::string name = Path("data.gz");
  std::string badSecond = Lines(3, "\n");
  // Lines of LF are 21 bytes, so index 21 + 5 is the sixth character of "record 2". A CR there
  // lies inside the second record's first 20 characters.
  badSecond[21 + 5] = '\r';
  // Among the cases, the first 104 of 105 bytes drop the final LF, and 60 'x' bytes hold no line
  // end within the 22 bytes that the record length of 20 and a line end allow.
  struct Case {
    const char* name;
    std::function<void()> write;
    std::string message;
  } cases[] = {
      {"the last line end missing", [&] { WriteGzip(name, Lines(5, "\n").substr(0, 104)); },
       "The end-of-line indicator is missing from the last record."},
      {"not gzip", [&] { WriteFile(name, "PK\x03\x04 not a gzip file"); },
       "Expected ID characters 0x1F and 0x8B at start of file, but found 0x50 and 0x4B"},
      {"empty", [&] { WriteFile(name, ""); }, "\"" + name + "\" is too short to be a gzip file"},
      {"only the ID bytes", [&] { WriteFile(name, "\x1F\x8B\x08"); }, "Error finding end of gzip file"},
      {"no line end in the first record", [&] { WriteGzip(name, std::string(60, 'x')); },
       "No line end in the first 22 bytes of \"" + name + "\", the record length 20 and a line end"},
      {"CR inside the second record", [&] { WriteGzip(name, badSecond); },
       "CR or LF found in first 20 characters of second record."},
      {"second line longer", [&] { WriteGzip(name, Line("a", 20, "\n") + Line("b", 21, "\n") + Line("c", 19, "\n")); },
       "Invalid line length in second record."},
      {"missing", [&] { std::filesystem::remove(name); }, "Unable to open \"" + name + "\" for reading: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("data.zds"), Structure());
    c.write();
    GZipFile file;
    const std::string message = ErrorOf([&] { file.Open(name.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr); });
    // Only the start of the message is compared, because the missing-file message goes on with the
    // system's reason.
    EXPECT_EQ(message.substr(0, c.message.size()), c.message);
  }
  // The line-end checks of the second record are record-length failures.
  WriteGzip(name, badSecond);
  GZipFile file;
  // The same damaged second record is also refused with the exception type ZdLRECLException, not
  // only with its message.
  EXPECT_THROW(file.Open(name.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr), ZdLRECLException);
}

TEST_F(GZipFileTest, StructuresThatDoNotFitALineAreRefused) {
  const std::string name = Path("data.gz");
  struct Case {
    const char* name;
    std::string structure;
    std::string message;
  } cases[] = {
      {"record length 0", Structure(0), "Invalid value 0 for \"RecordLength\" in the structure of " + name},
      {"record length beyond a 16-bit line", Structure(32766),
       "Invalid value 32766 for \"RecordLength\" in the structure of " + name},
      {"a field past the record", Structure(15),
       "Field \"Amount\" ends on byte 20, past the record length 15, in the structure of " + name},
      {"offset before the starting column", Structure(20, "StartingCol=5\r\n"),
       "Field \"Name\" at byte offset 0 lies before column 5, the first of the line, in the structure of " + name},
  };
  // Two valid CR LF lines are written each time, so only the structure decides the refusal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(Lines(2), c.structure);
    GZipFile file;
    EXPECT_EQ(ErrorOf([&] { file.Open(name.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr); }), c.message);
  }
  // A starting column of 1 makes byte offset 1 the first byte of the line.
  Write(Line("0042 apple", 10) + Line("0007 pear", 10),
        "[FileInfo]\r\nRecordLength=10\r\nStartingCol=1\r\n\r\n[Field1]\r\nFieldName=Id\r\nType=I\r\nLength=4\r\n"
        "ByteOffset=1\r\n\r\n[Field2]\r\nFieldName=Name\r\nType=A\r\nLength=5\r\nByteOffset=6\r\n");
  // With StartingCol=1, a byte offset counts from 1. So Id at offset 1, length 4, reads "0042"
  // from bytes 0 to 3 of "0042 apple", and Name at offset 6 reads "apple" from bytes 5 to 9.
  auto file = OpenData();
  EXPECT_EQ(file->GetNumberOfFields(), 2);
  EXPECT_EQ(file->GetCurrentRecord()->GetLong(0), 42);
  EXPECT_EQ(Alpha(*file->GetCurrentRecord(), 1), "apple");
}

// ------------------------------------------------------------------------------------------------ reading

TEST_F(GZipFileTest, RecordsAreReadInSequenceOnly) {
  std::string content = Lines(5);
  // This replaces the 'o' of "record 1", so the first name reads "rec\xFFrd 1".
  content[3] = '\xFF';  // a byte 255 is data like any other
  Write(content);
  auto file = OpenData();
  // Opening has read the first record.
  EXPECT_EQ(file->GetCurrentRecordNumber(), 1);
  // Asking for the current record again (2, then 2) is allowed; only moves forward by one, or
  // staying put, are sequential.
  for (int32_t n : {1, 2, 2, 3}) {
    file->GotoRecord(n, nullptr);
    EXPECT_EQ(file->GetCurrentRecordNumber(), n);
    EXPECT_EQ(Alpha(*file->GetCurrentRecord(), 0), n == 1 ? "rec\xFFrd 1" : "record " + std::to_string(n));
  }
  // The record last read, again, into another record.
  std::unique_ptr<ZdFileRecord> other(file->GetNewRecord());
  // Record 3 is the one last read, so it can be read again into a record other than the current
  // one.
  file->GotoRecord(3, other.get());
  EXPECT_EQ(Alpha(*other, 0), "record 3");
  // Going back to 1 or 2, or skipping ahead from 3 to 5, is refused as non-sequential.
  for (int32_t n : {1, 2, 5})
    EXPECT_EQ(ErrorOf([&] { file->GotoRecord(n, nullptr); }), "Non-sequential access attempted in gZip file") << n;
  // Record 0 fails the range check of 1 to 5, with a message other than the non-sequential one.
  EXPECT_EQ(ErrorOf([&] { file->GotoRecord(0, nullptr); }), "Record 0 is outside 1 to 5 of \"" + Path("data.gz") + "\"");
  file->GotoRecord(4, nullptr);
  file->GotoRecord(5, nullptr);
  // After 4 and 5 are read in order, 6 lies past the 5 records and fails the range check.
  EXPECT_EQ(ErrorOf([&] { file->GotoRecord(6, nullptr); }), "Record 6 is outside 1 to 5 of \"" + Path("data.gz") + "\"");

  // Going back means opening the file again.
  file->Close();
  // Reopening starts the stream again at record 1, and all five records read in order.
  file = OpenData();
  EXPECT_EQ(Names(*file), (std::vector<std::string>{"rec\xFFrd 1", "record 2", "record 3", "record 4", "record 5"}));
}

TEST_F(GZipFileTest, TheRecordsReadAreTheRecordsTheDataHold) {
  // Files another program wrote: the records are those of the whole stream, whatever its last four bytes
  // say, and a stream that fails its own checks is refused at Open instead of reading short.
  const std::string scratch = Path("scratch.gz");
  const auto gzip = [&](const std::string& content) {
    WriteGzip(scratch, content);
    return ReadFile(scratch);
  };
  const std::string lines = Lines(1000);
  const std::string whole = gzip(lines);
  // The trailer of a single stream: CRC-32, then the size, both little-endian.
  const auto withTrailerWord = [&](size_t fromEnd, uint32_t value) {
    // Overwrites the 4 bytes that start fromEnd bytes before the end, lowest byte first: 4 is the
    // size word and 8 is the CRC-32 word.
    std::string bytes = whole;
    for (size_t i = 0; i < 4; ++i) bytes[bytes.size() - fromEnd + i] = static_cast<char>(value >> (8 * i));
    return bytes;
  };
  const std::string refused = "Error reading \"" + Path("data.gz") + "\": ";
  // A records value of 0 marks a case that must be refused with exactly its message; otherwise
  // Open must succeed and read records "record 1" to "record 1000" in order.
  struct Case {
    const char* name;
    std::string bytes;
    int records;  // 0: refused with the message
    std::string message = "";
  } cases[] = {
      {"two streams one after the other", gzip(lines.substr(0, 22 * 500)) + gzip(lines.substr(22 * 500)), 1000},
      {"streams split inside a line", gzip(lines.substr(0, 7)) + gzip(lines.substr(7, 22 * 600)) +
                                          gzip(lines.substr(7 + 22 * 600)), 1000},
      {"zero bytes after the stream", whole + std::string(5, '\0'), 1000},
      {"other bytes after the stream", whole + "not gzip", 1000},
      {"a size of half the data", withTrailerWord(4, 22 * 500), 0, refused + "incorrect length check"},
      {"a size of one more line", withTrailerWord(4, 22 * 1001), 0, refused + "incorrect length check"},
      {"a damaged check sum", withTrailerWord(8, crc32(0, nullptr, 0)), 0, refused + "incorrect data check"},
      {"the stream cut short", whole.substr(0, whole.size() - 30), 0, refused + "unexpected end of file"},
  };
  WriteFile(Path("data.zds"), Structure());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("data.gz"), c.bytes);
    std::unique_ptr<GZipFile> file;
    const std::string message = ErrorOf([&] { file = OpenData(); });
    if (c.records == 0) {
      EXPECT_EQ(message, c.message);
      continue;
    }
    // ErrorOf returns "<no exception>" when the call throws nothing; ASSERT stops here, so file is
    // never used when null.
    ASSERT_EQ(message, "<no exception>");
    EXPECT_EQ(file->GetNumRecords(), c.records);
    const std::vector<std::string> names = Names(*file);
    ASSERT_EQ(names.size(), static_cast<size_t>(c.records));
    // ASSERT_EQ stops at the first name out of place rather than reporting all 1000.
    for (int n = 1; n <= c.records; ++n) ASSERT_EQ(names[static_cast<size_t>(n - 1)], "record " + std::to_string(n));
  }
}

TEST_F(GZipFileTest, LinesThatShiftedInTheMiddleOfTheDataAreRefusedRecordByRecord) {
  for (const char* end : shiftedlines::kLineEnds) {
    SCOPED_TRACE(testing::PrintToString(std::string(end)));
    Write(shiftedlines::Data(end), shiftedlines::kStructure);
    auto file = OpenData();
    // Each line end is tried in turn, and the data always hold 8 records.
    ASSERT_EQ(file->GetNumRecords(), 8);
    // Each record read, then read again into another record.
    std::unique_ptr<ZdFileRecord> other(file->GetNewRecord());
    for (int32_t n = 1; n <= 8; ++n) {
      SCOPED_TRACE(n);
      // nullptr reads into the current record; other.get() reads into a separate record. Both must
      // give the same expected outcome.
      for (ZdFileRecord* target : {static_cast<ZdFileRecord*>(nullptr), other.get()})
        EXPECT_EQ(shiftedlines::Read(*file, n, target), shiftedlines::Expected(n, Path("data.gz")));
    }
  }
}

// ------------------------------------------------------------------------------------------------ writing

TEST_F(GZipFileTest, CreateThenOpenForWritingAppendsRecords) {
  TXDFile layout;
  // The array holds ZdField pointers, so its element size is the size of a pointer.
  ZdArray fields(static_cast<int16_t>(sizeof(ZdField*)));
  ZdField name("Name", 0, 'A', 12, 0, 0);
  ZdField amount("Amount", 1, 'N', 8, 2, 0);
  ZdField* pointers[] = {&name, &amount};
  for (ZdField* field : pointers) fields.AppendValue(field);
  GZipFile creator;
  // PackFields lays the fields end to end: Name takes bytes 0 to 11, so Amount starts at 12 and
  // the record length is 20.
  creator.PackFields(fields);
  EXPECT_EQ(amount.GetByteOffset(), 12);
  // Create makes new.gz and new.zds from the base name. A file with no records has a trailer size
  // of 0.
  creator.Create(Path("new").c_str(), fields, 0, false);
  EXPECT_EQ(GZipFile::ReadTrailerSize(Path("new.gz").c_str()), 0u);
  ZdIniFile structure(Path("new.zds").c_str(), true, false, ZDIO_OPEN_READ);
  EXPECT_STREQ(structure.GetSection("[FileInfo]")->GetString("RecordLength", ""), "20");
  EXPECT_STREQ(structure.GetSection("[FileInfo]")->GetString("NumberOfFields", ""), "2");
  EXPECT_STREQ(structure.GetSection("[FileInfo]")->GetString("NumberOfRecords", ""), "0");

  // The file Create leaves opens for reading with no records, and for writing with CR LF lines.
  auto empty = std::make_unique<GZipFile>(Path("new.gz").c_str());
  EXPECT_EQ(empty->GetNumRecords(), 0);
  empty->Close();
  std::unique_ptr<ZdFile> file(GZipFileType::Instance().NewFile());
  file->Open(Path("new.gz").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);
  ZdFileRecord& record = *file->GetCurrentRecord();
  record.PutAlpha(0, "first");
  record.PutNumber(1, 1.5);
  // DataAppend returns the number of the record it appended.
  EXPECT_EQ(file->DataAppend(&record), 1);
  record.PutAlpha(0, "second");
  record.PutNumber(1, -2.25);
  EXPECT_EQ(file->DataAppend(&record), 2);
  EXPECT_EQ(file->GetNumRecords(), 2);
  EXPECT_EQ(ErrorOf([&] { file->GotoRecord(1, nullptr); }),
            "The gzip file \"" + Path("new.gz") + "\" is open for writing; its records are read once it is opened "
                                                  "for reading");
  file->Close();
  // Each line holds Name in 12 bytes, then the amount from byte 12, padded with spaces to 20 and
  // ended with CR LF.
  EXPECT_EQ(ReadGzip(Path("new.gz")), Line("first       1.50", 20) + Line("second      -2.25", 20));
  // Each append outside a transaction is a commit of its own, which ends a gzip member: the trailer is the
  // last member's, of one line.
  EXPECT_EQ(GZipFile::ReadTrailerSize(Path("new.gz").c_str()), 22u);

  file->Open(Path("new.gz").c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
  ASSERT_EQ(file->GetNumRecords(), 2);
  EXPECT_EQ(Alpha(*file->GetCurrentRecord(), 0), "first");
  // Record 2 is the next in sequence, so this forward move is allowed.
  file->GotoRecord(2, nullptr);
  EXPECT_DOUBLE_EQ(file->GetCurrentRecord()->GetNumber(1), -2.25);

  // Existing files are refused before anything is written.
  struct Case {
    const char* table;
    std::string message;
  } cases[] = {{"new", "Header file \"" + Path("new.zds") + "\" already exists"},
               {"lonely", "Data file \"" + Path("lonely.gz") + "\" already exists"}};
  // lonely.gz exists with no lonely.zds, so the data-file check is the one that refuses. For
  // "new", where both files exist, the header file is named.
  WriteFile(Path("lonely.gz"), "");
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf([&] { creator.Create(Path(c.table).c_str(), fields, 0, false); }), c.message);
  // The refusal leaves no structure file behind for lonely.
  EXPECT_FALSE(std::filesystem::exists(Path("lonely.zds")));
}

TEST_F(GZipFileTest, AFileHoldingRecordsOpensForWritingOnlyWithTheTruncateFlag) {
  Write(Lines(3, "\n"));
  const std::string before = ReadFile(Path("data.gz"));
  EXPECT_EQ(ErrorOf([&] { OpenData(ZDIO_OPEN_READ | ZDIO_OPEN_WRITE); }),
            "\"" + Path("data.gz") + "\" holds records; opening it for writing would discard them");
  // The refused open leaves the file byte for byte as it was.
  EXPECT_EQ(ReadFile(Path("data.gz")), before);

  // With the truncate flag the file starts anew, with the line end its old data used.
  auto file = OpenData(ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_TRUNCATE);
  EXPECT_EQ(file->GetNumRecords(), 0);
  // The LF line end of the old data is kept for the new lines.
  EXPECT_EQ(file->GetLineEndType(), TXD_LINE_END_LF);
  ZdTransaction* transaction = file->BeginTransaction(true);
  file->GetCurrentRecord()->PutAlpha(0, "only");
  // In a transaction, the append returns record number 1 of the emptied file.
  EXPECT_EQ(file->AppendRecord(transaction, nullptr, true), 1);
  file->EndTransaction(transaction);
  file->Close();
  EXPECT_EQ(ReadGzip(Path("data.gz")), Line("only", 20, "\n"));

  // A missing file is made with the create flag.
  std::filesystem::rename(Path("data.zds"), Path("fresh.zds"));
  // fresh.zds is the old structure under a new name, and fresh.gz does not exist yet; the create
  // flag makes it.
  GZipFile fresh(Path("fresh.gz").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE);
  EXPECT_TRUE(fresh.GetIsOpenForWriting());
  fresh.Close();
  // The new file is a gzip member of no data, with a trailer size of 0.
  EXPECT_EQ(GZipFile::ReadTrailerSize(Path("fresh.gz").c_str()), 0u);
}

// A writer writes the file anew beside the table and puts it in place at its first commit: until then a reader
// beside it, in another process or in this one, reads the old records, never a file cut short. Once the writer
// has committed, a reader reads its records; another writer is refused, naming the table and the holder, as it
// would write the file anew under the first.
TEST_F(GZipFileTest, AnOpenBesideAWriterIsToldOfTheWriterNotOfDamage) {
  Write(Lines(3, "\n"));
  const std::string data = Path("data.gz");
  // One append in a transaction of its own; EndTransaction commits it.
  auto commit = [](GZipFile& writer) {
    ZdTransaction* transaction = writer.BeginTransaction(true);
    writer.GetCurrentRecord()->PutAlpha(0, "only");
    writer.AppendRecord(transaction, nullptr, true);
    writer.EndTransaction(transaction);
  };
  for (const bool otherProcess : {true, false}) {
    SCOPED_TRACE(otherProcess ? "another process" : "this program");
    const std::string holder = otherProcess ? "another process" : "another open of it in this program";
    for (const bool committed : {false, true}) {
      SCOPED_TRACE(committed ? "after its commit" : "before its commit");
      // Each round rewrites the table, so every round starts from the three original records.
      Write(Lines(3, "\n"));
      // The child passes opened once it has opened (and, if asked, committed), and waits for done
      // before it closes. The parent checks the other opens in between.
      twoprocesses::Baton opened, done;
      std::unique_ptr<GZipFile> mine;
      pid_t child = -1;
      if (otherProcess) {
        child = twoprocesses::Spawn([&] {
          auto writer = OpenData(ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_TRUNCATE);
          if (committed) commit(*writer);
          opened.Pass();
          // A false Wait means the parent ended without passing, and the child returns without
          // closing.
          if (!done.Wait()) return;
          writer->Close();
        });
        ASSERT_TRUE(opened.Wait());
      } else {
        mine = OpenData(ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_TRUNCATE);
        if (committed) commit(*mine);
      }
      const struct {
        const char* what;
        int32_t flags;
        std::string refusal;
      } cases[] = {
          {"read", ZDIO_OPEN_READ, "<no exception>"},
          {"write", ZDIO_OPEN_READ | ZDIO_OPEN_WRITE,
           "Cannot open for writing \"" + data + "\": the table is open for writing by " + holder},
      };
      for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<GZipFile> other;
        EXPECT_EQ(ErrorOf([&] { other = OpenData(c.flags); }), c.refusal);
        // other is set only when the open succeeded, so only the read case is checked for records.
        if (other) {
          const std::vector<std::string> expected =
              committed ? std::vector<std::string>{"only"} : std::vector<std::string>{"record 1", "record 2", "record 3"};
          EXPECT_EQ(Names(*other), expected);
        }
      }
      if (otherProcess) {
        done.Pass();
        twoprocesses::ExpectChildSucceeded(child);
      } else {
        mine->Close();
      }
      // The writer opened with truncate, so after it closes the file holds nothing unless it
      // committed "only".
      EXPECT_EQ(ReadGzip(data), committed ? Line("only", 20, "\n") : "");
    }
  }
}

TEST_F(GZipFileTest, WhatAGzipFileCannotDoIsRefused) {
  Write(Lines(2));
  auto file = OpenData();
  ZdFileRecord& record = *file->GetCurrentRecord();
  // An empty blob for the streaming calls below.
  ZdBlob stream;
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {"append while reading", [&] { file->DataAppend(&record); },
       "\"" + Path("data.gz") + "\" is not open for writing"},
      {"delete", [&] { file->DataDelete(1, nullptr); }, "GZipFiles do not support record deletion"},
      {"modify", [&] { file->DataModify(1, &record); }, "GZipFiles do not support record modification"},
      {"empty", [&] { file->Empty(); },
       "Empty function not supported for \"" + Path("data.gz") +
           "\": its file type cannot empty a table; delete its records one by one, or create it anew"},
      {"a blob", [&] { record.PutBLOB(0, std::make_unique<ZdBlob>("x", 2)); },
       "Field \"Name\" of \"" + Path("data.gz") + "\" cannot hold a BLOB: gzip files keep no BLOBs"},
      {"a blob read", [&] { record.GetBLOB(0, stream); },
       "Field \"Name\" of \"" + Path("data.gz") + "\" cannot hold a BLOB: gzip files keep no BLOBs"},
  };
  // Each refused call is run and only its message is compared.
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message) << c.name;
  for (auto call : std::vector<std::function<void()>>{[&] { file->Read(stream); }, [&] { file->Write(stream); },
                                                        [&] { delete GZipFileType::Instance().NewFile(stream); }}) {
    // RaisedBy catches the ZdNotImplementedError thrown by the call and gives its message and
    // notification level.
    const ZdRaised raised = RaisedBy<ZdNotImplementedError>(call);
    EXPECT_EQ(raised.message, "GZipFile is not streamable");
    EXPECT_EQ(raised.level, ZdNotificationLevel);
  }
  // Locks are only counted.
  GZipFile other(Path("data.gz").c_str());
  file->Lock(ZdIOLock::WRITE);
  EXPECT_TRUE(other.TryLock(ZdIOLock::WRITE));
  EXPECT_EQ(other.GetWriteLockCount(), 1);
  EXPECT_TRUE(other.Unlock(ZdIOLock::WRITE));
  EXPECT_TRUE(file->Unlock(ZdIOLock::WRITE));
}

// ---------------------------------------------------------------------------------------- structure, files

TEST_F(GZipFileTest, WriteStructureRecordsTheCountAndTheLineEndInUse) {
  Write(Lines(3, "\r"));
  auto file = OpenData();
  // Writes data.zds again from the open file's structure and line end.
  file->WriteStructure(nullptr);
  ZdIniFile structure(Path("data.zds").c_str(), true, false, ZDIO_OPEN_READ);
  const ZdIniSection& info = *structure.GetSection("[FileInfo]");
  EXPECT_STREQ(info.GetString("NumberOfRecords", ""), "3");
  EXPECT_STREQ(info.GetString("RecordLength", ""), "20");
  EXPECT_STREQ(info.GetString("NumberOfFields", ""), "2");
  EXPECT_STREQ(info.GetString("StartingCol", ""), "0");
  // The data end lines in CR alone, so Use CR is Y and Use LF is N.
  EXPECT_STREQ(info.GetString("Use CR", ""), "Y");
  EXPECT_STREQ(info.GetString("Use LF", ""), "N");
  EXPECT_STREQ(structure.GetSection("[Field2]")->GetString("FieldName", ""), "Amount");
  file->Close();
  // Rewriting the structure leaves the data readable, with all 3 records.
  EXPECT_EQ(Names(*OpenData()).size(), 3u);
}

TEST_F(GZipFileTest, ACopyIsOpenForReadingAndTheTableRenamesAndDeletes) {
  WriteFile(Path("source.zds"), Structure());
  WriteFile(Path("source.txd"), Lines(3));
  TXDFile source(Path("source.txd").c_str());
  GZipFile copy;
  // CreateFrom writes the source's records to copy.gz and leaves it open for reading.
  copy.CreateFrom(Path("copy.gz").c_str(), source, nullptr);
  EXPECT_FALSE(copy.GetIsOpenForWriting());
  EXPECT_EQ(copy.GetNumRecords(), 3);
  EXPECT_EQ(Names(copy), (std::vector<std::string>{"record 1", "record 2", "record 3"}));
  copy.Close();
  // The copy decompresses to the source text byte for byte, CR LF lines included.
  EXPECT_EQ(ReadGzip(Path("copy.gz")), Lines(3));

  // The password plays no part.
  GZipFile files;
  // The new base name comes first, then the old one; both the .gz file and the .zds file move.
  files.Rename(Path("moved").c_str(), Path("copy").c_str(), "secret");
  EXPECT_FALSE(std::filesystem::exists(Path("copy.gz")));
  EXPECT_EQ(ReadGzip(Path("moved.gz")), Lines(3));
  EXPECT_TRUE(std::filesystem::exists(Path("moved.zds")));
  // Deleting by base name removes the data file and its structure file.
  files.DeleteFile(Path("moved").c_str(), 0, true, true);
  EXPECT_FALSE(std::filesystem::exists(Path("moved.gz")));
  EXPECT_FALSE(std::filesystem::exists(Path("moved.zds")));
}

}  // namespace
