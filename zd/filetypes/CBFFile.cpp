// Compressed binary files.
#include "CBFFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "ZdException.h"
#include "ZdFileType.h"
#include "ZdFileTypeSupport.h"
#include "ZdIniFile.h"
#include "ZdLock.h"
#include "ZdStream.h"
#include "ZdString.h"

namespace {

constexpr const char* kFileClass = "CBFFile";
constexpr const char* kRecordClass = "CBFRec";
constexpr const char* kFieldClass = "CBFField";
constexpr const char* kFileInfo = "[FileInfo]";
constexpr uint32_t kWordBits = CBFBits::kWordBits;

// The kinds of field a record holds: a 32-bit number, a bit field in a 16-bit word, or bytes of the field's
// length (texts, and the letters the type stores nothing of).
bool IsNumber(char type) { return type == 'N' || type == '$' || type == 'I' || type == 'W'; }
bool IsBitField(char type) { return type == 'S' || type == 'U'; }

// The bytes a field occupies from its byte offset.
uint32_t FieldBytes(char type, uint32_t length) {
  if (IsNumber(type)) return 4;
  if (IsBitField(type)) return 2;
  return length;
}

// Refuses a field that would reach outside a record of recordLength bytes or outside its word. With a file
// name the failure is a file exception naming it.
void CheckFieldFits(const ZdField& field, int32_t recordLength, const char* className, const char* fileName) {
  const auto* cbf = dynamic_cast<const CBFField*>(&field);
  const char type = field.GetType();
  const uint32_t bytes = FieldBytes(type, field.GetLength());
  const uint32_t offset = field.GetByteOffset();
  if (static_cast<int64_t>(offset) + bytes > recordLength) {
    const char* format = "Field \"%s\" (byte offset %u, %u bytes) does not fit a record of %d bytes";
    if (fileName)
      ZdGenerateFileException(format, className, fileName, field.GetName(), static_cast<unsigned>(offset),
                              static_cast<unsigned>(bytes), static_cast<int>(recordLength));
    ZdGenerateException(format, className, field.GetName(), static_cast<unsigned>(offset),
                        static_cast<unsigned>(bytes), static_cast<int>(recordLength));
  }
  if (!IsBitField(type)) return;
  const uint32_t first = cbf ? cbf->GetStartingBit() : 0;
  const uint32_t bits = cbf ? cbf->GetNumberOfBits() : 0;
  if (first < 1 || bits < 1 || bits > kWordBits || first + bits - 1 > kWordBits) {
    const char* format = "Bit field \"%s\" of %u bits from bit %u does not lie inside bits 1 to 16 of its word";
    if (fileName)
      ZdGenerateFileException(format, className, fileName, field.GetName(), static_cast<unsigned>(bits),
                              static_cast<unsigned>(first));
    ZdGenerateException(format, className, field.GetName(), static_cast<unsigned>(bits),
                        static_cast<unsigned>(first));
  }
}

// The bits of a record a field occupies: a bit field its bits of its word, other fields whole bytes.
ZdFieldBits BitsOf(const ZdField& field) {
  const uint64_t first = 8u * static_cast<uint64_t>(field.GetByteOffset());
  const char type = field.GetType();
  if (IsBitField(type)) {
    const auto* cbf = dynamic_cast<const CBFField*>(&field);
    const uint64_t startingBit = cbf ? cbf->GetStartingBit() : 0;
    return {first + (startingBit > 0 ? startingBit - 1 : 0), cbf ? cbf->GetNumberOfBits() : 0u};
  }
  return {first, 8u * static_cast<uint64_t>(FieldBytes(type, field.GetLength()))};
}

void CheckRecordLength(int64_t recordLength, const char* className, const char* fileName) {
  if (recordLength < 1 || recordLength > CBFFile::kMaxRecordLength) {
    const char* format = "Record length of %ld bytes is outside 1 to %d";
    if (fileName)
      ZdGenerateFileException(format, className, fileName, static_cast<long>(recordLength),
                              static_cast<int>(CBFFile::kMaxRecordLength));
    ZdGenerateException(format, className, static_cast<long>(recordLength),
                        static_cast<int>(CBFFile::kMaxRecordLength));
  }
}

// The end of the last field (largest byte offset + length); 0 for no field.
int32_t FieldEnd(const ZdArray& fields) {
  int32_t end = 0;
  for (int32_t i = 0; i < fields.GetNumElements(); ++i)
    if (const ZdField* field = ZdFieldAt(fields, i))
      end = std::max<int32_t>(end, static_cast<int32_t>(field->GetByteOffset()) + field->GetLength());
  return end;
}

// The divisor that keeps a number's decimals (its precision): 10 to their count. More decimals than a
// 32-bit divisor has digits are refused.
int32_t DecimalDivisor(const ZdField& field) {
  const int32_t decimals = std::max<int32_t>(field.GetPrecision(), 0);
  if (decimals > 9)
    ZdGenerateException("Field \"%s\" has %d decimals; a number of a CBF file holds at most 9", kFileClass,
                        field.GetName(), static_cast<int>(decimals));
  int32_t divisor = 1;
  for (int32_t k = 0; k < decimals; ++k) divisor *= 10;
  return divisor;
}

// The order of the field packing: the 4-byte fields (numbers and whole numbers of 32 bits) in field order,
// then bit fields (widest first), then the other fields, texts last (longest first); fields alike keep
// their order.
int PackRank(char type) {
  if (IsNumber(type)) return 0;
  if (IsBitField(type)) return 1;
  if (type == 'A') return 3;
  return 2;
}

bool PackBefore(const CBFField* a, const CBFField* b) {
  const int rankA = PackRank(a->GetType());
  const int rankB = PackRank(b->GetType());
  if (rankA != rankB) return rankA < rankB;
  if (rankA == 0) return false;
  if (a->GetType() != b->GetType()) return a->GetType() < b->GetType();
  return a->GetNumberOfBits() > b->GetNumberOfBits();
}

}  // namespace

// ===========================================================================================================
// CBFField

