// Index files as derived data of their record file: a writer that dies after committing leaves no index
// file that describes other records, an index file of the library that disagrees with its data file is
// built again, a new table never reads index files left by an earlier table of its name, and a damaged
// index file that claims huge counts is refused before anything is allocated for them.
#include <gtest/gtest.h>


#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../foundation/MemoryTestStream.h"
#include "PADFile.h"
#include "TXDFile.h"
#include "TestSupport.h"
#include "ZdFileTestSupport.h"
#include "ZdFixedTestRecord.h"
#include "ZdIndex.h"
#include "ZdKillAtWrite.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdTransaction.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;
using Records = std::vector<int32_t>;
constexpr int32_t kReadWrite = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE;

// A fixed-width text table of one indexed field, Name A(8), one record a line.
const char kTextStructure[] =
    "[FileInfo]\r\nTitle=Names\r\nNumberOfFields=1\r\nRecordLength=8\r\n\r\n"
    "[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\nByteOffset=0\r\nIndex=1\r\n\r\n";

std::string TextLine(const std::string& name) { return name + std::string(8 - name.size(), ' ') + "\r\n"; }

Records Search(ZdFile& file, const char* name) { return zdfiletest::SearchFile(file, 0, name); }

// The records whose Name (field 0) is name, read one by one.
Records Scan(ZdFile& file, const char* name) {
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  Records found;
  for (int32_t r = 1; r <= file.GetNumRecords(); ++r) {
    file.GotoRecord(r, record.get());
    char text[16];
    record->GetAlpha(0, text, sizeof text, true);
    if (std::string(text) == name) found.push_back(r);
  }
  return found;
}

// Begins a writing transaction and saves record 2 of a table of names as "zulu"; the transaction goes on.
ZdTransaction* SaveZuluAsRecord2(ZdFile& file) {
  ZdTransaction* transaction = file.BeginTransaction(true);
  file.GotoRecord(2, nullptr);
  file.GetCurrentRecord()->PutAlpha(0, "zulu");
  file.SaveRecord(transaction, nullptr);
  return transaction;
}

class ZdIndexFilesTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  std::string Path(const std::string& name) const { return dir_.file(name); }

  // names.txd holding the names, its index file written by a first session.
  std::string TextTable(const std::vector<std::string>& names) {
    WriteFile(Path("names.zds"), kTextStructure);
    std::string data;
    for (const std::string& name : names) data += TextLine(name);
    WriteFile(Path("names.txd"), data);
    TXDFile file(Path("names.txd").c_str(), kReadWrite);
    file.EndTransaction(file.BeginTransaction(true));
    file.Close();
    EXPECT_TRUE(std::filesystem::exists(Path("names.000")));
    return Path("names.txd");
  }

  // A new, empty clustered table keyed on KEY A(8), with N I(4).
  std::string CreateClustered(const std::string& name) {
    auto fields = MakeTestFields({{"KEY", 'A', 8}, {"N", 'I', 4}});
    const std::string path = Path(name + ".zdf");
    PADFileClustered maker;
    maker.PackFields(*fields);
    maker.Create(path.c_str(), *fields, 1, false);
    return path;
  }

  // A clustered table keyed on KEY A(8), with N I(4), holding the keys; its key index file written.
  std::string ClusteredTable(const std::string& name, const std::vector<std::string>& keys) {
    const std::string path = CreateClustered(name);
    PADFileClustered file(path.c_str(), kReadWrite);
    Append(file, keys);
    file.Close();
    EXPECT_TRUE(std::filesystem::exists(Path(name + ".000")));
    return path;
  }

  static void Append(ZdFile& file, const std::vector<std::string>& keys) {
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    ZdTransaction* transaction = file.BeginTransaction(true);
    int32_t n = 0;
    for (const std::string& key : keys) {
      record->Clear();
      record->PutAlpha(0, key.c_str());
      record->PutLong(1, ++n);
      file.AppendRecord(transaction, record.get(), true);
    }
    file.EndTransaction(transaction);
  }

  testsupport::TempDir dir_;
};

