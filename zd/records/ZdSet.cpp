// ZdSet: bit strings of record numbers, their word-wise combinations, searches and run-length form.
#include "ZdSet.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "ZdStream.h"

namespace {

constexpr const char* kClass = "ZdSet";
// Type and version written into the stream header by Write; Read refuses any header whose version
// differs.
constexpr char kStreamType = 11;
constexpr int16_t kStreamVersion = 400;
// Bytes kept zero behind the bytes in use, so every 64-bit word the operations touch lies in the chunk.
constexpr uint32_t kSlack = 8;

// Record 1 of a word is the most significant bit of its first byte, so loading the eight bytes
// most significant first gives a word whose leading bit is the word's first record, on any host.
inline uint64_t LoadWord(const unsigned char* bytes) {
  uint64_t word = 0;
  // Example: bytes 80 00 00 00 00 00 00 00 give 0x8000000000000000, so countl_zero finds the
  // word's first member counting from record 1 and countr_zero finds its last member.
  for (int i = 0; i < 8; ++i) word = (word << 8) | bytes[i];
  return word;
}

// Word-wise combinations need no particular byte order: each bit stays in its own byte.
inline uint64_t LoadRaw(const unsigned char* bytes) {
  uint64_t word;
  // memcpy reads eight bytes at any alignment; the host byte order only permutes bits between
  // positions, which the bitwise operators and popcount do not care about.
  std::memcpy(&word, bytes, sizeof word);
  return word;
}
inline void StoreRaw(unsigned char* bytes, uint64_t word) { std::memcpy(bytes, &word, sizeof word); }

// Record n lives in byte (n - 1) / 8, and its bit counts down from 0x80: n = 1 gives 0x80, n = 8
// gives 0x01, n = 9 gives 0x80 of the next byte.
inline unsigned char BitOf(int32_t n) { return static_cast<unsigned char>(0x80u >> ((n - 1) & 7)); }
// Bits of the records before position o (0..7) within a byte.
inline unsigned char HeadMask(int o) { return static_cast<unsigned char>((0xFF00u >> o) & 0xFFu); }

// Init, Reset and Truncate each reject a negative record count with this same message.
[[noreturn]] void RaiseNegativeSize() { ZdGenerateException("Invalid (negative) set size requested.", kClass); }

}  // namespace

ZdSet::ZdSet(int32_t n) {
  // Every public operation runs its work inside ZdTraced under its own name and the class name.
  ZdTraced("Constructor", kClass, [&] { Init(n); });
}

ZdSet::ZdSet(const ZdSet& other) {
  ZdTraced("Copy Constructor", kClass, [&] {
    // Init(0) gives every member a defined empty state before Copy overwrites it.
    Init(0);
    Copy(other);
  });
}

ZdSet& ZdSet::operator=(const ZdSet& other) {
  if (this != &other) Copy(other);
  return *this;
}

ZdSet* ZdSet::Clone() const { return new ZdSet(*this); }

void ZdSet::Copy(const ZdSet& other) {
  ZdTraced("Copy", kClass, [&] {
    if (this == &other) return;
    // The copy keeps the other set's form: a compressed source leaves this set compressed, and an
    // unknown count (-1) stays unknown.
    bits_.Copy(other.bits_);
    bytes_ = other.bytes_;
    records_ = other.records_;
    compressed_ = other.compressed_;
    selected_ = other.selected_;
  });
}

void ZdSet::Init(int32_t n) {
  ZdTraced("Init()", kClass, [&] {
    if (n < 0) RaiseNegativeSize();
    // For example, n = 17 needs 3 bytes, and n = 0 needs none, which leaves only the 8 zero slack
    // bytes.
    const int32_t bytes = BytesFor(n);
    // A fresh chunk of the exact size: every byte zero, no stale bits of an earlier use.
    bits_.ResizeChunk(static_cast<uint32_t>(bytes) + kSlack, true, 0);
    std::memset(Data(), 0, bits_.GetSize());
    records_ = n;
    bytes_ = bytes;
    selected_ = 0;
    compressed_ = false;
  });
}

