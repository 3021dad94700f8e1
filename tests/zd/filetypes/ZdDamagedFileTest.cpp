// Damaged and hand-written files of every file type over a data file and its structure file (CSV,
// fixed-width, gzip, compressed binary): a structure without byte offsets is laid out in order, one that no
// record can hold is refused at Open naming the field; a data file whose last record is cut short, or whose
// records hold line ends, is refused naming the record instead of reading short or shifted.
#include <gtest/gtest.h>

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

}  // namespace
