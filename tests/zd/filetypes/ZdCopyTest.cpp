// Copies between the file types (CreateFrom): a compressed binary copy keeps every decimal and the unsigned
// type of its source's fields and refuses, naming the record and the field, a value it cannot hold; a
// compressed binary file copies out into the text types; and one table holding every kind of value goes
// fixed-width -> CSV -> gzip -> compressed binary -> gzip -> CSV -> fixed-width with every value compared at
// every step; and every kind of value copies between every pair of types, or is refused naming its row and
// field; and a value a copy would keep otherwise (more decimals than the copy's field, too wide, a text
// longer than its field) is refused by every type that would change it, the target left as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdDate.h"
#include "ZdException.h"
#include "ZdFileKinds.h"
#include "ZdLibrary.h"
#include "CSVFile.h"
#include "ZdRaised.h"
#include "ZdRecordValues.h"
#include "ZdString.h"
#include "ZdTableKinds.h"

namespace {

using filekinds::Kind;
using testsupport::WriteFile;

// One field of a fixed-width source table.
struct Column {
  const char* name;
  char type;
  int length;
  int precision = 0;
};

// A value as the field's own type reads it: a text without the blanks that pad it, a number (whatever its
// type) in full precision, "<blank>" for a blank number.
std::string ValueOf(const ZdFileRecord& record, int16_t n) {
  const ZdField& field = record.GetFieldInfo(n);
  if (field.GetType() == 'A') {
    std::vector<char> text(static_cast<size_t>(field.GetLength()) + 1);
    record.GetAlpha(n, text.data(), static_cast<uint32_t>(text.size()), false);
    ZdDeblank(text.data(), false, true);
    return text.data();
  }
  if (record.GetIsBlank(n)) return "<blank>";
  if (field.GetType() == 'D') {
    ZdDate date;
    record.GetDate(n, date);
    return date.GetString();
  }
  if (field.GetType() == 'T') {
    ZdTime time;
    record.GetTime(n, time);
    return time.GetString();
  }
  if (field.GetType() == '@') {
    ZdTimestamp timestamp;
    record.GetTimestamp(n, timestamp);
    char digits[18];
    timestamp.CopyToString(digits);
    return digits;
  }
  double value = 0;
  switch (field.GetType()) {
    case 'I': value = record.GetLong(n); break;
    case 'S': value = record.GetShort(n); break;
    case 'U': value = record.GetUnsignedShort(n); break;
    case 'W': value = record.GetUnsignedLong(n); break;
    default: value = record.GetNumber(n); break;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Every value of every record, read from the first record to the last.
std::vector<std::vector<std::string>> Values(ZdFile& file) {
  std::vector<std::vector<std::string>> rows;
  for (int32_t n = 1; n <= file.GetNumRecords(); ++n) {
    file.GotoRecord(n, nullptr);
    std::vector<std::string> row;
    for (int16_t k = 0; k < file.GetNumFields(); ++k) row.push_back(ValueOf(*file.GetCurrentRecord(), k));
    rows.push_back(row);
  }
  return rows;
}

class ZdCopyTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  std::string Path(const std::string& name) const { return dir.file(name); }

  // name.txd with name.zds: one CR LF line per row of texts, each padded to its field's length.
  // fileInfo: more lines of the section "FileInfo", each ending in CR LF.
  std::unique_ptr<ZdFile> FixedWidth(const std::string& name, const std::vector<Column>& columns,
                                     const std::vector<std::vector<std::string>>& rows,
                                     const std::string& fileInfo = "") const {
    std::string structure = "[FileInfo]\r\nTitle=" + name + "\r\n" + fileInfo + "\r\n";
    int offset = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
      const Column& c = columns[i];
      structure += "[Field" + std::to_string(i + 1) + "]\r\nFieldName=" + c.name + "\r\nType=" + c.type +
                   "\r\nLength=" + std::to_string(c.length) + "\r\nByteOffset=" + std::to_string(offset) +
                   "\r\nPrecision=" + std::to_string(c.precision) + "\r\n\r\n";
      offset += c.length;
    }
    std::string data;
    for (const auto& row : rows) {
      for (size_t i = 0; i < columns.size(); ++i) {
        std::string value = row[i];
        value.resize(static_cast<size_t>(columns[i].length), ' ');
        data += value;
      }
      data += "\r\n";
    }
    WriteFile(Path(name + ".zds"), structure);
    WriteFile(Path(name + ".txd"), data);
    return Reopened(Kind::TXD, name);
  }

  // The table name (of the kind's extension), opened anew for reading from its first record.
  std::unique_ptr<ZdFile> Reopened(Kind kind, const std::string& name) const {
    std::unique_ptr<ZdFile> file = filekinds::NewFile(kind);
    file->Open(Path(name + filekinds::ExtensionOf(kind)).c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
    return file;
  }

  // A copy of source as the table name of the kind, opened anew.
  std::unique_ptr<ZdFile> Copy(ZdFile& source, Kind kind, const std::string& name) const {
    std::unique_ptr<ZdFile> copy = filekinds::NewFile(kind);
    copy->CreateFrom(Path(name + filekinds::ExtensionOf(kind)).c_str(), source, nullptr);
    copy->Close();
    return Reopened(kind, name);
  }

  // In memory where the system has it: the copies sync every file they write.
  testsupport::TempDir dir{testsupport::MemoryFolder()};
};

// ------------------------------------------------------------------------------------- into compressed binary

TEST_F(ZdCopyTest, ACompressedBinaryCopyKeepsEveryDecimalAndRefusesWhatItCannotHold) {
  struct Case {
    const char* name;
    Column column;
    std::vector<std::string> values;
    int divisor;          // of the copy's number
    std::string message;  // empty: every value reads back equal; %s: the source's data file
  } cases[] = {
      {"two decimals", {"Amount", 'N', 12, 2}, {"8666.72", "-0.29", "0.01", "-21474836.47", "21474836.47", "0"}, 100,
       ""},
      {"three decimals", {"Amount", 'N', 12, 3}, {"1.234", "-0.001", "2147483.647"}, 1000, ""},
      {"no decimals", {"Amount", 'N', 11, 0}, {"2147483647", "-2147483647", "17"}, 1, ""},
      {"a value past the packed width", {"Amount", 'N', 12, 2}, {"1.5", "21474836.48"}, 0,
       "Record 2 of \"%s\": Field \"Amount\": Number out of range"},
      {"more decimals than a divisor holds", {"Amount", 'N', 14, 10}, {"0.5"}, 0,
       "Field \"Amount\" has 10 decimals; a number of a CBF file holds at most 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::string>> rows;
    for (const std::string& value : c.values) rows.push_back({"row", value});
    std::unique_ptr<ZdFile> source = FixedWidth("source", {{"Name", 'A', 4}, c.column}, rows);
    std::filesystem::remove(Path("copy.cbf"));
    if (!c.message.empty()) {
      std::string expected = c.message;
      if (const size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, Path("source.txd"));
      CBFFile copy;
      EXPECT_EQ(ErrorOf([&] { copy.CreateFrom(Path("copy.cbf").c_str(), *source, nullptr); }), expected);
      EXPECT_FALSE(std::filesystem::exists(Path("copy.cbf")));
      continue;
    }
    std::unique_ptr<ZdFile> copy = Copy(*source, Kind::CBF, "copy");
    // The copy's structure keeps the decimals as its divisor.
    EXPECT_EQ(static_cast<CBFField*>(copy->FieldGetInfo(1))->GetDivisor(), c.divisor);
    ASSERT_EQ(copy->GetNumRecords(), static_cast<int32_t>(c.values.size()));
    for (int32_t n = 1; n <= copy->GetNumRecords(); ++n) {
      SCOPED_TRACE(c.values[static_cast<size_t>(n - 1)]);
      source->GotoRecord(n, nullptr);
      copy->GotoRecord(n, nullptr);
      EXPECT_EQ(copy->GetCurrentRecord()->GetNumber(1), source->GetCurrentRecord()->GetNumber(1));
    }
  }
}

// A CSV file opened by guessing its fields: a column of numbers with decimals is a number field that keeps
// them, and a copy into every type that stores numbers at their decimals reads every value back exactly.
TEST_F(ZdCopyTest, AGuessedCSVNumberKeepsItsDecimalsInEveryCopy) {
  const std::vector<std::string> values{"0.01", "0.75", "12.5", "3", "-0.25"};
  std::string data = "Name,Amount\r\n";
  for (const std::string& value : values) data += "row," + value + "\r\n";
  WriteFile(Path("guessed.csv"), data);
  CSVFile source(',', '"', nullptr, nullptr);
  try {
    source.GuessOpen(Path("guessed.csv").c_str(), ZDIO_OPEN_READ, true);
  } catch (const ZdException& e) {
    FAIL() << e.GetErrorMessage();
  }
  EXPECT_EQ(source.FieldGetInfo(1)->GetType(), 'N');
  EXPECT_EQ(source.FieldGetInfo(1)->GetPrecision(), 2);
  for (const Kind kind : {Kind::TXD, Kind::CBF, Kind::GZip}) {
    SCOPED_TRACE(filekinds::ExtensionOf(kind));
    std::unique_ptr<ZdFile> copy;
    try {
      copy = Copy(source, kind, std::string("guessed-copy-") + (filekinds::ExtensionOf(kind) + 1));
    } catch (const ZdException& e) {
      FAIL() << e.GetErrorMessage();
    }
    ASSERT_EQ(copy->GetNumRecords(), static_cast<int32_t>(values.size()));
    for (int32_t n = 1; n <= copy->GetNumRecords(); ++n) {
      copy->GotoRecord(n, nullptr);
      EXPECT_EQ(copy->GetCurrentRecord()->GetNumber(1), std::stod(values[static_cast<size_t>(n - 1)]));
    }
  }
}

// A copy never changes a value silently. Each source holds one value that some file types would store
// otherwise than read (more decimals than the field gives, a number too wide for the copy's field, a text
// longer than its field) at the record and field named: every type either keeps every value exactly or
// refuses the copy naming that record of the source's data file and the field, and an existing table of
// the copy's name is then left byte for byte as it was. A guessed CSV file (no primary key) cannot be
// copied into a clustered table, which is refused for that reason alone.
TEST_F(ZdCopyTest, ACopyKeepsEveryValueOrIsRefusedNamingRecordAndFieldWithTheTargetAsItWas) {
  enum Outcome { kKept, kRefused, kNoKey };
  const Kind targets[] = {Kind::TXD, Kind::GZip, Kind::CBF, Kind::PAD, Kind::CSV};
  struct Case {
    const char* name;
    std::function<std::unique_ptr<ZdFile>()> open;  // the source, opened for reading from its first record
    int record;                                     // the record that holds the value
    const char* field;                              // the field that holds it
    const char* value;                              // as the refusal shows it ("": the type's own words)
    std::vector<Outcome> outcomes;                  // by target, in the order of targets
  };
  // A guessed CSV file: a header and rows of (Name, Amount); the row of number `at` holds the odd value.
  auto guessed = [&](const std::string& name, int rows, int at, const std::string& odd, bool oddName) {
    std::string data = "Name,Amount\r\n";
    for (int r = 1; r <= rows; ++r) data += r != at ? "row,0.5\r\n" : oddName ? odd + ",0.5\r\n" : "row," + odd + "\r\n";
    WriteFile(Path(name + ".csv"), data);
    return [this, name] {
      auto file = std::make_unique<CSVFile>(',', '"', nullptr, nullptr);
      file->GuessOpen(Path(name + ".csv").c_str(), ZDIO_OPEN_READ, true);
      return std::unique_ptr<ZdFile>(std::move(file));
    };
  };
  // A CSV file with a structure file: keyed fields Row (4 characters) and the given one, one line per row.
  auto described = [&](const std::string& name, const std::string& field, const std::vector<std::string>& values) {
    WriteFile(Path(name + ".zds"), "[FileInfo]\r\nPrimaryKeyFields=1\r\n\r\n"
                                   "[Field1]\r\nFieldName=Row\r\nType=A\r\nLength=4\r\nByteOffset=0\r\n\r\n"
                                   "[Field2]\r\n" + field + "ByteOffset=4\r\n");
    std::string data;
    for (size_t r = 0; r < values.size(); ++r) data += "row" + std::to_string(r + 1) + "," + values[r] + "\r\n";
    WriteFile(Path(name + ".csv"), data);
    return [this, name] { return Reopened(Kind::CSV, name); };
  };
  const std::string longText(300, 'x');
  // A compressed binary table whose number has the divisor 3 (thirds have no decimal form), as another
  // program lays it out: 1, 1/3 and 2.
  WriteFile(Path("thirds.zds"), "[FileInfo]\r\nNumberOfFields=2\r\nRecordLength=8\r\nPrimaryKeyFields=1\r\n\r\n"
                                "[Field1]\r\nFieldName=Row\r\nType=A\r\nLength=4\r\nByteOffset=0\r\n\r\n"
                                "[Field2]\r\nFieldName=Third\r\nType=3\r\nLength=4\r\nByteOffset=4\r\nDivisor=3\r\n");
  WriteFile(Path("thirds.cbf"), std::string("row1\0\0\0\x03row2\0\0\0\x01row3\0\0\0\x06", 24));
  FixedWidth("tenths", {{"Row", 'A', 4}, {"Amount", 'N', 8, 1}}, {{"row1", "0.5"}, {"row2", "0.125"}, {"row3", "1.5"}},
             "PrimaryKeyFields=1\r\n");

  // A fixed-width table keyed on Row whose number field Value, of the type letter, is blank in record 2.
  auto blankNumber = [&](char letter, int length) {
    const std::string name = std::string("blank") + letter;
    FixedWidth(name, {{"Row", 'A', 4}, {"Value", letter, length}}, {{"row1", "7"}, {"row2", ""}, {"row3", "9"}},
               "PrimaryKeyFields=1\r\n");
    return [this, name] { return Reopened(Kind::TXD, name); };
  };
  const Case cases[] = {
      // A blank is no zero: a compressed binary number has no blank and refuses it; every other type keeps it.
      {"a blank number of a guessed file", guessed("blank", 4, 3, "", false), 3, "Amount",
       "the copy would keep a blank number as 0", {kKept, kKept, kRefused, kNoKey, kKept}},
      {"a blank N", blankNumber('N', 8), 2, "Value", "the copy would keep a blank number as 0",
       {kKept, kKept, kRefused, kKept, kKept}},
      {"a blank I", blankNumber('I', 11), 2, "Value", "the copy would keep a blank number as 0",
       {kKept, kKept, kRefused, kKept, kKept}},
      {"a blank S", blankNumber('S', 6), 2, "Value", "the copy would keep a blank number as 0",
       {kKept, kKept, kRefused, kKept, kKept}},
      {"a blank U", blankNumber('U', 5), 2, "Value", "the copy would keep a blank number as 0",
       {kKept, kKept, kRefused, kKept, kKept}},
      {"a blank W", blankNumber('W', 10), 2, "Value", "the copy would keep a blank number as 0",
       {kKept, kKept, kRefused, kKept, kKept}},
      {"more decimals after the guessed rows", guessed("decimals", 61, 60, "0.125", false), 60, "Amount", "0.125",
       {kRefused, kRefused, kRefused, kNoKey, kKept}},
      {"more decimals than a fixed-width field gives", [this] { return Reopened(Kind::TXD, "tenths"); }, 2,
       "Amount", "0.125", {kRefused, kRefused, kRefused, kKept, kKept}},
      {"a third in a compressed binary number", [this] { return Reopened(Kind::CBF, "thirds"); }, 2, "Third",
       "0.333333333333333", {kRefused, kRefused, kKept, kKept, kRefused}},
      {"a number too wide for the copy's field", guessed("wide", 4, 4, "123456789012345678901234567890", false), 4,
       "Amount", "", {kRefused, kRefused, kRefused, kNoKey, kKept}},
      {"a number too wide for its own field", described("ownwidth", "FieldName=Amount\r\nType=N\r\nLength=6\r\n"
                                                                    "Precision=1\r\n", {"0.5", "12345678.5", "1.5"}),
       2, "Amount", "123456", {kRefused, kRefused, kRefused, kRefused, kRefused}},
      {"a text longer than the guessed field", guessed("longtext", 61, 60, longText, true), 60, "Name",
       "xxxxxxxxxx", {kRefused, kRefused, kRefused, kNoKey, kRefused}},
      {"a text longer than its own field", described("owntext", "FieldName=Note\r\nType=A\r\nLength=4\r\n",
                                                     {"abc", "abcdefgh", "ab"}),
       2, "Note", "abcd", {kRefused, kRefused, kRefused, kRefused, kRefused}},
  };
  // Every file in the folder, with the size and a hash of its bytes.
  auto folder = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string bytes = testsupport::ReadFile(entry.path().string());
      files[entry.path().filename().string()] =
          std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
    }
    return files;
  };
  std::unique_ptr<ZdFile> old = FixedWidth("old", {{"Row", 'A', 4}, {"Old", 'A', 3}}, {{"row1", "abc"}},
                                           "PrimaryKeyFields=1\r\n");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    for (size_t t = 0; t < std::size(targets); ++t) {
      const Kind kind = targets[t];
      SCOPED_TRACE(filekinds::NameOf(kind));
      const std::string target = Path("c" + std::to_string(i) + "_" + (filekinds::ExtensionOf(kind) + 1) +
                                      filekinds::ExtensionOf(kind));
      // An existing table of the copy's name.
      old = Reopened(Kind::TXD, "old");
      ASSERT_FALSE(RaisedBy([&] { filekinds::NewFile(kind)->CreateFrom(target.c_str(), *old, nullptr); }).raised);
      old.reset();
      std::unique_ptr<ZdFile> source = c.open();
      const std::map<std::string, std::string> before = folder();
      const ZdRaised copied = RaisedBy([&] { filekinds::NewFile(kind)->CreateFrom(target.c_str(), *source, nullptr); });
      switch (c.outcomes[t]) {
        case kKept: {
          ASSERT_FALSE(copied.raised) << copied.message;
          std::unique_ptr<ZdFile> copy = filekinds::NewFile(kind);
          copy->Open(target.c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
          EXPECT_EQ(Values(*copy), Values(*c.open()));
          break;
        }
        case kRefused: {
          const std::string where = "Record " + std::to_string(c.record) + " of \"" + source->GetFileName() +
                                    "\": Field \"" + c.field + "\": ";
          EXPECT_EQ(copied.message.substr(0, where.size()), where) << copied.message;
          EXPECT_NE(copied.message.find(c.value), std::string::npos) << copied.message;
          EXPECT_EQ(folder(), before);
          break;
        }
        case kNoKey:
          EXPECT_EQ(copied.message, "PAD Files currently require primary indexes: \"" + target +
                                        "\" would have no primary key fields (\"" + source->GetFileName() +
                                        "\" has none)");
          EXPECT_EQ(folder(), before);
          break;
      }
    }
  }
}

// A value the copy's type cannot hold (a quote character in a CSV copy, a line end in a gzip or fixed-width
// copy) is refused in the words of the copy's type, naming the table the copy is made for, never the name
// its new data file is built under until it is put in place.
TEST_F(ZdCopyTest, AValueTheCopyCannotHoldIsRefusedNamingTheCopysTable) {
  FixedWidth("quoted", {{"Row", 'A', 4}, {"Note", 'A', 6}}, {{"row1", "plain"}, {"row2", "a\"b"}});
  WriteFile(Path("lines.zds"), "[FileInfo]\r\nTitle=lines\r\n\r\n"
                               "[Field1]\r\nFieldName=Row\r\nType=A\r\nLength=4\r\nByteOffset=0\r\n\r\n"
                               "[Field2]\r\nFieldName=Note\r\nType=A\r\nLength=6\r\nByteOffset=4\r\n");
  WriteFile(Path("lines.csv"), "row1,plain\r\nrow2,\"a\nb\"\r\n");
  const struct {
    const char* source;
    Kind sourceKind;
    Kind kind;
    const char* words;  // of the copy's type
  } cases[] = {
      {"quoted", Kind::TXD, Kind::CSV, "the value holds the quote character '\"', which this file cannot hold"},
      {"lines", Kind::CSV, Kind::GZip, "cannot hold a text with a line end: gzip text files keep each record on one line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " into " + filekinds::NameOf(c.kind));
    std::unique_ptr<ZdFile> source = Reopened(c.sourceKind, c.source);
    const std::string target = Path(std::string("copy") + filekinds::ExtensionOf(c.kind));
    const std::string message =
        ErrorOf([&] { filekinds::NewFile(c.kind)->CreateFrom(target.c_str(), *source, nullptr); });
    EXPECT_NE(message.find(c.words), std::string::npos) << message;
    EXPECT_NE(message.find("\"" + target + "\""), std::string::npos) << message;
    EXPECT_EQ(message.find("TXD files"), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(target));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(entry.path().filename().string().find(".copy"), std::string::npos) << entry.path();
  }
}

TEST_F(ZdCopyTest, AnUnsignedShortStaysUnsignedInACompressedBinaryCopy) {
  const std::vector<std::string> values = {"0", "1", "32767", "32768", "65535"};
  std::vector<std::vector<std::string>> rows;
  for (const std::string& value : values) rows.push_back({value});
  std::unique_ptr<ZdFile> source = FixedWidth("source", {{"Tiny", 'U', 5}}, rows);
  std::unique_ptr<ZdFile> copy = Copy(*source, Kind::CBF, "copy");
  EXPECT_EQ(copy->FieldGetInfo(0)->GetType(), 'U');
  ASSERT_EQ(copy->GetNumRecords(), 5);
  for (int32_t n = 1; n <= 5; ++n) {
    const std::string& value = values[static_cast<size_t>(n - 1)];
    SCOPED_TRACE(value);
    copy->GotoRecord(n, nullptr);
    const ZdFileRecord& record = *copy->GetCurrentRecord();
    EXPECT_EQ(std::to_string(record.GetUnsignedShort(0)), value);
    // The readers that go by the field's type.
    EXPECT_EQ(std::to_string(record.GetFieldAsLong(0)), value);
    EXPECT_EQ(record.GetFieldAsNumber(0), std::stod(value));
  }
}

TEST_F(ZdCopyTest, EveryIntegerTypeKeepsItsWholeRangeInACompressedBinaryCopy) {
  // Each integer type of the library at its ends, next to them and about 0 and the sign bit of the
  // width below: the copy keeps the field's type, and every reader gives what the source gives.
  const struct Case {
    Column column;
    std::vector<std::string> values;
  } cases[] = {
      {{"Count", 'I', 11}, {"-2147483648", "-2147483647", "-32769", "-1", "0", "1", "65536", "2147483647"}},
      {{"Small", 'S', 6}, {"-32768", "-32767", "-1", "0", "1", "32767"}},
      {{"Tiny", 'U', 5}, {"0", "1", "32767", "32768", "65534", "65535"}},
      {{"Big", 'W', 10}, {"0", "1", "65536", "2147483647", "2147483648", "4294967294", "4294967295"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.column.type) + " field");
    std::vector<std::vector<std::string>> rows;
    for (const std::string& value : c.values) rows.push_back({value, "x"});
    std::unique_ptr<ZdFile> source = FixedWidth("source", {c.column, {"Tag", 'A', 1}}, rows);
    for (const char* name : {"copy.cbf", "copy.zds", "back.txd", "back.zds"}) std::filesystem::remove(Path(name));
    const ZdRaised raised = RaisedBy([&] {
      std::unique_ptr<ZdFile> copy = Copy(*source, Kind::CBF, "copy");
      EXPECT_EQ(copy->FieldGetInfo(0)->GetType(), c.column.type);
      ASSERT_EQ(copy->GetNumRecords(), static_cast<int32_t>(c.values.size()));
      for (int32_t n = 1; n <= copy->GetNumRecords(); ++n) {
        SCOPED_TRACE(c.values[static_cast<size_t>(n - 1)]);
        source->GotoRecord(n, nullptr);
        copy->GotoRecord(n, nullptr);
        const ZdFileRecord& from = *source->GetCurrentRecord();
        const ZdFileRecord& to = *copy->GetCurrentRecord();
        // The typed reader of the copy's own type, the raw value indexes and searches take, and the
        // conversions by type.
        EXPECT_EQ(ValueOf(to, 0), ValueOf(from, 0));
        EXPECT_EQ(zdtest::RawValue(to, 0), zdtest::RawValue(from, 0));
        EXPECT_EQ(to.GetFieldAsNumber(0), from.GetFieldAsNumber(0));
        EXPECT_EQ(to.GetNumber(0), from.GetNumber(0));
        char fromText[64];
        char toText[64];
        from.ZdFieldGet(0, fromText, sizeof fromText, false);
        to.ZdFieldGet(0, toText, sizeof toText, false);
        EXPECT_STREQ(toText, fromText);
      }
      // Back into a fixed-width table: the same bytes as the source's.
      copy = Reopened(Kind::CBF, "copy");
      Copy(*copy, Kind::TXD, "back");
      EXPECT_EQ(testsupport::ReadFile(Path("back.txd")), testsupport::ReadFile(Path("source.txd")));
    });
    EXPECT_FALSE(raised.raised) << raised.message;
  }
}

// ------------------------------------------------------------------------------------- out of compressed binary

TEST_F(ZdCopyTest, ACompressedBinaryFileCopiesIntoEveryTextTypeAndBack) {
  // A compressed binary table as another program lays it out: a number of divisor 100 without decimals
  // named, a whole number without a divisor, a 4-bit field and an unsigned 16-bit one, and a text.
  WriteFile(Path("binary.zds"),
            "[FileInfo]\r\nNumberOfFields=5\r\nRecordLength=20\r\n\r\n"
            "[Field1]\r\nFieldName=Amount\r\nType=3\r\nLength=4\r\nByteOffset=0\r\nDivisor=100\r\n\r\n"
            "[Field2]\r\nFieldName=Whole\r\nType=3\r\nLength=4\r\nByteOffset=4\r\nDivisor=0\r\n\r\n"
            "[Field3]\r\nFieldName=Flags\r\nType=0\r\nLength=2\r\nByteOffset=8\r\nStartingBit=1\r\n"
            "NumberOfBits=4\r\n\r\n"
            "[Field4]\r\nFieldName=Tiny\r\nType=U\r\nLength=2\r\nByteOffset=10\r\nStartingBit=1\r\n"
            "NumberOfBits=16\r\n\r\n"
            "[Field5]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\nByteOffset=12\r\n");
  WriteFile(Path("binary.cbf"), "");
  {
    CBFFile binary(Path("binary.cbf").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    ZdFileRecord& record = *binary.GetCurrentRecord();
    const struct {
      double amount;
      double whole;
      int16_t flags;
      uint16_t tiny;
      const char* name;
    } rows[] = {{8666.72, 2147483647, 15, 65535, "apple"},
                {-0.29, -2147483647, 0, 32768, "pear"},
                {21474836.47, 0, 9, 0, "a name 8"}};
    for (const auto& row : rows) {
      record.Clear();
      record.PutNumber(0, row.amount);
      record.PutNumber(1, row.whole);
      record.PutShort(2, row.flags);
      record.PutUnsignedShort(3, row.tiny);
      record.PutAlpha(4, row.name);
      binary.DataAppend(&record);
    }
  }
  std::unique_ptr<ZdFile> binary = Reopened(Kind::CBF, "binary");
  const std::vector<std::vector<std::string>> expected = Values(*binary);
  ASSERT_EQ(expected.size(), 3u);
  for (const Kind kind : {Kind::TXD, Kind::CSV, Kind::GZip}) {
    SCOPED_TRACE(filekinds::NameOf(kind));
    const ZdRaised raised = RaisedBy([&] {
      // Each copy under a name of its own: the text tables of one name would share one structure file.
      const std::string name = std::string("text-") + (filekinds::ExtensionOf(kind) + 1);
      binary = Reopened(Kind::CBF, "binary");
      std::unique_ptr<ZdFile> text = Copy(*binary, kind, name);
      EXPECT_EQ(Values(*text), expected);
      text = Reopened(kind, name);
      std::unique_ptr<ZdFile> back = Copy(*text, Kind::CBF, "back");
      EXPECT_EQ(Values(*back), expected);
    });
    EXPECT_FALSE(raised.raised) << raised.message << "\n" << raised.callpath;
  }
}

// ----------------------------------------------------------------------------------------- the round trip

TEST_F(ZdCopyTest, EveryValueSurvivesARoundTripThroughEveryFileType) {
  const std::vector<Column> columns = {{"Name", 'A', 12},  {"Amount", 'N', 12, 2}, {"Count", 'I', 11},
                                       {"Small", 'S', 6},  {"Tiny", 'U', 5},       {"Big", 'W', 10},
                                       {"Note", 'A', 200}};
  std::string longText = "A long text, with a comma:";
  while (longText.size() < 200) longText += " and more";
  longText.resize(200);
  const std::vector<std::vector<std::string>> rows = {
      {"apple", "8666.72", "-12345", "17", "65535", "2147483647", longText},
      {"pear", "-0.29", "2147483647", "32767", "32768", "0", "plain"},
      // Blank texts and zeros (a compressed binary file holds no blank number: a copy refuses one).
      {"", "0", "0", "0", "0", "0", ""},
      {"fig", "0.01", "-2147483647", "0", "0", "4096", "x"},
      // Leading blanks are part of a text; the blanks after it only pad the field.
      {"  two blanks", "21474836.47", "0", "1", "1", "1", "   three blanks in front"},
  };
  std::unique_ptr<ZdFile> file = FixedWidth("start", columns, rows);
  const std::vector<std::vector<std::string>> original = Values(*file);
  ASSERT_EQ(original.size(), rows.size());

  const struct Step {
    Kind kind;
    const char* name;
  } steps[] = {{Kind::CSV, "csv1"},  {Kind::GZip, "gzip1"}, {Kind::CBF, "binary"},
               {Kind::GZip, "gzip2"}, {Kind::CSV, "csv2"},  {Kind::TXD, "end"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    std::unique_ptr<ZdFile> copy = Copy(*file, step.kind, step.name);
    EXPECT_EQ(Values(*copy), original);
    file = Reopened(step.kind, step.name);
  }
}

// Every file type copies into every file type, the clustered one included (CreateFrom from a source open for
// reading, a gzip one read strictly in sequence): each copy reads back every value of its source, record by
// record.
TEST_F(ZdCopyTest, EveryFileTypeCopiesIntoEveryFileType) {
  const std::vector<Column> columns = {{"Key", 'A', 6}, {"Amount", 'N', 10, 2}, {"Count", 'I', 8}, {"Note", 'A', 12}};
  const std::vector<std::vector<std::string>> rows = {
      {"k001", "12.50", "-7", "first"},
      {"k002", "0.01", "2147483", "with, comma"},
      {"k003", "-99.99", "0", "semi; colon"},
      {"k004", "8666.72", "-2147483", "last"},
  };
  // Keyed on Key, which a clustered table needs (the rows are in key order, which it keeps).
  std::unique_ptr<ZdFile> start = FixedWidth("start", columns, rows, "PrimaryKeyFields=1\r\n");
  const std::vector<std::vector<std::string>> expected = Values(*start);
  ASSERT_EQ(expected.size(), rows.size());
  for (const tablekinds::Kind& from : tablekinds::AllKinds()) {
    SCOPED_TRACE(from.name);
    const std::string source = Path(std::string("from_") + (from.extension + 1) + from.extension);
    const ZdRaised made = RaisedBy([&] { std::unique_ptr<ZdFile>(from.make())->CreateFrom(source.c_str(), *start, nullptr); });
    ASSERT_FALSE(made.raised) << made.message;
    for (const tablekinds::Kind& to : tablekinds::AllKinds()) {
      SCOPED_TRACE(std::string(from.name) + " -> " + to.name);
      const std::string target = Path(std::string("to_") + (from.extension + 1) + "_" + (to.extension + 1) + to.extension);
      const ZdRaised failed = RaisedBy([&] {
        std::unique_ptr<ZdFile> reader = tablekinds::Open(from, source, ZDIO_OPEN_READ);
        std::unique_ptr<ZdFile>(to.make())->CreateFrom(target.c_str(), *reader, nullptr);
      });
      ASSERT_FALSE(failed.raised) << failed.message;
      EXPECT_EQ(Values(*tablekinds::Open(to, target, ZDIO_OPEN_READ)), expected);
    }
  }
}

// ------------------------------------------------------------------------------------- dates and times

TEST_F(ZdCopyTest, DatesAndTimesCopyIntoCSVWithItsDefaultFormatsAndBackExactly) {
  // A CSV file writes dates as "%m/%d/%y" (12/31/2005, ten characters) and times as "%H:%n:%s"; a date field
  // of another type holds its eight digits. The copy's fields hold what the CSV file writes, and every value
  // reads back as it was, from the CSV copy and from each copy made of it.
  const std::vector<Column> columns = {{"Name", 'A', 6}, {"Day", 'D', 8}, {"Clock", 'T', 9}, {"Late", 'D', 10}};
  const std::vector<std::vector<std::string>> rows = {
      {"first", "20051231", "235959000", "99991231"},
      {"leap", "20000229", "000000000", "00010101"},
      {"blank", "", "", ""},
      {"noon", "19991001", "120000000", "20240701"},
  };
  std::unique_ptr<ZdFile> source = FixedWidth("dated", columns, rows);
  const std::vector<std::vector<std::string>> original = Values(*source);
  ASSERT_EQ(original[0][1], "20051231");
  ASSERT_EQ(original[0][2], "235959000");
  ASSERT_EQ(original[2][1], "<blank>");
  const ZdRaised raised = RaisedBy([&] {
    std::unique_ptr<ZdFile> csv = Copy(*source, Kind::CSV, "datedcsv");
    EXPECT_EQ(Values(*csv), original);
    EXPECT_EQ(csv->FieldGetInfo(1)->GetLength(), 10);
    EXPECT_EQ(csv->FieldGetInfo(2)->GetLength(), 9);
    // The text the CSV file holds is the default form, in full.
    const std::string lines = testsupport::ReadFile(Path("datedcsv.csv"));
    EXPECT_NE(lines.find("first,12/31/2005,23:59:59,12/31/9999\r\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("leap,2/29/2000,0:0:0,1/1/1\r\n"), std::string::npos) << lines;
    // Out of the CSV copy into every text type, CSV again included, and back into fixed width (a compressed
    // binary file holds no dates).
    for (const Kind kind : {Kind::TXD, Kind::GZip, Kind::CSV}) {
      SCOPED_TRACE(filekinds::NameOf(kind));
      csv = Reopened(Kind::CSV, "datedcsv");
      std::unique_ptr<ZdFile> copy = Copy(*csv, kind, "again");
      EXPECT_EQ(Values(*copy), original);
      copy = Reopened(kind, "again");
      std::unique_ptr<ZdFile> back = Copy(*copy, Kind::TXD, "back");
      EXPECT_EQ(Values(*back), original);
      // A fixed-width copy holds a date in eight characters again, whatever the CSV file showed it as.
      EXPECT_EQ(back->FieldGetInfo(1)->GetLength(), 8);
      for (const char* name : {"again.txd", "again.gz", "again.csv", "again.zds", "back.txd", "back.zds"})
        std::filesystem::remove(Path(name));
    }
  });
  EXPECT_FALSE(raised.raised) << raised.message << "\n" << raised.callpath;
}

// ------------------------------------------------------------------------------------- every pair of types

TEST_F(ZdCopyTest, EveryKindOfValueCopiesBetweenEveryPairOfTypesOrIsRefusedNamingItsRowAndField) {
  // The kinds of value in tables keyed "row1", "row2", ... (a clustered table keeps its records in key order,
  // which is then row order): dates, times and timestamps each in a table of their own, numbers of every
  // type at the ends of their widths and texts together. A table of each type is made from the fixed-width
  // one and copied into every type: the copy reads back every value as the table it was made from, or the
  // copy is refused naming the row and the field of the first value its type cannot hold (a type that holds
  // no value of the kind refuses the field itself), and no copy is left. A compressed binary file holds no
  // blank number (it would read 0 for one): a blank number of any type is refused; every other type keeps
  // the blank.
  const Kind kinds[] = {Kind::CSV, Kind::TXD, Kind::CBF, Kind::GZip, Kind::PAD};
  struct Refusal {
    Kind kind;
    int row;                       // 0: the type refuses the field, whatever its values
    const char* reason;            // the end of the message
    const char* field = "Value";   // the field named
  };
  const struct Case {
    const char* name;
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;  // as the fixed-width table holds them; "" is a blank
    std::vector<Refusal> refusals;               // the types that cannot hold a value of field "Value"
  } cases[] = {
      {"dates", {{"Value", 'D', 8}}, {{"20051231"}, {"00010101"}, {"99991231"}, {"20000229"}, {""}},
       {{Kind::CBF, 0, "Field type 'D' of field \"Value\" is not supported by CBFFiles"}}},
      {"times with milliseconds", {{"Value", 'T', 9}},
       {{"120000000"}, {"235959999"}, {"000000001"}, {"235959000"}, {""}},
       {{Kind::CBF, 0, "Field type 'T' of field \"Value\" is not supported by CBFFiles"},
        {Kind::CSV, 2,
         "The time 23:59:59.999 cannot be kept by the format \"%H:%n:%s\": it would be written \"23:59:59\" "
         "and read back 23:59:59.000"}}},
      {"timestamps", {{"Value", '@', 17}}, {{"20051231235959999"}, {"00010101000000000"}, {""}},
       {{Kind::CBF, 0, "Field type '@' of field \"Value\" is not supported by CBFFiles"},
        {Kind::CSV, 1, "Storage of TIMESTAMP not supported"}}},
      {"numbers and texts",
       {{"Amount", 'N', 12, 2},
        {"Whole", 'N', 5},
        {"Count", 'I', 11},
        {"Small", 'S', 6},
        {"Tiny", 'U', 5},
        {"Big", 'W', 10},
        {"Note", 'A', 30}},
       {{"-21474836.47", "12345", "-2147483648", "-32768", "65535", "4294967295", "  two blanks in front"},
        {"21474836.47", "-1234", "2147483647", "32767", "32768", "2147483648", "a comma, and more"},
        {"0.01", "99999", "0", "0", "0", "0", "Cr\xC3\xA8me"},
        {"-0.29", "0", "1", "1", "1", "1", "x"}},
       {}},
      // A blank is no zero: the first field of the first record holding one is named.
      {"blank numbers",
       {{"Amount", 'N', 12, 2}, {"Count", 'I', 11}, {"Small", 'S', 6}, {"Tiny", 'U', 5}, {"Big", 'W', 10},
        {"Note", 'A', 30}},
       {{"0.00", "0", "0", "0", "0", "zeros"},
        {"", "", "", "", "", ""},
        {"1.25", "2", "3", "4", "5", "no blank"}},
       {{Kind::CBF, 2, "the copy would keep a blank number as 0", "Amount"}}},
  };
  auto refusalOf = [](const Case& c, Kind kind) -> const Refusal* {
    for (const Refusal& refusal : c.refusals)
      if (refusal.kind == kind) return &refusal;
    return nullptr;
  };
  auto nameOf = [](Kind kind) { return std::string(filekinds::ExtensionOf(kind) + 1); };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string prefix = "c" + std::to_string(i) + "_";
    std::vector<Column> columns = {{"Row", 'A', 4}};
    columns.insert(columns.end(), c.columns.begin(), c.columns.end());
    std::vector<std::vector<std::string>> rows;
    for (size_t r = 0; r < c.rows.size(); ++r) {
      rows.push_back({"row" + std::to_string(r + 1)});
      rows.back().insert(rows.back().end(), c.rows[r].begin(), c.rows[r].end());
    }
    FixedWidth(prefix + "fixed", columns, rows, "PrimaryKeyFields=1\r\n");
    for (const Kind from : kinds) {
      SCOPED_TRACE(std::string("from ") + filekinds::NameOf(from));
      const ZdRaised raised = RaisedBy([&] {
        // The table of the type to copy from; one the type cannot hold is the fixed-width table's refused copy.
        std::unique_ptr<ZdFile> source = Reopened(Kind::TXD, prefix + "fixed");
        const std::string sourceName = prefix + nameOf(from);
        if (from != Kind::TXD) {
          if (refusalOf(c, from)) return;
          source = Copy(*source, from, sourceName);
        }
        const std::vector<std::vector<std::string>> values = Values(*source);
        ASSERT_EQ(values.size(), rows.size());
        for (const Kind to : kinds) {
          SCOPED_TRACE(std::string("to ") + filekinds::NameOf(to));
          const std::string copyName = sourceName + "_to_" + nameOf(to);
          const std::string copyPath = Path(copyName + filekinds::ExtensionOf(to));
          source = Reopened(from, from == Kind::TXD ? prefix + "fixed" : sourceName);
          if (const Refusal* refusal = refusalOf(c, to)) {
            std::unique_ptr<ZdFile> copy = filekinds::NewFile(to);
            const std::string where = refusal->row == 0 ? std::string()
                                                        : "Record " + std::to_string(refusal->row) + " of \"" +
                                                              source->GetFileName() + "\": Field \"" +
                                                              refusal->field + "\": ";
            EXPECT_EQ(ErrorOf([&] { copy->CreateFrom(copyPath.c_str(), *source, nullptr); }), where + refusal->reason);
            EXPECT_FALSE(std::filesystem::exists(copyPath));
            continue;
          }
          EXPECT_EQ(Values(*Copy(*source, to, copyName)), values);
        }
      });
      EXPECT_FALSE(raised.raised) << raised.message << "\n" << raised.callpath;
    }
  }
}

}  // namespace
