// Record keys: single-field keys of every type, consolidated text and binary keys, and composite keys.
#include "ZdRecordKey.h"

#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "ZdAlloc.h"
#include "ZdDate.h"
#include "ZdException.h"
#include "ZdField.h"
#include "ZdFileRecord.h"
#include "ZdStream.h"
#include "ZdString.h"

namespace {
// Class names passed to ZdGenerateException and ZdTraced, so each message and trace names the key
// class that raised it.
constexpr char kKeyClass[] = "ZdRecordKey";
constexpr char kAlphaClass[] = "ZdRecordKeyAlpha";
constexpr char kBinaryClass[] = "ZdRecordKeyBinary";
constexpr char kMultiClass[] = "ZdMultiRecordKey";
// The key a blank or empty date takes, copied whole into a date key's value_. Being 8 characters,
// it compares with memcmp like any other date key.
constexpr char kBlankDateKey[] = "00000101";


// Lengths of the fields of a list, summed; a total beyond 16 bits is refused rather than wrapped.
uint16_t SumOfLengths(const ZdFileRecord& record, const ZdVector<uint16_t>& fields) {
  // The sum is kept in 32 bits so it cannot wrap before the check. For example, fields of 30000,
  // 30000 and 10000 bytes add up to 70000, which is over 65535 and raises.
  uint32_t total = 0;
  for (uint16_t field : fields) total += record.GetFieldInfo(static_cast<int16_t>(field)).GetLength();
  if (total > UINT16_MAX)
    ZdGenerateException("A key over these fields would be %lu bytes long; keys hold at most %u bytes", kKeyClass,
                        static_cast<unsigned long>(total), static_cast<unsigned>(UINT16_MAX));
  // The check above keeps this narrowing exact.
  return static_cast<uint16_t>(total);
}

// Caps a single field at UINT16_MAX - 1 bytes, the largest length the text key constructors
// accept. A text key keeps one more byte for its terminator, so length + 1 still fits 16 bits.
uint16_t FieldLength(const ZdFileRecord& record, uint16_t field) {
  // The length is kept signed so that a negative length from the field info is caught by the check
  // instead of wrapping into a large unsigned size.
  const int32_t length = record.GetFieldInfo(static_cast<int16_t>(field)).GetLength();
  if (length < 0 || length > UINT16_MAX - 1)
    ZdGenerateException("Field %u is %ld bytes long; keys hold at most %u bytes", kKeyClass,
                        static_cast<unsigned>(field), static_cast<long>(length), static_cast<unsigned>(UINT16_MAX - 1));
  return static_cast<uint16_t>(length);
}

// Runs each(field, offset, length) for every field of the list, the fields' slices one after another in a
// key of keyLength; a list longer than the key is refused ("The fields do not fit a key of <L> <unit>").
template <class F>
void ForEachSlice(const ZdFileRecord& record, const ZdVector<uint16_t>& fields, uint16_t keyLength,
                  const char* unit, const char* className, F&& each) {
  // The offset is 32 bits wide, so offset + length cannot wrap. For a key of 10 bytes over fields
  // of 6 and 6, the first slice is 0..6; the second would end at 12 > 10 and raises before each
  // runs for it. Slices handed over before the failing field have already been processed.
  uint32_t offset = 0;
  for (uint16_t field : fields) {
    const uint16_t length = FieldLength(record, field);
    if (offset + length > keyLength)
      ZdGenerateException("The fields do not fit a key of %u %s", className, static_cast<unsigned>(keyLength), unit);
    each(field, offset, length);
    offset += length;
  }
}

// Refuses an empty list. Callers use it both as that check and to pick the single field that date
// and number keys read.
uint16_t FirstField(const ZdVector<uint16_t>& fields) {
  if (fields.empty()) ZdGenerateException("A key needs at least one field", kKeyClass);
  return fields[0];
}

// Numbers in their comparable form: the order of the unsigned big-endian bytes is the order of the values.
void StoreComparable(unsigned char* out, bool value) { out[0] = value ? 1 : 0; }
// Flipping the sign bit maps the signed range onto the unsigned one in the same order: INT32_MIN
// becomes 0, -1 becomes 0x7FFFFFFF and 0 becomes 0x80000000. Written big-endian, memcmp then
// orders the bytes as the numbers.
void StoreComparable(unsigned char* out, int32_t value) {
  ZdStoreBE32(out, static_cast<uint32_t>(value) ^ 0x80000000u);
}
// The same sign-bit flip as the 32-bit form. For example, -32768 becomes 0x0000 and 0 becomes
// 0x8000.
void StoreComparable(unsigned char* out, int16_t value) {
  ZdStoreBE16(out, static_cast<uint16_t>(static_cast<uint16_t>(value) ^ 0x8000u));
}
void StoreComparable(unsigned char* out, uint16_t value) { ZdStoreBE16(out, value); }
void StoreComparable(unsigned char* out, uint32_t value) { ZdStoreBE32(out, value); }
void StoreComparable(unsigned char* out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Negative values (the sign bit set, -0.0 included) have all bits inverted, the others the sign bit set.
  bits = (bits & 0x8000000000000000ULL) ? ~bits : (bits | 0x8000000000000000ULL);
  ZdStoreBE64(out, bits);
}

void LoadComparable(const unsigned char* in, bool& value) { value = in[0] != 0; }
// Undoes StoreComparable by flipping the sign bit back.
void LoadComparable(const unsigned char* in, int32_t& value) {
  value = static_cast<int32_t>(ZdLoadBE32(in) ^ 0x80000000u);
}
void LoadComparable(const unsigned char* in, int16_t& value) {
  value = static_cast<int16_t>(ZdLoadBE16(in) ^ 0x8000u);
}
void LoadComparable(const unsigned char* in, uint16_t& value) { value = ZdLoadBE16(in); }
void LoadComparable(const unsigned char* in, uint32_t& value) { value = ZdLoadBE32(in); }
// A set stored sign bit marks a value that was non-negative, so only that bit is cleared.
// Otherwise every bit was inverted and is inverted back.
void LoadComparable(const unsigned char* in, double& value) {
  uint64_t bits = ZdLoadBE64(in);
  bits = (bits & 0x8000000000000000ULL) ? (bits & ~0x8000000000000000ULL) : ~bits;
  std::memcpy(&value, &bits, sizeof value);
}

// Raw values in the record layer's little-endian form.
void StoreRaw(unsigned char* out, bool value) { out[0] = value ? 1 : 0; }
void StoreRaw(unsigned char* out, int32_t value) { ZdStoreLE32(out, static_cast<uint32_t>(value)); }
void StoreRaw(unsigned char* out, int16_t value) { ZdStoreLE16(out, static_cast<uint16_t>(value)); }
void StoreRaw(unsigned char* out, uint16_t value) { ZdStoreLE16(out, value); }
void StoreRaw(unsigned char* out, uint32_t value) { ZdStoreLE32(out, value); }
// The double goes through memcpy into an integer, which copies its bits without changing them,
// then is stored as 8 little-endian bytes.
void StoreRaw(unsigned char* out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  ZdStoreLE64(out, bits);
}

void LoadRaw(const unsigned char* in, bool& value) { value = in[0] != 0; }
void LoadRaw(const unsigned char* in, int32_t& value) { value = static_cast<int32_t>(ZdLoadLE32(in)); }
void LoadRaw(const unsigned char* in, int16_t& value) { value = static_cast<int16_t>(ZdLoadLE16(in)); }
void LoadRaw(const unsigned char* in, uint16_t& value) { value = ZdLoadLE16(in); }
void LoadRaw(const unsigned char* in, uint32_t& value) { value = ZdLoadLE32(in); }
void LoadRaw(const unsigned char* in, double& value) {
  const uint64_t bits = ZdLoadLE64(in);
  std::memcpy(&value, &bits, sizeof value);
}

// The typed slots of a record, by value type.
void FromRecord(const ZdFileRecord& record, int16_t n, bool& value) { value = record.GetBoolean(n); }
void FromRecord(const ZdFileRecord& record, int16_t n, int32_t& value) { value = record.GetLong(n); }
void FromRecord(const ZdFileRecord& record, int16_t n, int16_t& value) { value = record.GetShort(n); }
void FromRecord(const ZdFileRecord& record, int16_t n, uint16_t& value) { value = record.GetUnsignedShort(n); }
void FromRecord(const ZdFileRecord& record, int16_t n, uint32_t& value) { value = record.GetUnsignedLong(n); }
void FromRecord(const ZdFileRecord& record, int16_t n, double& value) { value = record.GetNumber(n); }

void ToRecord(ZdFileRecord& record, int16_t n, bool value) { record.PutBoolean(n, value); }
void ToRecord(ZdFileRecord& record, int16_t n, int32_t value) { record.PutLong(n, value); }
void ToRecord(ZdFileRecord& record, int16_t n, int16_t value) { record.PutShort(n, value); }
void ToRecord(ZdFileRecord& record, int16_t n, uint16_t value) { record.PutUnsignedShort(n, value); }
void ToRecord(ZdFileRecord& record, int16_t n, uint32_t value) { record.PutUnsignedLong(n, value); }
void ToRecord(ZdFileRecord& record, int16_t n, double value) { record.PutNumber(n, value); }

// The unsigned types are read through the signed readers and cast back. The writers below use the
// unsigned writers, so a value written and read again keeps its bit pattern.
void FromStream(ZdInputStreamInterface& stream, bool& value) { value = stream.ReadBool(); }
void FromStream(ZdInputStreamInterface& stream, int32_t& value) { value = stream.ReadLong(); }
void FromStream(ZdInputStreamInterface& stream, int16_t& value) { value = stream.ReadShort(); }
void FromStream(ZdInputStreamInterface& stream, uint16_t& value) { value = static_cast<uint16_t>(stream.ReadShort()); }
void FromStream(ZdInputStreamInterface& stream, uint32_t& value) { value = static_cast<uint32_t>(stream.ReadLong()); }
void FromStream(ZdInputStreamInterface& stream, double& value) { value = stream.ReadDouble(); }

void ToStream(ZdOutputStreamInterface& stream, bool value) { stream.WriteBool(value); }
void ToStream(ZdOutputStreamInterface& stream, int32_t value) { stream.WriteLong(value); }
void ToStream(ZdOutputStreamInterface& stream, int16_t value) { stream.WriteShort(value); }
void ToStream(ZdOutputStreamInterface& stream, uint16_t value) { stream.WriteUnsignedShort(value); }
void ToStream(ZdOutputStreamInterface& stream, uint32_t value) { stream.WriteUnsignedLong(value); }
void ToStream(ZdOutputStreamInterface& stream, double value) { stream.WriteDouble(value); }

// Every number dump starts with "N:", whatever its type. For example, an int32_t of -5 gives
// "N:-5", and true gives "N:" followed by AppendBool's text.
void DumpNumber(ZdString& text, bool value) { text.Append("N:").AppendBool(value); }
void DumpNumber(ZdString& text, int32_t value) { text.AppendFormat("N:%-ld", static_cast<long>(value)); }
void DumpNumber(ZdString& text, int16_t value) { text.AppendFormat("N:%-d", static_cast<int>(value)); }
void DumpNumber(ZdString& text, uint16_t value) { text.AppendFormat("N:%-hu", static_cast<unsigned short>(value)); }
void DumpNumber(ZdString& text, uint32_t value) { text.AppendFormat("N:%-lu", static_cast<unsigned long>(value)); }
void DumpNumber(ZdString& text, double value) { text.AppendFormat("N:%-lf", value); }

// The field type letters GetTypeInformation reports, the same letters Extract and Instantiate
// switch on. Types other than the six specialised here get '?'.
template <class T> constexpr char kLetter = '?';
template <> constexpr char kLetter<bool> = 'L';
template <> constexpr char kLetter<int32_t> = 'I';
template <> constexpr char kLetter<int16_t> = 'S';
template <> constexpr char kLetter<uint16_t> = 'U';
template <> constexpr char kLetter<double> = 'N';
template <> constexpr char kLetter<uint32_t> = 'W';

// The names GetKeyClassName returns, which CheckSameClass puts in its message.
template <class T> constexpr const char* kNumericClass = "";
template <> constexpr const char* kNumericClass<bool> = "ZdRecordKeyNumeric<bool>";
template <> constexpr const char* kNumericClass<int32_t> = "ZdRecordKeyNumeric<long>";
template <> constexpr const char* kNumericClass<int16_t> = "ZdRecordKeyNumeric<short>";
template <> constexpr const char* kNumericClass<uint16_t> = "ZdRecordKeyNumeric<unsigned short>";
template <> constexpr const char* kNumericClass<double> = "ZdRecordKeyNumeric<double>";
template <> constexpr const char* kNumericClass<uint32_t> = "ZdRecordKeyNumeric<unsigned long>";

// A size of 0 asks for 1 byte, so even a zero-length binary key owns a buffer. Sizes here are at
// most 65535 + 1, which the int32_t cast holds.
char* AllocateBytes(uint32_t size) { return static_cast<char*>(ZdAlloc(static_cast<int32_t>(size == 0 ? 1 : size))); }
}  // namespace

