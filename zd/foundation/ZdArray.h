// Untyped dynamic arrays of fixed-size elements copied by value (ZdArray), their sorted form with
// binary search (ZdSortedArray) and an owning array of object pointers (ZdPointerArray).
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "ZdAlloc.h"

class ZdInputStreamInterface;
class ZdOutputStreamInterface;

// Orders a key against an element: negative when the key sorts before it, 0 when equal, positive after.
using ZdCompareFunction = int (*)(const void* key, const void* element);
// Converts count elements in place before writing and after reading (and back after writing).
using ZdArrayConvertFunction = void (*)(void* data, int32_t count);

// Compare the signed 16-bit / 32-bit values at the two pointers: 1, -1 or 0. Only the value's own
// bytes are read, so a larger element is ordered by its leading value.
int ZdCompareShort(const void* key, const void* element);
int ZdCompareLong(const void* key, const void* element);

// Binary search over count elements of elementSize bytes. Returns the element equal to the key (the
// first of an equal run when first is set, the last otherwise) with found = true, or the insertion
// point (possibly one past the last element) with found = false.
const void* ZdBinarySearch(const void* key, const void* elements, int32_t count, uint16_t elementSize,
                           ZdCompareFunction compare, bool& found, bool first);

class ZdArray {
public:
  explicit ZdArray(int16_t elementSize, int32_t initialCount = 0);
  ZdArray(const ZdArray& other);
  ZdArray& operator=(const ZdArray& other);
  virtual ~ZdArray() = default;

  // Starts over with initialCount zero elements of elementSize bytes; the first index becomes 0.
  void Setup(int16_t elementSize, int32_t initialCount);
  // Becomes an exact copy of other: element size, count, bytes, allocation block and first index.
  void Copy(const ZdArray& other);
  // Exchanges the contents (elements, element size, block size, first index) of two arrays; never fails.
  void Swap(ZdArray& other) noexcept {
    std::swap(elementSize_, other.elementSize_);
    std::swap(allocationBlock_, other.allocationBlock_);
    std::swap(count_, other.count_);
    std::swap(firstIndex_, other.firstIndex_);
    storage_.Swap(other.storage_);
  }

  // Inserts the element (null = zero bytes) before position and returns where it went; a position
  // below the first index appends.
  int32_t AddElement(const void* element, int32_t position) {
    // Appending into room already allocated is what the record loops do, element after element.
    if (position < firstIndex_ && element && static_cast<int64_t>(firstIndex_) + count_ < INT32_MAX &&
        (static_cast<int64_t>(count_) + 1) * elementSize_ <= storage_.GetSize()) {
      std::memcpy(storage_.GetData() + static_cast<int64_t>(count_) * elementSize_, element,
                  static_cast<size_t>(elementSize_));
      return firstIndex_ + count_++;
    }
    return InsertElementAt(element, position);
  }
  void CheckIndex(int32_t index) const;
  void* GetElement(void* buffer, int32_t index) const {
    if (index >= firstIndex_ && static_cast<int64_t>(index) - firstIndex_ < count_) {
      std::memcpy(buffer, ElementAt(index), static_cast<size_t>(elementSize_));
      return buffer;
    }
    return GetCheckedElement(buffer, index);
  }
  // Typed forms for elements of exactly sizeof(T) bytes, such as pointers: appending into room already
  // allocated and reading an element are then a single move. Another size raises
  // "Element of %d bytes in an array of %d-byte elements".
  template <class T>
  int32_t AppendValue(const T& value) {
    if (sizeof(T) != static_cast<size_t>(elementSize_)) RaiseElementSize(sizeof(T));
    if (static_cast<int64_t>(firstIndex_) + count_ < INT32_MAX &&
        (static_cast<int64_t>(count_) + 1) * elementSize_ <= storage_.GetSize()) {
      std::memcpy(storage_.GetData() + static_cast<int64_t>(count_) * elementSize_, &value, sizeof(T));
      return firstIndex_ + count_++;
    }
    return InsertElementAt(&value, EndPosition());
  }
  template <class T>
  T GetValue(int32_t index) const {
    if (sizeof(T) != static_cast<size_t>(elementSize_)) RaiseElementSize(sizeof(T));
    T value;
    if (index >= firstIndex_ && static_cast<int64_t>(index) - firstIndex_ < count_)
      std::memcpy(&value, ElementAt(index), sizeof(T));
    else
      GetCheckedElement(&value, index);
    return value;
  }
  void PutElement(const void* element, int32_t index);
  void RemoveElement(int32_t index);
  void RemoveAllElements();
  int32_t Truncate(int32_t n);

