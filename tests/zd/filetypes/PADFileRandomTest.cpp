// Randomized differential test of clustered PAD files through the record-file interface: seeded batches
// of appends and adds (new and existing keys), removes (present and absent), updates, changes and deletes
// by position (a changed key moves the record), reads by position and by key, blank fields and blobs
// around the inline limit, inside transactions, with a secondary index on a non-key field kept in step by
// the caller; now and then a close and reopen, a pack and a copy into a second file. After every batch:
// the structural checker on the files, the records in key order with every value and blank state, the
// blob reference counts, and the secondary index against a scan. A failure names the seed and operation.
//
// ZD_PAD_STRESS=n adds n further seeds with five times the operations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "PADFile.h"
#include "PADTestSupport.h"
#include "TestSupport.h"
#include "ZdBlob.h"
#include "ZdBlobFile.h"
#include "ZdClusteredChecker.h"
#include "ZdException.h"
#include "ZdLibrary.h"
#include "ZdSet.h"
#include "ZdTransaction.h"
#include "ZdRaised.h"

namespace {

using padtest::kReadWrite;
// Field indices in the order MakeTestFields receives them in the constructor: KEY, CAT, AMOUNT,
// NOTE, DOC.
constexpr int16_t kKey = 0, kCat = 1, kAmount = 2, kNote = 3, kDoc = 4;
constexpr int32_t kDocLength = 12;  // blobs of 1 to 11 bytes stay inline

// One parameter set. noteLength is NOTE's width, and over 100 it turns on long notes in Fill.
// operations is the count for the fixed seeds, batch is the number of operations per transaction,
// and keySpace is the size of the key pool.
struct Layout {
  const char* name;
  int32_t noteLength;
  int operations;
  int batch;
  int keySpace;
};

// The expected non-key contents of one record. A blank field is expected to read back as 0, an
// empty note or an empty blob.
struct Values {
  bool catBlank = true;
  int32_t cat = 0;
  double amount = 0;
  bool noteBlank = true;
  std::string note;
  bool docBlank = true;
  std::string doc;
};

// One seeded run against one file. model_ is a std::map, so its iteration order is the order the
// file is expected to keep. The 1-based position of a key in the map is the record number every
// operation is asserted against.
class PadRun {
public:
  // random_ is declared, and so initialized, before dir_ and path_. That lets the pool below use
  // the seeded generator.
  PadRun(const Layout& layout, uint64_t seed, int operations)
      : layout_(layout), seed_(seed), operations_(operations), random_(seed), path_(dir_.file("random.zdf")) {
    ZdLibraryStartup();
    auto fields = MakeTestFields({{"KEY", 'A', 8}, {"CAT", 'I', 4}, {"AMOUNT", 'N', 8}, {"NOTE", 'A', layout.noteLength},
                                  {"DOC", 'B', kDocLength}});
    // Only CAT gets a secondary index; Check compares that index with a scan of the model.
    TestField(*fields, kCat).SetIndexCount(1);
    PADFileClustered maker;
    maker.PackFields(*fields);
    maker.Create(path_.c_str(), *fields, 1, false);
    file_ = std::make_unique<PADFileClustered>(path_.c_str(), kReadWrite);
    record_.reset(file_->GetNewRecord());
    out_.reset(file_->GetNewRecord());
    std::uniform_int_distribution<int> length(3, 8), letter(0, 15);
    // The pool may hold the same text twice; Add treats a repeat as an existing key and expects
    // the duplicate-key error.
    while (static_cast<int>(pool_.size()) < layout.keySpace) {
      std::string text;
      for (int i = length(random_); i > 0; --i) text += static_cast<char>('a' + letter(random_));
      pool_.push_back(text);
    }
  }

  std::string At() const {
    return std::string(layout_.name) + ", seed " + std::to_string(seed_) + ", operation " + std::to_string(op_);
  }

