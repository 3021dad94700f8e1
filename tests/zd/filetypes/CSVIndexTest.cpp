// Indexes over CSV files: blank values index under the same keys whichever way the index is built or kept,
// and blob fields get their blob index with its progress and cancel.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../records/ZdFakeProgress.h"
#include "CSVFile.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdBlobFile.h"
#include "ZdIndex.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdStream.h"
#include "ZdTransaction.h"

namespace {

using Records = std::vector<int32_t>;

// Each test gets its own temporary folder in dir, and SetUp starts the library before any file is
// opened.
class CSVIndexTest : public ::testing::Test {
protected:
  void SetUp() override { ZdLibraryStartup(); }

  // Open writes the structure as name.zds beside name.csv, because the CSV file finds its layout
  // by that shared base name. It then opens the data for reading and writing, with a comma between
  // values and a double quote around them. Passing a different name lets one test keep several
  // files in the same folder.
  std::unique_ptr<CSVFile> Open(const std::string& structure, const std::string& content,
                                const std::string& name = "data") {
    testsupport::WriteFile(dir.file(name + ".zds"), structure);
    testsupport::WriteFile(dir.file(name + ".csv"), content);
    auto file = std::make_unique<CSVFile>(',', '"', nullptr, nullptr);
    file->Open(dir.file(name + ".csv").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);
    return file;
  }

  // The walk starts from 0 so that the first selected record is returned, and it ends when
  // GetNextInSet answers 0. Found records are listed in the order the set gives them.
  static Records Search(CSVFile& file, int16_t field, const void* value) {
    ZdSet out(file.GetNumRecords());
    file.Search(field, value, nullptr, out, 0, false);
    Records found;
    for (int32_t r = out.GetNextInSet(0); r != 0; r = out.GetNextInSet(r)) found.push_back(r);
    return found;
  }

