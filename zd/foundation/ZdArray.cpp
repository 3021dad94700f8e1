/*
 * Stores fixed-size elements as raw bytes in one ZdResizableChunk, addressed by indices counted
 * from a settable first index. Insertions grow the chunk to the bytes needed plus the allocation
 * block and shift the tail up with memmove; removals shift it back down without shrinking the
 * chunk. Write and Read share one stream layout, and Read checks the stored sizes against each
 * other and against the stream before allocating. ZdSortedArray places elements through
 * ZdBinarySearch and AddElement, and ZdPointerArray deletes the object that each stored pointer
 * leads to.
 */
#include "ZdArray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ZdException.h"
#include "ZdStream.h"

namespace {

constexpr char kArrayHeaderType = 0;
constexpr int16_t kArrayVersion = 400;

// Five elements, but never under 128 bytes: a 40-byte element gives 200, a 2-byte element gives
// 128.
int32_t DefaultBlock(int16_t elementSize) { return std::max<int32_t>(128, 5 * static_cast<int32_t>(elementSize)); }

// Byte sizes are computed in 64 bits: element size x count overflows 32 bits long before memory runs out.
uint32_t CheckedBytes(int64_t bytes) {
  // Capping at INT32_MAX rather than the uint32_t range keeps byte counts within the signed 32-bit
  // field that Write stores.
  if (bytes > INT32_MAX)
    ZdGenerateException("Array size of %lld bytes exceeds the limit of %d bytes", "ZdArray",
                        static_cast<long long>(bytes), static_cast<int>(INT32_MAX));
  return static_cast<uint32_t>(bytes);
}

}  // namespace

int ZdCompareShort(const void* key, const void* element) {
  int16_t left, right;
  // Copying out with memcpy lets keys and elements sit at any byte offset in the buffer, with no
  // alignment required.
  std::memcpy(&left, key, sizeof left);
  std::memcpy(&right, element, sizeof right);
  return left > right ? 1 : (left < right ? -1 : 0);
}

int ZdCompareLong(const void* key, const void* element) {
  int32_t left, right;
  std::memcpy(&left, key, sizeof left);
  std::memcpy(&right, element, sizeof right);
  return left > right ? 1 : (left < right ? -1 : 0);
}

const void* ZdBinarySearch(const void* key, const void* elements, int32_t count, uint16_t elementSize,
                           ZdCompareFunction compare, bool& found, bool first) {
  const unsigned char* base = static_cast<const unsigned char*>(elements);
  auto at = [&](int32_t i) { return base + static_cast<int64_t>(i) * elementSize; };
  int32_t low = 0;
  // With count 0 the loop never runs, and the result is the start of the buffer with found false.
  int32_t high = count - 1;
  int32_t mid = 0;
  found = false;
  while (!found && low <= high) {
    mid = low + (high - low) / 2;
    const int order = compare(key, at(mid));
    if (order < 0)
      high = mid - 1;
    else if (order > 0)
      low = mid + 1;
    else
      found = true;
  }
  // On a miss, low is the first element greater than the key. For 10, 20, 30 and key 25, mid 1
  // moves low to 2, mid 2 moves high to 1, and the result points at 30. Key 40 ends with low 3,
  // one past the end.
  if (!found) return at(low);
  // The loop stops at whichever equal element it meets, so a linear walk reaches the edge of the
  // run: for 5, 5, 5 it stops at index 1 and walks to 0 when first is set, to 2 otherwise.
  if (first) {
    while (mid > 0 && compare(key, at(mid - 1)) == 0) --mid;
  } else {
    while (mid < count - 1 && compare(key, at(mid + 1)) == 0) ++mid;
  }
  return at(mid);
}

// ---------------------------------------------------------------------------------------------------------
// ZdArray

ZdArray::ZdArray(int16_t elementSize, int32_t initialCount) {
  ZdTraced("Constructor", "ZdArray", [&] { Setup(elementSize, initialCount); });
}

ZdArray::ZdArray(const ZdArray& other) {
  ZdTraced("Copy constructor", "ZdArray", [&] { Copy(other); });
}

ZdArray& ZdArray::operator=(const ZdArray& other) {
  if (this != &other) Copy(other);
  return *this;
}

