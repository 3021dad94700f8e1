// A small concrete record-file type for the record-file tests: a data file of fixed-length binary
// records (extension ".tbn") described by a .zds. Each record holds the fields at their byte offsets
// (Alpha padded with NULs, Long as 4 little-endian bytes) followed by one byte per field telling whether
// the field holds a value. It stores Alpha and Long fields only.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ZdException.h"
#include "ZdField.h"
#include "ZdFile.h"
#include "ZdFileRecord.h"
#include "ZdFileType.h"
#include "ZdIO.h"
#include "ZdStream.h"

// TestBinRecord holds the packed field bytes in values_ and one presence byte per field in
// present_. A record in the file is values_ followed directly by present_, so the record length is
// the sum of the two sizes.
class TestBinRecord : public ZdFileRecord {
public:
  // values_ starts as CalculateRecordLength(fields, 0) NUL bytes and present_ as one NUL byte per
  // field, so a new record begins with every field blank.
  TestBinRecord(const ZdArray& fields, ZdBlobFile* blobFile)
      : ZdFileRecord(fields, blobFile),
        values_(CalculateRecordLength(fields, 0), '\0'),
        present_(static_cast<size_t>(fields.GetNumElements()), '\0') {}

  ZdFileRecord* Clone() const override { return new TestBinRecord(*this); }
  void Clear() override {
    std::fill(values_.begin(), values_.end(), '\0');
    std::fill(present_.begin(), present_.end(), '\0');
  }
  // at() throws std::out_of_range for a field number outside the presence bytes instead of reading
  // past them.
  bool GetIsBlank(int16_t n) const override { return present_.at(static_cast<size_t>(n)) == 0; }
  // For example, 14 bytes of field values and 2 fields give a record of 16 bytes, which is the
  // recordLength_ that TestBinFile::Open computes.
  uint32_t GetRecordLength() const override { return static_cast<uint32_t>(values_.size() + present_.size()); }
  // raw must hold GetRecordLength() bytes in the layout WriteToBuffer produces: the values first,
  // then the presence bytes.
  void ReadFromBuffer(const void* raw) override {
    const char* in = static_cast<const char*>(raw);
    std::memcpy(values_.data(), in, values_.size());
    std::memcpy(present_.data(), in + values_.size(), present_.size());
  }
  void WriteToBuffer(void* raw) const override {
    char* out = static_cast<char*>(raw);
    std::memcpy(out, values_.data(), values_.size());
    std::memcpy(out + values_.size(), present_.data(), present_.size());
  }

  // The field's bytes are zeroed as well as its flag, so GetLong on a blank field reads 0.
  void PutBlank(int16_t n) override {
    std::memset(At(n), 0, GetFieldInfo(n).GetLength());
    present_.at(static_cast<size_t>(n)) = 0;
  }
  // At most the field length, and at most length - 1 bytes, are copied before the terminator. For
  // example, a field of 8 bytes and a buffer length of 5 copy 4 bytes.
  void GetAlpha(int16_t n, char* buffer, uint32_t length, bool) const override {
    const size_t size = std::min<size_t>(GetFieldInfo(n).GetLength(), length - 1);
    std::memcpy(buffer, At(n), size);
    buffer[size] = '\0';
  }
  // The whole field is zeroed first, so a shorter text leaves no tail of an older one. A longer
  // text is cut to the field length, and a text that fills the field has no NUL inside it.
  void PutAlpha(int16_t n, const char* text) override {
    const size_t size = std::min<size_t>(GetFieldInfo(n).GetLength(), std::strlen(text));
    std::memset(At(n), 0, GetFieldInfo(n).GetLength());
    std::memcpy(At(n), text, size);
    present_.at(static_cast<size_t>(n)) = 1;
  }
  // The field holds 4 little-endian bytes at its offset. PackFields gives every 'I' field a length
  // of 4.
  int32_t GetLong(int16_t n) const override {
    return static_cast<int32_t>(ZdLoadLE32(reinterpret_cast<const unsigned char*>(At(n))));
  }
  void PutLong(int16_t n, int32_t value) override {
    ZdStoreLE32(reinterpret_cast<unsigned char*>(At(n)), static_cast<uint32_t>(value));
    present_.at(static_cast<size_t>(n)) = 1;
  }

private:
  // The field's byte offset into values_. The const_cast lets the const getters and the setters
  // share this one lookup.
  char* At(int16_t n) const { return const_cast<char*>(values_.data()) + GetFieldInfo(n).GetByteOffset(); }

  std::string values_;
  std::string present_;
};

// Instance returns a single function-static object, and TestBinFile::GetFileType hands out that
// object.
class TestBinFileType : public ZdFileType {
public:
  static TestBinFileType& Instance() {
    static TestBinFileType instance;
    return instance;
  }
  ZdFileType* Clone() const override { return new TestBinFileType(*this); }
  void GetSupportedFieldTypes(ZdArray& types) const override { AppendFieldTypes(types, "AI"); }
  const char* GetDescription() const override { return "Test binary file"; }
  const char* GetDefaultExtension() const override { return ".tbn"; }
  bool GetCapabilityA() const override { return true; }
  bool GetCapabilityB() const override { return false; }
  // This is defined at the end of the header because it needs TestBinFile to be a complete type.
  ZdFile* NewFile() const override;
  using ZdFileType::NewFile;
};

// The data file has no header. Record n lies at byte (n - 1) * recordLength_, and the record count
// is read from the file length each time it is needed.
class TestBinFile : public ZdFile {
public:
  TestBinFile() = default;
  ~TestBinFile() override { CloseForDestruction(); }

