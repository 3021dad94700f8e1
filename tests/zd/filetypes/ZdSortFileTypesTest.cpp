// Record files sorted in place by a list of fields: one order for every file type that sorts in place, with
// blank values first, as the indexes and the query engine order them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "TestSupport.h"
#include "ZdFileKinds.h"
#include "ZdSearch.h"
#include "ZdSet.h"
#include "ZdTransaction.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"

namespace {

using filekinds::Kind;
using testsupport::WriteFile;

// Id (A 2), Num (N 8), Long (I 6), Short (S 6), Unsigned (W 6); an empty value is blank.
const char kStructure[] =
    "[FileInfo]\r\nTitle=Amounts\r\nNumberOfFields=5\r\nRecordLength=28\r\n\r\n"
    "[Field1]\r\nFieldName=Id\r\nType=A\r\nLength=2\r\nByteOffset=0\r\n\r\n"
    "[Field2]\r\nFieldName=Num\r\nType=N\r\nLength=8\r\nByteOffset=2\r\n\r\n"
    "[Field3]\r\nFieldName=Long\r\nType=I\r\nLength=6\r\nByteOffset=10\r\n\r\n"
    "[Field4]\r\nFieldName=Short\r\nType=S\r\nLength=6\r\nByteOffset=16\r\n\r\n"
    "[Field5]\r\nFieldName=Unsigned\r\nType=W\r\nLength=6\r\nByteOffset=22\r\n\r\n";
constexpr int kWidths[] = {2, 8, 6, 6, 6};

const std::vector<std::vector<std::string>> kRows = {
    {"a", "-3", "0", "-3", "4"}, {"b", "", "", "", ""},   {"c", "0", "-3", "0", "0"},
    {"d", "5", "", "5", "7"},    {"e", "", "-1", "", ""}, {"f", "-7.5", "-7", "-7", "2"},
};

class ZdSortFileTypesTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  std::string Path(const std::string& name) const { return dir.file(name); }

public:
  // The rows as fixed-width lines.
  static std::string FixedWidthRows() {
    std::string data;
    for (const auto& row : kRows) {
      for (size_t i = 0; i < row.size(); ++i) {
        std::string value = row[i];
        value.resize(static_cast<size_t>(kWidths[i]), ' ');
        data += value;
      }
      data += "\r\n";
    }
    return data;
  }

  // The rows as CSV lines.
  static std::string CSVRows() {
    std::string data;
    for (const auto& row : kRows) {
      for (size_t i = 0; i < row.size(); ++i) data += (i ? "," : "") + row[i];
      data += "\n";
    }
    return data;
  }

protected:
  // The table "amounts" of the kind holding data, open for writing.
  std::unique_ptr<ZdFile> Open(Kind kind, const std::string& data) {
    const std::string path = Path(std::string("amounts") + filekinds::ExtensionOf(kind));
    WriteFile(Path("amounts.zds"), kStructure);
    WriteFile(path, data);
    std::unique_ptr<ZdFile> file = filekinds::NewFile(kind);
    file->Open(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);
    return file;
  }

  testsupport::TempDir dir;
};

// The Ids of the records in file order.
std::string Ids(ZdFile& file) {
  std::string ids;
  char text[8];
  for (int32_t r = 1; r <= file.GetNumRecords(); ++r) {
    file.GotoRecord(r, nullptr);
    file.GetCurrentRecord()->GetAlpha(0, text, sizeof text, true);
    ids += text;
  }
  return ids;
}

// The types that sort a table in place, each with the rows of the same records.
struct SortedType {
  Kind kind;
  std::string data;
};
std::vector<SortedType> SortedTypes() {
  return {{Kind::TXD, ZdSortFileTypesTest::FixedWidthRows()}, {Kind::CSV, ZdSortFileTypesTest::CSVRows()}};
}

// Fixed-width and CSV files are the types that are sorted in place and hold blank values (a compressed
// binary file has none, a gzip file is read in sequence only, a clustered file keeps its records in key
// order). Each field list ends with Id, so every order is whole.
TEST_F(ZdSortFileTypesTest, EveryFileTypeSortsBlankNumbersFirst) {
  const struct {
    std::vector<uint16_t> fields;
    const char* order;
  } cases[] = {
      {{1, 0}, "befacd"},       // Num: blank, blank, -7.5, -3, 0, 5
      {{2, 0}, "bdfcea"},       // Long: blank, blank, -7, -3, -1, 0
      {{3, 0}, "befacd"},       // Short
      {{4, 0}, "bcefad"},       // Unsigned: a blank is 0, as everywhere
      {{4, 1, 0}, "becfad"},    // a number after another: the blank Nums of b and e before c's 0
      {{1, 2, 0}, "befacd"},    // of the two blank Nums, the blank Long before the -1
  };
  const std::vector<SortedType> types = SortedTypes();
  for (const auto& type : types) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(filekinds::NameOf(type.kind)) + " by field " + std::to_string(c.fields.front()) +
                   " of " + std::to_string(c.fields.size()));
      std::unique_ptr<ZdFile> file = Open(type.kind, type.data);
      ZdVector<uint16_t> fields;
      for (uint16_t field : c.fields) fields.push_back(field);
      EXPECT_EQ(ErrorOf([&] { file->Sort(fields, nullptr, dir.path().string().c_str(), 4, 0, false); }),
                "<no exception>");
      EXPECT_EQ(Ids(*file), c.order);
      file->Close();
    }
  }
}

