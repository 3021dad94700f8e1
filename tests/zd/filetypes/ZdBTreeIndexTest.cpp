// The B+-tree primary index over the clustered leaf provider, on real files: the new files byte by byte,
// header checks, root split and shrink, page and leaf allocation, leaf splits and balancing, refused
// operations, the dump, read-only opens, the writer lock and damaged files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "../records/ZdFixedTestRecord.h"
#include "PADClusteredProvider.h"
#include "TestSupport.h"
#include "ZdBTreeIndex.h"
#include "ZdBlob.h"
#include "ZdClusteredChecker.h"
#include "ZdException.h"
#include "ZdIO.h"
#include "ZdString.h"
#include "ZdRaised.h"

namespace {

constexpr int32_t kCreate = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE;
constexpr int32_t kReadWrite = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE;

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

uint32_t U32(const std::string& bytes, size_t at) {
  return ZdLoadLE32(reinterpret_cast<const unsigned char*>(bytes.data() + at));
}
void Put64(std::string& bytes, size_t at, uint64_t value) {
  ZdStoreLE64(reinterpret_cast<unsigned char*>(bytes.data() + at), value);
}

void Put32(std::string& bytes, size_t at, uint32_t value) {
  ZdStoreLE32(reinterpret_cast<unsigned char*>(bytes.data() + at), value);
}

// A clustered pair of files whose records hold a text key of K bytes and a binary payload, R bytes in all.
class Clustered {
public:
  Clustered(int32_t keyLength, uint32_t recordLength, const std::string& folder)
      : keyLength_(keyLength),
        recordLength_(recordLength),
        fields_(MakeTestFields({{"KEY", 'A', keyLength},
                                {"DATA", 'Y', static_cast<int32_t>(recordLength) - keyLength - 2}})),
        record_(*fields_, nullptr),
        out_(*fields_, nullptr),
        data_(folder + "/test.zdf"),
        index_(folder + "/test.zdx") {
    keyFields_.push_back(0);
  }
  ~Clustered() { Drop(); }

  void Open(int32_t flags) {
    provider_ = std::make_unique<PADClusteredProvider>(data_.c_str(), flags, keyFields_, record_, 8192);
    try {
      tree_ = std::make_unique<ZdBTreeIndex>(provider_.get(), index_.c_str(), flags);
    } catch (...) {
      provider_.reset();
      throw;
    }
  }
  void Close() {
    tree_->Close();
    provider_->Close();
    Drop();
  }
  void Drop() {
    tree_.reset();
    provider_.reset();
  }

  ZdFixedTestRecord& Record(const std::string& text) {
    record_.Clear();
    record_.PutAlpha(0, text.c_str());
    std::string payload(static_cast<size_t>(TestField(*fields_, 1).GetLength()), static_cast<char>(text.empty() ? 0 : text[0]));
    record_.PutBinary(1, payload.data());
    return record_;
  }
  int32_t Insert(const std::string& text) { return tree_->Insert(Record(text)); }
  int32_t Delete(const std::string& text) { return tree_->Delete(Record(text), &out_); }
  int32_t Find(const std::string& text) { return tree_->GetRecord(Record(text), out_); }
  std::string KeyOfOut() const {
    char text[1100];
    out_.GetAlpha(0, text, sizeof text, true);
    return text;
  }

  ZdClusteredCheck Check() const {
    ZdClusteredChecker checker(
        [this](const unsigned char* image) {
          const auto* text = reinterpret_cast<const char*>(image);
          size_t used = strnlen(text, static_cast<size_t>(keyLength_));
          while (used > 0 && text[used - 1] == ' ') --used;
          std::string key(static_cast<size_t>(keyLength_), '\0');
          key.replace(0, used, text, used);
          return key;
        },
        recordLength_, keyLength_, {0});
    return checker.Check(index_, data_);
  }
  std::string IndexBytes() const { return testsupport::ReadFile(index_); }
  std::string DataBytes() const { return testsupport::ReadFile(data_); }
  // The node page p as the file holds it.
  std::string Page(int32_t p) const { return IndexBytes().substr((static_cast<size_t>(p) + 1) * 4096, 4096); }

  int32_t keyLength_;
  uint32_t recordLength_;
  std::unique_ptr<ZdPointerArray> fields_;
  ZdFixedTestRecord record_;
  ZdFixedTestRecord out_;
  ZdVector<uint16_t> keyFields_;
  std::string data_;
  std::string index_;
  std::unique_ptr<PADClusteredProvider> provider_;
  std::unique_ptr<ZdBTreeIndex> tree_;
};

std::string Numbered(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "k%07d", i);
  return text;
}

class ZdBTreeIndexTest : public ::testing::Test {
protected:
  testsupport::TempDir dir_;
};

