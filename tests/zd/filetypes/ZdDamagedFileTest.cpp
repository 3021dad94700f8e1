// Damaged and hand-written files of every file type over a data file and its structure file (CSV,
// fixed-width, gzip, compressed binary): a structure without byte offsets is laid out in order, one that no
// record can hold is refused at Open naming the field; a data file whose last record is cut short, or whose
// records hold line ends, is refused naming the record instead of reading short or shifted.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdException.h"
#include "ZdFileKinds.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdTransaction.h"

namespace {

using filekinds::Kind;
using testsupport::ReadFile;
using testsupport::WriteFile;

std::string Alpha(const ZdFileRecord& record, int16_t n) {
  char text[64];
  record.GetAlpha(n, text, sizeof text, true);
  return text;
}

class ZdDamagedFileTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  std::string DataPath(Kind kind) const { return dir.file(std::string("data") + filekinds::ExtensionOf(kind)); }

  // data.<ext> holding bytes (gzip-compressed for a gzip file) with data.zds beside it.
  void Write(Kind kind, const std::string& structure, const std::string& bytes) const {
    WriteFile(dir.file("data.zds"), structure);
    filekinds::WriteData(kind, DataPath(kind), bytes);
  }

  // The message of a refused Open, or "<no exception>".
  std::string OpenError(Kind kind, int32_t flags = ZDIO_OPEN_READ) const {
    std::unique_ptr<ZdFile> file = filekinds::NewFile(kind);
    return ErrorOf([&] { file->Open(DataPath(kind).c_str(), flags, nullptr, nullptr, nullptr); });
  }

  testsupport::TempDir dir;
};

// A field section; offset -1 leaves "ByteOffset" out.
std::string FieldSection(int number, const std::string& name, int length, int offset) {
  std::string text = "[Field" + std::to_string(number) + "]\r\nFieldName=" + name + "\r\nType=A\r\nLength=" +
                     std::to_string(length) + "\r\n";
  if (offset >= 0) text += "ByteOffset=" + std::to_string(offset) + "\r\n";
  return text + "\r\n";
}

// ---------------------------------------------------------------------------------------- the structure

