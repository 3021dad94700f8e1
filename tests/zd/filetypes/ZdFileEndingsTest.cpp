// Data files written by hand or by another program end in more ways than the library writes them: without a
// line end after the last record, with an empty line or a line of blanks after it, with LF lines where the
// structure says CR LF or CR LF lines where it says LF. Whatever the ending, a deletion, an insert, an append
// and a rewritten value move and cut whole records only: the file reopens with every other record as it was,
// a second session reads the same, and a writer killed at any of its writes leaves the table as it was before
// the change or as it is after it. An ending that a type refuses is refused at open and left as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CBFFile.h"
#include "CSVFile.h"
#include "TXDFile.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "ZdFileTypeSupport.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdTransaction.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;
using Names = std::vector<std::string>;

constexpr int32_t kReadWrite = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE;
const Names kNames = {"alpha", "bravo", "charlie", "delta"};

// Every table here has one text field, Name: 8 bytes in a fixed-width line (blank-padded) or a compressed
// binary record (NUL-padded), up to 16 characters in a CSV line.
enum class Type { TXD, CSV, CBF };

const char* ExtensionOf(Type type) { return type == Type::TXD ? ".txd" : type == Type::CSV ? ".csv" : ".cbf"; }

std::unique_ptr<ZdFile> NewFile(Type type) {
  switch (type) {
    case Type::TXD: return std::make_unique<TXDFile>();
    case Type::CSV: return std::make_unique<CSVFile>(',', '"', nullptr, nullptr);
    case Type::CBF: return std::make_unique<CBFFile>();
  }
  return nullptr;
}

std::string TxdStructure(const char* useCR) {
  return std::string("[FileInfo]\r\nNumberOfFields=1\r\nRecordLength=8\r\nUse CR=") + useCR +
         "\r\nUse LF=Y\r\n\r\n[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\nByteOffset=0\r\n\r\n";
}
const std::string kCsvStructure =
    "[FileInfo]\r\nTitle=Names\r\n\r\n[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=16\r\nByteOffset=0\r\n\r\n";
const std::string kCbfStructure =
    "[FileInfo]\r\nNumberOfFields=1\r\nRecordLength=8\r\n\r\n[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\n"
    "ByteOffset=0\r\n\r\n";

// The records' bytes as each type lays them out: fixed-width lines with the line end given, CSV lines, or
// compressed binary records (end unused).
std::string Lines(Type type, const Names& names, const std::string& end) {
  std::string bytes;
  for (const std::string& name : names) {
    std::string record = name;
    if (type != Type::CSV) record.resize(8, type == Type::TXD ? ' ' : '\0');
    bytes += record + (type == Type::CBF ? "" : end);
  }
  return bytes;
}

// One way a data file can end.
struct Ending {
  const char* name;
  Type type;
  std::string structure;
  std::string data;
  // The records it opens with; or, when refused is set, the message its open is refused with.
  Names records;
  bool refused = false;
  std::string refusal;
  // Fixed-width and compressed binary: what the data file holds after a change, from the records it holds
  // and whether the change added or removed one. Null for CSV, whose lines keep the line ends they had.
  std::function<std::string(const Names&, bool countChanged)> bytesAfter;
};

Names With(Names names, const std::string& extra) {
  names.push_back(extra);
  return names;
}

// A fixed-width ending: the records' lines (line end end) and then tail, under a structure whose "Use CR" is
// useCR. After a change the file holds the records' lines; the bytes after the last record (empty lines,
// which hold no record) stay until a change adds or removes a record.
Ending Txd(const char* name, const char* useCR, const Names& records, const std::string& end,
           const std::string& tail = "") {
  return {name, Type::TXD, TxdStructure(useCR), Lines(Type::TXD, records, end) + tail, records, false, "",
          [end, tail](const Names& names, bool countChanged) {
            return Lines(Type::TXD, names, end) + (countChanged ? "" : tail);
          }};
}