void CBFField::Read(int16_t number, const ZdIniSection& section, const ZdFileFlagTypes* fileFlagTypes) {
  ZdTraced("Read()", kFieldClass, [&] {
    ZdField::Read(number, section, fileFlagTypes);
    const char kind = section.GetString("Type", "")[0];
    if (kind == '0' || kind == '1')
      SetType('S');
    else if (kind == '3')
      SetType('N');
    auto ranged = [&](const char* key, int32_t high) {
      const int32_t value = section.GetInt(key, 0);
      if (value < 0 || value > high)
        ZdGenerateException("Invalid value %ld for \"%s\" of field %d; it must lie between 0 and %ld.", kFieldClass,
                            static_cast<long>(value), key, static_cast<int>(number), static_cast<long>(high));
      return value;
    };
    startingBit_ = static_cast<uint16_t>(ranged("StartingBit", UINT16_MAX));
    numberOfBits_ = static_cast<uint16_t>(ranged("NumberOfBits", UINT16_MAX));
    divisor_ = section.GetInt("Divisor", 0);
  });
}

void CBFField::Write(ZdIniSection& section, const ZdFileFlagTypes* fileFlagTypes) const {
  ZdTraced("Write()", kFieldClass, [&] {
    ZdField::Write(section, fileFlagTypes);
    if (GetIsMapped()) return;
    section.SetInt("StartingBit", startingBit_);
    section.SetInt("NumberOfBits", numberOfBits_);
    section.SetInt("Divisor", divisor_);
    if (GetType() == 'N')
      section.SetString("Type", "3");
    else if (GetType() == 'S')
      section.SetString("Type", "0");
  });
}

void CBFField::DescribeCopy(ZdField& copy) const {
  ZdTraced("DescribeCopy()", kFieldClass, [&] {
    ZdField::DescribeCopy(copy);
    const char type = GetType();
    const auto digits = [](uint64_t value) {
      int32_t count = 1;
      for (; value >= 10; value /= 10) ++count;
      return count;
    };
    int32_t decimals = std::max<int32_t>(GetPrecision(), 0);
    int32_t width = 0;
    if (type == 'I') {
      width = 11;  // "-2147483648"
    } else if (type == 'W') {
      width = 10;  // "4294967295"
    } else if (IsNumber(type)) {
      // The values are a 32-bit integer over the divisor: as many decimals as tell every one apart (all
      // of them for a power of ten), a sign and the digits of the largest.
      const uint64_t divisor = divisor_ < 0 ? 0u - static_cast<uint64_t>(static_cast<int64_t>(divisor_))
                                            : static_cast<uint64_t>(divisor_);
      int32_t needed = 0;
      for (uint64_t power = 1; power < divisor; power *= 10) ++needed;
      decimals = std::max(decimals, needed);
      width = 1 + digits(uint64_t{INT32_MAX} / std::max<uint64_t>(divisor, 1)) + (decimals > 0 ? 1 + decimals : 0);
    } else if (IsBitField(type)) {
      const uint32_t bits = std::min<uint32_t>(std::max<uint32_t>(numberOfBits_, 1), kWordBits);
      // All 16 bits of a signed field read as a negative number from 32768 on.
      width = digits((uint64_t{1} << bits) - 1) + (type == 'S' && bits == kWordBits ? 1 : 0);
    } else {
      return;
    }
    copy.SetInfo(copy.GetNumber(), copy.GetType(), width, static_cast<int16_t>(std::min<int32_t>(decimals, INT16_MAX)),
                 copy.GetCategory());
  });
}

ZdField* CBFField::Clone() const {
  return ZdTraced("Clone()", kFieldClass, [&] { return static_cast<ZdField*>(new CBFField(*this)); });
}

// ===========================================================================================================
// CBFBits

void CBFBits::SetPosition(uint32_t length, uint32_t offset) {
  ZdTraced("SetPosition()", "CBFBits", [&] {
    const uint64_t last = static_cast<uint64_t>(offset) + length - 1;
    if (length == 0 || offset / kWordBits != last / kWordBits)
      ZdGenerateException("Bit string of length %u at offset %u would cross a %u-bit boundary", "CBFBits",
                          static_cast<unsigned>(length), static_cast<unsigned>(offset),
                          static_cast<unsigned>(kWordBits));
    length_ = length;
    offset_ = offset;
  });
}

// ===========================================================================================================
// CBFRec

CBFRec::CBFRec(const ZdArray& fields, int16_t recordLength, const ZdVector<CBFBits>* userBits)
    : ZdFileRecord(fields, nullptr), userBits_(userBits) {
  ZdTracedStd("CBFRec constructor", kRecordClass, [&] {
    CheckRecordLength(recordLength, kRecordClass, nullptr);
    const int32_t count = fields.GetNumElements();
    slots_.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      const ZdField* field = ZdFieldAt(fields, i);
      if (!field) ZdGenerateException("Field %d is not defined", kRecordClass, static_cast<int>(i));
      CheckFieldFits(*field, recordLength, kRecordClass, nullptr);
      const auto* cbf = dynamic_cast<const CBFField*>(field);
      slots_.push_back({field->GetByteOffset(), field->GetLength(), cbf ? cbf->GetStartingBit() : uint16_t{0},
                        cbf ? cbf->GetNumberOfBits() : uint16_t{0}, cbf ? cbf->GetDivisor() : 0, field->GetType()});
    }
    bytes_.assign(static_cast<size_t>(recordLength), 0);
  });
}

CBFRec::CBFRec(const CBFRec& other) = default;

ZdFileRecord* CBFRec::Clone() const {
  return ZdTracedStd("Clone()", kRecordClass, [&] { return static_cast<ZdFileRecord*>(new CBFRec(*this)); });
}

const CBFRec::Slot& CBFRec::SlotAt(int16_t n) const {
  if (n < 0 || static_cast<size_t>(n) >= slots_.size())
    ZdGenerateException("Field %d is not defined", kRecordClass, static_cast<int>(n));
  return slots_[static_cast<size_t>(n)];
}

const unsigned char* CBFRec::At(int16_t n, uint32_t size) const {
  const Slot& slot = SlotAt(n);
  if (static_cast<size_t>(slot.offset) + size > bytes_.size())
    ZdGenerateException("Field %d at byte offset %u has no %u bytes in a record of %u bytes", kRecordClass,
                        static_cast<int>(n), static_cast<unsigned>(slot.offset), static_cast<unsigned>(size),
                        static_cast<unsigned>(bytes_.size()));
  return bytes_.data() + slot.offset;
}