  testsupport::TempDir dir;
};

// Of the three fields, only n (Long) and d (Date) carry an index. Field numbers are 0, 1 and 2.
const char kStructure[] =
    "[FileInfo]\r\nTitle=Data\r\n\r\n"
    "[Field1]\r\nFieldName=name\r\nType=A\r\nLength=10\r\nByteOffset=0\r\n\r\n"
    "[Field2]\r\nFieldName=n\r\nType=I\r\nLength=11\r\nByteOffset=10\r\nIndex=1\r\n\r\n"
    "[Field3]\r\nFieldName=d\r\nType=D\r\nLength=10\r\nByteOffset=21\r\nIndex=1\r\n\r\n";

// Blank Long and Date values index under their blank values, in files built straight and in blocks, and a
// new blank record joins them.
TEST_F(CSVIndexTest, BlankValuesIndexUnderTheSameKeysInEveryBuild) {
  for (int32_t n : {100, 40000}) {
    SCOPED_TRACE(n);
    std::string content;
    Records blanks, third;
    for (int32_t i = 1; i <= n; ++i) {
      // Every tenth record leaves both n and d blank. The third list holds non-blank records whose
      // day is 3. For example, i=2 gives 1/3/2020 and is included, but i=30 also gives day 3 and
      // is blank, so it lands in blanks instead.
      const bool blank = i % 10 == 0;
      if (blank) blanks.push_back(i);
      if (!blank && i % 28 + 1 == 3) third.push_back(i);
      content += "r" + std::to_string(i) + "," + (blank ? "" : std::to_string(i % 50)) + "," +
                 (blank ? "" : "1/" + std::to_string(i % 28 + 1) + "/2020") + "\n";
    }
    auto file = Open(kStructure, content, "data" + std::to_string(n));
    ASSERT_EQ(file->GetNumRecords(), n);
    // Blank Long values are expected to be found by searching with INT32_MIN.
    const int32_t blankLong = INT32_MIN;
    EXPECT_EQ(Search(*file, 1, &blankLong), blanks);
    EXPECT_EQ(Search(*file, 2, ""), blanks);
    char first[9] = {};
    file->GetIndex(2, false)->GetKeyByNumber(0, first);
    EXPECT_STREQ(first, "00000101");
    // Date keys are searched as YYYYMMDD, so 1/3/2020 is looked up as 20200103.
    EXPECT_EQ(Search(*file, 2, "20200103"), third);

    // The appended record is blank in both indexed fields, so record n+1 must join both searches
    // for blanks.
    ZdTransaction* transaction = file->BeginTransaction(true);
    ZdFileRecord& record = *file->GetCurrentRecord();
    record.PutAlpha(0, "new");
    record.PutBlank(1);
    record.PutBlank(2);
    file->AppendRecord(transaction, &record, true);
    file->EndTransaction(transaction);
    blanks.push_back(n + 1);
    EXPECT_EQ(Search(*file, 1, &blankLong), blanks);
    EXPECT_EQ(Search(*file, 2, ""), blanks);
    file->Close();

    // The saved index files read back with the new record.
    ZdIndex saved('D', 10, n + 1);
    // The index is read back with the date field's type and length and room for n+1 records. Its
    // file, .002, is named after the CSV's base name.
    ZdIO stream(dir.file("data" + std::to_string(n) + ".002").c_str(), ZDIO_OPEN_READ);
    saved.Read(stream, false);
    ZdSet out(n + 1);
    saved.Search("", nullptr, out, false);
    EXPECT_EQ(out.GetNumSelected(), static_cast<int32_t>(blanks.size()));
  }
}

TEST_F(CSVIndexTest, ABlobFieldGetsItsBlobIndex) {
  const std::string structure =
      "[FileInfo]\r\nTitle=Data\r\n\r\n"
      "[Field1]\r\nFieldName=name\r\nType=A\r\nLength=10\r\nByteOffset=0\r\n\r\n"
      "[Field2]\r\nFieldName=notes\r\nType=B\r\nLength=11\r\nByteOffset=10\r\nIndex=1\r\n\r\n";
  std::vector<int32_t> ids;
  {
    // Each blob is stored with its terminating zero, and its reference count is raised once after
    // it is added.
    ZdBlobFile blobs(dir.file("data.zdb").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE);
    for (const char* text : {"apple pie", "pear", "Pineapple"}) {
      ids.push_back(blobs.AddBlob(std::make_unique<ZdBlob>(text, static_cast<int32_t>(std::strlen(text)) + 1)));
      blobs.IncrementReferenceCount(ids.back());
    }
    blobs.Close();
  }
  // 300 records: every third names one of the blobs, the others none.
  std::string content;
  // A record i that is a multiple of 3 names ids[i/3%3]. So i=3 gives ids[1] (pear), i=6 gives
  // ids[2] (Pineapple), and i=9 gives ids[0] (apple pie).
  for (int32_t i = 1; i <= 300; ++i)
    content += "r" + std::to_string(i) + "," + (i % 3 == 0 ? std::to_string(ids[static_cast<size_t>(i / 3 % 3)]) : "") + "\n";
  auto file = Open(structure, content);

  // A progress built with 1 is expected to end the build with a cancel warning and leave no
  // data.001 behind.
  ZdFakeProgress stop(1);
  const ZdRaised cancelled = RaisedBy([&] { file->AddIndex(1, 0, 0, nullptr, 510, &stop); });
  EXPECT_EQ(cancelled.message, "Build of blob index on field \"notes\" of file \"data\" was cancelled by user.");
  EXPECT_EQ(cancelled.level, ZdWarningLevel);
  EXPECT_EQ(cancelled.className, "ZdFile");
  EXPECT_FALSE(std::filesystem::exists(dir.file("data.001")));

  ZdFakeProgress progress;
  // The current record is set before the build so the test can check that the build leaves it at
  // 7.
  file->GotoRecord(7, nullptr);
  file->AddIndex(1, 0, 0, nullptr, 510, &progress);
  EXPECT_EQ(progress.actions, (std::vector<std::string>{"Indexing 300 blobs..."}));
  EXPECT_EQ(progress.details, (std::vector<std::string>{"Field \"notes\" of \"data\""}));
  EXPECT_EQ(progress.positions, (std::vector<int32_t>{1, 128, 256}));
  EXPECT_EQ(file->GetCurrentRecordNumber(), 7);
  EXPECT_TRUE(std::filesystem::exists(dir.file("data.001")));

  ZdSet out(300);
  // "APPLE" is expected to match both "apple pie" and "Pineapple".
  file->Search(1, "APPLE", nullptr, out, 0, false);
  // "apple pie" and "Pineapple": records whose blob id is ids[0] or ids[2].
  int32_t expected = 0;
  // Counts the multiples of 3 that do not name pear. i/3 runs from 1 to 100, and 34 of those
  // values give a remainder of 1, so expected is 66.
  for (int32_t i = 3; i <= 300; i += 3) expected += (i / 3 % 3) != 1;
  EXPECT_EQ(out.GetNumSelected(), expected);
  EXPECT_FALSE(out.GetIsInSet(3));  // pear
  EXPECT_TRUE(out.GetIsInSet(6));   // Pineapple
  EXPECT_FALSE(out.GetIsInSet(7));  // no blob
}

// A file sorted by (last name, first name) is in that order, also where a last name is shorter than its
// field, and the sort leaves no index file behind until one is rebuilt.
TEST_F(CSVIndexTest, AFileSortsByTwoTextFieldsFieldByField) {
  const std::string structure =
      "[FileInfo]\r\nTitle=People\r\n\r\n"
      "[Field1]\r\nFieldName=last\r\nType=A\r\nLength=10\r\nByteOffset=0\r\n\r\n"
      "[Field2]\r\nFieldName=first\r\nType=A\r\nLength=10\r\nByteOffset=10\r\n\r\n"
      "[Field3]\r\nFieldName=n\r\nType=I\r\nLength=11\r\nByteOffset=20\r\nIndex=1\r\n\r\n";
  // The quoted "Smith, Jr" keeps its comma. "Li,,5" has a blank first name, so it is expected
  // first among the Li records. Li, Lim and Lima show that a shorter last name sorts ahead.
  auto file = Open(structure,
                   "Li,Zoe,1\nLim,Al,2\nLi,Adam,3\n\"Smith, Jr\",Bo,4\nLi,,5\nAbel,Xena,6\nLi,Zoe,7\nLima,A,8\n");
  ASSERT_NE(file->GetIndex(2, false), nullptr);
  ZdVector<uint16_t> fields;
  fields.push_back(0);
  fields.push_back(1);
  file->Sort(fields, nullptr, dir.path().string().c_str(), 4, 0, false);
  std::vector<std::string> order;
  char last[16], first[16];
  for (int32_t r = file->GotoFirstRecord(nullptr); r != 0; r = file->NextRecord(nullptr)) {
    file->GetCurrentRecord()->GetAlpha(0, last, sizeof last, true);
    file->GetCurrentRecord()->GetAlpha(1, first, sizeof first, true);
    order.push_back(std::string(last) + "/" + first);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Abel/Xena", "Li/", "Li/Adam", "Li/Zoe", "Li/Zoe", "Lim/Al", "Lima/A",
                                             "Smith, Jr/Bo"}));
  // After the sort, no index file exists for n, yet indexing is still reported as on.
  EXPECT_FALSE(file->GetIndexExists(2));
  EXPECT_TRUE(file->GetIndexingState());
  file->Close();
  // Closing writes the records in sorted order, so the CSV text itself begins with the first two
  // sorted lines.
  EXPECT_EQ(testsupport::ReadFile(dir.file("data.csv")).substr(0, 17), "Abel,Xena,6\nLi,,5");
}

}  // namespace
