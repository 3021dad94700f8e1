/*
 * Keeps one field of a record layout: its name, type, length, byte offset, precision, flags, index
 * settings, and either a display filter or a value format named in a format library. Read and
 * ReadMappedField fill it from an ini section, and Write puts it back with default values left
 * out. The flag words are spread over one key per flag type, with leftover bits under Flags and
 * UserFlags. The field owns its filter and any format set directly. A named format is looked up
 * lazily in the format library of its file or in the current one, then cached, and Copy
 * deep-copies both the filter and an owned format.
 */
#include "ZdField.h"

#include <utility>

#include "ZdException.h"
#include "ZdFilter.h"
#include "ZdFormat.h"
#include "ZdFormatLibrary.h"
#include "ZdIniFile.h"

namespace {

// The bits a flag type takes from its key: a yes/no flag its mask when the key is true, a wider flag
// its value shifted into place.
uint32_t FlagBitsFromIni(const ZdFlagType& flag, const ZdIniSection& section) {
  if (flag.GetIsSingleBit()) return section.GetBool(flag.GetName(), false) ? flag.GetMask() : 0;
  return flag.ValueToBits(static_cast<uint32_t>(section.GetInt(flag.GetName(), 0)));
}

// Called only with a nonzero value, so a yes/no flag is written as true and a clear flag is left
// out, which reads back as false.
void WriteFlagValue(const ZdFlagType& flag, uint32_t value, ZdIniSection& section) {
  if (flag.GetIsSingleBit())
    section.SetBool(flag.GetName(), true);
  else
    section.SetInt(flag.GetName(), static_cast<int32_t>(value));
}

}  // namespace

ZdField::ZdField() = default;

// SetName is given category -1 so that it leaves the category to SetInfo, which sets it as passed.
ZdField::ZdField(const char* name, int16_t number, char type, int32_t length, int16_t precision, int16_t category) {
  ZdTraced("ZdField(char...)", "ZdField", [&] {
    SetName(name, nullptr, nullptr, -1);
    SetInfo(number, type, length, precision, category);
  });
}

// The base part is default-constructed, and Copy then takes over other's values.
ZdField::ZdField(const ZdField& other) : ZdArrayPointerObject() {
  ZdTraced("Copy Constructor", "ZdField", [&] { Copy(other); });
}

ZdField::~ZdField() = default;

ZdField* ZdField::Clone() const {
  return ZdTraced("Clone()", "ZdField", [&] { return new ZdField(*this); });
}

// Only the type passes to the copy.
void ZdField::DescribeCopy(ZdField& copy) const { copy.SetType(type_); }

// A length of zero or less is ignored and the old length is kept; a length above 65535 is refused
// because length_ holds 16 bits.
void ZdField::SetLength(int32_t length) {
  if (length <= 0) return;
  if (length > UINT16_MAX)
    ZdGenerateException("Invalid value %ld for \"%s\" of field %d; it must lie between 0 and %ld.", "ZdField",
                        static_cast<long>(length), "Length", static_cast<int>(number_), static_cast<long>(UINT16_MAX));
  length_ = static_cast<uint16_t>(length);
}

// A count outside 0..kMaxIndexCount raises an exception and leaves the old count in place.
void ZdField::SetIndexCount(int32_t count) {
  ZdTraced("SetIndexCount()", "ZdField", [&] {
    if (count < 0 || count > kMaxIndexCount) ZdGenerateException("Invalid parameter for index count.", "ZdField");
    indexCount_ = static_cast<int16_t>(count);
  });
}

// Null strings become empty; a negative category keeps the current one.
void ZdField::SetName(const char* name, const char* description, const char* mappedTo, int16_t category) {
  ZdTraced("SetName()", "ZdField", [&] {
    name_ = name ? name : "";
    description_ = description ? description : "";
    mappedTo_ = mappedTo ? mappedTo : "";
    if (category >= 0) category_ = category;
  });
}

// Unlike SetName, this always sets the category, -1 included. A negative precision keeps the old
// precision, and the length follows SetLength's rules.
void ZdField::SetInfo(int16_t number, char type, int32_t length, int16_t precision, int16_t category) {
  number_ = number;
  type_ = type;
  SetLength(length);
  if (precision >= 0) precision_ = precision;
  category_ = category;
}

