// Secondary indexes: building (straight and in blocks), lists and sets, the upkeep of record changes with the
// inverse index, searches in both orders, the index stream in its three versions and the checks of a stored
// index, the blob index, and the record file that keeps its indexes and index files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../foundation/MemoryTestStream.h"
#include "ZdBlob.h"
#include "ZdBlobFile.h"
#include "ZdBlobIndex.h"
#include "ZdBlobTexts.h"
#include "ZdFakeProgress.h"
#include "ZdFileTestSupport.h"
#include "ZdIndex.h"
#include "ZdRaised.h"
#include "ZdTransaction.h"

namespace {

using namespace zdfiletest;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Records = std::vector<int32_t>;

// Name (A 8, field 0) and Count (I, field 1), Count indexed; optionally Name the primary key.
std::string IndexedStructure(bool primaryKey) {
  std::string structure = "[FileInfo]\r\nTitle=Foods\r\n";
  if (primaryKey) structure += "PrimaryKeyFields=1\r\n";
  structure +=
      "\r\n[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\nByteOffset=0\r\n\r\n"
      "[Field2]\r\nFieldName=Count\r\nType=I\r\nLength=4\r\nByteOffset=8\r\nIndex=1\r\n\r\n";
  return structure;
}

std::string RawOf(const std::vector<int32_t>& counts) {
  std::string raw;
  raw.reserve(counts.size() * 14);
  for (size_t i = 0; i < counts.size(); ++i) raw += RawRecord("rec" + std::to_string(i + 1), counts[i]);
  return raw;
}

Records RecordsOf(const ZdIndexKey& key) {
  if (const ZdSet* set = key.GetRecordSet()) return Members(*set);
  const ZdRecordList& list = key.GetList();
  return Records(list.data(), list.data() + list.size());
}

int32_t LongKey(const ZdIndex& index, int32_t k) {
  unsigned char raw[4];
  index.GetKeyByNumber(k, raw);
  return static_cast<int32_t>(ZdLoadLE32(raw));
}

Records Found(ZdIndex& index, int32_t records, const void* low, const void* high, bool alternate = false) {
  ZdSet out(records);
  index.Search(low, high, out, alternate);
  return Members(out);
}

class ZdIndexTest : public ZdFileFixture {
protected:
  // foods.tbn holding the counts (record i + 1 holds counts[i]), opened.
  void OpenCounts(TestBinFile& file, const std::vector<int32_t>& counts, bool primaryKey = false,
                  int32_t flags = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE) {
    WriteFile(Path("foods.zds"), IndexedStructure(primaryKey));
    WriteFile(Path("foods.tbn"), RawOf(counts));
    file.Open(Path("foods.tbn").c_str(), flags, nullptr, nullptr, nullptr);
  }

  // The index that setting every record one by one gives (what the straight build does).
  static std::unique_ptr<ZdIndex> OneByOne(const std::vector<int32_t>& counts) {
    auto index = std::make_unique<ZdIndex>('I', 4, static_cast<int32_t>(counts.size()));
    for (size_t i = 0; i < counts.size(); ++i) index->SetRecord(static_cast<int32_t>(i) + 1, &counts[i]);
    return index;
  }

