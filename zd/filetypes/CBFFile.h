// Compressed binary files: fixed-length binary records (CBFFile) whose numbers are 32-bit big-endian
// integers scaled by a divisor and whose small integers are bit fields packed into 16-bit big-endian words;
// their record (CBFRec), field (CBFField) and the bit ranges a file declares for its own use (CBFBits).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZdField.h"
#include "ZdFile.h"
#include "ZdFileRecord.h"
#include "ZdFileTypeSupport.h"
#include "ZdIO.h"
#include "ZdVector.h"

class ZdIniFile;
class ZdIniSection;

// A field of a compressed binary file: a number (type N, 4 bytes, through its divisor), a whole number of
// 32 bits (type I in two's complement, type W unsigned; 4 bytes, the divisor no part), a bit field (type S or U,
// NumberOfBits bits of the 16-bit word at its byte offset from StartingBit on, bit 1 being the word's most
// significant) or a text (type A, its length of bytes, padded with 0 bytes).
class CBFField : public ZdField {
public:
  CBFField() = default;
  CBFField(const CBFField& other) = default;
  // The plain field's description with StartingBit, NumberOfBits and Divisor 0.
  explicit CBFField(const ZdField& other) : ZdField(other) {}

  // The common keys, then "Type" ("0" or "1": a bit field, "3": a number), "StartingBit", "NumberOfBits"
  // and "Divisor".
  void Read(int16_t number, const ZdIniSection& section, const ZdFileFlagTypes* fileFlagTypes) override;
  // The common keys, then (for a field that is not mapped) "StartingBit", "NumberOfBits", "Divisor" and
  // "Type" "3" for a number, "0" for a bit field.
  void Write(ZdIniSection& section, const ZdFileFlagTypes* fileFlagTypes) const override;
  ZdField* Clone() const override;
  // The copy gets a width (and for a number, decimals) that hold every value the field can have as text.
  void DescribeCopy(ZdField& copy) const override;

  uint16_t GetStartingBit() const { return startingBit_; }
  void SetStartingBit(uint16_t bit) { startingBit_ = bit; }
  uint16_t GetNumberOfBits() const { return numberOfBits_; }
  void SetNumberOfBits(uint16_t bits) { numberOfBits_ = bits; }
  // The stored integer of a number is its value times the divisor; 0 means none.
  int32_t GetDivisor() const { return divisor_; }
  void SetDivisor(int32_t divisor) { divisor_ = divisor; }

private:
  uint16_t startingBit_ = 0;
  uint16_t numberOfBits_ = 0;
  int32_t divisor_ = 0;
};

// A range of bits of a record: offset 0 is the most significant bit of byte 0. A range never crosses a
// 16-bit boundary.
class CBFBits {
public:
  static constexpr uint32_t kWordBits = 16;

  CBFBits() = default;
  CBFBits(uint32_t length, uint32_t offset) { SetPosition(length, offset); }

  // Refuses a range that crosses a 16-bit boundary.
  void SetPosition(uint32_t length, uint32_t offset);
  uint32_t GetLength() const { return length_; }
  uint32_t GetOffset() const { return offset_; }

private:
  uint32_t length_ = 1;
  uint32_t offset_ = 0;
};

// One record of a compressed binary file: its R bytes as stored.
class CBFRec : public ZdFileRecord {
public:
  // Every field must lie inside the record's length (numbers 4 bytes, bit fields their word, other fields
  // their length) and every bit field inside its word. userBits is the file's (not owned; may be null).
  CBFRec(const ZdArray& fields, int16_t recordLength, const ZdVector<CBFBits>* userBits);
  CBFRec(const CBFRec& other);

  ZdFileRecord* Clone() const override;
  // All bytes 0.
  void Clear() override;

  // The field's bytes up to its first 0 byte; the buffer must hold the field's length and a terminator.
  // With trim, blanks go from both ends.
  void GetAlpha(int16_t n, char* buffer, uint32_t size, bool trim) const override;
  bool GetIsBlank(int16_t) const override { return false; }
  // The 4 bytes at the field's offset, big-endian.
  int32_t GetLong(int16_t n) const override;
  uint32_t GetUnsignedLong(int16_t n) const override;
  // The stored integer divided by the divisor; with a divisor, a negative integer is read as sign and
  // magnitude (bit 31 the sign, bits 0 to 30 the magnitude). A field of type I, W, S or U gives the value
  // its own getter gives.
  double GetNumber(int16_t n) const override;
  uint32_t GetRecordLength() const override { return static_cast<uint32_t>(bytes_.size()); }
  // The bit field's value, 0 .. 2^NumberOfBits - 1 (all 16 bits read as a signed value by GetShort).
  int16_t GetShort(int16_t n) const override;
  uint16_t GetUnsignedShort(int16_t n) const override;