void ZdArray::Setup(int16_t elementSize, int32_t initialCount) {
  ZdTraced("Setup()", "ZdArray", [&] {
    if (elementSize < 1) ZdGenerateException("Array element size must be 1 or greater", "ZdArray");
    if (initialCount < 0) ZdGenerateException("Number of initial elements must be 0 or greater", "ZdArray");
    // Every check, the byte limit included, runs before ResizeChunk, so a rejected call changes
    // nothing. A count of 0 still reserves room for five elements, so the first appends take
    // AddElement's fast path.
    const uint32_t bytes =
        CheckedBytes(static_cast<int64_t>(initialCount == 0 ? 5 : initialCount) * elementSize);
    storage_.ResizeChunk(bytes, true, 0);
    // ResizeChunk leaves a buffer of unchanged size untouched; the array must start out all zero.
    if (bytes) std::memset(storage_.GetData(), 0, bytes);
    elementSize_ = elementSize;
    allocationBlock_ = DefaultBlock(elementSize);
    count_ = initialCount;
    firstIndex_ = 0;
  });
}

void ZdArray::Copy(const ZdArray& other) {
  ZdTraced("Copy()", "ZdArray", [&] {
    if (this == &other) return;
    storage_.Copy(other.storage_);
    elementSize_ = other.elementSize_;
    allocationBlock_ = other.allocationBlock_;
    count_ = other.count_;
    firstIndex_ = other.firstIndex_;
  });
}

// A position below the first index passes the first test, because its difference is negative, and
// becomes an append at the end; one past the last element is accepted, anything further is
// rejected.
int32_t ZdArray::InsertElementAt(const void* element, int32_t position) {
  // The index after the last element must stay a 32-bit index too.
  if (static_cast<int64_t>(position) - firstIndex_ > count_ || static_cast<int64_t>(firstIndex_) + count_ >= INT32_MAX)
    ZdGenerateException("Invalid position parameter, position greater than number of elements + 1", "ZdArray");
  const int64_t needed = (static_cast<int64_t>(count_) + 1) * elementSize_;
  // Growth adds the block on top of what is needed: 8-byte elements with the default 128-byte
  // block, count 5 in 40 bytes, need 48, so the chunk becomes 176 bytes and holds 22 elements.
  if (storage_.GetSize() < needed) storage_.ResizeChunk(CheckedBytes(needed + allocationBlock_), false, 0);
  if (position < firstIndex_) position = firstIndex_ + count_;
  unsigned char* place = ElementAt(position);
  const size_t tail = static_cast<size_t>(static_cast<int64_t>(firstIndex_) + count_ - position) * elementSize_;
  // memmove is used because source and destination overlap: with first index 1, count 4 and
  // position 2, the three elements from index 2 move up one slot.
  if (tail) std::memmove(place + elementSize_, place, tail);
  if (element)
    std::memcpy(place, element, static_cast<size_t>(elementSize_));
  else
    std::memset(place, 0, static_cast<size_t>(elementSize_));
  ++count_;
  return position;
}

void ZdArray::RaiseElementSize(size_t bytes) const {
  ZdGenerateException("Element of %d bytes in an array of %d-byte elements", "ZdArray", static_cast<int>(bytes),
                      static_cast<int>(elementSize_));
}

void ZdArray::CheckIndex(int32_t index) const {
  // The end is summed in 64 bits, so a first index near INT32_MAX cannot wrap into a negative
  // bound.
  if (index < firstIndex_ || static_cast<int64_t>(index) >= static_cast<int64_t>(firstIndex_) + count_)
    ZdGenerateArrayBoundException("Array index %ld out of bounds", static_cast<long>(index));
}

void* ZdArray::GetCheckedElement(void* buffer, int32_t index) const {
  return ZdTraced("GetElement()", "ZdArray", [&] {
    // The inline GetElement and GetValue come here only with an index outside the range, so for
    // them this check raises the array-bound exception.
    CheckIndex(index);
    std::memcpy(buffer, ElementAt(index), static_cast<size_t>(elementSize_));
    return buffer;
  });
}