void ZdSet::Reset(int32_t n, bool all) {
  ZdTraced("Reset()", kClass, [&] {
    if (n < 0) RaiseNegativeSize();
    const int32_t bytes = BytesFor(n);
    // The chunk only grows here, so a larger chunk from an earlier use is kept; the two memsets
    // below rewrite every byte of it, so none of its old contents survive.
    if (bits_.GetSize() < static_cast<uint32_t>(bytes) + kSlack)
      bits_.ResizeChunk(static_cast<uint32_t>(bytes) + kSlack, false, 0);
    records_ = n;
    bytes_ = bytes;
    compressed_ = false;
    // Filling whole bytes with 0xFF also sets the bits of records past n in the last byte, and
    // ClearTail removes them: with n = 10, byte 1 becomes 0xC0.
    std::memset(Data(), all ? 0xFF : 0x00, static_cast<size_t>(bytes));
    std::memset(Data() + bytes, 0, bits_.GetSize() - static_cast<uint32_t>(bytes));
    ClearTail();
    // The count is known exactly after a reset.
    selected_ = all ? n : 0;
  });
}

void ZdSet::AllRecords() {
  ZdTraced("AllRecords()", kClass, [&] {
    // Every byte is rewritten, so a compressed set needs no expansion first.
    bits_.ResizeChunk(static_cast<uint32_t>(bytes_) + kSlack, false, 0);
    compressed_ = false;
    // This matches Reset with all: 0xFF up to bytes_, a zeroed slack, and the bits past N cleared,
    // so the count is exactly N.
    std::memset(Data(), 0xFF, static_cast<size_t>(bytes_));
    std::memset(Data() + bytes_, 0, kSlack);
    ClearTail();
    selected_ = records_;
  });
}

void ZdSet::ClearAllRecords() {
  ZdTraced("ClearAllRecords()", kClass, [&] {
    // Any compressed elements in the chunk are discarded by resizing it and zeroing every byte,
    // which leaves an expanded, empty set of the same N.
    bits_.ResizeChunk(static_cast<uint32_t>(bytes_) + kSlack, false, 0);
    compressed_ = false;
    std::memset(Data(), 0, bits_.GetSize());
    selected_ = 0;
  });
}

void ZdSet::CheckRecord(int32_t n) const {
  // Valid record numbers run from 1 to N; 0 and negative values are refused too.
  if (n < 1 || n > records_)
    ZdGenerateException("Set record value of %ld not valid for set with %ld records.", kClass,
                        static_cast<long>(n), static_cast<long>(records_));
}

void ZdSet::CheckSameSize(const ZdSet& other) const {
  // Only the record counts are compared; equal counts mean equal bytes_, so the word loops read
  // the same span from both sets.
  if (other.records_ != records_)
    ZdGenerateException("The sets are not the same size; this set has %d records and the other set has %d",
                        kClass, static_cast<int>(records_), static_cast<int>(other.records_));
}

// Callers check n against 1..N and expand first; these helpers touch the byte directly.
bool ZdSet::TestBit(int32_t n) const { return (Data()[(n - 1) >> 3] & BitOf(n)) != 0; }

void ZdSet::PutBit(int32_t n, bool on) {
  unsigned char& byte = Data()[(n - 1) >> 3];
  if (on)
    byte = static_cast<unsigned char>(byte | BitOf(n));
  else
    byte = static_cast<unsigned char>(byte & ~BitOf(n));
}

void ZdSet::ClearTail() {
  // With records_ = 13, 13 % 8 = 5 and the mask 0xF8 keeps records 9..13 of byte 1 while clearing
  // the three bits after them. A multiple of 8 fills its last byte, so nothing is cleared.
  if (records_ % 8 != 0) Data()[bytes_ - 1] &= HeadMask(records_ % 8);
}