// =========================================================================================================
// ZdRecordKey

void ZdRecordKey::CheckSameClass(const ZdRecordKey& other) const {
  // Compares the dynamic types, so keys must be of exactly the same class.
  // ZdRecordKeyNumeric<int32_t> and ZdRecordKeyNumeric<int16_t> are refused as different classes.
  // Every comparison in this file calls this before its static_cast.
  if (typeid(*this) != typeid(other))
    ZdGenerateException("A %s cannot be compared with a %s", kKeyClass, GetKeyClassName(), other.GetKeyClassName());
}

// Builds a single-field key whose class follows the field's type letter. The caller owns the
// returned key, and any letter not listed raises.
ZdRecordKey* ZdRecordKey::Extract(const ZdFileRecord& record, uint16_t field) {
  return ZdTraced("Extract()", kKeyClass, [&]() -> ZdRecordKey* {
    const int16_t n = static_cast<int16_t>(field);
    const char letter = record.GetFieldType(n);
    switch (letter) {
      case 'A': return new ZdRecordKeyAlpha(record, field);
      case 'D': return new ZdRecordKeyDate(record, field);
      case 'I': return new ZdRecordKeyNumeric<int32_t>(record, field);
      case 'L': return new ZdRecordKeyNumeric<bool>(record, field);
      case 'N': return new ZdRecordKeyNumeric<double>(record, field);
      case 'S': return new ZdRecordKeyNumeric<int16_t>(record, field);
      case 'U': return new ZdRecordKeyNumeric<uint16_t>(record, field);
      case 'W': return new ZdRecordKeyNumeric<uint32_t>(record, field);
      case 'Y': return new ZdRecordKeyBinary(record, field);
      default:
        ZdGenerateException("Field type of field \"%s\" is '%c', an unknown type.", kKeyClass, record.GetField(n), letter);
    }
  });
}

