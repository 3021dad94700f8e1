// A kept search (one ZdSearch searched again and again) whose table another file object changes: another
// object of this process, or another process, commits a changed, added or removed record, and the kept
// search's next answer is the one a fresh search of the table gives, on every file type whose records can be
// searched again (a gzip file is read once, in order), with the field indexed or not.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../filetypes/ZdTableKinds.h"
#include "QueryTestSupport.h"
#include "ZdException.h"
#include "ZdSearch.h"

namespace {

using querytest::Records;
using tablekinds::Kind;
using tablekinds::kReadWrite;
using tablekinds::Names;

const char* const kStatement = "{Name} = apple, cherry, gamma";

// The kinds whose records a search reads again: all but gzip.
std::vector<Kind> SearchedAgain() {
  return tablekinds::KindsWhere([](const Kind& kind) { return kind.changesInPlace; });
}

// A table of the kind holding names, Name indexed when asked (a clustered table's Name is its key).
std::string MakeTable(const Kind& kind, const std::string& dir, bool indexed, const Names& names) {
  const std::string table = dir + "/kept_" + std::string(kind.extension + 1) + (indexed ? "_i" : "");
  const std::string path = table + kind.extension;
  if (std::string(kind.extension) == ".csv") {
    testsupport::WriteFile(table + ".zds", std::string("[FileInfo]\r\nTitle=Names\r\n\r\n[Field1]\r\nFieldName=Name\r\n"
                                                       "Type=A\r\nLength=8\r\nByteOffset=0\r\n") +
                                               (indexed ? "Index=1\r\n" : ""));
    std::string data;
    for (const std::string& name : names) data += name + "\r\n";
    testsupport::WriteFile(path, data);
    return path;
  }
  auto fields = MakeTestFields({{"Name", 'A', 8}});
  if (indexed) TestField(*fields, 0).SetIndexCount(1);
  {
    std::unique_ptr<ZdFile> maker(kind.make());
    maker->Create(path.c_str(), *fields, std::string(kind.extension) == ".zdf" ? 1 : 0, false);
  }
  std::unique_ptr<ZdFile> file = tablekinds::Open(kind, path, kReadWrite);
  ZdTransaction* transaction = file->BeginTransaction(true);
  tablekinds::AppendNames(*file, transaction, names);
  file->EndTransaction(transaction);
  file->Close();
  return path;
}

// The record holding name, 0 when none does.
int32_t RecordOf(ZdFile& file, const std::string& name) {
  const Names names = tablekinds::ReadNames(file);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int32_t>(i + 1);
  return 0;
}

// One change another file object commits.
struct OtherChange {
  const char* name;
  std::function<void(ZdFile& file, ZdTransaction* transaction)> make;
};

const std::vector<OtherChange>& Changes() {
  static const std::vector<OtherChange> changes = {
      {"a record renamed out of the answer",
       [](ZdFile& file, ZdTransaction* transaction) {
         file.GotoRecord(RecordOf(file, "apple"), nullptr);
         file.GetCurrentRecord()->PutAlpha(0, "delta");
         file.SaveRecord(transaction, nullptr);
       }},
      {"a record renamed into it, the same length",
       [](ZdFile& file, ZdTransaction* transaction) {
         file.GotoRecord(RecordOf(file, "bravo"), nullptr);
         file.GetCurrentRecord()->PutAlpha(0, "gamma");
         file.SaveRecord(transaction, nullptr);
       }},
      {"a record added", [](ZdFile& file,
                            ZdTransaction* transaction) { tablekinds::AppendNames(file, transaction, {"gamma"}); }},
      {"a record removed",
       [](ZdFile& file, ZdTransaction*) {
         const int32_t n = RecordOf(file, "apple");
         std::unique_ptr<ZdFileRecord> removed(file.GetNewRecord());
         file.InvalidateIndexFiles();
         file.DataDelete(n, removed.get());
         file.SecondaryIndexDelete(n);
       }},
  };
  return changes;
}

void Commit(const Kind& kind, const std::string& path, const OtherChange& change) {
  std::unique_ptr<ZdFile> other = tablekinds::Open(kind, path, kReadWrite);
  ZdTransaction* transaction = other->BeginTransaction(true);
  change.make(*other, transaction);
  other->EndTransaction(transaction);
  other->Close();
}

// The answer of a fresh search of the table, through a file object of its own.
Records FreshAnswer(const Kind& kind, const std::string& path) {
  std::unique_ptr<ZdFile> file = tablekinds::Open(kind, path, ZDIO_OPEN_READ);
  ZdSearchFile(file.get(), kStatement, 0, nullptr);
  return querytest::Members(file->GetSelectionSet());
}

class ZdSearchKeptTest : public querytest::QueryTest {};

TEST_F(ZdSearchKeptTest, AKeptSearchAnswersAsAFreshOneAfterAnotherFileObjectChangedItsTable) {
  for (const Kind& kind : SearchedAgain()) {
    for (const bool indexed : {false, true}) {
      for (const OtherChange& change : Changes()) {
        // Another process makes the first change; the rest are made by another object of this one.
        for (const bool otherProcess : {false, true}) {
          if (otherProcess && &change != &Changes().front()) continue;
          SCOPED_TRACE(std::string(kind.name) + (indexed ? ", indexed, " : ", ") + change.name +
                       (otherProcess ? ", in another process" : ", in this process"));
          const std::string path =
              MakeTable(kind, dir.path().string(), indexed, {"apple", "bravo", "cherry", "echo"});
          querytest::Checked([&] {
            // The kept search's file is open for reading, as the search's callers open theirs, and has
            // read every record (its buffers hold them) before the other object changes one.
            std::unique_ptr<ZdFile> file = tablekinds::Open(kind, path, ZDIO_OPEN_READ);
            ZdSearchStump stump(file.get());
            ZdSearch search(&stump, nullptr);
            search.PrepareStatement(kStatement, 0);
            search.Search(nullptr);
            const Records before = querytest::Members(file->GetSelectionSet());
            ASSERT_EQ(before, FreshAnswer(kind, path));
            if (otherProcess) {
              const pid_t child = fork();
              if (child == 0) {
                try {
                  Commit(kind, path, change);
                } catch (...) {
                  _exit(2);
                }
                _exit(0);
              }
              int status = 0;
              ASSERT_EQ(waitpid(child, &status, 0), child);
              ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            } else {
              Commit(kind, path, change);
            }
            const Records fresh = FreshAnswer(kind, path);
            ASSERT_NE(fresh, before) << "the change must change the answer";
            search.Search(nullptr);
            EXPECT_EQ(querytest::Members(file->GetSelectionSet()), fresh);
            EXPECT_EQ(file->GetRecordsInSelection(), static_cast<int32_t>(fresh.size()));
            // Asked again with nothing changed since, it answers the same.
            search.Search(nullptr);
            EXPECT_EQ(querytest::Members(file->GetSelectionSet()), fresh);
          });
          for (const char* extension : {kind.extension, ".zds", ".zdx", ".000", ".zdb"})
            std::remove((path.substr(0, path.rfind('.')) + extension).c_str());
        }
      }
    }
  }
}

TEST_F(ZdSearchKeptTest, AKeptSearchOverRelatedFilesAnswersAsAFreshOneAfterAnotherObjectChangedAnyOfThem) {
  // Foods(Code, Group, Name) and Portions(FoodCode, Group, Grams), related by the food's code: the foods
  // with a portion of 100 or 30 grams. Another file object changes the leaf's own file (a portion's grams)
  // or the file of interest (a food's code, which the relate goes through).
  const struct {
    const char* name;
    const char* table;
    int32_t record;
    int16_t field;
    const char* value;
    Records after;
  } cases[] = {
      {"a portion's grams", "Portions", 4, 2, "31", {1}},
      {"a portion's food", "Portions", 1, 0, "F2", {2, 3}},
      {"a food's code", "Foods", 1, 0, "F8", {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    querytest::Checked([&] {
      std::unique_ptr<TXDFile> foods = OpenFoods();
      std::unique_ptr<TXDFile> portions = OpenPortions();
      std::unique_ptr<ZdRelateTree> tree = FoodTree(*foods, *portions);
      ZdSearch search(tree.get(), "Foods");
      const char* statement = "{Portions.Grams} = 100 OR {Portions.Grams} = 30";
      search.PrepareStatement(statement, 0);
      search.Search(nullptr);
      EXPECT_EQ(querytest::Members(foods->GetSelectionSet()), (Records{1, 3}));
      {
        TXDFile other;
        other.Open(Path(std::string(c.table) + ".txd").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr,
                   nullptr);
        ZdTransaction* transaction = other.BeginTransaction(true);
        Change(other, transaction, c.record, c.field, c.value);
        other.EndTransaction(transaction);
      }
      search.Search(nullptr);
      EXPECT_EQ(querytest::Members(foods->GetSelectionSet()), c.after) << "kept";
      // A fresh search through file objects of its own.
      TXDFile freshFoods, freshPortions;
      freshFoods.Open(Path("Foods.txd").c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
      freshPortions.Open(Path("Portions.txd").c_str(), ZDIO_OPEN_READ, nullptr, nullptr, nullptr);
      std::unique_ptr<ZdRelateTree> freshTree = FoodTree(freshFoods, freshPortions);
      ZdSearchRelateTree(freshTree.get(), statement, "Foods", 0, nullptr);
      EXPECT_EQ(querytest::Members(freshFoods.GetSelectionSet()), c.after) << "fresh";
    });
  }
}

}  // namespace
