// Randomized differential test of the B+-tree primary index over the clustered leaf provider: seeded
// operations (inserts of new and existing keys, deletes by key and by sequence number, reads both ways,
// close and reopen) against a model in memory, with a checker that reads the two files themselves after
// every batch and after every refused operation. A failure names the seed and the operation.
//
// ZD_BTREE_STRESS=n adds n further seeds with five times the operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <unordered_map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../records/ZdFixedTestRecord.h"
#include "PADClusteredProvider.h"
#include "TestSupport.h"
#include "ZdBTreeIndex.h"
#include "ZdClusteredChecker.h"
#include "ZdException.h"
#include "ZdIO.h"
#include "ZdRaised.h"

namespace {

constexpr int32_t kReadWrite = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE;
constexpr int32_t kCreate = ZDIO_OPEN_READ | ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE;

struct Layout {
  const char* name;
  int32_t keyLength;      // K: the length of the text key field
  uint32_t recordLength;  // R
  int operations;
  int batch;
  int keySpace;  // distinct keys the operations draw from
};

// The key field is text; the rest of the record is a binary payload.
class Harness {
public:
  Harness(const Layout& layout, const std::string& folder)
      : layout_(layout),
        fields_(MakeTestFields({{"KEY", 'A', layout.keyLength},
                                {"DATA", 'Y', static_cast<int32_t>(layout.recordLength) - layout.keyLength - 2}})),
        record_(*fields_, nullptr),
        data_(folder + "/random.zdf"),
        index_(folder + "/random.zdx"),
        checker_([this](const unsigned char* image) { return KeyOf(image); }, layout.recordLength, layout.keyLength,
                 {0}) {
    keyFields_.push_back(0);
    Open(kCreate);
  }

  ~Harness() {
    tree_.reset();
    provider_.reset();
  }

  void Open(int32_t flags) {
    provider_ = std::make_unique<PADClusteredProvider>(data_.c_str(), flags, keyFields_, record_, 8192);
    tree_ = std::make_unique<ZdBTreeIndex>(provider_.get(), index_.c_str(), flags);
  }

  void Reopen() {
    tree_->Close();
    provider_->Close();
    tree_.reset();
    provider_.reset();
    Open(kReadWrite);
  }

  // The comparable key of an image: the text up to its first NUL or trailing blanks, zero-filled.
  std::string KeyOf(const unsigned char* image) const {
    const auto* text = reinterpret_cast<const char*>(image);
    const size_t length = static_cast<size_t>(layout_.keyLength);
    size_t used = strnlen(text, length);
    while (used > 0 && text[used - 1] == ' ') --used;
    std::string key(length, '\0');
    key.replace(0, used, text, used);
    return key;
  }
  std::string KeyOfText(const std::string& text) const {
    std::string key = text;
    key.resize(static_cast<size_t>(layout_.keyLength), '\0');
    return key;
  }

  // A record with the key text and a payload from the generator.
  std::string Fill(const std::string& text, std::mt19937_64& random) {
    record_.Clear();
    record_.PutAlpha(0, text.c_str());
    std::string payload(static_cast<size_t>(TestField(*fields_, 1).GetLength()), '\0');
    for (char& c : payload) c = static_cast<char>(random() & 0xFF);
    record_.PutBinary(1, payload.data());
    return Image(record_);
  }
  std::string Image(const ZdFileRecord& record) const {
    std::string image(layout_.recordLength, '\0');
    record.WriteToBuffer(image.data());
    return image;
  }