void ZdField::SetHidden(bool hidden) {
  if (hidden)
    systemFlags_ |= kHiddenFlag;
  else
    systemFlags_ &= ~kHiddenFlag;
}

// Values that land in narrow members are checked against the member's range: a wrapped length or offset
// would later reach outside the record buffers.
int32_t ZdField::ReadRanged(const ZdIniSection& section, const char* key, int32_t fallback, int32_t low,
                            int32_t high) const {
  // When the key is absent, the fallback goes through the same range check.
  const int32_t value = section.GetInt(key, fallback);
  if (value < low || value > high)
    ZdGenerateException("Invalid value %ld for \"%s\" of field %d; it must lie between %ld and %ld.", "ZdField",
                        static_cast<long>(value), key, static_cast<int>(number_), static_cast<long>(low),
                        static_cast<long>(high));
  return value;
}

// The type key defaults to ZdNoFilter. When Instantiate gives no filter, the field is left without
// one and formatOption_ keeps its value; otherwise the filter reads its own keys from the same
// section and the option becomes kDisplayFilter.
void ZdField::ReadFilter(const ZdIniSection& section) {
  filter_.reset();
  filter_ = ZdFilter::Instantiate(section.GetInt("FilterType", ZdNoFilter));
  if (filter_) {
    filter_->Read(section);
    formatOption_ = kDisplayFilter;
  }
}

// Order matters: FormatOption is read first and then overridden by ReadFilter (kDisplayFilter) or
// by a nonempty Format (kValueFormat), and the two keys together are refused. Type takes the first
// character of its string, so an empty value gives the NUL character, and the defaults here match
// the values that Write leaves out.
void ZdField::Read(int16_t number, const ZdIniSection& section, const ZdFileFlagTypes* fileFlagTypes) {
  ZdTraced("Read()", "ZdField", [&] {
    number_ = number;
    SetName(section.GetString("FieldName", ""), nullptr, nullptr, -1);
    ReadFlagsFromIni(section, fileFlagTypes);
    type_ = section.GetString("Type", "")[0];
    length_ = static_cast<uint16_t>(ReadRanged(section, "Length", 0, 0, UINT16_MAX));
    byteOffset_ = static_cast<uint16_t>(ReadRanged(section, "ByteOffset", 0, 0, UINT16_MAX));
    precision_ = static_cast<int16_t>(ReadRanged(section, "Precision", 0, 0, INT16_MAX));
    description_ = section.GetString("Description", "");
    formatOption_ = static_cast<uint8_t>(ReadRanged(section, "FormatOption", kNoFormat, 0, UINT8_MAX));
    SetIndexCount(section.GetInt("Index", 0));
    useInverseIndex_ = section.GetBool("UseInverseIndex", true);
    userDefined_ = section.GetString("UserDefined", "");
    category_ = static_cast<int16_t>(ReadRanged(section, "Category", -1, INT16_MIN, INT16_MAX));
    if (section.FindKey("FilterType") >= 0 && section.FindKey("Format") >= 0)
      ZdGenerateException("Field %d can not be both filtered and formatted.", "ZdField", static_cast<int>(number_));
    ReadFilter(section);
    const std::string formatName = section.GetString("Format", "");
    if (!formatName.empty()) {
      formatOption_ = kValueFormat;
      // A named format needs a current format library, or SetFormat throws.
      SetFormat(kValueFormat, formatName.c_str(), nullptr);
    }
  });
}