unsigned char* CBFRec::At(int16_t n, uint32_t size) {
  return const_cast<unsigned char*>(static_cast<const CBFRec&>(*this).At(n, size));
}

const CBFRec::Slot& CBFRec::BitField(int16_t n) const {
  const Slot& slot = SlotAt(n);
  // Fields of other letters were not checked as bit fields when the record was made.
  if (slot.startingBit < 1 || slot.numberOfBits < 1 || static_cast<uint32_t>(slot.startingBit) + slot.numberOfBits - 1 > kWordBits)
    ZdGenerateException("Field %d is not a bit field of its word", kRecordClass, static_cast<int>(n));
  return slot;
}

void CBFRec::Clear() { std::fill(bytes_.begin(), bytes_.end(), 0); }

void CBFRec::GetAlpha(int16_t n, char* buffer, uint32_t size, bool trim) const {
  ZdTraced("GetAlpha()", kRecordClass, [&] {
    if (!buffer) ZdGenerateException("Invalid (null) parameter", kRecordClass);
    const uint32_t length = SlotAt(n).length;
    // Room for a terminator after a text that fills the field.
    if (size < length + 1u) ZdGenerateException("Buffer too small", kRecordClass);
    std::memcpy(buffer, At(n, length), length);
    buffer[length] = '\0';
    if (trim) ZdDeblank(buffer, true, true);
  });
}

int32_t CBFRec::GetLong(int16_t n) const {
  return ZdTraced("GetLong()", kRecordClass, [&] { return static_cast<int32_t>(ZdLoadBE32(At(n, 4))); });
}

uint32_t CBFRec::GetUnsignedLong(int16_t n) const {
  return ZdTraced("GetUnsignedLong()", kRecordClass, [&] { return ZdLoadBE32(At(n, 4)); });
}

double CBFRec::GetNumber(int16_t n) const {
  return ZdTraced("GetNumber()", kRecordClass, [&]() -> double {
    // The whole numbers are the values of their own types.
    switch (SlotAt(n).type) {
      case 'I': return GetLong(n);
      case 'W': return GetUnsignedLong(n);
      case 'S': return GetShort(n);
      case 'U': return GetUnsignedShort(n);
      default: break;
    }
    const int32_t divisor = SlotAt(n).divisor;
    const uint32_t word = ZdLoadBE32(At(n, 4));
    if (divisor == 0) return static_cast<int32_t>(word);
    const int64_t magnitude = word & 0x7FFFFFFFu;
    const int64_t value = (word & 0x80000000u) ? -magnitude : magnitude;
    return static_cast<double>(value) / divisor;
  });
}

uint16_t CBFRec::GetUnsignedShort(int16_t n) const {
  return ZdTraced("GetUnsignedShort()", kRecordClass, [&] {
    const Slot& slot = BitField(n);
    const uint32_t word = ZdLoadBE16(At(n, 2));
    const uint32_t aligned = (word << (slot.startingBit - 1)) & 0xFFFFu;
    return static_cast<uint16_t>(aligned >> (kWordBits - slot.numberOfBits));
  });
}

int16_t CBFRec::GetShort(int16_t n) const {
  return ZdTraced("GetShort()", kRecordClass, [&] { return static_cast<int16_t>(GetUnsignedShort(n)); });
}

void CBFRec::PutAlpha(int16_t n, const char* text) {
  ZdTraced("PutAlpha()", kRecordClass, [&] {
    if (!text) ZdGenerateException("Invalid (null) parameter", kRecordClass);
    const uint32_t length = SlotAt(n).length;
    unsigned char* at = At(n, length);
    const size_t size = strnlen(text, length);
    std::memcpy(at, text, size);
    std::memset(at + size, 0, length - size);
  });
}

void CBFRec::PutBlank(int16_t n) {
  ZdTraced("PutBlank()", kRecordClass, [&] {
    switch (SlotAt(n).type) {
      case 'N':
      case '$':
        PutNumber(n, 0.0);
        break;
      case 'S':
        PutShort(n, 0);
        break;
      case 'U':
        PutUnsignedShort(n, 0);
        break;
      case 'W':
        PutUnsignedLong(n, 0);
        break;
      case 'I':
        PutLong(n, 0);
        break;
      case 'A':
        PutAlpha(n, "");
        break;
      default:
        ZdGenerateException("Invalid field type", kRecordClass);
    }
  });
}

void CBFRec::PutLong(int16_t n, int32_t value) {
  ZdTraced("PutLong()", kRecordClass, [&] { ZdStoreBE32(At(n, 4), static_cast<uint32_t>(value)); });
}

void CBFRec::PutUnsignedLong(int16_t n, uint32_t value) {
  ZdTraced("PutUnsignedLong()", kRecordClass, [&] { ZdStoreBE32(At(n, 4), value); });
}

void CBFRec::PutNumber(int16_t n, double value) {
  ZdTraced("PutNumber()", kRecordClass, [&] {
    // A whole number takes the nearest integer its type holds.
    const char type = SlotAt(n).type;
    if (type == 'I' || type == 'W' || type == 'S' || type == 'U') {
      const double whole = std::round(value);
      const bool isSigned = type == 'I' || type == 'S';
      const double low = type == 'I' ? -2147483648.0 : type == 'S' ? -32768.0 : 0.0;
      const double high = type == 'I' ? 2147483647.0 : type == 'W' ? 4294967295.0 : isSigned ? 32767.0 : 65535.0;
      // The comparisons are false for a value that is not a number.
      if (!(whole >= low && whole <= high)) ZdGenerateException("Number out of range", kRecordClass);
      const auto integer = static_cast<int64_t>(whole);
      if (type == 'I') PutLong(n, static_cast<int32_t>(integer));
      else if (type == 'W') PutUnsignedLong(n, static_cast<uint32_t>(integer));
      else if (type == 'S') PutShort(n, static_cast<int16_t>(integer));
      else PutUnsignedShort(n, static_cast<uint16_t>(integer));
      return;
    }
    const int32_t divisor = SlotAt(n).divisor;
    unsigned char* at = At(n, 4);
    // The nearest integer: a product such as 0.29 x 100 lies just below the integer meant, and truncating
    // it would store one step less than the value written.
    const double scaled = std::round(divisor != 0 ? value * divisor : value);
    // The comparisons are false for a value that is not a number.
    if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0)) ZdGenerateException("Number out of range", kRecordClass);
    const auto integer = static_cast<int64_t>(scaled);
    uint32_t word = static_cast<uint32_t>(static_cast<int32_t>(integer));
    if (divisor != 0 && integer < 0) {
      // Sign and magnitude: -2^31 has no magnitude of 31 bits.
      if (integer == INT32_MIN) ZdGenerateException("Number out of range", kRecordClass);
      word = 0x80000000u | static_cast<uint32_t>(-integer);
    }
    ZdStoreBE32(at, word);
  });
}