// Empty lists raise and one field gives a single-field key. Several fields all of type 'A' or all
// of type 'Y' give one consolidated key holding every field's slice. Any other mix gives a
// ZdMultiRecordKey with one key per field.
ZdRecordKey* ZdRecordKey::Extract(const ZdFileRecord& record, const ZdVector<uint16_t>& fields) {
  return ZdTraced("Extract()", kKeyClass, [&]() -> ZdRecordKey* {
    FirstField(fields);
    if (fields.size() == 1) return Extract(record, fields[0]);
    // The unique_ptr deletes the consolidated key if SetValue raises, and release hands it to the
    // caller only after it has been filled.
    if (std::unique_ptr<ZdRecordKey> consolidated{GetConsolidatedKey(record, fields)}) {
      consolidated->SetValue(record, fields);
      return consolidated.release();
    }
    return new ZdMultiRecordKey(record, fields);
  });
}

// Returns nullptr unless every field has the first field's type and that type is 'A' or 'Y'.
// Otherwise it returns an empty key as long as all the fields together, for the caller to fill.
ZdRecordKey* ZdRecordKey::GetConsolidatedKey(const ZdFileRecord& record, const ZdVector<uint16_t>& fields) {
  return ZdTraced("GetConsolidatedKey()", kKeyClass, [&]() -> ZdRecordKey* {
    const char letter = record.GetFieldType(static_cast<int16_t>(FirstField(fields)));
    if (letter != 'A' && letter != 'Y') return nullptr;
    for (uint16_t field : fields)
      if (record.GetFieldType(static_cast<int16_t>(field)) != letter) return nullptr;
    // SumOfLengths has already refused totals over 65535.
    const uint16_t total = SumOfLengths(record, fields);
    // A binary key may take the full 65535 bytes. It is not marked consolidated, since binary keys
    // compare every byte whatever it holds.
    if (letter == 'Y') return new ZdRecordKeyBinary(total, nullptr);
    // A text key needs one more byte for its terminator, so 65535 is refused. For fields of 40000
    // and 25535, the message reports 65536 bytes; the same total of binary fields is accepted.
    if (total == UINT16_MAX)
      ZdGenerateException("A key over these fields would be %lu bytes long; keys hold at most %u bytes", kKeyClass,
                          static_cast<unsigned long>(total) + 1, static_cast<unsigned>(UINT16_MAX));
    auto key = std::make_unique<ZdRecordKeyAlpha>(total, nullptr);
    // Marking the key consolidated keeps the bytes behind a first 0 in GetComparableKey,
    // ZeroBehindText and Dump. Those bytes hold the later fields' slices, which start behind a
    // shorter first text.
    key->SetConsolidated(true);
    return key.release();
  });
}

// An empty key of the given type, for Read or SetComparableKey to fill. The length matters only
// for 'A' and 'Y'; the other types have fixed sizes.
ZdRecordKey* ZdRecordKey::Instantiate(char type, uint16_t length) {
  return ZdTraced("Instantiate()", kKeyClass, [&]() -> ZdRecordKey* {
    switch (type) {
      case 'A':
        if (length == UINT16_MAX) ZdGenerateException("Text keys hold at most %u characters", kKeyClass, UINT16_MAX - 1u);
        return new ZdRecordKeyAlpha(length, nullptr);
      case 'D': return new ZdRecordKeyDate(nullptr);
      case 'I': return new ZdRecordKeyNumeric<int32_t>();
      case 'L': return new ZdRecordKeyNumeric<bool>();
      case 'N': return new ZdRecordKeyNumeric<double>();
      case 'S': return new ZdRecordKeyNumeric<int16_t>();
      case 'U': return new ZdRecordKeyNumeric<uint16_t>();
      case 'W': return new ZdRecordKeyNumeric<uint32_t>();
      case 'Y': return new ZdRecordKeyBinary(length, nullptr);
      default: ZdGenerateException("Field type is '%c', an unknown type.", kKeyClass, type);
    }
  });
}

// =========================================================================================================
// ZdRecordKeyAlpha

ZdRecordKeyAlpha::ZdRecordKeyAlpha(uint16_t length, const char* text) : length_(length) {
  // The buffer holds length_ characters plus a terminator. It is zeroed whole so a key built
  // without text is the empty text. The length check is repeated because this constructor is
  // reachable directly, not only through Instantiate.
  ZdTraced("ZdRecordKeyAlpha()", kAlphaClass, [&] {
    if (length == UINT16_MAX) ZdGenerateException("Text keys hold at most %u characters", kAlphaClass, UINT16_MAX - 1u);
    text_ = AllocateBytes(static_cast<uint32_t>(length_) + 1);
    std::memset(text_, 0, static_cast<size_t>(length_) + 1);
    // SetValue copies at most length_ characters, so a longer text is cut.
    if (text) SetValue(text);
  });
}

// A constructor that throws never runs its destructor, so the catch below frees the buffer itself
// before passing the exception on.
ZdRecordKeyAlpha::ZdRecordKeyAlpha(const ZdFileRecord& record, uint16_t field) : length_(0) {
  ZdTraced("ZdRecordKeyAlpha()", kAlphaClass, [&] {
    length_ = FieldLength(record, field);
    text_ = AllocateBytes(static_cast<uint32_t>(length_) + 1);
    std::memset(text_, 0, static_cast<size_t>(length_) + 1);
    try {
      SetValue(record, field);
    } catch (...) {
      ZdFree(text_);
      text_ = nullptr;
      throw;
    }
  });
}

