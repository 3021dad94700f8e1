// B+-tree node pages: one 4096-byte page of a primary index file, read and changed in place through a
// view (ZdBTreeNode) and an iterator over its keys (ZdBTreeNodeEntry), with the descent steps that keep
// the per-child record counts and the split, merge and rotation steps the tree is built from.
//
// Page layout (little-endian): n at 0, the parent page at 4, pair 0 (local offset, child) at 8, then
// for each key i the K key bytes at 16 + i (K + 8) followed by pair i + 1. A pair's local offset is the
// number of records under the children to its left; a child is a page number, or a leaf number in the
// lowest level of nodes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

class ZdRecordKey;

constexpr int32_t kZdBTreePageSize = 4096;
// The largest key that leaves room for three keys (t = 2) in a page.
constexpr int32_t kZdBTreeMaxKeyLength = 1012;

// The minimum degree t of a tree whose keys are keyLength bytes long: every node but the root holds
// t - 1 to 2t - 1 keys.
constexpr int32_t ZdBTreeMinimumDegree(int32_t keyLength) {
  return (kZdBTreePageSize - 16) / (2 * (keyLength + 8));
}

// K bytes of a key somewhere in memory (not owned).
struct ZdBTreeKey {
  ZdBTreeKey() = default;
  ZdBTreeKey(void* base, int32_t length, size_t offset = 0)
      : bytes(static_cast<unsigned char*>(base) + offset), length(length) {}

  unsigned char* bytes = nullptr;
  int32_t length = 0;
};