  void SetAllocationBlockSize(int32_t bytes);
  int32_t GetAllocationBlockSize() const { return allocationBlock_; }
  void SetElementSize(int16_t elementSize);
  int16_t GetElementSize() const { return elementSize_; }
  int32_t GetNumElements() const { return count_; }
  int32_t GetFirstIndex() const { return firstIndex_; }
  void SetFirstIndex(int32_t firstIndex) { firstIndex_ = firstIndex; }

  // Sorts in place with the C library's quicksort; the order of equal elements is unspecified.
  void Sort(ZdCompareFunction compare);

  // Stream form: ZdHeader (type 0, version 400), element size, block, byte count, count, first index,
  // then the elements. A conversion is applied to the elements in place for the write and applied
  // again afterwards, so it must be its own inverse; memory is left as it was, on failure too.
  void Write(ZdOutputStreamInterface& stream, ZdArrayConvertFunction convert = nullptr) const;
  void Read(ZdInputStreamInterface& stream, ZdArrayConvertFunction convert = nullptr);

protected:
  // Tables reshape their data row by row with these.
  friend class ZdTable;

  // Address of an element already checked by CheckIndex.
  unsigned char* ElementAt(int32_t index) const {
    return storage_.GetData() + (static_cast<int64_t>(index) - firstIndex_) * elementSize_;
  }
  unsigned char* Elements() const { return storage_.GetData(); }

private:
  // The general forms of AddElement and GetElement, with their checks and errors.
  int32_t InsertElementAt(const void* element, int32_t position);
  void* GetCheckedElement(void* buffer, int32_t index) const;
  [[noreturn]] void RaiseElementSize(size_t bytes) const;
  // The index after the last element, at most INT32_MAX (which InsertElementAt refuses).
  int32_t EndPosition() const {
    const int64_t end = static_cast<int64_t>(firstIndex_) + count_;
    return end < INT32_MAX ? static_cast<int32_t>(end) : INT32_MAX;
  }

  int16_t elementSize_ = 1;
  int32_t allocationBlock_ = 128;
  int32_t count_ = 0;
  int32_t firstIndex_ = 0;
  ZdResizableChunk storage_;
};

// A ZdArray kept in the order of a comparison function.
class ZdSortedArray : public ZdArray {
public:
  ZdSortedArray(int16_t elementSize, ZdCompareFunction compare, int32_t initialCount = 0);
  ZdSortedArray(const ZdSortedArray& other) = default;
  ZdSortedArray& operator=(const ZdSortedArray& other) = default;
  ~ZdSortedArray() override = default;

  void SetCompareFunction(ZdCompareFunction compare) { compare_ = compare; }
  ZdCompareFunction GetCompareFunction() const { return compare_; }

  // Index of an element equal to the key (first or last of an equal run), or -1.
  int32_t FindElement(const void* key, bool first = true) const;
  // Index of the first/last equal element when found, else where the key would be inserted.
  int32_t GetInsertionIndex(const void* key, bool* found = nullptr, bool first = true) const;
  // Inserts in order (before the equal elements when first is set, after them otherwise); returns the index.
  int32_t InsertElement(const void* element, bool first = true);

private:
  ZdCompareFunction compare_;
};

// Base of the objects a ZdPointerArray owns.
class ZdArrayPointerObject {
public:
  virtual ~ZdArrayPointerObject() = default;
};

// An array of pointers that owns the objects they point to: each element is one pointer.
class ZdPointerArray : public ZdArray {
public:
  explicit ZdPointerArray(int32_t objectOffset = 0, int32_t initialCount = 0);
  // Copying would leave two arrays owning the same objects.
  ZdPointerArray(const ZdPointerArray&) = delete;
  ZdPointerArray& operator=(const ZdPointerArray&) = delete;
  ~ZdPointerArray() override;

  // The object a stored pointer refers to (the pointer plus the object offset).
  ZdArrayPointerObject* GetObject(void* stored) const;
  // Deletes every non-null object, then empties the array.
  void DeleteAllElements();

private:
  int32_t objectOffset_;
};
