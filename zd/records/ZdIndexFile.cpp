#include "ZdIndexFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "ZdException.h"
#include "ZdPlatform.h"

namespace {

constexpr char kSealMark[8] = {'Z', 'D', 'I', 'X', 'S', 'E', 'L', '2'};
// The mark of the earlier seal, 72 bytes from the end of the file.
constexpr char kEarlierSealMark[8] = {'Z', 'D', 'I', 'X', 'S', 'E', 'A', 'L'};
constexpr size_t kEarlierSealLength = 72;
constexpr uint32_t kStateKnown = 1;
constexpr uint32_t kContentKnown = 2;
constexpr uint32_t kCheckSumKnown = 4;
// A content stamp reads the data file in pieces of this size.
constexpr size_t kStampPiece = 1 << 20;
constexpr int64_t kNanosecondsPerSecond = 1000000000;

// The check sum of an index file: 64 bits, computed in four lanes of 8-byte words (multiply and rotate, so
// that the lanes run side by side), then mixed down with the tail and the length. Any damage of a few bits
// changes it; it reads at memory speed, a small part of the time the index takes to read.
constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

uint64_t Rotate(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
uint64_t Round(uint64_t lane, uint64_t word) { return Rotate(lane + word * kPrime2, 31) * kPrime1; }
uint64_t Fold(uint64_t sum, uint64_t lane) { return (sum ^ Round(0, lane)) * kPrime1 + kPrime4; }

uint64_t CheckSum(const unsigned char* bytes, size_t size) {
  const unsigned char* p = bytes;
  const unsigned char* const end = bytes + size;
  uint64_t sum;
  if (size >= 32) {
    uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    for (; end - p >= 32; p += 32)
      for (int i = 0; i < 4; ++i) lanes[i] = Round(lanes[i], ZdLoadLE64(p + 8 * i));
    sum = Rotate(lanes[0], 1) + Rotate(lanes[1], 7) + Rotate(lanes[2], 12) + Rotate(lanes[3], 18);
    for (uint64_t lane : lanes) sum = Fold(sum, lane);
  } else {
    sum = kPrime5;
  }
  sum += static_cast<uint64_t>(size);
  for (; end - p >= 8; p += 8) sum = Rotate(sum ^ Round(0, ZdLoadLE64(p)), 27) * kPrime1 + kPrime4;
  for (; p < end; ++p) sum = Rotate(sum ^ (*p * kPrime5), 11) * kPrime1;
  sum ^= sum >> 33;
  sum *= kPrime2;
  sum ^= sum >> 29;
  sum *= kPrime3;
  sum ^= sum >> 32;
  return sum;
}

void StoreFacts(unsigned char* out, const ZdIndexSealFacts& facts) {
  const ZdDataFileState& state = facts.state;
  std::memcpy(out, kSealMark, sizeof kSealMark);
  ZdStoreLE64(out + 8, state.device);
  ZdStoreLE64(out + 16, state.inode);
  ZdStoreLE64(out + 24, static_cast<uint64_t>(state.size));
  ZdStoreLE64(out + 32, static_cast<uint64_t>(state.modifiedSeconds));
  ZdStoreLE32(out + 40, static_cast<uint32_t>(state.modifiedNanoseconds));
  ZdStoreLE32(out + 44, static_cast<uint32_t>(state.changedNanoseconds));
  ZdStoreLE64(out + 48, static_cast<uint64_t>(state.changedSeconds));
  ZdStoreLE32(out + 56, (state.known ? kStateKnown : 0) | (facts.contentKnown ? kContentKnown : 0) |
                            (facts.checkSumKnown ? kCheckSumKnown : 0));
  ZdStoreLE32(out + 60, 0);
  ZdStoreLE64(out + 64, facts.layout);
  ZdStoreLE64(out + 72, facts.contentKnown ? facts.content : 0);
  ZdStoreLE64(out + 80, facts.checkSumKnown ? facts.checkSum : 0);
}

ZdIndexSealFacts LoadFacts(const unsigned char* in) {
  ZdIndexSealFacts facts;
  const uint32_t flags = ZdLoadLE32(in + 56);
  ZdDataFileState& state = facts.state;
  state.known = (flags & kStateKnown) != 0;
  if (state.known) {
    state.device = ZdLoadLE64(in + 8);
    state.inode = ZdLoadLE64(in + 16);
    state.size = static_cast<int64_t>(ZdLoadLE64(in + 24));
    state.modifiedSeconds = static_cast<int64_t>(ZdLoadLE64(in + 32));
    state.modifiedNanoseconds = static_cast<int32_t>(ZdLoadLE32(in + 40));
    state.changedNanoseconds = static_cast<int32_t>(ZdLoadLE32(in + 44));
    state.changedSeconds = static_cast<int64_t>(ZdLoadLE64(in + 48));
  }
  facts.layout = ZdLoadLE64(in + 64);
  facts.contentKnown = (flags & kContentKnown) != 0;
  if (facts.contentKnown) facts.content = ZdLoadLE64(in + 72);
  facts.checkSumKnown = (flags & kCheckSumKnown) != 0;
  if (facts.checkSumKnown) facts.checkSum = ZdLoadLE64(in + 80);
  return facts;
}

}  // namespace

ZdDataFileState ZdStateOfStamp(const ZdFileStamp& stamp) {
  ZdDataFileState state;
  if (!stamp.IsKnown()) return state;
  state.known = true;
  state.device = stamp.device;
  state.inode = stamp.inode;
  state.size = stamp.size;
  state.mark = stamp.mark;
  // Times before 1970 are negative: the nanoseconds stay from 0 to 999,999,999, as the system gives them.
  const auto split = [](int64_t nanoseconds, int64_t& seconds, int32_t& rest) {
    seconds = nanoseconds / kNanosecondsPerSecond;
    int64_t left = nanoseconds % kNanosecondsPerSecond;
    if (left < 0) {
      left += kNanosecondsPerSecond;
      --seconds;
    }
    rest = static_cast<int32_t>(left);
  };
  split(stamp.modified, state.modifiedSeconds, state.modifiedNanoseconds);
  split(stamp.changed, state.changedSeconds, state.changedNanoseconds);
  return state;
}

ZdDataFileState ZdStateOfDataFile(const char* path) { return ZdStateOfStamp(ZdTableStampOf(path)); }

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

void ZdSealIndexBytes(std::string& bytes, const ZdIndexSealFacts& facts) {
  const size_t start = bytes.size();
  bytes.resize(start + kZdIndexSealLength);
  auto* seal = reinterpret_cast<unsigned char*>(bytes.data()) + start;
  StoreFacts(seal, facts);
  ZdStoreLE64(seal + kZdIndexSealLength - 8,
              CheckSum(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size() - 8));
}

ZdIndexFileVerdict ZdReadIndexSeal(const unsigned char* bytes, size_t size, ZdIndexSealFacts& sealed) {
  if (size < kZdIndexSealLength) return ZdIndexFileVerdict::kUnsealed;
  const unsigned char* seal = bytes + size - kZdIndexSealLength;
  if (std::memcmp(seal, kSealMark, sizeof kSealMark) != 0) return ZdIndexFileVerdict::kUnsealed;
  if (CheckSum(bytes, size - 8) != ZdLoadLE64(seal + kZdIndexSealLength - 8)) return ZdIndexFileVerdict::kDamaged;
  sealed = LoadFacts(seal);
  return ZdIndexFileVerdict::kCurrent;
}

bool ZdEndsWithIndexSealMark(const unsigned char* tail, size_t tailSize, uint64_t size) {
  auto markAt = [&](size_t fromEnd, const char* mark) {
    return size >= fromEnd && tailSize >= fromEnd && std::memcmp(tail + tailSize - fromEnd, mark, 8) == 0;
  };
  return markAt(kZdIndexSealLength, kSealMark) || markAt(kEarlierSealLength, kEarlierSealMark);
}

uint64_t ZdIndexCheckSum(const void* bytes, size_t size) {
  return CheckSum(static_cast<const unsigned char*>(bytes), size);
}

bool ZdContentStampOfFile(const char* path, uint64_t& stamp) {
  if (!path || !*path) return false;
  const int fd = ZdPlatform::OpenFile(path, O_RDONLY, 0);
  if (fd == -1) return false;
  // Each piece's check sum is folded into the stamp in order, with the length at the end: any change of a
  // byte, of the order of the pieces or of the length changes it.
  std::string piece(kStampPiece, '\0');
  uint64_t sum = kPrime5;
  int64_t offset = 0;
  bool whole = true;
  for (;;) {
    const int64_t got = ZdPlatform::ReadAt(fd, piece.data(), piece.size(), offset);
    if (got < 0) {
      whole = false;
      break;
    }
    if (got == 0) break;
    sum = Rotate(sum ^ CheckSum(reinterpret_cast<const unsigned char*>(piece.data()), static_cast<size_t>(got)), 29) *
              kPrime1 + kPrime4;
    offset += got;
    if (static_cast<size_t>(got) < piece.size()) break;
  }
  ZdPlatform::CloseFile(fd);
  if (!whole) return false;
  stamp = Round(sum, static_cast<uint64_t>(offset));
  return true;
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
