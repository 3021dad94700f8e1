// Transactions: the actions a transaction applies to the secondary indexes of a record file, for values
// of every length a text field holds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TXDFile.h"
#include "TestSupport.h"
#include "ZdFileTestSupport.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdSet.h"
#include "ZdTransaction.h"

namespace {

using testsupport::WriteFile;

// The record numbers that SearchFile finds for value in the given field.
std::vector<int32_t> Found(ZdFile& file, int16_t field, const std::string& value) {
  return zdfiletest::SearchFile(file, field, value.c_str());
}

// Each length gets a fresh directory holding a structure with one indexed Alpha field of that
// length, and an empty data file.
TEST(ZdTransactionTest, ActionsCarryTextValuesOfAnyLengthToTheIndexes) {
  ZdLibraryStartup();
  for (const int length : {255, 256, 1500}) {
    SCOPED_TRACE(length);
    testsupport::TempDir dir;
    const std::string size = std::to_string(length);
    WriteFile(dir.file("long.zds"), "[FileInfo]\r\nNumberOfFields=1\r\nRecordLength=" + size +
                                        "\r\n\r\n[Field1]\r\nFieldName=Text\r\nType=A\r\nLength=" + size +
                                        "\r\nByteOffset=0\r\nIndex=1\r\n");
    WriteFile(dir.file("long.txd"), "");
    TXDFile file(dir.file("long.txd").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE);
    ZdTransaction* transaction = file.BeginTransaction(true);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    // Values that differ only in their last character.
    const std::string first = std::string(static_cast<size_t>(length) - 1, 'a') + "1";
    const std::string second = std::string(static_cast<size_t>(length) - 1, 'a') + "2";

    record->PutAlpha(0, first.c_str());
    const int32_t n = file.DataAppend(record.get());
    // ErrorOf yields "<no exception>" when AddAction does not throw.
    EXPECT_EQ(ErrorOf([&] { transaction->AddAction(file, 1, n, record.get(), true); }), "<no exception>");
    EXPECT_EQ(Found(file, 0, first), std::vector<int32_t>{n});

    record->PutAlpha(0, second.c_str());
    file.DataModify(n, record.get());
    EXPECT_EQ(ErrorOf([&] { transaction->AddAction(file, 4, n, record.get(), true); }), "<no exception>");
    EXPECT_EQ(Found(file, 0, second), std::vector<int32_t>{n});
    // After the modification, the old value no longer finds the record.
    EXPECT_TRUE(Found(file, 0, first).empty());
    file.EndTransaction(transaction);
  }
}

}  // namespace
