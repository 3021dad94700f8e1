/*
 * Base for the records of a file: it holds the file's field array and blob link, and converts
 * values between a field's typed form, a raw little-endian buffer and display text. Every typed
 * Get and Put here raises until a file type overrides it, so GetField, ZdFieldGet, FieldPut, the
 * GetFieldAs conversions and LoadFromFields all work through those overrides. Reading turns a
 * typed value into raw bytes in the caller's buffer, then into text through FieldToAlpha, a format
 * or a filter. Writing turns text into a raw value through AlphaToField, UnformatField or
 * UnfilterField, then into a typed Put. layout_ lets FieldAt tell a bad index from fields that
 * changed under the record.
 */
#include "ZdFileRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "ZdBlob.h"
#include "ZdBlobFile.h"
#include "ZdConvert.h"
#include "ZdDate.h"
#include "ZdDateFilter.h"
#include "ZdField.h"
#include "ZdFieldType.h"
#include "ZdFilter.h"
#include "ZdFormat.h"
#include "ZdNumberFilter.h"
#include "ZdStream.h"
#include "ZdString.h"
#include "ZdTimeFilter.h"

namespace {

constexpr const char* kClass = "ZdFileRecord";

// Letters whose raw value is a binary number rather than text.
bool IsNumericLetter(char letter) {
  // 'L' counts here because a boolean's raw form is a single byte, not text, so it must go through
  // FieldToAlpha or AlphaToField like the numbers.
  switch (letter) {
    case 'N': case '$': case 'I': case 'L': case 'S': case 'U': case 'W':
      return true;
    default:
      return false;
  }
}

// The bits are copied, not cast, and written little-endian, so the 8 raw bytes are the same on any
// host and need no alignment in out.
void StoreDouble(void* out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  ZdStoreLE64(static_cast<unsigned char*>(out), bits);
}

double LoadDouble(const void* in) {
  const uint64_t bits = ZdLoadLE64(static_cast<const unsigned char*>(in));
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// These read the little-endian raw forms that GetField and AlphaToField write, again without
// needing aligned input.
int32_t LoadLong(const void* in) { return static_cast<int32_t>(ZdLoadLE32(static_cast<const unsigned char*>(in))); }
uint32_t LoadUnsignedLong(const void* in) { return ZdLoadLE32(static_cast<const unsigned char*>(in)); }
int16_t LoadShort(const void* in) { return static_cast<int16_t>(ZdLoadLE16(static_cast<const unsigned char*>(in))); }
uint16_t LoadUnsignedShort(const void* in) { return ZdLoadLE16(static_cast<const unsigned char*>(in)); }

// Copies text without its blanks at both ends into buffer, which must hold it.
void CopyTrimmed(const char* text, char* buffer, uint32_t length, char letter) {
  // memmove is used because text and buffer may be the same memory, as when FieldToAlpha trims a
  // time in place.
  const std::string_view trimmed = ZdTrimmed(text);
  const size_t size = trimmed.size();
  // The NUL needs a byte too: a trimmed text "12345" needs 6 bytes, so a length of 5 is refused.
  if (size + 1 > length)
    ZdGenerateException("Buffer of %lu bytes is too small for the text of a '%c' value", kClass,
                        static_cast<unsigned long>(length), letter);
  std::memmove(buffer, trimmed.data(), size);
  buffer[size] = '\0';
}

// Where a number filter's result lands in an integer type: truncated toward zero, and refused (with the
// conversion's own wording) when it does not fit.
template <class T>
T TruncateInto(double value, const char* text, char letter, const char* typeName, const char* article) {
  // Truncation is toward zero, so -0.9 becomes -0 and fits even an unsigned type, while 70000.2
  // becomes 70000 and does not fit an unsigned short.
  const double truncated = std::trunc(value);
  // Written as a negated "in range" test, so a NaN, which fails every comparison, is refused as
  // well.
  if (!(truncated >= static_cast<double>(std::numeric_limits<T>::min()) &&
        truncated <= static_cast<double>(std::numeric_limits<T>::max())))
    ZdGenerateMalformedDataException("\"%s\" does not fit in %s%s", letter, text, kClass, text, article, typeName);
  return static_cast<T>(truncated);
}

// The smallest buffer GetField needs for a value of the letter.
uint32_t RawSize(char letter, const ZdField& field) {
  // Raw forms: 8 bytes for a double, 4 or 2 for the integers, and room for the text plus NUL for
  // the digit forms. 'Y' needs the field's full length, and every other letter at least one byte
  // for the empty text.
  switch (letter) {
    case 'N': case '$': return 8;
    case '@': return 18;
    case 'D': return 9;
    case 'I': case 'W': return 4;
    case 'S': case 'U': return 2;
    case 'T': return 10;
    case 'Y': return std::max<uint32_t>(field.GetLength(), 1);
    default: return 1;
  }
}

// True when the text begins with the 17 digits of a timestamp (callers check its length first).
bool IsTimestampText(const char* text) {
  // Only the first 17 characters are tested; anything after them is not looked at.
  for (int i = 0; i < 17; ++i)
    if (!ZdIsDigit(text[i])) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

ZdFieldNotFoundException::ZdFieldNotFoundException(const char* fieldName) {
  // A null name becomes an empty message, not a null one.
  SetMessageVerbatim(fieldName ? fieldName : "");
  SetClassName("ZdFileRecord");
}

ZdFileRecord::ZdFileRecord(const ZdArray& fields, ZdBlobFile* blobFile)
    : fields_(fields), blobLink_(blobFile ? blobFile->GetLink() : nullptr) {
  ZdTraced("Constructor", kClass, [&] {
    // The array must hold ZdField pointers; FieldAt and LayoutOf read its elements as ZdField*.
    if (fields.GetElementSize() != static_cast<int16_t>(sizeof(ZdField*)))
      ZdGenerateException("A record needs an array of field pointers", kClass);
    // The layout is taken once, here, as the reference that FieldAt later compares the live fields
    // against.
    layout_ = LayoutOf(fields);
  });
}

uint64_t ZdFileRecord::LayoutOf(const ZdArray& fields) {
  // FNV-1a over the fields' count and each field's lower-case name, type, length and byte offset.
  uint64_t sum = 14695981039346656037ull;
  // Standard FNV-1a step: xor the byte in, then multiply by the 64-bit prime, so every byte
  // changes all later ones.
  auto add = [&](unsigned char byte) {
    sum ^= byte;
    sum *= 1099511628211ull;
  };
  // Low byte first, and only 16 bits: a count of 300 adds 0x2C then 0x01, and higher bits are
  // lost.
  auto add16 = [&](uint32_t value) {
    add(static_cast<unsigned char>(value & 0xFF));
    add(static_cast<unsigned char>((value >> 8) & 0xFF));
  };
  const int32_t count = fields.GetNumElements();
  add16(static_cast<uint32_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const ZdField* field = fields.GetValue<ZdField*>(i);
    if (!field) {
      // A missing field adds a marker byte, so a null slot changes the hash rather than being
      // skipped.
      add(0xFF);
      continue;
    }
    // Names are hashed in lower case, so fields whose names differ only by case give the same
    // layout.
    for (const char* c = field->GetName(); *c; ++c) add(static_cast<unsigned char>(ZdAsciiLower(*c)));
    add(0);
    add(static_cast<unsigned char>(field->GetType()));
    add16(field->GetLength());
    add16(field->GetByteOffset());
  }
  return sum;
}

ZdField& ZdFileRecord::FieldAt(int16_t n) const {
  // The fields are the file object's: once it closed (or its structure changed) they are not the ones the record
  // was made with, and a field past their end is said to be gone, not an index out of bounds.
  if ((n < 0 || n >= fields_.GetNumElements()) && LayoutOf(fields_) != layout_)
    ZdGenerateException("Field %d of the record is no longer known: the file object that made the record was "
                        "closed or its structure changed; make the record again from the open table",
                        kClass, static_cast<int>(n));
  ZdField* const field = fields_.GetValue<ZdField*>(n);
  // A slot in range may still be null; asking for it raises instead of returning a null reference.
  if (!field) ZdGenerateException("Field %d is not defined", kClass, static_cast<int>(n));
  return *field;
}

const ZdField& ZdFileRecord::GetFieldInfo(int16_t n) const {
  // GetFieldInfo, GetField(n) and GetFieldType all resolve the field through FieldAt, so they
  // share its range and layout checks.
  return ZdTraced("GetFieldInfo()", kClass, [&]() -> const ZdField& { return FieldAt(n); });
}

const char* ZdFileRecord::GetField(int16_t n) const {
  return ZdTraced("GetField()", kClass, [&] { return FieldAt(n).GetName(); });
}

char ZdFileRecord::GetFieldType(int16_t n) const {
  return ZdTraced("GetFieldType()", kClass, [&] { return FieldAt(n).GetType(); });
}

// ---------------------------------------------------------------------------------------------------
// Slots a file type does not support

void ZdFileRecord::Clear() {
  // Each slot below raises until a file type overrides it; callers such as FieldPut and
  // LoadFromFields reach the file type's storage only through these.
  ZdTraced("Clear()", kClass, [] { ZdGenerateException("Clear function not supported", kClass); });
}
void ZdFileRecord::GetAlpha(int16_t, char*, uint32_t, bool) const {
  ZdTraced("GetAlpha()", kClass, [] { ZdGenerateException("Retrieval of ALPHA not supported", kClass); });
}
void ZdFileRecord::GetBinary(int16_t, void*) const {
  ZdTraced("GetBinary()", kClass, [] { ZdGenerateException("Retrieval of BINARY not supported", kClass); });
}
bool ZdFileRecord::GetBoolean(int16_t) const {
  ZdTraced("GetBoolean()", kClass, [] { ZdGenerateException("Retrieval of BOOL not supported", kClass); });
  // Needed for the return type only if ZdGenerateException returns; the value is not meant to be
  // used.
  return false;
}
void ZdFileRecord::GetDate(int16_t, ZdDate&) const {
  ZdTraced("GetDate()", kClass, [] { ZdGenerateException("Retrieval of DATE not supported", kClass); });
}
int32_t ZdFileRecord::GetLong(int16_t) const {
  ZdTraced("GetLong()", kClass, [] { ZdGenerateException("Retrieval of LONG not supported", kClass); });
  return 0;
}
void ZdFileRecord::GetBLOB(int16_t, ZdBlob&) const {
  ZdTraced("GetBLOB()", kClass, [] { ZdGenerateException("Retrieval of BLOB not supported", kClass); });
}
// Unlike the other slots this does not raise: a type without blobs reports id 0.
int32_t ZdFileRecord::GetBLOBIndex(int16_t) const { return 0; }
double ZdFileRecord::GetNumber(int16_t) const {
  ZdTraced("GetNumber()", kClass, [] { ZdGenerateException("Retrieval of NUMBER not supported", kClass); });
  return 0;
}
int16_t ZdFileRecord::GetShort(int16_t) const {
  ZdTraced("GetShort()", kClass, [] { ZdGenerateException("Retrieval of SHORT not supported", kClass); });
  return 0;
}
void ZdFileRecord::GetTime(int16_t, ZdTime&) const {
  ZdTraced("GetTime()", kClass, [] { ZdGenerateException("Retrieval of TIME not supported", kClass); });
}
void ZdFileRecord::GetTimestamp(int16_t, ZdTimestamp&) const {
  ZdTraced("GetTimestamp()", kClass, [] { ZdGenerateException("Retrieval of TIMESTAMP not supported", kClass); });
}
uint32_t ZdFileRecord::GetUnsignedLong(int16_t) const {
  ZdTraced("GetUnsignedLong()", kClass, [] { ZdGenerateException("Retrieval of ULONG not supported", kClass); });
  return 0;
}
uint16_t ZdFileRecord::GetUnsignedShort(int16_t) const {
  ZdTraced("GetUnsignedShort()", kClass, [] { ZdGenerateException("Retrieval of USHORT not supported", kClass); });
  return 0;
}
void ZdFileRecord::PutAlpha(int16_t, const char*) {
  ZdTraced("PutAlpha()", kClass, [] { ZdGenerateException("Storage of ALPHA not supported", kClass); });
}
void ZdFileRecord::PutBinary(int16_t, const void*) {
  ZdTraced("PutBinary()", kClass, [] { ZdGenerateException("Storage of BINARY not supported", kClass); });
}
void ZdFileRecord::PutBlank(int16_t) {
  ZdTraced("PutBlank()", kClass, [] { ZdGenerateException("PutBlank not supported", kClass); });
}
void ZdFileRecord::PutBoolean(int16_t, bool) {
  ZdTraced("PutBoolean()", kClass, [] { ZdGenerateException("Storage of BOOL not supported", kClass); });
}
void ZdFileRecord::PutDate(int16_t, const char*) {
  ZdTraced("PutDate()", kClass, [] { ZdGenerateException("Storage of DATE not supported", kClass); });
}
void ZdFileRecord::PutLong(int16_t, int32_t) {
  ZdTraced("PutLong()", kClass, [] { ZdGenerateException("Storage of LONG not supported", kClass); });
}
void ZdFileRecord::PutBLOB(int16_t, std::unique_ptr<ZdBlob>) {
  ZdTraced("PutBLOB()", kClass, [] { ZdGenerateException("Storage of BLOB not supported", kClass); });
}
void ZdFileRecord::PutNumber(int16_t, double) {
  ZdTraced("PutNumber()", kClass, [] { ZdGenerateException("Storage of NUMBER not supported", kClass); });
}
void ZdFileRecord::PutShort(int16_t, int16_t) {
  ZdTraced("PutShort()", kClass, [] { ZdGenerateException("Storage of SHORT not supported", kClass); });
}
void ZdFileRecord::PutTime(int16_t, const ZdTime&) {
  ZdTraced("PutTime()", kClass, [] { ZdGenerateException("Storage of TIME not supported", kClass); });
}
void ZdFileRecord::PutTimestamp(int16_t, const ZdTimestamp&) {
  ZdTraced("PutTimestamp()", kClass, [] { ZdGenerateException("Storage of TIMESTAMP not supported", kClass); });
}
void ZdFileRecord::PutUnsignedLong(int16_t, uint32_t) {
  ZdTraced("PutUnsignedLong()", kClass, [] { ZdGenerateException("Storage of ULONG not supported", kClass); });
}
void ZdFileRecord::PutUnsignedShort(int16_t, uint16_t) {
  ZdTraced("PutUnsignedShort()", kClass, [] { ZdGenerateException("Storage of USHORT not supported", kClass); });
}

// ---------------------------------------------------------------------------------------------------
// Raw values and display text

void ZdFileRecord::GetField(int16_t n, void* buffer, uint32_t length) const {
  ZdTraced("GetField()", kClass, [&] {
    const ZdField& field = FieldAt(n);
    const char letter = field.GetType();
    // Checked up front so no case below can write past the caller's buffer; a 'D' field, for
    // instance, needs 9 bytes for 8 digits and a NUL.
    if (length < RawSize(letter, field))
      ZdGenerateException("Buffer of %lu bytes is too small for a value of field %d (type '%c')", kClass,
                          static_cast<unsigned long>(length), static_cast<int>(n), letter);
    unsigned char* out = static_cast<unsigned char*>(buffer);
    char* text = static_cast<char*>(buffer);
    switch (letter) {
      case 'N':
      case '$':
        // Blank numbers are written as the blank sentinel, so FieldToAlpha later turns them into
        // empty text.
        StoreDouble(out, GetIsBlank(n) ? ZdBlankNumber : GetNumber(n));
        break;
      case '@':
        if (GetIsBlank(n)) {
          // The blank form is copied with sizeof, so its NUL comes along too.
          std::memcpy(text, ZdBlankTimestamp, sizeof ZdBlankTimestamp);
        } else {
          ZdTimestamp timestamp;
          GetTimestamp(n, timestamp);
          timestamp.CopyToString(text);
        }
        break;
      case 'A':
        text[0] = '\0';
        // The true flag passed to GetAlpha is decided by the file type's override.
        if (!GetIsBlank(n)) GetAlpha(n, text, length, true);
        break;
      case 'B':
        text[0] = '\0';
        if (!GetIsBlank(n)) {
          ZdBlob blob;
          GetBLOB(n, blob);
          // A blob stored from text carries its own NUL; any other ends where the buffer or blob does.
          const size_t count = std::min<size_t>(length - 1, blob.GetBufferSize());
          std::memcpy(text, blob.GetBuffer(), count);
          text[count] = '\0';
          // This also ends the text when length is 1 and nothing was copied.
          text[length - 1] = '\0';
        }
        break;
      case 'D':
        text[0] = '\0';
        if (!GetIsBlank(n)) {
          ZdDate date;
          GetDate(n, date);
          date.CopyToString(text);
        }
        break;
      case 'I':
        ZdStoreLE32(out, static_cast<uint32_t>(GetIsBlank(n) ? ZdBlankLong : GetLong(n)));
        break;
      case 'L':
        // A blank boolean reads as 0, the same as false.
        out[0] = (!GetIsBlank(n) && GetBoolean(n)) ? 1 : 0;
        break;
      case 'S':
        ZdStoreLE16(out, static_cast<uint16_t>(GetIsBlank(n) ? ZdBlankShort : GetShort(n)));
        break;
      case 'T':
        if (GetIsBlank(n)) {
          std::memcpy(text, ZdBlankTime, sizeof ZdBlankTime);
        } else {
          ZdTime time;
          GetTime(n, time);
          time.CopyToString(text);
        }
        break;
      case 'U':
        ZdStoreLE16(out, GetIsBlank(n) ? ZdBlankUnsignedShort : GetUnsignedShort(n));
        break;
      case 'W':
        ZdStoreLE32(out, GetIsBlank(n) ? ZdBlankUnsignedLong : GetUnsignedLong(n));
        break;
      case 'Y':
        // When blank, the buffer is left as the caller passed it; ZdFieldGet later makes it empty
        // text.
        if (!GetIsBlank(n)) GetBinary(n, buffer);
        break;
      default:
        ZdGenerateException("Unknown field type", kClass);
    }
  });
}

void ZdFileRecord::FieldToAlpha(char* buffer, uint32_t length, char letter) {
  // The buffer holds a raw value from GetField on entry and text on exit; letters without a case,
  // such as 'A', 'D', 'B' and 'Y', are left as they are.
  ZdTraced("FieldToAlpha()", kClass, [&] {
    // Wide enough for any double printed with "%-10.2f".
    char work[400];
    work[0] = '\0';
    switch (letter) {
      case 'N':
      case '$': {
        const double value = LoadDouble(buffer);
        // The blank sentinel becomes empty text; any other value gets two decimals, so 3.14159
        // becomes "3.14" once the padding is trimmed.
        if (value != ZdBlankNumber) std::snprintf(work, sizeof work, "%-10.2f", value);
        break;
      }
      case 'I': {
        const int32_t value = LoadLong(buffer);
        if (value != ZdBlankLong) std::snprintf(work, sizeof work, "%-8ld", static_cast<long>(value));
        break;
      }
      case 'S': {
        const int16_t value = LoadShort(buffer);
        if (value != ZdBlankShort) std::snprintf(work, sizeof work, "%-6d", static_cast<int>(value));
        break;
      }
      case 'U': {
        const uint16_t value = LoadUnsignedShort(buffer);
        // Unsigned fields have no separate sentinel here: a stored 0 prints as empty text.
        if (value != 0) std::snprintf(work, sizeof work, "%-6d", static_cast<int>(value));
        break;
      }
      case 'W': {
        const uint32_t value = LoadUnsignedLong(buffer);
        if (value != 0) std::snprintf(work, sizeof work, "%-8lu", static_cast<unsigned long>(value));
        break;
      }
      case 'L':
        // A boolean always prints, so "False" cannot be told from blank by its text.
        std::snprintf(work, sizeof work, "%s", buffer[0] != 0 ? "True" : "False");
        break;
      case 'T':
      case '@':
        // The digits are already text; only the trimming applies.
        CopyTrimmed(buffer, buffer, length, letter);
        return;
      default:
        return;
    }
    // The padding added by the left-justified formats is trimmed off here; a result too long for
    // the caller's buffer raises.
    CopyTrimmed(work, buffer, length, letter);
  });
}

void ZdFileRecord::ZdFieldGet(int16_t n, char* text, uint32_t length, bool useFormat) const {
  ZdTraced("ZdFieldGet(char*)", kClass, [&] {
    // The raw value lands in the caller's buffer first, and each branch below turns it into text
    // in place.
    GetField(n, text, length);
    ZdField& field = FieldAt(n);
    const char letter = field.GetType();
    // Raw bytes carry no terminator of their own; as text they end with the field.
    if (letter == 'Y') text[std::min<uint32_t>(field.GetLength(), length - 1)] = '\0';
    // Without useFormat every field is shown plainly, whatever its own format option.
    switch (useFormat ? field.GetFormatOption() : static_cast<uint8_t>(ZdField::kNoFormat)) {
      case ZdField::kNoFormat:
        // Blank is tested separately because a blank boolean's raw 0 would print as "False" and a
        // blank time's digits would show.
        if (GetIsBlank(n))
          text[0] = '\0';
        else
          FieldToAlpha(text, length, letter);
        break;
      case ZdField::kValueFormat: {
        const ZdFormat* format = field.GetFormat();
        // Format works in place on the raw value; a missing format or a negative result falls back
        // to plain text.
        if (!format || format->Format(text, length, false, true) < 0) FieldToAlpha(text, length, letter);
        break;
      }
      case ZdField::kDisplayFilter:
        if (field.GetFilter())
          FilterField(field, text, length);
        else
          FieldToAlpha(text, length, letter);
        break;
      default:
        ZdGenerateException("Unknown format type", kClass);
    }
  });
}

void ZdFileRecord::FilterField(const ZdField& field, char* text, uint32_t length) const {
  ZdTraced("FilterField", kClass, [&] {
    const ZdFilter* filter = field.GetFilter();
    if (!filter) ZdGenerateException("No filter for FilterField request", kClass);
    const char letter = field.GetType();
    // The filters take an int size, so buffers larger than INT16_MAX bytes are offered as
    // INT16_MAX.
    const int size = static_cast<int>(std::min<uint32_t>(length, INT16_MAX));
    // The text filters read the value as text: numbers are put into words first, and raw bytes end at
    // the field's length.
    auto valueAsText = [&] {
      if (IsNumericLetter(letter))
        FieldToAlpha(text, length, letter);
      else if (letter == 'Y')
        text[std::min<uint32_t>(field.GetLength(), length - 1)] = '\0';
    };
    switch (filter->GetType()) {
      case ZdNoFilter:
        FieldToAlpha(text, length, letter);
        break;
      case ZdStringFilterType: {
        valueAsText();
        ZdString value(text);
        static_cast<const ZdStringFilter*>(filter)->FilterValue(value);
        // A filtered string longer than the buffer is cut to length - 1 bytes.
        const size_t count = std::min<size_t>(value.GetLength(), length - 1);
        std::memcpy(text, value.GetCString(), count);
        text[count] = '\0';
        break;
      }
      case ZdNumberFilterType: {
        const ZdNumberFilter& numbers = *static_cast<const ZdNumberFilter*>(filter);
        switch (letter) {
          // The number filter reads the raw binary value from the same buffer it then writes text
          // into, so valueAsText must not run first.
          case 'N': case '$': numbers.FilterValue(text, size, LoadDouble(text)); break;
          case 'I': numbers.FilterValue(text, size, LoadLong(text)); break;
          case 'W': numbers.FilterValue(text, size, LoadUnsignedLong(text)); break;
          case 'S': numbers.FilterValue(text, size, LoadShort(text)); break;
          case 'U': numbers.FilterValue(text, size, LoadUnsignedShort(text)); break;
          default: ZdGenerateException("Unknown field type for numeric filter", kClass);
        }
        break;
      }
      case ZdDateFilterType:
        valueAsText();
        static_cast<const ZdDateFilter*>(filter)->FilterValue(text, size, text);
        break;
      case ZdTimeFilterType: {
        valueAsText();
        // The time filter writes into text while reading its source, so the source is copied out
        // first.
        const std::string digits(text);
        static_cast<const ZdTimeFilter*>(filter)->FilterValue(text, size, digits.c_str());
        break;
      }
      default:
        ZdGenerateException("Unknown filter type", kClass);
    }
  });
}

// ---------------------------------------------------------------------------------------------------
// Storing from text

bool ZdFileRecord::AlphaToField(void* out, const char* text, char letter) {
  return ZdTraced("AlphaToField()", kClass, [&] {
    // Null text is read as empty text.
    if (!text) text = "";
    switch (letter) {
      case 'N':
      case '$': {
        double value = 0;
        // The true argument passed to ZdConvertValue is not explained by the code shown; its
        // effect is in ZdConvert.
        ZdConvertValue(value, text, true);
        StoreDouble(out, value);
        return true;
      }
      case 'I': {
        int32_t value = 0;
        ZdConvertValue(value, text, true);
        ZdStoreLE32(static_cast<unsigned char*>(out), static_cast<uint32_t>(value));
        return true;
      }
      case 'L': {
        bool value = false;
        ZdConvertValue(value, text, true);
        // Converted booleans use the same one-byte form that GetField writes.
        static_cast<unsigned char*>(out)[0] = value ? 1 : 0;
        return true;
      }
      case 'S': {
        int16_t value = 0;
        ZdConvertValue(value, text, true);
        ZdStoreLE16(static_cast<unsigned char*>(out), static_cast<uint16_t>(value));
        return true;
      }
      case 'U': {
        uint16_t value = 0;
        ZdConvertValue(value, text, true);
        ZdStoreLE16(static_cast<unsigned char*>(out), value);
        return true;
      }
      case 'W': {
        uint32_t value = 0;
        ZdConvertValue(value, text, true);
        ZdStoreLE32(static_cast<unsigned char*>(out), value);
        return true;
      }
      default:
        // False means the text was not converted and out is untouched; FieldPut then stores the
        // original text.
        return false;
    }
  });
}

bool ZdFileRecord::UnformatField(void* out, const char* text, ZdField& field) const {
  return ZdTraced("UnformatField()", kClass, [&] {
    const ZdFormat* format = field.GetFormat();
    // The format gets the first chance; if it declines, plain conversion is tried, which for text
    // letters returns false and leaves the text as given.
    if (format && format->UnFormat(text, out)) return true;
    return AlphaToField(out, text, field.GetType());
  });
}

bool ZdFileRecord::UnfilterField(void* out, const char* text, const ZdField& field) const {
  return ZdTraced("UnfilterField", kClass, [&] {
    const ZdFilter* filter = field.GetFilter();
    if (!filter) ZdGenerateException("No filter for UnfilterField request", kClass);
    const char letter = field.GetType();
    char* result = static_cast<char*>(out);
    // A text result for a numeric field is read as a number, so out always holds the field's raw form.
    auto finishText = [&](const char* converted, size_t size) {
      // out is a kConvertedValueSize buffer in FieldPut, so the text and its NUL must fit that
      // size.
      if (size + 1 > kConvertedValueSize)
        ZdGenerateException("Text of %lu bytes is too long for field %d", kClass, static_cast<unsigned long>(size),
                            static_cast<int>(field.GetNumber()));
      // Numeric letters are parsed again from the filtered text, so a caller always finds the raw
      // binary form in out.
      if (IsNumericLetter(letter)) return AlphaToField(out, converted, letter);
      std::memmove(result, converted, size);
      result[size] = '\0';
      return true;
    };
    switch (filter->GetType()) {
      case ZdNoFilter:
        return AlphaToField(out, text, letter);
      case ZdStringFilterType: {
        ZdString value(text);
        static_cast<const ZdStringFilter*>(filter)->UnfilterValue(value);
        return finishText(value.GetCString(), value.GetLength());
      }
      case ZdNumberFilterType: {
        const double value = static_cast<const ZdNumberFilter*>(filter)->UnfilterValue(text);
        switch (letter) {
          case 'N': case '$': StoreDouble(out, value); break;
          case 'I':
            ZdStoreLE32(static_cast<unsigned char*>(out),
                        static_cast<uint32_t>(TruncateInto<int32_t>(value, text, letter, "long", "a ")));
            break;
          case 'S':
            ZdStoreLE16(static_cast<unsigned char*>(out),
                        static_cast<uint16_t>(TruncateInto<int16_t>(value, text, letter, "short", "a ")));
            break;
          case 'U':
            ZdStoreLE16(static_cast<unsigned char*>(out),
                        TruncateInto<uint16_t>(value, text, letter, "unsigned short", "an "));
            break;
          case 'W':
            ZdStoreLE32(static_cast<unsigned char*>(out),
                        TruncateInto<uint32_t>(value, text, letter, "unsigned long", "an "));
            break;
          default:
            ZdGenerateException("Unknown field type for numeric filter", kClass);
        }
        return true;
      }
      case ZdDateFilterType: {
        // Text that is already a valid date needs no unfiltering: returning false makes FieldPut
        // store the text as given.
        if (ZdIsValidDate(text)) return false;
        // The 8 zero digits and NUL are the start value that UnfilterValue writes the date into.
        char date[9] = "00000000";
        static_cast<const ZdDateFilter*>(filter)->UnfilterValue(date, text);
        return finishText(date, 8);
      }
      case ZdTimeFilterType: {
        const size_t size = std::strlen(text);
        if (size + 1 > kConvertedValueSize)
          ZdGenerateException("Text of %lu bytes is too long for field %d", kClass, static_cast<unsigned long>(size),
                              static_cast<int>(field.GetNumber()));
        char digits[kConvertedValueSize];
        // The copy includes the NUL, so UnfilterText works on a full string in a buffer it may
        // fill up to kConvertedValueSize.
        std::memcpy(digits, text, size + 1);
        static_cast<const ZdTimeFilter*>(filter)->UnfilterText(digits, static_cast<int>(sizeof digits));
        return finishText(digits, std::strlen(digits));
      }
      default:
        ZdGenerateException("Unknown filter type", kClass);
    }
  });
}

void ZdFileRecord::FieldPut(int16_t n, const char* text, int mode) {
  ZdTraced("FieldPut()", kClass, [&] {
    // Null or empty text blanks the field before FieldAt runs, so n is checked only by PutBlank.
    if (!text || !*text) {
      PutBlank(n);
      return;
    }
    ZdField& field = FieldAt(n);
    const char letter = field.GetType();
    // kPutFieldOption lets the field's own format option choose among the plain, formatted and
    // filtered paths.
    if (mode == kPutFieldOption) mode = field.GetFormatOption();
    // Aligned for a double, and large enough for either a raw value or converted text.
    alignas(8) unsigned char value[kConvertedValueSize];
    bool converted = false;
    switch (mode) {
      case kPutPlain: converted = AlphaToField(value, text, letter); break;
      case kPutFormatted: converted = UnformatField(value, text, field); break;
      case kPutFiltered: converted = UnfilterField(value, text, field); break;
      default: ZdGenerateException("Unknown format type", kClass);
    }
    // Text left as it was still has to become a number for a numeric field.
    if (!converted && IsNumericLetter(letter)) converted = AlphaToField(value, text, letter);
    const char* asText = converted ? reinterpret_cast<const char*>(value) : text;

    switch (letter) {
      case 'N':
      case '$':
        PutNumber(n, LoadDouble(value));
        break;
      case '@': {
        // The length is checked first because IsTimestampText reads 17 characters without stopping
        // at a NUL.
        if (std::strlen(asText) < 17 || !IsTimestampText(asText))
          ZdGenerateException("\"%s\" is not a YYYYMMDDHHMMSSmmm timestamp", kClass, asText);
        ZdTimestamp timestamp;
        timestamp.CopyFromString(asText);
        PutTimestamp(n, timestamp);
        break;
      }
      case 'A':
        PutAlpha(n, asText);
        break;
      case 'B':
        // Should PutBLOB raise, the blob goes with its argument.
        PutBLOB(n, std::make_unique<ZdBlob>(asText, static_cast<int32_t>(std::strlen(asText) + 1)));
        break;
      case 'D':
        // Records take exactly 8 digits; anything else would be read past its end or stored as garbage.
        if (!ZdIsValidDate(asText)) ZdGenerateException("String \"%s\" is not a YYYYMMDD date", kClass, asText);
        PutDate(n, asText);
        break;
      case 'I':
        PutLong(n, LoadLong(value));
        break;
      case 'L':
        // Any nonzero byte from the conversion is stored as true.
        PutBoolean(n, value[0] != 0);
        break;
      case 'S':
        PutShort(n, LoadShort(value));
        break;
      case 'T': {
        ZdTime time;
        if (converted) {
          // Converted text is already the 9 digits.
          if (std::strlen(asText) != 9 || !std::all_of(asText, asText + 9, [](char c) { return ZdIsDigit(c); }))
            ZdGenerateException("String \"%s\" can not be a time", kClass, asText);
          ZdTimestamp digits;
          // Eight zero date digits and the nine time digits make the 17 digits a timestamp parses:
          // "123045500" becomes "00000000123045500".
          const std::string full = std::string("00000000") + asText;
          digits.CopyFromString(full.c_str());
          time = digits.GetTime();
        } else {
          // Unconverted text goes to ZdTime's own parser, not the digit path.
          time.SetTime(text, nullptr);
        }
        PutTime(n, time);
        break;
      }
      case 'U':
        PutUnsignedShort(n, LoadUnsignedShort(value));
        break;
      case 'W':
        PutUnsignedLong(n, LoadUnsignedLong(value));
        break;
      case 'Y': {
        // The field's length of bytes: the text, then zeros.
        std::vector<char> bytes(field.GetLength(), '\0');
        std::memcpy(bytes.data(), asText, std::min<size_t>(std::strlen(asText), bytes.size()));
        PutBinary(n, bytes.data());
        break;
      }
      default:
        ZdGenerateException("Invalid field type", kClass);
    }
  });
}

// ---------------------------------------------------------------------------------------------------
// Conversions to another type

double ZdFileRecord::ParseAlphaNumber(int16_t n, char* text) const {
  // GetAlpha is told the buffer is kConvertedValueSize bytes, so text must be at least that large;
  // the last byte is then forced to NUL.
  GetAlpha(n, text, kConvertedValueSize, true);
  text[kConvertedValueSize - 1] = '\0';
  // Read from the start; what follows the number is ignored, and text without one reads as 0.
  return ZdStrictStrtod(text, nullptr);
}

bool ZdFileRecord::GetFieldAsBoolean(int16_t n) const {
  return ZdTraced("GetFieldAsBoolean()", kClass, [&] {
    // Blank is tested before the type, so even a blank field of an unconvertible type returns the
    // blank value instead of raising.
    if (GetIsBlank(n)) return ZdBlankBoolean;
    const char letter = GetFieldType(n);
    switch (letter) {
      case 'N': case '$': return GetNumber(n) != 0;
      case 'A': {
        char text[kConvertedValueSize];
        GetAlpha(n, text, sizeof text, true);
        text[sizeof text - 1] = '\0';
        // Case is ignored, so "True", "YES" and "1" are true; any other text, "2" included, is
        // false.
        return ZdEqualNoCase(text, "true") || ZdEqualNoCase(text, "yes") || ZdEqualNoCase(text, "1");
      }
      case 'I': return GetLong(n) != 0;
      case 'S': return GetShort(n) != 0;
      case 'U': return GetUnsignedShort(n) != 0;
      case 'W': return GetUnsignedLong(n) != 0;
      case 'L': return GetBoolean(n);
      default: ZdGenerateException("Cannot convert field of type '%c' to a BOOLEAN", kClass, letter);
    }
  });
}

int32_t ZdFileRecord::GetFieldAsLong(int16_t n) const {
  return ZdTraced("GetFieldAsLong()", kClass, [&]() -> int32_t {
    if (GetIsBlank(n)) return ZdBlankLong;
    const char letter = GetFieldType(n);
    // The check runs after truncation, so 2147483647.9 becomes 2147483647 and fits, while
    // 2147483648.0 does not.
    auto fits = [](double v) { return v >= -2147483648.0 && v <= 2147483647.0; };
    switch (letter) {
      case 'N': case '$': {
        const double value = std::trunc(GetNumber(n));
        // The message shows the value before truncation, as the field holds it.
        if (!fits(value)) ZdGenerateException("Number field has value of %e; does not fit in a LONG", kClass, GetNumber(n));
        return static_cast<int32_t>(value);
      }
      case 'A': {
        char text[kConvertedValueSize];
        const double value = std::trunc(ParseAlphaNumber(n, text));
        if (!fits(value)) ZdGenerateException("Alpha field has value of \"%s\"; does not fit in a LONG", kClass, text);
        return static_cast<int32_t>(value);
      }
      case 'I': return GetLong(n);
      case 'S': return GetShort(n);
      case 'U': return GetUnsignedShort(n);
      case 'W': {
        const uint32_t value = GetUnsignedLong(n);
        // Unsigned values above INT32_MAX, such as 3000000000, have no LONG form and are refused.
        if (value > static_cast<uint32_t>(INT32_MAX))
          ZdGenerateException("Unsigned Long field has value of %lu; too large for a LONG", kClass,
                              static_cast<unsigned long>(value));
        return static_cast<int32_t>(value);
      }
      default: ZdGenerateException("Cannot convert field of type '%c' to a LONG", kClass, letter);
    }
  });
}

double ZdFileRecord::GetFieldAsNumber(int16_t n) const {
  return ZdTraced("GetFieldAsNumber()", kClass, [&]() -> double {
    if (GetIsBlank(n)) return ZdBlankNumber;
    const char letter = GetFieldType(n);
    switch (letter) {
      case 'N': case '$': return GetNumber(n);
      case 'A': {
        char text[kConvertedValueSize];
        return ParseAlphaNumber(n, text);
      }
      case 'I': return GetLong(n);
      case 'S': return GetShort(n);
      case 'U': return GetUnsignedShort(n);
      // Every integer type fits a double exactly, so these cases need no range check.
      case 'W': return GetUnsignedLong(n);
      default: ZdGenerateException("Cannot convert field of type '%c' to a NUMBER", kClass, letter);
    }
  });
}

int16_t ZdFileRecord::GetFieldAsShort(int16_t n) const {
  return ZdTraced("GetFieldAsShort()", kClass, [&]() -> int16_t {
    if (GetIsBlank(n)) return ZdBlankShort;
    const char letter = GetFieldType(n);
    // After truncation, -32768.7 becomes -32768 and fits; 32767.5 becomes 32767 and fits.
    auto fits = [](double v) { return v >= -32768.0 && v <= 32767.0; };
    switch (letter) {
      case 'N': case '$': {
        const double value = std::trunc(GetNumber(n));
        if (!fits(value)) ZdGenerateException("Number field has value of %e; does not fit in a SHORT", kClass, GetNumber(n));
        return static_cast<int16_t>(value);
      }
      case 'A': {
        char text[kConvertedValueSize];
        const double value = std::trunc(ParseAlphaNumber(n, text));
        if (!fits(value)) ZdGenerateException("Alpha field has value of \"%s\"; does not fit in a SHORT", kClass, text);
        return static_cast<int16_t>(value);
      }
      case 'I': {
        const int32_t value = GetLong(n);
        if (value < INT16_MIN || value > INT16_MAX)
          ZdGenerateException("Long field has value of %ld; does not fit in a SHORT", kClass, static_cast<long>(value));
        return static_cast<int16_t>(value);
      }
      case 'S': return GetShort(n);
      case 'U': {
        const uint16_t value = GetUnsignedShort(n);
        // 32768 through 65535 have no SHORT form and are refused.
        if (value > INT16_MAX)
          ZdGenerateException("Unsigned Short field has value of %hu; too large for a SHORT", kClass, value);
        return static_cast<int16_t>(value);
      }
      case 'W': {
        const uint32_t value = GetUnsignedLong(n);
        if (value > static_cast<uint32_t>(INT16_MAX))
          ZdGenerateException("Unsigned Long field has value of %lu; too large for a SHORT", kClass,
                              static_cast<unsigned long>(value));
        return static_cast<int16_t>(value);
      }
      default: ZdGenerateException("Cannot convert field of type '%c' to a SHORT", kClass, letter);
    }
  });
}

uint32_t ZdFileRecord::GetFieldAsUnsignedLong(int16_t n) const {
  return ZdTraced("GetFieldAsUnsignedLong()", kClass, [&]() -> uint32_t {
    if (GetIsBlank(n)) return ZdBlankUnsignedLong;
    const char letter = GetFieldType(n);
    // Truncation runs first, so -0.5 becomes -0 and passes the 0.0 test, giving 0.
    auto fits = [](double v) { return v >= 0.0 && v <= 4294967295.0; };
    switch (letter) {
      case 'N': case '$': {
        const double value = std::trunc(GetNumber(n));
        if (!fits(value))
          ZdGenerateException("Number field has value of %e; does not fit in an UNSIGNED LONG", kClass, GetNumber(n));
        return static_cast<uint32_t>(value);
      }
      case 'A': {
        char text[kConvertedValueSize];
        const double value = std::trunc(ParseAlphaNumber(n, text));
        if (!fits(value))
          ZdGenerateException("Alpha field has value of \"%s\"; does not fit in an UNSIGNED LONG", kClass, text);
        return static_cast<uint32_t>(value);
      }
      case 'I': {
        const int32_t value = GetLong(n);
        if (value < 0)
          ZdGenerateException("Long field has value of %ld; does not fit in an UNSIGNED LONG", kClass,
                              static_cast<long>(value));
        return static_cast<uint32_t>(value);
      }
      case 'S': {
        const int16_t value = GetShort(n);
        if (value < 0) ZdGenerateException("Short field has value of %hd; does not fit in an UNSIGNED LONG", kClass, value);
        return static_cast<uint32_t>(value);
      }
      case 'U': return GetUnsignedShort(n);
      case 'W': return GetUnsignedLong(n);
      default: ZdGenerateException("Cannot convert field of type '%c' to an UNSIGNED LONG", kClass, letter);
    }
  });
}

uint16_t ZdFileRecord::GetFieldAsUnsignedShort(int16_t n) const {
  return ZdTraced("GetFieldAsUnsignedShort()", kClass, [&]() -> uint16_t {
    if (GetIsBlank(n)) return ZdBlankUnsignedShort;
    const char letter = GetFieldType(n);
    auto fits = [](double v) { return v >= 0.0 && v <= 65535.0; };
    switch (letter) {
      case 'N': case '$': {
        const double value = std::trunc(GetNumber(n));
        if (!fits(value))
          ZdGenerateException("Number field has value of %e; does not fit in an UNSIGNED SHORT", kClass, GetNumber(n));
        return static_cast<uint16_t>(value);
      }
      case 'A': {
        char text[kConvertedValueSize];
        const double value = std::trunc(ParseAlphaNumber(n, text));
        if (!fits(value))
          ZdGenerateException("Alpha field has value of \"%s\"; does not fit in an UNSIGNED SHORT", kClass, text);
        return static_cast<uint16_t>(value);
      }
      case 'I': {
        const int32_t value = GetLong(n);
        // Range is 0 to 65535: a LONG of 70000 or -1 is refused.
        if (value < 0 || value > UINT16_MAX)
          ZdGenerateException("Long field has value of %ld; does not fit in an UNSIGNED SHORT", kClass,
                              static_cast<long>(value));
        return static_cast<uint16_t>(value);
      }
      case 'S': {
        const int16_t value = GetShort(n);
        if (value < 0) ZdGenerateException("Short field has value of %hd; does not fit in an UNSIGNED SHORT", kClass, value);
        return static_cast<uint16_t>(value);
      }
      case 'U': return GetUnsignedShort(n);
      case 'W': {
        const uint32_t value = GetUnsignedLong(n);
        if (value > UINT16_MAX)
          ZdGenerateException("Unsigned Long field has value of %lu; too large for an UNSIGNED SHORT", kClass,
                              static_cast<unsigned long>(value));
        return static_cast<uint16_t>(value);
      }
      default: ZdGenerateException("Cannot convert field of type '%c' to an UNSIGNED SHORT", kClass, letter);
    }
  });
}

// ---------------------------------------------------------------------------------------------------
// Whole records

int16_t ZdFileRecord::GetAllFields(char** values, int16_t count, int16_t start, uint32_t length) {
  return ZdTraced("GetAllFields()", kClass, [&] {
    const int32_t fieldCount = GetNumFields();
    int32_t end = fieldCount;
    // A count of 0 means every field; otherwise the fields start to start + count - 1 must exist.
    // With 10 fields, start 8 and count 3 raises.
    if (count != 0) {
      end = static_cast<int32_t>(count) + start;
      if (end > fieldCount) ZdGenerateException("Attempt to GetFields past end of record", kClass);
    }
    // The values array is indexed by field number, from the first field on.
    for (int32_t k = 0; k < end; ++k) ZdFieldGet(static_cast<int16_t>(k), values[k], length, true);
    // The return is the end field number, not how many fields were filled.
    return static_cast<int16_t>(end);
  });
}

int16_t ZdFileRecord::PutAllFields(const char* const* values, int16_t count, int16_t start) {
  return ZdTraced("PutAllFields()", kClass, [&] {
    const int32_t fieldCount = GetNumFields();
    int32_t end = fieldCount;
    if (count != 0) {
      end = static_cast<int32_t>(count) + start;
      if (end > fieldCount) ZdGenerateException("Attempt to PutFields past end of record", kClass);
    }
    // Values are indexed by field number here too, and a null or empty entry blanks its field
    // through FieldPut.
    for (int32_t k = start; k < end; ++k) FieldPut(static_cast<int16_t>(k), values[k], kPutFieldOption);
    return static_cast<int16_t>(end);
  });
}

bool ZdFileRecord::GetAllFieldsBlank() const {
  return ZdTraced("GetAllFieldsBlank()", kClass, [&] {
    for (int16_t n = 0; n < GetNumFields(); ++n)
      if (!GetIsBlank(n)) return false;
    // A record with no fields counts as all blank.
    return true;
  });
}

void ZdFileRecord::LoadFromFields(const ZdFileRecord& other) {
  ZdTraced("LoadFromFields()", kClass, [&] {
    std::vector<char> scratch;  // Alpha and Binary values, sized once for the widest field
    // Fields are matched by position: the other record must give each position the same type
    // letter, though lengths may differ.
    for (int16_t n = 0; n < GetNumFields(); ++n) {
      const char letter = GetFieldType(n);
      const char otherLetter = other.GetFieldType(n);
      if (letter != otherLetter)
        ZdGenerateException("Field %hu has type '%c' locally, but passed in record has type '%c' for this field",
                            kClass, static_cast<unsigned short>(n), letter, otherLetter);
      // A blank source blanks the target without reading the value.
      if (other.GetIsBlank(n)) {
        PutBlank(n);
        continue;
      }
      auto bytes = [&](size_t size) {
        // The buffer only grows and is zeroed up to size on each use, so a shorter value leaves no
        // bytes from a longer one before it.
        if (scratch.size() < size) scratch.resize(size);
        std::fill(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(size), '\0');
        return scratch.data();
      };
      try {
        switch (letter) {
          case 'N': case '$': PutNumber(n, other.GetNumber(n)); break;
          case '@': {
            ZdTimestamp timestamp;
            other.GetTimestamp(n, timestamp);
            PutTimestamp(n, timestamp);
            break;
          }
          case 'A': {
            // At least 256 bytes, or the source length plus a NUL if that is more.
            const size_t size = std::max<size_t>(256, other.GetFieldInfo(n).GetLength() + 1u);
            char* text = bytes(size);
            // Blanks after the text pad a fixed-width field; blanks in front of it are part of the value.
            other.GetAlpha(n, text, static_cast<uint32_t>(size), false);
            text[size - 1] = '\0';
            ZdDeblank(text, false, true);
            PutAlpha(n, text);
            break;
          }
          case 'B': {
            auto blob = std::make_unique<ZdBlob>();
            other.GetBLOB(n, *blob);
            PutBLOB(n, std::move(blob));
            break;
          }
          case 'D': {
            ZdDate date;
            other.GetDate(n, date);
            // The date passes as its string form, the form PutDate takes.
            PutDate(n, date.GetString());
            break;
          }
          case 'I': PutLong(n, other.GetLong(n)); break;
          case 'L': PutBoolean(n, other.GetBoolean(n)); break;
          case 'S': PutShort(n, other.GetShort(n)); break;
          case 'T': {
            ZdTime time;
            other.GetTime(n, time);
            PutTime(n, time);
            break;
          }
          case 'U': PutUnsignedShort(n, other.GetUnsignedShort(n)); break;
          case 'W': PutUnsignedLong(n, other.GetUnsignedLong(n)); break;
          case 'Y': {
            // Sized for the larger of the two lengths, so GetBinary writes the source's length and
            // PutBinary reads the target's length within one buffer.
            char* raw = bytes(std::max<size_t>({other.GetFieldInfo(n).GetLength(), GetFieldInfo(n).GetLength(), 1}));
            other.GetBinary(n, raw);
            PutBinary(n, raw);
            break;
          }
          default:
            ZdGenerateException("Invalid field type '%c' for field %hu", kClass, letter,
                                static_cast<unsigned short>(n));
        }
      } catch (ZdException& e) {
        // A value this record cannot hold: the message names the field.
        e.AddToErrorMessage((std::string("Field \"") + GetFieldInfo(n).GetName() + "\": ").c_str(), true);
        throw;
      }
    }
  });
}

void ZdFileRecord::ReadRecord(ZdInputStreamInterface& input) {
  ZdTraced("WriteRecord()", kClass, [&] {
    // Stream calls take an int32_t length, so a longer record is refused instead of wrapping
    // negative.
    const uint32_t length = GetRecordLength();
    if (length > static_cast<uint32_t>(INT32_MAX)) ZdGenerateException("Record length %lu is too large", kClass,
                                                                      static_cast<unsigned long>(length));
    // The member buffer is reused across calls, growing to the record length.
    recordScratch_.resize(length);
    input.Read(recordScratch_.data(), static_cast<int32_t>(length), true);
    ReadFromBuffer(recordScratch_.data());
  });
}

void ZdFileRecord::WriteRecord(ZdOutputStreamInterface& output) const {
  ZdTraced("WriteRecord()", kClass, [&] {
    const uint32_t length = GetRecordLength();
    if (length > static_cast<uint32_t>(INT32_MAX)) ZdGenerateException("Record length %lu is too large", kClass,
                                                                      static_cast<unsigned long>(length));
    // Zeroed first, so bytes that WriteToBuffer does not fill go out as zeros.
    recordScratch_.assign(length, 0);
    WriteToBuffer(recordScratch_.data());
    output.Write(recordScratch_.data(), static_cast<int32_t>(length));
  });
}

uint16_t ZdFileRecord::CalculateRecordLength(const ZdArray& fields, int16_t start) {
  return ZdTraced("CalculateRecordLength()", kClass, [&] {
    int32_t largest = 0;
    for (int32_t i = 0; i < fields.GetNumElements(); ++i) {
      ZdField* field = nullptr;
      // Elements are read from the array's first index on, which need not be 0.
      fields.GetElement(&field, fields.GetFirstIndex() + i);
      // The end of the field furthest out sets the length: fields at offset 0 length 10 and at
      // offset 10 length 4 give 14.
      if (field) largest = std::max<int32_t>(largest, field->GetLength() + field->GetByteOffset());
    }
    // start is taken off that end: with the fields above and start 2 the length is 12.
    const int32_t length = largest - start;
    // The record length is stored in 16 bits: a wrapped value would size buffers too small.
    if (length < 0 || length > UINT16_MAX)
      ZdGenerateException("Record length of %ld bytes is outside 0 to 65535", kClass, static_cast<long>(length));
    return static_cast<uint16_t>(length);
  });
}

// ---------------------------------------------------------------------------------------------------
// Blob reference counts

void ZdFileRecord::RefuseBlobOfGoneFile(int16_t n, const char* className) const {
  // The class name argument lets a file type name itself in the message; the table name is empty
  // when the record has no blob link.
  ZdGenerateException("The blob of field %d is held by its id in \"%s\", which the file object that read the record "
                      "has closed since: read the record again",
                      className, static_cast<int>(n), blobLink_ ? blobLink_->GetTableName().c_str() : "");
}

void ZdFileRecord::IncrementBlobReferences() const {
  ZdTraced("IncrementBlobReferences()", kClass, [&] {
    ZdBlobFile* blobs = GetBlobFile();
    for (int16_t n = 0; n < GetNumFields(); ++n) {
      // Only non-blank 'B' fields hold a blob id; a record with none needs no blob file.
      if (GetFieldType(n) != 'B' || GetIsBlank(n)) continue;
      if (!blobs) ZdGenerateException("Field %d holds a BLOB but the file has no BLOB file", kClass, static_cast<int>(n));
      // Each stored id gains one reference, matching one DecrementBlobReferences for the same
      // record.
      blobs->IncrementReferenceCount(GetBLOBIndex(n));
    }
  });
}

void ZdFileRecord::DecrementBlobReferences() const {
  ZdTraced("DecrementBlobReferences()", kClass, [&] {
    ZdBlobFile* blobs = GetBlobFile();
    for (int16_t n = 0; n < GetNumFields(); ++n) {
      if (GetFieldType(n) != 'B' || GetIsBlank(n)) continue;
      if (!blobs) ZdGenerateException("Field %d holds a BLOB but the file has no BLOB file", kClass, static_cast<int>(n));
      blobs->DecrementReferenceCount(GetBLOBIndex(n));
    }
  });
}

// Moves the blob references from this record's values to replacement's, one field at a time.
int16_t ZdFileRecord::UpdateBlobReferences(const ZdFileRecord& replacement) const {
  return ZdTraced("UpdateBlobReferences()", kClass, [&] {
    ZdBlobFile* blobs = GetBlobFile();
    for (int16_t n = 0; n < GetNumFields(); ++n) {
      if (GetFieldType(n) != 'B') continue;
      const bool mine = !GetIsBlank(n);
      const bool theirs = !replacement.GetIsBlank(n);
      if (!mine && !theirs) continue;
      if (!blobs) ZdGenerateException("Field %d holds a BLOB but the file has no BLOB file", kClass, static_cast<int>(n));
      const int32_t oldId = mine ? GetBLOBIndex(n) : 0;
      const int32_t newId = theirs ? replacement.GetBLOBIndex(n) : 0;
      // An unchanged id keeps its count, so a blob whose only reference this is never drops to
      // zero in between.
      if (mine && theirs && oldId == newId) continue;
      // Old 5 and new 7 decrement 5 then increment 7; old blank and new 7 only increment 7.
      if (mine) blobs->DecrementReferenceCount(oldId);
      if (theirs) blobs->IncrementReferenceCount(newId);
    }
    // The count of fields visited is returned, not the number changed.
    return GetNumFields();
  });
}

// ---------------------------------------------------------------------------------------------------

void ZdFileRecord::Encrypt(char* buffer, uint16_t length, const char* key) { ZdEncryptRecord(buffer, length, key); }

// Both work on the buffer in place through the Zd record cipher, and Decrypt expects the same key
// that Encrypt used.
void ZdFileRecord::Decrypt(char* buffer, uint16_t length, const char* key) { ZdDecryptRecord(buffer, length, key); }