  void Open(const char* name, int32_t openFlags, const char* password, const char* alternateStructure,
            ZdIniFile* structure) override {
    ZdTraced("Open()", "TestBinFile", [&] {
      SetPasswordGiven(password);
      OpenSetup(name, openFlags, alternateStructure, structure);
      // The field bytes plus one presence byte per field. This matches
      // TestBinRecord::GetRecordLength, so Store and GotoRecord move whole records.
      recordLength_ = ZdFileRecord::CalculateRecordLength(GetFieldArray(), 0) + static_cast<uint32_t>(GetNumFields());
      // Read access is always requested. From the caller's flags only write, create and truncate
      // are kept.
      int32_t flags = ZDIO_OPEN_READ | (openFlags & (ZDIO_OPEN_WRITE | ZDIO_OPEN_CREATE | ZDIO_OPEN_TRUNCATE));
      if (!(flags & ZDIO_OPEN_WRITE)) flags |= ZDIO_OPEN_WRITE;  // tests write through read-only opens too
      data_.Open(GetFileName(), flags);
      // A file length that is not a whole number of records is refused before OpenFinish. For
      // example, a record length of 6 with a file of 13 bytes fails. A length of 0 is refused as
      // well, because it would make the division in GetNumRecords fail.
      if (recordLength_ == 0 || data_.GetLength() % recordLength_ != 0)
        ZdGenerateException("Data file does not match its structure", "TestBinFile");
      OpenFinish();
    });
  }
  void Close() override {
    ZdFile::Close();
    if (data_.IsOpen()) data_.Close();
  }

  // The record is written just past the last record, and the count is then taken again. For
  // example, a file of 3 records gets the new record at Offset(4) and this returns 4.
  int32_t DataAppend(ZdFileRecord* record) override {
    Store(GetNumRecords() + 1, record);
    return GetNumRecords();
  }
  // Moves the bytes from record n + 1 to the end of the file down over record n, then truncates at
  // the end of the file.
  void DataDelete(int32_t n, ZdFileRecord*) override {
    const int64_t end = data_.GetLength();
    data_.CopyBlock(Offset(n), Offset(n + 1), end - Offset(n + 1));
    data_.Seek(0, 2);
    data_.Truncate(recordLength_);
  }
  int32_t DataModify(int32_t n, ZdFileRecord* record) override {
    Store(n, record);
    return n;
  }
  void Flush() override { data_.Flush(); }
  ZdFileRecord* GetNewRecord() override { return new TestBinRecord(GetFieldArray(), GetBlobFile()); }
  int32_t GetNumRecords() override {
    // The flush makes records still in the buffer count in the file length. The division then
    // drops nothing, because Open required whole records.
    data_.Flush();
    return static_cast<int32_t>(data_.GetLength() / recordLength_);
  }
  void GotoRecord(int32_t n, ZdFileRecord* record) override {
    ZdTraced("GotoRecord()", "TestBinFile", [&] {
      // Record numbers start at 1. A null record means the file's current record, both here and in
      // Store.
      if (n < 1 || n > GetNumRecords()) ZdGenerateException("Record %d does not exist", "TestBinFile", static_cast<int>(n));
      std::vector<char> raw(recordLength_);
      data_.Seek(Offset(n), 0);
      data_.Read(raw.data(), static_cast<int32_t>(recordLength_), true);
      (record ? record : GetCurrentRecord())->ReadFromBuffer(raw.data());
      SetCurrentRecord(n);
    });
  }
  // Fields are laid end to end in array order, with each 'I' field set to 4 bytes. For example,
  // Alpha 10, Long, Alpha 3 get offsets 0, 10 and 14, making 17 value bytes.
  void PackFields(ZdArray& fields) override {
    uint16_t offset = 0;
    for (int32_t i = 0; i < fields.GetNumElements(); ++i) {
      ZdField* field = nullptr;
      fields.GetElement(&field, i);
      if (field->GetType() == 'I') field->SetLength(4);
      field->SetByteOffset(offset);
      offset = static_cast<uint16_t>(offset + field->GetLength());
    }
  }
  // Success is reported whenever ZdFile::Lock returns.
  bool TryLock(int32_t flags) override {
    ZdFile::Lock(flags);
    return true;
  }
  ZdFileType* GetFileType() const override { return &TestBinFileType::Instance(); }
  void Read(ZdInputStreamInterface&) override { ZdGenerateNotImplementedError("%s is not streamable", "TestBinFile", "TestBinFile"); }
  void Write(ZdOutputStreamInterface&) override { ZdGenerateNotImplementedError("%s is not streamable", "TestBinFile", "TestBinFile"); }

private:
  // The multiplication is done in 64 bits, so large record numbers do not overflow an int32.
  // Record 1 starts at byte 0.
  int64_t Offset(int32_t n) const { return static_cast<int64_t>(n - 1) * recordLength_; }
  // A record number past the end places the record after the current end of the file, which is how
  // DataAppend grows it.
  void Store(int32_t n, ZdFileRecord* record) {
    std::vector<char> raw(recordLength_);
    (record ? record : GetCurrentRecord())->WriteToBuffer(raw.data());
    data_.Seek(Offset(n), 0);
    data_.Write(raw.data(), static_cast<int32_t>(recordLength_));
  }

  ZdIO data_;
  // 0 until Open sets it from the structure.
  uint32_t recordLength_ = 0;
};

inline ZdFile* TestBinFileType::NewFile() const { return new TestBinFile(); }