// Overrides only what the section holds: Hidden and the filter or format are read only when their
// keys exist, and Category defaults to the current value. MappedTo is always replaced and becomes
// empty when the key is absent.
void ZdField::ReadMappedField(int16_t number, const ZdIniSection& section) {
  ZdTraced("ReadMappedField()", "ZdField", [&] {
    number_ = number;
    SetName(section.GetString("FieldName", ""), nullptr, nullptr, -1);
    mappedTo_ = section.GetString("MappedTo", "");
    if (section.FindKey("Hidden") >= 0) SetHidden(section.GetBool("Hidden", false));
    category_ = static_cast<int16_t>(ReadRanged(section, "Category", category_, INT16_MIN, INT16_MAX));
    const bool filtered = section.FindKey("FilterType") >= 0;
    const bool formatted = section.FindKey("Format") >= 0;
    if (filtered && formatted)
      ZdGenerateException("Field %d can not be both filtered and formatted.", "ZdField", static_cast<int>(number_));
    if (filtered) ReadFilter(section);
    if (formatted) {
      const std::string formatName = section.GetString("Format", "");
      if (!formatName.empty()) formatOption_ = kValueFormat;
      // Passing a null filter drops any filter the field held; a Format key with an empty value
      // keeps formatOption_ and clears the format name.
      SetFormat(formatOption_, formatName.c_str(), nullptr);
    }
  });
}

// A field for which GetIsMapped is true writes only its name and MappedTo. Other keys that equal
// Read's defaults (precision 0, kNoFormat, category -1, index 0, inverse index true) are left out,
// and the filter writes its own keys after its type.
void ZdField::Write(ZdIniSection& section, const ZdFileFlagTypes* fileFlagTypes) const {
  ZdTraced("Write", "ZdField", [&] {
    section.SetString("FieldName", name_.c_str());
    section.SetString("MappedTo", mappedTo_.c_str());
    if (GetIsMapped()) return;
    section.SetString("Format", formatName_.c_str());
    section.SetString("UserDefined", userDefined_.c_str());
    const char type[2] = {type_, '\0'};
    section.SetString("Type", type);
    section.SetInt("Length", length_);
    section.SetInt("ByteOffset", byteOffset_);
    if (precision_ != 0) section.SetInt("Precision", precision_);
    section.SetString("Description", description_.c_str());
    if (formatOption_ != kNoFormat) section.SetInt("FormatOption", formatOption_);
    if (category_ != -1) section.SetInt("Category", category_);
    if (indexCount_ != 0) section.SetInt("Index", indexCount_);
    if (!useInverseIndex_) section.SetString("UseInverseIndex", "false");
    if (filter_) {
      section.SetInt("FilterType", filter_->GetType());
      filter_->Write(section);
    }
    WriteFlagsToIni(section, fileFlagTypes);
  });
}

// Built-in flag types feed systemFlags_ and the others feed userFlags_. The raw Flags and
// UserFlags keys, where WriteFlagsToIni leaves bits that no type covers, are ORed in afterwards.
// fileFlags_ is reset and read only when file flag types are given; otherwise it keeps its value.
void ZdField::ReadFlagsFromIni(const ZdIniSection& section, const ZdFileFlagTypes* fileFlagTypes) {
  ZdTraced("ReadFlagsFromIni()", "ZdField", [&] {
    systemFlags_ = 0;
    userFlags_ = 0;
    if (const ZdFlagTypeList* list = ZdGetFlagTypeList()) {
      for (const ZdFlagType* flag : *list) {
        if (!flag) continue;
        (flag->GetIsBuiltIn() ? systemFlags_ : userFlags_) |= FlagBitsFromIni(*flag, section);
      }
    }
    systemFlags_ |= static_cast<uint32_t>(section.GetInt("Flags", 0));
    userFlags_ |= static_cast<uint32_t>(section.GetInt("UserFlags", 0));
    if (fileFlagTypes) {
      fileFlags_ = 0;
      for (const ZdFlagType* flag : *fileFlagTypes)
        if (flag) fileFlags_ |= FlagBitsFromIni(*flag, section);
    }
  });
}

