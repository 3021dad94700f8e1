/*
 * Keeps a record as one fixed byte image: each field's bytes at its byte offset, then a run of
 * present bits from dataLength_ on, one per field with the highest bit first. Every Put writes the
 * field's bytes and then sets its present bit through Mark; every Get reads the bytes, with
 * numbers stored little-endian. Blob fields hold either their bytes inline (the first byte is the
 * size) or a zero byte and a 4-byte id. A blob too long to go inline waits in waiting_ until
 * GiveBlobsTo gives it an id in a blob file, and TakeBlobsBack undoes that. Images written out
 * carry 0 in place of ids that are void.
 */
#include "PADRecord.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "ZdBlob.h"
#include "ZdBlobFile.h"
#include "ZdDate.h"
#include "ZdException.h"
#include "ZdField.h"
#include "ZdStream.h"
#include "ZdString.h"

namespace {

constexpr const char* kClass = "PADRecord";

// GetElement fills the pointer with the i-th element; the callers pass indexes below
// GetNumElements.
const ZdField* FieldOf(const ZdArray& fields, int32_t i) {
  ZdField* field = nullptr;
  fields.GetElement(&field, i);
  return field;
}

// The bytes a type stores (A, Y and B: their own length, B at least 5).
uint32_t StoredSize(char type) {
  switch (type) {
    case 'L': return 1;
    case 'S': case 'U': return 2;
    case 'I': case 'W': return 4;
    case 'N': case '$': case 'D': return 8;
    case 'T': return 9;
    case '@': return 17;
    case 'B': return 5;
    default: return 1;
  }
}

}  // namespace

// Example: 20 fields whose data takes 100 bytes give 100 + 2 * (20 / 8) + 1 = 105 bytes.
uint32_t PADRecord::CalculateImageLength(const ZdArray& fields) {
  const auto n = static_cast<uint32_t>(fields.GetNumElements());
  return CalculateRecordLength(fields, 0) + 2 * (n / 8) + 1;
}

PADRecord::PADRecord(const ZdArray& fields, ZdBlobFile* blobFile, uint32_t recordLength)
    : ZdFileRecord(fields, blobFile) {
  ZdTraced("PADRecord()", kClass, [&] {
    const int32_t n = fields.GetNumElements();
    dataLength_ = CalculateRecordLength(fields, 0);
    // The present bits need n / 8 + 1 bytes past the data: with 20 fields that is 3 bytes, so a
    // record length below dataLength_ + 3 is refused.
    if (recordLength < dataLength_ + static_cast<uint32_t>(n) / 8 + 1)
      ZdGenerateException("A record of %u bytes cannot hold %d fields of %u bytes and their present bits", kClass,
                          static_cast<unsigned>(recordLength), static_cast<int>(n), static_cast<unsigned>(dataLength_));
    slots_.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      const ZdField* field = FieldOf(fields, i);
      // The structure comes from a file: a field too short for its type would read past its bytes.
      if (field->GetLength() < StoredSize(field->GetType()))
        ZdGenerateException("Field \"%s\" of type '%c' is %u bytes long; it needs %u", kClass, field->GetName(),
                            field->GetType(), static_cast<unsigned>(field->GetLength()),
                            static_cast<unsigned>(StoredSize(field->GetType())));
      // Only the offset and length are kept per field; blobFields_ lists the B fields so the blob
      // helpers need not scan every type.
      slots_.push_back({field->GetByteOffset(), field->GetLength()});
      if (field->GetType() == 'B') blobFields_.push_back(static_cast<int16_t>(i));
    }
    // A new record is all zero bytes: every present bit is clear, so each field is blank.
    image_.assign(recordLength, 0);
  });
}

PADRecord::PADRecord(const PADRecord& other) = default;

// Valid field numbers run from 0 to the slot count minus one; the accessors call it for its check
// even when only the offset is needed.
const PADRecord::Slot& PADRecord::SlotAt(int16_t n) const {
  if (n < 0 || static_cast<size_t>(n) >= slots_.size())
    ZdGenerateException("Field %d is outside 0 to %d", kClass, static_cast<int>(n), static_cast<int>(slots_.size()) - 1);
  return slots_[static_cast<size_t>(n)];
}

// Runs DropWaiting on the field before setting its bit. Example: field 10 sets mask 0x80 >> 2 =
// 0x20 in byte dataLength_ + 1.
void PADRecord::Mark(int16_t n) {
  DropWaiting(n);
  image_[dataLength_ + static_cast<uint32_t>(n) / 8] |= static_cast<unsigned char>(0x80u >> (n % 8));
}