  // A text shorter than the field is stored with 0 bytes after it; a longer one is cut to the field.
  void PutAlpha(int16_t n, const char* text) override;
  // Numbers 0, bit fields 0, a text empty.
  void PutBlank(int16_t n) override;
  void PutLong(int16_t n, int32_t value) override;
  void PutUnsignedLong(int16_t n, uint32_t value) override;
  // Stores the value times the divisor, rounded to the nearest integer (halves away from zero); with a
  // divisor, a negative integer as sign and magnitude. A product outside the 32-bit range (with a divisor: -2^31 too, which has no sign
  // and magnitude form) is refused with "Number out of range". A field of type I, W, S or U takes the
  // nearest integer through its own putter; one outside its type's range is refused the same way.
  void PutNumber(int16_t n, double value) override;
  // Values above 2^NumberOfBits - 1 are refused; the word's other bits stay. A field of all 16 bits takes
  // every signed value (the word in two's complement, as GetShort reads it); a narrower one refuses
  // negative values.
  void PutShort(int16_t n, int16_t value) override;
  void PutUnsignedShort(int16_t n, uint16_t value) override;

  // As every record does, field by field of the same types; besides, numbers take the values of I and W
  // fields of other and bit fields of type S those of U fields (the types earlier field packings gave
  // such fields). A value a field cannot hold is refused, naming the field.
  void LoadFromFields(const ZdFileRecord& other) override;

  void ReadFromBuffer(const void* raw) override;
  void WriteToBuffer(void* raw) const override;
  void ReadRecord(ZdInputStreamInterface& input) override;
  void WriteRecord(ZdOutputStreamInterface& output) const override;

  const unsigned char* GetBytes() const { return bytes_.data(); }
  const ZdVector<CBFBits>* GetUserBitFields() const { return userBits_; }

private:
  struct Slot {
    uint16_t offset;
    uint16_t length;
    uint16_t startingBit;
    uint16_t numberOfBits;
    int32_t divisor;
    char type;
  };

  const Slot& SlotAt(int16_t n) const;
  // The address of size bytes at the field's offset, refused when they would reach past the record.
  unsigned char* At(int16_t n, uint32_t size);
  const unsigned char* At(int16_t n, uint32_t size) const;
  // The bit field's slot (StartingBit and NumberOfBits checked when the record was made).
  const Slot& BitField(int16_t n) const;
  void StoreBits(int16_t n, uint32_t value, uint32_t maximum);

  std::vector<unsigned char> bytes_;
  std::vector<Slot> slots_;
  const ZdVector<CBFBits>* userBits_;
};

// A record file over fixed-length binary records: record n is R bytes at H + (n - 1) x R, where H is the
// header offset given at construction (0 for every file the library makes) and R the structure's
// "RecordLength". Records are reached with one seek and changed in place; locks cover the whole file.
class CBFFile : public ZdFile {
public:
  static constexpr int32_t kDataBufferSize = 64000;
  // How often an open reads the table again when writers stop while it is being opened.
  static constexpr int kOpenAttempts = 20;
  // R is a signed 16-bit length.
  static constexpr int32_t kMaxRecordLength = INT16_MAX;

  // With a name, the file is opened at once (Open with no structure).
  explicit CBFFile(const char* fileName = nullptr, int32_t openFlags = ZDIO_OPEN_READ, const char* password = nullptr,
                   const char* alternateStructure = nullptr, uint32_t headerOffset = 0);
  ~CBFFile() override;