void ZdField::WriteFlagsToIni(ZdIniSection& section, const ZdFileFlagTypes* fileFlagTypes) const {
  ZdTraced("WriteFlagsToIni()", "ZdField", [&] {
    const ZdFlagTypeList* list = ZdGetFlagTypeList();
    // Each word is written through the flag types that cover its bits; what none covers goes under its
    // own key, so no bit is lost.
    auto writeWord = [&](uint32_t word, bool builtIn, const char* leftoverKey) {
      if (list) {
        for (const ZdFlagType* flag : *list) {
          // Stops once all bits of the word have been written.
          if (word == 0) break;
          if (!flag || flag->GetIsBuiltIn() != builtIn) continue;
          const uint32_t value = flag->BitsToValue(word);
          if (value == 0) continue;
          WriteFlagValue(*flag, value, section);
          // Clearing the flag's bits keeps later types and the leftover key from writing them
          // again.
          word &= ~flag->GetMask();
        }
      }
      if (word != 0) section.SetInt(leftoverKey, static_cast<int32_t>(word));
    };
    writeWord(systemFlags_, true, "Flags");
    writeWord(userFlags_, false, "UserFlags");
    // File flags are written only through their types and have no leftover key.
    if (fileFlagTypes) {
      for (const ZdFlagType* flag : *fileFlagTypes) {
        if (!flag) continue;
        const uint32_t value = flag->BitsToValue(fileFlags_);
        if (value != 0) WriteFlagValue(*flag, value, section);
      }
    }
  });
}

void ZdField::SetFormat(const ZdFormat& format) {
  ZdTraced("SetFormat()", "ZdField", [&] {
    // Cloned first: the format given may be the one this field owns.
    std::unique_ptr<ZdFormat> copy(format.Clone());
    ClearFormat(false);
    formatOption_ = kValueFormat;
    formatName_ = copy->GetName();
    ownedFormat_ = std::move(copy);
    format_ = ownedFormat_.get();
  });
}

// The new filter is cloned before ClearFormat. A filter equal to the field's own is kept as it is,
// and any other filter, null included, replaces it. ClearFormat leaves the filter alone, so only
// the last step changes it.
void ZdField::SetFormat(uint8_t option, const char* formatName, const ZdFilter* filter) {
  ZdTraced("SetFormat()", "ZdField", [&] {
    if (formatName && *formatName && !ZdGetCurrentFormatLib())
      ZdGenerateException("No format library set", "ZdField");
    std::unique_ptr<ZdFilter> replacement;
    if (filter && filter != filter_.get()) replacement = filter->Clone();
    ClearFormat(false);
    formatOption_ = option;
    formatName_ = formatName ? formatName : "";
    if (filter != filter_.get()) filter_ = std::move(replacement);
  });
}

// Drops the owned format and the cached pointer, while the filter and the format name stay.
void ZdField::ClearFormat(bool keepOption) {
  ownedFormat_.reset();
  format_ = nullptr;
  if (!keepOption) formatOption_ = kNoFormat;
}

// Looks the named format up on first use and caches the pointer in format_, which the field does
// not own; when no library is found or the lookup gives null, the next call tries again.
ZdFormat* ZdField::GetFormat() {
  if (!format_ && !formatName_.empty()) {
    if (ZdFormatLib* library = GetFormatLib()) format_ = library->GetFormat(formatName_.c_str(), type_);
  }
  return format_;
}

// Uses the format library of the field's file when the field has a file, else the current library.
ZdFormatLib* ZdField::GetFormatLib() const { return file_ ? file_->GetFormatLib() : ZdGetCurrentFormatLib(); }

// A copy onto itself returns at once. SetFormat runs with a null filter, which leaves this field
// without a filter before other's filter is cloned in. A named format with no current format
// library makes SetFormat throw partway through the copy.
void ZdField::Copy(const ZdField& other) {
  ZdTraced("Copy()", "ZdField", [&] {
    if (&other == this) return;
    SetName(other.name_.c_str(), other.description_.c_str(), other.mappedTo_.c_str(), other.category_);
    SetInfo(other.number_, other.type_, other.length_, other.precision_, other.category_);
    byteOffset_ = other.byteOffset_;
    SetIndexCount(other.indexCount_);
    userDefined_ = other.userDefined_;
    useInverseIndex_ = other.useInverseIndex_;
    if (other.ownedFormat_)
      SetFormat(*other.ownedFormat_);
    else
      SetFormat(other.formatOption_, other.formatName_.c_str(), nullptr);
    if (other.filter_) filter_ = other.filter_->Clone();
    file_ = other.file_;
    systemFlags_ = other.systemFlags_;
    userFlags_ = other.userFlags_;
    fileFlags_ = other.fileFlags_;
    category_ = other.category_;
  });
}