  static void ExpectSameKeys(const ZdIndex& built, const ZdIndex& reference, int32_t exceptValue) {
    ASSERT_EQ(built.GetNumKeys(), reference.GetNumKeys());
    for (int32_t k = 0; k < built.GetNumKeys(); ++k) {
      SCOPED_TRACE(k);
      ASSERT_EQ(LongKey(built, k), LongKey(reference, k));
      EXPECT_EQ(RecordsOf(built.GetIndexKey(k)), RecordsOf(reference.GetIndexKey(k)));
      EXPECT_EQ(built.GetIndexKey(k).GetRecordCount(), reference.GetIndexKey(k).GetRecordCount());
      if (LongKey(built, k) != exceptValue) {
        EXPECT_EQ(built.GetIndexKey(k).GetHasSet(), reference.GetIndexKey(k).GetHasSet());
      }
    }
  }
};

// ----------------------------------------------------------------------------------------------- builds

TEST_F(ZdIndexTest, AKeysListBecomesASetPastOneThirtySecondOfTheRecords) {
  struct Case {
    int32_t records;
    int32_t held;
    bool set;
  } cases[] = {{100, 4, false}, {100, 5, true}, {20, 1, false}, {20, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records, " + std::to_string(c.held) + " held");
    std::vector<int32_t> counts(static_cast<size_t>(c.records));
    for (int32_t i = 0; i < c.records; ++i) counts[static_cast<size_t>(i)] = i < c.held ? -7 : 1000 + i;
    TestBinFile file;
    OpenCounts(file, counts);
    ZdIndex index(file, 1, nullptr);
    ASSERT_EQ(LongKey(index, 0), -7);
    EXPECT_EQ(index.GetIndexKey(0).GetHasSet(), c.set);
    EXPECT_EQ(RecordsOf(index.GetIndexKey(0)).size(), static_cast<size_t>(c.held));
    EXPECT_EQ(index.GetNumKeys(), c.records - c.held + 1);
    // Setting the records one by one converts at the same point.
    ExpectSameKeys(index, *OneByOne(counts), INT32_MIN);
  }
}

// Both builds give the keys, lists and sets that setting the records one by one gives; at exactly
// N / 32 + 1 records the block build already holds a set.
TEST_F(ZdIndexTest, StraightAndBlockBuildsGiveTheSameKeys) {
  for (int32_t n : {20000, 40000}) {
    SCOPED_TRACE(n);
    const int32_t threshold = n / 32 + 1;
    std::vector<int32_t> counts(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      int32_t value = (i * 7919) % 97;  // ~n/97 records each: lists
      if (i % 10 == 3) value = 5000;    // a tenth of the records: a set
      counts[static_cast<size_t>(i)] = value;
    }
    // One value held by exactly N / 32 + 1 records.
    for (int32_t i = 0, placed = 0; placed < threshold; i += 13, ++placed) counts[static_cast<size_t>(i)] = 7777;
    int32_t held = 0;
    for (int32_t v : counts) held += v == 7777;
    ASSERT_EQ(held, threshold);

    TestBinFile file;
    OpenCounts(file, counts);
    ZdIndex index(file, 1, nullptr);
    ExpectSameKeys(index, *OneByOne(counts), 7777);
    for (int32_t k = 0; k < index.GetNumKeys(); ++k) {
      if (LongKey(index, k) == 7777) {
        EXPECT_EQ(index.GetIndexKey(k).GetHasSet(), n > ZdIndex::kBlockSize);
      }
      if (LongKey(index, k) == 5000) {
        EXPECT_TRUE(index.GetIndexKey(k).GetHasSet());
      }
    }
  }
}

TEST_F(ZdIndexTest, ABlockBuildOfExactlyTwoBlocksKeepsTheLastBlock) {
  const int32_t n = 2 * ZdIndex::kBlockSize;
  std::vector<int32_t> counts(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) counts[static_cast<size_t>(i)] = i % 3;
  TestBinFile file;
  OpenCounts(file, counts);
  ZdIndex index(file, 1, nullptr);
  ASSERT_EQ(index.GetNumKeys(), 3);
  int32_t total = 0;
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(index.GetIndexKey(k).GetRecordCount(), n);
    total += static_cast<int32_t>(RecordsOf(index.GetIndexKey(k)).size());
  }
  EXPECT_EQ(total, n);
  EXPECT_EQ(Found(index, n, &counts[n - 1], nullptr).back(), n);
}

TEST_F(ZdIndexTest, BuildsReportProgressAndStopWhenAsked) {
  std::vector<int32_t> counts(300, 1);
  TestBinFile file;
  OpenCounts(file, counts);
  ZdFakeProgress progress;
  ZdIndex index(file, 1, &progress);
  EXPECT_EQ(progress.actions, (std::vector<std::string>{"Indexing 300 records..."}));
  EXPECT_EQ(progress.details, (std::vector<std::string>{"Field \"Count\" of \"foods\"", ""}));
  EXPECT_EQ(progress.positions, (std::vector<int32_t>{1, 128, 256, 300}));
  EXPECT_EQ(progress.maximum, 300);

  ZdFakeProgress stop(1);
  const ZdRaised raised = RaisedBy([&] { ZdIndex halted(file, 1, &stop); });
  EXPECT_EQ(raised.message, "Build of index on field \"Count\" of file \"foods\" was halted by user.");
  EXPECT_EQ(raised.level, ZdWarningLevel);
  EXPECT_EQ(stop.positions, (std::vector<int32_t>{1, 128, 256}));

  ZdFakeProgress inverseStop(0);
  EXPECT_EQ(ErrorOf([&] { index.BuildInverseIndex(&inverseStop); }), "Build of inverse index interrupted by user.");
  EXPECT_FALSE(index.GetHasInverseIndex());
  EXPECT_EQ(inverseStop.actions, (std::vector<std::string>{"Building inverse index for 1 keys..."}));
}

// ----------------------------------------------------------------------------------------------- upkeep

TEST_F(ZdIndexTest, InsertingDeletingAndUpdatingRecordsKeepsKeysAndInverseIndexInStep) {
  // Records 1..8 hold 5 7 7 9 5 5 7 1.
  std::vector<int32_t> values = {5, 7, 7, 9, 5, 5, 7, 1};
  auto index = std::make_unique<ZdIndex>('I', 4, 100);
  for (size_t i = 0; i < values.size(); ++i) index->SetRecord(static_cast<int32_t>(i) + 1, &values[i]);
  index->BuildInverseIndex(nullptr);
  auto expectInStep = [&] {
    for (size_t i = 0; i < values.size(); ++i) {
      unsigned char raw[4];
      ZdSet records(index->GetNumRecords());
      index->GetKey(static_cast<int32_t>(i) + 1, raw, &records);
      ASSERT_EQ(static_cast<int32_t>(ZdLoadLE32(raw)), values[i]) << "record " << i + 1;
      ASSERT_TRUE(records.GetIsInSet(static_cast<int32_t>(i) + 1));
    }
  };
  const int32_t seven = 7;
  EXPECT_EQ(Found(*index, 100, &seven, nullptr), (Records{2, 3, 7}));
  expectInStep();
  EXPECT_FALSE(index->GetIsModified());

  // Record 3 inserted, holding 9: the later records move up.
  const int32_t nine = 9;
  index->InsertRecord(3, &nine);
  values.insert(values.begin() + 2, 9);
  EXPECT_EQ(Found(*index, 101, &seven, nullptr), (Records{2, 4, 8}));
  EXPECT_EQ(Found(*index, 101, &nine, nullptr), (Records{3, 5}));
  EXPECT_TRUE(index->GetIsModified());
  expectInStep();

  // Deleting the only record of key 1 removes that key; the later key numbers drop by one.
  EXPECT_EQ(index->GetNumKeys(), 4);
  index->DeleteRecord(9);
  values.erase(values.begin() + 8);
  EXPECT_EQ(index->GetNumKeys(), 3);
  EXPECT_EQ(LongKey(*index, 0), 5);
  expectInStep();

  // An unchanged value changes nothing; a changed one moves the record.
  auto fresh = std::make_unique<ZdIndex>('I', 4, 100);
  for (size_t i = 0; i < values.size(); ++i) fresh->SetRecord(static_cast<int32_t>(i) + 1, &values[i]);
  fresh->BuildInverseIndex(nullptr);
  fresh->UpdateRecord(2, &seven);
  EXPECT_FALSE(fresh->GetIsModified());
  const int32_t five = 5;
  fresh->UpdateRecord(2, &five);
  EXPECT_TRUE(fresh->GetIsModified());
  EXPECT_EQ(Found(*fresh, 100, &five, nullptr), (Records{1, 2, 6, 7}));
  EXPECT_EQ(Found(*fresh, 100, &seven, nullptr), (Records{4, 8}));

  ZdIndex noInverse('I', 4, 10);
  EXPECT_EQ(ErrorOf([&] { noInverse.UpdateRecord(1, &five); }), "No inverse index.");
  EXPECT_EQ(ErrorOf([&] { noInverse.GetKey(1, nullptr, nullptr); }), "No inverse index.");
}

// ---------------------------------------------------------------------------------------------- searches

// A seeded run of appends, inserts and deletes in the middle and changes, with searches between them: every
// answer is the model's, and the index written at each checkpoint is byte for byte the one a build over
// the same records writes (lists and sets as the build makes them, whatever the upkeep did). Every other
// checkpoint goes on with the index read back from what it wrote.
TEST_F(ZdIndexTest, UpkeepAnswersAndWritesWhatABuildOfTheSameRecordsDoes) {
  std::mt19937 random(20261213);
  auto value = [&] {
    // Mostly a few values (long lists and sets), the rest from a wide range (many keys of one record).
    return random() % 10 < 7 ? static_cast<int32_t>(random() % 30) : static_cast<int32_t>(random() % 100000);
  };
  std::vector<int32_t> model(600);
  for (int32_t& v : model) v = value();
  auto index = [&] {
    TestBinFile file;
    OpenCounts(file, model);
    return std::make_unique<ZdIndex>(file, 1, nullptr);
  }();
  index->BuildInverseIndex(nullptr);
  auto expected = [&](int32_t low, int32_t high) {
    Records found;
    for (size_t i = 0; i < model.size(); ++i)
      if (model[i] >= low && model[i] <= high) found.push_back(static_cast<int32_t>(i) + 1);
    return found;
  };
  for (int step = 1; step <= 3000; ++step) {
    const auto n = static_cast<int32_t>(model.size());
    const uint32_t what = random() % 10;
    if (what < 4) {
      // Appended at the end, or inserted anywhere.
      const int32_t at = what < 2 ? n + 1 : static_cast<int32_t>(random() % static_cast<uint32_t>(n + 1)) + 1;
      const int32_t v = value();
      model.insert(model.begin() + (at - 1), v);
      index->InsertRecord(at, &v);
    } else if (what < 7 && n > 1) {
      const int32_t at = what == 4 ? n : static_cast<int32_t>(random() % static_cast<uint32_t>(n)) + 1;
      model.erase(model.begin() + (at - 1));
      index->DeleteRecord(at);
    } else if (n > 0) {
      const int32_t at = static_cast<int32_t>(random() % static_cast<uint32_t>(n)) + 1;
      const int32_t v = random() % 2 ? value() : model[static_cast<size_t>(at - 1)];
      model[static_cast<size_t>(at - 1)] = v;
      index->UpdateRecord(at, &v);
    }
    ASSERT_EQ(index->GetNumRecords(), static_cast<int32_t>(model.size()));
    if (random() % 3 == 0) {
      SCOPED_TRACE(step);
      const int32_t probe = random() % 2 ? value() : model[random() % model.size()];
      ASSERT_EQ(Found(*index, static_cast<int32_t>(model.size()), &probe, nullptr), expected(probe, probe));
      const int32_t high = probe + static_cast<int32_t>(random() % 5);
      ASSERT_EQ(Found(*index, static_cast<int32_t>(model.size()), &probe, &high), expected(probe, high));
      const int32_t r = static_cast<int32_t>(random() % model.size()) + 1;
      int32_t key = 0;
      index->GetKey(r, &key, nullptr);
      ASSERT_EQ(key, model[static_cast<size_t>(r - 1)]);
    }
    if (step % 250 == 0) {
      SCOPED_TRACE(step);
      std::vector<int32_t> distinct(model);
      std::sort(distinct.begin(), distinct.end());
      distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
      ASSERT_EQ(index->GetNumKeys(), static_cast<int32_t>(distinct.size()));
      MemoryTestStream kept;
      index->Write(kept, 510);
      TestBinFile file;
      OpenCounts(file, model);
      ZdIndex rebuilt(file, 1, nullptr);
      MemoryTestStream built;
      rebuilt.Write(built, 510);
      ASSERT_TRUE(kept.Bytes() == built.Bytes());
      if (step % 500 == 0) {
        auto read = std::make_unique<ZdIndex>('I', 4, static_cast<int32_t>(model.size()));
        kept.Rewind();
        read->Read(kept, false);
        index = std::move(read);
      }
    }
  }
}

// Records appended at the end wait in the index's queue until the index is next read or changed otherwise.
// Seeded runs of appends of every length (one, dozens, thousands) between searches, key lookups, inserts,
// deletions and changes: every answer is the records', and the index written at each checkpoint is byte for
// byte the one that setting every record one by one writes. Keys of 4 bytes, of 8, and of 20 whose first 8
// bytes are mostly shared (so ordered by the rest); texts also searched without regard to case.
TEST_F(ZdIndexTest, AppendsWaitingInTheQueueAnswerAsTheRecordsAre) {
  struct Kind {
    const char* name;
    char type;
    int16_t length;
  } kinds[] = {{"numbers", 'I', 4}, {"texts of 8", 'A', 8}, {"texts of 20 with a common start", 'A', 20}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::mt19937 random(7001u + static_cast<uint32_t>(kind.length));
    const bool text = kind.type == 'A';
    // A value as the index takes it: a number's 4 bytes, or a text and its zero bytes.
    auto value = [&]() -> std::string {
      if (!text) {
        const int32_t v = random() % 10 < 7 ? static_cast<int32_t>(random() % 40) - 10 : static_cast<int32_t>(random());
        return std::string(reinterpret_cast<const char*>(&v), 4);
      }
      static const char* const kWords[] = {"apple", "Apple", "APPLE", "kiwi", "Kiwi", "fig", "", "zz", "a", "b"};
      std::string t;
      if (kind.length > 8) t = random() % 8 ? "commonpf" : "";
      if (random() % 10 < 6) {
        t += kWords[random() % 10];
      } else {
        for (int i = static_cast<int>(random() % 9); i > 0; --i) t += static_cast<char>('a' + random() % 26);
      }
      t.resize(static_cast<size_t>(kind.length), '\0');
      t.push_back('\0');
      return t;
    };
    // The order of values as the keys are ordered: numbers big-endian with the sign flipped, texts as they are.
    auto order = [&](const std::string& v) -> std::string {
      if (text) return v;
      uint32_t bits;
      std::memcpy(&bits, v.data(), 4);
      bits ^= 0x80000000u;
      const unsigned char big[4] = {static_cast<unsigned char>(bits >> 24), static_cast<unsigned char>(bits >> 16),
                                    static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
      return std::string(reinterpret_cast<const char*>(big), 4);
    };
    auto folded = [](const std::string& v) {
      std::string f(v.c_str());
      for (char& c : f) c = static_cast<char>(ZdKeyFoldUpper(static_cast<unsigned char>(c)));
      return f;
    };
    // Each record's value, and its order form.
    std::vector<std::string> model;
    std::vector<std::string> ordered;
    auto index = std::make_unique<ZdIndex>(kind.type, kind.length, 0);
    index->BuildInverseIndex(nullptr);
    auto count = [&] { return static_cast<int32_t>(model.size()); };
    auto put = [&](int32_t r, std::string v) {
      ordered.insert(ordered.begin() + (r - 1), order(v));
      model.insert(model.begin() + (r - 1), std::move(v));
    };
    auto expected = [&](const std::string& low, const std::string* high) {
      const std::string from = order(low);
      const std::string to = high ? order(*high) : from;
      Records found;
      for (int32_t r = 1; r <= count(); ++r) {
        const std::string& v = ordered[static_cast<size_t>(r - 1)];
        if (from <= v && v <= to) found.push_back(r);
      }
      return found;
    };
    for (int step = 1; step <= 250; ++step) {
      SCOPED_TRACE(step);
      // A run of appends: mostly short, now and then a thousand or more.
      const uint32_t length = random() % 20;
      int32_t appends = length < 12 ? static_cast<int32_t>(random() % 4)
                                    : length < 19 ? static_cast<int32_t>(random() % 60) : static_cast<int32_t>(random() % 2000);
      appends = std::min(appends, 4000 - count());
      for (int32_t i = 0; i < appends; ++i) {
        put(count() + 1, value());
        index->InsertRecord(count(), model.back().data());
      }
      ASSERT_EQ(index->GetNumRecords(), count());
      const uint32_t what = random() % 14;
      const auto at = [&](int32_t most) { return static_cast<int32_t>(random() % static_cast<uint32_t>(most)) + 1; };
      if (what < 3) {
        const std::string probe = random() % 3 && count() > 0 ? model[static_cast<size_t>(at(count()) - 1)] : value();
        ASSERT_EQ(Found(*index, count(), probe.data(), nullptr), expected(probe, nullptr));
        const std::string high = value();
        if (order(probe) <= order(high)) {
          ASSERT_EQ(Found(*index, count(), probe.data(), high.data()), expected(probe, &high));
        }
        if (text) {
          Records same;
          for (int32_t r = 1; r <= count(); ++r)
            if (folded(model[static_cast<size_t>(r - 1)]) == folded(probe)) same.push_back(r);
          ASSERT_EQ(Found(*index, count(), probe.data(), nullptr, true), same);
        }
      } else if (what == 3 && count() > 0) {
        const int32_t r = at(count());
        std::string key(model[0].size(), '\0');
        index->GetKey(r, key.data(), nullptr);
        ASSERT_EQ(order(key), ordered[static_cast<size_t>(r - 1)]);
      } else if (what == 4) {
        const int32_t r = at(count() + 1);
        put(r, value());
        index->InsertRecord(r, model[static_cast<size_t>(r - 1)].data());
      } else if (what <= 7 && count() > 0) {
        const int32_t r = what == 5 ? count() : at(count());
        model.erase(model.begin() + (r - 1));
        ordered.erase(ordered.begin() + (r - 1));
        index->DeleteRecord(r);
      } else if (what == 8 && count() > 0) {
        const int32_t r = at(count());
        model[static_cast<size_t>(r - 1)] = value();
        ordered[static_cast<size_t>(r - 1)] = order(model[static_cast<size_t>(r - 1)]);
        index->UpdateRecord(r, model[static_cast<size_t>(r - 1)].data());
      } else if (what == 9) {
        std::vector<std::string> distinct(ordered);
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        ASSERT_EQ(index->GetNumKeys(), static_cast<int32_t>(distinct.size()));
      } else if (what >= 12) {
        MemoryTestStream kept;
        index->Write(kept, 510);
        // Writers take the room the bound says at once: it holds what was written.
        ASSERT_LE(kept.Bytes().size(), index->GetWrittenSizeBound());
        // The records set one by one, in key order so that every new key goes at the end.
        std::vector<int32_t> byKey(static_cast<size_t>(count()));
        for (int32_t r = 1; r <= count(); ++r) byKey[static_cast<size_t>(r - 1)] = r;
        std::stable_sort(byKey.begin(), byKey.end(), [&](int32_t a, int32_t b) {
          return ordered[static_cast<size_t>(a - 1)] < ordered[static_cast<size_t>(b - 1)];
        });
        ZdIndex reference(kind.type, kind.length, count());
        for (int32_t r : byKey) reference.SetRecord(r, model[static_cast<size_t>(r - 1)].data());
        MemoryTestStream built;
        reference.Write(built, 510);
        ASSERT_TRUE(kept.Bytes() == built.Bytes());
        if (what == 13) {
          // Goes on with the index read back, whose table of record keys is made at the next append.
          auto read = std::make_unique<ZdIndex>(kind.type, kind.length, count());
          kept.Rewind();
          read->Read(kept, false);
          index = std::move(read);
        }
      }
    }
  }
}

// A run of appends whose keys outgrow the queue's room is merged as it goes; the index answers as the
// records are however often that happened.
TEST_F(ZdIndexTest, AppendsPastTheQueuesRoomAreAllListed) {
  // 4,000-byte keys: some 8,400 of them fill the queue's 32 MB.
  constexpr int16_t kLength = 4000;
  constexpr int32_t kRecords = 9000;
  ZdIndex index('A', kLength, 0);
  std::vector<std::string> values;
  for (int v = 0; v < 300; ++v) {
    std::string t(static_cast<size_t>(kLength) + 1, '\0');
    std::memset(t.data(), 'k', kLength - 8);
    std::snprintf(t.data() + kLength - 8, 8, "%07d", (v * 7919) % 300);
    values.push_back(t);
  }
  std::map<int, Records> expected;
  for (int32_t r = 1; r <= kRecords; ++r) {
    const int v = (r * 31) % 300;
    index.InsertRecord(r, values[static_cast<size_t>(v)].data());
    expected[v].push_back(r);
  }
  ASSERT_EQ(index.GetNumRecords(), kRecords);
  EXPECT_EQ(index.GetNumKeys(), 300);
  for (const auto& [v, records] : expected) {
    SCOPED_TRACE(v);
    ASSERT_EQ(Found(index, kRecords, values[static_cast<size_t>(v)].data(), nullptr), records);
  }
}

// The table of record keys splits and drops its blocks as entries come and go anywhere.
TEST_F(ZdIndexTest, TheRecordKeyTableKeepsItsEntriesInOrderAcrossBlocks) {
  std::mt19937 random(7);
  ZdRecordKeyTable table;
  std::vector<int32_t> model(5000, -1);
  table.assign(model.size(), -1);
  for (int step = 0; step < 40000; ++step) {
    const size_t at = random() % (model.size() + 1);
    if (random() % 3 != 0 || model.empty()) {
      const auto value = static_cast<int32_t>(step);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), value);
      table.insert(at, value);
    } else if (at < model.size()) {
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
      table.erase(at);
    }
  }
  ASSERT_EQ(table.size(), model.size());
  std::vector<int32_t> walked;
  table.ForEach([&](size_t i, int32_t& entry) {
    EXPECT_EQ(i, walked.size());
    walked.push_back(entry);
  });
  EXPECT_EQ(walked, model);
  for (size_t i = 0; i < model.size(); i += 97) EXPECT_EQ(table[i], model[i]);
}

