// A record given to a file (to store, or to read into) is a record of the file's own structure. A record made by
// another file object is taken when that object's fields are the file's own (names, types, lengths and places
// alike: another open of the table, or another table of the same structure), and refused otherwise, naming the
// table, even when it is exactly as long: its bytes would be stored into other fields, or read into them. The
// table and the record stay as they were. Every file type alike.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "TestSupport.h"
#include "ZdException.h"
#include "ZdRaised.h"
#include "ZdTableKinds.h"

namespace {

using namespace tablekinds;

using Specs = std::vector<ZdTestFieldSpec>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

const Specs kOwn = {{"Key", 'A', 8}, {"Value", 'A', 8}};

// A table of the kind with fields specs, keyed on its first field, holding a record of pairs for each pair (first
// field, second field).
std::string MakeTableOf(const Kind& kind, const std::string& dir, const std::string& base, const Specs& specs,
                        const Pairs& pairs) {
  const std::string table = dir + "/" + base + "_" + std::string(kind.extension + 1);
  const std::string path = table + kind.extension;
  if (std::string(kind.extension) == ".csv") {
    std::string structure = "[FileInfo]\r\nTitle=" + base + "\r\nPrimaryKeyFields=1\r\n\r\n";
    int offset = 0;
    for (size_t i = 0; i < specs.size(); ++i) {
      structure += "[Field" + std::to_string(i + 1) + "]\r\nFieldName=" + specs[i].name + "\r\nType=" +
                   specs[i].type + "\r\nLength=" + std::to_string(specs[i].length) +
                   "\r\nByteOffset=" + std::to_string(offset) + "\r\n\r\n";
      offset += specs[i].length;
    }
    testsupport::WriteFile(table + ".zds", structure);
    std::string data;
    for (const auto& [first, second] : pairs) data += first + "," + second + "\r\n";
    testsupport::WriteFile(path, data);
    return path;
  }
  auto fields = MakeTestFields(specs);
  {
    std::unique_ptr<ZdFile> maker(kind.make());
    maker->Create(path.c_str(), *fields, 1, false);
  }
  std::unique_ptr<ZdFile> file = Open(kind, path, kReadWrite);
  ZdTransaction* transaction = file->BeginTransaction(true);
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  for (const auto& [first, second] : pairs) {
    record->Clear();
    record->PutAlpha(0, first.c_str());
    record->PutAlpha(1, second.c_str());
    file->AppendRecord(transaction, record.get(), true);
  }
  file->EndTransaction(transaction);
  file->Close();
  return path;
}

// The first two fields of a record (the second empty when it has one field).
std::pair<std::string, std::string> PairOf(const ZdFileRecord& record) {
  char first[24] = {}, second[24] = {};
  record.GetAlpha(0, first, sizeof first, true);
  if (record.GetNumFields() > 1) record.GetAlpha(1, second, sizeof second, true);
  return {first, second};
}

Pairs PairsIn(const Kind& kind, const std::string& path) {
  std::unique_ptr<ZdFile> file = Open(kind, path, ZDIO_OPEN_READ);
  std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
  Pairs pairs;
  for (int32_t n = 1; n <= file->GetNumRecords(); ++n) {
    file->GotoRecord(n, record.get());
    pairs.push_back(PairOf(*record));
  }
  return pairs;
}

struct Case {
  const char* name;
  Specs fields;     // of the other file object's table
  bool sameTable;   // the other file object is another open of the table itself
  bool taken;
};

const Case kCases[] = {
    {"another open of the table", kOwn, true, true},
    {"another table of the same structure", kOwn, false, true},
    {"another table, its field names in other case", {{"KEY", 'A', 8}, {"value", 'A', 8}}, false, true},
    {"another table, the same fields in another order", {{"Value", 'A', 8}, {"Key", 'A', 8}}, false, false},
    {"another table, one field as long as both", {{"Key", 'A', 16}}, false, false},
    {"another table, its second field named otherwise", {{"Key", 'A', 8}, {"Note", 'A', 8}}, false, false},
    {"another table, its second field cut in two", {{"Key", 'A', 8}, {"Value", 'A', 4}, {"More", 'A', 4}}, false,
     false},
};

class ZdRecordOfAnotherTable : public TableTest {};

TEST_F(ZdRecordOfAnotherTable, IsTakenWhenItsTableHasTheFilesStructureAndRefusedNamingTheTableOtherwise) {
  const Pairs before = {{"k1", "v1"}, {"k2", "v2"}};
  for (const Kind& kind : AllKinds()) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << kind.name << ", a record of " << c.name);
      const ZdRaised broke = RaisedBy([&] {
        const std::string dir = FreshFolder(dir_.path(), "case");
        const std::string path = MakeTableOf(kind, dir, "own", kOwn, before);
        const std::string otherPath = c.sameTable ? path : MakeTableOf(kind, dir, "other", c.fields, {});
        std::unique_ptr<ZdFile> other = Open(kind, otherPath, ZDIO_OPEN_READ);
        std::unique_ptr<ZdFileRecord> record(other->GetNewRecord());
        auto fill = [&] {
          record->Clear();
          record->PutAlpha(0, "kX");
          if (record->GetNumFields() > 1) record->PutAlpha(1, "vX");
        };
        fill();
        const std::pair<std::string, std::string> filled = PairOf(*record);

        // Read into.
        {
          std::unique_ptr<ZdFile> reader = Open(kind, path, ZDIO_OPEN_READ);
          const ZdRaised read = RaisedBy([&] { reader->GotoRecord(1, record.get()); });
          if (c.taken) {
            EXPECT_FALSE(read.raised) << read.message;
            EXPECT_EQ(PairOf(*record), before[0]);
          } else {
            EXPECT_NE(read.message.find("another structure"), std::string::npos) << read.message;
            EXPECT_NE(read.message.find(path), std::string::npos) << read.message;
            EXPECT_EQ(PairOf(*record), filled);
          }
        }
        fill();

        // Stored (a gzip table opened for writing is written anew, and put in place by a commit).
        std::unique_ptr<ZdFile> writer = Open(kind, path, kind.addsToOld ? kReadWrite : kReadWrite | ZDIO_OPEN_TRUNCATE);
        const ZdRaised stored = RaisedBy([&] { writer->DataAppend(record.get()); });
        writer->Close();
        Pairs expected = before;
        if (c.taken) {
          EXPECT_FALSE(stored.raised) << stored.message;
          if (!kind.addsToOld) expected.clear();
          expected.emplace_back("kX", "vX");
        } else {
          EXPECT_NE(stored.message.find("another structure"), std::string::npos) << stored.message;
          EXPECT_NE(stored.message.find(path), std::string::npos) << stored.message;
        }
        EXPECT_EQ(PairOf(*record), filled);
        EXPECT_EQ(PairsIn(kind, path), expected);
      });
      EXPECT_FALSE(broke.raised) << broke.message;
    }
  }
}

}  // namespace