bool PADRecord::GetIsBlank(int16_t n) const {
  // Called only for its range check: the bit test below indexes the image directly.
  SlotAt(n);
  return (image_[dataLength_ + static_cast<uint32_t>(n) / 8] & (0x80u >> (n % 8))) == 0;
}

// Besides the bytes, the commit the record was read at and any waiting blobs belong to the old
// contents and go with them.
void PADRecord::Clear() {
  std::fill(image_.begin(), image_.end(), 0);
  commit_.reset();
  waiting_.clear();
}

void PADRecord::DropWaitingOf(int16_t n) {
  std::erase_if(waiting_, [n](const Waiting& w) { return w.field == n; });
}

// True while a blob waits, or when the record holds ids and blobs is not the record's own blob
// file.
bool PADRecord::GetHasBlobsFor(const ZdBlobFile* blobs) const {
  if (!waiting_.empty()) return true;
  return blobs != GetBlobFile() && ZdHoldsBlobIds(*this, blobFields_);
}

// The zero first byte tells GetBLOB that an id follows and not inline bytes.
void PADRecord::StoreBlobId(unsigned char* image, int16_t n, int32_t id) const {
  unsigned char* field = image + SlotAt(n).offset;
  field[0] = 0;
  ZdStoreLE32(field + 1, static_cast<uint32_t>(id));
}

void PADRecord::GiveBlobsTo(ZdBlobFile& blobs, std::vector<int32_t>& given) {
  ZdTraced("GiveBlobsTo()", kClass, [&] {
    // The clustered table has one writer from its open to its close: an id a commit of the record's own blob
    // file kept names its blob there for as long as the file object has it open.
    ZdGiveWaitingBlobs(*this, blobFields_, waiting_, blobs, &blobs == GetBlobFile(), given,
                       [&](int16_t n, int32_t id) { StoreBlobId(image_.data(), n, id); });
  });
}

void PADRecord::TakeBlobsBack(const std::vector<int32_t>& given) noexcept {
  ZdTakeWaitingBlobsBack(waiting_, given, [&](int16_t n, int32_t id) { StoreBlobId(image_.data(), n, id); });
}

void PADRecord::GetAlpha(int16_t n, char* buffer, uint32_t length, bool trim) const {
  ZdTraced("GetAlpha()", kClass, [&] {
    if (length == 0)
      ZdGenerateException("Buffer of %lu bytes is too small for a value of field %d (type '%c')", kClass,
                          static_cast<unsigned long>(length), static_cast<int>(n), GetFieldType(n));
    const Slot& slot = SlotAt(n);
    const auto* text = reinterpret_cast<const char*>(image_.data() + slot.offset);
    // At most length - 1 bytes leave room for the terminator. Example: a buffer of 10 and a
    // 20-byte field copy at most 9 bytes, stopping at the first zero byte.
    const size_t count = strnlen(text, std::min<size_t>(length - 1, slot.length));
    std::memcpy(buffer, text, count);
    buffer[count] = '\0';
    // Most texts have nothing to trim: only a blank at either end calls for it.
    if (trim && count > 0 && (ZdIsTrimmedByte(buffer[0]) || ZdIsTrimmedByte(buffer[count - 1])))
      ZdDeblank(buffer, true, true);
  });
}

// Reads straight from the given image without copying; count gets the text's length, which has no
// terminator within it. A null result means the text has a blank at an end, so the caller has to
// copy and trim it instead.
const char* PADRecord::PeekAlpha(const void* image, int16_t n, uint32_t length, size_t& count) const {
  const Slot& slot = SlotAt(n);
  const char* text = static_cast<const char*>(image) + slot.offset;
  count = strnlen(text, std::min<size_t>(length, slot.length));
  if (count > 0 && (ZdIsTrimmedByte(text[0]) || ZdIsTrimmedByte(text[count - 1]))) return nullptr;
  return text;
}

void PADRecord::PutAlpha(int16_t n, const char* text) {
  ZdTraced("PutAlpha()", kClass, [&] {
    const Slot& slot = SlotAt(n);
    unsigned char* field = image_.data() + slot.offset;
    // Text longer than the field is cut to its length; the rest of the field is zeroed so that no
    // old bytes stay behind the new text.
    const size_t count = text ? strnlen(text, slot.length) : 0;
    std::memcpy(field, text, count);
    std::memset(field + count, 0, slot.length - count);
    Mark(n);
  });
}

void PADRecord::GetBinary(int16_t n, void* buffer) const {
  ZdTraced("GetBinary()", kClass, [&] { std::memcpy(buffer, At(n), SlotAt(n).length); });
}

void PADRecord::PutBinary(int16_t n, const void* bytes) {
  ZdTraced("PutBinary()", kClass, [&] {
    std::memcpy(At(n), bytes, SlotAt(n).length);
    Mark(n);
  });
}

