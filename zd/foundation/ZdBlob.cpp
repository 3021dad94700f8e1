/*
 * Keeps a blob's bytes in a ZdResizableChunk with a 32-bit position and serves them through the
 * ZdIOInterface calls. Read and Write move the position, while ReadFrom and WriteTo take an
 * explicit offset and leave it alone. Both write paths enlarge the chunk through Grow, which
 * refuses sizes beyond 32 bits and never shrinks it. Seek only validates and stores the target, so
 * reads past the end return nothing until a write extends the bytes. Locks are ZdNoLock objects,
 * and both constructors install a READ base lock.
 */
#include "ZdBlob.h"

#include <algorithm>
#include <cstring>

#include "ZdException.h"

namespace {

// The largest size or offset a uint32_t chunk can hold; 64-bit values are checked against it
// before being narrowed.
constexpr uint64_t kSizeLimit = 0xFFFFFFFFULL;

}  // namespace

ZdBlob::ZdBlob(const char* data, int32_t length) {
  ZdTraced("Constructor()", "ZdBlob", [&] {
    SetBaseLock(CreateLock(ZdIOLock::READ, 0, 0));
    SetBlob(data, length);
  });
}

// The copy gets a base lock of its own rather than sharing the other blob's.
ZdBlob::ZdBlob(const ZdBlob& other) : ZdIOInterface(), bytes_(other.bytes_), position_(other.position_), name_(other.name_) {
  SetBaseLock(CreateLock(ZdIOLock::READ, 0, 0));
}

ZdIOLock* ZdBlob::CreateLock(int32_t type, uint64_t offset, uint64_t length) {
  return new ZdNoLock(type, offset, length);
}

ZdIOInterface* ZdBlob::CreateNew(const char*, int32_t) { return new ZdBlob(); }

void ZdBlob::Grow(uint64_t size) {
  if (size > kSizeLimit) ZdGenerateException("ZdResizableChunk only supports 32-bit offsets", "ZdBlob");
  // Only enlarges, so a write inside the existing bytes keeps the length.
  if (size > bytes_.GetSize()) bytes_.ResizeChunk(static_cast<uint32_t>(size), false, 0);
}

void ZdBlob::SetBlob(const char* data, int32_t length) {
  ZdTraced("SetBlob()", "ZdBlob", [&] {
    if (length < 0) ZdGenerateException("Cannot make a blob of %d bytes", "ZdBlob", static_cast<int>(length));
    bytes_.ResizeChunk(static_cast<uint32_t>(length), true, 0);
    if (data != nullptr && length > 0) std::memcpy(bytes_.GetData(), data, static_cast<size_t>(length));
    position_ = 0;
  });
}

void ZdBlob::Read(ZdInputStreamInterface& from, int32_t n) {
  ZdTraced("Read()", "ZdBlob", [&] {
    if (n < 0) ZdGenerateException("Cannot make a blob of %d bytes", "ZdBlob", static_cast<int>(n));
    bytes_.ResizeChunk(static_cast<uint32_t>(n), true, 0);
    position_ = 0;
    if (n > 0) from.Read(bytes_.GetData(), n, true);
  });
}

int32_t ZdBlob::Read(void* buffer, int32_t count, bool mustRead) {
  return ZdTraced("Read()", "ZdBlob", [&] {
    if (count <= 0) return 0;
    const uint32_t size = bytes_.GetSize();
    // The count is clipped to the bytes left: size 10, position 7 and count 5 give 3, and a
    // position past the end gives 0.
    const uint32_t n = position_ >= size ? 0 : std::min<uint32_t>(static_cast<uint32_t>(count), size - position_);
    // The check comes before the copy, so a failed mustRead read leaves the position unmoved.
    if (mustRead && n < static_cast<uint32_t>(count))
      ZdGenerateException("Could not read %u bytes at position %u; only %u bytes in the buffer at that point", "ZdBlob",
                          static_cast<unsigned>(count), static_cast<unsigned>(position_), static_cast<unsigned>(n));
    if (n > 0) std::memcpy(buffer, bytes_.GetDataAt(position_), n);
    position_ += n;
    return static_cast<int32_t>(n);
  });
}

void ZdBlob::Write(const void* buffer, int32_t count) {
  ZdTraced("Write()", "ZdBlob", [&] {
    if (count <= 0) return;
    // The end is summed in 64 bits, so a position near 4 GB plus count exceeds kSizeLimit and Grow
    // throws instead of wrapping.
    Grow(static_cast<uint64_t>(position_) + static_cast<uint64_t>(count));
    std::memcpy(bytes_.GetDataAt(position_), buffer, static_cast<size_t>(count));
    position_ += static_cast<uint32_t>(count);
  });
}

int64_t ZdBlob::GetRemainingBytes() const {
  // Past the end this reports 0, not a negative count.
  return position_ >= bytes_.GetSize() ? 0 : static_cast<int64_t>(bytes_.GetSize() - position_);
}