// A key of at most 8 bytes as a number that orders as its bytes do (memcmp order), the bytes past its
// length taken as zeros.
inline uint64_t ZdShortKeyWord(const unsigned char* p, int32_t length) {
  uint64_t v = 0;
  // A constant length is loaded in one move.
  if (length == 8)
    std::memcpy(&v, p, 8);
  else
    std::memcpy(&v, p, static_cast<size_t>(length));
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Unsigned byte-wise comparison over K bytes (memcmp order). Short keys, the common case, compare
// eight bytes at a time in registers.
inline int ZdCompareKeys(const unsigned char* a, const unsigned char* b, int32_t length) {
  if (length > 32) return std::memcmp(a, b, static_cast<size_t>(length));
  int32_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  for (; i < length; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// An iterator over the keys of a page; the entry at key pointer p has its left pair at p - 8 and its
// right pair at p + K. The end iterator (position n) has the node's last pair as its left pair.
class ZdBTreeNodeEntry {
public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = ZdBTreeKey;
  using difference_type = std::ptrdiff_t;
  using pointer = const ZdBTreeKey*;
  using reference = const ZdBTreeKey&;

  ZdBTreeNodeEntry() = default;
  ZdBTreeNodeEntry(unsigned char* keyBytes, int32_t keyLength) : key_(keyBytes, keyLength) {}

  const ZdBTreeKey& operator*() const { return key_; }
  const ZdBTreeKey* operator->() const { return &key_; }
  unsigned char* GetKeyBytes() const { return key_.bytes; }
  int32_t GetKeyLength() const { return key_.length; }

  uint32_t GetLeftOffset() const { return Load(key_.bytes - 8); }
  void SetLeftOffset(uint32_t value) { Store(key_.bytes - 8, value); }
  int32_t GetLeftChild() const { return static_cast<int32_t>(Load(key_.bytes - 4)); }
  void SetLeftChild(int32_t value) { Store(key_.bytes - 4, static_cast<uint32_t>(value)); }
  uint32_t GetRightOffset() const { return Load(key_.bytes + key_.length); }
  void SetRightOffset(uint32_t value) { Store(key_.bytes + key_.length, value); }
  int32_t GetRightChild() const { return static_cast<int32_t>(Load(key_.bytes + key_.length + 4)); }
  void SetRightChild(int32_t value) { Store(key_.bytes + key_.length + 4, static_cast<uint32_t>(value)); }

  ZdBTreeNodeEntry& operator++() {
    key_.bytes += Stride();
    return *this;
  }
  ZdBTreeNodeEntry operator++(int) {
    ZdBTreeNodeEntry old = *this;
    ++*this;
    return old;
  }
  ZdBTreeNodeEntry& operator--() {
    key_.bytes -= Stride();
    return *this;
  }
  ZdBTreeNodeEntry operator--(int) {
    ZdBTreeNodeEntry old = *this;
    --*this;
    return old;
  }
  ZdBTreeNodeEntry& operator+=(difference_type k) {
    key_.bytes += k * Stride();
    return *this;
  }
  ZdBTreeNodeEntry& operator-=(difference_type k) {
    key_.bytes -= k * Stride();
    return *this;
  }
  friend ZdBTreeNodeEntry operator+(ZdBTreeNodeEntry it, difference_type k) { return it += k; }
  friend ZdBTreeNodeEntry operator-(ZdBTreeNodeEntry it, difference_type k) { return it -= k; }
  friend difference_type operator-(const ZdBTreeNodeEntry& a, const ZdBTreeNodeEntry& b) {
    return (a.key_.bytes - b.key_.bytes) / a.Stride();
  }
  friend bool operator==(const ZdBTreeNodeEntry& a, const ZdBTreeNodeEntry& b) { return a.key_.bytes == b.key_.bytes; }
  friend bool operator!=(const ZdBTreeNodeEntry& a, const ZdBTreeNodeEntry& b) { return a.key_.bytes != b.key_.bytes; }
  friend bool operator<(const ZdBTreeNodeEntry& a, const ZdBTreeNodeEntry& b) { return a.key_.bytes < b.key_.bytes; }

private:
  difference_type Stride() const { return key_.length + 8; }
  static uint32_t Load(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
  }
  static void Store(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
  }

  ZdBTreeKey key_;
};

// A view of one node page (not owned: the page lies in the index file's mapped view).
class ZdBTreeNode {
public:
  // A null page makes a view that shows nothing until SetPage.
  ZdBTreeNode(void* page, int32_t keyLength) : keyLength_(keyLength) { SetPage(page); }

  // Points the view at a page and rebuilds begin and end from its key count.
  void SetPage(void* page) {
    page_ = static_cast<unsigned char*>(page);
    if (page_ == nullptr) {
      begin_ = end_ = ZdBTreeNodeEntry(nullptr, keyLength_);
      return;
    }
    begin_ = ZdBTreeNodeEntry(page_ + 16, keyLength_);
    end_ = begin_ + static_cast<std::ptrdiff_t>(GetNumberOfKeys());
  }
  unsigned char* GetPage() const { return page_; }
  int32_t GetKeyLength() const { return keyLength_; }

  ZdBTreeNodeEntry begin() const { return begin_; }
  ZdBTreeNodeEntry end() const { return end_; }
  void SetEnd(ZdBTreeNodeEntry end) { end_ = end; }

  uint32_t GetNumberOfKeys() const;
  void SetNumberOfKeys(uint32_t n);
  int32_t GetParentPage() const;
  void SetParentPage(int32_t page);

  // The child for a key: the first key above it (a key equal to key i chooses child i + 1). The counting
  // forms subtract (add) 1 from the offset of every pair after the chosen child.
  ZdBTreeNodeEntry FindChildByKey(const ZdBTreeKey& key) const;
  ZdBTreeNodeEntry DecrementSearch(const ZdBTreeKey& key);
  ZdBTreeNodeEntry IncrementSearch(const ZdBTreeKey& key);
  // The child holding the 0-based local position s: the first pair whose right offset is above s.
  ZdBTreeNodeEntry SequenceNumberSearch(uint32_t s) const;
  ZdBTreeNodeEntry SequenceNumberDecrementSearch(uint32_t s);
  ZdBTreeNodeEntry SequenceNumberIncrementSearch(uint32_t s);

  // Moves the upper half of this node to newNode and its middle key into the parent at p.
  void Split(ZdBTreeNodeEntry p, ZdBTreeNode& parent, ZdBTreeNode& newNode);
  // Appends the separator at p and all of the right sibling to this node, removes the separator from
  // the parent and empties the sibling.
  void Merge(ZdBTreeNodeEntry p, ZdBTreeNode& parent, ZdBTreeNode& right);
  // Moves the right sibling's first child to the end of this node.
  void RotateLeft(ZdBTreeNodeEntry p, ZdBTreeNode& right);
  // Moves this node's last child to the front of the right node.
  void RotateRight(ZdBTreeNodeEntry p, ZdBTreeNode& right);

private:
  ZdBTreeNodeEntry FindChild(const ZdBTreeKey& key, bool lastFirst) const;

  unsigned char* page_ = nullptr;
  int32_t keyLength_;
  ZdBTreeNodeEntry begin_;
  ZdBTreeNodeEntry end_;
};

// For each iterator from first up to but not including last: right offset -= (+=) value.
void SubtractOffsets(ZdBTreeNodeEntry first, ZdBTreeNodeEntry last, uint32_t value);
void AddOffsets(ZdBTreeNodeEntry first, ZdBTreeNodeEntry last, uint32_t value);
// Inserts a copy of the key at it; the pair after it keeps the bytes that lay there (callers set it).
void InsertSeparator(ZdBTreeNode& node, ZdBTreeNodeEntry it, const ZdBTreeKey& key);
// Opens a key slot at it and lets the record key write its comparable form into it.
void InsertKey(ZdBTreeNode& node, ZdBTreeNodeEntry it, const ZdRecordKey& key);
// Removes the key at it and the pair after it; nothing on a node without keys.
void RemoveEntry(ZdBTreeNode& node, ZdBTreeNodeEntry it);
// No keys: n = 0, the offset of pair 0 = 0.
void MakeEmpty(ZdBTreeNode& node);

// What the tree hands its leaf provider at the lowest level of nodes: the search key, the lowest node,
// the iterator at the chosen child and the number of records before that node in key order. last says
// that the chosen child is the last leaf of the tree (an insertion set it when its descent took the
// rightmost child at every level).
struct ZdLeafEntrySelector {
  ZdLeafEntrySelector(const ZdBTreeKey* key, ZdBTreeNode* node, ZdBTreeNodeEntry* it, uint32_t offset,
                      bool last = false)
      : key(key), node(node), it(it), offset(offset), last(last) {}

  const ZdBTreeKey* key;
  ZdBTreeNode* node;
  ZdBTreeNodeEntry* it;
  uint32_t offset;
  bool last;
};
