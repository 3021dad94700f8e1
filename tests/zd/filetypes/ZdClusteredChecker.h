// A structural checker of clustered files that reads the index (".zdx") and data (".zdf") files
// themselves, byte by byte, not through the index or the provider: header fields, node pages (key
// order, key bounds, fill, local offsets), leaves (tag, count, key order, key bounds, zero slots), the
// free-page and free-leaf lists, and that every page and leaf is either reachable exactly once or free.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "TestSupport.h"

struct ZdClusteredCheck {
  std::string error;                // empty when the files are sound
  std::vector<std::string> images;  // the records in key order, as stored
  int32_t height = -1;
  int32_t root = -1;
  int32_t pages = 0;   // node pages in the index file, used and free
  int32_t leaves = 0;  // leaves in the data file, used and free
  int32_t freePages = 0;
  int32_t freeLeaves = 0;
  bool changing = false;  // the header's changing mark is set
  bool checked = false;   // the header holds a check of the pages
  bool named = false;     // the header names the table (its identity)
};

class ZdClusteredChecker {
public:
  static constexpr size_t kPage = 4096;
  static constexpr size_t kLeaf = 8192;
  static constexpr size_t kState = 3840;
  static constexpr size_t kStateLength = 72;
  static constexpr size_t kCheck = kState + kStateLength;
  static constexpr size_t kIdentity = kCheck + 12;
  static constexpr size_t kUndoState = kIdentity + 56;

  // keyOf gives the comparable key (K bytes) of a record image; recordLength is R; keyFields the key
  // field numbers the header must hold.
  ZdClusteredChecker(std::function<std::string(const unsigned char*)> keyOf, uint32_t recordLength, int32_t keyLength,
                     std::vector<uint16_t> keyFields)
      : keyOf_(std::move(keyOf)), recordLength_(recordLength), keyLength_(keyLength), keyFields_(std::move(keyFields)) {}