Ending TxdRefused(const char* name, const std::string& data, const std::string& refusal) {
  return {name, Type::TXD, TxdStructure("Y"), data, {}, true, refusal, nullptr};
}

Ending Csv(const char* name, const std::string& data, const Names& records) {
  return {name, Type::CSV, kCsvStructure, data, records, false, "", nullptr};
}

std::vector<Ending> Endings() {
  const std::string crlf = Lines(Type::TXD, kNames, "\r\n");
  const std::string csv = Lines(Type::CSV, kNames, "\r\n");
  const std::string csvLF = Lines(Type::CSV, kNames, "\n");
  const std::string cbf = Lines(Type::CBF, kNames, "");
  return {
      Txd("CR LF lines", "Y", kNames, "\r\n"),
      Txd("LF lines under a structure that says CR LF", "Y", kNames, "\n"),
      Txd("CR LF lines under a structure that says LF", "N", kNames, "\r\n"),
      Txd("an empty line after the last record", "Y", kNames, "\r\n", "\r\n"),
      Txd("an empty LF line after the last LF line", "Y", kNames, "\n", "\n"),
      Txd("two empty lines after the last record", "Y", kNames, "\r\n", "\r\n\r\n"),
      // A whole line of blanks is a record whose field is blank.
      Txd("a line of blanks after the last record", "Y", With(kNames, ""), "\r\n"),
      // Bytes short of a line are a record cut short, blanks or not.
      TxdRefused("a short line of blanks after the last record", crlf + "   \r\n",
                 "Record 5 of \"%s\" is cut short: 5 of its 10 bytes are there"),
      TxdRefused("no line end after the last record", crlf.substr(0, crlf.size() - 2),
                 "The end-of-line indicator is missing from the last record."),

      Csv("CR LF lines", csv, kNames),
      Csv("LF lines", csvLF, kNames),
      Csv("no line end after the last record", csv.substr(0, csv.size() - 2), kNames),
      Csv("no line end after the last LF line", csvLF.substr(0, csvLF.size() - 1), kNames),
      // Every line of a CSV file is a record: in a file of one column, an empty line or a line of blanks is
      // a record whose value is empty.
      Csv("an empty line after the last record", csv + "\r\n", With(kNames, "")),
      Csv("a line of blanks after the last record", csv + "   \r\n", With(kNames, "")),
      Csv("a line of blanks without a line end", csv + "   ", With(kNames, "")),

      {"whole records", Type::CBF, kCbfStructure, cbf, kNames, false, "",
       [](const Names& names, bool) { return Lines(Type::CBF, names, ""); }},
      {"bytes after the last record", Type::CBF, kCbfStructure, cbf + "xyz", {}, true,
       "Record 5 of \"%s\" is cut short: 3 of its 8 bytes are there", nullptr},
  };
}

// A change made inside a writing transaction, and what it does to the records.
struct Operation {
  const char* name;
  bool countChanges;
  std::function<void(ZdFile&, ZdTransaction*, Names&)> apply;
};

std::string Alpha(const ZdFileRecord& record) {
  char text[32] = {};
  record.GetAlpha(0, text, sizeof text, true);
  return text;
}

std::unique_ptr<ZdFileRecord> RecordOf(ZdFile& file, const std::string& name) {
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  record->Clear();
  record->PutAlpha(0, name.c_str());
  return record;
}

// Deletes record n (from 1; 0 for the last); the record given receives the values it held.
Operation Delete(const char* name, int32_t n) {
  return {name, true, [n](ZdFile& file, ZdTransaction*, Names& names) {
            const int32_t at = n ? n : file.GetNumRecords();
            std::unique_ptr<ZdFileRecord> removed(file.GetNewRecord());
            file.DataDelete(at, removed.get());
            EXPECT_EQ(Alpha(*removed), names[static_cast<size_t>(at - 1)]) << "the deleted record's values";
            names.erase(names.begin() + (at - 1));
          }};
}

