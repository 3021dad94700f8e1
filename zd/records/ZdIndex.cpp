// Secondary indexes: keys, record lists and sets, the inverse index, builds, searches, upkeep and the
// index stream.
#include "ZdIndex.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

#include "ZdField.h"
#include "ZdFile.h"
#include "ZdFileRecord.h"
#include "ZdProgress.h"
#include "ZdStream.h"
#include "ZdString.h"

namespace {
constexpr char kIndexClass[] = "ZdIndex";
constexpr char kKeyClass[] = "ZdIndexKey";
constexpr char kInverseClass[] = "ZdInverseIndex";
constexpr char kArrayHeaderType = 0;
constexpr int16_t kArrayVersion = 400;
constexpr int32_t kArrayBlock = 128;
constexpr int32_t kProgressTextLimit = 64;
constexpr int32_t kStraightProgressInterval = 128;
constexpr int32_t kBlockProgressInterval = 2048;

[[noreturn]] void RaiseRange(const char* className, int32_t index, int32_t first, int32_t last) {
  ZdGenerateException("Index %d out of range; array is from %d to %d", className, static_cast<int>(index),
                      static_cast<int>(first), static_cast<int>(last));
}

// The array stream form of a table of 32-bit entries (what ZdArray writes for 4-byte elements).
void WriteIntArray(ZdOutputStreamInterface& stream, const int32_t* values, int32_t count, std::string& scratch) {
  scratch.resize(26 + static_cast<size_t>(count) * 4);
  auto* out = reinterpret_cast<unsigned char*>(scratch.data());
  ZdStoreLE32(out, static_cast<uint32_t>(kArrayHeaderType));
  ZdStoreLE16(out + 4, static_cast<uint16_t>(kArrayVersion));
  ZdStoreLE16(out + 6, 4);
  ZdStoreLE32(out + 8, static_cast<uint32_t>(kArrayBlock));
  ZdStoreLE32(out + 12, static_cast<uint32_t>(count) * 4u);
  ZdStoreLE32(out + 16, static_cast<uint32_t>(count));
  ZdStoreLE32(out + 20, 0);
  // The 24-byte header is followed by the entries; two bytes of the reserve are not written.
  for (int32_t i = 0; i < count; ++i) ZdStoreLE32(out + 24 + 4 * i, static_cast<uint32_t>(values[i]));
  stream.Write(out, 24 + count * 4);
}

// Reads the array stream form of 32-bit entries; the count must lie in 0..most.
std::vector<int32_t> ReadIntArray(ZdInputStreamInterface& stream, int32_t most, const char* className) {
  unsigned char head[24];
  stream.Read(head, sizeof head, true);
  const int32_t code = static_cast<int32_t>(ZdLoadLE32(head));
  const int16_t version = static_cast<int16_t>(ZdLoadLE16(head + 4));
  const int16_t elementSize = static_cast<int16_t>(ZdLoadLE16(head + 6));
  const int32_t bytes = static_cast<int32_t>(ZdLoadLE32(head + 12));
  const int32_t count = static_cast<int32_t>(ZdLoadLE32(head + 16));
  const int32_t first = static_cast<int32_t>(ZdLoadLE32(head + 20));
  const int64_t remaining = stream.GetRemainingBytes();
  if (static_cast<signed char>(code & 0xFF) != kArrayHeaderType || version != kArrayVersion || elementSize != 4 ||
      count < 0 || count > most || static_cast<int64_t>(count) * 4 != bytes || first != 0 ||
      (remaining >= 0 && remaining < bytes))
    ZdGenerateException("Invalid array of %ld entries where at most %ld belong", className, static_cast<long>(count),
                        static_cast<long>(most));
  std::vector<int32_t> values(static_cast<size_t>(count));
  if (count > 0) {
    std::string raw(static_cast<size_t>(bytes), '\0');
    stream.Read(raw.data(), bytes, true);
    for (int32_t i = 0; i < count; ++i)
      values[static_cast<size_t>(i)] = static_cast<int32_t>(ZdLoadLE32(reinterpret_cast<const unsigned char*>(raw.data()) + 4 * i));
  }
  return values;
}

std::string StreamName(const ZdInputStreamInterface& stream) {
  ZdString name;
  stream.GetName(name);
  return name.GetCString();
}
}  // namespace

// =========================================================================================================
// ZdRecordList

ZdRecordList::ZdRecordList(const ZdRecordList& other) {
  // The copy holds only the other list's entries: reserve switches to a heap block only when they
  // outnumber the inline room, so a small copy of a large-capacity list stays inline.
  reserve(other.size_);
  std::memcpy(data(), other.data(), static_cast<size_t>(other.size_) * sizeof(int32_t));
  size_ = other.size_;
}

// The source gives up its heap pointer or its inline entries and is left as an empty inline list,
// so its destructor frees nothing that this list now owns.
ZdRecordList::ZdRecordList(ZdRecordList&& other) noexcept : size_(other.size_), capacity_(other.capacity_) {
  if (capacity_ > kInline) {
    heap_ = other.heap_;
  } else {
    std::memcpy(inline_, other.inline_, sizeof inline_);
  }
  other.size_ = 0;
  other.capacity_ = kInline;
}

// Copy-and-swap: the parameter is already a copy, so assignment cannot fail halfway; size and
// capacity are swapped along with the raw storage bytes, and the parameter's destructor then frees
// whatever this list held before.
ZdRecordList& ZdRecordList::operator=(ZdRecordList other) noexcept {
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
  int32_t saved[kInline];
  // Swapping the bytes of the whole union moves either a heap pointer or the inline entries,
  // whichever the capacity says is in use.
  std::memcpy(saved, inline_, sizeof saved);  // the union's bytes, whichever member they hold
  std::memcpy(inline_, other.inline_, sizeof inline_);
  std::memcpy(other.inline_, saved, sizeof saved);
  return *this;
}

ZdRecordList::~ZdRecordList() {
  // A capacity above kInline is what marks the heap pointer as live; at kInline or below, the
  // inline entries are in use.
  if (capacity_ > kInline) ZdFree(heap_);
}

// A request at or below the current capacity does nothing, so push_back and insert only pay for
// growth on a full list.
void ZdRecordList::reserve(int32_t count) {
  if (count <= capacity_) return;
  // Capacity doubles until it reaches count and saturates at INT32_MAX; for example, capacity 8
  // and count 20 give 16, then 32.
  int32_t capacity = capacity_;
  while (capacity < count) capacity = capacity > INT32_MAX / 2 ? INT32_MAX : capacity * 2;
  auto* block = static_cast<int32_t*>(ZdAlloc(capacity * static_cast<int32_t>(sizeof(int32_t))));
  // data() still points at the old storage here because heap_ and capacity_ change only
  // afterwards; the entries are copied before the old heap block is freed.
  std::memcpy(block, data(), static_cast<size_t>(size_) * sizeof(int32_t));
  if (capacity_ > kInline) ZdFree(heap_);
  heap_ = block;
  capacity_ = capacity;
}

void ZdRecordList::push_back(int32_t n) {
  // A full list grows through reserve, which doubles the capacity, so a run of appends costs
  // amortised constant time.
  if (size_ == capacity_) reserve(size_ + 1);
  data()[size_++] = n;
}

// position must lie in 0..size; the entries from position onward move up one slot to make room.
void ZdRecordList::insert(int32_t position, int32_t n) {
  if (size_ == capacity_) reserve(size_ + 1);
  int32_t* d = data();
  std::memmove(d + position + 1, d + position, static_cast<size_t>(size_ - position) * sizeof(int32_t));
  d[position] = n;
  ++size_;
}

// position must lie below size; the later entries move down one slot over it.
void ZdRecordList::erase(int32_t position) {
  int32_t* d = data();
  std::memmove(d + position, d + position + 1, static_cast<size_t>(size_ - position - 1) * sizeof(int32_t));
  --size_;
}

// =========================================================================================================
// ZdIndexKey

ZdIndexKey::ZdIndexKey(const ZdIndexKey& other)
    : list_(other.list_), set_(other.set_ ? std::make_unique<ZdSet>(*other.set_) : nullptr),
      recordCount_(other.recordCount_) {}

