#include "ZdBTreeNode.h"

#include "ZdException.h"
#include "ZdRecordKey.h"
#include "ZdStream.h"

namespace {

constexpr const char* kNodeClass = "ZdBTreeNode";

size_t Stride(int32_t keyLength) { return static_cast<size_t>(keyLength) + 8; }

// The first entry in [begin, end) for which goesRight is false, given that goesRight holds for a
// prefix of the range only. With lastFirst the last entry is tried first: appending at the right end,
// the common case of ascending keys, then costs one comparison per node.
template <class Pred>
ZdBTreeNodeEntry PartitionPoint(ZdBTreeNodeEntry begin, ZdBTreeNodeEntry end, Pred goesRight, bool lastFirst) {
  std::ptrdiff_t count = end - begin;
  if (count == 0) return begin;
  if (lastFirst) {
    if (goesRight(end - 1)) return end;
    --count;
  }
  ZdBTreeNodeEntry first = begin;
  while (count > 0) {
    const std::ptrdiff_t half = count / 2;
    ZdBTreeNodeEntry mid = first + half;
    if (goesRight(mid)) {
      first = mid + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first;
}

}  // namespace

uint32_t ZdBTreeNode::GetNumberOfKeys() const { return ZdLoadLE32(page_); }

void ZdBTreeNode::SetNumberOfKeys(uint32_t n) { ZdStoreLE32(page_, n); }

int32_t ZdBTreeNode::GetParentPage() const { return static_cast<int32_t>(ZdLoadLE32(page_ + 4)); }

void ZdBTreeNode::SetParentPage(int32_t page) { ZdStoreLE32(page_ + 4, static_cast<uint32_t>(page)); }

ZdBTreeNodeEntry ZdBTreeNode::FindChild(const ZdBTreeKey& key, bool lastFirst) const {
  const int32_t length = keyLength_;
  if (!lastFirst && length > 0 && length <= 8) {
    // Short keys compare as numbers, in a search without branches on them: a branch that goes either
    // way at random costs more than the comparison. Each step asks for the keys of both possible next
    // steps, so that the next comparison rarely waits.
    // A node's key is read as 8 bytes (a pair follows it in the page) and shifted down to its length; of
    // the key looked for only its length is readable.
    const unsigned shift = static_cast<unsigned>(8 - length) * 8;
    const uint64_t wanted = ZdShortKeyWord(key.bytes, length) >> shift;
    const size_t stride = static_cast<size_t>(length) + 8;
    const unsigned char* first = begin_.GetKeyBytes();
    size_t count = static_cast<size_t>(end_ - begin_);
    if (count == 0) return begin_;
    while (count > 1) {
      const size_t half = count / 2;
      const size_t next = (count - half) / 2;
      __builtin_prefetch(first + next * stride);
      __builtin_prefetch(first + (half + next) * stride);
      first = (ZdShortKeyWord(first + half * stride, 8) >> shift) <= wanted ? first + half * stride : first;
      count -= half;
    }
    if ((ZdShortKeyWord(first, 8) >> shift) <= wanted) first += stride;
    return ZdBTreeNodeEntry(const_cast<unsigned char*>(first), length);
  }
  return PartitionPoint(
      begin_, end_, [&](const ZdBTreeNodeEntry& e) { return ZdCompareKeys(e.GetKeyBytes(), key.bytes, length) <= 0; },
      lastFirst);
}

ZdBTreeNodeEntry ZdBTreeNode::FindChildByKey(const ZdBTreeKey& key) const { return FindChild(key, false); }

ZdBTreeNodeEntry ZdBTreeNode::DecrementSearch(const ZdBTreeKey& key) {
  ZdBTreeNodeEntry it = FindChild(key, false);
  SubtractOffsets(it, end_, 1);
  return it;
}

ZdBTreeNodeEntry ZdBTreeNode::IncrementSearch(const ZdBTreeKey& key) {
  // Insertions often come in ascending order: the last key is tried first.
  ZdBTreeNodeEntry it = FindChild(key, true);
  AddOffsets(it, end_, 1);
  return it;
}

ZdBTreeNodeEntry ZdBTreeNode::SequenceNumberSearch(uint32_t s) const {
  // The offsets never decrease, so the pairs at or below s form a prefix.
  return PartitionPoint(begin_, end_, [&](const ZdBTreeNodeEntry& e) { return s >= e.GetRightOffset(); }, false);
}

ZdBTreeNodeEntry ZdBTreeNode::SequenceNumberDecrementSearch(uint32_t s) {
  ZdBTreeNodeEntry it = SequenceNumberSearch(s);
  SubtractOffsets(it, end_, 1);
  return it;
}

ZdBTreeNodeEntry ZdBTreeNode::SequenceNumberIncrementSearch(uint32_t s) {
  ZdBTreeNodeEntry it = SequenceNumberSearch(s);
  AddOffsets(it, end_, 1);
  return it;
}

void ZdBTreeNode::Split(ZdBTreeNodeEntry p, ZdBTreeNode& parent, ZdBTreeNode& newNode) {
  ZdTraced("Split()", kNodeClass, [&] {
    const auto n = static_cast<uint32_t>(end_ - begin_);
    const uint32_t m = n / 2;
    ZdBTreeNodeEntry mid = begin_ + m;
    if (mid == begin_ || mid == end_) ZdGenerateException("Cannot split node; too few entries", kNodeClass);
    const uint32_t r = n - m - 1;
    unsigned char* spanStart = mid.GetKeyBytes();
    unsigned char* spanEnd = end_.GetKeyBytes();

    end_ = mid;
    SetNumberOfKeys(m);

    std::memmove(newNode.page_ + 8, mid.GetKeyBytes() + keyLength_, r * Stride(keyLength_) + 8);
    newNode.end_ = newNode.begin_ + r;
    newNode.SetNumberOfKeys(r);

    const uint32_t d = newNode.begin_.GetLeftOffset();
    SubtractOffsets(newNode.begin_, newNode.end_, d);
    newNode.begin_.SetLeftOffset(0);

    InsertSeparator(parent, p, *mid);
    p.SetRightOffset(p.GetLeftOffset() + mid.GetRightOffset());

    std::memset(spanStart, 0, static_cast<size_t>(spanEnd - spanStart));
  });
}

void ZdBTreeNode::Merge(ZdBTreeNodeEntry p, ZdBTreeNode& parent, ZdBTreeNode& right) {
  const auto r = static_cast<uint32_t>(right.end_ - right.begin_);
  SetNumberOfKeys(GetNumberOfKeys() + r + 1);
  std::memcpy(end_.GetKeyBytes(), p.GetKeyBytes(), static_cast<size_t>(keyLength_));
  std::memmove(end_.GetKeyBytes() + keyLength_, right.page_ + 8, r * Stride(keyLength_) + 8);
  ZdBTreeNodeEntry oldEnd = end_;
  end_ = end_ + (r + 1);
  AddOffsets(oldEnd, end_, p.GetRightOffset() - p.GetLeftOffset());
  RemoveEntry(parent, p);
  MakeEmpty(right);
}

void ZdBTreeNode::RotateLeft(ZdBTreeNodeEntry p, ZdBTreeNode& right) {
  InsertSeparator(*this, end_, *p);
  end_.SetLeftChild(right.begin_.GetLeftChild());
  end_.SetLeftOffset(p.GetRightOffset() - p.GetLeftOffset());
  std::memcpy(p.GetKeyBytes(), right.begin_.GetKeyBytes(), static_cast<size_t>(keyLength_));
  p.SetRightOffset(p.GetRightOffset() + right.begin_.GetRightOffset());
  right.begin_.SetLeftChild(right.begin_.GetRightChild());
  SubtractOffsets(right.begin_, right.end_, right.begin_.GetRightOffset());
  RemoveEntry(right, right.begin_);
}

void ZdBTreeNode::RotateRight(ZdBTreeNodeEntry p, ZdBTreeNode& right) {
  ZdBTreeNodeEntry last = end_ - 1;
  InsertSeparator(right, right.begin_, *p);
  ZdBTreeNodeEntry first = right.begin_;
  first.SetRightChild(first.GetLeftChild());
  first.SetRightOffset(0);
  first.SetLeftChild(end_.GetLeftChild());
  AddOffsets(right.begin_, right.end_, p.GetRightOffset() - p.GetLeftOffset() - end_.GetLeftOffset());
  std::memcpy(p.GetKeyBytes(), last.GetKeyBytes(), static_cast<size_t>(keyLength_));
  p.SetRightOffset(p.GetLeftOffset() + last.GetRightOffset());
  RemoveEntry(*this, last);
}

void SubtractOffsets(ZdBTreeNodeEntry first, ZdBTreeNodeEntry last, uint32_t value) {
  for (; first != last; ++first) first.SetRightOffset(first.GetRightOffset() - value);
}

void AddOffsets(ZdBTreeNodeEntry first, ZdBTreeNodeEntry last, uint32_t value) {
  for (; first != last; ++first) first.SetRightOffset(first.GetRightOffset() + value);
}

namespace {

// Opens one entry's room at it: the bytes from key(it) to the end move up by K + 8.
void OpenSlot(ZdBTreeNode& node, ZdBTreeNodeEntry it) {
  ZdBTreeNodeEntry end = node.end();
  if (it != end) {
    std::memmove(it.GetKeyBytes() + Stride(node.GetKeyLength()), it.GetKeyBytes(),
                 static_cast<size_t>(end.GetKeyBytes() - it.GetKeyBytes()));
  }
  node.SetEnd(end + 1);
  node.SetNumberOfKeys(node.GetNumberOfKeys() + 1);
}

}  // namespace

void InsertSeparator(ZdBTreeNode& node, ZdBTreeNodeEntry it, const ZdBTreeKey& key) {
  // The key is copied aside first: it may lie among the bytes that move.
  unsigned char copy[kZdBTreeMaxKeyLength];
  const auto length = static_cast<size_t>(node.GetKeyLength());
  std::memcpy(copy, key.bytes, length);
  OpenSlot(node, it);
  std::memcpy(it.GetKeyBytes(), copy, length);
}

void InsertKey(ZdBTreeNode& node, ZdBTreeNodeEntry it, const ZdRecordKey& key) {
  OpenSlot(node, it);
  key.GetComparableKey(it.GetKeyBytes());
}

void RemoveEntry(ZdBTreeNode& node, ZdBTreeNodeEntry it) {
  ZdBTreeNodeEntry end = node.end();
  if (node.begin() == end || !(it < end)) return;
  ZdBTreeNodeEntry next = it + 1;
  std::memmove(it.GetKeyBytes(), next.GetKeyBytes(), static_cast<size_t>(end.GetKeyBytes() - next.GetKeyBytes()));
  --end;
  node.SetEnd(end);
  std::memset(end.GetKeyBytes(), 0, static_cast<size_t>(node.GetKeyLength()) + 16);
  node.SetNumberOfKeys(node.GetNumberOfKeys() - 1);
}

void MakeEmpty(ZdBTreeNode& node) {
  node.SetNumberOfKeys(0);
  node.begin().SetLeftOffset(0);
  node.SetEnd(node.begin());
}
