// ZdField: the description of one field of a record file (name, type letter, length, place in the
// record, display format or filter, indexes, category, flags), read from and written to its [FieldN]
// section of the structure file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ZdArray.h"
#include "ZdFieldType.h"
#include "ZdVector.h"

class ZdFilter;
class ZdFormat;
class ZdFormatLib;
class ZdIniSection;

// What a field needs of the record file that owns it. The record file implements it; a field without an
// owner uses the current format library.
class ZdFieldOwner {
public:
  virtual ~ZdFieldOwner() = default;
  // The format library in which the owner's fields look their formats up.
  virtual ZdFormatLib* GetFormatLib() = 0;
};

// The flag types a file declares for itself (its own flag word of every field), or none.
using ZdFileFlagTypes = ZdVector<ZdFlagType*>;

class ZdField : public ZdArrayPointerObject {
public:
  // Format options: how ZdFileRecord shows the field's values.
  enum : uint8_t { kNoFormat = 0, kValueFormat = 1, kDisplayFilter = 2 };
  // Bit of the built-in Hidden flag in the system flags.
  static constexpr uint32_t kHiddenFlag = 1;
  static constexpr int16_t kMaxIndexCount = 32;

  ZdField();
  ZdField(const char* name, int16_t number, char type, int32_t length, int16_t precision, int16_t category);
  ZdField(const ZdField& other);
  ZdField& operator=(const ZdField&) = delete;
  ~ZdField() override;

  // Reads the field from its section; keys are matched without regard to case. A failed Read leaves the
  // members read so far.
  virtual void Read(int16_t number, const ZdIniSection& section, const ZdFileFlagTypes* fileFlagTypes);
  // Reads the keys a mapped field has of its own, after Read has read the field it maps to.
  virtual void ReadMappedField(int16_t number, const ZdIniSection& section);
  virtual void Write(ZdIniSection& section, const ZdFileFlagTypes* fileFlagTypes) const;
  virtual ZdField* Clone() const;
  // Describes this field to a field of another file type that is to hold its values (the copy of a file): the
  // copy gets the type letter of the values. A file type that keeps values in a form of its own (a compressed
  // binary file's numbers in 4 bytes) also gives the length and decimals that hold every value it can have.
  virtual void DescribeCopy(ZdField& copy) const;

  void Copy(const ZdField& other);

  int16_t GetNumber() const { return number_; }
  void SetNumber(int16_t number) { number_ = number; }
  char GetType() const { return type_; }
  void SetType(char type) { type_ = type; }
  const char* GetName() const { return name_.c_str(); }
  const char* GetDescription() const { return description_.c_str(); }
  const char* GetMappedTo() const { return mappedTo_.c_str(); }
  bool GetIsMapped() const { return !mappedTo_.empty(); }
  const char* GetUserDefined() const { return userDefined_.c_str(); }
  void SetUserDefined(const char* text) { userDefined_ = text ? text : ""; }
  uint16_t GetLength() const { return length_; }
  // Values of 0 or below are ignored; a length beyond 65535 raises.
  void SetLength(int32_t length);
  int16_t GetPrecision() const { return precision_; }
  uint16_t GetByteOffset() const { return byteOffset_; }
  void SetByteOffset(uint16_t offset) { byteOffset_ = offset; }
  int16_t GetCategory() const { return category_; }
  void SetCategory(int16_t category) { category_ = category; }
  int16_t GetIndexCount() const { return indexCount_; }
  // 0 to 32 secondary indexes; anything else raises "Invalid parameter for index count." and keeps the count.
  void SetIndexCount(int32_t count);
  bool GetUseInverseIndex() const { return useInverseIndex_; }
  void SetUseInverseIndex(bool use) { useInverseIndex_ = use; }

  // The name is copied; description and mapped-to text become the given texts (empty for null); the
  // category changes only when it is 0 or more.
  void SetName(const char* name, const char* description = nullptr, const char* mappedTo = nullptr,
               int16_t category = -1);
  // Number, type and category always; the length only when above 0, the precision only when 0 or more.
  void SetInfo(int16_t number, char type, int32_t length, int16_t precision, int16_t category);

  uint32_t GetSystemFlags() const { return systemFlags_; }
  void SetSystemFlags(uint32_t flags) { systemFlags_ = flags; }
  uint32_t GetUserFlags() const { return userFlags_; }
  void SetUserFlags(uint32_t flags) { userFlags_ = flags; }
  uint32_t GetFileFlags() const { return fileFlags_; }
  void SetFileFlags(uint32_t flags) { fileFlags_ = flags; }
  bool GetHidden() const { return (systemFlags_ & kHiddenFlag) != 0; }
  void SetHidden(bool hidden);

  // Flags from and to the section, through the process-wide flag-type list and the file's flag types.
  void ReadFlagsFromIni(const ZdIniSection& section, const ZdFileFlagTypes* fileFlagTypes);
  void WriteFlagsToIni(ZdIniSection& section, const ZdFileFlagTypes* fileFlagTypes) const;

  const char* GetFormatName() const { return formatName_.c_str(); }
  uint8_t GetFormatOption() const { return formatOption_; }
  void SetFormatOption(uint8_t option) { formatOption_ = option; }
  // The field owns a copy of the format; option 1, format name = the format's name.
  void SetFormat(const ZdFormat& format);
  // Stores option and format name (a name needs a current format library: "No format library set");
  // the held filter becomes a copy of the given one, or none.
  void SetFormat(uint8_t option, const char* formatName, const ZdFilter* filter);
  // Drops the held format; the option becomes 0 unless kept.
  void ClearFormat(bool keepOption);
  // The value format: the owned one, or the one of the format name looked up (once) in GetFormatLib.
  ZdFormat* GetFormat();
  // The owner's format library, or the current one for a field without owner.
  ZdFormatLib* GetFormatLib() const;
  const ZdFilter* GetFilter() const { return filter_.get(); }

  ZdFieldOwner* GetFile() const { return file_; }
  void SetFile(ZdFieldOwner* file) { file_ = file; }

  // Orders fields by number (for sorting a field array back into number order).
  static int CompareByNumber(const ZdField& left, const ZdField& right) { return left.number_ - right.number_; }

private:
  void ReadFilter(const ZdIniSection& section);
  int32_t ReadRanged(const ZdIniSection& section, const char* key, int32_t fallback, int32_t low, int32_t high) const;

  char type_ = 0;
  std::string name_;
  std::string description_;
  std::string mappedTo_;
  std::string userDefined_;
  uint16_t length_ = 0;
  int16_t precision_ = 0;
  std::string formatName_;
  uint8_t formatOption_ = kNoFormat;
  std::unique_ptr<ZdFormat> ownedFormat_;
  ZdFormat* format_ = nullptr;  // the owned format, or one owned by a format library
  std::unique_ptr<ZdFilter> filter_;
  int16_t number_ = -1;
  int16_t category_ = -1;
  int16_t indexCount_ = 0;
  bool useInverseIndex_ = true;
  uint16_t byteOffset_ = 0;
  uint32_t systemFlags_ = 0;
  uint32_t userFlags_ = 0;
  uint32_t fileFlags_ = 0;
  ZdFieldOwner* file_ = nullptr;
};