// Copying into a temporary first means a failed copy leaves this key as it was.
ZdIndexKey& ZdIndexKey::operator=(const ZdIndexKey& other) {
  if (this != &other) {
    ZdIndexKey copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Records held, whichever form the key uses: the set's selected count or the list length.
int32_t ZdIndexKey::GetNumHeld() const { return set_ ? set_->GetNumSelected() : list_.size(); }

// The set is filled completely before it replaces the list, so a failure while building it leaves
// the list intact.
void ZdIndexKey::ConvertArrayToSet() {
  ZdTraced("ConvertArrayToSet()", kKeyClass, [&] {
    auto set = std::make_unique<ZdSet>(recordCount_);
    for (int32_t i = 0; i < list_.size(); ++i) set->SelectRecord(list_[i], true);
    set_ = std::move(set);
    list_.clear();
  });
}

// Returns true only when n was not held before, so callers can keep per-key record counts by
// counting the true results.
bool ZdIndexKey::SetRecord(int32_t n) {
  return ZdTraced("SetRecord()", kKeyClass, [&] {
    if (set_) {
      if (set_->GetIsInSet(n)) return false;
      set_->SelectRecord(n, true);
      return true;
    }
    // A record is listed once, however often its value names the key (a window repeated in a text).
    const int32_t* begin = list_.data();
    // The list is kept ascending; lower_bound both detects a duplicate and gives the insertion
    // point that keeps the order.
    const int32_t* at = std::lower_bound(begin, begin + list_.size(), n);
    if (at != begin + list_.size() && *at == n) return false;
    // The conversion test sees the list size before n is added, so the switch to a set happens on
    // the record that arrives while the list holds the threshold.
    if (GetShouldConvertToSet(list_.size(), recordCount_)) {
      ConvertArrayToSet();
      set_->SelectRecord(n, true);
      return true;
    }
    list_.insert(static_cast<int32_t>(at - begin), n);
    return true;
  });
}

// A record inserted at n renumbers the key's records: in a list, every entry at or past n moves up
// by one; the new record itself is not listed here.
void ZdIndexKey::InsertRecord(int32_t n) {
  ZdTraced("InsertRecord()", kKeyClass, [&] {
    ++recordCount_;
    if (set_)
      set_->AddToSet(n, false);
    else
      UpdateRecordNumbers(n, +1);
  });
}

// Removes n if it is held and moves every higher record down by one; for example, the list 3, 5, 9
// with n = 5 becomes 3, 8. Returns whether the key is now empty.
bool ZdIndexKey::DeleteRecordIsEmpty(int32_t n) {
  return ZdTraced("DeleteRecordIsEmpty()", kKeyClass, [&] {
    if (set_) {
      set_->DeleteFromSet(n);
    } else if (!list_.empty()) {
      const int32_t* begin = list_.data();
      const int32_t* at = std::lower_bound(begin, begin + list_.size(), n);
      if (at != begin + list_.size() && *at == n) list_.erase(static_cast<int32_t>(at - begin));
      UpdateRecordNumbers(n, -1);
    }
    --recordCount_;
    return Empty();
  });
}

// Walks from the end and stops at the first entry below n, which relies on the list being
// ascending; for example, 2, 6, 7 with n = 6 and delta +1 becomes 2, 7, 8.
void ZdIndexKey::UpdateRecordNumbers(int32_t n, int32_t delta) {
  int32_t* d = list_.data();
  for (int32_t i = list_.size() - 1; i >= 0 && d[i] >= n; --i) d[i] += delta;
}

bool ZdIndexKey::Empty() const { return set_ ? set_->GetNumSelected() == 0 : list_.empty(); }

// Adds the key's records to out without clearing out, so a search over several keys collects their
// union.
void ZdIndexKey::GetSet(ZdSet& out) const {
  ZdTraced("GetSet()", kKeyClass, [&] {
    if (set_) {
      out.OrSet(*set_);
      return;
    }
    for (int32_t i = 0; i < list_.size(); ++i) out.SelectRecord(list_[i], true);
  });
}

// Only records that are also in mask are added; the list form tests each listed record against
// mask.
void ZdIndexKey::GetSet(ZdSet& out, const ZdSet& mask) const {
  ZdTraced("GetSet()", kKeyClass, [&] {
    if (set_) {
      out.MaskedOrSet(*set_, mask);
      return;
    }
    for (int32_t i = 0; i < list_.size(); ++i)
      if (mask.GetIsInSet(list_[i])) out.SelectRecord(list_[i], true);
  });
}

// Sets a new record count and drops the listed records; in set form the set is reset to n records.
void ZdIndexKey::Resize(int32_t n) {
  recordCount_ = n;
  if (set_)
    set_->Reset(n, false);
  else
    list_.clear();
}

// Block record m becomes record recordCount_ + m; for example, with 100 records held, block record
// 3 becomes 103. A total of 0 uses the current record count for the conversion test.
void ZdIndexKey::AppendSet(const ZdSet& block, int32_t total) {
  ZdTraced("AppendSet()", kKeyClass, [&] {
    const int32_t limit = total == 0 ? recordCount_ : total;
    if (!set_ && GetShouldConvertToSet(list_.size() + block.GetNumSelected(), limit)) ConvertArrayToSet();
    if (set_) {
      set_->ByteAppend(block);
    } else {
      // GetNextInSet returns 0 once the records run out, so record numbers start at 1; since
      // appended numbers exceed every listed one, push_back keeps the list ascending.
      for (int32_t m = block.GetNextInSet(0); m != 0; m = block.GetNextInSet(m)) list_.push_back(recordCount_ + m);
    }
    recordCount_ += block.GetNumRecords();
  });
}

void ZdIndexKey::Compress() {
  if (set_) set_->Compress();
}

// Unlike DeleteRecordIsEmpty, other records are not renumbered and the record count stays: the
// record leaves this key but remains in the file.
void ZdIndexKey::DropRecord(int32_t n) {
  if (set_) {
    set_->SelectRecord(n, false);
    return;
  }
  const int32_t* begin = list_.data();
  const int32_t* at = std::lower_bound(begin, begin + list_.size(), n);
  if (at != begin + list_.size() && *at == n) list_.erase(static_cast<int32_t>(at - begin));
}

// Resets the key to an empty list or an empty set over records; expected reserves list room for
// the records that will be added.
void ZdIndexKey::Prepare(int32_t records, bool asSet, int32_t expected) {
  recordCount_ = records;
  list_.clear();
  if (asSet) {
    set_ = std::make_unique<ZdSet>(records);
  } else {
    set_.reset();
    list_.reserve(expected);
  }
}

// The records must already be ascending and distinct, as the lower_bound searches in SetRecord and
// DropRecord depend on it; any set is dropped.
void ZdIndexKey::AssignList(const int32_t* records, int32_t count) {
  set_.reset();
  list_.clear();
  list_.reserve(count);
  for (int32_t i = 0; i < count; ++i) list_.push_back(records[i]);
}

// The set is sized by the current record count, so that count must already be set, as the
// constructor with a record count does.
void ZdIndexKey::AssignSet(const int32_t* records, int32_t count) {
  auto set = std::make_unique<ZdSet>(recordCount_);
  for (int32_t i = 0; i < count; ++i) set->SelectRecord(records[i], true);
  set_ = std::move(set);
  list_.clear();
}

// A bool tells the reader which form follows: the set's own stream form, or the 32-bit array form
// of the list.
void ZdIndexKey::WriteRecords(ZdOutputStreamInterface& stream) const {
  ZdTraced("Write()", kKeyClass, [&] {
    stream.WriteBool(set_ != nullptr);
    if (set_) {
      set_->Write(stream);
      return;
    }
    std::string scratch;
    WriteIntArray(stream, list_.data(), list_.size(), scratch);
  });
}

// A set must cover exactly the index's record count; a list is bounded by the record count and
// checked to be strictly ascending within 1..records.
void ZdIndexKey::ReadRecords(ZdInputStreamInterface& stream, int32_t records) {
  ZdTraced("Read()", kKeyClass, [&] {
    recordCount_ = records;
    if (stream.ReadBool()) {
      auto set = std::make_unique<ZdSet>();
      set->Read(stream);
      if (set->GetNumRecords() != records)
        ZdGenerateException("A key's set covers %ld records, but the index has %ld", kKeyClass,
                            static_cast<long>(set->GetNumRecords()), static_cast<long>(records));
      set_ = std::move(set);
      list_.clear();
      return;
    }
    const std::vector<int32_t> values = ReadIntArray(stream, records, kKeyClass);
    for (size_t i = 0; i < values.size(); ++i)
      if (values[i] < 1 || values[i] > records || (i > 0 && values[i] <= values[i - 1]))
        ZdGenerateException("A key lists record %ld, which is out of order or not among the %ld records", kKeyClass,
                            static_cast<long>(values[i]), static_cast<long>(records));
    set_.reset();
    AssignList(values.data(), static_cast<int32_t>(values.size()));
  });
}

// =========================================================================================================
// ZdInverseIndex

ZdInverseIndex::ZdInverseIndex(int32_t records) {
  // Entries 0..records, each starting at -1 for no key; a negative record count is treated as 0,
  // giving a single entry.
  ZdTracedStd("ZdInverseIndex()", kInverseClass,
              [&] { keys_.assign(static_cast<size_t>(records < 0 ? 0 : records) + 1, -1); });
}

void ZdInverseIndex::CheckRecord(int32_t n) const {
  // Accepts 0..records, including entry 0, which no record uses.
  if (n < 0 || static_cast<size_t>(n) >= keys_.size()) RaiseRange(kInverseClass, n, 0, static_cast<int32_t>(keys_.size()) - 1);
}

int32_t ZdInverseIndex::GetKeyNumber(int32_t n) const {
  return ZdTraced("GetKeyNumber()", kInverseClass, [&] {
    CheckRecord(n);
    const int32_t k = keys_[static_cast<size_t>(n)];
    // -1 is the marker for a record without a key, so asking for it is an error rather than a key
    // number.
    if (k < 0) ZdGenerateException("No key set for record %d", kInverseClass, static_cast<int>(n));
    return k;
  });
}

void ZdInverseIndex::SetKey(int32_t n, int32_t k) {
  ZdTraced("SetKey()", kInverseClass, [&] {
    CheckRecord(n);
    keys_[static_cast<size_t>(n)] = k;
  });
}

void ZdInverseIndex::Write(ZdOutputStreamInterface& stream) const {
  ZdTraced("Write()", kInverseClass, [&] {
    std::string scratch;
    WriteIntArray(stream, keys_.data(), static_cast<int32_t>(keys_.size()), scratch);
  });
}

// The entries as bare little-endian 32-bit values with no header, so ReadV420 must already know
// the count from the table's size.
void ZdInverseIndex::WriteV420(ZdOutputStreamInterface& stream) const {
  ZdTraced("WriteV420()", kInverseClass, [&] {
    std::string raw(keys_.size() * 4, '\0');
    for (size_t i = 0; i < keys_.size(); ++i)
      ZdStoreLE32(reinterpret_cast<unsigned char*>(raw.data()) + 4 * i, static_cast<uint32_t>(keys_[i]));
    stream.Write(raw.data(), static_cast<int32_t>(raw.size()));
  });
}

void ZdInverseIndex::CheckEntries(int32_t keys) const {
  // Entry 0 is not checked; every other entry must be -1 or a key number below keys.
  for (size_t n = 1; n < keys_.size(); ++n)
    if (keys_[n] < -1 || keys_[n] >= keys)
      ZdGenerateException("Record %ld has key number %ld, but there are %ld keys", kInverseClass, static_cast<long>(n),
                          static_cast<long>(keys_[n]), static_cast<long>(keys));
}

// The table must already have records + 1 entries: an array of any other length is rejected, so
// construct it with the right record count first.
void ZdInverseIndex::Read(ZdInputStreamInterface& stream, int32_t keys) {
  ZdTraced("Read()", kInverseClass, [&] {
    const int32_t expected = static_cast<int32_t>(keys_.size());
    std::vector<int32_t> values = ReadIntArray(stream, expected, kInverseClass);
    if (static_cast<int32_t>(values.size()) != expected)
      ZdGenerateException("The inverse index has %ld entries, but %ld belong", kInverseClass,
                          static_cast<long>(values.size()), static_cast<long>(expected));
    keys_ = std::move(values);
    CheckEntries(keys);
  });
}

void ZdInverseIndex::ReadV420(ZdInputStreamInterface& stream, int32_t keys) {
  ZdTraced("ReadV420()", kInverseClass, [&] {
    // A known remaining length that cannot hold records + 1 entries fails before anything is read;
    // a negative remaining count skips this check.
    const int64_t remaining = stream.GetRemainingBytes();
    if (remaining >= 0 && remaining < static_cast<int64_t>(keys_.size()) * 4)
      ZdGenerateException("The inverse index needs %ld entries, but the stream ends before", kInverseClass,
                          static_cast<long>(keys_.size()));
    std::string raw(keys_.size() * 4, '\0');
    stream.Read(raw.data(), static_cast<int32_t>(raw.size()), true);
    for (size_t i = 0; i < keys_.size(); ++i)
      keys_[i] = static_cast<int32_t>(ZdLoadLE32(reinterpret_cast<const unsigned char*>(raw.data()) + 4 * i));
    CheckEntries(keys);
  });
}

// =========================================================================================================
// ZdRecordKeyTable

void ZdRecordKeyTable::assign(size_t count, int32_t value) {
  // Splits count entries into blocks of kBlock, with the last block holding the rest; for example,
  // 2.5 times kBlock gives two full blocks and one half block. A count of 0 gives no blocks.
  blocks_.clear();
  starts_.clear();
  size_ = count;
  for (size_t at = 0; at < count; at += kBlock) {
    starts_.push_back(at);
    blocks_.emplace_back(std::min(kBlock, count - at), value);
  }
}

void ZdRecordKeyTable::clear() {
  blocks_.clear();
  // shrink_to_fit also releases the block list's capacity, not just its entries.
  blocks_.shrink_to_fit();
  starts_.clear();
  size_ = 0;
}

size_t ZdRecordKeyTable::BlockOf(size_t i) const {
  // The block holding index i is the last block whose start is at or below i; at least one block
  // must exist.
  return static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), i) - starts_.begin()) - 1;
}

int32_t& ZdRecordKeyTable::operator[](size_t i) {
  const size_t b = BlockOf(i);
  return blocks_[b][i - starts_[b]];
}

void ZdRecordKeyTable::Restart(size_t from) {
  // Recomputes each start from the previous block's start and size, from block from onward, after
  // a block has grown, shrunk, split or gone.
  for (size_t b = from; b < blocks_.size(); ++b) starts_[b] = b == 0 ? 0 : starts_[b - 1] + blocks_[b - 1].size();
}