// Copies the whole buffer, terminator and bytes behind the text included, along with the
// consolidated flag.
ZdRecordKeyAlpha::ZdRecordKeyAlpha(const ZdRecordKeyAlpha& other)
    : ZdRecordKey(other), length_(other.length_), consolidated_(other.consolidated_) {
  ZdTraced("ZdRecordKeyAlpha()", kAlphaClass, [&] {
    text_ = AllocateBytes(static_cast<uint32_t>(length_) + 1);
    std::memcpy(text_, other.text_, static_cast<size_t>(length_) + 1);
  });
}

ZdRecordKeyAlpha::~ZdRecordKeyAlpha() { ZdFree(text_); }

// For example, "AB" in a 4-byte key ("AB\0\0") against "AB" in a 2-byte key: the common 2 bytes
// match and the extra "\0\0" is all zero, giving 0. "ABC" in 4 bytes against "AB" in 2 gives 1,
// because the extra bytes "C\0" hold a character.
int ZdRecordKeyAlpha::Compare(const ZdRecordKeyAlpha& other) const {
  // Texts end at their first 0 and are zero-filled behind it, so comparing the whole buffers gives the
  // order of the texts; a consolidated key compares every slice that way too.
  const uint16_t common = length_ < other.length_ ? length_ : other.length_;
  const int c = std::memcmp(text_, other.text_, common);
  if (c != 0 || length_ == other.length_) return c;
  // Keys of different lengths: the longer one's extra bytes decide (0 bytes are equal to the end).
  const char* rest = length_ > common ? text_ + common : other.text_ + common;
  // The length of the longer key's tail beyond the common part.
  const size_t restLength = static_cast<size_t>((length_ > common ? length_ : other.length_) - common);
  bool allZero = true;
  for (size_t i = 0; i < restLength && allZero; ++i) allZero = rest[i] == '\0';
  if (allZero) return 0;
  // A nonzero byte in the tail makes the longer key the greater one.
  return length_ > common ? 1 : -1;
}

bool ZdRecordKeyAlpha::operator<(const ZdRecordKey& other) const {
  CheckSameClass(other);
  // CheckSameClass has already raised for any other class, so this cast only ever meets a
  // ZdRecordKeyAlpha.
  return Compare(static_cast<const ZdRecordKeyAlpha&>(other)) < 0;
}

bool ZdRecordKeyAlpha::operator==(const ZdRecordKey& other) const {
  CheckSameClass(other);
  return Compare(static_cast<const ZdRecordKeyAlpha&>(other)) == 0;
}

// Folds each byte with ZdKeyFoldUpper and returns at the first differing folded byte. When both
// reach a folded 0 at the same place, the texts are equal. Unlike Compare, it stops at the first
// 0, so a consolidated key is compared on its first slice only.
int ZdKeyCompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned char x = ZdKeyFoldUpper(static_cast<unsigned char>(*a));
    const unsigned char y = ZdKeyFoldUpper(static_cast<unsigned char>(*b));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

// Unlike operator<, this uses ZdKeyCompareNoCase, so the key length plays no part.
bool ZdRecordKeyAlpha::LessNoCase(const ZdRecordKey& other) const {
  CheckSameClass(other);
  return ZdKeyCompareNoCase(text_, static_cast<const ZdRecordKeyAlpha&>(other).text_) < 0;
}

bool ZdRecordKeyAlpha::EqualNoCase(const ZdRecordKey& other) const {
  CheckSameClass(other);
  return ZdKeyCompareNoCase(text_, static_cast<const ZdRecordKeyAlpha&>(other).text_) == 0;
}

// Appends one entry. A ZdMultiRecordKey calls this on each component in turn, so the entries
// follow the component order.
void ZdRecordKeyAlpha::GetTypeInformation(std::vector<char>& types, ZdVector<uint16_t>& lengths) const {
  types.push_back('A');
  lengths.push_back(length_);
}

// Writes exactly length_ bytes, with no terminator. A single-field key writes its text and then
// zeros, so nothing stored behind the first 0 reaches the comparable bytes; a consolidated key
// writes every slice as stored.
void ZdRecordKeyAlpha::GetComparableKey(void* buffer) const {
  auto* out = static_cast<char*>(buffer);
  if (consolidated_) {
    std::memcpy(out, text_, length_);
    return;
  }
  const size_t used = strnlen(text_, length_);
  std::memcpy(out, text_, used);
  std::memset(out + used, 0, length_ - used);
}

// Reads exactly length_ bytes, the count GetComparableKey writes, then restores the terminator.
void ZdRecordKeyAlpha::SetComparableKey(const void* bytes) {
  std::memcpy(text_, bytes, length_);
  text_[length_] = '\0';
  ZeroBehindText();
}

void ZdRecordKeyAlpha::ZeroBehindText() {
  // A single-field key is its text: whatever stood behind the first 0 is no part of it.
  if (consolidated_) return;
  // strnlen stops at length_ even when no 0 is found, so the memset may clear nothing.
  const size_t used = strnlen(text_, length_);
  std::memset(text_ + used, 0, length_ - used);
}

// Writes length_ + 1 bytes, terminator included. The terminator is set first in the buffer text_
// points to; the const method only writes through the pointer, not to the key's own fields.
void ZdRecordKeyAlpha::GetValue(void* buffer) const {
  text_[length_] = '\0';
  std::memcpy(buffer, text_, static_cast<size_t>(length_) + 1);
}

// A null text counts as empty. At most length_ characters are copied, and everything behind them,
// terminator included, is zeroed. For a 3-character key, "ABCDE" becomes "ABC\0".
void ZdRecordKeyAlpha::SetValue(const void* raw) {
  const char* text = static_cast<const char*>(raw);
  const size_t used = text ? strnlen(text, length_) : 0;
  if (used) std::memcpy(text_, text, used);
  std::memset(text_ + used, 0, static_cast<size_t>(length_) + 1 - used);
}

void ZdRecordKeyAlpha::SetValue(const ZdFileRecord& record, uint16_t field) {
  // GetAlpha is given room for length_ + 1 bytes, so the terminator written next can only shorten
  // what it wrote.
  record.GetAlpha(static_cast<int16_t>(field), text_, static_cast<uint32_t>(length_) + 1, true);
  text_[length_] = '\0';
  // Zero behind the text, so that the buffer compares as the text does.
  const size_t used = strnlen(text_, length_);
  std::memset(text_ + used, 0, length_ - used);
}