TEST_F(ZdBTreeIndexTest, NewFilesHoldTheHeaderAnEmptyRootAndOneEmptyLeaf) {
  Clustered c(8, 100, dir_.path().string());
  c.Open(kCreate);
  std::string header(4096, '\0');
  header.replace(0, 8, "MiroTesk");
  header.replace(8, 24, std::string("B(+)-Tree Primary Index", 24));
  Put32(header, 32, 530);
  Put32(header, 36, 0);    // root
  Put32(header, 40, 0);    // height
  Put32(header, 44, 127);  // t
  Put32(header, 48, 0xFFFFFFFFu);
  header.replace(52, 28, std::string("PAD Clustered Leaf Provider", 28));
  Put32(header, 80, 530);
  Put32(header, 84, 40);  // d
  Put32(header, 88, 8);   // K
  Put32(header, 92, 8192);
  Put32(header, 96, 0xFFFFFFFFu);
  Put32(header, 100, 1);  // one key field, number 0 at 104
  // The check of the pages: "CRC " and the CRC-32 of the header before the changing mark and of the root.
  const std::string root(4096, '\0');
  uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(header.data()), 3840);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(root.data()), 4096);
  header.replace(3912, 4, "CRC ");
  Put32(header, 3916, static_cast<uint32_t>(crc));
  // The table's identity behind the count of changes: "TBID", a random number, the data file as it is
  // (device, inode, size, modification and change times in nanoseconds) and the CRC-32 of those bytes.
  auto identify = [&](std::string& bytes, const std::string& number) {
    struct stat info {};
    EXPECT_EQ(::stat(c.data_.c_str(), &info), 0);
    bytes.replace(3924, 4, "TBID");
    bytes.replace(3928, 8, number);
    Put64(bytes, 3936, info.st_dev);
    Put64(bytes, 3944, info.st_ino);
    Put64(bytes, 3952, static_cast<uint64_t>(info.st_size));
    Put64(bytes, 3960, static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(info.st_mtim.tv_nsec));
    Put64(bytes, 3968, static_cast<uint64_t>(info.st_ctim.tv_sec) * 1000000000u + static_cast<uint64_t>(info.st_ctim.tv_nsec));
    Put32(bytes, 3976, static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()) + 3924, 52)));
  };
  const std::string number = c.IndexBytes().substr(3928, 8);
  EXPECT_NE(number, std::string(8, '\0'));
  identify(header, number);
  EXPECT_EQ(c.IndexBytes(), header + root);
  EXPECT_EQ(c.DataBytes(), "LEAF" + std::string(8188, '\0'));
  EXPECT_EQ(c.tree_->CalculateNumberOfRecords(), 0u);
  EXPECT_EQ(c.tree_->GetMinimumDegree(), 127);
  EXPECT_EQ(c.provider_->GetLeafDegree(), 40u);
  c.Close();
  EXPECT_EQ(c.IndexBytes(), header + root);
  // Another new table has a number of its own.
  std::filesystem::remove(c.data_);
  c.Open(kCreate);
  EXPECT_NE(c.IndexBytes().substr(3928, 8), number);
  c.Close();
}

TEST_F(ZdBTreeIndexTest, AKeyOfSeveralFieldsIsStoredAsItsFieldNumbers) {
  auto fields = MakeTestFields({{"NAME", 'A', 6}, {"ID", 'I', 4}, {"REST", 'Y', 10}});
  ZdFixedTestRecord record(*fields, nullptr);
  ZdVector<uint16_t> keyFields;
  keyFields.push_back(1);
  keyFields.push_back(0);
  const std::string data = dir_.file("two.zdf");
  const std::string index = dir_.file("two.zdx");
  {
    PADClusteredProvider provider(data.c_str(), kCreate, keyFields, record, 8192);
    ZdBTreeIndex tree(&provider, index.c_str(), kCreate);
    EXPECT_EQ(tree.GetKeyLength(), 10);
  }
  const std::string bytes = testsupport::ReadFile(index);
  EXPECT_EQ(U32(bytes, 88), 10u);
  EXPECT_EQ(U32(bytes, 100), 2u);
  EXPECT_EQ(ZdLoadLE16(reinterpret_cast<const unsigned char*>(bytes.data()) + 104), 1);
  EXPECT_EQ(ZdLoadLE16(reinterpret_cast<const unsigned char*>(bytes.data()) + 106), 0);
  PADClusteredProvider provider(data.c_str(), kReadWrite, keyFields, record, 8192);
  ZdBTreeIndex tree(&provider, index.c_str(), kReadWrite);
  record.PutAlpha(0, "bob");
  record.PutLong(1, 7);
  EXPECT_EQ(tree.Insert(record), 1);
}

