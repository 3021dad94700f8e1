// B+-tree node pages: the page layout, the searches by key and by position with their counting forms,
// and the split, merge, rotations and entry routines, on pages in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZdBTreeNode.h"
#include "ZdException.h"
#include "ZdRecordKey.h"
#include "ZdStream.h"
#include "ZdRaised.h"

namespace {

// Key length used for every node in these tests. With K = 8, each key plus the pair behind it
// takes 16 bytes, which is where the 16-byte strides below come from.
constexpr int32_t K = 8;

// A node as the tests describe it: its keys (texts zero-filled to K bytes) and its pairs.
struct Shape {
  std::vector<std::string> keys;
  std::vector<uint32_t> offsets;   // n + 1
  std::vector<int32_t> children;   // n + 1

  // Compares key texts, not padded bytes, because Read trims each key at its first zero.
  bool operator==(const Shape& other) const {
    return keys == other.keys && offsets == other.offsets && children == other.children;
  }
};

std::ostream& operator<<(std::ostream& out, const Shape& shape) {
  out << "keys";
  for (const std::string& k : shape.keys) out << " " << k.c_str();
  out << " | pairs";
  for (size_t i = 0; i < shape.offsets.size(); ++i) out << " (" << shape.offsets[i] << "," << shape.children[i] << ")";
  return out;
}

// Pads the text with zero bytes to exactly K, or cuts it to K. Keys on the page are always
// compared as full K-byte blocks.
std::string Key(const std::string& text) {
  std::string key = text;
  key.resize(K, '\0');
  return key;
}

// A 4096-byte zeroed buffer standing in for a node page, with a writer and a reader for the layout
// ZdBTreeNode is expected to use.
class Page {
public:
  Page() : bytes_(4096, 0) {}
  unsigned char* data() { return bytes_.data(); }
  const std::vector<unsigned char>& bytes() const { return bytes_; }

