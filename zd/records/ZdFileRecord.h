// ZdFileRecord: the buffer of one record of a record file. File types derive from it and implement the
// typed access of the types they store; the base refuses the others and builds reading with blank
// values, display text, storing from text, conversions, copying, streaming and blob reference upkeep on
// the typed slots. Also ZdFieldNotFoundException, raised for an unknown field name.
#pragma once

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

#include "ZdArray.h"
#include "ZdBlobFile.h"
#include "ZdException.h"

class ZdBlob;
class ZdDate;
class ZdField;
class ZdInputStreamInterface;
class ZdOutputStreamInterface;
class ZdTime;
class ZdTimestamp;

// The message is the field name, stored as given.
class ZdFieldNotFoundException : public virtual ZdException {
public:
  explicit ZdFieldNotFoundException(const char* fieldName);
  ZdFieldNotFoundException(const ZdFieldNotFoundException& other) = default;
};

// Raw values that GetField writes into a caller's buffer and AlphaToField produces, by type letter: N and
// '$' an 8-byte double, I a 4-byte signed and W a 4-byte unsigned integer, S and U 2-byte integers, L one
// byte (0 false), all little-endian; A, B, D, T and '@' text ending in NUL (D 8 digits, T 9, '@' 17);
// Y the field's length of raw bytes.
class ZdFileRecord {
public:
  // How FieldPut reads its text.
  enum : int { kPutPlain = 0, kPutFormatted = 1, kPutFiltered = 2, kPutFieldOption = 3 };

  // The field array (ZdField* elements) belongs to the record's file: what reads a field's description
  // through it (GetFieldInfo, GetFieldType, the conversions through text) needs the file object alive and
  // open. The blob file (may be null) belongs to the file too, and the record may outlive it: the record keeps
  // its link (ZdBlobFileLink), and once the file object closed the blob file the record has none
  // (GetBlobFileGone).
  ZdFileRecord(const ZdArray& fields, ZdBlobFile* blobFile);
  ZdFileRecord(const ZdFileRecord& other) = default;
  ZdFileRecord& operator=(const ZdFileRecord&) = delete;
  virtual ~ZdFileRecord() = default;

  virtual ZdFileRecord* Clone() const = 0;
  virtual void Clear();

  // ZdFieldGet (with the field's format option) of fields 0 .. end - 1 into values[k], each of length
  // bytes; end is count + start (count 0: every field). Returns the end.
  virtual int16_t GetAllFields(char** values, int16_t count, int16_t start, uint32_t length);
  // True when every field is blank.
  virtual bool GetAllFieldsBlank() const;

  // Typed getters. Alpha text with trim loses its trailing blanks; Date writes 8 digits, Time 9.
  virtual void GetAlpha(int16_t n, char* buffer, uint32_t length, bool trim) const;
  // Field n's text inside an image of this record's layout (as WriteToBuffer writes it), as GetAlpha with
  // trim would give at most length characters of it once the image were read in: where it starts, count
  // set to its length. nullptr when the record cannot tell without reading the image in (the default) or
  // when the text would read otherwise (a blank to trim). Key searches compare in place with it.
  virtual const char* PeekAlpha(const void* /*image*/, int16_t /*n*/, uint32_t /*length*/, size_t& count) const {
    count = 0;
    return nullptr;
  }
  virtual void GetBinary(int16_t n, void* buffer) const;
  virtual bool GetBoolean(int16_t n) const;
  virtual void GetDate(int16_t n, ZdDate& out) const;
  virtual bool GetIsBlank(int16_t n) const = 0;
  // Whether field n holds only the first part of the value the record was read with: a file type whose
  // lines may hold a longer value than the field keeps it cut to the field's length. False by default.
  virtual bool GetIsCut(int16_t /*n*/) const { return false; }
  virtual int32_t GetLong(int16_t n) const;
  virtual void GetBLOB(int16_t n, ZdBlob& out) const;
  // The blob id field n holds; 0 for none.
  virtual int32_t GetBLOBIndex(int16_t n) const;
  virtual double GetNumber(int16_t n) const;
  virtual uint32_t GetRecordLength() const = 0;
  virtual int16_t GetShort(int16_t n) const;
  virtual void GetTime(int16_t n, ZdTime& out) const;
  virtual void GetTimestamp(int16_t n, ZdTimestamp& out) const;
  virtual uint32_t GetUnsignedLong(int16_t n) const;
  virtual uint16_t GetUnsignedShort(int16_t n) const;

  // Copies every field from a record of the same layout (each field must have the same type letter).
  virtual void LoadFromFields(const ZdFileRecord& other);
  // FieldPut (with the field's format option) of values[k] into fields start .. end - 1.
  virtual int16_t PutAllFields(const char* const* values, int16_t count, int16_t start);

  // Typed putters.
  virtual void PutAlpha(int16_t n, const char* text);
  // Stores the field's length of bytes.
  virtual void PutBinary(int16_t n, const void* bytes);
  virtual void PutBlank(int16_t n);
  virtual void PutBoolean(int16_t n, bool value);
  virtual void PutDate(int16_t n, const char* yyyymmdd);
  virtual void PutLong(int16_t n, int32_t value);
  // The record takes the blob: it gives it to the blob file (AddBlob) and keeps the id, makes the field
  // blank for an empty blob, or keeps the bytes itself. A record whose file's table other writers share (a
  // fixed-width file) keeps a blob for the blob file until the file stores the record, when it takes its id
  // under the writer's lock; until then the field holds no id. When this raises, the blob is freed with the
  // argument, so no path leaks it.
  virtual void PutBLOB(int16_t n, std::unique_ptr<ZdBlob> blob);
  virtual void PutNumber(int16_t n, double value);
  virtual void PutShort(int16_t n, int16_t value);
  virtual void PutTime(int16_t n, const ZdTime& value);
  virtual void PutTimestamp(int16_t n, const ZdTimestamp& value);
  virtual void PutUnsignedLong(int16_t n, uint32_t value);
  virtual void PutUnsignedShort(int16_t n, uint16_t value);