// ------------------------------------------------------------------------------------ a writer that dies

TEST_F(ZdIndexFilesTest, AWriterThatDiesAfterItsCommitLeavesNoStaleIndex) {
  struct Case {
    const char* name;
    std::function<std::string()> make;  // the table, its index file written; returns its path
    std::function<std::unique_ptr<ZdFile>(const std::string&)> open;
    std::function<void(ZdFile&)> change;  // one committed transaction
    Records zulu;  // where the committed change put zulu; empty: as the records tell
  } cases[] = {
      {"a fixed-width text table changes record 2", [&] { return TextTable({"alpha", "bravo", "charlie"}); },
       [](const std::string& path) { return std::make_unique<TXDFile>(path.c_str(), kReadWrite); },
       [](ZdFile& file) { file.EndTransaction(SaveZuluAsRecord2(file)); },
       Records{2}},
      // The transaction is undone whole at the next open: the table and its index are the last commit.
      {"a fixed-width text table changes record 2, flushes it and dies before the end of its transaction",
       [&] { return TextTable({"alpha", "bravo", "charlie"}); },
       [](const std::string& path) { return std::make_unique<TXDFile>(path.c_str(), kReadWrite); },
       [](ZdFile& file) {
         SaveZuluAsRecord2(file);
         file.Flush();
       },
       Records{}},
      {"a clustered table removes bravo and adds zulu",
       [&] { return ClusteredTable("keys", {"alpha", "bravo", "charlie"}); },
       [](const std::string& path) { return std::make_unique<PADFileClustered>(path.c_str(), kReadWrite); },
       [](ZdFile& file) {
         std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
         ZdTransaction* transaction = file.BeginTransaction(true);
         record->PutAlpha(0, "bravo");
         file.DataRemove(record.get(), nullptr);
         record->PutAlpha(0, "zulu");
         file.AppendRecord(transaction, record.get(), true);
         file.EndTransaction(transaction);
       },
       Records{3}},
      {"a clustered table removes bravo and adds zulu by key, the count unchanged",
       [&] { return ClusteredTable("bykey", {"alpha", "bravo", "charlie"}); },
       [](const std::string& path) { return std::make_unique<PADFileClustered>(path.c_str(), kReadWrite); },
       [](ZdFile& file) {
         std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
         ZdTransaction* transaction = file.BeginTransaction(true);
         EXPECT_EQ(Search(file, "bravo"), (Records{2}));  // the key index loaded before the change
         record->PutAlpha(0, "bravo");
         file.SecondaryIndexDelete(file.DataRemove(record.get(), nullptr));
         record->PutAlpha(0, "zulu");
         record->PutLong(1, 9);
         file.SecondaryIndexAdd(file.DataAdd(record.get()), record.get());
         EXPECT_EQ(Search(file, "zulu"), (Records{3}));
         EXPECT_EQ(Search(file, "bravo"), Records{});
         file.EndTransaction(transaction);
       },
       Records{3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make();
    // A writer killed right after its commit ends: no destructor, Close or buffered write runs afterwards.
    testsupport::RunInDyingChild([&] { c.change(*c.open(path).release()); });
    // Reopened: every search answers from the records as committed, and writing goes on.
    std::unique_ptr<ZdFile> reopened = c.open(path);
    for (const char* name : {"alpha", "bravo", "charlie", "zulu"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(Search(*reopened, name), Scan(*reopened, name));
    }
    if (!c.zulu.empty()) {
      EXPECT_EQ(Scan(*reopened, "zulu"), c.zulu);
    }
    reopened->EndTransaction(reopened->BeginTransaction(true));
    reopened->Close();
  }
}

// ------------------------------------------------------------------- index files that disagree or are left

TEST_F(ZdIndexFilesTest, AnIndexFileOfOtherRecordsIsBuiltAgain) {
  // A writer that added records without its index (killed before any index file was written, or an older
  // program) leaves an index of 3 records beside 5.
  const std::string path = TextTable({"alpha", "bravo", "charlie"});
  WriteFile(path, ReadFile(path) + TextLine("delta") + TextLine("bravo"));
  TXDFile file(path.c_str(), kReadWrite);
  ZdTransaction* transaction = file.BeginTransaction(true);
  EXPECT_EQ(Search(file, "bravo"), (Records{2, 5}));
  EXPECT_EQ(Search(file, "delta"), Records{4});
  file.EndTransaction(transaction);
  file.Close();
  ZdIndex saved('A', 8, 5);
  ZdIO stream(Path("names.000").c_str(), ZDIO_OPEN_READ);
  saved.Read(stream, false);
  EXPECT_EQ(saved.GetNumKeys(), 4);
}

TEST_F(ZdIndexFilesTest, ANewTableRemovesIndexFilesLeftByAnEarlierTableOfItsName) {
  struct Case {
    const char* name;
    std::function<void()> leave;   // a table of 20 records whose data files are then gone, its index left
    std::function<std::unique_ptr<ZdFile>()> create;  // the new, empty table of that name, opened
    std::string leftover;
  } cases[] = {
      {"clustered",
       [&] {
         std::vector<std::string> keys;
         for (int i = 0; i < 20; ++i) keys.push_back("k" + std::to_string(100 + i));
         ClusteredTable("table", keys);
         for (const char* extension : {".zdf", ".zds", ".zdx"}) std::filesystem::remove(Path(std::string("table") + extension));
       },
       [&] { return std::make_unique<PADFileClustered>(CreateClustered("table").c_str(), kReadWrite); },
       Path("table.000")},
      {"fixed-width text",
       [&] {
         std::vector<std::string> names;
         for (int i = 0; i < 20; ++i) names.push_back("n" + std::to_string(i));
         TextTable(names);
         std::filesystem::remove(Path("names.txd"));
         std::filesystem::remove(Path("names.zds"));
       },
       [&] {
         auto fields = MakeTestFields({{"Name", 'A', 8}, {"N", 'I', 11}});
         TXDFile maker;
         maker.PackFields(*fields);
         maker.Create(Path("names").c_str(), *fields, 1, false);
         return std::make_unique<TXDFile>(Path("names.txd").c_str(), kReadWrite);
       },
       Path("names.000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.leave();
    ASSERT_TRUE(std::filesystem::exists(c.leftover));
    std::unique_ptr<ZdFile> file;
    ASSERT_EQ(ErrorOf([&] { file = c.create(); }), "<no exception>");
    EXPECT_FALSE(std::filesystem::exists(c.leftover));
    Append(*file, {"k7"});
    EXPECT_EQ(Search(*file, "k7"), Records{1});
    EXPECT_EQ(Search(*file, "k100"), Records{});
    file->Close();
  }
}

// ------------------------------------------------------------------------------ damaged counts

// Stored index files that claim more records or keys than they hold, as the first bytes of a file would
// read: each is refused as damage before its counts are allocated, with the record count of the data
// file given (an upkeep's read) or not.
TEST_F(ZdIndexFilesTest, CountsAreCheckedAgainstTheFileBeforeAnythingIsAllocated) {
  auto head = [](int16_t version, int32_t records, int32_t keys, const std::string& rest) {
    std::string bytes(17, '\0');
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    ZdStoreLE32(out, 3);
    ZdStoreLE16(out + 4, static_cast<uint16_t>(version));
    out[6] = 'I';
    ZdStoreLE16(out + 7, 4);
    ZdStoreLE32(out + 9, static_cast<uint32_t>(records));
    ZdStoreLE32(out + 13, static_cast<uint32_t>(keys));
    return bytes + rest;
  };
  struct Case {
    const char* name;
    std::string bytes;
    int32_t dataRecords;
    bool ignoreCount;
  } cases[] = {
      {"18 bytes claiming 2^31 - 1 records with an inverse index", head(510, INT32_MAX, 0, std::string(1, '\1')), 3, true},
      {"a file of no keys claiming 2^29 records, no inverse index", head(400, 536870912, 0, ""), 3, true},
      {"250 million records, as many as the data file, but 18 bytes", head(510, 250000000, 0, std::string(1, '\1')),
       250000000, false},
      {"420: a bare inverse index of 2^30 entries missing", head(420, 1 << 30, 0, std::string(1, '\1')), 1 << 30, false},
      {"a key count beyond the file", head(510, 3, 1 << 28, std::string(4, '\0')), 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTestStream stream(c.bytes);
    ZdIndex reader('I', 4, c.dataRecords);
    EXPECT_TRUE(RaisedBy<ZdIndexDamagedException>([&] { reader.Read(stream, c.ignoreCount); }).raised);
    EXPECT_EQ(reader.GetNumKeys(), 0);
    EXPECT_FALSE(reader.GetHasInverseIndex());
  }

  // The record file builds such a file of its own again.
  const std::string path = TextTable({"alpha", "bravo"});
  WriteFile(Path("names.000"), head(510, INT32_MAX, 0, std::string(1, '\1')));
  TXDFile file(path.c_str(), kReadWrite);
  EXPECT_EQ(Search(file, "bravo"), Records{2});
}

}  // namespace

// ------------------------------------------------------------------------------- values of any length

TEST_F(ZdIndexFilesTest, LongIndexedAndKeyValuesAreKeptWhole) {
  // A fixed-width table of one indexed key field far longer than a short key buffer: appends and saves keep
  // the loaded index by the whole value, and a lookup by primary key compares the whole value.
  constexpr int kLength = 1500;
  WriteFile(Path("long.zds"), "[FileInfo]\r\nTitle=Long\r\nNumberOfFields=1\r\nPrimaryKeyFields=1\r\nRecordLength=" +
                                  std::to_string(kLength) + "\r\n\r\n[Field1]\r\nFieldName=Text\r\nType=A\r\nLength=" +
                                  std::to_string(kLength) + "\r\nByteOffset=0\r\nIndex=1\r\n\r\n");
  // Values that agree in their first 1,400 characters and differ only in the last ones.
  const std::string head(1400, 'x');
  auto value = [&](const std::string& tail) { return head + tail + std::string(kLength - 1400 - tail.size(), 'y'); };
  WriteFile(Path("long.txd"), value("alpha") + "\r\n" + value("bravo") + "\r\n");
  TXDFile file(Path("long.txd").c_str(), kReadWrite);
  EXPECT_EQ(Search(file, value("bravo").c_str()), Records{2});  // the index loaded before the changes

  ZdTransaction* transaction = file.BeginTransaction(true);
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  record->PutAlpha(0, value("charlie").c_str());
  file.AppendRecord(transaction, record.get(), true);
  file.GotoRecord(1, nullptr);
  file.GetCurrentRecord()->PutAlpha(0, value("delta").c_str());
  file.SaveRecord(transaction, nullptr);
  file.EndTransaction(transaction);

  const std::pair<const char*, int32_t> where[] = {{"alpha", 0}, {"bravo", 2}, {"charlie", 3}, {"delta", 1}};
  for (const auto& [tail, n] : where) {
    SCOPED_TRACE(tail);
    const std::string text = value(tail);
    EXPECT_EQ(Search(file, text.c_str()), n ? Records{n} : Records{});
    std::unique_ptr<ZdFileRecord> key(file.GetNewRecord());
    key->PutAlpha(0, text.c_str());
    EXPECT_EQ(file.GetRecordNumberByKey(*key), n);
  }
  file.Close();
}