  // Batches count from 0. A reopen follows batches 2, 5, 8, a pack batches 4, 9, 14, and a copy
  // batches 3, 7, 11. Batch 11, for example, both reopens and copies.
  void Run() {
    for (int batch = 0; op_ < operations_; ++batch) {
      transaction_ = file_->BeginTransaction(true);
      for (int i = 0; i < layout_.batch && op_ < operations_; ++i, ++op_) {
        Step();
        // An ASSERT inside Step only returns from the helper that failed, so the run has to stop
        // here.
        if (::testing::Test::HasFailure()) return;
      }
      file_->EndTransaction(transaction_);
      transaction_ = nullptr;
      // The storage operations keep no sets in step: the caller refreshes and selects every record.
      file_->Refresh();
      file_->AllRecords();
      Check(*file_, path_);
      if (::testing::Test::HasFailure()) return;
      if (batch % 3 == 2) Reopen();
      if (batch % 5 == 4) {
        // A pack rewrites the file, so the checks run again against the same model.
        file_->PackData(nullptr);
        Check(*file_, path_);
      }
      if (batch % 4 == 3) CopyAndCheck();
      if (::testing::Test::HasFailure()) return;
    }
  }

private:
  std::string Pick() { return pool_[random_() % pool_.size()]; }
  // A key no operation ever stores: the pool's keys use the letters a to p only.
  std::string Absent(char letter) {
    std::string key = Pick();
    key.back() = letter;
    return key;
  }
  // Precondition: model_ is not empty. Step sends every call on an empty model to Add, so Remove,
  // Update, ModifyOrDelete and Read always find a record.
  std::string PickPresent() {
    auto it = model_.begin();
    std::advance(it, random_() % model_.size());
    return it->first;
  }
  // Gives the record number the file should report for key. The key must be in model_; otherwise
  // the result is size + 1.
  int32_t RankOf(const std::string& key) const {
    return static_cast<int32_t>(std::distance(model_.begin(), model_.find(key))) + 1;
  }

  // A record for key with random values; some fields blank; the blob inline, in the blob file or none.
  Values Fill(const std::string& key, bool allowBlobFile) {
    Values v;
    record_->Clear();
    record_->PutAlpha(kKey, key.c_str());
    // CAT is set four times in five, to a value from -3 to 3, the same range Check searches.
    if (random_() % 5) {
      v.catBlank = false;
      v.cat = static_cast<int32_t>(random_() % 7) - 3;
      record_->PutLong(kCat, v.cat);
    }
    // Amounts are multiples of 1/8 up to 9999 / 8 = 1249.875. Each is exact in a double, so
    // ASSERT_EQ can compare them exactly.
    v.amount = static_cast<double>(random_() % 10000) / 8;
    record_->PutNumber(kAmount, v.amount);
    if (random_() % 3) {
      v.noteBlank = false;
      v.note = "n" + std::to_string(random_() % 100000);
      // For LongNotes the longest note is "n99999" plus 1499 x's plus "end", 1508 characters. That
      // fits the 2000 width and Same's 4096-byte buffer.
      if (layout_.noteLength > 100) v.note += std::string(static_cast<size_t>(random_() % 1500), 'x') + "end";
      record_->PutAlpha(kNote, v.note.c_str());
    }
    // 0 leaves DOC blank, 1, 10 and 11 stay inline, and 12, 13 and 40 go to the blob file. When
    // allowBlobFile is false those three become 5.
    const size_t sizes[] = {0, 1, 10, 11, 12, 13, 40};
    size_t size = sizes[random_() % 7];
    if (!allowBlobFile && size >= kDocLength) size = 5;
    if (size > 0) {
      v.docBlank = false;
      for (size_t i = 0; i < size; ++i) v.doc += static_cast<char>('A' + (random_() % 26));
      record_->PutBLOB(kDoc, std::make_unique<ZdBlob>(v.doc.data(), static_cast<int32_t>(size)));
    }
    // A blank amount reads back as 0, so the model stores 0.
    if (random_() % 10 == 0) {
      record_->PutBlank(kAmount);
      v.amount = 0;
    }
    return v;
  }