void PADRecord::PutBlank(int16_t n) {
  ZdTraced("PutBlank()", kClass, [&] {
    DropWaiting(n);
    std::memset(At(n), 0, SlotAt(n).length);
    // Clears only this field's present bit, leaving the other fields in that byte as they are.
    image_[dataLength_ + static_cast<uint32_t>(n) / 8] &= static_cast<unsigned char>(~(0x80u >> (n % 8)));
  });
}

bool PADRecord::GetBoolean(int16_t n) const { return *At(n) != 0; }

void PADRecord::PutBoolean(int16_t n, bool value) {
  *At(n) = value ? 1 : 0;
  Mark(n);
}

int32_t PADRecord::GetLong(int16_t n) const { return static_cast<int32_t>(ZdLoadLE32(At(n))); }

void PADRecord::PutLong(int16_t n, int32_t value) {
  ZdStoreLE32(At(n), static_cast<uint32_t>(value));
  Mark(n);
}

uint32_t PADRecord::GetUnsignedLong(int16_t n) const { return ZdLoadLE32(At(n)); }

void PADRecord::PutUnsignedLong(int16_t n, uint32_t value) {
  ZdStoreLE32(At(n), value);
  Mark(n);
}

int16_t PADRecord::GetShort(int16_t n) const { return static_cast<int16_t>(ZdLoadLE16(At(n))); }

void PADRecord::PutShort(int16_t n, int16_t value) {
  ZdStoreLE16(At(n), static_cast<uint16_t>(value));
  Mark(n);
}

uint16_t PADRecord::GetUnsignedShort(int16_t n) const { return ZdLoadLE16(At(n)); }

void PADRecord::PutUnsignedShort(int16_t n, uint16_t value) {
  ZdStoreLE16(At(n), value);
  Mark(n);
}