TEST_F(ZdBTreeIndexTest, TextKeysAnywhereInTheRecordOrderTheRecords) {
  // A number, then the text fields of the key behind it: one field, and two fields taken together.
  auto fields = MakeTestFields({{"N", 'I', 4}, {"LAST", 'A', 6}, {"PAD", 'Y', 30}, {"FIRST", 'A', 5}});
  ZdFixedTestRecord record(*fields, nullptr), out(*fields, nullptr);
  struct Case {
    std::vector<uint16_t> keyFields;
    std::vector<std::string> order;  // "last first" of the records in key order
  };
  const std::vector<std::pair<std::string, std::string>> people = {
      {"smith", "bob"}, {"adams", "zoe"}, {"smith", "al"}, {"jones", "ann"}, {"adams", "amy"}};
  const Case cases[] = {
      {{1}, {}},  // LAST alone: a key per last name, so only one of each is kept
      {{1, 3}, {"adams amy", "adams zoe", "jones ann", "smith al", "smith bob"}},
  };
  for (const Case& c : cases) {
    ZdVector<uint16_t> keyFields;
    for (uint16_t f : c.keyFields) keyFields.push_back(f);
    const std::string data = dir_.file("text" + std::to_string(c.keyFields.size()) + ".zdf");
    const std::string index = data.substr(0, data.size() - 1) + "x";
    PADClusteredProvider provider(data.c_str(), kCreate, keyFields, record, 8192);
    ZdBTreeIndex tree(&provider, index.c_str(), kCreate);
    int32_t n = 0;
    std::vector<std::string> kept;
    for (const auto& [last, first] : people) {
      record.Clear();
      record.PutLong(0, ++n);
      record.PutAlpha(1, last.c_str());
      record.PutAlpha(3, first.c_str());
      if (c.keyFields.size() == 1 && std::find(kept.begin(), kept.end(), last) != kept.end()) {
        EXPECT_EQ(ErrorOf([&] { tree.Insert(record); }), "Key \"A:" + last + "\" already exists in file");
        continue;
      }
      kept.push_back(last);
      tree.Insert(record);
    }
    std::vector<std::string> expected = c.order;
    if (expected.empty()) expected = {"adams zoe", "jones ann", "smith bob"};
    ASSERT_EQ(tree.CalculateNumberOfRecords(), expected.size());
    for (size_t s = 1; s <= expected.size(); ++s) {
      tree.GetRecord(static_cast<int32_t>(s), out);
      char last[16], first[16];
      out.GetAlpha(1, last, sizeof last, true);
      out.GetAlpha(3, first, sizeof first, true);
      EXPECT_EQ(std::string(last) + " " + first, expected[s - 1]) << s;
      EXPECT_EQ(tree.GetRecord(out, record), static_cast<int32_t>(s)) << s;
    }
    record.Clear();
    record.PutAlpha(1, "jones");
    record.PutAlpha(3, "zed");
    EXPECT_EQ(tree.GetRecord(record, out), c.keyFields.size() == 1 ? 2 : 0);
  }
}

TEST_F(ZdBTreeIndexTest, AFullRootOf253KeysSplitsIntoARootOfOneKeyOverTwoHalves) {
  Clustered c(8, 100, dir_.path().string());
  c.Open(kCreate);
  int i = 0;
  int32_t rootKeys = 0;
  while (c.tree_->GetHeight() == 0) {
    rootKeys = static_cast<int32_t>(U32(c.Page(c.tree_->GetRoot()), 0));
    ASSERT_EQ(c.Insert(Numbered(i)), i + 1);
    ++i;
  }
  EXPECT_EQ(rootKeys, 253);
  const int32_t root = c.tree_->GetRoot();
  const std::string page = c.Page(root);
  EXPECT_EQ(U32(page, 0), 1u);
  for (size_t pair : {8u, 16u + 8u}) {
    const auto half = static_cast<int32_t>(U32(page, pair + 4));
    EXPECT_EQ(U32(c.Page(half), 0), 126u) << half;
  }
  // The header already names the new root and height, without a commit or a close.
  const std::string header = c.IndexBytes();
  EXPECT_EQ(U32(header, 36), static_cast<uint32_t>(root));
  EXPECT_EQ(U32(header, 40), 1u);
  EXPECT_EQ(c.Check().error, "");
  for (int s : {1, 127 * 40, i}) {
    c.tree_->GetRecord(s, c.out_);
    EXPECT_EQ(c.KeyOfOut(), Numbered(s - 1));
  }
}

TEST_F(ZdBTreeIndexTest, LeavesOfHundredByteRecordsSplitAt80AndAreToppedUpOrMergedAt40) {
  Clustered c(8, 100, dir_.path().string());
  c.Open(kCreate);
  // 80 records, then one that lands inside the full leaf (one past its end would start a new leaf).
  for (int i = 0; i <= 80; ++i)
    if (i != 79) c.Insert(Numbered(i));
  EXPECT_EQ(c.Check().leaves, 1);
  EXPECT_EQ(c.Insert(Numbered(79)), 80);
  std::string data = c.DataBytes();
  ASSERT_EQ(data.size(), 2u * 8192);
  EXPECT_EQ(U32(data, 4), 40u);
  EXPECT_EQ(U32(data, 8192 + 4), 41u);
  EXPECT_EQ(c.Page(0).substr(16, 8), Numbered(40));

  // Leaf 0 holds 40: it borrows the first record of its sibling (41) before the deletion.
  EXPECT_EQ(c.Delete(Numbered(0)), 1);
  data = c.DataBytes();
  EXPECT_EQ(U32(data, 4), 40u);
  EXPECT_EQ(U32(data, 8192 + 4), 40u);
  EXPECT_EQ(c.Page(0).substr(16, 8), Numbered(41));
  // Now the sibling holds 40 too: the two merge, and the last leaf leaves the file at once.
  EXPECT_EQ(c.Delete(Numbered(1)), 1);
  data = c.DataBytes();
  ASSERT_EQ(data.size(), 8192u);
  EXPECT_EQ(U32(data, 4), 79u);
  EXPECT_EQ(U32(c.Page(0), 0), 0u);
  EXPECT_EQ(c.Check().error, "");
  EXPECT_EQ(c.tree_->CalculateNumberOfRecords(), 79u);
}