// Rewrites record n (0 for the last) with value.
Operation Rewrite(const char* name, int32_t n, const std::string& value) {
  return {name, false, [n, value](ZdFile& file, ZdTransaction*, Names& names) {
            const int32_t at = n ? n : file.GetNumRecords();
            file.DataModify(at, RecordOf(file, value).get());
            names[static_cast<size_t>(at - 1)] = value;
          }};
}

const std::vector<Operation>& Operations() {
  static const std::vector<Operation> operations = {
      Delete("the first record deleted", 1),
      Delete("a middle record deleted", 2),
      Delete("the last record deleted", 0),
      {"a record inserted in the middle", true,
       [](ZdFile& file, ZdTransaction*, Names& names) {
         file.DataInsert(2, RecordOf(file, "new").get());
         names.insert(names.begin() + 1, "new");
       }},
      {"a record appended", true,
       [](ZdFile& file, ZdTransaction* transaction, Names& names) {
         file.AppendRecord(transaction, RecordOf(file, "new").get(), true);
         names.push_back("new");
       }},
      {"a record inserted after the last", true,
       [](ZdFile& file, ZdTransaction*, Names& names) {
         file.DataInsert(file.GetNumRecords() + 1, RecordOf(file, "new").get());
         names.push_back("new");
       }},
      Rewrite("a middle record rewritten longer", 2, "bravo-22"),
      Rewrite("the last record rewritten longer", 0, "delta-22"),
      Rewrite("a middle record rewritten shorter", 2, "b"),
      Rewrite("the last record rewritten shorter", 0, "d"),
  };
  return operations;
}

std::unique_ptr<ZdFile> Open(Type type, const std::string& path, int32_t flags) {
  std::unique_ptr<ZdFile> file = NewFile(type);
  file->Open(path.c_str(), flags, nullptr, nullptr, nullptr);
  return file;
}

// The names of the records in record order.
Names ReadNames(ZdFile& file) {
  Names names;
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  for (int32_t n = 1; n <= file.GetNumRecords(); ++n) {
    file.GotoRecord(n, record.get());
    names.push_back(Alpha(*record));
  }
  return names;
}

// The names of the records of the data file at path as an open with these flags reads them, or the failure
// of the open or of a read, so that a failing check shows it.
Names NamesIn(Type type, const std::string& path, int32_t flags) {
  Names names;
  const ZdRaised raised = RaisedBy([&] { names = ReadNames(*Open(type, path, flags)); });
  return raised.raised ? Names{"failed: " + raised.message} : names;
}

std::string Filled(const std::string& format, const std::string& path) {
  const size_t at = format.find("%s");
  return at == std::string::npos ? format : format.substr(0, at) + path + format.substr(at + 2);
}

class ZdFileEndings : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  // The ending's table as table<i>, its data file's path.
  std::string Make(const Ending& ending, int i) {
    const std::string base = dir_.file("table" + std::to_string(i));
    WriteFile(base + ".zds", ending.structure);
    WriteFile(base + ExtensionOf(ending.type), ending.data);
    return base + ExtensionOf(ending.type);
  }

  testsupport::TempDir dir_;
};