  // Zeroes the whole page first, so bytes past the last entry are zero, as Split and RemoveEntry
  // are later checked to leave them. The shape must hold keys.size() + 1 offsets and children.
  void Write(const Shape& shape) {
    std::fill(bytes_.begin(), bytes_.end(), 0);
    ZdStoreLE32(data(), static_cast<uint32_t>(shape.keys.size()));
    for (size_t i = 0; i <= shape.keys.size(); ++i) {
      // Pair 0 sits at 8, just before the first key. Pair i then follows key i - 1. For example,
      // with K = 8, pair 1 is at 16 + 8 = 24 and pair 2 is at 16 + 16 + 8 = 40.
      const size_t pair = i == 0 ? 8 : 16 + (i - 1) * (K + 8) + K;
      ZdStoreLE32(data() + pair, shape.offsets[i]);
      ZdStoreLE32(data() + pair + 4, static_cast<uint32_t>(shape.children[i]));
      if (i < shape.keys.size()) std::memcpy(data() + 16 + i * (K + 8), Key(shape.keys[i]).data(), K);
    }
  }
  // Inverse of Write. Offset 4 (the parent page) is not part of a Shape, so it is never read back.
  Shape Read() const {
    Shape shape;
    const uint32_t n = ZdLoadLE32(bytes_.data());
    for (uint32_t i = 0; i <= n; ++i) {
      const size_t pair = i == 0 ? 8 : 16 + (i - 1) * (K + 8) + K;
      shape.offsets.push_back(ZdLoadLE32(bytes_.data() + pair));
      shape.children.push_back(static_cast<int32_t>(ZdLoadLE32(bytes_.data() + pair + 4)));
      if (i < n) {
        const char* key = reinterpret_cast<const char*>(bytes_.data() + 16 + i * (K + 8));
        shape.keys.emplace_back(key, strnlen(key, K));
      }
    }
    return shape;
  }

private:
  std::vector<unsigned char> bytes_;
};

TEST(ZdBTreeNodeTest, TheMinimumDegreeFollowsTheKeyLength) {
  struct Case {
    int32_t keyLength;
    int32_t t;
  };
  // Each case is a key length and the degree expected for it. The degree falls as keys grow and
  // reaches 1 at a key length of 1013.
  for (const Case& c : {Case{8, 127}, Case{12, 102}, Case{100, 18}, Case{500, 4}, Case{1012, 2}, Case{1013, 1}})
    EXPECT_EQ(ZdBTreeMinimumDegree(c.keyLength), c.t) << c.keyLength;
}

TEST(ZdBTreeNodeTest, KeysStartAt16AndRepeatEvery16BytesWithTheirRightPairBehindThem) {
  Page page;
  ZdBTreeNode node(page.data(), K);
  // On a zeroed page, MakeEmpty leaves one pair, which begin() addresses as its left pair.
  MakeEmpty(node);
  node.begin().SetLeftChild(7);
  std::string a = Key("alpha"), b = Key("beta");
  // Inserting at end() appends the key. Its right pair stays zero until set through the entry.
  InsertSeparator(node, node.end(), ZdBTreeKey(a.data(), K));
  ZdBTreeNodeEntry first = node.begin();
  first.SetRightOffset(5);
  first.SetRightChild(8);
  InsertSeparator(node, node.end(), ZdBTreeKey(b.data(), K));
  (node.begin() + 1).SetRightOffset(9);
  (node.begin() + 1).SetRightChild(9);
  node.SetParentPage(3);

  EXPECT_EQ(node.GetNumberOfKeys(), 2u);
  // The parent page number lives at offset 4, between the key count and pair 0.
  EXPECT_EQ(ZdLoadLE32(page.data() + 4), 3u);
  EXPECT_EQ(ZdLoadLE32(page.data() + 12), 7u);
  EXPECT_EQ(std::memcmp(page.data() + 16, "alpha\0\0\0", 8), 0);
  EXPECT_EQ(ZdLoadLE32(page.data() + 24), 5u);
  EXPECT_EQ(ZdLoadLE32(page.data() + 28), 8u);
  EXPECT_EQ(std::memcmp(page.data() + 32, "beta\0\0\0\0", 8), 0);
  EXPECT_EQ(ZdLoadLE32(page.data() + 40), 9u);
  EXPECT_EQ(node.end() - node.begin(), 2);
  EXPECT_EQ(node.end().GetLeftChild(), 9);  // the end's left pair is the last pair
}

TEST(ZdBTreeNodeTest, SearchesByKeyChooseTheChildAndCountThePairsAfterIt) {
  const Shape start{{"b", "d", "f"}, {0, 10, 20, 30}, {100, 101, 102, 103}};
  struct Case {
    const char* key;
    int32_t child;
  };
  // A key equal to key i chooses child i + 1; at or above the last key the rightmost child.
  for (const Case& c : {Case{"a", 100}, Case{"b", 101}, Case{"c", 101}, Case{"d", 102}, Case{"f", 103}, Case{"z", 103}}) {
    std::string key = Key(c.key);
    const ZdBTreeKey search(key.data(), K);
    for (int form = 0; form < 3; ++form) {
      Page page;
      page.Write(start);
      ZdBTreeNode node(page.data(), K);
      // Form 0 only chooses. Forms 1 and 2 also add or subtract one from the offset of every pair
      // after the chosen child, as a record is added under it or taken from it.
      const ZdBTreeNodeEntry it = form == 0   ? node.FindChildByKey(search)
                                  : form == 1 ? node.IncrementSearch(search)
                                              : node.DecrementSearch(search);
      EXPECT_EQ(it.GetLeftChild(), c.child) << c.key;
      Shape expected = start;
      const auto chosen = static_cast<size_t>(it - node.begin());
      // For example, key "c" chooses the entry whose left child is 101. Form 1 then yields offsets
      // 0, 10, 21, 31, and form 2 yields 0, 10, 19, 29.
      for (size_t i = chosen + 1; i < expected.offsets.size(); ++i) expected.offsets[i] += form == 0 ? 0 : form == 1 ? 1 : -1;
      EXPECT_EQ(page.Read(), expected) << c.key << " form " << form;
      // Only a key at or above the last key lands on end(), whose left pair is the rightmost
      // child.
      EXPECT_EQ(it == node.end(), c.child == 103) << c.key;
    }
  }
}

TEST(ZdBTreeNodeTest, SearchesByPositionChooseTheChildHoldingIt) {
  const Shape start{{"b", "d", "f"}, {0, 10, 20, 30}, {100, 101, 102, 103}};
  struct Case {
    uint32_t s;
    int32_t child;
  };
  // A position equal to the offset of pair i is the first record of child i.
  for (const Case& c : {Case{0, 100}, Case{9, 100}, Case{10, 101}, Case{29, 102}, Case{30, 103}, Case{5000, 103}}) {
    for (int form = 0; form < 3; ++form) {
      Page page;
      page.Write(start);
      ZdBTreeNode node(page.data(), K);
      const ZdBTreeNodeEntry it = form == 0   ? node.SequenceNumberSearch(c.s)
                                  : form == 1 ? node.SequenceNumberIncrementSearch(c.s)
                                              : node.SequenceNumberDecrementSearch(c.s);
      EXPECT_EQ(it.GetLeftChild(), c.child) << c.s;
      Shape expected = start;
      const auto chosen = static_cast<size_t>(it - node.begin());
      for (size_t i = chosen + 1; i < expected.offsets.size(); ++i) expected.offsets[i] += form == 0 ? 0 : form == 1 ? 1 : -1;
      EXPECT_EQ(page.Read(), expected) << c.s << " form " << form;
    }
  }
}

TEST(ZdBTreeNodeTest, SplittingAFullNodeMovesItsMiddleKeyUpAndItsUpperHalfOver) {
  // 2t - 1 keys is the most a node holds, so this node is full.
  const int32_t t = ZdBTreeMinimumDegree(K);
  Shape full;
  for (int32_t i = 0; i < 2 * t - 1; ++i) {
    char text[9];
    std::snprintf(text, sizeof text, "k%03d", static_cast<int>(i));
    full.keys.push_back(text);
  }
  for (int32_t i = 0; i < 2 * t; ++i) {
    full.offsets.push_back(static_cast<uint32_t>(10 * i));
    full.children.push_back(1000 + i);
  }
  Page x, parent, y;
  x.Write(full);
  parent.Write(Shape{{}, {0}, {50}});
  ZdBTreeNode node(x.data(), K), p(parent.data(), K), fresh(y.data(), K);
  // The new separator goes into the parent at the given entry. The fresh page takes the upper
  // half.
  node.Split(p.begin(), p, fresh);

  // X keeps keys 0 to t - 2 and pairs 0 to t - 1. Key t - 1 moves up.
  Shape left{{full.keys.begin(), full.keys.begin() + (t - 1)}, {full.offsets.begin(), full.offsets.begin() + t},
             {full.children.begin(), full.children.begin() + t}};
  EXPECT_EQ(x.Read(), left);
  // The sibling's offsets are rebased by subtracting 10t, the count of records left in X, so that
  // its first pair starts again at 0.
  Shape right{{full.keys.begin() + t, full.keys.end()}, {}, {full.children.begin() + t, full.children.end()}};
  for (int32_t i = 0; i < t; ++i) right.offsets.push_back(static_cast<uint32_t>(10 * i));
  EXPECT_EQ(y.Read(), right);
  // The pair after the separator counts the records left in X; the caller sets its child.
  const Shape up = parent.Read();
  ASSERT_EQ(up.keys.size(), 1u);
  EXPECT_EQ(up.keys[0], full.keys[static_cast<size_t>(t - 1)]);
  EXPECT_EQ(up.offsets, (std::vector<uint32_t>{0, static_cast<uint32_t>(10 * t)}));
  // X is zero from its old key m on.
  const size_t used = 16 + static_cast<size_t>(t - 1) * (K + 8);
  EXPECT_EQ(std::vector<unsigned char>(x.bytes().begin() + static_cast<std::ptrdiff_t>(used), x.bytes().end()),
            std::vector<unsigned char>(4096 - used, 0));
}

TEST(ZdBTreeNodeTest, SplittingANodeOfFewerThanTwoKeysIsRefusedAndChangesNothing) {
  for (const Shape& shape : {Shape{{}, {0}, {1}}, Shape{{"a"}, {0, 4}, {1, 2}}}) {
    Page x, parent, y;
    x.Write(shape);
    parent.Write(Shape{{}, {0}, {50}});
    const auto before = x.bytes();
    const auto parentBefore = parent.bytes();
    ZdBTreeNode node(x.data(), K), p(parent.data(), K), fresh(y.data(), K);
    // The refusal must come before any write, because all three pages are compared with their
    // earlier bytes.
    EXPECT_EQ(ErrorOf([&] { node.Split(p.begin(), p, fresh); }), "Cannot split node; too few entries");
    EXPECT_EQ(x.bytes(), before);
    EXPECT_EQ(parent.bytes(), parentBefore);
    EXPECT_EQ(y.bytes(), std::vector<unsigned char>(4096, 0));
  }
}

TEST(ZdBTreeNodeTest, MergingAppendsTheSeparatorAndTheSiblingAndEmptiesTheSibling) {
  Page parent, left, right;
  parent.Write(Shape{{"m"}, {0, 30}, {1, 2}});
  left.Write(Shape{{"c", "f"}, {0, 10, 20}, {10, 11, 12}});
  right.Write(Shape{{"p", "s"}, {0, 7, 15}, {13, 14, 15}});
  ZdBTreeNode p(parent.data(), K), l(left.data(), K), r(right.data(), K);
  // The parent separator comes down between the two nodes. The right node's offsets are shifted by
  // the separator's offset of 30, so 0, 7, 15 become 30, 37, 45.
  l.Merge(p.begin(), p, r);
  EXPECT_EQ(left.Read(), (Shape{{"c", "f", "m", "p", "s"}, {0, 10, 20, 30, 37, 45}, {10, 11, 12, 13, 14, 15}}));
  // The parent loses the separator and the pair after it, keeping only its first pair.
  EXPECT_EQ(parent.Read(), (Shape{{}, {0}, {1}}));
  EXPECT_EQ(r.GetNumberOfKeys(), 0u);
  EXPECT_TRUE(r.begin() == r.end());
}

TEST(ZdBTreeNodeTest, RotatingMovesOneChildAcrossTheSeparatorWithItsRecords) {
  {
    Page parent, left, right;
    parent.Write(Shape{{"m"}, {0, 25}, {1, 2}});
    left.Write(Shape{{"c"}, {0, 10}, {10, 11}});
    right.Write(Shape{{"p", "s", "v"}, {0, 7, 15, 22}, {13, 14, 15, 16}});
    ZdBTreeNode p(parent.data(), K), l(left.data(), K), r(right.data(), K);
    // The separator "m" comes down into the left node, carrying the right node's first child 13 at
    // offset 25. "p" goes up with offset 25 + 7 = 32. The right node's remaining offsets drop by
    // 7.
    l.RotateLeft(p.begin(), r);
    EXPECT_EQ(left.Read(), (Shape{{"c", "m"}, {0, 10, 25}, {10, 11, 13}}));
    EXPECT_EQ(parent.Read(), (Shape{{"p"}, {0, 32}, {1, 2}}));
    EXPECT_EQ(right.Read(), (Shape{{"s", "v"}, {0, 8, 15}, {14, 15, 16}}));
  }
  {
    Page parent, left, right;
    parent.Write(Shape{{"m"}, {0, 30}, {1, 2}});
    left.Write(Shape{{"c", "f"}, {0, 10, 20}, {10, 11, 12}});
    right.Write(Shape{{"p"}, {0, 7}, {13, 14}});
    ZdBTreeNode p(parent.data(), K), l(left.data(), K), r(right.data(), K);
    // The left node's last key "f" goes up, and its offset 20 becomes the separator's. The old
    // separator "m" comes down first in the right node with child 12, which holds 30 - 20 = 10
    // records, so "p" moves from 7 to 17.
    l.RotateRight(p.begin(), r);
    EXPECT_EQ(left.Read(), (Shape{{"c"}, {0, 10}, {10, 11}}));
    EXPECT_EQ(parent.Read(), (Shape{{"f"}, {0, 20}, {1, 2}}));
    EXPECT_EQ(right.Read(), (Shape{{"m", "p"}, {0, 10, 17}, {12, 13, 14}}));
  }
}

TEST(ZdBTreeNodeTest, EntryRoutinesOpenAndCloseSlots) {
  Page page;
  page.Write(Shape{{"b", "f"}, {0, 4, 9}, {1, 2, 3}});
  ZdBTreeNode node(page.data(), K);

  // A record key writes its comparable form into the opened slot; the caller sets the pair after it.
  ZdRecordKeyAlpha key(K, "d");
  ZdBTreeNodeEntry it = node.begin() + 1;
  // The slot opens before the entry, and the keys from there on shift one place right.
  InsertKey(node, it, key);
  it.SetRightOffset(6);
  it.SetRightChild(7);
  EXPECT_EQ(page.Read(), (Shape{{"b", "d", "f"}, {0, 4, 6, 9}, {1, 2, 7, 3}}));

  // Removing an entry takes its key and the pair after it, here (4, 2). Pair 0 stays.
  RemoveEntry(node, node.begin());
  EXPECT_EQ(page.Read(), (Shape{{"d", "f"}, {0, 6, 9}, {1, 7, 3}}));
  // The vacated entry and the 8 bytes behind it are zero again.
  const size_t end = 16 + 2 * (K + 8);
  for (size_t i = end; i < end + K + 16; ++i) EXPECT_EQ(page.bytes()[i], 0) << i;

  // The key count drops to 0. Pair 0, with its child, is kept.
  MakeEmpty(node);
  EXPECT_EQ(page.Read(), (Shape{{}, {0}, {1}}));
  const auto before = page.bytes();
  // Removing from a node with no keys leaves the page untouched.
  RemoveEntry(node, node.begin());
  EXPECT_EQ(page.bytes(), before);
}

}  // namespace