void CBFRec::LoadFromFields(const ZdFileRecord& other) {
  ZdTraced("LoadFromFields()", kRecordClass, [&] {
    const auto packed = [](char letter, char from) {
      return (letter == 'N' && (from == 'I' || from == 'W')) || (letter == 'S' && from == 'U');
    };
    bool anyPacked = false;
    for (int16_t n = 0; n < GetNumFields() && !anyPacked; ++n)
      anyPacked = packed(GetFieldType(n), other.GetFieldType(n));
    if (!anyPacked) {
      ZdFileRecord::LoadFromFields(other);
      return;
    }
    std::vector<char> text;
    for (int16_t n = 0; n < GetNumFields(); ++n) {
      const char letter = GetFieldType(n);
      const char from = other.GetFieldType(n);
      if (letter != from && !packed(letter, from))
        ZdGenerateException("Field %hu has type '%c' locally, but passed in record has type '%c' for this field",
                            kRecordClass, static_cast<unsigned short>(n), letter, from);
      if (other.GetIsBlank(n)) {
        PutBlank(n);
        continue;
      }
      try {
        switch (from) {
          case 'A':
            text.assign(std::max<size_t>(256, other.GetFieldInfo(n).GetLength() + 1u), '\0');
            // Blanks after the text pad a fixed-width field; blanks in front of it are part of the value.
            other.GetAlpha(n, text.data(), static_cast<uint32_t>(text.size()), false);
            text.back() = '\0';
            ZdDeblank(text.data(), false, true);
            PutAlpha(n, text.data());
            break;
          case 'N':
          case '$':
            PutNumber(n, other.GetNumber(n));
            break;
          case 'I':
            if (letter == 'N') PutNumber(n, other.GetLong(n));
            else PutLong(n, other.GetLong(n));
            break;
          case 'W':
            if (letter == 'N') PutNumber(n, other.GetUnsignedLong(n));
            else PutUnsignedLong(n, other.GetUnsignedLong(n));
            break;
          case 'S':
            PutShort(n, other.GetShort(n));
            break;
          case 'U':
            PutUnsignedShort(n, other.GetUnsignedShort(n));
            break;
          default:
            ZdGenerateException("Invalid field type", kRecordClass);
        }
      } catch (ZdException& e) {
        // A value this record cannot hold: the message names the field.
        e.AddToErrorMessage((std::string("Field \"") + GetFieldInfo(n).GetName() + "\": ").c_str(), true);
        throw;
      }
    }
  });
}

void CBFRec::StoreBits(int16_t n, uint32_t value, uint32_t maximum) {
  const Slot& slot = BitField(n);
  unsigned char* at = At(n, 2);
  const uint32_t shift = kWordBits + 1 - slot.startingBit - slot.numberOfBits;
  const uint32_t word = ZdLoadBE16(at);
  const uint32_t updated = ((word & ~(maximum << shift)) | (value << shift)) & 0xFFFFu;
  ZdStoreBE16(at, static_cast<uint16_t>(updated));
}

void CBFRec::PutShort(int16_t n, int16_t value) {
  ZdTraced("PutShort()", kRecordClass, [&] {
    const uint32_t bits = BitField(n).numberOfBits;
    const uint32_t maximum = (1u << bits) - 1;
    // A field of all 16 bits holds the word GetShort reads as a signed value, a negative one in two's
    // complement; a narrower field holds 0 .. 2^bits - 1 only.
    if (bits == kWordBits) {
      StoreBits(n, static_cast<uint16_t>(value), maximum);
      return;
    }
    if (value < 0 || static_cast<uint32_t>(value) > maximum) ZdGenerateException("Number out of range", kRecordClass);
    StoreBits(n, static_cast<uint32_t>(value), maximum);
  });
}

void CBFRec::PutUnsignedShort(int16_t n, uint16_t value) {
  ZdTraced("PutUnsignedShort()", kRecordClass, [&] {
    const uint32_t maximum = (1u << BitField(n).numberOfBits) - 1;
    if (value > maximum) ZdGenerateException("Number out of range", kRecordClass);
    StoreBits(n, value, maximum);
  });
}

void CBFRec::ReadFromBuffer(const void* raw) {
  ZdTraced("ReadFromBuffer()", kRecordClass, [&] {
    if (!raw) ZdGenerateException("Invalid (null) parameter", kRecordClass);
    std::memcpy(bytes_.data(), raw, bytes_.size());
  });
}

void CBFRec::WriteToBuffer(void* raw) const {
  ZdTraced("WriteToBuffer()", kRecordClass, [&] {
    if (!raw) ZdGenerateException("Invalid (null) parameter", kRecordClass);
    std::memcpy(raw, bytes_.data(), bytes_.size());
  });
}

void CBFRec::ReadRecord(ZdInputStreamInterface& input) {
  ZdTraced("ReadRecord()", kRecordClass,
           [&] { input.Read(bytes_.data(), static_cast<int32_t>(bytes_.size()), true); });
}

void CBFRec::WriteRecord(ZdOutputStreamInterface& output) const {
  ZdTraced("WriteRecord()", kRecordClass,
           [&] { output.Write(bytes_.data(), static_cast<int32_t>(bytes_.size())); });
}

// ===========================================================================================================
// CBFFile