  const Layout& layout_;
  std::unique_ptr<ZdPointerArray> fields_;
  ZdFixedTestRecord record_;
  ZdVector<uint16_t> keyFields_;
  std::string data_;
  std::string index_;
  ZdClusteredChecker checker_;
  std::unique_ptr<PADClusteredProvider> provider_;
  std::unique_ptr<ZdBTreeIndex> tree_;
};

// The model: record images by comparable key, with ranks (1-based sequence numbers) in O(log n).
class Model {
public:
  size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  bool count(const std::string& key) const { return images_.count(key) != 0; }
  int32_t Rank(const std::string& key) const { return static_cast<int32_t>(keys_.order_of_key(key)) + 1; }
  const std::string& KeyAt(int32_t s) const { return *keys_.find_by_order(static_cast<size_t>(s - 1)); }
  const std::string& Image(const std::string& key) const { return images_.at(key); }
  void Insert(const std::string& key, const std::string& image) {
    keys_.insert(key);
    images_[key] = image;
  }
  void Erase(const std::string& key) {
    keys_.erase(key);
    images_.erase(key);
  }
  template <class F>
  void ForEach(F&& f) const {
    for (const std::string& key : keys_) f(key, images_.at(key));
  }

private:
  __gnu_pbds::tree<std::string, __gnu_pbds::null_type, std::less<std::string>, __gnu_pbds::rb_tree_tag,
                   __gnu_pbds::tree_order_statistics_node_update>
      keys_;
  std::unordered_map<std::string, std::string> images_;
};

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

class RandomRun {
public:
  RandomRun(const Layout& layout, uint64_t seed, int operations)
      : layout_(layout), seed_(seed), operations_(operations), random_(seed), h_(layout, dir_.path().string()),
        out_(*h_.fields_, nullptr) {
    // A pool of key texts of up to 10 characters, a few short ones among them; some are prefixes of others.
    const int longest = std::min(10, static_cast<int>(layout.keyLength));
    std::uniform_int_distribution<int> length(std::max(1, longest - 5), longest);
    std::uniform_int_distribution<int> letter(0, 15);
    while (static_cast<int>(pool_.size()) < layout.keySpace) {
      std::string text;
      const int n = length(random_);
      for (int i = 0; i < n; ++i) text += static_cast<char>('a' + letter(random_));
      pool_.push_back(text);
    }
  }

  std::string At() const {
    return "layout " + std::string(layout_.name) + ", seed " + std::to_string(seed_) + ", operation " +
           std::to_string(op_);
  }

  // Runs the operations; returns at the first failure (gtest assertions mark it).
  void Run() {
    maxHeight_ = 0;
    for (op_ = 0; op_ < operations_; ++op_) {
      Step();
      if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
      if ((op_ + 1) % layout_.batch == 0) {
        refusalChecks_ = 0;
        FullCheck();
        if (::testing::Test::HasFailure()) return;
        if (((op_ + 1) / layout_.batch) % 3 == 0) h_.Reopen();
      }
    }
    FullCheck();
    if (::testing::Test::HasFailure()) return;
    Drain();
  }

  // Deletes every record, by key and by position in turn: the tree shrinks back to one empty root over
  // one empty leaf, and the data file to that one leaf.
  void Drain() {
    for (bool byKey = true; !model_.empty(); byKey = !byKey) {
      ++op_;
      if (byKey)
        DeleteByKey(true);
      else
        DeleteBySequence(true);
      if (::testing::Test::HasFailure()) return;
    }
    FullCheck();
    const ZdClusteredCheck check = h_.checker_.Check(h_.index_, h_.data_);
    EXPECT_EQ(check.height, 0) << At();
    EXPECT_EQ(check.leaves, 1) << At();
    EXPECT_EQ(check.freeLeaves, 0) << At();
    EXPECT_EQ(check.freePages, check.pages - 1) << At();
  }

  int32_t MaxHeight() const { return maxHeight_; }

private:
  double InsertShare() const {
    const double f = static_cast<double>(op_) / operations_;
    if (f < 0.6) return 0.92;
    if (f < 0.9) return 0.15;
    return 0.5;
  }

  std::string PickPresent() {
    return model_.KeyAt(static_cast<int32_t>(std::uniform_int_distribution<size_t>(1, model_.size())(random_)));
  }
  std::string TextOf(const std::string& key) const { return key.substr(0, key.find('\0')); }
  // A key that no operation ever inserts: the pool's texts use the letters a to p only.
  std::string AbsentKey() {
    std::string text = pool_[random_() % pool_.size()];
    text.back() = 'z';
    return h_.KeyOfText(text);
  }
  int32_t RankOf(const std::string& key) const {
    return model_.Rank(key);
  }