TEST_F(ZdBTreeIndexTest, KeysPastTheLastLeafFillItAndStartANewOneWhileOtherFullLeavesSplitInHalf) {
  Clustered c(8, 100, dir_.path().string());
  c.Open(kCreate);
  auto counts = [&] {
    const std::string data = c.DataBytes();
    std::vector<uint32_t> list;
    for (size_t at = 0; at < data.size(); at += 8192) list.push_back(U32(data, at + 4));
    return list;
  };
  // Even numbers in ascending order: the full last leaf stays full, the next key starts a new leaf
  // and becomes the separator.
  for (int i = 0; i < 80; ++i) c.Insert(Numbered(2 * i));
  EXPECT_EQ(c.Insert(Numbered(160)), 81);
  EXPECT_EQ(counts(), (std::vector<uint32_t>{80, 1}));
  EXPECT_EQ(c.Page(0).substr(16, 8), Numbered(160));
  EXPECT_EQ(c.Check().error, "");

  // A key past the last key of a full leaf that is not the last leaf: the leaf splits in half.
  EXPECT_EQ(c.Insert(Numbered(159)), 81);
  EXPECT_EQ(counts(), (std::vector<uint32_t>{40, 1, 41}));
  EXPECT_EQ(c.Page(0).substr(16, 8), Numbered(80));
  EXPECT_EQ(c.Check().error, "");

  // Deleting from a short last leaf borrows from its left sibling as before.
  EXPECT_EQ(c.Delete(Numbered(160)), 82);
  EXPECT_EQ(counts(), (std::vector<uint32_t>{40, 1, 40}));
  EXPECT_EQ(c.Check().error, "");
  EXPECT_EQ(c.tree_->CalculateNumberOfRecords(), 81u);

  // Ascending keys on, through a split of the root and then of the root's rightmost child: every leaf
  // they reach is filled, and reads by key and by sequence number agree.
  for (int i = 161; i < 161 + 80 * 450; ++i) c.Insert(Numbered(i));
  const ZdClusteredCheck check = c.Check();
  EXPECT_EQ(check.error, "");
  EXPECT_EQ(check.height, 1);
  EXPECT_EQ(U32(c.Page(check.root), 0), 2u);  // the root's children: two halves and the split-off right
  const std::vector<uint32_t> after = counts();
  EXPECT_EQ(after.size(), 3u + 450u);
  EXPECT_EQ(std::count(after.begin() + 3, after.end(), 80u), 449) << "new leaves left short";
  for (int i : {161, 161 + 80 * 300, 161 + 80 * 450 - 1}) {
    const int32_t s = c.Find(Numbered(i));
    EXPECT_EQ(s, i - 79) << i;
    c.tree_->GetRecord(s, c.out_);
    EXPECT_EQ(c.KeyOfOut(), Numbered(i));
  }
}

TEST_F(ZdBTreeIndexTest, RefusedOperationsNameTheKeyAndLeaveEveryOffsetAsItWas) {
  Clustered c(8, 100, dir_.path().string());
  c.Open(kCreate);
  // Two leaves of more than d records each: no refused operation below needs to balance a leaf. (The
  // 81st key arrives inside the full leaf, which splits in half.)
  for (int i = 2; i <= 160; i += 2) c.Insert(Numbered(i));
  c.Insert(Numbered(0));
  for (int i = 162; i < 200; i += 2) c.Insert(Numbered(i));
  c.Insert("abcdefgh");
  const std::string index = c.IndexBytes();
  const std::string data = c.DataBytes();

  EXPECT_EQ(ErrorOf([&] { c.Insert("abcdefgh"); }), "Key \"A:abcdefgh\" already exists in file");
  EXPECT_EQ(ErrorOf([&] { c.Insert(Numbered(150)); }), "Key \"A:k0000150\" already exists in file");
  // The missing key is named, not its neighbour k0000150.
  EXPECT_EQ(ErrorOf([&] { c.Delete(Numbered(151)); }), "Key \"A:k0000151\" does not exist in file; cannot be deleted");
  EXPECT_TRUE(StartsWith(ErrorOf([&] { c.tree_->Delete(500, &c.out_); }), "Could not delete record at offset"));
  EXPECT_EQ(c.IndexBytes(), index);
  EXPECT_EQ(c.DataBytes(), data);
  EXPECT_EQ(c.Check().error, "");

  // A refused insertion carries the label of the index.
  try {
    c.Insert("abcdefgh");
    FAIL() << "no exception";
  } catch (const ZdException& e) {
    EXPECT_NE(std::string(e.GetCallpath()).find("Insert() of ZdBTreeIndex"), std::string::npos) << e.GetCallpath();
  }
}

TEST_F(ZdBTreeIndexTest, AnEmptyFileNeverReportsADuplicateWhateverTheScratchRecordHeld) {
  Clustered c(8, 100, dir_.path().string());
  c.Open(kCreate);
  EXPECT_EQ(c.Insert("same"), 1);
  EXPECT_EQ(c.Find("same"), 1);  // the scratch record now holds "same"
  EXPECT_EQ(c.Delete("same"), 1);
  EXPECT_EQ(c.Find("same"), 0);
  EXPECT_EQ(c.Insert("same"), 1);
  EXPECT_EQ(c.tree_->CalculateNumberOfRecords(), 1u);
}