void ZdRecordKeyTable::insert(size_t i, int32_t value) {
  // An empty table gets one empty block, so BlockOf and the append case always have a block to
  // use.
  if (blocks_.empty()) {
    blocks_.emplace_back();
    starts_.push_back(0);
  }
  // At the end of the table the last block takes it.
  const size_t b = i == size_ ? blocks_.size() - 1 : BlockOf(i);
  std::vector<int32_t>& block = blocks_[b];
  block.insert(block.begin() + static_cast<std::ptrdiff_t>(i - starts_[b]), value);
  ++size_;
  // A block may hold up to 2 * kBlock entries; one more splits it into kBlock entries and the
  // remaining kBlock + 1.
  if (block.size() > 2 * kBlock) {
    std::vector<int32_t> upper(block.begin() + static_cast<std::ptrdiff_t>(kBlock), block.end());
    block.resize(kBlock);
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(upper));
    // The new block's start is a placeholder; Restart(b + 1) computes it together with the starts
    // of every later block.
    starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(b) + 1, 0);
  }
  Restart(b + 1);
}

void ZdRecordKeyTable::erase(size_t i) {
  const size_t b = BlockOf(i);
  std::vector<int32_t>& block = blocks_[b];
  block.erase(block.begin() + static_cast<std::ptrdiff_t>(i - starts_[b]));
  --size_;
  // An emptied block is removed unless it is the only one, so insert always finds a block to use.
  if (block.empty() && blocks_.size() > 1) {
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
    starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(b));
  }
  // Blocks from b onward may have moved or lost an entry, so their starts are recomputed.
  Restart(b);
}

// =========================================================================================================
// ZdIndex

ZdIndex::ZdIndex(char type, int16_t length, int32_t records) {
  // The keys start empty; records are added with SetRecord, InsertRecord or Read.
  ZdTraced("ZdIndex()", kIndexClass, [&] { Setup(type, length, records); });
}

ZdIndex::ZdIndex(ZdFile& file, uint16_t field, ZdProgressInterface* progress) {
  ZdTraced("ZdIndex()", kIndexClass, [&] {
    const ZdField& info = *file.FieldGetInfo(static_cast<int32_t>(field));
    const int32_t length = info.GetLength();
    // keyLength_ and the stream's key length are 16-bit values, so longer fields are refused
    // before anything is set up.
    if (length < 0 || length > INT16_MAX)
      ZdGenerateException("Field \"%s\" is %ld bytes long; indexes hold at most %d", kIndexClass, info.GetName(),
                          static_cast<long>(length), INT16_MAX);
    Setup(info.GetType(), static_cast<int16_t>(length), file.GetNumRecords());
    Build(file, field, progress);
  });
}

ZdIndex::~ZdIndex() = default;

void ZdIndex::Setup(char type, int16_t length, int32_t records) {
  // records_ is set before DestroyKeyArray so that postingsRecords_ takes the new count.
  if (records < 0) ZdGenerateException("An index cannot cover %ld records", kIndexClass, static_cast<long>(records));
  type_ = type;
  records_ = records;
  // probe_ converts between field values and comparable key bytes; keyLength_ and orderLength_
  // come from it, and the scratch buffers are one byte longer than a key.
  probe_.reset(ZdRecordKey::Instantiate(type, static_cast<uint16_t>(length < 0 ? 0 : length)));
  keyLength_ = probe_->GetLength();
  orderLength_ = probe_->GetComparableKeyLength();
  scratch_.assign(static_cast<size_t>(orderLength_) + 1, 0);
  lowKey_.assign(static_cast<size_t>(orderLength_) + 1, 0);
  sampleValid_ = false;
  DestroyKeyArray();
}

const unsigned char* ZdIndex::ProbeOrderKey(const void* value) {
  // The returned bytes live in scratch_ and are overwritten by the next probe, so a caller that
  // needs two keys at once must copy the first.
  probe_->SetValue(value);
  return ProbeOrderKey();
}