  // The raw record: GetRecordLength bytes.
  virtual void ReadFromBuffer(const void* raw) = 0;
  virtual void ReadRecord(ZdInputStreamInterface& input);
  virtual void WriteRecord(ZdOutputStreamInterface& output) const;
  virtual void WriteToBuffer(void* raw) const = 0;

  int16_t GetNumFields() const { return static_cast<int16_t>(fields_.GetNumElements()); }
  const ZdField& GetFieldInfo(int16_t n) const;
  // The name of field n.
  const char* GetField(int16_t n) const;
  char GetFieldType(int16_t n) const;
  // The raw value of field n into buffer (length bytes), or the blank value of its type when it holds
  // none. A buffer too small for the value raises.
  void GetField(int16_t n, void* buffer, uint32_t length) const;
  // The display text of field n (length bytes with the NUL): with useFormat through the field's value
  // format or display filter, else plain (a blank field then shows empty text).
  void ZdFieldGet(int16_t n, char* text, uint32_t length, bool useFormat) const;
  // Stores field n from text: plain, through the value format, through the display filter, or through
  // the field's own format option. A null or empty text blanks the field.
  void FieldPut(int16_t n, const char* text, int mode);

  // Parses text into the raw value of the letters N '$' I L S U W and answers true; other letters answer
  // false and leave out alone. An empty text gives 0; bad text raises ZdMalformedDataException.
  static bool AlphaToField(void* out, const char* text, char letter);
  // Turns the raw value in buffer into its plain text in place, blanks trimmed; the blank-like values
  // (Long -2147483648, Short -32768, Unsigned 0, Number -1e30) give empty text. A, Y, D and B stay as they
  // are. length is the buffer's size; a text that does not fit raises.
  static void FieldToAlpha(char* buffer, uint32_t length, char letter);
  // The display-filter text of the raw value in text (length bytes).
  void FilterField(const ZdField& field, char* text, uint32_t length) const;
  // Reads text through the field's display filter / value format into out (at least
  // kConvertedValueSize bytes); answers whether out holds a converted value.
  static constexpr uint32_t kConvertedValueSize = 1024;
  bool UnfilterField(void* out, const char* text, const ZdField& field) const;
  bool UnformatField(void* out, const char* text, ZdField& field) const;

  bool GetFieldAsBoolean(int16_t n) const;
  int32_t GetFieldAsLong(int16_t n) const;
  double GetFieldAsNumber(int16_t n) const;
  int16_t GetFieldAsShort(int16_t n) const;
  uint32_t GetFieldAsUnsignedLong(int16_t n) const;
  uint16_t GetFieldAsUnsignedShort(int16_t n) const;

  // The largest length + byte offset over the fields, less start.
  static uint16_t CalculateRecordLength(const ZdArray& fields, int16_t start);

  // Raise (lower) the blob file's count of every blob id this record holds.
  void IncrementBlobReferences() const;
  void DecrementBlobReferences() const;
  // Moves the counts from this record's blob ids to those of its replacement; returns the field count.
  int16_t UpdateBlobReferences(const ZdFileRecord& replacement) const;

  // The keyed record scrambler.
  static void Encrypt(char* buffer, uint16_t length, const char* key);
  static void Decrypt(char* buffer, uint16_t length, const char* key);

  // The blob file of the file object that made the record, while that object has it open; null for a file
  // without one, and once the object closed it.
  ZdBlobFile* GetBlobFile() const { return blobLink_ ? blobLink_->Get() : nullptr; }
  // Whether the record was made with a blob file that is gone now (its file object closed it): a blob the
  // record holds by an id there can no longer be read (RefuseBlobOfGoneFile), the bytes of one it holds can.
  bool GetBlobFileGone() const { return blobLink_ && !blobLink_->Get(); }
  // A sum of the layout of the fields the record was made for (their count, and each one's name, ASCII case
  // aside, type, length and byte offset), taken when it was made: it tells a record's structure when the file
  // object that made it, and its fields, are gone.
  uint64_t GetLayout() const { return layout_; }
  static uint64_t LayoutOf(const ZdArray& fields);
  // Refuses a blob of field n that the record holds only by an id in the blob file that is gone, naming the
  // table it was held in.
  [[noreturn]] void RefuseBlobOfGoneFile(int16_t n, const char* className) const;
  const ZdArray& GetFieldArray() const { return fields_; }

private:
  ZdField& FieldAt(int16_t n) const;
  // Reads an Alpha field's text (kConvertedValueSize bytes) and the number at its start.
  double ParseAlphaNumber(int16_t n, char* text) const;

  const ZdArray& fields_;
  std::shared_ptr<const ZdBlobFileLink> blobLink_;  // null: made without a blob file
  uint64_t layout_ = 0;
  mutable std::vector<unsigned char> recordScratch_;  // ReadRecord / WriteRecord
};

// record as a record of the file type's own class T, or null when it is none (or null). The records a file
// makes are of T itself, the usual case, told without the cost of a cast through the hierarchy.
template <class T>
T* ZdRecordAs(ZdFileRecord* record) {
  if (record != nullptr && typeid(*record) == typeid(T)) return static_cast<T*>(record);
  return dynamic_cast<T*>(record);
}