void ZdArray::PutElement(const void* element, int32_t index) {
  ZdTraced("PutElement()", "ZdArray", [&] {
    CheckIndex(index);
    if (element)
      std::memcpy(ElementAt(index), element, static_cast<size_t>(elementSize_));
    else
      std::memset(ElementAt(index), 0, static_cast<size_t>(elementSize_));
  });
}

void ZdArray::RemoveElement(int32_t index) {
  ZdTraced("RemoveElement()", "ZdArray", [&] {
    CheckIndex(index);
    unsigned char* place = ElementAt(index);
    // Counts the elements after index: with first index 0, count 5 and index 1, three elements
    // move down one slot. The chunk keeps its size for later appends.
    const size_t tail = static_cast<size_t>(static_cast<int64_t>(firstIndex_) + count_ - 1 - index) * elementSize_;
    if (tail) std::memmove(place, place + elementSize_, tail);
    --count_;
  });
}

void ZdArray::RemoveAllElements() {
  ZdTraced("RemoveAllElements()", "ZdArray", [&] {
    // The first index is kept; only the buffer shrinks to the default block, and it is zeroed.
    const uint32_t bytes = static_cast<uint32_t>(DefaultBlock(elementSize_));
    storage_.ResizeChunk(bytes, true, 0);
    std::memset(storage_.GetData(), 0, bytes);
    count_ = 0;
  });
}

int32_t ZdArray::Truncate(int32_t n) {
  return ZdTraced("Truncate()", "ZdArray", [&] {
    // A negative n would let the count grow past the elements stored.
    if (n < 0) ZdGenerateException("Cannot truncate %ld elements", "ZdArray", static_cast<long>(n));
    if (n > count_)
      ZdGenerateException("Cannot truncate %ld elements, only %ld in array.", "ZdArray", static_cast<long>(n),
                          static_cast<long>(count_));
    count_ -= n;
    return n;
  });
}

void ZdArray::SetAllocationBlockSize(int32_t bytes) {
  ZdTraced("SetAllocationBlockSize()", "ZdArray", [&] {
    if (bytes <= 0) ZdGenerateException("Invalid block size argument of %ld", "ZdArray", static_cast<long>(bytes));
    // This many spare bytes are added beyond the need each time InsertElementAt grows the chunk.
    allocationBlock_ = bytes;
  });
}

void ZdArray::SetElementSize(int16_t elementSize) {
  ZdTraced("SetElementSize()", "ZdArray", [&] {
    if (count_ != 0) ZdGenerateException("Invalid call to SetElementSize(), array already exists.", "ZdArray");
    // Setup reserves room for five elements of the new size and resets the block size and the
    // first index.
    Setup(elementSize, 0);
  });
}

void ZdArray::Sort(ZdCompareFunction compare) {
  if (count_ > 1) std::qsort(storage_.GetData(), static_cast<size_t>(count_), static_cast<size_t>(elementSize_), compare);
}

void ZdArray::Write(ZdOutputStreamInterface& stream, ZdArrayConvertFunction convert) const {
  ZdTraced("Write()", "ZdArray", [&] {
    const int32_t bytes = count_ * elementSize_;  // bounded by the storage, which stays below 2 GB
    stream.WriteZdHeader(kArrayHeaderType, kArrayVersion);
    stream.WriteShort(elementSize_);
    stream.WriteLong(allocationBlock_);
    stream.WriteLong(bytes);
    stream.WriteLong(count_);
    stream.WriteLong(firstIndex_);
    if (bytes == 0) return;
    if (!convert) {
      stream.Write(storage_.GetData(), bytes);
      return;
    }
    // The conversion is its own inverse: applying it again restores memory, on failure too.
    convert(storage_.GetData(), count_);
    // The rethrow comes only after the second conversion, so the caller sees the stream's error
    // with memory restored.
    try {
      stream.Write(storage_.GetData(), bytes);
    } catch (...) {
      convert(storage_.GetData(), count_);
      throw;
    }
    convert(storage_.GetData(), count_);
  });
}

