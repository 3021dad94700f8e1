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
#include "ZdPairsTables.h"
#include "ZdTableKinds.h"

namespace {

using namespace tablekinds;
using namespace pairstables;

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