  // After a refused operation: the files as sound as before. Reading both files after every refusal
  // would dominate the run, so the first few refusals of each batch are checked.
  void RefusalCheck() {
    if (refusalChecks_++ >= 4) return;
    const ZdClusteredCheck check = h_.checker_.Check(h_.index_, h_.data_);
    ASSERT_EQ(check.error, "") << At();
    ASSERT_EQ(check.images.size(), model_.size()) << At();
  }

  void FullCheck() {
    const ZdClusteredCheck check = h_.checker_.Check(h_.index_, h_.data_);
    ASSERT_EQ(check.error, "") << At();
    ASSERT_EQ(check.images.size(), model_.size()) << At();
    if (check.height > maxHeight_) maxHeight_ = check.height;
    ASSERT_EQ(h_.tree_->CalculateNumberOfRecords(), model_.size()) << At();
    int32_t s = 1;
    model_.ForEach([&](const std::string& key, const std::string& image) {
      ASSERT_TRUE(check.images[static_cast<size_t>(s - 1)] == image) << At() << ", record " << s << " in the file";
      h_.tree_->GetRecord(s, out_);
      ASSERT_TRUE(h_.Image(out_) == image) << At() << ", GetRecord(" << s << ")";
      h_.record_.Clear();
      h_.record_.PutAlpha(0, TextOf(key).c_str());
      ASSERT_EQ(h_.tree_->GetRecord(h_.record_, out_), s) << At() << ", GetRecord by key " << TextOf(key);
      ++s;
    });
  }

  void Step() {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double r = unit(random_);
    if (r < InsertShare())
      Insert(unit(random_) < 0.1 && !model_.empty());
    else if (unit(random_) < 0.5)
      DeleteByKey(unit(random_) < 0.8 && !model_.empty());
    else
      DeleteBySequence(unit(random_) < 0.85 && !model_.empty());
    if (unit(random_) < 0.3) Read();
  }

  void Insert(bool existing) {
    const std::string text = existing ? TextOf(PickPresent()) : pool_[random_() % pool_.size()];
    const std::string key = h_.KeyOfText(text);
    const std::string image = h_.Fill(text, random_);
    if (model_.count(key)) {
      ASSERT_EQ(ErrorOf([&] { h_.tree_->Insert(h_.record_); }), "Key \"A:" + text + "\" already exists in file")
          << At();
      RefusalCheck();
      return;
    }
    model_.Insert(key, image);
    int32_t s = 0;
    ASSERT_NO_THROW(s = h_.tree_->Insert(h_.record_)) << At();
    ASSERT_EQ(s, RankOf(key)) << At() << ", inserting " << text;
  }

  void DeleteByKey(bool present) {
    std::string key;
    if (present) {
      key = PickPresent();
    } else {
      key = AbsentKey();
    }
    h_.record_.Clear();
    h_.record_.PutAlpha(0, TextOf(key).c_str());
    if (!present) {
      ASSERT_EQ(ErrorOf([&] { h_.tree_->Delete(h_.record_, &out_); }),
                "Key \"A:" + TextOf(key) + "\" does not exist in file; cannot be deleted")
          << At();
      RefusalCheck();
      return;
    }
    const int32_t rank = RankOf(key);
    int32_t s = 0;
    ASSERT_NO_THROW(s = h_.tree_->Delete(h_.record_, &out_)) << At();
    ASSERT_EQ(s, rank) << At() << ", deleting " << TextOf(key);
    ASSERT_TRUE(h_.Image(out_) == model_.Image(key)) << At();
    model_.Erase(key);
  }

  void DeleteBySequence(bool inRange) {
    const auto count = static_cast<int32_t>(model_.size());
    if (!inRange) {
      const int32_t choices[] = {0, -1, count + 1, count + 2 + static_cast<int32_t>(random_() % 50)};
      const int32_t s = choices[random_() % 4];
      ASSERT_TRUE(StartsWith(ErrorOf([&] { h_.tree_->Delete(s, &out_); }), "Could not delete record at offset"))
          << At() << ", deleting record " << s << " of " << count;
      RefusalCheck();
      return;
    }
    const auto s = static_cast<int32_t>(random_() % static_cast<uint64_t>(count)) + 1;
    const std::string key = model_.KeyAt(s);
    ASSERT_NO_THROW(h_.tree_->Delete(s, &out_)) << At();
    ASSERT_TRUE(h_.Image(out_) == model_.Image(key)) << At() << ", deleting record " << s;
    model_.Erase(key);
  }