void ZdArray::Read(ZdInputStreamInterface& stream, ZdArrayConvertFunction convert) {
  ZdTraced("Read()", "ZdArray", [&] {
    // The header's type code (low byte of its first integer) and version both tell an array.
    const int32_t code = stream.ReadLong();
    if (static_cast<signed char>(code & 0xFF) != kArrayHeaderType || stream.ReadShort() != kArrayVersion)
      ZdGenerateException("Invalid array header information", "ZdArray");
    const int16_t elementSize = stream.ReadShort();
    const int32_t block = stream.ReadLong();
    const int32_t bytes = stream.ReadLong();
    const int32_t count = stream.ReadLong();
    const int32_t firstIndex = stream.ReadLong();
    // A stored array is untrusted: its sizes must agree, and the stream must hold the bytes it
    // announces, before anything is allocated for them.
    const int64_t remaining = stream.GetRemainingBytes();
    if (elementSize < 1 || block <= 0 || count < 0 || static_cast<int64_t>(elementSize) * count != bytes ||
        static_cast<int64_t>(firstIndex) + count > INT32_MAX || (remaining >= 0 && remaining < bytes))
      ZdGenerateException("Invalid array header information", "ZdArray");
    // All checks run before this resize, so a rejected header leaves the array untouched, though
    // the header's bytes are already consumed from the stream.
    storage_.ResizeChunk(static_cast<uint32_t>(bytes), false, 0);
    elementSize_ = elementSize;
    allocationBlock_ = block;
    firstIndex_ = firstIndex;
    count_ = 0;  // until the elements are in, the array holds none
    if (bytes) stream.Read(storage_.GetData(), bytes, true);
    count_ = count;
    if (convert && count) convert(storage_.GetData(), count);
  });
}

// ---------------------------------------------------------------------------------------------------------
// ZdSortedArray

ZdSortedArray::ZdSortedArray(int16_t elementSize, ZdCompareFunction compare, int32_t initialCount)
    : ZdArray(elementSize, initialCount), compare_(compare) {}

int32_t ZdSortedArray::GetInsertionIndex(const void* key, bool* found, bool first) const {
  bool wasFound = false;
  const void* place = ZdBinarySearch(key, Elements(), GetNumElements(), static_cast<uint16_t>(GetElementSize()),
                                     compare_, wasFound, first);
  if (found) *found = wasFound;
  // Byte distance over element size gives the zero-based offset, then the first index is added:
  // 4-byte elements, first index 1 and a result 8 bytes in give index 3.
  return static_cast<int32_t>((static_cast<const unsigned char*>(place) - Elements()) / GetElementSize()) +
         GetFirstIndex();
}

int32_t ZdSortedArray::FindElement(const void* key, bool first) const {
  bool found = false;
  const int32_t index = GetInsertionIndex(key, &found, first);
  return found ? index : -1;
}

int32_t ZdSortedArray::InsertElement(const void* element, bool first) {
  return ZdTraced("InsertElement()", "ZdSortedArray", [&] {
    bool found = false;
    int32_t index = GetInsertionIndex(element, &found, first);
    // With first unset, a hit is the last equal element, so moving one past it puts the new
    // element after the run; with first set it goes before the run's first element.
    if (found && !first) ++index;
    return AddElement(element, index);
  });
}

// ---------------------------------------------------------------------------------------------------------
// ZdPointerArray

ZdPointerArray::ZdPointerArray(int32_t objectOffset, int32_t initialCount)
    : ZdArray(static_cast<int16_t>(sizeof(void*)), initialCount), objectOffset_(objectOffset) {}

ZdPointerArray::~ZdPointerArray() {
  try {
    DeleteAllElements();
  } catch (...) {
    // Nothing can report a failure while the array itself goes away.
  }
}

ZdArrayPointerObject* ZdPointerArray::GetObject(void* stored) const {
  if (!stored) return nullptr;
  return reinterpret_cast<ZdArrayPointerObject*>(static_cast<unsigned char*>(stored) + objectOffset_);
}

void ZdPointerArray::DeleteAllElements() {
  const int32_t last = GetFirstIndex() + GetNumElements();
  for (int32_t index = GetFirstIndex(); index < last; ++index) {
    void* stored = nullptr;
    // Each pointer is copied out with memcpy, then deleted through ZdArrayPointerObject's virtual
    // destructor.
    std::memcpy(&stored, ElementAt(index), sizeof stored);
    delete GetObject(stored);
  }
  RemoveAllElements();
}
