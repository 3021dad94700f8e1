// The index of a Blob field in a clustered file, built by the file and searched through it: values kept
// inline in the record are indexed as well as those in the blob file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../records/ZdBlobTexts.h"
#include "../records/ZdFixedTestRecord.h"
#include "PADFile.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdException.h"
#include "ZdIndex.h"
#include "ZdIndexFile.h"
#include "ZdLibrary.h"
#include "ZdRaised.h"
#include "ZdSet.h"
#include "ZdTransaction.h"

namespace {

constexpr int32_t kReadWrite = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE;
constexpr int16_t kDoc = 1;

class PADFileBlobIndex : public ::testing::Test {
protected:
  void SetUp() override {
    ZdLibraryStartup();
    // DOC B(8): values of up to 7 bytes stay in the record, longer ones go to the blob file.
    auto fields = MakeTestFields({{"KEY", 'A', 8}, {"DOC", 'B', 8}});
    TestField(*fields, kDoc).SetIndexCount(1);
    PADFileClustered maker;
    maker.PackFields(*fields);
    path_ = dir_.file("docs.zdf");
    maker.Create(path_.c_str(), *fields, 1, false);
  }

  // Records k001, k002, ... (so in this order), holding the texts given.
  void Fill(const std::vector<std::string>& texts) {
    PADFileClustered file(path_.c_str(), kReadWrite);
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    ZdTransaction* transaction = file.BeginTransaction(true);
    for (size_t i = 0; i < texts.size(); ++i) {
      record->Clear();
      char key[32];
      std::snprintf(key, sizeof key, "k%03zu", i + 1);
      record->PutAlpha(0, key);
      record->PutBLOB(kDoc, std::make_unique<ZdBlob>(texts[i].data(), static_cast<int32_t>(texts[i].size())));
      file.AppendRecord(transaction, record.get(), true);
    }
    file.EndTransaction(transaction);
    file.Close();
  }

  static std::vector<int32_t> Search(ZdFile& file, const char* text) {
    ZdSet out(file.GetNumRecords());
    file.Search(kDoc, text, nullptr, out, 0, false);
    std::vector<int32_t> found;
    for (int32_t r = out.GetNextInSet(0); r != 0; r = out.GetNextInSet(r)) found.push_back(r);
    return found;
  }

  // Every record's value as the file reads it (a blank value: no text).
  static std::vector<std::string> Texts(ZdFile& file) {
    std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
    std::vector<std::string> texts;
    for (int32_t r = 1; r <= file.GetNumRecords(); ++r) {
      file.GotoRecord(r, record.get());
      ZdBlob value;
      if (!record->GetIsBlank(kDoc)) record->GetBLOB(kDoc, value);
      texts.emplace_back(value.GetBuffer(), static_cast<size_t>(value.GetBufferSize()));
    }
    return texts;
  }