TEST_F(ZdFileEndings, ChangesMoveAndCutWholeRecordsWhateverTheFileEndsWith) {
  int table = 0;
  for (const Ending& ending : Endings()) {
    SCOPED_TRACE(std::string(ExtensionOf(ending.type)) + ", " + ending.name);
    if (ending.refused) {
      // Refused by readers and writers alike, and left as it was.
      const std::string path = Make(ending, table++);
      for (const int32_t flags : {int32_t{ZDIO_OPEN_READ}, kReadWrite})
        EXPECT_EQ(RaisedBy([&] { Open(ending.type, path, flags); }).message, Filled(ending.refusal, path));
      EXPECT_EQ(ReadFile(path), ending.data);
      continue;
    }
    for (const Operation& operation : Operations()) {
      SCOPED_TRACE(operation.name);
      const std::string path = Make(ending, table++);
      Names expected = ending.records;
      std::unique_ptr<ZdFile> file = Open(ending.type, path, kReadWrite);
      ASSERT_EQ(ReadNames(*file), expected);
      const ZdRaised change = RaisedBy([&] {
        ZdTransaction* transaction = file->BeginTransaction(true);
        operation.apply(*file, transaction, expected);
        file->EndTransaction(transaction);
      });
      ASSERT_FALSE(change.raised) << change.message;

      const ZdRaised reading = RaisedBy([&] { EXPECT_EQ(ReadNames(*file), expected) << "as the writer reads it"; });
      EXPECT_FALSE(reading.raised) << reading.message;
      // A second session opens the committed file while the writer still has it open.
      EXPECT_EQ(NamesIn(ending.type, path, ZDIO_OPEN_READ), expected) << "as a second session reads it";
      file->Close();
      EXPECT_EQ(NamesIn(ending.type, path, kReadWrite), expected) << "reopened";
      if (ending.bytesAfter) {
        EXPECT_EQ(ReadFile(path), ending.bytesAfter(expected, operation.countChanges));
      }
      EXPECT_FALSE(std::filesystem::exists(ZdShiftJournalName(path.c_str())));
    }
  }
}

// Bytes that another program adds after the last record while this session has the file open are read at
// the session's next lock, by the rule of the type's open: an empty line after the last fixed-width record is
// no record, and goes when the last record is deleted; a fixed-width or compressed binary record cut short is
// refused, by the change or by the lock, with nothing written; a CSV line is a record.
TEST_F(ZdFileEndings, BytesAddedAfterTheLastRecordWhileTheFileIsOpenAreReadByTheOpensRule) {
  const std::vector<Ending> endings = Endings();
  const struct {
    Type type;
    const char* ending;
    std::string added;
    Names after;  // once the last record is deleted; none: refused
    std::string refusal;
  } cases[] = {
      {Type::TXD, "CR LF lines", "\r\n", {"alpha", "bravo", "charlie"}, ""},
      {Type::TXD, "LF lines under a structure that says CR LF", "\n\n", {"alpha", "bravo", "charlie"}, ""},
      {Type::TXD, "CR LF lines", "xy", {}, "Record 5 of \"%s\" is cut short: 2 of its 10 bytes are there"},
      {Type::TXD, "CR LF lines", "\r\nx", {}, "Record 5 of \"%s\" is cut short: 3 of its 10 bytes are there"},
      {Type::CBF, "whole records", "xy", {}, "Record 5 of \"%s\" is cut short: 2 of its 8 bytes are there"},
      {Type::CSV, "CR LF lines", "echo\r\n", kNames, ""},
  };
  int table = 0;
  for (const auto& c : cases) {
    const Ending* ending = nullptr;
    for (const Ending& e : endings)
      if (e.type == c.type && std::string(e.name) == c.ending) ending = &e;
    ASSERT_NE(ending, nullptr) << c.ending;
    SCOPED_TRACE(std::string(ExtensionOf(c.type)) + ", " + c.ending + ", " + ::testing::PrintToString(c.added));
    const std::string path = Make(*ending, table++);
    std::unique_ptr<ZdFile> file = Open(c.type, path, kReadWrite);
    // Added to the file the session has open, as another program appends.
    const std::string added = ending->data + c.added;
    {
      std::ofstream append(path, std::ios::binary | std::ios::app);
      append << c.added;
    }

    const ZdRaised raised = RaisedBy([&] {
      ZdTransaction* transaction = file->BeginTransaction(true);
      try {
        file->DataDelete(file->GetNumRecords(), nullptr);
      } catch (...) {
        file->EndTransaction(transaction);
        throw;
      }
      file->EndTransaction(transaction);
    });
    if (c.after.empty()) {
      EXPECT_EQ(raised.message, Filled(c.refusal, path));
      EXPECT_EQ(ReadFile(path), added);
    } else {
      EXPECT_FALSE(raised.raised) << raised.message;
      EXPECT_EQ(NamesIn(c.type, path, ZDIO_OPEN_READ), c.after);
      if (ending->bytesAfter) {
        EXPECT_EQ(ReadFile(path), ending->bytesAfter(c.after, true));
      }
    }
  }
}

