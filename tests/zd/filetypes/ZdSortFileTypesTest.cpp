// Record files sorted in place by a list of fields: one order for every file type that sorts in place, with
// blank values first, as the indexes and the query engine order them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZdFileKinds.h"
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
  const struct {
    Kind kind;
    std::string data;
  } types[] = {
      {Kind::TXD, FixedWidthRows()},
      {Kind::CSV, CSVRows()},
  };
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

}  // namespace