// A selection chosen by record numbers (a search's answer) names other records once the same file object
// has sorted the table: a walk of it, or a search that narrows it, is refused saying that the file sorted
// the records, also under a read lock, on every type that sorts in place; a selection of all the records
// goes on following the table.
TEST_F(ZdSortFileTypesTest, ASelectionKeptAcrossItsOwnFilesSortIsRefused) {
  const std::vector<SortedType> types = SortedTypes();
  const std::string refusal = "was chosen from its records before this file object sorted them";
  for (const auto& type : types) {
    for (const bool readLock : {false, true}) {
      SCOPED_TRACE(std::string(filekinds::NameOf(type.kind)) + (readLock ? ", walked under a read lock" : ""));
      std::unique_ptr<ZdFile> file = Open(type.kind, type.data);
      // Records 1 and 3 (a and c) chosen.
      ZdSet& selection = file->GetSelectionSet();
      selection.Reset(file->GetNumRecords(), false);
      selection.SelectRecord(1, true);
      selection.SelectRecord(3, true);
      file->CheckSystemSet();
      ZdVector<uint16_t> fields;
      fields.push_back(1);
      fields.push_back(0);
      file->Sort(fields, nullptr, dir.path().string().c_str(), 4, 0, false);
      ASSERT_EQ(Ids(*file), "befacd");

      if (readLock) file->Lock(ZdIOLock::READ);
      const std::string walk = ErrorOf([&] { file->GotoFirstRecord(nullptr); });
      EXPECT_NE(walk.find(refusal), std::string::npos) << walk;
      EXPECT_NE(walk.find(file->GetFileName()), std::string::npos) << walk;
      EXPECT_NE(ErrorOf([&] { file->NextRecord(nullptr); }).find(refusal), std::string::npos);
      // A search that narrows the selection would answer other records: refused too.
      const std::string narrowed = ErrorOf([&] { ZdSearchFile(file.get(), "{Id} = a, c, d", 1, nullptr); });
      EXPECT_NE(narrowed.find(refusal), std::string::npos) << narrowed;
      if (readLock) file->Unlock(ZdIOLock::READ);

      // All the records again: the walk follows the sorted table.
      file->AllRecords();
      std::string walked;
      char text[8];
      for (int32_t r = file->GotoFirstRecord(nullptr); r; r = file->NextRecord(nullptr)) {
        file->GetCurrentRecord()->GetAlpha(0, text, sizeof text, true);
        walked += text;
      }
      EXPECT_EQ(walked, "befacd");
      file->Close();
    }
  }
}

// A sort whose work folder is missing says which folder and why, and leaves the table as it was.
TEST_F(ZdSortFileTypesTest, AMissingWorkFolderIsNamedWithTheReason) {
  std::unique_ptr<ZdFile> file = Open(Kind::TXD, FixedWidthRows());
  ZdVector<uint16_t> fields;
  fields.push_back(1);
  const std::string folder = Path("no-such-folder");
  const std::string message =
      ErrorOf([&] { file->Sort(fields, nullptr, folder.c_str(), 4, 0, false); });
  EXPECT_EQ(message, "The sort of \"" + std::string(file->GetFileName()) +
                         "\" failed: The sort could not make a run file in its work folder: Could not make a "
                         "temporary file in the folder \"" + folder + "\" -- No such file or directory");
  EXPECT_EQ(Ids(*file), "abcdef");
  file->Close();
}

// A clustered table keeps its records in the order of its key fields: a sort by other fields is refused
// with that reason (not as a key that exists already), before anything is written; a sort that begins with
// the key fields leaves the order as it is.
TEST_F(ZdSortFileTypesTest, AClusteredTableRefusesASortByOtherFieldsThanItsKey) {
  const std::string path = Path("clustered.zdf");
  auto specs = MakeTestFields({{"Id", 'A', 2}, {"Num", 'N', 8}});
  {
    PADFileClustered maker;
    maker.Create(path.c_str(), *specs, 1, false);
  }
  PADFileClustered file(path.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
  {
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    ZdTransaction* transaction = file.BeginTransaction(true);
    const char* ids[] = {"a", "b", "c"};
    const double nums[] = {3, 1, 2};
    for (int i = 0; i < 3; ++i) {
      record->Clear();
      record->PutAlpha(0, ids[i]);
      record->PutNumber(1, nums[i]);
      file.AppendRecord(transaction, record.get(), true);
    }
    file.EndTransaction(transaction);
  }
  ZdVector<uint16_t> byNum;
  byNum.push_back(1);
  EXPECT_EQ(ErrorOf([&] { file.Sort(byNum, nullptr, dir.path().string().c_str(), 4, 0, false); }),
            "Cannot sort \"" + path + "\" by \"Num\": its records stand in the order of its key fields (\"Id\"), "
            "which the table keeps; sort a copy of another type instead");
  EXPECT_EQ(Ids(file), "abc");
  ZdVector<uint16_t> byKey;
  byKey.push_back(0);
  byKey.push_back(1);
  EXPECT_EQ(ErrorOf([&] { file.Sort(byKey, nullptr, dir.path().string().c_str(), 4, 0, false); }), "<no exception>");
  EXPECT_EQ(Ids(file), "abc");
  file.Close();
}

}  // namespace
