// Record keys: the value of one field of a record (or of several fields taken together) as an object of
// its own, with a comparable form, a fixed-length byte string whose unsigned byte order (memcmp) is the
// order of the values. Secondary indexes, the external sort and clustered files store keys in that form.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZdString.h"
#include "ZdVector.h"

class ZdFileRecord;
class ZdInputStreamInterface;
class ZdOutputStreamInterface;

class ZdRecordKey {
public:
  ZdRecordKey() = default;
  ZdRecordKey(const ZdRecordKey&) = default;
  ZdRecordKey& operator=(const ZdRecordKey&) = delete;
  virtual ~ZdRecordKey() = default;

  // Keys of different classes do not compare: that raises a ZdException (class "ZdRecordKey").
  virtual bool operator<(const ZdRecordKey& other) const = 0;
  virtual bool operator==(const ZdRecordKey& other) const = 0;
  // As operator< and operator==, letters compared without regard to case (text keys only; the others
  // compare as the plain operators do).
  virtual bool LessNoCase(const ZdRecordKey& other) const { return *this < other; }
  virtual bool EqualNoCase(const ZdRecordKey& other) const { return *this == other; }
  virtual ZdRecordKey* Clone() const = 0;
  // Appends the key's type letter(s) and length(s).
  virtual void GetTypeInformation(std::vector<char>& types, ZdVector<uint16_t>& lengths) const = 0;
  // Writes the comparable key, GetComparableKeyLength() bytes.
  virtual void GetComparableKey(void* buffer) const = 0;
  virtual uint16_t GetComparableKeyLength() const = 0;
  // The raw value (GetLength() bytes), or the value stored into one field or a list of fields of a record.
  virtual void GetValue(void* buffer) const = 0;
  virtual void GetValue(ZdFileRecord& record, uint16_t field) const = 0;
  virtual void GetValue(ZdFileRecord& record, const ZdVector<uint16_t>& fields) const = 0;
  virtual uint16_t GetLength() const = 0;
  // The stream form carries no type, length or header: the reader holds a key of the right class.
  virtual void Read(ZdInputStreamInterface& stream) = 0;
  virtual void SetComparableKey(const void* bytes) = 0;
  virtual void SetValue(const void* raw) = 0;
  virtual void SetValue(const ZdFileRecord& record, uint16_t field) = 0;
  virtual void SetValue(const ZdFileRecord& record, const ZdVector<uint16_t>& fields) = 0;
  virtual void Write(ZdOutputStreamInterface& stream) const = 0;
  // Appends a readable form of the key ("A:text", "N:5", ...).
  virtual void Dump(ZdString& text) const = 0;
  // The key's class, for messages.
  virtual const char* GetKeyClassName() const = 0;

  // The key of one field, of the class its type letter chooses, loaded with the record's value.
  static ZdRecordKey* Extract(const ZdFileRecord& record, uint16_t field);
  // The key over a list of fields: the single-field key, a consolidated key (loaded with the record's
  // values) or a composite key.
  static ZdRecordKey* Extract(const ZdFileRecord& record, const ZdVector<uint16_t>& fields);
  // One text (or binary) key spanning every listed field when they are all of type A (or all Y), else
  // null. It holds no value until SetValue(record, fields). Each field keeps its own slice of the key:
  // slices are zero-filled before loading and compared whole, so the key orders field by field.
  static ZdRecordKey* GetConsolidatedKey(const ZdFileRecord& record, const ZdVector<uint16_t>& fields);
  // An empty key for a type letter; the length serves A and Y only.
  static ZdRecordKey* Instantiate(char type, uint16_t length);

protected:
  // Raises when other is not of this key's class.
  void CheckSameClass(const ZdRecordKey& other) const;
};

// The order of texts without regard to case that case-insensitive indexes keep and searches follow, so that an
// indexed and a scanned comparison agree on every text: ASCII letters fold to upper case, bytes compare
// unsigned.
inline unsigned char ZdKeyFoldUpper(unsigned char c) {
  return static_cast<unsigned char>(ZdAsciiUpper(static_cast<char>(c)));
}
// As stricmp in that order, up to the first 0: negative, 0 or positive.
int ZdKeyCompareNoCase(const char* a, const char* b);

// Text of a fixed length L: L + 1 bytes, the last always 0.
class ZdRecordKeyAlpha : public ZdRecordKey {
public:
  ZdRecordKeyAlpha(uint16_t length, const char* text);
  ZdRecordKeyAlpha(const ZdFileRecord& record, uint16_t field);
  ZdRecordKeyAlpha(const ZdRecordKeyAlpha& other);
  ~ZdRecordKeyAlpha() override;