  int32_t DataAppend(ZdFileRecord* record) override;
  // Record n (1 .. count) is removed, the later ones move back; a record given first receives its bytes.
  void DataDelete(int32_t n, ZdFileRecord* record) override;
  // Records n .. count move on one place and the record is written at n (1 .. count + 1), which becomes
  // the current record, read into the file's own record.
  int32_t DataInsert(int32_t n, ZdFileRecord* record) override;
  // Rewrites record n (1 .. count).
  int32_t DataModify(int32_t n, ZdFileRecord* record) override;
  void Close() override;
  // Makes the structure file and the empty data file of a new table, without opening it; refuses
  // existing files and structures whose fields do not fit their record before writing anything.
  void Create(const char* name, ZdArray& fields, int16_t primaryKeyFields, bool buildIndexes) override;
  // Cuts the data file back to its header.
  void Empty() override;
  ZdField* GetNewField() override;
  // A copy of the field as a CBFField (its bit position, bit count and divisor kept when it is one).
  virtual ZdField* GetNewField(const ZdField& field);
  void Lock(int32_t flags) override;
  // Refused: CBF files are not streamable.
  void Read(ZdInputStreamInterface& stream) override;
  void ReadStructure(ZdIniFile* structure) override;
  bool Unlock(int32_t flags) override;
  void Write(ZdOutputStreamInterface& stream) override;
  // The common keys and fields, "NumberOfFields", "RecordLength" and the user bit fields; without a
  // structure given, the table's .zds is replaced safely.
  void WriteStructure(ZdIniFile* structure) override;
  void Flush() override;
  ZdFileRecord* GetNewRecord() override;
  int32_t GetNumRecords() override { return recordCount_; }
  void GotoRecord(int32_t n, ZdFileRecord* record) override;
  void Open(const char* name, int32_t openFlags, const char* password, const char* alternateStructure,
            ZdIniFile* structure) override;
  // The 4-byte fields first in field order (numbers, and the whole numbers of types I and W, which keep
  // their types), then the bit fields packed first-fit into 16-bit words, widest first, then the other
  // fields in order, texts last.
  void PackFields(ZdArray& fields) override;
  bool TryLock(int32_t flags) override;
  ZdFileType* GetFileType() const override;
  int16_t GetNumberOfFields() const override { return numberOfFields_; }

  // Nothing calls it.
  virtual int32_t GetTypeCode() const { return 40; }

  int16_t GetRecordLength() const { return recordLength_; }
  uint32_t GetHeaderOffset() const { return headerOffset_; }
  const ZdVector<CBFBits>& GetUserBitFields() const { return userBits_; }

  // What the last open (and the locks since) did with a journal found beside the data file that was not
  // written for it as it stands: one line for each journal set aside (ZdRestoreFromJournal); empty when none.
  const std::string& GetRepairReport() const { return repairReport_; }

protected:
  // The journal of a change that moves the rest of the data file (ZdRunJournalled).
  void SettleJournals(const char* dataPath) override;
  std::vector<std::string> GetJournalNames(const char* dataPath) const override;
  bool JournalHoldsChange(const std::string& journal, const char* dataPath) const override {
    return ZdJournalHoldsChange(journal, dataPath);
  }

private:
  int64_t RecordOffset(int32_t n) const {
    return static_cast<int64_t>(headerOffset_) + static_cast<int64_t>(n - 1) * recordLength_;
  }
  CBFRec& RecordOf(ZdFileRecord* record);
  void CheckRecordNumber(int32_t n, int32_t last, const char* what) const;
  // Writes source (a record RecordOf took) as record n.
  void WriteAt(int32_t n, const CBFRec& source);
  void ReadUserBitFields(ZdIniFile& structure);
  void WriteUserBitFields(ZdIniFile& structure) const;
  // The records a data file of length bytes holds (trailing bytes short of a record not counted).
  int32_t CountRecords(int64_t length) const;
  // What another holder of the lock wrote since this file last held one (see Lock); seen: the data file as
  // the lock looked at it.
  void ReadAfresh(const ZdFileStamp& seen);

  std::unique_ptr<ZdIO> data_;
  // The journal of the transaction under way: the records it changed, as the last commit left them.
  ZdTransactionUndo undo_;
  uint16_t numberOfFields_ = 0;
  int16_t recordLength_ = 0;
  int32_t recordCount_ = 0;
  // The data file's length when all its bytes were last known written; a failed commit cuts it back there.
  int64_t wholeLength_ = 0;
  uint32_t headerOffset_ = 0;
  ZdVector<CBFBits> userBits_;
  std::string repairReport_;
};