TEST_F(ZdBTreeIndexTest, PositionsOutsideTheFileAreRefusedWithTheFileAndItsCount) {
  Clustered c(8, 100, dir_.path().string());
  c.Open(kCreate);
  EXPECT_EQ(c.tree_->CalculateNumberOfRecords(), 0u);
  const std::string data = "\"" + dir_.file("test.zdf") + "\"";
  EXPECT_EQ(ErrorOf([&] { c.tree_->GetRecord(1, c.out_); }), "Record 1 is outside 1 to 0 of " + data);
  for (const char* key : {"a", "b", "c"}) c.Insert(key);
  EXPECT_EQ(ErrorOf([&] { c.tree_->GetRecord(4, c.out_); }), "Record 4 is outside 1 to 3 of " + data);
  EXPECT_EQ(ErrorOf([&] { c.tree_->Delete(4, &c.out_); }),
            "Could not delete record at offset 3 of leaf 0; only 3 records in leaf");
  c.tree_->Delete(2, &c.out_);
  EXPECT_EQ(c.KeyOfOut(), "b");
  c.tree_->GetRecord(2, c.out_);
  EXPECT_EQ(c.KeyOfOut(), "c");
}

TEST_F(ZdBTreeIndexTest, TheRootShrinksWhenItsLastTwoChildrenMergeAndFreedPagesAreReusedLastFirst) {
  Clustered c(1012, 2000, dir_.path().string());  // t = 2, d = 2
  c.Open(kCreate);
  for (int i = 0; i < 60; ++i) c.Insert(Numbered(i));
  ASSERT_GE(c.tree_->GetHeight(), 2);
  const size_t length = c.IndexBytes().size();

  int shrinks = 0;
  for (int i = 0; i < 60; ++i) {
    const int32_t height = c.tree_->GetHeight();
    const int32_t root = c.tree_->GetRoot();
    const int32_t freeHead = c.tree_->GetFreePageHead();
    ASSERT_EQ(c.Delete(Numbered(i)), 1);
    if (c.tree_->GetHeight() < height) {
      ++shrinks;
      EXPECT_EQ(c.tree_->GetHeight(), height - 1);
      EXPECT_EQ(c.tree_->GetFreePageHead(), root);
      // The old root reads DE AD BE EF but for the link to the page freed before it (the merged sibling,
      // freed on the way down), and the pages freed in this deletion lead to the earlier list.
      std::string pattern;
      while (pattern.size() < 4096) pattern += "\xDE\xAD\xBE\xEF";
      int32_t p = root;
      for (int steps = 0; p != freeHead && steps <= height + 1; ++steps) {
        std::string page = c.Page(p);
        Put32(page, 8, 0xEFBEADDEu);
        EXPECT_TRUE(page == pattern) << p;
        p = static_cast<int32_t>(U32(c.Page(p), 8));
      }
      EXPECT_EQ(p, freeHead);
    }
    ASSERT_EQ(c.Check().error, "") << "after deleting " << i;
  }
  EXPECT_GE(shrinks, 2);
  EXPECT_EQ(c.tree_->GetHeight(), 0);
  EXPECT_EQ(c.IndexBytes().size(), length);  // the index file never shrinks

  // Growing again takes the free pages from the head of the list: the last freed first.
  std::vector<int32_t> list;
  for (int32_t p = c.tree_->GetFreePageHead(); p != -1; p = static_cast<int32_t>(U32(c.Page(p), 8))) list.push_back(p);
  ASSERT_FALSE(list.empty());
  size_t used = 0;
  int i = 0;
  while (used < list.size()) {
    c.Insert(Numbered(i++));
    const int32_t head = c.tree_->GetFreePageHead();
    const size_t at = head == -1 ? list.size() : static_cast<size_t>(std::find(list.begin(), list.end(), head) - list.begin());
    ASSERT_TRUE(at >= used && (head == -1 || at < list.size())) << head;
    for (size_t k = used; k < at; ++k) EXPECT_LT(U32(c.Page(list[k]), 0), 4u) << list[k];  // a node again
    used = at;
  }
  EXPECT_EQ(c.IndexBytes().size(), length);
  EXPECT_EQ(c.Check().error, "");
}