// A change made by a writer killed at any of its writes (a deletion, and a CSV line rewritten with another
// length, which moves or cuts the rest of the file): a writer's open, and then a reader's, find the records
// as they were before the change or as they are after it.
TEST_F(ZdFileEndings, AWriterKilledAtAnyWriteLeavesTheRecordsBeforeOrAfterTheChange) {
  const std::vector<Ending> endings = Endings();
  auto ending = [&](Type type, const char* name) -> const Ending& {
    for (const Ending& e : endings)
      if (e.type == type && std::string(e.name) == name) return e;
    throw std::logic_error(name);
  };
  auto operation = [](const char* name) -> const Operation& {
    for (const Operation& o : Operations())
      if (std::string(o.name) == name) return o;
    throw std::logic_error(name);
  };
  const struct {
    const Ending& ending;
    const Operation& operation;
  } cases[] = {
      {ending(Type::TXD, "an empty line after the last record"), operation("a middle record deleted")},
      {ending(Type::TXD, "an empty line after the last record"), operation("the last record deleted")},
      {ending(Type::CSV, "no line end after the last record"), operation("a middle record deleted")},
      {ending(Type::CSV, "no line end after the last record"), operation("the last record deleted")},
      {ending(Type::CSV, "CR LF lines"), operation("the last record rewritten shorter")},
      {ending(Type::CSV, "no line end after the last record"), operation("the last record rewritten shorter")},
      {ending(Type::CSV, "no line end after the last record"), operation("the last record rewritten longer")},
  };
  int table = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ExtensionOf(c.ending.type)) + ", " + c.ending.name + ", " + c.operation.name);
    const Names before = c.ending.records;
    // The records after the change, as the operation tells them (its file here a copy of the table).
    Names after = before;
    {
      std::unique_ptr<ZdFile> copy = Open(c.ending.type, Make(c.ending, table++), kReadWrite);
      ZdTransaction* transaction = copy->BeginTransaction(true);
      c.operation.apply(*copy, transaction, after);
      copy->EndTransaction(transaction);
    }
    bool finished = false, sawBefore = false, sawAfter = false;
    for (int killAt = 1; !finished && killAt < 100; ++killAt) {
      SCOPED_TRACE("killed at write " + std::to_string(killAt));
      const std::string path = Make(c.ending, table++);
      const testsupport::KilledRun run = testsupport::RunKilledAtWrite(killAt, [&] {
        std::unique_ptr<ZdFile> file = Open(c.ending.type, path, kReadWrite);
        ZdTransaction* transaction = file->BeginTransaction(true);
        Names names = before;
        c.operation.apply(*file, transaction, names);
        file->EndTransaction(transaction);
        file->Close();
      });
      if (run == testsupport::KilledRun::kNotTraceable)
        GTEST_SKIP() << "this system does not let a test trace its child";
      ASSERT_NE(run, testsupport::KilledRun::kFailed);
      finished = run == testsupport::KilledRun::kFinished;

      // A writer's open puts a change left midway right; a reader then reads the same.
      const Names found = NamesIn(c.ending.type, path, kReadWrite);
      EXPECT_TRUE(found == before || found == after) << ::testing::PrintToString(found);
      sawBefore = sawBefore || found == before;
      sawAfter = sawAfter || found == after;
      EXPECT_EQ(NamesIn(c.ending.type, path, ZDIO_OPEN_READ), found);
      EXPECT_FALSE(std::filesystem::exists(ZdShiftJournalName(path.c_str())));
    }
    EXPECT_TRUE(finished) << "the change makes fewer than 100 writes";
    EXPECT_TRUE(sawBefore && sawAfter);
  }
}

}  // namespace