CBFFile::CBFFile(const char* fileName, int32_t openFlags, const char* password, const char* alternateStructure,
                 uint32_t headerOffset)
    : headerOffset_(headerOffset) {
  if (fileName)
    ZdOpenOrClose(*this, [&] {
      ZdTraced("Constructor", kFileClass, [&] { Open(fileName, openFlags, password, alternateStructure, nullptr); });
    });
}

CBFFile::~CBFFile() { CloseForDestruction(); }

ZdFileType* CBFFile::GetFileType() const { return &CBFFileType::Instance(); }

ZdField* CBFFile::GetNewField() {
  return ZdTracedStd("GetNewField()", kFileClass, [&]() -> ZdField* { return new CBFField(); });
}

ZdField* CBFFile::GetNewField(const ZdField& field) {
  return ZdTracedStd("GetNewField()", kFileClass, [&]() -> ZdField* {
    if (const auto* cbf = dynamic_cast<const CBFField*>(&field)) return new CBFField(*cbf);
    return new CBFField(field);
  });
}

ZdFileRecord* CBFFile::GetNewRecord() {
  return ZdTracedStd("GetNewRecord()", kFileClass,
                     [&]() -> ZdFileRecord* { return new CBFRec(GetFieldArray(), recordLength_, &userBits_); });
}

void CBFFile::Read(ZdInputStreamInterface&) { ZdGenerateNotImplementedError("CBFFile is not streamable", "Read()"); }

void CBFFile::Write(ZdOutputStreamInterface&) { ZdGenerateNotImplementedError("CBFFile is not streamable", "Write()"); }

void CBFFile::Flush() {
  ZdTraced("Flush()", kFileClass, [&] {
    if (data_) data_->Flush();
  });
}

// ------------------------------------------------------------------------------------------- structure

void CBFFile::ReadUserBitFields(ZdIniFile& structure) {
  ZdTraced("ReadUserBitFields()", kFileClass, [&] {
    userBits_.clear();
    const int32_t count = structure.GetSection(kFileInfo)->GetInt("NumberOfUserBitFields", 0);
    if (count < 0 || count > structure.GetNumSections())
      ZdRaiseInvalidStructureValue("NumberOfUserBitFields", count, kFileClass, GetFileName());
    userBits_.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      char name[40];
      std::snprintf(name, sizeof name, "UserBitField%d", static_cast<int>(i));
      const ZdIniSection& section = *structure.GetSection(name);
      const int32_t first = section.GetInt("StartingBit", 0);
      const int32_t bits = section.GetInt("NumberOfBits", 0);
      if (first < 1 || bits < 1)
        ZdGenerateFileException("[%s] must name a starting bit and a number of bits of 1 or more", kFileClass,
                                GetFileName(), name);
      userBits_.emplace_back(static_cast<uint32_t>(bits), static_cast<uint32_t>(first - 1));
    }
  });
}

void CBFFile::WriteUserBitFields(ZdIniFile& structure) const {
  ZdTraced("WriteUserBitFields()", kFileClass, [&] {
    if (userBits_.empty()) return;
    structure.GetSection(kFileInfo)->SetInt("NumberOfUserBitFields", static_cast<int32_t>(userBits_.size()));
    for (size_t i = 0; i < userBits_.size(); ++i) {
      char name[40];
      std::snprintf(name, sizeof name, "UserBitField%d", static_cast<int>(i));
      ZdIniSection& section = *structure.GetSection(name);
      section.SetInt("NumberOfBits", static_cast<int32_t>(userBits_[static_cast<int32_t>(i)].GetLength()));
      section.SetInt("StartingBit", static_cast<int32_t>(userBits_[static_cast<int32_t>(i)].GetOffset() + 1));
    }
  });
}

void CBFFile::ReadStructure(ZdIniFile* structure) {
  ZdTraced("ReadStructure()", kFileClass, [&] {
    ReadStructureWith(structure, [&](ZdIniFile& read, const ZdIniSection& info) {
      ReadUserBitFields(read);

      const char* fileName = GetFileName();
      const ZdArray& fields = GetFieldArray();
      ZdRequireFields(fields, kFileClass, fileName);
      // Without the keys, the fields tell the count and the record length.
      const int32_t numberOfFields = ZdReadNumberOfFields(info, GetNumFields(), kFileClass, fileName);
      if (!GetFieldOffsetsGiven())
        ZdLayOutFieldsInOrder(fields,
                              [](const ZdField& field) { return FieldBytes(field.GetType(), field.GetLength()); });
      const int32_t recordLength =
          info.FindKey("RecordLength") >= 0 ? info.GetInt("RecordLength", 0) : FieldEnd(fields);
      CheckRecordLength(recordLength, kFileClass, fileName);
      for (int32_t i = 0; i < fields.GetNumElements(); ++i)
        CheckFieldFits(*ZdFieldAt(fields, i), recordLength, kFileClass, fileName);
      ZdCheckFieldLayout(fields, recordLength, BitsOf, kFileClass, fileName);
      for (const CBFBits& bits : userBits_)
        if (static_cast<uint64_t>(bits.GetOffset()) + bits.GetLength() > 8u * static_cast<uint64_t>(recordLength))
          ZdGenerateFileException("Bit string of length %u at offset %u lies outside a record of %d bytes", kFileClass,
                                  fileName, static_cast<unsigned>(bits.GetLength()),
                                  static_cast<unsigned>(bits.GetOffset()), static_cast<int>(recordLength));

      const char* title = info.GetString("FileTitle", "");
      if (*title) SetTitle(title);
      numberOfFields_ = static_cast<uint16_t>(numberOfFields);
      recordLength_ = static_cast<int16_t>(recordLength);
    });
  });
}

void CBFFile::WriteStructure(ZdIniFile* structure) {
  ZdTraced("WriteStructure()", kFileClass, [&] {
    WriteStructureWith(structure, [&](ZdIniFile& target, ZdIniSection& info) {
      info.SetInt("NumberOfFields", numberOfFields_);
      info.SetInt("RecordLength", recordLength_);
      WriteUserBitFields(target);
    });
  });
}

// ----------------------------------------------------------------------------------------- open and close