TEST_F(ZdDamagedFileTest, AStructureWithoutByteOffsetsLaysItsFieldsOutInOrder) {
  // A structure written by hand, as for a CSV file: Id, Name and City without offsets, and (where a
  // record has bytes to share) Town, another name of City.
  struct Case {
    Kind kind;
    std::string data;        // record 1: 1, apple, Boston
    std::string appended;    // the bytes that record 2 (2, pear, Denver) adds; empty: not appended
  } cases[] = {
      {Kind::CSV, "1,apple,Boston\r\n", "2,pear,Denver\r\n"},
      {Kind::TXD, "1   apple   Boston  \r\n", "2   pear    Denver  \r\n"},
      {Kind::GZip, "1   apple   Boston  \r\n", ""},
      {Kind::CBF, std::string("1\0\0\0apple\0\0\0Boston\0\0", 20), std::string("2\0\0\0pear\0\0\0\0Denver\0\0", 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(filekinds::NameOf(c.kind));
    std::string structure = "[FileInfo]\r\nTitle=Fruit\r\n\r\n" + FieldSection(1, "Id", 4, -1) +
                            FieldSection(2, "Name", 8, -1) + FieldSection(3, "City", 8, -1);
    if (c.kind != Kind::CSV) structure += "[Field4]\r\nFieldName=Town\r\nMappedTo=City\r\n";
    Write(c.kind, structure, c.data);
    std::unique_ptr<ZdFile> file = filekinds::NewFile(c.kind);
    const int32_t flags = c.appended.empty() ? ZDIO_OPEN_READ : ZDIO_OPEN_READ | ZDIO_OPEN_WRITE;
    file->Open(DataPath(c.kind).c_str(), flags, nullptr, nullptr, nullptr);
    ASSERT_EQ(file->GetNumRecords(), 1);
    const ZdFileRecord& record = *file->GetCurrentRecord();
    EXPECT_EQ(Alpha(record, 0), "1");
    EXPECT_EQ(Alpha(record, 1), "apple");
    EXPECT_EQ(Alpha(record, 2), "Boston");
    if (c.kind != Kind::CSV) {
      EXPECT_EQ(Alpha(record, 3), "Boston");
    }
    if (c.appended.empty()) continue;

    ZdTransaction* transaction = file->BeginTransaction(true);
    ZdFileRecord& next = *file->GetCurrentRecord();
    next.PutAlpha(0, "2");
    next.PutAlpha(1, "pear");
    next.PutAlpha(2, "Denver");
    file->AppendRecord(transaction, nullptr, true);
    file->EndTransaction(transaction);
    file->Close();
    EXPECT_EQ(ReadFile(DataPath(c.kind)), c.data + c.appended);
  }
}

TEST_F(ZdDamagedFileTest, AStructureNoRecordCanHoldIsRefusedAtOpenNamingTheField) {
  const std::string fileInfo = "[FileInfo]\r\nTitle=Fruit\r\nRecordLength=20\r\n\r\n";
  struct Case {
    const char* name;
    std::string structure;
    std::string message;  // %s: the data file's name
    bool delimited = true;            // the case applies to CSV files too (they have no record length)
    std::string binaryMessage = "";  // compressed binary files' own words, when they differ
  } cases[] = {
      {"fields that overlap",
       fileInfo + FieldSection(1, "Id", 4, 0) + FieldSection(2, "Name", 8, 2) + FieldSection(3, "City", 8, 12),
       "Fields \"Id\" and \"Name\" overlap in the structure of %s"},
      {"a field of length 0",
       fileInfo + FieldSection(1, "Id", 4, 0) + FieldSection(2, "Name", 0, 4) + FieldSection(3, "City", 8, 12),
       "Field \"Name\" has length 0 in the structure of %s"},
      {"an empty structure file", "", "The structure of %s describes no fields"},
      {"a structure file that is a CSV file", "Id,Name,City\r\n1,apple,Boston\r\n",
       "The structure of %s describes no fields"},
      {"a field past the record",
       "[FileInfo]\r\nRecordLength=16\r\n\r\n" + FieldSection(1, "Id", 4, 0) + FieldSection(2, "Name", 8, 4) +
           FieldSection(3, "City", 8, 12),
       "Field \"City\" ends on byte 20, past the record length 16, in the structure of %s", false,
       "Field \"City\" (byte offset 12, 8 bytes) does not fit a record of 16 bytes"},
  };
  for (const Kind kind : filekinds::AllKinds()) {
    SCOPED_TRACE(filekinds::NameOf(kind));
    const std::string data = kind == Kind::CSV   ? "1,apple,Boston\r\n"
                             : kind == Kind::CBF ? std::string("1\0\0\0apple\0\0\0Boston\0\0", 20)
                                                 : "1   apple   Boston  \r\n";
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      if (kind == Kind::CSV && !c.delimited) continue;
      std::string expected = kind == Kind::CBF && !c.binaryMessage.empty() ? c.binaryMessage : c.message;
      if (const size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, DataPath(kind));
      Write(kind, c.structure, data);
      EXPECT_EQ(OpenError(kind), expected);
    }
  }
}


// --------------------------------------------------------------------------------------------- the data

// count lines of a 10-character record ("rec 1", "rec 2", ... padded) with the line end end; from line
// change on (when not 0), with the line end changed to changed.
std::string Lines(int count, const std::string& end, int change = 0, const std::string& changed = "") {
  std::string lines;
  for (int n = 1; n <= count; ++n) {
    std::string line = "rec " + std::to_string(n);
    line.resize(10, ' ');
    lines += line + (change != 0 && n >= change ? changed : end);
  }
  return lines;
}

// One text field of the record's length.
std::string OneField(int recordLength) {
  return "[FileInfo]\r\nRecordLength=" + std::to_string(recordLength) + "\r\n\r\n" +
         FieldSection(1, "Text", recordLength, 0);
}

// What reading every record gives, in order: each record's text, and the message of the first refusal (the
// walk stops there); or the message of a refused Open.
std::vector<std::string> Walk(ZdFile& file, const std::string& path) {
  std::vector<std::string> read;
  const ZdRaised opened = RaisedBy([&] { file.Open(path.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr); });
  if (opened.raised) return {opened.message};
  for (int32_t n = 1; n <= file.GetNumRecords(); ++n) {
    const ZdRaised raised = RaisedBy([&] { file.GotoRecord(n, nullptr); });
    if (raised.raised) {
      read.push_back(raised.message);
      break;
    }
    read.push_back(Alpha(*file.GetCurrentRecord(), 0));
  }
  return read;
}

TEST_F(ZdDamagedFileTest, ALastRecordCutShortIsRefusedAtOpenNamingIt) {
  // Records of 16 bytes; as text lines of 16 characters and CR LF, 18.
  std::string lines;
  for (int n = 1; n <= 1000; ++n)
    lines += "record " + std::string(9 - std::to_string(n).size(), ' ') + std::to_string(n) + "\r\n";
  std::string binary;
  for (int n = 1; n <= 50; ++n) binary += "binary record " + std::string(2 - std::to_string(n % 100).size(), '0') +
                                          std::to_string(n % 100) + std::string(24, '.');
  const std::string cutShort = "Record %d of \"%s\" is cut short: %d of its %d bytes are there";
  struct Case {
    const char* name;
    std::vector<Kind> kinds;
    std::string data;
    int recordLength;
    int records;          // the records the file opens with; -1: refused
    std::vector<int> at;  // the record, bytes there and line length of the refusal; empty: no line end
  } cases[] = {
      {"14 bytes of a record after 1,000 lines", {Kind::TXD, Kind::GZip}, lines + "record    1001", 16, -1,
       {1001, 14, 18}},
      {"a torn line that ends in a line end", {Kind::TXD, Kind::GZip}, lines + "x\r\n", 16, -1, {1001, 3, 18}},
      {"the last line without its line end", {Kind::TXD, Kind::GZip}, lines.substr(0, lines.size() - 2), 16, -1, {}},
      {"an empty line after the last", {Kind::TXD, Kind::GZip}, lines + "\r\n", 16, 1000, {}},
      {"3 records cut by 3 bytes", {Kind::CBF}, binary.substr(0, 3 * 40 - 3), 40, -1, {3, 37, 40}},
      {"50 records cut by 1 byte", {Kind::CBF}, binary.substr(0, 2000 - 1), 40, -1, {50, 39, 40}},
      {"50 records cut by 7 bytes", {Kind::CBF}, binary.substr(0, 2000 - 7), 40, -1, {50, 33, 40}},
      {"50 records cut by 1,882 bytes", {Kind::CBF}, binary.substr(0, 2000 - 1882), 40, -1, {3, 38, 40}},
      {"a record length one above the truth", {Kind::CBF}, binary, 41, -1, {49, 32, 41}},
      {"50 whole records", {Kind::CBF}, binary, 40, 50, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Kind kind : c.kinds) {
      SCOPED_TRACE(filekinds::NameOf(kind));
      Write(kind, OneField(c.recordLength), c.data);
      std::unique_ptr<ZdFile> file = filekinds::NewFile(kind);
      const ZdRaised raised =
          RaisedBy([&] { file->Open(DataPath(kind).c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr); });
      if (c.records >= 0) {
        ASSERT_FALSE(raised.raised) << raised.message;
        EXPECT_EQ(file->GetNumRecords(), c.records);
        continue;
      }
      std::string expected = "The end-of-line indicator is missing from the last record.";
      if (!c.at.empty()) {
        char text[512];
        std::snprintf(text, sizeof text, cutShort.c_str(), c.at[0], DataPath(kind).c_str(), c.at[1], c.at[2]);
        expected = text;
      }
      EXPECT_EQ(raised.message, expected);
    }
  }
}

TEST_F(ZdDamagedFileTest, ARecordWhoseBytesHoldALineEndIsRefusedNamingIt) {
  for (const Kind kind : {Kind::TXD, Kind::GZip}) {
    SCOPED_TRACE(filekinds::NameOf(kind));
    const std::string path = DataPath(kind);
    const std::string embedded = "CR or LF found embedded in record 3 of \"" + path + "\"";
    struct Case {
      const char* name;
      std::string data;
      std::vector<std::string> read;
    } cases[] = {
        // An editor that trims trailing blanks makes two short lines of one whose lengths add up to a line.
        {"two short lines that add up to one", Lines(2, "\n") + "ccc\ndddddd\n" + Lines(1, "\n"),
         {"rec 1", "rec 2", embedded}},
        {"the same with CR LF", Lines(2, "\r\n") + "ccc\r\nddddd\r\n" + Lines(1, "\r\n"),
         {"rec 1", "rec 2", embedded}},
        {"the same with CR", Lines(2, "\r") + "ccc\rdddddd\r" + Lines(1, "\r"), {"rec 1", "rec 2", embedded}},
        // Not a file of lines ending in CR whose second record starts with LF.
        {"a CR LF file whose last line is one byte short", Lines(1, "\r\n") + "rec 2    \r\n",
         {"Record 2 of \"" + path + "\" is cut short: 11 of its 12 bytes are there"}},
        {"whole lines", Lines(3, "\r\n"), {"rec 1", "rec 2", "rec 3"}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Write(kind, OneField(10), c.data);
      std::unique_ptr<ZdFile> file = filekinds::NewFile(kind);
      EXPECT_EQ(Walk(*file, path), c.read);
    }
  }
}

TEST_F(ZdDamagedFileTest, BrokenLinesAreReportedAtTheFirstRecordThatIsBroken) {
  for (const Kind kind : {Kind::TXD, Kind::GZip}) {
    SCOPED_TRACE(filekinds::NameOf(kind));
    const std::string path = DataPath(kind);
    const std::string notAtTheEnd = "CR or LF not found at the end of record 500 of \"" + path + "\"";
    struct Case {
      const char* name;
      std::string structure;
      std::string data;
      std::string message;  // of the refused Open
      bool fixedWidthOnly = false;
    } cases[] = {
        {"CR LF changing to LF at line 500", OneField(10), Lines(1000, "\r\n", 500, "\n"), notAtTheEnd},
        {"LF changing to CR LF at line 500", OneField(10), Lines(1000, "\n", 500, "\r\n"), notAtTheEnd},
        {"CR LF changing to CR at line 500", OneField(10), Lines(1000, "\r\n", 500, "\r"), notAtTheEnd},
        {"line 500 a byte shorter", OneField(10), Lines(499, "\r\n") + "rec 500  \r\n" + Lines(10, "\r\n"),
         notAtTheEnd},
        {"a first line longer than the record length", OneField(6), Lines(3, "\r\n"),
         "Line termination character not found in first record of " + path + " with record length 6.", true},
        {"a second line longer than the record length", OneField(10),
         Lines(1, "\r\n") + "rec 2      \r\n" + Lines(1, "\r\n"),
         "Line termination character not found in second record of " + path + " with record length 10.", true},
    };
    for (const Case& c : cases) {
      if (c.fixedWidthOnly && kind != Kind::TXD) continue;
      SCOPED_TRACE(c.name);
      Write(kind, c.structure, c.data);
      EXPECT_EQ(OpenError(kind), c.message);
    }
  }
}

}  // namespace