  bool operator<(const ZdRecordKey& other) const override;
  bool operator==(const ZdRecordKey& other) const override;
  bool LessNoCase(const ZdRecordKey& other) const override;
  bool EqualNoCase(const ZdRecordKey& other) const override;
  ZdRecordKey* Clone() const override { return new ZdRecordKeyAlpha(*this); }
  void GetTypeInformation(std::vector<char>& types, ZdVector<uint16_t>& lengths) const override;
  void GetComparableKey(void* buffer) const override;
  uint16_t GetComparableKeyLength() const override { return length_; }
  void GetValue(void* buffer) const override;
  void GetValue(ZdFileRecord& record, uint16_t field) const override;
  void GetValue(ZdFileRecord& record, const ZdVector<uint16_t>& fields) const override;
  uint16_t GetLength() const override { return static_cast<uint16_t>(length_ + 1); }
  void Read(ZdInputStreamInterface& stream) override;
  void SetComparableKey(const void* bytes) override;
  // Copies at most L characters of the terminated text and fills the rest with 0 bytes.
  void SetValue(const void* raw) override;
  void SetValue(const ZdFileRecord& record, uint16_t field) override;
  void SetValue(const ZdFileRecord& record, const ZdVector<uint16_t>& fields) override;
  void Write(ZdOutputStreamInterface& stream) const override;
  // "A:" and the text; a consolidated key shows every field's slice, the 0 bytes behind a shorter text as
  // blanks (trailing ones left out).
  void Dump(ZdString& text) const override;
  const char* GetKeyClassName() const override { return "ZdRecordKeyAlpha"; }

  const char* GetText() const { return text_; }
  // A consolidated key compares all L bytes (each field's slice in turn), not the text up to its first 0.
  bool GetIsConsolidated() const { return consolidated_; }
  void SetConsolidated(bool consolidated) { consolidated_ = consolidated; }

private:
  int Compare(const ZdRecordKeyAlpha& other) const;
  void ZeroBehindText();

  uint16_t length_;
  char* text_ = nullptr;
  bool consolidated_ = false;
};

// Bytes of a fixed length L.
class ZdRecordKeyBinary : public ZdRecordKey {
public:
  ZdRecordKeyBinary(uint16_t length, const void* bytes);
  ZdRecordKeyBinary(const ZdFileRecord& record, uint16_t field);
  ZdRecordKeyBinary(const ZdRecordKeyBinary& other);
  ~ZdRecordKeyBinary() override;

  bool operator<(const ZdRecordKey& other) const override;
  bool operator==(const ZdRecordKey& other) const override;
  ZdRecordKey* Clone() const override { return new ZdRecordKeyBinary(*this); }
  void GetTypeInformation(std::vector<char>& types, ZdVector<uint16_t>& lengths) const override;
  void GetComparableKey(void* buffer) const override;
  uint16_t GetComparableKeyLength() const override { return length_; }
  void GetValue(void* buffer) const override;
  void GetValue(ZdFileRecord& record, uint16_t field) const override;
  void GetValue(ZdFileRecord& record, const ZdVector<uint16_t>& fields) const override;
  uint16_t GetLength() const override { return length_; }
  void Read(ZdInputStreamInterface& stream) override;
  void SetComparableKey(const void* bytes) override;
  void SetValue(const void* raw) override;
  void SetValue(const ZdFileRecord& record, uint16_t field) override;
  void SetValue(const ZdFileRecord& record, const ZdVector<uint16_t>& fields) override;
  void Write(ZdOutputStreamInterface& stream) const override;
  void Dump(ZdString& text) const override;
  const char* GetKeyClassName() const override { return "ZdRecordKeyBinary"; }

  const unsigned char* GetBytes() const { return bytes_; }

private:
  uint16_t length_;
  unsigned char* bytes_ = nullptr;
};

// A date: the 8 characters YYYYMMDD.
class ZdRecordKeyDate : public ZdRecordKey {
public:
  // Null or empty text: "00000101".
  explicit ZdRecordKeyDate(const char* text = nullptr);
  ZdRecordKeyDate(const ZdFileRecord& record, uint16_t field);
  ZdRecordKeyDate(const ZdRecordKeyDate& other) = default;

  bool operator<(const ZdRecordKey& other) const override;
  bool operator==(const ZdRecordKey& other) const override;
  ZdRecordKey* Clone() const override { return new ZdRecordKeyDate(*this); }
  void GetTypeInformation(std::vector<char>& types, ZdVector<uint16_t>& lengths) const override;
  void GetComparableKey(void* buffer) const override;
  uint16_t GetComparableKeyLength() const override { return 8; }
  void GetValue(void* buffer) const override;
  void GetValue(ZdFileRecord& record, uint16_t field) const override;
  void GetValue(ZdFileRecord& record, const ZdVector<uint16_t>& fields) const override;
  uint16_t GetLength() const override { return 8; }
  void Read(ZdInputStreamInterface& stream) override;
  void SetComparableKey(const void* bytes) override;
  // Copies 8 characters; an empty text gives "00000101".
  void SetValue(const void* raw) override;
  // A blank field reads as the empty text.
  void SetValue(const ZdFileRecord& record, uint16_t field) override;
  void SetValue(const ZdFileRecord& record, const ZdVector<uint16_t>& fields) override;
  void Write(ZdOutputStreamInterface& stream) const override;
  void Dump(ZdString& text) const override;
  const char* GetKeyClassName() const override { return "ZdRecordKeyDate"; }