void CBFFile::Open(const char* name, int32_t openFlags, const char* password, const char* alternateStructure,
                   ZdIniFile* structure) {
  ZdTraced("Open()", kFileClass, [&] {
    // A structure that keeps a password opens only with it; the records themselves are never scrambled.
    SetPasswordGiven(password);
    const int32_t flags = openFlags & ~ZDIO_OPEN_TEXT;
    OpenSetup(name, flags, alternateStructure, structure);

    data_.reset();
    auto stream = std::make_unique<ZdIO>();
    stream->SetBufferSize(kDataBufferSize);
    // Every change of a transaction reaches the data file through the undo journal.
    undo_.Guard(*stream, [this] { return GetWriteLockCount() > 0; });
    // An open that empties the table cuts its records under the writer's lock of them, after what a stopped
    // writer left is settled: a reader under its lock reads the old records or none.
    stream->Open(GetFileName(), flags & ~ZDIO_OPEN_TRUNCATE);
    repairReport_ = GetReplacementReport();
    // The records are counted, and the first of them read, under a shared lock of the records, as a writer
    // changes them only under its own: the count, the stamp and the bytes are of one commit, which no
    // transaction under way has touched. What a writer that stopped left (a change that moved the rest of the
    // file, a transaction) is undone first (an open without write access refuses the table until then), also
    // when it stopped after that look.
    ZdFileStamp read;
    int64_t length = 0;
    for (int attempt = 1;; ++attempt) {
      ZdRestoreFromJournalAtOpen(*stream, kFileClass, &repairReport_);
      if (attempt == 1 && (flags & ZDIO_OPEN_WRITE) && (flags & ZDIO_OPEN_TRUNCATE))
        ZdUnderRecordsLock(*stream, ZdIOLock::WRITE, [&] { stream->Truncate(0); });
      bool settled = false;
      ZdUnderRecordsLock(*stream, ZdIOLock::READ, [&] {
        if (ZdStoppedWriterLeftChange(stream->GetFileName())) return;
        settled = true;
        // The commit mark, then the stamp, before the length that the records are counted from.
        const uint64_t mark = ZdCommitMarkOf(GetFileName());
        read = stream->GetStamp();
        read.mark = mark;
        length = stream->Seek(0, 2);
        ZdHoldBytesAt(*stream, headerOffset_, length > headerOffset_ ? recordLength_ : 0);
      });
      if (settled) break;
      if (attempt == kOpenAttempts)
        ZdGenerateFileException("\"%s\" is being changed by another process (writers stopped while it was being "
                                "opened)",
                                kFileClass, GetFileName(), GetFileName());
    }
    const int32_t count = CountRecords(length);
    data_ = std::move(stream);
    recordCount_ = count;
    wholeLength_ = length;
    OpenFinish(read);
  });
}

int32_t CBFFile::CountRecords(int64_t length) const {
  const int64_t count = length > headerOffset_ ? (length - headerOffset_) / recordLength_ : 0;
  // The file is its header and whole records: bytes short of a record are a record cut short (a torn
  // write, or a structure whose record length is not the data's), which would read short or shifted.
  if (length > 0 && length < headerOffset_)
    ZdGenerateFileException("The header of \"%s\" is cut short: %ld of its %lu bytes are there", kFileClass,
                            GetFileName(), GetFileName(), static_cast<long>(length),
                            static_cast<unsigned long>(headerOffset_));
  if (const int64_t rest = length > headerOffset_ ? (length - headerOffset_) % recordLength_ : 0; rest != 0)
    ZdGenerateFileException("Record %ld of \"%s\" is cut short: %ld of its %d bytes are there", kFileClass,
                            GetFileName(), static_cast<long>(count + 1), GetFileName(), static_cast<long>(rest),
                            static_cast<int>(recordLength_));
  if (count > INT32_MAX)
    ZdGenerateFileException("File \"%s\" has more than %ld records", kFileClass, GetFileName(), GetFileName(),
                            static_cast<long>(INT32_MAX));
  return static_cast<int32_t>(count);
}

void CBFFile::Close() {
  ZdTraced("Close()", kFileClass, [&] {
    const std::exception_ptr failure = ZdCloseFileAndData(*this, [&] {
      // The stream goes even when its close fails.
      if (const std::unique_ptr<ZdIO> data = std::move(data_)) {
        undo_.Close(*data);
        data->Close();
      }
    });
    numberOfFields_ = 0;
    recordLength_ = 0;
    recordCount_ = 0;
    userBits_.clear();
    if (failure) std::rethrow_exception(failure);
  });
}

// -------------------------------------------------------------------------------------------- records

CBFRec& CBFFile::RecordOf(ZdFileRecord* record) {
  if (!data_) ZdGenerateException("The CBF file is not open", kFileClass);
  ZdFileRecord* target = record ? record : GetCurrentRecord();
  auto* cbf = ZdRecordAs<CBFRec>(target);
  if (!cbf || cbf->GetRecordLength() != static_cast<uint32_t>(recordLength_))
    ZdGenerateException("The record is not a record of the CBF file \"%s\"", kFileClass, GetFileName());
  CheckRecordStructure(*cbf, kFileClass);
  return *cbf;
}

void CBFFile::CheckRecordNumber(int32_t n, int32_t last, const char* what) const {
  if (n < 1 || n > last)
    ZdGenerateException("Record %d cannot be %s in \"%s\", which has %d records", kFileClass, static_cast<int>(n),
                        what, GetFileName(), static_cast<int>(recordCount_));
}

void CBFFile::WriteAt(int32_t n, const CBFRec& source) {
  data_->Seek(RecordOffset(n), 0);
  source.WriteRecord(*data_);
}

void CBFFile::GotoRecord(int32_t n, ZdFileRecord* record) {
  ZdTraced("GotoRecord()", kFileClass, [&] {
    CBFRec& target = RecordOf(record);
    if (n < 1)
      ZdGenerateException("Record %d is outside 1 to %d of \"%s\"", kFileClass, static_cast<int>(n),
                          static_cast<int>(recordCount_), GetFileName());
    // Within the stream's buffer the seek only moves the position, so reading in order never seeks. Bytes the
    // buffer does not hold are read from the file as a commit left them.
    auto read = [&] {
      data_->Seek(RecordOffset(n), 0);
      target.ReadRecord(*data_);
    };
    if (data_->HoldsAt(RecordOffset(n), recordLength_))
      read();
    else
      ZdReadCommitted(*this, *data_, kFileClass, [&](const ZdFileStamp& seen) { ReadAfresh(seen); }, read);
    SetCurrentRecord(n);
  });
}