void ZdRecordKeyAlpha::GetValue(ZdFileRecord& record, uint16_t field) const {
  text_[length_] = '\0';
  // PutAlpha receives the text up to its first 0. For a consolidated key that is the first slice
  // only; the per-field GetValue below writes every slice.
  record.PutAlpha(static_cast<int16_t>(field), text_);
}

// Example: fields of 3 and 5 characters holding "AB" and "XYZ" give "AB\0XYZ\0\0" plus the
// terminator, each text at its field's offset. ForEachSlice raises before a slice would run past
// length_.
void ZdRecordKeyAlpha::SetValue(const ZdFileRecord& record, const ZdVector<uint16_t>& fields) {
  ZdTraced("SetValue()", kAlphaClass, [&] {
    // Each field's text lands in its own slice, zero-filled behind it.
    std::memset(text_, 0, static_cast<size_t>(length_) + 1);
    std::string slice;
    ForEachSlice(record, fields, length_, "characters", kAlphaClass,
                 [&](uint16_t field, uint32_t offset, uint16_t length) {
      // Each field's text is read into its own zeroed scratch of length + 1 bytes, so the record
      // can end the text without writing into the next slice.
      slice.assign(static_cast<size_t>(length) + 1, '\0');
      record.GetAlpha(static_cast<int16_t>(field), slice.data(), static_cast<uint32_t>(length) + 1, true);
      std::memcpy(text_ + offset, slice.data(), strnlen(slice.data(), length));
    });
    text_[length_] = '\0';
  });
}

void ZdRecordKeyAlpha::GetValue(ZdFileRecord& record, const ZdVector<uint16_t>& fields) const {
  ZdTraced("GetValue()", kAlphaClass, [&] {
    std::string slice;
    ForEachSlice(record, fields, length_, "characters", kAlphaClass,
                 [&](uint16_t field, uint32_t offset, uint16_t length) {
      // Each slice is read up to its first 0 or its full length, whichever comes first, so a text
      // filling its slice needs no terminator.
      slice.assign(text_ + offset, strnlen(text_ + offset, length));
      record.PutAlpha(static_cast<int16_t>(field), slice.c_str());
    });
  });
}

// Reads exactly the length_ bytes that Write writes; the terminator is not part of the stream.
void ZdRecordKeyAlpha::Read(ZdInputStreamInterface& stream) {
  stream.Read(text_, length_, true);
  text_[length_] = '\0';
  ZeroBehindText();
}

void ZdRecordKeyAlpha::Write(ZdOutputStreamInterface& stream) const { stream.Write(text_, length_); }

// A single-field key shows its text up to the first 0. Example for a consolidated key:
// "AB\0XYZ\0\0" shows as "A:AB XYZ", with the trailing zeros and blanks dropped and the inner 0
// shown as a blank.
void ZdRecordKeyAlpha::Dump(ZdString& text) const {
  text_[length_] = '\0';
  text.Append("A:");
  if (!consolidated_) {
    text.Append(text_);
    return;
  }
  // Every field's slice, the 0 bytes behind a shorter text shown as blanks: the text up to the first 0
  // byte would name the first field only.
  size_t end = length_;
  while (end > 0 && (text_[end - 1] == '\0' || text_[end - 1] == ' ')) --end;
  for (size_t i = 0; i < end; ++i) text.Append(text_[i] == '\0' ? ' ' : text_[i]);
}

// =========================================================================================================
// ZdRecordKeyBinary

ZdRecordKeyBinary::ZdRecordKeyBinary(uint16_t length, const void* bytes) : length_(length) {
  // AllocateBytes returns at least 1 byte even for length 0. A given bytes pointer must hold
  // length_ bytes, since SetValue copies exactly that many.
  ZdTraced("ZdRecordKeyBinary()", kBinaryClass, [&] {
    bytes_ = reinterpret_cast<unsigned char*>(AllocateBytes(length_));
    std::memset(bytes_, 0, length_);
    if (bytes) SetValue(bytes);
  });
}

// The same pattern as the text key: the buffer is freed here if filling it from the record raises,
// since the destructor will not run.
ZdRecordKeyBinary::ZdRecordKeyBinary(const ZdFileRecord& record, uint16_t field) : length_(0) {
  ZdTraced("ZdRecordKeyBinary()", kBinaryClass, [&] {
    length_ = FieldLength(record, field);
    bytes_ = reinterpret_cast<unsigned char*>(AllocateBytes(length_));
    std::memset(bytes_, 0, length_);
    try {
      SetValue(record, field);
    } catch (...) {
      ZdFree(bytes_);
      bytes_ = nullptr;
      throw;
    }
  });
}

ZdRecordKeyBinary::ZdRecordKeyBinary(const ZdRecordKeyBinary& other) : ZdRecordKey(other), length_(other.length_) {
  ZdTraced("ZdRecordKeyBinary()", kBinaryClass, [&] {
    bytes_ = reinterpret_cast<unsigned char*>(AllocateBytes(length_));
    std::memcpy(bytes_, other.bytes_, length_);
  });
}

ZdRecordKeyBinary::~ZdRecordKeyBinary() { ZdFree(bytes_); }

// The bytes are compared over the shorter length first, and a key whose bytes are a prefix of the
// other's is the lesser. Unlike text keys, trailing zeros count: {01} sorts before {01 00}.
bool ZdRecordKeyBinary::operator<(const ZdRecordKey& other) const {
  CheckSameClass(other);
  const auto& o = static_cast<const ZdRecordKeyBinary&>(other);
  const uint16_t common = length_ < o.length_ ? length_ : o.length_;
  const int c = std::memcmp(bytes_, o.bytes_, common);
  return c < 0 || (c == 0 && length_ < o.length_);
}

bool ZdRecordKeyBinary::operator==(const ZdRecordKey& other) const {
  CheckSameClass(other);
  const auto& o = static_cast<const ZdRecordKeyBinary&>(other);
  // Keys of different lengths are never equal, whatever their bytes.
  return length_ == o.length_ && std::memcmp(bytes_, o.bytes_, length_) == 0;
}

void ZdRecordKeyBinary::GetTypeInformation(std::vector<char>& types, ZdVector<uint16_t>& lengths) const {
  types.push_back('Y');
  lengths.push_back(length_);
}

// The comparable form and the raw value are the same length_ bytes.
void ZdRecordKeyBinary::GetComparableKey(void* buffer) const { std::memcpy(buffer, bytes_, length_); }
void ZdRecordKeyBinary::SetComparableKey(const void* bytes) { std::memcpy(bytes_, bytes, length_); }
void ZdRecordKeyBinary::GetValue(void* buffer) const { std::memcpy(buffer, bytes_, length_); }
void ZdRecordKeyBinary::SetValue(const void* raw) { std::memcpy(bytes_, raw, length_); }