  void Step() {
    // Growth falls with progress: 60% adds in the first half, 25% up to 0.8, then 45%. At f = 0.6,
    // a draw of 30 misses Add (growth 25) and lands in Remove (25 to 36).
    const double f = static_cast<double>(op_) / operations_;
    const int growth = f < 0.5 ? 60 : f < 0.8 ? 25 : 45;
    const int r = static_cast<int>(random_() % 100);
    if (r < growth || model_.empty()) {
      Add();
    } else if (r < growth + 12) {
      Remove();
    } else if (r < growth + 22) {
      Update();
    } else if (r < growth + 32) {
      ModifyOrDelete();
    } else {
      Read();
    }
  }

  void Add() {
    std::string key = Pick();
    // A key already present must be refused. Fill keeps its blob inline in that case.
    const bool existing = model_.count(key) != 0;
    const Values v = Fill(key, !existing);
    const bool append = random_() % 2 == 0;
    if (existing) {
      const std::string message = ErrorOf([&] {
        if (append)
          file_->AppendRecord(transaction_, record_.get(), true);
        else
          file_->DataAdd(record_.get());
      });
      // Both insertion paths must refuse with the same message.
      ASSERT_EQ(message, "Key \"A:" + key + "\" already exists in file") << At();
      return;
    }
    int32_t n = 0;
    if (append) {
      ASSERT_NO_THROW(n = file_->AppendRecord(transaction_, record_.get(), true)) << At();
    } else {
      ASSERT_NO_THROW(n = file_->DataAdd(record_.get())) << At();
      // DataAdd leaves the secondary index to the caller, which adds an entry at the number it
      // returned.
      file_->SecondaryIndexAdd(n, record_.get());
    }
    model_[key] = v;
    ASSERT_EQ(n, RankOf(key)) << At();
  }

  void Remove() {
    // One remove in five uses a key ending in 'z', which no stored key can hold.
    const bool present = random_() % 5 != 0;
    const std::string key = present ? PickPresent() : Absent('z');
    record_->Clear();
    record_->PutAlpha(kKey, key.c_str());
    if (!present || !model_.count(key)) {
      ASSERT_EQ(ErrorOf([&] { file_->DataRemove(record_.get(), out_.get()); }),
                "Key \"A:" + key + "\" does not exist in file; cannot be deleted")
          << At();
      return;
    }
    // The rank is taken before the erase, while the key is still in the model.
    const int32_t rank = RankOf(key);
    int32_t n = 0;
    ASSERT_NO_THROW(n = file_->DataRemove(record_.get(), out_.get())) << At();
    ASSERT_EQ(n, rank) << At();
    file_->SecondaryIndexDelete(n);
    model_.erase(key);
  }

  void Update() {
    const std::string key = PickPresent();
    const Values v = Fill(key, true);
    int32_t n = 0;
    ASSERT_NO_THROW(n = file_->DataUpdate(record_.get())) << At();
    ASSERT_EQ(n, RankOf(key)) << At();
    // CAT may have changed, so the index entry at n is replaced.
    file_->SecondaryIndexDelete(n);
    file_->SecondaryIndexAdd(n, record_.get());
    model_[key] = v;
  }

  void ModifyOrDelete() {
    // s is a 1-based position, the same number the file uses.
    const auto s = static_cast<int32_t>(random_() % model_.size()) + 1;
    auto it = model_.begin();
    std::advance(it, s - 1);
    const std::string oldKey = it->first;
    // One in three of these deletes the record at s. The record handed back in out_ must carry the
    // key the model holds at s.
    if (random_() % 3 == 0) {
      ASSERT_NO_THROW(file_->DataDelete(s, out_.get())) << At();
      char text[16];
      out_->GetAlpha(kKey, text, sizeof text, true);
      ASSERT_EQ(std::string(text), oldKey) << At();
      file_->SecondaryIndexDelete(s);
      model_.erase(oldKey);
      return;
    }
    // Half the time the key is replaced by a pool key, which can move the record. With keys b, d,
    // f, changing record 1 to e gives d, e, f and m = 2.
    const std::string newKey = random_() % 2 ? oldKey : Pick();
    // A collision is only with another record; keeping the same key is never one.
    const bool collides = newKey != oldKey && model_.count(newKey);
    const Values v = Fill(newKey, !collides);
    if (collides) {
      ASSERT_EQ(ErrorOf([&] { file_->DataModify(s, record_.get()); }), "Key \"A:" + newKey + "\" already exists in file")
          << At();
      return;
    }
    int32_t m = 0;
    ASSERT_NO_THROW(m = file_->DataModify(s, record_.get())) << At();
    // The old entry goes at s before the model changes; the new one is added at m, the record's
    // new position.
    file_->SecondaryIndexDelete(s);
    model_.erase(oldKey);
    model_[newKey] = v;
    ASSERT_EQ(m, RankOf(newKey)) << At();
    file_->SecondaryIndexAdd(m, record_.get());
  }