const unsigned char* ZdIndex::ProbeOrderKey() {
  probe_->GetComparableKey(scratch_.data());
  // Numbers order as the values do; only the two zeros differ in their bits, and they are one value.
  if (type_ == 'N') {
    // When the comparable key equals these bytes exactly, it is rewritten below to 0x80 followed
    // by seven zero bytes.
    static const unsigned char kNegativeZero[8] = {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (std::memcmp(scratch_.data(), kNegativeZero, 8) == 0) {
      scratch_[0] = 0x80;
      std::memset(scratch_.data() + 1, 0, 7);
    }
  }
  return scratch_.data();
}

// Left-aligns the first min(orderLength_, 8) key bytes into a big-endian 64-bit value, so integer
// order is byte order; for example, a 2-byte key 01 02 gives 0x0102 shifted left 48.
uint64_t ZdIndex::PrefixOf(const unsigned char* key) const {
  switch (orderLength_) {
    case 1: return static_cast<uint64_t>(key[0]) << 56;
    case 2: return static_cast<uint64_t>(ZdLoadBE16(key)) << 48;
    case 4: return static_cast<uint64_t>(ZdLoadBE32(key)) << 32;
    case 8: return ZdLoadBE64(key);
    default: break;
  }
  if (orderLength_ > 8) return ZdLoadBE64(key);
  unsigned char head[8] = {};
  // Odd lengths below 8 copy their bytes into a zeroed head, so the unused low bytes are 0.
  std::memcpy(head, key, orderLength_);
  return ZdLoadBE64(head);
}

int ZdIndex::Compare(const unsigned char* a, const unsigned char* b) const {
  const uint64_t x = PrefixOf(a);
  const uint64_t y = PrefixOf(b);
  if (x != y) return x < y ? -1 : 1;
  // Equal prefixes decide the order only for keys of at most 8 bytes; longer keys compare their
  // remaining bytes.
  return orderLength_ > 8 ? std::memcmp(a + 8, b + 8, orderLength_ - 8u) : 0;
}

void ZdIndex::RebuildSample() const {
  // One sampled prefix per kSampleStep keys, rounded up; with a step of 4, 10 keys give samples of
  // keys 0, 4 and 8.
  const int32_t count = (static_cast<int32_t>(keys_.size()) + kSampleStep - 1) / kSampleStep;
  sample_.resize(static_cast<size_t>(count));
  for (int32_t s = 0; s < count; ++s) sample_[static_cast<size_t>(s)] = PrefixOf(KeyBytes(s * kSampleStep));
  sampleValid_ = true;
}

int ZdIndex::CompareNoCase(const unsigned char* a, const unsigned char* b) const {
  // Texts are zero-filled behind their end, so folding every byte compares them as texts.
  for (uint16_t i = 0; i < orderLength_; ++i) {
    // The bytes are folded with ZdKeyFoldUpper, and the first byte that still differs decides the
    // order.
    const unsigned char x = ZdKeyFoldUpper(a[i]);
    const unsigned char y = ZdKeyFoldUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

int32_t ZdIndex::LowerBound(const unsigned char* key) const {
  // The sample is rebuilt lazily, after any change to the keys has cleared sampleValid_.
  if (!sampleValid_) RebuildSample();
  // The sampled keys first: the first sample not below the key bounds the run that holds the answer.
  const uint64_t prefix = PrefixOf(key);
  int32_t first = 0;
  int32_t last = static_cast<int32_t>(sample_.size());
  while (first < last) {
    const int32_t middle = first + (last - first) / 2;
    const uint64_t sampled = sample_[static_cast<size_t>(middle)];
    // The sample holds only the prefix, so an equal prefix is settled by comparing the sampled key
    // in full.
    const bool below = sampled != prefix ? sampled < prefix : Compare(KeyBytes(middle * kSampleStep), key) < 0;
    if (below)
      first = middle + 1;
    else
      last = middle;
  }
  // Key (first - 1) * step is below the key and key first * step is not, so only the keys between
  // them remain; with a step of 4 and first = 2, keys 5 to 8 are searched.
  int32_t low = first == 0 ? 0 : (first - 1) * kSampleStep + 1;
  // When every sample is below the key, the search runs up to the end of the keys, and the result
  // may be the key count itself.
  int32_t high = std::min(first * kSampleStep, static_cast<int32_t>(keys_.size()));
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (Compare(KeyBytes(middle), key) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

// The first key greater than the key, searched over every key without the sample; Gather uses it
// as the end of a range.
int32_t ZdIndex::UpperBound(const unsigned char* key) const {
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(keys_.size());
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (Compare(KeyBytes(middle), key) <= 0)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

int32_t ZdIndex::AlternateLowerBound(const unsigned char* key) const {
  // alternate_ must already be built; it lists key numbers in case-insensitive order, which is
  // what makes partition_point valid.
  const std::vector<int32_t>& order = *alternate_;
  return static_cast<int32_t>(
      std::partition_point(order.begin(), order.end(), [&](int32_t k) { return CompareNoCase(KeyBytes(k), key) < 0; }) -
      order.begin());
}

int32_t ZdIndex::AlternateUpperBound(const unsigned char* key) const {
  const std::vector<int32_t>& order = *alternate_;
  return static_cast<int32_t>(
      std::partition_point(order.begin(), order.end(), [&](int32_t k) { return CompareNoCase(KeyBytes(k), key) <= 0; }) -
      order.begin());
}

void ZdIndex::CheckKeyNumber(int32_t k) const {
  // Goes through GetNumKeys, so the range check runs on normalized keys.
  if (k < 0 || k >= GetNumKeys()) RaiseRange(kIndexClass, k, 0, GetNumKeys() - 1);
}

bool ZdIndex::BuildsSet(int32_t count, int32_t records) {
  // A key's records become a set past N / 32 + 1 of them; the block build checks the rule on the count
  // it reaches, the straight build before adding one more, so at exactly N / 32 + 1 they differ.
  const uint32_t threshold = static_cast<uint32_t>(records) / 32u + 1u;
  const auto held = static_cast<uint32_t>(count);
  return records > kBlockSize ? held >= threshold : held > threshold;
}

int32_t ZdIndex::GetNumKeys() const {
  // Queued appends and side-table keys are folded in first, so the count covers every key.
  Normalize();
  return static_cast<int32_t>(keys_.size());
}

void ZdIndex::Normalize() const {
  // The order matters: the queue first, then the lists filled through record-key handles, which
  // may still name side-table slots, and only then the merge that renumbers those handles.
  TakeQueued();
  EnsurePostings();
  MergeKeys();
}

void ZdIndex::EnsurePostings() const {
  if (postingsValid_) {
    // When the lists are valid but the record count has moved, only each key's record count is
    // brought up to date.
    if (postingsRecords_ != records_) {
      // Only lists can be behind (a file with sets makes them again when it grows or shrinks).
      for (ZdIndexKey& key : keys_) key.SetRecordCount(records_);
      for (ZdIndexKey& key : pendingKeys_) key.SetRecordCount(records_);
      postingsRecords_ = records_;
    }
    return;
  }
  ZdTracedStd("EnsurePostings()", kIndexClass, [&] {
    // Invalid lists only arise from the table of record keys: every record's key is known.
    hasSets_ = false;
    // Each key is prepared empty, in the form its count calls for, with list room for that count.
    auto prepare = [&](ZdIndexKey& key, int32_t count) {
      const bool asSet = count > 0 && BuildsSet(count, records_);
      key.Prepare(records_, asSet, count);
      hasSets_ = hasSets_ || asSet;
    };
    for (size_t k = 0; k < keys_.size(); ++k) prepare(keys_[k], counts_[k]);
    for (size_t p = 0; p < pendingKeys_.size(); ++p) prepare(pendingKeys_[p], pendingCounts_[p]);
    // The table is walked in record order, so AddLast appends each record above the ones already
    // in its key; entry 0 and records without a key are skipped.
    recordKeys_.ForEach([&](size_t r, int32_t h) {
      if (r == 0 || h == -1) return;
      KeyOf(h).AddLast(static_cast<int32_t>(r));
    });
    // Sets are compressed only in indexes past kBlockSize records, as a block build would compress
    // them.
    if (hasSets_ && records_ > kBlockSize) {
      for (ZdIndexKey& key : keys_) key.Compress();
      for (ZdIndexKey& key : pendingKeys_) key.Compress();
    }
    postingsValid_ = true;
    postingsRecords_ = records_;
    // The lists now match what a build over the same records gives, so Write need not rebuild
    // them.
    canonical_ = true;
  });
}

void ZdIndex::MergeKeys() const {
  // The merge runs only when the side table holds keys or some key has been emptied.
  if (pendingKeys_.empty() && emptyKeys_ == 0) return;
  ZdTracedStd("MergeKeys()", kIndexClass, [&] {
    const size_t length = orderLength_;
    // The tables of the merge are those of the merge before, kept: a writer that adds many keys merges
    // often, and fresh tables each time would cost their memory's first touch again and again.
    std::vector<int32_t>& mainNumber = merge_.mainNumber;
    std::vector<int32_t>& pendingNumber = merge_.pendingNumber;
    std::vector<unsigned char>& bytes = merge_.bytes;
    std::vector<ZdIndexKey>& keys = merge_.keys;
    std::vector<int32_t>& counts = merge_.counts;
    // mainNumber and pendingNumber map old key numbers and side-table slots to new key numbers;
    // keys that are dropped keep -1.
    mainNumber.assign(keys_.size(), -1);
    pendingNumber.assign(pendingKeys_.size(), -1);
    bytes.clear();
    keys.clear();
    counts.clear();
    const size_t total = keys_.size() + pendingKeys_.size();
    // Room for half as many keys again, so that the merges of a growing index seldom need new tables.
    if (keys.capacity() < total) {
      bytes.reserve((total + total / 2) * length);
      keys.reserve(total + total / 2);
      counts.reserve(total + total / 2);
    }
    auto take = [&](std::vector<unsigned char>& from, size_t at, ZdIndexKey& key, int32_t count, int32_t& number) {
      // A key without records only stays while records can still be listed under it (a read or built
      // index may hold keys of no record; the upkeep drops the keys it empties).
      number = static_cast<int32_t>(keys.size());
      bytes.insert(bytes.end(), from.begin() + static_cast<std::ptrdiff_t>(at * length),
                   from.begin() + static_cast<std::ptrdiff_t>((at + 1) * length));
      keys.push_back(std::move(key));
      counts.push_back(count);
    };
    size_t i = 0;
    size_t j = 0;
    // A two-way merge of the ordered main keys with the side-table keys in pendingOrder_'s order;
    // keys whose count is 0 are left out.
    while (i < keys_.size() || j < pendingOrder_.size()) {
      const bool fromMain =
          j == pendingOrder_.size() ||
          (i < keys_.size() &&
           Compare(keyBytes_.data() + i * length,
                   pendingBytes_.data() + static_cast<size_t>(pendingOrder_[j]) * length) < 0);
      if (fromMain) {
        if (counts_[i] > 0) take(keyBytes_, i, keys_[i], counts_[i], mainNumber[i]);
        ++i;
      } else {
        const auto slot = static_cast<size_t>(pendingOrder_[j]);
        if (pendingCounts_[slot] > 0) take(pendingBytes_, slot, pendingKeys_[slot], pendingCounts_[slot], pendingNumber[slot]);
        ++j;
      }
    }
    // Handles are rewritten: h >= 0 is a main key number and h <= -2 is side slot -2 - h (for
    // example, -5 is slot 3); -1, no key, stays.
    if (recordKeysState_ == kBuilt) {
      recordKeys_.ForEach([&](size_t, int32_t& h) {
        if (h >= 0)
          h = mainNumber[static_cast<size_t>(h)];
        else if (h <= -2)
          h = pendingNumber[static_cast<size_t>(-2 - h)];
      });
    }
    // After the swaps the old arrays sit in merge_ and are reused by the next merge; keys.clear()
    // destroys the moved-from keys.
    keyBytes_.swap(bytes);
    keys_.swap(keys);
    counts_.swap(counts);
    keys.clear();
    pendingKeys_.clear();
    pendingBytes_.clear();
    pendingOrder_.clear();
    pendingCounts_.clear();
    emptyKeys_ = 0;
    sampleValid_ = false;
    alternate_.reset();
    inverse_.reset();
  });
}

// Returns whether every record has at most one key; that decision is remembered in
// recordKeysState_, and an index with several keys per record never builds the table.
bool ZdIndex::EnsureRecordKeys() const {
  TakeQueued();
  if (severalKeysPerRecord_) return false;
  if (recordKeysState_ == kBuilt) return true;
  if (recordKeysState_ == kSeveral) return false;
  // Not built yet: the lists and sets are the whole truth.
  MergeKeys();
  recordKeys_.assign(static_cast<size_t>(records_) + 1, -1);
  for (size_t k = 0; k < keys_.size(); ++k) {
    bool several = false;
    auto note = [&](int32_t r) {
      int32_t& entry = recordKeys_[static_cast<size_t>(r)];
      // A record met under a second key means the table cannot describe the index; it is dropped
      // and kSeveral is remembered.
      if (entry != -1) several = true;
      entry = static_cast<int32_t>(k);
    };
    const ZdIndexKey& key = keys_[k];
    if (const ZdSet* set = key.GetRecordSet()) {
      for (int32_t r = set->GetNextInSet(0); r != 0 && !several; r = set->GetNextInSet(r)) note(r);
    } else {
      for (int32_t i = 0; i < key.GetList().size() && !several; ++i) note(key.GetList()[i]);
    }
    if (several) {
      recordKeys_.clear();
      recordKeysState_ = kSeveral;
      return false;
    }
  }
  recordKeysState_ = kBuilt;
  return true;
}

// Returns a handle for the key: its main key number if there is one, else -2 minus its side-table
// slot, creating an empty side key when the key is new (slot 0 gives -2).
int32_t ZdIndex::LocateKey(const unsigned char* key) {
  const int32_t k = LowerBound(key);
  if (k < static_cast<int32_t>(keys_.size()) && Compare(KeyBytes(k), key) == 0) return k;
  const size_t length = orderLength_;
  const auto at = std::partition_point(pendingOrder_.begin(), pendingOrder_.end(), [&](int32_t slot) {
    return Compare(pendingBytes_.data() + static_cast<size_t>(slot) * length, key) < 0;
  });
  if (at != pendingOrder_.end() && Compare(pendingBytes_.data() + static_cast<size_t>(*at) * length, key) == 0)
    return -2 - *at;
  const auto slot = static_cast<int32_t>(pendingKeys_.size());
  pendingKeys_.emplace_back(records_);
  pendingBytes_.insert(pendingBytes_.end(), key, key + length);
  pendingCounts_.push_back(0);
  // pendingOrder_ stays sorted by key bytes, so slots can be appended in any order while the merge
  // walks them in key order.
  pendingOrder_.insert(at, slot);
  // Empty until a record enters it, and dropped at the next merge if none does.
  ++emptyKeys_;
  alternate_.reset();
  inverse_.reset();
  return -2 - slot;
}

void ZdIndex::KeepSideTableSmall() {
  // Merging costs a pass over the keys and the records, a new key in the side table a move of its order:
  // the side table may grow to a few thousand keys or a thirty-second of the keys first, and emptied keys
  // to an eighth of them.
  const size_t limit = std::max<size_t>(4096, keys_.size() / 32);
  // For example, with 200000 keys the side table may hold 6250 keys and 25000 emptied keys before
  // a merge.
  if (pendingKeys_.size() > limit || static_cast<size_t>(emptyKeys_) > std::max<size_t>(limit, keys_.size() / 8))
    MergeKeys();
}

void ZdIndex::EnterKey(int32_t handle) {
  // A key whose count goes from 0 to 1 is no longer empty, so the empty count drops.
  if (CountOf(handle)++ == 0) --emptyKeys_;
}

void ZdIndex::LeaveKey(int32_t handle) {
  // A key whose count reaches 0 counts as empty; the next merge drops it.
  if (--CountOf(handle) == 0) ++emptyKeys_;
}

const ZdIndexKey& ZdIndex::GetIndexKey(int32_t k) const {
  return ZdTraced("GetIndexKey()", kIndexClass, [&]() -> const ZdIndexKey& {
    CheckKeyNumber(k);
    return keys_[static_cast<size_t>(k)];
  });
}

ZdIndexKey& ZdIndex::KeyAt(int32_t k) {
  CheckKeyNumber(k);
  return keys_[static_cast<size_t>(k)];
}

int32_t ZdIndex::FindKey(const void* value) {
  // Normalizing first makes the returned number a position among all keys, including queued and
  // side-table ones; -1 means no key matches.
  Normalize();
  const unsigned char* key = ProbeOrderKey(value);
  const int32_t k = LowerBound(key);
  return k < static_cast<int32_t>(keys_.size()) && Compare(KeyBytes(k), key) == 0 ? k : -1;
}

void ZdIndex::InsertKey(int32_t k, const unsigned char* key, ZdIndexKey&& indexKey) {
  ZdTracedStd("InsertKey()", kIndexClass, [&] {
    sampleValid_ = false;
    const size_t at = static_cast<size_t>(k) * orderLength_;
    // Reserving first means the later counts_.insert cannot reallocate and cannot throw, so only
    // the keys_ insert needs a rollback of keyBytes_.
    counts_.reserve(counts_.size() + 1);
    keyBytes_.insert(keyBytes_.begin() + static_cast<std::ptrdiff_t>(at), key, key + orderLength_);
    try {
      keys_.insert(keys_.begin() + k, std::move(indexKey));
    } catch (...) {
      keyBytes_.erase(keyBytes_.begin() + static_cast<std::ptrdiff_t>(at),
                      keyBytes_.begin() + static_cast<std::ptrdiff_t>(at + orderLength_));
      throw;
    }
    counts_.insert(counts_.begin() + k, 0);
    // Keys at or past k move up one place, so their handles in the record-key table do too;
    // side-table handles are negative and unaffected.
    if (recordKeysState_ == kBuilt)
      recordKeys_.ForEach([&](size_t, int32_t& h) {
        if (h >= k) ++h;
      });
    alternate_.reset();
    inverse_.reset();
  });
}

void ZdIndex::RemoveKey(int32_t k) {
  // Key bytes, key and count are removed together, which keeps the three arrays aligned.
  sampleValid_ = false;
  const size_t at = static_cast<size_t>(k) * orderLength_;
  keyBytes_.erase(keyBytes_.begin() + static_cast<std::ptrdiff_t>(at),
                  keyBytes_.begin() + static_cast<std::ptrdiff_t>(at + orderLength_));
  keys_.erase(keys_.begin() + k);
  counts_.erase(counts_.begin() + k);
  alternate_.reset();
  inverse_.reset();
}

int32_t ZdIndex::SetRecord(int32_t n, const void* value) {
  return ZdTraced("SetRecord()", kIndexClass, [&] {
    // Normalizing first means k indexes the merged keys and no record-key handle still names a
    // side-table slot.
    Normalize();
    const unsigned char* key = ProbeOrderKey(value);
    int32_t k = LowerBound(key);
    if (k >= static_cast<int32_t>(keys_.size()) || Compare(KeyBytes(k), key) != 0) InsertKey(k, key, ZdIndexKey(records_));
    ZdIndexKey& target = keys_[static_cast<size_t>(k)];
    target.SetRecordCount(records_);
    // The count grows only for a record the key did not already hold.
    if (target.SetRecord(n)) ++counts_[static_cast<size_t>(k)];
    hasSets_ = hasSets_ || target.GetHasSet();
    canonical_ = false;
    inverse_.reset();
    if (recordKeysState_ == kBuilt && n >= 1 && n <= records_) {
      int32_t& entry = recordKeys_[static_cast<size_t>(n)];
      if (entry == -1) {
        entry = k;
      } else if (entry != k) {
        recordKeys_.clear();
        recordKeysState_ = kSeveral;
      }
    }
    return k;
  });
}

void ZdIndex::QueueRecord(int32_t n, const void* value) {
  // n must be an existing record; the key is probed now and queued with it.
  if (n < 1 || n > records_) RaiseRange(kIndexClass, n, 1, records_);
  Enqueue(n, ProbeOrderKey(value));
}

void ZdIndex::EnqueueAppended(const void* value) {
  constexpr size_t kShortKey = 16;
  // The current queue block is full or there is none yet; StartQueueBlock may merge the queue
  // before opening a new block.
  if (queueCursor_ == queueBlockEnd_) StartQueueBlock();
  // An appended record's entry is its key alone: QueuedRecordNumber derives the record from the
  // entry's place in the queue.
  unsigned char* const out = queueCursor_;
  if (type_ == 'A') {
    // The comparable key of a text written straight into the queue: the text up to its first 0 (at most
    // the key's length), 0 bytes behind it, as ProbeOrderKey gives it.
    const char* text = static_cast<const char*>(value);
    const size_t length = orderLength_;
    size_t used = 0;
    if (length <= kShortKey) {
      // A short key byte by byte: cheaper than three calls for a handful of bytes.
      if (text)
        while (used < length && text[used] != '\0') {
          out[used] = static_cast<unsigned char>(text[used]);
          ++used;
        }
      // The rest of the key is zero-filled; a null text gives an all-zero key.
      for (size_t i = used; i < length; ++i) out[i] = 0;
    } else {
      used = text ? strnlen(text, length) : 0;
      if (used) std::memcpy(out, text, used);
      std::memset(out + used, 0, length - used);
    }
  } else {
    CopyOrderKey(out, ProbeOrderKey(value));
  }
  queueCursor_ = out + orderLength_;
  ++queuedCount_;
}

void ZdIndex::StartQueueBlock() {
  const size_t entryLength = QueueEntryLength();
  // This runs before the new entry is counted and before records_ grows, so the entries already
  // queued still end at record records_ when the queue is merged here.
  if (queuedCount_ >= QueueLimit()) TakeQueued();
  const size_t room = QueueEntriesPerBlock() * entryLength;
  queueBlocks_.emplace_back(new unsigned char[room]);
  queueCursor_ = queueBlocks_.back().get();
  queueBlockEnd_ = queueCursor_ + room;
}

void ZdIndex::ClearQueue() const {
  // Const because the queue is a cache of pending work; clearing it also resets queuedInOrder_ to
  // true for the next run.
  queueBlocks_.clear();
  queueCursor_ = nullptr;
  queueBlockEnd_ = nullptr;
  queuedCount_ = 0;
  queuedInOrder_ = true;
}

const unsigned char* ZdIndex::QueuedKey(size_t i) const {
  const size_t perBlock = QueueEntriesPerBlock();
  // Entry i lies in block i / perBlock at slot i % perBlock; with 100 entries a block, entry 250
  // is slot 50 of block 2.
  return queueBlocks_[i / perBlock].get() + (i % perBlock) * QueueEntryLength();
}

int32_t ZdIndex::QueuedRecordNumber(size_t i) const {
  // Appended records are the last queuedCount_ of the file, in order.
  if (!severalKeysPerRecord_) return records_ - static_cast<int32_t>(queuedCount_) + 1 + static_cast<int32_t>(i);
  int32_t n;
  // In an index with several keys per record, each queue entry stores its record number in the 4
  // bytes after the key.
  std::memcpy(&n, QueuedKey(i) + orderLength_, 4);
  return n;
}

namespace {
// Sorts pairs by (prefix, record) with a least-significant-digit radix sort, a byte a pass, leaving out the
// bytes that all pairs share (and the record's bytes when the pairs are in record order already: every
// pass keeps the order of equal digits).
template <class Entry>
void RadixSortByPrefixAndRecord(std::vector<Entry>& entries, bool inRecordOrder) {
  const size_t n = entries.size();
  // Below 256 pairs a comparison sort is used, since twelve counting passes would cost more than
  // they save.
  if (n < 256) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return a.prefix != b.prefix ? a.prefix < b.prefix : a.record < b.record;
    });
    return;
  }
  // Digits 0..3: the record's bytes, least significant first; 4..11: the prefix's.
  constexpr int kDigits = 12;
  // When the pairs are already in record order, the four record digits are skipped: the stable
  // prefix passes keep that order among equal prefixes.
  const int first = inRecordOrder ? 4 : 0;
  auto digitOf = [](const Entry& e, int d) -> unsigned {
    return d < 4 ? (static_cast<uint32_t>(e.record) >> (8 * d)) & 0xFFu
                 : static_cast<unsigned>((e.prefix >> (8 * (d - 4))) & 0xFFu);
  };
  // All digit histograms are counted in one pass over the pairs, before any pass reorders them.
  std::vector<std::array<size_t, 256>> counts(kDigits);
  for (auto& c : counts) c.fill(0);
  for (const Entry& e : entries)
    for (int d = first; d < kDigits; ++d) ++counts[static_cast<size_t>(d)][digitOf(e, d)];
  std::vector<Entry> other(n);
  for (int d = first; d < kDigits; ++d) {
    std::array<size_t, 256>& count = counts[static_cast<size_t>(d)];
    // If the first pair's digit accounts for every pair, all pairs share that digit and the pass
    // would move nothing.
    if (count[digitOf(entries[0], d)] == n) continue;
    size_t at = 0;
    // Turns the counts into starting offsets; for example, counts 2, 0, 3 become starts 0, 2, 2.
    for (size_t& c : count) {
      const size_t here = c;
      c = at;
      at += here;
    }
    // Pairs are placed in their current order within each digit value, which keeps the sort stable
    // from pass to pass.
    for (const Entry& e : entries) other[count[digitOf(e, d)]++] = e;
    entries.swap(other);
  }
}
}  // namespace

void ZdIndex::SortQueued(std::vector<uint64_t>& queued) const {
  // Sorted in place: a blob index's queue is large, and its windows need no room of their own.
  std::sort(queued.begin(), queued.end());
  // Equal integers are the same record under the same key, so unique keeps one of them.
  queued.erase(std::unique(queued.begin(), queued.end()), queued.end());
}

void ZdIndex::SortQueued(std::vector<QueuedRecord>& queued) const {
  // After the radix sort the pairs are ordered by prefix, then record; keys longer than 8 bytes
  // still need their tails compared.
  RadixSortByPrefixAndRecord(queued, queuedInOrder_);
  const size_t tailLength = orderLength_ > 8 ? orderLength_ - 8u : 0u;
  // Each pair keeps the queue index of its entry, so the tail is read straight from the queue.
  auto tailOf = [&](const QueuedRecord& e) { return QueuedKey(e.entry) + 8; };
  if (tailLength) {
    // Keys that share their first 8 bytes are ordered by the rest.
    for (size_t from = 0; from < queued.size();) {
      size_t to = from + 1;
      while (to < queued.size() && queued[to].prefix == queued[from].prefix) ++to;
      if (to - from > 1)
        std::sort(queued.begin() + static_cast<std::ptrdiff_t>(from), queued.begin() + static_cast<std::ptrdiff_t>(to),
                  [&](const QueuedRecord& a, const QueuedRecord& b) {
                    const int c = std::memcmp(tailOf(a), tailOf(b), tailLength);
                    return c != 0 ? c < 0 : a.record < b.record;
                  });
      from = to;
    }
  }
  // A record listed twice under one key (a window repeated in a text) is listed once.
  queued.erase(std::unique(queued.begin(), queued.end(),
                           [&](const QueuedRecord& a, const QueuedRecord& b) {
                             return a.prefix == b.prefix && a.record == b.record &&
                                    (!tailLength || std::memcmp(tailOf(a), tailOf(b), tailLength) == 0);
                           }),
               queued.end());
}

void ZdIndex::TakeQueued() const {
  if (queuedCount_ == 0) return;
  ZdTracedStd("TakeQueued()", kIndexClass, [&] {
    // The queue merges into the key order alone: the side table goes in first. A blob index adds to the
    // lists and sets as they stand, so they must be current.
    if (severalKeysPerRecord_) EnsurePostings();
    MergeKeys();
    // Keys of at most 4 bytes take only the top 32 bits of the prefix, leaving room for the record
    // number in one 64-bit integer.
    if (orderLength_ <= 4) {
      std::vector<uint64_t> queued(queuedCount_);
      for (size_t i = 0; i < queuedCount_; ++i)
        queued[i] = PrefixOf(QueuedKey(i)) | static_cast<uint32_t>(QueuedRecordNumber(i));
      SortQueued(queued);
      MergeQueued(queued);
    } else {
      std::vector<QueuedRecord> queued(queuedCount_);
      for (size_t i = 0; i < queuedCount_; ++i)
        queued[i] = QueuedRecord{PrefixOf(QueuedKey(i)), QueuedRecordNumber(i), static_cast<uint32_t>(i)};
      SortQueued(queued);
      MergeQueued(queued);
    }
    // The queue is emptied only after the merge has taken every entry.
    ClearQueue();
  });
}

template <class Pair>
void ZdIndex::MergeQueued(const std::vector<Pair>& queued) const {
  // The merge walks the ordered keys and the sorted queued pairs together; each run of pairs with
  // the same key either joins an existing key or becomes a new key at its place in the order.
  const size_t length = orderLength_;
  // Only pairs of keys longer than 8 bytes have bytes past their prefix; for packed pairs the tail code is
  // not even compiled (the optimiser would otherwise see a comparison of no bytes at all).
  constexpr bool kPairsHaveTails = std::is_same_v<Pair, QueuedRecord>;
  const size_t tailLength = kPairsHaveTails && length > 8 ? length - 8u : 0u;
  // Pairs belong to the same key when their prefixes and any tails match.
  auto sameKey = [&](const Pair& a, const Pair& b) {
    if (PrefixOfPair(a) != PrefixOfPair(b)) return false;
    if constexpr (kPairsHaveTails) return !tailLength || std::memcmp(TailOfPair(a), TailOfPair(b), tailLength) == 0;
    return true;
  };
  // Key k of the order against a queued pair's key.
  auto compare = [&](size_t k, const Pair& e) {
    const unsigned char* key = KeyBytes(static_cast<int32_t>(k));
    const uint64_t prefix = PrefixOf(key);
    if (prefix != PrefixOfPair(e)) return prefix < PrefixOfPair(e) ? -1 : 1;
    if constexpr (kPairsHaveTails) return tailLength ? std::memcmp(key + 8, TailOfPair(e), tailLength) : 0;
    return 0;
  };
  // Appended records (each with one key, the last records of the file) keep the table of record keys and
  // their keys' counts; while the lists are current and hold no set, they are added to the lists too,
  // else the lists are made again from the table when next needed. A blob index's windows are added to
  // the lists and sets at once, as SetRecord adds them.
  const bool appends = !severalKeysPerRecord_;
  // The appended records are the last queued ones of the file; with 1000 records and 3 queued, the
  // first is 998.
  const int32_t firstAppended = records_ - static_cast<int32_t>(queuedCount_) + 1;
  // Lists are kept up to date only where that is cheap: for appends only while no set exists.
  // Otherwise they are marked invalid and rebuilt from the record-key table.
  bool keepLists = postingsValid_ && (!appends || !hasSets_);
  if (!keepLists) postingsValid_ = false;

  std::vector<int32_t>& mainNumber = merge_.mainNumber;
  std::vector<unsigned char>& bytes = merge_.bytes;
  std::vector<ZdIndexKey>& keys = merge_.keys;
  std::vector<int32_t>& counts = merge_.counts;
  // mainNumber is needed only for appends, to renumber the record-key table when new keys push
  // existing ones up.
  mainNumber.assign(appends ? keys_.size() : 0u, -1);
  bytes.clear();
  keys.clear();
  counts.clear();
  const size_t most = keys_.size() + queued.size();
  if (keys.capacity() < most) {
    bytes.reserve(most * length);
    keys.reserve(most);
    counts.reserve(most);
  }
  // The key of each appended record, by its place among them.
  std::vector<int32_t> appendedKeys(appends ? queued.size() : 0u, -1);
  // records holds the record numbers of the current run of pairs.
  std::vector<int32_t> records;
  bool added = false;
  size_t i = 0;
  size_t g = 0;
  while (i < keys_.size() || g < queued.size()) {
    // c < 0 takes the next existing key as it is, c > 0 makes a new key from the run, and c == 0
    // adds the run to an equal existing key.
    const int c = g == queued.size() ? -1 : i == keys_.size() ? 1 : compare(i, queued[g]);
    const auto number = static_cast<int32_t>(keys.size());
    if (c < 0) {
      if (appends) mainNumber[i] = number;
      bytes.insert(bytes.end(), keyBytes_.begin() + static_cast<std::ptrdiff_t>(i * length),
                   keyBytes_.begin() + static_cast<std::ptrdiff_t>((i + 1) * length));
      keys.push_back(std::move(keys_[i]));
      counts.push_back(counts_[i]);
      ++i;
      continue;
    }
    size_t end = g + 1;
    while (end < queued.size() && sameKey(queued[g], queued[end])) ++end;
    const auto count = static_cast<int32_t>(end - g);
    records.clear();
    for (size_t q = g; q < end; ++q) records.push_back(RecordOfPair(queued[q]));
    if (c == 0) {
      // A key there is already.
      ZdIndexKey key = std::move(keys_[i]);
      // held is the key's record count, which grows by the run for appends and by each newly held
      // record otherwise.
      int32_t held = counts_[i];
      if (appends) {
        held += count;
        // The test uses the size before the run's last record, the size adding the records one by
        // one would check when that record came.
        if (keepLists && ZdIndexKey::GetShouldConvertToSet(key.GetList().size() + count - 1, records_)) {
          keepLists = false;
          postingsValid_ = false;
        }
        if (keepLists) {
          key.SetRecordCount(records_);
          // Appended records are numbered above every record already held, so AddLast keeps the
          // list ascending.
          for (int32_t r : records) key.AddLast(r);
        }
        mainNumber[i] = number;
      } else {
        key.SetRecordCount(records_);
        // Windows may repeat records the key already holds, so SetRecord both skips duplicates and
        // decides when to switch to a set.
        for (int32_t r : records)
          if (key.SetRecord(r)) ++held;
        hasSets_ = hasSets_ || key.GetHasSet();
      }
      bytes.insert(bytes.end(), keyBytes_.begin() + static_cast<std::ptrdiff_t>(i * length),
                   keyBytes_.begin() + static_cast<std::ptrdiff_t>((i + 1) * length));
      keys.push_back(std::move(key));
      counts.push_back(held);
      ++i;
    } else {
      // A new key, with its records at once: as a list, or as the set that adding them one by one makes
      // (a list turns into a set when a record comes while it holds the threshold).
      ZdIndexKey key(records_);
      // The size before the last record is what one-by-one adding would test, so past says whether
      // the run ends up as a set.
      const bool past = ZdIndexKey::GetShouldConvertToSet(count - 1, records_);
      if (appends) {
        if (keepLists && past) {
          keepLists = false;
          postingsValid_ = false;
        }
        // When lists are not being kept, the new key stays an empty list and is filled from the
        // record-key table when next needed.
        if (keepLists) key.AssignList(records.data(), count);
      } else if (past) {
        key.AssignSet(records.data(), count);
        hasSets_ = true;
      } else {
        key.AssignList(records.data(), count);
      }
      // The key bytes are rebuilt from the prefix's first min(length, 8) big-endian bytes,
      // followed by the tail for longer keys.
      unsigned char head[8];
      ZdStoreBE64(head, PrefixOfPair(queued[g]));
      bytes.insert(bytes.end(), head, head + std::min<size_t>(length, 8));
      if constexpr (kPairsHaveTails)
        if (tailLength) bytes.insert(bytes.end(), TailOfPair(queued[g]), TailOfPair(queued[g]) + tailLength);
      keys.push_back(std::move(key));
      counts.push_back(count);
      added = true;
    }
    if (appends)
      for (int32_t r : records) appendedKeys[static_cast<size_t>(r - firstAppended)] = number;
    g = end;
  }
  keyBytes_.swap(bytes);
  keys_.swap(keys);
  counts_.swap(counts);
  keys.clear();
  // Without new keys every existing key keeps its number, so the renumbering pass runs only when a
  // key was added.
  if (appends) {
    // Key numbers of the records there were move up past the new keys; the appended records follow.
    if (added)
      recordKeys_.ForEach([&](size_t, int32_t& h) {
        if (h >= 0) h = mainNumber[static_cast<size_t>(h)];
      });
    // The appended records' keys go on the end of the table in record order, extending it to
    // records_ + 1 entries.
    for (int32_t k : appendedKeys) recordKeys_.insert(recordKeys_.size(), k);
  }
  // The case-insensitive order only changes when a key was added; the sample and inverse index
  // change with any merge.
  if (added) alternate_.reset();
  sampleValid_ = false;
  inverse_.reset();
  // Lists patched by a merge need not match a fresh build, so Write rebuilds them from the table.
  canonical_ = false;
}

void ZdIndex::InsertRecordEveryKey(int32_t n, const void* value) {
  Normalize();
  // Every key renumbers its records first, so record n is free before SetRecord lists it under its
  // value's key.
  for (ZdIndexKey& key : keys_) key.InsertRecord(n);
  ++records_;
  // The keys' record counts were already raised by InsertRecord, so postingsRecords_ is brought
  // along to match.
  postingsRecords_ = records_;
  SetRecord(n, value);
}

void ZdIndex::DeleteRecordEveryKey(int32_t n) {
  Normalize();
  // Keys are visited from the end, so removing an emptied key does not shift the keys still to be
  // visited.
  for (int32_t k = static_cast<int32_t>(keys_.size()) - 1; k >= 0; --k) {
    if (!keys_[static_cast<size_t>(k)].DeleteRecordIsEmpty(n)) continue;
    RemoveKey(k);
  }
  for (ZdIndexKey& key : keys_) key.Compress();
  --records_;
  postingsRecords_ = records_;
  // Counts are refreshed from the keys themselves, since DeleteRecordIsEmpty does not report
  // whether n was held.
  for (size_t k = 0; k < keys_.size(); ++k) counts_[k] = keys_[k].GetNumHeld();
}

void ZdIndex::InsertRecord(int32_t n, const void* value) {
  // The common case first, without the general checks: a record appended at the end of a file whose
  // records each have one key joins the queue (this runs for every appended record).
  if (n == records_ + 1 && recordKeysState_ == kBuilt && !severalKeysPerRecord_) {
    // The queue is merged before the index is next read or otherwise changed.
    modified_ = true;
    inverse_.reset();
    EnqueueAppended(value);
    ++records_;
    return;
  }
  ZdTraced("InsertRecord()", kIndexClass, [&] {
    // n may be any existing record number or one past the last record, which is an append.
    if (n < 1 || n > records_ + 1) RaiseRange(kIndexClass, n, 1, records_ + 1);
    modified_ = true;
    inverse_.reset();
    // An append at the end waits in the queue, merged with the others before the index is next read or
    // changed otherwise.
    if (n == records_ + 1 && !severalKeysPerRecord_ &&
        (recordKeysState_ == kBuilt || (queuedCount_ == 0 && EnsureRecordKeys()))) {
      // Queued appends assume the record-key table is built, since MergeQueued extends it with the
      // appended records' keys.
      Enqueue(n, ProbeOrderKey(value));
      ++records_;
      return;
    }
    // Records with several keys are renumbered key by key.
    if (!EnsureRecordKeys()) {
      InsertRecordEveryKey(n, value);
      return;
    }
    // The merge this may trigger renumbers handles, so it must run before LocateKey hands out the
    // handle used below.
    KeepSideTableSmall();
    const int32_t h = LocateKey(ProbeOrderKey(value));
    EnterKey(h);
    // Inserting at n moves every later record's entry up one, which renumbers those records; the
    // lists are rebuilt from the table when next needed.
    recordKeys_.insert(static_cast<size_t>(n), h);
    ++records_;
    postingsValid_ = false;
  });
}

void ZdIndex::DeleteRecord(int32_t n) {
  ZdTraced("DeleteRecord()", kIndexClass, [&] {
    if (n < 1 || n > records_) RaiseRange(kIndexClass, n, 1, records_);
    modified_ = true;
    inverse_.reset();
    if (!EnsureRecordKeys()) {
      DeleteRecordEveryKey(n);
      return;
    }
    // A handle of -1 means the record had no key, so no key count changes.
    const int32_t h = recordKeys_[static_cast<size_t>(n)];
    recordKeys_.erase(static_cast<size_t>(n));
    --records_;
    if (h != -1) LeaveKey(h);
    postingsValid_ = false;
  });
}

void ZdIndex::UpdateRecord(int32_t n, const void* value) {
  ZdTraced("UpdateRecord()", kIndexClass, [&] {
    // Updates need the inverse index; GetHasInverseIndex decides whether it is kept.
    if (!GetHasInverseIndex()) ZdGenerateException("No inverse index.", kIndexClass);
    if (severalKeysPerRecord_) {
      // A record listed under the keys its value gives: it leaves them all and takes its new value's keys
      // (it may have had no key at all).
      TakeQueued();
      // n is checked after the queue is taken, because the queue's merged records count among the
      // file's records.
      if (n < 1 || n > records_) RaiseRange(kIndexClass, n, 1, records_);
      DeleteRecordEveryKey(n);
      InsertRecordEveryKey(n, value);
      modified_ = true;
      inverse_.reset();
      return;
    }
    if (!EnsureRecordKeys()) {
      // Without the record-key table, the inverse index finds the record's current key; an
      // unchanged key leaves everything as it is.
      BuildInverseIndex(nullptr);
      const int32_t k = inverse_->GetKeyNumber(n);
      CheckKeyNumber(k);
      if (Compare(KeyBytes(k), ProbeOrderKey(value)) == 0) return;
      DeleteRecordEveryKey(n);
      InsertRecordEveryKey(n, value);
      modified_ = true;
      inverse_.reset();
      return;
    }
    if (n < 0 || n > records_) RaiseRange(kInverseClass, n, 0, records_);
    // Run before reading and locating handles, since a merge afterwards would renumber them.
    KeepSideTableSmall();
    const int32_t old = recordKeys_[static_cast<size_t>(n)];
    if (old == -1) ZdGenerateException("No key set for record %d", kInverseClass, static_cast<int>(n));
    const int32_t h = LocateKey(ProbeOrderKey(value));
    // The value's key is the one the record already has, so nothing changes.
    if (h == old) return;
    EnterKey(h);
    recordKeys_[static_cast<size_t>(n)] = h;
    LeaveKey(old);
    // While the lists are valid they are patched in place: the record leaves its old key and joins
    // the new one, which may turn the new key into a set.
    if (postingsValid_) {
      KeyOf(old).DropRecord(n);
      ZdIndexKey& key = KeyOf(h);
      key.SetRecordCount(records_);
      key.SetRecord(n);
      hasSets_ = hasSets_ || key.GetHasSet();
      canonical_ = false;
    }
    modified_ = true;
    inverse_.reset();
  });
}

template <class Take>
void ZdIndex::Gather(const void* low, const void* high, bool alternateOrder, Take&& take) {
  if (alternateOrder && type_ != 'A') ZdGenerateException("Cannot search on the given order; no alternate key array.", kIndexClass);
  Normalize();
  if (alternateOrder) BuildAlternateOrderArray();
  // The low key is copied because probing the high value overwrites scratch_.
  std::memcpy(lowKey_.data(), ProbeOrderKey(low), orderLength_);
  std::vector<unsigned char>& lowKey = lowKey_;
  if (!high) {
    if (!alternateOrder) {
      // An exact search in key order finds at most one key.
      const int32_t k = LowerBound(lowKey.data());
      if (k < static_cast<int32_t>(keys_.size()) && Compare(KeyBytes(k), lowKey.data()) == 0) take(keys_[static_cast<size_t>(k)]);
      return;
    }
    // Every key that equals the value without regard to case, as a scan of the records would find.
    const int32_t first = AlternateLowerBound(lowKey.data());
    for (int32_t i = first; i < static_cast<int32_t>(alternate_->size()); ++i) {
      const int32_t k = (*alternate_)[static_cast<size_t>(i)];
      if (CompareNoCase(KeyBytes(k), lowKey.data()) != 0) break;
      take(keys_[static_cast<size_t>(k)]);
    }
    return;
  }
  const unsigned char* highKey = ProbeOrderKey(high);
  if (!alternateOrder) {
    // A range whose low end is above its high end matches nothing.
    if (Compare(lowKey.data(), highKey) > 0) return;
    const int32_t first = LowerBound(lowKey.data());
    // Keys from the first not below low up to the last not above high, both ends included.
    const int32_t end = UpperBound(highKey);
    for (int32_t k = first; k < end; ++k) take(keys_[static_cast<size_t>(k)]);
    return;
  }
  if (CompareNoCase(lowKey.data(), highKey) > 0) return;
  const int32_t first = AlternateLowerBound(lowKey.data());
  const int32_t end = AlternateUpperBound(highKey);
  // In case-insensitive order both ends are compared without case, so keys of any case within them
  // are taken.
  for (int32_t i = first; i < end; ++i) take(keys_[static_cast<size_t>((*alternate_)[static_cast<size_t>(i)])]);
}

void ZdIndex::MaskedSearch(const void* low, const void* high, ZdSet& out, const ZdSet& mask, bool alternateOrder) {
  ZdTraced(high ? "MaskRange()" : "MaskExact()", kIndexClass, [&] {
    // Each matched key's records that are also in mask are added to out, which is not cleared
    // first.
    Gather(low, high, alternateOrder, [&](const ZdIndexKey& key) { key.GetSet(out, mask); });
  });
}

void ZdIndex::Search(const void* low, const void* high, ZdSet& out, bool alternateOrder) {
  ZdTraced(high ? "SearchRange()" : "SearchExact()", kIndexClass, [&] {
    // The records of every matched key are added to out, which is not cleared first.
    Gather(low, high, alternateOrder, [&](const ZdIndexKey& key) { key.GetSet(out); });
  });
}

void ZdIndex::MaskRecordsForKey(int32_t k, ZdSet& out, const ZdSet& mask) const {
  ZdTraced("MaskRecordsForKey()", kIndexClass, [&] {
    CheckKeyNumber(k);
    keys_[static_cast<size_t>(k)].GetSet(out, mask);
  });
}

void ZdIndex::GetKey(int32_t n, void* value, ZdSet* records) const {
  ZdTraced("GetKey()", kIndexClass, [&] {
    if (!GetHasInverseIndex()) ZdGenerateException("No inverse index.", kIndexClass);
    // The inverse index is built on first use and cached, hence the const_cast.
    const_cast<ZdIndex*>(this)->BuildInverseIndex(nullptr);
    const int32_t k = inverse_->GetKeyNumber(n);
    GetKeyByNumber(k, value);
    // When records is given, every record sharing that key is added to it as well.
    if (records) keys_[static_cast<size_t>(k)].GetSet(*records);
  });
}

void ZdIndex::GetKeyByNumber(int32_t k, void* value) const {
  ZdTraced("GetKeyByNumber()", kIndexClass, [&] {
    CheckKeyNumber(k);
    // The probe is reused for the conversion, which overwrites any value it held.
    probe_->SetComparableKey(KeyBytes(k));
    probe_->GetValue(value);
  });
}

void ZdIndex::DestroyKeyArray() {
  // The merge tables are replaced, not cleared, so their memory is released too.
  merge_ = MergeTables{};
  sampleValid_ = false;
  ClearQueue();
  keys_.clear();
  keyBytes_.clear();
  counts_.clear();
  pendingKeys_.clear();
  pendingBytes_.clear();
  pendingOrder_.clear();
  pendingCounts_.clear();
  emptyKeys_ = 0;
  recordKeys_.clear();
  recordKeysState_ = kNotBuilt;
  // With no keys, the empty lists are correct, and the table is marked not built so
  // EnsureRecordKeys makes it from the lists on first use.
  postingsValid_ = true;
  postingsRecords_ = records_;
  hasSets_ = false;
  canonical_ = true;
  alternate_.reset();
  inverse_.reset();
}

void ZdIndex::Reset(int32_t records) {
  ZdTraced("Reset()", kIndexClass, [&] {
    if (records < 0) ZdGenerateException("An index cannot cover %ld records", kIndexClass, static_cast<long>(records));
    records_ = records;
    DestroyKeyArray();
    // A reset index no longer asks for an inverse index until one is built or read.
    inverseWanted_ = false;
  });
}

void ZdIndex::BuildAlternateOrderArray() {
  ZdTracedStd("BuildAlternateOrderArray()", kIndexClass, [&] {
    // Only text keys have an alternate order, and a built one is reused until a key change resets
    // alternate_.
    if (type_ != 'A' || alternate_) return;
    auto order = std::make_unique<std::vector<int32_t>>(keys_.size());
    for (size_t k = 0; k < keys_.size(); ++k) (*order)[k] = static_cast<int32_t>(k);
    // As inserting the keys one by one in key order, each before those equal to it without regard to
    // case: ascending without case, and among equal ones the later key first.
    std::sort(order->begin(), order->end(), [&](int32_t a, int32_t b) {
      const int c = CompareNoCase(KeyBytes(a), KeyBytes(b));
      // Among keys equal without case the higher key number comes first; for example, keys 3 and 7
      // that differ only in case order as 7, 3.
      return c != 0 ? c < 0 : a > b;
    });
    alternate_ = std::move(order);
  });
}

void ZdIndex::BuildInverseIndex(ZdProgressInterface* progress) {
  ZdTraced("BuildInverseIndex()", kIndexClass, [&] {
    Normalize();
    // The cache is reset by any change to keys or records, so a surviving inverse index is
    // current.
    if (inverse_) return;
    const auto keys = static_cast<int32_t>(keys_.size());
    if (progress) {
      ZdProgressActionPrintf(progress, kProgressTextLimit, "Building inverse index for %d keys...",
                             static_cast<int>(keys));
      progress->SetMinimum(0);
      progress->SetMaximum(keys);
      progress->SetPosition(0);
    }
    auto inverse = std::make_unique<ZdInverseIndex>(records_);
    for (int32_t k = 0; k < keys; ++k) {
      ZdIndexKey& key = keys_[static_cast<size_t>(k)];
      if (const ZdSet* set = key.GetRecordSet()) {
        // Each record is given the number of the key that lists it; with several keys per record,
        // the last key visited wins.
        for (int32_t r = set->GetNextInSet(0); r != 0; r = set->GetNextInSet(r)) inverse->SetKey(r, k);
      } else {
        const ZdRecordList& list = key.GetList();
        for (int32_t i = 0; i < list.size(); ++i) inverse->SetKey(list[i], k);
      }
      // Keys are compressed as the walk passes them.
      key.Compress();
      if (progress && !ZdProgressStep(progress, k))
        ZdGenerateWarning("Build of inverse index interrupted by user.", kIndexClass);
    }
    inverse_ = std::move(inverse);
    inverseWanted_ = true;
  });
}

// ------------------------------------------------------------------------------------------------ build

void ZdIndex::Build(ZdFile& file, uint16_t field, ZdProgressInterface* progress) {
  const int32_t n = records_;
  // Files past kBlockSize records report progress less often and compress their sets, as the block
  // build does.
  const bool blocks = n > kBlockSize;
  const ZdField& info = *file.FieldGetInfo(static_cast<int32_t>(field));
  if (progress) {
    ZdProgressActionPrintf(progress, kProgressTextLimit, "Indexing %d records...", static_cast<int>(n));
    ZdProgressDetailPrintf(progress, kProgressTextLimit, "Field \"%s\" of \"%s\"", info.GetName(), file.GetTableName());
    progress->SetMinimum(1);
    progress->SetMaximum(n);
    progress->SetPosition(1);
  }
  // Every record's key, then one sort: equal keys come together with their records ascending, which gives
  // the keys, lists and sets that setting the records one by one gives, without inserting into a sorted
  // array for every new key.
  struct Entry {
    uint64_t prefix;  // the first 8 bytes of the key, big-endian, so integer order is byte order
    int32_t record;
  };
  const uint16_t length = orderLength_;
  const size_t tailLength = length > 8 ? length - 8u : 0u;
  std::vector<Entry> entries;
  std::vector<unsigned char> tails;
  ZdTracedStd("ZdIndex()", kIndexClass, [&] {
    // One entry per record and tail bytes for keys longer than 8 bytes are sized before the scan,
    // so the scan itself does not allocate.
    entries.resize(static_cast<size_t>(n));
    tails.resize(static_cast<size_t>(n) * tailLength);
  });
  std::unique_ptr<ZdFileRecord> record(file.GetNewRecord());
  // raw is two bytes longer than the key, and its full size is given to GetField as the room it
  // may fill.
  std::vector<unsigned char> raw(static_cast<size_t>(keyLength_) + 2, 0);
  const int32_t interval = blocks ? kBlockProgressInterval : kStraightProgressInterval;
  for (int32_t i = 1; i <= n; ++i) {
    file.GotoRecord(i, record.get());
    record->GetField(static_cast<int16_t>(field), raw.data(), static_cast<uint32_t>(raw.size()));
    const unsigned char* key = ProbeOrderKey(raw.data());
    unsigned char head[8] = {};
    std::memcpy(head, key, std::min<size_t>(length, 8));
    entries[static_cast<size_t>(i - 1)] = Entry{ZdLoadBE64(head), i};
    // Tails are stored by record number, so they stay put while the entries are sorted.
    if (tailLength) std::memcpy(tails.data() + static_cast<size_t>(i - 1) * tailLength, key + 8, tailLength);
    if (progress && i % interval == 0 && !ZdProgressStep(progress, i))
      ZdGenerateWarning("Build of index on field \"%s\" of file \"%s\" was halted by user.", kIndexClass,
                        info.GetName(), file.GetTableName());
  }
  // The tail is found through the record number, which is why each entry keeps it.
  auto tailOf = [&](const Entry& e) { return tails.data() + static_cast<size_t>(e.record - 1) * tailLength; };
  auto less = [&](const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (tailLength) {
      const int c = std::memcmp(tailOf(a), tailOf(b), tailLength);
      if (c != 0) return c < 0;
    }
    // Ties end with the record number, so each key's records come out ascending, as AssignList
    // needs.
    return a.record < b.record;
  };
  auto same = [&](const Entry& a, const Entry& b) {
    return a.prefix == b.prefix && (!tailLength || std::memcmp(tailOf(a), tailOf(b), tailLength) == 0);
  };
  std::sort(entries.begin(), entries.end(), less);

  std::vector<int32_t> group;
  ZdTracedStd("ZdIndex()", kIndexClass, [&] {
    // Counting the distinct keys first lets the key arrays be reserved exactly once.
    size_t distinct = 0;
    for (size_t i = 0; i < entries.size(); ++i)
      if (i == 0 || !same(entries[i - 1], entries[i])) ++distinct;
    keys_.reserve(distinct);
    counts_.reserve(distinct);
    keyBytes_.reserve(distinct * length);
    recordKeys_.assign(static_cast<size_t>(n) + 1, -1);
    std::vector<unsigned char> key(length);
    for (size_t i = 0; i < entries.size();) {
      size_t j = i;
      group.clear();
      while (j < entries.size() && same(entries[i], entries[j])) group.push_back(entries[j++].record);
      unsigned char head[8];
      ZdStoreBE64(head, entries[i].prefix);
      std::memcpy(key.data(), head, std::min<size_t>(length, 8));
      if (tailLength) std::memcpy(key.data() + 8, tailOf(entries[i]), tailLength);
      keyBytes_.insert(keyBytes_.end(), key.begin(), key.end());
      ZdIndexKey indexKey(n);
      const auto count = static_cast<uint32_t>(group.size());
      const bool asSet = BuildsSet(static_cast<int32_t>(count), n);
      hasSets_ = hasSets_ || asSet;
      // The key number is keys_.size() before the push below, so each record in the group points
      // at the key being made.
      for (int32_t r : group) recordKeys_[static_cast<size_t>(r)] = static_cast<int32_t>(keys_.size());
      counts_.push_back(static_cast<int32_t>(count));
      if (asSet) {
        indexKey.AssignSet(group.data(), static_cast<int32_t>(count));
        // Sets are compressed only in block builds, as in EnsurePostings.
        if (blocks) indexKey.Compress();
      } else {
        indexKey.AssignList(group.data(), static_cast<int32_t>(count));
      }
      keys_.push_back(std::move(indexKey));
      i = j;
    }
    recordKeysState_ = kBuilt;
    // The lists just made match the table, so the index stands as a fresh build.
    postingsRecords_ = n;
  });
  if (progress) {
    progress->SetPosition(n);
    progress->SetDetailText("");
  }
}

// ---------------------------------------------------------------------------------------- index stream

void ZdIndex::WriteKeyValue(ZdOutputStreamInterface& stream, int32_t k, std::string& scratch) {
  if (type_ == 'A') {
    // Long texts: the field length's bytes and two zero bytes; short ones: eight bytes, zero-filled.
    const size_t size = keyLength_ > 7 ? static_cast<size_t>(orderLength_) + 2 : 8u;
    // For example, a 5-byte text field writes 8 bytes, while a 20-byte one writes its key bytes
    // and 2 zero bytes; the rest of the buffer is zero.
    scratch.assign(size, '\0');
    std::memcpy(scratch.data(), KeyBytes(k), std::min<size_t>(orderLength_, size));
    stream.Write(scratch.data(), static_cast<int32_t>(size));
    return;
  }
  // Other types are written by the probe, from the key converted back to its value.
  probe_->SetComparableKey(KeyBytes(k));
  probe_->Write(stream);
}

void ZdIndex::ReadKeyValue(ZdInputStreamInterface& stream, unsigned char* key) {
  if (type_ == 'A') {
    const size_t size = keyLength_ > 7 ? static_cast<size_t>(orderLength_) + 2 : 8u;
    std::string bytes(size, '\0');
    stream.Read(bytes.data(), static_cast<int32_t>(size), true);
    // The stored bytes are cut to the key length and given a terminating 0, so the probe reads a
    // bounded text.
    bytes.resize(orderLength_);
    bytes.push_back('\0');
    ProbeOrderKey(bytes.data());
  } else {
    probe_->Read(stream);
    ProbeOrderKey();
  }
  // The comparable key was left in scratch_ by ProbeOrderKey.
  std::memcpy(key, scratch_.data(), orderLength_);
}

size_t ZdIndex::GetWrittenSizeBound() const {
  return ZdTraced("GetWrittenSizeBound()", kIndexClass, [&] {
    Normalize();
    // The header and counts; each key's value, its bool and its records as a list (a 24-byte header and 4
    // bytes a record) or, past N / 32 of them, as a set (a header and at most 2 bytes for each 8 records);
    // the inverse index.
    const size_t value = type_ == 'A' ? static_cast<size_t>(orderLength_) + 8 : static_cast<size_t>(keyLength_) + 8;
    // A set's share of the bound; for example, 1000 records give 314 bytes.
    const size_t setBytes = static_cast<size_t>(records_) / 4 + 64;
    size_t bound = 64 + keys_.size() * (value + 1 + 24);
    for (int32_t count : counts_) {
      const size_t list = 4 * static_cast<size_t>(count < 0 ? 0 : count);
      bound += ZdIndexKey::GetShouldConvertToSet(count, records_) ? std::max(list, setBytes) : list;
    }
    // The inverse index's header and its records + 1 entries of 4 bytes each come last.
    return bound + 32 + 4 * (static_cast<size_t>(records_) + 1);
  });
}

void ZdIndex::Write(ZdOutputStreamInterface& stream, int16_t version) {
  ZdTraced("Write()", kIndexClass, [&] {
    // Version 420 is written as is, any later version as 510 and any earlier one as 400; for
    // example, 500 writes 510 and 300 writes 400.
    const int16_t written = version == 420 ? int16_t{420} : (version > 420 ? int16_t{510} : int16_t{400});
    // The lists and sets as a build over the same records gives them, so the same records always write the
    // same bytes, however they came about.
    TakeQueued();
    // Lists patched since the last build are rebuilt from the table, so the same records always
    // write the same bytes.
    if (!canonical_ && recordKeysState_ == kBuilt) postingsValid_ = false;
    Normalize();
    // Versions 420 and later carry the inverse index, so it is built before anything is written.
    if (written >= 420) BuildInverseIndex(nullptr);
    stream.WriteZdHeader(kHeaderType, written);
    const char type = type_;
    stream.Write(&type, 1);
    stream.WriteShort(static_cast<int16_t>(keyLength_));
    stream.WriteLong(records_);
    const auto keys = static_cast<int32_t>(keys_.size());
    stream.WriteLong(keys);
    std::string scratch;
    for (int32_t k = 0; k < keys; ++k) {
      WriteKeyValue(stream, k, scratch);
      keys_[static_cast<size_t>(k)].WriteRecords(stream);
    }
    // Version 400 ends after the keys; later versions add a true flag and the inverse index in
    // their version's form.
    if (written < 420) return;
    stream.WriteBool(true);
    if (written == 420)
      inverse_->WriteV420(stream);
    else
      inverse_->Write(stream);
  });
}

void ZdIndex::Read(ZdInputStreamInterface& stream, bool ignoreRecordCount) {
  ZdTraced("Read()", kIndexClass, [&] {
    const int16_t version = stream.ReadZdHeader(kHeaderType);
    char type = 0;
    int16_t keyLength = 0;
    int32_t records = 0;
    int32_t keys = 0;
    try {
      stream.Read(&type, 1, true);
      keyLength = stream.ReadShort();
      records = stream.ReadLong();
      keys = stream.ReadLong();
    } catch (ZdException& e) {
      // A stream that cannot even supply the header fields is reported as a damaged index.
      throw ZdIndexDamagedException(e);
    }
    const std::string name = StreamName(stream);
    // An index file that disagrees with its field or its data file is out of date: the record file
    // rebuilds one of its own, so these are raised as damage (with the messages that say what differs).
    try {
      if (keyLength != static_cast<int16_t>(keyLength_))
        ZdGenerateException("Index file \"%s\" has field length of %hd, but field length is %hd", kIndexClass,
                            name.c_str(), keyLength, static_cast<int16_t>(keyLength_));
      // Without the count check the file's own count stands, within one record of the data file's (an
      // upkeep may read the index while the record it adds or deletes is already stored or gone).
      if (!ignoreRecordCount ? records != records_ : (records < records_ - 1 || records > records_ + 1))
        ZdGenerateException("Index file \"%s\" has %ld records, but file has %ld records", kIndexClass, name.c_str(),
                            static_cast<long>(records), static_cast<long>(records_));
      if (type != type_)
        ZdGenerateException("Index file \"%s\" is for field of type '%c', but field  is of type '%c'", kIndexClass,
                            name.c_str(), type, type_);
    } catch (ZdException& e) {
      throw ZdIndexDamagedException(e);
    }
    try {
      ReadBody(stream, keys, records, version);
      // records_ changes only once the whole body has been read.
      records_ = records;
    } catch (ZdException& e) {
      // Nothing half read stays behind.
      DestroyKeyArray();
      // The keys are cleared so no partly read index remains; the error is raised as damage.
      throw ZdIndexDamagedException(e);
    }
  });
}

void ZdIndex::ReadBody(ZdInputStreamInterface& stream, int32_t keys, int32_t records, int16_t version) {
  // A negative record count cannot size the key lists or the inverse index, so it is refused
  // first.
  if (records < 0) ZdGenerateException("The index claims %ld records", kIndexClass, static_cast<long>(records));
  const int64_t remaining = stream.GetRemainingBytes();
  const int32_t valueSize = type_ == 'A' ? (keyLength_ > 7 ? orderLength_ + 2 : 8) : keyLength_;
  // Every key takes its value, a bool and at least the 18 bytes of a set's header (a list's header takes 24;
  // a set over a few records is shorter than that).
  if (keys < 0 || (remaining >= 0 && static_cast<int64_t>(keys) * (valueSize + 19) > remaining))
    ZdGenerateException("The index claims %ld keys, more than its file holds", kIndexClass, static_cast<long>(keys));
  // Every size check passes before the old keys are dropped.
  DestroyKeyArray();
  inverseWanted_ = false;
  keys_.reserve(static_cast<size_t>(keys));
  keyBytes_.reserve(static_cast<size_t>(keys) * orderLength_);
  std::vector<unsigned char> key(orderLength_);
  for (int32_t k = 0; k < keys; ++k) {
    ReadKeyValue(stream, key.data());
    // Keys must be strictly ascending, which the binary searches rely on; a repeat is as much an
    // error as a reversal.
    if (k > 0 && Compare(KeyBytes(k - 1), key.data()) >= 0)
      ZdGenerateException("Key %ld of the index is out of order", kIndexClass, static_cast<long>(k));
    ZdIndexKey indexKey(records);
    indexKey.ReadRecords(stream, records);
    keyBytes_.insert(keyBytes_.end(), key.begin(), key.end());
    // Counts come from the records read, since the stream holds no counts of its own.
    counts_.push_back(indexKey.GetNumHeld());
    hasSets_ = hasSets_ || indexKey.GetHasSet();
    keys_.push_back(std::move(indexKey));
  }
  postingsRecords_ = records;
  // Files before version 420 hold no inverse index, and a false flag means one was not written.
  if (version < 420) return;
  if (!stream.ReadBool()) return;
  // The table of N + 1 entries must be in the file before it is made.
  const int64_t tableBytes = (static_cast<int64_t>(records) + 1) * 4 + (version == 420 ? 0 : 24);
  // For example, 100 records need 404 bytes in version 420 and 428 in later versions, whose table
  // has a 24-byte header.
  const int64_t left = stream.GetRemainingBytes();
  if (left >= 0 && left < tableBytes)
    ZdGenerateException("The index claims %ld records, more than its inverse index holds", kIndexClass,
                        static_cast<long>(records));
  // Made with the file's record count, so Read expects exactly records + 1 entries.
  auto inverse = std::make_unique<ZdInverseIndex>(records);
  if (version == 420)
    inverse->ReadV420(stream, keys);
  else
    inverse->Read(stream, keys);
  inverse_ = std::move(inverse);
  inverseWanted_ = true;
}