int32_t ZdBlob::ReadFrom(uint64_t offset, void* buffer, int32_t count, bool mustRead) {
  return ZdTraced("ReadFrom()", "ZdBlob", [&] {
    const uint32_t size = bytes_.GetSize();
    // An offset equal to the size is allowed and reads nothing.
    if (offset > size) ZdGenerateException("Offset is past the end of allocated memory", "ZdBlob");
    if (count <= 0) return 0;
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(count), size - static_cast<uint32_t>(offset));
    if (mustRead && n < static_cast<uint32_t>(count))
      ZdGenerateException("Could not read %u bytes at position %u; only %u bytes in the buffer at that point", "ZdBlob",
                          static_cast<unsigned>(count), static_cast<unsigned>(offset), static_cast<unsigned>(n));
    if (n > 0) std::memcpy(buffer, bytes_.GetDataAt(static_cast<uint32_t>(offset)), n);
    return static_cast<int32_t>(n);
  });
}

void ZdBlob::WriteTo(uint64_t offset, const void* buffer, int32_t count) {
  ZdTraced("WriteTo()", "ZdBlob", [&] {
    // The offset is checked before count, so an oversized offset throws even with nothing to
    // write.
    if (offset > kSizeLimit) ZdGenerateException("ZdResizableChunk only supports 32-bit offsets", "ZdBlob");
    if (count <= 0) return;
    Grow(offset + static_cast<uint64_t>(count));
    std::memcpy(bytes_.GetDataAt(static_cast<uint32_t>(offset)), buffer, static_cast<size_t>(count));
  });
}

int64_t ZdBlob::Seek(int64_t offset, int whence) {
  return ZdTraced("Seek()", "ZdBlob", [&] {
    const int64_t size = bytes_.GetSize();
    int64_t target = 0;
    // Each mode rejects a target before 0: with size 100 and position 30, (-40, 1) is refused but
    // (-40, 2) moves to 60.
    switch (whence) {
      case 0:
        if (offset < 0)
          ZdGenerateException("Cannot seek to %lld from the beginning of the chunk", "ZdBlob",
                              static_cast<long long>(offset));
        target = offset;
        break;
      case 1:
        if (offset < 0 && -offset > static_cast<int64_t>(position_))
          ZdGenerateException("Cannot seek to %lld from offset %u, before beginning of the chunk", "ZdBlob",
                              static_cast<long long>(offset), static_cast<unsigned>(position_));
        target = static_cast<int64_t>(position_) + offset;
        break;
      case 2:
        if (offset < 0 && -offset > size)
          ZdGenerateException("Cannot seek to %lld from end of the chunk, only %u bytes available", "ZdBlob",
                              static_cast<long long>(offset), static_cast<unsigned>(size));
        target = size + offset;
        break;
      default:
        ZdGenerateException("Unknown offset type : %d", "ZdBlob", whence);
    }
    // Targets past the end are kept, up to the 32-bit limit.
    if (target > static_cast<int64_t>(kSizeLimit))
      ZdGenerateException("ZdResizableChunk only supports 32-bit offsets", "ZdBlob");
    position_ = static_cast<uint32_t>(target);
    return target;
  });
}

int64_t ZdBlob::Truncate(int64_t bytes) {
  return ZdTraced("Truncate()", "ZdBlob", [&]() -> int64_t {
    const uint32_t size = bytes_.GetSize();
    if (bytes < 0 || bytes > static_cast<int64_t>(size))
      ZdGenerateException("Attempt to truncate %lld bytes from a blob which is %u bytes long", "ZdBlob",
                          static_cast<long long>(bytes), static_cast<unsigned>(size));
    // bytes counts the bytes removed from the end: size 100 and Truncate(30) leave 70, while
    // Truncate(0) instead empties the blob. The result is 0 in every case.
    bytes_.ResizeChunk(bytes == 0 ? 0 : size - static_cast<uint32_t>(bytes), false, 0);
    position_ = 0;
    return 0;
  });
}

void ZdBlob::Open(const char* fileName, int32_t) {
  ZdTraced("Open()", "ZdBlob", [&] {
    ZdIO file(fileName, ZDIO_OPEN_READ | ZDIO_SHARE_READ | ZDIO_SHARE_WRITE);
    file.Lock(ZdIOLock::READ, 0, 0);
    const int64_t length = file.GetLength();
    if (static_cast<uint64_t>(length) > kSizeLimit)
      ZdGenerateException("ZdResizableChunk only supports 32-bit offsets", "ZdBlob");
    bytes_.ResizeChunk(static_cast<uint32_t>(length), false, 0);
    for (int64_t done = 0; done < length;) {
      // Pieces are capped at INT32_MAX because Read takes an int32_t count: 3,000,000,000 bytes
      // are read as 2,147,483,647 and then 852,516,353.
      const int32_t piece = static_cast<int32_t>(std::min<int64_t>(length - done, INT32_MAX));
      file.Read(bytes_.GetDataAt(static_cast<uint32_t>(done)), piece, true);
      done += piece;
    }
    file.UnLock(ZdIOLock::READ, 0, 0);
    file.Close();
    // The name changes only after the whole file has been read, so a failed open keeps the
    // previous name.
    name_ = "BLOB(";
    name_ += fileName;
    name_ += ")";
  });
}
