// A small fixed-layout record type for the record-layer tests: each field's value sits at its byte
// offset in a buffer of CalculateRecordLength bytes (numbers little-endian, text padded with blanks,
// blob ids as 4-byte numbers), followed by one byte per field telling whether it holds a value.
#pragma once

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ZdArray.h"
#include "ZdBlob.h"
#include "ZdBlobFile.h"
#include "ZdDate.h"
#include "ZdField.h"
#include "ZdFileRecord.h"
#include "ZdStream.h"

// A name, a type letter, and a length in bytes that also moves the next field's offset.
struct ZdTestFieldSpec {
  const char* name;
  char type;
  int32_t length;
};

// An owning array of fields laid out one after another.
template <class Specs>
std::unique_ptr<ZdPointerArray> MakeTestFields(const Specs& specs) {
  // Offsets accumulate and numbers count from 0: lengths 4, 8 and 2 give offsets 0, 4 and 12 and
  // field numbers 0, 1 and 2. The running offset is held in 16 bits.
  auto fields = std::make_unique<ZdPointerArray>();
  uint16_t offset = 0;
  int16_t number = 0;
  for (const ZdTestFieldSpec& spec : specs) {
    ZdField* field = new ZdField(spec.name, number++, spec.type, spec.length, 0, -1);
    field->SetByteOffset(offset);
    offset = static_cast<uint16_t>(offset + spec.length);
    fields->AddElement(&field, -1);
  }
  return fields;
}

inline std::unique_ptr<ZdPointerArray> MakeTestFields(std::initializer_list<ZdTestFieldSpec> specs) {
  return MakeTestFields<std::initializer_list<ZdTestFieldSpec>>(specs);
}

// GetElement copies the stored field pointer out of slot n, and the reference points at the field
// the array owns.
inline ZdField& TestField(const ZdArray& fields, int16_t n) {
  ZdField* field = nullptr;
  fields.GetElement(&field, n);
  return *field;
}

class ZdFixedTestRecord : public ZdFileRecord {
public:
  // Both buffers start zeroed, so a new record has every field blank. present_ holds one flag byte
  // per field.
  ZdFixedTestRecord(const ZdArray& fields, ZdBlobFile* blobFile)
      : ZdFileRecord(fields, blobFile),
        bytes_(CalculateRecordLength(fields, 0), '\0'),
        present_(static_cast<size_t>(fields.GetNumElements()), '\0') {}

  // The copy constructor copies both vectors, so a clone shares no bytes with its source.
  ZdFileRecord* Clone() const override { return new ZdFixedTestRecord(*this); }
  void Clear() override {
    std::fill(bytes_.begin(), bytes_.end(), '\0');
    std::fill(present_.begin(), present_.end(), '\0');
  }
  // A field is blank while its flag is 0. at() throws std::out_of_range for a field number outside
  // the record.
  bool GetIsBlank(int16_t n) const override { return present_.at(static_cast<size_t>(n)) == 0; }
  // The length counts data bytes plus flag bytes: two fields of 4 and 8 bytes give 12 + 2 = 14.
  uint32_t GetRecordLength() const override { return static_cast<uint32_t>(bytes_.size() + present_.size()); }
  // The buffer holds the data bytes followed by the flags, in the same order WriteToBuffer uses,
  // and must be at least GetRecordLength bytes.
  void ReadFromBuffer(const void* raw) override {
    const char* in = static_cast<const char*>(raw);
    std::memcpy(bytes_.data(), in, bytes_.size());
    std::memcpy(present_.data(), in + bytes_.size(), present_.size());
  }
  void WriteToBuffer(void* raw) const override {
    char* out = static_cast<char*>(raw);
    std::memcpy(out, bytes_.data(), bytes_.size());
    std::memcpy(out + bytes_.size(), present_.data(), present_.size());
  }

  // The data is zeroed as well as the flag, so later reads see zeros rather than the old value.
  void PutBlank(int16_t n) override {
    std::memset(At(n), 0, Field(n).GetLength());
    present_.at(static_cast<size_t>(n)) = 0;
  }