// A field longer than the key is read into scratch and cut to length_ bytes. Otherwise GetBinary
// writes straight into the key, and bytes beyond a shorter field keep what they held.
void ZdRecordKeyBinary::SetValue(const ZdFileRecord& record, uint16_t field) {
  const uint16_t length = FieldLength(record, field);
  if (length > length_) {
    std::string scratch(length, '\0');
    record.GetBinary(static_cast<int16_t>(field), scratch.data());
    std::memcpy(bytes_, scratch.data(), length_);
    return;
  }
  record.GetBinary(static_cast<int16_t>(field), bytes_);
}

void ZdRecordKeyBinary::GetValue(ZdFileRecord& record, uint16_t field) const {
  // How many bytes the record takes from bytes_ is up to the record.
  record.PutBinary(static_cast<int16_t>(field), bytes_);
}

// Zeroes the key, then puts each field's bytes at its offset. ForEachSlice refuses a list that
// would run past length_ before any byte is written out of range.
void ZdRecordKeyBinary::SetValue(const ZdFileRecord& record, const ZdVector<uint16_t>& fields) {
  ZdTraced("SetValue()", kBinaryClass, [&] {
    std::memset(bytes_, 0, length_);
    ForEachSlice(record, fields, length_, "bytes", kBinaryClass, [&](uint16_t field, uint32_t offset, uint16_t) {
      record.GetBinary(static_cast<int16_t>(field), bytes_ + offset);
    });
  });
}

void ZdRecordKeyBinary::GetValue(ZdFileRecord& record, const ZdVector<uint16_t>& fields) const {
  ZdTraced("GetValue()", kBinaryClass, [&] {
    // Each field takes its bytes from the same offset SetValue put them at, so fields listed in
    // the same order come back unchanged.
    ForEachSlice(record, fields, length_, "bytes", kBinaryClass, [&](uint16_t field, uint32_t offset, uint16_t) {
      record.PutBinary(static_cast<int16_t>(field), bytes_ + offset);
    });
  });
}

// Reads exactly the length_ bytes that Write writes.
void ZdRecordKeyBinary::Read(ZdInputStreamInterface& stream) { stream.Read(bytes_, length_, true); }
void ZdRecordKeyBinary::Write(ZdOutputStreamInterface& stream) const { stream.Write(bytes_, length_); }

// Two uppercase hex digits per byte, high nibble first. For example, {0x0A, 0xFF} gives "B:0x0AFF"
// and a zero-length key gives "B:0x".
void ZdRecordKeyBinary::Dump(ZdString& text) const {
  ZdTraced("Dump()", kBinaryClass, [&] {
    static const char kHex[] = "0123456789ABCDEF";
    text.Append("B:0x");
    for (uint16_t i = 0; i < length_; ++i) {
      text.Append(kHex[bytes_[i] >> 4]);
      text.Append(kHex[bytes_[i] & 0x0F]);
    }
  });
}

// =========================================================================================================
// ZdRecordKeyDate

ZdRecordKeyDate::ZdRecordKeyDate(const char* text) {
  // Starts as the blank date, so a null text leaves the key blank.
  std::memcpy(value_, kBlankDateKey, sizeof value_);
  if (text) SetValue(text);
}

ZdRecordKeyDate::ZdRecordKeyDate(const ZdFileRecord& record, uint16_t field) {
  std::memcpy(value_, kBlankDateKey, sizeof value_);
  SetValue(record, field);
}

// The first 8 characters are compared bytewise; the terminator is not part of the key.
bool ZdRecordKeyDate::operator<(const ZdRecordKey& other) const {
  CheckSameClass(other);
  return std::memcmp(value_, static_cast<const ZdRecordKeyDate&>(other).value_, 8) < 0;
}

bool ZdRecordKeyDate::operator==(const ZdRecordKey& other) const {
  CheckSameClass(other);
  return std::memcmp(value_, static_cast<const ZdRecordKeyDate&>(other).value_, 8) == 0;
}

void ZdRecordKeyDate::GetTypeInformation(std::vector<char>& types, ZdVector<uint16_t>& lengths) const {
  types.push_back('D');
  lengths.push_back(8);
}

// The comparable form is the 8 characters without the terminator, the same bytes as the raw value.
void ZdRecordKeyDate::GetComparableKey(void* buffer) const { std::memcpy(buffer, value_, 8); }

void ZdRecordKeyDate::SetComparableKey(const void* bytes) {
  std::memcpy(value_, bytes, 8);
  // The terminator is set again because Dump and PutDate use value_ as a C string.
  value_[8] = '\0';
}

void ZdRecordKeyDate::GetValue(void* buffer) const { std::memcpy(buffer, value_, 8); }

// Null or empty text gives the blank key. Any other text has exactly 8 bytes copied, so it must
// hold at least 8 characters.
void ZdRecordKeyDate::SetValue(const void* raw) {
  const char* text = static_cast<const char*>(raw);
  if (!text || text[0] == '\0') {
    std::memcpy(value_, kBlankDateKey, sizeof value_);
    return;
  }
  std::memcpy(value_, text, 8);
  value_[8] = '\0';
}

void ZdRecordKeyDate::SetValue(const ZdFileRecord& record, uint16_t field) {
  // A blank field is the empty text, as the record's raw value gives it, so every path agrees on its key.
  if (record.GetIsBlank(static_cast<int16_t>(field))) {
    SetValue("");
    return;
  }
  // The date's string is cut to 8 characters by SetValue.
  ZdDate date;
  record.GetDate(static_cast<int16_t>(field), date);
  SetValue(date.GetString());
}

void ZdRecordKeyDate::GetValue(ZdFileRecord& record, uint16_t field) const {
  // PutDate receives the terminated text of the key.
  record.PutDate(static_cast<int16_t>(field), value_);
}

void ZdRecordKeyDate::SetValue(const ZdFileRecord& record, const ZdVector<uint16_t>& fields) {
  // A date key over a list of fields reads and writes only the first field.
  SetValue(record, FirstField(fields));
}

void ZdRecordKeyDate::GetValue(ZdFileRecord& record, const ZdVector<uint16_t>& fields) const {
  GetValue(record, FirstField(fields));
}

void ZdRecordKeyDate::Read(ZdInputStreamInterface& stream) {
  // Reads exactly the 8 bytes that Write writes.
  stream.Read(value_, 8, true);
  value_[8] = '\0';
}

void ZdRecordKeyDate::Write(ZdOutputStreamInterface& stream) const { stream.Write(value_, 8); }

void ZdRecordKeyDate::Dump(ZdString& text) const { text.Append("D:").Append(value_); }

// =========================================================================================================
// ZdRecordKeyNumeric<T>