int32_t CBFFile::DataModify(int32_t n, ZdFileRecord* record) {
  return Changing("DataModify()", kFileClass, [&] {
    const CBFRec& source = RecordOf(record);
    CheckRecordNumber(n, recordCount_, "modified");
    CheckOwnRecordCurrent(n, record);
    if (GetWriteLockCount() > 0) undo_.Cover(*data_, RecordOffset(n), RecordOffset(n + 1));
    WriteAt(n, source);
    return n;
  });
}

int32_t CBFFile::DataAppend(ZdFileRecord* record) {
  return Changing("DataAppend()", kFileClass, [&] {
    const CBFRec& source = RecordOf(record);
    if (recordCount_ == INT32_MAX)
      ZdGenerateFileException("File \"%s\" has more than %ld records", kFileClass, GetFileName(), GetFileName(),
                              static_cast<long>(INT32_MAX));
    if (GetWriteLockCount() > 0) undo_.Cover(*data_, RecordOffset(recordCount_ + 1), -1);
    WriteAt(recordCount_ + 1, source);
    ++recordCount_;
    SetCurrentRecord(recordCount_);
    return recordCount_;
  });
}

int32_t CBFFile::DataInsert(int32_t n, ZdFileRecord* record) {
  return Changing("DataInsert()", kFileClass, [&] {
    const CBFRec& source = RecordOf(record);
    if (recordCount_ == INT32_MAX)
      ZdGenerateFileException("File \"%s\" has more than %ld records", kFileClass, GetFileName(), GetFileName(),
                              static_cast<long>(INT32_MAX));
    CheckRecordNumber(n, recordCount_ + 1, "inserted");
    // The records after n get other numbers: the loaded indexes follow (KeepIndexesForAdd), the index files
    // no longer describe the records.
    InvalidateIndexFiles();
    if (GetWriteLockCount() > 0) undo_.Cover(*data_, RecordOffset(n), -1);
    const int64_t moved = static_cast<int64_t>(recordCount_ - n + 1) * recordLength_;
    if (moved > 0) {
      // The records that move are kept in a journal until the insert is in the file, with the record written.
      ZdBytesWritten written;
      source.WriteRecord(written);
      ZdRunJournalled(*data_, RecordOffset(n), recordLength_, written.GetBytes());
      wholeLength_ = data_->GetLength();
    } else {
      WriteAt(n, source);
    }
    ++recordCount_;
    KeepIndexesForAdd(n, record);
    GotoRecord(n, nullptr);
    return n;
  });
}

void CBFFile::DataDelete(int32_t n, ZdFileRecord* record) {
  Changing("DataDelete()", kFileClass, [&] {
    if (record) RecordOf(record);
    if (!data_) ZdGenerateException("The CBF file is not open", kFileClass);
    CheckRecordNumber(n, recordCount_, "deleted");
    if (GetWriteLockCount() > 0) undo_.Cover(*data_, RecordOffset(n), -1);
    if (record) {
      data_->Seek(RecordOffset(n), 0);
      RecordOf(record).ReadRecord(*data_);
    }
    const int64_t moved = static_cast<int64_t>(recordCount_ - n) * recordLength_;
    if (moved > 0) {
      // The records that move are kept in a journal until the deletion is in the file.
      ZdRunJournalled(*data_, RecordOffset(n), -static_cast<int64_t>(recordLength_), {});
      wholeLength_ = data_->GetLength();
    } else {
      undo_.Cut(*data_, RecordOffset(n), GetWriteLockCount() > 0);
    }
    --recordCount_;
  });
}

void CBFFile::Empty() {
  Changing("Empty()", kFileClass, [&] {
    if (!data_) ZdGenerateException("The CBF file is not open", kFileClass);
    // Cut on the open stream, so that the locks it holds stay held; the header stays.
    // Inside a transaction emptying is a deletion of every record, undone with the transaction.
    undo_.Cut(*data_, headerOffset_, GetWriteLockCount() > 0);
    wholeLength_ = data_->GetLength();
    recordCount_ = 0;
    SetCurrentRecord(0);
    ClearIndexes(true);
    VerifyIndex(true, nullptr, kIndexVersion);
    // The selection and the system set follow the empty file.
    ZdFile::Refresh();
  });
}

// ---------------------------------------------------------------------------------------------- locks

void CBFFile::Lock(int32_t flags) {
  ZdTraced("Lock()", kFileClass, [&] {
    if (!data_) ZdGenerateException("The CBF file is not open", kFileClass);
    ZdLockAndReadAfresh(*this, *data_, flags, [&](const ZdFileStamp& seen) { ReadAfresh(seen); });
  });
}

bool CBFFile::TryLock(int32_t flags) {
  return ZdTraced("TryLock()", kFileClass, [&] {
    if (!data_) ZdGenerateException("The CBF file is not open", kFileClass);
    return ZdTryLockAndReadAfresh(*this, *data_, flags, [&](const ZdFileStamp& seen) { ReadAfresh(seen); });
  });
}

void CBFFile::ReadAfresh(const ZdFileStamp& seen) {
  // Another process may have written since this file last held a lock: the stream's bytes are read again
  // (its own unwritten ones written first), a change another writer left midway is undone and the records
  // counted again.
  const int64_t length = std::max<int64_t>(undo_.SettleAtLock(*data_, kFileClass, &repairReport_, seen).size, 0);
  const int32_t count = CountRecords(length);
  wholeLength_ = length;
  if (count != recordCount_) {
    recordCount_ = count;
    ZdFile::Refresh();
  }
}