  // At most length - 1 bytes are copied so the terminating zero fits, which means length must be
  // at least 1. strlen then shortens the result at any zero byte inside the field, for example in
  // a field set blank. With trim, 'ab' in a 6-byte field comes back without its four trailing
  // blanks.
  void GetAlpha(int16_t n, char* buffer, uint32_t length, bool trim) const override {
    size_t size = std::min<size_t>(Field(n).GetLength(), length - 1);
    std::memcpy(buffer, At(n), size);
    buffer[size] = '\0';
    size = std::strlen(buffer);
    if (trim)
      while (size > 0 && buffer[size - 1] == ' ') buffer[--size] = '\0';
  }
  // Text is padded with blanks and cut to the field length: 'abcdefg' in a 4-byte field stores
  // 'abcd', with no terminating zero.
  void PutAlpha(int16_t n, const char* text) override {
    const size_t length = Field(n).GetLength();
    std::memset(At(n), ' ', length);
    std::memcpy(At(n), text, std::min(length, std::strlen(text)));
    Mark(n);
  }
  // The caller's buffer must hold the field's full length.
  void GetBinary(int16_t n, void* buffer) const override { std::memcpy(buffer, At(n), Field(n).GetLength()); }
  void PutBinary(int16_t n, const void* bytes) override {
    std::memcpy(At(n), bytes, Field(n).GetLength());
    Mark(n);
  }
  bool GetBoolean(int16_t n) const override { return *At(n) != 0; }
  void PutBoolean(int16_t n, bool value) override {
    *At(n) = value ? 1 : 0;
    Mark(n);
  }
  // Nine zeros are appended to the 8 date digits to form the 17-digit timestamp text the parser
  // takes: '20050105' becomes '20050105000000000'.
  void GetDate(int16_t n, ZdDate& out) const override {
    ZdTimestamp digits;
    digits.CopyFromString((std::string(At(n), 8) + "000000000").c_str());
    out = digits.GetDate();
  }
  // Exactly 8 bytes are copied, so the text must have at least 8 characters.
  void PutDate(int16_t n, const char* yyyymmdd) override {
    std::memcpy(At(n), yyyymmdd, 8);
    Mark(n);
  }
  int32_t GetLong(int16_t n) const override { return static_cast<int32_t>(ZdLoadLE32(UAt(n))); }
  void PutLong(int16_t n, int32_t value) override {
    ZdStoreLE32(UAt(n), static_cast<uint32_t>(value));
    Mark(n);
  }
  uint32_t GetUnsignedLong(int16_t n) const override { return ZdLoadLE32(UAt(n)); }
  void PutUnsignedLong(int16_t n, uint32_t value) override {
    ZdStoreLE32(UAt(n), value);
    Mark(n);
  }
  int16_t GetShort(int16_t n) const override { return static_cast<int16_t>(ZdLoadLE16(UAt(n))); }
  void PutShort(int16_t n, int16_t value) override {
    ZdStoreLE16(UAt(n), static_cast<uint16_t>(value));
    Mark(n);
  }
  uint16_t GetUnsignedShort(int16_t n) const override { return ZdLoadLE16(UAt(n)); }
  void PutUnsignedShort(int16_t n, uint16_t value) override {
    ZdStoreLE16(UAt(n), value);
    Mark(n);
  }
  // The bits are moved with memcpy, so the 8 bytes are reinterpreted as a double without an
  // unaligned or type-punned read.
  double GetNumber(int16_t n) const override {
    const uint64_t bits = ZdLoadLE64(UAt(n));
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  void PutNumber(int16_t n, double value) override {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    ZdStoreLE64(UAt(n), bits);
    Mark(n);
  }
  // Eight zero date digits go in front of the 9 time digits, again making 17 digits.
  void GetTime(int16_t n, ZdTime& out) const override {
    ZdTimestamp digits;
    digits.CopyFromString((std::string("00000000") + std::string(At(n), 9)).c_str());
    out = digits.GetTime();
  }
  void PutTime(int16_t n, const ZdTime& value) override {
    std::memcpy(At(n), value.GetString(), 9);
    Mark(n);
  }
  void GetTimestamp(int16_t n, ZdTimestamp& out) const override {
    out.CopyFromString(std::string(At(n), 17).c_str());
  }
  // 18 bytes hold the 17 digits and their terminating zero; only the digits are stored.
  void PutTimestamp(int16_t n, const ZdTimestamp& value) override {
    char digits[18];
    value.CopyToString(digits);
    std::memcpy(At(n), digits, 17);
    Mark(n);
  }
  // A blank field reports index 0 instead of whatever bytes it holds.
  int32_t GetBLOBIndex(int16_t n) const override { return GetIsBlank(n) ? 0 : GetLong(n); }
  void GetBLOB(int16_t n, ZdBlob& out) const override { GetBlobFile()->GetBlob(GetLong(n), out); }
  // Without a blob file this raises. An empty blob makes the field blank and is never added to the
  // file. Otherwise the id returned by AddBlob is stored through PutLong, which also marks the
  // field present.
  void PutBLOB(int16_t n, std::unique_ptr<ZdBlob> blob) override {
    if (!GetBlobFile()) ZdGenerateException("Storage of BLOB not supported", "ZdFileRecord");
    if (blob->GetBufferSize() == 0) {
      PutBlank(n);
      return;
    }
    PutLong(n, GetBlobFile()->AddBlob(std::move(blob)));
  }

private:
  // At finds the field's start in bytes_ from its byte offset, and UAt gives the same address as
  // unsigned bytes for the little-endian helpers.
  const ZdField& Field(int16_t n) const { return GetFieldInfo(n); }
  char* At(int16_t n) { return bytes_.data() + Field(n).GetByteOffset(); }
  const char* At(int16_t n) const { return bytes_.data() + Field(n).GetByteOffset(); }
  unsigned char* UAt(int16_t n) { return reinterpret_cast<unsigned char*>(At(n)); }
  const unsigned char* UAt(int16_t n) const { return reinterpret_cast<const unsigned char*>(At(n)); }
  void Mark(int16_t n) { present_.at(static_cast<size_t>(n)) = 1; }

  // bytes_ holds CalculateRecordLength bytes of field data, and present_ holds one flag per field,
  // in field order.
  std::vector<char> bytes_;
  std::vector<char> present_;
};