  ZdClusteredCheck Check(const std::string& indexPath, const std::string& dataPath) {
    ZdClusteredCheck result;
    index_ = testsupport::ReadFile(indexPath);
    data_ = testsupport::ReadFile(dataPath);
    result.error = Run(result);
    return result;
  }

private:
  static uint32_t U32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return v;
  }
  static uint16_t U16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                 static_cast<unsigned char>(bytes[at + 1]) << 8);
  }
  static std::string Num(long long v) { return std::to_string(v); }
  static bool IsZero(const char* bytes, size_t count) {
    static const char kZeros[kLeaf] = {};
    while (count > 0) {
      const size_t n = count < kLeaf ? count : kLeaf;
      if (std::memcmp(bytes, kZeros, n) != 0) return false;
      bytes += n;
      count -= n;
    }
    return true;
  }

  std::string Run(ZdClusteredCheck& result) {
    if (index_.size() < 2 * kPage || index_.size() % kPage != 0)
      return "index file is " + Num(static_cast<long long>(index_.size())) + " bytes long";
    if (data_.size() < kLeaf || data_.size() % kLeaf != 0)
      return "data file is " + Num(static_cast<long long>(data_.size())) + " bytes long";
    pages_ = static_cast<int32_t>(index_.size() / kPage) - 1;
    leaves_ = static_cast<int32_t>(data_.size() / kLeaf);
    result.pages = pages_;
    result.leaves = leaves_;

    // Header page.
    if (index_.compare(0, 8, "MiroTesk") != 0) return "magic missing";
    if (std::memcmp(index_.data() + 8, "B(+)-Tree Primary Index", 24) != 0) return "index type name";
    if (U32(index_, 32) != 530) return "index version";
    root_ = static_cast<int32_t>(U32(index_, 36));
    height_ = static_cast<int32_t>(U32(index_, 40));
    t_ = static_cast<int32_t>(U32(index_, 44));
    const auto freePage = static_cast<int32_t>(U32(index_, 48));
    if (std::memcmp(index_.data() + 52, "PAD Clustered Leaf Provider", 28) != 0) return "provider type name";
    if (U32(index_, 80) != 530) return "provider version";
    d_ = U32(index_, 84);
    if (static_cast<int32_t>(U32(index_, 88)) != keyLength_) return "key length in the header";
    if (U32(index_, 92) != kLeaf) return "leaf size in the header";
    const auto freeLeaf = static_cast<int32_t>(U32(index_, 96));
    if (U32(index_, 100) != keyFields_.size()) return "key field count in the header";
    for (size_t i = 0; i < keyFields_.size(); ++i)
      if (U16(index_, 104 + 2 * i) != keyFields_[i]) return "key field " + Num(static_cast<long long>(i));
    // The changing mark of a writer at work (and what the step under way keeps) lies at 3840, the check
    // of the pages, the count of changes, the table's identity and the state of the undo file behind it;
    // the bytes between and behind are zero, and so are the mark and the undo file's state in a file no
    // writer is changing.
    for (size_t at = 104 + 2 * keyFields_.size(); at < kPage; ++at)
      if (index_[at] != 0 && (at < kState || at >= kUndoState + 16))
        return "header byte " + Num(static_cast<long long>(at)) + " is not zero";
    result.changing = U32(index_, kState) != 0;
    if (!result.changing && !IsZero(index_.data() + kState, kStateLength)) return "a clean file keeps a changing state";
    if (!result.changing && !IsZero(index_.data() + kUndoState, 16)) return "a clean file keeps an undo file's state";
    // The identity: "TBID", the table's number and the data file's state, and their CRC-32.
    result.named = index_.compare(kIdentity, 4, "TBID") == 0;
    if (result.named &&
        U32(index_, kIdentity + 52) !=
            static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(index_.data()) + kIdentity, 52)))
      return "the identity does not match its check";
    if (!result.named && !IsZero(index_.data() + kIdentity, 56)) return "the identity has no tag";
    // The check: "CRC " and the CRC-32 of the header before the mark and of every node page.
    result.checked = index_.compare(kCheck, 4, "CRC ") == 0;
    if (!result.checked && !IsZero(index_.data() + kCheck, 8)) return "the check has no tag";
    if (result.checked && !result.changing) {
      uLong crc = crc32(0L, Z_NULL, 0);
      crc = crc32(crc, reinterpret_cast<const Bytef*>(index_.data()), static_cast<uInt>(kState));
      crc = crc32(crc, reinterpret_cast<const Bytef*>(index_.data()) + kPage, static_cast<uInt>(index_.size() - kPage));
      if (U32(index_, kCheck + 4) != static_cast<uint32_t>(crc)) return "the check does not match the pages";
    }
    if (t_ != (4096 - 16) / (2 * (keyLength_ + 8))) return "t is " + Num(t_);
    if (d_ != (kLeaf - 8) / (2 * recordLength_)) return "d is " + Num(d_);
    if (root_ < 0 || root_ >= pages_) return "root " + Num(root_) + " out of range";
    if (height_ < 0 || height_ > 40) return "height " + Num(height_);
    result.height = height_;
    result.root = root_;

    pageSeen_.assign(static_cast<size_t>(pages_), 0);
    leafSeen_.assign(static_cast<size_t>(leaves_), 0);

    // Free pages: the pattern everywhere but the link.
    for (int32_t p = freePage; p != -1;) {
      if (p < 0 || p >= pages_) return "free page " + Num(p) + " out of range";
      if (pageSeen_[static_cast<size_t>(p)]) return "free-page list loops at " + Num(p);
      pageSeen_[static_cast<size_t>(p)] = 2;
      ++result.freePages;
      const size_t base = (static_cast<size_t>(p) + 1) * kPage;
      static const std::string kPattern = [] {
        std::string pattern;
        for (size_t i = 0; i < kPage / 4; ++i) pattern += "\xDE\xAD\xBE\xEF";
        return pattern;
      }();
      if (std::memcmp(index_.data() + base, kPattern.data(), 8) != 0 ||
          std::memcmp(index_.data() + base + 12, kPattern.data() + 12, kPage - 12) != 0)
        return "free page " + Num(p) + " does not hold the free-page pattern";
      p = static_cast<int32_t>(U32(index_, base + 8));
    }

    // Free leaves: ascending, tagged, zero behind the link.
    int32_t previous = -1;
    for (int32_t l = freeLeaf; l != -1;) {
      if (l <= previous || l >= leaves_) return "free-leaf list holds " + Num(l) + " after " + Num(previous);
      leafSeen_[static_cast<size_t>(l)] = 2;
      ++result.freeLeaves;
      const size_t base = static_cast<size_t>(l) * kLeaf;
      if (data_.compare(base, 4, "FREE") != 0) return "free leaf " + Num(l) + " is not tagged FREE";
      if (!IsZero(data_.data() + base + 8, kLeaf - 8)) return "free leaf " + Num(l) + " holds data";
      previous = l;
      l = static_cast<int32_t>(U32(data_, base + 4));
    }
    if (data_.compare((static_cast<size_t>(leaves_) - 1) * kLeaf, 4, "LEAF") != 0) return "the last leaf is not in use";

    uint64_t count = 0;
    std::string error = Node(root_, height_, true, std::nullopt, std::nullopt, count, result.images);
    if (!error.empty()) return error;

    for (int32_t p = 0; p < pages_; ++p)
      if (!pageSeen_[static_cast<size_t>(p)]) return "page " + Num(p) + " is neither reachable nor free";
    for (int32_t l = 0; l < leaves_; ++l)
      if (!leafSeen_[static_cast<size_t>(l)]) return "leaf " + Num(l) + " is neither reachable nor free";
    return "";
  }

  using Bound = std::optional<std::string>;

  std::string CheckBounds(std::string_view key, const Bound& lo, const Bound& hi, const std::string& where) {
    if (lo && key < std::string_view(*lo)) return where + ": key below the separator that leads to it";
    if (hi && !(key < std::string_view(*hi))) return where + ": key at or above the separator that follows it";
    return "";
  }

  std::string Node(int32_t page, int32_t level, bool isRoot, const Bound& lo, const Bound& hi, uint64_t& count,
                   std::vector<std::string>& images) {
    const std::string where = "page " + Num(page);
    if (page < 0 || page >= pages_) return where + " out of range";
    if (pageSeen_[static_cast<size_t>(page)] == 2) return where + " is in use and free";
    if (pageSeen_[static_cast<size_t>(page)]) return where + " is reachable twice";
    pageSeen_[static_cast<size_t>(page)] = 1;
    const size_t base = (static_cast<size_t>(page) + 1) * kPage;
    const uint32_t n = U32(index_, base);
    const auto maxKeys = static_cast<uint32_t>(2 * t_ - 1);
    if (n > maxKeys) return where + " holds " + Num(n) + " keys";
    if (isRoot ? (level > 0 && n < 1) : n < static_cast<uint32_t>(t_ - 1))
      return where + " holds only " + Num(n) + " keys";
    const size_t stride = static_cast<size_t>(keyLength_) + 8;
    auto keyAt = [&](uint32_t i) {
      return std::string_view(index_.data() + base + 16 + i * stride, static_cast<size_t>(keyLength_));
    };
    auto pairAt = [&](uint32_t i) { return base + (i == 0 ? 8 : 16 + (i - 1) * stride + static_cast<size_t>(keyLength_)); };
    for (uint32_t i = 0; i < n; ++i) {
      const std::string_view key = keyAt(i);
      if (i > 0 && !(keyAt(i - 1) < key)) return where + " keys not strictly ascending at " + Num(i);
      std::string e = CheckBounds(key, lo, hi, where);
      if (!e.empty()) return e;
    }
    uint64_t under = 0;
    for (uint32_t i = 0; i <= n; ++i) {
      const size_t pair = pairAt(i);
      if (U32(index_, pair) != under)
        return where + " pair " + Num(i) + " has offset " + Num(U32(index_, pair)) + " for " +
               Num(static_cast<long long>(under)) + " records";
      const auto child = static_cast<int32_t>(U32(index_, pair + 4));
      const Bound childLo = i == 0 ? lo : Bound(std::string(keyAt(i - 1)));
      const Bound childHi = i == n ? hi : Bound(std::string(keyAt(i)));
      uint64_t childCount = 0;
      std::string e = level > 0 ? Node(child, level - 1, false, childLo, childHi, childCount, images)
                                : Leaf(child, childLo, childHi, childCount, images);
      if (!e.empty()) return e;
      under += childCount;
    }
    count = under;
    return "";
  }

  std::string Leaf(int32_t leaf, const Bound& lo, const Bound& hi, uint64_t& count, std::vector<std::string>& images) {
    const std::string where = "leaf " + Num(leaf);
    if (leaf < 0 || leaf >= leaves_) return where + " out of range";
    if (leafSeen_[static_cast<size_t>(leaf)] == 2) return where + " is in use and free";
    if (leafSeen_[static_cast<size_t>(leaf)]) return where + " is reachable twice";
    leafSeen_[static_cast<size_t>(leaf)] = 1;
    const size_t base = static_cast<size_t>(leaf) * kLeaf;
    if (data_.compare(base, 4, "LEAF") != 0) return where + " is not tagged LEAF";
    const uint32_t c = U32(data_, base + 4);
    if (c > 2 * d_) return where + " holds " + Num(c) + " records";
    std::string previous;
    for (uint32_t i = 0; i < c; ++i) {
      const auto* image = reinterpret_cast<const unsigned char*>(data_.data() + base + 8 + i * recordLength_);
      const std::string key = keyOf_(image);
      if (i > 0 && !(previous < key)) return where + " records not in ascending key order at " + Num(i);
      std::string e = CheckBounds(key, lo, hi, where);
      if (!e.empty()) return e;
      previous = key;
      images.emplace_back(reinterpret_cast<const char*>(image), recordLength_);
    }
    const size_t used = 8 + static_cast<size_t>(c) * recordLength_;
    if (!IsZero(data_.data() + base + used, kLeaf - used)) return where + " is not zero behind its last record";
    count = c;
    return "";
  }

  std::function<std::string(const unsigned char*)> keyOf_;
  uint32_t recordLength_;
  int32_t keyLength_;
  std::vector<uint16_t> keyFields_;
  std::string index_;
  std::string data_;
  int32_t pages_ = 0;
  int32_t leaves_ = 0;
  int32_t root_ = 0;
  int32_t height_ = 0;
  int32_t t_ = 0;
  uint32_t d_ = 0;
  std::vector<char> pageSeen_;  // 0 unseen, 1 reached, 2 free
  std::vector<char> leafSeen_;
};