template <class T>
ZdRecordKeyNumeric<T>::ZdRecordKeyNumeric(const ZdFileRecord& record, uint16_t field) : value_() {
  // value_ is zero-initialised before the record's value replaces it.
  SetValue(record, field);
}

template <class T>
bool ZdRecordKeyNumeric<T>::operator<(const ZdRecordKey& other) const {
  CheckSameClass(other);
  // Uses T's own operator<, so for double the two zeros compare equal here while their comparable
  // bytes differ.
  return value_ < static_cast<const ZdRecordKeyNumeric&>(other).value_;
}

template <class T>
bool ZdRecordKeyNumeric<T>::operator==(const ZdRecordKey& other) const {
  CheckSameClass(other);
  return value_ == static_cast<const ZdRecordKeyNumeric&>(other).value_;
}

template <class T>
void ZdRecordKeyNumeric<T>::GetTypeInformation(std::vector<char>& types, ZdVector<uint16_t>& lengths) const {
  // The type letter and sizeof(T) as the key's length.
  types.push_back(kLetter<T>);
  lengths.push_back(static_cast<uint16_t>(sizeof(T)));
}

template <class T>
void ZdRecordKeyNumeric<T>::GetComparableKey(void* buffer) const {
  // The comparable form is big-endian and built so that memcmp on it follows the value order;
  // GetValue below uses the little-endian raw form instead.
  StoreComparable(static_cast<unsigned char*>(buffer), value_);
}

template <class T>
void ZdRecordKeyNumeric<T>::SetComparableKey(const void* bytes) {
  LoadComparable(static_cast<const unsigned char*>(bytes), value_);
}

template <class T>
void ZdRecordKeyNumeric<T>::GetValue(void* buffer) const {
  StoreRaw(static_cast<unsigned char*>(buffer), value_);
}

template <class T>
void ZdRecordKeyNumeric<T>::SetValue(const void* raw) {
  LoadRaw(static_cast<const unsigned char*>(raw), value_);
}

template <class T>
void ZdRecordKeyNumeric<T>::SetValue(const ZdFileRecord& record, uint16_t field) {
  // The FromRecord overload matching T picks the record's typed getter.
  FromRecord(record, static_cast<int16_t>(field), value_);
}

template <class T>
void ZdRecordKeyNumeric<T>::GetValue(ZdFileRecord& record, uint16_t field) const {
  ToRecord(record, static_cast<int16_t>(field), value_);
}

template <class T>
void ZdRecordKeyNumeric<T>::SetValue(const ZdFileRecord& record, const ZdVector<uint16_t>& fields) {
  SetValue(record, FirstField(fields));
}

template <class T>
void ZdRecordKeyNumeric<T>::GetValue(ZdFileRecord& record, const ZdVector<uint16_t>& fields) const {
  GetValue(record, FirstField(fields));
}

template <class T>
void ZdRecordKeyNumeric<T>::Read(ZdInputStreamInterface& stream) {
  // Reads the same form ToStream writes, so Read must follow a Write of the same T.
  FromStream(stream, value_);
}

template <class T>
void ZdRecordKeyNumeric<T>::Write(ZdOutputStreamInterface& stream) const {
  ToStream(stream, value_);
}

template <class T>
void ZdRecordKeyNumeric<T>::Dump(ZdString& text) const {
  DumpNumber(text, value_);
}

template <class T>
const char* ZdRecordKeyNumeric<T>::GetKeyClassName() const {
  return kNumericClass<T>;
}

// Only these six types are instantiated, the ones Extract and Instantiate create, so
// ZdRecordKeyNumeric with any other T has no member definitions to link.
template class ZdRecordKeyNumeric<bool>;
template class ZdRecordKeyNumeric<int32_t>;
template class ZdRecordKeyNumeric<int16_t>;
template class ZdRecordKeyNumeric<uint16_t>;
template class ZdRecordKeyNumeric<double>;
template class ZdRecordKeyNumeric<uint32_t>;

// =========================================================================================================
// ZdMultiRecordKey

ZdMultiRecordKey::ZdMultiRecordKey(const ZdFileRecord& record, const ZdVector<uint16_t>& fields) {
  ZdTraced("ZdMultiRecordKey()", kMultiClass, [&] {
    ZdTracedStd("ZdMultiRecordKey()", kMultiClass, [&] {
      // Reserving first means emplace_back does not have to grow the vector, so each key Extract
      // returns is taken over without an allocation in between.
      components_.reserve(fields.size());
      uint32_t comparable = 0;
      for (uint16_t field : fields) {
        components_.emplace_back(ZdRecordKey::Extract(record, field));
        // The running total raises as soon as it passes 65535, before the remaining fields are
        // extracted.
        comparable += components_.back()->GetLength();
        if (comparable > UINT16_MAX)
          ZdGenerateException("A key over these fields would be more than %u bytes long", kMultiClass,
                              static_cast<unsigned>(UINT16_MAX));
      }
    });
  });
}

// Each component is cloned, so the copy owns its own keys and shares none with other.
ZdMultiRecordKey::ZdMultiRecordKey(const ZdMultiRecordKey& other) : ZdRecordKey(other) {
  components_.reserve(other.components_.size());
  for (const auto& component : other.components_) components_.emplace_back(component->Clone());
}

const ZdMultiRecordKey& ZdMultiRecordKey::Other(const ZdRecordKey& other) const {
  CheckSameClass(other);
  return static_cast<const ZdMultiRecordKey&>(other);
}

// Returns the index of the first differing component, or the component count when all are equal.
// For (1, "A") against (1, "B"), it returns 1. Different component counts or differing component
// classes at any position raise.
uint32_t ZdMultiRecordKey::FindFirstNotEqual(const ZdMultiRecordKey& other) const {
  return ZdTraced("FindFirstNotEqual()", kMultiClass, [&]() -> uint32_t {
    if (components_.size() != other.components_.size())
      ZdGenerateException("This ZdMultiRecordKey has %d components, but the other one has %d", kMultiClass,
                          static_cast<int>(components_.size()), static_cast<int>(other.components_.size()));
    for (size_t i = 0; i < components_.size(); ++i) {
      const ZdRecordKey& mine = *components_[i];
      const ZdRecordKey& theirs = *other.components_[i];
      if (typeid(mine) != typeid(theirs)) {
        // Built from pieces: the dumps are data and stand for themselves.
        ZdString message("Component ");
        message.Append(static_cast<int>(i)).Append("was \"");
        mine.Dump(message);
        message.Append("\" in this object, but was \"");
        theirs.Dump(message);
        message.Append("\" in the parameter.");
        ZdGenerateException("%s", kMultiClass, message.GetCString());
      }
      // The component == runs its own CheckSameClass, which the typeid test above has already made
      // pass.
      if (!(mine == theirs)) return static_cast<uint32_t>(i);
    }
    return static_cast<uint32_t>(components_.size());
  });
}

