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


// A record of another file type of the same fields is taken where the type can read and store it, or refused by
// every call that takes one, naming the table it was given to and the type of file it takes records of; a refused
// record is unchanged and nothing is stored.
TEST_F(ZdRecordOfAnotherTable, OfAnotherFileTypeIsTakenOrRefusedNamingTheTableAndItsType) {
  const Pairs before = {{"k1", "v1"}};
  const std::string dir = Dir();
  int refusals = 0;
  for (const Kind& kind : AllKinds()) {
    for (const Kind& otherKind : AllKinds()) {
      if (&otherKind == &kind) continue;
      SCOPED_TRACE(testing::Message() << "a " << otherKind.name << " record given to a " << kind.name << " table");
      const ZdRaised broke = RaisedBy([&] {
        const std::string stem = std::string(kind.extension + 1) + "-" + (otherKind.extension + 1);
        const std::string path = MakeTableOf(kind, dir, "own-" + stem, kOwn, before);
        const std::string otherPath = MakeTableOf(otherKind, dir, "other-" + stem, kOwn, {});
        std::unique_ptr<ZdFile> other = Open(otherKind, otherPath, ZDIO_OPEN_READ);
        std::unique_ptr<ZdFileRecord> record(other->GetNewRecord());
        const std::pair<std::string, std::string> filled("kX", "vX");
        auto fill = [&] {
          record->PutAlpha(0, filled.first.c_str());
          record->PutAlpha(1, filled.second.c_str());
        };
        fill();
        std::unique_ptr<ZdFile> table = Open(kind, path, kind.addsToOld ? kReadWrite : kReadWrite | ZDIO_OPEN_TRUNCATE);
        const ZdRaised read = RaisedBy([&] { table->GotoRecord(1, record.get()); });
        EXPECT_EQ(PairOf(*record), read.raised ? filled : before[0]);
        fill();
        const ZdRaised stored = RaisedBy([&] { table->DataAppend(record.get()); });
        table->Close();
        for (const ZdRaised* call : {&read, &stored}) {
          if (!call->raised) continue;
          ++refusals;
          EXPECT_NE(call->message.find(" file \"" + path + "\""), std::string::npos) << call->message;
        }
        // (A gzip table opened for writing is written anew by its first commit: none leaves the old table.)
        Pairs expected = kind.addsToOld || stored.raised ? before : Pairs{};
        if (!stored.raised) expected.push_back(filled);
        EXPECT_EQ(PairOf(*record), filled);
        EXPECT_EQ(PairsIn(kind, path), expected);
      });
      EXPECT_FALSE(broke.raised) << broke.message;
    }
  }
  EXPECT_GT(refusals, 0);
}

// A record outlives the file object that made it: a number put into it after that object closed is kept where
// the record knows its fields alone, and is otherwise refused saying why, not as an index out of bounds.
TEST_F(ZdRecordOfAnotherTable, WhoseFileObjectClosedIsUsableOrSaysItsFieldsAreGone) {
  const Specs fields = {{"Key", 'A', 8}, {"Value", 'A', 8}, {"Num", 'N', 8}};
  int refused = 0;
  for (const Kind& kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    const std::string path = MakeTableOf(kind, FreshFolder(dir_.path(), "closed"), "own", fields, {});
    std::unique_ptr<ZdFile> file = Open(kind, path, ZDIO_OPEN_READ);
    std::unique_ptr<ZdFileRecord> record(file->GetNewRecord());
    file->Close();
    const ZdRaised put = RaisedBy([&] {
      record->PutNumber(2, 7);
      EXPECT_EQ(record->GetNumber(2), 7);
    });
    if (!put.raised) continue;
    ++refused;
    EXPECT_NE(put.message.find("Field 2 of the record is no longer known: the file object that made the record was "
                               "closed"),
              std::string::npos)
        << put.message;
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