void ZdSet::SizeStorage(uint32_t minimum) const {
  // Bytes past bytes_ are zero throughout, so growth only has to add zero bytes.
  if (bits_.GetSize() < minimum) bits_.ResizeChunk(minimum, false, 0);
}

void ZdSet::SelectRecord(int32_t n, bool on) {
  ZdTraced("SelectRecord()", kClass, [&] {
    // The set is expanded first, so bit access reads the bit string and not run elements.
    Expand();
    CheckRecord(n);
    // Only a bit that actually changes moves the cached count, which keeps the count exact; an
    // unknown count (-1) stays unknown.
    if (TestBit(n) == on) return;
    PutBit(n, on);
    if (selected_ >= 0) selected_ += on ? 1 : -1;
  });
}

bool ZdSet::GetIsInSet(int32_t n) const {
  return ZdTraced("GetIsInSet()", kClass, [&] {
    Expand();
    CheckRecord(n);
    return TestBit(n);
  });
}

bool ZdSet::GetIsInSet(int32_t n, int32_t* position, int32_t fromRecord, int32_t fromPosition) const {
  return ZdTraced("GetIsInSet()", kClass, [&] {
    const bool member = GetIsInSet(n);
    // The ordinal is computed only for a member; a non-member reports 0.
    if (position) *position = member ? GetPositionInSet(n, fromRecord, fromPosition) : 0;
    return member;
  });
}

int32_t ZdSet::GetPositionInSet(int32_t n, int32_t fromRecord, int32_t fromPosition) const {
  return ZdTraced("GetPositionInSet()", kClass, [&]() -> int32_t {
    Expand();
    // Walking member by member from the start record reaches n exactly when n is a member; the
    // ordinal then moves by the number of members passed, which the words count directly.
    if (n < 1 || n > records_ || !TestBit(n)) return 0;
    // Counts bit by bit until r reaches a word boundary, then takes whole words while all 64
    // records of the word lie within to. Bits past N are zero, so a word that runs past N adds
    // nothing extra.
    auto countMembers = [&](int32_t from, int32_t to) -> int32_t {  // members in from..to
      int32_t count = 0;
      for (int32_t r = from; r <= to && r <= records_;) {
        if ((r - 1) % 64 == 0 && to - r >= 63) {
          count += std::popcount(LoadRaw(Data() + ((r - 1) >> 3)));
          r += 64;
        } else {
          count += TestBit(r) ? 1 : 0;
          ++r;
        }
      }
      return count;
    };
    // Example with members 3, 5, 9 and ordinal 2 known for record 5: n = 9 gives 2 + members in
    // 6..9 = 3, and n = 3 gives 2 - members in 3..4 = 1. Without a start record the count runs
    // from 1 to n.
    if (fromRecord <= 0) return countMembers(1, n);
    if (n >= fromRecord) return fromPosition + countMembers(fromRecord + 1, n);
    return fromPosition - countMembers(n, fromRecord - 1);
  });
}

int32_t ZdSet::GetNextInSet(int32_t n) const {
  return ZdTraced("GetNextInSet()", kClass, [&]() -> int32_t {
    Expand();
    // A value of n at or below 0 searches from record 1, and n >= N leaves no record after it.
    if (n < 0) n = 0;
    if (n >= records_) return 0;
    const int32_t candidate = n + 1;
    int32_t w = (candidate - 1) >> 6;
    const int32_t lastWord = (records_ - 1) >> 6;
    // The mask drops records before candidate within its word: candidate 3 gives ~0 >> 2, which
    // clears the bits of records 1 and 2.
    uint64_t word = LoadWord(Data() + static_cast<size_t>(w) * 8) & (~0ull >> ((candidate - 1) & 63));
    while (word == 0) {
      // The search stops after the word that holds record N.
      if (++w > lastWord) return 0;
      word = LoadWord(Data() + static_cast<size_t>(w) * 8);
    }
    // countl_zero is the offset from the word's first record: in word 1, a leading bit at offset 5
    // gives record 64 + 5 + 1 = 70.
    const int64_t found = static_cast<int64_t>(w) * 64 + std::countl_zero(word) + 1;
    return found > records_ ? 0 : static_cast<int32_t>(found);
  });
}