  testsupport::TempDir dir_;
  std::string path_;
};

TEST_F(PADFileBlobIndex, FindsTheTextWhereverTheValueIsKept) {
  Fill({"findme", "a longer text with FindMe in it", "nothing to see here", "xfin", "ab"});
  PADFileClustered file(path_.c_str(), kReadWrite);
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  file.GotoRecord(1, record.get());
  ASSERT_EQ(record->GetBLOBIndex(kDoc), 0) << "k1's value is kept in the record";
  file.GotoRecord(2, record.get());
  ASSERT_GT(record->GetBLOBIndex(kDoc), 0) << "k2's value is kept in the blob file";

  file.AddIndex(kDoc, 0, 0, nullptr, 510, nullptr);
  const std::vector<std::pair<const char*, std::vector<int32_t>>> cases = {
      {"findme", {1, 2}},
      {"fin", {1, 2, 4}},
      {"XFIN", {4}},
      {"see", {3}},
      {"ab", {1, 2, 3, 4, 5}},  // shorter than a window: every record
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Search(file, text), expected) << text;
}

// A text that repeats a window lists its record under that key once: the index written by the build reads
// back, for searches and for the writing transactions that check it.
TEST_F(PADFileBlobIndex, ARepeatedWindowListsItsRecordOnce) {
  std::vector<std::string> texts = {"qqqzzz qqqzzz, more text here."};
  for (int i = 2; i <= 100; ++i) texts.push_back("record " + std::to_string(i) + " of the file");
  Fill(texts);
  {
    PADFileClustered file(path_.c_str(), kReadWrite);
    file.AddIndex(kDoc, 0, 0, nullptr, 510, nullptr);
  }
  PADFileClustered file(path_.c_str(), kReadWrite);
  EXPECT_EQ(Search(file, "qqqzzz"), std::vector<int32_t>{1});
  EXPECT_EQ(Search(file, "zzz qqq"), std::vector<int32_t>{1});
  EXPECT_EQ(Search(file, "record 17 "), std::vector<int32_t>{17});
  ZdTransaction* transaction = file.BeginTransaction(true);
  file.EndTransaction(transaction);
}

// An index the file builds while a writer has changed its blobs reads the blobs as they are now, not the
// blob table last written: a record whose new blob took the id of one freed earlier in the session, and one
// whose blob is newer than any table written, are found by their own text.
TEST_F(PADFileBlobIndex, AnIndexBuiltDuringASessionReadsTheCurrentBlobs) {
  Fill({"alpha text one here", "beta text two here", "gamma text three"});
  PADFileClustered file(path_.c_str(), kReadWrite);
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  file.GotoRecord(3, record.get());
  const int32_t freed = record->GetBLOBIndex(kDoc);
  ASSERT_GT(freed, 0);

  // The data operations leave the loaded indexes to their caller: indexes are off while they run.
  file.SetIndexingState(false);
  ZdTransaction* transaction = file.BeginTransaction(true);
  file.DataDelete(3, record.get());
  file.EndTransaction(transaction);
  transaction = file.BeginTransaction(true);
  const std::vector<std::pair<const char*, const char*>> added = {{"k004", "delta reused blob"},
                                                                   {"k005", "epsilon fresh blob"}};
  for (const auto& [key, text] : added) {
    record->Clear();
    record->PutAlpha(0, key);
    record->PutBLOB(kDoc, std::make_unique<ZdBlob>(text, static_cast<int32_t>(std::strlen(text))));
    file.DataAdd(record.get());
  }
  file.GotoRecord(3, record.get());
  ASSERT_EQ(record->GetBLOBIndex(kDoc), freed) << "k004's blob takes the freed id";
  file.SetIndexingState(true);

  const std::vector<std::pair<const char*, std::vector<int32_t>>> cases = {
      {"delta reused", {3}}, {"epsilon", {4}}, {"blob", {3, 4}}, {"beta text", {2}},
      {"gamma text", {1, 2}},  // the freed blob's text lists no record
  };
  for (const auto& [text, expected] : cases) {
    std::vector<int32_t> found;
    try {
      found = Search(file, text);
    } catch (ZdException& e) {
      ADD_FAILURE() << text << ": " << e.GetErrorMessage();
    }
    EXPECT_EQ(found, expected) << text;
  }
  file.EndTransaction(transaction);
}

// The index the file builds from its records is, byte for byte, the one that listing each window of each
// record's value in turn gives (values inline and in the blob file, windows repeated within and across
// records); kept by a transaction's additions, deletions and changes it answers every search as a scan of
// the records' values does.
TEST_F(PADFileBlobIndex, TheBuiltIndexIsThatOfOneWindowAtATimeAndAnswersAsTheValuesThroughChanges) {
  // Every third value of at most 7 bytes, kept in the record.
  Fill(blobtexts::Make(31, 90, 7));
  PADFileClustered file(path_.c_str(), kReadWrite);
  std::vector<std::string> texts = Texts(file);
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  bool inlineValues = false;
  bool blobValues = false;
  for (int32_t r = 1; r <= file.GetNumRecords(); ++r) {
    file.GotoRecord(r, record.get());
    const bool inBlobFile = record->GetBLOBIndex(kDoc) > 0;
    blobValues = blobValues || inBlobFile;
    inlineValues = inlineValues || (!inBlobFile && texts[static_cast<size_t>(r - 1)].size() >= 3);
  }
  ASSERT_TRUE(inlineValues && blobValues);

  file.AddIndex(kDoc, 0, 0, nullptr, 510, nullptr);
  ZdIndex oneByOne('A', 3, file.GetNumRecords());
  blobtexts::ListWindowsOneByOne(oneByOne, texts);
  // The index file holds that index stream, then its seal.
  const std::string written = testsupport::ReadFile(dir_.file("docs.001"));
  ASSERT_GT(written.size(), kZdIndexSealLength);
  EXPECT_EQ(blobtexts::FirstDifference(written.substr(0, written.size() - kZdIndexSealLength), blobtexts::Written(oneByOne)),
            std::string::npos);

  std::mt19937 random(23);
  const std::vector<std::string> values = blobtexts::Make(37, 40, 7);
  auto check = [&](int step) {
    for (const std::string& query : blobtexts::Queries(texts, random))
      ASSERT_EQ(Search(file, query.c_str()), blobtexts::Scan(texts, query)) << "step " << step << ": " << query;
  };
  check(0);
  ZdTransaction* transaction = file.BeginTransaction(true);
  for (int step = 1; step <= 30; ++step) {
    const std::string& value = values[random() % values.size()];
    const auto n = static_cast<int32_t>(random() % static_cast<uint32_t>(file.GetNumRecords())) + 1;
    switch (random() % 3) {
      case 0: {  // a new record between two others (keys k001a, k002a, ... sort behind k001, k002, ...)
        record->Clear();
        char key[32];
        std::snprintf(key, sizeof key, "k%03da", static_cast<int>(random() % 90) + 1);
        record->PutAlpha(0, key);
        record->PutBLOB(kDoc, std::make_unique<ZdBlob>(value.data(), static_cast<int32_t>(value.size())));
        ZdRaised raised = RaisedBy([&] { file.AppendRecord(transaction, record.get(), true); });
        ASSERT_TRUE(!raised.raised || raised.message.find("already exists") != std::string::npos) << raised.message;
        break;
      }
      case 1:
        file.DataDelete(n, record.get());
        file.SecondaryIndexDelete(n);
        break;
      default:
        file.GotoRecord(n, nullptr);
        file.GetCurrentRecord()->PutBLOB(kDoc, std::make_unique<ZdBlob>(value.data(), static_cast<int32_t>(value.size())));
        file.SaveRecord(transaction, file.GetCurrentRecord());
        break;
    }
    texts = Texts(file);
    check(step);
  }
  file.EndTransaction(transaction);
}

}  // namespace