  // Reads are half by position and half by key. One key read in four uses an absent key ending in
  // 'y', which must return 0 and leave the current record number at 0.
  void Read() {
    if (random_() % 2) {
      const auto s = static_cast<int32_t>(random_() % model_.size()) + 1;
      file_->GotoRecord(s, out_.get());
      auto it = model_.begin();
      std::advance(it, s - 1);
      Same(*out_, it->first, it->second, "GotoRecord");
    } else {
      const bool present = random_() % 4 != 0;
      const std::string key = present ? PickPresent() : Absent('y');
      record_->Clear();
      record_->PutAlpha(kKey, key.c_str());
      const int32_t n = file_->GotoRecordByPrimaryKeys(*record_, out_.get());
      ASSERT_EQ(n, present ? RankOf(key) : 0) << At();
      ASSERT_EQ(file_->GetCurrentRecordNumber(), n) << At();
      if (present) Same(*out_, key, model_[key], "GotoRecordByPrimaryKeys");
    }
  }

  void Same(const ZdFileRecord& r, const std::string& key, const Values& v, const char* where) {
    char text[4096];
    r.GetAlpha(kKey, text, sizeof text, true);
    ASSERT_EQ(std::string(text), key) << At() << " " << where;
    ASSERT_EQ(r.GetIsBlank(kCat), v.catBlank) << At() << " " << key;
    if (!v.catBlank) {
      ASSERT_EQ(r.GetLong(kCat), v.cat) << At() << " " << key;
    }
    ASSERT_EQ(r.GetNumber(kAmount), v.amount) << At() << " " << key;
    ASSERT_EQ(r.GetIsBlank(kNote), v.noteBlank) << At() << " " << key;
    r.GetAlpha(kNote, text, sizeof text, true);
    ASSERT_EQ(std::string(text), v.note) << At() << " " << key;
    ASSERT_EQ(r.GetIsBlank(kDoc), v.docBlank) << At() << " " << key;
    ZdBlob blob;
    r.GetBLOB(kDoc, blob);
    ASSERT_EQ(std::string(blob.GetBuffer(), blob.GetBufferSize()), v.doc) << At() << " " << key;
  }

  // The record objects are taken anew from the reopened file object.
  void Reopen() {
    file_->Close();
    file_ = std::make_unique<PADFileClustered>(path_.c_str(), kReadWrite);
    record_.reset(file_->GetNewRecord());
    out_.reset(file_->GetNewRecord());
  }

  // The copy is checked against the same model; the secondary index part of Check runs only on
  // file_, so it is skipped here.
  void CopyAndCheck() {
    const std::string second = dir_.file("second.zdf");
    {
      PADFileClustered copy;
      copy.CreateFrom(second.c_str(), *file_, nullptr);
      Check(copy, second);
      copy.Close();
    }
    PADFileClustered().DeleteFile(second.c_str(), 0, true, true);
  }

