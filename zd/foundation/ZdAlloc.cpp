// Checked allocation, the emergency reserve and resizable chunks.
#include "ZdAlloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One library-wide reserve; the library runs on one thread.
void* memoryReserve = nullptr;
ZdAllocFailureHook allocFailureHook = nullptr;

// Consults the test hook first, so a refusal looks exactly like real exhaustion to every caller.
bool HookRefuses(std::size_t bytes) noexcept { return allocFailureHook && allocFailureHook(bytes); }

// Returns null instead of throwing, so the callers can decide between retrying, unwinding and
// raising.
void* RawAlloc(std::size_t bytes) noexcept {
  if (HookRefuses(bytes))
    return nullptr;
  return ::operator new[](bytes, std::nothrow);
}

void RawFree(void* block) noexcept { ::operator delete[](block); }

}  // namespace

bool ZdMemoryReserveHeld() noexcept { return memoryReserve != nullptr; }

// Freeing a null reserve is harmless, so this may run repeatedly or before any allocation.
void ZdReleaseMemoryReserve() noexcept {
  RawFree(memoryReserve);
  memoryReserve = nullptr;
}

void ZdSetAllocFailureHook(ZdAllocFailureHook hook) noexcept { allocFailureHook = hook; }

void ZdGenerateMemoryException(const char* format, ...) {
  // The reserve is dropped before anything else so that formatting the message and unwinding have
  // memory to work with; the message is cut to 127 characters.
  ZdReleaseMemoryReserve();
  char message[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  throw ZdMemoryException(message);
}

void* ZdAlloc(int32_t size) {
  if (size < 0)
    ZdGenerateMemoryException("Bad memory allocation request - tried to allocate %d bytes.", size);
  // A size of 0 still gets a distinct non-null block from the nothrow allocator, whose first byte
  // is left untouched.
  void* block = RawAlloc(static_cast<std::size_t>(size));
  if (block) {
    if (size != 0)
      *static_cast<unsigned char*>(block) = 0;
    // The reserve is taken back after the block rather than before, and if it cannot be had the
    // block is given up too, so a successful return always leaves the reserve held.
    if (!memoryReserve) {
      memoryReserve = RawAlloc(ZdMemoryReserveSize);
      if (!memoryReserve) {
        RawFree(block);
        block = nullptr;
      }
    }
  }
  if (!block)
    ZdGenerateMemoryException("Out of memory - tried to allocate %d bytes.", size);
  return block;
}

void ZdFree(void* block) noexcept { RawFree(block); }

namespace {

// Element counts whose byte size does not fit the allocator's signed 32-bit size are bad requests.
int32_t ArrayBytes(int32_t count, int32_t elementSize) {
  // The product is formed in 64 bits so it cannot wrap: 300000000 doubles give 2400000000 bytes,
  // above INT32_MAX, and are reported; a negative count gives a negative product and is reported
  // the same way.
  const int64_t bytes = static_cast<int64_t>(count) * elementSize;
  if (bytes < 0 || bytes > INT32_MAX)
    ZdGenerateMemoryException("Bad memory allocation request - tried to allocate %lld bytes.",
                              static_cast<long long>(bytes));
  return static_cast<int32_t>(bytes);
}

}  // namespace

double* ZdAllocDoubleArray(int32_t count) {
  return static_cast<double*>(ZdAlloc(ArrayBytes(count, sizeof(double))));
}

int16_t* ZdAllocShortArray(int32_t count) {
  return static_cast<int16_t*>(ZdAlloc(ArrayBytes(count, sizeof(int16_t))));
}

ZdResizableChunk::ZdResizableChunk(uint32_t size) {
  ZdTraced("Constructor", "ZdResizableChunk", [&] { ResizeAndFill(size, 0); });
}

ZdResizableChunk::ZdResizableChunk(const ZdResizableChunk& other) {
  ZdTraced("Copy constructor", "ZdResizableChunk", [&] { Copy(other); });
}

ZdResizableChunk& ZdResizableChunk::operator=(const ZdResizableChunk& other) {
  ZdTraced("Assignment operator", "ZdResizableChunk", [&] { Copy(other); });
  return *this;
}

ZdResizableChunk::~ZdResizableChunk() { Free(); }

void ZdResizableChunk::Init() noexcept {
  data_ = nullptr;
  size_ = 0;
}

void ZdResizableChunk::Free() noexcept {
  std::free(data_);
  Init();
}

void ZdResizableChunk::ResizeChunk(uint32_t newSize, bool fillAll, unsigned char fill) {
  ZdTraced("ResizeChunk()", "ZdResizableChunk", [&] {
    // Returning early keeps the buffer even when fillAll is set, so the bytes are not refilled.
    if (newSize == size_)
      return;
    if (newSize == 0) {
      Free();
      return;
    }
    // realloc leaves the old buffer valid on failure, so data_ and size_ are still consistent when
    // the exception leaves.
    void* grown = HookRefuses(newSize) ? nullptr : std::realloc(data_, newSize);
    if (!grown)
      ZdGenerateMemoryException("Could not reallocate chunk - tried to allocate %d bytes.", static_cast<int>(newSize));
    data_ = static_cast<unsigned char*>(grown);
    // Growing from 4 to 10 bytes without fillAll sets bytes 4 to 9 to fill; shrinking without
    // fillAll writes nothing.
    if (fillAll)
      std::memset(data_, fill, newSize);
    else if (newSize > size_)
      std::memset(data_ + size_, fill, newSize - size_);
    size_ = newSize;
  });
}

void ZdResizableChunk::Copy(const ZdResizableChunk& other) {
  ZdTraced("Copy()", "ZdResizableChunk", [&] {
    if (&other == this)
      return;
    // Resizing first means an equal-sized target reuses its buffer instead of reallocating.
    ResizeChunk(other.size_, false, 0);
    if (size_)
      std::memcpy(data_, other.data_, size_);
  });
}

void ZdResizableChunk::CopyRange(const ZdResizableChunk& source, uint32_t count, uint32_t sourceOffset,
                                 uint32_t destOffset) {
  ZdTraced("CopyRange()", "ZdResizableChunk", [&] {
    // An offset equal to the size is allowed: at the source it copies nothing, at the destination
    // it appends.
    if (sourceOffset > source.size_)
      ZdGenerateException("Invalid source offset %u passed to CopyRange()", "ZdResizableChunk", sourceOffset);
    if (destOffset > size_)
      ZdGenerateException("Invalid destination offset %u passed to CopyRange()", "ZdResizableChunk", destOffset);
    // Clipping example: source size 10, sourceOffset 6, count 8 gives count 4.
    if (count > source.size_ - sourceOffset)
      count = source.size_ - sourceOffset;
    if (count == 0)
      return;
    const uint64_t end = static_cast<uint64_t>(destOffset) + count;
    if (end > UINT32_MAX)
      ZdGenerateException("Invalid destination offset %u passed to CopyRange()", "ZdResizableChunk", destOffset);
    // When source is this chunk, growing may move its buffer: take the source address afterwards.
    if (end > size_)
      ResizeChunk(static_cast<uint32_t>(end), false, 0);
    // memmove handles the overlap that arises when source is this chunk.
    std::memmove(data_ + destOffset, source.data_ + sourceOffset, count);
  });
}