// Orders lexicographically: the first differing component decides, and all-equal keys are not
// less.
bool ZdMultiRecordKey::operator<(const ZdRecordKey& other) const {
  const ZdMultiRecordKey& o = Other(other);
  const uint32_t i = FindFirstNotEqual(o);
  if (i == components_.size()) return false;
  return *components_[i] < *o.components_[i];
}

bool ZdMultiRecordKey::operator==(const ZdRecordKey& other) const {
  const ZdMultiRecordKey& o = Other(other);
  // Only when no component differs.
  return FindFirstNotEqual(o) == components_.size();
}

void ZdMultiRecordKey::GetTypeInformation(std::vector<char>& types, ZdVector<uint16_t>& lengths) const {
  ZdTraced("GetTypeInformation()", kMultiClass, [&] {
    for (const auto& component : components_) component->GetTypeInformation(types, lengths);
  });
}

// The comparable key is the components' comparable keys one after another. For an int32_t and a
// 5-byte text key, bytes 0..3 come from the number and bytes 4..8 from the text, so memcmp orders
// as operator< does component by component.
void ZdMultiRecordKey::GetComparableKey(void* buffer) const {
  ZdTraced("GetComparableKey()", kMultiClass, [&] {
    auto* out = static_cast<unsigned char*>(buffer);
    for (const auto& component : components_) {
      component->GetComparableKey(out);
      out += component->GetComparableKeyLength();
    }
  });
}

// The 32-bit sum is narrowed to 16 bits on return.
uint16_t ZdMultiRecordKey::GetComparableKeyLength() const {
  return ZdTraced("GetComparableKeyLength()", kMultiClass, [&] {
    uint32_t total = 0;
    for (const auto& component : components_) total += component->GetComparableKeyLength();
    return static_cast<uint16_t>(total);
  });
}

// Each component's raw value is written in turn, advancing by its GetLength, and SetValue(const
// void*) reads them back with the same steps.
void ZdMultiRecordKey::GetValue(void* buffer) const {
  ZdTraced("GetValue()", kMultiClass, [&] {
    auto* out = static_cast<unsigned char*>(buffer);
    for (const auto& component : components_) {
      component->GetValue(out);
      out += component->GetLength();
    }
  });
}

// Only allowed when the key holds exactly one component.
void ZdMultiRecordKey::GetValue(ZdFileRecord& record, uint16_t field) const {
  ZdTraced("GetValue()", kMultiClass, [&] {
    if (components_.size() != 1)
      ZdGenerateException("Tried to retrieve a single field, but there are %d components", kMultiClass,
                          static_cast<int>(components_.size()));
    components_[0]->GetValue(record, field);
  });
}

// Fields pair with components by position, so the list must have one field per component and in
// the same order.
void ZdMultiRecordKey::GetValue(ZdFileRecord& record, const ZdVector<uint16_t>& fields) const {
  ZdTraced("GetValue()", kMultiClass, [&] {
    if (components_.size() != fields.size())
      ZdGenerateException("%d components in key, but passed in vector has %d components", kMultiClass,
                          static_cast<int>(components_.size()), static_cast<int>(fields.size()));
    for (size_t i = 0; i < components_.size(); ++i)
      components_[i]->GetValue(record, fields[static_cast<int32_t>(i)]);
  });
}

// The constructor refused totals of comparable lengths over 65535; the 32-bit sum here is narrowed
// to 16 bits on return.
uint16_t ZdMultiRecordKey::GetLength() const {
  return ZdTraced("GetLength()", kMultiClass, [&] {
    uint32_t total = 0;
    for (const auto& component : components_) total += component->GetLength();
    return static_cast<uint16_t>(total);
  });
}

// Each component reads in order, so the stream must hold them in the order Write wrote.
void ZdMultiRecordKey::Read(ZdInputStreamInterface& stream) {
  ZdTraced("Read()", kMultiClass, [&] {
    for (const auto& component : components_) component->Read(stream);
  });
}

// Reads the components back in the order GetComparableKey wrote them, each advancing by its own
// comparable length.
void ZdMultiRecordKey::SetComparableKey(const void* bytes) {
  ZdTraced("SetComparableKey()", kMultiClass, [&] {
    const auto* in = static_cast<const unsigned char*>(bytes);
    for (const auto& component : components_) {
      component->SetComparableKey(in);
      in += component->GetComparableKeyLength();
    }
  });
}

// Mirrors GetValue(void*): each component takes its raw value and the pointer advances by its
// GetLength.
void ZdMultiRecordKey::SetValue(const void* raw) {
  ZdTraced("SetValue()", kMultiClass, [&] {
    const auto* in = static_cast<const unsigned char*>(raw);
    for (const auto& component : components_) {
      component->SetValue(in);
      in += component->GetLength();
    }
  });
}

// The key for the field is extracted first, so if Extract raises, the current components are left
// as they were. On success the key holds that single component only.
void ZdMultiRecordKey::SetValue(const ZdFileRecord& record, uint16_t field) {
  std::unique_ptr<ZdRecordKey> only(ZdRecordKey::Extract(record, field));
  components_.clear();
  components_.push_back(std::move(only));
}

// The count must match, and each component fills itself from its own field. A field's type is not
// checked against its component's class here.
void ZdMultiRecordKey::SetValue(const ZdFileRecord& record, const ZdVector<uint16_t>& fields) {
  ZdTraced("SetValue()", kMultiClass, [&] {
    if (components_.size() != fields.size())
      ZdGenerateException("ZdMultiRecordKey has %d components, but passed in vector has %d", kMultiClass,
                          static_cast<int>(components_.size()), static_cast<int>(fields.size()));
    for (size_t i = 0; i < components_.size(); ++i)
      components_[i]->SetValue(record, fields[static_cast<int32_t>(i)]);
  });
}

void ZdMultiRecordKey::Write(ZdOutputStreamInterface& stream) const {
  ZdTraced("Write()", kMultiClass, [&] {
    // Components write in order, the order Read reads them back.
    for (const auto& component : components_) component->Write(stream);
  });
}

void ZdMultiRecordKey::Dump(ZdString& text) const {
  ZdTraced("Dump()", kMultiClass, [&] {
    text.Append("( ");
    for (const auto& component : components_) {
      component->Dump(text);
      text.Append(", ");
    }
    // "( a, b, " becomes "( a, b )"; with no component, "( " becomes "()".
    std::string result = text.GetCString();
    // Only when at least one component was dumped does the comma of the final ", " become a blank.
    if (!components_.empty()) result[result.size() - 2] = ' ';
    result.back() = ')';
    // text is replaced by the trimmed copy.
    text = result.c_str();
  });
}
