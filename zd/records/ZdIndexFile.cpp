#include "ZdIndexFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "ZdException.h"

namespace {

constexpr char kSealMark[8] = {'Z', 'D', 'I', 'X', 'S', 'E', 'A', 'L'};
constexpr uint32_t kStateKnown = 1;
constexpr int64_t kNanosecondsPerSecond = 1000000000;

uint32_t Crc(const unsigned char* bytes, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths of 32 bits at a time.
  while (size > 0) {
    const auto piece = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    crc = crc32(crc, bytes, piece);
    bytes += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(crc);
}

void StoreState(unsigned char* out, const ZdDataFileState& state) {
  std::memcpy(out, kSealMark, sizeof kSealMark);
  ZdStoreLE64(out + 8, state.device);
  ZdStoreLE64(out + 16, state.inode);
  ZdStoreLE64(out + 24, static_cast<uint64_t>(state.size));
  ZdStoreLE64(out + 32, static_cast<uint64_t>(state.modifiedSeconds));
  ZdStoreLE32(out + 40, static_cast<uint32_t>(state.modifiedNanoseconds));
  ZdStoreLE32(out + 44, static_cast<uint32_t>(state.changedNanoseconds));
  ZdStoreLE64(out + 48, static_cast<uint64_t>(state.changedSeconds));
  ZdStoreLE32(out + 56, state.known ? kStateKnown : 0);
}

ZdDataFileState LoadState(const unsigned char* in) {
  ZdDataFileState state;
  state.known = (ZdLoadLE32(in + 56) & kStateKnown) != 0;
  if (!state.known) return state;
  state.device = ZdLoadLE64(in + 8);
  state.inode = ZdLoadLE64(in + 16);
  state.size = static_cast<int64_t>(ZdLoadLE64(in + 24));
  state.modifiedSeconds = static_cast<int64_t>(ZdLoadLE64(in + 32));
  state.modifiedNanoseconds = static_cast<int32_t>(ZdLoadLE32(in + 40));
  state.changedNanoseconds = static_cast<int32_t>(ZdLoadLE32(in + 44));
  state.changedSeconds = static_cast<int64_t>(ZdLoadLE64(in + 48));
  return state;
}

}  // namespace

ZdDataFileState ZdStateOfDataFile(const char* path) {
  ZdDataFileState state;
  struct stat info {};
  if (!path || !*path || ::stat(path, &info) != 0) return state;
  state.known = true;
  state.device = static_cast<uint64_t>(info.st_dev);
  state.inode = static_cast<uint64_t>(info.st_ino);
  state.size = static_cast<int64_t>(info.st_size);
  state.modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  state.modifiedNanoseconds = static_cast<int32_t>(info.st_mtim.tv_nsec);
  state.changedSeconds = static_cast<int64_t>(info.st_ctim.tv_sec);
  state.changedNanoseconds = static_cast<int32_t>(info.st_ctim.tv_nsec);
  return state;
}

ZdDataFileState ZdMarkDataFileChanged(const char* path) {
  const ZdDataFileState before = ZdStateOfDataFile(path);
  if (!before.known) return before;
  // The clock to the nanosecond, but never at or before the time the file has: two changes within one tick
  // of the file system's clock, or a clock set back, still leave two states.
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t had = before.modifiedSeconds * kNanosecondsPerSecond + before.modifiedNanoseconds;
  const int64_t wanted = std::max<int64_t>(static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec, had + 1);
  timespec times[2] {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(wanted / kNanosecondsPerSecond);
  times[1].tv_nsec = static_cast<long>(wanted % kNanosecondsPerSecond);
  if (::utimensat(AT_FDCWD, path, times, 0) != 0) {
    // Only the owner may choose the time; anyone who may write the file may set it to now.
    times[1].tv_nsec = UTIME_NOW;
    (void)::utimensat(AT_FDCWD, path, times, 0);
  }
  return ZdStateOfDataFile(path);
}

void ZdSealIndexBytes(std::string& bytes, const ZdDataFileState& state) {
  const size_t start = bytes.size();
  bytes.resize(start + kZdIndexSealLength);
  auto* seal = reinterpret_cast<unsigned char*>(bytes.data()) + start;
  StoreState(seal, state);
  ZdStoreLE32(seal + 60, Crc(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size() - 4));
}

ZdIndexFileVerdict ZdJudgeIndexFile(const unsigned char* bytes, size_t size, const ZdDataFileState& now) {
  if (size < kZdIndexSealLength) return ZdIndexFileVerdict::kUnsealed;
  const unsigned char* seal = bytes + size - kZdIndexSealLength;
  if (std::memcmp(seal, kSealMark, sizeof kSealMark) != 0) return ZdIndexFileVerdict::kUnsealed;
  if (Crc(bytes, size - 4) != ZdLoadLE32(seal + 60)) return ZdIndexFileVerdict::kDamaged;
  return LoadState(seal) == now ? ZdIndexFileVerdict::kCurrent : ZdIndexFileVerdict::kStale;
}

ZdString& ZdIndexBytesStream::GetName(ZdString& name) const {
  name = name_.c_str();
  return name;
}

int32_t ZdIndexBytesStream::Read(void* buffer, int32_t count, bool mustRead) {
  if (count <= 0) return 0;
  const size_t n = std::min(static_cast<size_t>(count), size_ - position_);
  if (mustRead && n < static_cast<size_t>(count))
    ZdGenerateException("Could not read %d bytes at position %lu of \"%s\"; the index ends there", "ZdIndexFile",
                        static_cast<int>(count), static_cast<unsigned long>(position_), name_.c_str());
  if (n > 0) std::memcpy(buffer, bytes_ + position_, n);
  position_ += n;
  return static_cast<int32_t>(n);
}

ZdString& ZdIndexBytesSink::GetName(ZdString& name) const {
  name = name_.c_str();
  return name;
}

void ZdIndexBytesSink::Write(const void* buffer, int32_t count) {
  if (count > 0) bytes_.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
}