TEST_F(ZdIndexTest, SearchesInKeyOrderAndWithoutRegardToCase) {
  const char* names[] = {"smith", "Smith", "SMITH", "ab", "a_", "Jones", "abcdefghij"};
  ZdIndex index('A', 8, 7);
  for (int32_t i = 0; i < 7; ++i) index.SetRecord(i + 1, names[i]);
  std::vector<std::string> order;
  for (int32_t k = 0; k < index.GetNumKeys(); ++k) {
    char text[9];
    index.GetKeyByNumber(k, text);
    order.push_back(text);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Jones", "SMITH", "Smith", "a_", "ab", "abcdefgh", "smith"}));

  struct Case {
    const char* low;
    const char* high;
    bool alternate;
    Records found;
  } cases[] = {
      {"Smith", nullptr, false, {2}},
      {"smith", nullptr, true, {1, 2, 3}},
      {"SMITHS", nullptr, true, {}},
      {"a", "b", false, {4, 5, 7}},
      // Without regard to case 'B' sorts before '_': "ab" and "abc" lie between "A" and "AB", "a_" after.
      {"A", "AB", true, {4}},
      {"A", "abz", true, {4, 7}},
      {"b", "a", false, {}},
      {"jones", "JONES", true, {6}},
      {"abcdefgh and more", nullptr, false, {7}},  // values are cut to the field length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.low) + (c.alternate ? " without case" : ""));
    EXPECT_EQ(Found(index, 7, c.low, c.high, c.alternate), c.found);
  }
  ZdSet mask(7);
  mask.SelectRecord(1, true);
  mask.SelectRecord(3, true);
  ZdSet out(7);
  index.MaskedSearch("SMITH", nullptr, out, mask, true);
  EXPECT_EQ(out.GetNumSelected(), 2);
  ZdSet some(7);
  index.MaskRecordsForKey(1, some, mask);
  EXPECT_TRUE(some.GetIsInSet(3));
  EXPECT_EQ(some.GetNumSelected(), 1);

  ZdIndex numbers('I', 4, 3);
  ZdSet numbersOut(3);
  const int32_t one = 1;
  EXPECT_EQ(ErrorOf([&] { numbers.MaskedSearch(&one, nullptr, numbersOut, mask, true); }),
            "Cannot search on the given order; no alternate key array.");
  EXPECT_EQ(ErrorOf([&] { index.GetKeyByNumber(7, nullptr); }), "Index 7 out of range; array is from 0 to 6");
}

TEST_F(ZdIndexTest, NumbersOfEveryKindOrderAsTheirValues) {
  // The two zeros of a double are one value; a negative number sorts before the zeros.
  ZdIndex doubles('N', 8, 4);
  const double values[] = {0.0, -0.0, -1.5, 2.0};
  for (int32_t i = 0; i < 4; ++i) doubles.SetRecord(i + 1, &values[i]);
  ASSERT_EQ(doubles.GetNumKeys(), 3);
  const double zero = -0.0;
  EXPECT_EQ(Found(doubles, 4, &zero, nullptr), (Records{1, 2}));
  const double low = -2.0, high = 0.5;
  EXPECT_EQ(Found(doubles, 4, &low, &high), (Records{1, 2, 3}));
}

// --------------------------------------------------------------------------------------------- the stream

TEST_F(ZdIndexTest, TheIndexStreamByteForByte) {
  // Records 1, 2, 3 hold 9, 7, 8: three keys of one record each.
  ZdIndex index('I', 4, 3);
  const int32_t values[] = {9, 7, 8};
  for (int32_t i = 0; i < 3; ++i) index.SetRecord(i + 1, &values[i]);
  MemoryTestStream stream;
  index.Write(stream, 420);
  auto list = [](int record) {
    return TestBytes({0, 0, 0, 0, 0x90, 0x01, 4, 0, 128, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}) +
           TestBytes({record, 0, 0, 0});
  };
  const std::string expected = TestBytes({3, 0, 0, 0, 0xA4, 0x01, 'I', 4, 0, 3, 0, 0, 0, 3, 0, 0, 0}) +
                               TestBytes({7, 0, 0, 0, 0}) + list(2) + TestBytes({8, 0, 0, 0, 0}) + list(3) +
                               TestBytes({9, 0, 0, 0, 0}) + list(1) + TestBytes({1}) +
                               TestBytes({0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
  EXPECT_EQ(stream.Bytes(), expected);
}

TEST_F(ZdIndexTest, EveryVersionReadsBack) {
  std::vector<int32_t> counts;
  for (int32_t i = 0; i < 200; ++i) counts.push_back(i % 10 == 0 ? 42 : i % 7);
  TestBinFile file;
  OpenCounts(file, counts);
  ZdIndex built(file, 1, nullptr);
  struct Case {
    int16_t asked;
    int16_t written;
    bool inverse;
  } cases[] = {{400, 400, false}, {420, 420, true}, {510, 510, true}, {600, 510, true}, {300, 400, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    MemoryTestStream stream;
    built.Write(stream, c.asked);
    EXPECT_EQ(ZdLoadLE16(reinterpret_cast<const unsigned char*>(stream.Bytes().data()) + 4), c.written);
    stream.Rewind();
    ZdIndex back('I', 4, 200);
    back.Read(stream, false);
    EXPECT_EQ(stream.Position(), stream.Bytes().size());
    ExpectSameKeys(back, built, INT32_MIN);
    EXPECT_EQ(back.GetHasInverseIndex(), c.inverse);
    if (c.inverse) {
      unsigned char raw[4];
      back.GetKey(11, raw, nullptr);
      EXPECT_EQ(static_cast<int32_t>(ZdLoadLE32(raw)), 42);
    }
  }
  // Texts: short keys take eight bytes, long ones their length and two zero bytes.
  for (int16_t length : {3, 6, 7, 30}) {
    SCOPED_TRACE(length);
    ZdIndex texts('A', length, 3);
    texts.SetRecord(1, "Alpha, with more");
    texts.SetRecord(2, "b");
    MemoryTestStream stream;
    texts.Write(stream, 510);
    stream.Rewind();
    ZdIndex back('A', length, 3);
    back.Read(stream, false);
    ASSERT_EQ(back.GetNumKeys(), 2);
    EXPECT_EQ(Found(back, 3, "alpha, with more", nullptr, true), (Records{1}));
    EXPECT_EQ(Found(back, 3, "b", nullptr), (Records{2}));
  }
}

TEST_F(ZdIndexTest, AStoredIndexMustFitItsField) {
  struct Case {
    ZdIndex written;
    ZdIndex reader;
    bool ignoreCount;
    std::string message;
  };
  Case cases[] = {
      {ZdIndex('A', 10, 0), ZdIndex('A', 12, 0), false,
       "Index file \"MemoryTestStream\" has field length of 11, but field length is 13"},
      {ZdIndex('I', 4, 5), ZdIndex('I', 4, 6), false, "Index file \"MemoryTestStream\" has 5 records, but file has 6 records"},
      {ZdIndex('I', 4, 5), ZdIndex('W', 4, 5), false,
       "Index file \"MemoryTestStream\" is for field of type 'I', but field  is of type 'W'"},
      {ZdIndex('I', 4, 5), ZdIndex('I', 4, 6), true, "<no exception>"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.message);
    MemoryTestStream stream;
    c.written.Write(stream, 510);
    stream.Rewind();
    const ZdRaised raised = RaisedBy([&] { c.reader.Read(stream, c.ignoreCount); });
    EXPECT_EQ(raised.message, c.message);
    // A mismatch is an out-of-date derived file: raised as damage, so the record file rebuilds one of its own.
    stream.Rewind();
    EXPECT_EQ(RaisedBy<ZdIndexDamagedException>([&] { c.reader.Read(stream, c.ignoreCount); }).raised,
              c.message != "<no exception>");
  }
  EXPECT_EQ(cases[3].reader.GetNumRecords(), 5);
}

// A stored index is untrusted: what does not hold together is refused as damaged, never used.
TEST_F(ZdIndexTest, ADamagedStoredIndexIsRefused) {
  ZdIndex index('I', 4, 3);
  const int32_t values[] = {9, 7, 8};
  for (int32_t i = 0; i < 3; ++i) index.SetRecord(i + 1, &values[i]);
  MemoryTestStream original;
  index.Write(original, 420);
  const std::string good = original.Bytes();
  ASSERT_EQ(good.size(), 133u);
  auto put = [](std::string bytes, size_t at, uint32_t value) {
    ZdStoreLE32(reinterpret_cast<unsigned char*>(bytes.data()) + at, value);
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a key count beyond the file", put(good, 13, 1000000)},
      {"a negative key count", put(good, 13, 0xFFFFFFFF)},
      {"a record number beyond the records", put(good, 79, 4)},
      {"record number 0", put(good, 46, 0)},
      {"keys out of order", put(good, 50, 6)},
      {"two equal keys", put(good, 50, 7)},
      {"a list whose count and size disagree", put(good, 38, 2)},
      {"an inverse entry beyond the keys", put(good, 121, 3)},
      {"a negative record count", put(good, 9, 0xFFFFFFFF)},
      {"a truncated file", good.substr(0, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTestStream stream(c.bytes);
    ZdIndex reader('I', 4, 3);
    EXPECT_TRUE(RaisedBy<ZdIndexDamagedException>([&] { reader.Read(stream, true); }).raised);
    EXPECT_EQ(reader.GetNumKeys(), 0);
  }
  MemoryTestStream stream(good);
  ZdIndex reader('I', 4, 3);
  reader.Read(stream, false);
  EXPECT_EQ(reader.GetNumKeys(), 3);
}

// ----------------------------------------------------------------------------------------------- blob index

TEST_F(ZdIndexTest, BlobIndexListsRecordsUnderEveryThreeCharacterWindow) {
  const std::string blobName = Path("blobs.zdb");
  std::vector<int32_t> ids;
  {
    ZdBlobFile blobs(blobName.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE);
    // The texts of records 1..5; the last one has no zero byte of its own.
    const std::vector<std::string> texts = {std::string("abcd", 5), std::string("ab", 3), std::string("xBcD!", 6),
                                            std::string("abcabc", 7), "abc"};
    for (const std::string& text : texts) {
      ids.push_back(blobs.AddBlob(std::make_unique<ZdBlob>(text.data(), static_cast<int32_t>(text.size()))));
      blobs.IncrementReferenceCount(ids.back());
    }
    blobs.Close();
  }
  ZdBlobIndex index(std::make_unique<ZdBlobFile>(blobName.c_str(), ZDIO_OPEN_READ), 6);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(index.SetRecord(static_cast<int32_t>(i) + 1, &ids[i]), -1);
  const int32_t none = 0;
  index.SetRecord(6, &none);
  std::vector<std::string> keys;
  for (int32_t k = 0; k < index.GetNumKeys(); ++k) {
    char text[4];
    index.GetKeyByNumber(k, text);
    keys.push_back(text);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"ABC", "BCA", "BCD", "CAB", "CD!", "XBC"}));
  EXPECT_EQ(index.GetKeyLength(), 4);
  EXPECT_TRUE(index.GetIsModified());

  struct Case {
    const char* text;
    Records found;
  } cases[] = {
      {"bcd", {1, 3}},
      {"xbcd", {3}},
      {"qbcd", {1, 3}},  // QBC is no key: it narrows nothing
      {"ab", {1, 2, 3, 4, 5, 6}},
      {"abcabc", {4}},
      {"ABC", {1, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZdSet out(6);
    out.SelectRecord(6, true);  // replaced, not added to
    index.Search(c.text, nullptr, out, false);
    EXPECT_EQ(Members(out), c.found);
  }
  ZdSet out(6);
  EXPECT_EQ(ErrorOf([&] { index.Search("abc", "abd", out, false); }), "Blob fields may only be searched for equivalence");
  // Written and read back like any index: 3-character keys in their 8-byte form.
  MemoryTestStream stream;
  index.Write(stream, 510);
  stream.Rewind();
  ZdBlobIndex back(std::make_unique<ZdBlobFile>(blobName.c_str(), ZDIO_OPEN_READ), 6);
  back.Read(stream, false);
  EXPECT_EQ(back.GetNumKeys(), 6);
  ZdSet again(6);
  back.Search("bcd", nullptr, again, false);
  EXPECT_EQ(again.GetNumSelected(), 2);
}

// A small file's index whose keys are all sets (each key holds more than N / 32 + 1 records) reads back: a
// set over a few records takes fewer bytes than an empty list.
TEST_F(ZdIndexTest, AnIndexOfSetsOverFewRecordsReadsBack) {
  for (const int32_t records : {2, 5}) {
    SCOPED_TRACE(records);
    ZdIndex index('A', 3, records);
    const std::vector<std::string> texts(static_cast<size_t>(records), "the same text in every record");
    blobtexts::ListWindowsOneByOne(index, texts);
    ASSERT_TRUE(index.GetIndexKey(0).GetHasSet());
    MemoryTestStream stream(blobtexts::Written(index));
    ZdBlobIndex back(nullptr, records);
    EXPECT_FALSE(RaisedBy([&] { back.Read(stream, false); }).raised);
    EXPECT_EQ(back.GetNumKeys(), index.GetNumKeys());
    Records all;
    for (int32_t r = 1; r <= records; ++r) all.push_back(r);
    EXPECT_EQ(Found(back, records, "same text", nullptr), all);
  }
}

class ZdBlobIndexBuildTest : public ZdIndexTest {
protected:
  // A blob file holding the texts (the empty ones have no blob: id 0); their ids.
  std::vector<int32_t> StoreBlobs(const std::vector<std::string>& texts) {
    ZdBlobFile blobs(Path("blobs.zdb").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE);
    std::vector<int32_t> ids;
    for (const std::string& text : texts) {
      if (text.empty()) {
        ids.push_back(0);
        continue;
      }
      ids.push_back(blobs.AddBlob(std::make_unique<ZdBlob>(text.data(), static_cast<int32_t>(text.size()))));
      blobs.IncrementReferenceCount(ids.back());
    }
    blobs.Close();
    return ids;
  }

  std::unique_ptr<ZdBlobIndex> NewIndex(int32_t records) {
    return std::make_unique<ZdBlobIndex>(std::make_unique<ZdBlobFile>(Path("blobs.zdb").c_str(), ZDIO_OPEN_READ),
                                         records);
  }
};

// The index every way of filling it gives is the one that listing each window of each record in turn gives:
// the same keys, lists and sets, inverse index and written bytes, and the same alternate order.
TEST_F(ZdBlobIndexBuildTest, EveryWayOfFillingGivesTheIndexOfOneWindowAtATime) {
  for (const int32_t count : {70, 200}) {
    SCOPED_TRACE(count);
    const std::vector<std::string> texts = blobtexts::Make(static_cast<uint32_t>(count), count);
    const std::vector<int32_t> ids = StoreBlobs(texts);

    ZdIndex oneByOne('A', 3, count);
    blobtexts::ListWindowsOneByOne(oneByOne, texts);
    const std::string expected = blobtexts::Written(oneByOne);
    bool sets = false;
    for (int32_t k = 0; k < oneByOne.GetNumKeys(); ++k) sets = sets || oneByOne.GetIndexKey(k).GetHasSet();
    ASSERT_TRUE(sets) << "the common windows should outgrow their lists";

    std::vector<int32_t> shuffled;
    for (int32_t k = 1; k <= count; ++k) shuffled.push_back(k);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    struct Way {
      const char* name;
      bool sameBytes;
      std::function<std::unique_ptr<ZdBlobIndex>()> fill;
    } ways[] = {
        {"every record at once, in any order", true,
         [&] {
           auto index = NewIndex(count);
           for (int32_t k : shuffled) index->SetRecord(k, &ids[static_cast<size_t>(k - 1)]);
           return index;
         }},
        {"in three parts, read between them", true,
         [&] {
           auto index = NewIndex(count);
           for (size_t i = 0; i < shuffled.size(); ++i) {
             index->SetRecord(shuffled[i], &ids[static_cast<size_t>(shuffled[i] - 1)]);
             if (i % (shuffled.size() / 3) == 0) {
               EXPECT_GT(index->GetNumKeys(), 0);
             }
           }
           return index;
         }},
        {"from the texts, as the record file fills it", true,
         [&] {
           auto index = std::make_unique<ZdBlobIndex>(nullptr, count);
           for (int32_t k = 1; k <= count; ++k) {
             const std::string& text = texts[static_cast<size_t>(k - 1)];
             index->InsertText(k, ZdBlob(text.data(), static_cast<int32_t>(text.size())));
           }
           return index;
         }},
        {"by the upkeep, one record inserted at a time in front of the others", false,
         [&] {
           auto index = NewIndex(0);
           for (int32_t k = count; k >= 1; --k) index->InsertRecord(1, &ids[static_cast<size_t>(k - 1)]);
           return index;
         }},
    };
    for (const Way& way : ways) {
      SCOPED_TRACE(way.name);
      std::unique_ptr<ZdBlobIndex> index = way.fill();
      if (way.sameBytes) {
        EXPECT_EQ(blobtexts::FirstDifference(blobtexts::Written(*index), expected), std::string::npos);
      } else {
        // The upkeep keeps a key's records as a set once they outgrew a list over the records of that
        // time: the same keys and records, not always in the same form.
        ASSERT_EQ(index->GetNumKeys(), oneByOne.GetNumKeys());
        for (int32_t k = 0; k < index->GetNumKeys(); ++k) {
          char got[4];
          char want[4];
          index->GetKeyByNumber(k, got);
          oneByOne.GetKeyByNumber(k, want);
          ASSERT_STREQ(got, want);
          ASSERT_EQ(RecordsOf(index->GetIndexKey(k)), RecordsOf(oneByOne.GetIndexKey(k))) << got;
        }
      }
      // The alternate order: every key from "A" to "C" without regard to case, in that order's sequence.
      ZdSet all(count);
      all.AllRecords();
      for (const bool alternate : {false, true}) {
        ZdSet fromBuild(count);
        ZdSet fromOne(count);
        index->MaskedSearch("a", "c", fromBuild, all, alternate);
        oneByOne.MaskedSearch("a", "c", fromOne, all, alternate);
        EXPECT_EQ(fromBuild.GetNumSelected(), fromOne.GetNumSelected());
        fromBuild.XorSet(fromOne);
        EXPECT_TRUE(fromBuild.GetAllRecordsClear());
      }
      MemoryTestStream stream(expected);
      ZdBlobIndex back(nullptr, count);
      back.Read(stream, false);
      EXPECT_EQ(back.GetNumKeys(), index->GetNumKeys());
    }
  }
}

// A built index kept by the upkeep (records inserted, deleted and changed, their blobs among them) answers
// every search as a scan of the texts does, also where every text is a window or shorter.
TEST_F(ZdBlobIndexBuildTest, TheUpkeepOfABuiltIndexAnswersAsTheTexts) {
  struct Fixture {
    const char* name;
    std::vector<std::string> texts;  // the first `records` are the file's; the others are new values
    int32_t records;
  };
  const std::vector<std::string> random = blobtexts::Make(9, 120);
  const Fixture fixtures[] = {
      {"texts of many windows", random, 80},
      {"every text a window or shorter", {"abc", "xyz", "ab", "", "abc", "qqq", "b", "xyz", "ab!", "zz"}, 5},
  };
  for (const Fixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.name);
    const std::vector<int32_t> ids = StoreBlobs(fixture.texts);
    std::vector<std::string> texts(fixture.texts.begin(), fixture.texts.begin() + fixture.records);
    std::vector<int32_t> held(ids.begin(), ids.begin() + fixture.records);
    // Built at once, written and read back as the record file keeps it (with its inverse index).
    std::string written;
    {
      auto built = NewIndex(fixture.records);
      for (int32_t k = 1; k <= fixture.records; ++k) built->SetRecord(k, &held[static_cast<size_t>(k - 1)]);
      written = blobtexts::Written(*built);
    }
    MemoryTestStream stream(written);
    auto index = NewIndex(fixture.records);
    index->Read(stream, false);

    std::mt19937 draw(17);
    auto check = [&](int step) {
      for (const std::string& query : blobtexts::Queries(texts, draw)) {
        SCOPED_TRACE("step " + std::to_string(step) + ", query \"" + query + "\"");
        ZdSet out(index->GetNumRecords());
        index->Search(query.c_str(), nullptr, out, false);
        ASSERT_EQ(Members(out), blobtexts::Scan(texts, query));
      }
    };
    check(0);
    for (int step = 1; step <= 30; ++step) {
      const size_t value = draw() % fixture.texts.size();
      const auto n = static_cast<int32_t>(texts.empty() ? 1 : draw() % texts.size() + 1);
      const ZdRaised raised = RaisedBy([&] {
        switch (texts.empty() ? 0 : draw() % 3) {
          case 0:  // a record inserted at n
            index->InsertRecord(n, &ids[value]);
            texts.insert(texts.begin() + (n - 1), fixture.texts[value]);
            break;
          case 1:
            index->DeleteRecord(n);
            texts.erase(texts.begin() + (n - 1));
            break;
          default:
            index->UpdateRecord(n, &ids[value]);
            texts[static_cast<size_t>(n - 1)] = fixture.texts[value];
            break;
        }
      });
      ASSERT_FALSE(raised.raised) << "step " << step << ": " << raised.message;
      ASSERT_EQ(index->GetNumRecords(), static_cast<int32_t>(texts.size()));
      check(step);
    }
  }
}

// ------------------------------------------------------------------------------------------- the record file

TEST_F(ZdIndexTest, TheRecordFileKeepsItsIndexesInStep) {
  TestBinFile file;
  OpenCounts(file, {10, 20, 10, 30, 20}, true);
  ZdTransaction* transaction = file.BeginTransaction(true);
  // Beginning the transaction built both index files: the primary key's and Count's.
  EXPECT_TRUE(file.GetIndexExists(0));
  EXPECT_TRUE(file.GetIndexExists(1));
  ZdFileRecord& record = *file.GetCurrentRecord();
  record.PutAlpha(0, "rec6");
  record.PutLong(1, 20);
  file.AppendRecord(transaction, &record, true);
  file.GotoRecord(1, nullptr);
  record.PutLong(1, 30);
  file.SaveRecord(transaction, &record);
  file.EndTransaction(transaction);

  auto search = [&](int32_t count) { return SearchFile(file, 1, &count); };
  EXPECT_EQ(search(20), (Records{2, 5, 6}));
  EXPECT_EQ(search(30), (Records{1, 4}));
  EXPECT_EQ(search(10), (Records{3}));

  // Closing saves the changed indexes; reopened, the saved file is what is used, not a rebuild.
  file.Close();
  {
    ZdIndex saved('I', 4, 6);
    ZdIO stream(Path("foods.001").c_str(), ZDIO_OPEN_READ);
    saved.Read(stream, false);
    EXPECT_EQ(Found(saved, 6, std::vector<int32_t>{20}.data(), nullptr), (Records{2, 5, 6}));
    EXPECT_TRUE(saved.GetHasInverseIndex());
  }
  file.Open(Path("foods.tbn").c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE, nullptr, nullptr, nullptr);

  // Primary keys.
  ZdFileRecord& key = *file.GetCurrentRecord();
  key.PutAlpha(0, "rec4");
  EXPECT_EQ(file.GetRecordNumberByKey(key), 4);
  EXPECT_EQ(ErrorOf([&] { file.DataAdd(&key); }),
            "Attempting to add new record, but the primary keys match those of record 4");
  std::unique_ptr<ZdFileRecord> target(file.GetNewRecord());
  EXPECT_EQ(file.GotoRecordByPrimaryKeys(key, target.get()), 4);
  EXPECT_EQ(target->GetLong(1), 30);
  key.PutLong(1, 31);
  EXPECT_EQ(file.DataUpdate(&key), 4);
  file.GotoRecord(4, target.get());
  EXPECT_EQ(target->GetLong(1), 31);
  key.PutAlpha(0, "nobody");
  EXPECT_EQ(ErrorOf([&] { file.DataRemove(&key, nullptr); }), "Keys not found in file");
  EXPECT_EQ(file.GetRecordNumberByKey(key), 0);
  // Storing by primary key keeps the indexes in step too.
  EXPECT_EQ(search(31), (Records{4}));
  EXPECT_EQ(search(30), (Records{1}));
}

TEST_F(ZdIndexTest, IndexFilesAreRebuiltWhenDamagedAndForeignFilesLeftAlone) {
  TestBinFile file;
  OpenCounts(file, {1, 2, 2});
  ASSERT_NE(file.GetIndex(1, false), nullptr);
  file.ClearIndexes(false);
  const std::string index = Path("foods.001");
  const std::string good = ReadFile(index);

  // Ours (the index header) but damaged: rebuilt.
  WriteFile(index, good.substr(0, 30));
  ZdIndex* rebuilt = file.GetIndex(1, false);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->GetNumKeys(), 2);
  EXPECT_EQ(ReadFile(index), good);
  file.ClearIndexes(false);

  // Not ours: reported, naming the file, and left as it is.
  WriteFile(index, "notes of the user");
  EXPECT_EQ(ErrorOf([&] { file.GetIndex(1, false); }),
            "\"" + index + "\" has the name of the index file of field \"Count\" but is not an index file; "
            "move it elsewhere so that the index can be kept");
  EXPECT_EQ(ReadFile(index), "notes of the user");

  // A whole index of ours for another record count no longer describes the file: rebuilt as well.
  ZdIndex other('I', 4, 7);
  {
    ZdIO stream(index.c_str(), ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE);
    other.Write(stream, 510);
  }
  ASSERT_NE(file.GetIndex(1, false), nullptr);
  EXPECT_EQ(file.GetIndex(1, false)->GetNumRecords(), 3);
  EXPECT_EQ(ReadFile(index), good);
}

TEST_F(ZdIndexTest, EmptyIndexFilesAndSavingOnClear) {
  TestBinFile file;
  OpenCounts(file, {1, 2});
  ZdFileName elsewhere(Path("copy.tbn").c_str());
  file.BuildEmptyIndexes(&elsewhere);
  EXPECT_FALSE(std::filesystem::exists(Path("copy.000")));
  ASSERT_TRUE(std::filesystem::exists(Path("copy.001")));
  ZdIndex empty('I', 4, 0);
  {
    ZdIO stream(Path("copy.001").c_str(), ZDIO_OPEN_READ);
    empty.Read(stream, false);
  }
  EXPECT_EQ(empty.GetNumKeys(), 0);
  const std::string bytes = ReadFile(Path("copy.001"));
  EXPECT_EQ(ZdLoadLE16(reinterpret_cast<const unsigned char*>(bytes.data()) + 4), 510);

  // A loaded index that did not change is not written again; a changed one is.
  file.GetIndex(1, false);
  const auto written = std::filesystem::last_write_time(Path("foods.001"));
  std::filesystem::last_write_time(Path("foods.001"), written - std::chrono::hours(1));
  file.ClearIndexes(false);
  EXPECT_EQ(std::filesystem::last_write_time(Path("foods.001")), written - std::chrono::hours(1));
  file.GetIndex(1, false)->InsertRecord(3, std::vector<int32_t>{2}.data());
  file.ClearIndexes(false);
  ZdIndex saved('I', 4, 3);
  ZdIO stream(Path("foods.001").c_str(), ZDIO_OPEN_READ);
  saved.Read(stream, false);
  EXPECT_EQ(Found(saved, 3, std::vector<int32_t>{2}.data(), nullptr), (Records{2, 3}));
}

// A transaction carries changes made through the storage slots to the indexes.
TEST_F(ZdIndexTest, TransactionActionsKeepTheIndexesInStep) {
  TestBinFile file;
  OpenCounts(file, {1, 2, 3});
  ZdTransaction* transaction = file.BeginTransaction(true);
  auto search = [&](int32_t count) { return SearchFile(file, 1, &count); };
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  record->PutAlpha(0, "new");
  record->PutLong(1, 2);
  const int32_t n = file.DataAppend(record.get());
  transaction->AddAction(file, 1, n, record.get(), false);  // not applied: nothing changes
  EXPECT_EQ(search(2), (Records{2}));
  transaction->AddAction(file, 1, n, record.get(), true);
  EXPECT_EQ(search(2), (Records{2, 4}));
  record->PutLong(1, 3);
  transaction->AddAction(file, 4, 1, record.get(), true);
  EXPECT_EQ(search(3), (Records{1, 3}));
  EXPECT_EQ(search(1), Records{});
  file.DataDelete(4, nullptr);
  transaction->AddAction(file, 2, 4, nullptr, true);
  EXPECT_EQ(search(2), (Records{2}));
  int16_t position = -1;
  EXPECT_EQ(transaction->GetNextIndex(file, position), file.GetIndex(1, true));
  EXPECT_EQ(position, 1);
  EXPECT_EQ(transaction->GetNextIndex(file, position), nullptr);
  EXPECT_EQ(position, 2);
  file.EndTransaction(transaction);
}

TEST_F(ZdIndexTest, RecordsRemovedByPrimaryKey) {
  TestBinFile file;
  OpenCounts(file, {10, 20, 30}, true);
  std::unique_ptr<ZdFileRecord> key(file.GetNewRecord());
  key->PutAlpha(0, "rec2");
  std::unique_ptr<ZdFileRecord> removed(file.GetNewRecord());
  EXPECT_EQ(file.DataRemove(key.get(), removed.get()), 2);
  EXPECT_EQ(file.GetNumRecords(), 2);
  file.GotoRecord(2, nullptr);
  EXPECT_EQ(file.GetCurrentRecord()->GetLong(1), 30);
}

}  // namespace