TEST_F(ZdBTreeIndexTest, FreedLeavesJoinAnAscendingListAndTheLastLeavesLeaveTheFile) {
  Clustered c(8, 100, dir_.path().string());
  c.Open(kCreate);
  PADClusteredProvider& p = *c.provider_;
  auto allocate = [&] {
    PADLeaf leaf(p, false);
    const int32_t n = p.AllocateLeaf(leaf);
    leaf.SetTag("LEAF");
    return n;
  };
  auto freeList = [&] {
    std::vector<int32_t> list;
    const std::string data = c.DataBytes();
    for (int32_t n = p.GetFreeLeafHead(); n != -1; n = static_cast<int32_t>(U32(data, static_cast<size_t>(n) * 8192 + 4)))
      list.push_back(n);
    return list;
  };
  for (int32_t expected = 1; expected <= 5; ++expected) EXPECT_EQ(allocate(), expected);
  p.FreeLeaf(3);
  p.FreeLeaf(1);
  p.FreeLeaf(2);
  EXPECT_EQ(freeList(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(c.DataBytes().substr(2 * 8192, 4), "FREE");
  EXPECT_EQ(p.GetLeafCount(), 6);

  // The lowest free leaf goes first; a freed middle leaf finds its place in the order.
  EXPECT_EQ(allocate(), 1);
  EXPECT_EQ(freeList(), (std::vector<int32_t>{2, 3}));
  p.FreeLeaf(4);
  EXPECT_EQ(freeList(), (std::vector<int32_t>{2, 3, 4}));
  p.FreeLeaf(1);
  EXPECT_EQ(freeList(), (std::vector<int32_t>{1, 2, 3, 4}));

  // Freeing the last leaf cuts it off with every free leaf below it.
  p.FreeLeaf(5);
  EXPECT_EQ(p.GetLeafCount(), 1);
  EXPECT_EQ(c.DataBytes().size(), 8192u);
  EXPECT_EQ(p.GetFreeLeafHead(), -1);
  EXPECT_EQ(allocate(), 1);
  EXPECT_EQ(c.DataBytes().size(), 2u * 8192);
}

TEST_F(ZdBTreeIndexTest, OpeningChecksTheHeaderAgainstTheFileAndTheRecords) {
  Clustered c(8, 100, dir_.path().string());
  c.Open(kCreate);
  c.Insert("a");
  c.Close();
  const std::string good = c.IndexBytes();
  const std::string data = c.DataBytes();

  struct Case {
    const char* name;
    size_t at;
    std::string bytes;
    std::string message;
  };
  auto le = [](uint32_t v) {
    std::string s(4, '\0');
    ZdStoreLE32(reinterpret_cast<unsigned char*>(s.data()), v);
    return s;
  };
  const Case cases[] = {
      {"magic", 0, "XiroTesk", "Header not found; this is not a primary index"},
      {"index type", 8, "C", "Header is for a \"C(+)-Tree Primary Index\" index, but we are loading a \"B(+)-Tree Primary Index\" index"},
      {"version 531", 32, le(531), "Header is for a version 531 index, but we need a version 530 index"},
      {"provider type", 52, "Q",
       "Header is for a \"QAD Clustered Leaf Provider\" leaf provider, but we are loading a \"PAD Clustered Leaf Provider\" leaf provider"},
      {"provider version", 80, le(600),
       "Header is for a version 600 \"PAD Clustered Leaf Provider\" leaf provider, but we need a version 530 \"PAD Clustered Leaf Provider\" leaf provider"},
      {"degree", 84, le(39), "Calculated leaf degree is 40, but header indicates a degree of 39"},
      {"key length", 88, le(9), "Key has length 8, but index on disk thinks the key has length 9"},
  };
  for (const Case& k : cases) {
    std::string bad = good;
    bad.replace(k.at, k.bytes.size(), k.bytes);
    testsupport::WriteFile(c.index_, bad);
    EXPECT_EQ(ErrorOf([&] { c.Open(kReadWrite); }), k.message) << k.name;
    c.Drop();
    EXPECT_TRUE(c.IndexBytes() == bad) << k.name;
    EXPECT_TRUE(c.DataBytes() == data) << k.name;
  }

  std::string older = good;
  Put32(older, 32, 529);
  testsupport::WriteFile(c.index_, older);
  ASSERT_EQ(ErrorOf([&] { c.Open(kReadWrite); }), "<no exception>");
  EXPECT_EQ(c.Find("a"), 1);
  c.Close();

  // The same files opened with another record layout or another key.
  testsupport::WriteFile(c.index_, good);
  Clustered wider(8, 200, dir_.path().string());
  EXPECT_EQ(ErrorOf([&] { wider.Open(kReadWrite); }), "Calculated leaf degree is 20, but header indicates a degree of 40");
  Clustered longerKey(12, 100, dir_.path().string());
  EXPECT_EQ(ErrorOf([&] { longerKey.Open(kReadWrite); }), "Key has length 12, but index on disk thinks the key has length 8");
}

TEST_F(ZdBTreeIndexTest, DamagedFilesAreRefusedWithoutBeingFollowed) {
  Clustered c(8, 100, dir_.path().string());
  c.Open(kCreate);
  for (int i = 0; i < 200; ++i) c.Insert(Numbered(i));  // three leaves
  c.Close();
  const std::string index = c.IndexBytes();
  const std::string data = c.DataBytes();
  const std::string path = c.index_;
  ASSERT_EQ(data.size(), 3u * 8192);

  struct Case {
    const char* name;
    bool indexFile;
    size_t at;
    uint32_t value;
    std::string message;
  };
  const Case cases[] = {
      {"root past the end", true, 36, 99, "Index file \"" + path + "\" is damaged: it refers to node page 99, but holds 1 pages"},
      {"height", true, 40, 7, "Index file \"" + path + "\" is damaged: its header gives a height of 7"},
      {"t", true, 44, 100, "Index file \"" + path + "\" is damaged: its header gives a minimum degree of 100, but keys of 8 bytes give 127"},
      {"free page head", true, 48, 0, "Index file \"" + path + "\" is damaged: its free-page list runs into a loop or a page in use at 0"},
      {"key count", true, 4096, 5000, "Index file \"" + path + "\" is damaged: node page 0 holds 5000 keys, more than a node can"},
      {"free leaf in use", true, 96, 1, "Data file \"" + c.data_ + "\" is damaged: leaf 1 is on the free-leaf list but not free"},
      {"last leaf free", true, 96, 2, "Data file \"" + c.data_ + "\" is damaged: its free-leaf list holds leaf 2 out of order"},
      {"key fields", true, 100, 3000, "Header indicates 3000 key fields, which do not fit the header page"},
  };
  for (const Case& k : cases) {
    std::string bad = index;
    Put32(bad, k.at, k.value);
    testsupport::WriteFile(c.index_, bad);
    EXPECT_EQ(ErrorOf([&] { c.Open(kReadWrite); }), k.message) << k.name;
    c.Drop();
  }

  // Numbers that only a descent meets: a leaf past the end of the data file, a leaf not in use. An open
  // for writing checks the leaves against the pages of an index that carries no check (written as before
  // checks) and rebuilds them: these are opened for reading, whose descents refuse them.
  testsupport::WriteFile(c.index_, index);
  for (const auto& [child, message] :
       {std::pair<uint32_t, std::string>{9, "the index refers to leaf 9, which lies past its end"},
        std::pair<uint32_t, std::string>{1, "the index leads to leaf 1, which is not in use"}}) {
    std::string bad = index;
    bad.replace(ZdBTreeIndex::kCheckOffset, 8, std::string(8, '\0'));
    Put32(bad, 4096 + 12, child);  // the root's first child
    testsupport::WriteFile(c.index_, bad);
    testsupport::WriteFile(c.data_, child == 1 ? data.substr(0, 8192) + "FREE" + data.substr(8196) : data);
    c.Open(ZDIO_OPEN_READ);
    EXPECT_EQ(ErrorOf([&] { c.Find(Numbered(0)); }), "Data file \"" + c.data_ + "\" is damaged: " + message);
    EXPECT_EQ(ErrorOf([&] { c.tree_->GetRecord(1, c.out_); }), "Data file \"" + c.data_ + "\" is damaged: " + message);
    c.Drop();
  }
  // The open for writing of the first rebuilds the pages from the leaves: every record is there again.
  {
    std::string bad = index;
    bad.replace(ZdBTreeIndex::kCheckOffset, 8, std::string(8, '\0'));
    Put32(bad, 4096 + 12, 9);
    testsupport::WriteFile(c.index_, bad);
    testsupport::WriteFile(c.data_, data);
    c.Open(kReadWrite);
    EXPECT_TRUE(c.tree_->GetWasRepaired());
    for (int i = 0; i < 200; ++i) EXPECT_EQ(c.Find(Numbered(i)), i + 1);
    c.Close();
    EXPECT_EQ(c.Check().error, "");
  }

  // A data file that is not a whole number of leaves.
  testsupport::WriteFile(c.index_, index);
  testsupport::WriteFile(c.data_, data + "x");
  EXPECT_EQ(ErrorOf([&] { c.Open(kReadWrite); }),
            "Data file \"" + c.data_ + "\" is " + std::to_string(data.size() + 1) +
                " bytes long, not a whole number of 8192-byte leaves");
}

TEST_F(ZdBTreeIndexTest, KeysAndRecordsThatDoNotFitAreRefusedAtCreation) {
  {
    Clustered c(1013, 2000, dir_.path().string());
    EXPECT_EQ(ErrorOf([&] { c.Open(kCreate); }),
              "Keys of 1013 bytes do not fit an index page; a key may be 1 to 1012 bytes long");
  }
  {
    Clustered c(8, 4093, dir_.path().string());
    EXPECT_EQ(ErrorOf([&] { c.Open(kCreate); }),
              "Records of 4093 bytes do not fit a leaf of 8192 bytes twice; records may be 1 to 4092 bytes long");
  }
  // The largest key and the largest record still make a working tree.
  Clustered c(1012, 4092, dir_.path().string());
  ASSERT_EQ(ErrorOf([&] { c.Open(kCreate); }), "<no exception>");
  EXPECT_EQ(c.tree_->GetMinimumDegree(), 2);
  EXPECT_EQ(c.provider_->GetLeafDegree(), 1u);
  for (int i = 0; i < 40; ++i) c.Insert(Numbered((i * 17) % 40));
  for (int i = 0; i < 40; i += 3) c.Delete(Numbered(i));
  EXPECT_EQ(c.Check().error, "");
  EXPECT_EQ(c.tree_->CalculateNumberOfRecords(), 26u);
}

TEST_F(ZdBTreeIndexTest, DumpShowsTheTreeLevelByLevel) {
  Clustered c(1012, 2000, dir_.path().string());  // t = 2, d = 2
  c.Open(kCreate);
  // Each split below meets a key inside the full leaf, so that leaves split in half.
  for (const char* key : {"a", "b", "c", "e", "d"}) c.Insert(key);
  ZdString text;
  c.tree_->Dump(text);
  EXPECT_EQ(std::string(text.GetCString()),
            "Index is a B(+)-Tree of height 0 with root of 0\r\n"
            "Keys have a length of 1012\r\n"
            "Internal minimum degree is 2 and leaf minimum degreee is 2\r\n"
            "There are 5 records in the data file\r\n"
            "|\r\n"
            "|- Leaf at child pointer      0 with local sequence number      0, initial key unknown\r\n"
            "|- Leaf at child pointer      1 with local sequence number      2, initial key is A:c\r\n"
            "|\r\n");
  for (const char* key : {"g", "f", "i", "h", "j"}) c.Insert(key);
  ZdString tall;
  c.tree_->Dump(tall);
  EXPECT_EQ(std::string(tall.GetCString()),
            "Index is a B(+)-Tree of height 1 with root of 1\r\n"
            "Keys have a length of 1012\r\n"
            "Internal minimum degree is 2 and leaf minimum degreee is 2\r\n"
            "There are 10 records in the data file\r\n"
            "|\r\n"
            "+-+ Branch to node 0 with a local offset of 0 and a global offset of 0\r\n"
            "  |\r\n"
            "  |- Leaf at child pointer      0 with local sequence number      0, initial key unknown\r\n"
            "  |- Leaf at child pointer      1 with local sequence number      2, initial key is A:c\r\n"
            "  |\r\n"
            "+-+\r\n"
            "|\r\n"
            "|- Initial key in next branch is A:e\r\n"
            "|\r\n"
            "+-+ Branch to node 2 with a local offset of 4 and a global offset of 4\r\n"
            "  |\r\n"
            "  |- Leaf at child pointer      2 with local sequence number      0, initial key unknown\r\n"
            "  |- Leaf at child pointer      3 with local sequence number      2, initial key is A:g\r\n"
            "  |\r\n"
            "+-+\r\n"
            "|\r\n");
  // To a stream: the same text as one line.
  ZdBlob stream;
  c.tree_->Dump(stream);
  EXPECT_EQ(std::string(stream.GetBuffer(), stream.GetBufferSize()), std::string(tall.GetCString()) + "\r\n");
}

TEST_F(ZdBTreeIndexTest, AReadOnlyOpenReadsAndRefusesChangesWithoutTouchingTheFiles) {
  Clustered c(8, 100, dir_.path().string());
  c.Open(kCreate);
  for (int i = 0; i < 100; ++i) c.Insert(Numbered(i));
  c.Close();
  const std::string index = c.IndexBytes();
  const std::string data = c.DataBytes();
  c.Open(ZDIO_OPEN_READ);
  EXPECT_TRUE(c.tree_->GetIsReadOnly());
  EXPECT_EQ(c.Find(Numbered(42)), 43);
  EXPECT_EQ(c.tree_->CalculateNumberOfRecords(), 100u);
  EXPECT_EQ(ErrorOf([&] { c.Insert("new"); }),
            "Cannot insert records of clustered file \"" + c.data_ + "\"; it is open for reading only");
  EXPECT_EQ(ErrorOf([&] { c.Delete(Numbered(1)); }),
            "Cannot delete records of clustered file \"" + c.data_ + "\"; it is open for reading only");
  EXPECT_EQ(ErrorOf([&] { c.tree_->Delete(1, nullptr); }),
            "Cannot delete records of clustered file \"" + c.data_ + "\"; it is open for reading only");
  c.tree_->CommitUpdates();
  c.Close();
  EXPECT_TRUE(c.IndexBytes() == index);
  EXPECT_TRUE(c.DataBytes() == data);
}

TEST_F(ZdBTreeIndexTest, ASecondWriterIsRefusedWhileReadersComeAndGo) {
  Clustered writer(8, 100, dir_.path().string());
  writer.Open(kCreate);
  writer.Insert("a");
  writer.tree_->CommitUpdates();
  Clustered second(8, 100, dir_.path().string());
  EXPECT_EQ(ErrorOf([&] { second.Open(kReadWrite); }),
            "Clustered file \"" + second.data_ + "\" is already open for writing; it takes one writer at a time");
  Clustered reader(8, 100, dir_.path().string());
  reader.Open(ZDIO_OPEN_READ);
  EXPECT_EQ(reader.Find("a"), 1);
  reader.Close();
  writer.Close();
  ASSERT_EQ(ErrorOf([&] { second.Open(kReadWrite); }), "<no exception>");
  EXPECT_EQ(second.Insert("b"), 2);
}

TEST_F(ZdBTreeIndexTest, ACommitKeepsEverythingAndAReopenFindsIt) {
  Clustered c(8, 100, dir_.path().string());
  c.Open(kCreate);
  c.tree_->BeginUpdates();
  for (int i = 999; i >= 0; --i) c.Insert(Numbered(i * 7 % 1000));
  c.tree_->CommitUpdates();
  c.Drop();  // no Close: the files are whole after the commit
  c.Open(kReadWrite);
  EXPECT_EQ(c.tree_->CalculateNumberOfRecords(), 1000u);
  EXPECT_EQ(c.Find(Numbered(500)), 501);
  EXPECT_EQ(c.Check().error, "");
}

}  // namespace