int32_t ZdSet::GetPreviousInSet(int32_t n) const {
  return ZdTraced("GetPreviousInSet()", kClass, [&]() -> int32_t {
    Expand();
    if (n <= 1) return 0;
    // start is the highest record examined. The shift keeps the bits from the word's first record
    // through start: start = 1 keeps only the top bit.
    const int32_t start = std::min(n - 1, records_);
    if (start < 1) return 0;
    int32_t w = (start - 1) >> 6;
    uint64_t word = LoadWord(Data() + static_cast<size_t>(w) * 8) & (~0ull << (63 - ((start - 1) & 63)));
    while (word == 0) {
      if (w-- == 0) return 0;
      word = LoadWord(Data() + static_cast<size_t>(w) * 8);
    }
    // The lowest set bit is the largest member: in word 0, countr_zero 61 gives 0 + 64 - 61 =
    // record 3.
    return w * 64 + 64 - std::countr_zero(word);
  });
}

int32_t ZdSet::GetPreviousNotInSet(int32_t n) const {
  return ZdTraced("GetPreviousNotInSet()", kClass, [&]() -> int32_t {
    Expand();
    if (n <= 1) return 0;
    const int32_t start = std::min(n - 1, records_);
    if (start < 1) return 0;
    int32_t w = (start - 1) >> 6;
    // Once inverted, the word marks non-members. The mask stops at start <= N, and every earlier
    // word lies wholly within 1..N, so the inverted zero bits past N are never found.
    uint64_t word = ~LoadWord(Data() + static_cast<size_t>(w) * 8) & (~0ull << (63 - ((start - 1) & 63)));
    while (word == 0) {
      if (w-- == 0) return 0;
      word = ~LoadWord(Data() + static_cast<size_t>(w) * 8);
    }
    return w * 64 + 64 - std::countr_zero(word);
  });
}

bool ZdSet::GetAllRecordsClear() const {
  return ZdTraced("GetAllRecordsClear()", kClass, [&] {
    // A known count answers at once; -1 means the count is unknown and the bits must be scanned.
    if (selected_ >= 0) return selected_ == 0;
    const unsigned char* data = Data();
    // Compressed elements are read in place. Any nonzero byte, whether a literal or a 0xFF run,
    // means a member, so only a zero byte is followed by a count byte, and that byte is skipped.
    if (compressed_) {
      const uint32_t size = bits_.GetSize();
      for (uint32_t i = 0; i < size; ++i) {
        if (data[i] != 0) return false;
        ++i;  // the run's count byte
      }
    } else {
      for (int32_t i = 0; i < bytes_; i += 8)
        if (LoadRaw(data + i) != 0) return false;
    }
    // Finding the set clear by scanning makes the count known.
    selected_ = 0;
    return true;
  });
}

int32_t ZdSet::GetNumSelected() const {
  return ZdTraced("GetNumSelected()", kClass, [&] {
    if (selected_ < 0) {
      Expand();
      int32_t count = 0;
      // The last word reaches into the zero slack, so counting whole words adds nothing past N.
      for (int32_t i = 0; i < bytes_; i += 8) count += std::popcount(LoadRaw(Data() + i));
      selected_ = count;
    }
    return selected_;
  });
}

template <class Op>
void ZdSet::Combine(const ZdSet& other, Op op) {
  CheckSameSize(other);
  Expand();
  other.Expand();
  unsigned char* data = Data();
  const unsigned char* source = other.Data();
  // i runs up to bytes_ inclusive, so the last word read ends by bytes_ + 7, inside both sets'
  // slack. All four operations map zero and zero to zero, so the slack and the bits past N stay
  // zero. The count becomes unknown and is recounted on demand.
  for (int32_t i = 0; i <= bytes_; i += 8) StoreRaw(data + i, op(LoadRaw(data + i), LoadRaw(source + i)));
  selected_ = -1;
}

void ZdSet::AndSet(const ZdSet& other) {
  ZdTraced("AndSet()", kClass, [&] { Combine(other, [](uint64_t a, uint64_t b) { return a & b; }); });
}

void ZdSet::OrSet(const ZdSet& other) {
  ZdTraced("OrSet()", kClass, [&] { Combine(other, [](uint64_t a, uint64_t b) { return a | b; }); });
}

void ZdSet::XorSet(const ZdSet& other) {
  ZdTraced("XorSet()", kClass, [&] { Combine(other, [](uint64_t a, uint64_t b) { return a ^ b; }); });
}

void ZdSet::RemoveSet(const ZdSet& other) {
  ZdTraced("RemoveSet()", kClass, [&] { Combine(other, [](uint64_t a, uint64_t b) { return a & ~b; }); });
}

void ZdSet::MaskedOrSet(const ZdSet& a, const ZdSet& b) {
  ZdTraced("MaskedOrSet()", kClass, [&] {
    CheckSameSize(a);
    CheckSameSize(b);
    Expand();
    a.Expand();
    b.Expand();
    unsigned char* data = Data();
    // The same word span as Combine; 0 | (0 & 0) keeps the slack and the bits past N zero.
    for (int32_t i = 0; i <= bytes_; i += 8)
      StoreRaw(data + i, LoadRaw(data + i) | (LoadRaw(a.Data() + i) & LoadRaw(b.Data() + i)));
    selected_ = -1;
  });
}

void ZdSet::NotSet() {
  ZdTraced("NotSet()", kClass, [&] {
    Expand();
    unsigned char* data = Data();
    int32_t i = 0;
    // Whole words go first and single bytes after, so no slack byte is ever inverted. ClearTail
    // then removes the bits past N that the inversion set.
    for (; i + 8 <= bytes_; i += 8) StoreRaw(data + i, ~LoadRaw(data + i));
    for (; i < bytes_; ++i) data[i] = static_cast<unsigned char>(~data[i]);
    ClearTail();
    // Complementing a known count: with N = 10 and 3 members, the result has 7.
    if (selected_ >= 0) selected_ = records_ - selected_;
  });
}

void ZdSet::AddToSet(int32_t n, bool select) {
  ZdTraced("AddToSet()", kClass, [&] {
    Expand();
    // n may be N + 1, which appends at the end. N = INT32_MAX is refused, since N + 1 would
    // overflow.
    if (n < 1 || static_cast<int64_t>(n) > static_cast<int64_t>(records_) + 1 || records_ == INT32_MAX)
      ZdGenerateException("Set record value of %ld not valid for set with %ld records.", kClass,
                          static_cast<long>(n), static_cast<long>(records_));
    const int32_t newRecords = records_ + 1;
    const int32_t newBytes = BytesFor(newRecords);
    SizeStorage(static_cast<uint32_t>(newBytes) + kSlack);  // may fail: nothing has changed yet
    unsigned char* d = Data();
    const int32_t b = (n - 1) >> 3;
    // Every bit from n on moves one place towards the least significant end; the bit leaving a byte
    // enters the most significant bit of the next one.
    for (int32_t i = newBytes - 1; i > b; --i)
      d[i] = static_cast<unsigned char>((d[i] >> 1) | (d[i - 1] << 7));
    // keep holds the records before n within byte b; the remaining bits move right by one, which
    // leaves record n clear. Example: n = 1 with byte 0x80 gives keep 0x00 and result 0x40, so old
    // record 1 is now record 2.
    const unsigned char keep = HeadMask((n - 1) & 7);
    d[b] = static_cast<unsigned char>((d[b] & keep) | ((d[b] & ~keep & 0xFF) >> 1));
    // The bit that left record N now sits at N + 1, inside the new bounds, so no member is lost
    // and the cached count stays valid.
    records_ = newRecords;
    bytes_ = newBytes;
    // Selecting goes through SelectRecord, which updates the count.
    if (select) SelectRecord(n, true);
  });
}

void ZdSet::DeleteFromSet(int32_t n) {
  ZdTraced("DeleteFromSet()", kClass, [&] {
    Expand();
    CheckRecord(n);
    const bool wasMember = TestBit(n);
    unsigned char* d = Data();
    const int32_t b = (n - 1) >> 3;
    const int32_t last = bytes_ - 1;
    // Bits before n stay, bit n drops out, every later bit moves down one position; the slack byte
    // behind the last byte in use supplies the final zero.
    const unsigned char keep = HeadMask((n - 1) & 7);
    // Example: n = 2 in byte 0xE0 (records 1..3) gives keep 0x80 and shifted rest 0x40, so the
    // result is 0xC0 and old record 3 is now record 2. The top bit of byte b + 1 fills the freed
    // low bit.
    d[b] = static_cast<unsigned char>((d[b] & keep) | ((d[b] << 1) & ~keep & 0xFE) | (d[b + 1] >> 7));
    for (int32_t i = b + 1; i <= last; ++i) d[i] = static_cast<unsigned char>((d[i] << 1) | (d[i + 1] >> 7));
    --records_;
    // When N drops to a multiple of 8, the old last byte becomes slack. It held only the top bit,
    // which moved down a byte, so it is zero again.
    bytes_ = BytesFor(records_);
    if (selected_ >= 0 && wasMember) --selected_;
  });
}

void ZdSet::LeftShiftBlock(int32_t first, int32_t last, int32_t by) {
  ZdTraced("LeftShiftBlock()", kClass, [&] {
    Expand();
    const int64_t destination = static_cast<int64_t>(first) - by;
    // The destination first - by is formed in 64 bits. A value outside the int32 range is turned
    // into 0, which CheckRecord rejects like any record below 1.
    CheckRecord(destination < INT32_MIN || destination > INT32_MAX ? 0 : static_cast<int32_t>(destination));
    CheckRecord(last);
    // Ascending order reads each source before it is overwritten, because the destinations lie
    // below the sources. SelectRecord keeps the count right.
    for (int32_t k = first; k <= last; ++k) SelectRecord(k - by, GetIsInSet(k));
  });
}

void ZdSet::RightShiftBlock(int32_t first, int32_t last, int32_t by) {
  ZdTraced("RightShiftBlock()", kClass, [&] {
    Expand();
    CheckRecord(first);
    const int64_t destination = static_cast<int64_t>(last) + by;
    CheckRecord(destination < INT32_MIN || destination > INT32_MAX ? 0 : static_cast<int32_t>(destination));
    // Descending order is the mirror case: the destinations lie above the sources, so the highest
    // record moves first.
    for (int32_t k = last; k >= first; --k) SelectRecord(k + by, GetIsInSet(k));
  });
}

void ZdSet::Truncate(int32_t n) {
  ZdTraced("Truncate()", kClass, [&] {
    if (n < 0) RaiseNegativeSize();
    // n >= N leaves the set untouched, even when it is compressed.
    if (n >= records_) return;
    Expand();
    records_ = n;
    bytes_ = BytesFor(n);
    // The chunk shrinks to the new size plus slack, and the slack is re-zeroed because it held
    // record bits; the count is then recounted when asked for.
    bits_.ResizeChunk(static_cast<uint32_t>(bytes_) + kSlack, false, 0);
    std::memset(Data() + bytes_, 0, kSlack);
    ClearTail();
    selected_ = -1;
  });
}

void ZdSet::ByteAppend(const ZdSet& other) {
  ZdTraced("ByteAppend()", kClass, [&] {
    // With N a multiple of 8, other's record 1 lands on the top bit of a fresh byte, so its bytes
    // and elements are copied without shifting.
    if (records_ % 8 != 0) ZdGenerateException("%d is not a multiple of %d", kClass, static_cast<int>(records_), 8);
    if (&other == this) {
      // Appending a set to itself goes through a copy, because this set's chunk is resized while
      // its bytes are being read.
      const ZdSet copy(other);
      ByteAppend(copy);
      return;
    }
    if (static_cast<int64_t>(records_) + other.records_ > INT32_MAX)
      ZdGenerateException("Set record value of %ld not valid for set with %ld records.", kClass,
                          static_cast<long>(static_cast<int64_t>(records_) + other.records_),
                          static_cast<long>(records_));
    const int32_t newRecords = records_ + other.records_;
    if (other.compressed_) {
      // N is a multiple of 8, so no element straddles the seam and the element runs just follow on.
      Compress();
      const uint32_t size = bits_.GetSize();
      const uint32_t added = other.bits_.GetSize();
      bits_.ResizeChunk(size + added, false, 0);
      if (added) std::memcpy(Data() + size, other.Data(), added);
    } else {
      Expand();
      // The copied bytes start at bytes_, the first byte after record N. Everything from bytes_ on
      // was zero and growth only adds zeros, so the new slack is zero and other's zero tail bits
      // keep the bits past the new N zero.
      SizeStorage(static_cast<uint32_t>(bytes_) + static_cast<uint32_t>(other.bytes_) + kSlack);
      if (other.bytes_) std::memcpy(Data() + bytes_, other.Data(), static_cast<size_t>(other.bytes_));
    }
    // The sum is kept only when both counts are known.
    selected_ = (selected_ >= 0 && other.selected_ >= 0) ? selected_ + other.selected_ : -1;
    records_ = newRecords;
    bytes_ = BytesFor(newRecords);
  });
}

void ZdSet::Compress() {
  if (!compressed_) PrivateCompress();
}

void ZdSet::Expand() const {
  if (compressed_) PrivateExpand();
}

void ZdSet::PrivateCompress() const {
  ZdTraced("PrivateCompress()", kClass, [&] {
    // At worst every byte becomes a run of one: two output bytes per input byte.
    ZdResizableChunk out(static_cast<uint32_t>(bytes_) * 2);
    unsigned char* o = out.GetData();
    const unsigned char* d = Data();
    uint32_t length = 0;
    for (int32_t i = 0; i < bytes_;) {
      const unsigned char byte = d[i];
      o[length++] = byte;
      // Example: 00 00 00 5A FF becomes 00 03 5A FF 01. A run stops at 255, so its count fits one
      // byte, and a literal byte carries no count.
      if (byte == 0x00 || byte == 0xFF) {
        int32_t run = 1;
        while (run < 255 && i + run < bytes_ && d[i + run] == byte) ++run;
        o[length++] = static_cast<unsigned char>(run);
        i += run;
      } else {
        ++i;
      }
    }
    out.ResizeChunk(length, false, 0);
    bits_.Copy(out);
    compressed_ = true;
  });
}

void ZdSet::PrivateExpand() const {
  ZdTraced("PrivateExpand()", kClass, [&] {
    const uint32_t capacity = static_cast<uint32_t>(bytes_) + kSlack;
    ZdResizableChunk out(capacity);
    unsigned char* o = out.GetData();
    const unsigned char* c = Data();
    const uint32_t size = bits_.GetSize();
    uint32_t written = 0;
    for (uint32_t i = 0; i < size; ++i) {
      const unsigned char byte = c[i];
      uint32_t run = 1;
      // A zero count reads as 1, and a 00 or FF that ends the elements without a count byte also
      // stands for 1.
      if ((byte == 0x00 || byte == 0xFF) && i + 1 < size) run = std::max<uint32_t>(c[++i], 1);
      // Writing stops at bytes_ + 8, and a longer expansion raises an exception instead of writing
      // past the chunk.
      if (written + run > capacity)
        ZdGenerateException("Overrun! Wrote up to %d bytes in a %d byte chunk", kClass,
                            static_cast<int>(written + run), static_cast<int>(bytes_));
      std::memset(o + written, byte, run);
      written += run;
    }
    // Elements that ran into the slack, or bits of records past N, would break the invariants that
    // the word-wise operations rely on.
    std::memset(o + bytes_, 0, kSlack);
    if (records_ % 8 != 0) o[bytes_ - 1] &= HeadMask(records_ % 8);
    bits_.Copy(out);
    compressed_ = false;
  });
}

void ZdSet::Write(ZdOutputStreamInterface& stream) {
  ZdTraced("Write()", kClass, [&] {
    // Compressing first means the stream always carries elements. bytes_ is written with them so
    // that Read can check and size the expansion.
    Compress();
    stream.WriteZdHeader(kStreamType, kStreamVersion);
    stream.WriteLong(records_);
    stream.WriteLong(bytes_);
    stream.WriteLong(selected_);
    if (bits_.GetSize() > 0) stream.Write(Data(), static_cast<int32_t>(bits_.GetSize()));
  });
}

void ZdSet::Read(ZdInputStreamInterface& stream) {
  ZdTraced("Read()", kClass, [&] {
    // A header of another type or version is refused before anything is read.
    if (stream.ReadZdHeader(kStreamType) != kStreamVersion)
      ZdGenerateException("Invalid set header information", kClass);
    const int32_t records = stream.ReadLong();
    const int32_t storedBytes = stream.ReadLong();
    const int32_t selected = stream.ReadLong();
    // The stored counts are checked before anything is allocated for them: a byte count may exceed
    // the one N calls for by no more than the slack that expansion tolerates.
    const int32_t bytes = BytesFor(records);
    // selected may be -1 (unknown) but never more than records.
    if (records < 0 || storedBytes < 0 || storedBytes > bytes + static_cast<int32_t>(kSlack) || selected < -1 ||
        selected > records)
      ZdGenerateException("Invalid set header information", kClass);
    // Every element stands for at least one byte and takes at most two, so the elements of
    // storedBytes bytes fit in twice as many; the buffer grows with what the stream really delivers.
    const uint32_t most = static_cast<uint32_t>(storedBytes) * 2 + 2;
    ZdResizableChunk elements(std::min<uint32_t>(most, 4096));
    uint32_t length = 0;
    int64_t total = 0;
    while (total < storedBytes) {
      // Doubling is capped at most, which is never too small: before each element at most
      // storedBytes - 1 bytes are covered, so length is at most 2 * storedBytes - 2, and the
      // element then adds at most 2.
      if (elements.GetSize() < length + 2) elements.ResizeChunk(std::min(most, elements.GetSize() * 2), false, 0);
      unsigned char* e = elements.GetData();
      unsigned char byte;
      stream.Read(&byte, 1, true);
      e[length++] = byte;
      int64_t run = 1;
      if (byte == 0x00 || byte == 0xFF) {
        unsigned char count;
        stream.Read(&count, 1, true);
        e[length++] = count;
        // A zero count stands for one byte here, as it does in PrivateExpand.
        run = std::max<int64_t>(count, 1);
      }
      total += run;
    }
    // A total beyond bytes + 8 would overrun the chunk that PrivateExpand allocates.
    if (total > bytes + static_cast<int64_t>(kSlack))
      ZdGenerateException("Overrun! Wrote up to %d bytes in a %d byte chunk", kClass, static_cast<int>(total),
                          static_cast<int>(bytes));
    elements.ResizeChunk(length, false, 0);
    bits_.Copy(elements);
    records_ = records;
    bytes_ = bytes;
    selected_ = selected;
    // The set is left compressed; the first operation that reads bits expands it within bytes_ + 8
    // and clears the bits past N.
    compressed_ = true;
  });
}
