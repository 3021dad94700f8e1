// Checked allocation with an emergency reserve (so an out-of-memory failure can still be reported), and
// ZdResizableChunk, the growable byte buffer behind arrays, in-memory streams and record sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "ZdException.h"

// A block of size bytes (first byte 0 when size is not 0); never null: raises ZdMemoryException instead.
// Takes the 32000-byte emergency reserve again when none is held.
void* ZdAlloc(int32_t size);
// Releases a block from ZdAlloc; null is allowed.
void ZdFree(void* block) noexcept;
double* ZdAllocDoubleArray(int32_t count);
int16_t* ZdAllocShortArray(int32_t count);

// Releases the reserve, formats the message with the size and throws ZdMemoryException.
[[noreturn]] void ZdGenerateMemoryException(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Size of the emergency reserve.
constexpr int32_t ZdMemoryReserveSize = 32000;
// True while the emergency reserve is held.
bool ZdMemoryReserveHeld() noexcept;
// Frees the reserve for good (library shutdown); the next successful ZdAlloc takes it again.
void ZdReleaseMemoryReserve() noexcept;

// Test seam: when set, the hook is asked before every allocation the allocator makes (blocks, the reserve,
// chunk growth) and a true answer makes that allocation fail as if memory were exhausted.
using ZdAllocFailureHook = bool (*)(std::size_t bytes);
void ZdSetAllocFailureHook(ZdAllocFailureHook hook) noexcept;

class ZdResizableChunk {
public:
  // An all-zero chunk of the given size.
  explicit ZdResizableChunk(uint32_t size = 0);
  ZdResizableChunk(const ZdResizableChunk& other);
  ZdResizableChunk& operator=(const ZdResizableChunk& other);
  virtual ~ZdResizableChunk();

  void Init() noexcept;
  void Free() noexcept;
  // Grows or shrinks the buffer; with fillAll every byte becomes fill, else only bytes added by growth.
  // The same size changes nothing. On failure the chunk keeps its buffer and size.
  void ResizeChunk(uint32_t newSize, bool fillAll, unsigned char fill);
  void ResizeAndFill(uint32_t newSize, unsigned char fill) { ResizeChunk(newSize, true, fill); }
  void Copy(const ZdResizableChunk& other);
  // Exchanges the buffers of two chunks; never fails.
  void Swap(ZdResizableChunk& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }
  // Copies count bytes (clipped to what the source holds from sourceOffset) to destOffset, growing this
  // chunk when the range runs past its end; overlapping ranges are safe.
  void CopyRange(const ZdResizableChunk& source, uint32_t count, uint32_t sourceOffset, uint32_t destOffset);

  unsigned char* GetDataAt(uint32_t offset) const noexcept { return data_ + offset; }
  unsigned char* GetData() const noexcept { return data_; }
  uint32_t GetSize() const noexcept { return size_; }

private:
  unsigned char* data_ = nullptr;
  uint32_t size_ = 0;
};