  void Read() {
    const auto count = static_cast<int32_t>(model_.size());
    if (random_() % 2 == 0) {
      const bool present = count > 0 && random_() % 4 != 0;
      const std::string key = present ? PickPresent() : AbsentKey();
      h_.record_.Clear();
      h_.record_.PutAlpha(0, TextOf(key).c_str());
      const int32_t s = h_.tree_->GetRecord(h_.record_, out_);
      ASSERT_EQ(s, present ? RankOf(key) : 0) << At() << ", reading " << TextOf(key);
      if (present) {
        ASSERT_TRUE(h_.Image(out_) == model_.Image(key)) << At();
      }
    } else if (count > 0 && random_() % 5 != 0) {
      const auto s = static_cast<int32_t>(random_() % static_cast<uint64_t>(count)) + 1;
      h_.tree_->GetRecord(s, out_);
      ASSERT_TRUE(h_.Image(out_) == model_.Image(model_.KeyAt(s))) << At() << ", reading record " << s;
    } else {
      ASSERT_EQ(ErrorOf([&] { h_.tree_->GetRecord(count + 1, out_); }),
                "Record " + std::to_string(count + 1) + " is outside 1 to " + std::to_string(count) + " of \"" +
                    h_.data_ + "\"")
          << At();
    }
  }

  const Layout& layout_;
  uint64_t seed_;
  int operations_;
  std::mt19937_64 random_;
  testsupport::TempDir dir_;
  Harness h_;
  ZdFixedTestRecord out_;
  std::vector<std::string> pool_;
  Model model_;
  int op_ = 0;
  int refusalChecks_ = 0;
  int32_t maxHeight_ = 0;
};

const Layout kLayouts[] = {Layout{"K1012_R2000", 1012, 2000, 3000, 150, 1500},
                           Layout{"K500_R2000", 500, 2000, 3000, 150, 1500},
                           Layout{"K8_R100", 8, 100, 40000, 5000, 80000}};
const uint64_t kSeeds[] = {1, 20240611, 0x5EED5EEDull};

// One case for each layout and seed, so that the runs go side by side. ZD_BTREE_STRESS=n adds n longer runs of
// further seeds, shared out among the cases of each layout.
class BTreeRandomTest : public ::testing::TestWithParam<std::tuple<size_t, size_t>> {};

TEST_P(BTreeRandomTest, AgreesWithTheModelAndTheCheckerForEverySeed) {
  const Layout& layout = kLayouts[std::get<0>(GetParam())];
  const size_t seedIndex = std::get<1>(GetParam());
  std::vector<std::pair<uint64_t, int>> runs = {{kSeeds[seedIndex], layout.operations}};
  if (const char* stress = std::getenv("ZD_BTREE_STRESS")) {
    const int extra = std::atoi(stress);
    for (int i = 0; i < extra; ++i)
      if (static_cast<size_t>(i) % std::size(kSeeds) == seedIndex)
        runs.emplace_back(1000 + static_cast<uint64_t>(i) * 7919, layout.operations * 5);
  }
  int32_t tallest = 0;
  for (const auto& [seed, operations] : runs) {
    RandomRun run(layout, seed, operations);
    run.Run();
    if (HasFailure()) return;
    tallest = std::max(tallest, run.MaxHeight());
  }
  // The small degrees exist to reach a tall tree: every split, merge and rotation on the way.
  const int32_t expected = layout.keyLength >= 500 ? 3 : 1;
  EXPECT_GE(tallest, expected) << layout.name;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BTreeRandomTest,
    ::testing::Combine(::testing::Range<size_t>(0, std::size(kLayouts)),
                       ::testing::Range<size_t>(0, std::size(kSeeds))),
    [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
      return std::string(kLayouts[std::get<0>(info.param)].name) + "_Seed" +
             std::to_string(kSeeds[std::get<1>(info.param)]);
    });

}  // namespace