bool CBFFile::Unlock(int32_t flags) {
  return ZdTraced("Unlock()", kFileClass, [&] {
    if (!data_) ZdGenerateException("The CBF file is not open", kFileClass);
    // What was written under the lock reaches the file before another holder can read it; a failed write
    // fails the commit.
    const bool last = (flags & ZdIOLock::WRITE) && GetWriteLockCount() == 1;
    return ZdCommitAndUnlock(
        *this, *data_, flags, wholeLength_, kFileClass,
        [&] {
          // The transaction is undone whole: the file is its last commit.
          if (last) undo_.Undo(*data_, kFileClass);
          recordCount_ = CountRecords(data_->GetLength());
        },
        [] {},
        [&](ZdFileStamp& left) {
          if (last) undo_.Commit(*data_, left);
        });
  });
}

// ------------------------------------------------------------------------------------------ file level

void CBFFile::Create(const char* name, ZdArray& fields, int16_t primaryKeyFields, bool buildIndexes) {
  ZdTraced("Create()", kFileClass, [&] {
    // Both names and the layout are checked before anything is written, so a refused Create leaves no file
    // behind, and a created table always opens.
    const ZdNewTableNames names = ZdCheckNewTableNames(name, GetDefaultExtension(), kFileClass);
    const int32_t recordLength = FieldEnd(fields);
    CheckRecordLength(recordLength, kFileClass, nullptr);
    for (int32_t i = 0; i < fields.GetNumElements(); ++i) {
      const ZdField* field = ZdFieldAt(fields, i);
      if (!field) ZdGenerateException("Field %d is not defined", kFileClass, static_cast<int>(i));
      CheckFieldFits(*field, recordLength, kFileClass, nullptr);
    }

    // The common structure only: the new table has no user bit fields.
    SaveNewStructure(names.data.c_str(), fields, primaryKeyFields, buildIndexes, recordLength, [](ZdIniSection&) {});
    ZdCreateEmptyDataFile(names);
  });
}

void CBFFile::PackFields(ZdArray& fields) {
  ZdTracedStd("PackFields()", kFileClass, [&] {
    const int32_t count = fields.GetNumElements();
    if (count == 0) ZdGenerateException("Files must have at least one field", kFileClass);

    // Set up each field.
    std::vector<CBFField*> order;
    order.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      auto* field = dynamic_cast<CBFField*>(ZdFieldAt(fields, i));
      if (!field) ZdGenerateException("Field %ld is not a CBFField.", kFileClass, static_cast<long>(i));
      const char type = field->GetType();
      if (type == '\0' || !std::strchr("NIW$SUA", type))
        ZdGenerateException("Field type '%c' of field \"%s\" is not supported by CBFFiles", kFileClass, type,
                            field->GetName());
      field->SetByteOffset(0);
      field->SetStartingBit(0);
      field->SetNumber(static_cast<int16_t>(i));
      if (field->GetNumberOfBits() == 0) {
        // A number keeps its decimals: the stored integer is the value times ten to their count.
        if (field->GetDivisor() == 0) field->SetDivisor(type == 'N' || type == '$' ? DecimalDivisor(*field) : 1);
        if (IsNumber(type)) {
          // A whole number of 32 bits keeps its type: a long is stored in two's complement and an unsigned
          // long unsigned, so that each holds its whole range (a number through its divisor holds
          // neither -2^31 nor anything from 2^31 on).
          field->SetNumberOfBits(32);
          field->SetLength(4);
          if (type == '$') field->SetType('N');
        } else if (IsBitField(type)) {
          // An unsigned field stays unsigned, so that its values from 32768 read back as written.
          field->SetNumberOfBits(16);
          field->SetLength(2);
        } else {
          field->SetNumberOfBits(static_cast<uint16_t>(std::min<uint32_t>(8u * field->GetLength(), UINT16_MAX)));
        }
      } else if (IsBitField(type) && field->GetNumberOfBits() > kWordBits) {
        ZdGenerateException("Bit field \"%s\" of %u bits does not fit a 16-bit word", kFileClass, field->GetName(),
                            static_cast<unsigned>(field->GetNumberOfBits()));
      }
      // A number takes 4 bytes whatever length it was given.
      if (IsNumber(field->GetType())) field->SetLength(4);
      order.push_back(field);
    }
    // The field array itself keeps its order (field-number order); only the layout follows the sort.
    std::stable_sort(order.begin(), order.end(), PackBefore);

    int64_t offset = 0;
    auto place = [&](CBFField& field, int64_t at, int64_t size) {
      if (at + size > kMaxRecordLength)
        ZdGenerateException("Record length of %ld bytes is outside 1 to %d", kFileClass, static_cast<long>(at + size),
                            static_cast<int>(kMaxRecordLength));
      field.SetByteOffset(static_cast<uint16_t>(at));
    };
    size_t next = 0;
    // The numbers.
    for (; next < order.size() && PackRank(order[next]->GetType()) == 0; ++next) {
      place(*order[next], offset, 4);
      offset += 4;
    }
    // The bit fields, first fit into words of 16 bits (PackShortFields).
    const size_t firstBitField = next;
    while (next < order.size() && PackRank(order[next]->GetType()) == 1) ++next;
    std::vector<uint32_t> freeBits(next - firstBitField, kWordBits);
    size_t wordsUsed = 0;
    for (size_t k = firstBitField; k < next; ++k) {
      CBFField& field = *order[k];
      size_t w = 0;
      while (freeBits[w] < field.GetNumberOfBits()) ++w;
      place(field, offset + 2 * static_cast<int64_t>(w), 2);
      field.SetStartingBit(static_cast<uint16_t>(kWordBits + 1 - freeBits[w]));
      field.SetLength(2);
      freeBits[w] -= field.GetNumberOfBits();
      wordsUsed = std::max(wordsUsed, w + 1);
    }
    offset += 2 * static_cast<int64_t>(wordsUsed);
    // The rest, texts last.
    for (; next < order.size(); ++next) {
      place(*order[next], offset, order[next]->GetLength());
      offset += order[next]->GetLength();
    }
  });
}

// ------------------------------------------------------------------------------------------- journals

void CBFFile::SettleJournals(const char* dataPath) {
  ZdTraced("SettleJournals()", kFileClass, [&] { ZdSettleShiftJournal(dataPath, kFileClass, &repairReport_); });
}

std::vector<std::string> CBFFile::GetJournalNames(const char* dataPath) const {
  return {ZdShiftJournalName(dataPath), ZdUndoJournalName(dataPath), ZdCommitMarkName(dataPath)};
}