  const char* GetText() const { return value_; }

private:
  char value_[9];
};

// A number of one of the types bool, long (32 bits), short, unsigned short, double and unsigned long.
template <class T>
class ZdRecordKeyNumeric : public ZdRecordKey {
public:
  explicit ZdRecordKeyNumeric(T value = T()) : value_(value) {}
  ZdRecordKeyNumeric(const ZdFileRecord& record, uint16_t field);
  ZdRecordKeyNumeric(const ZdRecordKeyNumeric& other) = default;

  bool operator<(const ZdRecordKey& other) const override;
  bool operator==(const ZdRecordKey& other) const override;
  ZdRecordKey* Clone() const override { return new ZdRecordKeyNumeric(*this); }
  void GetTypeInformation(std::vector<char>& types, ZdVector<uint16_t>& lengths) const override;
  void GetComparableKey(void* buffer) const override;
  uint16_t GetComparableKeyLength() const override { return static_cast<uint16_t>(sizeof(T)); }
  void GetValue(void* buffer) const override;
  void GetValue(ZdFileRecord& record, uint16_t field) const override;
  void GetValue(ZdFileRecord& record, const ZdVector<uint16_t>& fields) const override;
  uint16_t GetLength() const override { return static_cast<uint16_t>(sizeof(T)); }
  void Read(ZdInputStreamInterface& stream) override;
  void SetComparableKey(const void* bytes) override;
  void SetValue(const void* raw) override;
  void SetValue(const ZdFileRecord& record, uint16_t field) override;
  void SetValue(const ZdFileRecord& record, const ZdVector<uint16_t>& fields) override;
  void Write(ZdOutputStreamInterface& stream) const override;
  void Dump(ZdString& text) const override;
  const char* GetKeyClassName() const override;

  T GetNumber() const { return value_; }
  void SetNumber(T value) { value_ = value; }

private:
  T value_;
};

using ZdRecordKeyBool = ZdRecordKeyNumeric<bool>;
using ZdRecordKeyLong = ZdRecordKeyNumeric<int32_t>;
using ZdRecordKeyShort = ZdRecordKeyNumeric<int16_t>;
using ZdRecordKeyUnsignedShort = ZdRecordKeyNumeric<uint16_t>;
using ZdRecordKeyDouble = ZdRecordKeyNumeric<double>;
using ZdRecordKeyUnsignedLong = ZdRecordKeyNumeric<uint32_t>;

extern template class ZdRecordKeyNumeric<bool>;
extern template class ZdRecordKeyNumeric<int32_t>;
extern template class ZdRecordKeyNumeric<int16_t>;
extern template class ZdRecordKeyNumeric<uint16_t>;
extern template class ZdRecordKeyNumeric<double>;
extern template class ZdRecordKeyNumeric<uint32_t>;

// The key of several fields of mixed types, one component key per field in list order. Its comparable
// key is the components' comparable keys one after another.
class ZdMultiRecordKey : public ZdRecordKey {
public:
  ZdMultiRecordKey(const ZdFileRecord& record, const ZdVector<uint16_t>& fields);
  ZdMultiRecordKey(const ZdMultiRecordKey& other);
  ~ZdMultiRecordKey() override = default;

  bool operator<(const ZdRecordKey& other) const override;
  bool operator==(const ZdRecordKey& other) const override;
  ZdRecordKey* Clone() const override { return new ZdMultiRecordKey(*this); }
  void GetTypeInformation(std::vector<char>& types, ZdVector<uint16_t>& lengths) const override;
  void GetComparableKey(void* buffer) const override;
  uint16_t GetComparableKeyLength() const override;
  void GetValue(void* buffer) const override;
  // Only a key of exactly one component.
  void GetValue(ZdFileRecord& record, uint16_t field) const override;
  void GetValue(ZdFileRecord& record, const ZdVector<uint16_t>& fields) const override;
  uint16_t GetLength() const override;
  void Read(ZdInputStreamInterface& stream) override;
  void SetComparableKey(const void* bytes) override;
  void SetValue(const void* raw) override;
  // Reshapes the key into one component, the key of that field.
  void SetValue(const ZdFileRecord& record, uint16_t field) override;
  void SetValue(const ZdFileRecord& record, const ZdVector<uint16_t>& fields) override;
  void Write(ZdOutputStreamInterface& stream) const override;
  void Dump(ZdString& text) const override;
  const char* GetKeyClassName() const override { return "ZdMultiRecordKey"; }

  // The position of the first component that differs from the other key's, or the component count.
  uint32_t FindFirstNotEqual(const ZdMultiRecordKey& other) const;
  int32_t GetNumComponents() const { return static_cast<int32_t>(components_.size()); }
  const ZdRecordKey& GetComponent(int32_t i) const { return *components_.at(static_cast<size_t>(i)); }

private:
  const ZdMultiRecordKey& Other(const ZdRecordKey& other) const;

  std::vector<std::unique_ptr<ZdRecordKey>> components_;
};