  // The files, the records in key order, the blob counts and the secondary index.
  void Check(PADFileClustered& file, const std::string& path) {
    const uint32_t recordLength = file.GetRecordLength();
    // The index file's path is the data path with its last character replaced by 'x', e.g.
    // random.zdf gives random.zdx.
    const ZdClusteredCheck check = padtest::TextKeyChecker(recordLength).Check(path.substr(0, path.size() - 1) + "x", path);
    ASSERT_EQ(check.error, "") << At();
    ASSERT_EQ(file.GetNumRecords(), static_cast<int32_t>(model_.size())) << At();

    std::map<int32_t, int32_t> references;
    auto it = model_.begin();
    // The file is walked in record order in step with the model iterator; the two must end
    // together.
    for (int32_t n = file.GotoFirstRecord(nullptr); n; n = file.NextRecord(nullptr), ++it) {
      ASSERT_NE(it, model_.end()) << At();
      const ZdFileRecord& r = *file.GetCurrentRecord();
      Same(r, it->first, it->second, "walk");
      // Only blobs with an index above 0 are counted; each count is later compared with its
      // descriptor's reference count.
      if (!r.GetIsBlank(kDoc) && r.GetBLOBIndex(kDoc) > 0) ++references[r.GetBLOBIndex(kDoc)];
    }
    ASSERT_EQ(it, model_.end()) << At();

    ZdBlobFile& blobs = *file.GetBlobFile();
    // Every descriptor not in use must be unreferenced, and every one in use must be referenced
    // exactly as often as its count says.
    for (int32_t id = 1; id <= blobs.GetNumDescriptors(); ++id) {
      const ZdBlobDescriptor& d = blobs.GetDescriptor(id);
      const auto found = references.find(id);
      if (!d.GetIsInUse()) {
        ASSERT_EQ(found, references.end()) << At() << ", blob " << id << " is held but not in use";
        continue;
      }
      ASSERT_NE(found, references.end()) << At() << ", blob " << id << " is left over";
      ASSERT_EQ(d.GetReferenceCount(), found->second) << At() << ", blob " << id;
    }

    // The secondary index of CAT gives what a scan gives.
    if (file.GetIndexingState() && &file == file_.get()) {
      for (int32_t cat = -3; cat <= 3; ++cat) {
        ZdSet found(file.GetNumRecords());
        file.Search(kCat, &cat, nullptr, found, 0, false);
        std::set<int32_t> expected;
        int32_t n = 1;
        for (const auto& [key, v] : model_) {
          if (!v.catBlank && v.cat == cat) expected.insert(n);
          ++n;
        }
        std::set<int32_t> got;
        for (int32_t k = found.GetNextInSet(0); k; k = found.GetNextInSet(k)) got.insert(k);
        ASSERT_EQ(got, expected) << At() << ", CAT " << cat;
      }
    }
  }

  const Layout& layout_;
  uint64_t seed_;
  int operations_;
  std::mt19937_64 random_;
  testsupport::TempDir dir_;
  std::string path_;
  std::unique_ptr<PADFileClustered> file_;
  std::unique_ptr<ZdFileRecord> record_, out_;
  ZdTransaction* transaction_ = nullptr;
  std::vector<std::string> pool_;
  std::map<std::string, Values> model_;
  int op_ = 0;
};

class PADFileRandomTest : public ::testing::TestWithParam<Layout> {};

TEST_P(PADFileRandomTest, AgreesWithTheModelForEverySeed) {
  const Layout& layout = GetParam();
  // Two fixed seeds run for every layout.
  std::vector<std::pair<uint64_t, int>> runs = {{7, layout.operations}, {20240612, layout.operations}};
  if (const char* stress = std::getenv("ZD_PAD_STRESS"))
    for (int i = 0; i < std::atoi(stress); ++i) runs.emplace_back(500 + static_cast<uint64_t>(i) * 104729, layout.operations * 5);
  for (const auto& [seed, operations] : runs) {
    PadRun run(layout, seed, operations);
    run.Run();
    if (HasFailure()) return;
  }
}

// The layout name becomes the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Layouts, PADFileRandomTest,
                         ::testing::Values(Layout{"LongNotes", 2000, 1200, 100, 400},
                                           Layout{"Realistic", 20, 3000, 250, 1500}),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace
