#include "PADClusteredProvider.h"

#include <algorithm>
#include <bit>
#include <typeinfo>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "ZdException.h"
#include "ZdField.h"
#include "ZdFileRecord.h"
#include "ZdIO.h"
#include "PADRecord.h"
#include "ZdRecordKey.h"
#include "ZdStream.h"
#include "ZdString.h"

namespace {

constexpr const char* kProviderClass = "PADClusteredProvider";
constexpr const char* kLeafClass = "PADLeaf";
constexpr const char* kProviderBaseClass = "ZdLeafProvider";

constexpr size_t kLeafHeader = 8;
constexpr uint32_t kNoLeaf = 0xFFFFFFFFu;

// Provider header fields after the common part: d, K, L, free head, k, then k 16-bit field numbers.
constexpr size_t kDerivedFixed = 20;

// Holds the right to cut the data file short (taken with TryLockForShrinking) until it goes.
class ShrinkLock {
public:
  explicit ShrinkLock(ZdFileMapping& mapping) : mapping_(mapping) {}
  ~ShrinkLock() { mapping_.UnlockForShrinking(); }
  ShrinkLock(const ShrinkLock&) = delete;
  ShrinkLock& operator=(const ShrinkLock&) = delete;

private:
  ZdFileMapping& mapping_;
};

uint32_t Degree(int32_t leafSize, uint32_t recordLength) {
  return static_cast<uint32_t>(leafSize - static_cast<int32_t>(kLeafHeader)) / (2 * recordLength);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// ZdLeafProvider

void ZdLeafProvider::Read(const unsigned char* p, size_t available) {
  ZdTraced("Read()", kProviderBaseClass, [&] {
    const char* own = GetProviderType();
    const size_t nameLength = strnlen(reinterpret_cast<const char*>(p), available);
    if (nameLength == available || std::strcmp(reinterpret_cast<const char*>(p), own) != 0) {
      const std::string stored(reinterpret_cast<const char*>(p), nameLength);
      ZdGenerateException("Header is for a \"%s\" leaf provider, but we are loading a \"%s\" leaf provider",
                          kProviderBaseClass, stored.c_str(), own);
    }
    const size_t used = nameLength + 1 + 4;
    if (used > available) ZdGenerateException("Header of the \"%s\" leaf provider is cut short", kProviderBaseClass, own);
    const auto version = static_cast<int32_t>(ZdLoadLE32(p + nameLength + 1));
    if (GetProviderVersion() < version)
      ZdGenerateException("Header is for a version %d \"%s\" leaf provider, but we need a version %d \"%s\" leaf provider",
                          kProviderBaseClass, static_cast<int>(version), own, static_cast<int>(GetProviderVersion()),
                          own);
    ReadDerived(version, p + used, available - used);
  });
}

void ZdLeafProvider::Store(unsigned char* p, size_t available) {
  ZdTraced("Store()", kProviderBaseClass, [&] {
    const char* own = GetProviderType();
    const size_t nameLength = std::strlen(own);
    const size_t used = nameLength + 1 + 4;
    if (used > available) ZdGenerateException("Header of the \"%s\" leaf provider does not fit", kProviderBaseClass, own);
    std::memcpy(p, own, nameLength + 1);
    ZdStoreLE32(p + nameLength + 1, static_cast<uint32_t>(GetProviderVersion()));
    StoreDerived(p + used, available - used);
  });
}

// ---------------------------------------------------------------------------------------------------
// PADLeaf

PADLeaf::PADLeaf(PADClusteredProvider& provider, bool readOnly, int32_t n)
    : provider_(provider), view_(*provider.mapping_, Offset(provider, n), provider.leafSize_, readOnly),
      recordLength_(provider.recordLength_), leaf_(n) {}

int32_t PADLeaf::Offset(const PADClusteredProvider& provider, int32_t n) {
  if (n < 0 || n >= provider.leafCount_) provider.RaiseDamaged("the index refers to leaf %d, which lies past its end", n);
  return n * provider.leafSize_;
}

void PADLeaf::SetLeaf(int32_t n) {
  if (n < 0 || n >= provider_.leafCount_) provider_.RaiseDamaged("the index refers to leaf %d, which lies past its end", n);
  if (n != leaf_ || !view_.GetIsMapped()) view_.SetOffset(n * provider_.leafSize_, view_.GetIsReadOnly());
  leaf_ = n;
}

uint32_t PADLeaf::GetCount() const { return ZdLoadLE32(reinterpret_cast<unsigned char*>(view_.GetData()) + 4); }

void PADLeaf::SetCount(uint32_t count) { ZdStoreLE32(reinterpret_cast<unsigned char*>(view_.GetData()) + 4, count); }

namespace {

// Whether the 4-byte tag at p is tag: one load and one comparison, no call.
bool HasTag(const void* p, const char (&tag)[5]) {
  uint32_t stored, wanted;
  std::memcpy(&stored, p, 4);
  std::memcpy(&wanted, tag, 4);
  return stored == wanted;
}

}  // namespace

bool PADLeaf::GetIsInUse() const { return HasTag(view_.GetData(), "LEAF"); }

bool PADLeaf::GetIsFree() const { return HasTag(view_.GetData(), "FREE"); }

void PADLeaf::SetTag(const char* tag) { std::memcpy(view_.GetData(), tag, 4); }

void PADLeaf::Clear(const char* tag) {
  std::memset(GetBytes(), 0, static_cast<size_t>(provider_.leafSize_));
  SetTag(tag);
}

unsigned char* PADLeaf::GetBytes() const { return reinterpret_cast<unsigned char*>(view_.GetData()); }

unsigned char* PADLeaf::GetSlot(uint32_t i) const {
  return reinterpret_cast<unsigned char*>(view_.GetData()) + kLeafHeader + static_cast<size_t>(i) * recordLength_;
}

int PADLeaf::Compare(uint32_t i, const ZdBTreeKey& key, ZdFileRecord& scratch) {
  const unsigned char* slot = GetSlot(i);
  if (provider_.shortText_) {
    // A PAD record's text key of at most 8 bytes, compared in one word as PeekAlpha and the comparison
    // below would compare it: the text up to its first NUL (at most the key's length), zeros behind it,
    // against the key looked for. A text with a blank at either end takes the general way.
    uint64_t text;
    std::memcpy(&text, slot + provider_.textOffset_, 8);
    if constexpr (std::endian::native == std::endian::big) text = __builtin_bswap64(text);
    const uint64_t zeros = (text - 0x0101010101010101ull) & ~text & 0x8080808080808080ull;
    uint32_t count = zeros == 0 ? 8 : static_cast<uint32_t>(__builtin_ctzll(zeros)) / 8;
    count = std::min(count, provider_.textLimit_);
    bool plain = true;
    if (count > 0) {
      const auto firstByte = static_cast<char>(text & 0xFF);
      const auto lastByte = static_cast<char>((text >> (8 * (count - 1))) & 0xFF);
      plain = !ZdIsTrimmedByte(firstByte) && !ZdIsTrimmedByte(lastByte);
    }
    if (plain) {
      const uint64_t keep = count == 8 ? ~0ull : (1ull << (8 * count)) - 1;
      const uint64_t a = __builtin_bswap64(text & keep);
      const uint64_t b = ZdShortKeyWord(key.bytes, provider_.keyLength_);
      return a < b ? -1 : (a > b ? 1 : 0);
    }
  }
  if (provider_.textInPlace_) {
    // A text key compared where it lies, as CompareRecordKey would compare it.
    size_t count = 0;
    const char* text = scratch.PeekAlpha(slot, provider_.textField_, static_cast<uint32_t>(provider_.keyLength_), count);
    if (text != nullptr) {
      const int cmp = ZdCompareKeys(reinterpret_cast<const unsigned char*>(text), key.bytes, static_cast<int32_t>(count));
      if (cmp != 0) return cmp;
      return count < static_cast<size_t>(provider_.keyLength_) && key.bytes[count] != 0 ? -1 : 0;
    }
  }
  if (provider_.keySpan_ < recordLength_) {
    // Only the bytes the key is made of come from the leaf (rounded up to whole words, still bytes of
    // this record); the rest of the probe image stays zero.
    unsigned char* probe = provider_.probe_.data();
    switch (provider_.probeCopy_) {
      case 8: std::memcpy(probe, slot, 8); break;
      case 16: std::memcpy(probe, slot, 16); break;
      case 24: std::memcpy(probe, slot, 24); break;
      case 32: std::memcpy(probe, slot, 32); break;
      default: std::memcpy(probe, slot, provider_.probeCopy_); break;
    }
    slot = probe;
  }
  scratch.ReadFromBuffer(slot);
  return provider_.CompareRecordKey(scratch, key.bytes);
}

bool PADLeaf::IsPastLast(const ZdBTreeKey& key, ZdFileRecord& scratch) {
  const uint32_t c = GetCount();
  return c > 0 && Compare(c - 1, key, scratch) < 0;
}

void PADLeaf::Prefetch(uint32_t i) const {
  // The lines a probe reads: the record's first bytes (where keys usually lie) and its end.
  const unsigned char* slot = GetSlot(i);
  const size_t last = provider_.keySpan_ - 1;
  __builtin_prefetch(slot);
  if (last >= 64) __builtin_prefetch(slot + 64);
  if (last >= 128) __builtin_prefetch(slot + 128);
  __builtin_prefetch(slot + last);
}

void PADLeaf::PrefetchProbes(uint32_t lo, uint32_t hi, int levels) const {
  if (lo >= hi || levels == 0) return;
  const uint32_t mid = lo + (hi - lo) / 2;
  Prefetch(mid);
  PrefetchProbes(lo, mid, levels - 1);
  PrefetchProbes(mid + 1, hi, levels - 1);
}

void PADLeaf::LoadSearch(uint32_t expected) const {
  // Loads, not hints: they run together all the same, and a leaf whose pages the address translation
  // has not met yet made the hints of PrefetchSearch gain nothing for lookups. The records are those
  // FindRecordAmong compares first: the middle of [0, c), then of each half, then of each quarter (an
  // empty range's stands in by another record of the leaf).
  unsigned sum = *reinterpret_cast<const volatile unsigned char*>(view_.GetData());
  if (expected != 0 && expected <= provider_.degree_ * 2) {
    const uint32_t c = expected;
    const uint32_t last = c - 1;
    const uint32_t m = c / 2;
    const uint32_t l = m / 2;
    const uint32_t r = std::min(m + 1 + (c - m - 1) / 2, last);
    const uint32_t probes[7] = {m,
                                l,
                                r,
                                l / 2,
                                std::min(l + 1 + (m - l - 1) / 2, last),
                                std::min(m + 1 + (r - m - 1) / 2, last),
                                std::min(r + 1 + (c - r - 1) / 2, last)};
    for (uint32_t i : probes) sum += *GetSlot(std::min(i, last));
  }
  asm volatile("" : : "r"(sum));
}

void PADLeaf::PrefetchSearch(uint32_t expected, bool lastFirst) const {
  __builtin_prefetch(view_.GetData());
  if (expected == 0 || expected > provider_.degree_ * 2) return;
  if (lastFirst) Prefetch(expected - 1);
  PrefetchProbes(0, expected, 3);
}

uint32_t PADLeaf::FindRecord(const ZdBTreeKey& key, ZdFileRecord& scratch, bool& equal, bool lastFirst) {
  return FindRecordAmong(GetCount(), key, scratch, equal, lastFirst);
}

uint32_t PADLeaf::FindRecordAmong(uint32_t c, const ZdBTreeKey& key, ZdFileRecord& scratch, bool& equal,
                                  bool lastFirst, bool loaded) {
  return ZdTraced("FindRecord()", kLeafClass, [&]() -> uint32_t {
    equal = false;
    if (c == 0) return 0;
    uint32_t lo = 0;
    uint32_t hi = c;
    int cmpAtHi = 1;
    if (lastFirst) {
      // Keys arriving in ascending order go behind the last record: one comparison.
      const int cmp = Compare(c - 1, key, scratch);
      if (cmp < 0) return c;
      hi = c - 1;
      cmpAtHi = cmp;
    }
    // A lower-bound binary search; while the range is wide, the records of its next three steps are
    // fetched ahead, together, instead of one miss after the other (a narrow range is near enough).
    // After LoadSearch the first three steps' records are on their way already.
    int steps = 0;
    while (lo < hi) {
      if (steps % 3 == 0 && hi - lo > 8 && !(loaded && steps == 0)) PrefetchProbes(lo, hi, 3);
      ++steps;
      const uint32_t mid = lo + (hi - lo) / 2;
      const int cmp = Compare(mid, key, scratch);
      if (cmp < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
        cmpAtHi = cmp;
      }
    }
    if (lo == c) return c;
    equal = cmpAtHi == 0;
    return lo;
  });
}

void PADLeaf::ReadRecord(uint32_t i, ZdFileRecord& record) const { record.ReadFromBuffer(GetSlot(i)); }

void PADLeaf::InsertRecord(uint32_t i, const ZdFileRecord& record) {
  ZdTraced("InsertRecord()", kLeafClass, [&] {
    const uint32_t c = GetCount();
    if (c > i) std::memmove(GetSlot(i + 1), GetSlot(i), static_cast<size_t>(c - i) * recordLength_);
    record.WriteToBuffer(GetSlot(i));
    SetCount(c + 1);
  });
}

void PADLeaf::DeleteRecord(uint32_t i, ZdFileRecord& record) {
  ZdTraced("DeleteRecord()", kLeafClass, [&] {
    record.ReadFromBuffer(GetSlot(i));
    RemoveImage(i);
  });
}

void PADLeaf::InsertImage(uint32_t i, const unsigned char* image) {
  const uint32_t c = GetCount();
  if (c > i) std::memmove(GetSlot(i + 1), GetSlot(i), static_cast<size_t>(c - i) * recordLength_);
  std::memcpy(GetSlot(i), image, recordLength_);
  SetCount(c + 1);
}

void PADLeaf::RemoveImage(uint32_t i) {
  const uint32_t c = GetCount();
  if (c > i + 1) std::memmove(GetSlot(i), GetSlot(i + 1), static_cast<size_t>(c - i - 1) * recordLength_);
  std::memset(GetSlot(c - 1), 0, recordLength_);
  SetCount(c - 1);
}

void PADLeaf::Merge(PADLeaf& other) {
  ZdTraced("Merge()", kLeafClass, [&] {
    const uint32_t c = GetCount();
    const uint32_t moved = other.GetCount();
    const size_t bytes = static_cast<size_t>(moved) * recordLength_;
    std::memcpy(GetSlot(c), other.GetSlot(0), bytes);
    SetCount(c + moved);
    std::memset(other.GetSlot(0), 0, bytes);
    other.SetCount(0);
  });
}

void PADLeaf::Split(PADLeaf& other) {
  ZdTraced("Split()", kLeafClass, [&] {
    const uint32_t c = GetCount();
    const uint32_t kept = c / 2;
    const size_t bytes = static_cast<size_t>(c - kept) * recordLength_;
    std::memcpy(other.GetSlot(0), GetSlot(kept), bytes);
    std::memset(GetSlot(kept), 0, bytes);
    SetCount(kept);
    other.SetCount(c - kept);
  });
}

// ---------------------------------------------------------------------------------------------------
// PADClusteredProvider

PADClusteredProvider::PADClusteredProvider(const char* dataFileName, int32_t openFlags,
                                           const ZdVector<uint16_t>& keyFields, const ZdFileRecord& record,
                                           int32_t leafSize) {
  ZdTraced("PADClusteredProvider()", kProviderClass, [&] {
    key_.reset(ZdRecordKey::Extract(record, keyFields));
    scratch_.reset(record.Clone());
    keyFields_ = keyFields;
    recordLength_ = scratch_->GetRecordLength();
    keyLength_ = key_->GetComparableKeyLength();
    SetKeySpan();
    if (keyLength_ < 1 || keyLength_ > kZdBTreeMaxKeyLength)
      ZdGenerateException("Keys of %d bytes do not fit an index page; a key may be 1 to %d bytes long", kProviderClass,
                          static_cast<int>(keyLength_), static_cast<int>(kZdBTreeMaxKeyLength));
    if (openFlags & ZDIO_OPEN_CREATE) {
      if (leafSize <= static_cast<int32_t>(kLeafHeader) || leafSize % 8 != 0 || leafSize > (1 << 20))
        ZdGenerateException("A leaf size of %d bytes is not supported", kProviderClass, static_cast<int>(leafSize));
      if (recordLength_ == 0 || Degree(leafSize, recordLength_) == 0)
        ZdGenerateException("Records of %u bytes do not fit a leaf of %d bytes twice; records may be 1 to %d bytes long",
                            kProviderClass, static_cast<unsigned>(recordLength_), static_cast<int>(leafSize),
                            static_cast<int>((leafSize - static_cast<int32_t>(kLeafHeader)) / 2));
      mapping_ = std::make_unique<ZdFileMapping>(dataFileName, openFlags, leafSize);
      leafSize_ = leafSize;
      leafCount_ = 1;
      freeLeafHead_ = -1;
      freeLeaves_.clear();
      degree_ = Degree(leafSize, recordLength_);
    } else {
      mapping_ = std::make_unique<ZdFileMapping>(dataFileName, openFlags, 1);
      // A writer does not cut the file short under a reader's mapping.
      if (mapping_->GetIsReadOnly()) mapping_->HoldReaderLock();
    }
  });
}

PADClusteredProvider::~PADClusteredProvider() {
  reader_.reset();  // before the mapping it views
}

void PADClusteredProvider::RaiseDamaged(const char* format, ...) const {
  char detail[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(detail, sizeof detail, format, args);
  va_end(args);
  const std::string message = std::string("Data file \"") + mapping_->GetFileName() + "\" is damaged: " + detail;
  throw ZdClusteredMismatch(message.c_str(), kProviderClass);
}

void PADClusteredProvider::ReadDerived(int32_t /*version*/, const unsigned char* p, size_t available) {
  ZdTraced("ReadDerived()", kProviderClass, [&] {
    if (available < kDerivedFixed) ZdGenerateException("Header of the leaf provider is cut short", kProviderClass);
    const uint32_t storedDegree = ZdLoadLE32(p);
    const auto storedKeyLength = static_cast<int32_t>(ZdLoadLE32(p + 4));
    const auto leafSize = static_cast<int32_t>(ZdLoadLE32(p + 8));
    const auto freeHead = static_cast<int32_t>(ZdLoadLE32(p + 12));
    const uint32_t keyCount = ZdLoadLE32(p + 16);

    if (leafSize <= static_cast<int32_t>(kLeafHeader) || leafSize % 8 != 0 || leafSize > (1 << 20))
      ZdGenerateException("Header indicates a leaf size of %d bytes, which is not supported", kProviderClass,
                          static_cast<int>(leafSize));
    const uint32_t degree = recordLength_ == 0 ? 0 : Degree(leafSize, recordLength_);
    if (degree != storedDegree)
      ZdGenerateException("Calculated leaf degree is %d, but header indicates a degree of %d", kProviderClass,
                          static_cast<int>(degree), static_cast<int>(storedDegree));
    if (degree == 0)
      ZdGenerateException("Records of %u bytes do not fit a leaf of %d bytes twice", kProviderClass,
                          static_cast<unsigned>(recordLength_), static_cast<int>(leafSize));

    if (keyCount == 0 || keyCount > (available - kDerivedFixed) / 2)
      ZdGenerateException("Header indicates %u key fields, which do not fit the header page", kProviderClass,
                          static_cast<unsigned>(keyCount));
    ZdVector<uint16_t> fields(keyCount);
    for (uint32_t i = 0; i < keyCount; ++i) {
      fields[static_cast<int32_t>(i)] = ZdLoadLE16(p + kDerivedFixed + 2 * i);
      if (fields[static_cast<int32_t>(i)] >= static_cast<uint32_t>(scratch_->GetNumFields()))
        ZdGenerateException("Header names key field %u, but records have %d fields", kProviderClass,
                            static_cast<unsigned>(fields[static_cast<int32_t>(i)]),
                            static_cast<int>(scratch_->GetNumFields()));
    }
    std::unique_ptr<ZdRecordKey> key(ZdRecordKey::Extract(*scratch_, fields));
    const int32_t keyLength = key->GetComparableKeyLength();
    if (keyLength != storedKeyLength)
      ZdGenerateException("Key has length %d, but index on disk thinks the key has length %d", kProviderClass,
                          static_cast<int>(keyLength), static_cast<int>(storedKeyLength));

    int64_t fileLength = mapping_->GetMappedFileLength();
    // A writer stopped while the file grew by a leaf leaves part of the new leaf's zeros at its end; the
    // repair that follows cuts them off (the leaf held nothing yet).
    if (repairing_ && fileLength > leafSize && fileLength % leafSize != 0) {
      const auto part = static_cast<int32_t>(fileLength % leafSize);
      {
        const ZdFileView tail(*mapping_, static_cast<int32_t>(fileLength - part), part, true);
        const char* bytes = tail.GetData();
        for (int32_t i = 0; i < part; ++i)
          if (bytes[i] != 0)
            ZdGenerateException("Data file \"%s\" is %lld bytes long, not a whole number of %d-byte leaves, and the "
                                "last %d bytes are not zeros",
                                kProviderClass, mapping_->GetFileName(), static_cast<long long>(fileLength),
                                static_cast<int>(leafSize), static_cast<int>(part));
      }
      mapping_->AdjustFileLength(-part);
      fileLength -= part;
    }
    if (fileLength < leafSize || fileLength % leafSize != 0) {
      // (Also what a reader sees for a moment while a writer grows the file.)
      char message[1200];
      std::snprintf(message, sizeof message, "Data file \"%s\" is %lld bytes long, not a whole number of %d-byte leaves",
                    mapping_->GetFileName(), static_cast<long long>(fileLength), static_cast<int>(leafSize));
      throw ZdClusteredMismatch(message, kProviderClass);
    }

    key_ = std::move(key);
    keyFields_ = fields;
    keyLength_ = keyLength;
    SetKeySpan();
    degree_ = degree;
    leafSize_ = leafSize;
    freeLeafHead_ = freeHead;
    leafCount_ = static_cast<int32_t>(fileLength / leafSize);
    // Only a writer follows the free-leaf list (a reader never allocates).
    if (!repairing_ && !mapping_->GetIsReadOnly()) CheckFreeList();
  });
}

void PADClusteredProvider::SetKeySpan() {
  alphaKey_ = dynamic_cast<ZdRecordKeyAlpha*>(key_.get());
  binaryKey_ = dynamic_cast<ZdRecordKeyBinary*>(key_.get());
  plainText_ = alphaKey_ != nullptr && !alphaKey_->GetIsConsolidated() && keyFields_.size() == 1;
  // A text or binary key is the bytes of its fields, which a record image holds at their byte offsets;
  // other keys may also depend on a field's blank state, held elsewhere in the image.
  uint32_t span = 0;
  for (uint16_t field : keyFields_) {
    const auto n = static_cast<int16_t>(field);
    const char type = scratch_->GetFieldType(n);
    if (type != 'A' && type != 'Y') {
      span = recordLength_;
      break;
    }
    const ZdField& info = scratch_->GetFieldInfo(n);
    span = std::max<uint32_t>(span, static_cast<uint32_t>(info.GetByteOffset()) + info.GetLength());
  }
  keySpan_ = std::min(std::max<uint32_t>(span, 1), recordLength_);
  probeCopy_ = std::min((keySpan_ + 7) / 8 * 8, recordLength_);
  probe_.assign(recordLength_, 0);
  // Records that show a text in an image let a search compare the key there (an all-zero image tells).
  textInPlace_ = false;
  if (plainText_ && scratch_->GetFieldType(static_cast<int16_t>(keyFields_[0])) == 'A') {
    textField_ = static_cast<int16_t>(keyFields_[0]);
    size_t count = 0;
    textInPlace_ = scratch_->PeekAlpha(probe_.data(), textField_, static_cast<uint32_t>(keyLength_), count) != nullptr;
  }
  // A PAD record's text key of at most 8 bytes whose word lies within the record: PeekAlpha shows where
  // the text lies and how many bytes of it count (on an image of letters, it counts them all).
  shortText_ = false;
  if (textInPlace_ && keyLength_ <= 8 && typeid(*scratch_) == typeid(PADRecord)) {
    std::vector<unsigned char> letters(recordLength_, 'x');
    size_t count = 0;
    const char* text = scratch_->PeekAlpha(letters.data(), textField_, static_cast<uint32_t>(keyLength_), count);
    if (text != nullptr) {
      const auto offset = static_cast<size_t>(reinterpret_cast<const unsigned char*>(text) - letters.data());
      if (offset + 8 <= recordLength_ && count <= 8) {
        shortText_ = true;
        textOffset_ = static_cast<uint32_t>(offset);
        textLimit_ = static_cast<uint32_t>(count);
      }
    }
  }
}

void PADClusteredProvider::CheckFreeList() {
  // Leaf 0 is never freed; the last leaf is in use, or free and listed (readers kept the file from being
  // cut short when it fell free); the list ascends, so it cannot loop.
  PADLeaf leaf(*this, true);
  leaf.SetLeaf(leafCount_ - 1);
  const bool lastInUse = leaf.GetIsInUse();
  if (!lastInUse && !leaf.GetIsFree()) RaiseDamaged("its last leaf, leaf %d, is not in use", leafCount_ - 1);
  freeLeaves_.clear();
  int32_t previous = 0;
  for (int32_t n = freeLeafHead_; n != -1;) {
    if (n <= previous || n >= leafCount_ || (lastInUse && n == leafCount_ - 1))
      RaiseDamaged("its free-leaf list holds leaf %d out of order", n);
    leaf.SetLeaf(n);
    if (!leaf.GetIsFree()) RaiseDamaged("leaf %d is on the free-leaf list but not free", n);
    freeLeaves_.insert(freeLeaves_.end(), n);
    previous = n;
    n = static_cast<int32_t>(leaf.GetCount());
  }
  if (!lastInUse && freeLeaves_.count(leafCount_ - 1) == 0)
    RaiseDamaged("its last leaf, leaf %d, is not in use", leafCount_ - 1);
}

void PADClusteredProvider::StoreDerived(unsigned char* p, size_t available) {
  ZdTraced("StoreDerived()", kProviderClass, [&] {
    const size_t count = keyFields_.size();
    if (available < kDerivedFixed + 2 * count)
      ZdGenerateException("A key of %u fields does not fit the header page", kProviderClass,
                          static_cast<unsigned>(count));
    ZdStoreLE32(p, degree_);
    ZdStoreLE32(p + 4, static_cast<uint32_t>(keyLength_));
    ZdStoreLE32(p + 8, static_cast<uint32_t>(leafSize_));
    ZdStoreLE32(p + 12, static_cast<uint32_t>(freeLeafHead_));
    ZdStoreLE32(p + 16, static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) ZdStoreLE16(p + kDerivedFixed + 2 * i, keyFields_[static_cast<int32_t>(i)]);
  });
}

bool PADClusteredProvider::TakeHeaderChange() {
  const bool changed = headerChanged_;
  headerChanged_ = false;
  return changed;
}

void PADClusteredProvider::Close() {
  ZdTraced("Close()", kProviderClass, [&] { mapping_->Sync(); });
}

void PADClusteredProvider::SetKeyFrom(const ZdFileRecord& record) {
  if (keyFields_.size() == 1)
    key_->SetValue(record, keyFields_[0]);
  else
    key_->SetValue(record, keyFields_);
}

void PADClusteredProvider::ExtractKey(const ZdFileRecord& record, unsigned char* buffer) {
  ZdTraced("ExtractKey()", kProviderClass, [&] {
    if (plainText_) {
      // The text key's comparable form directly: the text as read, zeros behind it.
      char text[kZdBTreeMaxKeyLength + 1];
      const auto length = static_cast<size_t>(keyLength_);
      record.GetAlpha(static_cast<int16_t>(keyFields_[0]), text, static_cast<uint32_t>(length) + 1, true);
      text[length] = '\0';
      const size_t used = strnlen(text, length);
      std::memcpy(buffer, text, used);
      std::memset(buffer + used, 0, length - used);
      return;
    }
    SetKeyFrom(record);
    key_->GetComparableKey(buffer);
  });
}

int PADClusteredProvider::CompareRecordKey(const ZdFileRecord& record, const unsigned char* key) {
  if (plainText_) {
    // A text key of one field is the field's text (as the text key reads it) followed by zeros, and so
    // is the key looked for: comparing up to the first NUL gives their order.
    char text[kZdBTreeMaxKeyLength + 1];
    record.GetAlpha(static_cast<int16_t>(keyFields_[0]), text, static_cast<uint32_t>(keyLength_) + 1, true);
    text[keyLength_] = '\0';
    const auto* a = reinterpret_cast<const unsigned char*>(text);
    for (int32_t i = 0; i < keyLength_; ++i) {
      if (a[i] != key[i]) return a[i] < key[i] ? -1 : 1;
      if (a[i] == 0) break;
    }
    return 0;
  }
  SetKeyFrom(record);
  // A text key's buffer and a binary key's bytes are their comparable form; other keys write theirs.
  if (alphaKey_ != nullptr)
    return ZdCompareKeys(reinterpret_cast<const unsigned char*>(alphaKey_->GetText()), key, keyLength_);
  if (binaryKey_ != nullptr) return ZdCompareKeys(binaryKey_->GetBytes(), key, keyLength_);
  unsigned char own[kZdBTreeMaxKeyLength];
  key_->GetComparableKey(own);
  return ZdCompareKeys(own, key, keyLength_);
}

void PADClusteredProvider::DumpKey(const unsigned char* key, ZdString& text) {
  ZdTraced("DumpKey()", kProviderClass, [&] {
    key_->SetComparableKey(key);
    key_->Dump(text);
  });
}

void PADClusteredProvider::Flush() {
  ZdTraced("Flush()", kProviderClass, [&] { mapping_->Invalidate(); });
}

void PADClusteredProvider::ViewLeaf(PADLeaf& leaf, int32_t n) const {
  leaf.SetLeaf(n);
  if (!leaf.GetIsInUse()) RaiseDamaged("the index leads to leaf %d, which is not in use", n);
  if (leaf.GetCount() > 2 * degree_) RaiseDamaged("leaf %d holds more records than a leaf can", n);
}

void PADClusteredProvider::ViewLeafForSearch(PADLeaf& leaf, const ZdBTreeNodeEntry& it, const ZdBTreeNode& node,
                                             bool lastFirst) const {
  leaf.SetLeaf(it.GetLeftChild());
  // The offsets around the chosen child give its record count (within the one record a counting
  // search may have added); the rightmost child's count is not in the node.
  leaf.PrefetchSearch(it != node.end() ? it.GetRightOffset() - it.GetLeftOffset() : 0, lastFirst);
  ViewLeaf(leaf, it.GetLeftChild());
}

void PADClusteredProvider::CreateFirstLeaf(ZdBTreeNodeEntry& it) {
  const int64_t length = mapping_->GetFileLength();
  if (length != leafSize_) mapping_->AdjustFileLength(static_cast<int32_t>(leafSize_ - length));
  leafCount_ = 1;
  PADLeaf leaf(*this, false);
  leaf.Clear("LEAF");
  it.SetLeftChild(0);
}

ZdBTreeNodeEntry PADClusteredProvider::SplitLeafIfFull(const ZdLeafEntrySelector& selector) {
  ZdBTreeNodeEntry it = *selector.it;
  PADLeaf a(*this, false);
  ViewLeafForSearch(a, it, *selector.node, true);
  if (a.GetCount() < 2 * degree_) return it;

  const int32_t aNumber = a.GetLeafNumber();
  // A key past every key of the last leaf (keys arriving in ascending order) starts a new, empty last
  // leaf and leaves the full one as it is, so that such a run fills its leaves instead of halving each.
  if (selector.last && a.IsPastLast(*selector.key, *scratch_)) {
    const uint32_t full = a.GetCount();
    PADLeaf b(*this, false);
    const int32_t n = AllocateLeaf(b);
    b.SetTag("LEAF");
    InsertSeparator(*selector.node, it, *selector.key);
    it.SetLeftChild(aNumber);
    it.SetRightOffset(full + it.GetLeftOffset());
    it.SetRightChild(n);
    return ++it;
  }
  PADLeaf b(*this, false);
  const int32_t n = AllocateLeaf(b);
  a.SetLeaf(aNumber);  // the file may have grown: take the view afresh
  Keep(a);
  Keep(b);
  a.Split(b);
  b.SetTag("LEAF");

  b.ReadRecord(0, *scratch_);
  SetKeyFrom(*scratch_);
  InsertKey(*selector.node, it, *key_);
  it.SetLeftChild(aNumber);
  it.SetRightOffset(a.GetCount() + it.GetLeftOffset());
  it.SetRightChild(n);
  if (ZdCompareKeys(selector.key->bytes, it.GetKeyBytes(), keyLength_) >= 0)
    ++it;
  else
    it.SetRightOffset(it.GetRightOffset() + 1);
  return it;
}

uint32_t PADClusteredProvider::InsertIntoLeaf(const ZdFileRecord& record, const ZdLeafEntrySelector& selector) {
  return ZdTraced("InsertIntoLeaf()", kProviderClass, [&]() -> uint32_t {
    ZdBTreeNodeEntry it = SplitLeafIfFull(selector);
    PADLeaf leaf(*this, false);
    ViewLeaf(leaf, it.GetLeftChild());
    bool equal = false;
    const uint32_t pos = leaf.FindRecord(*selector.key, *scratch_, equal, true);
    if (equal) {
      ZdString dump;
      DumpKey(selector.key->bytes, dump);
      ZdGenerateException("Key \"%s\" already exists in file", kProviderClass, dump.GetCString());
    }
    Keep(leaf);
    leaf.InsertRecord(pos, record);
    return selector.offset + pos + it.GetLeftOffset() + 1;
  });
}

ZdBTreeNodeEntry PADClusteredProvider::BalanceForDeletion(const ZdLeafEntrySelector& selector, uint32_t& shift) {
  ZdBTreeNodeEntry it = *selector.it;
  ZdBTreeNode& node = *selector.node;
  shift = 0;
  PADLeaf a(*this, false);
  ViewLeafForSearch(a, it, node, false);
  if (a.GetCount() > degree_ || leafCount_ <= 1 || node.begin() == node.end()) return it;

  PADLeaf b(*this, false);
  if (it != node.end()) {
    ViewLeaf(b, it.GetRightChild());
    Keep(a);
    Keep(b);
    if (b.GetCount() > degree_) {
      // Borrow the right sibling's first record; its new first key becomes the separator.
      a.InsertImage(a.GetCount(), b.GetSlot(0));
      b.RemoveImage(0);
      b.ReadRecord(0, *scratch_);
      ExtractKey(*scratch_, it.GetKeyBytes());
      it.SetRightOffset(it.GetRightOffset() + 1);
    } else {
      a.Merge(b);
      const int32_t freed = b.GetLeafNumber();
      FreeLeaf(freed);
      RemoveEntry(node, it);
    }
    return it;
  }

  --it;
  PADLeaf& s = b;
  ViewLeaf(s, it.GetLeftChild());
  PADLeaf& t = a;  // the target, the right child of it
  Keep(s);
  Keep(t);
  if (s.GetCount() > degree_) {
    // Borrow the left sibling's last record; it becomes the target's first and the separator.
    const uint32_t last = s.GetCount() - 1;
    t.InsertImage(0, s.GetSlot(last));
    s.RemoveImage(last);
    t.ReadRecord(0, *scratch_);
    ExtractKey(*scratch_, it.GetKeyBytes());
    it.SetRightOffset(it.GetRightOffset() - 1);
    shift = 1;
    return *selector.it;
  }
  shift = s.GetCount();
  s.Merge(t);
  FreeLeaf(t.GetLeafNumber());
  RemoveEntry(node, it);
  return it;
}

uint32_t PADClusteredProvider::DeleteFromLeaf(ZdFileRecord* out, const ZdLeafEntrySelector& selector) {
  return ZdTraced("DeleteFromLeaf()", kProviderClass, [&]() -> uint32_t {
    ZdFileRecord& target = out ? *out : *scratch_;
    uint32_t shift = 0;
    ZdBTreeNodeEntry it = BalanceForDeletion(selector, shift);
    PADLeaf leaf(*this, false);
    ViewLeaf(leaf, it.GetLeftChild());
    bool equal = false;
    const uint32_t pos = leaf.FindRecord(*selector.key, *scratch_, equal, false);
    if (!equal) {
      ZdString dump;
      DumpKey(selector.key->bytes, dump);
      ZdGenerateException("Key \"%s\" does not exist in file; cannot be deleted", kProviderClass, dump.GetCString());
    }
    Keep(leaf);
    leaf.DeleteRecord(pos, target);
    return selector.offset + pos + it.GetLeftOffset() + 1;
  });
}

void PADClusteredProvider::DeleteFromLeaf(ZdFileRecord* out, uint32_t position, const ZdLeafEntrySelector& selector) {
  ZdTraced("DeleteFromLeaf()", kProviderClass, [&] {
    ZdFileRecord& target = out ? *out : *scratch_;
    uint32_t shift = 0;
    ZdBTreeNodeEntry it = BalanceForDeletion(selector, shift);
    PADLeaf leaf(*this, false);
    ViewLeaf(leaf, it.GetLeftChild());
    const uint32_t c = leaf.GetCount();
    if (position + shift >= c || position + shift < position)
      ZdGenerateException("Could not delete record at offset %d of leaf %d; only %d records in leaf", kProviderClass,
                          static_cast<int>(position + shift), static_cast<int>(leaf.GetLeafNumber()),
                          static_cast<int>(c));
    Keep(leaf);
    leaf.DeleteRecord(position + shift, target);
  });
}

PADLeaf& PADClusteredProvider::Reader() {
  // One view for the lookups, kept: a lookup then only moves it.
  if (!reader_) reader_ = std::make_unique<PADLeaf>(*this, true);
  return *reader_;
}

uint32_t PADClusteredProvider::GetRecordFromLeaf(ZdFileRecord& out, const ZdLeafEntrySelector& selector) {
  return ZdTraced("GetRecordFromLeaf()", kProviderClass, [&]() -> uint32_t {
    const ZdBTreeNodeEntry& it = *selector.it;
    PADLeaf& leaf = Reader();
    leaf.SetLeaf(it.GetLeftChild());
    bool equal = false;
    uint32_t pos;
    // Nothing counts on the way to a lookup, so the offsets around any child but the rightmost give its
    // record count exactly: the search need not wait for the leaf's header, which is checked afterwards.
    const uint32_t expected = it != selector.node->end() ? it.GetRightOffset() - it.GetLeftOffset() : 0;
    if (expected > 0 && expected <= 2 * degree_) {
      leaf.LoadSearch(expected);
      pos = leaf.FindRecordAmong(expected, *selector.key, *scratch_, equal, false, true);
      ViewLeaf(leaf, it.GetLeftChild());
      if (leaf.GetCount() != expected)
        RaiseDamaged("leaf %d holds %u records, but the index counts %u", static_cast<int>(leaf.GetLeafNumber()),
                     static_cast<unsigned>(leaf.GetCount()), static_cast<unsigned>(expected));
    } else {
      ViewLeafForSearch(leaf, it, *selector.node, false);
      pos = leaf.FindRecord(*selector.key, *scratch_, equal, false);
    }
    if (!equal) return 0;
    leaf.ReadRecord(pos, out);
    return selector.offset + pos + it.GetLeftOffset() + 1;
  });
}

void PADClusteredProvider::GetRecordFromLeaf(ZdFileRecord& out, uint32_t position, const ZdBTreeNodeEntry& it) {
  ZdTraced("GetRecordFromLeaf()", kProviderClass, [&] {
    PADLeaf& leaf = Reader();
    ViewLeaf(leaf, it.GetLeftChild());
    const uint32_t c = leaf.GetCount();
    if (position >= c) {
      char message[160];
      std::snprintf(message, sizeof message, "Could not read record at offset %d of leaf %d; only %d records in leaf",
                    static_cast<int>(position), static_cast<int>(leaf.GetLeafNumber()), static_cast<int>(c));
      throw ZdClusteredMismatch(message, kProviderClass);
    }
    leaf.ReadRecord(position, out);
  });
}

uint32_t PADClusteredProvider::CheckLeaf(int32_t n, const unsigned char* low, const unsigned char* high) {
  return ZdTraced("CheckLeaf()", kProviderClass, [&]() -> uint32_t {
    PADLeaf& leaf = Reader();
    ViewLeaf(leaf, n);
    const uint32_t c = leaf.GetCount();
    unsigned char keys[2][kZdBTreeMaxKeyLength];
    for (uint32_t i = 0; i < c; ++i) {
      unsigned char* current = keys[i % 2];
      const unsigned char* previous = keys[(i + 1) % 2];
      // The key as every search and insertion extracts it.
      leaf.ReadRecord(i, *scratch_);
      ExtractKey(*scratch_, current);
      if (i > 0 && ZdCompareKeys(previous, current, keyLength_) >= 0)
        RaiseDamaged("the records of leaf %d are out of key order at record %u", n, static_cast<unsigned>(i));
      if (i == 0 && low != nullptr && ZdCompareKeys(current, low, keyLength_) < 0)
        RaiseDamaged("the first record of leaf %d lies before the leaf's place in the index", n);
      if (i + 1 == c && high != nullptr && ZdCompareKeys(current, high, keyLength_) >= 0)
        RaiseDamaged("the last record of leaf %d lies past the leaf's place in the index", n);
    }
    return c;
  });
}

uint32_t PADClusteredProvider::GetNumberOfRecordsInLeaf(const ZdLeafEntrySelector& selector) {
  return ZdTraced("GetNumberOfRecordsInLeaf()", kProviderClass, [&]() -> uint32_t {
    PADLeaf& leaf = Reader();
    ViewLeaf(leaf, selector.it->GetLeftChild());
    return leaf.GetCount();
  });
}

// ---------------------------------------------------------------------------------------------------
// Steps of a change and the repair after a stopped writer

void PADClusteredProvider::Keep(const PADLeaf& leaf) {
  if (journal_ == nullptr) return;
  // Zeros fill a leaf behind its last record (a free leaf behind its link): only what lies before them
  // is kept.
  size_t length = kLeafHeader;
  if (leaf.GetIsInUse()) length += static_cast<size_t>(std::min(leaf.GetCount(), 2 * degree_)) * recordLength_;
  journal_->KeepLeaf(leaf.GetLeafNumber(), leaf.GetBytes(), static_cast<uint32_t>(length));
}

void PADClusteredProvider::RestoreLeaf(int32_t leaf, const unsigned char* bytes, uint32_t length) {
  if (leaf < 0 || leaf >= leafCount_ || length > static_cast<uint32_t>(leafSize_))
    RaiseDamaged("the bytes kept of an interrupted change name leaf %d (%u bytes), outside its leaves",
                 static_cast<int>(leaf), static_cast<unsigned>(length));
  PADLeaf view(*this, false, leaf);
  std::memcpy(view.GetBytes(), bytes, length);
  std::memset(view.GetBytes() + length, 0, static_cast<size_t>(leafSize_) - length);
}

void PADClusteredProvider::RestoreLeafBytes(int32_t leaf, uint32_t offset, const unsigned char* bytes,
                                            uint32_t length) {
  if (leaf < 0 || leaf >= leafCount_ || offset > static_cast<uint32_t>(leafSize_) ||
      length > static_cast<uint32_t>(leafSize_) - offset)
    RaiseDamaged("the bytes kept of an interrupted change name leaf %d at %u (%u bytes), outside its leaves",
                 static_cast<int>(leaf), static_cast<unsigned>(offset), static_cast<unsigned>(length));
  PADLeaf view(*this, false, leaf);
  std::memcpy(view.GetBytes() + offset, bytes, length);
}

void PADClusteredProvider::RestoreLeafCount(int32_t count) {
  ZdTraced("RestoreLeafCount()", kProviderClass, [&] {
    reader_.reset();
    if (count < 1 || static_cast<int64_t>(count) * leafSize_ > INT32_MAX)
      RaiseDamaged("the leaves kept of an interrupted change count %d leaves", static_cast<int>(count));
    if (count > leafCount_) {
      mapping_->AdjustFileLength((count - leafCount_) * leafSize_);
      leafCount_ = count;
    }
    PADLeaf leaf(*this, false);
    for (int32_t n = count; n < leafCount_; ++n) {
      leaf.SetLeaf(n);
      std::memset(leaf.GetBytes(), 0, static_cast<size_t>(leafSize_));
    }
  });
}

std::vector<ZdLeafSummary> PADClusteredProvider::RecoverLeaves(std::vector<unsigned char>& keys) {
  return ZdTraced("RecoverLeaves()", kProviderClass, [&] {
    reader_.reset();
    std::vector<ZdLeafSummary> used;
    std::vector<unsigned char> lastKeys;
    const auto k = static_cast<size_t>(keyLength_);
    keys.clear();
    std::vector<unsigned char> previous(k), current(k);
    {
      PADLeaf leaf(*this, true);
      for (int32_t n = 0; n < leafCount_; ++n) {
        leaf.SetLeaf(n);
        const uint32_t c = leaf.GetCount();
        if (!leaf.GetIsInUse() || c == 0) continue;
        if (c > 2 * degree_) RaiseDamaged("leaf %d holds %u records, more than a leaf can", n, static_cast<unsigned>(c));
        for (uint32_t i = 0; i < c; ++i) {
          leaf.ReadRecord(i, *scratch_);
          ExtractKey(*scratch_, current.data());
          if (i == 0) {
            keys.insert(keys.end(), current.begin(), current.end());
          } else if (ZdCompareKeys(previous.data(), current.data(), keyLength_) >= 0) {
            RaiseDamaged("the records of leaf %d are out of key order at record %u", n, static_cast<unsigned>(i));
          }
          previous.swap(current);
        }
        lastKeys.insert(lastKeys.end(), previous.begin(), previous.end());
        used.push_back({n, c, keys.size() - k});
      }
    }
    // Key order of the leaves; their ranges must not meet.
    std::vector<size_t> order(used.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return ZdCompareKeys(&keys[used[a].key], &keys[used[b].key], keyLength_) < 0;
    });
    std::vector<ZdLeafSummary> sorted;
    sorted.reserve(used.size());
    for (size_t i = 0; i < order.size(); ++i) {
      if (i > 0 && ZdCompareKeys(&lastKeys[order[i - 1] * k], &keys[used[order[i]].key], keyLength_) >= 0)
        RaiseDamaged("leaves %d and %d hold overlapping keys", used[order[i - 1]].leaf, used[order[i]].leaf);
      sorted.push_back(used[order[i]]);
    }

    // Every other leaf is free: the file ends after the last leaf in use, the others are listed.
    std::vector<bool> inUse(static_cast<size_t>(leafCount_), false);
    for (const ZdLeafSummary& s : sorted) inUse[static_cast<size_t>(s.leaf)] = true;
    if (!inUse[0] && !sorted.empty()) {
      // Leaf 0 stays in use (the list of free leaves starts above it): the first leaf moves there.
      const int32_t moved = sorted[0].leaf;
      {
        PADLeaf from(*this, true, moved);
        PADLeaf to(*this, false, 0);
        std::memcpy(to.GetBytes(), from.GetBytes(), static_cast<size_t>(leafSize_));
      }
      inUse[static_cast<size_t>(moved)] = false;
      inUse[0] = true;
      sorted[0].leaf = 0;
    }
    if (sorted.empty()) {
      inUse[0] = true;
      sorted.push_back({0, 0, 0});
      keys.assign(k, 0);
      PADLeaf first(*this, false, 0);
      first.Clear("LEAF");
    }
    int32_t last = leafCount_ - 1;
    while (!inUse[static_cast<size_t>(last)]) --last;
    if (last < leafCount_ - 1 && mapping_->TryLockForShrinking()) {
      const ShrinkLock held(*mapping_);
      mapping_->AdjustFileLength(-(leafCount_ - last - 1) * leafSize_);
      leafCount_ = last + 1;
    }
    freeLeaves_.clear();
    freeLeafHead_ = -1;
    {
      PADLeaf leaf(*this, false);
      for (int32_t n = leafCount_ - 1; n >= 0; --n) {
        if (inUse[static_cast<size_t>(n)]) continue;
        leaf.SetLeaf(n);
        leaf.Clear("FREE");
        leaf.SetCount(freeLeafHead_ == -1 ? kNoLeaf : static_cast<uint32_t>(freeLeafHead_));
        freeLeafHead_ = n;
        freeLeaves_.insert(n);
      }
    }
    headerChanged_ = true;
    repairing_ = false;
    return sorted;
  });
}

// ---------------------------------------------------------------------------------------------------
// Free leaves

int32_t PADClusteredProvider::AllocateLeaf(PADLeaf& leaf) {
  int32_t n;
  if (freeLeafHead_ == -1) {
    n = static_cast<int32_t>(mapping_->GetFileLength() / leafSize_);
    mapping_->AdjustFileLength(leafSize_);
    leafCount_ = n + 1;
    leaf.SetLeaf(n);
    Keep(leaf);
    leaf.SetCount(0);
  } else {
    n = freeLeafHead_;
    leaf.SetLeaf(n);
    if (!leaf.GetIsFree()) RaiseDamaged("leaf %d is on the free-leaf list but not free", n);
    Keep(leaf);
    const auto next = static_cast<int32_t>(leaf.GetCount());
    freeLeaves_.erase(n);
    const int32_t expected = freeLeaves_.empty() ? -1 : *freeLeaves_.begin();
    if (next != expected) RaiseDamaged("its free-leaf list holds leaf %d out of order", next);
    freeLeafHead_ = next;
    leaf.SetCount(0);
    leaf.SetTag("LEAF");
  }
  headerChanged_ = true;
  return n;
}

void PADClusteredProvider::FreeLeaf(int32_t n) {
  {
    PADLeaf leaf(*this, false);
    leaf.SetLeaf(n);
    leaf.SetTag("FREE");
  }
  if (n < leafCount_ - 1)
    InsertIntoFreeList(n);
  else
    ConsolidateFile();
  headerChanged_ = true;
}

void PADClusteredProvider::InsertIntoFreeList(int32_t n) {
  ZdTraced("InsertIntoFreeList()", kProviderClass, [&] {
    // The list in the file ascends; its copy in memory finds the place without walking the leaves.
    auto after = freeLeaves_.lower_bound(n);
    if (after != freeLeaves_.end() && *after == n) RaiseDamaged("leaf %d is freed twice", n);
    PADLeaf leaf(*this, false);
    leaf.SetLeaf(n);
    leaf.SetCount(after == freeLeaves_.end() ? kNoLeaf : static_cast<uint32_t>(*after));
    if (after == freeLeaves_.begin()) {
      freeLeafHead_ = n;
    } else {
      PADLeaf before(*this, false);
      before.SetLeaf(*std::prev(after));
      before.SetCount(static_cast<uint32_t>(n));
    }
    freeLeaves_.insert(after, n);
    headerChanged_ = true;
  });
}

void PADClusteredProvider::ConsolidateFile() {
  ZdTraced("ConsolidateFile()", kProviderClass, [&] {
    if (!mapping_->TryLockForShrinking()) {
      // Readers map the file: its free leaves at the end stay, listed, until none does.
      if (freeLeaves_.count(leafCount_ - 1) == 0) InsertIntoFreeList(leafCount_ - 1);
      headerChanged_ = true;
      return;
    }
    const ShrinkLock held(*mapping_);
    int32_t used = leafCount_ - 1;
    {
      PADLeaf leaf(*this, true);
      while (used > 0) {
        leaf.SetLeaf(used);
        if (!leaf.GetIsFree()) break;
        --used;
      }
    }
    const int32_t cut = leafCount_ - used - 1;
    if (cut > 0) {
      mapping_->AdjustFileLength(-cut * leafSize_);
      leafCount_ = used + 1;
    }
    TrimFreeList();
    headerChanged_ = true;
  });
}

void PADClusteredProvider::TidyEnd() {
  ZdTraced("TidyEnd()", kProviderClass, [&] {
    if (leafCount_ > 1 && freeLeaves_.count(leafCount_ - 1) != 0) ConsolidateFile();
  });
}

bool PADClusteredProvider::FollowGrowth() {
  return ZdTraced("FollowGrowth()", kProviderClass, [&] {
    if (!mapping_->GetIsReadOnly() || !mapping_->FollowGrowth()) return false;
    // Before the open has read the leaf size (it met the file growing), the next look counts the leaves.
    if (leafSize_ > 0) leafCount_ = static_cast<int32_t>(mapping_->GetMappedFileLength() / leafSize_);
    return true;
  });
}

void PADClusteredProvider::TrimFreeList() {
  ZdTraced("TrimFreeList()", kProviderClass, [&] {
    freeLeaves_.erase(freeLeaves_.lower_bound(leafCount_), freeLeaves_.end());
    if (freeLeaves_.empty()) {
      freeLeafHead_ = -1;
      return;
    }
    PADLeaf last(*this, false);
    last.SetLeaf(*freeLeaves_.rbegin());
    last.SetCount(kNoLeaf);
  });
}