double PADRecord::GetNumber(int16_t n) const {
  // The bits are loaded little-endian and then moved into the double with memcpy, so the stored
  // bytes read the same on any host.
  const uint64_t bits = ZdLoadLE64(At(n));
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void PADRecord::PutNumber(int16_t n, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  ZdStoreLE64(At(n), bits);
  Mark(n);
}

void PADRecord::Digits(int16_t n, char* text, uint32_t digits) const {
  const unsigned char* field = At(n);
  // A field that never held a value is all zero bytes: it reads as a zero date or time.
  const bool empty = std::all_of(field, field + digits, [](unsigned char c) { return c == 0; });
  if (empty)
    std::memset(text, '0', digits);
  else
    std::memcpy(text, field, digits);
  text[digits] = '\0';
}

void PADRecord::GetDate(int16_t n, ZdDate& out) const {
  char text[9];
  Digits(n, text, 8);
  out.SetDigits(std::string_view(text, 8));
}

void PADRecord::PutDate(int16_t n, const char* yyyymmdd) {
  ZdDate date;
  // A null argument becomes an empty string; at most 9 bytes of the argument are looked at.
  date.SetDigits(std::string_view(yyyymmdd ? yyyymmdd : "", yyyymmdd ? strnlen(yyyymmdd, 9) : 0));
  std::memcpy(At(n), date.GetString(), 8);
  Mark(n);
}

void PADRecord::GetTime(int16_t n, ZdTime& out) const {
  char text[10];
  Digits(n, text, 9);
  out.SetDigits(std::string_view(text, 9));
}

void PADRecord::PutTime(int16_t n, const ZdTime& value) {
  char text[10];
  value.CopyToString(text);
  std::memcpy(At(n), text, 9);
  Mark(n);
}

void PADRecord::GetTimestamp(int16_t n, ZdTimestamp& out) const {
  char text[18];
  Digits(n, text, 17);
  out.CopyFromString(text);
}

void PADRecord::PutTimestamp(int16_t n, const ZdTimestamp& value) {
  char text[18];
  value.CopyToString(text);
  std::memcpy(At(n), text, 17);
  Mark(n);
}

int32_t PADRecord::GetBLOBIndex(int16_t n) const {
  return ZdTraced("GetBLOB()", kClass, [&]() -> int32_t {
    const unsigned char* field = At(n);
    // An inline blob has no id, so it answers 0.
    if (field[0] != 0) return 0;
    // An id given in a change that was given up names no blob of the record's: its blob waits again.
    if (!waiting_.empty() && HoldsVoidId(n)) return 0;
    return static_cast<int32_t>(ZdLoadLE32(field + 1));
  });
}

void PADRecord::GetBLOB(int16_t n, ZdBlob& out) const {
  ZdTraced("GetBLOB()", kClass, [&] {
    const Slot& slot = SlotAt(n);
    // A blob still waiting is answered from memory, because its field holds no id yet.
    if (const ZdBlob* waiting = waiting_.empty() ? nullptr : WaitingBlob(n)) {
      out.SetBlob(waiting->GetBuffer(), static_cast<int32_t>(waiting->GetBufferSize()));
      return;
    }
    const unsigned char* field = image_.data() + slot.offset;
    if (field[0] != 0) {
      // A stored size past the field is a damaged record: it is refused, not read past.
      if (field[0] >= slot.length)
        ZdGenerateException("Field %d claims %u inline bytes, but holds at most %u", kClass, static_cast<int>(n),
                            static_cast<unsigned>(field[0]), static_cast<unsigned>(slot.length - 1));
      out.SetBlob(reinterpret_cast<const char*>(field + 1), field[0]);
      return;
    }
    const auto id = static_cast<int32_t>(ZdLoadLE32(field + 1));
    if (id == 0) {
      out.SetBlob(nullptr, 0);
      return;
    }
    ZdBlobFile* blobs = GetBlobFile();
    if (!blobs && GetBlobFileGone()) RefuseBlobOfGoneFile(n, kClass);
    if (!blobs) ZdGenerateException("Field %d holds a BLOB but the file has no BLOB file", kClass, static_cast<int>(n));
    // Read at the commit the record carries (commit_), so a reader beside a writer gets the blob
    // as that commit left it.
    blobs->GetBlob(id, out, commit_);
  });
}

void PADRecord::PutBLOB(int16_t n, std::unique_ptr<ZdBlob> blob) {
  ZdTraced("PutBLOB()", kClass, [&] {
    const Slot& slot = SlotAt(n);
    if (!blob || blob->GetBufferSize() == 0) {
      PutBlank(n);
      return;
    }
    const uint32_t size = blob->GetBufferSize();
    unsigned char* field = image_.data() + slot.offset;
    // Example: in a 20-byte field a 19-byte blob goes inline (size byte plus 19 bytes); a 20-byte
    // blob has to wait for an id.
    if (size < 256 && size < slot.length) {
      std::memset(field, 0, slot.length);
      field[0] = static_cast<unsigned char>(size);
      std::memcpy(field + 1, blob->GetBuffer(), size);
      Mark(n);
      return;
    }
    // A record whose file object closed its blob file keeps the blob all the same, for a store by another.
    if (!GetBlobFile() && !GetBlobFileGone()) ZdGenerateException("Storage of BLOB not supported", kClass);
    // The blob waits in the record, its field without an id, until the file stores the record: an id given
    // now would belong to no change, and a change given up before the store may give it to another blob.
    std::shared_ptr<const ZdBlob> held(std::move(blob));
    // Reserving first means that push_back cannot fail on allocation after the field has been
    // cleared and marked. Mark, which runs DropWaiting on the field, comes before the new entry is
    // added.
    waiting_.reserve(waiting_.size() + 1);
    std::memset(field, 0, slot.length);
    Mark(n);
    waiting_.push_back({n, std::move(held), nullptr, 0});
  });
}

void PADRecord::ReadFromBuffer(const void* raw) {
  std::memcpy(image_.data(), raw, image_.size());
  // The bytes come from the caller, so no commit is known for them, and blobs that waited belong
  // to the contents just replaced.
  commit_.reset();
  if (!waiting_.empty()) waiting_.clear();
}

// Writes 0 where a waiting entry is void, so an id given in a change that was given up is never
// written out as this record's.
void PADRecord::BlankVoidIds(unsigned char* image) const {
  for (const Waiting& w : waiting_)
    if (w.Void()) StoreBlobId(image, w.field, 0);
}

void PADRecord::WriteToBuffer(void* raw) const {
  std::memcpy(raw, image_.data(), image_.size());
  // Only the copy is changed; image_ keeps its ids for TakeBlobsBack and later GiveBlobsTo.
  if (!waiting_.empty()) BlankVoidIds(static_cast<unsigned char*>(raw));
}

void PADRecord::ReadRecord(ZdInputStreamInterface& input) {
  ZdTraced("ReadRecord()", kClass, [&] {
    // The image is replaced whole, so the blobs that waited for the old contents are dropped.
    waiting_.clear();
    input.Read(image_.data(), static_cast<int32_t>(image_.size()), true);
  });
}

void PADRecord::WriteRecord(ZdOutputStreamInterface& output) const {
  ZdTraced("WriteRecord()", kClass, [&] {
    if (waiting_.empty()) {
      output.Write(image_.data(), static_cast<int32_t>(image_.size()));
      return;
    }
    // The void ids are blanked in a copy, so the record itself keeps them while the stream gets 0.
    std::vector<unsigned char> image(image_);
    BlankVoidIds(image.data());
    output.Write(image.data(), static_cast<int32_t>(image.size()));
  });
}
